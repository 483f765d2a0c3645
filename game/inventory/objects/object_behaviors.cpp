/*
 * Gives an inventory object its behaviour in four states: placed in the world (OSTA), held by the
 * hero (OTAK), linked to a carrier (OLNK) and following a target (OEXI). Their shared base finds
 * the object and its body through the owner, and can freeze the body and later restore its motion
 * type and quality. Hero action messages drive most changes: a handler picks the next behaviour by
 * code and sets or clears the linked object, while Begin and End set up and undo a state's hold on
 * the body. Contacts reach the object through one shared listener, attached during OSTA. Questions
 * about the hero go through an interface set from outside.
 */
#include "game/inventory/objects/object_behaviors.h"

#include <cmath>

#include "engine/physics/kit/phys_events.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/npc/hotpoints/hot_points.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr uint32_t kAnimPlayerKind = 1;
constexpr int32_t kHitKindPush = 9;
constexpr float kHitPushImpulse = 100.0f;
constexpr int32_t kBothHands = 2;

// Null until SetObjectHeroQueries is called, so each user tests it first: without it OnMsgHit
// declines the hit and the exit state keeps the target's orientation.
const CObjectHeroQueries* s_heroQueries = nullptr;

// One state, no animation of its own: the value -1 plays none (0 would be the owner's first transition).
constexpr CActorBehaviorStateRecord kOneState[1] = {{{0, 0}, -1}};

// Builds the descriptor of a state class T. The four classes differ just in code, size and
// factory; they share the parent and the one-entry state table, so stateCount has to change
// together with kOneState.
template <class T>
CBehaviorClassDesc StateClassDesc(const char* code) {
    return {
        .stateRecordSize = sizeof(CActorBehaviorStateRecord),
        .code = MakeClassCode(code),
        .defaultStartState = 0,
        .parent = &CInventoryObject::s_BehaviorClassDesc,
        .entityClass = &CInventoryObject::s_ClassDesc,
        .stateCount = 1,
        .size = sizeof(T),
        .factory = &ConstructIn<CBehavior, T>,
        .destroy = &DestroyIn<CBehavior>,
        .stateTable = kOneState,
    };
}

bool PlaysAnimation(const CInventoryObject& object) {
    return object.AnimPlayerKind() == int32_t(kAnimPlayerKind);
}

// The object and every object attached at its link points, depth first.
template <class F>
void ForTree(CInventoryObject& object, F&& f, int depth = 0) {
    // The call comes before the depth test, so depths 0 to 9 are visited and the links of an
    // object at depth 9 are not followed. If A and B link to each other, f runs ten times,
    // alternating between them, so f must tolerate seeing the same object again.
    f(object);
    if (depth > 8) return;  // link chains are short; a cycle in bad data stops here
    for (CObjectLinkPoint& point : object.linkPoints)
        if (point.attached && point.attached != &object) ForTree(*point.attached, f, depth + 1);
}

}  // namespace

// Keeps the pointer and takes no copy: the interface must stay alive as long as it is set here.
// Null switches the queries off again.
void SetObjectHeroQueries(const CObjectHeroQueries* queries) {
    s_heroQueries = queries;
}

CObjectContactListener g_ObjectContactListener;

CObjectContactListener::CObjectContactListener() {
    impactNormalSpeedLimit = 0.025f;
    impactTangentialSpeedMin = 0.25f;
    slideSpeedLimit = 0.2f;
    slideTangentialSpeedMin = 0.1f;
}

