/*
 * Checks the light volume code of the deferred pipeline in two ways: the mesh tables, volume
 * transforms, camera test and depth sorter are called directly and compared with worked-out
 * numbers, while creation, marking, query and shading draws run against a recording device. For
 * the device tests the fixture sets up the library, the log and the resource device. A test then
 * builds a small shader cache, creates the volume set from it, places lights and draws. Results
 * are read back from the recorded calls and the render log, so a test clears the call log just
 * before the draw it wants to look at. The cache must be filled before the set is created, because
 * creation looks its shaders up there.
 */
#include "engine/render/pipelines/deferred/lightvolumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/devicemaps.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/pipelines/meta/depthsort.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/scene.h"
#include "engine/render/shaders/constants.h"
#include "support/test_support.h"
#include "tests/engine/render/core/device/device_fixture.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using namespace compat::gfx;

// ---- The meshes
// --------------------------------------------------------------------------------------------

TEST(LightVolumeMeshTest, TheBuffersHoldTheThreeDrawRanges) {
    // The byte sizes follow from the ranges below: 130 + 18 + 162 = 310 vertices of four half
    // floats (8 bytes) give 2480, and 3 * (256 + 32 + 320) = 1824 indices of 2 bytes give 3648.
    EXPECT_EQ(kGfxLightVolumeVertexBytes, 2480u);
    EXPECT_EQ(kGfxLightVolumeIndexBytes, 3648u);
    // Columns are base vertex, lowest index, vertex count, start index and triangle count. The
    // rows are the finely divided cone, the plain cone and the sphere; later tests repeat these
    // numbers when they look at the recorded draws, so a change to a mesh has to be carried there
    // too.
    const uint32_t expected[3][5] = {{0, 0, 130, 0, 256}, {130, 0, 18, 768, 32}, {148, 0, 162, 864, 320}};
    for (int m = 0; m < 3; ++m) {
        const oxGfxLightVolumeMesh& mesh = kGfxLightVolumeMeshes[m];
        EXPECT_EQ(static_cast<uint32_t>(mesh.baseVertex), expected[m][0]) << m;
        EXPECT_EQ(mesh.minIndex, expected[m][1]) << m;
        EXPECT_EQ(mesh.vertexCount, expected[m][2]) << m;
        EXPECT_EQ(mesh.startIndex, expected[m][3]) << m;
        EXPECT_EQ(mesh.triangleCount, expected[m][4]) << m;
        // The ranges follow each other and fill both buffers.
        if (m < 2) {
            EXPECT_EQ(mesh.baseVertex + mesh.vertexCount,
                      static_cast<uint32_t>(kGfxLightVolumeMeshes[m + 1].baseVertex));
            EXPECT_EQ(mesh.startIndex + 3 * mesh.triangleCount, kGfxLightVolumeMeshes[m + 1].startIndex);
        } else {
            EXPECT_EQ(mesh.baseVertex + mesh.vertexCount, kGfxLightVolumeVertexCount);
            EXPECT_EQ(mesh.startIndex + 3 * mesh.triangleCount, kGfxLightVolumeIndexCount);
        }
    }
}

// Every mesh is closed and consistently wound (each directed edge once, its reverse once), uses every one
// of its vertices, and turns counter-clockwise seen from outside through the engine's right-handed view
// (positive signed volume with the right-hand rule: every normal points out). Wound inward, the far side
// of a volume faces the device as a back face, the marking pass counts -1 where the volume holds the
// scene, and no local light reaches the ground.
TEST(LightVolumeMeshTest, EveryMeshIsClosedAndWoundOutward) {
    const oxGfxLightVolumeTables& tables = oxGfxGetLightVolumeTables();
    for (int m = 0; m < 3; ++m) {
        const oxGfxLightVolumeMesh& mesh = kGfxLightVolumeMeshes[m];
        // Counts how often each edge is walked in each direction. On a closed surface with
        // consistent winding, two neighbouring triangles walk their shared edge in opposite
        // directions, so (a, b) and (b, a) both turn up exactly once.
        std::map<std::pair<uint32_t, uint32_t>, int> directed;
        std::vector<bool> used(mesh.vertexCount, false);
        double volume = 0;
        for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
            uint32_t v[3];
            for (int k = 0; k < 3; ++k) {
                // Indices count from the mesh's own base vertex, which is why they are checked
                // against its vertex count and why the position lookups below add baseVertex.
                v[k] = tables.indices[mesh.startIndex + 3 * t + k];
                ASSERT_LT(v[k], mesh.vertexCount) << m;
                used[v[k]] = true;
            }
            // A triangle that repeats a corner has no area and would put an edge from a vertex to
            // itself into the map, so it ends the test before the edges are counted.
            ASSERT_TRUE(v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) << m << " " << t;
            for (int k = 0; k < 3; ++k)
                ++directed[{v[k], v[(k + 1) % 3]}];
            const float* a = tables.positions[mesh.baseVertex + v[0]];
            const float* b = tables.positions[mesh.baseVertex + v[1]];
            const float* c = tables.positions[mesh.baseVertex + v[2]];
            // Adds the signed volume of the tetrahedron from the origin to the triangle, a . (b x
            // c) / 6. Over a closed mesh the parts outside the shape cancel, so the sum is the
            // enclosed volume, positive when the corners turn counter-clockwise seen from outside.
            volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0])) /
                      6.0;
        }
        for (const auto& [edge, count] : directed) {
            EXPECT_EQ(count, 1) << m;
            const auto reverse = directed.find({edge.second, edge.first});
            EXPECT_TRUE(reverse != directed.end() && reverse->second == 1) << m;
        }
        // Three edges per triangle with none shared in the same direction: the finely divided
        // cone, for example, must give 3 * 256 = 768 different directed edges.
        EXPECT_EQ(directed.size(), 3u * mesh.triangleCount) << m;
        EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; })) << m;
        EXPECT_GT(volume, 0.0) << m;
    }
}

