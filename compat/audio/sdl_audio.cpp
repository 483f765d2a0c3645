// The SDL backend: SDL's callback plays the four-block buffer round and round, one callback of 1024
// frames at a time, and signals the notification at each block boundary it passes.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "compat/audio/audio_device.h"
#include "compat/sys/sdl_lock.h"

namespace compat {
namespace {

// SDL's orders for 4, 6 and 8 channels are those of the device order (FL FR BL BR; FL FR C LFE BL BR;
// ... SL SR), so the mask follows from the count.
SpeakerLayout LayoutOfChannels(int channels) {
    // Any other count gives channels 0, which Open takes as a sign to ask again for two.
    switch (channels) {
        case 1:
            return {1, 0x4};
        case 2:
            return {2, 0x3};
        case 4:
            return {4, 0x33};
        case 6:
            return {6, 0x3F};
        case 8:
            return {8, 0x63F};
        default:
            return {};
    }
}

// The owner's calls and SDL's audio thread meet in buffer_ and playCursor_, which mutex_ guards.
// The callback touches nothing else but the notification, so id_, layout_ and the text fields are
// used without the lock and belong to the owner's side.
class SdlAudioDevice : public AudioDevice {
  public:
    ~SdlAudioDevice() override { Close(); }

    SpeakerLayout Open(int rate, int wantedChannels) override {
        // Reopening starts from a closed device, so no callback is running while the buffer is
        // replaced below.
        Close();
        failure_[0] = '\0';
        if (rate <= 0) return {};
        {
            ScopedLock sdl(SdlStateLock());
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                const char* asked = SDL_getenv("SDL_AUDIODRIVER");
                if (asked && *asked)
                    std::snprintf(failure_, sizeof(failure_),
                                  "audio driver \"%s\" (SDL_AUDIODRIVER) failed: %s", asked, SDL_GetError());
                else
                    std::snprintf(failure_, sizeof(failure_), "no audio driver started: %s", SDL_GetError());
                return {};
            }
            // Records that this object holds one count on the audio subsystem, so that Close gives
            // back exactly one, also when no device opens afterwards.
            subsystem_ = true;
        }
        // A count outside 1 to 8 falls back to stereo: 0 and 9 both become 2.
        int wanted = wantedChannels >= 1 && wantedChannels <= 8 ? wantedChannels : 2;
        SDL_AudioSpec have{};
        // SDL may change just the channel count here; rate and sample format stay as asked, with
        // SDL converting where the hardware differs. The count obtained comes back in `have`, and
        // the layout must be built from that, not from `wanted`.
        id_ = OpenWith(rate, wanted, SDL_AUDIO_ALLOW_CHANNELS_CHANGE, have);
        // The interleave has no positions for 3, 5 or 7 channels: ask for two, exactly.
        if (id_ != 0 && !LayoutOfChannels(have.channels).channels) {
            SDL_CloseAudioDevice(id_);
            id_ = OpenWith(rate, 2, 0, have);
        }
        // Catches a failure of either attempt. The reason is copied before Close, whose own SDL
        // calls could replace the error text.
        if (id_ == 0) {
            const char* driver = SDL_GetCurrentAudioDriver();
            std::snprintf(failure_, sizeof(failure_), "audio driver \"%s\" opened no device: %s",
                          driver ? driver : "unknown", SDL_GetError());
            Close();
            return {};
        }
        const char* driver = SDL_GetCurrentAudioDriver();
        std::snprintf(driver_, sizeof(driver_), "%s", driver ? driver : "unknown");
        layout_ = LayoutOfChannels(have.channels);
        std::lock_guard<std::mutex> lock(mutex_);
        buffer_.assign(size_t(layout_.channels) * kBlockFrames * kBlockCount, 0);
        playCursor_ = 0;
        return layout_;
    }

    const char* DriverName() const override { return id_ ? driver_ : "none"; }
    const char* Failure() const override { return failure_; }

