// The carry behaviours: the class a handled object's kind is carried by, the light carry's steering (the
// still input, the walk, the turn on the spot, the backward walk, the run at half speed on a turn, the
// walk-run blend and the states it picks) and the hand events.
#include "game/hero/carry/hero_carry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/hero/actions/handling_methods.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/behaviors/hero_lock_on.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_carry {
namespace {

// A long step keeps the ramp easy to follow: at 3 per second the linear speed gains 0.15 in each
// step.
constexpr float kDt = 0.05f;

// The inventory kind of the one object the test knows.
class KindServices : public CHeroActionServices {
  public:
    // The object is matched by address. Every other object, and null while a known one is set,
    // gets -1, which stands for an object that has no kind.
    int32_t ObjectKind(const CEntity* object) const override { return object == known ? kind : -1; }
    const CEntity* known = nullptr;
    int32_t kind = -1;
};

// The kind is taken from the handling method when it lies in 0..36, and from the object otherwise.
// The service must be set before the first lookup that needs the object's own kind.
TEST(GetCarryBehaviorClass, TheMethodsKindElseTheEntitysOwn) {
    KindServices services;
    CEntity crate;
    services.known = &crate;
    // Kind 9 is carried by HHMH, so the fallback can be told from a failed lookup. Kinds 0, 6 and
    // 35 lie inside the range but have no class, and they must give -1. If they fell back to the
    // object, they would give HHMH.
    services.kind = 9;
    SetHeroActionServices(&services);
    struct Case {
        int32_t overloaded;
        const char* expected;  // null: -1
    } cases[] = {
        {5, "HHML"},
        {7, "HHML"},
        {17, "HHML"},
        {18, "HHML"},
        {19, "HHML"},
        {20, "HHML"},
        {29, "HHML"},
        {30, "HHML"},
        {36, "HHML"},
        {9, "HHMH"},
        {13, "HHMH"},
        {11, "HHMC"},
        {12, "HHMC"},
        {26, "HHMR"},
        {0, nullptr},
        {6, nullptr},
        {35, nullptr},
        // Outside 0..36 the entity's own kind (9 here) decides.
        {37, "HHMH"},
        {-1, "HHMH"},
    };
    for (const Case& c : cases) {
        CHandlingMethod method;
        method.overloadedType = c.overloaded;
        // The lookup answers with a signed number so that -1 can mean no class; the four-letter
        // code is cast to match it.
        const int32_t expected = c.expected ? static_cast<int32_t>(MakeClassCode(c.expected)) : -1;
        EXPECT_EQ(GetCarryBehaviorClass(&crate, &method), expected) << "kind " << c.overloaded;
    }
    // No method at all counts like a kind outside the range: the crate's own 9 decides.
    EXPECT_EQ(GetCarryBehaviorClass(&crate, nullptr), static_cast<int32_t>(MakeClassCode("HHMH")));
    CEntity other;
    EXPECT_EQ(GetCarryBehaviorClass(&other, nullptr), -1) << "no kind of its own";
    EXPECT_EQ(GetCarryBehaviorClass(nullptr, nullptr), -1);
    // The service is a local of this test, so the global pointer to it is cleared before it goes
    // out of scope. The class checks below do not need it.
    SetHeroActionServices(nullptr);
    for (const char* code : {"HHML", "HHMH", "HHMC", "HHMR"})
        EXPECT_TRUE(IsCarryBehaviorClass(MakeClassCode(code))) << code;
    // HHMV shares its first three letters with the four carry classes, so the check has to compare
    // the whole code and not the prefix.
    EXPECT_FALSE(IsCarryBehaviorClass(MakeClassCode("HHMV")));
    EXPECT_FALSE(IsCarryBehaviorClass(MakeClassCode("HMOV")));
}

// The share runs in straight lines between its points: 0 at 0 degrees, 0.8 at 30, 1 at 90, and
// flat from there. So 15 degrees gives half of 0.8, which is 0.4, and 60 degrees gives 0.8 + 0.2 *
// 30 / 60 = 0.9.
TEST(CarryTurnShare, ThroughItsFourPoints) {
    struct Case {
        float angle, share;
    } cases[] = {
        {0.0f, 0.0f},    {kPi / 12, 0.4f},    {kPi / 6, 0.8f}, {kPi / 3, 0.9f},
        {kPi / 2, 1.0f}, {2 * kPi / 3, 1.0f}, {kPi, 1.0f},     {2 * kPi, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CarryTurnShare(c.angle), c.share, 1e-5f) << "angle " << c.angle;
}

// The hero at the origin facing +z, carrying with a controller that keeps what it is told.
class CarryStepTest : public ObjectModelTest {
  protected:
    // Wires the carry by hand, without Init or Begin, so both permission flags have to be set
    // here. The hero, the controller and the handler are fixture members that the carry only
    // points to.
    CarryStepTest() {
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.worldMatrix = kMat44Identity;
        light.classDesc = &CHeroCarryLightBehavior::s_ClassDesc;
        light.owner = &hero;
        light.controller = &controller;
        light.moveAllowed = 1;
        light.stepEnabled = 1;
        // The three linear speeds differ from one another, as do the two angular ones, so a wrong
        // pick shows up in the result.
        handler.moving.linVelocityFwd = 1.5f;
        handler.moving.angVelocityFwd = 4.0f;
        handler.moving.linVelocityBck = 1.0f;
        handler.moving.linVelocityRun = 2.5f;
        handler.moving.angVelocityRun = 2.0f;
        light.handling = &handler;
    }
    // Takes back the borrowed pointers before the members are destroyed, so the carry holds
    // neither of them when its own destructor runs.
    ~CarryStepTest() override {
        light.controller = nullptr;
        light.owner = nullptr;
    }
    // Calls the move step directly and never updates the controller afterwards. The request is
    // recorded but nobody moves or turns, so the facing is still +z at the next call.
    void Step(const Vec4& direction, float strength) {
        oxPhysStepInfo step;
        step.stepTime = kDt;
        light.CarryStep(step, 0, direction, strength);
    }
    // Equal current and target speeds switch the ramp off, which leaves just the scaling by angle
    // and strength to be seen. The angular speed is 4 in both, so the expected turn is always the
    // share times 4.
    void Walk(float cur, float target) {
        light.curLinearSpeed = cur;
        light.targetLinearSpeed = target;
        light.curAngularSpeed = light.targetAngularSpeed = 4.0f;
    }
    // A unit direction measured from +z towards +x. The strength is passed separately and does not
    // change its length.
    static Vec4 At(float angle) { return {std::sin(angle), 0, std::cos(angle), 0}; }
    // The z component is the forward speed only because the hero faces +z throughout.
    float Forward() const { return controller.requestedVelocity.z; }
    float Turn() const { return controller.requestedAngularVelocity.y; }

    VoskarEntity hero;
    CCarryPhysControllerL controller;
    CHeroCarryLightBehavior light;
    CPureDynHandlingHandler handler;
};

TEST_F(CarryStepTest, TheInputsAngleAndStrengthGiveTheSpeedTheTurnAndTheState) {
    // The rows stay a little to either side of 120 degrees, because an angle worked out again from
    // a direction vector can round to either side of the exact limit.
    constexpr float k120 = 2.0f * kPi / 3.0f;
    struct Case {
        const char* name;
        float angle, strength;
        bool running;
        float cur;  // current = target linear speed
        // Walking expects speed * strength * (1 - share): at 30 degrees 1.5 * 1 * 0.2 = 0.3.
        // Running ignores the strength and loses only half the share: at 30 degrees 2.0 * (1 -
        // 0.4) = 1.2, and at 90 degrees 2.5 * 0.5 = 1.25. Backing up uses the backward speed,
        // negated.
        float forward, turn;
        // The running flag alone does not give Run. The last row has it set, but a speed of 2.0 is
        // a blend of (2.0 - 1.5) / (2.5 - 1.5) = 0.5 and stays in Walk, while 2.5 is a blend of 1
        // and gives Run.
        int32_t state;
    } cases[] = {
        {"strength 0.1 stops", 0.0f, 0.1f, false, 1.5f, 0.0f, 0.0f, CHeroCarryBehavior::kIdle},
        {"strength 0.1001 walks", 0.0f, 0.1001f, false, 1.5f, 1.5f * 0.1001f, 0.0f,
         CHeroCarryBehavior::kWalk},
        {"aligned, full input", 0.0f, 1.0f, false, 1.5f, 1.5f, 0.0f, CHeroCarryBehavior::kWalk},
        {"30 degrees: 0.2 of the speed", kPi / 6, 1.0f, false, 1.5f, 0.3f, 0.8f * 4.0f,
         CHeroCarryBehavior::kWalk},
        {"90 degrees turns on the spot", kPi / 2, 1.0f, false, 1.5f, 0.0f, 4.0f, CHeroCarryBehavior::kWalk},
        {"120 degrees still turns", k120 - 1e-4f, 1.0f, false, 1.5f, 0.0f, 4.0f, CHeroCarryBehavior::kWalk},
        {"above 120 backs, no turn", k120 + 0.01f, 1.0f, false, 1.5f, -1.0f, 0.0f,
         CHeroCarryBehavior::kBackward},
        {"running at 90: half speed", kPi / 2, 0.5f, true, 2.5f, 1.25f, 4.0f, CHeroCarryBehavior::kRun},
        {"running aligned, full speed", 0.0f, 0.3f, true, 2.5f, 2.5f, 0.0f, CHeroCarryBehavior::kRun},
        {"running at 30: 1 - 0.4", kPi / 6, 1.0f, true, 2.0f, 1.2f, 3.2f, CHeroCarryBehavior::kWalk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 9s make sure that the step writes its result: even the stopping row has to overwrite
        // them with zeros.
        controller.requestedVelocity = {9, 9, 9, 0};
        controller.requestedAngularVelocity = {9, 9, 9, 0};
        // Set directly and not through hand event 5, which would also change the target speeds.
        light.running = c.running ? 1 : 0;
        Walk(c.cur, c.cur);
        Step(At(c.angle), c.strength);
        EXPECT_NEAR(Forward(), c.forward, 1e-4f);
        EXPECT_NEAR(controller.requestedVelocity.x, 0.0f, 1e-6f) << "along the facing taken before the turn";
        // The table holds only the size of the turn, so its sign is dropped here.
        EXPECT_NEAR(std::fabs(Turn()), c.turn, 1e-3f);
        EXPECT_EQ(light.state, c.state);
    }
}

TEST_F(CarryStepTest, TheCurrentSpeedRampsAt3PerSecondAndAStopSetsItToTheTarget) {
    Walk(1.5f, 2.5f);
    Step(At(0), 1.0f);
    EXPECT_FLOAT_EQ(light.curLinearSpeed, 1.5f + 3.0f * kDt);
    // The blend is (1.65 - 1.5) / (2.5 - 1.5) = 0.15. It equals the speed gained only because the
    // run is exactly 1 faster than the walk.
    EXPECT_NEAR(light.walkRunBlend, 3.0f * kDt, 1e-5f);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kWalk);
    // The remaining 0.85 takes six steps of 0.15, the last one cut short. The other steps show
    // that the speed holds at the target.
    for (int i = 0; i < 20; ++i)
        Step(At(0), 1.0f);
    EXPECT_FLOAT_EQ(light.curLinearSpeed, 2.5f) << "no overshoot";
    EXPECT_FLOAT_EQ(light.walkRunBlend, 1.0f);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kRun);
    light.targetLinearSpeed = 1.5f;
    // A strength below the threshold stops him. A ramp would only have brought 2.5 down to 2.35 in
    // this step, so reaching 1.5 shows that the target was assigned outright.
    Step(At(0), 0.05f);
    EXPECT_FLOAT_EQ(light.curLinearSpeed, 1.5f);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kIdle);
}

