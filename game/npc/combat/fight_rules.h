// The fight rules ("FightRules", a bank table) of a receiving actor: they rewrite an incoming hit by who
// hits, with what and with which damage type, changing its damage value, its hit type (the 0 to 6 hit
// level of the hit reactions) and how long the receiver lies on the ground.
//
// The records live in their bank and are read with it; the lookups keep no state (main thread).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/resource.h"

class CResourceBank;
class oxXMBNode;
struct CDamageDesc;

struct CFightSpecificRule {
    int32_t HitType_In = 1;
    int32_t HitType_Out = 1;
    float DamageFactor = 1.0f;
};

struct CFightDamageRule {
    uint64_t handlerBound = 0;  // the copy unbinding clears
    uint64_t Handler = 0;       // the copy lookups compare; 0 any handler
    int32_t DamageType = 0;     // 0 any type
    uint64_t MalusName = 0;
    float LyingDuration = -1.0f;
    int32_t DefaultRule = 4;  // 0 gives hit type 0; 1..7 shift it by -3..+3
    float DefaultDamageFactor = 1.0f;
    int32_t specificCount = 0;
    const CFightSpecificRule* specific = nullptr;
    int32_t ShieldOff_HitType = 6;
    float ShieldOff_DamageFactor = 1.0f;  // never below DefaultDamageFactor
    int32_t NoMoreLife_HitType = 4;
};

struct CFightAttacker {
    const char* ActorName = "";
    uint64_t actorHash = 0;  // 0 any attacker
    int32_t ruleCount = 0;
    const CFightDamageRule* rules = nullptr;
};

// The question asked of the rules.
struct CFightHit {
    uint64_t receiver = 0;
    uint64_t hitter = 0;
    uint64_t handler = 0;  // the object the hero holds when he is the one hitting with it
    float damageValue = 0.0f;
    int32_t damageType = 0;
    int32_t hitType = 0;
    Quat orientation = {0, 0, 0, -1};
    float extra[2] = {0.0f, -1.0f};
};

// The answer, written over the caller's damage record.
struct CFightResult {
    float damageValue = 0.0f;
    int32_t damageType = 0;
    int32_t hitType = 0;
    Quat orientation = {0, 0, 0, -1};
    float extra[2] = {0.0f, -1.0f};
};

class FightRules final : public CResource {
  public:
    // "ForActor", then "FromActors" with each entry's "ActorName" and "DamageRules".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Unbind() override;

    // The rule applied (null when none) and the result: the first attacker entry that names the hitter or
    // anyone, and in it only, the first rule whose handler and damage type match.
    static const CFightDamageRule* FindRule(const CFightHit& hit, const FightRules& rules, CFightResult& out);
    static void ApplyShieldOff(CFightResult& out, const CFightHit& hit, const CFightDamageRule& rule);
    static void ApplyNoMoreLife(CFightResult& out, const CFightHit& hit, const CFightDamageRule& rule);

    const char* ForActor = "";
    uint64_t forActorHash = 0;
    int32_t attackerCount = 0;
    const CFightAttacker* attackers = nullptr;
};

// The hit from a damage descriptor and the two actors' name hashes (the handler when the hero strikes
// with a held object).
CFightHit BuildFightHit(uint64_t receiverName, uint64_t hitterName, uint64_t handler,
                        const CDamageDesc& damage);
// The result over the damage record.
void WriteFightResult(const CFightResult& result, CDamageDesc& damage);

// The last rules of the bank or its parents for the actor name hash; null when none.
const FightRules* FindFightRulesIn(const CResourceBank* bank, uint64_t actorNameHash);

void InstallFightRulesBankType();
void RemoveFightRulesBankType();
