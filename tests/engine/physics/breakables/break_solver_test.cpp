// The breakable objects' force solver: its pools, its two rows per connection, its passes and the break
// test on the connections' impulses.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/breakables/phys_break_solver.h"

namespace {

class BreakSolverTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(oxPhysBreakSolver::Create(solver_, oxPhysBreakSolverConfig{})); }
    void TearDown() override { oxPhysBreakSolver::Destroy(solver_); }

    // A unit cube of 1 kg at the position.
    oxPhysBreakBody* Body(float x, float y, float z) {
        oxPhysBreakBody* body = solver_.TakeBody();
        if (!body) return nullptr;
        body->position = {x, y, z, 1};
        body->transform.r[3] = body->position;
        body->inverseMass = 1.0f;
        for (int i = 0; i < 3; ++i) {
            Vec4 row{0, 0, 0, 0};
            (&row.x)[i] = 6.0f;  // a unit cube of 1 kg: inertia 1/6
            body->inverseInertia.r[i] = row;
        }
        return body;
    }

    // Two cubes 1 m apart along X, joined at the middle, pulled apart along X by `force` each for one
    // step, which opens the joint's gap.
    oxPhysBreakConnection* PulledPair(float force) {
        a_ = Body(0, 0, 0);
        b_ = Body(1, 0, 0);
        oxPhysBreakConnection* c = solver_.TakeConnection();
        if (!a_ || !b_ || !c || !solver_.SetupConnection(*c, *a_, *b_)) return nullptr;
        a_->external.linear = {-force, 0, 0, 0};
        b_->external.linear = {force, 0, 0, 0};
        solver_.Integrate(*a_);
        solver_.Integrate(*b_);
        return c;
    }

    oxPhysBreakSolver solver_;
    oxPhysBreakBody* a_ = nullptr;
    oxPhysBreakBody* b_ = nullptr;
};

TEST(BreakSolverPools, AFullPoolGivesNullAndKeepsItsLists) {
    oxPhysBreakSolver solver;
    EXPECT_FALSE(oxPhysBreakSolver::Create(solver, {0, 1, 3, 8, 1, 1, 0, false}));
    ASSERT_TRUE(oxPhysBreakSolver::Create(solver, {2, 1, 3, 8, 1, 1, 0, false}));
    oxPhysBreakBody* a = solver.TakeBody();
    oxPhysBreakBody* b = solver.TakeBody();
    ASSERT_TRUE(a && b && a != b);
    EXPECT_EQ(solver.TakeBody(), nullptr);
    EXPECT_EQ(solver.BodiesUsed(), 2u);
    oxPhysBreakConnection* c = solver.TakeConnection();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(solver.TakeConnection(), nullptr);
    ASSERT_TRUE(solver.SetupConnection(*c, *a, *b));
    EXPECT_EQ(solver.RowsUsed(), 2u);
    // One row left: a second connection's two rows do not fit, and none is taken.
    EXPECT_FALSE(solver.SetupConnection(*c, *a, *b));
    EXPECT_EQ(solver.RowsUsed(), 2u);
    solver.UnlinkRow(solver.FirstRow());
    EXPECT_EQ(solver.RowsUsed(), 1u);
    solver.ReleaseBodies();
    EXPECT_EQ(solver.BodiesUsed(), 0u);
    EXPECT_NE(solver.TakeBody(), nullptr);
    oxPhysBreakSolver::Destroy(solver);
    EXPECT_FALSE(solver.IsCreated());
    EXPECT_EQ(solver.TakeBody(), nullptr);
}

// The impulses of a pulled pair pull each body back towards the other, along the line between them, and
// reach the bodies as constraint forces.
TEST_F(BreakSolverTest, APulledPairsImpulsesPullItsBodiesTogether) {
    oxPhysBreakConnection* c = PulledPair(50.0f);
    ASSERT_NE(c, nullptr);
    solver_.Solve();
    EXPECT_FALSE(c->broken);  // threshold -1
    EXPECT_GT(c->impulseA.linear.x, 0.0f);
    EXPECT_LT(c->impulseB.linear.x, 0.0f);
    EXPECT_NEAR(c->impulseA.linear.y, 0.0f, 1e-6f);
    EXPECT_NEAR(c->impulseA.linear.x, -c->impulseB.linear.x, 1e-6f);
    EXPECT_FLOAT_EQ(a_->constraint.linear.x, c->impulseA.linear.x);
    EXPECT_FLOAT_EQ(b_->constraint.linear.x, c->impulseB.linear.x);
    // A stronger pull, a larger impulse.
    const float weak = c->impulseA.linear.x;
    solver_.ReleaseRows();
    solver_.ReleaseConnections();
    solver_.ReleaseBodies();
    c = PulledPair(500.0f);
    ASSERT_NE(c, nullptr);
    solver_.Solve();
    EXPECT_GT(c->impulseA.linear.x, weak * 5.0f);
}

