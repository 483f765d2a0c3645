/*
 * Reads and decodes audio streams: buffered reading and seeking, a registry of codec prototypes,
 * RIFF chunk parsing with cue points and loop labels, 16-bit PCM and MS-ADPCM decoding, and timed
 * fade levels. oxAudioCodecManager::Open asks the prototypes in slot order, and one that accepts
 * the stream creates the codec. The Open of a WAVE codec parses the header, allocates its buffer
 * and leaves the stream at the first data byte. From then on Decode delivers one block of samples
 * per call, each channel in its own run, and Seek moves the stream between calls.
 */
#include "engine/audio/codec.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/audio/codec_mp3.h"

namespace {

// The bytes of the data that lie at or after `position` (all of them when the size is not known).
uint32_t RoomAfter(const oxAudioStream* stream, uint32_t position) {
    // An unknown size must not shorten a chunk, hence the largest value, which has no effect in
    // std::min. With a size of 1000, position 900 leaves 100.
    if (stream->dataSize == 0) return UINT32_MAX;
    return position >= stream->dataSize ? 0 : stream->dataSize - position;
}

}  // namespace

// ---- Streams --------------------------------------------------------------------------------------------

uint32_t oxAudioStream::Read(void* destination, uint32_t n) {
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t copied = 0;
    // With 6 bytes left and 10 wanted, the 6 are copied, the next buffer is fetched and 4 come
    // from its start. A request for exactly what is left ends without a refill.
    while (n > bufferSize - cursor) {
        const uint32_t rest = bufferSize - cursor;
        if (rest) std::memcpy(out + copied, buffer + cursor, rest);
        copied += rest;
        n -= rest;
        bufferPosition += bufferSize;
        cursor = 0;
        oxAudioStreamRequest request;
        request.context = context;
        request.position = -1;
        buffer = refill ? refill(request) : nullptr;
        bufferSize = buffer ? request.size : 0;
        // At the end of the data the count copied so far is returned, so callers compare it with
        // what they asked for.
        if (!buffer) {
            bufferSize = 0;
            return copied;
        }
    }
    if (n) std::memcpy(out + copied, buffer + cursor, n);
    cursor += n;
    return copied + n;
}

bool oxAudioStream::Seek(uint32_t position) {
    if (!seekable) return false;
    oxAudioStreamRequest request;
    request.context = context;
    // Kept within INT32_MAX, as a larger value would turn negative and could be taken for the -1
    // of a sequential read.
    request.position = position > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(position);
    buffer = refill ? refill(request) : nullptr;
    if (buffer) {
        bufferPosition = position;
        bufferSize = request.size;
    } else {
        // Past the data: nothing to read until the next seek.
        bufferPosition = position;
        bufferSize = 0;
    }
    cursor = 0;
    return true;
}

bool oxAudioStream::SeekTo(uint32_t position) {
    // A target inside the buffer only moves the cursor, which also works on a stream that cannot
    // seek. The buffer's end is excluded, since no byte lies there.
    if (buffer && position >= bufferPosition && position - bufferPosition < bufferSize) {
        cursor = position - bufferPosition;
        return true;
    }
    return Seek(position);
}

// ---- The codec manager ----------------------------------------------------------------------------------

oxAudioCodecManager::~oxAudioCodecManager() {
    for (oxAudioCodec*& codec : codecs) {
        delete codec;
        codec = nullptr;
    }
}

bool oxAudioCodecManager::Register(oxAudioCodec* prototype) {
    if (!prototype) return false;
    for (oxAudioCodec*& slot : codecs) {
        if (slot) continue;
        slot = prototype;
        return true;
    }
    // Ownership passes with the call: a prototype that finds no free slot is deleted here, the
    // registered ones in the destructor.
    delete prototype;
    return false;
}

oxAudioCodec* oxAudioCodecManager::Open(oxAudioStream* stream, int32_t mode) {
    if (!stream) return nullptr;
    for (oxAudioCodec* prototype : codecs) {
        if (!prototype || !prototype->CanDecode(stream, mode)) continue;
        oxAudioCodec* codec = prototype->Create();
        if (!codec) return nullptr;
        codec->stream = stream;
        codec->mode = mode;
        if (codec->Open(stream, mode)) return codec;
        // A codec that accepted the format but fails to open is dropped, and the search goes on
        // with the next prototype. A returned codec belongs to the caller.
        delete codec;
    }
    return nullptr;
}

