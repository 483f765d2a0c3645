#include "game/objects/message.h"

#include "game/objects/entity.h"

int32_t DeliverMessage(CEntity* sender, CEntity* receiver, CMsg& message, EntityMsgThunk entityHandler,
                       BehaviorMsgThunk behaviorHandler) {
    if (!receiver) return 0;
    return receiver->HandleMessage(sender, message, entityHandler, behaviorHandler);
}
