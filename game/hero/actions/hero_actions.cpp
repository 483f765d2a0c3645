// The actions the world offers the hero: each frame the offering entities hand him their offers, which he
// scores by how squarely the viewer looks at them and keeps the best of; the next frame he shows its
// prompt, waits for the press and release of its input on the same target and starts it.
#include "game/hero/actions/hero_actions.h"

#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/cinematic/cinematic.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/message.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Most rows of the kind table wait for this input. A row input of -1, as kind 28 has, means no
// press is awaited: ProcessActions confirms such an offer at once.
constexpr int32_t E = PL_ACTION_ACTION_ENTER;
constexpr int32_t L = PL_ACTION_LEFT;
// Seconds of waiting for the hands, as summed in ProcessActions, after which one error is logged.
// It is only a report: the wait itself goes on.
constexpr float kPendingInputWarning = 5.0f;

// Rows 0..41 of the action kind table.
const CHeroActionKindRow kKindRows[kHeroActionKinds] = {
    {2, E, 0},   {1, E, 0},  {14, E, 0}, {14, E, 0}, {14, E, 0}, {15, E, 0}, {14, E, 0},
    {16, E, 0},  {14, E, 0}, {14, E, 0}, {14, L, 0}, {14, L, 0}, {14, E, 0}, {14, E, 0},
    {9, E, 0},   {12, E, 0}, {5, E, 0},  {14, E, 0}, {6, E, 0},  {14, E, 0}, {3, E, 0},
    {14, E, 0},  {14, E, 0}, {4, E, 0},  {11, E, 0}, {7, E, 0},  {14, E, 0}, {18, E, 0},
    {20, -1, 0}, {14, E, 0}, {14, E, 0}, {14, E, 0}, {14, E, 0}, {14, E, 0}, {14, E, 0},
    {14, E, 0},  {14, E, 0}, {17, E, 0}, {14, E, 0}, {20, E, 1}, {14, E, 0}, {14, E, 0},
};
// Given for kinds outside 0..41, including the -1 of an empty offer. Its input of -1 would confirm
// at once, so ProcessActions also tests kind != -1 before confirming anything.
const CHeroActionKindRow kNoKindRow = {0, -1, 0};

// Rows 0..36 of the object kind table, then the default row.
const ObjectKindRow kObjectRows[kObjectKinds + 1] = {
    {0, 1},  {0, 1},  {0, 1},  {0, 0}, {0, 5}, {1, 0}, {0, 1}, {22, 5}, {0, 0}, {13, 0},
    {23, 0}, {23, 0}, {23, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {21, 5}, {0, 0}, {0, 0},
    {0, 0},  {0, 0},  {0, 0},  {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1},  {0, 1}, {0, 0},
    {0, 0},  {0, 0},  {0, 0},  {0, 1}, {0, 2}, {0, 0}, {0, 0}, {0, 1},
};

uint32_t Code(const char* text) {
    return MakeClassCode(text);
}

// A missing behaviour or class description gives kNoClassCode, so callers can compare the result
// with a real code without testing for null first.
uint32_t CodeOf(const CBehavior* behavior) {
    return behavior && behavior->classDesc ? behavior->classDesc->code : kNoClassCode;
}

// A null config counts as nothing pressed. ProcessActions depends on this, because it sets
// inputConfig to null to switch the player's input off.
bool ActionPressedNow(const CInputConfig* config, int32_t action) {
    return config && (config->GetAction(action).state & kActionPressed);
}
bool ActionReleasedNow(const CInputConfig* config, int32_t action) {
    return config && (config->GetAction(action).state & kActionReleased);
}

// A four-component vector to unit length; one of length 0.001 or less becomes (0, 0, 1, 0).
Vec4 Normalised(const Vec4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    // The limit keeps the division away from zero when the viewer stands on the target point.
    if (length <= 0.001f) return {0, 0, 1, 0};
    return {v.x / length, v.y / length, v.z / length, v.w / length};
}

// The fissure-ride message ("MFIA") the hero sends himself for kinds 10 and 11; his ride behaviour
// answers it.
class CMsgHeroFissureRide;
// A behaviour that wants the ride message derives from this as well as from its behaviour class.
// The message finds the interface by dynamic_cast, so no registration beyond the inheritance is
// needed here.
class IHeroFissureRideReceiver {
  public:
    virtual ~IHeroFissureRideReceiver() = default;
    virtual int32_t OnMsgHeroFissureRide(CEntity* sender, CMsgHeroFissureRide& message) = 0;
};

// Carries a copy of the active offer's placement data, filled in by ProcessActions just before it
// is sent, so the receiver need not read the hero's activeAction.
class CMsgHeroFissureRide final : public TMsg<CMsgHeroFissureRide> {
  public:
    static CMsgClassInfo s_ClassInfo;
    // The entity itself does not answer and reports 0; the work is left to the behaviour thunk.
    static int32_t EntityThunk(CEntity&, CEntity*, CMsg&) { return 0; }
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message) {
        // CBehavior and the receiver interface are unrelated types, so this has to be a dynamic
        // cast across the object. A behaviour without the interface yields null and the message
        // goes unanswered with 0.
        auto* ride = dynamic_cast<IHeroFissureRideReceiver*>(&receiver);
        return ride ? ride->OnMsgHeroFissureRide(sender, static_cast<CMsgHeroFissureRide&>(message)) : 0;
    }
    CEntity* target = nullptr;
    // 2 for action kind 10 and 1 for kind 11; 0 is just the unset default.
    int32_t side = 0;
    // The w component tells whether a vector was given: a direction has w = 0, so this default of
    // 1 means "no orientation", while a position counts as given when its w is 1.
    Vec4 playerOrientation = {0, 0, 0, 1};
    Vec4 playerPosition = {0, 0, 0, 0};
    Vec4 extraVector = {0, 0, 0, 1};
    float frame[16] = {};
};
CMsgClassInfo CMsgHeroFissureRide::s_ClassInfo = {MakeClassCode("MFIA"), &VoskarEntity::s_ClassDesc,
                                                  &CHeroMainBehavior::s_ClassDesc, nullptr, nullptr};

