// Vertex accessors over memory blocks in the mesh layout: a 24-byte header (attribute count at
// 8, vertex stride at 12, first-vertex offset at 16) and attribute records from offset 24 (type,
// components, normalise, name length n, n name bytes). Within a vertex an attribute lies at a
// word offset: a byte attribute takes one word, any other one word a component. The block's
// place of each of the four attributes is cached in the block and trusted while its name's first
// two letters still stand there. Every read and write is checked against the block's size, so a
// malformed block is refused and never read or written outside.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/memblock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace QEL {

namespace {

enum MeshAttribute { kPosition, kNormal, kUV, kColor };

struct AttributeInfo {
    const char* name;        // as the records name it
    const char* messageWord; // in the "no ... attribute found" message
};
constexpr AttributeInfo kAttributes[] = {
    {"position", "position"}, {"normal", "normal"}, {"uv", "UV"}, {"color", "color"}};

constexpr std::uint32_t kHeaderSize = 24;
constexpr std::uint32_t kNotFound = 0xFFFF;
constexpr std::uint32_t kMalformed = 0x10000;

std::uint32_t Read32(const cMemblock& block, std::uint64_t offset) {
    std::uint32_t value;
    std::memcpy(&value, block.data + offset, 4);
    return value;
}

std::uint16_t* CacheOf(cMemblock& block, MeshAttribute attribute) {
    switch (attribute) {
    case kPosition:
        return block.positionLocation;
    case kNormal:
        return block.normalLocation;
    case kUV:
        return block.uvLocation;
    default:
        return block.colorLocation;
    }
}

// The attribute's word offset within a vertex, kNotFound when no record names it, kMalformed
// when a record has no name or runs past the block. The block holds at least the header.
std::uint32_t FindAttributeWord(cMemblock& block, MeshAttribute attribute) {
    std::uint16_t* cache = CacheOf(block, attribute);
    const char* name = kAttributes[attribute].name;
    if (cache[0] != cMemblock::kUnsetLocation && std::uint64_t(cache[0]) + 2 <= block.size &&
        block.data[cache[0]] == std::uint8_t(name[0]) && block.data[cache[0] + 1] == std::uint8_t(name[1])) {
        return cache[1];
    }
    const std::size_t nameLength = std::strlen(name);
    const std::uint32_t count = Read32(block, 8);
    std::uint64_t r = kHeaderSize;
    std::uint64_t word = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (r + 4 > block.size) return kMalformed;
        const std::uint32_t n = block.data[r + 3];
        if (n == 0 || r + 4 + n > block.size) return kMalformed;
        // The field's last byte counts as its end, so a name filling the field still ends.
        const char* field = reinterpret_cast<const char*>(block.data + r + 4);
        const std::size_t length = strnlen(field, n - 1);
        if (length == nameLength && std::memcmp(field, name, length) == 0) {
            if (word >= kNotFound) return kMalformed;
            // Places past what 16 bits hold are simply found again next time.
            if (r + 4 < cMemblock::kUnsetLocation) {
                cache[0] = std::uint16_t(r + 4);
                cache[1] = std::uint16_t(word);
            }
            return std::uint32_t(word);
        }
        word += block.data[r] == 1 ? 1 : block.data[r + 1];
        r += 4 + n;
    }
    return kNotFound;
}

enum LocateFailure { kLocated, kNoBlock, kTooSmall, kNoAttribute, kNotAMesh };

// The byte offset of the attribute's first word in the vertex, checked so that its words up to
// lastWord lie inside both the vertex's stride and the block.
LocateFailure Locate(int memblockId, int vertex, MeshAttribute attribute, std::uint32_t lastWord,
                     std::uint64_t& offset, cMemblock*& blockOut) {
    cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) return kNoBlock;
    if (block->size < kHeaderSize) return kTooSmall;
    const std::uint32_t word = FindAttributeWord(*block, attribute);
    if (word == kNotFound) return kNoAttribute;
    const std::uint64_t stride = Read32(*block, 12);
    const std::uint64_t p = std::uint64_t(std::uint32_t(vertex)) * stride + Read32(*block, 16);
    if (word == kMalformed || vertex < 0 || p + stride > block->size || (word + lastWord + 1) * 4ull > stride)
        return kNotAMesh;
    offset = (p / 4 + word) * 4;
    blockOut = block;
    return kLocated;
}

// Reports a failed Locate; false after a report, true when located.
bool Located(LocateFailure failure, int memblockId, MeshAttribute attribute, const char* verb,
             const char* subject) {
    if (failure == kLocated) return true;
    std::string message = std::string("Failed to ") + verb + " memblock %d " + subject;
    switch (failure) {
    case kNoBlock:
        message += ", memblock does not exist";
        break;
    case kTooSmall:
        message += ", memblock is not big enough to be holding a mesh";
        break;
    case kNoAttribute:
        message +=
            std::string(", no ") + kAttributes[attribute].messageWord + " attribute found for this mesh";
        break;
    default:
        message += ", memblock is not holding a mesh or it is not formatted correctly";
        break;
    }
    ReportErrorF(message.c_str(), memblockId);
    return false;
}

