// The locomotion's hit reactions on a hero without a scene: the light and heavy reactions by damage type,
// hit type and direction, the head chain's level, the fire context's three-clip cycle, the hits ignored,
// consumed or declined, the long fall's jolt, god mode, and the fire found ahead of him.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/bone_chains.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/hero/locomotion/hero_move_fixture.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_move_hits_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

using TestHero = zorva::test::HeroOutOfCinematics;

// A locomotion whose animation strings, view, trigger senders, bone chains and fire the test decides.
class HitMove : public CHeroMoveBehavior {
  public:
    bool MainLayerEnded() const override { return false; }
    bool GroundContact() const override { return true; }
    bool Subjective() const override { return subjective; }
    void SetPlayerString(const char* name, const char* text) override { strings[name] = text; }
    const CBoneChainTable* HeroBoneChains() const override { return chains; }
    bool IsActiveTriggerEntity(const CEntity* entity) const override { return entity && entity == trigger; }
    // Fire at the points, found when one lies within the radius of the query's point.
    bool QueryFire(const Vec4& point, float radius, float) const override {
        queried.push_back(point);
        for (const Vec4& f : fires)
            if (std::hypot(f.x - point.x, f.y - point.y, f.z - point.z) <= radius) return true;
        return false;
    }
    bool ClosestSolidPoint(const Vec4&, float, Vec4& closest) const override {
        if (!wall) return false;
        closest = wallPoint;
        return true;
    }

    bool subjective = false, wall = false;
    const CEntity* trigger = nullptr;
    const CBoneChainTable* chains = nullptr;
    std::map<std::string, std::string> strings;
    std::vector<Vec4> fires;
    Vec4 wallPoint = {0, 0, 0, 1};
    mutable std::vector<Vec4> queried;
};

class HeroMoveHitsTest : public zorva::test::ObjectModelTest {
  protected:
    HeroMoveHitsTest() : driver_(calls_) {
        frameTime = 0.05f;
        zorva::test::BeginHeroMove(hero_, move_, driver_);
        zorva::test::LoadHeroMove(hero_, move_, image_, "");
        sender_.classDesc = &CEntity::s_ClassDesc;
    }
    ~HeroMoveHitsTest() override {
        g_GameConfig.Cheat.HeroInvincible = false;
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        move_.owner = nullptr;
    }
    // A hit of the damage and hit type pushing along the direction, from the sender (the plain one unless
    // given), on the body part.
    int32_t Hit(int32_t damageType, int32_t hitType, Vec4 direction, CEntity* from = nullptr,
                uint64_t part = 0) {
        last_ = CMsgEntHit(damageType, hitType, 0, 10.0f);
        last_.impulse = direction;
        last_.hitPartId = part;
        return move_.OnMsgHit(from ? from : &sender_, last_);
    }
    // Back to standing with a node of its own, the strings forgotten.
    void Stand() {
        move_.SetState(CHeroMoveBehavior::kStand);
        driver_.layerId = 0x1;
        move_.strings.clear();
    }
    int64_t Node() const { return static_cast<int64_t>(driver_.layerId); }
    std::string Str(const char* name) { return move_.strings.count(name) ? move_.strings[name] : "-"; }

    Calls calls_;
    FakeDriver driver_;
    TestHero hero_;
    HitMove move_;
    CEntity sender_;
    CMsgEntHit last_;
    std::vector<uint8_t> image_;
};

constexpr Vec4 kFromBehind = {0, 0, -1, 1}, kFromRight = {1, 0, 0, 1}, kFromLeft = {-1, 0, 0, 1},
               kAhead = {0, 0, 1, 1}, kUp = {0, 1, 0, 1};

