/*
 * Turns the typed values set on a script binding into Lua values and stores them under their keys
 * in a table or the globals. ExportScriptData walks the pairs and PushValue picks a reader by type
 * code; ids of entities and behaviours go to the world, ids of other objects to the finder table.
 * The callers count on one stack rule: true means one new value on top, false means nothing was
 * added, so the key can be skipped. A finder installed from outside must be in place before the
 * export that needs it. ClearExportedScriptData walks the same node to empty the globals again.
 */
#include "game/script/script_export.h"

#include <cstring>

#include <lua.h>

#include "engine/platform/xmb/xmb_readers.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/motions/curve.h"
#include "game/resources/banks/resource_bank.h"  // a bank is the anchor of its objects' values
#include "game/resources/banks/type_table.h"
#include "game/script/proxies/color_proxy.h"
#include "game/script/script_proxies.h"

namespace {

// The numbers are read from the data's code nodes, so an existing one cannot be changed without
// changing the data. A code with no entry here, such as 9 or 13, reaches the default of PushValue
// and drops its key.
enum : int32_t {
    kValueBool = 0,
    kValueNumber = 1,
    kValueEntity = 2,
    kValueBehavior = 4,
    kValueText = 6,
    kValueText2 = 7,
    kValueEntities = 8,
    kValueColor = 10,
    // Values of the data objects that are not entities.
    kValueZone = 3,
    kValuePosition = 5,
    kValueCurve = 11,
    kValuePositions = 12,
    kValueZones = 14,
    kValuePath = 15,
    kValueVideoSetup = 17,
    kValueTipsStack = 22,
    kValueCellPhoneCall = 18,
    kValueBehaviors = 16,
    kValueBools = 19,
    kValueNumbers = 20,
    kValueTexts = 21,
};

// The text of a node; null when it holds none.
const char* Text(const oxXMBNode& node) {
    // The type is tested before the cast, so a number stored under a text code gives null instead
    // of having its bytes read as characters.
    if (node.GetType() != kXmbString || !node.HasValue()) return nullptr;
    return reinterpret_cast<const char*>(node.IsArray() ? node.GetData() : node.GetValue());
}

// A nil from PushEntityProxy is popped and counts as not found. Left on the stack, it would break
// the rule that false adds nothing, and PushArray would then store into the wrong slot.
bool PushEntity(lua_State* L, CResourceBank* bank, uint64_t id) {
    CEntity* entity = id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
    if (!entity) return false;
    PushEntityProxy(L, entity);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// May answer false with a nil still on the stack; PushScriptObjectById restores the top, so call
// it through there. The dynamic_cast turns an object of another type under this id into a miss.
bool FindCurve(lua_State* L, CResourceBank* bank, uint64_t id) {
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    auto* curve = id ? dynamic_cast<CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, id)) : nullptr;
    return curve && PushScriptProxy(L, kCurveProxyClass, curve, curve->bank) && !lua_isnil(L, -1);
}

// The proxy holds the interface pointer, while the bank that anchors it comes from the resource.
// The resource is read only after the cast succeeded, which a null resource cannot do, so the
// order of the conditions matters.
bool FindTipsStack(lua_State* L, CResourceBank* bank, uint64_t id) {
    constexpr size_t kTipsTable = static_cast<size_t>(TypeTableIndex("TipsStack"));
    CResource* resource = id ? CResourceBank::FindTypeObject(bank, kTipsTable, id) : nullptr;
    auto* stack = dynamic_cast<IScriptTipsStack*>(resource);
    return stack && PushScriptProxy(L, kTipsStackProxyClass, stack, resource->bank) && !lua_isnil(L, -1);
}

// Indexed by EScriptObjectKind, so the entries must follow the enum's order: the curve finder at
// 2, the tips stack finder at 5. CellPhoneCall, at 6, has no initialiser and starts as null like
// the other kinds without a finder.
ScriptObjectFinder s_finders[static_cast<size_t>(EScriptObjectKind::Count)] = {
    nullptr, nullptr, &FindCurve, nullptr, nullptr, &FindTipsStack};

