// Threads: a name kept in full by the engine (the system's copy is cut to 15 characters), a priority
// hint, an affinity mask and a stack size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Priority hints. Raised priorities need privileges the game does not ask for: without them the
// thread simply runs at normal priority.
enum class ThreadPriority : int {
    Idle = -15,
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
    TimeCritical = 15,
};

using ThreadProc = uint32_t (*)(void* arg);

class Thread {
  public:
    Thread() = default;
    ~Thread();  // joins a thread that is still running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts proc(arg) on a new thread that names itself `name`. stackSize 0 keeps the default.
    bool Start(ThreadProc proc, void* arg, const char* name, size_t stackSize = 0);
    // Waits for the thread's end; false on time-out. The exit code is proc's result.
    bool Join(uint32_t timeoutMs = kInfinite, uint32_t* exitCode = nullptr);
    bool SetPriority(ThreadPriority priority);
    bool SetAffinity(uint64_t mask);

    bool Started() const { return started_; }
    const char* Name() const { return name_; }
    uint64_t NativeId() const { return tid_; }

  private:
    static void* Trampoline(void* self);

    ThreadProc proc_ = nullptr;
    void* arg_ = nullptr;
    unsigned long handle_ = 0;  // pthread_t
    uint64_t tid_ = 0;          // kernel thread id, set by the thread itself
    uint32_t exitCode_ = 0;
    bool started_ = false;
    bool joined_ = false;
    char name_[64] = {};
};

// Names the calling thread. The full name stays readable through CurrentThreadName.
void SetCurrentThreadName(const char* name);
const char* CurrentThreadName();
uint64_t CurrentThreadId();
bool SetCurrentThreadAffinity(uint64_t mask);
bool SetCurrentThreadPriority(ThreadPriority priority);

void SleepMs(uint32_t ms);
// A sleep of at least `micros` microseconds (the kernel's timer slack usually adds some tens).
void SleepMicros(uint32_t micros);
void YieldThread();

// The pause of a wait for another thread's word when there is no event to sleep on: a few yields, then
// short sleeps. A waiter that only yields keeps a processor it shares with the thread it waits for (the
// scheduler hands a yielding thread its turn again and again), so past the first rounds it sleeps.
class YieldThenSleep {
  public:
    void Pause() {
        if (rounds_ < kYields) {
            ++rounds_;
            YieldThread();
        } else {
            SleepMicros(kSleepMicros);
        }
    }

  private:
    static constexpr uint32_t kYields = 16;
    static constexpr uint32_t kSleepMicros = 100;
    uint32_t rounds_ = 0;
};

// The processor the calling thread runs on right now (it may move at any time); -1 when unknown.
int CurrentProcessor();

// Processors the process may run on (bit n = processor n, at most 64) and their count.
uint64_t ProcessAffinityMask();
unsigned ProcessorCount();

}  // namespace compat
