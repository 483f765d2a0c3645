// The script classes of the object model's script-visible messages, in catalogue order, with the methods
// scripts use to read and write them. Script positions have z up; the engine's y is up, so a script
// position (x, y, z) is stored as (x, z, -y, 1).
#include <cmath>
#include <cstdio>
#include <cstring>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/resources/banks/resource_bank.h"
#include "game/script/script_args.h"
#include "game/script/script_messages.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"

namespace {

// Must be the same class name that ExportScriptData pushes behaviours under, or
// SetRequiredBehavior would refuse the behaviours a script got from its exported data.
constexpr const char* kBehaviorProxyClass = "CBehaviorProxy";
constexpr size_t kSetTextCapacity = 256;  // 255 characters and the terminating NUL

// Clears the arguments before pushing, so a caller has to read them first. The 1 is the number of
// results handed to Lua.
int PushNumber(lua_State* state, double value) {
    lua_settop(state, 0);
    lua_pushnumber(state, value);
    return 1;
}

// A null text returns no result at all, which a script sees as nil when it assigns the call. The
// text must not be an argument's own string: once the stack is cleared, nothing keeps that string
// from being collected. The callers pass text held by the message, a resource or a literal.
int PushText(lua_State* state, const char* text) {
    lua_settop(state, 0);
    if (!text) return 0;
    lua_pushstring(state, text);
    return 1;
}

// ---- Answers and flags shared by several classes --------------------------------------------------

template <class T, uint8_t T::*Flag>
int SetFlag(lua_State* state, CMsg& message) {
    // The field is a template argument, so each class and flag pair yields a plain function that
    // fits a method table. The static_cast checks nothing: it is right only because a table is
    // bound to the class its functions were made for. The flag is stored as 0 or 1.
    static_cast<T&>(message).*Flag = ScriptMsgBool(state, 1) ? 1 : 0;
    return ScriptReturnNothing(state);
}

// Reads a flag as true for every nonzero value, not just the 1 that SetFlag writes.
template <class T, uint8_t T::*Flag>
int IsFlag(lua_State* state, CMsg& message) {
    return ScriptReturnBool(state, static_cast<T&>(message).*Flag != 0);
}

// One table per class, because the cast inside SetFlag and IsFlag has to match the message. A
// class used here needs a uint8_t field named accepted. The null pair marks the end, as in the
// other tables.
template <class T>
constexpr ScriptMsgMethodEntry kAcceptedMethods[] = {
    {"SetAccepted", &SetFlag<T, &T::accepted>}, {"IsAccepted", &IsFlag<T, &T::accepted>}, {nullptr, nullptr}};

// Shared by the classes that offer scripts no methods of their own. They still get a binding, and
// the lone null pair is a valid empty table.
constexpr ScriptMsgMethodEntry kNoMethods[] = {{nullptr, nullptr}};

// ---- CMsgEntUserDefined ---------------------------------------------------------------------------

// The parameter of a 1-based index (truncated), or null outside 1 to 5.
float* UserParam(lua_State* state, CMsg& message) {
    // An index of 2.7 becomes 2 and gives params[1]; 0.9 becomes 0 and gives null, as does 6.
    // Callers must handle the null.
    const int index = oxLuaToInt(state, 1);
    auto& user = static_cast<CMsgEntUserDefined&>(message);
    return index >= 1 && index <= 5 ? &user.params[index - 1] : nullptr;
}

// Answers the value the parameter had before, so a script can change it and restore it later. With
// an index outside the range nothing is written and the answer is 0, which looks the same as a
// parameter that held 0. Both arguments are read before PushNumber clears the stack.
int SetParam(lua_State* state, CMsg& message) {
    float* param = UserParam(state, message);
    const float value = ScriptMsgNumber(state, 2);
    float previous = 0.0f;
    if (param) {
        previous = *param;
        *param = value;
    }
    return PushNumber(state, previous);
}

// Answers 0 for an index outside the range, so a script cannot tell that from a stored 0.
int GetParam(lua_State* state, CMsg& message) {
    const float* param = UserParam(state, message);
    return PushNumber(state, param ? *param : 0.0f);
}

// ---- CMsgEntCustom --------------------------------------------------------------------------------

// A script value as text: nil "(nil)", booleans "true" / "false", whole numbers "%d", others "%f",
// strings as they are, anything else its type name and address.
void ArgToText(lua_State* state, int index, char* out, size_t size) {
    switch (lua_type(state, index)) {
        case LUA_TNIL:
            std::snprintf(out, size, "(nil)");
            break;
        case LUA_TBOOLEAN:
            std::snprintf(out, size, "%s", lua_toboolean(state, index) ? "true" : "false");
            break;
        case LUA_TNUMBER: {
            // The value goes through a float, so whole numbers above 16777216 may be rounded:
            // 16777217 comes out as 16777216.
            const float value = oxLuaToFloat(state, index);
            // The size test must come before the cast to int, which is undefined for values int
            // cannot hold. So 3 gives "3", 0.5 gives "0.500000", and 3000000000 is whole but too
            // large and gives "3000000000.000000". Infinity fails the size test and NaN fails the
            // equality, so both are printed by "%f".
            if (value == std::trunc(value) && std::fabs(value) < 2147483648.0f)
                std::snprintf(out, size, "%d", static_cast<int>(value));
            else
                std::snprintf(out, size, "%f", value);
            break;
        }
        case LUA_TSTRING:
            std::snprintf(out, size, "%s", lua_tostring(state, index));
            break;
        default:
            std::snprintf(out, size, "%s: %p", luaL_typename(state, index), lua_topointer(state, index));
            break;
    }
}

// Concatenates the arguments' texts and parses them as the new parameter string. Texts beyond 255
// characters are cut, with a warning: the arguments come from level scripts.
int Set(lua_State* state, CMsg& message) {
    // The arguments are joined with nothing between them: Set("a", 1) gives "a1". A script has to
    // supply the separators the parameter string needs inside its own texts.
    char text[kSetTextCapacity];
    size_t length = 0;
    bool cut = false;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        // Enough for the longest number: the largest float printed with "%f" takes 39 digits, a
        // point and 6 decimals, 47 characters with a minus sign.
        char formatted[64];
        size_t pieceLength = 0;
        // The type is tested first because lua_tolstring also accepts numbers and would turn them
        // into strings in Lua's own format, bypassing ArgToText. Real strings are used directly,
        // so they are not held to the 64 bytes of the local buffer.
        const char* piece =
            lua_type(state, i) == LUA_TSTRING ? lua_tolstring(state, i, &pieceLength) : nullptr;
        if (!piece) {
            ArgToText(state, i, formatted, sizeof formatted);
            piece = formatted;
            pieceLength = std::strlen(formatted);
        }
        // length never passes 255, so this unsigned subtraction cannot wrap. After a text of 200
        // characters the room is 55: a second one of 100 is cut to 55, and any later argument that
        // is not empty adds nothing but still counts as cut.
        const size_t room = sizeof text - 1 - length;
        if (pieceLength > room) {
            pieceLength = room;
            cut = true;
        }
        std::memcpy(text + length, piece, pieceLength);
        length += pieceLength;
    }
    // There is always a place for the terminator, since the pieces fill at most 255 of the 256
    // bytes.
    text[length] = '\0';
    if (cut)
        g_oxLua.Error("CMsgEntCustom:Set: parameter text cut to %u characters", unsigned(sizeof text - 1));
    // The text is parsed even when it was cut, so the last parameter may arrive shortened or be
    // missing.
    static_cast<CMsgEntCustom&>(message).params.Parse(text);
    return ScriptReturnNothing(state);
}

