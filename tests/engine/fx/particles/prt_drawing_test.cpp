#include <gtest/gtest.h>

#include <cstring>

#include "engine/fx/particles/prt_fixture.h"
#include "engine/render/core/geometry/material.h"

namespace zorva::test {
namespace {

// The demo sprite's material: its name hash, blending with SRCALPHA / INVSRCALPHA.
void MakeBlendingMaterial(oxGfxMaterial& material, bool blending) {
    material.materialName = oxGfxHashcode(0x4D415400000000D1ull);
    material.flags = kGfxDefaultMaterialStates | (5u << 4) | (6u << 8) | (blending ? 1u << 19 : 0u);
}

// Particles placed by hand at depths `z`, in slots 0.. in order.
void PlaceAtDepths(PrtInstance& instance, const std::vector<float>& z) {
    for (size_t i = 0; i < z.size(); ++i) {
        oxPrtParticle& p = instance.particles[i];
        p.state = kPrtAlive;
        p.marker = kPrtSlotUsed;
        p.lifetime = 10.0f;
        p.size = 1.0f;
        p.sizeBytes[0] = p.sizeBytes[1] = 255;
        std::memset(p.colour, 255, 4);
        std::memset(p.tint, 255, 4);
        p.position[2] = z[i];
    }
    instance.System().live = int32_t(z.size());
}

TEST(ParticleDrawing, TheEffectColourRoundsAtTheHalfAndTheTintTruncates) {
    struct Case {
        uint8_t a, b, effect, tint;
    } cases[] = {{3, 43, 1, 0}, {255, 255, 254, 254}, {200, 128, 100, 100}, {0, 255, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PrtEffectChannel(c.a, c.b), c.effect) << int(c.a) << " x " << int(c.b);
        EXPECT_EQ(PrtTintChannel(c.a, c.b), c.tint) << int(c.a) << " x " << int(c.b);
    }
}

TEST(ParticleDrawing, BindingAMaterialSetsTheBlendFlagsAndSkipsMode2) {
    PrtImage image = MakePrtImage(R"({"materials": ["0x4D415400000000D1"],
        "systems": [{"emitters": [], "renderers": [0, 1]}],
        "renderers": [{"mode": 1, "material": 0, "blendFlags": 4}, {"mode": 2, "material": 0}]})");
    oxGfxMaterial blending, plain;
    MakeBlendingMaterial(blending, true);
    MakeBlendingMaterial(plain, false);
    oxPrtEffect::BindMaterial(image.Bytes(), image.size, &blending);
    auto* renderers = reinterpret_cast<oxPrtRenderer*>(
        image.Bytes() + PrtImageRoot(image.Bytes(), image.size)->renderers.offset);
    EXPECT_EQ(renderers[0].materialBound, 1);
    EXPECT_EQ(renderers[0].blendFlags, kPrtSortDepthAscending | kPrtSortDepthDescending)
        << "mode 2 adds bit 3";
    EXPECT_EQ(oxPrtEffect::BoundMaterial(image.Bytes(), 0), &blending);
    EXPECT_EQ(renderers[1].materialBound, 0) << "a renderer of mode 2 is never bound";
    EXPECT_EQ(oxPrtEffect::BoundMaterial(image.Bytes(), 1), nullptr);

    oxPrtEffect::DetachMaterials(image.Bytes(), image.size);
    EXPECT_EQ(renderers[0].materialBound, 0);
    EXPECT_EQ(oxPrtEffect::BoundMaterial(image.Bytes(), 0), nullptr);
    oxPrtEffect::BindMaterial(image.Bytes(), image.size, &plain);
    EXPECT_EQ(renderers[0].blendFlags, 0) << "blend mode 0 clears the flags";

