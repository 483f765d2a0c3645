// The hero's state queries on the sticks, the hands, the inventory, the subjective view and the fissure
// ride: the same pattern as the movement queries (an input configuration first, then the blocked actions,
// the status bits, the running state's flags and every occupied layer's).
#include <cmath>

#include "game/core/input/input_config.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/base/hero_queries.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"

namespace {

// Input actions (indices into the player's action records).
enum : int32_t {
    kInForward = 0,
    kInBackward = 1,
    kInLeft = 2,
    kInRight = 3,
    kInRunEnable = 4,
    kInKick = 9,
    kInVehicleLeave = 17,
    kInVehicleEject = 26,
    kInInventoryUse = 29,
    kInCallFavorite = 39,
    kInCameraInternal = 45,
    kInLeftObjectUse = 63,
    kInRightObjectUse = 64,
    kInObjectLaunch = 65,
    kInObjectHandle = 66,
    kInHandleUp = 67,
    kInHandleDown = 68,
    kInHandleLeft = 69,
    kInHandleRight = 70,
    kInObjectReload = 71,
    kInEyesControl = 72,
    kInEnterHealing = 111,
};

// The leave queries compare with a strict greater-than, so an analog value of exactly 0.5 still
// stays on the ride.
constexpr float kLeaveFissureStick = 0.5f;
constexpr uint32_t kFissureRideCode = MakeClassCode("HMFI");

// These four helpers read a missing configuration as no input, which lets IsEyesControlHeld() call
// in without testing the pointer first.
bool InputHeld(const CInputConfig* c, int32_t a) {
    return c && c->GetAction(a).IsDown();
}
bool InputPressed(const CInputConfig* c, int32_t a) {
    return c && c->IsActionPressed(a);
}
bool InputReleased(const CInputConfig* c, int32_t a) {
    return c && c->IsActionOff(a);
}
float InputAnalog(const CInputConfig* c, int32_t a) {
    return c ? c->GetActionAnalog(a) : 0.0f;
}

const Vec4 kNoVector = {0.0f, 0.0f, 0.0f, 0.0f};

// v projected onto the plane through the origin whose normal is the axis (a unit vector), dotted with
// the other axis.
float ProjectedDot(const Vec4& v, const Vec4& planeNormal, const Vec4& axis) {
    // Takes away the part of v along the normal; with a normal that is not of unit length the
    // wrong amount would go. For v (0, 0.6, 0.8) and normal (0, 0, 1) the remainder is (0, 0.6,
    // 0), which reads 0.6 along the axis (0, 1, 0).
    const Vec4 onPlane = Vec4SubXYZ(v, Vec4Scale(planeNormal, Vec4DotXYZ(v, planeNormal)));
    return Vec4DotXYZ(onPlane, axis);
}

// False when no hook is installed or the hook itself reports failure. Callers must test the result
// before they read the matrix, and here they answer 0 in that case.
bool CameraMatrix(Mat44& out) {
    const CHeroCameraHooks& hooks = HeroCameraHooks();
    return hooks.currentCameraMatrix && hooks.currentCameraMatrix(out);
}

// Gives -1 both for no object and for an entity that is not an inventory object. That value
// matches none of the kick-forbidding types and selects the default hand record.
int32_t ObjectTypeOf(const CEntity* object) {
    const auto* typed = object ? dynamic_cast<const IScriptInventoryObject*>(object) : nullptr;
    return typed ? typed->ObjectType() : -1;
}

// An object without a type gets the default {0, 1, 1, 0}, whose bit 0 is set in words 1 and 2, so
// restricted main states do not stop its use or handle request. The reference points into a
// constant table and stays valid.
const CHeroObjectHandRecord& RecordOf(const CEntity* object) {
    return HeroObjectHandRecord(ObjectTypeOf(object));
}

// The hand objects that forbid a kick in the subjective view: the left hand's type and the right hand's two.
constexpr int32_t kKickForbiddingLeftType = 14;
constexpr int32_t kKickForbiddingRightTypes[2] = {6, 1};

// The main state lets a hand request start: flag 0x80000 and, unless the object's record allows it in
// restricted states (word bit), no flag 0x1000.
bool MainAllowsHandStart(const CBehavior* main, uint32_t recordWord, uint32_t recordBit) {
    // No main behaviour means no veto. The record bit lifts the 0x1000 restriction but not the
    // need for 0x80000: in a state with both flags, type 6 (word 1 bit 0 set) may start a use
    // while type 5 (word 1 is 0) may not.
    if (!main) return true;
    if (!main->CurrentStateHasFlags(kHeroStateMainAllowsHands)) return false;
    return (recordWord & recordBit) || !main->CurrentStateHasFlags(kHeroStateMainRestrictsUse);
}

// Null when the main behaviour is of another kind; callers then skip the character's own vetoes
// instead of refusing.
const CCharacterBehavior* CharacterMain(const CBehavior* main) {
    return main ? dynamic_cast<const CCharacterBehavior*>(main) : nullptr;
}

bool IsFissureRide(const CBehavior* main) {
    return main && main->classDesc && main->classDesc->code == kFissureRideCode;
}

}  // namespace

