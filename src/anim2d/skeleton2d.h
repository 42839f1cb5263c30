#pragma once
// 2D skeletons: bones posed by key-frame animations, slots showing one attachment sprite each,
// and external sprites fixed to bones. Loaders fill the records once; at run time only the
// playback state, the skeleton's placement and the bones' rest poses change. Main thread.

#include "foundation/utf8_string.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <vector>

namespace QEL {

class cSprite;
class cImage;
class Bone2D;
class JSONElement;

// ---- key frames: the earlier key's class decides the easing of the span after it ----

struct Anim2DKeyFrameColor {
    float time = 0.0f;
    std::uint8_t red = 255, green = 255, blue = 255, alpha = 255;
    virtual ~Anim2DKeyFrameColor() = default;
    // next null gives this key's own value.
    virtual void Interpolate(const Anim2DKeyFrameColor* next, float t, std::uint8_t* r, std::uint8_t* g,
                             std::uint8_t* b, std::uint8_t* a) const;
};
struct Anim2DKeyFrameColorStepped : Anim2DKeyFrameColor {
    void Interpolate(const Anim2DKeyFrameColor* next, float t, std::uint8_t* r, std::uint8_t* g,
                     std::uint8_t* b, std::uint8_t* a) const override;
};
struct Anim2DKeyFrameColorCurved : Anim2DKeyFrameColor {
    float c1x = 0.0f, c1y = 0.0f, c2x = 1.0f, c2y = 1.0f;
    void Interpolate(const Anim2DKeyFrameColor* next, float t, std::uint8_t* r, std::uint8_t* g,
                     std::uint8_t* b, std::uint8_t* a) const override;
};

struct Anim2DKeyFrameRotation {
    float time = 0.0f;
    float angle = 0.0f;
    virtual ~Anim2DKeyFrameRotation() = default;
    virtual void Interpolate(const Anim2DKeyFrameRotation* next, float t, float* out) const;
};
struct Anim2DKeyFrameRotationStepped : Anim2DKeyFrameRotation {
    void Interpolate(const Anim2DKeyFrameRotation* next, float t, float* out) const override;
};
struct Anim2DKeyFrameRotationCurved : Anim2DKeyFrameRotation {
    float c1x = 0.0f, c1y = 0.0f, c2x = 1.0f, c2y = 1.0f;
    void Interpolate(const Anim2DKeyFrameRotation* next, float t, float* out) const override;
};

// Position, scale and offset keys share one shape: two floats.
template <int Kind>
struct Anim2DKeyFramePair {
    float time = 0.0f;
    float x = 0.0f, y = 0.0f;
    virtual ~Anim2DKeyFramePair() = default;
    virtual void Interpolate(const Anim2DKeyFramePair* next, float t, float* outX, float* outY) const;
};
template <int Kind>
struct Anim2DKeyFramePairStepped : Anim2DKeyFramePair<Kind> {
    void Interpolate(const Anim2DKeyFramePair<Kind>* next, float t, float* outX, float* outY) const override;
};
template <int Kind>
struct Anim2DKeyFramePairCurved : Anim2DKeyFramePair<Kind> {
    float c1x = 0.0f, c1y = 0.0f, c2x = 1.0f, c2y = 1.0f;
    void Interpolate(const Anim2DKeyFramePair<Kind>* next, float t, float* outX, float* outY) const override;
};
using Anim2DKeyFramePosition = Anim2DKeyFramePair<0>;
using Anim2DKeyFramePositionStepped = Anim2DKeyFramePairStepped<0>;
using Anim2DKeyFramePositionCurved = Anim2DKeyFramePairCurved<0>;
using Anim2DKeyFrameScale = Anim2DKeyFramePair<1>;
using Anim2DKeyFrameScaleStepped = Anim2DKeyFramePairStepped<1>;
using Anim2DKeyFrameScaleCurved = Anim2DKeyFramePairCurved<1>;
using Anim2DKeyFrameOffset = Anim2DKeyFramePair<2>;
using Anim2DKeyFrameOffsetStepped = Anim2DKeyFramePairStepped<2>;
using Anim2DKeyFrameOffsetCurved = Anim2DKeyFramePairCurved<2>;

struct Anim2DKeyFrameBone {
    float time = 0.0f;
    Bone2D* bone = nullptr;
};
struct Anim2DKeyFrameAttachment {
    float time = 0.0f;
    Utf8String name;           // "slot:attachment"; empty hides the slot
    cSprite* sprite = nullptr; // into the skeleton's attachments
};
struct Anim2DKeyFrameDrawOrder {
    float time = 0.0f;
    int drawIndex = 0;
};

// Deletes a key made on its own. A key placed in an animation's key store is left alone: the
// store frees its memory with the animation, and key classes hold nothing to destroy.
struct Anim2DKeyDelete {
    bool stored = false;
    constexpr Anim2DKeyDelete() noexcept = default;
    explicit constexpr Anim2DKeyDelete(bool inStore) noexcept : stored(inStore) {}
    template <class U>
    constexpr Anim2DKeyDelete(const std::default_delete<U>&) noexcept {} // NOLINT: keys from make_unique
    template <class K>
    void operator()(K* key) const {
        if (!stored) delete key;
    }
};

template <class K>
using KeyArray = std::vector<std::unique_ptr<K, Anim2DKeyDelete>>;

// Memory for the keys of one animation, handed out in order: keys sampled together sit side by
// side, where keys allocated one by one scatter over a used heap and every sample misses cache.
class Anim2DKeyStore {
public:
    template <class K>
    std::unique_ptr<K, Anim2DKeyDelete> Make() {
        return std::unique_ptr<K, Anim2DKeyDelete>(::new (Allocate(sizeof(K), alignof(K))) K(),
                                                   Anim2DKeyDelete(true));
    }

private:
    void* Allocate(std::size_t size, std::size_t align);
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t used_ = 0, capacity_ = 0;
};
template <class K>
using PlainKeyArray = std::vector<K>;

// Short way between two angles, in place: the nearer of the two turns.
void ShortWayAngles(float& a, float& b);

// ---- sample tables: a track's keys side by side ----

// Every interpolated value of a track at one key time. Files with one timeline per object give
// all of a track's arrays the same times and easing; one row then replaces a key object per value,
// so a sample reads one or two adjacent rows where it would chase a pointer per value.
inline constexpr std::uint32_t kSampleLinear = 0;
inline constexpr std::uint32_t kSampleStepped = 1;
inline constexpr std::uint32_t kSampleCurved = 2; // plus the index of its curve

struct Anim2DSampleRow {
    float time = 0.0f;
    std::uint32_t ease = kSampleLinear;
    float pairs[3][2] = {}; // indexed as the pair keys' Kind: position, scale, offset
    float angle = 0.0f;
    std::uint8_t rgba[4] = {255, 255, 255, 255};
    cSprite* sprite = nullptr; // the attachment key's, when the table holds the attachments
};
struct Anim2DSampleCurve {
    float c1x = 0.0f, c1y = 0.0f, c2x = 1.0f, c2y = 1.0f;
};
// Points into its animation's rows; unbuilt tracks sample their key objects. The first time is
// kept here, as every search compares with it and the first row is seldom near the current one.
struct Anim2DSampleTable {
    const Anim2DSampleRow* rows = nullptr;
    const Anim2DSampleCurve* curves = nullptr;
    std::uint32_t count = 0;
    float first = 0.0f;
    bool built = false;
    bool attachments = false; // the rows hold the attachment keys (same times)
};
// A plain key array as a built track samples it, beside its table.
template <class K>
struct Anim2DPlainSpan {
    const K* keys = nullptr;
    std::uint32_t count = 0;
    float first = 0.0f;
};

// Values of a row span as the key classes give them: own's when next is null, else eased toward
// next by t.
void InterpolateRowColor(const Anim2DSampleRow& own, const Anim2DSampleRow* next,
                         const Anim2DSampleCurve* curves, float t, std::uint8_t* r, std::uint8_t* g,
                         std::uint8_t* b, std::uint8_t* a);
void InterpolateRowAngle(const Anim2DSampleRow& own, const Anim2DSampleRow* next,
                         const Anim2DSampleCurve* curves, float t, float* out);
void InterpolateRowPair(const Anim2DSampleRow& own, const Anim2DSampleRow* next,
                        const Anim2DSampleCurve* curves, float t, int kind, float* outX, float* outY);

// What sampling reads of a built track: its table and plain spans. Bones and slots copy their
// tracks' views when an animation is chosen, so that a sample goes from them straight to the keys.
struct Anim2DBoneView {
    Anim2DSampleTable table;
    Anim2DPlainSpan<Anim2DKeyFrameBone> parents;
};
// A slot's bone and draw-order keys of one time side by side (the mainline sets them together).
struct Anim2DMainlineRow {
    float time = 0.0f;
    int drawIndex = 0;
    Bone2D* bone = nullptr;
};
struct Anim2DSlotView {
    Anim2DSampleTable table;
    Anim2DPlainSpan<Anim2DKeyFrameAttachment> attachments;
    Anim2DPlainSpan<Anim2DKeyFrameBone> bones;
    Anim2DPlainSpan<Anim2DKeyFrameDrawOrder> drawOrders;
    Anim2DPlainSpan<Anim2DMainlineRow> mainline; // in place of both when their times agree
    bool joined = false;
};

// ---- tracks and animations ----

enum BoneKey { kBoneKeyRotation, kBoneKeyPosition, kBoneKeyScale, kBoneKeyParent, kBoneKeyCount };
enum SlotKey {
    kSlotKeyColor,
    kSlotKeyAttachment,
    kSlotKeyBone,
    kSlotKeyDrawOrder,
    kSlotKeyRotation,
    kSlotKeyPosition,
    kSlotKeyScale,
    kSlotKeyOffset,
    kSlotKeyCount
};

struct Anim2DBone {
    Anim2DBoneView view;
    Utf8String boneName;
    int boneIndex = -1;
    int timeline = -1;
    KeyArray<Anim2DKeyFrameRotation> rotations;
    KeyArray<Anim2DKeyFramePosition> positions;
    KeyArray<Anim2DKeyFrameScale> scales;
    PlainKeyArray<Anim2DKeyFrameBone> parents;
};

struct Anim2DSlot {
    Anim2DSlotView view;
    Utf8String slotName;
    int slotIndex = -1;
    int timeline = -1;
    KeyArray<Anim2DKeyFrameColor> colors;
    PlainKeyArray<Anim2DKeyFrameAttachment> attachments;
    PlainKeyArray<Anim2DKeyFrameBone> bones;
    PlainKeyArray<Anim2DKeyFrameDrawOrder> drawOrders;
    KeyArray<Anim2DKeyFrameRotation> rotations;
    KeyArray<Anim2DKeyFramePosition> positions;
    KeyArray<Anim2DKeyFrameScale> scales;
    KeyArray<Anim2DKeyFrameOffset> offsets;
};

struct Animation2D {
    // First, so that it outlives the tracks whose keys it holds.
    Anim2DKeyStore keyStore;
    Utf8String name;
    float duration = 0.0f;
    std::vector<Anim2DBone> boneTracks;
    std::vector<Anim2DSlot> slotTracks;
    // The tracks' sample tables, in track order; filled by BuildSampleTables once the keys are final.
    std::vector<Anim2DSampleRow> sampleRows;
    std::vector<Anim2DSampleCurve> sampleCurves;
    std::vector<Anim2DMainlineRow> mainlineRows;
    // Builds a table for each track whose interpolated arrays share times and easing key by key;
    // the others keep sampling their key objects. Keys changed later need another build.
    void BuildSampleTables();
    Anim2DBone* FindBoneTrack(int timeline);
    Anim2DSlot* FindSlotTrack(int timeline);
};

// ---- sprite pools of image files (files with folders only) ----

struct Anim2DInstance {
    cSprite* sprite = nullptr; // also listed in the skeleton's attachments
    int key = -1;              // the slot track that claimed it in the animation being read; -1 free
};

class Anim2DFile {
public:
    Anim2DFile() = default;
    Anim2DFile(const Anim2DFile&) = delete;
    Anim2DFile& operator=(const Anim2DFile&) = delete;
    ~Anim2DFile();

