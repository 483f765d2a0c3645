/*
 * Turns speaker configurations into a channel count and mask, and runs an output device that makes
 * no sound. Open fixes the layout, and the buffer size follows from it; WriteBlock then records
 * blocks in a list, and playback time passes when Advance moves the cursor. One mutex guards this
 * state between the writing thread and the controlling one. Two events, set after the mutex is
 * released, wake whoever waits for a crossed block or a new write.
 */
#include "compat/audio/audio_device.h"

#include <algorithm>
#include <cstring>

namespace compat {

SpeakerLayout LayoutOfSpeakers(SpeakerConfig speakers) {
    switch (speakers) {
        case SpeakerConfig::Headphone:
        case SpeakerConfig::Stereo:
            return {2, 0x3};
        case SpeakerConfig::Mono:
            return {1, 0x4};
        case SpeakerConfig::Quad:
            // The mask names four speakers (0x1 + 0x2 + 0x10 + 0x20 = 0x33) while two channels are
            // opened, so never derive the count from the mask bits.
            return {2, 0x33};
        case SpeakerConfig::Surround:
            return {2, 0x107};
        case SpeakerConfig::FivePointOne:
            return {6, 0x3F};
        case SpeakerConfig::SevenPointOne:
        case SpeakerConfig::SevenPointOneSurround:
            return {8, 0x63F};
        case SpeakerConfig::DirectOut:
            break;
    }
    return {1, 0};
}

SpeakerLayout CaptureAudioDevice::Open(int rate, int /*wantedChannels*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse_ || rate <= 0) return {};
    rate_ = rate;
    layout_ = LayoutOfSpeakers(speakers_);
    playCursor_ = 0;
    playing_ = false;
    return layout_;
}

bool CaptureAudioDevice::WaitNotification(uint32_t timeoutMs) {
    return notification_.Wait(timeoutMs);
}

bool CaptureAudioDevice::Lost() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

uint32_t CaptureAudioDevice::PlayCursor() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playCursor_;
}

void CaptureAudioDevice::SetPlayCursor(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t size = BufferBytes();
    playCursor_ = size ? bytes % size : 0;
}

bool CaptureAudioDevice::WriteBlock(uint32_t offset, const int16_t* samples, uint32_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t size = BufferBytes();
        // Testing the offset first keeps size - offset from wrapping below zero. Before a
        // successful Open the size is 0, so only an empty write at offset 0 passes.
        if (offset > size || bytes > size - offset || bytes % 2 != 0) return false;
        written_.push_back({offset, std::vector<int16_t>(samples, samples + bytes / 2)});
    }
    wrote_.Set();
    return true;
}

void CaptureAudioDevice::Clear() {}

bool CaptureAudioDevice::Play() {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = !lost_;
    return playing_;
}

void CaptureAudioDevice::SetSpeakers(SpeakerConfig speakers) {
    std::lock_guard<std::mutex> lock(mutex_);
    speakers_ = speakers;
}

void CaptureAudioDevice::SetRefuseOpen(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = refuse;
}

void CaptureAudioDevice::SetLost(bool lost) {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = lost;
    if (lost) playing_ = false;
}

void CaptureAudioDevice::Advance(uint32_t frames) {
    bool crossed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t size = BufferBytes();
        if (!playing_ || size == 0) return;
        const uint32_t block = size / kBlockCount;
        uint64_t bytes = uint64_t(frames) * uint32_t(layout_.channels) * 2;
        uint64_t cursor = playCursor_;
        // With six channels a block is 12288 bytes: from cursor 12000, 24 frames add 288 bytes and
        // just reach the boundary, which counts as crossed. Several boundaries passed in one call
        // still give one signal.
        crossed = (cursor % block) + bytes >= block;
        playCursor_ = uint32_t((cursor + bytes) % size);
    }
    if (crossed) notification_.Set();
}

std::vector<CaptureAudioDevice::Block> CaptureAudioDevice::Written(bool take) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!take) return written_;
    // Taking the list also resets WrittenCount, so a later WaitWritten counts from here.
    std::vector<Block> blocks;
    blocks.swap(written_);
    return blocks;
}

size_t CaptureAudioDevice::WrittenCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_.size();
}

bool CaptureAudioDevice::WaitWritten(size_t count, uint32_t timeoutMs) {
    Deadline deadline(timeoutMs);
    for (;;) {
        if (WrittenCount() >= count) return true;
        uint32_t left = deadline.Remaining();
        if (left == 0) return false;
        // The count decides, not the event; the 50 ms cap has it read again even if another waiter
        // used up the signal.
        wrote_.Wait(std::min<uint32_t>(left, 50));
    }
}

bool CaptureAudioDevice::Playing() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_;
}

}  // namespace compat
