// The HumanZ's claws attack ('HACA', on the ranged attack 'NPAR'): it picks the claw combo from the claws
// the HumanZ still has, counts the launch messages that the combos' animations send at the frames where a
// claw leaves the hand, and at its next update launches one claw per message from its claws pool. A
// reload message gives the HumanZ all its claws back. Main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_ranged_attack.h"
#include "game/resources/descriptors.h"

class CHumanZ;
class CPoolEntity;

// The four claw combos, by name in the HumanZ's combo list.
enum class EClawCombo : int32_t { kLeft, kRight, kRightLeft, kReload };
const char* ClawComboName(EClawCombo combo);

// Which combo fits the claws left (left, right) of the hands' counts (leftMax, rightMax). `draw` gives
// rand() values in 0..32767 and is called only where the choice is random (both hands full: one in six
// left, one in six right, four in six both; claws in both hands otherwise: one in two).
EClawCombo ChooseClawComboKind(int32_t left, int32_t right, int32_t leftMax, int32_t rightMax,
                               int32_t (*draw)());

// The unit direction a claw leaves along from the launch frame's translation. Without an aim point: the
// frame's Z axis. A boss thrower leads a target moving at `targetVelocity` (its forward axis when it
// stands) by the intercept of a claw at `speed`; any other thrower adds three draws in [-0.1, 0.1] to x, y
// and z before the direction is made unit.
Vec4 ClawLaunchDirection(const Mat44& frame, const Vec4* aim, bool boss, const Vec4& targetVelocity,
                         const Vec4& targetForward, float speed, int32_t (*draw)());

// The claw's world matrix at launch: its Y axis along the unit direction, its X axis level (the thrower's
// right axis when the direction is vertical), at the launch point.
Mat44 ClawLaunchMatrix(const Vec4& from, const Vec4& direction, const Vec4& throwerRight);

class CHumanZClawsAttack : public CNpcRangedAttack {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'HACA'

    // The ranged attack's keys, then "ClawsPool", "Damage", "RibbonDesc" and "ProjectedRandomFrequency".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    // The attack's frame, then the launches counted since the last one.
    void Manage() override;
    // Not while the HumanZ is under condition 20, 64 or 12; otherwise the ranged attack's test.
    bool CanAttack(CEntity* entity, float& outCost) const override;
    // The combo that fits the claws left, then the ranged attack's strike.
    void FaceTarget() override;

    // "MsgLaunchClawsLeft", "MsgLaunchClawsRight" (counted while that hand has a claw) and "MsgClawsReload"
    // (both hands full again), any case; ignored without a claws pool. False for any other text.
    bool OnClawMessage(const char* text);
    // The combo of the list for the claws left (the fallbacks when a name is missing); null without one.
    ComboDef* ChooseCombo() const;
    // One claw from a hand: from the pool to the hand's next claw bone, pointed at the target.
    void LaunchClaw(bool left);
    // The launches counted since the last update: the left ones first, then the right ones.
    void LaunchPendingClaws();
    void ClearLaunches();

    CHumanZ* HumanZ() const;

    uint64_t m_ClawsPoolId = 0;
    CPoolEntity* m_ClawsPool = nullptr;
    CDamageDesc m_Damage;
    float m_ProjectedChance = 0.0f;
    uint8_t m_LaunchPending = 0;
    int32_t m_LeftLaunches = 0, m_RightLaunches = 0;
    // Claws launched since Init (log and tests).
    int32_t m_ClawsLaunched = 0;
};

// Registers 'HACA' (after 'NPAR').
void RegisterHumanZClawsAttackClass();