// Answers the name part of the parameter string, or no result when Name gives null.
int GetId(lua_State* state, CMsg& message) {
    return PushText(state, static_cast<CMsgEntCustom&>(message).params.Name());
}

int GetNumParams(lua_State* state, CMsg& message) {
    return PushNumber(state, static_cast<CMsgEntCustom&>(message).params.Count());
}

// The pair of a 1-based index; null outside the pairs.
const CParamString::Pair* CustomPair(lua_State* state, CMsg& message) {
    // With three pairs, the script's indices 1 to 3 reach GetPair(0) to GetPair(2), while 0 and 4
    // give null. The test for at least 1 comes before the unsigned cast, so a negative index is
    // refused as such. The pointer leads into the message's own parameters and is meant for use at
    // once, before another Set replaces them.
    const CParamString& params = static_cast<CMsgEntCustom&>(message).params;
    const int index = oxLuaToInt(state, 1);
    return index >= 1 && static_cast<uint32_t>(index) <= params.Count() ? &params.GetPair(index - 1)
                                                                        : nullptr;
}

// An index outside the pairs returns no result instead of raising an error, so a script can walk
// the pairs until it gets nil.
int GetParamName(lua_State* state, CMsg& message) {
    const CParamString::Pair* pair = CustomPair(state, message);
    return PushText(state, pair ? pair->key : nullptr);
}

