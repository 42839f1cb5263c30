/*
 * Keeps scheduled local notifications as one file per id in the write folder and answers script
 * queries from those files. ReadNotification is the only reader: it checks that the file exists,
 * reads the due time and, when asked, a length-prefixed message cut to what the file holds.
 * Setting writes a file only for ids 1 to 100 and due times not yet past. Cancelling deletes the
 * file. ExpireLocalNotifications, throttled by script time, deletes the files whose due time has
 * passed.
 */
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "core/local_notifications.h"
#include "foundation/app_errors.h"
#include "foundation/date_time.h"
#include "foundation/file.h"
#include "foundation/folders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QEL {
namespace {

constexpr float kPollSeconds = 5.0f;
// Script time of the last expiry scan, starting at 0.
float g_lastPoll = 0.0f;

std::string FileName(int id) {
    // Example: id 7 gives "/qel_notification_7".
    return "/qel_notification_" + std::to_string(id);
}

bool ValidId(int id) {
    if (id >= 1 && id <= 100) return true;
    ReportError("Local notification ID must be in the range 1 to 100");
    return false;
}

// Reads the due time and, when message is given, the message; false when there is no file.
bool ReadNotification(int id, int& due, std::string* message) {
    const std::string name = FileName(id);
    if (!WriteFolderFileExists(name.c_str())) return false;
    cFile file;
    if (!file.OpenToRead(name.c_str())) return false;
    due = file.ReadInteger();
    if (message) {
        std::uint32_t length = static_cast<std::uint32_t>(file.ReadInteger());
        // The stored length is not trusted beyond what the file holds.
        std::uint32_t size = file.GetSize();
        // The 8 bytes before the message are the due time and the length; a 20-byte file claiming
        // 50 bytes yields 12.
        std::uint32_t available = size > 8 ? size - 8 : 0;
        if (length > available) length = available;
        std::vector<char> bytes(length);
        int got = length ? file.ReadData(bytes.data(), length) : 0;
        // A failed or short read gives an empty or shorter message rather than an error.
        message->assign(bytes.data(), got > 0 ? static_cast<size_t>(got) : 0);
    }
    return true;
}

} // namespace

void ExpireLocalNotifications(float scriptSeconds) {
    float since = scriptSeconds - g_lastPoll;
    // Example: last scan at 10 s, a call at 13 s returns early, while 15 s or 9 s scans; a call at
    // exactly the same time also scans.
    if (since > 0.0f && since < kPollSeconds) return;
    g_lastPoll = scriptSeconds;
    const int now = CurrentUnixTime();
    for (int id = 1; id <= 100; ++id) {
        int due = 0;
        // Files that cannot be opened are left in place.
        if (ReadNotification(id, due, nullptr) && due < now) DeleteFile(FileName(id).c_str());
    }
}

void SETLOCALNOTIFICATION_0_L_L_S_S(int id, int dueTime, const char* message, const char*) {
    if (!ValidId(id)) return;
    // A due time already past is ignored silently, and an existing notification for that id stays
    // unchanged.
    if (dueTime < CurrentUnixTime()) return;
    const std::string text = message ? message : "";
    cFile file;
    // Opening to write replaces any earlier notification with the same id.
    if (!file.OpenToWrite(FileName(id).c_str())) return;
    file.WriteInteger(dueTime);
    file.WriteInteger(static_cast<int>(text.size()));
    file.WriteData(text.data(), static_cast<std::uint32_t>(text.size()));
}

void SETLOCALNOTIFICATION_0_L_L_S(int id, int dueTime, const char* message) {
    SETLOCALNOTIFICATION_0_L_L_S_S(id, dueTime, message, "");
}

void CANCELLOCALNOTIFICATION_0_L(int id) {
    if (!ValidId(id)) return;
    const std::string name = FileName(id);
    if (WriteFolderFileExists(name.c_str())) DeleteFile(name.c_str());
}

int GETLOCALNOTIFICATIONEXISTS_L_L(int id) {
    if (!ValidId(id)) return 0;
    return WriteFolderFileExists(FileName(id).c_str()) ? 1 : 0;
}

int GETLOCALNOTIFICATIONTIME_L_L(int id) {
    if (!ValidId(id)) return 0;
    int due = 0;
    // Also 0 when no notification exists for the id.
    return ReadNotification(id, due, nullptr) ? due : 0;
}

char* GETLOCALNOTIFICATIONMESSAGE_S_L(int id) {
    if (!ValidId(id)) return NewCommandText("");
    int due = 0;
    std::string message;
    // A missing file leaves the message empty, so the command returns empty text.
    ReadNotification(id, due, &message);
    return NewCommandText(message);
}

} // namespace QEL
