// The ragdoll's contact listener on real contacts of the physics kit: two characters' ragdolls and an actor
// box touch in a world without gravity; the listener's rules make the hits and answer for the points.
#include "game/characters/body/ragdoll/ragdoll_contact_listener.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

using physics_test::kStep;
using physics_test::MakeBox;

CEntityClassDesc g_TestCharacterClass =
    EntityClassDescOf<CActorEntity>(MakeClassCode("ACHR"), nullptr, 0, &CActorEntity::s_ClassDesc);
CEntityClassDesc g_TestVehicleClass =
    EntityClassDescOf<CActorEntity>(MakeClassCode("AVHC"), nullptr, 0, &CActorEntity::s_ClassDesc);
CEntityClassDesc g_TestObjectClass =
    EntityClassDescOf<CActorEntity>(MakeClassCode("AOBJ"), nullptr, 0, &CActorEntity::s_ClassDesc);
CBehaviorClassDesc g_TestHeldClass = {.code = MakeClassCode("OALH")};

// The zones of both characters: 0xA2 (default factor 0.5, bullet factor 2) and 0xA3 (factors 1).
std::vector<uint8_t> RagDollBlock() {
    const char* json = R"({"name": "RagDoll", "type": "RagDollDesc", "children": [
        {"name": "BonesInfos", "type": "HitZone", "array": true, "values": [
          {"children": [{"name": "physBone", "type": "UINT64", "value": "0xA2"},
                        {"name": "Damage_Factor_Bullet", "type": "FLOAT", "value": 2.0},
                        {"name": "Damage_Factor_Default", "type": "FLOAT", "value": 0.5}]},
          {"children": [{"name": "physBone", "type": "UINT64", "value": "0xA3"},
                        {"name": "Damage_Factor_Bullet", "type": "FLOAT", "value": 1.0},
                        {"name": "Damage_Factor_Default", "type": "FLOAT", "value": 1.0}]}]}]})";
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(json, &value, &error)) << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// A character whose ragdoll is three boxes keyed 0xA1 (root, no zone), 0xA2 and 0xA3 in the world.
class TestCharacter : public CActorEntity {
  public:
    class Ragdoll : public CCharacterRagDoll {
      protected:
        void EnterWorld() override {}
        void LeaveWorld() override {}
        void SetPairCollision(oxPhysController&, bool) override {}
    };

    TestCharacter(kit::World* world, const char* characterName, const std::array<kit::Vector4, 3>& at) {
        classDesc = &g_TestCharacterClass;
        name = characterName;
        skeletonBlock = skeletonBytes;
        const uint64_t keys[] = {0xA1, 0xA2, 0xA3};
        for (int i = 0; i < 3; ++i)
            system.AddBody(MakeBox(nullptr, at[i].x, at[i].y, at[i].z), keys[i]);
        image = RagDollBlock();
        ragdoll.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
        // The bodies alone, without a skeleton: the zones need no bones.
        EXPECT_TRUE(ragdoll.oxPhysControllerPureDyn::AttachToSystem(&system, nullptr, {}));
        ragdoll.ownerEntity = this;
        ragdoll.Init(this, 0);
        ragdoll.oxPhysControllerPureDyn::AddToWorld(world);
        world_ = world;
    }
    ~TestCharacter() override {
        ragdoll.Term();
        system.RemoveFromWorld(world_);
        ragdoll.Detach();
    }
    oxPhysController* GetRagdollBody() const override { return const_cast<Ragdoll*>(&ragdoll); }
    void Strike(uint64_t key, float amount, int32_t kind) {
        CDamageDesc fist;
        fist.damageValue = amount;
        fist.damageType = kind;
        fist.hitType = 3;
        fist.fixedOrientation = {1, 0, 0, 0};
        ragdoll.hitZones.SetStrike(key, fist);
    }
    kit::Body* Body(uint64_t key) { return ragdoll.BodyOf(key); }

    uint8_t skeletonBytes[16] = {};
    physics_test::TableSystem system;
    std::vector<uint8_t> image;
    Ragdoll ragdoll;

  private:
    kit::World* world_ = nullptr;
};

