// The inventory object's life as an entity: its state changes through the behaviour-code queries, the
// objects it holds at its link points, the combinations, contacts and hits that break it, the hero actions
// and holders' messages it answers, and its "OBJ" save chunk.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/oxlib.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/objects/inventory_display.h"
#include "game/inventory/objects/inventory_object.h"

#include "game/npc/hotpoints/hot_points.h"
#include "game/objects/actors/actor_material_modifiers.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/display_instances.h"

namespace {

constexpr uint32_t kClassFlagNotifiesHolder = 0x10;  // a holder that hears of its object's release
constexpr uint32_t kLinkFlags = 0x6;                 // the link kind by which a holder carries an object

// The static cast is unchecked, so the kind bit alone decides whether it holds: a class that
// carries the bit has to derive from CInventoryObject. A null entity or one without a class
// description gives null, so a failed lookup can be passed straight in.
CInventoryObject* AsInventoryObject(CEntity* entity) {
    if (!entity || !entity->classDesc || !(entity->classDesc->kindMask & kEntityKindHeldByHero))
        return nullptr;
    return static_cast<CInventoryObject*>(entity);
}

void NotifyRelease(CInventoryObject& object, CEntity* holder) {
    // A null holder, or one whose class lacks the flag, is skipped silently, which lets
    // SetLinkedObject pass its current holder on untested.
    if (!holder || !holder->classDesc || !(holder->classDesc->kindMask & kClassFlagNotifiesHolder)) return;
    CMsgAOWC message;
    message.code = 0;
    message.Dispatch(&object, holder);
}

// The link point's offset as a matrix; identity without a point.
Mat44 LinkOffset(const CObjectLinkPoint* point) {
    Mat44 offset = kMat44Identity;
    if (point) point->transformOffset.GetMatrix(offset);
    return offset;
}

}  // namespace

// ---- States -------------------------------------------------------------------------------------------

uint32_t CInventoryObject::RunningBehaviorCode() const {
    // No behaviour and a behaviour without a class description both give kNoClassCode. OnMsgAHPA
    // and GetInteractionState take that value to mean that nothing is running on the object.
    return runningBehavior && runningBehavior->classDesc ? runningBehavior->classDesc->code : kNoClassCode;
}

// Decided by the object type alone. The contents pointer is not looked at, so true does not
// promise that contents exist.
bool CInventoryObject::HasStorableContainer() const {
    return objectType == 2 || objectType == 14 || objectType == 28;
}

// Changes only the flag. The tape node follows at the next RefreshTapeNodes, so a caller that
// wants the change seen has to call that afterwards.
void CInventoryObject::SetTaped(bool on) {
    objectFlags = on ? objectFlags | kObjectFlagTaped : objectFlags & ~kObjectFlagTaped;
}

// With showTaped false the tape nodes are hidden whatever the flag and the unit states say, and
// ResetState relies on that. With true, each node follows its own flag or unit.
void CInventoryObject::RefreshTapeNodes(bool showTaped) {
    if (!display) return;
    ShowNamedNode(display, "TAPE", showTaped && (objectFlags & kObjectFlagTaped));
    if (!contents) return;
    for (const CContentSlot& slot : contents->Contents) {
        if (!slot.content || !slot.content->HasUnitStates()) continue;
        const auto* states = static_cast<const CStickContent*>(slot.content);
        // Nodes count from 1 and units from 0. Of three units with only unit 2 lit, TAPE_1 and
        // TAPE_2 are hidden and TAPE_3 is shown.
        for (int32_t i = 1; i <= states->GetUnitCount(); ++i) {
            // Sixteen characters fit the longest name exactly: five for the prefix, ten digits for
            // the largest 32-bit count and one for the terminator. A longer prefix needs a larger
            // buffer.
            char name[16];
            std::snprintf(name, sizeof name, "TAPE_%d", int(i));
            ShowNamedNode(display, name, showTaped && states->IsUnitLit(i - 1));
        }
    }
}

// The counterpart of FixDisplay, with kDisplayByLight recording which of the two modes is on. An
// object already lit this way, or one marked as kept fixed, is left alone, so repeated calls apply
// the light's flags once.
void CInventoryObject::ShowByLight() {
    if (displayBits & (kDisplayByLight | kDisplayKeptFixed)) return;
    IScriptLight* light = DisplayLight();
    if (!light) return;
    displayBits |= kDisplayByLight;
    light->ApplyDisplayFlags(*this);
}

void CInventoryObject::FixDisplay() {
    if (!(displayBits & kDisplayByLight)) return;
    IScriptLight* light = DisplayLight();
    // Without a light the bit stays set, so a later call can still make the change back.
    if (!light) return;
    light->ApplyFixedDisplayFlags(*this);
    displayBits &= uint8_t(~kDisplayByLight);
}

