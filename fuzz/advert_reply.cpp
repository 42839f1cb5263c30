// libFuzzer target: texts that come from the network or a script and are taken apart by hand: the
// ad server's reply, the image content type, and HTTP text encoding and decoding.
#include "engine/advert.h"
#include "foundation/app_errors.h"
#include "foundation/utf8_string.h"
#include "net/http_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QEL::AdvertReply reply = QEL::ParseAdvertReply(text.c_str());
    if (reply.error.empty() && reply.link.empty()) __builtin_trap();
    QEL::AdvertFileSuffix(text.c_str());
    QEL::AdvertLinkAllowed(text);
    QEL::Utf8String encoded;
    QEL::Utf8String decoded;
    QEL::HTTPEncode(text.c_str(), encoded);
    QEL::HTTPDecode(encoded.GetText(), decoded);
    QEL::HTTPDecode(text.c_str(), decoded);
    return 0;
}
