/*
 * Runs the hero's hand while it holds a firearm, from the use event through aiming and firing to
 * reloading. Hand events set a request and a state, Manage then moves the states on, and entering
 * a firing state calls Shoot. A shot asked for outside the subjective view waits in shotDelay
 * until the view is reached. The lock target and the forced aim are cleared at each Manage and
 * filled again by the search. The automatic class reuses these states and adds random shake
 * weights and a release that waits for the burst.
 */
#include "game/hero/hands/weapons/weapon_behavior.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/subjective_camera.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/tools/weapons/weapon_object.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kDegToRad = 0.01745329252f;
constexpr float kHalfPi = 1.57079632679f;
constexpr uint64_t kRowTag = 0x8000000000000000ull;
// Input actions of the two hands' use buttons; UseHeld picks one by the hand the object sits in.
constexpr int32_t kUseRightObject = 64;
constexpr int32_t kUseLeftObject = 63;
constexpr const char* kAutoLockVariable = "$_RightBlendInAutoLock";
constexpr const char* kWeaponEmptyVariable = "$_WeaponEmpty";

constexpr CActorBehaviorStateRecord WeaponRow(uint64_t wordA, uint64_t wordB, int64_t id) {
    return {{wordA, wordB | kRowTag}, id};
}

// One table serves all three weapon classes. The row index is the state number, so rows may not be
// moved without the state constants. It is filled once, on the main thread, with the own rows
// written over the common ones.
const CActorBehaviorStateRecord* WeaponStates() {
    static CActorBehaviorStateRecord states[CHeroWeaponBehavior::kStateCount] = {};
    static bool filled = false;
    if (!filled) {
        for (int32_t i = 0; i < CHeroHandBehavior::kCommonStates; ++i)
            states[i] = CHeroHandBehavior::kCommonStateRecords[i];
        states[2] = WeaponRow(0, 0x00288007, 4700);
        states[10] = WeaponRow(0, 0x00088050, 4703);
        states[11] = WeaponRow(0, 0x000007e8, 4704);
        states[12] = WeaponRow(0, 0x00088050, 4701);
        states[13] = WeaponRow(0x4000000000000002ull, 0x00288007, 4701);
        states[14] = WeaponRow(0x4000000000000001ull, 0x000007e8, 4702);
        states[15] = WeaponRow(0, 0x00080040, 4706);
        states[16] = WeaponRow(0, 0x00000058, 4705);
        filled = true;
    }
    return states;
}

// Null at each missing step: no object, no contents, or no ammunition box among them. The static
// cast rests on FindByType having been asked for that very content type.
CAmmoBoxContent* BoxOf(CInventoryObject* object) {
    CObjectContent* content =
        object && object->contents ? object->contents->FindByType(ECONTENT_TYPE_AmmoBox) : nullptr;
    return content ? static_cast<CAmmoBoxContent*>(content) : nullptr;
}

// Sends the action itself first and, when `info` is set, a second message with the same action.
// The empty click passes false, so the weapon gets the action without the second message.
void TellWeapon(VoskarEntity* hero, CEntity* weapon, int32_t action, bool info) {
    if (!weapon) return;
    CMsgAHPA perform(action);
    perform.Send(hero, weapon);
    if (!info) return;
    CMsgActInfoHeroAction told(action);
    told.Send(hero, weapon);
}

// A weapon whose data gives it no taken behaviour ("WPTK") has nothing to pace its shots: the hand fires
// the bullet it asked for itself, the shot cast along the weapon's shot ray, fired, and its cartridge spent.
void FireOneBullet(CWeaponObject& weapon) {
    if (weapon.RunningBehaviorCode() == MakeClassCode("WPTK")) return;
    CAmmoContent* ammo = weapon.Ammo();
    // With no cartridge left nothing is cast or fired, though Shoot still marks the shot as made.
    if (!ammo || ammo->GetUnitCount() < 1) return;
    Vec4 origin, direction;
    weapon.GetShotRay(false, origin, direction);
    // The cast fills shotQuery, which the log line below reads, and later GetShotDistance and
    // GetWeaponAim. It therefore has to come before all of them.
    weapon.CastShot(weapon.shotQuery, origin, direction);
    const CShotQuery& shot = weapon.shotQuery;
    const auto* struck = shot.hasPrimary ? dynamic_cast<const CActorEntity*>(shot.primaryEntity) : nullptr;
    ObjectLog().Message(
        "Weapon %s: shot from (%.2f, %.2f, %.2f) along (%.2f, %.2f, %.2f), %s %s at (%.2f, %.2f, %.2f)\n",
        weapon.actorName ? weapon.actorName : "?", origin.x, origin.y, origin.z, direction.x, direction.y,
        direction.z, shot.hasPrimary ? "hit" : "missed",
        struck && struck->actorName ? struck->actorName : "-", shot.primaryPoint.x, shot.primaryPoint.y,
        shot.primaryPoint.z);
    weapon.Fire();
    // The cartridge is spent here, one per call, after the weapon has fired.
    ammo->RemoveUnits(1);
}

}  // namespace

// ---- Records ----------------------------------------------------------------------------------------------

void CLockFrustumData::Read(const oxXMBNode& node) {
    // The fallback values apply field by field to a node that is there but incomplete. Distances
    // stay as read, while the two angles turn from degrees into radians: 15 becomes about 0.2618.
    originDistance = XmbReadFloat(node, "OriginDistance", 2.0f);
    nearDistance = XmbReadFloat(node, "NearDistance", 3.0f);
    farDistance = XmbReadFloat(node, "FarDistance", 12.0f);
    verticalFov = XmbReadFloat(node, "VerticalFov", 15.0f) * kDegToRad;
    horizontalFov = XmbReadFloat(node, "HorizontalFov", 15.0f) * kDegToRad;
}

