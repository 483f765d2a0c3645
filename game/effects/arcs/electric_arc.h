// One configurable electric arc: its shape, timing and look read from a data node, its root curve (which
// owns the branch curves) and the waypoints branches may run to. The owner hands it the source, the
// destination and the two end directions every frame. Calling order: Load, Init, Update every frame (Reset
// whenever the owner restarts it), Release and Clear at the end. Main thread only.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/effects/arcs/arc_curve.h"
#include "game/resources/ref_lists.h"

class CResourceBank;
class oxGfxMaterial;

class CEntity;
class oxPhysController;

// A place an arc may strike or branch to: the hit (position, normal or direction, the struck body's
// controller, the entity owning the struck collidable, the body's name, the material index and the hit's
// value), its squared distance from the arc entity, the dielectric rigidity of its material (the weight of
// its distance: a higher rigidity makes it harder to reach) and the destination waypoint it came from (-1
// for a detected body). The lower the score, the more readily the arc strikes it.
struct CArcStrikeCandidate {
    Vec4 position = {0, 0, 0, 1};
    Vec4 direction = {0, 0, 0, 0};
    float rigidity = FLT_MAX;
    oxPhysController* controller = nullptr;
    CEntity* struck = nullptr;
    uint64_t bodyHash = 0;
    int32_t materialIndex = -1;
    int32_t materialId = -1;  // the physics material of the index, -1 without one
    float hitValue = 0.0f;
    float squaredDistance = FLT_MAX;
    int32_t waypointIndex = -1;

    float Score() const { return squaredDistance * rigidity; }
};

class CElectricArc {
  public:
    // Branch counts above this are cut on load: each doubles the size of the preallocated tree.
    static constexpr uint32_t kMaxBranches = 16;
    // A waypoint closer than this (squared) to the source is the source itself.
    static constexpr float kMinWaypointDistanceSq = 0.001f;

    CElectricArc() = default;
    CElectricArc(const CElectricArc&) = delete;
    CElectricArc& operator=(const CElectricArc&) = delete;
    virtual ~CElectricArc();

    // The keys of the node (an absent key gives its default); the material lists are read against the
    // bank's arena. Room for nbBranch waypoints is reserved.
    virtual void Load(CResourceBank* bank, const oxXMBNode& node);
    // Both material lists and the waypoints cleared.
    virtual void Clear();
    // Binds the materials, derives the flags, clamps the timings and the jitter range and builds the root
    // curve with its branch tree.
    virtual void Init(CResourceBank* bank);
    // Unbinds the materials and frees the branch tree.
    virtual void Release();
    // The root curve back to inactive and no waypoints.
    virtual void Reset();
    // Ages the arc by dt and updates its curves; a looping arc past its life resets instead.
    virtual void Update(const Vec4& src, const Vec4& dest, const Vec4& srcDir, const Vec4& destDir, float dt);

    // The waypoint list becomes the candidates not on the root's source point.
    void SetWaypoints(const CArcStrikeCandidate* candidates, uint32_t count);

    // The first material bound to the strip list and to the ray list, or null.
    oxGfxMaterial* StripMaterial() const;
    oxGfxMaterial* RayMaterial() const;

    bool loop = true;
    int32_t SnapBehavior = 0;
    int32_t nbControlPointMin = 2;
    int32_t nbControlPointMax = 2;
    float lifeTime = 1.0f;
    float bornTime = 0.0f;
    float deathTime = 1.0f;
    float speedSrc = 0.0f;
    float tangentSrc = 0.0f;
    float tangentDest = 0.0f;
    float radiusSrc = 0.0f;
    float radiusDest = 0.0f;
    float apertureSrc = 0.0f;
    float apertureDest = 0.0f;
    float radiusShiftMin = 0.0f;
    float radiusShiftMax = 0.0f;
    bool branch_enable = true;
    uint32_t nbBranch = 0;
    float branch_sensibility = 0.0f;
    int32_t branch_SnapBehavior = 0;
    ResourceRefList materialSpark;
    uint32_t flags = 0;
    float tileU = 0.0f;
    float tileV = 0.0f;
    Vec4 colorSrc = {0, 0, 0, 1};
    Vec4 colorDest = {0, 0, 0, 1};
    bool ray_enable = false;
    ResourceRefList ray_material;
    uint32_t ray_flags = 0;
    float ray_sensibility = 0.0f;
    float ray_size = 0.1f;
    float ray_radius = 0.1f;
    float ray_tileU = 0.0f;
    float ray_tileV = 0.0f;
    Vec4 ray_colorDest = {0, 0, 0, 1};
    Vec4 shader_color = {0, 0, 0, 1};
    float shader_height = 0.0f;
    float shader_glowStrength = 0.0f;
    float shader_glowFallOff = 0.0f;
    float shader_speed = 0.0f;
    float shader_sampleDist = 0.0f;
    float shader_ambientGlow = 0.0f;
    float shader_ambientGlowHeightScale = 0.0f;
    float shader_vertNoise = 0.0f;
    uint32_t stripFlags = 0;
    uint32_t rayFlags = 0;
    CArcCurve root;
    std::vector<CArcStrikeCandidate> waypoints;

    // Materials given directly (the demo and tests); they win over the lists.
    oxGfxMaterial* directStripMaterial = nullptr;
    oxGfxMaterial* directRayMaterial = nullptr;
};
