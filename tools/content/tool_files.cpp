/*
 * Moves whole files between disk and memory, and compresses byte buffers with the bank codecs. An
 * output goes through Open, then WriteAt calls, then Commit; a first failed write is remembered,
 * so callers may ignore WriteAt's result and learn of it at Commit. An empty temporary name marks
 * an output written in place, and that one field decides how writing, committing and discarding
 * behave. Compression runs memory to memory and touches no file.
 */
#include "tools/content/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/content/json.h"

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

// Why a path that opened is no file to read whole.
const char* NotAFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    return "it is not a regular file";
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + Reason(errno);
        return false;
    }
    // The check looks at the open descriptor, not the path, so it describes the very file the loop
    // below reads. An empty reason means it passed.
    struct stat st;
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = Reason(errno);
    else if (!S_ISREG(st.st_mode))
        why = NotAFile(st);
    if (!why.empty()) {
        *error = "cannot open " + path + ": " + why;
        ::close(fd);
        return false;
    }
    // The size is fixed here: bytes appended later are not read, and a file that shrinks meanwhile
    // fails with "it ended early". An empty file skips the loop and succeeds with no bytes.
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = "cannot read " + path + ": " + (n < 0 ? Reason(errno) : std::string("it ended early"));
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

// ---- OutputFile ----------------------------------------------------------------------------------------

OutputFile::~OutputFile() {
    Discard();
}

// Can run repeatedly, since both fields are reset to their idle values. After a successful Commit
// it finds nothing to close or remove, which is why the destructor can call it unconditionally.
void OutputFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool OutputFile::Open(const std::string& path, std::string* error) {
    // Opening again drops an output that was not committed.
    Discard();
    path_ = path;
    written_ = 0;
    failure_ = 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    // The error code is not looked at here: if the folder could not be made, creating the
    // temporary file fails below and gives the reason.
    if (!parent.empty()) fs::create_directories(parent, ec);

    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write " + path + ": it is a folder";
            return false;
        }
        // A device or a pipe cannot be replaced: it is written as it is.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            *error = "cannot write " + path + ": " + Reason(errno);
            return false;
        }
        return true;
    }
    // It sits in the output's own folder because rename cannot cross file systems. For "out/a.bin"
    // the pattern is "out/.a.bin.XXXXXX", and mkstemp overwrites the six X's in the string itself.
    temporary_ = (parent.empty() ? std::string() : parent.string() + "/") + "." +
                 fs::path(path).filename().string() + ".XXXXXX";
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        *error = "cannot write " + path + ": " + Reason(errno);
        temporary_.clear();
        return false;
    }
    // The new file gets the permissions a file created by open would have.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (fd_ < 0 || failure_) return false;
    // A device or pipe takes bytes only in order. After 100 bytes the next offset must be 100; 0
    // or 200 fails with ESPIPE, and so does every later call.
    if (temporary_.empty() && offset != written_) {
        failure_ = ESPIPE;
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n =
            temporary_.empty() ? ::write(fd_, p, size) : ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes no bytes sets no errno, so it is recorded as a full disk; a 0
            // here would look like no failure.
            failure_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    // Keeps the furthest end reached: rewriting 4 bytes at offset 0 of a 100-byte output leaves
    // the size at 100.
    if (offset > written_) written_ = offset;
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (fd_ < 0) {
        *error = "cannot write " + path_ + ": it is not open";
        return false;
    }
    if (failure_) {
        *error = "cannot write " + path_ + ": " + Reason(failure_);
        Discard();
        return false;
    }
    if (temporary_.empty()) {
        int closed = ::close(fd_);
        // Cleared even when close fails, so that Discard does not close the same number again.
        fd_ = -1;
        if (closed != 0) {
            *error = "cannot write " + path_ + ": " + Reason(errno);
            return false;
        }
        return true;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the output's
    // name on an incomplete file.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        *error = "cannot write " + path_ + ": " + Reason(errno);
        fd_ = -1;
        Discard();
        return false;
    }
    fd_ = -1;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = "cannot write " + path_ + ": " + Reason(errno);
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error) {
    OutputFile file;
    if (!file.Open(path, error)) return false;
    if (size > 0) file.WriteAt(0, data, size);
    return file.Commit(error);
}

// ---- Codecs --------------------------------------------------------------------------------------------

std::unique_ptr<oxFileCompressedFileFormat> MakeCodec(const std::string& name) {
    RegisterCodecTasks();
    std::unique_ptr<oxFileCompressedFileFormat> codec;
    if (name == "lzo") codec = std::make_unique<oxLZOCodecPC>();
    if (name == "lz77") codec = std::make_unique<oxLZ77CodecPC>();
    // A codec that fails to initialise is dropped, so callers need only test for null.
    if (codec && !codec->Init()) codec.reset();
    return codec;
}

bool CompressBytes(const std::vector<uint8_t>& data, const CompressionOptions& options,
                   std::vector<uint8_t>* out, std::string* error) {
    auto codec = MakeCodec(options.codec);
    if (!codec) {
        *error = "unknown codec \"" + options.codec + "\" (lz77 or lzo)";
        return false;
    }
    if (options.version != 1 && options.version != 2) {
        *error = "the version is 1 or 2";
        return false;
    }
    MemoryResourceFile source(data), destination;
    // Version 1 ignores the group limit; only version 2 passes it on.
    bool ok = options.version == 1
                  ? codec->CompressFile(source, destination, options.blockSize)
                  : codec->CompressFileGrouped(source, destination, options.blockSize, options.groupLimit);
    if (!ok) {
        *error =
            "cannot compress with block size " + std::to_string(options.blockSize) + " and group limit " +
            std::to_string(options.groupLimit) +
            " (the block size is a multiple of 16 up to 262144; the group limit is at least the block size)";
        return false;
    }
    *out = destination.Bytes();
    return true;
}

bool ReadJsonFile(const std::string& path, JsonValue* json, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    std::string why;
    if (!ParseJson(std::string(bytes.begin(), bytes.end()), json, &why))
        return Fail(error, path + ": " + why);
    return true;
}
