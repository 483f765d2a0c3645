// Screen-sized render textures in the running game. The tone-mapped bloom's bright pass draws at a quarter
// of the screen's size into the render-target manager's screen targets: render textures made at the back
// buffer's size shifted right by two, with one level and render-target usage in the default pool. When
// the device is lost and reset, each is made again the same way. The device calls are read from the trace
// of the recording device.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// "CreateTexture(W, H, levels, usage, format, pool, ...": the first six numbers, or false for another line.
bool ParseCreateTexture(const std::string& line, uint32_t (&values)[6]) {
    const size_t at = line.find("CreateTexture(");
    if (at == std::string::npos) return false;
    return std::sscanf(line.c_str() + at, "CreateTexture(%u, %u, %u, %u, %u, %u", &values[0], &values[1],
                       &values[2], &values[3], &values[4], &values[5]) == 6;
}

// The device's Reset, made on the thread that owns it (its lines carry no thread mark).
bool IsDeviceReset(const std::string& line) {
    return line.rfind("Reset(", 0) == 0;
}

TEST(GameRunScreenTargets, ThePostChainsQuarterSizeTargetsAreMadeAtAQuarterOfTheScreenAndAgainAfterAReset) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"trace:recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::filesystem::path path = folder / "trace.txt";
    RunOptions options;
    options.env = {{"ZORVA_GFX_TRACE", path.string()},
                   {"ZORVA_RECORDING_SCRIPT", "lose-device-at-present=40"}};
    options.signal = SIGTERM;
    // Until ten frames have been presented after the reset.
    struct Progress {
        std::ifstream reader;
        bool reset = false;
        uint32_t presentsAfter = 0;
    };
    auto progress = std::make_shared<Progress>();
    options.signalWhen = [path, progress] {
        Progress& p = *progress;
        if (!p.reader.is_open()) {
            p.reader.open(path);
            if (!p.reader.is_open()) return false;
        }
        std::string line;
        std::streampos good = p.reader.tellg();
        while (std::getline(p.reader, line)) {
            if (p.reader.eof()) break;  // a line still being written
            good = p.reader.tellg();
            if (IsDeviceReset(line)) p.reset = true;
            if (p.reset && line.rfind("Present(", 0) == 0) ++p.presentsAfter;
        }
        p.reader.clear();
        p.reader.seekg(good);
        return p.presentsAfter >= 10;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    ASSERT_TRUE(run.RenderLogHas("focus regained, reset resources")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("Post effects: first scene chain drawn at stage PFIR")) << run.Describe();

    const std::string trace = ReadFile(path);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < trace.size(); at = end + 1) {
        end = trace.find('\n', at);
        if (end == std::string::npos) end = trace.size();
        lines.push_back(trace.substr(at, end - at));
    }
    // The back buffer's size: the main target is the first render texture made.
    uint32_t width = 0, height = 0;
    size_t reset = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        uint32_t v[6];
        if (width == 0 && ParseCreateTexture(lines[i], v) && v[3] == 1) width = v[0], height = v[1];
        if (reset == lines.size() && IsDeviceReset(lines[i])) reset = i;
    }
    ASSERT_GT(width, 0u) << "no render texture in the trace";
    ASSERT_LT(reset, lines.size()) << "no reset in the trace";
    // The quarter-size screen targets, before the reset and made again after it.
    uint32_t before = 0, after = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        uint32_t v[6];
        if (!ParseCreateTexture(lines[i], v)) continue;
        const bool quarter =
            v[0] == width / 4 && v[1] == height / 4 && v[2] == 1 && v[3] == 1 && v[4] == 21 && v[5] == 0;
        (i < reset ? before : after) += quarter ? 1 : 0;
    }
    EXPECT_GE(before, 1u) << width << "x" << height;
    EXPECT_GE(after, 1u) << width << "x" << height;
}

}  // namespace
}  // namespace zorva::test