// Turns a collision into a CContact for the object whose body was hit. Bodies without an owner
// entity, owners that are not inventory objects, and broken objects are dropped without a report.
void CObjectContactListener::Forward(oxPhysCollisionInfo& info) {
    oxPhysController* own = GetPhysControllerOfObject(info.object);
    oxPhysController* other = GetPhysControllerOfObject(info.other);
    auto* entity = own ? static_cast<CEntity*>(own->ownerEntity) : nullptr;
    // The kind test has to come before the cast below, since the listener is told of a body and
    // not of the type of its owner.
    if (!entity || !entity->IsKindOf(MakeClassCode("AOBJ"))) return;
    auto* object = static_cast<CInventoryObject*>(entity);
    if (object->IsBroken()) return;
    CInventoryObject::CContact contact;
    own->GetLinearVelocity(contact.velocity);
    contact.point = info.position;
    contact.normal = info.normal;
    contact.otherBody = other;
    // The other side may have no controller, and then both otherBody and otherOwner are null;
    // whoever handles the contact must allow for that.
    contact.otherOwner = other ? static_cast<CEntity*>(other->ownerEntity) : nullptr;
    // The part id counts only when the collision carries parts and the other side is not a
    // trigger; otherwise 0 stands for no part.
    contact.otherPartId =
        (info.flags & kPhysCollisionParts) && !(info.flags & kPhysCollisionOtherTrigger) ? info.otherPart : 0;
    object->OnContact(contact);
}

// ---- "_OBJ" -------------------------------------------------------------------------------------------

CBehaviorClassDesc& CObjectBehavior::ClassDesc() {
    return CInventoryObject::s_BehaviorClassDesc;
}

// A savedMotionType of -1 means that no motion type has been saved yet, which ReleaseBody relies
// on. The quality gets a usable default in case no active body is there when a state begins.
void CObjectBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    savedMotionType = -1;
    savedQuality = 3;
}

// Null when there is no owner or the owner is of another kind, so callers test the result before
// they use it.
CInventoryObject* CObjectBehavior::Object() const {
    return owner && owner->IsKindOf(MakeClassCode("AOBJ")) ? static_cast<CInventoryObject*>(owner) : nullptr;
}

// A body that exists but is neither active nor in the world gives null. Freezing and quality
// changes made through this method therefore pass over an object whose body has been taken out.
oxPhysController* CObjectBehavior::ActiveBody() const {
    oxPhysController* body = owner ? owner->body : nullptr;
    if (!body) return nullptr;
    // A body takes part while it is simulated or added to the physics world (a resting body sleeps).
    if (body->IsActive() ||
        (!(body->flags & kPhysOutOfWorld) && body->IsInWorld(oxPhysController::ManagerWorld())))
        return body;
    return nullptr;
}

// Does nothing on a body that is already frozen. Without that test a second call would save the
// frozen type as the one to return to, and ReleaseBody could never set the body moving again.
void CObjectBehavior::FreezeBody() {
    oxPhysController* body = ActiveBody();
    if (!body || body->GetMotionType() == kFrozenMotionType) return;
    savedMotionType = int32_t(body->GetMotionType());
    body->SetMotionType(kFrozenMotionType);
    body->SetQuality(kFrozenQuality);
    // The speeds are cleared and not saved, so a released body does not carry on with the motion
    // it had before the freeze.
    body->SetLinearVelocity({0, 0, 0, 0});
    body->SetAngularVelocity({0, 0, 0, 0});
}

// Puts back the type saved by FreezeBody and the quality saved when the state began. The saved
// type is not reset afterwards; a second call stops because the body no longer has the frozen
// type.
void CObjectBehavior::ReleaseBody() {
    // A body this behaviour froze is released even when it has left the simulation since (a pocket takes
    // it out): otherwise the object would lie fixed in the air once a reset puts it back in the world.
    oxPhysController* body = savedMotionType >= 0 && owner ? owner->body : ActiveBody();
    if (!body || body->GetMotionType() != kFrozenMotionType) return;
    // A freeze that never happened left nothing to return to: the body stays as it is.
    if (savedMotionType < 0) return;
    body->SetMotionType(uint32_t(savedMotionType));
    body->SetQuality(savedQuality);
}

// Must run before a freeze, which overwrites the quality. With no active body the earlier value
// stays.
void CObjectBehavior::RememberBodyQuality() {
    if (oxPhysController* body = ActiveBody()) savedQuality = body->GetQuality();
}

