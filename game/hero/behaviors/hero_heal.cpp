/*
 * Runs the hero's self-treatment as a state machine. Begin forces the entering state and saves
 * what the hero held and whether the first-person view was on; Manage advances the state on each
 * call, and End restores both. Wounds and the selected zone are read from the life system and
 * objects from the installed inventory, so little is kept here beyond the held object, two timers
 * and the wound count at the start. Within a frame, input may change the selection and the hands,
 * SyncHeldObject then turns what the hands hold into a state, and the treatment follows. Leaving
 * goes through kLeaving and then kLeft, which hands the hero to another behaviour.
 */
#include "game/hero/behaviors/hero_heal.h"

#include <cstring>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/world/chapters/chapter.h"

namespace {

// Differs from kInProgress in bit 32 alone. In the table below the selecting, spraying, bandaging
// and nothing-to-heal rows carry it.
constexpr uint64_t kAllowsLeaving = 0x80000001000C0000ull;
constexpr uint64_t kInProgress = 0x80000000000C0000ull;

// Indexed by state number, so the rows must stay in the order of the state enum. The nodes 1816
// and 1823 are the same ones the class names kNoZoneSelectedNode and kNothingToHealNode.
constexpr CActorBehaviorStateRecord kHealStates[CHeroHealBehavior::kStateCount] = {
    {{0, kAllowsLeaving}, -2},    // 0 selecting
    {{0, kInProgress}, 1816},     // 1 entering
    {{0, kInProgress}, 1816},     // 2
    {{0, kInProgress}, 1816},     // 3
    {{0, kAllowsLeaving}, -2},    // 4 spraying
    {{0, kInProgress}, -2},       // 5
    {{0, kAllowsLeaving}, -2},    // 6 bandaging
    {{0, kInProgress}, -2},       // 7
    {{0, kInProgress}, -2},       // 8 leaving
    {{0, kInProgress}, -2},       // 9 left
    {{0, kInProgress}, -2},       // 10 to spray
    {{0, kInProgress}, -2},       // 11 to bandage
    {{0, kInProgress}, -2},       // 12 to empty hands
    {{0, kInProgress}, -2},       // 13 bandage used up
    {{0, kAllowsLeaving}, 1823},  // 14 nothing to heal
};

// Indexed by state number like the table above; a new state needs an entry at the same position in
// both.
constexpr const char* kHealStateNames[CHeroHealBehavior::kStateCount] = {
    "Selecting", "Entering",  "Entering2",    "Entering3",     "Spraying",
    "Spraying2", "Bandaging", "Bandaging2",   "Leaving",       "Left",
    "ToSpray",   "ToBandage", "ToEmptyHands", "BandageUsedUp", "NothingToHeal"};

// Zone animation nodes, zones 0-15.
constexpr int64_t kZoneNodes[kMaxBodyZones] = {1801, 1821, 1810, 1803, 1804, 1805, 1806, 1807,
                                               1808, 1820, 1802, 1811, 1812, 1813, 1814, 1815};

// The selection actions in the order they are tried, with their directions.
struct CSelectAction {
    int32_t action;
    // Passed on unchanged to SelectWoundInDirection. Both opposite actions carry 4, so they ask
    // for the same move.
    int32_t direction;
};
// Order matters: SelectionInput stops at the first pressed action, so up wins over left when both
// are pressed.
constexpr CSelectAction kSelectActions[] = {
    {PL_ACTION_HEALING_SELECT_UP, 0},
    {PL_ACTION_HEALING_SELECT_DOWN, 2},
    {PL_ACTION_HEALING_SELECT_LEFT, 1},
    {PL_ACTION_HEALING_SELECT_RIGHT, 3},
    {PL_ACTION_HEALING_SELECT_OPPOSITE_LEFT, 4},
    {PL_ACTION_HEALING_SELECT_OPPOSITE_RIGHT, 4},
};

// The follow configuration's angle words, read in degrees.
constexpr int32_t kAngleWords[] = {CCamFollowConfig::kFov,
                                   CCamFollowConfig::kTilt,
                                   CCamFollowConfig::kAngleUpDown,
                                   CCamFollowConfig::kLookingAt,
                                   CCamFollowConfig::kLookingAt + 1,
                                   CCamFollowConfig::kLookingAt + 2,
                                   CCamFollowConfig::kLookingAt + 3,
                                   CCamFollowConfig::kAutoLookingAt,
                                   CCamFollowConfig::kAutoLookingAt + 1,
                                   CCamFollowConfig::kAutoLookingAt + 2,
                                   CCamFollowConfig::kAutoLookingAt + 3,
                                   CCamFollowConfig::kAngleMax,
                                   CCamFollowConfig::kRotationVelocity};
// Pi / 180, rounded: 90 degrees become about 1.5708 radians.
constexpr float kHealDegreesToRadians = 0.0174533f;

// Compared with strcmp, so the chapter's name must match it exactly, case included.
constexpr char kCollapsingRoom[] = "CollapsingRoom";
// The hand layers' modes: put the object away; give the aim layer's hands back.
constexpr uint32_t kPutAwayHands = 0x21;
constexpr uint32_t kHandsBack = 0x24;

// Not owned here: whoever installs it keeps it alive while a healing may use it. It may be null,
// and the code below tests it before use; the healing then runs with empty hands.
IHealingInventory* s_inventory = nullptr;

bool ActionPressed(const CInputConfig* config, int32_t action) {
    return config && config->IsActionPressed(action);
}

// A null entity, or one that is no camera, fails the cast and nothing happens, so callers pass
// activeZoneCamera without testing it.
void DeactivateHealCamera(CEntity* entity) {
    if (auto* camera = dynamic_cast<CCamera*>(entity)) g_CameraManager.DeactivateCamera(camera, -1.0f);
}

}  // namespace

