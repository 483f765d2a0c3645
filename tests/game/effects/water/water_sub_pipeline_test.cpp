/*
 * Drives the water render stage against a recording graphics device and checks both the stage's
 * own lists and the calls that reach the device. Tests build stages and surfaces through one
 * fixture, queue additions and removals, and then call SwapSurfaceBuffers, because the lists do
 * not change before that hand-over. Rendering a pass fills the device's call log, which is
 * replayed into one record per indexed draw. Shader pairs come from a source defined here, which
 * also notes what each request asked for. Stages, surfaces, shaders and the message queue all have
 * to be gone before the render library shuts down.
 */
#include "game/effects/water/water_sub_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "game/effects/water/liquid_surface_cluster.h"
#include "support/test_support.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// Shader names by the kinds they have: "Both" has a G-buffer and a multipass variant, "Gbuf" only the
// first, "Forward" neither, "Broken" a multipass variant whose pair cannot be had. The vertex shader reads
// the height texture on its sampler 0 and "CellOffset" at c4.
class WaterShaders final : public oxGfxPipelineShaderSource {
  public:
    bool HasShader(oxGfxHashcode) override { return true; }
    bool HasPipelineKind(oxGfxHashcode name, uint32_t kind) override {
        // Kind 1 is the G-buffer variant and kind 4 the multipass one. "Broken" claims both here
        // and fails only in GetShader, so its failure comes after the stage has settled on a kind.
        if (name == Name("Both") || name == Name("Broken")) return kind == 1 || kind == 4;
        if (name == Name("Gbuf")) return kind == 1;
        return false;
    }
    uint32_t GetShader(uint64_t spec, oxGfxHashcode name, uint32_t kind, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        // Noted before the failure exit below, so a request that gets no pair is counted as well.
        kinds.push_back(kind);
        // Reads one option out of the packed spec value, looked up by the hash of the option's
        // name.
        auto option = [spec](const char* text) {
            return g_GfxSpecManager->GetSpecValue(spec, oxGfxHashcode::FromString(text).value);
        };
        vertexTextureOption.push_back(option("useVertexTexture"));
        streamOptions.push_back({option("nbUV"), option("useNormal"), option("useTangent")});
        // A non-zero return means failure: the two out pointers stay untouched and nothing is
        // added to the list of made shaders.
        if (name == Name("Broken")) return 1;
        auto* v = static_cast<oxGfxD3DVertexShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
        auto* p = static_cast<oxGfxD3DPixelShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
        std::vector<uint32_t> vt, pt;
        std::string error;
        // r1 is loaded with zeros first because texldl takes the mip level from r1.w; only then do
        // the second two texture coordinates go into r1.xy. The sampled height is added to y
        // alone, while "CellOffset" is added to the whole position.
        EXPECT_TRUE(
            AssembleShader("vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_2d s0\ndcl_position o0\n"
                           "def c5, 0, 0, 0, 0\nmov r1, c5\nmov r1.xy, v1.zw\ntexldl r2, r1, s0\n"
                           "mov r0, v0\nadd r0.y, r0.y, r2.x\nadd r0, r0, c4\nmov o0, r0\n",
                           {{"HeightWater", 3, 0, 1, 4, 12}, {"CellOffset", 2, 4, 1, 1, 3}}, &vt, &error))
            << error;
        EXPECT_TRUE(AssembleShader("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n",
                                   {{"ColorMap", 3, 0, 1, 4, 12}}, &pt, &error))
            << error;
        EXPECT_EQ(v->CreateFromTokens(vt.data(), static_cast<uint32_t>(vt.size())), 0u);
        EXPECT_EQ(p->CreateFromTokens(pt.data(), static_cast<uint32_t>(pt.size())), 0u);
        // One reference per shader belongs to the list below and is given back by ReleaseAll, so
        // the shaders outlive any stage that used them.
        v->AddRef();
        p->AddRef();
        made.push_back(v);
        made.push_back(p);
        *vertex = v;
        *pixel = p;
        return 0;
    }
    // Has to run while the render library is still up. Clearing the list makes a second call do
    // nothing.
    void ReleaseAll() {
        for (oxGfxResource* shader : made)
            ReleaseGfxResource(shader);
        made.clear();
    }
    static oxGfxHashcode Name(const char* text) { return oxGfxHashcode::FromString(text); }

