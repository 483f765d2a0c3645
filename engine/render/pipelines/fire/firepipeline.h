// The fire pipeline ("PFIR", "Fire Pipeline"): fire, smoke, heat haze and extinguisher spray. The game
// thread hands it the particles of emitters whose material asks for display modes 1 to 4 (it is the
// program's fire particle renderer); once a frame the render hand-shake swaps its double buffers
// (SwapBuffers), and the render thread draws what the game thread wrote the frame before.
//
// It does not draw fire into the scene directly: each frame it renders off-screen maps at a reduced,
// power-of-two size (2^ceil(log2(W/2)) x 2^ceil(log2(H/2)) for a W x H back buffer): the fire map (the
// flames' colour), the smoke map, the heat map (screen-space distortion) and the position map (the depth
// of the fire and smoke particles). Its composition (firepostfx.h) then turns them into the picture: the
// flames with their bloom, the smoke over the scene and the heat haze moving what lies behind it. The
// extinguisher particles are drawn straight into the scene's colour target after that.
//
// Threads: AddParticles, ExtendHeatBounds and the renderer interface on the game thread (write halves);
// SwapBuffers on the main thread inside the render hand-shake; the rest on the render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/render/core/device/screenquad.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "engine/render/core/library/message.h"
#include "engine/render/pipelines/fire/burningmeshmap.h"
#include "engine/render/pipelines/fire/embermesh.h"
#include "engine/render/pipelines/fire/firematerials.h"
#include "engine/render/pipelines/fire/fireparticles.h"
#include "engine/render/pipelines/fire/firepostfx.h"
#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxGenericPipelineDeferred;
class oxGfxPCDevice;
class oxGfxPCRenderTarget;
class oxGfxResource;

// The fire rendering values of the game's settings, copied at each swap: the maps' clear colours and the
// composition's values.
struct oxGfxFireRenderColours {
    float fire[4] = {0, 0, 0, 0};
    float smoke[4] = {0.5f, 0.5f, 0.5f, 0};
    oxGfxFirePostFxSettings postFx;
};

class oxGfxPipelineFire;

// Hands the bank messages ("BKMS") the render thread receives to the fire pipeline: an unloading bank's
// fire materials go at the next swap. The pipeline registers it with the render message queue while it
// is initialised.
class oxGfxFireBankListener final : public oxGfxMessageListener {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("FBKL");
    explicit oxGfxFireBankListener(oxGfxPipelineFire& fire) : oxGfxMessageListener(kTag), fire_(fire) {}
    uint32_t HandleMessage(oxGfxMessage* message) override;

  private:
    oxGfxPipelineFire& fire_;
};

class oxGfxPipelineFire final : public oxGfxPipeline, public oxGfxFireParticleRenderer {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PFIR");
    static constexpr uint32_t kMaterialCapacity = 0x80;
    static constexpr uint32_t kModeOff = 7;
    // Engine formats of the maps.
    static constexpr uint32_t kFormatColour = 0;     // A8R8G8B8
    static constexpr uint32_t kFormatPosition = 29;  // G16R16F
    static constexpr uint32_t kPositionClear = 0xFF000000u;
    static constexpr uint32_t kHeatClear = 0xFF7F7F7Fu;

    // Particle capacities per kind, from [FireSystem].
    struct Counts {
        int32_t fire = 3000, smoke = 1500, heat = 500, extinguisher = 500;
    };

    oxGfxPipelineFire();
    ~oxGfxPipelineFire() override;

    // The map size and mip levels of a W x H back buffer.
    static void MapSize(uint32_t width, uint32_t height, uint32_t* mapWidth, uint32_t* mapHeight,
                        uint32_t* mipLevels);
    // A four-float colour (components 0 to 1) as a colour word: x in byte 0, each component x 255
    // truncated.
    static uint32_t ColourWord(const float colour[4]);

    uint32_t HandleMessage(oxGfxMessage* message) override;
    uint32_t Init() override;
    uint32_t PreRender(oxGfxViewContext& context) override;
    uint32_t Render(oxGfxViewContext& context) override;
    uint32_t PostRender(oxGfxViewContext& context) override;
    uint32_t Terminate() override;
    const char* GetName() const override { return "Fire Pipeline"; }