TEST(LightVolumeMeshTest, TheShapesHaveTheirExtents) {
    const oxGfxLightVolumeTables& tables = oxGfxGetLightVolumeTables();
    for (int m = 0; m < 2; ++m) {  // the cones
        const oxGfxLightVolumeMesh& mesh = kGfxLightVolumeMeshes[m];
        // The starting values lie outside the shapes' range of -0.2 to 1, so the first vertex
        // replaces both.
        float minZ = 10, maxZ = -10, maxRadius = 0;
        for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
            const float* p = tables.positions[mesh.baseVertex + v];
            minZ = std::min(minZ, p[2]);
            maxZ = std::max(maxZ, p[2]);
            const float radius = std::hypot(p[0], p[1]);
            maxRadius = std::max(maxRadius, radius);
            // Every side vertex lies on the cone from the apex to the base circle of radius 1 at z = 1.
            if (radius > 1e-6f) {
                // The apex is at z = -0.2 and the base at z = 1, so the radius grows by 1 over a
                // height of 1.2. At z = -0.05 that gives 0.15 / 1.2 = 0.125. Vertices on the axis
                // are left out, since the centre of the base has radius 0 at z = 1 and does not
                // lie on the side.
                EXPECT_NEAR(radius, (p[2] + 0.2f) / 1.2f, 1e-5f) << m << " " << v;
            }
        }
        EXPECT_FLOAT_EQ(minZ, -0.2f) << m;
        EXPECT_FLOAT_EQ(maxZ, 1.0f) << m;
        EXPECT_NEAR(maxRadius, 1.0f, 1e-6f) << m;
    }
    // The finely divided cone's eight rings, 0.15 apart from z = -0.05.
    std::vector<float> heights;
    // Vertex 0 comes before the rings, and each ring has 16 vertices, so steps of 16 from vertex 1
    // take one vertex per ring: 1, 17, 33 and so on up to 113. The last ring is at -0.05 + 7 *
    // 0.15 = 1, the base circle.
    for (uint32_t v = 1; v < 129; v += 16)
        heights.push_back(tables.positions[v][2]);
    ASSERT_EQ(heights.size(), 8u);
    for (size_t k = 0; k < heights.size(); ++k)
        EXPECT_NEAR(heights[k], -0.05f + 0.15f * static_cast<float>(k), 1e-6f) << k;
    for (uint32_t v = 0; v < 162; ++v) {
        // 148 is the sphere's base vertex, and its vertices must lie at distance 1 from the origin
        // so that scaling by the light's range gives the wanted radius.
        const float* p = tables.positions[148 + v];
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-5f) << v;
    }
}

TEST(LightVolumeRenderStateTest, TheNamedStatesReachTheirDeviceStates) {
    // Pairs the engine's own state numbers with the device's. The passes set states by the engine
    // numbers, while the device tests below read the device numbers from the recorded calls, so a
    // wrong pair would send a value to another state.
    const std::pair<uint32_t, RenderState> cases[] = {
        {kGfxRsZEnable, RenderState::ZEnable},
        {kGfxRsCullMode, RenderState::CullMode},
        {kGfxRsZFunc, RenderState::ZFunc},
        {kGfxRsSrcBlend, RenderState::SrcBlend},
        {kGfxRsDestBlend, RenderState::DestBlend},
        {kGfxRsAlphaBlendEnable, RenderState::AlphaBlendEnable},
        {kGfxRsStencilEnable, RenderState::StencilEnable},
        {kGfxRsStencilFail, RenderState::StencilFail},
        {kGfxRsStencilZFail, RenderState::StencilZFail},
        {kGfxRsStencilPass, RenderState::StencilPass},
        {kGfxRsStencilFunc, RenderState::StencilFunc},
        {kGfxRsStencilRef, RenderState::StencilRef},
        {kGfxRsColorWriteEnable, RenderState::ColorWriteEnable},
        {kGfxRsBlendOp, RenderState::BlendOp},
        {kGfxRsScissorTestEnable, RenderState::ScissorTestEnable},
        {kGfxRsTwoSidedStencilMode, RenderState::TwoSidedStencilMode},
        {kGfxRsCcwStencilFail, RenderState::CcwStencilFail},
        {kGfxRsCcwStencilZFail, RenderState::CcwStencilZFail},
        {kGfxRsCcwStencilPass, RenderState::CcwStencilPass},
        {kGfxRsCcwStencilFunc, RenderState::CcwStencilFunc},
        {kGfxRsSeparateAlphaBlendEnable, RenderState::SeparateAlphaBlendEnable},
    };
    for (const auto& [engine, device] : cases)
        EXPECT_EQ(ToD3DRenderState(engine).deviceState, static_cast<uint32_t>(device)) << engine;
}

