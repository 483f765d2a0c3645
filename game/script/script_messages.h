// Messages in scripts. Every script-visible message class has a script class of the same name: scripts
// create messages ("CMsgEntHit()" or "CMsgEntHit.new()"), read and write their fields through methods and
// send them with "NotifyEntity"; an entity's script handler receives the messages delivered to it as
// values it does not own.
//
// A script-created message lives in the script heap until the collector frees its value. To keep them
// from piling up, every frame the classes are checked in list order and the first whose live count has
// reached [Script] MaxMessagesBeforeGC forces a full collection.
//
// Main thread only: script calls run inside the script state's execution, and messages sent by scripts
// are delivered before "NotifyEntity" returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/messages/message.h"

#include "engine/script/oxlua_binding.h"

struct lua_State;

// A method of a message class: the arguments after the message are at stack indices 1 and up. It clears
// the stack after reading them, pushes its results and returns their count.
using ScriptMsgMethod = int (*)(lua_State* state, CMsg& message);

struct ScriptMsgMethodEntry {
    const char* name;
    ScriptMsgMethod method;
};

class CScriptClassBinding {
  public:
    // methods: the class's own methods, ended by an entry with a null name ("NotifyEntity" comes first
    // without being listed).
    CScriptClassBinding(const char* className, const CMsgClassInfo& info, const ScriptMsgMethodEntry* methods,
                        size_t size, CMsg* (*construct)(void* memory), uint32_t (*liveCount)());

    // Joins the head of the binding list and of the script class registration list (once; a linked
    // binding stays where it is).
    void Link();

    // Creates the class table (with "new" and a call that constructs) and the values' metatable.
    void Register(lua_State* state, int32_t limit);
    // Pushes the message's value; a value the script owns deletes its message when collected.
    void Push(lua_State* state, CMsg* message, bool owned) const;
    // Forces a full collection when the live count has reached the limit; true when it did.
    bool CollectIfOver(lua_State* state) const;

    const char* ClassName() const { return className_; }
    const CMsgClassInfo& Info() const { return *info_; }
    uint32_t LiveCount() const { return liveCount_(); }
    CScriptClassBinding* Next() const { return next_; }

  private:
    static int Construct(lua_State* state);
    static int Dispatch(lua_State* state);
    static int Collect(lua_State* state);
    static int ToString(lua_State* state);

    const char* className_;
    const CMsgClassInfo* info_;
    const ScriptMsgMethodEntry* methods_;
    size_t size_;
    CMsg* (*construct_)(void* memory);
    uint32_t (*liveCount_)();
    int32_t limit_ = 0;
    CScriptClassBinding* next_ = nullptr;
    bool linked_ = false;
    oxLuaClassRecord record_;
};

// The binding of a message class T (a TMsg) whose default constructor gives its script defaults.
template <class T>
class TScriptMsgBinding : public CScriptClassBinding {
  public:
    TScriptMsgBinding(const char* className, const ScriptMsgMethodEntry* methods)
        : CScriptClassBinding(className, T::s_ClassInfo, methods, sizeof(T), &ConstructIn<CMsg, T>,
                              &T::LiveCount) {}
};

CScriptClassBinding* FirstScriptClassBinding();
// The binding of the message's class; null for classes scripts do not see.
const CScriptClassBinding* FindScriptClassBinding(const CMsgClassInfo& info);

// Registers every binding with the limit. The script layer's module of the message classes calls it when
// the state opens, with [Script] MaxMessagesBeforeGC.
void RegisterScriptMessageClasses(lua_State* state, int32_t limit);
// Start-up: links the bindings of the script-visible message classes in catalogue order, each onto the
// script class registration list ([Script] MaxMessagesBeforeGC is their limit).
void RegisterScriptMessageClassRecords();
// The per-frame pressure check, polled by that module: true when a class forced a collection.
bool CollectScriptMessagesIfOver(lua_State* state);

// Pushes a message for a script handler, as a value the script does not own (nil for a class scripts do
// not see). The value designates the message only until EndScriptMessageArg: a script that keeps it past
// the handler call gets an error instead of a stale message. The end must come after the protected call
// returns, whether or not the script raised: an error unwinds no native frame of the call.
struct ScriptMessageArg {
    void** block = nullptr;  // the value's block, whose first word is cleared at the end
    int ref = 0;             // keeps the value alive until the end
};
void PushScriptMessageArg(lua_State* state, CMsg& message, ScriptMessageArg& arg);
void EndScriptMessageArg(lua_State* state, ScriptMessageArg& arg);

// Argument readers of methods: numbers and numeric strings, anything else 0; booleans true unless the
// argument is absent, nil or false.
float ScriptMsgNumber(lua_State* state, int index);
bool ScriptMsgBool(lua_State* state, int index);
