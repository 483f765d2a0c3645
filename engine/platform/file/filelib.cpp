/*
 * Starts and stops the file library by registering the disk device and initialising or terminating
 * the registered devices in turn. It also holds the error state: a default handler shared by all
 * threads, which commands pick up when queued, and a current handler and error text for each
 * thread. The save manager functions at the end resolve a path and leave the work to the device or
 * the handle.
 */
#include "engine/platform/file/filelib.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filedevice.h"
#include "engine/platform/file/filedevicepc.h"
#include "engine/platform/file/filehandle.h"
#include "engine/platform/file/savemanager.h"

oxFile g_oxFile;

namespace {

std::atomic<oxFileErrorHandler> g_defaultErrorHandler{nullptr};
thread_local oxFileErrorHandler t_errorHandler = nullptr;
// Each thread formats its own error text, so the two command threads of a device never share one.
thread_local char t_errorText[512] = "";

}  // namespace

oxFile::oxFile() : oxLib("oxFile", 0, 2, 6, "May  5 2008", "12:33:05") {}

uint32_t oxFile::Init() {
    oxFileDeviceManager::RegisterDevice(&g_oxFileDevicePC);
    for (oxFileDevice* device = oxFileDeviceManager::FirstDevice(); device; device = device->next) {
        if (!device->Initialize()) {
            oxFileDeviceManager::UnregisterDevice(&g_oxFileDevicePC);
            return 2;
        }
    }
    state = 1;
    return 0;
}

void oxFile::Term() {
    state = 0;
    // Devices are terminated while still registered, because the loop follows their next links.
    for (oxFileDevice* device = oxFileDeviceManager::FirstDevice(); device; device = device->next)
        device->Terminate();
    oxFileDeviceManager::UnregisterDevice(&g_oxFileDevicePC);
}

const char* oxFile::PathGetFilePath(const char* path) {
    // A null path is treated like one without a colon. "<PC>C:\SAVES" gives "\SAVES", a pointer
    // into the caller's own text.
    const char* colon = path ? std::strchr(path, ':') : nullptr;
    if (!colon) {
        OX_FILE_REPORT(kLogAssert, "oxFile::PathGetFilePath()", ".\\Sources\\oxFileLib",
                       "No file name ??? \n");
        return nullptr;
    }
    return colon + 1;
}

void oxFileSetDefaultErrorHandler(oxFileErrorHandler handler) {
    // Pairs with the acquire load below, so a thread that gets the handler also sees what was
    // written before it was set.
    g_defaultErrorHandler.store(handler, std::memory_order_release);
}

oxFileErrorHandler oxFileDefaultErrorHandler() {
    return g_defaultErrorHandler.load(std::memory_order_acquire);
}

oxFileErrorHandler oxFileCurrentErrorHandler() {
    return t_errorHandler;
}

oxFileErrorScope::oxFileErrorScope(oxFileErrorHandler handler) : saved_(t_errorHandler) {
    // Scopes may nest, each restoring the handler it found. A scope must end on the thread that
    // created it, as the handler is thread-local.
    t_errorHandler = handler;
}

oxFileErrorScope::~oxFileErrorScope() {
    t_errorHandler = saved_;
}

void oxFileLib_DisplayError(uint32_t code) {
    const int error = static_cast<int>(code);
    // Codes above INT_MAX turn negative here and get the fixed text, as do 0 and numbers the C
    // library does not know.
    if (error <= 0 || !strerrorname_np(error)) {
        std::snprintf(t_errorText, sizeof(t_errorText),
                      "oxFileLib_DisplayError: Unable to display error message");
        return;
    }
    char buffer[256];
    // The GNU strerror_r may return a text of its own and leave buffer unused, so its result is
    // printed, not buffer.
    std::snprintf(t_errorText, sizeof(t_errorText), "%s", strerror_r(error, buffer, sizeof(buffer)));
}

const char* oxFileLib_ErrorText() {
    return t_errorText;
}

bool _oxFilePCSaveManager::CreateFile(uint64_t size, const char* path) {
    char normalised[kFilePathSize];
    oxFileDevice* device = oxFileDeviceManager::GetDevice(normalised, path);
    return device && device->SetFileSize(normalised, size);
}

oxFileHandle* _oxFilePCSaveManager::OpenFile(const char* path) {
    // The path is resolved but no file is opened yet; OpenForWriting does that. The caller owns
    // the handle.
    return new oxFileHandle(path);
}