// ---- Transform and inside test -------------------------------------------------------------------------

TEST(LightVolumeTransformTest, VolumesAreOnePercentLargerThanTheLightsReach) {
    // A quarter turn about z plus a move to (5, 6, 7). Rows are the axes and the last row is the
    // position, so the scale has to multiply whole rows; scaling columns instead would also change
    // the position.
    const Mat44 world = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    oxGfxSpotLight spot;
    spot.distanceCutOff = 10.0f;
    spot.angularCutOff = kPi / 2;  // a 90-degree cone
    oxGfxSpotLight insideSpot;
    insideSpot.distanceCutOff = 10.0f;
    insideSpot.angularCutOff = kPi / 2;
    // For a spot this flag bit selects both the finely divided cone and the inside variant. The
    // point light below uses mode 4 for the same purpose and keeps its sphere.
    insideSpot.flags |= 1u << 4;
    oxGfxPointLight point;
    point.distanceCutOff = 4.0f;
    oxGfxPointLight insidePoint;
    insidePoint.distanceCutOff = 4.0f;
    insidePoint.mode = 4;
    oxGfxDirectionalLight sun;
    // Expected scale per row, mesh number and inside value. The spot has half angle 45 degrees
    // with tangent 1, so its base radius equals its range and all three rows get 10 * 1.01 = 10.1;
    // the point light gets 4 * 1.01 = 4.04. The directional light has no reach to scale by and
    // keeps 1.
    struct Case {
        const oxGfxLight* light;
        float scale[3];
        uint32_t mesh, inside;
    } cases[] = {
        {&spot, {10.1f, 10.1f, 10.1f}, 1, 0},
        {&insideSpot, {10.1f, 10.1f, 10.1f}, 0, 1},
        {&point, {4.04f, 4.04f, 4.04f}, 2, 0},
        {&insidePoint, {4.04f, 4.04f, 4.04f}, 2, 1},
        {&sun, {1, 1, 1}, 1, 0},
    };
    for (const Case& c : cases) {
        Mat44 matrix;
        // 9 is neither a mesh number nor an inside value, so an output that was not written shows
        // up in the comparison.
        uint32_t mesh = 9, inside = 9;
        LightVolumeTransform(*c.light, &world, matrix, mesh, inside);
        EXPECT_EQ(mesh, c.mesh);
        EXPECT_EQ(inside, c.inside);
        for (int row = 0; row < 3; ++row) {
            const float* w = &world.r[row].x;
            const float* m = &matrix.r[row].x;
            // The loop takes in the fourth column as well, which must stay 0 after scaling.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(m[k], w[k] * c.scale[row], 1e-4f) << row;
        }
        EXPECT_EQ(matrix.r[3].x, 5.0f);  // the position stays
        // Without a node: the untransformed plain cone.
        LightVolumeTransform(*c.light, nullptr, matrix, mesh, inside);
        EXPECT_EQ(mesh, 1u);
        EXPECT_EQ(inside, 0u);
        // Compared byte by byte, so the result must be exactly the identity and not merely close
        // to it, even for the lights flagged as inside.
        EXPECT_EQ(std::memcmp(&matrix, &kMat44Identity, sizeof(Mat44)), 0);
    }
    // A light without node reads the identity through its own node slot.
    Mat44 matrix;
    // Starts at 0 because the plain cone is mesh 1, so the check below passes only if the overload
    // wrote the value.
    uint32_t mesh = 0, inside = 0;
    LightVolumeTransform(spot, matrix, mesh, inside);
    EXPECT_EQ(mesh, 1u);
}

