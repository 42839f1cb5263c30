/*
 * Implements the test IDE's two channels: UDP listeners that turn each announcement datagram into
 * its payload, the sender's numeric address and IPv6 scope, and a TCP peer that connects to the
 * announced port and writes length-prefixed records of uint32 words. Reads from the peer either
 * run on the caller's thread (ReadRequest, SeesClose) or on a reader thread that parses player
 * messages into a list guarded by a mutex and condition variable. Both kinds of read use the one
 * descriptor, so the app exchange comes before StartReading. Every blocking step goes through poll
 * with a bounded timeout.
 */
#include "ide_peer.h"

#include "support/announcement_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace IdeTest {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative poll timeout would block without end; 0 makes the last poll a
// check of what is already there.
int MillisecondsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// An EINTR retries with the full timeout again. A hangup or error on the socket also makes poll
// report it ready, so the recv that follows sees the close rather than the wait timing out.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace

uint32_t AnnouncedPort(const Announcement& announcement) {
    if (announcement.payload.size() != 4) return 0;
    uint32_t port = 0;
    // The bytes are read from last to first, so the first byte ends up lowest: bytes 01 02 00 00
    // give 0x0201, which is 513.
    for (int i = 3; i >= 0; --i) port = (port << 8) | static_cast<uint8_t>(announcement.payload[i]);
    return port;
}

// A failed open leaves fd_ negative, so Ok() is false and every Next returns false at once.
AnnouncementListener::AnnouncementListener(bool ipv6, unsigned interfaceIndex)
    : fd_(NetTest::OpenAnnouncementSocket(ipv6, ipv6 ? kAnnouncePort6 : kAnnouncePort4, interfaceIndex)),
      ipv6_(ipv6) {}

AnnouncementListener::~AnnouncementListener() {
    if (fd_ >= 0) close(fd_);
}

bool AnnouncementListener::Next(Announcement& out, int timeoutMs) {
    if (fd_ < 0 || !WaitFor(fd_, POLLIN, timeoutMs)) return false;
    char buffer[2048];
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    // Each call takes exactly one datagram; any bytes past the 2048-byte buffer are lost.
    ssize_t size = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (size < 0) return false;
    out.payload.assign(buffer, static_cast<size_t>(size));
    out.ipv6 = from.ss_family == AF_INET6;
    char text[INET6_ADDRSTRLEN] = {};
    if (out.ipv6) {
        const sockaddr_in6& a = reinterpret_cast<const sockaddr_in6&>(from);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof(text));
        // The scope is kept so that Connect can reach a link-local IPv6 sender through the right
        // interface.
        out.senderScope = a.sin6_scope_id;
    } else {
        const sockaddr_in& a = reinterpret_cast<const sockaddr_in&>(from);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
        out.senderScope = 0;
    }
    out.senderAddress = text;
    return true;
}

void AnnouncementListener::Drain() {
    Announcement ignored;
    // A zero timeout drops only the datagrams already queued, so the next Next waits for an
    // announcement sent after this call.
    while (Next(ignored, 0)) {}
}

std::string CommandBytes(uint32_t code) {
    return UInt32Bytes(code);
}

namespace {

std::string StringBytes(const std::string& text) {
    return UInt32Bytes(static_cast<uint32_t>(text.size())) + text;
}

} // namespace

std::string BreakpointBytes(uint32_t code, const std::string& file, int32_t line) {
    // The cast keeps the int32's bits, so a negative line travels as its two's-complement word.
    return UInt32Bytes(code) + StringBytes(file) + UInt32Bytes(static_cast<uint32_t>(line));
}

std::string WatchBytes(uint32_t code, const std::string& expression) {
    return UInt32Bytes(code) + StringBytes(expression);
}

std::string SelectFrameBytes(int32_t frame) {
    return UInt32Bytes(14) + UInt32Bytes(static_cast<uint32_t>(frame));
}

std::string SetVariableBytes(const std::string& expression, const std::string& value) {
    return UInt32Bytes(15) + StringBytes(expression) + StringBytes(value);
}

IdePeer::~IdePeer() {
    Close();
}

void IdePeer::Close() {
    // The reader is woken by the shutdown and joined before the descriptor goes.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    StopReading();
    // Closing only after the join ensures that the reader never polls a descriptor that is closed
    // or already reused.
    if (fd_ >= 0) close(fd_);
    // After the reset a second Close, such as the destructor's after an explicit one, does nothing
    // but an empty join.
    fd_ = -1;
}

