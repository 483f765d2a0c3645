/*
 * Reads animation blocks in place: a header, then channels of varying size, then optional data
 * with markers, a root entry and parameter defaults. Sampling a channel walks its tracks, finds
 * the two keys around the time, decodes them from their stored encoding and interpolates. The size
 * functions and the key decoders describe the same layouts and must change together. The readers
 * take counts and offsets as they find them; only oxAnmValidateAnimation compares them with the
 * block's size, so it belongs before any sampling.
 */
#include "engine/anim/clip/anm_animation.h"

#include <cstring>

namespace {

uint16_t Ld16(const uint8_t* p) {
    uint16_t v;
    // Copying bytes lets the value lie at any address, since key data need not be aligned for its
    // type.
    std::memcpy(&v, p, 2);
    return v;
}
int16_t LdS16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t Ld32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float LdF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr float kQuatUnit = 1.0f / 32767.0f;
// Full scale is 2 here, so the 16-bit values cover about -2 to 2.
constexpr float kSigned16Unit = 2.0f / 32767.0f;
constexpr float kUnsigned16Unit = 1.0f / 65535.0f;
constexpr float kParameterUnit = 1.0f / 256.0f;

uint32_t Pad4(uint32_t bytes) {
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
    return (bytes + 3u) & ~3u;
}

uint32_t EncodingOf(uint16_t flags) {
    return flags & kAnmTrackEncodingMask;
}
uint32_t KindOf(uint16_t flags) {
    return flags & kAnmTrackKindMask;
}
bool Has16BitTimes(uint16_t flags, EAnmTrackType type) {
    // Float tracks have 4-byte times even with the flag set, which is why oxAnmSampleFloat
    // searches them with the 16-bit option off.
    return type != kAnmTrackFloat && (flags & kAnmTrack16BitTimes);
}

uint32_t TimeBytes(uint32_t n, uint16_t flags, EAnmTrackType type) {
    // With 16-bit times the first key is taken to be at 0 and is not stored: 4 keys need 6 bytes,
    // padded to 8, against 16 as floats. The count must be at least 1, or n - 1 wraps around.
    return Has16BitTimes(flags, type) ? Pad4(2 * (n - 1)) : 4 * n;
}

// How a track's values lie: a header before the keys, and the bytes of each key.
struct ValueLayout {
    // Where present, two floats: the offset and the range that the 16-bit components are scaled
    // by.
    uint32_t header = 0;
    uint32_t perKey = 0;
};

ValueLayout LayoutOf(uint16_t flags, EAnmTrackType type) {
    const uint32_t encoding = EncodingOf(flags);
    const uint32_t kind = KindOf(flags);
    if (type == kAnmTrackFloat) return {0, 4};
    if (type == kAnmTrackRotation) {
        // 28 is three float parameters and a float quaternion, 12 a packed parameter word and a
        // 6-byte quaternion, and 8 a 6-byte quaternion with two bytes not read.
        if (kind == kAnmKindTcb) return {0, encoding == 0 ? 28u : (encoding == 4 ? 8u : 12u)};
        return {0, encoding == 0 ? 16u : 6u};
    }
    if (kind == kAnmKindLinear) {
        if (encoding == 0) return {0, 12};
        return {encoding == 2 ? 0u : 8u, 6};
    }
    // Both spline kinds store parameters with each vector: three floats before three floats, or a
    // packed word before three 16-bit components and two bytes not read.
    return encoding == 0 ? ValueLayout{0, 24} : ValueLayout{8, 12};
}

// The bytes of the track from its start to its end.
uint32_t TrackBytes(uint32_t n, uint16_t flags, EAnmTrackType type) {
    const ValueLayout layout = LayoutOf(flags, type);
    // Three linear 6-byte rotation keys with 16-bit times take 8 for the track header, 4 for two
    // times and 18 padded to 20 for the values, 32 in all.
    return 8 + TimeBytes(n, flags, type) + layout.header + Pad4(layout.perKey * n);
}

struct Tcb {
    float tension = 0, continuity = 0, bias = 0;
};

Tcb UnpackParameters(uint32_t word) {
    const auto field = [word](int shift) {
        // Shifts a 10-bit field to the top of the word and back down as a signed number, which
        // extends its sign. Raw 256 gives 1, raw 0x3FF gives -1/256, and the range is -2 to just
        // under 2. The word's lowest two bits are not used.
        return static_cast<float>(static_cast<int32_t>(word << (22 - shift)) >> 22) * kParameterUnit;
    };
    return {field(22), field(12), field(2)};
}

Quat Decode48(const uint8_t* p) {
    const int16_t a = LdS16(p), b = LdS16(p + 2), c = LdS16(p + 4);
    const float x = a * kQuatUnit, y = b * kQuatUnit;
    // The lowest bit of the third component is the sign of w, so it is masked out of z.
    const float z = static_cast<float>(c & ~1) * kQuatUnit;
    const float rest = 1.0f - x * x - y * y - z * z;
    // w follows from the unit length. Rounding can push the other three slightly past it, so the
    // remainder is held at 0 before the root.
    float w = SqrtF(rest > 0.0f ? rest : 0.0f);
    if (c & 1) w = -w;
    return {x, y, z, w};
}

Quat DecodeFloatQuat(const uint8_t* p) {
    return {LdF(p), LdF(p + 4), LdF(p + 8), LdF(p + 12)};
}

Quat RotationKey(const uint8_t* track, uint32_t k, Tcb* tcb) {
    const uint16_t flags = oxAnmTrackFlags(track);
    const uint8_t* values = oxAnmTrackValues(track, kAnmTrackRotation);
    const uint32_t encoding = EncodingOf(flags);
    // Cleared first, so encodings that store no parameters report zeros.
    if (tcb) *tcb = Tcb{};
    if (KindOf(flags) == kAnmKindTcb) {
        if (encoding == 0) {
            const uint8_t* key = values + 28 * size_t{k};
            if (tcb) *tcb = {LdF(key), LdF(key + 4), LdF(key + 8)};
            return DecodeFloatQuat(key + 12);
        }
        // The stride is 8 although the quaternion fills only 6 bytes; it must match LayoutOf.
        if (encoding == 4) return Decode48(values + 8 * size_t{k});
        const uint8_t* key = values + 12 * size_t{k};
        if (tcb) *tcb = UnpackParameters(Ld32(key));
        return Decode48(key + 4);
    }
    return encoding == 0 ? DecodeFloatQuat(values + 16 * size_t{k}) : Decode48(values + 6 * size_t{k});
}

Vec4 VectorKey(const uint8_t* track, uint32_t k, Tcb* tcb) {
    const uint16_t flags = oxAnmTrackFlags(track);
    const uint8_t* values = oxAnmTrackValues(track, kAnmTrackVector);
    const uint32_t encoding = EncodingOf(flags);
    if (tcb) *tcb = Tcb{};
    if (KindOf(flags) == kAnmKindLinear) {
        if (encoding == 0) {
            const uint8_t* key = values + 12 * size_t{k};
            return {LdF(key), LdF(key + 4), LdF(key + 8), 0};
        }
        if (encoding == 2) {
            const uint8_t* key = values + 6 * size_t{k};
            return {LdS16(key) * kSigned16Unit, LdS16(key + 2) * kSigned16Unit,
                    LdS16(key + 4) * kSigned16Unit, 0};
        }
        // All three components share one offset and range: with offset -1 and range 2, raw 0 gives
        // -1 and raw 65535 gives 1.
        const float offset = LdF(values), range = LdF(values + 4) * kUnsigned16Unit;
        const uint8_t* key = values + 8 + 6 * size_t{k};
        return {offset + Ld16(key) * range, offset + Ld16(key + 2) * range, offset + Ld16(key + 4) * range,
                0};
    }
    if (encoding == 0) {
        const uint8_t* key = values + 24 * size_t{k};
        if (tcb) *tcb = {LdF(key), LdF(key + 4), LdF(key + 8)};
        return {LdF(key + 12), LdF(key + 16), LdF(key + 20), 0};
    }
    const float offset = LdF(values), range = LdF(values + 4) * kUnsigned16Unit;
    const uint8_t* key = values + 8 + 12 * size_t{k};
    if (tcb) *tcb = UnpackParameters(Ld32(key));
    return {offset + Ld16(key + 4) * range, offset + Ld16(key + 6) * range, offset + Ld16(key + 8) * range,
            0};
}

// The tangent factors of a tension-continuity-bias spline at `from` (outgoing) and `to` (incoming).
struct TangentWeights {
    float outPrev, outNext, inPrev, inNext;
};

TangentWeights Weights(const Tcb& from, const Tcb& to, const float t[4]) {
    // The current segment's share of the two spans around a key corrects for uneven spacing: key
    // times 0, 1, 4 and 5 give 0.75 at both ends. Keys that coincide count as evenly spaced.
    const auto ratio = [](float span, float whole) { return whole > 0.0f ? span / whole : 0.5f; };
    const float kOut =
        0.5f * FabsF(from.continuity) + (1.0f - FabsF(from.continuity)) * ratio(t[2] - t[1], t[2] - t[0]);
    const float kIn =
        0.5f * FabsF(to.continuity) + (1.0f - FabsF(to.continuity)) * ratio(t[2] - t[1], t[3] - t[1]);
    // With all parameters zero and even spacing each factor is 0.5, the average of the two
    // neighbouring differences. Tension 1 makes the factors zero, so the curve comes to rest at
    // the key.
    return {kOut * (1 - from.tension) * (1 + from.continuity) * (1 + from.bias),
            kOut * (1 - from.tension) * (1 - from.continuity) * (1 - from.bias),
            kIn * (1 - to.tension) * (1 - to.continuity) * (1 + to.bias),
            kIn * (1 - to.tension) * (1 + to.continuity) * (1 - to.bias)};
}

Vec4 Combine(const Vec4& a, float wa, const Vec4& b, float wb) {
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, 0};
}

