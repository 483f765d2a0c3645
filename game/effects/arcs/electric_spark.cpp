/*
 * Runs one spark on top of the base arc: its effects and sounds, the fire it spreads, and the hit
 * and impact sent to what it strikes. The per-frame path goes through UpdateSpark, which feeds
 * effects and fire from the root curve and then lets the base arc move on. Hits and impacts are
 * separate const calls that read the same root strip and damage. Loaded damage stays in
 * damageRead, and Init and both resets copy it into the working damage.
 */
#include "game/effects/arcs/electric_spark.h"
#include "game/fire/impulse_queue.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/physics/effects/physics_fx.h"

void CArcFireParams::Load(const oxXMBNode& node) {
    fire_enable = ReadPropertyBool(node, "fire_enable", 1) != 0;
    fire_power = XmbReadFloat(node, "fire_power", 0.1f);
}

void CElectricSpark::Load(CResourceBank* bank, const oxXMBNode& node) {
    CElectricArc::Load(bank, node.GetChildByName("spark"));
    hit_enable = ReadPropertyBool(node, "hit_enable", 1) != 0;
    damageRead = CDamageDesc{};
    damageRead.Read(node.GetChildByName("hitInfo"));
    fx.Load(bank, node.GetChildByName("fx"));
    fire.Load(node.GetChildByName("fire"));
}

void CElectricSpark::Clear() {
    fx.Clear();
    CElectricArc::Clear();
}

void CElectricSpark::Init(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    CElectricArc::Init(bank);
    damage = damageRead;
    fx.Resolve(bank);
}

void CElectricSpark::Release() {
    fx.Release();
    CElectricArc::Release();
}

void CElectricSpark::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    damage = damageRead;
    fx.FadeOutAll();
    CElectricArc::Reset();
}

// Differs from Reset in stopping the effects at once instead of fading them out.
void CElectricSpark::HardReset() {
    damage = damageRead;
    fx.StopAll();
    CElectricArc::Reset();
}

void CElectricSpark::UpdateSpark(const Vec4& src, const Vec4& dest, const Vec4& srcDir, const Vec4& destDir,
                                 float dt, bool bornSound, bool deathSound, bool loopSound) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Cleared before the test below, so a frame that queues no fire leaves a count of 0.
    fireBoxes_ = 0;
    if (root.pointCount > 0 && root.attachIndex >= 0) {
        UpdateEffects(bornSound, deathSound, loopSound);
        if (root.age > 0.001f && root.age < lifeTime) QueueFire();
    }
    // Comes last, so the effects and fire above use the curve as the previous update left it.
    Update(src, dest, srcDir, destDir, dt);
}

void CElectricSpark::UpdateEffects(bool bornSound, bool deathSound, bool loopSound) {
    ZORVA_ASSERT_MAIN_THREAD();
    const Vec4& source = root.strip[0].position;
    const Vec4& tip = root.strip[root.pointCount - 1].position;
    const Vec4 chord = Vec4Sub(tip, source);
    // Squared length, compared directly with the filters: a chord 3 long passes a filter of 9 or
    // less.
    const float len2 = Vec4Dot(chord, chord);
    if (root.age >= 0.001f && len2 >= fx.FilterBorn) fx.PlayBorn(source, bornSound);
    if (root.age >= deathTime) {
        if (len2 >= fx.FilterDeath) fx.PlayDeath(tip, deathSound);
        fx.FadeOutLoop();
    }
    // Loop and destination effects need growth of exactly 1; a root still at 0.99 plays neither.
    if (root.growth == 1.0f) {
        if (len2 >= fx.FilterLoop) fx.PlayLoop(source, loopSound);
        if (len2 >= fx.FilterDest && fx.effects[CArcFxSet::kDest])
            fx.PlayEffect(tip, fx.effects[CArcFxSet::kDest], fx.destFrame, fx.handles[CArcFxSet::kDest]);
    }
}

