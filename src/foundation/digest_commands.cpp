// Script digests of a text's bytes, exactly as stored (UTF-8, no case or encoding change).
#include "commands/command_handlers.h"
#include "foundation/sha.h"

#include <cstring>

namespace QEL {
namespace {

const unsigned char* Bytes(const char* text) {
    return reinterpret_cast<const unsigned char*>(text ? text : "");
}
uint32_t Length(const char* text) {
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

} // namespace

char* SHA1_S_S(const char* text) {
    return Sha1Text(Bytes(text), Length(text));
}
char* SHA256_S_S(const char* text) {
    return Sha256Text(Bytes(text), Length(text));
}
char* SHA512_S_S(const char* text) {
    return Sha512Text(Bytes(text), Length(text));
}

} // namespace QEL
