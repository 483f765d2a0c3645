// The track-event listener of an actor: what the keys of its animation tracks do. Effect keys start,
// time, replace and stop effects per animation layer (the key), message keys become custom messages to
// the actor, facial-animation keys go to the facial component, subtitle keys to the subtitle record and
// extra tracks to the actor's keyed-track evaluation.
//
// Running effects are records of a pool shared by all handlers, sized by [System] "MaxAnimTrackFxes";
// a full pool drops new effect keys. Main thread only; the pool is not locked.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"
#include "game/characters/animation/tracks/anim_track.h"

class CActorEntity;
class CFxResource;

// An "FXS!" event record's fields, at their offsets in the 88-byte record.
struct CAnimFxEvent {
    uint32_t flags = 0;        // bits 0-1: spawn mode; bit 5: plays while its key is suppressed
    float startOffset = 0.0f;  // negative: a stop event
    float duration = 0.0f;     // 0: until the effect ends by itself
    uint32_t boneId = 0;
    Mat44 matrix = kMat44Identity;  // the effect's local matrix

    static CAnimFxEvent Read(const uint8_t* record);
};

inline constexpr uint32_t kAnimFxForce = 1u << 5;

// The spawn mode word of an effect key's flags: 6 with bits 0 and 1, 4 with bit 0 only, 2 with bit 1
// only, 0 with neither.
uint32_t AnimFxSpawnMode(uint32_t flags);

// One effect started by a key.
struct CAnimFxRecord {
    const CFxResource* effect = nullptr;
    oxFxHandle handle;
    int32_t key = 0;
    float elapsed = 0.0f;
    float duration = 0.0f;
    uint8_t exclusive = 0;
    CAnimFxRecord* next = nullptr;
    CAnimFxRecord* previous = nullptr;
};

class CAnimEventHandler : public CTrackListener {
  public:
    // Joins the live handlers, which a bank's unload walks.
    explicit CAnimEventHandler(CActorEntity* owner);
    // Gives every record back and leaves the live handlers.
    ~CAnimEventHandler() override;
    CAnimEventHandler(const CAnimEventHandler&) = delete;
    CAnimEventHandler& operator=(const CAnimEventHandler&) = delete;

    void ClearAll() override;
    // Stops the key's live effects with a fade, drops its exclusive dead ones, and lets the key's effects
    // start again.
    void CloseKey(int32_t key) override;
    const CEventRecord* GetTrack(const void* source) override;
    // A looping layer whose window passed the end of its track suppresses the key's effects from then on.
    void OnTrackWindow(const CEventRecord* track, int32_t key, float from, float to, float length,
                       bool looping, bool restarted) override;
    // A custom message to the owner: the text parsed, the record's value and the key's offset. A null text
    // sends nothing.
    void OnMessageEvent(int32_t key, const char* text, const uint8_t* record, float offset) override;
    void OnFxEvent(int32_t key, void* effect, const uint8_t* record, float offset) override;
    void OnMorphEvent(const char* path, const uint8_t* record, float offset) override;
    void OnSubtitleEvent(uint64_t textId, const uint8_t* record, float offset) override;
    void OnExtraEvent(CExtraTrackRange& range, float time) override;

    // Each frame: drops the records of ended effects and ends those whose duration ran out.
    void Update(float dt);
    // Drops every record whose effect belongs to the bank.
    void RemoveByBank(const void* bank);
    // A bank is going: every live handler drops the records of its effects, before the effects go.
    static void RemoveAllByBank(const void* bank);

    uint32_t RecordCount() const;
    bool IsSuppressed(int32_t key) const { return key >= 0 && key < 32 && (suppressed >> key) & 1u; }

    CActorEntity* owner;
    CAnimFxRecord* first = nullptr;
    CAnimFxRecord* last = nullptr;
    uint32_t suppressed = 0;

  protected:
    // Starts the effect for the owner; the empty handle when nothing started.
    virtual oxFxHandle Spawn(const CFxResource* effect, uint32_t mode, const CAnimFxEvent& event);
    // True for an instance of a localized voice line (the effect library's language selector).
    virtual bool IsVoiceLine(const oxFxHandle& handle) const;
    // The owner's facial component plays the facial animation the path names from the offset, with a fade;
    // nothing without one.
    virtual void PlayFacialAnim(const char* path, float offset);

  private:
    CAnimEventHandler* nextHandler_ = nullptr;
    CAnimEventHandler* previousHandler_ = nullptr;

    CAnimFxRecord* Find(const CFxResource* effect, int32_t key) const;
    void Append(CAnimFxRecord* record);
    // Unlinks the record, releases its effect and gives it back.
    void Remove(CAnimFxRecord* record);
};

// The shared record pool: true when a record can be had.
bool AnimFxPoolHasRoom();
