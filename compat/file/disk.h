// The disk under the engine's file device. The game names files the Windows way ("C:\GAME\DATA\x.big",
// upper-cased directories, backslashes); here every drive letter maps to the game's root folder,
// backslashes become slashes and each path element is matched without regard to case.
//
// Failures return false (or -1) with errno telling why, so callers can format and retry.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>

namespace compat {

constexpr size_t kHostPathMax = 4096;

// The folder every drive letter stands for. Until set, the working directory at the first call.
void SetGameRoot(const char* hostFolder);
const char* GameRoot();

// Host path of a game path. A drive ("C:") or a leading separator starts at the game root, "." and
// ".." are applied without ever climbing above it, and every element that exists on disk is taken
// with its real spelling; missing elements are kept as written. A path without drive or leading
// separator stays relative to the working directory. False (ENAMETOOLONG) when the result does not fit.
bool HostPath(const char* gamePath, char* out, size_t size);

// Game form of the working directory ("C:\", "C:\Sub\Dir"); false when it lies outside the game root.
bool GameWorkingDirectory(char* out, size_t size);

enum FileAccess : unsigned { kFileRead = 1, kFileWrite = 2 };

// Opens an existing regular file (never a directory, a pipe or a device) for the given access, without
// ever waiting; -1 on failure (EISDIR for a directory, EINVAL for the others).
int FileOpen(const char* gamePath, unsigned access);
bool FileClose(int fd);
// Transfers at an absolute offset. A read stops short only at the end of the file (count 0 there).
bool FileReadAt(int fd, void* buffer, size_t size, uint64_t offset, size_t* count);
bool FileWriteAt(int fd, const void* buffer, size_t size, uint64_t offset, size_t* count);
bool FileSize(int fd, uint64_t* size);

// Gives the file exactly this size, creating it when missing; true at once when it already has it.
bool FileSetSize(const char* gamePath, uint64_t size);
bool FileDelete(const char* gamePath);
bool DirectoryCreate(const char* gamePath, bool acceptExisting);
bool DirectoryRemove(const char* gamePath);
// Read-only means no write permission for anyone; clearing it gives the owner write permission back.
bool SetReadOnly(const char* gamePath, bool readOnly);
// Removes everything below the directory (which itself stays), never following symbolic links and
// never changing the working directory. True only when every removal succeeded.
bool DeleteTree(const char* gamePath);
// Bytes free for the caller on the file system holding the path.
bool FreeSpace(const char* gamePath, uint64_t* bytes);

// Windows wildcards: '*' any run, '?' one character, case-insensitive; "*.*" matches every name.
bool WildcardMatch(const char* pattern, const char* name);

struct DirEntry {
    char name[256];
    bool directory;
    bool device;  // neither a folder nor a regular file: a pipe, a socket or a device (links followed)
    bool readOnly;
    bool hidden;  // a name beginning with '.'
    uint64_t size;
    int64_t created;  // seconds since 1970 (UTC); the modification time where the disk keeps no birth time
    int64_t modified;
};

// One directory search over the entries matching a pattern such as "C:\GAME\DATA\*.BIG".
class DirSearch {
  public:
    DirSearch() = default;
    ~DirSearch() { Close(); }
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;

    bool First(const char* gamePattern, DirEntry* entry);
    bool Next(DirEntry* entry);
    // False when no search was open.
    bool Close();
    bool IsOpen() const { return dir_ != nullptr; }

  private:
    DIR* dir_ = nullptr;
    char pattern_[256] = {};
};

}  // namespace compat
