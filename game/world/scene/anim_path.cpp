/*
 * Loads, samples and searches keyed position and rotation curves, and derives road edges from
 * them. A typical query wraps its argument into the track, turns it into a key reference (two key
 * indices and a fraction), evaluates the spline or straight segment there and sends the result
 * through the placement. Distances are converted to times before evaluation, so one time drives
 * both the position and the rotation track. The key arrays are views into loaded data, which
 * loading and Link correct in place, so Link has to follow Load and the data has to outlive the
 * path. The table classes near the end create and delete the paths for the resource banks.
 */
#include "game/world/scene/anim_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/math/curve.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/tracks.h"

namespace {

// Counts the script handles now held by paths: GetScriptHandle raises it and Unlink lowers it,
// once per handle. It is a plain integer, so both must stay on one thread.
uint32_t s_livePathHandles = 0;

// The position returned for a path without keys. Its w of 1 marks a point and the w of 0 below
// marks a direction, so a four-component matrix multiply translates only the first.
constexpr Vec4 kPathOrigin = {0, 0, 0, 1};
// Stands in wherever a direction is too short to normalise.
constexpr Vec4 kPathForward = {0, 0, 1, 0};

// A float array of the node: FLOAT values only, read in place; anything else is an empty array.
CPathArray ReadPathArray(const oxXMBNode& node, int32_t stride) {
    // A missing node, a non-array or another value type leaves count at 0, which the rest of the
    // code treats as a track without keys.
    CPathArray a;
    if (!node.HasValue() || !node.IsArray() || node.GetType() != kXmbFloat || node.GetValueSize() != 4)
        return a;
    // Leftover floats that do not fill a whole key are dropped: 10 floats with a stride of 4 give
    // 2 keys.
    const int32_t count = node.GetArraySize() / stride;
    if (count <= 0) return a;
    a.count = a.capacity = count;
    // The array owns nothing and points straight into the node's data. The const is cast away
    // because LoadPath and Link write corrected values back through Set and SetVec4.
    a.data = const_cast<uint8_t*>(node.GetValue());
    return a;
}

// Measures over all four components, so points that are compared need equal w values, or the
// difference in w adds to the distance.
float PathVec4Length(const Vec4& v) {
    return Vec4LengthXYZW(v);
}

HermiteSegment Segment(const Vec4& p0, const Vec4& p1, const Vec4& m0, const Vec4& m1) {
    return {p0, p1, m0, m1};
}

// The neighbours of segment i with their times (a closed track shifts the times of keys taken round an end
// by the track's last key time).
struct Neighbours {
    int32_t prev, next, next2;
    float tPrev, tNext, tNext2;
};

Neighbours FindNeighbours(const CPathArray& times, int32_t n, int32_t i, bool closed) {
    // The wrap values tell on which side a neighbour was taken round the end; 0 means its own time
    // holds.
    const TcbNeighbours k = TcbSegmentNeighbours(n, i, closed);
    const float last = times.At(n - 1);
    // Tangents need times that keep rising across the seam. With a last key time of 10, a key at 9
    // taken as the previous neighbour counts as -1, and a key at 1 taken as the next one counts as
    // 11.
    auto shifted = [&times, last](int32_t key, int32_t wrap) {
        const float t = times.At(key);
        return wrap == 0 ? t : (wrap > 0 ? t + last : t - last);
    };
    return {k.prev,
            k.next,
            k.next2,
            shifted(k.prev, k.prevWrap),
            shifted(k.next, k.nextWrap),
            shifted(k.next2, k.next2Wrap)};
}

// Each key stores four floats, of which the first three are used. A key outside the array reads as
// three zeros, because At returns 0 there.
TcbParams PathTcb(const CPathArray& tcb, int32_t i) {
    return {tcb.At(i, 0, 4), tcb.At(i, 1, 4), tcb.At(i, 2, 4)};
}

Quat PathQuatKey(const CPathArray& a, int32_t i) {
    return Vec4AsQuat(a.Vec4At(i));
}

}  // namespace

