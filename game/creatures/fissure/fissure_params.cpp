/*
 * Fills the Fissure's tuning values from an XMB node, with a default passed for each plain number.
 * Percentages become fractions as they are read, so later code multiplies by them directly. The
 * crack sound table is built in the owner bank's arena and put in ascending speed order before
 * `Read` goes on. `Clear` drops the pointers to such storage without freeing it.
 */
#include "game/creatures/fissure/fissure_params.h"

#include <algorithm>
#include <new>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr float kPercent = 0.01f;
// The position here is the index into `fireSounds`, so reordering the keys would swap the sounds.
constexpr const char* kFireSoundKeys[6] = {"SoundFireRumble", "SoundFireImpact", "SoundFireCrakle",
                                           "SoundFireSmoke",  "SoundFireSuffer", "SoundFireAgony"};

}  // namespace

// True means the entries were already in order, which includes a null table or fewer than two
// entries; false means they had to be sorted, and lets the caller log it.
bool SortSoundCracks(CFissureSoundCrackParam* entries, int32_t count) {
    if (!entries || count < 2) return true;
    const auto bySpeed = [](const CFissureSoundCrackParam& a, const CFissureSoundCrackParam& b) {
        return a.minimumSpeed < b.minimumSpeed;
    };
    if (std::is_sorted(entries, entries + count, bySpeed)) return true;
    // A stable sort keeps entries with equal `minimumSpeed` in the order they were given.
    std::stable_sort(entries, entries + count, bySpeed);
    return false;
}

void CFissureFireScaleConfig::Read(const oxXMBNode& node) {
    // The default of 50 percent is stored as 0.5.
    randomFactor = XmbReadFloat(node, "RandomFactor", 50.0f) * kPercent;
    timeBetweenUpdateRandom = XmbReadFloat(node, "TimeBetweenUpdateRandom", 0.2f);
    bigScale = XmbReadFloat(node, "BigScale", 2.0f);
    timeBigScaleActive = XmbReadFloat(node, "TimeBigScaleActive", 0.2f);
    timeBetweenBigScale = XmbReadFloat(node, "TimeBetweenBigScale", 1.0f);
    randomFactorOnTimeBetweenBigScale =
        XmbReadFloat(node, "RandomFactorOnTimeBetweenBigScale", 50.0f) * kPercent;
}

void CFissureParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    maxDistToPlayAmbiance = XmbReadFloat(node, "MaxDistToPlayAmbiance", 40.0f);
    minDistToPlayAmbiance = XmbReadFloat(node, "MinDistToPlayAmbiance", 10.0f);
    pressionVolumeScaleInFollowTarget = XmbReadFloat(node, "PressionVolumeScaleInFollowTarget", 0.5f);
    rumbleVolumeScaleInFollowTarget = XmbReadFloat(node, "RumbleVolumeScaleInFollowTarget", 0.5f);
    timeToApplyScaleVolume = XmbReadFloat(node, "TimeToApplyScaleVolume", 1.0f);
    // Cleared first, so a missing array, a null owner or a failed allocation leaves a null table
    // with count 0, and a repeated read keeps no stale pointer.
    soundCracks = nullptr;
    soundCrackCount = 0;
    const oxXMBNode cracks = node.GetChildByName("ArraySoundCrackParam");
    // The size is asked for only once the node is known to hold an array; anything else counts as
    // empty.
    const int32_t n = cracks.HasValue() && cracks.IsArray() ? cracks.GetArraySize() : 0;
    if (n > 0 && owner) {
        void* block = owner->ArenaAlloc(sizeof(CFissureSoundCrackParam) * static_cast<size_t>(n));
        if (block) {
            soundCracks = static_cast<CFissureSoundCrackParam*>(block);
            for (int32_t i = 0; i < n; ++i) {
                const oxXMBNode item = cracks.GetArrayItem(i);
                // The arena hands out raw memory, so each entry is constructed in place before its
                // fields are written.
                CFissureSoundCrackParam* entry = new (&soundCracks[i]) CFissureSoundCrackParam;
                entry->minimumSpeed = XmbReadFloat(item, "MinimumSpeed", 10.0f);
                entry->soundsPerSecond = XmbReadFloat(item, "NbSoundCrackPerSec", 2.0f);
                // Taken as it stands, unlike the random factors of `CFissureFireScaleConfig`,
                // which are scaled from percent.
                entry->randomFactor = XmbReadFloat(item, "NbSoundCrackRandomFactor", 2.0f);
            }
            // Set only after the whole table is filled, so the count never covers unconstructed
            // entries.
            soundCrackCount = n;
            // Order in the data is not required: a table with speeds 10, 5, 20 is logged and used
            // as 5, 10, 20.
            if (!SortSoundCracks(soundCracks, n))
                ObjectLog().Message(
                    "Fissure definition: \"ArraySoundCrackParam\" is not in ascending "
                    "\"MinimumSpeed\" order; sorted\n");
        }
    }
    binderLoopFadeOutTime = XmbReadFloat(node, "BinderLoopFadeOutTime", 0.3f);
    speedMinToLaunchDebris = XmbReadFloat(node, "SpeedMinToLaunchDebris", 5.0f);
    mouthFireFx = ReadPropertyU64(node, "MouthFireFx");
    trailFireFx = ReadPropertyU64(node, "TrailFireFx");
    trailDeformationFx = ReadPropertyU64(node, "TrailDeformationFx");
    trailSmokeFx = ReadPropertyU64(node, "TrailSmokeFx");
    firePropagationSpeed = XmbReadFloat(node, "FirePropagationSpeed", 10.0f);
    coolingDuration = XmbReadFloat(node, "CoolingDuration", 3.0f);
    fireScale.Read(node.GetChildByName("FireScaleConfig"));
    for (int32_t i = 0; i < 6; ++i)
        fireSounds[i] = ReadPropertyU64(node, kFireSoundKeys[i]);
    queueTrailFx = ReadPropertyU64(node, "QueueTrailFx");
    drawingOffset = XmbReadFloat(node, "DrawingOffset", 0.03f);
    // Stays in degrees here, whereas `CFissureBody::maxSmoothTurn` holds radians: its initial
    // 1.0471976 is these same 60 degrees.
    maxAngleToTurnSmooth = XmbReadFloat(node, "MaxAngleToTurnSmooth", 60.0f);
    // Emptied before reading, so ids from an earlier read do not linger.
    trailPools = IdArray{};
    ReadResourceIdArray(trailPools, owner, node.GetChildByName("TrailPoolArray"));
    cinematicForcedMaterial = XmbReadInt(node, "CinematicForcedMaterial", 0);
    trailScale = XmbReadFloat(node, "TrailScale", 1.0f);
    length = XmbReadFloat(node, "Length", 30.0f);
    // The default 10 becomes 0.1; with `length` 30 the body's allowed window is 30 x (1 +- 0.1),
    // from 27 to 33.
    percentOfLengthModif = XmbReadFloat(node, "PercentOfLengthModif", 10.0f) * kPercent;
    distToAddToDetection = XmbReadFloat(node, "DistToAddToDetection", 0.0f);
    speed = XmbReadFloat(node, "Speed", 7.0f);
    minVerticalAngle = XmbReadFloat(node, "MinVerticalAngle", 45.0f);
    disableEat = ReadPropertyBool(node, "DisableEat", 0);
    achievement = ReadPropertyBool(node, "Achievement", 0);
    hitType = XmbReadInt(node, "HitType", 1);
    hitDamage = XmbReadFloat(node, "HitDamage", 20.0f);
}

// Resets only the members that refer to outside storage; the numbers and effect ids keep their
// last values. The crack table's memory belongs to the owner's arena, so the pointer is dropped,
// not deleted. Pointer and count go together, so a loop over the table then runs zero times.
void CFissureParams::Clear() {
    soundCracks = nullptr;
    soundCrackCount = 0;
    trailPools = IdArray{};
}
