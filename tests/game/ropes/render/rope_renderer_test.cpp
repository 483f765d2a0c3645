/*
 * Tests the rope renderer's arithmetic and bookkeeping in plain memory, with no graphics device.
 * FakeRope supplies particles and settings, and Frame puts ropes straight onto the drawing side
 * and builds them into vectors, where the geometry tests read vertices and indices back. Two tests
 * call single steps directly: the turning of a frame to a new direction and the insertion of rings
 * at bends. The registration tests take the full route instead, in which ropes are gathered on one
 * side and drawn only after SwapFrames.
 */
#include "game/ropes/render/rope_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/geometry/material.h"

namespace {

// A rope of given particle positions (world space, no offset).
class FakeRope final : public IRopeRenderSource {
  public:
    // The side count is stored as given, even out of range, since clamping it is the renderer's
    // job.
    explicit FakeRope(std::vector<Vec4> points, int32_t sides = 6) : points_(std::move(points)) {
        values.sideCount = sides;
    }
    bool RopeHidden() const override { return hidden; }
    Values RopeValues() const override { return values; }
    oxGfxMaterial* RopeMaterial() const override { return nullptr; }
    const void* FirstParticle() const override { return points_.empty() ? nullptr : &points_.front(); }
    const void* NextParticle(const void* p) const override {
        const auto* v = static_cast<const Vec4*>(p);
        return v + 1 < points_.data() + points_.size() ? v + 1 : nullptr;
    }
    const void* LastParticle() const override { return points_.empty() ? nullptr : &points_.back(); }
    Vec4 ParticlePosition(const void* p) const override { return *static_cast<const Vec4*>(p); }
    // Ids start at 1, so the default renderEnd of 0 matches no particle and the rope is drawn to
    // its end. A renderEnd of 2 cuts it at the second particle.
    uint32_t ParticleId(const void* p) const override {
        return uint32_t(static_cast<const Vec4*>(p) - points_.data()) + 1;
    }
    // Sums the segments between two particles; equal handles give 0. The w components are all 1
    // and cancel in the difference, so the four-component length is the plain distance.
    float ChainLength(const void* from, const void* to) const override {
        float length = 0;
        for (const auto* v = static_cast<const Vec4*>(from); v < static_cast<const Vec4*>(to); ++v)
            length += Vec4LengthXYZW(Vec4Sub(v[1], v[0]));
        return length;
    }
    Vec4 RenderOffset() const override { return {0, 0, 0, 0}; }
    uint32_t RenderEndId() const override { return renderEnd; }

    Values values;
    bool hidden = false;
    uint32_t renderEnd = 0;

