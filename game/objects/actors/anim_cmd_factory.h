// The game's command factory for animation graphs: the library's command classes built in place in the
// engine's fixed command pools (one per pooled kind: 0, 1, 7 to 12, and the cross-fades), with ten
// counters of commands created (per kind and in all) that also count the requests a full pool refused.
// Graphs compile with it once the animation stage has installed it.
#pragma once

#include <cstdint>

#include "engine/anim/graph/anm_cmd.h"
#include "engine/platform/memory/pool.h"

// The pooled kinds, in the order of the engine's command pools (kPoolCmdPlay ... kPoolCmdMixTrans).
enum EAnimCmdPoolKind : uint32_t {
    kAnimCmdPlay,      // command kind 0
    kAnimCmdBlendN,    // 1
    kAnimCmdMixer,     // 8
    kAnimCmdExec,      // 7
    kAnimCmdSetVar,    // 9
    kAnimCmdSwitch,    // 10
    kAnimCmdOperator,  // 11
    kAnimCmdFilter,    // 12
    kAnimCmdMixTrans,  // 666
    kAnimCmdPoolKinds
};

class CAnimCmdFactory final : public oxAnmCmdFactory {
  public:
    // The byte size a pool element needs to hold the command class of a pooled kind (its class's size,
    // rounded up to the largest alignment the allocator gives).
    static uint32_t ElementSize(uint32_t poolKind);
    // The pooled kind of a command kind (kAnmCmdMixTransType for cross-fades), or kAnimCmdPoolKinds.
    static uint32_t PoolKindOf(uint32_t commandKind);

    // Builds in `pools` (kAnimCmdPoolKinds pools in the order above); null: the engine's command pools.
    explicit CAnimCmdFactory(CFixedPool* pools = nullptr);
    ~CAnimCmdFactory() override = default;
    CAnimCmdFactory(const CAnimCmdFactory&) = delete;
    CAnimCmdFactory& operator=(const CAnimCmdFactory&) = delete;

    // A command for the node's kind, or null: a kind without a class here (2 to 6, above 12), a full pool,
    // or a pool whose elements cannot hold the class. Every request counts in the total, a pooled one in
    // its kind's counter too.
    oxAnmCmd* Create(const uint8_t* node) override;
    oxAnmCmd* CreateMixTrans() override;
    // Destroys a pooled command and returns it to its pool, taking it off its counters.
    void Release(oxAnmCmd* command) override;

    // Commands of a kind (kAnmCmdMixTransType for cross-fades) in use; all kinds together.
    uint32_t Outstanding(uint32_t kind) const;
    uint32_t Outstanding() const;
    // The counters: created commands of a pooled kind (requests refused included, released ones taken
    // off) and the total of every request.
    int32_t Created(uint32_t poolKind) const {
        return poolKind < kAnimCmdPoolKinds ? counters_[poolKind] : 0;
    }
    int32_t CreatedTotal() const { return total_; }

  private:
    oxAnmCmd* Build(uint32_t poolKind);
    CFixedPool* Pool(uint32_t poolKind) const;

    CFixedPool* pools_;
    int32_t counters_[kAnimCmdPoolKinds] = {};
    int32_t total_ = 0;
};

// Pools of their own for a factory outside the engine (tools, tests, benchmarks): every pooled kind with
// `capacity` elements of the widened size, from the memory library's current allocator.
class CAnimCmdPoolSet {
  public:
    explicit CAnimCmdPoolSet(uint32_t capacity);
    ~CAnimCmdPoolSet();
    CAnimCmdPoolSet(const CAnimCmdPoolSet&) = delete;
    CAnimCmdPoolSet& operator=(const CAnimCmdPoolSet&) = delete;
    CFixedPool* Pools() { return pools_; }

  private:
    CFixedPool pools_[kAnimCmdPoolKinds];
};

// The process's factory, on the engine's command pools (the animation stage installs it in the library).
CAnimCmdFactory& AnimCmdFactory();
