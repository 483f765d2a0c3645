// Animation blocks, sampled in place: a header (channel count, play lengths once and looping, parameter
// value count, offset of the animation data), then the channels, each a run of key tracks (rotation,
// translation, scale) for one bone, or a two-bone IK channel. Keys may be quantised (48-bit quaternions,
// 16-bit vectors with a range, 16-bit key times) and interpolated linearly or by splines. A block from
// outside is checked once with oxAnmValidateAnimation; sampling then trusts it.
//
// The animation data (optional: offset 0 means none, and the block then has no markers, a root entry of
// type 0 with flags 0 and no parameter values) lies after the channels, 4-byte aligned:
//   layer index (u32; where a graph starts, 0 for clips), marker count (u32),
//   markers, 16 bytes each: the following animation's 64-bit clip id, the normalised time (f32) from which
//     this animation may be left for it, a reserved word;
//   the root entry, 16 bytes: play flags (u32), command type (u32), a reserved 64-bit word;
//   the defaults of the parameter values, one 32-bit word per value.
// Types 0 to 3 of the root entry play the block itself, whose header holds the lengths.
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
    static constexpr uint32_t kMarkerSize = 16;
    static constexpr uint32_t kRootEntrySize = 16;
    uint32_t ChannelCount() const;
    float OnceLength() const;
    float LoopLength() const;
    const uint8_t* FirstChannel() const { return block + kHeaderSize; }
    // The number of parameter values and their defaults (null without values).
    uint32_t ValueCount() const;
    const uint8_t* Defaults() const;
    // The animation data, null when the block has none.
    const uint8_t* Data() const;
    uint32_t LayerIndex() const;
    uint32_t MarkerCount() const;
    // Marker i (i < MarkerCount()): the following animation's clip id and the normalised time.
    uint64_t MarkerNextId(uint32_t i) const;
    float MarkerTime(uint32_t i) const;
    // The root entry (null without animation data: type 0, flags 0).
    const uint8_t* RootEntry() const;
    uint32_t RootFlags() const;
    uint32_t RootType() const;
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
