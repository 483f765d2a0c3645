/*
 * Reads and writes files cut into fixed-size blocks that are compressed one by one. Decoding a
 * file checks the header with ReadHeader, loads the table of stored sizes and lets ChunkWalker
 * turn it into transfers; each block is then copied raw or passed to the virtual DecompressBlock.
 * Compress runs the other way and has to pad and group blocks by the same arithmetic as
 * ChunkWalker, because the file holds no group positions. Decoding a file answers false until Init
 * has succeeded, while compression does not look at that state. The LZ77 and LZO codecs at the end
 * supply the block coding.
 */
#include "game/resources/readers/compressed_file.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"
#include "engine/platform/memory/memalloc.h"
#include "game/resources/readers/lz77.h"

namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint64_t Be64(const uint8_t* p) {
    return uint64_t{Be32(p)} << 32 | Be32(p + 4);
}

void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void PutBe64(uint8_t* p, uint64_t v) {
    PutBe32(p, static_cast<uint32_t>(v >> 32));
    PutBe32(p + 4, static_cast<uint32_t>(v));
}

// The multiple must not be zero. RoundUp(4800, 2048) is 6847 / 2048 * 2048 = 6144, and an exact
// multiple stays as it is.
constexpr uint64_t RoundUp(uint64_t v, uint64_t multiple) {
    return (v + multiple - 1) / multiple * multiple;
}

// A block from the memory library, released when it goes out of scope.
class ScopedBlock {
  public:
    // Size 0 allocates nothing and leaves a null pointer, which looks the same as a failed
    // allocation, so callers test get() only for blocks they really need.
    explicit ScopedBlock(size_t size) : p_(size ? static_cast<uint8_t*>(MemAlloc(size)) : nullptr) {}
    ~ScopedBlock() { MemFree(p_); }
    // Copying is off because two owners would free the same block twice.
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    uint8_t* get() const { return p_; }

  private:
    uint8_t* p_;
};

// A run of blocks read with one transfer: consecutive blocks of one group.
struct Chunk {
    uint64_t first = 0;   // index of its first block
    uint64_t count = 0;   // blocks in it
    uint64_t offset = 0;  // file offset of its first block, from the start of the compressed file
    uint64_t bytes = 0;   // stored sizes, each padded to 16
};

// Walks the blocks in file order, grouping them as the writer did: version 2 groups hold at most the
// group limit and start on the next 2048-byte boundary after the previous group.
class ChunkWalker {
  public:
    // The table must already be in host byte order and must outlive the walker. Version 1 gets a
    // limit that is never reached, so its blocks form one group and only the read buffer splits
    // them.
    ChunkWalker(const uint32_t* table, uint64_t count, const oxCompressedFileHeader& h)
        : table_(table),
          count_(count),
          limit_(h.version == 2 ? h.groupLimit : UINT64_MAX),
          groupStart_(h.firstBlockOffset) {}

    // The next chunk of at most readBufferSize bytes; false when every block has been handed out.
    bool Next(uint64_t readBufferSize, Chunk* c) {
        // The read buffer must hold the largest padded block; otherwise a chunk without blocks
        // would come back with true and the walk would not advance. Both callers ensure this,
        // since a stored size is at most the block size.
        if (next_ == count_) return false;
        *c = Chunk{next_, 0, 0, 0};
        while (next_ < count_) {
            uint64_t padded = RoundUp(table_[next_], 16);
            // With a limit of 5000 and held_ at 4800, a block padded to 320 would reach 5120, so
            // it opens a new group 6144 bytes after the old group's start. If the chunk already
            // has blocks it ends here, and the next call meets the same block with an empty chunk
            // and moves on to the new group.
            if (held_ + padded > limit_) {
                if (c->count > 0) break;
                groupStart_ += RoundUp(held_, 2048);
                held_ = 0;
            }
            if (c->bytes + padded > readBufferSize) break;
            // held_ survives between calls, so a group larger than the read buffer is split into
            // several chunks, and a later chunk starts part-way into its group.
            if (c->count == 0) c->offset = groupStart_ + held_;
            c->bytes += padded;
            held_ += padded;
            ++c->count;
            ++next_;
        }
        return true;
    }

