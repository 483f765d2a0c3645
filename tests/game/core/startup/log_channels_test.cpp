/*
 * Checks the list of log channels that the game steers together and the file sink that writes
 * their messages. LogChannels keeps a fixed order and holds null where a library has no channel at
 * the moment, so its entries are tested before use. ClearLogSinks points the listed channels at
 * one sink, or at none. CLogFileSink turns a message into one line formatted by its level, and the
 * tests read the file back to compare it.
 */
#include "game/core/startup/log_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/core/startup/startup.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// The tests compare sinks by address, so two separate objects are enough to tell listed channels
// from an outsider.
class ChannelTextSink : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        texts.emplace_back(text);
        return 0;
    }
    std::vector<std::string> texts;
};

TEST(LogChannels, ListInTheirFixedOrder) {
    std::vector<std::string> names;
    // A null entry is written as "-", so its position in the order is checked too.
    for (oxLogChannel* channel : LogChannels())
        names.push_back(channel ? channel->name : "-");
    // The channels of libraries not built yet are absent (the framework exists only while started).
    EXPECT_EQ(names, (std::vector<std::string>{"Zorva PC MasterCandidate", "oxSys", "oxMath", "oxDev",
                                               "oxString", "oxFile", "zuDidozuvo", "oxBank", "oxXMB",
                                               "oxAudio", "oxAnim (beware)", "OxLua", "oxPhys", "raDuduz",
                                               "-", "oxCinematic (horror !)", "oxParticles", "oxFx"}));
    EXPECT_EQ(g_GameLogChannel.versionMajor, 8u);
    EXPECT_EQ(g_GameLogChannel.versionMinor, 19u);
    EXPECT_EQ(g_GameLogChannel.versionRevision, 14u);
}

TEST(LogChannels, ClearingSinksTouchesExactlyTheListedChannels) {
    ChannelTextSink listed, other;
    oxLogChannel outsider("outsider", 1, 0, 0);
    outsider.SetSink(&other);
    ClearLogSinks(&listed);
    for (oxLogChannel* channel : LogChannels())
        if (channel) {
            EXPECT_EQ(channel->Sink(), &listed) << channel->name;
        }
    EXPECT_EQ(outsider.Sink(), &other);
    // The channels outlive this test but the sink does not, so they must be detached before it
    // goes out of scope.
    ClearLogSinks(nullptr);
    for (oxLogChannel* channel : LogChannels())
        if (channel) {
            EXPECT_EQ(channel->Sink(), nullptr) << channel->name;
        }
    EXPECT_EQ(outsider.Sink(), &other);
}

TEST(LogFile, OneLinePerMessageFormattedByLevel) {
    TempDir dir;
    CLogFileSink sink;
    ASSERT_TRUE(sink.Open((dir / "Zorva.log").c_str()));
    oxLogChannel channel("oxTest", 1, 0, 0);
    channel.SetSink(&sink);
    oxLogSink::Dispatch(&sink, kLogAssert, "oxFile", "oxFileHandle::Open() in Sources\\oxFileHandle", 88,
                        "bad handle");
    oxLogSink::Dispatch(&sink, kLogWarning, "oxFile", "Seek in f.cpp", 7, "far\n");
    // Line breaks at the start and end of a message do not make extra lines: the first is dropped
    // and the last merges with the one the sink adds. Error puts the channel's name in front,
    // Message does not.
    channel.Error("\nALLOCATION FAILURE in %s\n", "g_oxMemWork");
    channel.Message("MAX MEMORY USAGE\n");
    channel.Message("no line break");
    channel.Message("\n");
    // Of the 600 characters 511 are kept, and the cut line still gets its line break.
    channel.Error("%s", std::string(600, 'x').c_str());
    sink.Output(5, "m", "", 0, "any other level");
    sink.Close();
    EXPECT_EQ(ReadFile(dir / "Zorva.log"),
              "[oxFile] ERROR: oxFileHandle::Open() in Sources\\oxFileHandle(88) bad handle\n"
              "[oxFile] WARNING: Seek in f.cpp(7) far\n"
              "[oxTest] ALLOCATION FAILURE in g_oxMemWork\n"
              "MAX MEMORY USAGE\n"
              "no line break\n"
              "\n"
              "[oxTest] " +
                  std::string(511, 'x') +
                  "\n"
                  "any other level\n");
    // After Close the sink refuses messages with a result of its own, which callers can tell from
    // 0.
    EXPECT_EQ(sink.Output(kLogMessage, "m", "", 0, "closed"), kLogResultNotWritten);
}

TEST(LogFile, LinesOfSeveralThreadsNeverMix) {
    TempDir dir;
    CLogFileSink sink;
    ASSERT_TRUE(sink.Open((dir / "Zorva.log").c_str()));
    oxLogChannel channel("oxTest", 1, 0, 0);
    channel.SetSink(&sink);
    const std::string body(200, 'a');
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run. Four threads with 200 messages each make the 800 lines counted below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                channel.Error("%d %s", t, body.c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
    sink.Close();
    std::string text = ReadFile(dir / "Zorva.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 800);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        // The 11 characters are "[oxTest] " with 9, the one-digit thread number and a space. A
        // line holding parts of two messages would miss this length or the comparison of its body.
        ASSERT_EQ(line.size(), 11 + body.size()) << line;
        EXPECT_EQ(line.substr(0, 9), "[oxTest] ");
        EXPECT_EQ(line.substr(11), body);
    }
}

TEST(LogFile, OpenFailsInAMissingFolder) {
    CLogFileSink sink;
    // Open creates the file but not the folder it lies in.
    EXPECT_FALSE(sink.Open("/nonexistent-folder/Zorva.log"));
    EXPECT_FALSE(sink.IsOpen());
}

// A full disk: the first refused message is reported on standard error, once, and the game goes on.
TEST(LogFile, FirstRefusedWriteIsReportedOnce) {
    CLogFileSink sink;
    // On Linux /dev/full can be opened, but writes to it fail with ENOSPC. Output still answers 0,
    // so the caller does not learn of the failure from the result.
    ASSERT_TRUE(sink.Open("/dev/full"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(sink.Output(kLogError, "Zorva", "", 0, "first"), 0u);
    EXPECT_EQ(sink.Output(kLogMessage, "Zorva", "", 0, "second\n"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write the log file /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
}

}  // namespace
}  // namespace zorva::test
