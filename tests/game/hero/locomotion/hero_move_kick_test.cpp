// The kick on a hero without a scene: the target search over creatures the test places (their teams,
// relations and dying answered by a fake of the NPC base), and the turn and step towards the target.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "game/characters/character/character.h"
#include "game/characters/character/fight_state.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/hero/locomotion/kick_queries.h"
#include "game/hero/locomotion/ratz_stand_in.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/hero/locomotion/hero_move_fixture.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_move_kick_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

CEntityClassDesc ClassOf(const char* code, CEntityClassDesc* parent) {
    CEntityClassDesc desc;
    desc.code = MakeClassCode(code);
    desc.parent = parent;
    return desc;
}
CEntityClassDesc g_Npc = ClassOf("ANPC", &CCharacter::s_ClassDesc);
CEntityClassDesc g_Ratz = ClassOf("ARTZ", &g_Npc);
CEntityClassDesc g_Other = ClassOf("AOTH", &g_Npc);

class TestHero : public VoskarEntity {
  public:
    bool IsMainViewCinematicActive() const override { return false; }
};

class Creature : public CEntity {
  public:
    Creature(CEntityClassDesc& kind, float x, float z) {
        classDesc = &kind;
        worldMatrix.r[3] = {x, 0, z, 1};
    }
};

// The NPC base as the kick asks it: the listed actors in order, their teams, one relation table, the dying.
class FakeCreatures : public IKickCreatureQueries {
  public:
    void Actors(std::vector<CEntity*>& out) const override { out = actors; }
    Vec4 BoundingSphere(const CEntity& entity) const override {
        const Vec4& at = entity.worldMatrix.r[3];
        return {at.x, at.y, at.z, 0.3f};
    }
    int32_t TeamIndex(const CEntity& entity) const override {
        auto it = teams.find(&entity);
        return it == teams.end() ? -1 : it->second;
    }
    int32_t Relation(int32_t row, int32_t column) const override { return relations[row][column]; }
    bool IsDying(const CEntity& entity) const override {
        for (const CEntity* d : dying)
            if (d == &entity) return true;
        return false;
    }
    std::vector<CEntity*> actors;
    std::map<const CEntity*, int32_t> teams;
    int32_t relations[2][2] = {{0, 1}, {1, 0}};  // team 0 friends with 0, hostile to 1
    std::vector<const CEntity*> dying;
};

// A controller that keeps the velocities it is given and stands where the test puts it.
class KeptController : public CCharacterPhysController {
  public:
    void SetLinearVelocity(const Vec4& v) override { linear = v; }
    void GetLinearVelocity(Vec4& out) const override { out = linear; }
    void SetAngularVelocity(const Vec4& v) override { angular = v; }
    void GetAngularVelocity(Vec4& out) const override { out = angular; }
    void GetPosition(Vec4& out) const override { out = position; }
    void GetTransform(Mat44& out) const override {
        out = kMat44Identity;
        out.r[3] = position;
    }
    void SetTransform(const Mat44&) override {}
    Vec4 linear = {9, 9, 9, 0}, angular = {9, 9, 9, 0}, position = {0, 0, 0, 1};
};

class KickMove : public CHeroMoveBehavior {
  public:
    const IKickCreatureQueries& KickCreatures() const override { return *creatures; }
    float MainLayerProgress() const override { return progress; }
    bool MainLayerEnded() const override { return false; }
    bool GroundContact() const override { return true; }
    void ArmKickZone(bool armed) override { arms.push_back(armed); }
    CEntity* FirstTouchedEntity() const override { return touched; }
    int64_t MainLayerNode() const override { return node != -3 ? node : CHeroMoveBehavior::MainLayerNode(); }
    const IKickCreatureQueries* creatures = nullptr;
    int64_t node = -3;  // -3: the driver's
    float progress = 0.0f;
    std::vector<bool> arms;  // each arming (true) and disarming (false) of the kick's zone, in order
    CEntity* touched = nullptr;
};

