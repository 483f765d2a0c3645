// Ribbons: when the head freezes a point, how the points age and the ribbon goes, and the strip drawn.
#include "game/effects/ribbons/ribbons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Starts the memory library, then the ribbon manager, then the display list, and ends the ribbon
// manager before the memory library. Tests may leave ribbons alive, since TearDown's Term also
// ends a manager that still has some.
class RibbonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        // A fixed seed makes the random spreads the same on each run.
        SeedRand15(1);
        CRibbonManager::Init();
        ASSERT_TRUE(CRibbonManager::IsInitialised());
        manager.Init(2, 64 * 1024, 8 * 1024);
        batch.Create();
        batch.SetEnabled(true);
        desc.directMaterial = &material;
    }
    void TearDown() override {
        CRibbonManager::Term();
        EXPECT_FALSE(CRibbonManager::IsInitialised());
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // Copies the batch's vertices out of the frame being edited, starting at the batch's own
    // offset. It is meant to be called after Render; a batch that drew nothing gives an empty
    // vector.
    std::vector<CGenericDisplayListVertex> Written() {
        std::vector<CGenericDisplayListVertex> out(batch.VertexCount());
        if (out.empty()) return out;  // nothing written: no copy from an empty vector's null data
        std::memcpy(out.data(), manager.EditFrame().vertices + batch.VertexStart(),
                    out.size() * sizeof(CGenericDisplayListVertex));
        return out;
    }
    // Pushes positions along +X, step apart, and returns the point count after each push.
    std::vector<uint32_t> Walk(CRibbon& ribbon, float step, int frames) {
        // The first push is at the origin, so push number i lands at i times step.
        std::vector<uint32_t> counts;
        for (int i = 0; i < frames; ++i) {
            ribbon.PushPosition({step * float(i), 0, 0, 0});
            counts.push_back(ribbon.PointCount());
        }
        return counts;
    }

    CRibbonDesc desc;
    oxGfxMaterial material;
    oxGfxGenericDisplayListManager manager;
    // Bound to manager by reference, so it must stay declared after it: members are built in this
    // order and destroyed in reverse.
    CGenericDisplayList batch{manager, BatchLayout::D};
};

// Takes the inside of a JSON array and sends it through the XMB tree and its binary image before
// Read sees it, so the descriptor is filled from a real node. An empty string gives a node without
// keys.
CRibbonDesc ReadDesc(const std::string& children) {
    JsonValue json;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "Ribbon", "type": "Ribbon", "children": [)" + children + "]}", &json, &error))
        << error;
    XmbTree tree;
    EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    std::vector<uint8_t> image;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    CRibbonDesc desc;
    desc.Read(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    return desc;
}

TEST(RibbonDescTest, ReadsKeysAndKeepsTheBendLimitAsACosine) {
    // Reading a node without keys is not the same as never reading: Read turns the angular limit
    // on, while the descriptor built at the end of this test has it off.
    const CRibbonDesc none = ReadDesc("");
    EXPECT_EQ(none.lifeTime, 1.0f);
    EXPECT_EQ(none.maxSegmentLength, 1.0f);
    EXPECT_EQ(none.useAngularLimit, 1) << "the default limit of 45 degrees is in use";
    EXPECT_NEAR(none.angularLimitCos, std::cos(3.14159265 / 4), 1e-6);
    EXPECT_EQ(none.startColor.w, 1.0f);
    EXPECT_EQ(none.startColor.x, 0.0f);

    const CRibbonDesc off = ReadDesc(R"({"name": "AngularLimit", "type": "FLOAT", "value": 0.0})");
    // Zero skips the conversion to a cosine, which would have given cos(0) = 1 here instead of the
    // 0 checked below.
    EXPECT_EQ(off.useAngularLimit, 0);
    EXPECT_EQ(off.angularLimitCos, 0.0f) << "a limit switched off is kept as read";

    const CRibbonDesc some =
        ReadDesc(R"({"name": "AngularLimit", "type": "FLOAT", "value": 60.0},)"
                 R"({"name": "LifeTime", "type": "FLOAT", "value": 2.5},)"
                 R"({"name": "StartColor", "type": "FLOAT", "array": true, "values": [1, 0.5, 0.25, 0.75]})");
    EXPECT_NEAR(some.angularLimitCos, 0.5f, 1e-6);
    EXPECT_EQ(some.lifeTime, 2.5f);
    EXPECT_EQ(some.startColor.y, 0.5f);
    EXPECT_EQ(some.startColor.w, 0.75f);

    const CRibbonDesc built;
    EXPECT_EQ(built.useAngularLimit, 0);
    EXPECT_NEAR(built.angularLimitCos, 0.0f, 1e-6) << "cos(pi / 2) without data";
}