    // Game thread: a batch of particles of kind 1 to 4. 1 when refused (heat under "CheapestFire", a full
    // set, an empty batch), else 0.
    uint32_t AddParticles(const oxGfxParticleDrawDescriptor& descriptor, uint32_t kind,
                          const float colour[4]);
    // Game thread: the heat bounds grow to the cube of half-size radius around the transformed centre.
    void ExtendHeatBounds(const Vec4& centre, float radius, const Mat44& world);
    // Main thread, inside the render hand-shake: every double buffer swapped, the dropped banks' materials
    // gone, the clear colours taken from the settings.
    void SwapBuffers(const oxGfxFireRenderColours& colours);
    // Game thread: a burning brush's meshes queued (Add), brought up to date from its cells (Update) and
    // queued for destruction (Remove); the frame step and the render side's frame start do the rest.
    uint32_t AddBurningBrush(IFireBrushRenderView* brush) { return embers_.Add(brush); }
    uint32_t UpdateBurningBrush(IFireBrushRenderView* brush) { return embers_.Refresh(brush); }
    uint32_t RemoveBurningBrush(IFireBrushRenderView* brush) { return embers_.Remove(brush); }
    // Game thread: the ember values of the brush's mesh, or of the first with a material for a null brush
    // (false when there is none).
    bool BurningBrushEmber(const IFireBrushRenderView* brush, float* remaining, float* fade) const;
    oxGfxEmberMeshMap& EmberMeshes() { return embers_; }
    // Any thread: what the render side had at its last frame start.
    uint32_t EmberMeshCount() const { return emberCount_.load(std::memory_order_relaxed); }
    uint32_t ActiveEmberMeshCount() const { return emberActive_.load(std::memory_order_relaxed); }
    uint32_t EmberMeshesDrawn() const { return emberDrawn_.load(std::memory_order_relaxed); }

    // Game thread: where the next frame's particles are seen from (their order and the heat's distance
    // limit). Without it the render library's current camera stands in.
    void SetViewer(const oxGfxFireViewer& viewer) {
        viewer_ = viewer;
        hasViewer_ = true;
    }

    // Game thread: the fire part of the graphics quality option, 0 to 2: the position level (2 at quality 0,
    // else 1) and "CheapestFire" (on below 2). Both halves of the fire materials are emptied at the next
    // swap, while the render thread waits, which also takes the new level. Another quality changes
    // nothing: 1, logged.
    uint32_t ApplyFireQuality(int32_t quality);

    // The particle renderer interface (game thread).
    bool Enabled() const override;
    void GrowBounds(const Vec4& minimum, const Vec4& maximum) override;
    bool DrawsMode2AsMode3(const oxGfxMaterial&) const override { return false; }
    void Draw(const oxGfxParticleDrawDescriptor& descriptor, const Quat& orientation, uint32_t mode) override;

    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    // The composition of the maps (null when the post-effect library gave none).
    oxGfxFirePostFx* PostFx() const { return stage_; }
    // The heat rectangle of a read-half box under a view-projection: left, top, right, bottom in
    // normalised device coordinates with y down, each clamped; the full screen when a corner lies behind
    // the camera.
    static void HeatRectangle(const Mat44& viewProjection, const Vec4& minimum, const Vec4& maximum,
                              float rect[4]);
    // Whether nothing of a box can be on the screen: every corner behind the camera, or every corner
    // beyond one and the same side of the view. A frame whose fire lies wholly so draws nothing.
    static bool BoxOffScreen(const Mat44& viewProjection, const Vec4& minimum, const Vec4& maximum);

    Counts counts;
    uint8_t cheapestFire = 0;
    std::atomic<uint8_t> renderingEnabled{1};  // [FireSystem] EnableRendering
    uint32_t stageMode = 0;                    // 7: nothing drawn
    uint32_t positionLevel = 0;
    uint8_t logFrames = 0;  // [Debug] LogFireFrames
    uint32_t logEveryFrames = 30;
    // The back buffer size the maps are made for (the render targets' screen size when 0).
    uint32_t screenWidth = 0, screenHeight = 0;

    // The scene's deferred pipeline, whose position map at the position level the flame and smoke
    // colour passes test against (none: they are drawn over the whole scene).
    void SetDeferredPipeline(oxGfxGenericPipelineDeferred* deferred) { deferred_ = deferred; }