TEST_F(CarryStepTest, EqualWalkAndRunSpeedsBlendNothingAndABackwardSpeedBelowZeroGoesForward) {
    // With both speeds equal the blend's range is zero, and dividing by it would give 0 / 0. The
    // blend has to come out as 0 and the state as Walk.
    handler.moving.linVelocityRun = handler.moving.linVelocityFwd;
    Walk(1.5f, 1.5f);
    Step(At(0), 1.0f);
    EXPECT_EQ(light.walkRunBlend, 0.0f);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kWalk);
    // Backing up negates the speed, so -0.5 becomes 0.5 forward. The state follows the sign of the
    // result, not the direction of the input.
    handler.moving.linVelocityBck = -0.5f;
    Step(At(kPi), 1.0f);
    EXPECT_NEAR(Forward(), 0.5f, 1e-5f);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kWalk);
}

// Not free to move (a hand event took it), the controller is left alone; without a handler the record's
// default speeds are used.
TEST_F(CarryStepTest, NoSteeringWhileNotFreeAndDefaultSpeedsWithoutAHandler) {
    light.moveAllowed = 0;
    controller.requestedVelocity = {7, 0, 7, 0};
    Step(At(0), 1.0f);
    EXPECT_EQ(controller.requestedVelocity.z, 7.0f);
    light.moveAllowed = 1;
    light.handling = nullptr;
    light.running = 0;
    // The expected value is read from a default-made record, so the test follows the defaults if
    // they change.
    const PureDynMovingParams defaults;
    Walk(defaults.linVelocityFwd, defaults.linVelocityFwd);
    Step(At(kPi), 1.0f);
    EXPECT_NEAR(Forward(), -defaults.linVelocityBck, 1e-5f);
}