// Turns the pitch from eye to target into a blend between 0 and 1: straight down is 0, level is
// 0.5, straight up is 1. A unit direction with y = 0.5 has a pitch of 0.5236; times 2/pi that is
// 0.3333, plus 1 and halved it is 0.6667.
float AutoLockBlendFor(const Vec4& eye, const Vec4& target, const Vec4& fallback) {
    Vec4 d = Vec4SubXYZ(target, eye);
    const float length = std::sqrt(Vec4DotXYZ(d, d));
    if (length > 1e-4f) {
        d = Vec4Scale(d, 1.0f / length);
    } else {
        // Eye and target coincide, so there is no direction between them. The fallback is used
        // instead, and if that has no length either, the z axis, which gives the level blend of
        // 0.5.
        const float f = std::sqrt(Vec4DotXYZ(fallback, fallback));
        d = f > 1e-6f ? Vec4Scale(fallback, 1.0f / f) : Vec4{0, 0, 1, 0};
    }
    float angle;
    // Rounding can push y slightly past 1 even after scaling, and asin would then return NaN and
    // spoil the animation variable.
    if (d.y >= 1.0f)
        angle = kHalfPi;
    else if (d.y <= -1.0f)
        angle = -kHalfPi;
    else
        angle = std::asin(d.y);
    return (angle * (2.0f / 3.14159265359f) + 1.0f) * 0.5f;
}

// ---- Classes ----------------------------------------------------------------------------------------------

CBehaviorClassDesc CHeroWeaponBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLWP"),
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroWeaponBehavior),
    .factory = &ConstructIn<CBehavior, CHeroWeaponBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};
// The same C++ class and table under a second code, with the first descriptor as its parent;
// behaviour differs only through the data loaded for it.
CBehaviorClassDesc CHeroWeaponBehavior::s_DeagleClass = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLDE"),
    .defaultStartState = 1,
    .parent = &CHeroWeaponBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroWeaponBehavior),
    .factory = &ConstructIn<CBehavior, CHeroWeaponBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};
CBehaviorClassDesc CHeroAutoWeaponBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLUZ"),
    .defaultStartState = 1,
    .parent = &CHeroWeaponBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroAutoWeaponBehavior),
    .factory = &ConstructIn<CBehavior, CHeroAutoWeaponBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterHeroWeaponBehaviors() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CBehaviorClassDesc* desc : {&CHeroWeaponBehavior::s_ClassDesc, &CHeroWeaponBehavior::s_DeagleClass,
                                     &CHeroAutoWeaponBehavior::s_ClassDesc}) {
        // The table is attached before the class is registered, so a descriptor is complete when
        // the registry gets it.
        desc->stateTable = WeaponStates();
        RegisterBehaviorClass(*desc);
    }
}

// ---- Data and life ----------------------------------------------------------------------------------------

void CHeroWeaponBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CHeroHandBehavior::Load(owner, node);
    // A missing entry switches the lock on; any number other than 0 counts as 1.
    useLock = XmbReadInt(node, "UseLock", 1) != 0 ? 1 : 0;
    // Both records are reset first, so a node without one of the frustum children gets the
    // record's own initial values and not those of an earlier Load.
    firstViewFrustum = CLockFrustumData();
    thirdViewFrustum = CLockFrustumData();
    if (node.FindChild("FirstViewLockFrustumData") >= 0)
        firstViewFrustum.Read(node.GetChildByName("FirstViewLockFrustumData"));
    if (node.FindChild("ThirdViewLockFrustumData") >= 0)
        thirdViewFrustum.Read(node.GetChildByName("ThirdViewLockFrustumData"));
    delayBeforeShoot = XmbReadFloat(node, "DelayBeforeShootInFPS", 0.1f);
    lockTarget.Reset();
    lockTargetIndex = -1;
}

// Hands the frustum to the search as it is; Read has already turned the angles into radians. It
// must run again whenever the frustum data changes, since the search is configured from a
// parameter record built here.
void CHeroWeaponBehavior::ConfigureLockSearch(CHotPointViewSearch& search, const CLockFrustumData& data) {
    CHotPointViewParams params;
    params.OriginDistance = data.originDistance;
    params.NearDistance = data.nearDistance;
    params.FarDistance = data.farDistance;
    params.VerticalFov = data.verticalFov;
    params.HorizontalFov = data.horizontalFov;
    search.Configure(params);
    // A point behind a wall is no target.
    search.filterContext.lineOfSight = true;
}

void CHeroWeaponBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroHandBehavior::Init();
    // Keeps the low 32 bits of the name's 64-bit hash, the form in which HeadBoneMatrix looks the
    // bone up.
    headBoneId = static_cast<uint32_t>(HashName64("CAM_subj_head"));
    // A point 0.01 down the head bone's y axis, with w = 1 so that the bone's position is added
    // when it is transformed. SearchLockTarget uses it twice: as the origin and, through its
    // direction from the head, as the line of sight.
    lockOriginOffset = {0.0f, -0.01f, 0.0f, 1.0f};
    orientLockOnHead = 1;
    ConfigureLockSearch(firstViewSearch, firstViewFrustum);
    ConfigureLockSearch(thirdViewSearch, thirdViewFrustum);
    searchInUse = &firstViewSearch;
}

void CHeroWeaponBehavior::ResetHandState() {
    shotFired = 0;
    waitingForView = 0;
    // A negative delay means that no shot is waiting; UpdatePreShot fires only on a negative
    // value, so 0 would not do here.
    shotDelay = -1.0f;
    PendingHandRequest = 0;
    lockTarget.Reset();
    lockTargetIndex = -1;
    lockedHotPoint = 0;
    shotDirectionUpdated = 0;
    CHeroHandBehavior::ResetHandState();
}

void CHeroWeaponBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroHandBehavior::Begin(previous, startState, arguments);
}

