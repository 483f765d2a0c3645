/*
 * Builds, edits and walks a tree of tagged chunks inside one fixed word buffer. A stack of open
 * chunks, with the root at entry 0, is shared by writing and reading: BeginChunk or EnterChunk
 * pushes, EndChunk or LeaveChunk pops, and a bit per level tells the two apart. A new chunk is
 * written past its parent's counted payload and joins it only in EndChunk, which is what lets a
 * failed chunk be dropped without trace. Readers get a CChunkReader over the current payload,
 * which checks each read against the end.
 */
#include "game/core/progress/chunk_stream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/platform/memory/memalloc.h"
#include "engine/platform/oxlib.h"

static_assert(std::endian::native == std::endian::little, "chunk streams are stored little-endian");

// These hold no buffer until Create succeeds; before that, finds return null and writes fail.
CChunkWriter g_SaveStream;
CChunkWriter g_CheckpointStream;
CChunkWriter g_OptionsStream;

namespace {

// The release store pairs with the acquire load, so a thread that gets the pointer also sees the
// channel as it was set up before it was installed.
std::atomic<oxLogChannel*> g_logChannel{nullptr};

// Tags print as their three characters.
struct TagText {
    // Tags taken from a damaged stream can hold any byte, so unprintable ones become '?'. The tag
    // 0x4B565A prints as "KVZ".
    explicit TagText(uint32_t tag) {
        for (int i = 0; i < 3; ++i) {
            char c = char(tag >> (16 - 8 * i));
            text[i] = c >= 0x20 && c < 0x7F ? c : '?';
        }
    }
    char text[4] = {};
};

}  // namespace

void SetProgressLogChannel(oxLogChannel* channel) {
    g_logChannel.store(channel, std::memory_order_release);
}

oxLogChannel* ProgressLogChannel() {
    return g_logChannel.load(std::memory_order_acquire);
}

// The arguments are evaluated only when a channel is installed, so they must not do work the
// caller depends on.
#define STREAM_ERROR(...)                                                                \
    do {                                                                                 \
        if (oxLogChannel* channel_ = ProgressLogChannel()) channel_->Error(__VA_ARGS__); \
    } while (0)

// ---- CChunkReader --------------------------------------------------------------------------------------

bool CChunkReader::Skip(size_t words) {
    if (words > Remaining()) return false;
    next_ += words;
    return true;
}

const uint32_t* CChunkReader::Words(size_t count) {
    if (count > Remaining()) return nullptr;
    const uint32_t* words = next_;
    next_ += count;
    return words;
}

bool CChunkReader::ReadWord(uint32_t& out) {
    if (next_ == end_) return false;
    out = *next_++;
    return true;
}

bool CChunkReader::ReadInt(int32_t& out) {
    uint32_t word;
    if (!ReadWord(word)) return false;
    out = int32_t(word);
    return true;
}

bool CChunkReader::ReadFloat(float& out) {
    uint32_t word;
    if (!ReadWord(word)) return false;
    out = std::bit_cast<float>(word);
    return true;
}

bool CChunkReader::ReadBool(bool& out) {
    uint32_t word;
    if (!ReadWord(word)) return false;
    out = word != 0;
    return true;
}

bool CChunkReader::ReadU64(uint64_t& out) {
    // Takes both words or neither: with one word left the read fails and the position stays. The
    // words 1, 2 give 0x0000000200000001.
    const uint32_t* words = Words(2);
    if (!words) return false;
    out = uint64_t(words[1]) << 32 | words[0];
    return true;
}

bool CChunkReader::ReadString(char* out, size_t capacity) {
    // An empty reader may have no words at all (a null start): nothing to search.
    if (Remaining() == 0 || capacity == 0) return false;
    const char* bytes = reinterpret_cast<const char*>(next_);
    const void* terminator = std::memchr(bytes, 0, Remaining() * 4);
    if (!terminator) return false;
    size_t length = size_t(static_cast<const char*>(terminator) - bytes);
    // Cutting the text does not change how far the reader moves: "abcdef" into 4 characters gives
    // "abc", yet both of its words are skipped, so the next field is still read from its start.
    size_t kept = std::min(length, capacity - 1);
    std::memcpy(out, bytes, kept);
    out[kept] = '\0';
    // The terminator counts, so 3 characters take (3 + 4) / 4 = 1 word and 4 characters take 2.
    // WriteString uses the same formula, and the two must stay equal.
    next_ += (length + 4) / 4;
    return true;
}

