/*
 * Hands out one process-wide lock, constructed on the first call.
 */
#include "game/ai/ai_manager.h"

compat::CriticalSection& CAiManager::AiLock() {
    static compat::CriticalSection lock;
    return lock;
}
