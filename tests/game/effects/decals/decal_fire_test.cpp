// Burning decals and stimulus decals: the fire pattern a decal's shape selects, the brush its fire block
// hands the fire system, the fade and death by the brush's fuel, the shared block's users, the fire a
// heating trail end lights next to it; the stimulus a decal posts, spaced a second apart.
#include <gtest/gtest.h>

#include <vector>

#include "engine/ai/class_registry.h"
#include "game/ai/ai_stimulus.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/registry/ai_classes.h"
#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/skid_trail.h"
#include "game/fire/fire_brush.h"
#include "game/fire/impulse_queue.h"
#include "game/resources/game_data_arrays.h"
#include "tests/game/effects/decals/decal_fixture.h"

namespace zorva::test {
namespace {

// The box is a cube around the origin, so a half of 0.5 is a one-metre pattern. Only the box and
// the position count are filled in, and a count of 0 makes a pattern that fits but has no cells.
BrushPattern Pattern(float half, int32_t positions = 3) {
    BrushPattern p;
    p.box = {{-half, -half, -half, 1}, {half, half, half, 1}};
    p.positionCount = positions;
    return p;
}

// A decal of the given half extents (length along x, width along z) at the origin.
void Shape(CDecal& decal, float halfLength, float halfWidth) {
    // The corners are written directly, in the order back +z, back -z, front +z, front -z. The
    // widths and the length keep their defaults, so calling UpdateCorners afterwards would replace
    // this shape.
    decal.placement = kMat44Identity;
    decal.corners[0] = {-halfLength, 0, halfWidth, 1};
    decal.corners[1] = {-halfLength, 0, -halfWidth, 1};
    decal.corners[2] = {halfLength, 0, halfWidth, 1};
    decal.corners[3] = {halfLength, 0, -halfWidth, 1};
}

// The search walks the list in order, remembers the latest pattern that holds the decal and stops
// at the first that does not. The list must therefore run from large to small, or a better pattern
// further on is not reached.
TEST(DecalFirePattern, TheLastFittingPatternBeforeTheFirstMisfitIsChosen) {
    CDecalEntityFire decal;
    Shape(decal, 0.3f, 0.3f);  // a pattern fits from a half size of 0.375 (x 0.8 = 0.3)
    struct Case {
        // The decal reaches 0.3 from its centre. A half of 0.37 offers 0.37 x 0.8 = 0.296 and
        // misfits, while 0.375 just fits.
        std::vector<float> halves;
        int32_t chosen;  // -1: none
    } cases[] = {
        {{2.0f, 1.0f, 0.375f}, 2},  // large to small: the smallest that holds it
        {{2.0f, 0.3f, 1.0f}, 0},    // a small one stops the search early
        {{0.3f, 2.0f}, -1},         // the first misfits: none, whatever follows
        {{0.37f}, -1},
        {{}, -1},
    };
    for (const Case& c : cases) {
        // The result is compared by address, so the vector is filled completely before the search
        // and not touched afterwards, as growing it could move its elements.
        std::vector<BrushPattern> patterns;
        for (float h : c.halves)
            patterns.push_back(Pattern(h));
        const BrushPattern* chosen = ChooseFirePattern(decal, patterns.data(), int32_t(patterns.size()));
        EXPECT_EQ(chosen, c.chosen < 0 ? nullptr : &patterns[size_t(c.chosen)]) << c.halves.size();
    }
    // A decal longer than the box along x only misfits on that axis.
    CDecalEntityFire longer;
    // A half of 0.5 allows 0.5 x 0.8 = 0.4. The length of 0.45 exceeds that although the width of
    // 0.1 would fit, and 0.35 is back within it.
    Shape(longer, 0.45f, 0.1f);
    std::vector<BrushPattern> half{Pattern(0.5f)};
    EXPECT_EQ(ChooseFirePattern(longer, half.data(), 1), nullptr);
    Shape(longer, 0.35f, 0.1f);
    EXPECT_EQ(ChooseFirePattern(longer, half.data(), 1), &half[0]);
    // The corners are taken in the decal's own frame: a placement moved away changes nothing.
    std::vector<BrushPattern> one{Pattern(0.5f)};
    // The placement and the corners move by the same amount, so in the decal's frame the corners
    // stay at 0.3, within the 0.4 the pattern allows.
    decal.placement.r[3] = {10, 2, 5, 1};
    for (Vec4& corner : decal.corners)
        corner = {corner.x + 10, corner.y + 2, corner.z + 5, 1};
    EXPECT_EQ(ChooseFirePattern(decal, one.data(), 1), &one[0]);
}

class DecalFireTest : public DecalFixture {
  protected:
    // Sets up the globals a burning decal depends on: the brush host, the pattern table, the decal
    // pools, the impulse queue and the AI manager. These tests use g_DecalManager, not the
    // fixture's own manager.
    DecalFireTest() {
        SetFireBrushHost(&host);
        patterns = {Pattern(1.0f, 5), Pattern(0.5f, 3)};
        // The table is passed as a pointer into the vector, so a test that assigns new patterns
        // has to call this again.
        SetDecalFirePatterns(patterns.data(), int32_t(patterns.size()));
        DecalPoolSizes sizes;
        sizes.fireBlocks = 8;
        sizes.entityFire = 4;
        sizes.entityStimulus = 4;
        g_DecalManager.CreatePools(sizes);
        FireImpulseQueue().Create(8);
        // The stimulus decals post into the AI manager's game side.
        Kaim::InitClassRegistries();
        // The registries are set up first because the game's classes go into them.
        RegisterGameAiClasses();
        g_AiManager.Init();
        g_AiManager.Start();
    }
    // The decals go first, then the fire blocks, and the pools that hold their memory last. The
    // host and the pattern table are members, destroyed after this body, so the globals that point
    // at them are cleared here.
    ~DecalFireTest() override {
        g_DecalManager.Reset();
        g_DecalManager.ReleaseFireBlocks();
        g_DecalManager.DestroyPools();
        SetDecalFirePatterns(nullptr, 0);
        SetFireBrushHost(nullptr);
        FireImpulseQueue().Destroy();
        g_AiManager.Stop();
        g_AiManager.Shutdown();
        g_AiManager.Term();
    }
    // A brush keeps two buffers and its sequence number selects one. For a sequence of 5 the index
    // is (5 - 1) & 1 = 0, and for 0 the unsigned subtraction wraps round and gives 1. A reference
    // kept from here belongs to that buffer and does not follow a later change of the sequence.
    static CFireBrushState::Buffer& GameSide(CDecalFireBlock& block) {
        return block.brush->buffers[(block.brush->sequence - 1u) & 1u];
    }

