/*
 * Keeps one current provider of bank objects and bank memory. There is always one to call: a
 * fallback that answers null to both requests serves until another is set.
 */
#include "game/objects/object_banks.h"

#include "engine/platform/xmb/xmb_node.h"

namespace {

class CNoBanks final : public CObjectBanks {
  public:
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t) override { return nullptr; }
};

CNoBanks s_noBanks;
CObjectBanks* s_banks = &s_noBanks;

}  // namespace

// The pointer is kept, not owned, so the provider must outlive its use; null restores the
// fallback.
void SetObjectBanks(CObjectBanks* banks) {
    s_banks = banks ? banks : &s_noBanks;
}

CObjectBanks& ObjectBanks() {
    return *s_banks;
}

// The first match in list order wins; an empty list or one without the kind gives 0.
uint64_t FirstReferenceOfKind(const oxXMBNode& list, uint32_t kind) {
    for (int32_t i = 0; i < list.GetArraySize(); ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        if (item.GetChildByName("rscType").GetUInt32() == kind) return item.GetChildByName("rsc").GetUInt64();
    }
    return 0;
}
