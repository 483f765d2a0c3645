// The renderer's start-up on the recording device and the rope instances' materials.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compat/gfx/gfx.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "game/ropes/render/rope_renderer.h"

namespace {

// Hands out a shader pair for every request (placeholders: nothing here draws) and counts the requests.
class AnyShaders final : public oxGfxPipelineShaderSource {
  public:
    bool HasShader(oxGfxHashcode) override { return true; }
    bool HasPipelineKind(oxGfxHashcode, uint32_t) override { return true; }
    uint32_t GetShader(uint64_t, oxGfxHashcode name, uint32_t kind, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        names.push_back(name.value);
        kinds.push_back(kind);
        *vertex = &vertexShader;
        *pixel = &pixelShader;
        return 0;
    }
    oxGfxMaterial vertexShader, pixelShader;
    std::vector<uint64_t> names;
    std::vector<uint32_t> kinds;
};

// A rope with only a material: the material binding reads nothing else.
class MaterialRope final : public IRopeRenderSource {
  public:
    explicit MaterialRope(oxGfxMaterial* m) : material(m) {}
    bool RopeHidden() const override { return false; }
    Values RopeValues() const override { return {}; }
    oxGfxMaterial* RopeMaterial() const override { return material; }
    const void* FirstParticle() const override { return nullptr; }
    const void* NextParticle(const void*) const override { return nullptr; }
    const void* LastParticle() const override { return nullptr; }
    Vec4 ParticlePosition(const void*) const override { return {0, 0, 0, 1}; }
    uint32_t ParticleId(const void*) const override { return 0; }
    float ChainLength(const void*, const void*) const override { return 0; }
    Vec4 RenderOffset() const override { return {0, 0, 0, 0}; }
    uint32_t RenderEndId() const override { return 0; }
    oxGfxMaterial* material;
};

class RopeRendererStartUp : public testing::Test {
  protected:
    RopeRendererStartUp() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
    }
    ~RopeRendererStartUp() override {
        instances.clear();
        renderer.reset();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        if (raw) raw->Release();
    }
    RopeInstance& Instance(IRopeRenderSource& rope) {
        instances.emplace_back(std::make_unique<RopeInstance>());
        instances.back()->owner = &rope;
        return *instances.back();
    }

    compat::gfx::IDevice* raw = nullptr;
    std::unique_ptr<CRopeRenderer> renderer;
    std::vector<std::unique_ptr<RopeInstance>> instances;
};

TEST_F(RopeRendererStartUp, InitMakesTwoBuffersOfEachKindTheGeneratorAndTheFallbackMaterial) {
    renderer = std::make_unique<CRopeRenderer>(CRopeRendererConfig{});
    ASSERT_EQ(renderer->Init(), 0u);
    EXPECT_TRUE(renderer->Initialised());
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(renderer->VertexBuffer(i), nullptr);
        ASSERT_NE(renderer->IndexBuffer(i), nullptr);
        EXPECT_EQ(renderer->VertexBuffer(i)->length, 506880u) << "15,840 vertices of 32 bytes";
        EXPECT_EQ(renderer->IndexBuffer(i)->length, 84288u * 2u);
        EXPECT_EQ(renderer->IndexBuffer(i)->format, oxGfxPCIndexBuffer::kFormat16);
        EXPECT_EQ(renderer->VertexBuffer(i)->usage, 0x208u) << "dynamic and write-only";
        EXPECT_EQ(renderer->IndexBuffer(i)->usage, 0x208u);
    }
    EXPECT_NE(renderer->VertexBuffer(0), renderer->VertexBuffer(1));
    EXPECT_NE(dynamic_cast<RopeInstanceGenerator*>(g_GfxResourceManager->FindGenerator(RopeInstance::kType)),
              nullptr);
    const oxGfxMaterial* fallback = renderer->FallbackMaterial();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback->flags & (1u << 16), 0u);
    EXPECT_NE(fallback->flags & (1u << 17), 0u);
    EXPECT_EQ(fallback->flags & (1u << 19), 0u);
    EXPECT_EQ(fallback->flags & (1u << 20), 0u);
    EXPECT_EQ(fallback->flags & 3u, 1u);
    EXPECT_EQ(fallback->shaderName.value, oxGfxHashcode::FromString("VEXO_NormalMapTS").value);
    // A second Init has nothing to do.
    EXPECT_EQ(renderer->Init(), 0u);
}