// ---- Arrays ------------------------------------------------------------------------------------------

float CPathArray::At(int32_t i, int32_t component, int32_t stride) const {
    // Only the key index is checked; the caller keeps component below stride. Component 1 of key 2
    // with stride 4 lies at byte 4 * (2 * 4 + 1) = 36.
    if (!data || i < 0 || i >= count) return 0.0f;
    return oxXMBNode::ReadFloat(data + 4 * (size_t(i) * stride + component));
}

void CPathArray::Set(int32_t i, float value, int32_t component, int32_t stride) {
    if (!data || i < 0 || i >= count) return;
    // Copied bytewise because the data may be unaligned for a float. The write changes the loaded
    // tree itself, so any other reader of that node sees it too.
    std::memcpy(data + 4 * (size_t(i) * stride + component), &value, 4);
}

Vec4 CPathArray::Vec4At(int32_t i) const {
    return {At(i, 0, 4), At(i, 1, 4), At(i, 2, 4), At(i, 3, 4)};
}

void CPathArray::SetVec4(int32_t i, const Vec4& v) {
    if (!data || i < 0 || i >= count) return;
    std::memcpy(data + 16 * size_t(i), &v.x, 16);
}

// ---- Loading and linking ----------------------------------------------------------------------------

CAnimPath::~CAnimPath() {
    // Scripts may still hold the handle, whose block contains this path's address; Unlink clears
    // that address before the object goes away.
    if (scriptHandle) Unlink();
}

void CAnimPath::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    LoadPath(owner, node);
}

void CAnimPath::LoadPath(CResourceBank* owner, const oxXMBNode& node) {
    wrapMode = XmbReadInt(node, "OfType", 0);
    totalDuration = XmbReadFloat(node, "TotalDuration", 0.0f);
    totalLength = XmbReadFloat(node, "TotalLength", 0.0f);
    // Loading drops a placement set earlier, so the path is sampled in its own space until a
    // carrier sets a matrix again.
    placement = nullptr;
    positionTimes = ReadPathArray(node.GetChildByName("PosTimeArray_"), 1);
    positionDistances = ReadPathArray(node.GetChildByName("PosDistArray_"), 1);
    positions = ReadPathArray(node.GetChildByName("PosArray_"), 4);
    positionTcb = ReadPathArray(node.GetChildByName("PosTCBArray_"), 4);
    rotationTimes = ReadPathArray(node.GetChildByName("QuatTimeArray_"), 1);
    rotations = ReadPathArray(node.GetChildByName("QuatArray_"), 4);
    rotationTcb = ReadPathArray(node.GetChildByName("QuatTCBArray_"), 4);

    animatedProps = nullptr;
    const oxXMBNode props = node.GetChildByName("AnimatedProps");
    // Its tracks take their arrays from the bank's arena as well.
    if (owner && props.HasValue()) {
        // If the arena has no room, the path still loads and simply has no animated properties.
        if (void* block = ObjectBanks().ArenaAlloc(owner, sizeof(AnimatedProps))) {
            animatedProps = new (block) AnimatedProps;
            ReadAnimatedProps(*animatedProps, owner, props);
        }
    }

    // Both tracks end at the total duration: the last key time is written into the loaded data.
    const int32_t positionKeys = PositionKeyCount();
    // A lone key keeps its own time. Otherwise, with a duration of 10 and a last key at 9.98,
    // moving that key to 10 makes the end of the wrap range fall exactly on it. It also makes the
    // period used for the neighbours of a closed track equal to the wrap range.
    if (positionKeys > 1 && positionTimes.At(positionKeys - 1) != totalDuration)
        positionTimes.Set(positionKeys - 1, totalDuration);
    const int32_t rotationKeys = RotationKeyCount();
    if (rotationKeys > 1 && rotationTimes.At(rotationKeys - 1) != totalDuration)
        rotationTimes.Set(rotationKeys - 1, totalDuration);
}

