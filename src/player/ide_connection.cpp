/*
 * Runs the player's side of the IDE link as a state machine that Step advances once per pass.
 * Discovery hands over a connection, the name reader takes the app's name, the download fetches
 * and loads the app, and then commands decoded from the link drive the app and the debugger while
 * keep-alive pings watch for a silent IDE. Reports can come from other threads, so every send on
 * the link holds linkLock_, and they read the state and position the loop publishes unless they
 * run on the loop thread.
 */
#include "player/ide_connection.h"

#include "commands/command_handlers.h"
#include "debugger/breakpoints.h"
#include "debugger/call_stack.h"
#include "debugger/watch_assign.h"
#include "debugger/watches.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "net/qel_socket.h"
#include "player/player_app.h"

#include <algorithm>
#include <cstring>

namespace QEL {
namespace {

constexpr const char* kHintLine1 = "To exit a running app, simply press the";
constexpr const char* kHintLine2 = "top of the screen for 5 seconds";
// State 1 gives up after this long without a running broadcaster and listener; state 9 tries
// again after this long; state 2 reads the device addresses again this often.
constexpr float kInitialisingSeconds = 5.0f;
constexpr float kRetrySeconds = 3.0f;
constexpr float kAddressCheckSeconds = 1.0f;
// A ping goes out this long after the last answered one; an unanswered one ends the link after
// the second time.
constexpr float kKeepAlivePingSeconds = 2.0f;
constexpr float kKeepAliveAbortSeconds = 10.0f;
// What one pass takes from the link at most, so that a flooding IDE cannot hold up the loop.
constexpr int kMaxCommandBytesPerPass = 1 << 20;

// Player to IDE.
enum IdeMessage : uint32_t {
    // Each message starts with one of these codes, sent with SendUInt before its fields.
    kMessagePingReply = 0,
    kMessageKeepAlivePing = 1,
    kMessageWarning = 2,
    kMessageError = 3,
    kMessageDebugInfo = 4,
    kMessagePausedAt = 5,
};

// An error or warning raised while one is being sent (by the socket itself, or on another
// thread) is dropped rather than sent inside the other.
std::atomic<int> g_reportGuard{0};

// Copies a command's returned text, null read as empty, then frees it with delete[], so the buffer
// must come from new[].
void TakeCommandText(char* text, Utf8String& out) {
    out.Assign(text ? text : "");
    delete[] text;
}

// Default address source. An empty result leaves that family out of discovery in Initialising.
void DefaultDeviceAddresses(Utf8String& ipv4, Utf8String& ipv6) {
    TakeCommandText(GETDEVICEIP_S_0(), ipv4);
    TakeCommandText(GETDEVICEIPV6_S_0(), ipv6);
}

void SetTexts(WaitingTexts& texts, const char* name, const char* hint1, const char* hint2) {
    texts.name = name;
    texts.hint1 = hint1;
    texts.hint2 = hint2;
}

// Byte-for-byte comparison, used to notice that a device address changed.
bool SameText(const Utf8String& a, const Utf8String& b) {
    return std::strcmp(a.GetText(), b.GetText()) == 0;
}

} // namespace

// Real clock, frame time and device addresses by default; SetSources can replace any of them.
IdeConnection::IdeConnection() {
    sources_.deviceAddresses = DefaultDeviceAddresses;
    sources_.now = [] { return TIMER_F_0(); };
    sources_.frameTime = [] { return GETFRAMETIME_F_0(); };
}

// Abort comes first so the receiver thread no longer uses the link, then SetLink deletes it.
IdeConnection::~IdeConnection() {
    download_.Abort(link_);
    SetLink(nullptr);
}

// The swap happens under linkLock_, so a reporting thread sees either the old link or the new one,
// never a deleted one. The old link is deleted outside the lock. The decoder is reset because its
// partial bytes belonged to the old stream.
void IdeConnection::SetLink(QELSocket* link) {
    QELSocket* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(linkLock_);
        old = link_;
        link_ = link;
    }
    decoder_.Reset();
    delete old;
}

// Only non-empty functions replace the current ones, so a partly filled Sources keeps the rest.
void IdeConnection::SetSources(Sources sources) {
    if (sources.deviceAddresses) sources_.deviceAddresses = std::move(sources.deviceAddresses);
    if (sources.now) sources_.now = std::move(sources.now);
    if (sources.frameTime) sources_.frameTime = std::move(sources.frameTime);
}

