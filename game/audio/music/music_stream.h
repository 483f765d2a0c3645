// Audio streams and their conditions. A stream is one sound of a stream container that plays in a music
// source when its container plays; it has a start condition and a stop condition, and each link between
// containers has a condition too. A condition joins two optional parts: a scenario part (a trigger that
// must have fired) and an audio part (an event of the container's master stream: its start, its end, a
// loop, a number of loops, a given marker, any marker). A complete condition may post a text message to
// an entity, then tells its listener (the stream, which plays or stops, or the link, which moves the music
// on). Everything here runs on the main thread: the music sources' events reach the conditions through
// the main thread's dispatch.
#pragma once

#include <cstdint>

#include "game/world/scenario/scenario_trigger_ref.h"

class CAudioContainerStream;
class CAudioMusicSource;
class CAudioStreamCondition;
class CAudioStreamContainer;
class CEntity;
class CRawWave;
class CResourceBank;
class oxAudioPipeEntry;
class oxXMBNode;

enum AudioConditionKind : int32_t {
    kAudioConditionNone = 0,
    kAudioConditionOnStart = 1,
    kAudioConditionOnEnd = 2,
    kAudioConditionOnLoop = 3,
    kAudioConditionOnLoopCount = 4,
    kAudioConditionOnSpecificMarker = 5,
    kAudioConditionOnAllMarkers = 6,
};

// The option a choice node names: the text of its "then" node, else the type name of that node's value
// ("Void" without one).
const char* AudioChoiceOption(const oxXMBNode& choice);

class CAudioConditionListener {
  public:
    virtual ~CAudioConditionListener() = default;
    virtual void OnConditionFired(CAudioStreamCondition& condition) = 0;
};

class CAudioStreamCondition {
  public:
    // A condition that goes while still watching a source leaves its table: the source's release walks
    // the table (a container's streams are destroyed last to first, the master stream's source last).
    virtual ~CAudioStreamCondition();

    // The events of the watched stream's source. Each completes the condition when its kind matches
    // (firing it when the scenario part is met) and answers whether it consumed the event: only an armed
    // condition whose scenario part is met does.
    virtual bool OnStart(oxAudioPipeEntry* source);
    virtual bool OnStop(oxAudioPipeEntry* source) { return (void)source, false; }
    virtual bool OnPause(oxAudioPipeEntry* source) { return (void)source, false; }
    virtual bool OnResume(oxAudioPipeEntry* source) { return (void)source, false; }
    virtual bool OnEnd(oxAudioPipeEntry* source);
    virtual bool OnLoop(oxAudioPipeEntry* source);
    virtual bool OnMarker(oxAudioPipeEntry* source, int32_t marker);

    // "ScenaricCondition", "AudioCondition", "AudioFade", "Name" and "MessageToSend".
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // The kind from an "AudioCondition" choice, with its loop count or marker index (-1 otherwise).
    void ReadAudioCondition(const oxXMBNode& choice);
    // Binds the trigger, the listener and the watched stream, and registers the condition with the watched
    // stream's source when it has an audio part; the message's entity is looked up.
    void Arm(CResourceBank* bank, CAudioConditionListener* conditionListener, CAudioContainerStream* stream);
    // Undoes Arm: the trigger's references, the registration and the entity.
    void Disarm();
    // Both parts as at the start of a play: met when absent.
    void Rearm();
    // The message (when it names an entity) to the owner of the watched stream's container, then the
    // listener.
    void Fire();
    // The frame's trigger: a fired trigger meets the scenario part, and fires the condition when it has no
    // audio part.
    void UpdateTrigger();
    bool Complete() const { return audioMet && scenarioMet; }
    bool HasAudioPart() const { return kind != kAudioConditionNone; }

    int32_t priority = 0;
    bool audioMet = false;
    bool scenarioMet = false;
    float fadeTime = 0.0f;
    CScenarioTriggerRef trigger;
    CAudioConditionListener* listener = nullptr;
    CTriggerCondition* triggerObject = nullptr;
    CAudioContainerStream* watched = nullptr;
    int32_t kind = kAudioConditionNone;
    int32_t markerIndex = -1;
    int32_t loopCount = -1;
    int32_t loopsSeen = 0;
    bool armed = false;
    const char* name = "";
    uint64_t entityId = 0;
    CEntity* entity = nullptr;
    const char* message = nullptr;
    CAudioMusicSource* registeredOn = nullptr;  // the source whose table holds the condition

  private:
    bool Completed();
};

class CAudioContainerStream final : public CAudioConditionListener {
  public:
    // Gives its source back when the container did not.
    ~CAudioContainerStream() override;

    // "SoundFile", "PlayCount", "Volume", "FxGroup" (which makes the source), the two conditions, "Name"
    // and "ExternalRessourceName"; the source is labelled with the container's name.
    void Read(CResourceBank* bank, const oxXMBNode& node, CAudioStreamContainer* owner);
    // The sound, the extra plays and the volume to the source, its listener into a slot; both conditions
    // armed on the master stream (stream conditions stay unarmed: they never consume an event).
    void Init(CResourceBank* bank, CAudioContainerStream* master);
    void Term();
    void Rearm();
    // The container plays: the stream starts at once when its start condition is complete, else when it
    // fires. A playing stream is restarted only when forced.
    void Start(bool forced, float startTime);
    // Each frame while its container is not stopped: both conditions' triggers.
    void Update();
    void OnConditionFired(CAudioStreamCondition& condition) override;
    void SendTriggerMessage(int32_t number);
    // The container's runtime goes: the source lets go of its sound and is given back to its pipeline.
    void ReleaseSource();
    // The source stops reporting and lets go of its sound (the container is disabled).
    void DetachSource();

    CAudioStreamCondition startCondition;
    const void* sound = nullptr;
    uint32_t soundBytes = 0;
    int32_t extraPlays = -1;
    float volume = 1.0f;
    CAudioMusicSource* source = nullptr;
    CAudioStreamCondition stopCondition;
    CRawWave* externalRawWave = nullptr;
    uint64_t soundId = 0;
    bool started = false;
    CAudioStreamContainer* container = nullptr;
    const char* name = "";
    const char* externalName = "";
    bool playing = false;
};
