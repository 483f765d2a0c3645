// The shipped car is heard: DemoCar's sound package ("DemoCarSound", kind 1666) plays its looped engine
// (ENGINE_LOOP.WAV, a 150 Hz tone) from the start, its pitch following the curve (0, 0.5), (7500, 2.0) over
// the engine's RPM, so that as DEMO.LUA drives the car round its road the tone the sound device records
// rises from the idle's; a car without the id makes no sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr double kEngineHz = 150.0;

// Moves the hero beside DemoCar's road a second in, which starts DEMO.LUA's drive round it.
constexpr char kHeroToTheCar[] = R"(
g_ToTheCarThread = LuaThread()
g_ToTheCarThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  gHeroTeleportTo(60, -160, 0)
end)
g_ToTheCarThread:Start()
)";

struct PitchLine {
    float pitch = 0, rpm = 0;
};

std::vector<PitchLine> PitchLines(const GameRun& run) {
    std::vector<PitchLine> out;
    for (const std::string& line : run.LogLines("Car sound DemoCar: slot 0 pitch ")) {
        const size_t at = line.find("slot 0 pitch ");
        PitchLine p;
        if (std::sscanf(line.c_str() + at, "slot 0 pitch %f at %f", &p.pitch, &p.rpm) == 2) out.push_back(p);
    }
    return out;
}

// The strongest tone between 60 and 330 Hz of each 0.2 s of the recording (front left and right summed),
// with its amplitude; the wind's 220 Hz is left out.
struct Peak {
    double hertz = 0, amplitude = 0;
};
std::vector<Peak> Peaks(const GameFolder& folder) {
    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    std::vector<int16_t> mix(channels[0].size());
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = int16_t(std::clamp(int(channels[0][i]) + int(channels[1][i]), -32768, 32767));
    std::vector<Peak> peaks;
    constexpr size_t kWindow = 9600;
    for (size_t from = 0; from + kWindow <= mix.size(); from += kWindow) {
        Peak best;
        for (double hz = 60; hz <= 330; hz += 1.5) {
            if (hz > 212 && hz < 228) continue;
            const double a = ToneAmplitude(mix, from, from + kWindow, hz);
            if (a > best.amplitude) best = {hz, a};
        }
        peaks.push_back(best);
    }
    return peaks;
}

GameRun RunTheCar(GameFolder& folder, int pitchLines) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    UseGameClock(folder, GameClock::kReal);
    folder.SetIni("Debug", "LogVehicles", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kHeroToTheCar);
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(150000);
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [log, pitchLines] {
        const std::string text = ReadFile(log.string());
        const size_t drive = text.find("Demo car: driving its road");
        if (drive == std::string::npos) return false;
        int count = 0;
        for (size_t at = text.find("Vehicle DemoCar: t ", drive); at != std::string::npos;
             at = text.find("Vehicle DemoCar: t ", at + 1))
            ++count;
        return count >= pitchLines;
    };
    return folder.Run(options);
}

TEST(GameRunCarSound, TheDemoCarsEngineIsHeardAndRisesWithItsRpm) {
    GameFolder folder;
    const GameRun run = RunTheCar(folder, 14);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    EXPECT_TRUE(run.LogHas("Car sound DemoCar: slot 0 start")) << run.Describe();
    // Each logged pitch is the curve's at its RPM, and the RPM of the drive lifts it well above idle.
    const std::vector<PitchLine> lines = PitchLines(run);
    ASSERT_GE(lines.size(), 10u) << run.Describe();
    float low = 10, high = 0;
    for (const PitchLine& p : lines) {
        const float curve = std::clamp(0.5f + 1.5f * p.rpm / 7500.0f, 0.5f, 2.0f);
        EXPECT_NEAR(p.pitch, curve, 0.005f) << p.rpm;
        low = std::min(low, p.pitch);
        high = std::max(high, p.pitch);
    }
    EXPECT_GT(high, low * 1.3f) << run.Describe();
    // What the device received: the engine's tone, at the pitch's frequency, low at first and rising as
    // the car drives.
    const std::vector<Peak> peaks = Peaks(folder);
    std::string trace;
    double heardLow = 1e9, heardHigh = 0;
    for (const Peak& p : peaks) {
        char text[48];
        std::snprintf(text, sizeof(text), "%.0f Hz %.0f; ", p.hertz, p.amplitude);
        trace += text;
        if (p.amplitude < 1000) continue;
        heardLow = std::min(heardLow, p.hertz);
        heardHigh = std::max(heardHigh, p.hertz);
    }
    ASSERT_GT(heardHigh, 0) << trace;
    // At rest before the drive the engine idles: the lowest tone is the curve's at the idle RPM the
    // vehicle line logs.
    float idleRpm = -1;
    for (const std::string& line : run.LogLines("Vehicle DemoCar: t ")) {
        float t, x, y, z, speed, rpm;
        int gear;
        if (std::sscanf(line.c_str() + line.find("Vehicle DemoCar: t "),
                        "Vehicle DemoCar: t %f pos (%f, %f, %f) speed %f gear %d rpm %f", &t, &x, &y, &z,
                        &speed, &gear, &rpm) == 7 &&
            speed < 2) {
            idleRpm = rpm;
            break;
        }
    }
    ASSERT_GT(idleRpm, 0) << run.Describe();
    const double idleHz = kEngineHz * (0.5 + 1.5 * idleRpm / 7500.0);
    EXPECT_NEAR(heardLow, idleHz, idleHz * 0.05) << trace;
    EXPECT_GT(heardHigh, heardLow * 1.5) << trace;
    // The log samples the pitch every 0.5 s: the highest tone heard is at least the highest logged, and
    // never above the curve's top.
    EXPECT_GT(heardHigh, kEngineHz * high * 0.95) << trace;
    EXPECT_LT(heardHigh, kEngineHz * 2.0 * 1.03) << trace;
    EXPECT_TRUE(run.LogHas("oxAudio: terminated, 0 heap bytes in 0 blocks still used")) << run.Describe();
}

// Without its "VstConfigBankPC" id the same car drives its road in silence: no car sound line, and no tone
// in the engine's band.
TEST(GameRunCarSound, ACarWithoutItsSoundIdIsSilent) {
    GameFolder folder;
    const std::string id =
        R"({"name": "VstConfigBankPC", "type": "ResourceRef", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": "0x4341525300000001"}, {"name": "rscType", "type": "UINT32", "value": 1666}, {"name": "rscSubType", "type": "UINT32", "value": 0}]}]},
                          )";
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), id, "");
    ASSERT_EQ(manifest.find("0x4341525300000001\"}, {\"name\": \"rscType\""), std::string::npos);
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun run = RunTheCar(folder, 6);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Demo car: driving its road")) << run.Describe();
    EXPECT_TRUE(run.LogLines("Car sound DemoCar").empty()) << run.Describe();
    for (const Peak& p : Peaks(folder))
        EXPECT_LT(p.amplitude, 1000) << p.hertz;
}

}  // namespace
}  // namespace zorva::test