void SetHealingInventory(IHealingInventory* inventory) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_inventory = inventory;
}

IHealingInventory* HealingInventory() {
    return s_inventory;
}

CBehaviorClassDesc CHeroHealBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHEL"),
    .categoryMask = 0x20,
    .defaultStartState = kEntering,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroHealBehavior),
    .factory = &ConstructIn<CBehavior, CHeroHealBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kHealStates,
};

void RegisterHeroHealBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroHealBehavior::s_ClassDesc);
}

// The table is needed because the nodes do not follow the zone numbers: zone 3 gives 1803, but
// zone 9 gives 1820 and zone 10 gives 1802. With no zone selected the flag decides between 1816
// (set) and 1817 (clear).
int64_t CHeroHealBehavior::ZoneNode(int32_t zone, bool selectionFlag) {
    if (zone >= 0 && zone < kMaxBodyZones) return kZoneNodes[zone];
    if (zone == kNoBodyZone) return selectionFlag ? kNoZoneSelectedNode : kNoZoneNode;
    return -1;
}

const char* CHeroHealBehavior::HeroStateName(int32_t s) const {
    return s >= 0 && s < kStateCount ? kHealStateNames[s] : nullptr;
}

// Null when there is no owner or the owner is another kind of entity, so callers test the result.
VoskarEntity* CHeroHealBehavior::Hero() const {
    return dynamic_cast<VoskarEntity*>(owner);
}

CHeroLifeSystem* CHeroHealBehavior::Life() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->lifeSystem : nullptr;
}

// Without a life system the count is 0, which sends the entering state to kNothingToHeal instead
// of leaving it waiting for a wound.
int32_t CHeroHealBehavior::WoundsNeedingCare() const {
    const CHeroLifeSystem* life = Life();
    return life ? life->CountWounds(kWoundFlesh, true) : 0;
}

bool CHeroHealBehavior::LayerIdle(int32_t layer) const {
    const CActorAnimDriver* driver = OwnerDriver();
    return !driver || driver->IsLayerFinishing(layer, 0.0f);
}

bool CHeroHealBehavior::InCollapsingRoom() const {
    const CChapter* chapter = ChapterWorld().CurrentChapter();
    return chapter && std::strcmp(chapter->Name(), kCollapsingRoom) == 0;
}

// True for whatever object the inventory recognises, not just sprays and bandages, so callers
// still compare the kind. Both outputs start at -1, which matches none of the care kinds, so an
// early false leaves no stale kind behind.
bool CHeroHealBehavior::IsCareKind(CEntity* object, int16_t& kind, int16_t& subKind) const {
    kind = subKind = -1;
    return object && s_inventory && s_inventory->KindOf(object, kind, subKind);
}

