// The rope renderer: a sub-pipeline of the deferred pipeline (and of the shadow-map pipeline when there is
// one) that draws every visible rope as a textured tube. The main thread registers each visible rope once a
// frame as a snapshot (RopePrimitive); at the frame's hand-over the gathering side and the drawing side
// change places; on the render thread the first pass of the frame builds every rope's rings into one shared
// dynamic vertex buffer and index buffer, and each pass then draws its ropes with one indexed draw each.
//
// Threads: RegisterRope and the hand-over run on the main thread (the hand-over while the render thread waits
// at the end-of-frame hand-shake); AddPrimitive, Submit and Render on the render thread. Each side's arrays
// are touched by one thread only between two hand-overs, so nothing here takes a lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/pipelines/meta/pipeline.h"
#include "engine/render/scene/instance.h"

class oxGfxPCDevice;
class oxGfxPCIndexBuffer;
class oxGfxPCVertexBuffer;
class oxGfxPipelineShaderSource;
class oxGfxResourceManager;
struct oxGfxGenericDisplayList;

// What the renderer reads of a rope: its render values and its particle chain. The rope entity implements
// it; the renderer never sees the entity's class.
class IRopeRenderSource {
  public:
    struct Values {
        int32_t sideCount = 3;
        float radius = 0.05f;
        float tilingU = 1.0f, tilingV = 1.0f;
        float mipBias = 0.0f;
        float tension = 0.0f, continuity = 0.0f, bias = 0.0f;
    };
    virtual ~IRopeRenderSource() = default;
    // The owning actor is hidden: its rope is not drawn.
    virtual bool RopeHidden() const = 0;
    virtual Values RopeValues() const = 0;
    // The rope's first material (null when it names none): the one its instance draws with.
    virtual class oxGfxMaterial* RopeMaterial() const = 0;
    // The chain: first particle, next particle (null after the last), the chain's last particle.
    virtual const void* FirstParticle() const = 0;
    virtual const void* NextParticle(const void* particle) const = 0;
    virtual const void* LastParticle() const = 0;
    virtual Vec4 ParticlePosition(const void* particle) const = 0;
    virtual uint32_t ParticleId(const void* particle) const = 0;
    // Length along the chain from one particle to another one further on.
    virtual float ChainLength(const void* from, const void* to) const = 0;
    // Added to every particle position (the particles' frame origin).
    virtual Vec4 RenderOffset() const = 0;
    // The particle the spine stops at, when the rope draws only part of its chain (0: none).
    virtual uint32_t RenderEndId() const = 0;
};

// One point of a rope's spine.
struct RopeRenderSection {
    Vec4 position;
    Mat44 frame;  // rows 0 and 2 span the cross-section, row 1 along the rope, row 3 the position
    Vec4 incoming;
    Vec4 outgoing;
    float ratio = 0.0f;
};

// The rope vertex: position, normal and tangent as half floats (w 1), texture coordinates as half floats.
struct RopeVertex {
    float position[3];
    uint16_t normal[4];
    uint16_t tangent[4];
    uint16_t uv[2];
};
static_assert(sizeof(RopeVertex) == 32, "a rope vertex is 32 bytes");

inline constexpr uint32_t kRopeVertexElements[4] = {0x2, 0x300311, 0x500611, 0x700510};
inline constexpr uint32_t kRopeMaxSections = 100;
inline constexpr uint32_t kRopeMinSides = 3;
inline constexpr uint32_t kRopeMaxSides = 8;

class RopeInstance;

// The six configuration values, angles already as cosines.
struct CRopeRendererConfig {
    int32_t maxRopesCount = 16;
    int32_t additionalSubsectionsCountHint = 10;
    int32_t recursiveSplitMaxDepth = 5;
    float cosSharpCurveStart = 0.99026807f;  // cos 8°
    float cosSharpCurveEnd = 0.97814760f;    // cos 12°
    float recursiveSplitMinSegmentRatio = 0.1f;
};

class CRopeRenderer final : public oxGfxSubPipeline {
  public:
    struct RopePrimitive {
        oxGfxMaterial* material = nullptr;
        oxGfxResource* vertexShader = nullptr;
        oxGfxResource* pixelShader = nullptr;
        oxGfxGenericDisplayList* layout = nullptr;
        uint32_t baseVertexIndex = 0;
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
        uint32_t firstIndex = 0;
        uint32_t triangleCount = 0;
        RopeRenderSection sections[kRopeMaxSections];
        uint32_t sectionCount = 0;
        bool truncated = false;
        uint32_t sideCount = 3;
        float radius = 0.05f;
        float tilingU = 1.0f;
        float tilingVScaled = 1.0f;
        float mipBias = 0.0f;
        float tension = 0.0f, continuity = 0.0f, bias = 0.0f;
        bool sidesClamped = false;  // the rope's side count lay outside 3..8
    };