// Events 2 and 3 allow and forbid the move whatever their flag says, and each real change puts him
// in Idle. Events 5 and 6 do read their flag.
TEST_F(CarryStepTest, TheHandEvents) {
    CCarryHandEvent on{1, nullptr};
    CCarryHandEvent off{0, nullptr};
    light.SetState(CHeroCarryBehavior::kWalk);
    EXPECT_TRUE(light.OnHandObjectEvent(2, &on)) << "already allowed: handled";
    EXPECT_EQ(light.state, CHeroCarryBehavior::kWalk) << "and nothing changes";
    EXPECT_TRUE(light.OnHandObjectEvent(3, &on));
    EXPECT_EQ(light.moveAllowed, 0);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kIdle);
    // Back to Walk first, so that the Idle seen below can only come from event 2.
    light.SetState(CHeroCarryBehavior::kWalk);
    EXPECT_TRUE(light.OnHandObjectEvent(2, &off));
    EXPECT_EQ(light.moveAllowed, 1);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kIdle);
    EXPECT_TRUE(light.OnHandObjectEvent(5, &on));
    EXPECT_EQ(light.running, 1);
    // Event 5 swaps the target speeds alone, between the run pair and the walk pair; the current
    // speed follows over the next steps.
    EXPECT_EQ(light.targetLinearSpeed, 2.5f);
    EXPECT_EQ(light.targetAngularSpeed, 2.0f);
    EXPECT_TRUE(light.OnHandObjectEvent(5, &off));
    EXPECT_EQ(light.targetLinearSpeed, 1.5f);
    EXPECT_EQ(light.targetAngularSpeed, 4.0f);
    EXPECT_TRUE(light.OnHandObjectEvent(6, &off));
    EXPECT_FALSE(light.CarryStepEnabled());
    EXPECT_FALSE(light.OnHandObjectEvent(4, &on)) << "the wish is kept, the base does not handle it";
    EXPECT_EQ(light.lockWanted, 1);
    EXPECT_FALSE(light.OnHandObjectEvent(1, &on));
    EXPECT_FALSE(light.OnHandObjectEvent(7, &on));
    EXPECT_FALSE(light.CanLockOn(-1)) << "no HSTM component";
}