void oxAudioRegisterCodecs(oxAudioCodecManager* manager) {
    if (!manager) return;
    // Registration order is the order of the probes in Open. A failed allocation gives null, which
    // Register refuses.
    manager->Register(new (std::nothrow) oxAudioCodecWavPCM);
    manager->Register(new (std::nothrow) oxAudioCodecWavMS_ADPCM);
    manager->Register(new (std::nothrow) oxAudioCodecMP3);
}

oxAudioCodec::oxAudioCodec(const char* codecName) {
    std::snprintf(name, sizeof(name), "%s", codecName);
}

void DownmixToMono(int16_t* samples, int32_t frames, int32_t block) {
    // The second channel starts at block, not at frames, so a short last block still mixes
    // matching samples. The sum is formed in 32 bits: 30000 and 20000 give 25000.
    for (int32_t i = 0; i < frames; ++i)
        samples[i] = int16_t((int32_t(samples[i]) + int32_t(samples[block + i])) / 2);
}

// ---- RIFF -----------------------------------------------------------------------------------------------

bool ReadRiffHeader(oxAudioStream* stream, oxRiffFile& file) {
    uint8_t header[8];
    file.stream = stream;
    if (!stream || stream->Read(header, 8) != 8) return false;
    const int32_t size = int32_t(oxAudioLe32(header + 4));
    if (size <= 0) return false;
    file.chunk.id = oxAudioLe32(header);
    // The content starts with the form type, so the chunks inside it begin 4 bytes further on,
    // where FindChunk starts its search.
    file.chunk.position = stream->Position();
    file.chunk.size = std::min(uint32_t(size), RoomAfter(stream, file.chunk.position));
    file.chunk.stream = stream;
    uint8_t form[4];
    if (stream->Read(form, 4) != 4) return false;
    file.form = oxAudioLe32(form);
    return true;
}

bool IsRiffWave(const oxRiffFile& file) {
    return file.chunk.id == oxRiffId("RIFF") && file.form == oxRiffId("WAVE");
}

namespace {

// Walks the chunks from `from` to the end of the RIFF content; no padding to even sizes.
bool SearchChunk(oxRiffFile& file, uint32_t from, uint32_t id, oxRiffChunk& chunk) {
    oxAudioStream* stream = file.stream;
    const uint64_t end = uint64_t(file.chunk.position) + file.chunk.size;
    uint64_t at = from;
    if (!stream->SeekTo(uint32_t(std::min<uint64_t>(at, UINT32_MAX)))) return false;
    while (at + 8 < end) {
        uint8_t header[8];
        if (stream->Read(header, 8) != 8) return false;
        const int32_t size = int32_t(oxAudioLe32(header + 4));
        if (size <= 0) return false;
        const uint32_t content = uint32_t(at + 8);
        const uint32_t room =
            uint32_t(std::min<uint64_t>(end - std::min(end, uint64_t(content)), UINT32_MAX));
        if (oxAudioLe32(header) == id) {
            chunk.id = id;
            chunk.position = content;
            chunk.size = std::min(uint32_t(size), room);
            chunk.stream = stream;
            return true;
        }
        // The step uses the size as stored, while the chunk handed out has it cut to the room
        // left. A 16-byte chunk at 12 has its content at 20 and the next header at 36.
        at = uint64_t(content) + uint32_t(size);
        if (at >= end || !stream->SeekTo(uint32_t(at))) return false;
    }
    return false;
}

}  // namespace

bool FindChunk(oxRiffFile& file, uint32_t id, oxRiffChunk& chunk) {
    if (!file.stream) return false;
    return SearchChunk(file, file.chunk.position + 4, id, chunk);
}

bool FindNextChunk(oxRiffFile& file, uint32_t id, oxRiffChunk& chunk) {
    if (!file.stream) return false;
    // The chunk is both input and output: the search resumes behind its content, and it stays
    // unchanged when nothing more is found.
    const uint64_t from = uint64_t(chunk.position) + chunk.size;
    if (from > UINT32_MAX) return false;
    return SearchChunk(file, uint32_t(from), id, chunk);
}

bool ReadChunk(const oxRiffChunk& chunk, void* destination) {
    if (!chunk.stream || !chunk.stream->SeekTo(chunk.position)) return false;
    return chunk.stream->Read(destination, chunk.size) == chunk.size;
}

