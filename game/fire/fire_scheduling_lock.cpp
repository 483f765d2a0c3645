/*
 * Holds one lock for the whole program, built on the first call.
 */
#include "game/fire/fire_scheduling_lock.h"

compat::CriticalSection& FireSchedulingLock() {
    static compat::CriticalSection lock;
    return lock;
}
