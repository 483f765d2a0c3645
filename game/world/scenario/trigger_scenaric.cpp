/*
 * Runs scenario triggers: condition lists decide when a trigger switches on or off, and a switch
 * passes on to other triggers and to the entities its conditions collected. Load fills the lists,
 * Init resolves them and sets the start state, and Manage then runs the frame: due delayed
 * switches, the on lists, the off lists. Events from other triggers skip the lists and go straight
 * to the switching code. Active triggers are also listed in one global manager, which hands them
 * broadcast custom messages; the active flag and that listing are changed together.
 */
#include "game/world/scenario/trigger_scenaric.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/objects/registry/object_registration.h"
#include "game/world/scenario/action_triggers.h"

CTriggerScenaricManager g_TriggerScenaricManager;

// The "TGSC" code is what AsTrigger tests before it casts an entity to a trigger.
CEntityClassDesc CTriggerScenaric::s_ClassDesc =
    EntityClassDescOf<CTriggerScenaric>(MakeClassCode("TGSC"), &g_EntityManager, 0x1, &CEntity::s_ClassDesc);

CMsgScriptName CMsgTriggerScenaricEvent::s_ScriptName = {"OnMsgTriggerScenaricEvent", 69, nullptr};
// Only addresses of the other descriptors are stored, so the order in which these statics are
// initialised does not matter.
CMsgClassInfo CMsgTriggerScenaricEvent::s_ClassInfo = {MakeClassCode("VEST"), &CTriggerScenaric::s_ClassDesc,
                                                       &CEntityBehavior::s_ClassDesc,
                                                       &CMsgTriggerScenaricEvent::s_ScriptName, nullptr};

// Load fills idLists[i] from key i, so the order here must match the list constants Switch uses;
// swapping two keys would swap their effects.
const char* const kTriggerIdListKeys[CTriggerScenaric::kIdListCount] = {
    "TriggersToEnableWhenOn",   "TriggersToDisableWhenOn", "TriggersToEnableWhenOff",
    "TriggersToDisableWhenOff", "TriggersToMakeOnWhenOn",  "TriggersToMakeOffWhenOn",
    "TriggersToMakeOnWhenOff",  "TriggersToMakeOffWhenOff"};

namespace {

// Same rule as the id list keys: the position of a key is the index EvaluateLists and Manage use
// for that list.
constexpr const char* kConditionListKeys[CTriggerScenaric::kConditionListCount] = {
    "OnRequiredTriggers", "OnForbiddenTriggers", "OffRequiredTriggers", "OffForbiddenTriggers"};

// The trigger number of a "TriggerMsg": a decimal integer as strtol reads it ("12abc" is 12); a number
// outside the int range matches no condition.
bool ParseTriggerNumber(const char* text, int32_t& out) {
    if (!text) return false;
    // strtol sets errno only on failure, so an ERANGE left by an earlier call would reject a good
    // number if it were not cleared here.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text) {
        // Text such as "abc" therefore counts as message 0 and is still delivered, while a null
        // text is refused.
        out = 0;  // no digits: 0, as the C library's reading gives
        return true;
    }
    // Both tests are needed: with a 64-bit long, "3000000000" parses without ERANGE and only the
    // range check refuses it; with a 32-bit long only ERANGE tells.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

}  // namespace

int32_t CMsgTriggerScenaricEvent::EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message) {
    // The delivery lets only entities of the class chain "TGSC" reach this thunk.
    return static_cast<CTriggerScenaric&>(receiver).HandleTriggerEvent(
        sender, static_cast<CMsgTriggerScenaricEvent&>(message));
}

// ---- Manager --------------------------------------------------------------------------------------------

bool CTriggerScenaricManager::Append(CTriggerScenaric& trigger) {
    // The cap also protects BroadcastCustomMessage, which copies the list into an array of
    // kPoolSize entries. Duplicates are not checked here; ActivateTrigger avoids them through the
    // active flag.
    if (active_.size() >= kPoolSize) return false;
    // The whole capacity is reserved at the first use, so later appends do not reallocate.
    if (active_.capacity() < kPoolSize) active_.reserve(kPoolSize);
    active_.push_back(&trigger);
    return true;
}