bool CChunkReader::ReadBytes(void* out, size_t bytes) {
    const uint32_t* words = Words(bytes / 4);
    if (!words) return false;
    if (bytes > 0) std::memcpy(out, words, bytes);
    return true;
}

// ---- CChunkWriter: life ----------------------------------------------------------------------------------

CChunkWriter::~CChunkWriter() {
    Release();
}

// The old buffer goes first, so its contents are lost even when the new one cannot be made. A size
// of 10 bytes gives 2 words, just enough for the empty root.
bool CChunkWriter::Create(size_t bytes) {
    Release();
    if (bytes > kMaxBytes) {
        STREAM_ERROR("Chunk stream of %zu bytes cut to %zu bytes, the most its chunks can describe", bytes,
                     kMaxBytes);
        bytes = kMaxBytes;
    }
    size_t words = bytes / 4;
    if (words < kChunkHeaderWords) {
        STREAM_ERROR("Chunk stream of %zu bytes cannot hold its root", bytes);
        return false;
    }
    begin_ = static_cast<uint32_t*>(MemAlloc(words * 4));
    if (!begin_) {
        STREAM_ERROR("Cannot allocate a chunk stream of %zu bytes", words * 4);
        return false;
    }
    end_ = begin_ + words;
    Clear();
    return true;
}

void CChunkWriter::Release() {
    MemFree(begin_);
    begin_ = end_ = nullptr;
    // Runs after begin_ is cleared so that the root entry of the stack becomes null too.
    ResetStack();
}

// Forgets open chunks without closing them; what was written into them has not been counted in any
// parent yet. It touches no words of the buffer.
void CChunkWriter::ResetStack() {
    std::fill(std::begin(open_), std::end(open_), nullptr);
    std::fill(std::begin(replaces_), std::end(replaces_), -1);
    open_[0] = begin_;
    depth_ = writeCount_ = readCount_ = refused_ = 0;
    readLevels_ = failedLevels_ = 0;
    ForgetRefusals();
}

void CChunkWriter::WriteRoot() {
    begin_[0] = ChunkWord0(kRootTag, kRootVersion);
    begin_[1] = kChunkAlwaysBit;
}

void CChunkWriter::Clear() {
    if (!begin_) return;
    std::memset(begin_, 0, SizeBytes());
    WriteRoot();
    ResetStack();
}

// Only the words are copied, not the stack of open chunks. A chunk still open in the source is not
// yet part of its parent's length, so copy when no chunk is open in either stream. The source's
// lock is not taken.
bool CChunkWriter::CopyFrom(const CChunkWriter& source) {
    if (&source == this) return true;
    compat::ScopedLock hold(lock_);
    if (!begin_ || source.SizeBytes() != SizeBytes()) {
        STREAM_ERROR("Cannot copy a chunk stream of %zu bytes over one of %zu bytes", source.SizeBytes(),
                     SizeBytes());
        return false;
    }
    std::memcpy(begin_, source.begin_, SizeBytes());
    return true;
}

// ---- CChunkWriter: layout ------------------------------------------------------------------------------

// A payload never passes the buffer, whatever a saved stream's lengths say.
const uint32_t* CChunkWriter::PayloadEnd(const uint32_t* chunk) const {
    const uint32_t* payload = chunk + kChunkHeaderWords;
    // With 10 words left in the buffer, a stored length of 1000 is treated as 10. The chunk's
    // header itself must already lie inside the buffer.
    return payload + std::min(size_t(ChunkLengthOf(chunk)), size_t(end_ - payload));
}

uint32_t* CChunkWriter::PayloadEnd(uint32_t* chunk) {
    return const_cast<uint32_t*>(std::as_const(*this).PayloadEnd(chunk));
}

void CChunkWriter::SetLength(uint32_t* chunk, size_t words) {
    // Swaps only the 22 length bits and leaves the flag bits alone: 0xC00003 set to 5 words gives
    // 3 ^ 5 = 6 under the mask, and 0xC00003 ^ 6 = 0xC00005.
    chunk[1] ^= (uint32_t(words) ^ chunk[1]) & kChunkLengthMask;
}

