// What the electric arcs read of the world around them: the bodies inside an arc entity's detection shape,
// the rays that look for insulating bodies between a candidate and the entity, the portal-cell instance
// that tells whether the entity is seen, the batch and camera the arcs are drawn with, and the
// [ElectricitySystem] switch, and the hero with what he holds. The game installs its own at start-up; the
// default finds nothing, places no instance and draws nothing, and is what the unit tests replace.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

class CElectricArcEntity;
class CEntity;
class CGenericDisplayList;
struct CArcStrikeCandidate;
struct CSceneryInstance;

class CArcWorld {
  public:
    virtual ~CArcWorld() = default;
    // CONF.INI [ElectricitySystem] EnableRendering.
    virtual bool RenderingEnabled() const { return true; }
    // The bodies the entity's detection shape overlaps when placed at the matrix: its record named by the
    // mode hash in the entity's detection resource, run through the entity's detection query and the
    // filter, the primary hit list first and each list sorted. Each hit is appended with its position,
    // normal, controller, struck entity, body name, material index and material id. False when the
    // resource, its physics data or the named record is missing (detection is then skipped for the frame).
    virtual bool Detect(CElectricArcEntity& entity, uint64_t modeHash, const Mat44& at,
                        const CPhysicsHitFilter& filter, std::vector<CArcStrikeCandidate>& out) {
        (void)entity, (void)modeHash, (void)at, (void)filter, (void)out;
        return false;
    }
    // Whether the ray hits a body the filter accepts.
    virtual bool CastOcclusionRay(const CPhysicsRay& ray, const CPhysicsHitFilter& filter) {
        (void)ray, (void)filter;
        return false;
    }
    // The entity's instance in the portal cells, placed around the box; null when none is left.
    virtual CSceneryInstance* PlaceInstance(CElectricArcEntity& entity, const Aabb& box) {
        (void)entity, (void)box;
        return nullptr;
    }
    virtual void MoveInstance(CSceneryInstance& instance, const Aabb& box) { (void)instance, (void)box; }
    virtual void ReleaseInstance(CSceneryInstance& instance) { (void)instance; }
    // Whether the cull saw the instance this frame.
    virtual bool InstanceVisible(const CSceneryInstance& instance) const {
        (void)instance;
        return false;
    }
    // The hero (null without one) and the object in one of his hands: 0 the left hand's (also what he
    // holds in both), 1 the right hand's; null when the hand is empty.
    virtual CEntity* Hero() { return nullptr; }
    virtual CEntity* HeroHeldObject(int32_t hand) {
        (void)hand;
        return nullptr;
    }
    // The batch the arcs are drawn into and the camera they face; null without either.
    virtual CGenericDisplayList* Batch(Mat44& camera) {
        (void)camera;
        return nullptr;
    }
};

CArcWorld& ArcWorld();
// Null puts the default back.
void SetArcWorld(CArcWorld* world);