// ---- Life cycle

void CHeroHealBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CHeroMainBehavior::Load(bankOwner, node);
    // Only the ids are read here; Init looks the entities up once it can search the bank.
    cameraSelectionId = ReadPropertyU64(node, "CameraSelection");
    lightId = ReadPropertyU64(node, "Light");
    configCameraSelection.ReadProperties(node.GetChildByName("ConfigCameraSelection"));
    subjectiveViewContext.ReadProperties(bankOwner, node.GetChildByName("SubjectiveViewContext"));
    timeToEndHealingAfterAnimation = XmbReadFloat(node, "TimeToEndHealingAfterAnimation", 0.0f);
    sprayPowerOnFleshWound = XmbReadFloat(node, "SprayPowerOnFleshWound", 0.0f);
    sprayPowerOnSeriousWound = XmbReadFloat(node, "SprayPowerOnSeriousWound", 0.0f);
    sprayPowerOnOpenWound = XmbReadFloat(node, "SprayPowerOnOpenWound", 0.0f);
    // The default of -1 is a negative rate, which makes ConsumeContent use the content's own rate.
    sprayFlow = XmbReadFloat(node, "SprayFlow", -1.0f);
}

void CHeroHealBehavior::ClearRuntime() {
    subjectiveViewContext.Release();
    CHeroMainBehavior::ClearRuntime();
}

void CHeroHealBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Init();
    // An id of 0 means the property names no entity, so no lookup is made and the pointer stays
    // null. PlaceLight accepts a missing light.
    cameraSelection = cameraSelectionId ? BehaviorWorld().FindEntity(bank, cameraSelectionId) : nullptr;
    light = lightId ? BehaviorWorld().FindEntity(bank, lightId) : nullptr;
    // Load reads these words in degrees and they are scaled in place, so this loop relies on them
    // still holding degrees when it runs.
    for (const int32_t word : kAngleWords)
        configCameraSelection.words[word] *= kHealDegreesToRadians;
    subjectiveViewContext.Resolve(bank);
    repeatTimer = 0.0f;
    repeatDelay = 0.15f;
    analogThreshold = 0.15f;
    heldCareObject = nullptr;
    activeZoneCamera = nullptr;
}

void CHeroHealBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    cameraSelection = nullptr;
    light = nullptr;
    // These pointers are borrowed from the world and the inventory. They are dropped, not
    // destroyed, so that nothing here refers to an entity after the behaviour has ended its life.
    heldCareObject = previousCareObject = nullptr;
    activeZoneCamera = nullptr;
    CHeroMainBehavior::Term();
}

void CHeroHealBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Reset();
    repeatTimer = 0.0f;
}

void CHeroHealBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Cleared first because AllowsHandLayer answers true to nearly everything while it is set, and
    // the previous healing left it at 1.
    ending = 0;
    CHeroMainBehavior::Begin(previous, startState, arguments);
    // Whatever state the caller asked for is replaced: the entering state is the one that waits
    // for the view and picks the first wound.
    startState = kEntering;
    // The reference for the "CollapsingRoom" rule: there, a count below this one means a wound has
    // been treated and the healing may end.
    woundsAtStart = WoundsNeedingCare();
    CEntity* inHands = s_inventory ? s_inventory->ObjectInHands() : nullptr;
    // Remembered whatever its kind, care object or not, so that End can give it back. Null means
    // he came with empty hands.
    previousCareObject = inHands;
    ApplyHeroCameraFollowConfig(&configCameraSelection);
    PlaceLight();
    VoskarEntity* hero = Hero();
    if (CHeroLifeSystem* life = Life()) {
        // Selects no particular wound yet; kEntering replaces the default zone through
        // SelectMostUrgentWound once the view is on.
        life->selectedZone = life->defaultZone;
        life->selectionFlag = 1;
        // A pending open wound bleeds as the healing starts.
        if (life->HasPendingOpenWound()) life->PlayEffect(8);
    }
    if (!hero) return;
    // Must be read before EnterSubjectiveView below. Read afterwards, it could find the view
    // already on, and End would then leave the hero in first person.
    subjectiveViewWasOn = (hero->heroFlags & kHeroSubjectiveView) ? 1 : 0;
    hero->heroFlags |= kHealingViewBit;
    hero->ApplySubjectiveViewContext(&subjectiveViewContext);
    if (!subjectiveViewWasOn) {
        // The aim layer enters the first-person view only at the player's request: the healing does.
        hero->EnterSubjectiveView(-1.0f);
        hero->SubjectiveLayerOn();
    }
    if (hero->body) {
        // Stops the body, so that speed from the previous behaviour does not carry him along while
        // he treats himself.
        hero->body->SetLinearVelocity({0, 0, 0, 0});
        hero->body->SetAngularVelocity({0, 0, 0, 0});
    }
    handsWereBusy = 0;
    activeZoneCamera = nullptr;
    bandageTimer = 0.0f;
}

void CHeroHealBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Also set here, since the behaviour can be ended by something other than kLeaving, and
    // AllowsHandLayer must then stop restricting the hands.
    ending = 1;
    if (s_inventory) s_inventory->ShowDisplayedObject(false);
    CEntity* inHands = s_inventory ? s_inventory->ObjectInHands() : nullptr;
    int16_t kind = -1, subKind = -1;
    // Stops the spray effect if it is still linked, before the object leaves the hands. IsCareKind
    // is false without an inventory, so the later calls in this condition never reach a null one.
    if (IsCareKind(inHands, kind, subKind) && kind == kHealObjectSpray && subKind == kHealSprayDisinfecting &&
        s_inventory->IsAttachmentLinked(inHands))
        s_inventory->LinkAttachment(inHands, false);
    if (s_inventory) {
        // Gives the hands back as Begin found them. Came empty and now holds a spray: the spray is
        // put back. Came with object A and now holds B or nothing: A is taken again. Still holds
        // A: nothing is asked.
        if (!previousCareObject && inHands)
            s_inventory->QueueRequest(inHands, kPutBackRequest);
        else if (previousCareObject && previousCareObject != inHands)
            s_inventory->TakeIntoHands(previousCareObject);
    }
    DeactivateHealCamera(activeZoneCamera);
    activeZoneCamera = nullptr;
    ApplyHeroCameraFollowConfig(nullptr);
    if (VoskarEntity* hero = Hero()) {
        hero->heroFlags &= ~kHealingViewBit;
        hero->ApplySubjectiveViewContext(nullptr);
        // A hero who was already in first person before the healing stays there.
        if (!subjectiveViewWasOn) hero->LeaveSubjectiveView(-1.0f);
    }
    heldCareObject = nullptr;
    CHeroMainBehavior::End(next);
}

void CHeroHealBehavior::EnterState(int32_t entered, int32_t previous) {
    CHeroMainBehavior::EnterState(entered, previous);
    // This entry restarts from the default zone, as Begin does, so a zone selected earlier does
    // not carry over.
    if (entered == kEntryVariant3) {
        if (CHeroLifeSystem* life = Life()) {
            life->selectedZone = life->defaultZone;
            life->selectionFlag = 1;
        }
    }
    // The closing delay counts from the start of each bandaging, so time left from an earlier one
    // must not shorten it.
    if (entered == kBandaging || entered == kBandagingVariant) bandageTimer = 0.0f;
}

// ---- Per frame

void CHeroHealBehavior::PlaceLight() {
    if (!light) return;
    Mat44 camera = kMat44Identity;
    const CHeroCameraHooks& hooks = HeroCameraHooks();
    // The hook may not be installed, or may report no camera; the light then stays where it was.
    if (!hooks.currentCameraMatrix || !hooks.currentCameraMatrix(camera)) return;
    // A little below and ahead of the eye, in the camera's frame.
    Mat44 placed = camera;
    // Row 3 is the position, row 1 the up axis and row 2 the forward axis. Only x, y and z change,
    // so the position's w is kept. With an identity camera the light lands at (0, -0.05, 0.05).
    for (int32_t i = 0; i < 3; ++i) {
        (&placed.r[3].x)[i] += -0.05f * (&camera.r[1].x)[i] + 0.05f * (&camera.r[2].x)[i];
    }
    light->SetMatrix(placed, false);
}

