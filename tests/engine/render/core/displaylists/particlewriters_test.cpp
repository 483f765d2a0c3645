// Particles written as immediate geometry: the vertex bytes of the three layouts, billboard and flat
// quads, visibility, and the frame's vertex and index room.
#include "engine/render/core/displaylists/particlewriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "tests/engine/render/core/capture.h"

namespace {

// Builds a particle at (x, 2, 3) whose values differ from corner to corner, so a vertex that takes
// the wrong corner's data shows up. The shade is the alpha of the first colour set.
oxGfxParticle PwParticle(float x, float width, float height, uint8_t shade) {
    oxGfxParticle p{};
    p.position[0] = x;
    p.position[1] = 2.0f;
    p.position[2] = 3.0f;
    p.visibility = 1.0f;
    for (int k = 0; k < 4; ++k) {
        const uint8_t a[4] = {uint8_t(0x10 + k), uint8_t(0x20 + k), uint8_t(0x30 + k), shade};
        const uint8_t b[4] = {uint8_t(0x50 + k), uint8_t(0x60 + k), uint8_t(0x70 + k), 0x80};
        std::memcpy(p.coloursA[k], a, 4);
        std::memcpy(p.coloursB[k], b, 4);
        // Quarter steps are exact in a half float, so the tests can compare for equality. Corner 1
        // gets (0.25, 0.75).
        p.texCoords[k][0] = 0.25f * float(k);
        p.texCoords[k][1] = 1.0f - 0.25f * float(k);
    }
    p.width = width;
    p.height = height;
    // Four different bytes, so a cut or reordered copy of the word would be noticed; the writer
    // has to pass it through unchanged.
    p.spin = 0xCAFEF00Du;
    return p;
}

// Test stand-in of the world effects' receiver: marks the particles whose index is listed invisible.
class PwReceiver : public ParticleVisibilityReceiver {
  public:
    // Everything is made visible first, so the outcome depends only on the hidden list and not on
    // an earlier call. Each listed index must be below the descriptor's count.
    void Update(oxGfxParticleDrawDescriptor& d) override {
        ++updates;
        for (uint32_t i = 0; i < d.count; ++i)
            d.particles[i].visibility = 1.0f;
        for (uint32_t i : hidden)
            d.particles[i].visibility = 0.0f;
    }
    std::vector<uint32_t> hidden;
    int updates = 0;
};

// The library's pools (materials keep their parameters in pooled trees): made first, ended last.
struct PwLibrary {
    PwLibrary() { EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u); }
    ~PwLibrary() { oxGfxGenericLib::Term(); }
};

class ParticleWriterTest : public testing::Test {
  protected:
    ParticleWriterTest() {
        manager.Init(8, 4096, 256);
        // No display-list request is answered in this fixture; each batch is enabled by hand, and
        // Begin then returns 0 in the tests below.
        for (CGenericDisplayList* batch : {&batchA, &batchB, &batchC}) {
            batch->Create();
            batch->SetEnabled(true);
        }
        // DrawParticleGeometry is handed no batch. It finds one by layout through these
        // registrations, which is how the tests can tell the chosen layout from the batch that
        // gained a record.
        oxGfxSetParticleBatch(oxGfxParticleLayout::A, &batchA);
        oxGfxSetParticleBatch(oxGfxParticleLayout::B, &batchB);
        oxGfxSetParticleBatch(oxGfxParticleLayout::C, &batchC);
        system.material = &material;
        system.hasMaterial = 1;
        particles = {PwParticle(1.0f, 4.0f, 6.0f, 0xF0), PwParticle(10.0f, 8.0f, 2.0f, 0xE0)};
        descriptor.system = &system;
        descriptor.emitter = &emitter;
        descriptor.count = 2;
        descriptor.particles = particles.data();
        settings.renderMode = 5;
    }
    // The registrations outlive the fixture, while the batches are its members. The destructor
    // body runs before members are destroyed, so no registration is left pointing at a dead batch.
    ~ParticleWriterTest() override {
        for (auto layout : {oxGfxParticleLayout::A, oxGfxParticleLayout::B, oxGfxParticleLayout::C})
            oxGfxSetParticleBatch(layout, nullptr);
    }