Quat AsQuat(const Vec4& v) {
    // The logarithm of a unit rotation has no w part, so it can pass through a vector and back
    // without loss.
    return {v.x, v.y, v.z, 0};
}
Vec4 AsVec(const Quat& q) {
    return {q.x, q.y, q.z, 0};
}

}  // namespace

// ---- Block views ------------------------------------------------------------------------------------

uint32_t oxAnmAnimation::ChannelCount() const {
    return Ld32(block);
}
float oxAnmAnimation::OnceLength() const {
    return LdF(block + 4);
}
float oxAnmAnimation::LoopLength() const {
    return LdF(block + 8);
}
uint32_t oxAnmAnimation::ValueCount() const {
    return Ld32(block + 12);
}
const uint8_t* oxAnmAnimation::Data() const {
    // The offset counts from the start of the block, and 0 means there is no data; the accessors
    // below then report 0 or null.
    const uint32_t at = Ld32(block + 16);
    return at ? block + at : nullptr;
}
uint32_t oxAnmAnimation::LayerIndex() const {
    const uint8_t* data = Data();
    return data ? Ld32(data) : 0;
}
uint32_t oxAnmAnimation::MarkerCount() const {
    const uint8_t* data = Data();
    return data ? Ld32(data + 4) : 0;
}
uint64_t oxAnmAnimation::MarkerNextId(uint32_t i) const {
    uint64_t id;
    // There is no check for missing data here: the index must be below MarkerCount, which is 0 in
    // that case. The 8 bytes skipped are the layer index and the marker count.
    std::memcpy(&id, Data() + 8 + size_t{kMarkerSize} * i, 8);
    return id;
}
float oxAnmAnimation::MarkerTime(uint32_t i) const {
    return LdF(Data() + 8 + size_t{kMarkerSize} * i + 8);
}
const uint8_t* oxAnmAnimation::RootEntry() const {
    const uint8_t* data = Data();
    // The root entry has no offset of its own; it starts right after the last marker.
    return data ? data + 8 + size_t{kMarkerSize} * Ld32(data + 4) : nullptr;
}
uint32_t oxAnmAnimation::RootFlags() const {
    const uint8_t* root = RootEntry();
    return root ? Ld32(root) : 0;
}
uint32_t oxAnmAnimation::RootType() const {
    const uint8_t* root = RootEntry();
    return root ? Ld32(root + 4) : 0;
}
const uint8_t* oxAnmAnimation::Defaults() const {
    const uint8_t* root = RootEntry();
    return root && ValueCount() ? root + kRootEntrySize : nullptr;
}

