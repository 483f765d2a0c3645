// The movie texture ("MOVI"): the movies scene's pipeline. It owns the open movie, decodes a frame when
// the movie's clock says one is due, copies its three planes into textures (by the frame number's
// parity, so the frame drawn is not overwritten by the next copy) and converts them with
// "VEXO_BinkMovie" into its colour target "ColorMap", which the screen fade pass or a menu's material
// shows.
//
// The game thread (the movie manager) asks for movies through the flags word and reads what the render
// side reports there and in frameReady. Every change of the flags is made under the lock; the render
// side may test a bit without it (the word is atomic).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/render/pipelines/meta/pipeline.h"

namespace compat {
class Movie;
}
class oxAudioModule;
class oxGfxPCDevice;
class oxGfxPCRenderTarget;
class oxGfxPCTexture;
class oxGfxResource;
class oxLogChannel;
class CMovieSound;
struct oxGfxGenericDisplayList;

// Where the movies' sound goes (the audio library's output, its rate and channel count); false or unset:
// movies play silent. Set once at start-up, asked on the render side when the texture is initialised.
extern bool (*g_MovieSoundOutput)(oxAudioModule** parent, int32_t* rate, int32_t* channels);

class CMovieTexture : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("MOVI");
    // Texture flags.
    static constexpr uint32_t kOpenRequested = 0x001;
    static constexpr uint32_t kPaused = 0x002;
    static constexpr uint32_t kPlayRequested = 0x004;
    static constexpr uint32_t kStopRequested = 0x008;
    static constexpr uint32_t kLoop = 0x020;
    static constexpr uint32_t kPlaying = 0x040;
    static constexpr uint32_t kClosed = 0x080;
    static constexpr uint32_t kEnded = 0x100;
    // What the scene manager opens movies with.
    static constexpr uint32_t kSceneOpenFlags = 0x4000;
    static constexpr uint16_t kNoSoundTrack = 0xFFFF;
    static constexpr int kTracks = 12;
    // The plane textures: one level of L8 texels, dynamic (the device is given the usage bits it knows).
    static constexpr uint32_t kPlaneFormat = 9;
    static constexpr uint32_t kPlaneUsage = 0x1000200;
    static constexpr uint32_t kPlaneLockFlags = 0x2000;

    struct QuadVertex {
        float x, y, u, v;
    };
    static const QuadVertex kQuad[4];

    CMovieTexture();
    ~CMovieTexture() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return true; }
    const char* GetName() const override { return "Movie Pipeline"; }

    // ---- Render side.
    // Builds the conversion resources (the shader, the output material); the texture stays disabled until
    // they can be had (tried again each update).
    uint32_t Init() override;
    uint32_t Update() override;
    uint32_t Render(oxGfxViewContext& context) override;
    uint32_t PostRender(oxGfxViewContext& context) override;
    // Gives back the movie, the textures, the target and the materials.
    virtual void Release();
    // Copies the decoded frame's planes into the plane textures of the current frame number's parity.
    virtual void CopyFrame();
    virtual bool InitSoundSystem();

    // ---- Game side.
    // The movie file (a game path) must exist; then its name is kept, every flag but loop cleared, and
    // open-requested set.
    virtual bool Open(const char* path);
    void SetFlags(uint32_t bits);
    void ClearFlags(uint32_t bits);
    void AssignFlag(uint32_t bit, bool on);
    uint32_t Flags() const { return flags.load(std::memory_order_acquire); }
    bool FrameReady();
    // Playing with a converted frame in the colour target (either thread).
    bool ShowsPicture();
    // The colour target's texture, read under the lock (null without one).
    oxGfxPCTexture* TargetTexture();
    void SetVolume(int32_t value) { volume.store(value, std::memory_order_relaxed); }
    void SetVolumeScale(float value);
    void SetSoundTrack(uint16_t track) { soundTrack.store(track, std::memory_order_relaxed); }

    // The sound goes to this module's children (the audio library's output through a channel adapter),
    // at the output's rate and channel count; null: silent.
    void SetSoundOutput(oxAudioModule* parent, int32_t rate, int32_t channels);
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    // The clock the movies opened from now on are paced by (null: the steady clock).
    void SetMovieClock(int64_t (*clock)(void*), void* user) {
        clock_ = clock;
        clockUser_ = user;
    }

    // Render-side reads for tests and the report.
    const compat::Movie* CurrentMovie() const { return movie_.get(); }
    oxGfxPCTexture* PlaneTexture(uint32_t parity, uint32_t plane) const {
        return planes_[parity & 1][plane % 3];
    }
    uint32_t FramesConverted() const { return converted_.load(std::memory_order_relaxed); }
    // Render side, after a screenshot is written: logs the movie frame whose picture the colour target
    // holds, "Movie <name>: frame <n> of <count> in <shot>" (nothing while no movie has a picture).
    void ReportShot(const char* shot);
    // The volume the movie's tracks play at: volume x volumeScale, truncated.
    int32_t TrackVolume() const;

    std::mutex lock;
    uint32_t openFlags = kSceneOpenFlags;
    std::string name;  // the host path of the movie to open
    uint8_t enabled = 0;
    uint32_t frameCounter = 0;
    uint8_t hasFrame = 0;
    std::atomic<uint32_t> flags{0};
    uint32_t frameReady = 0;  // under the lock
    uint32_t width = 0, height = 0;
    std::atomic<int32_t> volume{0};
    std::atomic<float> volumeScale{1.0f};
    std::atomic<uint16_t> soundTrack{kNoSoundTrack};
    oxLogChannel* log = nullptr;

  protected:
    // Hooks: before each decoded frame, after a close, on release.
    virtual void BeforeFrame() {}
    virtual void AfterClose() {}
    virtual void OnRelease() {}
    virtual bool NoSoundTrack() { return false; }
    virtual void SelectSoundTrack() {}

  private:
    bool BuildResources();
    void OpenMovie();
    void CloseMovie();
    void ApplyVolumes();
    bool MakePlanes();
    void DropPlanes();
    void Convert(oxGfxViewContext& context);
    oxGfxPCDevice* Device() const;

    std::unique_ptr<compat::Movie> movie_;
    std::string shown_;  // the file name the log lines give
    oxGfxResource* vertexShader_ = nullptr;
    oxGfxResource* pixelShader_ = nullptr;
    oxGfxGenericDisplayList* layout_ = nullptr;  // the conversion quad's vertex layout
    oxGfxPCTexture* planes_[2][3] = {};          // by parity: Y, Cr, Cb
    oxGfxPCRenderTarget* target_ = nullptr;
    oxGfxPCDevice* device_ = nullptr;
    std::atomic<uint32_t> converted_{0};
    uint32_t drawnFrame_ = 0;  // the frame (from 1) the colour target holds; 0: none since the open
    bool stopPaused_ = false;  // the stop's pause is done: the next update closes
    int64_t (*clock_)(void*) = nullptr;
    void* clockUser_ = nullptr;

    oxAudioModule* soundParent_ = nullptr;
    int32_t soundRate_ = 0, soundChannels_ = 0;
    CMovieSound* sound_ = nullptr;  // in the audio library's heap
};
