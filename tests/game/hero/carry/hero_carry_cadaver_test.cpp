// The body drag in a small kit world without gravity: a three-body ragdoll (an arm and two feet) of a
// character whose pose gives its facing, the hero's character controller and the drag's controller made
// from it, and his hand targets in his pose. The holds' frames face up and face down, the missing bodies,
// each body's own damping and speed limits kept and given back, the animation's handle and the dragged
// projection's hits in Begin and End, the split of the input, the steering of a step, the frozen drag whose
// holds still follow the hands, and the pivot the hero walks round.
#include "game/hero/carry/hero_carry_cadaver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "game/characters/animation/animation_manager.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/body/reactions/char_projection_behavior.h"
#include "game/characters/character/character.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/carry/carry_controller_c.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/physics/character/character_services.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/game/hero/carry/carry_test_world.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_carry_cadaver {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr uint64_t kArmBody = 0x4341444100000001ull;
constexpr uint64_t kFootL = 0x4341444100000002ull;
constexpr uint64_t kFootR = 0x4341444100000003ull;
constexpr uint64_t kNoBody = 0x4341444100000009ull;
constexpr float kSpeed = 1.2f;

const Vec4 kArmAt{0, 0.1f, 1, 1};
const Vec4 kFootLAt{-0.2f, 0.1f, 2, 1};
const Vec4 kFootRAt{0.2f, 0.1f, 2, 1};

uint32_t BoneId(const char* name) {
    return static_cast<uint32_t>(HashName64(name));
}

// A bone whose third axis points up (face up) or down.
Mat44 Facing(bool up) {
    Mat44 m = kMat44Identity;
    m.r[1] = {0, 0, up ? -1.0f : 1.0f, 0};
    m.r[2] = {0, up ? 1.0f : -1.0f, 0, 0};
    return m;
}

oxAnmTransform Rest() {
    oxAnmTransform t;
    t.rotation = kQuatIdentity;
    t.scale = {1, 1, 1, 0};
    return t;
}