// False when the trigger is not listed, which is a normal case: the destructor, Term and
// ResetTriggerState call it without knowing.
bool CTriggerScenaricManager::Remove(CTriggerScenaric& trigger) {
    const auto at = std::find(active_.begin(), active_.end(), &trigger);
    if (at == active_.end()) return false;
    active_.erase(at);
    return true;
}

bool CTriggerScenaricManager::Holds(const CTriggerScenaric& trigger) const {
    return std::find(active_.begin(), active_.end(), &trigger) != active_.end();
}

void CTriggerScenaricManager::BroadcastCustomMessage(CMsgEntCustom& message) {
    // A handler may deactivate triggers (its own or others'): walk a copy.
    CTriggerScenaric* listed[kPoolSize];
    // The count is fixed before the first handler runs, so triggers activated during the broadcast
    // do not get this message, and ones deactivated during it still do.
    const size_t count = active_.size();
    std::copy(active_.begin(), active_.end(), listed);
    for (size_t i = 0; i < count; ++i)
        listed[i]->OnMsgCustom(nullptr, message);
}

// ---- Trigger --------------------------------------------------------------------------------------------

CTriggerScenaric::~CTriggerScenaric() {
    // The manager holds plain pointers, so a trigger must leave the list before its memory goes.
    g_TriggerScenaricManager.Remove(*this);
}

void CTriggerScenaric::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::ReadProperties(owner, node);
    enabledAtStart = ReadPropertyBool(node, "EnabledAtStart", 1);
    // A negative value wraps in the cast: -1 becomes 4294967295.
    maxActivations = uint32_t(XmbReadInt(node, "MaxNumActivations", 0));
    onDelayTime = XmbReadFloat(node, "OnDelayTime", 0.0f);
    onOffAtInitTerm = ReadPropertyBool(node, "TriggsOnOffAtInitTerm", 0);
    // Both contexts return to their defaults first, so that a second Load without these nodes does
    // not keep the old ones.
    onHeroContext = CCameraContextCondition{};
    offHeroContext = CCameraContextCondition{};
    if (node.FindChild("OnHeroContext") >= 0) onHeroContext.Read(node.GetChildByName("OnHeroContext"));
    if (node.FindChild("OffHeroContext") >= 0) offHeroContext.Read(node.GetChildByName("OffHeroContext"));
    for (uint32_t list = 0; list < kConditionListCount; ++list) {
        const oxXMBNode array = node.GetChildByName(kConditionListKeys[list]);
        conditions[list].clear();
        // The size is clamped at 0 because a negative array size would turn into a huge size_t.
        conditions[list].resize(size_t(std::max(array.GetArraySize(), 0)));
        for (int32_t i = 0; i < array.GetArraySize(); ++i)
            conditions[list][size_t(i)].Read(owner, array.GetArrayItem(i));
    }
    for (uint32_t list = 0; list < kIdListCount; ++list) {
        const oxXMBNode array = node.GetChildByName(kTriggerIdListKeys[list]);
        idLists[list].clear();
        for (int32_t i = 0; i < array.GetArraySize(); ++i) {
            // Only the id is known at load time; Init looks up the object.
            idLists[list].push_back({array.GetArrayItem(i).GetUInt64(), nullptr});
        }
    }
}

void CTriggerScenaric::ClearRuntime() {
    for (auto& list : conditions) {
        for (size_t i = list.size(); i-- > 0;)
            if (list[i].condition) list[i].condition->ClearRuntime();
        // Clearing the list destroys the conditions it owns, so their own ClearRuntime has to come
        // first.
        list.clear();
    }
    for (auto& list : idLists)
        list.clear();
    CEntity::ClearRuntime();
}

