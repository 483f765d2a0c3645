/*
 * Runs one function per Thread object on a pthread, and gives the calling thread its name, id,
 * priority, processor mask and sleeps. Start stores the function, argument and name before
 * pthread_create, because Trampoline reads them on the new thread. Trampoline publishes the kernel
 * id that SetPriority waits for, then stores the exit code that Join hands out. An object runs one
 * thread in its life: started_ stays set after Join, so a second Start returns false.
 */
#include "compat/sys/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace compat {

namespace {

thread_local char t_threadName[64] = "";

// Copies at most size - 1 bytes of src and terminates: names longer than the buffer are cut.
void CopyCut(char* dst, size_t size, const char* src) {
    // A null src copies as an empty string. size must be at least 1, or size - 1 wraps round. With
    // size 16 a 20-character name keeps its first 15.
    size_t n = src ? strnlen(src, size - 1) : 0;
    std::memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

int NiceFor(ThreadPriority priority) {
    // Higher priority is a lower nice value; only root may go below 0, which is why this is a hint.
    switch (priority) {
        case ThreadPriority::Idle:
            return 19;
        case ThreadPriority::Lowest:
            return 10;
        case ThreadPriority::BelowNormal:
            return 5;
        case ThreadPriority::Normal:
            return 0;
        case ThreadPriority::AboveNormal:
            return -5;
        case ThreadPriority::Highest:
            return -10;
        case ThreadPriority::TimeCritical:
            return -20;
    }
    return 0;
}

// Linux applies PRIO_PROCESS to a single thread when given its kernel id. The result is true only
// when the wanted nice value was set: falling back to 0 still returns false.
bool ApplyNice(pid_t tid, ThreadPriority priority) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0) return true;
    // Not allowed to raise: stay at normal priority.
    if (NiceFor(priority) < 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
    return false;
}

// Bit n allows processor n, so 0x5 allows 0 and 2. A mask of 0 is refused by the system and gives
// false.
bool ApplyAffinity(pthread_t thread, uint64_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < 64; ++i)
        if (mask & (uint64_t{1} << i)) CPU_SET(i, &set);
    return pthread_setaffinity_np(thread, sizeof(set), &set) == 0;
}

}  // namespace

// The running thread writes exitCode_ into this object as it ends, so the object has to outlive
// it; this wait has no time limit.
Thread::~Thread() {
    if (started_ && !joined_) Join();
}

void* Thread::Trampoline(void* self) {
    auto* t = static_cast<Thread*>(self);
    __atomic_store_n(&t->tid_, static_cast<uint64_t>(syscall(SYS_gettid)), __ATOMIC_RELEASE);
    SetCurrentThreadName(t->name_);
    t->exitCode_ = t->proc_(t->arg_);
    return nullptr;
}

bool Thread::Start(ThreadProc proc, void* arg, const char* name, size_t stackSize) {
    if (started_ || !proc) return false;
    proc_ = proc;
    arg_ = arg;
    CopyCut(name_, sizeof(name_), name);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize) {
        size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        // pthread_attr_setstacksize refuses a size below PTHREAD_STACK_MIN, which would leave the
        // default size in place, so small requests are raised.
        pthread_attr_setstacksize(&attr, stackSize < minimum ? minimum : stackSize);
    }
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, &Thread::Trampoline, this);
    pthread_attr_destroy(&attr);
    // started_ is still false here, so Start may be tried again.
    if (rc != 0) return false;
    handle_ = handle;
    started_ = true;
    joined_ = false;
    return true;
}

// A time-out leaves joined_ false, so Join can be called again. Once joined, later calls return
// true at once with the stored exit code, since a pthread may be joined only once.
bool Thread::Join(uint32_t timeoutMs, uint32_t* exitCode) {
    if (!started_) return false;
    if (!joined_) {
        int rc;
        if (timeoutMs == kInfinite) {
            rc = pthread_join(static_cast<pthread_t>(handle_), nullptr);
        } else {
            // The deadline is absolute, and tv_nsec must stay below one second. 1500 ms from 10.7
            // s gives 11 s and 1200000000 ns, carried over to 12 s and 200000000 ns.
            timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += timeoutMs / 1000;
            until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
            if (until.tv_nsec >= 1000000000L) {
                until.tv_sec += 1;
                until.tv_nsec -= 1000000000L;
            }
            rc = pthread_timedjoin_np(static_cast<pthread_t>(handle_), nullptr, &until);
        }
        if (rc != 0) return false;
        joined_ = true;
    }
    if (exitCode) *exitCode = exitCode_;
    return true;
}

// A joined thread is refused because the kernel may have given its id to another thread.
bool Thread::SetPriority(ThreadPriority priority) {
    if (!started_ || joined_) return false;
    uint64_t tid;
    // The kernel id is published by the thread itself as it starts.
    for (YieldThenSleep pause; (tid = __atomic_load_n(&tid_, __ATOMIC_ACQUIRE)) == 0;)
        pause.Pause();
    return ApplyNice(static_cast<pid_t>(tid), priority);
}

bool Thread::SetAffinity(uint64_t mask) {
    if (!started_ || joined_) return false;
    return ApplyAffinity(static_cast<pthread_t>(handle_), mask);
}

void SetCurrentThreadName(const char* name) {
    CopyCut(t_threadName, sizeof(t_threadName), name);
    char shortName[16];
    CopyCut(shortName, sizeof(shortName), t_threadName);
    pthread_setname_np(pthread_self(), shortName);
}

const char* CurrentThreadName() {
    return t_threadName;
}

namespace {

// The calling thread's id, asked of the kernel once per thread: ownership checks ask for it on every
// guarded call, and a system call each time was a few percent of a frame. A forked child's one thread is
// another thread than its parent's, so it asks again.
thread_local uint64_t t_threadId = 0;

void ForgetThreadIdInChild() {
    t_threadId = 0;
}

}  // namespace

uint64_t CurrentThreadId() {
    if (t_threadId == 0) {
        static const int registered = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
        (void)registered;
        t_threadId = static_cast<uint64_t>(syscall(SYS_gettid));
    }
    return t_threadId;
}

bool SetCurrentThreadAffinity(uint64_t mask) {
    return ApplyAffinity(pthread_self(), mask);
}

bool SetCurrentThreadPriority(ThreadPriority priority) {
    return ApplyNice(static_cast<pid_t>(syscall(SYS_gettid)), priority);
}

void SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps only
    // for that rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void SleepMicros(uint32_t micros) {
    timespec ts{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void YieldThread() {
    sched_yield();
}

int CurrentProcessor() {
    return sched_getcpu();
}

uint64_t ProcessAffinityMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // On failure processor 0 alone is reported, which keeps ProcessorCount at 1.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &set)) mask |= uint64_t{1} << i;
    return mask;
}

unsigned ProcessorCount() {
    return static_cast<unsigned>(__builtin_popcountll(ProcessAffinityMask()));
}

}  // namespace compat
