/*
 * Gives a door entity its behaviour and offers the hero the open action while the door can be
 * opened. Load creates the two actions, Init resolves them against the bank, Manage makes the
 * offer, End drops their cameras, and Term and ClearRuntime undo Init and Load. Either action may
 * be null when the data has no record for it, so the steps between Load and ClearRuntime test for
 * that.
 */
#include "game/props/doors/door_behavior.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr CActorBehaviorStateRecord kDoorStates[1] = {{{0, 0}, -1}};

// The data may hold one record or an array of them; of an array the first is used. An empty array
// gives a default node.
oxXMBNode FirstRecord(const oxXMBNode& node) {
    if (!node.IsArray()) return node;
    return node.GetArraySize() > 0 ? node.GetArrayItem(0) : oxXMBNode();
}

CHeroActionOffer* ReadAction(CResourceBank* owner, const oxXMBNode& node, const char* key) {
    const oxXMBNode record = FirstRecord(node.GetChildByName(key));
    return record.HasValue() ? CreateHeroActionOffer(owner, nullptr, record) : nullptr;
}

void DropCamera(CHeroActionOffer* action) {
    if (CCamera* camera = action ? action->PossibleActionCamera() : nullptr)
        static_cast<void>(g_CameraManager.DeactivateCamera(camera, 0.0f));  // not in the stack: nothing to do
}

}  // namespace

// The family entry has neither factory nor state table: it serves as the parent of "DORS", which
// is the one that gets constructed.
CBehaviorClassDesc CDoorBehavior::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_DOR"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CDoor::s_ClassDesc,
};

CBehaviorClassDesc CDoorBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("DORS"),
    .defaultStartState = 0,
    .parent = &CDoorBehavior::s_FamilyDesc,
    .entityClass = &CDoor::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CDoorBehavior),
    .factory = &ConstructIn<CBehavior, CDoorBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kDoorStates,
};

void RegisterDoorBehaviorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Parent before child, as the second descriptor points to the first.
    RegisterBehaviorClass(CDoorBehavior::s_FamilyDesc);
    RegisterBehaviorClass(CDoorBehavior::s_ClassDesc);
}

CDoor* CDoorBehavior::Door() const {
    // Null when the owner is no CDoor, so callers test the result.
    return dynamic_cast<CDoor*>(owner);
}

// The parameter `owner` is the resource bank and hides the member of the same name that Door()
// casts.
void CDoorBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Load(owner, node);
    param1 = XmbReadFloat(node, "Param1", 0.0f);
    param2 = XmbReadFloat(node, "Param2", 0.0f);
    param3 = XmbReadFloat(node, "Param3", 0.0f);
    actionOpen = ReadAction(owner, node, "Action_Open");
    actionClose = ReadAction(owner, node, "Action_Close");
}

void CDoorBehavior::ClearRuntime() {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyHeroActionOffer(actionClose);
    DestroyHeroActionOffer(actionOpen);
    // Nulled so that no later call finds a destroyed action.
    actionClose = actionOpen = nullptr;
    CAnimGraphComponent::ClearRuntime();
}

void CDoorBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Init();
    // After the base Init; Term runs the same steps in reverse order.
    if (actionOpen) actionOpen->Resolve(bank);
    if (actionClose) actionClose->Resolve(bank);
}

void CDoorBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (actionClose) actionClose->Unresolve();
    if (actionOpen) actionOpen->Unresolve();
    CAnimGraphComponent::Term();
}

void CDoorBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The cameras go while the actions still exist and before the base class ends the behaviour.
    DropCamera(actionOpen);
    DropCamera(actionClose);
    CAnimGraphComponent::End(next);
}

void CDoorBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Manage();
    const CDoor* door = Door();
    // The state is read after the base Manage has run, so a change made there counts in this
    // frame.
    if (door && !door->HandlingCharacter() && state == 0) OfferOpenAction();
}

bool CDoorBehavior::OffersOpen() const {
    CDoor* door = Door();
    // The handling test is repeated from Manage because OfferOpenAction and OffersOpen are public
    // and can be called without it.
    if (!door || !actionOpen || door->HandlingCharacter()) return false;
    CPhysDoorSet* set = DoorSetIfMade(door);
    // A door with several leaves is judged by leaf 0 alone. No set yet means no offer.
    const CPhysDoor* first = set ? set->Leaf(0) : nullptr;
    return first && first->CanLatch();
}

void CDoorBehavior::OfferOpenAction() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (OffersOpen()) actionOpen->UpdateOffer(Door());
}
