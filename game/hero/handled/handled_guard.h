// The rules by which a hit on the hero lands on the object in his hand: which hits the held object takes
// at all, which it guards, and how a guard spends the hero's guard stamina. Main thread.
#pragma once

#include <cstdint>

// The hit's fate once the rules ran.
struct CHandledHitRules {
    enum : int32_t { kNotHandled = 0, kSwallowed = 1, kTaken = 2 };
    int32_t outcome = kNotHandled;
    int32_t type = 0;
    int32_t level = 0;
    bool guard = false;
    // The guard stamina after the hit (unchanged without a guard).
    float stamina = 0.0f;
};

// A second melee hit (type 3) in a state where one already landed is swallowed. An unguardable scenario
// trigger's hit becomes an unguarded melee hit; a type-6 hit an unguarded melee hit of level 1; any type
// but 3 and 9 is left to the hero. A guard spends `perHit` of the stamina (not below 0) and, once the
// stamina is gone, raises the level to 4; a type-9 hit never spends any.
CHandledHitRules ApplyHandledHitRules(int32_t type, int32_t level, bool canGuard, bool hitTakenInState,
                                      bool unguardableTrigger, float stamina, float perHit);

class CEntity;
class CMsgEntHit;
class oxPhysController;

// The two bodies of a hit's contact: ours (the hero's or the held object's) and the other side's.
struct HandledHitSides {
    oxPhysController* ours = nullptr;
    oxPhysController* theirs = nullptr;
    uint64_t theirPart = 0;
};
// The first body is ours when the hero or the held object owns it, else the second is.
HandledHitSides SortHandledHitSides(const CMsgEntHit& message, const CEntity* hero, const CEntity* object);

// The answer value a guarded hit sends back to its sender.
inline constexpr float kGuardedHitAnswer = 70.0f;