TEST_F(RibbonTest, AStraightMotionFreezesAPointWhenTheHeadIsMoreThanASegmentAway) {
    // The count includes the moving head. At 1.2 the origin, the new frozen point and the head
    // make 3; at 1.6 and 2.0 only the head moves, and at 2.4 the next point makes 4.
    desc.maxSegmentLength = 1.0f;
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    ASSERT_NE(ribbon, nullptr);
    // 0.4 a frame: the first push makes a point, the second a moving head; from then on a point is frozen
    // when the head is more than 1 from the last frozen one: at 1.2, 2.4 and 3.6, every third frame.
    const std::vector<uint32_t> counts = Walk(*ribbon, 0.4f, 10);
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 2, 3, 3, 3, 4, 4, 4, 5}));
}

TEST_F(RibbonTest, ATurnBeyondTheLimitFreezesAtOnceAndALimitOfZeroSwitchesTheTestOff) {
    // In cosines the limit of 45 degrees is about 0.707. A turn of 60 degrees gives 0.5, below it,
    // and freezes; 30 degrees gives 0.866 and does not. The pair 45 and 46 checks just past the
    // edge, and limit 0 ignores even a right angle.
    struct Case {
        float limitDegrees;
        float turnDegrees;
        uint32_t points;
    } cases[] = {{45, 60, 4}, {45, 30, 3}, {0, 90, 3}, {45, 46, 4}};
    for (const Case& c : cases) {
        CRibbonDesc d = ReadDesc(R"({"name": "AngularLimit", "type": "FLOAT", "value": )" +
                                 std::to_string(c.limitDegrees) + "}");
        CRibbon* ribbon = CRibbonManager::CreateRibbon(&d);
        ASSERT_NE(ribbon, nullptr);
        ribbon->PushPosition({0, 0, 0, 0});
        ribbon->PushPosition({0.5f, 0, 0, 0});
        // The step is straight, so only the length can freeze it. The points are then 0, the
        // frozen 1.5 and a head at the same place, which gives the next push a known direction to
        // bend from.
        ribbon->PushPosition({1.5f, 0, 0, 0});  // freezes at 1.5 (more than 1 from 0)
        ASSERT_EQ(ribbon->PointCount(), 3u);
        // A short step (0.1, far below the segment length) at the turn angle.
        const float a = c.turnDegrees * 3.14159265f / 180.0f;
        // Starts at the frozen point, so the new direction is exactly the turn angle, and the
        // fourth point can only come from the bend test.
        ribbon->PushPosition({1.5f + 0.1f * std::cos(a), 0.1f * std::sin(a), 0, 0});
        EXPECT_EQ(ribbon->PointCount(), c.points) << c.limitDegrees << " " << c.turnDegrees;
        // The head pushed again where it is has no direction to bend by: nothing is frozen.
        ribbon->PushPosition(ribbon->head->position);
        EXPECT_EQ(ribbon->PointCount(), c.points);
        // Destroyed within the round because its descriptor d ends with it. The check after the
        // loop then shows that the points went back as well.
        CRibbonManager::DestroyRibbon(ribbon);
    }
    EXPECT_EQ(CRibbonManager::PointsInUse(), 0u);
}

TEST_F(RibbonTest, AStillOwnerKeepsOnePointAndDrawsNothing) {
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    for (int i = 0; i < 5; ++i)
        ribbon->PushPosition({1, 2, 3, 0});
    // A move of 0.01 is 0.0001 squared, under the 0.001 limit, so no second point is made.
    ribbon->PushPosition({1.01f, 2, 3, 0});  // within the 0.001 squared spacing
    EXPECT_EQ(ribbon->PointCount(), 1u);
    EXPECT_EQ(ribbon->head->position.x, 1.0f) << "the single head stays put";
    // A single point has no direction to lay a band along, so no record is written.
    CRibbonManager::Render(batch, {0, 0, 10, 1});
    EXPECT_TRUE(batch.Records().empty());
}

