/*
 * Meters gas out of a container and drives the actor's jet to match. The holder calls SetSpraying
 * to start or stop and SprayStep or SprayOutwardHit for the frames in between; these take gas
 * through ConsumeFrame and set the jet's output. The contents and the jet may each be absent, so
 * the methods test for them before use.
 */
#include "game/inventory/tools/spray_object.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CSprayObject::s_ClassDesc = EntityClassDescOf<CSprayObject>(
    MakeClassCode("AOSP"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc CUsableObject::s_ClassDesc = EntityClassDescOf<CUsableObject>(
    MakeClassCode("AUSU"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

void CSprayObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    // A fresh value first, so a node without the block leaves no effect from an earlier load.
    healingFx = CCarriedFx{};
    const oxXMBNode fx = node.GetChildByName("HealingFx");
    if (fx.HasValue()) CCarriedFx::ReadProperties(healingFx, fx);
    spraying = false;
}

// Null when there are no contents, when none has the gas type, or when the one found is of another
// class.
CGasContent* CSprayObject::Gas() const {
    return contents ? dynamic_cast<CGasContent*>(contents->FindByType(kGasContentType)) : nullptr;
}

void CSprayObject::StopHealingFx() {
    if (healingFx.handle.IsValid()) healingFx.handle.Stop();
    healingFx.handle.Release();
}

void CSprayObject::Init() {
    CInventoryObject::Init();
    spraying = false;
    if (gasGenerator) {
        gasGenerator->SetGasRequested(false);
        if (Gas()) gasGenerator->SetGasEmission(0.0f);
    }
}

// The running effect is stopped through its handle before the effect pointer is dropped.
void CSprayObject::Term() {
    StopHealingFx();
    healingFx.effect = nullptr;
    CInventoryObject::Term();
}

void CSprayObject::Reset() {
    StopHealingFx();
    spraying = false;
    CInventoryObject::Reset();
}

// The jet must exist and the gas must not be empty; both callers check this first.
void CSprayObject::ConsumeFrame(CGasContent& gas) {
    // No rate of its own: the content's flow for the jet's mode.
    gas.Consume(GameFrameTime(), gasGenerator->IsGasModeOn(), -1.0f);
}

// The wish is recorded even without a jet. Switching on takes a frame of gas at once, so the
// caller should not also run SprayStep for that same frame.
void CSprayObject::SetSpraying(bool on) {
    spraying = on;
    if (!gasGenerator) return;
    gasGenerator->SetGasRequested(on);
    CGasContent* gas = Gas();
    if (!gas) return;
    if (on && !gas->IsEmpty()) {
        ConsumeFrame(*gas);
        gasGenerator->SetGasEmission(1.0f);
    } else {
        gasGenerator->SetGasEmission(0.0f);
    }
}

bool CSprayObject::SprayStep() {
    CGasContent* gas = Gas();
    if (!gas) return false;
    if (!gas->IsEmpty()) {
        if (gasGenerator) {
            gasGenerator->SetGasEmission(1.0f);
            ConsumeFrame(*gas);
        }
    } else if (gasGenerator) {
        gasGenerator->SetGasEmission(0.0f);
    }
    // Counted after this frame's gas was taken, so a frame that let gas out can still return false
    // when it leaves less than one unit.
    return gas->GetUnitCount() >= 1;
}

bool CSprayObject::SprayOutwardHit(Vec4* point) {
    // An empty can lets no gas out, whatever its jet's reach still meets.
    if (!spraying || !gasGenerator || IsContentsEmpty() || !gasGenerator->GasReachHit(point)) return false;
    // The result is ignored on purpose of the return value: a hit stays a hit even if this frame
    // used up the last unit.
    SprayStep();
    return true;
}

bool CSprayObject::IsContentsEmpty() const {
    return contents && contents->IsEmpty();
}

void CSprayObject::Manage() {
    CInventoryObject::Manage();
    // Cleared first, so the bit stays off when the gas, its volume or the jet is missing.
    SetStateBit0(false);
    if (CGasContent* gas = Gas(); gas && !gas->IsEmpty() && gasGenerator)
        SetStateBit0(gasGenerator->IsGasModeOn());
}

void RegisterSprayObjectClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CSprayObject::s_ClassDesc);
    RegisterEntityClass(CUsableObject::s_ClassDesc);
}
