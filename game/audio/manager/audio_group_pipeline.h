// The handle of a group's pipeline: the entry adapter that routing moves between destinations (named with
// the group name), the mix buffer the group's sounds feed, and the kind of source the pipeline makes. The
// pipeline table keeps the handles and counts their holders.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/audio/module.h"
#include "engine/audio/router.h"
#include "engine/audio/spatial.h"
#include "engine/platform/debug.h"
#include "game/audio/manager/audio_debug_primitive.h"
#include "game/audio/manager/audio_effect_voice.h"

class CAudioController;
class CAudioReverbBuffer;
class CAudioGroupPipeline;
class CAudioSourceClustering;
class CAudioMusicPipeline;

// What a game source adds to the library's: its group, whose chain of gains and pitches the game thread
// works out each frame and the mixer applies on the next block.
struct CAudioGroupLink {
    const CAudioController* group = nullptr;  // game thread only; null plays unscaled
    int32_t groupId = -1;                     // the id asked for; -1 for none
    std::atomic<float> groupGain{1.0f};
    std::atomic<float> groupPitch{1.0f};
};

// A positional source: the group scales the setup's gain and pitch before distance and cone, so a quiet
// group also lets the source fall under its audibility threshold.
// The pipeline's listener of the block, when it gives one, takes the place of the setup's.
class CAudioSpatialSource : public oxAudioSourceSpatial, public CAudioGroupLink, public CAudioEffectVoice {
  public:
    CAudioSpatialSource() : CAudioEffectVoice(this, this) {}
    bool UpdateSetup(oxAudioSetupSpatial& setup) override;

    const oxAudioListener* blockListener = nullptr;  // the mixer's
};

// A non-positional source: its holder sets the module's gain and pitch; the group's come on top.
class CAudioStereoSource : public oxAudioSourceBase, public CAudioGroupLink, public CAudioEffectVoice {
  public:
    CAudioStereoSource() : CAudioEffectVoice(this, nullptr) {}
    bool IsActive(oxAudioRenderContext& context) override;
};

// The entry adapter of a group pipeline. The mixer asks it whether it is active with its lock held and
// before its children render: that is when the pipeline updates its sources for the block. While paused
// (the debug page's switch) it is not active: its sources neither advance nor sound.
class CAudioGamePipelineEntry : public oxAudioChannelAdapter {
  public:
    CAudioGamePipelineEntry(CAudioGroupPipeline* pipeline, int32_t inputs, int32_t outputs)
        : oxAudioChannelAdapter(inputs, outputs), owner(pipeline) {}
    bool IsActive(oxAudioRenderContext& context) override;

    std::atomic<bool> paused{false};

  private:
    CAudioGroupPipeline* owner;
};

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

// The debug page's switches of a pipeline's entry, edited on the main thread.
struct CAudioPipelineSwitches {
    float volume = 1.0f;
    float pitch = 1.0f;
    uint8_t muted = 0;
    uint8_t paused = 0;
};

// What a positional pipeline draws for the debug layer; all off at first.
struct CAudioPipelineDisplay {
    uint8_t listenerPosition = 0;
    uint8_t listenerSpeed = 0;
    uint8_t sourceName = 0;
    uint8_t sourcePosition = 0;
    uint8_t sourceClipping = 0;
    uint8_t sourceCone = 0;
    uint8_t cluster = 0;
};

// What every group pipeline shares: the handle the pipeline table keeps (the entry adapter routing moves,
// named with the group name, and the mix buffer its sounds feed), the list of its sources, their per-block
// update and count, the group scaling and the debug page's four switches. The kinds below add their own
// parts; the handles (the most derived classes) make the sources of their kind and are the only ones that
// join the output and leave it, so that the mixer never reaches a pipeline that is half built or half gone.
class CAudioGroupPipeline : public oxAudioObject, public oxAudioPipelineBase {
  public:
    // Gives up every source still in it, then the parts go.
    ~CAudioGroupPipeline() override;
    CAudioGroupPipeline(const CAudioGroupPipeline&) = delete;
    CAudioGroupPipeline& operator=(const CAudioGroupPipeline&) = delete;

