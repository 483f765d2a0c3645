// The render-side shadow manager ("SHPL"): a record for every light that may cast a shadow, the per-frame
// slots the game fills with the lights it wants shadowed, four pages of fixed-size shadow-map render
// targets handed to the accepted lights, and the set of shadow casters. The game drives it with "SMMS"
// render messages; the render loop prepares each frame and the library's frame start resets it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "compat/gfx/types.h"
#include "engine/platform/math/mathlib.h"
#include "engine/render/core/library/messages.h"

namespace compat::gfx {
class IDevice;
class ITexture;
class ISurface;
}  // namespace compat::gfx
class oxGfxResource;
class oxGfxPCDevice;
class oxGfxPCRenderTarget;
struct oxGfxViewContext;
class oxGfxShadowMapBinder;

// The shadow manager's 26 settings words: the game fills the base loop's copy from its [Video] shadow
// keys.
struct oxGfxShadowSettings {
    uint32_t pipelineSetup = 1024;  // handed to the shadow-map pipeline
    uint32_t recordCapacity = 64;   // shadow lights that can be registered
    float nearClipping = 0.1f;
    float farClipping = 50.0f;
    uint32_t autoBias = 1;
    uint32_t additionalSlots = 0;
    uint32_t hardShadows[4] = {};  // per frame, with 1024, 512, 256 and 128 maps
    uint32_t useHardware = 0;
    float spotBias[5] = {};  // factor, minimum, maximum, range minimum, range maximum
    float directionalBias[5] = {};
    float cameraBias[4] = {};  // spot constant and linear, directional constant and linear
    uint32_t textureType = 0;  // 0: the device's default
};

// The light fields the manager reads and writes. The scene's lights are shadow lights too: their flag word
// is this one, so the slot bit the manager gives a light is the bit the lighting pipelines read as "casts
// shadows".
struct oxGfxShadowLight {
    static constexpr uint32_t kPointType = MemoryOrderFourCC("PLIG");
    static constexpr uint32_t kDirectionalType = MemoryOrderFourCC("DLIG");
    static constexpr uint32_t kSpotType = MemoryOrderFourCC("SLIG");
    static constexpr uint32_t kSlotBit = 1u << 8;
    static constexpr uint32_t kReadyBit = 1u << 10;
    static constexpr uint32_t kShadowModeMask = 3u << 2;
    static constexpr uint32_t kTakesMap = 1u << 2;  // shadow mode 1: a map from the pages

    uint32_t type = kSpotType;
    std::atomic<int32_t> refCount{0};  // a registered light is held by its record
    // The game side's word: bits 0-1 kind, 2-3 shadow mode (1: takes a map) and the light's own bits. The
    // render thread never writes it.
    uint32_t flags = kTakesMap;
    // The render thread's word: this frame's bits 8 (slot: casts a shadow) and 10 (ready), set and cleared
    // by the shadow manager and the shadow-map pipeline. Kept apart from `flags` so that a game-thread
    // write to the light's word is never lost to a render-thread read-modify-write.
    std::atomic<uint32_t> frameFlags{0};
    // The render resource the light is, when it is one: a record holds a reference on it as well, so a
    // registered light outlives its bank's release until the manager lets it go.
    oxGfxResource* resource = nullptr;

    // The light's word as the lighting passes read it: the game side's bits with this frame's.
    uint32_t CurrentFlags() const { return flags | frameFlags.load(std::memory_order_relaxed); }
};

// The per-frame bits (slot, ready) of the render thread's own word.
inline void oxGfxSetShadowLightBits(oxGfxShadowLight& light, uint32_t bits) {
    light.frameFlags.fetch_or(bits, std::memory_order_relaxed);
}
inline void oxGfxClearShadowLightBits(oxGfxShadowLight& light, uint32_t bits) {
    light.frameFlags.fetch_and(~bits, std::memory_order_relaxed);
}

// A shadow-map render target of a page, made on the device the first time it is handed out.
struct oxGfxShadowMap {
    compat::gfx::ITexture* texture = nullptr;
    uint32_t size = 0;
    bool inUse = false;
};

