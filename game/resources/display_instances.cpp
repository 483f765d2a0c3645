#include "game/resources/display_instances.h"

#include "game/resources/ref_lists.h"

namespace {

void PostForEachInstance(IDisplayModel& model, uint32_t operation) {
    IDisplayScene& scene = DisplayScene();
    for (int32_t i = 0; i < model.InstanceCount(); ++i)
        scene.PostSceneMessage(operation, &model, model.Instance(i));
}

}  // namespace

IDisplayModel* CreateDisplayInstances(const ResourceRefList& list, void* scene, uint32_t flags) {
    void* resource = GetFirstRefListObjectKind1667(list);
    if (!resource) return nullptr;
    IDisplayScene& display = DisplayScene();
    IDisplayModel* model = display.AcquireModelInstance(resource);
    if (!model) return nullptr;
    bool skinned = GetFirstRefListObjectKind1672(list) != nullptr;
    for (int32_t i = 0; i < model->InstanceCount(); ++i) {
        IDisplayInstance* instance = model->Instance(i);
        if (instance->IsGeometryReady()) instance->AddAttachment(kAttachmentProgressiveMesh);
        if (skinned) instance->AddAttachment(kAttachmentSkinning);
    }
    display.PostSceneAdd(model, scene);
    if (flags & kDisplayCastsShadows) display.PostShadowMessage(3, model);
    PostShowInstances(*model);
    return model;
}

void DestroyDisplayInstances(IDisplayModel* model, uint32_t flags) {
    if (!model) return;
    IDisplayScene& display = DisplayScene();
    for (int32_t i = 0; i < model->InstanceCount(); ++i) {
        IDisplayInstance* instance = model->Instance(i);
        if (instance->IsGeometryReady()) instance->RemoveAttachment(kAttachmentProgressiveMesh);
        instance->RemoveAttachment(kAttachmentSkinning);
    }
    display.PostSceneMessage(kSceneOpRemove, model, nullptr);
    if (flags & kDisplayCastsShadows) display.PostShadowMessage(4, model);
    display.ReleaseModelInstance(model);
}

void PostShowInstances(IDisplayModel& model) {
    PostForEachInstance(model, kSceneOpShow);
}

void PostHideInstances(IDisplayModel& model) {
    PostForEachInstance(model, kSceneOpHide);
}
