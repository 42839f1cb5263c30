// Skeleton records: lookups, playback, sampling and bone world transforms.
#include "anim2d/skeleton2d.h"

#include "foundation/app_errors.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

namespace QEL {

namespace {

// The index of the key that governs time t, or -1 before the first key. The cached index moves
// from where the last frame left it, so sequential playback steps over few keys.
template <class Keys, class TimeOf>
int FindKeyIn(const Keys& keys, std::uint32_t n, float first, float t, std::uint32_t& cache, TimeOf timeOf) {
    // A cache left past the end, for example by a longer array sampled before, restarts at the
    // first key. That keeps keys[i] in range once n > 0; with n == 0 the reset is harmless because
    // the next line returns.
    if (cache >= n) cache = 0;
    // Empty arrays and times before the first key find nothing, so callers keep their default
    // values.
    if (n == 0 || t < first) return -1;
    std::uint32_t i = cache;
    // A hit on the cached key, or a single key already reached, returns without moving the cache,
    // which is already right.
    if (timeOf(keys[i]) == t || n == 1) return static_cast<int>(i);
    // Forward onto a key whose time equals t, so that a time on a key gives that key's value
    // however far the cache was.
    if (t > timeOf(keys[i])) {
        while (i < n - 1 && t >= timeOf(keys[i + 1])) ++i;
    }
    // Backward only when t lies before the cached key. Since t >= first here, the walk stops on
    // the last key at or before t. Example: keys at 0, 1, 2, 3, cache 3, t = 1.5: 3 and 2 are past
    // t, so it stops at index 1. Forward from cache 0 with t = 2, it steps to index 2 and stops
    // before key 3.
    if (t < timeOf(keys[i])) {
        while (i > 0 && timeOf(keys[i]) > t) --i;
    }
    // Each found index is kept, so the next frame's search starts here and sequential playback
    // steps over at most a few keys.
    cache = i;
    return static_cast<int>(i);
}

template <class Keys, class TimeOf>
int FindKey(const Keys& keys, float t, std::uint32_t& cache, TimeOf timeOf) {
    // The first time is read only when there is a key; with none, FindKeyIn returns -1 whatever
    // first is.
    const auto n = static_cast<std::uint32_t>(keys.size());
    return FindKeyIn(keys, n, n ? timeOf(keys[0]) : 0.0f, t, cache, timeOf);
}

// KeyTime reads through the owning pointers of interpolated key arrays; PlainTime reads key values
// held directly.
template <class K>
float KeyTime(const std::unique_ptr<K, Anim2DKeyDelete>& key) {
    return key->time;
}
template <class K>
float PlainTime(const K& key) {
    return key.time;
}

// Samples an array of interpolated keys; false leaves the outputs alone.
template <class K, class... Out>
bool SampleKeys(const KeyArray<K>& keys, float t, std::uint32_t& cache, Out*... out) {
    // Found index i is the last key at or before t; the next key, if any, is the one interpolated
    // toward.
    const int found = FindKey(keys, t, cache, KeyTime<K>);
    if (found < 0) return false;
    const auto i = static_cast<std::size_t>(found);
    // The last key, or a time exactly on a key, gives that key alone with a fraction of 0.
    if (i + 1 >= keys.size() || keys[i]->time == t) {
        keys[i]->Interpolate(nullptr, 0.0f, out...);
        return true;
    }
    // Example: keys at 1.0 and 3.0 and t = 1.5 give a fraction of (1.5 - 1.0) / 2.0 = 0.25 toward
    // the next key.
    const float span = keys[i + 1]->time - keys[i]->time;
    // A next key at the same or an earlier time would divide by zero or give a negative fraction,
    // so the later key is taken whole.
    if (span <= 0.0f) {
        keys[i + 1]->Interpolate(nullptr, 0.0f, out...);
        return true;
    }
    keys[i]->Interpolate(keys[i + 1].get(), (t - keys[i]->time) / span, out...);
    return true;
}

// A sample's rows: own alone (next null) or own toward next by t, as SampleKeys picks its keys.
struct RowSpan {
    const Anim2DSampleRow* own = nullptr;
    const Anim2DSampleRow* next = nullptr;
    // The fraction from own toward next, 0 when next is null.
    float t = 0.0f;
};

float RowTime(const Anim2DSampleRow& row) {
    return row.time;
}

// The rows a found index gives, as SampleKeys picks its keys.
RowSpan SpanAt(const Anim2DSampleTable& table, int found, float t) {
    // Callers pass only found >= 0; the three cases match SampleKeys one for one, so built tables
    // and key arrays give the same values.
    const auto i = static_cast<std::size_t>(found);
    const Anim2DSampleRow* rows = table.rows;
    if (i + 1 >= table.count || rows[i].time == t) return {&rows[i], nullptr, 0.0f};
    const float length = rows[i + 1].time - rows[i].time;
    if (length <= 0.0f) return {&rows[i + 1], nullptr, 0.0f};
    return {&rows[i], &rows[i + 1], (t - rows[i].time) / length};
}

// The searches of one table at one time. Each value keeps its own cached index, as its key array
// would; a search from the index the last one started at lands where it did and leaves the index
// it left, so that one is not repeated.
class RowSearch {
public:
    // The table is held by reference, so a search lives only within the sampling call that made
    // it.
    RowSearch(const Anim2DSampleTable& table, float t) : table_(table), t_(t) {}
    // Example: the color and position caches both sit at 4. The first Find searches, moves the
    // cache to 6 and returns 6. The second starts at 4 as well, so it is handed 6 and its cache
    // set to 6 without a search.
    int Find(std::uint32_t& cache) {
        if (!done_ || cache != start_) {
            start_ = cache;
            const std::span<const Anim2DSampleRow> rows(table_.rows, table_.count);
            found_ = FindKeyIn(rows, table_.count, table_.first, t_, cache, RowTime);
            end_ = cache;
            done_ = true;
        }
        cache = end_;
        return found_;
    }
    // The callers pass kind 0 for position, 1 for scale and 2 for offset. Before the first row
    // nothing is written and false is returned.
    bool Pair(int kind, std::uint32_t& cache, float* x, float* y) {
        const int found = Find(cache);
        if (found < 0) return false;
        const RowSpan s = SpanAt(table_, found, t_);
        InterpolateRowPair(*s.own, s.next, table_.curves, s.t, kind, x, y);
        return true;
    }
    // As Pair, for the one angle value of a row.
    void Angle(std::uint32_t& cache, float* angle) {
        const int found = Find(cache);
        if (found < 0) return;
        const RowSpan s = SpanAt(table_, found, t_);
        InterpolateRowAngle(*s.own, s.next, table_.curves, s.t, angle);
    }

private:
    const Anim2DSampleTable& table_;
    float t_;
    // False until the first search; until then start_, end_ and found_ mean nothing.
    bool done_ = false;
    // start_ is the cache value the stored search began from; end_ is the cache value it left.
    std::uint32_t start_ = 0, end_ = 0;
    int found_ = -1;
};

// Outputs without a key at t are left untouched, so the caller's defaults stand: 0 offsets and
// angle, 1 scale. A built track samples position, rotation and scale from one shared row table;
// other tracks sample three arrays.
void SampleBoneTrack(const Anim2DBone& track, const Anim2DSampleTable& table, float t, std::uint32_t* keys,
                     float* x, float* y, float* angle, float* scaleX, float* scaleY) {
    if (table.built) {
        RowSearch search(table, t);
        search.Pair(0, keys[kBoneKeyPosition], x, y);
        search.Angle(keys[kBoneKeyRotation], angle);
        search.Pair(1, keys[kBoneKeyScale], scaleX, scaleY);
        return;
    }
    // Each array moves its own cached index in keys, indexed by the kBoneKey constants.
    SampleKeys(track.positions, t, keys[kBoneKeyPosition], x, y);
    SampleKeys(track.rotations, t, keys[kBoneKeyRotation], angle);
    SampleKeys(track.scales, t, keys[kBoneKeyScale], scaleX, scaleY);
}

template <class K>
const K* SamplePlain(const PlainKeyArray<K>& keys, float t, std::uint32_t& cache) {
    const int found = FindKey(keys, t, cache, PlainTime<K>);
    return found < 0 ? nullptr : &keys[static_cast<std::size_t>(found)];
}
template <class K>
const K* SamplePlain(const Anim2DPlainSpan<K>& span, float t, std::uint32_t& cache) {
    // The span carries its first time, so no key is read to learn it.
    const int found = FindKeyIn(span.keys, span.count, span.first, t, cache, PlainTime<K>);
    return found < 0 ? nullptr : &span.keys[found];
}

// A built track's plain keys through its span, the others through their array.
template <class K>
const K* SamplePlain(const Anim2DSampleTable& table, const Anim2DPlainSpan<K>& span,
                     const PlainKeyArray<K>& keys, float t, std::uint32_t& cache) {
    // The choice follows the table being built, as it does for the interpolated values, so both
    // paths move the same cache.
    return table.built ? SamplePlain(span, t, cache) : SamplePlain(keys, t, cache);
}

// Red goes in the top byte: r 0x12, g 0x34, b 0x56, a 0x78 pack to 0x12345678.
std::uint32_t PackColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) | a;
}

