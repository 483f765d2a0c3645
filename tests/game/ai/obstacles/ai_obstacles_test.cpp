// The obstacle lists and trees: how the tree splits, where it must stay a leaf, the point, segment and
// trace tests against it, and the two exchanges fed from a scripted physics layer and fire list.
#include "game/ai/obstacles/ai_obstacles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

// A record whose local box is the given box (centred on its own origin) and whose frame puts it at its
// place in the world: world box, both matrices.
void SetBox(ObstacleRecord& r, const Vec4& centre, const Vec4& half, float resistance = 100.0f) {
    // The halves are taken about the record's own origin, so the local box is symmetric and the
    // place in the world lives in the matrix alone. Centre (5, 0, 0) with half 0.5 gives a local x
    // of -0.5 to 0.5 and a world x of 4.5 to 5.5.
    r.localMin = {-half.x, -half.y, -half.z, 1.0f};
    r.localMax = {half.x, half.y, half.z, 1.0f};
    r.localToWorld = kMat44Identity;
    r.localToWorld.r[3] = {centre.x, centre.y, centre.z, 1.0f};
    // The rigid inverse holds because the matrix is an identity with a translation. It has to be
    // taken again whenever localToWorld changes, as the turned-box test does.
    r.worldToLocal = Mat44InverseRigid(r.localToWorld);
    r.worldMin = {centre.x - half.x, centre.y - half.y, centre.z - half.z, 1.0f};
    r.worldMax = {centre.x + half.x, centre.y + half.y, centre.z + half.z, 1.0f};
    r.resistance = resistance;
}

// One list and one tree over it, fresh for each test. Add fills the list without touching the
// tree, so a test adds its boxes, adjusts records if needed, and then calls Build before it
// queries.
struct Boxes {
    ObstacleList list;
    ObstacleTree tree;
    explicit Boxes(int32_t records = 2048, int32_t nodes = 512, int32_t links = 2048) {
        list.Create(records);
        // The 8 and the 4 are the depth limit and the leaf size that the tests below hold the tree
        // to.
        tree.CreatePools(8, 4, nodes, links, true);
    }
    // Returns the record so that a test can compare it with a reported blocker or alter it before
    // Build. The result is null, with nothing linked, once the list has no free record left.
    ObstacleRecord* Add(const Vec4& centre, const Vec4& half, float resistance = 100.0f) {
        ObstacleRecord* r = list.Take();
        if (!r) return nullptr;
        SetBox(*r, centre, half, resistance);
        list.PushHead(r);
        return r;
    }
    void Build() { RebuildObstacleTree(tree, list); }
};

// A missing child counts as 0 and a leaf as 1, so a root with two leaves gives 3.
int32_t CountNodes(const ObstacleTreeNode* n) {
    return n ? 1 + CountNodes(n->low) + CountNodes(n->high) : 0;
}
// Counts the splits on the longest path, not the nodes: a lone leaf has depth 0 and a root with
// two leaves has depth 1.
int32_t Depth(const ObstacleTreeNode* n) {
    return n && n->kind != ObstacleTreeNode::kLeaf ? 1 + std::max(Depth(n->low), Depth(n->high)) : 0;
}
// Every record reachable from the leaves at least once; inner nodes hold no links.
void CheckShape(const ObstacleTreeNode* n, std::vector<const ObstacleRecord*>& seen) {
    // Appends a record once per leaf that links it, so a record lying across a split turns up more
    // than once. Callers sort and remove duplicates before they compare counts.
    if (!n) return;
    if (n->kind == ObstacleTreeNode::kLeaf) {
        EXPECT_EQ(n->low, nullptr);
        for (const ObstacleLink* l = n->head; l; l = l->next)
            seen.push_back(l->record);
        return;
    }
    EXPECT_EQ(n->head, nullptr);
    // A failed ASSERT in a helper returns from this call alone. That is enough to keep the
    // recursion away from a missing child, while the test itself runs on and is reported as
    // failed.
    ASSERT_NE(n->low, nullptr);
    ASSERT_NE(n->high, nullptr);
    CheckShape(n->low, seen);
    CheckShape(n->high, seen);
}

// Queries skip records that already carry their own count. A build that restarted the count but
// kept old stamps would make the first query pass straight through the box at z 2.5 to 3.5.
TEST(ObstacleTree, ARecordQueriedBeforeARebuildStillBlocksTheFirstQueriesAfterIt) {
    Boxes b;
    b.Add({0, 0, 3, 1}, {0.5f, 1, 0.5f, 0});
    b.Build();
    ObstacleRecord* blocker = nullptr;
    // One query: the record carries that query's stamp, the first count.
    EXPECT_FALSE(TreeSegmentClear(b.tree, {0, 0, 0, 1}, {0, 0, 6, 1}, {0.3f, 0, -1, false}, &blocker));
    // Another record joins and the tree is made again; its query count starts over, so its first query
    // has the count the record was stamped with.
    b.Add({0, 0, 40, 1}, {0.5f, 1, 0.5f, 0});
    b.Build();
    // These queries take the counts 0, 1 and 2. The first is the one that meets the old stamp 0;
    // the others show that the box goes on blocking afterwards.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(TreeSegmentClear(b.tree, {0, 0, 0, 1}, {0, 0, 6, 1}, {0.3f, 0, -1, false}, &blocker));
    }
}

