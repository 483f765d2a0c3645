// A warm world step takes no memory from the heap, with listeners on every kind of event: the game steps its
// world every frame, so a step that allocates shows as heap traffic on every frame. The sort the step uses
// for its groups keeps the standard stable sort's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "compat/physics/kit.h"
#include "compat/physics/stable_sort.h"

// Every allocation of the test program is counted, so a step can show that it makes none.
#include "tests/support/heap_count.h"

namespace step_memory {

using namespace kit;

struct Counting : CollisionListener, ActivationListener, PhantomOverlapListener {
    void ContactPointAdded(ContactPointEvent&) override { ++events; }
    void ContactPointConfirmed(ContactPointEvent&) override { ++events; }
    void ContactPointRemoved(ContactRemovedEvent&) override { ++events; }
    void ContactProcess(ContactProcessEvent& e) override { events += e.count; }
    void EntityDeactivated(Body&) override { ++events; }
    void EntityActivated(Body&) override { ++events; }
    void CollidableAdded(Phantom&, WorldObject&) override { ++events; }
    void CollidableRemoved(Phantom&, WorldObject&) override { ++events; }
    long events = 0;
};

Body* AddBox(World* world, float x, float y, float z, float half, float mass) {
    Shape* shape = CreateBox({half, half, half, 0}, 0);
    BodyInfo info;
    info.shape = shape;
    info.mass = mass;
    info.motionType = mass > 0 ? kMotionDynamic : kMotionFixed;
    if (mass > 0) {
        const MassProperties m = ComputeBoxMassProperties({half, half, half, 0}, mass);
        info.inertia = {m.inertia[0].x, m.inertia[1].y, m.inertia[2].z, 0};
    }
    info.transform = Transform::Translation(x, y, z);
    Body* body = Body::Create(info);
    world->AddBody(body);
    body->RemoveReference();
    shape->RemoveReference();
    return body;
}

TEST(WorldStepMemory, AWarmStepWithListenersTakesNothingFromTheHeap) {
    World* world = World::Create(WorldInfo{});
    AddBox(world, 0, -50, 0, 50, 0);  // the floor's top at y 0
    Counting listener;
    world->AddCollisionListener(&listener);
    world->AddActivationListener(&listener);
    // Two rows of 20 boxes side by side on the floor (a group longer than a short sort run), kept awake:
    // every step solves them as groups and reports their contacts.
    std::vector<Body*> boxes;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 20; ++i) {
            Body* box = AddBox(world, static_cast<float>(i), 0.5f, 3.0f * static_cast<float>(row), 0.5f, 1);
            box->SetDeactivator(Deactivator::kNever);
            box->AddCollisionListener(&listener);
            boxes.push_back(box);
        }
    // A box that falls asleep on the floor: its activation change reaches the listener.
    AddBox(world, -6, 0.5f, 0, 0.5f, 1);  // clear of the rows
    Phantom* phantom = Phantom::CreateAabb({-1, 0, -1, 0}, {4, 3, 4, 0}, 0);
    phantom->AddOverlapListener(&listener);
    world->AddPhantom(phantom);

    for (int i = 0; i < 240; ++i)
        world->Step(1.0f / 60);
    const long before = zorva::test::HeapAllocations();
    const long eventsBefore = listener.events;
    for (int i = 0; i < 60; ++i)
        world->Step(1.0f / 60);
    EXPECT_EQ(zorva::test::HeapAllocations() - before, 0);
    EXPECT_GT(listener.events - eventsBefore, 60 * 40) << "every box's contacts are reported each step";
    // The rows rest on the floor: the sorted groups were solved.
    for (const Body* box : boxes)
        EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.05f);

    world->RemovePhantom(phantom);
    phantom->RemoveReference();
    world->RemoveReference();
}

// A body whose bounds enter and leave another's every step (a car's chassis dipping to the ground and
// rising again) makes and drops their pair each time: the collision work the pair is given holds small
// arrays, and once warm that churn takes nothing from the heap either. The moving body's centre of mass is
// off its middle, which wraps its shape in a compound of one child.
long g_kitAllocations = 0, g_kitFrees = 0;
void* CountedKitAlloc(size_t size) {
    ++g_kitAllocations;
    return std::malloc(size);
}
void CountedKitFree(void* block) {
    ++g_kitFrees;
    std::free(block);
}