// Example: channels 0x00 and 0xFF at f = 0.5 give 127.5, which nearbyint rounds to 128 under the
// default rounding mode. The mask keeps only the low byte.
std::uint8_t BlendChannel(std::uint32_t prev, std::uint32_t cur, int shift, float f) {
    const float p = static_cast<float>((prev >> shift) & 0xFF);
    const float c = static_cast<float>((cur >> shift) & 0xFF);
    return static_cast<std::uint8_t>(static_cast<long>(std::nearbyint(p + (c - p) * f)) & 0xFF);
}

// f = 0 gives a and f = 1 gives b.
float Lerp(float a, float b, float f) {
    return a + (b - a) * f;
}

// One sampling of a slot track: what Slot2D stores, with the presence of the placed values.
struct SlotSample {
    // Opaque white in PackColor's layout, every byte 0xFF; the callers replace it with the setup
    // color.
    std::uint32_t color = 0xFFFFFFFFu;
    cSprite* attachment = nullptr;
    Bone2D* bone = nullptr;
    int drawOrder = 0;
    float x = 0.0f, y = 0.0f, angle = 0.0f, scaleX = 1.0f, scaleY = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
    // The flags record which placed values had a key at t. Place and the blend treat a value
    // without one as unset, whatever its default holds.
    bool hasPosition = false, hasRotation = false, hasScale = false, hasOffset = false;
};

// True exactly when SampleKeys would find a key: the array has one and t has reached the first.
template <class K>
bool Present(const KeyArray<K>& keys, float t) {
    return !keys.empty() && t >= keys[0]->time;
}