CHeroActionServices s_defaultServices;
// Points at the default object until the game installs its own, and goes back to it on null, so
// HeroActionServices can dereference it without a test.
CHeroActionServices* s_services = &s_defaultServices;

// Both messages carry the action kind and go out in this order. The callers check the target
// first, so it is not null here.
void SendActionMessages(VoskarEntity& hero, CEntity* target, int32_t kind) {
    CMsgAHPA perform(kind);
    perform.Send(&hero, target);
    CMsgActInfoHeroAction info(kind);
    info.Send(&hero, target);
}

// Gives the log a printable string for a null or unnamed entity, since a null pointer must not
// reach a %s.
const char* NameOf(const CEntity* entity) {
    return entity && entity->name ? entity->name : "none";
}

}  // namespace

// ---- Records and tables ---------------------------------------------------------------------------------

void CHeroActionRequest::Reset() {
    flags = 0;
    // Kind -1 marks an empty record; the selection code tests this field, not the target, to see
    // whether there is an offer.
    kind = -1;
    param0 = param1 = 0.0f;
    target.Reset();
    descriptor.Reset();
    // w = 1 on the orientation and w = 0 on the points below both mean "not given". Code that
    // places the hero or aims the look tests these w values.
    playerOrientation = extraVector = {0, 0, 0, 1};
    playerPosition = targetPoint = {0, 0, 0, 0};
    cinematic = nullptr;
    score = kResetScore;
    valid = 0;
}

void CHeroActionRequest::Assign(const CHeroActionRequest& source) {
    flags = source.flags;
    kind = source.kind;
    param0 = source.param0;
    param1 = source.param1;
    // The reference is set again from the source's anchor and value, so that the copy hangs on the
    // same anchor as the source instead of holding a bare pointer.
    target.Set(source.target.anchor, source.target.value);
    descriptor.Set(source.descriptor.anchor, source.descriptor.value);
    handling = source.handling;
    score = source.score;
    playerOrientation = source.playerOrientation;
    playerPosition = source.playerPosition;
    extraVector = source.extraVector;
    targetPoint = source.targetPoint;
    cinematic = source.cinematic;
    for (int32_t i = 0; i < 16; ++i)
        frame[i] = source.frame[i];
    valid = source.valid;
}

void CHeroActionRequest::SetTarget(CEntity* entity) {
    target.Assign(entity);
}

void CHeroActionRequest::SetDescriptor(CEntity* owner, const CHeroActionDescInfo* info) {
    // Anchored at the owner's bank, which clears it when it unloads.
    descriptor.Assign(owner);
    // Assign has just stored the owner itself as the value; this swaps in the descriptor and keeps
    // the owner's anchor. The order matters, since a later Assign would overwrite the descriptor.
    // A null descriptor then clears the whole reference.
    descriptor.value = const_cast<CHeroActionDescInfo*>(info);
    if (!info) descriptor.Reset();
}

// Used to park a request while the hands are being freed and to keep the started one on the hero.
// The target goes through Set with its anchor, like the references of the action request.
CHeroBehaviorRequest& CHeroBehaviorRequest::operator=(const CHeroBehaviorRequest& other) {
    if (this == &other) return *this;
    behaviorCode = other.behaviorCode;
    leftLayerCode = other.leftLayerCode;
    rightLayerCode = other.rightLayerCode;
    requestCode = other.requestCode;
    sendActionMessages = other.sendActionMessages;
    target.Set(other.target.anchor, other.target.value);
    carryByte = other.carryByte;
    handling = other.handling;
    return *this;
}

void CHeroBehaviorRequest::Reset() {
    // -1 stands for "none" in each of these. A behaviorCode of -1 in pendingBehaviorRequest is
    // what tells ProcessActions that nothing is waiting, and layer codes of -1 leave the hand
    // layers alone.
    behaviorCode = leftLayerCode = rightLayerCode = requestCode = -1;
    sendActionMessages = 0;
    target.Reset();
    carryByte = 0;
    handling = nullptr;
}

void CHeroBehaviorRequest::SetTarget(CEntity* entity) {
    target.Assign(entity);
}

// Any int may be passed: values outside the table get the empty row, so ProcessActions can look up
// the row before it knows whether there is an offer.
const CHeroActionKindRow& HeroActionKindRow(int32_t kind) {
    return kind >= 0 && kind < kHeroActionKinds ? kKindRows[kind] : kNoKindRow;
}

// Unknown kinds, -1 among them, get the extra row at index kObjectKinds. With kinds 0..36 that is
// row 37, which is why the table is one longer than the number of kinds.
const ObjectKindRow& ObjectKindRowOf(int32_t objectKind) {
    return objectKind >= 0 && objectKind < kObjectKinds ? kObjectRows[objectKind] : kObjectRows[kObjectKinds];
}

// A null object or one that is no inventory object has no kind of its own, so it is looked up as
// -1 and gets the default row.
const ObjectKindRow& ObjectKindInfo(const CEntity* object) {
    const CHeroActionServices& services = HeroActionServices();
    return ObjectKindRowOf(object && services.IsInventoryObject(object) ? services.ObjectKind(object) : -1);
}

// Maps an object kind, not an action kind, to the main behaviour for carrying it. The kinds listed
// here and in HeroHandBehaviorForKind are the same set and must stay so, since a take request uses
// both: kind 9, for example, gives HHMH here and HLHT there. Other kinds give -1, which starts no
// behaviour.
int32_t HeroCarryBehaviorForKind(int32_t kind) {
    switch (kind) {
        case 5:
        case 7:
        case 17:
        case 18:
        case 19:
        case 20:
        case 29:
        case 30:
        case 36:
            return static_cast<int32_t>(Code("HHML"));
        case 9:
        case 13:
            return static_cast<int32_t>(Code("HHMH"));
        case 11:
        case 12:
            return static_cast<int32_t>(Code("HHMC"));
        case 26:
            return static_cast<int32_t>(Code("HHMR"));
        default:
            return -1;
    }
}

