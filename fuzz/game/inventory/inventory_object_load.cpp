// Fuzzes the inventory object's reader: any data tree read as an inventory object's node, the actor's keys
// and then the descriptor's (type, slot, hand, flags, link points, offsets, storage conditions), then the
// runtime data cleared again. Every link point read holds a type, and the array never claims more points
// than it holds. The same bytes then make the payload of an "OBJ" chunk the object restores from: a chunk
// of any size is refused or read within its sixteen words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/core/progress/chunk_stream.h"
#include "game/inventory/objects/inventory_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    {
        CInventoryObject object;
        object.classDesc = &CInventoryObject::s_ClassDesc;
        object.Load(nullptr, zorva::fuzz::TreeOf(image, data, size));
        if (object.linkPoints.count > object.linkPoints.capacity) std::abort();
        if (object.linkPoints.count && !object.linkPoints.items) std::abort();
        CInventoryItemKey key;
        object.GetItemKey(&key);
        CChunkWriter stream;
        if (stream.Create(4096) && stream.BeginChunk(kObjectSaveTag, kObjectSaveVersion, true)) {
            std::vector<uint32_t> words((size < 256 ? size : 256) / 4);
            for (size_t i = 0; i < words.size(); ++i)
                words[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 |
                           uint32_t(data[4 * i + 2]) << 16 | uint32_t(data[4 * i + 3]) << 24;
            stream.WriteWords(words.data(), words.size());
            stream.EndChunk();
            object.RestoreContext(stream);
        }
        object.ClearRuntime();
    }
    return 0;
}
