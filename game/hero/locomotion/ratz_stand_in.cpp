#include "game/hero/locomotion/ratz_stand_in.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/characters/body/hitzones/hit_zones.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/fight_state.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CRatzStandIn::s_NpcClassDesc = EntityClassDescOf<CRatzStandIn>(
    MakeClassCode("ANPC"), &g_ActorManager, kEntityKindActor, &CCharacter::s_ClassDesc);
CEntityClassDesc CRatzStandIn::s_ClassDesc = EntityClassDescOf<CRatzStandIn>(
    MakeClassCode("ATMB"), &g_ActorManager, kEntityKindActor, &CRatzStandIn::s_NpcClassDesc);

void RegisterRatzStandIn() {
    // "ANPC" itself is the NPC base's class: the target's own link to it only keeps "ATMB" of its kind.
    RegisterEntityClass(CRatzStandIn::s_ClassDesc);
}

bool ObbReachesSphere(const Obb& box, const Sphere& sphere) {
    // The sphere's centre in the box's axes, held to the box: the nearest point of the box.
    const Vec4 d = {sphere.centre.x - box.frame.r[3].x, sphere.centre.y - box.frame.r[3].y,
                    sphere.centre.z - box.frame.r[3].z, 0.0f};
    const float half[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
    float outside = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const Vec4& a = box.frame.r[axis];
        const float along = d.x * a.x + d.y * a.y + d.z * a.z;
        const float beyond = std::fabs(along) - half[axis];
        if (beyond > 0.0f) outside += beyond * beyond;
    }
    return outside <= sphere.radius * sphere.radius;
}

const Obb* FindKickReaching(const CFightInfoList& gauge, const Vec4& feet) {
    for (const CFightInfoNode* hit = gauge.Nodes(); hit; hit = hit->next) {
        if (!(hit->kind & kKickHitKind)) continue;
        // The creature's body stands upright over its feet: the kick meets it at the kick's own height.
        const float y = std::clamp(hit->box.frame.r[3].y, feet.y, feet.y + kRatzBodyHeight);
        if (ObbReachesSphere(hit->box, {{feet.x, y, feet.z, 1.0f}, kRatzBodyRadius})) return &hit->box;
    }
    return nullptr;
}

void CRatzStandIn::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacter::Manage();
    const VoskarEntity* hero = HeroEntity();
    if (!hero || hero->hitGauge.Count() == 0) return;
    const Obb* kick = FindKickReaching(hero->hitGauge, worldMatrix.r[3]);
    if (!kick) return;
    // The push of the kick's damage along the hero's kick, as a struck body takes a blow.
    const auto* move = dynamic_cast<const CHeroMoveBehavior*>(hero->runningBehavior);
    CDamageDesc damage;
    if (move) damage = move->KickParams.KickHit;
    const Vec4 forward = {hero->worldMatrix.r[2].x, 0.0f, hero->worldMatrix.r[2].z, 0.0f};
    TakeKick(*kick, ComputeHitImpulse(damage, hero->worldMatrix, forward));
}

bool CRatzStandIn::TakeKick(const Obb& kick, const Vec4& push) {
    const CBehavior* running = runningBehavior;
    if (running && running->classDesc &&
        (running->classDesc->IsKindOf(MakeClassCode("CCPR")) ||
         running->classDesc->IsKindOf(MakeClassCode("CCSU"))))
        return false;
    if (!FindComponentByTag(MakeClassCode("CCPR"))) return false;
    m_ReactionImpulse = push;
    m_ReactionPoint = {kick.frame.r[3].x, kick.frame.r[3].y, kick.frame.r[3].z, 1.0f};
    m_ReactionBoneId = ragDoll ? ragDoll->rootHash : 0;
    ObjectLog().Message("Kick target %s: kicked, push (%.2f, %.2f, %.2f)\n", name ? name : "?", push.x,
                        push.y, push.z);
    return SetBehaviorByCode(MakeClassCode("CCPR"), -1);
}
