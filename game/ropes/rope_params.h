// The tuning of one rope's particle simulation, read from the rope's own data node: how many particles the
// rope may use and starts with, its radius, the step's time limit and iterations, sleeping, the physical
// constants and the optional electric-cable effect. The rope entity embeds one; its controller reads it
// every step.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/resources/descriptors.h"

class oxXMBNode;

struct CRopeSimulationParams {
    int32_t poolSize = 30;                  // "ParticlesPoolSize"
    int32_t startCount = 30;                // pool × "ParticlesRatioAtStart", truncated
    int32_t reserveCount = 6;               // taken beyond the pool for the links' own particles
    float tessellationLength = 0.01f;       // "DynamicTesselationThreshold" + 2 × section radius
    bool dynamicTessellation = false;       // the rope starts with fewer particles than its pool
    bool multiPlaneDetection = false;       // "MultiPlanesDetection"
    int32_t constraintCount = 20;           // the rope's "Constraints" count, written by its Load
    float extraRadius = 0.05f;              // "_ExtraRadius"
    float maxTimeStep = 1.0f / 300.0f;      // "_MaxTimeStep"
    int32_t springIterations = 20;          // "_SolverSpringsIterNum"
    float maxAppliedImpulse = -1.0f;        // "MaxAppliedImpulse"
    float damping = 0.015f;                 // "Damping"
    Vec4 gravity = {0, -9.81f, 0, 0};       // "Gravity"
    float mass = 1.0f;                      // "Mass"
    float friction = 0.0f;                  // "Friction"
    float elasticity = 0.0f;                // "Elasticity"
    float sectionRadius = 0.125f;           // "SectionRadius"
    float deactivationThreshold = 1e-6f;    // "_DeactivationThreshold", squared
    float deactivationMinTime = 2.0f;       // "_DeactivationMinTime"
    bool electricEnabled = false;           // "ElectricCableEffect" / "if"
    float electricPosition = 0.0f;          // 0: the head's end, else the tail's
    float electricMinDelta = 0.0f;          // "MinDeltaTime"
    float electricMaxDelta = 1.0f;          // "MaxDeltaTime"
    float electricMinImpulse = 0.0f;        // "MinImpulse"
    float electricMaxImpulse = 5.0f;        // "MaxImpulse"
    Vec4 electricInfluence = {1, 1, 1, 0};  // "InfluenceRatioX/Y/Z"
    bool electricEnableHit = false;         // "EnableHit"
    CDamageDesc electricHit;                // "ElectricHit"
    float electricHitRadius = 0.1f;         // "HitRadius"
    bool heroRelative = false;              // set by the rope while a link holds a hero-carried medallion
    float computedLength = -1.0f;           // "_ComputedLength"; the chain's length after a build
    // False when the data gave a negative pool or ratio: the rope then builds no chain.
    bool valid = true;

    // Every key from the rope's node, in order; a start count above the pool is clamped to it.
    void ReadProperties(const oxXMBNode& node);
};

// The derived values of one physics step.
struct CRopeStepValues {
    int32_t substeps = 1;
    float dampingFactor = 0.0f;
    int32_t iterationCount = 0;
    float stretch = 0.005f;
    float tensionLength = 0.0f;
};
// From the step rate ([Physics] "NbIntegrationsPerSecond") and the parameters, in float32.
CRopeStepValues ComputeRopeStepValues(const CRopeSimulationParams& params, int32_t integrationsPerSecond);