TEST_F(RopeRendererStartUp, AFailedInitLetsGoOfWhatItMadeAndDrawsNothing) {
    CRopeRendererConfig none;
    none.maxRopesCount = 0;  // buffers of no size cannot be made
    renderer = std::make_unique<CRopeRenderer>(none);
    EXPECT_EQ(renderer->Init(), 1u);
    EXPECT_FALSE(renderer->Initialised());
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(renderer->VertexBuffer(i), nullptr);
        EXPECT_EQ(renderer->IndexBuffer(i), nullptr);
    }
    EXPECT_EQ(renderer->FallbackMaterial(), nullptr);
}

TEST_F(RopeRendererStartUp, EachRopeDrawsWithItsOwnCopyOfANormalMappedMaterialAfterOneHandOver) {
    renderer = std::make_unique<CRopeRenderer>(CRopeRendererConfig{});
    AnyShaders shaders;
    renderer->SetShaderSource(&shaders);
    ASSERT_EQ(renderer->Init(), 0u);
    oxGfxMaterial braided, other;
    braided.shaderName = oxGfxHashcode::FromString("VEXO_NormalMapTS");
    braided.diffuse[0] = 0.7f;
    other.shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
    MaterialRope first(&braided), second(&braided), third(&other), none(nullptr);
    RopeInstance& a = Instance(first);
    RopeInstance& b = Instance(second);
    RopeInstance& c = Instance(third);
    RopeInstance& d = Instance(none);
    for (RopeInstance* i : {&a, &b, &c, &d})
        EXPECT_EQ(renderer->AddInstance(i), 0u);
    ASSERT_NE(a.boundMaterial, nullptr);
    ASSERT_NE(b.boundMaterial, nullptr);
    EXPECT_NE(a.boundMaterial, &braided);
    EXPECT_NE(a.boundMaterial, b.boundMaterial) << "each instance its own copy";
    EXPECT_FLOAT_EQ(a.boundMaterial->diffuse[0], 0.7f);
    a.boundMaterial->diffuse[0] = 0.1f;
    EXPECT_FLOAT_EQ(b.boundMaterial->diffuse[0], 0.7f) << "one rope's change stays its own";
    // Another shader, or none, draws with the fallback's states and the normal-mapped shader.
    for (RopeInstance* i : {&c, &d}) {
        ASSERT_NE(i->boundMaterial, nullptr);
        EXPECT_EQ(i->boundMaterial->flags, renderer->FallbackMaterial()->flags);
        EXPECT_EQ(i->boundMaterial->shaderName.value, oxGfxHashcode::FromString("VEXO_NormalMapTS").value);
    }
    EXPECT_EQ(shaders.kinds, std::vector<uint32_t>(4, 1u)) << "the G-buffer variant";
    EXPECT_NE(a.vertexShader, nullptr);
    EXPECT_NE(a.layout, nullptr);
    // Bound, not yet handed over: a submission registers nothing.
    EXPECT_EQ(a.renderMaterial, nullptr);
    renderer->SnapshotMaterials();
    EXPECT_EQ(a.renderMaterial, a.boundMaterial);
    // Removed: no bound material, no shaders; the render side keeps its copy until the instance goes.
    EXPECT_TRUE(renderer->RemoveInstance(&b));
    EXPECT_EQ(b.boundMaterial, nullptr);
    EXPECT_EQ(b.vertexShader, nullptr);
    EXPECT_NE(b.renderMaterial, nullptr);
    EXPECT_FALSE(renderer->RemoveInstance(&b));
    instances.clear();
}

}  // namespace
