// The physics manager: the sub-step rule, the order of a step's phases and event hand-overs, the attached
// threads kept out of a step, the world's settings, the kit reports it silences and the convex-list choice
// it gives the world.
#include "game/physics/manager/physics_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"

namespace {

class CountingLock : public CAcquireRelease {
  public:
    void* Acquire(uint32_t = 0) override {
        mutex.lock();
        ++acquired;
        return this;
    }
    void Release(void* = nullptr) override { mutex.unlock(); }
    std::recursive_mutex mutex;
    std::atomic<int> acquired{0};
};

class LockPool : public CAcquireRelease {
  public:
    void* Acquire(uint32_t = 0) override {
        if (used >= 8) return nullptr;
        return &locks[used++];
    }
    void Release(void*) override {}
    CountingLock locks[8];
    int used = 0;
};

float s_frameTime = 0;
float FrameTime() {
    return s_frameTime;
}

class Recorder : public CPhysicsStepListener {
  public:
    explicit Recorder(kit::World* w) : world(w), lastTime(w->GetCurrentTime()) {}
    void PreStep(float, float, int32_t count) override {
        calls.push_back("PreStep " + std::to_string(count));
    }
    void PostStep() override { calls.push_back("PostStep"); }
    void PhaseBegin(int32_t phase, const oxPhysStepInfo&, int32_t) override {
        // Whether the world has stepped since the sub-step began.
        calls.push_back("phase " + std::to_string(phase) +
                        (world->GetCurrentTime() > lastTime ? " stepped" : ""));
        if (phase == 0) lastTime = world->GetCurrentTime();
    }
    void PhaseEnd(int32_t, const oxPhysStepInfo&, int32_t) override {}
    kit::World* world;
    double lastTime;
    std::vector<std::string> calls;
};

// The library with queues (threads > 0) or without, and a manager over it.
class PhysicsManagerTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        const int threads = GetParam();
        g_GameConfig.Physics = CGameConfig::SPhysics{};
        g_GameConfig.Physics.NbAdditionalThreadsPC = threads;
        g_oxPhys.multiThreaded = threads > 0;
        g_oxPhys.lockPool = threads > 0 ? &pool_ : nullptr;
        g_oxPhys.queueCapacity = threads > 0 ? 4000 : 0;
        ASSERT_EQ(g_oxPhys.Init(), 0u);
        ASSERT_TRUE(manager_.Init());
        manager_.SetFrameTimeSource(&FrameTime);
    }
    void TearDown() override {
        manager_.Term();
        g_oxPhys.Term();
        // The library as the next test of this process expects it: without queues.
        g_oxPhys.lockPool = nullptr;
        g_oxPhys.multiThreaded = false;
        g_oxPhys.queueCapacity = 0;
    }
    void Frame(float dt) {
        s_frameTime = dt;
        manager_.ComputeSubSteps();
        manager_.StepWorld();
    }

    LockPool pool_;
    CPhysicsManager manager_;
};

TEST(PhysicsSubSteps, AFrameIsSteppedInAtMostTwoSubStepsWithoutDroppingTime) {
    struct Case {
        float dt;
        int32_t count;
        float time;
    } cases[] = {
        {1.0f / 60, 1, 1.0f / 60},
        {1.0f / 30, 2, 1.0f / 60},
        {0.1f, 2, 0.05f},
        {1.0f / 120, 1, 1.0f / 120},
    };
    for (const Case& c : cases) {
        const CPhysicsSubSteps steps = ComputePhysicsSubSteps(c.dt, 60);
        EXPECT_EQ(steps.count, c.count) << c.dt;
        EXPECT_FLOAT_EQ(steps.time, c.time) << c.dt;
    }
}

