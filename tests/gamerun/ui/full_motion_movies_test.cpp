// Full-motion movies in the running program: the boot movie the build made with ffmpeg (four colour bars
// and a 440 Hz tone) opens before the main bank loads, plays full screen with its sound through the audio
// output, and Escape stops it; the front end follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/outside_tools.h"
#include "support/png.h"

namespace zorva::test {
namespace {

constexpr const char* kOpened = "Movie DOVRA.BIK: 320x180, 25 frames at 25 fps, sound";

// The boot movie's pictures for `seconds`: the build's bars, made the same way, long enough that a slow
// machine is still inside the movie when the test looks.
void WriteLongBootMovie(const GameFolder& folder, int seconds) {
    const std::string bars =
        "color=c=0xFFFFFF:s=320x180:r=25:d=" + std::to_string(seconds) +
        ",drawbox=x=0:y=0:w=80:h=180:c=0xFF0000:t=fill,drawbox=x=80:y=0:w=80:h=180:c=0x00FF00:"
        "t=fill,drawbox=x=160:y=0:w=80:h=180:c=0x0000FF:t=fill";
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + bars +
                                "' -c:v ffv1 -pix_fmt yuv420p -threads 1 -fflags +bitexact -f matroska '" +
                                (folder / "Movies/DOVRA.BIK").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Positions of the rising zero crossings of a channel where it is loud.
std::vector<size_t> RisingCrossings(const std::vector<int16_t>& samples) {
    std::vector<size_t> at;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0 && std::abs(int(samples[i - 1]) - int(samples[i])) > 20)
            at.push_back(i);
    return at;
}

// The movie opens (its size, frames, rate and sound) before the main bank loads and plays to its end;
// the disk driver's file holds its tone: 440 Hz on the front speakers at the movie's volume, 12288 of
// 32768 of the file's 1/8 full scale, its one channel spread over two at half the power each.
TEST(GameRunFullMotionMovies, TheBootMoviePlaysItsToneBeforeTheMainBankLoads) {
    GameFolder folder;
    // The real clock: what the sound device records is what the mixer played in real time.
    UseGameClock(folder, GameClock::kReal);
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    const GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({kOpened, "Movie DOVRA.BIK: stopped at frame 25 of 25",
                                   "Bank zorva.bnk loaded", "Menus: front end open"}))
        << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    ASSERT_EQ(channels.size(), 6u);
    for (int c : {0, 1}) {
        const std::vector<int16_t>& front = channels[c];
        const std::vector<size_t> rising = RisingCrossings(front);
        ASSERT_GT(rising.size(), 100u) << "channel " << c;
        std::vector<size_t> periods;
        for (size_t i = 1; i < rising.size(); ++i)
            periods.push_back(rising[i] - rising[i - 1]);
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        // 48000 / 440 = 109.1 frames a period.
        EXPECT_NEAR(double(periods[periods.size() / 2]), 109.1, 1.0) << "channel " << c;
        const int peak = std::abs(int(*std::max_element(front.begin(), front.end(), [](int16_t a, int16_t b) {
            return std::abs(int(a)) < std::abs(int(b));
        })));
        EXPECT_NEAR(peak, 32768.0 / 8.0 * 12288.0 / 32768.0 * std::sqrt(0.5), 30.0) << "channel " << c;
    }
    // The centre and the low-frequency channel stay silent (the adapter's stereo to 5.1 map).
    for (int c : {2, 3})
        EXPECT_EQ(*std::max_element(channels[c].begin(), channels[c].end()), 0) << "channel " << c;
}

// On the OpenGL device the movie covers the screen: the four bars, converted from their planes by the
// movie shader, at their centres in red, green, blue and white.
TEST(GameRunFullMotionMovies, TheBootMovieShowsItsBarsFullScreen) {
    ZORVA_REQUIRE_OUTSIDE(HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    GameFolder folder;
    WriteLongBootMovie(folder, 20);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=12"};
    const GameRun run = folder.Run(snapshot);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_TRUE(run.LogHas("Movie DOVRA.BIK: 320x180, 500 frames at 25 fps, silent")) << run.Describe();
    Image frame;
    std::string error;
    ASSERT_TRUE(ReadPng((folder / "frame.png").string(), &frame, &error)) << error;
    ASSERT_EQ(frame.width, 1280u);
    ASSERT_EQ(frame.height, 720u);
    const int want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (uint32_t bar = 0; bar < 4; ++bar) {
        for (uint32_t y : {40u, 360u, 680u}) {
            const uint32_t v = frame.At(160 + 320 * bar, y);
            const int got[3] = {int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF)};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], want[bar][c], 6) << "bar " << bar << " y " << y << " channel " << c;
        }
    }
}