void IdePeer::StartReading() {
    // Any earlier reader is joined first so that only one thread reads, and both flags are reset
    // before the new thread can look at them.
    StopReading();
    stopReading_ = false;
    readerClosed_ = false;
    reader_ = std::thread([this] { ReadLoop(); });
}

void IdePeer::StopReading() {
    stopReading_ = true;
    // The reader checks the flag after each 50 ms poll, but a message already begun can hold the
    // join for up to one 10-second read.
    if (reader_.joinable()) reader_.join();
}

bool IdePeer::ReadString(std::string& out) {
    uint8_t word[4];
    if (!ReadExactly(word, 4, 10000)) return false;
    uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
    // A length over 1,000,000 is taken as a stream out of step and fails the read rather than
    // allocating that much.
    if (length > 1000000) return false;
    out.assign(length, '\0');
    return length == 0 || ReadExactly(out.data(), length, 10000);
}

void IdePeer::ReadLoop() {
    while (!stopReading_ && fd_ >= 0) {
        // Short polls let the loop notice stopReading_; a whole message is then read with longer
        // waits.
        if (!WaitFor(fd_, POLLIN, 50)) continue;
        uint8_t word[4];
        if (!ReadExactly(word, 4, 10000)) break;
        PlayerMessage message;
        message.code = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
        bool ok = true;
        switch (message.code) {
        case 0:
            break;
        case 1:
            ++pings_;
            if (answerPings_) {
                std::lock_guard<std::mutex> guard(sendLock_);
                // The send lock keeps this reply from landing inside a command that the test
                // thread is writing at the same moment.
                SendRawLocked(UInt32Bytes(1));
            }
            // A ping is only counted, never put in the list, so message counts in the tests leave
            // out keep-alives.
            continue;
        case 2:
        case 3:
            ok = ReadString(message.text);
            break;
        case 4:
            ok = ReadString(message.text) && ReadString(message.text2);
            break;
        case 5:
            ok = ReadString(message.text) && ReadExactly(word, 4, 10000);
            message.line = static_cast<int32_t>(word[0] | word[1] << 8 | word[2] << 16 |
                                                static_cast<uint32_t>(word[3]) << 24);
            break;
        default:
            ADD_FAILURE() << "the player sent code " << message.code << ": the link is out of step";
            ok = false;
            break;
        }
        if (!ok) break;
        {
            std::lock_guard<std::mutex> guard(messagesLock_);
            messages_.push_back(message);
        }
        messagesChanged_.notify_all();
    }
    // True only when the loop ended by itself, through a close, a failed read or an unknown code,
    // and not because StopReading asked.
    readerClosed_ = !stopReading_;
    messagesChanged_.notify_all();
}

bool IdePeer::WaitForMessages(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(messagesLock_);
    // The count includes every message still held, including those that came before the call and
    // were never taken.
    return messagesChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return messages_.size() >= count; });
}

bool IdePeer::WaitForCode(uint32_t code, PlayerMessage& out, int timeoutMs) {
    std::unique_lock<std::mutex> lock(messagesLock_);
    bool found = messagesChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const PlayerMessage& m : messages_)
            if (m.code == code) return true;
        return false;
    });
    if (!found) return false;
    // Only the first match is removed and the rest keep their order: with codes 4, 5, 0 held,
    // waiting for 0 returns it and leaves 4, 5.
    for (size_t i = 0; i < messages_.size(); ++i) {
        if (messages_[i].code != code) continue;
        out = messages_[i];
        messages_.erase(messages_.begin() + static_cast<long>(i));
        return true;
    }
    return false;
}

bool IdePeer::HasCode(uint32_t code) {
    std::lock_guard<std::mutex> guard(messagesLock_);
    for (const PlayerMessage& m : messages_)
        if (m.code == code) return true;
    return false;
}

std::vector<PlayerMessage> IdePeer::TakeMessages() {
    std::lock_guard<std::mutex> guard(messagesLock_);
    std::vector<PlayerMessage> taken;
    // The swap leaves the list empty while the lock is still held, so no message is both returned
    // and kept.
    taken.swap(messages_);
    return taken;
}

bool IdePeer::Connect(const Announcement& announcement, int timeoutMs) {
    return Connect(announcement.senderAddress, static_cast<uint16_t>(AnnouncedPort(announcement)),
                   announcement.senderScope, timeoutMs);
}