void CHeroWeaponBehavior::SetHeldObject(CEntity* object) {
    CHeroHandBehavior::SetHeldObject(object);
    // A weapon taken into the hand aims at nothing until the lock gives it a target.
    if (CWeaponObject* weapon = Weapon()) weapon->aimOverride = false;
}

// Null for an empty hand and for a held object that is no weapon, so callers have to test it each
// time.
CWeaponObject* CHeroWeaponBehavior::Weapon() const {
    return dynamic_cast<CWeaponObject*>(Held());
}

// ---- What the behaviour reads ---------------------------------------------------------------------------

bool CHeroWeaponBehavior::InView() const {
    const VoskarEntity* hero = Hero();
    return hero && (hero->heroFlags & kHeroSubjectiveView);
}

bool CHeroWeaponBehavior::SubjectiveCameraQueued() const {
    const CSubjectiveCamera* camera = SubjectiveCamera();
    return camera && g_CameraManager.IsCameraQueued(camera);
}

bool CHeroWeaponBehavior::SubjectiveCameraFrame(Mat44& out) const {
    const CSubjectiveCamera* camera = SubjectiveCamera();
    // Asks for the current camera, while SubjectiveCameraQueued asks for a queued one; the two can
    // differ. `out` is left alone on false.
    if (!camera || !g_CameraManager.IsCameraCurrent(camera)) return false;
    out = camera->worldMatrix;
    return true;
}

bool CHeroWeaponBehavior::UseHeld() const {
    const VoskarEntity* hero = Hero();
    if (!hero || !hero->inputConfig) return false;
    // The hand tells its side by comparing its object with entry 0. Without the test of Held(), an
    // empty hand would match an empty entry and read the left button; as it is, it reads the right
    // one.
    const bool left = hero->heldObjects && Held() && hero->heldObjects->Entry(0) == Held();
    return hero->inputConfig->GetAction(left ? kUseLeftObject : kUseRightObject).IsDown();
}

CInventoryObject* CHeroWeaponBehavior::FindAmmoBox(CWeaponObject* weapon) const {
    CHeroInventory* inventory = TheHeroInventory();
    // The inventory calls IsAmmoBoxFor on its objects with the weapon as context, so that function
    // decides which box is picked.
    return inventory && weapon ? inventory->FindPocket(&IsAmmoBoxFor, weapon) : nullptr;
}

void CHeroWeaponBehavior::RemoveAmmoBox(CInventoryObject* box) {
    if (CHeroInventory* inventory = TheHeroInventory()) inventory->RemoveObject(box, 1);
}

void CHeroWeaponBehavior::AskForView() {
    // Only a flag is raised here. The view comes later, if at all, which is why the shot has to
    // wait in the ready state.
    if (VoskarEntity* hero = Hero()) hero->heroFlags |= kViewAsked;
}

bool CHeroWeaponBehavior::InfiniteAmmo() const {
    return g_GameConfig.Cheat.InfiniteAmmo;
}

float CHeroWeaponBehavior::FrameTime() const {
    return GameFrameTime();
}

bool CHeroWeaponBehavior::ScreenBlocksPlay() const {
    return false;
}

CEntity* CHeroWeaponBehavior::HeroLockTarget() const {
    // The lock target is a hot point the lock search finds; the search asks no hot point searcher yet, so
    // the hero never has one.
    return nullptr;
}

Mat44 CHeroWeaponBehavior::HeadBoneMatrix() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return kMat44Identity;
    Mat44 bone = kMat44Identity;
    const CAnimPlayer* player = hero->Player();
    if (player && player->matrices && player->skeleton) {
        uint32_t index = FindBoneIndexOrZero(player->skeleton, headBoneId);
        // An index beyond the player's bones falls back to bone 0, so the matrix array is not read
        // past its end.
        if (index >= player->BoneCount()) index = 0;
        bone = player->matrices[index];
    }
    // The bone matrix is relative to the hero, so it is multiplied by his world matrix on the
    // right.
    Mat44 world = Mat44Mul(bone, hero->worldMatrix);
    // Takes any scale out of the three axes, so that lockOriginOffset keeps its length in the
    // world. An axis of almost no length is left as it is to avoid dividing by it.
    for (int32_t i = 0; i < 3; ++i) {
        const float length = std::sqrt(Vec4DotXYZ(world.r[i], world.r[i]));
        if (length > 1e-6f) world.r[i] = Vec4Scale(world.r[i], 1.0f / length);
    }
    return world;
}

void CHeroWeaponBehavior::SetAnimVariable(const char* name, float value) {
    if (CActorAnimDriver* driver = OwnerDriver()) driver->SetFrameFloat(name, value);
}

// ---- Queries ----------------------------------------------------------------------------------------------

bool CHeroWeaponBehavior::IsLockActive() const {
    // The hero's aim disturbance has no effect yet, so it never holds the lock off.
    return (InputOptionFlags() & (kOptionPadInUse | kOptionJoystickInUse)) != 0 && useLock;
}

// 0 stands for no distance at all: no weapon, no hit, or a hit without an entity. The value comes
// from the last cast shot and is not measured afresh.
float CHeroWeaponBehavior::GetShotDistance() const {
    const CWeaponObject* weapon = Weapon();
    if (!weapon || !weapon->shotQuery.hasPrimary || !weapon->shotQuery.primaryEntity) return 0.0f;
    const Vec4 d = Vec4SubXYZ(weapon->shotQuery.primaryPoint, weapon->shotQuery.origin);
    return std::sqrt(Vec4DotXYZ(d, d));
}

// Answers true even without a weapon; callers have to look at `aimed` and `lockFound`. The first
// comes from the last cast, the second from the latest lock search.
bool CHeroWeaponBehavior::GetWeaponAim(CEntity*& aimed, float& distance, bool& lockFound) const {
    const CWeaponObject* weapon = Weapon();
    aimed = weapon && weapon->shotQuery.hasPrimary ? weapon->shotQuery.primaryEntity : nullptr;
    distance = GetShotDistance();
    lockFound = lockTarget.value != nullptr;
    return true;
}

