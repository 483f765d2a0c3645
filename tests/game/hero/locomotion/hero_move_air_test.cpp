// The locomotion in the air on a hero without a scene: the takeoffs' timing, the air phase's ceiling cut,
// the controller's mode words, the fall's blend, grips and time limit, and the landing's fall damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/hero/locomotion/hero_move_fixture.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_move_air_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

using TestHero = zorva::test::HeroOutOfCinematics;

// A controller that keeps the velocity it is given.
class KeptController : public CCharacterPhysController {
  public:
    void SetLinearVelocity(const Vec4& v) override { linear = v; }
    void GetLinearVelocity(Vec4& out) const override { out = linear; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = {0, 0, 0, 0}; }
    void GetPosition(Vec4& out) const override { out = {0, 0, 0, 1}; }
    void GetTransform(Mat44& out) const override { out = kMat44Identity; }
    void SetTransform(const Mat44&) override {}
    Vec4 linear = {0, 0, 0, 0};
};

// A locomotion whose ground, clip, ceiling, carrier and ledges the test decides; it notes the messages it
// sends the hero and the grips it asks for.
class AirMove : public CHeroMoveBehavior {
  public:
    bool WalkWanted() const override { return false; }
    bool RunWanted() const override { return false; }
    bool JumpWanted() const override { return false; }
    bool GroundContact() const override { return ground; }
    bool MainLayerEnded() const override { return ended; }
    float MainLayerLength() const override { return 0.5f; }
    void SetMainLayerSpeed(float speed) override { layerSpeed = speed; }
    void SetFallBlend(float weight) override { fallBlend = weight; }
    bool CeilingContact() const override { return ceiling; }
    bool OnMovingBody() const override { return carried; }
    bool GripInFallReachable() override { return ledge; }
    float VerticalVelocity() const override { return vertical; }
    void StartGrip(int32_t request) override { log.push_back("grip " + std::to_string(request)); }
    void SendCameraEvent(int32_t event, float) override { cameraEvents.push_back(event); }
    int32_t SendToHero(CMsg& message) override {
        if (auto* hit = dynamic_cast<CMsgEntHit*>(&message)) {
            log.push_back("hit " + std::to_string(static_cast<int>(hit->damage.damageValue)));
            lastHit = *hit;
        } else if (auto* death = dynamic_cast<CMsgEntDie*>(&message)) {
            log.push_back("die " + std::to_string(death->deathType));
        }
        return 1;
    }

    bool ground = false, ended = false, ceiling = false, carried = false, ledge = false;
    float vertical = 0.0f, layerSpeed = -1.0f, fallBlend = -1.0f;
    std::vector<std::string> log;
    std::vector<int32_t> cameraEvents;
    CMsgEntHit lastHit;
};

class HeroMoveAirTest : public zorva::test::ObjectModelTest {
  protected:
    HeroMoveAirTest() : driver_(calls_) {
        hero_.body = &controller_;
        frameTime = 0.05f;
        zorva::test::BeginHeroMove(hero_, move_, driver_);
        zorva::test::LoadHeroMove(hero_, move_, image_, "");
        move_.FallHit1.damageValue = 10.0f;
        move_.FallHit2.damageValue = 50.0f;
    }
    ~HeroMoveAirTest() override {
        move_.dynamics.jump.MovingJumpVertical.moving = nullptr;
        move_.dynamics.jump.MovingJumpVertical.kind = CMovingCurveGeneric::kNone;
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        hero_.body = nullptr;
        move_.owner = nullptr;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            move_.Manage();
    }

    Calls calls_;
    FakeDriver driver_;
    TestHero hero_;
    KeptController controller_;
    AirMove move_;
    std::vector<uint8_t> image_;
};

