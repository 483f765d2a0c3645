/*
 * Carries a firearm from its loaded data to the effects of a shot. Load fills the records, Init
 * binds their resources, and Term undoes that after dropping the visible shots that still point
 * into the weapon. For a shot, CastShot sweeps a sphere along a ray, lets WalkShotHits choose up
 * to two hits and leaves them in a CShotQuery; FireWith then hands those to ProcessHit and spawns
 * the visible shot. Fire relies on an earlier cast into shotQuery, while FireAt casts for itself.
 * Effects on the world go through the replaceable CWeaponWorld.
 */
#include "game/inventory/tools/weapons/weapon_object.h"

#include <algorithm>
#include <cmath>

#include "compat/physics/kit.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/subjective_camera.h"
#include "game/effects/decals/decal_manager.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/tools/ignition.h"
#include "game/inventory/tools/weapons/weapon_take_behavior.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/postfx/spectral/spectral_roots.h"

CEntityClassDesc CWeaponObject::s_ClassDesc = EntityClassDescOf<CWeaponObject>(
    MakeClassCode("AOWP"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

namespace {

CEntityClassDesc s_deagleDesc = EntityClassDescOf<CWeaponObject>(
    MakeClassCode("AODE"), &g_ActorManager, kEntityKindHeldByHero, &CWeaponObject::s_ClassDesc);
CEntityClassDesc s_shotgunDesc = EntityClassDescOf<CWeaponObject>(
    MakeClassCode("AOWG"), &g_ActorManager, kEntityKindHeldByHero, &CWeaponObject::s_ClassDesc);
CEntityClassDesc s_uziDesc = EntityClassDescOf<CWeaponObject>(
    MakeClassCode("AOUZ"), &g_ActorManager, kEntityKindHeldByHero, &CWeaponObject::s_ClassDesc);

constexpr uint32_t kShotFilterInfo = 11;
// Material flags of what a bullet passes through untouched, and of what it hits without stopping.
constexpr uint32_t kBulletPassesFlags = 0x10000 | 0x40000 | 0x80000;
// Tested against flags that SweepShot has already shifted down by 8, so this is bit 0x200 of the
// raw hit surface. The same holds for the mask above.
constexpr uint32_t kBulletPassThroughFlag = 0x2;
constexpr float kFireBoxHalf = 0.2f;
constexpr float kIgnitionPower = 500.0f;

CWeaponWorld s_gameWeaponWorld;
// Never null: SetWeaponWorld puts the game's own world back when given null, so WeaponWorld can
// dereference it unchecked.
CWeaponWorld* s_weaponWorld = &s_gameWeaponWorld;

// A missing colour gives black with W at 1; in a colour that is present, each missing component
// falls back to the same values.
Vec4 ReadColour(const oxXMBNode& node, const char* key) {
    if (node.FindChild(key) < 0) return {0, 0, 0, 1};
    const oxXMBNode colour = node.GetChildByName(key);
    return {XmbReadFloat(colour, "X", 0.0f), XmbReadFloat(colour, "Y", 0.0f), XmbReadFloat(colour, "Z", 0.0f),
            XmbReadFloat(colour, "W", 1.0f)};
}

oxXMBNode Child(const oxXMBNode& node, const char* key) {
    return node.GetChildByName(key);
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------------------

void CWeaponImpactData::Read(CResourceBank* bank, const oxXMBNode& node) {
    firePower = XmbReadFloat(node, "ImpactFirePower", -10.0f);
    fireRadius = XmbReadFloat(node, "ImpactFireRadius", 0.2f);
    forcePower = XmbReadFloat(node, "ImpactForcePower", 1024.0f);
    decalSize = XmbReadFloat(node, "ImpactDecalSize", 0.3f);
    lifeDuration = XmbReadFloat(node, "ImpactLifeDuration", 3.0f);
    deathDuration = XmbReadFloat(node, "ImpactDeathDuration", 0.5f);
    if (node.FindChild("ImpactMaterial") >= 0)
        ReadResourceRefList(material, bank, Child(node, "ImpactMaterial"));
}

void CBulletProxyData::Read(CResourceBank* bank, const oxXMBNode& node) {
    // Both looks start from defaults again, so a look whose node is missing does not keep values,
    // or an owner, from an earlier read.
    standard = CProjectileLook();
    petrolSprayed = CProjectileLook();
    if (node.FindChild("Standard") >= 0) standard.Read(bank, Child(node, "Standard"));
    if (node.FindChild("PetrolSprayed") >= 0) petrolSprayed.Read(bank, Child(node, "PetrolSprayed"));
}

void CLaserBeamData::Read(CResourceBank* bank, const oxXMBNode& node) {
    if (node.FindChild("BeamMaterial") >= 0)
        ReadResourceRefList(beamMaterial, bank, Child(node, "BeamMaterial"));
    beamRadius = XmbReadFloat(node, "BeamRadius", 0.05f);
    beamBorderSize = XmbReadFloat(node, "BeamBorderSize", 0.025f);
    beamFallOffSource = XmbReadFloat(node, "BeamFallOffSource", 0.0f);
    beamFallOffTarget = XmbReadFloat(node, "BeamFallOffTarget", 0.2f);
    beamLength = XmbReadFloat(node, "BeamLength", 0.2f);
    beamColorSource = ReadColour(node, "BeamColorSource");
    beamColorTarget = ReadColour(node, "BeamColorTarget");
    dotRadiusNear = XmbReadFloat(node, "DotRadiusNear", 2.0f);
    dotRadiusFar = XmbReadFloat(node, "DotRadiusFar", 1.0f);
    dotDistanceNear = XmbReadFloat(node, "DotDistanceNear", 10.0f);
    dotDistanceFar = XmbReadFloat(node, "DotDistanceFar", 30.0f);
    dotInnerColor = ReadColour(node, "DotInnerColor");
    dotOuterColor = ReadColour(node, "DotOuterColor");
}

// Scales the radii in place, so it must run once per Read: a second run on the same data would
// shrink them again. The default near radius of 2 becomes 0.002.
void CLaserBeamData::Init() {
    dotRadiusNear *= 0.001f;
    dotRadiusFar *= 0.001f;
}

float CLaserBeamData::DotRadiusAt(float d) const {
    if (d <= dotDistanceNear) return dotRadiusNear;
    if (d >= dotDistanceFar) return dotRadiusFar;
    // The two returns above leave only distances strictly between near and far, so the divisor
    // cannot be zero here. With the default distances 10 and 30, d = 15 gives t = 0.25, a quarter
    // of the way from the near radius to the far one.
    const float t = (d - dotDistanceNear) / (dotDistanceFar - dotDistanceNear);
    return dotRadiusNear + (dotRadiusFar - dotRadiusNear) * t;
}

// Walks the candidates nearest first and stops at the first primary, so a pass-through hit always
// lies in front of the primary. For example, a flagged pane with an entity, then static geometry,
// then a rigid body gives passThrough 0 and primary 1; the rigid body is not reached. A null list
// or a count of 0 leaves both at -1.
CShotHits WalkShotHits(const CShotCandidate* candidates, int32_t count) {
    CShotHits hits;
    for (int32_t i = 0; candidates && i < count && hits.primary < 0; ++i) {
        const CShotCandidate& hit = candidates[i];
        if (hit.materialFlags & kBulletPassesFlags) continue;
        if ((hit.materialFlags & kBulletPassThroughFlag) || hit.bodyKind == kPhysKindLiquid) {
            // The first one that has an entity is kept. Later ones, and those without an entity,
            // are crossed without being recorded.
            if (hits.passThrough < 0 && hit.entity) hits.passThrough = i;
            continue;
        }
        // Static geometry stops the bullet without an entity, but a rigid body needs one. Other
        // bodies are skipped and the walk goes on behind them.
        if (hit.bodyKind < 0 || (hit.bodyKind == kPhysKindRigid && hit.entity)) hits.primary = i;
    }
    return hits;
}

// ---- The world the shots land in ------------------------------------------------------------------------

int32_t CWeaponWorld::SweepShot(const Vec4& origin, const Vec4& direction, float length, float radius,
                                const CEntity* holder, CShotCandidate* out, Vec4* points, Vec4* normals,
                                int32_t capacity) {
    if (!oxPhysController::ManagerWorld()) return 0;
    // The radius has a floor of 0.001, so a weapon whose data gives a cast radius of 0 still
    // sweeps a real sphere.
    kit::Shape* sphere = kit::CreateSphere(std::max(radius, 0.001f));
    if (!sphere) return 0;
    CPhysicsCastQuery query;
    query.SetShape(sphere);
    // Gives up the creation reference, leaving the query's own to keep the sphere alive. It must
    // come after SetShape, or the shape could be gone before the sweep.
    sphere->RemoveReference();  // the query holds it
    Mat44 at = kMat44Identity;
    at.r[3] = {origin.x, origin.y, origin.z, 1.0f};
    query.SetTransform(at);
    query.direction = direction;
    query.length = length;
    query.filterInfo = kShotFilterInfo;
    CPhysicsExceptFilter filter;
    filter.flags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter | kPhysFilterLiquid;
    filter.except = holder;
    // The sort gives the nearest-first order that WalkShotHits depends on to find what the bullet
    // meets first.
    if (!query.Run(&filter, CPhysicsCastQuery::kCastOnly | CPhysicsCastQuery::kSort)) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < query.HitCount() && n < capacity; ++i) {
        const CQueryResult* hit = query.GetHit(i);
        // Null hits are skipped without advancing n, so the three output arrays stay dense and
        // share one index.
        if (!hit) continue;
        const oxPhysController* body = hit->owner.controller;
        // Drops the low 8 bits of the surface value and keeps the 24 above them as material flags:
        // 0x200 becomes 0x2, the pass-through flag.
        out[n].materialFlags = (GetHitSurface(hit->owner) >> 8) & 0xFFFFFF;
        out[n].bodyKind = body ? int32_t(body->GetType()) : -1;
        out[n].entity = body ? static_cast<CEntity*>(body->ownerEntity) : nullptr;
        out[n].body = const_cast<oxPhysController*>(body);
        points[n] = hit->position;
        normals[n] = hit->normal;
        ++n;
    }
    return n;
}

void CWeaponWorld::SendHit(CEntity* target, CMsgEntHit& hit, CEntity* weapon) {
    if (target) hit.Send(weapon, target);
}

void CWeaponWorld::PlaceDecal(int32_t kind, const Vec4& point, const Vec4& normal, const Vec4& direction,
                              float size) {
    DecalHitRequest request;
    // The decal's ray starts 0.1 before the hit and runs 0.2 along the shot, so the hit point lies
    // at its middle, hence the fraction of 0.5. Changing one of these three numbers means changing
    // the others.
    request.origin = {point.x - direction.x * 0.1f, point.y - direction.y * 0.1f,
                      point.z - direction.z * 0.1f, 1};
    request.direction = direction;
    request.length = 0.2f;
    request.hit.position = point;
    request.hit.normal = normal;
    request.hit.fraction = 0.5f;
    request.overrides[3] = size;
    request.decalType = uint32_t(kind);
    // The hole's own short ray finds the struck surface (its body and surface kind): a request without the
    // body is refused, so the hit point alone would never leave a hole.
    if (g_DecalManager.TryAddDecal(request))
        ObjectLog().Message("Weapon: bullet hole (kind %d) at (%.2f, %.2f, %.2f)\n", kind, point.x, point.y,
                            point.z);
    else
        ObjectLog().Message("Weapon: no bullet hole (kind %d) at (%.2f, %.2f, %.2f)\n", kind, point.x,
                            point.y, point.z);
}

bool CWeaponWorld::SpectralAt(const Vec4& point) {
    return SpectralRootFindNear(point);
}

void CWeaponWorld::Ignite(const Vec4& low, const Vec4& high, float power) {
    CIgnitionRequest request;
    request.low = low;
    request.high = high;
    request.centre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f, 1.0f};
    request.power = power;
    QueueIgnition(request);
}

// Leaves position untouched when it returns false, so the result must be checked before the
// position is used.
bool CWeaponWorld::HeroLockedTarget(Vec4& position) {
    const CEntity* target = g_Hero ? g_Hero->LockedTarget() : nullptr;
    if (!target) return false;
    position = target->worldMatrix.r[3];
    return true;
}

bool CWeaponWorld::PostStimulus(const AiStimulusRecord& record) {
    return g_AiManager.PostStimulus(record);
}

// Keeps the pointer and takes no ownership: the given world must outlive its use here, or be
// replaced by another call first.
void SetWeaponWorld(CWeaponWorld* world) {
    s_weaponWorld = world ? world : &s_gameWeaponWorld;
}

CWeaponWorld& WeaponWorld() {
    return *s_weaponWorld;
}

// ---- The weapon -----------------------------------------------------------------------------------------

void CWeaponObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    weaponFlags = ReadXmbInt(node, "WeaponFlags", 0);
    shotDelay = XmbReadFloat(node, "DelayBetween2Shots", 0.3f);
    maxDistance = XmbReadFloat(node, "MaximumDistanceReachable", 100.0f);
    damage = XmbReadFloat(node, "Damages", 100.0f);
    fireBulletDamage = XmbReadFloat(node, "FireBulletDamage", 100.0f);
    castRadius = XmbReadFloat(node, "ShootCastRadius", 0.01f);
    hitType = XmbReadInt(node, "HitType", 0);
    bulletMass = XmbReadFloat(node, "MFT_BulletMass", 1.0f);
    bulletVelocity = XmbReadFloat(node, "MFT_BulletVelocity", 10000.0f);
    fireBulletVelocity = XmbReadFloat(node, "MFT_FireBulletVelocity", 50000.0f);
    burstSize = XmbReadInt(node, "OneTimeNbBulletsToShoot", 1);
    // The records are rebuilt before their nodes are looked up, so loading again without one of
    // the nodes gives defaults instead of the previous data. This also empties the looks' owner,
    // which Init sets.
    impact = CWeaponImpactData();
    bulletProxy = CBulletProxyData();
    laser = CLaserBeamData();
    if (node.FindChild("ImpactData") >= 0) impact.Read(owner, Child(node, "ImpactData"));
    if (node.FindChild("BulletProxyData") >= 0) bulletProxy.Read(owner, Child(node, "BulletProxyData"));
    if (node.FindChild("LaserPointerData") >= 0) laser.Read(owner, Child(node, "LaserPointerData"));
    boneAiming.Read(node.GetChildByName("BoneAiming"));
    boneShootStart.Read(node.GetChildByName("BoneShootStart"));
    boneShootEnd.Read(node.GetChildByName("BoneShootEnd"));
    burstCount = 0;
    laserHidden = false;
}

void CWeaponObject::ClearRuntime() {
    ClearResourceRefList(impact.material);
    ClearResourceRefList(laser.beamMaterial);
    bulletProxy.standard.Clear();
    bulletProxy.petrolSprayed.Clear();
    for (CRelativeBoneRef* ref : {&boneAiming, &boneShootStart, &boneShootEnd})
        ref->Clear();
    ResetAim();
    CInventoryObject::ClearRuntime();
}

void CWeaponObject::Init() {
    CInventoryObject::Init();
    ResolveRefListBasicKinds(impact.material, bank);
    ResolveRefListBasicKinds(laser.beamMaterial, bank);
    bulletProxy.standard.Resolve(bank);
    bulletProxy.petrolSprayed.Resolve(bank);
    // The looks live inside this weapon. Their owner lets a shot notice that the weapon is gone
    // and lets ClearShotsOf find the shots that belong to it.
    bulletProxy.standard.owner = bulletProxy.petrolSprayed.owner = this;
    for (CRelativeBoneRef* ref : {&boneAiming, &boneShootStart, &boneShootEnd})
        ref->Resolve(bank);
    // Works on radii fresh from Load, since it scales them in place.
    laser.Init();
    ResetAim();
}

void CWeaponObject::Term() {
    // Must come first: active shots keep pointers to the looks inside this weapon, and those looks
    // are unresolved below.
    ClearShotsOf(this);
    ResetAim();
    UnbindRefListBasicKinds(impact.material);
    UnbindRefListBasicKinds(laser.beamMaterial);
    bulletProxy.standard.Unresolve();
    bulletProxy.petrolSprayed.Unresolve();
    for (CRelativeBoneRef* ref : {&boneAiming, &boneShootStart, &boneShootEnd})
        ref->Unresolve();
    CInventoryObject::Term();
}

void CWeaponObject::Reset() {
    CInventoryObject::Reset();
    ResetAim();
}

// Puts the aim at rest: a blend of 1 means no turn is under way, and the two directions agree.
// aimOrigin and aimDirection keep old values, which are not read while aimOverride is false.
void CWeaponObject::ResetAim() {
    cooldown = 0.0f;
    aimOverride = false;
    ClearAimTargets();
    aimBlend = 1.0f;
    lastAimDirection = referenceDirection = {0, 0, 1, 0};
    laserHidden = false;
    shotQuery.ClearHits();
}

void CWeaponObject::Manage() {
    // Cleared at the start of each Manage, so whatever hides the laser has to set the flag again
    // each frame.
    laserHidden = false;
    CInventoryObject::Manage();
    // Counts down only while above zero, so the last step may leave it slightly negative: 0.01
    // less a frame of 0.02 ends at -0.01. Test for "not above zero", not for equality with zero.
    if (cooldown > 0.0f) cooldown -= GameFrameTime();
}

CAmmoContent* CWeaponObject::Ammo() const {
    CObjectContent* content = contents ? contents->FindByType(ECONTENT_TYPE_Ammo) : nullptr;
    // The cast is unchecked and relies on the content type to guarantee the class. Null stays null
    // when there are no contents or no ammunition.
    return static_cast<CAmmoContent*>(content);
}

// A weapon without an ammunition content counts as empty.
bool CWeaponObject::IsClipEmpty() const {
    const CAmmoContent* ammo = Ammo();
    return !ammo || ammo->GetUnitCount() < 1;
}

int32_t CWeaponObject::GetCapacity() const {
    return contents && contents->counter ? contents->counter->maxNum : 0;
}

void CWeaponObject::GetShotRay(bool forceBones, Vec4& origin, Vec4& direction) const {
    // In the subjective view the shot leaves from the eye along the view.
    const CSubjectiveCamera* camera = forceBones ? nullptr : SubjectiveCamera();
    if (camera && g_CameraManager.IsCameraCurrent(camera)) {
        origin = camera->worldMatrix.r[3];
        direction = {camera->worldMatrix.r[2].x, camera->worldMatrix.r[2].y, camera->worldMatrix.r[2].z,
                     0.0f};
        return;
    }
    if (!forceBones && aimOverride) {
        origin = aimOrigin;
        direction = aimDirection;
        return;
    }
    // The muzzle: from its start bone out through its end bone.
    Mat44 start, end;
    if (boneShootStart.Evaluate(start) && boneShootEnd.Evaluate(end)) {
        const Vec4 along{end.r[3].x - start.r[3].x, end.r[3].y - start.r[3].y, end.r[3].z - start.r[3].z,
                         0.0f};
        const float length = std::sqrt(Vec4DotXYZ(along, along));
        // Bones that stand at the same place give no direction. The test avoids dividing by zero
        // and lets the object's own axis take over below.
        if (length > 1e-5f) {
            origin = end.r[3];
            origin.w = 1.0f;
            direction = {along.x / length, along.y / length, along.z / length, 0.0f};
            return;
        }
    }
    // Without them: the object's own position and forward axis.
    origin = worldMatrix.r[3];
    direction = {worldMatrix.r[2].x, worldMatrix.r[2].y, worldMatrix.r[2].z, 0.0f};
}

namespace {

// Where a target's bone stands: a live actor's bone inside its skeleton; false otherwise.
bool AimTargetPoint(const CEntity* entity, int32_t bone, Vec4& out) {
    // The cast gives null for a null entity as well as for one that is not an actor, so empty
    // target slots need no check of their own. The bone is tested for being negative before it is
    // converted to unsigned for the count.
    const auto* actor = dynamic_cast<const CActorEntity*>(entity);
    if (!actor || bone < 0 || !actor->skeletonBlock ||
        uint32_t(bone) >= oxAnmSkeleton{actor->skeletonBlock}.BoneCount())
        return false;
    out = actor->GetBoneWorldMatrix(uint32_t(bone), true).r[3];
    out.w = 1.0f;
    return true;
}

// Unit direction between two points, or the given alternative when they nearly coincide and the
// division would blow up.
Vec4 DirectionTo(const Vec4& from, const Vec4& to, const Vec4& otherwise) {
    const Vec4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = std::sqrt(Vec4DotXYZ(d, d));
    return length > 1e-6f ? Vec4{d.x / length, d.y / length, d.z / length, 0.0f} : otherwise;
}

}  // namespace

void CWeaponObject::ComputeAimRay(bool forceBones, Vec4& origin, Vec4& direction) {
    GetShotRay(forceBones, origin, direction);
    Vec4 target;
    if (!forceBones && WeaponWorld().HeroLockedTarget(target)) {
        direction = DirectionTo(origin, target, direction);
    } else if (aimOverride) {
        // Set again because GetShotRay may have answered with the camera's ray or the muzzle's;
        // here the override replaces either.
        origin = aimOrigin;
        direction = aimDirection;
        if (AimTargetPoint(aimTargets[0].Entity(), aimTargets[0].bone, target))
            direction = DirectionTo(origin, target, direction);
    }
    // After a change of target the aim turns from where it last pointed by the blend's fraction.
    const float cosine = Vec4DotXYZ(referenceDirection, direction);
    // Turns along the arc between the two directions at an even angular rate, keeping unit length.
    // At 90 degrees apart and a blend of 0.5, a and b are both about 0.707, which points at 45
    // degrees; at a blend of 0 the result is the reference itself. Nearly equal directions need no
    // turn.
    if (aimBlend < 1.0f && cosine < 0.999999f) {
        // Rounding can push the cosine of two unit vectors just past 1 or -1, where acos gives
        // NaN.
        const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
        const float sine = std::sin(angle);
        // Opposite directions have a sine near zero and no single arc between them, so the new
        // direction is taken at once.
        if (sine > 1e-6f) {
            const float a = std::sin((1.0f - aimBlend) * angle) / sine, b = std::sin(aimBlend * angle) / sine;
            direction = {referenceDirection.x * a + direction.x * b,
                         referenceDirection.y * a + direction.y * b,
                         referenceDirection.z * a + direction.z * b, 0.0f};
        }
    }
    // Stored after blending, so a target change in mid-turn starts from where the weapon really
    // points, not from the old goal.
    lastAimDirection = direction;
}

void CWeaponObject::ClearAimTargets() {
    for (AimTarget& target : aimTargets) {
        target.entity.Reset();
        target.bone = -1;
    }
}

void CWeaponObject::ResetAimTargets() {
    Vec4 origin;
    // Writes the ray's direction straight into lastAimDirection, so the next change of target
    // turns from the weapon's present pose.
    GetShotRay(false, origin, lastAimDirection);
    aimBlend = 1.0f;
    ClearAimTargets();
}

void CWeaponObject::SetAimTarget(CEntity* entity, int32_t bone) {
    // The old target must move to the second slot before the first is overwritten. The slots
    // become equal again when the same target is set a second time, which is what lets
    // UpdateAimBlend leave its restart branch.
    aimTargets[1].entity.Assign(aimTargets[0].Entity());
    aimTargets[1].bone = aimTargets[0].bone;
    aimTargets[0].entity.Assign(entity);
    if (entity) aimTargets[0].bone = bone;
}

void CWeaponObject::UpdateAimBlend(float dt) {
    Vec4 unused;
    // One live slot is enough, so moving from a live target to none also starts a turn.
    const bool live = AimTargetPoint(aimTargets[0].Entity(), aimTargets[0].bone, unused) ||
                      AimTargetPoint(aimTargets[1].Entity(), aimTargets[1].bone, unused);
    const bool changed =
        aimTargets[0].Entity() != aimTargets[1].Entity() || aimTargets[0].bone != aimTargets[1].bone;
    if (live && changed) {
        // Freezes the start of the turn. While the slots differ this branch runs on each call and
        // holds the blend at 0.
        referenceDirection = lastAimDirection;
        aimBlend = 0.0f;
        return;
    }
    // A full turn takes a tenth of a second whatever its angle: with dt = 0.02 each call adds 0.2,
    // so five calls finish it.
    aimBlend = std::clamp(aimBlend + 10.0f * dt, 0.0f, 1.0f);
}

void CWeaponObject::CastShot(CShotQuery& query, const Vec4& origin, const Vec4& direction) {
    // Clears the flags and pointers but not the points and normals, which mean something only
    // while their flag is set.
    query.ClearHits();
    query.origin = origin;
    query.direction = direction;
    // Without a usable direction the query keeps its ray and reports no hits.
    if (Vec4DotXYZ(direction, direction) <= 0.001f) return;
    CShotCandidate candidates[kMaxCandidates];
    Vec4 points[kMaxCandidates], normals[kMaxCandidates];
    const int32_t n = WeaponWorld().SweepShot(origin, direction, maxDistance, castRadius, LinkedObject(),
                                              candidates, points, normals, kMaxCandidates);
    // The indices it returns apply to points and normals too, as SweepShot fills all three arrays
    // in step. The entities and bodies copied below are plain pointers, so the query must be used
    // while they still exist.
    const CShotHits hits = WalkShotHits(candidates, n);
    if (hits.passThrough >= 0) {
        query.hasPassThrough = true;
        query.passPoint = points[hits.passThrough];
        query.passNormal = normals[hits.passThrough];
        query.passEntity = candidates[hits.passThrough].entity;
        query.passBody = candidates[hits.passThrough].body;
    }
    if (hits.primary >= 0) {
        query.hasPrimary = true;
        query.primaryPoint = points[hits.primary];
        query.primaryNormal = normals[hits.primary];
        query.primaryEntity = candidates[hits.primary].entity;
        query.primaryBody = candidates[hits.primary].body;
    }
}

void CWeaponObject::Fire() {
    FireWith(shotQuery);
}

void CWeaponObject::FireAt(const Vec4& start, const Vec4& direction) {
    // A local query keeps the hits of the regular aim in shotQuery untouched.
    CShotQuery query;
    CastShot(query, start, direction);
    FireWith(query);
}

// Applies the hits already in the query. Without an ammunition content it does nothing and leaves
// the cooldown alone. It does not test the cooldown itself, so the caller decides whether a shot
// is due.
void CWeaponObject::FireWith(CShotQuery& query) {
    CAmmoContent* ammo = Ammo();
    if (!ammo) return;
    // The last bullet in the array decides whether the shot burns; the count is checked first, so
    // an empty array is not indexed.
    const bool burning = ammo->bulletCount > 0 && ammo->bullets[ammo->bulletCount - 1].state == 1;
    // Bit 0 marks a fire bullet for ProcessHit, and only sub-types 0 and 1 of the ammunition set
    // it. The visible look below follows burning alone.
    const uint32_t bulletFlags =
        burning && ammo->GetUnitCount() > 0 && (ammo->subType == 0 || ammo->subType == 1);
    // Handled before the primary because it lies nearer along the ray; one shot can therefore hit
    // two entities.
    if (query.hasPassThrough)
        ProcessHit(query.passPoint, query.passNormal, query.passEntity, bulletFlags, query.direction,
                   query.passBody);
    Vec4 end;
    if (query.hasPrimary) {
        ProcessHit(query.primaryPoint, query.primaryNormal, query.primaryEntity, bulletFlags, query.direction,
                   query.primaryBody);
        end = query.primaryPoint;
    } else {
        // On a miss the visible shot still needs an end, so it runs the weapon's full reach along
        // the cast ray.
        end = {query.origin.x + query.direction.x * maxDistance,
               query.origin.y + query.direction.y * maxDistance,
               query.origin.z + query.direction.z * maxDistance, 1.0f};
    }
    Vec4 muzzle, muzzleDirection;
    // Forced to the bones, so the visible shot leaves the muzzle even when the cast started at the
    // camera. Its line then differs from the cast's, but both end at the same point.
    GetShotRay(true, muzzle, muzzleDirection);
    SpawnShot(muzzle, end, burning ? bulletProxy.petrolSprayed : bulletProxy.standard);
    cooldown = shotDelay;
}

int32_t CWeaponObject::DecalKindOf(int32_t type) {
    switch (type) {
        case 0:
        case 1:
        case 3:
            return 1;
        case 2:
            return 2;
        default:
            return 0;
    }
}

void CWeaponObject::ProcessHit(const Vec4& point, const Vec4& normal, CEntity* entity, uint32_t bulletFlags,
                               const Vec4& direction, oxPhysController* body) {
    const bool fire = bulletFlags & 1u;
    CMsgEntHit hit(4, hitType, int32_t(bulletFlags), fire ? fireBulletDamage : damage);
    hit.hitPoint = {point.x, point.y, point.z, 1.0f};
    // The push: the shot's direction times the impact's force.
    hit.impulse = {direction.x * impact.forcePower, direction.y * impact.forcePower,
                   direction.z * impact.forcePower, impact.forcePower};
    hit.hitBody = body;
    if (fire) hit.flags |= CMsgEntHit::kFire;
    // Static geometry has no entity and gets no message, but can still catch fire and take a decal
    // below.
    if (entity) WeaponWorld().SendHit(entity, hit, this);
    // A fire bullet sets alight what it hits, unless the spectral world holds the fire off there. The power
    // is per second of the frame: a frame without time gives no box.
    const float dt = GameFrameTime();
    if (fire && dt > 0.0f && !WeaponWorld().SpectralAt(point)) {
        const Vec4 low = {point.x - kFireBoxHalf, point.y - kFireBoxHalf, point.z - kFireBoxHalf, 1.0f};
        const Vec4 high = {point.x + kFireBoxHalf, point.y + kFireBoxHalf, point.z + kFireBoxHalf, 1.0f};
        // Dividing by the frame time makes the power over a frame independent of its length: at
        // 0.02 seconds the request carries 25000, and 25000 times 0.02 is 500 again.
        WeaponWorld().Ignite(low, high, kIgnitionPower / dt);
    }
    // Here subType is the weapon's own, not the ammunition's; a kind of 0 leaves no hole.
    if (const int32_t kind = DecalKindOf(subType))
        WeaponWorld().PlaceDecal(kind, point, normal, direction, impact.decalSize);
}

void RegisterWeaponObjectClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain static flag makes repeated calls harmless; it has no lock, which is why the main
    // thread is asserted above.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CWeaponObject::s_ClassDesc);
    RegisterEntityClass(s_deagleDesc);
    RegisterEntityClass(s_shotgunDesc);
    RegisterEntityClass(s_uziDesc);
    RegisterWeaponTakeBehaviorClass();
}
