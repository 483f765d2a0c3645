#include "game/inventory/tools/lighter_object.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/tools/ignition.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CLighterObject::s_ClassDesc = EntityClassDescOf<CLighterObject>(
    MakeClassCode("ALIG"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

void CLighterObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    fireRadius = XmbReadFloat(node, "FireRadius", 0.1f);
    firePower = XmbReadFloat(node, "FirePower", 100.0f);
    flameFxId =
        node.FindChild("FxSwitchedOn") >= 0 ? ReadPropertyU64(node.GetChildByName("FxSwitchedOn"), "Fx") : 0;
    light.Read(node);
    state = kClosed;
}

void CLighterObject::ClearRuntime() {
    light.Clear();
    CInventoryObject::ClearRuntime();
}

void CLighterObject::Init() {
    CInventoryObject::Init();
    light.Resolve(bank, "Lighter", name);
    light.ApplyStartState();
    state = kClosed;
}

void CLighterObject::Term() {
    light.Forget();
    CInventoryObject::Term();
}

void CLighterObject::Reset() {
    light.ApplyStartState();
    CInventoryObject::Reset();
    state = kClosed;
}

IScriptLight* CLighterObject::Light() const {
    return light.Script();
}

void CLighterObject::Ignite() {
    SetStateBit0(true);
    light.Switch(true);
}

void CLighterObject::Extinguish() {
    SetStateBit0(false);
    light.Switch(false);
}

void CLighterObject::StartLighting() {
    if (state != kBurning) SetState(kOpening);
}

void CLighterObject::StartClosing() {
    if (state != kClosed) SetState(kClosing);
}

void CLighterObject::SetState(int32_t next) {
    if (next == state) return;
    if (state == kBurning) Extinguish();
    state = next;
    if (state == kBurning) Ignite();
}

void CLighterObject::Manage() {
    CInventoryObject::Manage();
    Step();
}

void CLighterObject::Step() {
    if (IsLit()) QueueIgnition(IgnitionBoxAround(worldMatrix.r[3], fireRadius, firePower));
    switch (state) {
        case kOpening:
        case kStriking:
        case kClosing:
            SetState(state + 1);
            break;
        case kClosedAgain:
            SetState(kClosed);
            break;
        default:
            break;
    }
}

int32_t CLighterObject::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    if (message.actionId == 2) {
        Ignite();
        return 1;
    }
    if (message.actionId == 3) {
        Extinguish();
        return 1;
    }
    return CInventoryObject::OnMsgAHPA(sender, message);
}

void RegisterLighterObjectClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLighterObject::s_ClassDesc);
}