// ---- Cue points -----------------------------------------------------------------------------------------

int32_t CountCuePoints(oxRiffFile& file) {
    oxRiffChunk cue;
    if (!FindChunk(file, oxRiffId("cue "), cue) || cue.size < 4) return 0;
    uint8_t count[4];
    if (!file.stream->SeekTo(cue.position) || file.stream->Read(count, 4) != 4) return 0;
    // Each record has 24 bytes after the 4-byte count, so a chunk of 52 bytes yields at most 2
    // points whatever its count says.
    return int32_t(std::min<uint32_t>(oxAudioLe32(count), (cue.size - 4) / 24));
}

oxAudioCuePoints ReadCuePoints(oxRiffFile& file, int32_t frameCount, int32_t* markers, int32_t capacity) {
    oxAudioCuePoints result;
    struct Cue {
        uint32_t id;
        int32_t position;
        bool loop;
    };
    std::vector<Cue> cues;
    oxRiffChunk cueChunk;
    if (FindChunk(file, oxRiffId("cue "), cueChunk) && cueChunk.size >= 4) {
        const int32_t count = std::min(CountCuePoints(file), capacity);
        if (count > 0 && file.stream->SeekTo(cueChunk.position + 4)) {
            cues.reserve(size_t(count));
            for (int32_t i = 0; i < count; ++i) {
                uint8_t point[24];
                if (file.stream->Read(point, 24) != 24) break;
                cues.push_back({oxAudioLe32(point), int32_t(oxAudioLe32(point + 4)), false});
            }
        }
    }
    std::stable_sort(cues.begin(), cues.end(),
                     [](const Cue& a, const Cue& b) { return a.position < b.position; });

    // The labels of the first "adtl" list: {cue id, walk order, a "loop" label}; the first label of an id
    // counts.
    struct Label {
        uint32_t cue;
        uint32_t order;
        bool loop;
    };
    std::vector<Label> labels;
    bool haveList = false;
    oxRiffChunk list;
    for (bool found = FindChunk(file, oxRiffId("LIST"), list); found && !cues.empty();
         found = FindNextChunk(file, oxRiffId("LIST"), list)) {
        uint8_t type[4];
        if (list.size < 4 || !file.stream->SeekTo(list.position) || file.stream->Read(type, 4) != 4) continue;
        if (oxAudioLe32(type) != oxRiffId("adtl")) continue;
        haveList = true;
        // Behind the list type, an entry needs 12 bytes: id, size and the cue id it belongs to.
        // Four more are read, if present, for the start of the label text.
        uint64_t at = 4;
        while (at + 12 <= list.size) {
            uint8_t head[16];
            if (!file.stream->SeekTo(uint32_t(list.position + at))) break;
            const uint32_t got = file.stream->Read(head, uint32_t(std::min<uint64_t>(16, list.size - at)));
            if (got < 12) break;
            const uint32_t size = oxAudioLe32(head + 4);
            if (oxAudioLe32(head) == oxRiffId("labl")) {
                bool loop = false;
                if (got == 16 && size >= 8) {
                    char text[5] = {};
                    for (int i = 0; i < 4; ++i)
                        text[i] = char(head[12 + i] >= 'A' && head[12 + i] <= 'Z' ? head[12 + i] + 32
                                                                                  : head[12 + i]);
                    // Only the first four characters count, in upper or lower case: "Loop start"
                    // and "LOOP" both match.
                    loop = std::strcmp(text, "loop") == 0;
                }
                labels.push_back({oxAudioLe32(head + 8), uint32_t(labels.size()), loop});
            }
            // Entries in the list are padded to an even length, unlike the chunks in SearchChunk:
            // a size of 9 moves on by 18.
            at += (uint64_t(size) + 8 + 1) & ~uint64_t(1);
        }
        break;
    }
    std::sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) {
        return a.cue != b.cue ? a.cue < b.cue : a.order < b.order;
    });

    int32_t loopsSeen = 0;
    for (const Cue& cue : cues) {
        bool loop = false;
        if (haveList) {
            auto it = std::lower_bound(labels.begin(), labels.end(), cue.id,
                                       [](const Label& label, uint32_t id) { return label.cue < id; });
            loop = it != labels.end() && it->cue == cue.id && it->loop;
        }
        // Cues run in order of position, so the first two marked as loop become start and end; a
        // third one is an ordinary marker.
        if (loop && loopsSeen < 2) {
            (loopsSeen++ == 0 ? result.loopStart : result.loopEnd) = cue.position;
            continue;
        }
        if (result.markerCount < capacity) markers[result.markerCount++] = cue.position;
    }
    // A pair that does not run forward, such as two loop cues at one position, gives way to the
    // whole sound.
    if (result.loopStart >= result.loopEnd) {
        result.loopStart = 0;
        result.loopEnd = frameCount;
    }
    return result;
}