    std::vector<Anim2DInstance> instances;
    float pivotX = 0.0f, pivotY = 0.0f; // default pivot, engine convention (y from the top)
    cImage* image = nullptr;            // owned; shared by every instance's sprite

    void Append(const Anim2DInstance& instance) { instances.push_back(instance); }
    // The first instance free or already held by key; a copy of the first sprite when none is
    // (created set, the caller lists it). Null for a file without instances.
    cSprite* Claim(int key, bool* created);
};

struct Anim2DFolder {
    std::vector<std::unique_ptr<Anim2DFile>> files;
    void FreeAllKeys();
};

// ---- bones and slots ----

class Skeleton2D;

inline constexpr std::uint32_t kBoneAnimated = 1;
inline constexpr std::uint32_t kBoneInheritRotation = 2;
inline constexpr std::uint32_t kBoneInheritScale = 4;
inline constexpr std::uint32_t kBoneRoot = 8;
inline constexpr std::uint32_t kBoneSpriter = 16;
inline constexpr std::uint32_t kBoneWorldDone = 32;

class Bone2D {
public:
    Skeleton2D* skeleton = nullptr;
    Utf8String name;
    float length = 0.0f;
    float setupX = 0.0f, setupY = 0.0f, setupAngle = 0.0f;
    float setupScaleX = 1.0f, setupScaleY = 1.0f;
    float localX = 0.0f, localY = 0.0f, localAngle = 0.0f;
    float localScaleX = 1.0f, localScaleY = 1.0f;
    float worldX = 0.0f, worldY = 0.0f, worldAngle = 0.0f;
    float worldScaleX = 1.0f, worldScaleY = 1.0f;
    std::uint32_t flags = kBoneAnimated | kBoneInheritRotation | kBoneInheritScale;
    Bone2D* parent = nullptr;
    float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
    Anim2DBone* previousTrack = nullptr;
    Anim2DBone* currentTrack = nullptr;
    std::uint32_t previousKeys[kBoneKeyCount] = {};
    std::uint32_t currentKeys[kBoneKeyCount] = {};
    Anim2DBoneView previousView, currentView; // the tracks' views, empty without a track