void CAnimPath::Clear() {
    positionTimes = positionDistances = positions = positionTcb = {};
    rotationTimes = rotations = rotationTcb = {};
    // The object was built by placement new, so it is ended by calling its destructor and never by
    // delete. Setting the pointer to null keeps a second Clear from ending it twice.
    if (animatedProps) {
        ClearTcbTrackList(animatedProps->floats);
        ClearPlainTrackList(animatedProps->ints);
        ClearPlainTrackList(animatedProps->bools);
        ClearTcbTrackList(animatedProps->colors);
        ClearTcbTrackList(animatedProps->strings);
        animatedProps->~AnimatedProps();  // its memory stays in the bank's arena
        animatedProps = nullptr;
    }
}

// A quaternion and its negation are the same rotation, but blending between opposite signs takes
// the long way round. Where neighbouring keys have a negative dot product, the later one is
// negated: a dot of -0.9 becomes 0.9.
void CAnimPath::Link() {
    const int32_t n = RotationKeyCount();
    for (int32_t i = 0; i + 1 < n; ++i) {
        // Key i is read back from the array on each pass, so it already carries the sign chosen in
        // the pass before. Walking the keys in rising order is what carries the choice along the
        // track.
        const Vec4 a = rotations.Vec4At(i);
        const Vec4 b = rotations.Vec4At(i + 1);
        if (Vec4Dot(a, b) < 0.0f) rotations.SetVec4(i + 1, {-b.x, -b.y, -b.z, -b.w});
    }
}

void CAnimPath::Unlink() {
    // Makes repeated calls harmless, since both Unbind and the destructor can lead here, and keeps
    // the live count from dropping twice for one handle.
    if (!scriptHandle) return;
    --s_livePathHandles;
    CAnimPath* none = nullptr;
    std::memcpy(scriptHandle, &none, sizeof(none));  // scripts still holding it see no path
    ScriptHandlers().FreeProxy(scriptHandle);
    scriptHandle = nullptr;
}

void* CAnimPath::GetScriptHandle() {
    // The same block is returned until Unlink, so all holders share one address cell and clearing
    // it reaches every one of them.
    if (scriptHandle) return scriptHandle;
    void* block = ScriptHandlers().AllocProxy(sizeof(CAnimPath*));
    // Nothing is stored or counted on failure, so a later call tries again.
    if (!block) return nullptr;
    CAnimPath* self = this;
    std::memcpy(block, &self, sizeof(self));
    scriptHandle = block;
    ++s_livePathHandles;
    return block;
}

uint32_t CAnimPath::LiveScriptHandles() {
    return s_livePathHandles;
}

// ---- Counts -------------------------------------------------------------------------------------------

int32_t CAnimPath::PositionKeyCount() const {
    // The distances count as well as the times and points: a track without distances has no usable
    // position keys. With 5 times, 5 distances and 4 points, 4 keys are used.
    return std::min({positionTimes.count, positionDistances.count, positions.count});
}

int32_t CAnimPath::RotationKeyCount() const {
    return std::min(rotationTimes.count, rotations.count);
}

bool CAnimPath::PositionSpline() const {
    const int32_t n = PositionKeyCount();
    return n > 0 && positionTcb.count >= n;
}

bool CAnimPath::RotationSpline() const {
    const int32_t n = RotationKeyCount();
    return n > 0 && rotationTcb.count >= n;
}

// ---- Wrapping and key search --------------------------------------------------------------------------

float CAnimPath::Wrap(float x, float range) const {
    // Every mode gives 0 for an empty range, which also keeps fmod from dividing by zero.
    if (range == 0.0f) return 0.0f;
    switch (wrapMode) {
        case kClamp:
            return x < 0.0f ? 0.0f : (x > range ? range : x);
        case kLoop:
        case kClosedLoop: {
            // The remainder takes the sign of x, so negative values are moved up: with a range of
            // 10, -1 becomes 9. A value equal to the range becomes 0, the start of the track.
            float r = std::fmod(x, range);
            return r < 0.0f ? r + range : r;
        }
        case kPingPong: {
            // One period covers the way there and back. With a range of 10, 13 lies past the turn
            // and becomes 20 - 13 = 7, while -3 first becomes 17 and then 3.
            float r = std::fmod(x, 2.0f * range);
            if (r < 0.0f) r += 2.0f * range;
            return r > range ? 2.0f * range - r : r;
        }
        default:
            return x;
    }
}

