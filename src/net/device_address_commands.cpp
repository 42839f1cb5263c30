// GETDEVICEIP and GETDEVICEIPV6: the device's addresses as text, empty when there is none.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/utf8_string.h"
#include "net/device_address.h"

namespace QEL {

char* GETDEVICEIP_S_0() {
    Utf8String address;
    if (!FindDeviceIPv4Address(address)) address.Clear();
    return NewCommandText(address.GetText());
}

char* GETDEVICEIPV6_S_0() {
    Utf8String address;
    if (!FindDeviceIPv6Address(address)) address.Clear();
    return NewCommandText(address.GetText());
}

} // namespace QEL