// The call through the member pointer is still virtual, so each kind runs its own override. Items
// without a condition, such as those of an unknown type, are skipped.
void CTriggerScenaric::ForEachItem(void (CTriggerCondition::*operation)()) {
    for (auto& list : conditions)
        for (CTriggerConditionItem& item : list)
            if (item.condition) (item.condition.get()->*operation)();
}

void CTriggerScenaric::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    for (auto& list : conditions)
        for (CTriggerConditionItem& item : list)
            if (item.condition) {
                // The owner is set before Resolve so that the condition can already reach its
                // trigger there.
                item.condition->owner = this;
                item.condition->Resolve(bank);
            }
    for (auto& list : idLists)
        for (EntityRef& ref : list)
            ref.object = ref.id && bank ? BehaviorWorld().FindEntity(bank, ref.id) : nullptr;
    // Comes last because it may activate the trigger, which arms the conditions resolved above.
    ResetTriggerState();
}

void CTriggerScenaric::Enable() {
    CEntity::Enable();
    ForEachItem(&CTriggerCondition::Arm);
    // This switch on ignores the condition lists and OnDelayTime, but it counts as an activation
    // unless Switch refuses it.
    if (active && onOffAtInitTerm) {
        std::vector<CEntity*> none;
        if (Switch(true, none)) SwitchOnCounted(none);
    }
}

void CTriggerScenaric::Disable() {
    CEntity::Disable();
    ForEachItem(&CTriggerCondition::Term);
}

void CTriggerScenaric::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Reset();
    ForEachItem(&CTriggerCondition::Reset);
    ResetTriggerState();
}

void CTriggerScenaric::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The final switch off must run before the code below, as Switch sends to the objects in
    // idLists and those pointers are about to be cleared.
    if (active && onOffAtInitTerm) {
        std::vector<CEntity*> none;
        if (Switch(false, none) && AtMaxActivations()) DeactivateTrigger();
    }
    for (size_t l = kConditionListCount; l-- > 0;)
        for (size_t i = conditions[l].size(); i-- > 0;)
            if (conditions[l][i].condition) conditions[l][i].condition->Unresolve();
    for (auto& list : idLists)
        for (EntityRef& ref : list)
            ref.object = nullptr;
    g_TriggerScenaricManager.Remove(*this);
    active = 0;
    CEntity::Term();
}

CTriggerScenaric* CTriggerScenaric::AsTrigger(CEntity* entity) {
    return entity && entity->IsKindOf(s_ClassDesc.code) ? static_cast<CTriggerScenaric*>(entity) : nullptr;
}

// Calling it on an active trigger only arms the conditions again. A trigger already at its maximum
// becomes active with its conditions left as they were.
void CTriggerScenaric::ActivateTrigger() {
    if (!AtMaxActivations())
        for (auto& list : conditions)
            for (CTriggerConditionItem& item : list)
                if (item.condition) item.condition->SetArmed(true);
    if (!active) {
        // Without a free node the trigger works but hears no broadcast custom message.
        g_TriggerScenaricManager.Append(*this);
        active = 1;
    }
}

void CTriggerScenaric::DeactivateTrigger() {
    // Disarming is done even when the trigger is inactive: conditions start out armed, and
    // ResetTriggerState relies on this for a trigger that is not enabled at start.
    for (auto& list : conditions)
        for (CTriggerConditionItem& item : list)
            if (item.condition) item.condition->SetArmed(false);
    if (active) {
        g_TriggerScenaricManager.Remove(*this);
        active = 0;
    }
}

// The flag and the count are cleared before ActivateTrigger, which lists the trigger only when it
// is inactive and arms conditions only below the maximum. Clearing the timers drops delayed
// switches still waiting.
void CTriggerScenaric::ResetTriggerState() {
    active = 0;
    activationCount = 0;
    g_TriggerScenaricManager.Remove(*this);
    if (enabledAtStart)
        ActivateTrigger();
    else
        DeactivateTrigger();
    std::fill(std::begin(onDelayTimers), std::end(onDelayTimers), 0.0f);
}

