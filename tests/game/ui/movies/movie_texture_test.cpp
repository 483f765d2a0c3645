#include "game/ui/movies/movie_texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "compat/file/disk.h"
#include "compat/gfx/recording.h"
#include "compat/movie/movie.h"
#include "engine/audio/module.h"
#include "engine/audio/oxaudio.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "support/outside_tools.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

// The demo's own conversion shader, from its sources.
std::string MovieManifest() {
    const std::string dir = zorva::test::SourceDir() + "/content/shaders/";
    const std::string vs = zorva::test::ReadFile(dir + "bink_movie.vsh");
    const std::string ps = zorva::test::ReadFile(dir + "bink_movie.psh");
    return "{\"offline\": {\"shaders\": [{\"name\": \"VEXO_BinkMovie\", \"kind\": 0, \"vs\": " + Quoted(vs) +
           ", \"ps\": " + Quoted(ps) +
           ", \"ps_symbols\": [{\"name\": \"BinkYMap\", \"sampler\": 0}, {\"name\": \"BinkCrMap\", "
           "\"sampler\": "
           "1}, {\"name\": \"BinkCbMap\", \"sampler\": 2}]}], \"kinds\": [{\"name\": \"VEXO_BinkMovie\", "
           "\"kinds\": 1}]}}";
}

std::vector<uint8_t> FfmpegFrames(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* pipe =
        popen(("ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt yuv420p -").c_str(), "r");
    if (!pipe) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    pclose(pipe);
    return bytes;
}

struct Clock {
    int64_t now = 5'000'000;
    static int64_t Read(void* self) { return static_cast<Clock*>(self)->now; }
};

constexpr const char* kTestMovie = "\\content\\generated\\movies\\testsrc16.mkv";
constexpr const char* kBootMovie = "\\game-root\\Movies\\DOVRA.BIK";

