// The firearm hand on a hero without a scene: a real weapon object with its ammunition, boxes of
// cartridges found as the pockets would be searched, the subjective view and the fire button set by the test.
#include "game/hero/hands/weapons/weapon_behavior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/npc/hotpoints/hot_points.h"
#include "tests/game/inventory/tools/tools_test_support.h"

namespace weapon_behavior_test {
namespace {

using zorva::test::Container;

// Answers what the behavior asks of the game from plain fields, and records what it asks for in
// viewAsked, variables and removed. A test changes a field between two frames to play the camera,
// the button or the pockets.
class TestWeaponHand : public CHeroWeaponBehavior {
  public:
    bool InView() const override { return view; }
    bool SubjectiveCameraQueued() const override { return queued; }
    bool UseHeld() const override { return held; }
    bool InfiniteAmmo() const override { return infinite; }
    float FrameTime() const override { return 0.05f; }
    // Hand animations count as finished at once, so a state that waits for its layer, such as the
    // reload or the empty click, is left in the next Manage.
    bool HandLayerEnded() const override { return true; }
    bool HeroWants(int32_t) const override { return false; }
    void SetHandLayerSpeed(float) override {}
    void AskForView() override { ++viewAsked; }
    Mat44 HeadBoneMatrix() const override { return head ? *head : CHeroWeaponBehavior::HeadBoneMatrix(); }
    void SetAnimVariable(const char* name, float value) override { variables[name] = value; }
    // Walks the pockets as a running comparison: IsAmmoBoxFor gets the best box so far along with
    // the next one. Bit 0 of its answer makes that box the new best and bit 1 ends the walk. Bit 0
    // is handled first, so an answer with both bits set still keeps the box. With no match the
    // result is null, which the hand takes as no ammunition.
    CInventoryObject* FindAmmoBox(CWeaponObject* weapon) const override {
        static const CInventoryData data;
        CInventoryObject* best = nullptr;
        for (CInventoryObject* box : pockets) {
            const uint32_t answer = IsAmmoBoxFor(data, box, best, weapon);
            if (answer & 1) best = box;
            if (answer & 2) break;
        }
        return best;
    }
    // The box must also leave pockets, or the next FindAmmoBox of the same reload would be offered
    // the emptied box again. The object itself is not destroyed here, so a test can still compare
    // its address in removed.
    void RemoveAmmoBox(CInventoryObject* box) override {
        removed.push_back(box);
        std::erase(pockets, box);
    }

    bool view = false, queued = false, held = false, infinite = false;
    const Mat44* head = nullptr;  // the head bone's world matrix, when set
    int32_t viewAsked = 0;
    std::map<std::string, float> variables;
    std::vector<CInventoryObject*> pockets;
    std::vector<CInventoryObject*> removed;
};

class WeaponHandTest : public zorva::test::ToolsTest {
  protected:
    WeaponHandTest() {
        RegisterHeroWeaponBehaviors();
        // The same step as TestWeaponHand::FrameTime, which the frame counts in the tests below
        // are worked out from.
        frameTime = 0.05f;
        hand.classDesc = &CHeroWeaponBehavior::s_DeagleClass;
        hand.Init();
        InitShots(8);
    }
    ~WeaponHandTest() override { TermShots(); }

