// "COPN": the door and cupboard opening behaviour that characters share. Its class heads the hero's own
// opening ("COPH"), which opens doors today; the characters' own use waits for characters that open doors.
// Main thread only.
#pragma once

struct CBehaviorClassDesc;

// The class: parent "_CHR", owner "ACHR", 9 states; state 7 (looking into a cupboard) carries flag word B
// 0x80000000_00000088. Registered by RegisterCharOpenBehaviorClass (once).
CBehaviorClassDesc& CharOpenBehaviorClass();
void RegisterCharOpenBehaviorClass();
