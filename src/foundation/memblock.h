#pragma once
// Memory blocks: script-visible, fixed-size byte arrays addressed by a positive 32-bit ID, kept in
// one process-wide table of 512 buckets. Values inside a block are little-endian at any byte
// offset. A block never moves or grows, so its data address stays valid until it is deleted.

#include "foundation/id_table.h"

#include <cstdint>

namespace QEL {

class cMemblock {
public:
    // A zero-filled block of size bytes (size 0 gives an empty block) with every mesh
    // attribute location unset.
    cMemblock(std::uint32_t id, std::uint32_t size);
    ~cMemblock();
    cMemblock(const cMemblock&) = delete;
    cMemblock& operator=(const cMemblock&) = delete;

    static constexpr std::uint16_t kUnsetLocation = 0xFFFF;

    std::uint32_t id;
    unsigned char* data;
    std::uint32_t size;
    // Cached places of the mesh attributes: byte offset of the attribute's name in data, then
    // the attribute's offset in 4-byte words within a vertex. Only the mesh accessors use them.
    std::uint16_t positionLocation[2];
    std::uint16_t normalLocation[2];
    std::uint16_t uvLocation[2];
    std::uint16_t colorLocation[2];
};

// The largest block a creation command makes.
inline constexpr std::uint32_t kMaxMemblockSize = 100000000;

IdTable<cMemblock>& GetMemblockTable();
// The block of an ID, or null.
cMemblock* FindMemblock(std::uint32_t id);
// Master reset: frees every block and empties the table (automatic IDs restart at 100,001).
void DeleteAllMemblocks();

} // namespace QEL