    // The id grows with the number of objects made so far, so several pistols in one test get
    // different ids. The last Container argument is the room for cartridges: a reload stops at 12.
    CWeaponObject& Pistol(int bullets) {
        CWeaponObject& weapon = Make<CWeaponObject>(0x5750 + uint64_t(objects.size()),
                                                    Container(1, zorva::test::Units(bullets), 12));
        weapon.Init();
        return weapon;
    }
    // A box of cartridges: one box of the given count.
    CInventoryObject& Box(int cartridges) {
        // One unit whose cartridge count comes from MaxAmmoPerBox; Init must run before Cartridges
        // can read that count from the box's content.
        CInventoryObject& box =
            Make<CInventoryObject>(0x5800 + uint64_t(objects.size()),
                                   Container(8,
                                             R"({"name": "StartingSubType", "type": "SINT32", "value": 0},
                         {"name": "StartingNumUnits", "type": "SINT32", "value": 1},
                         {"name": "MaxAmmoPerBox", "type": "SINT32", "value": )" +
                                                 std::to_string(cartridges) + "}",
                                             1));
        box.Init();
        return box;
    }
    // Uses the content found without a null check, so it is meant for objects made by Box.
    static int Cartridges(CInventoryObject& box) {
        return static_cast<CAmmoBoxContent*>(box.contents->FindByType(ECONTENT_TYPE_AmmoBox))->bulletsHeld;
    }
    static int Bullets(CWeaponObject& weapon) { return weapon.Ammo()->GetUnitCount(); }
    // The state is set after the object is taken, so the hand starts from kReady whatever state it
    // was in before. A test that starts inside the view sets kReadyInView after this call.
    void Hold(CWeaponObject& weapon) {
        hand.SetHeldObject(&weapon);
        hand.state = CHeroWeaponBehavior::kReady;
    }
    // One game frame: the hand decides first, then the weapons run their own Manage. The cast
    // skips the cartridge boxes, which share the objects list with the weapons.
    void Frame() {
        hand.Manage();
        for (auto& object : objects)
            if (auto* weapon = dynamic_cast<CWeaponObject*>(object.get())) weapon->Manage();
    }

