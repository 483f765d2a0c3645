// The loading screen's tips: where a draw lands in a chapter's mask (or its parent's), what each kind
// writes into the movies, the half second before a tip comes, the retries while a kind's screen is
// missing, and what the end of the loading takes back.
#include "game/ui/user_files/loading_tips.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/flash/player/player.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/user_files/user_files.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

// A chapter of the test's tree.
struct TipChapter {
    // Bit n allows tip n. Zero passes the question on to the parent chapter.
    uint64_t mask = 0;
    const TipChapter* parent = nullptr;
};

// The hooks are given these static functions, which have no object to work on, so all their state
// is static too. SetUp resets it before each test.
struct TipWorld {
    static inline const TipChapter* current = nullptr;
    static inline std::vector<int32_t> draws;  // the draws handed out, in order (the last one repeats)
    static inline int drawsTaken = 0;
    static inline CFlashMovie* inventory = nullptr;
    static inline CFlashMovie* helperTips = nullptr;
    static inline bool bankLoaded = true;
    static inline bool forbidden = false;
    static inline std::vector<std::string> inventoryLabels;

    static const void* Current() { return current; }
    // The tips handle chapters as untyped pointers. The cast back holds because Current and Parent
    // hand out nothing but TipChapter objects.
    static uint64_t Mask(const void* c) { return static_cast<const TipChapter*>(c)->mask; }
    static const void* Parent(const void* c) { return static_cast<const TipChapter*>(c)->parent; }
    // Checks on each draw that the range asked for is 0 to 34. With draws = {5}, three calls
    // return 5 each time and drawsTaken ends at 3; an empty list gives 0.
    static int32_t Draw(int32_t low, int32_t high) {
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 34);
        const int32_t at = drawsTaken < int(draws.size()) ? drawsTaken : int(draws.size()) - 1;
        ++drawsTaken;
        return at < 0 ? 0 : draws[size_t(at)];
    }
};

// Each text id has a text of its own that names it (kept: the movies link to it).
const char* TipText(uint64_t id) {
    // A std::map does not move its entries when others are added, so a pointer returned earlier
    // stays good while new ids come in.
    static std::map<uint64_t, std::string> texts;
    std::string& text = texts[id];
    // An empty string marks an id seen for the first time. "T" and 16 digits take 17 characters,
    // well within the buffer.
    if (text.empty()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "T%016llX", static_cast<unsigned long long>(id));
        text = buffer;
    }
    return text.c_str();
}

// Returns a std::string so that comparisons look at the characters and not at the pointers.
std::string TextOfId(uint64_t id) {
    return TipText(id);
}

// The menus as the tips see them: only the main menu movie matters.
struct TipMenus : IUserSysServices {
    uint32_t OpenScreens() override { return 0; }
    CFlashMovie* MainMenuMovie() override { return movie; }
    void CloseAll() override {}
    void OnLeaveRequest() override {}
    void OnPauseRequest() override {}
    void RequestScreen(int32_t) override {}
    void CloseScreen(int32_t) override {}
    void StartNewGame() override {}
    bool IsChapterMenuOpen() override { return false; }
    void RequestQuit() override {}
    // Begin and end go into one list, the end as a negative number, so {1, -1} reads as begun and
    // then ended by owner 1.
    void BeginLoadingAnim(int32_t owner) override { anims.push_back(owner); }
    void EndLoadingAnim(int32_t owner) override { anims.push_back(-owner); }
    bool IsLoadingAnimRunning() override { return false; }
    void ResetChapterStates() override {}
    bool HasContinuableChapter() override { return false; }
    bool AreInputDevicesPresent() override { return true; }
    size_t BoundDevices(const void**, int32_t*, size_t) override { return 0; }
    bool IsDeviceConnected(const void*) override { return true; }

    CFlashMovie* movie = nullptr;
    std::vector<int32_t> anims;
};

