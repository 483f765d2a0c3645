// Animation blocks, sampled in place: a header (channel count, play lengths once and looping), then the
// channels, each a run of key tracks (rotation, translation, scale) for one bone, or a two-bone IK
// channel. Keys may be quantised (48-bit quaternions, 16-bit vectors with a range, 16-bit key times) and
// interpolated linearly or by splines. A block from outside is checked once with oxAnmValidateAnimation;
// sampling then trusts it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/anim/clip/anm_transform.h"

enum : uint16_t {
    kAnmChannelRotation = 0x1,
    kAnmChannelTranslation = 0x2,
    kAnmChannelScale = 0x4,
    kAnmChannelTypeMask = 0xFFF8,
};

enum : uint16_t {
    kAnmChannelBone = 0,
    kAnmChannelIk = 8,
    kAnmChannelRoot = 0x10,
};

enum : uint16_t {
    kAnmTrack16BitTimes = 0x0001,
    kAnmTrackEncodingMask = 0x0006,
    kAnmTrackNegateFirstOnWrap = 0x0008,
    kAnmTrackRelative = 0x0010,
    kAnmTrackKindMask = 0x00E0,
    kAnmTrackWrapBefore = 0x0200,
    kAnmTrackWrapAfter = 0x0400,
};

enum : uint16_t {
    kAnmKindLinear = 0x00,
    kAnmKindTcb = 0x20,
    kAnmKindSmooth = 0x80,
};

// A view of an animation block.
struct oxAnmAnimation {
    const uint8_t* block = nullptr;

    static constexpr uint32_t kHeaderSize = 20;
    uint32_t ChannelCount() const;
    float OnceLength() const;
    float LoopLength() const;
    const uint8_t* FirstChannel() const { return block + kHeaderSize; }
};

// A channel: flags, level, byte size, bone id, then its tracks.
struct oxAnmChannel {
    const uint8_t* data = nullptr;

    uint16_t Flags() const;
    uint16_t Type() const { return Flags() & kAnmChannelTypeMask; }
    uint16_t Level() const;
    uint32_t Size() const;
    uint32_t BoneId() const;
    const uint8_t* Next() const { return data + Size(); }
};

// A key track: key count, flags, duration, times, values.
struct oxAnmKeyPair {
    uint32_t from = 0;
    uint32_t to = 0;
    float ratio = 0;
};

enum EAnmTrackType { kAnmTrackRotation, kAnmTrackVector, kAnmTrackFloat };

uint32_t oxAnmTrackKeyCount(const uint8_t* track);
uint16_t oxAnmTrackFlags(const uint8_t* track);
float oxAnmTrackDuration(const uint8_t* track);
// Where the track's values start, and where the next track starts.
const uint8_t* oxAnmTrackValues(const uint8_t* track, EAnmTrackType type);
const uint8_t* oxAnmTrackEnd(const uint8_t* track, EAnmTrackType type);
// The keys around a time and the ratio between them (a track of two keys or more).
oxAnmKeyPair oxAnmFindKeys(const uint8_t* track, float time);
// The keys before `from` and after `to`, wrapping as the flags say.
void oxAnmFindKeyNeighbours(const uint8_t* track, const oxAnmKeyPair& keys, uint32_t* before,
                            uint32_t* after);
// The times in seconds of keys (before, from, to, after), with the wrap undone.
void oxAnmGetKeyTimes(const uint8_t* track, const uint32_t keys[4], float times[4]);

Quat oxAnmSampleRotation(const uint8_t* track, float time);
Vec4 oxAnmSampleVector(const uint8_t* track, float time);
// A float track (the IK weight): float times and float values, interpolated linearly.
float oxAnmSampleFloat(const uint8_t* track, float time);

// Evaluates the channel's tracks into the transform at the time (negative times are 0); components
// without a track keep their value.
void oxAnmEvaluateChannel(const uint8_t* channel, oxAnmTransform& transform, float time);

// The IK channel's parts: the three bone ids (upper, middle, end), its weight and target tracks.
struct oxAnmIkChannel {
    uint32_t upper = 0, middle = 0, end = 0;
    const uint8_t* weight = nullptr;
    const uint8_t* target = nullptr;
};
oxAnmIkChannel oxAnmReadIkChannel(const uint8_t* channel);

// Checks a block from outside against its size: every channel and track inside the block and its
// channel, known channel types, encodings and interpolation kinds, at least one key per track. Null on
// success, else why not. Blocks need no alignment: values are read byte-wise.
const char* oxAnmValidateAnimation(const uint8_t* block, size_t size);
