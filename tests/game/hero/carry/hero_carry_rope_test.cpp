// The rope carry in a small kit world (a fixed floor, the hero's capsule, the rope end's box, the rope
// anchor): its descriptor and its controller, the move step (the still input, the walk towards the input
// with its turn share, the back-away without turning, the lock-on and a forbidden move leaving the velocity
// alone, the hand's step after it), the controller moving by what the step asked, and the hand events (the
// action messages inside the hero-action counter, the lock wish alone, the rope fastened to the anchor and
// let go, a second rope letting the first go).
#include "game/hero/carry/hero_carry_rope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/behaviors/hero_lock_on.h"
#include "game/hero/carry/carry_controller_r.h"
#include "game/hero/carry/carry_hand_link.h"
#include "game/hero/carry/carry_rope_link.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/physics/character/character_services.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"
#include "tests/game/hero/carry/carry_test_world.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_carry_rope {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kFwd = 0.8f, kAngFwd = 3.0f, kBck = 0.5f;

// The hand that holds the rope end, as the carry sees it: counts its step calls.
class CountingHand : public ICarryHandLink {
  public:
    bool PlaceHero(float dt, uint32_t k) override {
        ++placed;
        lastDt = dt;
        lastK = k;
        return true;
    }
    void BeforeMainManage() override { ++managed; }
    int placed = 0;
    int managed = 0;
    float lastDt = 0.0f;
    uint32_t lastK = 0;
};

// The ropes' service: one anchor, and every call in order.
class RecordingRopes : public ICarryRopeLinks {
  public:
    oxPhysController* HeroRopeAnchor(VoskarEntity& hero) override { return (void)hero, anchor; }
    bool AttachToBody(void* link, oxPhysController& to, const Mat44& at, float length) override {
        calls.push_back(link == first ? "attach first" : "attach second");
        attachedTo = &to;
        attachedAt = at;
        attachedLength = length;
        layerAtAttach = to.GetCollisionLayer();
        return true;
    }
    void Detach(void* link) override { calls.push_back(link == first ? "detach first" : "detach second"); }
    Vec4 GetWorldPosition(const void* link) const override { return (void)link, Vec4{0, 0, 0, 1}; }

    oxPhysController* anchor = nullptr;
    const void* first = nullptr;
    std::vector<std::string> calls;
    oxPhysController* attachedTo = nullptr;
    Mat44 attachedAt = kMat44Identity;
    float attachedLength = 0.0f;
    uint32_t layerAtAttach = 0;
};

// The hero's rope anchor: a box whose state reset gives it its own motion back.
class Anchor : public oxPhysControllerPureDyn {
  public:
    void RestoreMotionType() override {
        ++restored;
        SetMotionType(kPhysMotionDynamic);
    }
    int restored = 0;
};

// The rope end: records the action messages it is sent and the hero-action counter while it hears them.
class RopeEnd : public CActorEntity {
  public:
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override {
        got.push_back("AHPA " + std::to_string(message.actionId) + (sender == from ? " from the hero" : "") +
                      " inside " + std::to_string(g_HeroActionCounter));
        return 1;
    }
    int32_t OnMsgInfoHeroAction(CEntity* sender, CMsgActInfoHeroAction& message) override {
        got.push_back("AHIA " + std::to_string(message.actionId) + (sender == from ? " from the hero" : "") +
                      " inside " + std::to_string(g_HeroActionCounter));
        return 1;
    }
    std::vector<std::string> got;
    const CEntity* from = nullptr;
};

// The owner's components are its system behaviours.
class ComponentWorld final : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t) override { return nullptr; }
    CBehavior* FindSystemBehavior(CEntity* owner, uint32_t classCode) override {
        return owner ? owner->FindComponentByTag(classCode) : nullptr;
    }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
};

