#include "game/ui/movies/movie_texture.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "compat/file/disk.h"
#include "compat/gfx/types.h"
#include "compat/movie/movie.h"
#include "engine/audio/module.h"
#include "engine/audio/router.h"
#include "engine/platform/oxlib.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/devicemaps.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/viewcontext.h"

namespace {

using compat::gfx::RenderState;

constexpr uint32_t kTriangleStrip = 4;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kPoolDefault = 0;
constexpr uint32_t kAddressClamp = 2;  // the engine's clamp
// The conversion quad's layout: position and texture coordinate, two floats each.
constexpr uint32_t kPositionElement = MakeVertexElement(1, 0, 0, 0, 0);
constexpr uint32_t kUvElement = MakeVertexElement(1, 0, 5, 0, 8);

struct Names {
    oxGfxHashcode shader = oxGfxHashcode::FromString("VEXO_BinkMovie");
    // In the order of the plane textures: Y, Cr, Cb.
    oxGfxHashcode planes[3] = {oxGfxHashcode::FromString("BinkYMap"), oxGfxHashcode::FromString("BinkCrMap"),
                               oxGfxHashcode::FromString("BinkCbMap")};
};
const Names& NamesOnce() {
    static const Names names;
    return names;
}

const char* BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

// The movie's sound, pulled by the mixing thread: planar blocks in the mixer's units (16-bit sample
// values), one plane per channel.
class CMovieSound final : public oxAudioModule {
  public:
    explicit CMovieSound(int32_t channels)
        : oxAudioModule(0, channels), block_(size_t(channels) * kMaxFrames), interleaved_(block_.size()) {
        SetName("Movie");
    }
    // Render side: the movie played (null: none). The mixing thread may be reading the one before.
    void SetMovie(compat::Movie* movie) {
        std::lock_guard<oxAudioMutexPC> hold(lock);
        movie_ = movie;
    }
    bool IsActive(oxAudioRenderContext&) override { return movie_ != nullptr; }
    float* Process(oxAudioRenderContext& context) override {
        const int32_t frames = std::min(context.frames, kMaxFrames);
        const int32_t channels = outputChannels;
        const float scale = 32768.0f * context.gain;
        std::fill(block_.begin(), block_.end(), 0.0f);
        const uint32_t got = movie_ ? movie_->ReadSound(interleaved_.data(), uint32_t(frames)) : 0;
        for (uint32_t k = 0; k < got; ++k)
            for (int32_t c = 0; c < channels; ++c)
                block_[size_t(c) * size_t(frames) + k] = interleaved_[size_t(k) * channels + c] * scale;
        return block_.data();
    }

