/*
 * Runs file commands one at a time, directly through Execute or in the background through a queue.
 * Push copies a command into a ring and hands out its ticket; the consumer thread runs the oldest
 * and only then retires it, which frees the slot. One lock covers the ring, its counters and the
 * cancel request. Three events let the consumer, producers facing a full ring and callers awaiting
 * an empty one sleep.
 */
#include "engine/platform/file/filecommand.h"

#include "compat/sys/thread.h"
#include "engine/platform/file/filedevice.h"
#include "engine/platform/file/filehandle.h"
#include "engine/platform/stopwatch.h"

bool oxFileCommand::Execute(oxFileCommandQueue* queue) const {
    oxFileErrorScope errorScope(errorHandler);
    oxStopwatch watch;
    StopwatchStart(&watch);
    oxFileDevice* device = queue ? queue->Device() : (handle ? handle->Device() : nullptr);
    auto* format = reinterpret_cast<oxFileFormat*>(params[0]);
    bool ok = false;
    switch (kind) {
        case kFileCommandSeek: {
            // Each half is cut to 32 bits before joining, so a sign-extended low word cannot spill
            // into the high one: low 0x10 and high 1 give 0x100000010.
            const uint64_t offset =
                (uint64_t{static_cast<uint32_t>(params[1])} << 32) | static_cast<uint32_t>(params[0]);
            ok = device && device->Seek(handle, static_cast<int64_t>(offset), 1);
            break;
        }
        case kFileCommandRead:
            ok = device && device->Read(handle, reinterpret_cast<void*>(params[0]),
                                        static_cast<uint32_t>(params[1]), nullptr);
            break;
        case kFileCommandWrite:
            ok = device && device->Write(handle, reinterpret_cast<const void*>(params[0]),
                                         static_cast<uint32_t>(params[1]), nullptr);
            break;
        case kFileCommandFormatStep:
            ok = format && format->DecompressTo(handle, reinterpret_cast<void*>(params[1]));
            break;
        case kFileCommandFormatRead:
            if (format) {
                format->lentQueue = queue;
                ok = format->DecompressStreamed(handle, static_cast<uint32_t>(params[1]),
                                                reinterpret_cast<void*>(params[2]));
                format->lentQueue = nullptr;
            }
            break;
        case kFileCommandClose:
            ok = device && device->Close(handle);
            break;
        case kFileCommandOpen:
            ok = device && device->Open(handle, static_cast<uint32_t>(params[0]));
            break;
        default:
            OX_FILE_REPORT(kLogAssert, "oxFileCommand::Execute()", ".\\Sources\\oxFileCommand",
                           "oxFileCommand::Execute(): Invalid file command type.");
            break;
    }
    // Runs before the command is retired, so it still counts as pending: a completion that waits
    // for its own queue to drain never returns.
    if (completion)
        completion(this, ok ? kFileCommandDone : kFileCommandFailed,
                   static_cast<float>(StopwatchElapsed(&watch)));
    return ok;
}

bool oxFileCommandQueue::Start() {
    if (started_) return true;
    {
        compat::ScopedLock lock(lock_);
        stopRequested_ = false;
        signalOnPush_ = true;
    }
    // Clears a signal left by an earlier Stop. No push is missed, since the consumer's first pass
    // looks at the ring without waiting.
    wake_.Reset();
    started_ = thread_.Create(&ConsumerMain, this, kFwPriorityLowest, "File command queue consumer");
    return started_;
}

void oxFileCommandQueue::Stop() {
    if (!started_) return;
    {
        compat::ScopedLock lock(lock_);
        stopRequested_ = true;
    }
    wake_.Set();
    oxFwPCXenonThread::Join(thread_.Handle());
    thread_.Close();
    started_ = false;
}

uint32_t oxFileCommandQueue::ConsumerMain(void* self) {
    static_cast<oxFileCommandQueue*>(self)->Consume();
    return 0;
}

