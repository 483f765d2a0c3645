// The physics and carrying methods of entity values, called from script text on an entity whose
// physics controller is a breakable set of four boxes, and on entities the methods do not fit.
#include "game/script/world/entity/entity_physics_methods.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lua.h>

#include "engine/physics/breakables/breakable.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/script/oxlua.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/hashes.h"
#include "game/physics/entities/entity_phys_controller.h"
#include "game/script/script_proxies.h"
#include "support/script_calls.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// The hash ignores case, so a script's 'b' and the piece name "B" give the same key.
uint64_t Key(const char* name) {
    return HashStringUpper64(name, static_cast<int32_t>(std::strlen(name)));
}

// Four unit boxes in a row along x (pieces "A" to "D" at x = 0 to 3, y = 5), linked A-B-C-D by the
// breakable links "AB", "BC" and "CD": the breakable data a bank gives a crate.
class CrateData {
  public:
    // Fills the physics data by hand. Bodies, records, index entries and extra states are appended
    // in step, so position i means the same piece or link in each list.
    CrateData() {
        // Half extents of 0.5 give a box of side 1.
        shape_ = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        const char* pieces[4] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; ++i) {
            kit::BodyInfo info;
            info.shape = shape_;
            info.mass = 2;
            info.transform = kit::Transform::Translation(static_cast<float>(i), 5, 0);
            bodies_[i] = kit::Body::Create(info);
            bodies_[i]->SetProperty(kPhysPropertyController, 0);
            objects_.push_back(bodies_[i]);
            // Records refer to objects counting from 1, so piece A at objects_[0] is reference 1.
            // The index entry on the next line holds the record's position, counting from 0.
            data.bodies.records.push_back({Key(pieces[i]), static_cast<uint32_t>(i + 1), 0});
            data.bodies.index.push_back({Key(pieces[i]), static_cast<uint16_t>(i), 0});
            oxPhysBodyInitState state;
            // Elements 12 and 13 are the x and y of the translation, and they repeat the position
            // given to the body above.
            state.transform[12] = static_cast<float>(i);
            state.transform[13] = 5;
            state.mass = 2;
            // The inertia of a box about its centre is m * (a * a + b * b) / 12, here 2 * (1 + 1)
            // / 12 = 1/3 on each diagonal element.
            state.inertia[0] = state.inertia[5] = state.inertia[10] = 1.0f / 3.0f;
            extra.bodyStates.push_back(state);
        }
        const char* links[3] = {"AB", "BC", "CD"};
        for (int i = 0; i < 3; ++i) {
            kit::Constraint* c =
                kit::Constraint::CreateBallAndSocket(bodies_[i], bodies_[i + 1], bodies_[i]->GetPosition());
            // The threshold of 100 is repeated in the constraint parameters below; change both
            // together.
            c->MakeBreakable(100.0f, true, 0);
            // Listed twice for two uses: constraints_ remembers what the destructor must release,
            // while objects_ is the table the data points to.
            constraints_.push_back(c);
            objects_.push_back(c);
            // Read before the record is appended, so it is the new record's own position. For "AB"
            // it is 0, while the object reference is 5: four bodies come first and references
            // count from 1.
            const uint16_t record = static_cast<uint16_t>(data.constraints.records.size());
            data.constraints.records.push_back(
                {Key(links[i]), static_cast<uint32_t>(objects_.size()), kBreakRecordLink});
            data.constraints.index.push_back({Key(links[i]), record, 0});
            oxPhysConstraintParams params;
            params.threshold = 100.0f;
            extra.constraintParams.push_back(params);
        }
        data.hash = 0xC4A7E;
        // Points at a member of this same object, so a CrateData must stay where it was built; a
        // copy would still refer to the first one's extra.
        data.extra = &extra;
        data.hasExtra = 1;
        // Taken after the last push_back, because a growing vector may move its array and leave
        // this pointer behind.
        data.objects = objects_.data();
        data.objectCount = static_cast<uint32_t>(objects_.size());
    }
    // Gives up the references taken in the constructor: links before the bodies they join, and the
    // shape last, since the bodies use it.
    ~CrateData() {
        for (kit::Constraint* c : constraints_)
            c->RemoveReference();
        for (kit::Body* b : bodies_)
            b->RemoveReference();
        shape_->RemoveReference();
    }
    oxPhysData data;
    oxPhysDataExtra extra;

  private:
    kit::Shape* shape_ = nullptr;
    kit::Body* bodies_[4] = {};
    std::vector<kit::Constraint*> constraints_;
    std::vector<void*> objects_;
};

