/*
 * Turns the items of one game type in a bank's tree into objects and carries them through their
 * life, from creation to destruction. Load counts the items, takes two arrays from the bank's
 * arena, fills them item by item and sorts the id entries at the end; the later operations walk
 * the object array and Find searches the entries. Long operations hand back a resume value that
 * the caller must pass to the next call unchanged. The end of the file chooses which table class
 * serves a type: a registered maker first, then the class-based table, then the plain one.
 */
#include "game/resources/banks/type_table.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/oxsys.h"
#include "game/objects/resource.h"
#include "game/resources/banks/bank_helpers.h"
#include "game/resources/banks/resource_bank.h"

namespace {

using bank_helpers::DeadlinePassed;

// The items of a table: the elements of every array child of the type's node, in order.
class ItemWalk {
  public:
    // The cursor starts at the first array, so a walk built for a resumed Load skips the earlier
    // arrays on its first Item call.
    explicit ItemWalk(const oxXMBNode& typeNode) : node_(typeNode) {}

    int32_t Count() const {
        int32_t count = 0;
        for (int32_t c = 0; c < node_.GetChildCount(); ++c) {
            oxXMBNode child = node_.GetChild(c);
            if (child.IsArray()) count += child.GetArraySize();
        }
        return count;
    }

    // Item number `index` counted over all arrays; the Empty node past the last.
    oxXMBNode Item(int32_t index) {
        // base_ is the number of items in the arrays before child_, so rising indexes continue
        // from the cursor and only an index below base_ starts over.
        if (index < base_) Rewind();
        while (child_ < node_.GetChildCount()) {
            oxXMBNode array = node_.GetChild(child_);
            int32_t size = array.IsArray() ? array.GetArraySize() : 0;
            // With arrays of 3, 0 and 2 items, index 3 passes the first two (base_ becomes 3) and
            // yields item 0 of the third.
            if (index < base_ + size) return array.GetArrayItem(index - base_);
            base_ += size;
            ++child_;
        }
        return oxXMBNode();
    }

  private:
    void Rewind() {
        child_ = 0;
        base_ = 0;
    }

    oxXMBNode node_;
    int32_t child_ = 0;
    int32_t base_ = 0;
};

}  // namespace

CResourceTypeTable::CResourceTypeTable(const char* name) : name_(name) {}

CResourceTypeTable::~CResourceTypeTable() = default;

// The resume value counts slots already handled, not an array index: in reverse with 5 slots,
// resume 2 continues at index 2. Null slots are skipped without a look at the timer, and an empty
// table finishes at once.
template <class Step>
int32_t CResourceTypeTable::RunSliced(int32_t resume, uint64_t deadline, bool reverse, Step step) {
    for (int32_t done = resume; done < count_; ++done) {
        CResource* object = objects_[reverse ? count_ - 1 - done : done];
        if (!object) continue;
        step(object);
        if (done + 1 < count_ && DeadlinePassed(deadline)) return done + 1;
    }
    return -1;
}

// Has no deadline: the whole table is handled within one call.
template <class Step>
void CResourceTypeTable::ForEach(bool reverse, Step step) {
    for (int32_t i = 0; i < count_; ++i)
        if (CResource* object = objects_[reverse ? count_ - 1 - i : i]) step(object);
}

