// The Sound node: one voice of the audio side, with a randomised volume and pitch, kept in step with the
// node's level, parameters and placement.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/effects/fx_types.h"
#include "engine/platform/math/gameplay_math.h"

oxFxSound::oxFxSound() {
    table[0] = &animators[0];
    table[1] = &animators[1];
    parameterTable = table;
}

// Turns two uniform numbers into a normally distributed one (Box-Muller) with r as its standard
// deviation, then limits it to r either way: with r = 3, a draw of 4.2 becomes 3. A spread of zero
// or less uses no random numbers.
float oxFxSound::Spread(float r) {
    if (r <= 0.0f) return 0.0f;
    // Divided by 32768 rather than 32767 so that u1 stays below 1 and the logarithm never gets
    // zero.
    const float u1 = float(Rand15()) / 32768.0f;
    const float u2 = float(Rand15()) / 32767.0f;
    const float n = std::sqrt(-2.0f * std::log(1.0f - u1)) * std::cos(2.0f * 3.14159265f * u2) * r;
    return std::clamp(n, -r, r);
}

// Also derives endTime from the voice. At a rate of 48000, a length of 48000 and a loop from 12000
// to 36000 played 2 more times give 1.0 + 0.5 * 2 = 2.0 s. An endless count stores
// kFxLargestFloat, which Start and SetTime test for by equality.
void oxFxSound::SetLoopCount(uint32_t n) {
    if (!voice) return;
    voice->loopCount = n;
    // A zero rate is taken as 1 to avoid dividing by zero.
    const float rate = float(voice->rate ? voice->rate : 1);
    endTime = n == kFxEndless
                  ? kFxLargestFloat
                  : float(voice->length) / rate +
                        float(int64_t(voice->loopEnd) - int64_t(voice->loopStart)) / rate * float(n);
}

void oxFxSound::Init(uint32_t initArg) {
    if (!data) return;
    const oxFxLib::SoundContext& rc =
        context ? *static_cast<oxFxLib::SoundContext*>(context) : oxFxLib::DefaultSoundContext();
    voice = nullptr;
    spatial = 0;
    if (rc.createVoice) {
        oxFxVoiceRequest request;
        request.word = data->Get<uint32_t>(kFxSoundWord);
        request.spatial = 1;
        voice = rc.createVoice(request, initArg);
        // Read back from the request after the call, as it decides whether placement is kept up at
        // all.
        spatial = request.spatial;
    }
    if (!voice) return;
    // The voice holds the address of this member, so the node must stay where it is until Release
    // clears the link.
    voice->holder = &voice;
    std::strncpy(voice->name, data->Name(), 31);
    voice->name[31] = 0;
    const oxFxDataSide* side = data->Side();
    voice->SetSoundData(side ? side->bound : nullptr, side && side->bound ? side->boundSize : 0);
    const float gain = data->Get<float>(kFxSoundGain);
    // The volume spread is applied in decibels. A gain of 0.5 is about -6.02 dB; a spread of +2
    // makes it -4.02 dB, or about 0.63. A gain of zero or less has no logarithm and gets the
    // lowest value, which the next conversion turns into silence.
    float dB = gain <= 0.0f ? -kFxLargestFloat : std::min(20.0f * std::log10(gain), kFxLargestFloat);
    dB += Spread(data->Get<float>(kFxSoundVolumeSpread));
    volume = dB <= -kFxLargestFloat ? 0.0f : std::pow(10.0f, std::min(dB, kFxLargestFloat) / 20.0f);
    voice->volume = volume;
    const float ratio = data->Get<float>(kFxSoundPitch);
    // The pitch spread is in semitones: a ratio of 2 is 12, and a spread of -1 leaves 11, a ratio
    // of about 1.89. A ratio of zero or less counts as 1.
    const float semitones =
        12.0f * std::log2(ratio <= 0.0f ? 1.0f : ratio) + Spread(data->Get<float>(kFxSoundPitchSpread));
    pitch = std::exp2(semitones / 12.0f);
    voice->pitch = pitch;
    // Reads the length, rate and loop points out of the voice, so it follows SetSoundData.
    SetLoopCount(loopCount);
    if (spatial) {
        voice->nearDistance = data->Get<float>(kFxSoundDistances);
        voice->farDistance[0] = voice->farDistance[1] = data->Get<float>(kFxSoundDistances + 8);
        voice->distanceTail = 0.0f;
        const float factor = data->Get<float>(kFxSoundFactor);
        // Keeps the factor from 0 to 0.999: 1.0 becomes 0.999 and -0.2 becomes 0.
        voice->factor = factor >= 0.0f && factor < 1.0f ? factor : (factor < 0.0f ? 0.0f : 0.999f);
        SpatialUpdate();
    }
}

