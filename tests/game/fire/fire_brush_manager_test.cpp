// The fire brush manager on its own: the registry, the exchange's hand-over of requests and results, the
// fire thread's wake and stop, and QueryFire over hand-made zones.
#include "game/fire/fire_brush_manager.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/jobs/framework.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/fire/impulse_queue.h"

namespace {

// What the game reports to the manager through its hooks. The members are atomic, so a test can
// change them while the fire thread is running.
struct GameState {
    std::atomic<uint32_t> flow{6};
    std::atomic<bool> paused{false};
};
GameState g_state;

// What the step posted, recorded on the fire thread.
struct Posted {
    int32_t set;
    int32_t index;
    std::vector<uint64_t> words;
    // Copied out of the job's buffer, because the test looks at the record only after the step
    // that owned the buffer has moved on.
    std::vector<CFireImpulse> impulses;  // the whole impulse input, for kinds 1 and 3
};
std::mutex g_postedLock;
std::vector<Posted> g_posted;
// While above zero, each job of kind 0 is held up for this long inside the observer, which makes
// the whole step slow.
std::atomic<int> g_kind0SleepMs{0};

// The kind is a job's last argument; 99 stands for a job without arguments and matches no branch.
// For kinds 1 and 3 the third buffer holds the impulses and the second argument their number.
void Record(void*, int32_t set, int32_t index, const oxFwJob& job) {
    Posted p{set, index, {}, {}};
    for (uint32_t i = 0; i < job.argCount; ++i)
        p.words.push_back(job.args[i]);
    const uint64_t kind = job.argCount ? job.args[job.argCount - 1] : 99;
    if ((kind == 1 || kind == 3) && job.bufferCount == 3) {
        const auto* impulses = reinterpret_cast<const CFireImpulse*>(job.buffers[2].address);
        for (uint64_t i = 0; i < job.args[1]; ++i)
            p.impulses.push_back(impulses[i]);
    }
    // Sleeps before taking the lock, so that a test reading the records is not held up as well.
    if (kind == 0 && g_kind0SleepMs.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_kind0SleepMs.load()));
    std::lock_guard<std::mutex> hold(g_postedLock);
    g_posted.push_back(std::move(p));
}

// Floats travel in the job words as their bit pattern. Copying the bytes gives the same word,
// where a cast would turn 0.05 into 0.
uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

class FireManager : public ::testing::Test {
  protected:
    // The globals outlive a test and are reset first. The hooks are set before OnEngineCreate, but
    // OnEngineStart is left to each test, since some must pause the game or start the workers
    // before the fire thread exists.
    void SetUp() override {
        g_state.flow = 6;
        g_state.paused = false;
        g_kind0SleepMs = 0;
        {
            std::lock_guard<std::mutex> hold(g_postedLock);
            g_posted.clear();
        }
        manager = std::make_unique<CFireBrushManager>();
        manager->hooks.flowState = [] { return g_state.flow.load(); };
        manager->hooks.paused = [] { return g_state.paused.load(); };
        manager->hooks.frameStep = [] { return 0.05f; };
        manager->jobObserver = &Record;
        manager->OnEngineCreate();
    }
    // The manager ends before the framework, so no step can still post jobs when the workers go.
    // The framework is null unless the test called StartWithWorkers.
    void TearDown() override {
        manager->OnEngineTerm();
        manager->OnEngineDestroy();
        manager.reset();
        if (framework) framework->Term();
        framework.reset();
    }
    // Sets one mask bit per worker: four workers give (1 << 4) - 1 = 15. The built-in task is
    // registered before the manager starts, so it is known by the time a step can post work for
    // it.
    void StartWithWorkers(uint32_t workers) {
        framework = std::make_unique<oxFwPCXenonFrameworkLib>();
        // The workers are allowed on the given number of processors, whatever the machine's mask.
        framework->processAffinityMask = (1u << workers) - 1u;
        framework->SetProcessorFilter((1u << workers) - 1u);
        static_cast<void>(framework->Init());
        RegisterBuiltInTask(&FireProcessBuiltInTask());
        manager->OnEngineStart();
    }
    // Makes a brush with a unit box whose lower corner is at (x, 0, z) and one of its two cells no
    // longer intact. Both buffers are filled alike, so a flip changes nothing that a test reads.
    // The pool must still have a free brush.
    CFireBrushState* Brush(float x, float z, uint32_t kind = 0) {
        CFireBrushState* brush = manager->AllocFireBrushState();
        brush->kind = kind;
        brush->cellCount = 2;
        for (CFireBrushState::Buffer& b : brush->buffers) {
            b.worldBox[0] = {x, 0, z, 1};
            b.worldBox[1] = {x + 1, 1, z + 1, 1};
            b.intact = 1;
        }
        return brush;
    }
    // Returns copies, so the caller can look at them without holding the lock while the fire
    // thread goes on recording.
    std::vector<Posted> PostedOf(int32_t set) {
        std::lock_guard<std::mutex> hold(g_postedLock);
        std::vector<Posted> out;
        for (const Posted& p : g_posted)
            if (p.set == set) out.push_back(p);
        return out;
    }
    void ClearPosted() {
        std::lock_guard<std::mutex> hold(g_postedLock);
        g_posted.clear();
    }

