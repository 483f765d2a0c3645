// Message delivery through an entity: the class-chain check at depth 1 and 7, the running behaviour, the
// scripts (bound, answering no) and the entity's handler. Delivery must not touch the heap: every
// allocation during the timed loop fails the benchmark. The nearest alternative is a plain virtual call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Counted, then served by malloc as the library's own operator new is; its delete frees with free.
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

namespace {

class SilentScripts : public CScriptHandlers {
  public:
    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler&, EScriptEvent) override {}
    void SaveData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void RestoreData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void* AllocProxy(size_t) override { return nullptr; }
    void FreeProxy(void*) override {}
    bool OfferMessage(CScriptHandler&, CEntity*, CMsg&) override { return false; }
};

struct BenchEntity : CEntity {
    int32_t OnMsgHit(CEntity*, CMsgEntHit&) override { return 1; }
};
struct BenchBehavior : CEntityBehavior {
    int32_t OnMsgHit(CEntity*, CMsgEntHit&) override { return 0; }
};

// Arguments: the receiver's class-chain depth, and whether every script is bound.
void BM_SendHit(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const bool bound = state.range(1) != 0;
    SilentScripts scripts;
    SetScriptHandlers(&scripts);
    CEntityClassDesc chain[7];
    const CEntityClassDesc* leaf = &CEntity::s_ClassDesc;
    for (int i = 1; i < depth; ++i) {
        chain[i].code = MakeClassCode("CLS0") + static_cast<uint32_t>(i);
        chain[i].parent = const_cast<CEntityClassDesc*>(leaf);
        leaf = &chain[i];
    }
    BenchEntity entity;
    BenchBehavior behavior;
    entity.classDesc = leaf;
    behavior.classDesc = &CEntityBehavior::s_ClassDesc;
    entity.runningBehavior = &behavior;
    static int instance;
    for (CScriptHandler* handler :
         {&entity.primaryScript, &entity.secondaryScript, &behavior.primaryScript, &behavior.secondaryScript})
        handler->instance = bound ? &instance : nullptr;

    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        CMsgEntHit hit;
        benchmark::DoNotOptimize(hit.Send(nullptr, &entity));
    }
    if (g_allocations.load() != before) state.SkipWithError("message delivery allocated");
    SetScriptHandlers(nullptr);
}
BENCHMARK(BM_SendHit)->Args({1, 0})->Args({1, 1})->Args({7, 0})->Args({7, 1});

// The alternative: one virtual call straight to the handler.
void BM_VirtualCall(benchmark::State& state) {
    BenchEntity entity;
    CEntity* sender = nullptr;
    CMsgEntHit hit;
    BenchEntity* volatile receiver = &entity;
    for (auto _ : state)
        benchmark::DoNotOptimize(receiver->OnMsgHit(sender, hit));
}
BENCHMARK(BM_VirtualCall);

}  // namespace

BENCHMARK_MAIN();