// The search stops at the first or the last key for a value outside the track.
CAnimPath::KeyRef CAnimPath::SearchTime(const CPathArray& times, int32_t n, float v) const {
    // Linear search for the first key at or above v, over times or cumulative distances, which
    // must be in rising order. With keys 0, 2 and 6, a value of 3 gives keys 1 and 2 at fraction
    // (3 - 2) / (6 - 2) = 0.25. Among equal keys the first is taken.
    if (n <= 0) return {};
    int32_t i = 0;
    while (i < n && v > times.At(i))
        ++i;
    if (i == n) return {n - 1, n - 1, 0.0f};
    if (times.At(i) == v) return {i, i, 0.0f};
    if (i == 0) return {0, 0, 0.0f};
    --i;
    // Here a < v < b holds, since the loop passed a and an exact hit on b has already returned, so
    // the divisor is above zero.
    const float a = times.At(i), b = times.At(i + 1);
    return {i, i + 1, (v - a) / (b - a)};
}

CAnimPath::KeyRef CAnimPath::KeyAtTrackDistance(float d) const {
    // Expects a distance already wrapped into the track. For linear tracks the fraction of the
    // distance is final; a spline covers its length unevenly over its parameter, so the fraction
    // has to be solved from the arc length.
    const int32_t n = PositionKeyCount();
    KeyRef key = SearchTime(positionDistances, n, d);
    if (key.fraction == 0.0f || !PositionSpline()) return key;
    // On a spline segment the fraction is the curve parameter where the arc length reaches d.
    const SegmentTangents t = PositionTangents(key.i0);
    const HermiteSegment s = Segment(PositionKey(key.i0), PositionKey(key.i1), t.out0, t.in1);
    key.fraction = HermiteParamAtArcLength(s, SegmentLength(key.i0), d - positionDistances.At(key.i0));
    return key;
}

// ---- Tangents -----------------------------------------------------------------------------------------

CAnimPath::SegmentTangents CAnimPath::PositionTangents(int32_t i) const {
    // Gives the tangent leaving key i and the one arriving at the next key. The first uses the TCB
    // values of key i and the second those of the next key; together they look at four keys, so
    // neighbouring segments depend on each other's keys.
    const int32_t n = PositionKeyCount();
    const Neighbours nb = FindNeighbours(positionTimes, n, i, wrapMode == kClosedLoop);
    const float ti = positionTimes.At(i);
    SegmentTangents r;
    r.out0 = TcbOutTangent(PositionKey(nb.prev), PositionKey(i), PositionKey(nb.next),
                           {nb.tPrev, ti, nb.tNext}, PathTcb(positionTcb, i));
    r.in1 = TcbInTangent(PositionKey(i), PositionKey(nb.next), PositionKey(nb.next2),
                         {ti, nb.tNext, nb.tNext2}, PathTcb(positionTcb, nb.next));
    return r;
}

void CAnimPath::RotationTangents(int32_t i, Quat& out0, Quat& in1) const {
    // Follows the same scheme as PositionTangents, but with the rotation track's own keys, times
    // and TCB values.
    const int32_t n = RotationKeyCount();
    const Neighbours nb = FindNeighbours(rotationTimes, n, i, wrapMode == kClosedLoop);
    const float ti = rotationTimes.At(i);
    out0 =
        QuatTcbOutTangent(PathQuatKey(rotations, nb.prev), PathQuatKey(rotations, i),
                          PathQuatKey(rotations, nb.next), {nb.tPrev, ti, nb.tNext}, PathTcb(rotationTcb, i));
    in1 = QuatTcbInTangent(PathQuatKey(rotations, i), PathQuatKey(rotations, nb.next),
                           PathQuatKey(rotations, nb.next2), {ti, nb.tNext, nb.tNext2},
                           PathTcb(rotationTcb, nb.next));
}

