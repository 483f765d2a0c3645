#include "game/inventory/liquids/liquid_spring.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/objects/registry/object_registration.h"
#include "game/script/script_messages.h"
#include "game/world/zones/zone.h"

CEntityClassDesc CLiquidSpring::s_ClassDesc =
    EntityClassDescOf<CLiquidSpring>(MakeClassCode("ALQS"), &g_ActorManager, 0, &CActorEntity::s_ClassDesc);

CMsgScriptName CMsgActLiquidSpringHasExploded::s_ScriptName = {"OnMsgActLiquidSpringHasExploded"};
CMsgClassInfo CMsgActLiquidSpringHasExploded::s_ClassInfo = {
    MakeClassCode("LSEX"), &CLiquidSpring::s_ClassDesc, nullptr,
    &CMsgActLiquidSpringHasExploded::s_ScriptName, nullptr};

namespace {

constexpr ScriptMsgMethodEntry kNoMethods[] = {{nullptr, nullptr}};
TScriptMsgBinding<CMsgActLiquidSpringHasExploded> s_explodedBinding("CMsgActLiquidSpringHasExploded",
                                                                    kNoMethods);

}  // namespace

void CLiquidSpring::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    liquid = nullptr;
    if (node.FindChild("LiquidContent") >= 0) {
        liquid = static_cast<CLiquidContent*>(NewContentOfType(owner, ECONTENT_TYPE_Liquid));
        if (liquid) liquid->Read(owner, node.GetChildByName("LiquidContent"));
    }
    explosion = CExplosionSetupDesc{};
    if (node.FindChild("Explosion") >= 0) explosion.Read(node.GetChildByName("Explosion"));
    HitZone = ReadPropertyU64(node, "HitZone");
    MaxLife = XmbReadFloat(node, "MaxLife", 100.0f);
    Regeneration = XmbReadFloat(node, "Regeneration", 0.0f);
}

void CLiquidSpring::ClearRuntime() {
    if (liquid) liquid->Clear();
    CActorEntity::ClearRuntime();
}

void CLiquidSpring::Init() {
    CActorEntity::Init();
    if (liquid) {
        liquid->ownerOverride = this;
        liquid->Resolve(this, ECONTENT_TYPE_Liquid);
    }
    hitZone = HitZone ? FindZone(bank, HitZone) : nullptr;
    if (HitZone && !hitZone)
        ObjectLog().Message("Liquid spring %s: no hit zone 0x%016llX\n", name,
                            static_cast<unsigned long long>(HitZone));
    StartState();
    ObjectLog().Message("Liquid spring %s: %d units of sub-type %d, life %.0f%s\n", name,
                        liquid ? liquid->GetUnitCount() : 0, liquid ? liquid->subType : -1, MaxLife,
                        hitZone ? ", a hit zone" : "");
}

void CLiquidSpring::StartState() {
    intact = liquid && liquid->HasLeakFlowPoint() && !liquid->IsPierced();
    life = MaxLife;
    // A tank is fixed in the level: its body is moved by nobody but the spring, on the passive layer.
    if (body) {
        body->SetMotionType(kPhysMotionKeyframed);
        body->SetCollisionLayer(kSpringCollisionLayer);
    }
    explodedFlags = 0;
}

void CLiquidSpring::Reset() {
    CActorEntity::Reset();
    if (liquid) liquid->Reset();
    explosion.Strength = 1.0f;
    StartState();
}

Mat44 CLiquidSpring::ContentsWorldMatrix() const {
    Mat44 matrix;
    GetWorldMatrix(matrix, 0);
    return matrix;
}

void CLiquidSpring::Manage() {
    CActorEntity::Manage();
    const float dt = GameFrameTime();
    if (!HasExploded() && liquid) liquid->Update(dt, IsGamePaused());
    life = std::clamp(life + Regeneration * dt, 0.0f, std::max(MaxLife, 0.0f));
}

bool CLiquidSpring::CanExplode() const {
    return liquid && !liquid->IsEmpty() && liquid->subType == kLiquidFlammable && !HasExploded();
}

void CLiquidSpring::Pierce() {
    if (!liquid) return;
    liquid->Pierce();
    life = std::min(MaxLife, 1.0f);
}

int32_t CLiquidSpring::OnMsgHit(CEntity*, CMsgEntHit& message) {
    const int32_t kind = message.damage.damageType;
    if (!CanExplode() || !(MaxLife > 0.0f) || !(life > 0.0f)) return 0;
    if (kind != 2 && kind != 4 && kind != 5) return 0;
    if (!hitZone || message.hitPoint.w < 0.0f) return 0;
    const Vec4 point{message.hitPoint.x, message.hitPoint.y, message.hitPoint.z, 1.0f};
    if (!hitZone->ContainsPoint(point)) return 0;
    const float previous = life;
    life = std::clamp(life - message.damage.damageValue, 0.0f, previous);
    ObjectLog().Message("Liquid spring %s: hit of kind %d for %.0f at (%.2f, %.2f, %.2f), life %.0f left\n", name,
                        kind, message.damage.damageValue, point.x, point.y, point.z, life);
    if (life > 0.0f && liquid->GetFlowingType() == kFlowNone) return 1;
    TriggerExplosion();
    return 1;
}

void CLiquidSpring::TriggerExplosion() {
    if (!CanExplode()) return;
    const int32_t before = liquid->GetUnitCount();
    GoOff(name, explosion, ContentsWorldMatrix().r[3]);
    life = 0.0f;
    liquid->Empty();
    explodedFlags |= kExploded;
    ObjectLog().Message("Liquid spring %s: exploded, %d units emptied\n", name, before);
    CMsgActLiquidSpringHasExploded exploded;
    exploded.Send(this, this);
    // What is left of the tank no longer stops shots or the hero.
    if (body && !(body->flags & kPhysOutOfWorld)) RemoveBodyFromWorld();
}

void InstallLiquidSpringMessage() {
    ZORVA_ASSERT_MAIN_THREAD();
    SetLiquidSpringMessage(&CMsgActLiquidSpringHasExploded::s_ClassInfo,
                           &CMsgActLiquidSpringHasExploded::s_ScriptName);
    s_explodedBinding.Link();
}

void RegisterLiquidSpringClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLiquidSpring::s_ClassDesc);
}