// True when every required condition fired and no forbidden one did. An item without a condition
// never counts as fired, so it blocks a required list and has no effect in a forbidden one. After
// a false result, receivers may hold a partial list.
bool CTriggerScenaric::EvaluateLists(bool on, std::vector<CEntity*>& receivers) {
    receivers.clear();
    if (CameraContextBecomesInvalid(on ? onHeroContext : offHeroContext)) return false;
    const auto& required = conditions[on ? kOnRequired : kOffRequired];
    const auto& forbidden = conditions[on ? kOnForbidden : kOffForbidden];
    // Without this, an empty required list would pass the loop below and fire on every frame.
    if (required.empty()) return false;
    for (const CTriggerConditionItem& item : forbidden)
        if (item.Fired()) return false;
    for (const CTriggerConditionItem& item : required) {
        if (!item.Fired()) return false;
        // Entities are merged once each: two zones that collected {A, B} and {B, C} give A, B, C.
        // The condition cannot be null here, since Fired was true.
        if (const std::vector<CEntity*>* collected = item.condition->Receivers())
            for (CEntity* entity : *collected)
                if (std::find(receivers.begin(), receivers.end(), entity) == receivers.end())
                    receivers.push_back(entity);
    }
    return true;
}

// The order matters for a trigger in several lists. HandleTriggerEvent ignores events while
// inactive, so enabling comes before the events and disabling after them: a trigger both enabled
// and made on does switch. False means OnSwitchOn or OnSwitchOff refused; the linked triggers have
// been told by then, but no state message goes out and callers do not count the activation.
bool CTriggerScenaric::Switch(bool on, std::vector<CEntity*>& receivers) {
    const auto& enable = idLists[on ? kEnableWhenOn : kEnableWhenOff];
    const auto& makeOn = idLists[on ? kMakeOnWhenOn : kMakeOnWhenOff];
    const auto& makeOff = idLists[on ? kMakeOffWhenOn : kMakeOffWhenOff];
    const auto& disable = idLists[on ? kDisableWhenOn : kDisableWhenOff];
    // Entries that are not triggers are skipped: activation works on trigger fields.
    for (const EntityRef& slot : enable)
        if (CTriggerScenaric* trigger = AsTrigger(slot.object)) trigger->ActivateTrigger();
    CMsgTriggerScenaricEvent event(1);
    for (const EntityRef& slot : makeOn)
        if (slot.object) event.Send(this, slot.object);
    event.value = 0;
    for (const EntityRef& slot : makeOff)
        if (slot.object) event.Send(this, slot.object);
    for (const EntityRef& slot : disable)
        if (CTriggerScenaric* trigger = AsTrigger(slot.object)) trigger->DeactivateTrigger();
    if (!(on ? OnSwitchOn() : OnSwitchOff())) return false;
    CMsgEntTriggerScenaric state;
    state.on = on ? 1 : 0;
    state.Send(this, this);
    for (CEntity* entity : receivers) {
        state.Send(this, entity);
        if (on)
            OnReceiverSwitchedOn(*entity);
        else
            OnReceiverSwitchedOff(*entity);
    }
    if (!on) ObjectLog().Message("Trigger %s off (%u receivers)\n", name, uint32_t(receivers.size()));
    return true;
}

void CTriggerScenaric::SwitchOnCounted(std::vector<CEntity*>& receivers) {
    ++activationCount;
    ObjectLog().Message("Trigger %s on (count %u, %u receivers)\n", name, activationCount,
                        uint32_t(receivers.size()));
    // With off conditions present, the trigger stays active at its maximum so that it can still
    // switch off; Manage or HandleTriggerEvent deactivates it after that.
    if (AtMaxActivations() && conditions[kOffRequired].empty()) DeactivateTrigger();
}

// A delayed switch does not keep its receivers: Manage later switches with an empty list. When
// every timer is running, the decision is dropped.
void CTriggerScenaric::SwitchOnOrDelay(bool useDelay, std::vector<CEntity*>& receivers) {
    if (useDelay && onDelayTime > 0.0f) {
        // One timer per decision: each decision gives one delayed switch.
        for (float& timer : onDelayTimers)
            if (timer <= 0.0f) {
                timer = onDelayTime;
                break;
            }
        return;
    }
    if (Switch(true, receivers)) SwitchOnCounted(receivers);
}

