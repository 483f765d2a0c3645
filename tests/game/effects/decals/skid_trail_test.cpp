// Skid trails and decal paths: a trail's chain as segments join it at either end, the curve of pieces that
// replaces a bend, the reveal from the shown part towards each end, the strip with its caps; a path's
// placement of segments at hits (spread, link, bridge, new trail, new path) and its refusals.
#include "game/effects/decals/skid_trail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/effects/decals/decal_path.h"
#include "tests/game/effects/decals/decal_fixture.h"

namespace zorva::test {
namespace {

// One skid configuration: a contact-0 row of the given "Length" and sizes, bound to a material of the
// test's.
struct SkidConfigHolder {
    explicit SkidConfigHolder(int32_t type, float length = 1.0f, int32_t capacity = 0) {
        item.id = 1;
        item.object = &material;
        group = {1, kRefKindMaterial, &item};
        row.decalMaterial.groupCount = 1;
        row.decalMaterial.groups = &group;
        row.contactType = 0;
        row.length = length;
        row.sizeMin = 0.2f;
        row.sizeMax = 0.5f;
        row.scaleCoeff = 0.05f;
        row.durationTime = 30.0f;
        row.alphaMin = 0.2f;
        row.alphaMax = 1.0f;
        row.correspondingValueForAlphaMax = 100.0f;
        config.decalType = type;
        config.decalCapacity = capacity;
        config.contacts = {1, &row};
    }
    oxGfxMaterial material;
    RefItem item{};
    RefGroup group{};
    SkidDecalContact row;
    SkidDecalConfig config;
};

class SkidTrailTest : public DecalFixture {
  protected:
    SkidTrailTest() {
        SeedRand15(7);
        DecalPoolSizes sizes;
        sizes.segments = 64;
        sizes.skids = 4;
        sizes.paths = 4;
        g_DecalManager.CreatePools(sizes);
        g_SkidDecalConfigs = {1, &skid.config};
    }
    ~SkidTrailTest() override { g_DecalManager.DestroyPools(); }

    // A template segment at the point, flat ground, of the configuration.
    void Template(CDecalSegment& t, Vec4 at) {
        t.config = &skid.config;
        DecalHit hit = world.hit;
        hit.position = at;
        FillFromHit(t, hit);
        t.SetLength(1.0f);
        t.backWidth = t.frontWidth = 0.2f;
    }
    CDecalSkid& Trail() {
        CDecalSkid* trail = g_DecalManager.TakeTrail(8);
        EXPECT_NE(trail, nullptr);
        trails.push_back(trail);
        return *trail;
    }
    DecalRayRequest RequestAt(Vec4 at, int32_t pathId = -1) {
        DecalRayRequest r;
        r.config = &skid.config;
        r.hit = world.hit;
        r.hit.position = at;
        r.origin = {at.x, at.y + 1.0f, at.z, 1.0f};
        r.direction = {0, -1, 0, 0};
        r.pathId = pathId;
        r.linkDistance = 1.0f;
        r.spreadRadius = 0.7f;
        r.value = 100.0f;
        return r;
    }
    static int32_t Count(const CDecalSkid& trail) {
        int32_t n = 0;
        for (const CDecalSegment* s = trail.firstSegment; s; s = s->next)
            ++n;
        return n;
    }

