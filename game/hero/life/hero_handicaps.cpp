/*
 * Loads the hero's handicap data, runs the effect slots over time and computes the quivering aim
 * direction. Load builds the layers, then Init resolves them, installs the callbacks and points
 * each slot at the layer of its kind; slotCount is 0 until then, so nothing starts earlier.
 * StartHandicap fills or extends a slot, and Update ages it by the frame time and stops it when
 * its time or intensity runs out. Slots point into the layers vector, so its size must not change
 * between Init and Release. Reset belongs before Term, because clearing a scenario layer needs the
 * resolved video setup.
 */
#include "game/hero/life/hero_handicaps.h"

#include <algorithm>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/cheats.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/setups/video_setups.h"
#include "game/resources/banks/finders.h"

namespace {

float Clamp01(float value) {
    return std::min(1.0f, std::max(0.0f, value));
}

// A uniform draw between the two values, in either order.
float DrawBetween(float a, float b) {
    // Ordering the ends first lets data give the range either way round: for 2 and -2, a draw of 0
    // gives -2 and a draw of 32767 gives 2.
    if (a > b) std::swap(a, b);
    return a + (b - a) * (static_cast<float>(Rand15()) / 32767.0f);
}

// The first integer under the node: its first element or first child, down a few levels, else its own
// value; -1 when there is none.
int32_t FirstIntUnder(oxXMBNode node) {
    // The depth limit bounds the walk: a value nested deeper than eight steps counts as none. An
    // array holding an array holding 3 gives 3 on the third pass.
    for (int32_t depth = 0; depth < 8; ++depth) {
        if (node.IsArray()) {
            // An empty array ends the search at once, with no fall back to a value of the node
            // itself.
            if (node.GetArraySize() <= 0) return -1;
            node = node.GetArrayItem(0);
        } else if (node.GetChildCount() > 0) {
            node = node.GetChild(0);
        } else {
            return node.HasValue() ? node.GetInt32() : -1;
        }
    }
    return -1;
}

}  // namespace

// ---- Parameters -----------------------------------------------------------------------------------------

void CSpitParams::Load(CResourceBank* owner, const oxXMBNode& node) {
    (void)owner;
    // The kind is set by the constructor, so it can already choose between the two sets of keys
    // here. The decay and closed-eye keys are the same for both.
    const bool acid = kind == kHandicapAcidSpit;
    severityAdded =
        XmbReadFloat(node, acid ? "Severity_Added_Per_Ratz_Spit" : "Severity_Added_Per_Blood_Spit", 0.6f);
    baseSeverityDecay = XmbReadFloat(node, "Base_Severity_Decay", 0.08f);
    eyeClosedToClear = XmbReadFloat(node, "Eye_Closed_To_Clear", 0.2f);
    eyeClosedClearSpeed = XmbReadFloat(node, "Eye_Closed_Clear_Speed", 1.0f);
    remindTipsAfter = XmbReadFloat(
        node, acid ? "Duration_With_Acid_To_Remind_Tips" : "Duration_With_Blood_To_Remind_Tips", 6.0f);
}

void CDecreaseEffectParams::Load(CResourceBank* owner, const oxXMBNode& node) {
    (void)owner;
    decreaseSpeed = XmbReadFloat(node, "Decrease_Speed", 1.0f);
}

// The order must follow the Sound enum, since the same index picks the key, the id and the
// resolved resource.
const char* const CLowHealthPulseLevel::kSoundKeys[kSounds] = {"FadeInFxSound", "LoopFxSound", "Loop2FxSound",
                                                               "FadeOutFxSound"};

void CLowHealthPulseLevel::Load(CResourceBank* owner, const oxXMBNode& node) {
    (void)owner;
    // A percentage on the 0 to 100 scale, not a ratio: the default 33 means a third of the life.
    threshold = XmbReadFloat(node, "start_effect_life_percent_threshold", 33.0f);
    lifetime = XmbReadFloat(node, "effect_lifetime", 10.0f);
    for (int32_t i = 0; i < kSounds; ++i)
        soundIds[i] = ReadPropertyU64(node, kSoundKeys[i]);
    pulseActivate = ReadPropertyBool(node, "PulseActivate", 0);
    blackAndWhiteDuration = XmbReadFloat(node, "BlackAndWhitePulseDuration", 1.0f);
    colorDuration = XmbReadFloat(node, "ColorPulseDuration", 2.0f);
    blackAndWhiteToColorDuration = XmbReadFloat(node, "BlackAndWhiteToColorTransitionPulseDuration", 1.0f);
    colorToBlackAndWhiteDuration = XmbReadFloat(node, "ColorToBlackAndWhiteTransitionPulseDuration", 1.0f);
}

