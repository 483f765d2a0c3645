/*
 * Turns a ring of recent stick samples into one input word and scores data words against it.
 * AddStickSample derives the step in length and angle from the previous sample,
 * ComputeStickStatistics walks back from the newest one until the period is covered, and
 * ClassifyStick reads either those figures or the raw ring. InitStickHistory has to run first, and
 * the statistics have to be fresh before an analog reading. The direction reading changes the
 * history too: it rewrites the dominant octant and may drop the hold latch.
 */
#include "game/hero/handled/stick_gestures.h"

#include <cmath>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/oxlib.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kOctantWidth = kPi / 4.0f;
constexpr float kSampleTolerance = 15.0f * kPi / 180.0f;
constexpr float kTurnLength = 0.85f;    // both samples longer than this measure an angular step
constexpr float kRecentWindow = 0.02f;  // seconds of the direction reading's recent window
constexpr int32_t kRecentKeep = 8;      // samples the older window leaves out

float Length4(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

float ClampedAcos(float c) {
    if (c >= 1.0f) return 0.0f;
    if (c <= -1.0f) return kPi;
    return std::acos(c);
}

uint32_t WordOfOctant(int32_t octant) {
    return 1u << (octant + kInputOctantShift);
}

int32_t PopCount(uint32_t bits) {
    int32_t n = 0;
    for (; bits != 0; bits &= bits - 1)
        ++n;
    return n;
}

// The slot `back` samples before the newest one.
const PureDynStickSample& SampleBack(const PureDynStickHistory& history, int32_t back) {
    // writeIndex is the next slot to fill, so the newest sample sits one before it. With capacity
    // 30, writeIndex 2 and back 4 the index is -3 and wraps to 27. The capacity must be above 0,
    // or the wrap would not end.
    int32_t index = history.writeIndex - 1 - back;
    while (index < 0)
        index += history.capacity;
    return history.samples[index];
}

// The octant with the largest share (the lowest index on ties) of the window's time.
int32_t DominantOctant(const float (&time)[8], float total, float& fraction) {
    int32_t best = 0;
    fraction = total > 0.0f ? time[0] / total : 0.0f;
    for (int32_t k = 1; k < 8; ++k) {
        const float f = total > 0.0f ? time[k] / total : 0.0f;
        if (f > fraction) {
            fraction = f;
            best = k;
        }
    }
    return best;
}

void AddOctantTime(float (&time)[8], uint32_t octants, float dt) {
    for (int32_t k = 0; k < 8; ++k)
        if (octants & (1u << k)) time[k] += dt;
}

uint32_t ClassifyAnalog(const PureDynStickHistory& h) {
    uint32_t word = (h.dominantOctant << kInputOctantShift) & kInputOctantMask;
    // A stick held out is read by its angle: under 90 degrees of summed turning it is a hold,
    // otherwise the sign of the mean angular rate picks the turn. Back-and-forth jitter adds to
    // the travel but cancels in the rate.
    if (h.meanMagnitude > 0.5f) {
        if (h.angularTravel < 1.5708f) return word | kGestureHold | kGestureSlow | kGestureShort;
        word |= h.angularRate >= 0.0f ? kGestureTurnPositive : kGestureTurnNegative;
        word |= h.magnitudeRate < 10.0f ? kGestureSlow : kGestureFast;
        word |= h.angularTravel < 1.88496f ? kGestureShort : kGestureLong;
        return word;
    }
    // With the stick mostly near rest, the change of length decides instead. Too little of it
    // leaves just the octant bits, which no pattern asking for a gesture kind can match.
    if (h.magnitudeTravel <= 0.5f) return word;
    // A falling length is a pull only while the newest vector is still longer than 0.25. A stick
    // let go to rest sets no kind, so it is not taken for a pull.
    if (h.magnitudeRate >= 0.0f)
        word |= kGesturePush;
    else if (h.count > 0 && Length4(SampleBack(h, 0).vector) > 0.25f)
        word |= kGesturePull;
    word |= std::fabs(h.magnitudeRate) < 6.0f ? kGestureSlow : kGestureFast;
    word |= h.magnitudeTravel < 0.75f ? kGestureShort : kGestureLong;
    return word;
}

bool NextTo(int32_t a, int32_t b) {
    return a == b || a == (b + 7) % 8 || a == (b + 1) % 8;
}

uint32_t ClassifyDirection(PureDynStickHistory& h, int32_t stateNumber, const PureDynStickDevice& device) {
    float recentTime[8] = {};
    float olderTime[8] = {};
    float recentTotal = 0.0f;
    float olderTotal = 0.0f;
    int32_t visited = 0;
    for (; visited < h.count && recentTotal < kRecentWindow; ++visited) {
        const PureDynStickSample& s = SampleBack(h, visited);
        AddOctantTime(recentTime, s.octants, s.dt);
        recentTotal += s.dt;
    }
    // The older window goes on where the recent one stopped and takes at most count - 8 samples.
    // With 30 samples, 2 of them recent, it covers 2 to 23 back and leaves the oldest 6 out.
    const int32_t older = h.count > kRecentKeep ? h.count - kRecentKeep : 0;
    for (int32_t i = 0; i < older && visited < h.count; ++i, ++visited) {
        const PureDynStickSample& s = SampleBack(h, visited);
        AddOctantTime(olderTime, s.octants, s.dt);
        olderTotal += s.dt;
    }
    float recentFraction = 0.0f;
    float olderFraction = 0.0f;
    const int32_t r = DominantOctant(recentTime, recentTotal, recentFraction);
    const int32_t o = DominantOctant(olderTime, olderTotal, olderFraction);
    const bool recent = recentFraction > 0.0f;
    constexpr uint32_t kStrong = kGestureFast | kGestureLong;

    // Unless a case below replaces it, the word allows every octant and names no gesture, so a
    // pattern that asks for a kind scores 0 against it.
    uint32_t word = kInputOctantMask;
    if (device.padOrJoystick || stateNumber == 11) {
        if (recent) {
            // A flick shows as a recent octant opposite the older one, give or take one: r = 1 and
            // o = 4 pass because 5 is next to 4. A recent octant at or beside the older one is a
            // hold, and what lies between the two gives an empty word.
            if (NextTo((r + 4) % 8, o))
                word = WordOfOctant(r) | kGesturePush | kStrong;
            else if (NextTo(r, o))
                word = WordOfOctant(r) | kGestureHold | kStrong;
            else
                word = 0;
        }
    } else if (recent && device.objectHitJustPressed) {
        // Here the button press stands for the flick, and the octant opposite the older direction
        // is reported, as a flick away from it would be.
        word = WordOfOctant((o + 4) % 8) | kGesturePush | kStrong;
    }
    h.dominantOctant = recent ? 1u << r : 0u;

    // While latched, a hold is stripped of its kind, so it triggers no switch that asks for one.
    // The first reading that is not a hold releases the latch.
    if (h.holdLatch) {
        if ((word & kInputKindMask) == kGestureHold)
            word &= ~kInputKindMask;
        else
            h.holdLatch = false;
    }
    return word;
}

}  // namespace

