// The demo scene makes the same device calls whichever backend draws it: the game runs once on the
// recording backend and once on OpenGL, each wrapped in the tracing device ("-gfx=trace:NAME"), and the two
// traces are compared call for call, every argument, object number, data hash and result included.
//
// The two runs are the same game drawn at different speeds, so what depends on pace is set apart, each for
// its reason:
// - calls from other threads (resource creations by the loaders) interleave with the device thread's as
//   the threads happen to run: they are compared as their own sequence, and every creation, in order;
// - how many frames are drawn while the bank loads and the scene fills depends on how fast frames go: the
//   frames before the first present are compared whole, and so is a stretch of frames once the scene is
//   complete (the recording run's stretch is found among its many faster frames; the last frame, drawn as
//   the game shuts down, is left out);
// - values of shader constants that follow the game clock (the eye adaptation's blend over the frame time)
//   differ with the frame times: constant calls are compared by register and count, and most must still
//   agree in value too;
// - for the same reason, vertex data the game writes from the clock each frame (the sprites that rise over
//   the demo object) differs, and when the render thread writes a game frame's display-list vertices
//   depends on when that frame arrives: writes into discarded (dynamic) buffers are left out of the frames,
//   and other buffer unlocks are compared by their byte count, most of them agreeing in their bytes too.
// Nothing the backend answers through pointers (capabilities, descriptions, pixels read back) is in a
// trace, so nothing below the interface needs setting apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr uint32_t kG9ePresents = 24;  // frames each run draws at least before it is told to stop
constexpr size_t kG9eStretch = 8;      // frames of the complete scene compared

struct G9eTrace {
    std::vector<std::string> device;               // the device thread's calls
    std::vector<std::string> others;               // other threads' calls, in their order
    std::vector<std::string> creations;            // every creation, thread marks removed
    std::vector<std::vector<std::string>> frames;  // the device thread's calls, up to each present
};

bool G9eIsPresent(const std::string& line) {
    return line.rfind("Present(", 0) == 0;
}

G9eTrace G9eRead(const std::filesystem::path& path) {
    G9eTrace trace;
    std::ifstream file(path);
    std::vector<std::string> frame;
    static const std::regex discardLock(R"(^(#\d+)\.Lock\(\d+, \d+, 8192\))");
    std::vector<std::string> discarded;  // buffers locked with discard and not yet unlocked
    for (std::string line; std::getline(file, line);) {
        const bool other = !line.empty() && line[0] == '[';
        const std::string call = other ? line.substr(line.find("] ") + 2) : line;
        if (call.rfind("Create", 0) == 0) trace.creations.push_back(call);
        if (other) {
            trace.others.push_back(line);
            continue;
        }
        trace.device.push_back(line);
        std::smatch lock;
        if (std::regex_search(line, lock, discardLock)) {
            discarded.push_back(lock[1]);
            continue;
        }
        const auto open = std::find_if(discarded.begin(), discarded.end(), [&](const std::string& buffer) {
            return line.rfind(buffer + ".Unlock(", 0) == 0;
        });
        if (open != discarded.end()) {
            discarded.erase(open);
            continue;
        }
        frame.push_back(line);
        if (G9eIsPresent(line)) trace.frames.push_back(std::move(frame)), frame.clear();
    }
    return trace;
}

// A constant call or a buffer unlock with its values' hash masked: "SetPixelShaderConstantF(0, 16:*, 1) =
// ok",
// "#8.Unlock(data=864:*) = ok".
std::string G9eMasked(const std::string& line) {
    static const std::regex constant(R"(^(Set(Vertex|Pixel)ShaderConstant[FIB]\(\d+, \d+):[0-9a-f]+)");
    static const std::regex unlock(R"(^(#\d+\.Unlock\(data=\d+):[0-9a-f]+)");
    return std::regex_replace(std::regex_replace(line, constant, "$1:*"), unlock, "$1:*");
}

// The first line where two frame sequences differ once constants are masked; empty when none does.
std::string G9eFirstDifference(const std::vector<std::vector<std::string>>& a,
                               const std::vector<std::vector<std::string>>& b) {
    if (a.size() != b.size())
        return "frame counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t f = 0; f < a.size(); ++f) {
        for (size_t i = 0; i < std::max(a[f].size(), b[f].size()); ++i) {
            const std::string x = i < a[f].size() ? G9eMasked(a[f][i]) : "(none)";
            const std::string y = i < b[f].size() ? G9eMasked(b[f][i]) : "(none)";
            if (x != y)
                return "frame " + std::to_string(f) + " call " + std::to_string(i) + ": " + x + " | " + y;
        }
    }
    return {};
}