class HeroMoveKickTest : public zorva::test::ObjectModelTest {
  protected:
    HeroMoveKickTest() : driver_(calls_) {
        frameTime = 0.05f;
        hero_.body = &controller_;
        zorva::test::BeginHeroMove(hero_, move_, driver_);
        zorva::test::LoadHeroMove(hero_, move_, image_, "");
        move_.creatures = &creatures_;
        params().LockAngle = 0.5f;
    }
    ~HeroMoveKickTest() override {
        params().KickTarget.Reset();
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        hero_.body = nullptr;
        move_.owner = nullptr;
    }
    CHeroKickParams& params() { return move_.KickParams; }
    CEntity* Target() { return static_cast<CEntity*>(params().KickTarget.value); }
    void Select() { params().SelectTarget(hero_, creatures_); }

    Calls calls_;
    FakeDriver driver_;
    TestHero hero_;
    KeptController controller_;
    KickMove move_;
    FakeCreatures creatures_;
    std::vector<uint8_t> image_;
};

// The lock distance is strict and the cone is LockAngle either side of his facing (+z).
TEST_F(HeroMoveKickTest, AHostileRatzAheadInTheConeAndStrictlyWithinTheLockDistanceIsLocked) {
    struct Case {
        float x, z;
        bool locked;
    };
    const Case cases[] = {{0, 2.9f, true},    {0, 3.0f, false},    {0, -2.0f, false},
                          {1.0f, 2.0f, true}, {2.0f, 2.0f, false}, {-2.0f, 2.0f, false}};
    for (const Case& c : cases) {
        Creature ratz(g_Ratz, c.x, c.z);
        creatures_.actors = {&ratz};
        creatures_.teams = {{&hero_, 0}, {&ratz, 1}};
        params().KickTarget.Reset();
        Select();
        EXPECT_EQ(Target(), c.locked ? &ratz : nullptr) << c.x << " " << c.z;
        params().KickTarget.Reset();
    }
}

// LockAngle 0 searches nothing and leaves the target as it was; a friend is never accepted, a dying creature
// neither; a hostile NPC that is no Ratz is the candidate but not locked; the nearest Ratz wins, and of two
// at the same distance the first listed.
TEST_F(HeroMoveKickTest, FriendsTheDyingAndNonRatzAreNotLockedAndTheNearestFirstListedWins) {
    Creature ratz(g_Ratz, 0, 2.0f), friendRatz(g_Ratz, 0, 1.0f), other(g_Other, 0, 1.5f);
    creatures_.teams = {{&hero_, 0}, {&ratz, 1}, {&friendRatz, 0}, {&other, 1}};

    params().LockAngle = 0.0f;
    params().KickTarget.Assign(static_cast<CEntity*>(&other));
    creatures_.actors = {&ratz};
    Select();
    EXPECT_EQ(Target(), &other) << "no search with LockAngle 0";

    params().LockAngle = 0.5f;
    creatures_.actors = {&friendRatz, &ratz};
    Select();
    EXPECT_EQ(Target(), &ratz) << "the friend is nearer but never accepted";
    EXPECT_EQ(params().KickCandidate, &ratz);

    creatures_.actors = {&friendRatz};
    Select();
    EXPECT_EQ(Target(), nullptr);
    EXPECT_EQ(params().KickCandidate, nullptr);

    creatures_.actors = {&other, &ratz};
    Select();
    EXPECT_EQ(params().KickCandidate, &other) << "found";
    EXPECT_EQ(Target(), nullptr) << "but no Ratz";

    creatures_.dying = {&ratz};
    creatures_.actors = {&ratz};
    Select();
    EXPECT_EQ(params().KickCandidate, nullptr);
    creatures_.dying.clear();

    // Without teams the relation is not asked: a Ratz of no team is locked.
    Creature loose(g_Ratz, 0, 2.5f), twin(g_Ratz, 0, 2.0f);
    creatures_.actors = {&ratz, &twin, &loose};
    Select();
    EXPECT_EQ(Target(), &ratz);
    creatures_.actors = {&loose};
    Select();
    EXPECT_EQ(Target(), &loose);
    params().KickTarget.Reset();
}

