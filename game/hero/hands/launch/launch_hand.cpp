/*
 * Turns the hero's aim into a throw: while he aims, each frame works out a start frame, a charge
 * and a velocity from the view's pitch, previews the path and may lock it onto a hot point. The
 * values of the last aiming frame stay unchanged through kLaunching and are used when its
 * animation ends, so the throw follows what was last previewed. Load reads the data and Init
 * resolves its ids, so they must run in that order. The view and the video setup saved on entering
 * the aim have to be given back by LeaveState or End.
 */
#include "game/hero/hands/launch/launch_hand.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera.h"
#include "game/camera/game/game_camera.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_services.h"
#include "game/hero/hands/aim_layer.h"
#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/objects/hurled_behavior.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/character/character_services.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/finders.h"

namespace {

constexpr uint64_t kTraitsTag = 0x4000000000000000ull, kFlagsTag = 0x8000000000000000ull;

// Two tables for the same states: the classes differ in the node of kHold, 4000 for HLLU and 5300
// for HLAB, and the descriptors keep pointing at these arrays.
CActorBehaviorStateRecord s_abStates[CHeroLaunchHandBase::kStateCount] = {};
CActorBehaviorStateRecord s_luStates[CHeroLaunchHandBase::kStateCount] = {};

constexpr float kDegToRad = 0.017453292f;

// Unpacks the class code from its highest byte down into the caller's buffer: 0x484C4C55 gives
// HLLU. Without a descriptor the code is 0 and the text is empty. The result points into the
// buffer and lives no longer than it.
const char* LaunchCodeText(const CBehavior& behavior, char (&text)[5]) {
    const uint32_t code = behavior.classDesc ? behavior.classDesc->code : 0;
    for (int i = 0; i < 4; ++i)
        text[i] = char((code >> (8 * (3 - i))) & 0xFF);
    text[4] = 0;
    return text;
}

}  // namespace

CBehaviorClassDesc CHeroLaunchHandBase::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLLU"),
    .defaultStartState = 0,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroLaunchHandBase),
    .factory = &ConstructIn<CBehavior, CHeroLaunchHandBase>,
    .destroy = &DestroyIn<CBehavior>,
};

CBehaviorClassDesc g_HeroHandClassHLAB = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLAB"),
    .defaultStartState = 0,
    .parent = &CHeroLaunchHandBase::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = CHeroLaunchHandBase::kStateCount,
    .size = sizeof(CHeroLaunchHandBase),
    .factory = &ConstructIn<CBehavior, CHeroLaunchHandBase>,
    .destroy = &DestroyIn<CBehavior>,
};

// Works in layers, later ones winning: blank rows with the flags tag, the common rows, then the
// four launch rows if the table reaches as far as kRecovering. A derived hand with a longer table
// has to write its own rows after this call.
void CHeroLaunchHandBase::FillLaunchStates(CActorBehaviorStateRecord* states, int32_t count,
                                           int64_t holdNode) {
    for (int32_t i = 0; i < count; ++i)
        states[i] = {{0, kFlagsTag}, 0};
    for (int32_t i = 0; i < kCommonStates && i < count; ++i)
        states[i] = kCommonStateRecords[i];
    if (count > kRecovering) {
        states[kHold] = {{0, 0x00288007 | kFlagsTag}, holdNode};
        states[kAiming] = {{0x1 | kTraitsTag, 0x001200c8 | kFlagsTag}, 4301};
        states[kLaunching] = {{0, 0x001207e8 | kFlagsTag}, 4303};
        states[kRecovering] = {{0, 0x001207e8 | kFlagsTag}, 4304};
    }
}

void RegisterHeroLaunchHandVariants() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroLaunchHandBase::FillLaunchStates(s_luStates, CHeroLaunchHandBase::kStateCount, 4000);
    // The tables are filled and attached before the classes are registered, and HLLU is registered
    // first as it is the parent of HLAB.
    CHeroLaunchHandBase::s_ClassDesc.stateTable = s_luStates;
    CHeroLaunchHandBase::FillLaunchStates(s_abStates, CHeroLaunchHandBase::kStateCount, 5300);
    g_HeroHandClassHLAB.stateTable = s_abStates;
    RegisterBehaviorClass(CHeroLaunchHandBase::s_ClassDesc);
    RegisterBehaviorClass(g_HeroHandClassHLAB);
}

// ---- Pure parts -----------------------------------------------------------------------------------------

const CLiquidContent* LiquidOf(const CInventoryObject* object) {
    return object ? LiquidContentOf(object->contents) : nullptr;
}

// Returns the pocket that matches the earliest filter entry, or -1. The inner loop looks only at
// entries better than the best so far, so a tie keeps the lower pocket. With filter {2, 1}, {2, 0}
// and pockets {2, 0}, {2, 1}, pocket 0 matches entry 1, then pocket 1 matches entry 0 and wins.
int32_t ChooseRefillPocket(const CRefillEntry* pockets, int32_t pocketCount, const CRefillEntry* filter,
                           int32_t filterCount) {
    int32_t best = -1, bestEntry = filterCount;
    for (int32_t p = 0; p < pocketCount; ++p) {
        for (int32_t e = 0; e < bestEntry; ++e) {
            if (pockets[p].type != filter[e].type || pockets[p].subType != filter[e].subType) continue;
            best = p;
            bestEntry = e;
            break;
        }
        if (bestEntry == 0) break;
    }
    return best;
}

