#include "game/npc/modules/npc_module_classes.h"

#include "engine/platform/contract.h"
#include "game/npc/modules/npc_door_module.h"
#include "game/npc/modules/npc_fall_module.h"
#include "game/npc/modules/npc_knock_out_behavior.h"
#include "game/npc/modules/npc_play_anim_module.h"
#include "game/npc/modules/npc_projection_module.h"
#include "game/npc/modules/npc_skirmish_module.h"
#include "game/npc/modules/npc_support_module.h"
#include "game/npc/modules/npc_unblock_way_module.h"

void RegisterNpcModuleClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The fall with landing (state 24), the knock-out (state 16) and the projection (state 18).
    RegisterNpcFallModuleClass();
    RegisterNpcKnockOutBehaviorClass();
    RegisterNpcProjectionModuleClass();
    // The door (state 11).
    RegisterNpcDoorModuleClass();
    // The requested animation (state 25).
    RegisterNpcPlayAnimModuleClass();
    // Stepping out of someone's way (state 26).
    RegisterNpcUnblockWayModuleClass();
    // Getting up after a projection (state 19).
    RegisterNpcSupportModuleClass();
    // Keeping away from hostile NPCs (state 10).
    RegisterNpcSkirmishModuleClass();
}
