/*
 * Loads hit-rewriting rules from XMB nodes into arena arrays and evaluates them against single
 * hits. Names are reduced to hashes at load time, so matching compares integers. To evaluate a
 * hit, find the receiver's record with FindFightRulesIn, pack the damage record with
 * BuildFightHit, run FindRule, and copy the outcome back with WriteFightResult. ApplyShieldOff and
 * ApplyNoMoreLife need the rule FindRule returned and work from the original hit, so they replace
 * its result instead of adding to it.
 */
#include "game/npc/combat/fight_rules.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/descriptors.h"

namespace {

const size_t kFightRulesTable = size_t(TypeTableIndex("FightRules"));

class CFightRulesTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override {
        return new (std::nothrow) FightRules;
    }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeFightRulesTable(const char* name) {
    return std::make_unique<CFightRulesTable>(name);
}

// Null and empty text both give 0, the value FindRule reads as a wildcard in an attacker entry, so
// an entry without an ActorName applies to every hitter.
uint64_t HashText(const char* text) {
    return text && *text ? HashStringUpper64(text, int32_t(std::strlen(text))) : 0;
}

// Returns raw arena storage with no constructor run, so callers must placement-new each element.
// Null means an empty list, which is silent, or a failed allocation, which is logged; callers
// treat both as no elements.
template <class T>
T* TakeArray(CResourceBank* owner, int32_t n, const char* what, const char* record) {
    if (n <= 0) return nullptr;
    void* block = ObjectBanks().ArenaAlloc(owner, sizeof(T) * size_t(n));
    if (!block) ObjectLog().Error("FightRules %s: no room for %d %s\n", record, n, what);
    return static_cast<T*>(block);
}

void ReadRule(CResourceBank* owner, const oxXMBNode& node, CFightDamageRule& rule, const char* record) {
    rule.Handler = rule.handlerBound = ReadPropertyU64(node, "Handler");
    rule.MalusName = HashText(NodeTextOrNull(node.GetChildByName("MalusName")));
    rule.DamageType = XmbReadInt(node, "DamageType", 0);
    rule.DefaultRule = XmbReadInt(node, "DefaultRule", 4);
    // The range check keeps DefaultRule a valid index into the eight shifts of FindRule; 4 is the
    // entry that leaves the hit type as it is.
    if (rule.DefaultRule < 0 || rule.DefaultRule > 7) {
        ObjectLog().Error("FightRules %s: DefaultRule %d outside 0..7, 4 taken\n", record, rule.DefaultRule);
        rule.DefaultRule = 4;
    }
    rule.DefaultDamageFactor = XmbReadFloat(node, "DefaultDamageFactor", 1.0f);
    rule.LyingDuration = XmbReadFloat(node, "LyingDuration", -1.0f);
    rule.ShieldOff_HitType = XmbReadInt(node, "ShieldOff_HitType", 6);
    rule.ShieldOff_DamageFactor = XmbReadFloat(node, "ShieldOff_DamageFactor", 1.0f);
    // With DefaultDamageFactor 1.5 and no ShieldOff_DamageFactor in the data, the default 1.0 is
    // raised to 1.5 here.
    if (rule.ShieldOff_DamageFactor < rule.DefaultDamageFactor)
        rule.ShieldOff_DamageFactor = rule.DefaultDamageFactor;
    rule.NoMoreLife_HitType = XmbReadInt(node, "NoMoreLife_HitType", 4);
    const oxXMBNode items = node.GetChildByName("SpecificRules");
    const int32_t n = ArrayElementCount(items);
    auto* specific = TakeArray<CFightSpecificRule>(owner, n, "specific rules", record);
    if (!specific) return;
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode item = items.GetArrayItem(i);
        CFightSpecificRule* out = new (specific + i) CFightSpecificRule();
        out->HitType_In = XmbReadInt(item, "HitType_In", 1);
        out->HitType_Out = XmbReadInt(item, "HitType_Out", 1);
        out->DamageFactor = XmbReadFloat(item, "DamageFactor", 1.0f);
    }
    // Set only once the elements are built; the early return above leaves null and 0, and the rule
    // then answers through DefaultRule alone.
    rule.specific = specific;
    rule.specificCount = n;
}

void CopyHit(const CFightHit& hit, CFightResult& out) {
    out.damageValue = hit.damageValue;
    out.damageType = hit.damageType;
    out.hitType = hit.hitType;
    out.orientation = hit.orientation;
    out.extra[0] = hit.extra[0];
    out.extra[1] = hit.extra[1];
}

}  // namespace

void FightRules::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    ForActor = NodeText(node.GetChildByName("ForActor"));
    forActorHash = HashText(ForActor);
    // Emptied before any allocation can fail, so a record whose attacker array finds no room
    // matches no hitter.
    attackerCount = 0;
    attackers = nullptr;
    const oxXMBNode from = node.GetChildByName("FromActors");
    const int32_t n = ArrayElementCount(from);
    auto* entries = TakeArray<CFightAttacker>(owner, n, "attacker entries", name);
    if (!entries) return;
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode item = from.GetArrayItem(i);
        CFightAttacker* entry = new (entries + i) CFightAttacker();
        entry->ActorName = NodeText(item.GetChildByName("ActorName"));
        entry->actorHash = HashText(entry->ActorName);
        const oxXMBNode list = item.GetChildByName("DamageRules");
        const int32_t m = ArrayElementCount(list);
        auto* rules = TakeArray<CFightDamageRule>(owner, m, "damage rules", name);
        if (!rules) continue;
        for (int32_t j = 0; j < m; ++j)
            ReadRule(owner, list.GetArrayItem(j), *new (rules + j) CFightDamageRule(), name);
        entry->rules = rules;
        entry->ruleCount = m;
    }
    attackers = entries;
    attackerCount = n;
}