    bool WaitNotification(uint32_t timeoutMs) override { return notification_.Wait(timeoutMs); }

    // A device never opened counts as lost; one that is open but still paused does not.
    bool Lost() override { return id_ == 0 || SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }

    uint32_t PlayCursor() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return playCursor_;
    }

    void SetPlayCursor(uint32_t bytes) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t size = uint32_t(buffer_.size() * 2);
        playCursor_ = size ? bytes % size : 0;
    }

    bool WriteBlock(uint32_t offset, const int16_t* samples, uint32_t bytes) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t size = uint32_t(buffer_.size() * 2);
        // The offset must be even as well, because the copy below addresses the buffer in 16-bit
        // samples.
        if (offset > size || bytes > size - offset || offset % 2 != 0 || bytes % 2 != 0) return false;
        std::memcpy(buffer_.data() + offset / 2, samples, bytes);
        return true;
    }

    void Clear() override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::fill(buffer_.begin(), buffer_.end(), int16_t(0));
    }

    bool Play() override {
        if (id_ == 0) return false;
        // SDL opens devices paused, so the callback starts only here; the owner can fill the
        // buffer beforehand.
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

  private:
    SDL_AudioDeviceID OpenWith(int rate, int channels, int allowed, SDL_AudioSpec& have) {
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16LSB;
        want.channels = Uint8(channels);
        // One callback asks for as many frames as a block holds, which keeps the notifications one
        // block apart.
        want.samples = Uint16(kBlockFrames);
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = this;
        return SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
    }

    void Close() {
        if (id_ != 0) {
            // Call this without holding mutex_: the callback takes that mutex, and closing waits
            // for the callback, so the two would deadlock. The device also has to go before the
            // subsystem it runs on.
            SDL_CloseAudioDevice(id_);  // waits for the callback to return
            id_ = 0;
        }
        if (subsystem_) {
            ScopedLock sdl(SdlStateLock());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
        }
    }

    static void SDLCALL Callback(void* self, Uint8* stream, int length) {
        static_cast<SdlAudioDevice*>(self)->Feed(stream, length);
    }

    // Copies the next `length` bytes of the buffer from the play cursor on, wrapping at its end.
    void Feed(Uint8* stream, int length) {
        bool crossed = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint32_t size = uint32_t(buffer_.size() * 2);
            if (size == 0) {
                // SDL expects the whole stream to be filled, so an empty buffer plays as silence.
                std::memset(stream, 0, size_t(length));
                return;
            }
            const uint32_t block = size / kBlockCount;
            const auto* bytes = reinterpret_cast<const Uint8*>(buffer_.data());
            uint32_t left = uint32_t(length);
            while (left > 0) {
                // Each pass stops at the buffer's end. In stereo the buffer is 16384 bytes and a
                // block 4096: a 4096-byte request at cursor 14336 copies 2048 bytes, wraps to 0
                // and copies 2048 more. The first pass reaches a boundary, and |= keeps that
                // through the second, which does not.
                uint32_t n = std::min(left, size - playCursor_);
                std::memcpy(stream, bytes + playCursor_, n);
                crossed |= (playCursor_ % block) + n >= block;
                stream += n;
                left -= n;
                playCursor_ = (playCursor_ + n) % size;
            }
        }
        // Signalled after the lock is released, so the woken thread can read the cursor and write
        // its block without waiting for this one.
        if (crossed) notification_.Set();
    }

    SDL_AudioDeviceID id_ = 0;
    bool subsystem_ = false;
    char driver_[64] = "none";
    char failure_[320] = "";
    SpeakerLayout layout_;
    std::mutex mutex_;
    std::vector<int16_t> buffer_;
    uint32_t playCursor_ = 0;
    Event notification_{false};
};

}  // namespace

std::unique_ptr<AudioDevice> MakeSdlAudioDevice() {
    return std::make_unique<SdlAudioDevice>();
}

}  // namespace compat
