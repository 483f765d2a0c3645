// The front-end sounds: the named sounds of the banks' interface settings, played on 16 voices of the
// "SFX_FRONT_END" pipeline, which the audio manager makes (or shares) at engine creation.
#include <strings.h>
#include <cstring>

#include "engine/audio/source.h"
#include "engine/audio/spatial.h"
#include "engine/platform/oxlib.h"
#include "game/audio/audio_manager_services.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/resources/ref_lists.h"
#include "game/ui/flash/flash_manager.h"

namespace {

constexpr const char* kFrontEndPipeline = "SFX_FRONT_END";
// A WAVE file's length from its RIFF header; a front-end sound longer than this is refused.
constexpr uint32_t kMaxSoundBytes = 64u << 20;

// The index comes from comparing the audio groups' names, case included, and goes straight to
// NewSource in StartVoice; -1 means none of the 18 matched.
int32_t FrontEndGroup() {
    for (int32_t group = 0; group < 18; ++group)
        if (std::strcmp(AudioGroupName(group), kFrontEndPipeline) == 0) return group;
    return -1;
}

// The sound's bytes as its RIFF header gives them; 0 when it has none or claims too much.
uint32_t RiffBytes(const void* data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, "RIFF", 4) != 0) return 0;
    // The four size bytes are little-endian and leave out the 8 bytes of tag and size: 24 08 00 00
    // reads as 2084 and gives 2092.
    const uint32_t body =
        uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    // The limit is compared before the 8 is added, so a size near the top of 32 bits is refused
    // instead of wrapping to a small length.
    return body <= kMaxSoundBytes - 8 ? body + 8 : 0;
}

}  // namespace

void CFlashManager::AcquirePipeline() {
    // A pipeline already held is kept, so calling this again asks the audio manager for nothing.
    if (pipeline_) return;
    IAudioManagerServices* audio = AudioManagerServices();
    pipeline_ = audio ? audio->GetPipeline(kFrontEndPipeline) : nullptr;
    if (!pipeline_ && log)
        log->Error("Flash manager: no \"%s\" pipeline: front-end sounds are silent\n", kFrontEndPipeline);
}

void CFlashManager::ReleasePipeline() {
    IAudioManagerServices* audio = AudioManagerServices();
    if (pipeline_ && audio) audio->ReleasePipeline(pipeline_);
    // Cleared even when the audio services are already gone: StartVoice then refuses, and a later
    // AcquirePipeline asks anew.
    pipeline_ = nullptr;
}

// Walks the lists from the head, so the earliest match wins over later duplicates. The result
// points into the list itself, not to a copy.
const NamedRefElement* CFlashManager::FindSound(const char* name) const {
    for (const NamedRefArray* list = g_NamedRefArraysHead; list; list = list->next)
        for (int32_t i = 0; i < list->count; ++i) {
            const NamedRefElement& e = list->elements[i];
            if (e.name && strcasecmp(e.name, name) == 0) return &e;
        }
    return nullptr;
}

bool CFlashManager::PlayFrontEndSound(const char* name) {
    if (!name) return false;
    const NamedRefElement* sound = FindSound(name);
    // A match without a bound object ends the attempt; later lists are not tried for the same
    // name.
    return sound && sound->ref.object && StartVoice(name, sound->ref.object);
}

bool CFlashManager::StartVoice(const char* name, const void* data) {
    int slot = -1;
    for (int i = 0; i < kVoices && slot < 0; ++i)
        if (!voices_[i]) slot = i;
    if (slot < 0) {
        if (log) log->Message("Front-end sound %s dropped: all %d voices play\n", name, kVoices);
        return false;
    }
    IAudioManagerServices* audio = AudioManagerServices();
    if (!pipeline_ || !audio) return false;
    // Slot, pipeline and length are all checked before a source is made, so a refusal leaves
    // nothing to release.
    const uint32_t bytes = RiffBytes(data);
    if (bytes == 0) {
        if (log) log->Error("Front-end sound %s: no WAVE length it can be played by\n", name);
        return false;
    }
    oxAudioSourceBase* voice = audio->NewSource(pipeline_, FrontEndGroup());
    if (!voice) return false;
    std::strncpy(voiceNames_[slot], name, kVoiceNameSize - 1);
    // strncpy writes no NUL when the name has 31 characters or more, so the last byte is set by
    // hand.
    voiceNames_[slot][kVoiceNameSize - 1] = '\0';
    voice->SetName(voiceNames_[slot]);
    voice->SetSoundData(data, bytes);
    voices_[slot] = voice;
    voice->Play(0.0f);
    return true;
}

void CFlashManager::ReleaseVoice(int index, bool stop) {
    oxAudioSourceBase* voice = voices_[index];
    if (!voice) return;
    if (stop) voice->Stop(0.0f);
    // The source lets go of the sound data before it is given up, as it may outlive this call.
    voice->SetSoundData(nullptr, 0);
    // The pipeline frees a released source on its next block.
    voice->release = 1;
    voices_[index] = nullptr;
    voiceNames_[index][0] = '\0';
}

int32_t CFlashManager::VoicesInUse() const {
    int32_t n = 0;
    for (const oxAudioSourceBase* voice : voices_)
        n += voice != nullptr;
    return n;
}

void CFlashManager::UpdatePass3() {
    for (int i = 0; i < kVoices; ++i)
        if (voices_[i] && voices_[i]->State() == oxAudioSourceBase::kStopped) {
            // Logged first, because ReleaseVoice empties the name. The voice has already stopped,
            // hence the false.
            if (log) log->Message("Front-end sound %s ended\n", voiceNames_[i]);
            ReleaseVoice(i, false);
        }
}
