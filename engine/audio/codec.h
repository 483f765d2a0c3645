// Codecs: a sound's bytes reach a codec through a stream of windows that a refill function hands out; the
// codec manager asks each registered codec whether it knows the data and returns an opened one, which then
// reports the format and delivers the sound block by block as planar 16-bit samples (channel c at c x block
// samples). The RIFF WAVE reading, the PCM and MS-ADPCM codecs and the fade ramp of the sources live here;
// the MP3 codec is in codec_mp3.h.
#pragma once

#include <cstdint>

#include "engine/audio/oxaudio.h"

// Little-endian reads of sound file fields.
inline uint16_t oxAudioLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t oxAudioLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- Streams --------------------------------------------------------------------------------------------

// What a refill function is asked: a byte position (or -1 for the window after the present one); it answers
// with the window's bytes and their count in `size` (null and 0 at the end of the data).
struct oxAudioStreamRequest {
    void* context = nullptr;
    int32_t position = -1;
    uint32_t size = 0;
};
using oxAudioRefill = const uint8_t* (*)(oxAudioStreamRequest& request);

class oxAudioStream : public oxAudioObject {
  public:
    // Copies up to n bytes; the number copied (fewer at the end of the data).
    uint32_t Read(void* destination, uint32_t n);
    // Asks the refill function for the window at `position`; false when the data cannot be sought.
    bool Seek(uint32_t position);
    // Moves the cursor when the position lies in the present window, seeks otherwise.
    bool SeekTo(uint32_t position);
    uint32_t Position() const { return bufferPosition + cursor; }

    int32_t mark = 0;  // above 0: MP3 data wrapped in a WAVE file
    uint32_t bufferPosition = 0;
    uint32_t cursor = 0;
    uint32_t bufferSize = 0;
    const uint8_t* buffer = nullptr;
    oxAudioRefill refill = nullptr;
    void* context = nullptr;
    bool seekable = true;
    // Bytes of the whole sound: chunk sizes and counts read from the data are clamped to it.
    uint32_t dataSize = 0;
};

// ---- Codecs ---------------------------------------------------------------------------------------------

struct oxAudioFormat {
    int32_t channels = 0;
    int32_t block = 0;  // frames a Decode delivers at most, and the distance between channel planes
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t frameCount = 0;
    float duration = 0.0f;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t markerCount = 0;
    int32_t* markers = nullptr;  // frame positions, sorted
    uint32_t end = 0;            // end of the RIFF content (0 for raw data)
};

class oxAudioCodec : public oxAudioObject {
  public:
    static constexpr int kNameSize = 32;

    explicit oxAudioCodec(const char* codecName);

    // A new, empty codec of the same kind; null when the heap has no room.
    virtual oxAudioCodec* Create() = 0;
    virtual bool CanDecode(oxAudioStream* stream, int32_t mode) = 0;
    // Reads the headers and fills the format; the stream then stands at the first sample.
    virtual bool Open(oxAudioStream* stream, int32_t mode) = 0;
    // Positions the stream at a frame; the frame actually reached.
    virtual int32_t Seek(int32_t frame) = 0;
    // The next block (planar, channel c at c x format.block) and its frame count; `end` when the data is
    // exhausted. Null with 0 frames when nothing came.
    virtual const int16_t* Decode(int32_t& frames, bool& end) = 0;

    char name[kNameSize] = {};
    oxAudioStream* stream = nullptr;
    int32_t mode = 0;  // 1: the first two channels are mixed into channel 0
    oxAudioFormat format;
    bool loop = false;  // set by the source while repeats remain: the end of the data wraps to its start
};

// Channel 0 becomes (channel 0 + channel 1) / 2 (truncated) for `frames` frames; planes `block` apart.
void DownmixToMono(int16_t* samples, int32_t frames, int32_t block);

// ---- RIFF -----------------------------------------------------------------------------------------------