// The part of Begin that the states share. The quality is remembered here, so a state must call
// this before it freezes the body. Burning is then matched to what CanBurn allows, and the burner
// is touched only if its setting differs.
void CObjectBehavior::BeginCommon(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CActorBehavior::Begin(previous, startState, arguments);
    RememberBodyQuality();
    CInventoryObject* object = Object();
    CActorBurner* burner = object ? object->burner : nullptr;
    if (!burner) return;
    // OTAK answers from the object's hand, so the hand has to be set before the state begins; a
    // later change does not reach the burner from here.
    const bool may = CanBurn();
    if (may && !burner->burningEnabled)
        burner->EnableBurning();
    else if (!may && burner->burningEnabled)
        burner->DisableBurning();
}

// Hero actions handled alike by OSTA and OEXI. An id with no case changes nothing on this object,
// but the message still goes on to the attached objects.
int32_t CObjectBehavior::CommonHeroAction(CEntity* sender, CMsgAHPA& message) {
    CInventoryObject* object = Object();
    if (!object) return 0;
    switch (message.actionId) {
        case 6:
            object->SetLinkedObject(sender, true);
            object->SetBehaviorByCode(object->GetInventoryBehaviorCode(), -1);
            break;
        // Here the behaviour changes first and the link is set after it, the reverse of cases 6
        // and 15. Keep the order: whatever the switch runs sees the previous link.
        case 12:
            object->SetBehaviorByCode(object->GetTakenBehaviorCode(), -1);
            object->SetLinkedObject(sender, true);
            break;
        case 15:
            object->SetLinkedObject(sender, true);
            object->SetBehaviorByCode(object->GetExitBehaviorCode(), -1);
            break;
        case 36:
            // A holder that asks to hear of it is told first.
            object->SetLinkedObject(nullptr, true);
            object->SetBehavior(object->beginBehavior, -1);
            break;
        default:
            break;
    }
    // Attached objects get the same message with this object as the sender. The self test keeps an
    // object linked to itself from sending the message to itself without end.
    for (CObjectLinkPoint& point : object->linkPoints)
        if (point.attached && point.attached != object) message.Dispatch(object, point.attached);
    return 0;
}

// Lets others freeze or release the body by event. It returns 1 for the two codes it handles and 0
// for the rest, so an overriding handler can pass on what it does not know.
int32_t CObjectBehavior::HandleObjectEvent(CEntity*, CMsgObjectEvent& message) {
    if (message.code == kObjectEventFreezeBody) {
        FreezeBody();
        return 1;
    }
    if (message.code == kObjectEventReleaseBody) {
        ReleaseBody();
        return 1;
    }
    return 0;
}

void CObjectBehavior::LogBegun() const {
    const CInventoryObject* object = Object();
    if (!object || !classDesc) return;
    const uint32_t c = classDesc->code;
    // Unpacks the class code from the highest byte down: 0x4F535441 gives the letters O, S, T, A.
    // The closing 0 ends the string for the log.
    const char code[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    const oxPhysController* body = object->body;
    ObjectLog().Message("Inventory object %s: in \"%s\", body motion type %d\n",
                        object->actorName ? object->actorName : "?", code,
                        body ? int(body->GetMotionType()) : -1);
}

// Adds the whole link tree to list 4, to list 1 where an object plays animation, and to list 3 on
// request. LeaveListTree mirrors it, so a pair of calls needs the same alsoList3 value, or list 3
// is left out of step.
void CObjectBehavior::JoinListTree(bool alsoList3) {
    if (CInventoryObject* object = Object())
        ForTree(*object, [alsoList3](CInventoryObject& o) {
            o.JoinList(4);
            if (alsoList3) o.JoinList(3);
            if (PlaysAnimation(o)) o.JoinList(1);
        });
}

void CObjectBehavior::LeaveListTree(bool alsoList3) {
    if (CInventoryObject* object = Object())
        ForTree(*object, [alsoList3](CInventoryObject& o) {
            o.LeaveList(4);
            if (alsoList3) o.LeaveList(3);
            if (PlaysAnimation(o)) o.LeaveList(1);
        });
}

// ---- "OSTA" -------------------------------------------------------------------------------------------

CBehaviorClassDesc CObjectStaticBehavior::s_ClassDesc = StateClassDesc<CObjectStaticBehavior>("OSTA");

void CObjectStaticBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectBehavior::Load(owner, node);
    // Inside this method owner is the resource bank from the parameter and this->owner is the
    // entity. Just the first item of the array is used; with none, action is null and the state
    // runs without an offer.
    const oxXMBNode actionable = node.GetChildByName("Actionable");
    action = actionable.GetArraySize() > 0
                 ? CreateHeroActionOffer(owner, this->owner, actionable.GetArrayItem(0))
                 : nullptr;
}

