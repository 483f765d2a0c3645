// Blood of an actor whose data carry a "Blood" block: a decal at every hit, and, once the hits have added
// up to a threshold, a bleeding that drops decals straight down from a body point at a steady rate while a
// quantity of blood runs out. The bleeding can drain the actor's health with the blood (a death message
// when it is gone) and goes on for a while after death. Hits on the hit volumes "CAP", "CAP_01" and
// "CAP_02" leave no blood.
//
// The decals themselves belong to the decal world, which the game installs (SetBloodDecals); without one
// the decal types have no configuration, so bleeding periods are unknown and no decal is asked for. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"

class CActorEntity;
class CFxResource;
class CMsgEntHit;
class oxPhysController;
class oxXMBNode;

// The hit decal a hit asks for: cast by rays in a cone around the hit's direction.
struct CBloodHitDecal {
    Vec4 position = {0, 0, 0, 1};
    Vec4 direction = {0, 0, 1, 0};
    int32_t decalType = 0;
    float size = 1.0f;             // the request's own default is 5.0
    float coneAngle = 0.7853982f;  // 45 degrees
    int32_t raySubdivision = 2;    // the cone angle and the full turn are divided by it
};

class CBloodDecals {
  public:
    virtual ~CBloodDecals() = default;
    // The blood quantity one decal of the type stands for; negative when the type has no configuration.
    virtual float QuantityPerDecal(int32_t decalType) {
        (void)decalType;
        return -1.0f;
    }
    virtual void AddHitDecal(const CBloodHitDecal& request) { (void)request; }
    // The running bleeding decal of that id when it is still alive, else a new one of the type; its id
    // (-1 when none could be made).
    virtual int32_t RenewBleedingDecal(int32_t decalId, int32_t decalType) {
        (void)decalType;
        return decalId;
    }
    // A drop from the point straight down into the running bleeding decal.
    virtual void DropBleedingDecal(const Vec4& point, int32_t decalType, int32_t decalId) {
        (void)point, (void)decalType, (void)decalId;
    }
};

// Null installs the default (no decal configuration) again.
void SetBloodDecals(CBloodDecals* decals);
CBloodDecals& BloodDecals();

// The blood flags ("BloodFlags").
enum : uint32_t {
    kBloodDrainsHealth = 0x1,
    kBloodBleedsFromStart = 0x2,
};

class CBloodDesc {
  public:
    // The keys of the block; the hits-do-not-bleed flag is cleared.
    void Read(const oxXMBNode& node);
    // At the actor's initialisation: full blood, quiet, the bleeding source found.
    void Init(CActorEntity& owner);
    // At the actor's reset: as Init, without the decal id; the damage left and the explicit position stay.
    void Reset();
    void Term();
    // One frame of dt seconds.
    void Update(CActorEntity& owner, float dt);
    void OnHit(const CMsgEntHit& hit);
    // Starts bleeding at a world position (kept as the bleeding point).
    void StartAt(const Vec4& position);
    // Starts bleeding once the damage left is used up; a hit's body (when it names one) bleeds.
    void StartFromHit(const CMsgEntHit* hit);
    // The world point the blood drops from this frame: the explicit position, the bleeding body's, the
    // source's, or the owner's own when it has no physics object; false before Init.
    bool BleedingPoint(Vec4& out) const;

    float timeSinceDecal = 0.0f;
    float bleedingPeriod = -1.0f;  // seconds between bleeding decals; -1 unknown, +inf for a flow of 0
    uint8_t bleeding = 0;
    float damageLeft = 100.0f;
    int32_t hitDecalType = 0;
    int32_t bleedingDecalType = 0;
    uint64_t defaultHitVolume = 0;
    float bloodLeft = 0.0f;
    float bloodQuantity = 0.0f;
    float flow = 0.0f;
    float timeLeftAfterDeath = 5.0f;
    oxPhysController* source = nullptr;
    oxPhysController* defaultSource = nullptr;
    uint64_t bleedingVolume = 0;
    uint32_t flags = 0;
    Vec4 explicitPosition = {0, 0, 0, 1};
    uint64_t effectId = 0;  // "Fx"
    // The effect "Fx" names, found at Init, and its instance: it plays at the bleeding point while the
    // record bleeds and fades out when it stops; Term destroys it.
    const CFxResource* effect = nullptr;
    oxFxHandle effectHandle;
    int32_t decalId = -1;
    uint8_t endlessQuantity = 0;
    uint8_t endlessAfterDeath = 0;
    uint8_t hitsDoNotBleed = 0;
    uint8_t explicitPositionSet = 0;
    uint8_t stopped = 0;
    // Seconds of bleeding so far (for the empty line of the log); the name the log gives the owner.
    float bleedingTime = 0.0f;
    const char* ownerName = nullptr;

  private:
    void StartBleeding();
    void StartEffect(CActorEntity& owner);
    void ReleaseEffect();
    // Places the effect at the bleeding point (the origin without one), starting it again when it fades.
    void PlaceEffect(bool hasPoint, const Vec4& point);
    float readTimeAfterDeath_ = 5.0f;
    const CActorEntity* owner_ = nullptr;  // set at Init: where an actor without a physics object bleeds
};
