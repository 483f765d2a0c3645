/*
 * Turns the bank's description of how entities start a chapter into entries the chapter can hand
 * out. Loading keeps ids alone, binding turns them into pointers and fills the entry that
 * activation reads, and activation registers the setup with its chapter. The order matters:
 * without the chapter pointer from binding, activation does nothing, and the setup must leave its
 * chapter before that pointer is dropped. Entities and behaviours are only pointed at here, while
 * the array of entries lives in the bank's arena.
 */
#include "game/world/chapters/chapter_setup.h"

#include <memory>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/chapters/chapter.h"
#include "game/world/scene/position.h"

namespace {

bool NoFirstFlag() {
    return false;
}
bool (*s_firstFlag)() = NoFirstFlag;

// The integer of an "if" node, whether written as a value, an array of one or a record of one field; 0
// when there is none.
int32_t CustomSetupKind(oxXMBNode node) {
    // Each pass removes one wrapper, so a value under at most three is reached. An array holding a
    // record whose field is 5 takes three passes: array, record, then the value 5. Deeper nesting
    // gives 0.
    for (int32_t depth = 0; depth < 4; ++depth) {
        if (node.IsArray()) {
            if (node.GetArraySize() <= 0) return 0;
            node = node.GetArrayItem(0);
        } else if (node.GetChildCount() > 0) {
            node = node.GetChild(0);
        } else {
            return node.HasValue() ? node.GetInt32() : 0;
        }
    }
    return 0;
}

// The keys of the set-up's kind from its "then" node; kinds without keys read nothing.
void ReadCustomSetupFields(const oxXMBNode& then, CCustomSetup& setup) {
    if (setup.kind == CCustomSetup::kGuard) {
        setup.guardingBehaviorId = ReadPropertyU64(then, "GuardingBehavior");
        setup.firstGuardDone = ReadPropertyBool(then, "FirstGuardDone", 0) != 0;
        setup.vehicleId = ReadPropertyU64(then, "Vehicle");
    } else if (setup.kind == CCustomSetup::kEntryStream) {
        setup.entryStreamId = ReadPropertyU64(then, "EntryStream");
    }
}

// Finds what the set-up's ids name in the bank and its parents (0: none); the lookups of the other kinds
// are skipped.
void ResolveCustomSetup(CResourceBank* bank, CCustomSetup& setup) {
    if (setup.kind == CCustomSetup::kGuard) {
        setup.guardingBehavior =
            setup.guardingBehaviorId ? EntityWorld().FindBehavior(bank, setup.guardingBehaviorId) : nullptr;
        setup.vehicle = setup.vehicleId ? BehaviorWorld().FindEntity(bank, setup.vehicleId) : nullptr;
    } else if (setup.kind == CCustomSetup::kEntryStream) {
        setup.entryStream = CResourceBank::FindAudioStreamContainer(bank, setup.entryStreamId);
    }
}

// Clears the pointers of both kinds without looking at the kind. The ids stay, so a later bind can
// look them up again.
void UnresolveCustomSetup(CCustomSetup& setup) {
    setup.guardingBehavior = nullptr;
    setup.vehicle = nullptr;
    setup.entryStream = nullptr;
}

}  // namespace

void ReadCustomSetup(const oxXMBNode& node, CCustomSetup& out) {
    // Starting from a fresh set-up leaves the fields of other kinds at their defaults, even when
    // the caller reuses the object. The kind has to be read before the fields because it selects
    // which keys are looked at.
    out = CCustomSetup();
    out.kind = CustomSetupKind(node.GetChildByName("if"));
    ReadCustomSetupFields(node.GetChildByName("then"), out);
}

void SetChapterSwitchFirstFlag(bool (*query)()) {
    // The pointer is never null, so activation calls it without a test.
    s_firstFlag = query ? query : NoFirstFlag;
}

