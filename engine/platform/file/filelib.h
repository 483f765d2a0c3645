// The file library: one path syntax for every storage device ("<PC>C:\GAME\DATA\x.big"), file handles
// with synchronous operations or commands queued on the device, and the disk device.
//
// Start-up: g_oxFile.Init() registers and initialises the disk device (its two command threads start),
// SetFrameworkLib hands over the framework library, and the default device is found with
// oxFileDeviceManager::GetDefaultFiler + FindDevice. The engine installs its retry policy with
// oxFileSetDefaultErrorHandler. Clean-up: g_oxFile.Term().
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

class oxFileHandle;
class oxFwGenericFrameworkLib;

// Asked when a system call of a device operation fails: true to try the call again.
using oxFileErrorHandler = bool (*)(oxFileHandle* handle, uint32_t errorCode, const char* errorText);

class oxFile : public oxLib {
  public:
    oxFile();
    // 0, or 2 when a registered device fails to initialise.
    uint32_t Init() override;
    void Term() override;

    void SetFrameworkLib(oxFwGenericFrameworkLib* lib) { framework = lib; }
    bool IsInitialised() const { return state != 0; }

    // The text after the first ':' of a path; null (with a report) when there is none.
    static const char* PathGetFilePath(const char* path);

    oxFwGenericFrameworkLib* framework = nullptr;
};

extern oxFile g_oxFile;

// The error handler that every queued command carries; none (no retry) until the engine sets one.
void oxFileSetDefaultErrorHandler(oxFileErrorHandler handler);
oxFileErrorHandler oxFileDefaultErrorHandler();

// The handler in force on the calling thread: the executing command's, none outside commands.
oxFileErrorHandler oxFileCurrentErrorHandler();

class oxFileErrorScope {
  public:
    explicit oxFileErrorScope(oxFileErrorHandler handler);
    ~oxFileErrorScope();
    oxFileErrorScope(const oxFileErrorScope&) = delete;
    oxFileErrorScope& operator=(const oxFileErrorScope&) = delete;

  private:
    oxFileErrorHandler saved_;
};

// Names are upper-cased in ASCII only: a-z become A-Z, every other byte stays.
inline char oxFileUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Formats a system error code (errno) into the calling thread's error text, at most 511 characters.
void oxFileLib_DisplayError(uint32_t code);
const char* oxFileLib_ErrorText();

// A report on the file library's channel from a place named the way the library names its sources.
#define OX_FILE_REPORT(level, function, source, ...)                                          \
    do {                                                                                      \
        static oxLogSite oxFileSite_;                                                         \
        oxLogAtSite(oxFileSite_, g_oxFile, (level), function, source, __LINE__, __VA_ARGS__); \
    } while (0)
