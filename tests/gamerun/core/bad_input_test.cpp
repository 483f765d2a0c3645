// Bad input and faults as a new player meets them: a CONF.INI value, a file in the game folder, a command
// line or a signal, each with the exit code it gives and the line (in the log or on standard error) that
// says what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Exit code 1 is a normal run; 0 means the game refused to start or could not initialise.

enum class Where { kLog, kError, kOutput };

struct BadInput {
    const char* name;
    std::function<void(GameFolder&)> setUp;
    int exitCode;
    Where where;
    std::string line;
    std::vector<std::string> args = {};
    int signal = 0;  // sent once the log holds signalOnLog
    const char* signalOnLog = "";
    bool quitsAtOnce = false;  // the signal ends the game as soon as with a 60 fps cap
    bool keepLogs = false;     // the test put something at a log's path
    bool firstCopy = false;    // another copy of the game runs in the same folder meanwhile
    const char* output = "";   // where standard output goes instead of the run's record
};

// Failure messages name the row.
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

std::function<void(GameFolder&)> Ini(std::string section, std::string key, std::string value) {
    return [=](GameFolder& folder) { folder.SetIni(section, key, value); };
}

// Each file includes the next one twice: read naively, the last is read 2^20 times.
void IncludeFanOut(GameFolder& folder) {
    constexpr int kDepth = 20;
    for (int i = 1; i < kDepth; ++i) {
        std::string next = "\"INC" + std::to_string(i + 1) + ".INI\"";
        folder.Write("INC" + std::to_string(i) + ".INI",
                     "[Includes]\r\nInclude = " + next + "\r\nInclude = " + next + "\r\n");
    }
    folder.Write("INC" + std::to_string(kDepth) + ".INI", "[Video]\r\nMaxFPS = 60\r\n");
    folder.SetIni("Includes", "Include", "\"INC1.INI\"");
}

// A chain of 2,000 different files, each including the next.
void IncludeChain(GameFolder& folder) {
    constexpr int kLength = 2000;
    for (int i = 1; i < kLength; ++i)
        folder.Write("INC" + std::to_string(i) + ".INI",
                     "[Includes]\r\nInclude = \"INC" + std::to_string(i + 1) + ".INI\"\r\n");
    folder.Write("INC" + std::to_string(kLength) + ".INI", "[Video]\r\nMaxFPS = 60\r\n");
    folder.SetIni("Includes", "Include", "\"INC1.INI\"");
}

void ReplaceByFolder(GameFolder& folder, const std::string& name) {
    folder.Remove(name);
    fs::create_directory(folder / name);
}

void ReplaceByLink(GameFolder& folder, const std::string& name, const char* target) {
    folder.Remove(name);
    fs::create_symlink(target, folder / name);
}

// A CONF.INI whose reading takes a while: a signal sent once the log starts lands before the game's
// start-up has got any further.
void SlowConfIni(GameFolder& folder) {
    std::string padding;
    for (int i = 0; i < 20000; ++i)
        padding += "// a comment line that every lookup of the configuration has to pass over ..........\r\n";
    folder.WriteIni(padding + folder.Ini());
}

// The demo bank with its file-information array listing kind 1678 twice.
void KindListedTwice(GameFolder& folder) {
    const std::string record =
        R"({"children": [{"name": "SubType", "type": "SINT32", "value": 1678},
                        {"name": "FileIndices", "type": "UINT32", "array": true, "values": [2, 0, 24, 25, 26, 40, 41, 42, 48, 49, 52]},
                        {"name": "FileReferences", "type": "UINT64", "array": true, "values": ["0x44454D4F48554431", "0x57454C434F4D4531", "0x47454E4552414C00", "0x4D41494E4D454E55", "0x4348415054455253", "0x48454C5045520000", "0x5449505300000000", "0x43454C4C50484F4E", "0x5154450000000000", "0x554E49464F4E5400", "0x494E56454E545259"]}]})";
    std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(), record, record + ",\n          " + record);
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