bool VoskarEntity::IsInventoryBusy() const {
    return false;
}

// ---- Sticks -------------------------------------------------------------------------------------------

bool VoskarEntity::HasActivity() const {
    if (!inputConfig) return false;
    // GetMoveMagnitude() already gives 0 while movement is blocked or a layer stops it, so such a
    // push does not count as activity. The look stick is read directly and counts regardless.
    if (GetMoveMagnitude() > 0.0f || inputConfig->lookStick.magnitude > 0.0f) return true;
    // Slots 1 and 2 are the hands. An occupied one that has left its rest state counts as activity
    // even with both sticks centred; an empty slot does not.
    for (const CHeroLayerBehavior* hand : {layerBehaviors[1], layerBehaviors[2]})
        if (hand && !hand->CurrentStateHasFlags(kHeroStateHandAtRest)) return true;
    return false;
}

// Reads the stick's world direction straight from the configuration. Unlike
// GetPrimaryMoveDirection(), it does not use the movement blocks and ignores the layers'
// neutral-move flag.
Vec4 VoskarEntity::GetMoveDirection() const {
    if (!inputConfig || IsActionBlocked(kBlockMove)) return kNoVector;
    return inputConfig->moveStick.worldDir.direction;
}

namespace {
// The forward and the side input share their latch handling.
float LatchedInput(VoskarEntity& hero, float value, const Vec4& cameraAxis, const Vec4& dotAxis,
                   uint32_t latch) {
    // Turns the signed input into a vector along the camera axis, flattens it onto the plane
    // facing the hero's forward row, then measures it along one of his own axes. The result
    // therefore depends on how the camera is turned relative to him.
    const float dot = ProjectedDot(Vec4Scale(cameraAxis, value), hero.worldMatrix.r[2], dotAxis);
    // A set latch swallows the input until it returns to exactly zero, and the call that clears it
    // still answers 0. With the latch set, readings of 0.8, 0 and 0.8 in turn give 0, 0 and then
    // the real value.
    if (hero.heroFlags2 & latch) {
        if (dot == 0.0f) hero.heroFlags2 &= ~latch;
        return 0.0f;
    }
    return dot;
}
}  // namespace

// Not const, because reading may clear the latch. Without a configuration or a camera it returns
// before the latch is looked at, so the latch stays set.
float VoskarEntity::GetForwardInput() {
    Mat44 camera;
    if (!inputConfig || !CameraMatrix(camera)) return 0.0f;
    // Opposite inputs cancel: forward and backward at the same strength give 0, which also
    // releases a set latch.
    const float value = InputAnalog(inputConfig, kInForward) - InputAnalog(inputConfig, kInBackward);
    return LatchedInput(*this, value, camera.r[1], worldMatrix.r[1], kHeroForwardLatch);
}