  private:
    const uint32_t* table_;
    uint64_t count_;
    uint64_t limit_;
    uint64_t groupStart_;
    uint64_t held_ = 0;
    uint64_t next_ = 0;
};

}  // namespace

namespace {

// What the codecs' modules run: decompression itself runs on the calling thread, so the task has nothing
// of its own to do; the module only has to load for the codec to be ready.
class CCodecTask final : public oxFwTask {
  public:
    void Prepare() override {}
    void Execute() override {}
    void Finish() override {}
};

oxFwTask* NewCodecTask() {
    return new CCodecTask;
}

// These names equal what the codecs' GetName() returns, which is what Init passes to
// TaskModuleLoad, so both sides have to change together.
oxBuiltInTask g_Lz77Task{"oxLZ77CodecPC", NewCodecTask};
oxBuiltInTask g_LzoTask{"oxLZOCodecPC", NewCodecTask};

}  // namespace

void RegisterCodecTasks() {
    RegisterBuiltInTask(&g_Lz77Task);
    RegisterBuiltInTask(&g_LzoTask);
}

// A full table leaves module_ null, and it is Init that then reports the failure. ownModule_ is
// set only without a framework library, and it tells the destructor which kind of record it holds.
oxFileCompressedFileFormat::oxFileCompressedFileFormat() {
    if (g_oxFramework) {
        framework_ = g_oxFramework;
        module_ = FindFreeTaskModuleSlot(framework_->TaskModuleTable());
    } else {
        module_ = ownModule_ = new oxTaskModule;
    }
}

oxFileCompressedFileFormat::~oxFileCompressedFileFormat() {
    if (ownModule_) {
        delete ownModule_;
    } else if (module_ && framework_ == g_oxFramework) {
        // A record of a framework library that is gone was released with it.
        TaskModuleUnload(module_);
        JobRelease(module_);
    }
}

// Kept apart from construction because GetName() is pure virtual and cannot be called from the
// base constructor.
bool oxFileCompressedFileFormat::Init() {
    ready_ = module_ && TaskModuleLoad(module_, GetName());
    return ready_;
}

// The start offset lets a compressed file sit inside a larger one; offsets in the header count
// from there. The fields are filled in before they are checked, so they mean nothing when the
// result is false.
bool oxFileCompressedFileFormat::ReadHeader(ResourceFile& file, uint64_t start, oxCompressedFileHeader* h) {
    uint8_t raw[kCompressedHeaderSize];
    if (!file.ReadAt(start, raw, sizeof(raw))) return false;
    h->version = Be32(raw + 4);
    h->blockSize = Be32(raw + 16);
    h->tableOffset = Be32(raw + 20);
    h->firstBlockOffset = Be32(raw + 24);
    h->uncompressedSize = Be64(raw + 32);
    h->compressedSize = Be64(raw + 40);
    h->groupLimit = Be32(raw + 48);
    // A block size that is a multiple of 16 keeps a padded block from growing past the block size,
    // which the buffer sizes and the in-place layout depend on. A group limit below the block size
    // could leave a block that fits no group.
    if ((h->version != 1 && h->version != 2) || h->blockSize == 0 || h->blockSize % 16 != 0 ||
        h->blockSize > kCompressedPieceSize || (h->version == 2 && h->groupLimit < h->blockSize) ||
        h->tableOffset < kCompressedHeaderSize || h->firstBlockOffset < h->tableOffset)
        return false;
    // The table and at least 16 bytes per block must lie in the file.
    uint64_t size = file.Size(), count = h->BlockCount();
    // The order keeps the subtractions from wrapping: tableOffset <= firstBlockOffset was settled
    // above, and start <= size comes before size - start. The limit of one block per 16 bytes also
    // keeps a damaged header from asking for a table larger than a quarter of the file.
    return (h->firstBlockOffset - h->tableOffset) / 4 >= count && start <= size &&
           h->firstBlockOffset <= size - start && count <= (size - start - h->firstBlockOffset) / 16;
}