TEST(WorldStepMemory, APairMadeAndDroppedEveryStepTakesNothingFromTheHeapOnceWarm) {
    // The kit's own blocks (the rigid-body library's arrays among them) counted through its memory hook.
    ASSERT_TRUE(SetMemoryHook(&CountedKitAlloc, &CountedKitFree)) << "the kit holds memory from before";
    World* world = World::Create(WorldInfo{});
    AddBox(world, 0, -1, 0, 1, 0);  // the floor's top at y 0
    Shape* shape = CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    BodyInfo info;
    info.shape = shape;
    info.mass = 1;
    info.motionType = kMotionDynamic;
    info.centerOfMass = {0, -0.2f, 0, 0};
    const MassProperties m = ComputeBoxMassProperties({0.5f, 0.5f, 0.5f, 0}, 1);
    info.inertia = {m.inertia[0].x, m.inertia[1].y, m.inertia[2].z, 0};
    Body* mover = Body::Create(info);
    shape->RemoveReference();
    mover->SetDeactivator(Deactivator::kNever);
    world->AddBody(mover);
    // Resting on the floor, then far to the side of it, every other step.
    auto step = [&](int i) {
        mover->SetTransform(Transform::Translation(i % 2 == 0 ? 0.0f : 10.0f, 0.5f, 0));
        mover->SetLinearVelocity({0, 0, 0, 0});
        world->Step(1.0f / 60);
    };
    for (int i = 0; i < 20; ++i)
        step(i);
    const long before = zorva::test::HeapAllocations(), kitBefore = g_kitAllocations;
    for (int i = 0; i < 40; ++i)
        step(i);
    EXPECT_EQ(zorva::test::HeapAllocations() - before, 0);
    EXPECT_EQ(g_kitAllocations - kitBefore, 0);
    // The pair was made: on the floor the box is held up, not let fall through it.
    mover->SetTransform(Transform::Translation(0, 0.5f, 0));
    for (int i = 0; i < 30; ++i)
        world->Step(1.0f / 60);
    EXPECT_NEAR(mover->GetPosition().y, 0.5f, 0.05f);

    world->RemoveBody(mover);
    mover->RemoveReference();
    world->RemoveReference();
    EXPECT_EQ(BlocksInUse(), 0u);
    EXPECT_TRUE(SetMemoryHook(nullptr, nullptr));
    // The blocks kept for reuse went back to the hook that gave them before it was left.
    EXPECT_EQ(g_kitFrees, g_kitAllocations);
}

struct Item {
    int key;
    int order;  // where it stood before the sort
};

TEST(WorldStepMemory, TheGroupSortKeepsTheStandardStableOrder) {
    std::mt19937 random(7);
    for (int count : {0, 1, 2, 15, 16, 17, 31, 32, 33, 100, 257}) {
        for (int keys : {1, 3, 1000}) {
            SCOPED_TRACE(testing::Message() << count << " items, " << keys << " keys");
            std::vector<Item> storage(static_cast<size_t>(count));
            std::vector<Item*> items, expected;
            for (int i = 0; i < count; ++i) {
                storage[static_cast<size_t>(i)] = {static_cast<int>(random() % static_cast<unsigned>(keys)),
                                                   i};
                items.push_back(&storage[static_cast<size_t>(i)]);
            }
            expected = items;
            auto less = [](const Item* a, const Item* b) { return a->key < b->key; };
            std::stable_sort(expected.begin(), expected.end(), less);
            std::vector<Item*> buffer;
            StableSortWithBuffer(items.data(), count, less, buffer);
            EXPECT_EQ(items, expected);
            // A second sort through the grown buffer takes no memory.
            std::shuffle(items.begin(), items.end(), random);
            const long before = zorva::test::HeapAllocations();
            StableSortWithBuffer(items.data(), count, less, buffer);
            EXPECT_EQ(zorva::test::HeapAllocations() - before, 0);
            EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), less));
        }
    }
}

}  // namespace step_memory
