// The global allocation entry points. Every engine library and the game allocate through these.
//
// MemAlloc returns null on failure (callers test it) and 16-byte aligned blocks; both functions may be
// called from any thread. MemFree finds the owner of any pointer itself and ignores null.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemAlloc(size_t size);
void MemFree(void* pointer);
