/*
 * Tests the render library's log, the report handler that writes through it, the thread manager
 * and the start-up parameters. The log tests mostly write to a file in a temporary folder and
 * compare all of it, as raw bytes or through ReadText where "\r\n" would clutter the expected
 * text. The report handler is given no log by its caller and reaches it through the global
 * g_GfxLog, so its test sets that pointer before the first Output and clears it before the local
 * log is closed and destroyed.
 */
#include "engine/render/core/library/gfxlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/threadmanager.h"
#include "support/test_support.h"

namespace {

// The file as a text-mode reader sees it: "\r\n" read as "\n".
std::string ReadText(const std::string& path) {
    std::string bytes = zorva::test::ReadFile(path), text;
    // Only a '\r' directly before a '\n' is dropped: "a\r\n" becomes "a\n", while a lone '\r' or
    // one at the very end stays and shows up as a difference. The i + 1 check keeps the look-ahead
    // inside the string.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
    return text;
}

TEST(GfxLog, WritesLevelPrefixesAndWindowsLineEnds) {
    zorva::test::TempDir dir;
    std::string path = dir / "zuDidozuvo.log";
    oxGfxLog log;
    EXPECT_EQ(log.Write(kGfxLogInfo, "dropped"), 3u);  // nothing is open yet
    ASSERT_EQ(log.Open(path.c_str()), 0u);
    log.Printf(kGfxLogWarning, "abc");
    log.Close();
    EXPECT_EQ(zorva::test::ReadFile(path), "WARNING : abc\r\n\r\n");
    EXPECT_EQ(ReadText(path), "WARNING : abc\n\n");

    ASSERT_EQ(log.Open(path.c_str()), 0u);  // truncates what the last run wrote
    // This text brings its own line feed, yet it is expected to end in two line ends just like
    // "abc" above: a final line feed is not doubled.
    log.Printf(kGfxLogError, "code %d\n", 7);
    log.Printf(kGfxLogInfo, "%s", "two\nlines");
    // Levels 5 and -1 are accepted but get no prefix, and text passed to Write ends in one line
    // end where Printf leaves two.
    EXPECT_EQ(log.Write(5, "raw"), 0u);
    EXPECT_EQ(log.Write(-1, "negative"), 0u);
    // The limit counts the text alone: the prefix stands before a full kMaxText of 'x', and the
    // line ends still follow the cut.
    log.Printf(kGfxLogInfo, "%s", std::string(5000, 'x').c_str());
    log.Printf(kGfxLogWarning, "%s", "");
    log.Close();
    std::string expected = "ERROR : code 7\n\nINFO : two\nlines\n\nraw\nnegative\nINFO : " +
                           std::string(oxGfxLog::kMaxText, 'x') + "\n\nWARNING : \n\n";
    EXPECT_EQ(ReadText(path), expected);
    // Every line feed as "\r\n".
    EXPECT_EQ(zorva::test::ReadFile(path).size(),
              expected.size() + std::count(expected.begin(), expected.end(), '\n'));
}

TEST(GfxLog, OpeningFailsWithThreeAndNoNameMeansStandardOutput) {
    zorva::test::TempDir dir;
    oxGfxLog log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(log.Write(kGfxLogError, "never opened"), 3u);
    log.Printf(kGfxLogError, "never opened");
    EXPECT_EQ(log.Open((dir / "no/such/folder.log").c_str()), 3u);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Write(kGfxLogInfo, "x"), 3u);
    // The empty capture shows that neither a log that was never opened nor one whose Open failed
    // falls back to the console.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(log.Open(nullptr), 0u);
    EXPECT_TRUE(log.IsOpen());
    testing::internal::CaptureStdout();
    log.Printf(kGfxLogError, "to the console");
    log.Write(7, "as it is");
    // On standard output the line ends are expected as plain "\n", not as the "\r\n" of a file.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : to the console\n\nas it is\n");
}

// Two threads report at once: every line of the file is one whole report of one of them.
TEST(GfxLog, ReportsOfTwoThreadsNeverMix) {
    zorva::test::TempDir dir;
    std::string path = dir / "threads.log";
    oxGfxLog log;
    ASSERT_EQ(log.Open(path.c_str()), 0u);
    constexpr int kReports = 10000;
    auto report = [&log](char who) {
        // The same letter and number stand on both sides of 40 filler letters, so a report cut by
        // the other thread's text cannot match the expected line.
        const std::string filler(40, who);
        for (int i = 0; i < kReports; ++i)
            log.Printf(who == 'a' ? kGfxLogInfo : kGfxLogWarning, "%c%d %s %c%d", who, i, filler.c_str(), who,
                       i);
    };
    std::thread a(report, 'a'), b(report, 'b');
    a.join();
    b.join();
    log.Close();

    std::istringstream lines(ReadText(path));
    std::string line;
    // The number that the next report of each thread must carry. Checking against it catches lost,
    // repeated and reordered reports while leaving the interleaving of the two threads free.
    int next[2] = {0, 0};
    int blanks = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            ++blanks;
            continue;
        }
        const bool fromA = line.rfind("INFO : a", 0) == 0;
        ASSERT_TRUE(fromA || line.rfind("WARNING : b", 0) == 0) << line;
        const char who = fromA ? 'a' : 'b';
        int& n = next[fromA ? 0 : 1];
        const std::string whole = std::string(fromA ? "INFO : " : "WARNING : ") + who + std::to_string(n) +
                                  " " + std::string(40, who) + " " + who + std::to_string(n);
        ASSERT_EQ(line, whole);  // in order, and not mixed with the other thread's text
        ++n;
    }
    EXPECT_EQ(next[0], kReports);
    EXPECT_EQ(next[1], kReports);
    // Each report is followed by one blank line, so 2 * 10000 reports give 20000 of them.
    EXPECT_EQ(blanks, 2 * kReports);
}

