// The close-combat attack ('NPAM'): it plays the combos of its combo list on the NPC's combo player,
// chooses the combo that can reach the target, walks the NPC to where the combo's first blow reaches and
// strikes once the blow reaches and the ground along the blow's root motion is free. During the strike
// it keeps the NPC facing the target, re-checks the reach at each change of blow and leaves the marks of
// the coming blows in the NPC's fight information for the target to read.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "game/npc/base/npc_position_search.h"
#include "game/npc/behaviors/attacks/npc_melee_search.h"
#include "game/npc/behaviors/npc_attack_behavior.h"
#include "game/npc/combat/melee_combo_data.h"

class BlowDef;
class ComboDef;
class ComboList;
class CNpc;

// The points along a blow's root motion that its path test checks: the root evaluated every 0.1 s (the
// last step at the length), cut into segments where the turn accumulated since the last cut reaches 0.5
// (the dot products of successive steps) and always at the last step. `points` receives the start and each
// cut, `times` their times; returns the number of points (0 without a root channel).
int32_t BlowPathPoints(const void* animation, Vec4* points, float* times, int32_t capacity);

class CNpcMeleeAttack : public CNpcAttackBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPAM'

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;

    bool DropsInvalidTarget() const override { return state != kStrike; }
    bool CanAttack(CEntity* entity, float& outCost) const override;
    bool CheckAttackRequest() override;
    // With "CanFlee" the reposition state keeps the NPC away from its target, the target counting as known
    // meanwhile; without, the attack base's.
    void OnRepositionEnter() override;
    void UpdateReposition() override;
    void OnRepositionExit() override;
    void UpdateApproach() override;
    void UpdateFight() override;
    void GetDesiredPosition(Vec4& out) const override;
    void FaceTarget() override;
    void UpdateStrike() override;
    void OnStrikeExit() override;

    virtual float GetStrikeLeadTime() const;
    virtual float GetStrikeReach() const;
    virtual void RecordStrikeHits();
    virtual void UpdateTargetBox();
    const Obb& GetTargetBox() const { return m_TargetBox; }
    virtual void ChooseNextCombo();
    virtual void BeginCombo();

    // True unless the hero fights this NPC under his fight lock and the NPC stands outside the angle the
    // lock allows an attacker.
    bool IsInLockAttackAngle() const;
    // Whether the blow reaches the target box now (outReach) and its path is free (outPathFree, with
    // outAnswered when the path query answered in this call); true only with both.
    bool CanBlowReach(const BlowDef* blow, bool& outReach, bool& outPathFree, bool& outAnswered);
    // The signed yaw (radians) the NPC can turn toward the point during the blow's first t seconds.
    float YawToward(const BlowDef* blow, const Vec4& point, float t) const;

    // The target's body is no obstacle to the NPC's own path tests (his AI entity tracks it this frame).
    void KeepTargetOffBlowPath();

    // The first blow of the current combo; null without one.
    const BlowDef* FirstBlow() const;

    // The NPC's position search for a spot to strike from: near the desired point, at the radius from the
    // box position, in sight of the target, away from the other NPCs.
    void StartStrikeSearch(const Vec4& desired, const Vec4& boxPosition, const Vec4& target, float radius);
    // The same for a spot to wait at; with "CanFlee", the radius away from the target and near the NPC.
    void StartWaitingSearch(const Vec4& desired, const Vec4& target, float radius);
    // Both searches' spot near the desired point at the radius from `centre`, in sight of the target
    // (`lineFlags`: the line test's kind) and away from the other NPCs, posted with the point selector.
    void PostReachSearch(CNpc& npc, const Vec4& desired, const Vec4& centre, const Vec4& target, float radius,
                         uint32_t lineFlags);
    // How far from the target's centre the searches' line test ends: its body's half width and a margin.
    float TargetSurfaceRadius() const;
    // The NPC's running search stopped.
    void CancelSearch();
    // Within `range` of the tracked target: when no search runs or the running one has found a spot, a
    // finished one's spot becomes the destination (when it lies at least `minMove` from it) and the strike
    // (`strike`, about the box position) or waiting search starts anew about the point with the radius;
    // beyond, the destination is the point itself.
    void SearchOrGo(const Vec4& point, float range, float minMove, bool strike, const Vec4& boxPosition,
                    float radius);

    uint64_t m_ComboListId = 0;
    ComboList* m_ComboList = nullptr;
    uint8_t m_CanFlee = 0;
    ComboDef* m_CurrentCombo = nullptr;
    float m_DecisionTimer = 0.0f;
    Mat44 m_StrikeFrame = kMat44Identity;
    uint32_t m_SavedControllerFlags = 0;
    uint8_t m_SavedPerceiveFlag = 0;
    int32_t m_PathQuery = -1;
    // Whether the blow reached in a call since the path query was posted: the answer, which comes two calls
    // later, is paired with it.
    uint8_t m_ReachedWhileAsking = 0;
    Obb m_TargetBox;
    uint8_t m_AimAtHandledObject = 0;
    uint8_t m_TargetSeenOnce = 0;
    int32_t m_StrikeRetries = 0;
    // The last path answer of the current combo (-1 none, 0 blocked, 1 free) and its reach, for the
    // put-aside rule of the fight state.
    int32_t m_LastPathAnswer = -1;
    uint8_t m_LastReach = 0;
    uint8_t m_SearchLaunched = 0;
    // The searches' selector and filters. The approach chain: ring, crowd, line; the flee chain: flee ring,
    // flee crowd, world point.
    CNpcCandidateSelector m_PointSelector;
    CNpcRingFilter m_RingFilter;
    CNpcLineTestFilter m_LineFilter;
    CNpcCrowdAvoidanceModifier m_CrowdFilter;
    CNpcRingFilter m_FleeRingFilter;
    CNpcWorldPointFilter m_WorldPointFilter;
    CNpcCrowdAvoidanceModifier m_FleeCrowdFilter;

  private:
    void PostPathQuery(const BlowDef& blow);
};

// The hero's fight lock as the melee attack asks it: whether it holds the NPC, the hero's position and
// forward axis, the short-range distance and the two allowed angles (radians). By default the hero's lock
// (`g_HeroFightLock`) while the NPC fights him; a test may put its own. Unset: it holds no NPC.
extern bool (*g_MeleeLockQuery)(const CNpc& npc, Vec4& heroPosition, Vec4& heroForward, float& shortRange,
                                float& shortAngle, float& angle);

// Registers 'NPAM' (after 'NPAB').
void RegisterNpcMeleeAttackClass();
