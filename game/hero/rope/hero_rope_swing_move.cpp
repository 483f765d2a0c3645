/*
 * Drives the hero's swing on a held rope by turning the rope body's speed and angle into a cyclic
 * phase. That phase selects one of four swing states and mixes twelve blend weights for a single
 * shared clip. In a normal frame Manage runs the rope's pre-update, advances the phase, updates
 * the animation, and then either hands the hero to another move or pumps the swing, runs the
 * rope's post-update and places him. The arithmetic functions work on their arguments alone, while
 * the phase, angles and speeds persist in the behavior between frames. Begin overrides settings on
 * the rope that End puts back.
 */
#include "game/hero/rope/hero_rope_swing_move.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_moves.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"

namespace {

// Argument given to the move that takes over when the rope or its held link is gone.
constexpr int32_t kSwingEntryFall = 9;
constexpr int64_t kSwingClip = 0x596;
// The stick's forward value beyond which he asks to climb up or get down (as on the wall move).
constexpr float kVerticalInput = 0.3f;
// The swing has died down once its arc (its angle and the last half swing's, times the grip's distance
// under the pivot) stays within this for kRestTime with the jump action let go: from there the wall move's
// free hang lets it settle (below this arc the wall move starts no swing of its own either).
constexpr float kRestArc = 0.5f;
constexpr float kRestTime = 0.5f;

constexpr CActorBehaviorStateRecord SwingRecord() {
    return {{0, (static_cast<uint64_t>(0x80000606u) << 32) | 0x000c0002u}, kSwingClip};
}

// The index is the state number. The first eight entries reuse the base's records, and the last
// four must keep the order of the sectors, since SectorOf gets a state by adding the sector to
// kSwingBottomForward.
const CActorBehaviorStateRecord kSwingStates[CHeroRopeSwingBehavior::kStateCount] = {
    CHeroRopeBehavior::kCommonStates[0],
    CHeroRopeBehavior::kCommonStates[1],
    CHeroRopeBehavior::kCommonStates[2],
    CHeroRopeBehavior::kCommonStates[3],
    CHeroRopeBehavior::kCommonStates[4],
    CHeroRopeBehavior::kCommonStates[5],
    CHeroRopeBehavior::kCommonStates[6],
    CHeroRopeBehavior::kCommonStates[7],
    SwingRecord(),  // 8 around the bottom, moving forward
    SwingRecord(),  // 9 the front end
    SwingRecord(),  // 10 around the bottom, moving back
    SwingRecord(),  // 11 the back end
};

// The order must match BlendWeights: entries 0 to 3 are the small swing, 4 to 7 the large swing, 8
// to 11 the pump, each group indexed by sector.
const char* const kBlendNames[CHeroRopeSwingBehavior::kBlendCount] = {
    "$_MainBlendSwing1", "$_MainBlendSwing2",  "$_MainBlendSwing3",  "$_MainBlendSwing4",
    "$_MainBlendSwing5", "$_MainBlendSwing6",  "$_MainBlendSwing7",  "$_MainBlendSwing8",
    "$_MainBlendSwing9", "$_MainBlendSwing10", "$_MainBlendSwing11", "$_MainBlendSwing12"};

// Moves value toward target by at most maxStep and never past it: 0.9 toward 1.0 with a step of
// 0.3 gives 1.0. A negative step would move it away from the target.
float SwingToward(float value, float target, float maxStep) {
    if (value < target) return std::min(value + maxStep, target);
    return std::max(value - maxStep, target);
}

// Returns the ends exactly and clamps t, so weights of 0 and 1 come through without rounding
// error.
float SwingLerp(float a, float b, float t) {
    if (t <= 0.0f || a == b) return a;
    if (t >= 1.0f) return b;
    return a + (b - a) * t;
}

float SwingVecLength(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

}  // namespace

CBehaviorClassDesc CHeroRopeSwingBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HRPD"),
    .categoryMask = 0x46A,
    .defaultStartState = kSwingBottomForward,
    .parent = &CHeroRopeBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroRopeSwingBehavior),
    .factory = &ConstructIn<CBehavior, CHeroRopeSwingBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kSwingStates,
};

