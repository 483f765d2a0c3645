/*
 * Translates Windows-style game paths into host paths and carries out file, folder and search
 * operations on the results. The public functions that take a game path go through HostPath, which
 * has PathBuilder assemble the path as written and repeats the work with a case-insensitive
 * look-up when nothing exists there. The game root is process-wide state behind one mutex and is
 * settled at its first use if SetGameRoot has not run by then. Once FileOpen has returned a
 * descriptor, reads, writes and size queries need only that, with no path and no shared file
 * position.
 */
#include "compat/file/disk.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace compat {

namespace {

// Guards g_root and g_rootSet. StoreRoot takes no lock itself, so its callers must already hold
// this one, and the mutex is not recursive.
std::mutex g_rootMutex;
char g_root[kHostPathMax] = "";  // without a trailing slash: "/" is kept as ""
bool g_rootSet = false;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

void StoreRoot(const char* folder) {
    char resolved[PATH_MAX];
    // A folder that realpath cannot resolve is kept as it was given instead of being refused.
    const char* use = realpath(folder, resolved) ? resolved : folder;
    size_t n = strnlen(use, sizeof(g_root) - 1);
    // PathBuilder puts a slash before each element it adds, so a root kept as "/games/" would give
    // "/games//DATA".
    while (n > 0 && use[n - 1] == '/')
        --n;
    std::memcpy(g_root, use, n);
    g_root[n] = '\0';
    g_rootSet = true;
}

// Copies the root into out; returns its length.
size_t CopyRoot(char* out, size_t size) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    if (!g_rootSet) {
        char cwd[kHostPathMax];
        StoreRoot(getcwd(cwd, sizeof(cwd)) ? cwd : "/");
    }
    size_t n = std::strlen(g_root);
    // Returning size itself means "does not fit", because a length that fits is smaller. Start
    // tests for this value, and out is left untouched.
    if (n >= size) return size;
    std::memcpy(out, g_root, n + 1);
    return n;
}

// Builds a host path element by element in a caller's buffer.
class PathBuilder {
  public:
    PathBuilder(char* out, size_t size) : out_(out), size_(size) {}

    bool Start(const char* gamePath, const char** rest) {
        const char* p = gamePath;
        const char* colon = std::strchr(p, ':');
        // A colon marks a drive only when no separator comes before it: "C:\GAME" and "C:GAME"
        // both start at the root, while in "DATA\a:b" the colon is part of a name.
        bool drive = colon && std::find_if(p, colon, IsSeparator) == colon;
        if (drive) p = colon + 1;
        rooted_ = drive || IsSeparator(*p);
        len_ = 0;
        out_[0] = '\0';
        if (rooted_) {
            len_ = CopyRoot(out_, size_);
            if (len_ >= size_) return false;
        }
        // Everything up to base_ is the root and is out of reach for Pop. It is 0 for relative
        // paths and for a root of "/".
        base_ = len_;
        *rest = p;
        return true;
    }

    // Appends one element; "." is dropped and ".." removes the last element (never the root).
    bool Add(const char* element, size_t n, bool lookUp) {
        if (n == 1 && element[0] == '.') return true;
        // When Pop refuses, control falls through and ".." is appended like an ordinary name, so
        // "..\..\x" becomes "../../x".
        if (n == 2 && element[0] == '.' && element[1] == '.' && Pop()) return true;
        size_t sep = (len_ > 0 || rooted_) ? 1 : 0;
        // Using >= keeps one byte for the terminator. The element's bytes are counted before
        // anything is written.
        if (len_ + sep + n >= size_) return false;
        if (sep) out_[len_++] = '/';
        std::memcpy(out_ + len_, element, n);
        out_[len_ + n] = '\0';
        // The new element is already in out_ but len_ still points at its start, which is the
        // position where MatchCase splits folder from name.
        if (lookUp && !Exists()) MatchCase(len_, n);
        len_ += n;
        return true;
    }

    void Finish() {
        if (len_ == 0) std::strcpy(out_, rooted_ ? "/" : ".");
    }

