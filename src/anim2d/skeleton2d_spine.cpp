// Skeletons from Spine-style JSON files: bones, slots, the region attachments of the default skin
// as sprites showing atlas sub-images, and the animations' timelines. The file's y axis points up
// and its angles turn the other way, so every y and angle is negated.
#include "anim2d/skeleton2d.h"

#include "anim2d/skeleton2d_json.h"
#include "foundation/app_errors.h"
#include "foundation/json.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace QEL {

namespace {

using namespace SkeletonJSON;

// Every error reported by this loader begins with this text.
constexpr const char* kFailPrefix = "Failed to load Spine skeleton, ";

// Fail always returns false, so readers can write "return Fail(...)" and stop at the first error.
bool Fail(const char* ending) {
    ReportError((std::string(kFailPrefix) + ending).c_str());
    return false;
}

// Read as "%x" would, keeping the low 32 bits so that long texts cannot overflow; no digits at all
// keep opaque white.
std::uint32_t ParseColor(const char* text) {
    // A missing colour string gives opaque white, the same result as a string with no digits.
    if (!text) return 0xFFFFFFFFu;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    // A leading '-' negates the result modulo 2^32, so "-1" reads as 0xFFFFFFFF.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // The "0x" prefix is skipped only when a hex digit follows it. "0xg" therefore reads its "0"
    // as the value 0, not as opaque white.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[2])))
        text += 2;
    std::uint32_t value = 0;
    bool any = false;
    for (; std::isxdigit(static_cast<unsigned char>(*text)); ++text) {
        const char c = *text;
        const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                             : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        // Shifting drops the high digits. "AABBCCDDEE" keeps its last eight digits and reads as
        // 0xBBCCDDEE.
        value = (value << 4) | digit;
        any = true;
    }
    if (!any) return 0xFFFFFFFFu;
    return negative ? 0u - value : value;
}

// These are the error texts for one timeline kind, letting ReadTimeline report in that kind's
// words.
struct TimelineText {
    const char* notArray;
    const char* notObject;
    const char* curveLength;
    const char* curveValues;
    const char* time;
};

const TimelineText kRotateText = {
    "JSON animation bone rotation is not an array", "JSON rotation keyframe is not an object",
    "JSON rotation keyframe curve must have 4 values", "JSON rotation keyframe curve values must be numbers",
    "JSON rotation keyframe must have a time value"};
const TimelineText kTranslateText = {"JSON animation bone translation is not an array",
                                     "JSON translation keyframe is not an object",
                                     "JSON translation keyframe curve must have 4 values",
                                     "JSON translation keyframe curve values must be numbers",
                                     "JSON translation keyframe must have a time value"};
const TimelineText kScaleText = {
    "JSON animation bone scale is not an array", "JSON scale keyframe is not an object",
    "JSON scale keyframe curve must have 4 values", "JSON scale keyframe curve values must be numbers",
    "JSON scale keyframe must have a time value"};
const TimelineText kColorText = {
    "JSON animation slot color is not an array", "JSON color keyframe is not an object",
    "JSON color keyframe curve must have 4 values", "JSON color keyframe curve values must be numbers",
    "JSON color keyframe must have a time value"};

// Constructs the key of the class the "curve" member picks; null after a curve failure.
template <class Plain, class Stepped, class Curved>
std::unique_ptr<Plain> MakeKey(const JSONObject* key, const TimelineText& text) {
    // A curve of "stepped" makes a stepped key and a 4-number array makes a curved key. An absent
    // curve, another string or any other type makes a linear key.
    const JSONElement* curve = key->GetElement("curve");
    if (const char* s = AsString(curve); s && std::strcmp(s, "stepped") == 0)
        return std::make_unique<Stepped>();
    if (const JSONArray* a = AsArray(curve)) {
        // An array of any length other than four fails; it is not treated as linear.
        if (a->m_iNumElements != 4) {
            Fail(text.curveLength);
            return nullptr;
        }
        float c[4];
        for (int i = 0; i < 4; ++i) {
            if (!AsNumber(a->GetElement(i), &c[i])) {
                Fail(text.curveValues);
                return nullptr;
            }
        }
        auto k = std::make_unique<Curved>();
        k->c1x = c[0], k->c1y = c[1], k->c2x = c[2], k->c2y = c[3];
        return k;
    }
    return std::make_unique<Plain>();
}

// Reads one timeline array; each key joins the track as soon as it is made, so a failure leaves
// the keys built so far (the one being read with zero for values not yet read) and never a null.
template <class Plain, class Stepped, class Curved, class Values>
bool ReadTimeline(const JSONElement* member, const TimelineText& text, KeyArray<Plain>& keys, float& duration,
                  Values readValues) {
    const JSONArray* array = AsArray(member);
    if (!array) return Fail(text.notArray);
    // A present member that is not an array fails above, while an absent member never reaches this
    // function and leaves the track empty.
    keys.reserve(array->m_iNumElements);
    for (std::uint32_t i = 0; i < array->m_iNumElements; ++i) {
        const JSONObject* key = AsObject(array->GetElement(static_cast<int>(i)));
        if (!key) return Fail(text.notObject);
        std::unique_ptr<Plain> made = MakeKey<Plain, Stepped, Curved>(key, text);
        if (!made) return false;
        Plain& k = *made;
        // Fields are zeroed before the key joins the track, so a key cut short by a failure holds
        // zeros, not indeterminate values.
        k.time = 0.0f;
        if constexpr (std::is_same_v<Plain, Anim2DKeyFrameColor>) k.red = k.green = k.blue = k.alpha = 0;
        keys.push_back(std::move(made));
        if (!AsNumber(key->GetElement("time"), &k.time)) return Fail(text.time);
        // Duration keeps the largest time seen across every timeline of the animation. Times below
        // the current value, including negative ones, never lower it.
        if (k.time > duration) duration = k.time;
        if (!readValues(key, k)) return false;
    }
    return true;
}

bool ReadBoneTrack(const JSONObject* o, Anim2DBone& track, float scale, float& duration) {
    // Each timeline is optional; an absent member leaves its key array empty.
    if (const JSONElement* m = o->GetElement("rotate")) {
        if (!ReadTimeline<Anim2DKeyFrameRotation, Anim2DKeyFrameRotationStepped,
                          Anim2DKeyFrameRotationCurved>(
                m, kRotateText, track.rotations, duration,
                [](const JSONObject* key, Anim2DKeyFrameRotation& k) {
                    if (!AsNumber(key->GetElement("angle"), &k.angle))
                        return Fail("JSON rotation keyframe must have an angle value");
                    // Angles are negated because the file's angles turn the other way.
                    k.angle = -k.angle;
                    return true;
                }))
            return false;
    }
    if (const JSONElement* m = o->GetElement("translate")) {
        if (!ReadTimeline<Anim2DKeyFramePosition, Anim2DKeyFramePositionStepped,
                          Anim2DKeyFramePositionCurved>(
                m, kTranslateText, track.positions, duration,
                [scale](const JSONObject* key, Anim2DKeyFramePosition& k) {
                    if (!AsNumber(key->GetElement("x"), &k.x))
                        return Fail("JSON translation keyframe must have an X value");
                    k.x *= scale;
                    if (!AsNumber(key->GetElement("y"), &k.y))
                        return Fail("JSON translation keyframe must have a Y value");
                    // Example: y 10 at scale 0.5 becomes -5. Scale keys below are neither scaled
                    // nor negated.
                    k.y = -(scale * k.y);
                    return true;
                }))
            return false;
    }
    if (const JSONElement* m = o->GetElement("scale")) {
        if (!ReadTimeline<Anim2DKeyFrameScale, Anim2DKeyFrameScaleStepped, Anim2DKeyFrameScaleCurved>(
                m, kScaleText, track.scales, duration, [](const JSONObject* key, Anim2DKeyFrameScale& k) {
                    if (!AsNumber(key->GetElement("x"), &k.x))
                        return Fail("JSON scale keyframe must have an X value");
                    if (!AsNumber(key->GetElement("y"), &k.y))
                        return Fail("JSON scale keyframe must have a Y value");
                    return true;
                }))
            return false;
    }
    return true;
}

bool ReadSlotTrack(Skeleton2D& s, const JSONObject* o, const char* slotName, Anim2DSlot& track,
                   float& duration) {
    if (const JSONElement* m = o->GetElement("color")) {
        if (!ReadTimeline<Anim2DKeyFrameColor, Anim2DKeyFrameColorStepped, Anim2DKeyFrameColorCurved>(
                m, kColorText, track.colors, duration, [](const JSONObject* key, Anim2DKeyFrameColor& k) {
                    const char* text = AsString(key->GetElement("color"));
                    if (!text) return Fail("JSON color keyframe must have an color value");
                    // The colour is read as RRGGBBAA: "FF000080" gives red 255, green 0, blue 0
                    // and alpha 128.
                    const std::uint32_t c = ParseColor(text);
                    k.red = static_cast<std::uint8_t>(c >> 24), k.green = static_cast<std::uint8_t>(c >> 16);
                    k.blue = static_cast<std::uint8_t>(c >> 8), k.alpha = static_cast<std::uint8_t>(c);
                    return true;
                }))
            return false;
    }
    if (const JSONElement* m = o->GetElement("attachment")) {
        const JSONArray* array = AsArray(m);
        if (!array) return Fail("JSON animation slot attachment is not an array");
        track.attachments.reserve(array->m_iNumElements);
        for (std::uint32_t i = 0; i < array->m_iNumElements; ++i) {
            const JSONObject* key = AsObject(array->GetElement(static_cast<int>(i)));
            if (!key) return Fail("JSON attachment keyframe is not an object");
            // Attachment keys are plain, with no curve member, and the key is added before its
            // time is read.
            Anim2DKeyFrameAttachment& k = track.attachments.emplace_back();
            if (!AsNumber(key->GetElement("time"), &k.time))
                return Fail("JSON attachment keyframe must have a time value");
            if (k.time > duration) duration = k.time;
            // A key without a string name keeps its default name and sprite, and a failed lookup
            // is not an error.
            if (const char* name = AsString(key->GetElement("name"))) {
                // The slot-qualified name matches the "slot:entry" names that ReadAttachments
                // gives to sprites.
                k.name.Assign((std::string(slotName) + ":" + name).c_str());
                k.sprite = s.FindAttachment(k.name.GetText());
            }
        }
    }
    return true;
}

bool ReadBones(Skeleton2D& s, const JSONObject* root, float scale) {
    const JSONArray* array = AsArray(root->GetElement("bones"));
    if (!array) return Fail("JSON bones is missing or not an array");
    if (array->m_iNumElements == 0) return Fail("no bones found");
    // All bones are created before any are filled, so the parent pointers taken below stay valid;
    // the vector never grows again in this function.
    s.bones.resize(array->m_iNumElements);
    for (Bone2D& b : s.bones) b.skeleton = &s;
    // First index of each name so far: a parent can only be an earlier bone (or the bone itself),
    // and long chains stay linear.
    std::unordered_map<std::string, std::size_t> firstByName;
    for (std::size_t i = 0; i < s.bones.size(); ++i) {
        Bone2D& b = s.bones[i];
        const JSONObject* o = AsObject(array->GetElement(static_cast<int>(i)));
        if (!o) return Fail("bone is not an object");
        if (!NonEmpty(o)) return Fail("bone has no elements");
        const JSONElement* name = o->GetElement("name");
        if (!name) return Fail("bone has no name");
        if (!AsString(name)) return Fail("bone name is not a string");
        b.name.Assign(AsString(name));
        // emplace keeps the first index of a duplicated name. The bone is registered before its
        // parent is looked up, so it can name itself.
        firstByName.emplace(AsString(name), i);
        if (const char* parent = AsString(o->GetElement("parent"))) {
            auto it = firstByName.find(parent);
            // An unknown parent leaves the bone with a null parent and without the root flag.
            b.parent = it == firstByName.end() ? nullptr : &s.bones[it->second];
        } else {
            b.flags |= kBoneRoot;
        }
        b.length = NumberOr(o, "length", 0.0f);
        b.setupX = scale * NumberOr(o, "x", 0.0f);
        b.setupY = -(scale * NumberOr(o, "y", 0.0f));
        b.setupAngle = -NumberOr(o, "rotation", 0.0f);
        b.setupScaleX = NumberOr(o, "scaleX", 1.0f);
        b.setupScaleY = NumberOr(o, "scaleY", 1.0f);
        // Each inherit flag is cleared only by an explicit boolean false. An absent member or one
        // of another type sets the flag.
        for (auto [member, flag] :
             {std::pair{"inheritRotation", kBoneInheritRotation}, {"inheritScale", kBoneInheritScale}}) {
            const JSONElement* e = o->GetElement(member);
            if (e && e->GetType() == kJSONBool && !static_cast<const JSONBool*>(e)->m_bValue)
                b.flags &= ~flag;
            else
                b.flags |= flag;
        }
        // The current pose starts out equal to the setup pose.
        b.localX = b.setupX, b.localY = b.setupY, b.localAngle = b.setupAngle;
        b.localScaleX = b.setupScaleX, b.localScaleY = b.setupScaleY;
    }
    return true;
}

bool ReadSlots(Skeleton2D& s, const JSONObject* root) {
    const JSONArray* array = AsArray(root->GetElement("slots"));
    if (!array) return Fail("JSON slots is missing or not an array");
    if (array->m_iNumElements == 0) return Fail("no slots found");
    s.slots.reserve(array->m_iNumElements);
    for (std::uint32_t i = 0; i < array->m_iNumElements; ++i) {
        // The slot joins the skeleton before it is checked, so a failure leaves a partly filled
        // slot in the list.
        Slot2D& slot = *s.slots.emplace_back(std::make_unique<Slot2D>(&s));
        // The draw order is the slot's position in the file's array.
        slot.drawOrder = static_cast<int>(i);
        const JSONObject* o = AsObject(array->GetElement(static_cast<int>(i)));
        if (!o) return Fail("slot is not an object");
        if (!NonEmpty(o)) return Fail("slot has no elements");
        const JSONElement* name = o->GetElement("name");
        if (!name) return Fail("slot has no name");
        if (!AsString(name)) return Fail("slot name is not a string");
        slot.name.Assign(AsString(name));
        const JSONElement* bone = o->GetElement("bone");
        if (!bone) return Fail("slot has no bone");
        if (!AsString(bone)) return Fail("slot bone is not a string");
        // Bones must already be loaded, since the slot's bone is found by name and a missing bone
        // fails the load.
        slot.bone = slot.setupBone = s.FindBone(AsString(bone));
        if (!slot.bone) return Fail("slot bone does not exist");
        slot.color = slot.setupColor = ParseColor(AsString(o->GetElement("color")));
    }
    return true;
}

// Missing or empty skins are skipped silently, and only the "default" skin is read.
void ReadAttachments(Skeleton2D& s, const JSONObject* root, float scale, cImage* atlas) {
    const JSONObject* skins = AsObject(root->GetElement("skins"));
    if (!NonEmpty(skins)) return;
    const JSONObject* skin = AsObject(skins->GetElement("default"));
    if (!NonEmpty(skin)) return;
    // The total counts entries under every skin key, including keys that are not slots, and only
    // sets the reservation size.
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < skin->m_iNumPairs; ++i)
        if (const JSONObject* o = AsObject(skin->m_pPairs[i]->m_pElement)) total += o->m_iNumPairs;
    if (total == 0) return;
    s.attachments.reserve(total);
    for (const auto& slot : s.slots) {
        // Only skin entries whose key names an existing slot are read.
        const JSONObject* entries = AsObject(skin->GetElement(slot->name.GetText()));
        if (!NonEmpty(entries)) continue;
        for (std::uint32_t i = 0; i < entries->m_iNumPairs; ++i) {
            const JSONObject* a = AsObject(entries->m_pPairs[i]->m_pElement);
            if (!a) continue;
            const char* type = AsString(a->GetElement("type"));
            // An entry with no type is treated as a region, and entries of any other type are
            // skipped.
            if (type && std::strcmp(type, "region") != 0) continue;
            const char* key = entries->m_pPairs[i]->m_sName.GetText();
            auto* sprite = new cSprite();
            // Sprites start hidden; ReadSetupAttachments shows the ones named as a slot's setup
            // attachment.
            sprite->flags &= ~kSpriteVisible;
            sprite->SetTransparency(1);
            s.attachments.push_back(sprite);
            sprite->name.Assign((std::string(slot->name.GetText()) + ":" + key).c_str());
            if (atlas) {
                const char* region = AsString(a->GetElement("name"));
                auto* image = new cImage();
                // The atlas sub-image is named by the entry's "name" member, or else by its key.
                // On failure the image is deleted and the sprite keeps no image.
                if (image->LoadSubImage(atlas, region ? region : key, true))
                    sprite->SetImage(image, false);
                else
                    delete image;
            }
            sprite->SetPositionByOffset(scale * NumberOr(a, "x", 0.0f), -(scale * NumberOr(a, "y", 0.0f)));
            float rotation = 0.0f;
            if (AsNumber(a->GetElement("rotation"), &rotation)) sprite->SetAngle(-rotation);
            // Without width or height the size defaults to 10, which is not multiplied by scale.
            float w = 10.0f, h = 10.0f;
            if (AsNumber(a->GetElement("width"), &w)) w *= scale;
            if (AsNumber(a->GetElement("height"), &h)) h *= scale;
            sprite->SetSize(w, h, false);
            const float sx = NumberOr(a, "scaleX", 1.0f), sy = NumberOr(a, "scaleY", 1.0f);
            // A negative scale becomes a flip on that axis with the scale's magnitude.
            sprite->SetScaleByOffset(std::fabs(sx), std::fabs(sy));
            sprite->SetFlip(sx < 0.0f, sy < 0.0f);
        }
    }
}