void RegisterHeroRopeSwingMove() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Repeated calls register the class once. The plain flag has no locking, which is why the main
    // thread is required.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CHeroRopeSwingBehavior::s_ClassDesc);
}

// ---- The arithmetic ------------------------------------------------------------------------------------

int32_t CHeroRopeSwingBehavior::Quadrant(float v, float s) {
    // Splits the swing into quarters by forward speed v and angle s (positive in front of the
    // pivot): 0 rises in speed from the back end to the bottom, 1 goes on to the front end, 2
    // returns to the bottom, 3 goes on to the back end.
    if (v <= 0.0f && s > 0.0f) return 2;
    if (v >= 0.0f) return s < 0.0f ? 0 : 1;
    return s < 0.0f ? 3 : 1;
}

float CHeroRopeSwingBehavior::QuadrantFraction(float x, float b) {
    // The fraction runs from 0 at x = b to 1 at x = 0. Testing x >= b first also covers b = 0, so
    // the division below never sees a zero.
    if (x >= b) return 0.0f;
    if (x <= 0.0f) return 1.0f;
    return 1.0f - x / b;
}

// Maps the motion to a phase from 0 up to 4: 0 is the bottom going forward, 1 the front end, 2 the
// bottom going back, 3 the back end. Quarters heading for the bottom are measured by angle against
// the last extreme, those leaving it by speed against the last crossing. Angle -0.2 with speed 1
// and extreme 0.4 is quadrant 0, fraction 0.5, so -0.5, which wraps to 3.5.
float CHeroRopeSwingBehavior::TargetPhase(float s, float v, float extreme, float crossing) {
    const int32_t q = Quadrant(v, s);
    const float A = std::fabs(extreme), V = std::fabs(crossing);
    const float f =
        (q == 0 || q == 2) ? QuadrantFraction(std::fabs(s), A) : QuadrantFraction(std::fabs(v), V);
    float target = float(q) + f - 1.0f;
    if (target < 0.0f) target += 4.0f;
    return target;
}

// Moves the phase toward the target at no more than one unit per second and never backward, apart
// from the wrap from 4 to 0. A full cycle therefore takes about four seconds at the least, and the
// phase can lag behind a faster swing.
float CHeroRopeSwingBehavior::StepPhase(float cur, float target, float dt) {
    float p = cur;
    float goal;
    if (cur < 1.0f && target > 3.0f) {
        // The target lies just behind the wrap, as with phase 0.1 and target 3.9. Holding still
        // keeps jitter at the bottom from sending the phase round the whole cycle.
        goal = cur;
    } else if (cur - 1.0f > target) {
        // The target has already wrapped, so the phase first runs up to 4 and restarts from 0 on a
        // later call. From 3.9 with target 0.2 and dt 0.05 it goes to 3.95.
        if (cur > 3.999f) {
            p = 0.0f;
            goal = target;
        } else {
            goal = 4.0f;
        }
    } else {
        goal = cur > target ? cur : target;
    }
    return SwingToward(p, goal, std::max(dt, 0.0f));
}

// The sectors are centred on the phase's whole numbers: the two bottoms span 1.5 units each, the
// two ends 0.5.
CHeroRopeSwingBehavior::Sector CHeroRopeSwingBehavior::SectorOf(float p) {
    static constexpr float kStart[4] = {3.25f, 0.75f, 1.25f, 2.75f};
    static constexpr float kEnd[4] = {0.75f, 1.25f, 2.75f, 3.25f};
    Sector out;
    int32_t s = 0;
    if (p >= 3.25f || p < 0.75f)
        s = 0;
    else if (p < 1.25f)
        s = 1;
    else if (p < 2.75f)
        s = 2;
    else
        s = 3;
    float start = kStart[s], end = kEnd[s], at = p;
    if (s == 0) {
        // Sector 0 straddles the wrap, so it is measured on an unwrapped range from 3.25 to 4.75.
        // Phase 0.25 becomes 4.25, giving a fraction of 1.0 / 1.5 = 0.667, and phases 0 and 4 both
        // give 0.5.
        end += 4.0f;
        if (at < start) at += 4.0f;
    }
    out.sector = s;
    out.fraction = end > start ? std::clamp((at - start) / (end - start), 0.0f, 1.0f) : 1.0f;
    out.state = s + kSwingBottomForward;
    out.next = (s + 1) % 4 + kSwingBottomForward;
    return out;
}

