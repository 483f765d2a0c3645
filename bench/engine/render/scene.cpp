// Scene data hot paths: the world-matrix update of a 10^4-node hierarchy with 1% of its nodes changed
// against the full recomputation, and instance streaming (instances added to a scene per millisecond).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"

namespace {

// The library's singletons, made once for the program.
struct Library {
    // The order matters: the classes are registered first, and the message queue and resource
    // manager are used only after PreInit.
    Library() {
        oxGfxRegisterSceneLibrary();
        oxGfxGenericLib::PreInit();
        // Nothing here can run without the queue, and there is no benchmark state yet to report an
        // error to.
        if (g_GfxMessageQueue->Init(4 * 1024 * 1024, 4096) != 0) std::abort();
        RegisterLibraryMessageGenerators(*g_GfxMessageQueue);
        oxGfxAlignedVector<oxGfxInitParams::PoolSize> sizes;
        // Leaves ample room: the tree takes 10001 nodes (1 + 100 + 9900) and the streaming
        // benchmark 1000 instances.
        sizes.PushBack({oxGfxNode::kType, 20000});
        sizes.PushBack({oxGfxInstance::kType, 20000});
        g_GfxResourceManager->Init(sizes);
    }
    // Uses the resource manager directly, so Lib() must have run first. The cast is unchecked and
    // relies on T::kType naming the class T.
    template <class T>
    static T* Make() {
        return static_cast<T*>(
            g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxDefaultContext, T::kType));
    }
};

// Built on the first call, so nothing is set up before main.
Library& Lib() {
    static Library library;
    return library;
}

// A root with 100 children of 99 leaves each: 10^4 nodes.
struct Tree {
    Tree() {
        Lib();
        root = Library::Make<oxGfxNode>();
        for (int i = 0; i < 100; ++i) {
            oxGfxNode* branch = Library::Make<oxGfxNode>();
            branch->SetParent(root);
            for (int j = 0; j < 99; ++j) {
                oxGfxNode* leaf = Library::Make<oxGfxNode>();
                leaf->SetParent(branch);
                // Only leaves are listed, 9900 of them, so the random changes never touch a branch
                // or the root and each one dirties a single node.
                leaves.push_back(leaf);
            }
        }
        hierarchy = Library::Make<oxGfxHierarchy>();
        hierarchy->AddRef();
        hierarchy->SetRoot(root);
        // Computes the matrices once here, so the first timed update does not pay for a whole new
        // tree.
        hierarchy->UpdateWorldMatrices(1, root);
    }
    oxGfxNode* root = nullptr;
    oxGfxHierarchy* hierarchy = nullptr;
    std::vector<oxGfxNode*> leaves;
};

// Both hierarchy benchmarks share this tree, and the matrices set by one remain for the other.
Tree& TheTree() {
    static Tree tree;
    return tree;
}

void BM_HierarchyUpdateOnePercentDirty(benchmark::State& state) {
    Tree& tree = TheTree();
    uint32_t s = 1;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            // A linear congruential step that relies on unsigned wrap-around. From 1 it gives
            // 2745024, whose upper half is 41, so the first leaf changed is number 41. A leaf can
            // come up twice, so 100 is the most that change.
            s = s * 214013 + 2531011;
            oxGfxNode* leaf = tree.leaves[(s >> 16) % tree.leaves.size()];
            tree.hierarchy->SetLocalMatrixInSet(1, leaf->link[1].index, Mat44SetTranslation({1, 2, 3, 1}));
        }
        tree.hierarchy->UpdateWorldMatrices(1, tree.root);
    }
    benchmark::DoNotOptimize(tree.hierarchy->world[1][5]);
    // Counts the tree's nodes, not the changed ones, so the rate can be set against
    // BM_HierarchyUpdateAll.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_HierarchyUpdateOnePercentDirty)->Unit(benchmark::kMicrosecond);

// The alternative: every node recomputed each frame.
void BM_HierarchyUpdateAll(benchmark::State& state) {
    Tree& tree = TheTree();
    for (auto _ : state) {
        // Setting the root's matrix is enough to recompute everything, since all the other nodes
        // descend from it.
        tree.hierarchy->SetLocalMatrixInSet(1, tree.root->link[1].index, kMat44Identity);
        tree.hierarchy->UpdateWorldMatrices(1, tree.root);
    }
    benchmark::DoNotOptimize(tree.hierarchy->world[1][5]);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_HierarchyUpdateAll)->Unit(benchmark::kMicrosecond);

// A clock that stands still, so the streaming time budget is never used up and does not cut a
// batch short.
struct Unbounded : oxGfxStreamClock {
    double Elapsed() const override { return 0.0; }
};

void BM_InstanceStreaming(benchmark::State& state) {
    Lib();
    constexpr int kBatch = 1000;
    oxGfxScene* scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
    scene->streamingBudget[0] = scene->streamingBudget[1] = 1.0;
    std::vector<oxGfxInstance*> instances;
    for (int i = 0; i < kBatch; ++i) {
        instances.push_back(Library::Make<oxGfxInstance>());
        // The benchmark's own reference keeps the instances alive through scene->Clear(), so the
        // same ones can be added again.
        instances.back()->AddRef();
    }
    Unbounded clock;
    for (auto _ : state) {
        state.PauseTiming();
        for (oxGfxInstance* instance : instances)
            PostSceneAddMessage(scene, instance);
        // Posted after the add messages, which Process then handles on this thread, all outside
        // the timed part.
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
        state.ResumeTiming();
        scene->StreamInstances(clock);
        state.PauseTiming();
        // Empties the scene, so that the next iteration again streams the full 1000.
        scene->Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);  // per second: divide by 1000 for per millisecond
    for (oxGfxInstance* instance : instances)
        ReleaseGfxResource(instance);
}
BENCHMARK(BM_InstanceStreaming)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
