// Melee attacks as data: a blow ("BlowDef") is one attack animation with its timed markers, its damage and
// the fighter's hit zones that are dangerous while it lands; a combo ("ComboDef") is blows played back to
// back; a combo list ("ComboList") is what a fighter picks its next attack from. A blow derives its windows
// from its animation's "MSG!" events when its bank binds it; `ProcessComboList` samples every blow of a
// list on a fighter once, to learn where and when each blow reaches.
//
// The records live in their bank and are read, bound and unbound with it; the sampling and the transition
// table: main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/resource.h"
#include "game/resources/descriptors.h"

class CMeleeCombo;
class CResourceBank;
class oxXMBNode;

enum : uint32_t {
    kBlowWholeAnimation = 0x08,  // sampled over its whole animation
    kBlowExcludedMode2 = 0x20,
    kBlowExcludedMode1 = 0x40,
    kBlowFixedReach = 0x80,  // a fixed box instead of sampling
    kBlowSampled = 0x100,
    kBlowNoWindow = 0x200,
    kBlowHasJump = 0x400,
    kBlowHasProjection = 0x800,
    kBlowHasNoDodge = 0x1000,
    kBlowHasUnbreakable = 0x2000,
    kBlowOrientStopsAtOnce = 0x4000,
};

// A box of a blow at a time, in the fighter's frame, in 1/2048 m (about +-16 m).
struct CReachSample {
    int16_t min[3];
    int16_t max[3];
    float time;
    CReachSample* next;
};

// Coordinates beyond the i16 range are clamped first, so that a far box stays far instead of wrapping.
void EncodeReachSample(const Vec4& min, const Vec4& max, float time, CReachSample& out);
void DecodeReachSample(const CReachSample& sample, Vec4& min, Vec4& max);
// A sample from the shared pool of reach samples (null when it gives none), and back to it.
CReachSample* AllocReachSample();
void FreeReachSample(CReachSample* sample);
uint32_t ReachSamplesInUse();

// The root position (the fighter's frame) of an animation clip at time t and the clip's once length;
// false when the clip has no root channel.
bool BlowRootPositionAt(const void* animation, float t, Vec4& out, float& length);

class BlowDef;

// How a blow hands over to a particular next blow.
struct CBlowTransition {
    uint64_t nextBlowId = 0;
    BlowDef* nextBlow = nullptr;    // bound with the bank; null when no bank holds the id
    float currEndsAtTime = 0.0f;    // > 0: this blow ends there when followed by nextBlow
    float transDuration = 0.2f;     // blend into nextBlow
    float nextStartsAtTime = 0.0f;  // where nextBlow starts
};

// One entry of the process-wide transition table the animation library blends blows with.
struct CComboTransitionEntry {
    const void* animation = nullptr;  // the next blow's animation
    float endPhase = -5.0f;           // of the current animation; -5 unset
    float startPhase = -1.0f;         // of the next animation; -1 unset
    float blend = -1.0f;              // seconds; -1 unset
};

inline constexpr int32_t kComboTransitionCapacity = 64;
// The table's entries and the number handed out (it only grows).
const CComboTransitionEntry* ComboTransitionTable();
int32_t ComboTransitionsUsed();
// The unset values, once per process (the first combo player does it).
void InitComboTransitionTable();

// An animation's "MSG!" event, as the blow reads it.
struct CBlowMarkerEvent {
    const char* name;
    float time;
};

class BlowDef final : public CResource {
  public:
    // "Flags", "ValidWithDynamic", "Duration", "AnimFile", "TransitionOverload", "AlwaysDangerous",
    // "Damage", "VolumeValidity" in that order; then every window and marker time -1 and no samples.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Forgets the volumes and the transition records (the arena keeps their memory).
    void Clear() override;
    // Damage back to what was read, the next blows and the animation bound, then the windows from the
    // animation's events (`LinkMarkers`).
    void Bind() override;
    // Every sample back to the pool, the animation and the next blows forgotten.
    void Unbind() override;