void ReadSetupAttachments(Skeleton2D& s, const JSONObject* root) {
    const JSONArray* array = AsArray(root->GetElement("slots"));
    // A missing slots array simply ends the loop; ReadSlots has already rejected that case before
    // this runs.
    for (std::uint32_t i = 0; array && i < array->m_iNumElements; ++i) {
        const JSONObject* o = AsObject(array->GetElement(static_cast<int>(i)));
        if (!NonEmpty(o)) continue;
        Slot2D* slot = s.FindSlot(AsString(o->GetElement("name")));
        const char* attachment = AsString(o->GetElement("attachment"));
        if (!slot || !attachment) continue;
        cSprite* sprite = s.FindAttachment((std::string(slot->name.GetText()) + ":" + attachment).c_str());
        // The setup attachment is set even when no sprite was found, which leaves it null.
        slot->attachment = slot->setupAttachment = sprite;
        if (!sprite) continue;
        sprite->bone = slot->bone;
        sprite->flags |= kSpriteVisible;
        const std::uint32_t c = slot->color;
        // The slot's RRGGBBAA colour is split into its four bytes for the sprite.
        sprite->SetColor(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
}

bool ReadAnimations(Skeleton2D& s, const JSONObject* root, float scale) {
    const JSONObject* all = AsObject(root->GetElement("animations"));
    if (!all) return Fail("JSON animations is missing or not an object");
    if (all->m_iNumPairs == 0) return Fail("no animations found");
    // Animations are stored in the order of the file's pairs, each taking its pair's key as its
    // name.
    s.animations.resize(all->m_iNumPairs);
    for (std::uint32_t i = 0; i < all->m_iNumPairs; ++i) {
        Animation2D& animation = s.animations[i];
        const JSONObject* o = AsObject(all->m_pPairs[i]->m_pElement);
        if (!o) return Fail("JSON animation is missing or not an object");
        animation.name = all->m_pPairs[i]->m_sName;
        if (const JSONElement* m = o->GetElement("bones")) {
            const JSONObject* bones = AsObject(m);
            if (!bones) return Fail("JSON bone animation is not an object");
            // Tracks are sized by pair count. A pair whose bone is missing is skipped with a
            // warning and leaves a default-constructed track at its index.
            animation.boneTracks.resize(bones->m_iNumPairs);
            for (std::uint32_t b = 0; b < bones->m_iNumPairs; ++b) {
                const int index = s.FindBoneIndex(bones->m_pPairs[b]->m_sName.GetText());
                if (index < 0) {
                    ReportWarning(
                        "Warning when load Spine skeleton, animation found for bone that doesn't exist");
                    continue;
                }
                const JSONObject* track = AsObject(bones->m_pPairs[b]->m_pElement);
                if (!track) return Fail("JSON animation bone is not an object");
                Anim2DBone& t = animation.boneTracks[b];
                t.boneName = s.bones[static_cast<std::size_t>(index)].name;
                t.boneIndex = index;
                // All tracks of one animation share its duration, which grows to the latest key
                // time of any track.
                if (!ReadBoneTrack(track, t, scale, animation.duration)) return false;
            }
        }
        if (const JSONElement* m = o->GetElement("slots")) {
            const JSONObject* slots = AsObject(m);
            if (!slots) return Fail("JSON slot animation is not an object");
            // As for bones, a track for a missing slot stays default-constructed at its index.
            animation.slotTracks.resize(slots->m_iNumPairs);
            for (std::uint32_t k = 0; k < slots->m_iNumPairs; ++k) {
                const int index = s.FindSlotIndex(slots->m_pPairs[k]->m_sName.GetText());
                if (index < 0) {
                    ReportWarning(
                        "Warning when load Spine skeleton, animation found for slot that doesn't exist");
                    continue;
                }
                const JSONObject* track = AsObject(slots->m_pPairs[k]->m_pElement);
                if (!track) return Fail("JSON animation slot is not an object");
                Anim2DSlot& t = animation.slotTracks[k];
                const Slot2D& slot = *s.slots[static_cast<std::size_t>(index)];
                t.slotName = slot.name;
                t.slotIndex = index;
                if (!ReadSlotTrack(s, track, slot.name.GetText(), t, animation.duration)) return false;
            }
        }
    }
    return true;
}

} // namespace

void Skeleton2D::LoadFromSpineFile(const char* fileName, float scale, cImage* atlas, bool loadAnimations) {
    // When the file cannot be loaded nothing happens; the parsed tree is freed on return either
    // way.
    std::unique_ptr<JSONElement> tree(LoadJSONFile(fileName));
    if (tree) LoadFromSpineTree(tree.get(), scale, atlas, loadAnimations);
}

void Skeleton2D::LoadFromSpineTree(const JSONElement* tree, float scale, cImage* atlas, bool loadAnimations) {
    const JSONObject* root = AsObject(tree);
    if (!root) {
        Fail("JSON root is not an object");
        return;
    }
    ownsAttachmentImages = true;
    // The order matters: slots look up bones, attachments are read per slot, setup attachments
    // need the sprites, and animation keys look up sprites by name. Only bones and slots can stop
    // the load.
    if (!ReadBones(*this, root, scale) || !ReadSlots(*this, root)) return;
    ReadAttachments(*this, root, scale, atlas);
    ReadSetupAttachments(*this, root);
    // The result of reading animations is not checked, so a failure keeps whatever was read before
    // it.
    if (loadAnimations) ReadAnimations(*this, root, scale);
}

} // namespace QEL