// Ends the life of the offer that Load created. The pointer is cleared because the other methods
// take a non-null action as one they may use.
void CObjectStaticBehavior::ClearRuntime() {
    DestroyHeroActionOffer(action);
    action = nullptr;
    CObjectBehavior::ClearRuntime();
}

void CObjectStaticBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectBehavior::Init();
    if (action) action->Resolve(bank);
}

// Reverses Init: the offer is unresolved before the base class shuts down, as it was resolved
// after the base class started.
void CObjectStaticBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (action) action->Unresolve();
    CObjectBehavior::Term();
}

// Makes the object available in the world: contacts are listened to, an earlier holder is unlinked
// and the offer is enabled.
void CObjectStaticBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    BeginCommon(previous, startState, arguments);
    // The listener is one global shared by all objects, and the test keeps it from being added to
    // the same body twice.
    if (owner && owner->body && !owner->body->HasListener(&g_ObjectContactListener))
        owner->body->AddListener(&g_ObjectContactListener);
    if (CInventoryObject* object = Object()) object->SetLinkedObject(nullptr, true);
    if (action) action->SetEnabled(true);
    // The rest watch has three values: 0 is off, 1 waits for the body to move fast, 2 waits for it
    // to come to rest.
    restWatch = owner && owner->body ? 1 : 0;
    LogBegun();
}

// A camera belonging to the offer is switched off here, since Manage, which updates the offer, no
// longer runs for this state.
void CObjectStaticBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::End(next);
    if (CCamera* camera = action ? action->PossibleActionCamera() : nullptr)
        BehaviorWorld().DeactivateCamera(camera, 0.0f);
    if (owner && owner->body) owner->body->RemoveListener(&g_ObjectContactListener);
}

void CObjectStaticBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectBehavior::Manage();
    if (restWatch && owner && owner->body) {
        Vec4 velocity{};
        owner->body->GetLinearVelocity(velocity);
        // Compared as a square, which saves the root. A body falling at 3 m/s gives 9 and moves
        // the watch to 2; slowed to 0.05 m/s it gives 0.0025, which is under 0.01, so the position
        // is logged once and the watch ends until the next Begin. At 0.5 m/s the 0.25 changes
        // nothing.
        const float speed2 = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
        // Faster than 1 m/s it was dropped or thrown (a body settling where it was placed is slower); under
        // 0.1 m/s it rests.
        if (speed2 > 1.0f) {
            restWatch = 2;
        } else if (restWatch == 2 && speed2 < 0.01f) {
            restWatch = 0;
            Vec4 at{};
            owner->body->GetPosition(at);
            const CInventoryObject* object = Object();
            ObjectLog().Message("Inventory object %s: at rest at (%.2f, %.2f, %.2f)\n",
                                object && object->actorName ? object->actorName : "?", at.x, at.y, at.z);
        }
    }
    // The rest watch above runs during a pause as well; the offer does not.
    if (IsGamePaused() || !action || !owner) return;
    const CInventoryObject* object = Object();
    // Broken, exploding or exploded contents offer nothing to take.
    constexpr int32_t kBroken =
        kContentsBreakFxRunning | kContentsBroken | kContentsExploding | kContentsExplosionOver;
    // One set bit of the mask is enough to withhold the offer. An object without contents is
    // always offered.
    if (object && object->contents && (object->contents->runtimeFlags & kBroken)) return;
    action->UpdateOffer(owner);
}