// This is the bit HasLitWick looks for on the object attached at the wick link.
void CInventoryObject::SetStateBit0(bool on) {
    stateBits = on ? stateBits | kObjectStateLit : stateBits & ~kObjectStateLit;
}

// While this bit is set, GetInteractionState does not report 0 merely because the object is
// broken; the later tests decide instead.
void CInventoryObject::SetStateBit3(bool on) {
    stateBits = on ? stateBits | kObjectStateExplodes : stateBits & ~kObjectStateExplodes;
}

// Leaves each list by index without asking about membership, so callers need not know which lists
// the object is in.
void CInventoryObject::LeaveAllLists() {
    for (uint32_t list = 0; list < kClientLists; ++list)
        LeaveList(list);
}

// Restores the object's own fields only; link points and contents are left for Reset to handle.
// The three references are dropped, not notified, so a holder does not hear of it from here.
void CInventoryObject::ResetState() {
    linkedObject.Reset();
    sourceObject.Reset();
    collisionPartner.Reset();
    // Keeps the current list key as the value RefreshSortKeyTree later returns to after
    // SetSortKeyTree has overridden it.
    sortTime = ListSortKey();
    stateBits = 0;
    // Brings back the taped flag as it was initially, but the refresh below hides the nodes even
    // when that flag is set.
    objectFlags = initialFlags;
    inactive = 0;
    RefreshTapeNodes(false);
}

void CInventoryObject::OnBehaviorChanged(CBehavior* previous, CBehavior* next) {
    CActorEntity::OnBehaviorChanged(previous, next);
    const uint32_t inventory = GetInventoryBehaviorCode();
    const auto is = [inventory](const CBehavior* behavior) {
        return behavior && behavior->classDesc && behavior->classDesc->code == inventory;
    };
    // AttachObject picks a different link point of a pair while the holder runs its inventory
    // behaviour. Entering or leaving that behaviour therefore makes the existing links stale, and
    // they are built anew. Other changes leave them alone.
    if (is(previous) || is(next)) ReattachAll();
}

void CInventoryObject::Disable() {
    DetachAll();
    CActorEntity::Disable();
}

void CInventoryObject::Reset() {
    ResetState();
    DetachAll();
    if (contents) contents->Reset();
    CActorEntity::Reset();
}

// ---- Holders and links --------------------------------------------------------------------------------

void CInventoryObject::SetLinkedObject(CEntity* object, bool notify) {
    // Setting the same object again does nothing and sends no message. Otherwise the old holder is
    // told before the reference changes, so while it handles the message LinkedObject still names
    // it. Passing null lets go of the holder.
    CEntity* current = LinkedObject();
    if (object == current) return;
    if (notify) NotifyRelease(*this, current);
    linkedObject.Assign(object);
}

// The first point of the type wins, so a second point with the same type could not be reached
// through this lookup. The result points into linkPoints and is not a copy.
CObjectLinkPoint* CInventoryObject::GetLinkPointByType(int32_t type) const {
    for (CObjectLinkPoint& point : linkPoints)
        if (point.linkType == type) return &point;
    return nullptr;
}

// Records the pointer and nothing more: no carrier link, behaviour change or message, and whatever
// the point held before is overwritten. AttachObject adds those other steps; RestoreObjectChunk
// uses the bare record.
bool CInventoryObject::AttachAt(int32_t type, CInventoryObject* object) {
    CObjectLinkPoint* point = GetLinkPointByType(type);
    if (!point) return false;
    point->attached = object;
    return true;
}

CInventoryObject* CInventoryObject::GetAttachedByType(int32_t type, CObjectLinkPoint** out,
                                                      bool useCounterpart) const {
    // With useCounterpart the type is first brought to its pair index, and an empty point there
    // leads to one look at the counterpart. The inner call passes false, which ends the recursion
    // after that step. When the first point does not exist at all, the counterpart is not tried.
    // The out pointer receives the point looked at last, which may be null or empty.
    if (useCounterpart) type = LinkPairIndex(type);
    CObjectLinkPoint* point = GetLinkPointByType(type);
    if (point && !point->attached && useCounterpart)
        return GetAttachedByType(LinkCounterpart(type), out, false);
    if (out) *out = point;
    return point ? point->attached : nullptr;
}

// The type here is an object type, not a link type, and -1 matches whatever is attached.
bool CInventoryObject::HasAttachedOfType(int32_t type) const {
    for (const CObjectLinkPoint& point : linkPoints)
        if (point.attached && (type == -1 || point.attached->objectType == type)) return true;
    return false;
}