TEST_P(PhysicsManagerTest, PhasesAndEventHandOversFollowTheStepInOrder) {
    Recorder recorder(manager_.world);
    manager_.AddStepListener(&recorder);
    Frame(1.0f / 60);
    manager_.RemoveStepListener(&recorder);
    // With additional threads the phases follow the step (after the queues' hand-over); without, the kit's
    // hooks run them inside it, after the integration: both see the world advanced.
    const std::vector<std::string> expected = {"PreStep 1", "phase 0", "phase 1 stepped", "phase 2 stepped",
                                               "PostStep"};
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_EQ(manager_.subStepCounter, 1);
    Frame(1.0f / 30);
    EXPECT_EQ(manager_.subStepCounter, 3);
    EXPECT_NEAR(manager_.simulatedTime, 1.0 / 60 + 1.0 / 30, 1e-6);
    const uint32_t capacity = GetParam() > 0 ? 4000 : 0;
    EXPECT_EQ(static_cast<uint32_t>(g_oxPhys.collisionListener->capacity), capacity);
    EXPECT_EQ(static_cast<uint32_t>(g_oxPhys.constraintListener->capacity), capacity);
}

TEST_P(PhysicsManagerTest, AFrameWithoutTimeCallsNoListenerButStillLocksTheAttachedThreads) {
    Recorder recorder(manager_.world);
    manager_.AddStepListener(&recorder);
    CountingLock lock;
    ASSERT_TRUE(manager_.AttachThread(&lock));
    Frame(0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(lock.acquired.load(), 1);
    EXPECT_EQ(manager_.subStepCounter, 0);
    manager_.DetachThread();
    manager_.RemoveStepListener(&recorder);
}

TEST_P(PhysicsManagerTest, TheWorldsBoxesAndSilencedReportsAreSetAtInit) {
    EXPECT_FLOAT_EQ(manager_.innerMin.x, -9900.0f);
    EXPECT_FLOAT_EQ(manager_.innerMax.y, 9900.0f);
    EXPECT_FLOAT_EQ(manager_.WorldBounds().min.z, -9900.0f);
    for (uint32_t id : {0xf02132dfu, 0xf02e32dfu, 0x234f2246u, 0x234f224au})
        EXPECT_FALSE(manager_.errorHandler->IsEnabled(id)) << std::hex << id;
    for (uint32_t id : {0xf0ff0080u, 0x221e5b17u, 0x3c77f996u}) {
        manager_.errorHandler->Enable(id);
        EXPECT_FALSE(manager_.errorHandler->IsEnabled(id)) << std::hex << id;
    }
    EXPECT_TRUE(manager_.errorHandler->IsEnabled(0x12345678));
    manager_.errorHandler->Enable(0xf02132df);
    EXPECT_TRUE(manager_.errorHandler->IsEnabled(0xf02132df));
}

// Two fixed convex lists of two 1 m boxes, a 2 m gap between them, and a ball of radius 0.3 dropped into
// each gap: the world takes a list of boxes as one convex piece (its hull spans the gap and holds the
// ball), and a list with a capsule child by child (the ball falls through).
TEST_P(PhysicsManagerTest, TheWorldTakesAListOfBoxesWholeAndAListWithACapsuleChildByChild) {
    kit::World* world = manager_.world;
    ASSERT_NE(world, nullptr);
    kit::Shape* box = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0.02f);
    kit::Shape* left = kit::CreateConvexTransformShape(box, kit::Transform::Translation(-1.5f, 0, 0));
    kit::Shape* right = kit::CreateConvexTransformShape(box, kit::Transform::Translation(1.5f, 0, 0));
    // Far behind the boxes, out of the ball's way.
    kit::Shape* capsule = kit::CreateCapsule({-1.5f, 0, -5, 0}, {1.5f, 0, -5, 0}, 0.2f);
    kit::Shape* ofBoxes[] = {left, right};
    kit::Shape* withCapsule[] = {left, right, capsule};
    kit::Shape* lists[2] = {kit::CreateConvexList(ofBoxes, nullptr, 2),
                            kit::CreateConvexList(withCapsule, nullptr, 3)};
    kit::Shape* sphere = kit::CreateSphere(0.3f);
    kit::Body* ledges[2];
    kit::Body* balls[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(lists[i], nullptr);
        kit::BodyInfo fixed;
        fixed.shape = lists[i];
        fixed.motionType = kit::kMotionFixed;
        fixed.mass = 0;
        fixed.filterInfo = 2;  // scenery
        fixed.transform = kit::Transform::Translation(20.0f * i, 0, 0);
        ledges[i] = kit::Body::Create(fixed);
        world->AddBody(ledges[i]);
        kit::BodyInfo info;
        info.shape = sphere;
        info.mass = 1;
        info.inertia = {0.036f, 0.036f, 0.036f, 0};
        info.filterInfo = 3;  // moving bodies
        info.transform = kit::Transform::Translation(20.0f * i, 2, 0);
        balls[i] = kit::Body::Create(info);
        world->AddBody(balls[i]);
    }
    for (int frame = 0; frame < 120; ++frame)
        Frame(1.0f / 60);
    EXPECT_NEAR(balls[0]->GetPosition().y, 0.5f + 0.02f + 0.3f, 0.05f);
    EXPECT_LT(balls[1]->GetPosition().y, -2.0f);
    for (int i = 0; i < 2; ++i) {
        world->RemoveBody(balls[i]);
        world->RemoveBody(ledges[i]);
        balls[i]->RemoveReference();
        ledges[i]->RemoveReference();
        lists[i]->RemoveReference();
    }
    for (kit::Shape* s : {sphere, capsule, right, left, box})
        s->RemoveReference();
}

