// The object model's hot paths: class look-ups by code (scanned below 32 classes, halved from 32) against
// std::lower_bound over the same sorted array of descriptors, and a frame's five update passes over 10^4
// clients against walking a std::vector of the same clients, and one carrier's update of 64 carried links
// of mixed carry flags against 64 plain matrix products. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/manager.h"

namespace {

// Times three hot paths of the object model, each beside a plain counterpart: finding a class by
// its code, five update passes over a manager's clients, and moving the entities that one carrier
// holds. Classes gives both look-up benchmarks the same descriptors and key order, and Placement
// gives both link benchmarks their matrices. The benchmarks that need engine pools start the
// memory library, create the pools, run in an inner block and then tear down in reverse, so the
// objects are gone before their pools.
struct Classes {
    // The vector gets its full size here because the registry's array holds pointers to its
    // elements, and growing it later could move them.
    explicit Classes(uint32_t n) : infos(n) {
        for (uint32_t i = 0; i < n; ++i) {
            // 7919 shares no factor with any n used below, so i * 7919 % n takes each value once:
            // the codes are distinct but arrive unsorted. With n = 16, i = 1 gives 15 and code
            // 0x4100001E, i = 2 gives 14 and code 0x4100001C.
            infos[i].code = 0x41000000u + (i * 7919u % n) * 2u;
            registry.Register(infos[i]);
            codes.push_back(infos[i].code);
        }
        registry.Build();
        std::sort(codes.begin(), codes.end());
        uint32_t s = 1;
        for (int i = 0; i < 1024; ++i) {
            // The fixed seed repeats the same key order on every run. The shift drops the low
            // bits, which have short periods in this kind of generator. The first draw is s =
            // 2745024, s >> 8 = 10722, which for n = 16 picks codes[2].
            s = s * 214013u + 2531011u;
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
        auto found = std::lower_bound(
            first, last, key, [](const CMsgClassInfo* info, uint32_t code) { return info->code < code; });
        // lower_bound returns the first code not less than the key, which need not be equal to it,
        // hence the second test. The end test comes first because last must not be dereferenced.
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
    PointerNodePool().Create(kClients * kClientLists, sizeof(PooledListNode));
    {
        CManager manager(17, "g_EntityManager");
        std::vector<std::unique_ptr<CountingClient>> clients;
        for (uint32_t i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<CountingClient>(&manager));
            // There are 97 distinct keys for 10000 clients, so the keys arrive as repeating ramps
            // and about 103 clients share each one.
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
            manager.FlushPending();
        }
        state.SetItemsProcessed(state.iterations() * kClients * kClientLists);
        // The clients were built on this manager, so they go while it still exists, and both go
        // before the node pool is destroyed.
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
    // Entry k is the hook run over lists[k], so the order here is the order of the passes. Calls
    // through these pointers are still virtual and reach CountingClient's overrides.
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

constexpr uint32_t kLinks = 64;

Mat44 Placement(uint32_t i) {
    Mat44 m = Mat44SetIdentity();
    MatrixPreRotateY(m, 0.1f * static_cast<float>(i));
    // The translation row, written after the rotation: i = 10 gives a turn of 1 radian at x = 2, z
    // = 1.
    m.r[3] = {static_cast<float>(i % 8), 1.0f, static_cast<float>(i / 8), 1.0f};
    return m;
}

// One carrier moving every frame with 64 carried entities whose links cycle through the carry flags:
// both axes, relative, position or rotation alone, keeping the carried entity's own position or
// orientation, and placed relative to the carrier's position.
void BM_UpdateCarriedLinks(benchmark::State& state) {
    static const uint32_t kFlags[8] = {0x6, 0x7, 0x3, 0x5, 0x2, 0x4, 0xE, 0x206};
    g_MemoryLib.Init();
    g_GameConfig.System.MaxCarriedEntities = kLinks;
    CreateAttachmentPools();
    {
        CEntity carrier;
        std::vector<std::unique_ptr<CEntity>> carried;
        for (uint32_t i = 0; i < kLinks; ++i) {
            carried.push_back(std::make_unique<CEntity>());
            carried.back()->worldMatrix = Placement(i);
            const Mat44 local = Placement(i + 1);
            // Every third link gets null in place of a local matrix. As 3 and 8 share no factor,
            // each flag value occurs both with and without one.
            carrier.CreateLink(*carried.back(), kFlags[i % 8], (i % 3) ? &local : nullptr, 0, 0, -1.0f, 0,
                               false);
        }
        uint32_t frame = 0;
        for (auto _ : state) {
            // The carrier gets a different matrix in each iteration, repeating after 64, so no
            // update finds it where the previous one left it.
            carrier.worldMatrix = Placement(++frame & 63);
            carrier.UpdateCarriedLinks();
            benchmark::DoNotOptimize(carried.back()->worldMatrix);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kLinks);
        // The links are undone while both entities and the attachment pools still exist.
        for (auto& entity : carried)
            carrier.UncarryEntity(*entity);
    }
    DestroyAttachmentPools();
    g_GameConfig.System = {};
    g_MemoryLib.Term();
}
BENCHMARK(BM_UpdateCarriedLinks)->Unit(benchmark::kMicrosecond);

// The least a carrier could do: one product of each link's local matrix with the carrier's matrix.
void BM_UpdateCarriedMat44Mul(benchmark::State& state) {
    // worlds has its full size before timing starts, so the loop only overwrites it and never
    // allocates.
    std::vector<Mat44> locals, worlds(kLinks);
    for (uint32_t i = 0; i < kLinks; ++i)
        locals.push_back(Placement(i + 1));
    uint32_t frame = 0;
    for (auto _ : state) {
        const Mat44 carrier = Placement(++frame & 63);
        for (uint32_t i = 0; i < kLinks; ++i)
            worlds[i] = Mat44Mul(locals[i], carrier);
        benchmark::DoNotOptimize(worlds.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinks);
}
BENCHMARK(BM_UpdateCarriedMat44Mul)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int result = bench::RunBothSettings({{"BM_RegistryFind", "BM_StdLowerBound"},
                                               {"BM_FivePasses", "BM_FivePassesOverVectors"},
                                               {"BM_UpdateCarriedLinks", "BM_UpdateCarriedMat44Mul"}});
    benchmark::Shutdown();
    return result;
}