    std::unique_ptr<oxFwPCXenonFrameworkLib> framework;
    std::unique_ptr<CFireBrushManager> manager;
};

TEST_F(FireManager, QueuedBrushesRegisterOnceAndUnregisteredOnesNever) {
    manager->OnEngineStart();
    CFireBrushState* a = Brush(150, 60);
    CFireBrushState* b = Brush(160, 60);
    EXPECT_TRUE(manager->QueueBrushAdd(a));
    EXPECT_FALSE(manager->QueueBrushAdd(a));
    EXPECT_TRUE(manager->QueueBrushAdd(b));
    // Here b is still only pending, so unregistering has to cancel the queued addition; otherwise
    // the exchange below would register it.
    manager->UnregisterBrush(b, true);
    manager->Exchange();
    ASSERT_EQ(manager->Registered().Count(), 1);
    EXPECT_EQ(manager->Registered().Items()[0], a);
    EXPECT_TRUE(manager->Handler(0)->Brushes().Contains(a));
    // A removal clears an earlier pending addition: the brush may be freed at once.
    EXPECT_TRUE(manager->QueueBrushAdd(b));
    EXPECT_TRUE(manager->QueueBrushRemove(b));
    manager->FreeFireBrushState(b);
    manager->Exchange();
    EXPECT_FALSE(manager->Registered().Contains(b));
    // An addition queued after the removal stays.
    EXPECT_TRUE(manager->QueueBrushRemove(a));
    EXPECT_TRUE(manager->QueueBrushAdd(a));
    manager->Exchange();
    EXPECT_TRUE(manager->Registered().Contains(a));
    EXPECT_TRUE(manager->Handler(0)->Brushes().Contains(a));
    manager->UnregisterBrush(a, true);
    EXPECT_EQ(manager->Registered().Count(), 0);
    // The pending queue holds 1024 brushes; the next is refused.
    std::vector<CFireBrushState*> many;
    for (int32_t k = 0; k < CFireBrushManager::kQueue; ++k) {
        many.push_back(Brush(150, 60));
        EXPECT_TRUE(manager->QueueBrushAdd(many.back())) << k;
    }
    EXPECT_FALSE(manager->QueueBrushAdd(Brush(150, 60)));
    EXPECT_FALSE(manager->Handler(0)->Brushes().Contains(a));
    // 1024 additions are pending at this point, yet no node is in use: nodes are taken by the
    // exchange and not by queueing.
    EXPECT_EQ(manager->Nodes().Used(), 0);
}

TEST_F(FireManager, AFullNodePoolLeavesTheNextBrushOut) {
    // Registration goes on in a paused game, but the exchanges wake no step, so the pool fills up
    // without the fire thread working on thousands of brushes.
    g_state.paused = true;
    manager->OnEngineStart();
    // Every pooled brush of kind 0 takes two nodes: the registered list's and the plain handler's.
    std::vector<CFireBrushState*> all;
    while (CFireBrushState* brush = manager->AllocFireBrushState()) {
        all.push_back(brush);
        // The queue is smaller than the pool, so it is emptied whenever it is full; the next
        // addition would be refused otherwise.
        if (manager->PendingAdds() == CFireBrushManager::kQueue) manager->Exchange();
        ASSERT_TRUE(manager->QueueBrushAdd(brush));
    }
    manager->Exchange();
    ASSERT_EQ(int32_t(all.size()), CFireBrushManager::kBrushes);
    EXPECT_EQ(manager->Nodes().Used(), CFireNodePool::kNodes);
    // The brush pool is used up, so this one lives on the stack. Queueing it succeeds, because the
    // lack of nodes only shows when the exchange tries to register it.
    CFireBrushState extra;
    extra.Reset();
    EXPECT_TRUE(manager->QueueBrushAdd(&extra));
    manager->Exchange();
    EXPECT_FALSE(manager->Registered().Contains(&extra));
    EXPECT_EQ(manager->Registered().Count(), CFireBrushManager::kBrushes);
    for (CFireBrushState* brush : all)
        manager->UnregisterBrush(brush, false);
    EXPECT_EQ(manager->Nodes().Used(), 0);
}

