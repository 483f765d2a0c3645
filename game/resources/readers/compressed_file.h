// Compressed files (".lz77", ".mlzo"; compressed banks): a big-endian header in the first 2048 bytes,
// a table of stored block sizes at 0x800, then the blocks, each compressed on its own and padded to 16
// bytes. Version 1 lays the blocks end to end; version 2 packs them into groups of at most the group
// limit, each padded to 2048 bytes, so that a group is one sector-aligned read.
//
// Every block decompresses to exactly the block size (a short last block is padded with zeros before
// it is compressed); a stored size equal to the block size marks a block stored raw. Reading checks
// the header's version and layout, bounds every block by the file, every decoded byte by its block and
// every output byte by the caller's buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "game/resources/readers/resource_file.h"

inline constexpr uint32_t kCompressedTableOffset = 0x800;
inline constexpr uint32_t kCompressedHeaderSize = 56;
inline constexpr uint32_t kCompressedPieceSize = 0x40000;  // the read size of streamed decompression

// The header, converted from its big-endian form.
struct oxCompressedFileHeader {
    uint32_t version = 0;    // 1 contiguous blocks, 2 grouped blocks
    uint32_t blockSize = 0;  // the uncompressed size of every block
    uint32_t tableOffset = 0;
    uint32_t firstBlockOffset = 0;
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;  // bytes from the first block on, padding included
    uint32_t groupLimit = 0;      // version 2: the largest byte count of one group

    uint64_t BlockCount() const {
        return blockSize ? uncompressedSize / blockSize + (uncompressedSize % blockSize != 0) : 0;
    }
    // The buffer that decompression in place needs: one block beyond the data, and the table's offset.
    uint64_t InPlaceBufferSize() const { return (BlockCount() + 1) * blockSize + tableOffset; }
};

class oxTaskModule;
class oxFwGenericFrameworkLib;

// The codecs' task modules ("oxLZ77CodecPC", "oxLZOCodecPC"), built into the program: start-up registers
// them before any codec starts (the content tools do so in their codec factory).
void RegisterCodecTasks();

// The compressed file format; the codecs supply the block compression.
class oxFileCompressedFileFormat {
  public:
    // Claims the first free record of the framework library's task-module table, or, in a program without
    // the framework library (the content tools), a record of the codec's own.
    oxFileCompressedFileFormat();
    // Unloads the module and gives the record back.
    virtual ~oxFileCompressedFileFormat();
    oxFileCompressedFileFormat(const oxFileCompressedFileFormat&) = delete;
    oxFileCompressedFileFormat& operator=(const oxFileCompressedFileFormat&) = delete;

    // Makes the codec ready by loading the task module named GetName() into its record; false without a
    // record (every record of the table is taken) or when the module does not load. Decompression fails
    // until the codec is ready.
    virtual bool Init();
    // The codec's task-module record (null when none could be claimed).
    oxTaskModule* TaskModule() const { return module_; }
    virtual const char* GetExtension() const = 0;
    virtual const char* GetName() const = 0;

    // Compress the whole source into a version 1 file, or a version 2 file with the given group limit.
    // The block size is a non-zero multiple of 16 of at most kCompressedPieceSize; the group limit is
    // at least the block size.
    bool CompressFile(ResourceFile& source, ResourceFile& destination, uint32_t blockSize);
    bool CompressFileGrouped(ResourceFile& source, ResourceFile& destination, uint32_t blockSize,
                             uint32_t groupLimit);

    // Reads and checks the header of the compressed file that starts at `start`.
    static bool ReadHeader(ResourceFile& file, uint64_t start, oxCompressedFileHeader* header);

    // Opens a compressed file and decompresses it into a new buffer from MemAlloc; sizeOut receives
    // the uncompressed size. Null (and 0) on failure.
    void* LoadFile(const char* path, uint64_t* sizeOut);

    // Decompresses the file at `start` in place: each group is read to the end of the output area it
    // will fill, so the buffer holds the header's InPlaceBufferSize() bytes.
    bool DecompressTo(ResourceFile& file, uint64_t start, void* buffer, size_t capacity);
    // Decompresses the file at `start` through a read buffer of pieceSize bytes into a buffer of at
    // least the uncompressed size; bytes of the last block beyond `capacity` are dropped.
    bool DecompressStreamed(ResourceFile& file, uint64_t start, uint32_t pieceSize, void* buffer,
                            size_t capacity);

    // Decompresses the file at `start` block by block through a read buffer of pieceSize bytes, handing
    // each block's bytes to `sink` in order (the last block cut to the uncompressed size): no more than a
    // piece and a block are held, whatever size the header claims. False when a step fails or the sink
    // answers false.
    using BlockSink = bool (*)(void* context, const uint8_t* bytes, size_t size);
    bool DecompressEach(ResourceFile& file, uint64_t start, uint32_t pieceSize, BlockSink sink,
                        void* context);

    // A cancel request polled between groups (the queue that lends a read sets it); a cancelled
    // decompression stops early and still reports success when no step failed.
    void SetCancelRequest(const std::atomic<bool>* cancel) { cancel_ = cancel; }

    // Decodes one block of storedSize bytes into at most `capacity` bytes; sizeOut receives the bytes
    // produced. False when the block is malformed.
    virtual bool DecompressBlock(const uint8_t* source, uint32_t storedSize, uint8_t* destination,
                                 uint32_t capacity, uint32_t* sizeOut) = 0;

  protected:
    // The most bytes CompressBlock writes for a block of `blockSize` bytes.
    virtual size_t CompressBound(uint32_t blockSize) const = 0;
    // Compresses one block; 0 on failure.
    virtual size_t CompressBlock(const uint8_t* source, uint32_t size, uint8_t* destination) = 0;

    bool ready_ = false;
    oxTaskModule* module_ = nullptr;
    oxFwGenericFrameworkLib* framework_ = nullptr;  // the library whose table the record came from
    oxTaskModule* ownModule_ = nullptr;             // without a framework library

  private:
    struct Load;

    bool Compress(ResourceFile& source, ResourceFile& destination, uint32_t version, uint32_t blockSize,
                  uint32_t groupLimit);
    bool Decompress(ResourceFile& file, uint64_t start, uint8_t* out, size_t capacity, bool inPlace,
                    uint32_t pieceSize);

    const std::atomic<bool>* cancel_ = nullptr;
};

// The engine's own LZ77 coder.
class oxLZ77CodecPC final : public oxFileCompressedFileFormat {
  public:
    const char* GetExtension() const override { return ".lz77"; }
    const char* GetName() const override { return "oxLZ77CodecPC"; }
    bool DecompressBlock(const uint8_t* source, uint32_t storedSize, uint8_t* destination, uint32_t capacity,
                         uint32_t* sizeOut) override;

  protected:
    size_t CompressBound(uint32_t blockSize) const override;
    size_t CompressBlock(const uint8_t* source, uint32_t size, uint8_t* destination) override;
};

// LZO1X through liblzo2. Each codec object has its own compression dictionary.
class oxLZOCodecPC final : public oxFileCompressedFileFormat {
  public:
    ~oxLZOCodecPC() override;
    bool Init() override;
    const char* GetExtension() const override { return ".mlzo"; }
    const char* GetName() const override { return "oxLZOCodecPC"; }
    bool DecompressBlock(const uint8_t* source, uint32_t storedSize, uint8_t* destination, uint32_t capacity,
                         uint32_t* sizeOut) override;

  protected:
    size_t CompressBound(uint32_t blockSize) const override;
    size_t CompressBlock(const uint8_t* source, uint32_t size, uint8_t* destination) override;

  private:
    void* dictionary_ = nullptr;
};
