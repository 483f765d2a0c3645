// Ribbons: a camera-facing band that trails behind a moving point (a thrown object's streak, a weapon
// swing). The owner creates a ribbon from a descriptor, pushes the point's position every frame and
// releases it; the manager ages every ribbon once per frame and draws each as one triangle strip of the
// effects batch. Points run from the newest (the head, which follows the moving point) to the oldest.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/weak_ref.h"
#include "game/resources/ref_lists.h"

class CDynPoolBase;
class CGenericDisplayList;
class CResourceBank;
class oxGfxMaterial;
class oxXMBNode;

struct CRibbonDesc {
    float lifeTime = 1.0f;
    float lifeTimeRandom = 0.0f;
    float startWidth = 1.0f;  // half-width at a fresh point
    float startWidthRandom = 0.0f;
    float endWidth = 1.0f;  // half-width at a dead point
    float endWidthRandom = 0.0f;
    float maxSegmentLength = 1.0f;
    // The cosine of the bend limit when the limit is in use, otherwise the value read.
    float angularLimitCos = 6.123234e-17f;  // cos(pi / 2)
    Vec4 startColor = {0, 0, 0, 1};
    Vec4 endColor = {0, 0, 0, 1};
    uint8_t useAngularLimit = 0;
    ResourceRefList material;

    // The keys of the node; an absent key gives the default. The material list is read against the bank.
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // The first material of the list once bound, or null.
    oxGfxMaterial* Material() const;
    // A material given directly (the demo and tests); it wins over the list.
    oxGfxMaterial* directMaterial = nullptr;
};

struct CRibbonControlPoint {
    Vec4 position;              // w = 0 as pushed
    float life;                 // seconds left; negative on a dying tail
    CRibbonControlPoint* next;  // the next older point
};

struct CRibbon {
    CWeakRef desc;  // CRibbonDesc; the ribbon does nothing while it is null
    CRibbonControlPoint* head = nullptr;
    uint8_t autoRelease = 0;  // set by the owner when it lets go: destroyed once empty
    float life = 0.0f;        // given to each new point
    float startWidth = 0.0f;
    float endWidth = 0.0f;
    CRibbon* prevRibbon = nullptr;
    CRibbon* nextRibbon = nullptr;

    const CRibbonDesc* Desc() const { return static_cast<const CRibbonDesc*>(desc.value); }
    // The owner's per-frame call with the point's world position (w = 0).
    void PushPosition(const Vec4& p);
    // Whether the head at p, after P1 and P2 (null when there is none), freezes a new point.
    bool NeedsNewPoint(const Vec4& p, const CRibbonControlPoint& p1, const CRibbonControlPoint* p2) const;
    // Fewer than two points, or every point within 0.00001 (squared) of its successor.
    bool IsCollapsed() const;
    uint32_t PointCount() const;
};

class CRibbonManager {
  public:
    static constexpr float kMinPointDistanceSq = 0.00001f;

    // Once: the two pools ("Ribbon control point Pool", "Ribbon Pool"), 4096-byte chunks, empty.
    static void Init();
    // Null before Init or when the pool gives nothing. Draws life and the two widths with three rand calls.
    static CRibbon* CreateRibbon(const CRibbonDesc* desc);
    // Immediate destruction; ignored before Init or for null.
    static void DestroyRibbon(CRibbon* ribbon);
    // Ages every ribbon by dt and destroys the released ones that are empty.
    static void Update(float dt);
    // Draws every ribbon with a descriptor, a material and two distinct points into the batch, seen from
    // the camera position.
    static void Render(CGenericDisplayList& batch, const Vec4& cameraPosition);
    // One ribbon as a triangle strip (two vertices a point).
    static void Draw(CGenericDisplayList& batch, const CRibbon& ribbon, const Vec4& camera,
                     oxGfxMaterial* material);
    // Destroys every ribbon and the pools.
    static void Term();

    static bool IsInitialised();
    static CRibbon* FirstRibbon();
    static uint32_t RibbonCount();
    // Points taken by ribbons and ribbons taken (the pools' elements in use).
    static uint32_t PointsInUse();
    static uint32_t RibbonsInUse();

  private:
    friend struct CRibbon;
    static CRibbonControlPoint* TakePoint();
    static void ReturnPoints(CRibbonControlPoint* first);
    static void Age(CRibbon& ribbon, float dt);
};