  private:
    compat::Movie* movie_ = nullptr;
    std::vector<float> block_;
    std::vector<float> interleaved_;
};

bool (*g_MovieSoundOutput)(oxAudioModule** parent, int32_t* rate, int32_t* channels) = nullptr;

const CMovieTexture::QuadVertex CMovieTexture::kQuad[4] = {{-1.0f, -1.0f, 0.0f, 1.0f},
                                                           {1.0f, -1.0f, 1.0f, 1.0f},
                                                           {-1.0f, 1.0f, 0.0f, 0.0f},
                                                           {1.0f, 1.0f, 1.0f, 0.0f}};

CMovieTexture::CMovieTexture() : oxGfxPipeline(kTag) {}

CMovieTexture::~CMovieTexture() {
    Release();
    Terminate();
}

oxGfxPCDevice* CMovieTexture::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

// ---- Game side ------------------------------------------------------------------------------------------

void CMovieTexture::SetFlags(uint32_t bits) {
    std::lock_guard<std::mutex> hold(lock);
    flags.fetch_or(bits, std::memory_order_acq_rel);
}

void CMovieTexture::ClearFlags(uint32_t bits) {
    std::lock_guard<std::mutex> hold(lock);
    flags.fetch_and(~bits, std::memory_order_acq_rel);
}

void CMovieTexture::AssignFlag(uint32_t bit, bool on) {
    on ? SetFlags(bit) : ClearFlags(bit);
}

bool CMovieTexture::FrameReady() {
    std::lock_guard<std::mutex> hold(lock);
    return frameReady != 0;
}

bool CMovieTexture::ShowsPicture() {
    std::lock_guard<std::mutex> hold(lock);
    return (flags.load(std::memory_order_relaxed) & kPlaying) && target_ && frameReady;
}

oxGfxPCTexture* CMovieTexture::TargetTexture() {
    std::lock_guard<std::mutex> hold(lock);
    return target_ ? target_->Texture() : nullptr;
}

void CMovieTexture::SetVolumeScale(float value) {
    volumeScale.store(value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value, std::memory_order_relaxed);
}

int32_t CMovieTexture::TrackVolume() const {
    return int32_t(float(volume.load(std::memory_order_relaxed)) *
                   volumeScale.load(std::memory_order_relaxed));
}

bool CMovieTexture::Open(const char* path) {
    char host[compat::kHostPathMax];
    struct stat status;
    if (!path || !compat::HostPath(path, host, sizeof(host)) || stat(host, &status) != 0 ||
        !S_ISREG(status.st_mode))
        return false;
    std::lock_guard<std::mutex> hold(lock);
    // The render side reads the name only once it has seen open-requested, set after it.
    name = host;
    flags.store((flags.load(std::memory_order_relaxed) & kLoop) | kOpenRequested, std::memory_order_release);
    return true;
}

void CMovieTexture::SetSoundOutput(oxAudioModule* parent, int32_t rate, int32_t channels) {
    if (sound_) {
        oxAudioModule* adapter = sound_->Parent();
        if (adapter) {
            if (oxAudioModule* above = adapter->Parent()) {
                std::lock_guard<oxAudioMutexPC> hold(above->lock);
                above->RemoveChild(adapter);
            }
            {
                std::lock_guard<oxAudioMutexPC> hold(adapter->lock);
                adapter->RemoveChild(sound_);
            }
            delete adapter;
        }
        delete std::exchange(sound_, nullptr);
    }
    soundParent_ = parent;
    soundRate_ = rate;
    soundChannels_ = channels;
    if (!parent || rate <= 0 || channels <= 0) return;
    // A stereo movie sound adapted to the output's channels.
    sound_ = new (std::nothrow) CMovieSound(2);
    auto* adapter = sound_ ? new (std::nothrow) oxAudioChannelAdapter(2, channels) : nullptr;
    if (!adapter) {
        delete std::exchange(sound_, nullptr);
        if (log) log->Error("Movies: no audio memory for their sound, movies play silent\n");
        return;
    }
    adapter->SetName("Movie adapter");
    {
        std::lock_guard<oxAudioMutexPC> hold(adapter->lock);
        adapter->AddChild(sound_);
    }
    std::lock_guard<oxAudioMutexPC> hold(parent->lock);
    parent->AddChild(adapter);
}

// ---- Render side ----------------------------------------------------------------------------------------

uint32_t CMovieTexture::Init() {
    oxGfxPipeline::Init();
    BuildResources();
    return 0;
}

bool CMovieTexture::BuildResources() {
    if (enabled) return true;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!shaders || !shaders->HasShader(NamesOnce().shader)) return false;
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    if (shaders->GetShader(oxGfxHashcode(uint64_t{0}), &vertex, &pixel, 0, NamesOnce().shader) != 0 ||
        !dynamic_cast<oxGfxD3DVertexShader*>(vertex) || !dynamic_cast<oxGfxD3DPixelShader*>(pixel))
        return false;
    if (!layout_) {
        oxGfxStreamDecl stream;
        stream.Append(kPositionElement);
        stream.Append(kUvElement);
        layout_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
        if (!layout_) return false;
    }
    vertexShader_ = vertex;
    pixelShader_ = pixel;
    enabled = InitSoundSystem() ? 1 : 0;
    return enabled != 0;
}

