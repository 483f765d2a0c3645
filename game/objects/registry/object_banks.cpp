/*
 * Keeps one pointer to the installed bank service and sends every request through it. The pointer
 * is never null, because a fallback that logs and returns null stands in, so callers test only the
 * result.
 */
#include "game/objects/registry/object_banks.h"

#include <memory>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/object_host.h"

namespace {

// Without the banks' service a data class gets nothing: said in the log, never silently.
class CNoBanks final : public CObjectBanks {
  public:
    void* FindKindObject(const CResourceBank*, uint32_t kind, uint64_t id) override {
        // Id 0 means no reference, so it yields null without an error.
        if (id != 0)
            ObjectLog().Error("No bank service: the object 0x%016llX of kind %u is not looked up\n",
                              static_cast<unsigned long long>(id), kind);
        return nullptr;
    }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        ObjectLog().Error("No bank service: %zu bytes of bank memory are not given\n", bytes);
        return nullptr;
    }
};

CNoBanks s_noBanks;
CObjectBanks* s_banks = &s_noBanks;

}  // namespace

void SetObjectBanks(CObjectBanks* banks) {
    s_banks = banks ? banks : &s_noBanks;
}

CObjectBanks& ObjectBanks() {
    return *s_banks;
}

void* ArenaAllocAligned(CResourceBank* bank, size_t bytes, size_t alignment) {
    // The worst start is alignment - 1 bytes past a boundary. For 32 bytes at 16, 47 are taken; a
    // start 8 past a boundary skips 8 and leaves 39.
    size_t space = bytes + alignment - 1;
    void* room = ObjectBanks().ArenaAlloc(bank, space);
    return room ? std::align(alignment, bytes, room, space) : nullptr;
}

uint64_t FirstReferenceOfKind(const oxXMBNode& list, uint32_t kind) {
    for (int32_t i = 0; i < list.GetArraySize(); ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        if (item.GetChildByName("rscType").GetUInt32() == kind) return item.GetChildByName("rsc").GetUInt64();
    }
    return 0;
}