int32_t CResourceTypeTable::Load(CResourceBank* bank, const oxXMBNode& root, int32_t resume,
                                 uint64_t deadline) {
    // A type the tree does not declare ends here without a log line and leaves the table empty.
    oxXMBNode typeNode = root.GetChildByName(name_);
    if (!typeNode.HasValue()) {
        // A table the tree declares but whose value lies outside the file: none of its items is made.
        if (resume == 0 && root.FindChild(name_) >= 0)
            bank->RefuseRecord(name_,
                               "the table's value lies outside the file: none of its items is created");
        return -1;
    }
    ItemWalk items(typeNode);
    // Later slices resume with 1 or more, so the refusals are logged and the arrays allocated once
    // per load.
    if (resume == 0) {
        // An array of items whose offset or count is damaged reads as no array at all: its items would be
        // dropped without a word.
        for (int32_t c = 0; c < typeNode.GetChildCount(); ++c) {
            const oxXMBNode layout = typeNode.GetLayoutChild(c);
            // A refused array does not stop the load: the type's other arrays still give their
            // items.
            if (!layout.IsArray() || typeNode.GetChild(c).IsArray()) continue;
            char record[160];
            std::snprintf(record, sizeof(record), "%s.%s", name_, layout.GetName());
            bank->RefuseRecord(record, "its items lie outside the file: none of them is created");
        }
        int32_t count = items.Count();
        if (count == 0) return -1;
        objects_ =
            static_cast<CResource**>(bank->ArenaAlloc(sizeof(CResource*) * static_cast<size_t>(count)));
        entries_ = static_cast<CResourceEntry*>(
            bank->ArenaAlloc(sizeof(CResourceEntry) * static_cast<size_t>(count)));
        if (!objects_ || !entries_) {
            objects_ = nullptr;
            entries_ = nullptr;
            return -1;
        }
        // Set only once both arrays exist, so a count above zero means both can be indexed. The
        // arena hands them out zeroed, so slots not yet loaded read as null and the other
        // operations skip them.
        count_ = count;
    }
    for (int32_t i = resume; i < count_; ++i) {
        oxXMBNode item = items.Item(i);
        CResource* object = Create(bank, item, i);
        if (object) object->Load(bank, item);
        objects_[i] = object;
        // The id is read after the object's own Load has run. An item without an object keeps its
        // slot, with id 0 and a null object.
        entries_[i] = {object ? object->id : 0, object};
        // The last item does not pause, so the sort follows in the same call: with 3 items and a
        // deadline already passed, the calls return 1, 2 and -1.
        if (i + 1 < count_ && DeadlinePassed(deadline)) return i + 1;
    }
    // Find relies on this order, so it may be used only after Load has returned -1. Only the
    // entries are sorted; objects_ keeps the data order, and the two arrays no longer match by
    // index.
    SortEntriesById(entries_, static_cast<size_t>(count_));
    return -1;
}

// Clear runs before DestroyObject, which is virtual so that each object goes back to whatever
// created it.
int32_t CResourceTypeTable::Destroy(CResourceBank*, int32_t resume, uint64_t deadline) {
    int32_t result = RunSliced(resume, deadline, true, [this](CResource* object) {
        object->Clear();
        DestroyObject(object);
    });
    // Between slices the arrays must stay, as the next call indexes them with the same count.
    // Slots of destroyed objects are not nulled; the resume value alone keeps them from being
    // visited twice. The arrays themselves are the arena's, so only the pointers are dropped.
    if (result < 0) {
        count_ = 0;
        objects_ = nullptr;
        entries_ = nullptr;
    }
    return result;
}

int32_t CResourceTypeTable::Init(CResourceBank*, int32_t resume, uint64_t deadline) {
    return RunSliced(resume, deadline, false, [](CResource* object) { object->Bind(); });
}

// Runs last object first, the reverse of Init, so an object is unbound before those bound ahead of
// it.
int32_t CResourceTypeTable::Deinit(CResourceBank*, int32_t resume, uint64_t deadline) {
    return RunSliced(resume, deadline, true, [](CResource* object) { object->Unbind(); });
}

void CResourceTypeTable::Activate(CResourceBank*) {
    ForEach(false, [](CResource* object) { object->Activate(); });
}

void CResourceTypeTable::Deactivate(CResourceBank*) {
    ForEach(true, [](CResource* object) { object->Deactivate(); });
}

void CResourceTypeTable::QuitFirstPass() {
    ForEach(false, [](CResource* object) { object->QuitPass1(); });
}