bool CMovieTexture::InitSoundSystem() {
    oxAudioModule* parent = nullptr;
    int32_t rate = 0, channels = 0;
    if (!sound_ && g_MovieSoundOutput && g_MovieSoundOutput(&parent, &rate, &channels))
        SetSoundOutput(parent, rate, channels);
    return true;
}

uint32_t CMovieTexture::Update() {
    const uint32_t now = flags.load(std::memory_order_acquire);
    if (!enabled && !BuildResources()) {
        // Without the conversion shader nothing plays, but every request is answered, so that the
        // manager's states go on: a movie asked for has ended at once, a stop closes it.
        std::lock_guard<std::mutex> hold(lock);
        uint32_t next = now;
        if (now & kStopRequested) next = (next & ~(kPlaying | kStopRequested)) | kClosed | kPaused;
        if (now & kOpenRequested) next = (next & ~kOpenRequested) | kEnded | kPaused;
        if (next != now) flags.store(next, std::memory_order_release);
        return 0;
    }
    if (now & kStopRequested) {
        if (!stopPaused_) {
            // The first frame pauses, the next closes.
            stopPaused_ = true;
            SetFlags(kPaused);
            if (movie_) movie_->Pause(true);
            return 0;
        }
        stopPaused_ = false;
        CloseMovie();
        frameCounter = 0;
        drawnFrame_ = 0;
        hasFrame = 0;
        std::lock_guard<std::mutex> hold(lock);
        flags.store((flags.load(std::memory_order_relaxed) & ~(kPlaying | kStopRequested)) | kClosed,
                    std::memory_order_release);
        return 0;
    }
    if (now & kOpenRequested) {
        CloseMovie();
        OpenMovie();
        ClearFlags(kOpenRequested);
        frameCounter = 0;
        drawnFrame_ = 0;
        hasFrame = 0;
        return 0;
    }
    if ((now & kPlayRequested) && movie_) {
        std::lock_guard<std::mutex> hold(lock);
        flags.store((flags.load(std::memory_order_relaxed) | kPlaying) & ~kPlayRequested,
                    std::memory_order_release);
    }
    return 0;
}

void CMovieTexture::OpenMovie() {
    std::string path;
    {
        std::lock_guard<std::mutex> hold(lock);
        path = name;
    }
    // The audio library may have started after the texture was initialised.
    if (!sound_) InitSoundSystem();
    compat::MovieSoundFormat format;
    const uint16_t track = soundTrack.load(std::memory_order_relaxed);
    // No track chosen: the movie's own first track plays.
    if (track != kNoSoundTrack) {
        SelectSoundTrack();
        format.track = track;
    } else {
        NoSoundTrack();
        format.track = 0;
    }
    if (sound_) {
        format.rate = soundRate_;
        format.channels = 2;
    } else {
        format.track = compat::MovieSoundFormat::kNoTrack;  // nowhere to play it
    }
    shown_ = BaseName(path);
    std::string error;
    movie_ = compat::Movie::Open(path.c_str(), format, &error);
    if (!movie_) {
        // Nothing will play: the movie is reported ended at once, so that no movie holds its manager.
        if (log) log->Error("Movie %s cannot be played: %s\n", shown_.c_str(), error.c_str());
        SetFlags(kEnded | kPaused);
        return;
    }
    if (clock_) movie_->SetClock(clock_, clockUser_);
    ApplyVolumes();
    if (log)
        log->Message("Movie %s: %ux%u, %u frames at %g fps, %s\n", shown_.c_str(), movie_->Width(),
                     movie_->Height(), movie_->FrameCount(), movie_->FramesPerSecond(),
                     movie_->HasSound() ? "sound" : "silent");
    if (movie_->Width() != width || movie_->Height() != height || !planes_[0][0]) {
        width = movie_->Width();
        height = movie_->Height();
        if (!MakePlanes() && log) log->Error("Movie %s: its plane textures cannot be made\n", shown_.c_str());
    }
    if (!target_) {
        oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
        oxGfxPCRenderTarget* made = targets ? targets->GetOrCreateTarget(width, height, 0, 0, 0, 1) : nullptr;
        if (made && made->Surface() && oxGfxRenderTargetManager::Reserve(made) == 0) {
            made->AddRef();
            std::lock_guard<std::mutex> hold(lock);
            target_ = made;
        }
    }
    if (sound_) sound_->SetMovie(movie_.get());
}