void CLowHealthPulseLevel::Resolve(CResourceBank* owner) {
    for (int32_t i = 0; i < kSounds; ++i) {
        // An id of 0 means the level has no such sound and stays null silently; only an id that is
        // set but not found is logged. Either way the other sounds still resolve.
        sounds[i] = soundIds[i] ? EntityWorld().FindFxResource(owner, soundIds[i]) : nullptr;
        if (soundIds[i] && !sounds[i])
            ObjectLog().Error("Hero handicap: no effect %016llx for the low-health \"%s\"\n",
                              static_cast<unsigned long long>(soundIds[i]), kSoundKeys[i]);
    }
}

// Drops only the resource pointers. The ids stay, so Resolve can look the sounds up again.
void CLowHealthPulseLevel::Unresolve() {
    for (const CFxResource*& sound : sounds)
        sound = nullptr;
}

bool CLowHealthPulseLevel::HasSound() const {
    for (const CFxResource* sound : sounds)
        if (sound) return true;
    return false;
}

void CLowHealthPulseParams::Load(CResourceBank* owner, const oxXMBNode& node) {
    timeTransitionIn = XmbReadFloat(node, "TimeTransitionIn", 1.0f);
    timeTransitionOut = XmbReadFloat(node, "TimeTransitionOut", 1.0f);
    const oxXMBNode list = node.GetChildByName("CustomLevelSetup");
    // Anything but an array gives zero levels, and LevelFor then answers null for every
    // percentage.
    const int32_t count = list.IsArray() ? list.GetArraySize() : 0;
    levels.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        levels[static_cast<size_t>(i)].Load(owner, list.GetArrayItem(i));
}

void CLowHealthPulseParams::Release() {
    // The current level is a pointer of the kind LevelFor returns, into the vector cleared next,
    // so it goes first.
    current = nullptr;
    levels.clear();
}

void CLowHealthPulseParams::Resolve(CResourceBank* owner) {
    for (CLowHealthPulseLevel& level : levels)
        level.Resolve(owner);
    // The trigger flag and the clock are run-time state, not data, so they start afresh with each
    // resolve.
    triggerSent = 0;
    pulseClock = 0.0f;
}

void CLowHealthPulseParams::Unresolve() {
    for (CLowHealthPulseLevel& level : levels)
        level.Unresolve();
}

const CLowHealthPulseLevel* CLowHealthPulseParams::LevelFor(float lifePercent) const {
    const CLowHealthPulseLevel* best = nullptr;
    // With thresholds 50, 30 and 10 and a life of 25 percent, 50 and 30 qualify and 30 wins; at 60
    // percent none does. The result points into the levels and is valid only while that vector is
    // unchanged.
    for (const CLowHealthPulseLevel& level : levels)
        if (level.threshold >= lifePercent && (!best || level.threshold <= best->threshold)) best = &level;
    return best;
}

std::unique_ptr<CHandicapEffectParams> MakeHandicapEffectParams(int32_t kind) {
    switch (kind) {
        case kHandicapAcidSpit:
            return std::unique_ptr<CHandicapEffectParams>(new (std::nothrow) CAcidSpitParams());
        case kHandicapLowHealth:
            return std::unique_ptr<CHandicapEffectParams>(new (std::nothrow) CLowHealthPulseParams());
        case kHandicapBlur:
        case kHandicapBlurAlt:
            // Both blur kinds share one class, so the kind is passed on; ParamsOfKind compares it
            // before casting.
            return std::unique_ptr<CHandicapEffectParams>(new (std::nothrow) CDecreaseEffectParams(kind));
        case kHandicapBloodSpit:
            return std::unique_ptr<CHandicapEffectParams>(new (std::nothrow) CBloodSpitParams());
        default:
            return std::unique_ptr<CHandicapEffectParams>(new (std::nothrow) CHandicapEffectParams(kind));
    }
}

CHandicapEffectParams* GetHandicapParamsOfKind(const CHandicapSlot& slot, int32_t kind) {
    return slot.layer ? slot.layer->ParamsOfKind<CHandicapEffectParams>(kind) : nullptr;
}

// ---- Layers -------------------------------------------------------------------------------------------

