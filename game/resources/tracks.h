// Animated property tracks: named float, integer, boolean, colour and string properties of props and
// world objects, keyed in time. Float and colour tracks are Kochanek-Bartels splines; string keys hold
// their text for a duration. Also the parser of parameter name paths ("Bloom.Intensity", "Light[2].Color",
// "Light_2_.Color") used by the code that addresses parameters by name.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

class CResourceBank;

// Values read in place from a data tree (unaligned safe): count elements of `stride` floats.
struct FloatSpan {
    int32_t count = 0;
    int32_t capacity = 0;
    const uint8_t* data = nullptr;

    float At(int32_t i, int32_t component = 0, int32_t stride = 1) const;
};

struct TcbTrack {
    const char* name = "";
    FloatSpan times;
    FloatSpan tcbs;    // tension, continuity, bias, unused: four per key
    FloatSpan values;  // one float per key, or four for a colour track
    // String tracks: one text per key (null for a key without text) and each key's duration.
    int32_t textCount = 0;
    const char** texts = nullptr;
    FloatSpan lengths;
};

struct PlainTrack {
    const char* name = "";
    FloatSpan times;
    FloatSpan values;  // 32-bit integers or booleans, one per key

    uint32_t ValueAt(int32_t i) const;
};

template <class Track>
struct TrackList {
    int32_t count = 0;
    int32_t capacity = 0;
    Track* tracks = nullptr;
};

struct AnimatedProps {
    TrackList<TcbTrack> floats;   // "AnimatedPropsFloat"
    TrackList<PlainTrack> ints;   // "AnimatedPropsInt"
    TrackList<PlainTrack> bools;  // "AnimatedPropsBool"
    TrackList<TcbTrack> colors;   // "AnimatedPropsColor"
    TrackList<TcbTrack> strings;  // "AnimatedPropsString"
};

struct KeySegment {
    int32_t i0, i1;
    float fraction;
};

void ReadAnimatedProps(AnimatedProps& props, CResourceBank* bank, const oxXMBNode& node);
void ClearTcbTrackList(TrackList<TcbTrack>& list);
void ClearPlainTrackList(TrackList<PlainTrack>& list);

// Index of the track of that name (case ignored; tracks without keys skipped), or -1.
int32_t FindTcbTrackByName(const TrackList<TcbTrack>& list, const char* name);
int32_t FindPlainTrackByName(const TrackList<PlainTrack>& list, const char* name);

KeySegment FindKeySegment(const FloatSpan& times, float t);
// A track without keys gives 0 (the colour track (0, 0, 0, 0)).
float EvaluateFloatTrack(const TcbTrack& track, float t);
Vec4 EvaluateColorTrack(const TcbTrack& track, float t);
Vec4 GetColorTrackValue(const AnimatedProps& props, const char* name, float t);
// The key's text while t lies within [time, time + length] of the key in force, else the empty text.
const char* GetStringTrackValue(const TcbTrack& track, float t, float& localTime, float& length);

// The rest of `text` after `prefix` ("." skipped; "[" and "_" kept; the end gives the empty rest); null
// when the prefix does not match or another character follows it.
const char* MatchNamePrefix(const char* text, const char* prefix);
// "[n]" or "_n_" at the start of text with 0 <= n < bound: the rest after the next "." (or the end);
// null otherwise.
const char* ParseIndexSuffix(int32_t& index, const char* text, int32_t bound);
// "EffectType" then "then" at the cursor: the cursor moves past both and true; else it stays.
bool MatchEffectTypeThen(const char*& cursor);
