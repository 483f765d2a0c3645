// An actor's facial component, made from its "FacialFx" data by the character code: the actor starts,
// runs, resets and stops it; track keys, scripts and behaviours play its tracks, facial animations and
// moods.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CActorEntity;
class oxXMBNode;

// A dialogue track of a facial component or a cinematic actor: its "Morph" name, its "Trk" resource id and
// the track (a kind-1684 event record) bound from it.
struct CFacialTrackRef {
    std::string morph;
    uint64_t trackId = 0;
    const void* track = nullptr;
};
// Reads a "FaceFxTrks" list.
void ReadFacialTracks(const oxXMBNode& list, std::vector<CFacialTrackRef>& out);
// The entry of that name (case-insensitive); null when none.
const CFacialTrackRef* FindFacialTrack(const std::vector<CFacialTrackRef>& tracks, const char* name);

class CActorFacialComponent {
  public:
    virtual ~CActorFacialComponent() = default;
    // After the owner has its model and animation player.
    virtual void Init(CActorEntity& owner) = 0;
    // Each frame, after the owner's animation: visible says the actor's instances are drawn, fullDetail
    // that no distance lowers the level of detail.
    virtual void Update(CActorEntity& owner, bool visible, bool fullDetail) = 0;
    virtual void Reset() = 0;
    virtual void Term() = 0;
    // The dialogue track of that name (case-insensitive); null when none matches.
    virtual const void* FindTrack(const char* name) const = 0;
    // False, nothing changed, when no track has the name.
    virtual bool PlayTrack(const char* name) = 0;
    virtual void StopTrack() = 0;
    // The current dialogue track's name; null without one.
    virtual const char* CurrentTrackName() const = 0;
    // "group:name" (the last two ':'-separated parts) played from the start time.
    virtual bool PlayFacialAnimByPath(const char* path, float startTime, float fade) = 0;
    virtual void SetMood(int32_t index) = 0;
    virtual bool SetMoodByName(const char* name) = 0;
    virtual int32_t Mood() const = 0;
    virtual bool MoodStarted() const = 0;
    // True while a facial animation or a dialogue track runs, the mood alone aside.
    virtual bool IsPlaying() const = 0;
    // The character keeps the eye bones out of the face while its eye watch drives them.
    virtual void SelectEyeBones(bool withEyes) = 0;
};
