/*
 * Drives the team searches once per world update: it looks up the graph manager and one named
 * graph, then passes both with the world's time manager to each active team of the game's class.
 */
#include "game/ai/teams/ai_team_world_service.h"

#include <strings.h>

#include <new>

#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "game/ai/teams/ai_teams.h"

bool CAiTeamWorldService::Initialize(Kaim::CWorld& world) {
    world_ = &world;
    return Kaim::CWorldService::Initialize(world);
}

bool CAiTeamWorldService::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    (void)leaf;
    return false;
}

void CAiTeamWorldService::Update(float duration) {
    (void)duration;
    if (!world_) return;
    auto* graphs =
        static_cast<Kaim::CHierarchicalGraphManager*>(world_->FindService("CHierarchicalGraphManager"));
    // Null without a manager; the teams are stepped all the same and receive the null.
    const Kaim::CHierarchicalGraph* graph = graphs ? graphs->FindGraph("EPDFHUMAN") : nullptr;
    for (Kaim::CTeam* team : world_->Teams())
        if (team->active && Kaim::IsAiClassOf(team, CZorvaAiTeam::MetaClass()))
            static_cast<CZorvaAiTeam*>(team)->StepSearches(graphs, graph, world_->TimeManager());
}

void* NewAiTeamWorldService(const Kaim::CFactoryArgs& args) {
    (void)args;
    return static_cast<Kaim::CWorldService*>(new (std::nothrow) CAiTeamWorldService());
}
