/*
 * Ties an AI team to its game entity and keeps its position searches running. StepSearches, called
 * from the team world service, copies the parameters into a request, runs it over as many steps as
 * it needs and publishes the outcome in found and result. The requests are released when a search
 * is disabled, the owner is removed or the team is destroyed.
 */
#include "game/ai/teams/ai_teams.h"

#include <new>

#include "engine/ai/services.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"

namespace {

constexpr uint32_t kTeamOwnerBeingDestroyed = 0x80;

}  // namespace

const Kaim::CMetaClass* CZorvaAiTeam::MetaClass() {
    return GameAiClass(Kaim::EClassKind::kTeam, "CZorvaAiTeam");
}

CZorvaAiTeam::CZorvaAiTeam() {
    metaClass = MetaClass();
    // Outside the view close by, inside it far off, until the owner asks for more.
    params[0].minDistance = 5.0f;
    params[0].maxDistance = 15.0f;
    params[0].insideCone = 0;
    params[1].minDistance = 50.0f;
    params[1].maxDistance = 100.0f;
    params[1].insideCone = 1;
}

CZorvaAiTeam::~CZorvaAiTeam() {
    StopSearches();
}

void CZorvaAiTeam::SyncWithGame() {
    auto* game = static_cast<::CEntity*>(owner);
    // An owner whose destruction has begun is no longer called.
    if (game && !(game->stateFlags & kTeamOwnerBeingDestroyed)) game->SyncWithAi(this);
}

void CZorvaAiTeam::OnGameEntityRemoved(void* gameEntity) {
    // The null test matters for a team without an owner: null would equal null and stop its
    // searches.
    if (gameEntity && gameEntity == owner) {
        owner = nullptr;
        StopSearches();
    }
}

void CZorvaAiTeam::StopSearches() {
    for (CrowdTraversalRequest& r : requests)
        ReleaseRequest(r);
}

void CZorvaAiTeam::StepSearches(Kaim::CHierarchicalGraphManager* graphs,
                                const Kaim::CHierarchicalGraph* graph, Kaim::CTimeManager& time) {
    // Binding waits for the first step that has a graph manager and happens once.
    if (!bound_ && graphs) {
        for (CrowdTraversalRequest& r : requests)
            InitRequest(r, graphs);
        bound_ = true;
    }
    for (int32_t i = 0; i < kSearchCount; ++i) {
        CrowdTraversalRequest& r = requests[i];
        const TeamSearchParams& p = params[i];
        // Disabling drops a running search but leaves found and result at their last values.
        if (!p.enabled) {
            ReleaseRequest(r);
            continue;
        }
        // Parameters are copied only between searches, so a change made during one takes effect
        // with the next.
        if (!r.active) {
            // The last search is over: what it found is the team's, then the next one starts.
            found[i] = r.found;
            // A failed search keeps the previous result, so found tells whether result belongs to
            // the latest search.
            if (r.found) result[i] = r.result;
            r.minDistance = p.minDistance;
            r.maxDistance = p.maxDistance;
            r.coneEnabled = 1;
            r.insideCone = p.insideCone;
            r.radius = p.radius;
            r.coneAngle = p.coneAngle;
            r.center = p.center;
            r.coneAxis = p.axis;
            r.found = 0;
            r.active = 1;
        }
        RunRequest(r, graph, time);
        // A search that ends within this step is published at once, not a step later.
        if (!r.active) {
            found[i] = r.found;
            if (r.found) result[i] = r.result;
        }
    }
}

void* NewZorvaAiTeam(const Kaim::CFactoryArgs& args) {
    (void)args;
    // Cast to the base before becoming void*, which carries no type to adjust the address by
    // later.
    return static_cast<Kaim::CTeam*>(new (std::nothrow) CZorvaAiTeam());
}
