// The Ratz entity: its module substitution, its hits and custom messages, the rope switch, the placement
// readers, and its ground module's turn and drive on a body in a kit world.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/characters/body/life/actor_life.h"
#include "game/creatures/ratz/ratz.h"
#include "game/creatures/ratz/ratz_ground_module.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/creatures/creature_world.h"

namespace ratz_test {
namespace {

using creature_test::CreatureWorld;
using creature_test::RecordingEntity;
using zorva::test::ItemTree;
using C = CRatzPhysController;

uint32_t Code(const char* text) {
    return MakeClassCode(text);
}

// The callers keep the image in a named vector, so its bytes stay alive while the node is read.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// One item of the tree as text, which callers join with commas. The value is written with six
// decimals, so 0.25 becomes 0.250000.
std::string Float(const char* key, float value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}

// What the Ratz's two hooks were called with, in order, so that a test can check both the number
// of calls and their arguments.
struct Calls {
    std::vector<bool> collisions;
    int bites = 0;
    CEntity* bitten = nullptr;
};
// The hook lambdas capture nothing and reach the running test's record through this pointer, which
// is valid only while a fixture lives.
Calls* g_Calls = nullptr;

// A Ratz with 30 health and both of its static hooks redirected to a record. It starts without a
// body; a test that needs one calls GiveBody.
class RatzTest : public zorva::test::ObjectModelTest {
  protected:
    RatzTest() {
        g_Calls = &calls;
        ratz.classDesc = &CRatz::s_ClassDesc;
        ratz.name = "TestRatz";
        life.maxHealth = 30.0f;
        life.maxShield = 0.0f;
        life.Refill();
        ratz.life = &life;
        CRatz::s_SetRopeCollision = [](oxPhysController&, bool enabled) {
            g_Calls->collisions.push_back(enabled);
        };
        CRatz::s_KeypadBitten = [](CEntity& keypad, CRatz&) {
            ++g_Calls->bites;
            g_Calls->bitten = &keypad;
        };
    }
    // The Ratz is declared before its life and its body, so it is destroyed after them; its
    // pointers to both are cleared here first. The hooks are static and must not stay behind
    // pointing at a finished test's record.
    ~RatzTest() override {
        ratz.life = nullptr;
        ratz.controller = nullptr;
        ratz.SetBody(nullptr);
        CRatz::s_SetRopeCollision = nullptr;
        CRatz::s_KeypadBitten = nullptr;
        g_Calls = nullptr;
    }
    // The Ratz on a sphere body of the world, at rest 1 m up.
    void GiveBody() {
        world.AddSphere(body, 0.2f, 2.0f, 0, 1, 0);
        body.ownerEntity = &ratz;
        ratz.controller = &body;
        ratz.SetBody(&body);
    }

