// The actor's model on screen: its "Model" reference list names the model resource, whose instance the
// model display scene makes, adds to the game's 3-D scene and releases again.
#include "engine/platform/oxlib.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/display/display_model.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/display_instances.h"
#include "game/resources/ref_lists.h"

// Null comes back without a log line when the actor names no model; every other outcome is logged.
// The caller keeps the display and gives it back through ReleaseDisplayInstance.
oxGfxDisplayInstance* CActorWorld::CreateDisplayInstance(CActorEntity& actor, uint32_t displayProps) {
    if (!actor.model.HasValue()) return nullptr;
    ResourceRefList list;
    ReadResourceRefList(list, actor.bank, actor.model);
    if (!list.Group(kRefKindModel)) return nullptr;
    // Both the look-up and the instantiation work on resolved references, so the unbind waits
    // until CreateDisplayInstances has returned.
    ResolveRefListModelKinds(list, actor.bank);
    const auto* source = static_cast<const oxGfxResource*>(GetFirstRefListObjectKind1667(list));
    // Copied out now because the log lines below run after the unbind.
    const unsigned long long name = source ? source->Name().value : 0;
    IDisplayModel* model = CreateDisplayInstances(list, nullptr, displayProps & kDisplayCastsShadows);
    UnbindRefListModelKinds(list);
    oxGfxDisplayInstance* display = model ? DisplayScene().DisplayOf(model) : nullptr;
    // The caller is handed just the display, so a model without one could not be released later:
    // it is destroyed here.
    if (model && !display) DestroyDisplayInstances(model, displayProps & kDisplayCastsShadows);
    const char* who = actor.actorName ? actor.actorName : "?";
    if (display)
        ObjectLog().Message("Actor %s: model %016llX shown in the 3-D scene with %d instances\n", who, name,
                            model->InstanceCount());
    else
        ObjectLog().Error("Actor %s: model %016llX could not be instantiated\n", who, name);
    return display;
}

void CActorWorld::ReleaseDisplayInstance(oxGfxDisplayInstance* display, uint32_t displayProps) {
    if (!display) return;
    // The way back from creation's DisplayOf; a display without a model is left alone.
    IDisplayModel* model = DisplayScene().ModelOf(display);
    if (!model) return;
    ObjectLog().Message("Display of %d instances removed from the 3-D scene and released\n",
                        model->InstanceCount());
    // Last, because the log line above still reads the model's instance count.
    DestroyDisplayInstances(model, displayProps & kDisplayCastsShadows);
}
