// Contracts: checks of what a caller must never do. A broken contract is a programmer error (a null where
// a value is required, a render-thread call from another thread, an index the caller itself computed out
// of range): the program reports it and aborts on the spot, where a debugger or a core file shows the
// caller. Bad data (a file, a bank, a setting, a message from outside) is never a contract: it keeps its
// logged refusal and the game goes on.
//
//     ZORVA_ASSERT(queue != nullptr, "ThreadPoolPostJob() needs a queue");
//     ZORVA_ASSERT(index < count, "slot %u of %u", index, count);
//     ZORVA_ASSERT_THREAD(renderThreadId, "the render thread");
//     ZORVA_ASSERT_MAIN_THREAD();    // what a header says is "Main thread only"
//     ZORVA_ASSERT_RENDER_THREAD();  // "Render thread only"
//
// A report is one line on standard error, "file:line: contract broken: condition: message", followed by
// the calling thread's id and name. Checked in every build but the release build (ZORVA_ASSERTS=0, the
// `release` preset), where the condition is not evaluated: it must have no effect the program needs.
#pragma once

#include <cstdint>

#ifndef ZORVA_ASSERTS
#define ZORVA_ASSERTS 1
#endif

namespace zorva {

// Writes the report (the message formatted as printf does) and aborts.
[[noreturn]] void ContractBroken(const char* file, int line, const char* condition, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The report of a call from a thread other than `owner`, the thread `role` names; aborts.
[[noreturn]] void WrongThread(const char* file, int line, uint32_t owner, const char* role);
// The calling thread's id as the system numbers threads (compat::CurrentThreadId): a system call, so the
// thread checks belong at calls made a few times a frame, not at every draw.
uint32_t ThisThreadId();

// The threads the headers' rules name. The game's start-up takes the main role on its thread and the render
// library's thread the render role; each gives it up when it ends. Until a role is taken any thread may
// call, so a test that drives a library from its own thread sets nothing up.
enum class ThreadRole : uint8_t { kMain, kRender };
void TakeThreadRole(ThreadRole role);
void ReleaseThreadRole(ThreadRole role);
// The id of the thread holding the role, 0 when none does.
uint32_t ThreadOfRole(ThreadRole role);

}  // namespace zorva

#if ZORVA_ASSERTS
#define ZORVA_ASSERT(condition, ...)                   \
    (__builtin_expect(static_cast<bool>(condition), 1) \
         ? static_cast<void>(0)                        \
         : ::zorva::ContractBroken(__FILE__, __LINE__, #condition, __VA_ARGS__))
// The call must come from the thread whose id `owner` holds (a uint32_t from ThisThreadId); 0 means that
// no thread owns the object yet, and any thread may call.
#define ZORVA_ASSERT_THREAD(owner, role)                                                     \
    do {                                                                                     \
        const uint32_t zorvaOwner_ = (owner);                                                \
        if (__builtin_expect(zorvaOwner_ != 0 && zorvaOwner_ != ::zorva::ThisThreadId(), 0)) \
            ::zorva::WrongThread(__FILE__, __LINE__, zorvaOwner_, role);                     \
    } while (0)
#define ZORVA_ASSERT_MAIN_THREAD() \
    ZORVA_ASSERT_THREAD(::zorva::ThreadOfRole(::zorva::ThreadRole::kMain), "the main thread")
#define ZORVA_ASSERT_RENDER_THREAD() \
    ZORVA_ASSERT_THREAD(::zorva::ThreadOfRole(::zorva::ThreadRole::kRender), "the render thread")
#else
// Not evaluated, still compiled: a name used only in a contract stays used.
#define ZORVA_ASSERT(condition, ...) static_cast<void>(sizeof(static_cast<bool>(condition)))
#define ZORVA_ASSERT_THREAD(owner, role) static_cast<void>(sizeof(owner))
#define ZORVA_ASSERT_MAIN_THREAD() static_cast<void>(0)
#define ZORVA_ASSERT_RENDER_THREAD() static_cast<void>(0)
#endif