TEST(LightVolumeTransformTest, TheCameraMayBeInsideWithinThirtyPercentMoreThanTheReach) {
    const Mat44 world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    oxGfxPointLight point;
    point.distanceCutOff = 10.0f;
    // A spot of range 10 and a 90-degree cone: its five points (0,0,0), (+-10,0,10), (0,+-10,10) have the
    // centre (0,0,8) and the radius sqrt(104).
    oxGfxSpotLight spot;
    spot.distanceCutOff = 10.0f;
    spot.angularCutOff = kPi / 2;
    // The centre is the mean of the five points, z = 4 * 10 / 5 = 8. A base point is then sqrt(10
    // * 10 + 2 * 2) = sqrt(104) away, farther than the apex at 8, and the 30 percent margin makes
    // that about 13.26.
    const float spotReach = std::sqrt(104.0f) * 1.3f;
    oxGfxDirectionalLight sun;
    // The point light's limit is 10 * 1.3 = 13, so 12.9 is inside and 13.1 outside. The spot is
    // tried just within and just beyond its limit along +z, and beyond it behind the apex, at z of
    // about -5.27. A directional light reaches everywhere, so even a camera a million units away
    // counts as inside.
    struct Case {
        const oxGfxLight* light;
        Vec4 camera;
        bool inside;
    } cases[] = {
        {&point, {12.9f, 0, 0, 1}, true},
        {&point, {0, 13.1f, 0, 1}, false},
        {&spot, {0, 0, 8 + spotReach - 0.01f, 1}, true},
        {&spot, {0, 0, 8 + spotReach + 0.01f, 1}, false},
        {&spot, {0, 0, 8 - spotReach - 0.01f, 1}, false},
        {&sun, {1e6f, 0, 0, 1}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraMayBeInside(*c.light, &world, c.camera), c.inside) << c.camera.x << " " << c.camera.z;
}

// ---- Depth sort ------------------------------------------------------------------------------------------

TEST(LightVolumeDepthSortTest, KeysSortAscendingAndStable) {
    // The order lists indices into the keys, not sorted keys: for {3, -1, -5, 3, 0} the smallest
    // is index 2, then 1 and 4, and the two 3s come out as 0 before 3.
    struct Case {
        std::vector<float> keys;
        std::vector<uint32_t> order;
    } cases[] = {
        {{3, -1, -5, 3, 0}, {2, 1, 4, 0, 3}},
        {{}, {}},
        {{7}, {0}},
        {{2, 2, 2}, {0, 1, 2}},                          // every byte equal: all passes skipped
        {{-2, -2, -1, -2}, {0, 1, 3, 2}},                // equal negative keys keep their order
        {{0.0f, -0.0f, 1e-30f, -1e-30f}, {3, 0, 1, 2}},  // -0 ties with +0
        {{-INFINITY, INFINITY, -1e30f, 1e30f}, {0, 2, 3, 1}},
    };
    // One sorter serves all the cases, with sizes that shrink and grow, so anything left over from
    // a longer run must not reach a shorter one. The empty case reads nothing through the returned
    // pointer.
    oxGfxDepthSorter sorter;
    for (const Case& c : cases) {
        const uint32_t* order = sorter.Sort(c.keys.data(), static_cast<uint32_t>(c.keys.size()));
        EXPECT_EQ(std::vector<uint32_t>(order, order + c.keys.size()), c.order);
    }
}

TEST(LightVolumeDepthSortTest, TheOrderIsThatOfAStableSortOnRandomFloats) {
    // The fixed seed makes a run repeatable, so a failing round can be looked at again with the
    // same keys.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f);
    std::uniform_int_distribution<int> few(-4, 4);
    oxGfxDepthSorter sorter;
    for (int round = 0; round < 3; ++round) {
        std::vector<float> keys(10000);
        // Round 1 draws from only nine values, -2 to 2 in steps of 0.5, so 10000 keys must hold
        // long runs of ties and the order within them shows whether the sort is stable. The other
        // rounds spread the keys over -1000 to 1000 to exercise the full float ordering, negative
        // numbers included.
        for (float& k : keys)
            k = round == 1 ? static_cast<float>(few(random)) * 0.5f : wide(random);  // round 1: many ties
        std::vector<uint32_t> expected(keys.size());
        for (uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        // Sorts the indices by the keys they point at. Equal keys keep the lower index first,
        // which makes the expected order unique and lets the whole array be compared.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        const uint32_t* order = sorter.Sort(keys.data(), static_cast<uint32_t>(keys.size()));
        EXPECT_EQ(std::vector<uint32_t>(order, order + keys.size()), expected) << round;
    }
}

// The smallest item the depth sort can work on: a position to project on the view axis and flags
// from which the side value is taken.
struct LvDepthItem {
    float position[3];
    uint32_t flags;
};

TEST(LightVolumeDepthSortTest, ItemsGoToTheRenderListNearestFirstWithTheirSideValue) {
    // Along the axis (0, 0, 2) the items project to 10, -6, 2 and 10, so the order is 1, 2, 0, 3.
    // Item 2 shows that distance across the axis does not count: it lies far out in x and y and
    // still comes second. Items 0 and 3 tie and keep their order in the list.
    LvDepthItem items[4] = {{{0, 0, 5}, 0}, {{0, 0, -3}, 1}, {{9, 9, 1}, 3}, {{0, 0, 5}, 2}};
    LvDepthItem* list[4] = {&items[0], &items[1], &items[2], &items[3]};
    const float axis[3] = {0, 0, 2};
    oxGfxDepthSorter sorter;
    std::vector<float> keys;
    std::vector<oxGfxDepthSortedItem> renderList = {{nullptr, 99}};  // emptied first
    SortItemsByDepth(list, 4, axis, 1.0f, sorter, keys, renderList);
    ASSERT_EQ(renderList.size(), 4u);
    const LvDepthItem* expected[4] = {&items[1], &items[2], &items[0], &items[3]};
    // Given in sorted order, not item order. The items with flag bit 0 set (flags 1 and 3) carry
    // 0x15; those with flags 0 and 2 carry 0, so bit 1 has no influence.
    const uint32_t sides[4] = {0x15, 0x15, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(renderList[i].item, expected[i]) << i;
        EXPECT_EQ(renderList[i].side, sides[i]) << i;
    }
}

// ---- Creation and the passes on the recording device ------------------------------------------------------

const char* const kLvVertexSource = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
// The smallest pixel shader that writes a colour. It stands behind all the cache entries, since
// the tests look at which shaders are found and what is recorded and never at pixels.
const char* const kLvPixelSource = "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n";

// Runs the volume code on the wrapped device with the library set up around it. The engine objects
// used here are globals, so what the constructor opens or points at this device has to be undone
// in the destructor before the next test starts.
class LightVolumeTest : public WrappedDeviceTest {
  protected:
    LightVolumeTest() {
        oxGfxRegisterSceneLibrary();
        // Checks in the constructor are EXPECT, because the ASSERT macros return from the function
        // and cannot be used in a constructor.
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        EXPECT_EQ(g_GfxMessageQueue->Init(64 * 1024, 4096), 0u);
        RegisterLibraryMessageGenerators(*g_GfxMessageQueue);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        set.device = &wrapper;
    }
    ~LightVolumeTest() override {
        // The volumes and cached shaders go first, while the library and the resource device are
        // still there to release them through. The device pointer is cleared before the base class
        // takes the device down, and the scene hooks are reset so that none carries over into the
        // next test.
        ReleaseLightVolumes(set);
        g_GfxShaderManager->ReleaseCache();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        g_GfxSceneHooks = {};
    }

    // A shader cache holding the given pairs of kind 0: {name, option name or "" for the empty set}, each
    // with the manifest's extra fields given (a constant table).
    void UseShaders(const std::vector<std::pair<std::string, std::string>>& shaders,
                    const std::string& extra = "") {
        std::string list;
        for (const auto& [name, option] : shaders) {
            // The option turns into a bit pattern through the spec manager, the same number the
            // cache entry is found by. An empty option leaves 0, the plain variant, so one name
            // can appear twice with different specs.
            uint64_t spec = 0;
            if (!option.empty())
                g_GfxSpecManager->SetSpecValue(spec, oxGfxHashcode::FromString(option.c_str()).value, 1);
            char hex[32];
            std::snprintf(hex, sizeof(hex), "%llX", static_cast<unsigned long long>(spec));
            if (!list.empty()) list += ",";
            list += shadertest::Shader(
                "\"name\": \"" + name + "\", \"kind\": 0, \"spec\": \"" + hex + "\"" + extra, kLvPixelSource);
        }
        shadertest::BuildCache(R"({"files": [{"key": "5A11", "time": 0, "shaders": [)" + list + "]}]}",
                               dir / "ShaderCache");
        ASSERT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
    }

    // Filters the log anew at each call, so the result covers what was recorded since the last
    // clear.
    std::vector<Call> Draws() { return Calls({CallId::DrawIndexedPrimitive}); }
    // The value the device last received for a state among the recorded calls, or -1.
    int64_t LastState(RenderState state) {
        // Wider than the 32-bit state values, so that -1 can mean "never set" without being equal
        // to any real value. The loop runs to the end, and a later call replaces an earlier one: a
        // state restored after a draw shows its restored value.
        int64_t value = -1;
        for (const Call& call : Calls({CallId::SetRenderState}))
            if (call.U32At(0) == static_cast<uint32_t>(state)) value = call.U32At(1);
        return value;
    }
    std::string RenderLog() const { return zorva::test::ReadFile(logPath); }

    // A light of the type placed at a node of its own (with no hierarchy: the identity world matrix).
    template <class Light>
    Light* Placed() {
        auto* light = static_cast<Light*>(
            g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxDefaultContext, Light::kType));
        auto* node = static_cast<oxGfxNode*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxDefaultContext, oxGfxNode::kType));
        EXPECT_TRUE(light && node);
        // The node is what makes a light count as placed. Without one the transform falls back to
        // the untransformed plain cone, and range, mode and inside flag have no effect on the
        // mesh.
        light->SetNode(node);
        return light;
    }

    // Declared before logPath, which is built from it; members are initialised in the order they
    // are declared.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    oxGfxLightVolumeSet set;
};

