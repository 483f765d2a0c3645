#include "game/core/object_bank_types.h"

#include <memory>
#include <new>

#include "game/core/startup/log_channels.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

class CGameObjectBanks final : public CObjectBanks {
  public:
    void* FindKindObject(const CResourceBank* bank, uint32_t kind, uint64_t id) override {
        return id != 0 ? CResourceBank::FindKindObject(bank, kind, id) : nullptr;
    }
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
};

CGameObjectBanks s_objectBanks;

// Objects built in their bank's arena and destroyed in place; the table says how many it holds once
// they are bound, the way the entity table does.
template <class Object>
class CArenaObjectTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;

    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* block = bank->ArenaAlloc(sizeof(Object));
        if (!block) g_GameLogChannel.Error("Bank %s: no memory for an item of %s\n", bank->fileName, Name());
        return block ? new (block) Object() : nullptr;
    }
    void DestroyObject(CResource* object) override { object->~CResource(); }
    int32_t Init(CResourceBank* bank, int32_t resume, uint64_t deadline) override {
        int32_t next = CResourceTypeTable::Init(bank, resume, deadline);
        if (next < 0 && Count() > 0)
            g_GameLogChannel.Message("Bank %s: %s objects bound: %d\n", bank->fileName, Name(), Built());
        return next;
    }

  private:
    int32_t Built() const {
        int32_t built = 0;
        for (int32_t i = 0; i < Count(); ++i)
            built += Objects()[i] != nullptr;
        return built;
    }
};

std::unique_ptr<CResourceTypeTable> MakeCurveTable(const char* name) {
    return std::make_unique<CArenaObjectTable<CCurve>>(name);
}

std::unique_ptr<CResourceTypeTable> MakeAnimGraphTable(const char* name) {
    return std::make_unique<CArenaObjectTable<CAnimGraphRef>>(name);
}

}  // namespace

void InstallObjectBankTypes() {
    SetObjectBanks(&s_objectBanks);
    RegisterTypeTableMaker("Curve", MakeCurveTable);
    RegisterTypeTableMaker("AnimGraph", MakeAnimGraphTable);
}

void RemoveObjectBankTypes() {
    RegisterTypeTableMaker("AnimGraph", nullptr);
    RegisterTypeTableMaker("Curve", nullptr);
    SetObjectBanks(nullptr);
}
