#include "compat/sys/instance.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "compat/sys/thread.h"

namespace compat {

namespace {

// The target of /proc/<who>/exe, or "" when it cannot be read.
std::string ExecutableOf(const std::string& who) {
    char buffer[PATH_MAX];
    ssize_t n = readlink(("/proc/" + who + "/exe").c_str(), buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

constexpr size_t kMaxRecordBytes = 32;

// Whether the text is what a holder writes: nothing yet, or a process id and a line end.
bool IsProcessRecord(const char* text, size_t length) {
    size_t digits = 0;
    while (digits < length && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    return length == 0 || (digits > 0 && digits + 1 == length && text[digits] == '\n');
}

// A lock file this program could have made: a regular file of this user with no other name, holding
// a process record at most.
bool IsOwnLockFile(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        st.st_size > static_cast<off_t>(kMaxRecordBytes))
        return false;
    char text[kMaxRecordBytes];
    ssize_t n = pread(fd, text, sizeof(text), 0);
    return n >= 0 && IsProcessRecord(text, static_cast<size_t>(n));
}

// A folder of this user that nobody else may write to, reached without a symbolic link.
bool IsPrivateFolder(const std::string& path, std::string* error) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (error) *error = path + " is not a folder of this user that only this user can write to";
        return false;
    }
    return true;
}

}  // namespace

std::string UserLockFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime, nullptr)) return runtime;
    std::string folder = TempFolder() + "/zorva-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = folder + ": " + std::strerror(errno);
        return {};
    }
    return IsPrivateFolder(folder, error) ? folder : std::string();
}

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
    // Never through a symbolic link, and never a file of someone else's making: the record is written
    // over the file's bytes.
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) error_ = errno;
        close(fd);
        return false;
    }
    // Checked under the lock, where no holder is writing its record.
    if (!IsOwnLockFile(fd)) {
        error_ = EEXIST;
        close(fd);
        return false;
    }
    char text[kMaxRecordBytes];
    int length = std::snprintf(text, sizeof(text), "%d\n", CurrentProcessId());
    errno = 0;
    if (pwrite(fd, text, static_cast<size_t>(length), 0) != length || ftruncate(fd, length) != 0) {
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

std::string InstanceLock::ErrorText() const {
    if (error_ == EEXIST) return "the file in its place was not made by this game";
    if (error_ == ELOOP) return "the path is a symbolic link";
    return std::strerror(error_);
}

int InstanceLock::HolderProcessId() const {
    int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return 0;
    return ParseLockProcessId(text, static_cast<size_t>(n));
}

int ParseLockProcessId(const char* text, size_t size) {
    // strtol reads a terminated string: the text is copied, cut to what any process number needs.
    char copy[32] = {};
    std::memcpy(copy, text, std::min(size, sizeof(copy) - 1));
    char* end = nullptr;
    long pid = std::strtol(copy, &end, 10);
    if (end == copy || (*end != '\n' && *end != '\0') || pid <= 0 || pid > INT_MAX) return 0;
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

void EndThisProcessNow(int code) {
    std::fflush(nullptr);
    _exit(code);
}

bool StartProgramCopy(const char* programName, const char* const* args, size_t count) {
    if (count > 0 && !args) {
        errno = EINVAL;
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(count + 2);
    argv.push_back(const_cast<char*>(programName && *programName ? programName : "zorva"));
    for (size_t i = 0; i < count; ++i)
        if (args[i]) argv.push_back(const_cast<char*>(args[i]));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

}  // namespace compat