bool CHeroWeaponBehavior::IsUseReleased() const {
    const CHeroHandBehavior* other = GetOtherHandBehavior();
    // While the other hand has a request pending, the button counts as still held, so a firing
    // state does not end because of a release in that time.
    if (other && other->PendingHandRequest != 0) return false;
    return !UseHeld();
}

float CHeroWeaponBehavior::GetAutoLockBlend(const Vec4& target) const {
    const VoskarEntity* hero = Hero();
    // Without a hero the blend is the level one.
    if (!hero) return 0.5f;
    Mat44 camera;
    Vec4 eye;
    if (InView() && SubjectiveCameraFrame(camera))
        eye = camera.r[3];
    else
        eye = {hero->worldMatrix.r[3].x, hero->worldMatrix.r[3].y + 1.6f, hero->worldMatrix.r[3].z, 1.0f};
    return AutoLockBlendFor(eye, target, hero->worldMatrix.r[2]);
}

void CHeroWeaponBehavior::SetAutoLockBlend(float blend) {
    SetAnimVariable(kAutoLockVariable, std::clamp(blend, 0.0f, 1.0f));
}

// ---- Events -----------------------------------------------------------------------------------------------

bool CHeroWeaponBehavior::AcceptsHandEvent(int32_t event, uint8_t* flag) {
    switch (event) {
        case 2:
            // With a lock target the use is taken only in the lock aiming state; without one, only
            // while the subjective camera is not queued.
            return HeroLockTarget() ? state == kLockAiming : !SubjectiveCameraQueued();
        case 24: {
            if (InfiniteAmmo()) return true;
            CInventoryObject* box = FindAmmoBox(Weapon());
            // The question has a lasting effect: the box found is kept for Reload, which starts
            // from it when the event follows. A failed search stores null. With infinite
            // ammunition no box is looked for.
            ammoBox.Assign(box);
            return box != nullptr;
        }
        case 25:
            return state == kReloading;
        default:
            return CHeroHandBehavior::AcceptsHandEvent(event, flag);
    }
}

void CHeroWeaponBehavior::OnHandEvent(int32_t event) {
    switch (event) {
        case 2:
            // PendingHandRequest is 1 for a shot, 7 for a reload and 0 when idle. The other hand
            // reads a value other than 0 as busy.
            PendingHandRequest = 1;
            shotDelay = -1.0f;
            waitingForView = 0;
            if (state == kLockAiming && HeroLockTarget()) {
                SetState(kLockFiring);
            } else if (!InView()) {
                // The hero is asked into the subjective view; the shot waits for it.
                shotDelay = delayBeforeShoot;
                // No state is set on this path. ManageState moves from ready to the pre-shot state
                // once the view is there and shotDelay is above 0.
                AskForView();
            } else {
                SetState(kPreShot);
            }
            break;
        case 24:
            // The cartridges are moved here, before the reload take begins; the state only plays
            // it. If nothing could be moved, the request is dropped and the hand goes back to
            // ready.
            if (Reload()) {
                PendingHandRequest = 7;
                SetState(kReloading);
            } else {
                PendingHandRequest = 0;
                SetState(kReady);
            }
            break;
        case 25:
            PendingHandRequest = 0;
            shotFired = 0;
            SetState(InView() ? kReadyInView : kReady);
            break;
        default:
            CHeroHandBehavior::OnHandEvent(event);
            break;
    }
}

// ---- States -----------------------------------------------------------------------------------------------

void CHeroWeaponBehavior::OnStateChanged(int32_t previous, int32_t current) {
    CHeroHandBehavior::OnStateChanged(previous, current);
    if (current != kLockFiring && current != kLockAiming) return;
    if (CEntity* target = HeroLockTarget()) SetAutoLockBlend(GetAutoLockBlend(target->worldMatrix.r[3]));
}

// Sets the stance along with the state: 2 while firing, 1 while aiming, 0 in the states that fall
// to the default and in reloading. Ready leaves it as it was. Update reads it and adds no aiming
// box at 0.
void CHeroWeaponBehavior::EnterState(int32_t next, int32_t old) {
    CHeroHandBehavior::EnterState(next, old);
    VoskarEntity* hero = Hero();
    switch (next) {
        case kFiring:
            // The shot belongs to the entry into the state, so one entry gives one call of Shoot;
            // repeated fire needs the state to be left and entered again.
            Shoot();
            firearmStance = 2;
            break;
        case kLockFiring:
            if (CEntity* target = HeroLockTarget()) {
                lockFire = 1;
                SetAutoLockBlend(GetAutoLockBlend(target->worldMatrix.r[3]));
            }
            Shoot();
            firearmStance = 2;
            break;
        case kReadyInView:
            firearmStance = 1;
            break;
        case kLockAiming:
            if (CEntity* target = HeroLockTarget()) {
                lockFire = 0;
                SetAutoLockBlend(GetAutoLockBlend(target->worldMatrix.r[3]));
            }
            firearmStance = 1;
            break;
        case kReloading: {
            // The start of the reload is 26 in the view and 24 outside it; ManageState sends the
            // matching 27 or 25 at the end.
            const int32_t action = InView() ? 26 : 24;
            TellWeapon(hero, Held(), action, true);
            firearmStance = 0;
            break;
        }
        case kReady:
            break;
        default:
            firearmStance = 0;
            break;
    }
}

void CHeroWeaponBehavior::Shoot() {
    TellWeapon(Hero(), Held(), 2, true);
    // The weapon reads no rumble setting yet, so the pad stays still.
    if (CWeaponObject* weapon = Weapon()) FireOneBullet(*weapon);
    // Set even when no bullet left the weapon. UpdatePreShot reads it to end the series once the
    // button is released.
    shotFired = 1;
}