bool IdePeer::Connect(const std::string& address, uint16_t port, unsigned scope, int timeoutMs) {
    Close();
    sockaddr_storage target{};
    socklen_t length;
    // The family comes from the text alone: any colon means IPv6.
    bool ipv6 = address.find(':') != std::string::npos;
    if (ipv6) {
        sockaddr_in6& a = reinterpret_cast<sockaddr_in6&>(target);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_scope_id = scope;
        if (inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) != 1) return false;
        length = sizeof(a);
    } else {
        sockaddr_in& a = reinterpret_cast<sockaddr_in&>(target);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return false;
        length = sizeof(a);
    }
    // The socket is non-blocking so that the connect can be bounded by timeoutMs; a refusal
    // reported at once fails here, and the caller may retry at the next announcement.
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int result = connect(fd, reinterpret_cast<sockaddr*>(&target), length);
    if (result != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, timeoutMs)) {
        int error = 0;
        socklen_t size = sizeof(error);
        // After POLLOUT the connect's outcome is in SO_ERROR; a poll that times out leaves result
        // nonzero.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        result = error == 0 ? 0 : -1;
    }
    if (result != 0) {
        close(fd);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    // The socket is made blocking again for later use, and TCP_NODELAY sends each small command at
    // once.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    fd_ = fd;
    return true;
}

bool IdePeer::SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(sendLock_);
    return SendRawLocked(bytes);
}

// The caller must hold sendLock_. Partial sends are continued, and MSG_NOSIGNAL turns a closed
// peer into a failed send instead of SIGPIPE.
bool IdePeer::SendRawLocked(const std::string& bytes) {
    if (fd_ < 0) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!WaitFor(fd_, POLLOUT, 5000)) return false;
        ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool IdePeer::SendString(const std::string& text) {
    return SendRaw(UInt32Bytes(static_cast<uint32_t>(text.size())) + text);
}

bool IdePeer::SendOffer(const std::vector<AppFile>& files) {
    std::string bytes = UInt32Bytes(static_cast<uint32_t>(files.size()));
    for (const AppFile& file : files) {
        bytes += UInt32Bytes(file.id);
        bytes += UInt32Bytes(static_cast<uint32_t>(file.name.size())) + file.name;
        bytes += UInt32Bytes(static_cast<uint32_t>(file.data.size()));
        // The int32 modified time goes out with its bits kept as a uint32 word.
        bytes += UInt32Bytes(static_cast<uint32_t>(file.modified));
    }
    return SendRaw(bytes);
}

bool IdePeer::ReadExactly(void* out, size_t size, int timeoutMs) {
    // One deadline covers all partial reads, so a message arriving in pieces still gets timeoutMs
    // in total, not per piece.
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char* bytes = static_cast<char*>(out);
    size_t got = 0;
    while (got < size) {
        if (fd_ < 0 || !WaitFor(fd_, POLLIN, MillisecondsLeft(end))) return false;
        ssize_t n = recv(fd_, bytes + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // recv returning 0 means the player closed the link, which fails the read the same way an
        // error does.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool IdePeer::ReadRequest(std::vector<uint32_t>& ids, int timeoutMs) {
    ids.clear();
    uint8_t word[4];
    if (!ReadExactly(word, 4, timeoutMs)) return false;
    uint32_t count = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
    // A count over 100000 is taken as out of step and rejected before any ids are read.
    if (count > 100000) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadExactly(word, 4, timeoutMs)) return false;
        ids.push_back(word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24);
    }
    return true;
}

bool IdePeer::SendFile(const AppFile& file) {
    return SendFileAs(file, file.name);
}

bool IdePeer::SendFileAs(const AppFile& file, const std::string& name) {
    return SendString(name) && SendString(file.data);
}

bool IdePeer::SendApp(const std::vector<AppFile>& files, std::vector<uint32_t>* requested) {
    std::vector<uint32_t> ids;
    if (!SendOffer(files)) return false;
    // An empty offer reads no request, so requested ends up empty and no file is sent.
    if (!files.empty() && !ReadRequest(ids)) return false;
    if (requested) *requested = ids;
    for (uint32_t id : ids) {
        for (const AppFile& file : files) {
            // Ids the offer lacks are skipped; an id asked twice sends its file twice.
            if (file.id == id && !SendFile(file)) return false;
        }
    }
    return true;
}

bool IdePeer::SeesClose(int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[512];
    while (fd_ >= 0 && WaitFor(fd_, POLLIN, MillisecondsLeft(end))) {
        ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        // Data before the close is read and dropped; only end of stream or an error counts as
        // closed, and a link still open at the deadline gives false.
        if (n <= 0) return true;
    }
    return false;
}

} // namespace IdeTest
