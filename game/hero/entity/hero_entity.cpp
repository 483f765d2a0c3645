/*
 * Builds the player's hero and carries him through loading, initialising, enabling, resetting and
 * teardown. Load reads the tuning values and bone ids from his node and builds his sub-objects in
 * the bank's arena; Init then turns ids into entities and degrees into radians or cosines, and
 * ends in the run-time reset that Reset and Enable build on. The first hero loaded becomes g_Hero,
 * and only he installs the game's hooks, binds the prompt display and listens to the cameras. Term
 * undoes Init, while ClearRuntime and the destructor release the sub-objects. The file also
 * refreshes the control-input record and answers whether a held object strikes.
 */
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/qte_hud.h"
#include "game/hero/life/hero_handicaps.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "compat/sys/instance.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/hitzones/hit_zones.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/hero/behaviors/hero_wake_up.h"
#include "game/hero/life/hero_life_system.h"
#include "game/hero/locomotion/ratz_stand_in.h"
#include "game/objects/actors/blood_fire/actor_blood.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/manager/placement_queries.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/global_game_data.h"

// Load assigns it together with g_Hero. Term empties it while g_Hero stays until the destructor,
// so Reset assigns it again.
CWeakRef g_HeroRef;

namespace {

CEntityClassDesc MakeHeroClassDesc() {
    CEntityClassDesc desc = EntityClassDescOf<VoskarEntity>(MakeClassCode("AHRO"), &g_ActorManager,
                                                            kEntityKindActor, &CCharacter::s_ClassDesc);
    // The factory gets raw memory from its caller and constructs in place; it allocates nothing
    // itself.
    desc.factory = &VoskarEntity::Create;
    desc.layerCount = 6;
    desc.classOptions = 3;
    return desc;
}

// Pi / 180, rounded: the default 120 degrees per second becomes about 2.094 radians per second.
constexpr float kDegreesToRadians = 0.0174533f;

// Entry i names animation layer i + 1, since layer 0 is not among them. The null closes the list
// for readers of GraphLayerVariables that get no count.
const char* const kLayerNames[5] = {"$Right", "$Left", "$Torso", "$Inventory", nullptr};

// Fills a sub-object's memory from the bank's arena; a failure is logged and the sub-object skipped.
template <class T>
T* ArenaNew(CResourceBank* bank, const char* what, const char* heroName) {
    // The memory belongs to the arena and is never passed to delete: whoever owns the object calls
    // its destructor by hand, as ~VoskarEntity does for the held objects. Callers must be ready
    // for null.
    void* memory = ArenaAllocAligned(bank, sizeof(T), alignof(T));
    if (!memory) {
        ObjectLog().Error("Hero %s: no memory for its %s\n", heroName ? heroName : "", what);
        return nullptr;
    }
    return new (memory) T();
}

// Every pointer starts null and is tested before its call, so the hero also runs with no hooks
// set.
CHeroHooks s_hooks;

CEntity* FindHeroEntity(CResourceBank* bank, uint64_t id) {
    // Id 0 stands for "no reference" and gives null without a search.
    return id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
}

}  // namespace

CEntityClassDesc VoskarEntity::s_ClassDesc = MakeHeroClassDesc();

void SetHeroHooks(const CHeroHooks& hooks) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The whole set is replaced, so a member left null switches that hook off. Load, Init and Term
    // each look at the set when they run: hooks set after a hero has loaded miss his load call.
    s_hooks = hooks;
}

