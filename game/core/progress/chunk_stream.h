// Chunk streams: the in-memory form of everything the game saves. A stream is a fixed buffer of 32-bit
// little-endian words holding a tree of tagged chunks under a root chunk ('KVZ' version 1). A chunk is a
// two-word header and its payload:
//
//   word 0: bits 0-23 the tag (first character in bits 16-23), bits 24-31 the version
//   word 1: bits 0-21 the payload length in words, bit 22 always set, bit 23 set for a data chunk
//           (clear for a container, whose payload is its child chunks back to back)
//
// Writers append chunks at the end of the current chunk and data words at the end of the current data
// chunk; readers find chunks by tag and version and keep their defaults when one is missing. Every byte
// after the root's payload is zero.
//
// A write that does not fit in the buffer fails with a logged error and changes nothing; the chunk it was
// meant for is then left out when it is closed, and so are the containers around it (a state is saved
// whole or not at all). A chunk that cannot be opened (the stack of open chunks is full, the buffer is
// full, or the current chunk is data or was entered for reading) is refused with a logged error: its
// writes do nothing, its EndChunk only closes the refusal (so writers keep their Begin/End pairs), and the
// container it was meant for is left out too. A chunk that replaces an older one removes it only once it
// is closed whole: until then both take room, and a replacing write that fails leaves the stream exactly
// as it was, the older chunk included.
//
// Saved streams come from disk: every walk stays inside the buffer and inside the parent chunk. A chunk
// whose extent passes its parent's end ends the walk, and a data chunk holds no chunks; both are refused
// with a logged error that names the chunk.
//
// Streams are written and read on the main thread; only the whole-stream copy takes the destination's
// lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/sys/sync.h"

class oxLogChannel;

// Where the streams and the progress code report errors (the game's channel, installed at start-up).
// Without a channel the errors are not written; the failing calls still report failure.
void SetProgressLogChannel(oxLogChannel* channel);
oxLogChannel* ProgressLogChannel();

// A chunk tag from its three characters, the first in the most significant of the three bytes.
constexpr uint32_t ChunkTag(const char (&code)[4]) {
    return uint32_t(uint8_t(code[0])) << 16 | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2]));
}

// Header fields.
constexpr uint32_t kChunkTagMask = 0x00FFFFFF;
constexpr uint32_t kChunkLengthMask = 0x003FFFFF;  // the longest payload: 4194303 words
constexpr uint32_t kChunkAlwaysBit = 1u << 22;
constexpr uint32_t kChunkDataBit = 1u << 23;
constexpr uint32_t kChunkHeaderWords = 2;

constexpr uint32_t ChunkWord0(uint32_t tag, uint8_t version) {
    return (tag & kChunkTagMask) | uint32_t(version) << 24;
}
constexpr uint32_t ChunkTagOf(const uint32_t* chunk) {
    return chunk[0] & kChunkTagMask;
}
constexpr uint8_t ChunkVersionOf(const uint32_t* chunk) {
    return uint8_t(chunk[0] >> 24);
}
constexpr uint32_t ChunkLengthOf(const uint32_t* chunk) {
    return chunk[1] & kChunkLengthMask;
}
constexpr bool IsDataChunk(const uint32_t* chunk) {
    return (chunk[1] & kChunkDataBit) != 0;
}

// Reads the payload of a data chunk word by word. Every read fails (returning false and leaving its
// output untouched) once it would pass the payload's end.
class CChunkReader {
  public:
    CChunkReader() = default;
    CChunkReader(const uint32_t* words, size_t count) : next_(words), end_(words + count) {}

    size_t Remaining() const { return size_t(end_ - next_); }
    bool Skip(size_t words);
    bool ReadWord(uint32_t& out);
    bool ReadInt(int32_t& out);
    bool ReadFloat(float& out);
    bool ReadBool(bool& out);     // any non-zero word is true
    bool ReadU64(uint64_t& out);  // low word first
    // The bytes up to the terminating zero, cut to capacity - 1 characters; the words after it up to the
    // next field are skipped. Fails when no terminator lies within the payload.
    bool ReadString(char* out, size_t capacity);
    // bytes must be a multiple of 4.
    bool ReadBytes(void* out, size_t bytes);
    // The next words in place, or null when fewer remain.
    const uint32_t* Words(size_t count);

  private:
    const uint32_t* next_ = nullptr;
    const uint32_t* end_ = nullptr;
};

// The payload of a chunk that FindChunk returned (its extent lies inside its parent).
inline CChunkReader ChunkPayload(const uint32_t* chunk) {
    return CChunkReader(chunk + kChunkHeaderWords, ChunkLengthOf(chunk));
}

class CChunkWriter {
  public:
    static constexpr int32_t kStackSize = 8;  // the root and at most seven chunks below it
    static constexpr uint32_t kRootTag = ChunkTag("KVZ");
    static constexpr uint8_t kRootVersion = 1;
    // The largest buffer whose chunks all fit the length field.
    static constexpr size_t kMaxBytes = (size_t(kChunkLengthMask) + kChunkHeaderWords) * 4;

    CChunkWriter() = default;
    ~CChunkWriter();
    CChunkWriter(const CChunkWriter&) = delete;
    CChunkWriter& operator=(const CChunkWriter&) = delete;

    // Allocates a zeroed buffer of size bytes (rounded down to whole words, at most kMaxBytes) holding the
    // empty root. False, with a logged error and no buffer, when it cannot be allocated or holds less
    // than the root's header.
    bool Create(size_t bytes);
    // Gives the buffer back.
    void Release();
    // Back to the empty root, at rest.
    void Clear();
    // Copies the source's whole buffer over this one under this stream's lock. Streams of different
    // sizes are refused with a logged error.
    bool CopyFrom(const CChunkWriter& source);

