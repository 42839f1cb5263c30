/*
 * Checks the UDP broadcaster end to end across a pair of network namespaces. A Receiver socket is
 * opened in the second namespace, the broadcaster is started from a thread in the first, and
 * payload bytes and arrival times are measured on a steady clock. SetData takes a family flag (0
 * for IPv4, 1 for IPv6), a port, a payload, an interval in milliseconds and a send count, and each
 * test calls it before Start. Stop, Join or destruction then ends the worker. Timing bounds are
 * loose enough for a loaded machine but stay below what a wrong wait would take.
 */
#include "net/broadcaster.h"

#include "report_log.h"
#include "support/announcement_socket.h"
#include "support/net_namespace.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using QEL::Broadcaster;
using QEL::NetworkPacket;
using Clock = std::chrono::steady_clock;

// Fixed UDP port the receiver binds. Every SetData call aims at it, directly or as 65536 plus it,
// so the datagrams land here.
constexpr int kPort = 45999;

// A UDP socket inside the second namespace that hears the broadcasts (or the IPv6 group).
class Receiver {
public:
    // The interface index is looked up first; then the socket is opened inside namespace 1 so it
    // belongs to that namespace. If opening fails, fd_ stays -1 and Bound reports false.
    Receiver(const NetTest::NamespacePair& pair, bool ipv6) {
        unsigned index = pair.InterfaceIndex(1);
        pair.RunIn(1, [&] { fd_ = NetTest::OpenAnnouncementSocket(ipv6, kPort, index); });
    }
    ~Receiver() {
        if (fd_ >= 0) close(fd_);
    }
    bool Bound() const { return fd_ >= 0; }

    // The next datagram within the time; its arrival time in at.
    bool Next(std::string& payload, Clock::time_point& at, int timeoutMs = 3000) {
        // poll waits up to timeoutMs; then one datagram of at most 2048 bytes is read. On a
        // timeout, a poll error or a recv error it returns false and leaves payload and at
        // unchanged. The time is taken after recv returns.
        pollfd entry{fd_, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) <= 0) return false;
        char buffer[2048];
        ssize_t size = recv(fd_, buffer, sizeof(buffer), 0);
        if (size < 0) return false;
        at = Clock::now();
        payload.assign(buffer, static_cast<size_t>(size));
        return true;
    }
    // True only when poll times out with nothing to read. A poll error returns -1, which counts as
    // not quiet.
    bool Quiet(int ms) {
        pollfd entry{fd_, POLLIN, 0};
        return poll(&entry, 1, ms) == 0;
    }

private:
    // -1 means no socket was opened.
    int fd_ = -1;
};

// Turns a steady_clock duration into fractional seconds, so 1500 ms gives 1.5.
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

class BroadcasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Machines that cannot create namespaces report the test as skipped rather than failed.
        if (!pair_.Ok()) GTEST_SKIP() << "no network namespaces: " << pair_.Reason();
    }

    // Starts the broadcaster on a thread inside the first namespace (its worker inherits it).
    void StartInside(Broadcaster& broadcaster) {
        // RunIn returns false if the namespace could not be entered. ASSERT_TRUE then ends only
        // this helper, but the test is still marked failed.
        ASSERT_TRUE(pair_.RunIn(0, [&] { broadcaster.Start(); }));
    }

    NetTest::NamespacePair pair_;
    NetTest::ReportLog log_;
};

