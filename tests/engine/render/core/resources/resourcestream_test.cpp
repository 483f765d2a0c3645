// Deferred loads: the per-frame streaming step of the resource manager.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/initparams.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

using restest::Name;
using restest::RecordImage;
using restest::RootOf;
using restest::TestResource;

// Points the test type's order list at a member and gives both budgets a full second, so that
// timing cuts a step short only where a test lowers them.
class StreamingTest : public restest::ResourceTest {
  protected:
    // The base constructor has already cleared the order pointer, so it has to be set here, after
    // that reset.
    StreamingTest() {
        TestResource::deferredOrder = &order;
        manager->SetStreamingBudgets(1.0, 1.0);
    }
    // The in-game flag and the logging switch are globals that tests change, so they are put back
    // for the tests that follow.
    ~StreamingTest() override {
        g_GfxGenericLib->inGame = 1;
        if (oxGfxInitParams* settings = GetGfxConfig()) settings->logStreamingTimes = 0;
    }
    // A resource loaded from its record, written into `image`, whose load defers to the streaming step.
    TestResource* LoadedDeferred(const char* name, std::vector<uint8_t>& image) {
        // With both answers set, the load queues a link request for itself and reports a deferral.
        // They stay set for later loads in the test, and the image must outlive the queued
        // request.
        TestResource::nextLoadResult = kGfxDeferred;
        TestResource::nextQueuesLink = true;
        image = RecordImage(TestResource::kType, Name(name));
        return static_cast<TestResource*>(manager->GetOrLoadResource(0, RootOf(image), kGfxDefaultContext));
    }
    // Skips the record load: the resource is queued with an empty node, and the name must be
    // unused because a duplicate creation returns null.
    TestResource* Queued(const char* name) {
        TestResource* resource = Create(name);
        EXPECT_EQ(manager->AddLinkRequest(resource, oxXMBNode()), 0u);
        return resource;
    }

    std::vector<const TestResource*> order;
};

TEST_F(StreamingTest, ALoadThatDefersStaysNotLoadedUntilTheFrameStepRunsIt) {
    std::vector<uint8_t> image;
    TestResource* resource = LoadedDeferred("tree", image);
    ASSERT_NE(resource, nullptr);
    EXPECT_FALSE(resource->IsLoaded());
    // The request was queued by the resource's own load, not by the manager in reaction to the
    // deferred result.
    EXPECT_EQ(manager->PendingLinkRequests(), 1u);
    EXPECT_EQ(manager->ProcessLinkRequests(), 0u);
    EXPECT_TRUE(resource->IsLoaded());
    EXPECT_EQ(resource->deferredNodeName, "Record");  // the request carried a copy of the record's node
    EXPECT_EQ(manager->PendingLinkRequests(), 0u);
    EXPECT_EQ(manager->AddLinkRequest(nullptr, oxXMBNode()), 1u);
}

TEST_F(StreamingTest, RequestsRunInOrderAndARequeuedResourceRunsTwice) {
    TestResource* a = Queued("a");
    TestResource* b = Queued("b");
    TestResource* c = Queued("c");
    manager->AddLinkRequest(a, oxXMBNode());
    manager->ProcessLinkRequests();
    // Each call adds its own entry at the end, so the queue holds a, b, c, a; a second request is
    // not merged with the first.
    EXPECT_EQ(order, (std::vector<const TestResource*>{a, b, c, a}));
    EXPECT_EQ(a->deferredLoads, 2);
}

