// Script commands over memory blocks. Messages built by concatenation print IDs as unsigned
// decimals; printf-style messages print them with %d. Offsets are taken as unsigned and every
// bound is checked without 32-bit wrap-around, so a negative offset is always refused.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/id_table.h"
#include "foundation/le_bytes.h"
#include "foundation/memblock.h"
#include "foundation/sha.h"

#include <cstring>
#include <string>

namespace QEL {
namespace {

// The block with the ID, or null after the report: the text before the ID, then " does not exist".
cMemblock* MemblockFor(int id, const char* before) {
    // The ID is used as an unsigned key, so a negative ID looks up a large value and is printed
    // that way. Example: -1 reads as 4294967295.
    cMemblock* block = FindMemblock(static_cast<std::uint32_t>(id));
    if (!block) ReportErrorWithId(before, id, " does not exist");
    return block;
}

// True when width bytes from the offset lie inside the block.
bool Fits(const cMemblock* block, int offset, std::uint32_t width) {
    // Widening to 64 bits first means offset plus width cannot wrap. Example: with size 8, offset
    // 4 and width 4 give 8 ≤ 8 and fit, while offset 5 gives 9 and is refused; offset -1 becomes
    // 4294967295 and never fits.
    return std::uint64_t(static_cast<std::uint32_t>(offset)) + width <= block->size;
}

// The setters use this to saturate out-of-range values instead of wrapping them.
int Clamp(int value, int lo, int hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}

// One accessor kind: its width and its two messages.
struct Accessor {
    std::uint32_t width;
    const char* missing;   // followed by the ID and " does not exist"
    const char* badOffset; // printf-style: ID, offset, size
};

// Each getter and setter kind has one record. Locate reads its width and both messages, so a new
// kind needs only another entry.
const Accessor kGetByte = {1, "Failed to get memblock byte, memblock ",
                           "Failed to get byte from memblock %d, offset %d is greater than memblock size %d"};
const Accessor kGetShort = {
    2, "Failed to get memblock short, memblock ",
    "Failed to get short from memblock %d, offset %d is greater than memblock size %d"};
const Accessor kGetInt = {4, "Failed to get memblock int, memblock ",
                          "Failed to get int from memblock %d, offset %d is greater than memblock size %d"};
const Accessor kGetFloat = {
    4, "Failed to get memblock float, memblock ",
    "Failed to get float from memblock %d, offset %d is greater than memblock size %d"};
const Accessor kSetByte = {1, "Failed to write memblock byte, memblock ",
                           "Failed to write byte to memblock %d, offset %d is greater than memblock size %d"};
const Accessor kSetShort = {
    2, "Failed to write memblock short, memblock ",
    "Failed to write short to memblock %d, offset %d is greater than memblock size %d"};
const Accessor kSetInt = {4, "Failed to write memblock int, memblock ",
                          "Failed to write int to memblock %d, offset %d is greater than memblock size %d"};
const Accessor kSetFloat = {
    4, "Failed to write memblock float, memblock ",
    "Failed to write float to memblock %d, offset %d is greater than memblock size %d"};

// The address of width bytes at the offset, or null after reporting why there is none.
unsigned char* Locate(const Accessor& accessor, int id, int offset) {
    // A missing block is reported before any offset check. The returned address stays valid only
    // until that block is deleted.
    cMemblock* block = MemblockFor(id, accessor.missing);
    if (!block) return nullptr;
    if (!Fits(block, offset, accessor.width)) {
        // The size is cast to int to match the %d in the message.
        ReportErrorF(accessor.badOffset, id, offset, static_cast<int>(block->size));
        return nullptr;
    }
    return block->data + static_cast<std::uint32_t>(offset);
}

} // namespace

// ---- creation, deletion and enquiry ----

void CREATEMEMBLOCK_0_L_L(int id, int size) {
    // The unsigned view makes any negative size huge, so it is refused by the same test as sizes
    // over the limit. Size 0 passes and gives an empty block.
    if (static_cast<std::uint32_t>(size) > kMaxMemblockSize) {
        ReportErrorF("Failed to create memblock %d with size %d, max size is 100,000,000 bytes", id, size);
        return;
    }
    if (id == 0) {
        ReportErrorF("Failed to create memblock %d, ID must be greater than 0", id);
        return;
    }
    // A duplicate is refused rather than replaced, so an existing block's data address is never
    // invalidated here.
    if (FindMemblock(static_cast<std::uint32_t>(id))) {
        ReportErrorWithId("Failed to create memblock ", id, " - ID already exists");
        return;
    }
    const std::uint32_t key = static_cast<std::uint32_t>(id);
    // The table takes the pointer, and the block is freed later by DELETEMEMBLOCK_0_L or
    // DeleteAllMemblocks.
    GetMemblockTable().Insert(new cMemblock(key, static_cast<std::uint32_t>(size)), key);
}

int CREATEMEMBLOCK_L_L(int size) {
    // An answer of 0 means the table found no free automatic ID.
    const std::uint32_t id = GetMemblockTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create memblock - No free IDs found");
        return 0;
    }
    // All creation checks and reports are left to the ID-taking command.
    CREATEMEMBLOCK_0_L_L(static_cast<int>(id), size);
    // A refused size answers 0 rather than an ID that names no block.
    return FindMemblock(id) ? static_cast<int>(id) : 0;
}