uint32_t OctantMask(const Vec4& direction, float tolerance) {
    // Negating x puts angle 0 at -X, and the sign of z chooses the half circle, as acos covers
    // just 0 to 180 degrees. +Z gives 90 degrees and -Z gives 270.
    const float base = ClampedAcos(-direction.x);
    const float angle = direction.z >= 0.0f ? base : 2.0f * kPi - base;
    uint32_t mask = 0;
    for (int32_t k = 0; k < 8; ++k) {
        const float low = static_cast<float>(k) * kOctantWidth - tolerance;
        const float high = static_cast<float>(k + 1) * kOctantWidth + tolerance;
        if (angle >= low && angle <= high) mask |= 1u << k;
    }
    return mask;
}

bool IsContiguousOctantMask(uint32_t mask, int32_t& count, int32_t& rotations) {
    mask &= 0xFFu;
    count = PopCount(mask);
    const uint32_t run = (1u << count) - 1u;
    // Mask 0x81, octants 7 and 0, becomes 0x03 after one left rotation, so it is a run of 2 with 1
    // rotation. An empty mask matches at once with count 0, and 0x05 fails with its count of 2
    // still set.
    for (rotations = 0; rotations <= 8; ++rotations) {
        if (mask == run) return true;
        mask = ((mask << 1) | (mask >> 7)) & 0xFFu;
    }
    rotations = 0;
    return false;
}

