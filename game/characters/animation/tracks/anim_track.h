// Animation tracks: the timed keys that fire while an animation plays. A track file (bank kind 1684) holds
// "EVT!", "DATA" and "REFS" blocks; its "DATA" block is the key data read here: a 20-byte head (chunk count
// s32, track length f32, twelve unread bytes) followed by chunks. A keyed chunk ("MORF", "MSG!", "FXS!",
// "SUBS") is {unread u32, chunk size u32, tag, key count u16, flags u8, three unread bytes, n f32 key times,
// n event records}; an "EXTR" chunk is {unread u32, chunk size u32, tag, extra-track count s32, 128-byte
// keyed extra tracks}. Words that name a text or an object hold the bank's link slot, read through
// CLinkedData::ResolveLink.
//
// The key data comes from files: every count, size and record is checked against the "DATA" block; a
// chunk that breaks it ends the walk (logged once per track).
#pragma once

#include <cstdint>

#include "game/resources/banks/kind_list.h"

// Record sizes of the keyed chunk kinds.
inline constexpr uint32_t kTrackMsgRecordBytes = 8;
inline constexpr uint32_t kTrackFxRecordBytes = 88;
inline constexpr uint32_t kTrackMorphRecordBytes = 8;
inline constexpr uint32_t kTrackSubtitleRecordBytes = 16;
inline constexpr uint32_t kTrackExtraBytes = 128;
inline constexpr uint32_t kTrackDataHeadBytes = 20;
inline constexpr uint32_t kTrackKeyedHeadBytes = 20;
inline constexpr uint32_t kTrackExtraHeadBytes = 16;
// The most keys one window of one chunk hands over, and the most steps its search takes.
inline constexpr int32_t kTrackWindowMaxKeys = 32;

// An "EXTR" chunk handed to the listener: the chunk, the end of its last extra track, a cursor.
struct CExtraTrackRange {
    const uint8_t* chunk = nullptr;
    const uint8_t* end = nullptr;
    uint32_t cursor = 0;
};

// What an animation layer's crossed track time is reported to. The base implements only OnTrackWindow,
// which hands the window's keys to the key handlers.
class CTrackListener {
  public:
    virtual ~CTrackListener() = default;
    virtual void ClearAll() = 0;
    // The layer (the key) stops or changes animation.
    virtual void CloseKey(int32_t key) = 0;
    // The track that belongs to an animation source, or null.
    virtual const CEventRecord* GetTrack(const void* source) = 0;
    // An empty window is ignored; a non-looping animation's length is extended by 0.000001 so that a key at
    // its very end is reached.
    virtual void OnTrackWindow(const CEventRecord* track, int32_t key, float from, float to, float length,
                               bool looping, bool restarted);
    // The key handlers; `record` is the key's event record inside the key data, `offset` how far the
    // window's end lies past the key.
    virtual void OnMessageEvent(int32_t key, const char* text, const uint8_t* record, float offset) = 0;
    virtual void OnFxEvent(int32_t key, void* effect, const uint8_t* record, float offset) = 0;
    virtual void OnMorphEvent(const char* path, const uint8_t* record, float offset) = 0;
    virtual void OnSubtitleEvent(uint64_t textId, const uint8_t* record, float offset) = 0;
    virtual void OnExtraEvent(CExtraTrackRange& range, float time) = 0;
};

// The keys of one chunk (n ascending times) that lie in the window from..to on a time line of the length,
// in the order the window meets them: a key after from up to and including to, measured forward and
// continuing at the first key after the length; restarted also takes a key exactly at from. Fills at most
// 32 key indices and offsets; false when nothing of the chunk is to be dispatched (no usable key, or a
// window that needs more than 32 steps).
bool FindTrackKeyWindow(int32_t n, const float* times, float from, float to, float length, bool restarted,
                        int32_t* outCount, int32_t* outKeys, float* outOffsets);

// Hands the listener every key of every chunk of the key data that lies in the window; "EXTR" chunks get
// one OnExtraEvent with the time `to` as given.
void EvaluateTrackKeys(const CLinkedData* keys, CTrackListener& listener, int32_t key, float from, float to,
                       float length, bool restarted);

// The track length of the key data (its second word); 0 without one.
float TrackLength(const CLinkedData* keys);

// The next "MSG!" key of the track after the cursor (chunk index in the high 16 bits, key index in the low
// 8): its parameter text (null when unbound) and time; the cursor moves past it. False when none is left.
bool ReadNextAnimMessageEvent(const CEventRecord* track, uint32_t& cursor, const char** text, float* time);
