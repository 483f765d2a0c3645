#include "game/core/entity_bank_types.h"

#include <memory>

#include "engine/platform/oxsys.h"
#include "game/core/log_channels.h"
#include "game/objects/behavior.h"
#include "game/objects/entity.h"
#include "game/objects/entity_types.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

class CObjectClassRegistry final : public IEntityClassRegistry {
  public:
    CResource* Create(Family family, CResourceBank* bank, const oxXMBNode& item) override {
        if (family == kEntity) return CreateEntityByClassId(bank->Arena(), item);
        return CreateBehaviorByClassId(bank->Arena(), item);
    }
    void Destroy(Family family, CResource* object) override {
        if (family == kEntity)
            DestroyEntityByClassId(static_cast<CEntity*>(object));
        else
            DestroyBehaviorByClassId(static_cast<CBehavior*>(object));
    }
};

CObjectClassRegistry g_ObjectClassRegistry;

// The bank's time-sliced steps hand over an absolute deadline; the passes measure a budget from a start.
template <class Pass>
int32_t RunUntil(uint64_t deadline, Pass pass) {
    uint64_t now = TimerReadTicks();
    return pass(deadline > now ? deadline - now : 0, now);
}

class CEntityTypeTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;

    int32_t Load(CResourceBank* bank, const oxXMBNode& root, int32_t resume, uint64_t deadline) override {
        int32_t next = CResourceTypeTable::Load(bank, root, resume, deadline);
        if (next < 0) ListLoaded(bank);
        return next;
    }
    int32_t Destroy(CResourceBank* bank, int32_t resume, uint64_t deadline) override {
        if (resume == 0) lists_.Clear();
        return CResourceTypeTable::Destroy(bank, resume, deadline);
    }
    int32_t Init(CResourceBank*, int32_t resume, uint64_t deadline) override {
        return RunUntil(deadline, [&](uint64_t budget, uint64_t start) {
            return lists_.InitPass(resume, budget, start);
        });
    }
    int32_t Deinit(CResourceBank*, int32_t resume, uint64_t deadline) override {
        return RunUntil(deadline, [&](uint64_t budget, uint64_t start) {
            return lists_.TermPass(resume, budget, start);
        });
    }
    CResource* Create(CResourceBank* bank, const oxXMBNode& item, int32_t) override {
        return g_ObjectClassRegistry.Create(IEntityClassRegistry::kEntity, bank, item);
    }
    void DestroyObject(CResource* object) override {
        g_ObjectClassRegistry.Destroy(IEntityClassRegistry::kEntity, object);
    }

  private:
    void ListLoaded(const CResourceBank* bank) {
        int32_t created = 0;
        for (int32_t i = 0; i < Count(); ++i) {
            auto* entity = static_cast<CEntity*>(Objects()[i]);
            if (!entity) continue;
            ++created;
            if (!lists_.Add(*entity))
                g_GameLogChannel.Error("Bank %s: no list node left for entity %d", bank->fileName, i);
        }
        g_GameLogChannel.Message("Bank %s: %d entities created", bank->fileName, created);
    }

    CEntityBankLists lists_;
};

std::unique_ptr<CResourceTypeTable> MakeEntityTable(const char* name) {
    return std::make_unique<CEntityTypeTable>(name);
}

}  // namespace

void InstallEntityBankTypes() {
    SetEntityClassRegistry(&g_ObjectClassRegistry);
    RegisterTypeTableMaker("Entity", MakeEntityTable);
}

void RemoveEntityBankTypes() {
    RegisterTypeTableMaker("Entity", nullptr);
    SetEntityClassRegistry(nullptr);
}
