// The root of the actor behaviours ("_ACT"): the behaviours the actor-family messages are offered to.
// Abstract: banks create only its subclasses. Its states carry the actor family's per-state value.
#pragma once

#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/messages/actor_msg_handlers.h"

class CActorBehavior : public CEntityBehavior, public CActorBehaviorMsgHandlers {
  public:
    static CBehaviorClassDesc s_ClassDesc;
};
