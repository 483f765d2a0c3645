// The hero's per-frame helpers (hit peaks, switch holds, status bytes, the handled object's box and
// vibration), the entity operations he replaces (layer service, physics controllers, actor name id) and his
// sub-system objects (audio actions, curve sampler, dynamic controller).
#include "game/hero/entity/hero_services.h"

#include <cstring>
#include <new>

#include "engine/anim/graph/anm_variables.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/qte_hud.h"
#include "game/hero/life/hero_handicaps.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

// Supplies the hero's helpers and sub-systems and the tuning values they read. Manage calls the
// per-frame helpers, which turn active states, layer behaviours and this settings table into
// bytes, timers and rumble for other code to read. LoadServices builds the sub-systems from the
// hero's data in arena memory, ResetServices returns them to their starting values, and
// ReleaseServices takes them down. Because the arena owns that memory, release runs destructors by
// hand and clears the pointers without freeing the storage.
CGlobalSettingsTable g_GlobalSettingsTable;

namespace {

// Set by SetHandledVibrationHooks. While vibrationOf is empty, UpdateHandledVibration does
// nothing.
CHandledVibrationHooks s_vibrationHooks;

// True for derived classes as well, and false for a null behaviour or one without a class
// description.
bool ServiceKindOf(const CBehavior* b, const char* code) {
    return b && b->classDesc && b->classDesc->IsKindOf(MakeClassCode(code));
}

}  // namespace

// ---- Settings table and hooks ----------------------------------------------------------------------------

bool CGlobalSettingsTable::Has(int32_t n) const {
    // Valid indices run from 0 to count - 1, and the entries must be present. First and Second
    // give 0 for a missing entry, so callers that must tell missing from zero ask Has first.
    return n >= 0 && count > n && entries;
}

float CGlobalSettingsTable::First(int32_t n) const {
    return Has(n) ? entries[n].first : 0.0f;
}

float CGlobalSettingsTable::Second(int32_t n) const {
    return Has(n) ? entries[n].second : 0.0f;
}

// Without the camera hook the answer is false, and hits and deaths are then not held back on the
// camera's account.
bool HeroCurrentCameraHasFlag100() {
    const CHeroCameraHooks& hooks = HeroCameraHooks();
    return hooks.topCameraForbidsHitMark && hooks.topCameraForbidsHitMark();
}

void SetHandledVibrationHooks(const CHandledVibrationHooks& hooks) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_vibrationHooks = hooks;
}

// ---- Per-frame helpers -----------------------------------------------------------------------------------

void VoskarEntity::UpdateHitPeaks() {
    const float dt = GameFrameTime();
    // A peak stops falling once it is at or below zero, so it can rest slightly under it: 0.05
    // with a dt of 0.1 ends at -0.05.
    if (hitPeakA > 0.0f) hitPeakA -= dt;
    if (hitPeakB > 0.0f) hitPeakB -= dt;
    // State 52 sets both bytes by itself and skips the table.
    if (IsStateActiveFor(52, 0.0f)) {
        hitBytes[0] = hitBytes[1] = 1;
        return;
    }
    // The states and the table entries that give a hit its bytes, in the order they are tested.
    static constexpr int32_t kStates[4] = {9, 39, 38, 37};
    // Paired with kStates by position: state 9 reads entry 21, state 37 reads entry 24. Several
    // states may be active at once; their bytes add up, and none clears what another has set.
    static constexpr int32_t kEntries[4] = {21, 22, 25, 24};
    const CGlobalSettingsTable& table = g_GlobalSettingsTable;
    hitBytes[0] = hitBytes[1] = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (!IsStateActiveFor(kStates[i], 0.0f)) continue;
        if (table.Has(kEntries[i]) && table.First(kEntries[i]) > 0.0f) hitBytes[0] = 1;
        if (table.Has(kEntries[i]) && table.Second(kEntries[i]) > 0.0f) hitBytes[1] = 1;
    }
    const CBehavior* locomotion = FindInstanciatedBehavior(MakeClassCode("HMOV"));
    // HMOV in state 32 sets the second byte whatever the table says.
    if (locomotion && locomotion->state == 32) hitBytes[1] = 1;
}