    // A ring of the unit circle: sin, cos and the rotation about the rope's axis.
    struct CircleEntry {
        float s, c;
        Mat44 rotation;
    };

    // The frame's figures, for the log line and the tests.
    struct FrameFigures {
        uint32_t ropes = 0, vertices = 0, indices = 0, splitRings = 0;
        bool operator==(const FrameFigures&) const = default;
    };

    explicit CRopeRenderer(const CRopeRendererConfig& config);
    ~CRopeRenderer() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    // Once: the instance generator, the sides, the layout, both vertex and both index buffers, the fallback
    // material. 0, or 1 with everything made so far released (logged).
    uint32_t Init() override;
    uint32_t Terminate() override { return Term(); }
    uint32_t Term();
    // Builds the frame's geometry on the first pass, then draws the pass's ropes. 0, 1 when one failed.
    uint32_t Render(oxGfxViewContext& context) override;
    bool HasWork() override { return draw_->count != 0; }
    // A "ROPI" instance's primitive: AddInstance. 0 taken, 3 declined.
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override;
    void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive* primitive) override { AddToPass(primitive); }
    // Each drawn rope's spine, widened by its radius, as a box.
    void ShadowCasterBoxes(std::vector<oxGfxWorldBox>& boxes) const override;

    uint32_t AddInstance(RopeInstance* instance);
    bool RemoveInstance(RopeInstance* instance);
    void AddToPass(oxGfxPipelinePrimitive* primitive);

    // Main thread: the rope's snapshot for the next frame. 0 registered or nothing to do, 1 refused.
    uint32_t RegisterRope(RopeInstance* instance);
    // The hand-over, main thread, render thread parked.
    void SwapBuffers();
    void SwapFrames();
    void SnapshotMaterials();
    void ClearBuiltFlag() { builtThisFrame_ = false; }
    // All three and the flag; logs the frame line when its figures changed.
    void HandOver();

    bool Initialised() const { return initialised_; }
    const CRopeRendererConfig& Config() const { return config_; }
    uint32_t VertexCapacity() const { return vertexCapacity_; }
    uint32_t IndexCapacity() const { return indexCapacity_; }
    oxGfxPCVertexBuffer* VertexBuffer(uint32_t i) const { return vertexBuffers_[i]; }
    oxGfxPCIndexBuffer* IndexBuffer(uint32_t i) const { return indexBuffers_[i]; }
    oxGfxMaterial* FallbackMaterial() const { return fallback_; }
    const FrameFigures& LastBuilt() const { return built_; }
    uint32_t GatheredCount() const { return gather_->count; }
    uint32_t DrawingCount() const { return draw_->count; }
    const RopePrimitive* DrawingPrimitive(uint32_t i) const { return draw_->list[i]; }
    const RopePrimitive* DrawingPrimitiveOf(const RopeInstance* instance) const;
    uint32_t BuildCount() const { return builds_; }
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    void SetShaderSource(oxGfxPipelineShaderSource* source) { shaderSource_ = source; }

    // ---- Geometry (rope_mesh.cpp) ----
    static uint64_t NormalMapShaderHash();
    void FillPrimitive(RopePrimitive& primitive, RopeInstance& instance) const;
    static void CollectPoints(RopePrimitive& primitive, const IRopeRenderSource& rope, float length);
    static void ComputeSections(RopePrimitive& primitive);
    static void TransportFrame(const Mat44& previous, const Vec4& direction, Mat44& out);
    // Budgets and spines of the drawing side, render thread.
    void PrepareSections();
    // Writes the primitive's rings at vertex counter `vertex`; the number of rings.
    uint32_t GenerateRings(uint32_t& vertex, RopeVertex* data, uint32_t extraBudget, RopePrimitive& primitive,
                           uint32_t* inserted) const;
    void WriteRing(uint32_t sides, float radius, float tilingU, float ratio, RopeVertex* data,
                   uint32_t vertex, const Mat44& frame, float tilingVScaled) const;
    static uint32_t WriteIndices(uint32_t sides, uint32_t segments, uint32_t firstVertex, uint32_t firstIndex,
                                 uint16_t* data, uint32_t* outCount);
    // Writes every drawing-side rope into the buffers given (the build's body, also used by the tests and the
    // benchmark). The frame's figures.
    FrameFigures BuildInto(RopeVertex* vertices, uint16_t* indices);
    // Whether the primitive can be drawn at all (two sections or more).
    static bool Drawable(const RopePrimitive& primitive) { return primitive.sectionCount >= 2; }
    const CircleEntry* Circle(uint32_t sides) const;

    // Test and benchmark access: a primitive appended to the drawing side directly.
    RopePrimitive* AppendDrawingPrimitive(RopeInstance* instance);

  private:
    struct Side {
        std::vector<RopePrimitive> pool;
        std::vector<RopePrimitive*> list;
        // The instance → primitive map: at most MaxRopesCount pairs, searched in order.
        std::vector<std::pair<const RopeInstance*, RopePrimitive*>> map;
        uint32_t count = 0;
        RopePrimitive* Find(const RopeInstance* instance) const;
        void Reset();
    };
    struct SplitContext;

    uint32_t SplitSpan(const SplitContext& context, float t0, float t1, const Vec4& startPosition,
                       const Vec4& endPosition, const Vec4& startDirection, const Vec4& endDirection,
                       uint32_t& vertex, RopeVertex* data, uint32_t depth, int32_t budget) const;
    uint32_t BuildGeometry();
    uint32_t DrawPrimitive(const RopePrimitive& primitive, oxGfxViewContext& context);
    bool BindMaterial(RopeInstance& instance);
    uint32_t CreateFallbackMaterial();
    void ReleaseFallbackMaterial();
    oxGfxPCDevice* Device() const;
    oxGfxPipelineShaderSource& Shaders() const;

    CRopeRendererConfig config_;
    bool initialised_ = false;
    std::vector<RopeInstance*> instances_;
    std::vector<oxGfxPipelinePrimitive*> pass_;
    Side sides_[2];
    Side* gather_ = &sides_[1];
    Side* draw_ = &sides_[0];
    uint32_t remainingVertices_ = 0;
    uint32_t remainingIndices_ = 0;
    oxGfxGenericDisplayList* layout_ = nullptr;
    oxGfxGenericDisplayList* shadowLayout_ = nullptr;  // the layout's second reference, for shadow passes
    oxGfxPCVertexBuffer* currentVertexBuffer_ = nullptr;
    oxGfxPCVertexBuffer* vertexBuffers_[2] = {};
    uint32_t vertexCapacity_ = 0;
    uint32_t vertexBufferBytes_ = 0;
    oxGfxPCIndexBuffer* currentIndexBuffer_ = nullptr;
    oxGfxPCIndexBuffer* indexBuffers_[2] = {};
    uint32_t indexCapacity_ = 0;
    uint64_t normalMapShader_ = 0;
    oxGfxMaterial* fallback_ = nullptr;
    std::vector<CircleEntry> circles_[kRopeMaxSides + 1];
    bool builtThisFrame_ = false;
    FrameFigures built_;
    FrameFigures logged_;
    uint32_t builds_ = 0;
    oxGfxPCDevice* device_ = nullptr;
    oxGfxPipelineShaderSource* shaderSource_ = nullptr;
};

