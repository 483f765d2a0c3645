/*
 * Binds the three inventory-object messages to their handlers and to the scripts. A delivered
 * message reaches a thunk, which turns the plain entity or behaviour into CObjectMsgHandlers and
 * calls the handler named in the template arguments. The shared message is then recast as an
 * object event, so a receiver needs one event handler for both sources.
 * InstallInventoryObjectMessages hands over the message table and links the script bindings.
 */
#include "game/inventory/objects/object_messages.h"

#include "engine/platform/contract.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_registration.h"
#include "game/script/script_args.h"
#include "game/script/script_messages.h"

CMsgScriptName CSharedMsgActorObject::s_ScriptName = {"OnMsgActorObject"};
CMsgScriptName CSharedMsgActorObjectForbidHandling::s_ScriptName = {"OnMsgActorObjectForbidHandling"};

// Both script places are null: this message has no script handler name, unlike the two shared
// classes below.
CMsgClassInfo CMsgObjectEvent::s_ClassInfo = {MakeClassCode("MGAO"), &CInventoryObject::s_ClassDesc,
                                              &CInventoryObject::s_BehaviorClassDesc, nullptr, nullptr};
CMsgClassInfo CSharedMsgActorObject::s_ClassInfo = {MakeClassCode("MSAO"), &CInventoryObject::s_ClassDesc,
                                                    &CInventoryObject::s_BehaviorClassDesc,
                                                    &CSharedMsgActorObject::s_ScriptName, nullptr};
CMsgClassInfo CSharedMsgActorObjectForbidHandling::s_ClassInfo = {
    MakeClassCode("MSOF"), &CInventoryObject::s_ClassDesc, &CInventoryObject::s_BehaviorClassDesc,
    &CSharedMsgActorObjectForbidHandling::s_ScriptName, nullptr};

template <class Derived, int32_t (CObjectMsgHandlers::*Handler)(CEntity*, Derived&)>
int32_t TObjectMsg<Derived, Handler>::EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message) {
    // The delivery lets only inventory objects reach this.
    CObjectMsgHandlers& handlers = static_cast<CInventoryObject&>(receiver);
    // The cast goes down to the inventory object and then up to its handler base; CEntity itself
    // has no such base, so a direct static cast would not compile.
    return (handlers.*Handler)(sender, static_cast<Derived&>(message));
}

template <class Derived, int32_t (CObjectMsgHandlers::*Handler)(CEntity*, Derived&)>
int32_t TObjectMsg<Derived, Handler>::BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message) {
    // Object behaviours answer through the same handlers; a behaviour of the family without them does not.
    auto* handlers = dynamic_cast<CObjectMsgHandlers*>(&receiver);
    // A null cast result answers 0, which means not handled.
    return handlers ? (handlers->*Handler)(sender, static_cast<Derived&>(message)) : 0;
}

// The thunk bodies are defined in this source only, so other sources link against these
// instantiations. A new message class built on TObjectMsg needs its own line here.
template class TObjectMsg<CMsgObjectEvent, &CObjectMsgHandlers::HandleObjectEvent>;
template class TObjectMsg<CSharedMsgActorObject, &CObjectMsgHandlers::OnSharedMessage>;
template class TObjectMsg<CSharedMsgActorObjectForbidHandling, &CObjectMsgHandlers::OnForbidHandling>;

int32_t CObjectMsgHandlers::OnSharedMessage(CEntity* sender, CSharedMsgActorObject& message) {
    // The event lives on the stack for this one call, so a handler must not keep its address. The
    // handler is called directly on the same receiver, without a second dispatch: a script message
    // of code 13 reaches an object behaviour as event 13 and freezes the body.
    CMsgObjectEvent event(message.code, nullptr);
    return HandleObjectEvent(sender, event);
}

int32_t DispatchObjectMessage(CMsgObjectEvent& message, CEntity* sender, CEntity* receiver) {
    ZORVA_ASSERT_MAIN_THREAD();
    return message.Dispatch(sender, receiver);
}

namespace {

// The second column repeats the script name, null where there is none. The declared size rejects
// surplus rows at compile time, but a missing row would silently become null pointers.
const CEntityMsgRecord kActorObjectMessages[kActorObjectMessageCount] = {
    {&CMsgObjectEvent::s_ClassInfo, nullptr},
    {&CSharedMsgActorObject::s_ClassInfo, &CSharedMsgActorObject::s_ScriptName},
    {&CSharedMsgActorObjectForbidHandling::s_ClassInfo, &CSharedMsgActorObjectForbidHandling::s_ScriptName},
};

// "GetId": the message's code.
int GetId(lua_State* state, CMsg& message) {
    // Codes pass to the script as floats, which hold whole numbers exactly up to 16777216.
    return ScriptReturnFloat(state, float(static_cast<CSharedMsgActorObject&>(message).code));
}

// The null pair ends a method table, so a class without methods still needs that one row.
constexpr ScriptMsgMethodEntry kActorObjectMethods[] = {{"GetId", &GetId}, {nullptr, nullptr}};
constexpr ScriptMsgMethodEntry kNoMethods[] = {{nullptr, nullptr}};
TScriptMsgBinding<CSharedMsgActorObject> s_actorObjectBinding("CSharedMsgActorObject", kActorObjectMethods);
TScriptMsgBinding<CSharedMsgActorObjectForbidHandling> s_forbidHandlingBinding(
    "CSharedMsgActorObjectForbidHandling", kNoMethods);

}  // namespace

void InstallInventoryObjectMessages() {
    ZORVA_ASSERT_MAIN_THREAD();
    SetActorObjectMessages(kActorObjectMessages);
    s_actorObjectBinding.Link();
    s_forbidHandlingBinding.Link();
}