void CHeroWeaponBehavior::Update() {
    CHeroHandBehavior::Update();
    // The aiming stimulus: a box along the aim ray in the hero's hit list, which the NPCs would read.
    VoskarEntity* hero = Hero();
    CWeaponObject* weapon = Weapon();
    if (!hero || !weapon || firearmStance == 0) return;
    Vec4 origin, direction;
    weapon->GetShotRay(false, origin, direction);
    // A usable aim ray has a length of about 1; a shorter one, such as a zero vector, would give
    // the box no direction.
    if (std::sqrt(Vec4DotXYZ(direction, direction)) <= 0.9f) return;
    // The box reaches from the ray's origin to the weapon's full distance. For a distance of 50
    // its centre lies 25 along the ray and its half length is 25; the cross-section is 0.3 by 0.3.
    const float range = weapon->maxDistance;
    Obb record;
    record.frame = BuildFrameFromAxesRobust(
        {0, 1, 0, 0}, direction,
        Vec4{origin.x + direction.x * range * 0.5f, origin.y + direction.y * range * 0.5f,
             origin.z + direction.z * range * 0.5f, 1.0f},
        true);
    record.halfExtents = {0.15f, 0.15f, range * 0.5f, 0.0f};
    hero->hitGauge.Add(record, 32, 0.2f);
}

void CHeroWeaponBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroHandBehavior::Manage();
    // Lock and forced aim are dropped before the states run, so they last only while a state keeps
    // searching. A state without a search leaves the weapon to aim by itself.
    lockTarget.Reset();
    lockTargetIndex = -1;
    lockedHotPoint = 0;
    CWeaponObject* weapon = Weapon();
    if (weapon) {
        weapon->aimOverride = false;
        weapon->aimOrigin = {0, 0, 0, 0};
        weapon->aimDirection = {0, 0, 0, 0};
    }
    const CAmmoContent* ammo = weapon ? weapon->Ammo() : nullptr;
    // The value is 1 with at least one cartridge in the weapon and 0 with none, without ammunition
    // contents or without a weapon.
    SetAnimVariable(kWeaponEmptyVariable, ammo && ammo->GetUnitCount() > 0 ? 1.0f : 0.0f);
    ManageState();
}

void CHeroWeaponBehavior::ManageState() {
    VoskarEntity* hero = Hero();
    CHeroHandBehavior* other = GetOtherHandBehavior();
    const bool otherFree = !other || other->PendingHandRequest == 0;
    CEntity* target = HeroLockTarget();
    switch (state) {
        case kReady:
            if (IsLockActive()) SearchLockTarget();
            if (target && otherFree) {
                SetState(kLockAiming);
            } else if (!target && InView()) {
                // A delay above 0 means that the shot asked for outside the view is still due, so
                // aiming is skipped in favour of the pre-shot state.
                if (otherFree) SetState(shotDelay > 0.0f ? kPreShot : kReadyInView);
            } else if (!InView()) {
                // Giving up takes two passes. The first one outside the view sets waitingForView;
                // from the next one on, a missing kViewEntering flag cancels the shot. That leaves
                // the hero one pass to answer the request raised by AskForView.
                if (waitingForView && hero && !(hero->heroFlags & kViewEntering)) {
                    // He was not taken into the view: the delayed shot is dropped.
                    shotDelay = -1.0f;
                    waitingForView = 0;
                    PendingHandRequest = 0;
                } else if (!waitingForView && shotDelay > 0.0f) {
                    waitingForView = 1;
                }
            }
            break;
        case kFiring:
            if (IsLockActive()) SearchLockTarget();
            DrawCrosshair();
            UpdateFiring();
            break;
        case kLockFiring:
            if (target) SetAutoLockBlend(GetAutoLockBlend(target->worldMatrix.r[3]));
            if (HandLayerEnded()) {
                PendingHandRequest = 0;
                SetState(kReady);
            }
            break;
        case kPreShot:
            if (IsLockActive()) SearchLockTarget();
            DrawCrosshair();
            UpdatePreShot();
            break;
        case kReadyInView:
            if (IsLockActive()) SearchLockTarget();
            DrawCrosshair();
            // Ready is the way out both when the view is lost and when the other hand becomes
            // busy.
            if (!InView() || (other && other->PendingHandRequest != 0)) SetState(kReady);
            break;
        case kLockAiming:
            if (!target) {
                SetState(kReady);
                break;
            }
            // No rope controller or physics turn of the hero answers here yet: only the blend follows.
            SetAutoLockBlend(GetAutoLockBlend(target->worldMatrix.r[3]));
            break;
        case kEmptyClick:
            if (HandLayerEnded()) ReturnToReady();
            break;
        case kReloading:
            if (HandLayerEnded()) {
                // The state is not changed here: event 25 is accepted only in the reloading state,
                // and its handling then picks ready or ready in view.
                PendingHandRequest = 0;
                TellWeapon(hero, Held(), InView() ? 27 : 25, true);
                // The hero answers the end of the reload.
                SendHandEvent(25, 0);
            }
            break;
        default:
            break;
    }
}

