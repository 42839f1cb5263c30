/*
 * Loads skeletal animations from imported records and plays them on skeletons. LoadFromImport
 * copies each channel into a track and builds a sorted name index over the tracks. Each bone finds
 * its track through that index when a play or frame call captures its starting pose. Each
 * UpdateAnimation either advances a blend from the captured pose, or moves the playback time and
 * wraps or stops at the range ends. Each bone then seeks its keys through its own position and
 * rotation cursors and interpolates between them.
 */
#include "scene3d/animation3d.h"

#include "foundation/app_errors.h"
#include "scene3d/skeleton3d.h"

#include <assimp/anim.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QEL {

namespace {

// Shared by every load, so the scale-key warning appears at most once until ResetScaleWarning
// clears it.
bool gScaleWarned = false;

// Track names compare as the bone name index does: bytes as unsigned values.
bool NameBefore(const char* a, const char* b) {
    return std::strcmp(a, b) < 0;
}

// The index of the key the channel uses at time t, starting from the cursor c: either the key
// whose time is t, or the last key before t (the value then lies between it and the next one).
// Short hops step from the cursor; long ones halve the range, so any order of times gives what a
// search from the first key gives.
template <class Key>
std::uint32_t SeekKey(const std::vector<Key>& k, float t, std::uint32_t c) {
    const std::uint32_t n = std::uint32_t(k.size());
    // Binary search over [lo, hi]. Without an exact match, low ends one past the last key below t,
    // and the step back lands on that key. With times 0, 1, 2 and t = 1.5, low ends at 2, time 2 >
    // 1.5, so 1 is returned.
    auto halve = [&](std::uint32_t lo, std::uint32_t hi) {
        std::int32_t low = std::int32_t(lo), high = std::int32_t(hi);
        std::int32_t candidate = -1;
        while (low <= high) {
            const std::int32_t middle = (low + high) / 2;
            if (k[std::uint32_t(middle)].time > t) {
                high = middle - 1;
            } else if (k[std::uint32_t(middle)].time < t) {
                low = middle + 1;
            } else {
                candidate = middle;
                break;
            }
        }
        if (candidate < 0) candidate = low;
        if (candidate > 0 && k[std::uint32_t(candidate)].time > t) --candidate;
        return std::uint32_t(candidate);
    };
    if (t > k[c].time) {
        // A time past the last key pins the cursor to it, and the search below is then skipped.
        if (t > k[n - 1].time) c = n - 1;
        if (c < n - 1) {
            const float gap = k[c + 1].time - k[c].time;
            // The gap to the next key picks the method: step when t lies within ten gaps, halve
            // otherwise. With keys 0.1 apart at the cursor and t 0.5 ahead, 1.0 > 0.5, so the loop
            // steps.
            if (gap == 0.0f || gap * 10.0f > t - k[c].time) {
                while (c < n - 1 && t > k[c + 1].time) ++c;
            } else {
                c = halve(c, n - 1);
            }
        }
    } else if (t < k[c].time && c > 0) {
        // Backward the same rule applies, halving over [0, c].
        const float gap = k[c].time - k[c - 1].time;
        if (gap == 0.0f || gap * 10.0f > k[c].time - t) {
            while (c > 0 && k[c].time > t) --c;
        } else {
            c = halve(0, c);
        }
    }
    return c;
}

// Evaluates a position or scale channel into value; false leaves value as it was.
bool EvaluateVector(const std::vector<PositionKey3D>& k, float t, std::uint32_t& cursor, Vec3& value) {
    // Empty channels and times before the first key keep the caller's value, which EvaluateTrack
    // fills with the bone's current local one.
    if (k.empty() || t < k[0].time) return false;
    std::uint32_t c = cursor;
    const std::uint32_t n = std::uint32_t(k.size());
    if (k[c].time == t || n == 1) {
        value = Vec3(k[c].x, k[c].y, k[c].z);
        return true;
    }
    c = cursor = SeekKey(k, t, c);
    if (c == n - 1) {
        value = Vec3(k[c].x, k[c].y, k[c].z);
        return true;
    }
    const PositionKey3D& a = k[c];
    const PositionKey3D& b = k[c + 1];
    const float span = b.time - a.time;
    // Two keys sharing a time give the later key's value and avoid a division by zero.
    if (!(span > 0.0f)) {
        value = Vec3(b.x, b.y, b.z);
        return true;
    }
    // With keys at times 1 and 3 and t = 2, f is 0.5, halfway between the two positions.
    const float f = (t - a.time) / span;
    value = Vec3(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f);
    return true;
}

// Quat::Lerp of two keys, written out here so that the per-bone loop inlines it: the same
// arithmetic, so the same results.
inline Quat NLerp(const RotationKey3D& a, const RotationKey3D& b, float t) {
    // Clamping keeps the factor from extrapolating past either key.
    t = std::clamp(t, 0.0f, 1.0f);
    // A negative dot product puts the keys on opposite hemispheres, so b is negated to blend along
    // the short arc.
    const float sign = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z < 0.0f ? -1.0f : 1.0f;
    const float w = (sign * b.w - a.w) * t + a.w, x = (sign * b.x - a.x) * t + a.x,
                y = (sign * b.y - a.y) * t + a.y, z = (sign * b.z - a.z) * t + a.z;
    const float d = w * w + x * x + y * y + z * z;
    // k rescales the blend by a rational function of its squared length d. At d = 1 the numerator
    // and denominator are both 128, so a unit result is left as it is.
    const float k =
        ((d + 6.0f) * d + 1.0f) * ((d + 1.0f) * 8.0f) / ((((d + 28.0f) * d + 70.0f) * d + 28.0f) * d + 1.0f);
    // Across the long arc Quat::Lerp gives the negated result.
    const float m = sign * k;
    return Quat(w * m, x * m, y * m, z * m);
}

// Follows EvaluateVector step for step, but blends rotations through NLerp.
bool EvaluateRotation(const std::vector<RotationKey3D>& k, float t, std::uint32_t& cursor, Quat& value) {
    if (k.empty() || t < k[0].time) return false;
    std::uint32_t c = cursor;
    const std::uint32_t n = std::uint32_t(k.size());
    if (k[c].time == t || n == 1) {
        value = Quat(k[c].w, k[c].x, k[c].y, k[c].z);
        return true;
    }
    c = cursor = SeekKey(k, t, c);
    const RotationKey3D& a = k[c];
    if (c == n - 1) {
        value = Quat(a.w, a.x, a.y, a.z);
        return true;
    }
    const RotationKey3D& b = k[c + 1];
    const float span = b.time - a.time;
    if (!(span > 0.0f)) {
        value = Quat(b.w, b.x, b.y, b.z);
        return true;
    }
    value = NLerp(a, b, (t - a.time) / span);
    return true;
}

bool Finite(float value) {
    return std::isfinite(value);
}

// Time t brought back into [start, end] after running past end (forward) or start (backward) by
// whole lengths: the remainder gives what repeated steps give, and ends for any size of step.
float WrapForward(float t, float start, float end) {
    const float length = end - start;
    const float over = std::fmod(t - end, length);
    return over == 0.0f ? end : end - length + over;
}
float WrapBackward(float t, float start, float end) {
    const float length = end - start;
    // With start 0, end 2 and t -0.5, the remainder 0.5 gives 1.5.
    const float under = std::fmod(start - t, length);
    return under == 0.0f ? start : start + length - under;
}

} // namespace

