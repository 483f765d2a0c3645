/*
 * Plays groups of game sources through one chain per pipeline: sources reach a mix buffer, the
 * buffer feeds the entry, and the entry feeds the output given to Connect. The game thread creates
 * sources and passes them group gains and voice values in UpdateGroups. The mixer asks the entry
 * whether it is active, and that call runs Process, which frees released sources, applies spatial
 * setups and has the spatial pipeline rebuild its clusters. Both threads share the source list and
 * the block's listener under entry.lock.
 */
#include "game/audio/manager/audio_group_pipeline.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "engine/audio/output.h"
#include "game/audio/manager/audio_reverb_buffer.h"
#include "game/audio/manager/audio_source_clustering.h"
#include "game/audio/mixing/audio_controller.h"

namespace {

// Without an output device the entry is built for stereo.
int32_t OutputChannels() {
    return g_oxAudio.output ? g_oxAudio.output->ChannelCount() : 2;
}

}  // namespace

// ---- Sources -------------------------------------------------------------------------------------------

bool CAudioSpatialSource::UpdateSetup(oxAudioSetupSpatial& setup) {
    // Sources of one pipeline hear the same listener copy for a whole block, even if the game
    // moves the listener meanwhile.
    if (blockListener) setup.listener = *blockListener;
    // Scaled before the base works from the setup: a gain of 0.5 in a group at 0.8 reaches it as
    // 0.4.
    setup.gain *= groupGain.load(std::memory_order_relaxed);
    setup.pitch *= groupPitch.load(std::memory_order_relaxed);
    return oxAudioSourceSpatial::UpdateSetup(setup);
}

bool CAudioStereoSource::IsActive(oxAudioRenderContext& context) {
    if (!oxAudioSourceBase::IsActive(context)) return false;
    // The module's own gain and pitch multiply in after this.
    context.gain *= groupGain.load(std::memory_order_relaxed);
    context.pitch *= groupPitch.load(std::memory_order_relaxed);
    return true;
}

bool CAudioGamePipelineEntry::IsActive(oxAudioRenderContext& context) {
    // A paused pipeline skips Process too, so released sources stay allocated and new setups wait
    // until it resumes.
    if (paused.load(std::memory_order_relaxed)) return false;
    // Runs ahead of the adapter's own answer, so releases and setups are handled even in a block
    // the adapter then sits out.
    owner->Process();
    return oxAudioChannelAdapter::IsActive(context);
}

// ---- What every pipeline shares ------------------------------------------------------------------------

CAudioGroupPipeline::CAudioGroupPipeline(const char* groupName, int32_t inputs, const char* bufferName,
                                         bool positional)
    : spatial(positional), entry(this, inputs, OutputChannels()), mixBuffer(inputs) {
    entry.SetName(groupName);
    mixBuffer.SetName(bufferName);
    AttachAudioModule(&entry, &mixBuffer);
}

CAudioGroupPipeline::~CAudioGroupPipeline() {
    // Out of its destination (the handle left it first) the mixer no longer reaches the entry, so the list
    // is the game's alone.
    Disconnect();
    // The list owns its sources. Each one leaves whatever module it feeds before it is deleted, so
    // no module is left pointing at freed memory.
    for (const Held& held : sources) {
        DetachAudioModule(held.source);
        delete held.source;
    }
    sources.clear();
    DetachAudioModule(&mixBuffer);
}

void CAudioGroupPipeline::Connect(oxAudioModule* output) {
    // A null output leaves the entry unattached; sources can still be created and are freed with
    // the pipeline.
    if (output) AttachAudioModule(output, &entry);
}

CAudioGroupPipeline::Held CAudioGroupPipeline::NewSpatialSource() {
    Held held{};
    held.spatial = new (std::nothrow) CAudioSpatialSource;
    // The empty Held is the failure signal: CreateSource tests its source pointer and returns
    // null.
    if (!held.spatial) return held;
    // The source keeps a pointer into the pipeline, so it must not outlive it.
    held.spatial->blockListener = &blockListener;
    // The four pointers are views of one object; deletion goes through source alone.
    held.source = held.spatial;
    held.link = held.spatial;
    held.voice = held.spatial;
    return held;
}