// The fall's time at the landing decides: nothing up to FallToHit1Duration (2 s), FallHit1 up to and at
// FallToHit2Duration (5 s), FallHit2 beyond; a moving body under him takes any fall.
TEST_F(HeroMoveAirTest, TheLandingsDamageFollowsTheFallsTime) {
    const struct {
        float fallTime;
        bool carried;
        const char* message;  // "" none
    } rows[] = {{1.9f, false, ""},       {2.5f, false, "hit 10"}, {5.0f, false, "hit 10"},
                {7.0f, false, "hit 50"}, {7.0f, true, ""},        {2.5f, true, ""}};
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(CHeroMoveBehavior::kFall);
        move_.log.clear();
        move_.carried = row.carried;
        move_.FallTimer = row.fallTime;
        move_.Land();
        const std::vector<std::string> expected =
            *row.message ? std::vector<std::string>{row.message} : std::vector<std::string>{};
        EXPECT_EQ(move_.log, expected) << row.fallTime << " carried " << row.carried;
        EXPECT_EQ(move_.state, *row.message ? CHeroMoveBehavior::kFall : CHeroMoveBehavior::kStand)
            << "a hit leaves the state to the hit's reaction";
        EXPECT_FALSE(move_.SpeedProfile.IsRunning()) << "the landing ends the fall's slow-down";
    }
    // Dealt once: with no reaction to take him over, the next frame lands him.
    move_.SetState(CHeroMoveBehavior::kFall);
    move_.carried = false;
    move_.ground = true;
    move_.FallTimer = 2.5f;
    move_.log.clear();
    move_.Land();
    Frames(1);
    EXPECT_EQ(move_.log, (std::vector<std::string>{"hit 10"}));
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kStand);
    // The hit comes from straight below, on his trunk, where he stands.
    const CMsgEntHit& hit = move_.lastHit;
    EXPECT_FLOAT_EQ(hit.impulse.x, 0.0f);
    EXPECT_FLOAT_EQ(hit.impulse.y, 1.0f);
    EXPECT_FLOAT_EQ(hit.impulse.z, 0.0f);
    EXPECT_FLOAT_EQ(hit.impulse.w, 0.0f);
    EXPECT_EQ(hit.hitPartId, HashName64("TRUNK"));
    EXPECT_EQ(hit.hitBody, &controller_);
    EXPECT_FLOAT_EQ(hit.hitPoint.w, 1.0f);
}

// With fall durations 2, 2.5 and 3 s a fall of 3.5 s kills him (death kind 1); in god mode nothing.
TEST_F(HeroMoveAirTest, AFallPastTheDeathsDurationKillsHimUnlessInGodMode) {
    move_.FallToHit1Duration = 2.0f;
    move_.FallToHit2Duration = 2.5f;
    move_.FallToDeathDuration = 3.0f;
    for (const bool god : {false, true}) {
        g_GameConfig.Cheat.HeroInvincible = god;
        move_.SetState(-1);
        move_.SetState(CHeroMoveBehavior::kFall);
        move_.log.clear();
        move_.FallTimer = 3.5f;
        move_.Land();
        EXPECT_EQ(move_.log, god ? std::vector<std::string>{} : std::vector<std::string>{"die 1"}) << god;
    }
    g_GameConfig.Cheat.HeroInvincible = false;
}

// Ten seconds in the fall without ground are the sixth death; the fall's blend rises to 0.5 at 0.4 s and
// to 1 at 0.7 s.
TEST_F(HeroMoveAirTest, TenSecondsOfFallAreTheSixthDeathAndTheFallBlendRisesByItsTimes) {
    move_.SetState(CHeroMoveBehavior::kFall);
    frameTime = 0.25f;
    Frames(40);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kFall) << "10.0 s is not yet more than 10 s";
    Frames(1);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kDeath6);
    const struct {
        float t, blend;
    } rows[] = {{0.0f, 0.0f}, {0.2f, 0.25f}, {0.4f, 0.5f}, {0.55f, 0.75f}, {0.7f, 1.0f}, {2.0f, 1.0f}};
    for (const auto& row : rows)
        EXPECT_NEAR(CHeroMoveBehavior::FallBlendAt(row.t), row.blend, 1e-5f) << row.t;
}

// Falling past a ledge he grips it: with request 9 faster than 3 m/s down, else 10; not 0.1 s after a grip
// handed him back, nor once the fall has lasted past its first damage time.
TEST_F(HeroMoveAirTest, AFallGripsALedgeByItsSpeedButNotJustAfterAGripNorLate) {
    const struct {
        float vertical, sinceGrip, fallTime;
        const char* grip;  // "" none
    } rows[] = {{-3.5f, -1.0f, 0.0f, "grip 9"}, {-2.5f, -1.0f, 0.0f, "grip 10"}, {-3.5f, 0.1f, 0.0f, ""},
                {-3.5f, 0.2f, 0.0f, "grip 9"},  {-3.5f, 0.3f, 0.0f, "grip 9"},   {-3.5f, -1.0f, 2.1f, ""}};
    move_.ledge = true;
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(CHeroMoveBehavior::kFall);
        move_.log.clear();
        move_.vertical = row.vertical;
        move_.SinceGripEnded = row.sinceGrip;
        move_.FallTimer = row.fallTime;
        move_.UpdateFall();
        const std::vector<std::string> expected =
            *row.grip ? std::vector<std::string>{row.grip} : std::vector<std::string>{};
        EXPECT_EQ(move_.log, expected) << row.vertical << " " << row.sinceGrip << " " << row.fallTime;
    }
}