TEST_F(CarryStepTest, InitAllowsTheMoveAndTheStepAndLinksNoHand) {
    // Each field starts at the opposite of what Init should leave, so a field that Init skips
    // would show.
    light.moveAllowed = 0;
    light.stepEnabled = 0;
    light.lockWanted = 1;
    // Just a non-null address to be cleared. It is not a hand link, so nothing may call through it
    // before Init has replaced it.
    light.handBehavior = reinterpret_cast<ICarryHandLink*>(&hero);
    // Without a bank Init finds no owner: the controller is not made from anything.
    light.Init();
    EXPECT_EQ(light.owner, nullptr);
    EXPECT_EQ(light.moveAllowed, 1);
    EXPECT_EQ(light.stepEnabled, 1);
    EXPECT_EQ(light.lockWanted, 0);
    EXPECT_EQ(light.handBehavior, nullptr);
}

// The carry bone: the handler's bone (bone 0 without a skeleton) times the controller's transform.
TEST_F(CarryStepTest, TheCarryBoneFollowsTheController) {
    class Placed : public CCarryPhysControllerL {
      public:
        // A plain shift without rotation, so the bone's world position is its own offset plus (2,
        // 0, 3). A turned controller would turn the offset as well.
        void GetTransform(Mat44& out) const override { out = Mat44SetTranslation({2, 0, 3, 1}); }
    } placed;
    light.controller = &placed;
    Mat44 bone, world;
    ASSERT_TRUE(GetCarryBoneMatrix(light, bone));
    ASSERT_TRUE(GetCarryBoneWorldMatrix(light, world));
    EXPECT_NEAR(world.r[3].x, bone.r[3].x + 2.0f, 1e-5f);
    EXPECT_NEAR(world.r[3].z, bone.r[3].z + 3.0f, 1e-5f);
    light.controller = &controller;
    light.owner = nullptr;
    EXPECT_FALSE(GetCarryBoneMatrix(light, bone)) << "no hero";
    light.owner = &hero;
}