    // Reads the edit frame, so it must be called before the next BeginFrame. Indices are 16 bits
    // wide, hence half as many as the bytes used.
    std::vector<uint16_t> Indices() {
        std::vector<uint16_t> out(manager.IndexBytesUsed() / 2);
        std::memcpy(out.data(), manager.EditFrame().indices, manager.IndexBytesUsed());
        return out;
    }
    // Counts from the start of the frame, not of a batch, so index 0 is a batch's first vertex
    // only when nothing else was written earlier in that frame.
    const uint8_t* Vertex(uint32_t i, uint32_t stride) { return manager.EditFrame().vertices + i * stride; }
    static float F(const uint8_t* at) {
        float f;
        std::memcpy(&f, at, 4);
        return f;
    }
    static uint32_t W(const uint8_t* at) {
        uint32_t w;
        std::memcpy(&w, at, 4);
        return w;
    }
    static float H(const uint8_t* at) {
        uint16_t h;
        std::memcpy(&h, at, 2);
        return HalfToFloat(h);
    }
    // FindOrInsert replaces a value set earlier, so a test can switch the same parameter on and
    // off between draws.
    void SetInt(const char* name, int32_t value) {
        oxGfxStaticParam param{oxGfxMaterial::kStaticInt, {}};
        std::memcpy(param.value, &value, sizeof(value));
        *material.statics.FindOrInsert(oxGfxHashcode::FromString(name)) = param;
    }

    // Members are built in the order declared and destroyed in reverse. The library therefore has
    // to stay above the manager and the material, and the manager above the batches that are
    // constructed with it.
    PwLibrary library;
    oxGfxGenericDisplayListManager manager;
    CGenericDisplayList batchA{manager, BatchLayout::I};
    CGenericDisplayList batchB{manager, BatchLayout::J};
    CGenericDisplayList batchC{manager, BatchLayout::D};
    oxGfxMaterial material;
    oxGfxParticleSystem system;
    oxGfxParticleEmitter emitter{5.0f, {1, 2, 3}};
    std::vector<oxGfxParticle> particles;
    oxGfxParticleDrawDescriptor descriptor;
    oxGfxParticleDrawSettings settings;
};

TEST_F(ParticleWriterTest, BillboardsOfLayoutAAreEightVerticesOf32Bytes) {
    ASSERT_EQ(batchA.Begin(), 0u);
    // Not one scale per particle: all four corners of the first quad carry both values, at bytes
    // 16 and 18.
    const float scales[2] = {0.5f, 2.0f};
    WriteBillboardQuads(oxGfxParticleLayout::A, particles.data(), scales, 2, batchA, 0, false);
    EXPECT_EQ(batchA.VertexCount(), 8u);
    EXPECT_EQ(manager.VertexBytesUsed(), 8u * 32u);
    // Each quad takes six indices: its four corners, its last corner again and the first corner of
    // the next quad. Read as a strip, the repeats give only triangles without area between quads.
    // The writer is called directly here, so the join after the last quad is still there and names
    // vertex 8, which does not exist.
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8}));
    // Every corner stores the particle's centre and, separately, an offset of half its size: 4 by
    // 6 gives 2 and 3 with the corner's signs. Vertex 7 is corner 3 of the 8 by 2 particle, so its
    // offset is (4, 1).
    const float corners[4][2] = {{-2, -3}, {2, -3}, {-2, 3}, {2, 3}};
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t* v = Vertex(k, 32);
        EXPECT_EQ(F(v), 1.0f);
        EXPECT_EQ(F(v + 4), 2.0f);
        EXPECT_EQ(F(v + 8), 3.0f);
        EXPECT_EQ(H(v + 12), corners[k][0]) << k;
        EXPECT_EQ(H(v + 14), corners[k][1]) << k;
        EXPECT_EQ(H(v + 16), 0.5f);
        EXPECT_EQ(H(v + 18), 2.0f);
        EXPECT_EQ(W(v + 20), 0xCAFEF00Du);
        EXPECT_EQ(H(v + 24), 0.25f * float(k));
        EXPECT_EQ(H(v + 26), 1.0f - 0.25f * float(k));
        // One colour: entry 0 on every corner, bytes blue, green, red, alpha.
        EXPECT_EQ(std::vector<uint8_t>(v + 28, v + 32), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xF0}));
    }
    // The second particle's corners: its own size.
    EXPECT_EQ(H(Vertex(7, 32) + 12), 4.0f);
    EXPECT_EQ(H(Vertex(7, 32) + 14), 1.0f);
}

