// Engine-side thread wrapper and thread naming. Events and locks are compat's Event (manual reset,
// created unsignalled) and CriticalSection, used as they are.
#pragma once

#include <cstdint>

#include "compat/sys/sync.h"
#include "compat/sys/thread.h"

// Thread id that stands for the calling thread.
constexpr uint64_t kCurrentThreadId = ~uint64_t{0};

// Names a thread for debuggers and the system's thread lists (the system keeps 15 characters; the
// engine keeps the calling thread's full name). Without a debugger this changes nothing else.
void SetThreadName(uint64_t threadId, const char* name);

// Priority classes of engine threads.
enum oxFwPriorityClass : uint32_t {
    kFwPriorityLowest = 0,   // -2
    kFwPriorityNormal = 1,   // 0
    kFwPriorityHighest = 2,  // +2
    kFwPriorityIdle = 3,     // -15
};

// A thread that an engine object owns. Priorities are hints: raising one needs privileges the game
// does not ask for.
class oxFwPCXenonThread {
  public:
    oxFwPCXenonThread() = default;
    virtual ~oxFwPCXenonThread() { Close(); }
    oxFwPCXenonThread(const oxFwPCXenonThread&) = delete;
    oxFwPCXenonThread& operator=(const oxFwPCXenonThread&) = delete;

    // Starts proc(param) at once with the default stack, named `name`; a priority class above 3 keeps
    // the default priority. False when no thread could be started (or one is already held).
    bool Create(compat::ThreadProc proc, void* param, uint32_t priorityClass, const char* name);
    bool SetPriority(uint32_t priorityClass);
    // The thread as a 64-bit value; 0 when none is held.
    uint64_t Handle() const { return reinterpret_cast<uint64_t>(thread_); }
    // Waits without time-out for the thread of a handle to end; nothing for 0.
    static void Join(uint64_t handle);
    // Lets go of the thread. The thread's record goes with it, so a thread still running is waited
    // for: owners stop their thread first.
    void Close();

  private:
    compat::Thread* thread_ = nullptr;
};
