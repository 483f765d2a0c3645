/*
 * Runs the bleeding of one actor from its CBloodDesc record. Read fills the record, Init binds it
 * to the actor, resets it and starts its effect, and OnHit or StartAt turns the bleeding on.
 * Update then spends the blood frame by frame, drops decals and moves the effect, until Term
 * unbinds everything. Reset restores values that Read and Init stored, so both must come first.
 * Decals go through one shared CBloodDecals pointer that is never null.
 */
#include "game/objects/actors/blood_fire/actor_blood.h"

#include <cmath>
#include <limits>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/life/actor_life.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

CBloodDecals g_NoBloodDecals;
// Starts at the do-nothing object, so callers need no null test. The pointer is not owned: an
// installed object must outlive its use here.
CBloodDecals* g_BloodDecals = &g_NoBloodDecals;

// The hit volumes that leave no blood.
bool IsBloodlessVolume(uint64_t volume) {
    static const uint64_t kVolumes[] = {HashStringUpper64("CAP", 3), HashStringUpper64("CAP_01", 6),
                                        HashStringUpper64("CAP_02", 6)};
    for (uint64_t v : kVolumes)
        if (volume == v) return true;
    return false;
}

}  // namespace

void SetBloodDecals(CBloodDecals* decals) {
    g_BloodDecals = decals ? decals : &g_NoBloodDecals;
}

CBloodDecals& BloodDecals() {
    return *g_BloodDecals;
}

void CBloodDesc::Read(const oxXMBNode& node) {
    bleedingDecalType = XmbReadInt(node, "BleedingDecalType", 0);
    hitDecalType = XmbReadInt(node, "HitDecalType", 0);
    damageLeft = XmbReadFloat(node, "DamageMintoLaunchBleeding", 100.0f);
    bloodQuantity = XmbReadFloat(node, "Quantity", 0.0f);
    // An exact -1 marks endless blood. Update then leaves bloodLeft alone and also skips the
    // health drain, which is computed from the blood lost.
    endlessQuantity = bloodQuantity == -1.0f;
    flow = XmbReadFloat(node, "Flow", 0.0f);
    flags = XmbReadFirstIntDefault(node.GetChildByName("BloodFlags"), 0);
    defaultHitVolume = ReadPropertyU64(node, "DefaultHitVolume");
    // Kept apart from timeLeftAfterDeath, which Update counts down, so that Reset can restore it.
    readTimeAfterDeath_ = XmbReadFloat(node, "BleedingDurationAfterDeath", 5.0f);
    timeLeftAfterDeath = readTimeAfterDeath_;
    endlessAfterDeath = readTimeAfterDeath_ == -1.0f;
    effectId = ReadPropertyU64(node, "Fx");
    hitsDoNotBleed = 0;
}

// The period is the time the flow needs to fill one decal: 2 units per decal at a flow of 0.5 give
// one every 4 seconds. It is worked out only here, so decals installed later count from the next
// start.
void CBloodDesc::StartBleeding() {
    if (bleedingDecalType == 0) return;
    bleeding = 1;
    timeSinceDecal = 0.0f;
    const float perDecal = BloodDecals().QuantityPerDecal(bleedingDecalType);
    // A type without configuration still bleeds: the blood runs out and the effect plays, but
    // Update drops no decal for a negative period.
    if (perDecal < 0.0f)
        bleedingPeriod = -1.0f;
    else if (flow > 0.0f)
        bleedingPeriod = perDecal / flow;
    else
        bleedingPeriod = std::numeric_limits<float>::infinity();  // nothing flows: no decal ever falls
}

void CBloodDesc::Init(CActorEntity& owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner_ = &owner;
    ownerName = owner.name;
    decalId = -1;
    oxPhysController* ragdoll = owner.IsKindOf(MakeClassCode("ACHR")) ? owner.GetRagdollBody() : nullptr;
    // Must be set before Reset, which copies it into source and may already start the bleeding.
    defaultSource = ragdoll ? ragdoll : owner.body;
    Reset();
    explicitPosition = {0, 0, 0, 1};
    explicitPositionSet = 0;
    StartEffect(owner);
}