// The caller owns the returned buffer, which is larger than the reported size because decoding in
// place needs room beyond the data.
void* oxFileCompressedFileFormat::LoadFile(const char* path, uint64_t* sizeOut) {
    *sizeOut = 0;
    PosixResourceFile file;
    oxCompressedFileHeader h;
    if (!file.Open(path, PosixResourceFile::Mode::kRead) || !ReadHeader(file, 0, &h)) return nullptr;
    // The header is read here only to size the buffer; Decompress reads and checks it again.
    size_t bytes = static_cast<size_t>(h.InPlaceBufferSize());
    void* buffer = MemAlloc(bytes);
    if (!buffer || !DecompressTo(file, 0, buffer, bytes)) {
        MemFree(buffer);
        return nullptr;
    }
    *sizeOut = h.uncompressedSize;
    return buffer;
}

bool oxFileCompressedFileFormat::DecompressTo(ResourceFile& file, uint64_t start, void* buffer,
                                              size_t capacity) {
    return Decompress(file, start, static_cast<uint8_t*>(buffer), capacity, true, 0);
}

bool oxFileCompressedFileFormat::DecompressStreamed(ResourceFile& file, uint64_t start, uint32_t pieceSize,
                                                    void* buffer, size_t capacity) {
    return Decompress(file, start, static_cast<uint8_t*>(buffer), capacity, false, pieceSize);
}

bool oxFileCompressedFileFormat::Decompress(ResourceFile& file, uint64_t start, uint8_t* out, size_t capacity,
                                            bool inPlace, uint32_t pieceSize) {
    oxCompressedFileHeader h;
    if (!ready_ || !ReadHeader(file, start, &h)) return false;
    const uint64_t count = h.BlockCount();
    const uint32_t bs = h.blockSize;
    // For 100000 bytes in blocks of 32768 there are 4 blocks: in place needs 5 * 32768 = 163840
    // bytes, streamed only 100000. A piece smaller than a block could not receive a block stored
    // raw.
    if (capacity < (inPlace ? (count + 1) * bs : h.uncompressedSize) || (!inPlace && pieceSize < bs))
        return false;
    // Leaving early also keeps a table of size 0, whose pointer is null, from being taken for a
    // failed allocation below.
    if (count == 0) return true;
    if (module_) module_->ownerSizes[1] = bs;

    ScopedBlock tableBlock(static_cast<size_t>(4 * count));
    auto* table = reinterpret_cast<uint32_t*>(tableBlock.get());
    if (!table || !file.ReadAt(start + h.tableOffset, table, static_cast<size_t>(4 * count))) return false;
    for (uint64_t i = 0; i < count; ++i) {
        table[i] = Be32(reinterpret_cast<const uint8_t*>(&table[i]));
        // The upper bound keeps each padded block within bs, so that the walker always makes
        // progress and a source in place never falls behind its output.
        if (table[i] == 0 || table[i] > bs) return false;
    }

    // In place, a chunk is read to the end of the output area it fills: its blocks then start at least
    // one block ahead of the bytes they decode into. Streamed, chunks go through one read buffer and a
    // last block that passes the caller's buffer is decoded aside.
    const uint64_t readBufferSize = inPlace ? count * bs : pieceSize;
    ScopedBlock readBuffer(inPlace ? 0 : pieceSize);
    ScopedBlock spare(!inPlace && count * bs > capacity ? bs : 0);
    if ((!inPlace && !readBuffer.get()) || (!inPlace && count * bs > capacity && !spare.get())) return false;
    ChunkWalker walker(table, count, h);
    Chunk chunk;
    while (walker.Next(readBufferSize, &chunk)) {
        // Two blocks of 1024 stored as 512 and 1024 bytes make 1536 bytes, read to out + 3 * 1024
        // - 1536 = out + 1536. Block 0 decodes from 1536 into 0..1023 and block 1 from 2048 into
        // 1024..2047, so no block overwrites a source that is still to be read.
        uint8_t* src = inPlace ? out + (chunk.first + chunk.count + 1) * bs - chunk.bytes : readBuffer.get();
        if (!file.ReadAt(start + chunk.offset, src, static_cast<size_t>(chunk.bytes))) return false;
        for (uint64_t i = chunk.first; i < chunk.first + chunk.count; ++i) {
            uint8_t* dst = out + i * bs;
            // Only the last block can be partial, since the capacity covers uncompressedSize. With
            // a capacity of 100000 and blocks of 32768, block 3 starts at 98304 and just 1696
            // bytes are copied from the spare block.
            bool partial = (i + 1) * bs > capacity;
            uint8_t* target = partial ? spare.get() : dst;
            uint32_t produced = 0;
            if (table[i] == bs) {
                std::memmove(target, src, bs);
            } else if (!DecompressBlock(src, table[i], target, bs, &produced) || produced != bs) {
                return false;
            }
            if (partial) std::memcpy(dst, target, capacity - i * bs);
            src += RoundUp(table[i], 16);
        }
        // Polled after a chunk, so one chunk is decoded even when the flag was set beforehand. The
        // result is still true although the rest of the buffer is unwritten, so a caller that
        // cancels has to consult its own flag.
        if (cancel_ && cancel_->load(std::memory_order_acquire)) break;
    }
    return true;
}

