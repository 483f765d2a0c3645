// The video gallery over a chapter tree made by the test and the demo's MainMenu movie (its gallery page)
// compiled from its source: the grid's bounds, has-video and lock marks, the preview each selection plays
// (its own, "locked", none while the old one still plays), the lock message's five values and validation.
#include "game/ui/menus/video_gallery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/flash/player/player.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/pause_manager.h"
#include "game/world/chapters/chapter.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace zorva::test {
namespace {

// One object stands in for both worlds: the fixture hands it to SetBehaviorWorld and
// SetChapterWorld. Chapters are registered in its entities by id, and the plain fields below are
// the answers the gallery gets about unlocking, so a test changes a lock by writing a field and
// sending a command again.
class GalleryWorld final : public MapBehaviorWorld, public CChapterWorld {
  public:
    CChapter* CurrentChapter() override { return current; }
    bool UnlockAllSequences() override { return cheat; }
    int32_t FinishedSequences() override { return sequences; }
    float Spectrometer() override { return spectrometer; }
    CChapter* current = nullptr;
    bool cheat = false;
    int32_t sequences = 0;
    float spectrometer = 0.0f;
};

// The movie manager as the gallery sees it.
std::vector<std::string> g_played;
int g_stops = 0;
// Raised by an accepted playPreview. The stopMovies hook only counts and leaves this true, so a
// test lowers it by hand to say that the old movie has really ended.
bool g_playing = false;
// When false, playPreview refuses, but the name is still recorded: g_played counts requests, not
// started previews.
bool g_accept = true;
// The text hook gives this for every key, so a test sets it before the selection that needs a lock
// message.
const char* g_format = "";

class VideoGalleryTest : public ObjectModelTest {
  protected:
    // The worlds are set before any chapter is made, because Make registers and initialises
    // chapters against them.
    VideoGalleryTest() {
        SetBehaviorWorld(&world);
        SetChapterWorld(&world);
    }
    void SetUp() override {
        const std::string dir = SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile(dir + "/mainmenu.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        CFlashMovieSource movieSource;
        // The source only points into compiled_, which is a member so that the bytes last until
        // TearDown has destroyed the movie.
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        movie_ = g_FlashManager.CreateMovie("MainMenu", nullptr, movieSource, true);
        ASSERT_NE(movie_, nullptr);
        // The gallery page holds the grid's clips.
        flash::Player::Update(movie_->player, 0, 0.05f, 0.05f);
        flash::Player::GotoClipLabel(movie_->player, "/video", "open", false);
        flash::Player::Update(movie_->player, 0, 0.05f, 0.05f);
        ASSERT_TRUE(flash::Player::ClipExists(movie_->player, "/video/gauge/seq_6"));
        g_played.clear();
        g_stops = 0;
        g_playing = false;
        g_accept = true;
        g_format = "";
        gallery.hooks.playPreview = [](const char* name) {
            g_played.push_back(name);
            if (g_accept) g_playing = true;
            return g_accept;
        };
        gallery.hooks.stopMovies = [] { ++g_stops; };
        gallery.hooks.moviePlaying = [] { return g_playing; };
        gallery.hooks.text = [](uint64_t) { return g_format; };
        // Every test starts with this episode as made[0], id 1. The first chapter a test makes is
        // therefore made[1].
        Make("Episode", 1);
    }
    // Validation writes to the global pause manager. It is reset here so that no later test sees
    // these masks, or a chosenChapter pointing at a chapter the destructor is about to free.
    void TearDown() override {
        g_PauseManager.openMask = 0;
        g_PauseManager.closeRequests = 0;
        g_PauseManager.chosenChapter = nullptr;
        g_FlashManager.DestroyMovie(movie_);
    }
    // Runs after TearDown, when the movie is already gone; Close needs no movie. The worlds are
    // taken away last, so they are still set while the chapters are terminated.
    ~VideoGalleryTest() override {
        gallery.Close();
        // Newest first: the tests make parents before their children, so children are terminated
        // before their parents.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->Term();
        made.clear();
        SetChapterWorld(nullptr);
        SetBehaviorWorld(nullptr);
    }
    // Builds one node of the tree. A parentId of 0 makes an episode, an episode's id a sequence,
    // and a sequence's id a chapter. The id is also the order, so ascending ids give the grid
    // positions 1, 2, 3 and so on. The returned reference stays good as made grows, since each
    // chapter has its own allocation.
    CChapter& Make(const std::string& chapterName, uint64_t chapterId, uint64_t parentId = 0) {
        // The chapter keeps a bare pointer to its name. Each string is allocated on its own so
        // that the pointer survives the vector's growth.
        names.push_back(std::make_unique<std::string>(chapterName));
        auto chapter = std::make_unique<CChapter>();
        chapter->classDesc = &CChapter::s_ClassDesc;
        chapter->name = names.back()->c_str();
        chapter->id = chapterId;
        chapter->parentId = parentId;
        chapter->order = float(chapterId);
        // Registered before Init, so the world can already find the chapter by its id while it
        // initialises.
        world.entities[chapterId] = chapter.get();
        chapter->Init();
        made.push_back(std::move(chapter));
        return *made.back();
    }
    // Goes straight to the gallery, past the pause manager's own table of words.
    bool Command(const char* word) { return gallery.OnCommand(movie_, PackString8ToU64(word)); }
    int32_t Int(const std::string& path) {
        return flash::Player::GetVariableInt(movie_->player, path.c_str());
    }
    void SetInt(const char* path, int32_t value) {
        flash::Player::SetVariableInt(movie_->player, path, value);
    }
    // A failed read also gives an empty string, so comparing with "" does not tell an empty
    // variable from a missing one.
    std::string Text(const char* path) {
        char text[256];
        return flash::Player::GetVariableText(movie_->player, path, text, sizeof text) ? text : "";
    }
    // Positions count from 1. They are written as the movie's page would write them, and the
    // command then makes the gallery read them and take the selection.
    void Select(int32_t episode, int32_t sequence, int32_t chapter) {
        SetInt("/:num_episode", episode);
        SetInt("/:num_sequence", sequence);
        SetInt("/:num_chapter", chapter);
        ASSERT_TRUE(Command("skchtxch"));
    }

    GalleryWorld world;
    std::vector<std::unique_ptr<std::string>> names;
    std::vector<std::unique_ptr<CChapter>> made;
    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movie_ = nullptr;
    CVideoGallery gallery;
};

TEST_F(VideoGalleryTest, TheGridShowsAtMostSixOfEachWithTheirVideoAndLockMarks) {
    // Eight sequences, the first with eight chapters: six and six shown.
    for (uint64_t s = 1; s <= 8; ++s)
        Make("Seq" + std::to_string(s), 10 + s, 1);
    // Parent 11 is Seq1. With the episode at made[0], the sequences are made[1] to made[8] and
    // these chapters made[9] to made[16].
    for (uint64_t c = 1; c <= 8; ++c)
        Make("Chap" + std::to_string(c), 100 + c, 11);
    // The second sequence has no chapter: its cell is the sequence itself, with its video.
    made[2]->hasVideo = true;  // Seq2
    CChapter& chap1 = *made[9];
    CChapter& chap2 = *made[10];
    chap1.hasVideo = true;
    chap2.hasVideo = true;
    // world.sequences is 0 here, and 0 is below 2, so Chap2 is locked.
    chap2.sequencesForSkipMenus = 2;  // locked while fewer sequences are finished
    gallery.Open(movie_);
    EXPECT_EQ(g_stops, 1);
    EXPECT_EQ(Int("/:nb_episode"), 1);
    EXPECT_EQ(Int("/:nb_sequences"), 6);
    EXPECT_EQ(Int("/:nb_chapters_1"), 6);
    EXPECT_EQ(Int("/:nb_chapters_2"), 1);
    // The two marks are independent: cell 1.2 has a video and is locked. Cell 2.1 shows Seq2's own
    // video, and 3.1 is a sequence with neither chapter nor video.
    const struct {
        int s, c, video, lock;
    } cells[] = {{1, 1, 1, 0}, {1, 2, 1, 1}, {1, 3, 0, 0}, {1, 6, 0, 0}, {2, 1, 1, 0}, {3, 1, 0, 0}};
    for (const auto& cell : cells) {
        const std::string seq = "/video/gauge/seq_" + std::to_string(cell.s);
        EXPECT_EQ(Int(seq + "/:chap_" + std::to_string(cell.c)), cell.video) << cell.s << "." << cell.c;
        EXPECT_EQ(Int(seq + "/:chlk_" + std::to_string(cell.c)), cell.lock) << cell.s << "." << cell.c;
    }
    world.cheat = true;
    ASSERT_TRUE(Command("skchgaug"));
    EXPECT_EQ(Int("/video/gauge/seq_1/:chlk_2"), 0);
    // A position naming no episode: a missing, locked cell and empty titles.
    SetInt("/:num_episode", 4);
    // A leftover text, so that the check below proves the summary is overwritten and not merely
    // absent.
    flash::Player::SetPathVariableString(movie_->player, "/:seq_summary", "old");
    ASSERT_TRUE(Command("skchgaug"));
    EXPECT_EQ(Int("/:nb_sequences"), 1);
    EXPECT_EQ(Int("/video/gauge/seq_1/:chap_1"), 0);
    EXPECT_EQ(Int("/video/gauge/seq_1/:chlk_1"), 1);
    ASSERT_TRUE(Command("skchtxep"));
    EXPECT_EQ(Text("/:episode_title"), "");
    EXPECT_EQ(Text("/:seq_summary"), "_no_summary_");
    EXPECT_EQ(gallery.Selected(), nullptr);
}

TEST_F(VideoGalleryTest, OpeningStartsFromTheCurrentChapter) {
    Make("Other", 2);
    Make("SeqA", 21, 2);
    CChapter& seqB = Make("SeqB", 22, 2);
    Make("ChapA", 221, 22);
    world.current = &Make("ChapB", 222, 22);
    // Set beforehand to show that opening clears it.
    SetInt("/:video_loaded", 1);
    gallery.Open(movie_);
    // Episode 1 comes from SetUp and Other is the second. ChapB is the second chapter of the
    // second sequence, so all three positions are 2.
    EXPECT_EQ(Int("/:nb_episode"), 2);
    EXPECT_EQ(Int("/:num_episode"), 2);
    EXPECT_EQ(Int("/:num_sequence"), 2);
    EXPECT_EQ(Int("/:num_chapter"), 2);
    EXPECT_EQ(Int("/:video_loaded"), 0);
    EXPECT_EQ(Text("/:episode_title"), "Other");
    EXPECT_EQ(Text("/:sequence_title"), "SeqB");
    EXPECT_EQ(Int("/:nb_chapters_2"), 2);
    // Nothing is selected until the movie asks.
    EXPECT_EQ(gallery.Selected(), nullptr);
    ASSERT_TRUE(Command("skviload"));
    EXPECT_EQ(gallery.Selected(), world.current);
    // An unlisted current chapter has no position: 1.
    seqB.chapterOptions = CChapter::kUnnumbered;
    world.current = &seqB;
    gallery.Open(movie_);
    EXPECT_EQ(gallery.Selected(), nullptr);  // opening forgets the selection
    EXPECT_EQ(Int("/:num_sequence"), 1);
    EXPECT_EQ(Int("/:num_chapter"), 1);
}

TEST_F(VideoGalleryTest, APreviewFollowsTheSelectionOneStoppedFrameBehind) {
    Make("SeqA", 21, 1);
    // The world's spectrometer is 0, below 5, so SeqB is locked.
    Make("SeqB", 22, 1).spectrometerForSkipMenus = 5.0f;
    gallery.Open(movie_);
    Select(1, 1, 1);
    gallery.Update(movie_);
    // SeqA has no chapters, so its cell is the sequence itself and the clip takes the sequence's
    // name.
    ASSERT_EQ(g_played, std::vector<std::string>{"Preview\\SeqA.bik"});
    EXPECT_EQ(Int("/:video_loaded"), 1);
    EXPECT_EQ(gallery.Previewing(), gallery.Selected());
    gallery.Update(movie_);  // the same selection: nothing more
    EXPECT_EQ(g_played.size(), 1u);
    // The locked second sequence: the running preview stops first, and nothing starts while it plays.
    Select(1, 2, 1);
    // Counted after Select, so only a stop made by the update is measured.
    const int stops = g_stops;
    gallery.Update(movie_);
    EXPECT_EQ(g_stops, stops + 1);
    EXPECT_EQ(Int("/:video_loaded"), 0);
    EXPECT_EQ(g_played.size(), 1u);
    // g_playing is still true, so this update must wait too.
    gallery.Update(movie_);
    EXPECT_EQ(g_played.size(), 1u);
    // Stopped: the next frame starts the locked preview.
    g_playing = false;
    gallery.Update(movie_);
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(g_played[1], "Preview\\locked.bik");
    EXPECT_EQ(Int("/:video_loaded"), 1);
    // With the cheat the second sequence plays its own.
    world.cheat = true;
    g_playing = false;
    Select(1, 2, 1);
    gallery.Update(movie_);
    ASSERT_EQ(g_played.size(), 3u);
    EXPECT_EQ(g_played[2], "Preview\\SeqB.bik");
    // Closing stops it and forgets the selection.
    gallery.Close();
    EXPECT_EQ(gallery.Selected(), nullptr);
    EXPECT_EQ(gallery.Previewing(), nullptr);
}

// A changed grid forgets the preview: the selection's preview is asked for again.
TEST_F(VideoGalleryTest, AGridChangeStartsThePreviewAgain) {
    Make("SeqA", 21, 1);
    gallery.Open(movie_);
    Select(1, 1, 1);
    gallery.Update(movie_);
    ASSERT_EQ(g_played.size(), 1u);
    gallery.Update(movie_);
    EXPECT_EQ(g_played.size(), 1u);
    ASSERT_TRUE(Command("skchgaug"));
    EXPECT_EQ(gallery.Previewing(), nullptr);
    // g_playing is still true from the first play, yet this single update asks for the clip again.
    gallery.Update(movie_);
    EXPECT_EQ(g_played, (std::vector<std::string>{"Preview\\SeqA.bik", "Preview\\SeqA.bik"}));
}

TEST_F(VideoGalleryTest, APreviewThatCannotStartIsAskedOnceUntilTheSelectionChanges) {
    Make("SeqA", 21, 1);
    gallery.Open(movie_);
    g_accept = false;
    Select(1, 1, 1);
    // Cleared by hand, so the 0 expected below means that a refused preview does not mark the
    // video as loaded.
    SetInt("/:video_loaded", 0);
    for (int frame = 0; frame < 3; ++frame)
        gallery.Update(movie_);
    EXPECT_EQ(g_played.size(), 1u);
    EXPECT_EQ(Int("/:video_loaded"), 0);
    EXPECT_EQ(gallery.Previewing(), nullptr);
    g_accept = true;
    // The position has not changed, but taking the selection again is enough to allow another try.
    ASSERT_TRUE(Command("skviload"));
    gallery.Update(movie_);
    EXPECT_EQ(g_played.size(), 2u);
    EXPECT_EQ(Int("/:video_loaded"), 1);
}

TEST_F(VideoGalleryTest, ALockedSelectionShowsTheLockMessageWithFiveValues) {
    CChapter& seq = Make("SeqA", 21, 1);
    CChapter& chap = Make("ChapA", 211, 21);
    made[0]->sequencesForSkipMenus = 4;    // the episode's count
    chap.spectrometerForSkipMenus = 9.7f;  // the chapter's value
    Make("Done", 212, 21).finished = true;
    world.sequences = 1;
    world.spectrometer = 2.6f;
    // The values fill in this order: needed spectrometer and sequences, the player's spectrometer
    // and sequences, then finished chapters. Fractions are cut, not rounded: 9.7 gives 9 and 2.6
    // gives 2. The sixth %d has no value and must stay as written.
    g_format = "needs %d/%d, has %d/%d, %d done, %d";
    gallery.Open(movie_);
    Select(1, 1, 1);
    EXPECT_EQ(Text("/:seq_summary"), "needs 9/4, has 2/1, 1 done, %d");
    EXPECT_STREQ(gallery.summary, "needs 9/4, has 2/1, 1 done, %d");
    EXPECT_EQ(Text("/:sequence_title"), "SeqA");
    // Unlocked, without summaries: the fixed text, and the buffer is left as it was.
    world.cheat = true;
    Select(1, 1, 1);
    EXPECT_EQ(Text("/:seq_summary"), "_no_summary_");
    (void)seq;
}

TEST_F(VideoGalleryTest, ValidatingChoosesTheMostSpecificNodeAndLeavesTheMenus) {
    Make("SeqA", 21, 1);
    CChapter& chap = Make("ChapA", 211, 21);
    // Set by hand, as no pause manager update runs here. Validation should ask to close exactly
    // these two screens.
    g_PauseManager.openMask = (1u << CPauseManager::kFrontEndMenu) | (1u << CPauseManager::kGallery);
    gallery.Open(movie_);
    Select(1, 1, 1);
    ASSERT_TRUE(Command("skvalid"));
    EXPECT_EQ(g_PauseManager.chosenChapter, &chap);
    EXPECT_EQ(g_PauseManager.closeRequests, g_PauseManager.openMask);
    EXPECT_EQ(gallery.Selected(), nullptr);
    // The chapter missing: its sequence.
    g_PauseManager.closeRequests = 0;
    // SeqA has only one chapter, so position 5 finds none. The command reads the variables itself,
    // without a Select first.
    SetInt("/:num_chapter", 5);
    ASSERT_TRUE(Command("skvalid"));
    EXPECT_EQ(g_PauseManager.chosenChapter, made[1].get());
    // Nothing found: handled, nothing chosen, the menus stay.
    g_PauseManager.chosenChapter = nullptr;
    g_PauseManager.closeRequests = 0;
    // Positions start at 1, so 0 names no episode.
    SetInt("/:num_episode", 0);
    EXPECT_TRUE(Command("skvalid"));
    EXPECT_EQ(g_PauseManager.chosenChapter, nullptr);
    EXPECT_EQ(g_PauseManager.closeRequests, 0u);
    // The word that opens the gallery belongs to the pause manager, so the gallery itself does not
    // take it.
    EXPECT_FALSE(Command("skipmenu"));
}

}  // namespace
}  // namespace zorva::test