// Supplies two script globals: crate, an entity with a controller built from CrateData, and plain,
// an entity with no controller at all.
class PhysicsMethodsTest : public ObjectModelTest {
  protected:
    void SetUp() override {
        CreateAttachmentPools();
        block_.resize(1 << 20);
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        // The methods are installed before the proxy classes are registered, so that registration
        // finds them.
        InstallPhysicsEntityMethods();
        RegisterScriptProxyClasses(L);

        CPhysBodyDesc desc;
        // Damping and configuration share one word in the controller; the damping test below
        // starts from these two values.
        desc.carryDamping = 0.25f;
        desc.config = 3;
        ASSERT_TRUE(controller.SetUp(desc, &crate.data, nullptr, kMat44Identity, "Crate"));
        entity.name = "Crate";
        // The entity borrows the fixture's controller. TearDown clears the pointer before either
        // of them is destroyed.
        entity.body = &controller;
        plain.name = "Plain";
        Bind("crate", &entity);
        Bind("plain", &plain);
    }
    void TearDown() override {
        entity.body = nullptr;
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
    }
    // The pools stay up through TearDown, since a destructor body runs after it. The members are
    // destroyed only after this body has finished.
    ~PhysicsMethodsTest() override { DestroyAttachmentPools(); }

    // Pushing the proxy and setting the global leave the script stack as it was. Binding a name
    // again replaces the earlier entity.
    void Bind(const char* global, CEntity* e) {
        PushEntityProxy(L, e);
        lua_setglobal(L, global);
    }
    bool Run(const std::string& chunk) { return RunScript(L, chunk); }
    int Count(const std::string& call) { return ScriptResultCount(L, call); }
    bool Bool(const std::string& call) { return ScriptBool(L, call); }
    // One sub-step's three phases of the controller.
    void Step() {
        // The phases run in the order 0, 1, 2 with the same step data. The tests call this after
        // breaking or mending links and before looking at the resulting bodies.
        oxPhysStepInfo step;
        step.stepTime = physics_test::kStep;
        for (uint32_t phase = 0; phase < 3; ++phase)
            controller.Update(phase, step, 0);
    }

    // Declared first, so the physics library is ready before the crate and the controller create
    // objects in it, and it is destroyed after them.
    physics_test::PhysicsLibrary library{0};
    CrateData crate;
    CEntityPhysController controller;
    CEntity entity, plain;
    std::vector<unsigned char> block_;
    lua_State* L = nullptr;
};

// The damping characters get from the body: the low half of the damping word, clamped into 0..1 first
// (1.5 would otherwise wrap to another damping), the high half kept.
TEST_F(PhysicsMethodsTest, CarryDampingFillsTheLowHalfAndIsClamped) {
    // The starting damping of 0.25 gives 0.25 * 65535 = 16383.75, cut to 16383 in the low 16 bits.
    // The configuration 3 sits in the high 16 bits.
    ASSERT_EQ(controller.dampingWord, 16383u | (3u << 16));
    // The fraction is cut and not rounded: 0.5 * 65535 = 32767.5 gives 32767. A numeric string
    // works like the number.
    const struct {
        const char* argument;
        uint32_t low;
    } cases[] = {{"1.0", 65535}, {"0.5", 32767}, {"0", 0}, {"1.5", 65535}, {"-2", 0}, {"'0.5'", 32767}};
    for (const auto& c : cases) {
        ASSERT_EQ(Count(std::string("crate:SetCarryCharactersDamping(") + c.argument + ")"), 0);
        EXPECT_EQ(controller.dampingWord & 0xFFFFu, c.low) << c.argument;
        EXPECT_EQ(controller.dampingWord >> 16, 3u) << c.argument;
    }
}

