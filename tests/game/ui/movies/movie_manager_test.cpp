#include "game/ui/movies/movie_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/ui/movies/movie_texture.h"

namespace {

// A texture whose render side is the test: Open finds the files the test says exist.
class FakeTexture final : public CMovieTexture {
  public:
    bool Open(const char* path) override {
        opened.push_back(path);
        if (!present.count(path)) return false;
        std::lock_guard<std::mutex> hold(lock);
        flags.store((flags.load() & kLoop) | kOpenRequested);
        return true;
    }
    // What the render side does for the flags: open, play, pause and close one frame apart, end.
    void RenderFrame() {
        const uint32_t now = Flags();
        if (now & kStopRequested) {
            if (!stopPaused) {
                stopPaused = true;
                SetFlags(kPaused);
            } else {
                stopPaused = false;
                std::lock_guard<std::mutex> hold(lock);
                flags.store((flags.load() & ~(kPlaying | kStopRequested)) | kClosed);
            }
            return;
        }
        if (now & kOpenRequested) {
            ClearFlags(kOpenRequested);
            return;
        }
        if (now & kPlayRequested) {
            std::lock_guard<std::mutex> hold(lock);
            flags.store((flags.load() | kPlaying) & ~kPlayRequested);
        }
    }
    void End() {
        std::lock_guard<std::mutex> hold(lock);
        flags.store((flags.load() & ~kPlaying) | kPaused | kEnded);
    }

    std::set<std::string> present;
    std::vector<std::string> opened;
    bool stopPaused = false;
};

struct World {
    static inline std::set<std::string> files;
    static inline bool quitting = false;
    static inline uint32_t screens = 0;
    static inline bool skip = false;
    static inline std::vector<bool> loading;
    static inline std::vector<bool> scene;
    static inline int fullScreen = 0;
    static inline bool anyFile = false;
    static void Reset() {
        anyFile = false;
        files.clear();
        quitting = skip = false;
        screens = 0;
        loading.clear();
        scene.clear();
        fullScreen = 0;
    }
};

class MovieManagerTest : public testing::Test {
  protected:
    MovieManagerTest() {
        World::Reset();
        for (const char* name : {"Movies\\A.BIK", "Movies\\B.BIK", "Movies\\C.BIK"}) {
            World::files.insert(name);
            texture.present.insert(name);
        }
        CMovieManager::Hooks& h = manager.hooks;
        h.quitting = [] { return World::quitting; };
        h.openScreens = [] { return World::screens; };
        h.skipPressed = [] { return World::skip; };
        h.setLoadingAllowed = [](bool allowed) { World::loading.push_back(allowed); };
        h.setMovieSceneEnabled = [](bool enabled) { World::scene.push_back(enabled); };
        h.speechLanguage = [] { return int32_t(3); };
        h.showFullScreen = [](CMovieTexture&) { ++World::fullScreen; };
        h.moviesPath = [] { return "Movies\\"; };
        h.fileExists = [](const char* path) { return World::anyFile || World::files.count(path) != 0; };
        manager.SetTexture(&texture);
    }

    // One frame: the manager's passes, then the render side.
    void Frame() {
        manager.UpdatePass3();
        manager.UpdatePass4();
        texture.RenderFrame();
    }
    // Frames until the manager is idle (at most n).
    int FramesUntilIdle(int n = 20) {
        for (int i = 0; i < n; ++i) {
            if (manager.state == CMovieManager::kIdle && !manager.IsPlayingOrQueued()) return i;
            Frame();
        }
        return -1;
    }

    // Owns no slot: the table keeps the program's manager.
    CMovieManager& manager = *new CMovieManager;
    FakeTexture texture;

