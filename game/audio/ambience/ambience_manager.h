// The ambience manager: the ambiences that are playing, each handed once per frame (also while no world
// runs) to the audio manager's ambience update. An ambience registers when its resource activates and
// unregisters when it deactivates.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/registry/manager.h"

class CAudioAmbience;

class CAudioAmbienceManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 51;
    static constexpr size_t kReserved = 16;

    CAudioAmbienceManager();

    void OnEngineStart() override { Init(); }
    void OnEngineTerm() override { Term(); }
    // Every registered ambience, in order, to the audio manager's ambience update.
    void UpdatePass3() override;

    void Init();
    void Term();
    void Register(CAudioAmbience* ambience);
    // The last ambience takes the place of the one that leaves; one not registered changes nothing.
    void Unregister(CAudioAmbience* ambience);
    const std::vector<CAudioAmbience*>& Ambiences() const { return ambiences_; }

  private:
    std::vector<CAudioAmbience*> ambiences_;
};

extern CAudioAmbienceManager g_AudioAmbienceManager;