// Without an argument a motion method reaches the whole set, with one it reaches the named piece,
// and with two it does nothing and raises no error.
TEST_F(PhysicsMethodsTest, MotionModesFollowTheArgumentCountRule) {
    const uint64_t a = Key("A"), b = Key("B");
    ASSERT_EQ(Count("crate:SetMotionStatic('A', 'B')"), 0);
    EXPECT_EQ(controller.GetPieceMotionMode(a), kPieceDynamic) << "two arguments do nothing";
    ASSERT_TRUE(Run("crate:SetMotionImperative('b')"));
    EXPECT_EQ(controller.GetPieceMotionMode(b), kPieceKeyframed) << "names are case-insensitive";
    EXPECT_EQ(controller.GetPieceMotionMode(a), kPieceDynamic);
    ASSERT_TRUE(Run("crate:SetMotionStatic()"));
    for (const char* piece : {"A", "B", "C", "D"})
        EXPECT_EQ(controller.GetPieceMotionMode(Key(piece)), kPieceFixed) << piece;
    // Restoring by name releases just that piece: C is dynamic again while A stays fixed until the
    // call without a name.
    ASSERT_TRUE(Run("crate:RestoreMotionType('C')"));
    EXPECT_EQ(controller.GetPieceMotionMode(Key("C")), kPieceDynamic);
    EXPECT_EQ(controller.GetPieceMotionMode(a), kPieceFixed);
    ASSERT_TRUE(Run("crate:RestoreMotionType()"));
    EXPECT_EQ(controller.GetPieceMotionMode(a), kPieceDynamic);
}

// An entity's controller made from a primitive (a body of its own, no physics data) is of the breakable
// class too, but has no pieces: the motion methods reach its body as the rigid bodies' drive does.
TEST_F(PhysicsMethodsTest, MotionModesReachTheBodyOfAnEntityWithoutData) {
    oxPhysPrimitive primitive;
    primitive.type = oxPhysPrimitive::kSphere;
    primitive.radius = 0.5f;
    primitive.mass = 10;
    // The shape has to exist before SetUp builds a body from the primitive. ReleaseShape at the
    // end of the test is its counterpart.
    ASSERT_TRUE(primitive.CreateShape());
    CEntityPhysController own;
    ASSERT_TRUE(own.SetUp(CPhysBodyDesc{}, nullptr, &primitive, kMat44Identity, "Ball"));
    CEntity ball;
    ball.name = "Ball";
    ball.body = &own;
    Bind("ball", &ball);
    // Shows that SetUp took the primitive's path: with null data, the controller holds a body of
    // its own.
    ASSERT_NE(own.ownBody, nullptr);
    ASSERT_TRUE(Run("ball:SetMotionImperative()"));
    EXPECT_EQ(own.ownBody->GetMotionType(), uint32_t{kit::kMotionKeyframed});
    ASSERT_TRUE(Run("ball:SetMotionStatic()"));
    EXPECT_EQ(own.ownBody->GetMotionType(), uint32_t{kit::kMotionFixed});
    // The controller is a local of this test, so the entity lets go of it before both leave scope.
    ball.body = nullptr;
    primitive.ReleaseShape();
}