class MovieTextureTest : public testing::Test {
  protected:
    MovieTextureTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open((dir / "gfx.log").c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        shadertest::BuildCache(MovieManifest(), dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        compat::SetGameRoot(zorva::test::BinaryDir().c_str());
        texture = std::make_unique<CMovieTexture>();
        texture->SetDevice(&wrapper);
        texture->SetMovieClock(Clock::Read, &clock);
        context.viewport.width = 640;
        context.viewport.height = 480;
    }
    ~MovieTextureTest() override {
        texture.reset();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    // The render side's frame: update, draw, post-render.
    void Frame() {
        texture->Update();
        Render();
        texture->PostRender(context);
    }
    void Render() {
        wrapper.BeginScene();
        texture->Render(context);
        wrapper.EndScene();
    }
    // Opens a movie, asked to play: the frame that opens it; the next starts it and draws its first frame.
    void Play(const char* path, uint32_t extra = 0) {
        ASSERT_TRUE(texture->Open(path));
        texture->SetFlags(CMovieTexture::kPlayRequested | extra);
        Frame();
        ASSERT_NE(texture->CurrentMovie(), nullptr);
        ASSERT_FALSE(texture->Flags() & CMovieTexture::kOpenRequested);
    }
    // The plane textures of a parity, read back as ffmpeg lays a frame out (Y, Cb, Cr).
    std::vector<uint8_t> Planes(uint32_t parity) {
        std::vector<uint8_t> out;
        for (uint32_t plane : {0u, 2u, 1u}) {
            oxGfxPCTexture* t = texture->PlaneTexture(parity, plane);
            void* bits = nullptr;
            uint32_t pitch = 0;
            if (!t || t->LockSurface(0, &bits, &pitch) != 0) return {};
            for (uint32_t row = 0; row < t->height; ++row)
                out.insert(out.end(), static_cast<uint8_t*>(bits) + row * pitch,
                           static_cast<uint8_t*>(bits) + row * pitch + t->width);
            t->UnlockSurface(0);
        }
        return out;
    }

    zorva::test::TempDir dir;
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    std::unique_ptr<CMovieTexture> texture;
    oxGfxViewContext context;
    Clock clock;
};

// Each frame the texture draws is copied into the plane textures of its frame number's parity, equal to
// what ffmpeg decodes; the last frame ends a movie that does not loop, after 15 conversions.
TEST_F(MovieTextureTest, CopiesEachFrameByParityAndEndsAtTheLast) {
    ZORVA_REQUIRE_OUTSIDE(zorva::test::HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    const std::vector<uint8_t> reference =
        FfmpegFrames(zorva::test::BinaryDir() + "/content/generated/movies/testsrc16.mkv");
    const size_t frameBytes = 64 * 48 * 3 / 2;
    ASSERT_EQ(reference.size(), 16 * frameBytes);
    Play(kTestMovie);
    ASSERT_TRUE(texture->enabled);
    ASSERT_NE(texture->PlaneTexture(0, 0), nullptr);
    EXPECT_EQ(texture->PlaneTexture(0, 0)->width, 64u);
    EXPECT_EQ(texture->PlaneTexture(1, 1)->width, 32u);
    EXPECT_EQ(texture->PlaneTexture(1, 2)->height, 24u);
    EXPECT_EQ(texture->PlaneTexture(0, 0)->format, CMovieTexture::kPlaneFormat);
    ASSERT_NE(texture->TargetTexture(), nullptr);
    for (uint32_t frame = 1; frame <= 15; ++frame) {
        Frame();
        ASSERT_EQ(texture->CurrentMovie()->FrameNumber(), frame + 1);
        EXPECT_TRUE(Planes((frame + 1) & 1) ==
                    std::vector<uint8_t>(reference.begin() + (frame - 1) * frameBytes,
                                         reference.begin() + frame * frameBytes))
            << "frame " << frame;
        // From the second frame drawn on, the picture is ready.
        EXPECT_EQ(texture->FrameReady(), frame >= 2) << frame;
        // Not due yet: nothing more is drawn in a second frame at the same time.
        Render();
        EXPECT_EQ(texture->FramesConverted(), frame);
        clock.now += 100'000;
    }
    EXPECT_FALSE(texture->Flags() & CMovieTexture::kEnded);
    Frame();
    EXPECT_TRUE(texture->Flags() & CMovieTexture::kEnded);
    EXPECT_TRUE(texture->CurrentMovie()->Paused());  // its clock and sound stop with it
    EXPECT_FALSE(texture->Flags() & CMovieTexture::kPlaying);
    EXPECT_EQ(texture->FramesConverted(), 15u);
    EXPECT_FALSE(texture->FrameReady());
}

// The conversion draws the quad with the plane textures of the frame's parity on the shader's samplers:
// "BinkYMap" on 0, "BinkCrMap" on 1, "BinkCbMap" on 2, and gives them back after the draw.
TEST_F(MovieTextureTest, TheConversionBindsThePlanesOfTheFramesParity) {
    Play(kTestMovie);
    for (int frame = 0; frame < 2; ++frame) {
        const size_t before = compat::gfx::AsRecording(raw)->Log().Calls().size();
        Frame();
        clock.now += 100'000;
        const auto& calls = compat::gfx::AsRecording(raw)->Log().Calls();
        const uint32_t parity = texture->CurrentMovie()->FrameNumber() & 1;
        std::vector<const void*> bound(3, nullptr);
        size_t draws = 0;
        for (size_t i = before; i < calls.size(); ++i) {
            if (calls[i].id() == compat::gfx::CallId::DrawPrimitiveUP) ++draws;
            if (calls[i].id() == compat::gfx::CallId::SetTexture && calls[i].U32At(0) < 3 && draws == 0)
                bound[calls[i].U32At(0)] = calls[i].ObjectAt(1);
        }
        EXPECT_EQ(draws, 1u);
        for (uint32_t plane = 0; plane < 3; ++plane)
            EXPECT_EQ(bound[plane], texture->PlaneTexture(parity, plane)->DeviceTexture())
                << frame << " " << plane;
    }
}

// A module the movie's sound is mixed into, as the audio output is.
class MixRoot final : public oxAudioModule {
  public:
    MixRoot() : oxAudioModule(0, 2) {}
};

// The movie's sound reaches the module it is given through a channel adapter, in the mixer's units (16-bit
// sample values) times the gain above it; once the decoded sound runs out the rest of the block is silent.
TEST_F(MovieTextureTest, TheSoundIsMixedUnderTheOutputAtItsGain) {
    alignas(128) static char region[kAudioHeapSize];
    oxAudioHeapInit(region);
    {
        MixRoot* root = new (std::nothrow) MixRoot;
        ASSERT_NE(root, nullptr);
        root->gain = 0.5f;
        texture->SetSoundOutput(root, 48000, 2);
        texture->SetVolume(32768);
        texture->SetSoundTrack(0);
        Play(kBootMovie);
        for (int i = 0; i < 10 && texture->CurrentMovie()->SoundQueued() < 2048; ++i) {
            Frame();
            clock.now += 40'000;
        }
        const compat::Movie* movie = texture->CurrentMovie();
        ASSERT_TRUE(movie && movie->HasSound());
        const uint32_t queued = movie->SoundQueued();
        ASSERT_GT(queued, 64u);
        // What the movie holds, read the same way from a second copy of the file.
        compat::MovieSoundFormat format;
        format.track = 0;
        format.rate = 48000;
        std::string error;
        auto copy = compat::Movie::Open((zorva::test::BinaryDir() + "/game-root/Movies/DOVRA.BIK").c_str(),
                                        format, &error);
        ASSERT_TRUE(copy) << error;
        for (int i = 0; i < 10 && copy->SoundQueued() < 64; ++i) {
            copy->DoFrame();
            copy->NextFrame();
        }
        std::vector<float> expected(2 * 64);
        ASSERT_EQ(copy->ReadSound(expected.data(), 64), 64u);
        std::vector<float> mix(2 * 64, 0.0f);
        oxAudioRenderContext context;
        context.data = mix.data();
        context.frames = 64;
        ::Render(root, context);
        for (size_t k = 0; k < 64; ++k)
            for (size_t c = 0; c < 2; ++c)
                EXPECT_FLOAT_EQ(mix[c * 64 + k], expected[k * 2 + c] * 32768.0f * 0.5f) << k << " " << c;
        // The rest of what was decoded, then silence where the sound has run out.
        std::vector<float> block(2 * 1024, 0.0f);
        uint32_t left = queued - 64;
        while (left > 1024) {
            std::fill(block.begin(), block.end(), 0.0f);
            context.data = block.data();
            context.frames = 1024;
            ::Render(root, context);
            left -= 1024;
        }
        std::fill(block.begin(), block.end(), 0.0f);
        context.data = block.data();
        context.frames = 1024;
        ::Render(root, context);
        for (size_t c = 0; c < 2; ++c)
            for (size_t k = left; k < 1024; ++k)
                ASSERT_EQ(block[c * 1024 + k], 0.0f) << "frame " << k << " channel " << c << " of " << left;
        texture->SetSoundOutput(nullptr, 0, 0);
        delete root;
    }
    oxAudioHeapInit(nullptr);
}

// A looping movie never ends: past its last frame it starts again from the first.
TEST_F(MovieTextureTest, ALoopingMovieNeverEnds) {
    Play(kTestMovie, CMovieTexture::kLoop);
    for (int i = 0; i < 40; ++i) {
        Frame();
        clock.now += 100'000;
    }
    EXPECT_FALSE(texture->Flags() & CMovieTexture::kEnded);
    EXPECT_TRUE(texture->Flags() & CMovieTexture::kPlaying);
    EXPECT_EQ(texture->FramesConverted(), 40u);
    EXPECT_EQ(texture->CurrentMovie()->FrameNumber(), 41u - 32u);
}

// Late frames are dropped: three periods late, the texture decodes and skips to the frame that is due.
TEST_F(MovieTextureTest, LateFramesAreSkipped) {
    Play(kTestMovie);
    Frame();
    clock.now += 350'000;
    Frame();
    EXPECT_EQ(texture->FramesConverted(), 2u);
    EXPECT_EQ(texture->CurrentMovie()->FrameNumber(), 5u);
}

// A stop pauses the movie in the first update and closes it in the next; the plane textures are kept for
// a movie of the same size and made again for another size; the tracks play at volume x scale.
TEST_F(MovieTextureTest, StopsInTwoStepsAndRemakesPlanesOnlyForAnotherSize) {
    Play(kTestMovie);
    Frame();
    oxGfxPCTexture* y = texture->PlaneTexture(0, 0);
    texture->SetFlags(CMovieTexture::kStopRequested);
    texture->Update();
    EXPECT_TRUE(texture->Flags() & CMovieTexture::kPaused);
    EXPECT_FALSE(texture->Flags() & CMovieTexture::kClosed);
    EXPECT_NE(texture->CurrentMovie(), nullptr);
    Render();  // a stop-requested movie draws nothing
    EXPECT_EQ(texture->FramesConverted(), 1u);
    texture->Update();
    EXPECT_TRUE(texture->Flags() & CMovieTexture::kClosed);
    EXPECT_FALSE(texture->Flags() & (CMovieTexture::kPlaying | CMovieTexture::kStopRequested));
    EXPECT_EQ(texture->CurrentMovie(), nullptr);
    EXPECT_EQ(texture->TargetTexture(), nullptr);

    Play(kTestMovie);
    EXPECT_EQ(texture->PlaneTexture(0, 0), y);
    texture->SetVolume(12288);
    texture->SetVolumeScale(0.5f);
    texture->SetSoundTrack(0);
    Play(kBootMovie);
    EXPECT_NE(texture->PlaneTexture(0, 0), nullptr);
    EXPECT_EQ(texture->PlaneTexture(0, 0)->width, 320u);
    EXPECT_EQ(texture->PlaneTexture(1, 2)->height, 90u);
    EXPECT_EQ(texture->width, 320u);
    Frame();
    for (int track = 0; track < CMovieTexture::kTracks; ++track)
        EXPECT_EQ(texture->CurrentMovie()->Volume(track), 6144) << track;
}

// A file that exists but no demuxer reads is reported ended at once, so that no movie holds the manager.
TEST_F(MovieTextureTest, AFileThatCannotBeOpenedEndsAtOnce) {
    const std::string junk = zorva::test::BinaryDir() + "/movie_texture_junk.bik";
    {
        FILE* f = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a movie at all, just some bytes", f);
        std::fclose(f);
    }
    ASSERT_TRUE(texture->Open("\\movie_texture_junk.bik"));
    texture->Update();
    EXPECT_TRUE(texture->Flags() & CMovieTexture::kEnded);
    EXPECT_EQ(texture->CurrentMovie(), nullptr);
    std::remove(junk.c_str());
    EXPECT_FALSE(texture->Open("\\movie_texture_junk.bik"));
}

// The game thread changes the flags, asks for movies and reads the frame word and the target while the
// render side updates, draws and publishes: every change is made under the lock, and the render side's
// unlocked reads of single bits are of the atomic word (the thread tests run this under TSan).
TEST_F(MovieTextureTest, GameThreadRequestsRaceNothingOnTheRenderSide) {
    Play(kTestMovie, CMovieTexture::kLoop);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> reopened{0};
    std::thread game([&] {
        uint32_t turn = 0;
        uint32_t convertedAtOpen = 0;
        while (!done.load()) {
            texture->AssignFlag(CMovieTexture::kLoop, true);
            texture->FrameReady();
            texture->TargetTexture();
            texture->ShowsPicture();
            texture->SetVolume(12288);
            texture->SetVolumeScale(0.5f);
            texture->SetSoundTrack(0);
            // Now and then the movie is stopped and asked for again, as the manager does: once the render
            // side has drawn a frame of the last opening, so a game thread that outruns a starved render
            // thread cannot keep the movie from ever playing.
            if (++turn % 64 == 0 && texture->FramesConverted() > convertedAtOpen) {
                texture->SetFlags(CMovieTexture::kStopRequested);
                while (!done.load() && !(texture->Flags() & CMovieTexture::kClosed))
                    std::this_thread::yield();
                convertedAtOpen = texture->FramesConverted();
                if (texture->Open(kTestMovie)) texture->SetFlags(CMovieTexture::kPlayRequested);
                reopened.fetch_add(1);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 300; ++i) {
        Frame();
        clock.now += 100'000;
    }
    done.store(true);
    game.join();
    EXPECT_GT(texture->FramesConverted(), 0u);
    // Whatever was last asked for is answered within a few frames: the movie plays again.
    texture->ClearFlags(CMovieTexture::kStopRequested);
    if (!(texture->Flags() & CMovieTexture::kPlaying)) {
        ASSERT_TRUE(texture->Open(kTestMovie));
        texture->SetFlags(CMovieTexture::kPlayRequested);
    }
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(texture->Flags() & CMovieTexture::kPlaying);
}

}  // namespace
