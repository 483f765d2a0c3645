/*
 * Decodes packed animation curves, finds keyed values and supplies small maths, drawing and
 * query-list steps for the renderer. Curve evaluation walks one byte block front to back: each
 * present channel opens a bounds-checked view, evaluates it and takes from it the start of the
 * next. The float and word parameter reads share one look-up that tells absence from a type
 * mismatch. The one mutable global is the debug line drawer, through which both debug shapes draw.
 * Query lists own their queries, and the frame stamped on a query is what its age is later
 * measured from.
 */
#include "engine/render/core/records/helpers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/platform/memory/arena.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/geometry/buffers.h"

// ---- Half floats ---------------------------------------------------------------------------------------

void Vec3ToHalf4(float x, float y, float z, uint16_t out[4]) {
    out[0] = FloatToHalfFast(x);
    out[1] = FloatToHalfFast(y);
    out[2] = FloatToHalfFast(z);
    out[3] = FloatToHalfFast(1.0f);
}

// ---- Curve sets ----------------------------------------------------------------------------------------

namespace {

// Copies the bytes instead of casting the pointer, because packed data promises neither alignment
// nor an object of type T. T must be trivially copyable, and the bytes are taken in the machine's
// own order.
template <class T>
T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// One curve: key count, flags, loop end time, key times, key values.
class CurveView {
  public:
    static constexpr size_t kHeader = 8;

    // False when the curve does not lie inside [p, end) or has no key.
    bool Open(const uint8_t* p, const uint8_t* end) {
        // Compares the remaining length, so the header is read only once all 8 bytes of it are
        // known to be there.
        if (end - p < static_cast<ptrdiff_t>(kHeader)) return false;
        count_ = Load<uint16_t>(p);
        // Evaluate computes count_ - 1 unsigned, so a count of 0 would wrap to a huge key index.
        if (count_ == 0) return false;
        const bool shortTimes = Load<uint16_t>(p + 2) & 1;
        loopEnd_ = Load<float>(p + 4);
        times_ = p + kHeader;
        // A short time table takes 2 bytes per key, the count rounded down to even; times are still read
        // as 4-byte floats from its start.
        const size_t timeBytes = shortTimes ? 2 * (count_ & ~size_t{1}) : 4 * size_t{count_};
        values_ = times_ + timeBytes;
        next_ = values_ + 4 * size_t{count_};
        return next_ <= end && times_ + 4 * size_t{count_} <= end;
    }

    // Interpolates linearly between two neighbouring keys; Open must have succeeded first. The
    // fraction is not clamped: a time before the first key extends the first segment backwards,
    // and one past the loop end extends the closing segment.
    float Evaluate(float t) const {
        const uint32_t last = count_ - 1;
        uint32_t lo, hi;
        float a, b;
        // With the last key at 30 and the loop end at 40, t = 35 gives f = 0.5, halfway from the
        // last value back to the first. A single key has lo and hi both 0 here, so its value comes
        // out unchanged.
        if (t >= Time(last)) {  // from the last key back to the first, over [last time, loop end]
            lo = last;
            hi = 0;
            a = Time(last);
            b = loopEnd_;
        } else if (count_ == 1) {  // before a single key: its value
            return Value(0);
        } else {
            // Halving finds a cheap starting key at or before t, or key 1; the forward scan then
            // stops at the first key later than t. With times 0, 10, 20, 30 and t = 25, i starts
            // at 2, steps to 3, and the segment 20 to 30 gives f = 0.5.
            uint32_t i = count_ >> 1;
            while (Time(i) > t && i > 1)
                i >>= 1;
            if (i < 1) i = 1;
            while (t >= Time(i))  // stops at the last key at the latest, since t is before it
                ++i;
            hi = i;
            lo = i - 1;
            a = Time(lo);
            b = Time(hi);
        }
        // An interval of zero or negative length, such as a loop end not after the last key, would
        // divide badly; f = 0 then holds the value of lo.
        const float f = b - a > 0.0f ? (t - a) / (b - a) : 0.0f;
        return (1.0f - f) * Value(lo) + f * Value(hi);
    }

    const uint8_t* Next() const { return next_; }

  private:
    float Time(uint32_t i) const { return Load<float>(times_ + 4 * size_t{i}); }
    float Value(uint32_t i) const { return Load<float>(values_ + 4 * size_t{i}); }

    uint32_t count_ = 0;
    float loopEnd_ = 0.0f;
    const uint8_t* times_ = nullptr;
    const uint8_t* values_ = nullptr;
    const uint8_t* next_ = nullptr;
};

}  // namespace