// An actor with a hit receiver on one box.
struct TestActor {
    TestActor(kit::World* world, const CEntityClassDesc* kind, kit::Vector4 at) {
        entity.classDesc = kind;
        entity.name = "Crate";
        body = MakeBox(world, at.x, at.y, at.z);
        EXPECT_TRUE(controller.AttachToBody(body, {}));
        controller.ownerEntity = &entity;
        receiver.owner = &entity;
        receiver.SetBody(&controller);
        entity.dynDamage = &receiver;
        controller.AddListener(&accepted);
    }
    ~TestActor() {
        entity.dynDamage = nullptr;
        controller.RemoveListener(&accepted);
        receiver.SetBody(nullptr);
        controller.Detach();
        body->GetWorld()->RemoveBody(body);
        body->RemoveReference();
    }
    CActorEntity entity;
    kit::Body* body;
    oxPhysControllerPureDyn controller;
    CPhysHitReceiver receiver;
    physics_test::RecordingListener accepted{kPhysEventContactAdded | kPhysEventContactAccepted};
};

class RagDollContacts : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime, nullptr, nullptr);
        kit::WorldInfo info;
        info.gravity = {0, 0, 0, 0};
        info.deactivation = false;
        world = kit::World::Create(info);
        world->AddCollisionListener(g_oxPhys.synchronizer);
    }
    void TearDown() override {
        actor.reset();
        striker.reset();
        victim.reset();
        world->RemoveReference();
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    void Step() {
        BeginPhysicsStep();
        world->Step(kStep);
        EndPhysicsStep();
    }
    // The victim's boxes in a row along x at z 0; the striker's 0xA2 overlaps the victim's 0xA2 by 0.1 m,
    // its other boxes far away.
    void TwoCharacters(const char* strikerName = "Striker") {
        victim = std::make_unique<TestCharacter>(
            world, "Victim", std::array<kit::Vector4, 3>{{{0, 1, 0, 1}, {2, 1, 0, 1}, {4, 1, 0, 1}}});
        striker = std::make_unique<TestCharacter>(
            world, strikerName, std::array<kit::Vector4, 3>{{{0, 1, 20, 1}, {2, 1, 0.9f, 1}, {4, 1, 20, 1}}});
    }
    void Place(kit::Body* body, float z) {
        kit::Vector4 p = body->GetPosition();
        body->SetTransform(kit::Transform::Translation(p.x, p.y, z));
        body->SetLinearVelocity({0, 0, 0, 0});
    }
    // The striker's box leaves and comes back: the kit adds the points again.
    void TouchAgain() {
        Place(striker->Body(0xA2), 5.0f);
        Step();
        Place(striker->Body(0xA2), 0.9f);
        Step();
    }

    physics_test::PhysicsLibrary library{0};
    float frameTime = 0.0f;
    kit::World* world = nullptr;
    std::unique_ptr<TestCharacter> victim, striker;
    std::unique_ptr<TestActor> actor;
};

TEST_F(RagDollContacts, TheListenerSitsOnTheRagdollFromInitToTerm) {
    TwoCharacters();
    EXPECT_TRUE(victim->ragdoll.HasListener(&victim->ragdoll.contactListener));
    victim->ragdoll.Term();
    EXPECT_FALSE(victim->ragdoll.HasListener(&victim->ragdoll.contactListener));
}

TEST_F(RagDollContacts, AStrikingZoneHitsTheOtherCharactersZoneThroughItsFactorOncePerHalfSecond) {
    struct Case {
        int32_t kind;
        float damage;
    };
    for (const Case c : {Case{0, 10.0f}, Case{4, 40.0f}}) {
        SCOPED_TRACE(c.kind);
        TwoCharacters();
        striker->Strike(0xA2, 20.0f, c.kind);
        Step();
        std::vector<CHitSlot> hits = striker->ragdoll.hitZones.PendingHits();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_FLOAT_EQ(hits[0].hit.damageValue, c.damage);
        EXPECT_EQ(hits[0].striker, striker.get());
        EXPECT_EQ(hits[0].struck, victim.get());
        EXPECT_EQ(hits[0].strikerPart, 0xA2u);
        EXPECT_EQ(hits[0].struckPart, 0xA2u);
        EXPECT_EQ(hits[0].strikerBody, &striker->ragdoll);
        EXPECT_EQ(hits[0].struckBody, &victim->ragdoll);
        EXPECT_FLOAT_EQ(hits[0].impulse.x, 30.0f);  // +x x strength 3 x 10
        EXPECT_NEAR(hits[0].contactPoint.x, 2.0f, 0.5f);
        EXPECT_TRUE(victim->ragdoll.hitZones.PendingHits().empty());  // the victim's zone strikes nothing
        // The strike passed through: the striking box was not pushed out of the victim's.
        EXPECT_NEAR(striker->Body(0xA2)->GetPosition().z, 0.9f, 1e-4f);

        frameTime = 0.3f;
        striker->ragdoll.hitZones.UpdateHits();
        TouchAgain();
        EXPECT_EQ(striker->ragdoll.hitZones.PendingHits().size(), 1u) << "0.3 s later: cooling down";
        striker->ragdoll.hitZones.UpdateHits();  // 0.6 s
        TouchAgain();
        hits = striker->ragdoll.hitZones.PendingHits();
        ASSERT_EQ(hits.size(), 2u) << "0.6 s later: a second hit";
        EXPECT_FLOAT_EQ(hits[1].hit.damageValue, c.damage);
        frameTime = 0.0f;
        striker.reset();
        victim.reset();
    }
}