void CHeroWeaponBehavior::UpdatePreShot() {
    // A release ends the series after a shot, or while the delay is still counting in the view.
    // With neither, the release is ignored, so a short tap in the view still gives its one shot.
    if (IsUseReleased() && (shotFired || (InView() && shotDelay > 0.0f))) {
        PendingHandRequest = 0;
        shotFired = 0;
        SetState(InView() ? kReadyInView : kReady);
        return;
    }
    CWeaponObject* weapon = Weapon();
    // The next shot waits for both the hand's take and the weapon's cooldown.
    if (!weapon || !HandLayerEnded() || weapon->cooldown > 0.0f) return;
    if (weapon->IsClipEmpty()) {
        PendingHandRequest = 0;
        // An empty clip first asks for a reload with event 24. If that is refused, as it is when
        // AcceptsHandEvent finds no box, the weapon gets its action without the second message and
        // the empty click plays.
        if (!SendHandEvent(24, 7)) {
            TellWeapon(Hero(), weapon, 2, false);
            heroHandAction = 27;
            TellHeroHandAction(heroHandAction);
            SetState(kEmptyClick);
        }
        return;
    }
    // Outside the view the method stops before the firing step, and the delay is forgotten.
    if (!InView()) {
        shotDelay = -1.0f;
        waitingForView = 0;
        return;
    }
    if (shotDelay > 0.0f) {
        shotDelay -= FrameTime();
        // A finished delay is set to -1 because a value of exactly 0 would pass neither the test
        // above nor the one below, and the shot would never come. With 0.1 and frames of 0.03 the
        // fourth frame reaches -0.02 and fires in that same frame.
        if (shotDelay <= 0.0f) {
            shotDelay = -1.0f;
            waitingForView = 0;
        }
    }
    if (shotDelay < 0.0f) SetState(kFiring);
}

// While the button is held, the hand goes back to the pre-shot state as soon as the cooldown is
// over or the take has ended, and from there into firing again: one shot per round. After a
// release the take plays to its end first.
void CHeroWeaponBehavior::UpdateFiring() {
    if (IsUseReleased()) {
        if (HandLayerEnded()) {
            PendingHandRequest = 0;
            shotFired = 0;
            SetState(InView() ? kReadyInView : kReady);
        }
        return;
    }
    const CWeaponObject* weapon = Weapon();
    if ((weapon && weapon->cooldown <= 0.0f) || HandLayerEnded()) SetState(kPreShot);
}

// PendingHandRequest is not touched, since UpdatePreShot cleared it before starting the empty
// click.
void CHeroWeaponBehavior::ReturnToReady() {
    shotFired = 0;
    SetState(InView() ? kReadyInView : kReady);
}

void CHeroWeaponBehavior::DrawCrosshair() {
    // No debug primitive is drawn by the game yet; the crosshair shows only while the impact laser is off.
}

void CHeroWeaponBehavior::SearchLockTarget() {
    VoskarEntity* hero = Hero();
    CWeaponObject* weapon = Weapon();
    if (!hero) return;
    const Mat44 head = HeadBoneMatrix();
    const Vec4 origin = MatrixTransformPoint(lockOriginOffset, head);
    // The direction of sight is the head's offset as seen in the world, so it turns with the
    // animated head and not just with the body.
    Vec4 forward = Vec4SubXYZ(origin, head.r[3]);
    const float length = std::sqrt(Vec4DotXYZ(forward, forward));
    if (length > 1e-6f) {
        forward = Vec4Scale(forward, 1.0f / length);
    } else {
        // The offset vanished in the world, so its direction within the bone is used, or the z
        // axis if the offset itself is zero.
        const float o = std::sqrt(Vec4DotXYZ(lockOriginOffset, lockOriginOffset));
        forward = o > 1e-6f ? Vec4Scale(Vec4{lockOriginOffset.x, lockOriginOffset.y, lockOriginOffset.z, 0},
                                        1.0f / o)
                            : Vec4{0, 0, 1, 0};
    }
    // The offset's axis of the head bone is taken the way the hero faces: a skeleton whose head bone
    // carries that axis the other way round would otherwise search behind him.
    if (Vec4DotXYZ(forward, hero->worldMatrix.r[2]) < 0.0f) forward = Vec4Scale(forward, -1.0f);
    const Mat44 frame = BuildFrameFromAxesRobust({0, 1, 0, 0}, forward, origin, true);
    FindLockTarget(frame, origin);
    if (!weapon) return;
    // The forced aim: from the origin backwards along the frame's forward axis to the plane through the
    // head whose normal is the hero's forward axis.
    const Vec4 normal = hero->worldMatrix.r[2];
    const Vec4 back = Vec4Scale(frame.r[2], -1.0f);
    const float denominator = Vec4DotXYZ(back, normal);
    Vec4 point = origin;
    // When the aim runs along the plane there is no crossing, and the origin itself is kept as the
    // start.
    if (std::fabs(denominator) > 1e-6f) {
        // Distance along `back` to the plane. With the head at z = 0, the origin at z = 0.01 and
        // both forward axes along z, the denominator is -1 and t = -0.01 / -1 = 0.01, which brings
        // the point back to z = 0.
        const float t = Vec4DotXYZ(Vec4SubXYZ(head.r[3], origin), normal) / denominator;
        point = {origin.x + back.x * t, origin.y + back.y * t, origin.z + back.z * t, 1.0f};
    }
    weapon->aimOrigin = point;
    weapon->aimDirection = {frame.r[2].x, frame.r[2].y, frame.r[2].z, 0.0f};
    // Holds until the next Manage clears it, so a state has to search again in each frame to keep
    // the forced aim.
    weapon->aimOverride = true;
    // The weapon aims at what the search locked (no entity: it keeps the last bone).
    weapon->SetAimTarget(static_cast<CEntity*>(lockTarget.value), lockTargetIndex);
}

