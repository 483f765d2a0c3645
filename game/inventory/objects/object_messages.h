// The messages of the inventory objects. An object event ("MGAO") tells an object of something its own
// code, its holder or its contents raised; the shared actor-object message ("MSAO") carries the same event
// codes from scripts; the handling ban ("MSOF") switches off the hero actions an object offers. All three
// are meant for inventory objects ("AOBJ") and their behaviours ("_OBJ"): sent to anything else they reach
// no handler. Scripts create the two shared classes ("CSharedMsgActorObject", whose code is 20, and
// "CSharedMsgActorObjectForbidHandling") and send them with "NotifyEntity".
//
// Main thread only, as every message.
#pragma once

#include <cstdint>

#include "game/objects/messages/message.h"
#include "game/objects/registry/class_registry.h"

class CBehavior;
class CEntity;
class CMsgObjectEvent;
class CSharedMsgActorObject;
class CSharedMsgActorObjectForbidHandling;

// Object event codes the inventory objects and their behaviours give a meaning.
enum EObjectEvent : int32_t {
    kObjectEventLeaveInventoryDisplay = 0,
    kObjectEventEnterInventoryDisplay = 1,
    kObjectEventDetachAll = 2,
    kObjectEventContact = 4,
    kObjectEventUnitsShown = 6,
    kObjectEventUnitsHidden = 7,
    kObjectEventLiquidLook = 8,
    kObjectEventFreezeBody = 13,
    kObjectEventReleaseBody = 14,
    kObjectEventMadeFromUnit = 15,
    kObjectEventScript = 20,  // the code of a script-created shared message
};

// The handlers of the three classes on the entity side (the inventory object) and on the behaviour side
// (the object behaviours). A non-zero answer means handled.
class CObjectMsgHandlers {
  public:
    virtual ~CObjectMsgHandlers() = default;
    virtual int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) = 0;
    // The shared message as an object event of the same code with no datum.
    virtual int32_t OnSharedMessage(CEntity* sender, CSharedMsgActorObject& message);
    virtual int32_t OnForbidHandling(CEntity* sender, CSharedMsgActorObjectForbidHandling& message) = 0;
};

template <class Derived, int32_t (CObjectMsgHandlers::*Handler)(CEntity*, Derived&)>
class TObjectMsg : public TMsg<Derived> {
  public:
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);
};

// "MGAO": an event code and a datum whose kind the code gives (null for most).
class CMsgObjectEvent final : public TObjectMsg<CMsgObjectEvent, &CObjectMsgHandlers::HandleObjectEvent> {
  public:
    static CMsgClassInfo s_ClassInfo;
    explicit CMsgObjectEvent(int32_t code = 0, void* datum = nullptr) : code(code), datum(datum) {}
    int32_t code;
    void* datum;
};

// "MSAO": an event code and a 32-bit datum; script handler "OnMsgActorObject".
class CSharedMsgActorObject final
    : public TObjectMsg<CSharedMsgActorObject, &CObjectMsgHandlers::OnSharedMessage> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static CMsgScriptName s_ScriptName;
    explicit CSharedMsgActorObject(int32_t code = kObjectEventScript, int32_t datum = 0)
        : code(code), datum(datum) {}
    int32_t code;
    int32_t datum;
};

// "MSOF": no body; script handler "OnMsgActorObjectForbidHandling".
class CSharedMsgActorObjectForbidHandling final
    : public TObjectMsg<CSharedMsgActorObjectForbidHandling, &CObjectMsgHandlers::OnForbidHandling> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static CMsgScriptName s_ScriptName;
};

// The object event sent: 0 for a null receiver, otherwise what the receiver's handling answers.
int32_t DispatchObjectMessage(CMsgObjectEvent& message, CEntity* sender, CEntity* receiver);

// Gives the object model the three classes for their places in the registration and links the two script
// classes; before RegisterObjectModelClasses.
void InstallInventoryObjectMessages();