int GetParamValue(lua_State* state, CMsg& message) {
    const CParamString::Pair* pair = CustomPair(state, message);
    return PushText(state, pair ? pair->value : nullptr);
}

// Common to the presence test and the getter, so the two agree on what counts as present.
// lua_tostring also takes a number as key, so 5 looks up "5"; nil or a table gives a null key,
// which is treated as not found.
const char* NamedValue(lua_State* state, CMsg& message) {
    const char* key = lua_tostring(state, 1);
    return key ? static_cast<CMsgEntCustom&>(message).params.GetValue(key) : nullptr;
}

int IsNamedParamPresent(lua_State* state, CMsg& message) {
    return ScriptReturnBool(state, NamedValue(state, message) != nullptr);
}

int GetNamedParamValue(lua_State* state, CMsg& message) {
    return PushText(state, NamedValue(state, message));
}

// ---- CMsgEntHit -----------------------------------------------------------------------------------

int GetType(lua_State* state, CMsg& message) {
    return PushNumber(state, static_cast<CMsgEntHit&>(message).damage.damageType);
}

int GetDamage(lua_State* state, CMsg& message) {
    return PushNumber(state, static_cast<CMsgEntHit&>(message).damage.damageValue);
}

// The message keeps only a hash of the part that was hit, so the script's name is hashed in the
// same way and the two numbers are compared. The hash function here must therefore match the one
// that filled hitPartId. An argument that is no text answers false.
int IsHitBodyNamed(lua_State* state, CMsg& message) {
    size_t length = 0;
    const char* name = lua_tolstring(state, 1, &length);
    const bool named = name && HashStringUpper64(name, static_cast<int32_t>(length)) ==
                                   static_cast<CMsgEntHit&>(message).hitPartId;
    return ScriptReturnBool(state, named);
}

// ---- CMsgEntTriggerScenaric -----------------------------------------------------------------------

int IsOff(lua_State* state, CMsg& message) {
    // The negation of IsOn below, written out because IsFlag can only test for a nonzero flag.
    return ScriptReturnBool(state, !static_cast<CMsgEntTriggerScenaric&>(message).on);
}

// ---- CMsgEntFissureGotoPos ------------------------------------------------------------------------

int SetPositionToGo(lua_State* state, CMsg& message) {
    // A script position of (1, 2, 3) is stored as (1, 3, -2, 1). The three getters below undo this
    // swap, so a change to the mapping has to be made in all of them together.
    const float x = ScriptMsgNumber(state, 1);
    const float y = ScriptMsgNumber(state, 2);
    const float z = ScriptMsgNumber(state, 3);
    static_cast<CMsgEntFissureGotoPos&>(message).positionToGo = {x, z, -y, 1.0f};
    return ScriptReturnNothing(state);
}

const Vec4& PositionToGo(CMsg& message) {
    return static_cast<CMsgEntFissureGotoPos&>(message).positionToGo;
}
int GetPositionToGoX(lua_State* state, CMsg& message) {
    return PushNumber(state, PositionToGo(message).x);
}
int GetPositionToGoY(lua_State* state, CMsg& message) {
    // Script y is the negated engine z: the stored -2 from SetPositionToGo(1, 2, 3) comes back as
    // 2.
    return PushNumber(state, -PositionToGo(message).z);
}
int GetPositionToGoZ(lua_State* state, CMsg& message) {
    // Script z is the engine's height: the stored y of 3 comes back as 3, without a change of
    // sign.
    return PushNumber(state, PositionToGo(message).y);
}

// ---- CMsgEntDie, CMsgVehiculeOffTheRoad -------------------------------------

int GetDeathType(lua_State* state, CMsg& message) {
    return PushNumber(state, static_cast<CMsgEntDie&>(message).deathType);
}

int GetDistanceToTheRoad(lua_State* state, CMsg& message) {
    return PushNumber(state, static_cast<CMsgVehiculeOffTheRoad&>(message).distanceToTheRoad);
}

// ---- CMsgNPCAttack --------------------------------------------------------------------------------

int GetTargetEntity(lua_State* state, CMsg& message) {
    // The stack is cleared before the push, so the proxy, or nil when there is no target, is the
    // single result.
    lua_settop(state, 0);
    PushEntityProxy(state, static_cast<CMsgNPCAttack&>(message).GetTargetEntity());
    return 1;
}