    std::vector<oxGfxResource*> made;
    std::vector<uint32_t> kinds;
    // One entry per GetShader call, failed ones included, in the order of the calls.
    std::vector<uint32_t> vertexTextureOption;
    std::vector<std::vector<uint32_t>> streamOptions;  // nbUV, useNormal, useTangent
};

// A pipeline that only carries its tag: the pass a stage is told it draws for.
class TagPipeline final : public oxGfxPipeline {
  public:
    // The array parameter takes exactly four characters and the terminator, so a tag of the wrong
    // length does not compile.
    explicit TagPipeline(const char (&tag)[5]) : oxGfxPipeline(MemoryOrderFourCC(tag)) {}
    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Render(oxGfxViewContext&) override { return 0; }
};

// The device state in force at one indexed draw, gathered from the calls that came before it in
// the same pass.
struct Draw {
    uint32_t vertices = 0, primitives = 0;
    // The content of vertex constant register c4.
    float cellOffset[4] = {};
    // True when some texture is bound to the first vertex sampler; which texture it is does not
    // get checked.
    bool heightOnVertexSampler = false;
    bool stream1 = false;
};

class WaterStageTest : public testing::Test {
  protected:
    // Brings the library up in dependency order: library, log, device, resource manager, render
    // targets, queue. Fatal assertions cannot be used in a constructor, so a failed step is
    // reported and the set-up carries on.
    WaterStageTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        // The screen size is set by hand to match the 64 x 64 back buffer and the main targets
        // made next.
        g_GfxRenderTargetManager->screenWidth = g_GfxRenderTargetManager->screenHeight = 64;
        EXPECT_EQ(g_GfxRenderTargetManager->CreateMainTargets(64, 64, false), 0u);
        // Its maps take their memory from the library's allocator, up from here on.
        queue = std::make_unique<oxGfxMessageQueue>();
        // The two passes differ only in the tag of their pipeline, and that is what sends a stage
        // to its deferred or its multipass list.
        deferredPass.pipeline = &deferred;
        multipassPass.pipeline = &multipass;
    }
    ~WaterStageTest() override {
        // Stages go first: they hold references on surfaces and are registered with the queue, so
        // both must still exist here.
        for (WaterSubPipeline* stage : stages)
            delete stage;
        for (LiquidSurfaceCluster* s : surfaces)
            ReleaseGfxResource(s);
        shaders.ReleaseAll();
        // The queue's memory belongs to the library's allocator, so it has to be destroyed before
        // Term.
        queue.reset();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    // Makes a new stage on each call and keeps it for the destructor to delete. The device and the
    // shader source are set before Init. Several stages may exist in one test, all registered with
    // the same queue.
    WaterSubPipeline& Stage(bool vertexTextures = true) {
        auto* stage = new WaterSubPipeline(vertexTextures);
        stage->SetDevice(&wrapper);
        stage->SetShaderSource(&shaders);
        EXPECT_TRUE(stage->Register(queue.get()));
        EXPECT_EQ(stage->Init(), 0u);
        stages.push_back(stage);
        return *stage;
    }
    // A 3 x 3 surface of cell 0.25 with the shader's name, made and visible, not yet registered.
    LiquidSurfaceCluster* Surface(const char* shader, bool vertexTextures = true, int32_t columns = 3) {
        auto* s = static_cast<LiquidSurfaceCluster*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, LiquidSurfaceCluster::kType));
        EXPECT_NE(s, nullptr);
        // A new resource carries no reference, so this one is the fixture's. A count of 1 later in
        // a test therefore means that no stage holds the surface any more.
        s->AddRef();
        surfaces.push_back(s);
        s->columns = s->rows = columns;
        s->cellSize = 0.25f;
        if (s->material) s->material->shaderName = oxGfxHashcode::FromString(shader);
        // The flag must agree with the one given to the stage that will draw the surface; tests
        // pass the same value to both.
        EXPECT_EQ(s->Create(vertexTextures), 0u);
        s->visible = 1;
        return s;
    }
    // Posts an "LSMS" as the owner does: the message holds a reference on the surface.
    void Message(WaterSubPipeline& stage, LiquidSurfaceCluster* s, uint32_t command) {
        oxGfxLiquidSurfaceMessage m;
        s->AddRef();
        m.kind = command;
        m.object = s;
        // No release follows: the reference taken above travels with the message and is given up
        // by the stage at the latest in the next hand-over.
        stage.HandleMessage(&m);
    }
    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }

    // Runs a pass; the draws it made.
    std::vector<Draw> Pass(WaterSubPipeline& stage, oxGfxViewContext& pass) {
        // Emptied before the scene begins, so the draws returned here and later counts from Calls
        // cover this pass alone.
        Log().Clear();
        wrapper.BeginScene();
        // Kept in a member because the return value is taken up by the draws. It is 0 when nothing
        // was skipped.
        lastResult = stage.Render(pass);
        wrapper.EndScene();
        std::vector<Draw> draws;
        // State starts from zero for each pass, so a constant, texture or stream set in an earlier
        // pass does not show. Only the first eight registers are followed.
        float constants[8][4] = {};
        std::map<uint32_t, bool> boundTextures;
        bool stream1 = false;
        for (const Call& call : Log().Calls()) {
            if (call.id() == CallId::SetVertexShaderConstantF) {
                const uint32_t start = call.U32At(0), count = call.U32At(2);
                // Each register is 16 bytes. A call with start 3 and count 2 copies bytes 0 to 15
                // into c3 and bytes 16 to 31 into c4; registers from c8 on are dropped.
                for (uint32_t r = start; r < start + count && r < 8; ++r)
                    std::memcpy(constants[r], call.BytesAt(1).data() + 16 * (r - start), 16);
            }
            // Argument 0 is the sampler and argument 1 the texture, where zero means that the
            // sampler was unbound.
            if (call.id() == CallId::SetTexture) boundTextures[call.U32At(0)] = call.U32At(1) != 0;
            if (call.id() == CallId::SetStreamSource && call.U32At(0) == 1) stream1 = call.U32At(1) != 0;
            if (call.id() == CallId::DrawIndexedPrimitive) {
                Draw d;
                // Arguments follow the Direct3D 9 order: type, base vertex, lowest index, vertex
                // count, start index, primitive count.
                d.vertices = call.U32At(3);
                d.primitives = call.U32At(5);
                std::memcpy(d.cellOffset, constants[4], 16);
                // A sampler that was not set in this pass has no map entry; the lookup then
                // inserts false.
                d.heightOnVertexSampler = boundTextures[kGfxVertexSamplerBase];
                d.stream1 = stream1;
                draws.push_back(d);
            }
        }
        return draws;
    }
    // Counts the calls of one kind since the last Pass began, adding 1 for each match.
    size_t Calls(CallId id) {
        size_t n = 0;
        for (const Call& call : Log().Calls())
            n += call.id() == id;
        return n;
    }

    // Must stay above logPath: members are initialised in the order of their declaration, and the
    // path is built from this directory.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    WaterShaders shaders;
    // A pointer rather than a plain member, because the queue can only be built after PreInit has
    // run in the constructor's body.
    std::unique_ptr<oxGfxMessageQueue> queue;
    TagPipeline deferred{"PDFR"};
    TagPipeline multipass{"PMLP"};
    oxGfxViewContext deferredPass, multipassPass;
    // Owned by the fixture and deleted in its destructor, also when a test has already called
    // Terminate.
    std::vector<WaterSubPipeline*> stages;
    std::vector<LiquidSurfaceCluster*> surfaces;
    uint32_t lastResult = 0;
};

