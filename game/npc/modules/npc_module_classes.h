// The NPC module behaviours that carry out the NPC behaviour's reaction states, and the one entry that
// registers them.
//
// Threads: main thread only.
#pragma once

// Registers the fall module 'NPFA', the knock-out module 'NPKO', the projection module 'NPPR', the door,
// play-anim and way-unblocking modules and the stand-up module 'NPSS'; after `RegisterNpcBehaviorClasses`.
void RegisterNpcModuleClasses();