TEST_P(PhysicsManagerTest, ANinthThreadGetsNoNode) {
    CountingLock locks[9];
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(manager_.AttachThread(&locks[i]));
    EXPECT_FALSE(manager_.AttachThread(&locks[8]));
    EXPECT_EQ(manager_.AttachedThreadCount(), 8u);
    for (int i = 0; i < 8; ++i)
        manager_.DetachThread();
    EXPECT_EQ(manager_.AttachedThreadCount(), 0u);
}

TEST_P(PhysicsManagerTest, AWorldResetEmptiesBothQueues) {
    g_oxPhys.constraintListener->Append(kPhysEventConstraintBroken, oxPhysConstraintBreakInfo{});
    g_oxPhys.collisionListener->Append(kPhysEventCollision, oxPhysCollisionInfo{});
    // Without additional threads the queues have no room: an event is handled where it happens.
    const int queued = GetParam() > 0 ? 1 : 0;
    EXPECT_EQ(g_oxPhys.constraintListener->count, queued);
    EXPECT_EQ(g_oxPhys.collisionListener->count, queued);
    manager_.OnWorldReset();
    EXPECT_EQ(g_oxPhys.constraintListener->count, 0);
    EXPECT_EQ(g_oxPhys.collisionListener->count, 0);
}

// An attached thread holds its own lock while it uses the world; a step takes every attached lock, so the
// thread cannot take its lock while the step runs.
TEST_P(PhysicsManagerTest, AnAttachedThreadCannotUseTheWorldDuringAStep) {
    CountingLock lock;
    std::atomic<bool> attached{false}, stop{false}, inside{false};
    std::atomic<int> overlaps{0};
    std::thread worker([&] {
        ASSERT_TRUE(manager_.AttachThread(&lock));
        attached = true;
        while (!stop) {
            lock.Acquire();
            if (inside) ++overlaps;
            lock.Release();
        }
        manager_.DetachThread();
    });
    while (!attached)
        std::this_thread::yield();
    class Inside : public CPhysicsStepListener {
      public:
        explicit Inside(std::atomic<bool>& f) : flag(f) {}
        void PreStep(float, float, int32_t) override { flag = true; }
        void PostStep() override { flag = false; }
        void PhaseBegin(int32_t, const oxPhysStepInfo&, int32_t) override {}
        void PhaseEnd(int32_t, const oxPhysStepInfo&, int32_t) override {}
        std::atomic<bool>& flag;
    } marker(inside);
    manager_.AddStepListener(&marker);
    for (int i = 0; i < 50; ++i)
        Frame(1.0f / 60);
    manager_.RemoveStepListener(&marker);
    stop = true;
    worker.join();
    EXPECT_EQ(overlaps.load(), 0);
}

