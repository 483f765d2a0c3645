// A storage device of the file library: its path operations, its handle operations and its two
// command queues. Operations take normalised paths and work on the part after the filer
// prefix's '>'.
#pragma once

#include <cstdint>

#include "engine/platform/file/filecommand.h"

class oxFileRef;

// Open modes.
enum : uint32_t {
    kFileModeRead = 0x01,
    kFileModeWrite = 0x02,
    kFileModeAsync = 0x40,       // asynchronous reads (the mode of OpenAsynchronous)
    kFileModeUnbuffered = 0x80,  // unbuffered transfers straight into the caller's buffer
};

constexpr uint32_t kFileDeviceWritable = 0x02;
// Piece size of a format read.
constexpr uint32_t kFileFormatPieceSize = 0x40000;

class oxFileDevice {
  public:
    oxFileDevice();
    virtual ~oxFileDevice() = default;
    oxFileDevice(const oxFileDevice&) = delete;
    oxFileDevice& operator=(const oxFileDevice&) = delete;

    virtual const char* GetName() = 0;
    // Starts both queues and mounts the device.
    virtual bool Initialize();
    // Unmounts the device and stops both queues; Unmount's result.
    virtual bool Terminate();
    virtual bool CanOpen(uint32_t mode);
    // Keeps the drive part of a path (up to and including ':').
    virtual void SetDefaultDrive(const char* path);
    // Copies the default drive ("C:") into a buffer of at least 16 bytes; returns its length.
    virtual int GetDefaultDrive(char* buffer);

    virtual bool SetFileSize(const char* path, uint64_t size) = 0;
    virtual bool DeleteFile(const char* path) = 0;
    virtual bool CreateDirectory(const char* path, bool acceptExisting) = 0;
    virtual bool RemoveDirectory(const char* path) = 0;
    virtual bool SetAttributes(const char* path, uint32_t attributes) = 0;
    virtual bool Open(oxFileHandle* handle, uint32_t mode) = 0;
    virtual bool Close(oxFileHandle* handle) = 0;
    virtual bool Read(oxFileHandle* handle, void* buffer, uint32_t size, uint32_t* count) = 0;
    virtual bool Write(oxFileHandle* handle, const void* buffer, uint32_t size, uint32_t* count) = 0;
    // Moves the system file position to the handle's position.
    virtual bool Seek(oxFileHandle* handle) = 0;
    // Origin 0 from the current position, 1 from the start, 2 from the end.
    virtual bool Seek(oxFileHandle* handle, int64_t offset, uint32_t origin) = 0;
    virtual bool GetSize(oxFileHandle* handle, uint64_t* size) = 0;
    // Operation 0 first entry, 1 next entry, 2 end of the search.
    virtual bool FindFile(oxFileRef* ref, uint32_t operation) = 0;
    // Deletes everything below the directory.
    virtual bool DeleteTree(const char* path) = 0;
    virtual bool GetFreeSpace(const char* path, uint64_t* bytes, uint64_t* kibibytes) = 0;
    virtual bool Mount() = 0;
    virtual bool Unmount() { return true; }

    // Commands; each returns its ticket (0 when refused). Commands complete in ticket order: a ticket
    // is complete once the queue's last completed ticket has reached it.
    uint32_t QueueOpen(oxFileHandle* handle, uint32_t mode = kFileModeAsync);
    uint32_t QueueClose(oxFileHandle* handle);
    uint32_t QueueRead(oxFileHandle* handle, void* buffer, uint32_t size);
    uint32_t QueueSeek(oxFileHandle* handle, uint32_t offsetLow, uint32_t offsetHigh);
    uint32_t QueueFormatRead(oxFileHandle* handle, oxFileFormat* format, void* buffer);
    // Cancels what both queues hold; pending closes of the command queue still run.
    void CancelAll();
    // True while either queue holds commands.
    bool IsBusy();
    // Yields until the command queue is empty.
    void WaitForPendingCommands();

    oxFileCommandQueue& CommandQueue() { return commandQueue_; }
    oxFileCommandQueue& MetaCommandQueue() { return metaQueue_; }

    bool initialised = false;
    bool terminated = false;
    char filer[16] = {};
    uint32_t flags = 0;
    oxFileDevice* previous = nullptr;
    oxFileDevice* next = nullptr;
    char defaultDrive[16] = {};

  private:
    uint32_t Queue(oxFileCommandQueue& queue, uint32_t kind, oxFileHandle* handle, uintptr_t p1 = 0,
                   uintptr_t p2 = 0, uintptr_t p3 = 0);

    oxFileCommandQueue commandQueue_;
    oxFileCommandQueue metaQueue_;
};

// The part of a normalised path after the filer prefix's '>' (the whole text without one).
const char* oxFileSystemPath(const char* path);