// The single-instance lock's folder below the runs' temporary folder.
fs::path LockFolder(const GameFolder& folder) {
    return folder.TempFolder() / ("zorva-" + std::to_string(geteuid()));
}

// A symbolic link at the lock file's path, pointing at a file of the player's that the lock must not
// write over (checked after the run).
void LockFileIsALink(GameFolder& folder) {
    fs::create_directory(LockFolder(folder));
    fs::permissions(LockFolder(folder), fs::perms::owner_all, fs::perm_options::replace);
    folder.Write("precious.txt", "a file that matters\n");
    fs::create_symlink(folder / "precious.txt", LockFolder(folder) / "VEXO5AppMutex.lock");
}

// The lock folder itself is a link to a folder others may write to.
void LockFolderIsALink(GameFolder& folder) {
    fs::create_directory(folder / "shared");
    fs::create_symlink(folder / "shared", LockFolder(folder));
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, GiveTheirExitCodeAndSayWhy) {
    const BadInput& c = GetParam();
    GameFolder folder;
    // The real clock where the quit's time is measured: the stepped clock never waits for the cap, so it
    // would hide a cap that kept the quit waiting.
    if (c.quitsAtOnce) UseGameClock(folder, GameClock::kReal);
    c.setUp(folder);

    // The other copy runs slowly, so that it is still there when this one starts, and quits on SIGTERM
    // once this one has ended.
    std::atomic<bool> secondEnded{false};
    std::future<GameRun> other;
    if (c.firstCopy) {
        folder.SetIni("Video", "MaxFPS", "1");
        RunOptions first;
        first.signal = SIGTERM;
        first.signalWhen = [&] { return secondEnded.load(); };
        other = std::async(std::launch::async, [&folder, first] { return folder.Run(first); });
        for (auto waited = 0ms; !folder.Exists("Zorva.log") && waited < 60s; waited += 10ms)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(folder.Exists("Zorva.log")) << "the first copy did not start";
    }

    RunOptions options;
    options.args = c.args;
    options.signal = c.signal;
    options.signalOnLog = c.signalOnLog;
    options.keepLogs = c.keepLogs || c.firstCopy;
    options.output = c.output;
    GameRun run = folder.Run(options);
    secondEnded = true;

    EXPECT_EQ(run.exitCode, c.exitCode) << run.Describe();
    if (c.where == Where::kLog)
        EXPECT_TRUE(run.LogHas(c.line)) << "missing in the log: " << c.line << run.Describe();
    else if (c.where == Where::kOutput)
        EXPECT_NE(run.out.find(c.line), std::string::npos)
            << "missing on standard output: " << c.line << run.Describe();
    else
        EXPECT_NE(run.err.find(c.line), std::string::npos)
            << "missing on standard error: " << c.line << run.Describe();
    if (c.quitsAtOnce) {
        ASSERT_GE(run.signalledAt.count(), 0) << run.Describe();
        // The quit costs what the shutdown costs in a game capped at 60 frames per second, measured
        // now (a sanitizer build and a busy machine stretch it), and less than a second more: the wait
        // for the cap ends at the quit request. Without that, the frames to the end wait for the cap,
        // a second each or more, in every run. A busy machine stretches one run now and then, so the
        // pair is measured again, up to three times, and the best of them counts.
        const auto slack = SanitizedBuild() ? 2s : 1s;
        const auto quitOf = [](const GameRun& r) { return r.duration - r.signalledAt; };
        GameFolder plain;
        UseGameClock(plain, GameClock::kReal);
        plain.SetIni("Video", "MaxFPS", "60");
        std::chrono::milliseconds quit = quitOf(run), plainQuit{0};
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                GameFolder again;
                UseGameClock(again, GameClock::kReal);
                c.setUp(again);
                const GameRun rerun = again.Run(options);
                ASSERT_GE(rerun.signalledAt.count(), 0) << rerun.Describe();
                quit = quitOf(rerun);
            }
            const GameRun baseline = plain.Run(options);
            ASSERT_GE(baseline.signalledAt.count(), 0) << baseline.Describe();
            plainQuit = quitOf(baseline);
            if (quit < plainQuit + slack) break;
        }
        EXPECT_LT(quit, plainQuit + slack)
            << "slow to quit after the signal, in each of three runs: last " << quit.count()
            << " ms, at 60 frames per second " << plainQuit.count() << " ms" << run.Describe();
    }
    if (folder.Exists("precious.txt")) {
        EXPECT_EQ(folder.Read("precious.txt"), "a file that matters\n") << "written through the link";
    }
    if (folder.Exists("shared")) {
        EXPECT_TRUE(fs::is_empty(folder / "shared")) << "lock made through the link";
    }
    if (c.firstCopy) {
        GameRun first = other.get();
        EXPECT_EQ(first.exitCode, kNormal) << "the first copy did not run on" << first.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(
    GameRun, BadInputs,
    ::testing::Values(
        // The frame cap: a rate below one frame per second is no cap, and a quit ends the wait.
        BadInput{.name = "MaxFpsBelowOne",
                 .setUp = Ini("Video", "MaxFPS", "0.01"),
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "MaxFPS 0.01 is below 1: the frame rate is not capped",
                 .signal = SIGTERM,
                 .signalOnLog = "Initialization in progress",
                 .quitsAtOnce = true},
        BadInput{.name = "MaxFpsOneQuitsOnSigterm",
                 .setUp = Ini("Video", "MaxFPS", "1"),
                 .exitCode = kNormal,
                 .where = Where::kOutput,
                 .line = "-> Calling Exit",
                 .signal = SIGTERM,
                 .signalOnLog = "Initialization in progress",
                 .quitsAtOnce = true},
        // CONF.INI and what it includes.
        BadInput{.name = "IncludeFanOut",
                 .setUp = IncludeFanOut,
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "Include \"INC20.INI\" of INC19.INI skipped: the file is read already (19 includes "
                         "skipped in all)"},
        BadInput{.name = "IncludeChain",
                 .setUp = IncludeChain,
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "Include \"INC32.INI\" of INC31.INI refused: includes nest no deeper than 32 files"},
        BadInput{.name = "ConfIniMissing",
                 .setUp = [](GameFolder& f) { f.Remove("CONF.INI"); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "CONF.INI: not found): built-in defaults, full screen and compressed banks"},
        BadInput{.name = "ConfIniEmpty",
                 .setUp = [](GameFolder& f) { f.WriteIni(""); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "CONF.INI: empty): built-in defaults"},
        // Files read, without a usable line: the game says so before going on with its defaults.
        BadInput{.name = "ConfIniAllNulBytes",
                 .setUp = [](GameFolder& f) { f.WriteIni(std::string(64, '\0')); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "CONF.INI read, but it holds no setting"},
        BadInput{.name = "ConfIniOneByte",
                 .setUp = [](GameFolder& f) { f.WriteIni("x"); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "CONF.INI read, but it holds no setting"},
        BadInput{.name = "ConfIniCarriageReturnsOnly",
                 .setUp = [](GameFolder& f) { f.WriteIni("[Video]\rMaxFPS = 60\r[Banks]\rLoadBank = 1\r"); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "CONF.INI read, but it holds no setting"},
        BadInput{.name = "ConfIniFolder",
                 .setUp = [](GameFolder& f) { ReplaceByFolder(f, "CONF.INI"); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "CONF.INI: not a regular file): built-in defaults"},
        BadInput{
            .name = "NoBankSlot",
            .setUp = Ini("System", "MaxClusterBanks", "0"),
            .exitCode = kNormal,
            .where = Where::kLog,
            .line = "[System] MaxClusterBanks 0 is refused: the count sizes memory and must lie in 1..4096; "
                    "the default 64 is used"},
        BadInput{
            .name = "NegativeBankSlots",
            .setUp = Ini("System", "MaxClusterBanks", "-1"),
            .exitCode = kNormal,
            .where = Where::kLog,
            .line = "[System] MaxClusterBanks -1 is refused: the count sizes memory and must lie in 1..4096; "
                    "the default 64 is used"},
        BadInput{.name = "ScriptHeapNegative",
                 .setUp = Ini("Script", "LuaPoolSize", "-2"),
                 .exitCode = kRefused,
                 .where = Where::kLog,
                 .line = "LuaPoolSize -2 MiB"},
        BadInput{.name = "ScriptHeapFourGiB",
                 .setUp = Ini("Script", "LuaPoolSize", "4096"),
                 .exitCode = kRefused,
                 .where = Where::kLog,
                 .line = "LuaPoolSize 4096 MiB"},
        BadInput{.name = "ScriptHeapAboveWorkHeap",
                 .setUp = Ini("Script", "LuaPoolSize", "3000"),
                 .exitCode = kRefused,
                 .where = Where::kLog,
                 .line = "LuaPoolSize 3000 MiB: the script heap does not fit in the work heap"},
        BadInput{.name = "WorkHeapNegative",
                 .setUp = Ini("System", "WorkMemSize", "-1"),
                 .exitCode = kRefused,
                 .where = Where::kLog,
                 .line = "[System] WorkMemSize -1 MiB: the work heap must be above 0 MiB"},
        BadInput{.name = "ResolutionZero",
                 .setUp = Ini("Video", "ResolutionWidth", "0"),
                 .exitCode = kRefused,
                 .where = Where::kLog,
                 .line = "Resolution 0x720 refused"},
        BadInput{.name = "ResolutionNegative",
                 .setUp = Ini("Video", "ResolutionHeight", "-720"),
                 .exitCode = kRefused,
                 .where = Where::kLog,
                 .line = "Resolution 1280x-720 refused"},
        BadInput{.name = "ResolutionHuge",
                 .setUp = Ini("Video", "ResolutionWidth", "2147483647"),
                 .exitCode = kRefused,
                 .where = Where::kLog,
                 .line = "Resolution 2147483647x720 refused"},
        // The main bank file.
        BadInput{.name = "EmptyBank",
                 .setUp = [](GameFolder& f) { f.Truncate("zorva.bnk", 0); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "BANK LOADING FAILURE: zorva.bnk (File is empty)"},
        BadInput{.name = "FolderBank",
                 .setUp = [](GameFolder& f) { ReplaceByFolder(f, "zorva.bnk"); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "BANK LOADING FAILURE: zorva.bnk (A folder, not a file)"},
        BadInput{.name = "FifoBank",
                 .setUp =
                     [](GameFolder& f) {
                         f.Remove("zorva.bnk");
                         ASSERT_EQ(mkfifo((f / "zorva.bnk").c_str(), 0600), 0);
                     },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "BANK LOADING FAILURE: zorva.bnk (Not a regular file)"},
        BadInput{.name = "DeviceBank",
                 .setUp = [](GameFolder& f) { ReplaceByLink(f, "zorva.bnk", "/dev/zero"); },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "BANK LOADING FAILURE: zorva.bnk (Not a regular file)"},
        // A damaged archive index: the archive is refused with its reason before the bank is looked for.
        BadInput{.name = "ArchiveIndexTruncated",
                 .setUp =
                     [](GameFolder& f) {
                         f.SetIni("Banks", "AddBigFile", "\"zorva_a\"");
                         f.Truncate("zorva_a.fat", 24);
                     },
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "Archive ZORVA_A refused: its index is no data tree"},
        BadInput{.name = "KindListedTwice",
                 .setUp = KindListedTwice,
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "Bank zorva.bnk: kind 1678 listed twice: the second list is ignored"},
        // The logs.
        // The render library's log goes to standard output: a folder at its old file name is no
        // graphics failure.
        BadInput{.name = "RenderLogFileInTheWay",
                 .setUp = [](GameFolder& f) { ReplaceByFolder(f, "zuDidozuvo.log"); },
                 .exitCode = kNormal,
                 .where = Where::kOutput,
                 .line = "INFO : oxGfxGenericLib::CreateDevice() - recording device",
                 .keepLogs = true},
        BadInput{.name = "LogOnAFullDisk",
                 .setUp = [](GameFolder& f) { ReplaceByLink(f, "Zorva.log", "/dev/full"); },
                 .exitCode = kNormal,
                 .where = Where::kError,
                 .line = "Cannot write the log file Zorva.log: No space left on device",
                 .keepLogs = true},
        BadInput{.name = "RenderLogOnAFullDisk",
                 .setUp = [](GameFolder&) {},
                 .exitCode = kNormal,
                 .where = Where::kError,
                 .line = "Cannot write the render log (standard output): No space left on device",
                 .output = "/dev/full"},
        // The command line and the single-instance guard.
        BadInput{.name = "SecondCopy",
                 .setUp = [](GameFolder&) {},
                 .exitCode = kRefused,
                 .where = Where::kError,
                 .line = "Another copy of the game is running (process ",
                 .firstCopy = true},
        BadInput{.name = "LockFileIsALink",
                 .setUp = LockFileIsALink,
                 .exitCode = kNormal,
                 .where = Where::kError,
                 .line = "VEXO5AppMutex.lock: the path is a symbolic link"},
        BadInput{.name = "LockFolderIsALink",
                 .setUp = LockFolderIsALink,
                 .exitCode = kNormal,
                 .where = Where::kError,
                 .line = "is not a folder of this user that only this user can write to"},
        BadInput{.name = "QuotedArgumentIsNoOption",
                 .setUp = [](GameFolder&) {},
                 .exitCode = kNormal,
                 .where = Where::kLog,
                 .line = "Bank zorva.bnk loaded",
                 .args = {"x\" /Revoke \"y"}},
        BadInput{.name = "QuotedArgumentEndsNoOtherCopy",
                 .setUp = [](GameFolder&) {},
                 .exitCode = kRefused,
                 .where = Where::kError,
                 .line = "Another copy of the game is running (process ",
                 .args = {"x\" -res \"y"},
                 .firstCopy = true},
        // Signals from the first moments of start-up on.
        BadInput{.name = "SigtermWhileReadingConfIni",
                 .setUp = SlowConfIni,
                 .exitCode = kNormal,
                 .where = Where::kOutput,
                 .line = "-> Calling Exit",
                 .signal = SIGTERM,
                 .signalOnLog = "Zorva PC MasterCandidate"},
        BadInput{.name = "SigintWhileReadingConfIni",
                 .setUp = SlowConfIni,
                 .exitCode = kNormal,
                 .where = Where::kOutput,
                 .line = "-> Calling Exit",
                 .signal = SIGINT,
                 .signalOnLog = "Zorva PC MasterCandidate"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// The frame cap's warning is given once, though the frame timer starts again with the game.
TEST(GameRun, MaxFpsWarningIsGivenOnce) {
    GameFolder folder;
    folder.SetIni("Video", "MaxFPS", "0.01");
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(run.LogLines("MaxFPS 0.01 is below 1").size(), 1u) << run.Describe();
}

// Twenty files, each including the next one twice, cost the start-up less than a second. Measured in
// processor time, which a busy machine does not stretch as it stretches the time on the clock; under a
// sanitizer two runs of the plain demo differ by more than a second, so the margin is three (a fan-out read
// file by file, 2^20 reads, would still take far longer).
TEST(GameRun, IncludeFanOutStartsInUnderASecond) {
    GameFolder plain;
    GameRun baseline = plain.Run();
    ASSERT_EQ(baseline.exitCode, kNormal) << baseline.Describe();
    GameFolder fannedOut;
    IncludeFanOut(fannedOut);
    GameRun run = fannedOut.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_LT(run.processorTime, baseline.processorTime + (SanitizedBuild() ? 3s : 1s))
        << "the plain demo took " << baseline.processorTime.count() << " ms of processor time, this run "
        << run.processorTime.count() << " ms" << run.Describe();
}

}  // namespace
}  // namespace zorva::test
