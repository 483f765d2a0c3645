// Virtual memory: reserve address space, commit and decommit pages in it, release it, protect pages.
#pragma once

#include <cstddef>

namespace compat {

enum class PageAccess { None, Read, ReadWrite };

size_t PageSize();
// Reserves an inaccessible range; null on failure.
void* VmReserve(size_t size);
// Makes pages of a reserved range readable and writable (zero-filled on first touch).
bool VmCommit(void* address, size_t size);
// Gives the pages' memory back and makes them inaccessible again; the range stays reserved.
bool VmDecommit(void* address, size_t size);
// Releases a whole range given by VmReserve.
bool VmRelease(void* address, size_t size);
bool VmProtect(void* address, size_t size, PageAccess access);
// Whether the page holding address belongs to any mapping of the process, reserved or committed.
bool VmIsMapped(const void* address);

}  // namespace compat
