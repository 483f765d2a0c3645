// The "TargetSelection" block: how an NPC scores the characters it perceives to choose whom to attack
// (`CNpc::ChooseTarget`, `CNpc::SelectTarget`): weights of four normalised measures, favour and forbid lists
// of characters, forced targets and restriction flags.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/npc/base/npc_module.h"
#include "game/objects/motions/fades.h"

class CEntity;
class CNpc;
class oxXMBNode;

struct CNpcFavorEntry {
    uint64_t m_Id = 0;
    CEntity* m_Character = nullptr;
    float m_Weight = 0.0f;
};
struct CNpcForbidEntry {
    uint64_t m_Id = 0;
    CEntity* m_Character = nullptr;
};
struct CNpcForcedTarget {
    uint64_t m_Id = 0;
    CEntity* m_Character = nullptr;
    uint32_t m_Flags = 0;
};

class CNpcTargetSelectionModule : public CNpcModule {
  public:
    enum : uint32_t {
        kOwnAttackersOnly = 0x1,
        kGroupAttackersOnly = 0x2,
        kTargetsOfFavoredOnly = 0x4,
        kAttackersOfFavoredOnly = 0x8,
        kEitherFavoredOnly = 0x10,
    };
    void Load(CNpc* owner, const oxXMBNode& node) override;
    // The lists' ids become the entities of the owner's banks (null when not found).
    void Init(CNpc* owner);
    void Term();

    // Each 0 for a null candidate.
    float FavorTargetsOfScore(const CEntity* candidate) const;
    float FavorAttackersOfScore(const CEntity* candidate) const;
    float FavorScore(const CEntity* candidate) const;
    bool IsForbidden(const CEntity* candidate) const;
    // The forced entry of the candidate (its flags out), or null.
    const CNpcForcedTarget* GetForced(const CEntity* candidate) const;
    // The first forced character present, not gone, in action and not held.
    const CNpcForcedTarget* FirstForced() const;

    CRandomRange m_MinimumDuration;
    float m_DangerWeight = 0.0f;
    float m_AliveWeight = 0.0f;
    float m_VisibleWeight = 0.0f;
    float m_NearWeight = 0.0f;
    float m_FavorTeamTargets = 0.0f;
    float m_FavorFeared = 0.0f;
    std::vector<CNpcFavorEntry> m_FavorTargetsOf;
    std::vector<CNpcFavorEntry> m_FavorAttackersOf;
    std::vector<CNpcFavorEntry> m_Favor;
    std::vector<CNpcForbidEntry> m_Forbid;
    std::vector<CNpcForcedTarget> m_Forced;
    uint32_t m_Flags = 0;
};

// One candidate's four measures, as gathered from the perception.
struct CNpcTargetMeasures {
    float distance = 0.0f;
    float danger = 0.0f;
    float life = 0.0f;
    float visibility = 0.0f;
};

// The normalised measures and weights of the candidates: the index of the highest score above -1 (the
// first of equals), or -1. `extra` holds each candidate's favour, team and feared terms.
int32_t ChooseBestTarget(const CNpcTargetSelectionModule& block, const CNpcTargetMeasures* measures,
                         const float* extra, int32_t count, float* outScore);
