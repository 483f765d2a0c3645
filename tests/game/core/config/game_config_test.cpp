/*
 * Feeds INI text to the configuration loader and compares the resulting record with the expected
 * values, from the plain defaults to the demo game's own CONF.INI. Loading and range checking are
 * separate steps: LoadGameConfig fills a record from a parsed file, and RefuseBadConfigCounts then
 * puts back the default of a count outside its range. VisitConfigKeys walks the record's keys in a
 * fixed order, and several tests lean on that order to write a value for each key and find it
 * again. Most tests use a record of their own, but the one about file lookup changes the global
 * record, the global INI file and the process's working directory.
 */
#include "game/core/config/game_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "game/core/config/game_config_keys.h"
#include "game/core/config/ini_file.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace {

using zorva::test::TempDir;

// Runs the loader on text held in memory, with no file on disk. Count ranges are not applied here,
// so a test that wants them has to call RefuseBadConfigCounts itself.
CGameConfig LoadFrom(const std::string& text) {
    CIniFile ini;
    ini.LoadFromMemory(text.data(), uint32_t(text.size()));
    CGameConfig config;
    LoadGameConfig(config, ini);
    return config;
}

TEST(GameConfig, DefaultsWithoutAFile) {
    CGameConfig config;
    config.Video.MaxFPS = 5;  // the loader starts from the defaults, whatever the record held
    config.Banks.StartChapter[0] = 'X';
    CIniFile none;
    LoadGameConfig(config, none);

    EXPECT_STREQ(config.Banks.StartChapter, "MainMenu");
    EXPECT_FALSE(config.Banks.CompressedBanks);
    EXPECT_STREQ(config.Banks.BanksPath, "");
    EXPECT_STREQ(config.Movies.MoviesPath, "Movies\\");
    EXPECT_STREQ(config.Movies.CreditsFull, "credits_full.bik");
    EXPECT_EQ(config.Video.ResolutionWidth, 800);
    EXPECT_EQ(config.Video.ResolutionHeight, 600);
    // The active resolution is no key of its own in these tests: after a load it equals the
    // configured resolution.
    EXPECT_EQ(config.Video.ActiveResolutionWidth, 800);
    EXPECT_EQ(config.Video.ActiveResolutionHeight, 600);
    EXPECT_TRUE(config.Video.PCFullScreen);
    EXPECT_EQ(config.Video.MaxFPS, 60.0f);
    EXPECT_EQ(config.Video.MinFPS, 20.0f);
    EXPECT_EQ(config.Video.ShadowSize, 600);  // 1024 lowered to the 800 x 600 default resolution
    EXPECT_EQ(config.Video.PCWindowPosX, -65536);
    EXPECT_EQ(config.Video.GameAspectRatio, 1.7777778f);
    EXPECT_EQ(config.Video.DisplayListVertexBufferSize, 2097152);
    EXPECT_EQ(config.Video.TearingTolerance, 100);
    EXPECT_STREQ(config.Shaders.ShadersPath, "../../../Dev/Shaders/PC/");
    EXPECT_TRUE(config.Shaders.PrecompiledShadersOnly);
    EXPECT_STREQ(config.System.DefaultSpokenLanguage, "EN");
    // The record holds memory sizes in mebibytes as floats. The default of 57 gives 57 * 1048576 =
    // 59768832 bytes.
    EXPECT_EQ(ConfigMiBToBytes(config.System.WorkMemSize), 59768832u);
    EXPECT_EQ(config.System.MaxPortalLocations, 8072);
    EXPECT_EQ(config.System.OptionsSaveSize, 0.1f);
    EXPECT_TRUE(config.System.DisableVibration);
    EXPECT_EQ(ConfigMiBToBytes(config.Script.LuaPoolSize), 2097152u);
    EXPECT_EQ(config.Script.MaxMemoryBeforeGC, 768);
    EXPECT_EQ(config.Script.MaxInstructionsPerCall, 10000000);
    EXPECT_EQ(config.FireSystem.MaxFireParticles, 3000);
    EXPECT_FALSE(config.FireSystem.EnableDListRendering);
    EXPECT_EQ(config.RainSystem.FarVisibility, 20.0f);
    EXPECT_EQ(config.RainSystem.ClippingDistanceMin, 0.5f);
    EXPECT_TRUE(config.ElectricitySystem.EnableRendering);
    EXPECT_EQ(config.GrassSystem.FarVisibility, 30.0f);
    EXPECT_EQ(config.RopeRendering.RecursiveSplitMinSegmentRatio, 0.1f);
    EXPECT_EQ(config.Streaming.DistLoadArea, 1025.0f);
    EXPECT_EQ(config.Streaming.StreamingInstanceTimeInGame, 0.001f);
    EXPECT_EQ(config.Debug.ForcedFacialFXLOD, -1);
    EXPECT_STREQ(config.Debug.DefaultMarkerModel, "");
    EXPECT_EQ(config.Screenshot.HiresPixSamplingWidth, 0.4f);
    EXPECT_EQ(config.RequiredBankVersion, 1.019f);
    EXPECT_EQ(config.RequiredBankTag, 0x01030000u);
    EXPECT_EQ(config.RequiredBankBuild, 0x0306011Fu);
    EXPECT_FALSE(config.Version.VersionOutput);
    EXPECT_EQ(config.Audio.SampleRate, 48000);
    EXPECT_EQ(config.Audio.NbSpeakers, 5);
    EXPECT_EQ(config.Flash.UnderlineThickness, 100);
    EXPECT_EQ(config.Flash.GPSBigMapZoomMax, 2.2f);
    EXPECT_EQ(config.Fx.MaxFxParticles, 2560);
    EXPECT_TRUE(config.Fx.UseoxFramework);
    EXPECT_EQ(config.Physics.Gravity, 9.8f);
    EXPECT_EQ(config.Physics.WorldMin.x, -10000.0f);
    EXPECT_EQ(config.Physics.WorldMax.z, 10000.0f);
    EXPECT_STREQ(config.Camera.DefaultTarget, "Voskar");
    EXPECT_EQ(config.Camera.Sensibility, 0.8f);
    EXPECT_EQ(config.Cheat.SpectroMeterOverride, -1.0f);
    EXPECT_TRUE(config.Cheat.UseCommandCheats);
    EXPECT_EQ(config.Inventory.ConfigUsed, 1);
    EXPECT_TRUE(config.SubjView.DrawLaser);
    EXPECT_TRUE(config.LifeSystem.DebugDisplayHeal);
    EXPECT_TRUE(config.AtmoFXes.WaterDyn);
    EXPECT_TRUE(config.TyreMarks.Enable);
    EXPECT_FALSE(config.HeroRope.FloorJumpAllowed);
    EXPECT_EQ(config.Animation.NbCmdFilterMax, 64);
}

