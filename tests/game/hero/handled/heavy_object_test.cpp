// The heavy hand: the launch it defers when a lift fails, what a "HeavyPush" message asks, and the lift's
// outcome published to the animation graph.
#include "game/hero/handled/heavy_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game/hero/actions/hero_actions.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/messages/param_string.h"

namespace heavy_object_test {
namespace {

// Any non-null controller will do: the deferral only keeps the pointer.
oxPhysController* FakeBody(uintptr_t n) {
    // Multiples of 64 give each number its own aligned address. Pass 1 or more, since 0 would be
    // the null controller that Defer ignores, and never dereference the result.
    return reinterpret_cast<oxPhysController*>(n * 64);
}

// Defer sets the countdown to 2; the first two ticks return false and the third returns true,
// once. Afterwards the countdown rests at -1, which is the idle state.
TEST(HeavyDeferredLaunch, ItFiresOnTheSecondFrameAfterTheRequestAndThenIsDone) {
    CDeferredLaunch launch;
    EXPECT_FALSE(launch.Pending());
    // Tick may be called each frame without asking Pending first.
    EXPECT_FALSE(launch.Tick()) << "nothing deferred, nothing fires";
    launch.Defer({0, 0, 0.5f, 0}, FakeBody(1), 0x77);
    EXPECT_EQ(launch.countdown, 2);
    EXPECT_EQ(launch.key, 0x77u);
    EXPECT_FLOAT_EQ(launch.velocity.z, 0.5f);
    // The request's own frame, then the first frame after: not yet; the second frame after: now.
    const bool expected[] = {false, false, true, false, false};
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(launch.Tick(), expected[frame]) << "frame " << frame;
    EXPECT_FALSE(launch.Pending());
    EXPECT_EQ(launch.countdown, -1);
}

TEST(HeavyDeferredLaunch, ASecondDeferralReplacesTheFirstAndStartsTheCountAgain) {
    CDeferredLaunch launch;
    // Two ticks use up the first launch's wait, so a third would fire it. The second deferral must
    // therefore reset the countdown to 2 as well as replace velocity, body and key; otherwise the
    // new launch would fire at once.
    launch.Defer({1, 0, 0, 0}, FakeBody(1), 0x11);
    EXPECT_FALSE(launch.Tick());
    EXPECT_FALSE(launch.Tick());
    // One frame before the first would fire.
    launch.Defer({0, 2, 0, 0}, FakeBody(2), 0);
    EXPECT_EQ(launch.countdown, 2);
    EXPECT_EQ(launch.body, FakeBody(2));
    EXPECT_EQ(launch.key, 0u) << "key 0: the body's root part";
    EXPECT_FLOAT_EQ(launch.velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(launch.velocity.y, 2.0f);
    // The full wait runs again from the second request: two silent ticks, then the launch.
    EXPECT_FALSE(launch.Tick());
    EXPECT_FALSE(launch.Tick());
    EXPECT_TRUE(launch.Tick());
}

TEST(HeavyDeferredLaunch, WithoutABodyNothingIsDeferredAndAPendingLaunchStays) {
    CDeferredLaunch launch;
    // A null body on an idle launch leaves it idle.
    launch.Defer({1, 0, 0, 0}, nullptr, 5);
    EXPECT_FALSE(launch.Pending());
    launch.Defer({1, 0, 0, 0}, FakeBody(3), 5);
    EXPECT_FALSE(launch.Tick());
    // The pending launch has ticked once, from 2 to 1. The ignored call must leave that count and
    // the key 5 alone, neither restarting nor overwriting them.
    launch.Defer({9, 9, 9, 0}, nullptr, 6);
    EXPECT_EQ(launch.countdown, 1) << "a deferral without a body changes nothing";
    EXPECT_EQ(launch.key, 5u);
    // Cancel drops the launch before it is due, so the tick that follows fires nothing.
    launch.Cancel();
    EXPECT_FALSE(launch.Pending());
    EXPECT_FALSE(launch.Tick());
}

// A message text with the point and direction it must yield. The point carries w = 1 and the
// direction w = 0, so a matrix would translate the first but not the second.
struct PushCase {
    const char* text;
    Vec4 point;
    Vec4 direction;
};

TEST(HeavyPushMessage, ItsParametersGiveThePointAndTheDirectionInTheHerosFrame) {
    // A missing Intens and an Intens without a value differ: "HeavyPush" alone pushes with
    // strength 1, while "HeavyPush Intens" reads the empty value as 0 and gives no push.
    const PushCase cases[] = {
        // Only the strength: straight ahead (+z) at his origin.
        {"HeavyPush Intens=300", {0, 0, 0, 1}, {0, 0, 300, 0}},
        // Nothing: a unit push ahead.
        {"HeavyPush", {0, 0, 0, 1}, {0, 0, 1, 0}},
        {"HeavyPush OffX=0.5;OffY=1;OffZ=-2 Intens=2", {0.5f, 1, -2, 1}, {0, 0, 2, 0}},
        // A value that is no number, or no finite one, reads as 0, never NaN.
        {"HeavyPush OffX=abc Intens=nan", {0, 0, 0, 1}, {0, 0, 0, 0}},
        {"HeavyPush OffY=inf Intens=7", {0, 0, 0, 1}, {0, 0, 7, 0}},
        {"HeavyPush Intens", {0, 0, 0, 1}, {0, 0, 0, 0}},
    };
    for (const PushCase& c : cases) {
        CParamString params;
        params.Parse(c.text);
        const CHeavyPush push = ReadHeavyPush(params);
        // Both vectors are flattened so that one loop compares all eight components, the two w
        // values included.
        const float got[8] = {push.point.x,     push.point.y,     push.point.z,     push.point.w,
                              push.direction.x, push.direction.y, push.direction.z, push.direction.w};
        const float want[8] = {c.point.x,     c.point.y,     c.point.z,     c.point.w,
                               c.direction.x, c.direction.y, c.direction.z, c.direction.w};
        for (int i = 0; i < 8; ++i) {
            // A NaN would fail the tolerance check below too; testing for it separately makes the
            // cause plain in the output.
            EXPECT_FALSE(std::isnan(got[i])) << c.text << " component " << i;
            EXPECT_NEAR(got[i], want[i], 1e-4f) << c.text << " component " << i;
        }
    }
}

TEST(HeavyPushMessage, YawAndPitchTurnTheDirectionAndKeepItsLength) {
    // No Intens is given, so the direction starts with length 1 and any other length would come
    // from the rotation. Neither the sense of the turn nor the exact angle is fixed by this test.
    for (const char* text : {"HeavyPush Yaw=90", "HeavyPush Pitch=30", "HeavyPush Yaw=45;Pitch=-20"}) {
        CParamString params;
        params.Parse(text);
        const Vec4 d = ReadHeavyPush(params).direction;
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-4f) << text;
        // For a unit vector, z below 0.99 means a turn of more than about 8 degrees from straight
        // ahead.
        EXPECT_LT(d.z, 0.99f) << "turned away from straight ahead: " << text;
        EXPECT_EQ(d.w, 0.0f) << text;
    }
}

TEST(HeavyPushMessage, TheNameIsMatchedInAnyCase) {
    for (const char* text : {"HeavyPush Intens=1", "heavypush Intens=1", "HEAVYPUSH"}) {
        // The message is built from the whole text, but IsId compares the name alone, so the
        // parameters after the space do not matter.
        CMsgEntCustom message(text, 0.0f, 0.0f);
        EXPECT_TRUE(message.IsId("HeavyPush")) << text;
    }
    CMsgEntCustom other("HeavyPull Intens=1", 0.0f, 0.0f);
    EXPECT_FALSE(other.IsId("HeavyPush"));
}

TEST(HeavyLift, TheOutcomeIsTheUpperCaseHashOfItsTextAndNoObjectFails) {
    const char* succeed = "HERO_HDL_LIFT_WILL_SUCCEED";
    const char* fail = "HERO_HDL_LIFT_WILL_FAIL";
    // The expected value is computed from the text itself, with strlen leaving out the terminator.
    // Changing either string or the hash breaks the match with what the animation graph is given.
    EXPECT_EQ(HeavyLiftOutcomeHash(true),
              HashStringUpper64(succeed, static_cast<int32_t>(std::strlen(succeed))));
    EXPECT_EQ(HeavyLiftOutcomeHash(false), HashStringUpper64(fail, static_cast<int32_t>(std::strlen(fail))));
    EXPECT_NE(HeavyLiftOutcomeHash(true), HeavyLiftOutcomeHash(false));
    EXPECT_NE(HeavyLiftOutcomeHash(false), 0u);
    EXPECT_FALSE(HeavyLiftSucceeds(nullptr));
}

// Inventory objects by their static behaviour code.
class LiftServices : public CHeroActionServices {
  public:
    // Compares by address. With `inventory` unset a null entity would match, so a test sets it
    // before asking.
    bool IsInventoryObject(const CEntity* entity) const override { return entity == inventory; }
    uint32_t ObjectStaticBehaviorCode(const CEntity* object) const override {
        return object == inventory ? code : 0xFFFFFFFFu;
    }
    const CEntity* inventory = nullptr;
    uint32_t code = 0;
};

TEST(HeavyLift, OnlyAnInventoryObjectWhoseStaticBehaviourIsTheStablePositionsCanBeLifted) {
    LiftServices services;
    // Installs a pointer to a local object in global state, so it has to be removed before this
    // function returns. The checks in between are EXPECTs, which carry on after a failure and so
    // always reach the reset.
    SetHeroActionServices(&services);
    CEntity item, plain;
    services.inventory = &item;
    struct Case {
        const CEntity* object;
        uint32_t code;
        bool lifts;
    };
    // Both conditions are needed: the item fails with another code, and the plain entity fails
    // with the right one.
    const Case cases[] = {
        {&item, MakeClassCode("OEFP"), true},
        {&item, MakeClassCode("OSTA"), false},
        // Not an inventory object, whatever code its services would give.
        {&plain, MakeClassCode("OEFP"), false},
        {nullptr, MakeClassCode("OEFP"), false},
    };
    for (const Case& c : cases) {
        // Set before each query, because the services read the code at the time of the call.
        services.code = c.code;
        EXPECT_EQ(HeavyLiftSucceeds(c.object), c.lifts)
            << (c.object == &item ? "item" : "other") << " " << c.code;
    }
    SetHeroActionServices(nullptr);
}

// "HeavyPush" is answered as handled even when the hand holds nothing; any other name is not.
TEST(HeavyPushMessage, WithoutAHeldObjectItIsStillHandledAndOtherNamesAreNot) {
    // A fresh behaviour holds no object, so the return value can depend on the message name alone:
    // 1 for handled, 0 for not.
    CHeroHeavyObjectBehavior heavy;
    CMsgEntCustom push("heavypush Intens=5", 0.0f, 0.0f);
    EXPECT_EQ(heavy.OnMsgCustom(nullptr, push), 1);
    CMsgEntCustom other("HeavyPull Intens=5", 0.0f, 0.0f);
    EXPECT_EQ(heavy.OnMsgCustom(nullptr, other), 0);
}

// A launch while the lift fails is kept for later; one while it succeeds is not deferred.
TEST(HeavyLift, AFailingLiftDefersTheLaunchAndASucceedingOneDoesNot) {
    CHeroHeavyObjectBehavior heavy;
    // Set directly, so the test needs neither an object nor services to reach the failing state.
    heavy.liftWillFail = true;
    heavy.LaunchBody({0, 0, 1, 0}, FakeBody(4), 9);
    EXPECT_TRUE(heavy.deferred.Pending());
    EXPECT_EQ(heavy.deferred.body, FakeBody(4));
    EXPECT_EQ(heavy.deferred.key, 9u);
    CHeroHeavyObjectBehavior lifting;
    lifting.liftWillFail = false;
    lifting.LaunchBody({0, 0, 1, 0}, nullptr, 9);
    EXPECT_FALSE(lifting.deferred.Pending());
}

// ---- The take's drive of the held body

Mat44 Turned(float yaw, const Vec4& at) {
    Mat44 m = Mat44FromEuler({yaw, 0.0f, 0.0f, 0.0f});
    m.r[3] = at;
    return m;
}

// Compares element by element with an absolute tolerance, which suits the small rotations and
// positions used here.
void ExpectNearMatrix(const Mat44& a, const Mat44& b, const char* what) {
    for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(a.r[row].x, b.r[row].x, 1e-4f) << what << " row " << row;
        EXPECT_NEAR(a.r[row].y, b.r[row].y, 1e-4f) << what << " row " << row;
        EXPECT_NEAR(a.r[row].z, b.r[row].z, 1e-4f) << what << " row " << row;
        EXPECT_NEAR(a.r[row].w, b.r[row].w, 1e-4f) << what << " row " << row;
    }
}

// The grip passed in equals the grab pose, so the turn since the grab is the identity and the
// object's yaw of -0.7 must survive. The hero's own yaw of 1.1 moves the place but must not enter
// the rotation.
TEST(HeavyTake, AtTheGrabFrameTheBodyKeepsItsRotationAndTakesTheGripsPlace) {
    const Mat44 grab = Turned(0.4f, {0.1f, 0.9f, 0.6f, 1.0f});
    const Mat44 object = Turned(-0.7f, {3.0f, 0.5f, 2.0f, 1.0f});
    const Mat44 pelvis = Turned(0.2f, {0.0f, 0.95f, 0.0f, 1.0f});
    Mat44 inversePelvis;
    ASSERT_TRUE(Mat44Inverse(pelvis, inversePelvis));
    // Matrices apply from left to right: the grip's pose, then out of the pelvis. Multiplying by
    // the same pelvis later gives the grab pose back, so only the hero's transform is left in the
    // expected place.
    const Mat44 gripInPelvis = Mat44Mul(grab, inversePelvis);
    const Mat44 hero = Turned(1.1f, {2.0f, 0.05f, 1.0f, 1.0f});
    const Mat44 target = HeavyTakeTarget(grab, Mat44InverseRigid(grab), object, gripInPelvis, pelvis, hero);
    // The rotation is the object's own; the place is the grip's in the world.
    Mat44 expected = object;
    // The grab pose's translation carried into the world by the hero's matrix.
    expected.r[3] = MatrixTransformPoint({0.1f, 0.9f, 0.6f, 1.0f}, hero);
    expected.r[3].w = 1.0f;
    ExpectNearMatrix(target, expected, "grip at its grab frame");
}

TEST(HeavyTake, TheBodyTurnsWithTheGripAndFollowsThePelvis) {
    const Mat44 grab = Turned(0.0f, {0.0f, 0.45f, 1.1f, 1.0f});
    const Mat44 object = Turned(0.0f, {2.5f, 0.5f, 2.0f, 1.0f});
    const Mat44 pelvis = Turned(0.0f, {0.0f, 0.9f, 0.0f, 1.0f});
    Mat44 inversePelvis;
    ASSERT_TRUE(Mat44Inverse(pelvis, inversePelvis));
    // The grip turned a quarter about the vertical since the grab.
    const Mat44 grip = Turned(1.5707964f, {0.0f, 0.45f, 1.1f, 1.0f});
    // Measured against the pelvis as it was at the grab, which gives a height of 0.45 - 0.9 =
    // -0.45. The moved pelvis is passed separately below, and the difference between the two is
    // what lifts the body.
    const Mat44 gripInPelvis = Mat44Mul(grip, inversePelvis);
    // The pelvis has since moved 0.1 up: the grip measured in the pelvis moves with it.
    const Mat44 movedPelvis = Turned(0.0f, {0.0f, 1.0f, 0.0f, 1.0f});
    const Mat44 hero = Turned(0.0f, {2.5f, 0.05f, 0.9f, 1.0f});
    const Mat44 target =
        HeavyTakeTarget(grip, Mat44InverseRigid(grab), object, gripInPelvis, movedPelvis, hero);
    const Mat44 quarter = Turned(1.5707964f, {0, 0, 0, 1});
    // The object started unrotated, so its rotation must now equal the grip's quarter turn. The x
    // and z columns are enough to show a turn about the vertical.
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(target.r[row].x, quarter.r[row].x, 1e-4f) << row;
        EXPECT_NEAR(target.r[row].z, quarter.r[row].z, 1e-4f) << row;
    }
    EXPECT_NEAR(target.r[3].x, 2.5f, 1e-4f);
    // Height traced through: -0.45 in the pelvis, plus the moved pelvis at 1.0, gives 0.55, and
    // the hero's 0.05 makes 0.6. Along z the grip's 1.1 and the hero's 0.9 make 2.0.
    EXPECT_NEAR(target.r[3].y, 0.05f + 0.45f + 0.1f, 1e-4f);
    EXPECT_NEAR(target.r[3].z, 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(target.r[3].w, 1.0f);
}

TEST(HeavyTake, TheGrabMomentIsTheGrabTimeInHundredthsOverTheLength) {
    struct Case {
        int32_t hundredths;
        float length;
        float ratio;
    };
    // 45 hundredths are 0.45 seconds, and over a length of 1.5 that is 0.3. A zero or negative
    // length gives 0 instead of dividing. A negative grab time is not clamped: -1 over 1.0 stays
    // -0.01, so a caller can get a ratio below 0.
    const Case cases[] = {
        {30, 1.0f, 0.3f},   {45, 1.5f, 0.3f}, {0, 2.0f, 0.0f},
        {-1, 1.0f, -0.01f}, {50, 0.0f, 0.0f}, {50, -1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(HeavyTakeGrabRatio(c.hundredths, c.length), c.ratio, 1e-6f)
            << c.hundredths << " over " << c.length;
}

}  // namespace
}  // namespace heavy_object_test
