#include "compat/movie/movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/outside_tools.h"
#include "support/test_paths.h"

namespace compat {
namespace {

std::string TestMovie() {
    return zorva::test::BinaryDir() + "/content/generated/movies/testsrc16.mkv";
}
std::string BootMovie() {
    return zorva::test::BinaryDir() + "/game-root/Movies/DOVRA.BIK";
}

// What Debian's ffmpeg decodes the file to: every frame as 4:2:0 planes, one after another.
std::vector<uint8_t> FfmpegFrames(const std::string& path) {
    std::vector<uint8_t> bytes;
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt yuv420p -";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    pclose(pipe);
    return bytes;
}

// The set's planes, rows one after another without padding (ffmpeg's raw layout).
std::vector<uint8_t> Packed(const MovieFrameSet& set) {
    std::vector<uint8_t> out;
    for (const MoviePlane* plane : {&set.y, &set.cb, &set.cr})
        for (uint32_t row = 0; row < plane->height; ++row)
            out.insert(out.end(), plane->data + size_t(row) * plane->pitch,
                       plane->data + size_t(row) * plane->pitch + plane->width);
    return out;
}

struct FakeClock {
    int64_t now = 1'000'000;
    static int64_t Read(void* self) { return static_cast<FakeClock*>(self)->now; }
};

// Each frame the movie decodes is the frame ffmpeg decodes, byte for byte, in the plane set the
// renderer copies after NextFrame (the parity of the new frame number); the other set keeps the frame
// before. After the last frame the movie starts again from the first.
TEST(Movie, FramesEqualFfmpegsDecodingInTheSetOfTheNextNumber) {
    ZORVA_REQUIRE_OUTSIDE(zorva::test::HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    std::string error;
    auto movie = Movie::Open(TestMovie().c_str(), MovieSoundFormat{}, &error);
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->Width(), 64u);
    EXPECT_EQ(movie->Height(), 48u);
    EXPECT_EQ(movie->FrameCount(), 16u);
    EXPECT_DOUBLE_EQ(movie->FramesPerSecond(), 10.0);
    EXPECT_FALSE(movie->HasSound());
    const std::vector<uint8_t> reference = FfmpegFrames(TestMovie());
    const size_t frameBytes = 64 * 48 * 3 / 2;
    ASSERT_EQ(reference.size(), 16 * frameBytes);
    std::vector<uint8_t> previous;
    for (uint32_t frame = 1; frame <= 16; ++frame) {
        ASSERT_EQ(movie->FrameNumber(), frame);
        ASSERT_TRUE(movie->DoFrame()) << frame;
        movie->NextFrame();
        const std::vector<uint8_t> got = Packed(movie->FrameSet(movie->FrameNumber()));
        const std::vector<uint8_t> want(reference.begin() + (frame - 1) * frameBytes,
                                        reference.begin() + frame * frameBytes);
        EXPECT_TRUE(got == want) << "frame " << frame;
        if (!previous.empty()) {
            EXPECT_TRUE(Packed(movie->FrameSet(movie->FrameNumber() + 1)) == previous);
        }
        // The test pattern moves: no two frames are alike.
        EXPECT_FALSE(got == previous) << frame;
        previous = got;
    }
    EXPECT_EQ(movie->FrameNumber(), 1u);
    ASSERT_TRUE(movie->DoFrame());
    movie->NextFrame();
    EXPECT_TRUE(Packed(movie->FrameSet(movie->FrameNumber())) ==
                std::vector<uint8_t>(reference.begin(), reference.begin() + frameBytes));
    EXPECT_EQ(movie->DecodeErrors(), 0u);
}

// The boot movie as ffmpeg wrote it: four bars that, converted from BT.601 limited range, are red,
// green, blue and white, and a 440 Hz tone resampled to the output's rate and channels.
TEST(Movie, BootMovieHasItsBarsAndTone) {
    MovieSoundFormat sound;
    sound.track = 0;
    sound.rate = 48000;
    sound.channels = 2;
    std::string error;
    auto movie = Movie::Open(BootMovie().c_str(), sound, &error);
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->Width(), 320u);
    EXPECT_EQ(movie->Height(), 180u);
    EXPECT_EQ(movie->FrameCount(), 25u);
    EXPECT_TRUE(movie->HasSound());
    ASSERT_TRUE(movie->DoFrame());
    movie->NextFrame();
    const MovieFrameSet& set = movie->FrameSet(movie->FrameNumber());
    const int want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int bar = 0; bar < 4; ++bar) {
        const uint32_t x = 40 + 80 * bar, y = 90;
        const double Y = set.y.data[y * set.y.pitch + x] - 16.0;
        const double cb = set.cb.data[y / 2 * set.cb.pitch + x / 2] - 128.0;
        const double cr = set.cr.data[y / 2 * set.cr.pitch + x / 2] - 128.0;
        const double rgb[3] = {1.164 * Y + 1.596 * cr, 1.164 * Y - 0.392 * cb - 0.813 * cr,
                               1.164 * Y + 2.017 * cb};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(std::clamp(rgb[c], 0.0, 255.0), want[bar][c], 6.0)
                << "bar " << bar << " channel " << c;
    }
    // Decode every frame, taking the sound as it comes.
    std::vector<float> samples;
    std::vector<float> block(2 * 1024);
    for (uint32_t i = 1; i < 25; ++i) {
        movie->DoFrame();
        movie->NextFrame();
        uint32_t n;
        while ((n = movie->ReadSound(block.data(), 1024)) > 0)
            samples.insert(samples.end(), block.begin(), block.begin() + 2 * n);
    }
    // About 1 s at 48 kHz, both channels alike.
    const size_t frames = samples.size() / 2;
    EXPECT_GT(frames, 40000u);
    EXPECT_LE(frames, 48000u + 1024u);
    int crossings = 0;
    float peak = 0.0f;
    for (size_t i = 1; i < frames; ++i) {
        EXPECT_FLOAT_EQ(samples[2 * i], samples[2 * i + 1]);
        if ((samples[2 * (i - 1)] < 0.0f) != (samples[2 * i] < 0.0f)) ++crossings;
        peak = std::max(peak, std::fabs(samples[2 * i]));
    }
    const double hertz = crossings / 2.0 / (double(frames) / 48000.0);
    EXPECT_NEAR(hertz, 440.0, 3.0);
    EXPECT_GT(peak, 0.05f);
}