    CFireBrushPool host;
    std::vector<BrushPattern> patterns;
    // Twelve values, as many as a configuration's fireParams take in the trail tests below. The
    // first reaches the brush as material[0], and the one at index 9 raises the top of its world
    // box.
    float params[12] = {100, 0, 0, 10, 20, 50, 6000, 1.5f, 0.21f, 0.25f, 20, 100};
};

// Follows one fire decal from the hit to the brush and back: the added decal takes a block, the
// block picks a pattern, its brush is queued with the host, and removing the decal retires the
// block.
TEST_F(DecalFireTest, AFireDecalAddedToTheStoreHandsTheFireSystemAKindFiveBrushOfItsPatternsCells) {
    SplashConfigHolder fire(2, 0.6f, 0.6f, 1);
    // The parameters are cleared first so that the two set below are the only ones that can show
    // up in the brush.
    for (float& p : fire.config.fireParams)
        p = 0.0f;
    fire.config.fireParams[0] = 60.0f;
    fire.config.fireParams[9] = 0.25f;
    world.hit.position = {3, 0.5f, 4, 1};
    DecalHitRequest request = Request(&fire.config);
    request.origin = {3, 2.5f, 4, 1};
    auto* decal = static_cast<CDecalEntityFire*>(g_DecalManager.TryAddDecal(request));
    ASSERT_NE(decal, nullptr);
    ASSERT_EQ(decal->GetType(), 6);
    CDecalFireBlock* block = decal->fireLink.GetFireBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->active);
    // Half of 0.6 is 0.3, which is within both 0.8 and 0.4, so the later, smaller pattern is the
    // one kept.
    EXPECT_EQ(block->pattern, &patterns[1]) << "the 0.6 m square fits the smaller pattern";
    EXPECT_EQ(block->decal, decal);
    // The count holds the users beyond the first, so 0 means one user, and it drops to -1 when the
    // last lets go.
    EXPECT_EQ(block->users, 0);
    ASSERT_EQ(host.PendingAdds().count, 1);
    CFireBrushState& brush = *host.PendingAdds().items[0];
    EXPECT_EQ(&brush, block->brush);
    EXPECT_EQ(brush.kind, 5u);
    // One element per position of the pattern (three here), at most the block's eight: a brush of eight
    // would read vertices the pattern does not have.
    EXPECT_EQ(brush.cellCount, 3);
    EXPECT_EQ(brush.kindWord, 8u);
    EXPECT_EQ(brush.owner, block);
    EXPECT_FLOAT_EQ(brush.material[0], 60.0f);
    EXPECT_EQ(host.Added(5), 1);
    // The world box is the pattern's moved to the fire, raised by the vertical transfer.
    const CFireBrushState::Buffer& b = GameSide(*block);
    // The pattern's box of 0.5 around the hit at (3, 0.5, 4) gives x from 2.5, z from 3.5 to 4.5
    // and y from 0 to 1. The transfer of 0.25 then raises only the top, to 1.25.
    EXPECT_FLOAT_EQ(b.worldBox[0].x, 2.5f);
    EXPECT_FLOAT_EQ(b.worldBox[0].z, 3.5f);
    EXPECT_FLOAT_EQ(b.worldBox[1].z, 4.5f);
    EXPECT_FLOAT_EQ(b.worldBox[0].y, 0.0f);
    EXPECT_FLOAT_EQ(b.worldBox[1].y, 1.25f);
    EXPECT_FLOAT_EQ(b.matrix.r[3].z, 4.0f);
    EXPECT_EQ(b.changed, 1);
    // An entity fire decal answers the burning questions through its link only.
    GameSide(*block).burning = 2;
    // The burning state is read from the brush through the link. The decal's own IsBurning stays
    // false even while cells burn.
    EXPECT_TRUE(decal->fireLink.IsBurning());
    EXPECT_FALSE(decal->IsBurning());
    // Leaving the store releases its fire: the block is retired.
    g_DecalManager.Store().Remove(decal);
    // The block goes to the retire list instead of being reused at once.
    EXPECT_EQ(g_DecalManager.RetireHead(), block);
    EXPECT_EQ(block->users, -1);
}

// The fade needs an earlier reading to compare with, so the first update stores the fuel and
// changes nothing. From then on the alpha follows the share of fuel left.
TEST_F(DecalFireTest, TheFirstBurningUpdateRecordsTheFuelAndLaterOnesFadeUntilTheDecalDies) {
    CDecalEntityFire decal;
    Shape(decal, 0.3f, 0.3f);
    decal.alpha = 200.0f;
    ASSERT_TRUE(decal.fireLink.Ignite(&decal, decal.placement, params, nullptr));
    EXPECT_FALSE(decal.fireLink.Ignite(&decal, decal.placement, params, nullptr)) << "a fire is linked";
    CDecalFireBlock& block = *decal.fireLink.fire;
    // This reference stands in for the fire system: the test writes cell counts and fuel here, and
    // UpdateFromFire reads them back.
    CFireBrushState::Buffer& b = GameSide(block);
    b.burning = 3;
    b.fuel = 400.0f;
    decal.fireLink.UpdateFromFire(&decal);
    EXPECT_FLOAT_EQ(decal.alpha, 200.0f) << "the first read only records the fuel";
    EXPECT_FLOAT_EQ(decal.fireLink.lastFuel, 400.0f);
    b.fuel = 100.0f;
    decal.fireLink.UpdateFromFire(&decal);
    // 200 x 100 / 400 = 50.
    EXPECT_FLOAT_EQ(decal.alpha, 50.0f) << "a quarter of the fuel is left";
    EXPECT_EQ(decal.dead, 0);
    // Fuel gone while a cell still burns: alive; no cell left: dead.
    b.fuel = 0.001f;
    decal.fireLink.UpdateFromFire(&decal);
    // Spent fuel alone does not end the decal, because a cell is still counted as burning. Both
    // conditions have to hold, as the next update shows.
    EXPECT_EQ(decal.dead, 0);
    b.burning = 0;
    decal.fireLink.UpdateFromFire(&decal);
    EXPECT_EQ(decal.dead, 1);
    // Out with fuel: no cell in any count, fuel above 0.
    b.fuel = 5.0f;
    // A fire can stop with fuel left, which needs all cell counts at 0. One cooling cell is enough
    // to make the answer false.
    EXPECT_TRUE(decal.fireLink.IsOutWithFuel());
    b.cooling = 1;
    EXPECT_FALSE(decal.fireLink.IsOutWithFuel());
}

// The largest pattern allows 1.0 x 0.8 = 0.8 and the decal reaches 3.0. Ignite still returns true
// because a block was taken, so a caller must look at active to know whether anything burns.
TEST_F(DecalFireTest, WithoutAFittingPatternTheFireIsLinkedButNeverActive) {
    CDecalEntityFire decal;
    Shape(decal, 3.0f, 3.0f);
    ASSERT_TRUE(decal.fireLink.Ignite(&decal, decal.placement, params, nullptr));
    EXPECT_FALSE(decal.fireLink.fire->active);
    EXPECT_EQ(host.PendingAdds().count, 0);
    // No fuel and no burning cells would kill a decal with an active fire, so this shows that the
    // active flag is checked first.
    GameSide(*decal.fireLink.fire).fuel = 0.0f;
    decal.fireLink.UpdateFromFire(&decal);
    EXPECT_EQ(decal.dead, 0) << "an inactive fire never kills its decal";
}

TEST_F(DecalFireTest, APatternWithoutCellsLeavesTheFireInactive) {
    // A half of 1.0 easily holds the decal, so it is the position count of 0, not the size, that
    // keeps the fire inactive.
    patterns = {Pattern(1.0f, 0)};
    SetDecalFirePatterns(patterns.data(), 1);
    CDecalEntityFire decal;
    Shape(decal, 0.3f, 0.3f);
    ASSERT_TRUE(decal.fireLink.Ignite(&decal, decal.placement, params, nullptr));
    EXPECT_FALSE(decal.fireLink.fire->active);
    EXPECT_EQ(host.PendingAdds().count, 0);
}

// A segment's fire is placed through the matrix of its trail, so it cannot be lit before the
// segment belongs to one. Afterwards the same Update lights it once and then reads its fuel.
TEST_F(DecalFireTest, ATrailsFireSegmentLightsItselfOnItsFirstUpdateAndReadsItsFuel) {
    SkidDecalContact row;
    // With time held at 0 and a duration of 100, ageing cannot change the alpha, so a change in it
    // comes from the fuel.
    row.durationTime = 100.0f;
    SkidDecalConfig config;
    config.decalType = 5;
    config.contacts = {1, &row};
    CDecalSegmentFire segment;
    Shape(segment, 0.3f, 0.3f);
    segment.config = &config;
    segment.alpha = 100.0f;
    segment.Update(0.0f, 0.1f);
    EXPECT_EQ(segment.fireLink.fire, nullptr) << "outside a trail it waits";
    Mat44 trailMatrix = kMat44Identity;
    trailMatrix.r[3] = {0, 0, 7, 1};
    int trail = 0;
    // The trail is an int because here the segment needs a pointer that is not null. The position
    // comes from trailFrame.
    segment.trail = &trail;
    segment.trailFrame = &trailMatrix;
    segment.Update(0.0f, 0.1f);
    ASSERT_NE(segment.fireLink.fire, nullptr);
    EXPECT_FLOAT_EQ(segment.fireLink.fire->world.r[3].z, 7.0f) << "placed in the trail's frame";
    CFireBrushState::Buffer& b = GameSide(*segment.fireLink.fire);
    b.burning = 1;
    b.fuel = 10.0f;
    // This first read records a fuel of 10. The next one finds 5 and gives 100 x 5 / 10 = 50.
    segment.Update(0.0f, 0.1f);
    b.fuel = 5.0f;
    segment.Update(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(segment.alpha, 50.0f) << "the second read fades by the fuel burnt";
    EXPECT_TRUE(segment.IsBurning());
    // The segment is a local, so it hands its block back before it goes out of scope.
    segment.fireLink.ReleaseFire();
}

// The block counts its links, and a release lowers the count by one. The release that takes it
// below 0 is the one that retires the block, so the order in which the users leave does not
// matter.
TEST_F(DecalFireTest, ASharedBlockSurvivesItsFirstUserAndIsRetiredByTheLast) {
    CDecalEntityFire a, b;
    Shape(a, 0.3f, 0.3f);
    ASSERT_TRUE(a.fireLink.Ignite(&a, a.placement, params, nullptr));
    CDecalFireBlock* block = a.fireLink.fire;
    // The second link is made by hand: the count is raised to 1 for two users, and then the
    // pointer is set. Without the raise, the first release would retire a block still in use.
    block->users = 1;
    b.fireLink.fire = block;
    a.fireLink.ReleaseFire();
    EXPECT_EQ(block->users, 0);
    EXPECT_EQ(g_DecalManager.RetireHead(), nullptr);
    EXPECT_EQ(a.fireLink.fire, nullptr) << "the released link holds no fire";
    b.fireLink.ReleaseFire();
    EXPECT_EQ(block->users, -1);
    EXPECT_EQ(g_DecalManager.RetireHead(), block);
    EXPECT_EQ(b.fireLink.fire, nullptr);
    // The recorded fuel goes back to -1, so a fire linked later starts by recording again and does
    // not fade against an old value.
    EXPECT_FLOAT_EQ(b.fireLink.lastFuel, -1.0f);
}

// The decal's own placement stays at the origin while the fire is lit at (1, 2, 3). The box around
// (1, 2, 3) shows that the centre is taken from the fire.
TEST_F(DecalFireTest, IgniteAroundQueuesAOneMetreBoxOfStrengthMinusOne) {
    CDecalEntityFire decal;
    Shape(decal, 0.3f, 0.3f);
    Mat44 placement = kMat44Identity;
    placement.r[3] = {1, 2, 3, 1};
    decal.IgniteAround();
    EXPECT_EQ(FireImpulseQueue().Count(), 0u) << "no fire, no source";
    ASSERT_TRUE(decal.fireLink.Ignite(&decal, placement, params, nullptr));
    decal.IgniteAround();
    ASSERT_EQ(FireImpulseQueue().Count(), 1u);
    const CImpulseRecord& r = FireImpulseQueue().Records()[0];
    // Half a metre to either side of the centre: 1 - 0.5 = 0.5 and 2 + 0.5 = 2.5.
    EXPECT_FLOAT_EQ(r.box.min.x, 0.5f);
    EXPECT_FLOAT_EQ(r.box.max.y, 2.5f);
    EXPECT_FLOAT_EQ(r.centre.z, 3.0f);
    EXPECT_FLOAT_EQ(r.strength, -1.0f);
}

// The fire passes from the first segment of a trail to the last segment of the trail after it. The
// distance limit is strict, so a gap of exactly 1.0 passes nothing on.
TEST_F(DecalFireTest, AHeatingFirstSegmentLightsTheNextTrailsLastOnlyWithinOneMetre) {
    struct Case {
        float gap;
        uint32_t impulses;
    } cases[] = {{0.99f, 1u}, {1.0f, 0u}};
    for (const Case& c : cases) {
        CDecalPathFire path;
        CDecalSkidFire t, n;
        CDecalSegmentFire first, last;
        first.worldPosition = {0, 0, 0, 1};
        last.worldPosition = {c.gap, 0, 0, 1};
        // With a single segment in each trail, that segment is both its first and its last.
        t.firstSegment = t.lastSegment = &first;
        n.firstSegment = n.lastSegment = &last;
        t.next = &n;
        n.previous = &t;
        Shape(first, 0.3f, 0.3f);
        Shape(last, 0.3f, 0.3f);
        ASSERT_TRUE(first.fireLink.Ignite(&first, first.placement, params, nullptr));
        ASSERT_TRUE(last.fireLink.Ignite(&last, last.placement, params, nullptr));
        // A heating cell is enough to spread the fire, as no cell is marked burning here.
        GameSide(*first.fireLink.fire).heating = 1;
        // The queue lasts across the cases, so it is emptied to let the count below stand for this
        // case alone.
        FireImpulseQueue().Clear();
        // The spreading step of the path's update: these trails come from no pool.
        path.trailHead = &t;
        path.SpreadFire();
        EXPECT_EQ(FireImpulseQueue().Count(), c.impulses) << c.gap;
        first.fireLink.ReleaseFire();
        last.fireLink.ReleaseFire();
        // Locals are destroyed in reverse order, so both segments go before the trails and the
        // path that point at them. Clearing the pointers keeps the owners from reaching segments
        // that no longer exist.
        t.firstSegment = t.lastSegment = n.firstSegment = n.lastSegment = nullptr;
        path.trailHead = nullptr;
    }
}

// ---- Fire trails: the fires handed between segments ----------------------------------------------------

class FireTrailTest : public DecalFireTest {
  protected:
    // The base constructor has already created the pools, so a trail can be taken here. The result
    // may be null, which is why the tests assert it first.
    FireTrailTest() {
        row.durationTime = 100.0f;
        row.length = 0.5f;
        row.sizeMax = 0.2f;
        config.decalType = 5;
        config.contacts = {1, &row};
        for (int32_t i = 0; i < 12; ++i)
            config.fireParams[i] = params[i];
        trail = static_cast<CDecalSkidFire*>(g_DecalManager.TakeTrail(9));
    }
    // This body runs before the base destructor, so the segments and their fires go back while the
    // pools and blocks still exist.
    ~FireTrailTest() override {
        if (trail) trail->Clear();
    }
    // A template 0.5 long and 0.2 wide at the point, of the fire configuration (the smaller pattern
    // holds it).
    void Template(CDecalSegment& t, Vec4 at) {
        // The hit is a copy, so the shared world.hit keeps its position. The sizes are set after
        // FillFromHit so that they are the ones that count. Half extents of 0.25 and 0.1 are
        // within the 0.4 of the smaller pattern.
        t.config = &config;
        DecalHit hit = world.hit;
        hit.position = at;
        FillFromHit(t, hit);
        t.SetLength(0.5f);
        t.backWidth = t.frontWidth = 0.2f;
    }
    // Accepts null, so the result of a failed AddSegment can be passed in directly.
    static CDecalFireBlock* FireOf(const CDecalSegment* s) {
        return s ? static_cast<CDecalFireBlock*>(s->GetFireBlock()) : nullptr;
    }
    // Several blocks can be retired in one test, so the whole list is searched and no order is
    // assumed.
    bool Retired(const CDecalFireBlock* block) const {
        for (CDecalFireBlock* b = g_DecalManager.RetireHead(); b; b = b->next)
            if (b == block) return true;
        return false;
    }

    SkidDecalContact row;
    SkidDecalConfig config;
    CDecalSkidFire* trail = nullptr;
    const Vec4 east{1, 0, 0, 0};
};

// The template's fire decides. If it has burning cells, the new segment joins that block, and
// otherwise it takes a block of its own, whatever the template holds.
TEST_F(FireTrailTest, ANewSegmentSharesABurningTemplatesFireAndOtherwiseLightsItsOwnInTheTrailsFrame) {
    ASSERT_NE(trail, nullptr);
    trail->matrix.r[3] = {0, 0, 7, 1};
    CDecalSegment plain;
    Template(plain, {1, 0, 0, 1});
    CDecalSegment* a = trail->AddSegment(plain, false, nullptr, false, &east, true);
    ASSERT_NE(a, nullptr);
    CDecalFireBlock* own = FireOf(a);
    ASSERT_NE(own, nullptr) << "a template without fire: the segment lights its own";
    EXPECT_TRUE(own->active);
    EXPECT_EQ(own->users, 0);
    EXPECT_EQ(own->decal, a);
    EXPECT_FLOAT_EQ(own->world.r[3].x, a->placement.r[3].x);
    EXPECT_FLOAT_EQ(own->world.r[3].z, a->placement.r[3].z + 7.0f) << "placement x the trail matrix";

    // A template that holds a's burning fire hands it on: one more user, the block names the new segment.
    GameSide(*own).burning = 2;
    CDecalSegmentFire burning;
    Template(burning, {1.5f, 0, 0, 1});
    // The template becomes a user like a segment, raising the count from 0 to 1. It has to release
    // its share itself, since adding b does not take it over.
    ASSERT_TRUE(burning.fireLink.ShareFire(own, nullptr));
    CDecalSegment* b = trail->AddSegment(burning, false, nullptr, false, &east, true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(FireOf(b), own);
    EXPECT_EQ(own->users, 2) << "a, the template and b";
    EXPECT_EQ(own->decal, b);
    burning.fireLink.ReleaseFire();
    EXPECT_EQ(own->users, 1);

    // Heating is not burning: the next segment lights a fire of its own.
    GameSide(*own).burning = 0;
    // The template still shares a valid block here. What changes is the state of the cells, so c
    // must get a new block with a count of 0.
    GameSide(*own).heating = 3;
    CDecalSegmentFire heating;
    Template(heating, {2.0f, 0, 0, 1});
    ASSERT_TRUE(heating.fireLink.ShareFire(own, nullptr));
    CDecalSegment* c = trail->AddSegment(heating, false, nullptr, false, &east, true);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(FireOf(c), nullptr);
    EXPECT_NE(FireOf(c), own);
    EXPECT_EQ(FireOf(c)->users, 0);
    heating.fireLink.ReleaseFire();
    EXPECT_EQ(own->users, 1);

    // The shared fire outlives a and goes back when b lets go of it as well.
    CDecalFireBlock* third = FireOf(c);
    // Clear gives the segments back, so a, b and c must not be read after it. The blocks were
    // saved beforehand, and own goes from 1 to -1 as a and b let go.
    trail->Clear();
    EXPECT_EQ(own->users, -1);
    EXPECT_TRUE(Retired(own));
    EXPECT_TRUE(Retired(third));
}

// The third point leaves the straight line, so the trail's end is removed and replaced by a chain
// of shorter pieces. The burning fire must pass to the pieces before the old end releases it, or
// it would be retired in between.
TEST_F(FireTrailTest, TheCurveThatReplacesABurningEndCarriesItsFireOverEveryPiece) {
    ASSERT_NE(trail, nullptr);
    CDecalSegment t0, t1, t2;
    Template(t0, {0, 0, 0, 1});
    Template(t1, {0.5f, 0, 0, 1});
    Template(t2, {1.0f, 0, 0.75f, 1});
    trail->AddSegment(t0, false, nullptr, false, &east, true);
    CDecalSegment* end = trail->AddSegment(t1, false, nullptr, false, &east, true);
    // The block is saved now because the third AddSegment removes this end, and the pointer to it
    // is not valid afterwards.
    CDecalFireBlock* fire = FireOf(end);
    ASSERT_NE(fire, nullptr);
    GameSide(*fire).burning = 1;
    CDecalSegment* added = trail->AddSegment(t2, false, nullptr, true, nullptr, true);
    ASSERT_NE(added, nullptr);
    int32_t pieces = 0;
    // The pieces lie between the untouched first segment and the newly added one, so the walk
    // starts after the first and stops at the added one.
    for (CDecalSegment* s = trail->firstSegment->next; s && s != added; s = s->next) {
        EXPECT_EQ(FireOf(s), fire) << pieces;
        ++pieces;
    }
    ASSERT_GE(pieces, 2);
    // The count excludes the first user: three pieces would give 2. A higher value would mean that
    // the removed end still holds its share, and the block would not be retired by Clear.
    EXPECT_EQ(fire->users, pieces - 1) << "one user per piece, the removed end's use given back";
    EXPECT_FALSE(Retired(fire));
    EXPECT_TRUE(fire->active);
    EXPECT_NE(FireOf(added), fire) << "the new segment's template did not burn";
    EXPECT_NE(FireOf(trail->firstSegment), fire);
    trail->Clear();
    EXPECT_EQ(fire->users, -1);
    EXPECT_TRUE(Retired(fire));
}

// The returned number has to agree with the trail's own count. With two segments before and four
// pieces, that is 2 - 1 + 4 = 5.
TEST_F(FireTrailTest, ABendAnswersTheNumberOfPiecesThatReplacedItsEnd) {
    ASSERT_NE(trail, nullptr);
    CDecalSegment t0, t1, t2;
    Template(t0, {0, 0, 0, 1});
    Template(t1, {0.5f, 0, 0, 1});
    Template(t2, {1.0f, 0, 0.75f, 1});
    trail->AddSegment(t0, false, nullptr, false, &east, true);
    trail->AddSegment(t1, false, nullptr, false, &east, true);
    const int32_t before = trail->segmentCount;
    const int32_t pieces = trail->Subdivide(trail->lastSegment, t2, 4, false, 0.99f);
    EXPECT_GE(pieces, 2);
    EXPECT_LE(pieces, 16);
    EXPECT_EQ(trail->segmentCount, before - 1 + pieces) << "the end removed, the pieces added";
}

// The same bend as above, but no cell is marked burning. The end's block is then not worth
// sharing, so it is retired and each piece takes a block of its own.
TEST_F(FireTrailTest, AnUnlitEndsFireIsGivenBackAndEachPieceLightsItsOwn) {
    ASSERT_NE(trail, nullptr);
    CDecalSegment t0, t1, t2;
    Template(t0, {0, 0, 0, 1});
    Template(t1, {0.5f, 0, 0, 1});
    Template(t2, {1.0f, 0, 0.75f, 1});
    trail->AddSegment(t0, false, nullptr, false, &east, true);
    CDecalFireBlock* fire = FireOf(trail->AddSegment(t1, false, nullptr, false, &east, true));
    ASSERT_NE(fire, nullptr);
    trail->AddSegment(t2, false, nullptr, true, nullptr, true);
    EXPECT_EQ(fire->users, -1);
    EXPECT_TRUE(Retired(fire));
    for (CDecalSegment* s = trail->firstSegment; s; s = s->next) {
        ASSERT_NE(FireOf(s), nullptr);
        EXPECT_NE(FireOf(s), fire);
        // A count of 0 means a single user, so no two segments share a block.
        EXPECT_EQ(FireOf(s)->users, 0);
    }
}

// A fire holds its own world matrix, inverse and box, so the trail's update has to renew all of
// them when the carrier moves, or the flames would stay behind.
TEST_F(FireTrailTest, EveryFireFollowsTheCarriedTrail) {
    ASSERT_NE(trail, nullptr);
    CDecalSegment t0;
    Template(t0, {1, 0, 2, 1});
    CDecalSegment* a = trail->AddSegment(t0, false, nullptr, false, &east, true);
    CDecalFireBlock* fire = FireOf(a);
    ASSERT_NE(fire, nullptr);
    int cart = 0;
    Mat44 carried = kMat44Identity;
    carried.r[3] = {10, 1, -4, 1};
    world.carriers[&cart] = carried;
    trail->carrier = &cart;
    // Lighting the fire already set this mark, so it is cleared to show that the update sets it
    // again.
    GameSide(*fire).changed = 0;
    trail->Update();
    const Vec4 expected = {a->placement.r[3].x + 10, a->placement.r[3].y + 1, a->placement.r[3].z - 4, 1};
    EXPECT_FLOAT_EQ(fire->world.r[3].x, expected.x);
    EXPECT_FLOAT_EQ(fire->world.r[3].y, expected.y);
    EXPECT_FLOAT_EQ(fire->world.r[3].z, expected.z);
    // A matrix times its inverse is the identity, so a translation left over here would mean that
    // the inverse was not renewed with the matrix.
    const Mat44 back = Mat44Mul(fire->world, fire->inverseWorld);
    EXPECT_NEAR(back.r[3].x, 0.0f, 1e-4f);
    EXPECT_NEAR(back.r[3].z, 0.0f, 1e-4f);
    const CFireBrushState::Buffer& b = GameSide(*fire);
    EXPECT_FLOAT_EQ(b.matrix.r[3].z, expected.z);
    EXPECT_FLOAT_EQ(b.worldBox[0].x, expected.x - 0.5f) << "the smaller pattern moved to the fire";
    EXPECT_EQ(b.changed, 1);
}

// ---- Stimulus decals ------------------------------------------------------------------------------------

TEST_F(DecalFireTest, AStimulusIsPostedAboveTheDecalWithTheFixedRecordAndThenWaitsASecond) {
    CDecalEntityStimulis tilted;
    tilted.placement = kMat44Identity;
    // A slanted normal shows the direction of the offset: 0.02 along (0, 0.6, 0.8) is 0.012 in y
    // and 0.016 in z.
    tilted.placement.r[1] = {0, 0.6f, 0.8f, 0};
    tilted.worldPosition = {20, 0, 30, 1};
    EmitStimulus(tilted.stimulus, &tilted, 0.1f);
    EXPECT_FLOAT_EQ(tilted.stimulus.position.y, 0.012f);
    EXPECT_FLOAT_EQ(tilted.stimulus.position.z, 30.016f) << "along the decal's normal";
    // The tilted decal has posted as well, so its record is cleared and the next one is at index
    // 0.
    g_AiManager.GameSide()->ClearRequests();
    CDecalEntityStimulis decal;
    decal.placement = kMat44Identity;
    decal.worldPosition = {2, 0.5f, 3, 1};
    EmitStimulus(decal.stimulus, &decal, 0.1f);
    ASSERT_EQ(g_AiManager.GameSide()->stimuli.count, 1);
    const AiStimulusRecord& r = g_AiManager.GameSide()->stimuli.array[0];
    EXPECT_FLOAT_EQ(r.position.x, 2.0f);
    EXPECT_FLOAT_EQ(r.position.y, 0.52f);
    EXPECT_FLOAT_EQ(r.position.z, 3.0f);
    EXPECT_FLOAT_EQ(r.direction.x, 0.0f);
    EXPECT_FLOAT_EQ(r.direction.y, 1.0f);
    EXPECT_FLOAT_EQ(r.direction.w, 0.0f);
    EXPECT_FLOAT_EQ(r.radius, 1.0f);
    EXPECT_FLOAT_EQ(r.intensity, 100.0f);
    EXPECT_FLOAT_EQ(r.duration, 1.0f);
    EXPECT_EQ(r.sightFlags, 0x461u);
    EXPECT_EQ(r.hearingFlags | r.smellFlags, 0u);
    EXPECT_EQ(r.source, nullptr);
    EXPECT_EQ(r.side, -1);
    // Posting starts the countdown at one second, whatever frame time was passed in.
    EXPECT_FLOAT_EQ(decal.stimulus.countdown, 1.0f);
    // Counting down: 1.0 in four steps of 0.25 reaches exactly 0, which waits one more update.
    for (int32_t i = 0; i < 4; ++i)
        EmitStimulus(decal.stimulus, &decal, 0.25f);
    // 0.25 is exact in binary, so the sum has no rounding error and really ends at 0.
    EXPECT_FLOAT_EQ(decal.stimulus.countdown, 0.0f);
    EXPECT_EQ(g_AiManager.GameSide()->stimuli.count, 1);
    EmitStimulus(decal.stimulus, &decal, 0.25f);
    EXPECT_EQ(g_AiManager.GameSide()->stimuli.count, 1) << "a countdown of exactly 0 still counts down";
    EmitStimulus(decal.stimulus, &decal, 0.25f);
    // The next post needs a countdown below 0: the update that found 0 took it to -0.25, and this
    // one posts.
    EXPECT_EQ(g_AiManager.GameSide()->stimuli.count, 2);
}

// Both decals are updated by the store in the same frames, and their posts go into one list of
// times. Two posts in one frame would give a gap of 0 and fail, so the spacing must hold between
// the decals too.
TEST_F(DecalFireTest, TwoStimulusDecalsOneAndAHalfApartNeverPostLessThanASecondApart) {
    SplashConfigHolder stimulus(3, 0.6f, 0.6f, 2);
    world.hit.position = {0, 0, 0, 1};
    DecalHitRequest r1 = Request(&stimulus.config);
    ASSERT_NE(g_DecalManager.TryAddDecal(r1), nullptr);
    world.hit.position = {1.5f, 0, 0, 1};
    DecalHitRequest r2 = Request(&stimulus.config);
    ASSERT_NE(g_DecalManager.TryAddDecal(r2), nullptr);
    world.dt = 0.1f;
    std::vector<float> posts;
    for (int32_t frame = 0; frame < 40; ++frame) {
        world.now = 0.1f * float(frame);
        // Nothing clears the requests during the loop, so the records past the earlier count are
        // the ones posted in this frame.
        const int32_t before = g_AiManager.GameSide()->stimuli.count;
        g_DecalManager.Store().Update();
        for (int32_t i = before; i < g_AiManager.GameSide()->stimuli.count; ++i)
            posts.push_back(world.now);
    }
    // Without enough posts the loop below would compare little or nothing and pass. The 40 frames
    // cover 3.9 seconds, which leaves room for at least three.
    ASSERT_GE(posts.size(), 3u);
    for (size_t i = 1; i < posts.size(); ++i)
        EXPECT_GE(posts[i] - posts[i - 1], 1.0f - 1e-4f) << i;
}

}  // namespace
}  // namespace zorva::test
