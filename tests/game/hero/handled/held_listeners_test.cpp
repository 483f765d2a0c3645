// The held object's listeners in a kit world stepped the game's way: the contact budget that keeps the held
// controller in its handling mode, and the impact listener that refuses the held object's contacts and
// strikes the bodies it meets with the owner's impulses between the steps (with faked effects).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "game/hero/handled/held_listeners.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "tests/engine/physics/physics_fixture.h"

namespace {

using physics_test::MakeBox;
using physics_test::PhysicsLibrary;

constexpr float kStep = 1.0f / 60.0f;

// An owner that answers fixed impulses and counts what it is told.
class FakeOwner : public IHeldImpactOwner {
  public:
    bool TestAttachment(const oxPhysCollisionInfo&, float) override { return true; }
    float ImpulseForHitObjects(const kit::WorldObject*, oxPhysController*) override { return hitObjects; }
    float ImpulseForHandled(const kit::WorldObject*, oxPhysController*) override { return handled; }
    bool IsRelationKind1(const kit::WorldObject*, oxPhysController*) override { return false; }
    bool AllowsRelationKind2(const kit::WorldObject*, oxPhysController*) override { return true; }
    void PlayImpactEffect(const CHeldImpactRecord&) override { ++effects; }
    void OnBodyStruck(const CHeldImpactRecord&) override { ++struck; }
    void OnImpactsApplied(int32_t records) override { applied.push_back(records); }

    float hitObjects = 0.0f;
    float handled = 0.0f;
    int effects = 0;
    int struck = 0;
    std::vector<int32_t> applied;
};

// The held box (1 kg) at the origin and the boxes it may strike, each on its own pure-dynamics controller,
// in a world without gravity; the impact listener's step phases run around the world's own.
class HeldListenersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::WorldInfo info;
        info.gravity = {0, 0, 0, 0};
        world = kit::World::Create(info);
        world->AddCollisionListener(g_oxPhys.synchronizer);
        world->SetAfterCollisionDetectionHook(
            [](kit::World&, float step, void* context) {
                oxPhysStepInfo s;
                s.stepTime = step;
                static_cast<CHeldObjectImpactListener*>(context)->OnStep(2, s);
            },
            &impacts);
        heldBody = MakeBox(world, 0, 0, 0, 0.25f, 1.0f);
        EXPECT_TRUE(held.AttachToBody(heldBody, {}));
        impacts.owner = &owner;
        impacts.heldController = &held;
        impacts.heldBody = heldBody;
        contacts.held = &held;
    }
    void TearDown() override {
        impacts.Deactivate();
        held.Detach();
        for (auto& c : others)
            c->Detach();
        for (kit::Body* b : bodies)
            b->RemoveReference();
        heldBody->RemoveReference();
        world->RemoveReference();
    }
    // A box of 2 kg on a controller owned by the entity (if any).
    kit::Body* Other(float x, float y, float z, CEntity* entity = nullptr,
                     uint32_t motion = kit::kMotionDynamic) {
        kit::Body* body = MakeBox(world, x, y, z, 0.2f, 2.0f, motion);
        bodies.push_back(body);
        others.push_back(std::make_unique<oxPhysControllerPureDyn>());
        EXPECT_TRUE(others.back()->AttachToBody(body, {}));
        others.back()->ownerEntity = entity;
        return body;
    }
    void Step() {
        impacts.BeginFrame();
        oxPhysStepInfo s;
        s.stepTime = kStep;
        impacts.OnStep(0, s);
        BeginPhysicsStep();
        world->Step(kStep);
        EndPhysicsStep();
    }
    // A contact event of the held body against that object.
    oxPhysCollisionInfo Contact(const kit::WorldObject* other) {
        oxPhysCollisionInfo info;
        info.object = heldBody;
        info.other = const_cast<kit::WorldObject*>(other);
        info.position = {0, 0, 0.25f, 1};
        info.normal = {0, 0, -1, 0};
        return info;
    }

    PhysicsLibrary library{0};
    kit::World* world = nullptr;
    kit::Body* heldBody = nullptr;
    oxPhysControllerPureDyn held;
    std::vector<kit::Body*> bodies;
    std::vector<std::unique_ptr<oxPhysControllerPureDyn>> others;
    FakeOwner owner;
    CHeldObjectContactListener contacts;
    CHeldObjectImpactListener impacts;
};