// A track's volume scales its sound: 12288 of 32768 plays it at 0.375.
TEST(Movie, VolumeScalesTheSound) {
    MovieSoundFormat sound;
    sound.track = 0;
    std::string error;
    auto loud = Movie::Open(BootMovie().c_str(), sound, &error);
    auto quiet = Movie::Open(BootMovie().c_str(), sound, &error);
    ASSERT_TRUE(loud && quiet) << error;
    quiet->SetVolume(0, 12288);
    EXPECT_EQ(quiet->Volume(0), 12288);
    EXPECT_EQ(quiet->Volume(12), 0);  // no such track
    std::vector<float> a(2 * 256), b(2 * 256);
    for (int i = 0; i < 3; ++i) {
        loud->DoFrame();
        loud->NextFrame();
        quiet->DoFrame();
        quiet->NextFrame();
    }
    ASSERT_EQ(loud->ReadSound(a.data(), 256), 256u);
    // Nothing is written past the frames asked for.
    std::vector<float> fenced(2 * 10 + 1, 99.0f);
    ASSERT_EQ(quiet->ReadSound(fenced.data(), 10), 10u);
    EXPECT_EQ(fenced[20], 99.0f);
    ASSERT_EQ(quiet->ReadSound(b.data(), 256), 256u);
    for (size_t i = 0; i < a.size() - 20; ++i)
        EXPECT_FLOAT_EQ(b[i], a[i + 20] * 0.375f);
    // Paused, the sound stops.
    quiet->Pause(true);
    EXPECT_EQ(quiet->ReadSound(b.data(), 256), 0u);
}

// The clock: a frame is due one period after the one before; past one more period the renderer is
// late and should skip; pausing holds the clock.
TEST(Movie, PacesFramesByItsRateAndHoldsWhilePaused) {
    std::string error;
    auto movie = Movie::Open(TestMovie().c_str(), MovieSoundFormat{}, &error);
    ASSERT_TRUE(movie) << error;
    FakeClock clock;
    movie->SetClock(FakeClock::Read, &clock);
    EXPECT_FALSE(movie->Wait());  // the first frame is due at once
    movie->DoFrame();
    EXPECT_FALSE(movie->ShouldSkip());
    movie->NextFrame();
    EXPECT_TRUE(movie->Wait());
    clock.now += 99'999;
    EXPECT_TRUE(movie->Wait());
    clock.now += 1;
    EXPECT_FALSE(movie->Wait());
    movie->DoFrame();
    EXPECT_FALSE(movie->ShouldSkip());
    // Two periods later frame 3 is over one frame late.
    clock.now += 200'000;
    EXPECT_TRUE(movie->ShouldSkip());
    movie->NextFrame();
    movie->DoFrame();
    EXPECT_FALSE(movie->ShouldSkip());
    movie->NextFrame();
    EXPECT_FALSE(movie->Wait());
    // Paused for ten seconds: frame 5 is still one period after frame 4.
    movie->DoFrame();
    movie->NextFrame();
    movie->Pause(true);
    EXPECT_TRUE(movie->Wait());
    clock.now += 10'000'000;
    movie->Pause(false);
    EXPECT_TRUE(movie->Wait());
    clock.now += 100'000;
    EXPECT_FALSE(movie->Wait());
}

