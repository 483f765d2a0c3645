// The component that makes an entity explode. Its owner (the explosion behaviour "LPXE" among others)
// holds one and drives it: Attach, then Explode, UpdateBlastWave once a frame, Reset to arm it again and
// Stop before the owner goes. One explosion sends a blast wave through the physics world (a growing
// spherical shell that pushes each body it crosses by its mass and hits its entity), hits nearby actors
// that have no body of their own, asks the fire system to ignite a box around it, posts one AI stimulus,
// plays its effect and flashes a level light that fades. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fx/fx_handle.h"
#include "engine/physics/controllers/effector.h"
#include "engine/physics/queries/phys_query.h"
#include "game/ai/ai_stimulus.h"
#include "game/objects/messages/hit_info.h"
#include "game/props/explosions/ammo_burst.h"
#include "game/props/explosions/explosion_desc.h"

class CEntity;
class CExplosion;

// What an explosion asks of the world around it; the game's own is installed by default, tests put a
// recorder in its place.
class CExplosionWorld {
  public:
    virtual ~CExplosionWorld() = default;
    virtual kit::World* PhysicsWorld();
    virtual void RegisterPhantom(oxPhysController& phantom);
    virtual void UnregisterPhantom(oxPhysController& phantom);
    // The actors whose bounding sphere meets the sphere.
    virtual void CollectActors(const Vec4& centre, float radius, std::vector<CEntity*>& out);
    virtual bool PostStimulus(const AiStimulusRecord& record);
    virtual bool PostIgnition(const Vec4& boxMin, const Vec4& boxMax, const Vec4& centre, float power);
    // The closest hit of the ray (its point in hit); false when it hits nothing.
    virtual bool CastRay(const CPhysicsRay& ray, Vec4& hit);
    // A new instance of the effect into the handle; false when the resource has no effect.
    virtual bool CreateFx(const CFxResource& resource, oxFxHandle& handle);
    virtual float FrameTime();
    // The cook-off's questions: the bullets an exploding object holds (0 for anything but an inventory
    // object with ammunition), the NPCs that may be shot at around the centre, where a shot aims at one
    // (false: nowhere), the half diagonal of its bounds, and the bullet's ray (closest hit of static and
    // dynamic bodies, never the owner's).
    virtual int32_t BulletsOf(CEntity& owner);
    virtual void CollectBurstTargets(const Vec4& centre, float radius, std::vector<CEntity*>& out);
    virtual bool AimPointOf(CEntity& target, Vec4& out);
    virtual float HalfDiagonalOf(CEntity& target);
    virtual bool CastBulletRay(const CPhysicsRay& ray, const CEntity* owner, CQueryResult& hit);
};

// Null installs the game's own again.
void SetExplosionWorld(CExplosionWorld* world);
CExplosionWorld& ExplosionWorld();

// The blast-wave shell: a phantom on a virtual shape whose radius grows to MaxDist at the wave speed.
// Each physics step it is told the bodies and characters that overlap the shell and sends their
// entities the hit of the front that reaches them.
class CBlastWavePhantom final : public oxPhysControllerEffector {
  public:
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void OnCharacterInside(oxPhysController* character, const Vec4& point, const Vec4& normal,
                           float distance) override;
    void OnBodyInside(oxPhysController* body, uint64_t hash, const Vec4& point, const Vec4& normal,
                      float distance) override;

    // A single pressure front of the given thickness; false (logged) for a speed or length that is not
    // above 0, and while a wave runs.
    bool StartBlow(float speed, float length);
    // A pressure and a depression front at one speed, the depression trailing unless depressionFirst.
    bool StartPressureWave(float speed, float pressureLength, float depressionLength, bool depressionFirst);
    // One physics step of the wave: fronts and shell radius grow, except on the step where it ends.
    void Step(float stepTime);
    // The shape function: a point (w: its radius) inside the shell gets the outward normal and its
    // distance from the shell's outer surface; others 10000.
    static void ShellDistance(oxPhysControllerEffector* effector, const kit::Vector4& sphere,
                              kit::Vector4& out);
    // The impulse the fronts give a body at P moving at V with mass m; false for none.
    bool ComputeImpulse(const Vec4& position, const Vec4& velocity, float mass, Vec4& impulse);
    bool IsOccluded(const Vec4& position);
    float MaxDist() const { return halfExtents[0]; }
    float ShellRadius() const { return shapeParams[0]; }

