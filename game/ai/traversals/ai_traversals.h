// The game's two graph traversals: the generic one, whose per-node decision is the game's evaluation
// callback (the traversal agent's), and the crowd one, which looks for the first node where a creature of
// a given radius may stand at a distance ring from a centre, inside or outside a view cone and inside an
// optional zone.
//
// Threads: their walks run on the thread that steps the AI world (or under the host's AI lock).
#pragma once

#include <cstdint>

#include "engine/ai/nav/graph_traversal.h"

class CZone;

class CHierarchicalGenericTraversal;

// The record whose first member is the node evaluation: (in/out cost, starting at 1.0; node position; the
// walk's path finder; the traversal; out stop, starting at 0) → the node is acceptable.
struct CTraversalEvaluator {
    bool (*evaluate)(float* cost, const Kaim::CMeshVec& point, void* pathFinder,
                     CHierarchicalGenericTraversal& traversal, uint8_t* stop) = nullptr;
    void* user = nullptr;
};

// The record whose first member is the probe called once before the first node: (out cost, starting at
// 0.0; out point, starting at zero; the traversal; its threshold; out stop, starting at 0) → it offers a
// point of its own.
struct CTraversalInitialProbe {
    bool (*probe)(float* cost, Kaim::CMeshVec* point, CHierarchicalGenericTraversal& traversal,
                  float threshold, uint8_t* stop) = nullptr;
    void* user = nullptr;
};

class CHierarchicalGenericTraversal final : public Kaim::CHierarchicalGraphTraversal {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
    // Clears found, bestPoint and probeDone, bestCost = the largest float, then starts the walk.
    bool Start(const Kaim::CHierarchicalGraph& graph, const Kaim::CMeshVec& start, void* pathFinder) override;

    Kaim::CMeshVec bestPoint;
    float bestCost = 3.402823466e+38f;
    uint8_t found = 0;
    float threshold = -1.0f;
    const CTraversalEvaluator* evaluator = nullptr;
    const CTraversalInitialProbe* initialProbe = nullptr;
    uint8_t probeDone = 0;

  protected:
    bool VisitNode() override;
};

// Where a creature may stand: the world's point test with no entity. It is the host's (the obstacle trees
// that refuse a point); without one every point passes, as a test without its tree does.
using CAiStandTest = bool (*)(const Kaim::CMeshVec& point, float radius, uint32_t flags, void* user);
// Whether a point (x, y, z, 1) lies in a zone: the host's.
using CAiZoneTest = bool (*)(const CZone* zone, const float point[4]);

class CHierarchicalCrowdTraversal final : public Kaim::CHierarchicalGraphTraversal {
  public:
    // The query flags of the stand test: the dynamic obstacles and the fire areas.
    static constexpr uint32_t kStandFlags = 0x4800;

    const Kaim::CMetaClass* GetMetaClass() const override;
    // Clears found, then starts the walk.
    bool Start(const Kaim::CHierarchicalGraph& graph, const Kaim::CMeshVec& start, void* pathFinder) override;

    static void SetStandTest(CAiStandTest test, void* user);
    static void SetZoneTest(CAiZoneTest test);

    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    uint8_t coneEnabled = 0;
    uint8_t insideCone = 0;
    Kaim::CMeshVec center;
    Kaim::CMeshVec coneAxis;
    float radius = 0.0f;
    float coneAngle = 0.0f;  // full aperture, degrees
    const CZone* zone = nullptr;
    Kaim::CMeshVec result;
    uint8_t found = 0;

  protected:
    bool VisitNode() override;
};

// A sphere (centre, radius r) lies in the cone of that apex, axis (any length), range and half-angle
// (radians): within r + range of the apex and at an angle to the axis below the half-angle plus the angle
// the sphere takes up as seen from the apex.
bool SphereInCone(const Kaim::CMeshVec& centre, const Kaim::CMeshVec& apex, float r,
                  const Kaim::CMeshVec& axis, float range, float halfAngle);

void* NewHierarchicalGenericTraversal(const Kaim::CFactoryArgs& args);
void* NewHierarchicalCrowdTraversal(const Kaim::CFactoryArgs& args);
