// The bones-only load of bench_skeleton2d_update through Cal3D 0.11: 100 models of one 50-bone
// skeleton cycling an animation of 20 keys per track, updated once per frame.
#include "bench_support.h"

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// 100 models of 50 bones are updated once per frame for 500 frames.
constexpr int kModels = 100;
constexpr int kBones = 50;
constexpr int kKeys = 20;
constexpr int kFrames = 500;

} // namespace

int main() {
    CalCoreModel core("skeleton");
    auto* skeleton = new CalCoreSkeleton();
    for (int i = 0; i < kBones; ++i) {
        auto* bone = new CalCoreBone("b" + std::to_string(i));
        bone->setCoreSkeleton(skeleton);
        // Bone i hangs under bone (i - 1) / 2, so every parent is added before its children.
        const int parent = i == 0 ? -1 : (i - 1) / 2;
        bone->setParentId(parent);
        bone->setTranslation(CalVector(5.0f, 0.0f, 0.0f));
        bone->setRotation(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
        const int id = skeleton->addCoreBone(bone);
        // The child list is filled by hand from the id that addCoreBone returns.
        if (parent >= 0) skeleton->getCoreBone(parent)->addChildId(id);
    }
    // Called once, after all bones are added.
    skeleton->calculateState();
    core.setCoreSkeleton(skeleton);
    auto* animation = new CalCoreAnimation();
    animation->setDuration(1.0f);
    // 20 keys over a duration of 1 s are 1/19 s apart, so the last key falls at 1 s.
    const float step = 1.0f / (kKeys - 1);
    for (int i = 0; i < kBones; ++i) {
        auto* track = new CalCoreTrack();
        track->create();
        track->setCoreBoneId(i);
        for (int k = 0; k < kKeys; ++k) {
            auto* key = new CalCoreKeyframe();
            key->create();
            key->setTime(step * static_cast<float>(k));
            key->setTranslation(CalVector(static_cast<float>(k % 5), static_cast<float>(k % 3), 0.0f));
            // The half angle is ((k * 37 + i) % 90) degrees times pi / 360, a rotation of 0 to 89
            // degrees about z; for example, k = 1 and i = 0 rotate by 37 degrees.
            const float half = static_cast<float>((k * 37 + i) % 90) * 3.14159265f / 360.0f;
            key->setRotation(CalQuaternion(0.0f, 0.0f, std::sin(half), std::cos(half)));
            track->addCoreKeyframe(key);
        }
        animation->addCoreTrack(track);
    }
    const int animationId = core.addCoreAnimation(animation);
    std::vector<std::unique_ptr<CalModel>> models;
    for (int i = 0; i < kModels; ++i) {
        models.push_back(std::make_unique<CalModel>(&core));
        // Each model runs the cycle at full weight with no fade-in, and one untimed update comes
        // before the timing starts.
        models.back()->getMixer()->blendCycle(animationId, 1.0f, 0.0f);
        models.back()->update(0.016f);
    }
    const double start = QELBench::CpuSeconds();
    for (int f = 0; f < kFrames; ++f)
        for (auto& m : models) m->update(0.016f);
    // CPU time per frame covers all 100 model updates.
    const double perFrame = (QELBench::CpuSeconds() - start) / kFrames;
    std::printf("Cal3D 0.11, %d models x %d bones, %d keys per track: %.3f ms per frame\n", kModels, kBones,
                kKeys, perFrame * 1e3);
    return 0;
}