bool OctantMaskCentre(uint32_t mask, float& angle, Vec4& direction) {
    int32_t count = 0;
    int32_t rotations = 0;
    if (!IsContiguousOctantMask(mask, count, rotations)) return false;
    // The run at the lowest bits is centred at half its width, and the rotations are then taken
    // back. Octants 1 and 2, mask 0x06, need 7 of them: 45 - 315 = -270 degrees, the same
    // direction as 90.
    angle = static_cast<float>(count) * kOctantWidth * 0.5f - static_cast<float>(rotations) * kOctantWidth;
    direction = {std::cos(angle), 0.0f, std::sin(angle), 0.0f};
    return true;
}

PureDynStickHistory::~PureDynStickHistory() {
    delete[] samples;
}

int32_t StickHistoryCapacity(float period) {
    if (!(period > 0.0f)) return 1;
    if (period > PureDynStickHistory::kMaxPeriod) return PureDynStickHistory::kMaxSamples;
    // Double precision decides the edge: 0.1f is a little above 0.1, so the product is just over
    // 12 and rounds up to 13, where a float product would give 12.
    return static_cast<int32_t>(
        std::ceil(static_cast<double>(period) * PureDynStickHistory::kSamplesPerSecond));
}

void InitStickHistory(PureDynStickHistory& history, float period, const char* owner) {
    if (history.samples) return;
    // The ring's size comes from data: a period beyond the cap, or none at all, would size it wrongly.
    const int32_t capacity = StickHistoryCapacity(period);
    if (!(period > 0.0f)) {
        ObjectLog().Error("Handler %s: input sampling period %g is not above 0, history of 1 sample\n",
                          owner ? owner : "?", static_cast<double>(period));
        period = 1.0f / PureDynStickHistory::kSamplesPerSecond;
    } else if (period > PureDynStickHistory::kMaxPeriod) {
        ObjectLog().Error("Handler %s: input sampling period %g is above %g s, history of %d samples\n",
                          owner ? owner : "?", static_cast<double>(period),
                          static_cast<double>(PureDynStickHistory::kMaxPeriod), capacity);
        period = PureDynStickHistory::kMaxPeriod;
    }
    history.samples = new PureDynStickSample[capacity]();
    history.capacity = capacity;
    history.count = 0;
    history.writeIndex = 0;
    history.period = period;
    history.holdLatch = false;
    history.full = false;
    history.magnitudeRate = history.angularRate = history.meanMagnitude = 0.0f;
    history.magnitudeTravel = history.angularTravel = 0.0f;
    history.dominantOctant = 0;
    for (float& f : history.octantFractions)
        f = 0.0f;
}

void AddStickSample(PureDynStickHistory& history, const Vec4& v, float dt) {
    if (!history.samples || history.capacity <= 0) return;
    const PureDynStickSample& p = history.count == 0 ? history.samples[0] : SampleBack(history, 0);
    const float lv = Length4(v);
    const float lp = Length4(p.vector);
    PureDynStickSample s;
    s.vector = v;
    s.dt = dt;
    s.magnitudeStep = lv - lp;
    // Near the centre a tiny movement swings the angle widely, so a turn is measured just between
    // two long vectors. This also keeps the divisions below clear of zero.
    if (lp > kTurnLength && lv > kTurnLength) {
        const float dot =
            (v.x * p.vector.x + v.y * p.vector.y + v.z * p.vector.z + v.w * p.vector.w) / (lv * lp);
        s.angularStep = ClampedAcos(dot);
        // The sign is positive in the direction in which octant numbers rise: from -X to +Z the
        // value is 0 - (1 * -1) = 1.
        if ((v.x / lv) * (p.vector.z / lp) - (v.z / lv) * (p.vector.x / lp) < 0.0f)
            s.angularStep = -s.angularStep;
    }
    s.octants = lv != 0.0f ? OctantMask(v, kSampleTolerance) : 0u;
    history.samples[history.writeIndex] = s;
    if (history.count < history.capacity) ++history.count;
    history.writeIndex = (history.writeIndex + 1) % history.capacity;
}