struct oxGfxShadow {
    oxGfxShadowLight* light = nullptr;
    oxGfxShadowMap* map = nullptr;
    uint32_t mapSize = 0;
    compat::gfx::Viewport viewport{};
    float nearOffset = 0.0f;
    float bias = 0.0f;       // the bias input the game asks for
    float biasExtra = 0.0f;  // the second bias value the shaders read; cleared with the bias
    float depthBias = 0.0f;  // computed from the bias input by ComputeDepthBias
    // The factor ComputeDepthBias applies to the filter size for the map size; the shaders read
    // pcfSize x pcfScale, so the game's own value is never scaled twice.
    float pcfScale = 1.0f;
    Vec4 lightDirection = {0, 0, 0, 0};

    // The depth bias of a spot or directional light for the map size (0 for other lights):
    // clamp(clamp(bias input, range min, range max) x factor, min, max), the factor doubled for a
    // 512 / divisor map and quadrupled for 256 / divisor; 0 for any other size. Nothing without a light.
    void ComputeDepthBias(const oxGfxShadowSettings& settings, uint32_t divisor);
    // The constant and linear eye-bias terms for a camera's planes: the camera bias of the light's kind
    // (linear negated) scaled as the depth bias is, times (far - near) clamped to [0, 500000] x 0.00001.
    // Outputs untouched without a light; 0 for other lights.
    void GetCameraBias(const oxGfxShadowSettings& settings, uint32_t divisor, float nearPlane, float farPlane,
                       float* constant, float* linear) const;
    // The normalised third row of the light's world matrix (w = 0).
    void UpdateLightDirection(const Mat44& lightWorld);
    // Whether the record has the technique's parameter block and it is enabled: the plain map always, the
    // GSM and PCF blocks as the game asked, no others.
    bool TechniqueEnabled(uint32_t index) const;
    // The filter value the shaders read.
    float PcfValue() const { return pcfEnabled ? pcfSize * pcfScale : 1.0f; }
    bool pcfEnabled = false;
    float pcfSize = 0.0f;
    bool gsmEnabled = false;
    float gsmClamp = 0.0f, gsmScale = 0.0f, gsmFuzzy = 0.0f;
    bool dualDepthEnabled = false, dualDepthSet = false;
    float dualDepthValue = 0.0f;
    bool matricesSet = false;
    Mat44 view = kMat44Identity;        // the light's first view matrix
    Mat44 projection = kMat44Identity;  // its third
    float frustumDepth = 0.0f;
};

// A shadow technique: how a shadowed light's map is filtered when it is sampled. The manager keeps up to
// twelve handlers, indexed as the records' parameter blocks; a light's technique mask is the OR of
// 1 << TypeId() over the handlers its record enables, and the shaders take it as their shadow type.
class oxGfxShadowTechnique {
  public:
    static constexpr uint32_t kCount = 12;
    static constexpr uint32_t kPlain = 0;  // the depth map itself: every record enables it
    static constexpr uint32_t kGsm = 2;
    static constexpr uint32_t kPcf = 3;

    explicit oxGfxShadowTechnique(uint32_t typeId) : typeId_(typeId) {}
    virtual ~oxGfxShadowTechnique() = default;
    virtual uint32_t Init() { return 0; }
    virtual uint32_t Term() { return 0; }
    // Before a record is accepted for the frame. 0.
    virtual uint32_t Prepare(oxGfxShadow&) { return 0; }
    // A test handler's verdict on a record; non-zero rejects it.
    virtual uint32_t Test(const oxGfxShadow&) { return 0; }
    uint32_t TypeId() const { return typeId_; }

    bool enabled = false;
    bool testHandler = false;

  private:
    uint32_t typeId_;
};

