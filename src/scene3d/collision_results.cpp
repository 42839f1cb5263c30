/*
 * Keeps the closest hit of an object cast in entry 0. Reset sets the distance to beat, BeginQuery
 * and SetScale prepare each object, AddHit keeps strictly closer local-space hits, TransformNewHit
 * moves a new hit into world space, and Finish completes its normal, bounce and slide.
 */
#include "scene3d/collision_results.h"

#include <algorithm>
#include <cmath>

namespace QEL {

CollisionResults::CollisionResults(int capacity) {
    entries_.assign(std::size_t(std::clamp(capacity, 1, 500)), Entry());
    // 1e9 lets a first hit at any ordinary distance count as closer.
    entries_[0].distance = 1e9f;
}

void CollisionResults::Resize(int capacity) {
    entries_.assign(std::size_t(std::clamp(capacity, 4, 500)), Entry());
    entries_[0].distance = 1e9f;
    count_ = 0;
}

void CollisionResults::ClearEntries() {
    // Entry 0's distance also becomes 0, so AddHit keeps no hit at t >= 0 until Reset sets a
    // distance.
    std::fill(entries_.begin(), entries_.end(), Entry());
}

void CollisionResults::Reset(float closest) {
    entries_[0].distance = closest;
    count_ = 0;
    newHit_ = false;
    scaled_ = false;
}

void CollisionResults::SetScale(const Vec3& scale, const Vec3& start) {
    scaled_ = true;
    scale_ = scale;
    // The query start taken back to unscaled space: scale (2,1,1) and start (1,0,0) give (2,0,0).
    scaledStart_.MultiplyComponents(scale, start);
}

void CollisionResults::AddHit(const Vec3& p, const Vec3& n, float t, std::int32_t faceId) {
    Entry& e = entries_[0];
    if (scaled_) {
        // Back into unscaled local space, where distances are in world units.
        Vec3 q;
        q.MultiplyComponents(p, scale_);
        const Vec3 d(q.x - scaledStart_.x, q.y - scaledStart_.y, q.z - scaledStart_.z);
        const float d2 = d.Dot(d);
        // Compared squared, so a rejected hit costs no root. For example q (6,0,0) against start
        // (2,0,0) gives d2 16, then distance 4.
        if (!(e.distance * e.distance > d2)) return;
        e.point = q;
        // Dividing by the scale keeps the normal perpendicular to the surface; Finish normalises
        // it.
        e.normal.DivideComponents(n, scale_);
        e.distance = std::sqrt(d2);
    } else {
        if (!(e.distance > t)) return;
        e.point = p;
        e.normal = n;
        e.distance = t;
    }
    e.faceId = faceId;
    newHit_ = true;
}

bool CollisionResults::TransformNewHit(const Quat& rotation, std::uint32_t objectId, const Vec3& position) {
    if (!newHit_) return false;
    newHit_ = false;
    Entry& e = entries_[0];
    e.point.RotateByQuat(rotation);
    e.point.Add(e.point, position);
    e.normal.RotateByQuat(rotation);
    e.objectId = objectId;
    return true;
}

void CollisionResults::Finish(const Vec3& end, const Vec3& v, bool pushOut) {
    count_ = 1;
    Entry& e = entries_[0];
    Vec3& n = e.normal;
    const float length = n.Length();
    if (length > 0.0f) n = Vec3(n.x / length, n.y / length, n.z / length);
    Vec3 endOut = end;
    if (pushOut) {
        // Relative first, so far from the origin the point still leaves the surface in floats.
        Vec3& p = e.point;
        // With p.x 1e6 and n (1,0,0) this adds 10, then the next step adds 1e-4 more.
        p = Vec3(p.x + std::fabs(p.x) * 1e-5f * n.x, p.y + std::fabs(p.y) * 1e-5f * n.y,
                 p.z + std::fabs(p.z) * 1e-5f * n.z);
        p = Vec3(p.x + 1e-4f * n.x, p.y + 1e-4f * n.y, p.z + 1e-4f * n.z);
        endOut = Vec3(end.x + 1e-4f * n.x, end.y + 1e-4f * n.y, end.z + 1e-4f * n.z);
    }
    const float vn = 2.0f * v.Dot(n);
    e.bounce = Vec3(v.x - vn * n.x, v.y - vn * n.y, v.z - vn * n.z);
    // k > 0 when the end lies behind the plane through the pushed point; slide then projects the
    // end onto that plane, otherwise it is the cast's own end.
    const float k = n.Dot(e.point) - n.Dot(endOut);
    e.slide = k > 0.0f ? Vec3(endOut.x + k * n.x, endOut.y + k * n.y, endOut.z + k * n.z) : end;
}

CollisionResults& ObjectCastResults() {
    static CollisionResults results(4);
    return results;
}

} // namespace QEL
