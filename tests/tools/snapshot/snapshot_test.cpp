// The snapshot tool's options and the frame it keeps.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/frame/window_events.h"
#include "support/game_run.h"
#include "support/test_support.h"
#include "tools/snapshot/snapshot.h"

namespace {

using zorva::tools::FrameCatcher;
using zorva::tools::SnapshotOptions;

bool Parse(std::vector<std::string> args, SnapshotOptions* options, std::string* error) {
    args.insert(args.begin(), "zorva-snapshot");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    return zorva::tools::ParseSnapshotOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(SnapshotOptions, ToolOptionsAreTakenAndTheRestGoesToTheGame) {
    SnapshotOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"-mce", "--out=a b.png", "--frame=3", "/Revoke"}, &options, &error)) << error;
    EXPECT_EQ(options.out, "a b.png");
    EXPECT_EQ(options.frame, 3u);
    EXPECT_EQ(options.gameArgs, (std::vector<std::string>{"-mce", "/Revoke"}));
    SnapshotOptions defaults;
    ASSERT_TRUE(Parse({}, &defaults, &error));
    EXPECT_EQ(defaults.out, "snapshot.png");
    EXPECT_EQ(defaults.frame, 10u);
    EXPECT_TRUE(defaults.also.empty());
    SnapshotOptions also;
    ASSERT_TRUE(Parse({"--also=30,7,100000", "--frame=200"}, &also, &error)) << error;
    EXPECT_EQ(also.also, (std::vector<uint32_t>{30, 7, 100000}));
    EXPECT_EQ(also.drawWindow, 0u);
    SnapshotOptions window;
    ASSERT_TRUE(Parse({"--draw-window=12"}, &window, &error)) << error;
    EXPECT_EQ(window.drawWindow, 12u);
}

TEST(SnapshotOptions, BadValuesAreRefused) {
    for (const char* bad : {"--frame=0", "--frame=-1", "--frame=", "--frame=2x", "--frame=100001", "--out=",
                            "--also=", "--also=3,", "--also=,3", "--also=0", "--also=3;4", "--also=100001",
                            "--draw-window=", "--draw-window=0", "--draw-window=-2", "--draw-window=3x"}) {
        SnapshotOptions options;
        std::string error;
        EXPECT_FALSE(Parse({bad}, &options, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SnapshotOptions, HelpAndUnknownOptionsRunNothing) {
    SnapshotOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--frame=3", "--help", "--bogus"}, &options, &error)) << error;
    EXPECT_TRUE(options.help);
    SnapshotOptions shortForm;
    ASSERT_TRUE(Parse({"-h"}, &shortForm, &error));
    EXPECT_TRUE(shortForm.help);
    SnapshotOptions unknown;
    EXPECT_FALSE(Parse({"--outt=x.png"}, &unknown, &error));
    EXPECT_NE(error.find("--outt=x.png"), std::string::npos) << error;
}

// The program itself: the usage and exit, in a folder that is left empty (no game run, no files).
TEST(SnapshotProgram, HelpAndUnknownOptionsPrintTheUsageAndWriteNothing) {
    zorva::test::TempDir dir;
    const std::string program =
        (zorva::test::Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot").string();
    struct Case {
        const char* arg;
        int exitCode;
    };
    for (const Case c : {Case{"--help", 0}, Case{"-h", 0}, Case{"--no-such-option", 2}}) {
        const std::string command =
            "cd '" + dir.Path().string() + "' && '" + program + "' " + c.arg + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status)) << c.arg;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.arg << ": " << output;
        EXPECT_NE(output.find("usage: zorva-snapshot"), std::string::npos) << c.arg << ": " << output;
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << c.arg << " wrote into the folder";
    }
}

// Frames of 2 x 1 pixels, B G R X, rows padded to 12 bytes; frame n's first pixel has red n.
void Present(FrameCatcher& catcher, uint8_t n) {
    const uint8_t bgrx[12] = {0x30, 0x20, n, 0x00, 0x01, 0x02, 0x03, 0x77, 0xEE, 0xEE, 0xEE, 0xEE};
    FrameCatcher::OnPresent(bgrx, 2, 1, 12, &catcher);
}

// The wanted frame is kept as RGBA and the game is asked to quit; frames presented while it quits leave
// the kept one alone.
TEST(FrameCatcher, KeepsTheWantedFrameAndAsksTheGameToQuit) {
    g_QuitRequest.store(0);
    FrameCatcher catcher(2);
    Present(catcher, 1);
    EXPECT_EQ(g_QuitRequest.load(), 0u);
    Present(catcher, 2);
    EXPECT_EQ(g_QuitRequest.load(), 1u);
    Present(catcher, 3);
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(catcher.Kept(&width, &height, &rgba));
    EXPECT_EQ(catcher.KeptFrame(), 2u);
    EXPECT_EQ(catcher.Frames(), 3u);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{2, 0x20, 0x30, 0xFF, 0x03, 0x02, 0x01, 0xFF}));
    g_QuitRequest.store(0);
}

// Frames asked for on the way are kept as they were presented, each once, beside the wanted one.
TEST(FrameCatcher, KeepsTheFramesAskedForOnTheWay) {
    g_QuitRequest.store(0);
    FrameCatcher catcher(4);
    catcher.AlsoKeep({3, 1, 9});
    for (uint8_t n = 1; n <= 5; ++n)
        Present(catcher, n);
    const std::vector<FrameCatcher::Extra> extras = catcher.Extras();
    ASSERT_EQ(extras.size(), 2u);
    EXPECT_EQ(extras[0].number, 1u);
    EXPECT_EQ(extras[0].rgba[0], 1);
    EXPECT_EQ(extras[1].number, 3u);
    EXPECT_EQ(extras[1].rgba[0], 3);
    EXPECT_EQ(extras[1].width, 2u);
    EXPECT_EQ(catcher.KeptFrame(), 4u);
    g_QuitRequest.store(0);
}

// A game that ends first leaves its last frame; one that presents nothing leaves none.
// With a window only the frames up to each kept one are drawn, the wanted one's as the others'.
TEST(FrameCatcher, DrawsOnlyTheWindowUpToEachKeptFrame) {
    FrameCatcher all(50);
    for (uint32_t n : {1u, 25u, 50u, 51u})
        EXPECT_TRUE(all.Drawn(n)) << n;
    FrameCatcher catcher(50);
    catcher.AlsoKeep({10, 30});
    catcher.DrawOnlyBeforeKept(4);
    const struct {
        uint32_t frame;
        bool drawn;
    } cases[] = {{1, false}, {6, false},  {7, true},   {10, true}, {11, false}, {26, false}, {27, true},
                 {30, true}, {31, false}, {46, false}, {47, true}, {50, true},  {51, false}};
    for (const auto& c : cases)
        EXPECT_EQ(catcher.Drawn(c.frame), c.drawn) << c.frame;
}

TEST(FrameCatcher, KeepsTheLastFrameOfAShorterRun) {
    g_QuitRequest.store(0);
    FrameCatcher catcher(10);
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    EXPECT_FALSE(catcher.Kept(&width, &height, &rgba));
    Present(catcher, 1);
    Present(catcher, 5);
    ASSERT_TRUE(catcher.Kept(&width, &height, &rgba));
    EXPECT_EQ(catcher.KeptFrame(), 2u);
    EXPECT_EQ(rgba[0], 5);
    EXPECT_EQ(g_QuitRequest.load(), 0u);
}

}  // namespace
