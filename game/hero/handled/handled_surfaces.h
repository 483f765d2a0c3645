// The sampling of a handled-object class's hand constraint surfaces: for each valid pairing of the
// handler's analog records with the main layer's walk animations, the grip bone's pose at rest and on
// eight rings of 64 stick directions, so that the per-frame sweep reads poses instead of evaluating the
// animation graph. One group serves every behaviour of a class code. Main thread.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/handled/analog_blends.h"

class CAnimVarList;
class CHandlingConstraintSurfaces;
class CPureDynHandlingHandler;

// What the builder asks of the hero's animation graph on his right-hand layer.
class IHandPoseSampler {
  public:
    virtual ~IHandPoseSampler() = default;
    // Whether the layer plays an animation with these variables.
    virtual bool Resolves(const CAnimVarList& variables) = 0;
    // The inputs of the blend node the layer plays with them.
    virtual int32_t BlendInputs(const CAnimVarList& variables) = 0;
    // The grip bone's model-space pose with them; false when the graph gives none.
    virtual bool GripPose(const CAnimVarList& variables, Mat44& out) = 0;
};

// The main-layer animations the surfaces pair with the analog records, in sampling order.
inline constexpr int32_t kSurfaceMainAnimCount = 9;
extern const int64_t kSurfaceMainAnims[kSurfaceMainAnimCount];
// Room for valid pairings; further ones are not sampled.
inline constexpr int32_t kSurfaceCombinationRoom = 13;

enum class EHandSurfaceBuild { kNone, kExisting, kBuilt, kRefused };

struct CHandSurfaceBuild {
    EHandSurfaceBuild result = EHandSurfaceBuild::kNone;
    int32_t surfaces = 0;
    // Valid pairings past the room, which were left out.
    int32_t dropped = 0;
};

// Builds the class's group in the table unless it has one: nothing without "Analogics" records. The
// poses are placed at the hero's position; `analog` is left reset.
CHandSurfaceBuild BuildConstraintSurfaces(CHandlingConstraintSurfaces& table, uint32_t classCode,
                                          const CPureDynHandlingHandler& handler, IHandPoseSampler& sampler,
                                          CAnalogBlend& analog, const Vec4& heroPosition);