// Moves the object from wherever it is carried to the holder's link point and switches it to its
// linked behaviour. The refusals all come before the first change, so on false the object and the
// holder are as they were.
bool CInventoryObject::AttachObject(CInventoryObject* object, CInventoryObject* holder,
                                    const CObjectAction* action) {
    if (!object || !holder || !action) return false;
    const uint32_t linkedCode = object->GetLinkedBehaviorCode();
    // The final step switches to this behaviour by its code, so an object that has no such
    // behaviour is refused before anything moves.
    if (!BehaviorWorld().FindSystemBehavior(object, linkedCode)) return false;
    int32_t type = LinkPairIndex(action->a);
    // A holder shown in the inventory without its selection takes the object at the paired point.
    if (holder->RunningBehaviorCode() == holder->GetInventoryBehaviorCode()) {
        const int32_t counterpart = LinkCounterpart(type);
        // Both sides need the counterpart point. If either lacks it, the pair index chosen above
        // stays in use.
        if (object->GetLinkPointByType(counterpart) && holder->GetLinkPointByType(counterpart))
            type = counterpart;
    }
    if (!holder->AttachAt(type, object)) return false;
    // The carrier may be this very holder, as when ReattachAll runs; the old link must go before
    // CreateLink makes the new one with another offset.
    if (CEntity* carrier = static_cast<CEntity*>(object->carrier.value)) carrier->UncarryEntity(*object);
    // The former holder is told while the object's reference still names it. This function does
    // not clear that reference itself.
    if (CEntity* former = object->LinkedObject()) {
        CMsgAINV message;
        message.kind = 4;
        message.flag = 0;
        message.Dispatch(object, former);
    }
    // A missing point on the object gives the identity, which puts the object's own origin on the
    // holder's point.
    const Mat44 holderOffset = LinkOffset(holder->GetLinkPointByType(type));
    const Mat44 objectOffset = LinkOffset(object->GetLinkPointByType(type));
    // Going from object space back through the object's point and then out through the holder's
    // makes the two points coincide. With plain offsets of 2 on the object and 5 on the holder
    // along one axis, the object is placed at 3, and its point lands at 3 + 2 = 5.
    Mat44 local = Mat44Mul(Mat44InverseRigid(objectOffset), holderOffset);
    // Saved first, because the matrix is rebuilt below from the rotation alone. Passing the
    // rotation through a normalized quaternion leaves it a pure turn, without scale or rounding
    // drift.
    const Vec4 translation = local.r[3];
    Quat turn = QuatFromMat44(local);
    QuatNormalize(turn);
    local = Mat44FromQuat(turn);
    local.r[3] = translation;
    holder->CreateLink(*object, kLinkFlags, &local, 0, 0, -1.0f, 0, true);
    object->SetBehaviorByCode(linkedCode, -1);
    return true;
}

// Clears the point that holds the object and reports whether there was one; null is never found.
bool CInventoryObject::ReleaseAttached(CInventoryObject* object) {
    for (CObjectLinkPoint& point : linkPoints) {
        if (!object || point.attached != object) continue;
        // The point's record and the carrier link can disagree: a restored attachment starts as a
        // record only, and an object may have moved to another carrier since. Only a link to this
        // holder is undone.
        if (object->carrier.value == this) UncarryEntity(*object);
        point.DetachObject();
        return true;
    }
    return false;
}

// Has two outcomes, and returns true for both. A dropped object with an active body stays in the
// world under its static behaviour; otherwise it loses its behaviour and leaves its lists. Asking
// for a drop without an active body gives the second outcome.
bool CInventoryObject::DetachObject(CInventoryObject* object, bool dropIt) {
    if (!ReleaseAttached(object)) return false;
    if (dropIt && object->body && object->body->IsActive()) {
        object->SetBehaviorByCode(object->GetStaticBehaviorCode(), -1);
        // The dropped piece takes over the holder's linear velocity, so what comes off an object
        // moving at 3 m/s carries on at 3 m/s instead of stopping dead. Without a holder body its
        // velocity is left alone.
        if (body) {
            Vec4 velocity;
            body->GetLinearVelocity(velocity);
            object->body->SetLinearVelocity(velocity);
        }
        return true;
    }
    object->SetBehavior(nullptr, -1);
    object->LeaveAllLists();
    CSharedMsgActorObject message(kObjectEventDetachAll);
    message.Dispatch(this, object);
    return true;
}

// Lets everything go without dropping it: attached objects end without a behaviour and outside the
// lists, even those with an active body. DetachAllKeep is the way to leave them in the world.
void CInventoryObject::DetachAll() {
    for (CObjectLinkPoint& point : linkPoints) {
        CInventoryObject* object = point.attached;
        if (!object) continue;
        if (object->carrier.value == this) UncarryEntity(*object);
        object->SetBehavior(nullptr, -1);
        object->LeaveAllLists();
        // An attached object answers this event in HandleObjectEvent by running its own DetachAll,
        // so a chain comes apart from the holder downwards. The point is cleared only afterwards,
        // so the object is still recorded here while the event is handled.
        CMsgObjectEvent event(kObjectEventDetachAll);
        DispatchObjectMessage(event, this, object);
        point.DetachObject();
    }
}