void CHeroWeaponBehavior::FindLockTarget(const Mat44& frame, const Vec4& origin) {
    lockTarget.Reset();
    lockTargetIndex = -1;
    CHotPointViewSearch& search = searchInUse ? *searchInUse : firstViewSearch;
    search.Setup(frame, origin, frame);
    // The result list is set up anew for each query: the search's own handle array as storage, its
    // capacity, and a count of 0.
    search.query.results = {kHotPointSearchCapacity, 0, search.handles};
    const CHotPointResults& found = search.query.results;
    if (g_CompEntHotPointManager.Query(kHotPointCollectAll, search.query) && found.count > 0) {
        for (int32_t i = 0; i < found.count; ++i) {
            const CHotPointAttribute* lock = CHotPoint::LookupAttribute(found.data[i], kLockAttributeKind);
            if (lock && lock->valid) {
                // Stored as the index plus 1, so that 0 can go on meaning none: point 0 gives 1.
                // It is the first hit with a valid lock attribute and need not be the point chosen
                // as the target below.
                lockedHotPoint = uint32_t(found.data[i].index + 1);
                break;
            }
        }
        CHotPointHandle best;
        if (g_CompEntHotPointManager.BestInHandles(found, best, search.query.score,
                                                   search.query.scoreContext)) {
            // The entity and point are copied out before the handles are unlinked, as `lockTarget`
            // has to outlive this list.
            lockTarget.Assign(best.Entity());
            lockTargetIndex = best.index;
        }
    }
    // The handles hold weak references: none is kept past the frame.
    CHotPointManager::UnlinkAll(search.query.results);
    search.query.results.count = 0;
    auto* locked = static_cast<CEntity*>(lockTarget.value);
    // Compares with the last reported pair, so a steady lock is logged once. A change of point on
    // the same entity counts as a change, while without a target the index is ignored.
    if (locked != reportedLock.value || (locked && lockTargetIndex != reportedLockIndex)) {
        if (g_GameConfig.Debug.LogHeroStates) {
            const auto code = CodeTextOf(classDesc ? classDesc->code : 0);
            if (locked)
                ObjectLog().Message("Hero %s: lock target %s, point %d\n", code.text,
                                    locked->name ? locked->name : "?", lockTargetIndex);
            else
                ObjectLog().Message("Hero %s: lock target lost\n", code.text);
        }
        // Remembered even with the log switched off, so switching it on later does not report an
        // old lock as new.
        reportedLock.Assign(locked);
        reportedLockIndex = lockTargetIndex;
    }
}

void CHeroWeaponBehavior::PostUpdate() {
    CHeroHandBehavior::PostUpdate();
    // Cleared first, so each early return below leaves the direction marked as not updated.
    shotDirectionUpdated = 0;
    VoskarEntity* hero = Hero();
    CWeaponObject* weapon = Weapon();
    if (!hero || !weapon || state < 0) return;
    const CBehavior* main = hero->GetMainBehavior();
    if (!main || !hero->IsStateInactiveFor(49, 0.0f)) return;
    const CBehaviorStateRecord* record = classDesc ? classDesc->GetStateRecord(state) : nullptr;
    bool ok = record && (record->mask & 0x2);
    // In the view the answer from the record's mask is replaced, not added to: this hand's state
    // must carry the 0x80000 flag, and so must the other hand's if there is one.
    if (InView()) {
        const CHeroHandBehavior* other = GetOtherHandBehavior();
        ok = CurrentStateHasFlags(0x80000) && (!other || other->CurrentStateHasFlags(0x80000));
    }
    // States 0, 1, 3 and 4 are ruled out whatever their flags say, so this test has to follow the
    // view's own.
    if (state == 0 || state == 1 || state == 3 || state == 4) ok = false;
    if (!ok || !main->CurrentStateHasFlags(0x80000) || ScreenBlocksPlay()) return;
    // The shot direction follows the weapon's own aim ray; the lasers may be drawn in this frame only.
    shotDirectionUpdated = 1;
}

bool CHeroWeaponBehavior::Reload() {
    CWeaponObject* weapon = Weapon();
    CAmmoContent* ammo = weapon ? weapon->Ammo() : nullptr;
    if (!ammo) return false;
    if (InfiniteAmmo()) {
        // Fills up in one step without a box: a capacity of 30 with 12 cartridges adds 18. A full
        // weapon adds nothing but still answers true, so the reload take plays.
        const int32_t room = weapon->GetCapacity() - ammo->GetUnitCount();
        if (room > 0)
            ammo->AddUnits(room, ammo->subType == ammo->GetNoneSubType() ? 0 : ammo->subType, nullptr);
        return true;
    }
    // A capacity of 0 or less never counts as full; the loop then ends when the boxes run out or
    // give nothing.
    auto full = [&]() { return weapon->GetCapacity() > 0 && ammo->GetUnitCount() >= weapon->GetCapacity(); };
    bool moved = false;
    auto* box = dynamic_cast<CInventoryObject*>(static_cast<CEntity*>(ammoBox.value));
    // Empties one box after another until the weapon is full. The first is the one
    // AcceptsHandEvent kept, the following ones come from a new search.
    while (box && !full()) {
        CAmmoBoxContent* cartridges = BoxOf(box);
        if (!cartridges) break;
        if (cartridges->bulletsHeld < 0) {
            ObjectLog().Error("Weapon %s: the ammunition box %s holds %d cartridges; removed\n",
                              weapon->actorName ? weapon->actorName : "?",
                              box->actorName ? box->actorName : "?", cartridges->bulletsHeld);
            // Set to 0 as well as removed, because IsAmmoBoxFor passes over empty boxes and so
            // cannot offer this one again.
            cartridges->bulletsHeld = 0;
            RemoveAmmoBox(box);
        } else {
            const int32_t before = ammo->GetUnitCount();
            const CObjectAction give{3};
            box->ApplyActionWith(&give, weapon);
            // The action itself decides how many cartridges move, so success is read from the
            // weapon's count before and after.
            if (ammo->GetUnitCount() > before) {
                moved = true;
                if (cartridges->bulletsHeld <= 0) RemoveAmmoBox(box);
            } else {
                // A box that gave nothing could be found again by the search, and the loop would
                // not end; hence the stop.
                break;
            }
        }
        box = FindAmmoBox(weapon);
    }
    // The box is used up as a starting point; the next accepted event 24 stores a fresh one.
    ammoBox.Reset();
    return moved;
}