    void SampleAnimation(float time);
    void SampleBlend(float previousTime, float currentTime, float factor);
    void UpdateWorld(bool flipH, bool flipV);

private:
    void ComputeWorld(bool flipH, bool flipV, bool spriter);
};

inline constexpr std::uint32_t kSlotAnimated = 1;

class Slot2D {
public:
    explicit Slot2D(Skeleton2D* owner) : skeleton(owner) {}
    Skeleton2D* skeleton;
    Utf8String name;
    Bone2D* bone = nullptr;
    std::uint32_t flags = kSlotAnimated;
    cSprite* attachment = nullptr;
    std::uint32_t color = 0xFFFFFFFFu;
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    cSprite* setupAttachment = nullptr;
    std::uint32_t setupColor = 0xFFFFFFFFu;
    Bone2D* setupBone = nullptr;
    int drawOrder = 0;
    Anim2DSlot* previousTrack = nullptr;
    Anim2DSlot* currentTrack = nullptr;
    std::uint32_t previousKeys[kSlotKeyCount] = {};
    std::uint32_t currentKeys[kSlotKeyCount] = {};
    Anim2DSlotView previousView, currentView;

    void SampleAnimation(float time);
    void SampleBlend(float previousTime, float currentTime, float factor);
    // Applies the stored values to the attachment sprite; each flag says a value was sampled.
    void Place(bool position, bool rotation, bool scale, bool offset);
};

// ---- the skeleton ----

inline constexpr std::uint32_t kSkeletonAnimating = 1;
inline constexpr std::uint32_t kSkeletonLoopForever = 2;
inline constexpr std::uint32_t kSkeletonFlipH = 4;
inline constexpr std::uint32_t kSkeletonFlipV = 8;
inline constexpr std::uint32_t kSkeletonVisible = 16;

struct AttachedSprite2D {
    cSprite* sprite = nullptr;
    int zOrder = 0;
};

class Skeleton2D {
public:
    Skeleton2D() = default;
    Skeleton2D(const Skeleton2D&) = delete;
    Skeleton2D& operator=(const Skeleton2D&) = delete;
    ~Skeleton2D();

