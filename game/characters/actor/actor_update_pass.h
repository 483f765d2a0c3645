// The update pass that actor behaviours which move their owner every frame need: the owner joins update
// list 2 while they run. A behaviour that had to open the list for its owner closes it again when it ends.
#pragma once

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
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

// A flag word kept as the first element of an array node (a plain value is read as it stands); the
// fallback when absent.
inline uint32_t ReadFirstWord(const oxXMBNode& node, const char* key, uint32_t fallback) {
    if (node.FindChild(key) < 0) return fallback;
    const oxXMBNode child = node.GetChildByName(key);
    if (child.GetArraySize() > 0) return static_cast<uint32_t>(child.GetArrayItem(0).GetInt32());
    return static_cast<uint32_t>(XmbReadInt(node, key, static_cast<int32_t>(fallback)));
}