// Action 0 takes the object: it goes to its taken behaviour and is linked to the sender. This
// returns at once, so unlike the shared actions it is not passed to attached objects.
int32_t CObjectStaticBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    if (message.actionId == 0) {
        if (CInventoryObject* object = Object()) {
            object->SetBehaviorByCode(object->GetTakenBehaviorCode(), -1);
            object->SetLinkedObject(sender, true);
        }
        return 0;
    }
    return CommonHeroAction(sender, message);
}

// ---- "OTAK" -------------------------------------------------------------------------------------------

CBehaviorClassDesc CObjectTakenBehavior::s_ClassDesc = StateClassDesc<CObjectTakenBehavior>("OTAK");

void CObjectTakenBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectBehavior::Load(owner, node);
    const oxXMBNode flags = node.GetChildByName("TakenFlags");
    // A missing entry gives 0, so the hand's grab and release then leave the body alone.
    takenFlags = flags.GetArraySize() > 0 ? flags.GetArrayItem(0).GetUInt32() : 0;
}

// Asked by BeginCommon: an object held in both hands may burn, and one held in a single hand has
// its burner disabled.
bool CObjectTakenBehavior::CanBurn() const {
    const CInventoryObject* object = Object();
    return object && object->hand == kBothHands;
}

bool CObjectTakenBehavior::IsOneHanded() const {
    const CInventoryObject* object = Object();
    return object && (object->hand == 0 || object->hand == 1);
}

// Takes the object out of the world's offers and into the hand. End reverses the hot points, the
// kept mark, the display, the held part and the freeze.
void CObjectTakenBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    BeginCommon(previous, startState, arguments);
    CInventoryObject* object = Object();
    if (!object) return;
    // A held object offers no hot point until it is put down again.
    if (object->hotPoints) CCompHotPoint::DisableAll(*object->hotPoints);
    // The hand holds the body by the part the object names.
    if (oxPhysController* body = ActiveBody(); body && object->heldBody) {
        body->UseHeldPart(object->heldBody);
        ObjectLog().Message("Inventory object %s: its body is held by part %016llX\n",
                            object->actorName ? object->actorName : "?",
                            static_cast<unsigned long long>(object->heldBody));
    }
    object->JoinList(4);
    if (PlaysAnimation(*object)) object->JoinList(1);
    object->SetKeptByHero(true);
    if (object->hand == kBothHands) {
        // A two-handed object is not frozen here. Its motion type is still saved, so that
        // ReleaseBody has a type to restore if the body turns out to be frozen when the hold ends.
        if (oxPhysController* body = ActiveBody()) savedMotionType = int32_t(body->GetMotionType());
    } else {
        FreezeBody();
    }
    // In the hand every view draws it, its own light's too.
    object->FixDisplay();
    LogBegun();
}

void CObjectTakenBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Releasing works on the saved motion type, so it also reaches a body that a pocket has taken
    // out of the simulation.
    ReleaseBody();
    if (CInventoryObject* object = Object()) {
        object->SetKeptByHero(false);
        object->ShowByLight();
        // Forgotten even when the body has left the simulation since (a pocket takes it out): a held
        // part kept would outlive the hold.
        if (oxPhysController* body = object->body; body && body->HeldPart()) {
            body->ForgetHeldPart();
            ObjectLog().Message("Inventory object %s: its body forgets its held part\n",
                                object->actorName ? object->actorName : "?");
        }
    }
    if (CInventoryObject* object = Object(); object && object->hotPoints)
        CCompHotPoint::ResetAll(*object->hotPoints);
    CActorBehavior::End(next);
}