uint16_t oxAnmChannel::Flags() const {
    return Ld16(data);
}
uint16_t oxAnmChannel::Level() const {
    return Ld16(data + 2);
}
uint32_t oxAnmChannel::Size() const {
    return Ld32(data + 4);
}
uint32_t oxAnmChannel::BoneId() const {
    return Ld32(data + 8);
}

uint32_t oxAnmTrackKeyCount(const uint8_t* track) {
    return Ld16(track);
}
uint16_t oxAnmTrackFlags(const uint8_t* track) {
    return Ld16(track + 2);
}
float oxAnmTrackDuration(const uint8_t* track) {
    return LdF(track + 4);
}

const uint8_t* oxAnmTrackValues(const uint8_t* track, EAnmTrackType type) {
    // Values start after the 8-byte track header and the times; for scaled vectors this address is
    // the offset and range pair, not the first key.
    return track + 8 + TimeBytes(oxAnmTrackKeyCount(track), oxAnmTrackFlags(track), type);
}

const uint8_t* oxAnmTrackEnd(const uint8_t* track, EAnmTrackType type) {
    return track + TrackBytes(oxAnmTrackKeyCount(track), oxAnmTrackFlags(track), type);
}

// ---- Key search -------------------------------------------------------------------------------------

namespace {

oxAnmKeyPair FindKeysOf(const uint8_t* track, float time, bool times16) {
    // At least two keys are needed, as n - 2 is used below; the samplers handle a single key
    // before they get here.
    const uint32_t n = oxAnmTrackKeyCount(track);
    const float duration = oxAnmTrackDuration(track);
    const uint8_t* times = track + 8;
    if (times16) {
        // Entry j is the time of key j + 1, because key 0 has no stored time.
        const auto T = [times](uint32_t j) { return static_cast<float>(Ld16(times + 2 * size_t{j})); };
        // The time as a 16-bit fraction of the duration; what cannot be one counts as 0.
        const double scaled = duration > 0.0f ? static_cast<double>(time) / duration * 65535.0 : 0.0;
        // Capped before the cast, since converting a number beyond the integer's range is
        // undefined. Keeping the low 16 bits then makes longer times wrap: 1.5 durations land at
        // about half.
        const uint32_t wide = scaled > 0.0 ? static_cast<uint32_t>(scaled < 4.0e9 ? scaled : 4.0e9) : 0u;
        const float u = static_cast<float>(wide & 0xFFFFu);
        // A time of at least 0 lies below the first stored one here, so the division cannot be by
        // zero.
        if (u < T(0)) return {0, 1, u / T(0)};
        if (u < T(n - 2)) {
            // Halving from the middle jumps back to an entry at or before the time, then single
            // steps go forward to the first one after it. With stored times 10000, 30000, 50000
            // and time 40000, i starts at 1 and steps to 2, giving keys 2 and 3 at ratio 0.5.
            uint32_t i = (n - 1) / 2;
            while (i > 0 && u < T(i))
                i /= 2;
            while (i < n - 2 && T(i) <= u)
                ++i;
            const float span = T(i) - T(i - 1);
            return {i, i + 1, span > 0.0f ? (u - T(i - 1)) / span : 0.0f};
        }
        const float span = 65535.0f - T(n - 2);
        // Past the last key the pair runs from it back to key 0, reaching key 0 at the end of the
        // duration.
        return {n - 1, 0, span > 0.0f ? (u - T(n - 2)) / span : 0.0f};
    }
    // Here entry j is the time of key j itself, so the pair found is i - 1 and i, not i and i + 1
    // as above.
    const auto T = [times](uint32_t j) { return LdF(times + 4 * size_t{j}); };
    if (time < T(n - 1)) {
        uint32_t i = n / 2;
        while (i > 1 && time < T(i))
            i /= 2;
        // The pair needs a key before i, so the search must not begin its forward steps from 0.
        if (i < 1) i = 1;
        while (i < n - 1 && T(i) <= time)
            ++i;
        const float span = T(i) - T(i - 1);
        return {i - 1, i, span > 0.0f ? (time - T(i - 1)) / span : 0.0f};
    }
    const float span = duration - T(n - 1);
    // At the last key's own time the ratio is 0, which is that key exactly. With the last key at
    // 1.0 and duration 1.2, time 1.1 is halfway back to key 0; with no room after the last key it
    // is held.
    return {n - 1, 0, span > 0.0f ? (time - T(n - 1)) / span : 0.0f};
}

}  // namespace

