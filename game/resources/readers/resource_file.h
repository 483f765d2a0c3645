// The file operations archives and compressed files need: positioned reads and writes on one open
// file. A plain POSIX file and a memory file implement it here; the file library's handles with their
// asynchronous commands take this place once they are wired in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ResourceFile {
  public:
    virtual ~ResourceFile() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly `size` bytes at `offset`; false on a failed or short read.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
    // Writes `size` bytes at `offset`, growing the file as needed.
    virtual bool WriteAt(uint64_t offset, const void* data, size_t size) = 0;
};

class PosixResourceFile final : public ResourceFile {
  public:
    enum class Mode {
        kRead,
        kWrite,  // created, or emptied when it exists
    };

    PosixResourceFile() = default;
    ~PosixResourceFile() override { Close(); }
    PosixResourceFile(const PosixResourceFile&) = delete;
    PosixResourceFile& operator=(const PosixResourceFile&) = delete;

    bool Open(const char* path, Mode mode);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    uint64_t Size() const override;
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override;
    bool WriteAt(uint64_t offset, const void* data, size_t size) override;

  private:
    int fd_ = -1;
};

// A file held in memory (tools, tests, fuzz targets).
class MemoryResourceFile final : public ResourceFile {
  public:
    MemoryResourceFile() = default;
    explicit MemoryResourceFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override;
    bool WriteAt(uint64_t offset, const void* data, size_t size) override;

  private:
    std::vector<uint8_t> bytes_;
};