// Gives the layer behaviour for the right hand, slot 1, that goes with the main behaviour from
// HeroCarryBehaviorForKind. It is finer grained: kinds 5 and 7 share HHML there but get HLHC and
// HLHG here.
int32_t HeroHandBehaviorForKind(int32_t kind) {
    const char* code = nullptr;
    switch (kind) {
        case 5:
            code = "HLHC";
            break;
        case 7:
        case 17:
            code = "HLHG";
            break;
        case 9:
            code = "HLHT";
            break;
        case 11:
            code = "HLHH";
            break;
        case 12:
            code = "HLHF";
            break;
        case 13:
            code = "HLHK";
            break;
        case 18:
            code = "HLHB";
            break;
        case 19:
            code = "HLHS";
            break;
        case 20:
            code = "HLHA";
            break;
        case 26:
            code = "HLHR";
            break;
        case 29:
            code = "HLHM";
            break;
        case 30:
            code = "HLHJ";
            break;
        case 36:
            code = "HLHL";
            break;
        default:
            return -1;
    }
    return static_cast<int32_t>(Code(code));
}

// Must list each code HeroCarryBehaviorForKind can return. A code missing here would start without
// the object being put into the hands by StartBehaviorRequest, and would not pass through HMOV
// when one carry follows another.
bool IsHeroCarryCode(uint32_t code) {
    return code == Code("HHMC") || code == Code("HHMH") || code == Code("HHML") || code == Code("HHMR");
}

// ---- Services
// ----------------------------------------------------------------------------------------------

void SetHeroActionServices(CHeroActionServices* services) {
    // Keeps the pointer without taking ownership, so the object has to live until another one, or
    // null for the default, is installed.
    s_services = services ? services : &s_defaultServices;
}

CHeroActionServices& HeroActionServices() {
    return *s_services;
}

// An inventory object reports the fixed code OALH whatever it is running; any other entity reports
// its running behaviour, and null gives kNoClassCode.
uint32_t CHeroActionServices::LaunchedBehaviorCode(const CEntity* object) const {
    if (object && IsInventoryObject(object)) return Code("OALH");
    return object ? CodeOf(object->runningBehavior) : kNoClassCode;
}

// The prompts go to the log, each once when it changes; the game's services also show them in the helper.
void CHeroActionServices::ShowPrompt(int32_t prompt, CEntity* target, const void* anchor, bool valid,
                                     void* handling) {
    (void)anchor, (void)handling;
    // ProcessActions calls this every frame while an offer stands, so an unchanged prompt and
    // target return early. A change of validity alone does not log again. The kept target is only
    // compared, not read through.
    if (prompt == shownPrompt_ && target == shownTarget_) return;
    shownPrompt_ = prompt;
    shownTarget_ = target;
    ObjectLog().Message("Hero: action prompt %d for %s (%s)\n", prompt, NameOf(target),
                        valid ? "valid" : "not possible now");
}

void CHeroActionServices::HidePrompt() {
    // A negative prompt means none is shown, so the repeated calls from ProcessActions log the
    // hiding once.
    if (shownPrompt_ < 0) return;
    shownPrompt_ = -1;
    shownTarget_ = nullptr;
    ObjectLog().Message("Hero: action prompt hidden\n");
}

void CHeroActionServices::WrongAction(int32_t reason, CEntity* target) {
    (void)reason;
    ObjectLog().Message("Hero: \"wrongact\", \"/:txt_action_impossible\" for %s\n", NameOf(target));
}

CCamera* CHeroActionServices::CurrentCamera() const {
    return g_CameraManager.CurrentCamera();
}

// The camera being left is asked first; a negative answer hands the question to the camera being
// entered. Null cameras give -1, which the caller can tell apart from 0, the value it treats as a
// cut.
float CHeroActionServices::TransitionSeconds(CCamera* from, CCamera* to) const {
    if (!from || !to) return -1.0f;
    const float out = from->GetTransitionOutTime(to, nullptr);
    return out >= 0.0f ? out : to->GetTransitionInTime(from, nullptr);
}

void CHeroActionServices::ActivateCamera(CCamera* camera, float blend) {
    g_CameraManager.ActivateCamera(camera, false, blend);
}

bool CHeroActionServices::RayBlocked(const Vec4& from, const Vec4& to, const CEntity* hero,
                                     const CEntity* target) const {
    CPhysicsRay ray;
    const Vec4 d = Vec4Sub(to, from);
    ray.length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Points that coincide have no direction to cast along; returning here also avoids dividing by
    // zero below.
    if (ray.length <= 0.0f) return false;
    ray.origin = from;
    ray.direction = {d.x / ray.length, d.y / ray.length, d.z / ray.length, 0.0f};
    ray.layer = 2;
    // The hero and the target are left out of the cast, otherwise either one could block the line
    // between them. The filter points at this local array, so it has to last until Cast returns.
    const void* excepts[2] = {hero, target};
    CPhysicsExceptListFilter filter;
    filter.flags = kPhysFilterStatic | kPhysFilterDynamic;
    filter.excepts = excepts;
    filter.exceptCount = 2;
    CQueryResult result;
    return ray.Cast(&result, &filter);
}

void CHeroActionServices::SetTimeScale(float target, float seconds) {
    CinematicHost().SetTimeScale(target, seconds);
}

void CHeroActionServices::RestoreTimeScale(float seconds) {
    CinematicHost().RestoreTimeScale(seconds);
}

// ---- Offers ----------------------------------------------------------------------------------------------