    // The windows from an animation of length `length` and its events, in their order.
    void LinkMarkers(float length, const CBlowMarkerEvent* events, int32_t eventCount);
    // CurrEndsAtTime of the record toward `next` when above 0, else Duration.
    float EndTimeToward(const BlowDef* next) const;
    // The first record toward `next`; null when none (or `next` is null).
    const CBlowTransition* TransitionToward(const BlowDef* next) const;
    // Where the striker stands for the blow to land at the frame's position: back from it along the
    // frame's third row (the way he faces) by the blow's reach, at the frame's height.
    void GetPositioningPoint(const Mat44& frame, Vec4& out) const;
    void FreeSamples();

    float Duration = 0.0f;
    uint32_t Flags = 0;
    uint32_t ValidWithDynamic = 0;
    float reach = -1.0f;
    float refTime = -1.0f;
    float endOrient = -1.0f;
    float startJump = -1.0f, endJump = -1.0f;
    float startProject = -1.0f, endProject = -1.0f;
    float startNoDodge = -1.0f, endNoDodge = -1.0f;
    float startUnbreakable = -1.0f, endUnbreakable = -1.0f;
    float canLookat = -1.0f;
    float canBreak = -1.0f;
    Vec4 volumeMin = {3.4e38f, 3.4e38f, 3.4e38f, 1}, volumeMax = {-3.4e38f, -3.4e38f, -3.4e38f, 1};
    Vec4 refMin = {3.4e38f, 3.4e38f, 3.4e38f, 1}, refMax = {-3.4e38f, -3.4e38f, -3.4e38f, 1};
    CReachSample* rootSamples = nullptr;
    CReachSample* zoneSamples = nullptr;
    float startBlow = -1.0f, endBlow = -1.0f;
    bool AlwaysDangerous = false;
    int32_t volumeCount = 0;
    const uint64_t* volumes = nullptr;  // hit zone name hashes, from the bank's arena
    CDamageDesc Damage;                 // the current values
    CDamageDesc damageRead;             // as read
    CAnimRef AnimFile;
    // The blow's entries in the transition table: -1 first entry while none is registered.
    int32_t transitionEntryCount = 0;
    int32_t firstTransitionEntry = -1;
    int32_t transitionCount = 0;
    CBlowTransition* transitions = nullptr;
};

class ComboDef final : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { BlowList = IdArray(); }
    void Bind() override;
    void Unbind() override;

    int32_t BlowCount() const { return BlowList.count; }
    BlowDef* Blow(int32_t i) const {
        return i >= 0 && i < BlowList.count ? static_cast<BlowDef*>(BlowList.items[i].object) : nullptr;
    }
    // The sum of the blows' end times up to the first blow with a window, plus its start_blow; -1 when
    // no blow has a window.
    float TimeToFirstBlowWindow() const;

    IdArray BlowList;
};

class ComboList final : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { Combos = IdArray(); }
    void Bind() override;
    void Unbind() override;

    int32_t ComboCount() const { return Combos.count; }
    ComboDef* Combo(int32_t i) const {
        return i >= 0 && i < Combos.count ? static_cast<ComboDef*>(Combos.items[i].object) : nullptr;
    }

    IdArray Combos;
};

// What `ProcessComboList` found, for the log line of the list.
struct CComboListSampling {
    int32_t combos = 0;
    int32_t blowsSampled = 0;
    float largestReach = -1.0f;
};

// Prepares a combo list for the player's fighter: the blows' transition entries, then every unsampled
// blow sampled (whole animation, fixed box or window). Nothing without a list, a fighter, or a fighter
// that has hit zones, an animation layer and a skeleton.
CComboListSampling ProcessComboList(ComboList* list, CMeleeCombo& player);

// A combo or blow of a list by its resource name (byte comparison); null when none.
ComboDef* FindComboByName(const ComboList* list, const char* name);
BlowDef* FindBlowByName(const ComboDef* combo, const char* name);

// The records of the bank or its parents with the id.
ComboList* FindComboList(const CResourceBank* bank, uint64_t id);

// The "BlowDef", "ComboDef" and "ComboList" type tables; start-up installs them before the banks are built.
void InstallMeleeComboBankTypes();
void RemoveMeleeComboBankTypes();