void CREATEMEMBLOCKFROMFILE_0_L_S(int id, const char* name) {
    // The placeholder keeps %s from ever receiving null.
    const char* shownName = name ? name : "";
    if (FindMemblock(static_cast<std::uint32_t>(id))) {
        ReportErrorF("Failed to create memblock %d from file %s, memblock already exists", id, shownName);
        return;
    }
    if (id == 0) {
        ReportErrorF("Failed to create memblock %d from file %s, ID must be greater than 0", id, shownName);
        return;
    }
    cFile file;
    if (!file.OpenToRead(name)) {
        ReportErrorF("Failed to create memblock %d from file %s, file does not exist", id, shownName);
        return;
    }
    const std::uint32_t size = file.GetSize();
    if (size > kMaxMemblockSize) {
        ReportErrorF(
            "Failed to create memblock %d from file %s, file size %u is greater than the max memblock "
            "size of 100,000,000 bytes",
            id, shownName, size);
        return;
    }
    const std::uint32_t key = static_cast<std::uint32_t>(id);
    cMemblock* block = new cMemblock(key, size);
    // A zero-length file skips the read and leaves an empty block. A short read counts as failure.
    if (size > 0 && file.ReadData(reinterpret_cast<char*>(block->data), size) != static_cast<int>(size)) {
        delete block; // before the report, which may throw
        ReportErrorF("Failed to create memblock %d from file %s, file could not be read", id, shownName);
        return;
    }
    // The block is inserted only after a full read, so a failed creation leaves no entry behind.
    GetMemblockTable().Insert(block, key);
}

int CREATEMEMBLOCKFROMFILE_L_S(const char* name) {
    const std::uint32_t id = GetMemblockTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create memblock from file - No free IDs found");
        return 0;
    }
    CREATEMEMBLOCKFROMFILE_0_L_S(static_cast<int>(id), name);
    // As with CREATEMEMBLOCK_L_L, a failed creation answers 0.
    return FindMemblock(id) ? static_cast<int>(id) : 0;
}

void DELETEMEMBLOCK_0_L(int id) {
    // The entry is removed and its block freed. No error is reported here for any ID.
    delete GetMemblockTable().Erase(static_cast<std::uint32_t>(id));
}