// The kick request's search is the locomotion's own: the Ratz it locks, none once it is out of reach, and
// with the lock off the target it kept.
TEST_F(HeroMoveKickTest, TheKickRequestsSearchAnswersTheLockedTarget) {
    Creature ratz(g_Ratz, 0, 2.0f);
    creatures_.actors = {&ratz};
    EXPECT_EQ(move_.SelectKickTarget(), &ratz);
    ratz.worldMatrix.r[3] = {0, 0, 3.5f, 1};
    EXPECT_EQ(move_.SelectKickTarget(), nullptr);
    params().KickTarget.Assign(static_cast<CEntity*>(&ratz));
    params().LockAngle = 0.0f;
    EXPECT_EQ(move_.SelectKickTarget(), &ratz);
    params().KickTarget.Reset();
}

// The list holds the accepted actors whose bounding sphere meets the lock sphere: neither the hero, nor a
// friend, a dying creature or a creature that is no NPC, nor one out of reach; a Ratz beyond the lock
// distance whose sphere still reaches into it is listed without being the candidate.
TEST_F(HeroMoveKickTest, TheCandidateListHoldsTheAcceptedActorsInReach) {
    CEntityClassDesc plainClass = ClassOf("AACT", &CCharacter::s_ClassDesc);
    Creature ratz(g_Ratz, 0, 2.0f), friendRatz(g_Ratz, 0, 1.0f), dying(g_Ratz, 0, 1.5f),
        plain(plainClass, 0, 1.2f), edge(g_Ratz, 0, 3.2f), far(g_Ratz, 0, 4.0f);
    creatures_.teams = {{&hero_, 0}, {&friendRatz, 0}, {&ratz, 1}};
    creatures_.dying = {&dying};
    creatures_.actors = {&hero_, &far, &friendRatz, &dying, &plain, &edge, &ratz};
    std::vector<CEntity*> list;
    params().CollectCandidates(hero_, creatures_, {0, 0, 0, 3.0f}, list);
    EXPECT_EQ(list, (std::vector<CEntity*>{&edge, &ratz}));
    EXPECT_EQ(params().KickCandidate, &ratz);

    // Without a cone, a creature beside him is accepted as well as one ahead.
    Creature beside(g_Ratz, 2.0f, 0.5f);
    creatures_.teams[&beside] = 1;
    creatures_.actors = {&beside};
    creatures_.dying.clear();
    params().LockAngle = 0.0f;
    list.clear();
    params().CollectCandidates(hero_, creatures_, {0, 0, 0, 3.0f}, list);
    EXPECT_EQ(list, (std::vector<CEntity*>{&beside}));
}

// "KickBegin" arms the kick's zone; kicking on the spot, a creature he touches within the lock sphere
// disarms it again, one beyond it does not; "KickEnd" and leaving the kick disarm it.
TEST_F(HeroMoveKickTest, TheKicksZoneIsArmedByItsBeginAndDisarmedByItsEndAndItsLeaving) {
    CMsgEntCustom begin("KickBegin", 0, 0), end("KickEnd", 0, 0);
    move_.OnMsgCustom(nullptr, begin);
    EXPECT_EQ(move_.arms, (std::vector<bool>{true})) << "nothing touched";
    Creature near(g_Ratz, 0, 2.0f), far(g_Ratz, 0, 4.0f);
    struct Case {
        Creature* touched;
        std::vector<bool> arms;
    };
    const Case cases[] = {{&near, {true, false}}, {&far, {true}}};
    for (const Case& c : cases) {
        move_.arms.clear();
        move_.touched = c.touched;
        move_.OnMsgCustom(nullptr, begin);
        EXPECT_EQ(move_.arms, c.arms) << c.touched->worldMatrix.r[3].z;
    }
    move_.touched = &near;
    params().KickCandidate = &far;
    move_.arms.clear();
    move_.OnMsgCustom(nullptr, begin);
    EXPECT_EQ(move_.arms, (std::vector<bool>{true})) << "a candidate found: the zone stays armed";
    move_.arms.clear();
    move_.OnMsgCustom(nullptr, end);
    EXPECT_EQ(move_.arms, (std::vector<bool>{false}));
    move_.arms.clear();
    move_.SetState(CHeroMoveBehavior::kKick);
    move_.SetState(CHeroMoveBehavior::kStand);
    EXPECT_EQ(move_.arms.back(), false) << "leaving the kick";
}

