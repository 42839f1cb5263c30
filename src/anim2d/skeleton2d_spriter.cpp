// Skeletons from Spriter-style JSON files: image folders whose files become pooled sprites, the
// first entity's bones plus a root, and per animation bone and slot tracks read from timelines,
// with parents and draw order from the mainline. Every pose comes from key frames: bones and
// slots keep their constructor defaults. Times are milliseconds in the file; its y axis points
// up and its angles turn the other way, so y values and angles are negated.
#include "anim2d/skeleton2d.h"

#include "anim2d/skeleton2d_json.h"
#include "foundation/app_errors.h"
#include "foundation/json.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace QEL {

namespace {

using namespace SkeletonJSON;

// Every failure message starts with this text, so a report reads as one sentence, for example
// "Failed to load Spriter skeleton, no bones found".
constexpr const char* kFailPrefix = "Failed to load Spriter skeleton, ";
// Key times and lengths are divided by this to get seconds. KeysOf and ReadMainline multiply the
// duration back by it, because they compare against raw key times.
constexpr float kMilliseconds = 1000.0f;
// A timeline (or the mainline) gets a copy of its first key at the end unless its last key is
// within this many milliseconds of the end.
constexpr float kClosingSlack = 25.0f;

// Reports the prefixed message and returns false, so a caller can end with a single "return
// Fail(...)". Callers that return pointers call it and then return null themselves.
bool Fail(const std::string& ending) {
    ReportError((kFailPrefix + ending).c_str());
    return false;
}

// A null text never matches, so a missing or non-string member compares as unequal rather than
// failing.
bool IsCaseless(const char* text, const char* word) {
    if (!text) return false;
    Utf8String s;
    s.Assign(text);
    return s.CompareCaseless(word) == 0;
}

// The JSON number's integer value: 0 for one written with a fraction or an exponent.
bool AsInteger(const JSONElement* e, int* out) {
    // Returns false only when the element is absent or not a number. A non-integer number still
    // returns true, which lets callers tell "missing" apart from "present but fractional".
    if (!e || e->GetType() != kJSONNumber) return false;
    const auto* n = static_cast<const JSONNumber*>(e);
    *out = n->m_bIsInt ? n->m_iValue : 0;
    return true;
}

// A rounded index; anything below -1 reads -1 and anything too large saturates, so that a huge
// value is out of range rather than undefined.
int RoundIndex(float v) {
    // Rounds half away from zero, so 2.5 reads 3. A NaN fails the comparison and reads -1, the
    // same as a missing index.
    const double r = std::round(static_cast<double>(v));
    if (!(r >= -1.0)) return -1;
    if (r >= 2147483647.0) return 2147483647;
    return static_cast<int>(r);
}

// A key that is not an object, or has no numeric "time", counts as time 0.
float TimeOf(const JSONElement* key) {
    const JSONObject* o = AsObject(key);
    return o ? NumberOr(o, "time", 0.0f) : 0.0f;
}

// kCurveInvalid is the result for a curve_type string that names none of the three supported
// kinds.
enum CurveKind { kInstant = 0, kLinear = 1, kBezier = 2, kCurveInvalid = -1 };

const char* const kUnsupportedCurve =
    "unsupported curve type, only instant, linear, and bezier curves are supported";

// The kind of a "curve_type" member; fallback when it is absent or not a string.
CurveKind CurveOf(const JSONObject* o, CurveKind fallback) {
    // Matching is caseless, so "Bezier" and "BEZIER" both select kBezier.
    const char* text = o ? AsString(Member(o, "curve_type")) : nullptr;
    if (!text) return fallback;
    if (IsCaseless(text, "instant")) return kInstant;
    if (IsCaseless(text, "linear")) return kLinear;
    if (IsCaseless(text, "bezier")) return kBezier;
    return kCurveInvalid;
}

// Defaults to linear. The control points default to 0,0,1,1 and are replaced only for a bezier
// key.
struct Curve {
    CurveKind kind = kLinear;
    float c[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

// The curve of one timeline key, or false after its failure.
bool ReadCurve(const JSONObject* key, CurveKind fallback, Curve* out) {
    // The fallback comes from the first mainline key's curve_type, so a timeline key without its
    // own curve_type inherits it.
    out->kind = CurveOf(key, fallback);
    if (out->kind == kCurveInvalid) return Fail(kUnsupportedCurve);
    if (out->kind != kBezier) return true;
    // All four of c1 to c4 must be numbers. A bezier key with only some of them fails the whole
    // load instead of mixing in default points.
    const char* names[4] = {"c1", "c2", "c3", "c4"};
    for (int i = 0; i < 4; ++i)
        if (!AsNumber(Member(key, names[i]), &out->c[i])) return Fail("bezier curve is missing some values");
    return true;
}

template <class K>
using KeyPtr = std::unique_ptr<K, Anim2DKeyDelete>;

template <class Plain, class Stepped, class Curved>
KeyPtr<Plain> MakeKey(Anim2DKeyStore& store, const Curve& curve, float time) {
    KeyPtr<Plain> key;
    if (curve.kind == kInstant) {
        key = store.Make<Stepped>();
    } else if (curve.kind == kBezier) {
        auto k = store.Make<Curved>();
        // c1/c2 are the first control point and c3/c4 the second, matching the order ReadCurve
        // fills c[0] to c[3].
        k->c1x = curve.c[0], k->c1y = curve.c[1], k->c2x = curve.c[2], k->c2y = curve.c[3];
        key = std::move(k);
    } else {
        key = store.Make<Plain>();
    }
    key->time = time;
    return key;
}

// Wraps MakeKey for rotation keys and sets the angle on whichever subtype was chosen.
KeyPtr<Anim2DKeyFrameRotation> RotationKey(Anim2DKeyStore& store, const Curve& c, float time, float angle) {
    auto k = MakeKey<Anim2DKeyFrameRotation, Anim2DKeyFrameRotationStepped, Anim2DKeyFrameRotationCurved>(
        store, c, time);
    k->angle = angle;
    return k;
}

// Kind selects which pair track the key belongs to. Here 0 is used for positions, 1 for scales and
// 2 for pivot offsets.
template <int Kind>
KeyPtr<Anim2DKeyFramePair<Kind>> PairKey(Anim2DKeyStore& store, const Curve& c, float time, float x,
                                         float y) {
    auto k =
        MakeKey<Anim2DKeyFramePair<Kind>, Anim2DKeyFramePairStepped<Kind>, Anim2DKeyFramePairCurved<Kind>>(
            store, c, time);
    k->x = x, k->y = y;
    return k;
}

// Holds the state one Load call shares across its steps. Folders and bones are read first, then
// each animation in turn. timelines_, store_ and duration_ always describe the animation currently
// being read.
class SpriterLoader {
public:
    SpriterLoader(Skeleton2D& s, float scale) : s_(s), scale_(scale) {}
    void Load(const char* fileName);

private:
    bool ReadFolders(const JSONObject* root);
    bool ReadFile(const JSONObject* file);
    bool ReadBones(const JSONObject* entity);
    bool CheckFirstAnimation(const JSONArray* all, const char** name);
    bool ReadAnimation(const JSONObject* o, Animation2D& animation);
    bool ReadTracks(const JSONObject* firstKey, Animation2D& animation);
    bool ReadBoneKeys(Anim2DBone& track, CurveKind fallback);
    bool ReadSlotKeys(Anim2DSlot& track, int trackIndex, CurveKind fallback);
    bool ReadMainline(const JSONArray* keys, Animation2D& animation);
    // The timeline an index names, or null after a failure naming the member.
    const JSONObject* Timeline(int index, const char* member);
    // The bone a bone reference's timeline names; null after a failure.
    Bone2D* BoneOfReference(const JSONObject* reference, const char* member);
    const JSONArray* KeysOf(int timeline, bool* closing);
    static void RemoveNullKeys(Animation2D& animation);

    Skeleton2D& s_;
    float scale_;
    // The directory of the loaded file including its trailing slash; image names are appended to
    // it.
    std::string base_;
    const JSONArray* timelines_ = nullptr;
    Anim2DKeyStore* store_ = nullptr; // of the animation being read
    // In seconds, set by ReadAnimation before any track is read.
    float duration_ = 0.0f;
};

// Precondition: ReadFolders has just pushed the Anim2DFile this call fills, so it is the last file
// of the last folder.
bool SpriterLoader::ReadFile(const JSONObject* o) {
    // The sprite is hidden and listed in the skeleton's attachments even when the file has no name
    // or its image fails to load.
    auto* sprite = new cSprite();
    sprite->flags &= ~kSpriteVisible;
    sprite->SetTransparency(1);
    s_.attachments.push_back(sprite);
    Anim2DFile& file = *s_.folders.back()->files.back();
    if (const char* name = AsString(Member(o, "name"))) {
        // The name stays inside the skeleton's folder: no "raw:", no absolute path, no "..".
        const std::string text(name);
        bool safe = !text.empty() && text[0] != '/' && text[0] != '\\' &&
                    !IsCaseless(text.substr(0, std::min<std::size_t>(text.size(), 4)).c_str(), "raw:");
        // Splits the name at each slash or backslash and rejects any segment that is exactly "..".
        // For example "a/../b" is rejected, while "a..b" is kept. Using start <= size also checks
        // the empty segment after a trailing separator.
        for (std::size_t start = 0; safe && start <= text.size();) {
            const std::size_t end = text.find_first_of("/\\", start);
            const std::size_t stop = end == std::string::npos ? text.size() : end;
            if (text.compare(start, stop - start, "..") == 0) safe = false;
            start = stop + 1;
        }
        // Owned here until the file takes it: in error mode 2 the load's report throws.
        auto image = std::make_unique<cImage>();
        if (!safe || !image->Load((base_ + text).c_str(), false))
            return Fail("image " + text + " failed to load");
        file.image = image.release();
        sprite->SetImage(file.image, false);
    }
    // The size is set only when both width and height are numbers, and then both are multiplied by
    // scale_.
    float w = 0.0f, h = 0.0f;
    if (AsNumber(Member(o, "width"), &w) && AsNumber(Member(o, "height"), &h))
        sprite->SetSize(scale_ * w, scale_ * h, false);
    const float px = NumberOr(o, "pivot_x", 0.0f);
    float py = 0.0f;
    // Flips pivot_y to the downward axis: 0.25 becomes 0.75. A missing pivot_y stays 0 and is not
    // flipped.
    if (AsNumber(Member(o, "pivot_y"), &py)) py = 1.0f - py;
    // The offset uses the sprite's size as set just above, so for a 100 by 40 sprite with pivot
    // 0.5, 0.75 the offset is 50, 30.
    sprite->SetOffset(sprite->width * px, sprite->height * py);
    // The file's first sprite is registered with -1 as its paired value. The pivot is stored on
    // the file so later object keys can default to it.
    file.Append({sprite, -1});
    file.pivotX = px;
    file.pivotY = py;
    return true;
}

bool SpriterLoader::ReadFolders(const JSONObject* root) {
    // Folders and files are kept in JSON order, so the folder and file numbers in object keys
    // index them directly.
    const JSONArray* folders = AsArray(Member(root, "folder"));
    if (!folders) return Fail("folder element is missing or is not an array");
    if (folders->m_iNumElements == 0) return Fail("no sprite folders found");
    for (std::uint32_t f = 0; f < folders->m_iNumElements; ++f) {
        // The folder is pushed before it is checked, so a non-object entry still takes up its
        // index.
        s_.folders.push_back(std::make_unique<Anim2DFolder>());
        // A folder that is not an object or has no file list is empty.
        const JSONObject* folder = AsObject(folders->GetElement(static_cast<int>(f)));
        const JSONArray* files = folder ? AsArray(Member(folder, "file")) : nullptr;
        for (std::uint32_t i = 0; files && i < files->m_iNumElements; ++i) {
            // The Anim2DFile must exist before ReadFile runs, because ReadFile fills the last one.
            s_.folders.back()->files.push_back(std::make_unique<Anim2DFile>());
            const JSONObject* file = AsObject(files->GetElement(static_cast<int>(i)));
            if (!file) return Fail("files is not a JSON object");
            if (!ReadFile(file)) return false;
        }
    }
    return true;
}

bool SpriterLoader::ReadBones(const JSONObject* entity) {
    const JSONArray* info = AsArray(Member(entity, "obj_info"));
    if (!info) return Fail("JSON entity obj_info is missing or not an array");
    if (info->m_iNumElements == 0) return Fail("no bones found");
    // One bone per obj_info entry plus the added root, which is always the last bone.
    // BoneOfReference and ReadMainline rely on that position.
    s_.bones.resize(static_cast<std::size_t>(info->m_iNumElements) + 1);
    Bone2D& root = s_.bones.back();
    root.skeleton = &s_;
    root.length = 200.0f;
    root.name.Assign("QELRoot");
    root.flags |= kBoneRoot | kBoneSpriter;
    for (std::uint32_t m = 0; m < info->m_iNumElements; ++m) {
        Bone2D& bone = s_.bones[m];
        bone.skeleton = &s_;
        const JSONObject* o = AsObject(info->GetElement(static_cast<int>(m)));
        if (!o) return Fail("bone is not an object");
        if (!NonEmpty(o)) return Fail("bone has no elements");
        // Entries of other types are skipped but keep their slot with default values, so "obj"
        // numbers in timelines still line up with obj_info positions.
        if (!IsCaseless(AsString(Member(o, "type")), "bone")) continue;
        const JSONElement* name = Member(o, "name");
        if (!name) return Fail("bone has no name");
        if (!AsString(name)) return Fail("bone name is not a string");
        bone.name.Assign(AsString(name));
        bone.length = 200.0f;
        bone.flags |= kBoneSpriter;
    }
    return true;
}

// Checks only the first animation's shape and bone_ref count. The other animations are checked
// while ReadAnimation reads them.
bool SpriterLoader::CheckFirstAnimation(const JSONArray* all, const char** name) {
    if (!all)
        return Fail(
            "JSON entity has no animation data. Spriter stores its bone heirarchy in the animation data");
    if (all->m_iNumElements == 0) return Fail("no animations found");
    const JSONObject* a = AsObject(all->GetElement(0));
    if (!a) return Fail("animation is not a JSON object");
    if (!NonEmpty(a)) return Fail("animation has no elements");
    *name = AsString(Member(a, "name"));
    if (!*name) return Fail("animation 0 has no name");
    const JSONObject* mainline = AsObject(Member(a, "mainline"));
    if (!mainline) return Fail("animation 0 has no mainline object");
    if (!NonEmpty(mainline)) return Fail("animation mainline has no elements");
    const JSONArray* timelines = AsArray(Member(a, "timeline"));
    if (!timelines) return Fail("animation 0 has no timeline array");
    if (timelines->m_iNumElements == 0) return Fail("animation timeline has no elements");
    const JSONArray* keys = AsArray(Member(mainline, "key"));
    if (!keys) return Fail("animation mainline has no key array");
    if (keys->m_iNumElements == 0) return Fail("animation mainline key array has no elements");
    const JSONObject* first = AsObject(keys->GetElement(0));
    if (!first) return Fail("mainline key is not an object");
    const JSONArray* bones = AsArray(Member(first, "bone_ref"));
    if (!bones) return Fail("mainline key bone_ref is not an array");
    if (bones->m_iNumElements == 0) return Fail("bone_ref keys has no elements");
    // s_.bones includes the root, so the limit is one more than the obj_info count.
    if (bones->m_iNumElements > s_.bones.size())
        return Fail("animation contains more bone references than there are bones");
    return true;
}

const JSONObject* SpriterLoader::Timeline(int index, const char* member) {
    // Negative and too-large indexes both fail, with the failure naming the kind of reference.
    if (index < 0 || static_cast<std::uint32_t>(index) >= timelines_->m_iNumElements) {
        Fail(std::string(member) + " timeline index is out of range");
        return nullptr;
    }
    // A timeline that is not an object has no members.
    static const JSONObject empty;
    const JSONObject* o = AsObject(timelines_->GetElement(index));
    return o ? o : &empty;
}

Bone2D* SpriterLoader::BoneOfReference(const JSONObject* reference, const char* member) {
    int index = 0;
    // A null reference, or one without an integer timeline, resolves to the root bone rather than
    // failing.
    if (!reference || !AsInteger(Member(reference, "timeline"), &index)) return &s_.bones.back();
    const JSONObject* timeline = Timeline(index, member);
    if (!timeline) return nullptr;
    int obj = 0;
    // A timeline without an integer "obj" also resolves to the root. Only an obj outside the bone
    // list fails.
    if (!AsInteger(Member(timeline, "obj"), &obj)) return &s_.bones.back();
    if (obj < 0 || static_cast<std::size_t>(obj) >= s_.bones.size()) {
        Fail(std::string(member) + " timeline obj index is out of range");
        return nullptr;
    }
    return &s_.bones[static_cast<std::size_t>(obj)];
}

// Tracks are laid out from the first mainline key only: one bone track per bone_ref and one slot
// track per object_ref.
bool SpriterLoader::ReadTracks(const JSONObject* firstKey, Animation2D& animation) {
    const JSONArray* bones = firstKey ? AsArray(Member(firstKey, "bone_ref")) : nullptr;
    const JSONArray* objects = firstKey ? AsArray(Member(firstKey, "object_ref")) : nullptr;
    if (bones && bones->m_iNumElements > s_.bones.size())
        return Fail("animation mainline contains more bone references than there are bones. Make sure your "
                    "heirarchy contains the same structure across all animations, use the alpha setting to "
                    "hide items rather than removing them from the heirarchy");
    // Every timeline index stored in a track has passed Timeline's range check. KeysOf indexes
    // timelines_ with it without checking again.
    animation.boneTracks.resize(bones ? bones->m_iNumElements : 0);
    for (std::size_t i = 0; i < animation.boneTracks.size(); ++i) {
        const JSONObject* reference = AsObject(bones->GetElement(static_cast<int>(i)));
        int index = 0;
        if (!reference || !AsInteger(Member(reference, "timeline"), &index))
            return Fail("bone_ref does not have a timeline ID");
        const JSONObject* timeline = Timeline(index, "bone_ref");
        if (!timeline) return false;
        int obj = 0;
        if (!AsInteger(Member(timeline, "obj"), &obj))
            return Fail("bone_ref timeline does not have a bone object");
        if (obj < 0 || static_cast<std::size_t>(obj) >= s_.bones.size())
            return Fail("bone_ref timeline obj index is out of range");
        Anim2DBone& track = animation.boneTracks[i];
        track.timeline = index;
        track.boneIndex = obj;
        // The name is copied from the bone at this point; a later change to the bone does not
        // update it.
        track.boneName = s_.bones[static_cast<std::size_t>(obj)].name;
    }
    const std::size_t objectCount = objects ? objects->m_iNumElements : 0;
    while (s_.slots.size() < objectCount) s_.slots.push_back(std::make_unique<Slot2D>(&s_));
    animation.slotTracks.resize(objectCount);
    for (std::size_t j = 0; j < objectCount; ++j) {
        const JSONObject* reference = AsObject(objects->GetElement(static_cast<int>(j)));
        const JSONString* text = nullptr;
        if (reference) {
            const JSONElement* e = Member(reference, "timeline");
            // Unlike bone_ref, an object_ref timeline must be a JSON string, which is then
            // converted to a number.
            if (e && e->GetType() == kJSONString) text = static_cast<const JSONString*>(e);
        }
        if (!text) return Fail("object_ref does not have a timeline ID");
        const int index = text->m_sValue.ToInt();
        const JSONObject* timeline = Timeline(index, "object_ref");
        if (!timeline) return false;
        Anim2DSlot& track = animation.slotTracks[j];
        track.timeline = index;
        // Slot track j drives slot j, and j is also the index ReadSlotKeys passes to Claim.
        track.slotIndex = static_cast<int>(j);
        if (const char* name = AsString(Member(timeline, "name"))) track.slotName.Assign(name);
    }
    return true;
}

// The key array of a timeline (null when it has none) and whether it gets a closing key.
const JSONArray* SpriterLoader::KeysOf(int timeline, bool* closing) {
    // The index has already been range-checked in ReadTracks.
    const JSONObject* o = AsObject(timelines_->GetElement(timeline));
    const JSONArray* keys = o ? AsArray(Member(o, "key")) : nullptr;
    *closing = false;
    if (!keys || keys->m_iNumElements == 0) return nullptr;
    const float last = TimeOf(keys->GetElement(static_cast<int>(keys->m_iNumElements) - 1));
    *closing = duration_ * kMilliseconds > last + kClosingSlack;
    return keys;
}

struct BoneValues {
    Curve curve;
    float x = 0.0f, y = 0.0f, angle = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
};

// The three keys share one curve and one time, so the rotation, position and scale arrays stay the
// same length.
void AddBoneKeys(Anim2DKeyStore& store, Anim2DBone& track, const BoneValues& v, float time) {
    track.rotations.push_back(RotationKey(store, v.curve, time, v.angle));
    track.positions.push_back(PairKey<0>(store, v.curve, time, v.x, v.y));
    track.scales.push_back(PairKey<1>(store, v.curve, time, v.scaleX, v.scaleY));
}

// Keys join the arrays as they are made and the closing copy of key 0 comes after the last, so a
// failed read leaves the keys built so far and never a null.
bool SpriterLoader::ReadBoneKeys(Anim2DBone& track, CurveKind fallback) {
    bool closing = false;
    const JSONArray* keys = KeysOf(track.timeline, &closing);
    if (!keys) return true;
    // Reserving the full count, including the closing key, means the pushes below never
    // reallocate.
    const std::size_t count = keys->m_iNumElements + (closing ? 1 : 0);
    track.rotations.reserve(count), track.positions.reserve(count), track.scales.reserve(count);
    BoneValues first;
    for (std::uint32_t i = 0; i < keys->m_iNumElements; ++i) {
        const JSONObject* key = AsObject(keys->GetElement(static_cast<int>(i)));
        const JSONObject* bone = key ? AsObject(Member(key, "bone")) : nullptr;
        if (!bone) return Fail("bone timeline does not have a bone key");
        BoneValues v;
        if (!ReadCurve(key, fallback, &v.curve)) return false;
        v.x = scale_ * NumberOr(bone, "x", 0.0f);
        // The file's y axis points up, so y is negated after scaling: y 10 at scale 0.5 becomes
        // -5.
        v.y = -(scale_ * NumberOr(bone, "y", 0.0f));
        v.angle = -NumberOr(bone, "angle", 0.0f);
        v.scaleX = NumberOr(bone, "scale_x", 1.0f);
        v.scaleY = NumberOr(bone, "scale_y", 1.0f);
        // Time is converted to seconds here. The closing copy below is placed at duration_, which
        // is already in seconds.
        AddBoneKeys(*store_, track, v, NumberOr(key, "time", 0.0f) / kMilliseconds);
        if (i == 0) first = v;
    }
    // The closing key repeats key 0's values and curve, so the loop returns to its start pose.
    if (closing) AddBoneKeys(*store_, track, first, duration_);
    return true;
}

// alpha is a byte from 0 to 255. Pivots default to 0 when the key names no image file.
struct ObjectValues {
    Curve curve;
    cSprite* sprite = nullptr;
    std::uint8_t alpha = 255;
    float x = 0.0f, y = 0.0f, angle = 0.0f, scaleX = 1.0f, scaleY = 1.0f, pivotX = 0.0f, pivotY = 0.0f;
};

void AddObjectKeys(Anim2DKeyStore& store, Anim2DSlot& track, const ObjectValues& v, float time) {
    auto color = MakeKey<Anim2DKeyFrameColor, Anim2DKeyFrameColorStepped, Anim2DKeyFrameColorCurved>(
        store, v.curve, time);
    color->alpha = v.alpha;
    track.colors.push_back(std::move(color));
    // The attachment entry has an empty name and the sprite chosen for this key, which is null
    // when the key names no file.
    track.attachments.push_back({time, Utf8String(), v.sprite});
    track.positions.push_back(PairKey<0>(store, v.curve, time, v.x, v.y));
    track.rotations.push_back(RotationKey(store, v.curve, time, v.angle));
    track.scales.push_back(PairKey<1>(store, v.curve, time, v.scaleX, v.scaleY));
    track.offsets.push_back(PairKey<2>(store, v.curve, time, v.pivotX, v.pivotY));
}

// trackIndex is the slot index. Each track claims its own sprite from a file, so two slots showing
// the same image do not share one sprite.
bool SpriterLoader::ReadSlotKeys(Anim2DSlot& track, int trackIndex, CurveKind fallback) {
    bool closing = false;
    const JSONArray* keys = KeysOf(track.timeline, &closing);
    if (!keys) return true;
    const std::size_t count = keys->m_iNumElements + (closing ? 1 : 0);
    track.colors.reserve(count), track.attachments.reserve(count), track.positions.reserve(count);
    track.rotations.reserve(count), track.scales.reserve(count), track.offsets.reserve(count);
    ObjectValues first;
    for (std::uint32_t i = 0; i < keys->m_iNumElements; ++i) {
        const JSONObject* key = AsObject(keys->GetElement(static_cast<int>(i)));
        const JSONObject* object = key ? AsObject(Member(key, "object")) : nullptr;
        if (!object) return Fail("slot timeline does not have an object key");
        ObjectValues v;
        if (!ReadCurve(key, fallback, &v.curve)) return false;
        // Missing folder or file numbers read as -1. A key without either number shows no sprite
        // and keeps zero pivots.
        const int folder = RoundIndex(NumberOr(object, "folder", -1.0f));
        const int file = RoundIndex(NumberOr(object, "file", -1.0f));
        if (folder >= 0 && file >= 0) {
            if (static_cast<std::size_t>(folder) >= s_.folders.size())
                return Fail("object folder index is out of range");
            auto& files = s_.folders[static_cast<std::size_t>(folder)]->files;
            if (static_cast<std::size_t>(file) >= files.size())
                return Fail("object file index is out of range");
            Anim2DFile& source = *files[static_cast<std::size_t>(file)];
            bool created = false;
            // Claim may make a new sprite. When it does, the new sprite is added to the skeleton's
            // attachments, like the ones ReadFile makes.
            v.sprite = source.Claim(trackIndex, &created);
            if (created) s_.attachments.push_back(v.sprite);
            v.pivotX = source.pivotX;
            v.pivotY = source.pivotY;
        }
        v.x = scale_ * NumberOr(object, "x", 0.0f);
        v.y = -(scale_ * NumberOr(object, "y", 0.0f));
        v.angle = -NumberOr(object, "angle", 0.0f);
        v.scaleX = NumberOr(object, "scale_x", 1.0f);
        v.scaleY = NumberOr(object, "scale_y", 1.0f);
        // A key's own pivot_x, and its flipped pivot_y, override the file's pivot. Without them
        // the file's values stay.
        v.pivotX = NumberOr(object, "pivot_x", v.pivotX);
        if (float py = 0.0f; AsNumber(Member(object, "pivot_y"), &py)) v.pivotY = 1.0f - py;
        // Clamped before the conversion (a value that is not a number counts as 0), so that any
        // number converts to a defined byte.
        const float alpha = std::round(NumberOr(object, "a", 1.0f) * 255.0f);
        // For example a = 0.5 gives round(127.5) = 128, a = 2 gives 255, and a negative or NaN
        // alpha gives 0.
        v.alpha = alpha >= 255.0f ? 255 : alpha > 0.0f ? static_cast<std::uint8_t>(alpha) : 0;
        AddObjectKeys(*store_, track, v, NumberOr(key, "time", 0.0f) / kMilliseconds);
        if (i == 0) first = v;
    }
    if (closing) AddObjectKeys(*store_, track, first, duration_);
    return true;
}

// Precondition: keys is not empty, since ReadAnimation returns before this call when it is. The
// last key's time decides whether a closing entry is added.
bool SpriterLoader::ReadMainline(const JSONArray* keys, Animation2D& animation) {
    const std::uint32_t m = keys->m_iNumElements;
    const bool closing =
        duration_ * kMilliseconds > TimeOf(keys->GetElement(static_cast<int>(m) - 1)) + kClosingSlack;
    // Each track's parent and draw-order arrays get one entry per mainline key, indexed by key
    // position, plus the closing entry.
    const std::size_t count = m + (closing ? 1 : 0);
    Bone2D* root = &s_.bones.back();
    for (std::uint32_t i = 0; i < m; ++i) {
        const JSONObject* key = AsObject(keys->GetElement(static_cast<int>(i)));
        const JSONArray* objects = key ? AsArray(Member(key, "object_ref")) : nullptr;
        const JSONArray* bones = key ? AsArray(Member(key, "bone_ref")) : nullptr;
        // A mainline key missing either array sets nothing. Its entries stay null until
        // RemoveNullKeys drops them.
        if (!objects || !bones) continue;
        const float time = NumberOr(key, "time", 0.0f) / kMilliseconds;
        for (std::uint32_t j = 0; j < objects->m_iNumElements; ++j) {
            const JSONObject* reference = AsObject(objects->GetElement(static_cast<int>(j)));
            const char* text = reference ? AsString(Member(reference, "timeline")) : nullptr;
            if (!text) continue;
            Utf8String number;
            number.Assign(text);
            // The parent is the bone that the named bone_ref's timeline points to, not the
            // bone_ref's position.
            Bone2D* parent = root;
            int p = 0;
            // A parent that names no bone reference leaves the sprite on the root.
            if (AsInteger(Member(reference, "parent"), &p) && p >= 0 &&
                static_cast<std::uint32_t>(p) < bones->m_iNumElements) {
                parent = BoneOfReference(AsObject(bones->GetElement(p)), "bone_ref");
                if (!parent) return false;
            }
            // The track is found by the timeline number the reference names, so an object whose
            // timeline has no slot track is ignored.
            Anim2DSlot* track = animation.FindSlotTrack(number.ToInt());
            if (!track) continue;
            // The arrays are sized on the first key that reaches this track. Entries for keys that
            // never name the track stay null.
            if (track->bones.empty()) {
                track->bones.resize(count);
                track->drawOrders.resize(count);
            }
            track->bones[i] = {time, parent};
            // The draw order is the object's position in this mainline key's object_ref list.
            track->drawOrders[i] = {time, static_cast<int>(j)};
            // The closing entry copies key 0's parent and order. If key 0 was skipped, the closing
            // entry stays null and is removed later.
            if (i == 0 && closing) {
                track->bones[count - 1] = {duration_, parent};
                track->drawOrders[count - 1] = {duration_, static_cast<int>(j)};
            }
        }
        for (std::uint32_t j = 0; j < bones->m_iNumElements; ++j) {
            const JSONObject* reference = AsObject(bones->GetElement(static_cast<int>(j)));
            int index = 0;
            if (!reference || !AsInteger(Member(reference, "timeline"), &index)) continue;
            Bone2D* parent = root;
            // Unlike objects, a bone_ref with a numeric parent outside the list fails the load. A
            // fractional parent reads as 0, the first bone_ref.
            if (const JSONElement* e = Member(reference, "parent"); e && e->GetType() == kJSONNumber) {
                int p = 0;
                AsInteger(e, &p);
                if (p < 0 || static_cast<std::uint32_t>(p) >= bones->m_iNumElements)
                    return Fail("bone_ref parent index is out of range");
                parent = BoneOfReference(AsObject(bones->GetElement(p)), "bone_ref");
                if (!parent) return false;
            }
            Anim2DBone* track = animation.FindBoneTrack(index);
            if (!track) continue;
            // The parents array is sized and filled in the same way as the slot arrays above, with
            // key position as the index.
            if (track->parents.empty()) track->parents.resize(count);
            track->parents[i] = {time, parent};
            if (i == 0 && closing) track->parents[count - 1] = {duration_, parent};
        }
    }
    return true;
}

// Entries that no mainline key set have no bone; both slot arrays were set together.
void SpriterLoader::RemoveNullKeys(Animation2D& animation) {
    // Removal keeps the order of the surviving entries by time.
    for (Anim2DBone& track : animation.boneTracks)
        std::erase_if(track.parents, [](const Anim2DKeyFrameBone& k) { return k.bone == nullptr; });
    for (Anim2DSlot& track : animation.slotTracks) {
        std::size_t kept = 0;
        // Compacts bones and draw orders in step, so entry k of both still comes from the same
        // mainline key.
        for (std::size_t i = 0; i < track.bones.size(); ++i) {
            if (!track.bones[i].bone) continue;
            track.bones[kept] = track.bones[i];
            if (i < track.drawOrders.size()) track.drawOrders[kept] = track.drawOrders[i];
            ++kept;
        }
        track.bones.resize(kept);
        track.drawOrders.resize(std::min(kept, track.drawOrders.size()));
    }
}

bool SpriterLoader::ReadAnimation(const JSONObject* o, Animation2D& animation) {
    // Runs before the null check, so every folder's keys are freed even for an animation entry
    // that is not an object.
    for (auto& folder : s_.folders) folder->FreeAllKeys();
    if (!o) return Fail("animation entry is not an object");
    // store_ and duration_ must be set before any keys are read, because AddBoneKeys,
    // AddObjectKeys and KeysOf use them.
    store_ = &animation.keyStore;
    if (const char* name = AsString(Member(o, "name"))) animation.name.Assign(name);
    float length = 0.0f;
    if (!AsNumber(Member(o, "length"), &length)) return Fail("animation entry does not have a length");
    // The file's length is in milliseconds: 1500 becomes 1.5 seconds. It is stored both on the
    // animation and for the loader's own comparisons.
    animation.duration = duration_ = length / kMilliseconds;
    const JSONObject* mainline = AsObject(Member(o, "mainline"));
    if (!mainline) return Fail("animation entry does not have a mainline or the mainline is not an object");
    const JSONArray* keys = AsArray(Member(mainline, "key"));
    if (!keys) return Fail("animation mainline does not contain any keys or the keys are not an array");
    // An empty mainline key array is not an error. The animation keeps its name and duration but
    // gets no tracks.
    if (keys->m_iNumElements == 0) return true;
    timelines_ = AsArray(Member(o, "timeline"));
    if (!timelines_) return Fail("animation entry does not have a timeline or the timeline is not an array");
    const JSONObject* firstKey = AsObject(keys->GetElement(0));
    // An invalid curve_type on the first mainline key fails the load, because every timeline key
    // without its own curve_type would use it.
    const CurveKind fallback = CurveOf(firstKey, kLinear);
    if (fallback == kCurveInvalid) return Fail(kUnsupportedCurve);
    if (!ReadTracks(firstKey, animation)) return false;
    for (Anim2DBone& track : animation.boneTracks)
        if (!ReadBoneKeys(track, fallback)) return false;
    for (std::size_t j = 0; j < animation.slotTracks.size(); ++j)
        if (!ReadSlotKeys(animation.slotTracks[j], static_cast<int>(j), fallback)) return false;
    return ReadMainline(keys, animation);
}

void SpriterLoader::Load(const char* fileName) {
    // The mode flag is set first, so it is set even if the load fails.
    s_.spriterMode = 1;
    std::string name(fileName ? fileName : "");
    std::replace(name.begin(), name.end(), '\\', '/');
    // base_ keeps the directory including its slash. A name with no slash, or whose only slash is
    // at position 0, leaves base_ empty.
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0)
        base_ = name.substr(0, slash + 1);
    std::unique_ptr<JSONElement> tree(LoadJSONFile(fileName));
    // When LoadJSONFile returns null, Load returns without reporting anything itself.
    if (!tree) return;
    const JSONObject* root = AsObject(tree.get());
    if (!root) {
        Fail("JSON root is not an object");
        return;
    }
    // Folders come first because object keys refer to their files by index.
    if (!ReadFolders(root)) return;
    const JSONArray* entities = AsArray(Member(root, "entity"));
    if (!entities) {
        Fail("JSON entity is missing or not an array");
        return;
    }
    if (entities->m_iNumElements == 0) {
        Fail("no entities found");
        return;
    }
    if (entities->m_iNumElements > 1)
        ReportWarning("Spriter skeleton contains more than one entity, QEL will only load the first entity");
    const JSONObject* entity = AsObject(entities->GetElement(0));
    if (!entity) {
        Fail("entity 0 is not an object");
        return;
    }
    // Bones must exist before animations, because track layout and parent lookup index s_.bones.
    if (!ReadBones(entity)) return;
    const JSONArray* all = AsArray(Member(entity, "animation"));
    const char* firstName = nullptr;
    if (!CheckFirstAnimation(all, &firstName)) return;
    const std::string first(firstName);
    // Every animation entry gets an Animation2D, even those after a failure. Those later entries
    // stay default.
    s_.animations.resize(all->m_iNumElements);
    for (std::uint32_t a = 0; a < all->m_iNumElements; ++a) {
        Animation2D& animation = s_.animations[a];
        const bool read = ReadAnimation(AsObject(all->GetElement(static_cast<int>(a))), animation);
        // Also after a failure: the half-read animation's plain keys hold no null.
        RemoveNullKeys(animation);
        // Sample tables are built for each animation read so far, including the one that failed,
        // before the loop stops.
        animation.BuildSampleTables();
        if (!read) return;
    }
    // The tree is freed here, which is why the first animation's name was copied into first
    // beforehand.
    tree.reset();
    // Poses the skeleton at time 0 of the first animation. An empty name skips this.
    if (!first.empty()) s_.SetAnimationFrame(first.c_str(), 0.0f, 0.0f);
}

} // namespace

// The loader is a temporary object, so base_ and the other per-load state never carry over between
// calls.
void Skeleton2D::LoadFromSpriterFile(const char* fileName, float scale) {
    SpriterLoader(*this, scale).Load(fileName);
}

} // namespace QEL
