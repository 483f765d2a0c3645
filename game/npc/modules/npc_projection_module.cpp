/*
 * Runs the characters' projection and adds the NPC's signals to it: Begin, End and Manage call the
 * base class first and then raise the situations. Manage also watches the life record and, through
 * a latch, handles a knock-down once by asking the ragdoll for another mode. The state table
 * belongs to the base class and is filled in at registration.
 */
#include "game/npc/modules/npc_projection_module.h"

#include "engine/platform/contract.h"
#include "game/characters/body/life/actor_life.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/npc/base/npc.h"
#include "game/objects/registry/class_registry.h"

CBehaviorClassDesc CNpcProjectionModule::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPPR"),
    .defaultStartState = 0,
    .parent = &CCharProjectionBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .size = sizeof(CNpcProjectionModule),
    .factory = &ConstructIn<CBehavior, CNpcProjectionModule>,
    .destroy = &DestroyIn<CBehavior>,
};

CNpc* CNpcProjectionModule::Npc() const {
    return owner && owner->classDesc && owner->classDesc->IsKindOf(CNpc::s_ClassDesc.code)
               ? static_cast<CNpc*>(owner)
               : nullptr;
}

void CNpcProjectionModule::RaiseSituations() {
    if (CNpc* npc = Npc()) {
        npc->RaiseSituation(CNpc::kSituationThrown);
        npc->RaiseSituation(71);
    }
}

void CNpcProjectionModule::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharProjectionBehavior::Begin(previous, startState, arguments);
    RaiseSituations();
}

void CNpcProjectionModule::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharProjectionBehavior::End(next);
    RaiseSituations();
}

void CNpcProjectionModule::RequestKnockedOutBodyMode() {
    // Counted even when there is no NPC or ragdoll to pass the request to.
    ++m_BodyModeRequests;
    if (CNpc* npc = Npc(); npc && npc->ragDoll) npc->ragDoll->SetMode(kKnockedOutBodyMode);
}

void CNpcProjectionModule::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharProjectionBehavior::Manage();
    RaiseSituations();
    CNpc* npc = Npc();
    if (!npc) return;
    // A missing life record counts as not knocked down. Clearing the latch lets a second
    // knock-down make its own request.
    if (!npc->life || !npc->life->knockedDown) {
        m_KnockOutHandled = 0;
        return;
    }
    // Raised on every frame the NPC is down, ahead of the latch. The skirmish module's enemy
    // search leaves out an NPC whose situation 77 is on.
    npc->RaiseSituation(75);
    npc->RaiseSituation(77);
    if (m_KnockOutHandled) return;
    // Set before savedRagdollState is tested, so a knock-down first seen with a negative value
    // makes no request later on.
    m_KnockOutHandled = 1;
    if (savedRagdollState >= 0) RequestKnockedOutBodyMode();
}

void RegisterNpcProjectionModuleClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The characters' projection's seven states, as they are.
    CNpcProjectionModule::s_ClassDesc.stateCount = CCharProjectionBehavior::s_ClassDesc.stateCount;
    CNpcProjectionModule::s_ClassDesc.stateTable = CCharProjectionBehavior::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CNpcProjectionModule::s_ClassDesc);
}