    // ---- Writing
    // Opens a chunk at the end of the current chunk. The current chunk's length takes it in when it is
    // closed.
    bool BeginChunk(uint32_t tag, uint8_t version, bool data);
    // Opens a chunk that replaces the current chunk's first chunk of that tag (any version): once the new
    // chunk is closed whole, the older one is removed, so a chunk written again moves to the end of its
    // parent. When the new chunk fails, the older one stays.
    bool BeginReplacingChunk(uint32_t tag, uint8_t version, bool data);
    // The same for an older chunk that the caller found in the current chunk (null: none), for writers
    // that key their chunks by more than the tag.
    bool BeginChunkReplacing(const uint32_t* older, uint32_t tag, uint8_t version, bool data);
    // Removes a chunk found in the current chunk.
    bool RemoveChunk(const uint32_t* chunk);
    // Closes the current chunk into its parent; a chunk left empty, or one a write failed for, is removed.
    // A replacing chunk closed whole removes the chunk it replaces.
    void EndChunk();
    // Appends to the current data chunk.
    bool WriteWords(const uint32_t* words, size_t count);
    bool WriteWord(uint32_t value) { return WriteWords(&value, 1); }
    bool WriteInt(int32_t value) { return WriteWord(uint32_t(value)); }
    bool WriteFloat(float value);
    bool WriteBool(bool value) { return WriteWord(value ? 1u : 0u); }
    bool WriteByte(uint8_t value) { return WriteWord(value); }
    bool WriteU64(uint64_t value);
    // The characters, a zero and zero bytes up to the next word: (length + 4) & ~3 bytes.
    bool WriteString(const char* text);
    // bytes must be a multiple of 4.
    bool WriteBytes(const void* data, size_t bytes);

    // ---- Finding and reading
    // The first chunk of the tag (any version) in the parent's payload from start (the payload's first
    // chunk when null); null at the end of the payload or at a chunk that passes it.
    const uint32_t* FindChunk(const uint32_t* start, uint32_t tag, const uint32_t* parent) const;
    // As FindChunk, skipping chunks of other versions.
    const uint32_t* FindTaggedChunk(const uint32_t* start, uint32_t tag, const uint32_t* parent,
                                    uint8_t version) const;
    // Finds the chunk in the current chunk and makes it current; false (nothing changed) when it is
    // absent or the stack is full.
    bool EnterChunk(uint32_t tag, uint8_t version);
    // Enters a chunk found in the current chunk.
    bool EnterFoundChunk(const uint32_t* chunk);
    void LeaveChunk();
    // The payload of the current chunk.
    CChunkReader Payload() const;
    // For readers of saved streams: logs "Chunk 'TAG' at word N refused: <why>" for a chunk whose contents
    // cannot be read (once per chunk, until the stream is cleared). Always false.
    bool RefuseChunk(const uint32_t* chunk, const char* why) const;
    // A new reading of the stream reports its refusals afresh.
    void ForgetRefusals() const {
        reported_ = nullptr;
        reportedWhy_[0] = '\0';
    }
    const uint32_t* CurrentChunk() const { return open_[depth_]; }
    const uint32_t* Root() const { return begin_; }

    // ---- State
    uint8_t* Begin() { return reinterpret_cast<uint8_t*>(begin_); }
    const uint8_t* Begin() const { return reinterpret_cast<const uint8_t*>(begin_); }
    size_t SizeBytes() const { return size_t(end_ - begin_) * 4; }
    bool IsCreated() const { return begin_ != nullptr; }
    int32_t Depth() const { return depth_; }
    int32_t WriteCount() const { return writeCount_; }
    int32_t ReadCount() const { return readCount_; }
    compat::CriticalSection& Lock() { return lock_; }

  private:
    const uint32_t* PayloadEnd(const uint32_t* chunk) const;
    uint32_t* PayloadEnd(uint32_t* chunk);
    static void SetLength(uint32_t* chunk, size_t words);
    // Removes a chunk of the parent's payload: the rest of the payload moves down over it and the bytes
    // freed at the end are zeroed.
    void RemoveChild(uint32_t* parent, uint32_t* chunk);
    bool CurrentIsWritable() const;
    void WriteRoot();
    void ResetStack();
    bool Refuse(const char* what, uint32_t tag);
    bool CanAppend(size_t words, const char* what);
    // RefuseChunk with "<what> 'PARENT'".
    bool ReportDamage(const uint32_t* chunk, const uint32_t* parent, const char* what) const;

    uint32_t* begin_ = nullptr;
    uint32_t* end_ = nullptr;
    uint32_t* open_[kStackSize] = {};
    int32_t depth_ = 0;
    int32_t writeCount_ = 0;
    int32_t readCount_ = 0;
    uint8_t readLevels_ = 0;    // bit n: stack entry n was entered for reading
    uint8_t failedLevels_ = 0;  // bit n: a write into stack entry n failed
    int32_t refused_ = 0;       // BeginChunk calls refused and not yet closed
    // Per stack entry: the word offset of the older chunk (in the entry's parent) that the entry replaces
    // once closed whole; -1 for none.
    ptrdiff_t replaces_[kStackSize] = {-1, -1, -1, -1, -1, -1, -1, -1};
    mutable const uint32_t* reported_ = nullptr;  // the damaged chunk reported last, and why
    mutable char reportedWhy_[96] = {};
    compat::CriticalSection lock_;
};

// The working save stream, the stream of the last checkpoint and the options stream.
extern CChunkWriter g_SaveStream;
extern CChunkWriter g_CheckpointStream;
extern CChunkWriter g_OptionsStream;