float VoskarEntity::GetSideInput() {
    Mat44 camera;
    if (!inputConfig || !CameraMatrix(camera)) return 0.0f;
    const float value = InputAnalog(inputConfig, kInRight) - InputAnalog(inputConfig, kInLeft);
    // Right is positive as the camera sees it. When the camera's side axis runs opposite to the
    // hero's, a full push to the right comes out as -1, so the sign follows the hero's own side.
    return LatchedInput(*this, value, camera.r[0], worldMatrix.r[0], kHeroSideLatch);
}

// Direction times magnitude recovers the deflection on one axis: a direction of (0.6, 0, 0.8) at
// magnitude 0.5 gives 0.3 here and 0.4 in GetLookAxisY(), which takes the z component as the
// stick's vertical.
float VoskarEntity::GetLookAxisX() const {
    return inputConfig ? inputConfig->lookStick.localDir.direction.x * inputConfig->lookStick.magnitude
                       : 0.0f;
}
float VoskarEntity::GetLookAxisY() const {
    return inputConfig ? inputConfig->lookStick.localDir.direction.z * inputConfig->lookStick.magnitude
                       : 0.0f;
}
// Aiming takes the stick's other local output and scales it by the look sensitivity, where the
// look axes scale by the magnitude. The two pairs are not interchangeable.
float VoskarEntity::GetAimAxisX() const {
    return inputConfig ? inputConfig->lookStick.localOut.direction.x * inputConfig->lookSensitivity : 0.0f;
}
float VoskarEntity::GetAimAxisY() const {
    return inputConfig ? inputConfig->lookStick.localOut.direction.z * inputConfig->lookSensitivity : 0.0f;
}

float VoskarEntity::GetHandleStickY() const {
    if (!inputConfig) return 0.0f;
    // Down is positive. The value is laid along the world's y axis and measured along the hero's
    // up row, so for an upright hero down 1.0 and up 0.25 give 0.75, and the result shrinks as he
    // tilts.
    const float value = InputAnalog(inputConfig, kInHandleDown) - InputAnalog(inputConfig, kInHandleUp);
    return ProjectedDot({0.0f, value, 0.0f, 0.0f}, worldMatrix.r[2], worldMatrix.r[1]);
}

float VoskarEntity::GetHandleStickX() const {
    if (!inputConfig) return 0.0f;
    const float value = InputAnalog(inputConfig, kInHandleRight) - InputAnalog(inputConfig, kInHandleLeft);
    // The configuration's side axis when it holds one, else the camera's.
    Vec4 side = inputConfig->cameraAxis;
    // The stored axis counts as present when its w lies within 0.001 of zero and the vector is not
    // all zero. Otherwise the camera's side row replaces it, and without a camera the answer is 0.
    if (std::fabs(side.w) > 0.001f || Vec4DotXYZ(side, side) == 0.0f) {
        Mat44 camera;
        if (!CameraMatrix(camera)) return 0.0f;
        side = camera.r[0];
    }
    return ProjectedDot(Vec4Scale(side, value), worldMatrix.r[2], worldMatrix.r[0]);
}

Vec4 VoskarEntity::GetCameraMoveDirection() const {
    if (!inputConfig || IsActionBlocked(kBlockMove)) return kNoVector;
    return inputConfig->moveStick.worldOut.direction;
}
// Returns 0, the sector for no direction, while movement is blocked, so callers need no separate
// test for the block.
int32_t VoskarEntity::GetCameraMoveSector() const {
    if (!inputConfig || IsActionBlocked(kBlockMove)) return 0;
    return inputConfig->moveStick.worldOut.sector;
}
// The stick's own axes (right and up positive), not its direction in the world: a push to the right is a
// push to the right whichever way the camera looks.
float VoskarEntity::GetStickX() const {
    if (!inputConfig || IsActionBlocked(kBlockMove)) return 0.0f;
    return inputConfig->moveStick.localDir.direction.x * inputConfig->moveStick.magnitude;
}
float VoskarEntity::GetStickY() const {
    if (!inputConfig || IsActionBlocked(kBlockMove)) return 0.0f;
    return inputConfig->moveStick.localDir.direction.z * inputConfig->moveStick.magnitude;
}

// ---- Kick and vehicles --------------------------------------------------------------------------------