    int spriterMode = 0;
    std::vector<Animation2D> animations;
    // Sized once by the loader: bones are reached by pointer and must not move.
    std::vector<Bone2D> bones;
    std::vector<std::unique_ptr<Slot2D>> slots;
    // Owned attachment sprites, each listed once.
    std::vector<cSprite*> attachments;
    // Image folders of a file with folders (Spriter layout); their sprites are in attachments.
    std::vector<std::unique_ptr<Anim2DFolder>> folders;
    // The attachments' pictures are sub-images this skeleton made (one per sprite): they go
    // with it, so reloads do not grow the atlas. An atlas deleted first has already cleared them.
    bool ownsAttachmentImages = false;
    // Sorted by ascending z order; a new node goes after every node of equal z.
    std::list<AttachedSprite2D> attachedSprites;
    std::uint32_t id = 0;
    std::uint32_t flags = kSkeletonVisible;
    float currentTime = 0.0f;
    float previousTime = 0.0f;
    float blendTimeLeft = 0.0f;
    float blendTime = 0.0f;
    float speed = 1.0f;
    int currentAnimation = -1;
    int loopsDone = 0;
    int loopsWanted = 0;
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    int depth = 10;

    // ---- lookups (first match in array order) ----
    int FindAnimation(const char* name) const;
    float GetAnimationDuration(const char* name) const;
    Bone2D* GetBone(std::uint32_t index);
    Bone2D* FindBone(const char* name);
    int FindBoneIndex(const char* name) const;
    Slot2D* FindSlot(const char* name);
    int FindSlotIndex(const char* name) const;
    cSprite* FindAttachment(const char* fullName) const;
    bool IsAnimating() const { return (flags & kSkeletonAnimating) != 0; }
    bool IsTweening() const { return blendTimeLeft > 0.0f; }

