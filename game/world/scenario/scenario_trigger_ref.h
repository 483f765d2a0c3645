// The scenario part of an audio condition: one trigger condition read from a "ScenaricCondition" choice
// ("if" names the condition type, "then" holds its keys), which the owner updates once a frame and reads
// through its fired flag. Kind -1 means the condition has no scenario part; kind 4 (a trigger message)
// takes the numbers the scenario music hands on.
#pragma once

#include <cstdint>
#include <memory>

#include "game/world/scenario/trigger_condition.h"

class CResourceBank;
class oxXMBNode;

class CScenarioTriggerRef {
  public:
    // The trigger of the choice node; kind -1 (and no trigger) for a node without "if" or of a type no
    // condition has.
    void Load(CResourceBank* bank, const oxXMBNode& node);
    void ClearRuntime();
    // Binds what the trigger names (entities, zones) in the bank.
    void Init(CResourceBank* bank);
    void Term();
    // Armed again, counters and timers cleared.
    void Reset();
    // The frame's evaluation: the fired flag is set for the update in which the trigger fires.
    void Update();
    // A numbered trigger message; only a kind-4 trigger takes it.
    void SendTriggerMessage(int32_t number);

    bool Fired() const { return trigger && trigger->fired != 0; }
    CTriggerCondition* Object() const { return trigger.get(); }

    int32_t kind = -1;
    std::unique_ptr<CTriggerCondition> trigger;
};
