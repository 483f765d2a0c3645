// The game's render scenes: the four it creates at engine start, in drawing order, each with its
// pipeline and its instance streaming budgets.
#pragma once

#include <cstdint>

struct oxGfxCamera;
class oxGfxScene;

// Creates "__3DTipsScene__", "__MoviesScene__", "__3DScene__" and "__2DScene__". False when one is missing.
bool CreateGameScenes(double instanceBudgetInGame, double instanceBudgetOutOfGame);
// The 3-D scene, or null before CreateGameScenes.
oxGfxScene* Game3DScene();
// Game thread: the 3-D scene's camera as the game last set it (the camera manager's view once a camera
// ran), or null before CreateGameScenes.
const oxGfxCamera* Game3DViewCamera();
// Logs how many instances the scenes hold and how many wait to be streamed in, as the last hand-shake saw
// them, under the occasion given ("at the main menu").
void LogSceneContents(const char* occasion);
