// Shared by the fuzz targets of the object model's data readers: the input as a data tree, and bank
// memory handed out as a bank's arena would (zeroed blocks, 16-byte aligned, freed after each input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/object_banks.h"

namespace zorva::fuzz {

class ArenaBanks final : public CObjectBanks {
  public:
    ArenaBanks() { SetObjectBanks(this); }
    ~ArenaBanks() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        if (bytes == 0 || bytes > (size_t{1} << 26)) return nullptr;
        void* block = std::aligned_alloc(16, (bytes + 15) & ~size_t{15});
        if (!block) return nullptr;
        std::memset(block, 0, bytes);
        blocks_.push_back(block);
        return block;
    }

  private:
    std::vector<void*> blocks_;
};

// The input as a data tree (either byte order); the Empty node when it is none.
inline oxXMBNode TreeOf(std::vector<uint8_t>& image, const uint8_t* data, size_t size) {
    image.assign(data, data + size);
    return oxXMBNode::InitFromBuffer(image.data(), image.size());
}

}  // namespace zorva::fuzz