HermiteSegment CAnimPath::PositionSegment(int32_t i) const {
    // Needs a key after i, so i runs from 0 to the key count minus 2.
    const SegmentTangents t = PositionTangents(i);
    return Segment(PositionKey(i), PositionKey(i + 1), t.out0, t.in1);
}

float CAnimPath::SegmentLength(int32_t i) const {
    // Distances are cumulative: with 0, 3 and 8, segment 1 is 5 long. For the last key the
    // subtraction would use the 0 that At returns past the end.
    return positionDistances.At(i + 1) - positionDistances.At(i);
}

// ---- Conversions --------------------------------------------------------------------------------------

float CAnimPath::DistanceAtTrackTime(float t) const {
    const KeyRef key = FindKeyByTime(t);
    // Exactly on a key the stored distance is the answer, and no arc length has to be measured.
    if (key.fraction == 0.0f) return positionDistances.At(key.i0);
    return DistanceAtKey(key);
}

float CAnimPath::TimeAtTrackDistance(float d) const {
    const KeyRef key = KeyAtTrackDistance(d);
    // Linear in the segment's fraction even on splines. SearchTime applies the inverse of this
    // blend, so evaluating at the returned time comes back to the same curve parameter.
    if (key.fraction == 0.0f && key.i0 == key.i1) return positionTimes.At(key.i0);
    const float f = key.fraction;
    return (1.0f - f) * positionTimes.At(key.i0) + f * positionTimes.At(key.i1);
}

float CAnimPath::DistanceAtKey(const KeyRef& key) const {
    const float f = key.fraction;
    // A linear track blends the two stored distances; on a spline the fraction is a curve
    // parameter and is turned into an arc length from key i0.
    if (!PositionSpline() || key.i0 == key.i1)
        return (1.0f - f) * positionDistances.At(key.i0) + f * positionDistances.At(key.i1);
    const SegmentTangents t = PositionTangents(key.i0);
    const HermiteSegment s = Segment(PositionKey(key.i0), PositionKey(key.i1), t.out0, t.in1);
    return positionDistances.At(key.i0) + HermiteArcLengthAt(s, SegmentLength(key.i0), f);
}

// ---- Evaluation ---------------------------------------------------------------------------------------

Vec4 CAnimPath::EvaluateSpline(const KeyRef& key, Vec4* direction) const {
    const int32_t n = PositionKeyCount();
    // Must come before the clamps below, whose upper bound n - 1 would be negative without keys. A
    // single key also has no segment to take a direction from.
    if (n <= 1) {
        if (direction) *direction = kPathForward;
        return n == 1 ? PositionKey(0) : kPathOrigin;
    }
    const bool spline = PositionSpline();
    // Callers can pass a key reference of their own, so its indices are forced into the track.
    const int32_t i0 = std::clamp(key.i0, 0, n - 1);
    const int32_t i1 = std::clamp(key.i1, 0, n - 1);
    Vec4 position, dir;
    if (key.fraction == 0.0f || i0 == i1) {
        position = PositionKey(i0);
        if (!direction) return position;
        if (spline) {
            // The last key has no segment after it, so its direction is the tangent arriving from
            // the segment before. The linear branch does the same with the difference to the
            // previous key.
            if (i0 == n - 1 && i0 > 0)
                dir = PositionTangents(i0 - 1).in1;
            else
                dir = PositionTangents(i0).out0;
        } else if (i0 < n - 1) {
            dir = Vec4Sub(PositionKey(i0 + 1), PositionKey(i0));
        } else {
            dir = Vec4Sub(PositionKey(i0), PositionKey(i0 - 1));
        }
    } else if (spline) {
        const SegmentTangents t = PositionTangents(i0);
        const HermiteSegment s = Segment(PositionKey(i0), PositionKey(i1), t.out0, t.in1);
        position = SegmentHermite(s, key.fraction);
        if (!direction) return position;
        dir = HermiteTangent(s, key.fraction);
    } else {
        const float f = key.fraction;
        const Vec4 a = PositionKey(i0), b = PositionKey(i1);
        position = Vec4Add(Vec4Scale(a, 1.0f - f), Vec4Scale(b, f));
        if (!direction) return position;
        dir = Vec4Sub(b, a);
    }
    // The limit is on the squared length, so a direction of about 0.01 units or less falls back to
    // the forward axis instead of being divided by almost zero.
    const float lengthSq = Vec4Dot(dir, dir);
    *direction = lengthSq > 0.0001f ? Vec4Scale(dir, 1.0f / SqrtF(lengthSq)) : kPathForward;
    return position;
}