// Needs a root with at least one point, which UpdateSpark checks before calling, because the
// middle point is read unconditionally.
void CElectricSpark::QueueFire() {
    if (!fire.fire_enable) return;
    // The root burns with the width of its middle point all along; branches with their own widths.
    const float w = root.strip[root.pointCount / 2].halfWidth;
    // Half the box side is twice the half width: 0.05 gives 0.1, a cube 0.2 wide.
    if (w > 0.001f)
        for (uint32_t i = 0; i < root.pointCount; ++i)
            QueueFireBox(root.strip[i].position, w * 4.0f * 0.5f);
    for (const CArcCurve* branch : root.activeBranches)
        for (uint32_t j = 0; j < branch->pointCount; ++j)
            if (branch->strip[j].halfWidth > 0.001f)
                QueueFireBox(branch->strip[j].position, branch->strip[j].halfWidth * 2.0f);
}

void CElectricSpark::QueueFireBox(const Vec4& at, float half) {
    fire.boxMin = {at.x - half, at.y - half, at.z - half, 1.0f};
    fire.boxMax = {at.x + half, at.y + half, at.z + half, 1.0f};
    // The box heats the brushes it touches at the next fire step.
    QueueFireImpulse(Aabb{fire.boxMin, fire.boxMax}, {at.x, at.y, at.z, 1.0f}, fire.fire_power);
    ++fireBoxes_;
}

void CElectricSpark::SendHit(CEntity* sender, CEntity& struck, uint64_t bodyHash) const {
    const uint32_t count = root.pointCount;
    const Vec4 source = count ? root.strip[0].position : Vec4{0, 0, 0, 1};
    const Vec4 tip = count ? root.strip[count - 1].position : source;
    CMsgEntHit hit(damage);
    hit.hitPoint = tip;
    const Vec4 chord = Vec4Sub(tip, source);
    const float length = std::sqrt(Vec4Dot(chord, chord));
    // A root with fewer than two points, or with coinciding ends, has no direction; the zero
    // vector avoids a division by zero, and the hit still goes out without impulse.
    const Vec4 unit = length > 0.0f ? Vec4Scale(chord, 1.0f / length) : Vec4{0, 0, 0, 0};
    // The impulse is as long as the damage value: chord (0, 3, 4) with damage 50 gives (0, 30,
    // 40).
    hit.impulse = Vec4Scale(unit, damage.damageValue);
    hit.hitBody = struck.body;
    hit.hitPartId = bodyHash;
    hit.Send(sender, &struck);
}

float CElectricSpark::ImpactIntensity() const {
    // A negative effectIntensity means derive it from the hit type: type 3 gives 30. Zero is kept
    // as a real intensity.
    return damage.effectIntensity < 0.0f ? float(damage.hitType) * 10.0f : damage.effectIntensity;
}

void CElectricSpark::PlayImpact(const CArcStrikeCandidate& candidate, CResourceBank* arcBank,
                                CPhysicsFXManager& manager) const {
    CPhysicsHitOwner struck;
    struck.controller = candidate.controller;
    struck.bodyHash = candidate.bodyHash;
    CPhysicsImpactEvent event;
    manager.UpdateEvent(event, struck, CPhysicsHitOwner{});
    // Set after UpdateEvent so that the candidate's material has the last word; a negative index
    // means no material.
    event.sides[0].material = candidate.materialIndex < 0 ? -1 : candidate.materialId;
    event.sides[1].material = -1;
    // The arc's bank only fills a gap and never replaces one already in the event.
    if (!event.sides[1].bank) event.sides[1].bank = arcBank;
    event.position = candidate.position;
    // Reversed so that the normal points back against the candidate's direction.
    event.normal = {-candidate.direction.x, -candidate.direction.y, -candidate.direction.z, 0.0f};
    event.strength = ImpactIntensity();
    event.kind = kImpactKindImpact;
    event.fixedIntensity = 1;
    event.useSecondTable = 1;
    manager.PlayImpact(event, false);
}
