#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/module.h"
#include "engine/render/core/resources/resourcetypes.h"

namespace {

// Release writes the id to the test's log, which shows which queries were let go and in what
// order. The log is borrowed and must outlive the query.
struct CountedQuery : oxGfxOcclusionQuery {
    explicit CountedQuery(uint32_t identity, std::vector<uint32_t>* log) : released(log) { id = identity; }
    void Release() override { released->push_back(id); }
    std::vector<uint32_t>* released;
};

TEST(QueryListTest, KillOlderAgesWithUnsignedFramesAndRemovesNeighboursInOneCall) {
    std::vector<uint32_t> released;
    oxGfxQueryList list;
    auto add = [&](uint32_t id, uint32_t stamp, uint32_t limit) {
        auto* q = new CountedQuery(id, &released);
        q->stampedFrame = stamp;
        q->ageLimit = limit;
        list.queries.push_back(q);
    };
    // Age is the current frame minus the stamp in unsigned arithmetic, so 1 - 0xFFFFFFFE is 3 even
    // across the wrap. A query goes once its age reaches its limit.
    add(1, 0xFFFFFFFE, 3);  // frame 1: age 3 across the wrap
    add(2, 0, 1);           // age 1
    add(3, 1, 1);           // age 0: stays
    add(4, 0xFFFFFFFF, 5);  // age 2: stays
    KillOlder(list, 1);
    // Queries 1 and 2 stand side by side, so removing the first must not make the loop step over
    // the second.
    EXPECT_EQ(released, (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(list.queries.size(), 2u);
    EXPECT_EQ(list.queries[0]->id, 3u);
    EXPECT_EQ(list.queries[1]->id, 4u);
    FreeQueryList(list);
    EXPECT_TRUE(list.queries.empty());
}

// Only state 1 takes the new frame; states 0 and 2 keep their old stamp of 7.
TEST(QueryListTest, SetFrameCountStampsOnlyQueriesToBeIssued) {
    oxGfxQueryList list;
    for (uint32_t state : {1u, 0u, 1u, 2u}) {
        auto* q = new oxGfxOcclusionQuery;
        q->state = state;
        q->stampedFrame = 7;
        list.queries.push_back(q);
    }
    SetFrameCount(list, 42);
    std::vector<uint32_t> stamps;
    for (oxGfxOcclusionQuery* q : list.queries)
        stamps.push_back(q->stampedFrame);
    EXPECT_EQ(stamps, (std::vector<uint32_t>{42, 7, 42, 7}));
    list.issued = 3;
    ClearQueries(list);
    EXPECT_EQ(list.issued, 0u);
}

// The line drawer below captures nothing, so it needs a vector at file scope to write to.
std::vector<std::vector<float>> g_Segments;

TEST(DebugShapeTest, ASphereIsThreeCirclesOfSixteenSegmentsAndItsAxes) {
    g_Segments.clear();
    g_GfxDebugLineDrawer = [](const float a[3], const float b[3], uint32_t colour) {
        EXPECT_EQ(colour, 0xFF00FF00u);
        g_Segments.push_back({a[0], a[1], a[2], b[0], b[1], b[2]});
    };
    const float centre[3] = {1.0f, 2.0f, 3.0f};
    DrawDebugSphere(centre, 10.0f, 0xFF00FF00u);
    // Unhooked before the first ASSERT, which may leave the test early; later tests must not draw
    // into this vector.
    g_GfxDebugLineDrawer = nullptr;
    // Three circles of 16 segments make 48, and the three axes make 51. The loops below rely on
    // the circles coming first.
    ASSERT_EQ(g_Segments.size(), 51u);
    for (size_t i = 0; i < 48; ++i) {  // every circle point lies on the sphere
        const std::vector<float>& s = g_Segments[i];
        EXPECT_NEAR(std::hypot(s[0] - 1.0f, s[1] - 2.0f, s[2] - 3.0f), 10.0f, 1e-4f) << i;
    }
    for (size_t i = 48; i < 51; ++i) {  // axes of length radius x 0.2, centred
        const std::vector<float>& s = g_Segments[i];
        EXPECT_NEAR(std::hypot(s[3] - s[0], s[4] - s[1], s[5] - s[2]), 2.0f, 1e-5f) << i;
        EXPECT_NEAR((s[0] + s[3]) / 2, 1.0f, 1e-5f);
        EXPECT_NEAR((s[2] + s[5]) / 2, 3.0f, 1e-5f);
    }
    // The first point is exactly 10 from the centre along z and counts as inside; 10.01 is already
    // outside.
    const float inside[3] = {1.0f, 2.0f, 13.0f}, outside[3] = {1.0f, 2.0f, 13.01f};
    EXPECT_TRUE(PointInSphere(inside, centre, 10.0f));
    EXPECT_FALSE(PointInSphere(outside, centre, 10.0f));
}

TEST(FieldKindTest, ScalarKindsHaveArrayKindsThirteenAbove) {
    EXPECT_EQ(ArrayKindOf(0), 0u);
    EXPECT_EQ(ArrayKindOf(1), 14u);
    EXPECT_EQ(ArrayKindOf(11), 24u);
    // 1 to 11 is the range with array kinds, tested at both ends; 0 and 12 on either side give 0.
    EXPECT_EQ(ArrayKindOf(12), 0u);
}

TEST(BufferCreationHandlerTest, ANullMessageIs4AndAnotherKindChangesNothing) {
    oxGfxBufferCreationListener vertexHandler(0);
    EXPECT_EQ(vertexHandler.HandleMessage(nullptr), 4u);
    oxGfxPCIndexBuffer indices;
    oxGfxCreateBufferMessage message;
    message.kind = 1;  // an index buffer: not the vertex handler's
    message.object = &indices;
    EXPECT_EQ(vertexHandler.HandleMessage(&message), 0u);
    // The message was passed over without error and no device buffer was made for the object.
    EXPECT_EQ(indices.DeviceBuffer(), nullptr);
}

// Records the order in which the device-loss walk reaches its resources.
struct WalkedResource : oxGfxCoreResource {
    WalkedResource(bool survives, std::vector<const void*>* log)
        : oxGfxCoreResource(MemoryOrderFourCC("TEST")), survives_(survives), log_(log) {}
    uint32_t ReleaseDeviceObjects() override {
        log_->push_back(this);
        return 0;
    }
    bool SurvivesReset() const override { return survives_; }
    bool survives_;
    std::vector<const void*>* log_;
};

TEST(DeviceLossWalkTest, ResourcesAreVisitedInKeyOrderAndSurvivorsSkipped) {
    std::vector<const void*> visited;
    std::vector<std::unique_ptr<WalkedResource>> resources;
    for (bool survives : {false, true, false, false, true})
        resources.push_back(std::make_unique<WalkedResource>(survives, &visited));
    // Declared after the resources, so it is destroyed before the objects it points to.
    oxGfxManager manager(MemoryOrderFourCC("VBMN"));
    // Added last to first, so a walk in order of insertion would not follow the order of creation.
    for (auto it = resources.rbegin(); it != resources.rend(); ++it)
        manager.Add(it->get());
    // Three of the five do not survive a reset, and the walk returns how many it released.
    EXPECT_EQ(manager.ReleaseDeviceData(), 3u);
    ASSERT_EQ(visited.size(), 3u);
    // The key order is that of the resources' addresses, whatever order they were added in.
    EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
    for (const auto& r : resources)
        EXPECT_EQ(std::count(visited.begin(), visited.end(), r.get()), r->survives_ ? 0 : 1);
}

}  // namespace
