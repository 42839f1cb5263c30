// Skeletal animation: 5 objects of 200 bones (1,000 animated bones), 60 keys per channel, every
// object playing and one of them starting a new blended play every 12 frames. A frame is the
// animation update, the bones' world transforms and the two skinning arrays. Against a plain glm
// loop that searches each channel's keys from scratch, lerps, composes matrices and builds
// glm::dualquats. Prints the ratio (goal: at most 0.7) and the allocations per frame (goal: 0).
#define GLM_ENABLE_EXPERIMENTAL
#include "allocation_counter.h"
#include "scene3d/animation3d.h"
#include "scene3d/object3d.h"
#include "scene3d/skeleton3d.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/dual_quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

using namespace QEL;

namespace {

// Five objects of 200 bones give the 1,000 animated bones.
constexpr int kObjects = 5;
constexpr int kBones = 200;
constexpr int kKeys = 60;
// One frame at 60 per second; the 0.25 s blend therefore lasts 15 frames.
constexpr float kStep = 1.0f / 60.0f;
constexpr float kDuration = 2.0f;
constexpr float kBlend = 0.25f;

// Bone i hangs under bone (i - 1) / 2: parents come first.
struct Rig {
    std::vector<std::unique_ptr<cObject3D>> objects;
    // All five objects share this one animation; the first object takes the reference it starts
    // with, and every later object adds one.
    Animation3D* animation = new Animation3D;

    Rig() {
        // A fixed seed gives the same keys on every run, and Plain copies these same keys.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        animation->name.Assign("run");
        animation->duration = kDuration;
        for (int b = 0; b < kBones; ++b) {
            AnimationTrack3D track;
            track.boneName = "bone" + std::to_string(b);
            for (int k = 0; k < kKeys; ++k) {
                // Key times are spread evenly from 0 to kDuration: key 0 is at 0 s, key 59 at 2 s,
                // about 0.034 s apart.
                const float t = kDuration * float(k) / float(kKeys - 1);
                track.positionKeys.push_back({t, value(random), 1.0f + value(random), value(random)});
                const glm::quat q =
                    glm::normalize(glm::quat(2.0f, value(random), value(random), value(random)));
                track.rotationKeys.push_back({t, q.w, q.x, q.y, q.z});
                track.scaleKeys.push_back({t, 1.0f, 1.0f, 1.0f});
            }
            animation->tracks.push_back(std::move(track));
        }
        animation->IndexTracks();
        for (int o = 0; o < kObjects; ++o) {
            auto object = std::make_unique<cObject3D>();
            std::vector<Bone3D*> bones;
            for (int b = 0; b < kBones; ++b) {
                auto* bone = new Bone3D;
                bone->name = "bone" + std::to_string(b);
                // The offsets repeat every 7 bones, from 0 down to -3 in steps of 0.5; for
                // example, bone 10 gets -1.5.
                bone->offsetPosition = Vec3(0.0f, -0.5f * float(b % 7), 0.0f);
                if (b > 0) {
                    // Parent (b - 1) / 2 gives a binary tree, so bone 5 hangs under bone 2; the
                    // parent is always already in bones because its index is lower.
                    bone->parentBone = bones[std::size_t(b - 1) / 2];
                    bone->parentBone->AddChild(bone);
                }
                bones.push_back(bone);
            }
            auto skeleton = std::make_unique<Skeleton3D>();
            skeleton->SetBones(std::move(bones));
            object->SetSkeleton(std::move(skeleton));
            object->SetPosition(float(o) * 3.0f, 0.0f, 0.0f);
            if (o > 0) animation->AddReference();
            object->animations.push_back(animation);
            object->skeleton->PlayAnimation(animation, 0.0f, -1.0f, 1, kBlend);
            // Spread the objects over the animation.
            object->Update(kBlend);
            // Object o starts 0.37 * o seconds into the animation, so object 4 starts at 1.48 s,
            // the same times Plain's objects start from.
            object->Update(0.37f * float(o));
            objects.push_back(std::move(object));
        }
    }

