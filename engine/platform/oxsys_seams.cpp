#include "engine/platform/oxsys_seams.h"

// The memory library has nothing to start while allocation stays on the C heap.
void MemoryLibraryInit() {}
void MemoryLibraryTerm() {}
