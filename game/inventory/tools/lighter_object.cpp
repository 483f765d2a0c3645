/*
 * Takes a held lighter through opening, striking, burning and closing, and asks for fire around it
 * while it is lit. StartLighting and StartClosing set the first state of a sequence, and the
 * behaviour's Step moves on as each animation ends. Entering the burning state calls Ignite and
 * leaving it calls Extinguish, which switch state bit, flame effect and light together. Hero
 * actions 2 and 3 call the same two methods directly, without touching the behaviour's state.
 */
#include "game/inventory/tools/lighter_object.h"

#include "engine/fx/effects/fx_node.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/tools/ignition.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

// Each state plays the lighter's transition of its own number as it is entered.
constexpr CActorBehaviorStateRecord kLighterStates[6] = {{{0, 0}, 0}, {{0, 0}, 1}, {{0, 0}, 2},
                                                         {{0, 0}, 3}, {{0, 0}, 4}, {{0, 0}, 5}};
constexpr float kFlameScale = 0.5f;

}  // namespace

CEntityClassDesc CLighterObject::s_ClassDesc = EntityClassDescOf<CLighterObject>(
    MakeClassCode("ALIG"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

CBehaviorClassDesc CLighterObject::s_BehaviorClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_LIG"),
    .classFlagsHigh = 0xFFFFFFFFu,
    .defaultStartState = -1,
    .parent = &CInventoryObject::s_BehaviorClassDesc,
    .entityClass = &CLighterObject::s_ClassDesc,
};

// stateCount has to equal the number of entries in kLighterStates, and the start state 0 is its
// first.
CBehaviorClassDesc CLighterBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("BLIG"),
    .defaultStartState = 0,
    .parent = &CObjectTakenBehavior::s_ClassDesc,
    .entityClass = &CLighterObject::s_ClassDesc,
    .stateCount = 6,
    .size = sizeof(CLighterBehavior),
    .factory = &ConstructIn<CBehavior, CLighterBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kLighterStates,
};

// ---- The lighter ------------------------------------------------------------------------------------------

void CLighterObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    fireRadius = XmbReadFloat(node, "FireRadius", 0.1f);
    firePower = XmbReadFloat(node, "FirePower", 100.0f);
    // Put back to its defaults first, so that loading data without a flame effect does not keep
    // the one read before.
    flameFx = CCarriedFx();
    if (node.FindChild("FxSwitchedOn") >= 0)
        CCarriedFx::ReadProperties(flameFx, node.GetChildByName("FxSwitchedOn"));
    light.Read(node);
}

void CLighterObject::ClearRuntime() {
    light.Clear();
    CInventoryObject::ClearRuntime();
}

void CLighterObject::Init() {
    CInventoryObject::Init();
    // Id 0 means that no flame is wanted and passes silently. An id that is not found is logged,
    // and the lighter still works with its light alone, since Ignite tests the effect.
    flameFx.effect = flameFx.fxId ? EntityWorld().FindFxResource(bank, flameFx.fxId) : nullptr;
    if (flameFx.fxId && !flameFx.effect)
        ObjectLog().Error("Lighter %s: flame effect %016llX is not in its bank\n", name,
                          static_cast<unsigned long long>(flameFx.fxId));
    light.Resolve(bank, "Lighter", name);
    light.ApplyStartState();
}

void CLighterObject::Term() {
    // The running flame is released while its handle is still known; clearing the handle then
    // prevents a second release.
    if (flameFx.handle.instance) ReleaseFxLink(flameFx.handle);
    flameFx.handle = {};
    flameFx.effect = nullptr;
    FixDisplay();  // its light leaves its lists before it is forgotten
    light.Forget();
    CInventoryObject::Term();
}

void CLighterObject::Reset() {
    light.ApplyStartState();
    CInventoryObject::Reset();
}

IScriptLight* CLighterObject::Light() const {
    return light.Script();
}

CLighterBehavior* CLighterObject::Behavior() const {
    CBehavior* running = runningBehavior;
    // The descriptor must match exactly, which is what makes the static cast valid. Under any
    // other behaviour the result is null, and StartLighting and StartClosing do nothing.
    return running && running->classDesc == &CLighterBehavior::s_ClassDesc
               ? static_cast<CLighterBehavior*>(running)
               : nullptr;
}

bool CLighterObject::FlameRunning() const {
    return flameFx.handle.instance && flameFx.handle.IsValid() && flameFx.handle.IsEnabled();
}