TEST_F(LightVolumeTest, CreationFillsTheBuffersAndBuildsBothVariants) {
    UseShaders({{"LGShader", ""}, {"LGShader", "UseInfinitePlane"}});
    ASSERT_EQ(CreateLightVolumes(set), 0u);
    ASSERT_NE(set.vertexBuffer, nullptr);
    ASSERT_NE(set.indexBuffer, nullptr);
    EXPECT_EQ(set.vertexBuffer->length, 2480u);
    EXPECT_EQ(set.indexBuffer->length, 3648u);
    ASSERT_NE(set.declaration, nullptr);
    for (int v = 0; v < 2; ++v) {
        EXPECT_NE(set.vertexShaders[v], nullptr) << v;
        EXPECT_NE(set.pixelShaders[v], nullptr) << v;
    }
    EXPECT_NE(set.vertexShaders[0], set.vertexShaders[1]);
    // The vertices went in as half floats with w = 1.
    const auto* halves = reinterpret_cast<const uint16_t*>(set.vertexBuffer->Shadow());
    ASSERT_NE(halves, nullptr);
    const oxGfxLightVolumeTables& tables = oxGfxGetLightVolumeTables();
    // Samples all three meshes and both ends of the buffer: 0, 77 and 129 lie in the finely
    // divided cone, 130 starts the plain cone, and 200 and 309 lie in the sphere, 309 being the
    // last vertex.
    for (uint32_t v : {0u, 77u, 129u, 130u, 200u, 309u}) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(HalfToFloat(halves[v * 4 + k]), tables.positions[v][k], 1e-3f) << v;
        EXPECT_EQ(HalfToFloat(halves[v * 4 + 3]), 1.0f);
    }
    // Release drops the resources but keeps the device pointer, so the same set could be filled
    // again. The fixture's destructor releases once more, which means releasing an empty set has
    // to work.
    ReleaseLightVolumes(set);
    EXPECT_EQ(set.vertexBuffer, nullptr);
    EXPECT_EQ(set.declaration, nullptr);
    EXPECT_EQ(set.device, &wrapper);
}

