/*
 * Picks an effect and its blood volume for a fight event by scanning a small fixed set of entries.
 * Load fills them in the order of kEntryKeys and records ids only; Bind then resolves the ids to
 * effect pointers through the record's bank, and Unbind nulls the pointers but keeps the ids, so
 * binding can be repeated. FindFx filters by kind, weapon class and fire, then refines the answer
 * by the struck actor's type, in the numbering FxRuleActorType produces.
 */
#include "game/npc/combat/fx_rules.h"

#include <memory>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

const size_t kFxRulesTable = size_t(TypeTableIndex("FxRules"));

class CFxRulesTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override {
        return new (std::nothrow) FxRules;
    }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeFxRulesTable(const char* name) {
    return std::make_unique<CFxRulesTable>(name);
}

struct EntryKey {
    const char* key;
    int32_t kind, weaponClass, fire;
    bool hit;  // a hit child with default and actor-specific effects; otherwise the key's value is the id
};

// The row order is the search order of FindFx. Weapon class 3 and fire 2 are wildcards there:
// Guard answers for any weapon, burning or not, and HitFire for any burning weapon.
constexpr EntryKey kEntryKeys[FxRules::kReadEntries] = {
    {"Guard", 0, 3, 2, false},      {"Woosh", 1, 0, 0, false},     {"WooshC", 1, 1, 0, false},
    {"WooshD", 1, 2, 0, false},     {"WooshFire", 1, 0, 1, false}, {"WooshFireC", 1, 1, 1, false},
    {"WooshFireD", 1, 2, 1, false}, {"Hit", 2, 0, 0, true},        {"HitC", 2, 1, 0, true},
    {"HitD", 2, 2, 0, true},        {"HitFire", 2, 3, 1, true},
};

float BloodVolume(const oxXMBNode& node, const char* key) {
    return XmbReadFloat(node.GetChildByName(key), "BloodVolume", 0.0f);
}

void ReadHit(CResourceBank* owner, const oxXMBNode& node, CFxRuleEntry& entry, const char* key) {
    entry.effect.effectId = ReadPropertyU64(node, "DefaultFx");
    entry.effect.bloodVolume = BloodVolume(node, "DefaultBlood");
    const oxXMBNode specific = node.GetChildByName("SpecificFx");
    const int32_t n = specific.GetArraySize();
    if (n <= 0) return;
    void* block = ObjectBanks().ArenaAlloc(owner, sizeof(CFxRuleActorItem) * size_t(n));
    if (!block) {
        ObjectLog().Error("FxRules: no room for the %d actor effects of \"%s\"\n", n, key);
        return;
    }
    entry.items = static_cast<CFxRuleActorItem*>(block);
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode item = specific.GetArrayItem(i);
        CFxRuleActorItem* out = new (entry.items + i) CFxRuleActorItem();
        out->typeActor = XmbReadInt(item, "TypeActor", 0);
        out->effect.effectId = ReadPropertyU64(item, "FxForActor");
        out->effect.bloodVolume = BloodVolume(item, "BloodForActor");
    }
    // Set last, so a failed allocation leaves the count at 0 and the entry answers with DefaultFx
    // for every actor.
    entry.itemCount = uint32_t(n);
}

void BindEffect(const CResourceBank* bank, CFxRuleEffect& effect) {
    effect.effect = effect.effectId ? FindFx(bank, effect.effectId) : nullptr;
}

// Whether an actor item answers for the struck actor's kind.
bool ItemMatches(int32_t typeActor, int32_t actorType) {
    if (typeActor == 0) return true;
    // 2 is a group covering actor types 4 to 7, whereas an item with 5 answers only for 5.
    if (typeActor == 2) return actorType >= 4 && actorType <= 7;
    // Actor type 0 passes neither this test nor the one above, so it can only match an item whose
    // typeActor is 0.
    return typeActor == actorType && (actorType == 1 || (actorType >= 3 && actorType <= 7));
}

int32_t WeaponClassOf(int32_t code) {
    if (code == 1) return 1;
    if (code == 2 || code == 3) return 0;
    return 3;
}

}  // namespace

void FxRules::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    for (uint32_t i = 0; i < kReadEntries; ++i) {
        const EntryKey& key = kEntryKeys[i];
        CFxRuleEntry& entry = entries[i];
        // Resetting first drops item pointers and bound effects left by an earlier load.
        entry = CFxRuleEntry();
        entry.kind = key.kind;
        entry.weaponClass = key.weaponClass;
        entry.fire = key.fire;
        if (key.hit)
            ReadHit(owner, node.GetChildByName(key.key), entry, key.key);
        else
            entry.effect.effectId = ReadPropertyU64(node, key.key);
    }
    count = kReadEntries;
}

// The items live in the arena and are not freed here; the zero counts keep Bind, Unbind and FindFx
// away from them.
void FxRules::Clear() {
    for (CFxRuleEntry& entry : entries) {
        entry.items = nullptr;
        entry.itemCount = 0;
    }
}

void FxRules::Bind() {
    for (uint32_t i = 0; i < count; ++i) {
        BindEffect(bank, entries[i].effect);
        for (uint32_t j = 0; j < entries[i].itemCount; ++j)
            BindEffect(bank, entries[i].items[j].effect);
    }
}

void FxRules::Unbind() {
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].effect.effect = nullptr;
        for (uint32_t j = 0; j < entries[i].itemCount; ++j)
            entries[i].items[j].effect.effect = nullptr;
    }
}

// The first entry to pass all three filters decides. With kind 2, weapon code 1 and fire 1, the
// class is 1 and burning is 1: Hit, HitC and HitD fail on their fire of 0, and HitFire is taken. A
// non-null return can still hold a null effect, for instance when its id is 0.
const CFxRuleEffect* FxRules::FindFx(int32_t actorType, int32_t kind, int32_t weaponClassCode,
                                     int32_t fire) const {
    ZORVA_ASSERT_MAIN_THREAD();
    const int32_t weaponClass = WeaponClassOf(weaponClassCode);
    const int32_t burning = fire == 1 ? 1 : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CFxRuleEntry& entry = entries[i];
        if ((entry.kind != 3 && entry.kind != kind) ||
            (entry.weaponClass != 3 && entry.weaponClass != weaponClass) ||
            (entry.fire != 2 && entry.fire != burning))
            continue;
        // Items are tried in data order, so one with typeActor 0 hides those after it.
        for (uint32_t j = 0; j < entry.itemCount; ++j)
            if (ItemMatches(entry.items[j].typeActor, actorType)) return &entry.items[j].effect;
        return &entry.effect;
    }
    return nullptr;
}

// Never gives 2, which ItemMatches reads as a group on the item side only.
int32_t FxRuleActorType(int32_t category) {
    switch (category) {
        case 1:
        case 7:
        case 8:
        case 12:
            return 1;
        case 2:
            return 4;
        case 3:
            return 3;
        case 9:
            return 5;
        case 10:
            return 6;
        case 11:
            return 7;
        default:
            return 0;
    }
}

const FxRules* FindFxRules(const CResourceBank* bank, uint64_t id) {
    if (!bank || id == 0) return nullptr;
    return static_cast<const FxRules*>(CResourceBank::FindTypeObject(bank, kFxRulesTable, id));
}

void InstallFxRulesBankType() {
    RegisterTypeTableMaker("FxRules", MakeFxRulesTable);
}

void RemoveFxRulesBankType() {
    RegisterTypeTableMaker("FxRules", nullptr);
}