// Plays the selected zone's node, or node 1816 when there is no life system. A zone outside the
// table gives -1 and nothing is played.
void CHeroHealBehavior::ReplayZoneNode() {
    const CHeroLifeSystem* life = Life();
    const int64_t node = life ? ZoneNode(life->selectedZone, life->selectionFlag != 0) : kNoZoneSelectedNode;
    if (node >= 0) PlayAnimById(node, 0);
}

void CHeroHealBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    VoskarEntity* hero = Hero();
    CHeroLifeSystem* life = Life();
    if (s_inventory) s_inventory->ShowDisplayedObject(true);
    switch (state) {
        case kEntering: {
            // Nothing is chosen until the first-person view is reported on. Until then the state
            // stays at kEntering and the test repeats each frame.
            if (!hero || !(hero->heroFlags & kHeroSubjectiveView)) break;
            int16_t kind = -1, subKind = -1;
            CEntity* inHands = s_inventory ? s_inventory->ObjectInHands() : nullptr;
            heldCareObject = IsCareKind(inHands, kind, subKind) ? inHands : nullptr;
            // Chosen from what the hands hold now, before TakeCareObjectFor asks for another
            // object. If the hands change afterwards, SyncHeldObject sees that they differ from
            // heldCareObject and moves the state on.
            const int32_t target = !heldCareObject              ? kSelecting
                                   : kind == kHealObjectSpray   ? kSpraying
                                   : kind == kHealObjectBandage ? kBandaging
                                                                : kSelecting;
            // Remembers that this layer was occupied when its hands were put away, so that
            // kLeaving knows to give the hands back.
            if (hero->layerBehaviors[1]) {
                handsWereBusy = 1;
                HeroActionServices().RefreshHandLayers(*hero, 1, kPutAwayHands);
            }
            // With no wound the hero goes to kNothingToHeal. If wounds are counted but
            // SelectMostUrgentWound finds none, no state is set, and the whole step is tried again
            // next frame.
            if (WoundsNeedingCare() == 0) {
                SetState(kNothingToHeal);
                if (hero->layerBehaviors[2]) HeroActionServices().RefreshHandLayers(*hero, 2, kPutAwayHands);
            } else if (life && life->SelectMostUrgentWound()) {
                if (g_GameConfig.Debug.LogHeroStates)
                    ObjectLog().Message("Hero HHEL: zone %d selected, %d wounds to care for\n",
                                        life->selectedZone, WoundsNeedingCare());
                TakeCareObjectFor(life->GetSelectedWound());
                SetState(target);
                ReplayZoneNode();
            }
            if (CHeroLayerBehavior* left = hero->layerBehaviors[2]) left->SetState(2);
            break;
        }
        case kSelecting:
            // Input comes first because a new selection can change what is in the hands, and
            // SyncHeldObject then reads the result. It may also leave kSelecting, hence the state
            // test that follows.
            SelectionInput();
            SyncHeldObject();
            if (state == kSelecting && InCollapsingRoom() && WoundsNeedingCare() < woundsAtStart)
                SetState(kLeaving);
            LeaveTest();
            break;
        case kSpraying:
        case kSprayingVariant:
            SelectionInput();
            SyncHeldObject();
            Spray();
            // Tested after Spray, so the frame that heals the last wound also starts the leaving.
            if (WoundsNeedingCare() == 0) SetState(kLeaving);
            LeaveTest();
            break;
        case kBandaging:
        case kBandagingVariant:
            SelectionInput();
            SyncHeldObject();
            if (LayerIdle(0) && LayerIdle(2)) {
                // Time is counted only while both layers are idle, so the delay begins after the
                // bandage animation. With the default delay of 0 the first idle frame just adds
                // its time, and the next one can leave if no wound needs care.
                if (bandageTimer > timeToEndHealingAfterAnimation && WoundsNeedingCare() == 0) {
                    SetState(kLeaving);
                    bandageTimer = 0.0f;
                } else {
                    bandageTimer += GameFrameTime();
                }
            }
            LeaveTest();
            break;
        case kLeaving: {
            int16_t kind = -1, subKind = -1;
            const CHeroLayerBehavior* left = hero ? hero->layerBehaviors[2] : nullptr;
            // While the disinfecting spray is held and the left hand is in state 17 or 18, leaving
            // waits; the hands are handed back once that layer has moved on.
            if (IsCareKind(heldCareObject, kind, subKind) && kind == kHealObjectSpray &&
                subKind == kHealSprayDisinfecting && left && (left->handState == 17 || left->handState == 18))
                break;
            // Set before the layers are refreshed, so that AllowsHandLayer no longer filters by
            // wound when the hands are given back.
            ending = 1;
            if (handsWereBusy && hero && hero->layerBehaviors[0])
                HeroActionServices().RefreshHandLayers(*hero, 0, kHandsBack);
            SetState(kLeft);
            break;
        }
        case kLeft:
            if (!hero) break;
            if (CHeroLayerBehavior* left = hero->layerBehaviors[2]) left->SetState(2);
            // His default behaviour, the locomotion when he names none.
            if (!(hero->beginBehavior && hero->SetBehavior(hero->beginBehavior, -1)))
                hero->SwitchBehavior(MakeClassCode("HMOV"), -1);
            break;
        case kToSpray:
        case kToBandage:
        case kToEmptyHands:
            // These three states wait for the main clip to end, then enter the state they lead to
            // and show the selected zone again.
            if (LayerIdle(0)) {
                SetState(state == kToSpray ? kSpraying : state == kToBandage ? kBandaging : kSelecting);
                ReplayZoneNode();
            }
            break;
        case kBandageUsedUp:
            // The object is removed only after the left hand's clip has ended, so the bandage does
            // not vanish in mid-animation.
            if (!LayerIdle(2)) break;
            if (s_inventory && heldCareObject) s_inventory->Remove(heldCareObject);
            // Cleared right after the removal so that no later step uses the removed object. It
            // also lets SyncHeldObject notice the spray taken below and switch to kSpraying.
            heldCareObject = nullptr;
            if (s_inventory && s_inventory->HasPockets()) {
                // Tries the sprays in this order and takes the first one found. Finding none is
                // fine: he goes on selecting with empty hands.
                for (const int16_t sub : {kHealSprayDisinfecting, kHealSprayPerfume, kHealSprayToxic})
                    if (CEntity* spray = s_inventory->FindInPockets(kHealObjectSpray, sub)) {
                        s_inventory->TakeIntoHands(spray);
                        break;
                    }
                SetState(kSelecting);
            } else {
                SetState(kLeaving);
            }
            break;
        case kNothingToHeal:
            // Leaves by itself when the clip ends; LeaveTest lets the player cut it short.
            if (LayerIdle(0)) SetState(kLeaving);
            LeaveTest();
            break;
        default:
            break;
    }
    // Runs last and in every state, so the light follows the camera throughout the healing.
    PlaceLight();
}

