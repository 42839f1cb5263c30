// Script networks between two network namespaces joined by a veth pair: a host in one, clients in
// the other, driven through the script commands. Round trips host -> client -> host with 64
// messages in flight at latency 1 and 15 ms, the median of single round trips, and the host's relay
// to 8 clients (each message to everybody, every client answering), against a plain TCP echo and
// relay in Python over the same link with one message in flight (bench/tcp_echo.py). Goals: at
// least Python's rate; a single round trip within 2 x latency + 1 ms. Beside a stalled peer (a
// client that joined and never reads, sent four full-size messages a millisecond), the round trips
// keep their rate until the host drops the peer once its backlog is full.
#include "commands/command_handlers.h"
#include "net/network.h"
#include "net/network_message.h"
#include "support/net_namespace.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInFlight = 64;
constexpr double kSeconds = 2.0;
int g_nextPort = 47900;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Condition>
bool WaitFor(Condition condition, double seconds = 10.0) {
    auto start = Clock::now();
    while (!condition()) {
        if (Since(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A host in namespace 0 and the clients in namespace 1, joined by address; false when it fails.
bool Build(NetTest::NamespacePair& spaces, int clients, int latency, int& host, std::vector<int>& joined,
           int* hostPort = nullptr) {
    int port = g_nextPort++;
    if (hostPort) *hostPort = port;
    spaces.RunIn(0, [&] { host = QEL::HOSTNETWORK_L_S_S_L("bench", "host", port); });
    if (host == 0) return false;
    QEL::SETNETWORKLATENCY_0_L_L(host, latency);
    for (int k = 0; k < clients; ++k) {
        int client = 0;
        std::string name = "c" + std::to_string(k);
        spaces.RunIn(1, [&] {
            client = QEL::JOINNETWORK_L_S_L_S(NetTest::NamespacePair::Address4(0), port, name.c_str());
        });
        QEL::SETNETWORKLATENCY_0_L_L(client, latency);
        if (!WaitFor([&] { return QEL::GETNETWORKMYCLIENTID_L_L(client) != 0; })) return false;
        joined.push_back(client);
    }
    return WaitFor([&] { return QEL::GETNETWORKNUMCLIENTS_L_L(host) == clients + 1; });
}

// Sends every message that waits back to the other side; the round trips the host completed.
long PassBack(int host, int client) {
    long done = 0;
    while (int m = QEL::GETNETWORKMESSAGE_L_L(client)) QEL::SENDNETWORKMESSAGE_0_L_L_L(client, 1, m);
    while (int m = QEL::GETNETWORKMESSAGE_L_L(host)) {
        ++done;
        QEL::SENDNETWORKMESSAGE_0_L_L_L(host, 2, m);
    }
    return done;
}

void SendInt(int network, int to, int value) {
    int message = QEL::CREATENETWORKMESSAGE_L_0();
    QEL::ADDNETWORKMESSAGEINTEGER_0_L_L(message, value);
    QEL::SENDNETWORKMESSAGE_0_L_L_L(network, to, message);
}

void TearDown() {
    QEL::DeleteAllNetworks();
    QEL::DeleteAllNetworkMessages();
}

double Python(const NetTest::NamespacePair& spaces, const char* mode) {
    std::string command = "ip netns exec " + spaces.Name(0) + " python3 " QEL_BENCH_DIR "/tcp_echo.py " +
                          mode + " " + spaces.Name(1) + " " + NetTest::NamespacePair::Address4(0);
    double rate = 0.0;
    FILE* child = popen(command.c_str(), "r");
    if (!child) return 0.0;
    if (std::fscanf(child, "%lf", &rate) != 1) rate = 0.0;
    pclose(child);
    return rate;
}

// A plain TCP client in namespace 1 that joins under a name and then never reads; -1 on failure.
int JoinAndStall(const NetTest::NamespacePair& spaces, int port) {
    int fd = -1;
    spaces.RunIn(1, [&] {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in host{};
        host.sin_family = AF_INET;
        host.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, NetTest::NamespacePair::Address4(0), &host.sin_addr);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0) {
            close(fd);
            fd = -1;
        }
    });
    const char name[] = {7, 0, 0, 0, 's', 't', 'a', 'l', 'l', 'e', 'd'};
    if (fd >= 0 && send(fd, name, sizeof name, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof name)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

void RoundTripsBesideAStalledPeer(benchmark::State& state) {
    NetTest::NamespacePair spaces;
    if (!spaces.Ok()) return state.SkipWithError(spaces.Reason().c_str());
    int host = 0;
    int port = 0;
    std::vector<int> clients;
    const bool built = Build(spaces, 1, static_cast<int>(state.range(0)), host, clients, &port);
    const int stalled = built ? JoinAndStall(spaces, port) : -1;
    if (stalled < 0 || !WaitFor([&] { return QEL::GETNETWORKNUMCLIENTS_L_L(host) == 3; })) {
        if (stalled >= 0) close(stalled);
        TearDown();
        return state.SkipWithError("the network did not form");
    }
    // One full-size message, copied for every send.
    const int full = QEL::CREATENETWORKMESSAGE_L_0();
    for (int i = 0; i < 350; ++i) QEL::ADDNETWORKMESSAGEINTEGER_0_L_L(full, i);
    int client = clients[0];
    double rate = 0.0;
    double dropped = 0.0;
    long floodBytes = 0;
    // Round trips until the host has dropped the stalled peer (at most 10 s), flooding it with four
    // full-size messages a millisecond meanwhile.
    for (auto _ : state) {
        for (int i = 0; i < kInFlight; ++i) SendInt(host, 2, i);
        long done = 0;
        auto start = Clock::now();
        auto lastFlood = start;
        while (dropped == 0.0 && Since(start) < 10.0) {
            if (Clock::now() - lastFlood >= std::chrono::milliseconds(1)) {
                lastFlood = Clock::now();
                for (int k = 0; k < 4; ++k) {
                    QEL::SENDNETWORKMESSAGE_0_L_L_L(host, 3, QEL::COPYNETWORKMESSAGE_L_L(full));
                    floodBytes += 1400;
                }
                if (QEL::GETNETWORKCLIENTDISCONNECTED_L_L_L(host, 3)) dropped = Since(start);
            }
            done += PassBack(host, client);
            std::this_thread::yield();
        }
        rate = static_cast<double>(done) / Since(start);
    }
    state.counters["round_trips_per_second"] = rate;
    state.counters["stalled_peer_dropped_after_s"] = dropped;
    state.counters["bytes_sent_to_stalled_peer"] = static_cast<double>(floodBytes);
    QEL::DELETENETWORKMESSAGE_0_L(full);
    close(stalled);
    TearDown();
}

void RoundTrips(benchmark::State& state) {
    NetTest::NamespacePair spaces;
    if (!spaces.Ok()) return state.SkipWithError(spaces.Reason().c_str());
    int host = 0;
    std::vector<int> clients;
    if (!Build(spaces, 1, static_cast<int>(state.range(0)), host, clients)) {
        TearDown();
        return state.SkipWithError("the network did not form");
    }
    int client = clients[0];
    double rate = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kInFlight; ++i) SendInt(host, 2, i);
        long done = 0;
        auto start = Clock::now();
        while (Since(start) < kSeconds) {
            done += PassBack(host, client);
            std::this_thread::yield();
        }
        rate = static_cast<double>(done) / Since(start);
    }
    double python = Python(spaces, "echo");
    state.counters["round_trips_per_second"] = rate;
    state.counters["python_round_trips_per_second"] = python;
    state.counters["ratio_to_python"] = python > 0 ? rate / python : 0.0;
    TearDown();
}

void SingleRoundTrip(benchmark::State& state) {
    NetTest::NamespacePair spaces;
    if (!spaces.Ok()) return state.SkipWithError(spaces.Reason().c_str());
    int host = 0;
    std::vector<int> clients;
    const int latency = static_cast<int>(state.range(0));
    if (!Build(spaces, 1, latency, host, clients)) {
        TearDown();
        return state.SkipWithError("the network did not form");
    }
    int client = clients[0];
    std::vector<double> samples;
    for (auto _ : state) {
        auto begin = Clock::now();
        while (Since(begin) < kSeconds && samples.size() < 200) {
            auto start = Clock::now();
            SendInt(host, 2, 1);
            int m = 0;
            while ((m = QEL::GETNETWORKMESSAGE_L_L(client)) == 0) std::this_thread::yield();
            QEL::SENDNETWORKMESSAGE_0_L_L_L(client, 1, m);
            while ((m = QEL::GETNETWORKMESSAGE_L_L(host)) == 0) std::this_thread::yield();
            QEL::DELETENETWORKMESSAGE_0_L(m);
            samples.push_back(Since(start) * 1000.0);
        }
    }
    std::sort(samples.begin(), samples.end());
    double median = samples.empty() ? 0.0 : samples[samples.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["goal_ms"] = 2.0 * latency + 1.0;
    TearDown();
}

void RelayToEight(benchmark::State& state) {
    NetTest::NamespacePair spaces;
    if (!spaces.Ok()) return state.SkipWithError(spaces.Reason().c_str());
    int host = 0;
    std::vector<int> clients;
    if (!Build(spaces, 8, static_cast<int>(state.range(0)), host, clients)) {
        TearDown();
        return state.SkipWithError("the network did not form");
    }
    double rate = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kInFlight; ++i) SendInt(host, 0, i);
        long answers = 0;
        long issued = kInFlight;
        auto start = Clock::now();
        while (Since(start) < kSeconds) {
            for (int client : clients)
                while (int m = QEL::GETNETWORKMESSAGE_L_L(client))
                    QEL::SENDNETWORKMESSAGE_0_L_L_L(client, 1, m);
            while (int m = QEL::GETNETWORKMESSAGE_L_L(host)) {
                ++answers;
                QEL::DELETENETWORKMESSAGE_0_L(m);
            }
            // A new message for every message that all eight have answered.
            for (; answers / 8 > issued - kInFlight; ++issued) SendInt(host, 0, 0);
            std::this_thread::yield();
        }
        rate = static_cast<double>(answers) / Since(start);
    }
    double python = Python(spaces, "relay");
    state.counters["deliveries_per_second"] = rate;
    state.counters["python_deliveries_per_second"] = python;
    state.counters["ratio_to_python"] = python > 0 ? rate / python : 0.0;
    TearDown();
}

} // namespace

BENCHMARK(RoundTrips)->Arg(1)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(SingleRoundTrip)->Arg(1)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(RelayToEight)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(RoundTripsBesideAStalledPeer)->Arg(1)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