uint32_t EvaluateCurveSet(const void* set, size_t size, float t, float out[kGfxCurveChannels]) {
    constexpr size_t kSetHeader = 12;
    for (uint32_t i = 0; i < kGfxCurveChannels; ++i)
        out[i] = 0.0f;
    if (!set || size < kSetHeader) return 0;
    const auto* data = static_cast<const uint8_t*>(set);
    const uint8_t* end = data + size;
    // Only the low five bits name channels; higher bits are ignored and never reach the returned
    // mask.
    const uint32_t mask = Load<uint16_t>(data) & 0x1F;
    const uint8_t* p = data + kSetHeader;
    for (uint32_t channel = 0; channel < kGfxCurveChannels; ++channel) {
        const uint32_t bit = 1u << channel;
        if (!(mask & bit)) continue;
        CurveView curve;
        // Keeps just the channels already evaluated. With mask 0x16 (channels 1, 2 and 4) and a
        // failure at channel 2, bit is 4 and the result is 0x16 & 3 = 2, channel 1 alone.
        if (!curve.Open(p, end)) return mask & (bit - 1);
        out[channel] = curve.Evaluate(t);
        // Curves lie back to back for present channels only, so an absent channel does not move p.
        p = curve.Next();
    }
    return mask;
}

// ---- Look-ups ------------------------------------------------------------------------------------------

const uint8_t* SortedKeyArrayFind(const oxGfxSortedKeyEntry* entries, uint32_t count, uint64_t key) {
    static const uint8_t kDefault[16] = {};
    auto keyOf = [](const oxGfxSortedKeyEntry& e) { return uint64_t{e.keyHigh} << 32 | e.keyLow; };
    const oxGfxSortedKeyEntry* first = entries;
    // Lower-bound search: it narrows to the first entry whose key is not less than the wanted one,
    // so the first of several equal keys wins. For keys 10, 20, 30 and key 20, n goes 3, 1, 0 and
    // first ends on the second entry. A null array counts as empty.
    for (uint32_t n = entries ? count : 0; n > 0;) {
        const uint32_t half = n / 2;
        if (keyOf(first[half]) < key) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    // The end test must come before the key is read, since first is one past the array when every
    // key is smaller. An absent key and a stored all-zero value look alike by content.
    return entries && first != entries + count && keyOf(*first) == key ? first->value : kDefault;
}

// ---- Material parameters -------------------------------------------------------------------------------

namespace {

// The parameter of that key when it has the type: 0; 1 when absent, 6 for another type.
uint32_t FindParam(const oxGfxStaticParamMap& params, oxGfxHashcode key, uint32_t type,
                   const oxGfxStaticParam** out) {
    oxGfxStaticParamMap::Node* node = params.Find(key);
    if (node == oxGfxStaticParamMap::End()) return 1;
    if (node->value.type != type) return 6;
    *out = &node->value;
    return 0;
}

}  // namespace

uint32_t GetShaderParamFloat(const oxGfxStaticParamMap& params, oxGfxHashcode key, float* out) {
    const oxGfxStaticParam* param = nullptr;
    uint32_t result = FindParam(params, key, kGfxParamFloat, &param);
    // The value is stored as raw words, so its bits are copied, not converted: the word 0x3F800000
    // reads as 1.0.
    if (result == 0) std::memcpy(out, param->value, sizeof(float));
    return result;
}

uint32_t GetShaderParamU32(const oxGfxStaticParamMap& params, oxGfxHashcode key, uint32_t* out) {
    const oxGfxStaticParam* param = nullptr;
    uint32_t result = FindParam(params, key, kGfxParamU32, &param);
    if (result == 0) *out = param->value[0];
    return result;
}

uint32_t GetShaderParamVector4(const oxGfxStaticParam& param, float out[4]) {
    if (param.type != kGfxParamVector4) return 6;
    std::memcpy(out, param.value, 4 * sizeof(float));
    return 0;
}

// ---- Transforms ----------------------------------------------------------------------------------------

void ReadTransformRotPosScale(const oxXMBNode& node, oxGfxTransformRecord* out) {
    ReadXmbQuaternion(node.GetChildByName("Rot"), out->rotation);
    ReadXmbVector3(node.GetChildByName("Pos"), out->position);
    ReadXmbVector3(node.GetChildByName("Scale"), out->scale);
}

void RotateMatrixByAngle(Mat44& m, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const Mat44 r = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // With row vectors the new rotation acts after what m already does, so a translation held in m
    // is turned as well. A quarter turn takes (1, 0, 0) to (0, 1, 0).
    m = Mat44Mul(m, r);
}

// ---- Material modifiers --------------------------------------------------------------------------------

static_assert(sizeof(oxGfxMaterialModifier) == 32, "a modifier array is laid out in 32-byte elements");

oxGfxMaterialModifier* NewMaterialModifierArray(CArena& arena, uint32_t count) {
    // The arena takes a 32-bit size; without this test a large count would wrap in the cast and
    // yield a block too small for the loop below.
    if (count > UINT32_MAX / sizeof(oxGfxMaterialModifier)) return nullptr;
    void* block = arena.Alloc(static_cast<uint32_t>(count * sizeof(oxGfxMaterialModifier)));
    if (!block) return nullptr;
    auto* modifiers = static_cast<oxGfxMaterialModifier*>(block);
    // Each element is constructed in place to get its virtual table pointer and zeroed fields. The
    // memory stays the arena's, so the elements must not be passed to delete.
    for (uint32_t i = 0; i < count; ++i)
        new (&modifiers[i]) oxGfxMaterialModifier();
    return modifiers;
}

// ---- Draw helpers --------------------------------------------------------------------------------------

uint32_t PrimitiveCountFromVertexCount(uint32_t engineType, uint32_t n) {
    switch (engineType) {
        case 0:
        case 6:
            return n;
        case 1:
            return n / 2;
        case 2:
            return n > 1 ? n - 1 : 0;
        case 3:
            return n / 3;
        case 4:
        case 5:
            return n > 2 ? n - 2 : 0;
        case 7:
            return n / 4;
        default:
            return 0;
    }
}

void SetVertexBufferStream(oxGfxPCCachedDevice& device, uint32_t stream, const oxGfxPCVertexBuffer* buffer,
                           uint32_t offset, uint32_t stride) {
    device.SetStreamSourceCached(stream, buffer ? buffer->DeviceBuffer() : nullptr, offset, stride);
}

// ---- Debug shapes --------------------------------------------------------------------------------------

oxGfxDebugLineDrawer g_GfxDebugLineDrawer = nullptr;

void DrawDebugAxes(const float position[3], float size, uint32_t colour) {
    if (!g_GfxDebugLineDrawer) return;
    for (int axis = 0; axis < 3; ++axis) {
        float a[3] = {position[0], position[1], position[2]};
        float b[3] = {position[0], position[1], position[2]};
        // Half the size goes to each side: size 2 at x = 5 draws from 4 to 6.
        a[axis] -= size * 0.5f;
        b[axis] += size * 0.5f;
        g_GfxDebugLineDrawer(a, b, colour);
    }
}

void DrawDebugSphere(const float centre[3], float radius, uint32_t colour) {
    if (!g_GfxDebugLineDrawer) return;
    // Sixteen steps of pi / 8 make a full turn, so the last segment ends where the first began, up
    // to rounding.
    constexpr float kStep = 0.39269908f;  // pi / 8
    constexpr int kPlanes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& plane : kPlanes) {
        for (int i = 0; i < 16; ++i) {
            float a[3] = {centre[0], centre[1], centre[2]};
            float b[3] = {centre[0], centre[1], centre[2]};
            const float from = kStep * static_cast<float>(i), to = kStep * static_cast<float>(i + 1);
            a[plane[0]] += radius * std::cos(from);
            a[plane[1]] += radius * std::sin(from);
            b[plane[0]] += radius * std::cos(to);
            b[plane[1]] += radius * std::sin(to);
            g_GfxDebugLineDrawer(a, b, colour);
        }
    }
    DrawDebugAxes(centre, radius * 0.2f, colour);
}

