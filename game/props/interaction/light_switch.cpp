/*
 * Loads a switch with its light records, finds the lights by id, and runs the four-state behaviour
 * that turns action messages into light changes. Control passes from OnMsgAHPA, which starts a
 * switching state, through Manage, which waits for the animation, to EnterState, which changes the
 * lights once a rest state begins. The lights belong to the entity; the behaviour reaches them
 * through Switch() and keeps only its own state number. Load has to run before Init, because Init
 * looks up the ids that Load stored, and Term wipes those ids again.
 */
#include "game/props/interaction/light_switch.h"

#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint32_t kSwitchClassKind = 0x10;
// Indexed by state, so state 1 (switching on) has animation 30. The order has to agree with the
// State enum and kStateAnims, and the length with stateCount below.
constexpr CActorBehaviorStateRecord kSwitchStates[4] = {
    {{0, 0}, 29}, {{0, 0}, 30}, {{0, 0}, 31}, {{0, 0}, 32}};

// A block written as one record or as a list of them: its first record.
oxXMBNode FirstSwitchRecord(const oxXMBNode& node) {
    if (!node.IsArray()) return node;
    // An empty list gives a default node, because there is no element 0 to read.
    return node.GetArraySize() > 0 ? node.GetArrayItem(0) : oxXMBNode();
}

// A flags word written as a value, as a list or as a flags record: its first value.
uint32_t ReadFlagsWord(const oxXMBNode& node) {
    if (node.IsArray()) return node.GetArraySize() > 0 ? node.GetArrayItem(0).GetUInt32() : 0u;
    // A zero here may be a real 0 or a node that holds no plain value, so both go on to the record
    // reader, whose fallback is 0 as well.
    if (const uint32_t value = node.GetUInt32()) return value;
    return XmbReadFirstIntDefault(node, 0);
}

// This file changes lights only through this pair, so a light's own SwitchOn or SwitchOff runs
// only when its `on` really changes.
void SwitchOn(CLightEntity& light) {
    if (!light.on) light.SwitchOn();
}

void SwitchOff(CLightEntity& light) {
    if (light.on) light.SwitchOff();
}

}  // namespace

CEntityClassDesc CLightSwitch::s_ClassDesc = EntityClassDescOf<CLightSwitch>(
    MakeClassCode("ASLP"), &g_ActorManager, kSwitchClassKind, &CActorEntity::s_ClassDesc);

CBehaviorClassDesc CLightSwitchBehavior::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_SLP"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CLightSwitch::s_ClassDesc,
};

// The start state 0 is only a default: Begin overwrites it from the first light.
CBehaviorClassDesc CLightSwitchBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("SPDF"),
    .defaultStartState = 0,
    .parent = &CLightSwitchBehavior::s_FamilyDesc,
    .entityClass = &CLightSwitch::s_ClassDesc,
    .stateCount = 4,
    .size = sizeof(CLightSwitchBehavior),
    .factory = &ConstructIn<CBehavior, CLightSwitchBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kSwitchStates,
};

void RegisterLightSwitchClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain flag is enough to make repeated calls do nothing, since registration is bound to the
    // main thread.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLightSwitch::s_ClassDesc);
    RegisterBehaviorClass(CLightSwitchBehavior::s_FamilyDesc);
    RegisterBehaviorClass(CLightSwitchBehavior::s_ClassDesc);
}

// ---- The switch

void CLightSwitch::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Load(owner, node);
    LoadLights(owner, node.GetChildByName("Lights"));
    const oxXMBNode actionNode = FirstSwitchRecord(node.GetChildByName("Action"));
    // Read from the same record the offer is built from, so the behaviour can recognise the hero's
    // action by its kind without asking the offer. It is -1 when the key is absent.
    offeredKind = XmbReadInt(actionNode, "IdHeroAction", -1);
    action = CreateHeroActionOffer(owner, this, actionNode);
}

