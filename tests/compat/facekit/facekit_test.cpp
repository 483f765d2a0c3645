// The facial-animation kit: curves, the face graph's order and ranges, instances and their finishing, and
// allocations through the installed callbacks from several threads.
#include "compat/facekit/facekit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using facekit::FxActor;
using facekit::FxActorInstance;
using facekit::FxAnim;
using facekit::FxCurve;

TEST(FaceKitCurve, LinearBetweenKeysAndHeldAtTheEnds) {
    // Two keys share time 2, so the curve jumps there. At exactly 2 the first of them wins and
    // gives 4; past it the second one starts the next segment, so time 3 is halfway from 10 to 0
    // and gives 5.
    const FxCurve curve{"n", 0, {{1.0f, 2.0f}, {2.0f, 4.0f}, {2.0f, 10.0f}, {4.0f, 0.0f}}};
    const struct {
        float time, value;
    } cases[] = {{-5.0f, 2.0f}, {1.0f, 2.0f}, {1.5f, 3.0f}, {2.0f, 4.0f},
                 {3.0f, 5.0f},  {4.0f, 0.0f}, {9.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(curve.Evaluate(c.time), c.value) << c.time;
    // A curve without keys evaluates to 0.
    EXPECT_FLOAT_EQ(FxCurve{}.Evaluate(1.0f), 0.0f);
}

// Three nodes: a driven one, one that takes it twice over (clamped to its range), one that takes both.
FxActor GraphActor() {
    FxActor actor;
    actor.name = "Graph";
    // Each input pairs the index of a node with a weight: B reads node 0 twice over, and C adds A
    // and subtracts B.
    actor.nodes = {{"A", -1.0f, 1.0f, {}},
                   {"B", 0.0f, 1.5f, {{0, 2.0f}}},
                   {"C", -10.0f, 10.0f, {{0, 1.0f}, {1, -1.0f}}}};
    actor.groups.resize(1);
    actor.groups[0].name = "Default";
    FxAnim a;
    a.name = "Rise";
    a.duration = 1.0f;
    // Curves name their nodes and start at index -1; BindAnimation fills in the indices by name.
    // C's single key holds 0.5 at every time.
    a.curves = {
        {"A", -1, {{0.0f, 0.0f}, {1.0f, 1.0f}}}, {"C", -1, {{0.0f, 0.5f}}}, {"Gone", -1, {{0.0f, 9.0f}}}};
    actor.groups[0].own.push_back(a);
    actor.BindAnimation(actor.groups[0].own[0]);
    // This list keeps the address of the clip inside own, so the clip has to be stored there
    // first.
    actor.groups[0].animations.push_back(&actor.groups[0].own[0]);
    return actor;
}

TEST(FaceKitGraph, NodesSumTheirCurvesAndWeightedInputsWithinTheirRanges) {
    FxActor actor = GraphActor();
    EXPECT_EQ(actor.groups[0].own[0].curves[2].nodeIndex, -1);  // a curve of a node the graph lacks
    FxActorInstance instance;
    instance.Bind(&actor);
    ASSERT_TRUE(instance.StartAnimation("", "Rise"));
    // At time 1, A is 1 and B would be 2 but is clamped to 1.5. C is then 0.5 + 1 - 1.5 = 0, which
    // shows that inputs deliver the clamped value; the unclamped one would give -0.5.
    const struct {
        float time, a, b, c;
    } cases[] = {{0.0f, 0.0f, 0.0f, 0.5f},
                 {0.25f, 0.25f, 0.5f, 0.25f},
                 {0.5f, 0.5f, 1.0f, 0.0f},
                 {1.0f, 1.0f, 1.5f, 0.0f}};
    for (const auto& c : cases) {
        // The second argument is the position in the animation, not a step added to the last one.
        // Update then evaluates the graph at that position.
        instance.Tick(0.0, c.time);
        instance.Update();
        EXPECT_FLOAT_EQ(instance.NodeValue(0), c.a) << c.time;
        EXPECT_FLOAT_EQ(instance.NodeValue(1), c.b) << c.time;
        EXPECT_FLOAT_EQ(instance.NodeValue(2), c.c) << c.time;
    }
    // An index outside the graph reads as 0, on either side.
    EXPECT_FLOAT_EQ(instance.NodeValue(3), 0.0f);
    EXPECT_FLOAT_EQ(instance.NodeValue(-1), 0.0f);
    instance.StopAnimation();
    instance.Update();
    // C's own curve is 0.5 at all times, so 0 here means the stopped animation no longer
    // contributes.
    EXPECT_FLOAT_EQ(instance.NodeValue(2), 0.0f);
}

TEST(FaceKitInstance, AnAnimationFinishesPastItsEndUnlessHeld) {
    FxActor actor = GraphActor();
    FxActorInstance instance;
    EXPECT_FALSE(instance.StartAnimation("", "Rise"));  // not bound
    instance.Bind(&actor);
    EXPECT_FALSE(instance.StartAnimation("Default", "Fall"));
    EXPECT_FALSE(instance.StartAnimation("Other", "Rise"));
    EXPECT_TRUE(instance.IsFinished());
    ASSERT_TRUE(instance.StartAnimation("Default", "Rise"));
    instance.Tick(0.0, 0.99f);
    instance.Update();
    instance.EndUpdate();
    EXPECT_FALSE(instance.IsFinished());
    // A negative time is not held at the start: A reads 1, its value at the duration, rather than
    // 0.
    instance.Tick(0.0, -1.0f);  // past the end: evaluated at the end
    instance.Update();
    EXPECT_FLOAT_EQ(instance.NodeValue(0), 1.0f);
    // Node values are read before EndUpdate, since after it the finished instance has no current
    // animation.
    instance.EndUpdate();
    EXPECT_TRUE(instance.IsFinished());
    EXPECT_EQ(instance.CurrentAnimation(), nullptr);

    // Ticked at its duration exactly, it is past its end.
    ASSERT_TRUE(instance.StartAnimation("Default", "Rise"));
    instance.Tick(0.0, 1.0f);
    instance.Update();
    instance.EndUpdate();
    EXPECT_TRUE(instance.IsFinished());
    ASSERT_TRUE(instance.StartAnimation("Default", "Rise"));
    // Stopping finishes the instance at once, with no Tick or EndUpdate in between.
    instance.StopAnimation();
    EXPECT_TRUE(instance.IsFinished());

    // The third argument holds the animation: three times its duration later it is still not
    // finished.
    ASSERT_TRUE(instance.StartAnimation("Default", "Rise", true));
    instance.Tick(5.0, 3.0f);
    instance.Update();
    instance.EndUpdate();
    EXPECT_FALSE(instance.IsFinished());
    EXPECT_TRUE(instance.IsHeld());
    EXPECT_DOUBLE_EQ(instance.ProgramTime(), 5.0);
}

std::atomic<int> g_allocations{0};
std::atomic<int> g_releases{0};
// The number of threads inside either callback. Both share it, so an allocation overlapping a
// release is caught too.
std::atomic<int> g_inside{0};
std::atomic<bool> g_overlap{false};

void* CountingAllocate(size_t bytes, void* user) {
    // fetch_add returns the count before the increment, so anything but 0 means another thread is
    // already inside.
    if (g_inside.fetch_add(1) != 0) g_overlap = true;
    ++*static_cast<std::atomic<int>*>(user);
    ++g_allocations;
    void* memory = std::malloc(bytes);
    g_inside.fetch_sub(1);
    return memory;
}

void CountingRelease(void* memory, void*) {
    if (g_inside.fetch_add(1) != 0) g_overlap = true;
    ++g_releases;
    std::free(memory);
    g_inside.fetch_sub(1);
}

// Instances made and dropped on four threads at once: every allocation goes through the callbacks, one
// at a time, and every one is given back.
TEST(FaceKitMemory, CallbacksServeEveryThreadUnderOneLock) {
    std::atomic<int> byUser{0};
    facekit::SetMemoryCallbacks({&CountingAllocate, &CountingRelease, &byUser});
    EXPECT_TRUE(facekit::HasMemoryCallbacks());
    const size_t live = facekit::LiveAllocations();
    FxActor actor = GraphActor();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&actor] {
            for (int i = 0; i < 200; ++i) {
                FxActorInstance instance;
                instance.Bind(&actor);
                instance.Bind(&actor);
            }
        });
    // The threads use the actor by reference and the counters are compared exactly, so all must
    // have ended first.
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads x 200 instances x 2 binds = 1600, one allocation per Bind. The second Bind gives
    // back the first block and the instance's end the second, so the releases match.
    EXPECT_EQ(g_allocations.load(), 1600);
    EXPECT_EQ(byUser.load(), 1600);
    EXPECT_EQ(g_releases.load(), 1600);
    EXPECT_FALSE(g_overlap.load());
    EXPECT_EQ(facekit::LiveAllocations(), live);
    facekit::SetMemoryCallbacks({});
    EXPECT_FALSE(facekit::HasMemoryCallbacks());
    facekit::Free(nullptr);
    EXPECT_EQ(facekit::LiveAllocations(), live);
}