float LaunchCharge(float pitch, float limit) {
    if (limit >= 0.0f) {
        if (pitch >= limit) return 0.0f;
        if (pitch <= -limit) return 1.0f;
    } else {
        if (pitch <= limit) return 0.0f;
        if (pitch >= -limit) return 1.0f;
    }
    return (limit - pitch) / (2.0f * limit);
}

// Rows are axes and the last row is the position. The pitch turns the hero's frame about its own
// side axis, and the offset is laid out in that pitched frame from the pelvis, so the start point
// swings with the view.
Mat44 LaunchFrame(const Mat44& heroWorld, float pitch, float extraAngle, const Vec4& pelvis,
                  const Vec4& offset) {
    Mat44 rotation = heroWorld;
    rotation.r[3] = {0, 0, 0, 1};
    Mat44 frame = Mat44Mul(Mat44RotationX(pitch), rotation);
    const Vec4 origin{pelvis.x + offset.x * frame.r[0].x + offset.y * frame.r[1].x + offset.z * frame.r[2].x,
                      pelvis.y + offset.x * frame.r[0].y + offset.y * frame.r[1].y + offset.z * frame.r[2].y,
                      pelvis.z + offset.x * frame.r[0].z + offset.y * frame.r[1].z + offset.z * frame.r[2].z,
                      1.0f};
    // The extra angle tilts the direction after the start point is worked out, so it does not move
    // that point.
    frame = Mat44Mul(Mat44RotationX(extraAngle), frame);
    frame.r[3] = origin;
    return frame;
}

// The speed runs along the frame's forward row. maxPower is added on top of minPower: with 2 and
// 15, charge 0 gives 2 and charge 1 gives 17.
Vec4 LaunchVelocity(const Mat44& frame, float charge, float minPower, float maxPower) {
    const float power = minPower + maxPower * charge;
    return {frame.r[2].x * power, frame.r[2].y * power, frame.r[2].z * power, 0.0f};
}

// Averages the look point's height with that of the line from the start through the path's apex.
// With a speed of 5 up and 4 ahead and gravity -10, the apex comes after 0.5 s, 2 m on and 1.25 m
// up. At 6 m the line is 3.75 m up, so a look point level with the start is raised by 1.875 m.
float LaunchLookHeight(const Vec4& origin, const Vec4& velocity, const Vec4& lookPoint, const Vec4& forward,
                       float gravity) {
    // A throw level or downwards has its highest point at the origin: an apex in the past would tilt
    // the line up behind him and the look above the path.
    const float apexTime = gravity < 0.0f ? std::max(0.0f, -velocity.y / gravity) : 0.0f;
    const Vec4 apex{origin.x + velocity.x * apexTime,
                    origin.y + velocity.y * apexTime + 0.5f * gravity * apexTime * apexTime,
                    origin.z + velocity.z * apexTime, 1.0f};
    const float dx = apex.x - origin.x, dz = apex.z - origin.z;
    float run = std::sqrt(dx * dx + dz * dz), rise = apex.y - origin.y;
    if (run < 0.001f) {
        // No way ahead to the apex: the line runs along his forward axis, of unit length.
        run = 1.0f;
        rise = forward.y;
    }
    const float lx = lookPoint.x - origin.x, lz = lookPoint.z - origin.z;
    const float lineHeight = origin.y + rise * std::sqrt(lx * lx + lz * lz) / run;
    return (lookPoint.y + lineHeight) / 2.0f;
}

// Half the sum of the two axes, times 100 per unit of mass: for mass 2 and unit axes x and z the
// result is (100, 0, 100).
Vec4 DiscardImpulse(float mass, const Vec4& row0, const Vec4& row2) {
    const float factor = mass * 100.0f;
    return {(row0.x + row2.x) / 2.0f * factor, (row0.y + row2.y) / 2.0f * factor,
            (row0.z + row2.z) / 2.0f * factor, (row0.w + row2.w) / 2.0f * factor};
}

// ---- Events ---------------------------------------------------------------------------------------------

bool CHeroLaunchHandBase::AcceptsHandEvent(int32_t event, uint8_t* flag) {
    switch (event) {
        case 4:
        case kDoneEvent:
        case kLaunchEvent:
            return true;
        case 5:
            // The release is taken in the aiming state only: in the subjective view at once, otherwise on
            // its second asking.
            if (state != kAiming) return false;
            if (InSubjectiveView() || ReleaseArmed) return true;
            // The first asking is only noted. ManageAiming asks again while the aim is not held,
            // and entering the subjective view in between lets the release through as well.
            ReleaseArmed = 1;
            return false;
        default:
            return CHeroHandBehavior::AcceptsHandEvent(event, flag);
    }
}