// The freeze depends on the flag read from the data. For a one-handed object Begin has already
// frozen the body, and the call then changes nothing.
void CObjectTakenBehavior::OnHandGrab() {
    if (takenFlags & kTakenFlagFreezeOnGrab) FreezeBody();
    LogHand("grips");
}

void CObjectTakenBehavior::OnHandRelease() {
    if (takenFlags & kTakenFlagFreezeOnGrab) ReleaseBody();
    LogHand("lets go of");
}

void CObjectTakenBehavior::LogHand(const char* what) const {
    const CInventoryObject* object = Object();
    if (!object) return;
    const oxPhysController* body = object->body;
    // Row 3 of the world matrix holds the translation, so this is where the object is at the
    // moment of the grab or release.
    const Vec4& at = object->worldMatrix.r[3];
    ObjectLog().Message("Inventory object %s: the hand %s it at (%.2f, %.2f, %.2f), body motion type %d\n",
                        object->actorName ? object->actorName : "?", what, at.x, at.y, at.z,
                        body ? int(body->GetMotionType()) : -1);
}

// Showing or hiding the units changes the lists of the whole link tree, and just while the object
// is not available. Both directions pass true, so list 3 is changed and restored together with the
// others.
int32_t CObjectTakenBehavior::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    if (message.code == kObjectEventUnitsShown || message.code == kObjectEventUnitsHidden) {
        const CInventoryObject* object = Object();
        if (object && !object->IsAvailable()) {
            if (message.code == kObjectEventUnitsShown)
                LeaveListTree(true);
            else
                JoinListTree(true);
        }
        // The entity shows or hides the contents' units as well.
        return 0;
    }
    return CObjectBehavior::HandleObjectEvent(sender, message);
}

// Passes a hit on the held object to the hero who holds it. It returns 0, leaving the hit
// unhandled, unless the linked entity is the current hero and is handling this object at the hit
// part; a hit other than a push also needs a handled object in the state the query tests.
int32_t CObjectTakenBehavior::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    CInventoryObject* object = Object();
    CEntity* hero = object ? object->LinkedObject() : nullptr;
    if (!hero || hero != g_Hero || !s_heroQueries) return 0;
    if (!s_heroQueries->IsHandlingObjectMatching(hero, object, message.hitPartId)) return 0;
    const bool push = message.damage.damageType == kHitKindPush;
    if (!push && !s_heroQueries->HasHandledObjectInState(hero)) return 0;
    if (push) {
        Vec4 direction = {message.impulse.x, message.impulse.y, message.impulse.z, 0.0f};
        float length = std::sqrt(Vec4DotXYZ(direction, direction));
        // A push without a direction of its own falls back on the reverse of the hero's stored
        // direction. If that is zero too, no impulse is applied, but the hero still gets the
        // message.
        if (length <= 0.0f) {
            const Vec4 stored = s_heroQueries->StoredDirection(hero);
            direction = {-stored.x, -stored.y, -stored.z, 0.0f};
            length = std::sqrt(Vec4DotXYZ(direction, direction));
        }
        if (object->body && length > 0.0f) {
            object->body->WakeUp();
            // Scales the direction to a fixed strength whatever the size of the incoming impulse:
            // (3, 0, 4) has length 5, so the scale is 20 and the result (60, 0, 80) has length
            // 100. The length test above also guards this division.
            const float scale = kHitPushImpulse / length;
            const Vec4 impulse = {direction.x * scale, direction.y * scale, direction.z * scale, 0.0f};
            // A negative w marks a hit without a point, and the impulse is then passed with a null
            // position.
            const Vec4* at = message.hitPoint.w >= 0.0f ? &message.hitPoint : nullptr;
            EntityParts().ApplyImpulse(object->body, impulse, at, 0);
        }
    }
    message.Dispatch(sender, hero);
    return 1;
}

// ---- "OLNK" -------------------------------------------------------------------------------------------

