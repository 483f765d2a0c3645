/*
 * Recycling support for a temporary actor. The pool's messages stamp its time and switch it off or
 * on, and the priority answer weighs that stamp and the hero's distance through
 * PooledActorPriority, which keeps no state of its own.
 */
#include "game/inventory/liquids/pooled_actor.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CPooledActor::s_ClassDesc =
    EntityClassDescOf<CPooledActor>(MakeClassCode("ACTG"), &g_ActorManager, 0, &CActorEntity::s_ClassDesc);

// Distance sets the answer and age can then only lower it. With limits 10 and 6, a shown actor at
// distance 6 starts at 2; at age 4.5, past 4, it drops to 1; at age 6.5 it is 0 at whatever
// distance.
int32_t PooledActorPriority(float distance, float maxDistance, bool shown, float age, float maxLifeTime) {
    int32_t answer = 3;
    if (distance >= maxDistance)
        answer = 0;
    else if (distance >= maxDistance * 0.5f)
        answer = shown ? 2 : 1;
    const float life = maxLifeTime;
    if (age > life)
        answer = 0;
    else if (age > life * 2.0f / 3.0f)
        answer = std::min(answer, 1);
    else if (age > life / 3.0f)
        answer = std::min(answer, 2);
    return answer;
}

void CPooledActor::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    MaxLifeTime = XmbReadFloat(node, "MaxLifeTime", 6.0f);
    MaxDistanceFromHero = XmbReadFloat(node, "MaxDistanceFromHero", 10.0f);
    spawnTime = 0.0f;
}

int32_t CPooledActor::OnMsgEPAD(CEntity*, CMsgEPAD&) {
    spawnTime = 0.0f;
    SetBehavior(nullptr, -1);
    Disable();
    return 1;
}

int32_t CPooledActor::OnMsgEPRM(CEntity*, CMsgEPRM&) {
    spawnTime = GameAbsoluteTime();
    Enable();
    return 1;
}

// Without a hero the distance stays 0, so age alone decides. After Load or EPAD the stamp is 0 and
// the age is then the whole game time, until EPRM stamps the actor afresh.
int32_t CPooledActor::OnMsgEPRI(CEntity*, CMsgEPRI& message) {
    float distance = 0.0f;
    if (auto* hero = static_cast<CEntity*>(g_HeroRef.value)) {
        Mat44 mine, his;
        GetWorldMatrix(mine, 0);
        hero->GetWorldMatrix(his, 0);
        const float dx = mine.r[3].x - his.r[3].x, dy = mine.r[3].y - his.r[3].y,
                    dz = mine.r[3].z - his.r[3].z;
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    message.state = PooledActorPriority(distance, MaxDistanceFromHero, display != nullptr,
                                        GameAbsoluteTime() - spawnTime, MaxLifeTime);
    return 1;
}

void RegisterPooledActorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CPooledActor::s_ClassDesc);
}
