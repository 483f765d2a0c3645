// The cook-off of an exploding object that holds cartridges: for as many frames as it holds bullets the
// explosion pops a bullet effect at the object, and each NPC around, nearest first, gets one chance of a
// bullet flying at it. Embedded in every explosion, set up as it explodes, run by its frame while
// bullets are left. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fx/fx_handle.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/mathlib.h"

class CEntity;
class CExplosionDesc;
class CFxResource;

class CAmmoBurst {
  public:
    static constexpr int32_t kHitTypeBullet = 4;
    static constexpr float kFireHalfSize = 0.2f;
    static constexpr float kFirePower = 500.0f;

    ~CAmmoBurst() { Clear(); }

    // Clears, then takes the owner's bullets and the descriptor's bullet keys, and orders the NPCs in
    // reach nearest first.
    void Setup(CEntity* owner, const CExplosionDesc* desc);
    // Keeps the candidates in firing order: each pass the nearest one strictly farther than the last
    // taken and strictly inside sqrt(2) x the bullet radius (squared distances over four components).
    void CollectTargets(const std::vector<CEntity*>& candidates);
    // One frame of the cook-off: maybe a shot at the next target, one bullet used, the effect popped.
    void Update(CEntity* owner);
    // The bullet's hit on the target at the ray's hit, along the unit direction.
    void FireAt(const CQueryResult& hit, const Vec4& direction, CEntity* owner, CEntity& target);
    void Clear();
    CEntity* NextTarget() const { return cursor_ < targets.size() ? targets[cursor_] : nullptr; }

    Vec4 centre = {0, 0, 0, 0};
    float bulletRadius = 10.0f;
    int32_t count = 0;
    int32_t maxAmmo = 40;
    float minimumLuck = 0.25f;
    float bulletDamage = 0.0f;
    float bulletImpulse = 0.0f;
    float impactSpeed = 0.0f;
    float impactMass = 0.0f;
    int32_t hitType = 0;
    const CFxResource* bulletFx = nullptr;
    oxFxHandle effect;
    std::vector<CEntity*> targets;

  private:
    size_t cursor_ = 0;
};