// ---- records ----

Animation3D::Animation3D(const Animation3D& source)
    : name(source.name), duration(source.duration), tracks(source.tracks) {
    // The index holds pointers into the tracks' names, so the copy builds its own index rather
    // than pointing into the source's.
    IndexTracks();
}

void Animation3D::ResetScaleWarning() {
    gScaleWarned = false;
}

void Animation3D::LoadFromImport(const aiAnimation& record) {
    tracks.clear();
    name.Assign(record.mName.C_Str());
    duration = float(record.mDuration);
    // A null channel array counts as none. Tracks are sized to the channel count, so a null
    // channel leaves an empty, unnamed track in its slot.
    const std::uint32_t count = record.mChannels ? record.mNumChannels : 0;
    tracks.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        AnimationTrack3D& track = tracks[i];
        const aiNodeAnim* channel = record.mChannels[i];
        if (!channel) continue;
        track.boneName = channel->mNodeName.C_Str();
        if (channel->mPositionKeys) {
            track.positionKeys.reserve(channel->mNumPositionKeys);
            for (std::uint32_t k = 0; k < channel->mNumPositionKeys; ++k) {
                const aiVectorKey& key = channel->mPositionKeys[k];
                track.positionKeys.push_back({float(key.mTime), key.mValue.x, key.mValue.y, key.mValue.z});
            }
        }
        if (channel->mRotationKeys) {
            track.rotationKeys.reserve(channel->mNumRotationKeys);
            for (std::uint32_t k = 0; k < channel->mNumRotationKeys; ++k) {
                const aiQuatKey& key = channel->mRotationKeys[k];
                track.rotationKeys.push_back(
                    {float(key.mTime), key.mValue.w, key.mValue.x, key.mValue.y, key.mValue.z});
            }
        }
        if (channel->mScalingKeys) {
            track.scaleKeys.reserve(channel->mNumScalingKeys);
            for (std::uint32_t k = 0; k < channel->mNumScalingKeys; ++k) {
                const aiVectorKey& key = channel->mScalingKeys[k];
                const aiVector3D& s = key.mValue;
                // Any key more than 0.01 away from 1 on an axis warns once. Every key is stored as
                // (1, 1, 1) regardless.
                if (!gScaleWarned && (std::fabs(s.x - 1.0f) > 0.01f || std::fabs(s.y - 1.0f) > 0.01f ||
                                      std::fabs(s.z - 1.0f) > 0.01f)) {
                    gScaleWarned = true;
                    ReportWarning(
                        "Object animation contains scale values, scaling of bones is not supported and "
                        "will be ignored");
                }
                track.scaleKeys.push_back({float(key.mTime), 1.0f, 1.0f, 1.0f});
            }
        }
    }
    // Built last, once every name is in place, since the entries point at those strings.
    IndexTracks();
}

