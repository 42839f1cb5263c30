// 2D skeletons per frame: 100 skeletons of 50 bones (rotation, position and scale tracks of 20
// keys each), first bones only, then with 30 slots showing attachment sprites (colour tracks of 20
// keys), updated and drawn; and the allocations those frames make. bench_skeleton2d_cal3d runs the
// same bones-only load through Cal3D 0.11 for comparison.
#include "allocation_counter.h"
#include "anim2d/skeleton2d.h"
#include "bench_support.h"
#include "core/display_mapping.h"
#include "renderer/shader.h"
#include "scene2d/sprite.h"
#include "support/recording_renderer.h"

#include <cstdio>
#include <memory>
#include <vector>

using namespace QEL;

namespace {

// Every skeleton gets the same tracks; kSlots must stay at most kBones, since slot i is attached
// to bone i.
constexpr int kSkeletons = 100;
constexpr int kBones = 50;
constexpr int kSlots = 30;
constexpr int kKeys = 20;
constexpr int kFrames = 500;

std::unique_ptr<Skeleton2D> Make(bool withSlots) {
    auto s = std::make_unique<Skeleton2D>();
    // The bones vector is sized once, before any bone's address is taken; parent and slot pointers
    // point into it, so growing it later would leave them dangling.
    s->bones.resize(kBones);
    for (int i = 0; i < kBones; ++i) {
        Bone2D& b = s->bones[static_cast<std::size_t>(i)];
        b.skeleton = s.get();
        b.setupX = 5.0f;
        if (i == 0)
            b.flags |= kBoneRoot;
        else
            b.parent = &s->bones[static_cast<std::size_t>((i - 1) / 2)];
    }
    Animation2D& a = s->animations.emplace_back();
    a.name.Assign("cycle");
    a.duration = 1.0f;
    // With 20 keys the step is 1/19 s, so key 0 sits at 0 and key 19 at the full duration of 1 s.
    const float step = a.duration / (kKeys - 1);
    for (int i = 0; i < kBones; ++i) {
        Anim2DBone& t = a.boneTracks.emplace_back();
        t.boneIndex = i;
        for (int k = 0; k < kKeys; ++k) {
            auto r = std::make_unique<Anim2DKeyFrameRotation>();
            // Angles stay within 0 to 89 and shift with the bone: bone 3 at key 2 gets (74 + 3) %
            // 90 = 77.
            r->time = step * static_cast<float>(k), r->angle = static_cast<float>((k * 37 + i) % 90);
            t.rotations.push_back(std::move(r));
            auto p = std::make_unique<Anim2DKeyFramePosition>();
            p->time = step * static_cast<float>(k), p->x = static_cast<float>(k % 5),
            p->y = static_cast<float>(k % 3);
            t.positions.push_back(std::move(p));
            auto sc = std::make_unique<Anim2DKeyFrameScale>();
            sc->time = step * static_cast<float>(k), sc->x = 1.0f + 0.01f * static_cast<float>(k),
            sc->y = 1.0f;
            t.scales.push_back(std::move(sc));
        }
    }
    if (withSlots) {
        for (int i = 0; i < kSlots; ++i) {
            auto slot = std::make_unique<Slot2D>(s.get());
            slot->bone = slot->setupBone = &s->bones[static_cast<std::size_t>(i)];
            // Draw order reverses the slot index: slot 0 gets 29 and slot 29 gets 0.
            slot->drawOrder = kSlots - 1 - i;
            auto* sprite = new cSprite();
            s->attachments.push_back(sprite);
            slot->setupAttachment = sprite;
            s->slots.push_back(std::move(slot));
            Anim2DSlot& t = a.slotTracks.emplace_back();
            t.slotIndex = i;
            for (int k = 0; k < kKeys; ++k) {
                auto c = std::make_unique<Anim2DKeyFrameColor>();
                // Red rises by 10 per key and reaches 190 at key 19, which still fits in a byte.
                c->time = step * static_cast<float>(k), c->red = static_cast<std::uint8_t>(k * 10);
                t.colors.push_back(std::move(c));
            }
        }
    }
    s->x = 50.0f, s->y = 50.0f;
    // The name must match the one assigned to the animation above.
    s->PlayAnimation("cycle", 0.0f, 1, 0.0f);
    return s;
}

void Run(bool withSlots, QELTest::RecordingRenderer& renderer) {
    std::vector<std::unique_ptr<Skeleton2D>> all;
    for (int i = 0; i < kSkeletons; ++i) all.push_back(Make(withSlots));
    // This untimed pass runs before the baseline is read, so whatever a first update or draw
    // allocates or sets up counts in neither the time nor the allocations.
    for (auto& s : all) {
        s->Update(0.016f);
        if (withSlots) s->Draw();
    }
    // The difference taken at the end covers all 500 frames, the recorder's resets included.
    const std::uint64_t allocations = g_allocations.load();
    const double start = QELBench::CpuSeconds();
    for (int f = 0; f < kFrames; ++f) {
        renderer.Reset(); // the recorder's own list, kept from growing
        for (auto& s : all) {
            s->Update(0.016f);
            if (withSlots) s->Draw();
        }
    }
    // CPU seconds of the timed loop divided by 500, printed in milliseconds.
    const double perFrame = (QELBench::CpuSeconds() - start) / kFrames;
    std::printf("%s: %.3f ms per frame, allocations over %d frames: %llu\n",
                withSlots ? "bones, 30 slots, update and draw" : "bones only, update", perFrame * 1e3,
                kFrames, static_cast<unsigned long long>(g_allocations.load() - allocations));
}

} // namespace

int main() {
    QELTest::RecordingRenderer renderer;
    renderer.keepVertices = false;
    // The recorder is made active before the shaders are created, and both are undone before the
    // recorder, a local, goes out of scope.
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    // The device is 100 x 100, with a virtual resolution of the same size.
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = 100;
    d.deviceHeight = 100;
    SetVirtualResolution(100, 100);
    std::printf("%d skeletons x %d bones, %d keys per track\n", kSkeletons, kBones, kKeys);
    Run(false, renderer);
    Run(true, renderer);
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
    return 0;
}