// The chunk's full extent must lie in the parent's payload. Chunks behind it move down, so
// pointers to them held by callers go stale. Removing a chunk with 3 payload words takes 5 words
// off the parent's length.
void CChunkWriter::RemoveChild(uint32_t* parent, uint32_t* chunk) {
    uint32_t* payloadEnd = PayloadEnd(parent);
    uint32_t* next = chunk + kChunkHeaderWords + ChunkLengthOf(chunk);
    size_t removed = size_t(next - chunk);
    std::memmove(chunk, next, size_t(payloadEnd - next) * 4);
    std::memset(payloadEnd - removed, 0, removed * 4);
    SetLength(parent, ChunkLengthOf(parent) - removed);
}

// ---- CChunkWriter: writing -----------------------------------------------------------------------------

bool CChunkWriter::Refuse(const char* what, uint32_t tag) {
    if (refused_++ == 0) {
        STREAM_ERROR("Chunk '%s' not written: %s", TagText(tag).text, what);
        // The container the chunk was meant for is incomplete without it.
        if (depth_ > 0 && !(readLevels_ & (1u << depth_))) failedLevels_ |= uint8_t(1u << depth_);
    }
    return false;
}

// The order of the tests matters: a missing buffer must be caught before the current chunk is
// looked at. The parent's length is left alone here, so the new chunk cannot be found by a search
// until EndChunk counts it in.
bool CChunkWriter::BeginChunk(uint32_t tag, uint8_t version, bool data) {
    if (refused_ > 0) return Refuse("", tag);  // inside a refused chunk; reported with it
    if (!begin_) return Refuse("the stream has no buffer", tag);
    if (depth_ + 1 >= kStackSize) return Refuse("chunks nest too deep", tag);
    uint32_t* current = open_[depth_];
    if (readLevels_ & (1u << depth_)) return Refuse("the current chunk is being read", tag);
    if (IsDataChunk(current)) return Refuse("a data chunk holds no chunks", tag);
    uint32_t* header = PayloadEnd(current);
    if (size_t(end_ - header) < kChunkHeaderWords) return Refuse("the stream is full", tag);
    header[0] = ChunkWord0(tag, version);
    header[1] = kChunkAlwaysBit | (data ? kChunkDataBit : 0);
    open_[++depth_] = header;
    replaces_[depth_] = -1;
    ++writeCount_;
    return true;
}

bool CChunkWriter::CurrentIsWritable() const {
    return refused_ == 0 && begin_ && !(readLevels_ & (1u << depth_)) && !IsDataChunk(open_[depth_]);
}

bool CChunkWriter::RemoveChunk(const uint32_t* chunk) {
    if (!chunk || !CurrentIsWritable()) return false;
    RemoveChild(open_[depth_], const_cast<uint32_t*>(chunk));
    return true;
}

bool CChunkWriter::BeginReplacingChunk(uint32_t tag, uint8_t version, bool data) {
    // The search has to come before BeginChunk, which makes the new chunk the current one. It is
    // skipped when the current chunk cannot be written, leaving BeginChunk to report the reason.
    const uint32_t* older = CurrentIsWritable() ? FindChunk(nullptr, tag, open_[depth_]) : nullptr;
    return BeginChunkReplacing(older, tag, version, data);
}

bool CChunkWriter::BeginChunkReplacing(const uint32_t* older, uint32_t tag, uint8_t version, bool data) {
    const uint32_t* parent = open_[depth_];
    if (!BeginChunk(tag, version, data)) return false;
    // The older chunk lies in the parent's payload, before the new chunk: nothing moves it until the new
    // chunk is closed.
    if (older && older >= parent + kChunkHeaderWords && older < open_[depth_])
        replaces_[depth_] = older - begin_;
    return true;
}