namespace {

// The hero strikes with a held object while one of his hands holds one: the blow's direction comes from his
// right forearm, from the wrist to the hand.
bool HeroHeldStrike(const CEntity* striker, CHeldStrike& out) {
    // The cast gives null for a null striker as well as for one that is not a hero, so both end
    // here with false. On every false return the output is left as it was.
    const auto* hero = dynamic_cast<const VoskarEntity*>(striker);
    if (!hero || !hero->heldObjects) return false;
    bool holding = false;
    for (int32_t i = 0; i < 3; ++i)
        holding = holding || hero->heldObjects->Entry(i) != nullptr;
    if (!holding) return false;
    // Row 3 of a bone's world matrix is its position. The ids come from the setup table, where
    // Init has put 0 for links the skeleton lacks.
    const Vec4 wrist =
        hero->GetBoneWorldMatrix(hero->BoneIndexOfId(hero->setup.bones[kHeroBoneWristRight]), false).r[3];
    const Vec4 hand =
        hero->GetBoneWorldMatrix(hero->BoneIndexOfId(hero->setup.bones[kHeroBoneHandRight]), false).r[3];
    const Vec4 d = {hand.x - wrist.x, hand.y - wrist.y, hand.z - wrist.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Guards the division below when wrist and hand coincide; written as a negation so that a NaN
    // length is refused too. With d = (0, 0.3, 0.4) the length is 0.5 and the direction (0, 0.6,
    // 0.8).
    if (!(length > 0.00001f)) return false;
    out.kind = hero->heldStrikeKind;
    out.boneDirection = {d.x / length, d.y / length, d.z / length, 0.0f};
    out.world = hero->worldMatrix;
    return true;
}

}  // namespace

void RegisterHeroClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    // Set before the registrations, so a second call returns at once and nothing is registered
    // twice.
    registered = true;
    // The character classes go first, because the hero's descriptor names CCharacter's as its
    // parent.
    RegisterCharacterClasses();
    RegisterEntityClass(VoskarEntity::s_ClassDesc);
    RegisterRatzStandIn();
    RegisterHeroBehaviorBases();
    SetHeldStrikeQuery(&HeroHeldStrike);
}

// ---- Setup -------------------------------------------------------------------------------------------

const CHeroBoneKey kHeroBoneKeys[kHeroBoneCount] = {
    {"BoneLinkHandLeft", "LINK_hand_L"},
    {"BoneLinkHandRight", "LINK_hand_R"},
    {"BoneLinkLamp", "LINK_tor_R"},
    {"BonePelvis", "PELVIS"},
    {"BoneStomach", "STOMACH"},
    {"BoneTrunk", "TRUNK"},
    {"BoneShoulders", "SHOULDERS"},
    {"BoneNeck", "NECK"},
    {"BoneHead", "HEAD"},
    {"BoneSubjHead", "CAM_subj_head"},
    {"BoneClavicleLeft", "CLAVICLE_L"},
    {"BoneClavicleRight", "CLAVICLE_R"},
    {"BoneWristLeft", "WRIST_L"},
    {"BoneWristRight", "WRIST_R"},
    {"BoneFootLeft", "FOOT_1_L"},
    {"BoneFootRight", "FOOT_1_R"},
    {"BoneIndex3Left", "INDEX_3_L"},
};

uint32_t HeroBoneId(const char* bone) {
    // The cast keeps the low 32 bits: a hash of 0x1122334455667788 gives the id 0x55667788.
    return static_cast<uint32_t>(HashName64(bone));
}

void CAngularVelocitySetup::Read(const oxXMBNode& node) {
    maximum = XmbReadFloat(node, "AngularVelocityMax", 120.0f);
    fadeIn = XmbReadFloat(node, "AngularVelocityFadeIn", 2.0f);
    fadeInCurveId = ReadPropertyU64(node, "AngularVelocityCurveFadeIn");
    percentMinOutside = XmbReadFloat(node, "PercentMinIfOutFullZone", 0.1f);
    percentMaxOutside = XmbReadFloat(node, "PercentMaxIfOutFullZone", 0.7f);
    quickMovementMaxAngle = XmbReadFloat(node, "QuickMovementMaxAngle", 90.0f);
    quickMovementRestartingPercent = XmbReadFloat(node, "QuickMovementRestartingPercent", 0.3f);
}

// A bone key holds the bone's name or its id; an absent key gives the default bone.
void CHeroSetup::Read(const oxXMBNode& node) {
    for (int32_t i = 0; i < kHeroBoneCount; ++i) {
        const oxXMBNode key = node.GetChildByName(kHeroBoneKeys[i].key);
        // Three cases: a single string is hashed, another single value is taken as the id itself,
        // and an absent, empty or array key falls back to the default. So "BoneHead" holding the
        // string "HEAD" and no "BoneHead" at all give the same id.
        if (key.GetType() == kXmbString && !key.IsArray() && key.HasValue())
            bones[i] = HeroBoneId(reinterpret_cast<const char*>(key.GetData()));
        else if (key.HasValue() && !key.IsArray())
            bones[i] = key.GetUInt32();
        else
            bones[i] = HeroBoneId(kHeroBoneKeys[i].defaultBone);
    }
    actorInventoryId = ReadPropertyU64(node, "ActorInventory");
    camNoiseId = ReadPropertyU64(node, "CamNoiseSubjectiveWalkRun");
    noiseIntensityWalking = XmbReadFloat(node, "NoiseIntensityWhenWalking", 0.4f);
    noiseIntensityRunning = XmbReadFloat(node, "NoiseIntensityWhenRunning", 0.6f);
    angularHorizontal.Read(node.GetChildByName("DefaultSubjectiveViewAngularVelocityHz"));
    angularVertical.Read(node.GetChildByName("DefaultSubjectiveViewAngularVelocityVert"));
    curveTestIds[0] = ReadPropertyU64(node, "CurveTest1");
    curveTestIds[1] = ReadPropertyU64(node, "CurveTest2");
    effortMin = XmbReadFloat(node, "EffortMin", 4.0f);
    effortMax = XmbReadFloat(node, "EffortMax", 10.0f);
    effortDurationToMax = XmbReadFloat(node, "EffortDurationToMax", 4.0f);
    effortDurationToReset = XmbReadFloat(node, "EffortDurationToReset", 2.0f);
    ComputeEffortRates();
}

