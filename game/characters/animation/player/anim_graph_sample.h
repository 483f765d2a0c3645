// One-off queries on an animation graph without a player: the graph is instantiated on a temporary root
// for a set of variables, sampled or inspected, and released before the query returns.
#pragma once

#include <cstdint>

#include "engine/anim/graph/anm_cmd.h"
#include "engine/platform/math/mathlib.h"
#include "game/characters/animation/anim_var_list.h"

struct CAnimGraphSample;
struct CAnimGraphResult;
struct oxAnmPose;

// Maps an animation source (an animation resource) to a value of the caller's choosing.
class CAnimGraphSourceFilter {
  public:
    virtual ~CAnimGraphSourceFilter() = default;
    virtual uintptr_t Map(const uint8_t* source) const = 0;
};

// What the visitor is shown of each animation source of a pass; `repeat`, set at the end of a pass, asks
// for another pass.
struct CAnimGraphVisit {
    oxAnmCmdGraph* root = nullptr;
    oxAnmCmd* command = nullptr;
    const uint8_t* source = nullptr;
    uintptr_t value = 0;
    uint8_t repeat = 0;
};

class CAnimGraphVisitor {
  public:
    virtual ~CAnimGraphVisitor() = default;
    virtual void OnSource(const CAnimGraphSample& request, CAnimGraphVisit& visit) = 0;
    virtual void OnPassEnd(const CAnimGraphSample& request, CAnimGraphVisit& visit,
                           CAnimGraphResult& result) = 0;
};

struct CAnimGraphSample {
    const CAnimVarList* variables = nullptr;
    const oxAnmGraphResource* graph = nullptr;
    const uint8_t* skeleton = nullptr;
    uint32_t boneId = 0;
    float time = 0.0f;
    uint8_t normalised = 0;
    const CAnimGraphSourceFilter* filter = nullptr;
    CAnimGraphVisitor* visitor = nullptr;
};

struct CAnimGraphResult {
    Mat44 bone = kMat44Identity;
    Mat44 second = kMat44Identity;      // the library context's root output
    CAnimVarList* variables = nullptr;  // the captured variables, when given
    // The pass's bone matrices and pose buffer: valid only during the visitor's end-of-pass call.
    const Mat44* matrices = nullptr;
    const oxAnmPose* pose = nullptr;
};

// Samples the graph at the request's time into the result; false when the graph cannot be instantiated
// (no graph, no root node, a compile error), without skeleton or when no pose buffer is free.
bool SampleAnimGraph(const CAnimGraphSample& request, CAnimGraphResult& result);
// True when some command of the instantiated graph plays at least one animation.
bool AnimGraphHasSources(const oxAnmGraphResource* graph, const CAnimVarList* variables);
// The source count of the layer's first command with two or more sources, else of its last command.
int32_t AnimGraphSourceCount(const oxAnmGraphResource* graph, const CAnimVarList* variables, int32_t layer);
// The largest once length (loop length when asked) over the layer's timed commands, from 0.
float AnimGraphLongestSource(const oxAnmGraphResource* graph, const CAnimVarList* variables, int32_t layer,
                             bool useLoopLength);
// The filter's value for the dominant source of the layer's first command with a source: a weighted
// play's heaviest (the first of equal maxima), else its first; 0 without one.
uintptr_t AnimGraphDominantSource(const oxAnmGraphResource* graph, const CAnimVarList* variables,
                                  int32_t layer, const CAnimGraphSourceFilter& filter);
