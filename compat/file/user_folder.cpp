/*
 * Finds the per-user data folder from the environment and replaces whole files in one step.
 * UserDataFolder builds its path in the caller's buffer and can create the folders on the way.
 * WriteFileAtomically does not create folders, so the target's folder must exist before it is
 * called.
 */
#include "compat/file/user_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace compat {

namespace {

constexpr const char kGameFolder[] = "Dovra/VEXO/";

// An absolute path without "." or ".." elements that could lead it elsewhere.
bool IsPlainAbsolute(const char* path) {
    // This also turns down an empty string, which is why the check of HOME needs no test of its
    // own for that.
    if (!path || path[0] != '/') return false;
    for (const char* p = path; *p;) {
        while (*p == '/')
            ++p;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        const size_t n = size_t(end - p);
        if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return false;
        p = end;
    }
    return true;
}

bool Append(char* out, size_t size, size_t& length, const char* text) {
    const size_t n = std::strlen(text);
    // length leaves out the terminator, hence the extra 1: at length 5, a text of 3 characters
    // needs a size of 9. On failure out and length stay unchanged.
    if (length + n + 1 > size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out + length, text, n + 1);
    length += n;
    return true;
}

// Makes every missing folder of the path up to its last slash; the ones made get the mode.
bool MakeFolders(char* path, mode_t mode) {
    // Cuts the path at each slash in turn, so parents are made before children, and puts the slash
    // back each time. Starting at path + 1 skips the leading slash; text after the last slash is
    // not made.
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        const bool made = mkdir(path, mode) == 0 || errno == EEXIST;
        struct stat st;
        // mkdir reports EEXIST for a plain file as well, so stat has to confirm that the name is a
        // folder.
        const bool isFolder = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
        *p = '/';
        if (!made || !isFolder) {
            if (made) errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool SyncFolderOf(const char* path) {
    char folder[4096];
    const char* slash = std::strrchr(path, '/');
    if (!slash) return true;
    // For a file directly under "/", the slash itself is the folder and must be kept.
    const size_t n = slash == path ? 1 : size_t(slash - path);
    if (n >= sizeof(folder)) return true;
    std::memcpy(folder, path, n);
    folder[n] = '\0';
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // EINVAL means that this file system cannot flush a folder, which is not treated as a failure.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

}  // namespace

bool UserDataFolder(char* out, size_t size, bool create) {
    if (!out || size == 0) {
        errno = EINVAL;
        return false;
    }
    out[0] = '\0';
    size_t length = 0;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    bool ok;
    if (dataHome && *dataHome && IsPlainAbsolute(dataHome)) {
        ok = Append(out, size, length, dataHome);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !IsPlainAbsolute(home)) {
            errno = ENOENT;
            return false;
        }
        ok = Append(out, size, length, home) && Append(out, size, length, "/.local/share");
    }
    // "/data" and "/data/" both end up as "/data/Dovra/VEXO/".
    if (ok && out[length - 1] != '/') ok = Append(out, size, length, "/");
    if (ok) ok = Append(out, size, length, kGameFolder);
    if (!ok) {
        // Clears a partly built path so that a caller cannot mistake it for a usable folder.
        out[0] = '\0';
        return false;
    }
    return !create || MakeFolders(out, 0700);
}

bool WriteFileAtomically(const char* hostPath, const FilePiece* pieces, size_t count) {
    if (!hostPath || !*hostPath || (count > 0 && !pieces)) {
        errno = EINVAL;
        return false;
    }
    char temporary[4096];
    // snprintf returns the length it needed, so a result of 4096 or more means the name was cut.
    if (std::snprintf(temporary, sizeof(temporary), "%s.tmp", hostPath) >= int(sizeof(temporary))) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t i = 0; ok && i < count; ++i)
        ok = WriteAll(fd, pieces[i].data, pieces[i].size);
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file with missing contents.
    ok = ok && fsync(fd) == 0;
    const int saved = errno;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temporary, hostPath) == 0;
    if (!ok) {
        const int why = errno ? errno : saved;
        unlink(temporary);
        errno = why;
        return false;
    }
    return SyncFolderOf(hostPath);
}

}  // namespace compat