void Animation3D::IndexTracks() {
    index_.clear();
    index_.reserve(tracks.size());
    for (std::uint32_t i = 0; i < tracks.size(); ++i) index_.push_back({tracks[i].boneName.c_str(), i});
    // The same strcmp order that FindTrack's search relies on. With duplicate bone names, the
    // search returns whichever matching entry it meets first.
    std::sort(index_.begin(), index_.end(),
              [](const TrackEntry& a, const TrackEntry& b) { return NameBefore(a.name, b.name); });
}

void Animation3D::Release() {
    // A count already at 0 means the record was never freed by a release: freeing it now could
    // free it twice, so it is only reported.
    if (referenceCount <= 0) {
        ReportError("Internal Error - Animation has been released too many times");
        return;
    }
    if (--referenceCount == 0) delete this;
}

// Binary search of the sorted index. A null name or no match gives null.
const AnimationTrack3D* Animation3D::FindTrack(const char* boneName) const {
    if (!boneName) return nullptr;
    std::int32_t low = 0;
    std::int32_t high = std::int32_t(index_.size()) - 1;
    while (high >= low) {
        const std::int32_t middle = (low + high) / 2;
        const int order = std::strcmp(index_[std::uint32_t(middle)].name, boneName);
        if (order > 0)
            high = middle - 1;
        else if (order < 0)
            low = middle + 1;
        else
            return &tracks[index_[std::uint32_t(middle)].index];
    }
    return nullptr;
}

void Animation3D::ScalePositionKeys(float sx, float sy, float sz) {
    for (AnimationTrack3D& track : tracks) {
        for (PositionKey3D& key : track.positionKeys) {
            key.x *= sx;
            key.y *= sy;
            key.z *= sz;
        }
    }
}

void Animation3D::PivotTrack(const char* boneName, const Vec3& p, const Quat& r) {
    auto* track = const_cast<AnimationTrack3D*>(FindTrack(boneName));
    if (!track) return;
    // Positions are rotated by r and then offset by p. Rotations are pre-multiplied by r, so both
    // channels turn alike.
    for (PositionKey3D& key : track->positionKeys) {
        const Vec3 moved = Vec3::RotatedByQuat(r, Vec3(key.x, key.y, key.z));
        key.x = moved.x + p.x;
        key.y = moved.y + p.y;
        key.z = moved.z + p.z;
    }
    for (RotationKey3D& key : track->rotationKeys) {
        const Quat turned = Quat::Product(r, Quat(key.w, key.x, key.y, key.z));
        key.w = turned.w;
        key.x = turned.x;
        key.y = turned.y;
        key.z = turned.z;
    }
}