void CInventoryObject::DetachAllKeep(bool dropIt) {
    for (CObjectLinkPoint& point : linkPoints)
        if (point.attached) DetachObject(point.attached, dropIt);
}

// Sends each attached object through AttachObject again, which chooses the point by the behaviour
// now running and recomputes the offset. An object that is refused keeps its old record and link.
void CInventoryObject::ReattachAll() {
    for (CObjectLinkPoint& point : linkPoints) {
        if (!point.attached) continue;
        const CObjectAction at{.kind = 0, .a = point.linkType};
        AttachObject(point.attached, this, &at);
    }
}

namespace {

// The object and every object attached at its link points, depth first; a chain deeper than any real one
// (a cycle in bad data) stops there.
template <class F>
void ForLinkTree(CInventoryObject& object, F&& f, int depth = 0) {
    f(object);
    // The object at depth 9 is still visited but nothing below it, so one walk covers at most ten
    // levels. In a cycle an object can be visited more than once, so the function passed in must
    // tolerate repeats.
    if (depth > 8) return;
    for (CObjectLinkPoint& point : object.linkPoints)
        if (point.attached && point.attached != &object) ForLinkTree(*point.attached, f, depth + 1);
}

}  // namespace

// Gives the whole tree one key, so a holder and its parts sort together. The stored sortTime of
// each object is untouched, which is what lets RefreshSortKeyTree undo this.
void CInventoryObject::SetSortKeyTree(float key) {
    ForLinkTree(*this, [key](CInventoryObject& o) { o.SetListSortKey(key); });
}

void CInventoryObject::RefreshSortKeyTree() {
    ForLinkTree(*this, [](CInventoryObject& o) { o.SetListSortKey(o.sortTime); });
}

void CInventoryObject::EnterInventoryDisplayTree(bool notify) {
    ForLinkTree(*this, [notify](CInventoryObject& o) {
        // Only an object not yet in the display gets the event, and its flag is raised after the
        // event, so a handler still sees the old value. Calling this twice notifies once.
        if (notify && !o.inventoryDisplay) {
            CMsgObjectEvent event(kObjectEventEnterInventoryDisplay);
            DispatchObjectMessage(event, &o, &o);
        }
        o.inventoryDisplay = 1;
    });
}

void CInventoryObject::LeaveInventoryDisplayTree(bool notify) {
    ForLinkTree(*this, [notify](CInventoryObject& o) {
        // Mirrors the entry: objects already out of the display get no event, and the flag drops
        // only after the event was sent.
        if (notify && o.inventoryDisplay) {
            CMsgObjectEvent event(kObjectEventLeaveInventoryDisplay);
            DispatchObjectMessage(event, &o, &o);
        }
        o.inventoryDisplay = 0;
    });
}

// ---- Combinations -------------------------------------------------------------------------------------

bool CInventoryObject::ApplyCombination(CInventoryObject* other, const CObjectAction* const rule[3]) {
    // The three parts run in order even when an earlier one fails, and nothing is rolled back, so
    // false can mean a partly applied rule. A null part counts as done: a rule with only its third
    // entry set succeeds when that one does. The third part sees contents already changed by the
    // first two.
    if (!other || !rule) return false;
    const bool first = ApplyAction(rule[0]);
    const bool second = other->ApplyAction(rule[1]);
    const bool third = ApplyActionWith(rule[2], other);
    return first && second && third;
}

namespace {

// The content of the type in the object's contents; null without contents or such a content.
CObjectContent* ContentOf(const CInventoryObject& object, int32_t type) {
    return object.contents ? object.contents->FindByType(type) : nullptr;
}

// The content gives up n units when it holds at least `least` of them.
bool GiveUp(CObjectContent* content, int32_t n, int32_t least) {
    if (!content || content->GetUnitCount() < least) return false;
    content->TransferTo(n, nullptr);
    return true;
}

}  // namespace

