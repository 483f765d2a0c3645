// The fire system's scheduling lock: held while the fire system schedules its work, and by the engine
// while the managers drop the current game, so that the fire work never sees half-cleared data.
#pragma once

#include "compat/sys/sync.h"

compat::CriticalSection& FireSchedulingLock();
