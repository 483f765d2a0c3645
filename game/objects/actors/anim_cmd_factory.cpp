#include "game/objects/actors/anim_cmd_factory.h"

#include <cstring>
#include <memory>
#include <vector>

struct CAnimCmdFactory::Pool {
    std::vector<std::unique_ptr<oxAnmCmd>> storage;
    std::vector<oxAnmCmd*> free;
    uint32_t outstanding = 0;

    template <class T>
    static Pool* Make() {
        auto* pool = new Pool;
        pool->storage.reserve(kPoolSize);
        pool->free.reserve(kPoolSize);
        for (uint32_t i = 0; i < kPoolSize; ++i) {
            pool->storage.push_back(std::make_unique<T>());
            pool->free.push_back(pool->storage.back().get());
        }
        return pool;
    }
    // A free command, counted as handed out; null when none is left.
    oxAnmCmd* Take() {
        if (free.empty()) return nullptr;
        oxAnmCmd* command = free.back();
        free.pop_back();
        ++outstanding;
        return command;
    }
};

CAnimCmdFactory::CAnimCmdFactory() {
    pools_[kAnmNodePlay] = Pool::Make<oxAnmCmdPlay>();
    pools_[kAnmNodePlayWeighted] = Pool::Make<oxAnmCmdPlayWeighted>();
    pools_[kAnmNodeGroup] = Pool::Make<oxAnmCmdGroup>();
    pools_[kAnmNodeLayers] = Pool::Make<oxAnmCmdLayers>();
    pools_[kAnmNodeSetVar] = Pool::Make<oxAnmCmdSetVar>();
    pools_[kAnmNodeSwitch] = Pool::Make<oxAnmCmdSwitch>();
    pools_[kAnmNodeWeightsFromVar] = Pool::Make<oxAnmCmdWeightsFromVar>();
    pools_[kAnmNodeBoneWeights] = Pool::Make<oxAnmCmdBoneWeights>();
    crossFades_ = Pool::Make<oxAnmCmdMixTrans>();
}

CAnimCmdFactory::~CAnimCmdFactory() {
    for (Pool* pool : pools_)
        delete pool;
    delete crossFades_;
}

CAnimCmdFactory::Pool* CAnimCmdFactory::PoolOf(uint32_t kind) const {
    if (kind == kAnmCmdMixTransType) return crossFades_;
    return kind < 13 ? pools_[kind] : nullptr;
}

oxAnmCmd* CAnimCmdFactory::Create(const uint8_t* node) {
    if (!node) return nullptr;
    uint32_t kind;
    std::memcpy(&kind, node + 4, 4);
    Pool* pool = PoolOf(kind);
    return pool ? pool->Take() : nullptr;
}

oxAnmCmd* CAnimCmdFactory::CreateMixTrans() {
    return crossFades_->Take();
}

void CAnimCmdFactory::Release(oxAnmCmd* command) {
    if (!command) return;
    Pool* pool = PoolOf(command->GetType());
    if (!pool) return;
    command->Reset();
    pool->free.push_back(command);
    --pool->outstanding;
}

uint32_t CAnimCmdFactory::Outstanding(uint32_t kind) const {
    const Pool* pool = PoolOf(kind);
    return pool ? pool->outstanding : 0;
}

uint32_t CAnimCmdFactory::Outstanding() const {
    uint32_t total = 0;
    for (const Pool* pool : pools_)
        if (pool) total += pool->outstanding;
    return total + crossFades_->outstanding;
}

CAnimCmdFactory& AnimCmdFactory() {
    static CAnimCmdFactory factory;
    return factory;
}