// Fills all twelve weights from the sector, the amplitude blend a and the pump blend k. With a and
// k in 0..1 the weights sum to 1, because each step mixes rows that themselves sum to 1.
void CHeroRopeSwingBehavior::BlendWeights(const Sector& sector, float a, float k, float (&out)[kBlendCount]) {
    int32_t row1 = sector.sector, row2 = sector.sector;
    float t = sector.fraction;
    if (sector.state == kSwingBottomForward || sector.state == kSwingBottomBack) {
        // A bottom sector blends from the previous end's pose to its own in its first half, and on
        // to the next end's in its second, so the weights stay continuous across sector borders.
        // Sector 0 at fraction 0.25 mixes rows 3 and 0 equally. The end sectors keep both rows the
        // same, so t has no effect there.
        if (sector.fraction < 0.5f) {
            row1 = sector.sector == 0 ? 3 : sector.sector - 1;
            t = 2.0f * sector.fraction;
        } else {
            row2 = sector.next - kSwingBottomForward;
            t = 2.0f * (sector.fraction - 0.5f);
        }
    }
    // The three one-hot rows: small swing at entry r, large at r + 4, pump at r + 8.
    for (int32_t i = 0; i < kBlendCount; ++i) {
        const float small1 = i == row1 ? 1.0f : 0.0f, small2 = i == row2 ? 1.0f : 0.0f;
        const float large1 = i == row1 + 4 ? 1.0f : 0.0f, large2 = i == row2 + 4 ? 1.0f : 0.0f;
        const float pump1 = i == row1 + 8 ? 1.0f : 0.0f, pump2 = i == row2 + 8 ? 1.0f : 0.0f;
        const float x1 = SwingLerp(small1, large1, a), x2 = SwingLerp(small2, large2, a);
        const float y = SwingLerp(x1, x2, t), z = SwingLerp(pump1, pump2, t);
        out[i] = SwingLerp(y, z, k);
    }
}

float CHeroRopeSwingBehavior::AmplitudeGoal(float speed) {
    // The goal grows by a third per unit of speed and reaches its cap at 3: a speed of 1.5 gives
    // 0.5.
    return std::min(1.0f, std::fabs(speed) * (1.0f / 6.0f) * 2.0f);
}

float CHeroRopeSwingBehavior::StepPumpBlend(float k, bool held, float dt) {
    return held ? SwingToward(k, 1.0f, kPumpBlendRise * dt) : SwingToward(k, 0.0f, kPumpBlendFall * dt);
}

Vec4 CHeroRopeSwingBehavior::PumpForce(const Vec4& forward, float strength, float gravityScale, float mass) {
    // Mass is a factor so that the push gives a heavy body the same acceleration as a light one.
    // The sign of the result is opposite to the axis passed in.
    const float m = strength * gravityScale * mass;
    return {-forward.x * m, -forward.y * m, -forward.z * m, 0.0f};
}

const char* CHeroRopeSwingBehavior::BlendName(int32_t index) {
    // Any index outside the table gives null, which callers must expect.
    return index >= 0 && index < kBlendCount ? kBlendNames[index] : nullptr;
}

// ---- Queries -------------------------------------------------------------------------------------------

Vec4 CHeroRopeSwingBehavior::ForwardAxis() const {
    // The facing is flattened to the horizontal plane and normalised. With no rope, or a facing
    // that is almost vertical, +Z stands in, so callers always get a unit axis.
    const CHeroRope* rope = Rope();
    Vec4 f = rope ? rope->body.referenceFacing : Vec4{0, 0, 1, 0};
    f.y = f.w = 0.0f;
    const float l = SwingVecLength(f);
    return l > 0.0001f ? Vec4Scale(f, 1.0f / l) : Vec4{0, 0, 1, 0};
}