// The frame a shot holds is the frame the movie texture has just drawn, not the one before: the build's
// movie of 200 colours (each frame's far from the one before) plays as the boot movie, Print Screen takes
// three shots, and the log gives, for each, the movie frame its picture should be; the middle of the
// shot is the colour ffmpeg decodes for that frame, and nearer to it than to any other frame's.
TEST(GameRunFullMotionMovies, AShotOfTheMovieHoldsTheFrameTheTextureDrew) {
    ZORVA_REQUIRE_OUTSIDE(HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    const std::string source = Build().binaryDir.string() + "/content/generated/movies/colours200.mkv";
    GameFolder folder;
    std::filesystem::copy_file(source, folder / "Movies/DOVRA.BIK",
                               std::filesystem::copy_options::overwrite_existing);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    RunOptions options;
    options.keys = "Left_Shift*3 PrintScreen Left_Shift*3 PrintScreen Left_Shift*3 PrintScreen";
    options.keysAfter = "Movie DOVRA.BIK: 64x48";
    options.signal = SIGTERM;
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [&log] {
        std::ifstream in(log);
        int shots = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find("Movie DOVRA.BIK: stopped at frame") != std::string::npos) return true;
            shots += line.find("Movie DOVRA.BIK: frame ") != std::string::npos;
        }
        return shots >= 3;
    };
    options.timeout = std::chrono::milliseconds(300000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // Every frame's colour in the middle of the picture, as ffmpeg decodes the file.
    std::string frames;
    if (FILE* pipe = popen(
            ("ffmpeg -nostdin -v error -i '" + source + "' -f rawvideo -pix_fmt rgb24 -").c_str(), "r")) {
        char chunk[65536];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            frames.append(chunk, n);
        pclose(pipe);
    }
    const size_t frameBytes = 64 * 48 * 3;
    ASSERT_EQ(frames.size(), 200 * frameBytes);
    auto colour = [&](uint32_t frame, int c) {
        return int(uint8_t(frames[frame * frameBytes + (24 * 64 + 32) * 3 + c]));
    };
    const std::vector<std::string> reports = run.LogLines("Movie DOVRA.BIK: frame ");
    ASSERT_GE(reports.size(), 2u) << run.Describe();
    for (const std::string& report : reports) {
        unsigned frame = 0, count = 0;
        char shot[64] = {};
        ASSERT_EQ(
            std::sscanf(report.c_str(), "Movie DOVRA.BIK: frame %u of %u in %63s", &frame, &count, shot), 3)
            << report;
        ASSERT_EQ(count, 200u);
        ASSERT_GE(frame, 1u);
        const std::string bytes = ReadFile(folder / shot);
        ASSERT_GT(bytes.size(), 18u) << shot;
        const uint32_t width = uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8;
        const uint32_t height = uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8;
        ASSERT_EQ(bytes.size(), 18 + size_t(width) * height * 3);
        const size_t at = 18 + (size_t(height / 2) * width + width / 2) * 3;
        const int got[3] = {uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])};
        auto distance = [&](uint32_t f) {
            int sum = 0;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(got[c] - colour(f, c));
            return sum;
        };
        uint32_t nearest = 0;
        for (uint32_t f = 1; f < 200; ++f)
            if (distance(f) < distance(nearest)) nearest = f;
        // The log counts frames from 1.
        EXPECT_EQ(nearest + 1, frame)
            << report << ": the shot's " << got[0] << " " << got[1] << " " << got[2];
        EXPECT_LT(distance(frame - 1), 24) << report;
    }
}

// On the stepped clock the frames under the boot movie go at the frame cap, as its pictures come by the wall
// clock: the game time they count is about the movie's second, as on the real clock. Spun at the processor's
// speed they counted minutes of it (some 30,000 frames at 60 a second), which the front end then took for
// time gone by.
TEST(GameRunFullMotionMovies, UnderTheSteppedClockTheBootMovieCountsItsOwnLengthOfGameTime) {
    GameFolder folder;
    const GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    ASSERT_TRUE(
        run.LogHasInOrder({kOpened, "Movie DOVRA.BIK: stopped at frame 25 of 25", "Menus: front end open"}))
        << run.Describe();
    const std::vector<float> worldTime = NumbersAfter(run, "AI manager: ");
    ASSERT_EQ(worldTime.size(), 4u) << JoinLines(run.LogLines("AI manager: "));
    // "N hand-shakes (P paused), S steps, world time T s"
    EXPECT_GE(worldTime[3], 0.9f) << JoinLines(run.LogLines("AI manager: "));
    EXPECT_LT(worldTime[3], 5.0f) << JoinLines(run.LogLines("AI manager: "));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// Escape typed while the boot movie plays stops it early; the main bank loads and the front end opens
// after it.
TEST(GameRunFullMotionMovies, EscapeStopsTheBootMovieAndTheFrontEndFollows) {
    ZORVA_REQUIRE_OUTSIDE(HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    GameFolder folder;
    WriteLongBootMovie(folder, 20);
    RunOptions options;
    options.keys = "Escape";
    options.keysAfter = "Movie DOVRA.BIK: 320x180";
    options.keysUntil = "Movie DOVRA.BIK: stopped at frame";
    const GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> stopped = run.LogLines("Movie DOVRA.BIK: stopped at frame ");
    ASSERT_EQ(stopped.size(), 1u) << run.Describe();
    unsigned at = 0, of = 0;
    ASSERT_EQ(std::sscanf(stopped[0].c_str(), "Movie DOVRA.BIK: stopped at frame %u of %u", &at, &of), 2)
        << stopped[0];
    EXPECT_EQ(of, 500u);
    EXPECT_LT(at, 500u);
    EXPECT_TRUE(run.LogHasInOrder(
        {"Movie DOVRA.BIK: stopped at frame ", "Bank zorva.bnk loaded", "Menus: front end open"}))
        << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
