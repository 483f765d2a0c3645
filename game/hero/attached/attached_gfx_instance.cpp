#include "game/hero/attached/attached_gfx_instance.h"

#include "engine/platform/contract.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/display/display_scene.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "game/resources/ref_lists.h"

namespace {

unsigned long long NameOf(const oxGfxResource* resource) {
    return static_cast<unsigned long long>(resource->Name().value);
}

// A geometry of its own for the copy: the source's index buffer and sphere, each of its parts drawn with
// the material. Null when none can be made.
oxGfxGenericGeometry* ReskinGeometry(const oxGfxGenericGeometry& from, oxGfxMaterial* material) {
    auto* copy = CreateAnonymousGfxResource<oxGfxGenericGeometry>();
    if (!copy) return nullptr;
    copy->CopyFrom(&from, oxGfxGenericGeometry::kCopyIndicesOnly);
    for (const oxGfxGenericGeometry::SubGeometry& part : from.SubGeometries())
        if (copy->AttachResource(part.primitive, material) != kGfxOk)
            oxGfxLogPrintf(kGfxLogError,
                           "CAttachedGfxInstance::Attach() - a part of geometry %llX takes no material copy",
                           NameOf(&from));
    return copy;
}

// The same for every level of a level set. Null when the set cannot be made.
oxGfxGenericLod* ReskinLevels(const oxGfxGenericLod& from, oxGfxMaterial* material) {
    auto* copy = CreateAnonymousGfxResource<oxGfxGenericLod>();
    if (!copy) return nullptr;
    for (const oxGfxGenericLod::Level& level : from.Levels()) {
        oxGfxGenericGeometry* geometry =
            level.geometry && level.geometry->IsA(oxGfxGenericGeometry::kType)
                ? ReskinGeometry(*static_cast<const oxGfxGenericGeometry*>(level.geometry), material)
                : nullptr;
        copy->AddLevel(geometry, level.popDistance);
        ReleaseGfxResourceAndClear(geometry);  // the level holds it
    }
    copy->SetStateBits(kGfxResourceLoaded);
    return copy;
}

void RetireAttachment(oxGfxInstance& instance, uint32_t tag) {
    oxGfxSceneDisplayInstance(&instance).RemoveAttachment(tag);
}

}  // namespace

bool AppendResourceRelease(oxGfxMessageQueue* queue, oxGfxReleaseResourcesMessage* message,
                           oxGfxResource* resource) {
    if (!resource) return false;
    if (message && message->count < oxGfxReleaseResourcesMessage::kMaxObjects) {
        message->objects[message->count++] = resource;
        return true;
    }
    // A full message keeps what it holds: the resource travels in one of its own.
    auto* second = queue ? static_cast<oxGfxReleaseResourcesMessage*>(
                               queue->AllocMessage(queue->MainRing(), kGfxMsgReleaseResources))
                         : nullptr;
    if (second) {
        second->objects[0] = resource;
        second->count = 1;
        if (queue->Push(second)) return true;
    }
    // No render thread to hand it to: nothing can be drawing it any more.
    ReleaseGfxResource(resource);
    return false;
}

CAttachedGfxInstance::~CAttachedGfxInstance() {
    Detach();
}

void CAttachedGfxInstance::Attach(const ResourceRefList* list) {
    if (!list) return;
    void* model = GetFirstRefListObject(*list);
    if (!model) return;
    AttachInstance(static_cast<oxGfxResource*>(model));
}

