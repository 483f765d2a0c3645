// Fuzzes the scenario trigger's property reader: any data tree read as a trigger (its entity keys, its
// four condition lists of every kind and its eight id lists), then a few frames of its switching rules and
// the trigger messages that reach its message conditions; and the same tree's object requirements
// ("GenericObjects") and object-type condition. Every value read must lie inside the input or in bank
// memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/objects/messages/entity_messages.h"
#include "game/world/scenario/object_type_condition.h"
#include "game/world/scenario/trigger_scenaric.h"

namespace {

class FuzzTrigger final : public CTriggerScenaric {
  public:
    FuzzTrigger() {
        classDesc = &CTriggerScenaric::s_ClassDesc;
        name = "Fuzz";
        disableOutOfWorld = 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode node = zorva::fuzz::TreeOf(image, data, size);
    FuzzTrigger trigger;
    trigger.Load(nullptr, node);
    for (auto& list : trigger.conditions)
        for (CTriggerConditionItem& item : list)
            if (item.condition) item.condition->owner = &trigger;
    trigger.ResetTriggerState();
    CMsgEntCustom message("TM t=12", 0, 0);
    for (int frame = 0; frame < 4; ++frame) {
        g_TriggerScenaricManager.BroadcastCustomMessage(message);
        trigger.Manage();
    }
    CMsgTriggerScenaricEvent on(1), off(0);
    on.Send(nullptr, &trigger);
    off.Send(nullptr, &trigger);
    trigger.ClearRuntime();
    const CObjectRequirements requirements =
        ReadObjectRequirements(nullptr, node.GetChildByName("GenericObjects"));
    CObjectTypeCondition condition;
    condition.ReadProperties(node);
    volatile int32_t sink = condition.type;
    for (uint32_t i = 0; i < requirements.count; ++i)
        for (uint32_t c = 0; c < requirements.items[i].contentCount; ++c)
            sink = sink + requirements.items[i].contents[c].units;
    g_TriggerScenaricManager.Clear();
    return 0;
}
