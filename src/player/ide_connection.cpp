#include "player/ide_connection.h"

#include "commands/command_handlers.h"
#include "foundation/folders.h"
#include "net/qel_socket.h"
#include "player/player_app.h"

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

void TakeCommandText(char* text, Utf8String& out) {
    out.Assign(text ? text : "");
    delete[] text;
}

void DefaultDeviceAddresses(Utf8String& ipv4, Utf8String& ipv6) {
    TakeCommandText(GETDEVICEIP_S_0(), ipv4);
    TakeCommandText(GETDEVICEIPV6_S_0(), ipv6);
}

void SetTexts(WaitingTexts& texts, const char* name, const char* hint1, const char* hint2) {
    texts.name = name;
    texts.hint1 = hint1;
    texts.hint2 = hint2;
}

bool SameText(const Utf8String& a, const Utf8String& b) {
    return std::strcmp(a.GetText(), b.GetText()) == 0;
}

} // namespace

IdeConnection::IdeConnection() {
    sources_.deviceAddresses = DefaultDeviceAddresses;
    sources_.now = [] { return TIMER_F_0(); };
    sources_.frameTime = [] { return GETFRAMETIME_F_0(); };
}

IdeConnection::~IdeConnection() {
    download_.Abort(link_);
    delete link_;
    link_ = nullptr;
}

void IdeConnection::SetSources(Sources sources) {
    if (sources.deviceAddresses) sources_.deviceAddresses = std::move(sources.deviceAddresses);
    if (sources.now) sources_.now = std::move(sources.now);
    if (sources.frameTime) sources_.frameTime = std::move(sources.frameTime);
}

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
    delete link_;
    link_ = nullptr;
    nameReader_.Reset();
}

void IdeConnection::RestartKeepAlive() {
    SetKeepAlive(1, sources_.now());
}

void IdeConnection::Shutdown() {
    discovery_.StopAndJoin();
    download_.Abort(link_);
    DeleteLink();
}

void IdeConnection::ServeIdeCommands() {
    if (!link_ || link_->GetDisconnected()) return;
    // No command is understood yet: what the IDE sends is read and dropped, so that the end of
    // the stream shows once it closes.
    char discard[256];
    for (int waiting = link_->GetBytesAvailable(); waiting > 0 && !link_->GetDisconnected();
         waiting = link_->GetBytesAvailable()) {
        link_->RecvData(discard, waiting < static_cast<int>(sizeof(discard))
                                     ? waiting
                                     : static_cast<int>(sizeof(discard)));
    }
    link_->CheckPeerClosed();
}

void IdeConnection::ServeLinkWhileRunning() {
    if (HasLiveLink()) ServeIdeCommands();
    if (link_ && link_->GetDisconnected()) DeleteLink();
}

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
    if (initialisingStart_ == 0.0f) initialisingStart_ = now;
    if (link_) DeleteLink();
    ReadDeviceAddresses(discovery4_, discovery6_);
    discovery_.StartMissing(!discovery4_.IsEmpty(), !discovery6_.IsEmpty());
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
    if (!discovery_.AnyAnnouncing() || !discovery_.AnyListening()) state = PlayerApp::kNetworkError;

    if (QELSocket* connection = discovery_.TakeConnection()) {
        link_ = connection;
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
        progress.Format("%d%%", download_.GetProgressPercent());
        SetTexts(texts, "RECEIVING APP", progress.GetText(), "");
        return true;
    }
    if (download_.Finish(program)) {
        RestartKeepAlive();
        state = PlayerApp::kWaiting;
    } else {
        state = PlayerApp::kError;
    }
    return false;
}

bool IdeConnection::ServingLink(int& state, WaitingTexts& texts, bool error) {
    ServeIdeCommands();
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
    float elapsed = now - networkErrorStart_;
    if (elapsed > kRetrySeconds) {
        state = PlayerApp::kInitialising;
        networkErrorStart_ = 0.0f;
    }
    int secondsLeft = 3 - static_cast<int>(elapsed);
    if (secondsLeft < 0) secondsLeft = 0;
    Utf8String countdown;
    countdown.Format("Trying again in %d seconds", secondsLeft);
    SetTexts(texts, "NETWORK ERROR", "The app may not have networking permissions", countdown.GetText());
    return true;
}

} // namespace QEL
