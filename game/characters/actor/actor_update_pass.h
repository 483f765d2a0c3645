// The update pass that actor behaviours which move their owner every frame need: the owner joins update
// list 2 while they run. A behaviour that had to open the list for its owner closes it again when it ends.
#pragma once

#include "game/objects/entities/entity.h"

inline constexpr uint32_t kActorUpdateList = 2;

// True when the owner could not join the list before and was let in.
inline bool OpenActorUpdatePass(CEntity& owner) {
    if (owner.CEntity::CanJoinList(kActorUpdateList)) return false;
    // An entity kept out of its lists outside its cinematics is let into the pass only while a layer
    // cinematic plays.
    if (owner.IsViewActive(1) || !(owner.options & kEntityOptionCinematicLists))
        owner.AllowListC(kActorUpdateList);
    return true;
}

inline void CloseActorUpdatePass(CEntity& owner, bool& opened) {
    if (!opened) return;
    opened = false;
    owner.permissionsC &= ~(1u << kActorUpdateList);
}