    TestWeaponHand hand;
};

TEST_F(WeaponHandTest, AFireRequestOutsideTheViewWaitsForTheViewAndFiresItsDelayLater) {
    CWeaponObject& pistol = Pistol(6);
    Hold(pistol);
    // The button has to stay down through the whole wait, since a release during kPreShot cancels
    // the shot.
    hand.held = true;
    ASSERT_TRUE(hand.SendHandEvent(2, 1));
    EXPECT_EQ(hand.state, CHeroWeaponBehavior::kReady) << "no state change outside the view";
    EXPECT_EQ(hand.viewAsked, 1);
    EXPECT_FLOAT_EQ(hand.shotDelay, 0.1f);
    Frame();
    EXPECT_EQ(hand.waitingForView, 1);
    hand.view = true;
    Frame();
    // The frame that finds the view enters kPreShot without using up any of the delay. The 0.1 s
    // then goes 0.1, 0.05, 0 over the next two frames, and the second of them fires.
    ASSERT_EQ(hand.state, CHeroWeaponBehavior::kPreShot);
    Frame();
    EXPECT_EQ(hand.state, CHeroWeaponBehavior::kPreShot) << "0.05 s of the delay left";
    EXPECT_EQ(Bullets(pistol), 6);
    Frame();
    EXPECT_EQ(hand.state, CHeroWeaponBehavior::kFiring) << "the shot leaves 0.1 s after the view came";
    EXPECT_EQ(Bullets(pistol), 5);
    EXPECT_EQ(hand.firearmStance, 2);
}

// A restarted hand forgets the shot it was waiting to fire: its own state goes with the hand base's.
TEST_F(WeaponHandTest, ARestartedHandForgetsTheShotItWasWaitingToFire) {
    CWeaponObject& pistol = Pistol(6);
    Hold(pistol);
    hand.held = true;
    ASSERT_TRUE(hand.SendHandEvent(2, 1));
    Frame();
    ASSERT_EQ(hand.waitingForView, 1);
    hand.Restart();
    EXPECT_EQ(hand.waitingForView, 0);
    // A delay of -1 means that no shot is waiting; 0 could not say so, because a waiting shot
    // counts down towards it.
    EXPECT_FLOAT_EQ(hand.shotDelay, -1.0f);
    EXPECT_EQ(hand.PendingHandRequest, 0);
    // Back in his hand and in the view, the pistol fires only when asked again.
    Hold(pistol);
    // The button is still held here, and three frames in the view are as many as the delayed shot
    // of the test above needed to leave. A remembered shot would therefore show in the bullet
    // count.
    hand.view = true;
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(Bullets(pistol), 6) << "the forgotten shot was fired";
}

TEST_F(WeaponHandTest, TheDelayedShotIsDroppedWhenTheHeroIsNotTakenIntoTheView) {
    VoskarEntity hero;
    hero.classDesc = &VoskarEntity::s_ClassDesc;
    hand.owner = &hero;
    CWeaponObject& pistol = Pistol(6);
    Hold(pistol);
    ASSERT_TRUE(hand.SendHandEvent(2, 1));
    Frame();  // waiting from now on
    // While it waits, the hand reads this flag of its owner as the sign that he is on his way into
    // the view. With the flag gone, the wait ends and the request is given up along with the
    // delay.
    hero.heroFlags &= ~CHeroWeaponBehavior::kViewEntering;
    Frame();
    EXPECT_EQ(hand.shotDelay, -1.0f);
    EXPECT_EQ(hand.waitingForView, 0);
    EXPECT_EQ(hand.PendingHandRequest, 0);
    // Back in his hand and in the view, the pistol fires only when asked again.
    Hold(pistol);
    hand.view = true;
    Frame();
    EXPECT_EQ(hand.state, CHeroWeaponBehavior::kReadyInView) << "no shot is left to fire";
    EXPECT_EQ(Bullets(pistol), 6);
    // The hero is a local and dies before the fixture's hand, so the hand must not keep pointing
    // at him.
    hand.owner = nullptr;
}

TEST_F(WeaponHandTest, ReleasingFireBeforeTheDelayInTheViewCancelsTheShot) {
    CWeaponObject& pistol = Pistol(6);
    Hold(pistol);
    hand.held = true;
    hand.SendHandEvent(2, 1);
    hand.view = true;
    Frame();
    ASSERT_EQ(hand.state, CHeroWeaponBehavior::kPreShot);
    // Released while the delay is still running: kPreShot goes back to the view's ready state
    // instead of on to kFiring, and the pending request is cleared with it.
    hand.held = false;
    Frame();
    EXPECT_EQ(hand.state, CHeroWeaponBehavior::kReadyInView);
    EXPECT_EQ(Bullets(pistol), 6);
    EXPECT_EQ(hand.PendingHandRequest, 0);
}

TEST_F(WeaponHandTest, HeldFireShootsAtTheWeaponsRateAndReleaseReturnsToTheViewsReadyState) {
    CWeaponObject& pistol = Pistol(6);
    Hold(pistol);
    hand.view = true;
    hand.held = true;
    hand.state = CHeroWeaponBehavior::kReadyInView;
    ASSERT_TRUE(hand.SendHandEvent(2, 1));
    ASSERT_EQ(hand.state, CHeroWeaponBehavior::kPreShot);
    // 0.3 s between shots at 0.05 s a frame: two shots in the first nine frames.
    for (int frame = 0; frame < 9; ++frame)
        Frame();
    EXPECT_EQ(Bullets(pistol), 4);
    hand.held = false;
    Frame();
    Frame();
    EXPECT_EQ(hand.state, CHeroWeaponBehavior::kReadyInView);
    // Ten frames are 0.5 s, longer than the 0.3 s between shots, so a shot still due would fall
    // within them.
    for (int frame = 0; frame < 10; ++frame)
        Frame();
    EXPECT_EQ(Bullets(pistol), 4) << "no shot without fire held";
}

TEST_F(WeaponHandTest, AnEmptyWeaponReloadsFromABoxOrClicksWhenThereIsNone) {
    struct Case {
        const char* what;
        bool withBox;
        int32_t state;
        int bullets;
    };
    const Case cases[] = {{"no box: the empty click", false, CHeroWeaponBehavior::kEmptyClick, 0},
                          {"a box of 5: the reload", true, CHeroWeaponBehavior::kReloading, 5}};
    for (const Case& c : cases) {
        // A new hero for each case, so that the audio action of the click is not carried over into
        // the reload's case.
        VoskarEntity hero;
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hand.owner = &hero;
        CWeaponObject& pistol = Pistol(0);
        Hold(pistol);
        hand.pockets.clear();
        if (c.withBox) hand.pockets.push_back(&Box(5));
        hand.view = true;
        hand.held = true;
        // Set back to -1 in each case, so that a 27 found afterwards was written by this case's
        // click.
        hand.heroHandAction = -1;
        hand.state = CHeroWeaponBehavior::kReadyInView;
        // The request is accepted even with an empty weapon; the next frame chooses between the
        // reload and the click. The cartridges are moved as the reload starts, which is why the 5
        // bullets are there while the state is still kReloading.
        ASSERT_TRUE(hand.SendHandEvent(2, 1)) << c.what;
        Frame();
        EXPECT_EQ(hand.state, c.state) << c.what;
        EXPECT_EQ(Bullets(pistol), c.bullets) << c.what;
        EXPECT_EQ(hand.heroHandAction, c.withBox ? -1 : 27) << c.what;
        // The click is the hero's audio action of the frame: what the AI hears of him.
        EXPECT_EQ(hero.audioActionId, c.withBox ? 0 : 27) << c.what;
        Frame();
        EXPECT_EQ(hand.state, CHeroWeaponBehavior::kReadyInView) << c.what << ": back once its layer ends";
        hand.owner = nullptr;
    }
}

TEST_F(WeaponHandTest, TheReloadEmptiesTheBoxWithFewestCartridgesFirstAndRemovesEmptiedBoxes) {
    CWeaponObject& pistol = Pistol(0);
    Hold(pistol);
    CInventoryObject& five = Box(5);
    CInventoryObject& two = Box(2);
    CInventoryObject& nine = Box(9);
    // Listed out of order on purpose of the check: taken in list order, the 5 would be emptied
    // before the 2, and removed would read five, two.
    hand.pockets = {&five, &two, &nine};
    // Unlike an empty weapon's fire request, event 24 reloads within the call itself, with no
    // Manage needed. Its second argument is kept as the pending request.
    ASSERT_TRUE(hand.SendHandEvent(24, 7));
    EXPECT_EQ(hand.state, CHeroWeaponBehavior::kReloading);
    EXPECT_EQ(hand.PendingHandRequest, 7);
    // 2, then 5, then 5 of the 9: the pistol holds 12.
    EXPECT_EQ(Bullets(pistol), 12);
    EXPECT_EQ(hand.removed, (std::vector<CInventoryObject*>{&two, &five}));
    EXPECT_EQ(Cartridges(nine), 4);
    // Full: no box is emptied into it again, and a box of 9 then of 4 is left for the next reload.
    EXPECT_FALSE(hand.Reload());
}

TEST_F(WeaponHandTest, ABoxWhoseCountReadsNegativeGivesNothingAndIsRemoved) {
    CWeaponObject& pistol = Pistol(0);
    Hold(pistol);
    CInventoryObject& broken = Box(3);
    // Written straight into the content after Init. As the lowest count, -4 is picked before the
    // 3; it must add nothing rather than take 4 away, and the box must go, or the search would
    // keep finding it.
    static_cast<CAmmoBoxContent*>(broken.contents->FindByType(ECONTENT_TYPE_AmmoBox))->bulletsHeld = -4;
    CInventoryObject& three = Box(3);
    hand.pockets = {&broken, &three};
    ASSERT_TRUE(hand.SendHandEvent(24, 7));
    EXPECT_EQ(Bullets(pistol), 3) << "only the readable box gives cartridges";
    EXPECT_EQ(hand.removed, (std::vector<CInventoryObject*>{&broken, &three}));
}

TEST_F(WeaponHandTest, WithoutBoxesTheReloadIsRefusedAndInfiniteAmmunitionAlwaysFillsTheWeapon) {
    CWeaponObject& pistol = Pistol(3);
    Hold(pistol);
    EXPECT_FALSE(hand.SendHandEvent(24, 7)) << "no box";
    // The pockets stay empty: the weapon goes from 3 to 12 without a box being looked for or
    // removed.
    hand.infinite = true;
    ASSERT_TRUE(hand.SendHandEvent(24, 7));
    EXPECT_EQ(Bullets(pistol), 12);
    EXPECT_EQ(hand.state, CHeroWeaponBehavior::kReloading);
}

// The animation variable reads the opposite of its name: 1 with cartridges left, 0 with none or
// with no ammunition content.
TEST_F(WeaponHandTest, WeaponEmptyIsOneWhileAmmunitionRemains) {
    struct Case {
        int bullets;  // -1: no ammunition content
        float value;
    };
    for (const Case& c : {Case{3, 1.0f}, Case{0, 0.0f}, Case{-1, 0.0f}}) {
        CWeaponObject& weapon =
            c.bullets < 0
                ? Make<CWeaponObject>(0x5900, R"({"name": "Damages", "type": "FLOAT", "value": 40.0})")
                : Pistol(c.bullets);
        weapon.Init();
        Hold(weapon);
        // The state is entered directly, without a fire request, because the variable is written
        // by its Manage. The map keeps the 1.0 of the first case, so the 0.0 of the second has to
        // be written anew.
        hand.state = CHeroWeaponBehavior::kEmptyClick;
        hand.Manage();
        EXPECT_EQ(hand.variables["$_WeaponEmpty"], c.value) << c.bullets << " bullets";
    }
}

TEST_F(WeaponHandTest, FireIsRefusedWhileTheSubjectiveCameraIsQueued) {
    CWeaponObject& pistol = Pistol(6);
    Hold(pistol);
    hand.queued = true;
    // A refused request leaves nothing behind that blocks the hand: the same call succeeds as soon
    // as the camera is no longer queued.
    EXPECT_FALSE(hand.SendHandEvent(2, 1));
    hand.queued = false;
    EXPECT_TRUE(hand.SendHandEvent(2, 1));
}

// ---- The lock search over the hot points ----------------------------------------------------------------

// Points of the given attribute kinds, each point with one valid attribute, all at the owner's position.
std::string PointsOfKinds(const std::vector<int>& kinds) {
    // Kept across calls, so each attribute gets type names of its own, such as WLK1 with WLK1T,
    // then WLK2 with WLK2T.
    static int layout = 0;
    std::string points;
    // Points come out in the order of the kinds, which fixes their numbers: {3, 6} makes the point
    // of kind 6 the second. An empty list gives an empty array, an entity without points.
    for (int kind : kinds) {
        const std::string name = "WLK" + std::to_string(++layout);
        if (!points.empty()) points += ", ";
        points += R"({"children": [{"name": "Attributes", "type": "VIRTUAL", "array": true, "values": [)"
                  R"({"name": "", "type": ")" +
                  name + R"(", "children": [{"name": "if", "type": "SINT32", "value": )" +
                  std::to_string(kind) + R"(}, {"name": "then", "type": ")" + name +
                  R"(T", "children": [{"name": "IsValidAtStart", "type": "BOOL", "value": true}]}]}]},)"
                  R"( {"name": "Radius", "type": "FLOAT", "value": 0.0}]})";
    }
    return R"({"name": "Points", "type": "HotPoint", "array": true, "values": [)" + points + "]}";
}