// Damage type below 3: state 31 with the direction's node; 3 and more: state 32 with the hit type's node,
// the direction's word and the hit taken (flag 4). A hit of no horizontal direction counts as from the front.
// Either ends the fire context.
TEST_F(HeroMoveHitsTest, TheReactionFollowsTheDamageTypeTheHitTypeAndTheDirection) {
    struct Case {
        int32_t damageType, hitType;
        Vec4 direction;
        int32_t state;
        int64_t node;
        const char* word;
        bool taken;
    };
    const Case cases[] = {
        {0, 0, kFromBehind, 31, 0x499, "BACK", false}, {0, 0, kFromLeft, 31, 0x49a, "BACK", false},
        {0, 1, kFromRight, 31, 0x49b, "BACK", false},  {0, 0, kAhead, 31, 0x498, "BACK", false},
        {0, 0, kUp, 31, 0x498, "BACK", false},         {3, 2, kFromRight, 32, 0x495, "RIGHT", true},
        {3, 1, kAhead, 32, 0x494, "FRONT", true},      {4, 3, kFromBehind, 32, 0x496, "BACK", true},
        {3, 3, kFromLeft, 32, 0x496, "LEFT", true},    {3, 0, kUp, 32, 0x494, "FRONT", true},
    };
    for (const Case& c : cases) {
        Stand();
        driver_.SetFrameFloat("$Context", 1.0f);
        Hit(c.damageType, c.hitType, c.direction);
        float context = -1.0f;
        EXPECT_TRUE(driver_.GetFrameFloat("$Context", &context) && context == 0.0f)
            << "a reaction ends the fire context";
        EXPECT_EQ(move_.state, c.state) << c.damageType << " " << c.hitType;
        EXPECT_EQ(Node(), c.node) << c.damageType << " " << c.hitType;
        EXPECT_EQ(Str("$_HitDirection"), c.word) << c.damageType << " " << c.hitType;
        EXPECT_EQ(Str("$_HitLevel"), "LOW") << c.damageType << " " << c.hitType;
        EXPECT_EQ((last_.flags & 4u) != 0, c.taken) << c.damageType << " " << c.hitType;
        EXPECT_FALSE(std::isnan(static_cast<float>(Node())));
    }
}

// Damage type 1 and a hit type of 4 or more change nothing, the strings reset all the same.
TEST_F(HeroMoveHitsTest, DamageTypeOneAndHitTypeFourLeaveHimStanding) {
    const int32_t hits[][2] = {{1, 0}, {1, 2}, {3, 4}, {0, 5}};
    for (const auto& h : hits) {
        Stand();
        move_.strings["$_HitLevel"] = "HIGH";
        Hit(h[0], h[1], kFromRight);
        EXPECT_EQ(move_.state, CHeroMoveBehavior::kStand) << h[0] << " " << h[1];
        EXPECT_EQ(Node(), 0x1) << h[0] << " " << h[1];
        EXPECT_EQ(Str("$_HitLevel"), "LOW");
        EXPECT_EQ(Str("$_HitDirection"), "BACK");
    }
}

// A heavy hit on a bone of the head chain is high; a bone of another chain, or no chain table, is low.
TEST_F(HeroMoveHitsTest, AHeavyHitOnAHeadChainBoneIsHigh) {
    const uint64_t head = HashName64("CHAIN_HEAD"), arm = HashName64("CHAIN_LEFT_ARM");
    const CBoneChainRecord records[] = {{arm, 0, CBoneChainTable::kHeadMarker, 0},
                                        {0x21, 0, 0, 0},
                                        {head, 0, CBoneChainTable::kHeadMarker, 0},
                                        {0x11, 0, 0, 0}};
    const CBoneChainTable table{records, 4};
    struct Case {
        const CBoneChainTable* chains;
        int32_t damageType;
        uint64_t part;
        const char* level;
    };
    const Case cases[] = {{&table, 3, 0x11, "HIGH"},
                          {&table, 3, 0x21, "LOW"},
                          {&table, 3, head, "LOW"},
                          {nullptr, 3, 0x11, "LOW"},
                          {&table, 0, 0x11, "LOW"}};
    for (const Case& c : cases) {
        Stand();
        move_.chains = c.chains;
        Hit(c.damageType, 1, kAhead, nullptr, c.part);
        EXPECT_EQ(Str("$_HitLevel"), c.level) << std::hex << c.part;
    }
}

