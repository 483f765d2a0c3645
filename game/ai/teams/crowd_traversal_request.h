// A team's position search: find a free spot within a ring about a centre, inside or outside a view cone,
// with standing room and inside an optional zone. The search runs as a crowd traversal over several AI
// steps under its task's budget; the first node that meets every criterion is the result.
//
// Threads: the AI thread inside its step; the game writes the criteria and reads found and result only in
// the hand-shake's exchange.
#pragma once

#include <cstdint>

#include "engine/ai/nav/graph_traversal.h"
#include "game/ai/traversals/ai_traversals.h"

namespace Kaim {
class CHierarchicalGraphManager;
class CTimeManager;
}  // namespace Kaim

struct CrowdTraversalRequest {
    static constexpr const char* kTraversalName = "CrowdTraversal";

    float minDistance = 0.0f;
    float maxDistance = 50.0f;
    uint8_t coneEnabled = 0;
    uint8_t insideCone = 0;
    Kaim::CMeshVec center;
    Kaim::CMeshVec coneAxis{0.0f, 0.0f, 1.0f};
    float radius = 1.5f;
    float coneAngle = 90.0f;  // full aperture, degrees
    const CZone* zone = nullptr;
    Kaim::CHierarchicalTraversalPool* pool = nullptr;  // null when the world has no crowd traversal
    CHierarchicalCrowdTraversal* traversal = nullptr;  // the instance in use; null when no search runs
    Kaim::CMeshVec result;                             // of the last completed search that found one
    uint8_t found = 0;
    uint8_t active = 0;
};

// Binds the request to the world's crowd traversals and sets the defaults; without them the request never
// finds anything.
void InitRequest(CrowdTraversalRequest& request, Kaim::CHierarchicalGraphManager* graphs);
// Starts a search when one is asked for and none runs, then steps it once; a finished search writes found
// and, when it found one, result.
void RunRequest(CrowdTraversalRequest& request, const Kaim::CHierarchicalGraph* graph,
                Kaim::CTimeManager& timeManager);
// Ends the search and gives its traversal back; found and result keep their values.
void ReleaseRequest(CrowdTraversalRequest& request);