// Fractions of a byte are cut off, not rounded: 0.1 MiB is 104857.6 bytes and gives 104857.
// Negative sizes give 0. The last input has no exact float and becomes 10000000000, which is why
// the expected product starts from that number; it needs a 64-bit size_t.
TEST(GameConfig, MebibytesToBytes) {
    const std::pair<float, size_t> cases[] = {{57.0f, 59768832u},
                                              {57.5f, 60293120u},
                                              {2.0f, 2097152u},
                                              {0.1f, 104857u},
                                              {0.0f, 0u},
                                              {-3.0f, 0u},
                                              {9999999999.0f, size_t(10000000000.0) * 1048576u}};
    for (const auto& [mebibytes, bytes] : cases)
        EXPECT_EQ(ConfigMiBToBytes(mebibytes), bytes) << mebibytes;
}

// The shadow size is capped by the smaller of width and height, whichever that is: 2048 becomes
// 720 at 1280 x 720 and 640 at 640 x 1024. A size already below the cap, such as 512, is kept.
TEST(GameConfig, ShadowSizeIsLoweredToTheShorterSide) {
    struct Case {
        const char* video;
        int32_t shadowSize;
    };
    for (const Case& c :
         {Case{"ShadowSize = 2048\r\nResolutionWidth = 1280\r\nResolutionHeight = 720", 720},
          Case{"ShadowSize = 512\r\nResolutionWidth = 1280\r\nResolutionHeight = 720", 512},
          Case{"ShadowSize = 2048\r\nResolutionWidth = 640\r\nResolutionHeight = 1024", 640}}) {
        CGameConfig config = LoadFrom(std::string("[Video]\r\n") + c.video + "\r\n");
        EXPECT_EQ(config.Video.ShadowSize, c.shadowSize) << c.video;
        EXPECT_EQ(config.Video.ActiveResolutionWidth, config.Video.ResolutionWidth);
        EXPECT_EQ(config.Video.ActiveResolutionHeight, config.Video.ResolutionHeight);
    }
}