    SkidConfigHolder skid{4};
    std::vector<CDecalSkid*> trails;
};

TEST_F(SkidTrailTest, TheFirstSegmentIsBothEndsAndBothCursorsAndASecondReshapesIt) {
    CDecalSkid& trail = Trail();
    CDecalSegment first;
    Template(first, {0, 0, 0, 1});
    const Vec4 east{1, 0, 0, 0};
    CDecalSegment* a = trail.AddSegment(first, false, nullptr, false, &east, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(trail.firstSegment, a);
    EXPECT_EQ(trail.lastSegment, a);
    EXPECT_EQ(trail.frontCursor, a);
    EXPECT_EQ(trail.backCursor, a);
    EXPECT_TRUE(a->tileNumber == 2 || a->tileNumber == 3);
    EXPECT_EQ(a->material, &skid.material);
    EXPECT_EQ(trail.backWeight, 2.0f);  // 1 at start, one unrevealed at the back
    // A second at the back: the lone one becomes the front end, its template as wide as its wider end.
    CDecalSegment second;
    Template(second, {1, 0, 0, 1});
    second.backWidth = second.frontWidth = 0.6f;
    CDecalSegment* b = trail.AddSegment(second, false, nullptr, false, &east, true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(trail.lastSegment, b);
    EXPECT_FLOAT_EQ(b->backWidth, 0.2f);                   // the old last's front width
    EXPECT_FLOAT_EQ(b->frontWidth, (0.6f + 0.2f) * 0.5f);  // joined halfway
    EXPECT_FLOAT_EQ(trail.frontTemplate.backWidth, trail.frontTemplate.frontWidth);
    EXPECT_EQ(trail.segmentCount, 2);
    // Both segments share the joint's corners.
    Vec4 joint;
    b->GetLocalCorner(0, joint);
    EXPECT_FLOAT_EQ(joint.x, a->corners[2].x);
    EXPECT_FLOAT_EQ(joint.z, a->corners[2].z);
}

// The whole addition: a bend at depth 4 gives at most 16 pieces and the new segment; depth 0 one piece.
TEST_F(SkidTrailTest, AnAdditionWithSubdivisionReplacesTheBendByAtMostSixteenPieces) {
    struct Case {
        int32_t depth;
        int32_t maxTotal, minTotal;
    } cases[] = {{4, 1 + 16 + 1, 1 + 2 + 1}, {0, 1 + 1 + 1, 1 + 1 + 1}};
    for (const Case& c : cases) {
        struct Depth final : public CDecalWorld {
            explicit Depth(int32_t d) : depth(d) {}
            int32_t SkidSubdivisionDepth() const override { return depth; }
            int32_t depth;
        } w(c.depth);
        SetDecalWorld(&w);
        CDecalSkid& trail = Trail();
        const Vec4 east{1, 0, 0, 0};
        CDecalSegment t0;
        Template(t0, {0, 0, 0, 1});
        CDecalSegment t1;
        Template(t1, {1, 0, 0, 1});
        CDecalSegment t2;
        Template(t2, {2.0f, 0, 1.5f, 1});
        trail.AddSegment(t0, false, nullptr, false, &east, true);
        trail.AddSegment(t1, false, nullptr, false, &east, true);
        trail.AddSegment(t2, false, nullptr, true, nullptr, true);
        EXPECT_LE(Count(trail), c.maxTotal) << c.depth;
        EXPECT_GE(Count(trail), c.minTotal) << c.depth;
        EXPECT_EQ(Count(trail), trail.segmentCount) << c.depth;
        SetDecalWorld(&world);
    }
}

TEST_F(SkidTrailTest, AStraightAdditionKeepsThePreviousEnd) {
    CDecalSkid& trail = Trail();
    const Vec4 east{1, 0, 0, 0};
    CDecalSegment t0, t1, t2;
    Template(t0, {0, 0, 0, 1});
    Template(t1, {1, 0, 0, 1});
    Template(t2, {2, 0, 0, 1});
    trail.AddSegment(t0, false, nullptr, false, &east, true);
    CDecalSegment* b = trail.AddSegment(t1, false, nullptr, false, &east, true);
    CDecalSegment* c = trail.AddSegment(t2, false, nullptr, true, nullptr, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Count(trail), 3);
    EXPECT_EQ(c->previous, b);
}

// A lone segment draws its own tile, never the caps; a longer trail draws the front cap (tile 0) first
// and the back cap (tile 1) last, with c0 (uA, vA), c1 (uA, vB), c2 (uB, vA), c3 (uB, vB).
TEST_F(SkidTrailTest, ALoneSegmentDrawsItsTileAndLongerTrailsTheirCaps) {
    float uv[8];
    SkidTileUV(6, uv);
    const float expected[8] = {0.5f, 0.5f, 0.75f, 0.75f, 0.25f, 0.5f, 0.25f, 0.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(uv[i], expected[i]) << i;

    auto vertexUV = [&](uint32_t vertex) {
        const uint8_t* base = world.manager.EditFrame().vertices + world.batch.VertexStart();
        float u = 0, v = 0;
        std::memcpy(&u, base + vertex * kDecalVertexStride + 12, 4);
        std::memcpy(&v, base + vertex * kDecalVertexStride + 16, 4);
        return std::pair<float, float>(u, v);
    };
    CDecalSkid& trail = Trail();
    const Vec4 east{1, 0, 0, 0};
    CDecalSegment t0;
    Template(t0, {0, 0, 0, 1});
    CDecalSegment* a = trail.AddSegment(t0, false, nullptr, false, &east, true);
    world.batch.Reset();
    trail.Draw(world.batch);
    ASSERT_EQ(world.batch.VertexCount(), 4u);
    // The quad's vertices go c1, c0, c3, c2: the second is c0 at (uA, vA) of tile 2 or 3.
    const float uA = 0.25f * float(a->tileNumber);
    EXPECT_FLOAT_EQ(vertexUV(1).first, uA);
    EXPECT_FLOAT_EQ(vertexUV(1).second, 0.0f);
    EXPECT_FLOAT_EQ(vertexUV(0).second, 0.25f);  // c1: vB

    for (float x : {1.0f, 2.0f, 3.0f}) {
        CDecalSegment t;
        Template(t, {x, 0, 0, 1});
        trail.AddSegment(t, false, nullptr, false, &east, true);
    }
    world.dt = 10.0f;  // everything shown
    trail.Reveal(world.dt);
    EXPECT_EQ(trail.backCursor, trail.lastSegment);
    world.batch.Reset();
    trail.Draw(world.batch);
    ASSERT_EQ(world.batch.VertexCount(), 16u);
    EXPECT_FLOAT_EQ(vertexUV(1).first, 0.0f);  // front cap: tile 0
    EXPECT_FLOAT_EQ(vertexUV(1).second, 0.0f);
    EXPECT_FLOAT_EQ(vertexUV(13).first, 0.25f);  // back cap: tile 1
    EXPECT_FLOAT_EQ(vertexUV(13).second, 0.0f);
    EXPECT_FLOAT_EQ(vertexUV(14).first, 0.5f);  // its c3: (uB, vB)
    EXPECT_FLOAT_EQ(vertexUV(14).second, 0.25f);
}

// The shown part grows at the link radius of the trail's path times the waiting segments: a path made
// with 6.0 shows its backlog twice as fast as a trail outside any path (3.0).
TEST_F(SkidTrailTest, APathMadeWithSixRevealsTwiceAsFastAsThree) {
    CDecalPath path;
    path.linkRadius = 6.0f;
    float progress[2];
    for (int i = 0; i < 2; ++i) {
        CDecalSkid& trail = Trail();
        trail.path = i == 0 ? nullptr : &path;
        const Vec4 east{1, 0, 0, 0};
        for (float x : {0.0f, 1.0f}) {
            CDecalSegment t;
            Template(t, {x, 0, 0, 1});
            trail.AddSegment(t, false, nullptr, false, &east, true);
        }
        trail.Reveal(0.05f);
        progress[i] = trail.backProgress;
        trail.path = nullptr;
    }
    EXPECT_FLOAT_EQ(progress[1], 2.0f * progress[0]);
    EXPECT_FLOAT_EQ(progress[0], 0.05f * 3.0f * 3.0f);  // back weight 3: two waiting and the base
}

TEST_F(SkidTrailTest, AlphaFollowsTheValueBetweenItsEnds) {
    struct Case {
        float value, expected;
    } cases[] = {{50.0f, 153.0f}, {0.0f, 51.0f}, {-5.0f, 51.0f}, {150.0f, 255.0f}, {100.0f, 255.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SkidAlphaForValue(0.2f, 1.0f, 100.0f, c.value), c.expected) << c.value;
    EXPECT_FLOAT_EQ(SkidAlphaForValue(0.2f, 1.0f, 0.0f, 50.0f), 255.0f);  // r = 0: the maximum
    EXPECT_FLOAT_EQ(SkidAlphaForValue(0.2f, 1.0f, -100.0f, -50.0f), 153.0f);
}

// ---- Paths ----------------------------------------------------------------------------------------------

TEST_F(SkidTrailTest, HitsSpreadLinkOrStartAPath) {
    DecalRayRequest first = RequestAt({0, 0, 0, 1});
    first.value = 50.0f;
    g_DecalManager.PlaceAtHit(first);
    ASSERT_EQ(g_DecalManager.PathCount(), 1);
    CDecalPath* path = g_DecalManager.PathHead();
    ASSERT_NE(path->currentTrail, nullptr);
    CDecalSegment* lone = path->currentTrail->firstSegment;
    ASSERT_NE(lone, nullptr);
    EXPECT_FLOAT_EQ(lone->alpha, 153.0f);
    const float widthBefore = lone->backWidth;
    // 0.5 away: the segment spreads, nothing is added, the request counts as taken.
    DecalRayRequest near = RequestAt({0.5f, 0, 0, 1});
    g_DecalManager.PlaceAtHit(near);
    EXPECT_EQ(g_DecalManager.PathCount(), 1);
    EXPECT_EQ(g_DecalManager.SegmentTotal(), 1);
    EXPECT_FLOAT_EQ(lone->backWidth, widthBefore);  // spread towards 0.5 x (1 - 0.5 / 0.7): under its width
    // 0.1 away the spread's limit is 0.5 x (1 - 0.1 / 0.7): it grows by the row's coefficient.
    DecalRayRequest closer = RequestAt({0.1f, 0, 0, 1});
    g_DecalManager.PlaceAtHit(closer);
    EXPECT_EQ(g_DecalManager.SegmentTotal(), 1);
    EXPECT_FLOAT_EQ(lone->backWidth, widthBefore + 0.05f);
    // 0.9 along its length axis on the same flat ground: the same trail.
    const Vec4 axis = lone->placement.r[0];
    const Vec4 ahead = DecalMadd(*lone->GetPosition(false), axis, 0.9f);
    DecalRayRequest along = RequestAt({ahead.x, 0, ahead.z, 1});
    g_DecalManager.PlaceAtHit(along);
    EXPECT_EQ(g_DecalManager.PathCount(), 1);
    EXPECT_EQ(path->trailCount, 1);
    EXPECT_EQ(path->currentTrail->segmentCount, 2);
    // 5.0 away: a new path.
    DecalRayRequest far = RequestAt({5.0f, 0, 5.0f, 1});
    g_DecalManager.PlaceAtHit(far);
    EXPECT_EQ(g_DecalManager.PathCount(), 2);
}

TEST_F(SkidTrailTest, AGapOfTwoAndAHalfLengthsCastsRaysAtOneAndTwoThenPlacesTheSegment) {
    DecalRayRequest first = RequestAt({0, 0, 0, 1}, 3);
    g_DecalManager.PlaceAtHit(first);
    CDecalPath* path = g_DecalManager.FindPath(3);
    ASSERT_NE(path, nullptr);
    CDecalSegment* lone = path->currentTrail->firstSegment;
    const Vec4 axis = lone->placement.r[0];
    const Vec4 at = DecalMadd(*lone->GetPosition(false), axis, 2.5f);
    DecalRayRequest gap = RequestAt({at.x, 0, at.z, 1}, 3);
    gap.linkDistance = 3.0f;
    world.hitDistance = 1.0f;
    world.rays.clear();
    g_DecalManager.PlaceAtHit(gap);
    ASSERT_EQ(world.rays.size(), 2u);
    for (int k = 1; k <= 2; ++k) {
        const float f = float(k) / 2.5f;
        EXPECT_NEAR(world.rays[size_t(k - 1)].origin.x, first.origin.x + (gap.origin.x - first.origin.x) * f,
                    1e-5f);
        EXPECT_NEAR(world.rays[size_t(k - 1)].origin.z, first.origin.z + (gap.origin.z - first.origin.z) * f,
                    1e-5f);
    }
    // The two bridging segments link on; the asked-for one lands half a length from the second and spreads
    // it instead of being added.
    EXPECT_EQ(g_DecalManager.SegmentTotal(), 3);
    EXPECT_EQ(path->trailCount, 1);
}

TEST_F(SkidTrailTest, UsedIdsAndSecondDecalTypesAreRefused) {
    EXPECT_EQ(g_DecalManager.CreatePath(&skid.config, 5, 0, 3.0f), 5);
    EXPECT_EQ(g_DecalManager.CreatePath(&skid.config, 5, 0, 3.0f), -1);
    EXPECT_EQ(g_DecalManager.PathCount(), 1);
    DecalRayRequest first = RequestAt({0, 0, 0, 1}, 5);
    g_DecalManager.PlaceAtHit(first);
    ASSERT_EQ(g_DecalManager.SegmentTotal(), 1);
    SkidConfigHolder other(9);
    DecalRayRequest second = RequestAt({3, 0, 0, 1}, 5);
    second.config = &other.config;
    g_DecalManager.PlaceAtHit(second);
    EXPECT_EQ(g_DecalManager.SegmentTotal(), 1);
    // A negative id takes the next one.
    EXPECT_EQ(g_DecalManager.CreatePath(nullptr, -1, 0, 3.0f), 0);
}

TEST_F(SkidTrailTest, ExpiredSegmentsGoAndAnEmptyPathIsDestroyed) {
    DecalRayRequest first = RequestAt({0, 0, 0, 1});
    g_DecalManager.PlaceAtHit(first);
    ASSERT_EQ(g_DecalManager.PathCount(), 1);
    world.now = 29.0f;
    g_DecalManager.UpdatePaths();
    EXPECT_EQ(g_DecalManager.SegmentTotal(), 1);
    world.now = 30.0f;  // its row's duration
    g_DecalManager.UpdatePaths();
    EXPECT_EQ(g_DecalManager.SegmentTotal(), 0);
    g_DecalManager.UpdatePaths();
    EXPECT_EQ(g_DecalManager.PathCount(), 0);
    EXPECT_EQ(g_DecalManager.SegmentPool().used, 0);
    EXPECT_EQ(g_DecalManager.TrailPool().used, 0);
}

// A split moves the segments from the given one on into a new trail right after the source; a segment
// dropped from the middle splits its trail first.
TEST_F(SkidTrailTest, SplitsMoveTheTailAndDroppingAMiddleSegmentLeavesTwoTrails) {
    const int32_t id = g_DecalManager.CreatePath(&skid.config, -1, 0, 3.0f);
    CDecalPath* path = g_DecalManager.FindPath(id);
    ASSERT_NE(path, nullptr);
    CDecalSkid* trail = path->AllocateTrail();
    ASSERT_NE(trail, nullptr);
    CDecalSegment first;
    Template(first, {0, 0, 0, 1});
    DecalRayRequest request = RequestAt({0, 0, 0, 1});
    path->StartTrail(*trail, first);
    path->currentTrail = trail;
    const Vec4 east{1, 0, 0, 0};
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) {
        CDecalSegment t;
        Template(t, {x, 0, 0, 1});
        trail->AddSegment(t, false, nullptr, false, &east, true);
    }
    ASSERT_EQ(trail->segmentCount, 5);
    CDecalSegment* third = trail->firstSegment->next->next;
    CDecalSkid* tail = path->SplitTrail(trail, third);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(trail->next, tail);
    EXPECT_EQ(trail->segmentCount, 2);
    EXPECT_EQ(tail->segmentCount, 3);
    EXPECT_EQ(Count(*trail), 2);
    EXPECT_EQ(tail->firstSegment, third);
    EXPECT_EQ(third->trail, tail);
    EXPECT_EQ(third->trailFrame, &tail->matrix);
    EXPECT_EQ(path->trailCount, 2);
    // The middle of the tail goes: its trail splits there and the segment returns to its pool.
    const int32_t used = g_DecalManager.SegmentPool().used;
    third->next->Discard();
    EXPECT_EQ(path->trailCount, 3);
    EXPECT_EQ(g_DecalManager.SegmentTotal(), 4);
    EXPECT_EQ(g_DecalManager.SegmentPool().used, used - 1);
    (void)request;
}

// A full trail pool gives up the trail whose last addition is the oldest.
TEST_F(SkidTrailTest, AFullTrailPoolRecyclesTheOldestTrail) {
    const int32_t id = g_DecalManager.CreatePath(&skid.config, -1, 0, 3.0f);
    CDecalPath* path = g_DecalManager.FindPath(id);
    std::vector<CDecalSkid*> made;
    for (int i = 0; i < 4; ++i) {
        world.now = float(10 - i);  // the last one made is the oldest
        CDecalSkid* trail = path->AllocateTrail();
        ASSERT_NE(trail, nullptr);
        CDecalSegment t;
        Template(t, {float(i) * 5.0f, 0, 0, 1});
        path->StartTrail(*trail, t);
        made.push_back(trail);
    }
    EXPECT_TRUE(g_DecalManager.TrailPoolFull(8));
    world.now = 20.0f;
    CDecalSkid* fresh = path->AllocateTrail();
    EXPECT_EQ(fresh, made[3]);
    EXPECT_EQ(path->trailCount, 3);
    for (CDecalSkid* t = path->trailHead; t; t = t->next)
        EXPECT_NE(t, made[3]);
}

// Below a third of the segment pool free, the oldest segments of the paths' trails have their remaining
// life cut by the store's ratio (and are marked hastened); the younger ones keep theirs.
TEST_F(SkidTrailTest, ALowSegmentPoolHastensTheOldestSegments) {
    DecalPoolSizes sizes;
    sizes.segments = 9;
    sizes.skids = 4;
    sizes.paths = 2;
    g_DecalManager.CreatePools(sizes);
    const int32_t id = g_DecalManager.CreatePath(&skid.config, -1, 0, 3.0f);
    CDecalPath* path = g_DecalManager.FindPath(id);
    CDecalSkid* trail = path->AllocateTrail();
    const Vec4 east{1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        CDecalSegment t;
        Template(t, {float(i), 0, 0, 1});
        t.birthTime = float(i);  // the first is the oldest
        if (i == 0)
            path->StartTrail(*trail, t);
        else
            trail->AddSegment(t, false, nullptr, false, &east, false);
    }
    // 1 free of 9: a third is 3, ratio (1 - 1) / 2 = 0: the three oldest are cut to nothing and marked dead.
    world.now = 10.0f;
    g_DecalManager.ReclaimTrailSegments(2);
    int dead = 0;
    for (CDecalSegment* s = trail->firstSegment; s; s = s->next)
        dead += s->dead;
    EXPECT_EQ(dead, 3);
    EXPECT_TRUE(trail->firstSegment->dead);
    EXPECT_FALSE(trail->lastSegment->dead);
}

TEST_F(SkidTrailTest, AStimulusSegmentCountingDownNearTheCandidateRefusesIt) {
    CDecalSegmentStimulis posted;
    posted.stimulus.countdown = 0.5f;
    posted.stimulus.position = {0, 0, 0, 1};
    CDecalSegment candidate;
    struct Case {
        Vec4 at;
        float countdown;
        bool passes;
    } cases[] = {
        {{1.5f, 0, 0, 1}, 0.5f, false}, {{2.5f, 0, 0, 1}, 0.5f, true}, {{1.5f, 0, 0, 1}, 0.0f, true}};
    for (const Case& c : cases) {
        candidate.worldPosition = c.at;
        posted.stimulus.countdown = c.countdown;
        EXPECT_EQ(CDecalSkidStimulis::StimulusPairTest(candidate, posted), c.passes) << c.at.x;
    }
    EXPECT_TRUE(CDecalSkidStimulis::StimulusPairTest(posted, posted));  // itself
}

TEST_F(SkidTrailTest, FindDecalAtLooksThroughThePathsTrails) {
    DecalRayRequest first = RequestAt({3, 0, 3, 1});
    g_DecalManager.PlaceAtHit(first);
    CDecal* found = g_DecalManager.FindDecalAt({3.05f, 0, 3, 1});
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->IsSegment());
    EXPECT_EQ(g_DecalManager.FindDecalAt({9, 0, 9, 1}), nullptr);
}

TEST_F(SkidTrailTest, TheBendCurveMeetsItsEndsWithItsTangents) {
    SkidCurve curve{{0, 0, 0, 1}, {2, 0, 1, 1}, {0.5f, 0, 0, 0}, {0, 0, 0.25f, 0}};
    const Vec4 at0 = curve.At(0.0f), at1 = curve.At(1.0f);
    EXPECT_FLOAT_EQ(at0.x, 0.0f);
    EXPECT_FLOAT_EQ(at1.x, 2.0f);
    EXPECT_FLOAT_EQ(at1.z, 1.0f);
    const Vec4 t0 = curve.TangentAt(0.0f), t1 = curve.TangentAt(1.0f);
    EXPECT_FLOAT_EQ(t0.x, 0.5f);
    EXPECT_FLOAT_EQ(t0.z, 0.0f);
    EXPECT_FLOAT_EQ(t1.x, 0.0f);
    EXPECT_FLOAT_EQ(t1.z, 0.25f);
    // Halfway: (p0 + p1) / 2 + (m0 - m1) / 8, and the tangent 1.5 (p1 - p0) - (m0 + m1) / 4.
    const Vec4 mid = curve.At(0.5f), slope = curve.TangentAt(0.5f);
    EXPECT_FLOAT_EQ(mid.x, 1.0f + 0.5f / 8.0f);
    EXPECT_FLOAT_EQ(mid.z, 0.5f - 0.25f / 8.0f);
    EXPECT_FLOAT_EQ(slope.x, 3.0f - 0.5f / 4.0f);
    EXPECT_FLOAT_EQ(slope.z, 1.5f - 0.25f / 4.0f);
}

// The bounding sphere, in the trail's frame (here 5 along x from the world's): a lone segment's is its own
// (radius from "SizeMax" and its length); a second one 1.0 further on grows it to reach both, centred
// halfway.
TEST_F(SkidTrailTest, BoundsGrowToReachEverySegment) {
    CDecalSkid& trail = Trail();
    trail.matrix.r[3] = {5, 0, 0, 1};
    const Vec4 east{1, 0, 0, 0};
    CDecalSegment t0, t1;
    Template(t0, {0, 0, 0, 1});
    Template(t1, {1, 0, 0, 1});
    trail.AddSegment(t0, false, nullptr, false, &east, true);
    const float r = std::sqrt(0.5f * 0.5f + 1.0f);
    EXPECT_FLOAT_EQ(trail.sphereRadius, r);
    EXPECT_FLOAT_EQ(trail.sphereCentre.x, -5.0f);
    trail.AddSegment(t1, false, nullptr, false, &east, true);
    EXPECT_FLOAT_EQ(trail.sphereRadius, r + 1.0f);
    EXPECT_FLOAT_EQ(trail.sphereCentre.x, -4.5f);
    trail.RebuildBounds();
    EXPECT_FLOAT_EQ(trail.sphereRadius, r + 1.0f);
    // The lone segment keeps its own front corners when the second joins: half its length ahead.
    const CDecalSegment* a = trail.firstSegment;
    const Vec4& x = a->placement.r[0];
    const Vec4 front = DecalMadd(a->placement.r[3], x, 0.5f);
    EXPECT_NEAR((a->corners[2].x + a->corners[3].x) * 0.5f, front.x, 1e-5f);
    EXPECT_NEAR((a->corners[2].z + a->corners[3].z) * 0.5f, front.z, 1e-5f);
}

TEST_F(SkidTrailTest, ATrailFollowsItsCarrierAndAZeroDurationNeverExpires) {
    int cart = 0;
    Mat44 moved = kMat44Identity;
    moved.r[3] = {5, 0, 2, 1};
    world.carriers[&cart] = moved;
    CDecalPath path;
    CDecalSkid& trail = Trail();
    trail.carrier = &cart;
    trail.path = &path;
    const Vec4 east{1, 0, 0, 0};
    skid.row.durationTime = 0.0f;
    CDecalSegment t0;
    Template(t0, {0, 0, 0, 1});
    trail.AddSegment(t0, false, nullptr, false, &east, true);
    world.now = 100.0f;
    trail.Update();
    EXPECT_FLOAT_EQ(trail.matrix.r[3].x, 5.0f);
    EXPECT_FLOAT_EQ(trail.matrix.r[3].z, 2.0f);
    EXPECT_EQ(trail.FindExpiredSegment(world.now), nullptr);
    trail.path = nullptr;
}

// A link distance of 0 never links: a hit inside the spread radius (but not so close that it replaces the
// segment) is taken by the spread alone.
TEST_F(SkidTrailTest, WithoutALinkDistanceASpreadTakesTheHit) {
    DecalRayRequest first = RequestAt({0, 0, 0, 1}, 2);
    g_DecalManager.PlaceAtHit(first);
    CDecalPath* path = g_DecalManager.FindPath(2);
    ASSERT_NE(path, nullptr);
    DecalRayRequest near = RequestAt({0.68f, 0, 0, 1}, 2);  // beyond 2/3 of the segment's length 1.0
    near.linkDistance = 0.0f;
    g_DecalManager.PlaceAtHit(near);
    EXPECT_EQ(path->trailCount, 1);
    EXPECT_EQ(g_DecalManager.SegmentTotal(), 1);
    // Offered to every path, a request of another type leaves the path's decal type as it was.
    SkidConfigHolder other(9);
    DecalRayRequest stranger = RequestAt({0.2f, 0, 9, 1});
    stranger.config = &other.config;
    g_DecalManager.PlaceAtHit(stranger);
    EXPECT_EQ(path->decalType, 4u);
}

}  // namespace
}  // namespace zorva::test