// A body of its own has no data motion type, so restoring gives back the one it had before the first
// change, however many changes came between; without a change it stays as it is.
TEST_F(PhysicsMethodsTest, RestoringGivesABodyWithoutDataTheMotionItHadBeforeTheFirstChange) {
    oxPhysPrimitive primitive;
    primitive.type = oxPhysPrimitive::kSphere;
    primitive.radius = 0.5f;
    primitive.mass = 10;
    ASSERT_TRUE(primitive.CreateShape());
    // The second case tells the type before the first change from the one before the last:
    // remembering the latter would restore keyframed motion. The third shows that a repeated
    // restore is harmless, and the last that a change after a restore takes effect again.
    const struct {
        const char* chunk;
        bool loadedAfter;  // back to the loaded motion type
    } cases[] = {
        {"ball:SetMotionStatic() ball:RestoreMotionType()", true},
        {"ball:SetMotionImperative() ball:SetMotionStatic() ball:RestoreMotionType()", true},
        {"ball:SetMotionStatic() ball:RestoreMotionType() ball:RestoreMotionType()", true},
        {"ball:RestoreMotionType()", true},
        {"ball:SetMotionStatic() ball:RestoreMotionType() ball:SetMotionStatic()", false},
    };
    for (const auto& c : cases) {
        // A new controller for each case, so that a motion type remembered in one round cannot
        // influence the next.
        CEntityPhysController own;
        ASSERT_TRUE(own.SetUp(CPhysBodyDesc{}, nullptr, &primitive, kMat44Identity, "Ball"));
        ASSERT_NE(own.ownBody, nullptr);
        CEntity ball;
        ball.name = "Ball";
        ball.body = &own;
        // Points the script name at this round's entity, replacing the one from the round before.
        Bind("ball", &ball);
        const uint32_t loaded = own.ownBody->GetMotionType();
        // If the body started out fixed, the two outcomes in the table could not be told apart.
        ASSERT_NE(loaded, uint32_t{kit::kMotionFixed});
        ASSERT_TRUE(Run(c.chunk)) << c.chunk;
        if (c.loadedAfter)
            EXPECT_EQ(own.ownBody->GetMotionType(), loaded) << c.chunk;
        else
            EXPECT_EQ(own.ownBody->GetMotionType(), uint32_t{kit::kMotionFixed}) << c.chunk;
        ball.body = nullptr;
    }
    primitive.ReleaseShape();
}

TEST_F(PhysicsMethodsTest, CollisionSystemsGoToTheControllerOrTheNamedPiece) {
    // Also compared with piece C at the end, so the test counts on B and C starting in the same
    // layer.
    const uint32_t before = controller.GetPieceLayer(Key("B"));
    ASSERT_EQ(Count("crate:AssignToCollisionSystem(9, 'B', 1)"), 0);
    EXPECT_EQ(controller.GetPieceLayer(Key("B")), before) << "three arguments do nothing";
    ASSERT_TRUE(Run("crate:AssignToCollisionSystem(9, 'B')"));
    // With a name, the layer 9 goes to that piece alone; its neighbour C keeps the old one
    // although the two are linked.
    EXPECT_EQ(controller.GetPieceLayer(Key("B")), 9u);
    EXPECT_EQ(controller.GetPieceLayer(Key("C")), before);
}

// Numbers as the position push along world up, strength times the mass: the body's upward speed grows by
// the strength. No position: no value.
TEST_F(PhysicsMethodsTest, AnImpulseChangesAFreeBodysUpwardVelocityByTheStrength) {
    kit::Body* body = controller.GetPieceBody(0);
    ASSERT_NE(body, nullptr);
    // No step runs between the two readings, so gravity cannot add to the difference. For a mass M
    // the impulse is 2 * M, which changes the speed by 2 * M / M = 2 whatever M is.
    const float before = body->GetLinearVelocity().y;
    ASSERT_EQ(Count("crate:ApplyImpulseToBody(0, 0, 0, 2, '')"), 0);
    EXPECT_NEAR(body->GetLinearVelocity().y - before, 2.0f, 1e-4f);
    EXPECT_NEAR(body->GetLinearVelocity().x, 0.0f, 1e-5f);
    EXPECT_EQ(Count("crate:ApplyImpulseToBody()"), 0);
    // A fixed body takes no impulse.
    ASSERT_TRUE(Run("crate:SetMotionStatic()"));
    // Lets the controller carry the fixed mode through to its bodies before the next impulse is
    // tried.
    Step();
    // Fetched again, because the pointer taken before the step need not be the piece's body any
    // more.
    body = controller.GetPieceBody(0);
    const float still = body->GetLinearVelocity().y;
    ASSERT_TRUE(Run("crate:ApplyImpulseToBody(0, 0, 0, 2, 'A')"));
    EXPECT_EQ(body->GetLinearVelocity().y, still);
}