  private:
    bool Exists() const {
        struct stat st;
        return lstat(out_, &st) == 0;
    }

    // Drops the last element; false when ".." must stay (a relative path climbing above its start).
    bool Pop() {
        if (len_ == base_) return rooted_;  // ".." at the root stays at the root
        size_t start = len_;
        while (start > base_ && out_[start - 1] != '/')
            --start;
        if (!rooted_ && std::strcmp(out_ + start, "..") == 0) return false;
        // Cuts the slash along with the element. With the root "/games", base_ is 6; "/games/DATA"
        // gives start 7 and a new length of 6, which leaves "/games".
        len_ = start > base_ ? start - 1 : base_;
        out_[len_] = '\0';
        return true;
    }

    // The element at [at, at+n) is missing as written: take the spelling of an entry that differs only
    // in case, when the folder holds one.
    void MatchCase(size_t at, size_t n) {
        char saved = out_[at];
        // Cutting the string at the element leaves its parent folder for opendir, and the saved
        // character is put back right after. A relative path's first element has no parent text,
        // so "." is searched.
        out_[at] = '\0';
        DIR* dir = opendir(at > 0 ? out_ : ".");
        out_[at] = saved;
        if (!dir) return;
        char name[256];
        size_t len = n < sizeof(name) ? n : sizeof(name) - 1;
        std::memcpy(name, out_ + at, len);
        name[len] = '\0';
        while (dirent* e = readdir(dir)) {
            // Only a name of equal length is accepted, so the copy overwrites the element in place
            // and the path never grows.
            if (std::strlen(e->d_name) == n && strcasecmp(e->d_name, name) == 0) {
                std::memcpy(out_ + at, e->d_name, n);
                break;
            }
        }
        closedir(dir);
    }

    char* out_;
    size_t size_;
    size_t len_ = 0;
    size_t base_ = 0;
    bool rooted_ = false;
};

bool BuildHostPath(const char* gamePath, char* out, size_t size, bool lookUp) {
    PathBuilder builder(out, size);
    const char* p;
    if (!builder.Start(gamePath, &p)) return false;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        const char* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        // A trailing separator leaves an empty element here, which is skipped, so "DATA\" and
        // "DATA" give the same host path.
        if (end > p && !builder.Add(p, static_cast<size_t>(end - p), lookUp)) return false;
        p = end;
    }
    builder.Finish();
    return true;
}

bool Host(const char* gamePath, char (&out)[kHostPathMax]) {
    return HostPath(gamePath, out, sizeof(out));
}

// Empties the folder open at fd and takes ownership of fd: closedir closes it, or close does when
// fdopendir fails. It carries on after a failure, removing what it can, and reports false at the
// end.
bool DeleteBelow(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        // Without following links, a symbolic link to a folder is seen as a link and is unlinked
        // below, and the folder it points to keeps its contents.
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            fchmod(sub, st.st_mode | S_IRWXU);  // a write-protected folder could not be emptied
            // The call stands to the left of && so that it still runs after an earlier failure;
            // "ok && DeleteBelow(sub)" would skip it and leak sub.
            ok = DeleteBelow(sub) && ok;
            ok = unlinkat(fd, name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = unlinkat(fd, name, 0) == 0 && ok;
        }
    }
    closedir(dir);
    return ok;
}