bool CInventoryObject::ApplyAction(const CObjectAction* action) {
    if (!action) return true;
    // The kind decides what the fields mean: a is a content type in kinds 1 and 5, a bullet state
    // in kind 2 and a count of units in kinds 3 and 4.
    switch (action->kind) {
        case 0:
            // Taping an object that takes a tape itself, else lighting the top unlit unit of a content
            // with unit states.
            if (objectFlags & kObjectFlagTakesTape) {
                SetTaped(true);
                RefreshTapeNodes(true);
                return true;
            }
            if (contents) {
                for (const CContentSlot& slot : contents->Contents) {
                    // A content whose units are all lit does not end the search; the next slot is
                    // tried, and the action fails only when no slot has a unit left to light.
                    if (!slot.content || !slot.content->HasUnitStates() || slot.content->IsEmpty()) continue;
                    auto* states = static_cast<CStickContent*>(slot.content);
                    // Runs from the highest unit down and lights one per action: of three units
                    // with unit 2 lit, unit 1 is next. Units numbered 32 and up are passed over,
                    // so with 40 units the first candidate is unit 31.
                    for (int32_t unit = states->GetUnitCount(); unit-- > 0;) {
                        if (states->IsUnitLit(unit) || unit >= 32) continue;
                        states->SetUnitLit(unit, true);
                        RefreshTapeNodes(true);
                        return true;
                    }
                }
            }
            return false;
        case 1:
            if (CObjectContent* content = ContentOf(*this, action->a)) {
                content->SetCurrentSubType(action->b);
                return true;
            }
            return false;
        case 2:
            if (CObjectContent* ammo = ContentOf(*this, ECONTENT_TYPE_Ammo)) {
                static_cast<CAmmoContent*>(ammo)->SetAllBulletStates(action->a);
                return true;
            }
            return false;
        case 3: {
            CObjectContent* liquid = ContentOf(*this, ECONTENT_TYPE_Liquid);
            if (!liquid) return false;
            // Takes up to a units but insists on at least b. With a = 10 and b = 4, a liquid of 7
            // units gives all 7, while one of 3 units gives nothing and the action fails.
            const int32_t n = std::min(action->a, liquid->GetUnitCount());
            if (n < action->b) return false;
            liquid->TransferTo(n, nullptr);
            return true;
        }
        case 4:
            // The amount and the minimum are the same, so this is all or nothing: 3 units asked of
            // a content with 2 fails and removes none.
            return GiveUp(ContentOf(*this, ECONTENT_TYPE_Cloth), action->a, action->a);
        case 5:
            return GiveUp(ContentOf(*this, action->a), action->b, action->b);
        default:
            return false;
    }
}

namespace {
IContentInstanceSource* s_contentInstances = nullptr;
}  // namespace

// The pointer is borrowed and shared by all inventory objects, so the source must stay alive while
// it is set. With null, the actions that make an instance fail.
void SetContentInstanceSource(IContentInstanceSource* source) {
    s_contentInstances = source;
}

bool CInventoryObject::ApplyActionWith(const CObjectAction* action, CInventoryObject* other) {
    if (!action) return true;
    // This object is the one attached and the other is the holder; a null other is refused by
    // AttachObject.
    if (action->kind == 0) return AttachObject(this, other, action);
    if (action->kind == 1 && other) {
        // An instance made from one unit of the content of type C is attached to the other object.
        CObjectContent* content = ContentOf(*this, action->c);
        // A negative spawn type marks a content from which no object is made. This is tested
        // before Take, so a refused action does not claim an instance.
        if (!content || content->IsEmpty() || content->SpawnObjectType.type < 0 || !s_contentInstances)
            return false;
        const uint32_t key =
            MakeObjectTypeKey(content->SpawnObjectType.type, content->SpawnObjectType.subtype);
        // From here the instance has to end up either attached or handed back through Release, or
        // it would be lost to its source.
        CInventoryObject* instance = s_contentInstances->Take(key, this);
        if (!instance) return false;
        const CObjectAction attach{0, action->a, 0, 0};
        if (AttachObject(instance, other, &attach)) return true;
        s_contentInstances->Release(instance);
        return false;
    }
    if (action->kind == 2 && other) {
        // A decant: the prepared count (B) of the content of type A poured into the other's content.
        CObjectContent* from = ContentOf(*this, action->a);
        CObjectContent* to = ContentOf(*other, action->a);
        // A content missing on either side gives 0 and the action fails. With b = 5 and 3 units at
        // hand, 3 are poured.
        const int32_t n = from && to ? std::min(action->b, from->GetUnitCount()) : 0;
        if (n <= 0) return false;
        to->AddFrom(*from, n, true);
        return true;
    }
    if (action->kind == 3 && other) {
        // Bullets from this object's box into the other's ammunition, as many as fit.
        auto* box = static_cast<CAmmoBoxContent*>(ContentOf(*this, ECONTENT_TYPE_AmmoBox));
        CObjectContent* ammo = ContentOf(*other, ECONTENT_TYPE_Ammo);
        if (!box || !ammo) return false;
        const int32_t subType = box->subType != 0 ? 2 : 0;
        int32_t n = 0;
        // An unlimited box asks for the largest count, so only the room in the ammunition limits
        // n, and it is not drawn down. A limited box of 10 with room for 6 gives 6 and keeps 4.
        // When nothing fits, n is 0 and the action still counts as done.
        if (!ammo->CanAdd(subType, box->IsUnlimited() ? 0x7FFFFFFF : box->bulletsHeld, &n)) n = 0;
        if (!box->IsUnlimited()) {
            n = std::min(n, box->bulletsHeld);
            box->bulletsHeld -= n;
            box->RecomputeBoxes(box->subType);
        }
        ammo->AddUnits(n, subType, nullptr);
        return true;
    }
    return false;
}