// A skeleton of the named bones under the first, its pose the matrices given (identity for the others).
struct PosedSkeleton {
    PosedSkeleton(const std::vector<std::string>& names, CAnimPose& pose) : block(Build(names)) {
        matrices.assign(names.size(), kMat44Identity);
        pose.skeleton = block.data();
        pose.pose = matrices.data();
        pose.boneCount = static_cast<uint32_t>(matrices.size());
        for (size_t i = 0; i < names.size(); ++i)
            index[names[i]] = i;
    }
    static AlignedBlock Build(const std::vector<std::string>& names) {
        std::vector<BoneSpec> specs;
        for (size_t i = 0; i < names.size(); ++i)
            specs.push_back({i ? 0 : -1, BoneId(names[i].c_str()), Rest()});
        return MakeSkeleton(specs);
    }
    Mat44& operator[](const std::string& name) { return matrices[index.at(name)]; }
    AlignedBlock block;
    std::vector<Mat44> matrices;
    std::map<std::string, size_t> index;
};

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void ExpectVec(const kit::Vector4& a, const Vec4& b, float eps, const char* what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

class DragTest : public ObjectModelTest {
  protected:
    void SetUp() override {
        g_AnimationManager.Init(64);
        world_ = physics_.Open(0.0f);

        // The ragdoll: each body with damping and speed limits of its own.
        const struct {
            uint64_t hash;
            Vec4 at;
            float linearDamping, angularDamping, maxLinear, maxAngular;
        } bodies[] = {{kArmBody, kArmAt, 0.1f, 0.2f, 50.0f, 10.0f},
                      {kFootL, kFootLAt, 0.3f, 0.4f, 80.0f, 20.0f},
                      {kFootR, kFootRAt, 0.05f, 0.9f, 150.0f, 30.0f}};
        for (const auto& b : bodies) {
            kit::Body* body = physics_test::MakeBox(nullptr, b.at.x, b.at.y, b.at.z, 0.1f, 5.0f);
            body->SetLinearDamping(b.linearDamping);
            body->SetAngularDamping(b.angularDamping);
            body->SetMaxLinearSpeed(b.maxLinear);
            body->SetMaxAngularSpeed(b.maxAngular);
            system_.AddBody(body, b.hash);
            own_values_.push_back({body, b.linearDamping, b.angularDamping, b.maxLinear, b.maxAngular});
        }
        const uint64_t root = kArmBody;
        ASSERT_TRUE(ragdoll_.AttachToSystem(&system_, &root, oxPhysAttachParams{}));
        ragdoll_.AddToWorld(world_);
        ragdoll_.ownerEntity = &dragged_;
        dragged_.classDesc = &CCharacter::s_ClassDesc;
        dragged_.body = &ragdoll_;
        dragged_.worldMatrix = Mat44SetTranslation({0, 0.1f, 1.5f, 1});
        dragged_.animation = &draggedPose_;
        dragged_.skeletonBlock = draggedBones_.block.data();
        draggedBones_["SHOULDERS"] = Facing(true);
        draggedBones_["HIPS"] = Facing(true);

        // The hero at the origin facing +z, his hand targets at his sides.
        heroBones_["IK_target_L"] = Mat44SetTranslation({-0.3f, 0.9f, 0.3f, 1});
        heroBones_["IK_target_R"] = Mat44SetTranslation({0.3f, 0.9f, 0.3f, 1});
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.worldMatrix = kMat44Identity;
        hero_.animation = &heroPlayer_;
        hero_.skeletonBlock = heroBones_.block.data();
        kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
        kit::Phantom* phantom = kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0, 0, 0), 5);
        capsule->RemoveReference();
        phantom->SetProperty(kPhysPropertyController, 0);
        CCharacterCreateInfo create;
        EXPECT_TRUE(own_.CreateFromDescriptor(phantom, create));
        phantom->RemoveReference();
        own_.AddToWorld(world_);
        own_.ownerEntity = &hero_;
        g_PhysicsManager.registry.RegisterObject(own_);
        hero_.body = &own_;
        drag_.Activate();
        EXPECT_TRUE(drag_.CreateFromController(own_, CCharacterCreateInfo()));
        g_PhysicsManager.registry.RegisterObject(drag_);
        drag_.RemoveFromWorld(world_);
        drag_.managerFlags |= kPhysStateInactive;

        left_.fromRM.rot = QuatFromAxisAngle({0, 0, 1, 0}, 0.3f);
        left_.fromRM.pos = {-0.3f, 0.9f, 0.4f, 1};
        right_.fromRM.rot = QuatFromAxisAngle({1, 0, 0, 0}, 0.2f);
        right_.fromRM.pos = {0.3f, 0.9f, 0.4f, 1};
        method_.leftHandPos.kind = method_.rightHandPos.kind = 1;
        method_.leftHandPos.position = &left_;
        method_.rightHandPos.position = &right_;
        method_.heldBody = kArmBody;
        method_.heldBody2 = kFootR;
        method_.overloadedType = CHeroCarryCadaverBehavior::kByArm;

        handler_.moving.linVelocityFwd = kSpeed;
        cadaver_.classDesc = &CHeroCarryCadaverBehavior::s_ClassDesc;
        cadaver_.owner = &hero_;
        cadaver_.controller = &drag_;
        cadaver_.moveAllowed = 1;
        cadaver_.stepEnabled = 1;
        cadaver_.handling = &handler_;
        drag_.SetCarryTarget(&dragged_, &method_);
    }
    void TearDown() override {
        cadaver_.OnHandObjectEvent(1, nullptr);
        hero_.runningBehavior = nullptr;
        cadaver_.controller = nullptr;
        cadaver_.owner = nullptr;
        drag_.SetCarryTarget(nullptr, nullptr);
        drag_.Detach();
        own_.Detach();
        hero_.body = nullptr;
        hero_.animation = nullptr;
        hero_.skeletonBlock = nullptr;
        dragged_.runningBehavior = nullptr;
        dragged_.ragDoll = nullptr;
        dragged_.animation = nullptr;
        dragged_.skeletonBlock = nullptr;
        dragged_.body = nullptr;
        ragdoll_.RemoveFromWorld(world_);
        ragdoll_.Detach();
        method_.leftHandPos.position = method_.rightHandPos.position = &CPositionNone::s_Instance;
        physics_.Close();
        heroPlayer_.Clear();
        g_AnimationManager.Term();
    }
    bool Event(uint32_t code, uint8_t flag = 0) {
        CCarryHandEvent event;
        event.flag = flag;
        return cadaver_.OnHandObjectEvent(code, &event);
    }
    void Step(const Vec4& direction, float strength, float dt = kDt) {
        oxPhysStepInfo step;
        step.stepTime = dt;
        cadaver_.CarryStep(step, 0, direction, strength);
    }
    kit::Body* BodyOf(uint64_t hash) { return ragdoll_.BodyOf(hash); }
    // The hold's body-side frame and pivot, in the world (every body of the ragdoll lies unturned).
    static void ExpectHeldAt(kit::Constraint* hold, kit::Body* body, const Mat44& frame, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_NE(hold, nullptr);
        EXPECT_EQ(hold->GetBodyA(), body);
        EXPECT_EQ(hold->GetBodyB(), nullptr) << "held by the world's fixed body";
        kit::Vector4 inA, inB;
        kit::RagdollFrame a, b;
        ASSERT_TRUE(hold->GetRagdollPivots(inA, inB));
        ASSERT_TRUE(hold->GetRagdollFrames(a, b));
        const kit::Vector4 at = body->GetPosition();
        ExpectVec(inA, Vec4SubXYZ(frame.r[3], PhysFromKit(at, 1)), 1e-4f, "pivot");
        ExpectVec(a.twist, frame.r[0], 1e-4f, "twist axis");
        ExpectVec(a.plane, frame.r[1], 1e-4f, "plane axis");
    }
    static Mat44 Turned(const Mat44& m) {
        Mat44 t = m;
        t.r[0] = Vec4Scale(m.r[0], -1.0f);
        t.r[2] = Vec4Scale(m.r[2], -1.0f);
        return t;
    }
    Mat44 Left() const { return left_.fromRM.Matrix(); }
    Mat44 Right() const { return right_.fromRM.Matrix(); }

    kit::World* world_ = nullptr;
    CarryTestWorld physics_;
    physics_test::TableSystem system_;
    oxPhysControllerPureDyn ragdoll_;
    struct OwnValues {
        kit::Body* body;
        float linearDamping, angularDamping, maxLinear, maxAngular;
    };
    std::vector<OwnValues> own_values_;
    CCharacter dragged_;
    CAnimPose draggedPose_;
    PosedSkeleton draggedBones_{{"Root", "HIPS", "SHOULDERS", "PELVIS", "NECK"}, draggedPose_};
    VoskarEntity hero_;
    CAnimPlayer heroPlayer_;
    PosedSkeleton heroBones_{{"Root", "IK_target_L", "IK_target_R"}, heroPlayer_};
    CCharacterPhysController own_;
    CCarryPhysControllerC drag_;
    CPositionAbsolute left_, right_;
    CHandlingMethod method_;
    CPureDynHandlingHandler handler_;
    CHeroCarryCadaverBehavior cadaver_;
};

