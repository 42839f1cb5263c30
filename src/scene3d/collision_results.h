#pragma once
// The store the object ray and sphere casts fill and the result commands read. It keeps only the
// closest hit (entry 0) while a cast runs; the sphere slide copies its successive contacts into
// entries 1 to 3. Allocated once: a cast allocates nothing. Main thread only.

#include "foundation/maths.h"

#include <cstdint>
#include <vector>

namespace QEL {

class CollisionResults {
public:
    struct Entry {
        Vec3 point;
        Vec3 normal;
        Vec3 bounce;
        Vec3 slide;
        float distance = 0.0f;
        std::uint32_t objectId = 0;
        std::int32_t faceId = 0;
    };

    // Clamped to 1..500; every entry starts zeroed.
    explicit CollisionResults(int capacity);
    // Clamped to 4..500; the entries are made again, zeroed.
    void Resize(int capacity);
    int GetCapacity() const { return static_cast<int>(entries_.size()); }
    // Zeroes every entry.
    void ClearEntries();

    // Distance 0 = closest, count 0, both per-object flags cleared; entries keep their contents.
    void Reset(float closest);
    // Before one object's (or one bone's) query.
    void BeginQuery() {
        newHit_ = false;
        scaled_ = false;
    }
    // The query runs in local space divided by scale; start is the query's start in that space.
    void SetScale(const Vec3& scale, const Vec3& start);
    bool IsCloser(float t) const { return scaled_ || t < entries_[0].distance; }
    bool IsCloserSquared(float t2) const {
        return scaled_ || entries_[0].distance * entries_[0].distance > t2;
    }
    // Kept in entry 0 only when strictly closer, so the first of equal hits stays.
    void AddHit(const Vec3& p, const Vec3& n, float t, std::int32_t faceId);
    // Moves a hit made since BeginQuery from local into world space; true when there was one.
    bool TransformNewHit(const Quat& rotation, std::uint32_t objectId, const Vec3& position);
    // Completes entry 0 for a cast that ended at end with vector v: unit normal, the point pushed
    // out of the surface, bounce and slide.
    void Finish(const Vec3& end, const Vec3& v, bool pushOut);
    void CopyEntry(int from, int to) { entries_[std::size_t(to)] = entries_[std::size_t(from)]; }

    int GetCount() const { return count_; }
    void SetCount(int count) { count_ = count; }
    Entry& GetEntry(int index) { return entries_[std::size_t(index)]; }
    // Null for an index below 0 or not below the capacity.
    const Entry* Find(int index) const {
        return index >= 0 && index < GetCapacity() ? &entries_[std::size_t(index)] : nullptr;
    }

private:
    std::vector<Entry> entries_;
    int count_ = 0;
    bool newHit_ = false;
    bool scaled_ = false;
    Vec3 scale_{1.0f, 1.0f, 1.0f};
    Vec3 scaledStart_;
};

// The one store every object cast shares (capacity 4).
CollisionResults& ObjectCastResults();

} // namespace QEL