// The hero owns a lock-on (HSTM): a lock wish routes the carry into state 5, which runs it as the
// sub-behaviour; while it is engaged every state asked lands in 5 with its direction states (or its hold
// while the move is not allowed); state 5 aims it 1000 ahead without a target and at the fight lock's
// target with one; the wish cleared stops it.
// The owner's components are its system behaviours.
class ComponentWorld final : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t) override { return nullptr; }
    CBehavior* FindSystemBehavior(CEntity* owner, uint32_t classCode) override {
        // A null owner gives no behaviour instead of being dereferenced.
        return owner ? owner->FindComponentByTag(classCode) : nullptr;
    }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
};

class CarryLockOnTest : public CarryStepTest {
  protected:
    CarryLockOnTest() {
        SetBehaviorWorld(&world_);
        RegisterHeroLockOnBehavior();
        hero.Init();
        lockOn.classDesc = &CHeroLockOnBehavior::s_ClassDesc;
        lockOn.owner = &hero;
        slots_[0].object = &lockOn;
        hero.systemBehaviors.items = slots_;
        hero.systemBehaviors.count = 1;
        // Off the origin on all three axes, so an aim point that ignored his position would show.
        hero.worldMatrix.r[3] = {1, 0.5f, 2, 1};
        light.owner = &hero;
        light.controller = nullptr;
    }
    // The lock-on and its slot array are destroyed before the base fixture's hero, so he must let
    // go of both here. The sub-behaviour is dropped first, while the component list and the
    // behaviour world are still in place.
    ~CarryLockOnTest() override {
        hero.fightLock.Current = nullptr;
        hero.fightLock.Armed = 0;
        entry.entity.Reset();
        light.SetSubBehavior(kNoClassCode, -1);
        hero.systemBehaviors = {};
        lockOn.owner = nullptr;
        SetBehaviorWorld(nullptr);
    }
    ComponentWorld world_;
    CHeroLockOnBehavior lockOn;
    TIdSlot<CBehavior> slots_[1];
    CEntity creature;
    CFightLockEntry entry;
};