Quat CAnimPath::RotationAtKey(const KeyRef& key) const {
    const int32_t n = RotationKeyCount();
    if (n == 0) return kQuatIdentity;
    if (n == 1) return PathQuatKey(rotations, 0);
    // The cases of no key and one key have returned by now, which keeps the clamp's bounds in
    // order.
    const int32_t i0 = std::clamp(key.i0, 0, n - 1);
    const int32_t i1 = std::clamp(key.i1, 0, n - 1);
    if (key.fraction == 0.0f || i0 == i1) return PathQuatKey(rotations, i0);
    if (RotationSpline()) {
        Quat out0, in1;
        RotationTangents(i0, out0, in1);
        return QuatSplineSegment(PathQuatKey(rotations, i0), PathQuatKey(rotations, i1), out0, in1,
                                 key.fraction);
    }
    // Takes the keys' signs as they are stored, so it relies on Link having aligned them.
    return QuatSlerp(PathQuatKey(rotations, i0), PathQuatKey(rotations, i1), key.fraction);
}

float CAnimPath::RotationDuration() const {
    const int32_t n = RotationKeyCount();
    return n > 0 ? rotationTimes.At(n - 1) : 0.0f;
}

float CAnimPath::SampleRotation(float t) const {
    const int32_t n = RotationKeyCount();
    // Without keys the argument passes through unchanged; a value outside the keys gives the first
    // or last key's component.
    if (n <= 0) return t;
    const KeyRef key = SearchTime(rotationTimes, n, t);
    const float a = rotations.At(key.i0, 0, 4);
    const float b = rotations.At(key.i1, 0, 4);
    return a + (b - a) * key.fraction;
}

Quat CAnimPath::RotationAtTime(float t) const {
    return RotationAtKey(SearchTime(rotationTimes, RotationKeyCount(), t));
}

void CAnimPath::EvaluateMatrix(float t, Mat44& out, Vec4* direction) const {
    // The rotation is written first because it fills the whole matrix; the position then replaces
    // row 3. The time is not wrapped and the placement is not applied here, so callers do both.
    out = Mat44FromQuat(RotationAtTime(t));
    out.r[3] = SampleSplinePosition(t, direction);
}

Vec4 CAnimPath::TransformPoint(const Vec4& p) const {
    return placement ? Vec4MulMat44(p, *placement) : p;
}

Vec4 CAnimPath::InverseTransformPoint(const Vec4& p) const {
    // Uses the inverse for rigid matrices, so the placement is expected to hold rotation and
    // translation without scale.
    return placement ? Vec4MulMat44(p, Mat44InverseRigid(*placement)) : p;
}

void CAnimPath::ApplyPlacement(Mat44& m, bool flip) const {
    // The placement is multiplied on the right, after the path's own matrix, as points are row
    // vectors here. The turns come last.
    if (placement) m = Mat44Mul(m, *placement);
    if (!flip) return;
    Mat44PreRotateX(m, kPi * 0.5f);
    MatrixPreRotateZ(m, kPi);
}

Vec4 CAnimPath::PointAtTime(float t, Vec4* direction) const {
    // Only the point goes through the placement; the direction stays in the path's own space.
    return TransformPoint(SampleSplinePosition(WrapPositionTime(t), direction));
}