void CHandicapLayer::Load(CResourceBank* owner, const oxXMBNode& node) {
    videoSetupId = ReadPropertyU64(node, "VideoSetup");
    layerIndex = XmbReadInt(node, "Layer_Index", 0);
    const oxXMBNode custom = node.GetChildByName("CustomSetup");
    // The kind comes from the "if" branch and its values from "then". Without a readable kind this
    // is -1, which yields plain parameters and a layer that Init gives no slot.
    const int32_t kind = FirstIntUnder(custom.GetChildByName("if"));
    params = MakeHandicapEffectParams(kind);
    // The layer remains in the list without parameters, which is why the other methods test the
    // pointer before using it.
    if (!params) {
        ObjectLog().Error("Hero handicap: no memory for the parameters of kind %d\n", kind);
        return;
    }
    params->Load(owner, custom.GetChildByName("then"));
}

void CHandicapLayer::Release() {
    if (params) params->Release();
    params.reset();
}

void CHandicapLayer::Resolve(CResourceBank* owner) {
    if (videoSetupId) {
        // An object found under the id but of another class also becomes null here and is logged
        // like a missing one.
        videoSetup = dynamic_cast<CVideoSetup*>(FindVideoSetup(owner, videoSetupId));
        if (!videoSetup)
            ObjectLog().Error("Hero handicap: no video setup %016llx\n",
                              static_cast<unsigned long long>(videoSetupId));
    } else {
        videoSetup = nullptr;
    }
    if (params) params->Resolve(owner);
}

void CHandicapLayer::Unresolve() {
    videoSetup = nullptr;
    if (params) params->Unresolve();
}

CVideoSetup* CHandicapLayer::ShownSetup() const {
    // Valid indices run from 0 to 24. A layer with index -1 or 25 keeps its resolved setup but
    // never shows it.
    return videoSetup && layerIndex >= 0 && layerIndex < kHandicapScenarioLayers ? videoSetup : nullptr;
}

void CRandomBlendParams::Read(const oxXMBNode& node) {
    minValue = XmbReadFloat(node, "MinValue", 0.0f);
    maxValue = XmbReadFloat(node, "MaxValue", 1.0f);
    minBlendSpeed = XmbReadFloat(node, "MinBlendSpeed", 1.0f);
    maxBlendSpeed = XmbReadFloat(node, "MaxBlendSpeed", 1.0f);
}

// ---- The manager --------------------------------------------------------------------------------------

CHeroHandicapManager::CHeroHandicapManager() {
    for (CHandicapSlot& slot : slots)
        slot = CHandicapSlot();
}

void CHeroHandicapManager::Load(CResourceBank* owner, const oxXMBNode& node) {
    const oxXMBNode setup = node.GetChildByName("HandicapSetup");
    const int32_t count = setup.IsArray() ? setup.GetArraySize() : 0;
    layers.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        layers[static_cast<size_t>(i)].Load(owner, setup.GetArrayItem(i));
    const oxXMBNode random = node.GetChildByName("CompQuiveringAimingRandom");
    // The block may be an array, of which only the first element counts, or the values' own node.
    quiverRandom.Read(random.IsArray() && random.GetArraySize() > 0 ? random.GetArrayItem(0) : random);
    healthRatioForAimingHandicap = XmbReadFloat(node, "HealthRatioForAimingHandicap", 0.0f);
    healthRatioForRunHandicap = XmbReadFloat(node, "HealthRatioForRunHandicap", 0.0f);
}

void CHeroHandicapManager::Release() {
    // The slots point at elements of the vector cleared below, so they let go first.
    for (CHandicapSlot& slot : slots)
        slot.layer = nullptr;
    for (size_t i = layers.size(); i-- > 0;)
        layers[i].Release();
    layers.clear();
}

void CHeroHandicapManager::Init(CResourceBank* owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    InstallCallbacks();
    // From here on the range checks in the start, stop and decay methods accept kinds 0 to 6.
    slotCount = kSlots;
    for (CHandicapLayer& layer : layers) {
        layer.Resolve(owner);
        const int32_t kind = layer.params ? layer.params->kind : -1;
        // When two layers have the same kind, the later one takes the slot. The earlier one is
        // still resolved and is cleared by Reset.
        if (kind >= 0 && kind < kSlots) slots[kind].layer = &layer;
    }
    ResetQuiver();
}

// The slots keep their layer pointers, but with the setups gone ShowLayer does nothing from here
// on.
void CHeroHandicapManager::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (size_t i = layers.size(); i-- > 0;)
        layers[i].Unresolve();
}