void CChunkWriter::EndChunk() {
    if (refused_ > 0) {
        --refused_;
        return;
    }
    uint8_t level = uint8_t(1u << depth_);
    if (depth_ == 0 || (readLevels_ & level)) {
        STREAM_ERROR("EndChunk without an open chunk");
        return;
    }
    uint32_t* closed = open_[depth_];
    bool failed = (failedLevels_ & level) != 0;
    ptrdiff_t older = replaces_[depth_];
    replaces_[depth_] = -1;
    failedLevels_ &= uint8_t(~level);
    open_[depth_--] = nullptr;
    --writeCount_;
    uint32_t* parent = open_[depth_];
    uint32_t* parentPayload = parent + kChunkHeaderWords;
    // The closed chunk is the last thing in its parent, so its end is the parent's new end. With
    // the parent's payload at word 2 and a closed chunk at word 10 holding 3 words, the end is 15
    // and the length 13.
    SetLength(parent, size_t(PayloadEnd(closed) - parentPayload));
    if (failed) {
        // Left out with what it replaces kept; the container around it is incomplete too.
        RemoveChild(parent, closed);
        // Passes the failure up one level per EndChunk, stopping below the root.
        if (depth_ > 0) failedLevels_ |= uint8_t(1u << depth_);
        return;
    }
    // The new chunk must be handled before the older one: the older lies in front, so its offset
    // stays right, whereas removing it first would move the new chunk. An empty replacement
    // therefore removes both.
    if (ChunkLengthOf(closed) == 0) RemoveChild(parent, closed);
    if (older >= 0) RemoveChild(parent, begin_ + older);
}

// The common gate of all payload writes. Once a write has not fitted, later ones into the same
// chunk fail too, even short ones that would fit, so no chunk is kept with a gap in its fields.
bool CChunkWriter::CanAppend(size_t words, const char* what) {
    if (refused_ > 0) return false;
    uint8_t level = uint8_t(1u << depth_);
    if (failedLevels_ & level) return false;  // the chunk is dropped when closed; reported already
    uint32_t* current = open_[depth_];
    if (!begin_ || depth_ == 0 || (readLevels_ & level) || !IsDataChunk(current)) {
        STREAM_ERROR("Cannot write %s: no data chunk is open for writing", what);
        return false;
    }
    if (words > size_t(end_ - PayloadEnd(current))) {
        failedLevels_ |= level;
        STREAM_ERROR("Chunk '%s' left out: %zu more words do not fit in the stream",
                     TagText(ChunkTagOf(current)).text, words);
        return false;
    }
    return true;
}

bool CChunkWriter::WriteWords(const uint32_t* words, size_t count) {
    if (!CanAppend(count, "words")) return false;
    if (count == 0) return true;  // an empty source may be null
    uint32_t* current = open_[depth_];
    // PayloadEnd is worked out from the stored length, so the words must be copied before
    // SetLength moves that end.
    std::memcpy(PayloadEnd(current), words, count * 4);
    SetLength(current, ChunkLengthOf(current) + count);
    return true;
}

bool CChunkWriter::WriteFloat(float value) {
    return WriteWord(std::bit_cast<uint32_t>(value));
}

bool CChunkWriter::WriteU64(uint64_t value) {
    uint32_t words[2] = {uint32_t(value), uint32_t(value >> 32)};
    return WriteWords(words, 2);
}

bool CChunkWriter::WriteString(const char* text) {
    size_t length = std::strlen(text);
    // Room for the zero is included: "abc" takes 1 word and "abcd" takes 2. The text must not be
    // null.
    size_t words = (length + 4) / 4;
    if (!CanAppend(words, "a string")) return false;
    uint32_t* current = open_[depth_];
    uint32_t* at = PayloadEnd(current);
    std::memset(at, 0, words * 4);
    std::memcpy(at, text, length);
    SetLength(current, ChunkLengthOf(current) + words);
    return true;
}

bool CChunkWriter::WriteBytes(const void* data, size_t bytes) {
    return WriteWords(static_cast<const uint32_t*>(data), bytes / 4);
}

// ---- CChunkWriter: finding and reading ---------------------------------------------------------------

bool CChunkWriter::RefuseChunk(const uint32_t* chunk, const char* why) const {
    // Compares only as much of the reason as reportedWhy_ can hold, so a long reason that was cut
    // when stored still matches itself.
    if (!chunk || (chunk == reported_ && std::strncmp(why, reportedWhy_, sizeof(reportedWhy_) - 1) == 0))
        return false;
    reported_ = chunk;
    std::snprintf(reportedWhy_, sizeof(reportedWhy_), "%s", why);
    STREAM_ERROR("Chunk '%s' at word %zu refused: %s", TagText(ChunkTagOf(chunk)).text,
                 size_t(chunk - begin_), why);
    return false;
}