// ---- bones ----

bool Bone3D::EvaluateTrack(float t, Vec3& position, Quat& rotation, Vec3& scale) {
    // A bone without a track, or with bit 1 of flags clear, is left untouched and gives false.
    if (!track || !(flags & 1u)) return false;
    // A cursor left over from a longer track is reset, so the search never reads past the keys.
    if (positionCursor >= track->positionKeys.size()) positionCursor = 0;
    if (rotationCursor >= track->rotationKeys.size()) rotationCursor = 0;
    // Starting from the current local pose keeps any channel that is empty or not yet reached.
    position = GetLocalPosition();
    rotation = GetLocalRotation();
    scale = GetLocalScale();
    EvaluateVector(track->positionKeys, t, positionCursor, position);
    EvaluateRotation(track->rotationKeys, t, rotationCursor, rotation);
    // Scale keys are all (1, 1, 1): once the first is reached the value is known without a search.
    if (!track->scaleKeys.empty() && !(t < track->scaleKeys[0].time)) scale = Vec3(1.0f, 1.0f, 1.0f);
    return true;
}

void Bone3D::Animate(float t) {
    Vec3 position, scale;
    Quat rotation;
    if (!EvaluateTrack(t, position, rotation, scale)) return;
    SetPosition(position.x, position.y, position.z);
    SetRotation(rotation);
    SetScale(scale.x, scale.y, scale.z);
}

void Bone3D::AnimateBlend(float t, float factor) {
    Vec3 position, scale;
    Quat rotation;
    if (!EvaluateTrack(std::max(t, 0.0f), position, rotation, scale)) return;
    Vec3 blended;
    // A factor of 0 gives the captured start pose and 1 the animated one.
    blended.Lerp(tweenStartPosition, position, factor);
    SetPosition(blended.x, blended.y, blended.z);
    SetRotation(Quat::Lerp(tweenStartRotation, rotation, factor));
    blended.Lerp(tweenStartScale, scale, factor);
    SetScale(blended.x, blended.y, blended.z);
}

void Bone3D::CaptureTweenStart(const Animation3D& animation) {
    tweenStartPosition = GetLocalPosition();
    tweenStartRotation = GetLocalRotation();
    tweenStartScale = GetLocalScale();
    // A bone whose name matches no track gets null, and EvaluateTrack then leaves it alone.
    track = animation.FindTrack(name.c_str());
}

// ---- playback ----

void Skeleton3D::UpdateAnimation(float step) {
    if (!Finite(step)) return;
    // While a blend runs, the time stands still and only the factor moves. With a 0.5 blend and a
    // 0.1 step, remaining falls to 0.4 and the factor is 0.2. The step that brings remaining to 0
    // still returns here, and playback resumes on the next call.
    if (tweenRemaining > 0.0f && tweenDuration > 0.0f) {
        tweenRemaining = std::max(tweenRemaining - step, 0.0f);
        const float factor = 1.0f - tweenRemaining / tweenDuration;
        for (Bone3D* bone : bones_) bone->AnimateBlend(time, factor);
        return;
    }
    if (!currentAnimation) return;
    if (playFlags & kPlaying) {
        // An advance too large for a float has no place in the loop: the frame is skipped.
        const float advanced = time + step * speed;
        if (!Finite(advanced)) return;
        time = advanced;
        // True while looping forever, or while fewer passes have ended than loopCount.
        auto again = [&] { return (playFlags & kLoopForever) || (loopCount > 0 && loopsDone < loopCount); };
        if (time > endTime) {
            ++loopsDone;
            if (again()) {
                // A range shorter than 0.000001 is not wrapped, so fmod never gets a zero or
                // near-zero length.
                time = endTime - startTime < 0.000001f ? endTime : WrapForward(time, startTime, endTime);
            } else {
                time = endTime;
                playFlags &= ~kPlaying;
            }
        } else if (time < startTime) {
            ++loopsDone;
            if (again()) {
                time = endTime - startTime < 0.000001f ? startTime : WrapBackward(time, startTime, endTime);
            } else {
                time = startTime;
                playFlags &= ~kPlaying;
            }
        }
    }
    // Bones are posed even on the frame where playback stops, so they rest on the end or start
    // time.
    for (Bone3D* bone : bones_) bone->Animate(time);
    // Once stopped, the animation is dropped, and later updates skip playback until a new play or
    // frame call.
    if (!(playFlags & kPlaying)) currentAnimation = nullptr;
}