void CHeroHealBehavior::SelectionInput() {
    VoskarEntity* hero = Hero();
    CHeroLifeSystem* life = Life();
    const CInputConfig* config = hero ? hero->inputConfig : nullptr;
    if (!config || !life) return;
    repeatTimer += GameFrameTime();
    // Limits how fast a held stick steps through the wounds. At 30 frames a second the timer
    // reaches 0.167 on the fifth frame, the first past 0.15. A selection also waits for the
    // current zone clip to end.
    if (repeatTimer < repeatDelay || !LayerIdle(0)) return;
    for (const CSelectAction& entry : kSelectActions) {
        if (!config->IsActionPressed(entry.action)) continue;
        // A pressed action below the threshold still ends the search. Up at 0.1 therefore selects
        // nothing and hides a stronger left, and since the timer is not reset, the next frame can
        // try again.
        if (config->GetActionAnalog(entry.action) > analogThreshold) {
            life->SelectWoundInDirection(entry.direction);
            TakeCareObjectFor(life->GetSelectedWound());
            repeatTimer = 0.0f;
            PlaySelectionTransition();
        }
        return;
    }
}

bool CHeroHealBehavior::TakeCareObjectFor(const CBodyZone* wound) {
    if (!wound || wound->healed || !s_inventory || !s_inventory->HasPockets()) return false;
    CEntity* found = nullptr;
    // Relies on the wound kinds rising with severity. An open wound takes a bandage first and
    // falls back to the disinfecting spray; from a flesh wound up to an open one, just that spray
    // will do.
    if (wound->kind >= kWoundOpen) {
        found = s_inventory->FindInPockets(kHealObjectBandage, -1);
        if (!found) found = s_inventory->FindInPockets(kHealObjectSpray, kHealSprayDisinfecting);
    } else if (wound->kind >= kWoundFlesh) {
        found = s_inventory->FindInPockets(kHealObjectSpray, kHealSprayDisinfecting);
    }
    if (found) {
        s_inventory->TakeIntoHands(found);
        return true;
    }
    // No suitable object: what he holds is put back, so he does not face this wound with the wrong
    // thing in hand. The answer is false although a request was queued.
    if (CEntity* inHands = s_inventory->ObjectInHands()) s_inventory->QueueRequest(inHands, kPutBackRequest);
    return false;
}