bool CChunkWriter::ReportDamage(const uint32_t* chunk, const uint32_t* parent, const char* what) const {
    char why[96];
    std::snprintf(why, sizeof(why), "%s '%s'", what, TagText(ChunkTagOf(parent)).text);
    return RefuseChunk(chunk, why);
}

const uint32_t* CChunkWriter::FindChunk(const uint32_t* start, uint32_t tag, const uint32_t* parent) const {
    if (!begin_ || !parent) return nullptr;
    if (IsDataChunk(parent)) {
        RefuseChunk(parent, "it is searched for chunks but holds data");
        return nullptr;
    }
    // Only the root's tag is checked, and only when searching directly below it, so a buffer
    // filled with foreign data is turned away here.
    if (parent == begin_ && ChunkTagOf(parent) != kRootTag) {
        RefuseChunk(parent, "the stream does not begin with its root 'KVZ'");
        return nullptr;
    }
    // A given start must be the first word of a chunk in this parent, or the payload's end, since
    // lengths are read from there on.
    const uint32_t* at = start ? start : parent + kChunkHeaderWords;
    const uint32_t* payloadEnd = PayloadEnd(parent);
    while (size_t(payloadEnd - at) >= kChunkHeaderWords) {
        size_t length = ChunkLengthOf(at);
        // The loop condition guarantees at least 2 words, so the subtraction cannot wrap. With 10
        // words left a length of 8 just fits and 9 is refused. Each step moves at least the 2
        // header words, so even empty chunks cannot stall the walk.
        if (length > size_t(payloadEnd - at) - kChunkHeaderWords) {
            ReportDamage(at, parent, "its length passes the end of its parent");
            return nullptr;
        }
        if (ChunkTagOf(at) == (tag & kChunkTagMask)) return at;
        at += kChunkHeaderWords + length;
    }
    return nullptr;
}

const uint32_t* CChunkWriter::FindTaggedChunk(const uint32_t* start, uint32_t tag, const uint32_t* parent,
                                              uint8_t version) const {
    const uint32_t* chunk = FindChunk(start, tag, parent);
    while (chunk && ChunkVersionOf(chunk) != version)
        chunk = FindChunk(chunk + kChunkHeaderWords + ChunkLengthOf(chunk), tag, parent);
    return chunk;
}

bool CChunkWriter::EnterChunk(uint32_t tag, uint8_t version) {
    if (!begin_) return false;
    return EnterFoundChunk(FindTaggedChunk(nullptr, tag, open_[depth_], version));
}

bool CChunkWriter::EnterFoundChunk(const uint32_t* chunk) {
    if (!chunk) return false;
    if (depth_ + 1 >= kStackSize) {
        STREAM_ERROR("Chunk '%s' not read: chunks nest too deep", TagText(ChunkTagOf(chunk)).text);
        return false;
    }
    // The const is dropped only because writers and readers share the stack; the level's read bit
    // makes BeginChunk, RemoveChunk and the payload writes refuse this chunk.
    open_[++depth_] = const_cast<uint32_t*>(chunk);
    readLevels_ |= uint8_t(1u << depth_);
    ++readCount_;
    return true;
}

// Closes entered chunks only, as EndChunk closes only written ones, so a mismatched pair is logged
// and leaves the stack unchanged.
void CChunkWriter::LeaveChunk() {
    uint8_t level = uint8_t(1u << depth_);
    if (depth_ == 0 || !(readLevels_ & level)) {
        STREAM_ERROR("LeaveChunk without an entered chunk");
        return;
    }
    readLevels_ &= uint8_t(~level);
    open_[depth_--] = nullptr;
    --readCount_;
}

// The reader points into the buffer and does not copy, so it must not be used after Release or
// after a removal has moved the chunk.
CChunkReader CChunkWriter::Payload() const {
    const uint32_t* chunk = open_[depth_];
    if (!chunk) return {};
    const uint32_t* payload = chunk + kChunkHeaderWords;
    return CChunkReader(payload, size_t(PayloadEnd(chunk) - payload));
}
