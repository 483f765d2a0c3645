/*
 * Builds animation graph commands in place inside fixed-size pools and gives them back. One table
 * ties each command kind to its pool, element size and constructor; creation and release both go
 * through it, so its row order must match the pool order. A request is counted before its pool is
 * tried, and release finds the pool again from the command's own type. The counters have no lock
 * here.
 */
#include "game/objects/actors/anim_cmd_factory.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/platform/memory/poolengine.h"

namespace {

constexpr uint32_t kAlign = alignof(std::max_align_t);

// Rounds up to a multiple of kAlign, so elements laid end to end stay aligned. With an alignment
// of 16, 40 bytes become 48 and 48 stay 48.
constexpr uint32_t Widened(size_t size) {
    return static_cast<uint32_t>((size + kAlign - 1) / kAlign * kAlign);
}

template <class T>
oxAnmCmd* Construct(void* element) {
    return new (element) T();
}

struct KindInfo {
    uint32_t commandKind;
    uint32_t size;
    oxAnmCmd* (*construct)(void*);
};

// Row i describes pool i, in EAnimCmdPoolKind order and not by command kind: kind 8 sits in row 2,
// kind 7 in row 3. A missing row would compile as zeros with a null constructor.
constexpr KindInfo kKinds[kAnimCmdPoolKinds] = {
    {0, Widened(sizeof(oxAnmCmdPlay)), &Construct<oxAnmCmdPlay>},
    {1, Widened(sizeof(oxAnmCmdPlayWeighted)), &Construct<oxAnmCmdPlayWeighted>},
    {8, Widened(sizeof(oxAnmCmdLayers)), &Construct<oxAnmCmdLayers>},
    {7, Widened(sizeof(oxAnmCmdGroup)), &Construct<oxAnmCmdGroup>},
    {9, Widened(sizeof(oxAnmCmdSetVar)), &Construct<oxAnmCmdSetVar>},
    {10, Widened(sizeof(oxAnmCmdSwitch)), &Construct<oxAnmCmdSwitch>},
    {11, Widened(sizeof(oxAnmCmdWeightsFromVar)), &Construct<oxAnmCmdWeightsFromVar>},
    {12, Widened(sizeof(oxAnmCmdBoneWeights)), &Construct<oxAnmCmdBoneWeights>},
    {kAnmCmdMixTransType, Widened(sizeof(oxAnmCmdMixTrans)), &Construct<oxAnmCmdMixTrans>},
};

// The strictest alignment among the classes: an element must start on it.
constexpr size_t kClassAlign =
    std::max({alignof(oxAnmCmdPlay), alignof(oxAnmCmdPlayWeighted), alignof(oxAnmCmdLayers),
              alignof(oxAnmCmdGroup), alignof(oxAnmCmdSetVar), alignof(oxAnmCmdSwitch),
              alignof(oxAnmCmdWeightsFromVar), alignof(oxAnmCmdBoneWeights), alignof(oxAnmCmdMixTrans)});
static_assert(kClassAlign <= kAlign, "widened elements keep every class aligned");

}  // namespace

uint32_t CAnimCmdFactory::ElementSize(uint32_t poolKind) {
    return poolKind < kAnimCmdPoolKinds ? kKinds[poolKind].size : 0;
}

// kAnimCmdPoolKinds doubles as "no pool": kind 12 gives 7, while kind 5 has no row and gives 9.
uint32_t CAnimCmdFactory::PoolKindOf(uint32_t commandKind) {
    for (uint32_t i = 0; i < kAnimCmdPoolKinds; ++i)
        if (kKinds[i].commandKind == commandKind) return i;
    return kAnimCmdPoolKinds;
}

// The pools are borrowed and must outlive the factory; they are indexed as one consecutive run of
// kAnimCmdPoolKinds.
CAnimCmdFactory::CAnimCmdFactory(CFixedPool* pools)
    : pools_(pools ? pools : &g_EnginePools.fixed[kPoolCmdPlay]) {}

CFixedPool* CAnimCmdFactory::Pool(uint32_t poolKind) const {
    return poolKind < kAnimCmdPoolKinds ? &pools_[poolKind] : nullptr;
}

// Needs a valid pool kind, as Pool's result is used unchecked; both callers see to that.
oxAnmCmd* CAnimCmdFactory::Build(uint32_t poolKind) {
    CFixedPool* pool = Pool(poolKind);
    // A pool made before its elements were widened (or not made) cannot hold the class.
    if (pool->ElementSize() < kKinds[poolKind].size) return nullptr;
    void* element = pool->Alloc();
    if (!element) return nullptr;
    // The element goes back before the refusal, or the pool would lose it for good.
    if (reinterpret_cast<uintptr_t>(element) % kClassAlign != 0) {
        pool->Free(element);
        return nullptr;
    }
    return kKinds[poolKind].construct(element);
}

oxAnmCmd* CAnimCmdFactory::Create(const uint8_t* node) {
    if (!node) return nullptr;
    uint32_t kind;
    // The kind is the 32-bit word at byte 4 of the node, copied out so the node needs no
    // alignment.
    std::memcpy(&kind, node + 4, 4);
    ++total_;
    // Cross-fades come only from CreateMixTrans: a node never names them.
    const uint32_t poolKind = kind == kAnmCmdMixTransType ? kAnimCmdPoolKinds : PoolKindOf(kind);
    if (poolKind == kAnimCmdPoolKinds) return nullptr;
    ++counters_[poolKind];
    return Build(poolKind);
}

oxAnmCmd* CAnimCmdFactory::CreateMixTrans() {
    ++total_;
    ++counters_[kAnimCmdMixTrans];
    return Build(kAnimCmdMixTrans);
}

// Takes back what Create counted. A refused request returned null, so its count stays: three
// requests on a pool of two leave Created at 3 and Outstanding at 2, then 1 and 0 once both
// commands are released.
void CAnimCmdFactory::Release(oxAnmCmd* command) {
    if (!command) return;
    --total_;
    const uint32_t poolKind = PoolKindOf(command->GetType());
    if (poolKind == kAnimCmdPoolKinds) return;
    --counters_[poolKind];
    command->~oxAnmCmd();
    Pool(poolKind)->Free(command);
}

uint32_t CAnimCmdFactory::Outstanding(uint32_t kind) const {
    const CFixedPool* pool = Pool(PoolKindOf(kind));
    return pool ? pool->Used() : 0;
}

// Asks the pools, not the counters, so refused requests do not show.
uint32_t CAnimCmdFactory::Outstanding() const {
    uint32_t total = 0;
    for (uint32_t i = 0; i < kAnimCmdPoolKinds; ++i)
        total += pools_[i].Used();
    return total;
}

CAnimCmdPoolSet::CAnimCmdPoolSet(uint32_t capacity) {
    for (uint32_t i = 0; i < kAnimCmdPoolKinds; ++i)
        pools_[i].Create(capacity, CAnimCmdFactory::ElementSize(i));
}

CAnimCmdPoolSet::~CAnimCmdPoolSet() {
    for (CFixedPool& pool : pools_)
        pool.Destroy();
}

// Built on the first call. The constructor just takes the pools' address, so the pools may be
// created later.
CAnimCmdFactory& AnimCmdFactory() {
    static CAnimCmdFactory factory;
    return factory;
}
