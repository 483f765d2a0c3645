// Hero action descriptors: what Resolve makes of the reach and the angle, the hero test's reach, angle and
// radius, the lines of sight in their order, the nearest handling method, and the request handed to the hero.
#include "game/hero/actions/hero_action_desc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/camera/camera_manager.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_views.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/world/zones/zone.h"
#include "tests/game/hero/actions/action_data.h"

namespace zorva::test {
namespace {

// Rays and sweeps noted in order; those listed as blocked are.
class FakeSight : public CHeroActionSight {
  public:
    // Replaces the game's sight tests while the fake lives; the destructor passes null to take it
    // out again.
    FakeSight() { SetHeroActionSight(this); }
    ~FakeSight() override { SetHeroActionSight(nullptr); }
    // The ray is noted before the comparison, so the count includes the current one. With
    // blockedRays at 1, the first ray gives 1 <= 1 and is blocked, and the second gives 2 <= 1 and
    // is clear.
    bool RayBlocked(const Vec4& from, const Vec4& to, const CEntity*, const CEntity*) override {
        rays.push_back(to.y - heroY);
        froms.push_back(from);
        return rays.size() <= blockedRays;
    }
    // Unlike the rays, this blocks one chosen sweep by its position in the order. A value of 0
    // blocks none, since the count is at least 1 once the sweep is noted.
    bool SweepBlocked(const CCapsuleDesc& shape, const Vec4& from, const Vec4&, const CEntity*,
                      const CEntity*) override {
        sweeps.push_back(shape);
        sweepFroms.push_back(from.y - heroY);
        return sweeps.size() == blockedSweeps;
    }
    // Contact never plays a part in these tests, so the outcome rests on reach, angle and sight.
    bool HeroTouches(const CEntity*, const CEntity*) override { return false; }
    float heroY = 0.0f;
    size_t blockedRays = 0;    // the first ones
    size_t blockedSweeps = 0;  // 1: the sphere, 2: the capsule
    std::vector<float> rays, sweepFroms;
    std::vector<Vec4> froms;
    std::vector<CCapsuleDesc> sweeps;
};

// The bodies of the owner at the places the tests give, by hash.
class BodyPlaces : public CHandlingQueries {
  public:
    BodyPlaces() { SetHandlingQueries(this); }
    ~BodyPlaces() override { SetHandlingQueries(nullptr); }
    // The hash is used directly as an index into places, so the records must give HeldBody values
    // of 0, 1 and so on. A value past the end throws from at().
    bool BodyMatrix(const CEntity*, uint64_t bodyHash, float, Mat44& out) const override {
        out = kMat44Identity;
        out.r[3] = places.at(static_cast<size_t>(bodyHash));
        return true;
    }
    std::vector<Vec4> places;
};

// Action 2 is not a handling kind, so descriptors built with these keys are tested against their
// target point and need no methods.
std::string Keys(const std::string& extra) {
    return R"({"name": "IdHeroAction", "type": "SINT32", "value": 2})" + (extra.empty() ? "" : ", " + extra);
}

class HeroActionDescs : public ::testing::Test {
  protected:
    // The host is bound before the hero is loaded and initialised, and g_Hero is set once he is
    // ready. The owner has no body, which handling kinds would refuse, so its class code is what
    // lets them pass.
    void SetUp() override {
        BindObjectHost(&frameTime_, &paused_, nullptr);
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.Init();
        g_Hero = &hero_;
        ownerClass_.code = MakeClassCode("EPOR");
        owner_.classDesc = &ownerClass_;
        owner_.name = "Lever";
    }
    // Undoes SetUp in reverse: the global pointer goes first, so nothing can reach the hero
    // through it while he is being terminated, and the host is unbound last.
    void TearDown() override {
        g_Hero = nullptr;
        hero_.Term();
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    // Read and resolved from the record's keys.
    void Make(CHeroActionDesc& desc, const std::string& keys) {
        // Each record sits behind its own pointer and is kept until the fixture is destroyed.
        // Growing the vector therefore moves no record, and the nodes read from earlier ones stay
        // valid.
        records_.emplace_back(std::make_unique<ActionRecord>(keys));
        desc.Read(nullptr, &owner_, records_.back()->Root());
        desc.Resolve(nullptr);
    }
    // The identity rotation has the hero upright and facing +z with his feet at height 0, so a
    // target at the origin lies ahead of him when z is negative.
    void PlaceHero(float x, float z) {
        hero_.worldMatrix = kMat44Identity;
        hero_.worldMatrix.r[3] = {x, 0, z, 1};
    }
    // Calls TestHero and checks, whichever way it goes, that the flag it writes agrees with its
    // return value. The distance handed back is squared, as the reach is.
    bool Test(CHeroActionDesc& desc, bool sweep, float* distance = nullptr) {
        bool ok = false;
        float d = -1.0f;
        const bool answer = desc.TestHero(owner_.worldMatrix, &owner_, &hero_, ok, d, true, sweep);
        if (distance) *distance = d;
        EXPECT_EQ(answer, ok);
        return answer;
    }

    float frameTime_ = 0.1f;
    bool paused_ = false;
    HeapArena arena_;
    FakeSight sight_;
    VoskarEntity hero_;
    CEntityClassDesc ownerClass_;
    CEntity owner_;
    std::vector<std::unique_ptr<ActionRecord>> records_;
};

// Resolve turns the record's units into what the test compares. The reach is squared, so 2 becomes
// 4, and the angle becomes the cosine of the whole angle, not of half of it: 60 gives 0.5, 180
// gives -1 and 720 gives 1. A reach of 0 or less falls back to 10 m, stored as 100. A test zone
// widens both limits, to 100 and 10, whatever the record says.
TEST_F(HeroActionDescs, ResolveSquaresTheReachAndKeepsTheAngleAsItsCosine) {
    CZone zone;
    struct Case {
        std::string keys;
        bool withZone;
        float reach, height, angle;
    } cases[] = {
        {"", false, 4.0f, 1.4f, 0.5f},  // the defaults: 2 m, 1.4 m, 60 degrees
        {R"({"name": "TestDistance2D", "type": "FLOAT", "value": 0})", false, 100.0f, 1.4f, 0.5f},
        {R"({"name": "TestDistance2D", "type": "FLOAT", "value": -3})", false, 100.0f, 1.4f, 0.5f},
        {R"({"name": "TestDistance2D", "type": "FLOAT", "value": 1.5})", true, 100.0f, 10.0f, 0.5f},
        {R"({"name": "TestHeightFromPivot", "type": "FLOAT", "value": 0})", false, 4.0f, 10.0f, 0.5f},
        {R"({"name": "TestAngle", "type": "FLOAT", "value": 720})", false, 4.0f, 1.4f, 1.0f},
        {R"({"name": "TestAngle", "type": "FLOAT", "value": 180})", false, 4.0f, 1.4f, -1.0f},
    };
    for (const Case& c : cases) {
        CHeroActionDesc desc;
        // Make is not used here because the zone has to be put in between Read and Resolve.
        records_.emplace_back(std::make_unique<ActionRecord>(Keys(c.keys)));
        desc.Read(nullptr, &owner_, records_.back()->Root());
        if (c.withZone) {
            // As the bank's lookup would have found it.
            desc.testZone = &zone;
            desc.resolved = true;
        }
        desc.Resolve(nullptr);
        EXPECT_NEAR(desc.testDistance2D, c.reach, 1e-4f) << c.keys;
        EXPECT_NEAR(desc.testHeightFromPivot, c.height, 1e-5f) << c.keys;
        EXPECT_NEAR(desc.testAngle, c.angle, 1e-5f) << c.keys;
        EXPECT_EQ(desc.enabled, 1);
        // Converting twice would square the 4 into 16 and take the cosine of a cosine, so linking
        // again has to leave the values as they are.
        desc.Resolve(nullptr);
        EXPECT_NEAR(desc.testDistance2D, c.reach, 1e-4f) << "a second link converts nothing again";
        desc.Unresolve();
        desc.Clear();
    }
}

TEST_F(HeroActionDescs, WithTheAngleAt720OnlyTheRadiusWithoutAngleLetsAnUnalignedHeroPass) {
    CHeroActionDesc desc;
    Make(desc, Keys(R"({"name": "TestAngle", "type": "FLOAT", "value": 720})"));
    // At 720 the stored cosine is 1, which none of the places beyond the radius satisfies, not
    // even (0, -0.5), where the target lies straight ahead in plan. Inside the radius the
    // direction is not asked: (-0.14, 0.14) is about 0.2 m away and passes.
    struct Case {
        float x, z;
        bool passes;
    } cases[] = {
        {0.2f, 0.0f, true},  {0.0f, -0.2f, true},  {-0.14f, 0.14f, true},  // within 0.3 m: any direction
        {0.4f, 0.0f, false}, {0.0f, -0.5f, false}, {1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        PlaceHero(c.x, c.z);
        float distance = 0.0f;
        EXPECT_EQ(Test(desc, false, &distance), c.passes) << c.x << " " << c.z;
        if (c.passes) {
            // The height does not enter the distance. The hero's reference point is 0.9 m above
            // the target, yet the result is the squared distance in plan, 0.04 at (0.2, 0).
            EXPECT_NEAR(distance, c.x * c.x + c.z * c.z, 1e-6f);
        }
    }
    // Out of reach (2 m) or too high above the hero's reference point (1.4 m) fails whatever the angle.
    CHeroActionDesc wide;
    // The cosine of 180 degrees is -1, which any direction meets, so the failures below come from
    // reach or height alone.
    Make(wide, Keys(R"({"name": "TestAngle", "type": "FLOAT", "value": 180})"));
    // The squares decide: 1.9 gives 3.61, under the stored 4, and 2.1 gives 4.41, over it.
    PlaceHero(0.0f, -1.9f);
    EXPECT_TRUE(Test(wide, false));
    PlaceHero(0.0f, -2.1f);
    EXPECT_FALSE(Test(wide, false));
    // The owner is 1 m away in plan, well within reach, which leaves the height of 2.4 - 0.9 = 1.5
    // against the limit of 1.4 as the reason to fail.
    owner_.worldMatrix.r[3] = {0, 2.4f, 0, 1};
    PlaceHero(0.0f, -1.0f);
    EXPECT_FALSE(Test(wide, false)) << "1.5 m above the hero's 0.9 m";
    owner_.worldMatrix.r[3] = {0, 0, 0, 1};
    desc.Clear();
    wide.Clear();
}

// The heights are measured from the hero's feet, and the rays run from the target towards him. A
// clear ray ends the search at once, so the number of rays shows where it stopped: one blocked ray
// gives two casts, and the hero is out of sight after three blocked ones.
TEST_F(HeroActionDescs, TheLinesOfSightRunAtOneThenOnePointEightThenPointTwoAndTheFirstClearWins) {
    CHeroActionDesc desc;
    Make(desc, Keys(R"({"name": "TestAngle", "type": "FLOAT", "value": 180})"));
    PlaceHero(0.0f, -1.0f);
    struct Case {
        size_t blocked;
        std::vector<float> rays;
        bool visible;
    } cases[] = {
        {0, {1.0f}, true},
        {1, {1.0f, 1.8f}, true},
        {2, {1.0f, 1.8f, 0.2f}, true},
        {3, {1.0f, 1.8f, 0.2f}, false},
    };
    for (const Case& c : cases) {
        // The fake counts by the length of its notes, so rays left from the last case would shift
        // which ones are blocked.
        sight_.rays.clear();
        sight_.froms.clear();
        sight_.blockedRays = c.blocked;
        EXPECT_EQ(Test(desc, false), c.visible) << c.blocked;
        ASSERT_EQ(sight_.rays.size(), c.rays.size()) << c.blocked;
        for (size_t i = 0; i < c.rays.size(); ++i) {
            EXPECT_NEAR(sight_.rays[i], c.rays[i], 1e-6f) << i;
            EXPECT_EQ(sight_.froms[i].z, 0.0f) << "from the target";
        }
    }
    // With the sweep: a 0.1 m sphere from 1.0 m, then a 1.2 x 0.3 capsule from 0.9 m; both must be clear.
    for (size_t blocked : {0u, 1u, 2u}) {
        sight_.sweeps.clear();
        sight_.sweepFroms.clear();
        sight_.blockedSweeps = blocked;
        EXPECT_EQ(Test(desc, true), blocked == 0) << blocked;
        // A blocked sphere settles the answer and the capsule is never swept. With the capsule
        // blocked, or nothing blocked, both sweeps are made.
        ASSERT_EQ(sight_.sweeps.size(), blocked == 1 ? 1u : 2u);
        EXPECT_EQ(sight_.sweeps[0].kind, 0);
        EXPECT_FLOAT_EQ(sight_.sweeps[0].radius, 0.1f);
        EXPECT_FLOAT_EQ(sight_.sweepFroms[0], 1.0f);
        // There is no second sweep to look at in this case, and the index 1 below would be out of
        // range.
        if (blocked == 1) continue;
        EXPECT_EQ(sight_.sweeps[1].kind, 1);
        EXPECT_FLOAT_EQ(sight_.sweeps[1].radius, 0.3f);
        EXPECT_NEAR(sight_.sweeps[1].a.y, 0.3f, 1e-6f);
        // The capsule is 1.2 m tall, so centred at 0.9 m it spans 0.3 to 1.5 m above the feet and
        // passes over low obstacles.
        EXPECT_NEAR(sight_.sweepFroms[1], 0.9f, 1e-6f);
    }
    sight_.blockedSweeps = 0;
    desc.Clear();
}

TEST_F(HeroActionDescs, TheNearestUsableMethodIsKeptAndATieKeepsTheFirst) {
    BodyPlaces bodies;
    // A body at this offset along one axis has a squared distance of 0.5, so two on different axes
    // tie. The nearer place (0.3, 0.3) gives 0.09 + 0.09 = 0.18.
    const float side = std::sqrt(0.5f);
    // The bodies are at 0.9 m, level with the hero's reference point, so height never rules one
    // out. In the last case the squares 25 and 36 both exceed the stored reach of 4, and no method
    // is chosen.
    struct Case {
        std::vector<Vec4> places;  // method i grips body i
        int disabled;              // -1: none
        int chosen;
    } cases[] = {
        {{{side, 0.9f, 0, 1}, {0, 0.9f, side, 1}}, -1, 0},  // 0.5 and 0.5: the first
        {{{side, 0.9f, 0, 1}, {0.3f, 0.9f, 0.3f, 1}}, -1, 1},
        {{{0.3f, 0.9f, 0.3f, 1}, {side, 0.9f, 0, 1}}, 0, 1},  // the nearer one is disabled
        {{{5, 0.9f, 0, 1}, {0, 0.9f, 6, 1}}, -1, -1},         // none in reach
    };
    PlaceHero(0.0f, 0.0f);
    for (const Case& c : cases) {
        // Set before the evaluation, because the fake looks up body i in this list when method i
        // is tested.
        bodies.places = c.places;
        CHeroActionDesc desc;
        Make(desc, R"({"name": "IdHeroAction", "type": "SINT32", "value": 1},
            {"name": "TestAngle", "type": "FLOAT", "value": 180},
            {"name": "MethodsToHandle", "type": "HM", "array": true, "values": [
              {"children": [{"name": "HeldBody", "type": "UINT64", "value": 0}]},
              {"children": [{"name": "HeldBody", "type": "UINT64", "value": 1}]}]})");
        // The lines below index the items, so a list of another length must end the test here.
        ASSERT_EQ(desc.methodsToHandle.count, 2);
        if (c.disabled >= 0) desc.methodsToHandle.items[c.disabled].disabled = 1;
        bool ok = false;
        float distance = 0.0f;
        CHandlingMethod* method = nullptr;
        // No hero is passed in: the evaluation finds him through g_Hero, which SetUp points at
        // hero_.
        const bool answer = desc.EvaluateTests(&owner_, ok, distance, method);
        EXPECT_EQ(answer, c.chosen >= 0);
        // The result points into the descriptor's own list, so it has to be compared before Clear
        // drops the items.
        EXPECT_EQ(method, c.chosen >= 0 ? &desc.methodsToHandle.items[c.chosen] : nullptr) << c.chosen;
        desc.Clear();
    }
    // A handling action on an owner without a body that is no rope is never offered.
    CEntityClassDesc plain;
    plain.code = MakeClassCode("PROP");
    owner_.classDesc = &plain;
    CHeroActionDesc desc;
    Make(desc, R"({"name": "IdHeroAction", "type": "SINT32", "value": 1})");
    bool ok = true;
    float distance = 0.0f;
    CHandlingMethod* method = nullptr;
    EXPECT_FALSE(desc.EvaluateTests(&owner_, ok, distance, method));
    // The class description is a local of this test, so the owner must be given back the fixture's
    // one before it goes out of scope.
    owner_.classDesc = &ownerClass_;
    desc.Clear();
}

TEST_F(HeroActionDescs, TheHelperPointStandsInForAnEmptyViewTargetInTheTestAndTheRequest) {
    CHeroActionDesc desc;
    // The owner lies far away; the helper point 1 m ahead of the hero, 1.5 m up.
    owner_.worldMatrix.r[3] = {50, 0, 50, 1};
    // The record gives the three places different coordinates, so that a mix-up of the helper
    // point, the player's position and the orientation would show in the request.
    Make(desc, Keys(R"({"name": "TestAngle", "type": "FLOAT", "value": 180},
        {"name": "PositionForPlayer", "type": "HAT", "children": [
          {"name": "VelocityIntpl", "type": "FLOAT", "value": 3}, )" +
                    AbsoluteChoice("Position", 1, 0, 2) + R"(]},
        {"name": "OrientationForPlayer", "type": "HAT", "children": [
          {"name": "RotVelocityIntpl", "type": "FLOAT", "value": 90}, )" +
                    AbsoluteChoice("Position", 0, 0, 3) + R"(]},
        {"name": "Helpers", "type": "HAH", "children": [
          {"name": "ActionIcon", "type": "SINT32", "value": 7}, )" +
                    AbsolutePosition("Helper3DTargetPos", 0, 1.5f, 1) + "]}"));
    Vec4 point;
    ASSERT_TRUE(desc.GetTargetPoint(point));
    EXPECT_FLOAT_EQ(point.y, 1.5f);
    PlaceHero(0.0f, 0.0f);
    float distance = 0.0f;
    // The owner is about 70 m away, far out of the 2 m reach. Passing with a distance of 1 proves
    // that the helper point was measured instead.
    EXPECT_TRUE(Test(desc, false, &distance));
    EXPECT_NEAR(distance, 1.0f, 1e-5f);

    // The offer is emptied first, so what is read afterwards can come from this Update alone.
    hero_.bestActionOffer.Reset();
    desc.Update(&owner_, nullptr);
    const CHeroActionRequest& offer = hero_.bestActionOffer;
    EXPECT_EQ(offer.kind, 2);
    EXPECT_EQ(offer.Target(), &owner_);
    // The request points at the descriptor's info and does not copy it, so the descriptor must
    // stay alive and uncleared while the hero holds the offer.
    EXPECT_EQ(offer.Descriptor(), &desc.info);
    EXPECT_EQ(offer.Descriptor()->promptId, 7);
    EXPECT_EQ(offer.handling, nullptr);
    EXPECT_FLOAT_EQ(offer.targetPoint.x, 0.0f);
    EXPECT_FLOAT_EQ(offer.targetPoint.y, 1.5f);
    EXPECT_FLOAT_EQ(offer.targetPoint.z, 1.0f);
    EXPECT_FLOAT_EQ(offer.targetPoint.w, 1.0f);
    // The linear speed is handed over as written, while the turning speed beside it is multiplied
    // by pi / 180.
    EXPECT_FLOAT_EQ(offer.param0, 3.0f);
    EXPECT_NEAR(offer.param1, 1.5707963f, 1e-5f) << "degrees per second become radians";
    EXPECT_FLOAT_EQ(offer.playerPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(offer.playerPosition.z, 2.0f);
    EXPECT_FLOAT_EQ(offer.playerPosition.w, 1.0f);
    // The record places the orientation at (0, 0, 3) with no rotation. The request carries the
    // unit axis (0, 0, 1) with w = 0, a direction, so neither the 3 nor the point itself comes
    // through.
    EXPECT_FLOAT_EQ(offer.playerOrientation.z, 1.0f) << "the forward axis of the orientation's position";
    EXPECT_FLOAT_EQ(offer.playerOrientation.w, 0.0f);
    EXPECT_EQ(offer.cinematic, nullptr);

    // IdHeroAction -1 or a disabled descriptor never reaches the hero.
    hero_.bestActionOffer.Reset();
    desc.idHeroAction = -1;
    desc.Update(&owner_, nullptr);
    EXPECT_EQ(hero_.bestActionOffer.kind, -1);
    // The valid action is put back, which leaves the enabled flag as the one reason for the next
    // refusal.
    desc.idHeroAction = 2;
    desc.enabled = 0;
    desc.Update(&owner_, nullptr);
    EXPECT_EQ(hero_.bestActionOffer.kind, -1);
    // Empties the offer before the descriptor it may point to is cleared and goes out of scope.
    hero_.bestActionOffer.Reset();
    owner_.worldMatrix.r[3] = {0, 0, 0, 1};
    desc.Unresolve();
    desc.Clear();
}

// Kinds 30 to 32 sweep the hero's shape; the handling kinds without methods and every other kind cast the
// rays; a handling kind needs an owner with a body or a rope.
TEST_F(HeroActionDescs, TheKindChoosesRaysOrSweeps) {
    // The fake blocks nothing, so a ray test ends after its first clear ray, while a sweep test
    // needs both the sphere and the capsule. Kinds 29 and 33 lie just outside the sweeping range
    // and pin down its ends.
    struct Case {
        int kind;
        size_t rays, sweeps;
    } cases[] = {{2, 1, 0}, {29, 1, 0}, {33, 1, 0}, {30, 0, 2}, {31, 0, 2}, {32, 0, 2}, {1, 1, 0}, {6, 1, 0}};
    PlaceHero(0.0f, -1.0f);
    for (const Case& c : cases) {
        CHeroActionDesc desc;
        Make(desc, R"({"name": "IdHeroAction", "type": "SINT32", "value": )" + std::to_string(c.kind) +
                       R"(}, {"name": "TestAngle", "type": "FLOAT", "value": 180})");
        // The expected counts are per kind, so the notes of the previous one must be gone.
        sight_.rays.clear();
        sight_.sweeps.clear();
        bool ok = false;
        float distance = 0.0f;
        CHandlingMethod* method = nullptr;
        EXPECT_TRUE(desc.EvaluateTests(&owner_, ok, distance, method)) << c.kind;
        EXPECT_TRUE(ok);
        EXPECT_EQ(sight_.rays.size(), c.rays) << c.kind;
        EXPECT_EQ(sight_.sweeps.size(), c.sweeps) << c.kind;
        desc.Clear();
    }
}

// The hero's reference point lies 0.9 m along his own up axis, whichever way it points.
TEST_F(HeroActionDescs, TheHerosReferencePointFollowsHisUpAxis) {
    CHeroActionDesc desc;
    Make(desc, Keys(R"({"name": "TestAngle", "type": "FLOAT", "value": 180})"));
    owner_.worldMatrix.r[3] = {0, 0, 1.5f, 1};
    hero_.worldMatrix = kMat44Identity;
    // Tips the hero a quarter turn about x: his up axis now points along +z and his forward axis
    // straight down, and the rows still form a proper rotation.
    hero_.worldMatrix.r[1] = {0, 0, 1, 0};
    hero_.worldMatrix.r[2] = {0, -1, 0, 0};
    float distance = 0.0f;
    EXPECT_TRUE(Test(desc, false, &distance));
    // A reference point fixed at 0.9 m in world height would give 1.5 squared, 2.25, instead of
    // 0.36.
    EXPECT_NEAR(distance, 0.36f, 1e-5f) << "0.6 m from (0, 0, 0.9)";
    owner_.worldMatrix.r[3] = {0, 0, 0, 1};
    desc.Clear();
}

// With the view pitch test, beyond the radius the hero must be in subjective view and the view, from the
// camera's own place, must aim at the target within the angle.
TEST_F(HeroActionDescs, TheViewPitchTestWantsTheSubjectiveViewAimedAtTheTarget) {
    CHeroActionDesc desc;
    // The angle of 60 degrees means the view's forward axis and the direction to the target must
    // have a dot product of about 0.5 or more.
    Make(desc, Keys(R"({"name": "TestAngle", "type": "FLOAT", "value": 60},
        {"name": "HeroSubjViewPitchTest", "type": "BOOL", "value": true})"));
    // The target is 1 m ahead of the hero and level with his reference point, beyond the 0.3 m
    // within which direction is not asked.
    owner_.worldMatrix.r[3] = {0, 0.9f, 1.0f, 1};
    PlaceHero(0.0f, 0.0f);
    // The camera manager is global, so its view is saved here and put back at the end for the
    // tests that follow.
    const Mat44 saved = g_CameraManager.view;
    // From (0, 1.6, -1) the target lies along (0, -0.7, 2), whose dot product with +z is about
    // 0.94 once normalised, so it passes; looking along -z gives -0.94. From (5, 0.9, 1) the
    // direction is -x, giving 1 when aimed along it and 0 when looking along +z. The last case
    // repeats the first aim without the subjective view and fails.
    struct Case {
        bool subjective;
        Vec4 forward, at;
        bool passes;
    } cases[] = {
        {true, {0, 0, 1, 0}, {0, 1.6f, -1.0f, 1}, true},   {true, {0, 0, -1, 0}, {0, 1.6f, -1.0f, 1}, false},
        {true, {-1, 0, 0, 0}, {5, 0.9f, 1.0f, 1}, true},  // from the side, aimed at it
        {true, {0, 0, 1, 0}, {5, 0.9f, 1.0f, 1}, false},  // from the side, looking past it
        {false, {0, 0, 1, 0}, {0, 1.6f, -1.0f, 1}, false},
    };
    for (const Case& c : cases) {
        // Sets or clears just the one bit, leaving the hero's other flags as Init made them.
        hero_.heroFlags = c.subjective ? (hero_.heroFlags | kHeroViewOn) : (hero_.heroFlags & ~kHeroViewOn);
        g_CameraManager.view = kMat44Identity;
        g_CameraManager.view.r[2] = c.forward;
        g_CameraManager.view.r[3] = c.at;
        EXPECT_EQ(Test(desc, false), c.passes) << c.subjective << " " << c.forward.x << " " << c.at.x;
    }
    g_CameraManager.view = saved;
    hero_.heroFlags &= ~kHeroViewOn;
    owner_.worldMatrix.r[3] = {0, 0, 0, 1};
    desc.Clear();
}

}  // namespace
}  // namespace zorva::test
