#include "game/script/world/data_objects.h"

#include <cmath>

#include <lua.h>

#include "engine/script/oxlua_compat.h"
#include "game/postfx/setups/video_setups.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"  // a bank is the anchor of its objects' values
#include "game/script/script_export.h"
#include "game/script/script_proxies.h"
#include "game/script/script_saved_data.h"
#include "game/world/scenario/action_triggers.h"
#include "game/world/scene/anim_path.h"
#include "game/world/scene/position.h"
#include "game/world/zones/zone.h"

namespace {

// Scripts address the first 17 layers only.
constexpr int32_t kScriptLayers = 17;

bool Pushed(lua_State* L, const char* className, void* object, CWeakRefAnchor* anchor) {
    return object && PushScriptProxy(L, className, object, anchor) && !lua_isnil(L, -1);
}

bool FindZoneValue(lua_State* L, CResourceBank* bank, uint64_t id) {
    CZone* zone = FindZone(bank, id);
    return zone && Pushed(L, kZoneProxyClass, static_cast<IScriptZone*>(zone), zone->bank);
}

bool FindPositionValue(lua_State* L, CResourceBank* bank, uint64_t id) {
    CPositionResource* position = FindPositionResource(bank, id);
    return position &&
           Pushed(L, kPositionProxyClass, static_cast<IScriptPosition*>(position), position->bank);
}

bool FindPathValue(lua_State* L, CResourceBank* bank, uint64_t id) {
    CAnimPath* path = FindAnimPath(bank, id);
    return path && Pushed(L, kPathProxyClass, path, path->bank);
}

// A video setup is what the scenario's finder gives; it belongs to the bank the data came from or to one
// of its parents, which outlive it, so the value is anchored at the data's bank.
bool FindVideoSetupValue(lua_State* L, CResourceBank* bank, uint64_t id) {
    const void* setup = ScenarioActions().FindVideoSetup(bank, id);
    return Pushed(L, kVideoSetupProxyClass, const_cast<void*>(setup), bank);
}

// Saved script data names zones, positions and paths by their id and finds them again in the loaded
// banks, first bank first. A zone or position value whose object is no bank resource saves the id 0,
// which finds nothing.
template <class Object, class Value>
uint64_t IdOf(void* object) {
    const auto* resource = dynamic_cast<const Object*>(static_cast<Value*>(object));
    return resource ? resource->id : 0;
}

uint64_t PathId(void* object) {
    return static_cast<CAnimPath*>(object)->id;
}

template <class Object, Object* (*Find)(CResourceBank*, uint64_t)>
void* FindLoaded(uint64_t id) {
    if (id == 0) return nullptr;
    for (int32_t i = 0; i < g_ClusterBankManager.ActiveCount(); ++i)
        if (Object* found = Find(g_ClusterBankManager.ActiveBank(i), id)) return found;
    return nullptr;
}

void PushZone(lua_State* L, void* object) {
    auto* zone = static_cast<CZone*>(object);
    PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(zone), zone->bank);
}

void PushPosition(lua_State* L, void* object) {
    auto* position = static_cast<CPositionResource*>(object);
    PushScriptProxy(L, kPositionProxyClass, static_cast<IScriptPosition*>(position), position->bank);
}

void PushPath(lua_State* L, void* object) {
    auto* path = static_cast<CAnimPath*>(object);
    PushScriptProxy(L, kPathProxyClass, path, path->bank);
}

// The layer argument truncated toward zero; -1 for one outside the scripts' layers.
int32_t ScriptLayer(lua_State* L, int index) {
    const float value = oxLuaToFloat(L, index);
    if (!(value > -1.0f && value < static_cast<float>(kScriptLayers))) return -1;
    return static_cast<int32_t>(std::trunc(value));
}

// A video setup proxy holds the setup as the bank's "VideoSetup" table gave it.
CVideoSetup* AsVideoSetup(void* object) {
    return object ? static_cast<CVideoSetup*>(static_cast<CResource*>(object)) : nullptr;
}

int AssignToScenaricLayer(void* object, lua_State* L) {
    const int32_t layer = ScriptLayer(L, 1);
    const float fade = lua_gettop(L) >= 2 ? oxLuaToFloat(L, 2) : 0.0f;
    lua_settop(L, 0);
    if (layer < 0) return 0;
    g_VideoSetupManager.SetActiveSetup(layer, AsVideoSetup(object), 0, fade);
    return 0;
}

int RemoveFromScenaricLayer(void* object, lua_State* L) {
    const int32_t layer = ScriptLayer(L, 1);
    const float fade = lua_gettop(L) >= 2 ? oxLuaToFloat(L, 2) : -1.0f;
    lua_settop(L, 0);
    bool removed = false;
    if (layer >= 0 && object && g_VideoSetupManager.LayerSetup(layer) == AsVideoSetup(object)) {
        g_VideoSetupManager.SetActiveSetup(layer, nullptr, 0, fade);
        removed = true;
    }
    lua_pushboolean(L, removed);
    return 1;
}

constexpr ScriptProxyMethod kVideoSetupMethods[] = {
    {"AssignToScenaricLayer", &AssignToScenaricLayer},
    {"RemoveFromScenaricLayer", &RemoveFromScenaricLayer},
    {nullptr, nullptr},
};

}  // namespace

void RegisterScriptDataObjects() {
    SetScriptObjectFinder(EScriptObjectKind::Zone, &FindZoneValue);
    SetScriptObjectFinder(EScriptObjectKind::Position, &FindPositionValue);
    SetScriptObjectFinder(EScriptObjectKind::Path, &FindPathValue);
    SetScriptObjectFinder(EScriptObjectKind::VideoSetup, &FindVideoSetupValue);
    SetScriptProxyMethods(kVideoSetupProxyClass, kVideoSetupMethods);
    SetSavedReferenceKind(
        {3, kZoneProxyClass, &IdOf<CZone, IScriptZone>, &FindLoaded<CZone, &FindZone>, &PushZone});
    SetSavedReferenceKind({5, kPositionProxyClass, &IdOf<CPositionResource, IScriptPosition>,
                           &FindLoaded<CPositionResource, &FindPositionResource>, &PushPosition});
    SetSavedReferenceKind({15, kPathProxyClass, &PathId, &FindLoaded<CAnimPath, &FindAnimPath>, &PushPath});
}
