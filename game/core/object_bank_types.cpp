/*
 * Connects game object classes to the resource banks. Installing it registers a maker for each of
 * four type names and sets the object that serves lookups and arena memory. A maker builds a
 * table, whose Create then puts one object per call into the bank's arena and whose DestroyObject
 * ends it in place. A shared base logs failed allocations and, once binding is done, how many
 * objects the table holds.
 */
#include "game/core/object_bank_types.h"

#include <memory>
#include <new>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/startup/log_channels.h"
#include "game/hero/handled/handling_records.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

class CGameObjectBanks final : public CObjectBanks {
  public:
    // Id 0 means no object, so it gives null without a search.
    void* FindKindObject(const CResourceBank* bank, uint32_t kind, uint64_t id) override {
        return id != 0 ? CResourceBank::FindKindObject(bank, kind, id) : nullptr;
    }
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
};

CGameObjectBanks s_objectBanks;

// A table of objects built in their bank's arena: it says how many it holds once they are bound, the way
// the entity table does.
class CBoundCountTable : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;

    // A negative result is taken as the end of binding; any other comes from an unfinished pass,
    // so the count is logged at the end and not on every step. Empty tables log nothing.
    int32_t Init(CResourceBank* bank, int32_t resume, uint64_t deadline) override {
        int32_t next = CResourceTypeTable::Init(bank, resume, deadline);
        if (next < 0 && Count() > 0)
            g_GameLogChannel.Message("Bank %s: %s objects bound: %d\n", bank->fileName, Name(), Built());
        return next;
    }

  protected:
    void NoMemory(const CResourceBank* bank) const {
        g_GameLogChannel.Error("Bank %s: no memory for an item of %s\n", bank->fileName, Name());
    }

  private:
    // Null slots are left out, so five items with one that made no object are logged as 4.
    int32_t Built() const {
        int32_t built = 0;
        for (int32_t i = 0; i < Count(); ++i)
            built += Objects()[i] != nullptr;
        return built;
    }
};

// Objects of one class, destroyed in place.
template <class Object>
class CArenaObjectTable final : public CBoundCountTable {
  public:
    using CBoundCountTable::CBoundCountTable;

    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* block = bank->ArenaAlloc(sizeof(Object));
        if (!block) NoMemory(bank);
        return block ? new (block) Object() : nullptr;
    }
    // Runs the destructor without delete, because the memory belongs to the bank's arena.
    void DestroyObject(CResource* object) override { object->~CResource(); }
};

// Held-object movements: the item's "Type" picks the kind; a Type outside the six kinds makes no object.
class CHandlingMovementTable final : public CBoundCountTable {
  public:
    using CBoundCountTable::CBoundCountTable;

    CResource* Create(CResourceBank* bank, const oxXMBNode& item, int32_t) override {
        CPureDynHandlingMovement* movement = CreatePureDynHandlingMovement(bank->Arena(), item);
        // Null can mean an unknown Type or a full arena, so Type is read again to tell them apart.
        // A Type of -1 gives null without a log line, while a null for a valid Type such as 0,
        // also the value of a missing one, is logged as no memory.
        const int32_t type = XmbReadInt(item, "Type", 0);
        if (!movement && type >= 0 && type < CPureDynHandlingMovement::kKindCount) NoMemory(bank);
        return movement;
    }
    void DestroyObject(CResource* object) override { DestroyPureDynHandlingMovement(object); }
};

class CHandlingHandlerTable final : public CBoundCountTable {
  public:
    using CBoundCountTable::CBoundCountTable;

    // The item is not used here, so every handler starts out the same whatever its data say.
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        CPureDynHandlingHandler* handler = CreatePureDynHandlingHandler(bank->Arena());
        if (!handler) NoMemory(bank);
        return handler;
    }
    void DestroyObject(CResource* object) override { DestroyPureDynHandlingHandler(object); }
};

std::unique_ptr<CResourceTypeTable> MakeCurveTable(const char* name) {
    return std::make_unique<CArenaObjectTable<CCurve>>(name);
}

std::unique_ptr<CResourceTypeTable> MakeAnimGraphTable(const char* name) {
    return std::make_unique<CArenaObjectTable<CAnimGraphRef>>(name);
}

std::unique_ptr<CResourceTypeTable> MakeHandlingMovementTable(const char* name) {
    return std::make_unique<CHandlingMovementTable>(name);
}

std::unique_ptr<CResourceTypeTable> MakeHandlingHandlerTable(const char* name) {
    return std::make_unique<CHandlingHandlerTable>(name);
}

}  // namespace

// The banks object is a static of this file, so the pointer handed over stays valid until the
// program shuts down.
void InstallObjectBankTypes() {
    SetObjectBanks(&s_objectBanks);
    RegisterTypeTableMaker("Curve", MakeCurveTable);
    RegisterTypeTableMaker("AnimGraph", MakeAnimGraphTable);
    // The bank steps the movement table before the handler table, so a handler binds loaded movements.
    RegisterTypeTableMaker("PureDynHandlingMovement", MakeHandlingMovementTable);
    RegisterTypeTableMaker("PureDynHandlingHandler", MakeHandlingHandlerTable);
}

// Undoes the installation in reverse order; the banks object goes last, so it stays set while any
// of these makers is still registered.
void RemoveObjectBankTypes() {
    RegisterTypeTableMaker("PureDynHandlingHandler", nullptr);
    RegisterTypeTableMaker("PureDynHandlingMovement", nullptr);
    RegisterTypeTableMaker("AnimGraph", nullptr);
    RegisterTypeTableMaker("Curve", nullptr);
    SetObjectBanks(nullptr);
}