float CHeroRopeSwingBehavior::ForwardSwingAngle() const {
    const CHeroRope* rope = Rope();
    if (!rope || !rope->HeldLink()) return 0.0f;
    // The vector runs from the pivot to the grip. Hanging straight down gives 0, in front is
    // positive and behind negative: 3 forward and 3 below gives about 0.785 radians.
    const Vec4 h = Vec4SubXYZ(rope->GetHoldPoint(), rope->GetPivot());
    const Vec4 f = ForwardAxis();
    const float along = Vec4DotXYZ(h, f);
    // At the pivot itself the swing has no angle (no atan2 of two zeros read as a direction).
    if (std::fabs(along) <= 0.001f && std::fabs(h.y) <= 0.001f) return 0.0f;
    return std::atan2(along, -h.y);
}

// ---- Life cycle ----------------------------------------------------------------------------------------

void CHeroRopeSwingBehavior::ResetSwing() {
    // Clears what builds up during a swing. The angles and the speeds at the crossing are not
    // touched here, so Begin seeds them from the rope afterwards.
    amplitudeBlend = pumpTime = pumpBlend = 0.0f;
    phase = previousPhase = forwardSpeed = previousForwardSpeed = 0.0f;
    restTime = logTimer = 0.0f;
    std::fill(std::begin(weights), std::end(weights), 0.0f);
}

void CHeroRopeSwingBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroRopeBehavior::Begin(previous, startState, arguments);
    ResetSwing();
    CHeroRope* rope = Rope();
    Vec4 v{0, 0, 0, 0};
    if (rope) {
        rope->hangLiftGoal = 1.0f;
        rope->pivotContactAngle = 0.0f;
        // The pivot is refreshed after the contact angle changes and before the swing angle is
        // read below, since that angle is measured from the pivot.
        if (rope->HeldLink()) rope->UpdatePivot(false);
        if (rope->body.IsActive()) rope->body.GetLinearVelocity(v);
        if (rope->flags & CHeroRope::kSecondHandStick) rope->flags &= ~CHeroRope::kSecondHandStick;
        // The rope swings with little damping while he swings on it.
        if (rope->physRope && rope->zoneSetup) {
            // The rope's own damping is kept so End can restore it. The flag records that a value
            // was really saved, as there may be no rope or zone setup here.
            savedRopeDamping = rope->physRope->params.damping;
            ropeDampingSaved = true;
            rope->physRope->params.damping = rope->zoneSetup->ropeDampingOverload;
        }
    }
    // Until the first pass through the bottom there is no measured crossing or extreme, so the
    // present speed and angle serve as the scales for the phase.
    amplitudeSpeed = SwingVecLength(v);
    forwardSpeed = crossingSpeed = Vec4DotXYZ(v, ForwardAxis());
    previousForwardSpeed = forwardSpeed;
    extremeAngle = std::fabs(ForwardSwingAngle());
    previousAngle = ForwardSwingAngle();
    // A starting value only: UpdateSwing refills the whole array before it sends weights to the
    // driver.
    weights[2] = 1.0f;
    startState = SectorOf(phase).state;
}

void CHeroRopeSwingBehavior::End(CBehavior* next) {
    if (CHeroRope* rope = Rope()) {
        // Restores only what Begin saved, and clearing the flag below keeps an old value from
        // being written to another rope later.
        if (ropeDampingSaved && rope->physRope) rope->physRope->params.damping = savedRopeDamping;
        rope->pivotContactAngle = CHeroRope::kTurnRate;
        rope->hangLiftGoal = 0.0f;
        if (rope->HeldLink()) rope->UpdatePivot(false);
    }
    ropeDampingSaved = false;
    CHeroRopeBehavior::End(next);
}

