// The firearm ("AOWP", a child of "AOBJ"; "AODE", "AOWG" and "AOUZ" are the same object under their own
// codes): an inventory object holding an ammunition content, which aims along a ray, resolves a shot as a
// sphere swept through the physics world and turns its hits into hit messages, bullet-hole decals, fire on
// what a fire bullet hits, and a visible shot. The shot is cast first (CastShot); Fire then uses the hits
// that cast left. Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/weapons/relative_bone_ref.h"
#include "game/inventory/tools/weapons/shots.h"
#include "game/objects/weak_ref.h"

class CAmmoContent;
struct AiStimulusRecord;
class oxPhysController;

// "ImpactData".
struct CWeaponImpactData {
    void Read(CResourceBank* bank, const oxXMBNode& node);
    float firePower = -10.0f;    // "ImpactFirePower"
    float fireRadius = 0.2f;     // "ImpactFireRadius"
    float forcePower = 1024.0f;  // "ImpactForcePower"
    float decalSize = 0.3f;      // "ImpactDecalSize"
    float lifeDuration = 3.0f;   // "ImpactLifeDuration"
    float deathDuration = 0.5f;  // "ImpactDeathDuration"
    ResourceRefList material;    // "ImpactMaterial"
};

// "BulletProxyData": the look of a plain shot and that of a burning bullet.
struct CBulletProxyData {
    void Read(CResourceBank* bank, const oxXMBNode& node);
    CProjectileLook standard;       // "Standard"
    CProjectileLook petrolSprayed;  // "PetrolSprayed"
};

// "LaserPointerData".
struct CLaserBeamData {
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // The dot radii are given in thousandths.
    void Init();
    ResourceRefList beamMaterial;
    float beamRadius = 0.05f;
    float beamBorderSize = 0.025f;
    float beamFallOffSource = 0.0f;
    float beamFallOffTarget = 0.2f;
    float beamLength = 0.2f;
    Vec4 beamColorSource{0, 0, 0, 1};
    Vec4 beamColorTarget{0, 0, 0, 1};
    float dotRadiusNear = 2.0f;
    float dotRadiusFar = 1.0f;
    float dotDistanceNear = 10.0f;
    float dotDistanceFar = 30.0f;
    Vec4 dotInnerColor{0, 0, 0, 1};
    Vec4 dotOuterColor{0, 0, 0, 1};
    // The dot's radius at a distance from the cast origin: near, far, linear in between.
    float DotRadiusAt(float distance) const;
};

// One candidate hit of a shot, in order of distance: its material's flags, the kind of its body (-1: static
// geometry, no body) and the entity it resolves to.
struct CShotCandidate {
    uint32_t materialFlags = 0;
    int32_t bodyKind = -1;
    CEntity* entity = nullptr;
    oxPhysController* body = nullptr;  // the body hit (null: static geometry)
};
// Which candidates become the primary and the pass-through hit (-1: none).
struct CShotHits {
    int32_t primary = -1;
    int32_t passThrough = -1;
};
CShotHits WalkShotHits(const CShotCandidate* candidates, int32_t count);

// A shot's cast: its ray and the two hits it found.
struct CShotQuery {
    Vec4 origin{0, 0, 0, 1};
    Vec4 direction{0, 0, 1, 0};
    bool hasPrimary = false;
    Vec4 primaryPoint{0, 0, 0, 1};
    Vec4 primaryNormal{0, 1, 0, 0};
    CEntity* primaryEntity = nullptr;
    oxPhysController* primaryBody = nullptr;
    bool hasPassThrough = false;
    Vec4 passPoint{0, 0, 0, 1};
    Vec4 passNormal{0, 1, 0, 0};
    CEntity* passEntity = nullptr;
    oxPhysController* passBody = nullptr;
    void ClearHits() {
        hasPrimary = hasPassThrough = false;
        primaryEntity = passEntity = nullptr;
        primaryBody = passBody = nullptr;
    }
};