void CHeroLaunchHandBase::OnHandEvent(int32_t event) {
    switch (event) {
        case 4:
            if (CHeroHandBehavior* other = GetOtherHandBehavior()) other->SetState(kHold);
            // Cleared so that an asking noted in an earlier aim does not count for this one.
            ReleaseArmed = 0;
            SetStateWithAnim(kAiming, kNoAnim, kAimEnterNode);
            break;
        case 5:
            // GetReleaseState can be overridden, so a derived hand decides where a given-up aim
            // ends, as the container hand does.
            SetStateWithAnim(GetReleaseState(), kNoAnim, kReleaseNode);
            break;
        case kLaunchEvent:
            // The pending request stands from here until Manage has let the object go and clears
            // it.
            PendingHandRequest = kLaunchPending;
            SetState(kLaunching);
            break;
        default:
            break;
    }
    // The common hand hears the event after the state has changed, and also hears those the switch
    // does not know.
    CHeroHandBehavior::OnHandEvent(event);
}

// ---- Data and states ------------------------------------------------------------------------------------

void CHeroLaunchHandBase::Load(CResourceBank* owner, const oxXMBNode& node) {
    CHeroHandBehavior::Load(owner, node);
    // Without this child the launch members keep the values they had.
    if (node.FindChild("LaunchParameters") < 0) return;
    const oxXMBNode parameters = node.GetChildByName("LaunchParameters");
    LaunchMinPower = XmbReadFloat(parameters, "LaunchMinPower", 0.0f);
    LaunchMaxPower = XmbReadFloat(parameters, "LaunchMaxPower", 15.0f);
    // The key is read in degrees like every angle, its default included, and kept negated.
    const oxXMBNode view = parameters.GetChildByName("SubjectiveViewContext");
    if (view.GetChildCount() > 0) SubjectiveViewContext.ReadProperties(owner, view);
    SubjectiveViewCamOffset =
        ReadArrayVector(parameters.GetChildByName("SubjectiveViewCamOffset"), {0, 0, 0, 0});
    SubjectiveViewCamOffset.w = 0.0f;
    UseCameraGame = ReadPropertyBool(parameters, "UseCameraGame", 0);
    UseLock = ReadPropertyBool(parameters, "UseLock", 1);
    LaunchPowerCurveId = ReadPropertyU64(parameters, "LaunchPowerCurve");
    LaunchMinPower = XmbReadFloat(parameters, "LaunchMinPower", 0.0f);
    LaunchMaxPower = XmbReadFloat(parameters, "LaunchMaxPower", 15.0f);
    // The key is read in degrees like every angle, its default included, and kept negated.
    LaunchExtraAngle = -XmbReadFloat(parameters, "LaunchExtraAngleFromAim", -0.5235988f) * kDegToRad;
    LaunchLockAmplitude = XmbReadFloat(parameters, "LaunchLockAmplitude", 0.5f);
    LaunchMaxLockTime = XmbReadFloat(parameters, "LaunchMaxLockTime", 0.0f);
    LaunchLockMatchRatio = XmbReadFloat(parameters, "LaunchLockMatchRatio", 1.0f);
    CamCombiGunId = ReadPropertyU64(parameters, "CamCombiGun");
    const oxXMBNode lockCamera = parameters.GetChildByName("LockCamConfig");
    // Starts from the defaults, because ReadProperties is skipped for a node without children and
    // an earlier load must not show through.
    LockCamConfig = CCamFollowConfig();
    if (lockCamera.GetChildCount() > 0) LockCamConfig.ReadProperties(lockCamera);
    LaunchVideoSetupId = ReadPropertyU64(parameters, "LaunchVideoSetup");
    LockVideoSetupId = ReadPropertyU64(parameters, "LockVideoSetup");
    const oxXMBNode lockData = parameters.GetChildByName("LockBallisticData");
    if (lockData.GetChildCount() > 0) LockBallisticData.Read(lockData);
    // An amplitude that makes no arc would lock onto a throw that cannot fly: the lock is refused instead.
    if (UseLock && !(LaunchLockAmplitude > 0.0f && std::isfinite(LaunchLockAmplitude))) {
        ObjectLog().Error("Hero hand HLLU: LaunchLockAmplitude %g makes no arc: the throw does not lock\n",
                          double(LaunchLockAmplitude));
        // Zero, a negative value, infinity and NaN all end here, the last because a comparison
        // with NaN is false. LockLaunch then returns at once.
        UseLock = 0;
    }
}

