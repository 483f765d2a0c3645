// The moving point among planes: walls take away only the speed into them, corners stop it, friction holds
// it on gentle slopes only, priorities settle contrary planes, plane velocities push it out, and planes
// ahead are met at their time of impact.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compat/physics/kit.h"

namespace {

kit::SurfaceConstraint Plane(float nx, float ny, float nz, float w, float staticFriction = 0,
                             int32_t priority = 0, kit::Vector4 velocity = {}) {
    kit::SurfaceConstraint c;
    c.plane = {nx, ny, nz, w};
    c.velocity = velocity;
    c.staticFriction = staticFriction;
    c.priority = priority;
    return c;
}

kit::SurfaceSolverOutput Solve(const std::vector<kit::SurfaceConstraint>& planes, kit::Vector4 position,
                               kit::Vector4 velocity, float dt = 1.0f / 60.0f) {
    kit::SurfaceSolverInput in;
    in.position = position;
    in.velocity = velocity;
    in.deltaTime = dt;
    in.constraints = planes.data();
    in.count = static_cast<int32_t>(planes.size());
    kit::SurfaceSolverOutput out;
    kit::SolveSurfaceConstraints(in, out);
    return out;
}

// Pushed at 45 degrees into a wall it touches, the point keeps its speed along the wall, friction or not.
TEST(PlaneSolver, AWallKeepsTheSpeedAlongIt) {
    const kit::SurfaceSolverOutput out = Solve({Plane(-1, 0, 0, 1, 1.0f)}, {1, 0, 0, 1}, {1, 0, 1, 0});
    EXPECT_NEAR(out.velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.velocity.z, 1.0f, 1e-5f);
    EXPECT_NEAR(out.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.position.z, 1.0f / 60.0f, 1e-5f);
}

TEST(PlaneSolver, ACornerStopsThePoint) {
    const kit::SurfaceSolverOutput out =
        Solve({Plane(-1, 0, 0, 1), Plane(0, 0, -1, 1)}, {1, 0, 1, 1}, {1, 0, 1, 0});
    EXPECT_NEAR(out.velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.velocity.z, 0.0f, 1e-5f);
    EXPECT_NEAR(out.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.position.z, 1.0f, 1e-5f);
}

// A step's fall onto a slope with static friction 1.0: held on 30 degrees, sliding down 70 degrees.
TEST(PlaneSolver, StaticFrictionHoldsOnGentleSlopesOnly) {
    struct Case {
        float degrees;
        bool held;
    } cases[] = {{30, true}, {70, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const float a = c.degrees * 3.14159265f / 180.0f;
        const kit::SurfaceSolverOutput out =
            Solve({Plane(std::sin(a), std::cos(a), 0, 0, 1.0f)}, {0, 0, 0, 1}, {0, -9.8f / 60.0f, 0, 0});
        const float speed = std::sqrt(out.velocity.x * out.velocity.x + out.velocity.y * out.velocity.y);
        if (c.held) {
            EXPECT_NEAR(speed, 0.0f, 1e-5f);
        } else {
            EXPECT_GT(speed, 0.1f);
            EXPECT_GT(out.velocity.x, 0.0f);  // down the slope
            EXPECT_NEAR(out.velocity.x * std::sin(a) + out.velocity.y * std::cos(a), 0.0f, 1e-5f);
        }
    }
}

// A plane of priority 2 pushing the point (1 m/s along +X) beats a contrary wall of priority 0; with the
// priorities swapped the wall holds the point.
TEST(PlaneSolver, AHigherPriorityPlaneBeatsAContraryOne) {
    const kit::Vector4 push{1, 0, 0, 0};
    kit::SurfaceSolverOutput out =
        Solve({Plane(1, 0, 0, 0, 0, 2, push), Plane(-1, 0, 0, 0, 0, 0)}, {0, 0, 0, 1}, {});
    EXPECT_NEAR(out.velocity.x, 1.0f, 1e-5f);
    out = Solve({Plane(1, 0, 0, 0, 0, 0, push), Plane(-1, 0, 0, 0, 0, 2)}, {0, 0, 0, 1}, {});
    EXPECT_NEAR(out.velocity.x, 0.0f, 1e-5f);
}

// A floor the point is 10 cm into, moving up at 1 m/s (the proxy's recovery speed), lifts it at 1 m/s.
TEST(PlaneSolver, APlanesVelocityPushesAPenetratingPointOut) {
    const kit::SurfaceSolverOutput out =
        Solve({Plane(0, 1, 0, 0, 0, 0, {0, 1, 0, 0})}, {0, -0.1f, 0, 1}, {0, -0.5f, 0, 0}, 0.05f);
    EXPECT_NEAR(out.velocity.y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.position.y, -0.05f, 1e-5f);
}

// Moving diagonally down onto a floor half a metre below, the point meets it halfway through the step and
// slides along it for the rest.
TEST(PlaneSolver, APlaneAheadIsMetAtItsTimeOfImpact) {
    const kit::SurfaceSolverOutput out = Solve({Plane(0, 1, 0, 0.5f)}, {0, 0, 0, 1}, {1, -1, 0, 0}, 1.0f);
    EXPECT_NEAR(out.position.y, -0.5f, 1e-4f);
    EXPECT_NEAR(out.position.x, 1.0f, 1e-4f);
    EXPECT_NEAR(out.velocity.y, 0.0f, 1e-5f);
    EXPECT_NEAR(out.velocity.x, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(out.deltaTime, 1.0f);
    EXPECT_EQ(out.iterations, 2);
}

}  // namespace
