// The scenario music's sources and their pipeline. A music source is a stereo source that listens to its
// own playback: each event (started, stopped, ended, looped, a marker reached) goes to the audio conditions
// that watch it, priority 2 first, then 1, then 0, until one of them takes it. The events of the mixing
// thread are only noted there: a fixed ring keeps {source, event, marker} and the main thread hands them
// on in order (DispatchMusicEvents), so that conditions, streams and containers are only ever changed on
// the main thread. All music sources live in the group pipeline "MUSIC", which the scenario music manager
// holds from engine creation to engine destruction.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/audio/source.h"
#include "game/audio/manager/audio_group_pipeline.h"

class CAudioStreamCondition;
class CAudioMusicPipeline;

// The observer interface of a pipe entry.
using CAudioSourceListener = oxAudioSourceEvents;

enum EMusicEvent : int32_t {
    kMusicEventStarted = 0,
    kMusicEventStopped = 1,
    kMusicEventEnded = 2,
    kMusicEventLooped = 3,
    kMusicEventMarker = 4,
};

class CAudioMusicSource final : public CAudioStereoSource, public CAudioSourceListener {
  public:
    static constexpr int32_t kConditionCapacity = 16;
    static constexpr size_t kLabelSize = 32;

    CAudioMusicSource() = default;
    // Its listener slot is given back and its events still queued are dropped first.
    ~CAudioMusicSource() override;

    // A new source of the music pipeline, scaled by the first registered group of the id (none: unscaled);
    // null without a pipeline or when the heap has no room.
    static CAudioMusicSource* CreateForGroup(CAudioMusicPipeline* handle, int32_t groupId);

    // Main thread. False (and nothing registered) when the table holds 16 conditions already.
    bool AddCondition(CAudioStreamCondition* condition);
    // The first entry equal to the condition leaves, the later ones move down; nothing when absent.
    void RemoveCondition(CAudioStreamCondition* condition);
    int32_t ConditionCount() const { return conditionCount_; }
    CAudioStreamCondition* Condition(int32_t i) const { return conditions_[i]; }

    // Main thread: the source's own listener goes into the first empty of the four slots (false when all
    // are taken), or leaves its slot.
    bool Listen();
    void StopListening();
    bool Listening() const { return listening_.load(std::memory_order_acquire); }

    // Main thread: the event handed to the conditions by priority; true when one consumed it.
    bool Dispatch(int32_t event, int32_t marker);

    // The pipe entry's events, on whatever thread reports them: queued only.
    void OnStart(oxAudioPipeEntry* source) override;
    void OnStop(oxAudioPipeEntry* source) override;
    void OnEnd(oxAudioPipeEntry* source) override;
    void OnLoop(oxAudioPipeEntry* source) override;
    void OnMarker(oxAudioPipeEntry* source, int32_t marker) override;

    // The library's side of the source (the effect voice's operations share its names).
    oxAudioSourceBase& Pipe() { return *this; }

    char label[kLabelSize] = {};

  private:
    void Queue(int32_t event, int32_t marker);

    CAudioStreamCondition* conditions_[kConditionCapacity] = {};
    int32_t conditionCount_ = 0;
    std::atomic<bool> listening_{false};
};

// The events noted off the main thread, in the order they were reported.
class CMusicEventRing {
  public:
    static constexpr uint32_t kCapacity = 256;
    struct Event {
        CAudioMusicSource* source;
        int32_t event;
        int32_t marker;
    };

    // False, and the event counted as dropped, when the ring is full.
    bool Push(const Event& event);
    bool Pop(Event& out);
    // The source's pending events are dropped (it is going away).
    void Forget(const CAudioMusicSource* source);
    void Clear();
    uint32_t Count();
    // The events dropped since the last call.
    uint32_t TakeDropped();

  private:
    std::mutex mutex_;
    Event events_[kCapacity] = {};
    uint32_t head_ = 0;
    uint32_t count_ = 0;
    uint32_t dropped_ = 0;
};

CMusicEventRing& MusicEvents();
// Main thread: every queued event to its source's conditions, in order (a full ring's drops logged
// first). Events that handlers cause meanwhile wait for the next call. Returns the events handed on.
int32_t DispatchMusicEvents();

// The pipeline all music sources play in: a mixed stereo pipeline whose sources are music sources.
class CAudioMusicPipelineBase : public CAudioMixedStereoPipelineBase {
  public:
    explicit CAudioMusicPipelineBase(const char* group) : CAudioMixedStereoPipelineBase(group) {}

  protected:
    CAudioStereoSource* NewStereoSource() override;
};

class CAudioMusicPipeline final : public CAudioMusicPipelineBase {
  public:
    static constexpr const char* kGroupName = "MUSIC";

    // Fed into the output once built; it leaves the output before its parts go.
    explicit CAudioMusicPipeline(oxAudioModule* output) : CAudioMusicPipelineBase(kGroupName) {
        Connect(output);
    }
    ~CAudioMusicPipeline() override { Disconnect(); }
    CAudioMusicPipeline* AsMusic() override { return this; }

    // The "MUSIC" pipeline of the audio manager's table with one more holder, made on the group's output
    // when there is none; null (logged) when it cannot be made or the table's "MUSIC" is of another kind.
    static CAudioMusicPipeline* Acquire();
    // One holder less; the last one destroys it.
    static void Release(CAudioMusicPipeline* handle);
    // Null without a pipeline.
    static CAudioMusicSource* CreateSource(int32_t groupId, CAudioMusicPipeline* pipeline);
};