// Without a strike the two characters' boxes simply collide: no hit, the point is kept and pushes them apart.
TEST_F(RagDollContacts, ZonesThatDoNotStrikeCollideAndMakeNoHit) {
    TwoCharacters();
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_TRUE(striker->ragdoll.hitZones.PendingHits().empty());
    EXPECT_TRUE(victim->ragdoll.hitZones.PendingHits().empty());
    EXPECT_FALSE(striker->ragdoll.hitZones.IsCoolingDown(victim.get()));
    EXPECT_GT(striker->Body(0xA2)->GetPosition().z, 0.92f);
}

// A box of no controller (the ground) touching a zone marks the ragdoll touched, once until the next
// dispatch; the root, which carries no zone, marks nothing.
TEST_F(RagDollContacts, ABodyWithoutControllerTouchingAZoneSetsTheTouchRecordOnce) {
    TwoCharacters();
    kit::Body* ground = MakeBox(world, 0, 1.95f, 0, 0.5f, 0, kit::kMotionFixed);  // under the root only
    Step();
    EXPECT_EQ(victim->ragdoll.hitZones.Touch().used, 0);
    world->RemoveBody(ground);
    ground->RemoveReference();
    ground = MakeBox(world, 4, 1.95f, 0, 0.5f, 0, kit::kMotionFixed);  // on 0xA3
    Step();
    CHitSlot touch = victim->ragdoll.hitZones.Touch();
    EXPECT_EQ(touch.used, 1);
    EXPECT_EQ(touch.struck, victim.get());
    EXPECT_FALSE(victim->ragdoll.hitZones.SetTouch(striker.get()));  // already set
    victim->ragdoll.UpdateHits();
    EXPECT_EQ(victim->ragdoll.hitZones.Touch().used, 0);
    EXPECT_TRUE(victim->ragdoll.hitZones.SetTouch(victim.get()));  // free again after the dispatch
    world->RemoveBody(ground);
    ground->RemoveReference();
}

// A striking zone hits an actor with its strike amount; what the contact then answers depends on the actor.
TEST_F(RagDollContacts, AStrikeOnAnActorTakesTheAmountAndTheActorsKindDecidesThePoint) {
    struct Case {
        const CEntityClassDesc* kind;
        int32_t heldState;  // -1: no running behaviour
        bool kept;
    };
    CBehavior held;
    held.classDesc = &g_TestHeldClass;
    const Case cases[] = {
        {&CActorEntity::s_ClassDesc, -1, false},
        {&g_TestObjectClass, -1, false},
        {&g_TestObjectClass, 0, true},  // held: the object keeps the contact
        {&g_TestObjectClass, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heldState);
        victim = std::make_unique<TestCharacter>(
            world, "Victim", std::array<kit::Vector4, 3>{{{0, 1, 0, 1}, {2, 1, 0, 1}, {4, 1, 0, 1}}});
        actor = std::make_unique<TestActor>(world, c.kind, kit::Vector4{2, 1, -0.9f, 1});
        held.state = c.heldState;
        actor->entity.runningBehavior = c.heldState >= 0 ? &held : nullptr;
        victim->Strike(0xA2, 20.0f, 0);
        Step();
        const std::vector<CHitSlot> hits = victim->ragdoll.hitZones.PendingHits();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].striker, victim.get());
        EXPECT_EQ(hits[0].struck, &actor->entity);
        EXPECT_FLOAT_EQ(hits[0].hit.damageValue, 20.0f);  // the amount, no zone factor
        EXPECT_FLOAT_EQ(hits[0].impulse.x, 30.0f);
        EXPECT_TRUE(victim->ragdoll.hitZones.IsCoolingDown(&actor->entity));
        EXPECT_EQ(actor->accepted.Count(kPhysEventContactAccepted) > 0, c.kept);
        actor->entity.runningBehavior = nullptr;
        actor.reset();
        victim.reset();
    }
}