// The game's answers: an actor's bounding sphere is its world sphere, another entity's its position; no
// creature has a team yet.
TEST_F(HeroMoveKickTest, TheGamesCreatureAnswers) {
    const IKickCreatureQueries& game = GameKickCreatures();
    Creature plain(g_Ratz, 1.0f, 2.0f);
    const Vec4 at = game.BoundingSphere(plain);
    EXPECT_EQ(at.x, 1.0f);
    EXPECT_EQ(at.z, 2.0f);
    EXPECT_EQ(at.w, 0.0f);
    CCharacter actor;
    actor.worldSphere = {{3, 1, 4, 1}, 0.7f};
    const Vec4 sphere = game.BoundingSphere(actor);
    EXPECT_EQ(sphere.x, 3.0f);
    EXPECT_EQ(sphere.y, 1.0f);
    EXPECT_EQ(sphere.z, 4.0f);
    EXPECT_FLOAT_EQ(sphere.w, 0.7f);
    EXPECT_EQ(game.TeamIndex(actor), -1);
    EXPECT_FALSE(game.IsDying(actor));
}

// In the clip's first third he turns towards the target and steps at 2 m/s until 1.0 m from it; after it
// every motion stops.
TEST_F(HeroMoveKickTest, TheApproachStopsAtTheAnimDistanceAndAllMotionAfterAThird) {
    Creature ratz(g_Ratz, 0, 2.5f);
    params().KickTarget.Assign(static_cast<CEntity*>(&ratz));
    struct Case {
        float distance, progress;
        bool moves;
    };
    const Case cases[] = {{2.5f, 0.0f, true},
                          {1.01f, 0.3f, true},
                          {1.0f, 0.3f, false},
                          {0.8f, 0.1f, false},
                          {2.5f, 0.34f, false}};
    for (const Case& c : cases) {
        ratz.worldMatrix.r[3] = {0, 0, c.distance, 1};
        controller_.linear = controller_.angular = {9, 9, 9, 0};
        params().UpdateApproach(hero_, &controller_, c.progress, 0.05f);
        const float speed = std::hypot(controller_.linear.x, controller_.linear.z);
        if (c.moves) {
            EXPECT_NEAR(speed, 2.0f, 0.05f) << c.distance << " " << c.progress;
            EXPECT_GT(controller_.linear.z, 0.0f);
        } else {
            EXPECT_EQ(speed, 0.0f) << c.distance << " " << c.progress;
        }
        if (c.progress > 1.0f / 3.0f) {
            EXPECT_EQ(controller_.angular.y, 0.0f);
        }
    }
    params().KickTarget.Reset();
    controller_.linear = {9, 9, 9, 0};
    params().UpdateApproach(hero_, &controller_, 0.0f, 0.05f);
    EXPECT_EQ(controller_.linear.x, 9.0f) << "no target, no approach";
}

