// The countdown entity (class "CONT"): timed sequences of a level (leave before the time runs out).
// Scripts start and stop it; while it runs it shows the minutes and seconds left in the "/chrono" clip of
// the chrono head-up movie, and when the time is up it sends itself CMsgCountdownEnd, once per start,
// which the level's scripts handle in "OnMsgCountdownEnd". It cannot run while the hero is in a state
// that forbids it.
#pragma once

#include <cstdint>

#include "game/objects/entities/entity.h"

class CHudMovie;

class CCountdownEntity : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;

    // Both stop the countdown without touching its display.
    void Init() override;
    void Reset() override;
    // The entity's own pass 3 work, then the countdown step.
    void Manage() override;

    // Starts a countdown of the seconds unless one is running; shows it in the chrono head-up movie
    // when that is loaded.
    void Start(float seconds);
    // Stops the countdown and hides its display; sends nothing.
    void Cancel();
    // Whole seconds left, rounded up; 0 before the first step of a countdown.
    int32_t GetRemainingTime() const;
    // Writes the time, rounded up to whole seconds, into the display's minute and second variables.
    void ShowTime(float seconds);

    float duration = 0.0f;
    float remaining = 0.0f;
    uint8_t running = 0;
    uint8_t expired = 0;
    uint8_t shown = 0;  // the clip has been sent to its "in" label
    CHudMovie* display = nullptr;

  private:
    void ClearCountdown();
};

// Whether the hero's current state forbids a countdown; installed by the hero's side (none: never).
void SetCountdownHeroQuery(bool (*heroForbidsCountdown)());