// The main behaviour searches the target; in the subjective view a lamp in the left hand or a weapon in
// the right forbids the kick, and nothing may stand between him and the target.
bool VoskarEntity::WantsKick() const {
    // A missing main behaviour refuses the kick, whereas the hand requests treat it as no veto:
    // the target search needs one.
    if (!inputConfig || !GetMainBehavior() || IsActionBlocked(kBlockKick)) return false;
    if (!EveryLayerHas(kHeroStateKickReady) || IsInventoryBusy()) return false;
    // The press is tested ahead of the target search and the ray, so those run only on a call that
    // sees the button pressed.
    if (!InputPressed(inputConfig, kInKick)) return false;
    auto* main = dynamic_cast<CHeroMainBehavior*>(GetMainBehavior());
    const CEntity* target = main ? main->SelectKickTarget() : nullptr;
    if (!target) return false;
    // Entry 0 is the left hand and entry 1 the right. An empty hand gives type -1, which forbids
    // nothing.
    if (heroFlags & kHeroSubjectiveView) {
        const int32_t left = ObjectTypeOf(heldObjects ? heldObjects->Entry(0) : nullptr);
        const int32_t right = ObjectTypeOf(heldObjects ? heldObjects->Entry(1) : nullptr);
        if (left == kKickForbiddingLeftType || right == kKickForbiddingRightTypes[0] ||
            right == kKickForbiddingRightTypes[1])
            return false;
    }
    return !HeroActionServices().RayBlocked(worldMatrix.r[3], target->worldMatrix.r[3], this, target);
}

// Reads the same two buttons as WantsExitVehicle() and differs only in the blocked-action byte.
// With neither byte set, one press satisfies both queries, so the caller has to know which one
// applies.
bool VoskarEntity::WantsEjectFromVehicle() const {
    if (!inputConfig || IsActionBlocked(kBlockEjectFromCar)) return false;
    return InputPressed(inputConfig, kInVehicleEject) || InputPressed(inputConfig, kInVehicleLeave);
}

bool VoskarEntity::WantsExitVehicle() const {
    if (!inputConfig || IsActionBlocked(kBlockExitFromCar)) return false;
    return InputPressed(inputConfig, kInVehicleEject) || InputPressed(inputConfig, kInVehicleLeave);
}

bool VoskarEntity::IsHeroActionInputActive(int32_t mode) const {
    // A negative kind means no action is active. It must be refused before the row lookup, which
    // takes the kind as its index.
    if (IsInventoryBusy() || activeAction.kind < 0) return false;
    const int32_t input = HeroActionKindRow(activeAction.kind).input;
    // An action whose row names no input needs no button, so it is active in whatever mode is
    // asked and even without an input configuration.
    if (input == -1) return true;
    if (!inputConfig) return false;
    const uint32_t state = inputConfig->GetAction(input).state;
    // Mode 0 asks for the press and mode 2 for the release; other modes answer false.
    if (mode == 0) return state & kActionPressed;
    if (mode == 2) return state & kActionReleased;
    return false;
}

// ---- Reload, inventory, healing -----------------------------------------------------------------------

bool VoskarEntity::WantsReload() const {
    // The rest flag is required of every occupied layer slot, not just the two hands. A missing
    // main behaviour does not refuse.
    if (!inputConfig || !EveryLayerHas(kHeroStateHandAtRest) || IsInventoryBusy()) return false;
    const CBehavior* main = GetMainBehavior();
    if (main && !main->CurrentStateHasFlags(kHeroStateMainAllowsHands)) return false;
    return InputPressed(inputConfig, kInObjectReload);
}

bool VoskarEntity::WantsInventory() {
    if (!inputConfig || IsActionBlocked(kBlockInventory)) return false;
    const CBehavior* main = GetMainBehavior();
    if (!main || !main->DeepestStateHasFlags(kHeroClassOffersInventory, kHeroStateMainAllowsInventory))
        return false;
    if (!EveryLayerHas(kHeroStateAllowsInventory)) return false;
    const CCharacterBehavior* character = CharacterMain(main);
    if (character && !character->AllowsInventory()) return false;
    // The latch is a one-shot request: the call that returns true also clears it, so a second call
    // gets false. It is tested after the vetoes, so a request made in a refusing state stays
    // pending until a later call gets through.
    if (heroFlags & kHeroInventoryLatch) {
        heroFlags &= ~kHeroInventoryLatch;
        return true;
    }
    // The inventory's own request test: no inventory yet.
    return false;
}