// A walking takeoff lasts its anticipation (0.08 s) with its clip sped up to fit; a standing one waits for
// its clip; in the air the controller's mode is 160, falling 161, landed 689.
TEST_F(HeroMoveAirTest, TheTakeoffsTimingAndTheControllersModesThroughAJump) {
    frameTime = 0.04f;
    move_.SetState(CHeroMoveBehavior::kJumpWalkTakeoff);
    EXPECT_FLOAT_EQ(move_.layerSpeed, 0.5f / 0.08f);
    Frames(1);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kJumpWalkTakeoff);
    controller_.linear = {3, 0, 4, 0};
    Frames(1);
    EXPECT_EQ(move_.state, 14) << "0.08 s in";
    EXPECT_FLOAT_EQ(move_.SpeedProfile.from, 5.0f) << "from his speed on the ground to the jump's";
    EXPECT_FLOAT_EQ(move_.SpeedProfile.to, 4.5f) << "the impulse's velocity to reach";
    EXPECT_EQ(controller_.movementFlags, CHeroMoveBehavior::kModeJumpAir);
    Frames(1);  // no vertical curve: the air phase ends at once
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kFall);
    EXPECT_EQ(controller_.movementFlags, CHeroMoveBehavior::kModeFalling);
    move_.ground = true;
    Frames(1);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kStand);
    EXPECT_EQ(controller_.movementFlags, CHeroMoveBehavior::kModeGround);
    // The camera hears the takeoff, the fall, the air motion's end (not while the fall carries it on) and
    // the fall's end.
    EXPECT_EQ(move_.cameraEvents, (std::vector<int32_t>{5, 14, 6, 15}));

    move_.layerSpeed = -1.0f;
    move_.SetState(CHeroMoveBehavior::kJumpStandTakeoff);  // on the ground still
    EXPECT_FLOAT_EQ(move_.layerSpeed, -1.0f) << "a takeoff without anticipation plays its clip as it is";
    Frames(5);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kJumpStandTakeoff) << "its clip still plays";
    move_.ended = true;
    Frames(1);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kJumpStandAir);
    move_.cameraEvents.clear();
    move_.EndAirMotion(CHeroMoveBehavior::kStand);
    EXPECT_EQ(move_.cameraEvents, (std::vector<int32_t>{6})) << "an air motion that ends without a fall";
}

// The controller rides a moving body when it is attached to one or its carrier moves it.
TEST_F(HeroMoveAirTest, TheControllerRidesAMovingBodyWhenAttachedOrCarried) {
    const struct {
        int32_t attached;
        Vec4 carrier;
        bool rides;
    } rows[] = {{0, {0, 0, 0, 0}, false},
                {1, {0, 0, 0, 0}, true},
                {0, {1, 0, 0, 0}, true},
                {0, {0, 1, 0, 0}, true},
                {0, {0, 0, 1, 0}, true}};
    for (const auto& row : rows) {
        controller_.attachedCount = row.attached;
        controller_.platformVelocity = row.carrier;
        EXPECT_EQ(move_.CHeroMoveBehavior::OnMovingBody(), row.rides) << row.attached;
    }
    controller_.attachedCount = 0;
    controller_.platformVelocity = {0, 0, 0, 0};
}

// A dive lands only once its clip has played, whatever the ground says.
TEST_F(HeroMoveAirTest, ADiveLandsOnlyAfterItsClip) {
    move_.SetState(CHeroMoveBehavior::kDiveTakeoff);
    move_.SetState(19);
    move_.SetState(CHeroMoveBehavior::kFall);
    EXPECT_EQ(move_.JumpSet.Flags, 5u) << "the dive's set goes on into the fall";
    move_.ground = true;
    Frames(3);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kFall);
    move_.ended = true;
    Frames(1);
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kStand);
}

// A ceiling met within the air phase's first 0.2 s cuts the jump into the fall; later the curve goes on.
TEST_F(HeroMoveAirTest, ACeilingWithinTheFirstFifthOfASecondCutsTheJumpIntoTheFall) {
    CVelocityLedMoving rise;
    rise.SetProfile(2.0f, 1.0f, 4.0f, 0.0f);
    CMovingCurveGeneric& vertical = move_.dynamics.jump.MovingJumpVertical;
    vertical.kind = CMovingCurveGeneric::kVelocityLed;
    vertical.moving = &rise;
    for (const int airFrames : {1, 5}) {
        move_.SetState(-1);
        move_.SetState(CHeroMoveBehavior::kJumpWalkTakeoff);
        move_.SetState(14);
        move_.ceiling = false;
        Frames(airFrames - 1);
        move_.ceiling = true;
        Frames(1);
        EXPECT_EQ(move_.state, airFrames * 0.05f < 0.2f ? CHeroMoveBehavior::kFall : 14) << airFrames;
        EXPECT_GT(controller_.linear.y, 0.0f) << "the curve lifted him";
    }
    move_.ceiling = false;
}

}  // namespace
}  // namespace hero_move_air_test