void* DirtyAllocate(size_t bytes, void*) {
    void* memory = std::malloc(bytes);
    // Four bytes of 0x7F read as a float of about 3.4e38, so a value left uncleared cannot pass
    // for 0.
    std::memset(memory, 0x7F, bytes);
    return memory;
}

void PlainRelease(void* memory, void*) {
    std::free(memory);
}

// Memory comes from the callbacks as it is: a bound instance's values start at 0 before any update.
TEST(FaceKitMemory, ABoundInstanceStartsFromZero) {
    facekit::SetMemoryCallbacks({&DirtyAllocate, &PlainRelease, nullptr});
    FxActor actor = GraphActor();
    {
        FxActorInstance instance;
        instance.Bind(&actor);
        ASSERT_EQ(instance.NodeCount(), 3u);
        for (int32_t n = 0; n < 3; ++n)
            EXPECT_EQ(instance.NodeValue(n), 0.0f) << n;
    }
    // The inner scope has ended the instance by now, so its memory went back through PlainRelease
    // before the callbacks are removed.
    facekit::SetMemoryCallbacks({});
}

TEST(FaceKitRegistry, ActorsAreFoundByNameWhileRegistered) {
    FxActor actor = GraphActor();
    EXPECT_EQ(facekit::FindActor("Graph"), nullptr);
    // The registry hands back this same address, so the actor is unregistered before it goes out
    // of scope.
    facekit::RegisterActor(&actor);
    EXPECT_EQ(facekit::FindActor("Graph"), &actor);
    EXPECT_EQ(actor.FindNode("C"), 2);
    EXPECT_EQ(actor.FindNode("D"), -1);
    facekit::UnregisterActor(&actor);
    EXPECT_EQ(facekit::FindActor("Graph"), nullptr);
}

}  // namespace