// Mode 5 takes layout A, or B when the parameter asks for two colours; mode 6 takes B even with
// the parameter at 0, and mode 2 takes C.
TEST_F(ParticleWriterTest, TheRenderModeAndTheTwoColoursParameterChooseTheLayout) {
    const struct {
        uint32_t renderMode;
        int32_t twoColours;
        CGenericDisplayList* batch;
        uint32_t stride;
        std::vector<uint8_t> spec;
    } cases[] = {
        {5, 0, &batchA, 32, {3, 1, 1}},
        {5, 1, &batchB, 36, {3, 1, 2}},
        {6, 0, &batchB, 36, {3, 1, 2}},
        {2, 0, &batchC, 36, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        // Each case needs an empty frame and empty batches: batchB serves two cases in a row and
        // must hold one record in each, and the byte count below is that of one draw, 8 * 32 = 256
        // or 8 * 36 = 288.
        manager.BeginFrame();
        batchA.PublishRecords();
        batchB.PublishRecords();
        batchC.PublishRecords();
        SetInt(kParticleTwoColoursParam, c.twoColours);
        settings.renderMode = c.renderMode;
        DrawParticleGeometry(&descriptor, &settings);
        ASSERT_EQ(c.batch->Records().size(), 1u) << c.renderMode << " " << c.twoColours;
        const oxGfxDisplayListEntry& entry = *c.batch->Records()[0];
        EXPECT_EQ(entry.vertexStride, c.stride);
        EXPECT_EQ(manager.VertexBytesUsed(), 8 * c.stride);
        EXPECT_EQ(std::vector<uint8_t>(entry.desc.specValues, entry.desc.specValues + 3), c.spec);
        EXPECT_EQ(entry.indexCount, 10u);  // the join after the last quad is given back
        EXPECT_EQ(entry.desc.boundingSphere[3], 5.0f);
        if (c.batch == &batchB) {  // the second colour of layout B
            EXPECT_EQ(std::vector<uint8_t>(Vertex(0, 36) + 32, Vertex(0, 36) + 36),
                      (std::vector<uint8_t>{0x70, 0x60, 0x50, 0x80}));
        }
    }
}

// Each call spoils one input of an otherwise drawable set, so each check has to refuse by itself,
// and before any vertex room is taken.
TEST_F(ParticleWriterTest, NothingIsWrittenWithoutParticlesMaterialOrSystem) {
    oxGfxParticleDrawDescriptor none = descriptor;
    none.count = 0;
    DrawParticleGeometry(&none, &settings);
    oxGfxParticleSystem bare;
    none = descriptor;
    none.system = &bare;
    DrawParticleGeometry(&none, &settings);
    none = descriptor;
    none.particles = nullptr;
    DrawParticleGeometry(&none, &settings);
    DrawParticleGeometry(&descriptor, nullptr);
    EXPECT_EQ(manager.VertexBytesUsed(), 0u);
    EXPECT_TRUE(batchA.Records().empty());
}

TEST_F(ParticleWriterTest, TheReceiverHidesParticlesInDisplayMode5) {
    PwReceiver receiver;
    receiver.hidden = {1};
    receiver.visibilityTest = 1;
    settings.receiver = &receiver;
    SetInt(kParticleDisplayModeParam, 5);
    // Growing the vector may move its storage, so the descriptor's pointer is set again below
    // along with the count.
    particles.push_back(PwParticle(20.0f, 1, 1, 0));
    descriptor.count = 3;
    descriptor.particles = particles.data();
    DrawParticleGeometry(&descriptor, &settings);
    EXPECT_EQ(receiver.updates, 1);
    EXPECT_EQ(batchA.VertexCount(), 8u);  // the second particle, at exactly 0.0, is skipped
    // Vertex 4 belongs to the third particle: a skipped particle leaves no gap in the vertices.
    EXPECT_EQ(F(Vertex(4, 32)), 20.0f);

    // Without the test byte, or in another display mode, every particle is written.
    manager.BeginFrame();
    batchA.PublishRecords();
    receiver.visibilityTest = 0;
    DrawParticleGeometry(&descriptor, &settings);
    // The second particle's visibility is still 0.0 from the earlier update, yet all 3 * 4
    // vertices are written: the field counts only while the test applies.
    EXPECT_EQ(batchA.VertexCount(), 12u);
}

// Flat quads lie in the xz plane with final corner positions instead of a centre and an offset.
// The first particle's full width and height are used as half extents, so the second one, at x 10
// and z 3, spans 10 - 4 to 10 + 4 and 3 - 6 to 3 + 6. Corners 0 and 1 are on the high z side.
TEST_F(ParticleWriterTest, FlatQuadsTakeTheFirstParticlesSizeAndPerCornerColours) {
    descriptor.flatQuads = 1;
    descriptor.perCornerColours = 1;
    DrawParticleGeometry(&descriptor, &settings);
    EXPECT_EQ(batchA.VertexCount(), 8u);
    // The second particle (8 x 2) is drawn with the first one's half extents 4 (x) and 6 (z).
    const float expected[4][3] = {{6, 2, 9}, {14, 2, 9}, {6, 2, -3}, {14, 2, -3}};
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t* v = Vertex(4 + k, 32);
        EXPECT_EQ(F(v), expected[k][0]) << k;
        EXPECT_EQ(F(v + 4), expected[k][1]) << k;
        EXPECT_EQ(F(v + 8), expected[k][2]) << k;
        EXPECT_EQ(v[28], uint8_t(0x30 + k)) << k;  // blue of corner k's own colour
        EXPECT_EQ(H(v + 24), 0.25f * float(k));
    }
    ASSERT_EQ(batchA.Records().size(), 1u);
    // This draw was submitted, so the list ends at 7 and the closing pair 7, 8 is gone.
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7}));
}

