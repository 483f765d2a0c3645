// The player's files in the running game: the audio stage reads the sample rate of "auqu.vexo", and the
// engine's start reads the options of "prefs.vexo" when its CRC holds, from the user's folder below
// XDG_DATA_HOME. A run that saves nothing leaves the user's folders alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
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

// A saved rate below zero or far beyond any device's is replaced by the nearer bound the audio runs at,
// and the replacement is said; the output runs at the bound.
TEST(GameRunUserFiles, ASavedSampleRateOutOfRangeIsReplacedWithALine) {
    struct Case {
        const char* rate;
        const char* used;
    };
    for (const Case& c : {Case{"-44100", "32000"}, Case{"2000000000", "48000"}}) {
        SCOPED_TRACE(c.rate);
        GameFolder folder;
        const fs::path dataHome = folder.TempFolder().parent_path() / "data";
        folder.Write("../data/Dovra/VEXO/auqu.vexo",
                     std::string("SampleRate = ") + c.rate + "\r\nReverbComplexity = 10");
        RunOptions options;
        options.env = {{"XDG_DATA_HOME", dataHome.string()}};
        const GameRun run = folder.Run(options);
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(run.LogHas(std::string("Audio: SampleRate ") + c.rate +
                               " (auqu.vexo, else CONF.INI [Audio]) is outside 32000 to 48000 Hz: " + c.used +
                               " Hz used"))
            << run.Describe();
        const std::vector<std::string> lines = run.LogLines("oxAudio: output on ");
        ASSERT_EQ(lines.size(), 1u) << run.Describe();
        EXPECT_NE(lines[0].find(std::string(", ") + c.used + " Hz"), std::string::npos) << lines[0];
    }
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

// The words of "save.vexo" after its CRC, as the game's stream of [System] SavegameSize (2 MiB).
struct SavedStream {
    CChunkWriter stream;
    uint32_t storedCrc = 0;
    uint32_t computedCrc = 0;
};

bool ReadSavedStream(const std::string& bytes, SavedStream& saved) {
    if (bytes.size() != 4 + ConfigMiBToBytes(2.0f) || !saved.stream.Create(ConfigMiBToBytes(2.0f)))
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    saved.storedCrc =
        uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    saved.computedCrc = uint32_t(crc32(0, data + 4, uInt(bytes.size() - 4)));
    std::memcpy(saved.stream.Begin(), data + 4, bytes.size() - 4);
    return true;
}

// The header and payload words of the chunk with the tag in the saved entity chunk of the entity with the
// id, looked for in every bank's state; empty when there is none.
std::vector<uint32_t> SavedEntityChunk(const CChunkWriter& stream, uint64_t entityId, uint32_t tag) {
    const uint32_t* root = stream.Root();
    for (const uint32_t* bank = stream.FindChunk(nullptr, ChunkTag("BNK"), root); bank;
         bank = stream.FindChunk(bank + kChunkHeaderWords + ChunkLengthOf(bank), ChunkTag("BNK"), root)) {
        const uint32_t* entities = stream.FindChunk(nullptr, ChunkTag("ENS"), bank);
        if (!entities) continue;
        for (const uint32_t* entity = stream.FindChunk(nullptr, ChunkTag("ENB"), entities); entity;
             entity = stream.FindChunk(entity + kChunkHeaderWords + ChunkLengthOf(entity), ChunkTag("ENB"),
                                       entities)) {
            const uint32_t* idChunk = stream.FindChunk(nullptr, ChunkTag("END"), entity);
            uint64_t id = 0;
            if (!idChunk || !ChunkPayload(idChunk).ReadU64(id) || id != entityId) continue;
            const uint32_t* found = stream.FindChunk(nullptr, tag, entity);
            if (!found) return {};
            return std::vector<uint32_t>(found, found + kChunkHeaderWords + ChunkLengthOf(found));
        }
    }
    return {};
}

// The in-game menu's Save: Escape in play opens the menu, Save asks (no save yet: the new save's question)
// and Return answers valid; the game writes its save stream and its options into the run's user folder.
TEST(GameRunUserFiles, SavingFromTheInGameMenuWritesTheChapterBeingPlayed) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    const fs::path saveFile = dataHome / "Dovra" / "VEXO" / "save.vexo";
    const fs::path prefsFile = dataHome / "Dovra" / "VEXO" / "prefs.vexo";
    RunOptions options;
    options.env = {{"XDG_DATA_HOME", dataHome.string()}};
    options.stayAtMenu = true;
    // Escape opens the menu (Resume, Save, Quit to menu, Exit), held open by Shift over 300 frames; one
    // Down reaches Save, Return chooses it and Return answers the popup.
    options.keys = "Escape Left_Shift*300 Down*2 Return Return";
    options.keysAfter = "Path DemoLoop: key 1";
    options.signal = SIGTERM;
    // The options are written after the game: once they are there, both files are whole.
    options.signalWhen = [prefsFile] { return fs::exists(prefsFile); };
    options.timeout = std::chrono::milliseconds(90000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Menus: in-game menu open", "FSCommand \"popsave\"", "Menus: popup ", "FSCommand \"avva\""}))
        << run.Describe();
    ASSERT_TRUE(fs::exists(saveFile)) << run.Describe();
    EXPECT_EQ(fs::status(saveFile.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The CRC of the whole 2 MiB buffer, then the buffer.
    const std::string bytes = folder.Read("../data/Dovra/VEXO/save.vexo");
    EXPECT_EQ(bytes.size(), 2097156u);
    SavedStream saved;
    ASSERT_TRUE(ReadSavedStream(bytes, saved));
    EXPECT_EQ(saved.storedCrc, saved.computedCrc);
    EXPECT_NE(saved.storedCrc, 0x83417C8Fu) << "the stream of a fresh game";
    // Its 'CHP' names the chapter being played (DemoChapter's id in the demo bank), and its 'STA' the time
    // played until the chapter became current (the stream is the one its checkpoint committed).
    const uint32_t* chp = saved.stream.FindTaggedChunk(nullptr, ChunkTag("CHP"), saved.stream.Root(), 3);
    ASSERT_NE(chp, nullptr);
    uint64_t chapter = 0;
    ASSERT_TRUE(ChunkPayload(chp).ReadU64(chapter));
    EXPECT_EQ(chapter, 0x4348500000000003ull);
    const uint32_t* sta = saved.stream.FindTaggedChunk(nullptr, ChunkTag("STA"), saved.stream.Root(), 5);
    ASSERT_NE(sta, nullptr);
    float playTime = 0.0f;
    ASSERT_TRUE(ChunkPayload(sta).ReadFloat(playTime));
    EXPECT_GT(playTime, 0.0f);
    EXPECT_LT(playTime, 600.0f);
    EXPECT_EQ(folder.Read("../data/Dovra/VEXO/prefs.vexo").size(), 104861u);
    EXPECT_FALSE(fs::exists(saveFile.string() + ".tmp"));

    // The demo bank's state holds the bottle's entity chunk, and in it the inventory object's own: version
    // 2, sixteen words, active, not taped, nothing attached.
    const std::vector<uint32_t> bottle =
        SavedEntityChunk(saved.stream, 0x454E540000000290ull, ChunkTag("OBJ"));
    const std::vector<uint32_t> expected = {0x024F424A, 0x00C00010, 0, 0, 0, 0, 0, 0, 0,
                                            0,          0,          0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bottle, expected) << run.Describe();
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