    // A material of another name binds nothing; an invalid image is left alone.
    oxGfxMaterial other;
    other.materialName = oxGfxHashcode(0x1234ull);
    oxPrtEffect::DetachMaterials(image.Bytes(), image.size);
    oxPrtEffect::BindMaterial(image.Bytes(), image.size, &other);
    EXPECT_EQ(renderers[0].materialBound, 0);
    oxPrtEffect::DetachMaterials(image.Bytes(), image.size);
    image.Bytes()[20] = 25;
    oxPrtEffect::BindMaterial(image.Bytes(), image.size, &blending);
    EXPECT_EQ(renderers[0].materialBound, 0);
}

// Each particle runs the sheet at its own rate, chosen at birth from the renderer's rate and its range by
// the particle's random value shifted right by 2: a sheet of four columns played once forward.
TEST(ParticleDrawing, EachParticleRunsTheSheetAtItsOwnRate) {
    oxPrtRenderer renderer{};
    renderer.mode = 1;
    renderer.columns = 4;
    renderer.rows = 1;
    renderer.frameCount[0] = 4;
    renderer.frameRate[0] = 2;
    renderer.frameRate[1] = 3;
    struct Case {
        uint32_t random;
        float age;
        uint32_t rate;
        float u;  // the left edge of the frame drawn
    };
    const Case cases[] = {{0, 1.0f, 2, 0.5f}, {4, 1.0f, 3, 0.75f}, {8, 0.5f, 4, 0.5f}, {8, 1.0f, 4, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.random);
        oxPrtParticle particle{};
        particle.random = c.random;
        particle.age = c.age;
        PrtChooseSheetFrames(renderer, particle);
        EXPECT_EQ(particle.frameRate, c.rate);
        EXPECT_EQ(particle.runLength, 4u);
        PrtPassContext context{};
        context.renderer = &renderer;
        oxGfxParticle vertex{};
        PrtVertexKernel(kPrtGeometryPass, context, &vertex, &particle, 1);
        EXPECT_FLOAT_EQ(vertex.texCoords[0][0], c.u);
        EXPECT_FLOAT_EQ(vertex.texCoords[1][0], c.u + 0.25f);
    }
    // Without a range every particle takes the renderer's rate.
    renderer.frameRate[1] = 0;
    oxPrtParticle particle{};
    particle.random = 8;
    PrtChooseSheetFrames(renderer, particle);
    EXPECT_EQ(particle.frameRate, 2u);
}

TEST(ParticleDrawing, ModeTwoIsNeverDrawn) {
    PrtImage image = MakePrtImage(PrtJson("", "\"rate\": 0", "", "\"mode\": 2"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    PlaceAtDepths(instance, {1, 2});
    instance.effect.DrawImmediate(oxPrtView{});
    EXPECT_EQ(instance.effect.DrawRecord(0).count, 0);
}

TEST(ParticleDrawing, WithoutBlendFlagsArrayOrderAndEqualDepthsKeepSlotOrder) {
    // No blend flags: the array's order, whatever the depths.
    PrtImage image = MakePrtImage(PrtJson("", "\"rate\": 0"));
    PrtInstance unsorted;
    ASSERT_TRUE(unsorted.Bind(image));
    PlaceAtDepths(unsorted, {3, 1, 2});
    unsorted.effect.DrawImmediate(oxPrtView{});
    ASSERT_EQ(unsorted.effect.DrawRecord(0).count, 3);
    EXPECT_EQ(unsorted.effect.Vertices()[0].position[2], 3.0f);
    EXPECT_EQ(unsorted.effect.Vertices()[1].position[2], 1.0f);

    // Depth descending (farthest first); two at the same depth keep their slot order.
    PrtImage sorted =
        MakePrtImage(PrtJson("", "\"rate\": 0", "", "\"mode\": 1, \"material\": 0, \"blendFlags\": 8"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(sorted));
    PlaceAtDepths(instance, {1, 5, 3, 5, 2});
    instance.particles[1].colour[0] = 11;
    instance.particles[3].colour[0] = 33;
    instance.effect.DrawImmediate(oxPrtView{});
    const oxGfxParticle* v = instance.effect.Vertices();
    const float expected[5] = {5, 5, 3, 2, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i].position[2], expected[i]) << i;
    auto red = [](uint8_t r) { return PrtEffectChannel(PrtTintChannel(r, 255), 255); };
    EXPECT_EQ(v[0].coloursA[0][0], red(11)) << "slot 1 before slot 3";
    EXPECT_EQ(v[1].coloursA[0][0], red(33));
    EXPECT_EQ(instance.particles[0].index, 1) << "the sort reorders the particle array itself";
}

TEST(ParticleDrawing, OnlyTheLargestDrawnCountIsDrawnAndRecordsMatchBetweenThePaths) {
    PrtImage image = MakePrtImage(
        PrtJson("", "\"rate\": 0", "", "\"mode\": 1, \"material\": 0, \"maxDrawn\": 2, \"stretch\": 2"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    PlaceAtDepths(instance, {1, 2, 3, 4});
    instance.effect.Root()->colour[1] = 128;
    instance.effect.DrawImmediate(oxPrtView{});
    EXPECT_EQ(instance.effect.DrawRecord(0).count, 2);
    std::vector<oxGfxParticle> immediate(instance.effect.Vertices(), instance.effect.Vertices() + 2);
    EXPECT_EQ(immediate[0].width, 2.0f) << "width byte x size / 255 x stretch";
    EXPECT_EQ(immediate[0].height, 1.0f);
    EXPECT_EQ(immediate[0].visibility, 1.0f);
    EXPECT_EQ(immediate[0].coloursA[0][1], PrtEffectChannel(PrtTintChannel(255, 255), 128));
    std::vector<oxGfxParticle> area(8);
    instance.effect.PrepareDraw(oxPrtView{}, area.data(), 8);
    EXPECT_EQ(std::memcmp(area.data(), immediate.data(), 2 * sizeof(oxGfxParticle)), 0);
    EXPECT_EQ(instance.effect.DrawRecord(0).vertices, area.data());
    // A full vertex area draws nothing more than it holds.
    instance.effect.PrepareDraw(oxPrtView{}, area.data(), 1);
    EXPECT_EQ(instance.effect.DrawRecord(0).count, 1);
}

// With the debug-draw byte set, each run the draw preparation made is handed to the debug view when it is
// submitted: its records, its matrix and its system's sphere; with the byte clear, none is.
TEST(ParticleDrawing, TheDebugViewIsGivenEverySubmittedRunWhileItsByteIsSet) {
    static std::vector<int32_t> shown;
    static std::vector<float> radii;
    shown.clear();
    radii.clear();
    oxParticlesManager::debugDrawHook = [](const oxGfxParticleDrawRecord& record) {
        shown.push_back(record.count);
        radii.push_back(record.radius);
    };
    PrtImage image =
        MakePrtImage(PrtJson("", "\"rate\": 0", "", "\"mode\": 1, \"material\": 0, \"maxDrawn\": 3"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    PlaceAtDepths(instance, {1, 2, 3, 4});
    instance.System().radius = 2.5f;
    int context = 0;
    for (uint8_t byte : {uint8_t(0), uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(byte));
        oxParticlesManager::debugDraw = byte;
        shown.clear();
        instance.effect.DrawImmediate(oxPrtView{});
        EXPECT_EQ(instance.effect.DrawRecord(0).debugView, byte);
        instance.effect.Submit(&context);
        if (byte) {
            ASSERT_EQ(shown, std::vector<int32_t>{3});
            EXPECT_EQ(radii.back(), 2.5f);
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
    oxParticlesManager::debugDrawHook = nullptr;
}

TEST(ParticleDrawing, SubmissionNeedsParticlesASecondArgumentARendererAndAMaterial) {
    oxGfxParticleDrawRecord record;
    oxGfxParticle vertex{};
    record.vertices = &vertex;
    record.count = 1;
    int context = 0;
    // None of these reaches the writers (which would need a display-list batch): each returns at once.
    SubmitParticleDrawRecord(&record, &context);  // no renderer, no material
    record.renderer = &vertex;
    SubmitParticleDrawRecord(&record, nullptr);
    SubmitParticleDrawRecord(nullptr, &context);
    record.count = 0;
    oxGfxMaterial material;
    record.material = &material;
    SubmitParticleDrawRecord(&record, &context);
    EXPECT_EQ(record.system.material, nullptr) << "nothing was handed on";
}

// A particle from a spawn source is drawn from the mix of its two colours, the second weighing by its own
// alpha: untouched (0 at birth) it leaves the particle's colour, as an emitter's own particle is drawn;
// the tint bytes still scale the result and do not weigh the mix.
TEST(ParticleDrawing, ASpawnSourceParticleMixesInItsSecondColourByThatColoursAlpha) {
    struct Case {
        const char* what;
        uint8_t second[4];
        uint8_t tintAlpha;
        uint8_t drawn[4];
    };
    // Colour (200, 100, 50, 120); a mix per channel is (a x (255 - w) + b x w) / 256, then the tint
    // (x t / 256) and the effect colour 255 (x 255 / 256, rounded at the half).
    const auto channel = [](uint32_t a, uint32_t b, uint32_t w, uint8_t t) {
        return PrtEffectChannel(PrtTintChannel(uint8_t((a * (255 - w) + b * w) / 256), t), 255);
    };
    const Case cases[] = {
        {"no second colour",
         {0, 0, 0, 0},
         255,
         {channel(200, 0, 0, 255), channel(100, 0, 0, 255), channel(50, 0, 0, 255), channel(120, 0, 0, 255)}},
        {"tint alpha scales only the alpha",
         {0, 0, 0, 0},
         51,
         {channel(200, 0, 0, 255), channel(100, 0, 0, 255), channel(50, 0, 0, 255), channel(120, 0, 0, 51)}},
        {"an opaque second colour replaces it",
         {10, 20, 30, 255},
         255,
         {channel(200, 10, 255, 255), channel(100, 20, 255, 255), channel(50, 30, 255, 255),
          channel(120, 255, 255, 255)}},
        {"half way",
         {0, 200, 0, 128},
         255,
         {channel(200, 0, 128, 255), channel(100, 200, 128, 255), channel(50, 0, 128, 255),
          channel(120, 128, 128, 255)}},
    };
    PrtImage image = MakePrtImage(PrtJson("", "\"rate\": 0"));
    for (const Case& c : cases) {
        PrtInstance instance;
        ASSERT_TRUE(instance.Bind(image));
        PlaceAtDepths(instance, {1, 2});
        for (int i = 0; i < 2; ++i) {
            oxPrtParticle& p = instance.particles[size_t(i)];
            const uint8_t colour[4] = {200, 100, 50, 120};
            std::memcpy(p.colour, colour, 4);
            std::memcpy(p.colour2, c.second, 4);
        }
        instance.particles[1].source = 1;
        instance.particles[1].tint[3] = c.tintAlpha;
        instance.effect.DrawImmediate(oxPrtView{});
        ASSERT_EQ(instance.effect.DrawRecord(0).count, 2) << c.what;
        const oxGfxParticle& own = instance.effect.Vertices()[0];
        const oxGfxParticle& sourced = instance.effect.Vertices()[1];
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(sourced.coloursA[0][k], c.drawn[k]) << c.what << ", channel " << k;
        if (c.second[3] == 0 && c.tintAlpha == 255) {
            // Within the mix's truncation, the colour an emitter's own particle is drawn with.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(sourced.coloursA[0][k], own.coloursA[0][k], 1) << c.what << ", channel " << k;
        }
    }
}

}  // namespace
}  // namespace zorva::test
