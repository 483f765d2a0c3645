/*
 * Reads a rope's tuning from its XMB node and derives from it the numbers one physics step runs
 * on. ReadProperties overwrites the parameters key by key, using its own default where a key is
 * absent, and rejects a negative pool or ratio through the valid flag. ComputeRopeStepValues then
 * turns the time limit, damping, iterations, elasticity and chain length into substeps and totals
 * without changing the parameters. It uses computedLength as it stands, so the result must be
 * computed again when that length changes.
 */
#include "game/ropes/rope_params.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/object_host.h"

void CRopeSimulationParams::ReadProperties(const oxXMBNode& node) {
    poolSize = XmbReadInt(node, "ParticlesPoolSize", 30);
    const float ratio = XmbReadFloat(node, "ParticlesRatioAtStart", 1.0f);
    valid = poolSize >= 0 && ratio >= 0.0f;
    if (!valid) {
        ObjectLog().Error("Rope: a negative particle pool (%d) or start ratio (%.3f) builds no chain\n",
                          poolSize, double(ratio));
        // Only the start count is zeroed; the remaining keys are still read, so callers must look
        // at valid before building.
        startCount = 0;
    } else {
        const float start = float(poolSize) * ratio;
        // Compared as floats before the cast, so a huge ratio cannot overflow the integer. A pool
        // of 30 at ratio 0.55 gives 16.5, cut to 16.
        startCount = start < float(poolSize) ? int32_t(start) : poolSize;
        if (start > float(poolSize))
            ObjectLog().Message(
                "Rope: start ratio %.3f is above 1: the rope starts with its whole pool of %d\n",
                double(ratio), poolSize);
        if (startCount < poolSize) {
            dynamicTessellation = true;
            // A segment needs two particles: ratio 0 with a pool of 30 still starts with 2.
            if (startCount < 2) startCount = 2;
        }
        // A pool below two still lays a chain of two (the reserve holds them).
    }
    sectionRadius = XmbReadFloat(node, "SectionRadius", 0.125f);
    extraRadius = XmbReadFloat(node, "_ExtraRadius", 0.05f);
    // The section's diameter is added to the threshold: with the defaults, 0.1 + 2 × 0.125 = 0.35.
    tessellationLength = XmbReadFloat(node, "DynamicTesselationThreshold", 0.1f) + 2.0f * sectionRadius;
    multiPlaneDetection = ReadPropertyBool(node, "MultiPlanesDetection", 0) != 0;
    maxTimeStep = XmbReadFloat(node, "_MaxTimeStep", 0.0033333334f);
    springIterations = XmbReadInt(node, "_SolverSpringsIterNum", 20);
    const float threshold = XmbReadFloat(node, "_DeactivationThreshold", 0.001f);
    deactivationThreshold = threshold * threshold;
    deactivationMinTime = XmbReadFloat(node, "_DeactivationMinTime", 2.0f);
    maxAppliedImpulse = XmbReadFloat(node, "MaxAppliedImpulse", -1.0f);
    damping = XmbReadFloat(node, "Damping", 0.015f);
    const oxXMBNode g = node.GetChildByName("Gravity");
    // A node without "Gravity" gets zero gravity, not the -9.81 the struct starts with.
    if (g.HasValue())
        gravity = {XmbReadFloat(g, "X", 0.0f), XmbReadFloat(g, "Y", 0.0f), XmbReadFloat(g, "Z", 0.0f), 0.0f};
    else
        gravity = {0, 0, 0, 0};
    mass = XmbReadFloat(node, "Mass", 1.0f);
    friction = XmbReadFloat(node, "Friction", 0.0f);
    elasticity = XmbReadFloat(node, "Elasticity", 0.0f);
    computedLength = XmbReadFloat(node, "_ComputedLength", -1.0f);

    const oxXMBNode electric = node.GetChildByName("ElectricCableEffect");
    const uint32_t choice = XmbReadFirstIntDefault(electric.GetChildByName("if"), 0);
    // Any choice other than 0 or 1 leaves the flag as it was. The "then" values are read whatever
    // the choice.
    if (choice == 0) electricEnabled = false;
    if (choice == 1) electricEnabled = true;
    const oxXMBNode then = electric.GetChildByName("then");
    electricPosition = XmbReadFloat(then, "Position", 0.0f);
    electricMinDelta = XmbReadFloat(then, "MinDeltaTime", 0.0f);
    electricMaxDelta = XmbReadFloat(then, "MaxDeltaTime", 0.5f);
    electricMinImpulse = XmbReadFloat(then, "MinImpulse", 5.0f);
    electricMaxImpulse = XmbReadFloat(then, "MaxImpulse", 10.0f);
    electricInfluence = {XmbReadFloat(then, "InfluenceRatioX", 1.0f),
                         XmbReadFloat(then, "InfluenceRatioY", 1.0f),
                         XmbReadFloat(then, "InfluenceRatioZ", 1.0f), 0.0f};
    // Reset first, so nothing from an earlier read survives where the node is silent.
    electricHit = CDamageDesc{};
    ReadDamageDesc(electricHit, then.GetChildByName("ElectricHit"));
    electricEnableHit = ReadPropertyBool(then, "EnableHit", 0) != 0;
    electricHitRadius = XmbReadFloat(then, "HitRadius", 0.05f);
}

CRopeStepValues ComputeRopeStepValues(const CRopeSimulationParams& params, int32_t integrationsPerSecond) {
    CRopeStepValues v;
    const float rate = float(integrationsPerSecond > 0 ? integrationsPerSecond : 60);
    const float maxStep = params.maxTimeStep > 0.0f ? params.maxTimeStep : 1.0f / 300.0f;
    // In float32: 1/60 over 1/300 is exactly 5 here (a double quotient gives 5.000000001 and six).
    const float quotient = (1.0f / rate) / maxStep;
    // Rounded up so that no substep exceeds the limit: 60 steps a second with a limit of 0.005
    // gives 3.33, hence 4 substeps.
    v.substeps = std::max(1, int32_t(std::ceil(quotient)));
    // Damping and iterations are totals over the whole step: 5 substeps with the defaults give
    // 0.075 and 100 iterations.
    v.dampingFactor = float(v.substeps) * params.damping;
    v.iterationCount = v.substeps * params.springIterations;
    // The floor keeps a little stretch in a rope with zero elasticity: a chain 10 long then gets a
    // tension length of 0.05.
    v.stretch = std::max(params.elasticity, 0.005f);
    v.tensionLength = params.computedLength * v.stretch;
    return v;
}