// The Flash manager's frame time. It is 0 unless a test sets it, so time stands still in the tests
// that do not care about it.
float g_tipFrameSeconds = 0.0f;

// The demo's General movie four times over: as the General movie, the main menu, the inventory screen and
// the HUD helpers' "Tips" movie.
class LoadingTipsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(zorva::test::ReadFile(dir + "/general.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        // All four movies are made from the same compiled bytes, which the fixture keeps until
        // after TearDown has destroyed them.
        for (CFlashMovie*& movie : movies_) {
            CFlashMovieSource movieSource;
            movieSource.data = compiled_.movie.data();
            movieSource.size = uint32_t(compiled_.movie.size());
            movie = g_FlashManager.CreateMovie("General", nullptr, movieSource, false);
            ASSERT_NE(movie, nullptr);
            CFlashManager::Play(movie, nullptr, true);
            g_FlashManager.UpdateInput(movie, false);
        }
        g_GeneralUi.movie = movies_[0];
        g_GeneralUi.hooks.text = TipText;
        menus_.movie = movies_[1];
        SetUserSysServices(&menus_);
        // The Flash manager is shared with other tests, so its hook is saved here and put back in
        // TearDown.
        savedFrameSeconds_ = g_FlashManager.hooks.frameSeconds;
        g_FlashManager.hooks.frameSeconds = [] { return g_tipFrameSeconds; };
        g_tipFrameSeconds = 0.0f;

        TipWorld::current = nullptr;
        // One draw of 0, repeated without end, is the default for tests that do not list their
        // own.
        TipWorld::draws = {0};
        TipWorld::drawsTaken = 0;
        TipWorld::inventory = movies_[2];
        TipWorld::helperTips = movies_[3];
        TipWorld::bankLoaded = true;
        TipWorld::forbidden = false;
        TipWorld::inventoryLabels.clear();
        tips_.enabled = true;
        CLoadingTips::Hooks& hooks = tips_.hooks;
        hooks.currentChapter = TipWorld::Current;
        hooks.tipMask = TipWorld::Mask;
        hooks.parentChapter = TipWorld::Parent;
        hooks.random = TipWorld::Draw;
        hooks.mainBankLoaded = [] { return TipWorld::bankLoaded; };
        hooks.tipsForbidden = [] { return TipWorld::forbidden; };
        hooks.inventoryMovie = [] { return TipWorld::inventory; };
        hooks.helperTipsMovie = [] { return TipWorld::helperTips; };
        hooks.showInventoryLabel = [](const char* label) { TipWorld::inventoryLabels.push_back(label); };
    }
    void TearDown() override {
        // The menus and the General movie are detached first, so that no global points at a movie
        // once the loop below destroys it.
        SetUserSysServices(nullptr);
        g_GeneralUi.movie = nullptr;
        g_GeneralUi.hooks = {};
        g_FlashManager.hooks.frameSeconds = savedFrameSeconds_;
        // An ASSERT that fails in SetUp leaves the later entries null, and TearDown runs all the
        // same, hence the check for each movie.
        for (CFlashMovie*& movie : movies_)
            if (movie) g_FlashManager.DestroyMovie(movie);
    }

    // Picks the movie by its index. The buffer starts zeroed, and a variable that was not written
    // reads as "", which several tests rely on.
    std::string Variable(int movie, const char* path) const {
        char text[256] = {};
        flash::Player::GetVariableText(movies_[movie]->player, path, text, sizeof text);
        return text;
    }

    // Positions in movies_. Index 1 is the main menu, whose movie reaches the tips through menus_.
    static constexpr int kGeneral = 0, kInventory = 2, kHelperTips = 3;
    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movies_[4] = {};
    TipMenus menus_;
    CLoadingTips tips_;
    float (*savedFrameSeconds_)() = nullptr;
};

