/*
 * Checks how the user files (game save, options, resolution and audio quality) are written, read,
 * refused and deleted, using real files in a temporary data home. The fixture points XDG_DATA_HOME
 * at that home, creates the three global streams, and hands the object under test a log channel
 * whose lines are collected. Tests fill a stream or a global setting, call the object, then
 * compare bytes on disk, the streams, the damage flags and the logged lines. A load is expected to
 * move data from the file through the save stream to the checkpoint stream, and a refused one to
 * leave the checkpoint stream unchanged. The streams, g_GameConfig and g_Options are process-wide,
 * so the fixture puts them back after a test.
 */
#include "game/ui/user_files/user_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "support/test_support.h"
#include "tests/game/core/progress/progress_fixture.h"

namespace {

namespace fs = std::filesystem;
using zorva::test::ReadBytes;
using zorva::test::ReadFile;
using zorva::test::TempDir;

// Sets or, with an empty optional, unsets an environment variable for the life of the object, then
// puts the former state back. Nested objects for the same name work because destruction runs in
// reverse order, so an inner one restores the value the outer one had set.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv may stop being
        // valid once setenv or unsetenv runs.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was absent before is removed again rather than set to an empty string,
        // since the two states differ for whoever reads it.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Just the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Collects the text of log lines so that a test can count them and look into them. It owns the
// channel and is also its sink.
class ErrorLog : public oxLogSink {
  public:
    // The channel is a member with an initializer, so it is already constructed when this body
    // registers the sink. The destructor body runs before the channel is destroyed, which lets it
    // still unregister there.
    ErrorLog() { channel.SetSink(this); }
    ~ErrorLog() override { channel.SetSink(nullptr); }
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        errors.emplace_back(text);
        return 0;
    }
    oxLogChannel channel{"User files tests", 1, 0, 0};
    std::vector<std::string> errors;
};

// Replaces the whole content of the file, which is how the tests plant damaged or shortened
// images. The stream is a temporary and closes at the end of the statement, so the bytes can be
// read back as soon as this returns. It creates no folder: the parent must exist.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The user folder in a temporary data home, the three streams at the sizes of the default configuration.
class UserFilesTest : public ::testing::Test {
  protected:
    // The sizes here fix the file sizes the tests expect. 2 MiB is 2097152 bytes, and with 4 bytes
    // of CRC the save is 2097156. 0.1 MiB is 104857.6, cut to 104857, so the options file is
    // 104861 bytes while its stream holds 104856, the whole words that fit.
    void SetUp() override {
        ASSERT_TRUE(g_SaveStream.Create(ConfigMiBToBytes(2.0f)));
        ASSERT_TRUE(g_CheckpointStream.Create(ConfigMiBToBytes(2.0f)));
        ASSERT_TRUE(g_OptionsStream.Create(ConfigMiBToBytes(0.1f)));
        // Full copies are taken so that tests can change the globals freely; TearDown writes them
        // back, and options_ also serves tests as the untouched defaults.
        config_ = g_GameConfig;
        options_ = g_Options;
        files.log = &log.channel;
    }
    void TearDown() override {
        g_SaveStream.Release();
        g_CheckpointStream.Release();
        g_OptionsStream.Release();
        g_GameConfig = config_;
        g_Options = options_;
    }
    std::string File(const char* name) const { return (folder / name).string(); }

    // A chunk that marks a stream apart from a fresh one.
    static void Mark(CChunkWriter& stream, uint32_t value) {
        stream.BeginChunk(ChunkTag("MRK"), 1, true);
        stream.WriteWord(value);
        stream.EndChunk();
    }

    // The order of these members matters. The environment and the folder path are built from
    // dataHome, so it comes first; on destruction the variable is restored before the temporary
    // folder object goes. The log stands before files because files holds a raw pointer to its
    // channel and must be destroyed first.
    TempDir dataHome;
    ScopedEnv env{"XDG_DATA_HOME", dataHome.Path().string()};
    fs::path folder = dataHome.Path() / "Dovra" / "VEXO";
    ErrorLog log;
    CUserSysInterface files;
    CGameConfig config_;
    COptions options_;
};

