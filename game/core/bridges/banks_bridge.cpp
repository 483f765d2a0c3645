/*
 * Answers two questions about the loaded banks, a bank's path hash and whether the bank manager
 * has finished its work, and keeps no state of its own.
 */
#include "game/core/bridges/banks_bridge.h"

#include <strings.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "engine/platform/input/oxdev.h"
#include "engine/platform/jobs/framework.h"
#include "engine/render/core/library/messages.h"
#include "engine/script/oxlua.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/message_manager.h"
#include "game/core/frame/movie_player.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/core/progress/cheats.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/core/progress/progress_world.h"
#include "game/core/render/vegetation.h"
#include "game/objects/registry/class_registry.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/global_game_data.h"

uint64_t BankPathHash(const CResourceBank* bank) {
    // A null bank gives 0, so a caller may pass an optional bank without testing it first.
    return bank ? bank->HashPath() : 0;
}

bool IsBankManagerIdle() {
    // Nothing is cached here: the answer is the manager's state at the moment of the call.
    return g_ClusterBankManager.IsIdle();
}
