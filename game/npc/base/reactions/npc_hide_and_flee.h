// Two reaction blocks: "LookAround" (the random turns of an idle NPC's body and head: three sets of
// durations and angles, read here, applied by the NPC base) and "HideAndFlee" (what a frightened NPC needs to
// keep away from a threat: timings, speeds, the fear threshold, its voice lines). Once a frame the
// hide-and-flee block asks the NPC's hide-and-flee behaviour ('NPHF') whether it should hide or flee now
// and, when it should, sends the NPC the request 'NMHF'; the NPC behaviour then decides whether to start it.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/npc/base/npc_module.h"

class CNpc;
class oxXMBNode;

// One set of look-around turns: a period and an angle drawn between their bounds.
struct CNpcLookAroundSet {
    uint8_t m_Enabled = 0;
    float m_MinDuration = 0.0f;
    float m_MaxDuration = 0.0f;
    float m_MinAngle = 0.0f;
    float m_MaxAngle = 0.0f;
};

class CNpcLookAroundModule : public CNpcModule {
  public:
    // The twelve keys; a set is enabled when both its durations are 0 or more (the maximum then raised to
    // the minimum); each maximum angle is raised to its minimum.
    void Load(CNpc* owner, const oxXMBNode& node) override;

    CNpcLookAroundSet m_BodyLarge;
    CNpcLookAroundSet m_BodySmall;
    CNpcLookAroundSet m_Head;
};

// A list of voice lines: each entry's "Name" and its name hash.
struct CNpcSpeechEntry {
    const char* m_Name = nullptr;
    uint64_t m_NameHash = 0;
};
struct CNpcSpeechList {
    std::vector<CNpcSpeechEntry> m_Entries;
    void Read(const oxXMBNode& list);
};

// What the block asks the NPC's hide-and-flee behaviour: true when the NPC should hide or flee now.
class INpcHideAndFleeJudge {
  public:
    virtual ~INpcHideAndFleeJudge() = default;
    virtual bool WantsToHideOrFlee(CNpc& npc) = 0;
};

class CNpcHideAndFleeModule : public CNpcModule {
  public:
    static constexpr int32_t kSpeechListCount = 9;
    // The situations under which the block never asks (the NPC is busy, out of action or already
    // reacting), in the order they are tested.
    static constexpr int32_t kQuietSituations[] = {63, 12, 46, 21, 27, 65, 24};

    void Load(CNpc* owner, const oxXMBNode& node) override;
    // The combo list looked up by its id (none yet: no combo list bank), the lists gathered, each cursor
    // drawn inside its list (-1 for an empty one).
    void Init(CNpc* owner);
    void Term();
    void Clear();
    // Once a frame: with the block in force for its owner and none of the quiet situations on, the owner's
    // 'NPHF' behaviour judges; when it wants to run, 'NMHF' goes to the owner.
    void Update() override;

    float m_HideTime = 5.0f;
    float m_HidePositionSearchRange = 50.0f;
    float m_FearThreshold = 0.075f;
    float m_StepBackSpeed = 2.0f;
    float m_FleeSpeed = 6.0f;
    float m_ReOrientationDistance = 2.5f;
    float m_DurationBetweenSurprised = 10.0f;
    float m_DurationBetweenOpenWay = 10.0f;
    float m_TimeBetweenEachSpeech = 3.0f;
    float m_TimeBetweenEachLookAtChange = 2.0f;
    uint64_t m_ComboListId = 0;
    const void* m_ComboList = nullptr;
    // "SurprisedSpeechesForHumanz", "...ForRatz", "...ForVampirz", "...ForMixed", "OpenWaySpeeches",
    // "FleeSpeeches", "HideSpeeches", "EndingHideSpeeches", "StepBackSpeeches".
    CNpcSpeechList m_Speeches[kSpeechListCount];
    int32_t m_SurprisedAnimationCount = 0;
    CNpcSpeechList* m_SpeechLists[kSpeechListCount] = {};
    int32_t m_SpeechCursors[kSpeechListCount] = {};
};

// The NPC's hide-and-flee block in force (its running NPC behaviour's, else its own), or null.
CNpcHideAndFleeModule* NpcHideAndFleeBlock(const CNpc* npc);
