// The options screen's pages on the demo's MainMenu movie, compiled from its source: the audio page's
// preview and cancel, the validations into g_Options, the display presets and reset, the languages'
// positions and the video-memory fit of the display modes.
#include "game/ui/menus/options_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "engine/render/core/device/adapters.h"
#include "game/core/config/game_config.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/pause_manager.h"
#include "game/ui/user_files/user_files.h"
#include "game/world/language/language_file.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

using zorva::test::ReadFile;

// The volumes the options drive, as the systems around them would be told.
class RecordingSystems final : public IOptionsSystems {
  public:
    // Type 0 goes to the first slot and every other type to the second, so the tests can tell the
    // player's volume from the rest.
    bool SetChannelVolume(int32_t type, float volume) override {
        channel[type == 0 ? 0 : 1] = volume;
        return true;
    }
    void SetGlobalVolume(float) override {}
    void RunLanguageCallback() override {}
    void RefreshInterfaceLanguage() override {}
    void RefreshClusterLanguageBanks() override {}
    bool HasDisplayDevice() const override { return true; }
    // Only the picture level is kept; the other three levels are dropped because no test here
    // looks at them.
    void SetDisplayDeviceLevels(int32_t picture, int32_t, int32_t, int32_t) override {
        pictureLevel = picture;
    }
    bool HasFireSystem() const override { return false; }
    void SetFireMode(int32_t) override {}
    void RestartAtmosphericEmitters() override {}
    void RemoveKind17Decals() override {}
    void SetTextureDivisor(int32_t) override {}
    void RefreshSceneryLevelsOfDetail() override {}
    void SetControlVariables(uint32_t) override {}

    // Both start at -1, outside the range of a volume, so a channel that was never set cannot pass
    // for one set to silence.
    float channel[2] = {-1.0f, -1.0f};  // output 0 (the player's volume) and the music output
    int32_t pictureLevel = -1;
};

// Each test gets a freshly compiled movie standing on its options label, default options and
// recording systems. The options, the Flash configuration and the pause manager are shared by the
// whole process, so what is changed here has to be undone in TearDown or later tests would start
// from it.
class OptionsMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile(dir + "/mainmenu.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        // The game's own table of movie variables ([Flash] NumActionVars).
        savedConfig_ = g_oxCFlash.config;
        // Set before CreateMovie so that the movie is created under the larger table; TearDown
        // puts the saved configuration back.
        g_oxCFlash.config.variableRecords = 512;
        CFlashMovieSource movieSource;
        // The source only points at the compiled bytes. They belong to the fixture, so they stay
        // in place until after TearDown has destroyed the movie.
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        movie_ = g_FlashManager.CreateMovie("MainMenu", nullptr, movieSource, true);
        ASSERT_NE(movie_, nullptr);
        g_PauseManager.AdoptMovies(nullptr, movie_, nullptr);
        flash::Player::GotoClipLabel(movie_->player, "/", "options", true);
        // One update lets the movie run at its new label before a test sends a command or reads a
        // variable.
        Frame();
        saved_ = g_Options;
        Options::SetDefaults();
        SetOptionsSystems(&systems_);
        // State 35 with no step pending is the starting point; the tests tell from a change of
        // state whether a restart or a save was asked for.
        g_UserSysInterface.SetState(35);
        g_UserSysInterface.step = false;
    }
    void TearDown() override {
        // The menu code holds a pointer to a member of this fixture, so it is taken away before
        // the fixture goes. In the same way, the pause manager lets go of the movie before the
        // movie is destroyed.
        SetOptionsSystems(nullptr);
        g_Options = saved_;
        g_PauseManager.AdoptMovies(nullptr, nullptr, nullptr);
        g_FlashManager.DestroyMovie(movie_);
        g_oxCFlash.config = savedConfig_;
    }
    // The total time grows along with the fixed step of 0.05 seconds, so the player sees a step
    // and a clock that agree.
    void Frame(uint32_t key = 0) {
        time_ += 0.05f;
        flash::Player::Update(movie_->player, key, 0.05f, time_);
    }
    // The handler gets the word twice, packed into 64 bits and as full text, because words such as
    // "reset:display" are longer than the eight characters that fit.
    bool Command(const char* word) { return menu_.HandleCommand(movie_, PackString8ToU64(word), word); }
    int32_t Int(const char* path) { return flash::Player::GetVariableInt(movie_->player, path); }
    void SetInt(const char* path, int32_t value) {
        flash::Player::SetVariableInt(movie_->player, path, value);
    }

    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movie_ = nullptr;
    COptionsMenu menu_;
    COptions saved_;
    flash::PlayerConfig savedConfig_;
    RecordingSystems systems_;
    float time_ = 0.0f;
};