oxAudioSourceBase* CAudioGroupPipeline::CreateSource(const CAudioController* group, int32_t groupId) {
    const Held held = NewSource();
    if (!held.source) return nullptr;
    held.link->group = group;
    // A given group overrides the groupId argument. With an id alone, the source waits for
    // UpdateGroups to find a controller of that id.
    held.link->groupId = group ? group->group.value : groupId;
    if (group) {
        float gain = 1.0f, pitch = 1.0f;
        // Worked out before the source joins the list, so the first block that sees it already has
        // the group's values.
        group->ComputeGainAndPitch(gain, pitch);
        held.link->groupGain = gain;
        held.link->groupPitch = pitch;
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(entry.lock);
        sources.push_back(held);
    }
    if (FeedsSourcesToBuffer()) AttachAudioModule(&mixBuffer, held.source);
    // The pipeline keeps ownership: a caller is done with the source by having its release flag
    // set, not by deleting it.
    return held.source;
}

size_t CAudioGroupPipeline::SourceCount() {
    std::lock_guard<oxAudioMutexPC> guard(entry.lock);
    return sources.size();
}

// Takes no lock itself: it relies on the entry's lock being held around the entry's IsActive,
// since it edits the list the game thread also walks.
void CAudioGroupPipeline::Process() {
    if (spatial) blockListener = g_oxAudio.Listener();
    BeginBlock();
    int32_t heard = 0, unheard = 0;
    for (size_t i = 0; i < sources.size();) {
        const Held held = sources[i];
        // Pairs with the release store in the voice's Mirror, so what the game thread wrote before
        // giving the source up is visible here.
        if (held.source->release.load(std::memory_order_acquire)) {
            // Entry before buffer, as the mixer takes them.
            DetachAudioModule(held.source);
            delete held.source;
            // The last source fills the gap and the index stays put, so the moved one is still
            // visited. With A, B, C and A released, C moves to slot 0 and is handled next, then B.
            // The order of the list is therefore not stable.
            sources[i] = sources.back();
            sources.pop_back();
            continue;
        }
        ++i;
        // Applied before NoteSource, which passes the source's relativePosition on to the
        // clusters.
        if (held.spatial) held.spatial->ApplySetup();
        const int32_t state = held.source->State();
        NoteSource(held, state);
        // A pausing source has been noted above and can still join a cluster, yet it counts as
        // neither heard nor muted.
        if (state != oxAudioPipeEntry::kPlaying) continue;
        if (held.source->muted.load(std::memory_order_relaxed))
            ++unheard;
        else
            ++heard;
    }
    // Stored after the loop, so a reader on another thread does not see a half-finished count.
    audible.store(heard, std::memory_order_relaxed);
    mutedCount.store(unheard, std::memory_order_relaxed);
    EndBlock();
}

void CAudioGroupPipeline::UpdateGroups(const std::vector<CAudioController*>& groups, bool holdPositional) {
    // The debug page edits plain fields on this thread; the mixer reads the entry's atomics in its next
    // block.
    entry.gain.store(switches.volume, std::memory_order_relaxed);
    entry.pitch.store(switches.pitch, std::memory_order_relaxed);
    entry.muted.store(switches.muted != 0, std::memory_order_relaxed);
    entry.paused.store(switches.paused != 0, std::memory_order_relaxed);
    // Held for the whole walk: Process could otherwise free a source while Mirror is using it.
    // Mirror takes the source's own locks inside this one, so the order is pipeline first, then
    // source.
    std::lock_guard<oxAudioMutexPC> guard(entry.lock);
    for (const Held& held : sources) {
        // A negative id means no group is wanted. If two controllers share an id, the first in the
        // list wins.
        if (!held.link->group && held.link->groupId >= 0)
            for (const CAudioController* group : groups)
                if (group->group.value == held.link->groupId) {
                    held.link->group = group;
                    break;
                }
        // A source without a group plays at neutral values rather than keeping those of an earlier
        // group.
        float gain = 1.0f, pitch = 1.0f;
        if (held.link->group) held.link->group->ComputeGainAndPitch(gain, pitch);
        held.link->groupGain.store(gain, std::memory_order_relaxed);
        held.link->groupPitch.store(pitch, std::memory_order_relaxed);
        held.voice->Mirror(holdPositional);
    }
}

