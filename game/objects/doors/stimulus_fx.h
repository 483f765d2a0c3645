// A noise an entity carries (`CStimulusFx`): while it runs it keeps an effect linked to the entity and
// posts an AI stimulus around the entity every 0.35 s, so that creatures hear a door that creaks, bangs
// shut or is slammed, and a phone that rings. The record is loaded from a noise block ("Flags", "Fx",
// "AiStimulusRadius", "AiStimulusIntensity"); its owner resolves, starts, updates and stops it.
// Stimuli go through the poster set at start-up (the AI manager's), none before one is set.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/ai/ai_stimulus.h"
#include "game/objects/entities/entity_links.h"

class CEntity;
class CResourceBank;
class oxXMBNode;

class CStimulusFx {
  public:
    enum : uint32_t {
        kStartOnResolve = 0x1,   // start when resolved
        kStopWhenEnded = 0x2,    // stop when the linked effect has ended
        kRelinkWhenEnded = 0x4,  // link the effect again when it has ended
    };
    static constexpr float kPostInterval = 0.35f;
    static constexpr float kStimulusDuration = 0.3f;
    static constexpr uint32_t kStimulusTypeWord = 0x61;

    using Poster = bool (*)(const AiStimulusRecord& record);
    // The poster every record posts through (null: stimuli are dropped).
    static void SetPoster(Poster poster);
    static Poster GetPoster();

    uint32_t flags = 0;                // "Flags" (first item)
    CCarriedFx effect;                 // "Fx"
    bool linked = false;               // the effect is linked to the entity
    float stimulusRadius = 30.0f;      // "AiStimulusRadius"
    float stimulusIntensity = 100.0f;  // "AiStimulusIntensity"
    float lastPost = 0.0f;             // game clock at the last stimulus
    uint8_t active = 0;

    void Load(const oxXMBNode& node);
    // Finds the effect in the entity's bank (and its parents); starts the record when it says so, else
    // ends a running one.
    void Resolve(CEntity& entity, CResourceBank* bank);
    // Ends a running record, then starts it again when it starts on resolve.
    void Restart(CEntity& entity);
    void Start(CEntity& entity);
    void Stop(CEntity& entity);
    // Once a frame by the owner, with the game clock in seconds.
    void Update(CEntity& entity, float gameClock);
    bool IsActive() const { return active != 0; }
    bool IsLinked() const { return linked; }

  private:
    void ReleaseLink(CEntity& entity);
    void Link(CEntity& entity);
    void StartOnResolve(CEntity& entity);
};
