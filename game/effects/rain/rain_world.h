// What the rain reads of the world around it: the camera's view and motion, the view test of a box, the
// area box of the cluster its bank belongs to, the render light of a light entity, the rain settings and
// the hero's driving. The game installs its own at start-up; the default has no camera (the rain finds
// nothing) and is what the unit tests replace.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

class CEntity;
class CResourceBank;
class oxGfxLight;

// CONF.INI [RainSystem].
struct CRainSettings {
    bool enableRendering = true;
    float farVisibility = 20.0f;
    int32_t maxNodeAllocation = 10000;
    int32_t maxNodeObjectAllocation = 10000;
    int32_t maxObjectPerLeaf = 2;
    int32_t minSubdivLevel = 1;
    int32_t maxSubdivLevel = 4;
    float clippingDistanceMin = 0.5f;
    float clippingDistanceMax = 1.0f;
};

// The hero at the wheel: whether he drives, whether in the cockpit view, and what the rain reads of the
// vehicle then (its world matrix, its linear velocity and, when it has a cockpit bone that moves with its
// main body, that bone's position).
struct CRainDriving {
    bool driving = false;
    bool cockpit = false;
    Mat44 vehicle = kMat44Identity;
    Vec4 velocity = {0, 0, 0, 0};
    bool hasCockpitBone = false;
    Vec4 cockpitBone = {0, 0, 0, 1};
};

class CRainWorld {
  public:
    virtual ~CRainWorld() = default;
    virtual CRainSettings Settings() const { return {}; }
    // The view of the current camera (rows side, up, front, position) and its motion this frame (a fourth
    // component of 0.001 or more in size: no motion known); false without a camera.
    virtual bool CameraView(Mat44& view, Vec4& motion) const {
        (void)view, (void)motion;
        return false;
    }
    // Whether a world box touches the current view.
    virtual bool IsBoxInView(const Aabb& box) const {
        (void)box;
        return false;
    }
    // The area box of the cluster record of the bank; false when the bank has none.
    virtual bool AreaBox(const CResourceBank* bank, Aabb& out) const {
        (void)bank, (void)out;
        return false;
    }
    // The render light of a light entity; null for any other entity or a light without one.
    virtual const oxGfxLight* RenderLight(const CEntity& entity) const {
        (void)entity;
        return nullptr;
    }
    // Whether the entity is a light entity (class "_LGT").
    virtual bool IsLightEntity(const CEntity& entity) const {
        (void)entity;
        return false;
    }
    // Nobody drives until the vehicles exist.
    virtual CRainDriving Driving() const { return {}; }
};

CRainWorld& RainWorld();
// Null puts the default back.
void SetRainWorld(CRainWorld* world);