  private:
    std::vector<Vec4> points_;
};

// The first point lies at y = 6 and the steps add up from there: three points with a step of -1 in
// y lie at 6, 5 and 4.
std::vector<Vec4> Line(uint32_t count, Vec4 step) {
    std::vector<Vec4> points;
    for (uint32_t i = 0; i < count; ++i)
        points.push_back({step.x * float(i), 6.0f + step.y * float(i), step.z * float(i), 1.0f});
    return points;
}

// A renderer whose drawing side holds one primitive per rope, filled as registration fills it.
struct Frame {
    explicit Frame(const CRopeRendererConfig& config = {}) : renderer(config) {}
    // Goes round RegisterRope and the swap, so no material is needed. The instance keeps the
    // rope's address, so the rope must live until the build is done.
    CRopeRenderer::RopePrimitive& Add(FakeRope& rope) {
        instances.emplace_back(std::make_unique<RopeInstance>());
        instances.back()->owner = &rope;
        CRopeRenderer::RopePrimitive* p = renderer.AppendDrawingPrimitive(instances.back().get());
        renderer.FillPrimitive(*p, *instances.back());
        return *p;
    }
    CRopeRenderer::FrameFigures Build() {
        // Both vectors get the full capacity and are cleared, so nothing from an earlier build can
        // show through.
        vertices.assign(renderer.VertexCapacity(), RopeVertex{});
        indices.assign(renderer.IndexCapacity(), 0);
        return renderer.BuildInto(vertices.data(), indices.data());
    }
    CRopeRenderer renderer;
    std::vector<std::unique_ptr<RopeInstance>> instances;
    std::vector<RopeVertex> vertices;
    std::vector<uint16_t> indices;
};

TEST(RopeRenderer, BuffersAreSizedForTheRopesOfAFrameAtEightSides) {
    struct Case {
        int32_t ropes, hint;
        uint32_t vertices, indices;
    };
    // There is room for 100 rings a rope plus the hint, at nine vertices a ring: 4 * (100 + 2) * 9
    // = 3,672. The indices are 6 * (sides * rings - 2) for each rope: 4 * 6 * (8 * 102 - 2) =
    // 19,536.
    for (const Case& c : {Case{16, 10, 15840, 84288}, Case{1, 0, 900, 4788}, Case{4, 2, 3672, 19536}}) {
        CRopeRendererConfig config;
        config.maxRopesCount = c.ropes;
        config.additionalSubsectionsCountHint = c.hint;
        const CRopeRenderer renderer(config);
        EXPECT_EQ(renderer.VertexCapacity(), c.vertices) << c.ropes << " ropes";
        EXPECT_EQ(renderer.IndexCapacity(), c.indices) << c.ropes << " ropes";
    }
    // With the defaults both vertex buffers together are 990 KB.
    EXPECT_EQ(CRopeRenderer(CRopeRendererConfig{}).VertexCapacity() * sizeof(RopeVertex) * 2, 990u * 1024u);
}

TEST(RopeRenderer, UnitCirclesHoldTheSinesAndRotationsOfEachSideCount) {
    const CRopeRenderer renderer{CRopeRendererConfig{}};
    for (uint32_t sides : {2u, 9u})
        EXPECT_EQ(renderer.Circle(sides), nullptr) << sides;
    for (uint32_t sides = 3; sides <= 8; ++sides) {
        const CRopeRenderer::CircleEntry* circle = renderer.Circle(sides);
        ASSERT_NE(circle, nullptr);
        for (uint32_t i = 0; i < sides; ++i) {
            // EXPECT_FLOAT_EQ allows four units in the last place. Near zero, as for the cosine of
            // a quarter turn at four sides, the table matches only if its angle is rounded as it
            // is here.
            const float a = float(i) * 6.2831855f / float(sides);
            EXPECT_FLOAT_EQ(circle[i].s, std::sin(a));
            EXPECT_FLOAT_EQ(circle[i].rotation.r[0].x, std::cos(a));
            EXPECT_FLOAT_EQ(circle[i].rotation.r[2].x, -std::sin(a));
            EXPECT_FLOAT_EQ(circle[i].rotation.r[1].y, 1.0f);
        }
    }
}

TEST(RopeRenderer, RopesBecomeRingsAndIndicesByTheirSectionsSidesAndBends) {
    struct Case {
        const char* what;
        std::vector<Vec4> points;
        int32_t sides;
        uint32_t renderEnd;
        uint32_t sections, rings, splitRings, indices;
    };
    // The index formula equals walls plus two end caps. Six sides and 10 rings give 9 * 6 * 2 =
    // 108 wall triangles and 2 * (6 - 2) = 8 cap triangles, 116 in all or 348 indices. A single
    // ring, as in the truncated rope, leaves just the caps, and a rope of one section gives
    // nothing.
    const Case cases[] = {
        {"straight", Line(10, {0, -0.2f, 0, 0}), 6, 0, 10, 10, 0, 6 * (6 * 10 - 2)},
        {"two sections, three sides", Line(2, {0, -1, 0, 0}), 3, 0, 2, 2, 0, 24},
        {"truncated at its second", Line(2, {0, -1, 0, 0}), 5, 2, 2, 1, 0, 6 * (5 - 2)},
        {"101 particles", Line(101, {0, -0.05f, 0, 0}), 4, 0, 100, 100, 0, 6 * (4 * 100 - 2)},
        {"two sides, clamped to three", Line(3, {0, -1, 0, 0}), 2, 0, 3, 3, 0, 6 * (3 * 3 - 2)},
        {"nine sides, clamped to eight", Line(3, {0, -1, 0, 0}), 9, 0, 3, 3, 0, 6 * (8 * 3 - 2)},
        {"one section", Line(1, {0, -1, 0, 0}), 6, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRope rope(c.points, c.sides);
        rope.renderEnd = c.renderEnd;
        Frame frame;
        CRopeRenderer::RopePrimitive& p = frame.Add(rope);
        EXPECT_EQ(p.sectionCount, c.sections);
        EXPECT_EQ(p.sidesClamped, c.sides < 3 || c.sides > 8);
        EXPECT_EQ(frame.instances.back()->sidesClampLogged, p.sidesClamped) << "said once per rope";
        const CRopeRenderer::FrameFigures figures = frame.Build();
        const uint32_t sides = uint32_t(std::clamp(c.sides, 3, 8));
        EXPECT_EQ(figures.splitRings, c.splitRings);
        EXPECT_EQ(p.vertexCount, c.rings * (sides + 1));
        EXPECT_EQ(figures.indices, c.indices);
        EXPECT_EQ(p.triangleCount * 3, c.indices);
        for (uint32_t i = 0; i < c.indices; ++i)
            ASSERT_LT(frame.indices[i], p.vertexCount) << "index " << i;
    }
}

TEST(RopeRenderer, ARingWrapsItsTextureAndFacesOutward) {
    FakeRope rope(Line(3, {0, -1, 0, 0}), 4);
    rope.values.radius = 0.5f;
    rope.values.tilingU = 2.0f;
    Frame frame;
    frame.Add(rope);
    frame.Build();
    // Ring 0 at the first particle (0, 6, 0): four vertices round it, then the seam vertex.
    for (uint32_t i = 0; i < 4; ++i) {
        const RopeVertex& v = frame.vertices[i];
        const float dx = v.position[0], dz = v.position[2];
        EXPECT_NEAR(v.position[1], 6.0f, 1e-5f);
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 0.5f, 1e-5f);
        // This coordinate runs round the ring and is scaled by tilingU: 0, 0.5, 1 and 1.5 for the
        // four vertices. The half-float bits are compared, so the match must be exact.
        EXPECT_EQ(v.uv[1], FloatToHalfFast(float(i) / 4.0f * 2.0f));
        EXPECT_EQ(v.normal[3], FloatToHalfFast(1.0f));
    }
    // The seam repeats the first position but carries 2.0, so the last side runs from 1.5 to 2.
    // Reusing vertex 0 would run it back to 0.
    EXPECT_EQ(frame.vertices[4].position[0], frame.vertices[0].position[0]);
    EXPECT_EQ(frame.vertices[4].uv[1], FloatToHalfFast(2.0f));
}

TEST(RopeRenderer, AReversalBeyondTheLimitFlipsTheFrameByAHalfTurn) {
    const Mat44 identity = Mat44SetIdentity();
    Mat44 out;
    // The new direction is the exact opposite of the identity's second row. Their cross product is
    // zero and gives no axis to turn about, so the result is a half-turn about the first row: the
    // other two rows change sign.
    CRopeRenderer::TransportFrame(identity, {0, -1, 0, 0}, out);
    EXPECT_EQ(out.r[0].x, 1.0f);
    EXPECT_EQ(out.r[1].y, -1.0f);
    EXPECT_EQ(out.r[2].z, -1.0f);
    // A turn short of the limit rotates: the new direction becomes the frame's second row.
    const Vec4 d = Vec4NormalizedCopy({1, 1, 0, 0});
    CRopeRenderer::TransportFrame(identity, d, out);
    EXPECT_NEAR(out.r[1].x, d.x, 1e-5f);
    EXPECT_NEAR(out.r[1].y, d.y, 1e-5f);
    EXPECT_NEAR(Vec4Dot(out.r[0], out.r[1]), 0.0f, 1e-5f);
}

// A span from (0, 0, 0) to (0, -1, 0) whose end frames lean `degrees` away from the chord, with tangents
// that bow the curve out by 0.25 m at its middle: the ring inserted lies between the chord's midpoint and
// the curve from 8° and on the curve beyond 12°. With the default depth (5) and smallest span (0.1) a span
// gets at most 15 rings: spans of 1, 0.5, 0.25 and 0.125 may split, 0.0625 may not.
TEST(RopeRenderer, ABendingSpanGetsRingsBetweenTheChordAndTheCurve) {
    struct Case {
        float degrees;
        int32_t depth;
        uint32_t rings;
        float bow;  // how far the inserted ring's centre lies out from the chord
    };
    const float cos8 = std::cos(8 * 3.14159265f / 180), cos12 = std::cos(12 * 3.14159265f / 180);
    // The curve's weight at 10°: (0.99027 - 0.98481) / (0.99027 - 0.97815), about 0.45, which puts
    // the ring about 0.225 out from the chord.
    const float w10 = (cos8 - std::cos(10 * 3.14159265f / 180)) / (cos8 - cos12);
    for (const Case& c :
         {Case{5, 1, 0, 0}, Case{10, 1, 1, 0.5f * w10}, Case{20, 1, 1, 0.5f}, Case{40, 5, 15, -1}}) {
        SCOPED_TRACE(c.degrees);
        CRopeRendererConfig config;
        config.recursiveSplitMaxDepth = c.depth;
        if (c.rings == 15) {
            // Every span bends past the start angle: the recursion stops only at the depth and the span.
            config.cosSharpCurveStart = 0.99999f;
            config.cosSharpCurveEnd = 0.9999f;
        }
        Frame frame(config);
        FakeRope rope(Line(2, {0, -1, 0, 0}), 4);
        CRopeRenderer::RopePrimitive& p = frame.Add(rope);
        const float a = c.degrees * 3.14159265f / 180;
        // The sections that Add filled are overwritten, and GenerateRings then works on them as
        // set here. At the middle of the span the tangents add 0.125 * 2 - 0.125 * -2 = 0.5 in x,
        // which is the full bow expected at 20°.
        p.sections[0].outgoing = {2, -1, 0, 0};
        p.sections[1].incoming = {-2, -1, 0, 0};
        p.sections[0].frame = Mat44SetIdentity();
        // The second row is the rope's direction. Its dot product with the chord (0, -1, 0) is
        // cos(a), so a is the lean from the chord.
        p.sections[0].frame.r[1] = {std::sin(a), -std::cos(a), 0, 0};
        p.sections[0].frame.r[3] = p.sections[0].position;
        p.sections[1].frame = p.sections[0].frame;
        p.sections[1].frame.r[1] = {-std::sin(a), -std::cos(a), 0, 0};
        p.sections[1].frame.r[3] = p.sections[1].position;
        std::vector<RopeVertex> data(200);
        uint32_t vertex = 0, inserted = 0;
        const uint32_t rings = frame.renderer.GenerateRings(vertex, data.data(), 100, p, &inserted);
        EXPECT_EQ(inserted, c.rings);
        EXPECT_EQ(rings, 2 + c.rings);
        if (c.rings == 1) {
            // Ring 0 takes vertices 0 to 4, so the inserted ring starts at 5. The mean of its four
            // corners is its centre; the seam vertex is left out, as it would count the first
            // corner twice.
            float x = 0;
            for (uint32_t i = 0; i < 4; ++i)
                x += data[5 + i].position[0] / 4;
            EXPECT_NEAR(x, c.bow, 1e-3f);
        }
        // No budget, no ring.
        vertex = 0;
        // The call sets inserted and does not add to it, so the earlier count need not be cleared.
        frame.renderer.GenerateRings(vertex, data.data(), 0, p, &inserted);
        EXPECT_EQ(inserted, 0u);
    }
}

TEST(RopeRenderer, ARopeIsRegisteredOnceAFrameAndOnlyTheFirstRopesOfAFrameAre) {
    CRopeRenderer renderer{CRopeRendererConfig{}};
    oxGfxMaterial material;
    std::vector<FakeRope> ropes(18, FakeRope(Line(3, {0, -1, 0, 0})));
    std::vector<std::unique_ptr<RopeInstance>> instances;
    for (FakeRope& rope : ropes) {
        instances.emplace_back(std::make_unique<RopeInstance>());
        instances.back()->owner = &rope;
        instances.back()->renderMaterial = &material;
    }
    ropes[1].hidden = true;
    // Not yet through a hand-over: no material on the render side, nothing registered.
    instances[2]->renderMaterial = nullptr;
    // An answer of 0 does not mean registered: a rope without a material, a hidden one and a
    // repeat all give 0 and leave the count as it was.
    EXPECT_EQ(renderer.RegisterRope(instances[2].get()), 0u);
    EXPECT_EQ(renderer.GatheredCount(), 0u);
    instances[2]->renderMaterial = &material;
    EXPECT_EQ(renderer.RegisterRope(instances[0].get()), 0u);
    EXPECT_EQ(renderer.RegisterRope(instances[0].get()), 0u);
    EXPECT_EQ(renderer.GatheredCount(), 1u) << "submitted twice, registered once";
    EXPECT_EQ(renderer.RegisterRope(instances[1].get()), 0u);
    EXPECT_EQ(renderer.GatheredCount(), 1u) << "a hidden rope is skipped";
    // Rope 0 and ropes 2 to 16 together reach the limit of 16.
    for (size_t i = 2; i < 17; ++i)
        EXPECT_EQ(renderer.RegisterRope(instances[i].get()), 0u);
    EXPECT_EQ(renderer.GatheredCount(), 16u);
    EXPECT_EQ(renderer.RegisterRope(instances[17].get()), 1u) << "the 17th is refused";
    EXPECT_EQ(renderer.DrawingCount(), 0u);
    renderer.SwapFrames();
    EXPECT_EQ(renderer.GatheredCount(), 0u);
    ASSERT_EQ(renderer.DrawingCount(), 16u);
    EXPECT_NE(renderer.DrawingPrimitiveOf(instances[0].get()), nullptr);
    EXPECT_EQ(renderer.DrawingPrimitiveOf(instances[1].get()), nullptr);
    EXPECT_EQ(renderer.DrawingPrimitiveOf(instances[17].get()), nullptr);
    // The material lives on this stack frame and was set by hand, so the instances drop it before
    // they are destroyed.
    for (auto& instance : instances)
        instance->renderMaterial = nullptr;
}

// What a shadow's light view is fitted to: each drawn rope's spine as a box widened by its radius; a rope too
// short to draw and a rope gone to NaN give none.
TEST(RopeRenderer, EachDrawnRopeGivesTheShadowsItsSpineWidenedByItsRadius) {
    FakeRope slanted({{1, 2, 3, 1}, {2, 1, 5, 1}, {0, 0, 4, 1}});
    slanted.values.radius = 0.25f;
    FakeRope single({{9, 9, 9, 1}});
    const float nan = std::nanf("");
    FakeRope broken({{0, 0, 0, 1}, {nan, 0, 0, 1}});
    Frame frame;
    frame.Add(slanted);
    frame.Add(single);
    frame.Add(broken);
    std::vector<oxGfxWorldBox> boxes;
    frame.renderer.ShadowCasterBoxes(boxes);
    ASSERT_EQ(boxes.size(), 1u);
    const oxGfxWorldBox& b = boxes[0];
    // Over the three points x runs from 0 to 2, y from 0 to 2 and z from 3 to 5. The radius of
    // 0.25 is taken off each minimum and added to each maximum.
    EXPECT_FLOAT_EQ(b.minimum.x, -0.25f);
    EXPECT_FLOAT_EQ(b.minimum.y, -0.25f);
    EXPECT_FLOAT_EQ(b.minimum.z, 2.75f);
    EXPECT_FLOAT_EQ(b.maximum.x, 2.25f);
    EXPECT_FLOAT_EQ(b.maximum.y, 2.25f);
    EXPECT_FLOAT_EQ(b.maximum.z, 5.25f);
}

// The render thread builds the drawing side while the main thread gathers the next frame into the other;
// they change places only at the hand-over, with the render thread stopped.
TEST(RopeRenderer, TheMainThreadGathersWhileTheRenderThreadBuilds) {
    CRopeRenderer renderer{CRopeRendererConfig{}};
    oxGfxMaterial material;
    std::vector<FakeRope> ropes(8, FakeRope(Line(40, {0.01f, -0.1f, 0, 0})));
    std::vector<std::unique_ptr<RopeInstance>> instances;
    for (FakeRope& rope : ropes) {
        instances.emplace_back(std::make_unique<RopeInstance>());
        instances.back()->owner = &rope;
        instances.back()->renderMaterial = &material;
    }
    std::vector<RopeVertex> vertices(renderer.VertexCapacity());
    std::vector<uint16_t> indices(renderer.IndexCapacity());
    uint32_t built = 0;
    for (int frame = 0; frame < 20; ++frame) {
        // Only the render thread touches built inside the loop, and the join orders those writes
        // before the final read.
        std::thread render([&] { built += renderer.BuildInto(vertices.data(), indices.data()).ropes; });
        for (auto& instance : instances)
            renderer.RegisterRope(instance.get());
        // The join must come before the swap, because BuildInto reads the drawing side until it
        // returns. In frame 0 that side is still empty, hence 19 builds of eight ropes and not 20.
        render.join();
        renderer.SwapFrames();
    }
    EXPECT_EQ(built, 19u * 8u) << "every frame after the first draws the eight ropes gathered before it";
    for (auto& instance : instances)
        instance->renderMaterial = nullptr;
}

}  // namespace