// Both strings are cleared first, so a source that writes nothing leaves them empty.
void IdeConnection::ReadDeviceAddresses(Utf8String& ipv4, Utf8String& ipv6) const {
    ipv4.Clear();
    ipv6.Clear();
    sources_.deviceAddresses(ipv4, ipv6);
}

bool IdeConnection::HasLiveLink() const {
    return link_ && !link_->GetDisconnected();
}

void IdeConnection::DeleteLink() {
    // The receiver's thread may still be inside a call on the link.
    if (download_.IsRunning()) download_.Abort(link_);
    SetLink(nullptr);
    // A later connection then reads its name from the start.
    nameReader_.Reset();
}

void IdeConnection::RestartKeepAlive() {
    SetKeepAlive(1, sources_.now());
}

// Discovery stops first so no new connection is handed over while the link is torn down.
void IdeConnection::Shutdown() {
    discovery_.StopAndJoin();
    download_.Abort(link_);
    DeleteLink();
}

// Reads one bounded batch, then applies whole commands while the link lives. A command such as
// Disconnect can close the link part-way through, which the loop condition checks before each next
// command.
void IdeConnection::ServeIdeCommands() {
    if (!link_ || link_->GetDisconnected() || !link_->IsConnected()) return;
    ReceiveCommandBytes();
    IdeCommand command;
    while (link_ && !link_->GetDisconnected() && decoder_.Next(command)) ApplyIdeCommand(command);
    if (link_ && !link_->GetDisconnected()) {
        // A string count beyond any sensible length: the stream cannot be followed.
        if (decoder_.Failed()) {
            std::lock_guard<std::mutex> lock(linkLock_);
            link_->Abort();
            return;
        }
        // Looks for a peer close even on a pass that brought no bytes.
        link_->CheckPeerClosed();
    }
    // Runs on every pass, also when no command arrived.
    CheckIdeKeepAlive();
}

// Reads only what GetBytesAvailable reports, so the call never waits. It stops once 1 MiB is taken
// (256 full chunks of 4096), leaving the rest for the next pass.
void IdeConnection::ReceiveCommandBytes() {
    char buffer[4096];
    int taken = 0;
    for (int waiting = link_->GetBytesAvailable(); waiting > 0 && !link_->GetDisconnected();
         waiting = link_->GetBytesAvailable()) {
        int got = link_->RecvData(buffer, std::min<int>(waiting, sizeof buffer));
        if (got <= 0) break;
        decoder_.Feed(buffer, static_cast<size_t>(got));
        taken += got;
        if (taken >= kMaxCommandBytesPerPass) break;
    }
}

// The state comes from the app when there is one, else from the value last published. Without an
// app the program is null, so the debugger commands do nothing.
void IdeConnection::ApplyIdeCommand(const IdeCommand& command) {
    int state = app_ ? app_->GetState() : publishedState_.load(std::memory_order_acquire);
    ScriptProgram* program = app_ ? &app_->GetProgram() : nullptr;
    switch (command.code) {
    case kIdePing: {
        std::lock_guard<std::mutex> lock(linkLock_);
        // Sent and flushed under the lock so it cannot interleave with a report from another
        // thread.
        if (link_->SendUInt(kMessagePingReply)) link_->Flush();
        return;
    }
    case kIdeKeepAliveAnswer:
        // CheckIdeKeepAlive schedules the next ping from this mark.
        keepAliveAnswered_ = 1;
        return;
    case kIdeRun:
    case kIdeRunWithDebugging:
        // A run is accepted only from kWaiting.
        if (!app_ || state != PlayerApp::kWaiting) return;
        // Without debug information the run still starts, after a warning.
        if (command.code == kIdeRunWithDebugging && program->debugFlag <= 0)
            ReportWarning("Bytecode file does not having any debugging information, variables and call stack "
                          "will be unavailable");
        app_->StartIdeRun(command.code == kIdeRunWithDebugging);
        return;
    case kIdeStop:
        if (app_ && (state == PlayerApp::kPaused || state == PlayerApp::kRunning)) app_->StopApp();
        return;
    case kIdePause:
        if (app_ && state == PlayerApp::kRunning) app_->PauseIdeRun();
        return;
    case kIdeAddBreakpoint:
        if (program) AddBreakpoint(*program, command.text.GetText(), command.number);
        return;
    case kIdeRemoveBreakpoint:
        if (program) RemoveBreakpoint(*program, command.text.GetText(), command.number);
        return;
    case kIdeContinue:
    case kIdeStepInto:
    case kIdeStepOver:
    case kIdeStepOut:
        // Continue passes 0; a step passes its code's distance from kIdeStepInto plus 1, so
        // kIdeStepInto passes 1.
        if (app_ && state == PlayerApp::kPaused)
            app_->ResumeIdeRun(
                command.code == kIdeContinue ? 0 : static_cast<int>(command.code - kIdeStepInto) + 1);
        return;
    case kIdeAddWatch:
        if (program) {
            Watch* watch = AddWatch(*program, command.text.GetText());
            // The new watch's value is sent at once only while paused; otherwise SendIdePausedAt
            // sends the watch values at the next pause.
            if (state == PlayerApp::kPaused) SendWatchValues(*program, watch);
        }
        return;
    case kIdeRemoveWatch:
        if (program) RemoveWatch(*program, command.text.GetText());
        return;
    case kIdeSelectFrame:
        if (program) {
            program->selectedFrame = command.number;
            // While paused, the watch values are sent again after the frame changes.
            if (state == PlayerApp::kPaused) SendWatchValues(*program, nullptr);
        }
        return;
    case kIdeSetVariable:
        // In every state that reads the link; the program's debug flag is the only gate.
        if (program) SetVariableFromIde(*program, command.text.GetText(), command.text2.GetText());
        return;
    case kIdeDisconnect: {
        {
            std::lock_guard<std::mutex> lock(linkLock_);
            // The close happens under the lock because reporting threads may be sending at the
            // same moment.
            link_->Close();
        }
        // A running app runs on without the IDE.
        if (app_ && state != PlayerApp::kRunning) app_->StopApp();
        return;
    }
    default:
        // Every other code is ignored.
        return;
    }
}