// What cannot be played is refused with a reason: a missing file, bytes no demuxer takes, a file
// without video. A silent movie asked for its sound plays silent.
TEST(Movie, RefusesWhatItCannotPlay) {
    std::string error;
    EXPECT_FALSE(Movie::Open("/nonexistent/movie.bik", MovieSoundFormat{}, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    static const uint8_t junk[64] = {'B', 'I', 'K', 'i', 1, 2, 3};
    error.clear();
    EXPECT_FALSE(
        Movie::Open(std::make_unique<MemoryMovieSource>(junk, sizeof(junk)), MovieSoundFormat{}, &error));
    EXPECT_FALSE(error.empty());
    const std::string wav = zorva::test::BinaryDir() + "/movie_test_tone.wav";
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=0.1 '" + wav + "'").c_str()), 0);
    error.clear();
    EXPECT_FALSE(Movie::Open(wav.c_str(), MovieSoundFormat{}, &error));
    EXPECT_NE(error.find("no video stream"), std::string::npos) << error;
    std::remove(wav.c_str());
    MovieSoundFormat sound;
    sound.track = 0;
    auto silent = Movie::Open(TestMovie().c_str(), sound, &error);
    ASSERT_TRUE(silent) << error;
    EXPECT_FALSE(silent->HasSound());
    // Up to eight output channels; a track the file does not have plays silent.
    struct SoundCase {
        uint32_t track;
        int32_t channels;
        bool sound;
    };
    for (const SoundCase& c : {SoundCase{0, 8, true}, SoundCase{0, 9, false}, SoundCase{1, 2, false},
                               SoundCase{MovieSoundFormat::kNoTrack, 2, false}}) {
        sound.track = c.track;
        sound.channels = c.channels;
        auto movie = Movie::Open(BootMovie().c_str(), sound, &error);
        ASSERT_TRUE(movie) << error;
        EXPECT_EQ(movie->HasSound(), c.sound) << c.track << " " << c.channels;
    }
}

// Pictures up to 8192 texels wide are taken, wider ones refused.
TEST(Movie, TakesPicturesUpToTheLargestEdge) {
    ZORVA_REQUIRE_OUTSIDE(zorva::test::HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    for (const int width : {8192, 8194}) {
        const std::string path = zorva::test::BinaryDir() + "/movie_test_wide.mkv";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i color=size=" + std::to_string(width) +
            "x2:duration=0.04 -c:v ffv1 -pix_fmt yuv420p -f matroska '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string error;
        auto movie = Movie::Open(path.c_str(), MovieSoundFormat{}, &error);
        EXPECT_EQ(movie != nullptr, width == 8192) << width << " " << error;
        if (!movie) {
            EXPECT_NE(error.find("picture size"), std::string::npos) << error;
        }
        std::remove(path.c_str());
    }
}

// A file cut short still claims its 16 frames; the frames after the cut cannot be had, and the last frame
// decoded becomes the last of the movie.
TEST(Movie, AStreamCutShortEndsAtItsLastFrame) {
    std::ifstream in(TestMovie(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4000u);
    bytes.resize(bytes.size() / 2);
    std::string error;
    auto movie = Movie::Open(std::make_unique<MemoryMovieSource>(bytes.data(), bytes.size()),
                             MovieSoundFormat{}, &error);
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->FrameCount(), 16u);
    uint32_t decoded = 0;
    while (movie->DoFrame() && decoded < 20) {
        ++decoded;
        movie->NextFrame();
    }
    EXPECT_GT(decoded, 0u);
    EXPECT_LT(decoded, 16u);
    EXPECT_EQ(movie->FrameCount(), decoded);
    EXPECT_EQ(movie->FrameNumber(), decoded);
    EXPECT_EQ(movie->DecodeErrors(), 1u);
}

// The memory source reads what a file would give, so a movie opens from bytes alike.
TEST(Movie, OpensFromMemoryAsFromTheFile) {
    std::ifstream in(TestMovie(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    std::string error;
    auto fromMemory = Movie::Open(std::make_unique<MemoryMovieSource>(bytes.data(), bytes.size()),
                                  MovieSoundFormat{}, &error);
    auto fromFile = Movie::Open(TestMovie().c_str(), MovieSoundFormat{}, &error);
    ASSERT_TRUE(fromMemory && fromFile) << error;
    EXPECT_EQ(fromMemory->FrameCount(), 16u);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(fromMemory->DoFrame());
        ASSERT_TRUE(fromFile->DoFrame());
        fromMemory->NextFrame();
        fromFile->NextFrame();
        EXPECT_TRUE(Packed(fromMemory->FrameSet(fromMemory->FrameNumber())) ==
                    Packed(fromFile->FrameSet(fromFile->FrameNumber())));
    }
}

}  // namespace
}  // namespace compat