void CAudioGroupPipeline::ForgetGroup(const CAudioController* group) {
    std::lock_guard<oxAudioMutexPC> guard(entry.lock);
    for (const Held& held : sources)
        if (held.link->group == group) {
            // Clears the pointer but keeps groupId, so the next UpdateGroups binds the source
            // again if its list has a controller with that id. The group going away must therefore
            // be out of that list by then.
            held.link->group = nullptr;
            held.link->groupGain.store(1.0f, std::memory_order_relaxed);
            held.link->groupPitch.store(1.0f, std::memory_order_relaxed);
        }
}

void CAudioGroupPipeline::PrintDebug() {
    size_t count = 0;
    {
        // Let go before PrintParts, which takes the same lock in the spatial pipeline.
        std::lock_guard<oxAudioMutexPC> guard(entry.lock);
        count = sources.size();
    }
    g_oxAudio.Message("Name : %s\n", entry.Name());
    // Reads as heard+muted/held: 3+1/6 means four sources were playing in the last processed block
    // and two of the six held now were not, if the list has not changed since.
    g_oxAudio.Message("Sources : %i+%i/%i\n", int(AudibleCount()), int(MutedCount()), int(count));
    PrintParts();
}

void CAudioGroupPipeline::RegisterDebugVariables(oxDebugVarPage& page) {
    // The values in force at registration become the page's defaults, so each pipeline keeps its
    // own starting volume and pitch there.
    volumeVar_.defaultValue = switches.volume;
    pitchVar_.defaultValue = switches.pitch;
    mutedVar_.defaultValue = switches.muted;
    pausedVar_.defaultValue = switches.paused;
    for (oxDebugVarBase* var :
         {static_cast<oxDebugVarBase*>(&volumeVar_), static_cast<oxDebugVarBase*>(&pitchVar_),
          static_cast<oxDebugVarBase*>(&mutedVar_), static_cast<oxDebugVarBase*>(&pausedVar_)})
        AddDebugVar(page, var);
}

void CAudioGroupPipeline::DrawDebug(oxAudioDebug&) {
    DrawDebug();
}

namespace {

// Keeps the w of the first operand, so a position moved along an axis keeps its own w.
oxAudioVector GroupAdd(const oxAudioVector& a, const oxAudioVector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}

// A listener-space direction in the world.
oxAudioVector GroupDirectionToWorld(const oxAudioListener& listener, const oxAudioVector& d) {
    // Weights the listener's axes by the components, without adding its position: {0, 0, 1} gives
    // the front axis itself.
    return {listener.right.x * d.x + listener.up.x * d.y + listener.front.x * d.z,
            listener.right.y * d.x + listener.up.y * d.y + listener.front.y * d.z,
            listener.right.z * d.x + listener.up.z * d.y + listener.front.z * d.z, 0.0f};
}

}  // namespace