// Turns the ids read by Load into pointers. An id of 0 means none and is skipped without an error.
// A curve or video setup that cannot be found is logged, and the throw works without it.
void CHeroLaunchHandBase::Init() {
    CHeroHandBehavior::Init();
    SubjectiveViewContext.Resolve(bank);
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    LaunchPowerCurve = LaunchPowerCurveId ? dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(
                                                bank, kCurveTable, LaunchPowerCurveId))
                                          : nullptr;
    if (LaunchPowerCurveId && !LaunchPowerCurve)
        ObjectLog().Error("Hero hand HLLU: no power curve 0x%016llX: the charge is the power factor\n",
                          static_cast<unsigned long long>(LaunchPowerCurveId));
    CamCombiGun = CamCombiGunId ? dynamic_cast<CEntity*>(FindEntity(bank, CamCombiGunId)) : nullptr;
    LaunchVideoSetup = LaunchVideoSetupId ? FindVideoSetup(bank, LaunchVideoSetupId) : nullptr;
    if (LaunchVideoSetupId && !LaunchVideoSetup)
        ObjectLog().Error("Hero hand HLLU: no video setup 0x%016llX: the aim shows none\n",
                          static_cast<unsigned long long>(LaunchVideoSetupId));
    // The lock camera's field of view, tilt and angle block are read in degrees.
    for (int32_t word : {int32_t(CCamFollowConfig::kFov), int32_t(CCamFollowConfig::kTilt)})
        LockCamConfig.words[word] *= kDegToRad;
    // The words are converted in place, so one Load allows one Init: a second would scale 90
    // degrees, by then 1.5708, once more.
    for (int32_t word = CCamFollowConfig::kAngleUpDown; word <= CCamFollowConfig::kAngleMax; ++word)
        LockCamConfig.words[word] *= kDegToRad;
    LaunchOffset = {0, 0.3f, 0.4f, 0};
    VideoSetupSaved = 0;
    lockSearch.context.params = LockBallisticData;
    ReleaseArmed = 0;
    SavedViewValid = 0;
}

// Drops the saved view without giving it back, which is the work of LeaveState and End. The
// resolved pointers are borrowed, so they are cleared and nothing is deleted.
void CHeroLaunchHandBase::Term() {
    SubjectiveViewContext.Release();
    SavedViewContext.Release();
    SavedViewValid = 0;
    LaunchPowerCurve = nullptr;
    LaunchVideoSetup = nullptr;
    CamCombiGun = nullptr;
    SavedVideoSetup = nullptr;
    VideoSetupSaved = 0;
    LaunchVideoSetupId = LockVideoSetupId = CamCombiGunId = 0;
    CHeroHandBehavior::Term();
}

void CHeroLaunchHandBase::End(CBehavior* next) {
    // A hand taken away while it aims or throws (a hit, a cinematic, another object into the hand) leaves
    // no state: without this the hero would keep the launch view, refusing his first-person view for good.
    if (state == kAiming || state == kLaunching) RestoreView();
    // In kLaunching the setup is already back, as LeaveState returns it when the aim ends; hence
    // the narrower test.
    if (state == kAiming && VideoSetupSaved) {
        SetCurrentVideoSetup(SavedVideoSetup);
        VideoSetupSaved = 0;
    }
    CHeroHandBehavior::End(next);
}

void CHeroLaunchHandBase::EnterState(int32_t next, int32_t old) {
    CHeroHandBehavior::EnterState(next, old);
    // Entering the aim from itself must not run this again, or the launch view would be saved as
    // the view to return to.
    if (next == kAiming && old != kAiming) EnterLaunchView();
    // The throw is heard: its code keys the sound the hero makes this frame.
    if (next == kLaunching) TellHeroHandAction(kLaunchHandAction);
    const auto launchState = [](int32_t s) { return s >= kAiming && s <= kRecovering; };
    if (g_GameConfig.Debug.LogHeroStates && (launchState(next) || launchState(old)) && next != old) {
        const auto* record =
            classDesc ? static_cast<const CActorBehaviorStateRecord*>(classDesc->GetStateRecord(next))
                      : nullptr;
        char code[5];
        ObjectLog().Message("Hero hand %s: state %d -> %d (node %d)\n", LaunchCodeText(*this, code), old,
                            next, record ? int(record->value) : -1);
    }
}

void CHeroLaunchHandBase::Manage() {
    CHeroHandBehavior::Manage();
    switch (state) {
        case kAiming:
            ManageAiming();
            break;
        case kLaunching: {
            if (!LaunchAnimEnded()) break;
            // Taken before LaunchHeld, which lets go of the object; the camera still needs it
            // afterwards.
            CEntity* flown = HeldInventoryObject();
            LaunchHeld(LaunchFrameNow.r[3], LaunchVelocityNow);
            PendingHandRequest = 0;
            const bool handOn = OtherHandHoldsFirearm();
            if (UseCameraGame) ApplyLockCamera();
            FollowLaunched(flown, handOn);
            if (handOn) {
                // The firearm in the other hand carries on at once: no recovery to wait for.
                SendHandEvent(kDoneEvent, 0);
                // kRecovering is not entered on this path, so End has to cover kLaunching for the
                // view to be given back.
                HandBack();
            } else {
                SetState(kRecovering);
            }
            break;
        }
        case kRecovering:
            if (!LaunchAnimEnded()) break;
            SendHandEvent(kDoneEvent, 0);
            HandBack();
            break;
        default:
            break;
    }
}