// Tracks how long the left and right switch actions have been held, in real frame time. HMOV
// supplies the conditions; without it, or when it reports no switch, both sides are cleared.
void VoskarEntity::UpdateSwitchHold() {
    const float dt = ActorWorld().RealFrameTime();
    const auto* queries =
        dynamic_cast<const IHeroSwitchQueries*>(FindInstanciatedBehavior(MakeClassCode("HMOV")));
    const bool reports = queries && queries->ReportsSwitch();
    // Adds first and clears afterwards, so the timer holds the length of the unbroken stretch in
    // which a switch is reported.
    switchHoldTime += dt;
    if (!reports) switchHoldTime = 0.0f;
    struct Side {
        // The references make the loop below write straight into the hero's own left and right
        // members.
        uint8_t& held;
        float& time;
        bool cancels;
        int32_t action;
    };
    Side sides[2] = {
        {switchLeftHeld, switchLeftTime, !reports || queries->LeftSwitchCancels(), PL_ACTION_SWITCH_LEFT},
        {switchRightHeld, switchRightTime, !reports || queries->RightSwitchCancels(), PL_ACTION_SWITCH_RIGHT},
    };
    for (Side& side : sides) {
        if (side.cancels) {
            side.held = 0;
            side.time = 0.0f;
        } else if (!side.held) {
            // The pass that sees the press starts the time at 0, and later passes add dt: at 0.1
            // per pass, two passes later it is 0.2. A held side does not look at the button again;
            // it ends through its cancel query or the rule for both sides below.
            if (inputConfig && inputConfig->IsActionPressed(side.action)) {
                side.held = 1;
                side.time = 0.0f;
            }
        } else {
            side.time += dt;
        }
    }
    // Left and right held together cancel each other, and both start again from nothing.
    if (switchLeftHeld && switchRightHeld) {
        switchLeftHeld = switchRightHeld = 0;
        switchLeftTime = switchRightTime = 0.0f;
    }
}

// The bytes are rebuilt from zero on each call, so a condition that has ended leaves no trace.
// Byte 1 has several sources, and one of them is enough to set it.
void VoskarEntity::UpdateStatusBytes() {
    for (uint8_t& b : statusBytes)
        b = 0;
    auto active = [this](int32_t k) { return IsStateActiveFor(k, 0.0f); };
    const bool handled = ServiceKindOf(layerBehaviors[1], "HHDL") && heldObjects && heldObjects->Entry(1);
    if (handled) {
        statusBytes[0] = 1;
        if (handlingObject) statusBytes[1] = 1;
    }
    statusBytes[2] = active(29);
    // A negative threshold switches this byte off. Reaching it exactly counts: a threshold of 5
    // with a level of 5 gives 1.
    statusBytes[3] = attackLevelConsideredHard >= 0.0f && attackLevelConsideredHard <= attackLevel;
    // State 41 comes before 44. When both are active, 43 is not looked at, and only 35 can set
    // byte 1 here.
    if (active(41)) {
        statusBytes[4] = 1;
        if (active(35)) statusBytes[1] = 1;
    } else if (active(44)) {
        statusBytes[4] = 1;
        if (active(43)) statusBytes[1] = 1;
    }
    if (active(30) || active(31)) statusBytes[1] = 1;
    statusBytes[6] = active(32);
    // With state 12 active, byte 5 stays 0 even if the hero stands on the ground.
    if (active(12)) return;
    const auto* controller = body && body->IsType(kPhysKindCharacter)
                                 ? dynamic_cast<const CCharacterPhysController*>(body)
                                 : nullptr;
    // Byte 5 is set by one of four states, or by a character controller that touches the ground.
    // The controller is asked only while the body is in the world.
    statusBytes[5] = active(5) || active(18) || active(19) || active(20) ||
                     (controller && (stateFlags & kEntityBodyInWorld) && controller->OnGround());
}

// Fills out with the box around the object in the right hand. It needs an HHDL layer in slot 1 and
// an object with a rigid, purely dynamic body; otherwise the result is false and out keeps its old
// contents.
bool VoskarEntity::ProbeHandledObject(Obb& out) const {
    if (!ServiceKindOf(layerBehaviors[1], "HHDL") || !heldObjects) return false;
    const CEntity* object = heldObjects->Entry(1);
    if (!object || !object->body || object->body->GetType() != kPhysKindRigid) return false;
    const auto* dynamic = dynamic_cast<const oxPhysControllerPureDyn*>(object->body);
    if (!dynamic) return false;
    Vec4 min, max;
    Mat44 transform;
    dynamic->GetBodyBounds(0, 0, min, max, transform);
    // A minimum above the maximum on one axis means there are no usable bounds.
    if (min.x > max.x || min.y > max.y || min.z > max.z) return false;
    out.frame = kMat44Identity;
    // Turns the corners into a centre and half sizes: x from -1 to 3 gives a centre of 1 and a
    // half extent of 2. The frame has no rotation, and the transform returned with the bounds is
    // not applied.
    out.frame.r[3] = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f, 1.0f};
    out.halfExtents = {(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f, 0.0f};
    return true;
}

