/*
 * Lets scripts read and change the post-effect parameters held in video setups. A call first picks
 * a setup (a numbered layer, the camera's setup or the default one), then the entry of one effect
 * in it, and works on that entry's live record through a view of numbered words. Getters and
 * setters pick differently: a setter passes over an edited setup, a getter does not look at the
 * flag. When no setup or entry is found, the call ends without a value or a change. The function
 * table at the end binds script names to these handlers and has to be registered on the main
 * thread.
 */
#include "game/script/world/video_setup_functions.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/platform/math/mathlib.h"
#include "engine/script/oxlua_compat.h"
#include "game/camera/camera_manager.h"
#include "game/objects/entities/entity.h"
#include "game/postfx/setups/video_setups.h"
#include "game/script/proxies/color_proxy.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/world/video_setup_words.h"

namespace video_setup_functions {
namespace {

using namespace video_params;
using E = EVideoEffectType;

// Stands both for an absent layer argument and for an explicit -1 from the script; either way the
// camera's setup or the default one is used.
constexpr int32_t kNoLayer = -1;
// Highest layer a script can reach, so valid layers run from 0 to 16.
constexpr int32_t kTopScriptLayer = 16;

float Arg(lua_State* L, int index) {
    return oxLuaToFloat(L, index);
}

// The layer argument at the index when present: false when the call must do nothing.
bool ReadLayer(lua_State* L, int index, bool present, bool refuseAboveTop, int32_t& layer) {
    // Written before the first return because callers pass an uninitialised variable; a true
    // result with kNoLayer means the call goes on without a layer.
    layer = kNoLayer;
    if (!present) return true;
    int32_t value = oxLuaFloatToInt(Arg(L, index));
    // Has to come before the negative test: -1 means no layer and lets the call go on, while -2
    // makes it do nothing.
    if (value == kNoLayer) return true;
    if (value < 0) return false;
    // Layer 20 becomes 16 for callers that accept clamping; with refuseAboveTop the same value
    // cancels the call.
    if (value > kTopScriptLayer) {
        if (refuseAboveTop) return false;
        value = kTopScriptLayer;
    }
    layer = value;
    return true;
}

CVideoSetup* LayerSetup(int32_t layer) {
    return g_VideoSetupManager.LayerSetup(layer);
}
// The setup the camera system shows (none without one) and the game's default setup.
CVideoSetup* CurrentSetup() {
    return g_VideoSetupManager.CameraSetup();
}
CVideoSetup* DefaultSetup() {
    return g_pDefaultVideoSetup;
}
// A null setup and a setup without the effect give the same null, so callers can pass on a lookup
// result without testing it first.
CFxEntry* EntryOf(CVideoSetup* setup, E effect) {
    return setup ? setup->Entry(static_cast<int32_t>(effect)) : nullptr;
}
bool Has(CVideoSetup* setup, E effect) {
    return EntryOf(setup, effect) != nullptr;
}

// An empty block stands for a missing setup or effect. Get and the setters test the block before
// using its words, but EntryActive calls Active() on it directly, so Active() has to cope with an
// empty block.
CFxRecordWords Block(CVideoSetup* setup, E effect) {
    CFxEntry* entry = EntryOf(setup, effect);
    return entry ? CFxRecordWords(entry->live, effect) : CFxRecordWords();
}

// Getters: the current setup when it has the effect, else the default setup; or the layer's setup.
CFxRecordWords GetterBlock(lua_State* L, E effect) {
    // Getters take no other argument, so the layer is argument 1. Above the top it is clamped:
    // asking for layer 20 reads layer 16.
    int32_t layer;
    if (!ReadLayer(L, 1, lua_gettop(L) > 0, false, layer)) return {};
    // A chosen layer has no fallback: if it lacks the effect the block is empty, and the default
    // setup is not consulted.
    if (layer != kNoLayer) return Block(LayerSetup(layer), effect);
    CVideoSetup* current = CurrentSetup();
    return Block(Has(current, effect) ? current : DefaultSetup(), effect);
}

// Setters: the current setup when it is there, not edited and has the effect, else the default setup; or
// the layer's setup (the argument after the `params` parameters). Never an edited setup.
CFxEntry* SetterEntry(lua_State* L, E effect, int params, bool refuseAboveTop = false) {
    // The layer follows the effect's own arguments: with params at 6 it is argument 7, and it is
    // looked for only when more than 6 arguments were passed. A wrong params value would take a
    // parameter for the layer.
    int32_t layer;
    if (!ReadLayer(L, params + 1, lua_gettop(L) > params, refuseAboveTop, layer)) return nullptr;
    CVideoSetup* target;
    if (layer != kNoLayer) {
        target = LayerSetup(layer);
    } else {
        CVideoSetup* current = CurrentSetup();
        // An edited camera setup does not cancel the call; the write goes to the default setup
        // instead.
        target = current && !current->edited && Has(current, effect) ? current : DefaultSetup();
    }
    // This second test covers the targets not checked above, a layer's setup and the default
    // setup: if one of those is edited, nothing is written.
    if (!target || target->edited) return nullptr;
    return EntryOf(target, effect);
}

// The word view of SetterEntry's result, for setters that store plain numbers.
// SetRADIALBLURTargetEntity uses the entry itself, since its target is a weak reference and not a
// word.
CFxRecordWords SetterBlock(lua_State* L, E effect, int params, bool refuseAboveTop = false) {
    CFxEntry* entry = SetterEntry(L, effect, params, refuseAboveTop);
    return entry ? CFxRecordWords(entry->live, effect) : CFxRecordWords();
}

// The default setup's entry when it has one, the edited flag not looked at.
CFxEntry* DefaultEntry(E effect) {
    return EntryOf(DefaultSetup(), effect);
}

// One destination for WriteArgs: the word's index in the record, and whether it is stored as an
// integer or as a float. Its place in the list decides which script argument it receives.
struct Word {
    int32_t word;
    bool integer;
};

// Arguments 1, 2, ... into the words, integers truncated toward zero.
void WriteArgs(lua_State* L, CFxRecordWords block, std::initializer_list<Word> words) {
    // The order of the list is the script's argument order, not the record's. With {{kLinearAlpha,
    // false}, {kLinearNbPass, true}} argument 1 is stored as a float and argument 2 as an integer,
    // so reordering a list changes what scripts have to pass.
    int index = 1;
    for (const Word& w : words) {
        const float value = Arg(L, index++);
        if (w.integer)
            block.SetInt(w.word, oxLuaFloatToInt(value));
        else
            block.SetFloat(w.word, value);
    }
}

// One getter per effect and word, chosen in the function table. kInteger has to agree with the
// kind the setters store for that word, as the pass counts do; integers are converted, so the
// script receives a float in both cases.
template <E kEffect, int32_t kWord, bool kInteger>
int Get(lua_State* L) {
    CFxRecordWords block = GetterBlock(L, kEffect);
    // Without a record the script gets no value at all, not a zero that could pass for a real
    // setting.
    if (!block) return ScriptReturnNothing(L);
    if (kInteger) return ScriptReturnFloat(L, static_cast<float>(block.Int(kWord)));
    return ScriptReturnFloat(L, block.Float(kWord));
}

// The Is...Active and Force...Active target: the current setup when it has the effect, else the default
// setup when it has it.
CFxEntry* ActiveTarget(E effect) {
    // Unlike SetterEntry this takes no layer and does not look at the edited flag, so an effect
    // can be switched on or off in an edited setup too.
    CVideoSetup* current = CurrentSetup();
    if (Has(current, effect)) return EntryOf(current, effect);
    return EntryOf(DefaultSetup(), effect);
}

bool EntryActive(CVideoSetup* setup, E effect) {
    return Block(setup, effect).Active();
}

// The two setups are combined with "or": an effect that is off in the camera's setup but on in the
// default one answers true. As ForceActive changes a single entry, this can still answer true
// right after the effect was forced off.
template <E kEffect>
int IsActive(lua_State* L) {
    // The current setup's bit, else the default setup's.
    const bool active = EntryActive(CurrentSetup(), kEffect) || EntryActive(DefaultSetup(), kEffect);
    return ScriptReturnBool(L, active);
}

// Changes just the active bit of the live flags; the effect's parameters and the other flags keep
// their values. Without an entry in either setup the call has no effect.
template <E kEffect>
int ForceActive(lua_State* L) {
    // Lua truth applies: the number 0 counts as true and turns the effect on; false, nil or a
    // missing argument turns it off.
    const bool on = lua_toboolean(L, 1) != 0;
    if (CFxEntry* entry = ActiveTarget(kEffect)) {
        if (on)
            entry->live->flags |= CFxParams::kActive;
        else
            entry->live->flags &= ~CFxParams::kActive;
    }
    return ScriptReturnNothing(L);
}

// ---- General.

int ClearScenaricLayer(lua_State* L) {
    // Installs a null setup on the layer. The range test replaces ReadLayer: a missing argument
    // becomes -1 and is ignored, and layer 17 is ignored too instead of being clamped to 16. The
    // optional second argument is handed on, with -1 in its place when absent.
    const int argc = lua_gettop(L);
    const int32_t layer = argc > 0 ? oxLuaFloatToInt(Arg(L, 1)) : kNoLayer;
    if (layer >= 0 && layer <= kTopScriptLayer)
        g_VideoSetupManager.SetActiveSetup(layer, nullptr, 0, argc > 1 ? Arg(L, 2) : -1.0f);
    return ScriptReturnNothing(L);
}

// Resets one setup only, the camera's when there is one and otherwise the default; the edited flag
// is not checked.
int RestoreDefaultConfig(lua_State* L) {
    CVideoSetup* setup = CurrentSetup();
    if (!setup) setup = DefaultSetup();
    if (setup) setup->ResetParams();
    return ScriptReturnNothing(L);
}

// ---- Depth of field.

int SetDOFParams(lua_State* L) {
    // Six parameters, so an optional layer is argument 7.
    if (CFxRecordWords block = SetterBlock(L, E::DOF, 6))
        WriteArgs(L, block,
                  {{kDofModel, true},
                   {kDofFocale, false},
                   {kDofNear, false},
                   {kDofFar, false},
                   {kDofAlpha, false},
                   {kDofNbPass, true}});
    return ScriptReturnNothing(L);
}

// The entity's depth in front of the camera of the frame's view: (position - camera position) . camera
// forward, with all four components, and never below 0.
float FocusDepth(const CEntity& entity) {
    // Row 3 of the view matrix is used as the camera position and row 2 as its forward direction.
    // With the camera at the origin looking along +z, an entity at z = 12 gives 12, and one behind
    // it at z = -5 gives -5, which is raised to 0.
    const Mat44& view = g_CameraManager.view;
    const float focus = Vec4Dot(Vec4Sub(entity.worldMatrix.r[3], view.r[3]), view.r[2]);
    return focus > 0.0f ? focus : 0.0f;
}

int SetDOFParamsFromEntity(lua_State* L) {
    // A value of another type is a script error, while an entity value whose entity is gone passes
    // this test, yields null below and leaves the setup unchanged.
    if (!IsScriptProxy(L, 1, kEntityProxyClass)) luaL_typerror(L, 1, kEntityProxyClass);
    const CEntity* entity = ToEntityProxy(L, 1);
    // The entity counts as the first of the six parameters, which keeps the layer at argument 7 as
    // in SetDOFParams.
    CFxRecordWords block = entity ? SetterBlock(L, E::DOF, 6) : CFxRecordWords();
    if (block) {
        const float focus = FocusDepth(*entity);
        block.SetInt(kDofModel, oxLuaFloatToInt(Arg(L, 2)));
        block.SetFloat(kDofFocale, focus);
        // Arguments 3 and 4 are distances around the focus, not absolute depths: with a focus of
        // 12 and arguments 2 and 5 the near value is 10 and the far value 17. The near value is
        // not clamped, so a focus of 0 would give -2.
        block.SetFloat(kDofNear, focus - Arg(L, 3));
        block.SetFloat(kDofFar, focus + Arg(L, 4));
        block.SetFloat(kDofAlpha, Arg(L, 5));
        block.SetInt(kDofNbPass, oxLuaFloatToInt(Arg(L, 6)));
    }
    return ScriptReturnNothing(L);
}

// ---- Fog.

// Nine numbers (type, near, far, scale, red, green, blue, bottom, top), or seven with a colour value at
// argument 5.
void WriteFog(lua_State* L, CFxRecordWords block, bool withColorValue) {
    // The colour is gathered first because the two forms differ from argument 5 on: a colour value
    // fills one place, so bottom and top are arguments 6 and 7; three numbers push them to 8 and
    // 9.
    float red, green, blue;
    int next;
    if (withColorValue) {
        const float* color = ToColor(L, 5);
        // Raised before the first word is written, so a wrong colour argument leaves the fog
        // record as it was.
        if (!color) luaL_typerror(L, 5, kColorProxyClass);
        red = color[0], green = color[1], blue = color[2];
        next = 6;
    } else {
        red = Arg(L, 5), green = Arg(L, 6), blue = Arg(L, 7);
        next = 8;
    }
    const int32_t type = oxLuaFloatToInt(Arg(L, 1));
    // Keeps the type within 0 to 2: -3 is stored as 0 and 7 as 2.
    block.SetInt(kFogType, type < 0 ? 0 : type > 2 ? 2 : type);
    block.SetFloat(kFogNear, Arg(L, 2));
    block.SetFloat(kFogFar, Arg(L, 3));
    block.SetFloat(kFogScale, Arg(L, 4));
    block.SetFloat(kFogBottom, Arg(L, next));
    block.SetFloat(kFogTop, Arg(L, next + 1));
    block.SetFloat(kFogRed, red);
    block.SetFloat(kFogGreen, green);
    block.SetFloat(kFogBlue, blue);
    // Neither argument form carries an alpha, so each fog write sets it to 0.
    block.SetFloat(kFogAlpha, 0.0f);
}

int SetDefaultFOGParams(lua_State* L) {
    const int argc = lua_gettop(L);
    // The argument count alone selects the form, seven with a colour value and nine with plain
    // numbers; with any other count the call does nothing. There is no place for a layer here.
    if (argc == 9 || argc == 7) {
        if (CFxEntry* entry = DefaultEntry(E::Fog)) {
            WriteFog(L, CFxRecordWords(entry->live, E::Fog), argc == 7);
            // Comes after the write so that it works on the new values. The setters that go
            // through SetterBlock change the live record only and leave this step out.
            entry->StoreParams();
        }
    }
    return ScriptReturnNothing(L);
}

int SetFOGParams(lua_State* L) {
    const int argc = lua_gettop(L);
    // Each form may be followed by a layer: 7 or 8 arguments mean a colour value, 9 or 10 plain
    // numbers, and the layer is then argument 8 or 10.
    if (argc == 9 || argc == 10 || argc == 7 || argc == 8) {
        const bool withColorValue = argc <= 8;
        // Passes true for refuseAboveTop, so fog aimed at layer 17 is dropped, where the other
        // setters would write to layer 16.
        if (CFxRecordWords block = SetterBlock(L, E::Fog, withColorValue ? 7 : 9, true))
            WriteFog(L, block, withColorValue);
    }
    return ScriptReturnNothing(L);
}

// ---- Bloom.

int SetDefaultBLOOMParams(lua_State* L) {
    // Takes spread as argument 3 and alpha fix as argument 4, the reverse of SetBLOOMParams, so
    // the two lists are not interchangeable. The kernel size is not among the arguments and keeps
    // its value.
    if (CFxEntry* entry = DefaultEntry(E::Bloom)) {
        WriteArgs(L, CFxRecordWords(entry->live, E::Bloom),
                  {{kBloomLuminanceStart, false},
                   {kBloomLuminanceFull, false},
                   {kBloomSpread, false},
                   {kBloomAlphaFix, false},
                   {kBloomNbPass, true}});
        entry->StoreParams();
    }
    return ScriptReturnNothing(L);
}

// The bloom kernel is odd and at most 9.
int32_t BloomKernel(int32_t kernel) {
    // Even sizes are raised first, so 4 gives 5 and 8 gives 9. After that step no value equals 8,
    // and the next test catches 9 and above: 12 becomes 13 and is then cut to 9.
    if (kernel % 2 == 0) ++kernel;
    return kernel > 8 ? 9 : kernel;
}

int SetBLOOMParams(lua_State* L) {
    if (CFxRecordWords block = SetterBlock(L, E::Bloom, 6)) {
        WriteArgs(L, block,
                  {{kBloomLuminanceStart, false},
                   {kBloomLuminanceFull, false},
                   {kBloomAlphaFix, false},
                   {kBloomSpread, false},
                   {kBloomNbPass, true}});
        // Written apart from the list because argument 6 has to go through BloomKernel; it still
        // counts among the six parameters, so the layer is argument 7.
        block.SetInt(kBloomKernelSize, BloomKernel(oxLuaFloatToInt(Arg(L, 6))));
    }
    return ScriptReturnNothing(L);
}

// ---- Blurs, star, tone mapping, inverse and distortion: numbers into words.

int SetLINEARBLURParams(lua_State* L) {
    if (CFxRecordWords block = SetterBlock(L, E::LinearBlur, 2))
        WriteArgs(L, block, {{kLinearAlpha, false}, {kLinearNbPass, true}});
    return ScriptReturnNothing(L);
}

int SetGLOBALBLURParams(lua_State* L) {
    // The kernel size is stored as passed, apart from truncation; the rounding to odd sizes
    // applies to bloom only.
    if (CFxRecordWords block = SetterBlock(L, E::GlobalBlur, 4))
        WriteArgs(L, block,
                  {{kGlobalNbPass, true},
                   {kGlobalKernelSize, true},
                   {kGlobalSampleSpread, false},
                   {kGlobalAlphaFix, false}});
    return ScriptReturnNothing(L);
}

int SetRADIALBLURParams(lua_State* L) {
    // Leaves the blur's centre and target entity alone; each has its own setter below.
    if (CFxRecordWords block = SetterBlock(L, E::RadialBlur, 5))
        WriteArgs(L, block,
                  {{kRadialAlpha, false},
                   {kRadialSpread, false},
                   {kRadialInnerCutOff, false},
                   {kRadialInnerFallOff, false},
                   {kRadialNbPass, true}});
    return ScriptReturnNothing(L);
}

int SetRADIALBLURCenter(lua_State* L) {
    if (CFxRecordWords block = SetterBlock(L, E::RadialBlur, 2))
        WriteArgs(L, block, {{kRadialCenterX, false}, {kRadialCenterY, false}});
    return ScriptReturnNothing(L);
}

int SetRADIALBLURTargetEntity(lua_State* L) {
    CEntity* entity = nullptr;
    CWeakRefAnchor* anchor = nullptr;
    // Only an explicit nil skips the type check and clears the target; lua_isnil is false for a
    // missing argument.
    if (!lua_isnil(L, 1)) {
        if (!IsScriptProxy(L, 1, kEntityProxyClass)) luaL_typerror(L, 1, kEntityProxyClass);
        entity = ToEntityProxy(L, 1);
        anchor = ToScriptProxyAnchor(L, 1, kEntityProxyClass);
    }
    if (CFxEntry* entry = SetterEntry(L, E::RadialBlur, 1)) {
        // Every radial blur entry holds a radial blur record.
        CWeakRef& target = static_cast<CFxRadialBlurParams*>(entry->live)->target;
        // An entity value whose entity is gone is treated like nil and clears the target. A live
        // entity is held weakly through its anchor, so the setup does not own it.
        if (entity)
            target.Set(anchor, entity);
        else
            target.Reset();
    }
    return ScriptReturnNothing(L);
}

// Setter for a single float word, stored without a range check; an optional layer is argument 2.
template <E kEffect, int32_t kWord>
int SetOneFloat(lua_State* L) {
    if (CFxRecordWords block = SetterBlock(L, kEffect, 1)) block.SetFloat(kWord, Arg(L, 1));
    return ScriptReturnNothing(L);
}

int SetSTARParams(lua_State* L) {
    if (CFxRecordWords block = SetterBlock(L, E::Star, 2))
        WriteArgs(L, block, {{kStarAttenuation, false}, {kStarNbPass, true}});
    return ScriptReturnNothing(L);
}

int SetTONEMAPPINGParams(lua_State* L) {
    if (CFxRecordWords block = SetterBlock(L, E::ToneMapping, 5))
        WriteArgs(L, block,
                  {{kToneMiddleGrey, false},
                   {kToneMinScale, false},
                   {kToneMaxScale, false},
                   {kToneAdaptationSpeed, false},
                   {kToneOperator, true}});
    return ScriptReturnNothing(L);
}

// ---- Colorize.

int SetCOLORIZEParamColor(lua_State* L) {
    // Checked before the target is looked up, so a wrong argument raises an error even when there
    // is no setup to write to.
    const float* color = ToColor(L, 1);
    if (!color) luaL_typerror(L, 1, kColorProxyClass);
    if (CFxRecordWords block = SetterBlock(L, E::Colorize, 1)) {
        block.SetFloat(kColorizeRed, color[0]);
        block.SetFloat(kColorizeGreen, color[1]);
        block.SetFloat(kColorizeBlue, color[2]);
    }
    return ScriptReturnNothing(L);
}

int SetCOLORIZEParamIntensity(lua_State* L) {
    if (CFxRecordWords block = SetterBlock(L, E::Colorize, 1)) {
        const float value = Arg(L, 1);
        // Limits the value to 0 to 1: 1.5 gives 1 and -0.2 gives 0. The order of the tests matters
        // for NaN, which fails both comparisons and ends as 0.
        block.SetFloat(kColorizeIntensity, value > 1.0f ? 1.0f : value >= 0.0f ? value : 0.0f);
    }
    return ScriptReturnNothing(L);
}

// Keeps a script name callable without any effect; the arguments are not read. The table binds
// SetCOLORIZEParamColorRGB to it.
int Nothing(lua_State* L) {
    return ScriptReturnNothing(L);
}

// Relies on adjacent string literals being joined, so "IsDOFActive" becomes
// "gGameVideoSetupIsDOFActive"; the argument therefore has to be a literal, not a variable.
#define ZORVA_VIDEO_SETUP(name) "gGameVideoSetup" name

// Registration links these records into a list, so the array is neither const nor local to a
// function: the records have to outlive the registering call.
ScriptFunctionRecord s_functions[] = {
    {ZORVA_VIDEO_SETUP("ClearScenaricLayer"), ClearScenaricLayer},
    {ZORVA_VIDEO_SETUP("RestoreDefaultConfig"), RestoreDefaultConfig},
    // Depth of field.
    {ZORVA_VIDEO_SETUP("IsDOFActive"), IsActive<E::DOF>},
    {ZORVA_VIDEO_SETUP("ForceDOFActive"), ForceActive<E::DOF>},
    {ZORVA_VIDEO_SETUP("SetDOFParams"), SetDOFParams},
    {ZORVA_VIDEO_SETUP("SetDOFParamsFromEntity"), SetDOFParamsFromEntity},
    {ZORVA_VIDEO_SETUP("GetDOFParamModel"), Get<E::DOF, kDofModel, true>},
    {ZORVA_VIDEO_SETUP("GetDOFParamFocale"), Get<E::DOF, kDofFocale, false>},
    {ZORVA_VIDEO_SETUP("GetDOFParamNear"), Get<E::DOF, kDofNear, false>},
    {ZORVA_VIDEO_SETUP("GetDOFParamFar"), Get<E::DOF, kDofFar, false>},
    {ZORVA_VIDEO_SETUP("GetDOFParamAlpha"), Get<E::DOF, kDofAlpha, false>},
    {ZORVA_VIDEO_SETUP("GetDOFParamNbPasses"), Get<E::DOF, kDofNbPass, true>},
    // Fog.
    {ZORVA_VIDEO_SETUP("IsFOGActive"), IsActive<E::Fog>},
    {ZORVA_VIDEO_SETUP("ForceFOGActive"), ForceActive<E::Fog>},
    {ZORVA_VIDEO_SETUP("SetDefaultFOGParams"), SetDefaultFOGParams},
    {ZORVA_VIDEO_SETUP("SetFOGParams"), SetFOGParams},
    {ZORVA_VIDEO_SETUP("GetFOGParamType"), Get<E::Fog, kFogType, true>},
    {ZORVA_VIDEO_SETUP("GetFOGParamNear"), Get<E::Fog, kFogNear, false>},
    {ZORVA_VIDEO_SETUP("GetFOGParamFar"), Get<E::Fog, kFogFar, false>},
    {ZORVA_VIDEO_SETUP("GetFOGParamScale"), Get<E::Fog, kFogScale, false>},
    {ZORVA_VIDEO_SETUP("GetFOGParamBottom"), Get<E::Fog, kFogBottom, false>},
    {ZORVA_VIDEO_SETUP("GetFOGParamTop"), Get<E::Fog, kFogTop, false>},
    {ZORVA_VIDEO_SETUP("GetFOGParamColorR"), Get<E::Fog, kFogRed, false>},
    {ZORVA_VIDEO_SETUP("GetFOGParamColorG"), Get<E::Fog, kFogGreen, false>},
    {ZORVA_VIDEO_SETUP("GetFOGParamColorB"), Get<E::Fog, kFogBlue, false>},
    // Bloom.
    {ZORVA_VIDEO_SETUP("IsBLOOMActive"), IsActive<E::Bloom>},
    {ZORVA_VIDEO_SETUP("ForceBLOOMActive"), ForceActive<E::Bloom>},
    {ZORVA_VIDEO_SETUP("SetDefaultBLOOMParams"), SetDefaultBLOOMParams},
    {ZORVA_VIDEO_SETUP("SetBLOOMParams"), SetBLOOMParams},
    {ZORVA_VIDEO_SETUP("GetBLOOMParamLowThreshold"), Get<E::Bloom, kBloomLuminanceStart, false>},
    {ZORVA_VIDEO_SETUP("GetBLOOMParamHighThreshold"), Get<E::Bloom, kBloomLuminanceFull, false>},
    {ZORVA_VIDEO_SETUP("GetBLOOMParamAlphaFix"), Get<E::Bloom, kBloomAlphaFix, false>},
    {ZORVA_VIDEO_SETUP("GetBLOOMParamNbPasses"), Get<E::Bloom, kBloomNbPass, true>},
    // Linear blur.
    {ZORVA_VIDEO_SETUP("IsLINEARBLURActive"), IsActive<E::LinearBlur>},
    {ZORVA_VIDEO_SETUP("ForceLINEARBLURActive"), ForceActive<E::LinearBlur>},
    {ZORVA_VIDEO_SETUP("SetLINEARBLURParams"), SetLINEARBLURParams},
    {ZORVA_VIDEO_SETUP("GetLINEARBLURParamAlpha"), Get<E::LinearBlur, kLinearAlpha, false>},
    {ZORVA_VIDEO_SETUP("GetLINEARBLURParamNbPasses"), Get<E::LinearBlur, kLinearNbPass, true>},
    // Global blur.
    {ZORVA_VIDEO_SETUP("IsGLOBALBLURActive"), IsActive<E::GlobalBlur>},
    {ZORVA_VIDEO_SETUP("ForceGLOBALBLURActive"), ForceActive<E::GlobalBlur>},
    {ZORVA_VIDEO_SETUP("SetGLOBALBLURParams"), SetGLOBALBLURParams},
    {ZORVA_VIDEO_SETUP("GetGLOBALBLURParamAlphaFix"), Get<E::GlobalBlur, kGlobalAlphaFix, false>},
    {ZORVA_VIDEO_SETUP("GetGLOBALBLURParamNbPasses"), Get<E::GlobalBlur, kGlobalNbPass, true>},
    {ZORVA_VIDEO_SETUP("GetGLOBALBLURParamKernelSize"), Get<E::GlobalBlur, kGlobalKernelSize, true>},
    {ZORVA_VIDEO_SETUP("GetGLOBALBLURParamSampleSpread"), Get<E::GlobalBlur, kGlobalSampleSpread, false>},
    // Radial blur.
    {ZORVA_VIDEO_SETUP("IsRADIALBLURActive"), IsActive<E::RadialBlur>},
    {ZORVA_VIDEO_SETUP("ForceRADIALBLURActive"), ForceActive<E::RadialBlur>},
    {ZORVA_VIDEO_SETUP("SetRADIALBLURParams"), SetRADIALBLURParams},
    {ZORVA_VIDEO_SETUP("SetRADIALBLURCenter"), SetRADIALBLURCenter},
    {ZORVA_VIDEO_SETUP("SetRADIALBLURTargetEntity"), SetRADIALBLURTargetEntity},
    {ZORVA_VIDEO_SETUP("SetRADIALBLURParamAlpha"), SetOneFloat<E::RadialBlur, kRadialAlpha>},
    {ZORVA_VIDEO_SETUP("GetRADIALBLURParamAlpha"), Get<E::RadialBlur, kRadialAlpha, false>},
    {ZORVA_VIDEO_SETUP("GetRADIALBLURParamSpread"), Get<E::RadialBlur, kRadialSpread, false>},
    {ZORVA_VIDEO_SETUP("GetRADIALBLURParamInnerCutOff"), Get<E::RadialBlur, kRadialInnerCutOff, false>},
    {ZORVA_VIDEO_SETUP("GetRADIALBLURParamInnerFallOff"), Get<E::RadialBlur, kRadialInnerFallOff, false>},
    {ZORVA_VIDEO_SETUP("GetRADIALBLURParamNbPasses"), Get<E::RadialBlur, kRadialNbPass, true>},
    // Star.
    {ZORVA_VIDEO_SETUP("IsSTARActive"), IsActive<E::Star>},
    {ZORVA_VIDEO_SETUP("ForceSTARActive"), ForceActive<E::Star>},
    {ZORVA_VIDEO_SETUP("SetSTARParams"), SetSTARParams},
    {ZORVA_VIDEO_SETUP("GetSTARParamBlurFactor"), Get<E::Star, kStarAttenuation, false>},
    // Tone mapping.
    {ZORVA_VIDEO_SETUP("IsTONEMAPPINGActive"), IsActive<E::ToneMapping>},
    {ZORVA_VIDEO_SETUP("ForceTONEMAPPINGActive"), ForceActive<E::ToneMapping>},
    {ZORVA_VIDEO_SETUP("SetTONEMAPPINGParams"), SetTONEMAPPINGParams},
    {ZORVA_VIDEO_SETUP("SetTONEMAPPINGParamMiddleGrey"), SetOneFloat<E::ToneMapping, kToneMiddleGrey>},
    {ZORVA_VIDEO_SETUP("GetTONEMAPPINGParamMiddleGrey"), Get<E::ToneMapping, kToneMiddleGrey, false>},
    // Colorize.
    {ZORVA_VIDEO_SETUP("ForceCOLORIZEActive"), ForceActive<E::Colorize>},
    {ZORVA_VIDEO_SETUP("SetCOLORIZEParamColor"), SetCOLORIZEParamColor},
    {ZORVA_VIDEO_SETUP("SetCOLORIZEParamIntensity"), SetCOLORIZEParamIntensity},
    {ZORVA_VIDEO_SETUP("GetCOLORIZEParamColorR"), Get<E::Colorize, kColorizeRed, false>},
    {ZORVA_VIDEO_SETUP("GetCOLORIZEParamColorG"), Get<E::Colorize, kColorizeGreen, false>},
    {ZORVA_VIDEO_SETUP("GetCOLORIZEParamColorB"), Get<E::Colorize, kColorizeBlue, false>},
    {ZORVA_VIDEO_SETUP("SetCOLORIZEParamColorRGB"), Nothing},
    // Inverse.
    {ZORVA_VIDEO_SETUP("IsINVERSEActive"), IsActive<E::Inverse>},
    {ZORVA_VIDEO_SETUP("ForceINVERSEActive"), ForceActive<E::Inverse>},
    {ZORVA_VIDEO_SETUP("SetINVERSEParamAlpha"), SetOneFloat<E::Inverse, kInverseAlpha>},
    {ZORVA_VIDEO_SETUP("GetINVERSEParamAlpha"), Get<E::Inverse, kInverseAlpha, false>},
    // Distortion.
    {ZORVA_VIDEO_SETUP("SetDISTORTIONParamMainFactor"), SetOneFloat<E::Distortion, kDistortionMain>},
    {ZORVA_VIDEO_SETUP("SetDISTORTIONParamDetailFactor"), SetOneFloat<E::Distortion, kDistortionDetail>},
};

#undef ZORVA_VIDEO_SETUP

// Pins the size of the table: adding or removing a record fails to compile until this number is
// changed with it.
static_assert(std::size(s_functions) == 78);

}  // namespace
}  // namespace video_setup_functions

// The loop tests the index before lowering it, so the body runs for 77 down to 0 and the unsigned
// index never reaches the table after wrapping.
void RegisterVideoSetupScriptFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The list links each record at its head: registered last to first, the list reads in table order.
    for (size_t i = std::size(video_setup_functions::s_functions); i-- > 0;)
        RegisterScriptFunction(video_setup_functions::s_functions[i]);
}