// ---- Contacts, hits and breaking ----------------------------------------------------------------------

void CInventoryObject::OnContact(const CContact& contact) {
    // Sent before the breaking test, so listeners hear of contacts too soft to break anything. The
    // datum points at the caller's contact and is good only for the duration of the call.
    CMsgObjectEvent event(kObjectEventContact, const_cast<CContact*>(&contact));
    DispatchObjectMessage(event, this, this);
    collisionPartner.Reset();
    if (!(objectFlags & kObjectFlagBreaksOnImpact) || RunningBehaviorCode() == GetStickyBehaviorCode())
        return;
    const Vec4& v = contact.velocity;
    const Vec4& n = contact.normal;
    // Only the speed along the normal counts, so grazing does no harm. A velocity of (5, 0, 0.4)
    // against a normal of (0, 0, 1) gives 0.4 and the object holds; (0, 0, -3) gives -3, whose
    // magnitude passes 1, and it breaks.
    const float along = v.x * n.x + v.y * n.y + v.z * n.z + v.w * n.w;
    if (std::fabs(along) >= 1.0f) Break(false, true, true, &contact, contact.otherOwner);
}

int32_t CInventoryObject::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    // Hits the object sends itself, and hits after it broke, get only the base handling, so a hit
    // does not break it a second time. A hit that does break it bypasses the base.
    if (sender == this || IsBroken()) return CActorEntity::OnMsgHit(sender, message);
    if (objectFlags & kObjectFlagBreaksOnHit) {
        Break(false, true, false, nullptr, nullptr);
        return 1;
    }
    return CActorEntity::OnMsgHit(sender, message);
}

// Looks only at the wick link itself, not at its counterpart, and the object there must be both of
// the wick type and lit.
bool CInventoryObject::HasLitWick() const {
    constexpr int32_t kWickLink = 1, kWickType = 35;
    const CInventoryObject* wick = GetAttachedByType(kWickLink, nullptr, false);
    return wick && wick->objectType == kWickType && (wick->stateBits & kObjectStateLit) != 0;
}

void CInventoryObject::Break(bool flagA, bool dropAttached, bool flagC, const CContact* where,
                             CEntity* source) {
    // Asked before the attached objects come apart: a burning wick makes the break a burning one.
    const bool litWick = HasLitWick();
    // Raised before anything comes apart, so code reached from the steps below already sees the
    // object as broken.
    stateBits |= kObjectStateBroken;
    DetachAllKeep(dropAttached);
    LeaveList(4);
    if (hotPoints) CCompHotPoint::DisableAll(*hotPoints);
    // Without a contact, as when a hit breaks the object, the contents break at the object's own
    // position.
    if (contents) contents->Break(flagA, flagC, litWick, where ? where->point : position, source);
    ObjectLog().Message("Inventory object %s: broken\n", actorName ? actorName : "?");
}

// ---- Messages -----------------------------------------------------------------------------------------

int32_t CInventoryObject::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    // These codes change the holder whatever the object is running. Being let go by 5, 16 or 36
    // notifies the old holder through SetLinkedObject.
    switch (message.actionId) {
        case 4:
            SetLinkedObject(sender, true);
            break;
        case 5:
        case 16:
        case 36:
            SetLinkedObject(nullptr, true);
            break;
        default:
            break;
    }
    // Codes 12 and 6 take up only an object with no behaviour; one that is already running
    // something ignores them.
    if (RunningBehaviorCode() == kNoClassCode) {
        if (message.actionId == 12) {
            SetBehaviorByCode(GetTakenBehaviorCode(), -1);
            SetLinkedObject(sender, true);
        } else if (message.actionId == 6) {
            SetLinkedObject(sender, true);
            SetBehaviorByCode(GetInventoryBehaviorCode(), -1);
        }
    }
    return 0;
}

int32_t CInventoryObject::OnMsgACTA(CEntity* sender, CMsgACTA& message) {
    if (message.code == 0) {
        SetBehaviorByCode(GetStaticBehaviorCode(), -1);
        SetLinkedObject(sender, true);
    } else if (message.code == 1) {
        // Clears the reference directly, so unlike SetLinkedObject with notification the holder is
        // not told.
        linkedObject.Reset();
    }
    return 1;
}

namespace {

// The liquid is written in all cases, and it is non-null whenever a spout is returned, so callers
// need to test only the spout.
CFlowPoint* SpoutOf(CObjectContents* contents, CLiquidContent** liquidOut) {
    CLiquidContent* liquid = LiquidContentOf(contents);
    *liquidOut = liquid;
    return liquid ? liquid->FindFlowPoint(kFlowSpout) : nullptr;
}

}  // namespace