bool ComputeStickStatistics(PureDynStickHistory& h) {
    h.magnitudeRate = h.angularRate = h.meanMagnitude = 0.0f;
    h.magnitudeTravel = h.angularTravel = 0.0f;
    h.dominantOctant = 0;
    float time[8] = {};
    float total = 0.0f;
    int32_t visited = 0;
    for (; visited < h.count && total < h.period; ++visited) {
        const PureDynStickSample& s = SampleBack(h, visited);
        h.meanMagnitude += Length4(s.vector);
        h.magnitudeTravel += std::fabs(s.magnitudeStep);
        h.angularTravel += std::fabs(s.angularStep);
        // A paused frame (dt 0) has no rate to add.
        if (s.dt > 0.0f) {
            h.magnitudeRate += s.magnitudeStep / s.dt;
            h.angularRate += s.angularStep / s.dt;
        }
        AddOctantTime(time, s.octants, s.dt);
        total += s.dt;
    }
    if (visited > 0) {
        const float n = static_cast<float>(visited);
        h.meanMagnitude /= n;
        h.magnitudeRate /= n;
        h.angularRate /= n;
    }
    for (int32_t k = 0; k < 8; ++k)
        h.octantFractions[k] = total > 0.0f ? time[k] / total : 0.0f;
    float fraction = 0.0f;
    const int32_t dominant = DominantOctant(time, total, fraction);
    h.dominantOctant = fraction > 0.0f ? 1u << dominant : 0u;
    // Nothing here clears the flag, so once the period has been covered the result stays true on
    // later calls.
    if (visited > 0 && total >= h.period) h.full = true;
    return h.full;
}

PureDynStickDevice CurrentStickDevice(const CInputConfig* heroConfig) {
    PureDynStickDevice device;
    device.padOrJoystick = (g_Options.flags & (kOptionFlagPad | kOptionFlagJoystick)) != 0;
    device.objectHitJustPressed =
        heroConfig && (heroConfig->GetAction(PL_ACTION_OBJECT_HIT).state & kActionPressed) != 0;
    return device;
}

uint32_t ClassifyStick(PureDynStickHistory& history, int32_t stateNumber, bool analog,
                       const PureDynStickDevice& device) {
    if (!history.samples) return 0;
    return analog ? ClassifyAnalog(history) : ClassifyDirection(history, stateNumber, device);
}

float MatchInputWord(uint32_t pattern, uint32_t sample) {
    if ((pattern & kInputCodeMask) != 0 && (pattern & kInputCodeMask) != (sample & kInputCodeMask))
        return 0.0f;
    if ((pattern & kInputKindMask) != 0 && (pattern & sample & kInputKindMask) == 0) return 0.0f;
    if ((pattern & kInputOctantMask) != 0 && (pattern & sample & kInputOctantMask) == 0) return 0.0f;
    // Code, kind and octant are conditions. Past them, fewer octants score higher: one gives 31/32
    // and all eight 24/32, while a pattern with no octant bits gets 1. A miss in speed or travel
    // takes off 1, which from a start of at most 1 brings the result to 0 as well.
    float score = 1.0f - static_cast<float>(PopCount(pattern & kInputOctantMask)) / 32.0f;
    if ((pattern & kInputSpeedMask) != 0 && (pattern & sample & kInputSpeedMask) == 0) score -= 1.0f;
    if ((pattern & kInputTravelMask) != 0 && (pattern & sample & kInputTravelMask) == 0) score -= 1.0f;
    return score > 0.0f ? score : 0.0f;
}

namespace {

template <typename Switch, typename Accept>
float FindBest(const PureDynArray<Switch>& switches, uint32_t sample, const Switch*& best, Accept accept) {
    float bestScore = 0.0f;
    // The scan ends at the first score of 1, as nothing can beat it, and the strict comparison
    // below lets the earlier of two equal switches win.
    for (int32_t i = 0; i < switches.count && bestScore < 1.0f; ++i) {
        const Switch& s = switches.items[i];
        // An input of 0 sets no conditions and would score 1 against any sample, so such an entry
        // is passed over.
        if (s.input == 0 || !accept(s)) continue;
        const float score = MatchInputWord(s.input, sample);
        if (score > bestScore) {
            bestScore = score;
            best = &s;
        }
    }
    return bestScore;
}

}  // namespace

float FindBestInputSwitch(const PureDynArray<PureDynInputSwitch>& switches, uint32_t sample,
                          const PureDynInputSwitch*& best) {
    return FindBest(switches, sample, best, [](const PureDynInputSwitch&) { return true; });
}

float FindBestOctanInputSwitch(const PureDynArray<PureDynOctanInputSwitch>& switches, uint32_t sample,
                               uint32_t currentOctants, const PureDynOctanInputSwitch*& best) {
    // The condition word holds its octants at bits 5-12; the caller's mask has bit k for octant k.
    const uint32_t current = (currentOctants << kInputOctantShift) & kInputOctantMask;
    return FindBest(switches, sample, best, [current](const PureDynOctanInputSwitch& s) {
        return (s.conditionOctan & current) != 0;
    });
}
