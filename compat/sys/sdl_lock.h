// The lock around SDL's process-wide state.
//
// SDL starts and stops its subsystems (reference counts, the joystick list and the lock that guards it,
// hint callbacks, the event queue) without a lock of its own against its event pump running on another
// thread, and the pump reads that state: a controller subsystem started while the pump runs leaves the
// joystick lock unlocked by a thread that never took it, and the heap in pieces. The render thread
// pumps the window's events while the main thread starts and stops input, controllers, haptics and
// video, so every subsystem start and stop and every pump holds this lock.
#pragma once

#include "compat/sys/sync.h"

namespace compat {

CriticalSection& SdlStateLock();

}  // namespace compat