// A vehicle's touch on a striking zone lifts every body of the character by 0.0375 x min(speed, 4) at each
// point it keeps, except "Humanz03", whose touch is kept without a lift, and a character whose root is not
// simulated, whose touch passes.
TEST_F(RagDollContacts, AVehicleLiftsTheStruckCharacterByItsSpeed) {
    struct Case {
        const char* name;
        float speed;
        bool rootKeyframed;
        float lift;
    };
    for (const Case& c : {Case{"Victim", 2.0f, false, 0.075f}, Case{"Victim", 9.0f, false, 0.15f},
                          Case{"Humanz03", 9.0f, false, 0.0f}, Case{"Victim", 9.0f, true, 0.0f}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.speed));
        victim = std::make_unique<TestCharacter>(
            world, c.name, std::array<kit::Vector4, 3>{{{0, 1, 0, 1}, {2, 1, 0, 1}, {4, 1, 0, 1}}});
        actor = std::make_unique<TestActor>(world, &g_TestVehicleClass, kit::Vector4{2, 1, -0.9f, 1});
        actor->body->SetLinearVelocity({0, c.speed * 0.6f, c.speed * 0.8f, 0});  // every axis counts
        if (c.rootKeyframed) victim->ragdoll.SetBodyMotionType(kPhysMotionKeyframed, 0xA1, false);
        victim->Strike(0xA2, 20.0f, 0);
        Step();
        ASSERT_EQ(victim->ragdoll.hitZones.PendingHits().size(), 1u);
        const int kept = actor->accepted.Count(kPhysEventContactAccepted);
        EXPECT_EQ(kept > 0, !c.rootKeyframed);
        // The far box, touched by nothing, carries the lifts alone: one for each point kept.
        EXPECT_NEAR(PhysFromKit(victim->Body(0xA3)->GetLinearVelocity(), 0).y, c.lift * kept, 1e-4f);
        actor.reset();
        victim.reset();
    }
}

// A fast part of an actor's hit receiver touching a zone: its amount through the zone's factor of its kind,
// the character cooling down in the receiver's own table.
TEST_F(RagDollContacts, AnActorsMovingPartHitsTheZoneItTouchesThroughTheZonesFactor) {
    struct Case {
        float amount;
        int32_t kind;
        float damage;
    };
    for (const Case c : {Case{20, 0, 10.0f}, Case{20, 4, 40.0f}, Case{0, 0, 0.0f}}) {
        SCOPED_TRACE(c.kind + c.amount);
        TwoCharacters();
        actor = std::make_unique<TestActor>(world, &CActorEntity::s_ClassDesc, kit::Vector4{2, 1, -0.9f, 1});
        CDamageDesc fast;
        fast.damageValue = c.amount;
        fast.damageType = c.kind;
        actor->receiver.SetHitInfo(fast, 0, 0);
        Step();
        const std::vector<CHitSlot> hits = victim->ragdoll.hitZones.PendingHits();
        if (c.damage == 0.0f) {  // a part at rest: no hit, no cool-down, every point kept
            EXPECT_TRUE(hits.empty());
            EXPECT_FALSE(actor->receiver.cooldowns.Contains(HitCooldownId(victim.get())));
            EXPECT_GT(actor->accepted.Count(kPhysEventContactAdded), 0);
            EXPECT_EQ(actor->accepted.Count(kPhysEventContactAccepted),
                      actor->accepted.Count(kPhysEventContactAdded));
            actor.reset();
            striker.reset();
            victim.reset();
            continue;
        }
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_FLOAT_EQ(hits[0].hit.damageValue, c.damage);
        EXPECT_EQ(hits[0].hit.damageType, 0);  // the rest of the hit is the zone's striking data
        EXPECT_EQ(hits[0].striker, victim.get());
        EXPECT_EQ(hits[0].struck, &actor->entity);
        EXPECT_TRUE(actor->receiver.cooldowns.Contains(HitCooldownId(victim.get())));
        EXPECT_FALSE(victim->ragdoll.hitZones.IsCoolingDown(&actor->entity));
        // A plain actor lets the point of the hit pass; the later points find the character cooling down
        // and, the zone not striking, are kept.
        EXPECT_EQ(actor->accepted.Count(kPhysEventContactAccepted),
                  actor->accepted.Count(kPhysEventContactAdded) - 1);
        actor.reset();
        striker.reset();
        victim.reset();
    }
}