    Calls calls;
    CRatz ratz;
    CActorLife life;
    CreatureWorld world;
    C body;
};

TEST_F(RatzTest, TheRatzAnswersItsOwnModules) {
    // The answer to NPSD depends on the current module and the flag together: RRBA or RGOR with
    // onRope gives RTOR, RWJA or RGOW with onWall gives RTOW, and otherwise it is RTSD. NPCG with
    // both flags set therefore still gives RTSD. A code with no substitute, such as NPAB, comes
    // back unchanged.
    const struct {
        const char* module;
        const char* current;
        bool onRope, onWall;
        const char* answer;
    } cases[] = {
        {"NPPR", "NPCB", false, false, "RTZP"}, {"NPSS", "NPCB", false, false, "RTZS"},
        {"NPSD", "RRBA", true, false, "RTOR"},  {"NPSD", "RRBA", false, false, "RTSD"},
        {"NPSD", "RGOR", true, false, "RTOR"},  {"NPSD", "RWJA", false, true, "RTOW"},
        {"NPSD", "RWJA", false, false, "RTSD"}, {"NPSD", "RGOW", true, true, "RTOW"},
        {"NPSD", "NPCG", true, true, "RTSD"},   {"NPAB", "RRBA", true, false, "NPAB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.current);
        ratz.onRope = c.onRope;
        ratz.onWall = c.onWall;
        EXPECT_EQ(ratz.TranslateBehaviorCode(Code(c.module), Code(c.current)), Code(c.answer));
    }
}

TEST_F(RatzTest, AHitDrawsTheForbidCountdownFromItsRange) {
    // The limits are given in reverse on purpose: the draw must still fall between 1 and 3.
    ratz.forbidRange.minimum = 3;
    ratz.forbidRange.maximum = 1;
    for (unsigned seed : {1u, 7u, 99u}) {
        std::srand(seed);
        // Takes the number the hit is about to draw, then seeds again so that the hit draws the
        // same one. This holds only while that draw is the first use of rand in OnMsgHit. A
        // remainder of 0 gives 1 and 32767 gives 3.
        const int r = std::rand() % 32768;
        std::srand(seed);
        CMsgEntHit hit(0, 0, 0, 1.0f);
        ratz.OnMsgHit(nullptr, hit);
        EXPECT_FLOAT_EQ(ratz.forbidCountdown, 1.0f + 2.0f * static_cast<float>(r) / 32767.0f);
        EXPECT_FLOAT_EQ(ratz.forbidRange.value, ratz.forbidCountdown);
        EXPECT_GE(ratz.forbidCountdown, 1.0f);
        EXPECT_LE(ratz.forbidCountdown, 3.0f);
    }
    // The countdown runs down with the frames and stops at 0.
    frameTime = 2.5f;
    ratz.Manage();
    ratz.Manage();
    EXPECT_EQ(ratz.forbidCountdown, 0.0f);
}

TEST_F(RatzTest, AHitWhileDyingChangesNothing) {
    CBehaviorClassDesc dying{};
    // The Ratz counts as dying by the class code of its running behaviour alone, so a bare
    // behaviour with this code is enough.
    dying.code = Code("RTZD");
    CBehavior behavior;
    behavior.classDesc = &dying;
    ratz.runningBehavior = &behavior;
    GiveBody();
    // With both limits at 5 a draw could only give 5, so a countdown of 0 proves that none was
    // made.
    ratz.forbidRange.minimum = ratz.forbidRange.maximum = 5;
    // A hit from this sender on a resting body would normally ask for damping, as the next test
    // shows, which makes the empty request below meaningful.
    RecordingEntity weapon("AOWP");
    CMsgEntHit hit(0, 0, 0, 10.0f);
    // The message is still answered with 1 although nothing changes.
    EXPECT_EQ(ratz.OnMsgHit(&weapon, hit), 1);
    EXPECT_EQ(ratz.forbidCountdown, 0.0f);
    EXPECT_EQ(ratz.weaponStruck, 0);
    EXPECT_EQ(body.request, 0u);
    // The behaviour is a local and dies before the Ratz does.
    ratz.runningBehavior = nullptr;
    CreatureWorld::Release(body);
}

TEST_F(RatzTest, AHitAtRestDampsTheBodyByItsKind) {
    // At rest the sender's kind picks the gains: 1 and 0.5 for AOWP, 0.01 for both with AOBJ. At
    // 0.5 m/s no damping is asked for and the pair keeps the 1 and 1 it was cleared to.
    const struct {
        const char* sender;
        float speed;
        C::GainPair pair;
        bool damped;
    } cases[] = {
        {"AOWP", 0.0f, {1.0f, 0.5f}, true},
        {"AOBJ", 0.0f, {0.01f, 0.01f}, true},
        {"AOBJ", 0.5f, {1.0f, 1.0f}, false},
    };
    GiveBody();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        // The same Ratz and body serve all the cases, so whatever the last hit left is wiped
        // before the next.
        ratz.weaponStruck = 0;
        body.request = 0;
        body.pairA = {};
        body.SetLinearVelocity({c.speed, 0, 0, 0});
        RecordingEntity sender(c.sender);
        CMsgEntHit hit(0, 0, 0, 1.0f);
        ratz.OnMsgHit(&sender, hit);
        EXPECT_EQ(body.HasRequest(C::kReqDampA), c.damped);
        EXPECT_FLOAT_EQ(body.pairA.linear, c.pair.linear);
        EXPECT_FLOAT_EQ(body.pairA.angular, c.pair.angular);
    }
    CreatureWorld::Release(body);
}

TEST_F(RatzTest, OnlyAnExactRatzBitingReachesTheKeypad) {
    RecordingEntity keypad("ADIG");
    // The name is compared with its case, so this spelling is ignored even once a keypad is set.
    CMsgEntCustom lower("ratzbiting", 0, 0);
    CMsgEntCustom exact("RatzBiting", 0, 0);
    EXPECT_EQ(ratz.OnMsgCustom(nullptr, exact), 0);  // no keypad yet
    EXPECT_EQ(calls.bites, 0);
    ratz.digicode = &keypad;
    EXPECT_EQ(ratz.OnMsgCustom(nullptr, lower), 0);
    EXPECT_EQ(calls.bites, 0);
    // The answer is 0 even when the bite is delivered; only the hook's record tells the two apart.
    EXPECT_EQ(ratz.OnMsgCustom(nullptr, exact), 0);
    EXPECT_EQ(calls.bites, 1);
    EXPECT_EQ(calls.bitten, &keypad);
}

TEST_F(RatzTest, GoingOntoARopeSwitchesTheHeroRopeCollisionOnce) {
    GiveBody();
    ratz.SetOnRope(true);
    // The second call changes nothing, so the hook is not called again. It fires on a change of
    // the flag, with false when going on and true when coming off.
    ratz.SetOnRope(true);
    ASSERT_EQ(calls.collisions.size(), 1u);
    EXPECT_FALSE(calls.collisions[0]);
    ratz.SetOnRope(false);
    ASSERT_EQ(calls.collisions.size(), 2u);
    EXPECT_TRUE(calls.collisions[1]);
    // Reset puts a Ratz loaded on a rope back on it.
    ratz.onRopeKey = true;
    ratz.ResetMotion();
    EXPECT_TRUE(ratz.onRope);
    EXPECT_FALSE(calls.collisions.back());
    CreatureWorld::Release(body);
}

TEST(RatzPlacementTest, TheRopeReaderKeepsItsDefaultsAndSpinInRadians) {
    CRatzRopePlacement defaults;
    const std::vector<uint8_t> empty = ItemTree("");
    defaults.Read(Root(empty));
    EXPECT_FLOAT_EQ(defaults.startRatio, 0.5f);
    EXPECT_FLOAT_EQ(defaults.ratio, 0.5f);
    EXPECT_FLOAT_EQ(defaults.ropeSpeed, 0.3f);
    // The default is 180 degrees, kept as about 3.14159 radians.
    EXPECT_FLOAT_EQ(defaults.spin, 180.0f * 0.0174533f);
    EXPECT_FLOAT_EQ(defaults.minPosition, 0.0f);
    EXPECT_FLOAT_EQ(defaults.maxPosition, 1.0f);
    EXPECT_FLOAT_EQ(defaults.ropeLength, -1.0f);
    // Compared bit for bit, since a float comparison would also accept neighbouring values. The
    // wall's kNoCoordinate has the same bits.
    EXPECT_EQ(std::bit_cast<uint32_t>(defaults.goalRatio), 0xC1C0DC92u);

    CRatzRopePlacement read;
    const std::vector<uint8_t> image = ItemTree(
        Float("OnRopeSpin", 90) + ", " + Float("RopeStartRatio", 0.25f) + ", " + Float("MaxRopePos", 0.8f));
    read.Read(Root(image));
    EXPECT_NEAR(read.spin, 1.5707964f, 1e-6f);
    // The start ratio that was read also becomes the current ratio, so the Ratz begins where it
    // was placed.
    EXPECT_FLOAT_EQ(read.ratio, 0.25f);
    EXPECT_FLOAT_EQ(read.maxPosition, 0.8f);
}

TEST(RatzPlacementTest, TheWallReaderKeepsItsDefaults) {
    CRatzWallPlacement wall;
    const std::vector<uint8_t> empty = ItemTree("");
    wall.Read(Root(empty));
    EXPECT_FLOAT_EQ(wall.maxSpeed, 1.5f);
    // The default is 30 degrees, in radians.
    EXPECT_NEAR(wall.maxSpin, 0.5235988f, 1e-6f);
    EXPECT_FLOAT_EQ(wall.u, 0.5f);
    EXPECT_FLOAT_EQ(wall.v, 0.5f);
    EXPECT_EQ(wall.minU, 0.0f);
    EXPECT_EQ(wall.minV, 0.0f);
    EXPECT_EQ(wall.maxU, 1.0f);
    EXPECT_EQ(wall.maxV, 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(wall.targetU), 0xC1C0DC92u);
    EXPECT_EQ(std::bit_cast<uint32_t>(CRatzWall::kNoCoordinate), 0xC1C0DC92u);

    const std::vector<uint8_t> image = ItemTree(Float("MaxSpin", 90) + ", " + Float("MinU", 0.2f));
    // This reads into the same object again, so the new values replace the defaults checked above.
    wall.Read(Root(image));
    EXPECT_NEAR(wall.maxSpin, 1.5707964f, 1e-6f);
    EXPECT_FLOAT_EQ(wall.minU, 0.2f);
}

// ---- The ground module

class RatzGroundTest : public RatzTest {
  protected:
    RatzGroundTest() {
        GiveBody();
        module.owner = &ratz;
        module.m_UsePhysics = &body;
        // A turn or a drive is worked out per frame, so this length enters the expected speeds:
        // finishing a quarter turn in one frame takes 1.5708 / 0.1 = 15.7 rad/s.
        frameTime = 0.1f;
    }
    ~RatzGroundTest() override { CreatureWorld::Release(body); }
    CRatzGroundModule module;
};

TEST_F(RatzGroundTest, TurnTowardsTurnsBySpinAboutTheUpAxis) {
    const Vec4 east{1, 0, 0, 0};  // the body faces +z: a quarter turn to the east
    const float quarter = 1.5707964f;
    // The angle must be strictly below the tolerance to count as arrived. Speed 20 would cover 2
    // rad in a frame, more than the 1.5708 left, so it is cut to 15.7. In mode 2 the turn to the
    // west runs the other way round, 1.5708 + 3.1416 = 4.712 rad, and the negative speed does it
    // in one frame at 47.1 rad/s.
    const struct {
        const char* name;
        Vec4 direction;
        float speed;
        int32_t mode;
        float tolerance;
        bool arrived;
        float spinY;
    } cases[] = {
        {"too slow to turn", east, 0.005f, 0, 0.01745f, true, 0.0f},
        {"a turn at its speed", east, 1.0f, 0, 0.01745f, false, 1.0f},
        {"the angle equals the tolerance", east, 1.0f, 0, quarter, false, 1.0f},
        {"within the tolerance", east, 1.0f, 0, quarter + 0.01f, true, 0.0f},
        {"a negative speed ends the turn this frame", east, -1.0f, 0, 0.01745f, false, quarter / 0.1f},
        {"the last step is shortened", east, 20.0f, 0, 0.01745f, false, quarter / 0.1f},
        {"the other side: the short way is negative", {-1, 0, 0, 0}, 1.0f, 0, 0.01745f, false, -1.0f},
        {"mode 2 goes the long way round",
         {-1, 0, 0, 0},
         -1.0f,
         2,
         0.01745f,
         false,
         (quarter + 3.1415927f) / 0.1f},
        {"mode 1 forces the negative side", east, 1.0f, 1, 0.01745f, false, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        body.SetTransform(kMat44Identity);
        // A spin of 5 is left over on purpose: a case that expects 0 shows that arriving stops the
        // body rather than leaving it alone.
        body.SetAngularVelocity({0, 5, 0, 0});
        EXPECT_EQ(module.TurnTowards(c.direction, c.speed, -1.0f, c.mode, c.tolerance), c.arrived);
        Vec4 w;
        body.GetAngularVelocity(w);
        EXPECT_NEAR(w.y, c.spinY, 1e-3f);
        EXPECT_NEAR(w.x, 0.0f, 1e-5f);
    }
    // The spin turns the body's front towards the direction.
    body.SetTransform(kMat44Identity);
    body.request = C::kReqCompensateA;
    module.TurnTowards(east, 1.0f, -1.0f, 0, 0.01745f);
    for (int i = 0; i < 10; ++i)
        world.Step(body);
    // At 1 rad/s the front has turned from +z by the time of ten steps, and its x is the sine of
    // that angle.
    EXPECT_NEAR(body.WorldMatrix().r[2].x, std::sin(10 * creature_test::kStep), 0.01f);
}

TEST_F(RatzGroundTest, AHeldFrameTurnsThroughTheTurnRequest) {
    body.SetTransform(kMat44Identity);
    // With this bit set the turn is not written to the body's spin; it goes into the turn axis and
    // rate for the body to carry out.
    body.mode = 1u << C::kModeHoldRequested;
    EXPECT_FALSE(module.TurnTowards({1, 0, 0, 0}, 2.0f, -1.0f, 0, 0.01745f));
    Vec4 w;
    body.GetAngularVelocity(w);
    EXPECT_EQ(Vec4LengthXYZW(w), 0.0f);
    EXPECT_NEAR(body.turnAxis.y, 1.0f, 1e-5f);
    // The rate is not the speed of 2 itself but sqrt(1 + 2 * 2), about 2.236.
    EXPECT_NEAR(body.turnRate, std::sqrt(1.0f + 4.0f), 1e-5f);
}

// A Ratz held standing by its attack, its face direction 38 degrees off: inside the front sector and with
// no move target, the locomotion asks for no turn, yet the Ratz turns its body in place until it faces
// that way, and then holds still.
TEST_F(RatzGroundTest, AStandingRatzTurnsInPlaceToItsFaceDirection) {
    CNpcLocomotionConfig row;  // the default turn limits, no turn animation
    module.m_ConfigSet.m_Configs = &row;
    module.m_ConfigSet.count = module.m_ConfigSet.capacity = 1;
    body.SetTransform(kMat44Identity);
    ratz.worldMatrix = body.WorldMatrix();
    int32_t state = -1, arguments[2] = {-1, -1};
    module.Begin(nullptr, state, arguments);
    module.SetState(state);
    ASSERT_EQ(module.state, CNpcStandardBehavior::kStand);
    body.request = C::kReqCompensateA;
    const float a = 38.0f * 0.0174533f;
    struct Case {
        const char* name;
        Vec4 face;
    } cases[] = {{"to its left", {-std::sin(a), 0, std::cos(a), 0}},
                 {"to its right", {std::sin(a), 0, std::cos(a), 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat44 start = kMat44Identity;
        // Each case faces +z again but stays where the body is now.
        start.r[3] = body.WorldMatrix().r[3];
        body.SetTransform(start);
        ratz.worldMatrix = body.WorldMatrix();
        bool turned = false;
        for (int frame = 0; frame < 20; ++frame) {
            // The move speed is 0, so only the face direction can call for a turn.
            module.FollowMoveRequest({0, 0, 1, 0}, c.face, 0.0f);
            module.stateTime = 1.0f;  // past the stand's minimum duration
            module.StandStep();
            ASSERT_EQ(module.state, CNpcStandardBehavior::kStand) << "a turn in place, no turn state";
            Vec4 w;
            body.GetAngularVelocity(w);
            if (frame == 0) {
                EXPECT_GT(std::fabs(w.y), 0.1f) << "the first frame already turns";
            }
            for (int i = 0; i < 6; ++i)
                world.Step(body);
            // The steps move only the body; without this copy the next frame would judge the turn
            // by the old front.
            ratz.worldMatrix = body.WorldMatrix();
            // Facing means within 0.035 rad, about 2 degrees. The flag is overwritten each frame,
            // so it must hold at the end and not just in passing.
            turned = Vec4DotXYZ(body.WorldMatrix().r[2], c.face) > std::cos(0.035f);
        }
        EXPECT_TRUE(turned) << "front (" << body.WorldMatrix().r[2].x << ", " << body.WorldMatrix().r[2].z
                            << ")";
        // Faced, it holds still.
        Vec4 w;
        body.GetAngularVelocity(w);
        EXPECT_NEAR(w.y, 0.0f, 1e-3f);
    }
    module.End(nullptr);
    module.m_ConfigSet.Release();
    // The row is a local of this test while the module belongs to the fixture, so the pointer is
    // dropped before the row goes.
    module.m_ConfigSet.m_Configs = nullptr;
    module.m_ConfigSet.count = module.m_ConfigSet.capacity = 0;
    ratz.configStack = CNpcConfigStack{};
}

TEST_F(RatzGroundTest, TheDriveMovesHorizontallyAndKeepsTheFall) {
    body.SetLinearVelocity({0, -2, 0, 0});
    // The direction is neither level nor of unit length. The drive flattens it to +z and scales it
    // to the speed of 3, so neither the 0.5 nor the 2 shows in the result.
    module.m_Move.m_Direction = {0, 0.5f, 2, 0};
    module.m_Move.m_Speed = 3.0f;
    module.ApplyPhysics(true, false);
    Vec4 v;
    body.GetLinearVelocity(v);
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_NEAR(v.y, -2.0f, 1e-5f);
    EXPECT_NEAR(v.z, 3.0f, 1e-5f);
    // Without the drive the horizontal speed is stopped, while the fall of -2 still stays.
    module.ApplyPhysics(false, false);
    body.GetLinearVelocity(v);
    EXPECT_NEAR(v.z, 0.0f, 1e-5f);
    EXPECT_NEAR(v.y, -2.0f, 1e-5f);
    // Out of the world the module leaves the body alone.
    body.RemoveFromWorld(world.world);
    body.SetLinearVelocity({1, 0, 0, 0});
    module.ApplyPhysics(true, false);
    body.GetLinearVelocity(v);
    EXPECT_NEAR(v.x, 1.0f, 1e-5f);
    // Put back so that the fixture's destructor releases a body that is in the world, as in the
    // other tests.
    body.AddToWorld(world.world);
}

}  // namespace
}  // namespace ratz_test