#if ZORVA_ASSERTS
// The frame's step belongs to the thread that built the world: another thread stepping would run beside the
// main thread's own use of the world, with no lock between them.
class PhysicsManagerDeathTest : public PhysicsManagerTest {
  protected:
    PhysicsManagerDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(PhysicsManagerDeathTest, AStepFromAnotherThreadIsABrokenContract) {
    Frame(1.0f / 60);
    EXPECT_DEATH(std::thread([this] { manager_.StepWorld(); }).join(),
                 "contract broken: wrong thread: the thread that built the physics world only");
    EXPECT_DEATH(std::thread([this] { manager_.ComputeSubSteps(); }).join(),
                 "the thread that built the physics world only");
    Recorder recorder(manager_.world);
    EXPECT_DEATH(std::thread([&] { manager_.AddStepListener(&recorder); }).join(),
                 "the thread that built the physics world only");
    manager_.AddStepListener(&recorder);
    EXPECT_DEATH(std::thread([&] { manager_.RemoveStepListener(&recorder); }).join(),
                 "the thread that built the physics world only");
    manager_.RemoveStepListener(&recorder);
}
INSTANTIATE_TEST_SUITE_P(AdditionalThreads, PhysicsManagerDeathTest, ::testing::Values(1, 0));
#endif

INSTANTIATE_TEST_SUITE_P(AdditionalThreads, PhysicsManagerTest, ::testing::Values(1, 0));

}  // namespace

namespace {

// Records what it hears; may unlink itself (or another listener) while it is told.
class BankListener final : public CPhysicsClusterBankListener {
  public:
    void OnClusterBankAdded(CResourceBank* bank) override { heard.push_back({true, bank}); }
    void OnClusterBankRemoved(CResourceBank* bank) override {
        heard.push_back({false, bank});
        if (unlinkOnRemove) g_PhysicsManager.RemoveClusterBankListener(*unlinkOnRemove);
    }
    std::vector<std::pair<bool, CResourceBank*>> heard;
    CPhysicsClusterBankListener* unlinkOnRemove = nullptr;
};

}  // namespace

TEST(PhysicsClusterBankListeners, EnabledSpawnersHearOfBanksNewestFirstAndMayLeaveWhileTold) {
    BankListener first, second;
    std::vector<const CPhysicsClusterBankListener*> order;
    g_PhysicsManager.AddClusterBankListener(first);
    g_PhysicsManager.AddClusterBankListener(second);
    g_PhysicsManager.AddClusterBankListener(second);  // linked once
    for (auto* l = g_PhysicsManager.ClusterBankListeners(); l; l = l->next)
        order.push_back(l);
    EXPECT_EQ(order, (std::vector<const CPhysicsClusterBankListener*>{&second, &first}));
    auto* bank = reinterpret_cast<CResourceBank*>(uintptr_t(64));
    g_PhysicsManager.OnBankLoaded(bank);
    second.unlinkOnRemove = &second;
    g_PhysicsManager.OnBankUnloading(bank);
    EXPECT_EQ(second.heard.size(), 2u);
    EXPECT_EQ(first.heard.size(), 2u);  // still told after the head left
    EXPECT_FALSE(first.heard[1].first);
    g_PhysicsManager.OnBankLoaded(bank);
    EXPECT_EQ(second.heard.size(), 2u);
    EXPECT_EQ(first.heard.size(), 3u);
    g_PhysicsManager.RemoveClusterBankListener(first);
    g_PhysicsManager.RemoveClusterBankListener(first);
    EXPECT_EQ(g_PhysicsManager.ClusterBankListeners(), nullptr);
}