bool VoskarEntity::WantsHealingMode() const {
    if (!inputConfig || IsActionBlocked(kBlockHealingMode)) return false;
    const CBehavior* main = GetMainBehavior();
    if (main && !main->CurrentStateHasFlags(kHeroStateMainAllowsHealing)) return false;
    if (!EveryLayerHas(kHeroStateAllowsHealing)) return false;
    // Holding the inventory-use or favourite button suppresses healing, so a press made in
    // combination with either does not enter it.
    if (InputHeld(inputConfig, kInInventoryUse) || InputHeld(inputConfig, kInCallFavorite)) return false;
    return InputPressed(inputConfig, kInEnterHealing);
}

// ---- Subjective view ----------------------------------------------------------------------------------

namespace {
// These bits are tested on heroFlags, the first status word, so they share their numbering with
// the latches at 0x400 and above and must not overlap them.
constexpr uint32_t kHeroStatusSubjectiveLocked = 0x2;
constexpr uint32_t kHeroStatusSubjectiveRequested = 0x4;
constexpr uint32_t kHeroStatusSubjectiveOn = 0x8;
constexpr uint32_t kHeroStatusSubjectiveRefused = 0x10;
constexpr uint32_t kHeroStatusSubjectiveForced = 0x20;
}  // namespace

bool VoskarEntity::WantsSubjectiveView() const {
    if (!inputConfig) return false;
    if (heroFlags & (kHeroStatusSubjectiveLocked | kHeroStatusSubjectiveRefused)) return false;
    if (IsActionBlocked(kBlockSubjectiveView)) return false;
    const CBehavior* main = GetMainBehavior();
    if (!main || !(main->classDesc->categoryMask & kHeroClassAllowsHandActions) ||
        main->CurrentStateHasFlags(kHeroStateMainRefusesSubjectiveView))
        return false;
    const CCharacterBehavior* character = CharacterMain(main);
    // The character is told whether the view is already on, so it can answer differently for
    // entering the view and for staying in it.
    if (character && (!character->AllowsSubjectiveView() ||
                      !character->AcceptsSubjectiveView((heroFlags & kHeroStatusSubjectiveOn) != 0)))
        return false;
    if (AnyLayerHas(kHeroStateForbidsSubjectiveToggle)) return false;
    // Once the view is on, no button is needed and the answer stays true until one of the vetoes
    // above applies. Only entering takes a press.
    if (heroFlags & kHeroStatusSubjectiveOn) return true;
    return InputPressed(inputConfig, kInCameraInternal);
}

bool VoskarEntity::IsInSubjectiveViewRequest() const {
    if (heroFlags & (kHeroStatusSubjectiveLocked | kHeroStatusSubjectiveRefused)) return false;
    if (IsActionBlocked(kBlockSubjectiveView)) return false;
    const uint32_t asked = kHeroStatusSubjectiveRequested | kHeroStatusSubjectiveForced;
    // Without a configuration, the requested and forced bits alone decide; the behaviour and layer
    // tests below are skipped.
    if (!inputConfig) return (heroFlags & asked) != 0;
    const CBehavior* main = GetMainBehavior();
    // The same main-behaviour conditions that make WantsSubjectiveView() refuse make this query
    // answer true. They come before the layer tests, so a layer's refusal cannot override them.
    if (main && (!(main->classDesc->categoryMask & kHeroClassAllowsHandActions) ||
                 main->CurrentStateHasFlags(kHeroStateMainRefusesSubjectiveView)))
        return true;
    // The order matters: a layer that refuses the request wins over both the toggle flag and the
    // requested or forced bits tested next.
    if (AnyLayerHas(kHeroStateRefusesSubjectiveRequest)) return false;
    if (AnyLayerHas(kHeroStateForbidsSubjectiveToggle) || (heroFlags & asked)) return true;
    const CCharacterBehavior* character = CharacterMain(main);
    if (character && !character->AcceptsSubjectiveView(false)) return false;
    // Reacts to the release of the button, while WantsSubjectiveView() reacts to the press.
    return InputReleased(inputConfig, kInCameraInternal);
}