// The hero at the origin facing +z with his capsule on a floor, the rope carry made from his controller
// and begun on a rope end (kind 26) 1 m ahead: its controller is his, the stand-in link holds the end.
class RopeCarryTest : public ObjectModelTest {
  protected:
    void SetUp() override {
        world_ = physics_.Open(-9.8f);
        kit::Shape* floor = kit::CreateBox({50, 0.5f, 50, 0}, 0);
        kit::BodyInfo body;
        body.shape = floor;
        body.motionType = kit::kMotionFixed;
        body.transform = kit::Transform::Translation(0, -0.5f, 0);
        floor_ = kit::Body::Create(body);
        floor->RemoveReference();
        world_->AddBody(floor_);

        ASSERT_TRUE(CarryTestWorld::CreateHeroCapsule(own_));
        ownCreated_ = true;
        own_.AddToWorld(world_);
        own_.ownerEntity = &hero_;
        g_PhysicsManager.registry.RegisterObject(own_);
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.body = &own_;
        hero_.worldMatrix = kMat44Identity;

        end_.name = "RopeEnd";
        end_.classDesc = &CActorEntity::s_ClassDesc;
        end_.from = &hero_;
        Box(2.0f, {0, 0.25f, 1, 1}, &end_);
        anchor_ = Box<Anchor>(1.0f, {3, 1, 0, 1});
        anchor_->SetCollisionLayer(7);
        anchor_->RemoveFromWorld(world_);

        rope_.classDesc = &CHeroCarryRopeBehavior::s_ClassDesc;
        rope_.owner = &hero_;
        rope_.LoadController(new CCarryPhysControllerR);
        rope_.MakeCarryController();
        rope_.stepEnabled = rope_.moveAllowed = 1;
        method_.overloadedType = 26;
        hero_.activeAction.SetTarget(&end_);
        hero_.activeAction.handling = &method_;
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        rope_.Begin(nullptr, start, arguments);
        begun_ = true;
        ASSERT_NE(rope_.RopeController(), nullptr);
        handler_.moving.linVelocityFwd = kFwd;
        handler_.moving.angVelocityFwd = kAngFwd;
        handler_.moving.linVelocityBck = kBck;
        rope_.handling = &handler_;
        hero_.runningBehavior = &rope_;
    }
    void TearDown() override {
        hero_.runningBehavior = nullptr;
        SetCarryRopeLinks(nullptr);
        if (begun_) rope_.End(nullptr);
        rope_.owner = &hero_;
        rope_.TermWithController();
        rope_.ReleaseController();
        hero_.activeAction.SetTarget(nullptr);
        hero_.systemBehaviors = {};
        if (ownCreated_) own_.Detach();
        world_->RemoveBody(floor_);
        floor_->RemoveReference();
        physics_.Close();
    }
    // A dynamic 0.5-m box of the mass at the point, driven by its own rigid-body controller.
    template <class T = oxPhysControllerPureDyn>
    T* Box(float mass, const Vec4& at, CEntity* owner = nullptr) {
        kit::Shape* shape = kit::CreateBox({0.25f, 0.25f, 0.25f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionDynamic;
        info.mass = mass;
        info.transform = kit::Transform::Translation(at.x, at.y, at.z);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        return physics_.Drive<T>(body, owner);
    }
    static oxPhysStepInfo Step() {
        oxPhysStepInfo step;
        step.stepTime = kDt;
        return step;
    }
    static Vec4 At(float angle) { return {std::sin(angle), 0, std::cos(angle), 0}; }
    CCarryPhysControllerR& Carry() { return *rope_.RopeController(); }
    // The controller back at the start, facing +z, still.
    void Reset() {
        Carry().SetTransform(Mat44SetTranslation({0, 0.05f, 0, 1}));
        Carry().SetLinearVelocity({0, 0, 0, 0});
        Carry().SetAngularVelocity({0, 0, 0, 0});
    }
    // One step of the world's character pass: the controller moves by the velocity it was asked for.
    Vec4 Integrate() {
        Vec4 before, after;
        Carry().GetPosition(before);
        Carry().CCharacterPhysController::Update(0, Step(), 0);
        Carry().GetPosition(after);
        return Vec4SubXYZ(after, before);
    }
    bool Event(uint32_t code, uint8_t flag, void* pointer = nullptr) {
        CCarryHandEvent event{flag, pointer};
        return rope_.OnHandObjectEvent(code, &event);
    }

    kit::World* world_ = nullptr;
    kit::Body* floor_ = nullptr;
    CarryTestWorld physics_;
    VoskarEntity hero_;
    CCharacterPhysController own_;
    bool ownCreated_ = false;
    RopeEnd end_;
    Anchor* anchor_ = nullptr;
    CHandlingMethod method_;
    CPureDynHandlingHandler handler_;
    CHeroCarryRopeBehavior rope_;
    bool begun_ = false;
};

// Registered among the carries as a child of the family with its seven states (the family's records) and
// its flag word; Load makes it a rope controller of its own, which goes with the runtime state.
class HeroCarryRopeLoad : public ObjectModelTest {};

TEST_F(HeroCarryRopeLoad, TheDescriptorAndTheControllerLoadMakes) {
    RegisterHeroCarryBehaviors();
    BuildBehaviorClassRegistry();
    CBehaviorClassDesc** found = FindBehaviorClass(MakeClassCode("HHMR"));
    ASSERT_NE(found, nullptr);
    const CBehaviorClassDesc& desc = **found;
    EXPECT_EQ(&desc, &CHeroCarryRopeBehavior::s_ClassDesc);
    EXPECT_EQ(desc.parent, &CHeroCarryBehavior::s_ClassDesc);
    EXPECT_EQ(desc.categoryMask, 0x942u);
    EXPECT_EQ(desc.defaultStartState, 0);
    EXPECT_EQ(desc.stateCount, 7u);
    EXPECT_EQ(desc.entityClass, &VoskarEntity::s_ClassDesc);
    ASSERT_NE(desc.stateTable, nullptr);
    EXPECT_EQ(std::memcmp(desc.stateTable, CHeroCarryBehavior::s_ClassDesc.stateTable,
                          7 * sizeof(CActorBehaviorStateRecord)),
              0)
        << "the family's states";
    FreeClassRegistries();

    {
        CHeroCarryRopeBehavior rope;
        rope.Load(nullptr, oxXMBNode::Empty());
        ASSERT_NE(rope.RopeController(), nullptr);
        EXPECT_EQ(rope.GetController(), rope.controller);
        EXPECT_EQ(rope.GetCarryController(), rope.controller);
        EXPECT_TRUE(rope.ownsController);
        CCarryPhysController* made = rope.controller;
        rope.Load(nullptr, oxXMBNode::Empty());
        EXPECT_EQ(rope.controller, made) << "a second load keeps it";
        rope.ClearRuntime();
        EXPECT_EQ(rope.controller, nullptr);
    }
}

TEST_F(RopeCarryTest, BeginMakesTheControllerTheHerosAndLinksTheRopeEnd) {
    EXPECT_EQ(hero_.body, &Carry());
    EXPECT_EQ(rope_.CarryLinkedEntity(), &end_);
    EXPECT_EQ(Carry().carriedController, end_.body);
    ASSERT_NE(rope_.standIn, nullptr);
    EXPECT_EQ(rope_.handBehavior, static_cast<ICarryHandLink*>(rope_.standIn));
    EXPECT_FALSE(rope_.standIn->DrivesObject()) << "the rope end is not carried to the bone";
    rope_.End(nullptr);
    begun_ = false;
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_EQ(rope_.handBehavior, nullptr);
}

// The input's angle from the facing and its strength: the velocity along the input (or back along the
// facing above 120 degrees), the turn rate, the state; the controller then moves by that velocity.
TEST_F(RopeCarryTest, TheInputsAngleAndStrengthGiveTheVelocityTheTurnAndTheState) {
    constexpr float kLimit = CHeroCarryRopeBehavior::kBackwardAngle;
    struct Case {
        const char* name;
        float angle, strength;
        Vec4 velocity;  // x, z
        float turn;
        int32_t state;
    } cases[] = {
        {"strength 0.1 stops", 0.0f, 0.1f, {0, 0, 0, 0}, 0.0f, CHeroCarryBehavior::kIdle},
        {"strength 0.1001 walks", 0.0f, 0.1001f, {0, 0, kFwd * 0.1001f, 0}, 0.0f, CHeroCarryBehavior::kWalk},
        {"aligned walks without turning", 0.0f, 1.0f, {0, 0, kFwd, 0}, 0.0f, CHeroCarryBehavior::kWalk},
        {"30 degrees: 0.8 of the turn", kPi / 6, 1.0f, Vec4Scale(At(kPi / 6), kFwd), 0.8f * kAngFwd,
         CHeroCarryBehavior::kWalk},
        {"15 degrees: 0.4 of the turn, half the strength", kPi / 12, 0.5f,
         Vec4Scale(At(kPi / 12), 0.5f * kFwd), 0.4f * kAngFwd, CHeroCarryBehavior::kWalk},
        {"90 degrees: the whole turn", kPi / 2, 1.0f, Vec4Scale(At(kPi / 2), kFwd), kAngFwd,
         CHeroCarryBehavior::kWalk},
        {"just within 120 degrees", kLimit - 1e-3f, 1.0f, Vec4Scale(At(kLimit - 1e-3f), kFwd), kAngFwd,
         CHeroCarryBehavior::kWalk},
        {"just above 120 backs away",
         kLimit + 0.01f,
         1.0f,
         {0, 0, -kBck, 0},
         0.0f,
         CHeroCarryBehavior::kBackward},
        {"behind, at half strength, backs at the full speed",
         kPi,
         0.5f,
         {0, 0, -kBck, 0},
         0.0f,
         CHeroCarryBehavior::kBackward},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Carry().SetLinearVelocity({9, 0, 9, 0});
        Carry().SetAngularVelocity({0, 9, 0, 0});
        rope_.SetState(c.state == CHeroCarryBehavior::kIdle ? CHeroCarryBehavior::kWalk
                                                            : CHeroCarryBehavior::kIdle);
        rope_.CarryStep(Step(), 0, At(c.angle), c.strength);
        EXPECT_NEAR(Carry().requestedVelocity.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(Carry().requestedVelocity.z, c.velocity.z, 1e-4f);
        EXPECT_NEAR(std::fabs(Carry().requestedAngularVelocity.y), c.turn, 1e-3f);
        EXPECT_EQ(rope_.state, c.state);
        const Vec4 moved = Integrate();
        EXPECT_NEAR(moved.x, c.velocity.x * kDt, 2e-4f) << "the controller moves by it";
        EXPECT_NEAR(moved.z, c.velocity.z * kDt, 2e-4f);
    }
}

// The handler's own speeds pick the state by their sign: a forward speed of 0 turns him on the spot in Walk,
// a backward speed below zero carries him forwards along his facing in Walk.
TEST_F(RopeCarryTest, TheStateFollowsTheSignOfTheSpeed) {
    handler_.moving.linVelocityFwd = 0.0f;
    rope_.SetState(CHeroCarryBehavior::kIdle);
    rope_.CarryStep(Step(), 0, At(kPi / 2), 1.0f);
    EXPECT_EQ(Carry().requestedVelocity.x, 0.0f);
    EXPECT_NEAR(std::fabs(Carry().requestedAngularVelocity.y), kAngFwd, 1e-3f);
    EXPECT_EQ(rope_.state, CHeroCarryBehavior::kWalk);
    handler_.moving.linVelocityBck = -0.5f;
    rope_.CarryStep(Step(), 0, At(kPi), 1.0f);
    EXPECT_NEAR(Carry().requestedVelocity.z, 0.5f, 1e-5f);
    EXPECT_EQ(rope_.state, CHeroCarryBehavior::kWalk);
}

// An input exactly at the limit (the angle the step computes equals it) still walks and turns.
TEST_F(RopeCarryTest, AnInputExactlyAtTheLimitStillWalks) {
    constexpr float kLimit = CHeroCarryRopeBehavior::kBackwardAngle;
    const Vec4 forward{0, 0, 1, 0};
    Vec4 direction{0, 0, 0, 0};
    bool found = false;
    float a = kLimit;
    for (int i = 0; i < 64 && !found; ++i) {
        direction = At(a);
        const float angle = Vec4AngleBetween(forward, direction);
        found = angle == kLimit;
        a = angle < kLimit ? std::nextafter(a, 4.0f) : std::nextafter(a, 0.0f);
    }
    ASSERT_TRUE(found) << "no input lands on the limit";
    rope_.CarryStep(Step(), 0, direction, 1.0f);
    EXPECT_EQ(rope_.state, CHeroCarryBehavior::kWalk);
    EXPECT_NEAR(std::fabs(Carry().requestedAngularVelocity.y), kAngFwd, 1e-3f);
}

// The turn goes towards the input: left of the facing turns left, right turns right; a step turns the
// controller's facing by the rate.
TEST_F(RopeCarryTest, TheTurnGoesTowardsTheInput) {
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        Reset();
        rope_.CarryStep(Step(), 0, At(side * kPi / 6), 1.0f);
        Integrate();
        Mat44 m;
        Carry().GetTransform(m);
        const float turned = std::atan2(m.r[2].x, m.r[2].z);
        EXPECT_NEAR(turned, side * 0.8f * kAngFwd * kDt, 2e-3f);
    }
}

// The lock-on engaged, or the move not allowed: the velocity is the controller's own; the hand's step runs
// whatever the move did.
TEST_F(RopeCarryTest, TheLockOnEngagedOrAForbiddenMoveLeavesTheVelocityAloneAndTheHandStepsAnyway) {
    ComponentWorld world;
    SetBehaviorWorld(&world);
    // Resolved, the hero finds his components.
    hero_.Init();
    CHeroLockOnBehavior lockOn;
    lockOn.classDesc = &CHeroLockOnBehavior::s_ClassDesc;
    lockOn.owner = &hero_;
    TIdSlot<CBehavior> slots[1];
    slots[0].object = &lockOn;
    hero_.systemBehaviors.items = slots;
    hero_.systemBehaviors.count = 1;
    CountingHand hand;
    rope_.handBehavior = &hand;

    struct Case {
        const char* name;
        bool engaged, allowed, steers;
    } cases[] = {
        {"lock-on engaged", true, true, false},
        {"lock-on there, not engaged", false, true, true},
        {"the move not allowed", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Carry().SetLinearVelocity({7, 0, 7, 0});
        rope_.SetState(CHeroCarryBehavior::kBackward);
        lockOn.modeFlags = c.engaged ? static_cast<uint32_t>(CHeroLockOnBehavior::kEngaged) : 0u;
        rope_.moveAllowed = c.allowed ? 1 : 0;
        hand.placed = 0;
        rope_.CarryStep(Step(), 3, At(0), 1.0f);
        if (c.steers) {
            EXPECT_NEAR(Carry().requestedVelocity.z, kFwd, 1e-5f);
            EXPECT_EQ(rope_.state, CHeroCarryBehavior::kWalk);
        } else {
            EXPECT_EQ(Carry().requestedVelocity.x, 7.0f);
            EXPECT_EQ(Carry().requestedVelocity.z, 7.0f);
            EXPECT_EQ(rope_.state, CHeroCarryBehavior::kBackward);
        }
        EXPECT_EQ(hand.placed, 1);
        EXPECT_FLOAT_EQ(hand.lastDt, kDt);
        EXPECT_EQ(hand.lastK, 3u);
    }
    rope_.handBehavior = nullptr;
    lockOn.owner = nullptr;
    hero_.systemBehaviors = {};
    SetBehaviorWorld(nullptr);
}

// The controller's own step asks the move step with the hero's input: without one he stands.
TEST_F(RopeCarryTest, TheControllersStepAsksTheMoveStep) {
    Carry().SetLinearVelocity({1, 0, 1, 0});
    rope_.SetState(CHeroCarryBehavior::kWalk);
    Carry().Update(0, Step(), 0);
    EXPECT_EQ(Carry().requestedVelocity.x, 0.0f);
    EXPECT_EQ(Carry().requestedVelocity.z, 0.0f);
    EXPECT_EQ(rope_.state, CHeroCarryBehavior::kIdle);
}

// Event 4 keeps the wish and nothing else; 2, 3, 5, 6 and 0 are the family's; unknown codes are not handled.
TEST_F(RopeCarryTest, TheLockWishAloneAndTheFamilysEvents) {
    rope_.lockedOn = 1;
    rope_.SetState(CHeroCarryBehavior::kWalk);
    EXPECT_TRUE(Event(4, 1));
    EXPECT_EQ(rope_.lockWanted, 1);
    EXPECT_EQ(rope_.lockedOn, 1) << "the wish alone: no fight-lock byte touched";
    EXPECT_EQ(rope_.state, CHeroCarryBehavior::kWalk);
    EXPECT_TRUE(Event(4, 0));
    EXPECT_EQ(rope_.lockWanted, 0);
    EXPECT_TRUE(rope_.OnHandObjectEvent(4, nullptr));

    rope_.moveAllowed = 0;
    EXPECT_TRUE(Event(2, 0));
    EXPECT_EQ(rope_.moveAllowed, 1);
    EXPECT_EQ(rope_.state, CHeroCarryBehavior::kIdle) << "the family's: allowed again, idle";
    EXPECT_TRUE(Event(3, 0));
    EXPECT_EQ(rope_.moveAllowed, 0);
    EXPECT_TRUE(Event(5, 1));
    EXPECT_EQ(rope_.running, 1);
    EXPECT_TRUE(Event(6, 0));
    EXPECT_EQ(rope_.stepEnabled, 0);
    CountingHand hand;
    EXPECT_TRUE(Event(0, 0, static_cast<ICarryHandLink*>(&hand)));
    EXPECT_EQ(rope_.handBehavior, &hand);
    EXPECT_FALSE(Event(9, 1));
    rope_.handBehavior = rope_.standIn;
}

// Event 1: "AHPA" 1 then "AHIA" 1 from the hero to the rope end, each heard with the counter raised by one,
// which is down again after; the answer is the family's (not handled). Without a linked entity nothing is
// sent.
TEST_F(RopeCarryTest, EventOneTellsTheRopeEndInsideTheHeroActionCounter) {
    const int32_t before = g_HeroActionCounter;
    EXPECT_FALSE(Event(1, 0));
    EXPECT_EQ(end_.got,
              (std::vector<std::string>{"AHPA 1 from the hero inside " + std::to_string(before + 1),
                                        "AHIA 1 from the hero inside " + std::to_string(before + 1)}));
    EXPECT_EQ(g_HeroActionCounter, before);
    end_.got.clear();
    rope_.owner = nullptr;
    EXPECT_FALSE(Event(1, 0));
    EXPECT_TRUE(end_.got.empty()) << "no hero to send them";
    rope_.owner = &hero_;
    rope_.carried.Reset();
    EXPECT_FALSE(Event(1, 0));
    EXPECT_TRUE(end_.got.empty());
    EXPECT_EQ(g_HeroActionCounter, before);
}

// Event 7 fastens the record's link to the hero's anchor at the carry bone with the record's length: the
// anchor at the controller, on layer 1, keyframed, in the world. Event 8 lets go: the layer and the motion
// back, out of the world. A second rope lets the first go before it is fastened, so the anchor's own layer is
// what the release gives back. Nothing to release, or no record, does nothing; both answer handled.
TEST_F(RopeCarryTest, EventsSevenAndEightFastenTheRopeToTheAnchorAndLetItGo) {
    RecordingRopes ropes;
    ropes.anchor = anchor_;
    int first = 0, second = 0;
    ropes.first = &first;
    SetCarryRopeLinks(&ropes);
    ASSERT_EQ(anchor_->GetMotionType(), static_cast<uint32_t>(kPhysMotionDynamic));
    Carry().SetTransform(Mat44SetTranslation({1, 0.05f, 2, 1}));
    Mat44 placed;
    Carry().GetTransform(placed);

    EXPECT_TRUE(Event(8, 0));
    EXPECT_TRUE(ropes.calls.empty()) << "nothing held";
    EXPECT_TRUE(Event(7, 0));
    EXPECT_TRUE(ropes.calls.empty()) << "no record";

    CCarryRopeRecord record{&first, 3.0f};
    EXPECT_TRUE(Event(7, 0, &record));
    EXPECT_EQ(ropes.calls, std::vector<std::string>{"attach first"});
    EXPECT_EQ(Carry().ropeLink, &first);
    EXPECT_EQ(Carry().anchor, anchor_);
    EXPECT_EQ(ropes.attachedTo, anchor_);
    EXPECT_FLOAT_EQ(ropes.attachedLength, 3.0f);
    EXPECT_EQ(ropes.layerAtAttach, 1u);
    EXPECT_EQ(anchor_->GetCollisionLayer(), 1u);
    EXPECT_EQ(anchor_->GetMotionType(), kPhysMotionKeyframed);
    EXPECT_TRUE(anchor_->IsInWorld(world_));
    Mat44 anchorAt;
    anchor_->GetTransform(anchorAt);
    EXPECT_NEAR(anchorAt.r[3].x, placed.r[3].x, 1e-4f) << "the anchor starts at the hero";
    EXPECT_NEAR(anchorAt.r[3].z, placed.r[3].z, 1e-4f);
    Mat44 bone;
    ASSERT_TRUE(GetCarryBoneWorldMatrix(rope_, bone));
    EXPECT_NEAR(ropes.attachedAt.r[3].x, bone.r[3].x, 1e-4f) << "fastened at the carry bone";
    EXPECT_NEAR(ropes.attachedAt.r[3].z, bone.r[3].z, 1e-4f);

    EXPECT_TRUE(Event(8, 0));
    EXPECT_EQ(ropes.calls, (std::vector<std::string>{"attach first", "detach first"}));
    EXPECT_EQ(anchor_->GetCollisionLayer(), 7u);
    EXPECT_EQ(anchor_->restored, 1);
    EXPECT_EQ(anchor_->GetMotionType(), static_cast<uint32_t>(kPhysMotionDynamic));
    EXPECT_FALSE(anchor_->IsInWorld(world_));
    EXPECT_EQ(Carry().anchor, nullptr);
    EXPECT_EQ(Carry().ropeLink, nullptr);

    ropes.calls.clear();
    CCarryRopeRecord other{&second, 2.0f};
    EXPECT_TRUE(Event(7, 0, &record));
    EXPECT_TRUE(Event(7, 0, &other));
    EXPECT_EQ(ropes.calls, (std::vector<std::string>{"attach first", "detach first", "attach second"}));
    EXPECT_EQ(Carry().ropeLink, &second);
    EXPECT_FLOAT_EQ(ropes.attachedLength, 2.0f);
    EXPECT_EQ(Carry().anchorLayer, 7u) << "the anchor's own layer, not the held rope's";
    EXPECT_TRUE(Event(8, 0));
    EXPECT_EQ(ropes.calls.back(), "detach second");
    EXPECT_EQ(anchor_->GetCollisionLayer(), 7u);
    EXPECT_FALSE(anchor_->IsInWorld(world_));
}

// A hero without a rope anchor: event 7 holds nothing and the physics log says why.
TEST_F(RopeCarryTest, WithoutARopeAnchorEventSevenHoldsNothingAndSaysWhy) {
    RecordingRopes ropes;
    int link = 0;
    ropes.first = &link;
    SetCarryRopeLinks(&ropes);
    RecordingSink errors;
    g_oxPhys.SetSink(&errors);
    CCarryRopeRecord record{&link, 3.0f};
    EXPECT_TRUE(Event(7, 0, &record));
    g_oxPhys.SetSink(nullptr);
    EXPECT_EQ(Carry().ropeLink, nullptr);
    EXPECT_EQ(Carry().anchor, nullptr);
    EXPECT_TRUE(ropes.calls.empty());
    bool said = false;
    for (const std::string& text : errors.texts)
        said = said || text.find("Carry rope: the hero has no rope anchor") != std::string::npos;
    EXPECT_TRUE(said);
}

// Without its controller the carry cannot move the hero: Begin says so, and Manage neither manages the hand
// nor runs the states.
TEST_F(RopeCarryTest, WithoutAControllerBeginSaysSoAndManageRunsNothing) {
    rope_.End(nullptr);
    begun_ = false;
    CCarryPhysController* kept = rope_.controller;
    rope_.controller = nullptr;
    sink.texts.clear();
    int32_t start = -1;
    int32_t arguments[2] = {-1, -1};
    rope_.Begin(nullptr, start, arguments);
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged = logged || text.find("Carry HHMR: no controller to carry with") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(rope_.RopeController(), nullptr);
    EXPECT_FALSE(rope_.AttachRope({nullptr, 1.0f}));
    rope_.ReleaseRope();

    // His locomotion, resolved among his components.
    ComponentWorld world;
    SetBehaviorWorld(&world);
    hero_.Init();
    static constexpr CActorBehaviorStateRecord kStates[2] = {};
    CBehaviorClassDesc moveDesc = {.stateRecordSize = sizeof(CActorBehaviorStateRecord),
                                   .code = MakeClassCode("HMOV"),
                                   .defaultStartState = 1,
                                   .parent = &CHeroMainBehavior::s_ClassDesc,
                                   .stateCount = 2,
                                   .stateTable = kStates};
    CHeroMainBehavior locomotion;
    locomotion.classDesc = &moveDesc;
    locomotion.owner = &hero_;
    TIdSlot<CBehavior> slots[1];
    slots[0].object = &locomotion;
    hero_.systemBehaviors.items = slots;
    hero_.systemBehaviors.count = 1;
    CountingHand hand;
    rope_.handBehavior = &hand;
    rope_.Manage();
    EXPECT_EQ(hand.managed, 0) << "no state of the carry runs";
    EXPECT_EQ(hero_.runningBehavior, &locomotion);
    EXPECT_EQ(locomotion.state, 1) << "in its own start state";
    hero_.runningBehavior = nullptr;
    hero_.systemBehaviors = {};
    locomotion.owner = nullptr;
    SetBehaviorWorld(nullptr);
    rope_.handBehavior = nullptr;
    rope_.controller = kept;
}

// Init is the family's with the controller: the flags set, the controller made from the hero's own,
// registered, his, on layer 21 and out of the world until a carry takes over.
TEST_F(RopeCarryTest, InitMakesTheControllerFromTheHerosOwn) {
    rope_.End(nullptr);
    begun_ = false;
    MapBehaviorWorld world;
    world.entities[0x454E5400000002A0ull] = &hero_;
    SetBehaviorWorld(&world);
    CHeroCarryRopeBehavior fresh;
    fresh.classDesc = &CHeroCarryRopeBehavior::s_ClassDesc;
    fresh.ownerId = 0x454E5400000002A0ull;
    fresh.LoadController(new CCarryPhysControllerR);
    fresh.lockWanted = 1;
    fresh.Init();
    EXPECT_EQ(fresh.owner, &hero_);
    EXPECT_EQ(fresh.moveAllowed, 1);
    EXPECT_EQ(fresh.stepEnabled, 1);
    EXPECT_EQ(fresh.lockWanted, 0);
    CCarryPhysControllerR* made = fresh.RopeController();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->previous, &own_);
    EXPECT_EQ(made->ownerEntity, &hero_);
    EXPECT_EQ(made->GetCollisionLayer(), CHeroCarryBehavior::kCarryLayer);
    EXPECT_TRUE(made->flags & kPhysRegistered);
    EXPECT_FALSE(made->IsInWorld(world_));
    fresh.Term();
    EXPECT_FALSE(made->flags & kPhysRegistered) << "Term gives its registration up";
    fresh.ReleaseController();
    SetBehaviorWorld(nullptr);
}

}  // namespace
}  // namespace zorva::test::hero_carry_rope
