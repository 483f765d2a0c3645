/*
 * Checks how the game options are saved to a chunk stream, read back, given defaults and applied.
 * The tests work on process-wide state, chiefly g_Options, g_GameConfig and g_ConfigIni, which the
 * fixtures reset before and after a test. A fake registered as the options systems turns what
 * applying does into a list of strings, so tests can compare both the values and their order. The
 * first fixture runs without a binding set; the second adds a live input configuration, so that
 * bindings take part in saving, reading and defaults.
 */
#include "game/core/progress/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/config/ini_file.h"
#include "game/core/input/input_config_fixture.h"
#include "tests/game/core/progress/progress_fixture.h"

namespace {

using zorva::test::ChildTags;
using zorva::test::ErrorLog;

// Records what applying the options drives.
class FakeSystems : public IOptionsSystems {
  public:
    // Registration lasts exactly as long as the object, so a fixture only has to hold one as a
    // member. Two alive at once would clash: the later one takes over, and the first to be
    // destroyed unregisters both.
    FakeSystems() { SetOptionsSystems(this); }
    ~FakeSystems() override { SetOptionsSystems(nullptr); }

    bool SetChannelVolume(int32_t type, float volume) override {
        Call("channel " + std::to_string(type) + " " + Number(volume));
        // The result decides whether the caller goes on to the global volume. With mixer false the
        // attempt is still recorded, but it reports failure.
        return mixer;
    }
    void SetGlobalVolume(float volume) override { Call("global " + Number(volume)); }
    void RunLanguageCallback() override { Call("language callback"); }
    void RefreshInterfaceLanguage() override {
        // Records the spoken index as it is at the moment of the call, not an argument. That is
        // what lets a test prove the index was set before the refresh ran.
        Call("interface language " + std::to_string(CurrentSpokenLanguage()));
    }
    void RefreshClusterLanguageBanks() override { Call("language banks"); }
    // The two Has queries answer from the switches below and record nothing, so expected call
    // lists hold only calls that change something.
    bool HasDisplayDevice() const override { return display; }
    void SetDisplayDeviceLevels(int32_t picture, int32_t second, int32_t third, int32_t fourth) override {
        Call("display " + std::to_string(picture) + " " + std::to_string(second) + " " +
             std::to_string(third) + " " + std::to_string(fourth));
    }
    bool HasFireSystem() const override { return fire; }
    void SetFireMode(int32_t mode) override { Call("fire " + std::to_string(mode)); }
    void RestartAtmosphericEmitters() override { Call("atmosphere"); }
    void RemoveKind17Decals() override { Call("decals"); }
    void SetTextureDivisor(int32_t divisor) override { Call("textures " + std::to_string(divisor)); }
    void RefreshSceneryLevelsOfDetail() override { Call("scenery"); }
    void SetControlVariables(uint32_t flags) override { Call("controls " + std::to_string(flags)); }

    // The calls that start with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> matching;
        // rfind with position 0 can match only at the start of the text, so "channel" finds
        // "channel 1 0" but not a call that merely contains the word. Recording order is kept.
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0) matching.push_back(call);
        return matching;
    }

    bool mixer = true;
    bool display = true;
    bool fire = true;
    std::vector<std::string> calls;

  private:
    void Call(std::string text) { calls.push_back(std::move(text)); }
    static std::string Number(float value) {
        char text[32];
        // %g drops trailing zeros and rounds to six significant digits, so 0.4f is recorded as
        // "0.4" and 1.0f as "1". Expected strings must be written in that form.
        std::snprintf(text, sizeof(text), "%g", value);
        return text;
    }
};

// The options with fresh defaults, the configuration record and CONF.INI reset afterwards.
class OptionsTest : public ::testing::Test {
  protected:
    OptionsTest() {
        g_GameConfig = CGameConfig{};
        g_Options = COptions{};
        // EXPECT rather than ASSERT, because the fatal GoogleTest assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(stream.Create(4096));
    }
    ~OptionsTest() override {
        g_ConfigIni.Close();
        g_GameConfig = CGameConfig{};
        g_Options = COptions{};
    }

    void UseConfigIni(const std::string& text) {
        // The text is kept in a member so that the buffer handed to LoadFromMemory outlives this
        // call. The fixture's destructor closes g_ConfigIni before the member goes away.
        ini_ = text;
        g_ConfigIni.LoadFromMemory(ini_.data(), uint32_t(ini_.size()));
        LoadGameConfig(g_GameConfig);
    }