// What blocks the line of sight: the first entity listed whose z lies between the eye and the point.
std::vector<const CEntity*>* s_walls = nullptr;
// Looks along z alone, so a wall blocks whatever its x and y are, and only for rays that go
// towards +z. From an eye at z 0 to a point at z 8, a wall at z 5 lies in 0 < 5 < 8 and blocks.
bool WallRay(const Vec4& origin, const Vec4& direction, float length, uint32_t, CHotPointRayHit& hit) {
    for (const CEntity* wall : *s_walls) {
        const float z = wall->worldMatrix.r[3].z;
        if (direction.z > 0.0f && z > origin.z && z < origin.z + direction.z * length) {
            hit.entity = wall;
            hit.position = wall->worldMatrix.r[3];
            return true;
        }
    }
    return false;
}

class WeaponLockTest : public WeaponHandTest {
  protected:
    WeaponLockTest() {
        InstallHotPoints();
        s_walls = &walls;
        // The search takes a plain function without the fixture, hence the list of walls reached
        // through s_walls, which must be set for as long as this ray may be cast.
        hand.firstViewSearch.filterContext.cast = &WallRay;
        // His head bone's downward axis looks along +z, 1.6 m up at the origin.
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.worldMatrix.r[1] = {0, 0, -1, 0};
        hero.worldMatrix.r[2] = {0, 1, 0, 0};
        hero.worldMatrix.r[3] = {0, 1.6f, 0, 1};
        hand.owner = &hero;
    }
    ~WeaponLockTest() override {
        // The owner, the entities' lists and their manager are undone here while the members still
        // exist; each entity leaves its lists before it loses its manager and is destroyed.
        hand.owner = nullptr;
        for (auto& entity : targets) {
            for (uint32_t k = 0; k < kClientLists; ++k)
                entity->LeaveList(k);
            entity->SetManager(nullptr);
        }
        targets.clear();
        g_CompEntHotPointManager.ClearList();
        s_walls = nullptr;
    }

