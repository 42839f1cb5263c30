#pragma once
// What the object command files share: finding one mesh of an object by its 1-based index with
// the command's messages.

#include <cstdint>

namespace QEL {

class cMesh;
class cObject3D;

// A command's messages for a missing object and a mesh index outside 1 to the mesh count. A
// missing object is reported with missingFormat (printf, the ID signed) when it is set, else as
// missingHead + the ID as an unsigned decimal + " - object does not exist". outOfRange is a
// printf form filled with the ID and the index as passed.
struct MeshMessages {
    const char* missingFormat;
    const char* missingHead;
    const char* outOfRange;
};

// The object's mesh at the 1-based index (compared unsigned, so 0 and negatives are out of
// range), or null after reporting. objectOut, when given, receives the object found.
cMesh* MeshFor(int id, int index, const MeshMessages& messages, cObject3D** objectOut = nullptr);
// The object, or null after reporting the missing-object message of the messages.
cObject3D* ObjectForMesh(int id, const MeshMessages& messages);

// Once: deleted images leave every mesh stage and destroyed shaders every mesh of the objects
// in the object table (InsertObject calls it).
void InstallObjectResourceHooks();

} // namespace QEL
