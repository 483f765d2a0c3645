// Effect blocks and effect tracks: the input's first four bytes give the length of a track item, which
// follows; the rest is a kind-1681 block. A block the library accepts gets the track offered to its root's
// children, then an instance of it is created, started and run for 60 frames on the calling thread, and
// released. The track and the block are each copied into an allocation of their exact size, the track with
// its "DATA" chunk moved last, so that a read past the last curve record leaves the allocation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/fx/effects/fx_types.h"

namespace {

struct Library {
    Library() {
        FxInitTypeIds();
        for (oxFxTypeDesc* type : kFxTypesInRegistrationOrder) {
            oxFxLib::RegisterType(type);
            const uint64_t bytes = oxFxNodePools::AreaBytes(*type, kCapacity);
            areas.emplace_back(new uint64_t[bytes / 8 + 2]);
            pools.AddPool(type, kCapacity, areas.back().get(), bytes);
        }
        oxFxContext& c = oxFxLib::Context();
        c.nodeAllocator = &pools;
        c.allocCallback = [](void*, uint32_t size) { return std::aligned_alloc(16, (size + 15) & ~15u); };
        c.freeCallback = [](void*, void* p) { std::free(p); };
        oxFxLib::SetSwitches(false, false);
    }
    static constexpr uint32_t kCapacity = 64;
    oxFxNodePools pools;
    std::vector<std::unique_ptr<uint64_t[]>> areas;
};

// The track item as the library reads it, with its "DATA" chunk last and nothing after it. The library
// walks the chunks up to the first unknown tag or one that runs past the item, and of several "DATA" chunks
// keeps the last: the rebuilt item binds the same curves.
std::vector<uint8_t> DataChunkLast(const uint8_t* p, size_t size) {
    std::vector<uint8_t> out;
    const uint8_t* data = nullptr;
    size_t dataBytes = 0;
    for (size_t at = 0; at + 8 <= size;) {
        uint32_t length;
        std::memcpy(&length, p + at + 4, 4);
        if (length > size - at - 8) break;
        const bool isData = std::memcmp(p + at, "DATA", 4) == 0;
        if (!isData && std::memcmp(p + at, "FXES", 4) != 0 && std::memcmp(p + at, "IDS!", 4) != 0) break;
        if (isData) {
            data = p + at;
            dataBytes = 8 + size_t(length);
        } else {
            out.insert(out.end(), p + at, p + at + 8 + length);
        }
        at += 8 + size_t(length);
    }
    if (!data) return std::vector<uint8_t>(p, p + size);
    out.insert(out.end(), data, data + dataBytes);
    return out;
}

// A copy of `bytes` in a heap allocation of exactly their size.
std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* bytes, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size) std::memcpy(copy.get(), bytes, size);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Library library;
    if (size < 4) return 0;
    uint32_t trackSize;
    std::memcpy(&trackSize, data, 4);
    if (trackSize > size - 4) trackSize = uint32_t(size - 4);
    const std::vector<uint8_t> rebuilt = DataChunkLast(data + 4, trackSize);
    const std::unique_ptr<uint8_t[]> track = ExactCopy(rebuilt.data(), rebuilt.size());
    const size_t blockSize = size - 4 - trackSize;
    const std::unique_ptr<uint8_t[]> block = ExactCopy(data + 4 + trackSize, blockSize);
    oxFxEffectObject* object = oxFxEffectObject::Create(block.get(), uint32_t(blockSize));
    if (!object) return 0;
    oxFxData* root = object->Root();
    if (const oxFxTypeDesc* type = oxFxLib::FindType(root->TypeId()); type && type->bindHook)
        type->bindHook(root, track.get(), int32_t(rebuilt.size()), kFxKindTrack, 0, 0);
    oxFxHandle handle;
    oxFxLib::CreateInstance(oxFxLib::Context(), root, handle, 1);
    handle.Start(0.0f);
    for (int frame = 0; frame < 60; ++frame) {
        oxFxLib::UpdateInstances(oxFxLib::Context(), false, false, 1.0f / 30.0f);
        oxFxLib::DrawInstances(false, false);
    }
    handle.Release();
    oxFxEffectObject::Destroy(object);
    return 0;
}