// Fixes the file layout byte by byte: a little-endian CRC-32 of what follows, then the stream's
// buffer from its beginning, unused zeros included.
TEST_F(UserFilesTest, FreshStreamsAreSavedAsTheirCrcThenTheirWholeBuffer) {
    ASSERT_EQ(files.SaveFiles(2), CUserSysInterface::kSaved);
    const std::vector<unsigned char> save = ReadBytes(File("save.vexo"));
    // 2097152 bytes of buffer plus 4 of CRC.
    ASSERT_EQ(save.size(), 2097156u);
    // The 'KVZ' root of an empty stream, then zeros, under zlib's CRC-32.
    EXPECT_EQ(std::vector<unsigned char>(save.begin(), save.begin() + 4),
              (std::vector<unsigned char>{0x8F, 0x7C, 0x41, 0x83}));
    // The same number as the four bytes checked above, read with the lowest byte first: 8F 7C 41
    // 83 gives 0x83417C8F.
    EXPECT_EQ(crc32(0, save.data() + 4, uInt(save.size() - 4)), 0x83417C8Fu);
    EXPECT_TRUE(std::equal(save.begin() + 4, save.end(), g_SaveStream.Begin()));
    const std::vector<unsigned char> prefs = ReadBytes(File("prefs.vexo"));
    ASSERT_EQ(prefs.size(), 104861u);
    // The last byte is cast before its shift because a value of 0x80 or more moved up 24 bits
    // would not fit a signed int.
    const uint32_t stored = prefs[0] | prefs[1] << 8 | prefs[2] << 16 | uint32_t(prefs[3]) << 24;
    EXPECT_EQ(stored, crc32(0, prefs.data() + 4, uInt(prefs.size() - 4)));
    // The buffer holds whole words: the file's last byte, past it, is a zero.
    ASSERT_EQ(g_OptionsStream.SizeBytes(), 104856u);
    EXPECT_TRUE(std::equal(prefs.begin() + 4, prefs.end() - 1, g_OptionsStream.Begin()));
    EXPECT_EQ(prefs.back(), 0);
    // The folder is private and no temporary file is left.
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    // The side files belong to changed settings, and nothing was marked as changed in this test.
    EXPECT_FALSE(fs::exists(File("res.vexo")));
    EXPECT_FALSE(fs::exists(File("auqu.vexo")));
}

// Modes 1 and 2 write the game and the options, mode 3 the options without the game, and values
// outside 1 to 3 write nothing and give 4. The 5 is the value of kSaved.
TEST_F(UserFilesTest, SaveModesChooseTheFiles) {
    const struct {
        int32_t mode;
        int32_t result;
        bool save, prefs;
    } cases[] = {{1, 5, true, true},   {2, 5, true, true},   {3, 5, false, true},
                 {0, 4, false, false}, {4, 4, false, false}, {-1, 4, false, false}};
    for (const auto& c : cases) {
        // Files left by the previous case would make the existence checks pass or fail for the
        // wrong reason, so each case starts without the folder.
        fs::remove_all(folder);
        EXPECT_EQ(files.SaveFiles(c.mode), c.result) << c.mode;
        EXPECT_EQ(fs::exists(File("save.vexo")), c.save) << c.mode;
        EXPECT_EQ(fs::exists(File("prefs.vexo")), c.prefs) << c.mode;
    }
}

TEST_F(UserFilesTest, ASaveThatCannotWriteTheGameWritesNothingElse) {
    // A folder standing where the file belongs makes the write fail, because a file cannot take
    // the place of a folder. The game is written before the options, so this failure has to stop
    // the save before prefs.vexo appears.
    fs::create_directories(folder / "save.vexo" / "x");
    EXPECT_EQ(files.SaveFiles(1), CUserSysInterface::kSaveFailed);
    EXPECT_FALSE(fs::exists(File("prefs.vexo")));
    // Without the options file the save fails too, though the game was written.
    fs::remove_all(folder);
    fs::create_directories(folder / "prefs.vexo" / "x");
    EXPECT_EQ(files.SaveFiles(1), CUserSysInterface::kSaveFailed);
    // The game file is complete, 2097152 + 4 bytes, although the save reported a failure: a later
    // failure does not undo an earlier file.
    EXPECT_EQ(fs::file_size(File("save.vexo")), 2097156u);
}