TEST(LoadingTipTable, EveryNumberFrom0To34IsThereOnceWithItsKind) {
    // The kinds run from 1 to 4, so entry 0 stays unused.
    int kinds[5] = {};
    for (int32_t n = 0; n < kLoadingTipCount; ++n) {
        const LoadingTip* tip = FindLoadingTip(n);
        ASSERT_NE(tip, nullptr) << n;
        EXPECT_EQ(tip->number, n);
        // These two are ASSERTs because the kind indexes the array just below; a value outside 1
        // to 4 would write past it.
        ASSERT_GE(tip->kind, 1u);
        ASSERT_LE(tip->kind, 4u);
        ++kinds[tip->kind];
    }
    EXPECT_EQ(FindLoadingTip(35), nullptr);
    EXPECT_EQ(FindLoadingTip(-1), nullptr);
    // The four counts add up to 35, one for each number: 14 + 10 + 5 + 6.
    EXPECT_EQ(kinds[1], 14);
    EXPECT_EQ(kinds[2], 10);
    EXPECT_EQ(kinds[3], 5);
    EXPECT_EQ(kinds[4], 6);
    EXPECT_EQ(FindLoadingTip(10)->kind, 3u);
    EXPECT_EQ(FindLoadingTip(12)->title, 0xB7ED8DD0062662D9ull);
    EXPECT_EQ(FindLoadingTip(18)->secondText, 0xE284F81555D74B6Dull);
}