// Maps of one size and format; a free bit per map.
class oxGfxShadowPage {
  public:
    // The format is an engine texture format code.
    oxGfxShadowPage(uint32_t size, uint32_t count, uint32_t format)
        : size_(size), format_(format), maps_(count) {}
    ~oxGfxShadowPage();
    oxGfxShadowPage(oxGfxShadowPage&&) noexcept;
    oxGfxShadowPage(const oxGfxShadowPage&) = delete;
    oxGfxShadowPage& operator=(const oxGfxShadowPage&) = delete;

    uint32_t Size() const { return size_; }
    uint32_t Count() const { return uint32_t(maps_.size()); }
    // The first free map, its render target made on the device when it has none; null when every map is
    // in use or the device refuses the target.
    oxGfxShadowMap* Allocate(compat::gfx::IDevice& device);
    // 0 when the map belonged to this page and was in use, else 1.
    uint32_t Release(const oxGfxShadowMap* map);
    void ReleaseAll();

  private:
    uint32_t size_;
    uint32_t format_;
    std::vector<oxGfxShadowMap> maps_;
};

// What a caster collection offers the manager: its children in order. Instances ("INST") and rope
// instances ("ROPI") among them cast shadows.
class oxGfxShadowCasterCollection {
  public:
    virtual ~oxGfxShadowCasterCollection() = default;
    virtual uint32_t ChildCount() const = 0;
    virtual oxGfxResource* Child(uint32_t index) const = 0;
};

// The "SMMS" commands.
enum ShadowCommand : uint32_t {
    kShadowAddLight = 0,
    kShadowRemoveLight = 1,
    kShadowUpdateLight = 2,
    kShadowAddCasters = 3,
    kShadowRemoveCasters = 4,
    kShadowAddCaster = 5,
    kShadowRemoveCaster = 6,
    kShadowSetLightMatrices = 7,
    kShadowSetQuality = 8,
    // Bits of a light's flag word, set on the render thread that reads them while it draws.
    kShadowSetLightFlags = 9,
};

// The game's shadow request for one light this frame.
struct oxGfxShadowUpdate {
    uint32_t slot = 0;
    float nearOffset = 0.0f, bias = 0.0f;
    bool pcfEnabled = false;
    float pcfSize = 0.0f;
    bool gsmEnabled = false;
    float gsmClamp = 0.0f, gsmScale = 0.0f, gsmFuzzy = 0.0f;
    bool directional = false;     // filled by the poster: enables the dual-depth block
    float dualDepthValue = 0.0f;  // filled by the poster: always 5
};

// A command for the shadow manager, targeted at it. The argument is a light, a resource or a level.
class oxGfxShadowMessage : public oxGfxMessage {
  public:
    oxGfxShadowMessage() : oxGfxMessage(kGfxMsgShadow, false) {}

    uint32_t command = ~0u;
    void* object = nullptr;    // light (0, 1, 2, 7) or resource holding a reference for the message (3-6)
    uint32_t level = 0;        // command 8
    oxGfxShadowUpdate update;  // command 2
    float first[16] = {}, second[16] = {};  // command 7
    uint32_t flagMask = 0, flagBits = 0;    // command 9
    oxGfxResource* holder = nullptr;        // command 9: a reference on the light until it is handled
};

// The meta pipeline of the shadow-map scene belongs to the pipeline library, which installs these at
// start-up; without them the manager keeps no meta pipeline.
struct oxGfxShadowPipelineHooks {
    // A new meta pipeline holding one reference for the manager, already initialised; null on failure.
    oxGfxTaggedObject* (*createMetaPipeline)() = nullptr;
    // Drops the manager's reference (the meta pipeline goes when it was the last).
    void (*releaseMetaPipeline)(oxGfxTaggedObject* metaPipeline) = nullptr;
    // A caster instance enters or leaves the shadow-map scene. 0 done.
    uint32_t (*addCaster)(oxGfxTaggedObject* metaPipeline, oxGfxResource* instance) = nullptr;
    uint32_t (*removeCaster)(oxGfxTaggedObject* metaPipeline, oxGfxResource* instance) = nullptr;
    // Draws the shadow-map scene into the shadow's map, seen from its light. 0 when a caster was drawn.
    uint32_t (*renderShadow)(oxGfxTaggedObject* metaPipeline, oxGfxShadow& shadow) = nullptr;
    // The per-frame refresh of a record from its light and the main scene's camera: the light's direction,
    // and, for a light whose matrices the game did not set, matrices fitted to what the camera sees. 0.
    uint32_t (*refreshShadow)(oxGfxShadow& shadow) = nullptr;
};

