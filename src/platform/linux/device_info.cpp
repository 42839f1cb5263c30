/*
 * Answers device questions from Linux system files and the environment: the OS version from
 * os-release, the language from the locale variables, a 32-bit serial from the machine id, and
 * whether a non-loopback interface holds an address. Each function reads its sources afresh on
 * every call and keeps no state.
 */
#include "platform/device_info.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace QEL {

// The first os-release file that opens decides the answer, so a readable file without VERSION_ID
// gives "unknown" without trying the second. Matching outer quotes of one kind are stripped:
// VERSION_ID="12" gives 12, and an empty value also gives "unknown".
std::string GetSystemVersionId() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("VERSION_ID=", 0) != 0) continue;
            std::string value = line.substr(11);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            return value.empty() ? "unknown" : value;
        }
        return "unknown";
    }
    return "unknown";
}

std::string GetLocaleLanguage() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    if (!locale) return std::string();
    std::string language;
    // Only the leading letters count, lowercased: "en_US.UTF-8" gives "en", while "C" gives "c",
    // which the length check then rejects.
    for (const char* p = locale; std::isalpha(static_cast<unsigned char>(*p)); ++p) {
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    // "C" and "POSIX" name no language; ISO 639 names have two or three letters.
    if (language.size() < 2 || language.size() > 3) return std::string();
    return language;
}

bool GetMachineSerial(std::uint32_t& serial) {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        // Only the first eight characters are read, as hex, into 32 bits: an id starting 0a1b2c3d
        // gives 0x0a1b2c3d. A missing file, an id shorter than eight, or a non-hex character there
        // moves on to the second path.
        if (!file || !(file >> id) || id.size() < 8) continue;
        std::uint32_t value = 0;
        bool hex = true;
        for (int i = 0; i < 8 && hex; ++i) {
            char c = id[static_cast<size_t>(i)];
            if (!std::isxdigit(static_cast<unsigned char>(c))) hex = false;
            int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        if (!hex) continue;
        serial = value;
        return true;
    }
    return false;
}

bool HasNetworkConnection() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
        // An entry counts only when it has an address, is up and is not loopback; the loop stops
        // at the first IPv4 or IPv6 one, and entries of other families such as link-layer ones
        // leave connected false.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        int family = entry->ifa_addr->sa_family;
        connected = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return connected;
}

} // namespace QEL