// A write the system refuses (here the temporary file's place is taken by a folder, as a full disk or a
// read-only folder would refuse it): a line names the file, its path and the system's reason, and the file
// saved before stays as it was.
TEST_F(UserFilesTest, AFailedWriteIsLoggedWithTheSystemsReasonAndKeepsThePreviousFile) {
    ASSERT_EQ(files.SaveFiles(1), CUserSysInterface::kSaved);
    const std::vector<unsigned char> before = ReadBytes(File("save.vexo"));
    // Changes the stream after the first save. Without this a second write would produce the same
    // bytes, and the comparison with the earlier file would prove nothing.
    Mark(g_SaveStream, 7);
    fs::create_directories(folder / "save.vexo.tmp" / "x");
    log.errors.clear();
    EXPECT_EQ(files.SaveFiles(1), CUserSysInterface::kSaveFailed);
    // One failed file gives exactly one line, and the options that were not attempted add none.
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "User files: \"save.vexo\" could not be written (" + File("save.vexo") +
                                 "): Is a directory; the file there before is kept\n");
    EXPECT_EQ(ReadBytes(File("save.vexo")), before);
    // The side files say so the same way.
    fs::create_directories(folder / "auqu.vexo.tmp" / "x");
    log.errors.clear();
    EXPECT_FALSE(files.WriteAudioQuality(44100, 10));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("\"auqu.vexo\" could not be written"), std::string::npos) << log.errors[0];
}

// The resolution file takes its new size from the options (1024 by 768) and its previous size from
// the configuration's active size (800 by 600). The audio file takes its numbers from the
// configuration; the option just marks them as changed.
TEST_F(UserFilesTest, ChangedSettingsAddTheirSideFiles) {
    g_GameConfig.Video.PCFullScreen = true;
    g_GameConfig.Video.ActiveResolutionWidth = 800;
    g_GameConfig.Video.ActiveResolutionHeight = 600;
    g_Options.display.resolutionWidth = 1024;
    g_Options.display.resolutionHeight = 768;
    g_Options.display.resolutionChanged = true;
    g_GameConfig.Audio.SampleRate = 32000;
    g_GameConfig.Audio.ReverbComplexity = 8;
    g_Options.audio.qualityChanged = 1;
    ASSERT_EQ(files.SaveFiles(3), CUserSysInterface::kSaved);
    int32_t v[5] = {};
    ASSERT_TRUE(files.ReadResolution(v[0], v[1], v[2], v[3], v[4]));
    EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{1024, 768, 1, 800, 600}));
    EXPECT_EQ(ReadFile(File("auqu.vexo")), "SampleRate = 32000\r\nReverbComplexity = 08");
    // In a window the resolution is not saved.
    fs::remove_all(folder);
    // display.resolutionChanged is still set here, so leaving full screen is by itself enough to
    // keep res.vexo from being written. For the audio file it is the cleared flag that does it.
    g_GameConfig.Video.PCFullScreen = false;
    g_Options.audio.qualityChanged = 0;
    ASSERT_EQ(files.SaveFiles(3), CUserSysInterface::kSaved);
    EXPECT_FALSE(fs::exists(File("res.vexo")));
    EXPECT_FALSE(fs::exists(File("auqu.vexo")));
}

// The rate is padded to five digits and the complexity to two, with no line break at the end.
// Reading 08000 back as 8000 shows that a leading zero does not turn the number into an octal one.
TEST_F(UserFilesTest, TheAudioQualityFileIsItsTwoLinesExactly) {
    ASSERT_TRUE(files.WriteAudioQuality(44100, 10));
    EXPECT_EQ(ReadFile(File("auqu.vexo")), "SampleRate = 44100\r\nReverbComplexity = 10");
    ASSERT_TRUE(files.WriteAudioQuality(8000, 2));
    EXPECT_EQ(ReadFile(File("auqu.vexo")), "SampleRate = 08000\r\nReverbComplexity = 02");
    int32_t rate = 0, complexity = 0;
    ASSERT_TRUE(files.ReadAudioQuality(rate, complexity));
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(complexity, 2);
}

TEST_F(UserFilesTest, TheResolutionFileHasItsBlankBeforeTheFirstLineBreak) {
    ASSERT_TRUE(files.WriteResolution(1024, 768, 1, 800, 600));
    const std::string text = ReadFile(File("res.vexo"));
    EXPECT_EQ(text,
              "ResolutionWidth = 1024 \r\nResolutionHeight = 0768\r\nNewResolution = 1\r\n"
              "PrevResolutionWidth = 0800\r\nPrevResolutionHeight = 0600");
    // The five lines take 25 + 25 + 19 + 28 + 27 characters with their line breaks; the blank
    // after the width is one of them.
    EXPECT_EQ(text.size(), 124u);
    int32_t v[5] = {};
    ASSERT_TRUE(files.ReadResolution(v[0], v[1], v[2], v[3], v[4]));
    EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{1024, 768, 1, 800, 600}));
}

