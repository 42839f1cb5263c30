// Key-frame interpolation: linear, stepped (hold) and cubic Bezier eased spans.
#include "anim2d/skeleton2d.h"

#include "foundation/maths.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace QEL {

namespace {

// The curve parameter whose Bezier x equals t, by at most ten Newton steps.
float CurveValue(float c1x, float c1y, float c2x, float c2y, float t, float epsilon) {
    // Newton's method starts from the guess s = t and subtracts the x error over the slope at each
    // step; if ten steps pass without meeting epsilon, the last s is used as it stands.
    float s = t;
    for (int i = 0; i < 10; ++i) {
        const float slope = CubicBezierSlope(c1x, c2x, s);
        if (slope == 0.0f || !std::isfinite(slope)) break; // a flat point has no Newton step
        const float step = (CubicBezierValue(c1x, c2x, s) - t) / slope;
        s -= step;
        // The caller sets the tolerance: rotations use kRotationEpsilon and colours and pairs use
        // the tighter kValueEpsilon.
        if (std::fabs(step) <= epsilon) break;
    }
    // The result is the curve's y at the solved parameter, which is the eased fraction used by the
    // blends. It is not clamped, so control points outside 0..1 can give fractions below 0 or
    // above 1.
    return CubicBezierValue(c1y, c2y, s);
}

// These are the Newton tolerances for CurveValue: the looser one for angle easing, the tighter one
// for colour and pair easing.
constexpr float kRotationEpsilon = 0.0001f;
constexpr float kValueEpsilon = 0.00001f;

// Halves go to the even neighbour; 8 bits without clamping, as curves may overshoot.
std::uint8_t Channel(std::uint8_t own, std::uint8_t next, float t) {
    // Example: own 200, next 250 and t 0.5 give 225. With an overshooting t of 1.2 the blend is
    // 260, which the mask below wraps to 4.
    const float v = static_cast<float>(own) + (static_cast<float>(next) - static_cast<float>(own)) * t;
    // A NaN, an infinity or a huge blend would make the conversion to long undefined, so the key's
    // own channel is kept instead.
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9f) return own;
    // The mask keeps the low 8 bits of the rounded value, so out-of-range blends wrap around
    // rather than saturate.
    return static_cast<std::uint8_t>(static_cast<long>(std::nearbyint(v)) & 0xFF);
}

void Colors(const Anim2DKeyFrameColor& own, const Anim2DKeyFrameColor* next, float t, std::uint8_t* r,
            std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) {
    // Without a following key, t is ignored and the key's own colour is returned.
    if (!next) {
        *r = own.red, *g = own.green, *b = own.blue, *a = own.alpha;
        return;
    }
    *r = Channel(own.red, next->red, t);
    *g = Channel(own.green, next->green, t);
    *b = Channel(own.blue, next->blue, t);
    *a = Channel(own.alpha, next->alpha, t);
}

float Rotate(float a, float b, float t) {
    // The angles are first moved by whole turns so that they are at most 180 apart. Example: a 350
    // and b 10 make b 370, so the blend goes 350 to 370 through 0 rather than back through 180.
    ShortWayAngles(a, b);
    return a + (b - a) * t;
}

float RowEase(const Anim2DSampleRow& own, const Anim2DSampleCurve* curves, float t, float epsilon) {
    // Any ease below kSampleCurved returns t unchanged. A curved row's ease is kSampleCurved plus
    // the index of its curve in the shared curve table, as Commit stores it.
    if (own.ease < kSampleCurved) return t;
    const Anim2DSampleCurve& c = curves[own.ease - kSampleCurved];
    return CurveValue(c.c1x, c.c1y, c.c2x, c.c2y, t, epsilon);
}

