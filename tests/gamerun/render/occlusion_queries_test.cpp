// The occlusion queries of the running program: after the G-buffer is drawn, the deferred pipeline asks
// the device how much of each local light's volume lies in front of the scene's depth, one query per light
// it lights with, issued again once its answer is in; the meta pipeline ages the query list each frame.
// The shutdown report counts the queries issued and answered, and the answers that saw samples: on the
// recording device, and on OpenGL with its own query objects over the demo chapter's lamp and shaft.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

struct QueryReport {
    bool found = false;
    unsigned issued = 0, answered = 0, seen = 0;
};

QueryReport ReadQueryReport(const GameRun& run) {
    QueryReport report;
    static const std::regex kLine(
        R"(Terminate\(\) - (\d+) occlusion queries issued, (\d+) answered, (\d+) with)");
    for (const std::string& line : run.RenderLogLines("occlusion queries issued")) {
        std::smatch m;
        if (!std::regex_search(line, m, kLine)) continue;
        report.found = true;
        report.issued = static_cast<unsigned>(std::stoul(m[1]));
        report.answered = static_cast<unsigned>(std::stoul(m[2]));
        report.seen = static_cast<unsigned>(std::stoul(m[3]));
    }
    return report;
}

TEST(GameRunOcclusionQueries, TheLocalLightsVolumesAreQueriedAndAnsweredFrameAfterFrame) {
    struct Case {
        const char* backend;
        bool snapshot;     // run by the snapshot tool, which draws with OpenGL, to frame 40 of play
        bool seesSamples;  // the recording device draws nothing and answers no sample
        unsigned minIssued;
    };
    // The lamp and the shaft light are light entities, lit in play only: both runs play the demo chapter.
    for (const Case& c : {Case{"recording", false, false, 8u}, Case{"gl", true, true, 20u}}) {
        SCOPED_TRACE(c.backend);
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        RunOptions options;
        if (c.snapshot) {
            // The demo chapter's camera sees the lamp and the shaft.
            options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
            options.args = {"--out=" + (folder / "frame.png").string(), "--frame=40"};
        } else {
            options.args = {std::string("-gfx=") + c.backend};
            options.signal = SIGTERM;
            // Two seconds of play (120 frames at the chapter's 60 a second) once the shaft light is lit:
            // frames, which a loaded machine draws fewer of in two seconds of the wall clock.
            FramesAfterLog::FollowFrames(folder);
            auto lit = std::make_shared<FramesAfterLog>(folder / "Zorva.log",
                                                        std::vector<std::string>{"Light DemoShaft: lit"});
            options.signalWhen = [lit] { return lit->Passed(120); };
        }
        GameRun run = folder.Run(options);
        ASSERT_EQ(run.exitCode, c.snapshot ? 0 : kNormal) << run.Describe();
        const QueryReport report = ReadQueryReport(run);
        ASSERT_TRUE(report.found) << run.Describe();
        // Local lights over many frames: each query goes out again once answered, so the count grows with
        // the frames, and every answer but the last few frames' comes in.
        EXPECT_GE(report.issued, c.minIssued) << run.Describe();
        EXPECT_LE(report.answered, report.issued) << run.Describe();
        EXPECT_GE(report.answered + 6, report.issued) << run.Describe();
        if (c.seesSamples)
            EXPECT_GT(report.seen, 0u) << run.Describe();
        else
            EXPECT_EQ(report.seen, 0u) << run.Describe();
        EXPECT_FALSE(run.RenderLogHas("ERROR")) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