TEST_F(CarryLockOnTest, TheWishRoutesIntoTheLockOnWhichAimsAheadOrAtTheTarget) {
    // The routing depends on this lookup, so the test stops here if the component is not found.
    ASSERT_EQ(hero.FindComponentByTag(MakeClassCode("HSTM")), &lockOn);
    light.SetState(CHeroCarryBehavior::kWalk);
    light.AfterStateUpdate();
    EXPECT_EQ(light.state, CHeroCarryBehavior::kWalk) << "no wish";
    // Entering state 5 takes the wish and the permission to move together; either one missing
    // leaves him in Walk.
    light.lockWanted = 1;
    light.moveAllowed = 0;
    light.AfterStateUpdate();
    EXPECT_EQ(light.state, CHeroCarryBehavior::kWalk) << "the move not allowed";
    light.moveAllowed = 1;
    light.AfterStateUpdate();
    EXPECT_EQ(light.state, CHeroCarryBehavior::kLockOn);
    EXPECT_EQ(light.subBehavior, &lockOn);
    ASSERT_TRUE(lockOn.modeFlags & CHeroLockOnBehavior::kEngaged);

    light.SetState(CHeroCarryBehavior::kRun);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kLockOn) << "routed";
    // The mask picks out three bits and leaves the engaged bit aside. The hold bit is in the mask
    // but not in the expected value, so it must be clear.
    EXPECT_EQ(lockOn.modeFlags & (CHeroLockOnBehavior::kUseDesiredVelocity | CHeroLockOnBehavior::kHold |
                                  CHeroLockOnBehavior::kDirectionStates),
              CHeroLockOnBehavior::kUseDesiredVelocity | CHeroLockOnBehavior::kDirectionStates);
    light.moveAllowed = 0;
    light.SetState(CHeroCarryBehavior::kRun);
    // Asking for a state again refreshes the mode: without permission to move, the hold replaces
    // the direction states.
    EXPECT_EQ(lockOn.modeFlags & (CHeroLockOnBehavior::kHold | CHeroLockOnBehavior::kDirectionStates),
              CHeroLockOnBehavior::kHold);
    light.moveAllowed = 1;

    light.UpdateState(CHeroCarryBehavior::kLockOn);
    EXPECT_EQ(hero.audioActionId, 5);
    EXPECT_EQ(lockOn.modeFlags & CHeroLockOnBehavior::kTargetMode, 0u);
    EXPECT_FLOAT_EQ(lockOn.aimPoint.x, 1.0f);
    EXPECT_FLOAT_EQ(lockOn.aimPoint.y, 0.5f);
    // 1000 ahead along +z from his own z of 2.
    EXPECT_FLOAT_EQ(lockOn.aimPoint.z, 1002.0f);
    EXPECT_EQ(lockOn.curLinearSpeed, lockOn.setup.maxLinearSpeed);
    EXPECT_EQ(light.lockedOn, 0);

    // The target is reached from the fight lock through its current entry to the entity. The
    // fixture's destructor undoes these links.
    entry.entity.value = &creature;
    hero.fightLock.Current = &entry;
    hero.fightLock.Armed = 1;
    handler.moving.linVelocityLock = 3.5f;
    handler.moving.angVelocityLock = 0.0f;  // not above 0: kept
    // A value found nowhere else in the test, so seeing it again proves that a lock speed of 0 did
    // not overwrite it.
    lockOn.curAngularSpeed = 1.25f;
    light.UpdateState(CHeroCarryBehavior::kLockOn);
    EXPECT_TRUE(lockOn.modeFlags & CHeroLockOnBehavior::kTargetMode);
    EXPECT_EQ(lockOn.target, &creature);
    EXPECT_EQ(lockOn.curLinearSpeed, 3.5f);
    EXPECT_EQ(lockOn.curAngularSpeed, 1.25f);
    EXPECT_EQ(light.lockedOn, 1);
    handler.moving.linVelocityLock = 0.0f;  // not above 0: kept as well
    // Replaces the 3.5 from the last update, so a kept speed can be told from one that was written
    // again.
    lockOn.curLinearSpeed = 0.75f;
    light.UpdateState(CHeroCarryBehavior::kLockOn);
    EXPECT_EQ(lockOn.curLinearSpeed, 0.75f);

    light.lockWanted = 0;
    light.UpdateState(CHeroCarryBehavior::kLockOn);
    EXPECT_EQ(light.subBehavior, nullptr) << "the wish cleared stops it";
    // Put back by hand, because the update above has already dropped it. Otherwise the last check
    // would pass without leaving state 5 having stopped anything.
    light.SetSubBehavior(MakeClassCode("HSTM"), -1);
    // With the wish cleared, the state asked for is no longer routed into 5.
    light.SetState(CHeroCarryBehavior::kIdle);
    EXPECT_EQ(light.state, CHeroCarryBehavior::kIdle);
    EXPECT_EQ(light.subBehavior, nullptr) << "leaving 5 stops it";
}

TEST_F(CarryStepTest, TheStateNames) {
    const char* names[] = {"Idle", "Walk", "Backward", "Push", "Run", "LockOn", "Climb"};
    // The index is the state number, so the order of the names matters. Numbers just outside the
    // range, 7 and -1, must give null.
    for (int32_t s = 0; s < 7; ++s)
        EXPECT_STREQ(light.HeroStateName(s), names[s]);
    EXPECT_EQ(light.HeroStateName(7), nullptr);
    EXPECT_EQ(light.HeroStateName(-1), nullptr);
}

}  // namespace
}  // namespace zorva::test::hero_carry
