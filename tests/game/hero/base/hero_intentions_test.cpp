/*
 * Checks how the hero turns raw input into intentions such as using a hand, healing, kicking or
 * opening the inventory. The fixture puts its own array of action records into the global input
 * device, so a test presses a button by writing to an index of that array. Tests then hang small
 * hand-built behaviours on the hero, and a query weighs the button against their class and state
 * flags, the hero's own flags and his blocked-action bytes. Some queries also clear a latch, so
 * the order of calls within a test matters. Each test leaves pointers to its locals in the hero,
 * which have to be dropped before he is destroyed.
 */
#include <gtest/gtest.h>

#include "engine/platform/input/oxdev.h"
#include "game/core/input/input_config.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/base/hero_queries.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"

namespace hero_intentions_test {
namespace {

// A main behaviour in state 0 of a class with the class flags and the state flags given.
struct Main {
    // The descriptor points at this member array and the behaviour points at the descriptor, so an
    // instance must stay where it was built. A copy would still refer to the original's members.
    CActorBehaviorStateRecord states[1] = {};
    CBehaviorClassDesc desc;
    CHeroMainBehavior behavior;
    // Class flags go into the descriptor's category mask and state flags into the single state
    // record, so a test can vary one without the other.
    Main(const char* code, uint32_t classFlags, uint64_t flags) {
        states[0].flags = flags;
        desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
        desc.code = MakeClassCode(code);
        desc.categoryMask = classFlags;
        desc.parent = &CHeroMainBehavior::s_ClassDesc;
        desc.stateCount = 1;
        desc.stateTable = states;
        behavior.classDesc = &desc;
        behavior.state = 0;
    }
};

// The same construction for a layer behaviour. It takes no class flags, because the tests here
// tell layers apart by their state flags alone.
struct Layer {
    CActorBehaviorStateRecord states[1] = {};
    CBehaviorClassDesc desc;
    CHeroLayerBehavior behavior;
    explicit Layer(uint64_t flags) {
        states[0].flags = flags;
        desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
        desc.code = MakeClassCode("HLTI");
        desc.parent = &CHeroLayerBehavior::s_ClassDesc;
        desc.stateCount = 1;
        desc.stateTable = states;
        behavior.classDesc = &desc;
        behavior.state = 0;
    }
};

// An entity that reports the type it was built with. Its other inventory answers are fixed at 0,
// so two instances differ to a query only by type.
class TypedObject : public CEntity, public IScriptInventoryObject {
  public:
    explicit TypedObject(uint16_t t) : type(t) {}
    uint16_t ObjectType() const override { return type; }
    uint16_t ObjectSubType() const override { return 0; }
    uint32_t TypeTakeCount() const override { return 0; }
    uint32_t TypeHandleCount() const override { return 0; }
    uint16_t type;
};

// Kept at namespace scope so that the camera hook, a lambda without captures, can read it. The
// fixture does not reset it, so a test that depends on the camera sets it first.
Mat44 g_camera = kMat44Identity;

class HeroIntentionsTest : public ::testing::Test {
  protected:
    // The device is global to the test program, so its table and count are saved before being
    // replaced. The configuration's range is set to the length of the array, which lets a test use
    // an action number directly as an index into it.
    void SetUp() override {
        saved_ = g_oxDev.actions;
        savedCount_ = g_oxDev.params.actionCount;
        g_oxDev.actions = actions_;
        g_oxDev.params.actionCount = kActions;
        config_.flags = CInputConfig::kComplete;
        config_.firstAction = 0;
        config_.endAction = kActions;
        hero_.inputConfig = &config_;
        hero_.heldObjects = &held_;
        CHeroCameraHooks hooks;
        hooks.currentCameraMatrix = [](Mat44& out) {
            out = g_camera;
            return true;
        };
        SetHeroCameraHooks(hooks);
    }
    // Runs after the test body has ended, when behaviours declared there are already destroyed.
    // The hero's pointers to them are nulled here so that nothing can follow them afterwards.
    void TearDown() override {
        SetHeroCameraHooks({});
        g_oxDev.actions = saved_;
        g_oxDev.params.actionCount = savedCount_;
        held_.Unlink();
        hero_.heldObjects = nullptr;
        hero_.runningBehavior = nullptr;
        for (CHeroLayerBehavior*& slot : hero_.layerBehaviors)
            slot = nullptr;
    }
    // Sets the held bit and the just-pressed bit together. No frame update runs in these tests, so
    // the press stays fresh for every later query until the record is overwritten or cleared.
    void Press(int32_t a) { actions_[a].state = kActionDown | kActionPressed; }
    void Clear() {
        for (oxDevAction& a : actions_)
            a.state = 0;
    }