TEST(ObstacleTree, FourOrFewerRecordsMakeOneLeaf) {
    Boxes b;
    for (int i = 0; i < 4; ++i)
        b.Add({i * 10.0f, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    b.Build();
    ASSERT_NE(b.tree.root, nullptr);
    EXPECT_EQ(b.tree.root->kind, ObstacleTreeNode::kLeaf);
    EXPECT_EQ(b.tree.root->itemCount, 4);
    EXPECT_EQ(b.tree.NodeCount(), 1);
    // The fifth record passes the leaf size, and here a split helps: x runs from -0.5 to 50.5 with
    // its middle at 25, leaving three boxes below, two above and none across.
    b.Add({50, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    b.Build();
    EXPECT_NE(b.tree.root->kind, ObstacleTreeNode::kLeaf);
}

TEST(ObstacleTree, FiveRecordsStraddlingTheMiddleStayOneLeaf) {
    Boxes b;
    // All span x = 0, about which the x extent is centred: none has a side of its own.
    for (int i = 0; i < 5; ++i)
        b.Add({0, 0, i * 3.0f, 1}, {2.0f + i * 0.1f, 0.5f, 0.5f, 0});
    // The widest box sets the extent to -2.4 .. 2.4, so the middle is 0 and both children would
    // receive all five records. Splitting would gain nothing, so the leaf may hold more than its
    // usual four.
    b.Build();
    ASSERT_NE(b.tree.root, nullptr);
    EXPECT_EQ(b.tree.root->kind, ObstacleTreeNode::kLeaf);
    EXPECT_EQ(b.tree.root->itemCount, 5);
    EXPECT_EQ(b.tree.NodeCount(), 1);
    // One link per record: the split that was given up has left no links behind.
    EXPECT_EQ(b.tree.linkCount, 5);
}

TEST(ObstacleTree, FlatSplitsAlternateXAndZ) {
    Boxes b;
    // A grid on x and z, spread on y too: a flat tree never splits on y.
    for (int x = 0; x < 8; ++x)
        for (int z = 0; z < 8; ++z)
            b.Add({x * 4.0f, (x + z) * 3.0f, z * 4.0f, 1}, {0.5f, 0.5f, 0.5f, 0});
    b.Build();
    // Recursive, hence a std::function that captures itself by reference. Kind 0 is a split on x
    // and kind 2 a split on z, so even depths must show 0 and odd depths 2.
    std::function<void(const ObstacleTreeNode*, int)> walk = [&](const ObstacleTreeNode* n, int depth) {
        if (n->kind == ObstacleTreeNode::kLeaf) return;
        EXPECT_EQ(n->kind, depth % 2 == 0 ? 0 : 2) << "depth " << depth;
        // A child takes its parent's box with one side moved to the split. On an x split the low
        // child's upper x is the split value; on a z split it keeps the parent's. The next line
        // checks the same for the high child's lower z. The values are copied, so exact comparison
        // is right.
        EXPECT_EQ(n->low->boxMax.x, n->kind == 0 ? n->split : n->boxMax.x);
        EXPECT_EQ(n->high->boxMin.z, n->kind == 2 ? n->split : n->boxMin.z);
        walk(n->low, depth + 1);
        walk(n->high, depth + 1);
    };
    // The walk returns at once on a leaf, so without this check a tree that failed to split would
    // pass with nothing examined.
    ASSERT_NE(b.tree.root->kind, ObstacleTreeNode::kLeaf);
    walk(b.tree.root, 0);
    EXPECT_EQ(b.tree.root->split, 14.0f);  // the middle of -0.5 .. 28.5
}

TEST(ObstacleTree, RandomBoxesStayWithinDepthAndPoolsAndReachEveryRecord) {
    Boxes b;
    // A fixed seed gives the same raw numbers on every run. How the distribution turns them into
    // floats is up to the standard library, so the checks below are limits and counts rather than
    // positions.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-200.0f, 200.0f), size(0.05f, 3.0f);
    std::vector<const ObstacleRecord*> all;
    for (int i = 0; i < 2048; ++i)
        all.push_back(b.Add({at(rng), at(rng) * 0.05f, at(rng), 1}, {size(rng), size(rng), size(rng), 0}));
    // The fixture made 2048 records and the loop has used them all, so a further Take must fail
    // instead of handing out a record already in use.
    EXPECT_EQ(b.list.Take(), nullptr);
    // Building again over the same list must first return the previous build's nodes and links. If
    // it did not, the counts would climb from round to round until the pools ran dry.
    for (int round = 0; round < 3; ++round) {
        b.Build();
        EXPECT_LE(Depth(b.tree.root), 8);
        // With at most 8 splits on a path, a full binary tree has 2^9 - 1 = 511 nodes, one fewer
        // than the 512 in the pool.
        EXPECT_LE(CountNodes(b.tree.root), 511);
        // The walked count against the pool's own count: they differ if a node was taken but never
        // attached, or released while still in the tree.
        EXPECT_EQ(CountNodes(b.tree.root), b.tree.NodeCount());
        EXPECT_LE(b.tree.linkCount, b.tree.linkCapacity);
        std::vector<const ObstacleRecord*> seen;
        CheckShape(b.tree.root, seen);
        // Ordering by address serves only to bring duplicates together for unique.
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen.size(), all.size());
    }
    // Releasing gives every node and link back.
    b.tree.Release();
    EXPECT_EQ(b.tree.NodeCount(), 0);
    EXPECT_EQ(b.tree.linkCount, 0);
}

TEST(ObstacleTree, TheLinksOfASplitNodeMoveToItsChildren) {
    // 1500 small boxes: the 548 links left after the root's suffice for the straddling records' second
    // links all the way down, as the node's own links move to its children.
    Boxes b;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-200.0f, 200.0f), size(0.05f, 1.0f);
    for (int i = 0; i < 1500; ++i)
        b.Add({at(rng), 0, at(rng), 1}, {size(rng), 0.5f, size(rng), 0});
    b.Build();
    // Seven levels of splits make at most 128 leaves, about 12 of the 1500 records each. That is
    // still above the leaf size of four, so a build that is not short of links has to go this
    // deep.
    EXPECT_GE(Depth(b.tree.root), 7);
    // 1500 + 548 is the whole pool of 2048. Staying below it shows that the tree ended for its own
    // limits and not because the links ran out.
    EXPECT_LT(b.tree.linkCount, 1500 + 548);
    // A full list takes every link at the root: nothing left for a straddling record, so one leaf.
    for (int i = 0; i < 548; ++i)
        b.Add({at(rng), 0, at(rng), 1}, {size(rng), 0.5f, size(rng), 0});
    b.Build();
    EXPECT_EQ(b.tree.root->kind, ObstacleTreeNode::kLeaf);
    EXPECT_EQ(b.tree.root->itemCount, 2048);
}

TEST(ObstacleTree, AnExhaustedLinkPoolKeepsTheNodeALeaf) {
    // The two counts differ in what the root leaves over from 4096 links: 1596 with 2500 records,
    // and none at all with 4096.
    for (int count : {2500, 4096}) {
        // Large overlapping boxes: each split copies most records into both children.
        Boxes b(4096, 1024, 4096);
        // Centres lie within 20 of the origin and half sizes run from 5 to 30, so many boxes reach
        // across any split near the middle.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> at(-20.0f, 20.0f), size(5.0f, 30.0f);
        for (int i = 0; i < count; ++i)
            b.Add({at(rng), 0, at(rng), 1}, {size(rng), 1.0f, size(rng), 0});
        b.Build();
        ASSERT_NE(b.tree.root, nullptr);
        EXPECT_LE(b.tree.linkCount, 4096);
        std::vector<const ObstacleRecord*> seen;
        CheckShape(b.tree.root, seen);
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        // Running out of links part way through a split must not lose records. Each one has to
        // remain in at least one leaf, or queries would pass through it.
        EXPECT_EQ(seen.size(), static_cast<size_t>(count));
        // A query still finds a box: every record is in some leaf.
        ObstacleRecord* blocker = nullptr;
        EXPECT_FALSE(TreePointClear(b.tree, {0, 0, 0, 1}, {0.3f, 0, -1.0f, false}, &blocker));
        EXPECT_NE(blocker, nullptr);
        b.tree.Release();
        EXPECT_EQ(b.tree.linkCount, 0);
    }
}

TEST(ObstacleTree, ARecordInTwoLeavesIsTestedOncePerQuery) {
    Boxes b;
    // The x extent is -25.2 .. 25.2, so the root splits at 0 and this box, from -1 to 1, goes to
    // both sides. Each side then holds seven records that all lie across z = 0, so neither splits
    // again and the box ends in two leaves.
    ObstacleRecord* wide = b.Add({0, 0, 0, 1}, {1.0f, 1.0f, 1.0f, 0});
    for (int i = 0; i < 6; ++i) {
        b.Add({-20.0f - i, 0, 0, 1}, {0.2f, 0.2f, 0.2f, 0});
        b.Add({20.0f + i, 0, 0, 1}, {0.2f, 0.2f, 0.2f, 0});
    }
    b.Build();
    int leaves = 0;
    // Counts links to the wide box rather than records, since the test means something only if the
    // box really is linked twice.
    std::function<void(const ObstacleTreeNode*)> count = [&](const ObstacleTreeNode* n) {
        if (n->kind == ObstacleTreeNode::kLeaf) {
            for (const ObstacleLink* l = n->head; l; l = l->next)
                leaves += l->record == wide;
            return;
        }
        count(n->low);
        count(n->high);
    };
    count(b.tree.root);
    ASSERT_EQ(leaves, 2);
    // The query that meets it stamps it with its counter; a record already stamped by the running query
    // is not tested again, wherever else it is linked.
    ObstacleRecord* blocker = nullptr;
    EXPECT_FALSE(TreePointClear(b.tree, {0, 0, 0, 1}, {0.1f, 0, -1.0f, false}, &blocker));
    EXPECT_EQ(blocker, wide);
    // The counter stands at 0 after one query, so a query advances it before stamping and a new
    // build leaves it one step short of 0.
    EXPECT_EQ(b.tree.queryCounter, 0u);  // the first query after a build
    EXPECT_EQ(wide->stamp, 0u);
    // Forges the stamp of the coming query, count 1. The box then looks already tested, and the
    // query comes out clear although its point lies inside the box.
    wide->stamp = b.tree.queryCounter + 1;
    EXPECT_TRUE(TreePointClear(b.tree, {0, 0, 0, 1}, {0.1f, 0, -1.0f, false}, &blocker));
    // The blocker still held the wide box from the query before, so a clear result has to reset it
    // to null.
    EXPECT_EQ(blocker, nullptr);
    Vec4 reach = {0, 0, 0, 1};
    // The trace takes a new count, which the forged stamp no longer matches, so the box is tested
    // again.
    EXPECT_FALSE(TreeTrace(b.tree, {0, 0, -5, 1}, {0, 0, 5, 1}, {0.0f, 0, -1.0f, false}, reach, &blocker));
    EXPECT_EQ(blocker, wide);
    // The near face is at z = -1 and the reach stops 0.01 short of it.
    EXPECT_NEAR(reach.z, -1.01f, 1e-4f);
}

// ---- Point, segment and trace tests ---------------------------------------------------------------

TEST(ObstacleTreeTests, BreakingStrengthAgainstResistance) {
    Boxes b;
    b.Add({0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0}, 2.5f);
    b.Add({0, 0, 10, 1}, {0.5f, 0.5f, 0.5f, 0}, 3.5f);
    b.Build();
    // A box blocks when its resistance is greater than the breaking strength. Strength 3 passes
    // the 2.5 box and is stopped by the 3.5 one, and -1 lies below both resistances, so everything
    // blocks.
    struct Case {
        float z;
        float breaking;
        bool clear;
    } cases[] = {
        {0, 3.0f, true},    {10, 3.0f, false}, {0, -1.0f, false},
        {10, -1.0f, false}, {0, 2.5f, true},  // equal resistance does not exceed the strength
    };
    for (const Case& c : cases) {
        ObstacleRecord* blocker = nullptr;
        EXPECT_EQ(TreePointClear(b.tree, {0, 0, c.z, 1}, {0.3f, 0, c.breaking, false}, &blocker), c.clear)
            << c.z << " " << c.breaking;
        // The segment runs through the middle of the same box, so the point and segment tests must
        // give one answer for each strength.
        EXPECT_EQ(
            TreeSegmentClear(b.tree, {-5, 0, c.z, 1}, {5, 0, c.z, 1}, {0.3f, 0, c.breaking, false}, &blocker),
            c.clear)
            << c.z << " " << c.breaking;
    }
}

TEST(ObstacleTreeTests, APointExactlyAtTheInflatedRadiusDoesNotBlock) {
    Boxes b;
    b.Add({0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    b.Build();
    // Queries inflate a box by the radius times 1.4142. The same product is formed here in float
    // so that the test point falls exactly on the limit.
    const float R = 1.0f * 1.4142f;
    ObstacleRecord* blocker = nullptr;
    // The comparison is strict: x = 1.9142 is clear, while 1.9132 in the second query blocks.
    EXPECT_TRUE(TreePointClear(b.tree, {0.5f + R, 0, 0, 1}, {1.0f, 0, -1, false}, &blocker));
    EXPECT_EQ(blocker, nullptr);
    EXPECT_FALSE(TreePointClear(b.tree, {0.5f + R - 0.001f, 0, 0, 1}, {1.0f, 0, -1, false}, &blocker));
    EXPECT_NE(blocker, nullptr);
}

TEST(ObstacleTreeTests, ATraceReportsTheNearerObstacleJustBeforeIt) {
    Boxes b;
    ObstacleRecord* nearer = b.Add({5, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    b.Add({8, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    b.Build();
    // Written by a trace that is blocked and left alone by one that is clear. Its start value
    // therefore matters only in the clear case further down.
    Vec4 reach = {0, 0, 0, 1};
    ObstacleRecord* blocker = nullptr;
    EXPECT_FALSE(TreeTrace(b.tree, {0, 0, 0, 1}, {20, 0, 0, 1}, {0.0f, 0, -1, false}, reach, &blocker));
    EXPECT_EQ(blocker, nearer);
    EXPECT_NEAR(reach.x, 4.5f - 0.01f, 1e-4f);
    // With a radius the contact comes R earlier.
    EXPECT_FALSE(TreeTrace(b.tree, {0, 0, 0, 1}, {20, 0, 0, 1}, {0.5f, 0, -1, false}, reach, &blocker));
    // 4.5 - 0.7071 - 0.01, about 3.783.
    EXPECT_NEAR(reach.x, 4.5f - 0.5f * 1.4142f - 0.01f, 1e-4f);
    // Reversed, the other one is nearer.
    EXPECT_FALSE(TreeTrace(b.tree, {20, 0, 0, 1}, {0, 0, 0, 1}, {0.0f, 0, -1, false}, reach, &blocker));
    EXPECT_NE(blocker, nearer);
    // The 0.01 is taken back along the trace, not along an axis: coming from +x, the face at 8.5
    // gives 8.51.
    EXPECT_NEAR(reach.x, 8.5f + 0.01f, 1e-4f);
    // A contact at the very start reports the start.
    const Vec4 inside = {5.2f, 0.1f, 0, 1};
    EXPECT_FALSE(TreeTrace(b.tree, inside, {20, 0, 0, 1}, {0.0f, 0, -1, false}, reach, &blocker));
    // No 0.01 is taken off here, as that would put the reach behind the start.
    EXPECT_FLOAT_EQ(reach.x, inside.x);
    EXPECT_FLOAT_EQ(reach.y, inside.y);
    // A segment that ends before the first box is clear, the reach untouched.
    reach = {-1, -1, -1, 1};
    EXPECT_TRUE(TreeTrace(b.tree, {0, 0, 0, 1}, {4.4f, 0, 0, 1}, {0.0f, 0, -1, false}, reach, &blocker));
    EXPECT_EQ(reach.x, -1.0f);
    // Beside the boxes, clear.
    EXPECT_TRUE(TreeTrace(b.tree, {0, 0, 2, 1}, {20, 0, 2, 1}, {0.5f, 0, -1, false}, reach, &blocker));
}

TEST(ObstacleTreeTests, ARotatedBoxIsTestedInItsOwnFrame) {
    Boxes b;
    ObstacleRecord* r = b.Add({0, 0, 0, 1}, {2.0f, 0.5f, 0.1f, 0});
    // Turned 45 degrees about y: its world box covers the corners, the box itself only the diagonal.
    r->localToWorld = Mat44RotationY(kPi / 4);
    // The box test works through worldToLocal and the tree through the world box, so both must
    // follow the turn, and before Build runs.
    r->worldToLocal = Mat44InverseRigid(r->localToWorld);
    // Each half extent on x and z is (2.0 + 0.1) x 0.7071 = 1.485, rounded up to 1.5 so that the
    // world box surely encloses the turned one.
    r->worldMin = {-1.5f, -0.5f, -1.5f, 1};
    r->worldMax = {1.5f, 0.5f, 1.5f, 1};
    b.Build();
    ObstacleRecord* blocker = nullptr;
    // Of the two diagonals of the world box, one runs along the turned box and one across it.
    const bool along = TreePointClear(b.tree, {1.2f, 0, 1.2f, 1}, {0.05f, 0, -1, false}, &blocker);
    // Both points are 1.70 from the centre. Along the box that is inside its half length of 2;
    // across it, it is far beyond 0.1 plus the inflation of 0.07.
    const bool across = TreePointClear(b.tree, {1.2f, 0, -1.2f, 1}, {0.05f, 0, -1, false}, &blocker);
    // Asks only that the two differ, so the test does not depend on which way a positive angle
    // turns.
    EXPECT_NE(along, across);
    EXPECT_FALSE(TreePointClear(b.tree, {0, 0, 0, 1}, {0.05f, 0, -1, false}, &blocker));
}

TEST(ObstacleTreeTests, FireTreeInflatesByRadiusPlusATenthAndAddsTheHint) {
    FireAreas fire;
    ASSERT_TRUE(InitFireAreas(fire));
    CFireArea area;
    // An area without power is not gathered at all, which would leave the tree empty and every
    // query clear.
    area.power = 1.0f;
    area.localMin = {-0.5f, -0.5f, -0.5f, 1};
    area.localMax = {0.5f, 0.5f, 0.5f, 1};
    area.worldMin = area.localMin;
    area.worldMax = area.localMax;
    // The order matters: gathering fills the game side, publishing brings it to the AI side, and
    // the tree is built from the AI side.
    GatherFireAreas(fire, &area, 1);
    PublishFireAreas(fire);
    RebuildObstacleTree(fire.tree, fire.aiSide);
    ObstacleRecord* blocker = nullptr;
    // Radius 0: R = 0.1 x 1.4142.
    EXPECT_FALSE(TreePointClear(fire.tree, {0.5f + 0.14f, 0, 0, 1}, {0.0f, 0, -1, true}, &blocker));
    EXPECT_TRUE(TreePointClear(fire.tree, {0.5f + 0.1415f, 0, 0, 1}, {0.0f, 0, -1, true}, &blocker));
    // Radius 0.2 with a hint of 0.3 (the exchange's entity form adds it unless 0x8000).
    EXPECT_FALSE(TreePointClear(fire.tree, {0.5f + 0.84f, 0, 0, 1}, {0.5f, 0, -1, true}, &blocker));
    // The caller has already added the hint, 0.2 + 0.3 = 0.5. With the tenth, R is 0.6 x 1.4142 =
    // 0.8485, which lies between 0.84 and 0.85.
    EXPECT_TRUE(TreePointClear(fire.tree, {0.5f + 0.85f, 0, 0, 1}, {0.5f, 0, -1, true}, &blocker));
    // Without the hint R is 0.3 x 1.4142 = 0.424, so the point that was blocked a moment ago is
    // clear.
    EXPECT_TRUE(TreePointClear(fire.tree, {0.5f + 0.84f, 0, 0, 1}, {0.2f, 0, -1, true}, &blocker));
    EXPECT_FLOAT_EQ(FireHint(nullptr, 0), 0.0f);
    TermFireAreas(fire);
}

TEST(ObstacleTreeTests, ExemptionBytes) {
    Boxes b;
    ObstacleRecord* door = b.Add({0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    door->exemptFirst = 1;
    ObstacleRecord* handled = b.Add({0, 0, 10, 1}, {0.5f, 0.5f, 0.5f, 0});
    handled->exemptSecond = 1;
    b.Build();
    // Each exemption byte has its own query flag: 0x1000 passes records with exemptFirst set,
    // 0x100000 those with exemptSecond. In a fire query exemptFirst answers to 0x100000 instead
    // and exemptSecond is not considered.
    struct Case {
        float z;
        uint32_t flags;
        bool fire;
        bool clear;
    } cases[] = {
        {0, 0, false, false},
        {0, 0x1000, false, true},
        {0, 0x100000, false, false},
        {10, 0, false, false},
        {10, 0x1000, false, false},
        {10, 0x100000, false, true},
        // A fire area's one exemption byte answers to 0x100000 only.
        {0, 0x100000, true, true},
        {0, 0x1000, true, false},
        {10, 0x100000, true, false},
    };
    // Fire is a property of the query and not of the tree, so one tree serves both sets of rules.
    // The points sit at the box centres, where the extra fire inflation cannot change a result.
    for (const Case& c : cases) {
        ObstacleRecord* blocker = nullptr;
        EXPECT_EQ(TreePointClear(b.tree, {0, 0, c.z, 1}, {0.1f, c.flags, -1.0f, c.fire}, &blocker), c.clear)
            << c.z << " 0x" << std::hex << c.flags << " fire " << c.fire;
    }
}

TEST(ObstacleTreeTests, TheBoundingSphereAndTheQueryBoundsReachEveryCornerOfTheBox) {
    struct Case {
        Vec4 centre, half;
        Vec4 from, to;
        float radius;
    } cases[] = {
        // Long along z: a segment across its far end is within the sphere of the whole box.
        {{0, 0, 0, 1}, {0.5f, 0.5f, 3.0f, 0}, {-5, 0, 2.5f, 1}, {5, 0, 2.5f, 1}, 0.1f},
        // Off the origin to -x: its far +x side still counts in the sphere's radius.
        {{-0.25f, 0, 0, 1}, {0.5f, 0.1f, 0.1f, 0}, {0.2f, 0, -5, 1}, {0.2f, 0, 5, 1}, 0.1f},
        // Ending R short of the box along +x: the query bounds grow by R at the end too.
        {{5, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0}, {0, 0, 0, 1}, {4.3f, 0, 0, 1}, 0.3f},
        // The same along -x.
        {{-5, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0}, {0, 0, 0, 1}, {-4.3f, 0, 0, 1}, 0.3f},
    };
    // In the first case the sphere needs a radius of about 3.08 to reach the corners, and the
    // segment passes 2.5 from the centre. In the third, the segment ends 0.2 before the face at
    // 4.5, within R = 0.424; bounds not grown at the end would miss the box.
    for (const Case& c : cases) {
        // A new tree per case, so that its bounds come from this one box.
        Boxes b;
        b.Add(c.centre, c.half);
        b.Build();
        ObstacleRecord* blocker = nullptr;
        EXPECT_FALSE(TreeSegmentClear(b.tree, c.from, c.to, {c.radius, 0, -1, false}, &blocker))
            << c.from.x << " " << c.from.z;
        Vec4 reach = c.to;
        // The trace must reject no more than the segment test does, so it gets the same cases.
        EXPECT_FALSE(TreeTrace(b.tree, c.from, c.to, {c.radius, 0, -1, false}, reach, &blocker));
    }
}

TEST(ObstacleTreeTests, SphereEntryAtTheEndOrBehindIsClearAndAnEmptyTreePasses) {
    Boxes b;
    // Spans x from 9.5 to 10.5, with a bounding sphere of radius 0.866. Grown by R = 0.283, the
    // sphere begins at about 8.85, beyond the segment that ends at 8.0.
    b.Add({10, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    b.Build();
    ObstacleRecord* blocker = nullptr;
    // The box behind the start.
    EXPECT_TRUE(TreeSegmentClear(b.tree, {12, 0, 0, 1}, {20, 0, 0, 1}, {0.2f, 0, -1, false}, &blocker));
    // Ending well before the bounding sphere.
    EXPECT_TRUE(TreeSegmentClear(b.tree, {0, 0, 0, 1}, {8.0f, 0, 0, 1}, {0.2f, 0, -1, false}, &blocker));
    EXPECT_FALSE(TreeSegmentClear(b.tree, {0, 0, 0, 1}, {9.8f, 0, 0, 1}, {0.2f, 0, -1, false}, &blocker));
    // Equal endpoints are a point test.
    EXPECT_FALSE(TreeSegmentClear(b.tree, {10, 0, 0, 1}, {10, 0, 0, 1}, {0.2f, 0, -1, false}, &blocker));
    // No pools and no build: a query on such a tree must come back clear and leave the reach as it
    // was.
    ObstacleTree empty;
    Vec4 reach = {3, 3, 3, 1};
    EXPECT_TRUE(TreeTrace(empty, {0, 0, 0, 1}, {1, 0, 0, 1}, {0.2f, 0, -1, false}, reach, &blocker));
    EXPECT_EQ(reach.x, 3.0f);
}

// ---- The dynamic-obstacle exchange over a scripted physics layer ------------------------------------

struct ScriptedBody {
    // A body left at these defaults passes the filters: an accepted layer, a unit cube, and a mass
    // above the limit for motion class 0.
    uint32_t layer = 3;
    Vec4 min = {-0.5f, -0.5f, -0.5f, 1}, max = {0.5f, 0.5f, 0.5f, 1};
    float mass = 20.0f;
};
struct ScriptedObject {
    uint32_t type = 0;
    bool inWorld = true;
    uint32_t motion = 0;
    CObstacleOwnerView owner;
    std::vector<ScriptedBody> bodies;
    Vec4 position = {0, 0, 0, 1};
    Mat44 rotation = kMat44Identity;
    bool handled = false;
    // This count and the mark below are written by the calls the gathering makes, so a test can
    // see how far an object got.
    int refreshes = 0;
    bool marked = false;
};

class ScriptedPhysics final : public CObstaclePhysics {
  public:
    // The exchange receives plain pointers into this vector, so objects must not be added or
    // removed while a gathering runs.
    std::vector<ScriptedObject> objects;
    Vec4 camera = {0, 0, 0, 1};

    void* First(uint32_t type) override { return Find(type, 0); }
    void* Next(void* object) override {
        // The position comes from the pointer itself. The search goes on behind it for the same
        // type, so one walk visits the objects of a type in vector order and ends on null.
        const size_t i = static_cast<ScriptedObject*>(object) - objects.data();
        return Find(static_cast<ScriptedObject*>(object)->type, i + 1);
    }
    uint32_t Type(void* o) override { return As(o).type; }
    bool InCurrentWorld(void* o) override { return As(o).inWorld; }
    CObstacleOwnerView Owner(void* o) override { return As(o).owner; }
    void MarkOwnerAccepted(void* o) override { As(o).marked = true; }
    int32_t BodyCount(void* o) override { return static_cast<int32_t>(As(o).bodies.size()); }
    void* Body(void* o, int32_t i) override { return &As(o).bodies[static_cast<size_t>(i)]; }
    // The key is the body's index in its object, which is what the other methods use to look it
    // up.
    uint64_t BodyKey(void* o, void* body) override {
        return static_cast<uint64_t>(static_cast<ScriptedBody*>(body) - As(o).bodies.data());
    }
    uint32_t BodyLayer(void* o, uint64_t key) override { return As(o).bodies[key].layer; }
    void RefreshPoses(void* o, int32_t) override { ++As(o).refreshes; }
    void LocalBox(void* o, uint64_t key, Vec4& min, Vec4& max, Mat44& local) override {
        min = As(o).bodies[key].min;
        max = As(o).bodies[key].max;
        // The body adds no offset of its own; any offset in a test comes from a box that is not
        // centred.
        local = kMat44Identity;
    }
    Mat44 WorldMatrix(void* o, uint64_t) override {
        Mat44 m = As(o).rotation;
        // Replaces the translation row after the rotation is copied, so the object turns about its
        // own position.
        m.r[3] = As(o).position;
        return m;
    }
    float BodyMass(void* body) override { return static_cast<ScriptedBody*>(body)->mass; }
    uint32_t MainMotionClass(void* o) override { return As(o).motion; }
    bool HeroHandling(void* o, uint64_t) override { return As(o).handled; }
    bool CameraPosition(Vec4& out) override {
        out = camera;
        return true;
    }

  private:
    static ScriptedObject& As(void* o) { return *static_cast<ScriptedObject*>(o); }
    void* Find(uint32_t type, size_t from) {
        for (size_t i = from; i < objects.size(); ++i)
            if (objects[i].type == type) return &objects[i];
        return nullptr;
    }
};

ScriptedObject Object(uint32_t motion, float mass, uint32_t layer = 3) {
    ScriptedObject o;
    o.motion = motion;
    o.bodies.push_back({layer, {-0.5f, -0.5f, -0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, mass});
    return o;
}

// Ties the exchange's release to the scope, so a test that leaves early through an ASSERT still
// frees it.
struct Gathered {
    DynamicObstacles exchange;
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be used
    // in a constructor.
    Gathered() { EXPECT_TRUE(InitDynamicObstacles(exchange)); }
    ~Gathered() { TermDynamicObstacles(exchange); }
    // Gathers without publishing: the count is that of the game side, and the AI side stays as it
    // was until a test publishes.
    int32_t Run(ScriptedPhysics& physics) {
        GatherDynamicObstacles(exchange, physics);
        return exchange.gameSide.Count();
    }
};

TEST(DynamicObstacles, LayersMotionAndMass) {
    // Motion classes 1 and 2 get the fixed resistance 100000 whatever their mass. Class 0 uses its
    // mass, which must exceed 2: 2.0 is refused and 2.01 taken. Layers 3, 23 and 24 pass here,
    // while 4 and 14 are refused even for bodies that would otherwise qualify.
    struct Case {
        uint32_t motion;
        float mass;
        uint32_t layer;
        bool taken;
        float resistance;
    } cases[] = {
        {1, 0.0f, 3, true, 100000.0f}, {2, 0.5f, 23, true, 100000.0f}, {1, 0.0f, 24, true, 100000.0f},
        {0, 20.0f, 3, true, 20.0f},    {0, 2.0f, 3, false, 0},         {0, 2.01f, 3, true, 2.01f},
        {1, 0.0f, 14, false, 0},       {0, 20.0f, 4, false, 0},
    };
    for (const Case& c : cases) {
        ScriptedPhysics physics;
        physics.objects.push_back(Object(c.motion, c.mass, c.layer));
        Gathered g;
        ASSERT_EQ(g.Run(physics), c.taken ? 1 : 0) << c.motion << " " << c.mass << " " << c.layer;
        if (c.taken) {
            EXPECT_FLOAT_EQ(g.exchange.gameSide.Head()->resistance, c.resistance);
        }
    }
}

TEST(DynamicObstacles, SmallAndThinBodiesUnlessForced) {
    ScriptedPhysics physics;
    ScriptedObject thin = Object(0, 20.0f);
    thin.bodies[0].min = {-1, -0.04f, -1, 1};
    thin.bodies[0].max = {1, 0.04f, 1, 1};  // 0.08 thick
    physics.objects.push_back(thin);
    ScriptedObject small = Object(0, 20.0f);
    small.bodies[0].min = {-0.2f, -0.2f, -0.2f, 1};
    small.bodies[0].max = {0.2f, 0.2f, 0.2f, 1};  // 0.064
    physics.objects.push_back(small);
    // The same thin box with motion class 1, which the thickness limit does not hold back.
    ScriptedObject fixedThin = thin;
    fixedThin.motion = 1;
    physics.objects.push_back(fixedThin);
    Gathered g;
    // The one record is the fixed thin box. The loose one fails at 0.08 thick, and the small cube
    // at 0.4 x 0.4 x 0.4 = 0.064 in volume.
    EXPECT_EQ(g.Run(physics), 1);
}

TEST(DynamicObstacles, OwnersDoorsDeformablesActorsAndCharacters) {
    // The default mass of 2 is refused for a body without an owner, so a door or a ready
    // deformable that is taken shows that the mass limit is waived for it.
    const auto owned = [](CObstacleOwnerView owner, float mass = 2.0f) {
        ScriptedObject o = Object(0, mass);
        owner.exists = true;
        o.owner = owner;
        return o;
    };
    CObstacleOwnerView door;
    door.door = true;
    CObstacleOwnerView ready;
    ready.deformable = ready.actor = ready.deformableReady = true;
    // This owner is an actor too, and actors far from the camera are dropped. The camera stands at
    // the origin here, so 10 is well in range.
    ready.sphereCentre = {10, 0, 0, 1};
    CObstacleOwnerView notReady = ready;
    notReady.deformableReady = false;
    CObstacleOwnerView npc;
    npc.npc = npc.actor = true;
    CObstacleOwnerView hero;
    hero.hero = hero.actor = true;
    // The two refusing bits sit in different flag words, and each refuses a body of mass 50 by
    // itself.
    CObstacleOwnerView dying;
    dying.flags = 0x80;
    CObstacleOwnerView refused;
    refused.secondFlags = 0x40;
    struct Case {
        CObstacleOwnerView owner;
        float mass;
        bool taken;
    } cases[] = {
        {door, 2.0f, true},   {ready, 2.0f, true},   {notReady, 20.0f, false}, {npc, 50.0f, false},
        {hero, 50.0f, false}, {dying, 50.0f, false}, {refused, 50.0f, false},
    };
    for (const Case& c : cases) {
        ScriptedPhysics physics;
        physics.objects.push_back(owned(c.owner, c.mass));
        Gathered g;
        EXPECT_EQ(g.Run(physics), c.taken ? 1 : 0);
        // The owner is marked exactly when its body is taken; a refused owner must stay unmarked.
        EXPECT_EQ(physics.objects[0].marked, c.taken);
        if (c.taken) {
            EXPECT_EQ(g.exchange.gameSide.Head()->exemptFirst, c.owner.door ? 1 : 0);
        }
    }
}

TEST(DynamicObstacles, ActorsNearTheCamera) {
    // The limit applies to the distance less the sphere's radius: 97 - 1 = 96 is taken, 97.5 - 1 =
    // 96.5 is refused, and 97.5 - 2 = 95.5 is taken again.
    struct Case {
        float radius, distance;
        bool taken;
    } cases[] = {{1.0f, 97.0f, true}, {1.0f, 97.5f, false}, {2.0f, 97.5f, true}};
    for (const Case& c : cases) {
        ScriptedPhysics physics;
        // Away from the origin, so that a distance measured from the origin instead of the camera
        // would give other results.
        physics.camera = {5, 1, 5, 1};
        ScriptedObject o = Object(0, 20.0f);
        o.owner.exists = o.owner.actor = true;
        o.owner.sphereRadius = c.radius;
        o.owner.sphereCentre = {5, 1, 5 + c.distance, 1};
        o.handled = true;
        physics.objects.push_back(o);
        Gathered g;
        ASSERT_EQ(g.Run(physics), c.taken ? 1 : 0) << c.radius << " at " << c.distance;
        if (c.taken) {
            // The object's handled state arrives in the record as the second exemption byte.
            EXPECT_EQ(g.exchange.gameSide.Head()->exemptSecond, 1);
        }
    }
}

TEST(DynamicObstacles, TypesInOrderFirstRecordsKeptAndTheAiSideReversed) {
    ScriptedPhysics physics;
    // Type 0 gives 1000 records, x = 1500 to 2499. The remaining 1048 places go to type 1, x = 0
    // to 1047, and the rest is dropped.
    for (int i = 0; i < 2500; ++i) {
        ScriptedObject o = Object(1, 0.0f);
        o.type = i < 1500 ? 1 : 0;  // type 0 is walked first
        o.position = {static_cast<float>(i), 0, 0, 1};
        physics.objects.push_back(o);
    }
    // Placed first among type 0 at x = 0: if it were taken, the AI side's head would be at 0 and
    // not at 1500.
    ScriptedObject outside = Object(1, 0.0f);
    outside.inWorld = false;
    physics.objects.insert(physics.objects.begin(), outside);
    ScriptedObject other = Object(1, 0.0f);
    other.type = 2;
    physics.objects.insert(physics.objects.begin(), other);
    Gathered g;
    ASSERT_EQ(g.Run(physics), 2048);
    // The game side's head is the last gathered; the AI side's head the first.
    EXPECT_FLOAT_EQ(g.exchange.gameSide.Head()->localToWorld.r[3].x, 1047.0f);
    // Publishing walks the game side from its head and turns the order round, so the AI side runs
    // in the order of gathering.
    PublishDynamicObstacles(g.exchange);
    ASSERT_EQ(g.exchange.aiSide.Count(), 2048);
    EXPECT_FLOAT_EQ(g.exchange.aiSide.Head()->localToWorld.r[3].x, 1500.0f);
    EXPECT_FLOAT_EQ(g.exchange.aiSide.Tail()->localToWorld.r[3].x, 1047.0f);
    // World boxes are worked out here on the AI side, from each record's local box and frame: 1500
    // - 0.5 = 1499.5.
    UpdateObstacleTransforms(g.exchange);
    EXPECT_FLOAT_EQ(g.exchange.aiSide.Head()->worldMin.x, 1499.5f);
    // A second frame begins from nothing.
    EXPECT_EQ(g.Run(physics), 2048);
    ClearObstacleList(g.exchange.aiSide);
    EXPECT_EQ(g.exchange.aiSide.Count(), 0);
    EXPECT_EQ(g.exchange.aiSide.Head(), nullptr);
}

TEST(DynamicObstacles, TheLocalBoxIsCentredAndTheFrameCarriesItsCentre) {
    ScriptedPhysics physics;
    ScriptedObject o = Object(1, 0.0f);
    // The centre is (2, 0.5, 4) and the half size (1, 0.5, 2). The record keeps a box of -1 .. 1
    // on x, and its frame moves to x = 10 + 2 = 12, which gives the world range 11 .. 13.
    o.bodies[0].min = {1, 0, 2, 1};
    o.bodies[0].max = {3, 1, 6, 1};
    o.position = {10, 0, 0, 1};
    physics.objects.push_back(o);
    Gathered g;
    ASSERT_EQ(g.Run(physics), 1);
    EXPECT_EQ(physics.objects[0].refreshes, 1);
    PublishDynamicObstacles(g.exchange);
    UpdateObstacleTransforms(g.exchange);
    const ObstacleRecord& r = *g.exchange.aiSide.Head();
    EXPECT_FLOAT_EQ(r.localMin.x, -1.0f);
    EXPECT_FLOAT_EQ(r.localMax.z, 2.0f);
    EXPECT_FLOAT_EQ(r.worldMin.x, 11.0f);
    EXPECT_FLOAT_EQ(r.worldMax.x, 13.0f);
    EXPECT_FLOAT_EQ(r.worldMin.z, 2.0f);
    EXPECT_FLOAT_EQ(r.worldMax.y, 1.0f);
    // A new record's stamp differs from 0, the count of the first query after a build, so that
    // query does not skip it.
    EXPECT_EQ(r.stamp, 0xFFFFFFFFu);
}

TEST(DynamicObstacles, ATurnedBodysWorldBoxEnclosesItsTurnedBox) {
    // A 2 x 0.5 x 1 box turned a quarter about z (its y along -x), then about x (its y along z).
    struct Case {
        Mat44 rotation;
        Vec4 min, max;
    } cases[] = {
        {Mat44RotationZ(kPi / 2), {9.75f, -1, -0.5f, 1}, {10.25f, 1, 0.5f, 1}},
        {Mat44RotationX(kPi / 2), {9, -0.5f, -0.25f, 1}, {11, 0.5f, 0.25f, 1}},
    };
    // Turning just the min and max corners is not enough: a quarter about z takes (-1, -0.25) to
    // (0.25, -1), so the old minimum no longer has the smaller x. The extent must be gathered per
    // axis.
    for (const Case& c : cases) {
        ScriptedPhysics physics;
        ScriptedObject o = Object(1, 0.0f);
        o.bodies[0].min = {-1, -0.25f, -0.5f, 1};
        o.bodies[0].max = {1, 0.25f, 0.5f, 1};
        o.position = {10, 0, 0, 1};
        o.rotation = c.rotation;
        physics.objects.push_back(o);
        Gathered g;
        ASSERT_EQ(g.Run(physics), 1);
        PublishDynamicObstacles(g.exchange);
        UpdateObstacleTransforms(g.exchange);
        const ObstacleRecord& r = *g.exchange.aiSide.Head();
        // Compared with a tolerance because the cosine of a float quarter turn is not exactly 0.
        EXPECT_NEAR(r.worldMin.x, c.min.x, 1e-5f);
        EXPECT_NEAR(r.worldMin.y, c.min.y, 1e-5f);
        EXPECT_NEAR(r.worldMin.z, c.min.z, 1e-5f);
        EXPECT_NEAR(r.worldMax.x, c.max.x, 1e-5f);
        EXPECT_NEAR(r.worldMax.y, c.max.y, 1e-5f);
        EXPECT_NEAR(r.worldMax.z, c.max.z, 1e-5f);
    }
}

// ---- Fire areas ---------------------------------------------------------------------------------

CFireArea Area(float power, float sx, float sy, float sz, uint32_t flags = 0) {
    CFireArea a;
    a.power = power;
    a.flags = flags;
    // The arguments are full sizes, halved here, unlike the half sizes SetBox takes. The world box
    // is the same as the local one, so the area lies at the origin.
    a.localMin = {-sx / 2, -sy / 2, -sz / 2, 1};
    a.localMax = {sx / 2, sy / 2, sz / 2, 1};
    a.worldMin = a.localMin;
    a.worldMax = a.localMax;
    return a;
}

TEST(FireAreas, PowerBoxesAndFlags) {
    // Power must be above 0, and 0.01 is enough. A side of 0 refuses the area while 0.001 passes,
    // so the thickness limit for bodies does not apply to fire. Flag 0x4 refuses the area; 0x2
    // lets it in and sets its exemption byte.
    struct Case {
        CFireArea area;
        bool taken;
    } cases[] = {
        {Area(0.0f, 1, 1, 1), false},      {Area(0.01f, 1, 0.001f, 1), true}, {Area(1.0f, 1, 0, 1), false},
        {Area(1.0f, 1, 1, 1, 0x4), false}, {Area(1.0f, 1, 1, 1, 0x2), true},
    };
    for (const Case& c : cases) {
        FireAreas fire;
        ASSERT_TRUE(InitFireAreas(fire));
        GatherFireAreas(fire, &c.area, 1);
        EXPECT_EQ(fire.gameSide.Count(), c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_EQ(fire.gameSide.Head()->exemptFirst, (c.area.flags & 2) ? 1 : 0);
            EXPECT_EQ(fire.gameSide.Head()->fireFlags, c.area.flags);
            EXPECT_FLOAT_EQ(fire.gameSide.Head()->Power(), c.area.power);
        }
        TermFireAreas(fire);
    }
}

TEST(FireAreas, TheFirst4096KeptAndReversedOnTheAiSide) {
    std::vector<CFireArea> areas;
    // Each area carries its index in worldMin.x, which shows afterwards which ones were kept and
    // in what order.
    for (int i = 0; i < 5000; ++i) {
        CFireArea a = Area(1.0f, 1, 1, 1);
        a.word = static_cast<uint32_t>(i);
        a.worldMin.x = static_cast<float>(i);
        a.worldMax.x = i + 1.0f;
        areas.push_back(a);
    }
    FireAreas fire;
    ASSERT_TRUE(InitFireAreas(fire));
    GatherFireAreas(fire, areas.data(), static_cast<int32_t>(areas.size()));
    ASSERT_EQ(fire.gameSide.Count(), 4096);
    PublishFireAreas(fire);
    ASSERT_EQ(fire.aiSide.Count(), 4096);
    // Areas 0 to 4095 were kept and the last 904 dropped. The first gathered is at the head again,
    // as with the dynamic obstacles.
    EXPECT_FLOAT_EQ(fire.aiSide.Head()->worldMin.x, 0.0f);
    EXPECT_FLOAT_EQ(fire.aiSide.Tail()->worldMin.x, 4095.0f);
    RebuildObstacleTree(fire.tree, fire.aiSide);
    // The fire tree keeps to the same bound of 511 nodes, although its list is twice as long.
    EXPECT_LE(fire.tree.NodeCount(), 511);
    TermFireAreas(fire);
}

}  // namespace