// One row's easing as gathered from each array's key: the arrays must agree.
struct Ease {
    // This is false until the first array reports its key; the first report is always accepted.
    bool set = false;
    std::uint32_t kind = kSampleLinear;
    Anim2DSampleCurve curve;
    // Later arrays must give the same kind. For curved keys all four control points must also
    // match bit for bit, so 0.0 and -0.0 differ. For other kinds the curve values are not
    // compared.
    bool Add(std::uint32_t k, const Anim2DSampleCurve& c) {
        if (!set) {
            set = true, kind = k, curve = c;
            return true;
        }
        return kind == k &&
               (k != kSampleCurved ||
                (std::bit_cast<std::uint32_t>(c.c1x) == std::bit_cast<std::uint32_t>(curve.c1x) &&
                 std::bit_cast<std::uint32_t>(c.c1y) == std::bit_cast<std::uint32_t>(curve.c1y) &&
                 std::bit_cast<std::uint32_t>(c.c2x) == std::bit_cast<std::uint32_t>(curve.c2x) &&
                 std::bit_cast<std::uint32_t>(c.c2y) == std::bit_cast<std::uint32_t>(curve.c2y)));
    }
};

// Gathers one array into a track's rows. The first array sets the times; every other must hold
// the same count and the same times bit for bit, so that searches land on the same keys.
class TrackRows {
public:
    // Both vectors are sized to the key count of the track's first array, which every later array
    // must then match.
    explicit TrackRows(std::size_t count) : rows_(count), eases_(count) {}

    template <class Base, class Stepped, class Curved, class Fill>
    void Add(const KeyArray<Base>& keys, Fill fill) {
        // Once any array has failed, later arrays are skipped entirely, and a count mismatch fails
        // the whole track.
        if (!fits_ || keys.size() != rows_.size()) {
            fits_ = false;
            return;
        }
        // The loop ends after the first row that fails. fill still runs for that row, but Commit
        // then discards everything.
        for (std::size_t i = 0; i < keys.size() && fits_; ++i) {
            const Base& key = *keys[i];
            // The first array writes the times. Later arrays compare bits, so 0.5 against
            // 0.5000001 fails the track.
            if (first_)
                rows_[i].time = key.time;
            else if (std::bit_cast<std::uint32_t>(rows_[i].time) != std::bit_cast<std::uint32_t>(key.time))
                fits_ = false;
            Anim2DSampleCurve curve;
            std::uint32_t kind;
            // typeid of the reference yields the key's exact dynamic class. A key of any class
            // other than the three named ones, a derived one included, fails the track.
            const std::type_info& type = typeid(key);
            if (type == typeid(Base)) {
                kind = kSampleLinear;
            } else if (type == typeid(Stepped)) {
                kind = kSampleStepped;
            } else if (type == typeid(Curved)) {
                const auto& c = static_cast<const Curved&>(key);
                kind = kSampleCurved;
                curve = {c.c1x, c.c1y, c.c2x, c.c2y};
            } else {
                fits_ = false;
                break;
            }
            if (!eases_[i].Add(kind, curve)) fits_ = false;
            fill(key, rows_[i]);
        }
        // first_ is cleared even when the array failed part-way, so later arrays are only compared
        // and never set times.
        first_ = false;
    }
    // Kind chooses which entry of row.pairs receives this array's x and y, so each pair array
    // fills its own slot of the same rows.
    template <int Kind>
    void AddPairs(const KeyArray<Anim2DKeyFramePair<Kind>>& keys) {
        Add<Anim2DKeyFramePair<Kind>, Anim2DKeyFramePairStepped<Kind>, Anim2DKeyFramePairCurved<Kind>>(
            keys, [](const Anim2DKeyFramePair<Kind>& k, Anim2DSampleRow& row) {
                row.pairs[Kind][0] = k.x;
                row.pairs[Kind][1] = k.y;
            });
    }
    void AddRotations(const KeyArray<Anim2DKeyFrameRotation>& keys) {
        Add<Anim2DKeyFrameRotation, Anim2DKeyFrameRotationStepped, Anim2DKeyFrameRotationCurved>(
            keys, [](const Anim2DKeyFrameRotation& k, Anim2DSampleRow& row) { row.angle = k.angle; });
    }

    // Plain attachment keys join the rows when they hold the same times; false leaves them out.
    bool AddAttachments(const PlainKeyArray<Anim2DKeyFrameAttachment>& keys) {
        // Attachments never set times, so an earlier array must have set them. A false result
        // leaves the sprites unset but does not stop the rows from committing.
        if (!fits_ || first_ || keys.size() != rows_.size()) return false;
        // All times are checked before any sprite is copied, so a mismatch at the last key writes
        // nothing.
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (std::bit_cast<std::uint32_t>(rows_[i].time) != std::bit_cast<std::uint32_t>(keys[i].time))
                return false;
        for (std::size_t i = 0; i < keys.size(); ++i) rows_[i].sprite = keys[i].sprite;
        return true;
    }