// A duration of 0 (or below) gives no rate rather than an infinite one.
void CHeroSetup::ComputeEffortRates() {
    // With the defaults, maximum 10 reached in 4 s gives a gain of 2.5 per second, and a reset in
    // 2 s gives a loss of 5 per second. The minimum plays no part in either.
    effortGainPerSecond = effortDurationToMax > 0.0f ? effortMax / effortDurationToMax : 0.0f;
    effortLossPerSecond = effortDurationToReset > 0.0f ? effortMax / effortDurationToReset : 0.0f;
}

void CHeroSetup::Clear() {
    // Only the links, ids and entity pointers go; the tuning numbers stay until the next Read
    // overwrites them.
    for (uint32_t& bone : bones)
        bone = 0;
    actorInventoryId = camNoiseId = 0;
    actorInventory = camNoise = nullptr;
    curveTestIds[0] = curveTestIds[1] = 0;
}

// ---- Held objects --------------------------------------------------------------------------------------

void CHeroHands::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The owner is kept: Load sets it once, when the record is built.
    Unlink();
    dropped = 0;
    for (int32_t& code : rememberedCodes)
        code = -1;
    rememberedWord = 0;
    rememberedByte = 0;
}

void CHeroHands::Unlink() {
    // Drops the references without sending the objects any message, unlike the release path
    // through SetHandEntry. The held action's codes stay; only Reset puts them back to -1.
    for (CWeakRef& ref : entries)
        ref.Reset();
    for (CWeakRef& ref : further)
        ref.Reset();
    rememberedObject.Reset();
    for (uint8_t& grip : gripped)
        grip = 0;
}

CEntity* CHeroHands::Entry(int32_t i) const {
    // An index outside 0 to 2 gives null, the same answer as an empty hand, so callers need no
    // range check.
    return i >= 0 && i < 3 ? static_cast<CEntity*>(entries[i].value) : nullptr;
}

// ---- Control input -------------------------------------------------------------------------------------

void CHeroControlInput::Refresh() {
    // Cleared first, so that without a hero or an input configuration the record reads as no input
    // instead of repeating the last update's values.
    for (float& v : values)
        v = 0.0f;
    const VoskarEntity* hero = HeroEntity();
    const CInputConfig* config = hero ? hero->inputConfig : nullptr;
    if (!config) return;
    // Each of the first three values is a pair of opposing actions subtracted: 0.75 against 0.25
    // gives 0.5, and both fully held cancel to 0.
    values[0] = config->GetActionAnalog(0) - config->GetActionAnalog(1);
    values[1] = config->GetActionAnalog(3) - config->GetActionAnalog(2);
    values[2] = config->GetActionAnalog(66) - config->GetActionAnalog(64);
    // The action key's sample, and again only while it is released or within its tap window (its held
    // time 0.07 to 0.25 s); the mouse accumulators; the leave key pressed this update.
    const oxDevAction& enter = config->GetAction(PL_ACTION_ACTION_ENTER);
    const float sample = oxDevice::GetSample(enter);
    values[3] = sample;
    // The condition covers the whole "or", so a key held 0.1 s passes its sample, while one held
    // 0.03 s or 0.5 s gives 0. values[3] keeps the sample in all these cases.
    values[4] = sample == 0.0f || (enter.heldTime >= 0.07f && enter.heldTime <= 0.25f) ? sample : 0.0f;
    values[5] = config->mouseX;
    values[6] = config->mouseY;
    values[7] = (config->GetAction(PL_ACTION_ACTION_LEAVE).state & kActionPressed) ? 1.0f : 0.0f;
}