    bool Ready() const { return ready_ != 0; }
    uint32_t MapWidth() const { return mapWidth_; }
    uint32_t MapHeight() const { return mapHeight_; }
    uint32_t MipLevels() const { return mipLevels_; }
    bool LowPrecision() const { return lowPrecision_ != 0; }
    oxGfxFireParticleSet& Set(uint32_t kind) { return *sets_[(kind - 1) & 3]; }
    oxGfxFireMaterialMap& WriteMaterials() { return *materials_.Write(); }
    oxGfxFireMaterialMap& ReadMaterials() { return *materials_.Read(); }
    const float* HeatRect() const { return heatRect_; }
    uint32_t FireClear() const { return fireClear_; }
    uint32_t SmokeClear() const { return smokeClear_; }
    uint32_t PendingBanks() const { return static_cast<uint32_t>(pendingBanks_.size()); }
    bool ListensToBanks() const { return listening_; }

    // What the last drawn frame did (any thread may read).
    struct FrameStats {
        uint32_t quads[4] = {};
        uint32_t batches = 0;
        uint32_t targets = 0;
        float heatRect[4] = {};
    };
    FrameStats LastFrame() const;
    uint32_t FramesDrawn() const { return framesDrawn_.load(std::memory_order_relaxed); }
    uint32_t TargetFailures() const { return targetFailures_; }
    // The maps held during the frame's passes (null outside them or when the frame has no fire): what an
    // extinguisher drawn with "haveFire" reads.
    const oxGfxPCRenderTarget* FireMapTarget() const { return targets_[kFireMap]; }
    const oxGfxPCRenderTarget* PositionMapTarget() const { return targets_[kPositionMap]; }

  private:
    enum Target { kFireMap, kPositionMap, kSmokeMap, kHeatMap, kSpareMap, kTargetCount };
    static constexpr uint32_t kVariantBase = 0xF100;
    oxGfxPCDevice* Device() const;
    bool Idle();
    bool offScreen_ = false;  // this frame's fire is wholly off the screen
    bool ObtainTargets(bool hasFire, bool hasSmoke, bool hasHeat);
    void GiveBackTargets();
    void BindTarget(oxGfxPCDevice& device, oxGfxPCRenderTarget* target, uint32_t clear);
    uint32_t DrawFirePasses(oxGfxPCDevice& device, oxGfxViewContext& context, bool hasSmoke, bool hasHeat,
                            bool hasFire, oxGfxFireMaterialMap& materials);
    void BindScene(oxGfxPCDevice& device, oxGfxViewContext& context);
    void ResetHeatBounds(oxGfxWorldBox& box);
    void Report();
    void DrawEmbers(oxGfxViewContext& context);

    oxGfxPCDevice* device_ = nullptr;
    oxGfxGenericPipelineDeferred* deferred_ = nullptr;
    compat::gfx::IBaseTexture* ScenePositions() const;
    oxGfxFireViewer viewer_;
    bool hasViewer_ = false;
    oxGfxDoubleBuffer<oxGfxWorldBox> heatBounds_;
    float heatRect_[4] = {-1, -1, 1, 1};
    std::vector<uint64_t> pendingBanks_;
    bool qualityPending_ = false;  // a quality waits for the swap
    uint32_t pendingLevel_ = 0;
    uint8_t ready_ = 0;
    oxGfxPCRenderTarget* targets_[kTargetCount] = {};
    uint32_t mapWidth_ = 0, mapHeight_ = 0, mipLevels_ = 0;
    oxGfxFireParticleSet* sets_[4] = {};
    oxGfxDoubleBuffer<oxGfxFireMaterialMap> materials_;
    uint8_t lowPrecision_ = 0;
    uint32_t fireClear_ = 0, smokeClear_ = 0xFF7F7F7Fu;
    oxGfxFirePostFx* stage_ = nullptr;
    oxGfxFireBankListener bankListener_{*this};
    bool listening_ = false;
    oxGfxFirePostFxSettings postFxSettings_;
    FrameStats stats_;
    std::atomic<uint32_t> framesDrawn_{0};
    uint32_t targetFailures_ = 0;
    uint32_t framesSinceLog_ = 0;
    oxGfxEmberMeshMap embers_;
    oxGfxEmberDraw emberDraw_;
    std::atomic<uint32_t> emberCount_{0}, emberActive_{0}, emberDrawn_{0};
};
