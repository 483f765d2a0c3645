// Fuzzes the single-instance lock on any lock file content: the holder's process id read back, and an
// attempt to take the lock over a file holding those bytes (which only a process record may hold).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compat/sys/instance.h"

namespace {

const std::string& LockPath() {
    static const std::string path = [] {
        std::string folder = compat::TempFolder() + "/zorva-fuzz-lock-XXXXXX";
        if (!mkdtemp(folder.data())) std::abort();
        return folder + "/zorva.lock";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = LockPath();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (!written) return 0;
    compat::InstanceLock lock(path);
    int holder = lock.HolderProcessId();
    if (holder < 0) std::abort();  // a process id is positive, or 0 for none
    if (lock.TryAcquire()) {
        // Taking the lock writes this process's record over the bytes.
        if (lock.HolderProcessId() != compat::CurrentProcessId()) std::abort();
        lock.Release();
    }
    return 0;
}
