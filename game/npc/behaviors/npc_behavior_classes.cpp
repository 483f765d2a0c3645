/*
 * Registers nine NPC behaviour classes by calling each one's own registration function, in a fixed
 * sequence on the main thread.
 */
#include "game/npc/behaviors/npc_behavior_classes.h"

#include "engine/platform/contract.h"
#include "game/npc/behaviors/life/npc_die_behavior.h"
#include "game/npc/behaviors/life/npc_spawn_behavior.h"
#include "game/npc/behaviors/movement/npc_escort_behavior.h"
#include "game/npc/behaviors/movement/npc_follow_behavior.h"
#include "game/npc/behaviors/movement/npc_follow_me_behavior.h"
#include "game/npc/behaviors/movement/npc_guard_path_behavior.h"
#include "game/npc/behaviors/movement/npc_guard_zone_behavior.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/npc/behaviors/npc_guard_behavior.h"

void RegisterNpcBehaviorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Hands the static descriptor of CNpcGotoBehavior to RegisterBehaviorClass; its parent pointer
    // names the descriptor of CNpcBehavior, so the base class has to be registered before this
    // runs.
    RegisterNpcGotoBehaviorClass();
    RegisterNpcGuardBehaviorClass();
    RegisterNpcDieBehaviorClass();
    RegisterNpcSpawnBehaviorClass();
    RegisterNpcGuardPathBehaviorClass();
    RegisterNpcGuardZoneBehaviorClass();
    RegisterNpcFollowBehaviorClass();
    RegisterNpcFollowMeBehaviorClass();
    RegisterNpcEscortBehaviorClass();
}