oxAnmKeyPair oxAnmFindKeys(const uint8_t* track, float time) {
    // Meant for rotation and vector tracks, where the flag decides how the times are stored.
    return FindKeysOf(track, time, (oxAnmTrackFlags(track) & kAnmTrack16BitTimes) != 0);
}

void oxAnmFindKeyNeighbours(const uint8_t* track, const oxAnmKeyPair& keys, uint32_t* before,
                            uint32_t* after) {
    const uint32_t n = oxAnmTrackKeyCount(track);
    const uint16_t flags = oxAnmTrackFlags(track);
    // At the first key of 4 this gives key 3 with the flag and key 0 again without it. A repeated
    // key contributes a zero difference to the tangent. Adding n before subtracting keeps the
    // unsigned value from wrapping.
    if (flags & kAnmTrackWrapBefore)
        *before = (keys.from + n - 1) % n;
    else
        *before = keys.from == 0 ? 0 : keys.from - 1;
    if (flags & kAnmTrackWrapAfter)
        *after = (keys.to + 1) % n;
    else
        *after = keys.to + 1 >= n ? n - 1 : keys.to + 1;
}

void oxAnmGetKeyTimes(const uint8_t* track, const uint32_t keys[4], float times[4]) {
    const float duration = oxAnmTrackDuration(track);
    const uint8_t* stored = track + 8;
    const bool times16 = (oxAnmTrackFlags(track) & kAnmTrack16BitTimes) != 0;
    for (int k = 0; k < 4; ++k) {
        // Undoes the 16-bit scaling, so that both storage forms yield seconds, with key 0 at 0.
        if (times16)
            times[k] =
                keys[k] == 0 ? 0.0f : Ld16(stored + 2 * size_t{keys[k] - 1}) * duration * kUnsigned16Unit;
        else
            times[k] = LdF(stored + 4 * size_t{keys[k]});
    }
    // Makes the times rise across the loop point, since the tangent factors divide by their spans.
    // Keys at 2, 3, 0 and 1 with duration 4 become 2, 3, 4 and 5; the last test must follow the
    // one before it, as it compares with the raised value.
    if (times[1] < times[0]) times[0] -= duration;
    if (times[2] < times[1]) times[2] += duration;
    if (times[3] < times[2]) times[3] += duration;
}

