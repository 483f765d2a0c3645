// The shipped car is heard: DemoCar's sound package ("DemoCarSound", kind 1666) plays its looped engine
// (ENGINE_LOOP.WAV, a 150 Hz tone) from the start, its pitch following the curve (0, 0.5), (7500, 2.0) over
// the engine's RPM, so that as DEMO.LUA drives the car round its road the tone the sound device records
// rises from the idle's; a car without the id makes no sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Moves the hero, a second in, 27 m from DemoCar (within its engine's clip far, beyond the 25 m that start
// DEMO.LUA's drive round its road), where the engine is heard idling for two seconds; then beside the road,
// which starts the drive.
constexpr char kHeroToTheCar[] = R"(
g_ToTheCarThread = LuaThread()
g_ToTheCarThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  gHeroTeleportTo(60, -188, 0)
  while GetInGameAbsoluteTime() < start + 3 do ThreadIdle() end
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

constexpr double kWindowSeconds = 0.2;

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
    constexpr size_t kWindow = size_t(kWindowSeconds * 48000);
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

// The recording's time (the audio clock the frames log, in seconds) at each log line that holds `text`:
// that of the last frame logged before it and of the first after it; -1 where there is none.
struct LoggedAudio {
    double before = -1, after = -1;
    std::string line;
};
std::vector<LoggedAudio> AudioOfEach(const GameRun& run, const std::string& text) {
    std::vector<LoggedAudio> out;
    double audio = -1;
    size_t waiting = 0;  // the lines seen since the last frame's clock
    for (const std::string& line : run.log) {
        const size_t at = line.find("Clocks frame ");
        unsigned frame = 0;
        double game = 0, clock = 0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Clocks frame %u: game %lf s, audio %lf s", &frame, &game,
                        &clock) == 3) {
            for (size_t i = out.size() - waiting; i < out.size(); ++i)
                out[i].after = clock;
            waiting = 0;
            audio = clock;
        } else if (line.find(text) != std::string::npos) {
            out.push_back({audio, -1, line});
            ++waiting;
        }
    }
    return out;
}
LoggedAudio AudioOf(const GameRun& run, const std::string& text) {
    const std::vector<LoggedAudio> each = AudioOfEach(run, text);
    return each.empty() ? LoggedAudio{} : each.front();
}