void CBloodDesc::StartEffect(CActorEntity& owner) {
    // A second Init keeps one instance, not two.
    ReleaseEffect();
    if (effectId == 0) return;
    effect = EntityWorld().FindFxResource(owner.bank, effectId);
    oxFxManager* manager = FxManager();
    if (!effect) {
        ObjectLog().Error("Blood %s: no effect %016llx for its \"Fx\"\n", ownerName ? ownerName : "?",
                          static_cast<unsigned long long>(effectId));
        return;
    }
    // Without an instance the handle stays empty and the bleeding goes on without its effect.
    if (!manager || !manager->CreateInstance(*effect, effectHandle)) {
        effectHandle = {};
        return;
    }
    // Owned: the library keeps it when it has faded out, to be started again at the next bleeding.
    if (oxFxFx* fx = effectHandle.Get()) fx->flags |= kFxOwned;
}

void CBloodDesc::ReleaseEffect() {
    if (effectHandle.IsValid()) effectHandle.Finish();
    effectHandle.Release();
    effect = nullptr;
}

void CBloodDesc::PlaceEffect(bool hasPoint, const Vec4& point) {
    // Taken before Restart changes the state, so that the message below appears once per restart
    // and not every frame.
    const bool restart = (effectHandle.GetFlags() & kFxStopping) != 0;
    if (restart) effectHandle.Restart(0.0f);
    if (effectHandle.GetFlags() & kFxEnded) return;
    const Vec4 at = hasPoint ? point : Vec4{0, 0, 0, 1};
    // No rotation; the translation sits in the last row, the same row BleedingPoint reads.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1};
    effectHandle.SetMatrix(matrix);
    if (restart)
        ObjectLog().Message("Blood %s: effect at (%.2f, %.2f, %.2f)\n", ownerName ? ownerName : "?",
                            static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z));
}

void CBloodDesc::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    bloodLeft = bloodQuantity;
    timeSinceDecal = 0.0f;
    bleedingPeriod = -1.0f;
    bleeding = 0;
    stopped = 0;
    bleedingTime = 0.0f;
    timeLeftAfterDeath = readTimeAfterDeath_;
    source = defaultSource;
    bleedingVolume = defaultHitVolume;
    // The flag alone is not enough: damageLeft must be used up too. A record with the default
    // threshold of 100 stays quiet until hits have consumed it.
    if ((flags & kBloodBleedsFromStart) && damageLeft <= 0.0f) StartBleeding();
}

void CBloodDesc::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    ReleaseEffect();
    owner_ = nullptr;
    source = defaultSource = nullptr;
    decalId = -1;
}

// The explicit position wins over any body, and the owner's position serves only when there is no
// source.
bool CBloodDesc::BleedingPoint(Vec4& out) const {
    if (explicitPositionSet) {
        out = explicitPosition;
        return true;
    }
    if (!source) {
        if (!owner_) return false;
        out = owner_->WorldPosition();
        return true;
    }
    Mat44 matrix;
    // A single body can be asked for only in a pure dynamics system that has one for this volume;
    // otherwise the transform of the whole source is used.
    const auto* system = bleedingVolume ? dynamic_cast<const oxPhysControllerPureDyn*>(source) : nullptr;
    if (system && system->BodyOf(bleedingVolume))
        system->GetBodyTransform(matrix, bleedingVolume);
    else
        source->GetTransform(matrix);
    out = matrix.r[3];
    out.w = 1.0f;
    return true;
}