// Writes to the voice without a test, so callers must have one. The matrix is dataMatrix, then
// local, then world.
void oxFxSound::SpatialUpdate() {
    float lw[16], m[16];
    FxMatMul(local, world, lw);
    if (dataMatrix)
        FxMatMul(dataMatrix, lw, m);
    else
        std::memcpy(m, lw, sizeof m);
    for (int a = 0; a < 3; ++a)
        voice->position[a] = m[12 + a] + 0.01f;
    voice->position[3] = 0.0f;
    voice->positionByte = 0;
    std::memcpy(voice->vector, vector, sizeof voice->vector);
    voice->vector[3] = 0.0f;
    voice->direction[0] = m[0];
    voice->direction[1] = m[4];
    voice->direction[2] = m[8];
    voice->direction[3] = 0.0f;
    if (data) {
        voice->cone[0] = 2.0f * data->Get<float>(kFxSoundCone);
        voice->cone[1] = 2.0f * data->Get<float>(kFxSoundCone + 4);
        voice->cone[2] = data->Get<float>(kFxSoundCone + 8);
    }
}

void oxFxSound::Start(float t) {
    // Returning here skips the base Start too, so a node without a voice, or started at or past
    // its end, is never marked as started.
    if (!voice || !(endTime == kFxLargestFloat || t < endTime)) return;
    if (spatial) SpatialUpdate();
    voice->Play(level * fadeIn);
    oxFxFx::Start(t);
}

void oxFxSound::Update(bool threaded, float dt) {
    oxFxFx::Update(threaded, dt);
    if (flags & kFxBeforeStart) {
        Finish();
        return;
    }
    if (!(flags & kFxUpdating) || (flags & kFxUpdatePaused)) return;
    // A voice in state 0 has nothing left to play, and this is how the node ends after a sound or
    // a fade-out has run its course.
    if (!voice || voice->state == 0) {
        Finish();
        return;
    }
    if (spatial) SpatialUpdate();
    voice->pitch = pitch * ParameterValue(1);
    // A hidden sound goes on playing at zero volume, with its pitch and placement still kept up,
    // so it reappears at the right point.
    if (flags & kFxHidden) {
        voice->volume = 0.0f;
        return;
    }
    // During a fade the volume is left alone. Otherwise it is the product of three parts: a base
    // of 0.8, a level of 0.5 and a parameter of 0.5 give 0.2.
    if (!(flags & kFxFading)) {
        level = std::clamp(level, 0.0f, 1.0f);
        voice->volume = volume * level * ParameterValue(0);
    }
}

void oxFxSound::Stop() {
    oxFxFx::Stop();
    if (!voice) return;
    // Mode 2 drops the remaining loops and shortens endTime to one pass, so 96000 samples at 48000
    // end at 2.0 s. Other modes stop the voice with a fade scaled by the level.
    if (stopMode == 2) {
        voice->loopCount = 0;
        endTime = float(voice->length) / float(voice->rate ? voice->rate : 1);
    } else {
        voice->StopVoice(level * fadeOut);
    }
}