void CHeroHandicapManager::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Stopping quietly runs onStopQuiet instead of onStop, and only for slots that are active.
    for (int32_t kind = 0; kind < slotCount; ++kind)
        StopHandicap(kind, true);
    // Goes through the layers rather than the slots, so those that lost their slot to a later
    // layer of the same kind are cleared too, with no fade.
    for (const CHandicapLayer& layer : layers)
        if (layer.ShownSetup()) g_VideoSetupManager.SetActiveSetup(layer.layerIndex, nullptr, 0, 0.0f);
    ResetQuiver();
}

void CHeroHandicapManager::ResetQuiver() {
    // From and target are both zero, so the first stretch holds the aim still until the position
    // reaches 1: one second at a minimum speed of 1. Init calls this after Load because the rate
    // comes from the loaded data.
    for (int32_t i = 0; i < 4; ++i)
        quiverFrom[i] = quiverTarget[i] = quiverCurrent[i] = 0.0f;
    quiverPosition = 0.0f;
    quiverRate = quiverRandom.minBlendSpeed;
    acidReminderTimer = bloodReminderTimer = 0.0f;
}

void CHeroHandicapManager::DrawQuiver() {
    for (int32_t i = 0; i < 4; ++i) {
        // The new stretch begins at the old target, so the angles stay continuous when the targets
        // change.
        quiverFrom[i] = quiverTarget[i];
        quiverTarget[i] = DrawBetween(quiverRandom.minValue, quiverRandom.maxValue);
    }
    quiverRate = DrawBetween(quiverRandom.minBlendSpeed, quiverRandom.maxBlendSpeed);
    quiverPosition = 0.0f;
}

void CHeroHandicapManager::StartHandicap(int32_t kind, float intensity, float duration, float paramA,
                                         float paramB) {
    // The cheat blocks new starts and extensions alike, but a handicap already running goes on
    // until it ends.
    if (kind < 0 || kind >= slotCount || g_CheatManager.IsNoHandicapOn()) return;
    CHandicapSlot& slot = slots[kind];
    if (!slot.active) {
        slot.active = 1;
        slot.kind = kind;
        slot.duration = duration;
        slot.elapsed = 0.0f;
        slot.intensity = intensity;
        slot.decaying = 0;
        slot.stopAtZero = 0;
        slot.paramA = paramA;
        slot.paramB = paramB;
        // The slot's layer appears at once, without a fade; paramB is kept for the fade on
        // stopping.
        ShowLayer(slot, true, 0.0f);
    } else {
        // Starting a running kind strengthens and lengthens it: 0.6 plus 0.6 is held at 1. The
        // duration grows but elapsed stays, so 5 seconds with 3 gone, extended by 5, leaves 7. Any
        // decay under way is cancelled, and the first start's paramA and paramB remain.
        slot.intensity = Clamp01(slot.intensity + intensity);
        slot.duration += duration;
        slot.decaying = 0;
        slot.stopAtZero = 0;
    }
    ObjectLog().Message(kHandicapStartLog, kind, static_cast<double>(slot.intensity),
                        static_cast<double>(slot.duration));
    // Runs on extensions as well as first starts, after the slot has its new values.
    if (slot.onStart) slot.onStart(*this, slot);
}

void CHeroHandicapManager::StopHandicap(int32_t kind, bool quiet) {
    if (kind < 0 || kind >= slotCount) return;
    CHandicapSlot& slot = slots[kind];
    if (!slot.active) return;
    CHandicapSlot::Callback stop = quiet ? slot.onStopQuiet : slot.onStop;
    // The callback runs while the slot still holds its kind, intensity and times. The slot is also
    // still active, so a callback must not stop its own kind, which would call it again without
    // end.
    if (stop) stop(*this, slot);
    slot.active = 0;
    slot.kind = kHandicapKinds;
    slot.duration = slot.elapsed = slot.intensity = 0.0f;
    slot.decaying = slot.stopAtZero = 0;
    // paramB and the layer pointer survive the clearing above, so the fade time is still there to
    // use.
    ShowLayer(slot, false, slot.paramB);
}

void CHeroHandicapManager::StartDecay(int32_t kind, float speed) {
    if (kind < 0 || kind >= slotCount) return;
    CHandicapSlot& slot = slots[kind];
    // An intensity of 0.5 at speed 0.25 reaches zero after 2 seconds, and Update then stops the
    // slot. On a free slot this has no effect: Update skips it and the next start clears both
    // flags.
    slot.decaying = 1;
    slot.decaySpeed = speed;
    slot.stopAtZero = 1;
}