// With duration 3, start -1 and end 5 become 0 and 3, while start 2 and end 1 become 2 and 2, a
// zero range.
void Skeleton3D::PlayAnimation(Animation3D* animation, float start, float end, int loop, float tween) {
    if (!animation) return;
    const float d = animation->duration;
    // NaN arguments take the values a missing one would: the start, the duration, no blend.
    start = std::min(start > 0.0f ? start : 0.0f, d);
    if (!(end >= 0.0f)) end = d;
    end = std::min(std::max(start, end), d);
    tween = tween > 0.0f && Finite(tween) ? tween : 0.0f;
    loop = std::max(loop, 0);
    for (Bone3D* bone : bones_) bone->CaptureTweenStart(*animation);
    endTime = end;
    tweenRemaining = tweenDuration = tween;
    time = start;
    currentAnimation = animation;
    startTime = start;
    // A zero-length range is applied once with a zero step, and the function returns before the
    // play and loop flags are touched.
    if (end - start < 0.00001f) {
        UpdateAnimation(0.0f);
        return;
    }
    playFlags |= kPlaying;
    // loop 1 loops forever. Above 1 it counts passes: loop 3 wraps twice and stops when the third
    // pass ends. 0 plays once.
    if (loop == 1) {
        playFlags |= kLoopForever;
    } else {
        playFlags &= ~kLoopForever;
        loopsDone = 0;
        loopCount = loop > 1 ? loop : 0;
    }
}

// Unlike PlayAnimation, the time is not clamped to the duration. A playing skeleton continues from
// the new time on its next update.
void Skeleton3D::SetAnimationFrame(Animation3D* animation, float frameTime, float tween) {
    if (!animation || !Finite(frameTime)) return;
    for (Bone3D* bone : bones_) bone->CaptureTweenStart(*animation);
    tweenRemaining = tweenDuration = tween > 0.0f && Finite(tween) ? tween : 0.0f;
    time = std::max(frameTime, 0.0f);
    currentAnimation = animation;
    if (!(playFlags & kPlaying)) UpdateAnimation(0.0f);
}

void Skeleton3D::SetAnimationSpeed(float value) {
    if (Finite(value)) speed = value;
}

// from must not be null, and to needs at least as many tracks as from, since each bone moves to
// the track at the same index in to. Bones pointing elsewhere keep their track.
void Skeleton3D::Rebind(const Animation3D* from, Animation3D* to) {
    if (currentAnimation == from) currentAnimation = to;
    const AnimationTrack3D* first = from->tracks.data();
    const AnimationTrack3D* last = first + from->tracks.size();
    for (Bone3D* bone : bones_) {
        if (bone->track >= first && bone->track < last)
            bone->track = &to->tracks[std::size_t(bone->track - first)];
    }
}

void Skeleton3D::StopAnimation() {
    playFlags &= ~(kPlaying | kLoopForever);
    loopsDone = loopCount = 0;
    tweenRemaining = tweenDuration = 0.0f;
    currentAnimation = nullptr;
    time = 0.0f;
}

// Clearing the tracks and restoring the rest values returns every bone to its rest pose.
void Skeleton3D::ResetAnimation() {
    StopAnimation();
    for (Bone3D* bone : bones_) {
        bone->track = nullptr;
        bone->SetPosition(bone->restPosition.x, bone->restPosition.y, bone->restPosition.z);
        bone->SetRotation(bone->restRotation);
        bone->SetScale(bone->restScale.x, bone->restScale.y, bone->restScale.z);
    }
}

} // namespace QEL