    // Appends the rows when every array fitted; their first index, or -1.
    long Commit(Animation2D& animation) {
        // A track that failed appends nothing to the shared tables.
        if (!fits_) return -1;
        // The caller gets an index rather than a pointer, because later pushes can reallocate
        // sampleRows. Each track's rows are contiguous from this index.
        const auto first = static_cast<long>(animation.sampleRows.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            Anim2DSampleRow& row = rows_[i];
            row.ease = eases_[i].kind;
            // Example: with 3 curves already stored, this row's ease becomes kSampleCurved + 3 and
            // its curve is pushed at index 3, where RowEase finds it.
            if (row.ease == kSampleCurved) {
                row.ease += static_cast<std::uint32_t>(animation.sampleCurves.size());
                animation.sampleCurves.push_back(eases_[i].curve);
            }
            animation.sampleRows.push_back(row);
        }
        return first;
    }

private:
    std::vector<Anim2DSampleRow> rows_;
    std::vector<Ease> eases_;
    bool fits_ = true, first_ = true;
};

// The span holds the data pointer, the count and the first key's time, or 0 when there are no
// keys.
template <class K>
Anim2DPlainSpan<K> SpanOf(const PlainKeyArray<K>& keys) {
    return {keys.data(), static_cast<std::uint32_t>(keys.size()), keys.empty() ? 0.0f : keys[0].time};
}

// Appends the slot's bone and draw-order keys as rows when they hold the same times; their first
// index, or -1.
long JoinMainline(const Anim2DSlot& track, std::vector<Anim2DMainlineRow>& rows) {
    const auto& bones = track.bones;
    const auto& orders = track.drawOrders;
    // Bone and draw-order keys form a mainline only with equal counts and bit-identical times. Two
    // empty arrays pass and give a valid index with no rows.
    if (bones.size() != orders.size()) return -1;
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (std::bit_cast<std::uint32_t>(bones[i].time) != std::bit_cast<std::uint32_t>(orders[i].time))
            return -1;
    // This is an index into mainlineRows, kept for the same reason as in Commit: later pushes can
    // move the storage.
    const auto first = static_cast<long>(rows.size());
    for (std::size_t i = 0; i < bones.size(); ++i)
        rows.push_back({bones[i].time, orders[i].drawIndex, bones[i].bone});
    return first;
}

} // namespace

void InterpolateRowColor(const Anim2DSampleRow& own, const Anim2DSampleRow* next,
                         const Anim2DSampleCurve* curves, float t, std::uint8_t* r, std::uint8_t* g,
                         std::uint8_t* b, std::uint8_t* a) {
    // Equal channels blend to themselves at any t (a non-finite blend keeps own too).
    if (!next || own.ease == kSampleStepped || std::memcmp(own.rgba, next->rgba, sizeof own.rgba) == 0) {
        *r = own.rgba[0], *g = own.rgba[1], *b = own.rgba[2], *a = own.rgba[3];
        return;
    }
    // Stepped rows and missing next rows were handled above, so only linear or curved easing
    // reaches this point.
    const float u = RowEase(own, curves, t, kValueEpsilon);
    *r = Channel(own.rgba[0], next->rgba[0], u);
    *g = Channel(own.rgba[1], next->rgba[1], u);
    *b = Channel(own.rgba[2], next->rgba[2], u);
    *a = Channel(own.rgba[3], next->rgba[3], u);
}

// Holds own.angle when there is no next row or the row is stepped; otherwise it blends along the
// short way with the row's eased t.
void InterpolateRowAngle(const Anim2DSampleRow& own, const Anim2DSampleRow* next,
                         const Anim2DSampleCurve* curves, float t, float* out) {
    *out = next && own.ease != kSampleStepped
               ? Rotate(own.angle, next->angle, RowEase(own, curves, t, kRotationEpsilon))
               : own.angle;
}

