// Where the user files (saves, options) are created and opened.
#pragma once

#include <cstdint>

class oxFileHandle;

class oxFileSaveManager {
  public:
    virtual ~oxFileSaveManager() = default;
    // Creates the file with that size on the device of the path.
    virtual bool CreateFile(uint64_t size, const char* path) = 0;
    // A new handle (delete it when done) resolved on the path; null when none could be allocated.
    virtual oxFileHandle* OpenFile(const char* path) = 0;
    virtual bool IsReady() = 0;
};

class _oxFilePCSaveManager : public oxFileSaveManager {
  public:
    bool CreateFile(uint64_t size, const char* path) override;
    oxFileHandle* OpenFile(const char* path) override;
    bool IsReady() override { return true; }
};
