/*
 * Reads a container's streams and their start and stop conditions from bank data and runs them. A
 * condition has a scenario half, polled by UpdateTrigger, and an audio half, reported by the music
 * source it is registered with; Fire then posts the optional message and calls the listener, which
 * for a stream starts or stops its source. Read makes the source, Init gives it its sound and arms
 * the conditions on the master stream's source, and Start rearms them before each run.
 * ReleaseSource cuts the ties between source and conditions before the source is given up.
 */
#include "game/audio/music/music_stream.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/audio/oxaudio.h"
#include "engine/audio/source.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/audio/music/mar_player_entity.h"
#include "game/audio/music/music_containers.h"
#include "game/audio/music/music_pipeline.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/ref_lists.h"

namespace {

struct MusicConditionOption {
    const char* name;
    int32_t kind;
};
constexpr MusicConditionOption kMusicConditionOptions[] = {
    {"S_AudioConditionNoCondition", kAudioConditionNone},
    {"S_AudioConditionOnStart", kAudioConditionOnStart},
    {"S_AudioConditionOnEnd", kAudioConditionOnEnd},
    {"S_AudioConditionOnLoop", kAudioConditionOnLoop},
    {"S_AudioConditionOnLoopCount", kAudioConditionOnLoopCount},
    {"S_AudioConditionOnSpecificMarker", kAudioConditionOnSpecificMarker},
    {"S_AudioConditionOnAllMarkers", kAudioConditionOnAllMarkers},
};

// A message is a text, or the first text of an array of texts.
const char* MusicMessageText(const oxXMBNode& node) {
    if (const char* text = NodeTextOrNull(node)) return text;
    if (!node.IsArray() || node.GetArraySize() <= 0) return nullptr;
    return NodeTextOrNull(node.GetArrayItem(0));
}

}  // namespace

// An option is named by the text of "then" or, when that is no text, by the node's type name; its
// fields, such as Count or FadeTime, are then read from the same node.
const char* AudioChoiceOption(const oxXMBNode& choice) {
    const oxXMBNode then = choice.GetChildByName("then");
    if (const char* text = NodeTextOrNull(then)) return text;
    return then.GetTypeName();
}

// ---- Conditions ---------------------------------------------------------------------------------------

void CAudioStreamCondition::ReadAudioCondition(const oxXMBNode& choice) {
    markerIndex = -1;
    loopCount = -1;
    // An option missing from the table stays at this kind, whose audio half counts as met from the
    // start.
    kind = kAudioConditionNone;
    const char* option = AudioChoiceOption(choice);
    for (const MusicConditionOption& known : kMusicConditionOptions)
        if (option && std::strcmp(option, known.name) == 0) kind = known.kind;
    const oxXMBNode then = choice.GetChildByName("then");
    // A Count of 3 gives loopCount 3, and a MarkerIndex of 3 gives markerIndex 2; when the field
    // is absent they become 1 and -1.
    if (kind == kAudioConditionOnLoopCount) loopCount = XmbReadInt(then, "Count", 1);
    // The data counts markers from 1, the sources from 0.
    if (kind == kAudioConditionOnSpecificMarker) markerIndex = XmbReadInt(then, "MarkerIndex", 0) - 1;
}

void CAudioStreamCondition::Read(CResourceBank* bank, const oxXMBNode& node) {
    trigger.Load(bank, node.GetChildByName("ScenaricCondition"));
    ReadAudioCondition(node.GetChildByName("AudioCondition"));
    const oxXMBNode fade = node.GetChildByName("AudioFade");
    const char* option = AudioChoiceOption(fade);
    // The comparison is exact, so the spelling must stay as it is. Any other option takes
    // FadeTime, or 1.0 when that is absent.
    if (option && std::strcmp(option, "S_AudioFadeChoiseNone") == 0)
        fadeTime = 0.0f;
    else
        fadeTime = XmbReadFloat(fade.GetChildByName("then"), "FadeTime", 1.0f);
    armed = false;
    name = NodeText(node.GetChildByName("Name"));
    const oxXMBNode send = node.GetChildByName("MessageToSend");
    entityId = ReadPropertyU64(send, "Entity");
    message = MusicMessageText(send.GetChildByName("Message"));
}

void CAudioStreamCondition::Arm(CResourceBank* bank, CAudioConditionListener* conditionListener,
                                CAudioContainerStream* stream) {
    trigger.Init(bank);
    listener = conditionListener;
    triggerObject = trigger.Object();
    // A trigger kind other than -1 and 0 puts the condition ahead of those at priority 0 in the
    // source's Dispatch. With kind -1 the scenario half is met from the start.
    priority = trigger.kind != -1 && trigger.kind != 0 ? 1 : 0;
    scenarioMet = trigger.kind == -1;
    audioMet = kind == kAudioConditionNone;
    trigger.Reset();
    loopsSeen = 0;
    watched = stream;
    // The registeredOn test keeps a repeated Arm from entering the condition twice in the same
    // source's table.
    if (stream && HasAudioPart() && stream->source && registeredOn != stream->source) {
        if (stream->source->AddCondition(this))
            registeredOn = stream->source;
        else
            g_oxAudio.Error(
                "Music: condition %s is not watched, its stream's source has %d conditions already\n", name,
                int(CAudioMusicSource::kConditionCapacity));
    }
    entity = entityId ? BehaviorWorld().FindEntity(bank, entityId) : nullptr;
}

