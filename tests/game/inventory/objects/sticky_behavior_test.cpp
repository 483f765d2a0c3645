// The stuck object: where its stick holds (the body behind the contact, the struck body, or the world), the
// blend into place and the snap, following a moving target, the time limit and the drop with the target's
// velocities; and a taped throw handing its contact over.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/inventory/objects/hurled_behavior.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/sticky_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace sticky_test {
namespace {

using zorva::test::FakeController;
using zorva::test::ItemTree;
using zorva::test::Root;

// The surface ray answers with the body it is told to (none by default) and records its casts.
class TestSticky : public CObjectStickyBehavior {
  public:
    bool CastForBody(const Vec4& from, const Vec4& direction, float length,
                     CPhysicsHitOwner& out) const override {
        casts.push_back({from, direction, length});
        if (!rayHits) return false;
        out.controller = rayHits;
        return true;
    }
    struct Cast {
        Vec4 from, direction;
        float length;
    };
    mutable std::vector<Cast> casts;
    oxPhysController* rayHits = nullptr;
};

TEST(StickyBlend, TheRateIsOneOverTheBlendTimeAboveAMillisecondAndASnapOtherwise) {
    struct Case {
        float time, rate;
    };
    const Case cases[] = {{0.3f, 1.0f / 0.3f},
                          {0.002f, 500.0f},
                          {0.001f, 0.0f},
                          {0.0005f, 0.0f},
                          {0.0f, 0.0f},
                          {-1.0f, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CObjectStickyBehavior::BlendRateFor(c.time), c.rate) << c.time;
}

class StickyTest : public zorva::test::ObjectModelTest {
  protected:
    StickyTest() {
        SetBehaviorWorld(&world);
        image = ItemTree("");
        object.classDesc = &CInventoryObject::s_ClassDesc;
        object.Load(nullptr, Root(image));
        object.body = &body;
        body.ownerEntity = &object;
        body.active = true;
        body.inWorld = true;
        body.motionType = kPhysMotionDynamic;
        body.layer = 4;
        object.worldMatrix.r[3] = {1, 1.5f, 2, 1};
        body.matrix = object.worldMatrix;
        board.ownerEntity = &boardEntity;
        board.matrix.r[3] = {1, 1, 2.2f, 1};
        board.linear = {0.5f, 0, 0, 0};
        board.angular = {0, 1, 0, 0};
        boardEntity.stateFlags = kEntityEnabled;
        lying.Load(nullptr, Root(image));
        lying.owner = &object;
        lying.classDesc = &CObjectStaticBehavior::s_ClassDesc;
        world.behaviors[MakeClassCode("OSTA")] = &lying;
        world.behaviors[MakeClassCode("OSTK")] = &sticky;
        object.beginBehavior = &lying;
    }
    ~StickyTest() override {
        object.SetBehavior(nullptr, -1);
        object.body = nullptr;
        object.ClearRuntime();
        SetBehaviorWorld(nullptr);
    }
    void LoadSticky(const std::string& keys) {
        stickyImage = ItemTree(keys);
        sticky.owner = &object;
        sticky.Load(nullptr, Root(stickyImage));
        sticky.classDesc = &CObjectStickyBehavior::s_ClassDesc;
    }
    // A strike on the board's face, 0.2 m behind the object, its normal towards the object.
    CInventoryObject::CContact BoardContact(oxPhysController* struck) {
        CInventoryObject::CContact contact;
        contact.point = {1, 1.5f, 2.1f, 1};
        contact.normal = {0, 0, -1, 0};
        contact.otherBody = struck;
        contact.otherOwner = struck ? static_cast<CEntity*>(struck->ownerEntity) : nullptr;
        return contact;
    }
    void StickOnBoard() {
        sticky.StickTo(BoardContact(&board));
        ASSERT_TRUE(object.SetBehaviorByCode(MakeClassCode("OSTK"), -1));
    }
    void Frame(float dt) {
        frameTime = dt;
        sticky.Manage();
    }
    Vec4 At() const { return object.worldMatrix.r[3]; }

    zorva::test::MapBehaviorWorld world;
    FakeController body, board, character{kPhysKindCharacter};
    CInventoryObject object;
    CEntity boardEntity;
    TestSticky sticky;
    CObjectStaticBehavior lying;
    std::vector<uint8_t> image, stickyImage;
};

TEST_F(StickyTest, TheKeysAreReadWithTheirDefaults) {
    LoadSticky("");
    EXPECT_FLOAT_EQ(sticky.maxStickTime, 0.0f);
    EXPECT_FLOAT_EQ(sticky.blendStickTime, 0.3f);
    EXPECT_FLOAT_EQ(sticky.raycastLength, 0.3f);
    EXPECT_FLOAT_EQ(sticky.blendRate, 1.0f / 0.3f);
    EXPECT_EQ(sticky.action, nullptr);
    LoadSticky(R"({"name": "MaxStickTime", "type": "FLOAT", "value": 2.5},
                  {"name": "BlendStickTime", "type": "FLOAT", "value": 0.5},
                  {"name": "RaycastLength", "type": "FLOAT", "value": 0.7})");
    EXPECT_FLOAT_EQ(sticky.maxStickTime, 2.5f);
    EXPECT_FLOAT_EQ(sticky.blendRate, 2.0f);
    EXPECT_FLOAT_EQ(sticky.raycastLength, 0.7f);
}

// Which body carries the stuck object: the one the surface ray meets, else the struck body; only a rigid
// body of an entity will do; without one it holds in the world's frame.
TEST_F(StickyTest, TheTargetIsTheBodyBehindTheContactElseTheStruckRigidBodyElseTheWorld) {
    FakeController other, loose;  // loose: a body that belongs to no entity
    CEntity otherEntity;
    other.ownerEntity = &otherEntity;
    character.ownerEntity = &otherEntity;
    struct Case {
        const char* what;
        oxPhysController* ray;
        oxPhysController* struck;
        oxPhysController* target;
    };
    const Case cases[] = {
        {"the ray's body first", &other, &board, &other},
        {"no ray hit: the struck body", nullptr, &board, &board},
        {"the ray meets the object itself", &body, &board, &board},
        {"a body of no entity", &loose, &loose, nullptr},
        {"a character is no rigid body", &character, &character, nullptr},
        {"nothing at all: the world", nullptr, nullptr, nullptr},
    };
    LoadSticky("");
    for (const Case& c : cases) {
        sticky.rayHits = c.ray;
        sticky.StickTo(BoardContact(c.struck));
        EXPECT_EQ(sticky.bodyTarget, c.target) << c.what;
        Mat44 frame = c.target ? static_cast<FakeController*>(c.target)->matrix : kMat44Identity;
        const Mat44 back = Mat44Mul(sticky.localPlacement, frame);
        EXPECT_NEAR(back.r[3].z, 2.0f, 1e-5f)
            << c.what << ": the placement does not give back where it struck";
    }
}

TEST_F(StickyTest, TheRayLooksBehindTheContactFirstThenTowardsItsPoint) {
    LoadSticky(R"({"name": "RaycastLength", "type": "FLOAT", "value": 0.4})");
    sticky.StickTo(BoardContact(&board));
    ASSERT_EQ(sticky.casts.size(), 2u);
    EXPECT_NEAR(sticky.casts[0].direction.z, 1.0f, 1e-6f) << "along the reversed normal";
    EXPECT_FLOAT_EQ(sticky.casts[0].length, 0.4f);
    EXPECT_NEAR(sticky.casts[1].direction.z, 1.0f, 1e-6f) << "towards the contact point";
    EXPECT_NEAR(sticky.casts[1].length, 0.1f + 0.1f, 1e-5f) << "its distance plus 0.1";
    // A contact at the object's own position gives no second ray.
    sticky.casts.clear();
    CInventoryObject::CContact here = BoardContact(&board);
    here.point = At();
    here.normal = {0, 0, 0, 0};
    sticky.StickTo(here);
    EXPECT_TRUE(sticky.casts.empty());
}

TEST_F(StickyTest, BeginDrivesTheBodyOnTheStuckLayerAndTheDropGivesItTheTargetsVelocities) {
    LoadSticky(R"({"name": "BlendStickTime", "type": "FLOAT", "value": 0.001})");
    body.linear = {3, 0, 0, 0};
    StickOnBoard();
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionKeyframed));
    EXPECT_EQ(body.layer, CObjectStickyBehavior::kStuckLayer);
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(sticky.savedLayer, 4u);
    EXPECT_EQ(sticky.state, CObjectStickyBehavior::kStateBlending);
    Frame(0.016f);
    EXPECT_EQ(sticky.state, CObjectStickyBehavior::kStateStuck) << "a blend of 0.001 s snaps";
    // The board is disabled: the object drops, dynamic on its own layer, with the board's motion.
    boardEntity.stateFlags = 0;
    Frame(0.016f);
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OSTA"));
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
    EXPECT_EQ(body.layer, 4u);
    EXPECT_EQ(body.linear.x, 0.5f);
    EXPECT_EQ(body.angular.y, 1.0f);
}