TEST_F(FireManager, AnImpulseOfAFrameIsInTheNextStepsFireImpulseInput) {
    manager->OnEngineStart();
    ASSERT_TRUE(manager->QueueBrushAdd(Brush(150, 60)));
    manager->Exchange();  // frame 0: registered; its step runs with no impulse
    manager->Exchange();
    ClearPosted();
    // Encloses the brush's box, which runs from 150 to 151 on x and from 60 to 61 on z, so the
    // impulse reaches it.
    const Aabb box = {{149, 0, 59, 1}, {152, 2, 62, 1}};
    ASSERT_TRUE(QueueFireImpulse(box, {150.5f, 1, 60.5f, 1}, 7.0f));
    manager->Exchange();  // end of frame N: the step woken here takes it
    manager->Exchange();  // waits for that step
    const std::vector<Posted> fire = PostedOf(CFireBrushManager::kSetFire);
    ASSERT_EQ(fire.size(), 1u);
    // The second word is the number of impulses, the third the bits of the frame step from the
    // hook, and the last the kind, by which Record knew to copy the impulses.
    EXPECT_EQ(fire[0].words, (std::vector<uint64_t>{1, 1, Word(0.05f), 1}));
    ASSERT_EQ(fire[0].impulses.size(), 1u);
    const CFireImpulse& i = fire[0].impulses[0];
    EXPECT_EQ(i.boxMin.x, 149.0f);
    EXPECT_EQ(i.boxMax.z, 62.0f);
    EXPECT_EQ(i.centre.x, 150.5f);
    EXPECT_EQ(i.power, 7.0f);
    EXPECT_EQ(i.reserved[0] | i.reserved[1] | i.reserved[2], 0u);
    // The stages' words: one brush, one cluster, no contact and no grid.
    const std::vector<Posted> brush = PostedOf(CFireBrushManager::kSetBrush);
    ASSERT_FALSE(brush.empty());
    EXPECT_EQ(brush[0].words, (std::vector<uint64_t>{1, Word(0.05f), 0}));
    EXPECT_TRUE(PostedOf(CFireBrushManager::kSetContact).empty());
    EXPECT_TRUE(PostedOf(CFireBrushManager::kSetZone).empty());
    // The 4097th impulse of a frame is lost.
    int32_t taken = 0;
    // No exchange runs inside the loop, so all 4097 count towards one frame; the impulse queued
    // earlier has been taken and uses up no place.
    for (int32_t k = 0; k < 4097; ++k)
        taken += QueueFireImpulse(box, box.min, 1.0f) ? 1 : 0;
    EXPECT_EQ(taken, 4096);
}

TEST_F(FireManager, AProbeIsAnsweredTwoExchangesLaterUntilTheNextExchange) {
    manager->OnEngineStart();
    // The starting values are ones the manager would not return here, so the checks show that the
    // id and the found flag were really written.
    uint32_t id = 99;
    uint8_t found = 7;
    Vec4 at = {};
    float power = -1;
    ASSERT_TRUE(manager->AddFireProbe(nullptr, nullptr, kMat44Identity, id, 3));
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(manager->GetFireProbeResult(id, found, at, power));  // frame N
    manager->Exchange();
    EXPECT_FALSE(manager->GetFireProbeResult(id, found, at, power));  // frame N + 1
    manager->Exchange();
    ASSERT_TRUE(manager->GetFireProbeResult(id, found, at, power));  // frame N + 2
    EXPECT_EQ(found, 0);                                             // no brush, no fire
    manager->Exchange();
    EXPECT_FALSE(manager->GetFireProbeResult(id, found, at, power));
    // The 1025th probe of a frame is dropped, its id consumed.
    for (int32_t k = 0; k < 1025; ++k)
        manager->AddFireProbe(nullptr, nullptr, kMat44Identity, id, 0);
    EXPECT_EQ(id, 1025u);
    manager->Exchange();
    manager->Exchange();
    EXPECT_TRUE(manager->GetFireProbeResult(1024, found, at, power));
    EXPECT_FALSE(manager->GetFireProbeResult(1025, found, at, power));
    manager->AddFireProbe(nullptr, nullptr, kMat44Identity, id, 0);
    EXPECT_EQ(id, 1026u);
}

