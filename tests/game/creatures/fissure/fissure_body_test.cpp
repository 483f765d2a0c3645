// The Fissure's body: its pieces and pools, the growth steps' kinds and shapes, the folds over edges and the
// length window that retracts its rear.
#include <gtest/gtest.h>

#include <cmath>

#include "game/creatures/fissure/fissure_body.h"
#include "game/creatures/fissure/fissure_trail.h"

namespace fissure_body_test {
namespace {

constexpr float kDt = 0.05f;

// A body growing on the ground from the origin towards +x, its head frame's up +y.
struct Grower {
    CFissureTrailPool pool;
    CFissureBody body;
    CFissureBody::Input input;

    explicit Grower(int32_t poolSize, float length = 30.0f, float tolerance = 0.2f) {
        pool.Build(1, poolSize);
        body.Reset();
        body.drawingOffset = 0.0f;
        body.AdvanceHead(Mat44FromAxesAndPosition({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}));
        input.length = length;
        input.tolerance = tolerance;
    }
    // The head at `p` with normal `n`, moving along `velocity`.
    void Frame(const Vec4& p, const Vec4& n, const Vec4& velocity) {
        input.headPosition = p;
        input.headNormal = n;
        input.velocity = velocity;
        body.Update(input, kDt, &pool);
    }
    // Walks along +x on the ground at `speed` for `seconds`, starting at x0; returns the head's x.
    float Walk(float x0, float speed, float seconds) {
        float x = x0;
        for (int i = 0; i < int(seconds / kDt + 0.5f); ++i) {
            x += speed * kDt;
            Frame({x, 0, 0, 1}, {0, 1, 0, 0}, {speed, 0, 0, 0});
        }
        return x;
    }
};

TEST(FissureTrailPoolTest, LendsTheNearestIdleShapeAndTakesOnlyItsOwnBack) {
    CFissureTrailPool pool;
    pool.Build(1, 14);  // each of the 14 shapes once: type i % 2, angle (i / 2) % 7
    CFissureTrailPiece* a = pool.AcquireTrail(1, 4, 2.0f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->meshType, 1);
    EXPECT_EQ(a->meshAngle, 4);
    EXPECT_FLOAT_EQ(a->Length(), 2.0f);
    // That one is lent: the nearest other is one angle off (score 1), the first of the two wins the tie.
    CFissureTrailPiece* b = pool.AcquireTrail(1, 4, 1.0f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->meshType, 1);
    EXPECT_EQ(b->meshAngle, 3);
    EXPECT_EQ(pool.CountIdleTrails(), 12);
    CFissureTrailPool other;
    other.Build(1, 2);
    other.ReleaseTrail(a);
    EXPECT_EQ(other.CountIdleTrails(), 2);
    pool.ReleaseTrail(a);
    EXPECT_EQ(pool.CountIdleTrails(), 13);

    CFissureTrailPool empty;
    empty.Build(1, -3);
    EXPECT_EQ(empty.AcquireTrail(0, 3, 1.0f), nullptr);
}

TEST(FissureTrailPieceTest, GrowsInLengthToHalfFillAndClosesFromItsRear) {
    CFissureTrailPiece piece;
    piece.scale = 2.0f;
    piece.ResetTrail();
    EXPECT_FLOAT_EQ(piece.Extend(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(piece.fill, 0.25f);
    EXPECT_NEAR(piece.LastBonePosition().z, 1.0f, 1e-6f);
    // Only 1 m of length is left before half fill.
    EXPECT_FLOAT_EQ(piece.Extend(5.0f), 1.0f);
    EXPECT_FLOAT_EQ(piece.Extend(1.0f), 0.0f);
    piece.SetFill(1.0f);
    EXPECT_EQ(piece.state, CFissureTrailPiece::kFull);
    // Retracting from the rear keeps the last end where it is.
    piece.StartOpening(1);
    EXPECT_FLOAT_EQ(piece.Retract(0.75f), 0.75f);
    EXPECT_NEAR(piece.FirstBonePosition().z, 1.0f, 1e-6f);
    EXPECT_NEAR(piece.LastBonePosition().z, 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ(piece.Retract(1.0f), 0.25f);
    EXPECT_EQ(piece.state, CFissureTrailPiece::kClosed);
}

TEST(FissureBodyTest, AFirstStepNearerThanFiveCentimetresLaysNoPiece) {
    const struct {
        float x;
        int32_t pieces;
    } cases[] = {{0.04f, 0}, {0.06f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Grower g(28);
        g.body.reach = 0.0f;  // the front follows the head itself
        EXPECT_EQ(g.body.ClassifyStep({c.x, 0, 0, 1}, {1, 0, 0, 0}, false),
                  c.pieces ? CFissureBody::kStart : CFissureBody::kExtend);
        g.Frame({c.x, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 0});
        EXPECT_EQ(g.body.PieceCount(), c.pieces);
    }
}

TEST(FissureBodyTest, AFiveDegreeTurnOfTheSurfaceRecordsAFoldOnTheEdgeLine) {
    const struct {
        float degrees;
        size_t folds;
    } cases[] = {{4.9f, 0}, {5.0f, 1}, {90.0f, 1}, {0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        Grower g(28);
        const float a = c.degrees * kPi / 180.0f;
        // The new surface leans about z; its plane passes through x = 2 on the ground.
        const Vec4 n = {-std::sin(a), std::cos(a), 0, 0};
        const Vec4 p = {2.0f + std::cos(a) * 0.5f, std::sin(a) * 0.5f, 0.3f, 1};
        g.body.RecordFold(p, n);
        ASSERT_EQ(g.body.Folds().size(), c.folds);
        if (c.folds) {
            EXPECT_NEAR(g.body.Folds()[0].point.x, 2.0f, 1e-3f);
            EXPECT_NEAR(g.body.Folds()[0].point.y, 0.0f, 1e-3f);
            EXPECT_NEAR(g.body.Folds()[0].point.z, 0.3f, 1e-3f);
        }
    }
}

TEST(FissureBodyTest, TheBendOfAnAppendedPieceChoosesItsClass) {
    const struct {
        float angle;
        int32_t bendClass;
    } cases[] = {{0.8f, 6},  {0.4f, 5},  {0.2f, 4},  {0.1f, 3}, {0.0f, 3},
                 {-0.1f, 3}, {-0.2f, 2}, {-0.4f, 1}, {-0.8f, 0}};
    Grower g(28);
    // The head frame's forward is +x, its up +y: positive angles turn towards -z (forward x chosen along up).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const Vec4 t = {3.0f * std::cos(c.angle), 0, -3.0f * std::sin(c.angle), 1};
        EXPECT_NEAR(g.body.BendAngle(g.body.headFrame, t, {0, 0, 0, 0}), c.angle, 1e-4f);
        const CFissureBody::Shape shape = g.body.ChoosePieceShape(CFissureBody::kAppend, t, {0, 0, 0, 0});
        EXPECT_EQ(shape.bendClass, c.bendClass);
        EXPECT_EQ(shape.variant, 0) << "no piece yet";
        // Only an appended piece bends.
        EXPECT_EQ(g.body.ChoosePieceShape(CFissureBody::kStart, t, {0, 0, 0, 0}).bendClass, 3);
    }
}

TEST(FissureBodyTest, BetweenTheWindowsEndsTheRetractSpeedRisesFromVTo2V) {
    const float v = 2.0f, lmin = 4.8f, lmax = 7.2f;
    const struct {
        float length;
        bool forced;
        float speed;
    } cases[] = {{4.0f, false, 0.0f}, {4.8f, false, 0.0f}, {6.0f, false, 3.0f}, {6.6f, false, 3.5f},
                 {7.2f, false, 4.0f}, {7.3f, false, 8.0f}, {5.0f, true, 8.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_NEAR(CFissureBody::WindowRetractSpeed(c.length, lmin, lmax, v, c.forced), c.speed, 1e-5f);
    }
    EXPECT_FLOAT_EQ(CFissureBody::WindowRetractSpeed(8.0f, lmin, lmax, 6.0f, false), 12.0f);
}

TEST(FissureBodyTest, APoolWithOneIdlePieceStopsGrowthAndRetractsAtEightOrTwiceTheAdvance) {
    const struct {
        float x;                                // the head's first position
        float speed;                            // the retract speed it forces
    } cases[] = {{1.0f, 8.0f}, {2.0f, 48.0f}};  // advances 0.2 m and 1.2 m in a 0.05 s frame
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Grower g(1);
        g.Frame({c.x, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 0});
        EXPECT_EQ(g.body.PieceCount(), 0);
        EXPECT_EQ(g.pool.CountIdleTrails(), 1);
        EXPECT_NEAR(g.body.retractSpeed, c.speed, 1e-3f);
    }
}

TEST(FissureBodyTest, APoolOfThreeNeverLendsMoreThanTwo) {
    Grower g(3);
    g.Walk(0.0f, 2.0f, 6.0f);
    EXPECT_LE(g.body.PieceCount(), 2);
    EXPECT_GE(g.pool.CountIdleTrails(), 1);
}

TEST(FissureBodyTest, AWalkingBodyGrowsThenKeepsToItsLengthWindowAndGivesItsRearBack) {
    Grower g(28, 3.0f, 0.2f);
    float maxLength = 0.0f;
    bool reachedMin = false;
    float x = 0.0f;
    for (int second = 0; second < 8; ++second) {
        x = g.Walk(x, 2.0f, 1.0f);
        const float length = g.body.GetBodyLength();
        maxLength = std::fmax(maxLength, length);
        if (reachedMin) {
            EXPECT_GE(length, 2.4f) << second;
        }
        reachedMin = reachedMin || length >= 2.4f;
        EXPECT_EQ(g.body.PieceCount() + g.pool.CountIdleTrails(), 28) << "every piece is lent or idle";
    }
    EXPECT_TRUE(reachedMin);
    EXPECT_LE(maxLength, 3.6f + 0.2f);
    // The front keeps the head's reach behind it; the rear follows at about the body's length.
    EXPECT_NEAR(g.body.GetFrontPoint().x, x - 0.8f, 0.15f);
    EXPECT_NEAR(g.body.GetFrontPoint().x - g.body.GetRearPoint().x, g.body.GetBodyLength(), 0.6f);
    EXPECT_LT(g.body.PieceCount(), 12) << "retracted pieces go back to the pool";
}

TEST(FissureBodyTest, OverAnEdgeThePieceOnTheWallStartsAtTheFoldAndLiesOnTheWall) {
    Grower g(28);
    // Along the ground to the foot of a wall at x = 3 (normal -x), then up it.
    g.Walk(0.0f, 2.0f, 1.5f);
    float y = 0.0f;
    for (int i = 0; i < 30; ++i) {
        y += 0.1f;
        g.Frame({3.0f, y, 0, 1}, {-1, 0, 0, 0}, {0, 2, 0, 0});
    }
    ASSERT_GE(g.body.PieceCount(), 2);
    const CFissureTrailPiece* onWall = nullptr;
    for (int32_t i = 0; i < g.body.PieceCount() && !onWall; ++i)
        if (g.body.Piece(i)->frame.r[1].x < -0.99f) onWall = g.body.Piece(i);
    ASSERT_NE(onWall, nullptr) << "no piece lies on the wall";
    EXPECT_NEAR(onWall->FirstBonePosition().x, 3.0f, 0.05f);
    EXPECT_NEAR(onWall->FirstBonePosition().y, 0.0f, 0.3f) << "the wall's first piece starts at the edge";
    EXPECT_NEAR(onWall->frame.r[2].y, 1.0f, 1e-3f) << "and runs up the wall";
    EXPECT_NEAR(g.body.GetFrontPoint().x, 3.0f, 0.05f);
}

TEST(FissureBodyTest, ResetGivesEveryPieceBack) {
    Grower g(28);
    g.Walk(0.0f, 2.0f, 2.0f);
    ASSERT_GT(g.body.PieceCount(), 0);
    g.body.Reset();
    EXPECT_EQ(g.body.PieceCount(), 0);
    EXPECT_EQ(g.pool.CountIdleTrails(), 28);
    EXPECT_TRUE(g.body.Folds().empty());
}

// A body of about 5 m grown along +x from the origin, then set to shrink towards a point on it.
struct Shrinker : Grower {
    explicit Shrinker(float centreX = 2.5f) : Grower(28) {
        Walk(0.0f, 2.0f, 3.0f);
        body.EnterShrink({centreX, 0, 0, 1});
        input.length = 0.0f;
    }
    void Frame(float speed) {
        input.shrinkSpeed = speed;
        Grower::Frame(input.headPosition, input.headNormal, {0, 0, 0, 0});
    }
};

TEST(FissureBodyShrinkTest, ABodyNoLongerThanTheMinimumIsLeftAloneAndForgetsItsSpeed) {
    Shrinker g;
    ASSERT_EQ(g.body.mode, CFissureBody::kShrink);
    const float length = g.body.GetBodyLength();
    g.body.sampledShrinkSpeed = 5.0f;
    g.input.length = length + 0.1f;
    g.Frame(2.0f);
    EXPECT_FLOAT_EQ(g.body.GetBodyLength(), length);
    EXPECT_FLOAT_EQ(g.body.sampledShrinkSpeed, 0.0f);
}

TEST(FissureBodyShrinkTest, TheSpeedIsSampledAtOnceThenEveryHalfSecond) {
    Shrinker g;
    g.Frame(2.0f);
    EXPECT_FLOAT_EQ(g.body.sampledShrinkSpeed, 2.0f) << "the first frame samples at once";
    for (int i = 0; i < 9; ++i)
        g.Frame(4.0f);
    EXPECT_FLOAT_EQ(g.body.sampledShrinkSpeed, 2.0f) << "0.45 s later the old speed still holds";
    g.Frame(4.0f);
    g.Frame(4.0f);
    EXPECT_FLOAT_EQ(g.body.sampledShrinkSpeed, 4.0f);
}

TEST(FissureBodyShrinkTest, ASpeedBelowAMillimetreRetractsNothingButDropsTheCachedLength) {
    Shrinker g;
    const float length = g.body.GetBodyLength();
    g.Frame(0.0005f);
    EXPECT_FALSE(g.body.CachedLengthValid());
    EXPECT_FLOAT_EQ(g.body.GetBodyLength(), length);
}

TEST(FissureBodyShrinkTest, BothEndsCloseTowardsTheCentreWhichTheRearNeverTakes) {
    // The centre near the rear: the rear reaches it long before the front does.
    Shrinker g(1.2f);
    const CFissureTrailPiece* centre = g.body.ShrinkCentre();
    ASSERT_NE(centre, nullptr);
    EXPECT_LT(CFissureBody::DistanceTo(*centre, {1.2f, 0, 0, 1}), 0.01f);
    const float front = g.body.GetFrontPoint().x, rear = g.body.GetRearPoint().x;
    // A full piece first narrows to half fill (0.5 s at 2 m/s), then shortens.
    for (int i = 0; i < 20; ++i)
        g.Frame(2.0f);
    EXPECT_LT(g.body.GetFrontPoint().x, front - 0.3f);
    EXPECT_GT(g.body.GetRearPoint().x, rear + 0.3f);
    // Until the front end reaches it, nothing closes the centre: the rear stops at it.
    bool rearReachedIt = false;
    for (int i = 0; i < 200 && g.body.ShrinkCentre() == centre; ++i) {
        const float fill = centre->fill;
        const bool frontOnIt = g.body.Piece(g.body.PieceCount() - 1) == centre;
        g.Frame(2.0f);
        rearReachedIt = rearReachedIt || g.body.Piece(0) == centre;
        if (!frontOnIt && g.body.ShrinkCentre() == centre) {
            EXPECT_GE(centre->fill, fill) << i;
        }
    }
    EXPECT_TRUE(rearReachedIt);
    EXPECT_EQ(g.body.ShrinkCentre(), nullptr) << "the front closed it in the end";
}

TEST(FissureBodyShrinkTest, AnEmptyBodyKeepsItsModeAndBothEndsReportDone) {
    CFissureTrailPool pool;
    pool.Build(1, 4);
    CFissureBody body;
    body.Reset();
    body.EnterShrink({0, 0, 0, 1});
    EXPECT_EQ(body.mode, CFissureBody::kIdle);
    EXPECT_TRUE(body.RetractRear(3.0f));
    EXPECT_TRUE(body.RetractFront(3.0f));
}

// A body grown along the ground to a wall at x = 3 and 1.5 m up it.
struct OverTheEdge : Grower {
    OverTheEdge() : Grower(28) {
        Walk(0.0f, 2.0f, 1.5f);
        float y = 0.0f;
        for (int i = 0; i < 30; ++i) {
            y += 0.1f;
            Frame({3.0f, y, 0, 1}, {-1, 0, 0, 0}, {0, 2, 0, 0});
        }
    }
};

TEST(FissureBodyPathTest, RidingAlongMovesTheFrameOverThePiecesAndWaitsAtTheFront) {
    Grower g(28);
    g.Walk(0.0f, 2.0f, 2.0f);
    const int32_t count = g.body.PieceCount();
    ASSERT_GE(count, 3);
    Mat44 start = g.body.Piece(0)->GetBoneMatrix(0), frame;
    bool pending = false;
    // No distance: the frame stays as given.
    EXPECT_EQ(g.body.RideAlong(start, frame, 0, pending, 0.001f), 0);
    EXPECT_FLOAT_EQ(frame.r[3].x, start.r[3].x);
    // 1.5 m on: over the first piece into the next ones, along the ground.
    const int32_t node = g.body.RideAlong(start, frame, 0, pending, 1.5f);
    EXPECT_GT(node, 0);
    EXPECT_NEAR(frame.r[3].x, start.r[3].x + 1.5f, 1e-3f);
    // Past the front it stops there, and later calls resume on the newest piece.
    int32_t at = g.body.RideAlong(start, frame, 0, pending, 100.0f);
    EXPECT_TRUE(pending);
    EXPECT_EQ(at, count - 2);
    EXPECT_NEAR(frame.r[3].x, g.body.GetFrontPoint().x, 1e-3f);
    at = g.body.RideAlong(frame, frame, at, pending, 0.5f);
    EXPECT_EQ(at, count - 2);
    EXPECT_NEAR(frame.r[3].x, g.body.GetFrontPoint().x, 1e-3f);
}

TEST(FissureBodyPathTest, PathLengthsRunForwardOnly) {
    Grower g(28);
    g.Walk(0.0f, 2.0f, 2.0f);
    ASSERT_GE(g.body.PieceCount(), 3);
    const Vec4 start = g.body.Piece(0)->FirstBonePosition();
    EXPECT_FLOAT_EQ(g.body.PathLength(1, start, 1), 0.0f);
    EXPECT_FLOAT_EQ(g.body.PathLength(2, start, 1), 0.0f);
    EXPECT_FLOAT_EQ(g.body.PathLength(-1, start, 1), 0.0f);
    const float two = g.body.Piece(2)->FirstBonePosition().x - start.x;
    EXPECT_NEAR(g.body.PathLength(0, start, 2), two, 1e-4f);
    EXPECT_NEAR(g.body.PathDistance(0, start, 2, {start.x + two + 0.25f, 0, 0, 1}), two + 0.25f, 1e-4f);
    EXPECT_NEAR(g.body.PathDistance(1, {0, 0, 0, 1}, 1, {3, 4, 0, 1}), 5.0f, 1e-5f);
    EXPECT_NEAR(g.body.LengthToFront(start, 0), g.body.GetFrontPoint().x - start.x, 1e-3f);
}

TEST(FissureBodyPathTest, TheNextSurfaceChangeIsTheFoldAndAFlatBodyHasNone) {
    Grower flat(28);
    flat.Walk(0.0f, 2.0f, 2.0f);
    Mat44 frame;
    EXPECT_FLOAT_EQ(flat.body.FindNextSurfaceChange(frame, 0, flat.body.GetRearPoint()), 0.0f);
    EXPECT_FLOAT_EQ(frame.r[1].y, 1.0f);

    OverTheEdge g;
    const Vec4 rear = g.body.GetRearPoint();
    const float length = g.body.FindNextSurfaceChange(frame, 0, rear);
    EXPECT_NEAR(frame.r[1].x, -1.0f, 1e-3f);
    EXPECT_NEAR(length, 3.0f - rear.x, 0.1f);
}

TEST(FissureBodyPathTest, NearestPointsAndTouches) {
    CFissureBody empty;
    empty.Reset();
    float dist = -1.0f;
    Vec4 out;
    EXPECT_FALSE(empty.Touches({0, 0, 0, 1}, 1.0f, 1.0f, &dist));
    EXPECT_FALSE(empty.GetNearestPointOnBody({0, 0, 0, 1}, out));
    EXPECT_EQ(empty.FindNearestNode({0, 0, 0, 1}), -1);

    OverTheEdge g;
    ASSERT_TRUE(g.body.GetNearestPointOnBody({3.5f, 1.0f, 0.2f, 1}, out));
    EXPECT_NEAR(out.x, 3.0f, 1e-3f);
    EXPECT_NEAR(out.y, 1.0f, 1e-3f);
    EXPECT_TRUE(g.body.Touches({2.6f, 1.0f, 0, 1}, 0.3f, 0.2f, &dist));
    EXPECT_NEAR(dist, 0.4f, 1e-3f);
    EXPECT_FALSE(g.body.Touches({2.0f, 1.0f, 0, 1}, 0.3f, 0.2f, &dist));
    Vec4 centre;
    EXPECT_FALSE(g.body.GetShrinkCentrePoint(centre)) << "only a shrinking body has a centre";
    g.body.EnterShrink({3.0f, 1.0f, 0, 1});
    ASSERT_TRUE(g.body.GetShrinkCentrePoint(centre));
    EXPECT_NEAR(centre.x, 3.0f, 1e-3f);
}

}  // namespace
}  // namespace fissure_body_test
