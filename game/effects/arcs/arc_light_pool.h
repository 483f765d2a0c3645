// The arcs' flashes ("ELLP"): a pool of light entities lent one at a time to a point, brightened over
// BornTime, held, darkened from DeathTime to LifeTime and handed back with their parameters as they were
// when lent. The pool's size limits how many flashes shine at once. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/pool_entity.h"

class CLightEntity;

// How far a lent light shines at the age: up over BornTime, down from DeathTime to LifeTime.
float ArcLightFade(float age, float bornTime, float deathTime, float lifeTime);

class CArcLightPoolEntity final : public CPoolEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ELLP"
    // The light flag set on a light given back.
    static constexpr uint32_t kReturnedFlag = 4;

    struct CArcLightRecord {
        CArcLightPoolEntity* owner = nullptr;
        float age = 0.0f;
        CLightEntity* light = nullptr;
        float baseIntensity = 0.0f;
    };

    ~CArcLightPoolEntity() override;
    // The pool, then "LifeTime", "BornTime" and "DeathTime".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The pool bound, then room for one record per pooled entity.
    void Init() override;
    void Term() override;
    // The pool's own round, then the lights age and fade by the game frame time.
    void Manage() override;

    // A free light placed at the point and switched on; false when the pool has none.
    bool RequestLight(const Vec4& point);
    void UpdateLights(float dt);
    uint32_t LightsLent() const { return uint32_t(records.size()); }

    float LifeTime = 0.5f;
    float BornTime = 0.1f;
    float DeathTime = 0.4f;
    std::vector<CArcLightRecord> records;

  private:
    float reportTimer_ = 0.0f;
};

void RegisterArcLightPoolClass();