// Inside the fire context three burn hits play 0x494, 0x495 and 0x496; the fourth plays nothing and starts
// the cycle again. Outside it a burn hit plays 0x494 with the context on for its start, then as it was.
TEST_F(HeroMoveHitsTest, BurnHitsCycleThroughThreeClipsInTheFireContext) {
    driver_.SetFrameFloat("$Context", 1.0f);
    const int64_t expected[] = {0x494, 0x495, 0x496};
    for (int64_t node : expected) {
        driver_.layerId = 0x1;
        Hit(2, 0, kAhead);
        EXPECT_EQ(move_.state, CHeroMoveBehavior::kPlayToEnd);
        EXPECT_EQ(Node(), node);
        EXPECT_TRUE(last_.flags & 4u);
    }
    driver_.layerId = 0x1;
    Hit(2, 0, kAhead);
    EXPECT_EQ(Node(), 0x1) << "the fourth plays nothing";
    EXPECT_EQ(move_.HitContextCount, 0);
    Hit(2, 0, kAhead);
    EXPECT_EQ(Node(), 0x494) << "and the cycle starts again";

    Stand();
    driver_.frameFloats.clear();
    driver_.SetFrameFloat("$Context", 0.0f);
    move_.HitContextCount = 2;
    Hit(2, 0, kAhead);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kPlayToEnd);
    EXPECT_EQ(Node(), 0x494);
    EXPECT_EQ(move_.HitContextCount, 0);
    ASSERT_GE(driver_.frameFloats.size(), 3u);
    EXPECT_EQ(driver_.frameFloats[1].second, 1.0f);
    float context = -1.0f;
    ASSERT_TRUE(driver_.GetFrameFloat("$Context", &context));
    EXPECT_EQ(context, 0.0f);
}

// In god mode a hit from anything but a switched-on hit trigger only logs "Invincible"; a trigger's hit
// still plays. In the subjective view a trigger's hit is declined and turned into hit type 4.
TEST_F(HeroMoveHitsTest, GodModeAndTheSubjectiveViewDeclineHits) {
    CEntity trigger;
    trigger.classDesc = &CEntity::s_ClassDesc;
    move_.trigger = &trigger;
    g_GameConfig.Cheat.HeroInvincible = true;
    Stand();
    EXPECT_EQ(Hit(3, 1, kAhead), 0);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kStand);
    EXPECT_EQ(Node(), 0x1);
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_EQ(sink.texts.back(), "Invincible\n");
    Hit(3, 1, kAhead, &trigger);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kPlayToEnd);
    EXPECT_EQ(Node(), 0x494);

    g_GameConfig.Cheat.HeroInvincible = false;
    Stand();
    move_.subjective = true;
    last_ = CMsgEntHit(3, 2, 0, 10.0f);
    last_.flags = 0x6 | 0x40;
    move_.OnMsgHit(&trigger, last_);
    EXPECT_EQ(last_.flags, 0x40u);
    EXPECT_EQ(last_.damage.hitType, 4);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kStand);
    // The subjective view declines a trigger's hit only.
    Hit(3, 2, kFromRight);
    EXPECT_EQ(Node(), 0x495);
}

// The deaths (33 to 39) leave a hit unhandled, HitLowBack (48) consumes it; neither reacts.
TEST_F(HeroMoveHitsTest, TheDeathsIgnoreHitsAndHitLowBackConsumesThem) {
    for (int32_t s = 33; s <= 39; ++s) {
        move_.state = s;
        driver_.layerId = 0x1;
        move_.strings.clear();
        EXPECT_EQ(Hit(3, 1, kAhead), 0) << s;
        EXPECT_EQ(move_.state, s);
        EXPECT_EQ(Node(), 0x1) << s;
        EXPECT_EQ(Str("$_HitLevel"), "-") << s;
    }
    move_.state = CHeroMoveBehavior::kHitLowBack;
    EXPECT_EQ(Hit(3, 1, kAhead), 1);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kHitLowBack);
}