// Worked example: answered at time 0, a ping goes out once now passes 2, and the mark moves to
// that moment. If no answer comes, the link is aborted once now passes 12, ten seconds after the
// ping. An answer sets the flag back to 1, and the next ping follows two seconds after the last
// ping time.
void IdeConnection::CheckIdeKeepAlive() {
    if (!link_) return;
    float now = sources_.now();
    if (keepAliveAnswered_ == 1) {
        if (now > keepAliveTime_ + kKeepAlivePingSeconds) {
            keepAliveAnswered_ = 0;
            keepAliveTime_ = now;
            std::lock_guard<std::mutex> lock(linkLock_);
            if (link_->IsConnected() && !link_->GetDisconnected() && link_->SendUInt(kMessageKeepAlivePing))
                link_->Flush();
        }
    } else if (now > keepAliveTime_ + kKeepAliveAbortSeconds && !link_->GetDisconnected()) {
        std::lock_guard<std::mutex> lock(linkLock_);
        link_->Abort();
    }
}

// The loop calls this so that other threads' reports see its state, include file and line. The
// state is atomic; the file and line share publishedLock_.
void IdeConnection::PublishPass(int state, const ScriptProgram& program) {
    publishedState_.store(state, std::memory_order_release);
    std::lock_guard<std::mutex> lock(publishedLock_);
    publishedFile_ = program.GetCurrentIncludeFile();
    publishedLine_ = program.GetCurrentLine();
}

// The loop thread reads the app directly. Any other thread gets the published copy, which may be a
// pass old.
int IdeConnection::ReportState() const {
    if (app_ && loopThread_.load(std::memory_order_acquire) == std::this_thread::get_id())
        return app_->GetState();
    return publishedState_.load(std::memory_order_acquire);
}

void IdeConnection::ReportPosition(std::string& file, int& line) const {
    if (app_ && loopThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        file = app_->GetProgram().GetCurrentIncludeFile();
        line = app_->GetProgram().GetCurrentLine();
        return;
    }
    std::lock_guard<std::mutex> lock(publishedLock_);
    file = publishedFile_;
    line = publishedLine_;
}

// Reports pass only for states numbered below kInitialising or above kReceivingApp.
bool IdeConnection::ReportGateOpen(int state) const {
    return state < PlayerApp::kInitialising || state > PlayerApp::kReceivingApp;
}

bool IdeConnection::LinkUsableLocked() const {
    // A connected socket reports nothing on a send, so nothing reports under the lock.
    return link_ && link_->IsConnected() && !link_->GetDisconnected();
}

