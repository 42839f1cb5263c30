// The script IDs of the 2D world's joints, and the destruction listener that drops an ID when the
// world destroys its joint with a body.
#include "physics2d/joint_table.h"

#include "physics2d_engine/b2_joint.h"
#include "physics2d_engine/b2_world_callbacks.h"

#include <cstdint>

namespace QEL {

namespace {

class MyDestructionListener final : public b2DestructionListener {
public:
    void SayGoodbye(b2Joint* joint) override {
        JointTable().Erase(
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(joint->GetUserData())));
    }
    void SayGoodbye(b2Fixture*) override {}
};

} // namespace

IdTable<b2Joint>& JointTable() {
    static IdTable<b2Joint> table(1024);
    return table;
}

b2DestructionListener* JointDestructionListener() {
    static MyDestructionListener listener;
    return &listener;
}

} // namespace QEL