// The reader goes by position, not by name: the third word of a line is its value. A line with
// fewer than three words ends the read with a failure, and values stored before that stay stored.
// A third word that is no number is accepted and leaves the variable alone, and numbers too large
// for 32 bits stop at the nearest limit.
TEST_F(UserFilesTest, AudioQualityLinesAreReadOneByOne) {
    const struct {
        const char* text;
        bool ok;
        int32_t rate, complexity;  // from -1, -1
    } cases[] = {
        {"SampleRate = 44100", false, 44100, -1},  // only the first line: the rate is stored
        {"SampleRate = 44100\n\nReverbComplexity = 4", false, 44100, -1},
        {"SampleRate = 44100\nReverbComplexity = 4", true, 44100, 4},
        {"a b c\r\nd e 7", true, -1, 7},  // no number: left as it was
        {"SampleRate =\r\nReverbComplexity = 4", false, -1, -1},
        {"  x   y   -12  tail\r\nx y +3", true, -12, 3},
        {"x y 99999999999\r\nx y -99999999999", true, INT32_MAX, INT32_MIN},
        {"", false, -1, -1},
        {"\r\n\r\n", false, -1, -1},
    };
    for (const auto& c : cases) {
        fs::create_directories(folder);
        std::ofstream(File("auqu.vexo"), std::ios::binary) << c.text;
        // Reset for each case, since -1 is how a value that was not stored shows itself.
        int32_t rate = -1, complexity = -1;
        EXPECT_EQ(files.ReadAudioQuality(rate, complexity), c.ok) << c.text;
        EXPECT_EQ(rate, c.rate) << c.text;
        EXPECT_EQ(complexity, c.complexity) << c.text;
    }
    fs::remove(File("auqu.vexo"));
    int32_t rate = -1, complexity = -1;
    EXPECT_FALSE(files.ReadAudioQuality(rate, complexity));
    // A folder with the file's name counts as a failed read, just like a missing file.
    fs::create_directories(folder / "auqu.vexo");
    EXPECT_FALSE(files.ReadAudioQuality(rate, complexity));
}

TEST_F(UserFilesTest, AGoodSaveReachesTheLiveContext) {
    Mark(g_SaveStream, 0x1234);
    ASSERT_EQ(files.SaveFiles(1), CUserSysInterface::kSaved);
    const std::vector<unsigned char> saved(g_SaveStream.Begin(),
                                           g_SaveStream.Begin() + g_SaveStream.SizeBytes());
    // Emptied so that the marked content can come back from nowhere but the file.
    g_SaveStream.Clear();
    ASSERT_EQ(files.LoadFiles(1), CUserSysInterface::kLoaded);
    EXPECT_FALSE(files.saveDamaged);
    EXPECT_FALSE(files.optionsDamaged);
    // A good load leaves the same image in both streams, the checkpoint stream being the live
    // context.
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), g_CheckpointStream.Begin()));
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), g_SaveStream.Begin()));
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(UserFilesTest, OneFlippedByteMakesTheSaveDamagedAndLeavesTheLiveContext) {
    Mark(g_SaveStream, 0x1234);
    ASSERT_EQ(files.SaveFiles(1), CUserSysInterface::kSaved);
    const std::vector<unsigned char> good = ReadBytes(File("save.vexo"));
    // Gives the live context a content that neither the saved file nor a fresh stream has, so that
    // any overwriting of it would show.
    Mark(g_CheckpointStream, 0x7777);
    const std::vector<unsigned char> context(g_CheckpointStream.Begin(),
                                             g_CheckpointStream.Begin() + g_CheckpointStream.SizeBytes());
    // The positions cover the first and last byte of the stored CRC (0 and 3), the first byte of
    // the image (4), one a little further in (13) and the very last byte, an unused zero. The
    // checksum therefore guards the unused part of the buffer too.
    for (size_t at : {size_t(0), size_t(3), size_t(4), size_t(13), good.size() - 1}) {
        std::vector<unsigned char> bad = good;
        bad[at] ^= 0x40;
        WriteBytes(File("save.vexo"), bad);
        log.errors.clear();
        EXPECT_EQ(files.LoadFiles(1), CUserSysInterface::kLoadDamaged) << at;
        EXPECT_TRUE(files.saveDamaged) << at;
        EXPECT_FALSE(files.optionsDamaged) << at;
        EXPECT_TRUE(std::equal(context.begin(), context.end(), g_CheckpointStream.Begin())) << at;
        // The damaged image does not stay in the save stream either.
        EXPECT_TRUE(std::equal(context.begin(), context.end(), g_SaveStream.Begin())) << at;
        ASSERT_EQ(log.errors.size(), 1u) << at;
        EXPECT_NE(log.errors[0].find("\"save.vexo\" refused"), std::string::npos) << log.errors[0];
    }
    // A second load starts with clear flags.
    WriteBytes(File("save.vexo"), good);
    EXPECT_EQ(files.LoadFiles(1), CUserSysInterface::kLoaded);
    EXPECT_FALSE(files.saveDamaged);
}

