/*
 * Carries out the operations of the "<PC>" device through the compat disk functions. Open takes a
 * record from a small fixed table, stores the descriptor in it and attaches it to the handle;
 * later operations find the descriptor through the handle, and Close returns the record. Reads and
 * writes pass the position kept in the handle and move it on afterwards. When opening, reading,
 * writing, seeking or asking the size fails, the thread's current error handler decides whether
 * the loop goes round again. Path operations strip the filer prefix and fail without asking the
 * handler.
 */
#include "engine/platform/file/filedevicepc.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "compat/file/disk.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filehandle.h"
#include "engine/platform/file/filelib.h"

_oxFileDevicePC g_oxFileDevicePC;

namespace {

constexpr const char* kSource = ".\\Sources\\pc\\_oxFileDevicePC_S";

// Formats the failure of a system call and asks the error handler in force whether to try again.
bool AskRetry(oxFileHandle* handle, int error) {
    // The text is formatted first because the handler receives it as an argument. On a thread with
    // no handler in force the answer is false, so the first failure is final.
    oxFileLib_DisplayError(static_cast<uint32_t>(error));
    oxFileErrorHandler handler = oxFileCurrentErrorHandler();
    return handler && handler(handle, static_cast<uint32_t>(error), oxFileLib_ErrorText());
}

// Splits seconds since 1970 into UTC fields. tm counts years from 1900 and months from 0, so 0
// seconds gives year 1970, month 1, day 1. The initialiser follows the order of oxFileTime, where
// the second comes before the minute and the hour.
oxFileTime CalendarTime(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm utc = {};
    gmtime_r(&t, &utc);
    return {static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint8_t>(utc.tm_mon + 1),
            static_cast<uint8_t>(utc.tm_mday),         static_cast<uint8_t>(utc.tm_sec),
            static_cast<uint8_t>(utc.tm_min),          static_cast<uint8_t>(utc.tm_hour)};
}

void FillEntry(const compat::DirEntry& found, oxFileEntry* entry) {
    entry->created = CalendarTime(found.created);
    entry->lastWrite = CalendarTime(found.modified);
    // A file of 4 GiB plus 5 bytes is listed with size 5.
    entry->size = static_cast<uint32_t>(found.size);
    uint32_t attributes = 0;
    if (found.directory) attributes |= kFileAttributeDirectory;
    if (found.device) attributes |= kFileAttributeDevice;
    if (found.readOnly) attributes |= kFileAttributeReadOnly;
    if (found.hidden) attributes |= kFileAttributeHidden;
    // Normal is used only when no other bit is set: a hidden read-only file gives 0x06, a plain
    // one 0x01.
    entry->attributes = attributes ? attributes : kFileAttributeNormal;
    size_t i = 0;
    // A name longer than 255 bytes is cut to leave room for the terminator.
    for (; found.name[i] && i < sizeof(entry->name) - 1; ++i)
        entry->name[i] = oxFileUpper(found.name[i]);
    entry->name[i] = '\0';
}

}  // namespace

// Claims the first unused record. The lock is needed because a command thread and a direct caller
// may open files at the same moment. Null means that every record is taken.
oxFileLocalRecord* _oxFileDevicePC::TakeRecord() {
    compat::ScopedLock lock(recordLock_);
    for (oxFileLocalRecord& record : records_) {
        if (!record.used) {
            record.used = true;
            return &record;
        }
    }
    return nullptr;
}

void _oxFileDevicePC::FreeRecord(oxFileLocalRecord* record) {
    compat::ScopedLock lock(recordLock_);
    // Only the slot is given back, so the descriptor must already be closed or never have been
    // opened. Resetting both fields under the lock keeps a new owner from finding the old
    // descriptor.
    record->fd = -1;
    record->used = false;
}

bool _oxFileDevicePC::Mount() {
    std::strcpy(filer, "<PC>");
    // The value includes kFileDeviceWritable (0x02), without which CanOpen would refuse every
    // write mode.
    flags = 0x2F;
    // The 8 bytes held back cover "<PC>", a possible extra backslash and the terminator when dir
    // is put together below.
    char cwd[kFilePathSize - 8];
    if (!compat::GameWorkingDirectory(cwd, sizeof(cwd))) std::strcpy(cwd, "C:\\");
    SetDefaultDrive(cwd);
    char dir[kFilePathSize];
    size_t n = std::strlen(cwd);
    std::strcpy(dir, "<PC>");
    std::strcat(dir, cwd);
    // The current directory has to end in a backslash: "C:\GAME" becomes "<PC>C:\GAME\", while
    // "C:\" already has one.
    if (cwd[n - 1] != '\\') std::strcat(dir, "\\");
    oxFileDeviceManager::SetCurrentDirectory(dir);
    return true;
}

