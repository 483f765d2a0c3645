#include "game/core/config/game_config.h"

CGameConfig g_GameConfig;