// The argument of MechaIsPartiallyBroken is the least number of broken links. With none broken, 0
// answers true and 1 false; with one broken, 1 answers true and 2 false.
TEST_F(PhysicsMethodsTest, ADestroyedConstraintIsBrokenAfterAStepAndRestoringMendsIt) {
    EXPECT_FALSE(Bool("crate:ConstraintIsBroken('BC')"));
    EXPECT_FALSE(Bool("crate:MechaIsPartiallyBroken(1)"));
    EXPECT_TRUE(Bool("crate:MechaIsPartiallyBroken(0)"));
    ASSERT_EQ(Count("crate:DestroyConstraint('BC')"), 0);
    // Destroying a link is checked only after a step. Cutting "BC" then leaves A-B and C-D, hence
    // two bodies.
    Step();
    EXPECT_EQ(controller.BodyCount(), 2);
    EXPECT_TRUE(Bool("crate:ConstraintIsBroken('bc')"));
    EXPECT_FALSE(Bool("crate:ConstraintIsBroken('AB')"));
    EXPECT_TRUE(Bool("crate:MechaIsPartiallyBroken(1)"));
    EXPECT_FALSE(Bool("crate:MechaIsPartiallyBroken(2)"));
    // One broken link out of three does not make the whole set broken; the answer turns true
    // below, after DestroyMecha.
    EXPECT_FALSE(Bool("crate:MechaIsBroken()"));
    ASSERT_TRUE(Run("crate:RestoreConstraint('BC')"));
    Step();
    EXPECT_EQ(controller.BodyCount(), 1);
    EXPECT_FALSE(Bool("crate:ConstraintIsBroken('BC')"));
    ASSERT_TRUE(Run("crate:DestroyMecha()"));
    Step();
    EXPECT_TRUE(Bool("crate:MechaIsBroken()"));
    // With the three links gone, each of the four pieces is a body by itself.
    EXPECT_EQ(controller.BodyCount(), 4);
}

TEST_F(PhysicsMethodsTest, WeldedLinksHoldWhenBroken) {
    // The weld comes before the break, so the step finds a broken link whose pieces are still held
    // together and the body count stays 1.
    ASSERT_TRUE(Run("crate:MergeConstraint('BC', true) crate:DestroyConstraint('BC')"));
    Step();
    EXPECT_EQ(controller.BodyCount(), 1);
    // Removing the weld lets the earlier break show: the set splits in two without a second
    // DestroyConstraint.
    ASSERT_TRUE(Run("crate:MergeConstraint('BC', false)"));
    Step();
    EXPECT_EQ(controller.BodyCount(), 2);
}

TEST_F(PhysicsMethodsTest, CharactersFlagsForPushingAndCarrying) {
    // Cleared so that the whole word can be compared and a stray bit would be noticed.
    controller.flags = 0;
    ASSERT_TRUE(Run("crate:AllowPushByCharacters(false) crate:AllowCarryCharacters(true)"));
    // The two bits have opposite senses: one is set when pushing is forbidden, the other when
    // carrying is allowed. False for pushing and true for carrying therefore set both, and the
    // reversed arguments clear both.
    EXPECT_EQ(controller.flags, 0x10000u | 0x800000u);
    ASSERT_TRUE(Run("crate:AllowPushByCharacters(true) crate:AllowCarryCharacters(false)"));
    EXPECT_EQ(controller.flags, 0u);
}

// Without a carrier and without a character controller GetCarrier returns no value at all, not nil.
TEST_F(PhysicsMethodsTest, CarryingAndTheCarrier) {
    EXPECT_EQ(Count("plain:GetCarrier()"), 0);
    EXPECT_FALSE(Bool("plain:IsCarried()"));
    // The first argument is the entity to be carried and the numbers are its offset. The link
    // shows on both sides: plain.carrier names the crate, and the crate's list holds the link.
    ASSERT_EQ(Count("crate:BeginCarryEntity(plain, 0, 1, 0)"), 0);
    EXPECT_EQ(plain.carrier.value, &entity);
    ASSERT_EQ(Count("plain:GetCarrier()"), 1);
    // The counting helper has left the call's result in the script global r, from where it is read
    // back as an entity.
    lua_getglobal(L, "r");
    EXPECT_EQ(ToEntityProxy(L, -1), &entity);
    lua_pop(L, 1);
    EXPECT_TRUE(Bool("plain:IsCarried()"));
    EXPECT_TRUE(Bool("plain:IsCarriedBy(crate)"));
    EXPECT_FALSE(Bool("crate:IsCarriedBy(plain)"));
    // The carry offset is the position's matrix: (0, 1, 0) is the engine's (0, 0, -1).
    ASSERT_NE(entity.carriedEntityLinks.head, nullptr);
    EXPECT_EQ(entity.carriedEntityLinks.head->Local.r[3].z, -1.0f);
    ASSERT_TRUE(Run("crate:EndCarryEntity(plain)"));
    // Ending the carry clears the carrier, so GetCarrier is back to returning no value.
    EXPECT_EQ(plain.carrier.value, nullptr);
    EXPECT_EQ(Count("plain:GetCarrier()"), 0);
    // A nil entity is accepted without an error and nothing is carried.
    EXPECT_EQ(Count("crate:BeginCarryEntity(nil)"), 0);
}