void CInventoryObject::SetKeptByHero(bool held) {
    keptByHero = held ? 1 : 0;
    CLiquidContent* liquid = nullptr;
    CFlowPoint* spout = SpoutOf(contents, &liquid);
    if (!spout) return;
    // A flow its tilt started when it was picked up stops (the started unit counts as poured).
    if (held && spout->tilt && spout->flowing) liquid->SetFlowing(*spout, false);
    // Tilting may pour only while the hero does not keep the object and the spout's flag bit 2
    // allows it; letting go restores it.
    liquid->SetTiltFlow(!held && (spout->Flags & 2) != 0);
}

int32_t CInventoryObject::OnMsgAFLO(CEntity* sender, CMsgAFLO& message) {
    (void)sender;
    ZORVA_ASSERT_MAIN_THREAD();
    CLiquidContent* liquid = nullptr;
    CFlowPoint* spout = SpoutOf(contents, &liquid);
    if (!spout) return 0;
    const bool on = message.on != 0;
    // A start while it pours already changes nothing (its poured fraction is kept); an empty one pours not.
    if (on && (spout->flowing || liquid->IsEmpty())) return 1;
    // A stop with nothing flowing is acknowledged but leaves the tilt setting as it is.
    if (!on && !spout->flowing) return 1;
    // A flow ordered by message suspends pouring by tilt. The stop brings it back under the same
    // conditions as SetKeptByHero, so stopping while the hero keeps the object leaves it off.
    liquid->SetTiltFlow(!on && !keptByHero && (spout->Flags & 2) != 0);
    liquid->SetFlowing(*spout, on);
    ObjectLog().Message("Inventory object %s: liquid flow %s, %d units\n", actorName ? actorName : "?",
                        on ? "on" : "off", liquid->GetUnitCount());
    return 1;
}

int32_t CInventoryObject::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    // The code decides what the datum points to: a byte, a liquid or a made-from-unit record. The
    // casts are unchecked, so a sender must match the two. Unknown codes are also answered with 1.
    switch (message.code) {
        case kObjectEventDetachAll:
            DetachAll();
            break;
        case kObjectEventUnitsShown:
        case kObjectEventUnitsHidden: {
            // Event 6 hides the units unless its datum byte says otherwise; event 7 always hides them.
            const bool hidden = message.code == kObjectEventUnitsHidden || !message.datum ||
                                *static_cast<const uint8_t*>(message.datum) == 0;
            if (contents)
                for (const CContentSlot& slot : contents->Contents)
                    if (slot.content) slot.content->SetUnitsHidden(hidden);
            // The same message goes on with its first sender, so the whole tree below reaches the
            // same verdict from one code and datum.
            for (CObjectLinkPoint& point : linkPoints)
                if (point.attached) DispatchObjectMessage(message, sender, point.attached);
            break;
        }
        case kObjectEventLiquidLook:
            RestartLiquidLook(static_cast<const CLiquidContent*>(message.datum));
            break;
        case kObjectEventMadeFromUnit:
            if (sender) TakeMadeFromUnit(sender, static_cast<const CObjectMadeFromUnit*>(message.datum));
            break;
        default:
            break;
    }
    return 1;
}

// A liquid filled in shows its own look again: the modifier its display material names restarts at full
// intensity. A shared message carries no liquid; a liquid without a display material, or an object without
// that modifier, changes nothing.
void CInventoryObject::RestartLiquidLook(const CLiquidContent* liquid) {
    if (!liquid || !materialModifiers) return;
    const uint64_t material = liquid->FindDisplayMaterial(liquid->subType);
    if (!material) return;
    const int32_t index = materialModifiers->FindByName(material);
    if (index >= 0) materialModifiers->Restart(index, 1.0f);
}

void CInventoryObject::TakeMadeFromUnit(CEntity* sender, const CObjectMadeFromUnit* unit) {
    // Recorded even when no content comes with the event.
    sourceObject.Assign(sender);
    CObjectContent* content = unit ? unit->content : nullptr;
    if (!content) return;
    if (content->HasUnitStates()) {
        auto* states = static_cast<CStickContent*>(content);
        if (objectFlags & kObjectFlagTakesTape) {
            // Read before the unit is removed below, because afterwards its lit state is gone from
            // the source. An index of -1 stands for the top unit.
            SetTaped(unit->index == -1 ? states->IsTopUnitLit() : states->IsUnitLit(unit->index));
        }
        if (unit->index != -1) states->RemoveUnitAt(unit->index);
    }
    if (contents)
        for (const CContentSlot& slot : contents->Contents)
            if (slot.content) slot.content->TakeFrom(*content, unit->index);
    // The top unit leaves the source last, after this object's contents have taken what they need
    // from it.
    if (unit->index == -1) content->TransferTo(1, nullptr);
}

