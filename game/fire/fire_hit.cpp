/*
 * Wears down a character's fire resistance while the brush manager reports fire at its position,
 * sends it fire hits at intervals, and sends fire deaths during a timed burn-out once the
 * resistance is below zero. Load reads the settings and ends with Reset; Init attaches the owner,
 * without which Update does nothing. Update picks its phase from value and burnoutLeft: normal,
 * burning out, or finished until the next Reset.
 */
#include "game/fire/fire_hit.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/fire/fire_brush_manager.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"

void CFireHitInfo::Load(const oxXMBNode& node) {
    minPower = XmbReadFloat(node, "MinFireHitPower", 0.0f);
    maxPower = XmbReadFloat(node, "MaxFireHitPower", 100.0f);
    decreaseSpeed = XmbReadFloat(node, "DecreaseSpeedInFire", 30.0f);
    hitTimerAccelerator = XmbReadFloat(node, "HitTimerAccelerator", 1.0f);
    usedForBurnout = XmbReadInt(node, "UsedForBurnout", 1);
    hitInfo = CDamageDesc();
    hitInfo.Read(node.GetChildByName("HitInfo"));
    // The loaded description is kept apart so that Restore can undo later changes to hitInfo.
    saved = hitInfo;
}

int32_t CFireHit::Load(const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    flags = ReadXmbInt(node, "Flags", 0);
    defaultRadius = XmbReadFloat(node, "DefaultRadiusTest", 0.3f);
    burnoutTransferTime = XmbReadFloat(node, "TimeBetweenEachBurnoutTransfer", 0.5f);
    burnoutDuration = XmbReadFloat(node, "TotalBurnoutDurationBeforeStoppingFxes", 10.0f);
    minimalFirePower = XmbReadFloat(node, "MinimalFirePower", 10.0f);
    fullValue = XmbReadFloat(node, "FullValue", 100.0f);
    decreaseSpeed = XmbReadFloat(node, "DecreaseSpeedInFire", 30.0f);
    increaseSpeed = XmbReadFloat(node, "IncreaseSpeedNoFire", 5.0f);
    hitFrequency = XmbReadFloat(node, "HitFrequency", 2.0f);
    hitInfo = CDamageDesc();
    hitInfo.Read(node.GetChildByName("HitInfo"));
    savedHitInfo = hitInfo;
    const oxXMBNode list = node.GetChildByName("CustomFireHitInfos");
    const int32_t n = list.GetArraySize();
    customCount = n < kCustomInfos ? n : kCustomInfos;
    for (int32_t i = 0; i < customCount; ++i)
        custom[i].Load(list.GetArrayItem(i));
    // Has to follow the reads above: Reset copies fullValue, hitFrequency and burnoutDuration into
    // the running state.
    Reset();
    // With 11 entries in the list, 8 are loaded and 3 is returned.
    return n > kCustomInfos ? n - kCustomInfos : 0;
}

// Value and timers carry on as they were; only Reset refills them.
void CFireHit::Init(CEntity* entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = entity;
    hitInfo = savedHitInfo;
    for (int32_t i = 0; i < customCount; ++i)
        custom[i].Restore();
}

void CFireHit::Reset() {
    value = fullValue;
    index = -1;
    burnTimer = 0.0f;
    hitTimer = hitFrequency;
    hitInfo = savedHitInfo;
    for (int32_t i = 0; i < customCount; ++i)
        custom[i].Restore();
    burnoutLeft = burnoutDuration;
}

bool CFireHit::IsZoneBurnt(int32_t zone) const {
    (void)zone;
    // A value of exactly 0 is not burning out yet.
    return value < 0.0f && burnoutLeft > 0.0f;
}

const CFireHitInfo* CFireHit::EntryFor(float power) const {
    if (!(flags & 2u)) return nullptr;
    // Both limits are inclusive and the first match wins: with ranges 0 to 50 and 50 to 100, a
    // power of 50 takes the first.
    for (int32_t i = 0; i < customCount; ++i)
        if (custom[i].minPower <= power && power <= custom[i].maxPower) return &custom[i];
    return nullptr;
}

bool CFireHit::QueryFireAtOwner(float& power) {
    power = 0.0f;
    if (!owner) return false;
    Vec4 at = OwnerPosition();
    at.w = 1.0f;
    return Query(at, defaultRadius, minimalFirePower, power, (flags & 4u) ? 2u : 0u);
}

void CFireHit::Update(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The negated test refuses a NaN dt as well as a negative one.
    if (!owner || !(dt >= 0.0f)) return;
    const bool cinematic = OwnerInCinematic();
    if (value < 0.0f && burnoutLeft > 0.0f) {
        // Burning out: the countdown, and the death message on every frame the owner accepts it.
        if (cinematic) return;
        burnoutLeft -= dt;
        if (OwnerAcceptsBurnout() && !OwnerSparedBurnoutDeath()) {
            DeliverDeath();
            ++deathsSent;
        }
        return;
    }
    // Once the countdown has run out, neither hits nor recovery happen until Reset refills
    // burnoutLeft.
    if (!(burnoutLeft > 0.0f)) return;
    burnTimer += dt;
    float decrease = decreaseSpeed, accelerator = 1.0f;
    bool used = true;
    float power = 0.0f;
    // A cinematic counts as being out of fire, so the value recovers during it.
    const bool inFire = !cinematic && QueryFireAtOwner(power);
    if (const CFireHitInfo* entry = EntryFor(power)) {
        decrease = entry->decreaseSpeed;
        accelerator = entry->hitTimerAccelerator;
        used = entry->usedForBurnout != 0;
    }
    if (inFire) {
        // At the defaults a full 100 falls by 30 per unit of dt and is used up after about 3.3. An
        // entry with usedForBurnout 0 still hits but leaves the value alone.
        if (used) value -= decrease * dt;
        // hitFrequency is an interval, not a rate: with 2 and an accelerator of 2, a hit comes
        // after about 1 unit of time in fire.
        hitTimer -= accelerator * dt;
        if (hitTimer < 0.0f) {
            const CFireHitInfo* entry = EntryFor(power);
            DeliverHit(entry ? entry->hitInfo : hitInfo, power);
            ++hitsSent;
            hitTimer = hitFrequency;
            burnTimer = 0.0f;
        }
    } else {
        // Leaving the fire restarts the interval, so separate short stays do not add up to a hit.
        hitTimer = hitFrequency;
        value += increaseSpeed * dt;
        if (value > fullValue) value = fullValue;
    }
}

Vec4 CFireHit::OwnerPosition() const {
    return owner ? owner->worldMatrix.r[3] : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

bool CFireHit::Query(const Vec4& at, float radius, float minPower, float& power, uint32_t mask) const {
    return g_FireBrushManager.QueryFire(at, radius, minPower, power, mask);
}

void CFireHit::DeliverHit(const CDamageDesc& hit, float power) {
    (void)power;
    CMsgEntHit message(hit);
    message.flags |= CMsgEntHit::kFire;
    message.Send(owner, owner);
}

void CFireHit::DeliverDeath() {
    CMsgEntDie message(kFireDeath);
    message.Send(owner, owner);
}
