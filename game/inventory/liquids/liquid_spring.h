// The liquid spring ("ALQS", a child of the actor): a fixed tank or leaking pipe of the level that holds a
// liquid without being an inventory object. The hero can pierce it to make it leak; a spring of flammable
// liquid explodes when damaged in its hit zone, empties itself and tells its script through
// "OnMsgActLiquidSpringHasExploded". Main thread only, as every entity.
#pragma once

#include <cstdint>

#include "game/inventory/contents/liquid_container.h"
#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/liquids/explosive_manager.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/messages/message.h"
#include "game/objects/registry/class_registry.h"

class CHeroActionOffer;
class CZone;

// "LSEX": no payload; the spring sends it to itself when it explodes.
class CMsgActLiquidSpringHasExploded final : public TMsg<CMsgActLiquidSpringHasExploded> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static CMsgScriptName s_ScriptName;
    // No code handles it beyond the scripts.
    static int32_t EntityThunk(CEntity&, CEntity*, CMsg&) { return 0; }
    static int32_t BehaviorThunk(CBehavior&, CEntity*, CMsg&) { return 0; }
};

class CLiquidSpring : public CActorEntity, public IContentsOwner, public IScriptLiquidSpring {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ALQS"
    static constexpr uint32_t kExploded = 0x1;
    static constexpr uint32_t kSpringCollisionLayer = 12;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    // Its explosion still playing ends; its setup lets go of its references.
    void Term() override;
    void Reset() override;
    void Manage() override;
    // A qualifying hit in the hit zone takes life; at none left, or while it flows, the spring explodes.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;

    // The hero performed an action it offered: the pierce action pierces it.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    bool CanExplode() const;
    void TriggerExplosion();
    void Pierce();
    // The action the spring offers the hero this frame: the pierce action while it is whole and unpierced,
    // else the fill action while it flows, else none.
    CHeroActionOffer* OfferedAction() const;
    bool HasExploded() const { return (explodedFlags & kExploded) != 0; }

    // ---- The liquid's owner.
    int16_t ContentsObjectType() const override { return -1; }
    int16_t ContentsObjectSubType() const override { return -1; }
    uint32_t ContentsObjectFlags() const override { return 0; }
    CObjectContents* OwnContents() override { return nullptr; }
    Mat44 ContentsWorldMatrix() const override;
    const char* ContentsName() const override { return name; }
    CEntity* ContentsEntity() override { return this; }
    bool HearsContentEvents() const override { return false; }
    void OnContentEvent(int32_t, void* = nullptr) override {}

    // ---- Scripts: 0 the most life, 1 the life left.
    float SpringAmount(int32_t which) const override { return which == 0 ? MaxLife : life; }
    void ExplodeSpring() override { TriggerExplosion(); }

    // The liquid as the hero's pour sees it: a container of this one content, with no capacity of its own.
    CObjectContents* TankContents();

    CLiquidContent* liquid = nullptr;          // "LiquidContent"
    CHeroActionOffer* pierceAction = nullptr;  // "ActionablePierce"
    CHeroActionOffer* fillAction = nullptr;    // "ActionableFill"
    int32_t pierceActionId = -1;               // the pierce action's "IdHeroAction"
    CExplosionSetupDesc explosion;             // "Explosion"
    uint64_t HitZone = 0;
    CZone* hitZone = nullptr;
    float MaxLife = 100.0f;
    float Regeneration = 0.0f;
    uint8_t intact = 0;
    float life = 0.0f;
    uint32_t explodedFlags = 0;

    // At Init and Reset: intact while it can leak and is not pierced, full life, not exploded.
    void StartState();

  private:
    // Points at the liquid without owning it: the spring reads and clears its liquid itself.
    void WrapLiquid();
    CLiquidContainer tank;
    CContentSlot tankSlot;
};

// Registers "ALQS" and gives the object model the "LSEX" message class; once, before the object model
// registers its classes.
void InstallLiquidSpringMessage();
void RegisterLiquidSpringClass();