void CAttachedGfxInstance::AttachInstance(oxGfxResource* model) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!model || !model->IsType(kGfxInstanceType)) return;
    if (instance) Detach();
    source = model;
    oxGfxResourceManager* manager = g_GfxResourceManager;
    oxGfxResource* made = manager ? manager->CloneResource(model, kGfxNullHashcode) : nullptr;
    if (!made) {
        oxGfxLogPrintf(kGfxLogError, "CAttachedGfxInstance::Attach() - no instance of %llX", NameOf(model));
        return;
    }
    made->AddRef();
    instance = static_cast<oxGfxInstance*>(made);

    // Re-skinned: the copy draws with a private copy of the skin on geometry of its own.
    // A geometry still loading would be copied without its parts: the copy then draws the source's.
    oxGfxResource* geometry =
        oxGfxSceneDisplayInstance(instance).IsGeometryReady() ? instance->geometry : nullptr;
    const bool single = geometry && geometry->IsA(oxGfxGenericGeometry::kType);
    const bool levels = geometry && geometry->IsA(oxGfxGenericLod::kType);
    if (skin && (single || levels)) {
        material = CreateAnonymousGfxResource<oxGfxMaterial>();
        if (material) material->CopyFrom(skin);
        oxGfxResource* reskinned = !material ? nullptr
                                   : single
                                       ? static_cast<oxGfxResource*>(ReskinGeometry(
                                             *static_cast<oxGfxGenericGeometry*>(geometry), material))
                                       : ReskinLevels(*static_cast<oxGfxGenericLod*>(geometry), material);
        if (reskinned) {
            instance->SetGeometry(reskinned);
            instance->RegisterProgressiveMesh();
            ReleaseGfxResource(reskinned);  // the instance holds it
        } else {
            oxGfxLogPrintf(kGfxLogError,
                           "CAttachedGfxInstance::Attach() - instance %llX keeps its own materials",
                           NameOf(model));
        }
    }

    oxGfxSceneDisplayInstance view(instance);
    if (view.IsGeometryReady()) {
        view.AddAttachment(kAttachmentProgressiveMesh);
        if (!instance->FindAttachment(kAttachmentSkinning)) view.AddAttachment(kAttachmentSkinning);
    }
    scene = g_GfxSceneManager ? g_GfxSceneManager->FindScene("__3DScene__") : nullptr;
    if (PostSceneAddMessage(scene, instance) != kGfxOk)
        oxGfxLogPrintf(kGfxLogError, "CAttachedGfxInstance::Attach() - instance %llX reaches no scene",
                       NameOf(model));
}

void CAttachedGfxInstance::Detach() {
    if (!instance) return;
    ZORVA_ASSERT_MAIN_THREAD();
    RetireAttachment(*instance, kAttachmentProgressiveMesh);
    RetireAttachment(*instance, kAttachmentSkinning);
    PostSceneRemoveMessage(scene, instance);
    // The scene drops the instance on the render thread before the release message behind it runs.
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    auto* release = queue ? static_cast<oxGfxReleaseResourcesMessage*>(
                                queue->AllocMessage(queue->MainRing(), kGfxMsgReleaseResources))
                          : nullptr;
    const bool inRelease = release && release->count < oxGfxReleaseResourcesMessage::kMaxObjects;
    AppendResourceRelease(queue, release, instance);
    // A message that cannot be queued is given back unrun: its reference is still ours to drop.
    if (release && !queue->Push(release) && inRelease) ReleaseGfxResource(instance);
    if (material) {
        // The geometry holds its own references on the copy; this one is the object's.
        ReleaseGfxResource(material);
        material = nullptr;
    }
    instance = nullptr;
    source = nullptr;
    scene = nullptr;
    shown = -1;
}

void CAttachedGfxInstance::SetVisible(bool visible) {
    if (!instance || shown == (visible ? 1 : 0)) return;
    if (PostSceneCommand(scene, visible ? kGfxSceneShow : kGfxSceneHide, instance) == kGfxOk)
        shown = visible ? 1 : 0;
}

void CAttachedGfxInstance::ShareSkinning() {
    if (!instance || !source) return;
    const auto* from = static_cast<const oxGfxSkinningAttachment*>(
        static_cast<oxGfxInstance*>(source)->FindAttachment(kAttachmentSkinning));
    auto* to = static_cast<oxGfxSkinningAttachment*>(instance->FindAttachment(kAttachmentSkinning));
    if (!from || !to || from == to) return;
    to->SetMatrices(from->GameMatrices(), from->GameMatrixCount());
}
