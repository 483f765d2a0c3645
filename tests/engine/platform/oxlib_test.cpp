/*
 * Tests how log messages travel from a channel, or straight from oxLogSink::Dispatch, to a sink,
 * and how the result bits come back. A recording sink stores what reaches it and returns an answer
 * the test picks, so both directions can be checked. The level masks are set on the sink, not the
 * channel.
 */
#include "engine/platform/oxlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Record {
    int level;
    // Strings rather than pointers, so a record stays valid after the logging call returns.
    std::string module, location, text;
    int line;
};

class OxlibRecordingSink : public oxLogSink {
  public:
    uint32_t Output(int level, const char* module, const char* location, int line,
                    const char* text) override {
        // Recorded before answering, so a message still counts when the answer says it was not
        // written.
        records.push_back({level, module, location, text, line});
        return answer;
    }
    std::vector<Record> records;
    uint32_t answer = 0;
};

TEST(LogChannel, SilentWithoutSink) {
    oxLogChannel channel("oxTest", 1, 0, 0);
    channel.Error("nothing %d", 1);  // must not crash or write anywhere
    EXPECT_EQ(channel.Sink(), nullptr);
}

TEST(LogChannel, LongMessageIsCutTo511Characters) {
    oxLogChannel channel("oxTest", 1, 0, 0);
    OxlibRecordingSink sink;
    channel.SetSink(&sink);
    std::string longText(600, 'x');
    channel.Error("%s", longText.c_str());
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].text, std::string(511, 'x'));
    EXPECT_EQ(sink.records[0].level, kLogError);
    EXPECT_EQ(sink.records[0].module, "oxTest");
    EXPECT_EQ(sink.records[0].location, "");
    EXPECT_EQ(sink.records[0].line, 0);
}

TEST(LogChannel, LevelsFilteredByOutputBits) {
    oxLogChannel channel("oxTest", 1, 0, 0);
    OxlibRecordingSink sink;
    // One bit per level: bit n lets level n through.
    sink.outputLevels = 1u << kLogMessage;  // no level 2
    channel.SetSink(&sink);
    channel.Error("dropped");
    channel.Message("kept");
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].text, "kept");
    // A dispatch at an unwanted level answers "not written" whatever the break bits say.
    sink.breakLevels = 0xFF;
    EXPECT_EQ(oxLogSink::Dispatch(&sink, kLogError, "m", "", 0, "t"), kLogResultNotWritten);
}

TEST(LogChannel, DispatchAddsBreakOnlyForWrittenMessages) {
    OxlibRecordingSink sink;
    sink.breakLevels = 1u << kLogWarning;
    // The sink itself answers 0 here; Dispatch adds the break bit because the warning's bit is set
    // in breakLevels. The message level has no such bit and stays 0.
    EXPECT_EQ(oxLogSink::Dispatch(&sink, kLogWarning, "m", "", 0, "t"), kLogResultBreak);
    EXPECT_EQ(oxLogSink::Dispatch(&sink, kLogMessage, "m", "", 0, "t"), 0u);
    sink.answer = kLogResultNotWritten;
    EXPECT_EQ(oxLogSink::Dispatch(&sink, kLogWarning, "m", "", 0, "t"), kLogResultNotWritten);
    EXPECT_EQ(oxLogSink::Dispatch(nullptr, kLogWarning, "m", "", 0, "t"), kLogResultNotWritten);
}

// Wrapped in a function so that repeated calls pass through the same log site.
void LogFromOneSite(oxLogChannel& channel) {
    OX_LOG_AT(channel, kLogWarning, "site %d", 7);
}

TEST(LogChannel, SiteSwitchedOffStaysOff) {
    oxLogChannel channel("oxTest", 1, 0, 0);
    OxlibRecordingSink sink;
    channel.SetSink(&sink);
    sink.answer = kLogResultSiteOff;
    LogFromOneSite(channel);
    // The sink would accept messages again, yet the next two calls must not reach it: the site
    // remembers the first answer, leaving one record from three calls.
    sink.answer = 0;
    LogFromOneSite(channel);
    LogFromOneSite(channel);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].text, "site 7");
    EXPECT_NE(sink.records[0].location.find("LogFromOneSite in "), std::string::npos);
    EXPECT_NE(sink.records[0].location.find("oxlib_test.cpp"), std::string::npos);
    EXPECT_GT(sink.records[0].line, 0);
}

}  // namespace
