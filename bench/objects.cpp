// The object model's hot paths: class look-ups by code (scanned below 32 classes, halved from 32) against
// std::lower_bound over the same sorted array of descriptors, and a frame's five update passes over 10^4
// clients against walking a std::vector of the same clients.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/manager.h"

namespace {

// Holds n classes, registered and built into the registry, with keys to look up. The descriptors
// are registered in place, so infos is sized at the start and must not grow.
struct Classes {
    explicit Classes(uint32_t n) : infos(n) {
        for (uint32_t i = 0; i < n; ++i) {
            // 7919 is prime and divides none of the sizes used, so the remainders visit 0 to n - 1
            // once each: codes are distinct but registered out of order. With n = 16, i = 1 gives
            // 15 and the code 0x4100001E.
            infos[i].code = 0x41000000u + (i * 7919u % n) * 2u;
            registry.Register(infos[i]);
            codes.push_back(infos[i].code);
        }
        registry.Build();
        std::sort(codes.begin(), codes.end());
        uint32_t s = 1;
        for (int i = 0; i < 1024; ++i) {
            s = s * 214013u + 2531011u;
            // Keys come from registered codes, so each look-up finds its class; repeats are
            // possible. The first s is 2745024, which shifted gives 10722, and with n = 16 picks
            // codes[2].
            keys.push_back(codes[(s >> 8) % n]);
        }
    }
    ~Classes() { registry.Free(); }

    std::vector<CMsgClassInfo> infos;
    CClassRegistry<CMsgClassInfo> registry;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> keys;  // registered codes in a scrambled order
};

void BM_RegistryFind(benchmark::State& state) {
    Classes classes(static_cast<uint32_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 1024 keys, which works because that count is a power
        // of two.
        benchmark::DoNotOptimize(classes.registry.Find(classes.keys[i++ & 1023]));
    }
}
BENCHMARK(BM_RegistryFind)->Arg(16)->Arg(31)->Arg(32)->Arg(134)->Arg(10000);

void BM_StdLowerBound(benchmark::State& state) {
    Classes classes(static_cast<uint32_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        uint32_t key = classes.keys[i++ & 1023];
        CMsgClassInfo* const* first = classes.registry.Array();
        CMsgClassInfo* const* last = first + classes.infos.size();
        // Gives the first class whose code is not below the key, so the code must still be
        // compared, after ruling out the end.
        auto found = std::lower_bound(
            first, last, key, [](const CMsgClassInfo* info, uint32_t code) { return info->code < code; });
        benchmark::DoNotOptimize(found != last && (*found)->code == key ? found : nullptr);
    }
}
BENCHMARK(BM_StdLowerBound)->Arg(16)->Arg(31)->Arg(32)->Arg(134)->Arg(10000);

class CountingClient : public CManagerClient {
  public:
    using CManagerClient::CManagerClient;
    void PreUpdate() override { ++work; }
    void EarlyUpdate() override { ++work; }
    void MidUpdate() override { ++work; }
    void Manage() override { ++work; }
    void PostUpdate() override { ++work; }
    uint32_t work = 0;
};

constexpr uint32_t kClients = 10000;

void BM_FivePasses(benchmark::State& state) {
    g_MemoryLib.Init();
    // One node for each client in each list, since every client joins them all below.
    PointerNodePool().Create(kClients * kClientLists, sizeof(PooledListNode));
    {
        CManager manager(17, "g_EntityManager");
        std::vector<std::unique_ptr<CountingClient>> clients;
        for (uint32_t i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<CountingClient>(&manager));
            // Keys run from 0 to 96 and start over, so clients arrive unsorted and with many ties.
            clients.back()->SetListSortKey(static_cast<float>(i % 97));
            for (uint32_t k = 0; k < kClientLists; ++k)
                clients.back()->JoinList(k);
        }
        for (auto _ : state) {
            manager.UpdatePass0();
            manager.UpdatePass1();
            manager.UpdatePass2();
            manager.UpdatePass3();
            manager.UpdatePass4();
            // Inside the timed loop, so flushing counts as part of the frame.
            manager.FlushPending();
        }
        state.SetItemsProcessed(state.iterations() * kClients * kClientLists);
        clients.clear();
    }
    PointerNodePool().Destroy();
    g_MemoryLib.Term();
}
BENCHMARK(BM_FivePasses);

void BM_FivePassesOverVectors(benchmark::State& state) {
    std::vector<std::unique_ptr<CountingClient>> clients;
    std::vector<CountingClient*> lists[kClientLists];
    for (uint32_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<CountingClient>());
        for (auto& list : lists)
            list.push_back(clients.back().get());
    }
    // Hook k serves list k, so kClientLists can't exceed these five entries. Calls through these
    // pointers are still virtual and reach CountingClient's overrides.
    void (CManagerClient::*hooks[])() = {&CManagerClient::PreUpdate, &CManagerClient::EarlyUpdate,
                                         &CManagerClient::MidUpdate, &CManagerClient::Manage,
                                         &CManagerClient::PostUpdate};
    for (auto _ : state) {
        for (uint32_t k = 0; k < kClientLists; ++k)
            for (CountingClient* client : lists[k])
                (client->*hooks[k])();
    }
    state.SetItemsProcessed(state.iterations() * kClients * kClientLists);
}
BENCHMARK(BM_FivePassesOverVectors);

}  // namespace

BENCHMARK_MAIN();
