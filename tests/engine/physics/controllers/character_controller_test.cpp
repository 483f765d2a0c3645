// The character controller: its proxy's creation and adoption, velocities of the last step, the turn by
// the angular velocity, the offsets of its volumes, the swap of volumes with its free-space test, the
// motion type and layer, and the filter that decides which contacts the proxy keeps.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/controllers/phys_character.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physics_test {
namespace {

constexpr float kHalfPi = 1.57079633f;

kit::Phantom* Ball(float radius, kit::Transform at, bool owned = true) {
    kit::Shape* ball = kit::CreateSphere(radius);
    kit::Phantom* phantom = kit::Phantom::CreateShape(ball, at, 0);
    ball->RemoveReference();
    if (owned) phantom->SetProperty(kPhysPropertyController, 0);
    return phantom;
}

class CharacterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = kit::World::Create(kit::WorldInfo{});
        small = Ball(0.3f, kit::Transform::Translation(0, 1, 0));
        large = Ball(1.0f, kit::Transform::Translation(0, 1, 0));
        kit::Phantom* phantoms[8] = {small, large};
        info.transform = Mat44SetTranslation({0, 0, 0, 1});
        info.characterMass = 70;
        ASSERT_TRUE(character.Create(phantoms, 0, info));
        character.AddToWorld(world);
    }
    void TearDown() override {
        character.RemoveFromWorld(world);
        character.Detach();
        for (kit::Phantom* p : {small, large}) {
            if (p->GetWorld()) world->RemovePhantom(p);
            p->RemoveReference();
        }
        world->RemoveReference();
    }
    void Step(float dt = kStep) {
        oxPhysStepInfo step;
        step.stepTime = dt;
        character.Update(0, step, 0);
    }

    PhysicsLibrary library{0};
    kit::World* world = nullptr;
    kit::Phantom* small = nullptr;
    kit::Phantom* large = nullptr;
    oxPhysCharacterCreateInfo info;
    oxPhysControllerCharacter character;
};

TEST_F(CharacterTest, CreateMakesItsProxyOverTheChosenVolume) {
    EXPECT_EQ(character.GetType(), 2u);
    EXPECT_EQ(character.GetActivePhantom(), small);
    ASSERT_NE(character.GetProxy(), nullptr);
    EXPECT_EQ(character.GetProxy()->GetShapePhantom(), small);
    EXPECT_EQ(character.GetProxy()->owner, &character);
    EXPECT_FLOAT_EQ(character.GetMass(), 70.0f);
    EXPECT_EQ(small->GetProperty(kPhysPropertyController), reinterpret_cast<uint64_t>(&character));
    EXPECT_EQ(oxPhysControllerCharacter::GetCharacterControllerOfCollidable(small), &character);
    EXPECT_TRUE(character.IsInWorld(world));
    // A created controller is not created again; one phantom alone creates too.
    kit::Phantom* phantoms[8] = {large};
    EXPECT_FALSE(character.Create(phantoms, 0, info));
    EXPECT_FALSE(character.CreateWithPhantom(large, info));
    oxPhysControllerCharacter other;
    kit::Phantom* plain = Ball(0.3f, kit::Transform{}, false);
    EXPECT_TRUE(other.CreateWithPhantom(plain, info));
    EXPECT_FALSE(plain->HasProperty(kPhysPropertyController));  // not given the key by Create
    other.Detach();
    plain->RemoveReference();
}

TEST_F(CharacterTest, WithoutAPhantomItHasNoLayerAndTheKeyframedKindOnlyKeyframes) {
    oxPhysControllerCharacter empty;
    EXPECT_EQ(empty.GetCollisionLayer(), 0xFFFFFFFFu);
    Step();  // nothing to step: no crash
    character.SetMotionType(1);
    EXPECT_EQ(character.GetMotionType(), 0u);
    character.SetMotionType(2);
    EXPECT_EQ(character.GetMotionType(), 2u);
    character.RestoreMotionType();
    EXPECT_EQ(character.GetMotionType(), 0u);
    character.SetCollisionLayer(7);
    EXPECT_EQ(character.GetCollisionLayer(), 7u);
}