void CTriggerScenaric::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Manage();
    if (!active) return;
    std::vector<CEntity*> receivers;
    if (!AtMaxActivations()) {
        if (onDelayTime > 0.0f) {
            const float dt = GameFrameTime();
            for (float& timer : onDelayTimers) {
                if (timer <= 0.0f) continue;
                // With a delay of 0.5 and frames of 0.2, the timer goes 0.3, 0.1, then below zero,
                // so the switch falls on the third frame. A timer started below begins to run down
                // on the next frame.
                timer -= dt;
                if (timer > 0.0f) continue;
                timer = 0.0f;
                // Each due switch checks again: an earlier one may have ended the trigger or its count.
                if (!active || AtMaxActivations()) continue;
                std::vector<CEntity*> none;
                // Passing false makes the switch immediate; true would start the delay again and
                // it would never happen.
                SwitchOnOrDelay(false, none);
            }
        }
        for (auto list : {kOnRequired, kOnForbidden})
            for (CTriggerConditionItem& item : conditions[list])
                if (item.condition) item.condition->Update();
        // Tested again because a delayed switch above may have reached the maximum or deactivated
        // the trigger.
        if (active && !AtMaxActivations() && EvaluateLists(true, receivers)) SwitchOnOrDelay(true, receivers);
    }
    if (!active) return;
    for (auto list : {kOffRequired, kOffForbidden})
        for (CTriggerConditionItem& item : conditions[list])
            if (item.condition) item.condition->Update();
    // Nothing here asks for an earlier switch on, and both switches can happen in one frame.
    // EvaluateLists empties receivers first, so those of the on pass do not leak into this one.
    if (EvaluateLists(false, receivers) && Switch(false, receivers) && AtMaxActivations())
        DeactivateTrigger();
}

// A non-zero value asks for on, which respects the maximum and OnDelayTime; zero asks for off,
// which is immediate. Neither looks at the condition lists, and no receivers are passed.
int32_t CTriggerScenaric::HandleTriggerEvent(CEntity* sender, CMsgTriggerScenaricEvent& message) {
    (void)sender;
    if (!active) return 1;
    std::vector<CEntity*> none;
    if (message.value) {
        if (!AtMaxActivations()) SwitchOnOrDelay(true, none);
    } else if (Switch(false, none) && AtMaxActivations()) {
        DeactivateTrigger();
    }
    return 1;
}

// The number is read from "t", or from "trigger" when "t" is absent. It returns 1 once a number
// was read, even if no condition waits for it; 0 means the message was not for triggers or had no
// usable number.
int32_t CTriggerScenaric::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    if (!message.IsId("TM") && !message.IsId("TriggerMsg")) return 0;
    const char* text = message.params.GetValue("t");
    if (!text) text = message.params.GetValue("trigger");
    int32_t number = 0;
    if (!text || !ParseTriggerNumber(text, number)) return 0;
    for (auto& list : conditions)
        for (CTriggerConditionItem& item : list)
            if (item.type == kConditionMessage && item.condition)
                static_cast<CTriggerConditionMessage&>(*item.condition).OnMessageId(number);
    return 1;
}

void RegisterTriggerClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain flag is enough for the once-only registration because the function is bound to the
    // main thread.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CTriggerScenaric::s_ClassDesc);
    RegisterActionTriggerClasses();
}

// Unlike RegisterTriggerClasses, this keeps no flag, so each call repeats both steps.
void InstallTriggerEventMessage() {
    ZORVA_ASSERT_MAIN_THREAD();
    SetTriggerEventMessage(&CMsgTriggerScenaricEvent::s_ClassInfo, &CMsgTriggerScenaricEvent::s_ScriptName);
    LinkTriggerEventScriptClass();
}
