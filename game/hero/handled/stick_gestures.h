// The stick gestures of a held object: the octant model of stick directions, a short ring of stick
// samples with its statistics, the classifier that reduces the ring to an input word, and the matcher
// that scores a data word against that word. The owner samples once per frame, computes the statistics,
// and classifies only once the history is full. Nothing here allocates after `InitStickHistory`.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/handled/pure_dyn_words.h"

class CInputConfig;

// ---- Octants: octant k covers the angles k*45 deg to (k+1)*45 deg, the angle taken from -X towards +Z.

// Bit k for every octant within `tolerance` (radians) of the direction's angle; no wrap between 7 and 0.
uint32_t OctantMask(const Vec4& direction, float tolerance);
// Whether the set bits of the 8-bit mask form one run round the circle; `count` gets the set bits and
// `rotations` the left rotations that bring the run down to the lowest bits.
bool IsContiguousOctantMask(uint32_t mask, int32_t& count, int32_t& rotations);
// The centre of a contiguous mask as an angle (from +X towards +Z) and a unit direction; false, with
// the outputs unchanged, for a mask that is not contiguous.
bool OctantMaskCentre(uint32_t mask, float& angle, Vec4& direction);

// ---- Stick history

struct PureDynStickSample {
    Vec4 vector = kVec4Zero;
    float angularStep = 0.0f;    // signed radians
    float magnitudeStep = 0.0f;  // change of length since the previous sample
    float dt = 0.0f;
    uint32_t octants = 0;
};

struct PureDynStickHistory {
    // The ring is sized once from the period at this rate; a period above kMaxPeriod is held to it.
    static constexpr int32_t kSamplesPerSecond = 120;
    static constexpr float kMaxPeriod = 10.0f;
    static constexpr int32_t kMaxSamples = 1200;

    PureDynStickHistory() = default;
    PureDynStickHistory(const PureDynStickHistory&) = delete;
    PureDynStickHistory& operator=(const PureDynStickHistory&) = delete;
    ~PureDynStickHistory();

    PureDynStickSample* samples = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t writeIndex = 0;
    float period = 0.0f;
    bool holdLatch = false;
    bool full = false;
    float magnitudeRate = 0.0f;
    float angularRate = 0.0f;
    float meanMagnitude = 0.0f;
    float magnitudeTravel = 0.0f;
    float angularTravel = 0.0f;
    uint32_t dominantOctant = 0;
    float octantFractions[8] = {};
};

// The number of samples a history of the period holds: ceil(period x 120) in double precision, 1200 above
// 10 s, 1 for a period of 0 or less.
int32_t StickHistoryCapacity(float period);
// Allocates the ring of a history that has none yet; `owner` names the handler in the log line that a
// period out of range (above 10 s, or 0 or less) writes.
void InitStickHistory(PureDynStickHistory& history, float period, const char* owner = nullptr);
void AddStickSample(PureDynStickHistory& history, const Vec4& v, float dt);
// The statistics over the newest samples that cover the period; returns whether they covered it.
bool ComputeStickStatistics(PureDynStickHistory& history);

// What the direction reading needs from the player's device.
struct PureDynStickDevice {
    bool padOrJoystick = false;         // the options' device is a pad or a joystick
    bool objectHitJustPressed = false;  // "PL_ACTION_OBJECT_HIT" went down this frame
};
// The device of the options and of the hero's input configuration (null: the action is not pressed).
PureDynStickDevice CurrentStickDevice(const CInputConfig* heroConfig);

// The input word of the history: as an analog control (the statistics) or as a direction (the recent
// and older octant windows, read with the device).
uint32_t ClassifyStick(PureDynStickHistory& history, int32_t stateNumber, bool analog,
                       const PureDynStickDevice& device);

// ---- Matching

// The score, 0 to 1, of the data word `pattern` against the sample word.
float MatchInputWord(uint32_t pattern, uint32_t sample);
// The best-scoring switch of the array; `best` keeps its value when nothing matches. Returns the score.
float FindBestInputSwitch(const PureDynArray<PureDynInputSwitch>& switches, uint32_t sample,
                          const PureDynInputSwitch*& best);
// The same over octant switches whose condition shares an octant with `currentOctants`.
float FindBestOctanInputSwitch(const PureDynArray<PureDynOctanInputSwitch>& switches, uint32_t sample,
                               uint32_t currentOctants, const PureDynOctanInputSwitch*& best);
