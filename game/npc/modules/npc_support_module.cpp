/*
 * Runs the characters' get-up for an NPC and raises three situations on top of it. Begin, End and
 * Manage each let the base class do its work first and raise the situations afterwards; the states
 * and their timing stay those of the base.
 */
#include "game/npc/modules/npc_support_module.h"

#include "engine/platform/contract.h"
#include "game/npc/base/npc.h"
#include "game/objects/registry/class_registry.h"

namespace {

// Entries stand in state order. An entry left out would be zero-filled and so name animation 0,
// where -1 stands for none.
constexpr CActorBehaviorStateRecord kSupportStates[CNpcSupportModule::kStateCount] = {
    {{0, 0}, 508}, {{0, 0}, 509}, {{0, 0}, 510}, {{0, 0}, 511}, {{0, 0}, -1},
};

}  // namespace

CBehaviorClassDesc CNpcSupportModule::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPSS"),
    .defaultStartState = 0,
    .parent = &CCharSupportBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = CNpcSupportModule::kStateCount,
    .size = sizeof(CNpcSupportModule),
    .factory = &ConstructIn<CBehavior, CNpcSupportModule>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kSupportStates,
};

// The class check is what makes the downcast valid; an owner that is missing, has no class
// descriptor or is not an NPC gives null, and RaiseSituations then does nothing.
CNpc* CNpcSupportModule::Npc() const {
    return owner && owner->classDesc && owner->classDesc->IsKindOf(CNpc::s_ClassDesc.code)
               ? static_cast<CNpc*>(owner)
               : nullptr;
}

void CNpcSupportModule::RaiseSituations() {
    if (CNpc* npc = Npc()) {
        for (const int32_t situation : {26, 71, 76})
            npc->RaiseSituation(situation);
    }
}

void CNpcSupportModule::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharSupportBehavior::Begin(previous, startState, arguments);
    RaiseSituations();
}

void CNpcSupportModule::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharSupportBehavior::End(next);
    RaiseSituations();
}

void CNpcSupportModule::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharSupportBehavior::Manage();
    RaiseSituations();
}

void RegisterNpcSupportModuleClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcSupportModule::s_ClassDesc);
}
