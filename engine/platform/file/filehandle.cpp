/*
 * Ties a path to its device and passes the handle's operations on, either directly or as queued
 * commands. Open, Close, Write and Seek first let the command queue of the handle's device drain,
 * so they run after what was already queued. The queued operations return a ticket and also keep
 * it in the handle for later polling. The device reports back through SetOpenState, ClearOpenState
 * and SetPosition. oxFileRef does the same for directory searches and ends each search on the
 * device that began it.
 */
#include "engine/platform/file/filehandle.h"

#include "engine/platform/file/filedevice.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memalloc.h"

namespace {
constexpr const char* kHandleSource = ".\\Sources\\oxFileHandle";
}

oxFileHandle::oxFileHandle() = default;

// GetDevice fills path_ while device_ is being initialised. This relies on path_ being declared
// before device_; in the other order its empty initialiser would wipe the path again.
oxFileHandle::oxFileHandle(const char* path) : device_(oxFileDeviceManager::GetDevice(path_, path)) {}

oxFileHandle::~oxFileHandle() {
    if (IsOpen())
        OX_FILE_REPORT(kLogAssert, "oxFileHandle::~oxFileHandle()", kHandleSource,
                       "Destruction of a file handle currently in use");
}

// Because this is noexcept, a null block makes the new expression yield null without running the
// constructor.
void* oxFileHandle::operator new(size_t size) noexcept {
    return MemAlloc(size);
}

void oxFileHandle::operator delete(void* block) noexcept {
    MemFree(block);
}

oxFileHandle* DeleteFileHandle(oxFileHandle* handle) {
    if (!handle) return handle;
    handle->~oxFileHandle();
    // The memory library's free offers the block to its master, then to the library, then to the C runtime.
    MemFree(handle);
    // For a handle that was not null this is only the old address and must not be dereferenced.
    return handle;
}

bool oxFileHandle::Open(const char* path, uint32_t mode) {
    // The wait is on the device of the previous path and comes before path_ is overwritten, since
    // a queued open reads the path only when it runs.
    if (device_) device_->WaitForPendingCommands();
    device_ = oxFileDeviceManager::GetDevice(path_, path);
    return device_ && device_->CanOpen(mode) && device_->Open(this, mode);
}

bool oxFileHandle::OpenForWriting() {
    return device_ && device_->CanOpen(kFileModeWrite) && device_->Open(this, kFileModeWrite);
}

uint32_t oxFileHandle::OpenAsynchronous(const char* path) {
    // Refuses instead of waiting, and work on the meta-command queue counts as busy too.
    if (device_ && device_->IsBusy()) return 0;
    if (IsOpen()) {
        OX_FILE_REPORT(kLogAssert, "oxFileHandle::OpenAsynchronous()", kHandleSource,
                       "File handle must be closed before a new open is requested");
        return 0;
    }
    device_ = oxFileDeviceManager::GetDevice(path_, path);
    if (!device_ || !device_->CanOpen(kFileModeAsync)) return 0;
    uint32_t ticket = device_->QueueOpen(this, kFileModeAsync);
    // A refused push stores 0 over the ticket of an earlier open.
    SetOpenTicket(ticket);
    return ticket;
}

bool oxFileHandle::Close() {
    if (!device_) return false;
    device_->WaitForPendingCommands();
    return device_->Close(this);
}

bool oxFileHandle::Write(const void* buffer, uint32_t size) {
    if (!device_) return false;
    device_->WaitForPendingCommands();
    // No byte count is requested; GetPosition afterwards tells how far the write got.
    return device_->Write(this, buffer, size, nullptr);
}

bool oxFileHandle::Seek(int64_t offset, uint32_t origin) {
    if (!device_) return false;
    device_->WaitForPendingCommands();
    return device_->Seek(this, offset, origin);
}

uint32_t oxFileHandle::ReadFormatAsynchronous(oxFileFormat* format, void* buffer) {
    if (!device_) return 0;
    uint32_t ticket = device_->QueueFormatRead(this, format, buffer);
    SetMetaTicket(ticket);
    return ticket;
}

bool oxFileHandle::IsOpen() {
    compat::ScopedLock lock(lock_);
    return open_;
}

bool oxFileHandle::IsAsynchronous() {
    compat::ScopedLock lock(lock_);
    return asynchronous_;
}

bool oxFileHandle::IsUnbuffered() {
    compat::ScopedLock lock(lock_);
    return unbuffered_;
}

uint64_t oxFileHandle::GetPosition() {
    compat::ScopedLock lock(lock_);
    return position_;
}

void oxFileHandle::SetPosition(uint64_t position) {
    compat::ScopedLock lock(lock_);
    position_ = position;
}

oxFileLocalRecord* oxFileHandle::LocalRecord() {
    compat::ScopedLock lock(lock_);
    return record_;
}

void oxFileHandle::SetOpenState(oxFileLocalRecord* record, bool asynchronous, bool unbuffered) {
    // One lock covers all the fields, so a thread that sees the handle open also finds the record
    // that belongs to it.
    compat::ScopedLock lock(lock_);
    record_ = record;
    open_ = true;
    asynchronous_ = asynchronous;
    unbuffered_ = unbuffered;
    position_ = 0;
}

void oxFileHandle::ClearOpenState() {
    compat::ScopedLock lock(lock_);
    // The position and both tickets are kept, so they can still be read after the close.
    record_ = nullptr;
    open_ = false;
    asynchronous_ = false;
    unbuffered_ = false;
}

uint32_t oxFileHandle::OpenTicket() {
    compat::ScopedLock lock(lock_);
    return openTicket_;
}

void oxFileHandle::SetOpenTicket(uint32_t ticket) {
    compat::ScopedLock lock(lock_);
    openTicket_ = ticket;
}

uint32_t oxFileHandle::MetaTicket() {
    compat::ScopedLock lock(lock_);
    return metaTicket_;
}

void oxFileHandle::SetMetaTicket(uint32_t ticket) {
    compat::ScopedLock lock(lock_);
    metaTicket_ = ticket;
}

bool oxFileRef::FindFirst(const char* findPath) {
    // Ends a search still running before its path is replaced. findPath must not point to this
    // object's own path, which is emptied here.
    Clear();
    device = oxFileDeviceManager::GetDevice(path, findPath);
    if (device && device->FindFile(this, 0)) return true;
    // This sends operation 2 even when the search never started, so a device's FindFile must
    // accept that.
    Clear();
    return false;
}

void oxFileRef::Clear() {
    // The device is needed to end the search and is set to null afterwards, so a second Clear,
    // such as the destructor's, does not call it again.
    if (device) device->FindFile(this, 2);
    device = nullptr;
    entry = {};
    path[0] = '\0';
    pattern[0] = '\0';
}
