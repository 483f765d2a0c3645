#include "game/ai/teams/ai_team_world_service.h"

#include <new>

void* NewAiTeamWorldService(const Kaim::CFactoryArgs& args) {
    (void)args;
    return static_cast<Kaim::CWorldService*>(new (std::nothrow) CAiTeamWorldService());
}
