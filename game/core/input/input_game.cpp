/*
 * Holds the one pointer to the installed game and answers through it, or with fixed defaults while
 * it is null. Nothing here deletes the game, so its owner must install null before destroying it.
 */
#include "game/core/input/input_game.h"

#include "game/core/config/game_config.h"

namespace {

IInputGame* g_game = nullptr;
constexpr float kDefaultSensitivity = 0.5f;

}  // namespace

void SetInputGame(IInputGame* game) {
    g_game = game;
}

IInputGame* GetInputGame() {
    return g_game;
}

uint32_t InputOptionFlags() {
    if (g_game) return g_game->OptionFlags();
    // Without a game, DisableVibration off gives 8 | 4 = 12, and on gives 8.
    return kOptionCameraOnMouse | (g_GameConfig.System.DisableVibration ? 0u : kOptionVibration);
}

float InputSensitivity1() {
    return g_game ? g_game->Sensitivity1() : kDefaultSensitivity;
}

float InputSensitivity2() {
    return g_game ? g_game->Sensitivity2() : kDefaultSensitivity;
}

bool IsInputGamePaused() {
    return g_game && g_game->IsPaused();
}

IInputHero* InputHero() {
    return g_game ? g_game->Hero() : nullptr;
}
