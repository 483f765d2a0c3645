// The movie manager (g_MovieManager, slot 6, running while the game is paused): a ring of up to seven
// requested movies played one after the other through the movie texture, their skip keys, the hold on
// background loading, the full-screen request and the material menus draw the picture with.
//
// Game thread only. What it needs of the rest of the game (the flow's quit, the open menu screens, the
// input, the bank loading switch, the movies scene, the full-screen pass, the speech language) comes
// through the hooks, installed at start-up.
#pragma once

#include <cstdint>

#include "game/objects/registry/manager.h"

class CMovieTexture;
class oxGfxResource;
class oxLogChannel;

class CMovieManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 6;
    static constexpr uint32_t kRingSize = 8;
    static constexpr uint32_t kPathSize = 512;
    // Entry flags.
    static constexpr uint32_t kSkippable = 0x01;
    static constexpr uint32_t kHoldLoading = 0x02;
    static constexpr uint32_t kFullScreen = 0x04;
    static constexpr uint32_t kWithSound = 0x08;
    static constexpr uint32_t kLoopMovie = 0x10;
    static constexpr uint32_t kLocalisedTrack = 0x20;
    static constexpr int32_t kSoundVolume = 12288;
    // The end-of-chapter screen, which a full-screen movie may start over.
    static constexpr uint32_t kEndOfChapterScreen = 1u << 7;

    enum State : uint32_t { kIdle = 0, kPlaying = 1, kStopping = 2, kWaitingForClose = 3 };

    struct Entry {
        char path[kPathSize];
        uint32_t flags;
    };

    struct Hooks {
        bool (*quitting)() = nullptr;         // the game flow quits
        uint32_t (*openScreens)() = nullptr;  // the menus' open-screen mask
        bool (*skipPressed)() = nullptr;      // a skip action, or ESC, SPACE or ENTER down
        void (*setLoadingAllowed)(bool allowed) = nullptr;
        void (*setMovieSceneEnabled)(bool enabled) = nullptr;
        int32_t (*speechLanguage)() = nullptr;
        // The full-screen pass shows the texture's target this frame.
        void (*showFullScreen)(CMovieTexture& texture) = nullptr;
        const char* (*moviesPath)() = nullptr;  // [Movies] MoviesPath
        // The file library finds the path.
        bool (*fileExists)(const char* path) = nullptr;
    };

    CMovieManager();

    // Queues a movie below the movie folder; false when the path does not fit, the file is not found or
    // the ring is full.
    bool PlayMovie(const char* name, uint32_t flags);
    void StopMovies();
    // The material that shows the picture while a movie plays and has a frame; else null.
    oxGfxResource* GetMovieMaterial();
    bool IsPlayingOrQueued() const { return state != kIdle || readIndex != writeIndex; }
    // A full-screen movie plays: the screen shows its pictures, which come by the movie's own clock.
    bool PlaysFullScreen() const { return state == kPlaying && (queue[readIndex].flags & kFullScreen) != 0; }
    uint32_t Pending() const { return (writeIndex + kRingSize - readIndex) % kRingSize; }
    const Entry& CurrentEntry() const { return queue[readIndex]; }

    void SetTexture(CMovieTexture* movieTexture) { texture = movieTexture; }
    CMovieTexture* Texture() const { return texture; }

    // ---- Manager slots
    void OnEngineStart() override;  // the material
    void OnEngineTerm() override;   // the stop, the material released
    void OnEngineQuit() override;   // the world reset
    void UpdatePass3() override;
    void UpdatePass4() override;

    Hooks hooks;
    oxLogChannel* log = nullptr;
    oxGfxResource* material = nullptr;
    uint8_t drawThisFrame = 0;
    uint32_t state = kIdle;
    Entry queue[kRingSize] = {};
    uint32_t readIndex = 0;
    uint32_t writeIndex = 0;

  private:
    void Start();
    void StopStep();
    bool Quitting() const { return hooks.quitting && hooks.quitting(); }
    void BindMaterial(bool ready);

    CMovieTexture* texture = nullptr;
    oxGfxResource* boundTarget_ = nullptr;
};

extern CMovieManager g_MovieManager;
