// The actor's model on screen: its "Model" reference list names the model resource, whose instance the
// model display scene makes, adds to the game's 3-D scene and releases again.
#include "engine/render/scene/display_model.h"
#include "game/objects/actor_entity.h"
#include "game/objects/actor_world.h"
#include "game/resources/display_instances.h"
#include "game/resources/ref_lists.h"

oxGfxDisplayInstance* CActorWorld::CreateDisplayInstance(CActorEntity& actor, uint32_t displayProps) {
    if (!actor.model.HasValue()) return nullptr;
    ResourceRefList list;
    ReadResourceRefList(list, actor.bank, actor.model);
    if (!list.Group(kRefKindModel)) return nullptr;
    ResolveRefListModelKinds(list, actor.bank);
    IDisplayModel* model = CreateDisplayInstances(list, nullptr, displayProps & kDisplayCastsShadows);
    UnbindRefListModelKinds(list);
    if (!model) return nullptr;
    oxGfxDisplayInstance* display = DisplayScene().DisplayOf(model);
    if (!display) DestroyDisplayInstances(model, displayProps & kDisplayCastsShadows);
    return display;
}

void CActorWorld::ReleaseDisplayInstance(oxGfxDisplayInstance* display, uint32_t displayProps) {
    if (!display) return;
    if (IDisplayModel* model = DisplayScene().ModelOf(display))
        DestroyDisplayInstances(model, displayProps & kDisplayCastsShadows);
}