// The reason a log file cannot be opened is kept for the caller; the first write a full disk refuses is
// reported on standard error, once.
TEST(GfxLog, OpenAndWriteFailuresAreReported) {
    zorva::test::TempDir dir;
    oxGfxLog log;
    EXPECT_EQ(log.Open(dir.Path().c_str()), 3u);
    EXPECT_EQ(log.OpenError(), EISDIR);
    // On Linux this device opens normally but refuses written data with ENOSPC. Open therefore
    // succeeds and clears the EISDIR kept from the attempt before; the trouble starts with the
    // first report.
    ASSERT_EQ(log.Open("/dev/full"), 0u);
    EXPECT_EQ(log.OpenError(), 0);
    testing::internal::CaptureStderr();
    log.Printf(kGfxLogInfo, "first");
    log.Printf(kGfxLogInfo, "second");
    // Compared while the log is still open, so the failure has to surface at the write and not at
    // Close.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write the render log /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
}

TEST(GfxReportHandler, FormatsEachChannelLevel) {
    zorva::test::TempDir dir;
    std::string path = dir / "report.log";
    oxGfxLog log;
    ASSERT_EQ(log.Open(path.c_str()), 0u);
    g_GfxLog = &log;
    oxGfxReportHandler sink;
    EXPECT_EQ(sink.Output(kLogWarning, "zuDidozuvo", "Load in file.cpp", 12, "slow"), 0u);
    // Although sent as an error, this one is expected under INFO, with the channel name but no
    // level word or place. The plain message below loses the channel name too.
    EXPECT_EQ(sink.Output(kLogError, "zuDidozuvo", "", 0, "--> Free"), 0u);
    EXPECT_EQ(sink.Output(kLogMessage, "zuDidozuvo", "", 0, "plain"), 0u);
    g_GfxLog = nullptr;
    log.Close();
    EXPECT_EQ(zorva::test::ReadFile(path),
              "WARNING : [zuDidozuvo] WARNING: Load in file.cpp(12) slow\r\n\r\n"
              "INFO : [zuDidozuvo] --> Free\r\n\r\n"
              "INFO : plain\r\n\r\n");
}

TEST(ThreadManager, MakesMoreEventsThanItsPoolHoldsAndNamedObjects) {
    oxGfxThreadManager manager;
    std::vector<oxGfxEvent*> events;
    for (int i = 0; i < 12; ++i)
        events.push_back(manager.CreateEvent("Game Event"));
    // A set drops duplicates, so equal sizes mean twelve different pointers. A single null among
    // them would still pass, hence the loop that follows.
    EXPECT_EQ(std::set<oxGfxEvent*>(events.begin(), events.end()).size(), events.size());
    for (oxGfxEvent* e : events)
        ASSERT_NE(e, nullptr);
    oxGfxEvent& event = *events[0];
    EXPECT_STREQ(event.Name(), "Game Event");
    EXPECT_FALSE(event.TryReceive());
    event.Send();
    // Taking the signal also clears it, with TryReceive as with Receive. The event must be sent
    // again before Receive, because no other thread would send it during the wait.
    EXPECT_TRUE(event.TryReceive());
    EXPECT_FALSE(event.IsSet());
    event.Send();
    EXPECT_EQ(event.Receive(), 0u);
    EXPECT_FALSE(event.IsSet());
    for (oxGfxEvent* e : events)
        manager.DestroyEvent(e);

    oxGfxMutex* mutex = manager.CreateMutex("oxGfxResourceManager Mutex, and more");
    ASSERT_NE(mutex, nullptr);
    EXPECT_STREQ(mutex->Name(), "oxGfxResourceManager Mutex, and");  // 31 characters
    manager.DestroyMutex(mutex);

    // Static, so the lambda can set it without a capture; only a lambda without captures converts
    // to a plain function pointer.
    static std::atomic<int> ran{0};
    oxGfxPCThread* thread = manager.CreateThread("zuDidozuvo Thread", [] {
        ran = 1;
        return 0u;
    });
    ASSERT_NE(thread, nullptr);
    manager.DestroyThread(thread);  // waits for its end
    EXPECT_EQ(ran.load(), 1);
}

TEST(InitParams, DefaultPoolSizesComeFirstInOrder) {
    oxGfxInitParams params;
    EXPECT_EQ(params.mainRingBytes, 524288u);
    EXPECT_EQ(params.replyRingBytes, 16384u);
    EXPECT_STREQ(params.logFileName, "zuDidozuvo.log");
    EXPECT_STREQ(params.shaderCacheFolder, ".");
    ASSERT_NE(params.baseLoop, nullptr);
    params.AddDefaultPoolSizes();
    params.AddPoolSize(MemoryOrderFourCC("GLOD"), 512);
    // The defaults fill indexes 0 to 17, and the GLOD entry added after them lands at index 18.
    ASSERT_EQ(params.poolSizes.Count(), 19u);
    EXPECT_EQ(params.poolSizes[0].type, MemoryOrderFourCC("MAT "));
    EXPECT_EQ(params.poolSizes[0].count, 12000u);
    EXPECT_EQ(params.poolSizes[7].type, MemoryOrderFourCC("RT  "));
    EXPECT_EQ(params.poolSizes[17].type, MemoryOrderFourCC("HIER"));
    EXPECT_EQ(params.poolSizes[18].count, 512u);
    // The loop that came with the parameters is left to their user to delete.
    delete params.baseLoop;
}

}  // namespace
