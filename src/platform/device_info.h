#pragma once
// Facts about this machine for the device commands.

#include <cstdint>
#include <string>

namespace QEL {

// VERSION_ID of os-release(5) (/etc/os-release, else /usr/lib/os-release), unquoted; "unknown"
// when there is none.
std::string GetSystemVersionId();

// The ISO 639 language of the process's locale (LC_ALL, LC_MESSAGES, LANG in that order):
// "en_GB.UTF-8" gives "en"; "C", "POSIX" and no locale give "".
std::string GetLocaleLanguage();

// The first 8 hexadecimal digits of machine-id(5) as a number; false when there is none.
bool GetMachineSerial(std::uint32_t& serial);

// True when an interface other than loopback is up and has an address.
bool HasNetworkConnection();

} // namespace QEL
