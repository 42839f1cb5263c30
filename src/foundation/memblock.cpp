/*
 * Creates and frees memory blocks and holds their single process-wide ID table, built with 512
 * buckets on first use. The table stores block pointers, and the master reset deletes each block
 * before emptying it.
 */
#include "foundation/memblock.h"

#include <cstring>

namespace QEL {

cMemblock::cMemblock(std::uint32_t blockId, std::uint32_t blockSize)
    : id(blockId), data(new unsigned char[blockSize]()),
      size(blockSize), positionLocation{kUnsetLocation, kUnsetLocation}, normalLocation{kUnsetLocation,
                                                                                        kUnsetLocation},
      uvLocation{kUnsetLocation, kUnsetLocation}, colorLocation{kUnsetLocation, kUnsetLocation} {}

cMemblock::~cMemblock() {
    delete[] data;
}

IdTable<cMemblock>& GetMemblockTable() {
    static IdTable<cMemblock> table(512);
    return table;
}

cMemblock* FindMemblock(std::uint32_t id) {
    return GetMemblockTable().Find(id);
}

void DeleteAllMemblocks() {
    IdTable<cMemblock>& table = GetMemblockTable();
    // Every block is freed during the walk, and the table is cleared only afterwards.
    for (cMemblock* block = table.First(); block; block = table.Next()) delete block;
    table.Clear();
}

} // namespace QEL
