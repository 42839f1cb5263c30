// UDP round trips on loopback between two script listeners through GETUDPNETWORKMESSAGE and
// SENDUDPNETWORKMESSAGE (a message goes out, is received, sent back and received again), against
// the same echo written in Python with sendto and recvfrom (bench/udp_echo.py, both ends in one
// process). The goal is at least twice Python's rate.
#include "commands/command_handlers.h"
#include "net/network_message.h"
#include "net/udp_listener.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kPortA = 47811;
constexpr int kPortB = 47812;

// Polls the listener until a message comes (loopback delivers before the send returns).
int Receive(int listener) {
    for (;;) {
        int message = QEL::GETUDPNETWORKMESSAGE_L_L(listener);
        if (message != 0) return message;
    }
}

void CommandRoundTrip(benchmark::State& state) {
    int a = QEL::CREATEUDPLISTENER_L_S_L("127.0.0.1", kPortA);
    int b = QEL::CREATEUDPLISTENER_L_S_L("127.0.0.1", kPortB);
    if (a == 0 || b == 0) {
        state.SkipWithError("cannot bind the two loopback ports");
        return;
    }
    int message = QEL::CREATENETWORKMESSAGE_L_0();
    QEL::ADDNETWORKMESSAGESTRING_0_L_S(message, "ping");
    for (auto _ : state) {
        QEL::SENDUDPNETWORKMESSAGE_0_L_L_S_L(a, message, "127.0.0.1", kPortB);
        int at = Receive(b);
        QEL::SENDUDPNETWORKMESSAGE_0_L_L_S_L(b, at, "127.0.0.1", kPortA);
        message = Receive(a);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    QEL::DeleteAllUDPListeners();
    QEL::DeleteAllNetworkMessages();
}

void PythonEcho(benchmark::State& state) {
    const std::string command = "python3 " QEL_BENCH_DIR "/udp_echo.py";
    double perSecond = 0.0;
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        if (!child || std::fscanf(child, "%lf", &perSecond) != 1) {
            if (child) pclose(child);
            state.SkipWithError("python3 did not report a rate");
            return;
        }
        pclose(child);
    }
    state.counters["round_trips_per_second"] = perSecond;
}

} // namespace

BENCHMARK(CommandRoundTrip)->MinTime(2.0);
BENCHMARK(PythonEcho)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