bool FillEntry(DIR* dir, const char* name, DirEntry* entry) {
    struct statx sx;
    // The first call follows links, so a link to a folder counts as a folder. The second describes
    // the link itself when its target is missing, and such an entry is reported as a device.
    if (statx(dirfd(dir), name, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 &&
        statx(dirfd(dir), name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    size_t n = strnlen(name, sizeof(entry->name) - 1);
    std::memcpy(entry->name, name, n);
    entry->name[n] = '\0';
    entry->directory = S_ISDIR(sx.stx_mode);
    entry->device = !S_ISDIR(sx.stx_mode) && !S_ISREG(sx.stx_mode);
    entry->readOnly = (sx.stx_mode & 0222) == 0;
    entry->hidden = name[0] == '.';
    entry->size = sx.stx_size;
    entry->modified = sx.stx_mtime.tv_sec;
    entry->created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    return true;
}

}  // namespace

void SetGameRoot(const char* hostFolder) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    StoreRoot(hostFolder && hostFolder[0] ? hostFolder : "/");
}

const char* GameRoot() {
    // Each thread has its own buffer, so the returned pointer stays usable until the same thread
    // calls again, whatever SetGameRoot does meanwhile.
    static thread_local char root[kHostPathMax];
    size_t n = CopyRoot(root, sizeof(root));
    if (n == 0) std::strcpy(root, "/");
    return root;
}

bool HostPath(const char* gamePath, char* out, size_t size) {
    // Two bytes are the least that holds "/" or "." with its terminator, which Finish writes
    // without checking the size.
    if (!gamePath || !out || size < 2) {
        errno = EINVAL;
        return false;
    }
    // Most paths exist exactly as written; only a miss pays for the element-wise look-up.
    if (!BuildHostPath(gamePath, out, size, false)) {
        errno = ENAMETOOLONG;
        return false;
    }
    struct stat st;
    if (lstat(out, &st) == 0) return true;
    // A changed spelling keeps its length, so this pass needs no more room than the first one.
    // Elements without a match stay as written, which lets callers create new files.
    BuildHostPath(gamePath, out, size, true);
    return true;
}

bool GameWorkingDirectory(char* out, size_t size) {
    char cwd[kHostPathMax];
    char root[kHostPathMax];
    if (!getcwd(cwd, sizeof(cwd))) return false;
    size_t n = CopyRoot(root, sizeof(root));
    // The character after the prefix must end an element: with the root "/games/vexo", the
    // directory "/games/vexo2" has the same prefix but lies outside. For a root of "/", n is 0 and
    // cwd[0] is the slash.
    if (std::strncmp(cwd, root, n) != 0 || (cwd[n] != '\0' && cwd[n] != '/')) return false;
    const char* rest = cwd + n;
    while (*rest == '/')
        ++rest;
    size_t len = std::strlen(rest);
    if (3 + len >= size) return false;
    std::memcpy(out, "C:\\", 3);
    // Running to i == len copies the terminator too. "/games/vexo/Data/Maps" under the root
    // "/games/vexo" becomes "C:\Data\Maps".
    for (size_t i = 0; i <= len; ++i)
        out[3 + i] = rest[i] == '/' ? '\\' : rest[i];
    return true;
}

int FileOpen(const char* gamePath, unsigned access) {
    char host[kHostPathMax];
    if (!Host(gamePath, host)) return -1;
    // Access without either bit opens the file for reading.
    int flags = O_CLOEXEC;
    if ((access & kFileRead) && (access & kFileWrite))
        flags |= O_RDWR;
    else if (access & kFileWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // Opened without waiting: opening a pipe for reading would wait for a writer.
    int fd = open(host, flags | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = error;
        return -1;
    }
    // O_NONBLOCK was needed only for the open, so it is taken off before the descriptor is handed
    // out.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool FileClose(int fd) {
    return close(fd) == 0;
}

// Loops because pread may return fewer bytes than asked for. It neither uses nor moves the
// descriptor's file position. On an error count is not set, even if some bytes have arrived.
bool FileReadAt(int fd, void* buffer, size_t size, uint64_t offset, size_t* count) {
    size_t done = 0;
    while (done < size) {
        ssize_t n =
            pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (count) *count = done;
    return true;
}

bool FileWriteAt(int fd, const void* buffer, size_t size, uint64_t offset, size_t* count) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, static_cast<const char*>(buffer) + done, size - done,
                           static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (count) *count = done;
    return true;
}

bool FileSize(int fd, uint64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool FileSetSize(const char* gamePath, uint64_t size) {
    char host[kHostPathMax];
    if (!Host(gamePath, host)) return false;
    struct stat st;
    // A file that already has the size is not opened, so this succeeds even where it could not be
    // opened for writing.
    if (stat(host, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size) return true;
    int fd = open(host, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    // close may overwrite errno, so the reason of a failed ftruncate is kept across it. A failing
    // close counts only when ftruncate succeeded.
    int saved = errno;
    if (close(fd) != 0 && ok) return false;
    errno = saved;
    return ok;
}

bool FileDelete(const char* gamePath) {
    char host[kHostPathMax];
    return Host(gamePath, host) && unlink(host) == 0;
}

bool DirectoryCreate(const char* gamePath, bool acceptExisting) {
    char host[kHostPathMax];
    if (!Host(gamePath, host)) return false;
    struct stat st;
    if (acceptExisting && stat(host, &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return mkdir(host, 0777) == 0;
}

bool DirectoryRemove(const char* gamePath) {
    char host[kHostPathMax];
    return Host(gamePath, host) && rmdir(host) == 0;
}

bool SetReadOnly(const char* gamePath, bool readOnly) {
    char host[kHostPathMax];
    struct stat st;
    if (!Host(gamePath, host) || stat(host, &st) != 0) return false;
    // 0666 becomes 0444 when set, and clearing that gives 0644, since only the owner's bit
    // returns. The mask below drops the file type bits that st_mode also holds.
    mode_t mode = readOnly ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
    return chmod(host, mode & 07777) == 0;
}

bool DeleteTree(const char* gamePath) {
    char host[kHostPathMax];
    if (!Host(gamePath, host)) return false;
    int fd = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // DeleteBelow closes fd in either outcome, so it must not be closed here.
    return fd >= 0 && DeleteBelow(fd);
}

bool FreeSpace(const char* gamePath, uint64_t* bytes) {
    char host[kHostPathMax];
    struct statvfs vfs;
    if (!Host(gamePath, host) || statvfs(host, &vfs) != 0) return false;
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

// Matches greedily and backtracks to the last '*' only. For "*.big" and "a.b.big", the ".b" at
// index 1 matches, 'i' then fails against '.', and the star takes one more character until ".big"
// at index 3 fits.
bool WildcardMatch(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    const char* star = nullptr;  // last '*' seen, and where in the name it started matching
    const char* resume = nullptr;
    while (*name) {
        char p = *pattern;
        if (p == '*') {
            star = pattern++;
            resume = name;
        } else if (p && (p == '?' || std::tolower(static_cast<unsigned char>(p)) ==
                                         std::tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which may match nothing, can be left over: "data*"
    // matches "DATA".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool DirSearch::First(const char* gamePattern, DirEntry* entry) {
    Close();
    const char* last = nullptr;
    for (const char* p = gamePattern; *p; ++p)
        if (IsSeparator(*p) || (*p == ':' && !last)) last = p;
    char folder[kHostPathMax];
    const char* pattern = last ? last + 1 : gamePattern;
    size_t n = last ? static_cast<size_t>(last - gamePattern) + 1 : 0;
    if (n >= sizeof(folder) || std::strlen(pattern) >= sizeof(pattern_)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(folder, gamePattern, n);
    folder[n] = '\0';
    std::strcpy(pattern_, pattern);
    char host[kHostPathMax];
    if (!Host(n ? folder : ".", host)) return false;
    dir_ = opendir(host);
    if (!dir_) return false;
    if (Next(entry)) return true;
    Close();
    return false;
}

bool DirSearch::Next(DirEntry* entry) {
    if (!dir_) return false;
    while (dirent* e = readdir(dir_)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // An entry that FillEntry cannot describe, such as one deleted since it was read, is
        // passed over and the search goes on.
        if (WildcardMatch(pattern_, name) && FillEntry(dir_, name, entry)) return true;
    }
    // Reaching the end leaves the search open; the handle is released by Close, the next First or
    // the destructor.
    errno = ENOENT;
    return false;
}

bool DirSearch::Close() {
    if (!dir_) return false;
    closedir(dir_);
    dir_ = nullptr;
    return true;
}

}  // namespace compat
