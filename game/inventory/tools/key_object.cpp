/*
 * Hands a key over to a vehicle and runs its behaviour while it stays there. The object's
 * OnMsgACTA starts that behaviour and sets the holder link, which Manage then reads each unpaused
 * frame to decide whether to offer the hero action. The offer is created in Load, resolved in Init
 * and enabled in Begin; Term unresolves it and ClearRuntime destroys it. Both concrete behaviours
 * share one single-entry state table.
 */
#include "game/inventory/tools/key_object.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

// KeyStateDesc's stateCount of 1 and start state of 0 describe this table, so they have to change
// together with it.
constexpr CActorBehaviorStateRecord kKeyState[1] = {{{0, 0}, -1}};

template <class T>
CBehaviorClassDesc KeyStateDesc(const char* code, CBehaviorClassDesc* parent) {
    return {
        .stateRecordSize = sizeof(CActorBehaviorStateRecord),
        .code = MakeClassCode(code),
        .defaultStartState = 0,
        .parent = parent,
        .entityClass = &CKeyObject::s_ClassDesc,
        .stateCount = 1,
        .size = sizeof(T),
        .factory = &ConstructIn<CBehavior, T>,
        .destroy = &DestroyIn<CBehavior>,
        .stateTable = kKeyState,
    };
}

}  // namespace

CEntityClassDesc CKeyObject::s_ClassDesc = EntityClassDescOf<CKeyObject>(
    MakeClassCode("AKEY"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

// No state table, size or factory is given: this descriptor serves as a parent, and start state -1
// is no index into a table.
CBehaviorClassDesc CKeyObject::s_BehaviorClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_KEY"),
    .defaultStartState = -1,
    .parent = &CInventoryObject::s_BehaviorClassDesc,
    .entityClass = &CKeyObject::s_ClassDesc,
};

CBehaviorClassDesc CKeyTakenBehavior::s_ClassDesc =
    KeyStateDesc<CKeyTakenBehavior>("KEYT", &CObjectTakenBehavior::s_ClassDesc);
CBehaviorClassDesc CKeyVehicleBehavior::s_ClassDesc =
    KeyStateDesc<CKeyVehicleBehavior>("KEYV", &CKeyObject::s_BehaviorClassDesc);

int32_t CKeyObject::OnMsgACTA(CEntity* sender, CMsgACTA& message) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (sender && sender->IsKindOf(MakeClassCode("AVHC"))) {
        if (message.code == 0) {
            SetBehaviorByCode(CKeyVehicleBehavior::s_ClassDesc.code, -1);
            SetLinkedObject(sender, true);
            return 1;
        }
        // Code 1 is answered with 1 even when nothing is linked. It drops the link without
        // choosing another behaviour.
        if (message.code == 1) {
            if (LinkedObject()) linkedObject.Reset();
            return 1;
        }
    }
    return CInventoryObject::OnMsgACTA(sender, message);
}

void CKeyVehicleBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectBehavior::Load(owner, node);
    const oxXMBNode actionable = node.GetChildByName("Actionable");
    // The parameter named owner is the resource bank and hides the member, hence this->owner for
    // the object. Without an array item the action stays null, which is why the later methods test
    // it.
    action = actionable.GetArraySize() > 0
                 ? CreateHeroActionOffer(owner, this->owner, actionable.GetArrayItem(0))
                 : nullptr;
}

void CKeyVehicleBehavior::ClearRuntime() {
    DestroyHeroActionOffer(action);
    // Nulled so that no later call reaches the destroyed offer through the pointer.
    action = nullptr;
    CObjectBehavior::ClearRuntime();
}

void CKeyVehicleBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectBehavior::Init();
    if (action) action->Resolve(bank);
}

void CKeyVehicleBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (action) action->Unresolve();
    CObjectBehavior::Term();
}

void CKeyVehicleBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    BeginCommon(previous, startState, arguments);
    if (CInventoryObject* key = Object()) key->FixDisplay();
    if (action) action->SetEnabled(true);
    LogBegun();
}

void CKeyVehicleBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::End(next);
    // Undoes the FixDisplay of Begin; the two must stay paired.
    if (CInventoryObject* key = Object()) key->ShowByLight();
}

void CKeyVehicleBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectBehavior::Manage();
    // The base has already run by now, so a pause holds back the offer alone.
    if (IsGamePaused() || !action || !owner) return;
    const CInventoryObject* key = Object();
    const CEntity* holder = key ? key->LinkedObject() : nullptr;
    if (holder && holder->IsKindOf(MakeClassCode("CTNR"))) action->UpdateOffer(owner);
}

int32_t CKeyVehicleBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    // The link is set before the common answer runs, so that answer is worked out with the sender
    // already the holder.
    if (message.actionId == 0)
        if (CInventoryObject* key = Object()) key->SetLinkedObject(sender, true);
    return CommonHeroAction(sender, message);
}

void RegisterKeyObjectClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The key's base behaviour is registered ahead of the vehicle behaviour that names it as
    // parent; a repeated call changes nothing.
    RegisterEntityClass(CKeyObject::s_ClassDesc);
    RegisterBehaviorClass(CKeyObject::s_BehaviorClassDesc);
    RegisterBehaviorClass(CKeyTakenBehavior::s_ClassDesc);
    RegisterBehaviorClass(CKeyVehicleBehavior::s_ClassDesc);
}