void CHeroHealBehavior::SyncHeldObject() {
    CEntity* inHands = s_inventory ? s_inventory->ObjectInHands() : nullptr;
    int16_t kind = -1, subKind = -1;
    // An object the inventory does not recognise counts as empty hands, which leads back to
    // kSelecting.
    if (!IsCareKind(inHands, kind, subKind)) inHands = nullptr;
    // States change only when the object does. Without this test, SetState would run again every
    // frame while the same object is held.
    if (inHands == heldCareObject) return;
    heldCareObject = inHands;
    if (!inHands)
        SetState(kSelecting);
    else if (kind == kHealObjectSpray)
        SetState(kSpraying);
    else if (kind == kHealObjectBandage)
        SetState(kBandaging);
}

void CHeroHealBehavior::PlaySelectionTransition() {
    // The graph's transitions between zone nodes are the graph's data; the node is replayed in place
    // (the "$Transition" command and node 1822 play once the graph answers for one).
    ReplayZoneNode();
}

void CHeroHealBehavior::UpdateZoneCamera() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroLifeSystem* life = Life();
    const CBodyZone* wound = life ? life->GetSelectedWound() : nullptr;
    CEntity* zoneCamera = wound ? wound->camera : nullptr;
    // Also covers null against null, so cameras are touched only when the selected zone's camera
    // changes.
    if (zoneCamera == activeZoneCamera) return;
    DeactivateHealCamera(activeZoneCamera);
    if (auto* camera = dynamic_cast<CCamera*>(zoneCamera))
        g_CameraManager.ActivateCamera(camera, false, -1.0f);
    // Stored even when the entity is no camera, so the same entity is not tried again each frame.
    activeZoneCamera = zoneCamera;
}

void CHeroHealBehavior::Spray() {
    VoskarEntity* hero = Hero();
    CHeroLifeSystem* life = Life();
    if (!hero || !hero->inputConfig || !heldCareObject || !life || !s_inventory) return;
    CBodyZone* wound = life->GetSelectedWound();
    int16_t kind = -1, subKind = -1;
    if (!IsCareKind(heldCareObject, kind, subKind) || kind != kHealObjectSpray ||
        subKind != kHealSprayDisinfecting)
        return;
    const CHeroLayerBehavior* left = hero->layerBehaviors[2];
    // Treatment needs an unhealed wound and the left hand in state 14. Otherwise the zone camera
    // and the effect are switched off, which also ends them when the hand leaves that state.
    if (!wound || wound->healed || !left || left->handState != 14) {
        DeactivateHealCamera(activeZoneCamera);
        activeZoneCamera = nullptr;
        s_inventory->LinkAttachment(heldCareObject, false);
        return;
    }
    uint32_t word = 0;
    float units = 0.0f;
    // Holding a liquid entry is not enough: an empty spray has 0 units and treats nothing.
    const bool hasLiquid =
        s_inventory->FindContent(heldCareObject, kHealContentLiquid, word, units) && units > 0.0f;
    const float power = wound->kind == kWoundFlesh     ? sprayPowerOnFleshWound
                        : wound->kind == kWoundSerious ? sprayPowerOnSeriousWound
                        : wound->kind == kWoundOpen    ? sprayPowerOnOpenWound
                                                       : 0.0f;
    const float dt = GameFrameTime();
    // The power is per second, so a power of 2 over a frame of 0.05 s treats 0.1. An empty spray
    // skips the treatment call altogether, and the effect is linked only when the treatment is
    // accepted.
    if (hasLiquid && life->TreatSelectedWound(0, power * dt)) {
        s_inventory->LinkAttachment(heldCareObject, true);
        // In "CollapsingRoom" the liquid does not run down while spraying. Once a wound has been
        // treated, its whole units are taken in one go and the effect stops.
        if (!InCollapsingRoom()) {
            s_inventory->ConsumeContent(heldCareObject, kHealContentLiquid, sprayFlow, dt);
        } else if (WoundsNeedingCare() < woundsAtStart) {
            s_inventory->TakeUnits(heldCareObject, kHealContentLiquid, static_cast<uint32_t>(units));
            s_inventory->LinkAttachment(heldCareObject, false);
        }
    } else {
        s_inventory->LinkAttachment(heldCareObject, false);
    }
    // Comes after the treatment and reads the selection afresh, so the camera matches the wound
    // selected at the end of the step.
    UpdateZoneCamera();
}

