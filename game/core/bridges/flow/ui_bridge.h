// What the engine reads of the user interface: the movies, the loading screen, the screen state and
// the settings the player saved from its menus.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

#include <cstdint>

bool IsMoviePlayingOrQueued();
bool IsLoadingScreenShown();
void AdvanceLoadingScreen();
void EndLoadingScreen();
uint32_t UserScreenState();
void SetLaunchedFromMediaCenter(bool launched);

// The player's saved resolution; each value is left unchanged when the player's file has none. Whether the
// file was read is kept for the start screen.
void ReadUserResolution(int32_t& width, int32_t& height, int32_t& resolutionChanged, int32_t& previousWidth,
                        int32_t& previousHeight);

// Overwrites each value the player has saved; leaves the others unchanged.
void ReadUserAudioQuality(int32_t& sampleRate, int32_t& reverbComplexity);