void CAudioSpatialPipelineBase::DrawDebug() {
    // Process rewrites the listener, the sources and the clusters each block; the lock keeps all
    // three from the same block while they are drawn.
    std::lock_guard<oxAudioMutexPC> guard(entry.lock);
    const oxAudioListener& l = blockListener;
    const oxAudioVector& p = l.position;
    auto line = [this](const oxAudioVector& a, const oxAudioVector& b, uint8_t r, uint8_t g, uint8_t bl) {
        // The chain's order is the primitive's slot order, so swapping calls would change what the
        // handler receives.
        line_.Vector(a).Vector(b).Colour(r, g, bl, 255).Bool(true).Bool(true).Submit();
    };
    auto sphere = [this](const oxAudioVector& at, float radius, uint8_t r, uint8_t g, uint8_t b) {
        sphere_.Float(at.x)
            .Float(at.y)
            .Float(at.z)
            .Float(radius)
            .Colour(r, g, b, 255)
            .Bool(true)
            .Bool(true)
            .Submit();
    };
    if (display.listenerPosition) {
        line(p, GroupAdd(p, l.front), 255, 0, 0);
        line(p, GroupAdd(p, l.right), 0, 255, 0);
        line(p, GroupAdd(p, l.up), 0, 0, 255);
    }
    if (display.listenerSpeed) line(p, GroupAdd(p, l.velocity), 255, 255, 0);
    for (const Held& held : sources) {
        if (!held.spatial || held.source->State() == oxAudioPipeEntry::kStopped) continue;
        const oxAudioSetupSpatial& setup = held.spatial->gameSetup;
        // Drawing is in world space, so a position given relative to the listener is converted
        // first.
        const oxAudioVector s = setup.listenerRelative ? ListenerToWorld(l, setup.position) : setup.position;
        if (display.sourceName)
            text_.String(held.source->Name()).Vector(s).Colour(255, 255, 255, 255).Bool(true).Submit();
        if (display.sourcePosition) sphere(s, 0.1f, 255, 255, 255);
        if (display.sourceClipping) {
            sphere(s, setup.minimumDistance, 255, 0, 0);
            sphere(s, setup.maximumDistance, 255, 255, 0);
            sphere(s, setup.secondDistance, 0, 0, 255);
        }
        if (display.sourceCone) {
            const oxAudioVector direction = GroupDirectionToWorld(l, setup.coneDirection);
            cone_.Vector(s)
                .Vector(direction)
                .Float(setup.innerConeAngle)
                .Float(setup.secondDistance)
                .Colour(255, 255, 0, 255)
                .Bool(true)
                .Bool(true)
                .Submit();
            cone_.Vector(s)
                .Vector(direction)
                .Float(setup.outerConeAngle)
                .Float(setup.secondDistance)
                .Colour(0, 0, 255, 255)
                .Bool(true)
                .Bool(true)
                .Submit();
        }
    }
    // Filled even when the cluster display is off; the switch below controls just the spheres.
    clusterPlaces_.clear();
    const int32_t clusters = clustering ? clustering->ClusterCount() : 0;
    for (int32_t i = 0; i < clusters; ++i) {
        const Cluster& cluster = clustering->ClusterAt(i);
        // Cluster means are in listener space; w is 1 because this is a point.
        const oxAudioVector centre{cluster.mean.x, cluster.mean.y, cluster.mean.z, 1.0f};
        const oxAudioVector world = ListenerToWorld(l, centre);
        clusterPlaces_.push_back(world);
        if (!display.cluster) continue;
        float extent = 0.0f;
        int32_t n = 0;
        // Stops at the list's end or at memberCount, whichever comes first.
        for (const ClusterMember* m = cluster.firstMember; m && n < cluster.memberCount; m = m->next, ++n) {
            const float dx = m->vector.x - centre.x, dy = m->vector.y - centre.y, dz = m->vector.z - centre.z;
            extent = std::max(extent, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        // The radius reaches the farthest member: distances of 1 and 3 from the mean give 3. A
        // lone member at the mean gives 0, so the floor of 0.1 keeps it visible.
        sphere(world, std::max(0.1f, extent), 255, 0, 0);
    }
}

// ---- The voice pipeline ---------------------------------------------------------------------------------

CAudioVoicePipelineBase::CAudioVoicePipelineBase(const char* groupName)
    : CAudioGroupPipeline(groupName, kInputs, "PipelineVoice Buffer", true) {
    // The voice pipeline's own room: neutral until a trigger sets a preset on "ReverbVoice".
    reverb = new (std::nothrow) CAudioReverbBuffer("ReverbVoice", kInputs);
    if (reverb) {
        AttachAudioModule(&mixBuffer, reverb);
        reverb->ApplyPreset(nullptr);
    }
}

CAudioVoicePipelineBase::~CAudioVoicePipelineBase() {
    // Repeated here although the base does it too: the reverb goes before the base destructor
    // runs, and the mixer must have stopped calling by then.
    Disconnect();
    if (reverb) {
        DetachAudioModule(reverb);
        delete reverb;
    }
}

bool CAudioVoicePipelineBase::PartsReady() const {
    // The allocation does not throw, so a missing reverb, or one without channels, shows up here
    // instead.
    return reverb && reverb->ChannelCount() > 0;
}

// ---- The spatial pipeline -------------------------------------------------------------------------------

CAudioSpatialPipelineBase::CAudioSpatialPipelineBase(const char* groupName)
    : CAudioGroupPipeline(groupName, kInputs, "Pipeline Spatial Buffer", true),
      clustering(new (std::nothrow) CAudioSourceClustering) {}

CAudioSpatialPipelineBase::~CAudioSpatialPipelineBase() {
    // Process calls this class's block hooks, so the mixer has to be cut off before the clusters
    // are deleted.
    Disconnect();
    delete clustering;
}

bool CAudioSpatialPipelineBase::PartsReady() const {
    return clustering && clustering->Ready();
}

void CAudioSpatialPipelineBase::BeginBlock() {
    if (!clustering) return;
    // Last block's clusters leave the buffer before Reset empties them, so the buffer does not
    // keep inputs that are being rebuilt.
    clustering->DetachEngineClusters(&mixBuffer);
    clustering->Reset();
}

// Uses held.spatial unchecked, so this pipeline may hold spatial sources only.
void CAudioSpatialPipelineBase::NoteSource(const Held& held, int32_t state) {
    // Sources past 256 in one block join no cluster: they are updated but not heard.
    if (clustering && state != oxAudioPipeEntry::kStopped && state != oxAudioPipeEntry::kPaused)
        clustering->AddCandidate(held.spatial->relativePosition, held.source);
}

void CAudioSpatialPipelineBase::EndBlock() {
    if (!clustering) return;
    // Runs once all candidates are in; the buffer gets the clusters last, when they are grouped
    // and have their sources.
    clustering->Build(CAudioSourceClustering::kSeedThreshold);
    clustering->CollectSources();
    clustering->Attach(&mixBuffer);
}

void CAudioSpatialPipelineBase::PrintParts() {
    int32_t clusters = 0;
    if (clustering) {
        std::lock_guard<oxAudioMutexPC> guard(entry.lock);
        clusters = clustering->ClusterCount();
    }
    g_oxAudio.Message("Clusters : %i/%i\n", int(clusters), int(CAudioSourceClustering::kMaxClusters));
}

void CAudioSpatialPipelineBase::RegisterDebugVariables(oxDebugVarPage& page) {
    CAudioGroupPipeline::RegisterDebugVariables(page);
    for (oxDebugVarBool& var : displayVars_)
        AddDebugVar(page, &var);
}

// ---- The stereo pipelines -------------------------------------------------------------------------------

CAudioStereoSourcePipeline::CAudioStereoSourcePipeline(const char* groupName, int32_t inputs)
    : CAudioGroupPipeline(groupName, inputs, "PipelineStereo Buffer", false) {}

CAudioGroupPipeline::Held CAudioStereoSourcePipeline::NewSource() {
    CAudioStereoSource* stereo = NewStereoSource();
    // A failed allocation makes every pointer null, as CreateSource expects. The null spatial
    // pointer makes Process skip the setup step.
    return {stereo, stereo, nullptr, stereo};
}

CAudioStereoSource* CAudioStereoSourcePipeline::NewStereoSource() {
    return new (std::nothrow) CAudioStereoSource;
}

// ---- The handles ----------------------------------------------------------------------------------------

CAudioVoicePipeline::CAudioVoicePipeline(const char* groupName, oxAudioModule* output)
    : CAudioVoicePipelineBase(groupName) {
    // Connecting comes last, as the mixer may call Process from then on and the parts and virtual
    // hooks must be in place.
    Connect(output);
}

CAudioSpatialPipeline::CAudioSpatialPipeline(const char* groupName, oxAudioModule* output)
    : CAudioSpatialPipelineBase(groupName) {
    // The clusters are allocated by now, or null, which the block hooks check for.
    Connect(output);
}

CAudioStereoPipeline::CAudioStereoPipeline(const char* groupName, oxAudioModule* output)
    : CAudioStereoPipelineBase(groupName) {
    Connect(output);
}

CAudioMixedStereoPipeline::CAudioMixedStereoPipeline(const char* groupName, oxAudioModule* output)
    : CAudioMixedStereoPipelineBase(groupName) {
    Connect(output);
}
