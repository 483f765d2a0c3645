/*
 * Evaluates a block of keyed tracks at one time and hands each result to a resource. The walk
 * moves through two places in step: the fixed-size track records, and a cursor into the key data
 * that advances by the offset in each record. Every read is preceded by a check against the
 * block's size. FindKeys then picks the two keys around the time and the blend fraction, from
 * which the value is built according to the track's kind.
 */
#include "game/objects/keyed_tracks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/platform/oxlib.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/resource.h"

namespace {

template <class T>
T Load(const uint8_t* p) {
    T v;
    // Copying the bytes lets a value be read at any offset, with no demand on alignment.
    std::memcpy(&v, p, sizeof v);
    return v;
}

size_t ValueBytes(uint16_t kind) {
    switch (kind) {
        case kKeyedTrackFloat:
        case kKeyedTrackEvent:
        case kKeyedTrackInt:
            return 4;
        case kKeyedTrackBool:
            return 1;
        case kKeyedTrackVector:
            return 16;
        default:
            // A size of 0 marks an unknown kind, which the evaluator skips while still walking
            // past its key data.
            return 0;
    }
}

struct KeyPair {
    uint32_t i0 = 0, i1 = 0;
    float fraction = 0.0f;
};

float TimeAt(const uint8_t* times, uint32_t i) {
    return Load<float>(times + 4 * size_t{i});
}

// With fewer than 2 keys or t at or before the first time both keys are the first; at or after the last
// both are the last; otherwise time[i0] <= t < time[i1], found by halving and then stepping.
KeyPair FindKeys(const uint8_t* times, uint32_t n, float t) {
    // The default pair, key 0 twice with fraction 0, is the answer for a single key and for times
    // up to the first. Example: times 0, 1, 2, 3 and t = 1.25 give keys 1 and 2 and fraction 0.25.
    KeyPair pair;
    if (n < 2 || t <= TimeAt(times, 0)) return pair;
    if (t >= TimeAt(times, n - 1)) {
        pair.i0 = pair.i1 = n - 1;
        return pair;
    }
    uint32_t lo = 1, hi = n - 1;  // time[lo - 1] <= t < time[hi]
    while (hi - lo > 4) {
        uint32_t mid = lo + (hi - lo) / 2;
        // Both branches keep the bounds stated above; at most four steps then remain for the scan.
        if (TimeAt(times, mid) <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    uint32_t i = lo;
    while (i < hi && TimeAt(times, i) <= t)
        ++i;
    pair.i0 = i - 1;
    pair.i1 = i;
    float span = TimeAt(times, i) - TimeAt(times, i - 1);
    // Ascending times make the span positive here; the test keeps disordered data from causing a
    // division by zero.
    pair.fraction = span > 0.0f ? (t - TimeAt(times, i - 1)) / span : 0.0f;
    return pair;
}

void ReportSixteenBitTimesOnce() {
    // The exchange returns the earlier value, so just one caller logs, even when several threads
    // arrive together.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) ObjectLog().Error("Keyed tracks with 16-bit key times are not evaluated\n");
}

}  // namespace

uint32_t KeyedValuesOffsetUnits(uint32_t keyCount, uint32_t flags) {
    // A 32-bit time fills two 16-bit units: 3 keys put the values 6 units, or 12 bytes, after the
    // start of the times.
    if ((flags & 1u) == 0) return 2 * keyCount;
    return keyCount - (keyCount & 1u);
}

int32_t EvaluateKeyedTracksAtTime(CResource& target, float t, const uint8_t* block, size_t size) {
    if (!block || size < kKeyedBlockHeaderBytes || !std::isfinite(t)) return 0;
    const int32_t count = Load<int32_t>(block + 12);
    if (count <= 0) return 0;
    const size_t records = size - kKeyedBlockHeaderBytes;
    // Dividing the size instead of multiplying the count avoids overflow, and ensures that the
    // data pointer does not pass the block's end.
    if (records / kKeyedTrackRecordBytes < static_cast<size_t>(count)) return 0;
    const uint8_t* data =
        block + kKeyedBlockHeaderBytes + kKeyedTrackRecordBytes * static_cast<size_t>(count);
    const uint8_t* end = block + size;
    size_t cursor = 0;
    int32_t handed = 0;
    for (int32_t index = 0; index < count; ++index) {
        const uint8_t* track =
            block + kKeyedBlockHeaderBytes + kKeyedTrackRecordBytes * static_cast<size_t>(index);
        const auto kind = Load<uint16_t>(track);
        const auto next = Load<uint32_t>(track + 4);
        const size_t left = static_cast<size_t>(end - data);
        // The first test must come before the subtraction, which would wrap round for a cursor
        // beyond the end. Four bytes are needed for the key count and flags.
        if (cursor > left || left - cursor < 4) break;
        const uint8_t* keys = data + cursor;
        const uint32_t n = Load<uint16_t>(keys);
        const uint32_t flags = Load<uint16_t>(keys + 2);
        const size_t valueBytes = ValueBytes(kind);
        const size_t valuesAt = 4 + 2 * size_t{KeyedValuesOffsetUnits(n, flags)};
        const size_t need = valuesAt + valueBytes * n;  // the times lie before the values
        if (left - cursor < need) break;
        // The cursor moves before any of the skips below, so a skipped track does not shift the
        // data of those after it. Both terms are at most left here, so the sum cannot wrap.
        cursor = next > left ? left + 1 : cursor + next;  // an offset past the block ends the walk next time

        if (n == 0 || valueBytes == 0) continue;
        if (flags & 1u) {
            ReportSixteenBitTimesOnce();
            continue;
        }
        const uint8_t* times = keys + 4;
        const uint8_t* values = keys + valuesAt;
        // A single key holds at any time, so it is exempt from the range test.
        if (n != 1 && (t < TimeAt(times, 0) || t > TimeAt(times, n - 1))) continue;
        const KeyPair k = FindKeys(times, n, t);

        KeyedTrackValue value;
        value.trackIndex = index;
        value.track = track;
        switch (kind) {
            case kKeyedTrackFloat: {
                float a = Load<float>(values + 4 * k.i0), b = Load<float>(values + 4 * k.i1);
                value.kind = kKeyedResultFloat;
                value.floatValue = a + (b - a) * k.fraction;
                break;
            }
            case kKeyedTrackInt: {
                auto a = static_cast<float>(Load<int32_t>(values + 4 * k.i0));
                auto b = static_cast<float>(Load<int32_t>(values + 4 * k.i1));
                float blended = a + (b - a) * k.fraction;
                value.kind = kKeyedResultInt;
                // The cast drops the fraction toward zero: halfway between 2 and 5 the blend is
                // 3.5 and the result 3.
                value.intValue = std::isfinite(blended) ? static_cast<int32_t>(blended) : 0;
                break;
            }
            case kKeyedTrackVector: {
                float out[4];
                for (int c = 0; c < 4; ++c) {
                    float a = Load<float>(values + 16 * k.i0 + 4 * c),
                          b = Load<float>(values + 16 * k.i1 + 4 * c);
                    out[c] = a + (b - a) * k.fraction;
                }
                value.kind = kKeyedResultVector;
                value.vector = {out[0], out[1], out[2], out[3]};
                break;
            }
            case kKeyedTrackBool:
            case kKeyedTrackEvent: {
                // The key in force: the last whose time is at or before t.
                uint32_t key = k.i0;
                // Booleans and events are not blended; the value of key i0 holds until the next
                // key's time.
                value.key = static_cast<int32_t>(key);
                value.keyTime = TimeAt(times, key);
                value.elapsed = t - value.keyTime;
                if (kind == kKeyedTrackBool) {
                    value.kind = kKeyedResultBool;
                    value.boolValue = values[key];
                } else {
                    value.kind = kKeyedResultEvent;
                    value.duration = Load<float>(values + 4 * key);
                    // A negative duration never expires. The negated form also rejects a NaN
                    // duration, because each comparison with it is false.
                    if (!(value.duration < 0.0f ||
                          (value.elapsed >= 0.0f && value.elapsed <= value.duration)))
                        continue;
                }
                break;
            }
            default:
                continue;
        }
        // The value is a local and its track pointer leads into the block, so a target that keeps
        // either must copy what it needs.
        target.OnKeyedTrackValue(value);
        ++handed;
    }
    return handed;
}
