// Script classes and the handlers that bind game objects to them. A script chunk of a bank (kind 1677)
// defines, when it runs, a global table: the script class. Each object that uses the class gets an
// instance table whose metatable is the class table; the engine calls the class's functions with the
// instance as self: the eight events by slot 0 to 7, the messages by the script id of their handler name.
// Every call is protected: an error answers false, goes to the log and leaves the stack as it was.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/behaviors/behavior_services.h"

struct lua_State;
class CEntity;
class CMsg;
class CResourceBank;

// The library's view of a class: its table and the functions it answers, cached by slot.
class CScriptClass {
  public:
    static constexpr int kSlotCount = 96;

    CScriptClass() = default;
    ~CScriptClass() { Unload(); }
    CScriptClass(const CScriptClass&) = delete;
    CScriptClass& operator=(const CScriptClass&) = delete;

    // Finds the global table `name` and names the slots: the events, then every message handler name at
    // its script id. False (the class then has no table) when the global is nil.
    bool Load(lua_State* state, const char* name);
    // Names a free slot and looks the name up in the class table; false when the slot had a name.
    bool RegisterFunction(int slot, const char* name);
    // Pushes the slot's function on the state (the class's or one of its threads) and returns its stack
    // index; -1 (nothing pushed) when it has none.
    int PushFunction(lua_State* state, int slot) const;
    // Whether the slot found a function when it was named.
    bool HasFunction(int slot) const { return slot >= 0 && slot < kSlotCount && slots_[slot].present == 1; }
    // Lets go of the table and the functions and clears the global.
    void Unload();

    bool HasTable() const { return tableRef_ >= 0; }
    int TableRef() const { return tableRef_; }
    int32_t BoundCount() const { return boundCount_; }
    void AddBound(int32_t n) { boundCount_ += n; }
    const char* Name() const { return name_; }

  private:
    struct Slot {
        const char* name = nullptr;
        int32_t present = -1;
        int32_t ref = -1;
    };
    lua_State* state_ = nullptr;
    const char* name_ = nullptr;
    int32_t tableRef_ = -1;
    int32_t boundCount_ = 0;
    int32_t namedSlots_ = 0;
    Slot slots_[kSlotCount];
};

// A handler: one object's instance of a class.
struct CBoundScript {
    CScriptClass* scriptClass = nullptr;
    int32_t instanceRef = -1;
    bool hasEntity = false;
};

// Handlers bound in the whole game, and the limit from which the next bind collects first (384 until the
// script manager starts, then [Script] MaxHandlersBeforeGC).
int32_t BoundScriptHandlerCount();
void SetScriptHandlerLimit(int32_t limit);

// Binds a handler to a class: a new instance table (collecting first when the handlers reach the limit);
// with an owner, the instance's "entity" field holds its entity value. A class without a table binds a
// bare instance, whose calls answer false.
bool BindScriptHandler(CBoundScript& handler, CScriptClass& scriptClass, CEntity* owner);
void UnbindScriptHandler(CBoundScript& handler);
// Pushes the instance table (nil when unbound); its stack index.
int PushScriptInstance(const CBoundScript& handler);
// The event call: the slot's function with self; true when exactly one result came that is neither nil
// nor false. False without a call when the class has no such function.
bool CallScriptBool(const CBoundScript& handler, int slot);
// The message call: the function of the message's handler name with (self, sender or nil, message).
bool CallScriptMessage(const CBoundScript& handler, CEntity* sender, CMsg& message);

// The bank's script chunk of the id, searched through the parent banks; null for id 0 or none.
struct CDataBlockRecord;
CDataBlockRecord* FindScript(const CResourceBank* bank, uint64_t id);
// The chunk's class for the handler name: on first use the chunk runs (in a globals window) and the class
// is made from the global of that name; later uses, whatever their name, give the same class without
// running the chunk again. Without a name the chunk runs every time. Null without a state.
CScriptClass* RunScriptChunkClass(CDataBlockRecord& chunk, const char* name);

// The game's script handlers: binding records of entities, behaviours and the game settings. Installed by
// the script layer at start-up.
CScriptHandlers& GameScriptHandlers();
