/*
 * Implements positioned reads and writes over a POSIX descriptor and over a byte vector. No file
 * position is kept: the offset comes with each call, so only Open has to come before the reads and
 * writes of the POSIX kind.
 */
#include "game/resources/readers/resource_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool PosixResourceFile::Open(const char* path, Mode mode) {
    Close();
    int flags = mode == Mode::kRead ? O_RDONLY : O_RDWR | O_CREAT | O_TRUNC;
    fd_ = ::open(path, flags | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    // errno says why for whoever reports it: a folder, or something that is not a file.
    struct stat st;
    // Held apart from errno because the close on the failure path may change errno.
    int why = 0;
    // Opening a folder for reading succeeds on POSIX, so the kind of file has to be checked after
    // the open.
    if (::fstat(fd_, &st) != 0)
        why = errno;
    else if (!S_ISREG(st.st_mode))
        why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (why != 0) {
        Close();
        errno = why;
        return false;
    }
    return true;
}

void PosixResourceFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    // With -1 stored, a second Close, or the destructor after one, does nothing.
    fd_ = -1;
}

uint64_t PosixResourceFile::Size() const {
    struct stat st;
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool PosixResourceFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 is the end of the file: a short read fails, though the buffer may already
        // be partly filled.
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PosixResourceFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool MemoryResourceFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
    // Subtracting keeps the sum from wrapping: with 10 bytes held, offset 8 and size 3 fail
    // because 3 > 2.
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    if (size > 0) std::memcpy(buffer, bytes_.data() + offset, size);
    return true;
}

bool MemoryResourceFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (offset + size > bytes_.size()) bytes_.resize(offset + size);
    if (size > 0) std::memcpy(bytes_.data() + offset, data, size);
    return true;
}