void CMovieTexture::CloseMovie() {
    if (sound_) sound_->SetMovie(nullptr);
    if (movie_) {
        if (log)
            log->Message("Movie %s: stopped at frame %u of %u\n", shown_.c_str(), movie_->FrameNumber(),
                         movie_->FrameCount());
        movie_.reset();
    }
    oxGfxPCRenderTarget* target;
    {
        std::lock_guard<std::mutex> hold(lock);
        target = std::exchange(target_, nullptr);
    }
    if (target) {
        target->exclusive = 0;
        ReleaseGfxResource(target);
    }
    AfterClose();
}

void CMovieTexture::ApplyVolumes() {
    if (!movie_) return;
    const int32_t value = TrackVolume();
    for (int track = 0; track < kTracks; ++track)
        movie_->SetVolume(track, value);
}

bool CMovieTexture::MakePlanes() {
    DropPlanes();
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return false;
    for (uint32_t parity = 0; parity < 2; ++parity) {
        for (uint32_t plane = 0; plane < 3; ++plane) {
            auto* texture = static_cast<oxGfxPCTexture*>(
                manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCTexture::kType));
            if (!texture) return false;
            texture->AddRef();
            planes_[parity][plane] = texture;
            const uint32_t w = plane == 0 ? width : width / 2, h = plane == 0 ? height : height / 2;
            if (texture->Create(kPlaneFormat, ToD3DUsage(kPlaneUsage), kPoolDefault, 1, w, h, 1,
                                kGfxTexture2D, 0) != 0)
                return false;
            texture->SetStateBits(kGfxResourceLoaded);
        }
    }
    return true;
}

void CMovieTexture::DropPlanes() {
    for (auto& set : planes_)
        for (oxGfxPCTexture*& texture : set)
            if (oxGfxPCTexture* old = std::exchange(texture, nullptr)) ReleaseGfxResource(old);
}

uint32_t CMovieTexture::Render(oxGfxViewContext& context) {
    const uint32_t now = flags.load(std::memory_order_acquire);
    if (!enabled || !(now & kPlaying) || (now & kStopRequested) || !movie_) return 0;
    BeforeFrame();
    ApplyVolumes();
    if (movie_->Wait()) return 0;
    movie_->DoFrame();
    while (movie_->ShouldSkip()) {
        movie_->NextFrame();
        movie_->DoFrame();
    }
    if (!(now & kLoop) && movie_->FrameNumber() == movie_->FrameCount()) {
        hasFrame = 0;
        movie_->Pause(true);
        std::lock_guard<std::mutex> hold(lock);
        flags.store((flags.load(std::memory_order_relaxed) & ~kPlaying) | kPaused | kEnded,
                    std::memory_order_release);
        return 0;
    }
    movie_->NextFrame();
    CopyFrame();
    Convert(context);
    drawnFrame_ = movie_->FrameNumber() - 1;
    if (frameCounter >= 2) hasFrame = 1;
    return 0;
}

void CMovieTexture::CopyFrame() {
    if (!movie_) return;
    const uint32_t parity = movie_->FrameNumber() & 1;
    const compat::MovieFrameSet& set = movie_->FrameSet(parity);
    // Y, then Cb, then Cr.
    const compat::MoviePlane* from[3] = {&set.y, &set.cb, &set.cr};
    oxGfxPCTexture* into[3] = {planes_[parity][0], planes_[parity][2], planes_[parity][1]};
    for (int i = 0; i < 3; ++i) {
        oxGfxPCTexture* texture = into[i];
        if (!texture) continue;
        void* bits = nullptr;
        uint32_t pitch = 0;
        if (texture->LockSurface(0, &bits, &pitch) != 0 || !bits) continue;
        compat::CopyPlaneRows(*from[i], static_cast<uint8_t*>(bits), pitch, texture->height);
        texture->UnlockSurface(0);
    }
}