void oxFileCommandQueue::Consume() {
    consumerId_.store(compat::CurrentThreadId(), std::memory_order_release);
    for (bool first = true;; first = false) {
        if (!first) wake_.Wait();
        {
            compat::ScopedLock lock(lock_);
            if (stopRequested_) return;
            signalOnPush_ = false;  // producers stop setting the event while the queue is drained
        }
        for (;;) {
            oxFileCommand command;
            {
                compat::ScopedLock lock(lock_);
                // A cancel is acted on between two commands, so the command that follows never sees
                // a request meant for those before it.
                if (cancelRequest_) {
                    CancelPending();
                    cancelRequest_ = false;
                }
                if (pending_ == 0) {
                    // A stop request keeps the event set, so the next wait returns at once.
                    if (!stopRequested_) wake_.Reset();
                    // Set under the same lock that saw the ring empty: a push comes either before,
                    // and is found by this loop, or after, and signals the event.
                    signalOnPush_ = true;
                    break;
                }
                // The slot stays counted until Retire, so no Push overwrites it while the command
                // runs unlocked.
                command = ring_[OldestSlot()];
            }
            command.Execute(this);
            compat::ScopedLock lock(lock_);
            Retire(command.ticket);
        }
    }
}

void oxFileCommandQueue::CancelPending() {
    while (pending_ > 0) {
        const oxFileCommand& command = ring_[OldestSlot()];
        // Tickets rise along the ring, so the first newer one ends the walk: with 5 to 7 pending
        // and a limit of 6, 5 and 6 go and 7 stays.
        if (command.ticket > cancelLimit_) break;
        if (runCloses_ && command.kind == kFileCommandClose) {
            command.Execute(this);
        } else if (command.completion) {
            oxStopwatch watch;
            StopwatchStart(&watch);
            command.completion(&command, kFileCommandCancelled, static_cast<float>(StopwatchElapsed(&watch)));
        }
        Retire(command.ticket);
    }
}

// Call with the lock held and the oldest ticket, since lowering pending_ is what moves
// OldestSlot() on: with lastWritten_ 1 it gives slot 99 for 3 pending and slot 0 for 2.
void oxFileCommandQueue::Retire(uint32_t ticket) {
    lastCompleted_ = ticket;
    if (pending_-- == kSlots) room_.Set();
    if (pending_ == 0) drained_.Set();
}

uint32_t oxFileCommandQueue::Push(const oxFileCommand& command) {
    for (;;) {
        {
            compat::ScopedLock lock(lock_);
            if (pending_ < kSlots) {
                lastWritten_ = (lastWritten_ + 1) % kSlots;
                oxFileCommand& slot = ring_[lastWritten_];
                slot = command;
                slot.ticket = ++lastIssued_;
                if (pending_++ == 0) drained_.Reset();
                if (signalOnPush_) wake_.Set();
                return slot.ticket;
            }
            // Only the consumer frees slots, so it would wait here for itself.
            if (consumerId_.load(std::memory_order_acquire) == compat::CurrentThreadId()) {
                OX_FILE_REPORT(kLogError, "oxFileCommandQueue::Push()", ".\\Sources\\oxFileCommand",
                               "%s: all %d slots pending, command refused", name_, kSlots);
                return 0;
            }
            // Reset while the ring is known to be full, so the signal of the next Retire is not
            // wiped out. Several producers may wake for one slot, hence the loop.
            room_.Reset();
        }
        room_.Wait();
    }
}

void oxFileCommandQueue::RequestCancel(bool runCloses) {
    compat::ScopedLock lock(lock_);
    cancelRequest_ = true;
    // No wake-up is needed: the consumer goes to sleep only on an empty ring, and it clears the
    // request before taking its next command. A second request before then replaces both the limit
    // and runCloses.
    cancelLimit_ = lastIssued_;
    runCloses_ = runCloses;
}

bool oxFileCommandQueue::CancelRequested() {
    compat::ScopedLock lock(lock_);
    return cancelRequest_;
}

int32_t oxFileCommandQueue::Pending() {
    compat::ScopedLock lock(lock_);
    return pending_;
}

void oxFileCommandQueue::WaitUntilDrained() {
    for (;;) {
        {
            compat::ScopedLock lock(lock_);
            if (pending_ == 0) return;
        }
        drained_.Wait();
    }
}

uint32_t oxFileCommandQueue::LastCompleted() {
    compat::ScopedLock lock(lock_);
    return lastCompleted_;
}

uint32_t oxFileCommandQueue::LastIssued() {
    compat::ScopedLock lock(lock_);
    return lastIssued_;
}
