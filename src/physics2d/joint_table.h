#pragma once
// The script IDs of the 2D world's joints. Main thread only.

#include "foundation/id_table.h"

namespace QEL {

class b2DestructionListener;
class b2Joint;

// The joints by script ID; the world owns them, the table only names them.
IdTable<b2Joint>& JointTable();
// Installed into every world: erases a joint's ID when the world destroys it with a body.
b2DestructionListener* JointDestructionListener();

} // namespace QEL
