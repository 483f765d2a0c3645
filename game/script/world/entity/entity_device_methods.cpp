/*
 * Implements a set of script methods on entity values, each a function that takes the bound entity
 * and the Lua state and returns how many results it leaves for the script. A method reads its
 * arguments from the stack, narrows the entity to a small script view by dynamic cast, often
 * behind a class code test, and calls that view. An entity that is null or of the wrong kind gives
 * a neutral answer or no action, not a script error. Methods about inventory, sprays, lamps and
 * symbols also go through the hero's query view, which may be missing. The table near the end
 * pairs script names with functions, and the installer hands these pairs to the entity proxy class
 * on the main thread.
 */
#include "game/script/world/entity/entity_device_methods.h"

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include <lua.h>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/doors/door_entity.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/resources/banks/resource_bank.h"
#include "game/script/proxies/entity_proxy_methods.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/script/world/behavior_proxy.h"
#include "game/script/world/hero_functions.h"
#include "game/world/chapters/chapter.h"

namespace entity_device_methods {
namespace {

// What an object type answers when there is no inventory object: the unsigned -1 as a float.
constexpr float kNoObjectType = 4294967296.0f;
// Bit 5 of a chapter's options: a start without a flag asks for the change without the report.
constexpr uint32_t kChapterNoReport = 0x20;
// Passed to NpcLookAt when ActorStartFacialFx is given a target to look at.
constexpr float kNpcLookAtValue = 0.2f;
// The context an NPC of a team answers true to when it counts among the active and dead members.
constexpr int32_t kActiveAndDeadContext = 21;
// The B list that VehicleAllowDisplay allows or disallows for a vehicle and its units.
constexpr uint32_t kDisplayList = 4;
// The B lists that VehicleAllowManage switches together; list 4 is left out, so managing and
// displaying a vehicle stay separate switches.
constexpr uint32_t kManageLists[] = {1, 2, 3};
// The upside-down time after which a vehicle is on its roof, seconds.
constexpr float kOnRoofTime = 1.0f;
// Held objects that may take part in the symbol projection carry this class flag.
constexpr uint32_t kProjectionObject = 0x1000;
// The collision filter of the projection rays.
constexpr uint32_t kProjectionRayFilter = 2;
// The collision layer ActivatePusher gives to the entity's body.
constexpr uint32_t kPusherCollisionSystem = 10;

// Takes null and answers false for it, so callers can pass on the result of a lookup untested.
bool ClassIs(const CEntity* entity, const char* code) {
    return entity && entity->IsKindOf(MakeClassCode(code));
}

// A behavior without a class description counts as not being of the class, as does a null one.
bool BehaviorIs(const CBehavior* behavior, const char* code) {
    return behavior && behavior->classDesc && behavior->classDesc->IsKindOf(MakeClassCode(code));
}

// The views are interfaces that CEntity itself need not derive from, so the cast has to be
// dynamic: it succeeds only when the object's real class implements the view. A non-null view
// therefore proves that the entity was non-null, which several methods below rely on when they use
// the entity again without a test.
template <class View>
View* ViewOf(CEntity* entity) {
    return entity ? dynamic_cast<View*>(entity) : nullptr;
}

// The view when the entity's class chain holds the code.
template <class View>
View* ViewOf(CEntity* entity, const char* code) {
    // Both conditions count: an entity of the class that lacks the view gives null, and so does an
    // entity that has the view but another class.
    return ClassIs(entity, code) ? dynamic_cast<View*>(entity) : nullptr;
}

// Looked up afresh on each call and null when there is no hero or the hero lacks the query view,
// so every caller tests it.
IScriptHeroQueries* Hero() {
    return dynamic_cast<IScriptHeroQueries*>(ScriptHero());
}

// Clears the stack first, so callers must have read all their arguments before this. For a null
// entity the script gets no result at all, unlike PushEntityOrNil, which always returns one value.
int PushEntityOrNothing(lua_State* L, CEntity* entity) {
    lua_settop(L, 0);
    if (!entity) return 0;
    PushEntityProxy(L, entity);
    return 1;
}

// Always leaves exactly one result: the entity's proxy, or nil when there is no entity or the
// proxy could not be pushed. Like PushEntityOrNothing it drops the arguments first.
int PushEntityOrNil(lua_State* L, CEntity* entity) {
    lua_settop(L, 0);
    if (!entity || !PushEntityProxy(L, entity)) lua_pushnil(L);
    return 1;
}

// One explicit nil, as opposed to an empty result list; a script that passes the call straight on
// as an argument can see the difference.
int ReturnNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// Follows Lua truth: only nil, false and a missing argument are false, so the number 0 counts as
// true.
bool BoolArg(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

float FloatArg(lua_State* L, int index) {
    return oxLuaToFloat(L, index);
}

// Goes through float, so whole numbers beyond 2^24 may not arrive exactly: 16777217 becomes
// 16777216.
int32_t IntArg(lua_State* L, int index) {
    return ScriptTruncate(oxLuaToFloat(L, index));
}

// ---- Inventory and chapters -----------------------------------------------------------------------

IScriptInventoryObject* InventoryObject(CEntity* entity) {
    return ViewOf<IScriptInventoryObject>(entity);
}

// One body for the two inventory questions; the table picks the hero query as a template argument.
// The object only supplies its type and subtype, so the answer concerns any object of that kind,
// not this very entity.
template <bool (IScriptHeroQueries::*kQuery)(uint16_t, uint16_t)>
int ObjectSameType(CEntity* entity, lua_State* L) {
    const IScriptInventoryObject* object = InventoryObject(entity);
    IScriptHeroQueries* hero = Hero();
    // The && chain guards both pointers before the query runs; a missing hero or an entity that is
    // no inventory object answers false.
    return ScriptReturnBool(L,
                            object && hero && (hero->*kQuery)(object->ObjectType(), object->ObjectSubType()));
}

// The count is kept per type and merely asked through this object; 0 when the entity is no
// inventory object.
int ObjectSameTypeGetTakeCount(CEntity* entity, lua_State* L) {
    const IScriptInventoryObject* object = InventoryObject(entity);
    return ScriptReturnFloat(L, object ? float(object->TypeTakeCount()) : 0.0f);
}

int ObjectSameTypeGetHandleCount(CEntity* entity, lua_State* L) {
    const IScriptInventoryObject* object = InventoryObject(entity);
    return ScriptReturnFloat(L, object ? float(object->TypeHandleCount()) : 0.0f);
}

// Type 0 stays distinguishable from "no object", because the latter answers kNoObjectType, a value
// no 16-bit type can reach.
int GetActorObjectType(CEntity* entity, lua_State* L) {
    const IScriptInventoryObject* object = InventoryObject(entity);
    return ScriptReturnFloat(L, object ? float(object->ObjectType()) : kNoObjectType);
}

int GetActorObjectSubType(CEntity* entity, lua_State* L) {
    const IScriptInventoryObject* object = InventoryObject(entity);
    return ScriptReturnFloat(L, object ? float(object->ObjectSubType()) : kNoObjectType);
}

// The static cast does no check of its own; the class code test before it is what makes it valid.
CChapter* ChapterOf(CEntity* entity) {
    return entity && entity->IsKindOf(CChapter::s_ClassDesc.code) ? static_cast<CChapter*>(entity) : nullptr;
}

// Starts the root of the chapter's tree, not the chapter itself. Nothing happens when that root is
// already current, or when the hero is missing or not ready for a change; the script gets no sign
// of the refusal.
int ChapterStart(CEntity* entity, lua_State* L) {
    CChapter* chapter = ChapterOf(entity);
    CChapter* root = chapter ? chapter->GetRoot() : nullptr;
    IScriptHeroQueries* hero = Hero();
    if (root && root != ChapterWorld().CurrentChapter() && hero && hero->ReadyForChapterChange()) {
        // An explicit argument wins over the chapter's option, and the option is read from the
        // bound chapter, not from its root. Without an argument, options 0x21 contain bit 0x20 and
        // give false, while options 0x01 give true. The count of arguments decides, so an explicit
        // nil counts as given and means false.
        const bool flag = lua_gettop(L) >= 1 ? BoolArg(L, 1) : !(chapter->chapterOptions & kChapterNoReport);
        ChapterWorld().RequestCurrent(*root, false, flag);
    }
    return ScriptReturnNothing(L);
}

int ChapterIsActive(CEntity* entity, lua_State* L) {
    const CChapter* chapter = ChapterOf(entity);
    return ScriptReturnBool(L, chapter && chapter->IsActive());
}

// ---- Actor animation and facial animation ---------------------------------------------------------

// The actor's animation player when it is of kind 1.
IScriptAnimPlayer* AnimPlayer(CEntity* entity) {
    // The kind mask is tested before the cast, so an entity that is no actor never counts as
    // having a player, even if it implements the view.
    if (!entity || !(entity->KindMask() & kEntityKindActor)) return nullptr;
    IScriptAnimPlayer* player = ViewOf<IScriptAnimPlayer>(entity);
    return player && player->AnimPlayerKind() == 1 ? player : nullptr;
}

int ActorGetCurAnimLength(CEntity* entity, lua_State* L) {
    const IScriptAnimPlayer* player = AnimPlayer(entity);
    return ScriptReturnFloat(L, player ? player->CurAnimLength() : 0.0f);
}

int ActorGetCurAnimTime(CEntity* entity, lua_State* L) {
    const IScriptAnimPlayer* player = AnimPlayer(entity);
    return ScriptReturnFloat(L, player ? player->CurAnimTime() : 0.0f);
}

// Without a usable player the answer is true, so a script loop that waits for the end of an
// animation does not hang on an entity that plays none.
int ActorIsCurAnimEndReached(CEntity* entity, lua_State* L) {
    const IScriptAnimPlayer* player = AnimPlayer(entity);
    return ScriptReturnBool(L, player ? player->IsCurAnimEndReached(0) : true);
}

// Also true without a player, so together with ActorIsCurAnimEndReached such an entity reports
// both "ended" and "looping"; true alone does not prove that an animation runs.
int ActorIsCurAnimLooping(CEntity* entity, lua_State* L) {
    const IScriptAnimPlayer* player = AnimPlayer(entity);
    return ScriptReturnBool(L, player ? player->IsCurAnimLooping() : true);
}

// The facial component's owner, when it has the component.
IScriptFacial* Facial(CEntity* entity) {
    IScriptFacial* facial = ViewOf<IScriptFacial>(entity);
    return facial && facial->HasFacialComponent() ? facial : nullptr;
}

// The one gate for all NPC methods here: the entity must be of class ANPC and offer the NPC view.
IScriptNpc* Npc(CEntity* entity) {
    return ViewOf<IScriptNpc>(entity, "ANPC");
}

// Lua's string test also accepts numbers, and lua_tostring then turns the stack slot into a string
// in place. The pointer belongs to Lua and is good only while the value stays on the stack, so it
// must be used before the stack is cleared. Null for any other type or a missing argument.
const char* StringArg(lua_State* L, int index) {
    return lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
}

// Arguments are the effect name and, optionally, an entity to look at. Without a facial component
// or a name neither part happens.
int ActorStartFacialFx(CEntity* entity, lua_State* L) {
    const char* name = StringArg(L, 1);
    IScriptFacial* facial = Facial(entity);
    if (facial && name) {
        facial->StartFacialFx(name);
        CEntity* target = lua_gettop(L) >= 2 ? ToEntityProxy(L, 2) : nullptr;
        // Only an NPC turns its gaze, and only when the second argument resolved to an entity; any
        // other actor just plays the effect.
        if (IScriptNpc* npc = Npc(entity); npc && target)
            npc->NpcLookAt(IScriptNpc::kLookAtCommand, *target, kNpcLookAtValue);
    }
    return ScriptReturnNothing(L);
}

// Like ActorStartFacialFx without the look-at target, but it also signals the running behavior.
int FissureAppearsStartFacialFx(CEntity* entity, lua_State* L) {
    const char* name = StringArg(L, 1);
    IScriptFacial* facial = Facial(entity);
    if (facial && name) {
        facial->StartFacialFx(name);
        // The entity needs no null test here, because a facial view can only come from a real
        // entity. The flag is raised after the effect was requested, and only in a running
        // behavior of class CWK1.
        CBehavior* behavior = entity->runningBehavior;
        if (BehaviorIs(behavior, "CWK1"))
            if (auto* appearance = dynamic_cast<IScriptFissureAppearance*>(behavior))
                appearance->RaiseAppearanceFlag();
    }
    return ScriptReturnNothing(L);
}

// Ignores letter case, so "Smile" matches "smile". A null on either side is never a match, so two
// missing names do not count as equal.
bool SameFxName(const char* current, const char* name) {
    return current && name && strcasecmp(current, name) == 0;
}

int ActorStopFacialFx(CEntity* entity, lua_State* L) {
    IScriptFacial* facial = Facial(entity);
    // Stops the effect only when its name is the one given, so a late stop call from one script
    // does not cut off an effect that another has started since.
    if (facial && SameFxName(facial->CurrentFacialFx(), StringArg(L, 1))) facial->StopCurrentFacialFx();
    return ScriptReturnNothing(L);
}

int ActorGetCurrentFacialFx(CEntity* entity, lua_State* L) {
    const IScriptFacial* facial = Facial(entity);
    const char* current = facial ? facial->CurrentFacialFx() : nullptr;
    // The name comes from the facial view, not from the Lua stack, so clearing the stack before
    // pushing it is fine. With no effect playing the script gets no result.
    lua_settop(L, 0);
    if (!current) return 0;
    lua_pushstring(L, current);
    return 1;
}

int ActorIsPlayingFacialFx(CEntity* entity, lua_State* L) {
    const IScriptFacial* facial = Facial(entity);
    return ScriptReturnBool(L, facial && SameFxName(facial->CurrentFacialFx(), StringArg(L, 1)));
}

int ActorIsPlayingFacialAnimation(CEntity* entity, lua_State* L) {
    const IScriptFacial* facial = Facial(entity);
    if (!facial) return ScriptReturnBool(L, false);
    // A playing effect alone is enough for true. Without one, a waiting face answers false
    // whatever its mood, and otherwise any mood other than kNoMood counts as playing.
    const bool fx = facial->CurrentFacialFx() != nullptr;
    if (!fx && facial->FacialWaiting()) return ScriptReturnBool(L, false);
    return ScriptReturnBool(L, fx || facial->FacialMood() != IScriptFacial::kNoMood);
}

int ActorSetFacialMood(CEntity* entity, lua_State* L) {
    const float mood = FloatArg(L, 1);
    // The NPC's own mood is an integer and the facial mood a float, so each gets its own form of
    // the same argument. An NPC without a facial component keeps both unchanged.
    if (IScriptFacial* facial = Facial(entity)) {
        if (IScriptNpc* npc = Npc(entity)) npc->SetNpcMood(ScriptTruncate(mood));
        facial->SetFacialMood(mood);
    }
    return ScriptReturnNothing(L);
}

int ActorGetSpectroMeterMinValue(CEntity* entity, lua_State* L) {
    // The actor kind is required besides the view, as in AnimPlayer; anything else reads 0.
    const bool actor = entity && (entity->KindMask() & kEntityKindActor);
    const IScriptSpectroMeter* meter = actor ? ViewOf<IScriptSpectroMeter>(entity) : nullptr;
    return ScriptReturnFloat(L, meter ? meter->SpectroMeterMin() : 0.0f);
}

// ---- Containers -----------------------------------------------------------------------------------

// ContainerAddObject(type, subtype, count, then up to 8 triplets of type, subtype and amount): `count`
// messages, each with the object's type and subtype and the contents.
int ContainerAddObject(CEntity* entity, lua_State* L) {
    const int arguments = lua_gettop(L);
    // The casts keep the low 16 bits, so 65537 would arrive as type 1; scripts must pass types and
    // subtypes in 0 to 65535.
    const auto type = static_cast<uint16_t>(IntArg(L, 1));
    const auto subType = static_cast<uint16_t>(IntArg(L, 2));
    const int32_t count = IntArg(L, 3);
    CContainerAddedContents contents;
    if (arguments > 3) {
        // Integer division drops an incomplete triplet. With 9 arguments (9 - 3) / 3 gives 2
        // triplets, with 10 or 11 still 2, and with 30 the result 9 is cut to the capacity so that
        // the entries array is not overrun.
        int32_t triplets = (arguments - 3) / 3;
        if (triplets > CContainerAddedContents::kCapacity) triplets = CContainerAddedContents::kCapacity;
        for (int32_t j = 0; j < triplets; ++j) {
            CContainerAddedContents::Entry& e = contents.entries[j];
            // Lua indices start at 1 and the first three are taken, so triplet j begins at 4 + 3j:
            // j = 0 reads 4, 5, 6 and j = 1 reads 7, 8, 9.
            e.type = static_cast<uint16_t>(IntArg(L, 4 + 3 * j));
            e.subType = static_cast<uint16_t>(IntArg(L, 5 + 3 * j));
            e.amount = IntArg(L, 6 + 3 * j);
        }
        contents.count = triplets;
    }
    if (entity) {
        // A count of 0 or less sends nothing. Each round builds a fresh message, but all of them
        // point to the same contents, which live on this function's stack and end with the call.
        for (int32_t i = 0; i < count; ++i) {
            CMsgASPO message;
            message.numbers[0] = type;
            message.numbers[1] = subType;
            message.entries = &contents;
            message.Send(nullptr, entity);
        }
    }
    return ScriptReturnNothing(L);
}

// Sends one message without a sender and leaves the removal to the entity; no class is checked
// here.
int ContainerRemoveAddedObjects(CEntity* entity, lua_State* L) {
    if (entity) {
        CMsgARSO message;
        message.Send(nullptr, entity);
    }
    return ScriptReturnNothing(L);
}

// ---- Vehicles -------------------------------------------------------------------------------------

IScriptVehicle* Vehicle(CEntity* entity) {
    // The gate for the vehicle methods: class AVHC plus the vehicle view.
    return ViewOf<IScriptVehicle>(entity, "AVHC");
}

int IsHeadlightsOn(CEntity* entity, lua_State* L) {
    IScriptVehicle* vehicle = Vehicle(entity);
    // The headlight is an entity of its own, so it needs its own view; a vehicle without a light
    // entity reads as lights off.
    IScriptLight* light = vehicle ? ViewOf<IScriptLight>(vehicle->HeadlightLight()) : nullptr;
    return ScriptReturnBool(L, light && light->LightEnabledByte() != 0);
}

int IsVehicleMoving(CEntity* entity, lua_State* L) {
    const float threshold = FloatArg(L, 1);
    IScriptVehicle* vehicle = Vehicle(entity);
    return ScriptReturnBool(L, vehicle && vehicle->IsVehicleMoving(threshold));
}

int IsVehicleStarted(CEntity* entity, lua_State* L) {
    IScriptVehicle* vehicle = Vehicle(entity);
    return ScriptReturnBool(L, vehicle && vehicle->IsVehicleStarted());
}

int NoiseGeneratorIsSwitchedOn(CEntity* entity, lua_State* L) {
    const IScriptNoiseGenerator* noise = ViewOf<IScriptNoiseGenerator>(entity);
    return ScriptReturnBool(L, noise && noise->NoiseGeneratorSwitchedOn());
}

// ---- Doors ----------------------------------------------------------------------------------------

// The leaves of a door entity (null for any other entity: a script never makes one a door).
CPhysDoorSet* DoorLeavesOf(CEntity* entity) {
    auto* door = dynamic_cast<CDoor*>(entity);
    return door ? DoorSetOf(door) : nullptr;
}

// DoorSetLocked(locked): every leaf of the door locked or unlocked.
int DoorSetLocked(CEntity* entity, lua_State* L) {
    // The argument is read before the stack is cleared below. On anything but a door the call does
    // nothing.
    if (CPhysDoorSet* set = DoorLeavesOf(entity)) set->SetAllLocked(BoolArg(L, 1));
    lua_settop(L, 0);
    return 0;
}

// DoorOpenTo(opening, seconds): every leaf let off its latch and swung to the opening (-1 to 1) over the
// time; it stays unlatched there until something latches it again.
int DoorOpenTo(CEntity* entity, lua_State* L) {
    const float opening = FloatArg(L, 1);
    // Without a second argument the time is 0.
    const float seconds = lua_gettop(L) >= 2 ? FloatArg(L, 2) : 0.0f;
    lua_settop(L, 0);
    CPhysDoorSet* set = DoorLeavesOf(entity);
    // Leaves before the argument check, so a call on something that is no door is silent even with
    // bad numbers. Past this point the entity is known to be non-null, which the error message
    // relies on.
    if (!set) return 0;
    // NaN has to be caught here: every comparison with it is false, so it would slip through both
    // the negative test and the clamp below and reach the drive.
    if (!std::isfinite(opening) || !std::isfinite(seconds) || seconds < 0.0f) {
        g_oxLua.Error("DoorOpenTo on %s: opening %g over %g s is no move a door makes\n",
                      entity->name ? entity->name : "?", static_cast<double>(opening),
                      static_cast<double>(seconds));
        return 0;
    }
    // An opening out of range is clamped, not refused: 1.5 becomes 1 and -3 becomes -1, while 0.25
    // stays as it is.
    const float target = opening < -1.0f ? -1.0f : opening > 1.0f ? 1.0f : opening;
    for (CPhysDoor& leaf : set->leaves) {
        // Automatic latching goes off before the latch is released and the drive started, so the
        // leaf is not caught again on its way, for instance when it passes or ends at the closed
        // position.
        leaf.SetAutoLatch(false);
        leaf.ReleaseLatch();
        leaf.StartTimedDrive(target, seconds);
    }
    return 0;
}

// Looks at what the character is doing now: only a running behavior of class CHVH can name a
// vehicle. On foot, or on an entity without a behavior, the script gets no result.
int CharacterGetCurVehicle(CEntity* entity, lua_State* L) {
    CBehavior* behavior = entity ? entity->runningBehavior : nullptr;
    auto* driving = BehaviorIs(behavior, "CHVH") ? dynamic_cast<IScriptCharacterDriving*>(behavior) : nullptr;
    return PushEntityOrNothing(L, driving ? driving->DrivenVehicle() : nullptr);
}

// The vehicle and its units (driver, attached units, sub-object array) for display and management.
template <class Apply>
void ForVehicleAndUnits(CEntity& vehicleEntity, IScriptVehicle& vehicle, Apply apply) {
    apply(vehicleEntity);
    // The vehicle itself has been handled already; empty unit slots are skipped, so the count may
    // include null entries.
    for (int32_t i = 0; i < vehicle.VehicleUnitCount(); ++i)
        if (CEntity* unit = vehicle.VehicleUnit(i)) apply(*unit);
}

// Covers the units too, since hiding the vehicle alone would leave its driver and attached parts
// on the display list.
int VehicleAllowDisplay(CEntity* entity, lua_State* L) {
    const bool show = BoolArg(L, 1);
    if (IScriptVehicle* vehicle = Vehicle(entity))
        ForVehicleAndUnits(*entity, *vehicle, [show](CEntity& e) {
            if (show)
                e.AllowListB(kDisplayList);
            else
                e.DisallowListB(kDisplayList);
        });
    return ScriptReturnNothing(L);
}

// Same walk as VehicleAllowDisplay, but for each entity it switches every list in kManageLists.
int VehicleAllowManage(CEntity* entity, lua_State* L) {
    const bool allow = BoolArg(L, 1);
    if (IScriptVehicle* vehicle = Vehicle(entity))
        ForVehicleAndUnits(*entity, *vehicle, [allow](CEntity& e) {
            for (uint32_t k : kManageLists) {
                if (allow)
                    e.AllowListB(k);
                else
                    e.DisallowListB(k);
            }
        });
    return ScriptReturnNothing(L);
}

// Writes a fixed value into one byte of the vehicle. The table chooses the byte and the value, so
// an enable and disable pair is the same accessor with 1 and 0, and script arguments are not read.
template <uint8_t& (IScriptVehicle::*kByte)(), uint8_t kValue>
int VehicleSetByte(CEntity* entity, lua_State* L) {
    if (IScriptVehicle* vehicle = Vehicle(entity)) (vehicle->*kByte)() = kValue;
    return ScriptReturnNothing(L);
}

int VehicleGetSubObject(CEntity* entity, lua_State* L) {
    const int32_t index = IntArg(L, 1);
    IScriptVehicle* vehicle = Vehicle(entity);
    // The index counts from 0, unlike Lua's own tables, and must be below kSubObjects. Outside
    // that range, or on an entity that is no vehicle, the script gets no result.
    if (!vehicle || index < 0 || index >= IScriptVehicle::kSubObjects) return ScriptReturnNothing(L);
    return PushEntityOrNothing(L, vehicle->VehicleSubObject(index));
}

int VehicleSetHandbrake(CEntity* entity, lua_State* L) {
    const bool on = BoolArg(L, 1);
    if (IScriptVehicle* vehicle = Vehicle(entity)) vehicle->SetHandbrake(on);
    return ScriptReturnNothing(L);
}

// Steering, accelerator, brake, handbrake: the driver's commands in mode 0.
int VehicleSetDriverInput(CEntity* entity, lua_State* L) {
    const float steering = FloatArg(L, 1);
    const float accelerator = FloatArg(L, 2);
    const float brake = FloatArg(L, 3);
    const bool handbrake = BoolArg(L, 4);
    // Driver input has its own view, so a vehicle of class AVHC without it ignores the call.
    if (auto* vehicle = ViewOf<IScriptVehicleInput>(entity, "AVHC"))
        vehicle->ScriptSetDriverInput(steering, accelerator, brake, handbrake);
    return ScriptReturnNothing(L);
}

// HoldPositionOccupy / HoldPositionSeat / HoldPositionFree(place name, character): true when done.
template <bool (IScriptHoldPositions::*kUse)(const char*, CEntity*)>
int HoldPositionUse(CEntity* entity, lua_State* L) {
    // The name points into the Lua stack, so the stack is left untouched until the place has been
    // used in the return line.
    const char* place = StringArg(L, 1);
    CEntity* character = lua_gettop(L) >= 2 ? ToEntityProxy(L, 2) : nullptr;
    auto* places = ViewOf<IScriptHoldPositions>(entity);
    return ScriptReturnBool(L, places && place && character && (places->*kUse)(place, character));
}

// Called on the driving character, not on the vehicle: it acts through that character's running
// behavior, which must be of class NVDN.
int NpcVehicleStop(CEntity* entity, lua_State* L) {
    const float value = FloatArg(L, 1);
    CBehavior* behavior = entity ? entity->runningBehavior : nullptr;
    if (BehaviorIs(behavior, "NVDN"))
        if (auto* driver = dynamic_cast<IScriptVehicleDriver*>(behavior)) driver->ScriptStop(value);
    return ScriptReturnNothing(L);
}

int VehicleIsUnusable(CEntity* entity, lua_State* L) {
    const IScriptVehicle* vehicle = Vehicle(entity);
    if (!vehicle) return ScriptReturnBool(L, false);
    // A vehicle with no driver unit is not unusable for that reason. With a driver unit, a missing
    // component counts as unusable, and the component's state is asked only when the component
    // exists. The vehicle's own byte can make it unusable independently.
    const bool driverUnusable =
        vehicle->HasDriverUnit() && (!vehicle->DriverUnitHasComponent() || vehicle->DriverComponentState());
    return ScriptReturnBool(L, driverUnusable || vehicle->UnusableByte() != 0);
}

int VehicleIsOnRoof(CEntity* entity, lua_State* L) {
    const IScriptVehicle* vehicle = Vehicle(entity);
    // The flag alone is not enough: the vehicle must have been upside down for more than 1 second,
    // so a roll that passes over the roof does not count; exactly 1.0 is still false.
    return ScriptReturnBool(L, vehicle && (vehicle->DynamicsFlags() & IScriptVehicle::kUpsideDown) &&
                                   vehicle->UpsideDownTime() > kOnRoofTime);
}

// ---- Puzzles --------------------------------------------------------------------------------------

IScriptDigicode* Digicode(CEntity* entity) {
    return ViewOf<IScriptDigicode>(entity, "ADIG");
}

int DigicodeGetBtnPressed(CEntity* entity, lua_State* L) {
    const IScriptDigicode* digicode = Digicode(entity);
    return ScriptReturnFloat(L, digicode ? float(digicode->LastPressedButton()) : 0.0f);
}

// The bound entity is ignored. The digicode is the first argument and the flag the second, as in
// SetWiresUsable; AccessWires also takes its target as first argument.
int SetDigicodeUsable(CEntity*, lua_State* L) {
    const bool usable = BoolArg(L, 2);
    if (IScriptDigicode* digicode = Digicode(ToEntityProxy(L, 1)))
        digicode->DigicodeUsableByte() = usable ? 1 : 0;
    return ScriptReturnNothing(L);
}

// Both sides must agree: the digicode has its cable device and reports the combination, and the
// hero has a running behavior whose cable query succeeds. The device and the behavior are tested
// before the calls that follow them.
int RightCableCombination(CEntity* entity, lua_State* L) {
    IScriptDigicode* digicode = Digicode(entity);
    IScriptHeroQueries* hero = Hero();
    return ScriptReturnBool(L, digicode && digicode->HasCableDevice() && digicode->CableCombination() &&
                                   hero && hero->HasRunningBehavior() && hero->CableQuery());
}

int CableEnabled(CEntity* entity, lua_State* L) {
    IScriptDigicode* digicode = Digicode(entity);
    // Either byte is enough to count as opened, but the cable device must still exist and be
    // enabled.
    return ScriptReturnBool(L, digicode && (digicode->WiresAccessedByte() || digicode->SecondCableByte()) &&
                                   digicode->HasCableDevice() && digicode->CableDeviceEnabled());
}

int AccessWires(CEntity*, lua_State* L) {
    if (IScriptDigicode* digicode = Digicode(ToEntityProxy(L, 1))) digicode->AccessWires();
    return ScriptReturnNothing(L);
}

// Here the first argument is of class WUSR, not a digicode.
int SetWiresUsable(CEntity*, lua_State* L) {
    const bool usable = BoolArg(L, 2);
    if (IScriptWiresUser* wires = ViewOf<IScriptWiresUser>(ToEntityProxy(L, 1), "WUSR"))
        wires->WiresUsableByte() = usable ? 1 : 0;
    return ScriptReturnNothing(L);
}

// A question about the hero, so the bound entity plays no part; no result when there is no hero or
// no current light.
int GetRefLightCurrent(CEntity*, lua_State* L) {
    IScriptHeroQueries* hero = Hero();
    return PushEntityOrNothing(L, hero ? hero->CurrentReferenceLight() : nullptr);
}

int IsLampCombinedWithSymbol(CEntity*, lua_State* L) {
    IScriptHeroQueries* hero = Hero();
    return ScriptReturnBool(L, hero && hero->LampCombinedWithSymbol());
}

// A ray of the range from the point toward the entity: it must hit, and hit an object of that entity.
bool RayHitsEntity(const Vec4& from, const CEntity& target, float range) {
    const Vec4 to = target.worldMatrix.r[3];
    const Vec4 d = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    // The fourth component of d is 0, so this is the plain 3D distance.
    const float length = Vec4LengthXYZW(d);
    // Written as negated comparisons so that NaN is refused too. A point right on the entity gives
    // length 0 and no direction, and the division below would fail.
    if (!(length > 0.0f) || !(range > 0.0f)) return false;
    CPhysicsRay ray;
    ray.origin = {from.x, from.y, from.z, 1.0f};
    ray.direction = Vec4Scale(d, 1.0f / length);
    // The ray runs for the given range, not just to the entity's origin. With the entity 3 units
    // away, a range of 2 hits it only if its collision reaches at least 1 unit toward the point,
    // and a range of 5 may strike something beyond it.
    ray.length = range;
    CQueryResult hit;
    if (!ray.CastWithFilterFlags(&hit, kProjectionRayFilter)) return false;
    const auto entityOf = PhysQueryHooks().entityOf;
    // Comparing the owner of the hit controller rejects a ray stopped by another object in front,
    // or by one behind. A hit without a controller, or no installed owner lookup, counts as a
    // miss.
    return hit.owner.controller && entityOf && entityOf(hit.owner.controller) == &target;
}

// The hero's held object of that hand when it may take part in a projection and is of the class.
CEntity* ProjectionObject(IScriptHeroQueries& hero, int32_t hand, const char* code) {
    CEntity* object = hero.HeldObject(hand);
    if (!object || !(object->KindMask() & kProjectionObject) || !ClassIs(object, code)) return nullptr;
    return object;
}

// Arguments are the range to the symbol, then optionally the range to a target and the target
// entity. The hero must hold a lit lamp in hand 0 and a symbol in hand 1, with the two combined.
int IsSymbolProjected(CEntity*, lua_State* L) {
    const int arguments = lua_gettop(L);
    IScriptHeroQueries* hero = Hero();
    CEntity* lamp = hero ? ProjectionObject(*hero, 0, "ALMP") : nullptr;
    CEntity* symbol = hero ? ProjectionObject(*hero, 1, "ALSY") : nullptr;
    Vec4 from;
    // The order matters: a missing hero leaves the lamp null, so the chain ends before the hero is
    // used. The last test also fills in the light position, which both rays start from.
    if (!lamp || !symbol || !hero->LampIsLit(*lamp) || !hero->LampCombinedWithSymbol() ||
        !hero->CurrentLightPosition(from))
        return ScriptReturnBool(L, false);
    if (!RayHitsEntity(from, *symbol, FloatArg(L, 1))) return ScriptReturnBool(L, false);
    // With the symbol range alone, lighting the symbol is enough. With more arguments the target
    // must be hit by a second ray from the same light, and a third argument that is no entity
    // gives false.
    if (arguments == 1) return ScriptReturnBool(L, true);
    CEntity* target = ToEntityProxy(L, 3);
    return ScriptReturnBool(L, target && RayHitsEntity(from, *target, FloatArg(L, 2)));
}

// ---- NPCs and teams -------------------------------------------------------------------------------

int NPCGetLastGuardingBehavior(CEntity* entity, lua_State* L) {
    IScriptNpc* npc = Npc(entity);
    CBehavior* behavior = npc ? npc->LastGuardingBehavior() : nullptr;
    lua_settop(L, 0);
    // The behavior's bank is read only after the null test. Nil covers an entity that is no NPC,
    // an NPC with no such behavior and a proxy that cannot be pushed.
    if (!behavior || !PushScriptProxy(L, kBehaviorProxyClass, behavior, behavior->bank)) lua_pushnil(L);
    return 1;
}

int NPCSetBehaviorFirstGuardDone(CEntity* entity, lua_State* L) {
    const bool done = BoolArg(L, 1);
    if (IScriptNpc* npc = Npc(entity)) npc->FirstGuardDoneByte() = done ? 1 : 0;
    return ScriptReturnNothing(L);
}

// Nil on an unbound value; false on an entity that is no NPC.
int NPCGetBehaviorFirstGuardDone(CEntity* entity, lua_State* L) {
    if (!entity) return ReturnNil(L);
    IScriptNpc* npc = Npc(entity);
    return ScriptReturnBool(L, npc && npc->FirstGuardDoneByte() != 0);
}

// The two variants are not opposites on every entity: one that is no NPC answers false to both. A
// script must not read a false from NPCIsNotInContext as "is in context" without knowing it holds
// an NPC.
template <bool kIn>
int NPCContext(CEntity* entity, lua_State* L) {
    const int32_t context = IntArg(L, 1);
    const float value = lua_gettop(L) >= 2 ? FloatArg(L, 2) : 0.0f;
    IScriptNpc* npc = Npc(entity);
    if (!npc) return ScriptReturnBool(L, false);
    return ScriptReturnBool(
        L, kIn ? npc->NpcIsInContext(context, value) : npc->NpcIsNotInContext(context, value));
}

// Nil, not an empty result, when the entity is no NPC or belongs to no team.
int NPCGetTeam(CEntity* entity, lua_State* L) {
    IScriptNpc* npc = Npc(entity);
    return PushEntityOrNil(L, npc ? npc->NpcTeam() : nullptr);
}

IScriptTeam* Team(CEntity* entity) {
    return ViewOf<IScriptTeam>(entity);
}

int TeamGetMembersCount(CEntity* entity, lua_State* L) {
    const IScriptTeam* team = Team(entity);
    // Built from the two separate counts, not from MemberListCount, so it need not match the list
    // that TeamGetActiveAndDeadMembersCount walks.
    return ScriptReturnFloat(L, team ? float(team->ActiveMemberCount() + team->InactiveMemberCount()) : 0.0f);
}

int TeamGetActiveMembersCount(CEntity* entity, lua_State* L) {
    const IScriptTeam* team = Team(entity);
    return ScriptReturnFloat(L, team ? float(team->ActiveMemberCount()) : 0.0f);
}

int TeamGetUnactiveMembersCount(CEntity* entity, lua_State* L) {
    const IScriptTeam* team = Team(entity);
    return ScriptReturnFloat(L, team ? float(team->InactiveMemberCount()) : 0.0f);
}

int TeamGetActiveAndDeadMembersCount(CEntity* entity, lua_State* L) {
    IScriptTeam* team = Team(entity);
    int32_t count = 0;
    // The team test sits in the loop condition, so a null team makes no round and the count stays
    // 0. Entries that are null or no NPC are skipped by Npc.
    for (int32_t i = 0; team && i < team->MemberListCount(); ++i)
        if (IScriptNpc* npc = Npc(team->MemberAt(i)); npc && npc->NpcIsInContext(kActiveAndDeadContext, 0.0f))
            ++count;
    return ScriptReturnFloat(L, float(count));
}

// ---- Devices and effects --------------------------------------------------------------------------

int LiquidSpringExplode(CEntity* entity, lua_State* L) {
    // Both amounts, 0 and 1, must be above zero; with either one empty the call does nothing and
    // still returns nil.
    IScriptLiquidSpring* spring = ViewOf<IScriptLiquidSpring>(entity);
    if (spring && spring->SpringAmount(0) > 0.0f && spring->SpringAmount(1) > 0.0f) spring->ExplodeSpring();
    return ReturnNil(L);
}

// The choice is made at compile time, so the table's two entries share the lookup and differ only
// in the call.
template <bool kOn>
int DecalGenerator(CEntity* entity, lua_State* L) {
    if (IScriptDecalGenerator* generator = ViewOf<IScriptDecalGenerator>(entity)) {
        if constexpr (kOn)
            generator->ActivateDecalGenerator();
        else
            generator->DeactivateDecalGenerator();
    }
    return ReturnNil(L);
}

int EmptyAllSprayInInventory(CEntity*, lua_State* L) {
    if (IScriptHeroQueries* hero = Hero()) hero->EmptyAllSprays();
    return ReturnNil(L);
}

// Having the view is not enough: the component may be absent, and then the methods below treat the
// entity as one that cannot bleed.
IScriptBleeding* Bleeding(CEntity* entity) {
    IScriptBleeding* bleeding = ViewOf<IScriptBleeding>(entity);
    return bleeding && bleeding->HasBleedingComponent() ? bleeding : nullptr;
}

int StartBleeding(CEntity* entity, lua_State* L) {
    IScriptBleeding* bleeding = Bleeding(entity);
    // Refused while already bleeding, so repeated calls do not restart it, and also while a delay
    // is left or no target is set.
    if (bleeding && !bleeding->BleedingActiveByte() && !(bleeding->BleedingDelay() > 0.0f) &&
        bleeding->BleedingHasTarget()) {
        float amount = 0.0f;
        const float duration = bleeding->BleedingDuration();
        // The rate stays at -1 when the blood source gives no amount. Otherwise it spreads the
        // amount over the duration: 30 over 10 gives 3. A duration of 0 gives a rate of 0 and
        // avoids the division.
        float rate = -1.0f;
        if (bleeding->BloodSourceAmount(amount)) rate = duration != 0.0f ? amount / duration : 0.0f;
        bleeding->BleedingActiveByte() = 1;
        bleeding->StartBleedingAt(rate);
    }
    return ReturnNil(L);
}

// Clearing the byte is all it does; this is the same byte StartBleeding tests, so a later start is
// possible again.
int StopBleeding(CEntity* entity, lua_State* L) {
    if (IScriptBleeding* bleeding = Bleeding(entity)) bleeding->BleedingActiveByte() = 0;
    return ReturnNil(L);
}

IScriptCloth* Cloth(CEntity* entity) {
    return ViewOf<IScriptCloth>(entity);
}

int EnableCloth(CEntity* entity, lua_State* L) {
    IScriptCloth* cloth = Cloth(entity);
    // A cloth that already runs is not enabled twice, and a locked one stays off. DisableCloth has
    // no such conditions and works on a locked cloth too.
    if (cloth && cloth->HasCloth() && !cloth->ClothEnabled() && !cloth->ClothLocked()) cloth->EnableCloth();
    return ScriptReturnNothing(L);
}

int DisableCloth(CEntity* entity, lua_State* L) {
    IScriptCloth* cloth = Cloth(entity);
    if (cloth && cloth->HasCloth()) cloth->DisableCloth();
    return ScriptReturnNothing(L);
}

int ResetCloth(CEntity* entity, lua_State* L) {
    IScriptCloth* cloth = Cloth(entity);
    if (cloth && cloth->HasCloth()) cloth->RequestClothReset();
    // The second cloth is handled on its own, so it restarts even when the first is missing. It is
    // stopped first if it runs, then restarted in either case, so a reset also starts a second
    // cloth that was idle.
    if (cloth && cloth->HasSecondCloth()) {
        if (cloth->SecondClothRunning()) cloth->StopSecondCloth();
        cloth->RestartSecondCloth();
    }
    return ScriptReturnNothing(L);
}

int SetClothWindForce(CEntity* entity, lua_State* L) {
    // The three components are read in order; the fourth is 0 because this is a direction and
    // strength, not a point.
    const Vec4 force = {FloatArg(L, 1), FloatArg(L, 2), FloatArg(L, 3), 0.0f};
    if (IScriptCloth* cloth = Cloth(entity)) cloth->SetClothWindForce(force);
    return ScriptReturnNothing(L);
}

int ActivatePusher(CEntity* entity, lua_State* L) {
    if (IScriptPusher* pusher = ViewOf<IScriptPusher>(entity)) {
        // The pusher is switched on first and then the body, if there is one, moves to the pusher
        // layer; an entity without a body is still activated. DeactivatePusher itself does not
        // touch the layer.
        pusher->ActivatePusher();
        if (oxPhysController* controller = entity->body)
            controller->SetCollisionLayer(kPusherCollisionSystem);
    }
    return ScriptReturnNothing(L);
}

int DeactivatePusher(CEntity* entity, lua_State* L) {
    if (IScriptPusher* pusher = ViewOf<IScriptPusher>(entity)) pusher->DeactivatePusher();
    return ScriptReturnNothing(L);
}

// Asks whether view 0 is active on the bound entity, so it describes that entity and not the game
// as a whole.
int IsInCinematicMode(CEntity* entity, lua_State* L) {
    return ScriptReturnBool(L, entity && entity->IsViewActive(0));
}

int MedallionLightOff(CEntity* entity, lua_State* L) {
    if (IScriptMedallion* medallion = ViewOf<IScriptMedallion>(entity)) medallion->SwitchMedallionLightsOff();
    return ScriptReturnNothing(L);
}

// The template flag selects which light goes on: true for the detection entry in the table, false
// for the attack entry.
template <bool kDetection>
int MedallionLightOn(CEntity* entity, lua_State* L) {
    if (IScriptMedallion* medallion = ViewOf<IScriptMedallion>(entity))
        medallion->SwitchMedallionLight(kDetection);
    return ScriptReturnNothing(L);
}

using V = IScriptVehicle;
using H = IScriptHeroQueries;

// The names are what scripts call and must match methods the entity proxy class already knows,
// since installing fills in existing names only. Several rows share one function template with
// different arguments, so a change to such a template affects each of those rows.
const EntityMethod kDeviceMethods[] = {
    {"ObjectSameTypeIsInInventory", &ObjectSameType<&H::InventoryHoldsObjectOfType>},
    {"ObjectSameTypeIsInHerosHands", &ObjectSameType<&H::HandsHoldObjectOfType>},
    {"ObjectSameTypeGetTakeCount", &ObjectSameTypeGetTakeCount},
    {"ObjectSameTypeGetHandleCount", &ObjectSameTypeGetHandleCount},
    {"ChapterStart", &ChapterStart},
    {"ChapterIsActive", &ChapterIsActive},
    {"ActorGetCurAnimLength", &ActorGetCurAnimLength},
    {"ActorGetCurAnimTime", &ActorGetCurAnimTime},
    {"ActorIsCurAnimEndReached", &ActorIsCurAnimEndReached},
    {"ActorIsCurAnimLooping", &ActorIsCurAnimLooping},
    {"ActorStartFacialFx", &ActorStartFacialFx},
    {"FissureAppearsStartFacialFx", &FissureAppearsStartFacialFx},
    {"ActorStopFacialFx", &ActorStopFacialFx},
    {"ActorGetCurrentFacialFx", &ActorGetCurrentFacialFx},
    {"ActorIsPlayingFacialFx", &ActorIsPlayingFacialFx},
    {"ActorIsPlayingFacialAnimation", &ActorIsPlayingFacialAnimation},
    {"ActorSetFacialMood", &ActorSetFacialMood},
    {"ActorGetSpectroMeterMinValue", &ActorGetSpectroMeterMinValue},
    {"GetActorObjectType", &GetActorObjectType},
    {"GetActorObjectSubType", &GetActorObjectSubType},
    {"ContainerAddObject", &ContainerAddObject},
    {"ContainerRemoveAddedObjects", &ContainerRemoveAddedObjects},
    {"IsHeadlightsOn", &IsHeadlightsOn},
    {"IsVehicleMoving", &IsVehicleMoving},
    {"IsVehicleStarted", &IsVehicleStarted},
    {"NoiseGeneratorIsSwitchedOn", &NoiseGeneratorIsSwitchedOn},
    {"DoorSetLocked", &DoorSetLocked},
    {"DoorOpenTo", &DoorOpenTo},
    {"CharacterGetCurVehicle", &CharacterGetCurVehicle},
    {"VehicleAllowDisplay", &VehicleAllowDisplay},
    {"VehicleAllowManage", &VehicleAllowManage},
    {"VehicleSetUnspawnNeeded", &VehicleSetByte<&V::UnspawnNeededByte, 1>},
    {"VehicleGetSubObject", &VehicleGetSubObject},
    {"VehicleSetHandbrake", &VehicleSetHandbrake},
    {"VehicleSetDriverInput", &VehicleSetDriverInput},
    {"NpcVehicleStop", &NpcVehicleStop},
    {"HoldPositionOccupy", &HoldPositionUse<&IScriptHoldPositions::ScriptOccupyHoldPosition>},
    {"HoldPositionSeat", &HoldPositionUse<&IScriptHoldPositions::ScriptSeatAtHoldPosition>},
    {"HoldPositionFree", &HoldPositionUse<&IScriptHoldPositions::ScriptFreeHoldPosition>},
    {"VehicleEnableSafeLanding", &VehicleSetByte<&V::SafeLandingByte, 1>},
    {"VehicleDisableSafeLanding", &VehicleSetByte<&V::SafeLandingByte, 0>},
    {"VehicleEnableLifeSystem", &VehicleSetByte<&V::LifeSystemByte, 1>},
    {"VehicleDisableLifeSystem", &VehicleSetByte<&V::LifeSystemByte, 0>},
    {"VehicleIsUnusable", &VehicleIsUnusable},
    {"VehicleIsOnRoof", &VehicleIsOnRoof},
    {"DigicodeGetBtnPressed", &DigicodeGetBtnPressed},
    {"SetDigicodeUsable", &SetDigicodeUsable},
    {"RightCableCombination", &RightCableCombination},
    {"CableEnabled", &CableEnabled},
    {"GetRefLightCurrent", &GetRefLightCurrent},
    {"IsSymbolProjected", &IsSymbolProjected},
    {"IsLampCombinedWithSymbol", &IsLampCombinedWithSymbol},
    {"AccessWires", &AccessWires},
    {"SetWiresUsable", &SetWiresUsable},
    {"NPCGetLastGuardingBehavior", &NPCGetLastGuardingBehavior},
    {"NPCSetBehaviorFirstGuardDone", &NPCSetBehaviorFirstGuardDone},
    {"NPCGetBehaviorFirstGuardDone", &NPCGetBehaviorFirstGuardDone},
    {"NPCIsInContext", &NPCContext<true>},
    {"NPCIsNotInContext", &NPCContext<false>},
    {"NPCGetTeam", &NPCGetTeam},
    {"TeamGetMembersCount", &TeamGetMembersCount},
    {"TeamGetActiveMembersCount", &TeamGetActiveMembersCount},
    {"TeamGetUnactiveMembersCount", &TeamGetUnactiveMembersCount},
    {"TeamGetActiveAndDeadMembersCount", &TeamGetActiveAndDeadMembersCount},
    {"LiquidSpringExplode", &LiquidSpringExplode},
    {"ActivateDecalGenerator", &DecalGenerator<true>},
    {"UnActivateDecalGenerator", &DecalGenerator<false>},
    {"EmptyAllSprayInInventory", &EmptyAllSprayInInventory},
    {"StartBleeding", &StartBleeding},
    {"StopBleeding", &StopBleeding},
    {"EnableCloth", &EnableCloth},
    {"DisableCloth", &DisableCloth},
    {"ResetCloth", &ResetCloth},
    {"SetClothWindForce", &SetClothWindForce},
    {"ActivatePusher", &ActivatePusher},
    {"DeactivatePusher", &DeactivatePusher},
    {"IsInCinematicMode", &IsInCinematicMode},
    {"MedallionLightOff", &MedallionLightOff},
    {"MedallionDetectLightOn", &MedallionLightOn<true>},
    {"MedallionAttackLightOn", &MedallionLightOn<false>},
};

}  // namespace
}  // namespace entity_device_methods

// Must run on the main thread. A name the proxy class refuses is reported and skipped, so one bad
// row does not keep the rest from being installed.
void InstallDeviceEntityMethods() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (const EntityMethod& m : entity_device_methods::kDeviceMethods)
        if (!SetEntityProxyMethod(m.name, m.method))
            g_oxLua.Error("entity method \"%s\" not handed in: no such method", m.name);
}