// What the shadow-map pipeline calls around the drawing of one shadow map: Begin makes the map the render
// target (0 to draw), End restores what Begin changed.
class oxGfxShadowRenderer {
  public:
    virtual ~oxGfxShadowRenderer() = default;
    virtual uint32_t Begin(oxGfxViewContext& context) = 0;
    virtual uint32_t End(oxGfxViewContext& context) = 0;
};
extern oxGfxShadowPipelineHooks g_GfxShadowPipelineHooks;

class oxGfxShadowManager final : public oxGfxMessageListener {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SHPL");
    static constexpr uint32_t kPageCount = 4;
    // Engine texture formats of the maps: hardware depth, or single-channel float.
    static constexpr uint32_t kHardwareFormat = 0x12;
    static constexpr uint32_t kFloatFormat = 0x1F;
    static constexpr uint32_t kNoFormat = 44;

    oxGfxShadowManager();
    ~oxGfxShadowManager() override;

    // Render thread. The device makes the maps and the shared depth target; without one no page is made.
    uint32_t Init(const oxGfxShadowSettings& settings, compat::gfx::IDevice* device = nullptr);
    uint32_t Term();
    // Around a device reset: the shadow maps and the depth target live in the default pool, so they are
    // given back before and made again after (the lights get new maps when they next ask).
    void ReleaseDeviceObjects() { DestroyPages(); }
    uint32_t RestoreDeviceObjects() { return CreatePages(); }

    // Render thread: an "SMMS" message. 0 done (also for another type, and for commands 3 to 6 without a
    // resource), 1 failed, 2 out of records, 4 duplicate or unknown record, 6 null argument or unknown
    // command, 8 light unresolved.
    uint32_t HandleMessage(oxGfxMessage* message) override;
    uint32_t AddLight(oxGfxShadowLight* light);
    uint32_t RemoveLight(oxGfxShadowLight* light);
    uint32_t UpdateLight(oxGfxShadowLight* light, const oxGfxShadowUpdate& update);
    uint32_t SetLightMatrices(oxGfxShadowLight* light, const float* first, const float* second);
    uint32_t AddCasters(oxGfxResource* collection);
    uint32_t RemoveCasters(oxGfxResource* collection);
    uint32_t AddCaster(oxGfxResource* instance);
    uint32_t RemoveCaster(oxGfxResource* instance);
    uint32_t SetQuality(uint32_t level);
    uint32_t PrepareFrame();
    void ReleaseFrameMaps();
    uint32_t ReleaseShadowMap(const oxGfxShadowMap* map);
    oxGfxShadowMap* AcquireShadowMap(uint32_t size);
    oxGfxShadow* FindShadow(const oxGfxShadowLight* light) const;
    // The light's shadow when the lighting passes are to read it this frame: the light casts shadows (its
    // slot bit) and its record holds a map with a texture; else null (the light is lit without shadow).
    const oxGfxShadow* FrameShadow(const oxGfxShadowLight* light) const;

    // Technique masks (bit = 1 << type id): the override when one is set; else, of the manager, its enabled
    // handlers that are not test handlers; of a light, those its record enables while it has its slot bit
    // (shadow mode 1), the plain handler's alone for shadow mode 3, else 0.
    uint32_t GetTechniqueMask() const;
    uint32_t GetLightTechniqueMask(const oxGfxShadowLight* light) const;
    void SetTechniqueMaskOverride(bool set, uint32_t value = 0) {
        overrideMask_ = set;
        overrideValue_ = value;
    }
    oxGfxShadowTechnique* Technique(uint32_t index) const {
        return index < oxGfxShadowTechnique::kCount ? techniques_[index].get() : nullptr;
    }
    // 1 when the maps are hardware depth maps (engine formats 17 to 21).
    uint32_t UsesHardwareShadowFormat() const { return format_ >= 0x11 && format_ <= 0x15 ? 1 : 0; }

