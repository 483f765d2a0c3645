/*
 * Runs a fixed tank of liquid that the hero can pierce and draw from, and that blows up when its
 * flammable content is shot. Load builds the liquid, the two action offers and the explosion, Init
 * resolves them, and StartState sets the starting condition there and again on Reset. Each frame
 * Manage lets the liquid flow, makes the action that fits the tank's state available and restores
 * life. Hits inside the hit zone take life away until TriggerExplosion empties the tank and tells
 * the scripts. The liquid, the actions and the zone may each be missing, so their pointers are
 * tested before use.
 */
#include "game/inventory/liquids/liquid_spring.h"

#include <algorithm>
#include <utility>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/messages/actor_messages.h"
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

// A hero action description under the key: the node itself, or the first item of an array.
oxXMBNode ActionNode(const oxXMBNode& node, const char* key) {
    // A missing key gives a node without a value, which ReadAction turns into a null offer.
    if (node.FindChild(key) < 0) return oxXMBNode();
    const oxXMBNode child = node.GetChildByName(key);
    return child.GetArraySize() > 0 ? child.GetArrayItem(0) : child;
}

CHeroActionOffer* ReadAction(CResourceBank* owner, CEntity* spring, const oxXMBNode& node) {
    return node.HasValue() ? CreateHeroActionOffer(owner, spring, node) : nullptr;
}
TScriptMsgBinding<CMsgActLiquidSpringHasExploded> s_explodedBinding("CMsgActLiquidSpringHasExploded",
                                                                    kNoMethods);

}  // namespace

void CLiquidSpring::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    liquid = nullptr;
    if (node.FindChild("LiquidContent") >= 0) {
        // The cast relies on the requested type being the liquid one. A null result leaves a
        // spring that offers nothing and cannot explode.
        liquid = static_cast<CLiquidContent*>(NewContentOfType(owner, ECONTENT_TYPE_Liquid));
        if (liquid) liquid->Read(owner, node.GetChildByName("LiquidContent"));
    }
    // Called even when there is no liquid, so the tank stops pointing at one from an earlier load.
    WrapLiquid();
    // The exchange empties the member before the old offer is destroyed, so loading again leaves
    // no pointer to a dead offer.
    DestroyHeroActionOffer(std::exchange(pierceAction, nullptr));
    DestroyHeroActionOffer(std::exchange(fillAction, nullptr));
    const oxXMBNode pierce = ActionNode(node, "ActionablePierce");
    pierceAction = ReadAction(owner, this, pierce);
    pierceActionId = pierce.HasValue() ? XmbReadInt(pierce, "IdHeroAction", -1) : -1;
    fillAction = ReadAction(owner, this, ActionNode(node, "ActionableFill"));
    explosion.Clear();
    // Puts back radius 5, strength 1 and no blast, so a node without "Explosion" keeps nothing of
    // an earlier one. Clear comes first because this overwrites the blast pointer.
    explosion = CExplosionSetupDesc{};
    if (node.FindChild("Explosion") >= 0) explosion.Read(owner, node.GetChildByName("Explosion"));
    HitZone = ReadPropertyU64(node, "HitZone");
    MaxLife = XmbReadFloat(node, "MaxLife", 100.0f);
    Regeneration = XmbReadFloat(node, "Regeneration", 0.0f);
}

// Presents the single liquid as ordinary contents, for code that works on containers. It wraps
// again when the slot no longer matches the liquid, which also drops the transfer source.
CObjectContents* CLiquidSpring::TankContents() {
    if (!liquid) return nullptr;
    if (tankSlot.content != liquid) WrapLiquid();
    return &tank;
}

// The tank is a view: its one entry points at tankSlot inside this same object, so a spring must
// not be copied or moved while the tank is in use. The transfer source is released first, before
// the slot changes under it.
void CLiquidSpring::WrapLiquid() {
    tank.SetTransferSource(nullptr);
    tankSlot.content = liquid;
    tankSlot.type = ECONTENT_TYPE_Liquid;
    tank.Contents = {};
    tank.owner = this;
    if (liquid) tank.Contents = {1, 1, &tankSlot};
}

void CLiquidSpring::ClearRuntime() {
    // Whatever pours into it lets go before the liquid does.
    tank.SetTransferSource(nullptr);
    if (liquid) liquid->Clear();
    explosion.Clear();
    DestroyHeroActionOffer(std::exchange(pierceAction, nullptr));
    DestroyHeroActionOffer(std::exchange(fillAction, nullptr));
    CActorEntity::ClearRuntime();
}

void CLiquidSpring::Init() {
    CActorEntity::Init();
    if (liquid) {
        // Set before Resolve, so that the liquid already knows its owner when it resolves.
        liquid->ownerOverride = this;
        liquid->Resolve(this, ECONTENT_TYPE_Liquid);
    }
    if (pierceAction) pierceAction->Resolve(bank);
    if (fillAction) fillAction->Resolve(bank);
    explosion.Resolve(bank);
    // A HitZone of 0 means none was given. Without a zone OnMsgHit turns every hit away, so shots
    // cannot explode the spring.
    hitZone = HitZone ? FindZone(bank, HitZone) : nullptr;
    if (HitZone && !hitZone)
        ObjectLog().Message("Liquid spring %s: no hit zone 0x%016llX\n", name,
                            static_cast<unsigned long long>(HitZone));
    // Must follow the liquid's Resolve, as the starting state depends on the liquid's leak point
    // and on whether it is pierced.
    StartState();
    ObjectLog().Message("Liquid spring %s: %d units of sub-type %d, life %.0f%s\n", name,
                        liquid ? liquid->GetUnitCount() : 0, liquid ? liquid->subType : -1, MaxLife,
                        hitZone ? ", a hit zone" : "");
}