// ---- Sampling ---------------------------------------------------------------------------------------

Quat oxAnmSampleRotation(const uint8_t* track, float time) {
    const uint32_t n = oxAnmTrackKeyCount(track);
    // One key is a constant, and the key search cannot handle fewer than two.
    if (n < 2) return RotationKey(track, 0, nullptr);
    const uint16_t flags = oxAnmTrackFlags(track);
    const oxAnmKeyPair keys = oxAnmFindKeys(track, time);
    const uint32_t kind = KindOf(flags);
    if (kind == kAnmKindLinear) {
        const Quat from = RotationKey(track, keys.from, nullptr);
        Quat to = RotationKey(track, keys.to, nullptr);
        // A quaternion and its negative are the same rotation, but the way between two keys
        // depends on the sign. The track's flag says when the step from last to first key needs
        // the other one.
        if (keys.to == 0 && (flags & kAnmTrackNegateFirstOnWrap)) to = QuatNegate(to);
        return QuatSlerpFast(from, to, keys.ratio);
    }
    uint32_t k[4] = {0, keys.from, keys.to, 0};
    oxAnmFindKeyNeighbours(track, keys, &k[0], &k[3]);
    Tcb tcb[4];
    Quat q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = RotationKey(track, k[i], &tcb[i]);
    if (kind == kAnmKindTcb) {
        // Each key is given the sign nearest to its predecessor, already adjusted, so that the
        // logarithms below measure the shorter turns.
        for (int i = 1; i < 4; ++i)
            if (QuatDot(q[i - 1], q[i]) < 0.0f) q[i] = QuatNegate(q[i]);
    } else {
        for (Tcb& p : tcb)
            p = Tcb{};
    }
    float t[4];
    oxAnmGetKeyTimes(track, k, t);
    // The logarithm of the rotation from one key to the next plays the part that the difference of
    // two points has in the vector spline.
    const Vec4 lPrev = AsVec(QuatLog(QuatMul(QuatConjugate(q[0]), q[1])));
    const Vec4 l = AsVec(QuatLog(QuatMul(QuatConjugate(q[1]), q[2])));
    const Vec4 lNext = AsVec(QuatLog(QuatMul(QuatConjugate(q[2]), q[3])));
    const TangentWeights w = Weights(tcb[1], tcb[2], t);
    const Vec4 d = Combine(lPrev, w.outPrev, l, w.outNext);
    const Vec4 s = Combine(l, w.inPrev, lNext, w.inNext);
    // The inner control points bend the path to match the tangents. If the three steps are equal,
    // evenly spaced and without parameters, both tangents equal the middle step, the exponent is
    // zero and the control points are the keys themselves.
    const Quat a = QuatMul(q[1], QuatExp(AsQuat(Vec4Scale(Vec4SubXYZ(d, l), 0.5f))));
    const Quat b = QuatMul(q[2], QuatExp(AsQuat(Vec4Scale(Vec4SubXYZ(l, s), 0.5f))));
    return QuatSquadFast(q[1], q[2], a, b, keys.ratio);
}

