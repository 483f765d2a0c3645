/*
 * Keeps each pooled actor's presence in the world in step with the list it sits on: moves between
 * the free and in-use lists go through the overrides of the base class, which call s_SetInPlay
 * once the move has succeeded. The physics manager's listener list drives the rest. A notice that
 * the pool's own bank was added puts the free actors aside, a removal notice recalls the taken
 * ones, and FindActorPool searches that same list, so a pool can be found only while it is listed.
 */
#include "game/world/spawners/bank_actor_pool.h"

#include "engine/platform/contract.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr uint32_t kPoolKind = 0x400;

void SetInPlayInWorld(CEntity& actor, bool inPlay) {
    CEntityParts& parts = EntityParts();
    if (inPlay) {
        parts.AllowDefaultLists(actor);
        // The kind mask guards the cast: cells are touched only for entities that are CActorEntity
        // objects.
        if (actor.KindMask() & kEntityKindActor) static_cast<CActorEntity&>(actor).ShowInCells();
        if (actor.body) actor.AddBodyToWorld();
    } else {
        parts.ClearListPermissions(actor);
        if (actor.KindMask() & kEntityKindActor) static_cast<CActorEntity&>(actor).HideFromCells();
        if (actor.body) actor.RemoveBodyFromWorld();
    }
}

bool PoolListHolds(const PooledList& list, const CEntity* entity) {
    for (const PooledListNode* node = list.head; node; node = node->next)
        if (node->object == entity) return true;
    return false;
}

const char* PooledActorName(const CEntity* entity) {
    return entity && entity->name ? entity->name : "?";
}

}  // namespace

void (*CActorPool::s_SetInPlay)(CEntity& actor, bool inPlay) = &SetInPlayInWorld;

CEntityClassDesc CActorPool::s_ClassDesc = EntityClassDescOf<CActorPool>(
    MakeClassCode("EAPL"), &g_EntityPoolManager, kPoolKind, &CEntity::s_ClassDesc);

CActorPool::~CActorPool() {
    // Disable and Term unlist the pool as well, so this can run for a pool already off the list;
    // it keeps the manager from holding a pointer to a destroyed pool.
    g_PhysicsManager.RemoveClusterBankListener(*this);
}

void CActorPool::Enable() {
    ZORVA_ASSERT_MAIN_THREAD();
    CPoolEntity::Enable();
    g_PhysicsManager.AddClusterBankListener(*this);
}

void CActorPool::Disable() {
    g_PhysicsManager.RemoveClusterBankListener(*this);
    CPoolEntity::Disable();
}

void CActorPool::Term() {
    g_PhysicsManager.RemoveClusterBankListener(*this);
    CPoolEntity::Term();
}

bool CActorPool::IsTaken(const CEntity* actor) const {
    return actor && PoolListHolds(inUse, actor);
}

CEntity* CActorPool::Take() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity* actor = TakeAny();
    if (actor) ObjectLog().Message("Actor pool %s: %s taken\n", name ? name : "?", PooledActorName(actor));
    return actor;
}

void CActorPool::Give(CEntity* actor, int32_t flag) {
    ZORVA_ASSERT_MAIN_THREAD();
    (void)flag;
    // A null actor, a stranger or a second Give for the same actor stops here, before any list or
    // world state changes.
    if (!IsTaken(actor)) return;
    ReleaseEntity(actor);
    ObjectLog().Message("Actor pool %s: %s given back\n", name ? name : "?", PooledActorName(actor));
}

bool CActorPool::TakeSpecific(CEntity* entity) {
    if (!CPoolEntity::TakeSpecific(entity)) return false;
    s_SetInPlay(*entity, true);
    return true;
}

void CActorPool::ReleaseEntity(CEntity* entity) {
    if (!IsTaken(entity)) return;
    CPoolEntity::ReleaseEntity(entity);
    // Put aside only once it is back among the free ones: one that could not move stays in play, taken.
    if (!IsTaken(entity)) s_SetInPlay(*entity, false);
}

void CActorPool::PutFreeAside() {
    // The walk reads node->next after the call, so a function installed in s_SetInPlay must not
    // relink the available list. It must also bear repeats, as an actor already aside is put aside
    // again on each pass.
    for (PooledListNode* node = available.head; node; node = node->next)
        s_SetInPlay(*static_cast<CEntity*>(node->object), false);
}

void CActorPool::AnnounceToPool() {
    CPoolEntity::AnnounceToPool();
    PutFreeAside();
}

// The actors may have been enabled after the pool, into play: once the bank is in, the free ones go aside.
void CActorPool::OnClusterBankAdded(CResourceBank* loaded) {
    if (loaded == bank) PutFreeAside();
}

void CActorPool::OnClusterBankRemoved(CResourceBank* leaving) {
    if (leaving != bank) return;
    // The head is read afresh each round because a successful Give unlinks it: with three taken,
    // the count runs 3, 2, 1, 0 and the loop ends.
    while (inUse.head) {
        auto* actor = static_cast<CEntity*>(inUse.head->object);
        const uint32_t before = inUse.count;
        Give(actor, 0);
        if (inUse.count == before) break;  // no list node to move it: stop rather than loop
    }
}

CActorPool* FindActorPool(const CResourceBank* bank) {
    // Banks form the outer loop, so the nearest bank wins whatever the listener order: if a bank
    // and its parent both have pools, the bank's own is returned even when the parent's is listed
    // first.
    for (const CResourceBank* b = bank; b; b = b->Parent()) {
        for (CPhysicsClusterBankListener* listener = g_PhysicsManager.ClusterBankListeners(); listener;
             listener = listener->next) {
            // Other kinds of listener, such as the spawners, share this list; the cast yields null
            // for them.
            auto* pool = dynamic_cast<CActorPool*>(listener);
            if (pool && pool->bank == b) return pool;
        }
    }
    return nullptr;
}

void RegisterActorPoolClass() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CActorPool::s_ClassDesc);
}