TEST_F(FireManager, OnlyARunningGameWakesTheThreadAndOnlyAnUnpausedOneFlips) {
    manager->OnEngineStart();
    CFireBrushState* brush = Brush(150, 60);
    manager->QueueBrushAdd(brush);
    struct Case {
        uint32_t flow;
        bool paused;
        uint32_t wakes;
        bool flips;
    };
    // Flow 5 stops the wakes but not the flips, whereas a pause stops both. Flows 6 and 3 behave
    // alike.
    const Case cases[] = {{6, false, 1, true}, {3, false, 1, true}, {5, false, 0, true}, {6, true, 0, false}};
    // Registers the brush before the loop, since the sequence is compared from the first case on.
    manager->Exchange();
    for (const Case& c : cases) {
        g_state.flow = c.flow;
        g_state.paused = c.paused;
        const uint32_t wakes = manager->Wakes(), sequence = brush->sequence;
        uint32_t probe = 0;
        manager->AddFireProbe(nullptr, nullptr, kMat44Identity, probe, 0);
        manager->Exchange();
        manager->Exchange();
        EXPECT_EQ(manager->Wakes() - wakes, 2 * c.wakes) << c.flow << c.paused;
        // The sequence goes back and forth between two values, so two exchanges end where they
        // began whether it flipped or not. The single exchange after this one tells the two apart.
        EXPECT_EQ(brush->sequence == sequence, true) << c.flow << c.paused << " (two flips or none)";
        const uint32_t before = brush->sequence;
        manager->Exchange();
        EXPECT_EQ(brush->sequence != before, c.flips) << c.flow << c.paused;
        // The exchange runs all the same: the probe went through.
        uint8_t found;
        Vec4 at;
        float power;
        EXPECT_FALSE(manager->GetFireProbeResult(probe, found, at, power)) << "gone again after N + 2";
    }
    g_state.flow = 6;
    g_state.paused = false;
    const uint32_t steps = manager->Steps();
    // This exchange wakes a step and the next one waits for it, so at least one more step is
    // complete afterwards, even if the second has not run yet.
    manager->Exchange();
    manager->Exchange();
    EXPECT_GE(manager->Steps(), steps + 1);
}