// ---- Hand requests ------------------------------------------------------------------------------------

namespace {
// Only the object in entry 0 maps to the left button. Anything else, including an object held in
// neither hand or a hero with no held objects, maps to the right one.
int32_t UseActionFor(const VoskarEntity& hero, const CEntity* object) {
    return hero.heldObjects && hero.heldObjects->Entry(0) == object ? kInLeftObjectUse : kInRightObjectUse;
}
}  // namespace

bool VoskarEntity::WantsHandUseStart(CEntity* object) const {
    if (!inputConfig || IsActionBlocked(kBlockUseObject) || !object || IsInventoryBusy()) return false;
    if (!MainAllowsHandStart(GetMainBehavior(), RecordOf(object).words[1], kHandRecordUseInRestricted))
        return false;
    // The freeze flag holds the use as it is: it refuses a start here, and in WantsHandUseStop()
    // it ignores the button's release.
    if (AnyLayerHas(kHeroStateFreezesHandUse)) return false;
    return InputPressed(inputConfig, UseActionFor(*this, object));
}

bool VoskarEntity::WantsHandUseStop(CEntity* object) const {
    if (!inputConfig || !object || IsInventoryBusy()) return false;
    const CBehavior* main = GetMainBehavior();
    const uint32_t word = RecordOf(object).words[1];
    // A use is kept through a main state with flag 0x2 when word 1 has bit 2, as for types 4, 7
    // and 17. This skips the two forced stops below, but releasing the button can still end the
    // use.
    if (main && !(main->CurrentStateHasFlags(kHeroStateMainKeepsUse) && (word & kHandRecordUseKept))) {
        // Forced stops need no release and come before the freeze test, so a frozen layer cannot
        // hold a use that the main state no longer allows. Type 5 in a state with 0x80000 and
        // 0x1000 stops here, type 6 does not.
        if (!main->CurrentStateHasFlags(kHeroStateMainAllowsHands)) return true;
        if (!(word & kHandRecordUseInRestricted) && main->CurrentStateHasFlags(kHeroStateMainRestrictsUse))
            return true;
    }
    if (AnyLayerHas(kHeroStateFreezesHandUse)) return false;
    return InputReleased(inputConfig, UseActionFor(*this, object));
}

bool VoskarEntity::IsLaunchPressed() const {
    return inputConfig && !IsInventoryBusy() && InputPressed(inputConfig, kInObjectLaunch);
}

// Listens to the right button whichever hand holds the object, and tests neither the
// blocked-action byte nor the layers' freeze flag.
bool VoskarEntity::WantsRightUseStart(CEntity* object) const {
    if (!inputConfig || !object || IsInventoryBusy()) return false;
    if (!MainAllowsHandStart(GetMainBehavior(), RecordOf(object).words[1], kHandRecordUseInRestricted))
        return false;
    return InputPressed(inputConfig, kInRightObjectUse);
}

// The condition that refuses a start forces a stop here, so a use cannot go on in a main state
// that would not let it begin.
bool VoskarEntity::WantsRightUseStop(CEntity* object) const {
    if (!inputConfig || !object || IsInventoryBusy()) return false;
    if (!MainAllowsHandStart(GetMainBehavior(), RecordOf(object).words[1], kHandRecordUseInRestricted))
        return true;
    return InputReleased(inputConfig, kInRightObjectUse);
}

bool VoskarEntity::IsHandleHeld() const {
    return inputConfig && !IsInventoryBusy() && !IsActionBlocked(kBlockHandle) &&
           InputHeld(inputConfig, kInObjectHandle);
}