// Writes a value unlike the default for every key. Numbers fall with the key's place in the reading
// order, so ShadowSize stays below the resolution read before it; booleans are flipped.
struct OverrideWriter {
    // The INI text built up so far, ready for LoadFrom once the visit is over.
    std::string text;
    std::string section;
    // The boolean values written, in visiting order. The check needs them because a loaded record
    // no longer shows what its defaults were.
    std::vector<bool> flippedBooleans;
    size_t index = 0;

    // Called by VisitConfigKeys once for each key. The type of the field picks the ValueText
    // overload, and the index passed on is the key's place before the increment, so the first key
    // gets 0.
    template <class Field>
    void operator()(const char* sectionName, const char* key, Field& field) {
        // Opens a section when its name differs from the last one written. The assignment inside
        // the expression remembers the new name in the same step.
        if (section != sectionName) text += "[" + (section = sectionName) + "]\r\n";
        text += std::string(key) + " = " + ValueText(field, index++) + "\r\n";
    }
    std::string ValueText(const ConfigString&, size_t index) {
        return "\"value " + std::to_string(index) + "\"";
    }
    // Place 5 gives 99995. Such numbers lie above the range of some counts, for example
    // MaxClusterBanks with its limit of 4096, and still come through because loading alone does
    // not apply the ranges.
    std::string ValueText(int32_t, size_t index) { return std::to_string(100000 - int(index)); }
    // A quarter has an exact binary form, so the loaded float can be compared for plain equality.
    std::string ValueText(float, size_t index) { return std::to_string(index) + ".25"; }
    // Writes the opposite of the default and records it for the check.
    std::string ValueText(bool field, size_t) {
        flippedBooleans.push_back(!field);
        return field ? "0" : "1";
    }
};

// Writes a distinct value for each key, loads the text and visits the loaded record in the same
// order. A key the loader skips, or reads into another key's field, shows up as a wrong value at
// its place.
TEST(GameConfig, EveryKeyOverridesItsDefault) {
    CGameConfig defaults;
    OverrideWriter writer;
    VisitConfigKeys(defaults, writer);
    CGameConfig config = LoadFrom(writer.text);

    size_t index = 0, booleans = 0;
    // Addresses of the visited fields. Two keys sharing one field would leave a single entry, so
    // the set would end up smaller than the number of keys.
    std::set<const void*> fields;
    // This visit must count exactly as the writer did: index goes up for each key, booleans for
    // boolean keys alone. A step missed in either would shift the expectations of the keys after
    // it.
    VisitConfigKeys(config, [&](const char* section, const char* key, auto& field) {
        SCOPED_TRACE(std::string(section) + " " + key);
        fields.insert(&field);
        using Field = std::remove_reference_t<decltype(field)>;
        // Mirrors the ValueText overloads. The last branch takes what is neither string, int nor
        // float, which are the booleans.
        if constexpr (std::is_same_v<Field, ConfigString>)
            EXPECT_EQ(std::string(field), "value " + std::to_string(index));
        else if constexpr (std::is_same_v<Field, int32_t>)
            EXPECT_EQ(field, 100000 - int(index));
        else if constexpr (std::is_same_v<Field, float>)
            EXPECT_EQ(field, float(index) + 0.25f);
        else
            EXPECT_EQ(field, writer.flippedBooleans[booleans++]);
        ++index;
    });
    // The number of keys in the record. Adding or removing a key means changing it here and in the
    // next line.
    EXPECT_EQ(index, 399u);
    EXPECT_EQ(fields.size(), 399u);  // each key has a field of its own
    EXPECT_EQ(config.Video.ActiveResolutionWidth, config.Video.ResolutionWidth);
    EXPECT_EQ(config.Video.ActiveResolutionHeight, config.Video.ResolutionHeight);
}

