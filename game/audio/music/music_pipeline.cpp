/*
 * Carries playback events of the music sources to the main thread and manages the pipeline those
 * sources play in. A source's event handlers put each event into one ring shared by all music
 * sources; DispatchMusicEvents takes them out later, and each source offers its own to its table
 * of conditions. That table has no lock and belongs to the main thread, while the ring has its own
 * mutex. The pipeline is found by name or built once, with its holders counted by the audio
 * manager.
 */
#include "game/audio/music/music_pipeline.h"

#include <new>

#include "engine/audio/oxaudio.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/music/music_stream.h"

// ---- Music sources ----------------------------------------------------------------------------------

CAudioMusicSource::~CAudioMusicSource() {
    // The slot goes first: in the reverse order an event could be queued after Forget and leave
    // the ring with a pointer to a destroyed source.
    StopListening();
    MusicEvents().Forget(this);
}

CAudioMusicSource* CAudioMusicSource::CreateForGroup(CAudioMusicPipeline* handle, int32_t groupId) {
    return CAudioMusicPipeline::CreateSource(groupId, handle);
}

bool CAudioMusicSource::AddCondition(CAudioStreamCondition* condition) {
    if (!condition || conditionCount_ >= kConditionCapacity) return false;
    conditions_[conditionCount_++] = condition;
    return true;
}

// The remaining entries keep their order, because Dispatch offers an event in table order within a
// priority.
void CAudioMusicSource::RemoveCondition(CAudioStreamCondition* condition) {
    for (int32_t i = 0; i < conditionCount_; ++i) {
        if (conditions_[i] != condition) continue;
        for (int32_t j = i + 1; j < conditionCount_; ++j)
            conditions_[j - 1] = conditions_[j];
        conditions_[--conditionCount_] = nullptr;
        return;
    }
}

bool CAudioMusicSource::Listen() {
    if (listening_.load(std::memory_order_relaxed)) return true;
    std::lock_guard<oxAudioMutexPC> guard(lock);
    for (oxAudioSourceEvents*& slot : listeners)
        if (!slot) {
            slot = this;
            listening_.store(true, std::memory_order_release);
            return true;
        }
    return false;
}

void CAudioMusicSource::StopListening() {
    if (!listening_.load(std::memory_order_relaxed)) return;
    std::lock_guard<oxAudioMutexPC> guard(lock);
    for (oxAudioSourceEvents*& slot : listeners)
        if (slot == this) slot = nullptr;
    listening_.store(false, std::memory_order_release);
}

bool CAudioMusicSource::Dispatch(int32_t event, int32_t marker) {
    // Priorities outside 0 to 2 are never visited. The first condition that consumes the event
    // ends the whole walk, lower priorities included.
    for (int32_t priority = 2; priority >= 0; --priority) {
        // A condition that fires may arm or disarm others of the table: the walk reads the count afresh.
        for (int32_t i = 0; i < conditionCount_; ++i) {
            CAudioStreamCondition* condition = conditions_[i];
            if (!condition || condition->priority != priority) continue;
            bool consumed = false;
            switch (event) {
                case kMusicEventStarted:
                    consumed = condition->OnStart(this);
                    break;
                case kMusicEventStopped:
                    consumed = condition->OnStop(this);
                    break;
                case kMusicEventEnded:
                    consumed = condition->OnEnd(this);
                    break;
                case kMusicEventLooped:
                    consumed = condition->OnLoop(this);
                    break;
                case kMusicEventMarker:
                    consumed = condition->OnMarker(this, marker);
                    break;
                default:
                    break;
            }
            if (consumed) return true;
        }
    }
    return false;
}

// A full ring counts the loss itself and DispatchMusicEvents logs the sum, so Push's result is not
// needed here.
void CAudioMusicSource::Queue(int32_t event, int32_t marker) {
    MusicEvents().Push({this, event, marker});
}

void CAudioMusicSource::OnStart(oxAudioPipeEntry*) {
    Queue(kMusicEventStarted, 0);
}
void CAudioMusicSource::OnStop(oxAudioPipeEntry*) {
    Queue(kMusicEventStopped, 0);
}
void CAudioMusicSource::OnEnd(oxAudioPipeEntry*) {
    Queue(kMusicEventEnded, 0);
}
void CAudioMusicSource::OnLoop(oxAudioPipeEntry*) {
    Queue(kMusicEventLooped, 0);
}
void CAudioMusicSource::OnMarker(oxAudioPipeEntry*, int32_t marker) {
    Queue(kMusicEventMarker, marker);
}

