// The message classes of the actor family: meant for actors (entity class "_ACT") and actor behaviours.
// Sent to an entity of another class they reach no handler. Three are script-visible
// (CMsgActProjected, CMsgActVampireZCatch, CMsgActInfoHeroAction); senders build the others on the
// stack and dispatch them directly.
#pragma once

#include <cstdint>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/messages/entity_messages.h"

// A message class of the actor family, whose handlers are the two operations given. The class test of
// the delivery lets only actors and actor behaviours reach the thunks.
template <class Derived, int32_t (CActorMsgHandlers::*OnEntity)(CEntity*, Derived&),
          int32_t (CActorBehaviorMsgHandlers::*OnBehavior)(CEntity*, Derived&)>
class TActorMsg : public TMsg<Derived> {
  public:
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message) {
        return (static_cast<CActorEntity&>(receiver).*OnEntity)(sender, static_cast<Derived&>(message));
    }
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message) {
        return (static_cast<CActorBehavior&>(receiver).*OnBehavior)(sender, static_cast<Derived&>(message));
    }
};

#define ZORVA_ACTOR_MSG(Class, Handler) \
    TActorMsg<Class, &CActorMsgHandlers::Handler, &CActorBehaviorMsgHandlers::Handler>
#define ZORVA_EMPTY_ACTOR_MSG(Class, Handler)                    \
    class Class final : public ZORVA_ACTOR_MSG(Class, Handler) { \
      public:                                                    \
        static CMsgClassInfo s_ClassInfo;                        \
    }

// The family in registration order, with the handler names of the script-visible classes.
inline constexpr uint32_t kActorMsgClassCount = 12;
extern const CEntityMsgRecord g_ActorMsgRecords[kActorMsgClassCount];

// "APRJ": the receiver is thrown away by a creature or an NPC.
ZORVA_EMPTY_ACTOR_MSG(CMsgActProjected, OnMsgActProjected);
// "AVCH": a swarm catches the actor.
ZORVA_EMPTY_ACTOR_MSG(CMsgActVampireZCatch, OnMsgActVampireZCatch);

// "AHPA": the hero performs an action on the receiver (25: filling a weapon). Followed by "AHIA" with the
// same id for the receiver's scripts.
class CMsgAHPA final : public ZORVA_ACTOR_MSG(CMsgAHPA, OnMsgAHPA) {
  public:
    static CMsgClassInfo s_ClassInfo;
    explicit CMsgAHPA(int32_t actionId = 0) : actionId(actionId) {}
    int32_t actionId;
};

// "AHIA": tells scripts of the hero's action ("GetActionId").
class CMsgActInfoHeroAction final : public ZORVA_ACTOR_MSG(CMsgActInfoHeroAction, OnMsgInfoHeroAction) {
  public:
    static CMsgClassInfo s_ClassInfo;
    explicit CMsgActInfoHeroAction(int32_t actionId = 0) : actionId(actionId) {}
    int32_t actionId;
};

// The hero-action counter: raised by one around the dispatch of a hero action's "AHPA" and "AHIA" and
// lowered after them (the rope carry brackets the two it sends). Main thread.
extern int32_t g_HeroActionCounter;

ZORVA_EMPTY_ACTOR_MSG(CMsgAHAC, OnMsgAHAC);  // "AHAC": registered, never sent

// "AINV": a change of the actor's inventory state, whose kinds the inventory code defines.
class CMsgAINV final : public ZORVA_ACTOR_MSG(CMsgAINV, OnMsgAINV) {
  public:
    static CMsgClassInfo s_ClassInfo;
    int32_t kind = 0;
    uint8_t flag = 0;
};

// "AFLO": a liquid flow starts (1) or stops (0).
class CMsgAFLO final : public ZORVA_ACTOR_MSG(CMsgAFLO, OnMsgAFLO) {
  public:
    static CMsgClassInfo s_ClassInfo;
    explicit CMsgAFLO(uint8_t on = 0) : on(on) {}
    uint8_t on;
};

// "ACTA": a holder of objects (a vehicle arm, a storage furniture slot) tells an object it holds it
// (code 0) or lets it go (code 1).
class CMsgACTA final : public ZORVA_ACTOR_MSG(CMsgACTA, OnMsgACTA) {
  public:
    static CMsgClassInfo s_ClassInfo;
    int32_t code = 0;
    int32_t datum = 0;
};

// "AOWC": the inventory object the actor held gets a new holder (code 0: the release notification an
// object sends its former holder).
class CMsgAOWC final : public ZORVA_ACTOR_MSG(CMsgAOWC, OnMsgAOWC) {
  public:
    static CMsgClassInfo s_ClassInfo;
    int32_t code = 0;
    int32_t datum = 0;
};

// The contents a script gives the objects it adds to a container: at most 8 {type, subtype, amount}.
struct CContainerAddedContents {
    static constexpr int32_t kCapacity = 8;
    struct Entry {
        uint16_t type;
        uint16_t subType;
        int32_t amount;
    };
    int32_t count = 0;
    Entry entries[kCapacity] = {};
};

// "ASPO": objects added to a container by a script: the object's type and subtype (two 16-bit numbers)
// and the list of entries (a CContainerAddedContents).
class CMsgASPO final : public ZORVA_ACTOR_MSG(CMsgASPO, OnMsgASPO) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint16_t numbers[2] = {};
    const void* entries = nullptr;  // owned by the sender
};

ZORVA_EMPTY_ACTOR_MSG(CMsgAOWO, OnMsgAOWO);  // "AOWO": registered, never sent
ZORVA_EMPTY_ACTOR_MSG(CMsgARSO, OnMsgARSO);  // "ARSO": a container drops what scripts added

#undef ZORVA_EMPTY_ACTOR_MSG
#undef ZORVA_ACTOR_MSG