    CEntity& Target(const Vec4& p, const std::vector<int>& kinds) {
        targets.push_back(std::make_unique<CEntity>());
        CEntity& entity = *targets.back();
        entity.classDesc = &CEntity::s_ClassDesc;
        entity.name = "LockTarget";
        // The position, manager, enabled flag, list permissions and hot points are all set up
        // before JoinList at the end, so the entity enters the list complete.
        entity.worldMatrix.r[3] = p;
        entity.SetManager(&entityManager);
        entity.stateFlags |= kEntityEnabled;
        entity.permissionsC = kAllClientLists;
        images.push_back(zorva::test::ItemTree(PointsOfKinds(kinds)));
        entity.hotPoints = new CCompHotPoint();
        entity.hotPoints->Read(nullptr,
                               oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
        entity.hotPoints->Init(nullptr, &entity);
        entity.JoinList(3);
        return entity;
    }
    CEntity* Locked() const { return static_cast<CEntity*>(hand.lockTarget.value); }

    VoskarEntity hero;
    CManager entityManager{18, "weapon lock test"};
    // Holds the buffers the hot point nodes were read from. Declared before targets, it outlives
    // them, and when the outer vector grows the inner buffers are moved and keep their addresses.
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CEntity>> targets;
    std::vector<const CEntity*> walls;
};

TEST_F(WeaponLockTest, TheBestPointInTheFrustumIsLockedAndTheFirstOfferingTheLockIsNumbered) {
    // Out of the frustum: nearer than 3 m, beyond 12 m, outside the 15 degree cone, behind him.
    for (const Vec4& p :
         {Vec4{0, 1.6f, 1.5f, 1}, Vec4{0, 1.6f, 14, 1}, Vec4{3, 1.6f, 6, 1}, Vec4{0, 1.6f, -6, 1}})
        Target(p, {6});
    CWeaponObject& pistol = Pistol(6);
    Hold(pistol);
    hand.SearchLockTarget();
    EXPECT_EQ(Locked(), nullptr);
    EXPECT_EQ(hand.lockTargetIndex, -1);
    EXPECT_EQ(hand.lockedHotPoint, 0u);

    // A plain point straight ahead outscores the lock point a little off the axis; the lock point is the
    // second of its owner's.
    CEntity& plain = Target({0, 1.6f, 8, 1}, {3});
    // 0.4 m aside at 8 m is about 3 degrees, well inside the cone, so this point loses on score
    // and not on the limits.
    CEntity& offering = Target({0.4f, 1.6f, 8, 1}, {3, 6});
    hand.SearchLockTarget();
    EXPECT_EQ(Locked(), &plain);
    EXPECT_EQ(hand.lockTargetIndex, 0);
    // Numbered from 1, since 0 stands for none. The number belongs to the offering entity's point
    // while lockTarget is the plain entity, so the two need not speak of the same one.
    EXPECT_EQ(hand.lockedHotPoint, 2u);
    EXPECT_EQ(pistol.aimTargets[0].Entity(), &plain) << "the weapon is given the lock target";
    EXPECT_TRUE(pistol.aimOverride);

    // Gone from the list, the plain point leaves the lock to the other.
    CCompHotPoint::DisableAll(*plain.hotPoints);
    hand.SearchLockTarget();
    EXPECT_EQ(Locked(), &offering);
    EXPECT_EQ(pistol.aimTargets[0].Entity(), &offering);
    // The weapon keeps the former target in the second slot when a new one takes the first.
    EXPECT_EQ(pistol.aimTargets[1].Entity(), &plain);
}

TEST_F(WeaponLockTest, APointBehindAWallIsNotLockedAndALostTargetIsCleared) {
    CEntity& board = Target({0, 1.6f, 8, 1}, {6});
    // No weapon is held in this test: the search finds its target without one.
    hand.SearchLockTarget();
    ASSERT_EQ(Locked(), &board);
    // The search's result handles let their entities go at once: none outlives the frame.
    for (const CHotPointHandle& handle : hand.firstViewSearch.handles)
        EXPECT_EQ(handle.Entity(), nullptr);
    // Made without hot points, so it can block the line but cannot be a candidate for the lock
    // itself.
    CEntity& wall = Target({0, 1.6f, 5, 1}, {});
    walls.push_back(&wall);
    hand.SearchLockTarget();
    EXPECT_EQ(Locked(), nullptr) << "locked through the wall";
    EXPECT_EQ(hand.lockTargetIndex, -1);
}

TEST_F(WeaponLockTest, AHeadBoneWhoseOffsetAxisPointsBackStillSearchesAheadOfHim) {
    // He faces +z; the head bone's downward axis points behind him (-z), its upward one ahead.
    Mat44 head = kMat44Identity;
    head.r[1] = {0, 0, 1, 0};
    head.r[2] = {0, -1, 0, 0};
    head.r[3] = {0, 1.6f, 0, 1};
    hero.worldMatrix = kMat44Identity;
    hand.head = &head;
    // Two equal targets at the same distance on either side, so facing alone decides. Following
    // the bone's downward axis, as suits the fixture's usual pose, would lock the one behind him.
    CEntity& ahead = Target({0, 1.6f, 8, 1}, {6});
    Target({0, 1.6f, -8, 1}, {6});
    CWeaponObject& pistol = Pistol(6);
    Hold(pistol);
    hand.SearchLockTarget();
    EXPECT_EQ(Locked(), &ahead);
    EXPECT_GT(pistol.aimDirection.z, 0.99f) << "the forced aim looks ahead";
    // The matrix is a local of this test, so the hand lets go of it before it ends.
    hand.head = nullptr;
}

TEST(AutoLockBlend, ZeroStraightDownHalfLevelOneStraightUp) {
    const Vec4 eye{0, 1.6f, 0, 1}, forward{0, 0, 1, 0};
    struct Case {
        Vec4 target;
        float blend;
    };
    // The blend follows the elevation seen from the eye, 0.5 + degrees / 180. The target at {0,
    // 4.6, 3} is 3 m up and 3 m ahead, which is 45 degrees: 0.5 + 0.25 = 0.75.
    const Case cases[] = {{{0, -5, 0, 1}, 0.0f},
                          {{0, 1.6f, 4, 1}, 0.5f},
                          {{0, 9, 0, 1}, 1.0f},
                          {{0, 4.6f, 3, 1}, 0.75f},
                          {{0, 1.6f, 0, 1}, 0.5f}};  // at the eye: the forward axis counts
    for (const Case& c : cases)
        EXPECT_NEAR(AutoLockBlendFor(eye, c.target, forward), c.blend, 1e-3f)
            << c.target.y << " " << c.target.z;
}

// ---- The automatic weapon

class AutoHandTest : public WeaponHandTest {
  protected:
    // Unlike TestWeaponHand, its layer does not end, it is in the view from the start and its fire
    // button begins held. It is a second hand beside the fixture's own, which these tests leave
    // idle.
    class AutoHand : public CHeroAutoWeaponBehavior {
      public:
        bool InView() const override { return true; }
        bool UseHeld() const override { return held; }
        float FrameTime() const override { return 0.05f; }
        bool HandLayerEnded() const override { return false; }
        void SetAnimVariable(const char* name, float value) override { variables[name] = value; }
        bool held = true;
        std::map<std::string, float> variables;
    };
    AutoHandTest() {
        uzi.classDesc = &CHeroAutoWeaponBehavior::s_ClassDesc;
        uzi.Init();
    }
    // Adds up the weights as the animation receives them, not as shakeList stores them, so it also
    // checks that they were handed on under their names.
    float WeightSum() {
        float sum = 0.0f;
        for (const char* name : CHeroAutoWeaponBehavior::kShakeNames)
            sum += uzi.variables[name];
        return sum;
    }
    AutoHand uzi;
};

TEST_F(AutoHandTest, ShakeTimeGrowsToTwoInTwoSecondsOfHeldFireThenStartsAgain) {
    CWeaponObject& weapon = Pistol(12);
    weapon.cooldown = 100.0f;  // no next shot in the way
    uzi.SetHeldObject(&weapon);
    uzi.state = CHeroWeaponBehavior::kFiring;
    // 0.025 a frame: about 2.0 after forty frames (the sum of the steps may fall just short of it).
    float highest = 0.0f;
    int wrapped = -1;
    for (int frame = 0; frame < 45 && wrapped < 0; ++frame) {
        const float before = uzi.shakeTime;
        uzi.UpdateFiring();
        if (uzi.shakeTime < before) wrapped = frame;
        highest = std::max(highest, uzi.shakeTime);
    }
    // The tolerance is wider than one step of 0.025: if the sum falls just short of 2 after forty
    // frames, one more step takes it to about 2.025 before it is set back.
    EXPECT_NEAR(highest, 2.0f, 0.03f);
    // From 1 to 2 in steps of 0.025 takes forty updates, frames 0 to 39, so the set back comes in
    // frame 40, or in 41 when rounding allows the extra step.
    ASSERT_GE(wrapped, 40);
    EXPECT_LE(wrapped, 41);
    EXPECT_NEAR(uzi.shakeTime, 1.025f, 1e-4f) << "set back to 1 before it grows";
}

TEST_F(AutoHandTest, TheShakeDrawsStayInTheirRangesAndTheFourWeightsSumToOne) {
    // A fixed seed gives the same draws in every run, so a failure can be repeated.
    SeedRand15(7);
    CWeaponObject& weapon = Pistol(12);
    uzi.SetHeldObject(&weapon);
    // Called directly, as the change into kFiring is what fills the shake list and gives the first
    // weights.
    uzi.OnStateChanged(CHeroWeaponBehavior::kPreShot, CHeroWeaponBehavior::kFiring);
    ASSERT_EQ(uzi.shakeCount, 4);
    EXPECT_NEAR(WeightSum(), 1.0f, 1e-5f);
    for (int i = 0; i < 200; ++i) {
        // A draw lies between its two arguments in whichever order they are given: 1 and 0.5 give
        // 0.5 to 1, 0 and 0.5 give 0 to 0.5.
        const float a = CHeroAutoWeaponBehavior::Draw(1.0f, 0.5f),
                    b = CHeroAutoWeaponBehavior::Draw(0.0f, 0.5f);
        EXPECT_GE(a, 0.5f);
        EXPECT_LE(a, 1.0f);
        EXPECT_GE(b, 0.0f);
        EXPECT_LE(b, 0.5f);
        uzi.SetShakeWeights(a, b);
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(uzi.shakeList[k].weight, 0.0f);
            sum += uzi.shakeList[k].weight;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
    // Fewer than four entries: no new weights.
    uzi.shakeCount = 3;
    // A marker value: it is still there afterwards because the call returns without touching the
    // list.
    uzi.shakeList[0].weight = 0.25f;
    uzi.SetShakeWeights(1.0f, 0.5f);
    EXPECT_EQ(uzi.shakeList[0].weight, 0.25f);
}

TEST_F(AutoHandTest, WithOneBulletAShotReleasingFireEndsTheBurstInTheNextFrame) {
    CWeaponObject& weapon = Pistol(12);
    uzi.SetHeldObject(&weapon);
    uzi.state = CHeroWeaponBehavior::kFiring;
    // Away from 1, so that the set back at the end of the burst can be seen.
    uzi.shakeTime = 1.6f;
    uzi.held = false;
    uzi.UpdateFiring();
    EXPECT_EQ(uzi.state, CHeroWeaponBehavior::kReadyInView);
    EXPECT_EQ(uzi.shakeTime, 1.0f);
    // A burst of three with one fired: release waits.
    weapon.burstSize = 3;
    // Two shots of the burst are still to come, so the hand stays in kFiring although the button
    // is up. The state is set again below because the first half of the test left it.
    weapon.burstCount = 1;
    uzi.state = CHeroWeaponBehavior::kFiring;
    uzi.UpdateFiring();
    EXPECT_EQ(uzi.state, CHeroWeaponBehavior::kFiring);
}

}  // namespace
}  // namespace weapon_behavior_test
