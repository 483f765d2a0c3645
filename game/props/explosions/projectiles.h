// The "Projectiles Manager" (manager 26): the spit of the Ratz, blobs that fly from their launcher towards
// a point or drop straight down, fall under gravity, hit the first entity in their path with the hit
// their launcher gave them, stick where they meet the world and leave a decal there, and vanish after
// their lifetime. A projectile may carry a borrowed light. Records come from a pool sized by [System]
// "MaxRatzProjectiles"; one ray cast per projectile per frame. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fx/fx_handle.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/registry/manager.h"
#include "game/resources/descriptors.h"

class CEntity;
class CFxResource;

// What a launcher gives its spit: the flight effect, the drop's second effect, and the news of an
// impact.
class IProjectileLauncher {
  public:
    virtual ~IProjectileLauncher() = default;
    virtual const CFxResource* SpitFx() const = 0;
    virtual const CFxResource* SpitDropFx() const = 0;
    virtual void OnSpitImpact(const Mat44& where) = 0;
};

// What projectiles ask of the world; the game's own by default, tests put a recorder in its place.
class CProjectileWorld {
  public:
    virtual ~CProjectileWorld() = default;
    virtual float GameClock();
    virtual float FrameTime();
    virtual Vec4 Gravity();
    // The closest hit of the ray among static and dynamic bodies (filter mask 3).
    virtual bool CastRay(const CPhysicsRay& ray, CQueryResult& hit);
    virtual bool CreateFx(const CFxResource& resource, oxFxHandle& handle);
    // A dynamic light to carry (null when none is free), and its return.
    virtual CEntity* BorrowLight();
    virtual void ReturnLight(CEntity* light);
    // The decal of a stuck spit at the impact.
    virtual void AddDecal(int32_t decalType, const CQueryResult& impact);
    // A spit's hit on the hero puts acid in his eyes.
    virtual void StartHeroAcid(CEntity& hero);
};

void SetProjectileWorld(CProjectileWorld* world);
CProjectileWorld& ProjectileWorld();

class CProjectile {
  public:
    enum : int32_t { kAimed = 1, kDrop = 2 };
    // Control bits.
    static constexpr uint32_t kKeepPrevious = 1u << 1, kNoEndCheck = 1u << 2, kNoMove = 1u << 3,
                              kNoHit = 1u << 4, kNoVisuals = 1u << 5, kNoRay = 1u << 6, kStuck = 1u << 7,
                              kHeroAcid = 1u << 10, kFinished = 1u << 11;
    // Behaviour bits.
    static constexpr uint32_t kGravity = 1u << 1, kVelocity = 1u << 2, kSpin = 1u << 3, kLifetime = 1u << 6,
                              kEndOnWorld = 1u << 9, kEndOnEntity = 1u << 10;
    static constexpr uint32_t kAimedControl = 0x501, kDropControl = 0x401, kLaunchBehavior = 0x457;
    static constexpr int32_t kRayLayer = 11;
    static constexpr uint32_t kRayMask = 3;
    static constexpr float kHitImpulse = 300.0f;
    static constexpr int32_t kDecalType = 6;
    static constexpr float kFlightFadeOut = 0.5f;

    // Launch defaults: zero vectors, identity matrices, no stick point, gravity factor 1, no light, no
    // decal, the four times 0.
    void Reset();
    void UpdateSteps();
    void CastStep();
    void DeliverHit();
    // True when the projectile ended (and was finished).
    bool CheckEnd();
    void UpdateVisuals();
    void Move(float dt);
    void Finish();
    bool IsFinished() const { return (control & kFinished) != 0; }

    CEntity* owner = nullptr;
    int32_t kind = 0;
    Mat44 previous = kMat44Identity;
    Mat44 current = kMat44Identity;
    Vec4 stickPoint = {0, 0, 0, 1};
    Vec4 velocity = {0, 0, 0, 0};
    Vec4 angularVelocity = {0, 0, 0, 0};
    uint32_t filterMask = 15;
    CQueryResult rayHit;
    uint8_t worldHit = 0;
    CEntity* hitEntity = nullptr;
    CDamageDesc hitTemplate;
    float lifetime = 0.0f, launchClock = 0.0f, expiryClock = 0.0f, currentClock = 0.0f;
    oxFxHandle flightFx;
    oxFxHandle dropFx;
    CEntity* light = nullptr;
    uint8_t decalDone = 0;
    CQueryResult impact;
    float gravityFactor = 1.0f;
    uint32_t control = 0;
    uint32_t behavior = 0;
    CProjectile* prev = nullptr;
    CProjectile* next = nullptr;
    uint8_t inUse = 0;
};

class CProjectileManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 26;

    CProjectileManager();

    // The pool of `count` records (a count outside 1 to 65536 is refused, logged, and leaves none).
    void CreatePool(int32_t count);
    void DestroyPool();

    // Null when the pool is exhausted. Range and speed above 0; anything else is refused, logged.
    CProjectile* LaunchAimed(const Vec4& start, CEntity* owner, const CDamageDesc& hit, const Vec4& target,
                             float speed, float range, bool withLight, float gravityFactor);
    CProjectile* LaunchDrop(CEntity* owner, const CDamageDesc& hit, const Vec4& position, bool withLight);
    void RemoveOwner(CEntity* owner);
    void Update();
    // The manager pass: the fourth of the five.
    void UpdatePass3() override { Update(); }
    bool HasClientLists() const override { return false; }

    uint32_t LiveCount() const { return live_; }
    uint32_t Capacity() const { return static_cast<uint32_t>(pool_.size()); }
    CProjectile* Head() const { return head_; }

  private:
    CProjectile* Allocate();
    void Launch(CProjectile& p, CEntity* owner, const CDamageDesc& hit, const Mat44& frame, bool withLight);
    void Unlink(CProjectile& p);

    std::vector<CProjectile> pool_;
    CProjectile* head_ = nullptr;
    CProjectile* tail_ = nullptr;
    uint32_t live_ = 0;
};

extern CProjectileManager g_ProjectileManager;
