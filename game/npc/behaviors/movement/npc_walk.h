// The walk of an NPC to its move order's destination, shared by the behaviours that patrol and wander: an
// NPC the AI steers walks its AI path at the speed given (the NPC's frame has taken the AI's steering), one
// without AI walks straight; inside the agent's arrival radius (or on the AI's arrival) the order reports
// its goal reached.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

class CNpc;
class oxXMBNode;
struct CRandomRange;

// One frame of the walk; true while the NPC is still on its way.
bool WalkNpcToMoveOrder(CNpc& npc, float speed);
// Stands the NPC: no speed asked of the locomotion or the AI.
void StopNpcWalk(CNpc& npc);
// Asks the NPC's AI agent for a locomotion mode (1 stand, 2 walk), raising its mode-changed flag.
void SetNpcLocomotionMode(CNpc& npc, int32_t mode);
// A range's "MinValue" (0) and "MaxValue" (1), then a first draw.
void ReadNpcRange(CRandomRange& range, const oxXMBNode& node);
// A new value between the smaller and the larger bound, drawn from the NPCs' own generator (`NpcRand15`),
// so that an NPC's patrol or wander leaves the game's other random numbers (its effects') as they were.
void DrawNpcRange(CRandomRange& range);