void CHeroLaunchHandBase::ManageAiming() {
    // The order follows the data: the frame needs the pitch, the velocity needs the frame and the
    // charge, and the preview needs the start point and the velocity.
    const float pitch = AimPitch();
    LaunchFrameNow = LaunchFrame(HeroWorld(), pitch, LaunchExtraAngle, PelvisPosition(), LaunchOffset);
    LaunchChargeNow = LaunchCharge(pitch, AimPitchLimit());
    // A curve replaces the linear charge, and its result goes into the velocity as it is, without
    // a clamp.
    if (LaunchPowerCurve) LaunchChargeNow = LaunchPowerCurve->EvaluateAt(LaunchChargeNow);
    LaunchVelocityNow = LaunchVelocity(LaunchFrameNow, LaunchChargeNow, LaunchMinPower, LaunchMaxPower);
    PreviewPath(LaunchFrameNow.r[3], LaunchVelocityNow);
    // The launch is asked before the stop, so that a press in the frame of the aim's release throws.
    if (LaunchPressed()) {
        SendHandEvent(kLaunchEvent, kLaunchPending);
        // The state tells whether the launch was taken. If so, the look and the release below
        // belong to an aim that is over.
        if (state != kAiming) return;
    }
    FollowLaunchLook();
    if ((ReleaseArmed && InSubjectiveView()) || !AimHeld()) SendHandEvent(5, 0);
}

void CHeroLaunchHandBase::FollowLaunchLook() {
    CHeroAimLayer* aim = AimLayer();
    if (!aim) return;
    // He looks ahead as far as his aim point lies (counted level), else 5 m; the height follows the
    // path's rise, so that the view frames where the object will go.
    const Vec4 at = HeroPosition(), forward = HeroWorld().r[2];
    float distance = kLookDistance;
    // A w of 0 marks an aim point that is not set, as EnterLaunchView leaves it. A point 6 m away
    // in x and 8 m in z gives a distance of 10 m.
    if (aim->aimPoint.w != 0.0f) {
        const float dx = aim->aimPoint.x - at.x, dz = aim->aimPoint.z - at.z;
        distance = std::sqrt(dx * dx + dz * dz);
    }
    Vec4 look{at.x + forward.x * distance, at.y + forward.y * distance, at.z + forward.z * distance, 1.0f};
    const CObjectHurledBehavior* hurled = FindHurledBehavior(HeldInventoryObject());
    if (hurled && hurled->IsLocked())
        look = hurled->lockTarget;
    else
        look.y = LaunchLookHeight(LaunchFrameNow.r[3], LaunchVelocityNow, look, forward, kGravity);
    aim->FollowLookPoint(look);
}

void CHeroLaunchHandBase::EnterLaunchView() {
    // The aim's own video setup, the one in force kept to be given back (none given clears it).
    SavedVideoSetup = CurrentVideoSetup();
    // The flag, not the pointer, says whether there is something to give back, so a null setup can
    // be restored too.
    VideoSetupSaved = 1;
    SetCurrentVideoSetup(LaunchVideoSetup);
    VoskarEntity* hero = Hero();
    CHeroAimLayer* aim = AimLayer();
    if (!hero || !aim) return;
    RaiseViewLimits();
    // The launch view: the aim layer's camera moves by the offset, aims afresh and takes this hand's view.
    aim->cameraOffset = SubjectiveViewCamOffset;
    aim->aimPoint = {0, 0, 0, 0};
    aim->ComputeAimFrame(true);
    hero->heroFlags |= kHeroLaunchView;
    SavedViewContext = aim->context;
    SavedViewValid = 1;
    aim->SetSubjectiveViewContext(SubjectiveViewContext);
    if (g_GameConfig.Debug.LogHeroStates) {
        char code[5];
        ObjectLog().Message("Hero hand %s: launch view, camera offset (%.2f, %.2f, %.2f)\n",
                            LaunchCodeText(*this, code), SubjectiveViewCamOffset.x, SubjectiveViewCamOffset.y,
                            SubjectiveViewCamOffset.z);
    }
}

// May run more than once: SavedViewValid lets the context be put back a single time, so a later
// call does not overwrite a newer one.
void CHeroLaunchHandBase::RestoreView() {
    VoskarEntity* hero = Hero();
    if (!hero) return;
    hero->LeaveSubjectiveView(-1.0f);
    hero->heroFlags &= ~kHeroLaunchView;
    CHeroAimLayer* aim = AimLayer();
    if (!SavedViewValid || !aim) return;
    aim->SetSubjectiveViewContext(SavedViewContext);
    SavedViewValid = 0;
    aim->ResetAiming();
}

// Removing the layer may end this behaviour, so Manage makes this call its last step on both
// paths.
void CHeroLaunchHandBase::HandBack() {
    // The object has flown: the hand empties at once when it is gone, else once this frame is over.
    VoskarEntity* hero = Hero();
    if (hero && !Held())
        hero->SetLayerBehavior(layerSlot, nullptr, -1, nullptr);
    else
        handFlags |= kFinishMark;
}

void CHeroLaunchHandBase::LeaveState(int32_t old, int32_t next) {
    // The view stays through the launch and goes back once it is over (or the aim is given up).
    if ((old == kAiming && next != kLaunching) || old == kLaunching) RestoreView();
    // The video setup belongs to the aim alone and goes back even when a launch follows, unlike
    // the view.
    if (old == kAiming) {
        ReleaseArmed = 0;
        if (VideoSetupSaved) SetCurrentVideoSetup(SavedVideoSetup);
        VideoSetupSaved = 0;
        SavedVideoSetup = nullptr;
    }
    CHeroHandBehavior::LeaveState(old, next);
}