Vec4 oxAnmSampleVector(const uint8_t* track, float time) {
    const uint32_t n = oxAnmTrackKeyCount(track);
    if (n < 2) return VectorKey(track, 0, nullptr);
    const oxAnmKeyPair keys = oxAnmFindKeys(track, time);
    const float s = keys.ratio;
    if (KindOf(oxAnmTrackFlags(track)) == kAnmKindLinear)
        return Combine(VectorKey(track, keys.from, nullptr), 1.0f - s, VectorKey(track, keys.to, nullptr), s);
    // Key 1 and key 2 bound the segment; the outer two only shape its tangents.
    uint32_t k[4] = {0, keys.from, keys.to, 0};
    oxAnmFindKeyNeighbours(track, keys, &k[0], &k[3]);
    Tcb tcb[4];
    Vec4 p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = VectorKey(track, k[i], &tcb[i]);
    float t[4];
    oxAnmGetKeyTimes(track, k, t);
    const TangentWeights w = Weights(tcb[1], tcb[2], t);
    const Vec4 d = Combine(Vec4SubXYZ(p[1], p[0]), w.outPrev, Vec4SubXYZ(p[2], p[1]), w.outNext);
    const Vec4 e = Combine(Vec4SubXYZ(p[2], p[1]), w.inPrev, Vec4SubXYZ(p[3], p[2]), w.inNext);
    const float s2 = s * s, s3 = s2 * s;
    // Hermite weights: at s = 0 only the first key counts and at s = 1 only the second, so the
    // curve passes through its keys. At 0.5 they are 0.5, 0.5, 0.125 and -0.125.
    const float h1 = 2 * s3 - 3 * s2 + 1, h2 = 3 * s2 - 2 * s3, h3 = s3 - 2 * s2 + s, h4 = s3 - s2;
    const Vec4 r = Vec4Add(Combine(p[1], h1, p[2], h2), Combine(d, h3, e, h4));
    return {r.x, r.y, r.z, 0};
}