    // Every 12th frame restarts object (frame / 12) % 5: frame 0 restarts object 0, frame 12
    // object 1, and frame 60 object 0 again, so each object restarts every 60 frames.
    float Frame(int frame) {
        if (frame % 12 == 0) {
            Skeleton3D& skeleton = *objects[std::size_t(frame / 12) % kObjects]->skeleton;
            skeleton.PlayAnimation(animation, 0.0f, -1.0f, 1, kBlend);
        }
        float sum = 0.0f;
        for (auto& object : objects) {
            object->Update(kStep);
            // Summing the last bone's skin rotation gives a result that depends on every object's
            // update.
            sum += object->skeleton->GetBone(kBones - 1)->skinRotation.w;
        }
        return sum;
    }
};

// The same work on plain records, searching each channel's keys from the first each frame.
struct Plain {
    // Parallel arrays, one entry per key, all indexed by the same key number.
    struct Channel {
        std::vector<float> times;
        std::vector<glm::vec3> positions;
        std::vector<glm::quat> rotations;
        std::vector<glm::vec3> scales;
    };
    // start* hold the pose captured at the last restart as the blend's source; positions and
    // rotations hold the latest pose, and worlds the per-bone world matrices.
    struct Object {
        float time = 0.0f;
        float blendLeft = 0.0f;
        glm::mat4 place{1.0f};
        std::vector<glm::vec3> startPositions;
        std::vector<glm::quat> startRotations;
        std::vector<glm::vec3> positions;
        std::vector<glm::quat> rotations;
        std::vector<glm::mat4> worlds;
    };
    std::vector<Channel> channels;
    std::vector<glm::vec3> offsets;
    std::vector<Object> objects;
    // One skinning pair per bone, reused by every object in turn; each object overwrites what the
    // previous one wrote.
    std::vector<glm::vec4> real, dual;

    // Channels are built in track order, so channel b drives bone b; scale keys are not read, and
    // every scale is set to 1, matching Rig's keys.
    explicit Plain(const Rig& rig) {
        for (const AnimationTrack3D& track : rig.animation->tracks) {
            Channel channel;
            for (std::size_t k = 0; k < track.positionKeys.size(); ++k) {
                const PositionKey3D& p = track.positionKeys[k];
                const RotationKey3D& r = track.rotationKeys[k];
                channel.times.push_back(p.time);
                channel.positions.emplace_back(p.x, p.y, p.z);
                channel.rotations.emplace_back(r.w, r.x, r.y, r.z);
                channel.scales.emplace_back(1.0f);
            }
            channels.push_back(std::move(channel));
        }
        for (int b = 0; b < kBones; ++b) offsets.emplace_back(0.0f, -0.5f * float(b % 7), 0.0f);
        for (int o = 0; o < kObjects; ++o) {
            Object object;
            object.time = 0.37f * float(o);
            object.place = glm::translate(glm::mat4(1.0f), glm::vec3(float(o) * 3.0f, 0.0f, 0.0f));
            object.startPositions.assign(kBones, glm::vec3(0.0f));
            object.startRotations.assign(kBones, glm::quat(1, 0, 0, 0));
            object.positions = object.startPositions;
            object.rotations = object.startRotations;
            object.worlds.assign(kBones, glm::mat4(1.0f));
            objects.push_back(std::move(object));
        }
        real.resize(kBones);
        dual.resize(kBones);
    }

    // Key index before t and the fraction towards the next, by a search from the first key.
    static std::size_t Find(const std::vector<float>& times, float t, float& f) {
        // upper_bound finds the first key after t: a t before the first key gives index 0 and f 0,
        // and a t at or past the last key gives the last index and f 0; for times 0, 0.5 and 1, t
        // = 0.75 gives index 1 and f 0.5.
        const auto after = std::upper_bound(times.begin(), times.end(), t);
        if (after == times.begin()) {
            f = 0.0f;
            return 0;
        }
        const std::size_t i = std::size_t(after - times.begin()) - 1;
        if (i + 1 >= times.size()) {
            f = 0.0f;
            return i;
        }
        f = (t - times[i]) / (times[i + 1] - times[i]);
        return i;
    }