// ---- WAVE codecs ----------------------------------------------------------------------------------------

namespace {

struct WaveFormat {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t averageBytes = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

// The "fmt " chunk when it is exactly `size` bytes, read into `bytes`.
bool ReadFormatChunk(oxAudioStream* stream, oxRiffFile& file, uint32_t size, uint8_t* bytes) {
    // A stream that cannot seek fails here already. The exact size is what lets the callers pass
    // arrays of fixed length.
    if (!stream->Seek(0) || !ReadRiffHeader(stream, file) || !IsRiffWave(file)) return false;
    oxRiffChunk fmt;
    if (!FindChunk(file, oxRiffId("fmt "), fmt) || fmt.size != size) return false;
    return ReadChunk(fmt, bytes);
}

WaveFormat ParseFormat(const uint8_t* b) {
    return {oxAudioLe16(b),     oxAudioLe16(b + 2),  oxAudioLe32(b + 4),
            oxAudioLe32(b + 8), oxAudioLe16(b + 12), oxAudioLe16(b + 14)};
}

}  // namespace

oxAudioCodecWav::~oxAudioCodecWav() {
    oxAudioFree(block_);
}

bool oxAudioCodecWav::OpenData(oxRiffFile& file, uint32_t outputBytes) {
    oxRiffChunk data;
    if (!FindChunk(file, oxRiffId("data"), data)) return false;
    dataStart = data.position;
    dataEnd = data.position + data.size;
    cueCount_ = CountCuePoints(file);
    // One allocation holds the marker positions and behind them the sample buffer, and the
    // destructor frees both together. With 3 cues the samples start at byte 12.
    const uint64_t bytes = uint64_t(cueCount_) * 4 + outputBytes;
    if (bytes > UINT32_MAX) return false;
    block_ = oxAudioAlloc(uint32_t(bytes));
    if (!block_) return false;
    format.markers = static_cast<int32_t*>(block_);
    output_ = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(block_) + size_t(cueCount_) * 4);
    format.end = file.chunk.position + file.chunk.size;
    return true;
}

void oxAudioCodecWav::ReadLoopAndMarkers(oxRiffFile& file) {
    // Needs the marker room from OpenData and the frame count and rate that Open has set before.
    // It also moves the stream, which Open afterwards puts back to dataStart.
    const oxAudioCuePoints cues = ReadCuePoints(file, format.frameCount, format.markers, cueCount_);
    format.loopStart = cues.loopStart;
    format.loopEnd = cues.loopEnd;
    format.markerCount = cues.markerCount;
    if (format.markerCount == 0) format.markers = nullptr;
    format.duration = format.sampleRate > 0 ? float(format.frameCount) / float(format.sampleRate) : 0.0f;
}

oxAudioCodec* oxAudioCodecWavPCM::Create() {
    return new (std::nothrow) oxAudioCodecWavPCM;
}

bool oxAudioCodecWavPCM::CanDecode(oxAudioStream* s, int32_t /*mode*/) {
    oxRiffFile file;
    uint8_t fmt[16];
    if (!ReadFormatChunk(s, file, 16, fmt)) return false;
    const WaveFormat f = ParseFormat(fmt);
    return f.tag == 1 && f.bits == 16;
}