void CBloodDesc::Update(CActorEntity& owner, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (stopped || !bleeding || !(bloodLeft > 0.0f || endlessQuantity)) {
        // Not bleeding (any more): the effect fades out.
        if (effectHandle.IsValid() && !(effectHandle.GetFlags() & kFxStopping)) effectHandle.StopWithFade();
        return;
    }
    timeSinceDecal += dt;
    bleedingTime += dt;
    if (!endlessQuantity) {
        // Above zero because of the test at the top, so the division below is defined. With 10
        // units left, a flow of 2 and dt 0.5, 9 remain, and a health of 80 becomes 80 * 9 / 10 =
        // 72.
        const float before = bloodLeft;
        bloodLeft -= flow * dt;
        CActorLife* life = owner.life;
        if (life && (flags & kBloodDrainsHealth) && !life->CanRegenerate()) {
            const float healthBefore = life->health;
            float health = bloodLeft > 0.0f ? healthBefore * (bloodLeft / before) : 0.0f;
            if (health < 0.0f) health = 0.0f;
            // Keeps the drain from ever healing, as a negative flow would otherwise do.
            if (health > healthBefore) health = healthBefore;
            life->health = health;
            // Only the drain that empties the health sends the death.
            if (health <= 0.0f && healthBefore > 0.0f) {
                CMsgEntDie death;
                death.Send(&owner, &owner);
            }
        }
        if (bloodLeft <= 0.0f)
            ObjectLog().Message("Blood %s: empty after %.1f s\n", ownerName ? ownerName : "?",
                                static_cast<double>(bleedingTime));
    }
    const bool dead = owner.IsLifeOver();
    // Runs only while the blood still flows, because the early return above skips it.
    if (!endlessAfterDeath && dead && timeLeftAfterDeath > 0.0f) timeLeftAfterDeath -= dt;
    Vec4 point;
    const bool hasPoint = BleedingPoint(point);
    // An unknown period (-1) fails the first test and an infinite one the second, so neither drops
    // a decal.
    if (bleedingPeriod >= 0.0f && bleedingPeriod < timeSinceDecal &&
        (endlessAfterDeath || !dead || timeLeftAfterDeath > 0.0f)) {
        if (hasPoint) {
            CBloodDecals& decals = BloodDecals();
            // Renewed before the drop, which needs the id of a living decal; the id is kept for
            // the next drop.
            decalId = decals.RenewBleedingDecal(decalId, bleedingDecalType);
            decals.DropBleedingDecal(point, bleedingDecalType, decalId);
        }
        // Set to zero rather than reduced by the period: one decal a frame at most, and a long
        // frame is not caught up.
        timeSinceDecal = 0.0f;
    }
    if (effectHandle.IsValid()) PlaceEffect(hasPoint, point);
}

void CBloodDesc::OnHit(const CMsgEntHit& hit) {
    // Leaves before the damage is counted, so these hits do not bring the bleeding nearer either.
    if (IsBloodlessVolume(hit.hitPartId)) return;
    const float push =
        hit.impulse.x * hit.impulse.x + hit.impulse.y * hit.impulse.y + hit.impulse.z * hit.impulse.z;
    // A w of -1 in the point or the impulse suppresses the decal. The push must be above zero
    // because the direction is divided by its length.
    if (hitDecalType != 0 && hit.hitPoint.w != -1.0f && hit.impulse.w != -1.0f && push > 0.0f) {
        CBloodHitDecal request;
        request.position = {hit.hitPoint.x, hit.hitPoint.y, hit.hitPoint.z, 1.0f};
        const float length = std::sqrt(push);
        request.direction = {hit.impulse.x / length, hit.impulse.y / length, hit.impulse.z / length, 0.0f};
        request.decalType = hitDecalType;
        BloodDecals().AddHitDecal(request);
    }
    if (hitsDoNotBleed) return;
    // With 100 left, hits of 60 and 50 leave 40 and then -10, so the second one starts the
    // bleeding.
    if (damageLeft > 0.0f) damageLeft -= hit.damage.damageValue;
    // An actor without a physics object bleeds from where it stands.
    if (source || owner_) StartFromHit(&hit);
}

void CBloodDesc::StartFromHit(const CMsgEntHit* hit) {
    // The bleeding flag stays set when the blood has run out, and only Reset clears it here. Later
    // hits therefore neither move the source nor start an emptied actor again.
    if (bleeding || damageLeft > 0.0f || bleedingDecalType == 0) return;
    StartBleeding();
    // A hit that names no body (a scripted one) leaves the bleeding where it was.
    if (hit && hit->hitBody) {
        source = hit->hitBody;
        bleedingVolume = hit->hitPartId;
    }
}

// Ignores the damage left, unlike StartFromHit. The position is stored even when the actor already
// bleeds, and it then overrides the body until Init clears it.
void CBloodDesc::StartAt(const Vec4& position) {
    if (!bleeding && bleedingDecalType != 0) StartBleeding();
    explicitPosition = position;
    explicitPositionSet = 1;
}