    float Frame(int frame) {
        // Mirrors Rig's restart: the current pose becomes the blend's source and the animation
        // time goes back to 0.
        if (frame % 12 == 0) {
            Object& object = objects[std::size_t(frame / 12) % kObjects];
            object.startPositions = object.positions;
            object.startRotations = object.rotations;
            object.blendLeft = kBlend;
            object.time = 0.0f;
        }
        float sum = 0.0f;
        for (Object& object : objects) {
            float factor = 1.0f;
            // During a blend the time stays put while factor rises: the first frame leaves 0.25 -
            // 1/60 s, so factor is 1/15, about 0.067, and after about 15 frames it reaches 1.
            if (object.blendLeft > 0.0f) {
                object.blendLeft = std::max(object.blendLeft - kStep, 0.0f);
                factor = 1.0f - object.blendLeft / kBlend;
            } else {
                // The time wraps at kDuration, so 1.99 s plus one step becomes about 0.0067 s.
                object.time = std::fmod(object.time + kStep, kDuration);
            }
            for (int b = 0; b < kBones; ++b) {
                const Channel& c = channels[std::size_t(b)];
                float f = 0.0f;
                std::size_t i = Find(c.times, object.time, f);
                // j is clamped to the last key so that i + 1 never runs past the end of the
                // channel.
                const std::size_t j = std::min(i + 1, c.times.size() - 1);
                glm::vec3 p = glm::mix(c.positions[i], c.positions[j], f);
                glm::quat q1 = c.rotations[j];
                // A negative dot product means the two keys lie on opposite hemispheres, so q1 is
                // negated to make the lerp take the shorter arc.
                if (glm::dot(c.rotations[i], q1) < 0.0f) q1 = -q1;
                glm::quat q = glm::normalize(glm::lerp(c.rotations[i], q1, f));
                i = Find(c.times, object.time, f);
                const glm::vec3 s = glm::mix(c.scales[i], c.scales[std::min(i + 1, c.times.size() - 1)], f);
                if (factor < 1.0f) {
                    p = glm::mix(object.startPositions[std::size_t(b)], p, factor);
                    q = glm::normalize(glm::lerp(object.startRotations[std::size_t(b)], q, factor));
                }
                object.positions[std::size_t(b)] = p;
                object.rotations[std::size_t(b)] = q;
                const glm::mat4 local =
                    glm::translate(glm::mat4(1.0f), p) * glm::mat4_cast(q) * glm::scale(glm::mat4(1.0f), s);
                // The root's parent is the object's placement; every other bone reads worlds[(b -
                // 1) / 2], which is already updated this frame because parents come first.
                const glm::mat4& parent = b == 0 ? object.place : object.worlds[std::size_t(b - 1) / 2];
                glm::mat4& world = object.worlds[std::size_t(b)];
                world = parent * local;
                const glm::mat4 skin = world * glm::translate(glm::mat4(1.0f), offsets[std::size_t(b)]);
                // The dual quaternion is built from skin's rotation part (its upper 3 x 3) and its
                // translation column.
                const glm::dualquat d(glm::quat_cast(glm::mat3(skin)), glm::vec3(skin[3]));
                real[std::size_t(b)] = glm::vec4(d.real.x, d.real.y, d.real.z, d.real.w);
                dual[std::size_t(b)] = glm::vec4(d.dual.x, d.dual.y, d.dual.z, d.dual.w);
            }
            // Read right after this object's bone loop, because the next object overwrites real
            // and dual.
            sum += real[kBones - 1].w + dual[kBones - 1].x;
        }
        return sum;
    }
};

void BM_SkeletalAnimationFrame(benchmark::State& state) {
    Rig rig;
    int frame = 0;
    // The frame counter carries on across iterations, so restarts keep falling every 12
    // iterations.
    for (auto _ : state) benchmark::DoNotOptimize(rig.Frame(frame++));
}
BENCHMARK(BM_SkeletalAnimationFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainGlmFrame(benchmark::State& state) {
    Rig rig;
    // Plain is built from a full Rig so that both sides animate the same keys.
    Plain plain(rig);
    int frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(plain.Frame(frame++));
}
BENCHMARK(BM_PlainGlmFrame)->Unit(benchmark::kMicrosecond);

// Both in one run, medians of 300 frames each, their ratio and our allocations per frame.
void BM_Ratio(benchmark::State& state) {
    Rig rig;
    Plain plain(rig);
    std::uint64_t allocations = 0;
    // Times 300 frames, counting the allocations made during each one when count is set, and
    // returns element 150 of the sorted times.
    auto median = [&](auto&& frame, bool count) {
        std::vector<double> times;
        times.reserve(300);
        for (int i = 0; i < 300; ++i) {
            const std::uint64_t before = g_allocations.load();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(frame(i));
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (count) allocations += g_allocations.load() - before;
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    double ours = 0.0, theirs = 0.0;
    // BM_Ratio runs for a single iteration, so each side is measured once; each median passes
    // frame numbers 0 to 299, so both sides hit the same restart pattern.
    for (auto _ : state) {
        ours = median([&](int i) { return rig.Frame(i); }, true);
        theirs = median([&](int i) { return plain.Frame(i); }, false);
    }
    state.counters["ours_us"] = ours * 1e6;
    state.counters["glm_us"] = theirs * 1e6;
    state.counters["ratio"] = ours / theirs;
    // The allocation total covers only Rig's 300 frames and is reported per frame.
    state.counters["allocations_per_frame"] = double(allocations) / 300.0;
}
BENCHMARK(BM_Ratio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