int SetTargetEntity(lua_State* state, CMsg& message) {
    // Any other type raises a Lua error, and luaL_typerror does not return, so the target stays as
    // it was. An explicit nil passes and stands for no target, but a call without an argument is
    // refused, since an absent argument is not nil to lua_isnil.
    if (!IsScriptProxy(state, 1, kEntityProxyClass) && !lua_isnil(state, 1))
        return luaL_typerror(state, 1, kEntityProxyClass);
    CEntity* target = ToEntityProxy(state, 1);
    static_cast<CMsgNPCAttack&>(message).target.Assign(target);
    return ScriptReturnNothing(state);
}

int GetRequiredBehavior(lua_State* state, CMsg& message) {
    lua_settop(state, 0);
    // The behaviour's bank goes along as the anchor of the script value. It is read only when
    // there is a behaviour, because the field may be null.
    CBehavior* behavior = static_cast<CMsgNPCAttack&>(message).requiredBehavior;
    PushScriptProxy(state, kBehaviorProxyClass, behavior, behavior ? behavior->bank : nullptr);
    return 1;
}

int SetRequiredBehavior(lua_State* state, CMsg& message) {
    // The class test has to come before the cast below, which trusts the proxy's pointer to be a
    // CBehavior. As with SetTargetEntity, nil is accepted and a missing argument is an error.
    if (!IsScriptProxy(state, 1, kBehaviorProxyClass) && !lua_isnil(state, 1))
        return luaL_typerror(state, 1, kBehaviorProxyClass);
    auto* behavior = static_cast<CBehavior*>(ToScriptProxy(state, 1, kBehaviorProxyClass));
    static_cast<CMsgNPCAttack&>(message).requiredBehavior = behavior;
    return ScriptReturnNothing(state);
}

// The accepted pair is repeated here because a class is bound to a single table and
// kAcceptedMethods cannot be extended. The last three flags have a setter only: a script can set
// them but not read them back.
constexpr ScriptMsgMethodEntry kNPCAttackMethods[] = {
    {"SetAccepted", &SetFlag<CMsgNPCAttack, &CMsgNPCAttack::accepted>},
    {"IsAccepted", &IsFlag<CMsgNPCAttack, &CMsgNPCAttack::accepted>},
    {"GetTargetEntity", &GetTargetEntity},
    {"SetTargetEntity", &SetTargetEntity},
    {"GetRequiredBehavior", &GetRequiredBehavior},
    {"SetRequiredBehavior", &SetRequiredBehavior},
    {"SetIgnoreAiPerception", &SetFlag<CMsgNPCAttack, &CMsgNPCAttack::ignoreAiPerception>},
    {"SetCheatUntilFirstPerception", &SetFlag<CMsgNPCAttack, &CMsgNPCAttack::cheatUntilFirstPerception>},
    {"SetLockedByScript", &SetFlag<CMsgNPCAttack, &CMsgNPCAttack::lockedByScript>},
    {nullptr, nullptr},
};

// ---- CMsgEntCellPhoneOutgoingCall -----------------------------------------------------------------

// Contacts are bank objects: the reference designates the contact's resource, whose name is its id.
int IsAKnownContact(lua_State* state, CMsg& message) {
    // Scripts can use this to tell a real contact from the placeholder text that GetContactId
    // answers.
    return ScriptReturnBool(state,
                            static_cast<CMsgEntCellPhoneOutgoingCall&>(message).contact.value != nullptr);
}

int GetContactId(lua_State* state, CMsg& message) {
    // Without a contact the answer is the text "no_one" and not nil, so a script that tests the id
    // for nil would take every call for a known contact. The cast relies on the reference
    // designating a CResource.
    const auto* contact =
        static_cast<const CResource*>(static_cast<CMsgEntCellPhoneOutgoingCall&>(message).contact.value);
    return PushText(state, contact ? contact->name : "no_one");
}

int GetNumber(lua_State* state, CMsg& message) {
    // The number is handed over as text, so leading zeros survive.
    return PushText(state, static_cast<CMsgEntCellPhoneOutgoingCall&>(message).number);
}

// ---- CMsgActInfoHeroAction --------------------------------------------------------------------------

int GetActionId(lua_State* state, CMsg& message) {
    return PushNumber(state, static_cast<CMsgActInfoHeroAction&>(message).actionId);
}

// ---- The bindings, in catalogue order -------------------------------------------------------------

