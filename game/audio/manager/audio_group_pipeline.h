// The handle of a group's pipeline: the entry adapter that routing moves between destinations (named with
// the group name), the mix buffer the group's sounds feed, and the kind of source the pipeline makes. The
// pipeline table keeps the handles and counts their holders.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/audio/module.h"
#include "engine/audio/router.h"
#include "engine/audio/spatial.h"

class CAudioReverbBuffer;

// Under the parent's lock, as the mixer walks the tree under each module's own lock.
inline void AttachAudioModule(oxAudioModule* parent, oxAudioModule* child) {
    std::lock_guard<oxAudioMutexPC> guard(parent->lock);
    parent->AddChild(child);
}
inline void DetachAudioModule(oxAudioModule* child) {
    if (oxAudioModule* parent = child->Parent()) {
        std::lock_guard<oxAudioMutexPC> guard(parent->lock);
        parent->RemoveChild(child);
    }
}

class CAudioGroupPipeline : public oxAudioObject {
  public:
    enum Kind { kVoice, kSpatial, kStereo };
    // The inputs of the entry adapter of each kind.
    static constexpr int32_t kVoiceInputs = 1;
    static constexpr int32_t kSpatialInputs = 5;
    static constexpr int32_t kStereoInputs = 4;

    // Builds the pipeline of the kind for the group name and, with an output, feeds it into the output.
    // Ready() is false when the audio heap had no room for a part (the mix memory, the voice reverb's
    // channels): the handle is then destroyed unused.
    CAudioGroupPipeline(Kind kind, const char* groupName, oxAudioModule* output);
    // Leaves its destination, gives up every source still in it, then the parts go.
    ~CAudioGroupPipeline() override;
    CAudioGroupPipeline(const CAudioGroupPipeline&) = delete;
    CAudioGroupPipeline& operator=(const CAudioGroupPipeline&) = delete;

    bool Ready() const;
    Kind GetKind() const { return kind; }
    const char* Name() const { return entry.Name(); }
    // The module the group's sounds connect to: the mix buffer.
    oxAudioModule* GetPipeline() { return &mixBuffer; }
    oxAudioChannelAdapter* Entry() { return &entry; }
    // The voice pipeline's reverb unit "ReverbVoice"; null for the other kinds.
    CAudioReverbBuffer* Reverb() { return reverb; }

    // A new source of the pipeline's kind under its mix buffer (spatial for voice and spatial pipelines,
    // plain for stereo ones); null when the heap has no room.
    oxAudioSourceBase* CreateSource();
    // Game thread: sources whose holders set their release flag leave the mix buffer and are freed.
    void FreeReleasedSources();
    size_t SourceCount() const { return sources.size(); }

    const bool spatial;

  private:
    Kind kind;
    oxAudioChannelAdapter entry;
    oxAudioBuffer mixBuffer;
    CAudioReverbBuffer* reverb = nullptr;
    std::vector<oxAudioSourceBase*> sources;
};