    // False when the audio heap had no room for a part (the mix memory, the voice reverb's channels, the
    // clustering): the handle is then destroyed unused.
    bool Ready() const { return mixBuffer.Storage() && PartsReady(); }
    const char* Name() const { return entry.Name(); }
    // The module the group's sounds connect to: the mix buffer.
    oxAudioModule* GetPipeline() { return &mixBuffer; }
    oxAudioChannelAdapter* Entry() { return &entry; }
    // The mixer, once per block under the entry's lock: released sources leave and are freed, the others
    // take their group's gain and pitch (positional ones their whole setup); the playing ones are counted.
    // A spatial pipeline then clusters its active sources and mixes each cluster panned.
    void Process();
    // Game thread: each source's group chain, and the values of the effects that drive sources, for the
    // next block. A source made before a group of its id registered takes the first such group of `groups`.
    // With holdPositional the positional effect sounds asked to play wait for a later pass.
    void UpdateGroups(const std::vector<CAudioController*>& groups = {}, bool holdPositional = false);
    // The group is going: its sources play on unscaled.
    void ForgetGroup(const CAudioController* group);
    // "Name : <group>" and "Sources : <audible>+<muted>/<sources>" to the audio log; a spatial pipeline adds
    // "Clusters : <used in the last block>/16".
    void PrintDebug();
    // The audio library's pipeline page: "Volume ", "Pitch  ", "Muted  " and "Paused " of the entry, their
    // defaults the values now; a spatial pipeline adds its seven display switches. A full page takes what
    // fits.
    void FillDebugPage(oxDebugVarPage& page) override { RegisterDebugVariables(page); }
    virtual void RegisterDebugVariables(oxDebugVarPage& page);
    // The debug layer's drawing, once a drawn frame: only a spatial pipeline draws.
    void DrawDebug(oxAudioDebug& debug) override;
    virtual void DrawDebug() {}

    CAudioPipelineSwitches switches;
    int32_t AudibleCount() const { return audible.load(std::memory_order_relaxed); }
    int32_t MutedCount() const { return mutedCount.load(std::memory_order_relaxed); }

    // A new source of the handle's kind under its mix buffer (spatial for voice and spatial pipelines,
    // stereo for the stereo ones), scaled by the group given (none: unscaled); null when the heap has no
    // room.
    oxAudioSourceBase* CreateSource(const CAudioController* group = nullptr, int32_t groupId = -1);
    size_t SourceCount();
    // The scenario music's pipeline answers itself; every other pipeline null.
    virtual CAudioMusicPipeline* AsMusic() { return nullptr; }

    // True for the voice and spatial kinds, whose sources are positional.
    const bool spatial;

  protected:
    struct Held {
        oxAudioSourceBase* source;
        CAudioGroupLink* link;
        CAudioSpatialSource* spatial;  // null for stereo sources
        CAudioEffectVoice* voice;
    };

    // The entry adapter takes `inputs` channels, the mix buffer is named `bufferName`.
    CAudioGroupPipeline(const char* groupName, int32_t inputs, const char* bufferName, bool positional);
    // The handle's last construction step (with an output) and its first destruction step.
    void Connect(oxAudioModule* output);
    void Disconnect() { DetachAudioModule(&entry); }

    // The handle's kind of source, not yet in the list; a null source when the heap has no room.
    virtual Held NewSource() = 0;
    // A positional source the pipeline places with its block's listener.
    Held NewSpatialSource();
    virtual bool PartsReady() const { return true; }
    // Whether a new source feeds the mix buffer itself (a spatial pipeline's reach it through clusters).
    virtual bool FeedsSourcesToBuffer() const { return true; }
    // The mixer's block, under the entry's lock: before the sources are walked, each source still held with
    // its state, and after the walk.
    virtual void BeginBlock() {}
    virtual void NoteSource(const Held& /*held*/, int32_t /*state*/) {}
    virtual void EndBlock() {}
    // Lines the kind adds to PrintDebug.
    virtual void PrintParts() {}

    CAudioGamePipelineEntry entry;
    oxAudioBuffer mixBuffer;
    std::vector<Held> sources;      // under the entry's lock
    oxAudioListener blockListener;  // the mixer's, taken at the start of each block

  private:
    std::atomic<int32_t> audible{0};
    std::atomic<int32_t> mutedCount{0};

    // The page keeps pointers to its entries: they live with the pipeline.
    oxDebugVarFloat volumeVar_{"Volume ", 0, &switches.volume, 0.0f, 1.0f, 0.01f, 1.0f};
    oxDebugVarFloat pitchVar_{"Pitch  ", 0, &switches.pitch, 0.0f, 2.0f, 0.01f, 1.0f};
    oxDebugVarBool mutedVar_{"Muted  ", 0, &switches.muted, 0};
    oxDebugVarBool pausedVar_{"Paused ", 0, &switches.paused, 0};
};

// The voice pipeline: mono, its mix buffer "PipelineVoice Buffer" passing through the pipeline's own room,
// the reverb unit "ReverbVoice" (neutral until a trigger sets a preset on it).
class CAudioVoicePipelineBase : public CAudioGroupPipeline {
  public:
    static constexpr int32_t kInputs = 1;

    CAudioReverbBuffer* Reverb() { return reverb; }

  protected:
    explicit CAudioVoicePipelineBase(const char* groupName);
    ~CAudioVoicePipelineBase() override;
    bool PartsReady() const override;