namespace {

// The kind's own test: -1 reject, 0 invalid, 1 valid; the score factor goes to factor.
int32_t KindTest(const VoskarEntity& hero, const CHeroActionRequest& request, float& factor) {
    const CHeroActionServices& s = HeroActionServices();
    const CEntity* target = request.Target();
    const CBehavior* running = hero.runningBehavior;
    const uint32_t code = CodeOf(running);
    // The kind of the inventory object in the given hand entry, or -1 for an empty entry or some
    // other entity. -1 matches none of the kinds tested below, so the action is then shown as not
    // possible.
    auto handObjectKind = [&](int32_t entry) {
        const CEntity* object = hero.heldObjects ? hero.heldObjects->Entry(entry) : nullptr;
        return object && s.IsInventoryObject(object) ? s.ObjectKind(object) : -1;
    };
    factor = 1.0f;
    switch (request.kind) {
        case 0:
            // An offer scored 4 by the view drops to 0.25, so an object to pick up beats most
            // other offers seen at a similar angle.
            factor = 0.0625f;
            if (!target || !s.IsInventoryObject(target) || !s.HasInventory() || s.InventoryBusy()) return -1;
            // An object row with this bit is valid without asking the inventory; for the rest, a
            // refusal by the inventory still leaves the offer up, as invalid.
            if (ObjectKindInfo(target).flags & 0x2) return 1;
            return s.InventoryCanTake(target) ? 1 : 0;
        case 1:
            // The two factors are 16 times apart: with a view score of 4, an ACHR target ends at
            // 16 and any other at 1, so the latter wins unless the view differs greatly.
            factor = target && target->IsKindOf(Code("ACHR")) ? 4.0f : 0.25f;
            return hero.takeBlocked ? -1 : 1;
        case 4:
            return hero.FindComponentByTag(Code("HVCL")) ? 1 : -1;
        case 5:
            return handObjectKind(1) == 6 ? 1 : 0;
        case 6:
            return target ? -1 : 1;
        case 7: {
            if (!target || !target->IsKindOf(Code("ALQS"))) return -1;
            const CEntity* container = hero.heldObjects ? hero.heldObjects->Entry(0) : nullptr;
            // With entry 0 empty the offer stays but is invalid. Otherwise LiquidTest decides, and
            // its result is passed on in the same -1, 0, 1 sense.
            if (!container) return 0;
            return s.LiquidTest(target, container);
        }
        case 10:
        case 11:
            return code == Code("HMFI") ? 1 : -1;
        case 12:
            if (!s.HasHoldPositions(target)) return -1;
            return hero.FindComponentByTag(Code("HVCL")) ? 1 : -1;
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 24:
        case 25:
        case 26:
        case 27:
        case 29:
        case 38:
            // MapActionToBehavior checks state 12 again before acting, because the offer is judged
            // earlier than it is carried out.
            return hero.IsStateActiveFor(12, 0.0f) ? 1 : -1;
        case 23:
            // Unlike the kinds above, this one may stay on offer while invalid, and the selection
            // below and MapActionToBehavior both treat an invalid kind 23 specially.
            if (!hero.IsStateActiveFor(12, 0.0f)) return -1;
            return s.VehicleSeatAllows() ? 1 : 0;
        case 28:
            if (!target || !target->IsKindOf(Code("EPOR"))) return -1;
            return s.RopeBoundTo(target) ? -1 : 1;
        case 30:
        case 31:
            return target && target->IsKindOf(Code("ADOR")) ? 1 : -1;
        case 32:
            return code == Code("HMOV") || IsHeroCarryCode(code) ? 1 : -1;
        case 34:
            return target && target->IsKindOf(Code("ADIG")) ? 1 : -1;
        case 36:
            return target && target->IsKindOf(Code("WUSR")) ? 1 : -1;
        case 37:
            return handObjectKind(1) == 4 ? 1 : 0;
        case 39:
            // The refusal mirrors the permission in ProcessActions, where a 0x4000 state lets this
            // kind start only while kHeroActionRuleBit is clear.
            return running && running->CurrentStateHasFlags(0x4000) && (hero.heroFlags & kHeroActionRuleBit)
                       ? -1
                       : 1;
        case 40:
            return handObjectKind(1) == 33 ? 1 : 0;
        case 2:
        case 3:
        case 8:
        case 9:
        case 13:
        case 14:
        case 33:
        case 35:
        case 41:
            return 1;
        default:
            return -1;
    }
}

// The object a layer slot's behaviour holds: the left hand's entry 0, the right hand's entry 1 or 2.
const CEntity* LayerObject(const VoskarEntity& hero, int32_t slot) {
    // Null, here or for any slot other than 1 and 2, makes the caller skip its question about the
    // held object.
    if (!hero.heldObjects) return nullptr;
    if (slot == 2) return hero.heldObjects->Entry(0);
    if (slot == 1)
        return hero.heldObjects->Entry(1) ? hero.heldObjects->Entry(1) : hero.heldObjects->Entry(2);
    return nullptr;
}

}  // namespace