// Render mode 0 picks layout C as mode 2 does. Corner 1 of the first particle has its position at
// 0, coordinates at 12, a colour word at 20 and an offset of three floats at 24, which fills the
// 36 bytes. On a little-endian machine the word 0xF0102030 is stored as 30 20 10 F0, the byte
// order of layout A.
TEST_F(ParticleWriterTest, LayoutCCarriesFloatCoordinatesAndCornerOffsets) {
    settings.renderMode = 0;
    DrawParticleGeometry(&descriptor, &settings);
    ASSERT_EQ(batchC.VertexCount(), 8u);
    const uint8_t* v = Vertex(1, 36);
    EXPECT_EQ(F(v), 1.0f);
    EXPECT_EQ(F(v + 12), 0.25f);
    EXPECT_EQ(F(v + 16), 0.75f);
    EXPECT_EQ(W(v + 20), 0xF0102030u);
    EXPECT_EQ(F(v + 24), 2.0f);
    EXPECT_EQ(F(v + 28), -3.0f);
    EXPECT_EQ(F(v + 32), 0.0f);
}

TEST_F(ParticleWriterTest, AFullFrameIsReportedAndKeepsEveryWrittenQuadWhole) {
    ChannelCapture capture;
    oxGfxGenericDisplayListManager small;
    // A quad's 128 bytes are taken in one piece. The first leaves 200 - 128 = 72, so the second
    // falls 56 short, which is the number reported, and the two vertices that would still fit are
    // not written.
    small.Init(4, 200, 256);  // room for six 32-byte vertices
    CGenericDisplayList batch{small, BatchLayout::I};
    batch.Create();
    batch.SetEnabled(true);
    ASSERT_EQ(batch.Begin(), 0u);
    const float scales[2] = {1, 1};
    WriteBillboardQuads(oxGfxParticleLayout::A, particles.data(), scales, 2, batch, 0, false);
    EXPECT_EQ(batch.VertexCount(), 4u);
    EXPECT_EQ(small.IndexBytesUsed(), 12u);  // the second quad's indices were given back with it
    EXPECT_GE(capture.IndexOf("oxGfxGenericDisplayListManager::GetEditVertexData() - Not enough of memory in "
                              "vertex data array, need 56 bytes"),
              0);

    // Index room is checked as vertex room is.
    oxGfxGenericDisplayListManager fewIndices;
    // 16 bytes hold eight indices. The first quad uses 12, the second needs 12 with 4 left, so the
    // report says 8. Those 4 bytes take two more appended indices, and the third is refused.
    fewIndices.Init(4, 4096, 16);
    CGenericDisplayList second{fewIndices, BatchLayout::I};
    second.Create();
    second.SetEnabled(true);
    ASSERT_EQ(second.Begin(), 0u);
    WriteBillboardQuads(oxGfxParticleLayout::A, particles.data(), scales, 2, second, 0, false);
    EXPECT_EQ(second.VertexCount(), 4u);
    EXPECT_EQ(fewIndices.IndexBytesUsed(), 12u);
    EXPECT_EQ(fewIndices.VertexBytesUsed(), 128u);  // no vertex without its indices
    EXPECT_GE(capture.IndexOf("oxGfxGenericDisplayListManager::GetEditIndexData() - Not enough of memory in "
                              "index data array, need 8 bytes"),
              0);
    // The manager's own index append refuses with the same report.
    EXPECT_FALSE(fewIndices.AppendIndex(1) && fewIndices.AppendIndex(2) && fewIndices.AppendIndex(3));
}