TEST_F(HeldListenersTest, FiveNewBodiesLeaveABudgetAndTheSixthSpendsItUntilASecondRefillsIt) {
    contacts.Configure(4.0f, 1.0f, 1.0f, 0.1f, 0.75f);
    contacts.active = true;
    EXPECT_EQ(held.GetMotionMode(), 1);
    std::vector<kit::Body*> touched;
    for (int i = 0; i < 6; ++i)
        touched.push_back(Other(2.0f * static_cast<float>(i + 1), 5, 0));
    for (int i = 0; i < 5; ++i) {
        oxPhysCollisionInfo info = Contact(touched[i]);
        EXPECT_TRUE(contacts.OnContactPointAdded(info));
    }
    EXPECT_FLOAT_EQ(contacts.budget, 0.25f);
    EXPECT_EQ(held.GetMotionMode(), 1);
    // The same body again only renews its memory.
    oxPhysCollisionInfo again = Contact(touched[4]);
    contacts.OnContactPointAdded(again);
    EXPECT_FLOAT_EQ(contacts.budget, 0.25f);
    oxPhysCollisionInfo sixth = Contact(touched[5]);
    contacts.OnContactPointAdded(sixth);
    EXPECT_EQ(contacts.budget, 0.0f);
    EXPECT_EQ(held.GetMotionMode(), 0);
    // No refill before the delay; then the whole budget within the refill time.
    float t = 0.0f;
    while (t < 0.95f) {
        contacts.Update(0.05f);
        t += 0.05f;
    }
    EXPECT_EQ(contacts.budget, 0.0f);
    EXPECT_EQ(held.GetMotionMode(), 0);
    contacts.Update(0.05f);
    EXPECT_GT(contacts.budget, 0.0f);
    EXPECT_EQ(held.GetMotionMode(), 1);
    for (int i = 0; i < 20; ++i)
        contacts.Update(0.05f);
    EXPECT_FLOAT_EQ(contacts.budget, 4.0f);
    // The memory lapsed: the first body costs again.
    oxPhysCollisionInfo first = Contact(touched[0]);
    contacts.OnContactPointAdded(first);
    EXPECT_FLOAT_EQ(contacts.budget, 3.25f);
}

TEST_F(HeldListenersTest, AnInactiveContactListenerSpendsNothing) {
    contacts.Configure(4.0f, 1.0f, 1.0f, 0.1f, 0.75f);
    kit::Body* other = Other(3, 0, 0);
    oxPhysCollisionInfo info = Contact(other);
    EXPECT_TRUE(contacts.OnContactPointAdded(info));
    EXPECT_FLOAT_EQ(contacts.budget, 4.0f);
}

// Thrown into a free box: the contact is refused (the solver pushes nothing between them) and the box takes
// only the owner's impulse, once, along the held box's motion; the held box its opposite.
TEST_F(HeldListenersTest, AStrikeIsRefusedToTheSolverAndAppliesTheOwnersImpulsesOnce) {
    struct Case {
        float hitObjects;
        float handled;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{4.0f, 0.5f}}) {
        SCOPED_TRACE(c.hitObjects);
        kit::Body* target = Other(0, 0, 1.0f + static_cast<float>(bodies.size()) * 0.0f);
        held.AddListener(&impacts);
        owner = FakeOwner();
        owner.hitObjects = c.hitObjects;
        owner.handled = c.handled;
        impacts.Activate(true, nullptr);
        heldBody->SetTransform(kit::Transform::Translation(0, 0, 0));
        heldBody->SetLinearVelocity({0, 0, 3, 0});
        for (int i = 0; i < 40; ++i)
            Step();
        EXPECT_EQ(owner.applied, std::vector<int32_t>{1});
        EXPECT_EQ(owner.effects, 1);
        const kit::Vector4 v = target->GetLinearVelocity();
        // 2 kg: the impulse over the mass, nothing from the solver.
        EXPECT_NEAR(v.z, c.hitObjects / 2.0f, 0.02f);
        EXPECT_NEAR(v.x, 0.0f, 0.02f);
        EXPECT_NEAR(heldBody->GetLinearVelocity().z, 3.0f - c.handled, 0.02f);
        EXPECT_NE(impacts.flags & CHeldObjectImpactListener::kFirstImpact, 0u);
        impacts.Deactivate();
        held.RemoveListener(&impacts);
        world->RemoveBody(target);
    }
}