// Face up the arm is held at the right frame and the feet at the left and right frames; face down the frames
// swap and each is turned half a turn about its own vertical axis. The facing bone is the shoulders' for the
// arm and the hips' for the feet; without it the entity's own third axis decides.
TEST_F(DragTest, FaceDownTheFramesSwapAndTurnHalfATurn) {
    struct Case {
        const char* what;
        int32_t kind;
        bool shouldersUp, hipsUp;
        bool entityUp;  // the entity's own axis, read without the facing bone
        bool dropFacingBone;
        bool faceUp;
    } cases[] = {
        {"arm, face up", 11, true, false, false, false, true},
        {"arm, face down", 11, false, true, false, false, false},
        {"feet, face up", 12, false, true, false, false, true},
        {"feet, face down", 12, true, false, false, false, false},
        {"arm without shoulders, the entity up", 11, false, false, true, true, true},
        {"arm without shoulders, the entity flat", 11, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        method_.overloadedType = c.kind;
        method_.heldBody = c.kind == 11 ? kArmBody : kFootL;
        method_.heldBody2 = kFootR;
        draggedBones_["SHOULDERS"] = Facing(c.shouldersUp);
        draggedBones_["HIPS"] = Facing(c.hipsUp);
        PosedSkeleton without({"Root", "HIPS"}, draggedPose_);
        if (!c.dropFacingBone) {
            draggedPose_.skeleton = draggedBones_.block.data();
            draggedPose_.pose = draggedBones_.matrices.data();
            draggedPose_.boneCount = static_cast<uint32_t>(draggedBones_.matrices.size());
        }
        dragged_.worldMatrix.r[1] = c.entityUp ? Vec4{0, 0, -1, 0} : Vec4{0, 1, 0, 0};
        dragged_.worldMatrix.r[2] = c.entityUp ? Vec4{0, 1, 0, 0} : Vec4{0, 0, 1, 0};
        EXPECT_EQ(IsCarriedBodyFaceUp(dragged_, method_), c.faceUp);
        ASSERT_TRUE(Event(0));
        if (c.kind == 11) {
            EXPECT_EQ(cadaver_.holds.first, nullptr) << "the arm holds with the second only";
            ExpectHeldAt(cadaver_.holds.second, BodyOf(kArmBody), c.faceUp ? Right() : Turned(Right()),
                         "arm");
        } else {
            ExpectHeldAt(cadaver_.holds.first, BodyOf(kFootL), c.faceUp ? Left() : Turned(Right()), "first");
            ExpectHeldAt(cadaver_.holds.second, BodyOf(kFootR), c.faceUp ? Right() : Turned(Left()),
                         "second");
        }
        for (kit::Constraint* hold : {cadaver_.holds.first, cadaver_.holds.second}) {
            if (!hold) continue;
            EXPECT_EQ(hold->GetWorld(), nullptr) << "not in the world until a step";
            EXPECT_EQ(hold->GetPriority(), 1);
            kit::RagdollLimits limits;
            ASSERT_TRUE(hold->GetRagdollLimits(limits));
            EXPECT_FLOAT_EQ(limits.twistMin, -0.0872665f);
            EXPECT_FLOAT_EQ(limits.twistMax, 0.0872665f);
            EXPECT_FLOAT_EQ(limits.coneAngle, 0.0872665f);
            EXPECT_FLOAT_EQ(limits.planeMin, -kPi / 2);
            EXPECT_FLOAT_EQ(limits.planeMax, kPi / 2);
        }
        ASSERT_FALSE(Event(1));
        EXPECT_EQ(cadaver_.holds.first, nullptr);
        EXPECT_EQ(cadaver_.holds.second, nullptr);
        draggedPose_.skeleton = draggedBones_.block.data();
        draggedPose_.pose = draggedBones_.matrices.data();
        draggedPose_.boneCount = static_cast<uint32_t>(draggedBones_.matrices.size());
    }
}

// Holds made again on the same set let the joints they replace go (the set's reference dropped).
TEST_F(DragTest, HoldsMadeAgainLetTheOldJointsGo) {
    CCadaverHolds set;
    const Mat44 frame = Right();
    AttachArmHold(set, dragged_, method_, ragdoll_, frame);
    kit::Constraint* old = set.second;
    ASSERT_NE(old, nullptr);
    old->AddReference();
    AttachArmHold(set, dragged_, method_, ragdoll_, frame);
    EXPECT_NE(set.second, old);
    EXPECT_EQ(old->GetReferenceCount(), 1) << "the arm's old joint is the test's alone";
    old->RemoveReference();
    AttachFootHolds(set, dragged_, method_, ragdoll_, kFootL, kFootR, Left(), frame);
    kit::Constraint* olds[2] = {set.first, set.second};
    for (kit::Constraint* c : olds)
        c->AddReference();
    AttachFootHolds(set, dragged_, method_, ragdoll_, kFootL, kFootR, Left(), frame);
    for (kit::Constraint* c : olds) {
        EXPECT_EQ(c->GetReferenceCount(), 1) << "each foot's old joint is the test's alone";
        c->RemoveReference();
    }
    ReleaseHolds(set);
    EXPECT_EQ(set.first, nullptr);
    EXPECT_EQ(set.second, nullptr);
}

// A held body the ragdoll lacks builds no hold (for the feet, neither when one is missing); the damping is
// raised all the same.
TEST_F(DragTest, AMissingHeldBodyBuildsNoHold) {
    struct Case {
        const char* what;
        int32_t kind;
        uint64_t held, held2;
    } cases[] = {
        {"the arm's body missing", 11, kNoBody, kFootR},
        {"the first foot missing", 12, kNoBody, kFootR},
        {"the second foot missing", 12, kFootL, kNoBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        method_.overloadedType = c.kind;
        method_.heldBody = c.held;
        method_.heldBody2 = c.held2;
        Event(0);
        EXPECT_EQ(cadaver_.holds.first, nullptr);
        EXPECT_EQ(cadaver_.holds.second, nullptr);
        EXPECT_FLOAT_EQ(BodyOf(kFootL)->GetLinearDamping(), 0.7f);
        Event(1);
    }
    // A frame that is none (the bone frame of an actor without scale) holds nothing, and says so.
    right_.fromRM.pos = {NAN, 0.9f, 0.4f, 1};
    for (int32_t kind : {11, 12}) {
        SCOPED_TRACE(kind);
        method_.overloadedType = kind;
        method_.heldBody = kind == 11 ? kArmBody : kFootL;
        method_.heldBody2 = kFootR;
        sink.texts.clear();
        Event(0);
        EXPECT_EQ(cadaver_.holds.first, nullptr);
        EXPECT_EQ(cadaver_.holds.second, nullptr);
        bool said = false;
        for (const std::string& text : sink.texts)
            said = said || text.find("is not a frame, nothing holds the body") != std::string::npos;
        EXPECT_TRUE(said);
        Event(1);
    }
}

// The link raises every body's damping to 0.7 / 0.5, points the drag's listener at its controller and puts
// it on the ragdoll, with the reference sphere; the unlink gives each body its own damping back and undoes
// the rest. A second link does not take the raised values for the bodies' own; an unlink after the body's
// entity went gives back all the same.
TEST_F(DragTest, TheHoldRaisesTheDampingAndGivesEachBodyItsOwnBack) {
    Event(0);
    Event(0);
    for (const OwnValues& v : own_values_) {
        EXPECT_FLOAT_EQ(v.body->GetLinearDamping(), 0.7f);
        EXPECT_FLOAT_EQ(v.body->GetAngularDamping(), 0.5f);
    }
    EXPECT_TRUE(ragdoll_.HasListener(&drag_.listener));
    EXPECT_EQ(drag_.listener.controller, &drag_);
    EXPECT_NE(drag_.referenceSphere, nullptr);
    ASSERT_FALSE(Event(1)) << "the family does not handle 1";
    for (const OwnValues& v : own_values_) {
        EXPECT_FLOAT_EQ(v.body->GetLinearDamping(), v.linearDamping);
        EXPECT_FLOAT_EQ(v.body->GetAngularDamping(), v.angularDamping);
    }
    EXPECT_FALSE(ragdoll_.HasListener(&drag_.listener));
    EXPECT_EQ(drag_.listener.controller, nullptr);
    EXPECT_EQ(drag_.referenceSphere, nullptr);

    Event(0);
    ASSERT_NE(cadaver_.holds.second, nullptr);
    drag_.SetCarryTarget(nullptr, &method_);
    Event(1);
    EXPECT_EQ(cadaver_.holds.second, nullptr);
    for (const OwnValues& v : own_values_)
        EXPECT_FLOAT_EQ(v.body->GetAngularDamping(), v.angularDamping);
    ragdoll_.RemoveListener(&drag_.listener);
}

// Event 7 limits every body to 5 and pi and freezes the drag, a second 7 keeps the bodies' own limits, 8
// gives each its own back; an unlink while frozen gives them back too. Without a dragged body both events
// go to the family alone.
TEST_F(DragTest, Event7LimitsTheBodiesSpeedsAndEvent8GivesEachItsOwnBack) {
    Event(0);
    EXPECT_FALSE(Event(7, 1));
    Event(7, 1);
    EXPECT_EQ(cadaver_.frozen, 1);
    for (const OwnValues& v : own_values_) {
        EXPECT_FLOAT_EQ(v.body->GetMaxLinearSpeed(), 5.0f);
        EXPECT_FLOAT_EQ(v.body->GetMaxAngularSpeed(), kPi);
    }
    Event(8);
    EXPECT_EQ(cadaver_.frozen, 0);
    for (const OwnValues& v : own_values_) {
        EXPECT_FLOAT_EQ(v.body->GetMaxLinearSpeed(), v.maxLinear);
        EXPECT_FLOAT_EQ(v.body->GetMaxAngularSpeed(), v.maxAngular);
    }
    Event(7, 1);
    Event(1);
    EXPECT_EQ(cadaver_.frozen, 0);
    for (const OwnValues& v : own_values_)
        EXPECT_FLOAT_EQ(v.body->GetMaxLinearSpeed(), v.maxLinear);
    drag_.SetCarryTarget(nullptr, &method_);
    Event(7, 1);
    EXPECT_EQ(cadaver_.frozen, 0) << "nothing dragged";
    EXPECT_FLOAT_EQ(own_values_[0].body->GetMaxLinearSpeed(), own_values_[0].maxLinear);
}

// Begin links the held body (the stand-in's event 0), names the hold for the animation ("$_RightCadaver-
// HandleBy" := the hash of "ARM" or "FOOT"; other kinds leave it) and turns the hits of a dragged character
// whose projection runs off; End turns them on again, lets go of what the hand left and hands back.
TEST_F(DragTest, BeginNamesTheHoldForTheAnimationAndSilencesARunningProjectionEndUndoesIt) {
    CCharacterRagDoll hits;
    hits.bones.resize(1);
    hits.hitZones.EnableHits(true);
    CCharProjectionBehavior projection;
    projection.classDesc = &CCharProjectionBehavior::s_ClassDesc;
    projection.owner = &dragged_;
    dragged_.ragDoll = &hits;
    struct Case {
        const char* what;
        int32_t kind;
        const char* handle;  // null: the variable keeps its value
        bool projecting, finished;
        bool silenced;
    } cases[] = {
        {"by the arm", 11, "ARM", true, false, true},
        {"by the feet", 12, "FOOT", true, false, true},
        {"another kind", 9, nullptr, true, false, true},
        {"a finished projection", 11, "ARM", true, true, false},
        {"no projection running", 11, "ARM", false, false, false},
    };
    const char* name = "$_RightCadaverHandleBy";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heroPlayer_.frameList.SetId64(name, 0x1234, 0x5678);
        method_.overloadedType = c.kind;
        method_.heldBody = kArmBody;
        dragged_.runningBehavior = c.projecting ? &projection : nullptr;
        projection.exiting = c.finished ? 1 : 0;
        hero_.activeAction.SetTarget(&dragged_);
        hero_.activeAction.handling = &method_;
        int32_t start = 0;
        int32_t arguments[2] = {-1, -1};
        hero_.runningBehavior = &cadaver_;
        cadaver_.Begin(nullptr, start, arguments);
        EXPECT_TRUE(drag_.IsActive()) << "the drag's controller moves the hero";
        const CAnimVar* handle = heroPlayer_.frameList.Find(name);
        ASSERT_NE(handle, nullptr);
        const uint64_t expected = c.handle ? HashString(c.handle) : 0x0000567800001234ull;
        EXPECT_EQ(handle->current.words[0], static_cast<uint32_t>(expected));
        EXPECT_EQ(handle->current.words[1], static_cast<uint32_t>(expected >> 32));
        EXPECT_EQ(hits.hitZones.QueueHit(CHitSlot{}, 0), !c.silenced);
        if (c.kind == 11) {
            EXPECT_NE(cadaver_.holds.second, nullptr) << "the stand-in linked the arm";
        }
        cadaver_.End(nullptr);
        EXPECT_FALSE(drag_.IsActive());
        EXPECT_EQ(cadaver_.holds.second, nullptr) << "what the hand left goes with the drag";
        EXPECT_FLOAT_EQ(BodyOf(kArmBody)->GetLinearDamping(), own_values_[0].linearDamping);
        EXPECT_TRUE(hits.hitZones.QueueHit(CHitSlot{}, 0)) << "hits on after End";
        hits.hitZones.ClearHits();
        hero_.runningBehavior = nullptr;
    }
    dragged_.runningBehavior = nullptr;
    hero_.activeAction.SetTarget(nullptr);
    hero_.activeAction.handling = nullptr;
}

// The split by the angle from the facing: within 45 degrees of the body (45 exactly too) nothing moves;
// 157.5..202.5 pulls at the speed; 67.5..112.5 (67.5 exactly too) and its mirror walk round at speed /
// distance; between, shares of both, of which only the pulling share of the walk is kept.
TEST(SplitDragAngle, TheSectorsAndTheirShares) {
    constexpr float L = 1.2f, d = 2.0f, A = L / d;
    struct Case {
        float theta;
        bool moves;
        float linear, angular;
    } cases[] = {
        {0.0f, false, 0, 0},
        {kPi / 8, false, 0, 0},
        {kPi / 4, false, 0, 0},
        {7 * kPi / 4, false, 0, 0},
        {kPi / 4 + 0.02f, true, 0, -(0.5f + 0.02f * 4 / kPi) * A},
        {3 * kPi / 8, true, 0, -A},
        {7 * kPi / 16, true, 0, -A},
        {kPi / 2, true, 0, -A},
        {5 * kPi / 8, true, 0, -A},
        {3 * kPi / 4, true, -0.5f * L, -0.5f * A},
        {7 * kPi / 8, true, -L, 0},
        {kPi, true, -L, 0},
        {9 * kPi / 8, true, -L, 0},
        {5 * kPi / 4, true, -0.5f * L, 0.5f * A},
        {11 * kPi / 8, true, 0, A},
        {3 * kPi / 2, true, 0, A},
        {13 * kPi / 8, true, 0, A},
        {7 * kPi / 4 - 0.02f, true, 0, (0.5f + 0.02f * 4 / kPi) * A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theta);
        const CCadaverMoves m = SplitDragAngle(c.theta, d, L);
        EXPECT_EQ(m.moves, c.moves);
        EXPECT_NEAR(m.linear, c.linear, 1e-5f);
        EXPECT_NEAR(m.angular, c.angular, 1e-5f);
    }
    EXPECT_EQ(SplitDragAngle(kPi / 2, 0.0f, L).angular, 0.0f) << "no distance, no turn";
}

// The angle from the hero's facing: on his right it counts from 0 up, on his left down from 2 pi.
TEST(SplitDragTurn, TheInputsSideGivesTheAngle) {
    const Mat44 facingX = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {3, 0, 4, 1}}};
    struct Case {
        const char* what;
        Mat44 frame;
        Vec4 input;
        float linear, angular;
    } cases[] = {
        {"right of +z", kMat44Identity, {1, 0, 0, 0}, 0, -0.5f},
        {"left of +z", kMat44Identity, {-1, 0, 0, 0}, 0, 0.5f},
        {"behind +z", kMat44Identity, {0, 0, -1, 0}, -1, 0},
        {"right of +x", facingX, {0, 0, -1, 0}, 0, -0.5f},
        {"a vertical share ignored", kMat44Identity, {0.6f, 0.8f, 0, 0}, 0, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CCadaverMoves m = SplitDragTurn(c.input, c.frame, 2.0f, 1.0f);
        EXPECT_TRUE(m.moves);
        EXPECT_NEAR(m.linear, c.linear, 1e-5f);
        EXPECT_NEAR(m.angular, c.angular, 1e-5f);
    }
    EXPECT_FALSE(SplitDragTurn({0, 0, 1, 0}, kMat44Identity, 2.0f, 1.0f).moves) << "towards the body";
}