    ~MovieManagerTest() override { delete &manager; }
};

// A skippable movie ends on a skip (the keys or the skip actions, as the hook reports them); one without
// the skippable flag plays on.
TEST_F(MovieManagerTest, OnlySkippableMoviesEndOnASkip) {
    for (uint32_t flags : {0x0Fu, 0x0Eu}) {
        ASSERT_TRUE(manager.PlayMovie("A.BIK", flags));
        Frame();
        ASSERT_EQ(manager.state, CMovieManager::kPlaying) << flags;
        World::skip = true;
        Frame();
        EXPECT_EQ(manager.state, (flags & 1) ? CMovieManager::kStopping : CMovieManager::kPlaying) << flags;
        World::skip = false;
        manager.StopMovies();
        EXPECT_GE(FramesUntilIdle(), 0);
    }
}

// A full-screen movie waits while a menu screen is open, except the end-of-chapter screen, and starts
// when it closes; a movie without the flag starts at once. While it plays the full-screen pass is asked
// every frame.
TEST_F(MovieManagerTest, FullScreenMoviesWaitForTheMenusToClose) {
    World::screens = 0x10;
    ASSERT_TRUE(manager.PlayMovie("A.BIK", 0x04));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(manager.state, CMovieManager::kIdle);
    EXPECT_TRUE(texture.opened.empty());
    EXPECT_EQ(World::fullScreen, 0);  // asked only while it plays
    World::screens = 0x90;            // the end-of-chapter screen open as well
    Frame();
    EXPECT_EQ(manager.state, CMovieManager::kPlaying);
    Frame();
    Frame();
    EXPECT_EQ(World::fullScreen, 3);
    manager.StopMovies();
    FramesUntilIdle();
    World::fullScreen = 0;
    World::screens = 0x10;
    ASSERT_TRUE(manager.PlayMovie("B.BIK", 0x08));
    Frame();
    EXPECT_EQ(manager.state, CMovieManager::kPlaying);
    EXPECT_EQ(World::fullScreen, 0);
}

// StopMovies while idle empties the queue; while playing it keeps the current movie only, which stops.
TEST_F(MovieManagerTest, StopMoviesDropsWhatIsPending) {
    ASSERT_TRUE(manager.PlayMovie("A.BIK", 0));
    ASSERT_TRUE(manager.PlayMovie("B.BIK", 0));
    manager.StopMovies();
    EXPECT_FALSE(manager.IsPlayingOrQueued());
    Frame();
    EXPECT_TRUE(texture.opened.empty());

    for (const char* name : {"A.BIK", "B.BIK", "C.BIK"})
        ASSERT_TRUE(manager.PlayMovie(name, 0));
    Frame();
    ASSERT_EQ(manager.state, CMovieManager::kPlaying);
    manager.StopMovies();
    EXPECT_EQ(manager.state, CMovieManager::kStopping);
    EXPECT_EQ(manager.Pending(), 1u);
    EXPECT_GE(FramesUntilIdle(), 0);
    EXPECT_EQ(texture.opened, std::vector<std::string>{"Movies\\A.BIK"});
}

// Two movies asked for in one frame play one after the other: the second starts in the frame the
// texture reports the first closed, after its pause and close one frame apart.
TEST_F(MovieManagerTest, TwoRequestsPlayInTurn) {
    ASSERT_TRUE(manager.PlayMovie("A.BIK", 0x08));
    ASSERT_TRUE(manager.PlayMovie("B.BIK", 0x2A));
    Frame();
    ASSERT_EQ(manager.state, CMovieManager::kPlaying);
    EXPECT_EQ(texture.volume.load(), CMovieManager::kSoundVolume);
    EXPECT_EQ(texture.soundTrack.load(), CMovieTexture::kNoSoundTrack);
    Frame();
    EXPECT_TRUE(texture.Flags() & CMovieTexture::kPlaying);
    texture.End();
    Frame();  // ended: stopping
    EXPECT_EQ(manager.state, CMovieManager::kStopping);
    Frame();  // the stop step; the texture pauses
    EXPECT_EQ(manager.state, CMovieManager::kWaitingForClose);
    EXPECT_TRUE(texture.Flags() & CMovieTexture::kPaused);
    EXPECT_FALSE(texture.Flags() & CMovieTexture::kClosed);
    Frame();  // the texture closes
    EXPECT_TRUE(texture.Flags() & CMovieTexture::kClosed);
    Frame();  // the next starts
    EXPECT_EQ(manager.state, CMovieManager::kPlaying);
    EXPECT_EQ(texture.opened, (std::vector<std::string>{"Movies\\A.BIK", "Movies\\B.BIK"}));
    // 0x20: the speech language's track; 0x08 volume; 0x02 holds loading until the stop.
    EXPECT_EQ(texture.soundTrack.load(), 3);
    EXPECT_EQ(texture.volume.load(), CMovieManager::kSoundVolume);
    EXPECT_EQ(World::loading, std::vector<bool>{false});
    manager.StopMovies();
    FramesUntilIdle();
    EXPECT_EQ(World::loading, (std::vector<bool>{false, true}));
    // The scene: on for A, off and on again between them, off at the end.
    EXPECT_EQ(World::scene, (std::vector<bool>{true, false, true, false}));
}

// A looping movie gets the loop flag (and a silent one volume 0); a quit stops the current movie and no
// queued movie starts while the game quits.
TEST_F(MovieManagerTest, QuitStopsAndStartsNothing) {
    ASSERT_TRUE(manager.PlayMovie("A.BIK", 0x10));
    ASSERT_TRUE(manager.PlayMovie("B.BIK", 0));
    Frame();
    EXPECT_TRUE(texture.Flags() & CMovieTexture::kLoop);
    EXPECT_EQ(texture.volume.load(), 0);
    World::quitting = true;
    Frame();
    EXPECT_EQ(manager.state, CMovieManager::kStopping);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(manager.state, CMovieManager::kIdle);
    EXPECT_EQ(texture.opened.size(), 1u);
    EXPECT_TRUE(manager.IsPlayingOrQueued());  // B stays queued, not started
}

// Refusals: a file the file library does not find, a path too long for the entry, and a request that
// would fill the ring (seven pending at most). A file gone between the request and the start is
// skipped through the stop path, and the next movie plays.
TEST_F(MovieManagerTest, RefusedRequestsAndAFileGoneBeforeItsStart) {
    EXPECT_FALSE(manager.PlayMovie("MISSING.BIK", 0));
    EXPECT_FALSE(manager.IsPlayingOrQueued());
    // The path, "Movies\\" and the name, fits the entry with its terminator, or is refused.
    World::anyFile = true;
    EXPECT_FALSE(manager.PlayMovie(std::string(600, 'X').c_str(), 0));
    EXPECT_FALSE(manager.PlayMovie(std::string(512 - 7, 'X').c_str(), 0));
    EXPECT_FALSE(manager.IsPlayingOrQueued());
    EXPECT_TRUE(manager.PlayMovie(std::string(511 - 7, 'X').c_str(), 0));
    EXPECT_EQ(std::string(manager.CurrentEntry().path).size(), 511u);
    manager.StopMovies();
    World::anyFile = false;
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(manager.PlayMovie("A.BIK", 0)) << i;
    EXPECT_FALSE(manager.PlayMovie("A.BIK", 0));
    EXPECT_EQ(manager.Pending(), 7u);
    manager.StopMovies();

    texture.present.erase("Movies\\A.BIK");
    ASSERT_TRUE(manager.PlayMovie("A.BIK", 0));
    ASSERT_TRUE(manager.PlayMovie("B.BIK", 0));
    Frame();
    EXPECT_EQ(manager.state, CMovieManager::kStopping);
    for (int i = 0; i < 4 && manager.state != CMovieManager::kPlaying; ++i)
        Frame();
    EXPECT_EQ(manager.state, CMovieManager::kPlaying);
    EXPECT_EQ(texture.opened.back(), "Movies\\B.BIK");
}

// The world reset stops the playing movie (the stop step) and empties the ring; while idle it only
// empties the ring.
TEST_F(MovieManagerTest, TheWorldResetStopsThePlayingMovie) {
    ASSERT_TRUE(manager.PlayMovie("A.BIK", 0x02));
    ASSERT_TRUE(manager.PlayMovie("B.BIK", 0));
    manager.OnEngineQuit();
    EXPECT_FALSE(texture.Flags() & CMovieTexture::kStopRequested);
    EXPECT_EQ(manager.state, CMovieManager::kIdle);
    EXPECT_FALSE(manager.IsPlayingOrQueued());
    EXPECT_TRUE(World::loading.empty());

    ASSERT_TRUE(manager.PlayMovie("A.BIK", 0x02));
    ASSERT_TRUE(manager.PlayMovie("B.BIK", 0));
    Frame();
    ASSERT_EQ(manager.state, CMovieManager::kPlaying);
    manager.OnEngineQuit();
    EXPECT_TRUE(texture.Flags() & CMovieTexture::kStopRequested);
    EXPECT_EQ(manager.state, CMovieManager::kWaitingForClose);
    EXPECT_EQ(manager.readIndex, 0u);
    EXPECT_EQ(manager.writeIndex, 0u);
    EXPECT_EQ(World::loading, (std::vector<bool>{false, true}));
    EXPECT_EQ(FramesUntilIdle(), 3);
    EXPECT_EQ(texture.opened.size(), 1u);
}

// Without the conversion shader the texture plays nothing but answers every request: an opened movie
// has ended at once and a stop closes it, so the manager never waits for ever.
TEST(MovieTextureWithoutShader, AnswersOpenAndStop) {
    CMovieTexture texture;
    ASSERT_FALSE(texture.Open("/nonexistent/movie.bik"));
    texture.flags.store(CMovieTexture::kOpenRequested);
    texture.Update();
    EXPECT_EQ(texture.Flags(), CMovieTexture::kEnded | CMovieTexture::kPaused);
    texture.SetFlags(CMovieTexture::kStopRequested);
    texture.Update();
    EXPECT_TRUE(texture.Flags() & CMovieTexture::kClosed);
    EXPECT_FALSE(texture.Flags() & CMovieTexture::kStopRequested);
}

// The volume the tracks get: 12288 x the options' scale, clamped to [0, 1], truncated.
TEST(MovieTextureVolume, IsTheVolumeTimesTheClampedScale) {
    CMovieTexture texture;
    texture.SetVolume(CMovieManager::kSoundVolume);
    EXPECT_EQ(texture.TrackVolume(), 12288);
    texture.SetVolumeScale(0.5f);
    EXPECT_EQ(texture.TrackVolume(), 6144);
    texture.SetVolumeScale(0.3f);
    EXPECT_EQ(texture.TrackVolume(), 3686);
    texture.SetVolumeScale(2.0f);
    EXPECT_EQ(texture.TrackVolume(), 12288);
    texture.SetVolumeScale(-1.0f);
    EXPECT_EQ(texture.TrackVolume(), 0);
}

}  // namespace