// What a shot's hits do in the world; the game's own by default, tests give theirs.
class CWeaponWorld {
  public:
    virtual ~CWeaponWorld() = default;
    // The candidates of a sphere swept from the origin (filter 11, the holder ignored), nearest first,
    // with their points and normals; at most `capacity`.
    virtual int32_t SweepShot(const Vec4& origin, const Vec4& direction, float length, float radius,
                              const CEntity* holder, CShotCandidate* out, Vec4* points, Vec4* normals,
                              int32_t capacity);
    virtual void SendHit(CEntity* target, CMsgEntHit& hit, CEntity* weapon);
    // A bullet hole of the kind (1 or 2) at the hit.
    virtual void PlaceDecal(int32_t kind, const Vec4& point, const Vec4& normal, const Vec4& direction,
                            float size);
    // Whether the point lies where the spectral world holds the fire off.
    virtual bool SpectralAt(const Vec4& point);
    // A fire bullet's ignition request: a box and its power.
    virtual void Ignite(const Vec4& low, const Vec4& high, float power);
    // The heard shot, posted to the AI world; false when the table refused it.
    virtual bool PostStimulus(const AiStimulusRecord& record);
    // Where the hero's locked target stands; false when he has none.
    virtual bool HeroLockedTarget(Vec4& position);
};
void SetWeaponWorld(CWeaponWorld* world);  // null: the game's own
CWeaponWorld& WeaponWorld();

class CWeaponObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AOWP"
    static constexpr int32_t kMaxCandidates = 16;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;
    uint32_t GetTakenBehaviorCode() const override { return MakeClassCode("WPTK"); }

    CAmmoContent* Ammo() const;
    bool IsClipEmpty() const;
    int32_t GetCapacity() const;
    // The muzzle's ray: unless forced, the subjective camera's when it is current, else an aim override
    // when set; otherwise from "BoneShootEnd" away from "BoneShootStart" (the object's own position and
    // forward axis when either is missing or the two coincide).
    void GetShotRay(bool forceBones, Vec4& origin, Vec4& direction) const;
    // The aim's ray, cast each frame: the shot ray, unless forced turned to the hero's locked target, else
    // (with an aim override) to the current aim target; blended in from the last aim direction after a
    // change of target. Remembers the direction as the last aim.
    void ComputeAimRay(bool forceBones, Vec4& origin, Vec4& direction);
    // The current target becomes the previous one; without an entity the bone is kept.
    void SetAimTarget(CEntity* entity, int32_t bone);
    // Restarts the blend when a live target changed since the last frame; else advances it (10 a second).
    void UpdateAimBlend(float dt);
    // As the weapon is taken: the last aim from its shot ray, the blend done, no aim targets.
    void ResetAimTargets();
    void CastShot(CShotQuery& query, const Vec4& origin, const Vec4& direction);
    void Fire();
    void FireAt(const Vec4& start, const Vec4& direction);
    // The bullet-hole decal kind of the sub-type: 1 for 0, 1 and 3, 2 for 2, 0 (none) otherwise.
    static int32_t DecalKindOf(int32_t subType);
    // The hit's body, when given, takes the push of the entity's reaction.
    void ProcessHit(const Vec4& point, const Vec4& normal, CEntity* entity, uint32_t bulletFlags,
                    const Vec4& direction, oxPhysController* body = nullptr);

    CWeaponImpactData impact;
    CBulletProxyData bulletProxy;
    CLaserBeamData laser;
    CRelativeBoneRef boneAiming;      // "BoneAiming"
    CRelativeBoneRef boneShootStart;  // "BoneShootStart"
    CRelativeBoneRef boneShootEnd;    // "BoneShootEnd"
    uint32_t weaponFlags = 0;
    float maxDistance = 100.0f;
    float shotDelay = 0.3f;
    int32_t hitType = 0;
    float damage = 100.0f;
    float fireBulletDamage = 100.0f;
    float castRadius = 0.01f;
    float bulletMass = 1.0f;
    float bulletVelocity = 10000.0f;
    float fireBulletVelocity = 50000.0f;
    int32_t burstSize = 1;
    float cooldown = 0.0f;
    // The aim targets: [0] the current one, [1] the previous one.
    struct AimTarget {
        CEntity* Entity() const { return static_cast<CEntity*>(entity.value); }
        CWeakRef entity;
        int32_t bone = -1;
    } aimTargets[2];
    Vec4 referenceDirection{0, 0, 1, 0};
    Vec4 lastAimDirection{0, 0, 1, 0};
    float aimBlend = 1.0f;
    bool aimOverride = false;
    Vec4 aimOrigin{0, 0, 0, 1};
    Vec4 aimDirection{0, 0, 1, 0};
    int32_t burstCount = 0;
    bool laserHidden = false;
    CShotQuery shotQuery;

  private:
    void ResetAim();
    void ClearAimTargets();
    void FireWith(CShotQuery& query);
};

// Registers "AOWP", "AODE", "AOWG" and "AOUZ". Once, after the inventory objects.
void RegisterWeaponObjectClasses();