// Judges one offer against the best so far and returns whether it was, or would be, taken.
// Refusals by the hero's state come first, then scoring, then the kind's test, then the
// comparison. With testOnly the best offer is untouched, but the request's own score and valid
// fields are still written.
bool VoskarEntity::StartHeroAction(CHeroActionRequest& request, bool testOnly) {
    const CHeroActionServices& services = HeroActionServices();
    if (request.kind < 0 || request.kind >= kHeroActionKinds) {
        // The flag is static, so the error appears once per run for all heroes together, not once
        // for each bad kind.
        static bool reported = false;
        if (!reported)
            ObjectLog().Error("Hero %s: an action of kind %d is offered, which no table knows\n",
                              name ? name : "", request.kind);
        reported = true;
        return false;
    }
    if (IsStateActiveFor(8, 0.0f)) return false;
    // The main behaviour's class must carry category bit 0x2, and a character behaviour may then
    // still refuse the particular kind.
    if (CBehavior* main = GetMainBehavior()) {
        if (!(main->classDesc->categoryMask & 0x2)) return false;
        if (main->classDesc->IsKindOf(CCharacterBehavior::s_ClassDesc.code)) {
            const auto* character = dynamic_cast<const CCharacterBehavior*>(main);
            if (character && !character->AcceptsHeroAction(request.kind)) return false;
        }
    }
    // Every occupied layer has a veto: its state must have flag 0x1, and the object it holds must
    // accept that state. Empty slots are skipped.
    for (int32_t slot = 0; slot < kLayerSlots; ++slot) {
        const CHeroLayerBehavior* layer = layerBehaviors[slot];
        if (!layer) continue;
        if (!layer->CurrentStateHasFlags(0x1)) return false;
        const CEntity* object = LayerObject(*this, slot);
        if (object && !services.ObjectAcceptsLayerState(object, *layer)) return false;
    }
    // An offer with this flag brings its own score and skips the view computation. The kind's
    // factor is applied to it all the same.
    if (!(request.flags & kActionPresetScore)) {
        const CEntity* target = request.Target();
        // The explicit point counts when its w is 1; otherwise the target's position is used, and
        // without a target the hero's own.
        Vec4 point = request.targetPoint.w == 1.0f ? request.targetPoint
                                                   : (target ? target->worldMatrix.r[3] : worldMatrix.r[3]);
        const CCamera* current = g_CameraManager.CurrentCamera();
        const CGameCamera* game = GameCamera();
        Vec4 viewer, facing;
        bool camera = true;
        // The direction of view comes from the camera manager while kHeroViewOn is set, or from
        // the game camera when it is the current one. Under any other camera, such as a scripted
        // one, that view says nothing about where the hero is turned, so his own position and
        // facing are used.
        if (heroFlags & kHeroViewOn) {
            viewer = g_CameraManager.view.r[3];
            facing = g_CameraManager.view.r[2];
        } else if (game && current == game) {
            viewer = game->worldMatrix.r[3];
            facing = game->worldMatrix.r[2];
        } else {
            viewer = worldMatrix.r[3];
            facing = worldMatrix.r[2];
            camera = false;
        }
        Vec4 d = Vec4Sub(viewer, point);
        // Height counts half for a camera, in both vectors, so looking somewhat over or under a
        // target costs less than looking beside it. Measured from the hero, height differences to
        // the target are dropped altogether.
        d.y = camera ? d.y * 0.5f : 0.0f;
        facing.y *= 0.5f;
        d = Normalised(d);
        facing = Normalised(facing);
        const float dot = d.x * facing.x + d.y * facing.y + d.z * facing.z + d.w * facing.w;
        // d runs from the target to the viewer, so looking straight at the target gives dot = -1
        // and the best score, 0. A target square to the side has dot = 0 and scores 4; one
        // directly behind has dot = 1, base 2, and scores 4 * 8 = 32. The cube keeps targets near
        // the centre close to zero.
        const float base = 1.0f + dot;
        request.score = 4.0f * base * base * base;
    }
    request.valid = 1;
    float factor = 1.0f;
    const int32_t test = KindTest(*this, request, factor);
    if (test < 0) return false;
    if (test == 0) request.valid = 0;
    request.score *= factor;
    // A valid best offer, or one of kind 23 even if invalid, is locked: it can be displaced only
    // by a lower score. An empty or invalid best gives way to any valid offer.
    const bool locked = (bestActionOffer.kind != -1 && bestActionOffer.valid) || bestActionOffer.kind == 23;
    if (locked && !request.valid && request.kind != 23) return false;
    // While the hero carries something, offers he cannot carry out are dropped instead of being
    // shown as impossible.
    if (!request.valid && IsHeroCarryCode(CodeOf(runningBehavior))) return false;
    // A tie keeps the earlier offer when the best is locked. With an invalid best scored 1, a
    // valid offer scored 20 still gets through, because unlocked and valid skips the comparison;
    // an invalid one would need less than 1.
    if (!(request.score < bestActionOffer.score) && (locked || !request.valid)) return false;
    if (testOnly) return true;
    bestActionOffer = request;
    Vec4& orientation = bestActionOffer.playerOrientation;
    // A direction given by the offer is flattened to the ground and made unit length in the stored
    // copy, not in the caller's request: (3, 5, 4, 0) becomes (0.6, 0, 0.8, 0). Offers without a
    // direction or with the keep flag are left as they are.
    if (orientation.w == 0.0f && !(bestActionOffer.flags & kActionKeepOrientation)) {
        orientation.y = 0.0f;
        const float length = std::sqrt(orientation.x * orientation.x + orientation.z * orientation.z);
        // A direction pointing straight up or down has nothing left once flattened, so the hero's
        // present facing stands in. w is then set to 0 so that it still reads as a direction.
        if (length <= 0.001f) {
            orientation = worldMatrix.r[2];
            orientation.w = 0.0f;
        } else {
            orientation = {orientation.x / length, 0.0f, orientation.z / length, 0.0f};
        }
    }
    return true;
}

// ---- Selection and start ----------------------------------------------------------------------------------