bool _oxFileDevicePC::SetFileSize(const char* path, uint64_t size) {
    return compat::FileSetSize(oxFileSystemPath(path), size);
}

bool _oxFileDevicePC::DeleteFile(const char* path) {
    return compat::FileDelete(oxFileSystemPath(path));
}

bool _oxFileDevicePC::CreateDirectory(const char* path, bool acceptExisting) {
    if (compat::DirectoryCreate(oxFileSystemPath(path), acceptExisting)) return true;
    oxFileLib_DisplayError(static_cast<uint32_t>(errno));
    return false;
}

bool _oxFileDevicePC::RemoveDirectory(const char* path) {
    if (compat::DirectoryRemove(oxFileSystemPath(path))) return true;
    oxFileLib_DisplayError(static_cast<uint32_t>(errno));
    return false;
}

bool _oxFileDevicePC::SetAttributes(const char* path, uint32_t attributes) {
    // Of the attributes only read-only has a meaning on this disk.
    return compat::SetReadOnly(oxFileSystemPath(path), attributes & kFileAttributeReadOnly);
}

bool _oxFileDevicePC::Open(oxFileHandle* handle, uint32_t mode) {
    if (!handle) {
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Open()", kSource,
                       "_oxFileDevicePC::Open(): file handle is null pointer.");
        return false;
    }
    // Checked before a record is taken: a second open would replace the handle's record pointer,
    // and the first descriptor could no longer be closed through it.
    if (handle->IsOpen()) {
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Open()", kSource,
                       "_oxFileDevicePC::Open(): Trying to open a file which is already open");
        return false;
    }
    oxFileLocalRecord* record = TakeRecord();
    // A full table is a plain refusal; the error text stays as it was and the handler is not
    // asked.
    if (!record) return false;
    unsigned access = 0;
    // Asynchronous mode implies reading, so 0x40 alone opens for reading and 0x42 for reading and
    // writing.
    if (mode & (kFileModeRead | kFileModeAsync)) access |= compat::kFileRead;
    if (mode & kFileModeWrite) access |= compat::kFileWrite;
    for (;;) {
        record->fd = compat::FileOpen(oxFileSystemPath(handle->Path()), access);
        if (record->fd >= 0) break;
        if (!AskRetry(handle, errno)) {
            // Without this, each failed open would use up a record for good.
            FreeRecord(record);
            return false;
        }
    }
    // The handle counts as open only from here on, once the descriptor is valid. The call also
    // puts the position back to 0.
    handle->SetOpenState(record, mode & kFileModeAsync, mode & kFileModeUnbuffered);
    return true;
}

bool _oxFileDevicePC::Close(oxFileHandle* handle) {
    if (!handle) {
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Close()", kSource,
                       "_oxFileDevicePC::Close(): file handle is null pointer.");
        return false;
    }
    oxFileLocalRecord* record = handle->LocalRecord();
    // Closing a handle that is not open counts as success, so a repeated close is no error.
    if (!handle->IsOpen() || !record) return true;
    // The descriptor is released even when close reports an error, so a close is never tried again
    // (a second close could hit a descriptor another thread has just been given).
    bool ok = compat::FileClose(record->fd);
    if (!ok) oxFileLib_DisplayError(static_cast<uint32_t>(errno));
    // Record and handle are released whatever the close returned; false tells the caller of the
    // error but leaves nothing to close again.
    FreeRecord(record);
    handle->ClearOpenState();
    return ok;
}

bool _oxFileDevicePC::Read(oxFileHandle* handle, void* buffer, uint32_t size, uint32_t* count) {
    oxFileLocalRecord* record = handle ? handle->LocalRecord() : nullptr;
    if (!record) {
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Read()", kSource,
                       "_oxFileDevicePC::Read(): file handle is null pointer.");
        return false;
    }
    // Fetched once, so a retry transfers to the same offset from the start of the buffer. Position
    // is read and stored under separate locks, so two transfers on one handle must not overlap.
    const uint64_t position = handle->GetPosition();
    size_t done = 0;
    while (!compat::FileReadAt(record->fd, buffer, size, position, &done)) {
        // Saved at once, because the formatting and reporting calls below may change errno.
        int error = errno;
        oxFileLib_DisplayError(static_cast<uint32_t>(error));
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Read()", kSource, "_oxFileDevicePC::Read(): failed: %s",
                       oxFileLib_ErrorText());
        if (!AskRetry(handle, error)) return false;
    }
    // Count and position follow the bytes moved, not the size asked for: a read of 256 at position
    // 1000 that delivers 100 reports 100 and leaves the position at 1100.
    if (count) *count = static_cast<uint32_t>(done);
    handle->SetPosition(position + done);
    return true;
}