TEST_F(StickyTest, WithoutATargetBodyTheDropLeavesItAtRest) {
    LoadSticky("");
    sticky.StickTo(BoardContact(nullptr));
    ASSERT_TRUE(object.SetBehaviorByCode(MakeClassCode("OSTK"), -1));
    object.SetBehaviorByCode(MakeClassCode("OSTA"), -1);
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(body.angular.y, 0.0f);
}

TEST_F(StickyTest, ItBlendsIntoPlaceAndThenFollowsTheMovingTarget) {
    LoadSticky(R"({"name": "BlendStickTime", "type": "FLOAT", "value": 0.5})");
    StickOnBoard();
    // The board moves 1 m along x and 0.4 m up before the first frame: the blend goes half way in 0.25 s,
    // the body held still on the way.
    board.matrix.r[3].x += 1.0f;
    board.matrix.r[3].y += 0.4f;
    body.linear = {3, 0, 0, 0};
    Frame(0.25f);
    EXPECT_EQ(sticky.state, CObjectStickyBehavior::kStateBlending);
    EXPECT_NEAR(At().x, 1.5f, 1e-4f);
    EXPECT_NEAR(At().y, 1.7f, 1e-4f);
    EXPECT_EQ(body.linear.x, 0.0f) << "a blending body keeps a velocity";
    Frame(0.25f);
    EXPECT_EQ(sticky.state, CObjectStickyBehavior::kStateStuck);
    EXPECT_NEAR(At().x, 2.0f, 1e-4f);
    EXPECT_NEAR(At().y, 1.9f, 1e-4f);
    // Stuck, it turns and moves with the board, held at its place on it.
    board.matrix = Mat44RotationY(1.5707963f);
    board.matrix.r[3] = {5, 1.4f, 2.2f, 1};
    Frame(0.016f);
    // It was 0.2 m before the board's face (its -z side); turned a quarter, that side looks along -x.
    EXPECT_NEAR(At().x, 4.8f, 1e-4f) << "not held before the face, turned with the board";
    EXPECT_NEAR(At().y, 1.9f, 1e-4f);
    EXPECT_NEAR(At().z, 2.2f, 1e-4f);
    EXPECT_NEAR(body.matrix.r[3].x, 4.8f, 1e-4f) << "the body goes with it";
    EXPECT_EQ(body.linear.x, 0.0f);
}

