/*
 * Reads object-type conditions and requirement records out of XMB nodes. ReadObjectRequirements
 * walks a requirement array, takes its records from the bank's arena through NewArray, and has
 * ReadProperties fill the type pair of each requirement and each of its contents. A missing node
 * or a failed allocation leaves the default values and a zero count, so a reader of the result can
 * loop over it without a further check.
 */
#include "game/world/scenario/object_type_condition.h"

#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"

namespace {

// Arena memory comes raw, so placement new gives each element its defaults. No destructor is run
// here, so T must not own anything.
template <class T>
T* NewArray(CResourceBank* bank, uint32_t count) {
    if (count == 0) return nullptr;
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(T) * count);
    if (!block) return nullptr;
    T* items = static_cast<T*>(block);
    for (uint32_t i = 0; i < count; ++i)
        new (&items[i]) T();
    return items;
}

}  // namespace

void CObjectTypeCondition::ReadProperties(const oxXMBNode& node) {
    type = -1;
    subtype = -1;
    const oxXMBNode advanced = node.GetChildByName("AdvancedType");
    if (!advanced.HasValue()) return;
    const oxXMBNode variant = advanced.GetChildByName("if");
    if (variant.GetChildCount() > 0) type = int16_t(variant.GetChild(0).GetInt32());
    const oxXMBNode subtypeNode = advanced.GetChildByName("then").GetChildByName("SubTypeIs");
    if (subtypeNode.HasValue())
        subtype = int16_t(subtypeNode.GetType() == kXmbUInt32 ? int32_t(subtypeNode.GetUInt32())
                                                              : subtypeNode.GetInt32());
}

CObjectRequirements ReadObjectRequirements(CResourceBank* bank, const oxXMBNode& array) {
    CObjectRequirements out;
    const int32_t count = array.GetArraySize();
    if (count <= 0) return out;
    out.items = NewArray<CObjectRequirement>(bank, uint32_t(count));
    if (!out.items) return out;
    // Set only once the block exists, so count never speaks for a null items.
    out.count = uint32_t(count);
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode element = array.GetArrayItem(i);
        CObjectRequirement& requirement = out.items[i];
        requirement.condition.ReadProperties(element.GetChildByName("ObjectTypeAdvanced"));
        requirement.quantity = XmbReadInt(element, "Quantity", 1);
        const oxXMBNode contents = element.GetChildByName("Contents");
        const int32_t contentCount = contents.GetArraySize();
        requirement.contents =
            NewArray<CObjectContentCondition>(bank, uint32_t(contentCount > 0 ? contentCount : 0));
        // An empty or unallocated list keeps contentCount at 0, and the requirement itself still
        // stands.
        if (!requirement.contents) continue;
        requirement.contentCount = uint32_t(contentCount);
        for (int32_t c = 0; c < contentCount; ++c) {
            const oxXMBNode content = contents.GetArrayItem(c);
            requirement.contents[c].content.ReadProperties(content.GetChildByName("ContentType"));
            requirement.contents[c].units = XmbReadInt(content, "NumUnits", 0);
        }
    }
    return out;
}
