// Scenery instances: the pooled records by which everything drawable in the static world (and every
// movable object that asks to be culled) is found in the portal cells. The visibility library's pool hands
// them out, registers them in the cells their bounds touch and sets their per-view visible bits at each
// cull; drawing reads those bits. An actor sets one up per part of its model that moves on its own and
// places it with that part's bounds every frame it moves.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"

struct oxGfxDisplayInstance;
class oxGfxNode;
struct CPortalRegistration;
struct CVisibilityContainer;

// Display flag bits of an instance.
enum : uint32_t {
    kSceneryMovable = 1,    // a new position re-registers it
    kSceneryViewOne = 2,    // with kSceneryLightView: in view 1 instead of view 2
    kSceneryLightView = 4,  // takes part in a light view
    kSceneryGlobal = 32,    // never in a cell: tested against every view of its mask each frame
};

struct CSceneryInstance {
    static constexpr int32_t kCullAlways = 2;  // drawn by the main view whatever the cull says

    uint8_t visible = 0;    // bit v: seen in view v by the last cull of that view
    uint8_t submitted = 0;  // bit v: drawn in view v since that cull
    uint8_t viewMask = 0;   // bit v: takes part in view v (view 0 always)
    uint8_t shown = 0;      // the scene shows its display now (the drawing side's own mark)
    int32_t cullMode = 0;
    uint32_t displayFlags = 0;
    void* displayObject = nullptr;
    oxGfxNode* node = nullptr;  // the sub-tree it carries; null for the whole display instance
    void* owner = nullptr;
    Sphere sphere = {{0, 0, 0, 1}, 0};
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    CPortalRegistration* registrations = nullptr;  // the places it is registered in
    uint32_t registrationCount = 0;
    CVisibilityContainer* homeContainer = nullptr;  // the first container it was registered in
    uint32_t containerCount = 0;                    // its registrations in containers
    CSceneryInstance* nextFree = nullptr;           // the pool's free list

    bool IsVisible() const { return cullMode == kCullAlways || (visible & 1) != 0; }
};

// The world's side of the registrations.
class CCellWorld {
  public:
    virtual ~CCellWorld() = default;
    // A scenery instance from the pool, null when the pool is full.
    virtual CSceneryInstance* TakeSceneryInstance() = 0;
    virtual void ReleaseSceneryInstance(CSceneryInstance* instance) = 0;
    virtual void SetupSceneryInstance(CSceneryInstance& instance, void* owner, oxGfxDisplayInstance* display,
                                      uint32_t displayProps, oxGfxNode* node) = 0;
    // Places the instance in the cells its bounds touch, with the point that decides its home cell.
    virtual void PlaceSceneryInstance(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box,
                                      const Vec4& reference, oxGfxNode* node) = 0;
    // Places the instance in one given cell only.
    virtual void RegisterInCell(CSceneryInstance& instance, void* cell, const Sphere& sphere,
                                const Aabb& box) = 0;
};
