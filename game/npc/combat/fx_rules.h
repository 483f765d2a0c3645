// The blow effect rules ("FxRules", a bank table): which effect and how much blood a blow shows for its
// event (guard, woosh, hit), the class of the weapon, whether it burns and the kind of actor it strikes.
// A weapon or a hitting object names its rules by id ("FxRule") and asks them for each blow it lands.
//
// The records live in their bank and are read, bound and unbound with it; the lookups: main thread only.
#pragma once

#include <cstdint>

#include "game/objects/resource.h"

class CResourceBank;
class oxXMBNode;

// The rules' effect and blood for one case; a null effect shows nothing.
struct CFxRuleEffect {
    uint64_t effectId = 0;              // an "Fx" resource of the bank or its parents
    const CResource* effect = nullptr;  // bound with the bank; null when no bank holds the id
    float bloodVolume = 0.0f;
};

// One effect of a hit entry for a kind of actor struck.
struct CFxRuleActorItem {
    int32_t typeActor = 0;  // 0 any actor, 2 any of the kinds 4 to 7, else that kind
    CFxRuleEffect effect;
};

struct CFxRuleEntry {
    int32_t kind = 0;         // 0 guard, 1 woosh, 2 hit, 3 any
    int32_t weaponClass = 0;  // 0 plain, 1 "C", 2 "D", 3 any
    int32_t fire = 0;         // 0 no, 1 yes, 2 any
    CFxRuleEffect effect;
    uint32_t itemCount = 0;
    CFxRuleActorItem* items = nullptr;  // from the bank's arena
};

class FxRules final : public CResource {
  public:
    static constexpr uint32_t kCapacity = 12;
    static constexpr uint32_t kReadEntries = 11;

    // The eleven entries in their fixed order: "Guard", the six woosh keys, then "Hit", "HitC", "HitD" and
    // "HitFire" with their actor items.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Every entry's items forgotten (the arena keeps their memory).
    void Clear() override;
    // Every effect id bound to the bank's "Fx" resource, or to none.
    void Bind() override;
    void Unbind() override;

    // The first entry matching the event kind, the weapon class code (1 gives class 1, 2 and 3 class 0,
    // anything else class 3) and the fire (1 only when exactly 1), then its first item for the struck
    // actor's kind, else the entry's own effect; null when no entry matches.
    const CFxRuleEffect* FindFx(int32_t actorType, int32_t kind, int32_t weaponClassCode, int32_t fire) const;

    uint32_t capacity = kCapacity;
    uint32_t count = 0;
    CFxRuleEntry entries[kCapacity];
};

// The kind of actor the rules tell apart, from a character category: 1, 7, 8 and 12 give 1; 2 gives 4;
// 3 gives 3; 9 gives 5; 10 gives 6; 11 gives 7; anything else 0.
int32_t FxRuleActorType(int32_t category);

// The rules of the bank or its parents with the id; null when none holds them.
const FxRules* FindFxRules(const CResourceBank* bank, uint64_t id);

// The "FxRules" type table of the banks; start-up installs it before the banks are built.
void InstallFxRulesBankType();
void RemoveFxRulesBankType();
