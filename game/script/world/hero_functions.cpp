/*
 * Binds named script globals to the hero: a script call lands in a small function that reads its
 * Lua arguments, asks or changes the hero through the s_hero pointer, and leaves its answer on the
 * Lua stack. SetScriptHero supplies that pointer, which all the functions share, and a null
 * pointer makes them fall back to a default answer or do nothing. Hand, pocket, weapon and lamp
 * functions go one step further through Inventory(), and the eye functions through Eyes(), both of
 * which may be null even with a hero. The table near the end pairs script names with functions,
 * and RegisterHeroScriptFunctions hands its records to the script registry.
 */
#include "game/script/world/hero_functions.h"

#include <iterator>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua_compat.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/world/latent_waits.h"

namespace hero_functions {
namespace {

// Borrowed pointer, replaced by SetScriptHero and never deleted here. The functions test it at the
// call, so a hero may come and go between two script calls.
IScriptHero* s_hero = nullptr;

constexpr int32_t kContextInInventory = 9;
constexpr int32_t kContextOnRope = 20;
constexpr int32_t kContextInFire = 30;
// Pocket indices run from 0 to 11, the range PocketObjectKind takes.
constexpr int32_t kPockets = 12;
constexpr uint32_t kLampType = 0;
constexpr uint32_t kWeaponType = 1;
constexpr float kPi = 3.14159265358979323846f;

// View flags and eyes-close flags.
constexpr uint32_t kViewWanted = 1;
constexpr uint32_t kViewForceSubjective = 2;
// Set only when the forced view is switched off while kViewWanted is still set.
constexpr uint32_t kViewRestore = 4;
constexpr uint32_t kEyesCloseReleased = 8;
constexpr uint32_t kEyesClosed = 16;

// Eyes control modes.
constexpr int32_t kEyesNone = 0;
constexpr int32_t kEyesNormal = 1;
constexpr int32_t kEyesJunky = 2;

// Numbers pass through a float, so an integer above 16777216 can lose its low bits before IntArg
// truncates it: 16777217 arrives as 16777216.
float Arg(lua_State* L, int index) {
    return oxLuaToFloat(L, index);
}

int32_t IntArg(lua_State* L, int index) {
    return oxLuaFloatToInt(Arg(L, index));
}

// Lua truth, not numeric truth: only nil, false and a missing argument are false. A script that
// passes the number 0 switches the option on.
bool BoolArg(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

// The object kind of arguments 1 and (with at least two arguments) 2.
uint32_t KindArgs(lua_State* L) {
    // Both halves are cut to 16 bits before packing: type 1 with sub-type 3 gives 0x00030001, and
    // type 1 alone gives 0xFFFF0001. A sub-type of -1 also becomes 0xFFFF and so means any.
    const uint32_t type = static_cast<uint32_t>(IntArg(L, 1)) & 0xFFFF;
    const uint32_t subType = lua_gettop(L) >= 2 ? static_cast<uint32_t>(IntArg(L, 2)) & 0xFFFF : kAnySubType;
    return type | subType << 16;
}

// Only the wanted kind can hold the wildcard. Wanted 0xFFFF0001 matches 0x00030001, because the
// low halves are equal, while wanted 0x00030001 needs the same value in full.
bool KindMatches(uint32_t kind, uint32_t wanted) {
    if ((wanted >> 16) == kAnySubType) return (kind & 0xFFFF) == (wanted & 0xFFFF);
    return kind == wanted;
}

// A non-null result proves that s_hero is set too, which callers rely on when they use *s_hero
// after testing only the inventory.
IScriptHeroInventory* Inventory() {
    return s_hero ? s_hero->Inventory() : nullptr;
}

// The hero's context tests: contexts from 60 on are characters' only.
bool InContext(IScriptHero& hero, int32_t context, float threshold) {
    // The range test must come before ContextValue, which is defined only for contexts below
    // kHeroContextCount. Outside the range the hero is in no context, so the answer here is false
    // and in NotInContext true.
    if (context < 0 || context >= static_cast<int32_t>(kHeroContextCount)) return false;
    return hero.ContextValue(context) > threshold;
}

// This is the negation of InContext only at threshold 0. With threshold 0.5, InContext needs a
// value above 0.5 and this needs one of -0.5 or less, so for a value of 0.2 both answer false.
bool NotInContext(IScriptHero& hero, int32_t context, float threshold) {
    if (context < 0 || context >= static_cast<int32_t>(kHeroContextCount)) return true;
    return (-0.0f - threshold) >= hero.ContextValue(context);
}

// An entity argument (nil allowed): checked as an entity value, its entity may be gone.
CEntity* EntityOrNilArg(lua_State* L, int index) {
    // Null has two meanings for the caller: the script passed nil or nothing, or it passed an
    // entity value whose entity is gone. A value of another type never gets that far, since
    // luaL_typerror raises a Lua error and does not return.
    if (lua_isnoneornil(L, index)) return nullptr;
    if (!IsScriptProxy(L, index, kEntityProxyClass)) luaL_typerror(L, index, kEntityProxyClass);
    return ToEntityProxy(L, index);
}

// Clears the stack first, so arguments must be read before this call. It gives one value in both
// cases, with an explicit nil for no entity.
int ReturnEntityOrNil(lua_State* L, CEntity* entity) {
    lua_settop(L, 0);
    if (entity)
        PushEntityProxy(L, entity);
    else
        lua_pushnil(L);
    return 1;
}

// ---- Contexts.

int IsInContext(lua_State* L) {
    const int32_t context = IntArg(L, 1);
    const float threshold = lua_gettop(L) >= 2 ? Arg(L, 2) : 0.0f;
    return ScriptReturnBool(L, s_hero && InContext(*s_hero, context, threshold));
}

int IsNotInContext(lua_State* L) {
    const int32_t context = IntArg(L, 1);
    const float threshold = lua_gettop(L) >= 2 ? Arg(L, 2) : 0.0f;
    return ScriptReturnBool(L, s_hero && NotInContext(*s_hero, context, threshold));
}

// ---- View, modes and eyes.

int ForceSubjectiveView(lua_State* L) {
    const bool on = BoolArg(L, 1);
    if (s_hero) {
        // A reference into the hero's own flags, so the changes below take effect without a store
        // call.
        uint32_t& flags = s_hero->ViewFlags();
        if (on) {
            flags |= kViewForceSubjective;
        } else {
            flags &= ~kViewForceSubjective;
            // Switching off while the view is still wanted asks for a restore: flags 3 (wanted and
            // forced) become 1 and then 5. If the view is not wanted, flags 2 simply become 0.
            if (flags & kViewWanted) flags |= kViewRestore;
        }
    }
    return ScriptReturnNothing(L);
}

int SetModeUnbalanced(lua_State* L) {
    const bool on = BoolArg(L, 1);
    if (s_hero) s_hero->SetUnbalancedMode(on);
    return ScriptReturnNothing(L);
}

int SetModeProtection(lua_State* L) {
    const float value = Arg(L, 1);
    // Ignored while the hero's fire context is above 0; otherwise the value goes on to the layer
    // animation.
    if (s_hero && !InContext(*s_hero, kContextInFire, 0.0f)) s_hero->PlayContextLayerAnim(value);
    return ScriptReturnNothing(L);
}

int ForceOrientation(lua_State* L) {
    Mat44 transform;
    int next = 1;
    if (!ScriptGetMatrixArg(transform, next, L, 1)) return 0;  // the stack stays as it is
    // The matrix reader sets next, so the time is read from the argument that follows the matrix,
    // wherever that ends.
    const float time = Arg(L, next);
    if (s_hero) s_hero->ForceOrientation(transform, time);
    return ScriptReturnNothing(L);
}

int ForceGrip(lua_State* L) {
    // A value of the wrong class raises a Lua error here, before the untyped path pointer is
    // fetched and handed to the hero.
    if (!IsScriptProxy(L, 1, kPathProxyClass)) luaL_typerror(L, 1, kPathProxyClass);
    void* path = ToScriptProxy(L, 1, kPathProxyClass);
    const float first = Arg(L, 2);
    // The second number is optional and counts as 0.5 when the script leaves it out.
    const float second = lua_gettop(L) >= 3 ? Arg(L, 3) : 0.5f;
    if (s_hero) s_hero->ForceGrip(path, first, second);
    return ScriptReturnNothing(L);
}

// Null without a hero or without an eyes record. As with Inventory(), a non-null result means
// s_hero may be used.
HeroEyesControl* Eyes() {
    return s_hero ? s_hero->Eyes() : nullptr;
}

int ForceJunkyEyesControl(lua_State* L) {
    HeroEyesControl* eyes = Eyes();
    // Acts only on a change of mode, so a script may call this every frame without resetting the
    // eyelids and the glow each time. The two functions below keep the same rule.
    if (eyes && eyes->mode != kEyesJunky) {
        eyes->mode = kEyesJunky;
        eyes->changeFlag = 1;
        eyes->eyelidsOpening = 1.0f;
        eyes->glow = 1.0f;
    }
    return ScriptReturnNothing(L);
}

int ForceNormalEyesControl(lua_State* L) {
    HeroEyesControl* eyes = Eyes();
    if (eyes && eyes->mode != kEyesNormal) {
        eyes->eyelidsOpening = 1.0f;
        eyes->mode = kEyesNormal;
        eyes->changeFlag = 1;
        eyes->glow = 0.0f;
    }
    return ScriptReturnNothing(L);
}

int ForceNoneEyesControl(lua_State* L) {
    HeroEyesControl* eyes = Eyes();
    if (eyes && eyes->mode != kEyesNone) {
        eyes->eyelidsOpening = 1.0f;
        eyes->mode = kEyesNone;
        eyes->glow = 0.0f;
    }
    return ScriptReturnNothing(L);
}

int GetEyesControlGlowPower(lua_State* L) {
    // Places the glow between its bounds: a glow of 3 with bounds 1 and 5 gives (3 - 1) / (5 - 1)
    // = 0.5. The result is not clamped, so a glow outside the bounds gives a ratio below 0 or
    // above 1.
    const HeroEyesControl* eyes = Eyes();
    float power = 0.0f;
    // Equal bounds give no range to place the glow in: 0 rather than a division by zero.
    if (eyes && eyes->glowMaximum != eyes->glowMinimum)
        power = (eyes->glow - eyes->glowMinimum) / (eyes->glowMaximum - eyes->glowMinimum);
    return ScriptReturnFloat(L, power);
}

int GetEyesControlEyelidsOpeningRatio(lua_State* L) {
    const HeroEyesControl* eyes = Eyes();
    return ScriptReturnFloat(L, eyes ? eyes->eyelidsOpening : 1.0f);
}

int GetSpectralViewRevealRatio(lua_State* L) {
    const HeroEyesControl* eyes = Eyes();
    return ScriptReturnFloat(L, eyes ? eyes->spectralReveal : 0.0f);
}

int GetSpectroMeterValue(lua_State* L) {
    // The value comes from the hero, not from the eyes record, but it counts only while that
    // record exists; without one the answer is 0.
    return ScriptReturnFloat(L, Eyes() ? s_hero->SpectroMeterValue() : 0.0f);
}

int SetSpectroMeterValue(lua_State* L) {
    const float value = Arg(L, 1);
    // Negative values are stored as 0. Without an eyes record nothing is stored.
    if (Eyes()) s_hero->StoreSpectroMeterValue(value < 0.0f ? 0.0f : value);
    return ScriptReturnNothing(L);
}

int ForceEyeseCloseReleased(lua_State* L) {
    // Only sets the bit; no function here clears it again.
    if (s_hero) s_hero->EyesCloseFlags() |= kEyesCloseReleased;
    return ScriptReturnNothing(L);
}

int ForceEyesClose(lua_State* L) {
    const bool on = BoolArg(L, 1);
    if (s_hero) {
        if (on)
            s_hero->EyesCloseFlags() |= kEyesClosed;
        else
            s_hero->EyesCloseFlags() &= ~kEyesClosed;
    }
    return ScriptReturnNothing(L);
}

int HasBlinkEyes(lua_State* L) {
    return ScriptReturnBool(L, s_hero && s_hero->BlinkEyes());
}

int IsUsingHitVideoSetup(lua_State* L) {
    return ScriptReturnBool(L, !s_hero || s_hero->UsingHitVideoSetup());
}

int BlockAction(lua_State* L) {
    const int32_t index = IntArg(L, 1);
    const bool blocked = BoolArg(L, 2);
    // Valid indices are 0 to 16. The test guards a write into a raw byte array, so an index
    // outside that range is ignored.
    if (s_hero && index >= 0 && index < kHeroBlockableActions)
        s_hero->ActionBlocking()[index] = blocked ? 1 : 0;
    return ScriptReturnNothing(L);
}

// ---- Hands and inventory.

template <int32_t kEntry>
int GetObjectInHand(lua_State* L) {
    // The template argument is the hand entry: 0 left, 1 right, 2 both. An empty hand and a
    // missing inventory both give nil.
    IScriptHeroInventory* inventory = Inventory();
    return ReturnEntityOrNil(L, inventory ? inventory->HandEntryObject(kEntry) : nullptr);
}

int InventoryGetObjectSelected(lua_State* L) {
    IScriptHeroInventory* inventory = Inventory();
    // The selected pocket counts only while the hero is in the inventory context. The inventory
    // test has to stay first, because it is what makes *s_hero valid.
    CEntity* object = inventory && InContext(*s_hero, kContextInInventory, 0.0f)
                          ? inventory->SelectedPocketObject()
                          : nullptr;
    return ReturnEntityOrNil(L, object);
}

// Serves the two combination names in the table, which answer nil whatever their arguments are.
int ReturnNil(lua_State* L) {
    return ReturnEntityOrNil(L, nullptr);
}

// The hero's object questions take nil (any object), a value whose entity is gone, or an entity of the
// gate's kind; anything else answers false.
template <bool (IScriptHero::*kQuestion)(CEntity*), bool kInventoryGate>
int ObjectQuestion(lua_State* L) {
    const bool nil = lua_isnoneornil(L, 1);
    CEntity* object = EntityOrNilArg(L, 1);
    bool answer = false;
    if (s_hero) {
        // A null object passes the gate at once and reaches the question as null, so a dead entity
        // is asked about in the same way as nil.
        bool gate = nil || !object;
        if (!gate && kInventoryGate) {
            IScriptHeroInventory* inventory = s_hero->Inventory();
            gate = inventory && inventory->IsInventoryObject(*object);
        } else if (!gate) {
            // Without the inventory gate an entity must be of the actor kind. One with no class
            // description fails the test and answers false.
            gate = object->classDesc && (object->classDesc->kindMask & kEntityKindActor);
        }
        if (gate) answer = (s_hero->*kQuestion)(object);
    }
    return ScriptReturnBool(L, answer);
}

int GetObjectOfTypeInHands(lua_State* L) {
    const uint32_t kind = KindArgs(L);
    IScriptHeroInventory* inventory = Inventory();
    CEntity* object = inventory ? inventory->GetObjectInHands(kind) : nullptr;
    lua_settop(L, 0);
    // Returns no value at all here, unlike the nil of ReturnEntityOrNil. An assignment sees nil in
    // both cases, but a call used as the last argument of another call passes one argument fewer.
    if (!object) return 0;
    PushEntityProxy(L, object);
    return 1;
}

int InventoryGetNumObjectsOfType(lua_State* L) {
    const uint32_t kind = KindArgs(L);
    IScriptHeroInventory* inventory = Inventory();
    int32_t count = 0;
    if (inventory) {
        // Each matching pocket adds one, and the stored objects are added afterwards. Two matching
        // pockets and three stored objects give 5.
        for (int32_t pocket = 0; pocket < kPockets; ++pocket) {
            uint32_t pocketKind;
            if (inventory->PocketObjectKind(pocket, pocketKind) && KindMatches(pocketKind, kind)) ++count;
        }
        count += inventory->CountStoredObjectsOfKind(kind);
    }
    return ScriptReturnFloat(L, static_cast<float>(count));
}

int InventoryGetContentNumUnitsStored(lua_State* L) {
    const uint32_t kind = KindArgs(L);
    // The flag is true when left out and affects only the pocket count; the stored units are
    // counted without it.
    const bool flag = lua_gettop(L) >= 3 ? BoolArg(L, 3) : true;
    IScriptHeroInventory* inventory = Inventory();
    int32_t units = 0;
    if (inventory)
        units = inventory->CountContentUnitsInPockets(kind, flag) + inventory->CountStoredContentUnits(kind);
    return ScriptReturnFloat(L, static_cast<float>(units));
}

int RemoveObjectFromInventory(lua_State* L) {
    const uint32_t kind = KindArgs(L);
    if (IScriptHeroInventory* inventory = Inventory())
        if (CEntity* object = inventory->FindObjectByHandle(kind)) inventory->RemoveObject(*object, 1);
    return ScriptReturnNothing(L);
}

constexpr int32_t kRequestTake = 1;
constexpr uint32_t kRequestFallbackItem = 0x100;
constexpr uint32_t kRequestScriptFlag = 0x20;

int ForceTakeObject(lua_State* L) {
    const uint32_t kind = KindArgs(L);
    const bool flag = lua_gettop(L) >= 3 && BoolArg(L, 3);
    IScriptHeroInventory* inventory = Inventory();
    CEntity* object = inventory ? inventory->FindObjectByHandle(kind) : nullptr;
    // Covers a missing inventory as well, so the code below may use inventory without testing it
    // again.
    if (!object) return ScriptReturnBool(L, false);
    // Already in the hand it goes to, the very same kind: nothing to take.
    const int32_t hand = inventory->ObjectHandEntry(*object);
    // The comparison is on the full kind, sub-type included. Another sub-type of the same type in
    // that hand does not stop the request.
    const CEntity* held = inventory->HandEntryObject(hand);
    if (held && inventory->ObjectKind(*held) == inventory->ObjectKind(*object))
        return ScriptReturnBool(L, false);
    uint32_t flags = 0;
    // The fallback search is asked only when the object is not known as an item. The request is
    // queued either way; the flag only marks that the fallback accepted it.
    if (!inventory->FindItem(*object) && inventory->FallbackItemAccepts(*object))
        flags = kRequestFallbackItem;
    // The two flags share no bits, so adding is the same as combining them: both together give
    // 0x120.
    if (flag) flags += kRequestScriptFlag;
    // True means the request was queued, not that the object is in the hand already. A full queue
    // answers false.
    return ScriptReturnBool(L, inventory->QueueRequest(kRequestTake, *object, hand, flags));
}

int CheatAddObjectInInventoryOfType(lua_State* L) {
    const int argc = lua_gettop(L);
    HeroAddObjectRequest request;
    request.kind = KindArgs(L);
    request.count = argc >= 3 ? IntArg(L, 3) : 1;
    if (argc > 3) {
        // Contents come in groups of three from argument 4 on: type, sub-type, amount. Nine
        // arguments give (9 - 3) / 3 = 2 groups, while eight give 1 and the two left over are
        // ignored.
        int32_t triplets = (argc - 3) / 3;
        if (triplets > HeroAddObjectRequest::kContents) triplets = HeroAddObjectRequest::kContents;
        for (int32_t i = 0; i < triplets; ++i) {
            const int base = 4 + 3 * i;
            const uint32_t low = static_cast<uint32_t>(IntArg(L, base)) & 0xFFFF;
            const uint32_t high = static_cast<uint32_t>(IntArg(L, base + 1)) & 0xFFFF;
            const int32_t amount = IntArg(L, base + 2);
            // The list keeps room for its end: seven contents at most.
            if (request.contentCount + 1 < HeroAddObjectRequest::kContents)
                request.contents[request.contentCount++] = {low | high << 16, amount, 0};
        }
    }
    if (IScriptHeroInventory* inventory = Inventory()) inventory->AddObjectOfKind(request);
    return ScriptReturnNothing(L);
}

// ---- Weapon and lamp.

int GetCurrentWeaponAmmoCount(lua_State* L) {
    IScriptHeroInventory* inventory = Inventory();
    int32_t count = -1;
    // Sets -1 again on failure, so a count the failed call may have written does not reach the
    // script.
    if (!inventory || !inventory->WeaponAmmoCount(count)) count = -1;
    return ScriptReturnFloat(L, static_cast<float>(count));
}

int IsWeaponFullOfFireAmmo(lua_State* L) {
    IScriptHeroInventory* inventory = Inventory();
    return ScriptReturnBool(L, inventory && inventory->WeaponFullOfFireAmmo());
}

int FillWeapon(lua_State* L) {
    if (IScriptHeroInventory* inventory = Inventory()) inventory->FillWeapon();
    return ScriptReturnNothing(L);
}

int FreezeLampEnergyConsumption(lua_State* L) {
    const bool freeze = BoolArg(L, 1);
    IScriptHeroInventory* inventory = Inventory();
    if (HeroObjectContent* energy = inventory ? inventory->LampEnergy() : nullptr) {
        energy->freeze = freeze ? 1 : 0;
        // Must follow the change: an inventory that keeps the energy elsewhere learns of the new
        // value only through this call.
        inventory->CommitLampEnergy();
    }
    return ScriptReturnNothing(L);
}

int SetLampEnergyRatio(lua_State* L) {
    float ratio = Arg(L, 1);
    // Clamps to the range 0 to 1. The last branch catches negative numbers and also NaN, which
    // fails both comparisons.
    ratio = ratio > 1.0f ? 1.0f : ratio >= 0.0f ? ratio : 0.0f;
    IScriptHeroInventory* inventory = Inventory();
    if (HeroObjectContent* energy = inventory ? inventory->LampEnergy() : nullptr) {
        const float amount = energy->capacity * ratio;
        energy->amount = amount > energy->capacity ? energy->capacity : amount;
        inventory->CommitLampEnergy();
    }
    return ScriptReturnNothing(L);
}

// ---- Life, rope, movement and company.

int LifeSystemGetNumInjuries(lua_State* L) {
    // With no argument the function counts untreated wounds, and the kind read on the next line
    // goes unused. An explicit nil still counts as an argument and selects the count by kind.
    const bool ofKind = lua_gettop(L) >= 1;
    const int32_t kind = IntArg(L, 1);
    // The flag as a boolean or as a number (0 is false).
    const bool atLeast = lua_gettop(L) >= 2 && (lua_isboolean(L, 2) ? BoolArg(L, 2) : IntArg(L, 2) != 0);
    int32_t count = 0;
    if (s_hero) count = ofKind ? s_hero->CountWounds(kind, atLeast) : s_hero->CountUntreatedWounds();
    return ScriptReturnFloat(L, static_cast<float>(count));
}

int ApplyWound(lua_State* L) {
    const int32_t zone = IntArg(L, 1);
    const int32_t kind = IntArg(L, 2);
    return ScriptReturnBool(L, s_hero && s_hero->ApplyWound(zone, kind));
}

int RestoreLife(lua_State* L) {
    if (s_hero) s_hero->RestoreLife();
    return ScriptReturnNothing(L);
}

int IsSeeingEntity(lua_State* L) {
    const int argc = lua_gettop(L);
    // A wrong number of arguments answers false quietly, whereas a wrong type in the first one
    // raises a Lua error.
    if (argc != 1 && argc != 2) return ScriptReturnBool(L, false);
    if (!IsScriptProxy(L, 1, kEntityProxyClass)) luaL_typerror(L, 1, kEntityProxyClass);
    CEntity* entity = ToEntityProxy(L, 1);
    // The sub-object is looked up at the call; the test is the seen-by-hero wait's, made once.
    const uint64_t subObject = argc == 2 ? SeenSubObjectArg(L, 2, entity) : 0;
    return ScriptReturnBool(L, s_hero && entity && IsSeenByHero(*entity, subObject));
}

// The context test comes first, so the attached object is asked for its kind only while the hero
// is on a rope.
bool OnRopeOfKind0(IScriptHero& hero) {
    return InContext(hero, kContextOnRope, 0.0f) && hero.AttachedRopeOfKind0();
}

int ForceSlideOnRope(lua_State* L) {
    const int argc = lua_gettop(L);
    const float a = Arg(L, 1), b = Arg(L, 2);
    // The third and fourth arguments count only together: with exactly three arguments, c stays 0.
    // The fourth is in degrees and is turned into radians below, so 90 becomes about 1.571.
    const float c = argc >= 4 ? Arg(L, 3) : 0.0f;
    const float degrees = argc >= 4 ? Arg(L, 4) : 0.0f;
    const bool flag = argc >= 5 ? BoolArg(L, 5) : true;
    if (s_hero && OnRopeOfKind0(*s_hero)) s_hero->ForceSlideOnRope(a, b, c, degrees * kPi / 180.0f, flag);
    return ScriptReturnNothing(L);
}

int InformRopeBreak(lua_State* L) {
    // All three conditions must hold: on a rope, the rope of kind 0, and the controller's value
    // not above its limit. Otherwise the call does nothing.
    if (s_hero && OnRopeOfKind0(*s_hero) && s_hero->RopeWithinLimit())
        s_hero->RequestBehavior(MakeClassCode("HRPG"), -1);
    return ScriptReturnNothing(L);
}

int DropRope(lua_State* L) {
    // Needs only the rope context; unlike the two functions above, it does not ask for the rope's
    // kind.
    if (s_hero && InContext(*s_hero, kContextOnRope, 0.0f))
        s_hero->RequestBehavior(MakeClassCode("HMOV"), -1);
    return ScriptReturnNothing(L);
}

int PatchWalkVelocity(lua_State* L) {
    const float velocity = Arg(L, 1);
    if (s_hero) s_hero->SetWalkVelocity(velocity);
    return ScriptReturnNothing(L);
}

int RestoreDefaultWalkVelocity(lua_State* L) {
    if (s_hero) s_hero->RestoreDefaultWalkVelocity();
    return ScriptReturnNothing(L);
}

int PatchWalkAngularVelocityFPS(lua_State* L) {
    const float degrees = Arg(L, 1);
    // Scripts give degrees and the hero takes radians per second: 180 is passed on as about
    // 3.1416.
    if (s_hero) s_hero->SetWalkAngularVelocity(degrees * kPi / 180.0f);
    return ScriptReturnNothing(L);
}

int RestoreDefaultWalkAngularFPS(lua_State* L) {
    if (s_hero) s_hero->RestoreDefaultWalkAngularVelocity();
    return ScriptReturnNothing(L);
}

int TeleportTo(lua_State* L) {
    Mat44 transform;
    int next = 1;
    // If the matrix cannot be read, transform must not be used, so the hero stays where he is.
    const bool read = ScriptGetMatrixArg(transform, next, L, 1);
    if (read && s_hero) s_hero->Teleport(transform);
    return ScriptReturnNothing(L);
}

int GetNbFollowingNpc(lua_State* L) {
    // The number is a global counter rather than the hero's own, yet it is reported only while
    // there is a hero.
    return ScriptReturnFloat(L, s_hero ? static_cast<float>(g_NbFollowingNpc) : 0.0f);
}

int GetNbEscortingNpc(lua_State* L) {
    int32_t count = 0;
    // A failed call sets the count back to 0, whatever it may have written.
    if (!s_hero || !s_hero->EscortCount(count)) count = 0;
    return ScriptReturnFloat(L, static_cast<float>(count));
}

int TriggerSnap(lua_State* L) {
    CEntity* entity = EntityOrNilArg(L, 1);
    const float value = Arg(L, 2);
    // A null entity is passed on too: it leaves the snap without a target, and the value is still
    // handed over.
    if (s_hero) s_hero->TriggerSnap(entity, value);
    return ScriptReturnNothing(L);
}

// Keeps the two medallion names callable: scripts that use them run on without an error, and
// nothing changes.
int Nothing(lua_State* L) {
    return ScriptReturnNothing(L);
}

// The names are the script interface, so renaming one breaks the scripts that call it. The
// registry links these very records into its list, which is why the table is static and not const.
ScriptFunctionRecord s_functions[] = {
    {"gHeroIsInContext", IsInContext},
    {"gHeroIsNotInContext", IsNotInContext},
    {"gHeroForceSubjectiveView", ForceSubjectiveView},
    {"gHeroSetModeUnbalanced", SetModeUnbalanced},
    {"gHeroSetModeProtection", SetModeProtection},
    {"gHeroForceOrientation", ForceOrientation},
    {"gHeroForceGrip", ForceGrip},
    {"gHeroForceJunkyEyesControl", ForceJunkyEyesControl},
    {"gHeroForceNormalEyesControl", ForceNormalEyesControl},
    {"gHeroForceNoneEyesControl", ForceNoneEyesControl},
    {"gHeroGetEyesControlGlowPower", GetEyesControlGlowPower},
    {"gHeroGetEyesControlEyelidsOpeningRatio", GetEyesControlEyelidsOpeningRatio},
    {"gHeroGetSpectralViewRevealRatio", GetSpectralViewRevealRatio},
    {"gHeroGetSpectroMeterValue", GetSpectroMeterValue},
    {"gHeroSetSpectroMeterValue", SetSpectroMeterValue},
    {"gHeroForceEyeseCloseReleased", ForceEyeseCloseReleased},
    {"gHeroForceEyesClose", ForceEyesClose},
    {"gHeroHasBlinkEyes", HasBlinkEyes},
    {"gHeroIsUsingHitVideoSetup", IsUsingHitVideoSetup},
    {"gHeroBlockAction", BlockAction},
    {"gHeroGetObjectInLeftHand", GetObjectInHand<0>},
    {"gHeroGetObjectInRightHand", GetObjectInHand<1>},
    {"gHeroGetObjectInBothHands", GetObjectInHand<2>},
    {"gHeroInventoryGetObjectSelected", InventoryGetObjectSelected},
    {"gHeroInventoryGetObjectCombination1", ReturnNil},
    {"gHeroInventoryGetObjectCombination2", ReturnNil},
    {"gHeroIsHandlingObject", ObjectQuestion<&IScriptHero::IsHandlingObject, false>},
    {"gHeroIsStrikingWithObject", ObjectQuestion<&IScriptHero::IsStrikingWithObject, false>},
    {"IsHandUsingSameType", ObjectQuestion<&IScriptHero::IsHandUsingSameType, true>},
    {"gHeroGetObjectOfTypeInHands", GetObjectOfTypeInHands},
    {"gHeroInventoryGetNumObjectsOfType", InventoryGetNumObjectsOfType},
    {"gHeroInventoryGetContentNumUnitsStored", InventoryGetContentNumUnitsStored},
    {"gHeroRemoveObjectFromInventory", RemoveObjectFromInventory},
    {"gHeroForceTakeObject", ForceTakeObject},
    {"gCheat_AddObjectInInventoryOfType", CheatAddObjectInInventoryOfType},
    {"gHeroGetCurrentWeaponAmmoCount", GetCurrentWeaponAmmoCount},
    {"gHeroIsWeaponFullOfFireAmmo", IsWeaponFullOfFireAmmo},
    {"gHeroFillWeapon", FillWeapon},
    {"gHeroFreezeLampEnergyConsumption", FreezeLampEnergyConsumption},
    {"gHeroSetLampEnergyRatio", SetLampEnergyRatio},
    {"gHeroLifeSystemGetNumInjuries", LifeSystemGetNumInjuries},
    {"gHeroApplyWound", ApplyWound},
    {"gHeroRestoreLife", RestoreLife},
    {"gHeroIsSeeingEntity", IsSeeingEntity},
    {"gHeroForceSlideOnRope", ForceSlideOnRope},
    {"gHeroInformRopeBreak", InformRopeBreak},
    {"gHeroDropRope", DropRope},
    {"gHeroPatchWalkVelocity", PatchWalkVelocity},
    {"gHeroRestoreDefaultWalkVelocity", RestoreDefaultWalkVelocity},
    {"gHeroPatchWalkAngularVelocityFPS", PatchWalkAngularVelocityFPS},
    {"gHeroRestoreDefaultWalkAngularFPS", RestoreDefaultWalkAngularFPS},
    {"gHeroTeleportTo", TeleportTo},
    {"gHeroGetNbFollowingNpc", GetNbFollowingNpc},
    {"gHeroGetNbEscortingNpc", GetNbEscortingNpc},
    {"gHeroTriggerSnap", TriggerSnap},
    {"gHeroAddMedallion", Nothing},
    {"gHeroRemoveMedallion", Nothing},
};

}  // namespace
}  // namespace hero_functions

// Does not take ownership. Whoever sets a hero must pass null, or another hero, before that one is
// destroyed, or the next script call would use a dead pointer.
void SetScriptHero(IScriptHero* hero) {
    ZORVA_ASSERT_MAIN_THREAD();
    hero_functions::s_hero = hero;
}

IScriptHero* ScriptHero() {
    return hero_functions::s_hero;
}

void RegisterHeroScriptFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The list links each record at its head: registered last to first, the list reads in table order.
    for (size_t i = std::size(hero_functions::s_functions); i-- > 0;)
        RegisterScriptFunction(hero_functions::s_functions[i]);
}
