#pragma once
// The script's shaders by ID. The table owns them: deleting an entry destroys its shader.

#include "foundation/id_table.h"

#include <cstdint>

namespace QEL {

class cShader;

IdTable<cShader>& ShaderTable();

// The shader under a script ID, or null.
cShader* FindScriptShader(std::uint32_t id);

// Master reset and shutdown: destroys every shader of the table and empties it (automatic IDs
// start again at 100,001).
void DeleteAllScriptShaders();

} // namespace QEL