GameRun RunTheCar(GameFolder& folder, int pitchLines) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    UseGameClock(folder, GameClock::kReal);
    folder.SetIni("Debug", "LogVehicles", "1");
    // The frames' clock lines tell the recording's sample of each logged moment.
    folder.SetIni("Debug", "LogGameCamera", "1");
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
    // What the device received, in windows of 0.2 s: the engine's tone at the pitch's frequency, at the
    // idle's while the log says the car idles and rising once it drives. The game's frames and the mixer
    // run apart (a loaded machine's game falls behind): the recording is read by the audio clock the frames
    // log beside the events, never by its own time.
    const std::vector<Peak> peaks = Peaks(folder);
    std::string trace;
    for (size_t w = 0; w < peaks.size(); ++w) {
        char text[64];
        std::snprintf(text, sizeof(text), "%.1f s: %.0f Hz %.0f; ", double(w) * kWindowSeconds,
                      peaks[w].hertz, peaks[w].amplitude);
        trace += text;
    }
    const LoggedAudio started = AudioOf(run, "Car sound DemoCar: slot 0 start");
    const LoggedAudio drives = AudioOf(run, "Demo car: driving its road");
    ASSERT_GE(started.after, 0) << run.Describe();
    ASSERT_GE(drives.before, started.after) << run.Describe();
    // The pitch logged while it idles, before the drive.
    float idlePitch = -1;
    for (const std::string& line : run.log) {
        if (line.find("Demo car: driving its road") != std::string::npos) break;
        float pitch, rpm;
        const size_t at = line.find("Car sound DemoCar: slot 0 pitch ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Car sound DemoCar: slot 0 pitch %f at %f", &pitch, &rpm) == 2)
            idlePitch = pitch;
    }
    ASSERT_GT(idlePitch, 0) << run.Describe();
    EXPECT_LT(idlePitch, 0.8f) << "the idle's pitch is the curve's low end";
    const double idleHz = kEngineHz * idlePitch;
    // Each window wholly between the voice's start (and the mixer's next buffer) and the drive holds the
    // idle's tone: at 27 m quieter (about 1,000) than beside the road, still well above the strongest stray
    // tone in the band (about 250).
    int idleWindows = 0;
    double idleQuietest = 1e9;
    for (size_t w = 0; w < peaks.size(); ++w) {
        const double from = double(w) * kWindowSeconds;
        if (from < started.after + 0.05 || from + kWindowSeconds > drives.before) continue;
        ++idleWindows;
        idleQuietest = std::min(idleQuietest, peaks[w].amplitude);
        EXPECT_GT(peaks[w].amplitude, 600) << from << " s: " << trace;
        EXPECT_NEAR(peaks[w].hertz, idleHz, idleHz * 0.05) << from << " s: " << trace;
    }
    EXPECT_GE(idleWindows, 5) << "voice from " << started.after << " s, drive from " << drives.before << " s";
    // While it drives, between two pitch lines that log the same pitch (within 1 %), each window wholly
    // after the first and before the second holds that pitch's tone: the tone follows the RPM, not only
    // its highest and lowest.
    const std::vector<LoggedAudio> pitched = AudioOfEach(run, "Car sound DemoCar: slot 0 pitch ");
    int steadyWindows = 0;
    for (size_t i = 0; i + 1 < pitched.size(); ++i) {
        float p0, p1, rpm;
        if (std::sscanf(pitched[i].line.c_str() + pitched[i].line.find("slot 0 pitch "),
                        "slot 0 pitch %f at %f", &p0, &rpm) != 2 ||
            std::sscanf(pitched[i + 1].line.c_str() + pitched[i + 1].line.find("slot 0 pitch "),
                        "slot 0 pitch %f at %f", &p1, &rpm) != 2)
            continue;
        if (pitched[i].after < drives.before || std::abs(p1 - p0) > 0.01f * p0) continue;
        const double hz = kEngineHz * 0.5 * (p0 + p1);
        for (size_t w = 0; w < peaks.size(); ++w) {
            const double from = double(w) * kWindowSeconds;
            if (from < pitched[i].after + 0.05 || from + kWindowSeconds > pitched[i + 1].before) continue;
            ++steadyWindows;
            EXPECT_GT(peaks[w].amplitude, 1000) << from << " s: " << trace;
            EXPECT_NEAR(peaks[w].hertz, hz, hz * 0.03) << from << " s: " << trace;
        }
    }
    EXPECT_GE(steadyWindows, 5) << trace;
    // Nothing heard is below the idle's; once it drives the tone rises to at least the highest pitch the log
    // samples every 0.5 s, never above the curve's top.
    double heardLow = 1e9, heardHigh = 0;
    for (size_t w = 0; w < peaks.size(); ++w) {
        if (peaks[w].amplitude < 1000) continue;
        heardLow = std::min(heardLow, peaks[w].hertz);
        if (double(w) * kWindowSeconds >= drives.before) heardHigh = std::max(heardHigh, peaks[w].hertz);
    }
    EXPECT_GT(heardLow, idleHz * 0.95) << trace;
    EXPECT_GT(heardHigh, idleHz * 1.5) << trace;
    EXPECT_GT(heardHigh, kEngineHz * high * 0.95) << trace;
    EXPECT_LT(heardHigh, kEngineHz * 2.0 * 1.03) << trace;
    std::printf(
        "car sound: idle %.1f Hz in %d windows (quietest %.0f), %d windows at a steady pitch, up to %.1f "
        "Hz\n",
        idleHz, idleWindows, idleQuietest, steadyWindows, heardHigh);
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
