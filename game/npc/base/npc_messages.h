// The six NPC requests: knock-out, dodge, generic acting, hide and flee, unblock way and attack acting. They
// target the NPC ('ANPC') and reach its running NPC behaviour ('NPCB') first; the NPC itself answers not
// handled, so they act through the behaviour's handlers.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/objects/messages/message.h"
#include "game/objects/registry/class_registry.h"

class CEntity;
class CBehavior;
class CMsgNpcKnockOut;
class CMsgNpcDodge;
class CMsgNpcGenericActing;
class CMsgNpcHideAndFlee;
class CMsgNpcUnblockWay;
class CMsgNpcAttackActing;

// What an NPC behaviour answers to the six requests (0: not handled).
class INpcBehaviorMessages {
  public:
    virtual ~INpcBehaviorMessages() = default;
    virtual int32_t OnMsgNpcKnockOut(CEntity* sender, CMsgNpcKnockOut& message) = 0;
    virtual int32_t OnMsgNpcDodge(CEntity* sender, CMsgNpcDodge& message) = 0;
    virtual int32_t OnMsgNpcGenericActing(CEntity* sender, CMsgNpcGenericActing& message) = 0;
    virtual int32_t OnMsgNpcHideAndFlee(CEntity* sender, CMsgNpcHideAndFlee& message) = 0;
    virtual int32_t OnMsgNpcUnblockWay(CEntity* sender, CMsgNpcUnblockWay& message) = 0;
    virtual int32_t OnMsgNpcAttackActing(CEntity* sender, CMsgNpcAttackActing& message) = 0;
    // Whether the NPC may be asked to step out of someone's way ('NMUW') while it runs.
    virtual bool CanUnblockWay() const { return true; }
};

// "NMKO": knock the NPC out with the malus that applies, for the hit that caused it.
class CMsgNpcKnockOut final : public TMsg<CMsgNpcKnockOut> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);
    const void* malus = nullptr;
    const CMsg* hit = nullptr;
    int32_t hitKind = 0;
    float knockOutDuration = 0.0f;  // the malus's GetKnockOutDuration
};
// "NMDO", "NMGA", "NMHF", "NMUW", "NMAA".
class CMsgNpcDodge final : public TMsg<CMsgNpcDodge> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);
    const void* combo = nullptr;
    int32_t kind = 0;
    CEntity* attacker = nullptr;
};
class CMsgNpcGenericActing final : public TMsg<CMsgNpcGenericActing> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);
    uint32_t flags = 0;
    const void* acting = nullptr;
    int32_t actingKind = 0;
};
class CMsgNpcHideAndFlee final : public TMsg<CMsgNpcHideAndFlee> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);
};
class CMsgNpcUnblockWay final : public TMsg<CMsgNpcUnblockWay> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);
};
class CMsgNpcAttackActing final : public TMsg<CMsgNpcAttackActing> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);
    uint32_t word = 0;
    int32_t animIndex = 0;
    const void* animation = nullptr;
    CEntity* target = nullptr;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
};

// Registers 'NMKO', 'NMDO', 'NMGA', 'NMHF', 'NMUW' and 'NMAA'.
void RegisterNpcMessages();