// An object value: false, with nothing pushed, for a node without an id or an object not found.
bool PushObject(lua_State* L, EScriptObjectKind kind, CResourceBank* bank, const oxXMBNode& value) {
    return value.HasValue() && PushScriptObjectById(L, kind, bank, value.GetUInt64());
}

// A behaviour is found by the id its bank lists it under.
bool PushBehavior(lua_State* L, CResourceBank* bank, uint64_t id) {
    CBehavior* behavior = id ? EntityWorld().FindBehavior(bank, id) : nullptr;
    if (!behavior) return false;
    PushScriptProxy(L, "CBehaviorProxy", behavior, behavior->bank);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Reads element i of an array node, or the node itself when it is no array.
template <class Read>
void PushArray(lua_State* L, const oxXMBNode& node, Read read) {
    // A failed element leaves a hole instead of moving the later ones down: of three ids with the
    // second not found, only keys 1 and 3 are set, so scripts cannot rely on the table's length.
    // The reader must push exactly one value when it answers true, since lua_rawseti pops one and
    // expects the table just below it. A node that is no array gives an empty table.
    lua_newtable(L);
    const int32_t count = node.IsArray() ? node.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i)
        if (read(node.GetArrayItem(i))) lua_rawseti(L, -2, i + 1);
}

// Pushes the value for the code; false (nothing pushed) when there is none.
bool PushValue(lua_State* L, int32_t code, const oxXMBNode& value, CResourceBank* bank) {
    // Booleans and numbers without a value still push false or 0, so their key is set. Object
    // codes without a value answer false and their key is skipped.
    switch (code) {
        case kValueBool:
            lua_pushboolean(L, value.HasValue() && value.GetInt32() != 0);
            return true;
        case kValueNumber:
            oxLuaPushFloat(L, value.HasValue() ? value.GetFloat() : 0.0f);
            return true;
        case kValueEntity:
            return value.HasValue() && PushEntity(L, bank, value.GetUInt64());
        case kValueBehavior:
            return value.HasValue() && PushBehavior(L, bank, value.GetUInt64());
        case kValueText:
        case kValueText2:
            // A missing text pushes nil and answers true, so the key is assigned nil, which
            // overwrites a value already there. An object that is not found leaves such a value
            // alone.
            if (const char* text = Text(value))
                lua_pushstring(L, text);
            else
                lua_pushnil(L);
            return true;
        case kValueColor: {
            // A node without components is opaque black.
            const float rgba[4] = {XmbReadFloat(value, "X", 0.0f), XmbReadFloat(value, "Y", 0.0f),
                                   XmbReadFloat(value, "Z", 0.0f), XmbReadFloat(value, "W", 1.0f)};
            return PushNewColor(L, rgba);
        }
        case kValueEntities:
            PushArray(L, value, [&](const oxXMBNode& item) { return PushEntity(L, bank, item.GetUInt64()); });
            return true;
        case kValueZone:
            return PushObject(L, EScriptObjectKind::Zone, bank, value);
        case kValuePosition:
            return PushObject(L, EScriptObjectKind::Position, bank, value);
        case kValueCurve:
            return PushObject(L, EScriptObjectKind::Curve, bank, value);
        case kValuePath:
            return PushObject(L, EScriptObjectKind::Path, bank, value);
        case kValueVideoSetup:
            return PushObject(L, EScriptObjectKind::VideoSetup, bank, value);
        case kValueTipsStack:
            return PushObject(L, EScriptObjectKind::TipsStack, bank, value);
        case kValueCellPhoneCall:
            return PushObject(L, EScriptObjectKind::CellPhoneCall, bank, value);
        case kValuePositions:
        case kValueZones: {
            const auto kind = code == kValueZones ? EScriptObjectKind::Zone : EScriptObjectKind::Position;
            PushArray(L, value, [&](const oxXMBNode& item) { return PushObject(L, kind, bank, item); });
            return true;
        }
        case kValueBehaviors:
            PushArray(L, value,
                      [&](const oxXMBNode& item) { return PushBehavior(L, bank, item.GetUInt64()); });
            return true;
        case kValueBools:
            PushArray(L, value, [&](const oxXMBNode& item) {
                lua_pushboolean(L, item.GetInt32() != 0);
                return true;
            });
            return true;
        case kValueNumbers:
            PushArray(L, value, [&](const oxXMBNode& item) {
                oxLuaPushFloat(L, item.GetFloat());
                return true;
            });
            return true;
        case kValueTexts:
            PushArray(L, value, [&](const oxXMBNode& item) {
                const char* text = Text(item);
                if (text) lua_pushstring(L, text);
                return text != nullptr;
            });
            return true;
        default:
            return false;
    }
}

}  // namespace

