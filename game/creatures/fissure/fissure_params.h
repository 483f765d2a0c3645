// The Fissure's definition block (`CFissureParams`) with its crack-sound entries and its fire scale record,
// read with the defaults a missing key takes.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/resources/descriptors.h"

class CResourceBank;
class oxXMBNode;

// One entry of "ArraySoundCrackParam".
struct CFissureSoundCrackParam {
    float minimumSpeed = 10.0f;    // "MinimumSpeed"
    float soundsPerSecond = 2.0f;  // "NbSoundCrackPerSec"
    float randomFactor = 2.0f;     // "NbSoundCrackRandomFactor"
};

// Puts the entries in ascending "MinimumSpeed" order (equal speeds keep their order): the crack rate is
// looked up by walking them from the slowest. False when they were not in that order.
bool SortSoundCracks(CFissureSoundCrackParam* entries, int32_t count);

// "FireScaleConfig": the percentages are stored as fractions.
struct CFissureFireScaleConfig {
    void Read(const oxXMBNode& node);

    float randomFactor = 0.0f;                       // "RandomFactor" (50 %)
    float timeBetweenUpdateRandom = 0.0f;            // "TimeBetweenUpdateRandom" (0.2 s)
    float bigScale = 0.0f;                           // "BigScale" (2)
    float timeBigScaleActive = 0.0f;                 // "TimeBigScaleActive" (0.2 s)
    float timeBetweenBigScale = 0.0f;                // "TimeBetweenBigScale" (1 s)
    float randomFactorOnTimeBetweenBigScale = 0.0f;  // "RandomFactorOnTimeBetweenBigScale" (50 %)
};

struct CFissureParams {
    static constexpr float kDegrees = 0.01745329f;

    // Every key in table order; the arrays come from the owner's arena (none without an owner).
    void Read(CResourceBank* owner, const oxXMBNode& node);
    // Forgets the arena arrays.
    void Clear();

    float maxDistToPlayAmbiance = 40.0f;
    float minDistToPlayAmbiance = 10.0f;
    float pressionVolumeScaleInFollowTarget = 0.5f;
    float rumbleVolumeScaleInFollowTarget = 0.5f;
    float timeToApplyScaleVolume = 1.0f;
    CFissureSoundCrackParam* soundCracks = nullptr;  // "ArraySoundCrackParam"
    int32_t soundCrackCount = 0;
    float binderLoopFadeOutTime = 0.3f;
    float speedMinToLaunchDebris = 5.0f;
    uint64_t mouthFireFx = 0;
    uint64_t trailFireFx = 0;
    uint64_t trailDeformationFx = 0;
    uint64_t trailSmokeFx = 0;
    float firePropagationSpeed = 10.0f;
    float coolingDuration = 3.0f;
    CFissureFireScaleConfig fireScale;
    // "SoundFireRumble", "SoundFireImpact", "SoundFireCrakle", "SoundFireSmoke", "SoundFireSuffer",
    // "SoundFireAgony".
    uint64_t fireSounds[6] = {};
    uint64_t queueTrailFx = 0;
    float drawingOffset = 0.03f;
    float maxAngleToTurnSmooth = 60.0f;  // degrees as read; MaxAngleToTurnSmoothRadians() for the body
    IdArray trailPools;                  // "TrailPoolArray"
    int32_t cinematicForcedMaterial = 0;
    float trailScale = 1.0f;
    float length = 30.0f;
    float percentOfLengthModif = 0.1f;  // read in percent
    float distToAddToDetection = 0.0f;
    float speed = 7.0f;
    float minVerticalAngle = 45.0f;
    uint8_t disableEat = 0;
    uint8_t achievement = 0;
    int32_t hitType = 1;
    float hitDamage = 20.0f;

    float MaxAngleToTurnSmoothRadians() const { return maxAngleToTurnSmooth * kDegrees; }
};
