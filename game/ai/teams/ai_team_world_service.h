// The game's world service of the AI teams: the world makes it by class at its start (the definition's
// "TeamService") and the AI manager finds it by class. Each world step it steps the searches of every
// active team of the game's classes (a plain middleware team has none).
//
// Threads: made on the main thread with the world; updated by the AI thread's step.
#pragma once

#include "engine/ai/objects.h"

class CAiTeamWorldService final : public Kaim::CWorldService {
  public:
    bool Initialize(Kaim::CWorld& world) override;
    // It takes no parameter.
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    void Update(float duration) override;

  private:
    Kaim::CWorld* world_ = nullptr;
};

// Its factory in the world-service registry.
void* NewAiTeamWorldService(const Kaim::CFactoryArgs& args);