void CResourceTypeTable::QuitSecondPass() {
    ForEach(false, [](CResource* object) { object->QuitPass2(); });
}

void CResourceTypeTable::OnCheckpoint(bool restarting) {
    ForEach(false, [restarting](CResource* object) { object->OnCheckpoint(restarting); });
}

CResource* CResourceTypeTable::Create(CResourceBank*, const oxXMBNode&, int32_t) {
    return new CResource;
}

// Pairs with Create: a table that overrides one to allocate differently must override the other
// too.
void CResourceTypeTable::DestroyObject(CResource* object) {
    delete object;
}

CResource* CResourceTypeTable::Find(uint64_t id) const {
    const CResourceEntry* entry = BinarySearchHash64(entries_, static_cast<size_t>(count_), id);
    // Null both for an unknown id and for an entry whose item produced no object.
    return entry ? entry->object : nullptr;
}

// Null slots do not hold the bank back, and an empty table counts as ready.
bool CResourceTypeTable::AllReady() const {
    for (int32_t i = 0; i < count_; ++i)
        if (objects_[i] && !objects_[i]->IsReady()) return false;
    return true;
}

namespace {

IEntityClassRegistry* g_EntityClassRegistry = nullptr;

// "Entity" and "behavior": objects of the class named by the item's "ClassId".
class CClassTypeTable final : public CResourceTypeTable {
  public:
    CClassTypeTable(const char* name, IEntityClassRegistry::Family family)
        : CResourceTypeTable(name), family_(family) {}

    CResource* Create(CResourceBank* bank, const oxXMBNode& item, int32_t) override {
        // The registry is looked up at each call, so the one that created the objects must still
        // be set when they are destroyed.
        return g_EntityClassRegistry ? g_EntityClassRegistry->Create(family_, bank, item) : nullptr;
    }
    void DestroyObject(CResource* object) override {
        if (g_EntityClassRegistry) g_EntityClassRegistry->Destroy(family_, object);
    }

  private:
    IEntityClassRegistry::Family family_;
};

// Indexed like kTypeTableNames; null means that no maker is registered for the type.
TypeTableMaker g_Makers[kTypeTableCount] = {};

// The bank holds back activation until these types' objects are ready.
bool WaitsReady(const char* name) {
    for (const char* type : {"HeightMap", "Scenery", "StaticObject", "Entity"})
        if (std::strcmp(type, name) == 0) return true;
    return false;
}

}  // namespace

void SetEntityClassRegistry(IEntityClassRegistry* registry) {
    g_EntityClassRegistry = registry;
}

IEntityClassRegistry* EntityClassRegistry() {
    return g_EntityClassRegistry;
}

void RegisterTypeTableMaker(const char* typeName, TypeTableMaker maker) {
    int32_t index = TypeTableIndex(typeName);
    // An unknown name is ignored, and a second maker for the same type replaces the first. Tables
    // already made are not affected.
    if (index >= 0) g_Makers[index] = maker;
}

std::unique_ptr<CResourceTypeTable> MakeTypeTable(size_t index) {
    const char* name = kTypeTableNames[index];
    std::unique_ptr<CResourceTypeTable> table;
    // A registered maker wins even for "Entity" and "behavior". It must return a table, because
    // the result is dereferenced below; index must be less than kTypeTableCount.
    if (g_Makers[index])
        table = g_Makers[index](name);
    else if (std::strcmp(name, "Entity") == 0)
        table = std::make_unique<CClassTypeTable>(name, IEntityClassRegistry::kEntity);
    else if (std::strcmp(name, "behavior") == 0)
        table = std::make_unique<CClassTypeTable>(name, IEntityClassRegistry::kBehavior);
    else
        table = std::make_unique<CResourceTypeTable>(name);
    // Set after construction, so it replaces any value a maker gave the flag.
    table->waitReady = WaitsReady(name);
    return table;
}