// Four sections have a key named EnableRendering. Turning it off under RainSystem must leave the
// other three on, so a lookup has to go by section and key together.
TEST(GameConfig, SameKeyInSeveralSectionsAndEmptyStrings) {
    CGameConfig config = LoadFrom("[RainSystem]\r\nEnableRendering = 0\r\n[Banks]\r\nLoadBank = \"\"\r\n");
    EXPECT_FALSE(config.RainSystem.EnableRendering);
    EXPECT_TRUE(config.FireSystem.EnableRendering);
    EXPECT_TRUE(config.ElectricitySystem.EnableRendering);
    EXPECT_TRUE(config.GrassSystem.EnableRendering);
    EXPECT_STREQ(config.Banks.LoadBank, "");
}

// The process stands in a/b, so the file in the temporary folder itself is two levels up and the
// other one is in the working directory.
TEST(GameConfig, FileTwoFoldersUpWins) {
    TempDir dir;
    dir.Write("CONF.INI", "[Video]\r\nMaxFPS = 30\r\n");
    dir.Write("a/b/CONF.INI", "[Video]\r\nMaxFPS = 45\r\n");
    // The working directory belongs to the whole process and would carry over into later tests.
    // The checks in between do not end the test when they fail, so the line that restores it is
    // still reached.
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path() / "a" / "b");

    struct Step {
        const char* remove;
        bool found;
        float maxFps;
    };
    // Each step removes one more file: both present gives 30 from the upper one, then 45 from the
    // local one, then nothing is found and the default of 60 comes back.
    for (const Step& step :
         {Step{nullptr, true, 30}, Step{"CONF.INI", true, 45}, Step{"a/b/CONF.INI", false, 60}}) {
        if (step.remove) std::filesystem::remove(dir.Path() / step.remove);
        EXPECT_EQ(LoadConfigIni(), step.found);
        // Loaded even when no file was found, since the record must then return to the defaults
        // instead of keeping the 45 of the step before.
        LoadGameConfig(g_GameConfig);
        EXPECT_EQ(g_GameConfig.Video.MaxFPS, step.maxFps);
        // Closed so that the next step starts without the contents of this one.
        g_ConfigIni.Close();
    }
    std::filesystem::current_path(saved);
}

// The demo game's CONF.INI: Windows line ends, every key of the record once, and the demo's choices.
TEST(GameConfig, DemoConfigurationFile) {
    std::string text = zorva::test::ReadFile(zorva::test::SourceDir() + "/content/root/CONF.INI");
    // With empty text the loop below would not run at all, and the failure would show up as a
    // puzzling list of keys.
    ASSERT_FALSE(text.empty());

    // A multiset, so that a key written twice in the file differs from the record's single entry.
    std::multiset<std::string> inFile;
    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        ASSERT_NE(stop, std::string::npos) << "unterminated last line";
        // The first half keeps the look back inside the current line: for an empty line ended by a
        // lone line feed, stop equals start and the byte before it is not part of the line.
        ASSERT_TRUE(stop > start && text[stop - 1] == '\r') << "bare line feed at byte " << stop;
        // Leaves out the carriage return. "[Video]" with its line end has the feed at offset 8 and
        // gives 8 - 1 - 0 = 7 characters.
        std::string line = text.substr(start, stop - 1 - start);
        start = stop + 1;
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        if (line[0] == '[') {
            // For "[Video]" the bracket closes at 6, so five characters are taken from position 1.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        std::string key = line.substr(0, line.find('='));
        // Drops the blanks before the equals sign: "MaxFPS " ends its last letter at 5 and is cut
        // from 6. A line without an equals sign stays whole as a key and fails the comparison
        // below.
        key.erase(key.find_last_not_of(' ') + 1);
        // Lists that their users read value by value, outside the record.
        if (section + "." + key == "Movies.BootMovie" || section == "Scripts") continue;
        inFile.insert(section + "." + key);
    }
    std::multiset<std::string> inRecord;
    CGameConfig config;
    VisitConfigKeys(config,
                    [&](const char* s, const char* k, auto&) { inRecord.insert(std::string(s) + "." + k); });
    // Fails in both directions: for a key of the file that the record lacks, and for a key of the
    // record that the file leaves out.
    EXPECT_EQ(inFile, inRecord);

    config = LoadFrom(text);
    EXPECT_FALSE(config.Video.PCFullScreen);
    EXPECT_EQ(config.Video.ActiveResolutionWidth, 1280);
    EXPECT_EQ(config.Video.ActiveResolutionHeight, 720);
    EXPECT_EQ(config.Video.ShadowSize, 720);
    EXPECT_EQ(ConfigMiBToBytes(config.System.WorkMemSize), 48u * 1048576u);
    EXPECT_STREQ(config.Movies.MoviesPath, "Movies\\");
}

}  // namespace