void IdeConnection::SendReport(uint32_t code, const char* text) {
    if (!text || !*text) return;
    int state = ReportState();
    if (!ReportGateOpen(state)) return;
    // exchange sets the guard and tells whether it was already set in one step, so two threads
    // cannot both pass.
    if (g_reportGuard.exchange(1, std::memory_order_acq_rel) != 0) return;
    std::string message = text;
    if (state == PlayerApp::kPaused || state == PlayerApp::kRunning) {
        std::string file;
        int line = 0;
        ReportPosition(file, line);
        if (!file.empty()) message += " in " + file + " at line " + std::to_string(line);
    }
    {
        std::lock_guard<std::mutex> lock(linkLock_);
        if (LinkUsableLocked() && link_->SendUInt(code) && link_->SendString(message.c_str())) link_->Flush();
    }
    // No return lies between taking and releasing the guard, so it is never left set.
    g_reportGuard.store(0, std::memory_order_release);
}

void IdeConnection::SendIdeWarning(const char* text) {
    SendReport(kMessageWarning, text);
}

void IdeConnection::SendIdeError(const char* text) {
    SendReport(kMessageError, text);
}

// Kind and text go as two strings after the code; unlike SendReport there is no re-entry guard.
void IdeConnection::SendIdeDebugInfo(const char* kind, const char* text) {
    if (!kind || !*kind || !text || !*text || !ReportGateOpen(ReportState())) return;
    std::lock_guard<std::mutex> lock(linkLock_);
    if (LinkUsableLocked() && link_->SendUInt(kMessageDebugInfo) && link_->SendString(kind) &&
        link_->SendString(text))
        link_->Flush();
}

// An unusable link returns before the watches and call stack are sent. Otherwise they follow the
// position once the lock is released.
void IdeConnection::SendIdePausedAt(ScriptProgram& program, const char* includeFile, int line) {
    if (!includeFile || !*includeFile || !ReportGateOpen(ReportState())) return;
    {
        std::lock_guard<std::mutex> lock(linkLock_);
        if (!LinkUsableLocked()) return;
        if (link_->SendUInt(kMessagePausedAt) && link_->SendString(includeFile) && link_->SendInt(line))
            link_->Flush();
    }
    SendWatchValues(program, nullptr);
    SendCallStack(program);
}

// Commands are served only on a live link, and a link found disconnected is deleted.
void IdeConnection::ServeLinkWhileRunning() {
    if (HasLiveLink()) ServeIdeCommands();
    if (link_ && link_->GetDisconnected()) DeleteLink();
}

// True when texts were filled for this pass, though the state may have changed as well. False when
// they were not: after a state change, or for a state with no handler here.
bool IdeConnection::Step(int& state, ScriptProgram& program, WaitingTexts& texts) {
    switch (state) {
    case PlayerApp::kInitialising:
        return Initialising(state, texts);
    case PlayerApp::kUnconnected:
        return Unconnected(state, texts);
    case PlayerApp::kConnected:
        return Connected(state, texts);
    case PlayerApp::kReceivingApp:
        return ReceivingApp(state, program, texts);
    case PlayerApp::kWaiting:
        return ServingLink(state, texts, false);
    case PlayerApp::kError:
        return ServingLink(state, texts, true);
    case PlayerApp::kNetworkError:
        return NetworkError(state, texts);
    default:
        return false;
    }
}

bool IdeConnection::Initialising(int& state, WaitingTexts& texts) {
    float now = sources_.now();
    // Zero marks the timer as unset; it starts on the first pass in this state.
    if (initialisingStart_ == 0.0f) initialisingStart_ = now;
    if (link_) DeleteLink();
    ReadDeviceAddresses(discovery4_, discovery6_);
    // A family is requested only when it has a device address.
    discovery_.StartMissing(!discovery4_.IsEmpty(), !discovery6_.IsEmpty());
    // Both a broadcaster and a listener must run. A first pass at 10 seconds still not ready after
    // 15 goes to kNetworkError.
    if (discovery_.AnyAnnouncing() && discovery_.AnyListening()) {
        state = PlayerApp::kUnconnected;
        initialisingStart_ = 0.0f;
    } else if (now - initialisingStart_ > kInitialisingSeconds) {
        state = PlayerApp::kNetworkError;
        initialisingStart_ = 0.0f;
    }
    SetTexts(texts, "INITIALISING", kHintLine1, kHintLine2);
    return true;
}

