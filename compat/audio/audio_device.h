// Sound output devices: a looping 16-bit buffer of four blocks of 1024 frames that the device plays
// round and round, a play cursor, and a notification each time the play cursor crosses a block boundary.
// The engine's output thread writes the block ahead of the one playing.
//
// Two backends: SDL audio (any driver SDL has, "dummy" and "disk" among them when headless), and a
// capture device that plays only when told to and keeps every block written, for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/sys/sync.h"

namespace compat {

// What a sound system reports about its speakers.
enum class SpeakerConfig {
    Headphone,
    Mono,
    Quad,
    Stereo,
    Surround,
    FivePointOne,
    SevenPointOne,
    SevenPointOneSurround,
    DirectOut,
};

// Channels opened and the channel mask (bits of the device order: front left 0x1, front right 0x2,
// centre 0x4, low-frequency 0x8, back left 0x10, back right 0x20, ...). Channels 0: no device.
struct SpeakerLayout {
    int channels = 0;
    uint32_t mask = 0;
};

// The channels and mask a speaker configuration is opened with: quad and surround open two channels.
SpeakerLayout LayoutOfSpeakers(SpeakerConfig speakers);

class AudioDevice {
  public:
    static constexpr uint32_t kBlockFrames = 1024;
    static constexpr uint32_t kBlockCount = 4;

    virtual ~AudioDevice() = default;

    // Opens the device at `rate` frames per second with the channel count the game's speaker setting
    // asks for (the device may choose another). The buffer is silent and not playing yet.
    virtual SpeakerLayout Open(int rate, int wantedChannels) = 0;
    // The name of the driver in use ("disk", "dummy", "capture", ...); "none" before Open.
    virtual const char* DriverName() const = 0;
    // Why the last Open failed: which driver and the backend's own reason; empty when it did not fail or
    // the backend gives no reason.
    virtual const char* Failure() const { return ""; }

    // Waits until the play cursor crosses a block boundary; false on time-out. The notification is an
    // auto-reset event: crossings while nobody waits count once.
    virtual bool WaitNotification(uint32_t timeoutMs) = 0;
    // The device stopped on its own (unplugged, driver gone): it will not play again.
    virtual bool Lost() = 0;

    // Bytes from the buffer's start; the buffer is kBlockCount blocks of channels x kBlockFrames x 2 bytes.
    virtual uint32_t PlayCursor() = 0;
    virtual void SetPlayCursor(uint32_t bytes) = 0;
    // Copies `bytes` of samples into the buffer at `offset`. Refused (false) when the range leaves the
    // buffer.
    virtual bool WriteBlock(uint32_t offset, const int16_t* samples, uint32_t bytes) = 0;
    virtual void Clear() = 0;
    // Starts playing the buffer round and round.
    virtual bool Play() = 0;
};

// The SDL backend. Opening fails when SDL has no audio driver that works.
std::unique_ptr<AudioDevice> MakeSdlAudioDevice();

// A device that plays only when the test moves its play cursor, and keeps every block written.
class CaptureAudioDevice : public AudioDevice {
  public:
    struct Block {
        uint32_t offset;
        std::vector<int16_t> samples;
    };

    explicit CaptureAudioDevice(SpeakerConfig speakers = SpeakerConfig::FivePointOne) : speakers_(speakers) {}

    SpeakerLayout Open(int rate, int wantedChannels) override;
    const char* DriverName() const override { return "capture"; }
    bool WaitNotification(uint32_t timeoutMs) override;
    bool Lost() override;
    uint32_t PlayCursor() override;
    void SetPlayCursor(uint32_t bytes) override;
    bool WriteBlock(uint32_t offset, const int16_t* samples, uint32_t bytes) override;
    void Clear() override;
    bool Play() override;

    // Test controls. Open fails while `refuse` is set; a lost device reports itself stopped.
    void SetSpeakers(SpeakerConfig speakers);
    void SetRefuseOpen(bool refuse);
    void SetLost(bool lost);
    // Moves the play cursor on by `frames`, signalling each block boundary crossed.
    void Advance(uint32_t frames);
    // The blocks written so far (and, with take, forgets them).
    std::vector<Block> Written(bool take = false);
    size_t WrittenCount();
    // Waits until at least `count` blocks were written; false after `timeoutMs`.
    bool WaitWritten(size_t count, uint32_t timeoutMs);
    int Rate() const { return rate_; }
    int Channels() const { return layout_.channels; }
    bool Playing();

  private:
    uint32_t BufferBytes() const { return uint32_t(layout_.channels) * kBlockFrames * 2 * kBlockCount; }

    std::mutex mutex_;
    Event notification_{false};
    Event wrote_{false};
    SpeakerConfig speakers_;
    SpeakerLayout layout_;
    int rate_ = 0;
    bool refuse_ = false;
    bool lost_ = false;
    bool playing_ = false;
    uint32_t playCursor_ = 0;
    std::vector<Block> written_;
};

}  // namespace compat
