// One running copy per user: a lock file that records the process id of its holder, and the process
// checks that let a new copy end an older one safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace compat {

// The temporary folder ($TMPDIR, else /tmp), without a trailing slash.
std::string TempFolder();

// A folder for the user's lock files that no other user can write to: $XDG_RUNTIME_DIR when it is such a
// folder, else "<temporary folder>/zorva-<user id>", made with access for the user alone when missing.
// Empty when neither can be used; error then says why.
std::string UserLockFolder(std::string* error = nullptr);

// An exclusive lock on a file, held until Release or destruction; the holder writes its process id into
// the file so that other processes can find it. The lock goes with the process: a process that dies,
// however it dies, releases it. Only a file that this lock could have made is used: a symbolic link, a
// file with other links, another user's file or one holding anything but a process id is left untouched
// and refused (EEXIST).
class InstanceLock {
  public:
    explicit InstanceLock(std::string path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock when no other holder has it (true also when this object already holds it).
    bool TryAcquire();
    // Why the last TryAcquire failed: 0 when another process holds the lock, else the system's error
    // (the file cannot be created or written; EEXIST for a file the lock did not make).
    int LastError() const { return error_; }
    // LastError in words.
    std::string ErrorText() const;
    // Retries TryAcquire until it succeeds or the time-out passes.
    bool Acquire(uint32_t timeoutMs);
    void Release();

    bool Held() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // The process id recorded by the current holder; 0 when none can be read.
    int HolderProcessId() const;

  private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

int CurrentProcessId();
// The process number a lock file's text gives: a decimal number, then a line end or nothing; 0 for any
// other text or a number that is no process number (0, negative, beyond an int).
int ParseLockProcessId(const char* text, size_t size);
// True when pid is another running process started from this program's executable file.
bool IsProcessOfThisProgram(int pid);
// Ends a process at once (it cannot catch or delay it); false when it cannot be signalled.
bool KillProcess(int pid);
// Ends this process with `code` after flushing the C library's streams, running no destructor and no
// exit handler: for a program that must stop while another of its threads may still use its memory.
[[noreturn]] void EndThisProcessNow(int code);
// Starts a new copy of this program's executable file (/proc/self/exe) in the current directory with the
// given arguments after its name, passed as an argument vector (no shell reads them). The copy runs on
// its own: nobody waits for it. False, with errno telling why, when it cannot be started.
bool StartProgramCopy(const char* programName, const char* const* args, size_t count);

}  // namespace compat