// Reads the track at t; the plain keys (attachment, bone, draw order) only when asked.
void SampleSlotTrack(const Anim2DSlot& track, const Anim2DSlotView& view, float t, std::uint32_t* keys,
                     bool plain, SlotSample& s) {
    // Written only when a color key is found, and read only then.
    std::uint8_t r, g, b, a;
    const Anim2DSampleTable& table = view.table;
    // One search object serves the color, attachment and placed values, so caches that agree share
    // a single search.
    RowSearch search(table, t);
    if (table.built) {
        if (const int found = search.Find(keys[kSlotKeyColor]); found >= 0) {
            const RowSpan span = SpanAt(table, found, t);
            InterpolateRowColor(*span.own, span.next, table.curves, span.t, &r, &g, &b, &a);
            s.color = PackColor(r, g, b, a);
        }
    } else if (SampleKeys(track.colors, t, keys[kSlotKeyColor], &r, &g, &b, &a)) {
        s.color = PackColor(r, g, b, a);
    }
    if (plain) {
        // Attachments stored in the rows share the rows' times and caches, so they reuse the color
        // search.
        if (table.attachments) {
            // Same times as the rows: the search lands where the attachment array's would.
            if (const int found = search.Find(keys[kSlotKeyAttachment]); found >= 0)
                s.attachment = table.rows[found].sprite;
        } else if (const auto* k =
                       SamplePlain(table, view.attachments, track.attachments, t, keys[kSlotKeyAttachment])) {
            s.attachment = k->sprite;
        }
        // Joined views keep bone and draw order in the mainline rows, so both come from one array.
        if (table.built && view.joined) {
            // One search for both while their cached indices agree, as they do unless blended.
            const Anim2DPlainSpan<Anim2DMainlineRow>& rows = view.mainline;
            // The bone cache before its search, to tell whether the draw-order cache started at
            // the same place.
            const std::uint32_t start = keys[kSlotKeyBone];
            const auto time = PlainTime<Anim2DMainlineRow>;
            const int bone = FindKeyIn(rows.keys, rows.count, rows.first, t, keys[kSlotKeyBone], time);
            int order = bone;
            // A draw-order cache equal to the bone's start would land where the bone search did,
            // so it takes the bone's result and end index. Caches that differ, as after a blend,
            // search on their own.
            if (keys[kSlotKeyDrawOrder] == start)
                keys[kSlotKeyDrawOrder] = keys[kSlotKeyBone];
            else
                order = FindKeyIn(rows.keys, rows.count, rows.first, t, keys[kSlotKeyDrawOrder], time);
            // Index -1, before the first mainline row, leaves the setup bone and the current draw
            // order.
            if (bone >= 0) s.bone = rows.keys[bone].bone;
            if (order >= 0) s.drawOrder = rows.keys[order].drawIndex;
        } else {
            if (const auto* k = SamplePlain(table, view.bones, track.bones, t, keys[kSlotKeyBone]))
                s.bone = k->bone;
            if (const auto* k =
                    SamplePlain(table, view.drawOrders, track.drawOrders, t, keys[kSlotKeyDrawOrder]))
                s.drawOrder = k->drawIndex;
        }
    }
    // Built tracks sample every placed value through the same search as the color.
    if (table.built) {
        search.Pair(0, keys[kSlotKeyPosition], &s.x, &s.y);
        search.Angle(keys[kSlotKeyRotation], &s.angle);
        search.Pair(1, keys[kSlotKeyScale], &s.scaleX, &s.scaleY);
        search.Pair(2, keys[kSlotKeyOffset], &s.offsetX, &s.offsetY);
        // Every value of a built track has a key wherever the rows do.
        s.hasPosition = s.hasRotation = s.hasScale = s.hasOffset = table.count > 0 && t >= table.first;
        return;
    }
    // Unbuilt tracks keep one array and one cached index per value.
    SampleKeys(track.positions, t, keys[kSlotKeyPosition], &s.x, &s.y);
    SampleKeys(track.rotations, t, keys[kSlotKeyRotation], &s.angle);
    SampleKeys(track.scales, t, keys[kSlotKeyScale], &s.scaleX, &s.scaleY);
    SampleKeys(track.offsets, t, keys[kSlotKeyOffset], &s.offsetX, &s.offsetY);
    // Presence is decided apart from sampling, so a value keeps the flag's meaning even when its
    // key left the default unchanged.
    s.hasPosition = Present(track.positions, t);
    s.hasRotation = Present(track.rotations, t);
    s.hasScale = Present(track.scales, t);
    s.hasOffset = Present(track.offsets, t);
}

// A blend time that is not a positive number (NaN and infinity included) blends nothing.
float BlendTime(float blend) {
    // Examples: -1 gives 0, NaN fails the comparison and gives 0, infinity fails isfinite and
    // gives 0, and 0.25 stays 0.25.
    return blend > 0.0f && std::isfinite(blend) ? blend : 0.0f;
}

} // namespace

// ---- animations ----