CAudioStreamCondition::~CAudioStreamCondition() {
    if (registeredOn) registeredOn->RemoveCondition(this);
}

void CAudioStreamCondition::Disarm() {
    trigger.Term();
    if (registeredOn) registeredOn->RemoveCondition(this);
    registeredOn = nullptr;
    entity = nullptr;
}

// Resets progress only; registration, listener and entity from Arm stay, so a stream can start
// again without a new Arm.
void CAudioStreamCondition::Rearm() {
    scenarioMet = trigger.kind == -1;
    audioMet = kind == kAudioConditionNone;
    trigger.Reset();
    loopsSeen = 0;
}

void CAudioStreamCondition::Fire() {
    // The message goes out before the listener runs, whose reaction may stop this container and
    // play another. It needs the player entity that owns the watched stream's container; without
    // one an error is logged and the listener still runs.
    if (entity) {
        CAudioStreamContainer* container = watched ? watched->container : nullptr;
        if (container && container->owner)
            container->owner->PostMessage(entity, message);
        else
            g_oxAudio.Error("Music: condition %s has no player entity to carry its message\n", name);
    }
    if (listener) listener->OnConditionFired(*this);
}

void CAudioStreamCondition::UpdateTrigger() {
    trigger.Update();
    if (!triggerObject || !triggerObject->fired) return;
    scenarioMet = true;
    // A condition without an audio half has audioMet set from the start and fires here. With one,
    // the scenario half is only noted, and a later matching audio event fires it through
    // Completed.
    if (audioMet) Fire();
}

bool CAudioStreamCondition::Completed() {
    if (!scenarioMet) return false;
    Fire();
    // While armed is false the condition has fired but does not consume the event, so Dispatch
    // goes on to the others. scenarioMet is read again because the listener may have rearmed the
    // condition during Fire.
    return armed && scenarioMet;
}

bool CAudioStreamCondition::OnStart(oxAudioPipeEntry*) {
    return kind == kAudioConditionOnStart && Completed();
}

bool CAudioStreamCondition::OnEnd(oxAudioPipeEntry*) {
    return kind == kAudioConditionOnEnd && Completed();
}

bool CAudioStreamCondition::OnLoop(oxAudioPipeEntry*) {
    // Each loop counts, whatever the kind, and the test is for equality: with loopCount 3 only the
    // third loop since the last Rearm matches.
    ++loopsSeen;
    if (kind == kAudioConditionOnLoop || (kind == kAudioConditionOnLoopCount && loopsSeen == loopCount))
        return Completed();
    return false;
}

bool CAudioStreamCondition::OnMarker(oxAudioPipeEntry*, int32_t marker) {
    if (kind == kAudioConditionOnAllMarkers ||
        (kind == kAudioConditionOnSpecificMarker && marker == markerIndex))
        return Completed();
    return false;
}

// ---- Streams ------------------------------------------------------------------------------------------

CAudioContainerStream::~CAudioContainerStream() {
    ReleaseSource();
}

void CAudioContainerStream::Read(CResourceBank* bank, const oxXMBNode& node, CAudioStreamContainer* owner) {
    soundId = 0;
    FindXmbRefIdOfKind1676(soundId, node.GetChildByName("SoundFile"));
    sound = CResourceBank::FindSoundData(bank, soundId, &soundBytes);
    // PlayCount is the total and this field the plays after the first: 4 becomes 3, 1 becomes 0,
    // and a missing count becomes -1.
    extraPlays = XmbReadInt(node, "PlayCount", 0) - 1;
    volume = XmbReadFloat(node, "Volume", 1.0f);
    const int32_t group = XmbReadInt(node, "FxGroup", 1);
    // Null without a music pipeline or memory, hence the source checks further down. The source is
    // made in Read because Init registers conditions with the master's source, which must exist by
    // then.
    source = CAudioMusicSource::CreateForGroup(g_MAR_Manager.Music(), group);
    startCondition.Read(bank, node.GetChildByName("StartCondition"));
    stopCondition.Read(bank, node.GetChildByName("StopCondition"));
    container = owner;
    name = NodeText(node.GetChildByName("Name"));
    externalName = NodeText(node.GetChildByName("ExternalRessourceName"));
    externalRawWave = nullptr;
    if (source)
        std::snprintf(source->label, sizeof source->label, "%s", owner && owner->name ? owner->name : "");
}

