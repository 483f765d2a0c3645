// Effect blocks and effect tracks: the input's first four bytes give the length of a track item, which
// follows; the rest is a kind-1681 block. A block the library accepts gets the track offered to its root's
// children, then an instance of it is created, started and run for 60 frames on the calling thread, and
// released.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Library library;
    if (size < 4) return 0;
    uint32_t trackSize;
    std::memcpy(&trackSize, data, 4);
    if (trackSize > size - 4) trackSize = uint32_t(size - 4);
    const std::vector<uint8_t> track(data + 4, data + 4 + trackSize);
    const uint8_t* block = data + 4 + trackSize;
    const size_t blockSize = size - 4 - trackSize;
    oxFxEffectObject* object = oxFxEffectObject::Create(block, uint32_t(blockSize));
    if (!object) return 0;
    oxFxData* root = object->Root();
    if (const oxFxTypeDesc* type = oxFxLib::FindType(root->TypeId()); type && type->bindHook)
        type->bindHook(root, track.data(), int32_t(track.size()), kFxKindTrack, 0, 0);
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