bool CInventoryObject::GetInteractionState(int32_t* out) const {
    // With a null out nothing is worked out and the answer is still true. Otherwise only out[1] is
    // written. The tests run from strongest to weakest: broken, held, no behaviour, a held kind of
    // behaviour, then distance.
    if (!out) return true;
    const uint32_t running = RunningBehaviorCode();
    if (IsBroken() && !(stateBits & kObjectStateExplodes)) {
        out[1] = 0;
    } else if (LinkedObject()) {
        out[1] = 3;
    } else if (running == kNoClassCode) {
        out[1] = 0;
    } else if (running == GetInventoryBehaviorCode() || running == GetTakenBehaviorCode() ||
               running == GetLinkedBehaviorCode()) {
        out[1] = 3;
    } else {
        // No object has a selection record yet (the hands' selection test is not built): from 20 m on the
        // object is out of the hero's reach (1), nearer it is in view and not selected (2).
        const Vec4 to = g_Hero ? Vec4SubXYZ(g_Hero->position, position) : Vec4{1e9f, 0, 0, 0};
        out[1] = std::sqrt(Vec4DotXYZ(to, to)) >= 20.0f ? 1 : 2;
    }
    return true;
}

// Null when the object has no rule table. Only the hitter's category is translated through
// FxRuleActorType; the object's own category goes in unchanged.
const CFxRuleEffect* CInventoryObject::FindDamageRule(int32_t hitterCategory, int32_t category,
                                                      int32_t hitKind, bool fire) const {
    return fxRules ? fxRules->FindFx(FxRuleActorType(hitterCategory), category, hitKind, fire ? 1 : 0)
                   : nullptr;
}

// ---- Save and restore ---------------------------------------------------------------------------------

void CInventoryObject::SaveContext(CChunkWriter& stream) {
    // The base, the object's chunk and the contents are written in the order RestoreContext reads
    // them, so a change here needs the same change there.
    CActorEntity::SaveContext(stream);
    uint32_t words[kObjectSaveWords] = {};
    words[0] = inactive ? 1u : 0u;
    words[1] = (objectFlags & kObjectFlagTaped) ? 1u : 0u;
    for (const CObjectLinkPoint& point : linkPoints) {
        // The link type indexes the array directly, so a type out of range would write past its
        // end. Empty links keep their zeros, which the restore reads as no link.
        if (point.linkType < 0 || point.linkType >= kLinkTypeCount || !point.attached) continue;
        // Each link type owns two words, low half first, after the two leading state words. Link
        // type 3 uses words 8 and 9; an id of 0x0000000500000007 is stored there as 7 and then 5.
        words[2 + 2 * point.linkType] = uint32_t(point.attached->id);
        words[3 + 2 * point.linkType] = uint32_t(point.attached->id >> 32);
    }
    // EndChunk runs whether or not BeginChunk agreed to the write.
    if (stream.BeginChunk(kObjectSaveTag, kObjectSaveVersion, true))
        stream.WriteWords(words, kObjectSaveWords);
    stream.EndChunk();
    if (contents) contents->SaveContext(stream);
}

void CInventoryObject::RestoreContext(CChunkWriter& stream) {
    CActorEntity::RestoreContext(stream);
    RestoreObjectChunk(stream);
    if (contents) contents->RestoreContext(stream);
}

void CInventoryObject::RestoreObjectChunk(CChunkWriter& stream) {
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kObjectSaveTag, stream.CurrentChunk(), kObjectSaveVersion);
    // A save without this chunk is no error: the object keeps its present state.
    if (!chunk || !IsDataChunk(chunk)) return;
    // Checked before a word is read, so a chunk of another size is refused whole and is not
    // applied in part.
    if (ChunkLengthOf(chunk) != kObjectSaveWords) {
        stream.RefuseChunk(chunk, "its size is not the object's sixteen words");
        return;
    }
    const uint32_t* words = chunk + kChunkHeaderWords;
    if (words[1]) {
        SetTaped(true);
        RefreshTapeNodes(true);
    }
    for (int32_t type = 0; type < kLinkTypeCount; ++type) {
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. Words 7 and 5 give back 0x0000000500000007.
        const uint64_t saved = uint64_t(words[2 + 2 * type]) | uint64_t(words[3 + 2 * type]) << 32;
        if (saved == 0) continue;
        CInventoryObject* object = AsInventoryObject(BehaviorWorld().FindEntity(bank, saved));
        if (!object) {
            ObjectLog().Error(
                "Inventory object %s: the saved object 0x%016llX at link type %d is no "
                "inventory object of its banks; the link stays empty\n",
                actorName ? actorName : "?", static_cast<unsigned long long>(saved), type);
            continue;
        }
        // Only the record at the link point is restored here; this step makes no carrier link and
        // switches no behaviour.
        AttachAt(type, object);
    }
    inactive = words[0] ? 1 : 0;
    // An object saved as inactive must not stay in the lists it may have joined before the
    // restore.
    if (inactive) LeaveAllLists();
}