// The kick's events arm and disarm it and raise his attack level to its maximum; leaving the kick forgets the
// target and the impact.
TEST_F(HeroMoveKickTest, TheKicksEventsAndItsEndKeepItsState) {
    hero_.attackLevel = 0.5f;
    hero_.attackLevelToAddPerBlow = 0.3f;
    hero_.attackLevelMaximum = 1.0f;
    CMsgEntCustom begin("KickBegin", 0, 0), end("kickend", 0, 0), other("DeathShaderZEnd", 0, 0);
    EXPECT_EQ(move_.OnMsgCustom(nullptr, begin), 1);
    EXPECT_TRUE(move_.KickActive);
    EXPECT_FLOAT_EQ(hero_.attackLevel, 0.8f);
    move_.OnMsgCustom(nullptr, begin);
    EXPECT_FLOAT_EQ(hero_.attackLevel, 1.0f);
    move_.KickSignalled = true;
    EXPECT_EQ(move_.OnMsgCustom(nullptr, end), 1);
    EXPECT_FALSE(move_.KickActive);
    EXPECT_FALSE(move_.KickSignalled);
    EXPECT_EQ(move_.OnMsgCustom(nullptr, other), 0);

    Creature ratz(g_Ratz, 0, 2.0f);
    creatures_.actors = {&ratz};
    move_.SetState(CHeroMoveBehavior::kKick);
    EXPECT_EQ(Target(), &ratz) << "the kick's entry searches";
    move_.ImpactBoneId = 7;
    move_.SetState(CHeroMoveBehavior::kStand);
    EXPECT_EQ(Target(), nullptr);
    EXPECT_EQ(move_.KickParams.KickCandidate, nullptr);
    EXPECT_EQ(move_.ImpactBoneId, 0u);
}

// A kick at a hostile Ratz a metre ahead: each frame of its hit phase hands the hero's hit gauge his kick's
// box with the kick's mask and what remains of its four tenths; without the box the gauge stays empty.
TEST_F(HeroMoveKickTest, AKickAtACreatureInReachFillsTheHerosHitGaugeWithItsBox) {
    Creature ratz(g_Ratz, 0, 1.0f);
    creatures_.actors = {&ratz};
    Obb kickBox;
    kickBox.frame = kMat44Identity;
    kickBox.frame.r[3] = {0, 0.9f, 0.6f, 1};
    kickBox.halfExtents = {0.3f, 0.3f, 0.4f, 0};
    for (const bool withBox : {true, false}) {
        hero_.hitGauge.Clear();
        hero_.kickHitRecord = withBox ? &kickBox : nullptr;
        move_.SetState(CHeroMoveBehavior::kKick);
        ASSERT_EQ(Target(), &ratz);
        CMsgEntCustom begin("KickBegin", 0, 0);
        move_.OnMsgCustom(nullptr, begin);
        move_.KickTimer = 0.0f;
        move_.node = 0x48a;  // the kick's hit clip
        move_.Update();
        move_.Update();
        move_.Update();
        if (!withBox) {
            EXPECT_EQ(hero_.hitGauge.Count(), 0);
            break;
        }
        ASSERT_EQ(hero_.hitGauge.Count(), 3);
        const CFightInfoNode* hit = hero_.hitGauge.Nodes();
        EXPECT_EQ(hit->kind, 0x80u);
        EXPECT_NEAR(hit->value, 0.25f, 1e-5f);
        EXPECT_NEAR(hit->next->next->value, 0.35f, 1e-5f);
        EXPECT_FLOAT_EQ(hit->box.frame.r[3].z, 0.6f);
        EXPECT_FLOAT_EQ(hero_.hitGauge.Box().max.z, 1.0f) << "the box reaches the creature";
        move_.node = -3;
        move_.SetState(CHeroMoveBehavior::kStand);
    }
    move_.node = -3;
    hero_.hitGauge.Clear();
    hero_.kickHitRecord = nullptr;
}

// An NPC the kick strikes: it keeps the hits it is sent.
class Struck : public CCharacter {
  public:
    Struck(CEntityClassDesc& kind, float z, float width = 0.7f) : width_(width) {
        classDesc = &kind;
        worldMatrix.r[3] = {0, 0, z, 1};
    }
    float GetEntityWidth() const override { return width_; }
    float GetEntityHeight() const override { return 1.8f; }
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& hit) override {
        hits.push_back({sender, hit.damage.damageValue, hit.damage.hitType});
        return 1;
    }
    struct Hit {
        CEntity* sender;
        float damage;
        int32_t hitType;
    };
    std::vector<Hit> hits;
    float width_;
};