// Follows the same steps as Decompress but decodes into one reused block. The next block
// overwrites the bytes given to the sink, so the sink has to copy what it wants to keep.
bool oxFileCompressedFileFormat::DecompressEach(ResourceFile& file, uint64_t start, uint32_t pieceSize,
                                                BlockSink sink, void* context) {
    oxCompressedFileHeader h;
    if (!ready_ || !ReadHeader(file, start, &h) || pieceSize < h.blockSize) return false;
    const uint64_t count = h.BlockCount();
    const uint32_t bs = h.blockSize;
    if (count == 0) return true;
    if (module_) module_->ownerSizes[1] = bs;
    ScopedBlock tableBlock(static_cast<size_t>(4 * count));
    auto* table = reinterpret_cast<uint32_t*>(tableBlock.get());
    if (!table || !file.ReadAt(start + h.tableOffset, table, static_cast<size_t>(4 * count))) return false;
    for (uint64_t i = 0; i < count; ++i) {
        table[i] = Be32(reinterpret_cast<const uint8_t*>(&table[i]));
        if (table[i] == 0 || table[i] > bs) return false;
    }
    ScopedBlock readBuffer(pieceSize), block(bs);
    if (!readBuffer.get() || !block.get()) return false;
    ChunkWalker walker(table, count, h);
    Chunk chunk;
    while (walker.Next(pieceSize, &chunk)) {
        const uint8_t* src = readBuffer.get();
        if (!file.ReadAt(start + chunk.offset, readBuffer.get(), static_cast<size_t>(chunk.bytes)))
            return false;
        for (uint64_t i = chunk.first; i < chunk.first + chunk.count; ++i) {
            uint32_t produced = 0;
            if (table[i] == bs) {
                std::memcpy(block.get(), src, bs);
            } else if (!DecompressBlock(src, table[i], block.get(), bs, &produced) || produced != bs) {
                return false;
            }
            // With 100000 bytes in blocks of 32768, block 3 has 1696 bytes left, and its zero
            // padding is not handed on.
            const uint64_t left = h.uncompressedSize - i * bs;
            if (!sink(context, block.get(), static_cast<size_t>(left < bs ? left : bs))) return false;
            src += RoundUp(table[i], 16);
        }
        if (cancel_ && cancel_->load(std::memory_order_acquire)) break;
    }
    return true;
}

