// The game's AI team (`CZorvaAiTeam`): the middleware's team with two position searches, each a crowd
// traversal the team service steps. The team's owner fills what each search looks for at the hand-shake
// (`TeamSearchParams`) and reads what the last finished search found. A destroyed team gives its searches'
// traversals back at once.
//
// Threads: made, stepped and destroyed by the AI thread inside its step; SyncWithGame runs inside the
// hand-shake (the AI thread idle), where the owner writes the params and reads found and result.
#pragma once

#include <cstdint>

#include "engine/ai/objects.h"
#include "game/ai/teams/crowd_traversal_request.h"

class CEntity;

namespace Kaim {
class CHierarchicalGraph;
class CHierarchicalGraphManager;
class CTimeManager;
}  // namespace Kaim

// What one search looks for: a spot between minDistance and maxDistance of the centre with room for a
// sphere of `radius`, inside or outside the cone of `coneAngle` degrees about `axis`.
struct TeamSearchParams {
    uint8_t enabled = 0;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    uint8_t insideCone = 0;
    float radius = 1.0f;
    float coneAngle = 90.0f;
    Kaim::CMeshVec center;
    Kaim::CMeshVec axis{0.0f, 0.0f, 1.0f};
};

class CZorvaAiTeam : public Kaim::CTeam {
  public:
    static constexpr int32_t kSearchCount = 2;
    static const Kaim::CMetaClass* MetaClass();

    CZorvaAiTeam();
    ~CZorvaAiTeam() override;
    CZorvaAiTeam(const CZorvaAiTeam&) = delete;
    CZorvaAiTeam& operator=(const CZorvaAiTeam&) = delete;

    // Exchanges with the owner unless it is being destroyed.
    void SyncWithGame() override;
    void OnGameEntityRemoved(void* gameEntity) override;
    // One AI step of both searches: a finished search's found and result are copied out, then an enabled
    // search is armed again with its params (reading not found while it runs); a disabled one gives its
    // traversal back at once and keeps its last result.
    void StepSearches(Kaim::CHierarchicalGraphManager* graphs, const Kaim::CHierarchicalGraph* graph,
                      Kaim::CTimeManager& time);
    // Every search ends and gives its traversal back.
    void StopSearches();

    TeamSearchParams params[kSearchCount];
    uint8_t found[kSearchCount] = {};
    Kaim::CMeshVec result[kSearchCount];
    CrowdTraversalRequest requests[kSearchCount];

  private:
    bool bound_ = false;
};

// The factory the team registry gives "CZorvaAiTeam".
void* NewZorvaAiTeam(const Kaim::CFactoryArgs& args);
