/*
 * Forwards a message to its receiver's HandleMessage with both thunks, or answers 0 when the
 * receiver is null.
 */
#include "game/objects/messages/message.h"

#include "game/objects/entities/entity.h"

int32_t DeliverMessage(CEntity* sender, CEntity* receiver, CMsg& message, EntityMsgThunk entityHandler,
                       BehaviorMsgThunk behaviorHandler) {
    if (!receiver) return 0;
    return receiver->HandleMessage(sender, message, entityHandler, behaviorHandler);
}