TEST_F(ParticleWriterTest, TheDrawQuaternionOfTurnsAboutEachAxis) {
    const struct {
        Mat44 m;
        Quat q;
    } cases[] = {
        {kMat44Identity, {0, 0, 0, 1}},
        {Mat44RotationZ(3.14159265f), {0, 0, 1, 0}},  // trace below 0: the largest diagonal term leads
        {Mat44RotationX(3.14159265f), {1, 0, 0, 0}},
        {Mat44RotationY(3.14159265f), {0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Quat q = oxGfxParticleDrawQuaternion(c.m);
        // q and -q are the same rotation, so the result is turned to the expected one's side
        // before comparing. In the half turns w is 0, so a formula that divides by w cannot serve
        // them.
        const float sign = (q.x * c.q.x + q.y * c.q.y + q.z * c.q.z + q.w * c.q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * q.x, c.q.x, 1e-3f);
        EXPECT_NEAR(sign * q.y, c.q.y, 1e-3f);
        EXPECT_NEAR(sign * q.z, c.q.z, 1e-3f);
        EXPECT_NEAR(sign * q.w, c.q.w, 1e-3f);
    }
}

TEST_F(ParticleWriterTest, AnImpossibleBillboardFillerDrawsNothing) {
    // Begin succeeds first, so the zero vertex count comes from the refused arguments and not from
    // a batch that was never opened.
    ASSERT_EQ(batchA.Begin(), 0u);
    const float scales[2] = {1, 1};
    testing::internal::CaptureStderr();
    WriteBillboardQuads(oxGfxParticleLayout::A, particles.data(), scales, 2, batchA, 2, true);
    // The comparison covers everything written to the error stream during the call, so any
    // additional output from the writer would fail it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BADDD\n");
    EXPECT_EQ(batchA.VertexCount(), 0u);
}

}  // namespace