bool oxAudioCodecWavPCM::Open(oxAudioStream* s, int32_t m) {
    stream = s;
    mode = m;
    oxRiffFile file;
    uint8_t fmt[16];
    if (!ReadFormatChunk(s, file, 16, fmt)) return false;
    const WaveFormat f = ParseFormat(fmt);
    // The channel limit matters for Decode, whose stack buffer is sized for kChannels, and a count
    // of zero would be divided by.
    if (f.tag != 1 || f.bits != 16 || f.channels == 0 || f.channels > oxAudio::kChannels ||
        f.blockAlign == 0 || f.rate == 0 || f.rate > uint32_t(INT32_MAX))
        return false;
    averageBytesPerSecond = f.averageBytes;
    blockAlign = f.blockAlign;
    if (!OpenData(file, uint32_t(f.channels) * kBlockFrames * 2)) return false;
    format.channels = f.channels;
    format.block = kBlockFrames;
    format.sampleRate = int32_t(f.rate);
    format.bitsPerSample = 16;
    // 400000 bytes of stereo are 100000 frames. The product is formed in 64 bits, as bits can pass
    // 32 where bytes do not.
    format.frameCount = int32_t(uint64_t(dataEnd - dataStart) * 8 / (uint32_t(f.channels) * 16));
    ReadLoopAndMarkers(file);
    return stream->SeekTo(dataStart);
}

int32_t oxAudioCodecWavPCM::Seek(int32_t frame) {
    if (frame < 0) frame = 0;
    const uint64_t at =
        std::min<uint64_t>(uint64_t(dataStart) + uint64_t(blockAlign) * uint32_t(frame), dataEnd);
    stream->SeekTo(uint32_t(at));
    return frame;
}

const int16_t* oxAudioCodecWavPCM::Decode(int32_t& frames, bool& end) {
    frames = 0;
    end = false;
    const int32_t channels = format.channels;
    uint32_t n = uint32_t(channels) * kBlockFrames * 2;
    const uint32_t at = stream->Position();
    // Reaching the end of the data exactly counts as the end as well, so the last full block
    // already reports it.
    if (at >= dataEnd || n >= dataEnd - at) {
        n = at >= dataEnd ? 0 : dataEnd - at;
        end = true;
    }
    uint8_t bytes[oxAudio::kChannels * kBlockFrames * 2];
    const uint32_t got = n ? stream->Read(bytes, n) : 0;
    frames = int32_t(got / uint32_t(channels) / 2);
    // The file interleaves the channels; the output keeps each in its own run of kBlockFrames
    // samples, so a run's start does not depend on frames.
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            output_[c * kBlockFrames + i] = int16_t(oxAudioLe16(bytes + (size_t(i) * channels + c) * 2));
    if (mode == 1 && channels >= 2) DownmixToMono(output_, frames, kBlockFrames);
    if (end && loop) {
        // A loop rewinds to the start of the data and hides the end, so the next call simply goes
        // on from there.
        stream->SeekTo(dataStart);
        end = false;
    }
    return frames > 0 ? output_ : nullptr;
}

// ---- MS-ADPCM -------------------------------------------------------------------------------------------

namespace {

constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};

// The largest step a channel keeps. A valid file's step stays far below it (a step of 32768 already moves
// a sample across the whole 16-bit range); damaged codes would otherwise grow it by up to 3x a sample until
// the arithmetic overflows. At this bound the adaptation and the step times a code both stay inside 32 bits.
constexpr int64_t kMaxAdpcmDelta = INT32_MAX / 768;

// One channel's decoding state. The header of each block sets it anew, so blocks decode
// independently and Seek can start at one of them.
struct AdpcmChannel {
    int32_t coef1 = 0;
    int32_t coef2 = 0;
    int32_t delta = 0;
    int32_t sample1 = 0;
    int32_t sample2 = 0;

    int16_t Next(uint32_t code) {
        // An arithmetic shift (rounding down), as the published decoders and the files they were checked
        // against have it: a division would round negative predictions the other way. Two full-scale
        // products can sum past 32 bits, so the prediction is formed in 64.
        const int64_t prediction = (int64_t(sample1) * coef1 + int64_t(sample2) * coef2) >> 8;
        const int64_t signedCode = code & 8 ? int64_t(code) - 16 : int64_t(code);
        // With coefficients 512 and -256, a last sample of 100 and 50 before it predict 150; at a
        // step of 16, code 15 means -1 and gives 134. The step then becomes 230 * 16 / 256 = 14,
        // raised to the minimum of 16.
        const int64_t sample = std::clamp<int64_t>(prediction + signedCode * delta, -32768, 32767);
        sample2 = sample1;
        sample1 = int32_t(sample);
        delta = int32_t(std::clamp<int64_t>(int64_t(kAdaptation[code]) * delta / 256, 16, kMaxAdpcmDelta));
        return int16_t(sample);
    }
};

}  // namespace

