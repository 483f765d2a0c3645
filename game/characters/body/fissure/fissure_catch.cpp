/*
 * Runs a caught character through approach, hold and release, with its physics controller taken
 * over for that time. SetCatch supplies the catcher and the target matrix, Begin changes the
 * controller's layer and movement flags, and Manage does the work of each frame. Approach steers
 * towards the target until the animation ends, then asks the catcher whom it holds to choose the
 * next state. Entering state 3 and End both go through ReleaseController, so whichever comes first
 * gives the controller back. Reset wipes the catch, so SetCatch has to come after it.
 */
#include "game/characters/body/fissure/fissure_catch.h"

#include "engine/platform/contract.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/root_motion.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/shared_records.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr float kCatchApproachSpeed = 0.2f;
constexpr float kCatchApproachTolerance = 0.01f;
constexpr float kCatchTurnSpeed = 0.2f;
constexpr float kCatchTurnTolerance = 0.01745f;

// The catch point is where the fissure's animation puts the character, so each state keeps what the
// layer plays; the approach and the two holds count as caught.
constexpr CActorBehaviorStateRecord kCatchStates[4] = {
    {{0, 0x200}, kKeepAnim},
    {{0, 0x200}, kKeepAnim},
    {{0, 0x200}, kKeepAnim},
    {{0, 0}, kKeepAnim},
};

bool IsNpc(const CEntity* entity) {
    return entity && entity->IsKindOf(MakeClassCode("ANPC"));
}

}  // namespace

// No factory, size or state table is given here, so only the concrete descriptors that name this
// one as parent can be built. The links are plain addresses and do not depend on which descriptor
// is initialised first.
CBehaviorClassDesc CCharFissureCatchBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CFIS"),
    .defaultStartState = -1,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
};

// No NPC entity class exists to own it, so the character class stands as its owner.
CBehaviorClassDesc CCharFissureCatchBehavior::s_NpcClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPFC"),
    .defaultStartState = 0,
    .parent = &CCharFissureCatchBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 4,
    .size = sizeof(CCharFissureCatchBehavior),
    .factory = &CreateFissureCatchBehavior,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCatchStates,
};

// Constructs in the caller's memory, which must have room for sizeof(CCharFissureCatchBehavior),
// the size that the "NPFC" descriptor states.
CBehavior* CreateFissureCatchBehavior(void* memory) {
    return ConstructIn<CBehavior, CCharFissureCatchBehavior>(memory);
}

const void* FissureCatchStateTable() {
    return kCatchStates;
}

void RegisterFissureCatchClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CCharFissureCatchBehavior::s_ClassDesc);
    RegisterBehaviorClass(CCharFissureCatchBehavior::s_NpcClassDesc);
}

// Manage calls this on every frame of a hold, so the timer is zeroed only by the call that sets
// the latch; zeroing it each time would keep it from ever growing.
void RaiseNpcFlag(CNpcFlagRecord& record) {
    record.value = 1;
    if (!record.latched) {
        record.latched = 1;
        record.timer = 0.0f;
    }
}

void LowerNpcFlag(CNpcFlagRecord& record) {
    record.value = 0;
    if (record.latched) {
        record.latched = 0;
        record.timer = 0.0f;
    }
}

CCharFissureCatchBehavior::CCharFissureCatchBehavior() = default;

// Null without an owner or a body, or when the body is another kind of controller; callers test
// for that and leave the physics alone.
CCharacterPhysController* CCharFissureCatchBehavior::Controller() const {
    return owner ? dynamic_cast<CCharacterPhysController*>(owner->body) : nullptr;
}

// Null for an owner that is not an NPC, which is how the same code serves other characters: each
// caller skips its flag step.
CNpcFlagRecord* CCharFissureCatchBehavior::CaughtFlag() const {
    if (!IsNpc(owner)) return nullptr;
    auto* flags = dynamic_cast<INpcFlags*>(owner);
    return flags ? flags->NpcFlagRecord(kCaughtFlag) : nullptr;
}

void CCharFissureCatchBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Reset();
    targetValid = 0;
    target = kMat44Identity;
    catcher.Reset();
}

// targetValid goes up last and only here; until then Approach plays out the animation without
// moving the controller.
void CCharFissureCatchBehavior::SetCatch(CEntity* entity, const Mat44& matrix) {
    catcher.Assign(entity);
    target = matrix;
    targetValid = 1;
}

void CCharFissureCatchBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Begin(previous, startState, arguments);
    if (CCharacterPhysController* controller = Controller()) {
        controller->SetCollisionLayer(kCaughtLayer);
        controller->movementFlags = kCaughtMovementFlags;
    }
    if (CNpcFlagRecord* flag = CaughtFlag()) RaiseNpcFlag(*flag);
}

void CCharFissureCatchBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::End(next);
    ReleaseController();
}

// Released on entry to the state rather than at End, because FollowAnimation needs the free
// controller while the rest of the animation plays.
void CCharFissureCatchBehavior::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    if (entered == kReleased) ReleaseController();
}

void CCharFissureCatchBehavior::LeaveState(int32_t left, int32_t next) {
    CCharacterBehavior::LeaveState(left, next);
    if (left == kApproaching) ZeroControllerVelocities();
}

// May run twice, on entering state 3 and again from End. The second pass writes its values afresh
// and does not rely on the first having run.
void CCharFissureCatchBehavior::ReleaseController() {
    if (CCharacterPhysController* controller = Controller()) {
        const bool hero = owner == static_cast<CEntity*>(g_Hero);
        // The hero has a fixed layer; for others the layer is looked up from the controller's
        // current motion type.
        controller->SetCollisionLayer(hero ? kHeroLayer
                                           : static_cast<uint32_t>(LookupModeTable(
                                                 static_cast<int32_t>(controller->GetMotionType()), false)));
        controller->movementFlags = kFreeMovementFlags;
    }
    if (CNpcFlagRecord* flag = CaughtFlag()) LowerNpcFlag(*flag);
}

void CCharFissureCatchBehavior::ZeroControllerVelocities() {
    if (CCharacterPhysController* controller = Controller()) {
        controller->SetLinearVelocity({0, 0, 0, 0});
        controller->SetAngularVelocity({0, 0, 0, 0});
    }
}

void CCharFissureCatchBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Manage();
    if (CNpcFlagRecord* flag = CaughtFlag()) {
        // States 0 to 2 carry 0x200, which is in the mask, and state 3 carries nothing, so a
        // release lowers the flag here as well.
        if (CurrentStateHasFlags(kHeldStateMask))
            RaiseNpcFlag(*flag);
        else
            LowerNpcFlag(*flag);
    }
    // States 1 and 2 have no step of their own: the character stays as it is until a release
    // message or a change of state from elsewhere.
    if (state == kApproaching)
        Approach(GameFrameTime());
    else if (state == kReleased)
        FollowAnimation();
}

void CCharFissureCatchBehavior::Approach(float dt) {
    CCharacterPhysController* controller = Controller();
    if (controller && targetValid) {
        // Row 3 of the target is its position and row 2 its forward axis, so the move and the turn
        // are steered separately.
        PhysControllerMoveTowards(*controller, target.r[3], kCatchApproachSpeed, dt, kCatchApproachTolerance);
        PhysControllerTurnTowards(*controller, target.r[2], kCatchTurnSpeed, dt, kCatchTurnTolerance);
    }
    const CActorAnimDriver* driver = OwnerDriver();
    // The end of the main layer's animation ends the approach, not arrival at the target; without
    // a driver the state stays at 0.
    if (!driver || !driver->IsLayerFinishing(0, 0.0f)) return;
    const auto* holder = dynamic_cast<const IFissureCatcher*>(static_cast<CEntity*>(catcher.value));
    const CEntity* held = holder ? holder->HeldEntity() : nullptr;
    // A lost catcher, or one without IFissureCatcher, gives a null held entity and so state 2.
    // Only a catcher holding the hero sends this character straight to state 3.
    SetState(held && held->IsKindOf(MakeClassCode("AHRO")) ? kReleased : 2);
}

void CCharFissureCatchBehavior::FollowAnimation() {
    CActorEntity* actor = OwnerActor();
    if (!actor) return;
    ApplyRootMotionToBody(*actor, false, false, false, nullptr, false);
    const CActorAnimDriver* driver = OwnerDriver();
    // Tested after the root motion, so the last frame's movement is still applied. The change of
    // behaviour stays the final step because it replaces this one.
    if (driver && driver->IsLayerFinishing(0, 0.0f)) actor->SetBehavior(actor->beginBehavior, -1);
}

int32_t CCharFissureCatchBehavior::OnMsgFissureRelease(CEntity*, CMsgEntFissureRelease&) {
    SetState(kReleased);
    return 1;
}

void CCharFissureCatchBehavior::CopyCatchRequest(CFissureCatchRequest& destination,
                                                 const CFissureCatchRequest& source) {
    // The source's own unset words are not read, so whatever they hold does not reach the copy.
    destination.unset[0] = destination.unset[1] = -1;
    for (int i = 0; i < 6; ++i)
        destination.words[i] = source.words[i];
    destination.flag = source.flag;
    destination.extra[0] = source.extra[0];
    destination.extra[1] = source.extra[1];
}
