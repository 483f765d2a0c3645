// The game's render scenes as the frame reaches them: the main 3-D scene (built by the scene manager) and
// the camera manager's view of it.
#pragma once

#include <cstdint>

struct oxGfxCamera;
class oxGfxScene;

// The camera manager's view goes to the scene manager's main camera from now on.
void AttachSceneView();
// The scene manager's main 3-D scene, or null before it is built.
oxGfxScene* Game3DScene();
// The 2-D scene drawn over it (the movies'), or null before it is built.
oxGfxScene* Game2DScene();
// Game thread: the 3-D scene's camera as the game last set it (the camera manager's view once a camera
// ran), or null before the scene manager built the scenes.
const oxGfxCamera* Game3DViewCamera();
// Logs how many instances the scenes hold and how many wait to be streamed in, as the last hand-shake saw
// them, under the occasion given ("at the main menu").
void LogSceneContents(const char* occasion);