// Drops the pointer without freeing, because the arrays belong to the arena and not to this
// object.
void FightRules::Clear() {
    attackers = nullptr;
    attackerCount = 0;
}

// The rules were built as mutable objects in the arena, so casting away const is legal. Handler is
// left intact, so FindRule gives the same answers after this call.
void FightRules::Unbind() {
    for (int32_t i = 0; i < attackerCount; ++i)
        for (int32_t j = 0; j < attackers[i].ruleCount; ++j)
            const_cast<CFightDamageRule&>(attackers[i].rules[j]).handlerBound = 0;
}

// Seeds the result with the hit, so a null return still leaves a result equal to the input. Data
// order matters: a wildcard entry or rule placed before a more specific one hides it.
const CFightDamageRule* FightRules::FindRule(const CFightHit& hit, const FightRules& rules,
                                             CFightResult& out) {
    CopyHit(hit, out);
    const CFightAttacker* entry = nullptr;
    for (int32_t i = 0; i < rules.attackerCount && !entry; ++i)
        if (rules.attackers[i].actorHash == hit.hitter || rules.attackers[i].actorHash == 0)
            entry = &rules.attackers[i];
    if (!entry) return nullptr;
    const CFightDamageRule* rule = nullptr;
    for (int32_t i = 0; i < entry->ruleCount && !rule; ++i) {
        const CFightDamageRule& r = entry->rules[i];
        if ((r.Handler == hit.handler || r.Handler == 0) &&
            (r.DamageType == hit.damageType || r.DamageType == 0))
            rule = &r;
    }
    if (!rule) return nullptr;  // the later attacker entries are not tried
    // Reached only when a rule has matched; WriteFightResult carries this -1 into effectIntensity,
    // while an unmatched hit keeps the intensity it came with.
    out.extra[1] = -1.0f;
    // The first specific rule for the incoming hit type wins and bypasses DefaultRule and
    // DefaultDamageFactor. Its HitType_Out is taken as written, without the 0 to 6 clamp below.
    for (int32_t i = 0; i < rule->specificCount; ++i)
        if (rule->specific[i].HitType_In == hit.hitType) {
            out.damageValue = hit.damageValue * rule->specific[i].DamageFactor;
            out.hitType = rule->specific[i].HitType_Out;
            return rule;
        }
    static constexpr int32_t kShift[8] = {0, -3, -2, -1, 0, 1, 2, 3};
    if (rule->DefaultRule == 0) {
        out.hitType = 0;
    } else {
        // DefaultRule 7 shifts by +3, so hit type 5 becomes 8 and is clamped to 6; DefaultRule 1
        // shifts by -3, so hit type 2 becomes -1 and is clamped to 0.
        int32_t type = hit.hitType + kShift[rule->DefaultRule & 7];
        out.hitType = type < 0 ? 0 : type > 6 ? 6 : type;
    }
    out.damageValue = hit.damageValue * rule->DefaultDamageFactor;
    return rule;
}

// Scales the incoming damage, not the value FindRule already scaled: 10 damage with a factor of 2
// gives 20 whatever DefaultDamageFactor did.
void FightRules::ApplyShieldOff(CFightResult& out, const CFightHit& hit, const CFightDamageRule& rule) {
    out.damageValue = hit.damageValue * rule.ShieldOff_DamageFactor;
    out.hitType = rule.ShieldOff_HitType;
    out.damageType = hit.damageType;
    out.orientation = hit.orientation;
    out.extra[1] = -1.0f;
}

void FightRules::ApplyNoMoreLife(CFightResult& out, const CFightHit& hit, const CFightDamageRule& rule) {
    out.damageValue = hit.damageValue;
    out.hitType = rule.NoMoreLife_HitType;
    out.damageType = hit.damageType;
    out.orientation = hit.orientation;
    out.extra[1] = -1.0f;
}

CFightHit BuildFightHit(uint64_t receiverName, uint64_t hitterName, uint64_t handler,
                        const CDamageDesc& damage) {
    CFightHit hit;
    hit.receiver = receiverName;
    hit.hitter = hitterName;
    hit.handler = handler;
    hit.damageValue = damage.damageValue;
    hit.damageType = damage.damageType;
    hit.hitType = damage.hitType;
    hit.orientation = damage.fixedOrientation;
    hit.extra[1] = damage.effectIntensity;
    return hit;
}

void WriteFightResult(const CFightResult& result, CDamageDesc& damage) {
    damage.damageValue = result.damageValue;
    damage.damageType = result.damageType;
    damage.hitType = result.hitType;
    damage.fixedOrientation = result.orientation;
    damage.effectIntensity = result.extra[1];
}

// The search ends at the nearest bank with a match, so a child bank's record overrides its
// parents'. Within one bank the scan runs to the end, which lets a later record replace an earlier
// one. A zero hash gives null.
const FightRules* FindFightRulesIn(const CResourceBank* bank, uint64_t actorNameHash) {
    const FightRules* found = nullptr;
    for (; bank && actorNameHash; bank = bank->Parent()) {
        const CResourceTypeTable& table = bank->Table(kFightRulesTable);
        for (int32_t i = 0; i < table.Count(); ++i)
            if (const auto* rules = static_cast<const FightRules*>(table.Objects()[i]);
                rules && rules->forActorHash == actorNameHash)
                found = rules;
        if (found) return found;
    }
    return found;
}

void InstallFightRulesBankType() {
    RegisterTypeTableMaker("FightRules", MakeFightRulesTable);
}

void RemoveFightRulesBankType() {
    RegisterTypeTableMaker("FightRules", nullptr);
}