    // Main thread, between the frame hand-shakes.
    uint32_t ResetFrame();
    // Posting: 0 posted, 2 no message could be had, 6 null light.
    uint32_t PostAddLight(oxGfxShadowLight* light);
    uint32_t PostRemoveLight(oxGfxShadowLight* light);
    uint32_t PostUpdateLight(oxGfxShadowLight* light, const oxGfxShadowUpdate& update);
    uint32_t PostAddCasters(oxGfxResource* collection);
    uint32_t PostRemoveCasters(oxGfxResource* collection);
    uint32_t PostAddCaster(oxGfxResource* instance);
    // Takes one caster out again (its bank is going).
    uint32_t PostRemoveCaster(oxGfxResource* instance);
    uint32_t PostSetLightMatrices(oxGfxShadowLight* light, const float* first, const float* second);
    uint32_t PostSetQuality(uint32_t level);
    // The light's flag bits under the mask take the given bits when the render thread handles the message;
    // the holder (the light as a resource, may be null) is kept alive until then. 0; 2 when the queue is
    // full (nothing changes), 6 for a null light.
    uint32_t PostSetLightFlags(oxGfxShadowLight* light, oxGfxResource* holder, uint32_t mask, uint32_t bits);
    // Written by the game's quality option (main thread) before it posts a quality level; read by the render
    // thread. Only 1, 2 and 4 are taken.
    void SetSizeDivisor(uint32_t divisor) {
        if (divisor == 1 || divisor == 2 || divisor == 4)
            sizeDivisor_.store(divisor, std::memory_order_relaxed);
    }

    uint32_t MaxShadowsPerFrame() const { return maximum_; }
    uint32_t SlotCapacity() const { return uint32_t(slots_.size()); }
    bool HasSlotArray() const { return !slots_.empty(); }
    uint32_t LargestMapSize() const { return largestMapSize_; }
    uint32_t MapFormat() const { return format_; }
    const oxGfxShadowSettings& Settings() const { return settings_; }
    // The current shadow type, which the shadowed shader variants are built for: the maps' texture type,
    // the device's default (1) when the settings leave it at 0.
    uint32_t ShadowType() const { return settings_.textureType == 0 ? 1 : settings_.textureType; }
    uint32_t SizeDivisor() const { return sizeDivisor_.load(std::memory_order_relaxed); }
    compat::gfx::ITexture* DepthTarget() const { return depthTarget_; }
    const oxGfxShadowPage* Page(uint32_t i) const { return i < pages_.size() ? &pages_[i] : nullptr; }
    bool IsCaster(const oxGfxResource* instance) const { return casters_.count(instance) != 0; }
    uint32_t CasterCount() const { return uint32_t(casters_.size()); }
    oxGfxTaggedObject* MetaPipeline() const { return metaPipeline_; }

    // Whether shadow maps can be drawn: the manager has its device and its pages.
    bool IsActive() const { return device_ != nullptr && !pages_.empty(); }
    // The renderer the shadow-map pipeline brackets each map with; null: no map is drawn.
    void SetShadowRenderer(oxGfxShadowRenderer* renderer) { renderer_ = renderer; }
    oxGfxShadowRenderer* ShadowRenderer() const { return renderer_; }
    oxGfxShadowMapBinder& Binder() { return *binder_; }
    // Render thread, after PrepareFrame: each shadow that got a map this frame is drawn through the
    // shadow-map scene; a map nothing was drawn into goes back at once. The number of maps drawn.
    uint32_t RenderShadows();
    // Whether RenderShadows has a map to draw this frame.
    bool HasShadowsToDraw() const;
    // Shadows drawn by the last RenderShadows.
    uint32_t ShadowsDrawn() const { return shadowsDrawn_; }

    // The nearest and farthest distances a shadow fitted to the main camera covers.
    float minNearDistance = 0.1f;
    float maxFarDistance = 50.0f;

