#include "game/npc/modules/npc_module_classes.h"

#include "engine/platform/contract.h"
#include "game/npc/modules/npc_fall_module.h"
#include "game/npc/modules/npc_knock_out_behavior.h"

void RegisterNpcModuleClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The fall with landing (state 24) and the knock-out (state 16).
    RegisterNpcFallModuleClass();
    RegisterNpcKnockOutBehaviorClass();
}