TEST_F(LightVolumeTest, AMissingVariantFailsCreationAndMarkingIsSkippedWithOneLogLine) {
    UseShaders({{"LGShader", ""}});  // no infinite-plane variant
    EXPECT_EQ(CreateLightVolumes(set), 1u);
    EXPECT_NE(set.vertexBuffer, nullptr);  // what was made stays until released
    EXPECT_EQ(set.vertexShaders[1], nullptr);
    oxGfxSpotLight& inside = *Placed<oxGfxSpotLight>();
    inside.flags |= 1u << 4;
    oxGfxSpotLight& plain = *Placed<oxGfxSpotLight>();
    // Removes what creation recorded, so the counts below belong to the marking calls alone.
    Log().Clear();
    // The inside light needs the missing variant: not drawn, said once; the plain one draws.
    EXPECT_EQ(MarkLightVolume(set, inside), 1u);
    EXPECT_EQ(MarkLightVolume(set, inside), 1u);
    EXPECT_EQ(Draws().size(), 0u);
    // The refusal must come before any state is sent, otherwise a skipped light would leave
    // marking states behind for the next draw.
    EXPECT_EQ(Calls({CallId::SetRenderState}).size(), 0u);
    EXPECT_EQ(MarkLightVolume(set, plain), 0u);
    EXPECT_EQ(Draws().size(), 1u);
    const std::string log = RenderLog();
    const std::string line = "LGShader is not built";
    ASSERT_NE(log.find(line), std::string::npos);
    // Searches again from one character past the first hit. Finding nothing proves that the second
    // refused call did not write the line again.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
}