void CLightSwitch::LoadLights(CResourceBank* owner, const oxXMBNode& node) {
    // Cleared before anything can fail, so both early returns leave an empty switch whose loops
    // run zero times.
    lightCapacity = lightCount = 0;
    lights = nullptr;
    const int32_t n = node.IsArray() ? static_cast<int32_t>(node.GetArraySize()) : 0;
    if (n <= 0) return;
    void* memory = ArenaAllocAligned(owner, sizeof(CLightRef) * size_t(n), alignof(CLightRef));
    if (!memory) {
        ObjectLog().Error("Light switch %s: no bank memory for its %d lights\n", name ? name : "?", n);
        return;
    }
    lights = static_cast<CLightRef*>(memory);
    for (int32_t i = 0; i < n; ++i) {
        // Arena memory is raw, so the record is constructed in place. An element without a light
        // id still takes its slot, which keeps the indexes equal to the list's; FirstLightOn
        // depends on index 0.
        CLightRef* record = new (&lights[i]) CLightRef();
        const oxXMBNode item = node.GetArrayItem(uint32_t(i));
        record->flags = ReadFlagsWord(item.GetChildByName("LightFlags"));
        record->lightId = ReadPropertyU64(item, "Light");
    }
    lightCapacity = lightCount = n;
}

void CLightSwitch::ClearRuntime() {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyHeroActionOffer(action);
    action = nullptr;
    offeredKind = -1;
    lightCapacity = lightCount = 0;
    // The records hold only plain values, so dropping the pointer without running destructors
    // loses nothing.
    lights = nullptr;
    CActorEntity::ClearRuntime();
}

void CLightSwitch::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    ResolveLights(bank);
    if (action) action->Resolve(bank);
}

void CLightSwitch::ResolveLights(CResourceBank* owner) {
    for (int32_t i = 0; i < lightCount; ++i) {
        CLightRef& record = lights[i];
        // Cleared first, so a record that is skipped or not found holds null, which the later
        // loops test for.
        record.light = nullptr;
        if (!record.lightId) continue;
        CEntity* found = BehaviorWorld().FindEntity(owner, record.lightId);
        // The cast of a null pointer is null, so one test covers a missing entity and one of
        // another class; `found` then only picks the wording of the log.
        record.light = dynamic_cast<CLightEntity*>(found);
        if (!record.light) {
            ObjectLog().Error("Light switch %s: its light %016llx is %s\n", name ? name : "?",
                              static_cast<unsigned long long>(record.lightId),
                              found ? "not a light" : "not in its bank");
            continue;
        }
        // Only bit 0 counts: flags 0x3 turn the light on, 0x2 turn it off.
        if (record.flags & CLightRef::kStartsOn)
            SwitchOn(*record.light);
        else
            SwitchOff(*record.light);
    }
}

void CLightSwitch::ApplyLights() {
    for (int32_t i = 0; i < lightCount; ++i) {
        CLightEntity* light = lights[i].light;
        if (!light) continue;
        if (lights[i].flags & CLightRef::kStartsOn)
            SwitchOn(*light);
        else
            SwitchOff(*light);
    }
}

void CLightSwitch::SwitchAllOn() {
    for (int32_t i = 0; i < lightCount; ++i)
        if (lights[i].light) SwitchOn(*lights[i].light);
}

void CLightSwitch::SwitchAllOff() {
    for (int32_t i = 0; i < lightCount; ++i)
        if (lights[i].light) SwitchOff(*lights[i].light);
}

// Counts resolved lights only; a record whose light was not found never adds to it.
int32_t CLightSwitch::LightsOn() const {
    int32_t n = 0;
    for (int32_t i = 0; i < lightCount; ++i)
        if (lights[i].light && lights[i].light->on) ++n;
    return n;
}

// Record 0 alone decides. Lights that are on and off, in that order, answer true; off and on
// answer false. An empty list or an unresolved first light also answers false.
bool CLightSwitch::FirstLightOn() const {
    return lightCount > 0 && lights[0].light && lights[0].light->on;
}