TEST_F(StreamingTest, TheBudgetBoundsTheFrameButOneRequestAlwaysRuns) {
    struct Case {
        const char* what;
        double budget;
        int requests;
        int milliseconds;
        int ran;
    };
    // Budgets are in seconds. In the middle case the first request takes 5 ms, which uses up the 1
    // ms budget, so 1 runs and 2 stay pending. A budget of 0 is the exception that does not let
    // even one run.
    const Case cases[] = {
        {"budget 0 runs nothing", 0.0, 2, 0, 0},
        {"a 5 ms request with a 1 ms budget runs alone", 0.001, 3, 5, 1},
        {"a large budget runs everything", 1.0, 3, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        order.clear();
        // Both budgets get the same value, so the in-game flag has no influence on the result.
        manager->SetStreamingBudgets(c.budget, c.budget);
        // The sleep lasts at least the time given, so a slow machine cannot turn the 5 ms case
        // into one that fits its budget.
        for (int i = 0; i < c.requests; ++i)
            Queued((std::string(c.what) + std::to_string(i)).c_str())->deferredMilliseconds = c.milliseconds;
        manager->ProcessLinkRequests();
        EXPECT_EQ(static_cast<int>(order.size()), c.ran);
        EXPECT_EQ(manager->PendingLinkRequests(), static_cast<uint32_t>(c.requests - c.ran));
        manager->SetStreamingBudgets(1.0, 1.0);
        for (const TestResource* r : order)
            EXPECT_TRUE(r->IsLoaded());
        // Runs after the checks, because it appends the leftover resources to the order list,
        // which the next case clears.
        manager->ProcessLinkRequests();  // the rest, for the next case
    }
}

TEST_F(StreamingTest, TheInGameFlagChoosesTheBudget) {
    // The first budget applies in game and the second out of game, so the same request waits in
    // one mode and runs in the other.
    manager->SetStreamingBudgets(0.0, 1.0);
    Queued("out of game");
    g_GfxGenericLib->inGame = 1;
    manager->ProcessLinkRequests();
    EXPECT_EQ(order.size(), 0u);
    g_GfxGenericLib->inGame = 0;
    manager->ProcessLinkRequests();
    EXPECT_EQ(order.size(), 1u);
}

TEST_F(StreamingTest, AFailedDeferredLoadStaysVisible) {
    TestResource* resource = Queued("broken texture");
    resource->deferredResult = kGfxFailed;
    manager->ProcessLinkRequests();
    // The resource can still be read, so a failed deferred load does not destroy it, unlike a
    // failed immediate load of a new record.
    EXPECT_EQ(resource->deferredLoads, 1);
    EXPECT_FALSE(resource->IsLoaded());
    EXPECT_EQ(CreationFailures(), 1);
    EXPECT_TRUE(ChannelHas("oxGfxResourceManager::ProcessLinkRequests() - Deferred load of resource"));
}

TEST_F(StreamingTest, TheRequestsOfADestroyedResourceAreDropped) {
    TestResource* doomed = Queued("doomed");
    TestResource* kept = Queued("kept");
    manager->AddLinkRequest(doomed, oxXMBNode());
    EXPECT_EQ(manager->PendingLinkRequests(), 3u);
    EXPECT_EQ(ReleaseGfxResource(doomed), 0);  // destroyed
    // Both requests of the destroyed resource go, the one before and the one after the kept one;
    // either would otherwise run on a dangling pointer.
    EXPECT_EQ(manager->PendingLinkRequests(), 1u);
    manager->ProcessLinkRequests();
    EXPECT_EQ(order, (std::vector<const TestResource*>{kept}));
}

// A bank gives its file's memory back while another holder keeps one of its resources: the queued load
// that would read that memory goes, the others stay, and the resource is left failed to load.
TEST_F(StreamingTest, LoadsThatReadMemoryAboutToGoAreDropped) {
    std::vector<uint8_t> going, staying;
    TestResource* orphan = LoadedDeferred("going", going);
    ASSERT_NE(orphan, nullptr);
    orphan->AddRef();  // the other holder
    TestResource* kept = LoadedDeferred("staying", staying);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(manager->PendingLinkRequests(), 2u);

    // The record's image has to lie wholly inside the given range: one byte less and the request
    // stays queued.
    EXPECT_EQ(manager->DropLinkRequestsReading(going.data(), going.size() - 1), 0u);  // short of its end
    EXPECT_EQ(manager->DropLinkRequestsReading(going.data(), going.size()), 1u);
    EXPECT_EQ(manager->PendingLinkRequests(), 1u);
    EXPECT_FALSE(orphan->IsLoaded());
    // The load can no longer happen, so the resource is marked failed instead of looking as if it
    // were still waiting.
    EXPECT_TRUE(orphan->State() & kGfxResourceLoadFailed);
    manager->ProcessLinkRequests();
    EXPECT_EQ(order, (std::vector<const TestResource*>{kept}));
    EXPECT_TRUE(kept->IsLoaded());
    ReleaseGfxResource(orphan);
}

TEST_F(StreamingTest, TerminateAllEmptiesTheQueueWithoutRunningIt) {
    TestResource* held = Queued("held");
    // The reference keeps the resource alive through the teardown, so its counter can be read
    // afterwards.
    held->AddRef();
    manager->TerminateAll();
    EXPECT_EQ(manager->PendingLinkRequests(), 0u);
    EXPECT_EQ(held->deferredLoads, 0);
}

TEST_F(StreamingTest, TheStreamingTimeIsLoggedOnlyWhenAskedAndWhenTheStepTookTime) {
    // Only the fixed beginning is compared, since the measured time that follows differs between
    // runs.
    const char* line = "Streaming : Frame #0, zuDidozuvo VRAM streaming time : ";
    Queued("quick");
    manager->ProcessLinkRequests();
    Queued("slow")->deferredMilliseconds = 2;
    manager->ProcessLinkRequests();
    EXPECT_FALSE(ChannelHas(line));  // not asked for
    GetGfxConfig()->logStreamingTimes = 1;
    manager->ProcessLinkRequests();  // nothing queued: no step
    // The sleep guarantees that the step takes measurable time, which the log line requires.
    Queued("slow again")->deferredMilliseconds = 2;
    manager->ProcessLinkRequests();
    EXPECT_TRUE(ChannelHas(line));
}

// The main thread queues loads while the render thread works them off.
TEST_F(StreamingTest, LoadsQueuedFromAnotherThreadAllRunOnce) {
    // All resources are created before the producer starts, so queueing is the only manager call
    // made from the second thread.
    constexpr int kResources = 200;
    std::vector<TestResource*> resources;
    for (int i = 0; i < kResources; ++i)
        resources.push_back(Create(("streamed " + std::to_string(i)).c_str()));
    TestResource::deferredOrder = nullptr;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (TestResource* resource : resources)
            manager->AddLinkRequest(resource, oxXMBNode());
        done.store(true);
    });
    // The order of the two reads matters. Once done is seen as true no request can be added, so a
    // count of 0 read after it is final. Read the other way round, a request could slip in between
    // the two and be missed.
    while (!done.load() || manager->PendingLinkRequests() > 0)
        manager->ProcessLinkRequests();
    producer.join();
    for (TestResource* resource : resources) {
        EXPECT_EQ(resource->deferredLoads, 1);
        EXPECT_TRUE(resource->IsLoaded());
    }
}

}  // namespace
