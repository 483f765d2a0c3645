// The NPC module behaviours that carry out the NPC behaviour's reaction states, and the one entry that
// registers them.
//
// Threads: main thread only.
#pragma once

// Registers the fall module 'NPFA', the knock-out module 'NPKO' and the projection module 'NPPR'; after
// `RegisterNpcBehaviorClasses`.
void RegisterNpcModuleClasses();
