// Fuzzes the entity group chains: any data tree whose "Items" array gives up to 64 entities, each by its
// "__Hc" id and its "ParentGroup". Once the bank's lists have cut the chains that close on themselves,
// every walk up the groups ends within as many steps as there are entities, whatever the tree holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "fuzz/object_data_fuzz.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_types.h"
#include "game/objects/hashes.h"
#include "game/objects/pooled_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The lists' nodes come from the pointer-node pool, made once as the engine makes it at start.
    static const bool made = [] {
        if (!g_MemoryLib.Init()) std::abort();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        return true;
    }();
    (void)made;
    static CManager manager{17, "fuzz"};
    static CEntityClassDesc desc{.code = MakeClassCode("EFUZ"), .manager = &manager};
    std::vector<uint8_t> image;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    const oxXMBNode items = tree.GetChildByName("Items");
    const int32_t count = items.IsArray() ? std::min(items.GetArraySize(), 64) : 0;
    std::vector<CEntity> entities(static_cast<size_t>(count));
    std::vector<uint64_t> parents(entities.size());
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = items.GetArrayItem(i);
        CEntity& entity = entities[static_cast<size_t>(i)];
        entity.id = ReadPropertyU64(item, "__Hc");
        entity.name = "fuzzed";
        entity.classDesc = &desc;
        parents[static_cast<size_t>(i)] = ReadPropertyU64(item, "ParentGroup");
    }
    // Ids resolve to the first entity of that id, as a bank's table gives one object per id.
    for (size_t i = 0; i < entities.size(); ++i)
        for (CEntity& candidate : entities)
            if (parents[i] != 0 && candidate.id == parents[i]) {
                entities[i].parentGroup = &candidate;
                break;
            }
    {
        CEntityBankLists lists;
        for (CEntity& entity : entities)
            if (!lists.Add(entity)) std::abort();  // the pool holds every entity of an input
        lists.BreakGroupCycles();
        lists.Clear();
    }
    for (CEntity& start : entities) {
        size_t steps = 0;
        for (const CEntity* member = &start; member; member = member->parentGroup)
            if (++steps > entities.size()) std::abort();
    }
    for (CEntity& entity : entities)
        entity.classDesc = nullptr;  // listed no more: nothing to leave
    return 0;
}
