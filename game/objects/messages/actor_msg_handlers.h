// The per-message handlers of the actor family: one virtual operation per message class, in the actor
// entity's order and in the actor behaviour's order. Every default answers 0 (not handled). CActorEntity
// and CActorBehavior take these blocks as bases, so a message class's thunk reaches the override.
#pragma once

#include <cstdint>

class CEntity;

class CMsgActProjected;
class CMsgActVampireZCatch;
class CMsgAHPA;
class CMsgActInfoHeroAction;
class CMsgAHAC;
class CMsgAINV;
class CMsgAFLO;
class CMsgACTA;
class CMsgAOWC;
class CMsgASPO;
class CMsgAOWO;
class CMsgARSO;

// The actor entity's block.
class CActorMsgHandlers {
  public:
    virtual int32_t OnMsgAHAC(CEntity*, CMsgAHAC&) { return 0; }
    virtual int32_t OnMsgAHPA(CEntity*, CMsgAHPA&) { return 0; }
    virtual int32_t OnMsgInfoHeroAction(CEntity*, CMsgActInfoHeroAction&) { return 0; }
    virtual int32_t OnMsgAINV(CEntity*, CMsgAINV&) { return 0; }
    virtual int32_t OnMsgAFLO(CEntity*, CMsgAFLO&) { return 0; }
    virtual int32_t OnMsgACTA(CEntity*, CMsgACTA&) { return 0; }
    virtual int32_t OnMsgAOWC(CEntity*, CMsgAOWC&) { return 0; }
    virtual int32_t OnMsgASPO(CEntity*, CMsgASPO&) { return 0; }
    virtual int32_t OnMsgAOWO(CEntity*, CMsgAOWO&) { return 0; }
    virtual int32_t OnMsgARSO(CEntity*, CMsgARSO&) { return 0; }
    virtual int32_t OnMsgActProjected(CEntity*, CMsgActProjected&) { return 0; }
    virtual int32_t OnMsgActVampireZCatch(CEntity*, CMsgActVampireZCatch&) { return 0; }

  protected:
    ~CActorMsgHandlers() = default;
};

// The actor behaviour's block.
class CActorBehaviorMsgHandlers {
  public:
    virtual int32_t OnMsgAHAC(CEntity*, CMsgAHAC&) { return 0; }
    virtual int32_t OnMsgAHPA(CEntity*, CMsgAHPA&) { return 0; }
    virtual int32_t OnMsgInfoHeroAction(CEntity*, CMsgActInfoHeroAction&) { return 0; }
    virtual int32_t OnMsgAINV(CEntity*, CMsgAINV&) { return 0; }
    virtual int32_t OnMsgAFLO(CEntity*, CMsgAFLO&) { return 0; }
    virtual int32_t OnMsgACTA(CEntity*, CMsgACTA&) { return 0; }
    virtual int32_t OnMsgAOWC(CEntity*, CMsgAOWC&) { return 0; }
    virtual int32_t OnMsgAOWO(CEntity*, CMsgAOWO&) { return 0; }
    virtual int32_t OnMsgASPO(CEntity*, CMsgASPO&) { return 0; }
    virtual int32_t OnMsgARSO(CEntity*, CMsgARSO&) { return 0; }
    virtual int32_t OnMsgActProjected(CEntity*, CMsgActProjected&) { return 0; }
    virtual int32_t OnMsgActVampireZCatch(CEntity*, CMsgActVampireZCatch&) { return 0; }

  protected:
    ~CActorBehaviorMsgHandlers() = default;
};