TEST_F(BroadcasterTest, AnnouncesOverIPv4EveryIntervalUntilStopped) {
    Receiver receiver(pair_, false);
    ASSERT_TRUE(receiver.Bound());
    NetworkPacket payload;
    payload.AddUInt(5690);
    Broadcaster broadcaster;
    // The port is 65536 + 45999 and the receiver on 45999 still hears it, so only the low 16 bits
    // count. With interval 0 and count 0 the worker keeps sending until stopped.
    broadcaster.SetData(0, 65536 + kPort, &payload, 0, 0);

    Clock::time_point started = Clock::now();
    StartInside(broadcaster);
    std::string bytes;
    Clock::time_point first, second;
    ASSERT_TRUE(receiver.Next(bytes, first));
    // 5690 is 0x163A, so these four bytes show that AddUInt writes a 32-bit value least
    // significant byte first.
    EXPECT_EQ(bytes, std::string("\x3A\x16\x00\x00", 4));
    // Upper bounds stay under what a wrong wait would take, with room for a loaded machine.
    EXPECT_LT(Seconds(first - started), 0.9) << "the first datagram goes out at once";
    ASSERT_TRUE(receiver.Next(bytes, second));
    // The gap between two sends must be near the 1000 ms default: over 0.9 s and under 1.9 s.
    EXPECT_GT(Seconds(second - first), 0.9) << "an interval of 0 waits 1000 ms";
    EXPECT_LT(Seconds(second - first), 1.9);

    Clock::time_point stopping = Clock::now();
    // The join must finish within 0.9 s, so Stop has to wake the worker from its 1000 ms wait
    // rather than let the wait run out.
    broadcaster.Stop();
    broadcaster.Join();
    EXPECT_LT(Seconds(Clock::now() - stopping), 0.9) << "Stop cuts the wait short";
    // 1200 ms is longer than one interval, so a worker still sending after Stop would be heard.
    EXPECT_TRUE(receiver.Quiet(1200)) << "no send after the stop";
    EXPECT_TRUE(log_.Warnings().empty());
}

TEST_F(BroadcasterTest, AnnouncesToTheIPv6GroupOnItsPort) {
    Receiver receiver(pair_, true);
    ASSERT_TRUE(receiver.Bound());
    NetworkPacket payload;
    payload.AddUInt(5692);
    Broadcaster broadcaster;
    // IPv6 with a 1000 ms interval and a count of 2: the datagrams go to the group the receiver
    // joined on kPort.
    broadcaster.SetData(1, kPort, &payload, 1000, 2);
    StartInside(broadcaster);
    std::string bytes;
    Clock::time_point at;
    ASSERT_TRUE(receiver.Next(bytes, at));
    EXPECT_EQ(bytes, std::string("\x3C\x16\x00\x00", 4));
    ASSERT_TRUE(receiver.Next(bytes, at));
    // Join with no Stop: with a finite count the worker ends by itself after its last send.
    broadcaster.Join();
    EXPECT_TRUE(receiver.Quiet(300)) << "count 2 sends twice";
    EXPECT_TRUE(log_.Warnings().empty());
}

TEST_F(BroadcasterTest, CountAndIntervalBoundTheRun) {
    Receiver receiver(pair_, false);
    ASSERT_TRUE(receiver.Bound());
    NetworkPacket payload;
    payload.AddString("net");
    std::string bytes;
    Clock::time_point first, second;

    // Count -3 sends once; the thread lives for the one interval that follows.
    Broadcaster once;
    // A negative count gives one send. The thread still waits one interval afterwards, so Join
    // returns no earlier than about 1 s after Start.
    once.SetData(0, kPort, &payload, 1000, -3);
    Clock::time_point started = Clock::now();
    StartInside(once);
    ASSERT_TRUE(receiver.Next(bytes, first));
    // Still waiting out its interval, if looked at within it (a loaded machine may look later).
    const bool running = once.IsRunning();
    // The flag is read before the clock, so an elapsed time under 0.9 s proves it was taken inside
    // the interval.
    if (Seconds(Clock::now() - started) < 0.9) {
        EXPECT_TRUE(running);
    }
    once.Join();
    EXPECT_GT(Seconds(Clock::now() - started), 0.9);
    EXPECT_TRUE(receiver.Quiet(100));

    // An interval of 1500 is kept.
    Broadcaster slow;
    // Count 2 with a 1500 ms interval. The gap between the two datagrams must exceed 1.4 s, so the
    // given interval is used rather than the 1000 ms default.
    slow.SetData(0, kPort, &payload, 1500, 2);
    StartInside(slow);
    ASSERT_TRUE(receiver.Next(bytes, first));
    ASSERT_TRUE(receiver.Next(bytes, second));
    EXPECT_GT(Seconds(second - first), 1.4);
    // No Join follows; the destructor at the end of the test waits for the thread, as the
    // destroying test relies on.
    slow.Stop();
}