// Audio: the gauge moved in the movie reaches output 0 at once; cancelling applies the stored volume again.
TEST_F(OptionsMenuTest, TheVolumePreviewsAtOnceAndCancellingRestoresIt) {
    ASSERT_TRUE(Command("audioin"));
    ASSERT_EQ(menu_.page, COptionsMenu::kAudioPage);
    EXPECT_EQ(menu_.volumeGauge.steps, 10.0f);                            // ":max_level" 11, less one
    EXPECT_EQ(Int("/options/audio/param_1/reglage/gauge:num_level"), 8);  // 0.75 of 10 steps, from 1
    // Levels count from 1, so level 3 is two of the ten steps, or 0.2.
    SetInt("/options/audio/param_1/reglage/gauge:num_level", 3);
    Command("vmast");
    menu_.Update(movie_, 0.05f);
    EXPECT_FLOAT_EQ(systems_.channel[0], 0.2f);
    // The preview changes only what is heard; the stored volume stays at 0.75, which is what
    // cancelling has to go back to.
    EXPECT_FLOAT_EQ(g_Options.audio.volume, 0.75f);
    EXPECT_TRUE(Command("opcancel"));
    EXPECT_FLOAT_EQ(systems_.channel[0], 0.75f);
    EXPECT_FLOAT_EQ(g_Options.audio.volume, 0.75f);
    EXPECT_FALSE(menu_.modified);
    EXPECT_EQ(menu_.page, COptionsMenu::kNoPage);
}

struct AudioCase {
    const char* name;
    int32_t rateChoice;   // the movie's third parameter, from 1
    int32_t musicChoice;  // the second, from 1
    bool modified;
    // The state expected after validating: 45 when the rate changed, otherwise the 35 it started
    // from.
    uint32_t state;
    uint8_t qualityChanged;
};

TEST_F(OptionsMenuTest, ValidatingTheAudioPageStoresWhatChangedAndARateChangeAsksForARestart) {
    const AudioCase cases[] = {
        {"nothing changed", 3, 1, false, 35, 0},
        {"only the rate", 2, 1, true, 45, 1},
        {"only the music", 3, 2, true, 35, 0},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the defaults with quality 2, which the movie shows as
        // choice 3. Rate choice 3 with music choice 1 is therefore the unchanged page.
        Options::SetDefaults();
        g_Options.audio.quality = 2;
        g_UserSysInterface.SetState(35);
        g_UserSysInterface.step = false;
        // The flag exists both in the movie and in the menu, and both would carry over from the
        // case before, so both are cleared.
        SetInt("/:options_modified", 0);
        menu_.modified = false;
        Command("audioin");
        // The choices are written after the page is opened, since opening it sets the movie's
        // values from the options. "newparam" then makes the menu take them in, and "opvalid"
        // stores them.
        SetInt("/options/audio/param_3/reglage/param:num_param", c.rateChoice);
        SetInt("/options/audio/param_2/reglage/param:num_param", c.musicChoice);
        Command("newparam");
        EXPECT_TRUE(Command("opvalid"));
        EXPECT_EQ(menu_.modified, c.modified);
        EXPECT_EQ(Int("/:options_modified"), c.modified ? 1 : 0);
        EXPECT_EQ(g_UserSysInterface.State(), c.state);
        EXPECT_EQ(g_UserSysInterface.step, c.state == 45);
        // The movie counts choices from 1 and the option from 0, so rate choice 2 is stored as
        // quality 1.
        EXPECT_EQ(g_Options.audio.quality, c.rateChoice - 1);
        EXPECT_EQ(g_Options.audio.musicOn, c.musicChoice == 1);
        EXPECT_EQ(g_Options.audio.qualityChanged, c.qualityChanged);
    }
}

