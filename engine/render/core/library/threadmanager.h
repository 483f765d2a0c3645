// The library's factory of named synchronisation objects and of its one thread, the render thread.
#pragma once

#include <cstdint>

#include "compat/sys/sync.h"
#include "compat/sys/thread.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/platform/sync/mutex.h"
#include "engine/render/core/resources/resource.h"

// A named manual-reset event, created not signalled.
class oxGfxEvent : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("EVEN");

    // Auto-reset: a wait takes the event in one step, so a Send that lands while the waiter wakes is kept
    // for its next wait (a wait followed by a reset lost it, and the render thread's exit could hang).
    oxGfxEvent() : oxGfxTaggedObject(kTag), event_(false, false, name_) {}
    void SetName(const char* name);

    void Send() { event_.Set(); }
    // Waits without time-out and takes the event. 0. A waiter that expects the event within some tens
    // of microseconds passes spins > 1 to look for it awake that many times the usual spin before it
    // sleeps.
    uint32_t Receive(uint32_t spins = 1);
    // True when the event was set; it is taken then.
    bool TryReceive();
    bool IsSet() const { return event_.IsSet(); }
    const char* Name() const { return name_; }

  private:
    char name_[64] = {};
    compat::Event event_;
};

// The render thread's record: its name (up to 31 characters) and the system thread.
class oxGfxPCThread : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("THRD");
    using Function = uint32_t (*)();

    oxGfxPCThread() : oxGfxTaggedObject(kTag) {}

    // Copies the name (up to 31 characters, with its terminator) and starts function on a new thread,
    // created suspended, given below-normal priority, then released and named (the system's copy of the
    // name is cut to 15 characters). 0 on success, 1 (reported) when the system refuses the thread: the
    // handle stays 0.
    uint32_t Init(const char* name, Function function);
    // Waits for the thread's end.
    void Join() { thread_.Join(); }
    const char* Name() const { return name_; }
    // The system thread's handle, 0 while there is none.
    uint64_t Handle() const { return thread_.Started() ? handle_ : 0; }

    // The thread's entry: runs function and returns its result; 1 at once without a function.
    static uint32_t Trampoline(Function function);
    // Test seam: when set and answering true for a name, the system refuses that thread.
    static inline bool (*refuseThread)(const char* name) = nullptr;

  private:
    static uint32_t Start(void* self);
    void Released();

    char name_[32] = {};
    uint64_t handle_ = 0;
    Function function_ = nullptr;
    compat::Thread thread_;
    compat::Event resumed_{true, false};  // the thread waits for it: it is created suspended
};

// The library's one thread manager, a resource made on first use with its three pools sized: 32
// mutex-sized elements, 8 events and 2 threads.
class oxGfxThreadManager : public oxGfxResource {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("TRDM");
    static constexpr uint32_t kMutexPoolSize = 32;
    static constexpr uint32_t kEventPoolSize = 8;
    static constexpr uint32_t kThreadPoolSize = 2;

    // Room for one mutex object. Mutexes themselves come from the library allocator; the pool is kept
    // at its size for the objects that take their storage from it.
    struct MutexSlot {
        alignas(oxGfxMutex) unsigned char bytes[sizeof(oxGfxMutex)];
    };

    oxGfxThreadManager();
    ~oxGfxThreadManager() override;

    // The process-wide manager, made on first use; null when it cannot be allocated (the next call tries
    // again).
    static oxGfxThreadManager* Instance();

    // Each returns null after reporting to the render log when the object cannot be made.
    virtual oxGfxMutex* CreateMutex(const char* name);
    virtual oxGfxEvent* CreateEvent(const char* name);
    // Test seam: when set and answering true for a name, the system refuses that event.
    static inline bool (*refuseEvent)(const char* name) = nullptr;
    virtual oxGfxPCThread* CreateThread(const char* name, oxGfxPCThread::Function function);

    // Give objects back: an owner that shuts down destroys what it was given.
    void DestroyMutex(oxGfxMutex* mutex) { delete mutex; }
    void DestroyEvent(oxGfxEvent* event) { events_.Release(event); }
    void DestroyThread(oxGfxPCThread* thread);  // waits for the thread's end first

    const oxGfxPCLFPool<MutexSlot>& MutexPool() const { return mutexes_; }
    const oxGfxPCLFPool<oxGfxEvent>& EventPool() const { return events_; }
    const oxGfxPCLFPool<oxGfxPCThread>& ThreadPool() const { return threads_; }

    // A resource without data or device objects of its own.
    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    uint32_t Unload(oxGfxResourceManager&) override { return kGfxOk; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxNotSupported; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }

  private:
    oxGfxPCLFPool<MutexSlot> mutexes_;
    oxGfxPCLFPool<oxGfxEvent> events_;
    oxGfxPCLFPool<oxGfxPCThread> threads_;
};

extern oxGfxThreadManager* g_GfxThreadManager;