void CHeroHealBehavior::LeaveTest() {
    VoskarEntity* hero = Hero();
    const CInputConfig* config = hero ? hero->inputConfig : nullptr;
    if (!config) return;
    // In "CollapsingRoom" the player may leave from kSelecting and kNothingToHeal but not while
    // treating; in other chapters the state does not matter.
    if (!(state == kSelecting || state == kNothingToHeal || !InCollapsingRoom())) return;
    const bool pad = (config->flags & 0x2) != 0;
    if (ActionPressed(config, PL_ACTION_ACTION_LEAVE) ||
        (pad && ActionPressed(config, PL_ACTION_CAM_INTERNAL)) || hero->WantsHealingMode())
        SetState(kLeaving);
}

// ---- Messages and queries

int32_t CHeroHealBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    CHeroLifeSystem* life = Life();
    if (!message.IsId("Apply_Bandage") || !heldCareObject || !s_inventory || !life) return 0;
    uint32_t word = 0;
    float units = 0.0f;
    // Needs a supply whose sub-type word is 0 and at least one whole unit, since one is taken per
    // bandage.
    if (!s_inventory->FindContent(heldCareObject, kHealContentBandage, word, units) || word != 0 ||
        units < 1.0f)
        return 0;
    // The unit is taken only if the treatment is accepted, so a refused bandage costs nothing.
    if (life->TreatSelectedWound(1, 1.0f)) s_inventory->TakeUnits(heldCareObject, kHealContentBandage, 1);
    if (s_inventory->IsUsedUp(heldCareObject)) SetState(kBandageUsedUp);
    return 0;
}

int32_t CHeroHealBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    // Without this, End would ask the inventory to take an object that has gone. Messages about
    // other objects change nothing.
    if (message.actionId == 16 && sender && sender == previousCareObject) previousCareObject = nullptr;
    return 0;
}

// The order of the tests matters: having nothing to heal refuses even while ending, and ending
// allows even a null record. After that, a treated wound, a null record or a non-zero extra word
// refuses.
bool CHeroHealBehavior::AllowsHandLayer(const void* kindRecord) {
    if (state == kNothingToHeal) return false;
    if (ending) return true;
    CHeroLifeSystem* life = Life();
    const CBodyZone* wound = life ? life->GetSelectedWound() : nullptr;
    if (wound && (wound->healed || wound->bandaged)) return false;
    if (!kindRecord) return false;
    int16_t kind = 0, subKind = 0;
    uint32_t extra = 0;
    // The record is untyped, so its fields are copied out by offset: kind at 0, sub-kind at 2,
    // extra word at 4. The caller must supply at least 8 readable bytes.
    std::memcpy(&kind, kindRecord, 2);
    std::memcpy(&subKind, static_cast<const uint8_t*>(kindRecord) + 2, 2);
    std::memcpy(&extra, static_cast<const uint8_t*>(kindRecord) + 4, 4);
    if (extra != 0) return false;
    // A bandage is refused for a wound milder than open but allowed when none is selected. Perfume
    // and toxic sprays fail the next test.
    if (kind == kHealObjectBandage) return !wound || wound->kind >= kWoundOpen;
    return kind == kHealObjectSpray && subKind == kHealSprayDisinfecting;
}