void CMovieTexture::Convert(oxGfxViewContext&) {
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache() || !target_ || !target_->Surface()) return;
    oxGfxPCCachedDevice& cache = *device->Cache();
    cache.SetRenderTargetCached(0, target_->Surface());
    for (uint32_t i = 1; i < 4; ++i)
        cache.SetRenderTargetCached(i, nullptr);
    device->SetDepthStencilSurface(nullptr);
    device->ApplyViewport({0, 0, width, height, 0.0f, 1.0f});
    cache.SetD3DRenderStateCached(RenderState::CullMode, kCullNone);
    cache.SetD3DRenderStateCached(RenderState::AlphaBlendEnable, 0);
    cache.SetD3DRenderStateCached(RenderState::AlphaTestEnable, 0);
    cache.SetD3DRenderStateCached(RenderState::ZEnable, 0);
    cache.SetD3DRenderStateCached(RenderState::ZWriteEnable, 0);
    oxGfxGenericDisplayList* layout = layout_;
    if (!layout) return;
    auto* vertex = static_cast<oxGfxD3DVertexShader*>(vertexShader_);
    auto* pixel = static_cast<oxGfxD3DPixelShader*>(pixelShader_);
    device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), layout->declaration);
    const uint32_t parity = movie_->FrameNumber() & 1;
    std::vector<uint32_t> bound;
    if (const oxGfxSamplerTable* samplers = pixel->SamplerTable()) {
        for (uint32_t plane = 0; plane < 3; ++plane) {
            const oxGfxSamplerTable::Entry* entry = samplers->FindSampler(NamesOnce().planes[plane]);
            if (entry == oxGfxSamplerTable::EmptyBinding() || !planes_[parity][plane]) continue;
            device->SetTexture(entry->stage, planes_[parity][plane]->DeviceTexture());
            device->SetSamplerFilter(entry->stage, 2, 2, 0);
            device->SetSamplerAddress(entry->stage, kAddressClamp, kAddressClamp, kAddressClamp);
            bound.push_back(entry->stage);
        }
    }
    cache.FlushShaderConstants();
    device->DrawPrimitiveUP(kTriangleStrip, 2, kQuad, sizeof(QuadVertex));
    for (uint32_t stage : bound)
        device->SetTexture(stage, nullptr);
    // The frame's colour and depth targets again, as the scenes after this one expect them.
    if (oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager) {
        if (oxGfxPCRenderTarget* main = targets->MainTarget(); main && main->Surface())
            cache.SetRenderTargetCached(0, main->Surface());
        if (oxGfxPCRenderTarget* depth = targets->DepthBufferTarget(); depth && depth->Surface())
            device->SetDepthStencilSurface(depth->Surface());
    }
    converted_.fetch_add(1, std::memory_order_relaxed);
}

void CMovieTexture::ReportShot(const char* shot) {
    if (!movie_ || !drawnFrame_ || !hasFrame || !log) return;
    log->Message("Movie %s: frame %u of %u in %s\n", shown_.c_str(), drawnFrame_, movie_->FrameCount(), shot);
}

uint32_t CMovieTexture::PostRender(oxGfxViewContext&) {
    ++frameCounter;
    std::lock_guard<std::mutex> hold(lock);
    frameReady = hasFrame;
    return 0;
}

void CMovieTexture::Release() {
    SetSoundOutput(nullptr, 0, 0);
    CloseMovie();
    DropPlanes();
    enabled = 0;
    vertexShader_ = pixelShader_ = nullptr;
    if (oxGfxGenericDisplayList* layout = std::exchange(layout_, nullptr)) layout->Release();
    OnRelease();
}
