// MPEG audio Layer III: raw streams (an ID3v2 tag skipped, then the first byte where a Layer III frame
// header starts) or data wrapped in a WAVE file (format tag 0x55). libmpg123 decodes the frames, reading the
// codec's stream; each Decode delivers one MPEG frame.
#pragma once

#include <cstdint>

#include "engine/audio/codec.h"

struct mpg123_handle_struct;

// The fields of a four-byte MPEG audio frame header that the codec uses.
struct oxAudioMp3Header {
    int32_t version = 0;    // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int32_t layer = 0;      // 1, 2 or 3
    int32_t rateIndex = 0;  // 0..2
    int32_t mode = 0;       // 3: single channel
    int32_t sampleRate = 0;
    int32_t channels = 0;
};
// False for bytes that are not a valid header (no sync, reserved version or layer, bad bit-rate or rate).
bool oxAudioParseMp3Header(const uint8_t* bytes, oxAudioMp3Header& header);
// The sample rate of a version (1, 2, 3) and rate index; 22050 for any other index.
int32_t oxAudioMp3SampleRate(int32_t version, int32_t rateIndex);
// Where the frames of a raw stream start after an ID3v2 tag of these ten bytes (0 when there is none).
uint32_t oxAudioId3v2Size(const uint8_t* bytes, uint32_t available);

class oxAudioCodecMP3 : public oxAudioCodecWavEx {
  public:
    static constexpr int32_t kFrameSamples = 1152;

    oxAudioCodecMP3() : oxAudioCodecWavEx("MPEG Layer 3") {}
    ~oxAudioCodecMP3() override;
    oxAudioCodec* Create() override;
    bool CanDecode(oxAudioStream* stream, int32_t mode) override;
    bool Open(oxAudioStream* stream, int32_t mode) override;
    // MP3 data is not sought by frame.
    int32_t Seek(int32_t frame) override { return frame; }
    const int16_t* Decode(int32_t& frames, bool& end) override;

    // The decoder's view of the stream: bytes from the data start to the data end.
    long ReadForDecoder(void* destination, unsigned long n);
    long SeekForDecoder(long offset, int whence);

  private:
    bool OpenWave();
    bool OpenRaw();
    // The decoder on the stream from `start`; false when no Layer III frame header is there.
    bool InitDecoder(uint32_t start);
    void CloseDecoder();

    mpg123_handle_struct* handle_ = nullptr;
    oxAudioMp3Header header_;
    int32_t errors_ = 0;  // frames in a row that failed to decode
};