TEST_F(StickyTest, AMaxStickTimeOfZeroNeverEndsTheStickAndAPositiveOneDoes) {
    struct Case {
        const char* keys;
        float frames;
        bool stuck;
    };
    const Case cases[] = {
        {"", 1000.0f, true},
        {R"({"name": "MaxStickTime", "type": "FLOAT", "value": -1.0})", 1000.0f, true},
        {R"({"name": "MaxStickTime", "type": "FLOAT", "value": 2.0})", 1.9f, true},
        {R"({"name": "MaxStickTime", "type": "FLOAT", "value": 2.0})", 2.1f, false},
    };
    for (const Case& c : cases) {
        LoadSticky(c.keys);
        StickOnBoard();
        Frame(1.0f);  // the blend ends in its first second
        ASSERT_EQ(sticky.state, CObjectStickyBehavior::kStateStuck) << c.keys;
        sticky.stateTime = 0.0f;
        Frame(c.frames);  // the state's time grows by the frame before the limit is read
        EXPECT_EQ(object.RunningBehaviorCode() == MakeClassCode("OSTK"), c.stuck)
            << c.keys << " " << c.frames;
        object.SetBehaviorByCode(MakeClassCode("OSTA"), -1);
    }
}

TEST_F(StickyTest, NoBodyEndsTheStickAtOnce) {
    LoadSticky("");
    StickOnBoard();
    object.body = nullptr;
    Frame(0.016f);
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OSTA"));
    object.body = &body;
}

// The throw's end: a taped object striking the board enters "OSTK" already knowing its target.
TEST_F(StickyTest, ATapedThrowHandsItsContactToTheStickBeforeItBegins) {
    LoadSticky("");
    CObjectHurledBehavior hurled;
    hurled.Load(nullptr, Root(image));
    hurled.owner = &object;
    hurled.classDesc = &CObjectHurledBehavior::s_ClassDesc;
    world.behaviors[MakeClassCode("OALH")] = &hurled;
    object.objectFlags |= kObjectFlagTaped;
    hurled.SetBallisticLaunch({1, 1.5f, 2, 1}, {0, 0, 6, 0});
    ASSERT_TRUE(object.SetBehaviorByCode(MakeClassCode("OALH"), -1));
    CInventoryObject::CContact contact = BoardContact(&board);
    CMsgObjectEvent event(kObjectEventContact, &contact);
    EXPECT_EQ(hurled.HandleObjectEvent(&object, event), 1);
    EXPECT_EQ(object.RunningBehaviorCode(), MakeClassCode("OSTK"));
    EXPECT_EQ(sticky.bodyTarget, &board);
    EXPECT_EQ(sticky.targetEntity, &boardEntity);
    object.SetBehaviorByCode(MakeClassCode("OSTA"), -1);
    world.behaviors.erase(MakeClassCode("OALH"));
}

}  // namespace
}  // namespace sticky_test
