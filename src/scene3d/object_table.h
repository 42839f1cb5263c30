#pragma once
// The object ID table: every script-visible 3D object by its ID. The table owns its objects;
// every object in it is also registered in the object manager and carries its ID in objectId.
// Automatic IDs count up from 100,001 (after a clear as well) and never pass 2,147,483,647.
// Main thread only.

#include "foundation/id_table.h"

#include <cstdint>

namespace QEL {

class cObject3D;

IdTable<cObject3D>& ObjectTable();

// The object of an ID, or null; never reports.
cObject3D* GetObjectPtr(std::uint32_t id);
// A free ID for the free-ID creation forms, 0 when every ID is taken.
std::uint32_t FindFreeObjectId();
// The object of an ID, or null after reporting prefix + the ID as an unsigned decimal + suffix.
cObject3D* ObjectFor(std::uint32_t id, const char* prefix, const char* suffix = " - object does not exist");
// Sets the object's ID and enters it in the table (registration in the manager is the caller's).
void InsertObject(cObject3D* object, std::uint32_t id);

// Deletion; a missing ID does nothing. Each erases the ID, takes the object out of the manager
// and destroys it (its scene children become roots).
void DeleteObject(std::uint32_t id);             // loaded child objects stay
void DeleteObjectWithChildren(std::uint32_t id); // loaded child objects go too
void DeleteObjectTree(std::uint32_t id);         // loaded child objects go with their own trees
// Every object; automatic IDs start again at 100,001.
void DeleteAllObjects();

} // namespace QEL
