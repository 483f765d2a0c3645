// The chapter select over a chapter tree made by the test and the demo's Chapters movie compiled from its
// source: the list's five lines and full count, the title of a missing chapter, the lock and its picture,
// the lock message's conversions and the chosen sequence.
#include "game/ui/menus/chapter_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/flash/player/player.h"
#include "game/objects/hashes.h"
#include "game/resources/ref_lists.h"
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

class SequenceWorld final : public MapBehaviorWorld, public CChapterWorld {
  public:
    bool UnlockAllSequences() override { return cheat; }
    int32_t FinishedSequences() override { return sequences; }
    float Spectrometer() override { return spectrometer; }
    bool cheat = false;
    int32_t sequences = 0;
    float spectrometer = 0.0f;
};

// The screen's picture and text hooks are lambdas without captures, so they read these globals at
// each call and a test may change them after the screen is open.
RefGroup* g_pictures = nullptr;
const char* g_lockFormat = "";

class ChapterScreenTest : public ObjectModelTest {
  protected:
    ChapterScreenTest() {
        SetBehaviorWorld(&world);
        SetChapterWorld(&world);
    }
    void SetUp() override {
        const std::string dir = SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile(dir + "/chapters.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        CFlashMovieSource movieSource;
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        movie_ = g_FlashManager.CreateMovie("Chapters", nullptr, movieSource, true);
        ASSERT_NE(movie_, nullptr);
        // The first frame builds the list's clips.
        flash::Player::Update(movie_->player, 0, 0.05f, 0.05f);
        screen.pictures = [] { return g_pictures; };
        screen.text = [](uint64_t) { return g_lockFormat; };
        g_pictures = nullptr;
        g_PauseManager.openMask = 1u << CPauseManager::kChapters;
        // The one root chapter, id 1; tests hang their sequences under it by passing 1 as
        // parentId.
        Make("Episode", 1);
    }
    void TearDown() override {
        g_PauseManager.openMask = 0;
        g_PauseManager.closeRequests = 0;
        // This may point at a chapter the fixture's destructor is about to free, so it must not
        // stay in the global manager.
        g_PauseManager.chosenChapter = nullptr;
        g_FlashManager.DestroyMovie(movie_);
    }
    // Chapters are ended in reverse order of making, sequences before the Episode, and while the
    // world is still set; only then are the worlds taken away.
    ~ChapterScreenTest() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->Term();
        made.clear();
        SetChapterWorld(nullptr);
        SetBehaviorWorld(nullptr);
    }
    CChapter& Make(const std::string& chapterName, uint64_t chapterId, uint64_t parentId = 0) {
        // The chapter keeps a raw pointer into its name. Each string has its own allocation
        // because a growing vector would move the strings themselves and leave short names
        // dangling. The chapters are held by pointer for a like reason: references returned by
        // earlier calls stay valid.
        names.push_back(std::make_unique<std::string>(chapterName));
        auto chapter = std::make_unique<CChapter>();
        chapter->classDesc = &CChapter::s_ClassDesc;
        chapter->name = names.back()->c_str();
        chapter->id = chapterId;
        chapter->parentId = parentId;
        // The id doubles as the sort order, so sequences 101 to 108 appear as Seq1 to Seq8.
        chapter->order = float(chapterId);
        world.entities[chapterId] = chapter.get();
        chapter->Init();
        made.push_back(std::move(chapter));
        return *made.back();
    }
    bool Command(const char* word) { return screen.OnCommand(movie_, PackString8ToU64(word), word); }
    int32_t Int(const char* path) { return flash::Player::GetVariableInt(movie_->player, path); }
    std::string Text(const char* path) {
        char text[256];
        return flash::Player::GetVariableText(movie_->player, path, text, sizeof text) ? text : "";
    }

    SequenceWorld world;
    std::vector<std::unique_ptr<std::string>> names;
    std::vector<std::unique_ptr<CChapter>> made;
    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movie_ = nullptr;
    CChapterScreen screen;
};