    CExplosion* explosion = nullptr;
    CEntity* owner = nullptr;
    uint8_t disabled = 1;
    float remaining = -1.0f;
    float duration = -1.0f;
    uint8_t occlusionTest = 0;
    uint8_t pressureActive = 0;
    float pressureFront = 0.0f;
    float pressureLength = 0.0f;
    float pressureSpeed = 0.0f;
    uint8_t depressionActive = 0;
    float depressionFront = 0.0f;
    float depressionLength = 0.0f;
    float depressionSpeed = 0.0f;
    float thickness = 0.0f;
    uint8_t attached = 0;

  private:
    std::vector<CEntity*> characters_;
};

// The blast phantom's collision layer and the layer its rays and the fire box's test against.
constexpr uint32_t kBlastWaveLayer = 10;
constexpr uint32_t kBlastRayLayer = 7;

class CExplosion {
  public:
    static constexpr uint32_t kExploded = 0x1;
    static constexpr uint32_t kEffectPlaying = 0x2;
    // The hit's damage type, and its option bits.
    static constexpr int32_t kHitTypeExplosion = 5;
    static constexpr uint32_t kHitRepeated = 0x2;

    CExplosion();
    virtual ~CExplosion();
    CExplosion(const CExplosion&) = delete;
    CExplosion& operator=(const CExplosion&) = delete;

    void Attach(CEntity* owner, float radius);
    // Ignored unless the owner may join list 3 and the explosion is armed; null uses the default.
    void Explode(CExplosionDesc* desc);
    void UpdateBlastWave();
    void Reset();
    void Stop();

    const CExplosionDesc* Active() const { return overrideDesc ? overrideDesc : defaultDesc; }
    CExplosionDesc* Active() { return overrideDesc ? overrideDesc : defaultDesc; }
    float GetMaxDist() const { return Active() ? Active()->maxDist : 0.0f; }
    float GetFullEffectRatio() const { return Active() ? Active()->fullEffectRatio : 0.0f; }
    float GetDamageValue() const { return Active() ? Active()->damageValue : 0.0f; }
    int32_t GetMinHitType() const { return Active() ? Active()->minHitType : 0; }
    int32_t GetMaxHitType() const { return Active() ? Active()->maxHitType : 0; }
    bool GetFireGeneration() const { return Active() && Active()->fireGeneration; }
    bool HasNoFx() const { return Active() && (Active()->flags & CExplosionDesc::kNoFx); }
    float EvaluateImpulseRamp(float mass, bool pressureSide) const {
        return Active() ? Active()->EvaluateImpulseRamp(mass, pressureSide) : 0.0f;
    }
    // The effect factor at distance d: 1 within FullEffectRatio x MaxDist, 0 from MaxDist, linear
    // between (clamp((d - R) / (F - R), 0, 1)); never NaN.
    static float EffectFactor(float d, float maxDist, float fullEffectRatio);
    // The hit of the wave on the target's body (null body id: the whole controller).
    void SendBlastHit(const Vec4& contactPoint, const Vec4& impulse, oxPhysController* controller,
                      CEntity* target, uint64_t bodyId);
    // The 14-ray clip of the box around its centre.
    void ComputeFireBox(Vec4& boxMin, Vec4& boxMax);

    uint32_t state = 0;
    float scale = 1.0f;
    CBlastWavePhantom phantom;
    oxFxHandle effect;
    CHitCooldownTable cooldowns;
    CExplosionDesc* defaultDesc = nullptr;
    CExplosionDesc* overrideDesc = nullptr;
    CEntity* owner = nullptr;
    AiStimulusRecord stimulus;
    float stimulusTimer = 0.0f;
    CAmmoBurst burst;

  private:
    void ResetNow();
    void DeactivateWave();
    void HitDirectly(CEntity& actor, const Vec4& centre);
    // One log line per entity and wave.
    void LogHit(const CEntity& target, float d, float t, int32_t hitType, float damage, float impulse);
    std::vector<const CEntity*> logged_;
    CEntity* carriedLight_ = nullptr;
};