bool _oxFileDevicePC::Write(oxFileHandle* handle, const void* buffer, uint32_t size, uint32_t* count) {
    oxFileLocalRecord* record = handle ? handle->LocalRecord() : nullptr;
    if (!record) {
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Write()", kSource,
                       "_oxFileDevicePC::Write(): file handle is null pointer.");
        return false;
    }
    const uint64_t position = handle->GetPosition();
    size_t done = 0;
    while (!compat::FileWriteAt(record->fd, buffer, size, position, &done)) {
        int error = errno;
        oxFileLib_DisplayError(static_cast<uint32_t>(error));
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Write()", kSource,
                       "_oxFileDevicePC::Write(): failed: %s", oxFileLib_ErrorText());
        // Giving up leaves both the caller's count and the handle's position untouched.
        if (!AskRetry(handle, error)) return false;
    }
    if (count) *count = static_cast<uint32_t>(done);
    handle->SetPosition(position + done);
    return true;
}

bool _oxFileDevicePC::Seek(oxFileHandle* handle) {
    if (!handle || !handle->LocalRecord()) {
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Seek()", kSource,
                       "_oxFileDevicePC::Seek(): file handle is null pointer.");
        return false;
    }
    // Transfers are made at the handle's position, which is the file position: nothing to move.
    return true;
}

bool _oxFileDevicePC::Seek(oxFileHandle* handle, int64_t offset, uint32_t origin) {
    oxFileLocalRecord* record = handle ? handle->LocalRecord() : nullptr;
    if (!record) {
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Seek()", kSource,
                       "_oxFileDevicePC::Seek(): local file handle is null pointer.");
        return false;
    }
    if (origin > 2) return false;
    for (;;) {
        // Stays 0 for origin 1, the start of the file. A retry works the base out again, so it
        // picks up a changed position or size.
        int64_t base = 0;
        int error = 0;
        if (origin == 0) {
            base = static_cast<int64_t>(handle->GetPosition());
        } else if (origin == 2) {
            uint64_t size = 0;
            if (compat::FileSize(record->fd, &size))
                base = static_cast<int64_t>(size);
            else
                error = errno;
        }
        // Tested before adding so that the sum can neither go below 0 nor overflow. With base 100,
        // offset -100 gives position 0 and -101 is refused with EINVAL. A position beyond the end
        // of the file is accepted.
        if (!error && (offset < 0 ? offset < -base : offset > INT64_MAX - base)) error = EINVAL;
        if (!error) {
            // No system call moves anything here; the next transfer simply starts at this
            // position.
            handle->SetPosition(static_cast<uint64_t>(base + offset));
            return true;
        }
        oxFileLib_DisplayError(static_cast<uint32_t>(error));
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::Seek()", kSource, "_oxFileDevicePC::Seek(): %s",
                       oxFileLib_ErrorText());
        if (!AskRetry(handle, error)) return false;
    }
}

bool _oxFileDevicePC::GetSize(oxFileHandle* handle, uint64_t* size) {
    oxFileLocalRecord* record = handle ? handle->LocalRecord() : nullptr;
    if (!record) {
        OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::GetSize()", kSource,
                       "_oxFileDevicePC::GetSize(): local file handle is null pointer.");
        return false;
    }
    while (!compat::FileSize(record->fd, size))
        if (!AskRetry(handle, errno)) return false;
    return true;
}

bool _oxFileDevicePC::FindFile(oxFileRef* ref, uint32_t operation) {
    compat::DirEntry found;
    switch (operation) {
        case 0: {
            const char* pattern = oxFileSystemPath(ref->path);
            // The pattern is the tail of ref->path and both arrays have the same size, so it fits
            // with its terminator. "<PC>C:\SAVES\*.SAV" leaves "C:\SAVES\*.SAV".
            std::memcpy(ref->pattern, pattern, std::strlen(pattern) + 1);
            if (!ref->search.First(ref->pattern, &found)) return false;
            break;
        }
        case 1:
            // At the end of the enumeration ref->entry keeps the last entry found.
            if (!ref->search.Next(&found)) return false;
            break;
        case 2:
            return ref->search.Close();
        default:
            OX_FILE_REPORT(kLogAssert, "_oxFileDevicePC::FindFile()", kSource, "Invalid find parameter \n");
            return false;
    }
    FillEntry(found, &ref->entry);
    return true;
}

bool _oxFileDevicePC::DeleteTree(const char* path) {
    return compat::DeleteTree(oxFileSystemPath(path));
}

bool _oxFileDevicePC::GetFreeSpace(const char* path, uint64_t* bytes, uint64_t* kibibytes) {
    // Both results are written even on failure, then as 0, so neither pointer may be null.
    // Kibibytes are rounded down: 1536 free bytes give 1.
    uint64_t free = 0;
    bool ok = compat::FreeSpace(oxFileSystemPath(path), &free);
    *bytes = ok ? free : 0;
    *kibibytes = ok ? free / 1024 : 0;
    return ok;
}
