#pragma once
// Shape files: one collision shape in the physics library's own serialization. Files are checked
// in full before the library's importer sees them, since the importer trusts every length,
// pointer and count it reads.

#include <cstddef>
#include <string>

class btCollisionShape;

namespace QEL {

// The library's serialization of the shape.
std::string SerializeShape3D(const btCollisionShape* shape);
// Empty when the file is acceptable, else why not.
std::string CheckShapeFile3D(const unsigned char* data, std::size_t size);
// A shape of our own (freed with DeleteCollisionShape3D) made from a checked file, or null with
// the reason. Everything the importer made is freed.
btCollisionShape* ImportShape3D(const unsigned char* data, std::size_t size, std::string& reason);

} // namespace QEL
