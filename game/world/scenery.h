// Scenery instances: the records by which a movable object is found in the portal cells. The world's
// fixed pool hands them out; an actor sets one up per part of its model that moves on its own and places
// it with that part's bounds every frame it moves.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"

struct oxGfxDisplayInstance;
class oxGfxNode;

struct CSceneryInstance {
    static constexpr uint32_t kStateVisible = 2;

    uint32_t state = 0;
    uint8_t visible = 0;
    uint8_t submitted = 0;  // submitted to the scene this frame
    void* displayObject = nullptr;
    oxGfxNode* node = nullptr;  // the sub-tree it carries; null for the whole display instance

    bool IsVisible() const { return state == kStateVisible || visible; }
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