CBehaviorClassDesc CObjectLinkedBehavior::s_ClassDesc = StateClassDesc<CObjectLinkedBehavior>("OLNK");

void CObjectLinkedBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectBehavior::Load(owner, node);
    display.Read(owner, node.GetChildByName("AlternativeModel"));
}

void CObjectLinkedBehavior::ClearRuntime() {
    display.Clear();
    CObjectBehavior::ClearRuntime();
}

void CObjectLinkedBehavior::Init() {
    CObjectBehavior::Init();
    // The model has to be resolved from the bank before an instance of it can be made.
    display.Resolve(bank);
    display.CreateInstance();
    syncPending = 0;
}

void CObjectLinkedBehavior::Term() {
    display.Unresolve();
    CObjectBehavior::Term();
}

// The body stays frozen while linked, so physics does not pull the object away from its carrier.
// The sort key is left to the first Manage.
void CObjectLinkedBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    BeginCommon(previous, startState, arguments);
    FreezeBody();
    syncPending = 1;
    LogBegun();
}

// Undoes the link: the body gets its motion back, the alternative model is hidden and the tree
// gives up the sort key taken from the carrier.
void CObjectLinkedBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::End(next);
    ReleaseBody();
    display.SetShown(false);
    if (CInventoryObject* object = Object()) object->RefreshSortKeyTree();
}

void CObjectLinkedBehavior::Manage() {
    CObjectBehavior::Manage();
    // Once linked, the object and what it holds update right after the entity that carries it.
    CInventoryObject* object = Object();
    const auto* carrier = object ? static_cast<const CEntity*>(object->carrier.value) : nullptr;
    if (syncPending && carrier) object->SetSortKeyTree(carrier->ListSortKey());
    // Cleared whether or not a carrier was found, so there is one attempt for each Begin. The
    // carrier must be set before the first Manage for its key to be taken over.
    syncPending = 0;
}

// Changes list membership and no behaviour: 6 and 10 take the tree out of lists 4 and 1, 12 and 14
// put it back, and list 3 is not touched. The tree walk reaches attached objects itself, so the
// message is not sent on to them.
int32_t CObjectLinkedBehavior::OnMsgAHPA(CEntity*, CMsgAHPA& message) {
    switch (message.actionId) {
        case 6:
        case 10:
            LeaveListTree(false);
            break;
        case 12:
        case 14:
            JoinListTree(false);
            break;
        default:
            break;
    }
    return 0;
}

// ---- "OEXI" -------------------------------------------------------------------------------------------

CBehaviorClassDesc CObjectExitBehavior::s_ClassDesc = StateClassDesc<CObjectExitBehavior>("OEXI");

void CObjectExitBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectBehavior::Load(owner, node);
    // Without these properties the object turns with the hero's view, towards a point at distance
    // 5.
    orientAsSubjView = ReadPropertyBool(node, "OrientAsSubjView", 1);
    orientDistance = XmbReadFloat(node, "OrientAsSubjViewDistance", 5.0f);
}

bool CObjectExitBehavior::IsOneHanded() const {
    const CInventoryObject* object = Object();
    return object && (object->hand == 0 || object->hand == 1);
}

void CObjectExitBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    BeginCommon(previous, startState, arguments);
    if (oxPhysController* body = ActiveBody()) {
        // Read before FreezeBody, which sets the frozen quality; read later, it would save that
        // value instead of the real one.
        savedQualityExit = body->GetQuality();
        body->SetQuality(kFrozenQuality);
    }
    FreezeBody();
    if (CInventoryObject* object = Object()) {
        object->FixDisplay();
        object->JoinList(4);
        if (PlaysAnimation(*object)) object->JoinList(1);
    }
    LogBegun();
}

void CObjectExitBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::End(next);
    ReleaseBody();
    if (CInventoryObject* object = Object()) object->ShowByLight();
    // ReleaseBody leaves the quality alone when the body was already frozen before this state and
    // no type had been saved. This line restores it in that case too.
    if (oxPhysController* body = ActiveBody()) body->SetQuality(savedQualityExit);
}