void CHeroRopeSwingBehavior::EnterState(int32_t s, int32_t previous) {
    CHeroRopeBehavior::EnterState(s, previous);
    if (s < kCommonStateCount) return;
    LogRopeMoveState(*this, "HRPD", s);
    // The four swing states share one clip: it starts as the swing does, the sectors only move its blend.
    if (previous < kSwingBottomForward) PlayAnimById(kSwingClip, -1);
}

void CHeroRopeSwingBehavior::OnSequenceEnd(bool interrupted) {
    (void)interrupted;
    // UpdateSwing brings the state back in line with the phase if the two differ.
    SetState(kSwingBottomBack);
}

// ---- The frame -----------------------------------------------------------------------------------------

void CHeroRopeSwingBehavior::Manage() {
    CBehavior::Manage();
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    // Everything below relies on a bound rope with a held link, so losing either ends the swing
    // before any rope update.
    if (!rope || !hero || !rope->IsBound() || !rope->HeldLink()) {
        if (hero) CHeroRopeBehavior::HandOver(MakeClassCode("HMOV"), -1, kSwingEntryFall);
        return;
    }
    const float dt = GameFrameTime();
    rope->PreUpdate();
    // The swing runs in the plane of his facing: the held link keeps his body upright and turned to it.
    if (CRopeLink* held = rope->HeldLink(); held->angularMode != 1) held->angularModeRequest = 1;
    rope->catchValue = 1.0f;
    // The phase is advanced even while a common state is playing, so the swing resumes at the
    // right point afterwards.
    UpdatePhase();
    if (!HandleCommonState()) UpdateSwing(dt);
    // The state handling above can hand the hero over or drop the link. Going on would then move a
    // hero this behavior no longer runs.
    if (hero->runningBehavior != this || !rope->HeldLink()) return;
    // His feet on a wall, or the stick forward or back, give him to the wall move; so does the swing once
    // it has died down with the jump action let go.
    const float forward = hero->GetStickY();
    int32_t request = -1;
    if (rope->flags & CHeroRope::kAtWall)
        request = kRequestHangWall;
    else if (forward > kVerticalInput)
        request = kRequestClimbUp;
    else if (forward < -kVerticalInput)
        request = kRequestGetDown;
    // Angles times the grip's distance give arc lengths: at distance 4, an angle of 0.1 is an arc
    // of 0.4 and counts as rest. The last extreme is tested too, because the angle alone passes
    // through zero on every swing.
    const float L = SwingVecLength(Vec4SubXYZ(rope->GetPivot(), rope->GetHoldPoint()));
    const bool still = !JumpHeld() && std::fabs(ForwardSwingAngle()) * L < kRestArc &&
                       std::fabs(extremeAngle) * L < kRestArc;
    // One frame that fails the test restarts the count, so the rest must be unbroken.
    restTime = still ? restTime + dt : 0.0f;
    // Wall contact and the stick take precedence; resting only fills in when neither asked for
    // anything.
    if (request < 0 && restTime >= kRestTime) request = kRequestHangFree;
    if (request >= 0) {
        // The rope step is finished and the hero placed before the handover, so the next move
        // starts from this frame's position.
        rope->PostUpdate(dt);
        PlaceHero();
        CHeroRopeBehavior::HandOver(MakeClassCode("HRPB"), -1, request);
        return;
    }
    // The leave key lets go: to the side the stick points to, or straight ahead.
    if (JumpOffTriggered(true)) {
        const float side = SwingStickX();
        rope->PostUpdate(dt);
        PlaceHero();
        HandOver(MakeClassCode("HRPF"), -1, side < -0.5f ? 23 : side > 0.5f ? 24 : 25);
        return;
    }
    UpdateAmplitude(dt);
    // Stored after UpdateSwing has compared it with the new phase. Storing it earlier would hide
    // the crossings that restart the clip.
    previousPhase = phase;
    rope->PostUpdate(dt);
    PlaceHero();
    logTimer += dt;
    if (logTimer >= kLogPeriod) {
        logTimer = 0.0f;
        LogSwing();
    }
}

