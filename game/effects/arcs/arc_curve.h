// One curve of an electric arc: a cubic Hermite curve from a source to a destination, sampled at a few
// control points that carry what the strip renderer reads, with one optional side ray per segment and the
// thinner branch curves that can fork out of it. The owning arc hands it the end points and directions
// every frame; the curve grows from the source, wobbles its end tangents, jitters its inner points, fades
// with the arc's age and rebuilds its strip and ray records in place. All vectors have four components and
// every dot product and distance uses all four. Angles are degrees. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/effects/strips/strip_render.h"

class CElectricArc;
class CGenericDisplayList;

// The ray renderer's record: the shared render block (material, radius, tiling, the zero v offset, start
// and end colours, flags in the mode word). A radius of -1 means no ray on the segment.
struct ArcRaySegment : CStripRenderBlock {};
// The strip renderer's record: position, unit tangent, width, tileU, tileV, colour (R low), flags.
using ArcStripPoint = CStripPoint;

struct ArcPointBlock {
    float t = 0.0f;        // curve parameter
    float bendDot = 0.0f;  // tangent . next tangent; 1 at the tip, which has no next point
    Vec4 wobbledDirection = {0, 0, 0, 0};
    float jitter = 0.0f;
};

// (x - a) / (b - a) clamped to 0 ... 1 for either order of a and b; a = b gives 0 or 1, never a division.
float ArcRatio(float x, float a, float b);
// a + (b - a) s, exactly a for s <= 0 and exactly b for s >= 1.
float ArcLerp(float a, float b, float s);

class CArcCurve {
  public:
    static constexpr uint32_t kMaxPoints = 31;
    static constexpr uint32_t kMinPoints = 2;

    CArcCurve() { Construct(); }
    CArcCurve(const CArcCurve&) = delete;
    CArcCurve& operator=(const CArcCurve&) = delete;

    // Everything zero, opacity and both tangent scales 1, no attach or waypoint index, no ray records.
    void Construct();
    // Back to inactive: no indices, age, growth, wobble, points, jitter or active branches (the branch
    // curves stay allocated).
    void Reset();
    // A uniform count between the arc's nbControlPointMin and requestedPointCount, both included, held to
    // 2 ... 31 so that the sampling never divides by zero and the records never overflow.
    void PickPointCount();
    // The per-frame update with the frame's time step.
    void Update(const Vec4& src, const Vec4& dest, const Vec4& srcDir, const Vec4& destDir, float dt);
    // The strip, the rays and the active branches, depth first, into the batch facing the camera.
    void Draw(CGenericDisplayList& batch, const Mat44& camera) const;

    // Stores the shape and builds the branch tree: b branches of b / 2 branches each ..., halving the
    // radius and the end alpha per level, the source tangent scale at most 0.25 below the root.
    void Init(CElectricArc* arc, uint32_t branches, uint32_t requestedPoints, float destRadius,
              const Vec4& destColour, float srcTangentScale, float destTangentScale);
    void UpdateBranches(float dt);
    void SpawnBranches(float dt);
    // Drops the active branches older than the arc's life and ages the others.
    void AgeActiveBranches(float dt);
    CArcCurve* FindFreeBranch();
    // The waypoint minimising squared distance x rigidity from control point i, the earlier on ties; -1.
    int32_t FindNearestWaypoint(uint32_t i) const;
    void InitBranch(uint32_t attach, int32_t waypoint, float width, uint32_t colour);
    // Frees the branch curves and active lists of the whole tree.
    void Release();

    // Turns d away from itself by tilt and spins it about d by spin, each angle first moving toward a
    // random target within +-aperture at speed x dt; the result stays inside the aperture's cone.
    Vec4 WobbleDirection(const Vec4& d, float aperture, float& tilt, float& spin, float dt) const;

    // The branch curves of the whole tree below this curve.
    uint32_t BranchCurveCount() const;

    CElectricArc* arc = nullptr;
    uint32_t pointCount = 0;
    uint32_t requestedPointCount = 0;
    int32_t attachIndex = -1;
    int32_t waypointIndex = -1;
    float age = 0.0f;
    float growth = 0.0f;
    float srcWobbleTilt = 0.0f, srcWobbleSpin = 0.0f;
    float destWobbleTilt = 0.0f, destWobbleSpin = 0.0f;
    float radiusSrc = 0.0f;
    float radiusDest = 0.0f;
    float speed = 0.0f;
    float length = 0.0f;
    float opacity = 1.0f;
    Vec4 colorSrc = {0, 0, 0, 0};
    Vec4 colorDest = {0, 0, 0, 0};
    Vec4 srcPos = {0, 0, 0, 0}, destPos = {0, 0, 0, 0};
    Vec4 srcTangent = {0, 0, 0, 0}, destTangent = {0, 0, 0, 0};
    float tangentSrcScale = 1.0f, tangentDestScale = 1.0f;
    ArcPointBlock blocks[kMaxPoints + 1];
    ArcStripPoint strip[kMaxPoints];
    ArcRaySegment rays[kMaxPoints];
    uint32_t branchCount = 0;
    std::unique_ptr<CArcCurve[]> branches;
    std::vector<CArcCurve*> activeBranches;  // reserved for branchCount: never grows in a frame

  private:
    void SetEndpoints(const Vec4& src, const Vec4& dest, const Vec4& srcDir, const Vec4& destDir, float dt);
    void SampleHermite();
    void JitterPoints(float dt);
    float Fade() const;
    void UpdateFade();
    void BuildStripPoints();
    void ComputeBends(float dt);
    void BuildRayRecords();
    void UpdateBranchAge(float dt);
    void DrawRays(CGenericDisplayList& batch, const Mat44& camera) const;
};