void CHeroLaunchHandBase::ResetHandState() {
    ReleaseArmed = 0;
    CHeroHandBehavior::ResetHandState();
}

// Raises the two values and does not lower them: 0.5 against a table value of 0.8 becomes 0.8,
// against 0.3 it stays. A pair the table lacks counts as -1, which leaves values from -1 up
// unchanged.
void RaiseToSettingsPair(float& first, float& second, int32_t pair) {
    const CGlobalSettingsTable& table = g_GlobalSettingsTable;
    const bool has = table.Has(pair);
    first = std::max(first, has ? table.First(pair) : -1.0f);
    second = std::max(second, has ? table.Second(pair) : -1.0f);
}

void CHeroLaunchHandBase::RaiseViewLimits() {
    if (VoskarEntity* hero = Hero()) RaiseToSettingsPair(hero->hitPeakA, hero->hitPeakB, kViewLimitPair);
}

// ---- The world ------------------------------------------------------------------------------------------

bool CHeroLaunchHandBase::InSubjectiveView() const {
    const VoskarEntity* hero = Hero();
    return hero && (hero->heroFlags & kHeroSubjectiveView);
}

CHeroAimLayer* CHeroLaunchHandBase::AimLayer() const {
    const VoskarEntity* hero = Hero();
    return hero ? dynamic_cast<CHeroAimLayer*>(hero->GetLayerBehavior(0)) : nullptr;
}

Vec4 CHeroLaunchHandBase::HeroPosition() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
}

float CHeroLaunchHandBase::AimPitch() const {
    const CHeroAimLayer* aim = AimLayer();
    return aim ? aim->GetAimPitch() : 0.0f;
}

float CHeroLaunchHandBase::AimPitchLimit() const {
    const CHeroAimLayer* aim = AimLayer();
    if (!aim) return 0.0f;
    const CSubjectiveViewContext& block = aim->Block();
    switch (block.handling) {
        case kSubjectiveHandlingAngles:
            return block.limits[3];
        case kSubjectiveHandlingCone:
            return block.limits[1];
        default:
            // A view the player does not turn has no pitch limit: the launch keeps its full charge.
            return 0.0f;
    }
}

Mat44 CHeroLaunchHandBase::HeroWorld() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->worldMatrix : kMat44Identity;
}

Vec4 CHeroLaunchHandBase::PelvisPosition() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return {0, 0, 0, 1};
    return hero->GetBoneWorldMatrix(hero->BoneIndexOfId(hero->setup.bones[kHeroBonePelvis]), false).r[3];
}

bool CHeroLaunchHandBase::LaunchPressed() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->IsLaunchPressed();
}

bool CHeroLaunchHandBase::AimHeld() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->inputConfig && hero->IsHandleHeld();
}

// The order matters: the object leaves the hand entry and the pockets, is placed at the start
// point, gets its motion and is let go last, because HeldInventoryObject reads what the hand still
// holds.
void CHeroLaunchHandBase::LaunchHeld(const Vec4& origin, const Vec4& velocity) {
    CInventoryObject* object = HeldInventoryObject();
    VoskarEntity* hero = Hero();
    if (!object || !hero) return;
    char code[5];
    ObjectLog().Message(
        "Hero hand %s: launched %s from (%.2f, %.2f, %.2f) at (%.2f, %.2f, %.2f), charge %.2f\n",
        LaunchCodeText(*this, code), object->actorName ? object->actorName : "?", origin.x, origin.y,
        origin.z, velocity.x, velocity.y, velocity.z, LaunchChargeNow);
    if (g_GameConfig.Debug.LogHeroStates) {
        if (PreviewHit)
            ObjectLog().Message("Hero hand %s: path preview lands at (%.2f, %.2f, %.2f) after %.2f s\n",
                                LaunchCodeText(*this, code), PreviewPoint.x, PreviewPoint.y, PreviewPoint.z,
                                PreviewTime);
        else
            ObjectLog().Message("Hero hand %s: path preview lands nowhere within %.2f s\n",
                                LaunchCodeText(*this, code), PreviewTime);
    }
    // It leaves the hand and the pockets for the world; its hurled behaviour flies it along the launch's
    // path, or, for an object without one, its static behaviour lets its body fly with the launch.
    if (hero->heldObjects) hero->heldObjects->UpdateHandEntryFor(object, 0, true);
    // RemoveObject serves an object that lies in a pocket; one held without a pocket goes through
    // DropObject.
    if (CHeroInventory* inventory = TheHeroInventory()) {
        if (inventory->GetPocketOf(object) != kNoPocket)
            inventory->RemoveObject(object, 0);
        else
            inventory->DropObject(object);
    }
    Mat44 at = object->worldMatrix;
    at.r[3] = {origin.x, origin.y, origin.z, 1.0f};
    object->SetMatrix(at, true);
    oxPhysController* body = GetAttachedObjectIfKind0(*object);
    if (CObjectHurledBehavior* hurled = FindHurledBehavior(object)) {
        // A throw locked while he aimed keeps its locked arc.
        if (!hurled->IsLocked()) hurled->SetBallisticLaunch(origin, velocity);
        // The preview sets the same exemption, so the path shown and the flight treat the thrower
        // alike.
        hurled->exemptEntity = hero;
        // The behaviour is switched once the launch is set up, so it starts with its path in
        // place.
        object->SetBehaviorByCode(object->GetAltHandBehaviorCode(), -1);
    } else if (body) {
        body->SetLinearVelocity({velocity.x, velocity.y, velocity.z, 0});
        body->WakeUp();
        if (auto* controller = dynamic_cast<CCharacterPhysController*>(GetAttachedObjectIfKind2(*hero)))
            ResolvePhysHashToEntity(body, 0, controller);
    } else {
        ObjectLog().Message("Hero hand %s: %s has no body to fly\n", LaunchCodeText(*this, code),
                            object->actorName ? object->actorName : "?");
    }
    SetHeldObject(nullptr);
}