void* Anim2DKeyStore::Allocate(std::size_t size, std::size_t align) {
    // A bump allocator: keys are carved from 64 KB blocks, and a block is freed only with the
    // store, so every pointer handed out stays valid.
    constexpr std::size_t kBlock = 64 * 1024;
    // Rounds the used size up to a multiple of align, which must be non-zero since it divides.
    // Example: used 13 and align 8 give 16.
    std::size_t at = (used_ + align - 1) / align * align;
    // With no block, or too little room in the last one, a new block is made. Its capacity is at
    // least size + align, so an oversized key gets a block of its own; the old block's tail goes
    // unused.
    if (blocks_.empty() || at + size > capacity_) {
        capacity_ = std::max(kBlock, size + align);
        blocks_.push_back(std::make_unique<std::byte[]>(capacity_));
        used_ = 0;
        // new[] gives memory aligned for any fundamental type; keys need no more.
        at = 0;
    }
    // The next allocation starts right after this one in the same block.
    used_ = at + size;
    return blocks_.back().get() + at;
}

// A linear scan for the first track with this timeline; null when none matches.
Anim2DBone* Animation2D::FindBoneTrack(int timeline) {
    for (auto& track : boneTracks)
        if (track.timeline == timeline) return &track;
    return nullptr;
}

Anim2DSlot* Animation2D::FindSlotTrack(int timeline) {
    for (auto& track : slotTracks)
        if (track.timeline == timeline) return &track;
    return nullptr;
}

// ---- sprite pools ----

Anim2DFile::~Anim2DFile() {
    // The file owns its image; the skeleton's destructor removes the sprites showing it first.
    delete image;
}

// A pool keyed per use: an instance with key -1 is free. The first instance already holding this
// key, or else the first free one, is taken and marked with the key, and its sprite is returned
// when it has one.
cSprite* Anim2DFile::Claim(int key, bool* created) {
    *created = false;
    // An empty pool gives null, with created false.
    if (instances.empty()) return nullptr;
    for (Anim2DInstance& instance : instances) {
        if (instance.key != key && instance.key != -1) continue;
        instance.key = key;
        if (instance.sprite) return instance.sprite;
        break;
    }
    // Otherwise a new sprite is copied from the first instance's sprite, so a pool whose first
    // instance has no sprite can make none.
    if (!instances[0].sprite) return nullptr;
    // The copy joins the pool under this key, and created tells the caller that this call made it.
    auto* copy = new cSprite(*instances[0].sprite);
    Append({copy, key});
    *created = true;
    return copy;
}

// Returns every instance to the pool, so later Claim calls can reuse any of them.
void Anim2DFolder::FreeAllKeys() {
    for (auto& file : files)
        for (Anim2DInstance& instance : file->instances) instance.key = -1;
}

// ---- bones ----

void Bone2D::SampleAnimation(float t) {
    // The defaults are the neutral offsets, 0 added and 1 multiplied, so a bone without a track,
    // or not animated, stands at its setup pose.
    float ox = 0.0f, oy = 0.0f, a = 0.0f, sx = 1.0f, sy = 1.0f;
    // The parent changes only when a parent key is found at t.
    Bone2D* newParent = parent;
    if (currentTrack && (flags & kBoneAnimated)) {
        SampleBoneTrack(*currentTrack, currentView.table, t, currentKeys, &ox, &oy, &a, &sx, &sy);
        if (const auto* k = SamplePlain(currentView.table, currentView.parents, currentTrack->parents, t,
                                        currentKeys[kBoneKeyParent]))
            newParent = k->bone;
    }
    // Track values are added to the setup position and angle and multiply the setup scale.
    // Example: setup scale 2 and a key scale of 0.5 give 1.
    localX = setupX + ox;
    localY = setupY + oy;
    localAngle = setupAngle + a;
    localScaleX = setupScaleX * sx;
    localScaleY = setupScaleY * sy;
    parent = newParent;
}

// The previous animation is sampled at tp and the current one at tc; each value is mixed by f,
// from 0 (previous only) to 1 (current only).
void Bone2D::SampleBlend(float tp, float tc, float f) {
    float px = 0.0f, py = 0.0f, pa = 0.0f, psx = 1.0f, psy = 1.0f;
    Bone2D* newParent = parent;
    const bool animated = (flags & kBoneAnimated) != 0;
    if (previousTrack && animated) {
        // Times below 0 are sampled at 0, the animation's start.
        const float t = std::max(tp, 0.0f);
        SampleBoneTrack(*previousTrack, previousView.table, t, previousKeys, &px, &py, &pa, &psx, &psy);
        // Parent keys are read only from the previous track, so during a blend the parent follows
        // the old animation.
        if (const auto* k = SamplePlain(previousView.table, previousView.parents, previousTrack->parents, t,
                                        previousKeys[kBoneKeyParent]))
            newParent = k->bone;
    }
    float cx = 0.0f, cy = 0.0f, ca = 0.0f, csx = 1.0f, csy = 1.0f;
    if (currentTrack && animated) {
        const float t = std::max(tc, 0.0f);
        SampleBoneTrack(*currentTrack, currentView.table, t, currentKeys, &cx, &cy, &ca, &csx, &csy);
    }
    ShortWayAngles(pa, ca);
    localX = setupX + Lerp(px, cx, f);
    localY = setupY + Lerp(py, cy, f);
    localAngle = setupAngle + Lerp(pa, ca, f);
    localScaleX = setupScaleX * Lerp(psx, csx, f);
    localScaleY = setupScaleY * Lerp(psy, csy, f);
    parent = newParent;
}