// The hero 1.5 m before the body (its entity's position, no pivot bone): an input towards the body gives
// state 7 and no motion; away from it he pulls at the speed (state 3); to his right he walks round it at
// speed / distance; no input stops him (state 0); 0.5 rad off the body, with the input towards it, he
// turns towards it at 0.5 rad/s, that is 0.5 dt in a step.
TEST_F(DragTest, TheStepSteersRoundThePivotAndFacesIt) {
    Event(0);
    const float r = Length3(Vec4SubXYZ(dragged_.worldMatrix.r[3], hero_.worldMatrix.r[3]));
    struct Case {
        const char* what;
        float facing;  // the hero's turn about y from +z
        Vec4 input;
        float strength;
        int32_t state;
        Vec4 linear;
        float angularY;
    } cases[] = {
        {"towards the body", 0.0f, {0, 0, 1, 0}, 1.0f, 7, {0, 0, 0, 0}, 0.0f},
        {"away pulls", 0.0f, {0, 0, -1, 0}, 1.0f, 3, {0, 0, -kSpeed, 0}, 0.0f},
        {"away, half strength", 0.0f, {0, 0, -1, 0}, 0.5f, 3, {0, 0, -0.5f * kSpeed, 0}, 0.0f},
        {"no input", 0.0f, {0, 0, -1, 0}, 0.0f, 0, {0, 0, 0, 0}, 0.0f},
        {"misaligned 0.5 rad, towards",
         0.5f,
         {std::sin(0.5f), 0, std::cos(0.5f), 0},
         1.0f,
         7,
         {0, 0, 0, 0},
         -0.5f},
        {"misaligned -0.5 rad, towards",
         -0.5f,
         {-std::sin(0.5f), 0, std::cos(0.5f), 0},
         1.0f,
         7,
         {0, 0, 0, 0},
         0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hero_.worldMatrix = Mat44RotationY(c.facing);
        drag_.requestedVelocity = {9, 9, 9, 0};
        Step(c.input, c.strength);
        EXPECT_EQ(cadaver_.state, c.state);
        EXPECT_NEAR(drag_.requestedVelocity.x, c.linear.x, 1e-3f);
        EXPECT_NEAR(drag_.requestedVelocity.z, c.linear.z, 1e-3f);
        EXPECT_NEAR(drag_.requestedAngularVelocity.y, c.angularY, 1e-3f);
    }
    // The body ahead on his right: he turns right to it.
    dragged_.worldMatrix.r[3] = {1.5f * std::sin(0.8f), 0.1f, 1.5f * std::cos(0.8f), 1};
    hero_.worldMatrix = Mat44RotationY(0.3f);
    Step({std::sin(0.3f), 0, std::cos(0.3f), 0}, 1.0f);
    EXPECT_NEAR(drag_.requestedAngularVelocity.y, 0.5f, 1e-3f);
    dragged_.worldMatrix.r[3] = {0, 0.1f, 1.5f, 1};
    // To his right: round the body, his speed along the circle the distance's share of the turn rate.
    hero_.worldMatrix = kMat44Identity;
    Step({1, 0, 0, 0}, 1.0f);
    EXPECT_EQ(cadaver_.state, 3);
    EXPECT_NEAR(drag_.requestedAngularVelocity.y, -kSpeed / r, 2e-3f);
    EXPECT_NEAR(drag_.requestedVelocity.x, kSpeed, 0.01f) << "tangent to the circle";
    EXPECT_NEAR(drag_.requestedVelocity.z, 0.0f, 0.01f);
    // A step of 0 only places the hero: nothing is asked of the controller.
    drag_.requestedVelocity = {9, 9, 9, 0};
    Step({0, 0, -1, 0}, 1.0f, 0.0f);
    EXPECT_EQ(drag_.requestedVelocity.x, 9.0f);
    // Not free to move (a hand event took it): he stands.
    cadaver_.moveAllowed = 0;
    Step({0, 0, -1, 0}, 1.0f);
    EXPECT_EQ(cadaver_.state, 0);
    EXPECT_EQ(drag_.requestedVelocity.z, 0.0f);
}

// Through the running controller the turn goes the way it is meant to: 0.5 rad off the body and pressed
// towards it, the hero is 0.5 dt nearer facing it after one step; pulled away he backs off along his
// facing.
TEST_F(DragTest, TheControllerTurnsTheHeroTowardsTheBodyAndBacksHimAway) {
    Event(0);
    drag_.TakeOver();
    ASSERT_TRUE(drag_.IsActive());
    const auto stepOnce = [this](const Vec4& input) {
        Step(input, 1.0f);
        oxPhysStepInfo step;
        step.stepTime = kDt;
        drag_.Update(0, step, 0);
        world_->Step(kDt);
        drag_.Update(1, step, 0);
        drag_.Update(2, step, 0);
        drag_.GetTransform(hero_.worldMatrix);
    };
    for (float facing : {0.5f, -0.5f}) {
        SCOPED_TRACE(facing);
        drag_.SetTransform(Mat44RotationY(facing));
        drag_.GetTransform(hero_.worldMatrix);
        stepOnce({std::sin(facing), 0, std::cos(facing), 0});
        const float yaw = std::atan2(hero_.worldMatrix.r[2].x, hero_.worldMatrix.r[2].z);
        EXPECT_NEAR(yaw, facing * (1.0f - kDt), 2e-3f) << "0.5 rad off: 0.5 dt nearer";
        EXPECT_EQ(cadaver_.state, CHeroCarryCadaverBehavior::kTowardBody);
    }
    drag_.SetTransform(kMat44Identity);
    drag_.GetTransform(hero_.worldMatrix);
    const float z0 = hero_.worldMatrix.r[3].z;
    for (int i = 0; i < 10; ++i)
        stepOnce({0, 0, -1, 0});
    EXPECT_NEAR(hero_.worldMatrix.r[3].z - z0, -kSpeed * 10 * kDt, 0.02f) << "backed away at the speed";
    EXPECT_NEAR(hero_.worldMatrix.r[3].x, 0.0f, 1e-3f);
    EXPECT_EQ(cadaver_.state, CHeroCarryCadaverBehavior::kPush);
    drag_.HandBack();
}

// The holds join the world at the first step and follow the hero's hand targets ("IK_target_R", and
// "IK_target_L" for the feet), also while events 7 to 8 freeze the drag: then the hero's velocities are
// left as they were. Out of the world, the body is not followed.
TEST_F(DragTest, TheHoldsFollowTheHandsAlsoWhileTheDragIsFrozen) {
    method_.overloadedType = CHeroCarryCadaverBehavior::kByFeet;
    method_.heldBody = kFootL;
    Event(0);
    Event(7, 1);
    ASSERT_NE(cadaver_.holds.first, nullptr);
    hero_.worldMatrix = Mat44SetTranslation({0, 0, -0.5f, 1});
    heroBones_["IK_target_R"] = Mat44SetTranslation({0.4f, 1.0f, 0.2f, 1});
    drag_.requestedVelocity = {9, 9, 9, 0};
    Step({0, 0, -1, 0}, 1.0f);
    EXPECT_EQ(drag_.requestedVelocity.x, 9.0f) << "frozen: the hero is not steered";
    struct Hold {
        kit::Constraint* joint;
        Vec4 target;
    } holds[] = {{cadaver_.holds.first, {-0.3f, 0.9f, -0.2f, 1}},
                 {cadaver_.holds.second, {0.4f, 1.0f, -0.3f, 1}}};
    for (const Hold& h : holds) {
        EXPECT_EQ(h.joint->GetWorld(), world_);
        kit::Vector4 inA, inB;
        ASSERT_TRUE(h.joint->GetRagdollPivots(inA, inB));
        ExpectVec(inB, h.target, 1e-5f, "the world side at the hand target");
    }
    for (int i = 0; i < 90; ++i) {
        Step({0, 0, -1, 0}, 1.0f);
        world_->Step(kDt);
    }
    for (const Hold& h : holds) {
        kit::Vector4 a, b;
        ASSERT_TRUE(h.joint->GetWorldPivots(a, b));
        ExpectVec(a, h.target, 0.03f, "the foot pulled to the hand");
    }
    Event(8);
    // A ragdoll out of the world is not followed.
    ragdoll_.RemoveFromWorld(world_);
    heroBones_["IK_target_R"] = Mat44SetTranslation({1, 1, 1, 1});
    Step({0, 0, -1, 0}, 1.0f);
    kit::Vector4 inA, inB;
    ASSERT_TRUE(cadaver_.holds.second->GetRagdollPivots(inA, inB));
    EXPECT_NEAR(inB.x, 0.4f, 1e-5f);
    ragdoll_.AddToWorld(world_);
}

// The pivot: the calves' midpoint for the arm when both are there, else the first pivot bone from the hips
// up (the neck down for the feet), else the entity's position; without a pose this frame, the position.
TEST_F(DragTest, ThePivotIsTheCalvesTheFirstPivotBoneOrThePosition) {
    struct Case {
        const char* what;
        std::vector<std::string> bones;
        int32_t kind;
        bool posed;
        Vec4 expected;
    } cases[] = {
        {"arm with calves", {"Root", "CALF_R", "CALF_L", "PELVIS"}, 11, true, {0.5f, 0.3f, 3.5f, 1}},
        {"arm, pelvis before the neck", {"Root", "NECK", "PELVIS"}, 11, true, {0, 0.6f, 3.0f, 1}},
        {"feet, the neck first", {"Root", "NECK", "PELVIS"}, 12, true, {0, 0.5f, 3.5f, 1}},
        {"feet, only the trunk", {"Root", "TRUNK"}, 12, true, {0.2f, 0.4f, 3.0f, 1}},
        {"no pivot bone", {"Root", "HEAD"}, 11, true, {0, 0, 3, 1}},
        {"no pose this frame", {"Root", "PELVIS"}, 11, false, {0, 0, 3, 1}},
    };
    const auto placeOf = [](const std::string& name) -> Vec4 {
        if (name == "CALF_R") return {1, 0.2f, 0, 1};
        if (name == "CALF_L") return {0, 0.4f, 1, 1};
        if (name == "PELVIS") return {0, 0.6f, 0, 1};
        if (name == "NECK") return {0, 0.5f, 0.5f, 1};
        if (name == "TRUNK") return {0.2f, 0.4f, 0, 1};
        return {0, 0, 0, 1};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAnimPose pose;
        PosedSkeleton skeleton(c.bones, pose);
        for (const std::string& bone : c.bones)
            skeleton[bone] = Mat44SetTranslation(placeOf(bone));
        if (!c.posed) pose.pose = nullptr;
        dragged_.animation = &pose;
        dragged_.skeletonBlock = skeleton.block.data();
        dragged_.worldMatrix = Mat44SetTranslation({0, 0, 3, 1});
        method_.overloadedType = c.kind;
        method_.heldBody = c.kind == 11 ? kArmBody : kFootL;
        Event(0);
        const Vec4 p = cadaver_.DragPivot();
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
        Event(1);
        dragged_.animation = &draggedPose_;
        dragged_.skeletonBlock = draggedBones_.block.data();
    }
}

// A drag begun without a controller cannot move the hero: Begin says so, and the next Manage runs none of
// the drag's states (the hero is handed back to his locomotion).
TEST_F(DragTest, WithoutAControllerBeginSaysSoAndManageRunsNothing) {
    cadaver_.controller = nullptr;
    sink.texts.clear();
    int32_t start = 0;
    int32_t arguments[2] = {-1, -1};
    hero_.runningBehavior = &cadaver_;
    cadaver_.Begin(nullptr, start, arguments);
    EXPECT_TRUE(cadaver_.refused);
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged = logged || text.find("Carry HHMC: no controller to carry with") != std::string::npos;
    EXPECT_TRUE(logged);
    cadaver_.state = 3;
    cadaver_.Manage();
    EXPECT_FALSE(cadaver_.refused) << "handed back once";
    EXPECT_EQ(cadaver_.state, 3) << "no state ran";
    cadaver_.End(nullptr);
    hero_.runningBehavior = nullptr;
    cadaver_.controller = &drag_;
}

TEST_F(DragTest, TheEighthStateIsTowardBody) {
    EXPECT_STREQ(cadaver_.HeroStateName(7), "TowardBody");
    EXPECT_STREQ(cadaver_.HeroStateName(3), "Push");
    EXPECT_EQ(CHeroCarryCadaverBehavior::s_ClassDesc.stateCount, 8);
    EXPECT_EQ(CHeroCarryCadaverBehavior::s_ClassDesc.categoryMask, 0x942u);
    const auto* states =
        static_cast<const CActorBehaviorStateRecord*>(CHeroCarryCadaverBehavior::s_ClassDesc.stateTable);
    EXPECT_EQ(states[7].value, 0x67B);
    EXPECT_EQ(states[7].flags, (1ull << 63) | 0x08);
}

}  // namespace
}  // namespace zorva::test::hero_carry_cadaver
