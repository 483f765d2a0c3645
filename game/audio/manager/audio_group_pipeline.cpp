#include "game/audio/manager/audio_group_pipeline.h"

#include <mutex>
#include <new>

#include "engine/audio/output.h"
#include "game/audio/manager/audio_reverb_buffer.h"

namespace {

int32_t InputsOf(CAudioGroupPipeline::Kind kind) {
    switch (kind) {
        case CAudioGroupPipeline::kVoice:
            return CAudioGroupPipeline::kVoiceInputs;
        case CAudioGroupPipeline::kSpatial:
            return CAudioGroupPipeline::kSpatialInputs;
        default:
            return CAudioGroupPipeline::kStereoInputs;
    }
}

const char* BufferNameOf(CAudioGroupPipeline::Kind kind) {
    switch (kind) {
        case CAudioGroupPipeline::kVoice:
            return "PipelineVoice Buffer";
        case CAudioGroupPipeline::kSpatial:
            return "Pipeline Spatial Buffer";
        default:
            return "PipelineStereo Buffer";
    }
}

int32_t OutputChannels() {
    return g_oxAudio.output ? g_oxAudio.output->ChannelCount() : 2;
}

}  // namespace

CAudioGroupPipeline::CAudioGroupPipeline(Kind pipelineKind, const char* groupName, oxAudioModule* output)
    : spatial(pipelineKind != kStereo),
      kind(pipelineKind),
      entry(InputsOf(pipelineKind), OutputChannels()),
      mixBuffer(InputsOf(pipelineKind)) {
    entry.SetName(groupName);
    mixBuffer.SetName(BufferNameOf(pipelineKind));
    AttachAudioModule(&entry, &mixBuffer);
    if (kind == kVoice) {
        // The voice pipeline's own room: neutral until a trigger sets a preset on "ReverbVoice".
        reverb = new (std::nothrow) CAudioReverbBuffer("ReverbVoice", kVoiceInputs);
        if (reverb) {
            AttachAudioModule(&mixBuffer, reverb);
            reverb->ApplyPreset(nullptr);
        }
    }
    if (output) AttachAudioModule(output, &entry);
}

CAudioGroupPipeline::~CAudioGroupPipeline() {
    DetachAudioModule(&entry);
    for (oxAudioSourceBase* source : sources) {
        DetachAudioModule(source);
        delete source;
    }
    sources.clear();
    if (reverb) {
        DetachAudioModule(reverb);
        delete reverb;
    }
    DetachAudioModule(&mixBuffer);
}

bool CAudioGroupPipeline::Ready() const {
    if (!mixBuffer.Storage()) return false;
    return kind != kVoice || (reverb && reverb->ChannelCount() > 0);
}

oxAudioSourceBase* CAudioGroupPipeline::CreateSource() {
    oxAudioSourceBase* source = spatial
                                    ? static_cast<oxAudioSourceBase*>(new (std::nothrow) oxAudioSourceSpatial)
                                    : new (std::nothrow) oxAudioSourceBase;
    if (!source) return nullptr;
    sources.push_back(source);
    AttachAudioModule(&mixBuffer, source);
    return source;
}

void CAudioGroupPipeline::FreeReleasedSources() {
    for (size_t i = 0; i < sources.size();) {
        oxAudioSourceBase* source = sources[i];
        if (!source->release) {
            ++i;
            continue;
        }
        DetachAudioModule(source);
        delete source;
        sources[i] = sources.back();
        sources.pop_back();
    }
}
