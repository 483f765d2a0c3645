// The global allocation entry points. Every engine library and the game allocate through these.
//
// MemAlloc takes blocks from the default memory master (the work heap g_oxMemWork once start-up has set
// it up), and from the C heap before that and after clean-up. It returns null on failure (callers test
// it) and 16-byte aligned blocks. MemFree hands a pointer to the master whose range holds it, else to the
// memory library, else to the C heap, so a pointer may be freed whoever gave it; it ignores null. Both
// may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemAlloc(size_t size);
void MemFree(void* pointer);
