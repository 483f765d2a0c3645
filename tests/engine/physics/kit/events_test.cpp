// Contact and break events from the kit to the controllers: immediate and queued delivery, the added-
// contact sequence of a pair, record building, bounded queues and producers on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/engine/physics/physics_fixture.h"

namespace physics_test {
namespace {

// Two boxes on pure-dynamics controllers, one resting on the other, in a world stepped the game's way.
struct TwoBodies {
    // Reads g_oxPhys, so a test declares its PhysicsLibrary before the scene; reverse destruction
    // then takes the scene down while the library still exists.
    TwoBodies() {
        world = kit::World::Create(kit::WorldInfo{});
        world->AddCollisionListener(g_oxPhys.synchronizer);
        world->AddBreakListener(g_oxPhys.constraintListener);
        ground = MakeBox(world, 0, -0.5f, 0, 0.5f, 10);  // the first body of the pair
        // The ground's top face lies at -0.5 + 0.5 = 0 and this box's bottom at 0.49 - 0.5 =
        // -0.01, so the pair already touches in the first step.
        top = MakeBox(world, 0, 0.49f, 0, 0.5f, 1);      // 1 cm into the ground
        // The ground was made with mass 10 like a movable box; fixing it keeps it from falling
        // along with the box that rests on it.
        ground->SetMotionType(kit::kMotionFixed);
        EXPECT_TRUE(lower.AttachToBody(ground, {}));
        EXPECT_TRUE(upper.AttachToBody(top, {}));
        lower.AddListener(&lowerEvents);
        upper.AddListener(&upperEvents);
    }
    // The controllers let go of their bodies before the bodies' references are dropped, and the
    // world goes last. A test may have detached a controller already, so Detach has to accept a
    // second call.
    ~TwoBodies() {
        lower.Detach();
        upper.Detach();
        ground->RemoveReference();
        top->RemoveReference();
        world->RemoveReference();
    }
    // Records queued during world->Step are delivered by EndPhysicsStep, so when this returns the
    // listeners have heard the whole step.
    void Step() {
        BeginPhysicsStep();
        world->Step(kStep);
        EndPhysicsStep();
    }
    kit::World* world;
    kit::Body* ground;
    kit::Body* top;
    oxPhysControllerPureDyn lower, upper;
    // The mask bits are the event kinds: 1 added, 2 accepted, 4 confirmed, 8 removed. Constraint
    // breaks (32) are left out.
    RecordingListener lowerEvents{1 | 2 | 4 | 8}, upperEvents{1 | 2 | 4 | 8};
};

// Where calls happen relative to the step.
struct StepProbe {
    static void Mark(kit::World&, float, void* context) { *static_cast<bool*>(context) = true; }
};

// A capacity of 0 means no queue. The flag goes up after integration and down after collision
// detection, so an accepted call held back until EndPhysicsStep would read false.
TEST(PhysEventsTest, WithoutQueuesEveryEventArrivesInsideTheStep) {
    PhysicsLibrary library(0);
    TwoBodies scene;
    bool inStep = false;
    scene.world->SetAfterIntegrationHook(&StepProbe::Mark, &inStep);
    scene.world->SetAfterCollisionDetectionHook(
        [](kit::World&, float, void* c) { *static_cast<bool*>(c) = false; }, &inStep);
    struct InStep : RecordingListener {
        explicit InStep(bool* flag) : RecordingListener(2), flag_(flag) {}
        void OnContactPointAccepted(oxPhysCollisionInfo& info) override {
            RecordingListener::OnContactPointAccepted(info);
            during.push_back(*flag_);
        }
        bool* flag_;
        std::vector<bool> during;
    } probe(&inStep);
    scene.upper.AddListener(&probe);
    scene.Step();
    // Without this check the loop below would pass on an empty list, proving nothing.
    ASSERT_FALSE(probe.during.empty());
    for (bool d : probe.during)
        EXPECT_TRUE(d);
    // The probe is declared after the scene and so dies first; it must leave the controller before
    // the scene's destructor uses that controller.
    scene.upper.RemoveListener(&probe);
}

TEST(PhysEventsTest, APairGivesOneAddedCallPerBodyAndBothAcceptedRecordsAfterwards) {
    PhysicsLibrary library(4000);
    TwoBodies scene;
    // One sequence of (kind, controller) over both controllers.
    struct Entry {
        uint32_t kind;
        oxPhysController* controller;
        oxPhysCollisionInfo info;
    };
    std::vector<Entry> sequence;
    struct Order : RecordingListener {
        // Both instances write into one shared vector, which is what makes the order between the
        // two controllers visible; separate recorders would only show the order within each.
        Order(std::vector<Entry>* s, oxPhysController* self)
            : RecordingListener(1 | 2), sequence(s), me(self) {}
        bool OnContactPointAdded(oxPhysCollisionInfo& info) override {
            sequence->push_back({1, me, info});
            // True accepts the contact; a refusal here would suppress the accepted records this
            // test waits for.
            return true;
        }
        void OnContactPointAccepted(oxPhysCollisionInfo& info) override {
            sequence->push_back({2, me, info});
        }
        std::vector<Entry>* sequence;
        oxPhysController* me;
    } lowerOrder(&sequence, &scene.lower), upperOrder(&sequence, &scene.upper);
    scene.lower.AddListener(&lowerOrder);
    scene.upper.AddListener(&upperOrder);

    // The step is written out instead of calling scene.Step(), because the queue has to be
    // inspected between world->Step and the flush in EndPhysicsStep.
    BeginPhysicsStep();
    scene.world->Step(kStep);
    // Inside the step: kind 1 was dispatched, kind 2 only queued.
    const int points = scene.lowerEvents.Count(1);
    ASSERT_GT(points, 0);
    EXPECT_EQ(scene.upperEvents.Count(1), points);
    EXPECT_EQ(scene.lowerEvents.Count(2) + scene.upperEvents.Count(2), 0);
    int queuedAccepted = 0;
    for (int32_t i = 0; i < g_oxPhys.collisionListener->count; ++i) {
        queuedAccepted += g_oxPhys.collisionListener->kinds[i] == kPhysEventContactAccepted;
    }
    // One accepted record per body and point: 4 points would leave 8 in the queue.
    EXPECT_EQ(queuedAccepted, 2 * points);
    ASSERT_EQ(sequence.size(), static_cast<size_t>(2 * points));
    EndPhysicsStep();
    EXPECT_EQ(scene.lowerEvents.Count(2), points);
    EXPECT_EQ(scene.upperEvents.Count(2), points);
    ASSERT_EQ(sequence.size(), static_cast<size_t>(4 * points));
    // Per point: kind 1 for the pair's first body, then its second; the accepted records come second
    // body first, since the first body's record waits for the second callback.
    const Entry& firstAdded = sequence[0];
    const Entry& secondAdded = sequence[1];
    EXPECT_EQ(firstAdded.kind, 1u);
    EXPECT_EQ(secondAdded.kind, 1u);
    EXPECT_NE(firstAdded.controller, secondAdded.controller);
    // The added calls fill the first 2 * points entries. With 4 points they take 0 to 7, the first
    // point's accepted records are entries 8 and 9, and the total is 16.
    const Entry& firstAccepted = sequence[static_cast<size_t>(2 * points)];
    const Entry& secondAccepted = sequence[static_cast<size_t>(2 * points) + 1];
    EXPECT_EQ(firstAccepted.controller, secondAdded.controller);
    EXPECT_EQ(secondAccepted.controller, firstAdded.controller);

    // The two records of a point are one contact seen from each side: the second body's has the normal
    // and the projected velocity negated and lies at position + normal x distance.
    const oxPhysCollisionInfo& a = firstAdded.info;
    const oxPhysCollisionInfo& b = secondAdded.info;
    EXPECT_EQ(a.contactId, b.contactId);
    EXPECT_EQ(a.object, b.other);
    EXPECT_FLOAT_EQ(b.normal.x, -a.normal.x);
    EXPECT_FLOAT_EQ(b.normal.y, -a.normal.y);
    EXPECT_FLOAT_EQ(b.projectedVelocity, -a.projectedVelocity);
    EXPECT_FLOAT_EQ(b.position.y, a.position.y + a.normal.y * a.distance);
    // At distance 0 both positions would coincide and the check above would hold even if the
    // offset were never applied.
    EXPECT_NE(a.distance, 0.0f);
    EXPECT_EQ(a.flags & kPhysCollisionParts, kPhysCollisionParts);
    scene.lower.RemoveListener(&lowerOrder);
    scene.upper.RemoveListener(&upperOrder);
}

TEST(PhysEventsTest, ARefusalByEitherBodyDropsBothAcceptedRecords) {
    // Pass 0 lets the lower body refuse and pass 1 the upper one. Library and scene are built anew
    // each time, so neither queue nor contacts carry over.
    for (int refuser = 0; refuser < 2; ++refuser) {
        PhysicsLibrary library(4000);
        TwoBodies scene;
        (refuser == 0 ? scene.lowerEvents : scene.upperEvents).refuse = true;
        scene.Step();
        // The refusal is the return value of the added callback, so that call is still recorded;
        // only what follows it is dropped.
        EXPECT_GT(scene.lowerEvents.Count(1), 0);
        EXPECT_EQ(scene.lowerEvents.Count(2), 0) << refuser;
        EXPECT_EQ(scene.upperEvents.Count(2), 0) << refuser;
    }
}

TEST(PhysEventsTest, ABodyWithoutControllerLeavesOneAcceptedRecord) {
    PhysicsLibrary library(4000);
    TwoBodies scene;
    scene.lower.Detach();
    scene.ground->RemoveProperty(kPhysPropertyController);
    scene.Step();
    EXPECT_GT(scene.upperEvents.Count(1), 0);
    // With no second controller to wait for, each added call on the upper body still leads to one
    // accepted record.
    EXPECT_EQ(scene.upperEvents.Count(2), scene.upperEvents.Count(1));
    EXPECT_EQ(scene.lowerEvents.calls.size(), 0u);
}

TEST(PhysEventsTest, ConfirmedAndRemovedRecordsCarryThePointIds) {
    PhysicsLibrary library(4000);
    TwoBodies scene;
    scene.Step();
    std::vector<uint32_t> added, confirmed, removed;
    for (const auto& c : scene.upperEvents.calls) {
        if (c.kind == 1) added.push_back(c.info.contactId);
        if (c.kind == 4) confirmed.push_back(c.info.contactId);
    }
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(confirmed, added);  // each point confirmed once, after the step
    // At y = 5 the box is far above the ground's top face at 0, so the next step finds the pair
    // apart and reports its points as removed.
    scene.top->SetPosition({0, 5, 0, 1});
    scene.Step();
    for (const auto& c : scene.upperEvents.calls) {
        if (c.kind == 8) {
            removed.push_back(c.info.contactId);
            EXPECT_EQ(c.info.object, scene.top);
            EXPECT_EQ(c.info.other, scene.ground);
            EXPECT_EQ(c.info.position.w, 1.0f);
            // A contact normal between these stacked boxes would point along y, so 0 shows that a
            // removal record carries ids and bodies but no contact normal.
            EXPECT_EQ(c.info.normal.y, 0.0f);
        }
    }
    // Removal may come in another order than addition; sorting both compares the ids alone while
    // still catching a missing or doubled one.
    std::sort(removed.begin(), removed.end());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(removed, added);
    EXPECT_EQ(scene.lowerEvents.Count(8), static_cast<int>(added.size()));
}

TEST(PhysEventsTest, AFullQueueDropsTheRestAndFlushKeepsTheOrderConstraintsFirst) {
    PhysicsLibrary library(4000);
    oxPhysCollisionListener& queue = *g_oxPhys.collisionListener;
    oxPhysConstraintListener& breaks = *g_oxPhys.constraintListener;
    oxPhysControllerPureDyn controller;
    // The body is in no world: records are appended by hand, so the queue's contents are known
    // exactly.
    kit::Body* body = MakeBox(nullptr, 0, 0, 0);
    ASSERT_TRUE(controller.AttachToBody(body, {}));
    std::vector<uint32_t> seen;
    struct Sequence : RecordingListener {
        explicit Sequence(std::vector<uint32_t>* s) : RecordingListener(4 | 32), seen(s) {}
        void OnContactPointConfirmed(oxPhysCollisionInfo& info) override { seen->push_back(info.contactId); }
        void OnConstraintBroken(const oxPhysConstraintBreakInfo&) override { seen->push_back(0xB0B); }
        std::vector<uint32_t>* seen;
    } listener(&seen);
    controller.AddListener(&listener);
    BeginPhysicsStep();
    // Ids 0 to 3999 fill the queue and id 4000 is the one dropped, so the oldest records survive.
    for (uint32_t i = 0; i < 4001; ++i) {
        oxPhysCollisionInfo r;
        r.object = body;
        r.contactId = i;
        queue.Append(kPhysEventContactConfirmed, r);
    }
    EXPECT_EQ(queue.count, 4000);
    EXPECT_EQ(queue.Dropped(), 1);
    // Appended after all the contacts, yet expected first, since the flush empties the constraint
    // queue before the contact queue.
    breaks.Append(kPhysEventConstraintBroken, {&controller, nullptr, 0, 0});
    EndPhysicsStep();
    // One break and 4000 contacts. The value 0xB0B is 2827, also a valid contact id, so it is its
    // place at index 0 that identifies the break.
    ASSERT_EQ(seen.size(), 4001u);
    EXPECT_EQ(seen[0], 0xB0Bu);
    for (uint32_t i = 0; i < 4000; ++i)
        ASSERT_EQ(seen[i + 1], i);
    EXPECT_EQ(queue.count, 0);
    EXPECT_EQ(queue.Dropped(), 0);  // counted per step
    controller.Detach();
    body->RemoveReference();
}

TEST(PhysEventsTest, ASmallQueueDropsWithoutHoldingItsLock) {
    PhysicsLibrary library(3);
    TwoBodies scene;
    for (int i = 0; i < 3; ++i)
        scene.Step();
    // Added calls are dispatched inside the step without using the queue, so a capacity of 3 does
    // not limit them.
    EXPECT_GT(scene.lowerEvents.Count(1), 0);
    EXPECT_LE(scene.lowerEvents.Count(2) + scene.upperEvents.Count(2) + scene.lowerEvents.Count(4) +
                  scene.upperEvents.Count(4),
              9);  // at most 3 records a step
    // The lock is free again: another thread can take it.
    bool taken = false;
    // The attempt needs a second thread: a std::mutex must not be tried again by the thread that
    // owns it, and a recursive one would let its owner in and hide a lock still held.
    std::thread other([&] {
        auto* lock = static_cast<TestLock*>(g_oxPhys.collisionListener->lock);
        taken = lock->mutex.try_lock();
        if (taken) lock->mutex.unlock();
    });
    // Joining before the read makes the other thread's write to the plain bool visible here.
    other.join();
    EXPECT_TRUE(taken);
}

TEST(PhysEventsTest, ConstraintBreaksReachTheControllerAfterTheStep) {
    PhysicsLibrary library(4000);
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    world->AddBreakListener(g_oxPhys.constraintListener);
    kit::Body* weight = MakeBox(world, 0, 5, 0, 0.2f, 10);
    kit::Constraint* joint = kit::Constraint::CreateBallAndSocket(weight, nullptr, {0, 5.5f, 0, 1});
    joint->MakeBreakable(50, false, 0);
    world->AddConstraint(joint);
    oxPhysControllerPureDyn controller;
    ASSERT_TRUE(controller.AttachToBody(weight, {}));
    RecordingListener listener(32);
    controller.AddListener(&listener);
    // The step in which the joint gives way is not fixed, so up to five are tried and the loop
    // stops at the first break.
    for (int i = 0; i < 5 && listener.broken.empty(); ++i) {
        BeginPhysicsStep();
        world->Step(kStep);
        // Checked before the flush: even in the step that breaks the joint, the listener must not
        // have been called yet.
        EXPECT_TRUE(listener.broken.empty());
        EndPhysicsStep();
    }
    ASSERT_EQ(listener.broken.size(), 1u);
    EXPECT_EQ(listener.broken[0].constraint, joint);
    EXPECT_EQ(listener.broken[0].controller, &controller);
    // 0x1A is bits 1, 3 and 4; comparing with the whole mask requires all three, not just one of
    // them.
    EXPECT_EQ(controller.stateBits & 0x1Au, 0x1Au);
    controller.Detach();
    joint->RemoveReference();
    weight->RemoveReference();
    world->RemoveReference();
}

// Four threads append at once; every record arrives once.
TEST(PhysEventsTest, FourProducersShareTheQueue) {
    // Four producers with 900 records each make 3600, below the capacity of 4000, so a missing
    // record cannot be blamed on a full queue.
    PhysicsLibrary library(4000);
    oxPhysCollisionListener& queue = *g_oxPhys.collisionListener;
    oxPhysControllerPureDyn controller;
    kit::Body* body = MakeBox(nullptr, 0, 0, 0);
    ASSERT_TRUE(controller.AttachToBody(body, {}));
    RecordingListener listener(4);
    controller.AddListener(&listener);
    BeginPhysicsStep();
    std::vector<std::thread> producers;
    for (uint32_t t = 0; t < 4; ++t) {
        // The index t is captured by value, because the loop changes it while earlier threads may
        // still be running.
        producers.emplace_back([&queue, body, t] {
            for (uint32_t i = 0; i < 900; ++i) {
                oxPhysCollisionInfo r;
                r.object = body;
                // The id encodes producer and position: record 5 of producer 2 is 2005, and 2005 /
                // 1000 = 2, 2005 % 1000 = 5. This works as long as a producer appends at most 1000
                // records.
                r.contactId = t * 1000 + i;
                queue.Append(kPhysEventContactConfirmed, r);
            }
        });
    }
    // All producers must have finished before the flush, or late records would miss this step.
    for (std::thread& p : producers)
        p.join();
    EndPhysicsStep();
    ASSERT_EQ(listener.calls.size(), 3600u);
    std::vector<uint32_t> next(4, 0);
    for (const auto& c : listener.calls) {
        const uint32_t t = c.info.contactId / 1000;
        ASSERT_LT(t, 4u);
        // Producers may interleave freely. Each one's numbers must run 0, 1, 2 and so on without
        // gap or repeat, which together with the total of 3600 shows that nothing was lost or
        // doubled.
        EXPECT_EQ(c.info.contactId % 1000, next[t]++);  // each producer's records in its order
    }
    controller.Detach();
    body->RemoveReference();
}

}  // namespace
}  // namespace physics_test
