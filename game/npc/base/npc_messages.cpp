/*
 * Connects the six NPC requests to the message system. A class record per request names the NPC
 * class and the NPC behaviour family as its receivers, and a pair of thunks turns the generic
 * receiver and message into a typed handler call. Both thunks return the handler's answer, or 0
 * when the receiver is of another type.
 */
#include "game/npc/base/npc_messages.h"

#include "game/npc/base/npc.h"
#include "game/objects/behaviors/behavior.h"

namespace {

// The NPC behaviours' family: only its code is matched, against the running behaviour's class chain.
CBehaviorClassDesc s_npcBehaviorFamily = {.code = MakeClassCode("NPCB")};

// Only the addresses of the two descriptors are stored, so a record does not depend on CNpc's
// descriptor, defined in another file, being initialised first.
constexpr CMsgClassInfo NpcRecord(const char* code) {
    return {MakeClassCode(code), &CNpc::s_ClassDesc, &s_npcBehaviorFamily, nullptr, nullptr};
}

}  // namespace

// The receiver is cast through its address, so a mismatch gives null instead of an exception. The
// message cast is unchecked: a thunk must only be given a message of its own class.
#define ZORVA_NPC_MESSAGE_THUNKS(Class, code, Handler)                                  \
    CMsgClassInfo Class::s_ClassInfo = NpcRecord(code);                                 \
    int32_t Class::EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message) {     \
        auto* npc = dynamic_cast<CNpc*>(&receiver);                                     \
        return npc ? npc->Handler(sender, static_cast<Class&>(message)) : 0;            \
    }                                                                                   \
    int32_t Class::BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message) { \
        auto* behavior = dynamic_cast<INpcBehaviorMessages*>(&receiver);                \
        return behavior ? behavior->Handler(sender, static_cast<Class&>(message)) : 0;  \
    }
ZORVA_NPC_MESSAGE_THUNKS(CMsgNpcKnockOut, "NMKO", OnMsgNpcKnockOut)
ZORVA_NPC_MESSAGE_THUNKS(CMsgNpcDodge, "NMDO", OnMsgNpcDodge)
ZORVA_NPC_MESSAGE_THUNKS(CMsgNpcGenericActing, "NMGA", OnMsgNpcGenericActing)
ZORVA_NPC_MESSAGE_THUNKS(CMsgNpcHideAndFlee, "NMHF", OnMsgNpcHideAndFlee)
ZORVA_NPC_MESSAGE_THUNKS(CMsgNpcUnblockWay, "NMUW", OnMsgNpcUnblockWay)
ZORVA_NPC_MESSAGE_THUNKS(CMsgNpcAttackActing, "NMAA", OnMsgNpcAttackActing)
#undef ZORVA_NPC_MESSAGE_THUNKS

void RegisterNpcMessages() {
    RegisterMsgClass(CMsgNpcKnockOut::s_ClassInfo);
    RegisterMsgClass(CMsgNpcDodge::s_ClassInfo);
    RegisterMsgClass(CMsgNpcGenericActing::s_ClassInfo);
    RegisterMsgClass(CMsgNpcHideAndFlee::s_ClassInfo);
    RegisterMsgClass(CMsgNpcUnblockWay::s_ClassInfo);
    RegisterMsgClass(CMsgNpcAttackActing::s_ClassInfo);
}