TEST_F(WaterStageTest, TheShaderChoosesTheListAndAFailedPairRegistersNothing) {
    struct Case {
        const char* shader;
        uint32_t answer;
        size_t deferred, multipass;
        uint32_t kindAsked;  // 0: none asked
    } cases[] = {
        {"Both", 0, 0, 1, 4},     // both kinds: the multipass list only
        {"Gbuf", 0, 1, 0, 1},     // the G-buffer kind: the deferred list
        {"Forward", 0, 0, 0, 0},  // neither: nowhere, never drawn
        {"Broken", 3, 0, 0, 4},   // no pair: 3, nowhere
    };
    // A new stage and a new surface for each case, so lists filled by one case cannot reach the
    // next.
    for (const Case& c : cases) {
        WaterSubPipeline& stage = Stage();
        LiquidSurfaceCluster* s = Surface(c.shader);
        shaders.kinds.clear();
        // The stage answers with its own code: for "Broken" the source returns 1 and AddInstance
        // 3.
        EXPECT_EQ(stage.AddInstance(s), c.answer) << c.shader;
        // Nothing changes the lists before the hand-over.
        EXPECT_FALSE(stage.HasWork()) << c.shader;
        stage.SwapSurfaceBuffers(false);
        EXPECT_EQ(stage.DeferredInstances().size(), c.deferred) << c.shader;
        EXPECT_EQ(stage.MultipassInstances().size(), c.multipass) << c.shader;
        // At most one pair is asked for per surface. "Both" has two kinds, yet only kind 4 is
        // requested.
        EXPECT_EQ(shaders.kinds, c.kindAsked ? std::vector<uint32_t>{c.kindAsked} : std::vector<uint32_t>{})
            << c.shader;
        // Only a surface that got a pair carries shaders and the stage's declaration; "Forward"
        // also answers 0 but has neither to check.
        if (c.answer == 0 && c.kindAsked) {
            EXPECT_NE(s->shaderPair[0], nullptr);
            EXPECT_EQ(s->declaration, stage.Declaration());
        }
    }
}