constexpr ScriptMsgMethodEntry kUserDefinedMethods[] = {
    {"SetParam", &SetParam}, {"GetParam", &GetParam}, {nullptr, nullptr}};
// The names in these tables are what level scripts call, so renaming an entry breaks the scripts
// that use it, whatever the C++ function is called.
constexpr ScriptMsgMethodEntry kCustomMethods[] = {
    {"Set", &Set},
    {"GetId", &GetId},
    {"GetNumParams", &GetNumParams},
    {"GetParamName", &GetParamName},
    {"GetParamValue", &GetParamValue},
    {"IsNamedParamPresent", &IsNamedParamPresent},
    {"GetNamedParamValue", &GetNamedParamValue},
    {nullptr, nullptr},
};
// Getters only: a script can inspect a hit but cannot change its damage through these methods.
constexpr ScriptMsgMethodEntry kHitMethods[] = {{"GetType", &GetType},
                                                {"GetDamage", &GetDamage},
                                                {"IsHitBodyNamed", &IsHitBodyNamed},
                                                {nullptr, nullptr}};
constexpr ScriptMsgMethodEntry kTriggerMethods[] = {
    {"IsOn", &IsFlag<CMsgEntTriggerScenaric, &CMsgEntTriggerScenaric::on>},
    {"IsOff", &IsOff},
    {nullptr, nullptr}};
// The position is set in one call but read one coordinate at a time, each getter returning a
// single number.
constexpr ScriptMsgMethodEntry kGotoPosMethods[] = {{"SetPositionToGo", &SetPositionToGo},
                                                    {"GetPositionToGoX", &GetPositionToGoX},
                                                    {"GetPositionToGoY", &GetPositionToGoY},
                                                    {"GetPositionToGoZ", &GetPositionToGoZ},
                                                    {nullptr, nullptr}};
constexpr ScriptMsgMethodEntry kDieMethods[] = {{"GetDeathType", &GetDeathType}, {nullptr, nullptr}};
constexpr ScriptMsgMethodEntry kOffTheRoadMethods[] = {{"GetDistanceToTheRoad", &GetDistanceToTheRoad},
                                                       {nullptr, nullptr}};
constexpr ScriptMsgMethodEntry kCellPhoneMethods[] = {{"IsAKnownContact", &IsAKnownContact},
                                                      {"GetContactId", &GetContactId},
                                                      {"GetNumber", &GetNumber},
                                                      {nullptr, nullptr}};

constexpr ScriptMsgMethodEntry kInfoHeroActionMethods[] = {{"GetActionId", &GetActionId}, {nullptr, nullptr}};