TEST_F(RibbonTest, EachPointGivesTwoVerticesAcrossTheBandFromMinusToPlusSide) {
    desc.startWidth = 0.5f;
    desc.endWidth = 0.5f;
    desc.startColor = {1, 0.5f, 0, 1};
    desc.endColor = {0, 0, 1, 1};
    desc.lifeTime = 2.0f;
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    ribbon->PushPosition({0, 0, 0, 0});
    ribbon->PushPosition({2, 0, 0, 0});  // head at 2, older point at 0
    // A life of 2 less 1 leaves half. The push that follows adds no point but restores the head's
    // life, which separates the two ages: head full, tail half.
    CRibbonManager::Update(1.0f);        // both points at half their life
    ribbon->PushPosition({2, 0, 0, 0});  // the head is fresh again
    // Camera above: v = -Z at the head, d = -X (towards the older point), s = normalize(v x d) = (0, 1, 0).
    CRibbonManager::Render(batch, {2, 0, 10, 1});
    ASSERT_EQ(batch.Records().size(), 1u);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 4u);
    // Head: fresh (a = 1), red, v coordinate 0.
    EXPECT_FLOAT_EQ(v[0].position[1], -0.5f);
    EXPECT_EQ(v[0].uv[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1].position[1], 0.5f);
    EXPECT_EQ(v[1].uv[0], 0.0f);
    EXPECT_EQ(v[0].uv[1], 0.0f);
    // Packed as alpha, red, green, blue, with fractions cut off: green 0.5 * 255 = 127.5 becomes
    // 0x7F.
    EXPECT_EQ(v[0].colour, 0xFFFF7F00u);
    // Tail at half life: still alive, so it ends transparent; colour halfway, v coordinate 0.5.
    EXPECT_FLOAT_EQ(v[2].position[0], 0.0f);
    EXPECT_FLOAT_EQ(v[2].uv[1], 0.5f);
    // Halfway between the colours is (0.5, 0.25, 0.5): 127.5 gives 0x7F and 63.75 gives 0x3F.
    // Alpha would be 1 by the same blend, but the living tail forces it to 0.
    EXPECT_EQ(v[2].colour, 0x007F3F7Fu);
    EXPECT_EQ(v[2].uv[0], 1.0f);
    EXPECT_EQ(v[3].uv[0], 0.0f);
}

TEST_F(RibbonTest, TheBandLiesAcrossTheViewAndTheDirectionWithItsHalfWidth) {
    desc.useAngularLimit = 0;
    desc.startWidth = desc.endWidth = 0.3f;
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    ribbon->PushPosition({1, 2, 3, 0});
    ribbon->PushPosition({2, 3, 3.5f, 0});
    // An oblique view, with no axis shared between camera and band, so a side vector that is right
    // only for axis-aligned cases fails.
    const Vec4 camera = {-4, 7, 9, 1};
    CRibbonManager::Render(batch, camera);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(batch.Material(), nullptr) << "the batch gives the ribbon's material back";
    const float head[3] = {2, 3, 3.5f};
    // From the head to the older point: (1, 2, 3) - (2, 3, 3.5) = (-1, -1, -0.5). The view vector
    // below runs from the camera to the head.
    float side[3], view[3], dir[3] = {-1, -1, -0.5f};
    for (int i = 0; i < 3; ++i) {
        side[i] = v[1].position[i] - v[0].position[i];
        view[i] = head[i] - (&camera.x)[i];
        EXPECT_NEAR((v[0].position[i] + v[1].position[i]) * 0.5f, head[i], 1e-5) << i;
    }
    const auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(side, view), 0.0f, 1e-5);
    EXPECT_NEAR(dot(side, dir), 0.0f, 1e-5);
    // The configured width of 0.3 is applied to each side of the centre, so the full band measures
    // 0.6.
    EXPECT_NEAR(std::sqrt(dot(side, side)), 0.6f, 1e-5);
    // s = normalize(v x d): its orientation is fixed by the order of the product.
    const float cross[3] = {view[1] * dir[2] - view[2] * dir[1], view[2] * dir[0] - view[0] * dir[2],
                            view[0] * dir[1] - view[1] * dir[0]};
    // A swapped product would pass the checks above, since it only exchanges the two vertices; the
    // sign of this one tells them apart.
    EXPECT_GT(dot(side, cross), 0.0f);
}