void CHeroLaunchHandBase::PreviewPath(const Vec4& origin, const Vec4& velocity) {
    CObjectHurledBehavior* hurled = FindHurledBehavior(HeldInventoryObject());
    // Cleared before the early return, so an object without a hurled behaviour shows no hit from
    // an older preview.
    PreviewHit = 0;
    if (!hurled) return;
    // The same path the throw will fly, predicted from its start: the held object and he himself are not
    // in its way.
    const bool wasLocked = hurled->IsLocked();
    // The old lock is noted before SetBallisticLaunch sets the throw up anew: it limits the new
    // search and keeps the log to changes of target.
    const CEntity* lockedOn = wasLocked ? hurled->lockPoint.Entity() : nullptr;
    hurled->SetBallisticLaunch(origin, velocity);
    hurled->exemptEntity = Hero();
    // A lock takes the place of the free path just set. When no point is found, that free path is
    // what the preview follows.
    if (LockLaunch(hurled, origin, wasLocked, hurled->lockTime) && g_GameConfig.Debug.LogHeroStates &&
        (!wasLocked || hurled->lockPoint.Entity() != lockedOn)) {
        char code[5];
        const auto* on = dynamic_cast<const CActorEntity*>(hurled->lockPoint.Entity());
        ObjectLog().Message("Hero hand %s: throw locked on %s at (%.2f, %.2f, %.2f), arc %.2f s\n",
                            LaunchCodeText(*this, code), on && on->actorName ? on->actorName : "?",
                            hurled->lockTarget.x, hurled->lockTarget.y, hurled->lockTarget.z,
                            hurled->lockTime);
    }
    hurled->UpdatePathPreview(0.0f);
    PreviewHit = hurled->lastPreview.hit ? 1 : 0;
    PreviewPoint = hurled->lastPreview.point;
    PreviewTime = hurled->lastPreviewEnd;
}

bool CHeroLaunchHandBase::LockLaunch(CObjectHurledBehavior* hurled, const Vec4& origin, bool wasLocked,
                                     float lastLockTime) {
    if (!UseLock || !hurled || !InSubjectiveView()) return false;
    Mat44 launch = HeroWorld();
    launch.r[3] = {origin.x, origin.y, origin.z, 1.0f};
    // A lock already held is kept only by a point met no later than its arc reaches.
    const float limit = wasLocked ? lastLockTime : FLT_MAX;
    CHotPointHandle found;
    if (!FindLockPoint(launch, hurled->startVelocity, limit, hurled->Gravity(), found)) return false;
    Mat44 at;
    if (!LockPointMatrix(found, at)) return false;
    // The lock point is passed on as an offset from the start: a point at (3, 1, 7) with the start
    // at (1, 1, 2) gives (2, 0, 5).
    const Vec4 offset{at.r[3].x - origin.x, at.r[3].y - origin.y, at.r[3].z - origin.z, 0.0f};
    return hurled->SetLockedLaunch(offset, origin, LaunchLockAmplitude, &found, false, LaunchMaxLockTime,
                                   LaunchLockMatchRatio, true);
}

bool CHeroLaunchHandBase::FindLockPoint(const Mat44& launch, const Vec4& velocity, float timeLimit,
                                        const Vec4& gravity, CHotPointHandle& found) {
    lockSearch.context.gravity = gravity;
    lockSearch.Setup(launch, velocity, timeLimit);
    lockSearch.query.attributeMask = kLockAttributeMask;
    lockSearch.query.results = {kHotPointSearchCapacity, 0, lockSearch.handles};
    const bool hit =
        g_CompEntHotPointManager.Query(0, lockSearch.query) && lockSearch.query.results.count > 0;
    // The first result is copied out before the handles are released below; the other way round
    // the caller would get a released handle.
    if (hit) CHotPointHandle::Assign(found, lockSearch.query.results.data[0]);
    // The handles hold weak references: none is kept past the frame.
    for (CHotPointHandle& handle : lockSearch.handles)
        handle.Release();
    lockSearch.query.results.count = 0;
    return hit;
}

bool CHeroLaunchHandBase::LockPointMatrix(const CHotPointHandle& point, Mat44& out) const {
    return CHotPointHandle::GetPosition(point, out);
}

const void* CHeroLaunchHandBase::CurrentVideoSetup() const {
    return CameraVideoSetups().Active();
}

