#include "game/core/bridges/flow/movies_bridge.h"

#include "engine/audio/output.h"
#include "engine/audio/oxaudio.h"
#include "engine/platform/file/filehandle.h"
#include "engine/render/core/device/screenshot.h"
#include "engine/render/scene/scene.h"
#include "game/core/bridges/libraries/input_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/movie_player.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/core/startup/log_channels.h"
#include "game/postfx/screen/screen_fade_pipeline.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/ui/menus/pause_manager.h"
#include "game/ui/movies/movie_manager.h"
#include "game/ui/movies/movie_texture.h"
#include "game/world/scene/scene_manager.h"

namespace {

// The flow's movie player is the manager.
class CMovieManagerPlayer final : public IMoviePlayer {
  public:
    bool Play(const char* name, uint32_t flags) override { return g_MovieManager.PlayMovie(name, flags); }
    void Stop() override { g_MovieManager.StopMovies(); }
    bool IsPlayingOrQueued() const override { return g_MovieManager.IsPlayingOrQueued(); }
    bool PlaysFullScreen() const override { return g_MovieManager.PlaysFullScreen(); }
    // The manager ends a skipped movie itself: the flow waits for it to finish.
    bool IsSkipRequested() const override { return false; }
};
CMovieManagerPlayer s_moviePlayer;

bool SkipPressed() {
    const CInputConfig* config = GetActiveInputConfig();
    if (config &&
        (config->IsActionPressed(PL_ACTION_SKIP_CINE) || config->IsActionPressed(PL_ACTION_PAUSE_TOGGLE)))
        return true;
    for (const char* key : {"ESC", "SPACE", "ENTER"})
        if (ReadKeyboardChannel(key).down) return true;
    return false;
}

// The movies' sound: under the audio library's output, at its rate and channel count.
bool MovieSoundOutput(oxAudioModule** parent, int32_t* rate, int32_t* channels) {
    oxAudioOutput* output = g_oxAudio.output;
    if (!output) return false;
    *parent = output;
    *rate = g_oxAudio.currentRate.load(std::memory_order_relaxed);
    *channels = output->ChannelCount();
    return true;
}

// The front end's background movie ([Movies] MainMenu): looping, with sound, shown in the menus. A name
// the file library cannot find is tried once a run.
bool s_backgroundRefused = false;
void RestartBackgroundMovie() {
    if (s_backgroundRefused || g_MovieManager.IsPlayingOrQueued()) return;
    const char* name = g_GameConfig.Movies.MainMenu;
    if (!name || !name[0] || !g_MovieManager.PlayMovie(name, 0x18)) s_backgroundRefused = true;
}

}  // namespace

void InstallMovies() {
    // A second start in the same process may find the background file again.
    s_backgroundRefused = false;
    CMovieManager::Hooks& hooks = g_MovieManager.hooks;
    g_MovieManager.log = &g_GameLogChannel;
    hooks.quitting = [] { return g_GameFlow.state >= CGameFlow::kUnloading; };
    hooks.openScreens = [] { return g_PauseManager.openMask; };
    hooks.skipPressed = SkipPressed;
    hooks.setLoadingAllowed = [](bool allowed) { g_ClusterBankManager.loadingEnabled = allowed ? 1 : 0; };
    hooks.setMovieSceneEnabled = [](bool enabled) {
        if (oxGfxScene* scene = g_SceneManager.moviesScene) scene->pendingActive = enabled ? 1 : 0;
    };
    hooks.speechLanguage = [] { return CurrentSpokenLanguage(); };
    hooks.showFullScreen = [](CMovieTexture& texture) {
        if (CScreenFadePipeline* pass = g_SceneManager.overlayPipeline)
            pass->ShowMovieFrame(texture.TargetTexture());
    };
    hooks.moviesPath = [] { return static_cast<const char*>(g_GameConfig.Movies.MoviesPath); };
    hooks.fileExists = [](const char* path) {
        oxFileRef search;
        return search.FindFirst(path);
    };
    // The menus draw the playing movie's picture in place of a texture of theirs.
    g_PauseManager.hooks.movieTexture = [] {
        CMovieTexture* texture = g_MovieManager.Texture();
        return g_MovieManager.GetMovieMaterial() && texture
                   ? reinterpret_cast<uintptr_t>(texture->TargetTexture())
                   : uintptr_t{0};
    };
    // The gallery's previews: shown in the menu, below the movie folder.
    CVideoGallery::Hooks& gallery = g_PauseManager.gallery.hooks;
    gallery.playPreview = [](const char* name) { return g_MovieManager.PlayMovie(name, 0x10); };
    gallery.stopMovies = [] { g_MovieManager.StopMovies(); };
    gallery.moviePlaying = [] { return g_MovieManager.IsPlayingOrQueued(); };
    g_PauseManager.hooks.restartBackgroundMovie = RestartBackgroundMovie;
    g_PauseManager.hooks.stopBackgroundMovie = [] { g_MovieManager.StopMovies(); };
    g_MovieSoundOutput = MovieSoundOutput;
    // A shot of a frame that shows a movie says which of the movie's frames it holds.
    g_GfxScreenShotWritten = [](const char* path) {
        if (CMovieTexture* texture = g_MovieManager.Texture()) texture->ReportShot(path);
    };
    SetMoviePlayer(&s_moviePlayer);
}