bool VoskarEntity::WantsHandleStart(CEntity* object) const {
    if (!inputConfig || IsInventoryBusy() || IsActionBlocked(kBlockHandle)) return false;
    const CBehavior* main = GetMainBehavior();
    // Uses word 2, the handle word, where the use requests read word 1. With no main behaviour or
    // no object there is nothing to veto.
    if (main && object &&
        !MainAllowsHandStart(main, RecordOf(object).words[2], kHandRecordHandleInRestricted))
        return false;
    // Tests the button as held, not as pressed, so a button kept down through a veto starts the
    // handling once the veto ends.
    return InputHeld(inputConfig, kInObjectHandle);
}

bool VoskarEntity::WantsHandleStop(CEntity* object) const {
    if (!inputConfig || IsInventoryBusy()) return false;
    const CBehavior* main = GetMainBehavior();
    // Mirrors the veto in WantsHandleStart(): a main state that would refuse the start ends the
    // handling without waiting for the release.
    if (main && object &&
        !MainAllowsHandStart(main, RecordOf(object).words[2], kHandRecordHandleInRestricted))
        return true;
    return InputReleased(inputConfig, kInObjectHandle);
}

// ---- Eyes and the fissure ride ------------------------------------------------------------------------

bool VoskarEntity::IsEyesControlHeld() {
    // The forced bit wins over the button and works without an input configuration.
    if (heroFlags2 & kHeroEyesForced) return true;
    const bool held = InputHeld(inputConfig, kInEyesControl);
    // The latch drops on the first call that finds the button up. It does not alter the answer,
    // which follows the button either way, but clearing it is why this query is not const.
    if ((heroFlags2 & kHeroEyesLatch) && !held) {
        heroFlags2 &= ~kHeroEyesLatch;
        return false;
    }
    return held;
}

bool VoskarEntity::IsEyesControlAllowed() const {
    // The inventory layer keeps the eyes open only while it runs a favourite selection: it rests in its
    // idle state 10 all game, so refusing that state too would keep the eyes from ever closing outside
    // the subjective view.
    const CHeroLayerBehavior* occupant = layerBehaviors[3];
    const bool resting = !occupant || occupant->state != 11;
    // With slot 3 in state 10 the eyes control is allowed; in state 11 it needs the subjective
    // view. State 51 refuses it in both cases.
    return ((heroFlags & kHeroSubjectiveView) || resting) && !IsStateActiveFor(51, 0.0f);
}

bool VoskarEntity::LayerForbidsSpectralView() const {
    for (const CHeroLayerBehavior* b : layerBehaviors)
        if (b && b->classDesc && (b->classDesc->categoryMask & 0x100000u)) return true;
    return false;
}

// The three directional queries differ only in the input they read. They need each occupied layer
// at rest and the fissure ride as the main behaviour, so they are false outside the ride.
bool VoskarEntity::WantsLeaveFissureLeft() const {
    return inputConfig && EveryLayerHas(kHeroStateHandAtRest) && IsFissureRide(GetMainBehavior()) &&
           InputAnalog(inputConfig, kInLeft) > kLeaveFissureStick;
}
bool VoskarEntity::WantsLeaveFissureRight() const {
    return inputConfig && EveryLayerHas(kHeroStateHandAtRest) && IsFissureRide(GetMainBehavior()) &&
           InputAnalog(inputConfig, kInRight) > kLeaveFissureStick;
}
bool VoskarEntity::WantsLeaveFissureBack() const {
    return inputConfig && EveryLayerHas(kHeroStateHandAtRest) && IsFissureRide(GetMainBehavior()) &&
           InputAnalog(inputConfig, kInBackward) > kLeaveFissureStick;
}

bool VoskarEntity::WantsLeaveFissure() const {
    if (!inputConfig || !EveryLayerHas(kHeroStateHandAtRest) || !IsFissureRide(GetMainBehavior()))
        return false;
    // The handle input leaves the ride by itself, while a direction also needs the run button
    // held. Left at 0.7 without run makes WantsLeaveFissureLeft() true but this query false.
    if (InputAnalog(inputConfig, kInObjectHandle) > kLeaveFissureStick) return true;
    return InputHeld(inputConfig, kInRunEnable) &&
           (WantsLeaveFissureLeft() || WantsLeaveFissureRight() || WantsLeaveFissureBack());
}