TEST_F(RibbonTest, ADeadTailSlidesTowardsThePreviousPoint) {
    desc.lifeTime = 1.0f;
    desc.useAngularLimit = 0;
    desc.startWidth = desc.endWidth = 0.25f;
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    ribbon->PushPosition({1, -1, 0, 0});
    ribbon->PushPosition({2.5f, 0, 0, 0});
    ribbon->PushPosition({4.0f, 0, 0, 0});  // frozen at 4, the head with it
    // This step freezes nothing, so the head stands apart from the point frozen at 4 and the
    // tail's neighbour is that frozen point.
    ribbon->PushPosition({5.0f, 0, 0, 0});  // the head moves on: 5, 4, (1, -1)
    ASSERT_EQ(ribbon->PointCount(), 3u);
    // Lives are set by hand to fix the slide. The fraction is the tail's overdue time over that
    // time plus the neighbour's remaining life, so it reaches 1 just as the neighbour expires and
    // the band shrinks without a jump.
    ribbon->head->next->next->life = -0.25f;  // the tail is dead
    ribbon->head->next->life = 0.75f;
    CRibbonManager::Render(batch, {4, 0, 10, 1});
    const std::vector<CGenericDisplayListVertex> v = Written();
    // Three points give two vertices each; the last pair, 4 and 5, belongs to the tail, and its
    // midpoint is the tail's place after the slide.
    ASSERT_EQ(v.size(), 6u);
    // f = 0.25 / (0.75 + 0.25) = 0.25 of the way from (1, -1) to (4, 0).
    EXPECT_NEAR((v[4].position[0] + v[5].position[0]) * 0.5f, 1.75f, 1e-5);
    EXPECT_NEAR((v[4].position[1] + v[5].position[1]) * 0.5f, -0.75f, 1e-5);
    // Unlike a living tail, which is forced transparent, this one keeps the alpha of the end
    // colour.
    EXPECT_EQ(v[4].colour >> 24, 0xFFu) << "a dead tail keeps its (end) alpha";
}

TEST_F(RibbonTest, AReleasedRibbonGoesInTheFrameItsHeadExpires) {
    desc.lifeTime = 1.0f;
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    ribbon->PushPosition({0, 0, 0, 0});
    ribbon->PushPosition({0.8f, 0, 0, 0});
    ribbon->PushPosition({1.6f, 0, 0, 0});  // frozen at 1.6: 1.6, 1.6, 0
    // The lives are now 1, 1 and 0.3. Updates of 0.4 take the head to 0.6, 0.2 and -0.2, so the
    // ribbon outlives two updates, while the tail is already at -0.1 after the first.
    ribbon->head->next->next->life = 0.3f;  // the tail expires first
    ribbon->autoRelease = 1;
    CRibbonManager::Update(0.4f);
    EXPECT_EQ(CRibbonManager::RibbonCount(), 1u);
    EXPECT_EQ(ribbon->PointCount(), 3u) << "the expired point stays as the (dead) tail";
    EXPECT_NEAR(ribbon->head->next->next->life, -0.1f, 1e-6);
    CRibbonManager::Update(0.4f);
    EXPECT_EQ(CRibbonManager::RibbonCount(), 1u) << "the head has 0.2 left";
    EXPECT_NEAR(ribbon->head->next->next->life, -0.5f, 1e-6) << "a dead tail keeps ageing";
    // The ribbon goes back to its pool in this update, so its pointer must not be read afterwards;
    // only the manager's counts are checked.
    CRibbonManager::Update(0.4f);
    EXPECT_EQ(CRibbonManager::RibbonCount(), 0u);
    EXPECT_EQ(CRibbonManager::PointsInUse(), 0u);
}

