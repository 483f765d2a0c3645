// Compressed files read through the file library: a resource file over an open file handle (each read
// is one device seek and read, run on the calling thread), and the file format that a format read of
// the meta-command queue runs to decompress a compressed file in place into a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/file/filecommand.h"
#include "game/resources/readers/resource_file.h"

class oxFileHandle;
class oxFileCompressedFileFormat;

class HandleResourceFile final : public ResourceFile {
  public:
    explicit HandleResourceFile(oxFileHandle& handle) : handle_(handle) {}

    uint64_t Size() const override;
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override;
    bool WriteAt(uint64_t, const void*, size_t) override { return false; }

  private:
    oxFileHandle& handle_;
};

// Decompresses the compressed file at a start offset of the handle's file into a buffer: in place when
// the buffer was sized for it (oxCompressedFileHeader::InPlaceBufferSize), else streamed through read
// pieces into a buffer of the decompressed size.
class CompressedFormatRead final : public oxFileFormat {
  public:
    void Prepare(oxFileCompressedFileFormat* codec, uint64_t start, size_t capacity, bool inPlace) {
        codec_ = codec;
        start_ = start;
        capacity_ = capacity;
        inPlace_ = inPlace;
    }

    bool DecompressTo(oxFileHandle* handle, void* buffer) override;
    bool DecompressStreamed(oxFileHandle* handle, uint32_t pieceSize, void* buffer) override;

  private:
    oxFileCompressedFileFormat* codec_ = nullptr;
    uint64_t start_ = 0;
    size_t capacity_ = 0;
    bool inPlace_ = false;
};