// kind picks the pair slot that TrackRows filled; positions, scales and offsets each use their own
// slot.
void InterpolateRowPair(const Anim2DSampleRow& own, const Anim2DSampleRow* next,
                        const Anim2DSampleCurve* curves, float t, int kind, float* outX, float* outY) {
    const float x = own.pairs[kind][0], y = own.pairs[kind][1];
    if (!next || own.ease == kSampleStepped) {
        *outX = x, *outY = y;
        return;
    }
    const float u = RowEase(own, curves, t, kValueEpsilon);
    *outX = x + (next->pairs[kind][0] - x) * u;
    *outY = y + (next->pairs[kind][1] - y) * u;
}

void Animation2D::BuildSampleTables() {
    sampleRows.clear();
    sampleCurves.clear();
    mainlineRows.clear();
    // These hold per-track results parallel to boneTracks and slotTracks: -1 marks a track whose
    // arrays did not fit.
    std::vector<long> boneFirst, slotFirst;
    std::vector<bool> slotAttachments;
    std::vector<long> slotMainline;
    for (const Anim2DBone& track : boneTracks) {
        // The rotation array sets the row times, so a bone with positions but no rotations has a
        // count mismatch and gets no table.
        TrackRows rows(track.rotations.size());
        rows.AddRotations(track.rotations);
        rows.AddPairs(track.positions);
        rows.AddPairs(track.scales);
        boneFirst.push_back(rows.Commit(*this));
    }
    for (const Anim2DSlot& track : slotTracks) {
        // For slots the colour array sets the times, and every other array must match it.
        TrackRows rows(track.colors.size());
        rows.Add<Anim2DKeyFrameColor, Anim2DKeyFrameColorStepped, Anim2DKeyFrameColorCurved>(
            track.colors, [](const Anim2DKeyFrameColor& k, Anim2DSampleRow& row) {
                row.rgba[0] = k.red, row.rgba[1] = k.green, row.rgba[2] = k.blue, row.rgba[3] = k.alpha;
            });
        rows.AddRotations(track.rotations);
        rows.AddPairs(track.positions);
        rows.AddPairs(track.scales);
        rows.AddPairs(track.offsets);
        // This must run before Commit, because it reads fits_ and first_ and writes sprites into
        // the rows that Commit copies.
        slotAttachments.push_back(rows.AddAttachments(track.attachments));
        slotFirst.push_back(rows.Commit(*this));
        // The mainline is joined whether or not the rows fitted, but it is exposed below only for
        // slots whose table was built.
        slotMainline.push_back(JoinMainline(track, mainlineRows));
    }
    // Pointers only once the rows stop moving.
    auto point = [this](Anim2DSampleTable& table, long first, std::size_t count) {
        // The table is reset to its value-initialised state, so a track that failed keeps no
        // pointers from an earlier build.
        table = {};
        if (first < 0) return false;
        table.rows = sampleRows.data() + first;
        table.curves = sampleCurves.data();
        table.count = static_cast<std::uint32_t>(count);
        // The start time is the first row's time, or 0 for a track with no keys.
        table.first = count ? table.rows[0].time : 0.0f;
        table.built = true;
        return true;
    };
    for (std::size_t i = 0; i < boneTracks.size(); ++i) {
        Anim2DBone& track = boneTracks[i];
        track.view = {};
        // The parents span is set only when the table was built; otherwise the view stays empty.
        if (point(track.view.table, boneFirst[i], track.rotations.size()))
            track.view.parents = SpanOf(track.parents);
    }
    for (std::size_t i = 0; i < slotTracks.size(); ++i) {
        Anim2DSlot& track = slotTracks[i];
        track.view = {};
        // A slot whose rows did not fit keeps an empty view, so its attachment, bone, draw-order
        // and mainline spans are not set either.
        if (!point(track.view.table, slotFirst[i], track.colors.size())) continue;
        track.view.table.attachments = slotAttachments[i];
        track.view.attachments = SpanOf(track.attachments);
        track.view.bones = SpanOf(track.bones);
        track.view.drawOrders = SpanOf(track.drawOrders);
        if (slotMainline[i] >= 0) {
            const Anim2DMainlineRow* rows = mainlineRows.data() + slotMainline[i];
            // The count comes from bones, which JoinMainline has already required to equal
            // drawOrders.
            const auto count = static_cast<std::uint32_t>(track.bones.size());
            track.view.mainline = {rows, count, count ? rows[0].time : 0.0f};
            track.view.joined = true;
        }
    }
}

