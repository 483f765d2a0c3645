// The NPC's side of the hits it takes and of its death: the proofs that keep a hit's damage or reaction
// off it, the maluses a hit inflicts, what it remembers of them, and the death its hit type names.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/characters/body/life/actor_life.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/npc/base/fight/npc_knock_out.h"
#include "game/npc/base/npc.h"
#include "game/npc/drops/npc_drops.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity_hot_points.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

float (*CNpc::s_LocomotionSpeed)(const CNpc& npc) = nullptr;
void (*CNpc::s_CapLocomotionSpeed)(CNpc& npc, float speed) = nullptr;
int32_t (*CNpc::s_LocomotionGait)(const CNpc& npc) = nullptr;

namespace {

const char* NameOf(const CNpc& npc) {
    return npc.actorName ? npc.actorName : (npc.name ? npc.name : "");
}

// The inventory objects' class flag.
constexpr uint32_t kInventoryObjectClassFlag = 0x1000;

}  // namespace

bool CNpc::IsDamageProof() const {
    if (IsHeldByCinematic()) return true;
    if (IsSituationOn(kSituationDamageProof, 0.0f)) return true;
    const CNpcPropertiesModule* properties = GetActiveProperties();
    return properties && (properties->m_Flags & 0x4u);
}

bool CNpc::IgnoresHitReaction() const {
    if (IsHeldByCinematic()) return true;
    if (IsSituationOn(kSituationIgnoresHitReaction, 0.0f)) return true;
    const CNpcPropertiesModule* properties = GetActiveProperties();
    return properties && (properties->m_Flags & 0x2u);
}

int32_t CNpc::DeathKindForHitType(int32_t hitType) {
    switch (hitType) {
        case 2:
            return 7;
        case 7:
            return 3;
        case 8:
            return 2;
        case 9:
            return 4;
        default:
            return 0;
    }
}

CNpcMalusQuery CNpc::MalusQueryFor(const CMsgEntHit& hit) const {
    CNpcMalusQuery query;
    query.hitLevel = hit.damage.damageType;
    query.hitType = hit.damage.hitType;
    query.hitsTaken = m_Fight.m_ConsecutiveHits;
    query.gaitBit = configStack.owner && s_LocomotionGait ? s_LocomotionGait(*this) : 1;
    query.configId = 0;
    if (configStack.owner && configStack.count > 0) {
        const int32_t id = configStack.entries[configStack.count - 1].configId;
        query.configId = id < 0 ? 0 : id;
    }
    return query;
}