void CHeroLaunchHandBase::SetCurrentVideoSetup(const void* setup) {
    CameraVideoSetups().SetActive(setup, 0.0f);
}

bool CHeroLaunchHandBase::OtherHandHoldsFirearm() const {
    const CHeroHandBehavior* other = GetOtherHandBehavior();
    const auto* object = other ? dynamic_cast<const CInventoryObject*>(other->Held()) : nullptr;
    // The class test is needed because type numbers repeat between kinds: type 2 is accepted here,
    // and the container hand uses type 2 for bottles.
    if (!object || !object->IsKindOf(MakeClassCode("AOWP"))) return false;
    return object->objectType == 2 || object->objectType == 14 || object->objectType == 28;
}

void CHeroLaunchHandBase::ApplyLockCamera() {
    if (GameCamera()) ApplyHeroCameraFollowConfig(&LockCamConfig);
}

void CHeroLaunchHandBase::FollowLaunched(CEntity* object, bool handOn) {
    VoskarEntity* hero = Hero();
    if (!hero || !object) return;
    hero->SetLaunchCameraTarget(object, handOn);
    if (g_GameConfig.Debug.LogHeroStates) {
        char code[5];
        const auto* actor = dynamic_cast<const CActorEntity*>(object);
        ObjectLog().Message("Hero hand %s: the camera follows %s%s\n", LaunchCodeText(*this, code),
                            actor && actor->actorName ? actor->actorName : "?",
                            handOn ? ", the other hand carries on" : "");
    }
}

CInventoryObject* CHeroLaunchHandBase::HeldInventoryObject() const {
    return dynamic_cast<CInventoryObject*>(Held());
}

void CHeroLaunchHandBase::DiscardHeld() {
    CInventoryObject* object = HeldInventoryObject();
    if (!object) return;
    if (CHeroInventory* inventory = TheHeroInventory()) inventory->RemoveObject(object, 2);
    VoskarEntity* hero = Hero();
    if (hero && hero->heldObjects) hero->heldObjects->UpdateHandEntryFor(object, 0, true);
    oxPhysController* body = GetAttachedObjectIfKind0(*object);
    if (!body || !hero) return;
    const float mass = body->GetMass();
    if (mass > 0.0f) {
        // The toss is an impulse over the frame step: the body's velocity changes by impulse x step / mass.
        const Vec4 impulse = DiscardImpulse(mass, hero->worldMatrix.r[0], hero->worldMatrix.r[2]);
        // The mass cancels out: the impulse holds mass times 100 and is divided by the mass here.
        // With a step of 0.02 s and unit axes, the speed along each of the two axes grows by 50 x
        // 0.02 = 1.
        const float scale = GameFrameTime() / mass;
        Vec4 velocity{};
        body->GetLinearVelocity(velocity);
        body->SetLinearVelocity({velocity.x + impulse.x * scale, velocity.y + impulse.y * scale,
                                 velocity.z + impulse.z * scale, 0});
        body->WakeUp();
    }
    if (auto* controller = dynamic_cast<CCharacterPhysController*>(GetAttachedObjectIfKind2(*hero)))
        ResolvePhysHashToEntity(body, 0, controller);
}

// Pocket numbers serve as array indices, so kInventoryPockets must not exceed 12. An empty pocket
// becomes a default entry and keeps its place, as RequestTakePocket needs the pocket's number.
bool CHeroLaunchHandBase::ReadPockets(CRefillEntry (&pockets)[12]) const {
    const CHeroInventory* inventory = TheHeroInventory();
    if (!inventory) return false;
    for (int32_t p = 0; p < kInventoryPockets; ++p) {
        const CInventoryObject* object = inventory->PocketObject(p);
        pockets[p] = object ? CRefillEntry{object->objectType, object->subType} : CRefillEntry{};
    }
    return true;
}

// The layer goes at once when the hand has no inventory object or one whose hand is 2. Otherwise
// the finish mark leaves the removal for later.
void CHeroLaunchHandBase::EmptyHand() {
    CInventoryObject* object = HeldInventoryObject();
    VoskarEntity* hero = Hero();
    if ((!object || object->hand == 2) && hero)
        hero->SetLayerBehavior(layerSlot, nullptr, -1, Held());
    else
        handFlags |= kFinishMark;
}

void CHeroLaunchHandBase::RequestTakePocket(int32_t pocket) {
    CHeroInventory* inventory = TheHeroInventory();
    if (!inventory) return;
    // The pocket is looked up again, so one that has become empty in between asks for nothing.
    if (CInventoryObject* object = inventory->PocketObject(pocket))
        inventory->RequestTakeItem(object, nullptr);
}

// The pocket is chosen before the hand is emptied, and the take is asked for afterwards. Without
// an inventory the hand stays as it is; with no match it is emptied and nothing is asked for.
void CHeroLaunchHandBase::Refill(const CRefillEntry* filter, int32_t filterCount) {
    CRefillEntry pockets[12];
    if (!ReadPockets(pockets)) return;
    const int32_t chosen = ChooseRefillPocket(pockets, 12, filter, filterCount);
    EmptyHand();
    if (chosen >= 0) RequestTakePocket(chosen);
}