oxAudioCodec* oxAudioCodecWavMS_ADPCM::Create() {
    return new (std::nothrow) oxAudioCodecWavMS_ADPCM;
}

bool oxAudioCodecWavMS_ADPCM::CanDecode(oxAudioStream* s, int32_t /*mode*/) {
    oxRiffFile file;
    uint8_t fmt[50];
    if (!ReadFormatChunk(s, file, 50, fmt)) return false;
    // 22 bytes of fields and 7 coefficient pairs of 4 bytes make up the 50 bytes, so another pair
    // count is refused.
    return ParseFormat(fmt).tag == 2 && oxAudioLe16(fmt + 20) == 7;
}

bool oxAudioCodecWavMS_ADPCM::Open(oxAudioStream* s, int32_t m) {
    stream = s;
    mode = m;
    oxRiffFile file;
    uint8_t fmt[50];
    if (!ReadFormatChunk(s, file, 50, fmt)) return false;
    const WaveFormat f = ParseFormat(fmt);
    samplesPerBlock = oxAudioLe16(fmt + 18);
    // Each block starts with 7 header bytes a channel and holds two samples a byte after them.
    if (f.tag != 2 || oxAudioLe16(fmt + 20) != 7 || f.channels == 0 || f.channels > 2 || f.bits != 4 ||
        f.blockAlign < 7 * f.channels || samplesPerBlock < 2 || f.rate == 0 || f.rate > uint32_t(INT32_MAX))
        return false;
    for (int i = 0; i < 7; ++i) {
        coefficients[i][0] = int16_t(oxAudioLe16(fmt + 22 + i * 4));
        coefficients[i][1] = int16_t(oxAudioLe16(fmt + 24 + i * 4));
    }
    averageBytesPerSecond = f.averageBytes;
    blockAlign = f.blockAlign;
    const uint32_t outputBytes = uint32_t(samplesPerBlock) * f.channels * 2;
    if (!OpenData(file, outputBytes + blockAlign)) return false;
    // The encoded block is read in behind the decoded samples, in the same allocation: 1012 stereo
    // frames take 4048 bytes, and a 1024-byte block follows them.
    blockBytes_ = reinterpret_cast<uint8_t*>(output_) + outputBytes;
    const uint32_t size = dataEnd - dataStart;
    uint64_t frames = uint64_t(samplesPerBlock) * (size / blockAlign);
    // A short last block counts if codes follow its header: 100 bytes of them in stereo add 2 +
    // 200 / 2 = 102 frames.
    const int32_t rest = int32_t(size % blockAlign) - 7 * f.channels;
    if (rest > 0) frames += 2 + uint32_t(rest * 8 / f.bits) / f.channels;
    format.channels = f.channels;
    format.block = samplesPerBlock;
    format.sampleRate = int32_t(f.rate);
    format.bitsPerSample = 16;
    format.frameCount = int32_t(std::min<uint64_t>(frames, INT32_MAX));
    ReadLoopAndMarkers(file);
    return stream->SeekTo(dataStart);
}

int32_t oxAudioCodecWavMS_ADPCM::Seek(int32_t frame) {
    if (frame < 0) frame = 0;
    // Decoding can only start at a block, so the frame is rounded down and the one reached is
    // returned: with 1012 per block, 2500 gives 2024, which leaves 476 to skip.
    const uint32_t b = uint32_t(frame) / uint32_t(samplesPerBlock);
    const uint64_t at = std::min<uint64_t>(uint64_t(dataStart) + uint64_t(blockAlign) * b, dataEnd);
    stream->SeekTo(uint32_t(at));
    return int32_t(b * uint32_t(samplesPerBlock));
}