// A save cut short is damaged even where the bytes it lost were the buffer's zeros, which its CRC alone
// would take for the cleared stream.
TEST_F(UserFilesTest, ASaveCutShortIsDamagedThoughItsLostBytesWereZeros) {
    Mark(g_SaveStream, 0x1234);
    ASSERT_EQ(files.SaveFiles(1), CUserSysInterface::kSaved);
    const std::vector<unsigned char> good = ReadBytes(File("save.vexo"));
    ASSERT_EQ(good.back(), 0u);
    // Cuts off one byte, about half the file, and all but the CRC and a single data byte. The
    // check above makes sure that the first of these cuts really loses a zero.
    for (size_t size : {good.size() - 1, good.size() / 2, size_t(5)}) {
        WriteBytes(File("save.vexo"), std::vector<unsigned char>(good.begin(), good.begin() + size));
        log.errors.clear();
        EXPECT_EQ(files.LoadFiles(1), CUserSysInterface::kLoadDamaged) << size;
        EXPECT_TRUE(files.saveDamaged) << size;
        ASSERT_EQ(log.errors.size(), 1u) << size;
        EXPECT_NE(log.errors[0].find("\"save.vexo\" refused"), std::string::npos) << log.errors[0];
    }
}

TEST_F(UserFilesTest, AMissingSaveIsDamagedAndAMode2LoadReadsOnlyTheOptions) {
    // Mode 3 writes the options alone, which leaves the game file missing for the load that
    // follows.
    ASSERT_EQ(files.SaveFiles(3), CUserSysInterface::kSaved);
    EXPECT_EQ(files.LoadFiles(1), CUserSysInterface::kLoadDamaged);
    EXPECT_TRUE(files.saveDamaged);
    EXPECT_EQ(files.LoadFiles(2), CUserSysInterface::kLoaded);
    // The flag raised by the failed load is cleared by the next one, even though this mode does
    // not look at the game file.
    EXPECT_FALSE(files.saveDamaged);
    EXPECT_EQ(files.LoadFiles(3), CUserSysInterface::kLoaded);  // nothing read
}

// The first four bytes are the stored CRC, so a file of four bytes can still be read, with no data
// behind it. Judging the checksum is left to LoadFiles, which is why the two calls answer
// differently for the same file. Three bytes do not even give a CRC, and the read itself fails.
TEST_F(UserFilesTest, AnOptionsFileOfFourBytesIsReadButDamagedAndOfThreeFailsTheRead) {
    fs::create_directories(folder);
    std::vector<uint8_t> buffer(16, 0xAB);
    uint32_t stored = 0;
    WriteBytes(File("prefs.vexo"), {1, 2, 3, 4});
    EXPECT_TRUE(files.ReadDataFile(buffer.data(), buffer.size(), stored, "prefs.vexo"));
    EXPECT_EQ(stored, 0x04030201u);
    EXPECT_EQ(buffer[0], 0xAB);  // a short read leaves the buffer
    EXPECT_EQ(files.LoadFiles(2), CUserSysInterface::kLoadDamaged);
    EXPECT_TRUE(files.optionsDamaged);
    // The damaged bytes do not stay in the options stream: the options in force are there again.
    EXPECT_NE(g_OptionsStream.FindTaggedChunk(nullptr, Options::kOptionsTag, g_OptionsStream.Root(),
                                              Options::kOptionsVersion),
              nullptr);
    WriteBytes(File("prefs.vexo"), {1, 2, 3});
    EXPECT_FALSE(files.ReadDataFile(buffer.data(), buffer.size(), stored, "prefs.vexo"));
    EXPECT_EQ(files.LoadFiles(2), CUserSysInterface::kLoadDamaged);
}