int GETMEMBLOCKEXISTS_L_L(int id) {
    // This is an existence test, so an unknown ID gives 0 without a report.
    return FindMemblock(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

int GETMEMBLOCKSIZE_L_L(int id) {
    const cMemblock* block = MemblockFor(id, "Failed to get memblock size, memblock ");
    if (!block) return 0;
    return static_cast<int>(block->size);
}

// Unlike the other enquiries, an unknown ID gives null with no report.
void* GETMEMBLOCKPTR_P_L(int id) {
    cMemblock* block = FindMemblock(static_cast<std::uint32_t>(id));
    return block ? block->data : nullptr;
}

// ---- value accessors ----

int GETMEMBLOCKBYTE_L_L_L(int id, int offset) {
    const unsigned char* p = Locate(kGetByte, id, offset);
    return p ? p[0] : 0;
}

int GETMEMBLOCKBYTESIGNED_L_L_L(int id, int offset) {
    const unsigned char* p = Locate(kGetByte, id, offset);
    // The signed char cast reads a stored 0xFF as -1.
    return p ? static_cast<signed char>(p[0]) : 0;
}

int GETMEMBLOCKSHORT_L_L_L(int id, int offset) {
    const unsigned char* p = Locate(kGetShort, id, offset);
    // The int16 cast sign-extends, so the bytes FE FF read as -2.
    return p ? static_cast<std::int16_t>(LoadLe16(p)) : 0;
}

int GETMEMBLOCKINT_L_L_L(int id, int offset) {
    const unsigned char* p = Locate(kGetInt, id, offset);
    return p ? static_cast<int>(LoadLe32(p)) : 0;
}

float GETMEMBLOCKFLOAT_F_L_L(int id, int offset) {
    const unsigned char* p = Locate(kGetFloat, id, offset);
    if (!p) return 0.0f;
    // memcpy reinterprets the bit pattern as a float; for example, 0x3F800000 reads as 1.0.
    const std::uint32_t bits = LoadLe32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void SETMEMBLOCKBYTE_0_L_L_L(int id, int offset, int value) {
    if (unsigned char* p = Locate(kSetByte, id, offset))
        p[0] = static_cast<unsigned char>(Clamp(value, 0, 255));
}

void SETMEMBLOCKBYTESIGNED_0_L_L_L(int id, int offset, int value) {
    if (unsigned char* p = Locate(kSetByte, id, offset))
        p[0] = static_cast<unsigned char>(static_cast<signed char>(Clamp(value, -128, 127)));
}

void SETMEMBLOCKSHORT_0_L_L_L(int id, int offset, int value) {
    if (unsigned char* p = Locate(kSetShort, id, offset))
        StoreLe16(p, static_cast<std::uint16_t>(Clamp(value, -32768, 32767)));
}

void SETMEMBLOCKINT_0_L_L_L(int id, int offset, int value) {
    // No clamp is needed here, because all 32 bits are stored in two's complement.
    if (unsigned char* p = Locate(kSetInt, id, offset)) StoreLe32(p, static_cast<std::uint32_t>(value));
}

void SETMEMBLOCKFLOAT_0_L_L_F(int id, int offset, float value) {
    if (unsigned char* p = Locate(kSetFloat, id, offset)) {
        std::uint32_t bits;
        // Stores the float's exact bit pattern, little-endian.
        std::memcpy(&bits, &value, sizeof(bits));
        StoreLe32(p, bits);
    }
}

// ---- ranges, strings and digests ----

void COPYMEMBLOCK_0_L_L_L_L_L(int sourceId, int destinationId, int sourceOffset, int destinationOffset,
                              int count) {
    // The source block is checked before the destination, so only the first missing block is
    // reported.
    const cMemblock* source = MemblockFor(sourceId, "Failed to copy memblock, source memblock ");
    if (!source) return;
    cMemblock* destination = MemblockFor(destinationId, "Failed to copy memblock, destination memblock ");
    if (!destination) return;
    // A negative count becomes huge and fails both range checks. A count of 0 passes and copies
    // nothing.
    const std::uint32_t n = static_cast<std::uint32_t>(count);
    if (!Fits(source, sourceOffset, n)) {
        ReportErrorWithId("Failed to copy memblock, source memblock ", sourceId,
                          " does not have enough data for given offset and size values");
        return;
    }
    if (!Fits(destination, destinationOffset, n)) {
        ReportErrorWithId("Failed to copy memblock, destination memblock ", destinationId,
                          " does not have enough space for given offset and size values");
        return;
    }
    // Overlapping ranges of one block copy as if through a temporary buffer.
    if (n) {
        // memmove handles overlap whether the destination lies before or after the source.
        std::memmove(destination->data + static_cast<std::uint32_t>(destinationOffset),
                     source->data + static_cast<std::uint32_t>(sourceOffset), n);
    }
}

char* GETMEMBLOCKSTRING_S_L_L_L(int id, int offset, int length) {
    const cMemblock* block = MemblockFor(id, "Failed to get memblock string, memblock ");
    if (!block) return NewCommandText("");
    // A length of 0 or less is refused before the range check.
    if (length < 1) {
        ReportErrorF("Failed to get string from memblock %d, length must be greater than 0", id);
        return NewCommandText("");
    }
    if (!Fits(block, offset, static_cast<std::uint32_t>(length))) {
        ReportErrorF(
            "Failed to get string from memblock %d, offset %d plus length %d is greater than memblock "
            "size %d",
            id, offset, length, static_cast<int>(block->size));
        return NewCommandText("");
    }
    // Exactly length bytes from the offset are handed over; the returned text is built from them.
    return NewCommandText(reinterpret_cast<const char*>(block->data) + static_cast<std::uint32_t>(offset),
                          static_cast<std::uint32_t>(length));
}

void SETMEMBLOCKSTRING_0_L_L_S(int id, int offset, const char* text) {
    cMemblock* block = MemblockFor(id, "Failed to write memblock string, memblock ");
    if (!block) return;
    // Both null and empty text are refused.
    if (!text || !*text) {
        ReportErrorF("Failed to write string to memblock %d, string is invalid or has zero length", id);
        return;
    }
    const std::size_t length = std::strlen(text);
    // The terminator needs room too. Example: with size 8, "hello" at offset 3 needs 3 + 5 + 1 = 9
    // bytes and is refused, while offset 2 fits.
    if (std::uint64_t(static_cast<std::uint32_t>(offset)) + length + 1 > block->size) {
        ReportErrorF(
            "Failed to write string to memblock %d, offset %d plus string length %d (and its terminator) "
            "is greater than memblock size %d",
            id, offset, static_cast<int>(length), static_cast<int>(block->size));
        return;
    }
    // Copies length + 1 bytes, so the terminator is written as well.
    std::memcpy(block->data + static_cast<std::uint32_t>(offset), text, length + 1);
}

char* GETMEMBLOCKSHA1_S_L(int id) {
    const cMemblock* block = MemblockFor(id, "Failed to get memblock hash, memblock ");
    if (!block) return NewCommandText("");
    // The digest covers all size bytes of the block, whatever text was written into it.
    return Sha1Text(block->data, block->size);
}

char* GETMEMBLOCKSHA256_S_L(int id) {
    const cMemblock* block = MemblockFor(id, "Failed to get memblock hash, memblock ");
    if (!block) return NewCommandText("");
    return Sha256Text(block->data, block->size);
}

} // namespace QEL