void VoskarEntity::ResetHandledObjectBox() {
    handledObjectBox.frame = kMat44Identity;
    handledObjectBox.halfExtents = {0, 0, 0, 0};
}

// Rumbles the pad with the handled object's own vibration. It requires an HHDL layer, enabled
// vibration data, the hero's configuration as the active one, and the player's vibration option.
void VoskarEntity::UpdateHandledVibration() {
    if (!ServiceKindOf(layerBehaviors[1], "HHDL") || !heldObjects) return;
    CEntity* object = heldObjects->Entry(1);
    if (!object || !s_vibrationHooks.vibrationOf) return;
    const CHandledVibration* data = s_vibrationHooks.vibrationOf(*object);
    if (!data || !data->enabled) return;
    if (!inputConfig || inputConfig != GetActiveInputConfig()) return;
    // Waits until both motors are idle. A rumble still running, such as one from a hit, is not cut
    // short, and the object's own vibration starts anew only after it has ended.
    if (inputConfig->motors[0].active || inputConfig->motors[1].active) return;
    if (!(InputOptionFlags() & kOptionVibration)) return;
    // A motor of -1 in the data starts both motors with the same values.
    for (int32_t motor = 0; motor < 2; ++motor)
        if (data->motor == -1 || data->motor == motor)
            inputConfig->StartRumble(motor, data->rampOut, data->rampIn, data->activeTime, data->peak);
}

// ---- Entity operations -----------------------------------------------------------------------------------

void VoskarEntity::ServiceLayers() {
    for (CHeroLayerBehavior* behavior : layerBehaviors)
        if (behavior) behavior->ServiceLayerAnim();
}

// Kinds without a class give null, so a caller must expect an entity without a controller.
oxPhysController* CreateHeroPhysicsController(uint32_t kind) {
    switch (kind) {
        case kPhysKindCharacter:
            return new CHeroCharacterPhysController;
        case kPhysKindRigid:
            return new oxPhysControllerPureDyn;
        case kPhysKindRagdoll:
            return new oxPhysControllerRagDoll;
        default:
            // Kind 1 (the entity controller) has no class in the engine; 3 and 4 make none.
            return nullptr;
    }
}

oxPhysController* VoskarEntity::CreatePhysicsController(uint32_t kind) {
    return CreateHeroPhysicsController(kind);
}

// The hero collides with nothing while his left hand layer is an HLBO in state 13. A missing other
// controller gives false, and an owner that is not a VoskarEntity collides with everything.
bool CHeroCharacterPhysController::ShouldCollideWith(const oxPhysController* other) const {
    if (!other) return false;
    const auto* hero = dynamic_cast<const VoskarEntity*>(static_cast<const CEntity*>(ownerEntity));
    if (!hero) return true;
    const CHeroLayerBehavior* left = hero->GetLayerBehavior(2);
    return !(ServiceKindOf(left, "HLBO") && left->state == 13);
}

// For an attack, the state picks the name: 23 gives KICK, and 34 gives STRIKE when 23 is not
// active. Otherwise the hero's own name hash is returned.
uint64_t VoskarEntity::GetActorNameId(bool forAttack) const {
    if (forAttack) {
        if (IsStateActiveFor(23, 0.0f)) return HashStringUpper64("KICK", 4);
        if (IsStateActiveFor(34, 0.0f)) return HashStringUpper64("STRIKE", 6);
    }
    return actorNameHash;
}

// Takes the point as the middle of the body: with a height of 2, the top lies 1 above it.
// GetBottomPoint goes the same distance down.
Vec4 VoskarEntity::GetTopPoint(const Vec4& point) const {
    Vec4 out = point;
    out.y += GetHeight() * 0.5f;
    return out;
}

Vec4 VoskarEntity::GetBottomPoint(const Vec4& point) const {
    Vec4 out = point;
    out.y -= GetHeight() * 0.5f;
    return out;
}

// Type and name must agree before the values are compared. An unknown type is unequal even to
// itself.
bool AnimVarEquals(const oxAnmVariable& a, const oxAnmVariable& b) {
    if (a.type != b.type || std::strncmp(a.name, b.name, sizeof(a.name)) != 0) return false;
    switch (a.type) {
        case kAnmVarText:
            return std::strncmp(a.text, b.text, sizeof(a.text)) == 0;
        case kAnmVarInt1:
        case kAnmVarInt2:
            return a.words[0] == b.words[0];
        case kAnmVarFloat: {
            float x, y;
            // The words are read back as floats because comparing bits would differ: 0.0 equals
            // -0.0 here, and a NaN equals nothing.
            std::memcpy(&x, &a.words[0], sizeof x);
            std::memcpy(&y, &b.words[0], sizeof y);
            return x == y;
        }
        case kAnmVar64:
            return a.words[0] == b.words[0] && a.words[1] == b.words[1];
        default:
            return false;
    }
}