// Judges one candidate against the best so far: 1 for a better one, 0 for one to pass over, 2 when
// the weapon has no ammunition contents to fill. Only boxes of sub-type 0 count, and only for a
// weapon that takes plain cartridges.
uint32_t CHeroWeaponBehavior::IsAmmoBoxFor(const CInventoryData& data, CInventoryObject* candidate,
                                           CInventoryObject* best, void* context) {
    (void)data;
    auto* weapon = static_cast<CWeaponObject*>(context);
    const CAmmoContent* ammo = weapon ? weapon->Ammo() : nullptr;
    if (!ammo) return 2;
    if (!candidate || candidate == weapon) return 0;
    const CAmmoBoxContent* box = BoxOf(candidate);
    // A negative count is let through on purpose of the test for exactly 0, so Reload gets to see
    // such a box and can remove it.
    if (!box || box->subType != 0 || box->bulletsHeld == 0) return 0;
    // An emptied clip has lost its kind: it takes plain cartridges again.
    const bool plain = ammo->subType == 0 || ammo->GetUnitCount() == 0;
    if (!plain) return 0;
    const CAmmoBoxContent* current = BoxOf(best);
    // The box with the fewest cartridges wins, so started boxes are used up first. With a best of
    // 5, a candidate of 12 gets 0; with a best of 12, a candidate of 5 gets 1. On equal counts the
    // later one is taken.
    if (current && current->bulletsHeld < box->bulletsHeld) return 0;
    return 1;
}

// ---- The automatic weapon ---------------------------------------------------------------------------------

const char* const CHeroAutoWeaponBehavior::kShakeNames[kShakeVariables] = {
    "$_RightBlendOutShakeLeft", "$_RightBlendOutShakeRight", "$_RightBlendOutShakeUp",
    "$_RightBlendOutShake"};

// Uniform between the two bounds, which may come in either order. A draw of 16384 between 0.5 and
// 1 gives about 0.75.
float CHeroAutoWeaponBehavior::Draw(float low, float high) {
    if (low > high) std::swap(low, high);
    const float r = static_cast<float>(Rand15()) / 32767.0f;
    return r * (high - low) + low;
}

// The four weights add up to 1, and for a and b between 0 and 1 none is negative. With a = 0.8 and
// b = 0.4, side is 0.4 and up is 0.2, which gives 0.24, 0.16, 0.2 and 0.4. A list not yet filled
// is left alone.
void CHeroAutoWeaponBehavior::SetShakeWeights(float a, float b) {
    if (shakeCount < kShakeVariables) return;
    for (int32_t i = 0; i < shakeCount; ++i)
        shakeList[i].weight = 0.0f;
    // a shares the sideways pair and b the upward pair; the steady pose keeps what is left.
    const float side = a * 0.5f, up = b * 0.5f;
    shakeList[0].weight = side * (1.0f - b);
    shakeList[1].weight = side * b;
    shakeList[2].weight = up;
    shakeList[3].weight = 1.0f - shakeList[0].weight - shakeList[1].weight - shakeList[2].weight;
}

void CHeroAutoWeaponBehavior::WriteShake() {
    for (int32_t i = 0; i < shakeCount; ++i)
        SetAnimVariable(shakeList[i].name, shakeList[i].weight);
}

void CHeroAutoWeaponBehavior::OnStateChanged(int32_t previous, int32_t current) {
    // Calls the hand's version directly, so the lock blend is not written at this point;
    // EnterState of the weapon class still writes it.
    CHeroHandBehavior::OnStateChanged(previous, current);
    if (current != kFiring && current != kReloading) return;
    // The list is built again at each entry into firing or reloading, so its size does not grow
    // from shot to shot. SetShakeWeights needs all four names in place, in the order of
    // kShakeNames.
    shakeCount = 0;
    for (const char* name : kShakeNames)
        if (shakeCount < kShakeCapacity) shakeList[shakeCount++] = {name, 0.0f};
    const float a = Draw(0.5f, 1.0f);
    const float b = Draw(0.0f, 0.5f);
    SetShakeWeights(a, b);
    WriteShake();
}

void CHeroAutoWeaponBehavior::Shoot() {
    TellWeapon(Hero(), Held(), 2, true);
    if (CWeaponObject* weapon = Weapon()) FireOneBullet(*weapon);
    shotFired = 1;
}

// Replaces the plain firing step with one that lets a burst finish and keeps the shake moving
// while the button is held.
void CHeroAutoWeaponBehavior::UpdateFiring() {
    const CWeaponObject* weapon = Weapon();
    const int32_t fired = weapon ? weapon->burstCount : 0;
    const int32_t burst = weapon ? weapon->burstSize : 1;
    if (IsUseReleased()) {
        // After a release the state stays until the burst counter reaches its last step: with a
        // burst size of 3 it waits for 2. Without a weapon the values are 0 and 1, so it leaves at
        // once.
        if (fired == burst - 1) {
            PendingHandRequest = 0;
            shotFired = 0;
            SetState(InView() ? kReadyInView : kReady);
            shakeTime = 1.0f;
        }
        return;
    }
    // shakeTime climbs by half a unit per second and returns to 1 once it has reached 2, so a full
    // round takes about two seconds.
    if (shakeTime >= 2.0f) shakeTime = 1.0f;
    shakeTime += FrameTime() * 0.5f;
    if ((weapon && weapon->cooldown <= 0.0f) || HandLayerEnded()) SetState(kPreShot);
    // Widens the random ranges as the time climbs. At a shakeTime of 1.5, h is 0.75, so a is drawn
    // between 0.25 and 1 and b between 0 and 0.75.
    const float h = shakeTime * 0.5f;
    const float a = Draw(1.0f - h, 1.0f);
    const float b = Draw(0.0f, h);
    SetShakeWeights(a, b);
    WriteShake();
}
