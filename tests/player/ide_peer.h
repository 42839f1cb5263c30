#pragma once
// A test IDE, written from the wire protocol alone with plain POSIX sockets: it hears the player's
// announcements (IPv4 datagrams to port 5689, IPv6 datagrams to the group FF02::51:454C port
// 5691), connects to the announced TCP port at the sender's address, sends the app's name, offers
// the app's files and sends those the player asks for. Sockets belong to the network namespace of
// the thread that makes them; every wait is bounded.

#include "support/wire_bytes.h"

#include <cstdint>
#include <string>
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

private:
    bool ReadExactly(void* out, size_t size, int timeoutMs);
    int fd_ = -1;
};

using QELTest::UInt32Bytes;

} // namespace IdeTest