TEST_F(ChapterScreenTest, EightSequencesShowFiveLinesAndCountEight) {
    for (uint64_t i = 1; i <= 8; ++i)
        Make("Seq" + std::to_string(i), 100 + i, 1);
    screen.OnOpen(movie_);
    EXPECT_EQ(Int("/:c_NbChapters"), 1);
    EXPECT_EQ(Int("/:c_ChapterIndex"), 1);
    EXPECT_EQ(Text("/:title_chapter"), "Episode");  // no title text: its name
    ASSERT_TRUE(Command("opensequ"));
    EXPECT_EQ(Int("menu/sequences:nb_lines"), 5);
    EXPECT_EQ(Int("menu/sequences:total_lines"), 8);
    EXPECT_EQ(Text("menu/sequences/line1/txt:name"), "Seq1");
    EXPECT_EQ(Text("menu/sequences/line5/txt:name"), "Seq5");
    // Scrolled to the fourth sequence, the lines past the end are empty.
    flash::Player::SetVariableInt(movie_->player, "menu/sequences:start_line", 5);
    ASSERT_TRUE(Command("sequscrd"));
    EXPECT_EQ(Text("menu/sequences/line1/txt:name"), "Seq6");
    EXPECT_EQ(Text("menu/sequences/line3/txt:name"), "Seq8");
    EXPECT_EQ(Text("menu/sequences/line4/txt:name"), "");
    // The rolled line picks the sequence "load" chooses.
    flash::Player::SetVariableInt(movie_->player, "menu/sequences:cur_list_line", 1);
    // Within the window cur_list_line counts from 0, and the roll adds the window's start: 5 + 1 =
    // 6, which is Seq7 counted from 0.
    ASSERT_TRUE(Command("sequroll"));
    EXPECT_EQ(Int("menu/sequences:cur_line"), 6);
    // The choice is handed over through the pause manager: the chapter goes into chosenChapter,
    // and the screen's own bit in closeRequests asks for the menu to close.
    ASSERT_TRUE(Command("load"));
    ASSERT_NE(g_PauseManager.chosenChapter, nullptr);
    EXPECT_STREQ(static_cast<CChapter*>(g_PauseManager.chosenChapter)->Name(), "Seq7");
    EXPECT_EQ(g_PauseManager.closeRequests, 1u << CPauseManager::kChapters);
}

TEST_F(ChapterScreenTest, AnIndexWithoutAChapterShowsInvalidChapter) {
    screen.OnOpen(movie_);
    // Chapter indices count from 1, so with one chapter 0, 2 and -3 all lie outside.
    for (int32_t index : {0, 2, -3}) {
        flash::Player::SetVariableInt(movie_->player, "/:c_ChapterIndex", index);
        ASSERT_TRUE(Command("changnam"));
        EXPECT_EQ(Text("/:title_chapter"), "INVALID CHAPTER") << index;
    }
}

TEST_F(ChapterScreenTest, ALockedSequenceShowsTheLockedPictureUnlessTheCheatIsSet) {
    CChapter& open = Make("Open", 101, 1);
    CChapter& locked = Make("Far", 102, 1);
    // Far needs 3 finished sequences and the world reports 0, later 2, so it stays locked until
    // the cheat is set.
    locked.sequencesForSkipMenus = 3;
    int pictures[3] = {};
    // A sequence's picture is found by the hash of its name, the lock picture by another hash
    // function over the 6 letters of "locked". The ints only provide distinct addresses to
    // compare.
    RefItem items[3] = {{HashString("Open"), &pictures[0]},
                        {HashString("Far"), &pictures[1]},
                        {HashStringUpper64("locked", 6), &pictures[2]}};
    RefGroup group{3, kRefKindMaterial, items};
    g_pictures = &group;
    EXPECT_EQ(screen.SequencePicture(&open), reinterpret_cast<uintptr_t>(&pictures[0]));
    EXPECT_EQ(screen.SequencePicture(&locked), reinterpret_cast<uintptr_t>(&pictures[2]));
    screen.OnOpen(movie_);
    ASSERT_TRUE(Command("opensequ"));
    EXPECT_EQ(Int("menu/sequences/line1:lock"), 0);
    EXPECT_EQ(Int("menu/sequences/line2:lock"), 1);
    // The selected locked sequence tells its lock with the player's score and count.
    g_lockFormat = "Needs more: score %d, count %i";
    // The score is cut to a whole number, not rounded: 7.9 is shown as 7.
    world.spectrometer = 7.9f;
    world.sequences = 2;
    // The movie's cur_line counts from 0, so 1 selects Far, the second sequence.
    flash::Player::SetVariableInt(movie_->player, "menu/sequences:cur_line", 1);
    screen.OnPreUpdate(movie_);
    EXPECT_EQ(Text("/:info_lock"), "Needs more: score 7, count 2");
    world.cheat = true;
    EXPECT_EQ(screen.SequencePicture(&locked), reinterpret_cast<uintptr_t>(&pictures[1]));
    // The message is worked out again on this update, so lifting the lock also empties it.
    screen.OnPreUpdate(movie_);
    EXPECT_EQ(Text("/:info_lock"), "");
    g_pictures = nullptr;
    EXPECT_EQ(screen.SequencePicture(&open), 0u);
}

TEST(LockMessage, OnlyTwoIntegerConversionsAreTakenAndTheOutputIsBounded) {
    char out[16];
    // The first two conversions take 12 and 34; the third %d, the %n and the %s with its width are
    // copied as plain characters. 16 bytes hold 15 of them and the NUL, so the text ends after
    // %99.
    FormatLockMessage("%d/%d/%d %n %99999999999s", 12, 34, out, sizeof out);
    EXPECT_STREQ(out, "12/34/%d %n %99");
    FormatLockMessage(nullptr, 1, 2, out, sizeof out);
    EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace zorva::test