TEST_F(WaterStageTest, DeclarationHasOneStreamOrTwoAndTheVertexTextureOptionFollowsTheDevice) {
    WaterSubPipeline& textures = Stage(true);
    WaterSubPipeline& normals = Stage(false);
    ASSERT_NE(textures.Declaration(), nullptr);
    ASSERT_NE(normals.Declaration(), nullptr);
    // One block per vertex stream. A stage with vertex textures describes stream 0 alone; without
    // them a second block covers stream 1.
    EXPECT_NE(textures.Declaration()->blocks[0], nullptr);
    EXPECT_EQ(textures.Declaration()->blocks[1], nullptr);
    ASSERT_NE(normals.Declaration()->blocks[1], nullptr);
    EXPECT_EQ(normals.Declaration()->blocks[0]->words[1], 0x400503u);
    EXPECT_EQ(normals.Declaration()->blocks[1]->words[0], 0x303u);
    EXPECT_EQ(normals.Declaration()->blocks[1]->words[1], 0x400603u);
    shaders.vertexTextureOption.clear();
    // The order of these two calls is the order of the entries expected below. streamOptions is
    // not cleared first and still ends with exactly two entries, so making the stages asks for no
    // shaders.
    textures.AddInstance(Surface("Both"));
    normals.AddInstance(Surface("Both", false));
    EXPECT_EQ(shaders.vertexTextureOption, (std::vector<uint32_t>{1, 0}));
    // The declaration's streams: texture coordinates alone, or with the normal and the tangent.
    EXPECT_EQ(shaders.streamOptions, (std::vector<std::vector<uint32_t>>{{1, 0, 0}, {1, 1, 1}}));
}