Vec4 CAnimPath::PointAtDistance(float d) const {
    return TransformPoint(SampleSplinePosition(TimeAtTrackDistance(WrapDistance(d))));
}

void CAnimPath::MatrixAtDistance(float d, Mat44& out, Vec4* direction, bool flip) const {
    EvaluateMatrix(TimeAtTrackDistance(WrapDistance(d)), out, direction);
    ApplyPlacement(out, flip);
}

// ---- Nearest key and closest point ---------------------------------------------------------------------

int32_t CAnimPath::FindNearestKey(const Vec4& point) const {
    // The point is brought into path space once, which saves transforming every key.
    const Vec4 p = InverseTransformPoint(point);
    float best = 1e10f;
    int32_t index = 0;
    const int32_t n = PositionKeyCount();
    for (int32_t i = 0; i < n; ++i) {
        const float d = PathVec4Length(Vec4Sub(PositionKey(i), p));
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

void CAnimPath::FindClosestPoint(const Vec4& point, float* time, float* distance, KeyRef* key,
                                 float* distanceToCurve) const {
    const Vec4 p = InverseTransformPoint(point);
    const int32_t n = PositionKeyCount();
    int32_t bestSegment = 0;
    float bestFraction = 0.0f;
    float bestArc = 0.0f;
    float best = 1e10f;
    const bool spline = PositionSpline();
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (spline) {
            const SegmentTangents t = PositionTangents(i);
            const HermiteSegment s = Segment(PositionKey(i), PositionKey(i + 1), t.out0, t.in1);
            float u = 0.0f, arc = 0.0f;
            // The returned distance is a true length here, and the arc is measured from the start
            // of segment i, which is why the key's distance is added to it at the end.
            const float d = HermiteClosestPoint(s, SegmentLength(i), p, best, &u, &arc);
            if (d < best) {
                best = d;
                bestSegment = i;
                bestFraction = u;
                bestArc = arc;
            }
        } else {
            // Squared distances here; the start value is taken as one.
            float t = 0.0f;
            const float d = PointSegmentClosestT(p, PositionKey(i), PositionKey(i + 1), &t);
            if (d < best) {
                best = d;
                bestSegment = i;
                bestFraction = t;
            }
        }
    }
    const int32_t i = bestSegment;
    const float f = bestFraction;
    if (n < 2) {
        // No segment: key 0, time and distance 0, and the distance to that key when there is one.
        if (time) *time = 0.0f;
        if (distance) *distance = 0.0f;
        if (key) *key = {};
        if (distanceToCurve) *distanceToCurve = n == 1 ? PathVec4Length(Vec4Sub(PositionKey(0), p)) : 1e10f;
        return;
    }
    // The time follows from the fraction alone, as in TimeAtTrackDistance, for splines and
    // straight segments alike.
    if (time) *time = (1.0f - f) * positionTimes.At(i) + f * positionTimes.At(i + 1);
    if (distance)
        *distance = spline ? positionDistances.At(i) + bestArc
                           : (1.0f - f) * positionDistances.At(i) + f * positionDistances.At(i + 1);
    if (key) *key = {i, i + 1, f};
    // Linear segments were compared by squared distance, so only they need the square root.
    if (distanceToCurve) *distanceToCurve = spline ? best : SqrtF(best);
}

// ---- Road paths -----------------------------------------------------------------------------------------

void CRoadPath::Load(CResourceBank* owner, const oxXMBNode& node) {
    CAnimPath::Load(owner, node);
    // Reset before anything can return early, so a reload without widths, or with no arena room,
    // leaves none from the previous load.
    widthCount = 0;
    widths = nullptr;
    const oxXMBNode array = node.GetChildByName("RoadWidth");
    const int32_t count = array.IsArray() ? array.GetArraySize() : 0;
    if (count <= 0) return;
    void* block = ObjectBanks().ArenaAlloc(owner, sizeof(Width) * size_t(count));
    if (!block) return;
    widths = static_cast<Width*>(block);
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = array.GetArrayItem(i);
        // A side missing from an item gets a half-width of 10.
        widths[i] = {XmbReadFloat(item, "wl", 10.0f), XmbReadFloat(item, "wr", 10.0f)};
    }
    // Set only after all the entries are filled; WidthAt uses a count of 0 to mean there is
    // nothing to read.
    widthCount = count;
}