// Past the second fall damage's time and up to the deadly one, a hit plays the long fall's node; god mode
// keeps him out of the long fall, and lets him be interrupted however long he falls.
TEST_F(HeroMoveHitsTest, AHitInALongFallPlaysItsOwnNodeAndGodModeKeepsHimInterruptible) {
    struct Case {
        float fallTime;
        bool god;
        int64_t node;
        bool interruptible;
    };
    const Case cases[] = {{4.9f, false, 0x494, true},  {5.1f, false, 0x45c, true},
                          {10.0f, false, 0x45c, true}, {10.1f, false, 0x494, false},
                          {7.0f, true, 0x494, true},   {20.0f, true, 0x494, true}};
    for (const Case& c : cases) {
        Stand();
        g_GameConfig.Cheat.HeroInvincible = c.god;
        CEntity trigger;
        trigger.classDesc = &CEntity::s_ClassDesc;
        move_.trigger = &trigger;
        move_.FallTimer = c.fallTime;
        Hit(3, 1, kAhead, c.god ? &trigger : nullptr);
        EXPECT_EQ(move_.state, CHeroMoveBehavior::kPlayToEnd) << c.fallTime;
        EXPECT_EQ(Node(), c.node) << c.fallTime << " " << c.god;
        EXPECT_EQ(move_.AllowsInterruption(), c.interruptible) << c.fallTime << " " << c.god;
        move_.trigger = nullptr;
    }
}

// Fire is looked for 0.4 ahead of him and 0.3 up within 0.8, whatever the data says: fire 0.9 from that
// point is not found with "RadiusFireDetection" 5, fire 0.7 from it is; a wall nearer than the fire hides
// it. The context follows the fire and its end restarts the burn cycle.
TEST_F(HeroMoveHitsTest, FireAheadWithinItsRadiusSetsTheFireContext) {
    zorva::test::LoadHeroMove(hero_, move_, image_,
                              R"({"name": "RadiusFireDetection", "type": "FLOAT", "value": 5.0})");
    hero_.worldMatrix.r[3] = {2, 0, 3, 1};
    const Vec4 point = {2, 0.3f, 3.4f, 1};
    struct Case {
        Vec4 fire;
        bool wall;
        bool found;
    };
    const Case cases[] = {{{2, 0.3f, 4.3f, 1}, false, false},
                          {{2.9f, 0.3f, 3.4f, 1}, false, false},
                          {{2, 0.3f, 4.1f, 1}, true, false},
                          {{2, 0.3f, 4.1f, 1}, false, true}};
    for (const Case& c : cases) {
        move_.SetState(CHeroMoveBehavior::kStand);
        move_.FireContextActive = false;
        move_.fires = {c.fire};
        move_.wall = c.wall;
        move_.wallPoint = {2, 0.3f, 3.6f, 1};
        driver_.frameFloats.clear();
        move_.queried.clear();
        move_.UpdateFireReaction();
        ASSERT_FALSE(move_.queried.empty());
        EXPECT_NEAR(move_.queried[0].x, point.x, 1e-5f);
        EXPECT_NEAR(move_.queried[0].y, point.y, 1e-5f);
        EXPECT_NEAR(move_.queried[0].z, point.z, 1e-5f);
        EXPECT_EQ(move_.FireDetected, c.found) << c.fire.x << " " << c.fire.z << " " << c.wall;
        EXPECT_EQ(move_.FireContextActive, c.found);
        float context = -1.0f;
        EXPECT_EQ(driver_.GetFrameFloat("$Context", &context) && context == 1.0f, c.found);
    }
    // The fire gone, the context ends.
    move_.HitContextCount = 2;
    move_.fires.clear();
    move_.UpdateFireReaction();
    float context = -1.0f;
    ASSERT_TRUE(driver_.GetFrameFloat("$Context", &context));
    EXPECT_EQ(context, 0.0f);
    EXPECT_EQ(move_.HitContextCount, 0);
    EXPECT_FALSE(move_.FireContextActive);
}

}  // namespace
}  // namespace hero_move_hits_test