TEST_F(UserFilesTest, DeletingRemovesTheDamagedFilesAndFailsOnAMissingOne) {
    ASSERT_EQ(files.SaveFiles(1), CUserSysInterface::kSaved);
    // The flags are set by hand, since deletion goes by them and not by the state of the files:
    // here a perfectly good save is removed.
    files.saveDamaged = true;
    files.optionsDamaged = false;
    EXPECT_EQ(files.DeleteDamagedFiles(), CUserSysInterface::kDeleted);
    EXPECT_FALSE(fs::exists(File("save.vexo")));
    EXPECT_TRUE(fs::exists(File("prefs.vexo")));
    // A flagged options file that is already gone.
    fs::remove(File("prefs.vexo"));
    files.saveDamaged = false;
    files.optionsDamaged = true;
    EXPECT_EQ(files.DeleteDamagedFiles(), CUserSysInterface::kDeleteFailed);
    // Both flagged, the first missing: the second is still deleted, the result is a failure.
    ASSERT_EQ(files.SaveFiles(3), CUserSysInterface::kSaved);
    // optionsDamaged is still set from the step before, and save.vexo has been gone since the
    // first deletion, so both files are flagged and one exists.
    files.saveDamaged = true;
    EXPECT_EQ(files.DeleteDamagedFiles(), CUserSysInterface::kDeleteFailed);
    EXPECT_FALSE(fs::exists(File("prefs.vexo")));
    files.saveDamaged = files.optionsDamaged = false;
    // With nothing flagged there is nothing to delete, and that counts as success.
    EXPECT_EQ(files.DeleteDamagedFiles(), CUserSysInterface::kDeleted);
}

// Only writing may create the folder. Starting without an options file is not an error, so
// LoadOptionsAtStart returns true, whereas a requested load of missing files reports damage. The
// final write shows that the folder does appear once something is stored.
TEST_F(UserFilesTest, ReadersTestsAndDeletionsMakeNoFolder) {
    int32_t v[5] = {};
    EXPECT_FALSE(files.ReadAudioQuality(v[0], v[1]));
    EXPECT_FALSE(files.ReadResolution(v[0], v[1], v[2], v[3], v[4]));
    EXPECT_TRUE(files.LoadOptionsAtStart());
    EXPECT_EQ(files.LoadFiles(1), CUserSysInterface::kLoadDamaged);
    EXPECT_FALSE(files.SaveFileExists());
    EXPECT_FALSE(files.PrefsFileExists());
    EXPECT_EQ(files.DeleteDamagedFiles(), CUserSysInterface::kDeleteFailed);
    EXPECT_FALSE(fs::exists(dataHome.Path() / "Dovra"));
    EXPECT_TRUE(files.WriteResolution(1, 2, 3, 4, 5));
    EXPECT_TRUE(fs::exists(File("res.vexo")));
}

TEST_F(UserFilesTest, TheSaveExistsUntilANewGameIsCreated) {
    EXPECT_FALSE(files.SaveFileExists());
    EXPECT_FALSE(files.PrefsFileExists());
    ASSERT_EQ(files.SaveFiles(1), CUserSysInterface::kSaved);
    EXPECT_TRUE(files.SaveFileExists());
    EXPECT_TRUE(files.PrefsFileExists());
    // The flag hides the game save although its file is still on disk; the options file is not
    // affected by it.
    files.created = true;
    EXPECT_FALSE(files.SaveFileExists());
    EXPECT_TRUE(files.PrefsFileExists());
}

