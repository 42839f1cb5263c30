// Platform services: the app's name, other processes, the clipboard, the desktop's opener, the
// local date and time, device facts, the documents folder, the connection state, the activation
// flags and the allowed orientations.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "core/input.h"
#include "core/main_window.h"
#include "core/platform_services.h"
#include "core/window_hooks.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/sha.h"
#include "platform/clipboard.h"
#include "platform/device_info.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace QEL {
namespace {

// Set by deactivation and cleared only when GETPAUSED reads it, so any number of pauses between
// two reads are reported once.
bool g_paused = false;
bool g_resumed = false;
// Kept apart from g_resumed: GETRESUMED clears that one, while this one is cleared only through
// ClearFrameResumedFlag.
bool g_frameResumed = false;
// True until the first activation, which OnAppResumed consumes without setting any flag, so
// start-up does not read as a resume.
bool g_firstActivation = true;
bool g_orientationSet = false;

// Fills parts with the local calendar time; false when the conversion fails, and the callers then
// return empty text or 0.
bool LocalNow(std::tm& parts) {
    std::time_t now = std::time(nullptr);
    // tzset reloads the time-zone settings, which localtime_r need not do itself, so a zone change
    // made while running is followed.
    tzset();
    return localtime_r(&now, &parts) != nullptr;
}

} // namespace

// ---- activation and orientation ------------------------------------------------------------------

void OnAppPaused() {
    g_paused = true;
}

void OnAppResumed() {
    if (g_firstActivation) {
        g_firstActivation = false;
        return;
    }
    g_resumed = true;
    g_frameResumed = true;
}

bool GetFrameResumed() {
    return g_frameResumed;
}

void ClearFrameResumedFlag() {
    g_frameResumed = false;
}

// Only the pause and resume entries are filled; the other hooks are left as they are.
void InstallPlatformServiceWindowHooks(WindowHooks& hooks) {
    hooks.onAppPaused = OnAppPaused;
    hooks.onAppResumed = OnAppResumed;
}

// Reading clears the flag: two calls after one pause return 1, then 0.
int GETPAUSED_L_0() {
    int paused = g_paused ? 1 : 0;
    g_paused = false;
    return paused;
}

// Same read-and-clear rule as GETPAUSED; g_frameResumed is left set.
int GETRESUMED_L_0() {
    int resumed = g_resumed ? 1 : 0;
    g_resumed = false;
    return resumed;
}

void SETORIENTATIONALLOWED_0_L_L_L_L(int portrait, int portraitUpsideDown, int landscape,
                                     int landscapeOther) {
    g_orientationSet = true;
    const bool allowed[4] = {portrait != 0, portraitUpsideDown != 0, landscape != 0, landscapeOther != 0};
    const uint32_t bits[4] = {kWindowFlagPortrait, kWindowFlagPortraitUpsideDown, kWindowFlagLandscape,
                              kWindowFlagLandscapeOther};
    uint32_t flags = GetWindowFlags();
    // Each of the four orientation bits is set or cleared, while other bits such as
    // kWindowFlagAllowResize keep their value.
    for (int i = 0; i < 4; ++i) flags = allowed[i] ? (flags | bits[i]) : (flags & ~bits[i]);
    SetWindowFlags(flags);
    // The current orientation stays while it is allowed (a value outside 1 to 4 counts as
    // allowed); otherwise the first allowed one, or no change when none is.
    int32_t current = GetScreenOrientation();
    // With the current orientation 3 and arguments 1, 1, 0, 0, allowed[2] is false, so the loop
    // below switches to 1, the first allowed one.
    if (current < 1 || current > 4 || allowed[current - 1]) return;
    for (int i = 0; i < 4; ++i) {
        if (allowed[i]) {
            SetScreenOrientation(i + 1);
            return;
        }
    }
}

void ResetPlatformServiceState() {
    // The command sets g_orientationSet, so the flag has to be cleared after it.
    SETORIENTATIONALLOWED_0_L_L_L_L(1, 1, 1, 1);
    g_orientationSet = false;
}

bool GetOrientationSet() {
    return g_orientationSet;
}

// ---- app name, processes, clipboard, opener -----------------------------------------------------

char* GETAPPNAME_S_0() {
    return NewCommandText(GetAppName());
}

char* GETCL_S_0() {
    return NewCommandText("");
}