void VoskarEntity::ProcessActions() {
    // The order here matters: a waiting request blocks everything else; then the best offer is
    // copied, the input is matched, the action is started or parked, and last the prompt and the
    // look are updated from the copied offer.
    CHeroActionServices& s = HeroActionServices();
    const bool helpers = g_GameConfig.Flash.EnableHelpers;
    CBehavior* main = GetMainBehavior();
    if (pendingBehaviorRequest.behaviorCode != -1) {
        // The player's input stays off until the hands are free; a wait that seems endless is told once.
        if (!inputConfig) pendingRequestTime += GameFrameTime();
        if (pendingRequestTime > kPendingInputWarning && !pendingRequestLogged) {
            pendingRequestLogged = 1;
            ObjectLog().Error(
                "Hero %s: a behaviour start has waited %.0f s for his hands; the player's input "
                "stays off until they are free\n",
                name ? name : "", kPendingInputWarning);
        }
    } else {
        // Clearing both once nothing waits lets a later wait be timed from zero and reported
        // again.
        pendingRequestTime = 0.0f;
        pendingRequestLogged = 0;
    }
    if (!main || pendingBehaviorRequest.behaviorCode != -1) {
        if (helpers) s.HidePrompt();
        return;
    }
    // From here on the mapping, the messages, the prompt and the look work on this copy, so they
    // agree on one offer for the whole frame.
    activeAction = bestActionOffer;
    const int32_t kind = activeAction.kind;
    const CHeroActionKindRow& row = HeroActionKindRow(kind);
    CEntity* bestTarget = bestActionOffer.Target();

    bool mayAct = false;
    // State flag 0x8 permits any kind, unless the inventory still has requests to work through.
    // Without that flag only two ways remain: a row with flag 0x1 during a 0x4000 state while the
    // rule bit is clear, or kind 28.
    if (main->CurrentStateHasFlags(0x8))
        mayAct = !s.InventoryHasPendingRequests();
    else
        mayAct =
            (main->CurrentStateHasFlags(0x4000) && (row.flags & 0x1) && !(heroFlags & kHeroActionRuleBit)) ||
            kind == 28;

    bool confirmed = false;
    // A kept target means the input went down on it in an earlier frame. If the best target has
    // changed since, the press is forgotten, so sliding from one target to another cannot start
    // the second. A press and its release are not handled in the same pass.
    if (pressedActionTarget.value) {
        if (pressedActionTarget.value != bestTarget) {
            pressedActionTarget.Reset();
        } else if (!s.InventoryBusy() && kind != -1 &&
                   (row.input < 0 || (inputConfig && ActionReleasedNow(inputConfig, row.input)))) {
            pressedActionTarget.Reset();
            confirmed = true;
        }
    } else if (kind != -1) {
        if (row.input < 0)
            confirmed = true;
        else if (inputConfig && ActionPressedNow(inputConfig, row.input) && !s.InventoryBusy())
            pressedActionTarget.Assign(bestTarget);
    }

    // Kinds 10 and 11 can also start without a confirmed press when the services' test for their
    // side passes. They go by message instead of through MapActionToBehavior.
    const bool ride =
        !confirmed && ((kind == 10 && s.FissureRideTest(0)) || (kind == 11 && s.FissureRideTest(1)));
    if (mayAct && (confirmed || ride)) {
        // Rows without an input have no press to report.
        if (confirmed && row.input >= 0) s.SignalAction(bestTarget, row.input);
        CHeroBehaviorRequest request;
        if (confirmed) {
            MapActionToBehavior(request);
            // The mapping fills in a target for kind 1 only, so it is set here for every confirmed
            // kind.
            request.SetTarget(activeAction.Target());
        } else {
            CMsgHeroFissureRide message;
            message.target = activeAction.Target();
            message.side = kind == 10 ? 2 : 1;
            message.playerOrientation = activeAction.playerOrientation;
            message.playerPosition = activeAction.playerPosition;
            message.extraVector = activeAction.extraVector;
            for (int32_t i = 0; i < 16; ++i)
                message.frame[i] = activeAction.frame[i];
            message.Send(this, this);
        }
        CEntity* target = request.Target();
        // Some kinds, such as 9 and 13, start no behaviour of the hero: the target is merely told
        // of the action.
        if (request.behaviorCode == -1) {
            if (request.sendActionMessages && target) SendActionMessages(*this, target, kind);
        } else if (CBehavior* next = FindOwnBehavior(static_cast<uint32_t>(request.behaviorCode)); !next) {
            SetBehaviorByCode(kNoClassCode, -1);
        } else {
            const uint32_t classFlags = next->classDesc ? next->classDesc->categoryMask : 0;
            CHeroLayerBehavior* left = layerBehaviors[2];
            CHeroLayerBehavior* right = layerBehaviors[1];
            // An object with mode word 2 needs both hands, whatever the behaviour's class says.
            // Kind 28 is exempt.
            const bool twoHanded =
                target && s.IsInventoryObject(target) && s.ObjectModeWord(target) == 2 && kind != 28;
            // This matters only when a hand layer is running; class bit 0x100 or a two-handed
            // object then requires the layers to end before the behaviour starts.
            const bool handsMustBeFree = (left || right) && ((classFlags & 0x100) || twoHanded);
            const bool holding =
                heldObjects && (heldObjects->Entry(0) || heldObjects->Entry(1) || heldObjects->Entry(2));
            const bool lampLit = (classFlags & 0x800) && holding && s.IsLitLamp(heldObjects->Entry(0));
            // With entry 2 filled the start is not put off, even if the hands would otherwise have
            // to be free.
            const bool carrying = heldObjects && heldObjects->Entry(2);
            if (handsMustBeFree && !carrying) {
                // The request is stored before the layers are asked to finish, and the check below
                // then sees whether they ended during the calls. If both did, the start follows in
                // this same frame.
                pendingBehaviorRequest = request;
                if (left)
                    s.RefreshHandLayers(*this, 2,
                                        (lampLit ? 0x19u : 0x9u) | ((classFlags & 0x200) ? 0x20u : 0u));
                if (right) s.RefreshHandLayers(*this, 1, (classFlags & 0x200) ? 0x29u : 0x9u);
                if (!layerBehaviors[1] && !layerBehaviors[2]) {
                    // Clearing the pending request wipes the stored record, so it is copied out
                    // first and the copy is started.
                    const CHeroBehaviorRequest now = pendingBehaviorRequest;
                    ClearPendingBehaviorRequest();
                    StartBehaviorRequest(now);
                } else {
                    // With no input config no press or release is seen, so the player cannot begin
                    // anything else while the hands are being freed.
                    inputConfig = nullptr;
                }
            } else {
                // Going from one carry behaviour to another passes through HMOV, so the running
                // carry is left before the new one begins, even when both have the same code.
                if (IsHeroCarryCode(CodeOf(runningBehavior)) &&
                    IsHeroCarryCode(static_cast<uint32_t>(request.behaviorCode)))
                    SetBehaviorByCode(Code("HMOV"), -1);
                StartBehaviorRequest(request);
            }
        }
    }

    // Read and tested only after a possible start, so the state tests below see the hero as the
    // new behaviour left him.
    CEntity* target = activeAction.Target();
    const CHeroActionDescInfo* descriptor = activeAction.Descriptor();
    if (kind != -1 && target && descriptor && !IsStateActiveFor(8, 0.0f) && !IsInCinematicContext()) {
        // The prompt comes from the first source that is not 0: the descriptor, then the object
        // kind's row, then the action kind's row. For kind 0 with neither of the first two set,
        // that is prompt 2.
        int32_t prompt = descriptor->promptId;
        if (!prompt) {
            int32_t objectKind = s.IsInventoryObject(target) ? s.ObjectKind(target) : -1;
            if (kind == 1) {
                // When taking something, the kind named by the handling method goes before the
                // target's own kind, unless it is -1.
                const int32_t handled = s.HandlingObjectKind(activeAction.handling);
                if (handled != -1) objectKind = handled;
            }
            prompt = ObjectKindRowOf(objectKind).prompt;
        }
        if (!prompt) prompt = row.prompt;
        if (!(activeAction.flags & kActionNoPrompt) && helpers)
            s.ShowPrompt(prompt, target, descriptor->promptAnchor, activeAction.valid != 0,
                         activeAction.handling);
    } else if (helpers) {
        s.HidePrompt();
    }
    UpdateActionLook();
}