// ---- Construction and loading ------------------------------------------------------------------------

VoskarEntity::VoskarEntity() = default;

VoskarEntity::~VoskarEntity() {
    // May follow a ClearRuntime that has already released the surfaces; the release then finds
    // null and does nothing.
    ReleaseServices();
    ReleaseConstraintSurfaces();
    if (heldObjects) {
        // Only the destructor runs, as the memory is the arena's. It unlinks the references the
        // hands still hold.
        heldObjects->~CHeroHands();
        heldObjects = nullptr;
    }
    // Compared first, so that destroying another hero does not take away the reference to the one
    // in play.
    if (g_HeroRef.value == this) g_HeroRef.Reset();
    if (g_Hero == this) g_Hero = nullptr;
}

CEntity* VoskarEntity::Create(void* memory) {
    return memory ? new (memory) VoskarEntity() : nullptr;
}

void VoskarEntity::CreateControlInput() {
    void* memory = ArenaAllocAligned(bank, sizeof(CHeroControlInput), alignof(CHeroControlInput));
    // On failure the record is simply null, with no log entry.
    controlInput = memory ? new (memory) CHeroControlInput() : nullptr;
}

void VoskarEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCharacter::Load(owner, node);
    setup.Read(node);
    attackLevelMaximum = XmbReadFloat(node, "Attack_Level_Maximum", -1.0f);
    attackLevelConsideredHard = XmbReadFloat(node, "Attack_Level_Considered_Hard", -1.0f);
    attackLevelToAddPerBlow = XmbReadFloat(node, "Attack_Level_To_Add_Per_Blow", -1.0f);
    attackLevelDecreaseSpeed = XmbReadFloat(node, "Attack_Level_Decrease_Speed", -1.0f);
    guardStaminaMaximum = XmbReadFloat(node, "Guard_Stamina_Maximum", -1.0f);
    guardStaminaToRemovePerHit = XmbReadFloat(node, "Guard_Stamina_To_Remove_Per_Hit", -1.0f);
    guardStaminaRestoredPerSecond = XmbReadFloat(node, "Guard_Stamina_Restored_Per_Second", -1.0f);
    camDefaultTargetId = ReadPropertyU64(node, "CamDefaultTarget");
    maxLockTime = XmbReadFloat(node, "MaxLockTime", 5.0f);
    maxLockTimeNoVisibility = XmbReadFloat(node, "MaxLockTimeNoVisibility", 1.0f);
    maxLockTimeAfterCollision = XmbReadFloat(node, "MaxLockTimeAfterCollision", 1.0f);
    maxExtraCameraTime = XmbReadFloat(node, "MaxExtraCameraTime", 1.0f);
    ReadViewSetup(node);

    // A hero loaded again after ClearRuntime keeps this record, which was only unlinked there; the
    // constraint surfaces were destroyed and are built anew below.
    if (!heldObjects) {
        heldObjects = ArenaNew<CHeroHands>(owner, "held objects", name);
        if (heldObjects) heldObjects->owner = this;
    }
    stateFlags |= kEntityTellAiOnDisable;
    for (int32_t i = 0; i < kLayerSlots; ++i)
        layerBehaviors[i] = previousLayerBehaviors[i] = nullptr;
    // The first hero keeps the place; one loaded later leaves it alone and fails the g_Hero tests
    // in Init and Term.
    if (!g_Hero) {
        g_Hero = this;
        g_HeroRef.Assign(static_cast<CEntity*>(this));
    }

    invincibleDelayBetweenHits = XmbReadFloat(node, "InvincibleDelayBetweenHits", 0.0f);
    hitPeakA = hitPeakB = -1.0f;
    hitBytes[0] = hitBytes[1] = 0;
    nbMotolovToMake = XmbReadInt(node, "NbMotolovToMake", 50);
    nbBleedingWoundsToStop = XmbReadInt(node, "NbBleedingWoundsToStop", 5);
    nbRatzToKick = XmbReadInt(node, "NbRatzToKick", 10);

    videoSetupIds[0] = ReadPropertyU64(node, "ProjectedVideoSetup");
    videoSetupIds[1] = ReadPropertyU64(node, "ExtendedProjectedVideoSetup");
    videoSetupIds[2] = ReadPropertyU64(node, "LockTargetChangeVideoSetup");
    handlingConstraintSurfacesId = ReadPropertyU64(node, "HandlingConstraintSurfaces");
    if (!constraintSurfaces) {
        constraintSurfaces = ArenaNew<CHandlingConstraintSurfaces>(owner, "constraint surfaces", name);
        if (constraintSurfaces) constraintSurfaces->Create();
    }
    LoadServices(owner, node);
    // Called last, so the hook sees a hero whose setup has been read and whose services have been
    // loaded.
    if (s_hooks.load) s_hooks.load(*this, node);
}

