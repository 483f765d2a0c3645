/*
 * Manages address space in two stages: mmap sets a range aside without access, then mprotect opens
 * and closes pages inside it. Addresses passed to commit, decommit and protect must be
 * page-aligned, as the system calls demand.
 */
#include "compat/sys/vmem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace compat {

size_t PageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* VmReserve(size_t size) {
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for null.
    return p == MAP_FAILED ? nullptr : p;
}

bool VmCommit(void* address, size_t size) {
    return address && mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

bool VmDecommit(void* address, size_t size) {
    if (!address) return false;
    // MADV_DONTNEED drops the pages (they read back as zero); PROT_NONE makes a stray touch fault.
    if (madvise(address, size, MADV_DONTNEED) != 0) return false;
    return mprotect(address, size, PROT_NONE) == 0;
}

bool VmRelease(void* address, size_t size) {
    return address && munmap(address, size) == 0;
}

bool VmProtect(void* address, size_t size, PageAccess access) {
    int prot = access == PageAccess::None   ? PROT_NONE
               : access == PageAccess::Read ? PROT_READ
                                            : PROT_READ | PROT_WRITE;
    return address && mprotect(address, size, prot) == 0;
}

bool VmIsMapped(const void* address) {
    // mincore needs a page-aligned start: with 4096-byte pages 0x12345 becomes 0x12000. A length
    // of 1 covers that page and fills one byte of resident.
    auto page = reinterpret_cast<uintptr_t>(address) & ~(uintptr_t{PageSize()} - 1);
    unsigned char resident = 0;
    // mincore answers ENOMEM exactly for addresses outside every mapping.
    return mincore(reinterpret_cast<void*>(page), 1, &resident) == 0 || errno != ENOMEM;
}

}  // namespace compat