TEST_F(RibbonTest, AnExpiredMiddlePointCutsEverythingOlder) {
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    for (int i = 0; i < 8; ++i)
        ribbon->PushPosition({0.6f * float(i), 0, 0, 0});
    // The head, the second point and at least two older ones are needed, so that the cut has
    // several points to free.
    ASSERT_GE(ribbon->PointCount(), 4u);
    CRibbonControlPoint* second = ribbon->head->next;
    second->life = 0.05f;
    second->next->life = 0.02f;  // older points would expire as well; the walk stops at the first
    // The second point falls to -0.05 and stays as the dead tail, while everything behind it is
    // freed. The pool count of 2 below shows that those points were returned, not just unlinked.
    CRibbonManager::Update(0.1f);
    EXPECT_EQ(ribbon->PointCount(), 2u);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(CRibbonManager::PointsInUse(), 2u);
    EXPECT_EQ(CRibbonManager::RibbonCount(), 1u) << "not released: it stays";
}

TEST_F(RibbonTest, ListAndCallsBeforeInitOrWithoutDescriptor) {
    CRibbon* a = CRibbonManager::CreateRibbon(&desc);
    CRibbon* b = CRibbonManager::CreateRibbon(&desc);
    EXPECT_EQ(CRibbonManager::FirstRibbon(), b) << "new ribbons go to the front";
    // Removes the front of the list, so the front has to move on to the next ribbon.
    CRibbonManager::DestroyRibbon(b);
    EXPECT_EQ(CRibbonManager::FirstRibbon(), a);
    EXPECT_EQ(CRibbonManager::RibbonsInUse(), 1u) << "a destroyed ribbon goes back to its pool";
    // A ribbon can be created without a descriptor, but pushing a position then does nothing and
    // its head stays null.
    CRibbon* bare = CRibbonManager::CreateRibbon(nullptr);
    bare->PushPosition({1, 1, 1, 0});
    EXPECT_EQ(bare->head, nullptr);
    // Ribbons a and bare are still alive here and end with the manager, so neither pointer is used
    // again. The calls that follow must do nothing while it is down.
    CRibbonManager::Term();
    EXPECT_EQ(CRibbonManager::CreateRibbon(&desc), nullptr);
    CRibbonManager::DestroyRibbon(nullptr);
    CRibbonManager::Update(1.0f);
    // Started again so that TearDown finds the manager running, as after any other test.
    CRibbonManager::Init();
}

TEST_F(RibbonTest, RandomSpreadsAreDrawnOncePerRibbonWithinTheirRange) {
    desc.lifeTimeRandom = 1.0f;
    // A negative spread is allowed and draws downwards: a width of 1 lands between 0.5 and 1. A
    // spread of 0 leaves exactly 1, which is why endWidth is compared for equality.
    desc.startWidthRandom = -0.5f;
    desc.endWidthRandom = 0.0f;
    for (int i = 0; i < 20; ++i) {
        CRibbon* r = CRibbonManager::CreateRibbon(&desc);
        EXPECT_GE(r->life, 1.0f);
        EXPECT_LE(r->life, 2.0f);
        EXPECT_GE(r->startWidth, 0.5f);
        EXPECT_LE(r->startWidth, 1.0f);
        EXPECT_EQ(r->endWidth, 1.0f);
    }
}

TEST_F(RibbonTest, APointSeenAlongTheBandIsLeftOutRatherThanWrittenAsNaN) {
    desc.useAngularLimit = 0;
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    ribbon->PushPosition({0, 0, 0, 0});
    // View (0, 0, -8) and direction (0, 0, -2) are parallel, so their product is zero and
    // normalising it would divide by zero.
    ribbon->PushPosition({0, 0, 2, 0});
    // The camera on the band's axis: no point has a side.
    CRibbonManager::Render(batch, {0, 0, 10, 1});
    // Every coordinate that was written must be finite; a band that wrote nothing meets this too.
    for (const CGenericDisplayListVertex& v : Written())
        for (float c : v.position)
            EXPECT_TRUE(std::isfinite(c));
}

}  // namespace