    // ---- playback and pose ----
    void Update(float step);
    void PlayAnimation(const char* name, float start, int loop, float blend);
    void SetAnimationFrame(const char* name, float time, float blend);
    void StopAnimation();
    void SetSpeed(float value);
    void SetPosition(float newX, float newY);
    void SetAngle(float degrees);

    // ---- drawing and its settings (skeleton2d_draw.cpp) ----
    void Draw();
    void FixToScreen(int fixed);
    void SetVisible(int visible);
    void SetFlipH(int flip);
    void SetFlipV(int flip);
    void SetDepth(int value) { depth = value; }

    // ---- loaders ----
    // Reports its failures and keeps what it built; the skeleton stays usable.
    void LoadFromSpineFile(const char* fileName, float scale, cImage* atlas, bool loadAnimations);
    // The same over a parsed tree (the caller keeps it).
    void LoadFromSpineTree(const JSONElement* tree, float scale, cImage* atlas, bool loadAnimations);
    // Files with image folders and a mainline per animation (skeleton2d_spriter.cpp); image names
    // are relative to the file's own folder.
    void LoadFromSpriterFile(const char* fileName, float scale);

    // ---- external sprites ----
    void AttachSprite(cSprite* sprite, int zOrder);
    void DetachSprite(cSprite* sprite);

    // Scratch of the parents-first walk, kept so that updates do not allocate.
    std::vector<Bone2D*> worldPath;
    // Slot per draw position, sized once to the slot count and reused by every draw.
    std::vector<Slot2D*> drawTable;

private:
    void SwitchTracks(int animationIndex);
    void PrefetchKeys() const;
    void AdvanceClock(float step);
};

} // namespace QEL