TEST_F(BroadcasterTest, PayloadLimitAndEmptyPayloads) {
    Receiver receiver(pair_, false);
    ASSERT_TRUE(receiver.Bound());
    Broadcaster broadcaster;

    NetworkPacket limit;
    std::string fill(512, 'p');
    limit.AddData(fill.data(), 512);
    broadcaster.SetData(0, kPort, &limit, 1000, 1);
    NetworkPacket tooBig;
    tooBig.AddData(fill.data(), 512);
    tooBig.AddByte(1);
    // 512 bytes is accepted. One byte more is refused with a single error, and the port, payload
    // and count already set stay in force.
    broadcaster.SetData(0, kPort + 1, &tooBig, 1000, 5);
    EXPECT_EQ(log_.CountErrors("Attempted to broadcast more than 512 bytes"), 1);
    // A null payload is dropped without a message, so the family flag 1 and port kPort + 2 never
    // take effect.
    broadcaster.SetData(1, kPort + 2, nullptr, 1000, 5);
    EXPECT_EQ(log_.Errors().size(), 1u) << "a null payload is ignored silently";

    // The 512-byte payload, port and count set first are still in force.
    StartInside(broadcaster);
    std::string bytes;
    Clock::time_point at;
    ASSERT_TRUE(receiver.Next(bytes, at));
    EXPECT_EQ(bytes, fill);
    // Count 1 lets the worker end by itself. After Join the same object is set up and started
    // again.
    broadcaster.Join();

    NetworkPacket empty;
    // An empty payload is accepted, and sending it yields a datagram of length 0.
    broadcaster.SetData(0, kPort, &empty, 1000, 1);
    StartInside(broadcaster);
    ASSERT_TRUE(receiver.Next(bytes, at));
    EXPECT_EQ(bytes.size(), 0u) << "an empty payload sends an empty datagram";
}

TEST_F(BroadcasterTest, DestroyingARunningBroadcasterWaitsOnlyForItsThread) {
    Receiver receiver(pair_, false);
    auto broadcaster = std::make_unique<Broadcaster>();
    NetworkPacket payload;
    payload.AddInt(1);
    // 0xFFFFFFFF ms is about 49.7 days, and count 0 means no end, so the worker is still in its
    // wait when the object is destroyed.
    broadcaster->SetData(0, kPort, &payload, 0xFFFFFFFFu, 0);
    StartInside(*broadcaster);
    std::string bytes;
    Clock::time_point at;
    ASSERT_TRUE(receiver.Next(bytes, at));
    Clock::time_point start = Clock::now();
    // reset runs the destructor in the middle of that wait. It must wake the worker and join it
    // within seconds.
    broadcaster.reset();
    // Not the interval of weeks: seconds allow a loaded machine.
    EXPECT_LT(Seconds(Clock::now() - start), 5.0);
}

TEST(BroadcasterFailures, WithoutARouteTheThreadEndsWithAWarning) {
    // A pair built with false; the broadcaster finds no route in it for either family.
    NetTest::NamespacePair bare(false);
    if (!bare.Ok()) GTEST_SKIP() << "no network namespaces: " << bare.Reason();
    NetTest::ReportLog log;
    NetworkPacket payload;
    payload.AddInt(1);
    // Each family in turn. Count 0 would send forever, so Join returns only because the worker
    // gives up after its warning.
    for (int ipv6 = 0; ipv6 < 2; ++ipv6) {
        Broadcaster broadcaster;
        broadcaster.SetData(ipv6, kPort, &payload, 1000, 0);
        ASSERT_TRUE(bare.RunIn(0, [&] { broadcaster.Start(); }));
        broadcaster.Join();
    }
    EXPECT_EQ(log.CountWarnings("Failed to set broadcast packet address for IPv4"), 1);
    EXPECT_EQ(log.CountWarnings("Failed to set broadcast packet address for IPv6"), 1);
}

} // namespace
