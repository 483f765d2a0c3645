// The script class of the trigger event message: scripts build one, set it on or off and send it to a
// trigger with "NotifyEntity".
#include <lua.h>

#include "game/script/script_messages.h"
#include "game/world/scenario/trigger_scenaric.h"

namespace {

int PushTriggerBool(lua_State* state, bool value) {
    lua_settop(state, 0);
    lua_pushboolean(state, value);
    return 1;
}

int IsOn(lua_State* state, CMsg& message) {
    return PushTriggerBool(state, static_cast<CMsgTriggerScenaricEvent&>(message).value != 0);
}
int IsOff(lua_State* state, CMsg& message) {
    return PushTriggerBool(state, static_cast<CMsgTriggerScenaricEvent&>(message).value == 0);
}
int SetOn(lua_State* state, CMsg& message) {
    static_cast<CMsgTriggerScenaricEvent&>(message).value = 1;
    lua_settop(state, 0);
    return 0;
}
int SetOff(lua_State* state, CMsg& message) {
    static_cast<CMsgTriggerScenaricEvent&>(message).value = 0;
    lua_settop(state, 0);
    return 0;
}

constexpr ScriptMsgMethodEntry kTriggerEventMethods[] = {
    {"IsOn", &IsOn}, {"IsOff", &IsOff}, {"SetOn", &SetOn}, {"SetOff", &SetOff}, {nullptr, nullptr}};

TScriptMsgBinding<CMsgTriggerScenaricEvent> s_triggerEventBinding("CMsgTriggerScenaricEvent",
                                                                  kTriggerEventMethods);

}  // namespace

void LinkTriggerEventScriptClass() {
    s_triggerEventBinding.Link();
}