// Places the object anew on each update outside a pause: first at the target or its bone, then,
// for the hero, turned towards a point given by the view. Physics does not compete for the
// position because Begin froze the body.
void CObjectExitBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectBehavior::Manage();
    if (IsGamePaused() || !target || !owner) return;
    Mat44 world = target->worldMatrix;
    if (targetBone != 0) {
        if (auto* actor = dynamic_cast<CActorEntity*>(target)) {
            Mat44 bone;
            actor->GetBoneWorldMatrixById(targetBone, bone, true);
            // The offset matrix is applied in the bone's space, then the bone carries it into the
            // world. Without a bone, or if the target is not an actor, the offset is not used and
            // the target's own matrix stands.
            world = Mat44Mul(matrix, bone);
        }
    }
    Mat44 view;
    if (orientAsSubjView && s_heroQueries && target->IsKindOf(MakeClassCode("AHRO")) &&
        s_heroQueries->SubjectiveViewMatrix(target, view)) {
        // The point (0, -orientDistance, 0) carried by the view bone.
        const Vec4 aim = {view.r[3].x - view.r[1].x * orientDistance,
                          view.r[3].y - view.r[1].y * orientDistance,
                          view.r[3].z - view.r[1].z * orientDistance, 1.0f};
        // Runs from the object to the aim point. With the view at the origin, its row 1 at (0, 0,
        // -1) and distance 5, the aim is (0, 0, 5); an object at (0, 0, 1) gets forward (0, 0, 1),
        // side (1, 0, 0) and true up (0, 1, 0).
        Vec4 forward = {aim.x - world.r[3].x, aim.y - world.r[3].y, aim.z - world.r[3].z, 0.0f};
        const float length = std::sqrt(Vec4DotXYZ(forward, forward));
        // An object lying on the aim point has no direction to turn to. It keeps the rotation it
        // already has, and the division by zero is avoided.
        if (length > 1e-6f) {
            forward = {forward.x / length, forward.y / length, forward.z / length, 0.0f};
            const Vec4 up = {0, 1, 0, 0};
            Vec4 side = Vec3Cross(up, forward);
            const float sideLength = std::sqrt(Vec4DotXYZ(side, side));
            // Looking straight up or down makes forward parallel to up, and the cross product
            // vanishes. The old rotation is kept in that case as well.
            if (sideLength > 1e-6f) {
                side = {side.x / sideLength, side.y / sideLength, side.z / sideLength, 0.0f};
                const Vec4 trueUp = Vec3Cross(forward, side);
                // -pi/2 about Z: x takes -y's place and y takes x's.
                world.r[0] = {-trueUp.x, -trueUp.y, -trueUp.z, 0.0f};
                // The three rotation rows are replaced together by unit vectors at right angles.
                // Row 3 is left alone, so the object turns in place.
                world.r[1] = side;
                world.r[2] = forward;
            }
        }
    }
    owner->SetMatrix(world, true);
}

int32_t CObjectExitBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    // Action 14 sends the object to its inventory behaviour and ends here: the link is not changed
    // and attached objects are not told. Other ids take the shared path.
    if (message.actionId == 14) {
        if (CInventoryObject* object = Object())
            object->SetBehaviorByCode(object->GetInventoryBehaviorCode(), 0);
        return 0;
    }
    return CommonHeroAction(sender, message);
}

// ---- Registration -------------------------------------------------------------------------------------

void RegisterObjectStateBehaviorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Makes repeated calls harmless, so each class is registered once. The plain flag has no lock
    // and depends on the main thread rule asserted above.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CObjectStaticBehavior::s_ClassDesc);
    RegisterBehaviorClass(CObjectTakenBehavior::s_ClassDesc);
    RegisterBehaviorClass(CObjectLinkedBehavior::s_ClassDesc);
    RegisterBehaviorClass(CObjectExitBehavior::s_ClassDesc);
}
