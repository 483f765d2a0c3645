// The game camera's follow configurations. The full record (`CCamFollowVelocityConfig`, 70 words) holds
// separate values for three speed regimes of the followed entity (at rest, low and high velocity) and, for
// distances and angles, for the camera behind the entity ("Back") and in front of it ("Front"); the
// reduced record (`CCamFollowConfig`, 25 words) holds one value per quantity and is expanded into the full
// format before use. Angles are degrees in data and radians once loaded.
#pragma once

#include <cstdint>

class CResourceBank;
class oxXMBNode;

// Follow flags ("CamFollowConfigFlags").
enum ECamFollowFlags : uint32_t {
    kFollowFrontValues = 0x01,   // Back/Front interpolation by angle, front-aware rotation speed
    kFollowForcesCamera = 0x02,  // applying it makes the game camera the forced camera
    kFollowTurnTargetFrame = 0x04,
    kFollowNoLookBack = 0x08,
    kFollowSwingAnyAngle = 0x10,
};

struct CCamFollowVelocityConfig {
    enum EWord : int32_t {
        kDelayIn = 0,
        kDelayOut = 1,
        kFlags = 2,
        kThresholdAngleBack = 3,
        kThresholdAngleFront = 4,
        kThresholdRestToLow = 5,
        kThresholdLowToHigh = 6,
        kBackDurationRestToLow = 7,
        kBackDurationLowToHigh = 8,
        kFrontDurationRestToLow = 9,
        kFrontDurationLowToHigh = 10,
        kFov = 11,           // rest, low, high
        kTilt = 14,          // rest, low, high
        kTargetOffset = 17,  // left, up, front for rest, low, high
        kLookBackTargetOffset = 26,
        kPosOffset = 29,  // left, up, front for rest, low, high
        kLookBackPosOffset = 38,
        kBackDistance = 41,   // rest, low, high
        kBackAngle = 44,      // rest, low, high
        kFrontDistance = 47,  // rest, low, high
        kFrontAngle = 50,     // rest, low, high
        kLookingAtLeft = 53,
        kLookingAtRight = 54,
        kLookingAtUp = 55,
        kLookingAtDown = 56,
        kAutoLeftLow = 57,
        kAutoRightLow = 58,
        kAutoLeftHigh = 59,
        kAutoRightHigh = 60,
        kAutoBackUp = 61,
        kAutoBackDown = 62,
        kAutoFrontUp = 63,
        kAutoFrontDown = 64,
        kAngleMaxLow = 65,
        kAngleMaxHigh = 66,
        kRotationVelocity = 67,
        kDistanceVelocity = 68,
        kDistWithoutCollision = 69,
        kWordCount = 70
    };
    static constexpr int32_t kRest = 0, kLow = 1, kHigh = 2;  // regimes, added to a triple's first word

    CCamFollowVelocityConfig();
    // The keys in table order; an absent key takes its default ("CamFollowConfigFlags": 0).
    void Read(const oxXMBNode& node);
    // Degrees to radians; the rest-to-low threshold no higher than the low-to-high one.
    void PostLoad();

    uint32_t Flags() const { return flags; }
    float operator[](int32_t word) const { return words[word]; }
    float& operator[](int32_t word) { return words[word]; }

    // Word 2 is the flags word; its float slot stays unused.
    float words[kWordCount] = {};
    uint32_t flags = kFollowFrontValues;
};

struct CCamFollowConfig {
    enum EWord : int32_t {
        kDelayIn = 0,
        kDelayOut = 1,
        kFlags = 2,
        kFov = 3,
        kTilt = 4,
        kTargetOffset = 5,  // left, up, front
        kPosOffset = 8,     // left, up, front
        kDistToTarget = 11,
        kAngleUpDown = 12,
        kLookingAt = 13,      // left, right, up, down
        kAutoLookingAt = 17,  // left, right, up, down
        kAngleMax = 21,
        kRotationVelocity = 22,
        kDistanceVelocity = 23,
        kDistWithoutCollision = 24,
        kWordCount = 25
    };

    CCamFollowConfig();
    void ReadProperties(const oxXMBNode& node);
    void PostLoad();

    float words[kWordCount] = {};
    uint32_t flags = kFollowFrontValues;
};

// The reduced record expanded into a full one: thresholds and durations from the base record.
void ExpandFollowConfig(const CCamFollowConfig& reduced, const CCamFollowVelocityConfig& base,
                        CCamFollowVelocityConfig& out);
void CopyFollowConfig(CCamFollowVelocityConfig& to, const CCamFollowVelocityConfig& from);
// Words 3 to 69 blended by t, the flags from `to`; words 0 and 1 of `out` left as they are.
void BlendFollowConfigs(const CCamFollowVelocityConfig& from, const CCamFollowVelocityConfig& to, float t,
                        CCamFollowVelocityConfig& out);

// A configuration of either kind, as a situation's camera settings carry it ("ChooseCameraGameConfig").
struct CCameraGameConfigChoice {
    enum EKind : int32_t { kFull = 0, kReduced = 1 };
    // "if" gives the kind (0 when absent), "then" the record, built in the bank's arena.
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Release() { record = nullptr; }
    void PostLoad();
    CCamFollowVelocityConfig* Full() const {
        return kind == kFull ? static_cast<CCamFollowVelocityConfig*>(record) : nullptr;
    }
    CCamFollowConfig* Reduced() const {
        return kind == kReduced ? static_cast<CCamFollowConfig*>(record) : nullptr;
    }

    int32_t kind = kFull;
    void* record = nullptr;
};
