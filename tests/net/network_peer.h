#pragma once
// What the script network tests share: a clock the test moves by hand in place of the network's
// timer, byte strings built field by field as the protocol lays them out, a raw TCP peer that
// speaks the protocol with plain sockets, and bounded waits for a state.

#include "loopback_peer.h"
#include "net/network.h"
#include "net/network_message.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace NetTest {

// Replaces the network clock while it lives; starts at 0 so no timer fires before Advance.
class ManualNetworkClock {
public:
    ManualNetworkClock() {
        Now().store(0.0);
        QEL::SetNetworkClock(&Read);
    }
    ~ManualNetworkClock() { QEL::SetNetworkClock(nullptr); }
    ManualNetworkClock(const ManualNetworkClock&) = delete;
    ManualNetworkClock& operator=(const ManualNetworkClock&) = delete;

    void Advance(double seconds) { Now().store(Now().load() + seconds); }

private:
    static std::atomic<double>& Now() {
        static std::atomic<double> now{0.0};
        return now;
    }
    static double Read() { return Now().load(); }
};

// Protocol bytes, little-endian.
class Bytes {
public:
    Bytes& U32(uint32_t value) {
        text_ += UInt32Bytes(value);
        return *this;
    }
    Bytes& F32(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return U32(bits);
    }
    Bytes& Str(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        text_ += text;
        return *this;
    }
    Bytes& Raw(const std::string& bytes) {
        text_ += bytes;
        return *this;
    }
    // Definition entry: name, mode, type, value; snapshot entry: name, type, mode, value.
    Bytes& DefInt(const std::string& name, uint32_t mode, int value) {
        return Str(name).U32(mode).U32(0).U32(static_cast<uint32_t>(value));
    }
    Bytes& DefFloat(const std::string& name, uint32_t mode, float value) {
        return Str(name).U32(mode).U32(1).F32(value);
    }
    Bytes& SnapInt(const std::string& name, uint32_t mode, int value) {
        return Str(name).U32(0).U32(mode).U32(static_cast<uint32_t>(value));
    }
    Bytes& SnapFloat(const std::string& name, uint32_t mode, float value) {
        return Str(name).U32(1).U32(mode).F32(value);
    }
    const std::string& Text() const { return text_; }
    operator const std::string&() const { return text_; }

private:
    std::string text_;
};

// One end of a protocol connection on a plain socket. Reads are bounded.
class RawPeer {
public:
    explicit RawPeer(int fd = -1) : fd_(fd) {}
    ~RawPeer() { CloseFd(fd_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    void Adopt(int fd) {
        CloseFd(fd_);
        fd_ = fd;
    }

    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    bool Send(const std::string& bytes) { return WriteAll(fd_, bytes); }
    // The next bytes, as many as expected (empty when they do not come in time).
    std::string Next(size_t size, int timeoutMs = 10000) {
        std::string out;
        if (!ReadExactly(fd_, out, size, timeoutMs)) out.clear();
        return out;
    }
    std::string Next(const std::string& expected) { return Next(expected.size()); }
    bool Closed() { return SeesEndOfStream(fd_, 10000); }

private:
    int fd_;
};

// A string result of a command, freed.
inline std::string TakeText(char* text) {
    std::string out = text ? text : "";
    delete[] text;
    return out;
}

// Every test starts and ends with no network and no message, and records what is reported.
class NetworkTestBase : public ::testing::Test {
protected:
    void SetUp() override { DeleteAll(); }
    void TearDown() override { DeleteAll(); }
    static void DeleteAll() {
        QEL::DeleteAllNetworks();
        QEL::DeleteAllNetworkMessages();
    }
    ReportLog log;
};

// Polls the condition until it holds or the time runs out.
template <class Condition>
bool WaitFor(Condition condition, int timeoutMs = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace NetTest
