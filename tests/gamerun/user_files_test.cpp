// The player's files in the running game: the audio stage reads the sample rate of "auqu.vexo", and the
// engine's start reads the options of "prefs.vexo" when its CRC holds, from the user's folder below
// XDG_DATA_HOME. A run that saves nothing leaves the user's folders alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char kDoorLine[] = "Entity Door: first update";
constexpr const char kEnglishTitle[] = "Chapter DemoChapter current: 1.1 \"The first demo chapter\"";
constexpr const char kFrenchTitle[] =
    "Chapter DemoChapter current: 1.1 \"Le premier chapitre de d\xC3\xA9monstration\"";

RunOptions PlayUntilTheDoor(const fs::path& dataHome) {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kDoorLine;
    options.env = {{"XDG_DATA_HOME", dataHome.string()}};
    return options;
}

// "prefs.vexo" as the game writes it: the CRC, then the options stream of [System] OptionsSaveSize (0.1
// MiB, 104857 bytes: whole words of the stream's buffer and a zero) holding the options chunk.
std::vector<unsigned char> PrefsFile(int32_t writtenLanguage) {
    const size_t bytes = ConfigMiBToBytes(0.1f);
    CChunkWriter stream;
    EXPECT_TRUE(stream.Create(bytes));
    const COptions saved = g_Options;
    g_Options.language.written = writtenLanguage;
    Options::Write(stream);
    g_Options = saved;
    std::vector<unsigned char> data(stream.Begin(), stream.Begin() + stream.SizeBytes());
    data.resize(bytes, 0);
    const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    std::vector<unsigned char> file = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16),
                                       uint8_t(crc >> 24)};
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::string Text(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(GameRunUserFiles, TheSavedSampleRateDrivesTheAudioOutput) {
    GameFolder folder;
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    folder.Write("../data/Dovra/VEXO/auqu.vexo", "SampleRate = 44100\r\nReverbComplexity = 10");
    RunOptions options;
    options.env = {{"XDG_DATA_HOME", dataHome.string()}};
    const GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("oxAudio: output on ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    EXPECT_NE(lines[0].find(", 44100 Hz"), std::string::npos) << lines[0];
    // Without the file the configuration's rate stays.
    GameFolder plain;
    const GameRun without = plain.Run();
    EXPECT_TRUE(without.LogHas(", 48000 Hz")) << without.Describe();
}

TEST(GameRunUserFiles, SavedOptionsWithAGoodCrcChooseTheWrittenLanguage) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    const std::string prefs = folder.Write("../data/Dovra/VEXO/prefs.vexo", Text(PrefsFile(1)));
    const GameRun run = folder.Run(PlayUntilTheDoor(dataHome));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.LogLines(kFrenchTitle).size(), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("User files:")) << run.Describe();

    // One flipped byte of the stream: the file is refused and left as it was, and the defaults stay.
    folder.FlipByte("../data/Dovra/VEXO/prefs.vexo", 20);
    const std::string damaged = folder.Read("../data/Dovra/VEXO/prefs.vexo");
    const GameRun refused = folder.Run(PlayUntilTheDoor(dataHome));
    ASSERT_FALSE(refused.timedOut) << refused.Describe();
    EXPECT_EQ(refused.LogLines(kEnglishTitle).size(), 1u) << refused.Describe();
    EXPECT_FALSE(refused.LogHas(kFrenchTitle)) << refused.Describe();
    EXPECT_TRUE(refused.LogHas("User files: \"prefs.vexo\" refused: its CRC")) << refused.Describe();
    EXPECT_EQ(folder.Read("../data/Dovra/VEXO/prefs.vexo"), damaged);
}

TEST(GameRunUserFiles, ARunThatSavesNothingMakesNoFolder) {
    GameFolder folder;
    const fs::path home = folder.TempFolder().parent_path() / "home";
    const GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(fs::exists(home / ".local" / "share" / "Dovra")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