// ---- Sub-system objects ----------------------------------------------------------------------------------

const CAudioActionsConfig* CAudioActionTable::Find(int32_t id) const {
    // With duplicate ids the first entry wins; an unknown id gives null.
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].idStimulisAction == id) return &entries[i];
    return nullptr;
}

// Empties the table first, so a missing node, an empty array or a lack of memory leaves it with no
// entries and not with old ones.
void ReadAudioActions(CAudioActionTable& table, CResourceBank* bank, const oxXMBNode& node) {
    table = CAudioActionTable();
    const int32_t count = node.IsArray() ? node.GetArraySize() : 0;
    if (count <= 0) return;
    void* memory = ArenaAllocAligned(bank, sizeof(CAudioActionsConfig) * static_cast<size_t>(count),
                                     alignof(CAudioActionsConfig));
    if (!memory) {
        ObjectLog().Error("Hero: no memory for its %d audio actions\n", count);
        return;
    }
    table.entries = static_cast<CAudioActionsConfig*>(memory);
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = node.GetArrayItem(i);
        // The arena returns raw memory, so each entry is constructed in place before it is filled.
        // Values absent from the data fall back to 0, 1 and 100.
        CAudioActionsConfig* entry = new (&table.entries[i]) CAudioActionsConfig();
        entry->idStimulisAction = XmbReadInt(item, "IDStimulisAction", 0);
        entry->audioStimulisRadius = XmbReadFloat(item, "AudioStimulisRadius", 1.0f);
        entry->audioStimulisIntensity = XmbReadFloat(item, "AudioStimulisIntensity", 100.0f);
    }
    // The count is set last, once the entries exist, so Find does not walk over unfinished ones.
    table.count = table.capacity = count;
}

void CurveSampler::Sample() {
    // Samples the curve at kPoints evenly spaced x positions from its first key to its last.
    // Without a curve or keys, sampled is 0 and the points keep their old values, so a reader has
    // to check sampled first.
    const CurvePointArray* keys = curve ? &curve->curve.keys : nullptr;
    if (!keys || keys->count == 0 || !keys->points) {
        sampled = 0;
        return;
    }
    const float first = keys->points[0].x;
    const float last = keys->points[keys->count - 1].x;
    for (int32_t i = 0; i < kPoints; ++i) {
        // Dividing by kPoints - 1 puts the first sample on the first key and the last on the last
        // key. With keys from 0 to 10, a t of 0.5 gives an x of 5.
        const float t = static_cast<float>(i) / static_cast<float>(kPoints - 1);
        float x;
        if (t <= 0.0f)
            x = first;
        else if (t >= 1.0f || first == last)
            x = last;
        else
            x = first + (last - first) * t;
        points[i] = {x, curve->EvaluateAt(x)};
    }
    sampled = 1;
}

CHeroDynamicPhysController::CHeroDynamicPhysController() {
    std::memcpy(values, kValues, sizeof(values));
    // The listener points back at its controller; the destructor clears this pointer so that it
    // does not outlive the object.
    listener.owner = this;
}

CHeroDynamicPhysController::~CHeroDynamicPhysController() {
    listener.owner = nullptr;
}

// Returns null after logging if the arena has no room, so the hero can go on without the
// controller. The object is built in arena memory and must end through ReleaseDynamicCtrl, not
// through delete.
CHeroDynamicCtrl* CreateDynamicCtrl(CResourceBank* bank, const oxXMBNode& node, const char* heroName) {
    void* memory = ArenaAllocAligned(bank, sizeof(CHeroDynamicCtrl), alignof(CHeroDynamicCtrl));
    if (!memory) {
        ObjectLog().Error("Hero %s: no memory for its dynamic controller\n", heroName ? heroName : "");
        return nullptr;
    }
    auto* ctrl = new (memory) CHeroDynamicCtrl();
    ctrl->physicControllerId = ReadPropertyU64(node, "PhysicController");
    return ctrl;
}

// The body is detached before it is deleted, and the controller is detached before the record is
// destroyed. The destructor is called by hand because the memory belongs to the arena. Clearing
// the caller's pointer turns a second call into a no-op.
void ReleaseDynamicCtrl(CHeroDynamicCtrl*& holder) {
    if (!holder) return;
    if (holder->body) {
        holder->body->Detach();
        delete holder->body;
        holder->body = nullptr;
    }
    holder->controller.Detach();
    holder->~CHeroDynamicCtrl();
    holder = nullptr;
}

