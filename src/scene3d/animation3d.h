#pragma once
// Skeletal animations: per bone, tracks of time-stamped position, rotation and scale keys, played
// on an object's Skeleton3D (skeleton3d.h holds the playback state). Key times are the imported
// file's own units, used as seconds. Instances share their source's animations through the
// reference count; clones copy them.

#include "foundation/utf8_string.h"

#include <cstdint>
#include <string>
#include <vector>

struct aiAnimation;

namespace QEL {

struct Quat;
struct Vec3;

struct PositionKey3D {
    float time, x, y, z;
};
struct RotationKey3D {
    float time, w, x, y, z;
};

struct AnimationTrack3D {
    std::string boneName;
    std::vector<RotationKey3D> rotationKeys;
    std::vector<PositionKey3D> positionKeys;
    // Scaling bones is not supported: every scale key holds (1, 1, 1).
    std::vector<PositionKey3D> scaleKeys;
};

class Animation3D {
public:
    Animation3D() = default;
    // The clone's deep copy, with a reference count of 1.
    Animation3D(const Animation3D& source);
    Animation3D& operator=(const Animation3D&) = delete;
    ~Animation3D() = default;

    void LoadFromImport(const aiAnimation& record);
    // Drops one reference; the last one deletes the record. More releases than references are
    // reported and free nothing again.
    void Release();
    void AddReference() { ++referenceCount; }

    const AnimationTrack3D* FindTrack(const char* boneName) const;
    void ScalePositionKeys(float sx, float sy, float sz);
    // The bone's keys turned by r, then moved by p (a root bone's keys are parent-relative).
    void PivotTrack(const char* boneName, const Vec3& p, const Quat& r);
    // Rebuilds the name index after the tracks were filled directly.
    void IndexTracks();

    // 1 when created; every instance sharing the record adds 1.
    std::int32_t referenceCount = 1;
    Utf8String name;
    float duration = 0.0f;
    std::vector<AnimationTrack3D> tracks;

    // Tests: the one scale-key warning of a run may be given again.
    static void ResetScaleWarning();

private:
    struct TrackEntry {
        const char* name;
        std::uint32_t index;
    };
    std::vector<TrackEntry> index_; // sorted by name in byte order
};

} // namespace QEL