void CRoadPath::Clear() {
    widths = nullptr;
    widthCount = 0;
    CAnimPath::Clear();
}

float CRoadPath::WidthAt(float d, bool right) const {
    if (widthCount <= 0) return 0.0f;
    // The widths are indexed by the position keys. On a spline the fraction is the curve
    // parameter, so the width changes evenly with that and not with the distance.
    const KeyRef key = KeyAtTrackDistance(WrapDistance(d));
    // A looping road whose last key repeats the first has one width fewer than keys.
    auto entry = [this](int32_t i) {
        // With 5 keys and 4 widths, key 4 takes width 0 on any path that does not clamp; a clamped
        // path takes width 3, the last one.
        if (i == widthCount && wrapMode != kClamp) i = 0;
        return widths[std::clamp(i, 0, widthCount - 1)];
    };
    const Width a = entry(key.i0), b = entry(key.i1);
    const float wa = right ? a.right : a.left;
    const float wb = right ? b.right : b.left;
    // Half-widths 4 and 6 at fraction 0.25 give 4.5.
    return wa + (wb - wa) * key.fraction;
}

Vec4 CRoadPath::EdgeAt(float d, bool right) const {
    Mat44 m;
    Vec4 u;
    EvaluateMatrix(TimeAtTrackDistance(WrapDistance(d)), m, &u);
    if (placement) m = Mat44Mul(m, *placement);
    // The horizontal perpendicular of the direction: heading along +z gives +x, which is added for
    // the left edge and subtracted for the right.
    Vec4 side = {u.z, 0.0f, -u.x, 0.0f};
    // Dropping the height shortens the vector on slopes, so it is scaled back to unit length: a
    // direction of (0, 0.8, 0.6) gives (0.6, 0, 0) and then (1, 0, 0). A vertical direction leaves
    // nothing to scale and takes the fallback axis.
    const float length = PathVec4Length(side);
    side = length > 0.001f ? Vec4Scale(side, 1.0f / length) : kPathForward;
    const Vec4 p = m.r[3];
    return right ? Vec4Sub(p, Vec4Scale(side, RightWidthAt(d))) : Vec4Add(p, Vec4Scale(side, LeftWidthAt(d)));
}

// ---- Bank tables ----------------------------------------------------------------------------------------

namespace {

template <class T>
class CPathTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    // The new object is empty; its fields are filled later by Load. It comes from the heap, unlike
    // its arena data, and DestroyObject deletes it through the virtual destructor, which also
    // releases a script handle.
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new T; }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakePathTable(const char* name) {
    return std::make_unique<CPathTable<CAnimPath>>(name);
}

std::unique_ptr<CResourceTypeTable> MakeRoadPathTable(const char* name) {
    return std::make_unique<CPathTable<CRoadPath>>(name);
}

}  // namespace

void InstallPathBankTypes() {
    // The registrations are made on the main thread, where paths are used as well.
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("Path", MakePathTable);
    RegisterTypeTableMaker("RoadPath", MakeRoadPathTable);
}

void RemovePathBankTypes() {
    // Registers a null maker under each name used by InstallPathBankTypes, so the two lists of
    // names must be kept the same.
    RegisterTypeTableMaker("Path", nullptr);
    RegisterTypeTableMaker("RoadPath", nullptr);
}

CAnimPath* FindAnimPath(CResourceBank* bank, uint64_t id) {
    // An id of 0 means no path and skips the lookup. The cast is unchecked, so it relies on
    // FindPath giving only CAnimPath objects or types derived from it.
    return id ? static_cast<CAnimPath*>(FindPath(bank, id)) : nullptr;
}
