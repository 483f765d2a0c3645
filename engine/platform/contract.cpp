#include "engine/platform/contract.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "compat/sys/thread.h"

namespace zorva {

namespace {

std::atomic<uint32_t> s_roles[2];

std::atomic<uint32_t>& Role(ThreadRole role) {
    return s_roles[role == ThreadRole::kMain ? 0 : 1];
}

void ReportThread() {
    const char* name = compat::CurrentThreadName();
    std::fprintf(stderr, "  on thread %u \"%s\"\n", ThisThreadId(), name ? name : "");
}

}  // namespace

void ContractBroken(const char* file, int line, const char* condition, const char* format, ...) {
    std::fprintf(stderr, "%s:%d: contract broken: %s: ", file, line, condition);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    ReportThread();
    std::fflush(stderr);
    std::abort();
}

void WrongThread(const char* file, int line, uint32_t owner, const char* role) {
    std::fprintf(stderr, "%s:%d: contract broken: wrong thread: %s only (thread %u), called from another\n",
                 file, line, role, owner);
    ReportThread();
    std::fflush(stderr);
    std::abort();
}

// Not kept per thread: a child made by fork has a new id in the same thread-local storage (death tests
// fork), and the checks sit at calls made a few times a frame.
uint32_t ThisThreadId() {
    return static_cast<uint32_t>(compat::CurrentThreadId());
}

void TakeThreadRole(ThreadRole role) {
    Role(role).store(ThisThreadId(), std::memory_order_release);
}

void ReleaseThreadRole(ThreadRole role) {
    Role(role).store(0, std::memory_order_release);
}

uint32_t ThreadOfRole(ThreadRole role) {
    return Role(role).load(std::memory_order_acquire);
}

}  // namespace zorva