// ---- The hero's side of them -----------------------------------------------------------------------------

void VoskarEntity::LoadServices(CResourceBank* owner, const oxXMBNode& node) {
    const oxXMBNode dynamic = node.GetChildByName("HeroDynamicCtrl");
    // The pointer tests here and further down keep an already built sub-system when the data is
    // loaded again.
    if (dynamic.HasValue() && !heroDynamicCtrl) heroDynamicCtrl = CreateDynamicCtrl(owner, dynamic, name);
    const oxXMBNode visual = node.GetChildByName("VisualStimuliGeneration");
    // The data may be an array or a single item; of an array only the first element is read. The
    // odor node is treated the same way.
    if (visual.HasValue()) visualStimuli.Read(visual.IsArray() ? visual.GetArrayItem(0) : visual);
    const oxXMBNode audio = node.GetChildByName("AudioStimuliGeneration");
    const oxXMBNode audioItem = audio.IsArray() ? audio.GetArrayItem(0) : audio;
    // Called even when the audio node is absent, which leaves the table empty.
    ReadAudioActions(audioActions, owner, audioItem.GetChildByName("AudioActionsConfig"));
    const oxXMBNode odor = node.GetChildByName("OdorStimuliGeneration");
    if (odor.HasValue()) odorStimuli.Read(odor.IsArray() ? odor.GetArrayItem(0) : odor);
    audioActionId = 0;
    audioStimulusTimer = -1.0f;
    audioActionSounding = 0;
    lastDeathKind = 0;
    shaderZoneFlags[0] = shaderZoneFlags[1] = 0;
    ResetHandledObjectBox();
    CreateAiEntity();
    const oxXMBNode eyes = node.GetChildByName("EyesControl");
    // The spectral view needs an array with at least one element. If memory runs out, the pointer
    // stays null, which Manage and ReleaseServices both check for.
    if (eyes.IsArray() && eyes.GetArraySize() > 0 && !spectralView) {
        void* memory = ArenaAllocAligned(owner, sizeof(CSpectralView), alignof(CSpectralView));
        if (!memory) {
            ObjectLog().Error("Hero %s: no memory for his spectral view\n", name ? name : "");
        } else {
            spectralView = new (memory) CSpectralView();
            spectralView->Load(owner, eyes.GetArrayItem(0));
        }
    }
    const oxXMBNode qte = node.GetChildByName("HeroQTE");
    if (qte.HasValue() && !qteHud) {
        void* memory = ArenaAllocAligned(owner, sizeof(CQTEHud), alignof(CQTEHud));
        if (!memory)
            ObjectLog().Error("Hero %s: no memory for his quick-time prompt\n", name ? name : "");
        else
            qteHud = new (memory) CQTEHud();
    }
    // Read also runs for a prompt that existed before this call, so it takes over the new data.
    if (qteHud) qteHud->Read(owner, qte);
    LoadLifeSystem(owner, node);
    LoadHandicapManager(owner, node);
}

void VoskarEntity::CloseQtePrompt() {
    if (qteHud) qteHud->Close();
}

void VoskarEntity::ReleaseServices() {
    ReleaseDynamicCtrl(heroDynamicCtrl);
    // The arena keeps the record's memory.
    if (qteHud) {
        // The prompt is unbound and its resource references are cleared while the object is still
        // alive; only then does its destructor run.
        qteHud->Unbind();
        ClearResourceRefList(qteHud->flash.flash);
        qteHud->~CQTEHud();
    }
    qteHud = nullptr;
    // The arena keeps the memory; the view's own allocations go with its destructor.
    if (spectralView) spectralView->~CSpectralView();
    // Cleared after the destructor, so a later LoadServices can build a new view and a second
    // release finds nothing to destroy.
    spectralView = nullptr;
    DestroyAiEntity();
    ReleaseHandicapManager();
    ReleaseLifeSystem();
}

void VoskarEntity::ResetServices() {
    // Restores starting values without reading data again: the audio fields get the same values as
    // in LoadServices, and the sub-systems that exist are reset in place.
    if (aiEntity) aiEntity->Reset();
    CreateAiGoals();
    audioActionId = 0;
    audioStimulusTimer = -1.0f;
    audioActionSounding = 0;
    if (lifeSystem) lifeSystem->Reset();
    if (handicapManager) handicapManager->Reset();
}