void CLightSwitch::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    ApplyLights();
    CEntity::Reset();
}

void CLightSwitch::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    if (action) action->UpdateOffer(this);
}

void CLightSwitch::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (action) action->Unresolve();
    for (int32_t i = lightCount - 1; i >= 0; --i) {
        lights[i].light = nullptr;
        // The count and the array stay, so loops after Term still run but pass over the null
        // lights. With the ids at zero, ResolveLights skips these records too until Load fills in
        // new ones.
        lights[i].lightId = 0;
    }
    CActorEntity::Term();
}

// ---- Its behaviour

CLightSwitch* CLightSwitchBehavior::Switch() const {
    // Null when the owner is absent or of another class, so callers test the result before using
    // it.
    return dynamic_cast<CLightSwitch*>(owner);
}

void CLightSwitchBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The base runs first because startState is a reference: the value written below must be the
    // last one.
    CAnimGraphComponent::Begin(previous, startState, arguments);
    const CLightSwitch* lightSwitch = Switch();
    const bool on = lightSwitch && lightSwitch->FirstLightOn();
    // The state records play 31 for on and 29 for off as the state begins.
    startState = on ? kOn : kOff;
}

void CLightSwitchBehavior::EnterState(int32_t entered, int32_t previous) {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::EnterState(entered, previous);
    CLightSwitch* lightSwitch = Switch();
    if (!lightSwitch) return;
    // A rest state sets the found lights alike, whatever their flags: a pair at on and off is on
    // and on after state 2 begins.
    if (entered == kOff) lightSwitch->SwitchAllOff();
    if (entered == kOn) lightSwitch->SwitchAllOn();
    ObjectLog().Message("Light switch %s: state %d, lights on %d\n",
                        lightSwitch->name ? lightSwitch->name : "?", entered, lightSwitch->LightsOn());
}

bool CLightSwitchBehavior::OwnerAnimDone() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // Without a driver the animation counts as done, so a switching state ends at the next Manage
    // instead of waiting forever.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}

void CLightSwitchBehavior::AdvanceWhenAnimDone() {
    if (OwnerAnimDone()) SetState(kOn);
}

void CLightSwitchBehavior::ReturnWhenAnimDone() {
    if (OwnerAnimDone()) SetState(kOff);
}

void CLightSwitchBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Manage();
    // This step can only ask for kOn, so the test after it does not fire for the same switching
    // state and one call makes at most one change.
    if (state == kSwitchingOn) AdvanceWhenAnimDone();
    if (state == kSwitchingOff) ReturnWhenAnimDone();
}

int32_t CLightSwitchBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    (void)sender;
    ZORVA_ASSERT_MAIN_THREAD();
    int32_t command = message.actionId;
    const CLightSwitch* lightSwitch = Switch();
    // With an offered kind of 12, message 12 becomes a toggle. If the offered kind is itself 30 or
    // 31, it keeps its explicit meaning. The test for `command >= 0` stops a message of -1 from
    // matching the -1 that stands for no offered kind.
    if (lightSwitch && command >= 0 && command == lightSwitch->OfferedActionKind() && command != kCommandOn &&
        command != kCommandOff)
        command = kToggle;
    switch (command) {
        case kToggle:
            // Only a switch at rest in kOn goes to switching off; from 0, 1 or 3 the toggle asks
            // for switching on, so a toggle during switching off turns back towards on.
            SetState(state == kOn ? kSwitchingOff : kSwitchingOn);
            return 1;
        case kCommandOn:
            // Compared with the rest state only, so the command also turns round a switch that is
            // still switching off.
            if (state != kOn) SetState(kSwitchingOn);
            return 1;
        case kCommandOff:
            if (state != kOff) SetState(kSwitchingOff);
            return 1;
        default:
            return 0;
    }
}
