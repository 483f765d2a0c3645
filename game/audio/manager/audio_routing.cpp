// The manager's group pipelines: shared by name with counted holders, and routed by the game data's
// routing for the output's channel count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/audio/output.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_levels.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/manager/audio_reverb_buffer.h"
#include "game/audio/mixing/audio_reverb_preset.h"
#include "game/resources/array_data.h"

namespace {

constexpr int32_t kMatrixSize = 8;

// Gives each pipeline type a plain function of one signature, so Acquire can take the type as a
// function pointer. A failed allocation comes back as null, which Acquire reports.
template <class Handle>
CAudioGroupPipeline* MakeHandle(const char* group, oxAudioModule* output) {
    return new (std::nothrow) Handle(group, output);
}

}  // namespace

// A name already in the table gains a holder and returns its pipeline, whatever maker was passed:
// the first acquirer settles the type. Otherwise the pipeline is made, entered and routed, with
// one reference. Each non-null result needs one ReleasePipeline.
CAudioGroupPipeline* CAudioManager::Acquire(HandleMaker make, const char* group) {
    if (!tableReady_ || !group) return nullptr;
    if (CAudioPipelineTable::Slot* slot = table_.FindByName(group)) {
        ++slot->references;
        return slot->handle;
    }
    // Tested before anything is made: the result of AddPipelineRef is ignored below, so a full
    // table found only there would leave a pipeline with no slot to release it through.
    if (table_.Used() >= CAudioPipelineTable::kCapacity) {
        g_oxAudio.Error("Audio pipeline %s: all %d pipelines are in use\n", group,
                        int(CAudioPipelineTable::kCapacity));
        return nullptr;
    }
    CAudioGroupPipeline* handle = make(group, FindOutputForGroup(group));
    if (handle && !handle->Ready()) {
        delete handle;
        handle = nullptr;
    }
    if (!handle) {
        g_oxAudio.Error("Audio pipeline %s: no room in the audio heap\n", group);
        return nullptr;
    }
    AddPipelineRef(handle);
    return handle;
}

CAudioGroupPipeline* CAudioManager::AcquireSpatialPipeline(const char* group) {
    return Acquire(&MakeHandle<CAudioSpatialPipeline>, group);
}

CAudioGroupPipeline* CAudioManager::AcquireVoicePipeline(const char* group) {
    return Acquire(&MakeHandle<CAudioVoicePipeline>, group);
}

CAudioGroupPipeline* CAudioManager::AcquireStereoPipeline(const char* group) {
    return Acquire(&MakeHandle<CAudioStereoPipeline>, group);
}

CAudioGroupPipeline* CAudioManager::AcquireMixedStereoPipeline(const char* group) {
    return Acquire(&MakeHandle<CAudioMixedStereoPipeline>, group);
}

bool CAudioManager::AddPipelineRef(CAudioGroupPipeline* handle) {
    if (!handle || !tableReady_) return false;
    CAudioPipelineTable::Slot* slot = table_.FindByPipeline(handle);
    if (!slot) {
        slot = table_.AllocSlot();
        if (!slot) {
            g_oxAudio.Error("Audio pipeline %s: all %d pipelines are in use\n", handle->Name(),
                            int(CAudioPipelineTable::kCapacity));
            return false;
        }
        *slot = {handle, 0};
        // Routing runs once, on entry into the table; further holders only raise the count. Before
        // a routing set is chosen this does nothing, and SelectRoutingSet later routes the
        // pipelines already entered.
        ApplyRouting(handle);
    }
    ++slot->references;
    return true;
}

void CAudioManager::ReleasePipeline(CAudioGroupPipeline* handle) {
    if (CAudioPipelineTable::Slot* slot = table_.FindByPipeline(handle)) Release(slot);
}

// With two holders the count goes 2, 1, 0, and only the last release deletes. The handle is copied
// first because FreeSlot clears the slot.
void CAudioManager::Release(CAudioPipelineTable::Slot* slot) {
    if (--slot->references > 0) return;
    CAudioGroupPipeline* handle = slot->handle;
    table_.FreeSlot(slot);
    delete handle;
}

// Every group starts toward the main output; its routing entry may move it afterwards.
oxAudioModule* CAudioManager::FindOutputForGroup(const char* /*group*/) {
    return output_;
}

// Resolves a null name, the output's own name and an unknown name alike to the main output; a
// reverb unit's name gives its input buffer, since that is where pipelines feed in.
oxAudioModule* CAudioManager::FindOutputByName(const char* name) {
    if (!name || (output_ && std::strcmp(name, output_->Name()) == 0)) return output_;
    for (CAudioReverbBuffer* unit : reverbBuffers_)
        if (std::strcmp(unit->Name(), name) == 0) return unit->Input();
    return output_;
}