TEST_F(HeldListenersTest, OnlyTwoHundredFiftySixStrikesOfAStepAreKept) {
    impacts.Activate(false, nullptr);
    owner.hitObjects = 1.0f;
    std::vector<kit::Body*> struck;
    for (int i = 0; i < 257; ++i)
        struck.push_back(Other(static_cast<float>(i % 20) + 10.0f, static_cast<float>(i / 20), 0));
    for (kit::Body* b : struck) {
        oxPhysCollisionInfo info = Contact(b);
        EXPECT_FALSE(impacts.OnContactPointAdded(info));
    }
    EXPECT_EQ(impacts.count, 256);
    EXPECT_EQ(impacts.droppedThisStep, 1);
    oxPhysStepInfo s;
    s.stepTime = kStep;
    impacts.OnStep(2, s);
    EXPECT_EQ(owner.applied, std::vector<int32_t>{256});
    EXPECT_EQ(owner.effects, 0);  // activated without effects
    EXPECT_EQ(struck.back()->GetLinearVelocity().z, 0.0f);
    EXPECT_GT(struck.front()->GetLinearVelocity().z, 0.0f);
}

TEST_F(HeldListenersTest, ACharacterIsStruckWithoutAnEffectAndARatzOnlyWhileSimulated) {
    CEntityClassDesc npc = {.code = MakeClassCode("ANPC"), .parent = &CActorEntity::s_ClassDesc};
    CEntityClassDesc ratz = {.code = MakeClassCode("ARTZ"), .parent = &CActorEntity::s_ClassDesc};
    CActorEntity guard, rat;
    guard.classDesc = &npc;
    rat.classDesc = &ratz;
    impacts.Activate(true, nullptr);
    owner.hitObjects = 2.0f;
    kit::Body* body = Other(5, 0, 0, &guard);
    oxPhysCollisionInfo info = Contact(body);
    EXPECT_FALSE(impacts.OnContactPointAdded(info));
    oxPhysStepInfo s;
    s.stepTime = kStep;
    impacts.OnStep(2, s);
    EXPECT_EQ(owner.struck, 1);
    EXPECT_EQ(owner.effects, 0);
    EXPECT_GT(body->GetLinearVelocity().z, 0.0f);
    // A rat whose controller is not simulated: ignored, nothing recorded.
    kit::Body* ratBody = Other(7, 0, 0, &rat);
    oxPhysCollisionInfo ratContact = Contact(ratBody);
    EXPECT_FALSE(impacts.OnContactPointAdded(ratContact));
    EXPECT_EQ(impacts.count, 0);
    guard.classDesc = nullptr;
    rat.classDesc = nullptr;
}

TEST_F(HeldListenersTest, ContactsNotOfTheHeldBodyAreLeftToTheSolverAndAStruckBodyIsStruckOnce) {
    impacts.Activate(true, nullptr);
    kit::Body* a = Other(3, 0, 0);
    kit::Body* b = Other(6, 0, 0);
    oxPhysCollisionInfo between;
    between.object = a;
    between.other = b;
    EXPECT_TRUE(impacts.OnContactPointAdded(between));
    oxPhysCollisionInfo first = Contact(a);
    EXPECT_FALSE(impacts.OnContactPointAdded(first));
    oxPhysCollisionInfo second = Contact(a);
    EXPECT_FALSE(impacts.OnContactPointAdded(second));  // still refused, no second record
    EXPECT_EQ(impacts.count, 1);
    // A fixed body counts as a static strike.
    kit::Body* wall = Other(9, 0, 0, nullptr, kit::kMotionFixed);
    EXPECT_FALSE(impacts.staticImpact);
    oxPhysCollisionInfo struckWall = Contact(wall);
    impacts.OnContactPointAdded(struckWall);
    EXPECT_TRUE(impacts.staticImpact);
    // Deactivated, it records nothing.
    impacts.Deactivate();
    oxPhysCollisionInfo after = Contact(b);
    EXPECT_TRUE(impacts.OnContactPointAdded(after));
    EXPECT_EQ(impacts.count, 0);
}