int32_t CNpc::OnMsgHit(CEntity* sender, CMsgEntHit& hit) {
    ZORVA_ASSERT_MAIN_THREAD();
    // 1. The fight rules, once, for hits sent by actors.
    ApplyFightRules(sender, hit);
    // 2, 3. The proofs.
    const bool proof = IsDamageProof();
    if (proof) {
        hit.damage.damageType = 0;
        hit.reaction = -1.0f;
        hit.flags |= kHitExplosionLike;
    }
    if (IgnoresHitReaction()) {
        hit.damage.damageValue = 0.0f;
        hit.reaction = -1.0f;
    }
    // 4. A vehicle knocks this model no harder than level 3.
    if (sender && sender->IsKindOf(MakeClassCode("AVHC")) && std::strcmp(ModelName(), "Humanz03") == 0 &&
        hit.damage.damageType >= 4)
        hit.damage.damageType = 3;
    // 5. Thrown and swung inventory objects: no inventory object strikes an NPC yet.
    (void)kInventoryObjectClassFlag;
    // 6. The malus the hit inflicts. An NPC whose ragdoll has no bodies in the world gives a hit no body to
    // name a zone by: such a hit is taken on its first zone, as the hero's kick takes it.
    if (!hit.hitZone && ragDoll && ragDoll->bones.empty() && !ragDoll->hitZones.zones.zones.empty())
        hit.hitZone = &ragDoll->hitZones.zones.zones.front();
    const CNpcMalus* malus = nullptr;
    const auto* knockOut = static_cast<const CNpcKnockOutModule*>(GetActiveModule(CNpcModules::kKnockOut));
    if (!proof && hit.hitZone && IsSituationOff(kSituationNoKnockOut, 0.0f) && knockOut) {
        // No hit zone names a malus of its own: every zone's hits ask for the "default" ones.
        malus = knockOut->FindMalus(0, MalusQueryFor(hit));
        if (malus && (malus->m_Flags & 0x1u) && (!malus->HasAnimations(0) || hit.damage.damageType < 4))
            hit.flags |= kHitExplosionLike;
    }
    // 7. The NPC's own filter.
    if (FilterHit(sender, hit) == 1) return 1;
    const bool deadBefore = deathKind >= 0;
    // 8. The character's handling: the reaction, the hit counted, the damage taken.
    const int32_t answer = CCharacter::OnMsgHit(sender, hit);
    ObjectLog().Message("NPC %s: hit level %d damage %.1f life %.1f malus %s\n", NameOf(*this),
                        hit.damage.damageType, hit.damage.damageValue, life ? life->health : 0.0f,
                        malus ? malus->m_Name : "none");
    // A blow that takes life sheds blood from where it landed, along its push.
    if (!proof && !deadBefore && hit.damage.damageValue > 0.0f && (hit.flags & CMsgEntHit::kDamageCounted)) {
        const Vec4 point = hit.hitPoint.w != -1.0f ? hit.hitPoint
                                                   : Vec4{worldMatrix.r[3].x, worldMatrix.r[3].y + 1.2f,
                                                          worldMatrix.r[3].z, 1.0f};
        const Vec4 push = hit.impulse.w != -1.0f ? hit.impulse : worldMatrix.r[2];
        ArmSpray(point, push, kBlowSprayIntensity);
    }
    // 9. What the malus leaves.
    if (malus && (!malus->HasAnimations(0) || hit.damage.damageType < 4)) RememberHit(*malus, hit);
    // 10. Out of life: the death its hit type names. No life record keeps a reserve or a second life, so
    // the first life ends it. A dead NPC takes no second death.
    if (!deadBefore && life && (life->health <= 0.0f || life->dead)) {
        CMsgEntDie death(DeathKindForHitType(hit.damage.hitType));
        death.Send(this, this);
    }
    return answer;
}

void CNpc::RememberHit(const CNpcMalus& malus, const CMsgEntHit& hit) {
    switch (malus.GetKind()) {
        case 1: {
            const float speed = configStack.owner && s_LocomotionSpeed ? s_LocomotionSpeed(*this) : -1.0f;
            hitMemory.slowTime = 2.0f;
            hitMemory.speedCap = speed < 0.0f ? 0.0f : std::max(0.0f, speed - malus.m_SpeedDecrease);
            break;
        }
        case 2:
        case 3:
        case 4: {
            CMsgNpcKnockOut knockOut;
            knockOut.malus = &malus;
            knockOut.hit = &hit;
            knockOut.hitKind = malus.GetKind();
            knockOut.knockOutDuration = malus.GetKnockOutDuration();
            knockOutLevel = hit.damage.damageType;
            knockOut.Send(this, this);
            break;
        }
        default:
            break;
    }
    hitMemory.forbidRunTime = malus.m_ForbidRunDuration;
}

void CNpc::ArmSpray(const Vec4& position, const Vec4& direction, float intensity) {
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    sprayEmitter.position = position;
    sprayEmitter.direction =
        length > 1e-6f ? Vec4{direction.x / length, direction.y / length, direction.z / length, 0.0f}
                       : Vec4{0, 0, 1, 0};
    sprayEmitter.remaining = kSprayDuration;
    sprayEmitter.intensity = intensity;
}

