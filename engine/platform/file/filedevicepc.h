// The disk device "<PC>": the one concrete device of the program, over compat/file.
//
// System failures of open, read, write, seek and size go to the error handler in force (the executing
// command's), which answers retry or fail. At most four files are open on the device at one time.
#pragma once

#include "compat/sys/sync.h"
#include "engine/platform/file/filedevice.h"

// The device's record of one open file.
struct oxFileLocalRecord {
    bool used = false;
    int fd = -1;
};

class _oxFileDevicePC : public oxFileDevice {
  public:
    static constexpr int kRecords = 4;

    const char* GetName() override { return "PC file system"; }
    bool SetFileSize(const char* path, uint64_t size) override;
    bool DeleteFile(const char* path) override;
    bool CreateDirectory(const char* path, bool acceptExisting) override;
    bool RemoveDirectory(const char* path) override;
    bool SetAttributes(const char* path, uint32_t attributes) override;
    bool Open(oxFileHandle* handle, uint32_t mode) override;
    bool Close(oxFileHandle* handle) override;
    bool Read(oxFileHandle* handle, void* buffer, uint32_t size, uint32_t* count) override;
    bool Write(oxFileHandle* handle, const void* buffer, uint32_t size, uint32_t* count) override;
    bool Seek(oxFileHandle* handle) override;
    bool Seek(oxFileHandle* handle, int64_t offset, uint32_t origin) override;
    bool GetSize(oxFileHandle* handle, uint64_t* size) override;
    bool FindFile(oxFileRef* ref, uint32_t operation) override;
    bool DeleteTree(const char* path) override;
    bool GetFreeSpace(const char* path, uint64_t* bytes, uint64_t* kibibytes) override;
    // "<PC>", flags 0x2F; the working directory gives the default drive and its current directory.
    bool Mount() override;

  private:
    oxFileLocalRecord* TakeRecord();
    void FreeRecord(oxFileLocalRecord* record);

    compat::CriticalSection recordLock_;
    oxFileLocalRecord records_[kRecords];
};

extern _oxFileDevicePC g_oxFileDevicePC;