// Turns the active offer into a behaviour request, or carries it out directly through the services
// and leaves behaviorCode unset. The caller reads that field to tell the two apart. It also deals
// with the action's cinematic and camera.
void VoskarEntity::MapActionToBehavior(CHeroBehaviorRequest& out) {
    CHeroActionServices& s = HeroActionServices();
    const int32_t kind = activeAction.kind;
    CEntity* target = activeAction.Target();
    // An invalid offer is reported and ends here, so it neither counts as performed nor moves the
    // camera. Kind 23 is the exception and still reaches its vehicle action.
    if (!activeAction.valid) {
        s.WrongAction(kind, target);
        if (kind != 23) return;
    }
    CBehavior* running = runningBehavior;
    const uint32_t runningCode = CodeOf(running);
    auto request = [&out](const char* code, int32_t requestCode) {
        out.behaviorCode = static_cast<int32_t>(Code(code));
        out.requestCode = requestCode;
    };
    switch (kind) {
        case 0:
            // Picking up into the inventory starts no behaviour; it only queues a request, and a
            // target whose pickup word is 0 queues none. Option 0x20 is added when the object has
            // flag bit 12 and the inventory holds no entry of its kind yet.
            if (target && s.ObjectPickupWord(target) != 0) {
                const int32_t objectKind = s.ObjectKind(target);
                const uint32_t option =
                    (s.ObjectFlagsWord(target) & (1u << 12)) && s.InventoryKindEntryEmpty(objectKind) ? 0x20u
                                                                                                      : 0u;
                s.QueueInventoryRequest(2, target, s.ObjectModeWord(target), option);
            }
            break;
        case 1:
            // Only what is no inventory object, or has mode word 2, is taken into the hands.
            // Object kind 5, for instance, asks for HHML with HLHC on the right hand. A kind with
            // no carry behaviour gives -1, and then just the messages are sent.
            if (!target || !s.IsInventoryObject(target) || s.ObjectModeWord(target) == 2) {
                const int32_t handled = s.HandlingObjectKind(activeAction.handling);
                // The handling method the descriptor chose names the kind when the services know none.
                const int32_t objectKind =
                    handled >= 0 && handled < kObjectKinds
                        ? handled
                        : GetCarryObjectKind(target,
                                             static_cast<const CHandlingMethod*>(activeAction.handling));
                out.behaviorCode = HeroCarryBehaviorForKind(objectKind);
                out.rightLayerCode = HeroHandBehaviorForKind(objectKind);
                out.sendActionMessages = 1;
                out.carryByte = 1;
                out.handling = activeAction.handling;
                out.SetTarget(target);
            }
            break;
        case 4:
        case 12:
            request(target && target->IsKindOf(Code("AVHC")) ? "HVCL" : "HHLD", -1);
            out.sendActionMessages = 1;
            break;
        case 5:
            request("HMOV", 7);
            break;
        case 7:
            request("HMOV", 6);
            break;
        case 8:
        case 33:
            if (CBehavior* balance = FindComponentByTag(Code("HMBL")); balance && target) {
                // The balance behaviour gets its target before the request is made, so that it is
                // ready when it starts. Kind 33 uses request code 17, as StartHmblFromOffer does.
                s.PrepareBalance(*balance, target);
                request("HMBL", kind == 8 ? 16 : 17);
            }
            break;
        case 9:
        case 13:
            // No behaviour is requested, so ProcessActions sends the action messages itself.
            out.sendActionMessages = 1;
            break;
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 29:
        case 38:
            // The code test also proves that running is not null before it is dereferenced.
            if (IsStateActiveFor(12, 0.0f) && runningCode == Code("HVCL"))
                s.VehicleAction(*running, target, kind);
            break;
        case 28:
        case 39:
            if (!IsStateActiveFor(18, 0.0f)) {
                const auto* controller = body && body->IsType(kPhysKindCharacter)
                                             ? dynamic_cast<const CCharacterPhysController*>(body)
                                             : nullptr;
                // With ground contact kind 39 starts HRPE with 26; in the air it starts with 10,
                // as kind 28 does in either case. Without a character controller the hero counts
                // as airborne. The rope is told of an airborne start only for kind 39.
                const bool grounded = controller && controller->ground.count > 0;
                request("HRPE", !grounded || kind == 28 ? 10 : 26);
                out.sendActionMessages = 1;
                s.BindRope(target, kind == 39 && !grounded);
            } else if (runningCode == Code("HHLD") && kind == 39) {
                s.HandRope(*running, target);
            }
            break;
        case 30:
        case 31:
        case 32:
            // When the services report an openable for the door, nothing is requested here.
            // Otherwise a walking hero whose locomotion accepts the action just sends the
            // messages; failing that, COPH is bound to the descriptor's part and started.
            if (!s.DoorHasOpenable(target)) {
                CBehavior* opener = FindInstanciatedBehavior(Code("COPH"));
                if (runningCode == Code("HMOV") && s.LocomotionAccepts(*running, activeAction)) {
                    out.sendActionMessages = 1;
                } else if (opener && activeAction.Descriptor()) {
                    s.BindOpener(*opener, activeAction.Descriptor()->openablePartIndex);
                    // Kinds 30, 31 and 32 become request codes 3, 4 and 5.
                    request("COPH", kind - 27);
                }
            }
            break;
        case 34:
        case 36:
            request("HDIG", -1);
            break;
        case 35:
            // While carrying, the right hand's layer performs the action itself and the messages
            // are held back; otherwise they are sent and no behaviour is started.
            if (IsHeroCarryCode(runningCode)) {
                if (layerBehaviors[1]) s.PerformHandAction(*layerBehaviors[1], 35, target);
                out.sendActionMessages = 0;
            } else {
                out.sendActionMessages = 1;
            }
            break;
        case 37:
            request("HMOV", 21);
            break;
        case 40:
            request("HMOV", 43);
            break;
        case 41:
            request("HMOV", 8);
            break;
        default:
            break;
    }
    // Reached by every kind that was not turned away as invalid, including those that requested
    // nothing.
    s.ActionPerformed(kind);
    CCamera* actionCamera = nullptr;
    bool fromDescriptor = false;
    // A cinematic takes precedence over the descriptor's camera. Its first camera is used below
    // only to see whether the change is a cut; only a camera from the descriptor is activated
    // here.
    if (CCinematic* cinematic = activeAction.cinematic) {
        if (!cinematic->IsPlaying() && !cinematic->RefusesReplay()) cinematic->state |= kCinStartRequested;
        actionCamera = cinematic->cameras.empty() ? nullptr : cinematic->cameras.front();
    } else if (const CHeroActionDescInfo* descriptor = activeAction.Descriptor()) {
        actionCamera = descriptor->cameraDuringAction;
        fromDescriptor = true;
    }
    CCamera* current = s.CurrentCamera();
    if (actionCamera && current && s.TransitionSeconds(current, actionCamera) == 0.0f) {
        // A cut: the hero is put where the action wants him, facing its way.
        activeAction.param0 = 0.0f;
        // Starting from the present matrix means that a position without an orientation keeps his
        // facing, and an orientation without a position turns him on the spot. With neither given
        // the matrix is not written.
        Mat44 placed = worldMatrix;
        if (activeAction.playerPosition.w == 1.0f) placed.r[3] = activeAction.playerPosition;
        if (activeAction.playerOrientation.w == 0.0f)
            placed = BuildFrameFromAxes({0, 1, 0, 0}, activeAction.playerOrientation, placed.r[3], true);
        if (activeAction.playerPosition.w == 1.0f || activeAction.playerOrientation.w == 0.0f)
            SetMatrixWithBody(placed);
    }
    if (actionCamera && fromDescriptor) s.ActivateCamera(actionCamera, -1.0f);
}

