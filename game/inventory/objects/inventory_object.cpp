/*
 * Implements the entity behind the things a hero can pick up: its class records, its descriptor
 * and the per-type take and handle counters. Load reads the descriptor from the resource node and
 * may build a contents object in the bank's arena. Init then turns the stored ids and references
 * into live ones, Manage passes each update on to the contents, Term undoes the bindings and
 * ClearRuntime ends the contents' life. The contents hold the object as their owner and report
 * back through OnContentEvent, so they are resolved last and unresolved first.
 */
#include "game/inventory/objects/inventory_object.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/contents/liquid_container.h"
#include "game/inventory/objects/inventory_behavior.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/inventory/objects/stable_positions.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CInventoryObject::s_ClassDesc = EntityClassDescOf<CInventoryObject>(
    MakeClassCode("AOBJ"), &g_ActorManager, kEntityKindHeldByHero, &CActorEntity::s_ClassDesc);

// CanBurn passes this record's code to IsKindOf before it trusts a running behaviour's answer.
CBehaviorClassDesc CInventoryObject::s_BehaviorClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_OBJ"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CInventoryObject::s_ClassDesc,
};

namespace {

// The kinds that are plain inventory objects under codes of their own: the screwdriver, the ammunition boxes
// ("AOAA", the parent of the box "AOAB" and the clip "AOAC") and further kinds.
CEntityClassDesc s_PikeClass = EntityClassDescOf<CInventoryObject>(
    MakeClassCode("APIK"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc s_AmmoClass = EntityClassDescOf<CInventoryObject>(
    MakeClassCode("AOAA"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc s_AmmoBoxClass = EntityClassDescOf<CInventoryObject>(MakeClassCode("AOAB"), &g_ActorManager,
                                                                      kEntityKindHeldByHero, &s_AmmoClass);
CEntityClassDesc s_AmmoClipClass = EntityClassDescOf<CInventoryObject>(MakeClassCode("AOAC"), &g_ActorManager,
                                                                       kEntityKindHeldByHero, &s_AmmoClass);
CEntityClassDesc s_ScrewClass = EntityClassDescOf<CInventoryObject>(
    MakeClassCode("AOSC"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc s_HandkerchiefClass = EntityClassDescOf<CInventoryObject>(
    MakeClassCode("AOHK"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

}  // namespace

namespace {

uint32_t g_TypeTakeCounts[kObjectTypeCount] = {};
uint32_t g_TypeHandleCounts[kObjectTypeCount] = {};

// The table is taken by reference with its size in the type, so the bounds tested always match the
// array. The range tests must stay ahead of the table access: an object without a type passes -1.
// A count of 4294967295 stays there instead of wrapping to 0.
void Raise(uint32_t (&table)[kObjectTypeCount], int32_t type) {
    if (type >= 0 && type < kObjectTypeCount && table[type] != UINT32_MAX) ++table[type];
}

// A type out of range gives the same 0 as a type that was never counted, so callers cannot tell
// the two apart.
uint32_t Read(const uint32_t (&table)[kObjectTypeCount], int32_t type) {
    return type >= 0 && type < kObjectTypeCount ? table[type] : 0u;
}

}  // namespace

void CountObjectTypeTake(int32_t type) {
    Raise(g_TypeTakeCounts, type);
}
void CountObjectTypeHandle(int32_t type) {
    Raise(g_TypeHandleCounts, type);
}
uint32_t ObjectTypeTakeCount(int32_t type) {
    return Read(g_TypeTakeCounts, type);
}
uint32_t ObjectTypeHandleCount(int32_t type) {
    return Read(g_TypeHandleCounts, type);
}
void ResetObjectTypeCounters() {
    std::fill(std::begin(g_TypeTakeCounts), std::end(g_TypeTakeCounts), 0u);
    std::fill(std::begin(g_TypeHandleCounts), std::end(g_TypeHandleCounts), 0u);
}

uint32_t CInventoryObject::TypeTakeCount() const {
    return ObjectTypeTakeCount(objectType);
}
uint32_t CInventoryObject::TypeHandleCount() const {
    return ObjectTypeHandleCount(objectType);
}

void RegisterInventoryObjectClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain flag is enough because of the main-thread assertion above; later calls return before
    // registering anything twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CInventoryObject::s_ClassDesc);
    RegisterBehaviorClass(CInventoryObject::s_BehaviorClassDesc);
    RegisterObjectStateBehaviorClasses();
    RegisterObjectInventoryBehaviorClass();
    RegisterStablePositionsBehaviorClass();
    // Parents come before their children: the ammunition class precedes the box and the clip, and
    // the base class of all six was registered above.
    for (CEntityClassDesc* kind :
         {&s_PikeClass, &s_AmmoClass, &s_AmmoBoxClass, &s_AmmoClipClass, &s_ScrewClass, &s_HandkerchiefClass})
        RegisterEntityClass(*kind);
}

void CInventoryObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    const oxXMBNode type = node.GetChildByName("ObjectType");
    // The default 0xFFFFFFFF narrows to -1 in 16 bits, the value for no type. A stored 65535 would
    // end up as -1 too.
    objectType = int16_t(XmbReadFirstIntDefault(type.GetChildByName("if"), uint32_t(-1)));
    subType = int16_t(XmbReadInt(type.GetChildByName("then"), "SubTypeIs", -1));
    slotType = XmbReadInt(node, "EInventorySlotType", 0);
    hand = XmbReadInt(node, "HandUsed", 0);
    const oxXMBNode flags = node.GetChildByName("Objectlags");
    // The flags are stored as an array whose first element is the whole word; an empty or absent
    // array gives 0.
    objectFlags = flags.GetArraySize() > 0 ? flags.GetArrayItem(0).GetUInt32() : 0;
    initialFlags = objectFlags;
    heldBody = ReadPropertyU64(node, "HeldBody");
    ReadLinkPoints(owner, node.GetChildByName("LinkData"), linkPoints);
    spawningOffset.ReadChoice(owner, node.GetChildByName("SpawningOffset"));
    storageObjectType.ReadProperties(node.GetChildByName("StorageObjectType"));
    storageContentType.ReadProperties(node.GetChildByName("StorageContentType"));
    minVelocityToBeBroken = XmbReadFloat(node, "MinVelocityToBeBroken", 0.0f);
    // An absent key reads as -1, which keeps it distinct from a stored 0.
    blowVelocity = XmbReadFloat(node, "MFT_BlowVelocity", -1.0f);
    fxRuleId = ReadPropertyU64(node, "FxRule");
    CCarriedFx::ReadProperties(fxSlideOverload, node.GetChildByName("FxSlideOverload"));
    needResetFix = ReadPropertyBool(node, "NeedResetFix", 0);
    hasControlledDeformation = node.GetChildByName("CompControlledDeformation").HasValue() ? 1 : 0;
    // This only overwrites the pointer. Contents from an earlier load must already have gone
    // through ClearRuntime, or their destructor never runs.
    contents = nullptr;
    const oxXMBNode container = node.GetChildByName("CompGenericContainer");
    // The arena supplies raw storage, so the object is constructed in place and nothing here frees
    // the memory.
    if (container.HasValue()) {
        // An object's contents are a liquid container: a pour fills the liquid it holds.
        void* room = ArenaAllocAligned(owner, sizeof(CLiquidContainer), alignof(CLiquidContainer));
        if (room) {
            contents = new (room) CLiquidContainer();
            contents->Read(owner, container);
        } else {
            // Loading goes on without contents, which is why the other methods test the pointer
            // before using it.
            ObjectLog().Error("Inventory object %s: no room for its contents in the bank's arena\n",
                              actorName ? actorName : "?");
        }
    }
}

void CInventoryObject::ClearRuntime() {
    if (contents) {
        contents->Clear();
        // The destructor is called by hand because the contents were constructed in arena storage;
        // delete would hand the heap memory it never gave out.
        contents->~CObjectContents();
        contents = nullptr;
    }
    ClearLinkPoints(linkPoints);
    spawningOffset.Release();
    keptByHero = 0;
    CActorEntity::ClearRuntime();
}

void CInventoryObject::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    for (CObjectLinkPoint& point : linkPoints)
        point.Resolve(bank);
    spawningOffset.Resolve(bank);
    // An id of 0 means that no rules were asked for and is not reported. An id that finds nothing
    // is logged, and the object carries on with null rules.
    fxRules = FindFxRules(bank, fxRuleId);
    if (fxRuleId && !fxRules)
        ObjectLog().Error("Inventory object %s: its FxRule 0x%016llX is in none of its banks\n",
                          actorName ? actorName : "?", static_cast<unsigned long long>(fxRuleId));
    ResetState();
    DetachAll();
    // The contents receive the object as their owner, through which they ask for its type, flags
    // and world matrix.
    if (contents) contents->Resolve(this);
    ObjectLog().Message(
        "Inventory object %s: type %d sub-type %d, slot type %d, hand %d, flags 0x%X, %u link points\n",
        actorName ? actorName : "?", objectType, subType, slotType, hand, objectFlags, linkPoints.count);
}

void CInventoryObject::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (contents) contents->Unresolve();
    // The index is unsigned, so it is tested before it is decremented: a count of 3 visits 2, 1, 0
    // and a count of 0 visits nothing. A test for i >= 0 would never end.
    for (uint32_t i = linkPoints.count; i-- > 0;)
        linkPoints.items[i].Unresolve();
    spawningOffset.Unresolve();
    // The rules were looked up through the bank at Init, so the pointer is dropped here and must
    // be found again by the next Init.
    fxRules = nullptr;
    CActorEntity::Term();
}

void CInventoryObject::GetItemKey(CInventoryItemKey* out) const {
    if (!out) return;
    out->typeKey = GetTypeKey();
    out->hand = hand;
    out->objectFlags = objectFlags;
    out->linkTypeMask = 0;
    // Each link type sets one bit: points of types 0, 3 and 3 give 0x9, so duplicates do not show.
    // Types outside 0 to 31 are left out, since shifting a 32-bit value by a negative amount or by
    // 32 and more is undefined.
    for (const CObjectLinkPoint& point : linkPoints)
        if (point.linkType >= 0 && point.linkType < 32) out->linkTypeMask |= 1u << point.linkType;
}

void CInventoryObject::Manage() {
    CActorEntity::Manage();
    // The pause state is handed on rather than tested here, so the contents are still called
    // during a pause whenever Manage runs, and decide themselves what stops.
    if (contents) contents->Update(GameFrameTime(), IsGamePaused());
}

Mat44 CInventoryObject::ContentsWorldMatrix() const {
    Mat44 matrix;
    GetWorldMatrix(matrix, 0);
    return matrix;
}

void CInventoryObject::OnContentEvent(int32_t code, void* datum) {
    // The message lives on this call's stack, so a handler must copy what it wants to keep. The
    // object is passed for both entity arguments.
    CMsgObjectEvent event(code, datum);
    DispatchObjectMessage(event, this, this);
}

int32_t CInventoryObject::OnForbidHandling(CEntity*, CSharedMsgActorObjectForbidHandling&) {
    // The first code comes from a virtual method, so a derived kind that renames its static
    // behaviour is still covered; the second is fixed. The behaviours are looked up by code,
    // whichever one is running.
    for (const uint32_t code : {GetStaticBehaviorCode(), MakeClassCode("OEFP")}) {
        // A lookup that finds nothing, or finds a behaviour that is no CObjectBehavior, leaves a
        // null state and is skipped.
        auto* state = dynamic_cast<CObjectBehavior*>(BehaviorWorld().FindSystemBehavior(this, code));
        if (CHeroActionOffer* action = state ? state->GetActionDesc() : nullptr) action->SetEnabled(false);
    }
    return 0;
}

bool CInventoryObject::CanBurn() const {
    const auto* state = dynamic_cast<const CObjectBehavior*>(runningBehavior);
    // The whole chain of && is the condition of the ?:, so failing any one test gives true. The
    // null test on the cast result also covers runningBehavior itself, because a dynamic_cast of
    // null is null.
    return state && runningBehavior->classDesc &&
                   runningBehavior->classDesc->IsKindOf(s_BehaviorClassDesc.code)
               ? state->CanBurn()
               : true;
}
