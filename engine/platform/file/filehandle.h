// File handles and directory references.
//
// A handle holds a normalised path, its device, a position and the open state. Its changing fields are
// read and written under the handle's lock: a queued command runs on a consumer thread while the
// issuer polls the handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/file/disk.h"
#include "compat/sys/sync.h"
#include "engine/platform/file/devicemanager.h"

class oxFileDevice;
class oxFileFormat;
struct oxFileLocalRecord;

class oxFileHandle {
  public:
    oxFileHandle();
    // Resolves the path now; the device stays null when it does not resolve.
    explicit oxFileHandle(const char* path);
    // Reports a handle still open; the file stays open.
    ~oxFileHandle();
    oxFileHandle(const oxFileHandle&) = delete;
    oxFileHandle& operator=(const oxFileHandle&) = delete;

    // Handles come from the memory library.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Opens at once, after the device's queued commands have run.
    bool Open(const char* path, uint32_t mode);
    // Opens the path given at construction for writing.
    bool OpenForWriting();
    // Queues an open for asynchronous reading; its ticket, or 0 when the device is still busy, the
    // handle is open or the path does not resolve.
    uint32_t OpenAsynchronous(const char* path);
    // These wait for the device's queued commands, then run at once.
    bool Close();
    bool Write(const void* buffer, uint32_t size);
    bool Seek(int64_t offset, uint32_t origin);
    // Queues a read through a file format on the meta-command queue; its ticket, 0 without a device.
    uint32_t ReadFormatAsynchronous(oxFileFormat* format, void* buffer);

    bool IsOpen();
    bool IsAsynchronous();
    bool IsUnbuffered();
    uint64_t GetPosition();
    void SetPosition(uint64_t position);
    oxFileLocalRecord* LocalRecord();
    // Set by the device when it opens or closes the file.
    void SetOpenState(oxFileLocalRecord* record, bool asynchronous, bool unbuffered);
    void ClearOpenState();

    uint32_t OpenTicket();
    void SetOpenTicket(uint32_t ticket);
    uint32_t MetaTicket();
    void SetMetaTicket(uint32_t ticket);

    oxFileDevice* Device() const { return device_; }
    const char* Path() const { return path_; }

  private:
    char path_[kFilePathSize] = {};
    uint64_t position_ = 0;
    uint32_t openTicket_ = 0;
    uint32_t metaTicket_ = 0;
    oxFileDevice* device_ = nullptr;
    compat::CriticalSection lock_;
    oxFileLocalRecord* record_ = nullptr;
    bool open_ = false;
    bool asynchronous_ = false;
    bool unbuffered_ = false;
};

// Destroys the handle (which reports one still open) and gives its memory back where it came from: its
// memory master, else the memory library, else the C runtime. A null handle is left alone. Answers the
// pointer it was given.
oxFileHandle* DeleteFileHandle(oxFileHandle* handle);

struct oxFileTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
};

// Attribute bits of an entry.
enum : uint32_t {
    kFileAttributeNormal = 0x01,
    kFileAttributeReadOnly = 0x02,
    kFileAttributeHidden = 0x04,
    kFileAttributeSystem = 0x08,
    kFileAttributeDirectory = 0x10,
    kFileAttributeArchive = 0x20,
    kFileAttributeDevice = 0x40,  // neither a folder nor a regular file: a pipe, a socket or a device
};

struct oxFileEntry {
    oxFileTime created;
    oxFileTime lastWrite;
    uint32_t size;  // the low 32 bits
    uint32_t attributes;
    char name[256];  // upper-cased
};

// A directory enumeration: FindFirst, then the device's FindFile with operation 1 for each next entry.
class oxFileRef {
  public:
    oxFileRef() = default;
    ~oxFileRef() { Clear(); }
    oxFileRef(const oxFileRef&) = delete;
    oxFileRef& operator=(const oxFileRef&) = delete;

    // Starts a search over the entries matching a path such as "C:\SAVES\*.SAV".
    bool FindFirst(const char* path);
    // Ends the search and empties the reference.
    void Clear();

    oxFileDevice* device = nullptr;
    oxFileEntry entry = {};
    compat::DirSearch search;  // the system's search
    char path[kFilePathSize] = {};
    char pattern[kFilePathSize] = {};
};