// On an entity without a physics controller every method of the family is harmless and answers its
// neutral result.
TEST_F(PhysicsMethodsTest, EntitiesWithoutAControllerGetNeutralAnswers) {
    // The calls are made on plain, apart from crate:DisableCollisionsWith(plain), where the caller
    // has a controller and the argument does not.
    const struct {
        const char* call;
        int results;
    } cases[] = {
        {"plain:DestroyMecha()", 0},
        {"plain:DestroyConstraint('AB')", 0},
        {"plain:RestoreConstraint('AB')", 0},
        {"plain:DestroyExternalConstraint('X')", 0},
        {"plain:RestoreExternalConstraint('X')", 0},
        {"plain:DestroyRopeConstraint('X')", 0},
        {"plain:EnableRopeElectricCableEffect(true)", 0},
        {"plain:DetachRopeLink('a', 'b')", 0},
        {"plain:DetachBody('A')", 0},
        {"plain:FakeBodyBreakage('A')", 0},
        {"plain:MergeMecha()", 0},
        {"plain:MergeConstraint('AB', true)", 0},
        {"plain:MergeBody('A')", 0},
        {"plain:SetConstraintsBreakNever()", 0},
        {"plain:SetConstraintsBreakOnlyOnImpacts()", 0},
        {"plain:RestoreConstraintsBreakMode()", 0},
        {"plain:SetMotionStatic()", 0},
        {"plain:SetMotionImperative('A')", 0},
        {"plain:RestoreMotionType()", 0},
        {"plain:AllowPushByCharacters(true)", 0},
        {"plain:AllowCarryCharacters(true)", 0},
        {"plain:SetCarryCharactersDamping(0.5)", 0},
        {"plain:SetAngularVelocityToBody(1, 2, 3, 'A')", 0},
        {"plain:ApplyImpulseToBody(0, 0, 0, 2, 'A')", 0},
        {"plain:EnableAIPathDataObstacle(true)", 0},
        {"plain:EnableCollisionsWith(crate)", 0},
        {"crate:DisableCollisionsWith(plain)", 0},
        {"plain:AssignToCollisionSystem(3)", 0},
        {"plain:RestoreCollisionSystem()", 0},
        {"plain:SetDebrisOptimThreshold(2)", 0},
        {"plain:SetPureCarryMode(true)", 0},
        {"plain:StartCarryingEntity(0)", 0},
        {"plain:StopCarryingEntity(0)", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Count(c.call), c.results) << c.call;
    // MechaIsPartiallyBroken(0) is true for an unbroken crate but false here: without a controller
    // the count is not what decides.
    for (const char* call :
         {"plain:BodyIsActive('A')", "plain:MechaIsActive()", "plain:ConstraintIsBroken('AB')",
          "plain:MechaIsBroken()", "plain:MechaIsPartiallyBroken(0)", "plain:IsCarried()",
          "plain:IsCarriedBy(crate)"})
        EXPECT_FALSE(Bool(call)) << call;
    // This question still returns one value, unlike GetCarrier, which returns none when it has no
    // answer.
    EXPECT_EQ(Count("plain:GetDeformationPercent()"), 1);
    // SetDebrisOptimThreshold(2) from the table above must not have reached the entity's own
    // field.
    EXPECT_EQ(plain.debrisOptimThreshold, 0.0f);
}

}  // namespace
}  // namespace zorva::test
