#pragma once
// A test IDE, written from the wire protocol alone with plain POSIX sockets: it hears the player's
// announcements (IPv4 datagrams to port 5689, IPv6 datagrams to the group FF02::51:454C port
// 5691), connects to the announced TCP port at the sender's address, sends the app's name, offers
// the app's files and sends those the player asks for. Sockets belong to the network namespace of
// the thread that makes them; every wait is bounded.

#include "support/wire_bytes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace IdeTest {

constexpr uint16_t kAnnouncePort4 = 5689;
constexpr uint16_t kAnnouncePort6 = 5691;

struct Announcement {
    std::string payload;
    std::string senderAddress; // numeric text
    unsigned senderScope = 0;  // IPv6 interface index of the sender's link-local address
    bool ipv6 = false;
};

// Hears one family's announcements; for IPv6 it joins the group on the given interface.
class AnnouncementListener {
public:
    AnnouncementListener(bool ipv6, unsigned interfaceIndex);
    ~AnnouncementListener();
    AnnouncementListener(const AnnouncementListener&) = delete;
    AnnouncementListener& operator=(const AnnouncementListener&) = delete;

    bool Ok() const { return fd_ >= 0; }
    // The next datagram within the time.
    bool Next(Announcement& out, int timeoutMs);
    // Drops whatever already waits.
    void Drain();

private:
    int fd_ = -1;
    bool ipv6_ = false;
};

// The announced TCP port: the payload's little-endian uint32 (0 when it is not 4 bytes).
uint32_t AnnouncedPort(const Announcement& announcement);

struct AppFile {
    uint32_t id = 0;
    std::string name;
    std::string data;
    int32_t modified = 1700000000;
};

// One message of the player on the command link.
struct PlayerMessage {
    uint32_t code = 0;
    std::string text;  // 2, 3: the text; 4: the kind; 5: the include file
    std::string text2; // 4: the text
    int32_t line = 0;  // 5
};

// The bytes of the IDE's commands: 0 to 4, 7 to 11 and 99 carry nothing; 5 and 6 a string and an
// int32; 12 and 13 a string; 14 an int32; 15 two strings.
std::string CommandBytes(uint32_t code);
std::string BreakpointBytes(uint32_t code, const std::string& file, int32_t line);
std::string WatchBytes(uint32_t code, const std::string& expression);
std::string SelectFrameBytes(int32_t frame);
std::string SetVariableBytes(const std::string& expression, const std::string& value);

// The IDE's side of one connection.
class IdePeer {
public:
    IdePeer() = default;
    ~IdePeer();
    IdePeer(const IdePeer&) = delete;
    IdePeer& operator=(const IdePeer&) = delete;

    // Connects to the announcement's sender on the port it announced.
    bool Connect(const Announcement& announcement, int timeoutMs = 3000);
    bool Connect(const std::string& address, uint16_t port, unsigned scope = 0, int timeoutMs = 3000);
    bool Connected() const { return fd_ >= 0; }
    void Close();

    bool SendRaw(const std::string& bytes);
    // A string on the link: uint32 byte count, then the bytes.
    bool SendString(const std::string& text);
    bool SendName(const std::string& name) { return SendString(name); }
    // The offer: the count, then id, name, size and modified time of each file.
    bool SendOffer(const std::vector<AppFile>& files);
    // The player's request: the count and the wanted ids.
    bool ReadRequest(std::vector<uint32_t>& ids, int timeoutMs = 5000);
    // One file record: its name, size and data.
    bool SendFile(const AppFile& file);
    bool SendFileAs(const AppFile& file, const std::string& name);
    // Offer, request, then the requested files in the order asked for.
    bool SendApp(const std::vector<AppFile>& files, std::vector<uint32_t>* requested = nullptr);
    // True when the player closes the connection within the time (bytes before the close are
    // skipped).
    bool SeesClose(int timeoutMs);

    // ---- the command link, once the app is loaded ----

    // Starts the reader thread: it parses the player's messages by code into the list, answers
    // each keep-alive ping (1) with command 1 while answering is on, and fails the test on any
    // code it does not know (the stream would be out of step). Stops at the close.
    void StartReading();
    void StopReading();
    void SetAnswerPings(bool answer) { answerPings_ = answer; }
    bool SendCommand(uint32_t code) { return SendRaw(CommandBytes(code)); }
    // Waits until the message list holds at least `count` messages; false when the time ran out.
    bool WaitForMessages(size_t count, int timeoutMs = 5000);
    // Waits for a message with the code and takes the first (the others stay); false when none
    // came in time.
    bool WaitForCode(uint32_t code, PlayerMessage& out, int timeoutMs = 5000);
    // Whether a message with the code waits among those not taken yet.
    bool HasCode(uint32_t code);
    // The messages received since the last take, emptied (keep-alive pings are counted, not kept).
    std::vector<PlayerMessage> TakeMessages();
    int PingsReceived() const { return pings_; }
    // The reader saw the player close the link.
    bool ReaderSawClose() const { return readerClosed_; }

private:
    bool ReadExactly(void* out, size_t size, int timeoutMs);
    bool ReadString(std::string& out);
    bool SendRawLocked(const std::string& bytes);
    void ReadLoop();
    int fd_ = -1;
    std::mutex sendLock_;
    std::thread reader_;
    std::atomic<bool> stopReading_{false};
    std::atomic<bool> answerPings_{true};
    std::atomic<int> pings_{0};
    std::atomic<bool> readerClosed_{false};
    std::mutex messagesLock_;
    std::condition_variable messagesChanged_;
    std::vector<PlayerMessage> messages_;
};

using QELTest::UInt32Bytes;

} // namespace IdeTest