TEST_F(WaterStageTest, MessagesCreateRegisterAndRemoveAtTheHandOver) {
    WaterSubPipeline& stage = Stage();
    // Made by hand rather than through Surface, which would already call Create; here the message
    // has to do that.
    auto* s = static_cast<LiquidSurfaceCluster*>(g_GfxResourceManager->CreateNamedResource(
        kGfxNullHashcode, kGfxNullHashcode, LiquidSurfaceCluster::kType));
    ASSERT_NE(s, nullptr);
    s->AddRef();  // the owner's
    s->columns = s->rows = 9;
    s->material->shaderName = oxGfxHashcode::FromString("Both");
    // Handling the message creates the surface at once, but it only queues the addition to a list.
    Message(stage, s, WaterSubPipeline::kCreate);
    EXPECT_EQ(s->ready, 1u);  // made on the render thread
    EXPECT_FALSE(stage.IsRegistered(s));
    stage.SwapSurfaceBuffers(false);
    EXPECT_TRUE(stage.IsRegistered(s));
    EXPECT_EQ(s->RefCount(), 2);  // the owner's and the list's; the message's went with it
    Message(stage, s, WaterSubPipeline::kRemove);
    EXPECT_TRUE(stage.IsRegistered(s));  // until the hand-over
    stage.SwapSurfaceBuffers(true);      // list changes are applied even while paused
    EXPECT_FALSE(stage.IsRegistered(s));
    EXPECT_EQ(s->RefCount(), 1);
    // This surface is not in the fixture's list, so the test gives back the owner's reference
    // itself.
    ReleaseGfxResource(s);
}

TEST_F(WaterStageTest, TheHandOverFlipsEveryRegisteredSurfaceUnlessPaused) {
    WaterSubPipeline& stage = Stage();
    LiquidSurfaceCluster* a = Surface("Both");
    LiquidSurfaceCluster* b = Surface("Gbuf");
    // One surface lands in the multipass list and the other in the deferred list, so the flip is
    // checked for both.
    stage.AddInstance(a);
    stage.AddInstance(b);
    stage.SwapSurfaceBuffers(false);
    // The call that registers the surfaces also flips them: both are at buffer 1 after it, and the
    // current pointers follow the index.
    EXPECT_EQ(a->bufferIndex, 1u);
    EXPECT_EQ(b->bufferIndex, 1u);
    EXPECT_EQ(a->heightTextureCurrent, a->heightTextures[1]);
    // Three paused hand-overs, an odd number, so flips made by mistake could not cancel out: from
    // 1 they would end at 0.
    for (int frame = 0; frame < 3; ++frame)
        stage.SwapSurfaceBuffers(true);
    EXPECT_EQ(a->bufferIndex, 1u);
    EXPECT_EQ(b->bufferIndex, 1u);
    stage.SwapSurfaceBuffers(false);
    EXPECT_EQ(a->bufferIndex, 0u);
    EXPECT_EQ(b->heightsCurrent, b->heights[0]);
}

TEST_F(WaterStageTest, NothingToDrawCopiesNothing) {
    WaterSubPipeline& stage = Stage();
    EXPECT_TRUE(Pass(stage, multipassPass).empty());
    EXPECT_EQ(lastResult, 0u);
    EXPECT_EQ(stage.ReflectionCopies(), 0u);
    // Surfaces of the deferred list only: a multipass pass copies nothing either.
    stage.AddInstance(Surface("Gbuf"));
    stage.SwapSurfaceBuffers(false);
    EXPECT_TRUE(Pass(stage, multipassPass).empty());
    EXPECT_EQ(lastResult, 0u);
    EXPECT_EQ(stage.ReflectionCopies(), 0u);
    // The log was cleared when the last pass began, so this covers the pass with only a deferred
    // surface listed.
    EXPECT_EQ(Calls(CallId::StretchRect), 0u);
    // The same surface does draw in a deferred pass, which shows that it was registered all along.
    EXPECT_EQ(Pass(stage, deferredPass).size(), 1u);
}