// The impact listener joins the manager's step listeners while active and leaves them when deactivated.
TEST_F(HeldListenersTest, ActivationLinksTheListenerIntoTheManagersStepList) {
    CPhysicsManager manager;
    impacts.Activate(true, &manager);
    EXPECT_TRUE(impacts.IsActive());
    EXPECT_EQ(impacts.flags, CHeldObjectImpactListener::kActive | CHeldObjectImpactListener::kEffects);
    impacts.Activate(false, &manager);  // already active: nothing changes
    EXPECT_NE(impacts.flags & CHeldObjectImpactListener::kEffects, 0u);
    impacts.Deactivate();
    EXPECT_EQ(impacts.flags, 0u);
    EXPECT_EQ(impacts.previous, nullptr);
    EXPECT_EQ(impacts.next, nullptr);
}

// A full table makes room by forgetting the body closest to expiring, wherever it stands.
TEST(HeldBodyMemory, AFullTableForgetsTheBodyClosestToExpiring) {
    static char bodies[CHeldBodyMemory::kCapacity + 2];
    const auto body = [](int i) { return reinterpret_cast<const kit::WorldObject*>(&bodies[i]); };
    for (const int shortest : {0, 1, 31}) {
        SCOPED_TRACE(shortest);
        CHeldBodyMemory memory;
        for (int i = 0; i < CHeldBodyMemory::kCapacity; ++i)
            memory.Add(body(i), i == shortest ? 0.5f : 1.0f + static_cast<float>(i));
        memory.Add(body(32), 5.0f);
        EXPECT_EQ(memory.Count(), CHeldBodyMemory::kCapacity);
        EXPECT_EQ(memory.Find(body(shortest)), -1);
        EXPECT_GE(memory.Find(body(32)), 0);
        for (int i = 0; i < CHeldBodyMemory::kCapacity; ++i) {
            if (i != shortest) {
                EXPECT_GE(memory.Find(body(i)), 0) << i;
            }
        }
    }
    // Ageing forgets the expired and keeps the lasting ones.
    CHeldBodyMemory memory;
    memory.Add(body(0), 0.1f);
    memory.Add(body(1), CHeldBodyMemory::kNever);
    memory.Age(0.2f);
    EXPECT_EQ(memory.Find(body(0)), -1);
    EXPECT_EQ(memory.Find(body(1)), 0);
    EXPECT_FALSE(memory.TouchedSinceAged(0));
}

// Only a contact with a time of impact records the best contact of the frame.
TEST_F(HeldListenersTest, AContactWithATimeOfImpactRecordsTheBestContact) {
    impacts.Activate(false, nullptr);
    impacts.BeginFrame();
    kit::Body* a = Other(3, 0, 0);
    kit::Body* b = Other(6, 0, 0);
    oxPhysCollisionInfo plain = Contact(a);
    plain.timeOfImpact = 0.5f;  // a time without the flag does not count
    impacts.OnContactPointAdded(plain);
    EXPECT_EQ(impacts.flags & CHeldObjectImpactListener::kBestContact, 0u);
    oxPhysCollisionInfo toi = Contact(b);
    toi.flags = kPhysCollisionToi;
    toi.timeOfImpact = 0.25f;
    impacts.OnContactPointAdded(toi);
    EXPECT_NE(impacts.flags & CHeldObjectImpactListener::kBestContact, 0u);
    EXPECT_FLOAT_EQ(impacts.bestValue, 0.25f);
}

// Only the step's first phase moves the listener's step times on.
TEST_F(HeldListenersTest, OnlyTheFirstPhaseOfAStepMovesTheStepTimesOn) {
    oxPhysStepInfo s;
    s.stepTime = 0.1f;
    impacts.BeginFrame();
    impacts.PhaseBegin(1, s, 0);
    impacts.PhaseBegin(2, s, 0);
    EXPECT_EQ(impacts.stepTime, 0.0f);
    impacts.PhaseBegin(0, s, 0);
    EXPECT_FLOAT_EQ(impacts.stepTime, 0.1f);
    impacts.PhaseBegin(0, s, 0);
    EXPECT_FLOAT_EQ(impacts.accumulatedTime, 0.1f);
}

}  // namespace