void CHeroHandicapManager::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    for (int32_t kind = 0; kind < slotCount; ++kind) {
        CHandicapSlot& slot = slots[kind];
        if (!slot.active) continue;
        // Without a positive duration the elapsed time stands still, so an endless handicap later
        // extended by 5 seconds runs 5 seconds from that point.
        if (slot.duration > 0.0f) {
            slot.elapsed += dt;
            if (slot.elapsed > slot.duration) {
                StopHandicap(kind, false);
                // The slot is free now, so it must not reach the decay or its onUpdate in this
                // pass.
                continue;
            }
        }
        if (slot.decaying) {
            slot.intensity = Clamp01(slot.intensity - slot.decaySpeed * dt);
            // The exact comparison works because Clamp01 returns precisely 0 for anything at or
            // below it.
            if (slot.stopAtZero && slot.intensity == 0.0f) {
                StopHandicap(kind, false);
                continue;
            }
        }
        // Comes last so that the callback sees this frame's intensity.
        if (slot.onUpdate) slot.onUpdate(*this, slot);
    }
}

void CHeroHandicapManager::QuiverAim(CEntity* aimed, Vec4& out) {
    // When locked, out is left untouched and the quiver does not advance, so the caller needs a
    // usable direction in it beforehand.
    if (owner && queries.quiverLocked && queries.quiverLocked(*owner)) return;
    if (aimed && queries.markQuiverApplied) queries.markQuiverApplied(*aimed);
    // The quiver moves only when this is called, by a full frame time per call; two calls in one
    // frame double its speed.
    quiverPosition += quiverRate * GameFrameTime();
    if (quiverPosition >= 1.0f) {
        // The angles land exactly on the target, and any overshoot past 1 is dropped as the next
        // stretch starts at 0.
        for (int32_t i = 0; i < 4; ++i)
            quiverCurrent[i] = quiverTarget[i];
        DrawQuiver();
    } else {
        for (int32_t i = 0; i < 4; ++i)
            quiverCurrent[i] = quiverFrom[i] + (quiverTarget[i] - quiverFrom[i]) * quiverPosition;
    }
    Mat44 view = kMat44Identity;
    // A failed query may have written part of the matrix, so it is reset to identity.
    if (queries.viewFrame && !queries.viewFrame(view)) view = kMat44Identity;
    // The view frame rebuilt about the world's up axis: only its heading and pitch count.
    Vec4 forward = view.r[2];
    forward.w = 0.0f;
    // A direction without length cannot be normalized, so straight ahead along z replaces it.
    if (Vec4LengthXYZW(forward) < 1e-6f) forward = {0.0f, 0.0f, 1.0f, 0.0f};
    forward = Vec4NormalizedCopy(forward);
    // The operand order sets the handedness: up crossed with (0, 0, 1) gives (1, 0, 0), and
    // forward crossed with that gives (0, 1, 0) back.
    Vec4 side = Vec3Cross({0.0f, 1.0f, 0.0f, 0.0f}, forward);
    // Looking straight up or down makes the cross product vanish, so the x axis serves as the
    // side.
    if (Vec4LengthXYZW(side) < 1e-6f) side = {1.0f, 0.0f, 0.0f, 0.0f};
    side = Vec4NormalizedCopy(side);
    const Vec4 up = Vec3Cross(forward, side);
    const Mat44 frame = Mat44FromAxesAndPosition(side, up, forward, {0.0f, 0.0f, 0.0f, 1.0f});
    const float toRadians = kPi / 180.0f;
    const Mat44 turn =
        Mat44FromEuler({quiverCurrent[0] * toRadians, quiverCurrent[1] * toRadians, 0.0f, 0.0f});
    // The third row is the forward axis, as in the view frame above. Clearing w makes the result a
    // direction.
    out = Mat44Mul(turn, frame).r[2];
    out.w = 0.0f;
}

void CHeroHandicapManager::ShowLayer(const CHandicapSlot& slot, bool show, float fade) const {
    CVideoSetup* setup = slot.layer ? slot.layer->ShownSetup() : nullptr;
    // Returning here leaves the scenario layer as it is when this slot has nothing to show in it.
    if (!setup) return;
    g_VideoSetupManager.SetActiveSetup(slot.layer->layerIndex, show ? setup : nullptr, 0, fade);
}