    // A 'GST' v2 whose children are written by the callback.
    template <class Children>
    void WriteOptionsChunk(Children children) {
        // The last argument is false for this container and true for the children, which carry
        // plain words. Begin and end calls must stay paired, with the children written between
        // them.
        stream.BeginChunk(Options::kOptionsTag, 2, false);
        children();
        stream.EndChunk();
    }
    void WriteChild(uint32_t tag, uint8_t version, const std::vector<uint32_t>& words) {
        stream.BeginChunk(tag, version, true);
        stream.WriteWords(words.data(), words.size());
        stream.EndChunk();
    }

    FakeSystems systems;
    CChunkWriter stream;

  private:
    std::string ini_;
};

// Gives the raw bits of a float as they stand in a chunk word. Copying the bytes avoids aliasing
// trouble and lets a NaN be written and compared like any other word.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Sets the process's interface language for its lifetime.
class SystemLanguage {
  public:
    explicit SystemLanguage(const char* locale) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // had_ keeps a variable that was unset apart from one that was set but empty, so the
        // destructor restores either state.
        if (const char* old = std::getenv("LC_ALL")) saved_ = old, had_ = true;
        // On POSIX systems LC_ALL takes precedence over LANG and the other LC_ variables, so the
        // locale set here wins whatever the test machine uses.
        setenv("LC_ALL", locale, 1);
    }
    ~SystemLanguage() {
        if (had_)
            setenv("LC_ALL", saved_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

  private:
    std::string saved_;
    bool had_ = false;
};

// ---- Writing and reading --------------------------------------------------------------------------------

TEST_F(OptionsTest, TheOptionsChunkHoldsItsSixChildrenInOrder) {
    // Most values differ from the defaults, so a child written from the wrong field would show up
    // in the word comparison below.
    g_Options.flags = 0x45;
    g_Options.audio.volume = 0.5f;
    g_Options.audio.musicOn = false;
    g_Options.audio.mode = 2;
    g_Options.language = {3, 4};
    g_Options.display.levels[5] = 9;
    g_Options.gameplay = {2, 0.25f, false, true};
    Options::Write(stream);
    Options::Write(stream);  // replaces the first

    EXPECT_EQ(ChildTags(stream, stream.Root()), "GST");
    // Searches for the container with version 2. The children are looked up by tag alone further
    // down and their versions checked separately.
    const uint32_t* gst = stream.FindTaggedChunk(nullptr, Options::kOptionsTag, stream.Root(), 2);
    ASSERT_NE(gst, nullptr);
    EXPECT_FALSE(IsDataChunk(gst));
    EXPECT_EQ(ChildTags(stream, gst), "FLG AUD LNG DSP CLP CTR");
    struct Child {
        uint32_t tag;
        uint8_t version;
        std::vector<uint32_t> words;  // the payload's first words
    };
    // Fields left alone above appear here with their defaults. In the display row, for example,
    // the four floats and the levels 1, 1, 2, 5, 6 are defaults, and only the last word, 9, was
    // set by the test.
    const Child children[] = {
        {Options::kFlagsTag, 2, {0x45}},
        {Options::kAudioTag, 2, {Bits(0.5f), 0, 2}},
        {Options::kLanguageTag, 1, {3, 4}},
        {Options::kDisplayTag, 1, {Bits(0.7f), Bits(0.5f), Bits(0.5f), Bits(0.5f), 1, 1, 2, 5, 6, 9}},
        {Options::kGameplayTag, 2, {2, Bits(0.25f), 0, 1}},
        {Options::kControlsTag, 1, {Bits(0.5f), Bits(0.5f), 0, 0}},  // no binding set in these tests
    };
    for (const Child& child : children) {
        const uint32_t* chunk = stream.FindChunk(nullptr, child.tag, gst);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(ChunkVersionOf(chunk), child.version);
        EXPECT_TRUE(IsDataChunk(chunk));
        // Lengths count words, without the two header words that precede the payload at chunk + 2.
        // The check is fatal because the next line would otherwise read past a shorter chunk.
        ASSERT_EQ(ChunkLengthOf(chunk), child.words.size());
        EXPECT_EQ(std::vector<uint32_t>(chunk + 2, chunk + 2 + child.words.size()), child.words);
    }
}

// Each row writes one child and reads it back. Fields are judged one by one: with the language
// words 11 and 12, the 11 is kept as the written language while the 12 becomes 0 for the spoken
// one.
TEST_F(OptionsTest, ReadingReplacesValuesOutOfRange) {
    struct Case {
        uint32_t tag;
        uint8_t version;
        std::vector<uint32_t> words;
        std::string expect;
    };
    // A NaN compares false with everything, so a check that only rejects values below 0 or above 1
    // would let it through. The third row guards against that.
    const float nan = std::nanf("");
    const Case cases[] = {
        {Options::kAudioTag, 2, {Bits(1.5f), 1, 3}, "volume 0.75 mode 1"},
        {Options::kAudioTag, 2, {Bits(-0.1f), 0, 0}, "volume 0.75 mode 0"},
        {Options::kAudioTag, 2, {Bits(nan), 0, 2}, "volume 0.75 mode 2"},
        {Options::kAudioTag, 2, {Bits(1.0f), 0, 0}, "volume 1 mode 0"},
        {Options::kLanguageTag, 1, {11, 12}, "written 11 spoken 0"},
        {Options::kLanguageTag, 1, {uint32_t(-1), 2}, "written 0 spoken 2"},
        {Options::kGameplayTag, 2, {3, Bits(2.0f), 1, 0}, "choice 1 level 1"},
        {Options::kGameplayTag, 2, {2, Bits(0.5f), 1, 0}, "choice 2 level 0.5"},
        {Options::kControlsTag, 1, {Bits(5.0f), Bits(0.25f), 0, 0}, "sensitivities 0.5 0.25"},
    };
    for (const Case& c : cases) {
        stream.Clear();
        // Starts each row from defaults, so a value read for an earlier row cannot pass for the
        // result of this one.
        g_Options = COptions{};
        WriteOptionsChunk([&] { WriteChild(c.tag, c.version, c.words); });
        Options::Read(stream);
        char text[128];
        const COptions& o = g_Options;
        if (c.tag == Options::kAudioTag)
            std::snprintf(text, sizeof(text), "volume %g mode %d", o.audio.volume, o.audio.mode);
        else if (c.tag == Options::kLanguageTag)
            std::snprintf(text, sizeof(text), "written %d spoken %d", o.language.written, o.language.spoken);
        else if (c.tag == Options::kGameplayTag)
            std::snprintf(text, sizeof(text), "choice %d level %g", o.gameplay.choice, o.gameplay.level);
        else
            std::snprintf(text, sizeof(text), "sensitivities %g %g", o.controls.sensitivity1,
                          o.controls.sensitivity2);
        EXPECT_EQ(text, c.expect);
    }
}

TEST_F(OptionsTest, ReadingTakesPresentChildrenAndAlwaysApplies) {
    // Two starting values with opposite fates: the volume must survive, because its child has an
    // unaccepted version, while the vibration byte must be overwritten from the flags.
    g_Options.audio.volume = 0.3f;
    g_Options.controls.vibration = 1;
    WriteOptionsChunk([&] {
        WriteChild(Options::kFlagsTag, 2, {kOptionFlagInvertHorizontal | kOptionFlagKept});
        // Four floats come first, then the six levels, so the word 5 lands in levels[4] and the
        // final 1 in levels[5], which turns lastLevelOn on.
        WriteChild(Options::kDisplayTag, 1,
                   {Bits(0.2f), Bits(0.1f), Bits(0.2f), Bits(0.3f), 0, 2, 3, 4, 5, 1});
        WriteChild(Options::kAudioTag, 1, {Bits(0.9f), 1, 1});  // another version: ignored
    });
    // The resolution and the spare field are not among the ten words of the display child. After
    // reading, the width comes from the configuration and spare is -1, whatever it held before.
    g_GameConfig.Video.ResolutionWidth = 1024;
    g_Options.display.spare = 5;
    Options::Read(stream);
    EXPECT_EQ(stream.ReadCount(), 0);
    const COptions& o = g_Options;
    EXPECT_EQ(o.audio.volume, 0.3f);
    EXPECT_EQ(o.display.pictureLevel, 0.2f);
    EXPECT_EQ(o.display.levels[4], 5);
    EXPECT_EQ(o.display.spare, -1);
    EXPECT_EQ(o.display.resolutionWidth, 1024);
    EXPECT_TRUE(o.lastLevelOn);
    // The control bytes follow the flags read.
    EXPECT_EQ(o.controls.invertVertical, 0);
    EXPECT_EQ(o.controls.invertHorizontal, 1);
    EXPECT_EQ(o.controls.vibration, 0);
    EXPECT_EQ(o.flags, kOptionFlagInvertHorizontal | kOptionFlagKept);

    // Without 'GST' the options are applied all the same.
    stream.Clear();
    // Drops the calls of the first read, so the counts below belong to the second read alone.
    systems.calls.clear();
    Options::Read(stream);
    EXPECT_EQ(systems.Calls("channel").size(), 2u);
    EXPECT_EQ(systems.Calls("controls").size(), 1u);
}

// ---- Defaults -------------------------------------------------------------------------------------------

TEST_F(OptionsTest, DefaultsComeFromTheConfiguration) {
    UseConfigIni(
        "[Audio]\r\nSampleRate = 44100\r\n[Video]\r\nResolutionWidth = 1280\r\nResolutionHeight = 720\r\n"
        "[SubjView]\r\nForceInvertUpDown = 1\r\n[System]\r\nDisableVibration = 0\r\n"
        "[Flash]\r\nEnableGPSMiniMapRotation = 0\r\n");
    // Setting the low seven bits shows which ones defaults leave standing. kOptionFlagKept
    // survives but is not added: the pad test further down starts without it and ends without it.
    g_Options.flags = 0x7F;
    g_Options.display.levels[0] = 4;
    Options::SetDefaults();
    const COptions& o = g_Options;
    // Quality is derived from the configured sample rate, 44100 giving 1. ApplyAudio goes the
    // other way and writes the rate for the quality back into the configuration.
    EXPECT_EQ(o.audio.quality, 1);
    EXPECT_EQ(o.audio.volume, 0.75f);
    EXPECT_EQ(o.flags, kOptionFlagKept | kOptionFlagCameraOnMouse);
    EXPECT_EQ(o.display.levels[0], 1);
    EXPECT_EQ(o.display.resolutionWidth, 1280);
    EXPECT_EQ(o.display.resolutionHeight, 720);
    EXPECT_FALSE(o.display.resolutionChanged);
    EXPECT_FALSE(o.gameplay.miniMapRotation);
    EXPECT_EQ(o.controls.invertVertical, 1);
    EXPECT_EQ(o.controls.invertHorizontal, 0);
    EXPECT_EQ(o.controls.vibration, 1);
    EXPECT_EQ(systems.Calls("controls"), (std::vector<std::string>{"controls 72"}));

    // A rate that matches neither quality level shows that ApplyAudio overwrites the configuration
    // from the options: quality 1 gives 44100 and reverb complexity 10.
    g_GameConfig.Audio.SampleRate = 8000;
    Options::ApplyAudio();
    EXPECT_EQ(g_GameConfig.Audio.SampleRate, 44100);
    EXPECT_EQ(g_GameConfig.Audio.ReverbComplexity, 10);
}

TEST_F(OptionsTest, DefaultLanguagesFollowTheSystemUnlessConfIniNamesThem) {
    struct Case {
        const char* locale;
        const char* ini;
        int32_t written, spoken;
    };
    // The written and spoken languages are settled separately. With a French system and "it" named
    // for speech, the result is 1 and 4. The name "XX" gives 0 instead of the system's language,
    // whereas "E" leaves the system's 2 in place.
    const Case cases[] = {
        {"de_DE.UTF-8", "", 2, 2},
        {"cs_CZ.UTF-8", "", 0, 0},
        {"zh_CN.UTF-8", "", 9, 9},
        {"C", "", 0, 0},
        {"fr_FR.UTF-8", "[System]\r\nDefaultSpokenLanguage = \"it\"\r\n", 1, 4},
        {"de_DE.UTF-8", "[System]\r\nDefaultWrittenLanguage = \"XX\"\r\n", 0, 2},
        {"de_DE.UTF-8", "[System]\r\nDefaultWrittenLanguage = \"E\"\r\n", 2, 2},
    };
    for (const Case& c : cases) {
        // Scoped to one pass of the loop, so LC_ALL is back to its earlier value before the next
        // row sets its own.
        SystemLanguage language(c.locale);
        UseConfigIni(c.ini);
        Options::DefaultLanguages();
        EXPECT_EQ(g_Options.language.written, c.written) << c.locale << " " << c.ini;
        EXPECT_EQ(g_Options.language.spoken, c.spoken) << c.locale << " " << c.ini;
        g_ConfigIni.Close();
    }
}

// ---- Applying -------------------------------------------------------------------------------------------

TEST_F(OptionsTest, AudioGoesToTheMixerChannels) {
    g_Options.audio = {0.4f, false, 1, 0, 0};
    Options::ApplyAudio();
    // Channel type 1 follows the music switch, 0 for off and 1 for on, while type 0 and the global
    // volume take the 0.4. Comparing the whole list also fixes the order.
    EXPECT_EQ(systems.calls, (std::vector<std::string>{"channel 1 0", "channel 0 0.4", "global 0.4"}));
    EXPECT_EQ(g_GameConfig.Audio.SampleRate, 32000);
    EXPECT_EQ(g_GameConfig.Audio.ReverbComplexity, 8);

    systems.calls.clear();
    systems.mixer = false;  // no channel of type 0: the global volume stays
    g_Options.audio.musicOn = true;
    Options::ApplyAudio();
    EXPECT_EQ(systems.calls, (std::vector<std::string>{"channel 1 1", "channel 0 0.4"}));
}

TEST_F(OptionsTest, LanguagesSetTheSpokenIndexBeforeTheRefreshes) {
    // Different values for written and spoken, so using the wrong one would show as a 5 where 7 is
    // expected.
    g_Options.language = {5, 7};
    Options::ApplyLanguage();
    EXPECT_EQ(CurrentSpokenLanguage(), 7);
    EXPECT_EQ(systems.calls,
              (std::vector<std::string>{"language callback", "interface language 7", "language banks"}));
}

TEST_F(OptionsTest, DisplayLevelsDriveTheDeviceTheConfigurationAndTheSystems) {
    g_Options.display.pictureLevel = 0.75f;
    g_Options.display.balances[0] = 0.0f;
    g_Options.display.balances[1] = 1.0f;
    g_Options.display.balances[2] = 0.66f;
    // By index, 1 holds the effects level, 2 the textures, 3 the scenery, 4 the light and 5 the
    // switch behind lastLevelOn.
    const int32_t levels[] = {1, 0, 1, 0, 2, 0};
    std::copy(std::begin(levels), std::end(levels), g_Options.display.levels);
    Options::ApplyDisplay();
    // The picture level is scaled by 10 and truncated, 0.75 giving 7. Balances map 0 to 1 onto -10
    // to 10, so 0.66 gives 3.2 and then 3. The order matters: the third device value comes from
    // balances[2] and the fourth from balances[1].
    EXPECT_EQ(systems.calls, (std::vector<std::string>{"display 7 -10 3 10", "fire 2", "atmosphere", "decals",
                                                       "textures 4", "scenery"}));
    const CGameConfig& config = g_GameConfig;
    EXPECT_TRUE(config.FireSystem.CheapestFire);
    EXPECT_FALSE(config.AtmoFXes.WaterDyn);
    EXPECT_FALSE(config.AtmoFXes.HandleFogPatches);
    EXPECT_FALSE(config.TyreMarks.Enable);
    EXPECT_FALSE(config.GrassSystem.EnableRendering);  // scenery 0
    EXPECT_EQ(config.GrassSystem.FarVisibility, 10.0f);
    EXPECT_EQ(config.GrassSystem.ScaleRange, 5.0f);
    EXPECT_FLOAT_EQ(config.System.LodDistanceMultiplicator, 0.2f);
    EXPECT_EQ(config.Video.SpecularLightDropOff, 18.0f);  // light 2
    EXPECT_EQ(config.Video.SpecularLightCutOff, 35.0f);
    EXPECT_EQ(config.Video.LightDropOff, 42.0f);
    EXPECT_EQ(config.Video.LightCutOff, 52.0f);
    EXPECT_FALSE(g_Options.lastLevelOn);

    struct Case {
        int32_t effects, textures, scenery;
        std::vector<std::string> calls;
        bool cheapest, waterDyn, leaves;
        float lod;
    };
    // Texture levels 1, 2 and 3 give divisors 4, 2 and 1, and level 4 makes no call. Scenery
    // differs from the other two: even at -2 it is refreshed, and the distance multiplier goes
    // from the previous row's 1.0 to 0.25.
    const Case cases[] = {
        {1, 2, 5, {"fire 1", "atmosphere", "decals", "textures 2", "scenery"}, true, true, false, 0.7f},
        {2, 3, 8, {"fire 1", "textures 1", "scenery"}, false, true, true, 1.0f},
        {3, 4, -2, {"scenery"}, true, true, true, 0.25f},  // unknown levels change nothing
    };
    // Without a display device the "display" call disappears from the lists, while the other
    // levels are still applied.
    systems.display = false;
    for (const Case& c : cases) {
        systems.calls.clear();
        // Presetting all three to true makes a forced false visible. Effects level 1 clears only
        // the leaves, level 2 clears only the cheapest fire, and level 3 leaves them as they are.
        g_GameConfig.FireSystem.CheapestFire = true;
        g_GameConfig.AtmoFXes.WaterDyn = true;
        g_GameConfig.AtmoFXes.HandleLeaves = true;
        g_Options.display.levels[1] = c.effects;
        g_Options.display.levels[2] = c.textures;
        g_Options.display.levels[3] = c.scenery;
        Options::ApplyDisplay();
        EXPECT_EQ(systems.calls, c.calls) << c.effects;
        EXPECT_EQ(g_GameConfig.FireSystem.CheapestFire, c.cheapest) << c.effects;
        EXPECT_EQ(g_GameConfig.AtmoFXes.WaterDyn, c.waterDyn) << c.effects;
        EXPECT_EQ(g_GameConfig.AtmoFXes.HandleLeaves, c.leaves) << c.effects;
        EXPECT_FLOAT_EQ(g_GameConfig.System.LodDistanceMultiplicator, c.lod) << c.scenery;
    }

    // Without both fire objects the effects quality is left alone.
    systems.fire = false;
    systems.calls.clear();
    // Level 0 produced "fire 2" and "atmosphere" at the start of this test, so their absence now
    // can only come from the missing fire system.
    g_Options.display.levels[1] = 0;
    Options::ApplyDisplay();
    EXPECT_TRUE(systems.Calls("fire").empty());
    EXPECT_TRUE(systems.Calls("atmosphere").empty());
}

TEST_F(OptionsTest, DisplayDeviceLevelsStayInRange) {
    // The limits must hold for input that does not fit an integer, since converting such a float
    // is undefined in C++. A NaN balance ends at -10, and the huge ones at the limit of their
    // sign.
    g_Options.display.pictureLevel = 3.0f;
    g_Options.display.balances[0] = std::nanf("");
    g_Options.display.balances[1] = -1e30f;
    g_Options.display.balances[2] = 1e30f;
    Options::ApplyDisplay();
    EXPECT_EQ(systems.Calls("display"), (std::vector<std::string>{"display 10 -10 10 -10"}));
}

TEST_F(OptionsTest, MenusCompareAndCopyDisplayAndGameplayOptions) {
    CDisplayOptions a, b;
    EXPECT_TRUE(Options::DisplayOptionsEqual(a, b));
    b.spare = 3;
    b.resolutionChanged = true;
    EXPECT_TRUE(Options::DisplayOptionsEqual(a, b));  // neither is compared
    b.levels[5] = 1;
    EXPECT_FALSE(Options::DisplayOptionsEqual(a, b));
    // Takes back the earlier differences, including resolutionChanged, so that only the height set
    // next sets b apart from a.
    b = a;
    b.resolutionHeight = 768;
    EXPECT_FALSE(Options::DisplayOptionsEqual(a, b));

    CDisplayOptions active;
    // The first argument is the destination. The copy works out resolutionChanged by comparing
    // resolutions: it stays false for an equal one and turns true for the height of 768, although
    // b's own flag is false.
    Options::CopyDisplayOptions(active, a);
    EXPECT_FALSE(active.resolutionChanged);
    Options::CopyDisplayOptions(active, b);
    EXPECT_TRUE(active.resolutionChanged);
    EXPECT_EQ(active.resolutionHeight, 768);

    CGameplayOptions g, h;
    EXPECT_TRUE(Options::GameplayOptionsEqual(g, h));
    h.miniMapRotation = !h.miniMapRotation;
    EXPECT_FALSE(Options::GameplayOptionsEqual(g, h));
}

// ---- Controls and bindings, over the input library
// ---------------------------------------------------------

class OptionsControlsTest : public zorva::test::InputConfigTest {
  protected:
    OptionsControlsTest() {
        g_GameConfig = CGameConfig{};
        g_Options = COptions{};
        // Much larger than the stream of the other fixture, since with an active input
        // configuration the controls child also carries the binding set.
        EXPECT_TRUE(stream.Create(65536));
    }
    ~OptionsControlsTest() override {
        // Unhooks the configuration before the base fixture is destroyed, so the global pointer
        // does not outlive what it points to.
        SetActiveInputConfig(nullptr);
        g_GameConfig = CGameConfig{};
        g_Options = COptions{};
    }

    // Called by each test rather than by the constructor, because the INI text and the number of
    // joysticks differ and must be known before the configuration starts.
    void Start(const std::string& ini = "", int32_t joysticks = 1) {
        StartConfig(ini, joysticks);
        SetActiveInputConfig(&config);
    }

    // Describes an action as its combine word followed by device and channel for each binding, as
    // in "OR KEYBOARD Z". A binding cleared with a null channel still counts, and its two empty
    // names leave "OR" with two spaces after it.
    static std::string Bound(int32_t action) {
        const CActionEntry& entry = CInputConfig::ActiveBindings().entries[action];
        std::string text = entry.combine ? "AND" : "OR";
        for (int32_t i = 0; i < entry.count; ++i)
            text += std::string(" ") + entry.bindings[i].device + " " + entry.bindings[i].channel;
        return text;
    }

    FakeSystems systems;
    CChunkWriter stream;
};

TEST_F(OptionsControlsTest, SavedBindingsComeBackIntoTheActiveSet) {
    Start();
    Options::Write(stream);
    CBindingSet& active = CInputConfig::ActiveBindings();
    // Damages two entries of the active set after saving, one in its binding and one in its
    // combine mode, so their return can only come from the stream.
    CInputConfig::SetBindingChannel(active, PL_ACTION_FORWARD, nullptr);
    active.entries[PL_ACTION_CAM_OFFSET_RIGHT].combine = 1;
    ASSERT_EQ(Bound(PL_ACTION_FORWARD), "OR  ");

    Options::Read(stream);
    EXPECT_EQ(Bound(PL_ACTION_FORWARD), "OR KEYBOARD Z");
    EXPECT_EQ(Bound(PL_ACTION_CAM_OFFSET_RIGHT), "OR KEYBOARD PAD_6");
    // Reading restores the names but leaves the index at -1. The pending flag then asks the next
    // update to apply the bindings, and the Tick below clears it.
    EXPECT_EQ(active.entries[PL_ACTION_FORWARD].bindings[0].index, -1);
    EXPECT_TRUE(config.flags & CInputConfig::kPending);  // applied anew at the next update
    Tick(0.016f);
    EXPECT_FALSE(config.flags & CInputConfig::kPending);
}

TEST_F(OptionsControlsTest, SavedBindingsThatDoNotFitTheActiveSetAreIgnored) {
    Start();
    Options::Write(stream);
    CBindingSet& active = CInputConfig::ActiveBindings();
    // The stream is patched in place. FindChunk returns a const pointer, so the writable one is
    // rebuilt from its offset to the stream's start.
    uint32_t* words = reinterpret_cast<uint32_t*>(stream.Begin());
    const uint32_t* gst = stream.FindChunk(nullptr, Options::kOptionsTag, stream.Root());
    uint32_t* ctr = words + (stream.FindChunk(nullptr, Options::kControlsTag, gst) - words);
    // Skips two header words, two sensitivities, the capacity and the count, which makes ctr + 5
    // the count. Within an entry, word 0 is the combine mode, word 2 the capacity and word 3 the
    // number of bindings.
    uint32_t* firstEntry = ctr + 2 + 4;  // header, sensitivities, capacity and count

    struct Case {
        const char* what;
        uint32_t* word;
        uint32_t value;
    };
    const Case cases[] = {
        {"another count", ctr + 5, 114},       {"no binding", firstEntry + 3, 0},
        {"seven bindings", firstEntry + 3, 7}, {"another capacity", firstEntry + 2, 5},
        {"a combine of 2", firstEntry + 0, 2},
    };
    for (const Case& c : cases) {
        // Only one word is wrong at a time. It is put back at the end of the pass, so each refusal
        // has a single cause.
        uint32_t saved = *c.word;
        *c.word = c.value;
        // Clears the binding before reading. If it is still empty afterwards, the saved set was
        // ignored; a set that was accepted would bring back the Z key.
        CInputConfig::SetBindingChannel(active, PL_ACTION_FORWARD, nullptr);
        Options::Read(stream);
        EXPECT_EQ(Bound(PL_ACTION_FORWARD), "OR  ") << c.what;
        *c.word = saved;
    }
    // With each word restored the same chunk loads again, which shows that the refusals came from
    // the patched values and not from the chunk itself.
    Options::Read(stream);
    EXPECT_EQ(Bound(PL_ACTION_FORWARD), "OR KEYBOARD Z");
}

TEST_F(OptionsControlsTest, BindingsForADeviceThatIsMissingFallBackToTheDefaults) {
    // Starts with no joystick, then binds an action to one by writing the names straight into the
    // active set.
    Start("", 0);
    CBindingSet& active = CInputConfig::ActiveBindings();
    std::snprintf(active.entries[PL_ACTION_JUMP].bindings[0].device, kDevNameSize, "JOYSTICK");
    std::snprintf(active.entries[PL_ACTION_JUMP].bindings[0].channel, kDevNameSize, "BUTTON_2");
    // A sensitivity within the accepted range, which would normally survive reading. Its return to
    // 0.5 shows that the fallback replaces more than the one binding that cannot be used.
    g_Options.controls.sensitivity1 = 0.8f;
    Options::Write(stream);
    Options::Read(stream);
    EXPECT_EQ(Bound(PL_ACTION_JUMP), "OR KEYBOARD SPACE");
    EXPECT_EQ(g_Options.controls.sensitivity1, 0.5f);  // the default controls
}

TEST_F(OptionsControlsTest, ControlDefaultsFollowTheDeviceOfTheCameraActions) {
    Start(
        "[Devices]\r\nConfigUsed = \"Pad\"\r\n[DeviceConfig_Pad]\r\n"
        "SetAction = \"CAM_UP\" \"X360PAD\" \"STICK_1_UP\"\r\n");
    // Starts with the joystick flag so the test can see it replaced. The camera action of the
    // chosen configuration is bound to the pad, and that device decides the new flag.
    g_Options.flags = kOptionFlagJoystick;
    Options::SetDefaults();
    EXPECT_EQ(g_Options.flags, kOptionFlagPad);  // camera not on the mouse, pad in use
    EXPECT_EQ(Bound(PL_ACTION_CAM_UP), "OR X360PAD STICK_1_UP");

    // The keyboard and mouse set.
    CInputConfig::FreeBindingSet(CInputConfig::UserBindings());
    Options::DefaultControls();
    EXPECT_EQ(g_Options.flags, kOptionFlagCameraOnMouse);
    EXPECT_EQ(Bound(PL_ACTION_CAM_UP), "OR MOUSE UP");
}

TEST_F(OptionsControlsTest, ApplyingControlsSetsTheFlagsAndStopsRumbleWithoutVibration) {
    Start();
    CRumbleMotor& motor = config.motors[0];
    oxDevChannel force;
    motor.channel = &force;
    motor.active = 1;
    motor.rampIn = 1.0f;
    motor.activeTime = 2.0f;
    motor.rampOut = 3.0f;
    g_Options.flags = kOptionFlagPad;
    g_Options.controls.invertVertical = 1;
    g_Options.controls.vibration = 0;
    Options::ApplyControls();
    EXPECT_EQ(g_Options.flags, kOptionFlagPad | kOptionFlagInvertVertical);
    // The time is moved to the end of the effect, ramp in plus active time plus ramp out: 1 + 2 +
    // 3 = 6.
    EXPECT_EQ(motor.time, 6.0f);
    EXPECT_TRUE(config.flags & CInputConfig::kPending);
    // The systems receive the flags after the inversion bit has been merged in: 17 is the pad and
    // vertical inversion flags together.
    EXPECT_EQ(systems.Calls("controls"), (std::vector<std::string>{"controls 17"}));
    motor.channel = nullptr;
}

}  // namespace