void VoskarEntity::ReleaseConstraintSurfaces() {
    if (!constraintSurfaces) return;
    constraintSurfaces->~CHandlingConstraintSurfaces();
    constraintSurfaces = nullptr;
}

// ---- Life cycle ----------------------------------------------------------------------------------------

const char* const* VoskarEntity::GraphLayerVariables() const {
    return kLayerNames;
}

CAnimPlayer* VoskarEntity::Player() const {
    // Null when there is no animation or it is of another kind; Init and ResetRuntime both test
    // for it.
    return animation && animation->kind == kAnimPlayer ? dynamic_cast<CAnimPlayer*>(animation) : nullptr;
}

void VoskarEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacter::Init();
    startUpOwed = false;
    dontMoveDuration = dontAttackDuration = -1.0f;
    // Hits on the hero leave their decals but neither bleed him nor bring his bleeding nearer.
    if (blood) blood->hitsDoNotBleed = 1;
    // The layer count bounds the naming: with layerCount 3, only layers 1 and 2 are named,
    // "$Right" and "$Left".
    CAnimPlayer* player = Player();
    if (player)
        for (int32_t i = 0; i < 4 && i + 1 < player->layerCount; ++i)
            std::snprintf(player->layers[i + 1].name, sizeof(player->layers[i + 1].name), "%s",
                          kLayerNames[i]);
    // Links the skeleton does not hold become 0.
    ResolveBoneLinks(skeletonBlock);
    setup.actorInventory = FindHeroEntity(bank, setup.actorInventoryId);
    setup.camNoise = FindHeroEntity(bank, setup.camNoiseId);
    // Converted in place, so Init counts on values fresh from Read. The angle becomes a cosine,
    // which turns comparisons round: an angle below the maximum has a cosine above the stored one.
    // The default 90 degrees gives about 0.
    for (CAngularVelocitySetup* block : {&setup.angularHorizontal, &setup.angularVertical}) {
        block->maximum *= kDegreesToRadians;
        block->quickMovementMaxAngle = std::cos(block->quickMovementMaxAngle * kDegreesToRadians);
    }
    setup.angularHorizontal.modes[0] = 3;
    setup.angularHorizontal.modes[1] = 4;
    setup.angularVertical.modes[0] = 2;
    setup.angularVertical.modes[1] = 1;
    setup.ComputeEffortRates();
    camDefaultTarget = FindHeroEntity(bank, camDefaultTargetId);
    lockCameraTimer = 0.0f;
    // Must come before ResetRuntime, which copies the default configuration back into inputConfig.
    inputConfig = defaultInputConfig = GetActiveInputConfig();
    pelvisBone = HeroBoneId("PELVIS");
    stomachBone = HeroBoneId("STOMACH");
    // The life system and the handicap manager are initialised before ResetRuntime, which resets
    // both.
    if (lifeSystem) lifeSystem->Init(bank);
    InitHandicapManager(bank);
    ResetRuntime();
    fightLock.Init(this);
    fightLock.RestoreLimits();
    if (spectralView) spectralView->Init(bank, &spectralViewHero);
    // One "QTE" screen serves the one hero the game plays.
    if (qteHud && g_Hero == this) qteHud->Bind(this, bank);
    if (g_Hero == this && s_hooks.install) s_hooks.install(*this);
    if (g_Hero == this) JoinCameraListeners();
    if (body && body->IsType(kPhysKindCharacter)) body->SetCollisionLayer(kBodyLayer);
    if (ragDoll) ragDoll->defaultCollisionLayer = kRagdollLayer;
    // No hand samples surfaces yet: the table stays empty, with its room.
    if (constraintSurfaces) {
        constraintSurfaces->Clear();
        constraintSurfaces->Create();
    }
}