void CAudioContainerStream::Init(CResourceBank* bank, CAudioContainerStream* master) {
    // A stream whose sound file claims more than its entry holds plays what is there, and says so, as a
    // sound does.
    if (sound && soundBytes >= 4 && std::memcmp(sound, "RIFF", 4) == 0) {
        uint64_t claimed = 0;
        const uint32_t bytes = oxAudioSoundLength(static_cast<const uint8_t*>(sound), soundBytes, &claimed);
        if (claimed > 0) {
            g_oxAudio.Error(
                "Music stream %s%sof %s (sound %016llX): its sound file's header claims %llu bytes, its "
                "entry "
                "holds %u; the %u there are played\n",
                name ? name : "", name && name[0] ? " " : "",
                container && container->name ? container->name : "(no container)",
                static_cast<unsigned long long>(soundId), static_cast<unsigned long long>(claimed),
                soundBytes, bytes);
            soundBytes = bytes;
        }
    }
    if (source) {
        source->Pipe().SetSoundData(sound, soundBytes);
        source->Pipe().loopCount.store(extraPlays, std::memory_order_relaxed);
        source->Pipe().gain.store(volume, std::memory_order_relaxed);
        source->Listen();
    }
    for (CAudioStreamCondition* condition : {&startCondition, &stopCondition}) {
        // Both conditions watch the master's source, not this stream's own. With armed false, one
        // event of the master can reach the conditions of several streams.
        condition->Arm(bank, this, master);
        condition->armed = false;
    }
}

void CAudioContainerStream::Term() {
    startCondition.Disarm();
    stopCondition.Disarm();
    soundId = 0;
    sound = nullptr;
    soundBytes = 0;
}

void CAudioContainerStream::Rearm() {
    started = false;
    startCondition.Rearm();
    stopCondition.Rearm();
    externalRawWave = nullptr;
}

void CAudioContainerStream::Start(bool forced, float startTime) {
    Rearm();
    // Set before the test: if the start condition is not complete yet the stream waits, and
    // OnConditionFired needs this flag to treat the later firing as a start.
    started = true;
    if (!startCondition.Complete()) return;
    if (externalName && externalName[0]) {
        CRawWave* wave = g_MAR_Manager.FindRawWave(externalName);
        externalRawWave = wave;
        if (wave && source) {
            sound = wave->sound;
            soundBytes = wave->soundBytes;
            source->Pipe().SetSoundData(sound, soundBytes);
            wave->user = this;
        }
    }
    // Without forced, a stream that is already playing goes on undisturbed; with it, playback
    // stops and begins anew at startTime.
    if (!sound || !source || (!forced && playing)) return;
    source->Pipe().Stop(0.0f);
    bool decoding = false;
    int32_t frame = 0;
    {
        std::lock_guard<oxAudioMutexPC> guard(source->Pipe().lock);
        decoding = source->Pipe().codec != nullptr;
        if (decoding) {
            // The limits are applied in double, before the cast, so a large time cannot overflow
            // the int: at 48000 Hz a time of 2.5 gives frame 120000, or 99999 if the sound has
            // 100000 frames; a negative time gives 0.
            const double wanted = double(source->Pipe().sampleRate) * double(startTime);
            const int32_t last = source->Pipe().frameCount > 0 ? source->Pipe().frameCount - 1 : 0;
            frame = wanted > double(last) ? last : wanted > 0.0 ? int32_t(wanted) : 0;
        }
    }
    if (decoding) source->Pipe().SetPosition(frame, 0);
    source->Pipe().Play(startCondition.fadeTime);
    playing = true;
}

void CAudioContainerStream::Update() {
    startCondition.UpdateTrigger();
    stopCondition.UpdateTrigger();
}

void CAudioContainerStream::OnConditionFired(CAudioStreamCondition& condition) {
    if (&condition == &startCondition && started) {
        if (source) source->Pipe().Play(condition.fadeTime);
        playing = true;
        return;
    }
    if (source) source->Pipe().Stop(condition.fadeTime);
    playing = false;
}

void CAudioContainerStream::SendTriggerMessage(int32_t number) {
    for (CAudioStreamCondition* condition : {&startCondition, &stopCondition})
        if (condition->trigger.kind == kConditionMessage) condition->trigger.SendTriggerMessage(number);
}

void CAudioContainerStream::DetachSource() {
    // Another stream may have become the wave's user since; its entry is then left alone.
    if (externalRawWave && externalRawWave->user == this) externalRawWave->user = nullptr;
    playing = false;
    if (!source) return;
    // Leaving the listener slot first keeps the removal of the sound from queueing new events;
    // Forget then drops those queued earlier.
    source->StopListening();
    source->Pipe().SetSoundData(nullptr, 0);
    MusicEvents().Forget(source);
}

void CAudioContainerStream::ReleaseSource() {
    if (!source) return;
    DetachSource();
    // Conditions elsewhere (links out of this container) that watch the source forget it.
    for (int32_t i = source->ConditionCount(); i-- > 0;)
        if (CAudioStreamCondition* condition = source->Condition(i)) condition->registeredOn = nullptr;
    // The source is not deleted here. The flag is set last, with release order, so that a thread
    // which acquires it sees the source already detached; the pointer must not be used afterwards.
    source->Pipe().release.store(1, std::memory_order_release);
    source = nullptr;
}