int RUNAPP_L_S_S(const char* path, const char* parameters) {
    std::string program = path ? path : "";
    ResolveReadPath(path ? path : "", program);
    // The command line is built as the system's own would be, then split into the argument vector
    // (never handed to a shell).
    std::string line = "\"" + program + "\" " + (parameters ? parameters : "");
    // argv[0], taken from the quoted program, is passed both as the program to start and as the
    // first element of the argument vector.
    std::vector<std::string> argv = SplitCommandLine(line);
    // An empty split starts nothing and gives 0, the failure value that is reported below and
    // returned to the script.
    int pid = argv.empty() ? 0 : StartChildProcess(argv[0], argv);
    if (pid == 0) ReportWarning("Failed to create process");
    return pid;
}

int GETAPPRUNNING_L_L(int pid) {
    return IsProcessRunning(pid) ? 1 : 0;
}

void TERMINATEAPP_0_L(int pid) {
    KillChildProcess(pid);
}

char* GETCLIPBOARDTEXT_S_0() {
    return NewCommandText(GetClipboardText());
}

void SETCLIPBOARDTEXT_0_S(const char* text) {
    SetClipboardText(text);
}

void OPENBROWSER_0_S(const char* address) {
    // A null or empty address opens nothing.
    if (!address || !*address) return;
    std::string target = address;
    if (target.find(':') == std::string::npos) target = "http://" + target;
    OpenWithDesktop(target);
}

void VIEWFILE_0_S(const char* path) {
    std::string resolved;
    if (!ResolveReadPath(path ? path : "", resolved)) {
        ReportError("Could not find specified file");
        return;
    }
    // The opener would run an executable file: only plain, non-executable files are handed over.
    struct stat info {};
    // 0111 tests the owner, group and other execute bits; a file with any of them, a folder, or a
    // failed stat returns with no error reported.
    if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111)) return;
    OpenWithDesktop(resolved);
}

char* GETDOCUMENTSPATH_S_0() {
    std::string folder;
    // Falls back to the write folder when the platform reports no documents folder.
    if (!GetDocumentsFolder(folder)) folder = GetWriteFolder();
    return NewCommandText(folder);
}

int GETINTERNETSTATE_L_0() {
    return HasNetworkConnection() ? 1 : 0;
}

// ---- date and time ----------------------------------------------------------------------------------

char* GETCURRENTDATE_S_0() {
    std::tm parts{};
    if (!LocalNow(parts)) return NewCommandText("");
    char text[32];
    // tm_year counts years since 1900 and tm_mon months from 0, hence the two corrections; every
    // field is zero-padded.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return NewCommandText(text);
}

char* GETCURRENTTIME_S_0() {
    std::tm parts{};
    if (!LocalNow(parts)) return NewCommandText("");
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return NewCommandText(text);
}

int GETDAYOFWEEK_L_0() {
    std::tm parts{};
    // tm_wday runs from 0 for Sunday to 6; 0 is also returned when the local time cannot be
    // obtained, so a failure reads as Sunday.
    return LocalNow(parts) ? parts.tm_wday : 0;
}

// ---- device ------------------------------------------------------------------------------------------

char* GETDEVICEBASENAME_S_0() {
    return NewCommandText("linux");
}

char* GETDEVICELANGUAGE_S_0() {
    return NewCommandText(GetLocaleLanguage());
}

char* GETDEVICETYPE_S_0() {
    return NewCommandText(GetSystemVersionId());
}

char* GETDEVICEID_S_0() {
    std::uint32_t serial = 0;
    GetMachineSerial(serial);
    // The serial's bytes are hashed least significant first, so the same serial gives the same ID
    // whatever the machine's byte order.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(serial), static_cast<unsigned char>(serial >> 8),
        static_cast<unsigned char>(serial >> 16), static_cast<unsigned char>(serial >> 24)};
    SHA1 digest;
    digest.Update(bytes, 4);
    std::uint32_t words[5] = {};
    digest.Final(words);
    char text[41];
    // The five 32-bit digest words print as 40 upper-case hex digits, which with the terminator
    // fill text[41] exactly.
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X%08X", words[0], words[1], words[2], words[3],
                  words[4]);
    return NewCommandText(text);
}

char* GETDEVICENAME_S_0() {
    return NewCommandText("");
}

} // namespace QEL
