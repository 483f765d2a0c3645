#include "compat/sys/instance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "compat/sys/thread.h"

namespace compat {

namespace {

// The target of /proc/<who>/exe, or "" when it cannot be read.
std::string ExecutableOf(const std::string& who) {
    char buffer[PATH_MAX];
    ssize_t n = readlink(("/proc/" + who + "/exe").c_str(), buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string TempFolder() {
    std::error_code ec;
    std::string folder = std::filesystem::temp_directory_path(ec).string();
    if (ec || folder.empty()) folder = "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

InstanceLock::InstanceLock(std::string path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
    Release();
}

bool InstanceLock::TryAcquire() {
    error_ = 0;
    if (Held()) return true;
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) error_ = errno;
        close(fd);
        return false;
    }
    char text[32];
    int length = std::snprintf(text, sizeof(text), "%d\n", CurrentProcessId());
    errno = 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(length), 0) != length) {
        error_ = errno ? errno : EIO;  // a short write sets no error of its own
        close(fd);  // a holder that cannot say who it is would block the others for nothing
        return false;
    }
    fd_ = fd;
    return true;
}

bool InstanceLock::Acquire(uint32_t timeoutMs) {
    constexpr uint32_t kStepMs = 10;
    for (uint32_t waited = 0;; waited += kStepMs) {
        if (TryAcquire()) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(kStepMs);
    }
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    // The file stays: removing it would let a late opener lock a file that nobody else sees.
    close(fd_);
    fd_ = -1;
}

int InstanceLock::HolderProcessId() const {
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return 0;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (end == text || (*end != '\n' && *end != '\0') || pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<int>(pid);
}

int CurrentProcessId() {
    return static_cast<int>(getpid());
}

bool IsProcessOfThisProgram(int pid) {
    if (pid <= 0 || pid == CurrentProcessId()) return false;
    std::string self = ExecutableOf("self");
    return !self.empty() && ExecutableOf(std::to_string(pid)) == self;
}

bool KillProcess(int pid) {
    return pid > 0 && kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace compat