const int16_t* oxAudioCodecWavMS_ADPCM::Decode(int32_t& frames, bool& end) {
    frames = 0;
    end = false;
    const int32_t channels = format.channels;
    uint32_t n = blockAlign;
    const uint32_t at = stream->Position();
    if (at >= dataEnd || n >= dataEnd - at) {
        n = at >= dataEnd ? 0 : dataEnd - at;
        end = true;
    }
    const int16_t* result = nullptr;
    if (n >= uint32_t(7 * channels)) {
        n = stream->Read(blockBytes_, n);
        if (n >= uint32_t(7 * channels)) {
            const uint8_t* p = blockBytes_;
            AdpcmChannel state[2];
            for (int32_t c = 0; c < channels; ++c) {
                // A predictor outside the table takes its last pair.
                const int predictor = std::min<int>(p[c], 6);
                state[c].coef1 = coefficients[predictor][0];
                state[c].coef2 = coefficients[predictor][1];
            }
            p += channels;
            // The header groups its values by kind, not by channel: predictors, steps, latest
            // samples, then the ones before them. Each loop leaves p at the next group.
            for (int32_t c = 0; c < channels; ++c, p += 2)
                state[c].delta = int16_t(oxAudioLe16(p));
            for (int32_t c = 0; c < channels; ++c, p += 2)
                state[c].sample1 = int16_t(oxAudioLe16(p));
            for (int32_t c = 0; c < channels; ++c, p += 2)
                state[c].sample2 = int16_t(oxAudioLe16(p));
            const int32_t block = samplesPerBlock;
            // A 1024-byte stereo block gives 1010 * 2 / 2 + 2 = 1012 frames. The limit keeps a
            // longer block inside the output buffer.
            const int32_t total = std::min<int32_t>(int32_t(n - 7 * channels) * 2 / channels + 2, block);
            for (int32_t c = 0; c < channels; ++c) {
                output_[c * block] = int16_t(state[c].sample2);
                output_[c * block + 1] = int16_t(state[c].sample1);
            }
            // The codes, high nibble first, alternate between the channels.
            int32_t index = 2 * channels;
            const int32_t codes = total * channels;
            for (const uint8_t* q = p; index < codes; ++q) {
                for (int shift = 4; shift >= 0 && index < codes; shift -= 4, ++index) {
                    // The index counts samples across the channels and starts behind the two from
                    // the header: in stereo, 4 is frame 2 of channel 0 and 5 is frame 2 of channel
                    // 1. In mono both nibbles go to channel 0.
                    const int32_t c = index % channels;
                    output_[c * block + index / channels] = state[c].Next((*q >> shift) & 0xF);
                }
            }
            frames = total;
            if (mode == 1 && channels >= 2) DownmixToMono(output_, frames, block);
            result = output_;
        }
    }
    if (end && loop) {
        stream->SeekTo(dataStart);
        end = false;
    }
    return result;
}

// ---- Fades ----------------------------------------------------------------------------------------------

void oxAudioFade::Start(int32_t newState, float seconds, float now) {
    // A duration of zero clears the fade instead of starting one, so neither this method nor
    // Evaluate divides by zero.
    if (seconds == 0.0f) {
        state = kNone;
        duration = 0.0f;
        return;
    }
    if (state == kNone) {
        level = newState == kIn ? 0.0f : 1.0f;
    } else if (duration != 0.0f) {
        // This still uses the running fade's values, so it has to come before they are replaced. A
        // fade-in over 2 s, interrupted after 1 s, is at 0.5, and a fade-out goes on from there
        // without a jump.
        const float u = (now - start) / duration;
        level = state == kIn ? level + u * (1.0f - level) : level - u * level;
    }
    level = std::clamp(level, 0.0f, 1.0f);
    state = newState;
    start = now;
    duration = seconds;
}

void oxAudioFade::FadeIn(float seconds, float now) {
    Start(kIn, seconds, now);
}

void oxAudioFade::FadeOut(float seconds, float now) {
    Start(kOut, seconds, now);
}

void oxAudioFade::FadeIn(float seconds) {
    // The start is taken from the library's frame time, so Evaluate has to be given times of the
    // same clock.
    FadeIn(seconds, g_oxAudio.frameTime.load(std::memory_order_relaxed));
}

void oxAudioFade::FadeOut(float seconds) {
    FadeOut(seconds, g_oxAudio.frameTime.load(std::memory_order_relaxed));
}

float oxAudioFade::Evaluate(float now) {
    if (state == kNone || duration == 0.0f) return 1.0f;
    const float u = (now - start) / duration;
    float f = state == kIn ? level + (1.0f - level) * u : level - level * u;
    // The fade ends once the value leaves the range; that call still returns the limit, and later
    // ones return 1.0 until a new fade starts.
    if (f > 1.0f || f < 0.0f) {
        f = std::clamp(f, 0.0f, 1.0f);
        state = kNone;
        duration = 0.0f;
    }
    return f;
}