float oxAnmSampleFloat(const uint8_t* track, float time) {
    const uint32_t n = oxAnmTrackKeyCount(track);
    const uint8_t* values = oxAnmTrackValues(track, kAnmTrackFloat);
    // A single value holds for all times.
    if (n < 2) return LdF(values);
    // Float tracks are interpolated linearly whatever kind their flags name.
    const oxAnmKeyPair keys = FindKeysOf(track, time, false);
    return LdF(values + 4 * size_t{keys.from}) * (1.0f - keys.ratio) +
           LdF(values + 4 * size_t{keys.to}) * keys.ratio;
}

void oxAnmEvaluateChannel(const uint8_t* channel, oxAnmTransform& transform, float time) {
    // Times before the start sample as the start.
    if (time < 0.0f) time = 0.0f;
    const uint16_t flags = Ld16(channel);
    // Tracks follow the 12-byte channel header without gaps, in the order rotation, translation,
    // scale. An absent track takes no space, so each present one must be stepped over to find the
    // next. Parts without a track keep the value the caller put in the transform.
    const uint8_t* track = channel + 12;
    if (flags & kAnmChannelRotation) {
        const Quat sampled = oxAnmSampleRotation(track, time);
        const bool relative = oxAnmTrackFlags(track) & kAnmTrackRelative;
        transform.rotation = relative ? QuatMul(transform.rotation, sampled) : sampled;
        track = oxAnmTrackEnd(track, kAnmTrackRotation);
    }
    if (flags & kAnmChannelTranslation) {
        const Vec4 sampled = oxAnmSampleVector(track, time);
        const bool relative = oxAnmTrackFlags(track) & kAnmTrackRelative;
        transform.translation = relative ? Vec4AddXYZ(transform.translation, sampled) : sampled;
        track = oxAnmTrackEnd(track, kAnmTrackVector);
    }
    if (flags & kAnmChannelScale) {
        const Vec4 sampled = oxAnmSampleVector(track, time);
        const bool relative = oxAnmTrackFlags(track) & kAnmTrackRelative;
        const Vec4& old = transform.scale;
        // Relative scale multiplies per axis, where relative translation adds: 2 on a base of 1.5
        // gives 3.
        transform.scale =
            relative ? Vec4{old.x * sampled.x, old.y * sampled.y, old.z * sampled.z, 0} : sampled;
    }
}

oxAnmIkChannel oxAnmReadIkChannel(const uint8_t* channel) {
    oxAnmIkChannel ik;
    ik.upper = Ld32(channel + 12);
    ik.middle = Ld32(channel + 16);
    ik.end = Ld32(channel + 20);
    ik.weight = channel + 24;
    // The target track has no stored position; it begins where the weight track ends, so the
    // weight must be measured as a float track.
    ik.target = oxAnmTrackEnd(ik.weight, kAnmTrackFloat);
    return ik;
}

// ---- Validation -------------------------------------------------------------------------------------