void CLighterObject::Ignite() {
    SetStateBit0(true);
    if (flameFx.effect) {
        StartFxLink(flameFx, true, false, kFlameScale);
        // Updated after the objects of the frame, so the flame stands where the lighter is drawn.
        if (oxFxFx* flame = flameFx.handle.Get()) flame->flags |= kFxLateUpdate;
    }
    // Outside the effect test, so a lighter without a flame effect still gives light.
    light.Switch(true);
}

void CLighterObject::Extinguish() {
    SetStateBit0(false);
    light.Switch(false);
    if (flameFx.handle.instance) ReleaseFxLink(flameFx.handle);
    // With the handle cleared, a second call releases nothing. That happens when hero action 3
    // puts out a burning lighter and the burning state is left afterwards.
    flameFx.handle = {};
}

void CLighterObject::StartLighting() {
    // Any state but burning goes to opening, so a lighter that is just closing can be lit again
    // without waiting.
    if (CLighterBehavior* behavior = Behavior(); behavior && behavior->state != kBurning)
        behavior->SetState(kOpening);
}

void CLighterObject::StartClosing() {
    if (CLighterBehavior* behavior = Behavior(); behavior && behavior->state != kClosed)
        behavior->SetState(kClosing);
}

// ---- Held -------------------------------------------------------------------------------------------------

CLighterObject* CLighterBehavior::Lighter() const {
    return dynamic_cast<CLighterObject*>(owner);
}

void CLighterBehavior::EnterState(int32_t entered, int32_t previous) {
    CObjectTakenBehavior::EnterState(entered, previous);
    if (entered == CLighterObject::kBurning)
        if (CLighterObject* lighter = Lighter()) lighter->Ignite();
}

void CLighterBehavior::LeaveState(int32_t left, int32_t next) {
    CObjectTakenBehavior::LeaveState(left, next);
    // Tied to leaving the state rather than to closing, so the flame goes out whichever state
    // comes next.
    if (left == CLighterObject::kBurning)
        if (CLighterObject* lighter = Lighter()) lighter->Extinguish();
}

void CLighterBehavior::Manage() {
    CObjectTakenBehavior::Manage();
    // During a pause neither ignition requests nor state changes happen, though the base has had
    // its turn.
    if (IsGamePaused()) return;
    Step();
}

bool CLighterBehavior::AnimationEnded() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // No driver or no graph counts as ended, since otherwise such a lighter would stay in opening
    // for good. It then moves on one state per Step.
    return !driver || !driver->HasGraph() || driver->IsLayerFinishing(layerId, 0.0f);
}

void CLighterBehavior::Step() {
    CLighterObject* lighter = Lighter();
    if (!lighter) return;
    // Sent anew each unpaused frame while lit, from the lighter's current position, so the box
    // follows the hand. It comes before the state change below and so goes by the state the frame
    // began with.
    if (lighter->IsLit())
        QueueIgnition(IgnitionBoxAround(lighter->worldMatrix.r[3], lighter->fireRadius, lighter->firePower));
    // Held, the lighter is drawn as its light says, so that a burning one stays out of its own flame's
    // light views.
    lighter->ShowByLight();
    switch (state) {
        case CLighterObject::kOpening:
        case CLighterObject::kStriking:
        case CLighterObject::kClosing:
            // Adding 1 relies on the state constants being numbered in playing order; inserting or
            // moving one changes what follows what.
            if (AnimationEnded()) SetState(state + 1);
            break;
        case CLighterObject::kClosedAgain:
            // The sequence returns to its start by name, since there is no next number to step to.
            if (AnimationEnded()) SetState(CLighterObject::kClosed);
            break;
        // Closed and burning have no end of their own: they last until StartLighting, StartClosing
        // or another SetState moves them on.
        default:
            break;
    }
}

int32_t CLighterBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    CLighterObject* lighter = Lighter();
    // Actions 2 and 3 return 0 without reaching the taken behaviour. As the state does not change,
    // a lighter lit this way while closed gets no Extinguish from Step; action 3 puts it out.
    if (lighter && message.actionId == 2) {
        lighter->Ignite();
        return 0;
    }
    if (lighter && message.actionId == 3) {
        lighter->Extinguish();
        return 0;
    }
    return CObjectTakenBehavior::OnMsgAHPA(sender, message);
}

void RegisterLighterObjectClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLighterObject::s_ClassDesc);
    // The base behaviour class goes in before the held one; the flag above makes later calls
    // return at once.
    RegisterBehaviorClass(CLighterObject::s_BehaviorClassDesc);
    RegisterBehaviorClass(CLighterBehavior::s_ClassDesc);
}