// The rope's render-side stand-in: a display instance of type "ROPI" whose owner is the rope.
class RopeInstance final : public oxGfxInstance {
  public:
    static constexpr uint32_t kType = kGfxRopeInstanceType;

    RopeInstance();
    ~RopeInstance() override;

    bool IsType(uint32_t type) const override { return type == kType || type == kGfxInstanceType; }
    // Gives the material copy back to the pool and drops the shader pair. 0.
    uint32_t Destroy();
    // Main thread, every frame: RegisterRope's answer, 1 without a renderer.
    uint32_t Submit();

    IRopeRenderSource* owner = nullptr;
    oxGfxResource* vertexShader = nullptr;
    oxGfxResource* pixelShader = nullptr;
    oxGfxGenericDisplayList* layout = nullptr;  // counted
    oxGfxMaterial* boundMaterial = nullptr;     // owned copy
    oxGfxMaterial* renderMaterial = nullptr;    // the bound one as of the last hand-over
    bool sidesClampLogged = false;              // its side count outside 3..8 was logged
    uint32_t bindings = 0;                      // pipelines binding it beyond the first
};

using RopeInstanceGenerator = oxGfxResourceGenerator<RopeInstance>;
// Makes "RopeInstance" for "ROPI" with a pool of `count` and registers it (the one there already when the
// type has one). Null when it cannot be made (logged).
RopeInstanceGenerator* RegisterRopeInstanceGenerator(oxGfxResourceManager& manager, uint32_t count);

// The program's renderer (null: no rope is drawn).
extern CRopeRenderer* g_RopeRenderer;