void VoskarEntity::ResolveBoneLinks(const uint8_t* block) {
    oxAnmSkeleton skeleton;
    skeleton.block = block;
    // 0 marks a link with no bone, and a null block clears all of them. The ids are overwritten,
    // so only another Read brings them back.
    for (uint32_t& bone : setup.bones)
        if (!block || skeleton.FindBoneIndex(bone) < 0) bone = 0;
}

void VoskarEntity::ClearPendingBehaviorRequest() {
    pendingBehaviorRequest = CHeroBehaviorRequest();
    // The request and the input configuration are put back together, so dropping a request also
    // returns the default input.
    inputConfig = defaultInputConfig;
}

void VoskarEntity::ResetRuntime() {
    heroFlags = heroFlags2 = 0;
    for (float& t : frameTimers)
        t = 0.0f;
    ClearPendingBehaviorRequest();
    eyeOffset = {0.0f, 1.65f, 0.0f, 1.0f};
    // Raw and smoothed heights start equal, so the eye point carries no correction left over from
    // an earlier place.
    groundReference = groundReferenceSmoothed = worldMatrix.r[3].y;
    ResetViewsAndActions();
    savedMatrix = worldMatrix;
    if (CAnimPlayer* player = Player()) {
        for (const char* var : {"$Main", "$Right", "$Left", "$Torso", "$Inventory"})
            player->QueueLayerRequest(var, ~0u, ~0u);
        // The object variables are plain ids: no layer is asked to follow them.
        for (const char* var : {"$LeftObject", "$RightObject"})
            player->requestList.SetId(var, ~0u, ~0u);
        // A context animation sets this variable to 1; putting it back to 0 keeps a reset in the
        // middle of one from leaving it on.
        player->QueueLayerRequest("$Context", 0, 0);
        player->QueueLayerRequest("$SubjectiveView", 0, 0);
    }
    // Empties all four slots. Enable and Reset fill 0 and 3 again through FillStandingSlots.
    for (int32_t i = 0; i < kLayerSlots; ++i)
        SetLayerBehavior(i, nullptr, -1, nullptr);
    lookAtLevel = 0;
    ClearStateTimers();
    // The guard gauge starts full, the attack level empty.
    guardStamina = guardStaminaMaximum;
    attackLevel = 0.0f;
    handlingObject = 0;
    if (g_GameConfig.Physics.EnableDebugThrowBalls) ResetDebugBalls();
    contextAnimTime = contextAnimDuration = 0.0f;
    deathTime = 0.0f;
    // Lets the game's death handling run again for the next death.
    deathHandled = 0;
    alignTransition.target.Reset();
    alignTransition.totalTime = -1.0f;
    alignTransition.elapsed = 0.0f;
    // A new run of the hero has not blinked yet.
    g_HeroBlinkEyes = 0;
    if (lifeSystem) lifeSystem->Reset();
    if (handicapManager) handicapManager->Reset();
}

void VoskarEntity::FillStandingSlots() {
    // When the hero has no such behaviour the cast yields null and the slot is emptied. Slots 1
    // and 2 are not touched here.
    SetLayerBehavior(0, dynamic_cast<CHeroLayerBehavior*>(FindInstanciatedBehavior(MakeClassCode("HLTO"))),
                     -1, nullptr);
    SetLayerBehavior(3, dynamic_cast<CHeroLayerBehavior*>(FindInstanciatedBehavior(MakeClassCode("HLIN"))),
                     -1, nullptr);
}

void VoskarEntity::FollowGround() {
    groundReference = groundReferenceSmoothed = worldMatrix.r[3].y;
    // From here on GetEyePoint corrects the eye height by the smoothed ground; the correction is 0
    // at first, as both heights were just set equal.
    heroFlags |= kHeroGroundReference;
}

void VoskarEntity::Enable() {
    CEntity::Enable();
    // His hit zones are his ragdoll's bodies: they follow his pose once it is active.
    ActivateRagDollByDefault();
    if (lifeSystem) lifeSystem->UpdateVisibility();
    FillStandingSlots();
    FollowGround();
    ActivateAiEntity();
    WriteConstraintSurfacesDump();
}

void VoskarEntity::WriteConstraintSurfacesDump() const {
    if (!g_GameConfig.Physics.EnableDebugSerializeConstraintsSurfaces || !constraintSurfaces) return;
    const std::vector<uint8_t> block = constraintSurfaces->Write(true);
    const std::string path = compat::TempFolder() + "/VoskarHandlerConstraintSurfaces.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failed open and a short write share one log entry. The null test comes first, so fwrite
    // never gets a null file.
    if (!file || std::fwrite(block.data(), 1, block.size(), file) != block.size())
        ObjectLog().Error("Hero %s: cannot write %s\n", name ? name : "", path.c_str());
    if (file) std::fclose(file);
}

