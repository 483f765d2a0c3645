/*
 * Holds one trigger condition picked by the node's "if" number and passes its owner's calls on to
 * it, doing nothing when there is none. Load comes first and Init second, since Init binds the ids
 * Load has read.
 */
#include "game/world/scenario/scenario_trigger_ref.h"

#include "engine/platform/xmb/xmb_node.h"

void CScenarioTriggerRef::Load(CResourceBank* bank, const oxXMBNode& node) {
    trigger.reset();
    kind = -1;
    const oxXMBNode variant = node.GetChildByName("if");
    if (variant.GetChildCount() <= 0) return;
    const int32_t type = variant.GetChild(0).GetInt32();
    trigger = MakeTriggerCondition(type);
    if (!trigger) return;
    // Set only when a trigger was made, so SendTriggerMessage can cast by kind.
    kind = type;
    trigger->Read(bank, node.GetChildByName("then"));
}

void CScenarioTriggerRef::ClearRuntime() {
    if (trigger) trigger->ClearRuntime();
}

void CScenarioTriggerRef::Init(CResourceBank* bank) {
    if (trigger) trigger->Resolve(bank);
}

void CScenarioTriggerRef::Term() {
    if (trigger) trigger->Unresolve();
}

void CScenarioTriggerRef::Reset() {
    if (!trigger) return;
    trigger->Reset();
    // The base Reset does not touch fired.
    trigger->fired = 0;
}

void CScenarioTriggerRef::Update() {
    if (trigger) trigger->Update();
}

void CScenarioTriggerRef::SendTriggerMessage(int32_t number) {
    if (kind == kConditionMessage && trigger)
        static_cast<CTriggerConditionMessage*>(trigger.get())->OnMessageId(number);
}
