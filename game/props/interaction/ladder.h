// "ALAD" (`CLadder`): a ladder of the level. NPCs cross it as a play-anim passage (its link in the AI world,
// its animations by category and its seed graph are the passage's, unchanged); the hero climbs it between its
// two ends, "BottomPos" and "TopPos". Its behaviour "LADS" (`CLadderBehavior`, family "_LAD") offers the hero
// "Action_Bottom" and "Action_Top" and, while nobody climbs, tells a hero who stands in its "TestZone" facing
// the ladder to climb it: the custom message "LADD" every such frame (each logged, "Ladder %s: LADD").
// Main thread only.
#pragma once

#include <cstdint>

#include "game/npc/base/seed_graph.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/world/scene/position.h"

class CHeroActionOffer;
class CZone;

class CLadder final : public CPlayAnimPathEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ALAD"

    // The passage's keys, then "BottomPos" and "TopPos".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // The two queries of the ladder that nothing reads yet: -1 both.
    int32_t LadderQueryA() const { return -1; }
    int32_t LadderQueryB() const { return -1; }

    CPositionChoice bottomPos;
    CPositionChoice topPos;
    CEntity* climber = nullptr;  // set by the hero's climb while it climbs
};

class CLadderBehavior final : public CAnimGraphComponent {
  public:
    // Facing the ladder: the hero's forward axis more than this from the ladder's.
    static constexpr float kFacingAngle = 1.5f;
    static CBehaviorClassDesc s_FamilyDesc;  // "_LAD"
    static CBehaviorClassDesc s_ClassDesc;   // "LADS"

    // The actor behaviour's keys, then "Action_Bottom", "Action_Top" (both made, also without data) and
    // "TestZone".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The actor behaviour's Init, the top and bottom actions resolved, the zone looked up.
    void Init() override;
    void Term() override;
    // The actions' possible-action cameras go at once.
    void End(CBehavior* next) override;
    // While nobody climbs, in state 0: TestApproach.
    void Manage() override;
    // The actions offered; a hero inside the zone facing the ladder is sent "LADD".
    void TestApproach();

    CLadder* Ladder() const;

    uint64_t testZoneId = 0;
    CZone* testZone = nullptr;
    CHeroActionOffer* bottomAction = nullptr;
    CHeroActionOffer* topAction = nullptr;
};

// Registers "ALAD", "_LAD" and "LADS".
void RegisterLadderClasses();