  private:
    uint32_t CreatePages();
    void DestroyPages();
    void CreateTechniques();
    void DestroyTechniques();
    bool PrepareShadow(oxGfxShadow& record) const;
    bool SetupShadowScene(oxGfxShadow& record);
    uint32_t WalkCasters(oxGfxResource* collection, bool add);
    uint32_t HandleCasterCommand(uint32_t command, oxGfxResource* resource);
    // A message for the manager with its command, or null when none could be had.
    oxGfxShadowMessage* NewMessage(uint32_t command, void* object);
    uint32_t PostResource(uint32_t command, oxGfxResource* resource);

    oxGfxShadowSettings settings_;
    compat::gfx::IDevice* device_ = nullptr;
    compat::gfx::ITexture* depthTarget_ = nullptr;
    uint32_t format_ = kNoFormat;
    std::atomic<uint32_t> sizeDivisor_{1};
    uint32_t maximum_ = 0;
    uint32_t largestMapSize_ = 0;
    uint32_t slotsUsed_ = 0;  // updates that took a slot this frame: may exceed the slot capacity
    std::vector<oxGfxShadow*> slots_;
    std::vector<oxGfxShadowPage> pages_;
    std::map<const oxGfxShadowLight*, std::unique_ptr<oxGfxShadow>> records_;
    oxGfxTaggedObject* metaPipeline_ = nullptr;  // the shadow-map scene's, with one reference
    // The shadow casters; the meta pipeline holds their primitives.
    std::set<const oxGfxResource*> casters_;
    oxGfxShadowRenderer* renderer_ = nullptr;
    std::unique_ptr<oxGfxShadowMapBinder> binder_;
    uint32_t shadowsDrawn_ = 0;
    std::unique_ptr<oxGfxShadowTechnique> techniques_[oxGfxShadowTechnique::kCount];
    bool overrideMask_ = false;
    uint32_t overrideValue_ = 0;
};

// The target set a shadow map is drawn into: up to four colour targets (null when absent), then the
// depth target.
struct oxGfxShadowTargetSet {
    compat::gfx::ISurface* colour[4] = {};
    compat::gfx::ISurface* depth = nullptr;
};

// Makes a shadow map the current render target: with hardware shadow maps the map is a depth texture
// bound as depth-stencil with colour writes off into a single-channel float target of the map's size,
// borrowed from the render-target manager's shared targets (made once, then taken again every frame);
// otherwise the map is a colour target drawn with the shared depth target.
class oxGfxShadowMapBinder {
  public:
    explicit oxGfxShadowMapBinder(bool useHardware = false) : useHardware_(useHardware) {}
    ~oxGfxShadowMapBinder();
    oxGfxShadowMapBinder(const oxGfxShadowMapBinder&) = delete;
    oxGfxShadowMapBinder& operator=(const oxGfxShadowMapBinder&) = delete;

    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    void SetUseHardware(bool useHardware) { useHardware_ = useHardware; }

    // 0 bound; 1 without a device, without targets or when a target cannot be had.
    uint32_t BeginShadowMap(const oxGfxShadowTargetSet& set);
    uint32_t EndShadowMap();
    uint32_t BeginColourShadowMap(const oxGfxShadowTargetSet& set);
    uint32_t EndColourShadowMap();
    uint32_t BeginDepthShadowMap(const oxGfxShadowTargetSet& set);
    // Gives the borrowed target back and restores colour writes (0xF), depth bias 0.0 and slope-scaled
    // depth bias 1.0, in that order.
    uint32_t EndDepthShadowMap();

    oxGfxPCRenderTarget* BorrowedTarget() const { return borrowed_; }

  private:
    void ReturnBorrowed();

    oxGfxPCDevice* device_ = nullptr;
    bool useHardware_ = false;
    oxGfxPCRenderTarget* borrowed_ = nullptr;  // reserved, with one reference, while a depth map is bound
};

extern oxGfxShadowManager* g_GfxShadowManager;
