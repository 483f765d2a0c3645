#include "game/core/bridges/flow/options_systems.h"

#include "engine/fx/effects/fx_library.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/pipelines/fire/firepipeline.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/options.h"
#include "game/effects/atmo/atmo_fx.h"
#include "game/effects/decals/decal_manager.h"
#include "game/postfx/setups/video_setups.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/movies/movie_texture.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/streaming/cluster_streaming.h"
#include "game/world/visibility/scenery_manager.h"

namespace {

class CGameOptionsSystems final : public IOptionsSystems {
  public:
    // A mixer channel of a type is the first audio group of that id; the volume is its user gain.
    bool SetChannelVolume(int32_t type, float volume) override {
        CAudioController* group = g_AudioManager.FindGroup(type);
        if (!group) return false;
        group->gainFactorB = volume;
        return true;
    }
    // The master volume scales the movies' sound.
    void SetGlobalVolume(float volume) override {
        if (CMovieTexture* movies = g_SceneManager.moviePipeline) movies->SetVolumeScale(volume);
    }
    // Language selector effects play the entry of the spoken language.
    void RunLanguageCallback() override { oxFxLib::SetCurrentLanguage(uint32_t(g_Options.language.spoken)); }
    // The movies' texts, wide-text flag and text scale follow the language.
    void RefreshInterfaceLanguage() override { g_FlashManager.RefreshLanguage(); }
    // The language-switched clusters follow the new language.
    void RefreshClusterLanguageBanks() override { g_ClusterManager.ApplyLanguage(); }
    bool HasDisplayDevice() const override { return false; }
    void SetDisplayDeviceLevels(int32_t, int32_t, int32_t, int32_t) override {}
    // The tone-mapping element of the video setups' type mask.
    void SetToneMappingAllowed(bool allowed) override {
        g_VideoSetupManager.typeMask[static_cast<int32_t>(EVideoEffectType::ToneMapping)] = allowed ? 1 : 0;
    }
    bool HasFireSystem() const override { return false; }
    // The fire pipeline's quality: mode 2 the lowest (quality 0), mode 1 the others, the cheapest fire
    // telling 1 from 2.
    void SetFireMode(int32_t mode) override {
        if (oxGfxPipelineFire* fire = g_SceneManager.firePipeline)
            fire->ApplyFireQuality(mode == 2 ? 0 : g_GameConfig.FireSystem.CheapestFire ? 1 : 2);
    }
    // The atmospheric effects stop their instances and effects; they spawn again when their switches
    // come back on.
    void RestartAtmosphericEmitters() override { g_AtmoFxManager.StopAll(); }
    // The decal paths of decal type 17 go away with the lower effects quality.
    void RemoveKind17Decals() override { g_DecalManager.RemovePathsOfDecalType17(); }
    // The static objects of every active bank take the new distance multiplier.
    void RefreshSceneryLevelsOfDetail() override {
        g_SceneryManager.lodMultiplier = g_GameConfig.System.LodDistanceMultiplicator;
        g_SceneryManager.ApplyLodDistances();
    }
    // The movies' "/:pc_config_xbox" and "/:pc_pgen" follow the options flags, which hold the same bits.
    void SetControlVariables(uint32_t) override { g_FlashManager.ApplyPadLayout(); }

    // The render library's texture divisor is its shadow manager's map-size divisor: the divisor is set,
    // then the matching quality level (divisor 4, 2, 1: level 1, 2, 3) goes to the render thread, which
    // rebuilds its shadow-map pages for it.
    void SetTextureDivisor(int32_t divisor) override {
        oxGfxShadowManager* shadows = g_GfxShadowManager;
        if (!shadows || (divisor != 1 && divisor != 2 && divisor != 4)) return;
        shadows->SetSizeDivisor(uint32_t(divisor));
        shadows->PostSetQuality(divisor == 4 ? 1u : divisor == 2 ? 2u : 3u);
    }
};

CGameOptionsSystems s_GameOptionsSystems;

}  // namespace

void InstallOptionsSystems() {
    SetOptionsSystems(&s_GameOptionsSystems);
}

void RemoveOptionsSystems() {
    SetOptionsSystems(nullptr);
}
