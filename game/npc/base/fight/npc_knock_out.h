// The "KnockOut" block of an NPC's module settings: an ordered list of maluses, the reactions a hit can
// inflict (a slow-down, a knock-out with directional hit animations, a follow-up, a tentacle that goes
// inert). A hit asks the block for the first malus whose hit description, name and walking style match.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/npc/base/npc_module_blocks.h"
#include "game/objects/actors/actor_entity.h"

class CMsgEntHit;

// The hit description a malus's "Flags" must cover: bit 0 from the malus, the gait bit, the hit level bit
// (4 to 7 for levels 0 to 3) and the hit type bit (8 to 17 for types 1 to 10, 7 and 8 crossed).
uint32_t MalusHitDescription(uint32_t malusFlags, const CNpcMalusQuery& query);

// Kind 1 and the common fields of every kind.
class CNpcMalus {
  public:
    virtual ~CNpcMalus() = default;
    virtual void Load(CNpc* owner, const oxXMBNode& node);
    virtual void Reset() {}
    virtual void Init(CNpc* owner) { (void)owner; }
    virtual void Term() {}
    virtual int32_t GetKind() const { return 1; }
    // which: 1 the hit animations, 2 the post animations, anything else either.
    virtual bool HasAnimations(int32_t which) const {
        (void)which;
        return false;
    }
    // The index of the hit animation for a hit from `direction`; -1 for none.
    virtual int32_t GetHitAnimation(const Vec4& direction) const {
        (void)direction;
        return -1;
    }
    virtual float GetKnockOutDuration() const { return 0.0f; }
    bool Matches(uint64_t nameHash, const CNpcMalusQuery& query) const;

    char m_Name[32] = "default";
    uint64_t m_NameHash = 0;
    uint32_t m_Flags = 0;
    uint32_t m_DynFlags = 0;
    int32_t m_ActiveForHitGreaterThanOrEqual = 0;
    float m_ForbidRunDuration = 0.0f;
    float m_SpeedDecrease = 0.0f;  // kind 1 only

  protected:
    void LoadCommon(const oxXMBNode& node);
};

class CNpcKnockOutMalus : public CNpcMalus {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    void Reset() override;
    void Term() override;
    int32_t GetKind() const override { return 2; }
    bool HasAnimations(int32_t which) const override;
    int32_t GetHitAnimation(const Vec4& direction) const override;
    float GetKnockOutDuration() const override { return m_DurationKO; }

    std::vector<CAnimRef> m_HitAnimations;
    std::vector<CAnimRef> m_PostAnimations;
    float m_DurationKO = 0.5f;

  protected:
    void LoadKnockOut(const oxXMBNode& node);
};

class CNpcKnockOutPostMalus : public CNpcKnockOutMalus {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    int32_t GetKind() const override { return 3; }
    float m_PostAnimDuration = 0.0f;
};

class CNpcTentacleMalus : public CNpcKnockOutMalus {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    int32_t GetKind() const override { return 4; }
    float m_PostAnimDuration = 0.0f;
    float m_TentacleInertDuration = 1.0f;
    float m_TentacleRetractSpeed = 10.0f;
};

// The sector of a hit animation list of `count` entries for a hit from `direction`: -1 for none, 0 for
// a list of other than 4 or 8; a quarter turn each around the up axis, 4 more from below with 8.
int32_t HitAnimationIndex(int32_t count, const Vec4& direction);
