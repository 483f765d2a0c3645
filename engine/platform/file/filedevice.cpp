/*
 * Runs a device together with its two command queues and turns each asynchronous request into an
 * oxFileCommand pushed on one of them. Opens, closes, reads and seeks go to the command queue and
 * format reads to the meta-command queue, so order is kept within a queue but not between the two.
 * The caller gets back the ticket that the push returned.
 */
#include "engine/platform/file/filedevice.h"

#include <cstring>

#include "compat/sys/thread.h"

namespace {

// Copies at most size - 1 bytes of the text up to and including its first ':'.
int CopyDrive(char* out, size_t size, const char* path) {
    const char* colon = std::strchr(path, ':');
    size_t n = colon ? static_cast<size_t>(colon - path) + 1 : 0;
    // For "C:\GAME" the colon is at index 1, so n is 2 and out becomes "C:". Without a colon, or
    // when the drive and its terminator do not fit, out becomes empty: a drive is never cut short.
    if (n >= size) n = 0;
    std::memcpy(out, path, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

const char* oxFileSystemPath(const char* path) {
    const char* close = std::strchr(path, '>');
    return close ? close + 1 : path;
}

oxFileDevice::oxFileDevice() : commandQueue_("Command queue", this), metaQueue_("Meta-command queue", this) {}

bool oxFileDevice::Initialize() {
    // A failed first Start skips the second, so Stop must accept a queue that was never started.
    if (!commandQueue_.Start() || !metaQueue_.Start()) {
        commandQueue_.Stop();
        metaQueue_.Stop();
        return false;
    }
    Mount();
    initialised = true;
    terminated = false;
    return true;
}

bool oxFileDevice::Terminate() {
    // The reverse of Initialize: unmount first, then stop the queues, which happens even when
    // Unmount fails.
    bool result = Unmount();
    commandQueue_.Stop();
    metaQueue_.Stop();
    terminated = true;
    initialised = false;
    return result;
}

bool oxFileDevice::CanOpen(uint32_t mode) {
    return !(mode & kFileModeWrite) || (flags & kFileDeviceWritable);
}

void oxFileDevice::SetDefaultDrive(const char* path) {
    if (std::strchr(path, ':')) CopyDrive(defaultDrive, sizeof(defaultDrive), path);
}

int oxFileDevice::GetDefaultDrive(char* buffer) {
    return CopyDrive(buffer, sizeof(defaultDrive), defaultDrive);
}

uint32_t oxFileDevice::Queue(oxFileCommandQueue& queue, uint32_t kind, oxFileHandle* handle, uintptr_t p1,
                             uintptr_t p2, uintptr_t p3) {
    oxFileCommand command;
    command.kind = kind;
    command.handle = handle;
    // The handler is taken at queueing time, so a later change of the default does not reach
    // commands already pushed. Handle, buffer and format travel as plain pointers and must outlive
    // the command.
    command.errorHandler = oxFileDefaultErrorHandler();
    command.params[0] = p1;
    command.params[1] = p2;
    command.params[2] = p3;
    return queue.Push(command);
}

uint32_t oxFileDevice::QueueOpen(oxFileHandle* handle, uint32_t mode) {
    return Queue(commandQueue_, kFileCommandOpen, handle, mode);
}

uint32_t oxFileDevice::QueueClose(oxFileHandle* handle) {
    return Queue(commandQueue_, kFileCommandClose, handle);
}

uint32_t oxFileDevice::QueueRead(oxFileHandle* handle, void* buffer, uint32_t size) {
    return Queue(commandQueue_, kFileCommandRead, handle, reinterpret_cast<uintptr_t>(buffer), size);
}

uint32_t oxFileDevice::QueueSeek(oxFileHandle* handle, uint32_t offsetLow, uint32_t offsetHigh) {
    return Queue(commandQueue_, kFileCommandSeek, handle, offsetLow, offsetHigh);
}

uint32_t oxFileDevice::QueueFormatRead(oxFileHandle* handle, oxFileFormat* format, void* buffer) {
    return Queue(metaQueue_, kFileCommandFormatRead, handle, reinterpret_cast<uintptr_t>(format),
                 kFileFormatPieceSize, reinterpret_cast<uintptr_t>(buffer));
}

void oxFileDevice::CancelAll() {
    // A dropped close would leave its file open, hence the different argument here.
    commandQueue_.RequestCancel(true);
    metaQueue_.RequestCancel(false);
}

bool oxFileDevice::IsBusy() {
    return commandQueue_.Pending() != 0 || metaQueue_.Pending() != 0;
}

void oxFileDevice::WaitForPendingCommands() {
    // A sleep, not a yield loop: on a processor shared with the consumer, a waiter that keeps yielding
    // takes time the consumer needs to drain the queue.
    commandQueue_.WaitUntilDrained();
}
