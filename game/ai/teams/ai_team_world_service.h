// The game's world service of the AI teams: the world makes it by class at its start (the definition's
// "TeamService") and the AI manager finds it by class. It runs no team search yet.
//
// Threads: made on the main thread with the world; updated by the AI thread's step.
#pragma once

#include "engine/ai/objects.h"

class CAiTeamWorldService final : public Kaim::CWorldService {};

// Its factory in the world-service registry.
void* NewAiTeamWorldService(const Kaim::CFactoryArgs& args);