// The chapter the save context names: the loaded one its 'CHP' gives; else none, or the current one when
// more than a saved chapter is asked for.
TEST_F(UserFilesTest, TheSavedChapterIsTheLoadedOneTheContextNames) {
    zorva::test::FakeWorld world;
    zorva::test::FakeCheckpoint saved(0x4348500000000003ull, "Saved"), current(9, "Current");
    world.all = {&saved, &current};
    world.AssignHandle(g_ProgressState.currentCheckpoint, static_cast<ICheckpoint*>(&current));
    auto name = [](ICheckpoint* found) { return found ? std::string(found->Name()) : std::string("none"); };
    auto writeChapter = [](uint64_t id) {
        // The chunk has to be replaced rather than added: after the second call the first id must
        // no longer be found.
        g_CheckpointStream.BeginReplacingChunk(Progress::kCheckpointTag, Progress::kCheckpointVersion, true);
        g_CheckpointStream.WriteU64(id);
        g_CheckpointStream.EndChunk();
    };
    EXPECT_EQ(name(FindSavedChapter(g_CheckpointStream, true)), "none") << "a fresh context names none";
    EXPECT_EQ(name(FindSavedChapter(g_CheckpointStream, false)), "Current");
    writeChapter(0x4348500000000003ull);
    EXPECT_EQ(name(FindSavedChapter(g_CheckpointStream, true)), "Saved");
    EXPECT_EQ(name(FindSavedChapter(g_CheckpointStream, false)), "Saved");
    writeChapter(0x77);  // a chapter of a bank that is not loaded
    EXPECT_EQ(name(FindSavedChapter(g_CheckpointStream, true)), "none");
    EXPECT_EQ(name(FindSavedChapter(g_CheckpointStream, false)), "Current");
    // A stream whose Create was never called must give no chapter instead of failing.
    CChunkWriter unmade;
    EXPECT_EQ(name(FindSavedChapter(unmade, true)), "none");
    // The checkpoint is a local of this test while the progress state is global, so the handle is
    // emptied before the object it names is gone.
    world.AssignHandle(g_ProgressState.currentCheckpoint, nullptr);
}

TEST_F(UserFilesTest, APathWithoutRoomForTheNameFailsEveryOperationAndTouchesNoFile) {
    // The folder "<home>/Dovra/VEXO/" takes 250 bytes: "prefs.vexo" no longer fits in 260 with its end.
    const std::string base = dataHome.Path().string();
    // The home gets 238 bytes: its base, one slash, and enough letters to fill up to 237 without
    // that slash. The 12 bytes of "/Dovra/VEXO/" bring it to 250. The temporary path must be
    // shorter than 237 bytes for the subtraction to hold.
    const std::string deep = base + "/" + std::string(237 - base.size(), 'd');
    ASSERT_EQ(deep.size() + 12, 250u);
    ScopedEnv longEnv("XDG_DATA_HOME", deep);
    char path[CUserSysInterface::kPathCapacity];
    EXPECT_TRUE(files.BuildPath("save.vexo", false, path));   // 250 + 9 + 1 = 260
    EXPECT_FALSE(files.BuildPath("prefs.vexo", true, path));  // 250 + 10 + 1 = 261
    // Mode 3 is used because the name that does not fit is that of the options file; save.vexo
    // would still have room.
    EXPECT_EQ(files.SaveFiles(3), CUserSysInterface::kSaveFailed);
    EXPECT_FALSE(files.WriteDataFile("x", 1, "prefs.vexo"));
    uint32_t stored;
    EXPECT_FALSE(files.ReadDataFile(path, 1, stored, "prefs.vexo"));
    EXPECT_FALSE(files.PrefsFileExists());
    EXPECT_FALSE(files.DeleteDataFile("prefs.vexo"));
    EXPECT_FALSE(fs::exists(deep));
    // Two bytes more, and no file's name fits.
    ScopedEnv longerEnv("XDG_DATA_HOME", deep + "ee");
    int32_t v[5] = {};
    EXPECT_FALSE(files.WriteAudioQuality(44100, 10));
    EXPECT_FALSE(files.ReadAudioQuality(v[0], v[1]));
    EXPECT_FALSE(files.WriteResolution(1, 2, 3, 4, 5));
    EXPECT_FALSE(files.ReadResolution(v[0], v[1], v[2], v[3], v[4]));
    EXPECT_FALSE(files.WriteDataFile("x", 1, "save.vexo"));
    EXPECT_FALSE(fs::exists(deep + "ee"));
    // A name with a folder in it is refused.
    EXPECT_FALSE(files.BuildPath("../save.vexo", false, path));
}