// A creature that fights the hero is kicked back like a Ratz; the kick's box strikes each NPC whose body it
// reaches (a Ratz too, whose projection throws it) once a kick, with the kick's hit; a kick
// cut short by a hit never reaches its "KickEnd", and the next one strikes only from its own "KickBegin".
TEST_F(HeroMoveKickTest, ACreatureFightingHimIsKickedAndEveryNpcTheBoxReachesTakesTheKickOnce) {
    Struck fighter(g_Other, 1.0f), bystander(g_Other, 1.2f), far(g_Other, 2.5f), ratz(g_Ratz, 1.1f);
    creatures_.actors = {&bystander};
    Select();
    EXPECT_EQ(Target(), nullptr) << "an NPC that does not fight him is no target";
    fighter.m_Fight.SetFightTarget(&hero_);
    creatures_.actors = {&fighter, &bystander, &far, &ratz};
    Select();
    EXPECT_EQ(Target(), &fighter);

    params().KickHit.damageValue = 15.0f;
    params().KickHit.damageType = 3;
    params().KickHit.hitType = 2;
    Obb kickBox;
    kickBox.frame = kMat44Identity;
    kickBox.frame.r[3] = {0, 0.5f, 0.6f, 1};
    kickBox.halfExtents = {0.1f, 0.1f, 0.4f, 0};
    hero_.kickHitRecord = &kickBox;
    for (int kick = 1; kick <= 2; ++kick) {
        move_.SetState(CHeroMoveBehavior::kKick);
        CMsgEntCustom begin("KickBegin", 0, 0);
        move_.OnMsgCustom(nullptr, begin);
        move_.node = 0x48a;
        for (int frame = 0; frame < 4; ++frame)
            move_.Update();
        ASSERT_EQ(fighter.hits.size(), static_cast<size_t>(kick)) << "kick " << kick;
        EXPECT_EQ(fighter.hits.back().sender, &hero_);
        EXPECT_FLOAT_EQ(fighter.hits.back().damage, 15.0f);
        EXPECT_EQ(fighter.hits.back().hitType, 2);
        EXPECT_EQ(bystander.hits.size(), static_cast<size_t>(kick)) << "its body's edge is in reach";
        EXPECT_TRUE(far.hits.empty());
        EXPECT_EQ(ratz.hits.size(), static_cast<size_t>(kick)) << "a Ratz in reach takes the kick";
        // Struck before its end: the kick is left without its "KickEnd".
        move_.node = -3;
        move_.SetState(CHeroMoveBehavior::kStand);
        EXPECT_FALSE(move_.KickActive) << "kick " << kick;
    }
    // The next kick before its "KickBegin": nothing strikes.
    move_.SetState(CHeroMoveBehavior::kKick);
    move_.node = 0x48a;
    move_.Update();
    EXPECT_EQ(fighter.hits.size(), 2u);
    move_.node = -3;
    move_.SetState(CHeroMoveBehavior::kStand);
    hero_.kickHitRecord = nullptr;
    hero_.hitGauge.Clear();
    fighter.m_Fight.SetFightTarget(nullptr);
}