TEST_F(OptionsMenuTest, ThePresetChoiceCopiesItsRowAndLocksTheCustomDetails) {
    g_Options.display.levels[CDisplayOptions::kFirst] = 3;  // custom: the details are free
    Command("displain");
    EXPECT_EQ(Int("/:lock_custom_details"), 0);
    // The page's own num_param names the row that changed, here row 2 with the presets. The row's
    // num_param is the choice in it, so choice 3 stands for preset 2.
    SetInt("/options/display:num_param", 2);
    SetInt("/options/display/param_2/reglage/param/:num_param", 3);
    Command("newparam");
    // These are the levels of the menu's working copy. The stored options still hold the custom
    // value 3, as the check after the cancel shows.
    const int32_t* levels = menu_.display.levels;
    EXPECT_EQ(levels[CDisplayOptions::kFirst], 2);
    EXPECT_EQ(levels[CDisplayOptions::kEffects], 2);
    EXPECT_EQ(levels[CDisplayOptions::kTextures], 3);
    EXPECT_EQ(levels[CDisplayOptions::kScenery], 10);
    EXPECT_EQ(levels[CDisplayOptions::kLights], 10);
    EXPECT_EQ(levels[CDisplayOptions::kLast], 1);
    EXPECT_EQ(Int("/:lock_custom_details"), 1);
    // The new texture level 3 is also written back to its own row, as choice 4, so the screen
    // agrees with the preset.
    EXPECT_EQ(Int("/options/display/param_6/reglage/param/:num_param"), 4);
    // An unknown choice shows "ErrorId".
    SetInt("/options/display:num_param", 5);
    SetInt("/options/display/param_5/reglage/param/:num_param", 9);
    Command("newparam");
    // Filled with zeros so that the comparison reads a terminated string even if no text is
    // written.
    char text[32] = {};
    flash::Player::GetVariableText(movie_->player, "/options/display/param_5/reglage/param/:param_txt", text,
                                   sizeof text);
    EXPECT_STREQ(text, "ErrorId");
    Command("opcancel");
    EXPECT_EQ(g_Options.display.levels[CDisplayOptions::kFirst], 3);
}

// Unlike a choice on the page, which a cancel drops, the reset writes to the stored options at
// once and marks them as modified. Both values are first moved away from their defaults so that
// the reset has something to change.
TEST_F(OptionsMenuTest, TheDisplayResetIsStoredEvenWhenThePageIsThenCancelled) {
    g_Options.display.levels[CDisplayOptions::kScenery] = 9;
    g_Options.display.pictureLevel = 0.2f;
    Command("displain");
    Command("reset:display");
    Command("opcancel");
    const CDisplayOptions defaults;
    EXPECT_EQ(g_Options.display.levels[CDisplayOptions::kScenery],
              defaults.levels[CDisplayOptions::kScenery]);
    EXPECT_FLOAT_EQ(g_Options.display.pictureLevel, 0.7f);
    EXPECT_EQ(g_Options.display.spare, -1);
    // The device takes the level in tenths, so the default 0.7 arrives as 7.
    EXPECT_EQ(systems_.pictureLevel, 7);
    EXPECT_EQ(Int("/:options_modified"), 1);
}