void Bone2D::UpdateWorld(bool fh, bool fv) {
    // A bone already computed this frame is skipped; Update clears the flag on every bone first.
    if (flags & kBoneWorldDone) return;
    // Parents first, walked without recursion (a file may chain many bones); the done flag set
    // on the way up also ends a parent cycle that parent keys could make.
    static std::vector<Bone2D*> detached;
    // The path vector is reused: the skeleton's own, or one shared static vector for a bone
    // without skeleton.
    std::vector<Bone2D*>& path = skeleton ? skeleton->worldPath : detached;
    path.clear();
    // Climbs until a bone with no parent or one already done. Example: chain root, A, B with none
    // done: UpdateWorld on B collects [B, A, root].
    for (Bone2D* b = this; b && !(b->flags & kBoneWorldDone); b = b->parent) {
        b->flags |= kBoneWorldDone;
        path.push_back(b);
    }
    const bool spriter = skeleton && skeleton->spriterMode != 0;
    // Walked from the end, so each parent's world values and matrix are set before its child reads
    // them: root, then A, then B.
    for (std::size_t i = path.size(); i-- > 0;) path[i]->ComputeWorld(fh, fv, spriter);
}

void Bone2D::ComputeWorld(bool fh, bool fv, bool spriter) {
    if (const Bone2D* p = parent) {
        // The local position goes through the parent's rotation and scale matrix, then the
        // parent's world position is added.
        worldX = localX * p->m00 + localY * p->m01 + p->worldX;
        worldY = localX * p->m10 + localY * p->m11 + p->worldY;
        worldAngle = localAngle;
        // In Spriter mode, a parent whose world scales have opposite signs is mirrored, so the
        // child's angle turns the other way.
        if (spriter && p->worldScaleX * p->worldScaleY < 0.0f) worldAngle = -worldAngle;
        // Rotation and scale are taken from the parent only when the bone's flags ask for them.
        if (flags & kBoneInheritRotation) worldAngle += p->worldAngle;
        worldScaleX = localScaleX;
        worldScaleY = localScaleY;
        if (flags & kBoneInheritScale) {
            worldScaleX *= p->worldScaleX;
            worldScaleY *= p->worldScaleY;
        }
    } else {
        // A bone without parent mirrors about its rest position (the skeleton's, for roots).
        worldX = fh ? 2.0f * setupX - localX : localX;
        // Example: setupY 10, localY 12, flipped vertically: 20 - 12 = 8, as far below the rest
        // position as the local value is above it.
        worldY = fv ? 2.0f * setupY - localY : localY;
        worldAngle = localAngle;
        worldScaleX = localScaleX;
        worldScaleY = localScaleY;
    }
    // Angles are kept in degrees; the matrix needs radians.
    const float radians = worldAngle * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    // Example: world angle 90 and scales 1 give m00 0, m01 -1, m10 1, m11 0, so a child at local
    // (1, 0) lands one unit along +y from this bone.
    m00 = worldScaleX * c;
    m01 = -worldScaleY * s;
    m10 = worldScaleX * s;
    m11 = worldScaleY * c;
    // A horizontal flip negates the x row and a vertical flip the y row, mirroring every child
    // placed through this matrix.
    if (fh) m00 = -m00, m01 = -m01;
    if (fv) m10 = -m10, m11 = -m11;
}

// ---- slots ----

void Slot2D::SampleAnimation(float t) {
    // In Spriter mode a slot with no track in the current animation keeps everything from its last
    // sampling.
    if (skeleton->spriterMode != 0 && !currentTrack) return;
    // Setup values serve where no key is found. Draw order starts from the slot's current value,
    // not a setup one.
    SlotSample s;
    s.color = setupColor;
    s.attachment = setupAttachment;
    s.bone = setupBone;
    s.drawOrder = drawOrder;
    if (currentTrack && (flags & kSlotAnimated))
        SampleSlotTrack(*currentTrack, currentView, t, currentKeys, true, s);
    x = s.x, y = s.y, angle = s.angle, scaleX = s.scaleX, scaleY = s.scaleY;
    offsetX = s.offsetX, offsetY = s.offsetY;
    color = s.color;
    bone = s.bone;
    drawOrder = s.drawOrder;
    attachment = s.attachment;
    // Place receives only the presence flags, so values without a key at t are treated as unset.
    Place(s.hasPosition, s.hasRotation, s.hasScale, s.hasOffset);
}