void CHeroRopeSwingBehavior::UpdatePhase() {
    CHeroRope* rope = Rope();
    if (!rope || !rope->HeldLink() || !rope->body.IsActive()) return;
    Vec4 v{0, 0, 0, 0};
    rope->body.GetLinearVelocity(v);
    previousForwardSpeed = forwardSpeed;
    forwardSpeed = Vec4DotXYZ(v, ForwardAxis());
    const float a0 = previousAngle;
    const float s = ForwardSwingAngle();
    previousAngle = s;
    // A change of sign in the angle means he passed the bottom, and the speeds there become the
    // new scales. An angle of exactly zero counts as well.
    if (a0 * s <= 0.0f) {
        amplitudeSpeed = std::fabs(forwardSpeed);
        crossingSpeed = previousForwardSpeed;
    }
    // A change of sign in the speed marks the end of a half swing. At a standstill the product is
    // zero each frame, so the extreme follows the current angle and can shrink to rest.
    if (previousForwardSpeed * forwardSpeed <= 0.0f) extremeAngle = s;
    phase = StepPhase(phase, TargetPhase(s, forwardSpeed, extremeAngle, crossingSpeed), GameFrameTime());
}

void CHeroRopeSwingBehavior::UpdateSwing(float dt) {
    const Sector sector = SectorOf(phase);
    CActorAnimDriver* driver = OwnerDriver();
    // Each swing through the bottom starts the clip again, so that its time runs with the swing.
    const bool bottom = sector.state == kSwingBottomForward || sector.state == kSwingBottomBack;
    // The first test catches the phase passing 2, as from 1.98 to 2.03; the second catches the
    // wrap, as from 3.97 to 0.01.
    if (bottom && ((previousPhase <= 2.0f && 2.0f <= phase) || (previousPhase >= 3.0f && phase <= 1.0f)))
        PlayAnimById(kSwingClip, -1);
    pumpBlend = StepPumpBlend(pumpBlend, JumpHeld(), dt);
    BlendWeights(sector, amplitudeBlend, pumpBlend, weights);
    if (driver)
        for (int32_t i = 0; i < kBlendCount; ++i)
            driver->SetFrameFloat(kBlendNames[i], std::clamp(weights[i], 0.0f, 1.0f));
    // Set only on a change, so the state is not entered again every frame.
    if (state != sector.state) SetState(sector.state);
}

void CHeroRopeSwingBehavior::UpdateAmplitude(float dt) {
    amplitudeBlend = SwingToward(amplitudeBlend, AmplitudeGoal(amplitudeSpeed), kAmplitudeBlendRate * dt);
    CHeroRope* rope = Rope();
    // Without the jump action or a live rope body there is no pump, and the time of the hold
    // starts over.
    if (!JumpHeld() || !rope || !rope->zoneSetup || !rope->body.IsActive()) {
        pumpTime = 0.0f;
        return;
    }
    pumpTime += dt;
    const CHeroRopeSetup& setup = *rope->zoneSetup;
    // Added before Manage calls the rope's post-update, and not on frames that hand the hero over,
    // since those return earlier.
    rope->body.AddPendingForce(
        PumpForce(ForwardAxis(), setup.freeSwingPumpStrength, setup.gravityScale, rope->body.GetMass()));
}

void CHeroRopeSwingBehavior::PlaceHero() {
    // His up axis along the rope.
    PlaceHeroBelowRopeBody();
}

void CHeroRopeSwingBehavior::LogSwing() const {
    if (!g_GameConfig.Debug.LogHeroStates) return;
    const CHeroRope* rope = Rope();
    const VoskarEntity* hero = Hero();
    const Vec4 p = hero ? hero->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
    ObjectLog().Message(
        "Hero rope swing: state %d, phase %.3f, angle %.3f, amplitude %.3f, pump %.2f, feet (%.2f, %.2f, "
        "%.2f), "
        "length %.2f\n",
        state, double(phase), double(ForwardSwingAngle()), double(extremeAngle), double(pumpBlend),
        double(p.x), double(p.y), double(p.z),
        double(rope ? SwingVecLength(Vec4SubXYZ(rope->GetPivot(), rope->GetHoldPoint())) : 0.0f));
}
