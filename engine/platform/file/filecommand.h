// File commands and the queues that run them. Every device owns two queues, each drained in ticket
// order by its own consumer thread: the "Command queue" (open, close, read, seek) and the
// "Meta-command queue" (reads through a file format such as the compressed files).
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/sys/sync.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/sync/sync.h"

class oxFileDevice;
class oxFileCommandQueue;

enum oxFileCommandKind : uint32_t {
    kFileCommandSeek = 1,        // seek from the start: offset low word, high word
    kFileCommandRead = 2,        // buffer, size
    kFileCommandWrite = 3,       // buffer, size
    kFileCommandFormatStep = 4,  // format, buffer
    kFileCommandFormatRead = 5,  // format, piece size, buffer
    kFileCommandClose = 6,
    kFileCommandOpen = 7,  // mode
};

enum oxFileCommandStatus : uint32_t {
    kFileCommandDone = 0,
    kFileCommandFailed = 1,
    kFileCommandCancelled = 2,
};

struct oxFileCommand;
// Called on the consumer thread when a command has run or was cancelled (then with the queue locked).
using oxFileCompletion = void (*)(const oxFileCommand* command, uint32_t status, float seconds);

struct oxFileCommand {
    uint32_t ticket = 0;
    uint32_t kind = 0;
    oxFileHandle* handle = nullptr;
    oxFileCompletion completion = nullptr;
    oxFileErrorHandler errorHandler = nullptr;
    uintptr_t params[3] = {};

    // Runs the command on the queue's device with its own error handler in force, then calls the
    // completion. False when the operation failed (or the kind is unknown).
    bool Execute(oxFileCommandQueue* queue) const;
};

// A file format that reads through the meta-command queue (the compressed files). While a format read
// runs, the executing queue is lent to the object so that it can stop between pieces on a cancel.
class oxFileFormat {
  public:
    virtual ~oxFileFormat() = default;
    // Command kind 4: the whole file into buffer.
    virtual bool DecompressTo(oxFileHandle* handle, void* buffer) = 0;
    // Command kind 5: the file into buffer, read in pieces.
    virtual bool DecompressStreamed(oxFileHandle* handle, uint32_t pieceSize, void* buffer) = 0;

    oxFileCommandQueue* lentQueue = nullptr;
};

class oxFileCommandQueue {
  public:
    static constexpr int kSlots = 100;

    oxFileCommandQueue(const char* name, oxFileDevice* device) : name_(name), device_(device) {}
    ~oxFileCommandQueue() { Stop(); }
    oxFileCommandQueue(const oxFileCommandQueue&) = delete;
    oxFileCommandQueue& operator=(const oxFileCommandQueue&) = delete;

    // Starts the consumer thread "File command queue consumer" at the lowest priority.
    [[nodiscard]] bool Start();
    // Asks the consumer to end once it has drained what it holds, and waits for it.
    void Stop();

    // Queues a copy of the command and returns its ticket. With all 100 slots pending the caller
    // waits for one; on the consumer's own thread (a completion queueing more) the command is refused
    // with a report and 0.
    uint32_t Push(const oxFileCommand& command);

    // Cancels, as soon as the consumer is between two commands, every command queued so far: closes
    // still run when runCloses is set, the others complete with status 2. Later commands run normally.
    void RequestCancel(bool runCloses);
    // True from a cancel request until the consumer has acted on it; format reads poll it.
    bool CancelRequested();

    int32_t Pending();
    // Sleeps until no command is pending (at once when none is). Commands pushed meanwhile are waited
    // for too; the consumer wakes the waiter as it retires the last one.
    void WaitUntilDrained();
    uint32_t LastCompleted();
    uint32_t LastIssued();
    bool Started() const { return started_; }
    const char* Name() const { return name_; }
    oxFileDevice* Device() const { return device_; }

  private:
    static uint32_t ConsumerMain(void* self);
    void Consume();
    void CancelPending();
    void Retire(uint32_t ticket);
    int OldestSlot() const { return (lastWritten_ + 1 + kSlots - pending_) % kSlots; }

    const char* name_;
    oxFileDevice* device_;
    bool started_ = false;
    bool stopRequested_ = false;
    oxFwPCXenonThread thread_;
    std::atomic<uint64_t> consumerId_{0};
    bool signalOnPush_ = true;
    compat::Event wake_{true, false};
    compat::Event room_{true, false};    // set when a slot frees up in a full ring
    compat::Event drained_{true, true};  // set exactly while no command is pending
    compat::CriticalSection lock_;
    oxFileCommand ring_[kSlots];
    int32_t pending_ = 0;
    int32_t lastWritten_ = -1;
    uint32_t lastCompleted_ = 0;
    uint32_t lastIssued_ = 0;
    bool cancelRequest_ = false;
    uint32_t cancelLimit_ = 0;
    bool runCloses_ = false;
};