// The script-visible classes in catalogue order, the order their bindings join the binding list.
#define ZORVA_SCRIPT_MSGS(X)                                                    \
    X(CMsgEntUserDefined, kUserDefinedMethods)                                  \
    X(CMsgEntCustom, kCustomMethods)                                            \
    X(CMsgEntHit, kHitMethods)                                                  \
    X(CMsgEntBehaviorFinished, kNoMethods)                                      \
    X(CMsgEntExitDeathZone, kNoMethods)                                         \
    X(CMsgEntTriggerScenaric, kTriggerMethods)                                  \
    X(CMsgEntPathFinished, kNoMethods)                                          \
    X(CMsgEntFissureAskCatch, kNoMethods)                                       \
    X(CMsgEntFissureCatch, kNoMethods)                                          \
    X(CMsgEntFissureRelease, kNoMethods)                                        \
    X(CMsgEntFissureGotoPos, kGotoPosMethods)                                   \
    X(CMsgEntFissureTakeFireDemo, kNoMethods)                                   \
    X(CMsgEntFissureNPCCatch, kAcceptedMethods<CMsgEntFissureNPCCatch>)         \
    X(CMsgEntFissureHeroCatch, kAcceptedMethods<CMsgEntFissureHeroCatch>)       \
    X(CMsgEntExitShaderZZone, kNoMethods)                                       \
    X(CMsgEntGoInShaderZZone, kNoMethods)                                       \
    X(CMsgEntUnTouchShaderZ, kNoMethods)                                        \
    X(CMsgEntTouchShaderZ, kNoMethods)                                          \
    X(CMsgEntEnterCinematic, kNoMethods)                                        \
    X(CMsgEntLeaveCinematic, kNoMethods)                                        \
    X(CMsgEntEnterLayerCinematic, kNoMethods)                                   \
    X(CMsgEntLeaveLayerCinematic, kNoMethods)                                   \
    X(CMsgEntCarriedBegin, kNoMethods)                                          \
    X(CMsgEntCarriedEnd, kNoMethods)                                            \
    X(CMsgEntCarryBegin, kNoMethods)                                            \
    X(CMsgEntCarryEnd, kNoMethods)                                              \
    X(CMsgEntDie, kDieMethods)                                                  \
    X(CMsgNPCAttack, kNPCAttackMethods)                                         \
    X(CMsgNPCInspect, kAcceptedMethods<CMsgNPCInspect>)                         \
    X(CMsgEntForbidHandling, kNoMethods)                                        \
    X(CMsgEntAllowHandling, kNoMethods)                                         \
    X(CMsgNPCGuard, kAcceptedMethods<CMsgNPCGuard>)                             \
    X(CMsgNPCSpawn, kAcceptedMethods<CMsgNPCSpawn>)                             \
    X(CMsgNPCAttackHeroInFissure, kAcceptedMethods<CMsgNPCAttackHeroInFissure>) \
    X(CMsgVehiculeOffTheRoad, kOffTheRoadMethods)                               \
    X(CMsgVehiculeSpeedConsignReached, kNoMethods)                              \
    X(CMsgVehiculeStuck, kNoMethods)                                            \
    X(CMsgVehiculeBesideFollowedVehicule, kNoMethods)                           \
    X(CMsgVehiculeDestroidObstacle, kNoMethods)                                 \
    X(CMsgVehiculeObstacleOnField, kNoMethods)                                  \
    X(CMsgVehicleAskDrivingBhvAfterSwicth, kNoMethods)                          \
    X(CMsgVehicleAskInVehicleBhvAfterSwitch, kNoMethods)                        \
    X(CMsgVehicleExit, kNoMethods)                                              \
    X(CMsgDigicodeSuccess, kNoMethods)                                          \
    X(CMsgDigicodeFailure, kNoMethods)                                          \
    X(CMsgDigicodeWiresSuccess, kNoMethods)                                     \
    X(CMsgCountdownEnd, kNoMethods)                                             \
    X(CMsgEntityCloud, kNoMethods)                                              \
    X(CMsgEntityCloudFinished, kNoMethods)                                      \
    X(CMsgSymbolProjected, kNoMethods)                                          \
    X(CMsgEntCellPhoneOutgoingCall, kCellPhoneMethods)                          \
    X(CMsgHeroDamageAcidInEyesNotify, kNoMethods)                               \
    X(CMsgActProjected, kNoMethods)                                             \
    X(CMsgActVampireZCatch, kNoMethods)                                         \
    X(CMsgActInfoHeroAction, kInfoHeroActionMethods)

// Makes one static binding object per list entry, for example s_bindingCMsgEntHit with the script
// name "CMsgEntHit". The name is the text of the C++ class name, so renaming a class also renames
// it for scripts.
#define ZORVA_SCRIPT_MSG_BINDING(Class, methods) TScriptMsgBinding<Class> s_binding##Class(#Class, methods);
ZORVA_SCRIPT_MSGS(ZORVA_SCRIPT_MSG_BINDING)
#undef ZORVA_SCRIPT_MSG_BINDING

}  // namespace

// Walks the binding list from its head and passes the same limit to each class. The records have
// to be linked before this runs: a class that is not in the list gets no registration and no
// error.
void RegisterScriptMessageClasses(lua_State* state, int32_t limit) {
    for (CScriptClassBinding* binding = FirstScriptClassBinding(); binding; binding = binding->Next())
        binding->Register(state, limit);
}

// Stops at the first binding that answers true, so those behind it are not asked in this call and
// get their turn in a later one.
bool CollectScriptMessagesIfOver(lua_State* state) {
    for (const CScriptClassBinding* binding = FirstScriptClassBinding(); binding; binding = binding->Next())
        if (binding->CollectIfOver(state)) return true;
    return false;
}

// Links the bindings explicitly, in the order of the list. Objects and links are expanded from the
// same macro list, so a new message class needs just one entry there, and none can be defined
// without also being linked.
void RegisterScriptMessageClassRecords() {
#define ZORVA_SCRIPT_MSG_LINK(Class, methods) s_binding##Class.Link();
    ZORVA_SCRIPT_MSGS(ZORVA_SCRIPT_MSG_LINK)
#undef ZORVA_SCRIPT_MSG_LINK
}
