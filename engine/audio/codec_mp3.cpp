/*
 * Decodes MPEG Layer III sound through libmpg123, from raw data or a WAVE wrapper. CanDecode tests
 * the data and leaves its finding in the stream's mark, which Open then uses to choose OpenWave or
 * OpenRaw. Both reach InitDecoder, which ties a decoder handle to this codec, so that libmpg123
 * pulls its bytes back through ReadForDecoder and SeekForDecoder. The handle thus shares the
 * codec's stream position, and moving the stream elsewhere has to be undone before decoding.
 * Decode turns each decoded frame into channel planes in output_ and restarts the decoder when a
 * looping sound ends.
 */
#include "engine/audio/codec_mp3.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// `self` is the codec that InitDecoder passed to mpg123_open_handle.
ssize_t ReadCallback(void* self, void* destination, size_t n) {
    return static_cast<oxAudioCodecMP3*>(self)->ReadForDecoder(destination, n);
}

off_t SeekCallback(void* self, off_t offset, int whence) {
    return static_cast<oxAudioCodecMP3*>(self)->SeekForDecoder(long(offset), whence);
}

// Frames in a row that fail to decode before the data counts as ended.
constexpr int32_t kMaxDecodeErrors = 8;

}  // namespace

int32_t oxAudioMp3SampleRate(int32_t version, int32_t rateIndex) {
    static const int32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    if (version < 1 || version > 3 || rateIndex < 0 || rateIndex > 2) return 22050;
    return kRates[version - 1][rateIndex];
}

// Reads four bytes, and leaves `header` untouched on failure. For example FF FB 90 00 has version
// bits 3 (MPEG-1), layer bits 1 (Layer III), rate index 0 (44100 Hz) and mode 0, so two channels.
// A bit-rate index of 0, the free format, is refused along with the invalid 15.
bool oxAudioParseMp3Header(const uint8_t* b, oxAudioMp3Header& header) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitRate = b[2] >> 4;
    const int rate = (b[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitRate == 0 || bitRate == 15 || rate == 3) return false;
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    header.layer = 4 - layerBits;
    header.rateIndex = rate;
    header.mode = b[3] >> 6;
    header.sampleRate = oxAudioMp3SampleRate(header.version, rate);
    header.channels = header.mode == 3 ? 1 : 2;
    return true;
}

