// The script view of an actor's facial component.
#include "game/objects/actors/actor_facial.h"

#include <strings.h>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_banks.h"

void ReadFacialTracks(const oxXMBNode& list, std::vector<CFacialTrackRef>& out) {
    for (int32_t i = 0; list.IsArray() && i < list.GetArraySize(); ++i) {
        const oxXMBNode entry = list.GetArrayItem(i);
        const oxXMBNode morph = entry.GetChildByName("Morph");
        CFacialTrackRef track;
        if (morph.GetType() == kXmbString && !morph.IsArray() && morph.GetValue())
            track.morph = reinterpret_cast<const char*>(morph.GetValue());
        track.trackId = FirstReferenceOfKind(entry.GetChildByName("Trk"), kKindAnimTrack);
        out.push_back(std::move(track));
    }
}

const CFacialTrackRef* FindFacialTrack(const std::vector<CFacialTrackRef>& tracks, const char* name) {
    if (!name) return nullptr;
    for (const CFacialTrackRef& track : tracks)
        if (strcasecmp(track.morph.c_str(), name) == 0) return &track;
    return nullptr;
}

const char* CActorEntity::CurrentFacialFx() const {
    return facialFx ? facialFx->CurrentTrackName() : nullptr;
}

void CActorEntity::StartFacialFx(const char* name) {
    if (facialFx && name) facialFx->PlayTrack(name);
}

void CActorEntity::StopCurrentFacialFx() {
    if (facialFx) facialFx->StopTrack();
}

// The mood index while a mood plays, else "no mood".
float CActorEntity::FacialMood() const {
    return facialFx && facialFx->MoodStarted() ? static_cast<float>(facialFx->Mood()) : kNoMood;
}

void CActorEntity::SetFacialMood(float mood) {
    // Negative moods name none; SetMood ignores indices past the last.
    if (facialFx && mood >= 0.0f) facialFx->SetMood(static_cast<int32_t>(mood));
}

// Nothing is left to play: no track and no facial animation runs.
bool CActorEntity::FacialWaiting() const {
    return !facialFx || !facialFx->IsPlaying();
}