// The display modes of the adapter that fit in the video memory; a list that fits nothing offers none.
const oxGfxDisplayMode* g_modes[2];
// This and the mode list are at namespace scope so that the hooks, which capture nothing, can read
// them and each case can change the memory.
uint64_t g_memory = 0;

TEST_F(OptionsMenuTest, AModeListThatFitsNothingOffersNoResolution) {
    // Static because the global list keeps pointers to them after the test has returned.
    static oxGfxDisplayMode small, large;
    small.width = 800, small.height = 600;
    large.width = 1920, large.height = 1080;
    g_modes[0] = &small;
    g_modes[1] = &large;
    menu_.hooks.fullScreen = [] { return true; };
    menu_.hooks.displayModes = [](const oxGfxDisplayMode** out, size_t max) {
        for (size_t i = 0; i < 2 && i < max; ++i)
            out[i] = g_modes[i];
        return size_t(2);
    };
    menu_.hooks.videoMemory = [] { return g_memory; };
    menu_.hooks.currentSize = [](int32_t* w, int32_t* h) { *w = 1920, *h = 1080; };
    struct Case {
        // With one byte of memory no mode fits, so the count is 0 and the index -1. With 2 to the
        // power 40 bytes both fit, and the current size of 1920 by 1080 is found at index 1.
        uint64_t memory;
        int32_t count, index;
    } cases[] = {{1, 0, -1}, {uint64_t(1) << 40, 2, 1}};
    for (const Case& c : cases) {
        g_memory = c.memory;
        // No mode is chosen beforehand, so the index checked below comes from opening the page and
        // not from the case before.
        g_Options.display.spare = -1;
        Command("displain");
        EXPECT_EQ(Int("/options/display/param_1/reglage/param/:nb_param"), c.count);
        EXPECT_EQ(menu_.display.spare, c.index);
        // The movie counts from 1, so index 1 is shown as 2, and no mode at all, index -1, as 0.
        EXPECT_EQ(Int("/options/display/param_1/reglage/param/:num_param"), c.index + 1);
        if (c.count > 0) {
            // The first mode chosen: its size becomes the copy's.
            SetInt("/options/display:num_param", 1);
            SetInt("/options/display/param_1/reglage/param/:num_param", 1);
            Command("newparam");
            EXPECT_EQ(menu_.display.spare, 0);
            EXPECT_EQ(menu_.display.resolutionWidth, 800);
            EXPECT_EQ(menu_.display.resolutionHeight, 600);
        }
        Command("opcancel");
    }
}

TEST(OptionsMenuFit, TheVideoMemoryNeedIsComputedPastThirtyOneBits) {
    const CGameConfig::SVideo& video = g_GameConfig.Video;
    // The shadow counts are weighted 64, 16, 4 and 1, each kind a quarter of the one before.
    const int64_t shadows = 64 * int64_t{video.MaxHardShadows_Full} + 16 * video.MaxHardShadows_Half +
                            4 * video.MaxHardShadows_Quarter + video.MaxHardShadows_Safe;
    // The sum is in bits and is divided by 8 for bytes. The 64-bit first factor matters: 16384 *
    // 16384 * 316 is about 85 thousand million, far more than a 32-bit integer holds.
    const uint64_t need = uint64_t((int64_t{16384} * 16384 * 316 + 5505024 + 524288 * shadows) / 8);
    ASSERT_GT(need * 8, uint64_t(1) << 31);
    // The comparison is strict: memory of exactly the needed size is refused, and one byte more is
    // enough.
    EXPECT_FALSE(COptionsMenu::ModeFits(16384, 16384, need));
    EXPECT_TRUE(COptionsMenu::ModeFits(16384, 16384, need + 1));
}

