/*
 * Ties a pane's glass parameters to the life of an actor: they are read on Load, started on Init,
 * faded each frame in Manage and ended on Term. The base actor runs first in each of these but
 * Term, where the glass goes first.
 */
#include "game/props/glass/breakable_glass.h"

#include "engine/platform/contract.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {
constexpr uint32_t kGlassClassKind = 0x10;
}  // namespace

CEntityClassDesc CBreakableGlass::s_ClassDesc = EntityClassDescOf<CBreakableGlass>(
    MakeClassCode("AGLS"), &g_ActorManager, kGlassClassKind, &CActorEntity::s_ClassDesc);

void RegisterBreakableGlassClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CBreakableGlass::s_ClassDesc);
}

void CBreakableGlass::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Load(owner, node);
    // Fresh parameters, so nothing from an earlier Load survives. This also drops the owner, which
    // Init sets again.
    glass = CGlassParams{};
    glass.Read(node, false);
}

// Null when the body is absent or of another controller type.
CGlassController* CBreakableGlass::Glass() const {
    return dynamic_cast<CGlassController*>(body);
}

void CBreakableGlass::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    glass.owner = this;
    glass.Init(0);
    if (CGlassController* controller = Glass()) controller->Start();
}

void CBreakableGlass::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    glass.Term();
    CActorEntity::Term();
}

void CBreakableGlass::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Reset();
    glass.Reset();
}

void CBreakableGlass::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    glass.UpdateFade(GameAbsoluteTime(), GameFrameTime());
}

// Only the partial kind has a controller; it is built from the parameters, so Load must have run.
oxPhysController* CBreakableGlass::CreatePhysicsController(uint32_t kind) {
    if (kind != kPhysKindPartial) return nullptr;
    return new CGlassController(this, glass);
}