void Slot2D::SampleBlend(float tp, float tc, float f) {
    // In Spriter mode the slot is left alone only when neither animation has a track for it.
    if (skeleton->spriterMode != 0 && !previousTrack && !currentTrack) return;
    const bool animated = (flags & kSlotAnimated) != 0;
    SlotSample prev;
    prev.color = setupColor;
    prev.attachment = setupAttachment;
    prev.bone = setupBone;
    prev.drawOrder = drawOrder;
    // Attachment, bone and draw order come only from the previous track, so these switch when the
    // blend ends rather than partway.
    if (previousTrack && animated)
        SampleSlotTrack(*previousTrack, previousView, std::max(tp, 0.0f), previousKeys, true, prev);
    SlotSample cur;
    cur.color = setupColor;
    // Plain keys are skipped here: the current track contributes only its color and placed values.
    if (currentTrack && animated)
        SampleSlotTrack(*currentTrack, currentView, std::max(tc, 0.0f), currentKeys, false, cur);

    // Each channel is mixed and rounded on its own, so red never bleeds into green.
    color = PackColor(BlendChannel(prev.color, cur.color, 24, f), BlendChannel(prev.color, cur.color, 16, f),
                      BlendChannel(prev.color, cur.color, 8, f), BlendChannel(prev.color, cur.color, 0, f));
    attachment = prev.attachment;
    bone = prev.bone;
    drawOrder = prev.drawOrder;
    // Each placed value: blended when both have it, else the one that has it, else kept.
    auto pick = [f](bool hp, bool hc, float p, float c, float& out) {
        if (hp && hc)
            out = Lerp(p, c, f);
        else if (hp)
            out = p;
        else if (hc)
            out = c;
    };
    pick(prev.hasPosition, cur.hasPosition, prev.x, cur.x, x);
    pick(prev.hasPosition, cur.hasPosition, prev.y, cur.y, y);
    float pa = prev.angle, ca = cur.angle;
    // Angles are adjusted as a pair only when both tracks have them; a lone angle is taken as it
    // stands.
    if (prev.hasRotation && cur.hasRotation) ShortWayAngles(pa, ca);
    pick(prev.hasRotation, cur.hasRotation, pa, ca, angle);
    pick(prev.hasScale, cur.hasScale, prev.scaleX, cur.scaleX, scaleX);
    pick(prev.hasScale, cur.hasScale, prev.scaleY, cur.scaleY, scaleY);
    pick(prev.hasOffset, cur.hasOffset, prev.offsetX, cur.offsetX, offsetX);
    pick(prev.hasOffset, cur.hasOffset, prev.offsetY, cur.offsetY, offsetY);
    Place(prev.hasPosition || cur.hasPosition, prev.hasRotation || cur.hasRotation,
          prev.hasScale || cur.hasScale, prev.hasOffset || cur.hasOffset);
}

// ---- the skeleton ----

Skeleton2D::~Skeleton2D() {
    // The image is fetched before its sprite is deleted, and is deleted only when the skeleton
    // owns attachment images.
    for (cSprite* sprite : attachments) {
        cImage* picture = ownsAttachmentImages ? sprite->GetImage() : nullptr;
        delete sprite;
        delete picture;
    }
    attachments.clear();
    // The files' images go after every sprite that shows them.
    folders.clear();
    animations.clear();
    slots.clear();
    // Attached sprites outlive the skeleton, so their links back are cleared rather than left
    // pointing into it.
    for (auto& node : attachedSprites) {
        node.sprite->skeleton = nullptr;
        node.sprite->bone = nullptr;
    }
    attachedSprites.clear();
    // A clone of a fixed sprite copies its bone link without joining the list: find those too.
    if (!bones.empty()) {
        // A sprite's bone pointer belongs to this skeleton when it falls inside the bones'
        // storage, so the check needs the bones still allocated; they are cleared only afterwards.
        const Bone2D* first = bones.data();
        const Bone2D* end = first + bones.size();
        for (cSprite* sprite = SpriteTable().First(); sprite; sprite = SpriteTable().Next()) {
            if (sprite->bone >= first && sprite->bone < end) sprite->bone = nullptr;
        }
    }
    bones.clear();
}

int Skeleton2D::FindAnimation(const char* name) const {
    if (!name) return -1;
    for (std::size_t i = 0; i < animations.size(); ++i)
        if (std::strcmp(animations[i].name.GetText(), name) == 0) return static_cast<int>(i);
    return -1;
}

// A null name returns 0 without a report; an unknown name is reported and also gives 0.
float Skeleton2D::GetAnimationDuration(const char* name) const {
    if (!name) return 0.0f;
    const int index = FindAnimation(name);
    if (index < 0) {
        ReportErrorF("Skeleton does not contain animation \"%s\"", name);
        return 0.0f;
    }
    return animations[static_cast<std::size_t>(index)].duration;
}

// Any index past the end gives null.
Bone2D* Skeleton2D::GetBone(std::uint32_t index) {
    return index < bones.size() ? &bones[index] : nullptr;
}

// Returns the first bone whose name compares equal; a null name finds none.
int Skeleton2D::FindBoneIndex(const char* name) const {
    if (!name) return -1;
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name.Compare(name) == 0) return static_cast<int>(i);
    return -1;
}

Bone2D* Skeleton2D::FindBone(const char* name) {
    const int index = FindBoneIndex(name);
    return index < 0 ? nullptr : &bones[static_cast<std::size_t>(index)];
}

int Skeleton2D::FindSlotIndex(const char* name) const {
    if (!name) return -1;
    // Animations are named in this store; the first exact match wins, and a null name finds
    // nothing.
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->name.Compare(name) == 0) return static_cast<int>(i);
    return -1;
}

Slot2D* Skeleton2D::FindSlot(const char* name) {
    const int index = FindSlotIndex(name);
    return index < 0 ? nullptr : slots[static_cast<std::size_t>(index)].get();
}

cSprite* Skeleton2D::FindAttachment(const char* fullName) const {
    if (!fullName) return nullptr;
    for (cSprite* sprite : attachments)
        if (std::strcmp(sprite->name.GetText(), fullName) == 0) return sprite;
    return nullptr;
}