// The kick state plays node 0x48b, its hit clip is 0x48a: the hit phase fills the gauge on either node, and
// on no other (a walk playing while "KickBegin" was heard records nothing).
TEST_F(HeroMoveKickTest, TheKickStatesOwnNodeAndItsHitClipBothRecordTheHitPhase) {
    Creature ratz(g_Ratz, 0, 1.0f);
    creatures_.actors = {&ratz};
    Obb kickBox;
    kickBox.frame = kMat44Identity;
    kickBox.halfExtents = {0.3f, 0.3f, 0.4f, 0};
    hero_.kickHitRecord = &kickBox;
    const struct {
        int64_t node;
        int32_t hits;
    } cases[] = {{0x48a, 2}, {kKickStateNode, 2}, {0x44c, 0}, {0x48c, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        hero_.hitGauge.Clear();
        move_.SetState(CHeroMoveBehavior::kKick);
        CMsgEntCustom begin("KickBegin", 0, 0);
        move_.OnMsgCustom(nullptr, begin);
        move_.KickTimer = 0.0f;
        move_.node = c.node;
        move_.Update();
        move_.Update();
        EXPECT_EQ(hero_.hitGauge.Count(), c.hits);
        EXPECT_EQ(move_.KickTimer > 0.0f, c.hits > 0);
        move_.node = -3;
        move_.SetState(CHeroMoveBehavior::kStand);
    }
    hero_.hitGauge.Clear();
    hero_.kickHitRecord = nullptr;
}

// Without a record of his own and without a skeleton to place his foot by, the hero's kick adds no hit.
TEST(HeroKickFootBox, AHeroWithoutASkeletonHasNoFootBox) {
    TestHero hero;
    Obb box;
    EXPECT_FALSE(KickFootBox(hero, box));
}

// The creature's body (upright over its feet, 1.5 m high, 0.35 m thick) meets a kick's box at the kick's
// own height: a box that reaches it is found, one short of it or above its head is not, nor a hit of another
// kind (the weapon's aim, kind 32); a hard kick (0x280) counts as a kick.
TEST(RatzStandIn, AKickOfTheKicksKindWhoseBoxReachesTheBodyIsFound) {
    const struct {
        Vec4 centre;
        uint32_t kind;
        bool found;
    } cases[] = {
        {{0, 0.3f, 0.5f, 1}, kKickHitKind, true},      // 0.5 - 0.2 reaches the 0.35 body
        {{0, 0.3f, 0.6f, 1}, kKickHitKind, false},     // 0.4 ahead of the body, 0.05 short
        {{0, 1.2f, 0.5f, 1}, 0x280u, true},            // a hard kick at chest height
        {{0, 2.1f, 0.0f, 1}, kKickHitKind, false},     // over its head: 0.45 above, beyond 0.35
        {{0, 0.3f, 0.5f, 1}, 32u, false},              // the aim's record, not a kick
        {{0.49f, 0.3f, 0.0f, 1}, kKickHitKind, true},  // from the side, 0.34 beyond the box
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y << ", " << c.centre.z);
        CFightInfoList gauge;
        Obb box;
        box.frame = kMat44Identity;
        box.frame.r[3] = c.centre;
        box.halfExtents = {0.15f, 0.15f, 0.2f, 0};
        ASSERT_NE(gauge.Add(box, c.kind, 0.3f), nullptr);
        const Obb* found = FindKickReaching(gauge, {10, 0, 10, 1});
        EXPECT_EQ(found, nullptr) << "a creature far away";
        // The creature's feet at the origin.
        const Obb* near = FindKickReaching(gauge, {0, 0, 0, 1});
        EXPECT_EQ(near != nullptr, c.found);
    }
}

// A box turned about y reaches the sphere along its own axes, not the world's.
TEST(RatzStandIn, ATurnedBoxReachesAlongItsOwnAxes) {
    Obb box;
    box.frame = kMat44Identity;
    // Turned 90 degrees: its long axis (z, half 1.0) lies along world x.
    box.frame.r[0] = {0, 0, -1, 0};
    box.frame.r[2] = {1, 0, 0, 0};
    box.halfExtents = {0.1f, 0.1f, 1.0f, 0};
    EXPECT_TRUE(ObbReachesSphere(box, {{1.2f, 0, 0, 1}, 0.25f}));
    EXPECT_FALSE(ObbReachesSphere(box, {{0, 0, 1.2f, 1}, 0.25f}));
    EXPECT_FALSE(ObbReachesSphere(box, {{1.3f, 0, 0, 1}, 0.25f}));
}

}  // namespace
}  // namespace hero_move_kick_test
