// Full-motion movies over libavformat and libavcodec: whatever container and codec libavformat probes,
// decoded one frame at a time into two sets of 4:2:0 planes (Y, Cb, Cr with their pitches), paced by a
// steady clock at the stream's frame rate, with one audio stream resampled to the output's rate and
// channel count for a sound module to pull.
//
// The frame protocol the renderer follows: Wait says whether the current frame is due; DoFrame decodes
// it; ShouldSkip says the renderer is over one frame late, so it may NextFrame and DoFrame again;
// NextFrame moves to the next frame number (back to 1 after the last). DoFrame writes the current frame
// into the plane set of the number NextFrame moves to, so the set the renderer copies after NextFrame
// (chosen by the parity of the new number) is the frame just decoded, and the other set still holds the
// one drawn before.
//
// One thread drives the frames; the sound is pulled from another (ReadSound, SetVolume and Pause may be
// called from any thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace compat {

// Bytes a movie is read from when it is not a file.
class MovieSource {
  public:
    virtual ~MovieSource() = default;
    // Up to `size` bytes; 0 at the end, negative on an error.
    virtual int Read(uint8_t* into, int size) = 0;
    // Moves to `offset` from the start, the current place or the end (SEEK_SET, SEEK_CUR, SEEK_END); the
    // new place, or negative when it cannot.
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    // The whole size, negative when unknown.
    virtual int64_t Size() = 0;
};

// A source over bytes in memory (not copied: they outlive the movie).
class MemoryMovieSource final : public MovieSource {
  public:
    MemoryMovieSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int Read(uint8_t* into, int size) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Size() override { return int64_t(size_); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One plane of a frame set: `height` rows of `width` bytes, rows `pitch` bytes apart.
struct MoviePlane {
    const uint8_t* data = nullptr;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct MovieFrameSet {
    MoviePlane y, cb, cr;
};

// Copies a plane into rows `pitch` bytes apart, one row at a time (at most `rows` rows and `pitch` bytes a
// row): the copy into a locked texture, whose pitch is the device's.
void CopyPlaneRows(const MoviePlane& plane, uint8_t* into, uint32_t pitch, uint32_t rows);

// What the sound of a movie is made into.
struct MovieSoundFormat {
    static constexpr uint32_t kNoTrack = 0xFFFF;
    uint32_t track = kNoTrack;  // the n-th audio stream of the file; kNoTrack: silent
    int32_t rate = 44100;
    int32_t channels = 2;
};

class Movie {
  public:
    static constexpr int kTracks = 12;
    static constexpr int32_t kUnitVolume = 32768;  // a track's volume that plays the sound as it is

    // Microseconds of a steady clock; the default is the system's monotonic clock.
    using Clock = int64_t (*)(void* user);

    // Opens a file, or the bytes of `source` (kept by the movie). Null with the reason in `error` when
    // libavformat cannot read it, it has no video stream, its codec cannot be opened or its frames are not
    // 4:2:0 planes of an even size.
    static std::unique_ptr<Movie> Open(const char* path, const MovieSoundFormat& sound, std::string* error);
    static std::unique_ptr<Movie> Open(std::unique_ptr<MovieSource> source, const MovieSoundFormat& sound,
                                       std::string* error);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    // The current frame, 1 to FrameCount.
    uint32_t FrameNumber() const { return frameNumber_; }
    // The frames of the stream: from its header or its duration, and lowered to the frames there are when
    // the stream ends early.
    uint32_t FrameCount() const { return frameCount_; }
    double FramesPerSecond() const { return fps_; }
    // The audio stream chosen plays.
    bool HasSound() const { return audioCodec_ != nullptr; }
    // Frames that could not be decoded (the previous picture stays).
    uint32_t DecodeErrors() const { return decodeErrors_; }

    // Pacing. Pausing stops the clock (and the sound); resuming goes on from where it stopped.
    void Pause(bool paused);
    bool Paused() const { return paused_.load(std::memory_order_relaxed); }
    // True while the current frame is not due yet.
    bool Wait();
    // True when the current frame is over one frame late.
    bool ShouldSkip();
    void SetClock(Clock clock, void* user);

    // Decodes the current frame (once per frame number). False when it could not be had.
    bool DoFrame();
    void NextFrame();
    // Plane set 0 or 1.
    const MovieFrameSet& FrameSet(uint32_t parity) const { return sets_[parity & 1]; }

    // Sound: a track's volume (kUnitVolume plays it as it is; 0 silences it); the chosen stream plays at
    // the volume of track 0.
    void SetVolume(int track, int32_t volume);
    int32_t Volume(int track) const;
    // Up to `frames` interleaved frames of the output's channel count at its rate; fewer (0 while paused)
    // when the decoder has not got that far.
    uint32_t ReadSound(float* into, uint32_t frames);
    // Frames of sound decoded and not yet read.
    uint32_t SoundQueued() const;
    const MovieSoundFormat& SoundFormat() const { return sound_; }

  private:
    struct Parts;
    Movie();
    bool Start(const MovieSoundFormat& sound, std::string* error);
    int64_t Now() const;
    int64_t DueTime(uint64_t index) const;
    // Reads packets until a video frame comes out (audio packets met on the way are decoded); false at
    // the end of the stream.
    bool DecodeVideoFrame();
    void DecodeAudioPacket();
    void PushSound();
    void CopyFrame(uint32_t set);
    bool Rewind();

    std::unique_ptr<Parts> parts_;
    void* audioCodec_ = nullptr;  // non-null when a sound stream is open
    uint32_t width_ = 0, height_ = 0;
    uint32_t frameNumber_ = 1, frameCount_ = 0;
    uint32_t decodedFrame_ = 0;  // the frame number DoFrame last decoded, 0 none
    uint32_t decodeErrors_ = 0;
    double fps_ = 0.0;
    int64_t framePeriodUs_ = 0;
    MovieFrameSet sets_[2];
    std::vector<uint8_t> planes_[2];

    Clock clock_ = nullptr;
    void* clockUser_ = nullptr;
    int64_t startUs_ = 0;
    int64_t pausedAtUs_ = 0;
    uint64_t frameIndex_ = 0;  // frames shown since the start, for pacing
    std::atomic<bool> paused_{false};
    bool clockStarted_ = false;

    MovieSoundFormat sound_;
    std::atomic<int32_t> volumes_[kTracks];
    mutable std::mutex soundLock_;
    std::vector<float> soundQueue_;  // interleaved
    size_t soundRead_ = 0;
};

}  // namespace compat
