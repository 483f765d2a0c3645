/*
 * Implements an actor's waiting behaviour and the class descriptor from which it is built. Load
 * makes the waiting set and the action offer, and Init then prepares them and turns the stored id
 * into a behaviour pointer. While the behaviour runs, Manage feeds both every frame, and the AHPA
 * message ends the wait by giving the owner another behaviour. The set, the offer and the switch
 * behaviour may each be null, so their uses are guarded.
 */
#include "game/characters/actor/actor_idle_behavior.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// The one state plays animation 0.
constexpr CActorBehaviorStateRecord kIdleStates[1] = {{{0, 0}, 0}};

}  // namespace

CBehaviorClassDesc CActorIdleBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("ACST"),
    .defaultStartState = 0,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CActorIdleBehavior),
    .factory = &ConstructIn<CBehavior, CActorIdleBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kIdleStates,
};

void RegisterActorIdleBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CActorIdleBehavior::s_ClassDesc);
}

void CActorIdleBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    waitAnims = CWaitAnims::Create(owner, node.GetChildByName("WaitingAnimations"));
    const oxXMBNode actionable = node.GetChildByName("Actionable");
    action = actionable.GetArraySize() > 0
                 ? CreateHeroActionOffer(owner, this->owner, actionable.GetArrayItem(0))
                 : nullptr;
    switchBehaviorId = ReadPropertyU64(node, "SwitchToBehaviorIfAction");
}

void CActorIdleBehavior::ClearRuntime() {
    // The set's destructor is called by hand because delete would also try to free memory that
    // belongs to the bank. Nulling the pointer lets a second call skip the block.
    if (waitAnims) {
        waitAnims->Clear();
        waitAnims->~CWaitAnims();
        waitAnims = nullptr;
    }
    DestroyHeroActionOffer(action);
    action = nullptr;
    CActorBehavior::ClearRuntime();
}

void CActorIdleBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::Init();
    if (waitAnims) waitAnims->Prepare();
    if (action) action->Resolve(bank);
    // An id of 0 means no switch was configured and skips the lookup. The dynamic_cast also gives
    // null when the id names an object that is not a behaviour.
    switchBehavior = switchBehaviorId
                         ? dynamic_cast<CBehavior*>(CResourceBank::FindInTypeTables(bank, switchBehaviorId))
                         : nullptr;
}

void CActorIdleBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (action) action->Unresolve();
    switchBehavior = nullptr;
    CActorBehavior::Term();
}

void CActorIdleBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::Begin(previous, startState, arguments);
    if (waitAnims) waitAnims->Restart();
}

void CActorIdleBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::End(next);
    // Without an action there is no camera to drop, so the condition yields null and the manager
    // is not called.
    if (CCamera* camera = action ? action->PossibleActionCamera() : nullptr)
        static_cast<void>(g_CameraManager.DeactivateCamera(camera, 0.0f));  // not in the stack: nothing to do
    if (waitAnims) waitAnims->ResetSpeed(*this);
}

void CActorIdleBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::Manage();
    if (waitAnims) waitAnims->Update(*this, GameFrameTime());
    if (action && owner) action->UpdateOffer(owner);
}

int32_t CActorIdleBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    (void)sender;
    if (message.actionId != 0 || !owner) return 0;
    // With no switch behaviour the owner still gets the call, with null and state -1. Otherwise
    // the new behaviour begins in its class's default start state, 0 for a class described like
    // this one.
    owner->SetBehavior(switchBehavior, switchBehavior && switchBehavior->classDesc
                                           ? switchBehavior->classDesc->defaultStartState
                                           : -1);
    return 1;
}