// Runs the demo chapter on the tracing form of a backend until it has presented kG9ePresents frames and
// its last frames draw alike (as many draws each: the scene is complete, however long that took).
GameRun G9eRunTraced(GameFolder& folder, const std::string& backend) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"trace:" + backend + "\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::filesystem::path path = folder / "trace.txt";
    RunOptions options;
    options.env = {{"ZORVA_GFX_TRACE", path.string()}};
    options.signal = SIGTERM;
    // Reads only what was added to the trace since the last look.
    struct Progress {
        std::ifstream reader;
        uint32_t draws = 0;              // in the frame being read
        std::vector<uint32_t> perFrame;  // draws of each presented frame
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
            p.draws += line.rfind("Draw", 0) == 0;
            if (G9eIsPresent(line)) p.perFrame.push_back(p.draws), p.draws = 0;
        }
        p.reader.clear();
        p.reader.seekg(good);
        const size_t steady = kG9eStretch + 3;
        if (p.perFrame.size() < std::max<size_t>(kG9ePresents, steady)) return false;
        return std::all_of(p.perFrame.end() - steady, p.perFrame.end(),
                           [&](uint32_t draws) { return draws == p.perFrame.back(); });
    };
    return folder.Run(options);
}

// Disabled while the demo holds two things drawn at the game's pace rather than the render thread's: the
// shadow maps are drawn only in render frames that follow a game frame's shadow requests, and the stand-in
// sprites are written per game frame. The faster recording run draws more frames between game frames, so no
// stretch of its frames matches the OpenGL run's call for call. Run it with --gtest_also_run_disabled_tests.
TEST(G9eTrace, DISABLED_TheDemoSceneMakesTheSameDeviceCallsOnBothBackends) {
    GameFolder glFolder;
    const GameRun glRun = G9eRunTraced(glFolder, "gl");
    if (!glRun.RenderLogHas("CreateDevice() - gl device"))
        GTEST_SKIP() << "no OpenGL device could be made here (EGL on Mesa's surfaceless platform is needed)"
                     << glRun.Describe();
    GameFolder recordingFolder;
    const GameRun recordingRun = G9eRunTraced(recordingFolder, "recording");
    for (const GameRun* run : {&glRun, &recordingRun}) {
        ASSERT_FALSE(run->timedOut) << run->Describe();
        EXPECT_EQ(run->exitCode, 1) << run->Describe();
    }
    const G9eTrace gl = G9eRead(glFolder / "trace.txt");
    const G9eTrace recording = G9eRead(recordingFolder / "trace.txt");
    ASSERT_GE(gl.frames.size(), kG9eStretch + 4) << glRun.Describe();
    ASSERT_GE(recording.frames.size(), kG9eStretch + 4) << recordingRun.Describe();

    // Every creation in the same order with the same arguments and number, and the other threads' calls.
    EXPECT_EQ(recording.creations, gl.creations);
    EXPECT_EQ(recording.others, gl.others);
    EXPECT_FALSE(gl.creations.empty());

    // The device's set-up and first frame.
    EXPECT_EQ(G9eFirstDifference({recording.frames[0]}, {gl.frames[0]}), "");

    // A stretch of the complete scene: the OpenGL run's frames before its last, found among the recording
    // run's.
    const size_t end = gl.frames.size() - 1;
    const std::vector<std::vector<std::string>> stretch(gl.frames.begin() + (end - kG9eStretch),
                                                        gl.frames.begin() + end);
    size_t found = recording.frames.size();
    for (size_t s = 0; s + kG9eStretch <= recording.frames.size() && found == recording.frames.size(); ++s) {
        const std::vector<std::vector<std::string>> candidate(recording.frames.begin() + s,
                                                              recording.frames.begin() + s + kG9eStretch);
        if (G9eFirstDifference(candidate, stretch).empty()) found = s;
    }
    ASSERT_LT(found, recording.frames.size())
        << "the recording run never draws the OpenGL run's frames " << end - kG9eStretch << "-" << end - 1
        << "; against its frames from " << end - kG9eStretch << ": "
        << G9eFirstDifference(
               {recording.frames.begin() + (end - kG9eStretch), recording.frames.begin() + end}, stretch);

    // The stretch draws the scene, not an empty frame; most constants and buffer writes agree in value as
    // well.
    size_t draws = 0, constants = 0, sameValues = 0;
    for (size_t f = 0; f < kG9eStretch; ++f) {
        for (size_t i = 0; i < stretch[f].size(); ++i) {
            const std::string& line = stretch[f][i];
            draws += line.rfind("DrawIndexedPrimitive(", 0) == 0 || line.rfind("DrawPrimitive(", 0) == 0;
            if (G9eMasked(line) != line) {
                ++constants;
                sameValues += line == recording.frames[found + f][i];
            }
        }
    }
    EXPECT_GE(draws, kG9eStretch * 10);
    EXPECT_GE(sameValues * 2, constants)
        << sameValues << " of " << constants << " constant calls and buffer writes agree";
}

}  // namespace
}  // namespace zorva::test