void CNpc::UpdateSpray(float dt) {
    SprayEmitter& spray = sprayEmitter;
    if (spray.remaining == 0.0f || spray.intensity == 0.0f) return;
    const auto unit = [] { return float(Rand15()) / 32767.0f; };
    const int32_t count = int32_t(dt * spray.intensity * 120.0f);
    for (int32_t i = 0; i < count; ++i) {
        CNpcDrop* drop = AddDrop(g_NpcDropList);
        if (!drop) break;
        Vec4 v;
        v.x = unit() * 0.4f - 0.2f + spray.direction.x;
        v.y = Rand15() % 10 < 5 ? unit() * 0.4f - 0.2f + spray.direction.y : unit() * 0.5f;
        v.z = unit() * 0.4f - 0.2f + spray.direction.z;
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float speed = (unit() + 1.0f) * 3.0f;
        const float k = length > 1e-6f ? speed / length : 0.0f;
        drop->m_Velocity = {v.x * k, v.y * k, v.z * k, 0.0f};
        drop->m_Position = spray.position;
        drop->m_Gravity = -18.0f;
        drop->m_DecalId = kSprayDecalType;
        // The spare word after the drag keeps the drop's size.
        if (Rand15() % 10 < 3) {
            drop->m_Flags = CNpcDrop::kCollide | CNpcDrop::kDecalAtImpact;
            drop->m_Spare[1] = 1.2f;
        } else {
            drop->m_Spare[1] = 0.6f;
        }
    }
    spray.remaining = std::max(0.0f, spray.remaining - dt);
    // Frame times that add up to the spray's time end it, whatever the rounding of their sum leaves.
    if (spray.remaining < 1e-4f) spray.remaining = 0.0f;
}

void CNpc::UpdateHitMemory(float dt) {
    if (hitMemory.forbidRunTime > 0.0f) {
        RaiseSituation(kSituationForbidRun);
        hitMemory.forbidRunTime = std::max(0.0f, hitMemory.forbidRunTime - dt);
    }
    if (hitMemory.slowTime > 0.0f) {
        if (configStack.owner && s_LocomotionSpeed && s_CapLocomotionSpeed &&
            s_LocomotionSpeed(*this) > hitMemory.speedCap)
            s_CapLocomotionSpeed(*this, hitMemory.speedCap);
        hitMemory.slowTime = std::max(0.0f, hitMemory.slowTime - dt);
    }
}

int32_t CNpc::OnMsgEntDie(CEntity* sender, CMsgEntDie& death) {
    ZORVA_ASSERT_MAIN_THREAD();
    // 1. An NPC that guards its place goes back to its anchor instead, when something takes the guard.
    const CNpcPropertiesModule* properties = GetActiveProperties();
    if (properties && (properties->m_Flags & 0x1u)) {
        CMsgNPCGuard guard;
        guard.accepted = 0;
        guard.Send(this, this);
        if (guard.accepted && GetRunningNpcBehavior()) {
            ObjectLog().Message("NPC %s: death of kind %d taken by his guard\n", NameOf(*this),
                                death.deathType);
            return 1;
        }
    }
    // 2. Its hot points go off with it.
    if (hotPoints) EntityHotPoints().DisableAll(*this, *hotPoints);
    if (death.deathType != CMsgEntDie::kOutOfWorld) {
        // 3. Any other kind is the NPC's own: it is dead where it stands.
        if (deathKind < 0) {
            deathKind = death.deathType;
            if (life) life->dead = 1;
            ObjectLog().Message("NPC %s: dies (kind %d)\n", NameOf(*this), death.deathType);
            // He leaves every fight; his die behaviour ('NPDI') takes his death kind for its cause and
            // plays his fall. Without one he stops where he stands.
            LeaveHeroFightLock();
            CCharacter* fought = m_Fight.Target();
            m_Fight.SetFightTarget(nullptr);
            if (fought)
                ObjectLog().Message("NPC %s: out of %s's fight, %d attackers left\n", NameOf(*this),
                                    fought->name ? fought->name : "?",
                                    static_cast<int32_t>(fought->m_Fight.m_Attackers.size()));
            comboPlayer.Reset();
            // A creature may die by its own kind of die behaviour; without one, by the NPCs' own.
            const uint32_t die = MakeClassCode("NPDI");
            const uint32_t own = TranslateBehaviorCode(die, 0);
            if (!(own != die && SetBehaviorByCode(own, -1)) && !SetBehaviorByCode(die, -1))
                SetBehaviorByCode(kNoClassCode, -1);
        }
        return 1;
    }
    // 4. Out of the world: the entity's own death (no NPC team exists to be told and take it back).
    return CActorEntity::OnMsgEntDie(sender, death);
}

void CNpc::Die() {
    const CNpcPropertiesModule* properties = GetActiveProperties();
    if (properties && (properties->m_Flags & 0x1u)) {
        if (CBehavior* behavior = GetRunningNpcBehavior()) {
            behavior->SetState(28);
            return;
        }
    }
    CMsgEntDie death(CMsgEntDie::kOutOfWorld);
    death.Send(this, this);
}
