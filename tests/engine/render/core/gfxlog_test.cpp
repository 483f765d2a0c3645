/*
 * Checks the render log's text and error reporting, the report sink that writes through it, the
 * thread manager's events, mutexes and threads, and the default start-up parameters. The file
 * tests write into a temporary folder and compare the whole file, so prefixes and line ends count
 * to the byte. The sink finds its log through the global g_GfxLog, which its test sets and clears
 * again. The thread and parameter tests stand on their own.
 */
#include "engine/render/core/gfxlog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/render/core/baseloop.h"
#include "engine/render/core/initparams.h"
#include "engine/render/core/threadmanager.h"
#include "support/test_support.h"

namespace {

TEST(GfxLog, WritesLevelPrefixesAndWindowsLineEnds) {
    zorva::test::TempDir dir;
    std::string path = dir / "zuDidozuvo.log";
    oxGfxLog log;
    EXPECT_EQ(log.Write(kGfxLogInfo, "dropped"), 3u);  // nothing is open yet
    ASSERT_EQ(log.Open(path.c_str()), 0u);
    log.Printf(kGfxLogWarning, "abc");
    // The text brings its own line end, yet the file shows the same two line ends as after "abc":
    // a trailing newline is not doubled.
    log.Printf(kGfxLogError, "code %d\n", 7);
    log.Printf(kGfxLogInfo, "%s", "info");
    // Level 5 through Write gets no prefix and a single line end.
    EXPECT_EQ(log.Write(5, "raw"), 0u);
    // The text is cut to kMaxText characters; the prefix and the line ends come on top of that.
    log.Printf(kGfxLogInfo, "%s", std::string(5000, 'x').c_str());
    log.Close();
    std::string expected = "WARNING : abc\r\n\r\nERROR : code 7\r\n\r\nINFO : info\r\n\r\nraw\r\nINFO : " +
                           std::string(oxGfxLog::kMaxText, 'x') + "\r\n\r\n";
    EXPECT_EQ(zorva::test::ReadFile(path), expected);
}

TEST(GfxLog, OpeningFailsWithThreeAndNoNameMeansStandardOutput) {
    zorva::test::TempDir dir;
    oxGfxLog log;
    EXPECT_EQ(log.Open((dir / "no/such/folder.log").c_str()), 3u);
    EXPECT_EQ(log.Write(kGfxLogInfo, "x"), 3u);
    // A null name is no error but selects standard output, where the line ends stay plain
    // newlines.
    ASSERT_EQ(log.Open(nullptr), 0u);
    testing::internal::CaptureStdout();
    log.Printf(kGfxLogError, "to the console");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : to the console\n\n");
}

// The reason a log file cannot be opened is kept for the caller; the first write a full disk refuses is
// reported on standard error, once.
TEST(GfxLog, OpenAndWriteFailuresAreReported) {
    zorva::test::TempDir dir;
    oxGfxLog log;
    // A folder cannot be opened for writing, which gives EISDIR.
    EXPECT_EQ(log.Open(dir.Path().c_str()), 3u);
    EXPECT_EQ(log.OpenError(), EISDIR);
    // On Linux this device opens normally and refuses each write with ENOSPC, so the failure
    // appears only at the first Printf. The successful open also clears the earlier error.
    ASSERT_EQ(log.Open("/dev/full"), 0u);
    EXPECT_EQ(log.OpenError(), 0);
    testing::internal::CaptureStderr();
    log.Printf(kGfxLogInfo, "first");
    log.Printf(kGfxLogInfo, "second");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write the render log /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
}

TEST(GfxReportSink, FormatsEachChannelLevel) {
    zorva::test::TempDir dir;
    std::string path = dir / "report.log";
    oxGfxLog log;
    ASSERT_EQ(log.Open(path.c_str()), 0u);
    // The sink takes no log of its own. The pointer is cleared again below, before the local log
    // goes out of scope.
    g_GfxLog = &log;
    oxGfxReportSink sink;
    // The location and the line number join as "Load in file.cpp(12)". With an empty location, as
    // in the next two calls, both are left out.
    EXPECT_EQ(sink.Output(kLogWarning, "zuDidozuvo", "Load in file.cpp", 12, "slow"), 0u);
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
    // A set drops repeated pointers, so equal sizes mean that no event was handed out twice.
    EXPECT_EQ(std::set<oxGfxEvent*>(events.begin(), events.end()).size(), events.size());
    for (oxGfxEvent* e : events)
        ASSERT_NE(e, nullptr);
    oxGfxEvent& event = *events[0];
    EXPECT_STREQ(event.Name(), "Game Event");
    EXPECT_FALSE(event.TryReceive());
    event.Send();
    // Taking the signal also resets the event, as the next check shows. Receive below does the
    // same, and Send runs first so that it has a signal to take.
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

    // Static, so that the lambda can reach it without a capture.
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
    // Eighteen default sizes plus the one added by hand, which therefore sits at index 18.
    ASSERT_EQ(params.poolSizes.Count(), 19u);
    EXPECT_EQ(params.poolSizes[0].type, MemoryOrderFourCC("MAT "));
    EXPECT_EQ(params.poolSizes[0].count, 12000u);
    EXPECT_EQ(params.poolSizes[7].type, MemoryOrderFourCC("RT  "));
    EXPECT_EQ(params.poolSizes[17].type, MemoryOrderFourCC("HIER"));
    EXPECT_EQ(params.poolSizes[18].count, 512u);
    // The parameters do not free the base loop they made, so the test does.
    delete params.baseLoop;
}

}  // namespace