TEST(OptionsMenuLanguages, APositionCountsTheAvailableLanguagesUpToIt) {
    const struct {
        uint32_t available;
        int32_t language, position;
    } cases[] = {{0b101, 2, 1}, {0b101, 0, 0}, {0b100011, 5, 2}, {0b101, 1, 0}, {1u << 14 | 1u, 20, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(COptionsMenu::LanguagePosition(c.available, c.language), c.position) << c.available;
        // The way back is checked only for numbers within the range. Language 1 is the exception
        // in the list: being unavailable it got position 0, which leads to language 0.
        if (c.language < COptionsMenu::kLanguageBits) {
            EXPECT_EQ(COptionsMenu::LanguageAt(c.available, c.position), c.language == 1 ? 0 : c.language);
        }
    }
    EXPECT_EQ(COptionsMenu::LanguageAt(0b101, 5), 0);  // past the last one
    // Bits past 13 are no languages.
    EXPECT_EQ(COptionsMenu::LanguageAt(1u << 14 | 1u, 1), 0);
}

TEST_F(OptionsMenuTest, TheLanguagesPageShowsTheSpokenLanguageAtItsPosition) {
    g_Options.language.spoken = g_Options.language.written = 2;
    const uint32_t kept = 0;
    (void)kept;
    // The movie's page takes the count and the position of the available languages.
    Command("languain");
    const int32_t count = Int("/options/languages/param:nb_param");
    // The expected position is worked out from the languages found at run time, so the test does
    // not depend on which language files are present. The mask keeps bits 0 to 13, and 1 is added
    // because the movie counts from 1.
    EXPECT_EQ(Int("/options/languages/param:num_param"),
              COptionsMenu::LanguagePosition(g_LanguageFileManager.AvailableMask() & 0x3FFF, 2) + 1);
    EXPECT_GE(count, 0);
    Command("opcancel");
    EXPECT_EQ(g_Options.language.written, 2);
}

TEST_F(OptionsMenuTest, SensitivitiesBelowTheFloorAreStoredAtIt) {
    EXPECT_TRUE(Command("configin"));
    // The gauges are set directly and not through the movie. The update and "opvalid" then carry
    // them to the options, where 0.01 is raised to the floor of 0.05 and 0.6 passes unchanged.
    menu_.sensitivityGauges[0].SetGaugeValue(0.01f);
    menu_.sensitivityGauges[1].SetGaugeValue(0.6f);
    menu_.Update(movie_, 0.05f);
    Command("opvalid");
    EXPECT_FLOAT_EQ(g_Options.controls.sensitivity1, 0.05f);
    EXPECT_FLOAT_EQ(g_Options.controls.sensitivity2, 0.6f);
    EXPECT_TRUE(menu_.modified);
}

// A command that is no options word: the text after its second run of ':' goes to the controls list, and
// a "slid" word's text after its first run to the grabbed gauge; neither is reported as handled.
TEST_F(OptionsMenuTest, OtherWordsReachTheGrabbedGaugeAndTheControlsList) {
    Command("audioin");
    // Grabs the gauge first, as the "slid" word goes to whichever gauge is held.
    Command("ingauge");
    EXPECT_FALSE(Command("slid::arwr"));
    EXPECT_TRUE(menu_.volumeGauge.increasing);
    menu_.list.Bind(movie_, CControlsList::kPath);
    // Gives the list several lines so that it has room to scroll.
    menu_.list.nbLines = 8;
    // The first run is "::" and the second ":::", which leaves "scrd" for the list and moves its
    // start from 0 to 1. The false result says only that this is no options word, not that nothing
    // happened.
    EXPECT_FALSE(Command("ar::ay:::scrd"));
    EXPECT_EQ(menu_.list.start, 1);
}

TEST_F(OptionsMenuTest, TheBrightnessGaugesPreviewAndTheStartUpFlowSavesAfterThem) {
    ASSERT_TRUE(Command("brghgain"));
    flash::Player::GotoClipLabel(movie_->player, "/mire", "open", true);
    Frame();
    // Given again now that the brightness clip stands at its open label, before its variables are
    // written.
    Command("brghgain");
    SetInt("/mire/gamma:num_gauge", 1);
    // The clip numbers its gauges from 1, so gauge 1 becomes index 0 in the menu.
    Command("ingauge");
    EXPECT_EQ(menu_.currentBrightness, 0);
    SetInt("/mire/gauge_1:num_level", 3);
    Command("bright_ga");
    menu_.Update(movie_, 0.05f);
    EXPECT_EQ(systems_.pictureLevel, 2);  // 0.2 of 10, at once
    EXPECT_FLOAT_EQ(g_Options.display.pictureLevel, 0.7f);
    Command("opcancel");
    EXPECT_EQ(systems_.pictureLevel, 7);
    EXPECT_TRUE(menu_.keepDisplayCopy);
    // Shown by the start-up flow (state 3), validating saves the options (no saved game: mode 1).
    g_UserSysInterface.SetState(3);
    Command("brghgain");
    SetInt("/mire/gamma:num_gauge", 1);
    Command("ingauge");
    // Level 6 is five of ten steps, hence the 0.5 stored below.
    SetInt("/mire/gauge_1:num_level", 6);
    Command("bright_ga");
    Command("opvalid");
    EXPECT_FLOAT_EQ(g_Options.display.pictureLevel, 0.5f);
    EXPECT_EQ(g_UserSysInterface.State(), 9u);
    // The save mode depends on whether a save file exists on the machine that runs the test, so
    // both outcomes are allowed for: 3 with a file, 1 without.
    EXPECT_EQ(g_UserSysInterface.GetSaveMode(), g_UserSysInterface.SaveFileExists() ? 3 : 1);
}

TEST_F(OptionsMenuTest, TheGrassAndLightingGaugesSetTheirLevels) {
    Command("displain");
    SetInt("/options/display:num_param", 3);
    // Gauge level 4 is three steps above the first, so the scenery level becomes 3 and the gauge
    // value 0.3. The lighting gauge works the same way, from level 9 to 8.
    SetInt("/options/display/param_3/reglage/gauge/:num_level", 4);
    Command("vege");
    EXPECT_EQ(menu_.display.levels[CDisplayOptions::kScenery], 3);
    EXPECT_FLOAT_EQ(menu_.displayGauges[0].value, 0.3f);  // the gauge shows the level read back
    SetInt("/options/display:num_param", 4);
    SetInt("/options/display/param_4/reglage/gauge/:num_level", 9);
    Command("licd");
    EXPECT_EQ(menu_.display.levels[CDisplayOptions::kLights], 8);
    // A texture choice past its four shows "ErrorId".
    SetInt("/options/display:num_param", 6);
    SetInt("/options/display/param_6/reglage/param/:num_param", 5);
    Command("newparam");
    char text[32] = {};
    flash::Player::GetVariableText(movie_->player, "/options/display/param_6/reglage/param/:param_txt", text,
                                   sizeof text);
    EXPECT_STREQ(text, "ErrorId");
    Command("opvalid");
    // The unknown texture choice does not stop the page from being validated; the two gauge levels
    // are still stored.
    EXPECT_EQ(g_Options.display.levels[CDisplayOptions::kScenery], 3);
    EXPECT_EQ(g_Options.display.levels[CDisplayOptions::kLights], 8);
}

TEST_F(OptionsMenuTest, ValidatingTheLanguageInUseChangesNothing) {
    g_Options.language.written = g_Options.language.spoken = 0;
    Command("languain");
    // Choice 1 is position 0, which stands for language 0, the one already in use. Validating must
    // compare before it marks anything as modified.
    SetInt("/options/languages/param:num_param", 1);
    Command("opvalid");
    EXPECT_FALSE(menu_.modified);
    EXPECT_EQ(Int("/:options_modified"), 0);
}

}  // namespace