// Carries out a request whose hands are settled, at once or after a wait. The steps are ordered so
// that the behaviour finds its object in the hands and the full request on the hero when it
// starts; the messages and the hand layers follow.
void VoskarEntity::StartBehaviorRequest(const CHeroBehaviorRequest& request) {
    CHeroActionServices& s = HeroActionServices();
    CEntity* target = request.Target();
    const bool carry = IsHeroCarryCode(static_cast<uint32_t>(request.behaviorCode));
    const bool inventoryTarget = target && s.IsInventoryObject(target);
    if (carry) {
        // Only inventory objects are counted by kind; a carried entity of another sort still goes
        // into the hands below.
        if (inventoryTarget) s.CountObjectKind(s.ObjectKind(target));
        s.CarryIntoHands(target, request.carryByte);
        heldHandling = request.handling;
    }
    // The request code starts the behaviour; the rest of the request is read from the hero.
    startedBehaviorRequest = request;
    // Just these two values are passed along as arguments, which is why startedBehaviorRequest has
    // to be written before the call.
    const int32_t arguments[2] = {request.requestCode, request.sendActionMessages};
    SetBehaviorByCodeWithArgs(static_cast<uint32_t>(request.behaviorCode), arguments);
    if (request.sendActionMessages && target) SendActionMessages(*this, target, activeAction.kind);
    // The layers are given the object only when it is an inventory object being carried; in all
    // other cases they start with null.
    CEntity* object = carry && inventoryTarget ? target : nullptr;
    if (request.leftLayerCode != -1) SetLayerBehaviorByClass(2, request.leftLayerCode, -1, object);
    if (request.rightLayerCode != -1) SetLayerBehaviorByClass(1, request.rightLayerCode, -1, object);
}

void VoskarEntity::UpdateActionLook() {
    CHeroActionServices& s = HeroActionServices();
    // Without an offer, or outside state 0, the look ends. It is faded out only when the mode is
    // 3, the value this method sets, so a look begun elsewhere is left alone.
    if (activeAction.kind == -1 || !IsStateActiveFor(0, 0.0f)) {
        actionLookTime = 0.0f;
        if (actionLookMode == 3) {
            s.FadeOutLook(*this);
            actionLookMode = 0;
        }
        return;
    }
    actionLookTime += GameFrameTime();
    CEntity* target = activeAction.Target();
    if (!target) return;
    // An explicit point, marked by w = 1, goes before the target entity as the thing to look at.
    if (activeAction.targetPoint.w == 1.0f)
        s.LookAtPoint(*this, activeAction.targetPoint);
    else
        s.LookAtEntity(*this, target);
    actionLookMode = 3;
}

// Starts the balance directly from the best offer, without waiting for a press, the hands or the
// copy in activeAction. It returns false and changes nothing unless a kind 33 offer with a
// descriptor stands and the hero has the HMBL component.
bool VoskarEntity::StartHmblFromOffer() {
    if (bestActionOffer.kind != 33 || !bestActionOffer.Descriptor()) return false;
    CBehavior* balance = FindComponentByTag(Code("HMBL"));
    if (!balance) return false;
    HeroActionServices().PrepareBalance(*balance, bestActionOffer.Target());
    // The second argument is the send-messages value, 0 here, and this path sends no action
    // messages to the target.
    const int32_t arguments[2] = {17, 0};
    SetBehaviorByCodeWithArgs(Code("HMBL"), arguments);
    return true;
}