// A pair pulled apart breaks exactly when the threshold's square lies below the squared length of the
// connection's impulse times the step.
TEST_F(BreakSolverTest, APulledPairBreaksExactlyAtItsThreshold) {
    oxPhysBreakConnection* c = PulledPair(50.0f);
    ASSERT_NE(c, nullptr);
    solver_.Solve();
    const float impulse = std::sqrt(std::fmax(c->impulseA.LengthSquared(), c->impulseB.LengthSquared()));
    ASSERT_GT(impulse, 0.0f);
    EXPECT_FALSE(c->broken);
    for (float factor : {0.999f, 1.001f}) {
        SCOPED_TRACE(factor);
        solver_.ReleaseRows();
        solver_.ReleaseConnections();
        solver_.ReleaseBodies();
        c = PulledPair(50.0f);
        ASSERT_NE(c, nullptr);
        c->threshold = impulse * factor;
        solver_.Solve();
        EXPECT_EQ(c->broken != 0, factor < 1.0f);
    }
}

// A broken connection's rows leave the next solve; its bodies then feel nothing from it.
TEST_F(BreakSolverTest, ABrokenConnectionsRowsLeaveTheNextSolve) {
    oxPhysBreakConnection* c = PulledPair(50.0f);
    ASSERT_NE(c, nullptr);
    c->threshold = 0.0f;
    solver_.Solve();
    EXPECT_TRUE(c->broken);
    EXPECT_EQ(solver_.RowsUsed(), 2u);
    solver_.Solve();
    EXPECT_EQ(solver_.RowsUsed(), 0u);
    EXPECT_EQ(c->impulseA.LengthSquared(), 0.0f);
    EXPECT_EQ(a_->constraint.LengthSquared(), 0.0f);
}

// With the tolerance 0 the passes run until one changes nothing: a single pulled link is solved in its first
// pass (the second changes nothing); a chain of two links pulled at both ends keeps changing through all 8;
// a pair at rest under no force changes nothing at once.
TEST_F(BreakSolverTest, PassesRunUntilOneChangesNothing) {
    ASSERT_NE(PulledPair(50.0f), nullptr);
    EXPECT_EQ(solver_.Solve(), 2u);
    solver_.ReleaseRows();
    solver_.ReleaseConnections();
    solver_.ReleaseBodies();
    oxPhysBreakBody* chain[3] = {Body(0, 0, 0), Body(1, 0.2f, 0), Body(2, 0, 0)};
    for (int i = 0; i < 2; ++i) {
        oxPhysBreakConnection* c = solver_.TakeConnection();
        ASSERT_TRUE(chain[i] && chain[i + 1] && c && solver_.SetupConnection(*c, *chain[i], *chain[i + 1]));
    }
    chain[0]->external.linear = {-50, 0, 0, 0};
    chain[2]->external.linear = {50, 0, 0, 0};
    for (oxPhysBreakBody* body : chain)
        solver_.Integrate(*body);
    EXPECT_EQ(solver_.Solve(), 8u);
    solver_.ReleaseRows();
    solver_.ReleaseConnections();
    solver_.ReleaseBodies();
    ASSERT_NE(PulledPair(0.0f), nullptr);
    EXPECT_EQ(solver_.Solve(), 1u);
}

// Two bodies at one place: the point row has no direction and gives no impulse, however B is pushed.
TEST_F(BreakSolverTest, CoincidentAnchorsGiveAPointRowWithoutImpulse) {
    oxPhysBreakBody* a = Body(0, 0, 0);
    oxPhysBreakBody* b = Body(0, 0, 0);
    oxPhysBreakConnection* c = solver_.TakeConnection();
    ASSERT_TRUE(a && b && c && solver_.SetupConnection(*c, *a, *b));
    b->external.linear = {10, 0, 0, 0};
    solver_.Solve();
    int points = 0;
    for (oxPhysBreakRow* row = solver_.FirstRow(); row; row = static_cast<oxPhysBreakRow*>(row->links.next)) {
        if (row->kind != oxPhysBreakRow::kPoint) continue;
        ++points;
        EXPECT_EQ(row->jacobianA.LengthSquared(), 0.0f);
        EXPECT_EQ(row->impulse, 0.0f);
    }
    EXPECT_EQ(points, 1);
    EXPECT_EQ(c->impulseA.linear.x, 0.0f);
}

// B turned three quarters of a turn about +Z from where the connection was set up is brought back the
// shorter way: a quarter turn, about -Z.
TEST_F(BreakSolverTest, ARotationOfMoreThanHalfATurnIsSolvedTheShorterWay) {
    oxPhysBreakBody* a = Body(0, 0, 0);
    oxPhysBreakBody* b = Body(1, 0, 0);
    oxPhysBreakConnection* c = solver_.TakeConnection();
    ASSERT_TRUE(a && b && c && solver_.SetupConnection(*c, *a, *b));
    // Rows of a turn by 270 degrees about +Z: x -> -y, y -> x.
    b->transform.r[0] = {0, -1, 0, 0};
    b->transform.r[1] = {1, 0, 0, 0};
    solver_.Solve();
    oxPhysBreakRow* angular = solver_.FirstRow();
    while (angular && angular->kind != oxPhysBreakRow::kAngular)
        angular = static_cast<oxPhysBreakRow*>(angular->links.next);
    ASSERT_NE(angular, nullptr);
    EXPECT_NEAR(angular->positionError, 0.2f * 1.5707963f, 1e-4f);
    EXPECT_NEAR(angular->jacobianA.angular.z, -1.0f, 1e-4f);
    // The impulse turns B back towards +Z's quarter turn: positive about +Z on B.
    EXPECT_GT(c->impulseB.angular.z, 0.0f);
}

}  // namespace