TEST_F(WaterStageTest, AMultipassPassCopiesTheFrameOnceAndDrawsEachVisibleStrip) {
    WaterSubPipeline& stage = Stage();
    LiquidSurfaceCluster* a = Surface("Both");
    LiquidSurfaceCluster* b = Surface("Both");
    LiquidSurfaceCluster* hidden = Surface("Both");
    // A hidden surface is still added to the list; it is passed over at draw time and counted in
    // Render's result.
    hidden->visible = 0;
    // a's material asks for the fake reflection and has a colour-map entry without texture.
    g_GfxSpecManager->SetSpecValue(a->material->spec, oxGfxHashcode::FromString("useFakeReflection").value,
                                   1);
    a->material->AddTexture(oxGfxHashcode::FromString("ColorMap"), oxGfxTextureEntry{});
    for (LiquidSurfaceCluster* s : {a, b, hidden})
        stage.AddInstance(s);
    stage.SwapSurfaceBuffers(false);
    std::vector<Draw> draws = Pass(stage, multipassPass);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(lastResult, 1u);  // the hidden one was skipped
    // One copy serves both drawn surfaces, however many are in the list.
    EXPECT_EQ(stage.ReflectionCopies(), 1u);
    EXPECT_EQ(Calls(CallId::StretchRect), 1u);
    // The full 3 x 3 strip: 9 vertices, 13 indices, 11 triangles; the heights on the vertex sampler and
    // "CellOffset" = (W' + 2, H' + 2, cX, cZ).
    EXPECT_EQ(draws[0].vertices, 9u);
    // A strip of 13 indices gives 13 - 2 = 11 primitives, three more than the 8 triangles that the
    // 2 x 2 cells between 3 x 3 vertices need.
    EXPECT_EQ(draws[0].primitives, 11u);
    EXPECT_TRUE(draws[0].heightOnVertexSampler);
    EXPECT_FALSE(draws[0].stream1);
    EXPECT_EQ(std::vector<float>(draws[0].cellOffset, draws[0].cellOffset + 4),
              (std::vector<float>{5.0f, 5.0f, 0.25f, 0.25f}));
    // The frame's copy is a's "FakeReflectionMap"; b asked for none.
    oxGfxPCRenderTarget* copy = g_GfxRenderTargetManager->GetOrCreateScreenTarget(
        0, g_GfxRenderTargetManager->MainTarget()->Texture()->format, 0);
    // After the pass the target is free again, so asking the manager with the same arguments
    // returns the one the stage used and its texture can be compared.
    const auto* reflection = a->material->textures.Find(oxGfxHashcode::FromString("FakeReflectionMap"));
    ASSERT_NE(reflection, oxGfxTextureMap::End());
    EXPECT_EQ(reflection->value.texture, copy->Texture());
    EXPECT_EQ(b->material->textures.Find(oxGfxHashcode::FromString("FakeReflectionMap")),
              oxGfxTextureMap::End());
    // The copy went back after the pass; the deferred pass draws none of them.
    EXPECT_TRUE(Pass(stage, deferredPass).empty());
    EXPECT_EQ(lastResult, 0u);
    // At rest: the 4-vertex quad over the same area.
    a->flat = b->flat = 1;
    // No hand-over comes between setting the flag and this pass: the choice between strip and quad
    // is made when drawing.
    draws = Pass(stage, multipassPass);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertices, 4u);
    EXPECT_EQ(draws[0].primitives, 2u);
    // The quad counts as 2 x 2 vertices, hence 2 + 2 = 4. Its single cell is 0.5 wide, the same
    // extent as the full grid's (3 - 1) * 0.25.
    EXPECT_EQ(std::vector<float>(draws[0].cellOffset, draws[0].cellOffset + 4),
              (std::vector<float>{4.0f, 4.0f, 0.5f, 0.5f}));
    // The counter runs over the stage's whole life: one copy from each multipass pass, none from
    // the deferred pass between them.
    EXPECT_EQ(stage.ReflectionCopies(), 2u);
}

TEST_F(WaterStageTest, AFrameCopyAnotherUserHoldsIsLeftAloneAndOursGoesBack) {
    WaterSubPipeline& stage = Stage();
    stage.AddInstance(Surface("Both"));
    stage.SwapSurfaceBuffers(false);
    oxGfxPCRenderTarget* frame = g_GfxRenderTargetManager->MainTarget();
    ASSERT_NE(frame, nullptr);
    // Asked for with the same level and format as the stage's copy, so without the reservation the
    // stage would get this very target.
    oxGfxPCRenderTarget* held =
        g_GfxRenderTargetManager->GetOrCreateScreenTarget(0, frame->Texture()->format, 0);
    ASSERT_EQ(oxGfxRenderTargetManager::Reserve(held), 0u);  // someone else's
    EXPECT_EQ(Pass(stage, multipassPass).size(), 1u);
    EXPECT_EQ(lastResult, 0u);
    // The stage gives back only its own target; the reservation made above must survive the pass.
    EXPECT_EQ(held->exclusive, 1u);
    EXPECT_EQ(Calls(CallId::StretchRect), 1u);
    // The stage's own copy went back: the next pass gets it again rather than a third target.
    oxGfxPCRenderTarget* ours =
        g_GfxRenderTargetManager->GetOrCreateScreenTarget(0, frame->Texture()->format, 0);
    EXPECT_NE(ours, held);
    EXPECT_EQ(ours->exclusive, 0u);
    // Lifts the reservation by hand, since no other user exists to do it before the library shuts
    // down.
    held->exclusive = 0;
}