TEST_F(LightVolumeTest, MarkingUsesTwoSidedStencilAndTheLightsMesh) {
    UseShaders({{"LGShader", ""}, {"LGShader", "UseInfinitePlane"}});
    ASSERT_EQ(CreateLightVolumes(set), 0u);
    oxGfxPointLight& point = *Placed<oxGfxPointLight>();
    point.distanceCutOff = 2.0f;
    point.mode = 4;  // camera inside: the infinite-plane vertex shader
    oxGfxSpotLight spot;
    wrapper.BeginScene();
    Log().Clear();
    ASSERT_EQ(MarkLightVolume(set, point), 0u);
    // With culling off, one draw covers both faces, and only depth failures count. If the scene
    // point is inside the volume, just the far face fails: +1. If it is in front of the volume
    // both fail, +1 - 1 = 0, and if it is behind both pass and nothing changes. Only pixels whose
    // scene point the volume holds end up non-zero.
    const std::pair<RenderState, uint32_t> states[] = {
        {RenderState::ZEnable, 1},
        {RenderState::ZFunc, 4},  // less-or-equal
        {RenderState::StencilEnable, 1},
        {RenderState::CullMode, 1},  // none
        {RenderState::StencilFail, 1},
        {RenderState::StencilZFail, 7},  // increment
        {RenderState::StencilPass, 1},
        {RenderState::StencilFunc, 8},  // always
        {RenderState::CcwStencilFail, 1},
        {RenderState::CcwStencilZFail, 8},  // decrement
        {RenderState::CcwStencilPass, 1},
        {RenderState::CcwStencilFunc, 8},
        {RenderState::StencilRef, 0},
        // Put back after the draw.
        {RenderState::ColorWriteEnable, 0xF},
        {RenderState::TwoSidedStencilMode, 0},
    };
    for (const auto& [state, value] : states)
        EXPECT_EQ(LastState(state), value) << static_cast<uint32_t>(state);
    // Colour writes and two-sided stencil were on for the draw.
    bool colourOff = false, twoSided = false;
    // LastState would see only the restored values, so this walk stops at the draw and keeps the
    // latest setting before it.
    for (const Call& call : Log().Calls()) {
        if (call.id() == CallId::DrawIndexedPrimitive) break;
        if (call.id() != CallId::SetRenderState) continue;
        if (call.U32At(0) == static_cast<uint32_t>(RenderState::ColorWriteEnable))
            colourOff = call.U32At(1) == 0;
        if (call.U32At(0) == static_cast<uint32_t>(RenderState::TwoSidedStencilMode))
            twoSided = call.U32At(1) == 1;
    }
    EXPECT_TRUE(colourOff);
    EXPECT_TRUE(twoSided);
    ASSERT_EQ(Draws().size(), 1u);
    // Arguments are primitive type, base vertex, lowest index, vertex count, start index and
    // triangle count, so argument 1 is the base vertex and argument 5 the triangle count in the
    // checks further down.
    EXPECT_EQ(Draws()[0], Call(CallId::DrawIndexedPrimitive)
                              .Enum(PrimitiveType::TriangleList)
                              .I32(148)
                              .U32(0)
                              .U32(162)
                              .U32(864)
                              .U32(320));
    EXPECT_EQ(Log().Count(CallId::SetVertexShader), 1u);
    EXPECT_EQ(Cache().CachedStream(0), set.vertexBuffer->DeviceBuffer());
    EXPECT_EQ(Cache().CachedIndices(), set.indexBuffer->DeviceBuffer());
    // The point light's range of 2 enlarged by one percent; the volume matrix is still the
    // wrapper's world matrix after the draw.
    EXPECT_NEAR(wrapper.GetWorld().r[0].x, 2.02f, 1e-6f);
    // Without a node a spot is drawn as the plain cone.
    Log().Clear();
    ASSERT_EQ(MarkLightVolume(set, spot), 0u);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].I32At(1), 130);
    EXPECT_EQ(Draws()[0].U32At(5), 32u);
    // A placed spot with its inside flag: the finely divided cone.
    oxGfxSpotLight& insideSpot = *Placed<oxGfxSpotLight>();
    insideSpot.flags |= 1u << 4;
    insideSpot.distanceCutOff = 10.0f;
    insideSpot.angularCutOff = kPi / 2;
    Log().Clear();
    ASSERT_EQ(MarkLightVolume(set, insideSpot), 0u);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0], Call(CallId::DrawIndexedPrimitive)
                              .Enum(PrimitiveType::TriangleList)
                              .I32(0)
                              .U32(0)
                              .U32(130)
                              .U32(0)
                              .U32(256));
    EXPECT_NEAR(wrapper.GetWorld().r[2].z, 10.1f, 1e-5f);
    wrapper.EndScene();
}

// The marking and query draws run the volume shader's own constant table through the parameter source:
// the world-view-projection that reaches register 0 is each light's volume matrix seen by the view, not
// what an earlier draw left there (a volume drawn with another draw's transform marks no pixel it bounds).
TEST_F(LightVolumeTest, TheMarkingAndQueryDrawsUploadEachVolumesOwnTransform) {
    oxGfxRegisterShaderLibrary();
    // Nothing below calls through this pointer; it is held so that the object lives until the test
    // ends.
    auto manager = std::make_unique<oxGfxConstantManager>();
    oxGfxConstantManager::SetRenderContext(&wrapper);
    UseShaders({{"LGShader", ""}, {"LGShader", "UseInfinitePlane"}},
               R"(, "vs_symbols": [{"name": "g_mWorldViewProjection", "register": 0, "count": 4}])");
    ASSERT_EQ(CreateLightVolumes(set), 0u);
    oxGfxPointLight& near = *Placed<oxGfxPointLight>();
    near.distanceCutOff = 2.0f;
    oxGfxPointLight& far = *Placed<oxGfxPointLight>();
    far.distanceCutOff = 4.0f;
    Mat44 view = kMat44Identity;
    // With an identity projection and a light at the origin, the product is the volume's scale
    // plus the view's translation. Transposed, register 0 holds (scale, 0, 0, 1), register 1 (0,
    // scale, 0, 2) and register 2 (0, 0, scale, 3), so the translation sits at floats 3, 7 and 11.
    view.r[3] = {1.0f, 2.0f, 3.0f, 1.0f};
    wrapper.SetView(view);
    wrapper.SetProjection(kMat44Identity);
    oxGfxLightVolumeTableConstants source;
    // Registers 0-3 as the device holds them: the cache sends only the registers that changed. Each case
    // reads {scale, x, y, z} of the transposed matrix there, and whether anything was sent for the draw.
    float registers[16] = {};
    // Gathers the constants sent before the draw into the registers, which persist between cases
    // because unchanged ones are not sent again. An empty result means nothing was sent, which
    // tells a missing upload apart from a wrong one.
    auto uploaded = [this, &registers]() {
        bool sent = false;
        for (const Call& call : Log().Calls()) {
            if (call.id() == CallId::DrawIndexedPrimitive) break;
            if (call.id() != CallId::SetVertexShaderConstantF || call.U32At(0) >= 4) continue;
            // An upload may run past register 3, so the count is cut to what fits: starting at 2
            // with four registers, only two are copied.
            const uint32_t start = call.U32At(0), count = std::min<uint32_t>(call.U32At(2), 4 - start);
            std::memcpy(registers + 4 * start, call.BytesAt(1).data(), count * 4 * sizeof(float));
            sent = true;
        }
        return sent ? std::vector<float>{registers[0], registers[3], registers[7], registers[11]}
                    : std::vector<float>{};
    };
    wrapper.BeginScene();
    // Neighbouring cases differ in scale, 2.02, 4.04 and 2.02 again, so each draw has to send new
    // values. The query of the near light comes after the far light's mark and would show 4.04 if
    // it kept the earlier transform.
    const struct {
        const char* what;
        oxGfxPointLight* light;
        bool query;
        float scale;
    } cases[] = {
        {"the near light's mark", &near, false, 2.02f},
        {"the far light's mark", &far, false, 4.04f},
        {"the near light's query", &near, true, 2.02f},
    };
    for (const auto& c : cases) {
        Log().Clear();
        ASSERT_EQ(c.query ? DrawLightVolumeForQuery(set, *c.light, &source)
                          : MarkLightVolume(set, *c.light, &source),
                  0u)
            << c.what;
        const std::vector<float> m = uploaded();
        ASSERT_EQ(m.size(), 4u) << c.what << ": no transform uploaded";
        EXPECT_NEAR(m[0], c.scale, 1e-5f) << c.what;
        EXPECT_EQ(m[1], 1.0f) << c.what;
        EXPECT_EQ(m[2], 2.0f) << c.what;
        EXPECT_EQ(m[3], 3.0f) << c.what;
    }
    wrapper.EndScene();
    // The context is a global pointer to this test's wrapper, so it is cleared before the wrapper
    // goes away.
    oxGfxConstantManager::SetRenderContext(nullptr);
}

