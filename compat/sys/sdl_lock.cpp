#include "compat/sys/sdl_lock.h"

namespace compat {

CriticalSection& SdlStateLock() {
    // Never destroyed: threads may pump or stop a subsystem while static objects go.
    static CriticalSection* const lock = new CriticalSection;
    return *lock;
}

}  // namespace compat