// The caller makes sure currentAnimation is a valid index.
void Skeleton2D::AdvanceClock(float step) {
    const float d = animations[static_cast<std::size_t>(currentAnimation)].duration;
    // An advance too large for a float has no place in the loop: the frame is skipped.
    const float advanced = currentTime + step * speed;
    if (!std::isfinite(advanced)) return;
    currentTime = advanced;
    // Computed before the loop count rises. Example: with 2 loops wanted, the first end sees 0 + 1
    // < 2 and wraps; the second sees 1 + 1 < 2 fail and stops. Two passes in all.
    const bool again = (flags & kSkeletonLoopForever) || (loopsWanted > 0 && loopsDone + 1 < loopsWanted);
    if (currentTime > d) {
        ++loopsDone;
        if (again) {
            // fmod in place of repeated subtraction: a zero duration would never end the loop.
            const float r = d > 0.0f ? std::fmod(currentTime, d) : 0.0f;
            // Example: duration 2 and time 2.5 give 0.5. Time 4.0 gives a remainder of 0, which
            // shows the end at 2 rather than jumping to the start. A zero duration gives 0.
            currentTime = (r == 0.0f && d > 0.0f) ? d : r;
        } else {
            flags &= ~kSkeletonAnimating;
            currentTime = d;
        }
    } else if (currentTime < 0.0f) {
        ++loopsDone;
        if (again) {
            const float r = d > 0.0f ? std::fmod(currentTime, d) : 0.0f;
            // Playing backward: duration 2 and time -0.5 give a remainder of -0.5, so the time is
            // 1.5. The min keeps a sum that rounds past the duration at the duration.
            currentTime = r < 0.0f ? std::min(r + d, d) : 0.0f;
        } else {
            flags &= ~kSkeletonAnimating;
            currentTime = 0.0f;
        }
    }
}

// The order holds: root setup values first, then sampling, then world transforms, then sprites.
// Each stage reads what the one before it set.
void Skeleton2D::Update(float step) {
    // A step that is not a number would pose every bone at NaN: the frame stands still instead.
    if (!std::isfinite(step)) step = 0.0f;
    PrefetchKeys();
    for (auto& bone : bones) {
        if (bone.flags & kBoneRoot) {
            bone.setupX = x;
            bone.setupY = y;
            bone.setupAngle = angle;
        }
    }
    // Every attachment begins the frame hidden.
    for (cSprite* sprite : attachments) sprite->flags &= ~kSpriteVisible;
    // During a blend the clock stands still: both times stay where PlayAnimation or
    // SetAnimationFrame left them. Example: blend 0.25 and step 0.1 leave 0.15, a factor of 0.4.
    if (blendTimeLeft > 0.0f && blendTime > 0.0f) {
        blendTimeLeft -= step;
        if (blendTimeLeft < 0.0f) blendTimeLeft = 0.0f;
        const float factor = 1.0f - blendTimeLeft / blendTime;
        for (auto& bone : bones) bone.SampleBlend(previousTime, currentTime, factor);
        for (auto& slot : slots) slot->SampleBlend(previousTime, currentTime, factor);
    } else {
        if ((flags & kSkeletonAnimating) && currentAnimation >= 0) AdvanceClock(step);
        for (auto& bone : bones) bone.SampleAnimation(currentTime);
        for (auto& slot : slots) slot->SampleAnimation(currentTime);
    }
    // Cleared on every bone before any world update, so each bone is computed exactly once this
    // frame, whichever child reaches it first.
    for (auto& bone : bones) bone.flags &= ~kBoneWorldDone;
    const bool fh = (flags & kSkeletonFlipH) != 0, fv = (flags & kSkeletonFlipV) != 0;
    for (auto& bone : bones) bone.UpdateWorld(fh, fv);
    for (cSprite* sprite : attachments) sprite->Update(step);
}

// Sampling walks from each bone and slot to its track and on to the keys at its cached index: a
// chain of dependent misses per track. Asking for every track's keys first lets them overlap.
void Skeleton2D::PrefetchKeys() const {
    // The rows at and after the cached index are fetched ahead, both being read when interpolating
    // toward the next row.
    auto rows = [](const Anim2DSampleTable& table, std::uint32_t at) {
        if (at + 1 < table.count) __builtin_prefetch(table.rows + at + 1);
        if (at < table.count) __builtin_prefetch(table.rows + at);
    };
    auto plain = [](const auto& span, std::uint32_t at) {
        if (at < span.count) __builtin_prefetch(span.keys + at);
    };
    // Only built views are prefetched; unbuilt tracks reach their keys through separate pointers.
    for (const Bone2D& bone : bones) {
        if (!bone.currentView.table.built) continue;
        rows(bone.currentView.table, bone.currentKeys[kBoneKeyPosition]);
        plain(bone.currentView.parents, bone.currentKeys[kBoneKeyParent]);
    }
    for (const auto& slot : slots) {
        const Anim2DSlotView& view = slot->currentView;
        if (!view.table.built) continue;
        rows(view.table, slot->currentKeys[kSlotKeyColor]);
        if (view.joined) {
            plain(view.mainline, slot->currentKeys[kSlotKeyBone]);
        } else {
            plain(view.bones, slot->currentKeys[kSlotKeyBone]);
            plain(view.drawOrders, slot->currentKeys[kSlotKeyDrawOrder]);
        }
    }
}