TEST_F(FireManager, TheThreadIsNamedAndAStopWhileAsleepRunsNoStep) {
    manager->OnEngineStart();
    bool named = false;
    // The thread may not have its name yet when OnEngineStart returns, so this looks up to 200
    // times, 5 ms apart, or for about a second. Linux lists the process's threads under this
    // directory and keeps at most 15 characters of a name, which this one just fits.
    for (int attempt = 0; attempt < 200 && !named; ++attempt) {
        if (DIR* dir = opendir("/proc/self/task")) {
            while (dirent* entry = readdir(dir)) {
                std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
                std::string name;
                std::getline(comm, name);
                named = named || name == "FireBrush Sched";
            }
            closedir(dir);
        }
        if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(named);
    manager->OnEngineTerm();
    // No exchange has run, so the thread was never woken for work. Ending it must not count as a
    // wake that runs a step.
    EXPECT_EQ(manager->Steps(), 0u);
    EXPECT_FALSE(manager->Started());
    EXPECT_FALSE(QueueFireImpulse({{0, 0, 0, 1}, {1, 1, 1, 1}}, {0, 0, 0, 1}, 1.0f))
        << "no staging after the end";
    // A second start begins clean.
    manager->OnEngineStart();
    uint32_t id = 5;
    manager->AddFireProbe(nullptr, nullptr, kMat44Identity, id, 0);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(manager->Steps(), 0u);
}

TEST_F(FireManager, ASlowStepIsNeverRunTwiceBetweenExchangesAndAWorldResetUnderTheLockReturns) {
    StartWithWorkers(2);
    manager->QueueBrushAdd(Brush(150, 60));
    g_kind0SleepMs = 30;
    // After every exchange the step it waited for is done and at most the one it woke has run too: one
    // step per wake, never two.
    for (int frame = 0; frame < 6; ++frame) {
        manager->Exchange();
        // The number of steps is either equal to the wakes or one behind: after the third exchange
        // it is 2 or 3. A fourth would mean that one wake ran two steps, and 1 that the exchange
        // did not wait.
        EXPECT_LE(manager->Steps(), manager->Wakes()) << frame;
        EXPECT_GE(manager->Steps() + 1, manager->Wakes()) << frame;
    }
    g_kind0SleepMs = 0;
    {
        // OnEngineQuit is called with the lock already held and must still return. The inner scope
        // releases the lock before the next exchange wakes the fire thread.
        std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
        manager->OnEngineQuit();
    }
    manager->Exchange();
    EXPECT_GE(manager->Steps() + 1, manager->Wakes());
}

TEST_F(FireManager, SixHundredFramesWithFourWorkers) {
    StartWithWorkers(4);
    std::vector<CFireBrushState*> brushes;
    for (int i = 0; i < 40; ++i) {
        // Four rows of ten. Neighbours are 0.9 apart with boxes 1 wide, so they overlap by 0.1
        // along a row, while the rows are 5 apart and do not touch.
        brushes.push_back(Brush(150.0f + float(i % 10) * 0.9f, 60.0f + float(i / 10) * 5.0f));
        manager->QueueBrushAdd(brushes.back());
    }
    // Removed before the first exchange, while no step has been woken; otherwise the records would
    // pile up over 600 frames.
    manager->jobObserver = nullptr;
    for (int frame = 0; frame < 600; ++frame) {
        const Aabb box = {{150, 0, 60, 1}, {160, 2, 80, 1}};
        QueueFireImpulse(box, box.min, 1.0f);
        QueueWaterImpulse(box, box.min, 1.0f);
        uint32_t id;
        manager->AddFireProbe(nullptr, nullptr, kMat44Identity, id, 0);
        // Hits frames 25, 75 and so on up to 575: twelve removals, of brushes 0 to 11, each taken
        // by the exchange of the same frame. That leaves the 28 checked below.
        if (frame % 50 == 25) manager->QueueBrushRemove(brushes[size_t(frame / 50)]);
        manager->Exchange();
    }
    EXPECT_LE(manager->Wakes(), manager->Steps() + 1);
    EXPECT_LE(manager->Steps(), manager->Wakes());
    EXPECT_EQ(manager->Registered().Count(), 40 - 12);
    // The clustering is the fire thread's: read between steps.
    std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
    EXPECT_GT(manager->Clustering().ClusterCount(), 0);
}

TEST_F(FireManager, ABurningBrushThatPublishesAZoneIsFoundWhereItStandsAfterTheNextStep) {
    manager->OnEngineStart();
    CFireBrushState* brush = Brush(170, 80);
    brush->kindWord = 4;  // one zone of its own
    brush->effectFlags = 64;
    for (CFireBrushState::Buffer& b : brush->buffers) {
        b.burning = 2;
        b.powerSum = 30.0f;
        b.localBox[0] = {-0.1f, -0.5f, -0.5f, 1};
        b.localBox[1] = {0.1f, 0.5f, 0.5f, 1};
        // The matrix moves the local box to (170, 1, 80) and the inverse moves a point back. The
        // two must agree, because the bounds are checked in the world and the query is made with a
        // world position.
        b.matrix.r[3] = {170, 1, 80, 1};
        b.inverse.r[3] = {-170, -1, -80, 1};
    }
    manager->QueueBrushAdd(brush);
    manager->Exchange();  // registered; the step woken here builds its zone
    manager->Exchange();  // the zone is published
    ASSERT_EQ(manager->PublishedZones().count, 1);
    const CFireZone& zone = manager->PublishedZones().items[0];
    EXPECT_EQ(zone.owner.brush, brush);
    EXPECT_EQ(zone.flags, 4u);
    // Widened to a half-extent of 0.4 on x, in the world at the brush's place.
    EXPECT_FLOAT_EQ(zone.worldBounds[0].x, 169.6f);
    EXPECT_FLOAT_EQ(zone.worldBounds[1].y, 1.5f);
    float power = 0;
    // Inside on each axis: 170.35 is below 170.4, 1.4 below 1.5 and 80.4 below 80.5. The next
    // query fails on x alone, with 170.45.
    EXPECT_TRUE(manager->QueryFire({170.35f, 1.4f, 80.4f, 1}, 0.0f, 0.0f, power, 0));
    // The power sum of 30 divided by 2. The brush has two cells and two burning, so this number
    // does not tell which of them is the divisor.
    EXPECT_EQ(power, 15.0f);
    EXPECT_FALSE(manager->QueryFire({170.45f, 1.0f, 80.0f, 1}, 0.0f, 0.0f, power, 0));
    // The mask has the same bit as the zone's flags, so the zone is passed over although the point
    // is at its centre.
    EXPECT_FALSE(manager->QueryFire({170.0f, 1.0f, 80.0f, 1}, 0.0f, 0.0f, power, 4)) << "masked";
}

// Zones are handed over as the fire thread left them: paused, the exchange still publishes them.
class FireQuery : public FireManager {
  protected:
    // The zones go straight into the fire thread's own list. The game is paused first, so the
    // exchange publishes the list without waking a step that could work on it.
    void Publish(std::vector<CFireZone> zones) {
        g_state.paused = true;
        manager->OnEngineStart();
        FireArray<CFireZone>& thread = manager->ThreadZonesForTest();
        for (const CFireZone& z : zones)
            thread.Append(z);
        manager->Exchange();
    }
    // A cube around the origin with its world and inverse matrices left at their defaults; a test
    // that needs a turned zone sets both itself.
    static CFireZone Zone(float power, uint32_t flags = 0, float half = 1.0f) {
        CFireZone z;
        z.power = power;
        z.flags = flags;
        z.localBounds[0] = {-half, -half, -half, 1};
        z.localBounds[1] = {half, half, half, 1};
        return z;
    }
};

TEST_F(FireQuery, NoZoneAnswersFalseAndZero) {
    Publish({});
    // Starts above zero, so the check shows that a miss clears the output and does not merely
    // leave it alone.
    float power = 5;
    EXPECT_FALSE(manager->QueryFire({0, 0, 0, 1}, 1.0f, 0.0f, power, 0));
    EXPECT_EQ(power, 0.0f);
}

TEST_F(FireQuery, TheFirstStrongerUnmaskedZoneWins) {
    Publish({Zone(5, 0), Zone(8, 2), Zone(10), Zone(50)});
    float power = -1;
    EXPECT_TRUE(manager->QueryFire({0, 0, 0, 1}, 0.0f, 5.0f, power, 2));  // 5 is not above 5; 8 masked
    EXPECT_EQ(power, 10.0f);
    // The order in the list decides and not the strength: without a mask or a lower limit the zone
    // of 5 answers, although 50 is in the list. In the query above, 10 wins over 50 for the same
    // reason.
    EXPECT_TRUE(manager->QueryFire({0, 0, 0, 1}, 0.0f, 0.0f, power, 0));
    EXPECT_EQ(power, 5.0f);
    // The limit itself does not count as stronger, so even the zone of 50 is refused and the power
    // goes back to zero.
    EXPECT_FALSE(manager->QueryFire({0, 0, 0, 1}, 0.0f, 50.0f, power, 0));
    EXPECT_EQ(power, 0.0f);
}

TEST_F(FireQuery, ATurnedZoneTestsInItsOwnFrameWithTheGrownBox) {
    CFireZone z = Zone(20);
    const float c = std::cos(kPi / 4), s = std::sin(kPi / 4);
    // A turn of 45 degrees about y, with its transpose as the inverse. The inverse takes (1, 0, 1)
    // to (0, 0, 1.414), which is beyond 1 but within 1.5, the half size grown by the radius of
    // 0.5.
    z.world = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
    z.inverse = {{{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1}}};
    Publish({z});
    struct Case {
        Vec4 at;
        float radius;
        bool inside;
    };
    // (1, 0, 1) lies sqrt(2) along a local axis: outside the unit box, inside once grown by 0.5.
    const Case cases[] = {{{1, 0, 1, 1}, 0.0f, false},
                          {{1, 0, 1, 1}, 0.5f, true},
                          {{0, 0, 0, 1}, 0.0f, true},
                          {{0, 1.25f, 0, 1}, 0.25f, true},  // on the grown face
                          {{0, 1.26f, 0, 1}, 0.25f, false}};
    for (const Case& k : cases) {
        // Set anew for each case, so neither a hit nor a miss can pass on the value left by the
        // case before.
        float power = -1;
        EXPECT_EQ(manager->QueryFire(k.at, k.radius, 0.0f, power, 0), k.inside)
            << k.at.x << "," << k.at.y << "," << k.at.z << " r " << k.radius;
        EXPECT_EQ(power, k.inside ? 20.0f : 0.0f);
    }
}

}  // namespace
