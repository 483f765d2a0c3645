// The Ratz's body controller and its contact listener, on a kit world.
#include <gtest/gtest.h>

#include <cmath>

#include "game/creatures/ratz/ratz_phys_controller.h"
#include "tests/support/creatures/creature_world.h"

namespace {

using creature_test::ContactWith;
using creature_test::CreatureWorld;
using creature_test::NormalAtAngle;
using creature_test::RecordingEntity;
using C = CRatzPhysController;

// The snapping test works its expected heights out from this radius: a body resting on flat ground
// at height 0 has its centre at 0.2.
constexpr float kRadius = 0.2f;
constexpr float kMass = 2.0f;

Vec4 Velocity(const oxPhysController& c) {
    Vec4 v;
    c.GetLinearVelocity(v);
    return v;
}

Vec4 Spin(const oxPhysController& c) {
    Vec4 w;
    c.GetAngularVelocity(w);
    return w;
}

// Row 1 of the world matrix is the body's up axis; the turn test reads row 2 as its forward axis.
Vec4 Up(const C& c) {
    return c.WorldMatrix().r[1];
}

// Declare the world before this struct: locals die in reverse order, so the destructor can still
// release the controller while the world exists.
struct RatzBody {
    explicit RatzBody(CreatureWorld& w, float y = 1.0f) {
        body = w.AddSphere(controller, kRadius, kMass, 0, y, 0);
    }
    ~RatzBody() { CreatureWorld::Release(controller); }
    C controller;
    kit::Body* body = nullptr;
};

// Each pass starts with every request bit and the low 14 mode bits set, so the expected words show
// what entering a mode clears. Entering bit 6, for example, removes 0xFB1 from 0x3FFF and leaves
// 0x304E, which still holds 0x40, its own bit. Bit 0 drops bit 13, bit 13 drops bit 12, and bit 7
// changes neither word.
TEST(RatzPhysControllerTest, SetModeSideEffectsFromFullWords) {
    CreatureWorld world;
    RatzBody ratz(world);
    struct Case {
        uint32_t bit;
        uint32_t request;
        uint32_t mode;
    } cases[] = {
        {6, ~0x2CBFu, (0x3FFFu & ~0xFB1u) | 0x40u},
        {9, ~0xCBFu | 0x2000u, (0x3FFFu & ~0xDA1u) | 0x200u},
        {10, ~0x249Fu, (0x3FFFu & ~0xB81u) | 0x400u},
        {0, 0xFFFFFFFFu, 0x3FFFu & ~0x2000u},
        {13, 0xFFFFFFFFu, (0x3FFFu & ~0x1000u) | 0x2000u},
        {7, 0xFFFFFFFFu, 0x3FFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        // SetMode edits these members in place, so they are filled again on each pass; otherwise a
        // case would inherit the bits cleared by the one before.
        ratz.controller.request = 0xFFFFFFFFu;
        ratz.controller.mode = 0x3FFFu;
        ratz.controller.heldFrame = Mat44FromAxisAngle({0, 1, 0, 0}, 1.0f);
        EXPECT_TRUE(ratz.controller.SetMode(c.bit));
        EXPECT_EQ(ratz.controller.request, c.request);
        EXPECT_EQ(ratz.controller.mode, c.mode);
        if (c.bit == 6 || c.bit == 9 || c.bit == 10) {
            EXPECT_EQ(Mat44NearlyEqual(ratz.controller.heldFrame, kMat44Identity), 0);
        }
    }
    // Clearing the flight lets the body spin again.
    ratz.controller.request = 0x2000u | 0x80u;
    // 0x200 is bit 9, the flying mode. Clearing it must also take 0x2000 out of the request word,
    // while the unrelated 0x80 stays.
    ratz.controller.mode = 0x200u;
    ratz.controller.ClearMode(C::kModeFlying);
    EXPECT_EQ(ratz.controller.request, 0x80u);
    EXPECT_EQ(ratz.controller.mode, 0u);
    // Index 40 lies past the end of a 32-bit word, and shifting a 32-bit value that far is
    // undefined in C++, so the query has to answer false for an index out of range.
    EXPECT_FALSE(ratz.controller.HasMode(40));
}

// The rows bracket the tolerance on upward speed: 0.001 still counts as not rising, 0.01 does not.
// Falling at any of the tested speeds asks for the snap.
TEST(RatzPhysControllerTest, GroundContactModeAsksForSnappingOnlyWhenNotRising) {
    CreatureWorld world;
    RatzBody ratz(world);
    const struct {
        float vy;
        bool snap;
    } cases[] = {{0.0f, true}, {0.001f, true}, {-3.0f, true}, {0.01f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vy);
        // Cleared on each pass so that a snap request left by an earlier row cannot make the last
        // row, which expects none, look wrong.
        ratz.controller.request = 0;
        ratz.controller.SetLinearVelocity({0, c.vy, 0, 0});
        ratz.controller.SetMode(C::kModeGroundContact);
        EXPECT_EQ(ratz.controller.HasRequest(C::kReqSnap), c.snap);
    }
}

// Entering the held mode copies the body's current position, here the start height of 3, and
// zeroes its linear velocity in the same call, before any step runs.
TEST(RatzPhysControllerTest, HoldingTakesThePoseAndStopsTheBody) {
    CreatureWorld world;
    RatzBody ratz(world, 3.0f);
    ratz.controller.SetLinearVelocity({1, 2, 3, 0});
    ratz.controller.SetMode(C::kModeFrameHeld);
    EXPECT_TRUE(ratz.controller.HasMode(C::kModeFrameHeld));
    EXPECT_NEAR(ratz.controller.heldPosition.y, 3.0f, 1e-5f);
    EXPECT_NEAR(Vec4LengthXYZW(Velocity(ratz.controller)), 0.0f, 1e-6f);
}

// PreStep multiplies the velocity by the requested pair's factor, but a downward y passes through
// whole: (1, -2, 3) at 0.01 becomes (0.01, -2, 0.03). Pair A drops its own request once the body
// is nearly still: 3.74 m/s damped to 0.037 keeps it, 0.51 damped to 0.005 ends it. Pair B keeps
// its request at the same speeds.
TEST(RatzPhysControllerTest, DampingKeepsTheFallAndEndsAtRest) {
    CreatureWorld world;
    RatzBody ratz(world, 3.0f);
    C& c = ratz.controller;
    const struct {
        uint32_t request;
        Vec4 v;
        Vec4 expected;
        bool stillRequested;
    } cases[] = {
        {C::kReqDampA, {1, 2, 3, 0}, {0.01f, 0.02f, 0.03f, 0}, true},
        {C::kReqDampA, {1, -2, 3, 0}, {0.01f, -2, 0.03f, 0}, true},
        {C::kReqDampA, {0.5f, 0.1f, 0, 0}, {0.005f, 0.001f, 0, 0}, false},
        {C::kReqDampB, {0.5f, 0.1f, 0, 0}, {0.005f, 0.001f, 0, 0}, true},
    };
    for (const auto& k : cases) {
        c.request = k.request;
        // Both pairs get the same factors, so the different outcomes of the last two rows come
        // from the request bit alone.
        c.pairA = {0.01f, 0.01f};
        c.pairB = {0.01f, 0.01f};
        c.SetLinearVelocity(k.v);
        // Any spin is removed so that only the linear speed decides whether the body counts as at
        // rest.
        c.SetAngularVelocity({0, 0, 0, 0});
        oxPhysStepInfo step;
        step.stepTime = creature_test::kStep;
        c.PreStep(step);
        const Vec4 v = Velocity(c);
        EXPECT_NEAR(v.x, k.expected.x, 1e-5f);
        EXPECT_NEAR(v.y, k.expected.y, 1e-5f);
        EXPECT_NEAR(v.z, k.expected.z, 1e-5f);
        EXPECT_EQ(c.HasRequest(k.request), k.stillRequested);
    }
    // Settling after a landing: pair C clears its request and the settling bit once at rest.
    c.request = C::kReqDampC;
    // 0.05 m/s times 0.1 leaves 0.005, slow enough to end the settling. The request and the mode
    // bit must go together, or the body would be left half in the landing state.
    c.mode = 1u << C::kModeSettling;
    c.pairC = {0.1f, 0.1f};
    c.SetLinearVelocity({0.05f, 0, 0, 0});
    oxPhysStepInfo step;
    c.PreStep(step);
    EXPECT_FALSE(c.HasRequest(C::kReqDampC));
    EXPECT_FALSE(c.HasMode(C::kModeSettling));
}

// Each of the three request bits must cancel gravity by itself; the row with 0 is the control that
// shows the world really pulls the body down.
TEST(RatzPhysControllerTest, GravityCompensationHoldsTheBodyInTheAir) {
    for (uint32_t bit : {0x1u, 0x2u, 0x10u, 0u}) {
        SCOPED_TRACE(bit);
        CreatureWorld world;
        RatzBody ratz(world, 3.0f);
        for (int i = 0; i < 30; ++i) {
            // The request is written before every step, so the result does not depend on whether a
            // step leaves the bit standing.
            ratz.controller.request = bit;
            world.Step(ratz.controller);
        }
        Vec4 p;
        ratz.controller.GetPosition(p);
        if (bit) {
            EXPECT_NEAR(p.y, 3.0f, 0.01f);
        } else {
            EXPECT_LT(p.y, 2.7f);  // half a second of free fall
        }
    }
}

// Bits 1 to 3 describe contacts of a single step and are dropped before the next one reports its
// own. Bit 0, standing on the ground, outlives the step; a snap that finds no contact is what
// takes it away.
TEST(RatzPhysControllerTest, ThePreStepForgetsThisStepsContacts) {
    CreatureWorld world;
    RatzBody ratz(world, 3.0f);
    ratz.controller.mode = 0xEu | 0x1u;
    oxPhysStepInfo step;
    ratz.controller.PreStep(step);
    EXPECT_EQ(ratz.controller.mode, 0x1u);
}

TEST(RatzPhysControllerTest, SnappingPutsTheBodyOnTheContactPlane) {
    const struct {
        float tilt;
        float startY;
    } cases[] = {{0.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.05f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tilt);
        CreatureWorld world;
        RatzBody ratz(world, k.startY);
        C& c = ratz.controller;
        c.request = C::kReqSnap;
        c.mode = 1u << C::kModeOnGround;
        const Vec4 n = NormalAtAngle(k.tilt);
        c.contactNormal = n;
        c.contactPoint = {0, 0, 0, 1};
        c.contactValid = true;
        oxPhysStepInfo step;
        step.stepTime = creature_test::kStep;
        c.PostStep(step);
        Vec4 p;
        c.GetPosition(p);
        // The height of the start point's projection on the plane through the raised contact point.
        const float d = (0.0f - kRadius * n.x) * n.x + (k.startY - kRadius * n.y) * n.y;
        EXPECT_NEAR(p.y, k.startY - d * n.y, 1e-4f);
        if (k.tilt > 0.0f) {
            EXPECT_GT(p.y, k.startY);  // lifted out of the slope
        }
        // Only the height follows the projection. Moving x as well would make a standing body
        // creep sideways on a slope with every snap.
        EXPECT_NEAR(p.x, 0.0f, 1e-5f);
        if (k.tilt == 0.0f) {
            EXPECT_NEAR(p.y, kRadius, 1e-5f);
        }
        // The new up axis is 30% contact normal and 70% world up, normalised, so the body leans
        // less than the ground: a slope of 0.5 rad tilts it by about 0.15 rad.
        const Vec4 blended = Vec4NormalizedCopy({0.3f * n.x, 0.3f * n.y + 0.7f, 0, 0});
        const Vec4 up = Up(c);
        EXPECT_NEAR(up.x, blended.x, 1e-4f);
        EXPECT_NEAR(up.y, blended.y, 1e-4f);
        // A contact serves one snap. The next snap needs a fresh one, or the ground is lost as in
        // the test below.
        EXPECT_FALSE(c.contactValid);
        EXPECT_TRUE(c.HasMode(C::kModeOnGround));
    }
}

// No contact is stored here, so PostStep has no plane to snap to: it clears the ground bit and
// leaves the position as it was.
TEST(RatzPhysControllerTest, SnappingWithoutAContactLosesTheGround) {
    CreatureWorld world;
    RatzBody ratz(world, 0.5f);
    ratz.controller.request = C::kReqSnap;
    ratz.controller.mode = 1u << C::kModeOnGround;
    oxPhysStepInfo step;
    ratz.controller.PostStep(step);
    EXPECT_FALSE(ratz.controller.HasMode(C::kModeOnGround));
    Vec4 p;
    ratz.controller.GetPosition(p);
    EXPECT_NEAR(p.y, 0.5f, 1e-5f);
}

// The turn is rate times step, 6 * 0.1 = 0.6 rad. Axis and rate are both zeroed afterwards, or
// each later step would turn the body again. The heading is compared without its sign, so the test
// does not fix the direction of the turn.
TEST(RatzPhysControllerTest, APendingTurnIsAppliedOnceWhileSnapping) {
    CreatureWorld world;
    RatzBody ratz(world, 0.2f);
    C& c = ratz.controller;
    c.request = C::kReqSnap;
    c.mode = 1u << C::kModeOnGround;
    c.contactValid = true;
    c.contactPoint = {0, 0, 0, 1};
    c.turnAxis = {0, 1, 0, 0};
    c.turnRate = 6.0f;
    oxPhysStepInfo step;
    step.stepTime = 0.1f;
    c.PostStep(step);
    const Vec4 forward = c.WorldMatrix().r[2];
    EXPECT_NEAR(std::fabs(std::atan2(forward.x, forward.z)), 0.6f, 1e-3f);
    EXPECT_EQ(c.turnRate, 0.0f);
    EXPECT_EQ(Vec4LengthXYZW(c.turnAxis), 0.0f);
}

// With the duration unset, one step takes the up axis all the way to the 45 degree target. With a
// duration of four steps, one step covers a quarter of the way back: 0.785 rad shrinks to 0.589.
TEST(RatzPhysControllerTest, AnUnsetLandingDurationTurnsAtOnce) {
    CreatureWorld world;
    RatzBody ratz(world, 3.0f);
    C& c = ratz.controller;
    c.request = C::kReqLandingSearch;
    c.landingUpA = Vec4NormalizedCopy({1, 1, 0, 0});
    ASSERT_EQ(c.landingDurationA, kRatzUnset);
    oxPhysStepInfo step;
    step.stepTime = creature_test::kStep;
    c.PostStep(step);
    const Vec4 up = Up(c);
    EXPECT_NEAR(Vec4DotXYZ(up, c.landingUpA), 1.0f, 1e-4f);
    // A duration of four steps turns a quarter of the remaining angle.
    c.landingUpA = {0, 1, 0, 0};
    c.landingDurationA = 4 * creature_test::kStep;
    c.PostStep(step);
    EXPECT_NEAR(std::acos(Up(c).y), 0.75f * 0.7853982f, 1e-3f);
}

// Away from the target, AlignUpTo returns false and only sets the spin: 3 rad/s across the target
// axis, plus whatever spin the body already had along it. Here that is 2 * 0.196 = 0.39. The steps
// that follow do the turning.
TEST(RatzPhysControllerTest, AlignUpTurnsTheBodyTowardsTheTarget) {
    CreatureWorld world;
    RatzBody ratz(world, 3.0f);
    C& c = ratz.controller;
    const Vec4 target = Vec4NormalizedCopy({1, 0.2f, 0, 0});
    c.SetAngularVelocity({0, 2, 0, 0});  // spin about the world up
    EXPECT_FALSE(c.AlignUpTo(target, 3.0f));
    const Vec4 w = Spin(c);
    EXPECT_NEAR(Vec4LengthXYZW(Vec4SubXYZ(w, Vec4Scale(target, Vec4DotXYZ(w, target)))), 3.0f, 1e-3f);
    EXPECT_NEAR(Vec4DotXYZ(w, target), 2.0f * target.y, 1e-3f);
    const float before = Vec4DotXYZ(Up(c), target);
    // Gravity compensation keeps the body from falling while it turns.
    c.request = C::kReqCompensateA;
    for (int i = 0; i < 5; ++i)
        world.Step(c);
    EXPECT_GT(Vec4DotXYZ(Up(c), target), before + 0.1f);
    // Close to the target the frame is set at once.
    const Vec4 near = Vec4NormalizedCopy({Up(c).x + 0.05f, Up(c).y, Up(c).z, 0});
    // Adding 0.05 to one component of a unit vector turns it by at most about 0.05 rad. That is
    // near enough for the call to set the frame itself and return true.
    EXPECT_TRUE(c.AlignUpTo(near, 3.0f));
    EXPECT_NEAR(Vec4DotXYZ(Up(c), near), 1.0f, 1e-5f);
}

// A body whose ray answers what the test says.
class RayRatz final : public C {
  public:
    // The fraction is written on a miss too, so the row without a hit shows that the return value
    // has to be checked before the fraction is used.
    bool RaycastHit(const Vec4&, const Vec4&, float& fraction) override {
        fraction = answer;
        return hits;
    }
    bool hits = true;
    float answer = 0.5f;
};

// The search turns the body only for a hit it is falling towards. A fraction of 0 leaves no
// distance to the hit and a vertical speed of 0 never covers it; a rate divided by either would
// not be finite, so both must leave the spin alone. The request survives in every row.
TEST(RatzPhysControllerTest, LandingSearchTurnsOnlyWithAFiniteRate) {
    const struct {
        bool hits;
        float fraction;
        float vy;
        bool turns;
    } cases[] = {{true, 0.5f, -2.0f, true},
                 {true, 0.0f, -2.0f, false},
                 {true, 0.5f, 0.0f, false},
                 {false, 0.5f, -2.0f, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fraction + 10 * k.vy);
        CreatureWorld world;
        RayRatz c;
        world.AddSphere(c, kRadius, kMass, 0, 3, 0);
        c.hits = k.hits;
        c.answer = k.fraction;
        c.request = C::kReqLandingSearch;
        c.landingUpA = {1, 0, 0, 0};
        c.landingDurationA = 100.0f;  // the timed turn stays small
        c.SetLinearVelocity({1, k.vy, 0, 0});
        oxPhysStepInfo step;
        step.stepTime = creature_test::kStep;
        c.PostStep(step);
        const Vec4 w = Spin(c);
        EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
        EXPECT_EQ(Vec4LengthXYZW(w) > 0.1f, k.turns);
        EXPECT_TRUE(c.HasRequest(C::kReqLandingSearch));
        // No RatzBody owns this controller, so it is released by hand. An ASSERT above would
        // return early and skip this line; the checks are EXPECTs, which carry on.
        CreatureWorld::Release(c);
    }
}

// ---- Listener ----

struct ListenerWorld {
    // Member order matters: the listener keeps the entity and the controller it is given here, so
    // both are declared ahead of it, and the world ahead of the body placed in it.
    ListenerWorld() : ratz(world, 0.5f), listener(&entity, &ratz.controller) {}
    ~ListenerWorld() {
        // Tests that never call Other leave this controller without a body, and then there is
        // nothing to release.
        if (other.rootBody) CreatureWorld::Release(other);
    }
    // Another body with a controller of the entity's class, moving at the velocity.
    kit::Body* Other(RecordingEntity& owner, const Vec4& velocity) {
        // Placed 5 m away, clear of the Ratz. The listener tests take no world step; they hand the
        // listener contacts built by ContactWith. There is one such controller, so call this once
        // per ListenerWorld.
        kit::Body* b = world.AddSphere(other, 0.5f, 10, 5, 0.5f, 0);
        other.ownerEntity = &owner;
        other.SetLinearVelocity(velocity);
        return b;
    }
    CreatureWorld world;
    RatzBody ratz;
    RecordingEntity entity{"ARTZ"};
    CRatzContactListener listener;
    oxPhysControllerPureDyn other;
};

// A contact point can be refused, let through, or let through and queued as an impact. Only a
// flying Ratz queues, and Flush sends the queue once with a null sender: the second Flush adds
// nothing.
TEST(RatzContactListenerTest, ContactPointsPassAndFlightsReportImpactsAfterTheStep) {
    ListenerWorld w;
    EXPECT_EQ(w.listener.GetEventMask(), 0x17u);
    auto info = ContactWith(w.ratz.body, nullptr, {0, 0, 0, 1}, {0, 1, 0, 0});
    EXPECT_TRUE(w.listener.OnContactPoint(info));

    RecordingEntity box("AOBJ");
    info.other = w.Other(box, {0, 0, 0, 0});
    EXPECT_TRUE(w.listener.OnContactPoint(info));
    // While the other controller carries flag 0x10 the contact point is refused. The flag is taken
    // off again so the flight checks below start from a contact that passes.
    w.other.flags |= 0x10;
    EXPECT_FALSE(w.listener.OnContactPoint(info));
    w.other.flags &= ~0x10u;
    EXPECT_EQ(w.listener.PendingImpacts(), 0);  // not flying

    w.ratz.controller.SetMode(C::kModeFlying);
    info.position = {1, 2, 3, 1};
    EXPECT_TRUE(w.listener.OnContactPoint(info));
    EXPECT_TRUE(w.entity.heard.empty());  // nothing is sent inside the step
    w.listener.Flush();
    ASSERT_EQ(w.entity.Count("EHII"), 1);
    EXPECT_EQ(w.entity.senders.back(), nullptr);
    EXPECT_EQ(w.entity.lastImpact.strikerBody, &w.ratz.controller);
    EXPECT_EQ(w.entity.lastImpact.struckBody, &w.other);
    EXPECT_FLOAT_EQ(w.entity.lastImpact.contactPoint.z, 3.0f);
    w.listener.Flush();
    EXPECT_EQ(w.entity.Count("EHII"), 1);

    // A character is no impact.
    RecordingEntity character("ACHR");
    w.other.ownerEntity = &character;
    EXPECT_TRUE(w.listener.OnContactPoint(info));
    w.listener.Flush();
    EXPECT_EQ(w.entity.Count("EHII"), 1);
}

// A normal pointing down means the vehicle is on top, and then 0.5 is enough to kill while 0.1 is
// not. From other directions the speed must exceed 1: exactly 1.0 spares the Ratz, 1.01 does not.
// The vehicle's entity is the sender of the death message.
TEST(RatzContactListenerTest, VehiclesKillFromAboveOrFast) {
    const struct {
        float speed;
        Vec4 normal;
        bool dies;
    } cases[] = {
        {0.5f, {0, -1, 0, 0}, true}, {0.5f, {1, 0, 0, 0}, false}, {1.0f, {1, 0, 0, 0}, false},
        {1.01f, {1, 0, 0, 0}, true}, {1.5f, {0, 1, 0, 0}, true},  {0.1f, {0, -1, 0, 0}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.speed);
        ListenerWorld w;
        RecordingEntity car("AVHC");
        const auto info = ContactWith(w.ratz.body, w.Other(car, {k.speed, 0, 0, 0}), {0, 0, 0, 1}, k.normal);
        w.listener.OnVehicleContact(info);
        w.listener.Flush();
        EXPECT_EQ(w.entity.Count("EDIE"), k.dies ? 1 : 0);
        if (k.dies) {
            EXPECT_EQ(w.entity.senders.back(), &car);
        }
    }
    // A box moving as fast is no vehicle.
    ListenerWorld w;
    RecordingEntity box("AOBJ");
    w.listener.OnVehicleContact(
        ContactWith(w.ratz.body, w.Other(box, {3, 0, 0, 0}), {0, 0, 0, 1}, {0, 1, 0, 0}));
    w.listener.Flush();
    EXPECT_EQ(w.entity.Count("EDIE"), 0);
}

// A landing needs flight mode 9 or 10, a normal no steeper than a limit between 0.7 and 0.8 rad,
// and a body that is not a character. The last two rows use a flat normal, so the class or the
// mode alone refuses them.
TEST(RatzContactListenerTest, LandingOnAMovableBodyStartsSettling) {
    const struct {
        float angle;
        uint32_t flight;
        const char* code;
        bool lands;
    } cases[] = {{0.7f, 9, "AOBJ", true},
                 {0.7f, 10, "AOBJ", true},
                 {0.8f, 9, "AOBJ", false},
                 {0.0f, 9, "ACHR", false},
                 {0.0f, 7, "AOBJ", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.angle + 100 * k.flight);
        ListenerWorld w;
        RecordingEntity box(k.code);
        C& c = w.ratz.controller;
        c.mode = 1u << k.flight;
        // Set beforehand so that a landing is seen to replace the no-spin request with pair C's
        // damping, and a refused landing to leave it alone.
        c.request = C::kReqNoSpin;
        w.listener.OnContactBegin(
            ContactWith(w.ratz.body, w.Other(box, {}), {0, 0, 0, 1}, NormalAtAngle(k.angle)));
        if (k.lands) {
            EXPECT_EQ(c.mode, 1u << C::kModeSettling);
            EXPECT_EQ(c.request, C::kReqDampC);
            EXPECT_FLOAT_EQ(c.pairC.linear, 0.1f);
            EXPECT_FLOAT_EQ(c.pairC.angular, 0.1f);
        } else {
            EXPECT_EQ(c.mode, 1u << k.flight);
            EXPECT_EQ(c.request, C::kReqNoSpin);
        }
    }
}

// Normals up to 1.0 rad count as ground and 1.1 is too steep. The first row also loses bit 13,
// which standing on the ground excludes. The wall row touches at the body's own height and adds
// only 0x4, keeping the ground bit.
TEST(RatzContactListenerTest, StaticContactsSetTheGroundBits) {
    const struct {
        float normalAngle;
        Vec4 point;  // the body stands at (0, 0.5, 0)
        uint32_t modeBefore;
        uint32_t modeAfter;
        bool stored;
    } cases[] = {
        // Ground below: on ground, ground contact, snapping asked for, the contact kept.
        {0.0f, {0, 0.3f, 0, 1}, 1u << 13, 0x1u | 0x2u, true},
        {1.0f, {0, 0.3f, 0, 1}, 0, 0x1u | 0x2u, true},
        // Too steep: not ground; below while in the air.
        {1.1f, {0, 0.3f, 0, 1}, 0, 0x8u, false},
        // A wall beside a standing body.
        {1.5f, {0.2f, 0.5f, 0, 1}, 0x1u, 0x1u | 0x4u, false},
        // Held bodies ignore static contacts.
        {0.0f, {0, 0.3f, 0, 1}, 0x100u, 0x100u, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.normalAngle);
        ListenerWorld w;
        C& c = w.ratz.controller;
        c.mode = k.modeBefore;
        c.request = 0;
        // The entity has a matrix of its own, so it is set by hand to the height ListenerWorld
        // gives the body; the contact points in the table are placed relative to it.
        w.entity.worldMatrix = Mat44SetTranslation({0, 0.5f, 0, 1});
        w.listener.OnStaticContact(ContactWith(w.ratz.body, nullptr, k.point, NormalAtAngle(k.normalAngle)));
        EXPECT_EQ(c.mode, k.modeAfter);
        EXPECT_EQ(c.contactValid, k.stored);
        if (k.stored) {
            EXPECT_FLOAT_EQ(c.contactPoint.y, k.point.y);
        }
    }
}

}  // namespace
