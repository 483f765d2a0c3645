// The character's climb behaviour ("CCCL", a character behaviour): it holds the character's climb levels,
// read from its "ClimbData" array, and the overall heights the climb test sweeps between. Main thread only.
#pragma once

#include "game/characters/character/character.h"
#include "game/characters/character/climb/climb_levels.h"
#include "game/characters/character/climb/climb_probe.h"

class CClimbBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "CCCL"

    // The character behaviour's keys, then the levels from "ClimbData".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;

    // Each level's Init, then the overall heights.
    void InitLevels() { levels.InitLevels(); }
    void ReleaseLevels() { levels.ReleaseLevels(); }
    void TermLevels() { levels.TermLevels(); }

    CClimbLevelSet levels;
    // The last test's result, which the climb would start from, and its climb type.
    CClimbTestResult result;
    int32_t pendingType = 0;
    // The climb the test last said it found (type 0: none since).
    int32_t loggedType = 0;
    int32_t loggedLevel = -1;
};

// Registers "CCCL".
void RegisterClimbBehaviorClass();

// What the climb test reads of a character: his world matrix, his character controller's velocity and
// transform (none without one), his animation layer 0's phase.
CClimbSubject ClimbSubjectOf(const CCharacter& character);