// ---- The event ring ---------------------------------------------------------------------------------

bool CMusicEventRing::Push(const Event& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (count_ >= kCapacity) {
        ++dropped_;
        return false;
    }
    // The write position wraps: with head_ 250 and 10 events queued it is 260 % 256 = 4. When the
    // ring is full the newest event is refused and the queued ones stay.
    events_[(head_ + count_) % kCapacity] = event;
    ++count_;
    return true;
}

bool CMusicEventRing::Pop(Event& out) {
    std::lock_guard<std::mutex> guard(mutex_);
    while (count_ > 0) {
        out = events_[head_];
        head_ = (head_ + 1) % kCapacity;
        --count_;
        // Entries blanked by Forget are passed over, so a caller never gets an event without a
        // source.
        if (out.source) return true;
    }
    return false;
}

void CMusicEventRing::Forget(const CAudioMusicSource* source) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (uint32_t i = 0; i < count_; ++i) {
        Event& event = events_[(head_ + i) % kCapacity];
        // Blanking leaves the other entries in place and in order; the blank one still takes up
        // capacity until Pop passes it.
        if (event.source == source) event.source = nullptr;
    }
}

void CMusicEventRing::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    head_ = count_ = dropped_ = 0;
}

uint32_t CMusicEventRing::Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
}

uint32_t CMusicEventRing::TakeDropped() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Read and reset under one lock, so that a drop counted by another thread in between is not
    // lost.
    const uint32_t dropped = dropped_;
    dropped_ = 0;
    return dropped;
}

CMusicEventRing& MusicEvents() {
    static CMusicEventRing ring;
    return ring;
}

int32_t DispatchMusicEvents() {
    CMusicEventRing& ring = MusicEvents();
    if (const uint32_t dropped = ring.TakeDropped())
        g_oxAudio.Error("Music: %u source events dropped, the queue of %u was full\n", dropped,
                        CMusicEventRing::kCapacity);
    // Taken once, so that handlers which cause further events cannot keep the loop running.
    // Blanked entries are included: of 5 due with 2 blanked, 3 are handed on if none are added
    // meanwhile.
    uint32_t due = ring.Count();
    int32_t handed = 0;
    CMusicEventRing::Event event{};
    while (due-- > 0 && ring.Pop(event)) {
        // The ring's mutex is not held during this call, so a handler may queue events or destroy
        // a source without a deadlock.
        event.source->Dispatch(event.event, event.marker);
        ++handed;
    }
    return handed;
}

// ---- The pipeline -------------------------------------------------------------------------------------

CAudioStereoSource* CAudioMusicPipelineBase::NewStereoSource() {
    return new (std::nothrow) CAudioMusicSource;
}

CAudioMusicPipeline* CAudioMusicPipeline::Acquire() {
    CAudioPipelineTable& table = g_AudioManager.Pipelines();
    if (CAudioPipelineTable::Slot* slot = table.FindByName(kGroupName)) {
        CAudioMusicPipeline* music = slot->handle->AsMusic();
        if (!music) {
            g_oxAudio.Error("Music: the pipeline %s is not a music pipeline; no music plays\n", kGroupName);
            return nullptr;
        }
        g_AudioManager.AddPipelineRef(music);
        return music;
    }
    auto* handle = new (std::nothrow) CAudioMusicPipeline(g_AudioManager.FindOutputForGroup(kGroupName));
    if (handle && !handle->Ready()) {
        delete handle;
        handle = nullptr;
    }
    if (!handle) {
        g_oxAudio.Error("Music: no room in the audio heap for the %s pipeline\n", kGroupName);
        return nullptr;
    }
    // Without a recorded holder no Release would ever destroy the new pipeline, so it is deleted
    // at once.
    if (!g_AudioManager.AddPipelineRef(handle)) {
        delete handle;
        return nullptr;
    }
    return handle;
}

void CAudioMusicPipeline::Release(CAudioMusicPipeline* handle) {
    if (handle) g_AudioManager.ReleasePipeline(handle);
}

CAudioMusicSource* CAudioMusicPipeline::CreateSource(int32_t groupId, CAudioMusicPipeline* pipeline) {
    if (!pipeline) return nullptr;
    // The cast relies on NewStereoSource above making a CAudioMusicSource; a change there must
    // keep that type.
    return static_cast<CAudioMusicSource*>(
        pipeline->CAudioGroupPipeline::CreateSource(g_AudioManager.FindGroup(groupId), groupId));
}
