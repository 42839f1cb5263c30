#pragma once
// The engine's own text format for 3D objects (".vzo"): nested chunks, name "{" body "}", holding
// the object's position, rotation and meshes of named vertex attributes. Each reader takes the
// position in the zero-terminated text and returns the position after what it read, or -1 once
// it has reported an error. Whitespace is ignored everywhere, "#" comments run to the line's end.

#include <cstdint>
#include <string>
#include <vector>

namespace QEL {

class cObject3D;
class cMesh;
struct cVertexAttrib;

// The whole file of a script path (read-folder rules); false when it is missing or unreadable.
bool ReadWholeModelFile(const char* fileName, std::string& bytes);

// Empties a mesh for a model reader: no attributes or indices, visible with collision, a triangle
// list, import scale 1.
void BeginModelMesh(cMesh& mesh);

namespace vzo {

inline constexpr int kMaxChunkName = 30;

struct Text {
    const char* fileName; // as the script gave it, for messages
    const std::string& bytes;
    char At(std::int32_t pos) const {
        return pos < std::int32_t(bytes.size()) ? bytes[std::size_t(pos)] : '\0';
    }
};

std::int32_t ReadChunkName(const Text& text, std::int32_t pos, std::string& name);
std::int32_t SkipChunk(const Text& text, std::int32_t pos);
std::int32_t ReadInt(const Text& text, std::int32_t pos, std::int32_t& value);
std::int32_t ReadString(const Text& text, std::int32_t pos, std::string& value);
// count values, separated by commas; a count the text cannot hold is "not enough" at once.
std::int32_t ReadFloatArray(const Text& text, const char* arrayName, std::int32_t pos,
                            std::vector<float>& values, std::int64_t count);
std::int32_t ReadIntArray(const Text& text, const char* arrayName, std::int32_t pos,
                          std::vector<std::int32_t>& values, std::int64_t count);
std::int32_t ReadVertexAttrib(const Text& text, std::int32_t pos, std::int32_t vertexCount,
                              cVertexAttrib& attribute, bool& valid);
std::int32_t ReadMesh(const Text& text, std::int32_t pos, cMesh& mesh);
std::int32_t ReadObjectRoot(const Text& text, std::int32_t pos, cObject3D& object);

} // namespace vzo

} // namespace QEL
