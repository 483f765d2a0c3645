#include "game/npc/modules/npc_module_classes.h"

#include "engine/platform/contract.h"
#include "game/npc/modules/npc_fall_module.h"
#include "game/npc/modules/npc_knock_out_behavior.h"
#include "game/npc/modules/npc_projection_module.h"

void RegisterNpcModuleClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The fall with landing (state 24), the knock-out (state 16) and the projection (state 18).
    RegisterNpcFallModuleClass();
    RegisterNpcKnockOutBehaviorClass();
    RegisterNpcProjectionModuleClass();
}
