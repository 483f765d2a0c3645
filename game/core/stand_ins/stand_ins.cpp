#include "game/core/stand_ins/stand_ins.h"

#include <cstdint>
#include <mutex>

#include "engine/platform/oxlib.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/light.h"
#include "game/core/bridges/anim_bridge.h"
#include "game/core/bridges/audio_bridge.h"
#include "game/core/bridges/banks_bridge.h"
#include "game/core/bridges/objects_bridge.h"
#include "game/core/bridges/render_bridge.h"
#include "game/core/bridges/scene_frame_bridge.h"
#include "game/core/bridges/script_bridge.h"
#include "game/core/bridges/ui_bridge.h"
#include "game/core/stand_ins/particle_stand_in.h"
#include "game/core/stand_ins/shaderz_swarm.h"
#include "game/core/startup/log_channels.h"

// The table. Entries are grouped by owner; the placeholders below them carry the entry's text.
const StandIn kStandIns[] = {
    // User interface.
    {"main menu: quits as a player choosing Quit would", "user interface", "CMainMenuScreen", false},
    {"pause menu, end-of-episode popup, HUD and inventory-menu resets", "user interface", "g_PauseManager",
     false},
    {"loading screens", "user interface", "CreateLoadingAnimMaterial", false},
    {"user files: saved resolution and audio quality", "user interface", "CUserSysInterface", false},
    {"movie player: logs each movie and reports it finished", "movie manager", "CMovieManager", false},
    // World, cameras, cinematics.
    {"world chapters: one chapter, the one [Banks] StartChapter names", "world structure and streaming",
     "CChapter", false},
    {"cluster streaming reset", "world structure and streaming", "g_ClusterManager", false},
    {"paths followed by ETFP", "world structure and streaming", "CPathMotionReader", false},
    {"zones and paths carried by entities: never found, so never carried", "world structure and streaming",
     "CZone::ContainsPoint", false},
    {"cinematics: playing list and clock re-basing", "cinematics", "g_CinematicManager", false},
    // Render scenes and what hands its frame to the render thread.
    {"game cameras: the 3-D scene looks from a fixed place at the start of the ground", "game cameras",
     "CCameraManager", false},
    {"shader parameters of lights: light projection, half-sphere plane, projected map and shadow-map "
     "selector give zeros",
     "light projection constants", "oxGfxLight::GetProjectionConstants", false},
    {"light entities: a bank's spot light casts a light shaft with fixed settings rather than those of its "
     "entity's LightShaft data",
     "light entity", "CLightEntity", false},
    {"ShaderZ swarm: one fixed square of the first ShaderZ material a bank gives, drawn every frame",
     "ShaderZ swarm", "CShaderZSystem", false},
    {"shadow slots: a bank's directional lights ask for a hard shadow every frame in load order, every bank "
     "instance casts, and a directional light's matrices are fitted to the casters the main camera's view "
     "reaches",
     "game shadows", "CShadowSlotTable", false},
    {"fire frame hand-over", "fire", "g_FireBrushManager", false},
    {"rope frame hand-over", "ropes", "CRopeRenderer", false},
    {"water frame hand-over and atmospheric effects", "world effects", "g_AtmoFxManager", false},
    {"post-processing frame hand-over", "post-processing", "g_VideoSetupManager", false},
    // Engine libraries still to come.
    {"effect library: knows no effects, updates nothing", "effect library", "oxFxTypeDesc", false},
    {"particle library: one emitter over the demo object hands six sprites to the particle writers every "
     "frame",
     "particle library", "oxParticlesManager", false},
    {"animation library: actors have no animation component", "animation", "g_AnimationManager", false},
    {"facial-animation memory callbacks", "facial animation", "CFacialFx", false},
    {"physics world: no bodies, rays hit nothing", "physics", "g_PhysicsManager", false},
    {"explosions started by LPXE", "explosions", "CExplosion::Explode", false},
    {"actor world: no skeleton, components or cells", "character animation and body", "CActorBehaviorBase",
     false},
    {"hero: for the cheats one without look-at, items or cloth while the game plays; none for the hit "
     "pipeline or the movement stick",
     "hero", "CHeroEntity", false},
    {"main bank path of the AI world", "AI world", "g_AiManager", false},
    {"script threads step", "scripting", "g_CurrentLuaThread", false},
    {"script handlers of entities and behaviours: never bound, so their scripts do not run", "scripting",
     "ExportDataToScriptTable", false},
    {"audio: game-play switch, frame flag, clock and option volumes", "audio", "g_AudioManager", false},

    // Owners that exist and are not called by the game yet.
};
const size_t kStandInCount = sizeof(kStandIns) / sizeof(kStandIns[0]);