bool oxFileCompressedFileFormat::CompressFile(ResourceFile& source, ResourceFile& destination,
                                              uint32_t blockSize) {
    return Compress(source, destination, 1, blockSize, 0);
}

bool oxFileCompressedFileFormat::CompressFileGrouped(ResourceFile& source, ResourceFile& destination,
                                                     uint32_t blockSize, uint32_t groupLimit) {
    return Compress(source, destination, 2, blockSize, groupLimit);
}

bool oxFileCompressedFileFormat::Compress(ResourceFile& source, ResourceFile& destination, uint32_t version,
                                          uint32_t bs, uint32_t groupLimit) {
    if (bs == 0 || bs % 16 != 0 || bs > kCompressedPieceSize || (version == 2 && groupLimit < bs))
        return false;
    const uint64_t size = source.Size(), count = (size + bs - 1) / bs;
    // The block count alone fixes the table's size, so the first block's offset is known before
    // anything is compressed: 1000 blocks give 2048 + 4000 = 6048, rounded up to 6144. The header
    // stores this offset in 32 bits, hence the check that follows.
    const uint64_t first = RoundUp(kCompressedTableOffset + 4 * count, 2048);
    if (first > UINT32_MAX) return false;

    // Rounded up so that flushGroup can pad even a group of groupLimit bytes inside the buffer.
    const size_t groupBytes = version == 2 ? static_cast<size_t>(RoundUp(groupLimit, 2048)) : 0;
    // The packed buffer takes the codec's output even when that is longer than the block, and also
    // the raw copy, so it has the larger of the two sizes.
    ScopedBlock table(static_cast<size_t>(first - kCompressedTableOffset)), input(bs),
        packed(std::max<size_t>(CompressBound(bs), bs)), group(groupBytes);
    if ((count > 0 && !table.get()) || !input.get() || !packed.get() || (version == 2 && !group.get()))
        return false;
    if (count > 0) std::memset(table.get(), 0, static_cast<size_t>(first - kCompressedTableOffset));

    uint64_t at = first;
    size_t held = 0;
    // Pads the open group with zeros, writes it and starts an empty one. The padding counts
    // towards the header's compressedSize, and ChunkWalker skips it by the same rounding.
    auto flushGroup = [&] {
        size_t padded = static_cast<size_t>(RoundUp(held, 2048));
        std::memset(group.get() + held, 0, padded - held);
        bool ok = destination.WriteAt(at, group.get(), padded);
        at += padded;
        held = 0;
        return ok;
    };
    for (uint64_t k = 0; k < count; ++k) {
        // A short last block is padded with zeros: every block decodes to exactly the block size.
        size_t n = static_cast<size_t>(std::min<uint64_t>(bs, size - k * bs));
        if (!source.ReadAt(k * bs, input.get(), n)) return false;
        std::memset(input.get() + n, 0, bs - n);
        size_t compressed = CompressBlock(input.get(), bs, packed.get());
        // A failed block (0) and one that did not shrink are both stored raw, so a codec failure
        // costs space but no data. A compressed size of exactly bs must go raw too, because
        // readers take that value as the mark of a raw block.
        uint32_t stored = compressed > 0 && compressed < bs ? static_cast<uint32_t>(compressed) : bs;
        if (stored == bs) std::memcpy(packed.get(), input.get(), bs);
        size_t padded = static_cast<size_t>(RoundUp(stored, 16));
        std::memset(packed.get() + stored, 0, padded - stored);
        PutBe32(table.get() + 4 * k, stored);
        if (version == 1) {
            if (!destination.WriteAt(at, packed.get(), padded)) return false;
            at += padded;
        } else {
            // This has to stay the same test as in ChunkWalker::Next, or readers would compute
            // other offsets for the later blocks. An empty group is never flushed, because a
            // padded block is at most bs and bs is at most groupLimit.
            if (held + padded > groupLimit && !flushGroup()) return false;
            std::memcpy(group.get() + held, packed.get(), padded);
            held += padded;
        }
    }
    if (held > 0 && !flushGroup()) return false;

    uint8_t header[kCompressedTableOffset] = {};  // the whole header area, so the file reaches the table
    PutBe32(header + 4, version);
    PutBe32(header + 12, 1);
    PutBe32(header + 16, bs);
    PutBe32(header + 20, kCompressedTableOffset);
    PutBe32(header + 24, static_cast<uint32_t>(first));
    PutBe64(header + 32, size);
    PutBe64(header + 40, at - first);
    PutBe32(header + 48, version == 2 ? groupLimit : 0);
    // The stored sizes are known only after the blocks are written, so the destination has to
    // accept writes beyond its current end. With the header last, an earlier failure returns
    // before this call has written one.
    return destination.WriteAt(kCompressedTableOffset, table.get(),
                               static_cast<size_t>(first - kCompressedTableOffset)) &&
           destination.WriteAt(0, header, sizeof(header));
}

