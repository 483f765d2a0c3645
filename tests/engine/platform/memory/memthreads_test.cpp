/*
 * Stress-tests three allocation paths that share one memory library. The main thread sets up the
 * library, the work master and the pool before any thread starts, and reads the counters only
 * after joining them all. Each thread tracks its live blocks in a private list and drains it
 * before returning, so the in-use counts must end at zero.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/memmaster.h"

namespace {

// Eight threads allocate and free at random through MemAlloc/MemFree, a shared named pool and the
// default range allocator; every block carries its owner's stamp, checked when it is freed.
TEST(MemoryThreads, EightThreadsMixAllocationsSafely) {
    ASSERT_TRUE(g_MemoryLib.Init());
    ASSERT_TRUE(MemInitWorkMaster(64u << 20));
    g_oxMemWork.strategy = oxMemMasterDef::kFirstFit;
    MemSetDefaultMaster(&g_oxMemWork);
    CDynPoolBase* shared = g_MemoryLib.CreatePool("Shared", 32, CAllocatorParams{1, 0});
    ASSERT_NE(shared, nullptr);
    CAllocator* ranges = g_MemoryLib.DefaultAllocator();

    constexpr int kThreads = 8;
    constexpr int kSteps = 100000;
    // Sized before the threads start and indexed by thread id: each thread writes only its own
    // element, so the counters need no lock.
    std::vector<int> failures(kThreads, 0);
    auto run = [&](int id) {
        struct Live {
            uint8_t* p;
            uint32_t size;
            int kind;
        };
        std::vector<Live> live;
        uint32_t seed = 777 + id;
        auto next = [&seed] {
            // Seeded from the id, so a thread's draws repeat from run to run although the
            // interleaving does not. Results span 0 to 32767, enough for the modulus 20000 below.
            seed = seed * 214013 + 2531011;
            return (seed >> 16) & 0x7FFF;
        };
        auto release = [&](size_t i) {
            // Copied before the last entry overwrites slot i; the swap keeps removal
            // constant-time, and order does not matter.
            Live l = live[i];
            if (l.p[0] != id || l.p[l.size - 1] != id) ++failures[id];
            if (l.kind == 1)
                shared->Free(l.p);
            else
                MemFree(l.p);  // master blocks and range-allocator blocks alike
            live[i] = live.back();
            live.pop_back();
        };
        for (int step = 0; step < kSteps; ++step) {
            // An empty list forces an allocation, which also keeps the modulus in the else branch
            // from being zero; 64 live blocks force a free.
            if (live.size() < 64 && (live.empty() || next() % 2)) {
                int kind = static_cast<int>(next() % 3);
                uint32_t size = kind == 1 ? 32 : 1 + next() % (kind == 0 ? 4096 : 20000);
                void* p = kind == 0   ? MemAlloc(size)
                          : kind == 1 ? shared->Alloc()
                                      : ranges->Alloc(size, 0, nullptr, 0);
                if (!p) {
                    ++failures[id];
                    continue;
                }
                auto* bytes = static_cast<uint8_t*>(p);
                bytes[0] = bytes[size - 1] = static_cast<uint8_t>(id);
                live.push_back({static_cast<uint8_t*>(p), size, kind});
            } else {
                release(next() % live.size());
            }
        }
        while (!live.empty())
            release(live.size() - 1);
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back(run, id);
    for (std::thread& t : threads)
        t.join();

    for (int id = 0; id < kThreads; ++id)
        EXPECT_EQ(failures[id], 0) << id;
    EXPECT_TRUE(g_oxMemWork.CheckLocked());
    EXPECT_EQ(g_oxMemWork.InUseCount(), 0u);
    EXPECT_EQ(shared->GetCount(2), 0u);
    EXPECT_EQ(static_cast<CDynAllocator*>(ranges)->GetBlockCount(CBlockDescFree::kInUse), 0u);

    // Unset first, so the default never points at a destroyed master.
    MemSetDefaultMaster(nullptr);
    g_oxMemWork.Destroy();
    EXPECT_TRUE(g_MemoryLib.Term());
}

}  // namespace