// Current tracks, views and caches move to previous, so a blend can still sample the old
// animation. The new caches start at 0 and search from the first key.
void Skeleton2D::SwitchTracks(int animationIndex) {
    for (auto& bone : bones) {
        bone.previousTrack = bone.currentTrack;
        bone.currentTrack = nullptr;
        for (int k : {kBoneKeyRotation, kBoneKeyPosition, kBoneKeyScale}) {
            bone.previousKeys[k] = bone.currentKeys[k];
            bone.currentKeys[k] = 0;
        }
    }
    for (auto& slot : slots) {
        slot->previousTrack = slot->currentTrack;
        slot->currentTrack = nullptr;
        for (int k = 0; k < kSlotKeyCount; ++k) {
            slot->previousKeys[k] = slot->currentKeys[k];
            slot->currentKeys[k] = 0;
        }
    }
    Animation2D& animation = animations[static_cast<std::size_t>(animationIndex)];
    // Tracks whose bone or slot index falls outside the skeleton are ignored; bones and slots
    // without a track end with no current track.
    for (auto& track : animation.boneTracks)
        if (track.boneIndex >= 0 && static_cast<std::size_t>(track.boneIndex) < bones.size())
            bones[static_cast<std::size_t>(track.boneIndex)].currentTrack = &track;
    for (auto& track : animation.slotTracks)
        if (track.slotIndex >= 0 && static_cast<std::size_t>(track.slotIndex) < slots.size())
            slots[static_cast<std::size_t>(track.slotIndex)]->currentTrack = &track;
    for (auto& bone : bones) {
        bone.previousView = bone.currentView;
        // Without a track the view is default-constructed, and sampling skips it.
        bone.currentView = bone.currentTrack ? bone.currentTrack->view : Anim2DBoneView{};
    }
    for (auto& slot : slots) {
        slot->previousView = slot->currentView;
        slot->currentView = slot->currentTrack ? slot->currentTrack->view : Anim2DSlotView{};
    }
}

void Skeleton2D::PlayAnimation(const char* name, float start, int loop, float blend) {
    if (!name) return;
    const int index = FindAnimation(name);
    if (index < 0) {
        ReportErrorF("Failed to play skeleton 2D animation, animation \"%s\" does not exist", name);
        return;
    }
    // NaN takes the value a missing argument would: no blend, the start of the animation.
    blend = BlendTime(blend);
    // Negative loop counts become 0.
    loop = std::max(loop, 0);
    // The start is clamped to run from 0 to the duration; NaN fails the test and starts at 0.
    start = std::min(start > 0.0f ? start : 0.0f, animations[static_cast<std::size_t>(index)].duration);
    SwitchTracks(index);
    blendTimeLeft = blendTime = blend;
    // The old time stays behind, so SampleBlend can sample the previous animation where it
    // stopped.
    previousTime = currentTime;
    currentTime = start;
    currentAnimation = index;
    flags |= kSkeletonAnimating;
    // Loop 1 loops forever. Any other count is the number of passes wanted, and with 0 the
    // animation still plays once and stops at its end.
    if (loop == 1) {
        flags |= kSkeletonLoopForever;
    } else {
        flags &= ~kSkeletonLoopForever;
        loopsDone = 0;
        loopsWanted = loop;
    }
    // A zero step poses the skeleton at once without moving the clock.
    Update(0.0f);
}

// The animating and looping flags are left as they are; the pose updates right away only when
// nothing is playing.
void Skeleton2D::SetAnimationFrame(const char* name, float time, float blend) {
    if (!name) return;
    const int index = FindAnimation(name);
    if (index < 0) {
        ReportErrorF("Failed to set skeleton animation frame, animation \"%s\" does not exist", name);
        return;
    }
    SwitchTracks(index);
    blendTimeLeft = blendTime = BlendTime(blend);
    previousTime = currentTime;
    // NaN is the start; an endless time the end, where the last keys hold as they would.
    const float duration = animations[static_cast<std::size_t>(index)].duration;
    // Examples: -1 gives 0, NaN gives 0, infinity gives the duration, and a finite 3 stays 3 even
    // past the duration.
    currentTime = time > 0.0f ? (std::isfinite(time) ? time : duration) : 0.0f;
    currentAnimation = index;
    if (!IsAnimating()) Update(0.0f);
}

void Skeleton2D::SetSpeed(float value) {
    // A speed that is not a number would leave the clock at NaN for good: the old speed stays.
    if (std::isfinite(value)) speed = value;
}

// The clock keeps its time; only playback and the loop counts stop.
void Skeleton2D::StopAnimation() {
    flags &= ~(kSkeletonAnimating | kSkeletonLoopForever);
    loopsDone = 0;
    loopsWanted = 0;
}

// Update with a zero step copies the new position into the root bones without moving the clock or
// the blend.
void Skeleton2D::SetPosition(float newX, float newY) {
    x = newX;
    y = newY;
    Update(0.0f);
}

void Skeleton2D::SetAngle(float degrees) {
    angle = degrees;
    Update(0.0f);
}

// The list stays sorted by z order with ties in attach order. Example: inserting 3 into 1, 3, 3, 5
// goes after the second 3.
void Skeleton2D::AttachSprite(cSprite* sprite, int zOrder) {
    auto it = attachedSprites.begin();
    while (it != attachedSprites.end() && it->zOrder <= zOrder) ++it;
    attachedSprites.insert(it, AttachedSprite2D{sprite, zOrder});
}

// Removes only the first entry for this sprite; a sprite not attached changes nothing.
void Skeleton2D::DetachSprite(cSprite* sprite) {
    for (auto it = attachedSprites.begin(); it != attachedSprites.end(); ++it) {
        if (it->sprite == sprite) {
            attachedSprites.erase(it);
            return;
        }
    }
}

} // namespace QEL