bool IdeConnection::Unconnected(int& state, WaitingTexts& texts) {
    // Frame times add up until past one second. Then both addresses are read again, and a change
    // in either restarts discovery from kInitialising.
    addressCheck_ += sources_.frameTime();
    if (addressCheck_ > kAddressCheckSeconds) {
        addressCheck_ = 0.0f;
        Utf8String ipv4;
        Utf8String ipv6;
        ReadDeviceAddresses(ipv4, ipv6);
        if (!SameText(ipv4, discovery4_) || !SameText(ipv6, discovery6_)) {
            discovery_.StopAndJoin();
            state = PlayerApp::kInitialising;
            return false;
        }
    }
    // A connection already waiting below still overrides this with kConnected.
    if (!discovery_.AnyAnnouncing() || !discovery_.AnyListening()) state = PlayerApp::kNetworkError;

    if (QELSocket* connection = discovery_.TakeConnection()) {
        // The link is taken before discovery stops, so this connection is not among the ones
        // dropped.
        SetLink(connection);
        nameReader_.Reset();
        RestartKeepAlive();
        // Stopped listeners take nothing more, so the ones waiting now are all that is dropped.
        discovery_.RequestStop();
        discovery_.DropPendingConnections();
        state = PlayerApp::kConnected;
        return false;
    }
    SetTexts(texts, "UNCONNECTED", kHintLine1, kHintLine2);
    return true;
}

bool IdeConnection::Connected(int& state, WaitingTexts& texts) {
    // Having no link counts as an ended link.
    AppNameReader::Result result = link_ ? nameReader_.Poll(*link_) : AppNameReader::Result::LinkEnded;
    if (result == AppNameReader::Result::LinkEnded) {
        DeleteLink();
        state = PlayerApp::kInitialising;
        return false;
    }
    if (result == AppNameReader::Result::Complete) {
        // A name that leaves no folder name is dropped like an empty one; the write folder's
        // rules make every other name one folder level below the write folder.
        if (!IsUsableAppName(nameReader_.GetName().GetText())) {
            DeleteLink();
            state = PlayerApp::kInitialising;
            return false;
        }
        SetAppFolderName(nameReader_.GetName().GetText());
        nameReader_.Reset();
        // Until the download ends, the link belongs to the receiver's thread, and this loop does
        // not read it.
        download_.Start(*link_);
        state = PlayerApp::kReceivingApp;
        return false;
    }
    SetTexts(texts, "CONNECTED", kHintLine1, kHintLine2);
    return true;
}

bool IdeConnection::ReceivingApp(int& state, ScriptProgram& program, WaitingTexts& texts) {
    if (download_.IsRunning()) {
        Utf8String progress;
        // Only progress is shown while running; 37 gives "37%".
        progress.Format("%d%%", download_.GetProgressPercent());
        SetTexts(texts, "RECEIVING APP", progress.GetText(), "");
        return true;
    }
    if (download_.Finish(program)) {
        // No keep-alive check ran during the transfer, so the clock restarts here. Otherwise the
        // transfer time alone could trigger a ping or an abort at once.
        RestartKeepAlive();
        state = PlayerApp::kWaiting;
    } else {
        // The link is kept, and ServingLink goes on serving it under the error texts.
        state = PlayerApp::kError;
    }
    return false;
}

bool IdeConnection::ServingLink(int& state, WaitingTexts& texts, bool error) {
    ServeIdeCommands();
    // Both kWaiting and kError fall back to kInitialising once the link is gone.
    if (!link_ || link_->GetDisconnected()) {
        if (link_) DeleteLink();
        state = PlayerApp::kInitialising;
        return false;
    }
    if (error) {
        SetTexts(texts, "ERROR", "Failed to receive app, stop the", "broadcast and try again");
    } else {
        SetTexts(texts, "WAITING", kHintLine1, kHintLine2);
    }
    return true;
}

bool IdeConnection::NetworkError(int& state, WaitingTexts& texts) {
    float now = sources_.now();
    if (networkErrorStart_ == 0.0f) networkErrorStart_ = now;
    // Worked example: at 1.4 seconds elapsed the text reads 2 seconds left. Past 3 the state
    // returns to kInitialising and the timer clears. The clamp keeps the count at 0 when a long
    // frame overshoots.
    float elapsed = now - networkErrorStart_;
    if (elapsed > kRetrySeconds) {
        state = PlayerApp::kInitialising;
        networkErrorStart_ = 0.0f;
    }
    // 3 counts down over the same span as kRetrySeconds.
    int secondsLeft = 3 - static_cast<int>(elapsed);
    if (secondsLeft < 0) secondsLeft = 0;
    Utf8String countdown;
    countdown.Format("Trying again in %d seconds", secondsLeft);
    SetTexts(texts, "NETWORK ERROR", "The app may not have networking permissions", countdown.GetText());
    return true;
}

} // namespace QEL
