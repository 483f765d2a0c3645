// A graphics instance that an actor hangs on the render scene beside its own model: a copy of one model
// instance that follows the source's node, optionally re-skinned with a private copy of a fixed material,
// given its progressive-mesh and skinning attachments once its geometry is ready, added to the game's 3-D
// scene and, later, taken out again through the render message queue.
//
// Main thread only: the render thread sees the copy only through the scene and release messages.
#pragma once

#include <cstdint>

#include "engine/render/core/library/messages.h"

class oxGfxResource;
class oxGfxInstance;
class oxGfxMaterial;
class oxGfxScene;
class oxGfxMessageQueue;
struct ResourceRefList;

class CAttachedGfxInstance {
  public:
    virtual ~CAttachedGfxInstance();

    // Builds the instance for the first model bound in the reference list; nothing for a null list or one
    // without a bound model.
    virtual void Attach(const ResourceRefList* source);
    // Takes the instance out of the scene and releases it; nothing without an instance.
    virtual void Detach();

    // The same for a model instance given directly (an "INST" or "ROPI" display child); nothing for null
    // or for a resource that is no instance. An instance attached already is detached first.
    void AttachInstance(oxGfxResource* model);
    // Shows or hides the instance in its scene; a message only when the state changes.
    void SetVisible(bool visible);
    // The source's skinning matrices of this frame handed to the instance's own "SKNP".
    void ShareSkinning();

    // The material whose private copy re-skins the instance (the resource of the owner's fixed key); with
    // none the instance keeps the source's materials.
    const oxGfxMaterial* skin = nullptr;

    oxGfxResource* source = nullptr;    // the model the instance was made from
    oxGfxInstance* instance = nullptr;  // one reference held
    oxGfxMaterial* material = nullptr;  // the private copy of the skin (one reference held), or null
    oxGfxScene* scene = nullptr;        // where the add was posted
    int8_t shown = -1;                  // last show (1) or hide (0) posted; -1 none yet
};

// Hands one reference on the resource to the render thread in a release message ("RRMS"): appended to
// `message` when it has room, else to a second message of its own, so that no reference is lost; dropped
// at once when no message can be had or pushed (no render thread is reading it then). The message given
// is pushed by its owner; a second one is pushed here. True when the resource went into a message.
bool AppendResourceRelease(oxGfxMessageQueue* queue, oxGfxReleaseResourcesMessage* message,
                           oxGfxResource* resource);
