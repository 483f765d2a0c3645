/*
 * Describes two behaviour classes by their class codes and fills their settings from level nodes.
 * Load stores flags and 64-bit ids, Init turns the ids into pointers through lookups in the bank,
 * Manage works with those pointers, and Term drops them. The base class runs first in Load, Init
 * and Manage, and last in ClearRuntime and Term.
 */
#include "game/objects/simple_behaviors.h"

#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entity.h"
#include "game/objects/entity_messages.h"
#include "game/objects/entity_world.h"
#include "game/objects/hashes.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// The state records of the simple behaviours: no flags.
constexpr CBehaviorStateRecord kNoFlags[3] = {};

// The table holds three records, so stateCount must not exceed 3; a behaviour with a fourth state
// needs a longer table. Size and factory both come from T, so the size stated in the descriptor is
// that of the object the factory builds.
template <class T>
constexpr CBehaviorClassDesc SimpleBehaviorClass(const char* code, uint32_t stateCount) {
    return {
        .code = MakeClassCode(code),
        .defaultStartState = 0,
        .parent = &CEntityBehavior::s_ClassDesc,
        .entityClass = &CEntity::s_ClassDesc,
        .stateCount = stateCount,
        .size = sizeof(T),
        .factory = &ConstructIn<CBehavior, T>,
        .destroy = &DestroyIn<CBehavior>,
        .stateTable = kNoFlags,
    };
}

}  // namespace

CBehaviorClassDesc CBhvETST::s_ClassDesc = SimpleBehaviorClass<CBhvETST>("ETST", 1);
CBehaviorClassDesc CBhvAskNPCAttack::s_ClassDesc = SimpleBehaviorClass<CBhvAskNPCAttack>("EANA", 3);

// The signed value is cast bit for bit: -1 in the node becomes 0xFFFFFFFF, which has bit 0 set.
uint32_t ReadBaseFlags(const oxXMBNode& node) {
    return static_cast<uint32_t>(XmbReadInt(node, "BaseFlags", 0));
}

void CBhvETST::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntityBehavior::Load(owner, node);
    baseFlags = ReadBaseFlags(node);
}

void CBhvAskNPCAttack::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntityBehavior::Load(owner, node);
    baseFlags = ReadBaseFlags(node);
    ignoreAiPerception = ReadPropertyBool(node, "MustIgnoreAiPerception", 0);
    cheatUntilFirstPerception = ReadPropertyBool(node, "MustCheatUntilFirstPerception", 0);
    lockedByScript = ReadPropertyBool(node, "MustBeLockedByScript", 0);
    npcId = ReadPropertyU64(node, "NPCToAsk");
    attackBehaviorId = ReadPropertyU64(node, "NPCAttackBehavior");
    targetId = ReadPropertyU64(node, "TargetToAttack");
    acceptedExitId = ReadPropertyU64(node, "ExitBehaviorIfMsgAccepted");
    refusedExitId = ReadPropertyU64(node, "ExitBehaviorIfMsgUnaccepted");
}

// The three options come from Load, so they read 0 after this call until the node is loaded again.
void CBhvAskNPCAttack::ClearRuntime() {
    ignoreAiPerception = cheatUntilFirstPerception = lockedByScript = 0;
    CEntityBehavior::ClearRuntime();
}

void CBhvAskNPCAttack::Init() {
    CEntityBehavior::Init();
    // A lookup may leave a pointer null; Manage tests the NPC and both exits before it uses them.
    npc = BehaviorWorld().FindEntity(bank, npcId);
    target = BehaviorWorld().FindEntity(bank, targetId);
    attackBehavior = EntityWorld().FindBehavior(bank, attackBehaviorId);
    acceptedExit = EntityWorld().FindBehavior(bank, acceptedExitId);
    refusedExit = EntityWorld().FindBehavior(bank, refusedExitId);
}

void CBhvAskNPCAttack::Term() {
    npc = target = nullptr;
    attackBehavior = acceptedExit = refusedExit = nullptr;
    CEntityBehavior::Term();
}

void CBhvAskNPCAttack::Manage() {
    CEntityBehavior::Manage();
    switch (state) {
        case kAsking: {
            // The request lives on the stack for this one call, so the answer has to be in it when
            // Dispatch returns.
            CMsgNPCAttack request;
            request.ignoreAiPerception = ignoreAiPerception;
            request.cheatUntilFirstPerception = cheatUntilFirstPerception;
            request.lockedByScript = lockedByScript;
            request.requiredBehavior = attackBehavior;
            request.target.Assign(target);
            if (npc) request.Dispatch(owner, npc);
            // The switch has already chosen its case, so the exit behaviour is set by the next
            // Manage call at the earliest.
            SetState(request.accepted ? kAccepted : kRefused);
            break;
        }
        case kAccepted:
            // With no exit behaviour the state stays as it is and the owner keeps this behaviour.
            if (acceptedExit && owner) owner->SetBehavior(acceptedExit, -1);
            break;
        case kRefused:
            if (refusedExit && owner) owner->SetBehavior(refusedExit, -1);
            break;
        default:
            break;
    }
}