void CAudioManager::ApplyRouting(CAudioGroupPipeline* handle) {
    if (!routingSelected_ || !handle) return;
    const oxXMBNode routings = routing_.GetChildByName("Routings");
    const int32_t count = routings.IsArray() ? ArrayElementCount(routings) : 0;
    oxXMBNode entry;
    bool found = false;
    // The first entry bearing the pipeline's name wins, and entry still holds it when the loop
    // stops.
    for (int32_t i = 0; i < count && !found; ++i) {
        entry = routings.GetArrayItem(i);
        found = std::strcmp(NodeText(entry.GetChildByName("Name")), handle->Name()) == 0;
    }
    if (!found) return;

    oxAudioChannelAdapter* adapter = handle->Entry();
    const int32_t wanted = entry.GetChildByName("OutputChannelCount").GetInt32();
    if (wanted > 0) {
        const oxXMBNode mapping = entry.GetChildByName("Mapping");
        const int32_t values = mapping.IsArray() ? ArrayElementCount(mapping) : 0;
        // The mapping lists all outputs of input 0, then of input 1, and so on: 12 levels for 6
        // outputs make 2 inputs. Clamping limits what is copied, not the stride, so a 10-output
        // mapping is still stepped by 10.
        const int32_t outputs = std::min(wanted, kMatrixSize);
        const int32_t inputs = std::min(values / wanted, kMatrixSize);
        if (outputs != wanted || inputs != values / wanted)
            g_oxAudio.Error("Audio routing %s: %d outputs and %d inputs taken as %d and %d\n", handle->Name(),
                            int(wanted), int(values / wanted), int(outputs), int(inputs));
        oxAudioChannelMap map;
        {
            // The map starts from the current gains, so elements the mapping doesn't cover stay as
            // they are, and the lock isn't held while the data is read.
            std::lock_guard<oxAudioMutexPC> guard(adapter->lock);
            map = adapter->map;
        }
        // A level that gives no finite gain (NaN, infinite or beyond any speaker's reach) would silence or
        // blow up every sound of the group: its element keeps the gain it had.
        int32_t unusable = 0;
        for (int32_t i = 0; i < inputs; ++i)
            for (int32_t o = 0; o < outputs; ++o) {
                // With wanted 6, input 1 and output 2 read element 8 and land in m[2][1]: the data
                // goes by input, the map by output.
                const float level = mapping.GetArrayItem(i * wanted + o).GetFloat();
                const float gain = DecibelsToGain(level);
                if (!std::isfinite(level) || !std::isfinite(gain)) {
                    ++unusable;
                    continue;
                }
                map.m[o][i] = gain;
            }
        if (unusable > 0)
            g_oxAudio.Error(
                "Audio routing %s: %d mapping levels give no usable gain and are left as they were\n",
                handle->Name(), int(unusable));
        if (inputs == 0)
            g_oxAudio.Error(
                "Audio routing %s: %d outputs but %d mapping levels; its gains are left as they were\n",
                handle->Name(), int(wanted), int(values));
        std::lock_guard<oxAudioMutexPC> guard(adapter->lock);
        adapter->map = map;
    }
    const char* outputName = NodeTextOrNull(entry.GetChildByName("OutputName"));
    oxAudioModule* destination = FindOutputByName(outputName ? outputName : "Output");
    oxAudioModule* current = adapter->Parent();
    if (!destination || destination == current) return;
    // Leaves the old parent before joining the new one, each step under that parent's own lock.
    // The first lock is released before the second is taken, so this code doesn't hold both
    // together.
    if (current) {
        std::lock_guard<oxAudioMutexPC> guard(current->lock);
        current->RemoveChild(adapter);
    }
    std::lock_guard<oxAudioMutexPC> guard(destination->lock);
    destination->AddChild(adapter);
}

bool CAudioManager::SelectRoutingSet(const CAudioRoutingSet& routings) {
    const int32_t channels = output_ ? output_->ChannelCount() : 0;
    const CAudioOutputRouting* chosen = nullptr;
    // The first routing whose output type equals the channel count is chosen; with no output the
    // count is 0.
    for (uint32_t i = 0; i < routings.routings.count && !chosen; ++i)
        if (routings.routings.elements[i].outputType.value == channels)
            chosen = &routings.routings.elements[i];
    if (!chosen) return false;
    const CAudioPropRoutingRef& ref = chosen->routing;
    const oxXMBNode tree = ref.resolved ? oxXMBNode::InitFromBuffer(ref.resolved, ref.size) : oxXMBNode{};
    if (!tree.GetChildByName("Routings").IsArray()) {
        // A damaged or missing routing would send every group to the main output without a word.
        const char* wrong = !ref.resolved      ? "names no routing in the banks"
                            : !tree.HasValue() ? "is not a data tree"
                                               : "has no \"Routings\" array";
        g_oxAudio.Error("Audio routing %016llx for %d channels %s; the pipelines keep their routes\n",
                        static_cast<unsigned long long>(ref.id), int(channels), wrong);
        return false;
    }
    // Stored only once the "Routings" array has been found, so a failed choice leaves the earlier
    // routing in force.
    routing_ = tree;
    routingSelected_ = true;
    g_oxAudio.Message("Audio: routing for %d channels\n", int(channels));
    for (int32_t i = 0; i < CAudioPipelineTable::kCapacity; ++i)
        if (table_.InUse(i)) ApplyRouting(table_.At(i).handle);
    return true;
}