// The context names both sides: keys, controllers, the other character's ragdoll, an actor's receiver.
TEST_F(RagDollContacts, TheContextNamesBothSidesOfTheEvent) {
    TwoCharacters();
    actor = std::make_unique<TestActor>(world, &CActorEntity::s_ClassDesc, kit::Vector4{4, 1, -0.9f, 1});
    oxPhysCollisionInfo info;
    info.object = victim->Body(0xA2);
    info.other = striker->Body(0xA2);
    CRagDollContactContext c = victim->ragdoll.contactListener.BuildContext(info);
    EXPECT_EQ(c.keyA, 0xA2u);
    EXPECT_EQ(c.keyB, 0xA2u);
    EXPECT_EQ(c.controllerA, &victim->ragdoll);
    EXPECT_EQ(c.controllerB, &striker->ragdoll);
    EXPECT_EQ(c.characterA, victim.get());
    EXPECT_EQ(c.characterB, &striker->ragdoll);
    EXPECT_EQ(c.actorB, nullptr);
    // Ids carried by the event win; a body id of 0 is the root's.
    info.flags = kPhysCollisionParts;
    info.part = 0;
    info.otherPart = 0xA3;
    info.other = actor->body;
    c = victim->ragdoll.contactListener.BuildContext(info);
    EXPECT_EQ(c.keyA, victim->ragdoll.rootHash);
    EXPECT_EQ(c.keyB, 0xA3u);
    EXPECT_EQ(c.characterB, nullptr);
    EXPECT_EQ(c.actorB, &actor->entity);
    EXPECT_EQ(c.ownerB, &actor->entity);
    // A body that makes no hit is refused, with or without a controller on the other side.
    info = oxPhysCollisionInfo{};
    info.object = victim->Body(0xA1);
    info.other = striker->Body(0xA1);
    EXPECT_TRUE(victim->ragdoll.contactListener.OnContactPointAdded(info));
    striker->Body(0xA1)->SetFilterInfo(striker->Body(0xA1)->GetFilterInfo() | kPhysFilterNoHit);
    EXPECT_FALSE(victim->ragdoll.contactListener.OnContactPointAdded(info));
    // No other object at all: a touch of the zone.
    info.object = victim->Body(0xA3);
    info.other = nullptr;
    EXPECT_TRUE(victim->ragdoll.contactListener.OnContactPointAdded(info));
    EXPECT_EQ(victim->ragdoll.hitZones.Touch().used, 1);
}

// Points the rules have nothing to say about are kept: a body on a controller of no entity, a ragdoll
// without a character; the hit records carry each side's contact material.
TEST_F(RagDollContacts, ContactsOfNoOneAreKeptAndHitsCarryBothMaterials) {
    TwoCharacters();
    actor = std::make_unique<TestActor>(world, &CActorEntity::s_ClassDesc, kit::Vector4{4, 1, -0.9f, 1});
    victim->Strike(0xA2, 20.0f, 0);
    kit::Body* loose = MakeBox(nullptr, 2, 1, -0.9f);
    oxPhysControllerPureDyn nobody;
    ASSERT_TRUE(nobody.AttachToBody(loose, {}));
    oxPhysCollisionInfo info;
    info.object = victim->Body(0xA2);
    info.other = loose;
    EXPECT_TRUE(victim->ragdoll.contactListener.OnContactPointAdded(info));
    EXPECT_TRUE(victim->ragdoll.hitZones.PendingHits().empty());
    nobody.Detach();
    loose->RemoveReference();

    CActorEntity* character = victim->ragdoll.owner;
    victim->ragdoll.owner = nullptr;
    info.other = actor->body;
    EXPECT_TRUE(victim->ragdoll.contactListener.OnContactPointAdded(info));
    EXPECT_TRUE(victim->ragdoll.hitZones.PendingHits().empty());
    victim->ragdoll.owner = character;

    // The striker's fist on the victim's zone: the receiving body's material in the low half.
    victim->ragdoll.hitZones.ClearAllStrikes();
    striker->Strike(0xA2, 20.0f, 0);
    info.other = striker->Body(0xA2);
    info.materialIds = (7u << 16) | 3u;
    EXPECT_FALSE(victim->ragdoll.contactListener.OnContactPointAdded(info));
    const std::vector<CHitSlot> hits = striker->ragdoll.hitZones.PendingHits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].strikerContactCode, 7u);
    EXPECT_EQ(hits[0].struckContactCode, 3u);
}

}  // namespace
