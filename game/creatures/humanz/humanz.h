// The HumanZ ('ANHZ'): a human NPC with burning body fissures and two hands of claws it throws one by one.
// It dies once none of its fissures is intact; fire on its body burns them all. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/creatures/humanz/humanz_fissures.h"
#include "game/npc/base/npc_human.h"

// One claw: the bone it grows on (the low word of the bone name's 64-bit hash).
struct CHumanZClawInfo {
    uint32_t clawBone = 0;
    void Read(const oxXMBNode& node);
};

class CHumanZ : public CNPCHuman {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ANHZ"
    // A hand holds at most this many claws.
    static constexpr int32_t kMaxClawsPerHand = 16;
    // The AI entity's fire margin, set at Init and Reset.
    static constexpr float kAiFireHint = 0.5f;
    // The entity told "AI=FirstKO" at a HumanZ's first knock-out (none: nobody is told).
    static CEntity* s_FirstKnockOutReceiver;

    // The human NPC's keys, then "Fissures", "DistToBurnAllFissureInExplosion", the claw lists and the
    // speed and danger overrides.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Reset() override;
    // The human NPC's frame, then the fissures' and the death once none is intact.
    void Manage() override;
    // The fissure rules, then the NPC's hit.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& hit) override;
    // The claw messages of its combos' animations to its running claws attack, then the NPC's handling.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;

    // False while its running behaviour is an attack ('NPAB' in its class chain).
    bool IsNotAttacking() const;
    // Once per life, when items may spawn at a knock-out: "AI=FirstKO" to the receiver.
    void OnFirstKnockOut();
    // The world matrix of the next claw of a hand (identity once the hand is empty).
    Mat44 GetLeftClawMatrix() const { return ClawMatrix(leftClaws, leftClawsRemaining); }
    Mat44 GetRightClawMatrix() const { return ClawMatrix(rightClaws, rightClawsRemaining); }
    // A claw of that hand has been thrown.
    void ClawThrown(bool left);
    // With some fissures burning: the "FissureBurn" reaction (null once none is intact); else the reaction
    // as given.
    const char* SelectHitReaction(const char* reaction) const;

    CHumanZFissures* fissures = nullptr;
    float explosionBurnDistance = 2.0f;
    std::vector<CHumanZClawInfo> leftClaws, rightClaws;
    int32_t leftClawsRemaining = 0, rightClawsRemaining = 0;
    bool spawnItemsOnKo = false;
    bool canOverrideSpeedConstraint = false;
    float overrideSpeed = -1.0f;
    bool canOverrideImminentDanger = false;
    bool firstKoSent = false;
    // Deaths sent since the intact count last changed.
    int32_t deathsSent = 0;

  private:
    Mat44 ClawMatrix(const std::vector<CHumanZClawInfo>& claws, int32_t remaining) const;
    void ReadClaws(const oxXMBNode& node, const char* key, std::vector<CHumanZClawInfo>& claws);
    void Restart();
    CHumanZFissures m_Fissures;
    int32_t m_LastIntact = -1;
};

// Registers 'ANHZ' (start-up).
void RegisterHumanZClasses();
