/*
 * Forwards the system library's memory start and stop to g_MemoryLib.
 */
#include "engine/platform/oxsys_seams.h"

#include "engine/platform/memory/memlib.h"

void MemoryLibraryInit() {
    g_MemoryLib.Init();
}
void MemoryLibraryTerm() {
    g_MemoryLib.Term();
}
