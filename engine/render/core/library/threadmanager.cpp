/*
 * Hands out named mutexes, events and threads and takes them back. Events and threads come from
 * pools, mutexes straight from new. CreateThread drives a two-step start: Init launches the system
 * thread, which waits in Start on resumed_ until Init has set its priority, and Trampoline then
 * runs the caller's function. When naming or starting fails after allocation, the object returns
 * to its pool and the caller gets null.
 */
#include "engine/render/core/library/threadmanager.h"

#include <cstdio>

#include "engine/render/core/library/gfxlog.h"

oxGfxThreadManager* g_GfxThreadManager = nullptr;

void oxGfxEvent::SetName(const char* name) {
    std::snprintf(name_, sizeof(name_), "%s", name ? name : "");
}

uint32_t oxGfxEvent::Receive(uint32_t spins) {
    // The loop only looks at the event and does not take it. The Wait after it does, and also
    // covers a spin that ran out.
    if (spins > 1)
        for (compat::SpinWait spin(spins); spin.Pause();)
            if (event_.IsSet()) break;
    event_.Wait();
    return 0;
}

bool oxGfxEvent::TryReceive() {
    // A zero time-out polls; success takes the event, so a second call returns false until the
    // next Send.
    return event_.Wait(0);
}

uint32_t oxGfxPCThread::Trampoline(Function function) {
    return function ? function() : 1;
}

uint32_t oxGfxPCThread::Start(void* self) {
    auto* thread = static_cast<oxGfxPCThread*>(self);
    // Created suspended: the thread runs once its creator has set its priority.
    thread->resumed_.Wait();
    return Trampoline(thread->function_);
}

uint32_t oxGfxPCThread::Init(const char* name, Function function) {
    std::snprintf(name_, sizeof(name_), "%s", name ? name : "");
    // Stored before the start, because the new thread reads it through this.
    function_ = function;
    handle_ = 0;
    if ((refuseThread && refuseThread(name_)) || !thread_.Start(&Start, this, name_)) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxPCThread::Init() - WiN32 failed to create the thread %s", name_);
        return 1;
    }
    // The address of the thread_ member serves as a non-zero handle.
    handle_ = reinterpret_cast<uintptr_t>(&thread_);
    thread_.SetPriority(compat::ThreadPriority::BelowNormal);
    // Without this the new thread would stay in Start and Join would never return.
    resumed_.Set();
    return 0;
}

oxGfxThreadManager::oxGfxThreadManager() : oxGfxResource(kTag) {
    mutexes_.SetCapacity(kMutexPoolSize);
    events_.SetCapacity(kEventPoolSize);
    threads_.SetCapacity(kThreadPoolSize);
}

oxGfxThreadManager::~oxGfxThreadManager() {
    // Everything handed out is taken back before the pools go.
    mutexes_.Reset();
    events_.Reset();
    threads_.Reset();
    // Another instance's destruction leaves the global pointer alone.
    if (g_GfxThreadManager == this) g_GfxThreadManager = nullptr;
}

oxGfxThreadManager* oxGfxThreadManager::Instance() {
    if (!g_GfxThreadManager) g_GfxThreadManager = new oxGfxThreadManager;
    return g_GfxThreadManager;
}

oxGfxMutex* oxGfxThreadManager::CreateMutex(const char* name) {
    auto* mutex = new oxGfxMutex(name ? name : "");
    if (!mutex)
        oxGfxLogPrintf(kGfxLogWarning, "oxGfxThreadManager::CreateMutex() - Failed to create the mutex %s",
                       name);
    return mutex;
}

oxGfxEvent* oxGfxThreadManager::CreateEvent(const char* name) {
    oxGfxEvent* event = events_.Allocate();
    if (!event) {
        oxGfxLogPrintf(kGfxLogWarning, "oxGfxThreadManager::CreateEvent() - Failed to create the event %s",
                       name);
        return nullptr;
    }
    event->SetName(name);
    if (refuseEvent && refuseEvent(name)) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxThreadManager::CreateEvent() - Error during initialization of the event %s",
                       name);
        events_.Release(event);
        return nullptr;
    }
    return event;
}

oxGfxPCThread* oxGfxThreadManager::CreateThread(const char* name, oxGfxPCThread::Function function) {
    oxGfxPCThread* thread = threads_.Allocate();
    if (!thread) {
        oxGfxLogPrintf(kGfxLogWarning, "oxGfxThreadManager::CreateThread() - Failed to create the thread %s",
                       name);
        return nullptr;
    }
    if (thread->Init(name, function) != 0) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxThreadManager::CreateThread() - Error during initialization of the thread %s",
                       name);
        threads_.Release(thread);
        return nullptr;
    }
    return thread;
}

void oxGfxThreadManager::DestroyThread(oxGfxPCThread* thread) {
    if (!thread) return;
    // Joined first, since the running thread still uses this record and a released one may be
    // handed out again.
    thread->Join();
    threads_.Release(thread);
}