    static constexpr int32_t kActions = 120;
    oxDevAction actions_[kActions];
    oxDevAction* saved_ = nullptr;
    int32_t savedCount_ = 0;
    CInputConfig config_;
    CHeroHeldObjects held_;
    // Declared last, so it is destroyed first, while the configuration and held objects it points
    // to still exist.
    VoskarEntity hero_;
};

// Use in a main state: 0x80000 needed; 0x1000 refuses unless the object's type allows it (type 1 does,
// type 5 does not); a layer with 0x40000 freezes both start and stop.
TEST_F(HeroIntentionsTest, TheHandUseFollowsTheMainStateAndTheObjectsType) {
    TypedObject pistol(1), crate(5);
    held_.entries[0].Set(nullptr, &pistol);
    const struct {
        const char* what;
        uint64_t mainFlags;
        CEntity* object;
        // The stop answer is taken with the button still down, so true here means that the main
        // state or the object's type ends the use, not a release. Without an object both answers
        // are false.
        bool start, stopWhenHeld;
    } cases[] = {
        {"hands allowed", 0x80000, &pistol, true, false},
        {"restricted, allowed type", 0x81000, &pistol, true, false},
        {"restricted, other type", 0x81000, &crate, false, true},
        {"hands not allowed", 0, &pistol, false, true},
        {"no object", 0x80000, nullptr, false, false},
    };
    for (const auto& c : cases) {
        // Rebuilt on each pass, so the hero's pointer goes stale when the pass ends. The next pass
        // replaces it, and it is nulled after the loop before any further query.
        Main main("HMTS", 0, c.mainFlags);
        hero_.runningBehavior = &main.behavior;
        Clear();
        // Only the pistol sits in a hand entry. The crate and the null object are in none, so
        // action 64 is pressed for them instead.
        Press(c.object == &pistol ? 63 : 64);  // the left hand's entry uses action 63
        EXPECT_EQ(hero_.WantsHandUseStart(c.object), c.start) << c.what;
        EXPECT_EQ(hero_.WantsHandUseStop(c.object), c.stopWhenHeld) << c.what;
    }
    hero_.runningBehavior = nullptr;
    Clear();
    EXPECT_TRUE(hero_.WantsHandUseStop(&pistol)) << "released";
    // The button is still up, so the stop answer flips from true to false through this layer
    // alone. The press that follows shows that it holds back a start as well.
    Layer frozen(0x40000);
    hero_.layerBehaviors[1] = &frozen.behavior;
    EXPECT_FALSE(hero_.WantsHandUseStop(&pistol));
    Press(63);
    EXPECT_FALSE(hero_.WantsHandUseStart(&pistol));
    // The layer is removed while action 63 stays pressed, which leaves the blocked byte as the
    // only new reason for the refusal.
    hero_.layerBehaviors[1] = nullptr;
    hero_.blockedActions[kBlockUseObject] = 1;
    EXPECT_FALSE(hero_.WantsHandUseStart(&pistol));
}

TEST_F(HeroIntentionsTest, HealingNeedsTheMainsHighFlagEveryLayersFlagAndNoInventoryButton) {
    Press(111);
    EXPECT_TRUE(hero_.WantsHealingMode());
    Main walking("HMTH", 0, 0x1);
    hero_.runningBehavior = &walking.behavior;
    EXPECT_FALSE(hero_.WantsHealingMode());
    // This flag is bit 32, beyond the reach of a 32-bit integer, so state flags have to be carried
    // as 64-bit values the whole way.
    Main healing("HMTH", 0, 0x100000000ull);
    hero_.runningBehavior = &healing.behavior;
    EXPECT_TRUE(hero_.WantsHealingMode());
    // Empty slots do not count against healing, but each occupied one needs 0x200000. With ready
    // in slot 0 and busy in slot 3 the answer is false although slot 0 still agrees.
    Layer ready(0x200000), busy(0x1);
    hero_.layerBehaviors[0] = &ready.behavior;
    EXPECT_TRUE(hero_.WantsHealingMode());
    hero_.layerBehaviors[3] = &busy.behavior;
    EXPECT_FALSE(hero_.WantsHealingMode());
    hero_.layerBehaviors[3] = nullptr;
    // Holding action 29 is enough to refuse, without a fresh press. It is released again below so
    // that the last refusal can only come from the blocked byte.
    actions_[29].state = kActionDown;
    EXPECT_FALSE(hero_.WantsHealingMode());
    actions_[29].state = 0;
    hero_.blockedActions[kBlockHealingMode] = 1;
    EXPECT_FALSE(hero_.WantsHealingMode());
}

TEST_F(HeroIntentionsTest, TheSubjectiveViewToggleNeedsAMainThatAllowsIt) {
    Press(45);
    EXPECT_FALSE(hero_.WantsSubjectiveView()) << "no main behaviour";
    // The class must carry 0x8 and the state must not carry 0x8000000. The first main fails on the
    // missing class flag, the third on the state flag, and the second passes both.
    Main plain("HMTV", 0, 0), allowing("HMTV", 0x8, 0), refusing("HMTV", 0x8, 0x8000000);
    hero_.runningBehavior = &plain.behavior;
    EXPECT_FALSE(hero_.WantsSubjectiveView());
    hero_.runningBehavior = &refusing.behavior;
    EXPECT_FALSE(hero_.WantsSubjectiveView());
    hero_.runningBehavior = &allowing.behavior;
    EXPECT_TRUE(hero_.WantsSubjectiveView());
    // On a layer the state flag 0x8 refuses the view, whereas the same value in the main's class
    // flags permits it.
    Layer aiming(0x8);
    hero_.layerBehaviors[0] = &aiming.behavior;
    EXPECT_FALSE(hero_.WantsSubjectiveView());
    hero_.layerBehaviors[0] = nullptr;
    Clear();
    EXPECT_FALSE(hero_.WantsSubjectiveView());
    // With the button cleared, hero flag 0x8 alone keeps the answer true. Adding 0x10 turns it
    // false again, with the same main still running.
    hero_.heroFlags = 0x8;  // already in it
    EXPECT_TRUE(hero_.WantsSubjectiveView());
    hero_.heroFlags = 0x8 | 0x10;
    EXPECT_FALSE(hero_.WantsSubjectiveView());
}

// The forward input is the camera's up axis times the stick, flattened against the hero's forward axis
// and read along his up axis; its latch answers 0 until the input is exactly 0.
TEST_F(HeroIntentionsTest, TheForwardInputAndItsLatch) {
    g_camera = kMat44Identity;
    EXPECT_FLOAT_EQ(hero_.GetForwardInput(), 0.0f);
    // The stick is at rest, so the query returns 0 either way. What shows the latch at work is
    // that the call itself clears the bit.
    hero_.heroFlags2 = kHeroForwardLatch;
    EXPECT_FLOAT_EQ(hero_.GetForwardInput(), 0.0f);
    EXPECT_EQ(hero_.heroFlags2 & kHeroForwardLatch, 0u) << "cleared at an exact 0";
    // Without a configuration the input queries answer 0.
    hero_.inputConfig = nullptr;
    EXPECT_FLOAT_EQ(hero_.GetForwardInput(), 0.0f);
    EXPECT_FLOAT_EQ(hero_.GetHandleStickX(), 0.0f);
}

// The stick axes are the stick's own (right, up), scaled by its magnitude, whatever its direction in the
// world: a push to the right under a camera that turns it toward -x still reads +x.
TEST_F(HeroIntentionsTest, TheStickAxesAreTheSticksOwnNotItsWorldDirection) {
    // The local direction gives 1 * 0.5 = 0.5 on x. Reading the world direction instead would give
    // -0.5, so the opposite signs reveal which vector is used.
    config_.moveStick.magnitude = 0.5f;
    config_.moveStick.localDir.direction = {1, 0, 0, 0};
    config_.moveStick.localDir.length = 0.5f;
    config_.moveStick.worldOut.direction = {-1, 0, 0, 0};
    EXPECT_FLOAT_EQ(hero_.GetStickX(), 0.5f);
    EXPECT_FLOAT_EQ(hero_.GetStickY(), 0.0f);
    // The vertical axis comes from z of the local direction: -1 * 0.5 = -0.5. The world vector
    // again points the other way.
    config_.moveStick.localDir.direction = {0, 0, -1, 0};
    config_.moveStick.worldOut.direction = {0, 0, 1, 0};
    EXPECT_FLOAT_EQ(hero_.GetStickX(), 0.0f);
    EXPECT_FLOAT_EQ(hero_.GetStickY(), -0.5f) << "pulled down";
    hero_.inputConfig = nullptr;
    EXPECT_FLOAT_EQ(hero_.GetStickY(), 0.0f);
}

TEST_F(HeroIntentionsTest, TheFissureRideIsLeftByAStickOrRunWithADirection) {
    // The two mains differ only in their class code; flags and state are the same.
    Main ride("HMFI", 0, 0), other("HMFJ", 0, 0);
    hero_.runningBehavior = &other.behavior;
    EXPECT_FALSE(hero_.WantsLeaveFissure());
    hero_.runningBehavior = &ride.behavior;
    // With the ride running but neither stick nor button touched, both leave queries refuse.
    EXPECT_FALSE(hero_.WantsLeaveFissure());
    EXPECT_FALSE(hero_.WantsLeaveFissureLeft());
    Layer holding(0x1), moving(0x2);
    hero_.layerBehaviors[1] = &holding.behavior;
    EXPECT_FALSE(hero_.WantsLeaveFissure());
    hero_.layerBehaviors[2] = &moving.behavior;
    actions_[4].state = kActionDown;
    EXPECT_FALSE(hero_.WantsLeaveFissure()) << "a layer not at rest";
}

TEST_F(HeroIntentionsTest, TheVehicleAndSimpleButtonQueries) {
    // One button serves both vehicle queries, but each has its own blocked byte. Blocking the
    // eject leaves the exit available until that is blocked too.
    Press(26);
    EXPECT_TRUE(hero_.WantsEjectFromVehicle());
    EXPECT_TRUE(hero_.WantsExitVehicle());
    hero_.blockedActions[kBlockEjectFromCar] = 1;
    EXPECT_FALSE(hero_.WantsEjectFromVehicle());
    EXPECT_TRUE(hero_.WantsExitVehicle());
    hero_.blockedActions[kBlockExitFromCar] = 1;
    EXPECT_FALSE(hero_.WantsExitVehicle());
    Press(71);
    EXPECT_TRUE(hero_.WantsReload());
    // Action 71 remains pressed, so the answer changes only because a main behaviour is now
    // running whose state has just flag 0x1.
    Main walking("HMTR", 0, 0x1);
    hero_.runningBehavior = &walking.behavior;
    EXPECT_FALSE(hero_.WantsReload()) << "a main state without hand actions";
    Press(9);
    Main kicking("HMTK", 0, 0);
    hero_.runningBehavior = &kicking.behavior;
    EXPECT_FALSE(hero_.WantsKick()) << "a main behaviour that searches no kick target";
    Press(66);
    EXPECT_TRUE(hero_.IsHandleHeld());
    hero_.blockedActions[kBlockHandle] = 1;
    EXPECT_FALSE(hero_.IsHandleHeld());
    // The two flags work in opposite ways. The forced flag makes the query true, while the latch
    // makes it false and is cleared by that same call, leaving the word at 0.
    hero_.heroFlags2 = kHeroEyesForced;
    EXPECT_TRUE(hero_.IsEyesControlHeld());
    hero_.heroFlags2 = kHeroEyesLatch;
    EXPECT_FALSE(hero_.IsEyesControlHeld());
    EXPECT_EQ(hero_.heroFlags2, 0u);
}

TEST_F(HeroIntentionsTest, TheInventoryLatchIsConsumedWhenTheMainOffersTheInventory) {
    // A refusal must not use up the latch: the true answer below relies on this same bit, which is
    // not set again in between.
    hero_.heroFlags = kHeroInventoryLatch;
    EXPECT_FALSE(hero_.WantsInventory()) << "no main behaviour";
    Main walking("HMTI", 0x4, 0x80);
    hero_.runningBehavior = &walking.behavior;
    EXPECT_TRUE(hero_.WantsInventory());
    EXPECT_FALSE(hero_.WantsInventory());
    // The successful query cleared the latch, so it is set afresh to show that a layer's refusal
    // leaves it in place.
    hero_.heroFlags = kHeroInventoryLatch;
    Layer busy(0x1);
    hero_.layerBehaviors[1] = &busy.behavior;
    EXPECT_FALSE(hero_.WantsInventory());
    EXPECT_NE(hero_.heroFlags & kHeroInventoryLatch, 0u);
}

// A main behaviour whose target search answers the entity the test gives it, counting its searches.
class KickingMain : public CHeroMainBehavior {
  public:
    CEntity* SelectKickTarget() override {
        // The count lets the test prove that a search was skipped, which a false answer alone
        // could not show.
        ++searches;
        return target;
    }
    CEntity* target = nullptr;
    int32_t searches = 0;
};

// A world in which the ray from the hero to the target is blocked or free as the test says.
class KickRay : public CHeroActionServices {
  public:
    bool RayBlocked(const Vec4& from, const Vec4& to, const CEntity* hero,
                    const CEntity* target) const override {
        rayFrom = from;
        rayTo = to;
        rayHero = hero;
        rayTarget = target;
        return blocked;
    }
    bool blocked = false;
    // The overridden method is const, so the recorded arguments have to be mutable.
    mutable Vec4 rayFrom = {}, rayTo = {};
    mutable const CEntity* rayHero = nullptr;
    mutable const CEntity* rayTarget = nullptr;
};

// The kick button asks the main behaviour's search only once every earlier test passed; a target is needed,
// the ray from him to it must be free, and in the subjective view a type-14 object in the left hand or a
// type 6 or 1 in the right refuses the kick.
TEST_F(HeroIntentionsTest, TheKickNeedsASearchedTargetAFreeRayAndNoForbiddingHandObject) {
    // Built by hand because the Main helper holds a plain main behaviour, and this test needs the
    // subclass with its own target search.
    CActorBehaviorStateRecord states[1] = {};
    states[0].flags = kHeroStateKickReady;
    CBehaviorClassDesc desc;
    desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    desc.code = MakeClassCode("HMTK");
    desc.parent = &CHeroMainBehavior::s_ClassDesc;
    desc.stateCount = 1;
    desc.stateTable = states;
    KickingMain main;
    main.classDesc = &desc;
    main.state = 0;
    hero_.runningBehavior = &main;
    KickRay ray;
    // The services pointer is global and refers to a local, and the fixture's teardown does not
    // reset it. It is nulled at the end of this test, which a failed EXPECT still reaches.
    SetHeroActionServices(&ray);
    CEntity ratz;
    // Row 3 of the world matrix holds the position. The hero stands at x = 1 and the target at z =
    // 2, so the recorded ray ends show which entity supplied which point.
    ratz.worldMatrix.r[3] = {0, 0, 2, 1};
    hero_.worldMatrix.r[3] = {1, 0, 0, 1};

    EXPECT_FALSE(hero_.WantsKick()) << "not pressed";
    EXPECT_EQ(main.searches, 0) << "no search without the button";
    Press(9);
    EXPECT_FALSE(hero_.WantsKick()) << "no target";
    EXPECT_EQ(main.searches, 1);
    main.target = &ratz;
    EXPECT_TRUE(hero_.WantsKick());
    EXPECT_EQ(ray.rayFrom.x, 1.0f);
    EXPECT_EQ(ray.rayTo.z, 2.0f);
    EXPECT_EQ(ray.rayHero, &hero_);
    EXPECT_EQ(ray.rayTarget, &ratz);
    ray.blocked = true;
    EXPECT_FALSE(hero_.WantsKick()) << "something between him and the target";
    ray.blocked = false;

    TypedObject lamp(14), pistol(1), rifle(6), other(5);
    // A type forbids the kick only in its own hand and only in the subjective view. Lamp left is
    // refused and pistol right is refused, but the last row swaps them and the kick goes through.
    const struct {
        CEntity *left, *right;
        bool subjective, kicks;
    } cases[] = {
        {&lamp, nullptr, true, false}, {nullptr, &pistol, true, false}, {nullptr, &rifle, true, false},
        {&lamp, nullptr, false, true}, {nullptr, &pistol, false, true}, {&other, &other, true, true},
        {&pistol, &lamp, true, true},
    };
    for (const auto& c : cases) {
        held_.entries[0].Set(nullptr, c.left);
        held_.entries[1].Set(nullptr, c.right);
        hero_.heroFlags = c.subjective ? kHeroSubjectiveView : 0u;
        EXPECT_EQ(hero_.WantsKick(), c.kicks) << (c.left ? c.left : c.right) << " " << c.subjective;
    }
    hero_.heroFlags = 0;
    // Emptied here, while the objects in the entries are still alive.
    held_.Unlink();
    SetHeroActionServices(nullptr);
}

}  // namespace
}  // namespace hero_intentions_test
