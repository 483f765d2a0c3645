#include "game/world/chapters/chapter_setup.h"

#include <memory>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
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

}  // namespace

void SetChapterSwitchFirstFlag(bool (*query)()) {
    s_firstFlag = query ? query : NoFirstFlag;
}

CChapterSetup::~CChapterSetup() {
    Deactivate();
    Clear();
}

void CChapterSetup::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    chapterId = ReadPropertyU64(node, "ForChapter");
    const oxXMBNode array = node.GetChildByName("EntitySetups");
    const int32_t count = array.GetArraySize();
    if (count > 0) {
        void* block = ArenaAllocAligned(owner, sizeof(CEntitySetup) * size_t(count), alignof(CEntitySetup));
        if (!block) {
            ObjectLog().Error("Chapter setup %s: no bank memory for its %d entity setups\n", name, count);
        } else {
            entitySetups = static_cast<CEntitySetup*>(block);
            entitySetupCount = uint32_t(count);
            for (int32_t i = 0; i < count; ++i) {
                CEntitySetup* setup = new (&entitySetups[i]) CEntitySetup();
                const oxXMBNode item = array.GetArrayItem(i);
                setup->entityId = ReadPropertyU64(item, "Entity");
                setup->options = XmbReadFirstIntDefault(item.GetChildByName("Options"), 0);
                setup->beginBehaviorId = ReadPropertyU64(item, "BeginBehavior");
                const oxXMBNode position = item.GetChildByName("BeginPosition");
                if (position.GetChildCount() > 0) {
                    setup->hasBeginPosition = true;
                    setup->beginPosition.Read(owner, position);
                }
                const oxXMBNode custom = item.GetChildByName("CustomSetup");
                if (custom.GetChildCount() > 0) {
                    setup->hasCustomSetup = true;
                    setup->customSetupKind = int32_t(XmbReadFirstIntDefault(custom.GetChildByName("if"), 0));
                    setup->customSetup.kind = setup->customSetupKind;
                    if (setup->customSetupKind == CCustomSetup::kEntryStream)
                        setup->customSetup.entryStreamId =
                            ReadPropertyU64(custom.GetChildByName("then"), "EntryStream");
                }
            }
        }
    }
    objective = ReadChapterObjective(owner, node, "Objective");
}

void CChapterSetup::Clear() {
    DestroyChapterObjective(objective);
    for (uint32_t i = entitySetupCount; i-- > 0;)
        entitySetups[i].~CEntitySetup();
    entitySetups = nullptr;
    entitySetupCount = 0;
}

void CChapterSetup::Bind() {
    CEntity* found = chapterId ? BehaviorWorld().FindEntity(bank, chapterId) : nullptr;
    chapter = found && found->IsKindOf(CChapter::s_ClassDesc.code) ? static_cast<CChapter*>(found) : nullptr;
    if (chapterId && !chapter)
        ObjectLog().Message("Chapter setup %s: chapter %016llX not found, it sets nothing up\n", name,
                            static_cast<unsigned long long>(chapterId));
    for (uint32_t i = 0; i < entitySetupCount; ++i) {
        CEntitySetup& setup = entitySetups[i];
        setup.entity = setup.entityId ? BehaviorWorld().FindEntity(bank, setup.entityId) : nullptr;
        setup.beginBehavior =
            setup.beginBehaviorId ? EntityWorld().FindBehavior(bank, setup.beginBehaviorId) : nullptr;
        setup.entry.flags = setup.options;
        setup.entry.behavior = setup.beginBehavior;
        setup.entry.transform = nullptr;
        setup.entry.startState = nullptr;
        if (setup.customSetup.kind == CCustomSetup::kEntryStream) {
            setup.customSetup.entryStream =
                CResourceBank::FindAudioStreamContainer(bank, setup.customSetup.entryStreamId);
            setup.entry.startState = &setup.customSetup;
        }
        if (setup.hasBeginPosition) {
            setup.beginPosition.GetMatrix(setup.beginMatrix);
            setup.entry.transform = &setup.beginMatrix;
        }
    }
    ResolveChapterObjective(objective, bank);
}

void CChapterSetup::Unbind() {
    Deactivate();
    UnresolveChapterObjective(objective);
    for (uint32_t i = 0; i < entitySetupCount; ++i) {
        CEntitySetup& setup = entitySetups[i];
        setup.entity = nullptr;
        setup.beginBehavior = nullptr;
        setup.entry = CChapterEntry();
        setup.customSetup.entryStream = nullptr;
    }
    chapter = nullptr;
}

void CChapterSetup::Activate() {
    if (!chapter || registered) return;
    chapter->AddSetup(*this);
    registered = true;
    if (!chapter->unlocked) return;
    const bool firstFlag = s_firstFlag();
    for (uint32_t i = 0; i < entitySetupCount; ++i) {
        CEntitySetup& setup = entitySetups[i];
        if (!setup.entity || setup.entity->bank == bank) continue;
        if (firstFlag || (setup.options & CEntitySetup::kReactivateAlways))
            setup.entity->UpdateActivation(firstFlag);
    }
}

void CChapterSetup::Deactivate() {
    if (!registered) return;
    if (chapter) chapter->RemoveSetup(*this);
    registered = false;
}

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
