/*
 * Describes and registers two actor classes, and ties a texture modifier to the life of one of
 * them: read in Load, attached in Init, detached in Term.
 */
#include "game/postfx/actors/modifier_actors.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CMaterialModifierEntity::s_ClassDesc = EntityClassDescOf<CMaterialModifierEntity>(
    MakeClassCode("AHMM"), &g_ActorManager, 0x10, &CActorEntity::s_ClassDesc);
CEntityClassDesc CPlainActorEntity::s_ClassDesc = EntityClassDescOf<CPlainActorEntity>(
    MakeClassCode("ARNS"), &g_ActorManager, 0x10, &CActorEntity::s_ClassDesc);

void RegisterModifierActorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain flag is enough because the assertion above keeps callers on the main thread; later
    // calls return without registering twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CMaterialModifierEntity::s_ClassDesc);
    RegisterEntityClass(CPlainActorEntity::s_ClassDesc);
}

void CMaterialModifierEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    modifier.Read(node.GetChildByName("MaterialModifier"));
}

void CMaterialModifierEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    // The base Init runs first, so the modifier attaches to an actor that is already initialised.
    const uint32_t attached = modifier.Attach(*this);
    if (modifier.useCount)
        ObjectLog().Message("Actor %s: texture offsets head %.0f, body %.0f, legs %.0f on %u instances\n",
                            actorName ? actorName : "?", static_cast<double>(modifier.headOffset[0]),
                            static_cast<double>(modifier.bodyOffset[0]),
                            static_cast<double>(modifier.legsOffset[0]), attached);
}

void CMaterialModifierEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The reverse order of Init: the modifier lets go while the actor's own state still stands.
    modifier.Detach();
    CActorEntity::Term();
}