CChapterSetup::~CChapterSetup() {
    // The chapter holds a pointer to this setup, so it has to let go before the entries are
    // destroyed. After an earlier deactivation this call does nothing.
    Deactivate();
    Clear();
}

void CChapterSetup::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    chapterId = ReadPropertyU64(node, "ForChapter");
    const oxXMBNode array = node.GetChildByName("EntitySetups");
    const int32_t count = array.GetArraySize();
    if (count > 0) {
        // When the allocation fails the count stays 0, so the loops over the entries simply do not
        // run; the objective below is still read.
        void* block = ArenaAllocAligned(owner, sizeof(CEntitySetup) * size_t(count), alignof(CEntitySetup));
        if (!block) {
            ObjectLog().Error("Chapter setup %s: no bank memory for its %d entity setups\n", name, count);
        } else {
            entitySetups = static_cast<CEntitySetup*>(block);
            entitySetupCount = uint32_t(count);
            for (int32_t i = 0; i < count; ++i) {
                // The arena hands out raw memory, so each entry is constructed in place to get its
                // default values before the keys are read.
                CEntitySetup* setup = new (&entitySetups[i]) CEntitySetup();
                const oxXMBNode item = array.GetArrayItem(i);
                setup->entityId = ReadPropertyU64(item, "Entity");
                setup->options = XmbReadFirstIntDefault(item.GetChildByName("Options"), 0);
                setup->beginBehaviorId = ReadPropertyU64(item, "BeginBehavior");
                const oxXMBNode position = item.GetChildByName("BeginPosition");
                // An absent or childless node leaves the flag false, and binding then gives the
                // entry no transform.
                if (position.GetChildCount() > 0) {
                    setup->hasBeginPosition = true;
                    setup->beginPosition.Read(owner, position);
                }
                const oxXMBNode custom = item.GetChildByName("CustomSetup");
                if (custom.GetChildCount() > 0) {
                    setup->hasCustomSetup = true;
                    ReadCustomSetup(custom, setup->customSetup);
                    setup->customSetupKind = setup->customSetup.kind;
                }
            }
        }
    }
    objective = ReadChapterObjective(owner, node, "Objective");
}

void CChapterSetup::Clear() {
    DestroyChapterObjective(objective);
    // The entries were constructed in place, so they are destroyed by hand, last to first, and
    // their block is left to the arena. With three entries the index runs 2, 1, 0; with none the
    // body is never entered.
    for (uint32_t i = entitySetupCount; i-- > 0;)
        entitySetups[i].~CEntitySetup();
    entitySetups = nullptr;
    entitySetupCount = 0;
}

void CChapterSetup::Bind() {
    CEntity* found = chapterId ? BehaviorWorld().FindEntity(bank, chapterId) : nullptr;
    // The id may name an entity of another class, so the class is checked before the cast. A
    // mismatch counts as not found.
    chapter = found && found->IsKindOf(CChapter::s_ClassDesc.code) ? static_cast<CChapter*>(found) : nullptr;
    if (chapterId && !chapter)
        ObjectLog().Message("Chapter setup %s: chapter %016llX not found, it sets nothing up\n", name,
                            static_cast<unsigned long long>(chapterId));
    for (uint32_t i = 0; i < entitySetupCount; ++i) {
        CEntitySetup& setup = entitySetups[i];
        // An entity that is not found stays null, and the later loops pass over its entry.
        setup.entity = setup.entityId ? BehaviorWorld().FindEntity(bank, setup.entityId) : nullptr;
        setup.beginBehavior =
            setup.beginBehaviorId ? EntityWorld().FindBehavior(bank, setup.beginBehaviorId) : nullptr;
        setup.entry.flags = setup.options;
        setup.entry.behavior = setup.beginBehavior;
        setup.entry.transform = nullptr;
        setup.entry.startState = nullptr;
        ResolveCustomSetup(bank, setup.customSetup);
        // The start state and the transform below point into this same setup element, so the entry
        // is good only while the array stays in place. Unbinding resets it.
        if (setup.customSetup.kind == CCustomSetup::kEntryStream) setup.entry.startState = &setup.customSetup;
        if (setup.hasBeginPosition) {
            setup.beginPosition.GetMatrix(setup.beginMatrix);
            setup.entry.transform = &setup.beginMatrix;
        }
    }
    ResolveChapterObjective(objective, bank);
}