  private:
    CAudioReverbBuffer* reverb = nullptr;
};

// The spatial pipeline: positional sources grouped each block into clusters, each mixed panned into the
// five-channel "Pipeline Spatial Buffer"; the debug layer can draw what it hears.
class CAudioSpatialPipelineBase : public CAudioGroupPipeline {
  public:
    static constexpr int32_t kInputs = 5;

    void RegisterDebugVariables(oxDebugVarPage& page) override;
    // The listener's axes and speed, each source that is not stopped (name, place, distances, cone) and the
    // clusters of the last block, as the display switches ask. The clusters' world places are worked out
    // in any case.
    void DrawDebug() override;
    using CAudioGroupPipeline::DrawDebug;
    // The world places of the clusters the last DrawDebug worked out.
    const std::vector<oxAudioVector>& ClusterPlaces() const { return clusterPlaces_; }
    // The grouping of the sources into panned clusters.
    CAudioSourceClustering* Clustering() { return clustering; }

    CAudioPipelineDisplay display;

  protected:
    explicit CAudioSpatialPipelineBase(const char* groupName);
    ~CAudioSpatialPipelineBase() override;
    bool PartsReady() const override;
    bool FeedsSourcesToBuffer() const override { return false; }
    void BeginBlock() override;
    void NoteSource(const Held& held, int32_t state) override;
    void EndBlock() override;
    void PrintParts() override;

  private:
    CAudioSourceClustering* clustering = nullptr;
    oxDebugVarBool displayVars_[7] = {
        {"Show listener position", 0, &display.listenerPosition, 0},
        {"Show listener speed   ", 0, &display.listenerSpeed, 0},
        {"Show source name      ", 0, &display.sourceName, 0},
        {"Show source position  ", 0, &display.sourcePosition, 0},
        {"Show source clipping  ", 0, &display.sourceClipping, 0},
        {"Show source cone      ", 0, &display.sourceCone, 0},
        {"Show cluster        ", 0, &display.cluster, 0},
    };
    CAudioDebugPrimitive line_{"line", 5};
    CAudioDebugPrimitive sphere_{"sphere", 7};
    CAudioDebugPrimitive text_{"text", 4};
    CAudioDebugPrimitive cone_{"cone", 7};
    std::vector<oxAudioVector> clusterPlaces_;
};

// A pipeline of non-positional sources, each fed into the mix buffer "PipelineStereo Buffer".
class CAudioStereoSourcePipeline : public CAudioGroupPipeline {
  protected:
    CAudioStereoSourcePipeline(const char* groupName, int32_t inputs);
    Held NewSource() override;
    // The kind's new source, unlinked; null when the heap has no room.
    virtual CAudioStereoSource* NewStereoSource();
};

// The stereo pipeline: a four-channel mix buffer.
class CAudioStereoPipelineBase : public CAudioStereoSourcePipeline {
  public:
    static constexpr int32_t kInputs = 4;

  protected:
    explicit CAudioStereoPipelineBase(const char* groupName)
        : CAudioStereoSourcePipeline(groupName, kInputs) {}
};

// The mixed stereo pipeline: a two-channel mix buffer that takes every source it makes.
class CAudioMixedStereoPipelineBase : public CAudioStereoSourcePipeline {
  public:
    static constexpr int32_t kInputs = 2;

  protected:
    explicit CAudioMixedStereoPipelineBase(const char* groupName)
        : CAudioStereoSourcePipeline(groupName, kInputs) {}
};

// The handles the pipeline table keeps, one per kind: each is built for a group name and, with an output,
// feeds it into the output once built; it leaves its destination before its parts go.
class CAudioVoicePipeline final : public CAudioVoicePipelineBase {
  public:
    CAudioVoicePipeline(const char* groupName, oxAudioModule* output);
    ~CAudioVoicePipeline() override { Disconnect(); }

  protected:
    Held NewSource() override { return NewSpatialSource(); }
};

class CAudioSpatialPipeline final : public CAudioSpatialPipelineBase {
  public:
    CAudioSpatialPipeline(const char* groupName, oxAudioModule* output);
    ~CAudioSpatialPipeline() override { Disconnect(); }

  protected:
    Held NewSource() override { return NewSpatialSource(); }
};

class CAudioStereoPipeline final : public CAudioStereoPipelineBase {
  public:
    CAudioStereoPipeline(const char* groupName, oxAudioModule* output);
    ~CAudioStereoPipeline() override { Disconnect(); }
};

class CAudioMixedStereoPipeline final : public CAudioMixedStereoPipelineBase {
  public:
    CAudioMixedStereoPipeline(const char* groupName, oxAudioModule* output);
    ~CAudioMixedStereoPipeline() override { Disconnect(); }
};