uint32_t oxAudioId3v2Size(const uint8_t* b, uint32_t available) {
    if (available < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
    // The size holds seven bits per byte: 00 00 02 01 is 2 x 128 + 1 = 257. The ten header bytes
    // make it 267, and a footer, flagged by 0x10, makes it 277.
    const uint32_t size = uint32_t(b[6] & 0x7F) << 21 | uint32_t(b[7] & 0x7F) << 14 |
                          uint32_t(b[8] & 0x7F) << 7 | uint32_t(b[9] & 0x7F);
    if (size == 0) return 0;
    return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

oxAudioCodecMP3::~oxAudioCodecMP3() {
    CloseDecoder();
}

oxAudioCodec* oxAudioCodecMP3::Create() {
    return new (std::nothrow) oxAudioCodecMP3;
}

bool oxAudioCodecMP3::CanDecode(oxAudioStream* s, int32_t m) {
    if (!s || !s->Seek(0)) return false;
    oxRiffFile file;
    if (ReadRiffHeader(s, file) && IsRiffWave(file)) {
        oxRiffChunk fmt;
        uint8_t bytes[30];
        if (!FindChunk(file, oxRiffId("fmt "), fmt) || fmt.size != 30 || !ReadChunk(fmt, bytes)) return false;
        // A WAVE file with another format tag is refused here and does not fall through to the raw
        // scan.
        if ((bytes[0] | bytes[1] << 8) != 0x55) return false;
        // Open relies on this mark: without it the same stream would be opened as raw data.
        s->mark = 1;
        return true;
    }
    // The raw test is a complete OpenRaw on a temporary codec, so this object's own decoder and
    // format stay unchanged.
    oxAudioCodecMP3* probe = new (std::nothrow) oxAudioCodecMP3;
    if (!probe) return false;
    probe->stream = s;
    probe->mode = m;
    const bool ok = probe->OpenRaw();
    delete probe;
    return ok;
}

bool oxAudioCodecMP3::Open(oxAudioStream* s, int32_t m) {
    stream = s;
    mode = m;
    if (!s) return false;
    return s->mark > 0 ? OpenWave() : OpenRaw();
}

bool oxAudioCodecMP3::OpenWave() {
    oxRiffFile file;
    if (!stream->Seek(0) || !ReadRiffHeader(stream, file) || !IsRiffWave(file)) return false;
    oxRiffChunk fmt;
    uint8_t bytes[30];
    if (!FindChunk(file, oxRiffId("fmt "), fmt) || fmt.size != 30 || !ReadChunk(fmt, bytes)) return false;
    const int32_t channels = bytes[2] | bytes[3] << 8;
    const uint32_t rate = oxAudioLe32(bytes + 4);
    if (channels < 1 || channels > 2 || rate == 0 || rate > uint32_t(INT32_MAX)) return false;
    averageBytesPerSecond = oxAudioLe32(bytes + 8);
    blockAlign = uint32_t(bytes[12] | bytes[13] << 8);
    format.channels = channels;
    // InitDecoder needs what comes before it: the channel count selects its output format, and
    // dataStart is its starting position. The output holds one frame, 2 x 1152 x 2 = 4608 bytes
    // for stereo.
    if (!OpenData(file, uint32_t(channels) * kFrameSamples * 2)) return false;
    if (!InitDecoder(dataStart)) return false;
    oxRiffChunk fact;
    uint8_t count[4];
    // The count stays 0 without a readable "fact" chunk. It has to be settled before
    // ReadLoopAndMarkers, which works from the frame count.
    format.frameCount = 0;
    if (FindChunk(file, oxRiffId("fact"), fact) && fact.size >= 4 && stream->SeekTo(fact.position) &&
        stream->Read(count, 4) == 4)
        format.frameCount = int32_t(std::min<uint32_t>(oxAudioLe32(count), INT32_MAX));
    format.block = kFrameSamples;
    format.sampleRate = int32_t(rate);
    format.bitsPerSample = 16;
    ReadLoopAndMarkers(file);
    // Reading the chunks moved the stream that the decoder reads from, so it goes back to the
    // first frame.
    return stream->SeekTo(dataStart);
}

bool oxAudioCodecMP3::OpenRaw() {
    if (!stream->Seek(0)) return false;
    uint8_t tag[10];
    const uint32_t got = stream->Read(tag, 10);
    // With fewer than ten bytes read, the size function returns 0 before it looks at the unfilled
    // part of `tag`.
    uint32_t start = oxAudioId3v2Size(tag, got);
    if (!stream->Seek(start)) return false;
    // Every byte of the present window is a candidate for the first frame.
    const uint32_t window = stream->bufferSize;
    bool found = false;
    // A header pattern can also occur by chance in other bytes, so a candidate counts only when
    // InitDecoder accepts it too; otherwise the scan moves on by one byte. The window size was
    // taken beforehand because reading may bring in another window.
    for (uint32_t i = 0; i < window && !found; ++i) {
        uint8_t bytes[4];
        if (!stream->SeekTo(start + i) || stream->Read(bytes, 4) != 4) break;
        oxAudioMp3Header header;
        if (!oxAudioParseMp3Header(bytes, header) || header.layer != 3) continue;
        header_ = header;
        // Set before InitDecoder, which picks mono or stereo output from it.
        format.channels = header.channels;
        if (InitDecoder(start + i)) {
            start += i;
            found = true;
        }
    }
    if (!found) return false;
    dataStart = start;
    // 0 makes ReadForDecoder bound its reads by the stream's dataSize.
    dataEnd = 0;
    block_ = oxAudioAlloc(uint32_t(format.channels) * kFrameSamples * 2);
    if (!block_) return false;
    output_ = static_cast<int16_t*>(block_);
    format.block = kFrameSamples;
    format.sampleRate = header_.sampleRate;
    format.bitsPerSample = 16;
    format.frameCount = 0;
    format.duration = 0.0f;
    format.loopStart = format.loopEnd = 0;
    format.markerCount = 0;
    format.markers = nullptr;
    format.end = 0;
    return true;
}

// Also serves as the restart for loops, hence the closing of any earlier handle first. On failure
// no handle remains, and Decode then reports the end.
bool oxAudioCodecMP3::InitDecoder(uint32_t start) {
    CloseDecoder();
    if (!stream->SeekTo(start)) return false;
    uint8_t bytes[4];
    oxAudioMp3Header header;
    if (stream->Read(bytes, 4) != 4 || !oxAudioParseMp3Header(bytes, header) || header.layer != 3)
        return false;
    header_ = header;
    // The header check consumed four bytes that the decoder must see again.
    if (!stream->SeekTo(start)) return false;
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = 0;
    handle_ = mpg123_new(nullptr, &error);
    if (!handle_) return false;
    // MPG123_NO_PEEK_END keeps libmpg123 from seeking to the end to learn the length, a seek that
    // SeekForDecoder refuses.
    const long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_PEEK_END;
    const int channels = format.channels == 1 ? MPG123_MONO : MPG123_STEREO;
    const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    // All output formats are cleared and only signed 16-bit with the codec's channel count is
    // allowed again, because Decode interprets the bytes as exactly that.
    bool ok = mpg123_param(handle_, MPG123_FLAGS, flags, 0.0) == MPG123_OK &&
              mpg123_param(handle_, MPG123_OUTSCALE, 0, 1.0) == MPG123_OK &&
              mpg123_format_none(handle_) == MPG123_OK;
    for (long rate : rates)
        ok = ok && mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16) == MPG123_OK;
    ok = ok && mpg123_replace_reader_handle(handle_, ReadCallback, SeekCallback, nullptr) == MPG123_OK &&
         mpg123_open_handle(handle_, this) == MPG123_OK;
    if (!ok) {
        CloseDecoder();
        return false;
    }
    dataStart = start;
    errors_ = 0;
    return true;
}

void oxAudioCodecMP3::CloseDecoder() {
    if (!handle_) return;
    mpg123_close(handle_);
    mpg123_delete(handle_);
    handle_ = nullptr;
}

// Returning 0 tells libmpg123 that the data has ended. The limit keeps it from reading chunks
// behind the sound data as frames.
long oxAudioCodecMP3::ReadForDecoder(void* destination, unsigned long n) {
    const uint32_t at = stream->Position();
    const uint32_t end = dataEnd ? dataEnd : stream->dataSize ? stream->dataSize : UINT32_MAX;
    if (at >= end) return 0;
    n = std::min<unsigned long>({n, end - at, 1u << 20});
    return long(stream->Read(destination, uint32_t(n)));
}

// Offsets count from dataStart: with dataStart 4096, an absolute offset of 100 moves the stream to
// 4196 and returns 100. Seeks relative to the end give -1.
long oxAudioCodecMP3::SeekForDecoder(long offset, int whence) {
    long base = 0;
    if (whence == SEEK_CUR)
        base = long(stream->Position()) - long(dataStart);
    else if (whence != SEEK_SET)
        return -1;
    const long target = base + offset;
    if (target < 0 || uint64_t(target) + dataStart > UINT32_MAX) return -1;
    if (!stream->SeekTo(uint32_t(target) + dataStart)) return -1;
    return target;
}

const int16_t* oxAudioCodecMP3::Decode(int32_t& frames, bool& end) {
    frames = 0;
    end = false;
    if (!handle_) {
        end = true;
        return nullptr;
    }
    const int16_t* result = nullptr;
    const int32_t channels = format.channels;
    for (int attempt = 0; attempt < 4; ++attempt) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int status = mpg123_decode_frame(handle_, &number, &audio, &bytes);
        // libmpg123 can announce a format before it delivers samples, so this case asks again,
        // within the four attempts.
        if (status == MPG123_NEW_FORMAT && bytes == 0) continue;
        if (status == MPG123_OK || status == MPG123_NEW_FORMAT) {
            errors_ = 0;
            long rate = 0;
            int decoded = 0, encoding = 0;
            mpg123_getformat(handle_, &rate, &decoded, &encoding);
            if (decoded != channels || !audio) break;
            // For stereo, 4608 bytes are 4608 / 2 / 2 = 1152 frames. The clamp keeps a plane from
            // running into the next one.
            const int32_t count = int32_t(std::min<size_t>(bytes / 2 / size_t(channels), kFrameSamples));
            const auto* samples = reinterpret_cast<const int16_t*>(audio);
            // Interleaved samples become planes: frame 5 of channel 1 goes from index 11 to 1152 +
            // 5 = 1157.
            for (int32_t i = 0; i < count; ++i)
                for (int32_t c = 0; c < channels; ++c)
                    std::memcpy(&output_[c * kFrameSamples + i], &samples[size_t(i) * channels + c], 2);
            if (mode == 1 && channels >= 2) DownmixToMono(output_, count, kFrameSamples);
            frames = count;
            result = output_;
            break;
        }
        // Any successful frame resets the count, so only the eighth failure in a row ends the
        // data; earlier ones return null with `end` false.
        if (status == MPG123_DONE || ++errors_ >= kMaxDecodeErrors) {
            end = true;
            break;
        }
        break;  // a frame that failed: nothing this time, the next call goes on
    }
    // A restart delivers no samples in this call; the next one decodes from dataStart. If the
    // decoder cannot be reopened, `end` stays true.
    if (end && loop) {
        const uint32_t start = dataStart;
        if (InitDecoder(start)) end = false;
    }
    return result;
}