void VoskarEntity::RaiseFightTemporization(int32_t entry) {
    RaiseToFightTemporization(dontMoveDuration, dontAttackDuration, g_GameData.fightTemporization, entry);
}

void VoskarEntity::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Raised only around the base class's reset, so that what runs inside it can tell; an owed
    // start-up is paid at the very end, once his own state is back.
    inReset = true;
    CCharacter::Reset();
    inReset = false;
    FillStandingSlots();
    g_HeroRef.Assign(static_cast<CEntity*>(this));
    inputConfig = defaultInputConfig;
    FollowGround();
    hitPeakA = hitPeakB = -1.0f;
    hitBytes[0] = hitBytes[1] = 0;
    dontMoveDuration = dontAttackDuration = -1.0f;
    ResetServices();
    PayOwedStartUp();
}

void VoskarEntity::Disable() {
    // Lets go of the three current entries only; previous occupants and the object remembered for
    // an action stay until Unlink.
    if (heldObjects)
        for (CWeakRef& entry : heldObjects->entries)
            entry.Reset();
    DeactivateAiEntity();
    CCharacter::Disable();
}

void VoskarEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    camDefaultTarget = nullptr;
    if (g_Hero == this) {
        g_HeroRef.Reset();
        LeaveCameraListeners();
        // The hook runs before the setup is cleared below, so it still finds the bone links and
        // ids.
        if (s_hooks.remove) s_hooks.remove(*this);
    }
    setup.Clear();
    for (uint64_t& id : videoSetupIds)
        id = 0;
    handlingConstraintSurfacesId = 0;
    fightLock.Term();
    if (lifeSystem) lifeSystem->Term();
    if (handicapManager) handicapManager->Term();
    if (spectralView) spectralView->Term();
    // The display may be bound to another hero, who must keep it.
    if (qteHud && qteHud->owner == this) qteHud->Unbind();
    CCharacter::Term();
}

void VoskarEntity::ClearRuntime() {
    ReleaseServices();
    // The record itself survives for the next Load or the destructor; only its references are
    // dropped.
    if (heldObjects) heldObjects->Unlink();
    ReleaseConstraintSurfaces();
    CCharacter::ClearRuntime();
}

void VoskarEntity::SetMatrixWithBody(const Mat44& matrix) {
    // Both heights jump with him. Left at 2 while he is placed at 10, the smoothed one would make
    // GetEyePoint lower the eye by 8, from 1.65 to -6.35.
    groundReference = groundReferenceSmoothed = matrix.r[3].y;
    CCharacter::SetMatrixWithBody(matrix);
    // The running behaviour starts afresh from where he now stands.
    if (auto* running = dynamic_cast<CHeroBehavior*>(runningBehavior)) running->OnHeroPlaced(matrix);
}

bool VoskarEntity::TryMoveTo(const Mat44& matrix) {
    CPhysPlacementOptions options;
    // Asked before anything changes: a refused move leaves his matrix, ground heights and running
    // behaviour as they were.
    if (!PhysPrimitiveOverlapQuery(this, matrix, matrix, kBodyLayer, kMoveFilter, nullptr, options, 0))
        return false;
    SetMatrixWithBody(matrix);
    return true;
}

void VoskarEntity::OutOfWorldCheck() {
    // Put back to 0 on every check, so a long fall never adds up to an end here. Without a physics
    // world the box is not tested.
    fallingTimer = 0.0f;
    IPhysicsWorld* world = PhysicsWorld();
    if (world && !PointInAabb(worldMatrix.r[3], world->WorldBounds())) OnOutOfWorld();
}

bool VoskarEntity::GetEyePoint(Vec4& out) const {
    out = eyeOffset;
    // The result is an offset in his frame, hence w 0.
    out.w = 0.0f;
    // Keeps the eye from jumping with the body: standing at 0.30 with the smoothed ground at 0.10,
    // the offset is 1.65 - 0.20 = 1.45, so the eye is at 1.75 rather than 1.95.
    if (heroFlags & kHeroGroundReference) out.y -= worldMatrix.r[3].y - groundReferenceSmoothed;
    return true;
}
