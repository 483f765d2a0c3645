/*
 * Names threads and wraps a compat::Thread whose storage comes from the library's own allocator.
 * Create builds and starts the thread object, SetPriority and Join act on it, and Close destroys
 * it, after which Create can be used again.
 */
#include "engine/platform/sync/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/platform/memory/memalloc.h"

namespace {

compat::ThreadPriority PriorityOf(uint32_t priorityClass) {
    switch (priorityClass) {
        case kFwPriorityLowest:
            return compat::ThreadPriority::Lowest;
        case kFwPriorityHighest:
            return compat::ThreadPriority::Highest;
        case kFwPriorityIdle:
            return compat::ThreadPriority::Idle;
        default:
            return compat::ThreadPriority::Normal;
    }
}

}  // namespace

void SetThreadName(uint64_t threadId, const char* name) {
    if (!name) return;
    if (threadId == kCurrentThreadId || threadId == compat::CurrentThreadId()) {
        compat::SetCurrentThreadName(name);
        return;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%llu/comm", static_cast<unsigned long long>(threadId));
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;  // no such thread: nothing to name
    // Linux keeps at most 15 characters of a thread name, plus the terminator.
    size_t n = strnlen(name, 15);
    if (write(fd, name, n) < 0) {
        // The name is for debuggers only; a refused write changes nothing else.
    }
    close(fd);
}

bool oxFwPCXenonThread::Create(compat::ThreadProc proc, void* param, uint32_t priorityClass,
                               const char* name) {
    if (thread_) return false;
    void* block = MemAlloc(sizeof(compat::Thread));
    if (!block) return false;
    auto* thread = new (block) compat::Thread;
    if (!thread->Start(proc, param, name)) {
        thread->~Thread();
        MemFree(block);
        return false;
    }
    // Stored only after a successful start, so a failed Create leaves the wrapper empty.
    thread_ = thread;
    // Larger values leave the priority untouched, and a refused priority does not fail Create.
    if (priorityClass <= kFwPriorityIdle) SetPriority(priorityClass);
    return true;
}

bool oxFwPCXenonThread::SetPriority(uint32_t priorityClass) {
    return thread_ && thread_->SetPriority(PriorityOf(priorityClass));
}

// The handle is the thread object's address, so it must not be used after Close.
void oxFwPCXenonThread::Join(uint64_t handle) {
    if (handle) reinterpret_cast<compat::Thread*>(handle)->Join();
}

void oxFwPCXenonThread::Close() {
    if (!thread_) return;
    // Placement new built the object, so its destructor is run by hand before the memory goes
    // back.
    thread_->~Thread();
    MemFree(thread_);
    thread_ = nullptr;
}
