/*
 * Gives two object kinds their small differences from the inventory object. One narrows the
 * availability test by the state of its liquid; the other carries a position choice through load,
 * init, term and clear in step with the base class.
 */
#include "game/inventory/tools/small_objects.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/inventory/contents/liquid_content.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CBloodPackObject::s_ClassDesc = EntityClassDescOf<CBloodPackObject>(
    MakeClassCode("BLPO"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc CLaserObject::s_ClassDesc = EntityClassDescOf<CLaserObject>(
    MakeClassCode("LPTR"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

// The base class can refuse first. A pack without liquid content is not refused here: the null
// pointer makes the bracket false, so the answer is true.
bool CBloodPackObject::IsAvailable() const {
    if (!CInventoryObject::IsAvailable()) return false;
    const CLiquidContent* liquid = LiquidContentOf(contents);
    return !(liquid && liquid->IsPierced());
}

void CLaserObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    LaserStart.ReadChoice(owner, node.GetChildByName("LaserStart"));
}

void CLaserObject::ClearRuntime() {
    LaserStart.Release();
    CInventoryObject::ClearRuntime();
}

// The base goes first here and last in Term, so the position is resolved after the object has
// started and let go before it ends.
void CLaserObject::Init() {
    CInventoryObject::Init();
    LaserStart.Resolve(bank);
}

void CLaserObject::Term() {
    LaserStart.Unresolve();
    CInventoryObject::Term();
}

void RegisterSmallObjectClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CBloodPackObject::s_ClassDesc);
    RegisterEntityClass(CLaserObject::s_ClassDesc);
}
