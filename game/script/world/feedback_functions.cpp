#include "game/script/world/feedback_functions.h"

#include <iterator>

#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua_compat.h"
#include "game/ai/ai_stimulus.h"
#include "game/ai/manager/ai_manager.h"
#include "game/core/input/input_config.h"
#include "game/lighting/default_character_lights.h"
#include "game/script/script_args.h"
#include "game/script/script_registry.h"

namespace feedback_functions {
namespace {

int SetDefaultCharacterLights(lua_State* L) {
    // Not a table: nothing changes and the arguments stay.
    if (!lua_istable(L, 1)) return 0;
    const float value = oxLuaToFloat(L, 2);
    lua_settop(L, 1);
    ScriptEntityList list;
    ScriptGetEntityListArg(list, L);
    CEntity* lights[kScriptEntityNodeCapacity];
    int32_t count = 0;
    for (const ScriptEntityNode* node = list.first; node; node = node->next)
        lights[count++] = node->entity;
    ReleaseScriptEntityList(list);
    ::SetDefaultCharacterLights(lights, count, value);
    lua_settop(L, 0);
    return 0;
}

int RestoreDefaultCharacterLights(lua_State* L) {
    ::RestoreDefaultCharacterLights();
    lua_settop(L, 0);
    return 0;
}

// The channel bit of a channel number: none for 0, else 1 << (its low five bits), which must name one of
// the channels 9 to 17. False for any other channel.
bool ChannelBit(int32_t channel, uint32_t& bit) {
    bit = channel == 0 ? 0u : 1u << (static_cast<uint32_t>(channel) & 31u);
    return bit == 0 || (bit >= AiStimulusRecord::kFirstChannel && bit <= AiStimulusRecord::kLastChannel);
}

int CreateStimulu(lua_State* L) {
    Mat44 transform;
    int next = 1;
    if (!ScriptGetMatrixArg(transform, next, L, 1)) return 0;
    const int32_t sense = ScriptTruncate(oxLuaToFloat(L, next));
    const int32_t channel = ScriptTruncate(oxLuaToFloat(L, next + 1));
    const float radius = oxLuaToFloat(L, next + 2);
    const float intensity = oxLuaToFloat(L, next + 3);
    const float duration = oxLuaToFloat(L, next + 4);
    const bool onRequest = lua_toboolean(L, next + 5) != 0;
    const float tag = oxLuaToFloat(L, next + 6);
    lua_settop(L, 0);
    uint32_t bit = 0;
    if (sense < AiStimulusRecord::kSight || sense >= AiStimulusRecord::kSenseCount) return 0;
    if (!ChannelBit(channel, bit)) return 0;
    if (!(radius > 0.0f && intensity > 0.0f && duration >= 0.0f && tag >= -1.0f && tag <= 3.0f)) return 0;
    uint32_t flags = bit | AiStimulusRecord::kEmitted;
    if (duration > 0.0f) {
        flags |= AiStimulusRecord::kLasting;
        if (onRequest) flags |= AiStimulusRecord::kOnRequest;
    }
    AiStimulusRecord record;
    ResetPositionUpRecord(record);
    record.position = transform.r[3];
    record.direction = {0.0f, 1.0f, 0.0f, 0.0f};
    record.radius = radius;
    record.intensity = intensity;
    record.duration = duration;
    record.SenseFlags(sense) = flags;
    record.side = static_cast<int32_t>(tag);
    g_AiManager.PostStimulus(record);
    return 0;
}

int LaunchPadVibration(lua_State* L) {
    const int32_t motor = ScriptTruncate(oxLuaToFloat(L, 1));
    const float strength = oxLuaToFloat(L, 2);
    const float hold = oxLuaToFloat(L, 3);
    const float attack = oxLuaToFloat(L, 4);
    const float release = oxLuaToFloat(L, 5);
    lua_settop(L, 0);
    // The game's one input configuration is the pad's; a running rumble is never replaced.
    CInputConfig* pad = GetActiveInputConfig();
    if (!pad || pad->IsRumbling()) return 0;
    // Only the motors' own numbers: any other starts nothing. The vibration option is the pad's to check.
    if (motor == CInputConfig::kMotorBoth || motor == CInputConfig::kMotorLeft ||
        motor == CInputConfig::kMotorRight)
        pad->StartRumble(motor, release, attack, hold, strength);
    return 0;
}

ScriptFunctionRecord s_functions[] = {
    {"SetDefaultCharacterLights", SetDefaultCharacterLights},
    {"RestoreDefaultCharacterLights", RestoreDefaultCharacterLights},
    {"CreateStimulu", CreateStimulu},
    {"LaunchPadVibration", LaunchPadVibration},
};

}  // namespace
}  // namespace feedback_functions

void RegisterFeedbackScriptFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The list links each record at its head: registered last to first, the list reads in table order.
    for (size_t i = std::size(feedback_functions::s_functions); i-- > 0;)
        RegisterScriptFunction(feedback_functions::s_functions[i]);
}