namespace {

// The value of one int key of the record, found by its section and key.
int32_t CountOf(CGameConfig& config, const std::string& section, const std::string& key) {
    // Returned when no int key has this name. It lies below the minimum of each count rule, so it
    // cannot be taken for a valid count.
    int32_t value = -12345;
    VisitConfigKeys(config, [&](const char* s, const char* k, auto& field) {
        // The lambda is built for each field type. Without this test at compile time a float or
        // boolean key of that name would be converted without notice and pass for a count.
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, int32_t>)
            if (section == s && key == k) value = field;
    });
    return value;
}

}  // namespace

namespace {

// The counts of CONF.INI that size an allocation, each with the range it is held to, kept here as a copy of
// their table (the fixed pools, the animation command pools, the display lists, the effect, movie, physics,
// script and streaming limits): a rule that goes from the game's table, or changes its range, fails here.
struct ExpectedCountRule {
    const char* section;
    const char* key;
    // Both ends belong to the range: min and max themselves are accepted.
    int32_t min;
    int32_t max;
};
// The order does not matter, as rules are looked up by section and key. Just one count,
// MaxDebugLines, may be 0; the others need at least 1. A rule added to the game's table, or a
// range changed there, has to be entered here too.
const ExpectedCountRule kExpectedCountRules[] = {
    {"Video", "MaxDisplayList", 1, 1 << 20},
    {"Video", "MaxDisplayListPrimitives", 1, 1 << 20},
    {"Video", "DisplayListVertexBufferSize", 1, 1 << 26},
    {"Video", "DisplayListIndexBufferSize", 1, 1 << 26},
    {"Video", "MaxDebugLines", 0, 1 << 20},
    {"System", "MaxPointerNodes", 1, 1 << 20},
    {"System", "MaxAiEntityNodes", 1, 1 << 20},
    {"System", "MaxAiTeamNodes", 1, 1 << 20},
    {"System", "MaxAiStimuluNodes", 1, 1 << 20},
    {"System", "MaxZorvaTeamAttackInfoNodes", 1, 1 << 20},
    {"System", "MaxAiStimEntityNode", 1, 1 << 20},
    {"System", "MaxFightInfoNode", 1, 1 << 20},
    {"System", "MaxStimuluMemoryNode", 1, 1 << 20},
    {"System", "MaxComboMemoryNode", 1, 1 << 20},
    {"System", "MaxBloodTrailNode", 1, 1 << 20},
    {"System", "MaxClusterBanks", 1, 4096},
    {"System", "MaxVisibilityTestObjects", 1, 1 << 20},
    {"System", "MaxVisibilityContainers", 1, 1 << 20},
    {"System", "MaxPortalFrustumPlanes", 1, 1 << 20},
    {"System", "MaxPortalLocations", 1, 1 << 20},
    {"System", "MaxCarriedEntities", 1, 1 << 20},
    {"System", "MaxCarriedZones", 1, 1 << 20},
    {"System", "MaxCarriedPaths", 1, 1 << 20},
    {"System", "MaxCarriedFxes", 1, 1 << 20},
    {"System", "MaxAnimMatrices", 1, 1 << 18},
    {"System", "MaxAnimTrackFxes", 1, 1 << 20},
    {"System", "MaxRatzProjectiles", 1, 1 << 20},
    {"System", "MaxBulletProxies", 1, 1 << 20},
    {"System", "MaxHiddenBones", 1, 1 << 20},
    {"System", "MaxMicroSkeletons", 1, 1 << 20},
    {"System", "MaxEntitiesInCinematic", 1, 1 << 20},
    {"System", "MaxMultipleInstances", 1, 1 << 20},
    {"Script", "MaxLuaThreadNodes", 1, 1 << 20},
    {"Script", "MaxLuaBlockingFunctionsParams", 1, 1 << 20},
    {"Streaming", "MaxSimultaneousSectors", 1, 4096},
    {"Streaming", "MaxSimultaneousAreas", 1, 4096},
    {"Flash", "NumActionVars", 1, 1 << 20},
    {"Flash", "ClipVertexCount", 1, 1 << 20},
    {"Flash", "MaxButtonInstances", 1, 1 << 20},
    {"Flash", "MaxUniqueTips", 1, 1 << 20},
    {"Fx", "MaxFxBlank", 1, 1 << 20},
    {"Fx", "MaxFxParticles", 1, 1 << 20},
    {"Fx", "MaxFxComposite", 1, 1 << 20},
    {"Fx", "MaxFxRandom", 1, 1 << 20},
    {"Fx", "MaxFxMaterialSelector", 1, 1 << 20},
    {"Fx", "MaxFxLanguageSelector", 1, 1 << 20},
    {"Fx", "MaxFxSound", 1, 1 << 20},
    {"Physics", "MaxMutex", 1, 65536},
    {"Physics", "MaxQueuedEvents", 1, 1 << 20},
    {"Physics", "MaxRegisteredControllers", 1, 16384},
    {"Physics", "MaxCharacterCarriers", 1, 1 << 20},
    {"Physics", "MaxCharacterContacts", 1, 1 << 20},
    {"Animation", "NbCmdPlayMax", 1, 1 << 20},
    {"Animation", "NbCmdBlendNMax", 1, 1 << 20},
    {"Animation", "NbCmdMixerMax", 1, 1 << 20},
    {"Animation", "NbCmdExecMax", 1, 1 << 20},
    {"Animation", "NbCmdSetVarMax", 1, 1 << 20},
    {"Animation", "NbCmdSwitchMax", 1, 1 << 20},
    {"Animation", "NbCmdOperatorMax", 1, 1 << 20},
    {"Animation", "NbCmdFilterMax", 1, 1 << 20},
    {"Animation", "NbCmdMixTransMax", 1, 1 << 20},
};

}  // namespace

