// The scheme constraint in a real world: a body held at a pivot (and pulled onto one that moves), a limited
// direction that stops one way and lets the other go, the angular limit on the first axis, strengths that
// scale the pull (0 exerts nothing), and the parameters rewritten by index.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "compat/physics/kit.h"

namespace kit {
namespace {

constexpr float kSchemeStep = 1.0f / 60.0f;

float Distance(const Vector4& a, const Vector4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// One dynamic 1-kg box (0.2 m) in a world of its own, gravity as asked.
struct SchemeWorld {
    explicit SchemeWorld(float gravity, Vector4 at = {0, 2, 0, 1}) {
        WorldInfo info;
        info.gravity = {0, gravity, 0, 0};
        world = World::Create(info);
        Shape* shape = CreateBox({0.1f, 0.1f, 0.1f, 0}, 0);
        BodyInfo b;
        b.shape = shape;
        b.mass = 1;
        b.angularDamping = 0;
        b.transform = Transform::Translation(at.x, at.y, at.z);
        b.deactivator = Deactivator::kNever;
        body = Body::Create(b);
        shape->RemoveReference();
        world->AddBody(body);
    }
    ~SchemeWorld() {
        if (constraint) {
            if (constraint->GetWorld()) world->RemoveConstraint(constraint);
            constraint->RemoveReference();
        }
        world->RemoveBody(body);
        body->RemoveReference();
        world->RemoveReference();
    }
    void Hold(const ConstraintScheme& scheme) {
        constraint = Constraint::CreateGenericScheme(body, nullptr, scheme);
        ASSERT_NE(constraint, nullptr);
        world->AddConstraint(constraint);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            world->Step(kSchemeStep);
    }
    World* world;
    Body* body;
    Constraint* constraint = nullptr;
};

// A ball at the body's centre held at a world pivot with the strength given.
ConstraintScheme BallScheme(float strength, const Vector4& pivot, int32_t* strengthIndex = nullptr,
                            int32_t* pivotIndex = nullptr) {
    ConstraintScheme s;
    const int32_t si = s.SetStrength(strength);
    const int32_t pi = s.SetPivots({0, 0, 0, 1}, pivot);
    s.ConstrainBall();
    s.RestoreStrength();
    s.End();
    if (strengthIndex) *strengthIndex = si;
    if (pivotIndex) *pivotIndex = pi;
    return s;
}

TEST(SchemeConstraint, AHeldBodyIsPulledOntoItsPivotAndHangsThereAgainstGravity) {
    SchemeWorld w(-9.8f, {0.6f, 1.6f, 0.3f, 1});
    w.Hold(BallScheme(1.0f, {0, 2, 0, 1}));
    w.Steps(120);
    EXPECT_LT(Distance(w.body->GetPosition(), {0, 2, 0, 1}), 0.02f);
    EXPECT_LT(std::fabs(w.body->GetLinearVelocity().y), 0.05f);
}

TEST(SchemeConstraint, StrengthZeroExertsNothingAndLowStrengthsPullLess) {
    // Strength 0: the body falls as if free.
    {
        SchemeWorld w(-9.8f);
        w.Hold(BallScheme(0.0f, {0, 2, 0, 1}));
        w.Steps(30);
        EXPECT_NEAR(w.body->GetLinearVelocity().y, -9.8f * 0.5f, 0.05f);
    }
    // The pull onto the pivot after the same time grows with the strength, and a weak grip cannot hold the
    // body up: its bound is a share of a 10 m/s change per step.
    float off[3];
    const float strengths[3] = {0.01f, 0.4f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        SchemeWorld w(-9.8f, {0.6f, 1.6f, 0.3f, 1});
        w.Hold(BallScheme(strengths[i], {0, 2, 0, 1}));
        w.Steps(30);
        off[i] = Distance(w.body->GetPosition(), {0, 2, 0, 1});
    }
    EXPECT_GT(off[0], 0.3f);  // 0.1 m/s per step is less than gravity's 0.16
    EXPECT_GT(off[1], off[2]);
    EXPECT_LT(off[2], 0.01f);
}

TEST(SchemeConstraint, TheStrengthParameterRewrittenByIndexTakesHold) {
    SchemeWorld w(-9.8f);
    int32_t strength = -1, pivot = -1;
    w.Hold(BallScheme(0.0f, {0, 2, 0, 1}, &strength, &pivot));
    EXPECT_EQ(strength, 0);
    EXPECT_EQ(pivot, 1);
    w.Steps(10);
    EXPECT_LT(w.body->GetPosition().y, 1.9f);
    const Vector4 full{1, 1, 1, 0};
    ASSERT_TRUE(w.constraint->SetSchemeParameter(strength, &full, 1));
    // The pivot moves: the body follows it.
    const Vector4 pivots[2] = {{0, 0, 0, 1}, {1, 3, 0, 1}};
    ASSERT_TRUE(w.constraint->SetSchemeParameter(pivot, pivots, 2));
    w.Steps(120);
    EXPECT_LT(Distance(w.body->GetPosition(), {1, 3, 0, 1}), 0.02f);
    Vector4 read[2];
    ASSERT_TRUE(w.constraint->GetSchemeParameter(pivot, read, 2));
    EXPECT_FLOAT_EQ(read[1].x, 1);
    EXPECT_FLOAT_EQ(read[1].y, 3);
}

TEST(SchemeConstraint, ALimitedDirectionStopsOneWayAndLetsTheOtherGo) {
    // Direction 0 along z limited to [-0.5, max]; directions 1 and 2 held.
    auto scheme = [] {
        ConstraintScheme s;
        s.SetStrength(1.0f);
        s.SetPivots({0, 0, 0, 1}, {0, 2, 0, 1});
        s.SetLinearDirection(0, {0, 0, 2, 0});  // normalised when used
        s.LimitLinear(0, -0.5f, FLT_MAX);
        s.SetLinearDirection(1, {1, 0, 0, 0});
        s.ConstrainLinear(1);
        s.SetLinearDirection(2, {0, 1, 0, 0});
        s.ConstrainLinear(2);
        s.RestoreStrength();
        s.End();
        return s;
    };
    {
        SchemeWorld w(0.0f);
        w.Hold(scheme());
        w.body->SetLinearVelocity({0.5f, 0, -2, 0});
        w.Steps(60);
        EXPECT_NEAR(w.body->GetPosition().z, -0.5f, 0.01f);
        EXPECT_LT(std::fabs(w.body->GetLinearVelocity().z), 0.05f);
        EXPECT_NEAR(w.body->GetPosition().x, 0, 0.01f);  // a held direction
    }
    {
        SchemeWorld w(0.0f);
        w.Hold(scheme());
        w.body->SetLinearVelocity({0, 0, 2, 0});
        w.Steps(60);
        EXPECT_GT(w.body->GetPosition().z, 1.9f);  // free forwards
    }
}

TEST(SchemeConstraint, TheAngularLimitOnTheFirstAxisStopsTheTurnAtEitherEnd) {
    struct Case {
        float spin, stop;
    };
    for (const Case& c : {Case{-3.0f, -0.5236f}, Case{3.0f, 2.3562f}}) {
        SchemeWorld w(0.0f);
        ConstraintScheme s;
        s.SetStrength(1.0f);
        s.SetPivots({0, 0, 0, 1}, {0, 2, 0, 1});
        s.ConstrainBall();
        s.SetAngularBasisABodyFrame();
        s.SetAngularBasisB(Transform{});
        s.LimitAngularAxis0(-0.5236f, 2.3562f);
        s.RestoreStrength();
        s.End();
        w.Hold(s);
        w.body->SetAngularVelocity({c.spin, 0, 0, 0});
        w.Steps(90);
        const Transform t = w.body->GetTransform();
        // The angle of the body's second axis in the plane of the world's y and z.
        const float angle = std::atan2(t.rows[1].z, t.rows[1].y);
        EXPECT_NEAR(angle, c.stop, 0.01f) << c.spin;
        // Stopped, not thrown back.
        EXPECT_LT(std::fabs(w.body->GetAngularVelocity().x), 0.05f) << c.spin;
    }
}

TEST(SchemeConstraint, EachParameterHoldsItsOwnValuesInTheOrderAdded) {
    ConstraintScheme s;
    Transform basis;
    basis.rows[1] = {0, 0, 1, 0};
    const struct {
        int32_t index, size;
    } expected[] = {
        {s.SetStrength(0.5f), 1},
        {s.SetPivots({1, 2, 3, 1}, {4, 5, 6, 1}), 2},
        {s.SetAngularBasisB(basis), 3},
        {s.LimitAngularAxis0(-1, 1), 1},
        {s.SetLinearDirection(2, {0, 0, 1, 0}), 1},
        {s.LimitLinear(2, -0.5f, 0.5f), 1},
    };
    int32_t offset = 0;
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(expected[i].index, i);
        EXPECT_EQ(s.ParameterSize(i), expected[i].size) << i;
        EXPECT_EQ(s.ParameterOffset(i), offset) << i;
        offset += expected[i].size;
    }
    EXPECT_EQ(static_cast<int32_t>(s.Values().size()), offset);
    EXPECT_FLOAT_EQ(s.Values()[2].x, 4);
    EXPECT_FLOAT_EQ(s.Values()[4].z, 1);
    s.End();
    SchemeWorld w(0.0f);
    w.Hold(s);
    const Vector4 two[2] = {};
    EXPECT_FALSE(w.constraint->SetSchemeParameter(4, two, 2));  // a direction holds one value
    EXPECT_TRUE(w.constraint->SetSchemeParameter(2, basis.rows, 3));
    EXPECT_FALSE(w.constraint->SetSchemeParameter(2, basis.rows, 4));
}

TEST(SchemeConstraint, StrengthsAboveOneActAsOne) {
    float y[2];
    const float strengths[2] = {1.0f, 1.5f};
    for (int i = 0; i < 2; ++i) {
        SchemeWorld w(-9.8f, {0.6f, 1.6f, 0.3f, 1});
        w.Hold(BallScheme(strengths[i], {0, 2, 0, 1}));
        w.Steps(3);
        y[i] = w.body->GetPosition().y;
    }
    EXPECT_FLOAT_EQ(y[0], y[1]);
}

TEST(SchemeConstraint, ABodyStartedPastALimitIsPushedBackByTheUsualShareOfItsError) {
    SchemeWorld w(0.0f, {0, 2, -0.8f, 1});
    ConstraintScheme s;
    s.SetPivots({0, 0, 0, 1}, {0, 2, 0, 1});
    s.SetLinearDirection(0, {0, 0, 1, 0});
    s.LimitLinear(0, -0.5f, FLT_MAX);
    s.End();
    w.Hold(s);
    w.Steps(1);
    // The solver's usual share of the error: 0.2 of 0.3 m per 1/60 s.
    EXPECT_NEAR(w.body->GetLinearVelocity().z, 0.2f * 0.3f * 60.0f, 0.3f);
    w.Steps(10);
    EXPECT_GT(w.body->GetPosition().z, -0.5f);  // back inside, where the limit no longer acts
}

TEST(SchemeConstraint, AMissingBodyAIsTheFixedBodyAndARewriteWakesBodyA) {
    SchemeWorld w(-9.8f);
    // The body as B, held by the world as A: the pivots swap sides.
    ConstraintScheme s;
    s.SetPivots({0, 2, 0, 1}, {0, 0, 0, 1});
    s.ConstrainBall();
    s.End();
    Constraint* c = Constraint::CreateGenericScheme(nullptr, w.body, s);
    ASSERT_NE(c, nullptr);
    w.world->AddConstraint(c);
    const Vector4 pivots[2] = {{0, 2.5f, 0, 1}, {0, 0, 0, 1}};
    EXPECT_TRUE(c->SetSchemeParameter(0, pivots, 2));
    w.Steps(60);
    EXPECT_NEAR(w.body->GetPosition().y, 2.5f, 0.02f);
    w.world->RemoveConstraint(c);
    c->RemoveReference();
    // A body asleep under its grip wakes when the grip's parameters change.
    Shape* shape = CreateBox({0.1f, 0.1f, 0.1f, 0}, 0);
    BodyInfo info;
    info.shape = shape;
    info.transform = Transform::Translation(5, 1, 0);
    Body* sleeper = Body::Create(info);
    shape->RemoveReference();
    w.world->AddBody(sleeper);
    Constraint* grip = Constraint::CreateGenericScheme(sleeper, nullptr, BallScheme(1.0f, {5, 1, 0, 1}));
    w.world->AddConstraint(grip);
    sleeper->RequestDeactivation();
    w.Steps(1);
    ASSERT_FALSE(sleeper->IsActive());
    const Vector4 moved[2] = {{0, 0, 0, 1}, {5, 1.5f, 0, 1}};
    EXPECT_TRUE(grip->SetSchemeParameter(1, moved, 2));
    EXPECT_TRUE(sleeper->IsActive());
    w.world->RemoveConstraint(grip);
    grip->RemoveReference();
    w.world->RemoveBody(sleeper);
    sleeper->RemoveReference();
}

TEST(SchemeConstraint, BadSchemesAndParametersAreRefused) {
    ConstraintScheme open;
    open.SetPivots({0, 0, 0, 1}, {0, 0, 0, 1});
    SchemeWorld w(0.0f);
    EXPECT_EQ(Constraint::CreateGenericScheme(w.body, nullptr, open), nullptr);  // no End
    open.End();
    EXPECT_EQ(open.SetStrength(1), -1);  // after End
    EXPECT_EQ(open.SetLinearDirection(3, {1, 0, 0, 0}), -1);
    ConstraintScheme indices;
    indices.ConstrainLinear(3);
    indices.ConstrainLinear(-1);
    EXPECT_TRUE(indices.Steps().empty());
    EXPECT_EQ(indices.LimitLinear(3, 0, 1), -1);
    EXPECT_EQ(indices.LimitLinear(-1, 0, 1), -1);
    EXPECT_EQ(indices.ParameterCount(), 0);
    EXPECT_EQ(Constraint::CreateGenericScheme(nullptr, nullptr, open), nullptr);
    ConstraintScheme bad = BallScheme(1.0f, {NAN, 0, 0, 1});
    EXPECT_EQ(Constraint::CreateGenericScheme(w.body, nullptr, bad), nullptr);

    w.Hold(BallScheme(1.0f, {0, 2, 0, 1}));
    const Vector4 three[3] = {};
    const Vector4 nan{NAN, 0, 0, 0};
    EXPECT_FALSE(w.constraint->SetSchemeParameter(0, three, 2));  // the strength holds one value
    EXPECT_FALSE(w.constraint->SetSchemeParameter(2, three, 1));  // no third parameter
    EXPECT_FALSE(w.constraint->SetSchemeParameter(-1, three, 1));
    EXPECT_FALSE(w.constraint->SetSchemeParameter(0, &nan, 1));
    Vector4 read;
    ASSERT_TRUE(w.constraint->GetSchemeParameter(0, &read, 1));
    EXPECT_FLOAT_EQ(read.x, 1);
    Constraint* ball = Constraint::CreateBallAndSocket(w.body, nullptr, {0, 2, 0, 1});
    EXPECT_FALSE(ball->SetSchemeParameter(0, three, 1));
    EXPECT_FALSE(ball->GetSchemeParameter(0, &read, 1));
    ball->RemoveReference();
    EXPECT_EQ(w.constraint->GetType(), ConstraintType::kGenericScheme);
    EXPECT_EQ(w.constraint->GetBodyB(), nullptr);
}

}  // namespace
}  // namespace kit