void oxFxSound::PauseUpdate() {
    oxFxFx::PauseUpdate();
    if (!voice) return;
    if (voice->state == 1 || voice->state == 2) voice->ResetFade();
    // Only state 1 changes to 4; a voice in state 2 has its fade reset but keeps its state.
    if (voice->state == 1) voice->state = 4;
    voice->fadeMode = 0;
}

void oxFxSound::ResumeUpdate() {
    oxFxFx::ResumeUpdate();
    // Resumes with 0 where Start passes the scaled fadeIn.
    if (voice) voice->Play(0.0f);
}

bool oxFxSound::SetTime(float t) {
    time = t;
    if (t < 0.0f && !(flags & kFxEnded)) {
        Finish();
        return true;
    }
    if (!voice) return false;
    if (endTime != kFxLargestFloat && t >= endTime) return true;
    // Only a voice with a loop region is moved; for others just the node's time changes.
    if (voice->loopRegion) {
        const double samples = double(voice->rate) * double(t);
        // The range is tested first because converting a value that does not fit is undefined;
        // such a time seeks to sample 0.
        uint32_t sample = samples > 0.0 && samples < 4294967295.0 ? uint32_t(samples) : 0;
        uint32_t loops = 0;
        if (voice->loopCount != 0 && sample >= voice->loopEnd && voice->loopEnd > voice->loopStart) {
            // Folds the position back into the loop. With a loop from 1000 to 5000 and a count of
            // 3, sample 10000 lies below 13000, so 2 loops are done and it becomes 2000. Sample
            // 14000 is past them all, so the full 3 are taken off. The products are 64-bit so that
            // they cannot wrap.
            const uint32_t len = voice->loopEnd - voice->loopStart;
            if (voice->loopCount == kFxEndless ||
                uint64_t(sample) < uint64_t(voice->loopCount) * len + voice->loopStart)
                loops = (sample - voice->loopStart) / len;
            else
                loops = voice->loopCount;
            sample -= std::min<uint64_t>(uint64_t(len) * loops, sample);
        }
        voice->Seek(std::min(sample, voice->length), loops);
    }
    return false;
}

bool oxFxSound::ApplyMessage(oxFxMessageBase& message) {
    if ((flags & kFxParametersLocked) || !IsAddressed(message)) return false;
    if (message.index < 2) {
        auto& m = static_cast<oxFxMessage<float>&>(message);
        m.Clamp(s_Parameters.entries[message.index]);
        // Reaches the voice at the next Update, which multiplies it into the volume or pitch.
        animators[message.index].modulation = m.value;
    }
    return oxFxFx::ApplyMessage(message);
}

bool oxFxSound::GetParameterValue(oxFxMessageBase& message) {
    if ((flags & kFxParametersLocked) || message.typeId != GetTypeId()) return false;
    if (message.index < 2) {
        static_cast<oxFxMessage<float>&>(message).value = animators[message.index].modulation;
        message.dataId = 0;
        message.index = 0;
        message.typeId = 0;
    }
    return true;
}

void oxFxSound::GetPosition(float* out) const {
    out[0] = world[12];
    out[1] = world[13];
    out[2] = world[14];
    out[3] = 0.0f;
}

void oxFxSound::Release() {
    if (voice) {
        // The link is cut before the voice is given up, since it points into this node. The voice
        // is marked for release, not deleted here.
        voice->holder = nullptr;
        voice->SetSoundData(nullptr, 0);
        voice->release = 1;
    }
    voice = nullptr;
    serial = 1;
}

void oxFxSound::Dump(FILE* file, uint32_t depth) {
    if (file)
        std::fprintf(file, "S@Vol=%.2f Ptch=%.2f ModVol=%.2f ModPtch=%.2f IsSpc=%s Lgth=%.2f", double(volume),
                     double(pitch), double(animators[0].modulation), double(animators[1].modulation),
                     spatial ? "yes" : "no", double(endTime));
    DumpBase(file, depth);
}