void SetScriptObjectFinder(EScriptObjectKind kind, ScriptObjectFinder finder) {
    // Replaces the finder in place; passing null switches the kind off, and its keys are then
    // dropped.
    if (kind < EScriptObjectKind::Count) s_finders[static_cast<size_t>(kind)] = finder;
}

ScriptObjectFinder GetScriptObjectFinder(EScriptObjectKind kind) {
    return kind < EScriptObjectKind::Count ? s_finders[static_cast<size_t>(kind)] : nullptr;
}

bool PushScriptObjectById(lua_State* L, EScriptObjectKind kind, CResourceBank* bank, uint64_t id) {
    if (kind >= EScriptObjectKind::Count || id == 0) return false;
    const ScriptObjectFinder finder = s_finders[static_cast<size_t>(kind)];
    if (!finder) return false;
    // The top is noted before the finder runs, so whatever a failing finder left behind, such as a
    // nil proxy, is removed.
    const int top = lua_gettop(L);
    if (finder(L, bank, id)) return true;
    lua_settop(L, top);
    return false;
}

void ExportScriptData(lua_State* L, const oxXMBNode& data, CResourceBank* bank, int target) {
    if (!L) return;
    // Integer division ignores an odd last child: five children make two pairs, and the fifth is
    // never read.
    const int32_t pairs = data.GetChildCount() / 2;
    for (int32_t i = 0; i < pairs; ++i) {
        const oxXMBNode codeNode = data.GetChild(2 * i);
        const oxXMBNode value = data.GetChild(2 * i + 1);
        // A code node without a value counts as code 0, a boolean.
        const int32_t code = codeNode.HasValue() ? static_cast<int32_t>(codeNode.GetUInt32()) : 0;
        const char* key = value.GetName();
        if (!key || !*key) continue;
        // An array value needs room for its table and the current element at once, above what the
        // proxy calls push themselves.
        lua_checkstack(L, 4);
        if (!PushValue(L, code, value, bank)) continue;
        // The value already lies on top here, so the target must be an absolute index: -1 would
        // now name the value and not the table. Both setters pop the value, which keeps the stack
        // level from pair to pair.
        if (target) {
            lua_setfield(L, target, key);
        } else {
            lua_setglobal(L, key);
        }
    }
}

// The codes are not looked at, so a key that the export dropped is set to nil as well, even if a
// script has given that global a value since.
void ClearExportedScriptData(lua_State* L, const oxXMBNode& data) {
    // A name no longer interned is made again to look it up: with the heap full, the rest stay set.
    oxLuaRunProtected(L, "clearing exported script data", [&](lua_State* state) {
        const int32_t pairs = data.GetChildCount() / 2;
        for (int32_t i = 0; i < pairs; ++i) {
            const char* key = data.GetChild(2 * i + 1).GetName();
            if (!key || !*key) continue;
            lua_pushnil(state);
            lua_setglobal(state, key);
        }
    });
}
