// The door entity's link to the AI world: a door ("ADOR") with seed edges owns a door path object on the
// path data's edge through its doorway. The creatures that may open doors cross it one at a time; a
// creature at the closed door has its AI ask the door open ("COPN"'s request on the AI action), and the
// door swings its leaf away from it. The door counts as open for its user once its first leaf stands
// open past `kOpenForUser` of its range.
//
// Threads: main thread; SyncAiLink only inside the hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "game/objects/doors/door_entity.h"

class CPhysDoor;
struct CAiDoorPathObjectProxy;

class CDoorAiLinkService final : public IDoorAiLink {
  public:
    static constexpr float kOpenForUser = 0.5f;  // of the leaf's opening range
    static constexpr float kOpenSeconds = 0.8f;  // the leaf's swing for a character
    static constexpr float kMinRadius = 1.0f;

    void RegisterAiLink(CDoor& door) override;
    void UnregisterAiLink(CDoor& door) override;
    void UpdateAiLink(CDoor& door) override;
    bool SyncAiLink(CDoor& door, void* aiObject) override;

    // The record a door posts from its first seed edge (sides at the edge's ends, each facing the other);
    // false for a door without seed edges.
    static bool FillRecord(const CDoor& door, CAiDoorPathObjectProxy& record);
    // The opening that swings the leaf away from a character at `position` (+1 or -1).
    static float OpeningAwayFrom(const CPhysDoor& leaf, const CDoor& door, const Vec4& position);
    static bool OpenForUser(const CPhysDoor* leaf);
};

// Installs the door entity's AI link (start-up, once; a second start installs it again).
void RegisterDoorAiLink();
