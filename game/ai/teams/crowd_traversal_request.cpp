/*
 * Runs one position search at a time on a traversal borrowed from a pool. InitRequest finds the
 * pool; once active is set, RunRequest borrows an instance, copies the criteria in and steps it,
 * and later calls step it again until the walk ends. The ways out all pass through ReleaseRequest,
 * which clears active and hands the instance back.
 */
#include "game/ai/teams/crowd_traversal_request.h"

#include "engine/ai/services.h"

namespace {

// A search that cannot start reports nothing found.
void Fail(CrowdTraversalRequest& request) {
    // ReleaseRequest keeps found, so an earlier answer has to be cleared here.
    request.found = 0;
    ReleaseRequest(request);
}

}  // namespace

void InitRequest(CrowdTraversalRequest& request, Kaim::CHierarchicalGraphManager* graphs) {
    if (!graphs) return;
    // Goes before the pool changes, since a borrowed traversal must return to the pool it came
    // from.
    ReleaseRequest(request);
    request.pool = graphs->FindPool(CrowdTraversalRequest::kTraversalName);
    if (!request.pool) return;
    request.minDistance = 0.0f;
    request.maxDistance = 50.0f;
    request.coneEnabled = 0;
    request.insideCone = 0;
    request.center = Kaim::CMeshVec{};
    request.coneAxis = Kaim::CMeshVec{0.0f, 0.0f, 1.0f};
    request.radius = 1.5f;
    request.coneAngle = 90.0f;
}

void RunRequest(CrowdTraversalRequest& request, const Kaim::CHierarchicalGraph* graph,
                Kaim::CTimeManager& timeManager) {
    if (!request.active) return;
    if (!request.traversal) {
        Kaim::CHierarchicalGraphTraversal* lent = request.pool ? request.pool->Acquire() : nullptr;
        if (!lent) {
            ReleaseRequest(request);  // found keeps its value: the next exchange re-arms the search
            return;
        }
        request.traversal = static_cast<CHierarchicalCrowdTraversal*>(lent);
        if (!graph) return Fail(request);
        CHierarchicalCrowdTraversal& t = *request.traversal;
        // The criteria are copied only when a search starts; later changes to the request wait for
        // the next one.
        t.SetMaxDistance(request.maxDistance);
        t.minDistance = request.minDistance;
        t.maxDistance = request.maxDistance;
        t.coneEnabled = request.coneEnabled;
        t.insideCone = request.insideCone;
        t.center = request.center;
        t.coneAxis = request.coneAxis;
        t.coneAngle = request.coneAngle;
        t.radius = request.radius;
        t.zone = request.zone;
        if (!t.Start(*graph, request.center, nullptr)) return Fail(request);
    }
    CHierarchicalCrowdTraversal& t = *request.traversal;
    if (t.Running()) t.Step(timeManager);
    if (!t.Running() || t.Finished()) {
        request.found = t.found;
        // A search without a match leaves the previous result in place, so found must be read
        // first.
        if (t.found) request.result = t.result;
        ReleaseRequest(request);
    }
}

void ReleaseRequest(CrowdTraversalRequest& request) {
    // Cleared before the null check so that a search armed but not yet started is cancelled too.
    request.active = 0;
    if (!request.traversal) return;
    if (request.traversal->Running()) request.traversal->Stop();
    if (request.pool) request.pool->Release(request.traversal);
    request.traversal = nullptr;
}