void LogStandIns(oxLogChannel& channel) {
    for (const StandIn& entry : kStandIns)
        channel.Message("Stand-in: %s (%s not %s yet)\n", entry.what, entry.owner,
                        entry.ownerExists ? "wired in" : "built");
}

// ---- The placeholders behind the bridges (game/core/bridges) whose owners are not built yet.

// Cinematics.
void StopPlayingCinematics() {}

// Light entities: the shaft a light entity with "LightShaft" data would give its spot light, with the
// light's own bank's demo material as the shaft material.
constexpr uint64_t kStandInShaftMaterial = 0x4D41540000000001ull;

void GiveLightEntityShaft(oxGfxResource* resource) {
    if (!resource || resource->Type() != kGfxSpotLightType) return;
    auto* light = static_cast<oxGfxSpotLight*>(resource);
    oxGfxLightShaftSettings& shaft = light->shaft;
    shaft.passIndex = 0;
    shaft.minSlices = 20;
    shaft.maxSlices = 60;
    shaft.sliceCount = 60;
    shaft.nearRatio = 0.05f;
    shaft.farRatio = 1.0f;
    shaft.angleRatio = 0.8f;
    shaft.alphaFactor = 0.3f / 0.7745967f;  // 0.3 / sqrt(60 x 0.01)
    shaft.minDistance = 0.0f;
    shaft.maxDistance = 400.0f;
    shaft.minCoverage = 0.0f;
    shaft.maxCoverage = 50.0f;
    shaft.speed1[0] = 0.02f;
    shaft.speed2[1] = 0.03f;
    shaft.sliceSpacing = 1.0f;
    shaft.currentSpacing = 1.0f;
    // The light holds its own reference to the material: the geometry that brought it may go first. A
    // name held by something else than a material gives no shaft material.
    oxGfxResource* material = nullptr;
    if (oxGfxResourceManager* manager = g_GfxResourceManager) {
        std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
        const bool found = manager->LookupResource(oxGfxHashcode{kStandInShaftMaterial}, &material,
                                                   light->Context(), true) &&
                           material;
        if (found && material->IsA(oxGfxMaterial::kType)) {
            light->SetShaftMaterial(material);
        } else {
            light->SetShaftMaterial(nullptr);
            g_GameLogChannel.Error("Light %016llX: %016llX %s: its shaft is not drawn\n",
                                   static_cast<unsigned long long>(light->Name().value),
                                   static_cast<unsigned long long>(kStandInShaftMaterial),
                                   found ? "is no material" : "is in no bank");
        }
    }
    light->flags |= oxGfxLight::kShaftEnabled | oxGfxLight::kShaftCaster;
}

// Render scenes and the renderers that hand their frame over.
void RunFrameProducers() {
    DrawShaderZSurface();
}

// Particle library: its draw step.
// The stand-in's sprites move by frame count, not by game time.
void RunParticleDrawStep(float /*gameTime*/) {
    DrawStandInParticles();
}
void HandOverFireFrame() {}
void HandOverRopeFrame() {}
void HandOverWaterFrame() {}
void HandOverPostFxFrame() {}

// World structure and streaming.
void ResetClusterLoading() {}

// User interface: loading screens and user files.
bool IsLoadingScreenShown() {
    return false;
}
void AdvanceLoadingScreen() {}
void EndLoadingScreen() {}
void ReadUserResolution(int32_t&, int32_t&, int32_t&, int32_t&, int32_t&) {}
void ReadUserAudioQuality(int32_t&, int32_t&) {}

// Scripting: script threads.
void RunScriptStep() {}

// Audio.
void SetAudioFrameFlag(bool) {}
float AudioClockSeconds() {
    return 0.0f;
}

// Facial animation.
void StartFacialAnimation() {}
void StopFacialAnimation() {}