void ShortWayAngles(float& a, float& b) {
    // Non-finite angles are left as they are, because the turn arithmetic below would spread NaN
    // or infinity into the other angle.
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    // Whole turns at once: adding 360 one at a time never ends for far-apart angles.
    if (b > a) {
        const float d = b - a;
        // The smaller angle is raised by whole turns until the gap is at most 180. Example: a 10
        // and b 900 give a gap of 890, ceil(710 / 360) is 2, so a becomes 730 and the gap becomes
        // 170.
        if (d > 180.0f) a += 360.0f * std::ceil((d - 180.0f) / 360.0f);
    } else {
        const float d = a - b;
        if (d > 180.0f) b += 360.0f * std::ceil((d - 180.0f) / 360.0f);
    }
}

void Anim2DKeyFrameColor::Interpolate(const Anim2DKeyFrameColor* next, float t, std::uint8_t* r,
                                      std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) const {
    Colors(*this, next, t, r, g, b, a);
}
void Anim2DKeyFrameColorStepped::Interpolate(const Anim2DKeyFrameColor*, float, std::uint8_t* r,
                                             std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) const {
    // A stepped key ignores both next and t and always holds its own colour.
    Colors(*this, nullptr, 0.0f, r, g, b, a);
}
void Anim2DKeyFrameColorCurved::Interpolate(const Anim2DKeyFrameColor* next, float t, std::uint8_t* r,
                                            std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) const {
    // The eased fraction is computed only when there is a next key; without one, Colors ignores t
    // anyway.
    const float u = next ? CurveValue(c1x, c1y, c2x, c2y, t, kValueEpsilon) : 0.0f;
    Colors(*this, next, u, r, g, b, a);
}

void Anim2DKeyFrameRotation::Interpolate(const Anim2DKeyFrameRotation* next, float t, float* out) const {
    *out = next ? Rotate(angle, next->angle, t) : angle;
}
void Anim2DKeyFrameRotationStepped::Interpolate(const Anim2DKeyFrameRotation*, float, float* out) const {
    *out = angle;
}
// The Newton solve runs on the raw t, and the blend then uses the eased fraction.
void Anim2DKeyFrameRotationCurved::Interpolate(const Anim2DKeyFrameRotation* next, float t,
                                               float* out) const {
    *out = next ? Rotate(angle, next->angle, CurveValue(c1x, c1y, c2x, c2y, t, kRotationEpsilon)) : angle;
}

template <int Kind>
void Anim2DKeyFramePair<Kind>::Interpolate(const Anim2DKeyFramePair* next, float t, float* outX,
                                           float* outY) const {
    if (!next) {
        *outX = x, *outY = y;
        return;
    }
    *outX = x + (next->x - x) * t;
    *outY = y + (next->y - y) * t;
}
template <int Kind>
void Anim2DKeyFramePairStepped<Kind>::Interpolate(const Anim2DKeyFramePair<Kind>*, float, float* outX,
                                                  float* outY) const {
    *outX = this->x, *outY = this->y;
}
template <int Kind>
void Anim2DKeyFramePairCurved<Kind>::Interpolate(const Anim2DKeyFramePair<Kind>* next, float t, float* outX,
                                                 float* outY) const {
    const float u = next ? CurveValue(c1x, c1y, c2x, c2y, t, kValueEpsilon) : 0.0f;
    // Calling the pair blend by its qualified name runs the linear blend directly on the eased
    // fraction.
    Anim2DKeyFramePair<Kind>::Interpolate(next, u, outX, outY);
}

// Definitions exist only for Kind 0, 1 and 2, the slots of row.pairs used by positions, scales and
// offsets; any other Kind would have no definition to link against.
template struct Anim2DKeyFramePair<0>;
template struct Anim2DKeyFramePair<1>;
template struct Anim2DKeyFramePair<2>;
template struct Anim2DKeyFramePairStepped<0>;
template struct Anim2DKeyFramePairStepped<1>;
template struct Anim2DKeyFramePairStepped<2>;
template struct Anim2DKeyFramePairCurved<0>;
template struct Anim2DKeyFramePairCurved<1>;
template struct Anim2DKeyFramePairCurved<2>;

} // namespace QEL