TEST(LoadingTipTable, ADrawLandsOnItselfOrTheNextAllowedTipCountingOnFrom34To0) {
    // Widened before the shift, since bit 34 does not fit in 32 bits.
    constexpr uint64_t kBit34 = uint64_t(1) << 34;
    // The search counts upwards from the draw. With bits 10 and 12 set, a draw of 11 lands on 12,
    // while 13 runs up to 34, goes on at 0 and lands on 10. A mask without a usable bit gives -1.
    const struct {
        uint64_t mask;
        int32_t draw;
        int32_t tip;
    } cases[] = {
        {kBit34, 0, 34},
        {kBit34, 17, 34},
        {kBit34, 34, 34},
        {1, 34, 0},
        {1, 0, 0},
        {(1u << 10) | (1u << 12), 11, 12},
        {(1u << 10) | (1u << 12), 13, 10},
        {(1u << 10) | (1u << 12), 10, 10},
        {0, 5, -1},
        // Bits above 34 allow nothing.
        {uint64_t(1) << 40, 3, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLoadingTips::StepToAllowed(c.mask, c.draw), c.tip)
            << std::hex << c.mask << std::dec << " draw " << c.draw;
}

TEST_F(LoadingTipsTest, AMaskOf34AloneGives34WhateverTheDraw) {
    const TipChapter chapter{uint64_t(1) << 34, nullptr};
    TipWorld::current = &chapter;
    for (int32_t draw : {0, 12, 33, 34}) {
        TipWorld::draws = {draw};
        // Draw picks its entry by this counter, so it goes back to 0 along with the new list.
        TipWorld::drawsTaken = 0;
        tips_.Choose();
        EXPECT_TRUE(tips_.shown) << draw;
        EXPECT_EQ(tips_.number, 34) << draw;
        EXPECT_EQ(tips_.kind, 4u);
        // Leaves no tip shown, so that the next round chooses afresh.
        tips_.Hide();
    }
    // Kind 4 fills the inventory screen with the title too, and the tip type TL_0.
    TipWorld::draws = {5};
    // The counter was not reset this time, but past the end of the list Draw repeats the last
    // entry, so this draw is 5 and the mask still leads to 34.
    tips_.Choose();
    EXPECT_EQ(Variable(kInventory, "/:tipType"), "TL_0");
    EXPECT_EQ(Variable(kInventory, "/:title_tips"), TextOfId(0x941BAAA5851AEB05ull));
    EXPECT_EQ(Variable(kInventory, "/:tips_txt"), TextOfId(0xFBE28B04E10630DDull));
    EXPECT_EQ(Variable(kInventory, "/:msg_loading"), TextOfId(CLoadingTips::kLoadingText));
    EXPECT_EQ(Variable(kGeneral, "/:title_tips"), TextOfId(0x941BAAA5851AEB05ull));
}

TEST_F(LoadingTipsTest, ADrawOf34WithOnly0AllowedWrapsTo0AKindOneTipOfTheInventoryScreen) {
    const TipChapter chapter{1, nullptr};
    TipWorld::current = &chapter;
    // 34 is not allowed, and the next number after it is 0, the only bit set.
    TipWorld::draws = {34};
    tips_.Choose();
    ASSERT_TRUE(tips_.shown);
    EXPECT_EQ(tips_.number, 0);
    EXPECT_EQ(tips_.kind, 1u);
    // Tip 0 is "TL_1"; its title goes to the General movie only.
    EXPECT_EQ(Variable(kInventory, "/:tipType"), "TL_1");
    EXPECT_EQ(Variable(kInventory, "/:tips_txt"), TextOfId(0x205D693A4908DD36ull));
    // This is where kind 1 differs from kind 4, which puts the title in the inventory movie as
    // well.
    EXPECT_EQ(Variable(kInventory, "/:title_tips"), "");
    EXPECT_EQ(Variable(kGeneral, "/:title_tips"), TextOfId(0xEA3D98691105ABAEull));
    EXPECT_TRUE(movies_[kInventory]->playing);
    // The end of the loading sends the inventory screen back to the game.
    tips_.Hide();
    // Exactly one label was requested, at the end of the tip and not while it was being shown.
    EXPECT_EQ(TipWorld::inventoryLabels, (std::vector<std::string>{"in_game"}));
    EXPECT_FALSE(tips_.shown);
    // Kind 0 stands for "no tip".
    EXPECT_EQ(tips_.kind, 0u);
}

TEST_F(LoadingTipsTest, AnEmptyMaskTakesTheNearestParentsAndNoMaskAtAllShowsNothing) {
    const TipChapter top{(uint64_t(1) << 16) | (uint64_t(1) << 17), nullptr};
    const TipChapter middle{0, &top};
    const TipChapter leaf{0, &middle};
    // Both leaf and middle have an empty mask, so the search has to climb two levels.
    EXPECT_EQ(tips_.MaskFor(&leaf), top.mask);
    TipWorld::current = &leaf;
    // With bits 16 and 17 set, 3 counts up to 16, 17 stays where it is, and 20 passes 34 and comes
    // round to 16.
    for (int32_t draw : {3, 17, 20}) {
        TipWorld::draws = {draw};
        TipWorld::drawsTaken = 0;
        tips_.Choose();
        ASSERT_TRUE(tips_.shown) << draw;
        EXPECT_EQ(tips_.number, draw == 17 ? 17 : 16) << draw;
        EXPECT_EQ(tips_.kind, 2u);
        tips_.Hide();
    }
    const TipChapter bare{0, nullptr};
    const TipChapter child{0, &bare};
    TipWorld::current = &child;
    TipWorld::drawsTaken = 0;
    tips_.Choose();
    EXPECT_FALSE(tips_.shown);
    // The mask is looked for before the draw: with nothing allowed anywhere up the chain, not even
    // a random number is used.
    EXPECT_EQ(TipWorld::drawsTaken, 0);
    // Without a chapter, or with tips turned off, nothing is drawn either.
    TipWorld::current = nullptr;
    tips_.Choose();
    TipWorld::current = &leaf;
    tips_.enabled = false;
    // The chapter is leaf again, which does lead to allowed tips, so only the disabled flag can
    // stop this call.
    tips_.Choose();
    EXPECT_FALSE(tips_.shown);
    EXPECT_EQ(TipWorld::drawsTaken, 0);
}

TEST_F(LoadingTipsTest, Tip18FillsTwoHelperClipsAndBothTextsTip16OneOfEach) {
    // Show fills the movies for a given number directly, without a chapter, a mask or a draw.
    ASSERT_TRUE(tips_.Show(18));
    EXPECT_EQ(flash::Player::GetVariableInt(movies_[kHelperTips]->player, "/:nb_tips"), 2);
    EXPECT_EQ(Variable(kHelperTips, "/:tips_1"), "v_pierce");
    EXPECT_EQ(Variable(kHelperTips, "/:tips_2"), "v_fill_bottle");
    EXPECT_EQ(Variable(kHelperTips, "/:txt_tips_1"), TextOfId(0xE284F81455D74B6Dull));
    // The two text ids differ in one digit, F814 against F815.
    EXPECT_EQ(Variable(kHelperTips, "/:txt_tips_2"), TextOfId(0xE284F81555D74B6Dull));
    EXPECT_EQ(Variable(kGeneral, "/:title_tips"), TextOfId(0x89223FA033C4368Full));
    EXPECT_TRUE(movies_[kHelperTips]->playing);
    // The end of the loading stops the "Tips" movie.
    tips_.shown = true;
    // The tip came from Show and not from Choose, so the test set the shown flag itself before
    // hiding.
    tips_.Hide();
    EXPECT_FALSE(movies_[kHelperTips]->playing);

    // A fresh "Tips" movie: tip 16 names one clip and fills only the first text.
    g_FlashManager.DestroyMovie(movies_[kHelperTips]);
    // The old movie would still hold the second text of tip 18, and the check for an empty second
    // text could not pass.
    CFlashMovieSource movieSource;
    movieSource.data = compiled_.movie.data();
    movieSource.size = uint32_t(compiled_.movie.size());
    movies_[kHelperTips] = g_FlashManager.CreateMovie("Tips", nullptr, movieSource, false);
    ASSERT_NE(movies_[kHelperTips], nullptr);
    // Until this line the hook still hands out the destroyed movie, so it has to come before the
    // next Show.
    TipWorld::helperTips = movies_[kHelperTips];
    ASSERT_TRUE(tips_.Show(16));
    EXPECT_EQ(flash::Player::GetVariableInt(movies_[kHelperTips]->player, "/:nb_tips"), 1);
    // A single clip still writes the second variable, with this filler name instead of a clip's.
    EXPECT_EQ(Variable(kHelperTips, "/:tips_2"), "nothing____");
    EXPECT_EQ(Variable(kHelperTips, "/:txt_tips_1"), TextOfId(0x785D3B725BAEC3AAull));
    EXPECT_EQ(Variable(kHelperTips, "/:txt_tips_2"), "");
}

TEST_F(LoadingTipsTest, AKindThreeTipShowsInTheGeneralMovieAloneWithItsPicture) {
    ASSERT_TRUE(tips_.Show(12));
    EXPECT_EQ(tips_.kind, 3u);
    EXPECT_EQ(Variable(kGeneral, "/:title_tips"), TextOfId(0xB7ED8DD0062662D9ull));
    EXPECT_EQ(Variable(kGeneral, "/:tips_txt"), TextOfId(0x7EB78EC072D8BA99ull));
    // The picture number is not the tip number: tip 12 uses TL_13 and tip 0 uses TL_1, yet tip 34
    // uses TL_0.
    EXPECT_EQ(Variable(kGeneral, "/:tipType"), "TL_13");
    // Kind 3 needs no inventory screen, so that movie stays untouched even though it is there.
    EXPECT_EQ(Variable(kInventory, "/:tips_txt"), "");
}

TEST_F(LoadingTipsTest, AMissingScreenOrANumberOutsideTheTableShowsNothing) {
    // Each of the first five cases takes away one movie that the tip's kind needs and leaves the
    // others, so a refusal can be put down to that movie. The last has them all and fails on its
    // number.
    const struct {
        const char* what;
        int32_t tip;
        bool inventory, helper, general, mainMenu;
    } cases[] = {
        {"kind 1 without the inventory screen", 0, false, true, true, true},
        {"kind 4 without the inventory screen", 23, false, true, true, true},
        {"kind 2 without the Tips movie", 20, true, false, true, true},
        {"kind 3 without the General movie", 10, true, true, false, true},
        {"kind 3 without the main menu", 14, true, true, true, false},
        {"a number outside the table", 35, true, true, true, true},
    };
    for (const auto& c : cases) {
        // All four movies are set anew in each round, so what one case removed is back for the
        // next.
        TipWorld::inventory = c.inventory ? movies_[kInventory] : nullptr;
        TipWorld::helperTips = c.helper ? movies_[kHelperTips] : nullptr;
        g_GeneralUi.movie = c.general ? movies_[kGeneral] : nullptr;
        menus_.movie = c.mainMenu ? movies_[1] : nullptr;
        EXPECT_FALSE(tips_.Show(c.tip)) << c.what;
        // A refused tip must not leave its kind behind.
        EXPECT_EQ(tips_.kind, 0u) << c.what;
    }
}

// The machine's loading states: the animation for owner 1, no tip before half a second, then a kind-1
// tip tried again each frame while the inventory screen is missing, and shown once it is there.
TEST_F(LoadingTipsTest, TheLoadingStatesChooseATipAfterHalfASecondAndRetryWhileItsScreenIsMissing) {
    CUserSysInterface machine;
    // The machine has a CLoadingTips of its own, so it gets a copy of the fixture's hooks; tips_
    // itself plays no part in this test.
    machine.tips.hooks = tips_.hooks;
    machine.tips.enabled = true;
    const TipChapter chapter{1, nullptr};
    TipWorld::current = &chapter;
    TipWorld::inventory = nullptr;
    machine.SetState(31);
    // 0.25 is exact in a float, so the sum below is exactly 0.5 and the test can tell "more than
    // half a second" from "at least".
    g_tipFrameSeconds = 0.25f;
    // This update starts the animation and moves on from 31 to 32; the waiting time counts from
    // the next one.
    machine.UpdatePass2();
    EXPECT_EQ(machine.State(), 32u);
    EXPECT_EQ(menus_.anims, (std::vector<int32_t>{1}));
    machine.UpdatePass2();  // 0.25 s
    machine.UpdatePass2();  // 0.5 s: not yet
    EXPECT_EQ(TipWorld::drawsTaken, 0);
    // The first update past the half second. This one and the two after it each draw a tip and
    // fail on the missing screen, which makes three draws.
    machine.UpdatePass2();  // 0.75 s
    machine.UpdatePass2();
    machine.UpdatePass2();
    EXPECT_EQ(TipWorld::drawsTaken, 3);
    EXPECT_FALSE(machine.tips.shown);
    TipWorld::inventory = movies_[kInventory];
    // The fourth draw finds the inventory movie and succeeds.
    machine.UpdatePass2();
    EXPECT_TRUE(machine.tips.shown);
    EXPECT_EQ(machine.tips.number, 0);
    // Once shown it stays: no more draws, and each frame updates it (it sees the main bank go).
    machine.UpdatePass2();
    EXPECT_EQ(TipWorld::drawsTaken, 4);
    EXPECT_TRUE(machine.tips.shown);
    TipWorld::bankLoaded = false;
    // The shown tip is updated as before, notices that the bank has gone and turns tips off.
    machine.UpdatePass2();
    EXPECT_FALSE(machine.tips.enabled);
    machine.SetState(33);
    machine.UpdatePass2();
    // A single update in state 33 ends the animation, takes the tip back and goes on to 35.
    EXPECT_EQ(machine.State(), 35u);
    EXPECT_FALSE(machine.tips.shown);
    EXPECT_EQ(menus_.anims, (std::vector<int32_t>{1, -1}));
}

TEST_F(LoadingTipsTest, TipsForbiddenByThePauseManagerStayAwayForTheLoadingAndItsEndLiftsThem) {
    CUserSysInterface machine;
    machine.tips.hooks = tips_.hooks;
    static bool lifted = false;
    // The initializer of a static runs only once, so the flag is also cleared by hand for a
    // repeated run.
    lifted = false;
    machine.tips.hooks.loadingEnded = [] { lifted = true; };
    machine.tips.enabled = true;
    const TipChapter chapter{1, nullptr};
    TipWorld::current = &chapter;
    TipWorld::forbidden = true;
    machine.SetState(31);
    g_tipFrameSeconds = 0.5f;
    // The first update only leaves state 31. The other three add up to 1.5 s, far past the wait,
    // so zero draws here come from the ban and not from the delay.
    for (int i = 0; i < 4; ++i)
        machine.UpdatePass2();
    EXPECT_EQ(TipWorld::drawsTaken, 0);
    EXPECT_FALSE(lifted);
    machine.SetState(33);
    machine.UpdatePass2();
    // The hook runs when the loading ends, not earlier: the flag was still false after four
    // updates.
    EXPECT_TRUE(lifted);
}

// Counts the updates of the movie it controls.
struct CountingScreen : CFlashScreen {
    void OnPreUpdate(CFlashMovie*) override { ++updates; }
    int updates = 0;
};

// Each frame a tip is shown, the General movie and the movie of the tip's kind are advanced, no other.
TEST_F(LoadingTipsTest, EachFrameOfATipAdvancesTheGeneralMovieAndTheMovieOfItsKind) {
    // The columns are the tip and the updates expected of the General, inventory and helper
    // movies. The rows cover kinds 1, 4, 2 and 3 in that order.
    const struct {
        int32_t tip;
        int generalUpdates, inventoryUpdates, helperUpdates;
    } cases[] = {{0, 1, 1, 0}, {23, 1, 1, 0}, {16, 1, 0, 1}, {12, 1, 0, 0}};
    for (const auto& c : cases) {
        // Fresh counters for each case. They are locals that the movies point to, so the pointers
        // are cleared again before the round ends.
        CountingScreen general, inventory, helper;
        movies_[kGeneral]->controller = &general;
        movies_[kInventory]->controller = &inventory;
        movies_[kHelperTips]->controller = &helper;
        ASSERT_TRUE(tips_.Show(c.tip)) << c.tip;
        tips_.shown = true;
        // With all movies playing, a count of 0 means that Update left the movie alone and not
        // that the movie was stopped.
        for (CFlashMovie* movie : movies_)
            movie->playing = true;
        tips_.Update();
        EXPECT_EQ(general.updates, c.generalUpdates) << c.tip;
        EXPECT_EQ(inventory.updates, c.inventoryUpdates) << c.tip;
        EXPECT_EQ(helper.updates, c.helperUpdates) << c.tip;
        tips_.Hide();
        for (CFlashMovie* movie : movies_)
            movie->controller = nullptr;
    }
}

TEST_F(LoadingTipsTest, ATipAdvancesItsMoviesUntilTheMainBankGoesThenTipsAreOff) {
    const TipChapter chapter{uint64_t(1) << 18, nullptr};
    TipWorld::current = &chapter;
    // The default draw of 0 counts up to 18, the only bit set. That is a kind 2 tip, so the movie
    // to watch is "Tips".
    tips_.Choose();
    ASSERT_TRUE(tips_.shown);
    tips_.Update();
    // With the bank still loaded, an update leaves tips turned on.
    EXPECT_TRUE(tips_.enabled);
    TipWorld::bankLoaded = false;
    tips_.Update();
    EXPECT_FALSE(tips_.enabled);
    // Off, a hide leaves the movies as they are and forgets the tip.
    tips_.Hide();
    EXPECT_TRUE(movies_[kHelperTips]->playing);
    EXPECT_FALSE(tips_.shown);
}

}  // namespace
