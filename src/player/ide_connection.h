#pragma once
// The player's side of being found and fed by the IDE, for the network states of PlayerApp:
// initialising (1) starts the announcements and listeners, unconnected (2) waits for the IDE's
// connection and watches the device addresses, connected (3) reads the app's name, receiving (4)
// takes the app's files and loads the app, waiting (5) and error (8) serve the link until it is
// gone, network error (9) tries again after 3 seconds. The accepted connection is the IDE link,
// owned here until it is found disconnected.
//
// Once the app has loaded, the link carries the IDE's commands (decoded without ever waiting for
// a payload, then applied to the player app) and the player's replies and reports. Each message
// (code, payload, flush) is written under one link lock, since errors and warnings may be
// reported from worker threads; off the loop's thread, the report gate and the position suffix
// read the state and position the loop publishes after each pass.
//
// The link has no authentication: whoever reaches the player's ports can send it an app, plugins
// included, run it, pause it and read or change its variables. The connected mode is for trusted
// networks only.
//
// Main thread only, but for the reports; the worker threads are only started, stopped, joined
// and polled.

#include "debugger/ide_commands.h"
#include "foundation/utf8_string.h"
#include "player/app_download.h"
#include "player/app_name_reader.h"
#include "player/ide_discovery.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace QEL {

class PlayerApp;
class QELSocket;
class ScriptProgram;

// What a waiting pass shows: the state's name and two hint lines.
struct WaitingTexts {
    std::string name;
    std::string hint1;
    std::string hint2;
};

class IdeConnection {
public:
    // Where the states read the device addresses (empty text: no address of that family), the
    // engine time and the last frame's duration; by default GETDEVICEIP, GETDEVICEIPV6, TIMER and
    // GETFRAMETIME. Tests give their own.
    struct Sources {
        std::function<void(Utf8String& ipv4, Utf8String& ipv6)> deviceAddresses;
        std::function<float()> now;
        std::function<float()> frameTime;
    };

    IdeConnection();
    // Ends a running transfer, closes and deletes the link; the threads stop with their objects.
    ~IdeConnection();
    IdeConnection(const IdeConnection&) = delete;
    IdeConnection& operator=(const IdeConnection&) = delete;

    // One pass of a network state (1 to 5, 8 or 9), which it may change. True when the pass ends
    // by drawing the waiting screen with `texts` and pacing; false when it returned at once.
    bool Step(int& state, ScriptProgram& program, WaitingTexts& texts);

    // The IDE link, null when there is none.
    QELSocket* GetLink() const { return link_; }
    // The link exists and has not been found disconnected.
    bool HasLiveLink() const;
    void DeleteLink();
    // While the app runs or is paused: serves the link and drops it once it is found
    // disconnected (the app runs on without the IDE).
    void ServeLinkWhileRunning();

    // The player app the IDE's commands act on; without one, only ping, the keep-alive answer
    // and disconnect act.
    void AttachApp(PlayerApp* app) { app_ = app; }
    // The start of a pass of the player's loop (its thread is the one whose reports read the
    // live state), and its end: the state and position that reports from other threads use.
    void BeginPass() { loopThread_.store(std::this_thread::get_id(), std::memory_order_release); }
    void PublishPass(int state, const ScriptProgram& program);

    // Reads and applies every complete command waiting on the link, then the keep-alive.
    void ServeIdeCommands();
    // Pings the IDE 2 s after the last ping was answered; aborts the link 10 s after an
    // unanswered one.
    void CheckIdeKeepAlive();

    // The reports: sent only on a live link, with non-empty texts, outside states 1 to 4. An
    // error or warning raised while one is being sent is dropped; in states 6 and 7 both carry
    // " in <file> at line <n>".
    void SendIdeWarning(const char* text);
    void SendIdeError(const char* text);
    void SendIdeDebugInfo(const char* kind, const char* text);
    // Main thread: the paused-at message, then the watch values and the call stack.
    void SendIdePausedAt(ScriptProgram& program, const char* includeFile, int line);

    // The IDE answered the last keep-alive ping (1) or an answer is awaited (0), and the engine
    // time of the last keep-alive event.
    int GetKeepAliveAnswered() const { return keepAliveAnswered_; }
    float GetKeepAliveTime() const { return keepAliveTime_; }
    void SetKeepAlive(int answered, float time) {
        keepAliveAnswered_ = answered;
        keepAliveTime_ = time;
    }
    // Answered, now: when the connection is accepted, the app has loaded or the app resumed.
    void RestartKeepAlive();

    // Shutdown: stops and joins the listeners and broadcasters, ends a running transfer and
    // deletes the link.
    void Shutdown();
    // The waiting screen's power button: the listeners and broadcasters stopped and joined.
    void StopDiscovery() { discovery_.StopAndJoinBroadcastersFirst(); }

    const Utf8String& GetDiscoveryAddressIPv4() const { return discovery4_; }
    const Utf8String& GetDiscoveryAddressIPv6() const { return discovery6_; }
    const IdeDiscovery& GetDiscovery() const { return discovery_; }
    void SetSources(Sources sources);

private:
    bool Initialising(int& state, WaitingTexts& texts);
    bool Unconnected(int& state, WaitingTexts& texts);
    bool Connected(int& state, WaitingTexts& texts);
    bool ReceivingApp(int& state, ScriptProgram& program, WaitingTexts& texts);
    bool ServingLink(int& state, WaitingTexts& texts, bool error);
    bool NetworkError(int& state, WaitingTexts& texts);
    void ReceiveCommandBytes();
    void ApplyIdeCommand(const IdeCommand& command);
    void SetLink(QELSocket* link);
    // The state a report is gated by, and the position it names, for the calling thread.
    int ReportState() const;
    void ReportPosition(std::string& file, int& line) const;
    bool ReportGateOpen(int state) const;
    // Whether the link can carry a message; called with linkLock_ held.
    bool LinkUsableLocked() const;
    void SendReport(uint32_t code, const char* text);
    void ReadDeviceAddresses(Utf8String& ipv4, Utf8String& ipv6) const;

    IdeDiscovery discovery_;
    AppDownload download_;
    AppNameReader nameReader_;
    // Written on the main thread under linkLock_, read by reporting threads under it.
    QELSocket* link_ = nullptr;
    std::mutex linkLock_;
    IdeCommandDecoder decoder_;
    PlayerApp* app_ = nullptr;
    std::atomic<std::thread::id> loopThread_{std::this_thread::get_id()};
    std::atomic<int> publishedState_{0};
    mutable std::mutex publishedLock_;
    std::string publishedFile_;
    int publishedLine_ = 0;
    Utf8String discovery4_;
    Utf8String discovery6_;
    int keepAliveAnswered_ = 1;
    float keepAliveTime_ = 0.0f;
    // Engine times at which states 1 and 9 began (0: not running), and the summed frame
    // durations since state 2 last read the addresses.
    float initialisingStart_ = 0.0f;
    float networkErrorStart_ = 0.0f;
    float addressCheck_ = 0.0f;
    Sources sources_;
};

} // namespace QEL