TEST_F(WaterStageTest, ProcessorNormalPathDrawsWithTheSecondStream) {
    // Stage and surface are both built without vertex textures, so the normals come from the
    // processor through stream 1 and no texture is bound for the vertex shader.
    WaterSubPipeline& stage = Stage(false);
    LiquidSurfaceCluster* s = Surface("Gbuf", false);
    stage.AddInstance(s);
    stage.SwapSurfaceBuffers(false);
    const std::vector<Draw> draws = Pass(stage, deferredPass);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].stream1);
    EXPECT_FALSE(draws[0].heightOnVertexSampler);
}

TEST_F(WaterStageTest, ADeviceResetMakesFlatSurfacesWriteTheirFlatDataAgain) {
    WaterSubPipeline& stage = Stage();
    LiquidSurfaceCluster* s = Surface("Both");
    stage.AddInstance(s);
    s->flat = 1;
    auto frame = [&] {
        stage.SwapSurfaceBuffers(false);
        // Read between the hand-over and the pass: the hand-over chooses the buffer, and the pass
        // writes it and marks it as written.
        const bool writes = s->flatWrittenCurrent == 0;
        Pass(stage, multipassPass);
        return writes;
    };
    // A surface that stays flat writes its flat data in its first two frames only.
    std::vector<bool> writes;
    for (int f = 0; f < 4; ++f)
        writes.push_back(frame());
    // There are two buffers and each frame flips to the other one, so frames 0 and 1 each find an
    // unwritten buffer and frames 2 and 3 find both done.
    EXPECT_EQ(writes, (std::vector<bool>{true, true, false, false}));
    // The render library's reset message reaches the stage through the queue's listeners.
    oxGfxSceneMessage reset;
    reset.command = WaterSubPipeline::kDeviceResetKind;
    // Sent through the queue instead of calling the stage, so the registration done in Stage is
    // tested too.
    queue->Broadcast(&reset);
    writes.clear();
    for (int f = 0; f < 3; ++f)
        writes.push_back(frame());
    // The reset marks both buffers as unwritten, so again it takes two frames until no writing is
    // needed.
    EXPECT_EQ(writes, (std::vector<bool>{true, true, false}));
    // Another scene message changes nothing.
    oxGfxSceneMessage other;
    other.command = 4;
    queue->Broadcast(&other);
    EXPECT_FALSE(frame());
}

TEST_F(WaterStageTest, TerminateDropsEverySurfaceAndTheDeclaration) {
    WaterSubPipeline& stage = Stage();
    LiquidSurfaceCluster* listed = Surface("Both");
    LiquidSurfaceCluster* queued = Surface("Gbuf");
    // Sets up both kinds of reference that Terminate has to drop: one surface is in a list with
    // its removal queued, the other only has its addition queued.
    stage.AddInstance(listed);
    stage.SwapSurfaceBuffers(false);
    stage.AddInstance(queued);
    stage.RemoveInstance(listed);
    EXPECT_EQ(listed->RefCount(), 3);  // the owner's, the list's and the queued removal's
    EXPECT_EQ(queued->RefCount(), 2);
    stage.Terminate();
    EXPECT_EQ(listed->RefCount(), 1);
    EXPECT_EQ(queued->RefCount(), 1);
    EXPECT_FALSE(stage.HasWork());
    EXPECT_EQ(stage.Declaration(), nullptr);
    // A later hand-over must find no queued work: the addition that was pending before Terminate
    // may not come back.
    stage.SwapSurfaceBuffers(false);
    EXPECT_FALSE(stage.HasWork());
}

}  // namespace