// Writes down one letter per callback and sets nothing on the device, so the string shows which
// callbacks ran, how often and in what order.
struct LvParameters final : oxGfxLightVolumeParameters {
    void SetVertexConstants(oxGfxPCDevice&, oxGfxResource*, const oxGfxLight&) override { calls += "v"; }
    void SetPixelConstants(oxGfxPCDevice&, oxGfxResource*, const oxGfxLight&) override { calls += "p"; }
    void SetSamplers(oxGfxPCDevice&, oxGfxResource*, const oxGfxLight&) override { calls += "s"; }
    std::string calls;
};

TEST_F(LightVolumeTest, ShadingDrawsWithItsShaderAndSkipsOneThatCannotBeBuilt) {
    UseShaders({{"LGShader", ""}, {"LGShader", "UseInfinitePlane"}, {"PointShade", ""}});
    ASSERT_EQ(CreateLightVolumes(set), 0u);
    oxGfxPointLight& point = *Placed<oxGfxPointLight>();
    point.distanceCutOff = 1.0f;
    LvParameters parameters;
    wrapper.BeginScene();
    Log().Clear();
    ASSERT_EQ(ShadeLightVolume(set, point, 0, oxGfxHashcode::FromString("PointShade"), &parameters), 0u);
    // One call each, vertex constants first, then pixel constants, then samplers.
    EXPECT_EQ(parameters.calls, "vps");
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].U32At(4), 864u);
    EXPECT_EQ(LastState(RenderState::StencilEnable), 0);
    EXPECT_EQ(LastState(RenderState::ZFunc), 4);
    EXPECT_EQ(LastState(RenderState::CullMode), 1);  // off again after the draw
    // The state after the draw is already back to no culling, so the value in force during the
    // draw is taken from the calls before it; -1 would mean that culling was never set.
    int64_t cullAtDraw = -1;
    for (const Call& call : Log().Calls()) {
        if (call.id() == CallId::DrawIndexedPrimitive) break;
        if (call.id() == CallId::SetRenderState &&
            call.U32At(0) == static_cast<uint32_t>(RenderState::CullMode))
            cullAtDraw = call.U32At(1);
    }
    EXPECT_EQ(cullAtDraw, 2);  // clockwise triangles culled
    // A shading shader that is not in the cache: nothing is drawn with the shaders bound before.
    Log().Clear();
    parameters.calls.clear();
    // Three tries, so that the log check at the end can tell one message per shader from one per
    // call.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ShadeLightVolume(set, point, 0, oxGfxHashcode::FromString("SpotShade"), &parameters), 1u);
    EXPECT_EQ(Draws().size(), 0u);
    // An empty string shows that the missing shader is noticed before any parameter callback runs.
    EXPECT_EQ(parameters.calls, "");
    wrapper.EndScene();
    const std::string log = RenderLog();
    const std::string line = "shader SpotShade is not built";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
}

}  // namespace
