// One spark of an arc entity: an electric arc read from the item's "spark" node, with the hit it deals to
// what it strikes and the fire it lights along its path. The entity picks its ends and says when it
// strikes; the spark turns that into messages and fire boxes. Main thread only.
#pragma once

#include <cstdint>

#include "game/effects/arcs/arc_fx_set.h"
#include "game/effects/arcs/electric_arc.h"
#include "game/resources/descriptors.h"

class CEntity;
class CPhysicsFXManager;
class CResourceBank;

struct CArcFireParams {
    virtual ~CArcFireParams() = default;
    virtual void Load(const oxXMBNode& node);

    bool fire_enable = true;
    float fire_power = 0.1f;
    Vec4 boxMin = {0, 0, 0, 1};
    Vec4 boxMax = {0, 0, 0, 1};
};

class CElectricSpark : public CElectricArc {
  public:
    // The arc keys from the "spark" child, then "hit_enable", the hit from "hitInfo", the effects from "fx"
    // and the fire from "fire".
    void Load(CResourceBank* bank, const oxXMBNode& node) override;
    void Clear() override;
    // The arc's Init; the current hit values start as read; the effects are resolved in the bank chain.
    void Init(CResourceBank* bank) override;
    void Release() override;
    // The hit values as read again, the effects faded out, the root curve reset and no waypoints.
    void Reset() override;
    // Like Reset, but the effects stop at once and their frames become identity.
    void HardReset();

    // Effects and fire along last frame's geometry, then the arc's update; each sound kind plays only
    // when allowed.
    void UpdateSpark(const Vec4& src, const Vec4& dest, const Vec4& srcDir, const Vec4& destDir, float dt,
                     bool bornSound = true, bool deathSound = true, bool loopSound = true);
    void UpdateEffects(bool bornSound, bool deathSound, bool loopSound);
    // The hit at the tip, pushing from the source toward the tip with the damage value, to the struck
    // entity's body and the strike's body name, sent by the sender (which may be none).
    void SendHit(CEntity* sender, CEntity& struck, uint64_t bodyHash) const;
    // The impact's intensity: MFTIntensity, or HitType x 10 while it is negative.
    float ImpactIntensity() const;
    // The struck body's material impact effect at the candidate: its body and material, the candidate's
    // point and reversed normal, this spark's impact intensity as the strength, at a fixed intensity and
    // with the entity's second table first. The spark itself is the second side: no body and no
    // material, with the arc's bank, so only the struck side selects effects.
    void PlayImpact(const CArcStrikeCandidate& candidate, CResourceBank* arcBank,
                    CPhysicsFXManager& manager) const;
    // The fire boxes of the last update: one per control point of the root and of each active branch.
    uint32_t FireBoxesQueued() const { return fireBoxes_; }

    bool hit_enable = true;
    CDamageDesc damage;      // the current values
    CDamageDesc damageRead;  // as read
    CArcFxSet fx;
    CArcFireParams fire;

  private:
    void QueueFire();
    void QueueFireBox(const Vec4& at, float half);
    uint32_t fireBoxes_ = 0;
};
