#pragma once
// The bones of a 3D object. Each bone is a scene node: root bones hang under the object's node,
// the others under their parent bone, so the node tree gives every bone its world transform.
// A bone keeps its rest transform (the loaded local pose) and its offset transform (model space
// into bone space, the inverse bind pose); skinning combines the two each object update.

#include "foundation/maths.h"
#include "scene3d/aabox.h"
#include "scene3d/node.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QEL {

class cMesh;
class Animation3D;
struct AnimationTrack3D;

class Bone3D : public cNode {
public:
    Bone3D() = default;
    // The skeleton copy's form: the parent bone and the animation state are not copied.
    explicit Bone3D(const Bone3D& source);
    Bone3D& operator=(const Bone3D&) = delete;
    ~Bone3D() override = default;

    void SetCanAnimate(int flag) { flags = flag ? (flags | 1u) : (flags & ~1u); }
    // Detaches every node hung on the bone, objects included: they stay alive as roots.
    void ReleaseChildren();

    // Animation (animation3d.cpp). Both pose only a bone with a track that may be animated.
    void Animate(float t);
    // From the tween start pose toward the track's pose at t, by factor.
    void AnimateBlend(float t, float factor);
    // Keeps the current pose as the tween start and binds the bone's track in the animation.
    void CaptureTweenStart(const Animation3D& animation);

    std::uint32_t index = 0;
    std::string name;
    Vec3 restPosition;
    Quat restRotation;
    Vec3 restScale{1.0f, 1.0f, 1.0f};
    Vec3 offsetPosition;
    Quat offsetRotation;
    std::uint32_t flags = 1; // bit 0: may be animated
    Bone3D* parentBone = nullptr;
    Quat skinRotation;
    // The pose an animation blend starts from, and the bone's place in the current animation.
    Vec3 tweenStartPosition;
    Quat tweenStartRotation;
    Vec3 tweenStartScale{1.0f, 1.0f, 1.0f};
    const AnimationTrack3D* track = nullptr;
    std::uint32_t positionCursor = 0;
    std::uint32_t rotationCursor = 0;
    std::uint32_t scaleCursor = 0;
    AABox bounds;

private:
    // The track's pose at t, channels without a key at or before t keeping the current values.
    bool EvaluateTrack(float t, Vec3& position, Quat& rotation, Vec3& scale);
};

class Skeleton3D {
public:
    // The skinning arrays hold this many entries.
    static constexpr std::uint32_t kMaxBones = 200;

    Skeleton3D() { ++liveCount_; }
    // Copies the bones with their hierarchy; the copy plays nothing.
    explicit Skeleton3D(const Skeleton3D& source);
    Skeleton3D& operator=(const Skeleton3D&) = delete;
    ~Skeleton3D();
    // Skeletons in existence: with none, no object has anything to pose.
    static std::uint32_t LiveCount() { return liveCount_; }

    // Takes the loader's bones (parents before children). Past the limit the rest are deleted
    // with a warning, so no dropped bone stays in the node tree.
    void SetBones(std::vector<Bone3D*> list);
    void AttachRootBones(cNode* node);

    std::uint32_t GetBoneCount() const { return static_cast<std::uint32_t>(bones_.size()); }
    Bone3D* GetBone(std::uint32_t index) const { return index < bones_.size() ? bones_[index] : nullptr; }
    Bone3D* FindBone(const char* name) const;
    std::int32_t GetBoneIndex(const char* name) const;

    void ResetBoneBounds();
    void GrowBoneBounds(const cMesh& mesh);
    // Reset, grow from every skinned mesh, then give the boxes no mesh reached zero size.
    void RebuildBoneBounds(const std::vector<cMesh*>& meshes);

    // Folds the pivot (rotation r, then translation p) into the offsets and root rest poses.
    void ApplyPivot(const Vec3& p, const Quat& r);
    void ScalePositions(float sx, float sy, float sz);

    // ---- playback (animation3d.cpp) ----
    static constexpr std::uint32_t kPlaying = 0x1;
    static constexpr std::uint32_t kLoopForever = 0x2;
    // Spends a running blend (the time stays), else advances and wraps the time and poses the
    // bones. A non-finite step changes nothing.
    void UpdateAnimation(float step);
    // start and end are kept within 0..duration (end below 0: the duration); loop 0 plays once,
    // 1 forever, n passes; tween blends from the current pose first.
    void PlayAnimation(Animation3D* animation, float start, float end, int loop, float tween);
    // Moves to the time (not limited to the duration), keeping the range and the loops.
    void SetAnimationFrame(Animation3D* animation, float frameTime, float tween);
    void SetAnimationSpeed(float value);
    // Bones keep their pose.
    void StopAnimation();
    // Bones go back to their rest pose.
    void ResetAnimation();
    // Moves every reference to one animation record onto its copy.
    void Rebind(const Animation3D* from, Animation3D* to);
    float GetAnimationTime() const { return time; }
    int IsAnimating() const { return (playFlags & kPlaying) ? 1 : 0; }
    // Seconds of blending left; GETOBJECTISTWEENING asks whether it is above 0.
    float GetTweenRemaining() const { return tweenRemaining; }
    int IsTweening() const { return tweenRemaining > 0.0f ? 1 : 0; }

    // Playback state.
    std::uint32_t playFlags = 0; // kPlaying, kLoopForever
    float time = 0.0f;
    float tweenRemaining = 0.0f;
    float tweenDuration = 0.0f;
    float speed = 1.0f;
    Animation3D* currentAnimation = nullptr;
    std::int32_t loopsDone = 0;
    std::int32_t loopCount = 0;
    float startTime = 0.0f;
    float endTime = 0.0f;

private:
    struct NameEntry {
        const char* name;
        std::uint32_t index;
    };
    void DeleteBones();
    std::vector<Bone3D*> bones_;
    std::vector<NameEntry> nameIndex_; // sorted by name in byte order
    static inline std::uint32_t liveCount_ = 0;
};

} // namespace QEL