void CChapterSetup::Unbind() {
    // Must come before the chapter pointer is cleared. Otherwise deactivation could not reach the
    // chapter, which would keep a pointer to this setup.
    Deactivate();
    UnresolveChapterObjective(objective);
    for (uint32_t i = 0; i < entitySetupCount; ++i) {
        CEntitySetup& setup = entitySetups[i];
        setup.entity = nullptr;
        setup.beginBehavior = nullptr;
        setup.entry = CChapterEntry();
        UnresolveCustomSetup(setup.customSetup);
    }
    chapter = nullptr;
}

void CChapterSetup::Activate() {
    // The registered flag keeps a repeated activation from adding the setup to the chapter twice.
    if (!chapter || registered) return;
    // Registration precedes the entity updates below, because entities find their entries through
    // the chapter's list of setups.
    chapter->AddSetup(*this);
    // Set before the return for a locked chapter, so that deactivation also undoes a registration
    // that updated nothing.
    registered = true;
    if (!chapter->unlocked) return;
    const bool firstFlag = s_firstFlag();
    for (uint32_t i = 0; i < entitySetupCount; ++i) {
        CEntitySetup& setup = entitySetups[i];
        // Entities of the setup's own bank are passed over. For the others, a set first flag
        // updates them all with force; with the flag clear, options 0x2 still gives an unforced
        // update, while options 0x1 gives none.
        if (!setup.entity || setup.entity->bank == bank) continue;
        if (firstFlag || (setup.options & CEntitySetup::kReactivateAlways))
            setup.entity->UpdateActivation(firstFlag);
    }
    OrderGuards();
}

// Unlike the update loop in activation, this one includes entities of the setup's own bank. The
// order number serves the log alone and starts again at 1 on each call.
void CChapterSetup::OrderGuards() {
    if (!chapter) return;
    int32_t guardOrders = 0;
    for (uint32_t i = 0; i < entitySetupCount; ++i) {
        CEntitySetup& setup = entitySetups[i];
        if (!setup.entity || setup.customSetup.kind != CCustomSetup::kGuard) continue;
        if (!setup.entity->IsKindOf(MakeClassCode("ANPC"))) continue;
        CMsgNPCGuard guard;
        guard.Dispatch(setup.entity, setup.entity);
        ObjectLog().Message("Chapter %s: custom set-up %d for %s (guard order %d)\n", chapter->Name(),
                            setup.customSetup.kind, setup.entity->name, ++guardOrders);
    }
}

void CChapterSetup::Deactivate() {
    if (!registered) return;
    if (chapter) chapter->RemoveSetup(*this);
    registered = false;
}

// Compares the pointers set by binding, so nothing is found before it or after unbinding. If two
// entries name the same entity, the first one wins.
const CEntitySetup* CChapterSetup::Find(const CEntity& target) const {
    for (uint32_t i = 0; i < entitySetupCount; ++i)
        if (entitySetups[i].entity == &target) return &entitySetups[i];
    return nullptr;
}

namespace {

class CChapterSetupTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CChapterSetup; }
    // Deleting runs the setup's destructor, which also takes it out of its chapter if it is still
    // registered.
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeChapterSetupTable(const char* name) {
    return std::make_unique<CChapterSetupTable>(name);
}

}  // namespace

void InstallChapterSetupBankType() {
    RegisterTypeTableMaker("ChapterSetup", MakeChapterSetupTable);
}

void RemoveChapterSetupBankType() {
    RegisterTypeTableMaker("ChapterSetup", nullptr);
}