constexpr uint32_t oxRiffId(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

struct oxRiffChunk {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t position = 0;  // of the content
    oxAudioStream* stream = nullptr;
};

struct oxRiffFile {
    oxAudioStream* stream = nullptr;
    oxRiffChunk chunk;
    uint32_t form = 0;
};

// Reads the header at the stream's position. Sizes are clamped to the data.
bool ReadRiffHeader(oxAudioStream* stream, oxRiffFile& file);
bool IsRiffWave(const oxRiffFile& file);
bool FindChunk(oxRiffFile& file, uint32_t id, oxRiffChunk& chunk);
// The next chunk of `id` after `chunk` (which receives it).
bool FindNextChunk(oxRiffFile& file, uint32_t id, oxRiffChunk& chunk);
// The chunk's whole content into `destination` (chunk.size bytes); true when every byte came.
bool ReadChunk(const oxRiffChunk& chunk, void* destination);

// Cue points and loop labels of a WAVE file: fills the loop and the marker count, and writes the markers into
// `markers` (room for `capacity`). `frameCount` is the sound's length (the loop when none is labelled).
struct oxAudioCuePoints {
    int32_t markerCount = 0;
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
};
// The number of cue points of the file (0 without a "cue " chunk), clamped to the chunk.
int32_t CountCuePoints(oxRiffFile& file);
oxAudioCuePoints ReadCuePoints(oxRiffFile& file, int32_t frameCount, int32_t* markers, int32_t capacity);

// ---- WAVE codecs ----------------------------------------------------------------------------------------

class oxAudioCodecWav : public oxAudioCodec {
  public:
    using oxAudioCodec::oxAudioCodec;
    ~oxAudioCodecWav() override;

    uint32_t dataStart = 0;
    uint32_t dataEnd = 0;
    uint32_t averageBytesPerSecond = 0;
    uint32_t blockAlign = 0;

  protected:
    // Finds "data", counts the cue points and takes one heap block of the markers followed by `outputBytes`
    // of output; false when something is missing.
    bool OpenData(oxRiffFile& file, uint32_t outputBytes);
    // Reads the cue points once the frame count is known.
    void ReadLoopAndMarkers(oxRiffFile& file);
    void* block_ = nullptr;
    int16_t* output_ = nullptr;
    int32_t cueCount_ = 0;
};

class oxAudioCodecWavEx : public oxAudioCodecWav {
  public:
    using oxAudioCodecWav::oxAudioCodecWav;
};

// Uncompressed 16-bit WAVE ("fmt " of 16 bytes, tag 1).
class oxAudioCodecWavPCM : public oxAudioCodecWav {
  public:
    static constexpr int32_t kBlockFrames = 512;
    oxAudioCodecWavPCM() : oxAudioCodecWav("PCM") {}
    oxAudioCodec* Create() override;
    bool CanDecode(oxAudioStream* stream, int32_t mode) override;
    bool Open(oxAudioStream* stream, int32_t mode) override;
    int32_t Seek(int32_t frame) override;
    const int16_t* Decode(int32_t& frames, bool& end) override;
};

// Microsoft ADPCM ("fmt " of 50 bytes, tag 2, seven coefficient pairs), one or two channels.
class oxAudioCodecWavMS_ADPCM : public oxAudioCodecWavEx {
  public:
    oxAudioCodecWavMS_ADPCM() : oxAudioCodecWavEx("MS-ADPCM") {}
    oxAudioCodec* Create() override;
    bool CanDecode(oxAudioStream* stream, int32_t mode) override;
    bool Open(oxAudioStream* stream, int32_t mode) override;
    int32_t Seek(int32_t frame) override;
    const int16_t* Decode(int32_t& frames, bool& end) override;

    int32_t samplesPerBlock = 0;
    int16_t coefficients[7][2] = {};

  private:
    uint8_t* blockBytes_ = nullptr;  // one encoded block, behind the output in the heap block
};

// ---- Fades ----------------------------------------------------------------------------------------------

struct oxAudioFade {
    enum : int32_t { kNone = 0, kIn = 1, kOut = 2 };
    // `now` is the library's frame time; a duration of 0 ends any fade.
    void FadeIn(float seconds, float now);
    void FadeOut(float seconds, float now);
    void FadeIn(float seconds);
    void FadeOut(float seconds);
    // The level at `now`; the fade ends (state none) when it passes 0 or 1.
    float Evaluate(float now);

    int32_t state = kNone;
    float duration = 0.0f;
    float start = 0.0f;
    float level = 0.0f;

  private:
    void Start(int32_t newState, float seconds, float now);
};

// The library's registration: PCM, MS-ADPCM and MP3 prototypes into the first free slots.
void oxAudioRegisterCodecs(oxAudioCodecManager* manager);
