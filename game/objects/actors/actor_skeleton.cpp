// The default actor world's skeleton look-up: the skeleton block of the model's first skeleton reference.
#include "engine/anim/anim_component.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/render/core/geometry/skeleton.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/ref_lists.h"

namespace {

const char* NameOf(const CActorEntity& actor) {
    return actor.actorName ? actor.actorName : "?";
}

}  // namespace

const void* CActorWorld::FindSkeleton(CActorEntity& actor) {
    if (!actor.model.HasValue()) return nullptr;
    ResourceRefList list;
    ReadResourceRefList(list, actor.bank, actor.model);
    ResolveRefListModelKinds(list, actor.bank);
    const auto* resource = static_cast<const oxGfxResource*>(GetFirstRefListObjectKind1672(list));
    UnbindRefListModelKinds(list);
    if (!resource || !resource->IsA(oxGfxSkeleton::kType)) return nullptr;
    const auto* skeleton = static_cast<const oxGfxSkeleton*>(resource);
    const uint8_t* block = skeleton->Block();
    if (!block) return nullptr;
    if (const char* why = oxAnmValidateSkeleton(block, oxGfxSkeleton::BlockSize(skeleton->BoneCount()))) {
        ObjectLog().Error("Actor %s: skeleton %016llX refused: %s\n", NameOf(actor),
                          static_cast<unsigned long long>(skeleton->Name().value), why);
        return nullptr;
    }
    return block;
}

oxAnimComponent* CActorWorld::CreateAnimComponent(CActorEntity&, uint32_t) {
    // Players and poses live in the animation manager's frame memory: the game's actor world makes them.
    return nullptr;
}
