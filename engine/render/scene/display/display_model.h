// What the game's data records see of a render scene model: the display instances ("INST" and "ROPI"
// children) of a model resource, their geometry's detail levels, attachments and hierarchy nodes, and
// the scene messages that add, show, hide and release models. The scene library implements these
// (oxGfxSceneDisplay) and installs them at its registration; before that a stand-in knows no models.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct oxGfxDisplayInstance;
class oxGfxInstance;

// Attachment tags, as the render library compares them (bytes as they lie in memory).
inline constexpr uint32_t kAttachmentProgressiveMesh = 0x50444D50;  // "PMDP"
inline constexpr uint32_t kAttachmentSkinning = 0x504E4B53;         // "SKNP"

class IDisplayInstance {
  public:
    virtual ~IDisplayInstance() = default;
    virtual bool IsGeometryReady() const = 0;
    // Detail levels of a level-of-detail geometry ("GLOD"); 0 for any other geometry.
    virtual int32_t DetailLevelCount() const = 0;
    virtual float DetailSwitchDistanceSq(int32_t level) const = 0;
    virtual void SetDetailSwitchDistanceSq(int32_t level, float distanceSq) = 0;
    // The world bounding sphere of the instance's geometry (a "GEOM", or level 0 of a "GLOD"): the centre
    // in x, y, z and the radius in w. False when it has none.
    virtual bool WorldDetailSphere(Vec4& sphere) const {
        (void)sphere;
        return false;
    }
    // The game-side detail fraction and error threshold of the instance's progressive-mesh attachment
    // ("PMDP"). False, with nothing set, when it has none.
    virtual bool SetProgressiveMeshDetail(float detail, float maxError) {
        (void)detail;
        (void)maxError;
        return false;
    }
    // The triangles the render thread drew through the instance's progressive copies in the last frame
    // handed over; false when the instance has no progressive-mesh attachment.
    virtual bool ProgressiveMeshTriangles(uint32_t& triangles) const {
        (void)triangles;
        return false;
    }
    // Creates the attachment of the tag and adds it; removes and destroys the first one of the tag.
    virtual void AddAttachment(uint32_t tag) = 0;
    virtual void RemoveAttachment(uint32_t tag) = 0;
};

class IDisplayModel {
  public:
    virtual ~IDisplayModel() = default;
    virtual int32_t InstanceCount() const = 0;
    virtual IDisplayInstance* Instance(int32_t i) = 0;
};

// Scene message operations ("SMSG").
enum : uint32_t {
    kSceneOpRemove = 1,
    kSceneOpShow = 2,
    kSceneOpHide = 3,
};

class IDisplayScene {
  public:
    virtual ~IDisplayScene() = default;
    // A new instance of the model resource (one reference held for the caller), or null.
    virtual IDisplayModel* AcquireModelInstance(void* modelResource) = 0;
    // The message that adds the instance to the scene.
    virtual void PostSceneAdd(IDisplayModel* model, void* scene) = 0;
    // "SMSG" with the operation, naming a model or one of its instances.
    virtual void PostSceneMessage(uint32_t operation, IDisplayModel* model, IDisplayInstance* instance) = 0;
    // "SMMS" with the operation (3 add to, 4 remove from the shadow casters).
    virtual void PostShadowMessage(uint32_t operation, IDisplayModel* model) = 0;
    // Adds the model to the pending release message ("RRMS").
    virtual void ReleaseModelInstance(IDisplayModel* model) = 0;
    // "SMSG" with the operation (show or hide) naming one render instance that a hierarchy walk met: sent
    // to the scene of the model it belongs to (the game's 3-D scene for an instance of no model).
    virtual void PostInstanceMessage(uint32_t operation, oxGfxInstance* instance) {
        (void)operation;
        (void)instance;
    }
    // The display view game objects walk (sub-instances, hierarchy root, world matrix) of a model, and the
    // model of such a view; null for a model of another scene.
    virtual oxGfxDisplayInstance* DisplayOf(IDisplayModel* model) {
        (void)model;
        return nullptr;
    }
    virtual IDisplayModel* ModelOf(oxGfxDisplayInstance* display) {
        (void)display;
        return nullptr;
    }
};

IDisplayScene& DisplayScene();
// Null restores the stand-in.
void SetDisplayScene(IDisplayScene* scene);
