// The decal classes: a segment's life, shared joints and growth; an entity decal's sizes, erosion and its
// carrier; the atlas tiles and the overrides.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decal_fixture.h"

namespace {

using zorva::test::DecalFixture;
using zorva::test::SplashConfigHolder;

// The w component is not compared. A mismatch is reported from inside this helper, so the label in
// what is the way to tell which call failed.
void ExpectVec(const Vec4& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// A skid configuration with one contact-0 row.
struct SkidHolder {
    // The config points at this holder's own row, so a copied holder would still point at the
    // first one's row, and the holder must outlive the segments that use it. With a duration of 3
    // and an alpha duration of 1, the fade starts at 3 - 1 = 2 seconds.
    SkidHolder() {
        row.durationTime = 3.0f;
        row.alphaDuration = 1.0f;
        row.strechDuration = -1.0f;
        config.contacts = {1, &row};
    }
    SkidDecalContact row;
    SkidDecalConfig config;
};

// A segment of the given length and widths on an identity frame at x.
void Place(CDecalSegment& s, SkidDecalConfig* config, float x, float length = 2.0f, float width = 1.0f) {
    // The corners are not computed here. A caller sets any further widths and then calls
    // UpdateCorners, as the joint test does with its narrower front.
    s.config = config;
    s.contactType = 0;
    s.placement = kMat44Identity;
    s.placement.r[3] = {x, 0, 0, 1};
    s.SetLength(length);
    s.backWidth = s.frontWidth = width;
}

class DecalClassesTest : public DecalFixture {};

// Steps a segment through its whole life of thirty frames, checking the top byte of the colour,
// which holds the alpha, and the back width at each step.
TEST_F(DecalClassesTest, ASegmentIsOpaqueForTwoSecondsAndTransparentAtThreeWithoutShrinking) {
    SkidHolder skid;
    CDecalSegment s;
    Place(s, &skid.config, 0);
    s.UpdateCorners(true);
    const float dt = 0.1f;
    for (int i = 1; i <= 30; ++i) {
        // The time is multiplied out from the frame number instead of summed, so rounding does not
        // build up over the thirty steps.
        const float now = float(i) * dt;
        s.Update(now, dt);
        // The tolerance keeps the frame at 2.0 in the opaque range even if its product rounds
        // slightly past 2.
        if (now <= 2.0f + 1e-4f) {
            EXPECT_EQ(s.colour >> 24, 255u) << now;
        }
        EXPECT_FLOAT_EQ(s.backWidth, 1.0f) << now;
    }
    // The last step was at 30 x 0.1 = 3.0, the full duration, so both the packed colour and the
    // float alpha have reached zero.
    EXPECT_EQ(s.colour >> 24, 0u);
    EXPECT_FLOAT_EQ(s.alpha, 0.0f);
}

// Corners 0 and 1 are the back edge and 2 and 3 the front, with +z first in each pair. Segment a
// spans x -1..1 and b spans 1..3, so a's front edge and b's back edge are the same joint at x = 1.
TEST_F(DecalClassesTest, NeighbouringSegmentsShareTheirJointAndItsGrowth) {
    SkidHolder skid;
    CDecalSegment a, b;
    Place(a, &skid.config, 0);
    Place(b, &skid.config, 2);
    // A front narrower than the back tells b's own edge (half of 0.6 = 0.3) from the joint it
    // takes from a (half of 1.0 = 0.5).
    b.frontWidth = 0.6f;
    // a goes first because b copies its back edge from a's finished corners.
    a.UpdateCorners(true);
    ExpectVec(a.corners[0], -1, 0, 0.5f, "a c0");
    ExpectVec(a.corners[3], 1, 0, -0.5f, "a c3");
    // Both links are needed: b reaches a's front edge through previous, and a.next is what Release
    // has to clear at the end.
    b.previous = &a;
    a.next = &b;
    b.UpdateCorners(false);
    ExpectVec(b.corners[0], 1, 0, 0.5f, "b takes a's c2");
    ExpectVec(b.corners[1], 1, 0, -0.5f, "b takes a's c3");
    ExpectVec(b.corners[2], 3, 0, 0.3f, "b's own front");
    // Growing b's back moves a's front by the same amounts.
    ASSERT_TRUE(b.GrowBackWidth(0.2f, -1.0f));
    // 1.0 + 0.2 = 1.2, so the shared edge now lies at z = +0.6 and -0.6. The maximum of -1 sets no
    // limit.
    EXPECT_FLOAT_EQ(a.frontWidth, 1.2f);
    ExpectVec(a.corners[2], 1, 0, 0.6f, "a c2 follows");
    ExpectVec(a.corners[3], 1, 0, -0.6f, "a c3 follows");
    // Refused growths change nothing.
    EXPECT_FALSE(b.GrowBackWidth(-1.2f, -1.0f)) << "width 0";
    // The maximum itself is out of range: 1.2 + 0.1 = 1.3 would equal it, so the growth is refused
    // and the width stays at 1.2.
    EXPECT_FALSE(b.GrowBackWidth(0.1f, 1.3f)) << "reaches the max";
    EXPECT_FLOAT_EQ(b.backWidth, 1.2f);
    // Eroding more than a width kills the segment.
    EXPECT_FALSE(b.Erode(0.7f));
    // The back is 1.2 wide but the front just 0.6, so taking off 0.7 uses up the front. One
    // exhausted width is enough to mark the segment dead.
    EXPECT_EQ(b.dead, 1);
    b.Release();
    EXPECT_EQ(a.next, nullptr);
}

// GetDirection needs a neighbour and returns false without one, so Orient, given no direction
// either, has to find an axis of its own that is perpendicular to the normal.
TEST_F(DecalClassesTest, ALoneSegmentHasNoDirectionAndIsOrientedAcrossItsNormal) {
    CDecalSegment s;
    // Row 1 of the placement is the surface normal. Turning it to z means an unchanged identity
    // frame cannot pass by accident on the position, and row 0 must be checked against this
    // normal.
    s.placement.r[1] = {0, 0, 1, 0};
    s.worldPosition = {1, 2, 3, 1};
    Vec4 d;
    EXPECT_FALSE(s.GetDirection(d, false));
    Orient(s, nullptr, kMat44Identity);
    EXPECT_NEAR(Vec4DotXYZ(s.placement.r[0], s.placement.r[1]), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec4LengthXYZW(s.placement.r[0]), 1.0f, 1e-5f);
    ExpectVec(s.placement.r[3], 1, 2, 3, "position kept");
}

// The atlas is a 4 x 4 grid with tiles a quarter wide. Tile 5 is column 5 % 4 = 1 and row 5 / 4 =
// 1, so it spans 0.25 to 0.5 in both u and v.
TEST_F(DecalClassesTest, AtlasTilesAndOverrides) {
    CDecalSegment s;
    SetAtlasTile(s, 5);
    EXPECT_FLOAT_EQ(s.u[0], 0.25f);
    EXPECT_FLOAT_EQ(s.v[0], 0.25f);
    EXPECT_FLOAT_EQ(s.u[2], 0.5f);
    EXPECT_FLOAT_EQ(s.v[1], 0.5f);
    SetAtlasTile(s, -1);
    // In C++ -1 % 4 is -1 and -1 / 4 is 0, so the tile lands one column to the left of the atlas
    // in row 0.
    EXPECT_FLOAT_EQ(s.u[0], -0.25f) << "the remainder keeps the sign";
    EXPECT_FLOAT_EQ(s.v[0], 0.0f);
    // The order is back width, front width, length. A negative entry keeps the current value, here
    // the default width of 0.2 and the default length of 0.
    const float o[3] = {-1, 0.5f, -1};
    s.ApplyOverrides(o);
    EXPECT_FLOAT_EQ(s.backWidth, 0.2f);
    EXPECT_FLOAT_EQ(s.frontWidth, 0.5f);
    EXPECT_FLOAT_EQ(s.GetLength(), 0.0f);
}

// The fourth entry, when not negative, picks one size between the variant's minimum and maximum
// and applies it to both widths and the length.
TEST_F(DecalClassesTest, EntityOverridesSizeFromTheVariant) {
    SplashMaterialEntry variant;
    variant.sizeMin = 2.0f;
    variant.sizeMax = 4.0f;
    const struct {
        // With t = 0.5 the size is 2 + 0.5 x (4 - 2) = 3. A t of 1.5 is held at the maximum of 4,
        // and a t of 0 counts as given and yields the minimum.
        float t, min, max, expected;
    } cases[] = {{0.5f, 2, 4, 3}, {1.5f, 2, 4, 4}, {0.0f, 2, 4, 2}, {0.5f, 2, 2, 2}};
    for (const auto& c : cases) {
        CDecalEntity d;
        variant.sizeMin = c.min;
        variant.sizeMax = c.max;
        d.variant = &variant;
        const float sizes[4] = {-1, -1, -1, c.t};
        d.ApplyOverrides(sizes);
        EXPECT_FLOAT_EQ(d.backWidth, c.expected) << c.t;
        EXPECT_FLOAT_EQ(d.frontWidth, c.expected) << c.t;
        EXPECT_FLOAT_EQ(d.GetLength(), c.expected) << c.t;
    }
    CDecalEntity d;
    // A fourth entry of -1 turns the interpolation off, so the variant, which is not set here, is
    // not needed and the first three entries act one by one.
    const float keep[4] = {0.7f, -1, 1.5f, -1};
    d.ApplyOverrides(keep);
    EXPECT_FLOAT_EQ(d.backWidth, 0.7f);
    EXPECT_FLOAT_EQ(d.frontWidth, 0.2f);
    EXPECT_FLOAT_EQ(d.GetLength(), 1.5f);
}

// The first decal is 0.1 wide, so eroding 0.1 leaves nothing. It then leaves the store and its
// pool slot is freed, which is why the pointer is not used again after Erode returns false.
TEST_F(DecalClassesTest, ErodingAnEntityDecalPastAWidthRemovesItFromTheStore) {
    MakePools();
    SplashConfigHolder splash(1, 0.1f, 2.0f);
    DecalHitRequest request = Request(&splash.config);
    CDecal* decal = manager.TryAddDecal(request);
    ASSERT_NE(decal, nullptr);
    EXPECT_FALSE(decal->Erode(0.1f));
    EXPECT_EQ(manager.Store().Head(), nullptr);
    EXPECT_EQ(manager.EntityPool().used, 0);
    // A smaller erosion shrinks all three extents.
    SplashConfigHolder wide(2, 1.0f, 2.0f);
    DecalHitRequest r2 = Request(&wide.config);
    CDecal* other = manager.TryAddDecal(r2);
    ASSERT_TRUE(other->Erode(0.1f));
    // Erosion comes off the full extents: 1.0 - 0.1 = 0.9 and 2.0 - 0.1 = 1.9. The corner
    // therefore moves in by half of that, from (-1, 0.5) to (-0.95, 0.45).
    EXPECT_FLOAT_EQ(other->backWidth, 0.9f);
    EXPECT_FLOAT_EQ(other->GetLength(), 1.9f);
    Vec4 c0;
    other->GetCorner(0, c0);
    ExpectVec(c0, -0.95f, 0, 0.45f, "c0 moved in");
}

// The carrier is an opaque pointer that the test world looks up in a map, so the address of a
// local int is enough to stand for it.
TEST_F(DecalClassesTest, ADecalOnAMovingCarrierFollowsItAfterItsUpdate) {
    MakePools();
    SplashConfigHolder splash(1);
    // The long duration keeps the manager's update from fading or ending the decal while its
    // position is being checked.
    splash.row.durationTime = 100.0f;
    int carrier = 0;
    world.carriers[&carrier] = kMat44Identity;
    world.hit.carrier = &carrier;
    world.hit.bone[0] = 7;
    world.hit.position = {1, 0, 0, 1};
    DecalHitRequest request = Request(&splash.config);
    CDecal* decal = manager.TryAddDecal(request);
    ASSERT_NE(decal, nullptr);
    Vec4 before[4];
    for (int i = 0; i < 4; ++i)
        decal->GetCorner(i, before[i]);
    ExpectVec(before[1], 0, 0, -0.5f, "c1 placed");
    // The carrier moves by T = (2, 3, -1).
    Mat44 moved = kMat44Identity;
    moved.r[3] = {2, 3, -1, 1};
    world.carriers[&carrier] = moved;
    // The decal keeps its own copy of the carrier's matrix, and a moved carrier shows in the
    // corners after the next update has read it again.
    Vec4 unchanged;
    decal->GetCorner(1, unchanged);
    ExpectVec(unchanged, 0, 0, -0.5f, "not before the update");
    manager.Update();
    for (int i = 0; i < 4; ++i) {
        Vec4 after;
        decal->GetCorner(i, after);
        ExpectVec(after, before[i].x + 2, before[i].y + 3, before[i].z - 1, "moved by T");
    }
    // Without a carrier nothing is read; without a bone reference the carrier's own frame is.
    CDecalEntity loose;
    EXPECT_FALSE(loose.RefreshCarrierMatrix());
    loose.carrier = &carrier;
    EXPECT_TRUE(loose.RefreshCarrierMatrix());
    // This entity has no bone reference, so the x of 2 comes straight from the matrix now stored
    // for the carrier.
    EXPECT_FLOAT_EQ(loose.carrierMatrix.r[3].x, 2.0f);
}

// The board starts away from the origin, so the test fails if the decal's place is kept in world
// space instead of relative to the board.
TEST_F(DecalClassesTest, ADecalOnACarrierStruckAwayFromAnyBoneFollowsTheCarriersFrame) {
    MakePools();
    SplashConfigHolder splash(1);
    splash.row.durationTime = 100.0f;
    int board = 0;
    Mat44 standing = kMat44Identity;
    standing.r[3] = {5, 0, 0, 1};
    world.carriers[&board] = standing;
    world.hit.carrier = &board;
    world.hit.position = {6, 0, 0, 1};
    DecalHitRequest request = Request(&splash.config);
    CDecal* decal = manager.TryAddDecal(request);
    ASSERT_NE(decal, nullptr);
    Vec4 before[4];
    for (int i = 0; i < 4; ++i)
        decal->GetCorner(i, before[i]);
    // The board tips a quarter turn about its own z axis, at its own origin (5, 0, 0).
    Mat44 tipped = kMat44Identity;
    // Vectors are rows here: row 0 sends the board's x to world y, and row 1 sends its y to world
    // -x.
    tipped.r[0] = {0, 1, 0, 0};
    tipped.r[1] = {-1, 0, 0, 0};
    tipped.r[3] = {5, 0, 0, 1};
    world.carriers[&board] = tipped;
    manager.Update();
    for (int i = 0; i < 4; ++i) {
        Vec4 after;
        decal->GetCorner(i, after);
        // Subtracting the board's origin gives the local offset (x, y), which the turn maps to
        // (-y, x). A corner at world x = 7 has the offset (2, 0) and ends at (5, 2).
        const float x = before[i].x - 5, y = before[i].y;
        ExpectVec(after, 5 - y, x, before[i].z, "turned with the board");
    }
}

TEST_F(DecalClassesTest, ShrinkScalesTheExtentsByTheFractionLeft) {
    CDecalEntity d;
    d.backWidth = d.frontWidth = 1.0f;
    d.SetLength(2.0f);
    d.UpdateCorners(true);
    d.Shrink(0.5f, 0.0f, 0.5f);  // half of what is left: s = 1
    EXPECT_FLOAT_EQ(d.backWidth, 0.5f);
    // The length is scaled by the same factor as the widths, 2.0 to 1.0. The second call must then
    // leave these results as they are.
    EXPECT_FLOAT_EQ(d.GetLength(), 1.0f);
    d.Shrink(0.0005f, 0.5f, 0.5f);  // s below 0.001: nothing
    EXPECT_FLOAT_EQ(d.backWidth, 0.5f);
}

// Scale changes an extent by the quotient of its arguments, here -1 / 4. The unequal widths show
// that it is a proportion, not a fixed amount: 1.0 becomes 0.75, 0.5 becomes 0.375 and 2.0 becomes
// 1.5.
TEST_F(DecalClassesTest, ShrinkingScalesBothWidthsAndTheLength) {
    CDecalEntity d;
    d.backWidth = 1.0f;
    d.frontWidth = 0.5f;
    d.SetLength(2.0f);
    d.UpdateCorners(true);
    d.Scale(-1.0f, 4.0f);  // a quarter off each extent
    EXPECT_FLOAT_EQ(d.backWidth, 0.75f);
    EXPECT_FLOAT_EQ(d.frontWidth, 0.375f);
    EXPECT_FLOAT_EQ(d.GetLength(), 1.5f);
    d.Scale(1.0f, 4.0f);  // growing is refused by each extent's own max
    EXPECT_FLOAT_EQ(d.backWidth, 0.75f);
}

// A vertex takes 48 bytes, with u at byte 12 and v at byte 16. The quad writes its corners in the
// order 1, 0, 3, 2, so the caller's coordinates must be permuted in the same way.
TEST_F(DecalClassesTest, QuadsTakeTheCallersTextureCoordinatesCornerByCorner) {
    CDecalEntity d;
    d.backWidth = d.frontWidth = 1.0f;
    d.SetLength(2.0f);
    d.UpdateCorners(true);
    const float uv[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};  // U0..U3, V0..V3
    ASSERT_TRUE(EmitQuadUV(d, world.batch, uv));
    const std::vector<uint8_t> v = Vertices();
    // Written c1, c0, c3, c2.
    const int corner[4] = {1, 0, 3, 2};
    for (int i = 0; i < 4; ++i) {
        float u, vv;
        std::memcpy(&u, v.data() + i * 48 + 12, 4);
        std::memcpy(&vv, v.data() + i * 48 + 16, 4);
        EXPECT_FLOAT_EQ(u, uv[corner[i]]) << i;
        EXPECT_FLOAT_EQ(vv, uv[4 + corner[i]]) << i;
    }
    // The plain emission reads the decal's own.
    SetAtlasTile(d, 6);
    // Tile 6 alone would give u[2] = 0.75, so 0.9 shows that the decal's current value is read.
    // The second quad starts at vertex 4, which puts its fourth vertex at index 7.
    d.u[2] = 0.9f;
    ASSERT_TRUE(EmitQuad(d, world.batch));
    float u3;
    std::memcpy(&u3, Vertices().data() + 7 * 48 + 12, 4);
    EXPECT_FLOAT_EQ(u3, 0.9f) << "c2 is the quad's fourth vertex";
}

// The last holder argument selects the kind: 0 by default for a plain decal, 1 for fire and 2 for
// stimulus. A decal returned to the wrong pool would upset that pool's use count.
TEST_F(DecalClassesTest, EveryDecalGoesBackToThePoolOfItsType) {
    MakePools();
    CDecalEntity* plain = nullptr;
    CDecalEntity* stimulus = nullptr;
    SplashConfigHolder a(1), b(2, 1, 2, 1), c(3, 1, 2, 2);
    DecalHitRequest ra = Request(&a.config), rb = Request(&b.config), rc = Request(&c.config);
    plain = static_cast<CDecalEntity*>(manager.TryAddDecal(ra));
    CDecal* fire = manager.TryAddDecal(rb);
    stimulus = static_cast<CDecalEntity*>(manager.TryAddDecal(rc));
    ASSERT_TRUE(plain && fire && stimulus);
    for (CDecal* d : {static_cast<CDecal*>(plain), fire, static_cast<CDecal*>(stimulus)}) {
        manager.Store().Remove(static_cast<CDecalEntity*>(d));
    }
    EXPECT_EQ(manager.EntityPool().used + manager.EntityFirePool().used + manager.EntityStimulusPool().used,
              0);
    // The manager's own hand-back takes each type to its pool.
    CDecal* again = manager.TryAddDecal(rc);
    ASSERT_NE(again, nullptr);
    // The store was emptied above, so its head is the decal just added. It is released before
    // FreeDecalToPool takes the slot back.
    manager.Store().Head()->Release();
    manager.FreeDecalToPool(again);
    EXPECT_EQ(manager.EntityStimulusPool().used, 0);
    EXPECT_EQ(manager.EntityPool().used, 0);
}

TEST_F(DecalClassesTest, ADecalWithoutSurfaceBelongsToNoBank) {
    CDecalEntity d;
    // A bank is registered under the null surface on purpose: a lookup without a surface would
    // find Bank(1), so the refusal shows that a missing surface is handled by itself.
    world.banks[nullptr] = Bank(1);
    EXPECT_FALSE(d.IsOwnedBy(Bank(1)));
    EXPECT_FALSE(d.IsOwnedBy(nullptr));
    d.surfaceObject = &body;
    EXPECT_TRUE(d.IsOwnedBy(Bank(1)));
    EXPECT_FALSE(d.IsOwnedBy(Bank(2)));
}

TEST_F(DecalClassesTest, AStripNumbersAtMostAsManyVerticesAsItsIndicesCanName) {
    // Both buffers are larger than the test needs: 16383 quads take 16383 x 4 x 48 = 3145536
    // vertex bytes of 4194304. The limit that stops the strip is therefore the index range, not
    // the memory.
    world.manager.Init(8, 4u << 20, 1u << 18);
    world.batch.Begin();
    CDecalEntity d;
    d.backWidth = d.frontWidth = 1.0f;
    d.SetLength(2.0f);
    d.UpdateCorners(true);
    int written = 0;
    for (int i = 0; i < 16400; ++i)
        written += EmitQuad(d, world.batch) ? 1 : 0;
    // 16383 x 4 = 65532 vertices. The loop asks for 16400 quads, so the last 17 must be refused
    // without adding to the count.
    EXPECT_EQ(written, 16383) << "65532 vertices: the next quad's join would name vertex 65536";
    EXPECT_EQ(world.batch.VertexCount(), 65532u);
}

TEST_F(DecalClassesTest, AListenerThatGoesAwayIsForgottenByTheDecalsThatNamedIt) {
    MakePools();
    SplashConfigHolder splash(1);
    struct Counting final : CDecalListener {
        void OnDecalCreated(CDecal*) override { ++created; }
        int created = 0;
    };
    Counting kept;
    CDecal* first = nullptr;
    CDecal* second = nullptr;
    {
        // The inner scope ends this listener's life while both decals live on, so its address has
        // to be cleared from them before the closing brace.
        Counting gone;
        DecalHitRequest request = Request(&splash.config);
        first = manager.TryAddDecal(request);
        second = manager.TryAddDecal(request);
        ASSERT_TRUE(first && second);
        first->listener = &gone;
        second->listener = &kept;
        // What the listener's destructor asks of the game's manager, asked of the test's.
        manager.DetachListener(&gone);
    }
    EXPECT_EQ(first->listener, nullptr);
    EXPECT_EQ(second->listener, &kept) << "another listener stays";
}

TEST_F(DecalClassesTest, AQuadWithoutRoomForItsVerticesGivesItsIndicesBack) {
    // The index space is ample, so the third quad fails on its vertices after its indices have
    // already been reserved, the one order in which there is something to give back.
    world.manager.Init(8, 2 * 4 * kDecalVertexStride, 1u << 12);  // room for two quads' vertices
    world.batch.Begin();
    CDecalEntity d;
    d.backWidth = d.frontWidth = 1.0f;
    d.SetLength(2.0f);
    d.UpdateCorners(true);
    EXPECT_TRUE(EmitQuad(d, world.batch));
    EXPECT_TRUE(EmitQuad(d, world.batch));
    // Taken after two good quads, so it is the level the failed third one must return to. Indices
    // left reserved would draw vertices that were never written.
    const uint32_t indexBytes = world.manager.IndexBytesUsed();
    EXPECT_FALSE(EmitQuad(d, world.batch));
    EXPECT_EQ(world.manager.IndexBytesUsed(), indexBytes) << "the six indices reserved first are given back";
    EXPECT_EQ(world.batch.VertexCount(), 8u);
    EXPECT_EQ(world.batch.IndexCount(), 12u);
}

}  // namespace