namespace {

// A track at `at` whose bytes must end by `limit`; its end, or null.
const uint8_t* CheckTrack(const uint8_t* at, const uint8_t* limit, EAnmTrackType type, const char** why) {
    // The header must fit before its key count and flags are read.
    if (limit - at < 8) {
        *why = "a track header past its channel";
        return nullptr;
    }
    const uint32_t n = Ld16(at);
    const uint16_t flags = Ld16(at + 2);
    // Besides having nothing to sample, a count of 0 would wrap in the size computed for 16-bit
    // times.
    if (n == 0) {
        *why = "a track without keys";
        return nullptr;
    }
    const uint32_t kind = KindOf(flags);
    // Float tracks are exempt because their kind is not used.
    if (type != kAnmTrackFloat && kind != kAnmKindLinear && kind != kAnmKindTcb && kind != kAnmKindSmooth) {
        *why = "an unknown interpolation kind";
        return nullptr;
    }
    // The key count has 16 bits, so the size stays far below the 32-bit limit and cannot wrap.
    if (static_cast<size_t>(limit - at) < TrackBytes(n, flags, type)) {
        *why = "a track's keys past its channel";
        return nullptr;
    }
    return at + TrackBytes(n, flags, type);
}

}  // namespace

// Returns null for a well-formed block, otherwise a fixed text naming the first problem found; the
// caller does not free it.
const char* oxAnmValidateAnimation(const uint8_t* block, size_t size) {
    if (!block || size < oxAnmAnimation::kHeaderSize) return "shorter than its header";
    const uint8_t* end = block + size;
    const uint8_t* channel = block + oxAnmAnimation::kHeaderSize;
    const uint32_t count = Ld32(block);
    for (uint32_t c = 0; c < count; ++c) {
        if (end - channel < 12) return "a channel header past the block";
        const uint32_t bytes = Ld32(channel + 4);
        // The lower bound also keeps the walk moving: a size of 0 would check the same channel
        // over and over.
        if (bytes < 12 || bytes > static_cast<size_t>(end - channel)) return "a channel size past the block";
        const uint8_t* limit = channel + bytes;
        const uint16_t flags = Ld16(channel);
        const uint16_t type = flags & kAnmChannelTypeMask;
        const char* why = nullptr;
        if (type == kAnmChannelIk) {
            // Three bone ids follow the 12-byte header, so the weight track starts at byte 24.
            if (bytes < 24) return "an IK channel without its bones";
            const uint8_t* weight = CheckTrack(channel + 24, limit, kAnmTrackFloat, &why);
            if (!weight) return why;
            if (!CheckTrack(weight, limit, kAnmTrackVector, &why)) return why;
        } else if (type == kAnmChannelBone || type == kAnmChannelRoot) {
            const uint8_t* track = channel + 12;
            const EAnmTrackType types[3] = {kAnmTrackRotation, kAnmTrackVector, kAnmTrackVector};
            for (int k = 0; k < 3; ++k) {
                // The low three flag bits stand for rotation, translation and scale in the order
                // the tracks are stored; an absent one does not move the position.
                if (!(flags & (1u << k))) continue;
                track = CheckTrack(track, limit, types[k], &why);
                if (!track) return why;
            }
        } else {
            return "an unknown channel type";
        }
        // Goes by the stated size, not the last track's end, so a channel may carry unused bytes
        // after its tracks.
        channel = limit;
    }
    // The animation data: after the channels, aligned, holding its markers, root entry and defaults.
    const uint32_t dataAt = Ld32(block + 16);
    const uint32_t values = Ld32(block + 12);
    // A block without data is complete, unless it declares parameter values, whose defaults would
    // have to be there.
    if (dataAt == 0) return values ? "parameter values without their defaults" : nullptr;
    if (dataAt % 4 || dataAt < static_cast<size_t>(channel - block))
        return "animation data inside the channels";
    // The comparison comes first because the unsigned subtraction would turn an offset past the
    // end into a huge amount of room.
    const size_t room = size >= dataAt ? size - dataAt : 0;
    // The marker count read next lies in these first 8 bytes.
    if (room < 8) return "animation data past the block";
    // Summed in 64 bits, so that a large marker or value count cannot wrap to a small total and
    // pass.
    const uint64_t need = 8 + uint64_t{oxAnmAnimation::kMarkerSize} * Ld32(block + dataAt + 4) +
                          oxAnmAnimation::kRootEntrySize + 4 * uint64_t{values};
    if (need > room) return "animation data past the block";
    return nullptr;
}
