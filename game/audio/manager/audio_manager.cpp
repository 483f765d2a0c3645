/*
 * Runs the game's audio from Init to Term, turning registered groups, the pause state and the
 * camera into gains, pitches and listener data for the mixer. Init must come before Start, which
 * works on the output and table that Init sets up; Stop and then Term undo them. Each frame,
 * Update works out the group values and pushes them to the pipelines' sources, and UpdateListener
 * sends the listener afterwards. The service methods hand out bare mix-buffer modules, which
 * HandleOf maps back to their pipelines by scanning the table. Effects reach CreateEffectSource
 * through a file-level pointer that Init sets and Term clears.
 */
#include "game/audio/manager/audio_manager.h"
#include "game/audio/ambience/ambience.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/audio/output.h"
#include "engine/audio/spatial.h"
#include "engine/fx/effects/fx_library.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_reverb_buffer.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/audio/mixing/audio_fader.h"
#include "game/audio/mixing/audio_mix_preset.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"

CAudioManager g_AudioManager;

namespace {

// A pause word of 0x12 shares a bit with this mask and holds the fades; 0x10 does not.
constexpr uint32_t kLowPauseReasons = 0xF;
constexpr float kVelocityRecordLimit = 0.001f;
// The groups the start of a game fades in: "AMBIANCE_SFX" and "SFX_VOICE" to "SFX_LIFE_SYSTEM".
constexpr int32_t kFadedGroups[] = {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The manager whose Init made it the effects' source provider.
CAudioManager* g_effectSourceProvider = nullptr;

// A plain function pointer carries no manager, hence the file-level provider. The dynamic_cast
// crosses from the source base to the voice base of the same object and yields null for a null
// source, so a failed creation comes out as null.
oxFxVoice* CreateEffectVoice(oxFxVoiceRequest& request, uint32_t /*initArg*/) {
    if (!g_effectSourceProvider) return nullptr;
    auto* voice = dynamic_cast<CAudioEffectVoice*>(g_effectSourceProvider->CreateEffectSource(request));
    if (voice) voice->driven = true;
    return voice;
}

}  // namespace

CAudioManager::CAudioManager() : CManagerInterface(kManagerId, "g_AudioManager", true) {}

// ---- Life --------------------------------------------------------------------------------------------

void CAudioManager::Init() {
    output_ = g_oxAudio.output;
    if (output_) output_->SetName("Output");
    groups_.reserve(kAudioGroupCount);
    // Start adds at most two units: ReverbSFX and the voice pipeline's room.
    reverbBuffers_.reserve(2);
    table_ = CAudioPipelineTable();
    tableReady_ = true;
    SetAudioManagerServices(this);
    g_effectSourceProvider = this;
    oxFxLib::DefaultSoundContext().createVoice = &CreateEffectVoice;
}

// Each hook is cleared only while it still points to this manager, so another manager that has
// since taken it over keeps it.
void CAudioManager::Term() {
    if (AudioManagerServices() == this) SetAudioManagerServices(nullptr);
    if (g_effectSourceProvider == this) {
        g_effectSourceProvider = nullptr;
        oxFxLib::DefaultSoundContext().createVoice = nullptr;
    }
    // Handles go whatever their holder count. Their destructors detach the entry from its
    // destination, so the output module must still be alive here.
    for (int32_t i = 0; i < CAudioPipelineTable::kCapacity; ++i) {
        if (!table_.InUse(i)) continue;
        delete table_.At(i).handle;
        table_.FreeSlot(&table_.At(i));
    }
    tableReady_ = false;
    // Swapping with an empty temporary gives the storage back, which clear() would not.
    std::vector<CAudioController*>().swap(groups_);
    std::vector<CAudioReverbBuffer*>().swap(reverbBuffers_);
    mixPreset_ = nullptr;
    routingSelected_ = false;
    routing_ = oxXMBNode();
    output_ = nullptr;
}

void CAudioManager::Start() {
    listener_.extra[1] = 0.0f;
    g_oxAudio.SetListener(listener_);
    listenerEnabled_ = true;
    // Reset on each Start, so Update holds back positional starts until UpdateListener gets a
    // camera view.
    listenerPlaced_ = false;
    AcquireMixedStereoPipeline(AudioGroupName(16));
    AcquireSpatialPipeline(AudioGroupName(3));
    // A stereo pipeline of the name acquired first stays what it is: it has no room of its own.
    auto* voice = dynamic_cast<CAudioVoicePipeline*>(AcquireVoicePipeline(AudioGroupName(4)));
    if (output_) {
        reverbSfx_ = new (std::nothrow) CAudioReverbBuffer("ReverbSFX", output_->ChannelCount());
        if (reverbSfx_) {
            AttachAudioModule(output_, reverbSfx_);
            reverbSfx_->ApplyPreset(nullptr);
            reverbBuffers_.push_back(reverbSfx_);
        } else {
            g_oxAudio.Error("Audio: no room in the audio heap for ReverbSFX; reverb presets only stored\n");
        }
    }
    if (voice && voice->Reverb()) reverbBuffers_.push_back(voice->Reverb());
}

// The list is emptied first because it holds bare pointers to units that may be destroyed below.
void CAudioManager::Stop() {
    reverbBuffers_.clear();
    if (reverbSfx_) {
        // Detaching under the parent's lock before the delete keeps the mixer from walking into a
        // freed unit.
        DetachAudioModule(reverbSfx_);
        delete reverbSfx_;
        reverbSfx_ = nullptr;
    }
    if (CAudioPipelineTable::Slot* slot = table_.FindByName(AudioGroupName(16))) Release(slot);
    if (CAudioPipelineTable::Slot* slot = table_.FindByName(AudioGroupName(3))) Release(slot);
    // Takes one holder from each positional pipeline still in the table, the voice one included.
    // This also drops the holder counted when CreateEffectSource makes a pipeline.
    for (int32_t i = 0; i < CAudioPipelineTable::kCapacity; ++i)
        if (table_.InUse(i) && table_.At(i).handle->spatial) Release(&table_.At(i));
    listenerEnabled_ = false;
}

// ---- Frame -------------------------------------------------------------------------------------------

void CAudioManager::Update() {
    const CAudioFrameState frame = frameState ? frameState() : CAudioFrameState();
    const bool held = (frame.pauseWord & kLowPauseReasons) != 0;
    const float dt = held ? 0.0f : frame.frameTime;
    const float timeScale = held ? 1.0f : frame.timeScale;
    UpdateSfxFade(dt);
    if (mixPreset_) mixPreset_->AdvanceFaders(dt);
    for (CAudioController* group : groups_) {
        // The whole pause word counts here, not just the low four bits: a filter of 0x20 disables
        // its pipeline on a word of 0x21. The entry is enabled again on the first frame with no
        // shared bit.
        if (CAudioPipelineTable::Slot* slot = table_.FindByName(AudioGroupName(group->group.value)))
            slot->handle->Entry()->disabled.store((group->pauseFilter.value & frame.pauseWord) != 0);
        // Redone every frame, so a mute set on a music group lasts until the next Update at most.
        if (group->isMusic.value) group->mute = false;
        // Once the fader is inactive, faderGain keeps the last value written.
        if (group->fader && group->fader->active) group->fader->GetValue(group->faderGain);
        const float share = group->motionPitchFactorShare.value;
        // The share is the part of the pitch that slow motion leaves alone: share 0.25 at time
        // scale 0.5 gives 0.25 + 0.75 * 0.5 = 0.625. Share 1, or a held frame, gives 1.
        group->motionPitchFactor = share + (1.0f - share) * timeScale;
    }
    // The groups' chains go to their sources for the mixer's next block. While the listener follows the
    // camera but no camera has placed it yet, a positional sound would be heard from the wrong side: its
    // start waits.
    const bool holdPositional = listenerEnabled_ && !listenerPlaced_;
    // Must follow the group loop, or the sources would get the previous frame's fader gains and
    // pitches.
    for (int32_t i = 0; i < CAudioPipelineTable::kCapacity; ++i)
        if (table_.InUse(i)) table_.At(i).handle->UpdateGroups(groups_, holdPositional);
}

// The factor is taken before the time is added. With a duration of 0.25 and steps of 0.1,
// successive updates give 0, 0.4 and 0.8; the fourth finds 0.3 elapsed, sets exactly 1 and ends
// the fade. A step of 0 keeps the factor where it is.
void CAudioManager::UpdateSfxFade(float dt) {
    // A duration of zero means no fade is running: the groups' factors stay untouched and the
    // division is never reached.
    if (sfxFadeDuration_ <= 0.0f) return;
    float factor = sfxFadeElapsed_ / sfxFadeDuration_;
    if (sfxFadeElapsed_ <= sfxFadeDuration_) {
        sfxFadeElapsed_ += dt;
    } else {
        sfxFadeDuration_ = 0.0f;
        sfxFadeElapsed_ = 0.0f;
        factor = 1.0f;
    }
    // Looked up on each call, so a group registered during the fade joins it at the next update.
    for (int32_t id : kFadedGroups)
        if (CAudioController* group = FindGroup(id)) group->gainFactorC = factor;
}

void CAudioManager::StartSfxFade(float duration) {
    sfxFadeElapsed_ = 0.0f;
    sfxFadeDuration_ = duration;
    // The zero step writes factor 0 to the groups at once instead of waiting for the next Update.
    UpdateSfxFade(0.0f);
}

// Without a camera view the last listener is sent again unchanged.
void CAudioManager::UpdateListener() {
    CAudioCameraView view;
    if (listenerEnabled_ && cameraView && cameraView(view)) {
        listener_.position = {view.position.x, view.position.y, view.position.z, 0.0f};
        SetListenerFrame(listener_, view.front, view.up);
        // The fourth component decides, not the length of the velocity: 0.0005 selects the record,
        // 3.0 the fallback.
        const oxAudioVector& v =
            std::fabs(view.velocity.w) < kVelocityRecordLimit ? view.velocity : view.fallbackVelocity;
        listener_.velocity = {v.x, v.y, v.z, 0.0f};
        listenerPlaced_ = true;
    }
    g_oxAudio.SetListener(listener_);
}

// ---- Groups and presets ------------------------------------------------------------------------------

void CAudioManager::RegisterController(CAudioController* controller) {
    // The list does not own the controller, and Update dereferences it each frame, so it must be
    // unregistered before it is destroyed.
    groups_.push_back(controller);
}

// Removal moves the last entry into the gap, so the order changes; among groups sharing an id,
// FindGroup may then return a different one.
void CAudioManager::UnregisterController(CAudioController* controller) {
    auto it = std::find(groups_.begin(), groups_.end(), controller);
    if (it == groups_.end()) return;
    *it = groups_.back();
    groups_.pop_back();
    // Sources keep a pointer to their group, so every pipeline has to drop it before the
    // controller goes away.
    for (int32_t i = 0; i < CAudioPipelineTable::kCapacity; ++i)
        if (table_.InUse(i)) table_.At(i).handle->ForgetGroup(controller);
}

CAudioController* CAudioManager::FindGroup(int32_t id) {
    for (CAudioController* group : groups_)
        if (group->group.value == id) return group;
    return nullptr;
}

void CAudioManager::SetMixPreset(CAudioMixPreset* preset) {
    SwitchMixPreset(*this, preset);
}

void CAudioManager::SetReverbPreset(const char* name, const CAudioReverbPreset* preset) {
    for (CAudioReverbBuffer* unit : reverbBuffers_)
        if (name && std::strcmp(unit->Name(), name) == 0) {
            unit->ApplyPreset(preset);
            return;
        }
}

const CAudioReverbPreset* CAudioManager::GetReverbPreset(const char* name) {
    for (CAudioReverbBuffer* unit : reverbBuffers_)
        if (name && std::strcmp(unit->Name(), name) == 0) return unit->Preset();
    return nullptr;
}

void CAudioManager::ResetReverbPresets() {
    for (CAudioReverbBuffer* unit : reverbBuffers_)
        unit->ApplyPreset(nullptr);
}

void CAudioManager::UpdateAmbience(CAudioAmbience* ambience) {
    if (ambience) ambience->Update(listener_);
}

CResource* CAudioManager::ResolveCurve(CResourceBank* context, uint64_t id) {
    // The type index is looked up on the first call and reused afterwards.
    static const size_t curves = size_t(TypeTableIndex("Curve"));
    return id == 0 ? nullptr : CResourceBank::FindTypeObject(context, curves, id);
}

// ---- What the audio records ask for --------------------------------------------------------------------

CAudioGroupPipeline* CAudioManager::HandleOf(const oxAudioModule* pipeline) {
    if (!pipeline) return nullptr;
    for (int32_t i = 0; i < CAudioPipelineTable::kCapacity; ++i)
        if (table_.InUse(i) && table_.At(i).handle->GetPipeline() == pipeline) return table_.At(i).handle;
    return nullptr;
}

// Every successful call adds a holder, even for a pipeline that already exists, so each needs its
// own ReleasePipeline.
oxAudioModule* CAudioManager::GetPipeline(const char* name) {
    CAudioGroupPipeline* handle = AcquireStereoPipeline(name);
    return handle ? handle->GetPipeline() : nullptr;
}

oxAudioModule* CAudioManager::GetSpatialPipeline(const char* name) {
    CAudioGroupPipeline* handle = AcquireSpatialPipeline(name);
    return handle ? handle->GetPipeline() : nullptr;
}

void CAudioManager::ReleasePipeline(oxAudioModule* pipeline) {
    ReleasePipeline(HandleOf(pipeline));
}

oxAudioSourceBase* CAudioManager::NewSource(oxAudioModule* pipeline, int32_t group) {
    CAudioGroupPipeline* handle = HandleOf(pipeline);
    // The id goes along even when FindGroup returns null, so the source can take up a group of
    // that id registered later.
    return handle ? handle->CreateSource(FindGroup(group), group) : nullptr;
}

oxAudioSourceSpatial* CAudioManager::NewSpatialSource(oxAudioModule* pipeline, int32_t group) {
    CAudioGroupPipeline* handle = HandleOf(pipeline);
    if (!handle || !handle->spatial) return nullptr;
    // The downcast relies on the spatial check above: only positional handles make this source
    // type.
    return static_cast<CAudioSpatialSource*>(handle->CreateSource(FindGroup(group), group));
}

oxAudioSourceBase* CAudioManager::CreateEffectSource(oxFxVoiceRequest& request, CAudioGroupPipeline* handle) {
    // The sound node's word is its group id; ids without a name share the "UNDEFINED" pipeline.
    const int32_t id = request.word < uint32_t(kAudioGroupCount) ? int32_t(request.word) : kAudioGroupCount;
    if (!handle) {
        const char* name = AudioGroupName(id);
        CAudioPipelineTable::Slot* slot = tableReady_ ? table_.FindByName(name) : nullptr;
        // An existing pipeline of any kind is used without adding a holder. Only one made here
        // gets a holder, which keeps it alive between effects.
        handle = slot ? slot->handle : AcquireSpatialPipeline(name);
    }
    if (!handle) return nullptr;
    request.spatial = handle->spatial ? 1 : 0;
    oxAudioSourceBase* source = handle->CreateSource(FindGroup(id), id);
    if (!source)
        g_oxAudio.Error("Audio pipeline %s: no room in the audio heap for a source\n", handle->Name());
    return source;
}

void CAudioManager::PrintDebug() {
    for (int32_t i = 0; i < CAudioPipelineTable::kCapacity; ++i)
        if (table_.InUse(i)) table_.At(i).handle->PrintDebug();
}

void CAudioManager::ConnectToPipeline(oxAudioModule* pipeline, oxAudioModule* module) {
    // A module that already has a parent is left there; moving it takes a disconnect first.
    if (!pipeline || !module || module->Parent()) return;
    AttachAudioModule(pipeline, module);
}

void CAudioManager::DisconnectFromPipeline(oxAudioModule* pipeline, oxAudioModule* module) {
    // The parent must be this very pipeline, so a module attached elsewhere stays connected.
    if (!pipeline || !module || module->Parent() != pipeline) return;
    DetachAudioModule(module);
}