void CLiquidSpring::Term() {
    tank.SetTransferSource(nullptr);
    // Explosions are known by the spring's address, the key given to GoOff. It has to stop before
    // the blast is unbound and the entity goes.
    if (IExplosionService* service = ExplosionService()) service->Stop(this);
    explosion.Unbind();
    CActorEntity::Term();
}

void CLiquidSpring::StartState() {
    // Records whether the tank starts out pierceable. Without a leak point it is false, and the
    // pierce action is never offered.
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
    // The liquid goes back first because StartState reads its pierced state.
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
    if (!HasExploded() && liquid) {
        // The liquid is told about a pause and still updated, whereas no action is offered during
        // one.
        liquid->Update(dt, IsGamePaused());
        if (CHeroActionOffer* offer = IsGamePaused() ? nullptr : OfferedAction()) offer->UpdateOffer(this);
    }
    // With life 40, regeneration 5 and a frame of 0.1 the result is 40.5. The inner max keeps the
    // upper bound from falling below 0, which std::clamp does not allow.
    life = std::clamp(life + Regeneration * dt, 0.0f, std::max(MaxLife, 0.0f));
}

bool CLiquidSpring::CanExplode() const {
    return liquid && !liquid->IsEmpty() && liquid->subType == kLiquidFlammable && !HasExploded();
}

// At most one action is on offer: piercing while the tank is whole, then filling while liquid
// flows out. Pierce leaves intact alone, so it is the liquid's own pierced state that ends the
// first offer.
CHeroActionOffer* CLiquidSpring::OfferedAction() const {
    if (!liquid || HasExploded()) return nullptr;
    if (intact && !liquid->IsPierced()) return pierceAction;
    if (liquid->GetFlowingType() != kFlowNone) return fillAction;
    return nullptr;
}

void CLiquidSpring::Pierce() {
    if (!liquid) return;
    liquid->Pierce();
    if (CCamera* camera = pierceAction ? pierceAction->PossibleActionCamera() : nullptr)
        BehaviorWorld().DeactivateCamera(camera, 0.0f);
    // A pierced tank keeps at most 1 life; a MaxLife of 0.5 stays 0.5.
    life = std::min(MaxLife, 1.0f);
    ObjectLog().Message("Liquid spring %s: pierced, %s\n", name,
                        liquid->GetFlowingType() == kFlowLeak ? "leaking" : "nothing to leak");
}

int32_t CLiquidSpring::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    // The id alone is not enough: the action must still be on offer, so a second pierce message
    // goes to the base class instead.
    if (pierceAction && message.actionId == pierceActionId && OfferedAction() == pierceAction) {
        Pierce();
        return 1;
    }
    return CActorEntity::OnMsgAHPA(sender, message);
}

// Returns 1 when the hit counted against the tank and 0 when it was ignored. A hit counts only for
// damage kinds 2, 4 and 5, at a point inside the hit zone, on a tank that can still explode.
int32_t CLiquidSpring::OnMsgHit(CEntity*, CMsgEntHit& message) {
    const int32_t kind = message.damage.damageType;
    if (!CanExplode() || !(MaxLife > 0.0f) || !(life > 0.0f)) return 0;
    if (kind != 2 && kind != 4 && kind != 5) return 0;
    if (!hitZone || message.hitPoint.w < 0.0f) return 0;
    const Vec4 point{message.hitPoint.x, message.hitPoint.y, message.hitPoint.z, 1.0f};
    if (!hitZone->ContainsPoint(point)) return 0;
    const float previous = life;
    // The upper bound is the life before the hit, so negative damage cannot heal. From 100, damage
    // 30 leaves 70, 150 leaves 0 and -20 leaves 100.
    life = std::clamp(life - message.damage.damageValue, 0.0f, previous);
    ObjectLog().Message("Liquid spring %s: hit of kind %d for %.0f at (%.2f, %.2f, %.2f), life %.0f left\n",
                        name, kind, message.damage.damageValue, point.x, point.y, point.z, life);
    // Life protects only a tank that is not flowing; once liquid runs out, the first hit that
    // counts sets it off whatever life is left.
    if (life > 0.0f && liquid->GetFlowingType() == kFlowNone) return 1;
    TriggerExplosion();
    return 1;
}

void CLiquidSpring::TriggerExplosion() {
    if (!CanExplode()) return;
    const int32_t before = liquid->GetUnitCount();
    // The result is not used: even when no explosion plays, the tank is emptied and counts as
    // exploded.
    GoOff(this, this, name, explosion, ContentsWorldMatrix().r[3]);
    life = 0.0f;
    liquid->Empty();
    // Set before the message is sent, so a handler that hits the spring again cannot start a
    // second explosion.
    explodedFlags |= kExploded;
    ObjectLog().Message("Liquid spring %s: exploded, %d units emptied\n", name, before);
    CMsgActLiquidSpringHasExploded exploded;
    exploded.Send(this, this);
    // What is left of the tank no longer stops shots.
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
    // Makes later calls do nothing, so the class descriptor is registered once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLiquidSpring::s_ClassDesc);
}