TEST_F(UserFilesTest, OptionsAreAppliedAtStartOnlyFromAGoodFile) {
    g_Options.language.written = 1;
    g_Options.gameplay.level = 0.25f;
    Options::Write(g_OptionsStream);
    ASSERT_EQ(files.SaveFiles(3), CUserSysInterface::kSaved);
    const std::vector<unsigned char> good = ReadBytes(File("prefs.vexo"));
    // Both the options and their stream are reset, so the values checked next must have been read
    // from the file and applied.
    g_Options = options_;
    g_OptionsStream.Clear();
    ASSERT_TRUE(files.LoadOptionsAtStart());
    EXPECT_EQ(g_Options.language.written, 1);
    EXPECT_FLOAT_EQ(g_Options.gameplay.level, 0.25f);
    EXPECT_TRUE(log.errors.empty());

    std::vector<unsigned char> bad = good;
    // Byte 40 of the file is byte 36 of the image, behind the four bytes of CRC. One changed bit
    // there is enough for the whole file to be refused.
    bad[40] ^= 1;
    WriteBytes(File("prefs.vexo"), bad);
    g_Options = options_;
    // Still true for a refused file: the result does not tell whether options were applied. The
    // log line and the unchanged defaults do.
    ASSERT_TRUE(files.LoadOptionsAtStart());
    EXPECT_EQ(g_Options.language.written, options_.language.written);
    EXPECT_FLOAT_EQ(g_Options.gameplay.level, options_.gameplay.level);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("\"prefs.vexo\" refused"), std::string::npos) << log.errors[0];
    EXPECT_EQ(ReadBytes(File("prefs.vexo")), bad);  // the file itself is left for the player
    // The options stream holds no damaged bytes.
    EXPECT_EQ(g_OptionsStream.FindTaggedChunk(nullptr, Options::kOptionsTag, g_OptionsStream.Root(),
                                              Options::kOptionsVersion),
              nullptr);
    // The byte past the stream's words must be the zero it was written as.
    bad = good;
    bad.back() = 1;
    WriteBytes(File("prefs.vexo"), bad);
    g_Options = options_;
    ASSERT_TRUE(files.LoadOptionsAtStart());
    EXPECT_EQ(g_Options.language.written, options_.language.written);
    // Without a file the defaults stay.
    fs::remove(File("prefs.vexo"));
    EXPECT_TRUE(files.LoadOptionsAtStart());
    EXPECT_EQ(g_Options.language.written, options_.language.written);
}

// Stands in for starting a second copy of the game and for quitting. The hooks are plain function
// pointers that carry no object, so what they record has to be static, and it outlives a test
// unless reset.
struct Recorded {
    static inline std::vector<std::string> args;
    static inline int quits = 0;
    static inline bool started = true;
    static bool StartCopy(const char* const* a, size_t n) {
        // Copies the strings, so the check does not depend on how long the caller keeps its
        // argument array.
        args.assign(a, a + n);
        return started;
    }
    static void Quit() { ++quits; }
};

// The previous size becomes the active one, stays the previous one as well, and the change state
// goes from 1 to 2; the same five numbers must be in res.vexo for the new copy to read.
TEST_F(UserFilesTest, RestartingPutsThePreviousModeBackAndStartsTheGameAgain) {
    for (bool mediaCenter : {false, true}) {
        Recorded::args.clear();
        Recorded::quits = 0;
        CGameConfig::SVideo& video = g_GameConfig.Video;
        video.ActiveResolutionWidth = 1024;
        video.ActiveResolutionHeight = 768;
        video.PrevResolutionWidth = 800;
        video.PrevResolutionHeight = 600;
        video.ResolutionHasChanged = 1;
        files.mediaCenter = mediaCenter;
        // Cleared in each pass so that the check below proves that this call set it.
        files.restarting = false;
        files.hooks.startCopy = &Recorded::StartCopy;
        files.hooks.requestQuit = &Recorded::Quit;
        files.RestartWithPreviousResolution();
        int32_t v[5] = {};
        ASSERT_TRUE(files.ReadResolution(v[0], v[1], v[2], v[3], v[4]));
        EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{800, 600, 2, 800, 600}));
        EXPECT_EQ(video.ActiveResolutionWidth, 800);
        EXPECT_EQ(video.ActiveResolutionHeight, 600);
        EXPECT_EQ(video.ResolutionHasChanged, 2);
        const std::vector<std::string> expected =
            mediaCenter ? std::vector<std::string>{"-res", "-mce"} : std::vector<std::string>{"-res"};
        EXPECT_EQ(Recorded::args, expected);
        EXPECT_TRUE(files.restarting);
        EXPECT_EQ(Recorded::quits, 1);
    }
    // A copy that cannot start is reported; the game still quits.
    Recorded::started = false;
    files.RestartWithPreviousResolution();
    // Put back before the checks, because the static would otherwise keep the failure for later
    // users even if an assertion ended the test early.
    Recorded::started = true;
    // The last pass of the loop left the count at 1, so 2 means that this call asked to quit once
    // more.
    EXPECT_EQ(Recorded::quits, 2);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_NE(log.errors.back().find("cannot start the game again"), std::string::npos);
}

}  // namespace
