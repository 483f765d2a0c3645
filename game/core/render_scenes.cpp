/*
 * Creates the game's four named scenes through the scene manager and keeps a pointer to the 3-D
 * one, which the rest of the code reaches through Game3DScene. CreateGameScenes needs the scene
 * manager to exist; until it has run, Game3DScene gives null and SelectTerrainLevels does nothing.
 */
#include "game/core/render_scenes.h"

#include "engine/render/core/heightmap.h"
#include "engine/render/pipelines/scenepipeline.h"
#include "engine/render/scene/scene.h"
#include "game/core/log_channels.h"

namespace {

oxGfxScene* s_3DScene = nullptr;

oxGfxScene* MakeGameScene(const char* name, double inGame, double outOfGame) {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    oxGfxScene* scene = manager ? manager->AddScene(oxGfxId::Get(name)) : nullptr;
    if (!scene) {
        g_GameLogChannel.Error("Render scene %s could not be created\n", name);
        return nullptr;
    }
    scene->streamingBudget[0] = inGame;
    scene->streamingBudget[1] = outOfGame;
    // A scene that already has a pipeline keeps it.
    if (!scene->Pipeline()) scene->SetPipeline(new oxGfxSceneMetaPipeline);
    return scene;
}

}  // namespace

bool CreateGameScenes(double instanceBudgetInGame, double instanceBudgetOutOfGame) {
    bool ok = MakeGameScene("__3DTipsScene__", 0.001, 0.01) != nullptr;
    // The &= doesn't short-circuit: after one scene fails the others are still attempted, and the
    // result is true only if all four were made.
    ok &= MakeGameScene("__MoviesScene__", 0.001, 0.01) != nullptr;
    s_3DScene = MakeGameScene("__3DScene__", instanceBudgetInGame, instanceBudgetOutOfGame);
    ok &= s_3DScene != nullptr;
    ok &= MakeGameScene("__2DScene__", 0.002, 0.002) != nullptr;
    return ok;
}

oxGfxScene* Game3DScene() {
    // The stored pointer is not reset in this file, so the manager's presence decides whether it
    // is handed out.
    return g_GfxSceneManager ? s_3DScene : nullptr;
}

void LogSceneContents(const char* occasion) {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    if (!manager) return;
    g_GameLogChannel.Message("Render scenes %s: %u scenes hold %u instances, %u waiting to stream in\n",
                             occasion, manager->SceneCount(), manager->HeldAtHandshake(),
                             manager->PendingAtHandshake());
}

void SelectTerrainLevels() {
    oxGfxHeightmapManager* heightmaps = g_GfxHeightmapManager;
    oxGfxScene* scene = Game3DScene();
    if (!heightmaps || !scene || heightmaps->Count() == 0) return;
    // A camera attached to the scene takes precedence over the scene's own.
    const oxGfxCamera* camera = scene->camera ? scene->camera : &scene->ownCamera;
    heightmaps->SelectAll(camera->position.x, camera->position.y, camera->position.z);
}
