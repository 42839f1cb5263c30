// libFuzzer target: a Spine-style skeleton from arbitrary JSON text, then played, updated, drawn
// and deleted. A half-loaded skeleton must stay safe for all of them.
#include "anim2d/skeleton2d.h"
#include "foundation/app_errors.h"
#include "foundation/json.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<QEL::JSONElement> tree(QEL::ParseJSON(text.c_str()));
    if (!tree) return 0;
    QEL::Skeleton2D skeleton;
    skeleton.LoadFromSpineTree(tree.get(), 1.5f, nullptr, true);
    for (const QEL::Animation2D& animation : skeleton.animations) {
        skeleton.PlayAnimation(animation.name.GetText(), 0.0f, 1, 0.25f);
        skeleton.Update(0.2f);
        skeleton.Update(0.2f);
    }
    skeleton.Update(0.1f);
    skeleton.Draw();
    return 0;
}