float GetFloat(int memblockId, int vertex, MeshAttribute attribute, std::uint32_t component,
               const char* subject) {
    std::uint64_t offset = 0;
    cMemblock* block = nullptr;
    if (!Located(Locate(memblockId, vertex, attribute, component, offset, block), memblockId, attribute,
                 "get", subject))
        return 0.0f;
    float value;
    std::memcpy(&value, block->data + offset + 4 * component, 4);
    return value;
}

int GetColorByte(int memblockId, int vertex, std::uint32_t byte, const char* subject) {
    std::uint64_t offset = 0;
    cMemblock* block = nullptr;
    if (!Located(Locate(memblockId, vertex, kColor, 0, offset, block), memblockId, kColor, "get", subject))
        return 0;
    return block->data[offset + byte];
}

void SetFloats(int memblockId, int vertex, MeshAttribute attribute, const char* subject, const float* values,
               std::uint32_t count) {
    std::uint64_t offset = 0;
    cMemblock* block = nullptr;
    if (Located(Locate(memblockId, vertex, attribute, count - 1, offset, block), memblockId, attribute, "set",
                subject))
        std::memcpy(block->data + offset, values, 4 * count);
}

} // namespace

float GETMESHMEMBLOCKVERTEXX_F_L_L(int id, int vertex) {
    return GetFloat(id, vertex, kPosition, 0, "vertex X");
}
float GETMESHMEMBLOCKVERTEXY_F_L_L(int id, int vertex) {
    return GetFloat(id, vertex, kPosition, 1, "vertex Y");
}
float GETMESHMEMBLOCKVERTEXZ_F_L_L(int id, int vertex) {
    return GetFloat(id, vertex, kPosition, 2, "vertex Z");
}
float GETMESHMEMBLOCKVERTEXNORMALX_F_L_L(int id, int vertex) {
    return GetFloat(id, vertex, kNormal, 0, "vertex normal X");
}
float GETMESHMEMBLOCKVERTEXNORMALY_F_L_L(int id, int vertex) {
    return GetFloat(id, vertex, kNormal, 1, "vertex normal Y");
}
float GETMESHMEMBLOCKVERTEXNORMALZ_F_L_L(int id, int vertex) {
    return GetFloat(id, vertex, kNormal, 2, "vertex normal Z");
}
float GETMESHMEMBLOCKVERTEXU_F_L_L(int id, int vertex) {
    return GetFloat(id, vertex, kUV, 0, "vertex U");
}
float GETMESHMEMBLOCKVERTEXV_F_L_L(int id, int vertex) {
    return GetFloat(id, vertex, kUV, 1, "vertex V");
}
int GETMESHMEMBLOCKVERTEXRED_L_L_L(int id, int vertex) {
    return GetColorByte(id, vertex, 0, "vertex red");
}
int GETMESHMEMBLOCKVERTEXGREEN_L_L_L(int id, int vertex) {
    return GetColorByte(id, vertex, 1, "vertex green");
}
int GETMESHMEMBLOCKVERTEXBLUE_L_L_L(int id, int vertex) {
    return GetColorByte(id, vertex, 2, "vertex blue");
}
int GETMESHMEMBLOCKVERTEXALPHA_L_L_L(int id, int vertex) {
    return GetColorByte(id, vertex, 3, "vertex alpha");
}

void SETMESHMEMBLOCKVERTEXPOSITION_0_L_L_F_F_F(int id, int vertex, float x, float y, float z) {
    const float values[3] = {x, y, z};
    SetFloats(id, vertex, kPosition, "vertex position", values, 3);
}
void SETMESHMEMBLOCKVERTEXNORMAL_0_L_L_F_F_F(int id, int vertex, float x, float y, float z) {
    const float values[3] = {x, y, z};
    SetFloats(id, vertex, kNormal, "vertex normal", values, 3);
}
void SETMESHMEMBLOCKVERTEXUV_0_L_L_F_F(int id, int vertex, float u, float v) {
    const float values[2] = {u, v};
    SetFloats(id, vertex, kUV, "vertex UV", values, 2);
}
void SETMESHMEMBLOCKVERTEXCOLOR_0_L_L_L_L_L_L(int id, int vertex, int red, int green, int blue, int alpha) {
    std::uint64_t offset = 0;
    cMemblock* block = nullptr;
    if (!Located(Locate(id, vertex, kColor, 0, offset, block), id, kColor, "set", "vertex color")) return;
    const int channels[4] = {red, green, blue, alpha};
    for (int i = 0; i < 4; ++i) block->data[offset + i] = std::uint8_t(std::clamp(channels[i], 0, 255));
}

} // namespace QEL
