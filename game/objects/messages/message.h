// Messages: small polymorphic objects a sender builds (as a rule on its stack), fills and hands to one
// receiving entity, which handles them at once on the calling thread. Each class is described by a static
// CMsgClassInfo naming the entity and behaviour families it is meant for and, for the classes scripts see,
// the script handler that receives it. The receiver's CEntity::HandleMessage decides who handles it.
//
// Every class names two handlers through thunks: plain functions that call the receiver's own virtual
// handler for that class, so the receiver's override runs. A non-zero answer means handled.
#pragma once

#include <cstdint>

#include "game/objects/registry/class_registry.h"

class CMsg;

using EntityMsgThunk = int32_t (*)(CEntity& receiver, CEntity* sender, CMsg& message);
using BehaviorMsgThunk = int32_t (*)(CBehavior& receiver, CEntity* sender, CMsg& message);

class CMsg {
  public:
    virtual ~CMsg() = default;
    virtual const CMsgClassInfo& GetClassInfo() const = 0;
    // Pushes the message on a script state's stack as an object the script does not own. Reached only
    // for classes whose record names a script handler; the others have nothing to push.
    virtual void PushToScript(void* scriptState) { (void)scriptState; }
    // Delivers the message to the receiver: 0 for a null receiver or when nobody handled it.
    virtual int32_t Dispatch(CEntity* sender, CEntity* receiver) = 0;
    int32_t Send(CEntity* sender, CEntity* receiver) { return Dispatch(sender, receiver); }

  protected:
    CMsg() = default;
    CMsg(const CMsg&) = default;
    CMsg& operator=(const CMsg&) = default;
};

// The common delivery step of every class: the receiver's HandleMessage with the class's two thunks.
int32_t DeliverMessage(CEntity* sender, CEntity* receiver, CMsg& message, EntityMsgThunk entityHandler,
                       BehaviorMsgThunk behaviorHandler);

// The base of a concrete message class. Derived supplies `static CMsgClassInfo s_ClassInfo` and the two
// thunks `EntityThunk` and `BehaviorThunk`; this base counts the class's live instances (read by the
// script binding to decide when to collect garbage).
template <class Derived>
class TMsg : public CMsg {
  public:
    TMsg() { ++s_live; }
    TMsg(const TMsg& other) : CMsg(other) { ++s_live; }
    TMsg& operator=(const TMsg&) = default;
    ~TMsg() override { --s_live; }

    const CMsgClassInfo& GetClassInfo() const override { return Derived::s_ClassInfo; }
    int32_t Dispatch(CEntity* sender, CEntity* receiver) override {
        return DeliverMessage(sender, receiver, *this, &Derived::EntityThunk, &Derived::BehaviorThunk);
    }

    static uint32_t LiveCount() { return s_live; }

  private:
    static inline uint32_t s_live = 0;
};