// The velocity read is the last step's, not the new request.
TEST_F(CharacterTest, TheVelocityReadIsTheLastSteps) {
    character.SetLinearVelocity({1, 0, 0, 0});
    Vec4 v;
    character.GetLinearVelocity(v);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    Step();
    character.GetLinearVelocity(v);
    EXPECT_NEAR(v.x, 1.0f, 1e-4f);
    EXPECT_EQ(v.w, 0.0f);
    character.SetLinearVelocity({0, 0, 2, 0});
    character.GetLinearVelocity(v);
    EXPECT_NEAR(v.x, 1.0f, 1e-4f);
}

// A tiny angular velocity turns nothing; a quarter turn a second about Y over one second turns 90 degrees.
TEST_F(CharacterTest, TheAngularVelocityTurnsTheCharacter) {
    Mat44 before;
    character.GetTransform(before);
    character.SetAngularVelocity({0, 0.0001f, 0, 0});
    Step(1.0f);
    Mat44 after;
    character.GetTransform(after);
    EXPECT_EQ(after.r[0].x, before.r[0].x);
    EXPECT_EQ(after.r[0].z, before.r[0].z);
    character.SetAngularVelocity({0, kHalfPi, 0, 0});
    Step(1.0f);
    character.GetTransform(after);
    EXPECT_NEAR(after.r[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(after.r[0].z, -1.0f, 1e-5f);  // x turned onto -z
    EXPECT_NEAR(after.r[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(after.r[3].y, before.r[3].y, 1e-5f);
}

// The volume sits 1 m above the entity's origin with the entity's orientation: its offset is a pure
// translation and SetTransform then GetTransform gives the matrix back.
TEST_F(CharacterTest, AnAlignedVolumeRoundTripsTheTransform) {
    const Mat44& offset = character.GetShapeSlot(0).offset;
    EXPECT_NEAR(offset.r[3].y, -1.0f, 1e-6f);
    EXPECT_NEAR(offset.r[0].x, 1.0f, 1e-6f);
    const Mat44 wanted = Mat44SetTranslation({3, 2, -1, 1});
    character.SetTransform(wanted);
    Mat44 got;
    character.GetTransform(got);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR((&got.r[i].x)[j], (&wanted.r[i].x)[j], 1e-5f) << i << "," << j;
    EXPECT_NEAR(small->GetTransform().rows[3].y, 3.0f, 1e-5f);  // the phantom 1 m above
}

// A larger volume that would come within 0.01 of a wall is given back: the small one stays active, at
// the same place, with the same velocities; untested, the switch happens.
TEST_F(CharacterTest, ABlockedVolumeIsGivenBack) {
    kit::Body* wall = MakeBox(world, 1.4f, 1, 0, 0.5f, 1, kit::kMotionFixed);  // its face at x = 0.9
    character.SetLinearVelocity({0, 0, 0.5f, 0});
    Step();
    Vec4 p0, v0;
    character.GetPosition(p0);
    character.GetLinearVelocity(v0);
    EXPECT_FALSE(character.SwitchShape(world, 1, true));
    EXPECT_EQ(character.GetActivePhantom(), small);
    EXPECT_EQ(character.GetActiveShapeIndex(), 0);
    EXPECT_EQ(small->GetWorld(), world);
    EXPECT_EQ(large->GetWorld(), nullptr);
    Vec4 p1, v1;
    character.GetPosition(p1);
    character.GetLinearVelocity(v1);
    EXPECT_NEAR(p1.x, p0.x, 1e-5f);
    EXPECT_NEAR(p1.z, p0.z, 1e-5f);
    EXPECT_FLOAT_EQ(v1.z, v0.z);
    EXPECT_FALSE(character.SwitchShape(world, 5, true));  // an empty slot
    EXPECT_TRUE(character.SwitchShape(world, 1, false));
    EXPECT_EQ(character.GetActivePhantom(), large);
    EXPECT_EQ(character.GetProxy()->GetShapePhantom(), large);
    world->RemoveBody(wall);
    wall->RemoveReference();
}

// Adopted proxy and listener outlive Detach with no owner; owned ones go with it.
TEST_F(CharacterTest, DetachUnlinksAdoptedPartsAndDestroysOwnedOnes) {
    kit::CharacterProxyInfo cinfo;
    cinfo.shapePhantom = large;
    auto* proxy = new oxPhysCharacterProxy(cinfo, nullptr);
    oxPhysCharacterListener listener(nullptr);
    oxPhysControllerCharacter adopter;
    oxPhysCharacterCreateInfo adopt;
    adopt.proxy = proxy;
    adopt.listener = &listener;
    kit::Phantom* phantoms[8] = {large};
    ASSERT_TRUE(adopter.Create(phantoms, 0, adopt));
    EXPECT_EQ(proxy->owner, &adopter);
    EXPECT_EQ(listener.owner, &adopter);
    adopter.Detach();
    EXPECT_EQ(proxy->owner, nullptr);
    EXPECT_EQ(listener.owner, nullptr);
    EXPECT_EQ(adopter.GetProxy(), nullptr);
    // An ownerless proxy is not integrated.
    proxy->SetLinearVelocity({5, 0, 0, 0});
    const float x = proxy->GetPosition().x;
    proxy->Integrate(kVec4Zero, oxPhysStepInfo{{}, 1.0f}, 10);
    EXPECT_EQ(proxy->GetPosition().x, x);
    proxy->RemoveReference();
}

// Which contacts the proxy keeps: keyframed, none of an object with a controller, without asking
// AcceptContact; otherwise another character's volume (as AcceptContact says), not a plain phantom, not
// its own volume and not an effector's object.
TEST_F(CharacterTest, TheContactFilterKeepsWhatACharacterMeets) {
    struct Asking : oxPhysCharacterProxy {
        using oxPhysCharacterProxy::oxPhysCharacterProxy;
        bool AcceptContact(const kit::CdPoint&) const override {
            ++asked;
            return accept;
        }
        mutable int asked = 0;
        bool accept = true;
    };
    struct Effector : oxPhysControllerCharacter {
        uint32_t GetType() const override { return kPhysKindEffector; }
    };
    kit::CharacterProxyInfo cinfo;
    cinfo.shapePhantom = small;
    Asking proxy(cinfo, &character);
    proxy.AddReference();  // on the stack: never destroyed by its count

    oxPhysControllerCharacter otherCharacter;
    kit::Phantom* otherVolume = Ball(0.3f, kit::Transform{});
    ASSERT_TRUE(otherCharacter.CreateWithPhantom(otherVolume, info));
    kit::Phantom* plain = Ball(0.3f, kit::Transform{}, false);
    Effector effector;
    kit::Phantom* effectorVolume = Ball(0.3f, kit::Transform{});
    ASSERT_TRUE(effector.CreateWithPhantom(effectorVolume, info));
    kit::Body* box = MakeBox(nullptr, 0, 0, 0);  // a body with the controller key, no controller
    oxPhysControllerPureDyn dynamic;
    kit::Body* owned = MakeBox(nullptr, 0, 0, 0);
    ASSERT_TRUE(dynamic.AttachToBody(owned, {}));
    auto at = [](kit::WorldObject* o) {
        kit::CdPoint p;
        p.object = o;
        return p;
    };

    EXPECT_TRUE(proxy.FilterContact(at(otherVolume)));
    proxy.accept = false;
    EXPECT_FALSE(proxy.FilterContact(at(otherVolume)));
    proxy.accept = true;
    EXPECT_FALSE(proxy.FilterContact(at(plain)));
    EXPECT_FALSE(proxy.FilterContact(at(small)));  // its own volume
    EXPECT_FALSE(proxy.FilterContact(at(effectorVolume)));
    EXPECT_TRUE(proxy.FilterContact(at(box)));
    EXPECT_TRUE(proxy.FilterContact(at(owned)));

    character.SetMotionType(2);
    proxy.asked = 0;
    EXPECT_FALSE(proxy.FilterContact(at(owned)));
    EXPECT_FALSE(proxy.FilterContact(at(otherVolume)));
    EXPECT_TRUE(proxy.FilterContact(at(box)));    // the key holds no controller
    EXPECT_TRUE(proxy.FilterContact(at(plain)));  // no controller at all
    EXPECT_EQ(proxy.asked, 0);

    dynamic.Detach();
    otherCharacter.Detach();
    effector.Detach();
    for (kit::ReferencedObject* o :
         std::initializer_list<kit::ReferencedObject*>{otherVolume, plain, effectorVolume, box, owned})
        o->RemoveReference();
}

}  // namespace
}  // namespace physics_test