bool PointInSphere(const float point[3], const float centre[3], float radius) {
    const float dx = point[0] - centre[0], dy = point[1] - centre[1], dz = point[2] - centre[2];
    // Comparing squares avoids a square root; a point exactly on the surface counts as inside.
    return dx * dx + dy * dy + dz * dz <= radius * radius;
}

uint32_t ArrayKindOf(uint32_t fieldKind) {
    return fieldKind >= 1 && fieldKind <= 11 ? fieldKind + 13 : 0;
}

// ---- Occlusion queries ---------------------------------------------------------------------------------

void ClearQueries(oxGfxQueryList& list) {
    for (oxGfxOcclusionQuery* query : list.queries)
        delete query;
    list.queries.clear();
    list.issued = 0;
}

void FreeQueryList(oxGfxQueryList& list) {
    ClearQueries(list);
    // Clearing a vector keeps its capacity; this asks for the storage back too, though the library
    // may decline.
    list.queries.shrink_to_fit();
}

void KillOlder(oxGfxQueryList& list, uint32_t frame) {
    for (size_t i = 0; i < list.queries.size();) {
        oxGfxOcclusionQuery* query = list.queries[i];
        // Unsigned subtraction stays right across a counter wrap: a stamp of 0xFFFFFFFE at frame 3
        // gives age 5. A limit of 0 removes the query on any frame.
        if (frame - query->stampedFrame >= query->ageLimit) {
            // Release has to run while the object still exists, so it comes before the delete.
            query->Release();
            delete query;
            list.queries.erase(list.queries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;  // the next query has moved to this position
        }
        ++i;
    }
}

void SetFrameCount(oxGfxQueryList& list, uint32_t frame) {
    // Stamping sets the age back to 0 for this frame, while queries in other states keep ageing
    // towards their limit.
    for (oxGfxOcclusionQuery* query : list.queries)
        if (query->state == 1) query->stampedFrame = frame;
}