// ---------------------------------------------------------------------------------------------------
// LZ77

bool oxLZ77CodecPC::DecompressBlock(const uint8_t* source, uint32_t storedSize, uint8_t* destination,
                                    uint32_t capacity, uint32_t* sizeOut) {
    int64_t produced = LZ77Decompress(source, storedSize, destination, capacity);
    *sizeOut = produced < 0 ? 0 : static_cast<uint32_t>(produced);
    return produced >= 0;
}

size_t oxLZ77CodecPC::CompressBound(uint32_t blockSize) const {
    return LZ77CompressBound(blockSize);
}

size_t oxLZ77CodecPC::CompressBlock(const uint8_t* source, uint32_t size, uint8_t* destination) {
    return LZ77Compress(source, size, destination);
}

// ---------------------------------------------------------------------------------------------------
// LZO1X

oxLZOCodecPC::~oxLZOCodecPC() {
    MemFree(dictionary_);
}

bool oxLZOCodecPC::Init() {
    // The base Init sets ready_ by itself; this assignment replaces it, so a failing lzo_init or a
    // big-endian host leaves the codec unready.
    ready_ = oxFileCompressedFileFormat::Init() && lzo_init() == LZO_E_OK &&
             std::endian::native == std::endian::little;
    return ready_;
}

bool oxLZOCodecPC::DecompressBlock(const uint8_t* source, uint32_t storedSize, uint8_t* destination,
                                   uint32_t capacity, uint32_t* sizeOut) {
    // Goes in as the room available and comes out as the bytes written; the decoder returns an
    // error code for input that would overrun either buffer.
    lzo_uint produced = capacity;
    int result = lzo1x_decompress_safe(source, storedSize, destination, &produced, nullptr);
    *sizeOut = result == LZO_E_OK ? static_cast<uint32_t>(produced) : 0;
    return result == LZO_E_OK;
}

size_t oxLZOCodecPC::CompressBound(uint32_t blockSize) const {
    // The worst case for data that does not compress: a block of 32768 can grow to 32768 + 2048 +
    // 67 = 34883 bytes.
    return blockSize + blockSize / 16 + 64 + 3;
}

size_t oxLZOCodecPC::CompressBlock(const uint8_t* source, uint32_t size, uint8_t* destination) {
    // The work memory is allocated on first use and kept for later blocks. Each call overwrites
    // it, so one codec object must not compress on two threads at once. A failed allocation
    // returns 0, which Compress turns into a raw block.
    if (!dictionary_ && !(dictionary_ = MemAlloc(LZO1X_1_MEM_COMPRESS))) return 0;
    lzo_uint written = 0;
    if (lzo1x_1_compress(source, size, destination, &written, dictionary_) != LZO_E_OK) return 0;
    return written;
}