// Looks up each expected rule in the game's table by name. The comparison of sizes at the end
// catches the other direction, a rule of the game that has no entry here.
TEST(GameConfig, EveryCountThatSizesMemoryHasItsRule) {
    size_t ruleCount = 0;
    const ConfigCountRule* rules = ConfigCountRules(&ruleCount);
    for (const ExpectedCountRule& expected : kExpectedCountRules) {
        SCOPED_TRACE(std::string(expected.section) + " " + expected.key);
        const ConfigCountRule* found = nullptr;
        for (size_t i = 0; i < ruleCount; ++i)
            if (std::string(rules[i].section) == expected.section &&
                std::string(rules[i].key) == expected.key)
                found = &rules[i];
        // Stops the test here, since found is read in the next lines.
        ASSERT_NE(found, nullptr) << "no rule holds this count to a range";
        EXPECT_EQ(found->min, expected.min);
        EXPECT_EQ(found->max, expected.max);
    }
    EXPECT_EQ(ruleCount, std::size(kExpectedCountRules)) << "a rule this table does not know";
}

// Every count that sizes an allocation, set to 2^31 (no 32-bit integer), to 2000000000, to 0 and to -1, is
// refused with one line that names it and gives its default back; a value within its range is kept.
TEST(GameConfig, CountsThatSizeMemoryRefuseValuesOutOfTheirRange) {
    size_t ruleCount = 0;
    const ConfigCountRule* rules = ConfigCountRules(&ruleCount);
    ASSERT_EQ(ruleCount, std::size(kExpectedCountRules));
    const CGameConfig defaults;
    for (size_t i = 0; i < ruleCount; ++i) {
        const ConfigCountRule& rule = rules[i];
        // CountOf takes a record it could change, so the constant defaults are copied for it.
        CGameConfig defaultsCopy = defaults;
        const int32_t fallback = CountOf(defaultsCopy, rule.section, rule.key);
        ASSERT_NE(fallback, -12345) << rule.section << " " << rule.key << " is no int key of the record";
        // A refused count falls back to its default, so a default outside the range would put a
        // bad count straight back.
        ASSERT_GE(fallback, rule.min) << rule.key;
        ASSERT_LE(fallback, rule.max) << rule.key;
        // Each value is paired with whether it must be refused. For MaxClusterBanks, 1 to 4096,
        // the text 4096 is kept while 4097 and 0 are refused; for MaxDebugLines 0 is kept. Adding
        // one to max cannot overflow, as the largest limit is 1 << 26.
        std::vector<std::pair<std::string, bool>> values = {{"2147483648", true},
                                                            {"2000000000", true},
                                                            {"0", rule.min > 0},
                                                            {"-1", true},
                                                            {std::to_string(rule.max), false},
                                                            {std::to_string(rule.max + 1), true},
                                                            {"1", false}};
        for (const auto& [text, refused] : values) {
            SCOPED_TRACE(std::string(rule.section) + " " + rule.key + " = " + text);
            // Sets a single key, so the other counts stay at their defaults. The lines end in a
            // bare line feed here, which the parser accepts as well as the Windows form.
            const std::string ini = "[" + std::string(rule.section) + "]\n" + rule.key + " = " + text + "\n";
            CIniFile file;
            file.LoadFromMemory(ini.data(), uint32_t(ini.size()));
            CGameConfig config;
            LoadGameConfig(config, file);
            // Runs after the load and gets the file as well as the record. The refusal has to
            // quote the text as written, and 2147483648 does not fit the record's 32-bit field.
            const std::vector<std::string> refusals = RefuseBadConfigCounts(config, file);
            if (refused) {
                // Exactly one line also shows that none of the untouched defaults was refused. It
                // has to stop the test on failure because the first entry is read below.
                ASSERT_EQ(refusals.size(), 1u);
                const std::string head =
                    "[" + std::string(rule.section) + "] " + rule.key + " " + text + " is refused";
                // A match at position 0 means that the message starts with this text.
                EXPECT_EQ(refusals[0].rfind(head, 0), 0u) << refusals[0];
                EXPECT_NE(refusals[0].find("the default " + std::to_string(fallback) + " is used"),
                          std::string::npos)
                    << refusals[0];
                EXPECT_EQ(CountOf(config, rule.section, rule.key), fallback);
            } else {
                EXPECT_TRUE(refusals.empty()) << (refusals.empty() ? "" : refusals[0]);
                // Kept values are at most max, so stoi can convert them; 2147483648 would make it
                // throw, but it is refused and never comes here.
                EXPECT_EQ(CountOf(config, rule.section, rule.key), std::stoi(text));
            }
        }
    }
}

// The demo's own CONF.INI gives no count out of its range.
TEST(GameConfig, TheDemoConfigurationRefusesNoCount) {
    const std::string text = zorva::test::ReadFile(zorva::test::SourceDir() + "/content/root/CONF.INI");
    ASSERT_FALSE(text.empty());
    CIniFile ini;
    ini.LoadFromMemory(text.data(), uint32_t(text.size()));
    CGameConfig config;
    LoadGameConfig(config, ini);
    // Any refusal means that the demo would run with a default in place of the count its file asks
    // for. The first one is printed to name the key.
    const std::vector<std::string> refusals = RefuseBadConfigCounts(config, ini);
    EXPECT_TRUE(refusals.empty()) << (refusals.empty() ? "" : refusals[0]);
}
