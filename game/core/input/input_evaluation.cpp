// What the game reads of the actions: queries by action, the movement and camera sticks with their local
// and world directions, toggles, and the heading lock that keeps the hero's heading across camera cuts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/mathlib.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/core/input/stick_setup.h"

namespace {

constexpr float kStickInner = 0.35f;  // sticks: dead zone and full push
constexpr float kStickOuter = 0.9f;
constexpr float kMouseInner = 0.01f;  // the mouse: every movement counts
constexpr float kMouseOuter = 1.0f;
constexpr float kMouseCameraScale = 21.0f;
constexpr float kAimingMouseScale = 1.5f;
constexpr float kMouseAccumulatorScale = 0.75f;
constexpr float kLockDelay = 0.2f;            // seconds before a heading lock may be released
constexpr float kHeadingTolerance = 0.1745f;  // 10 degrees of stick turn release the lock
constexpr float kCameraReturn = 0.349f;       // so does a camera back within 20 degrees
constexpr float kLockTurnSpeed = 2.0f * kPi;  // the locked direction swings back at one turn per second
constexpr Vec4 kWorldUp = {0, 1, 0, 0};
constexpr Vec4 kOrigin = {0, 0, 0, 1};
// Rows are sideways, up, forward and position. Forward is +z, which is where
// BuildStickLocalDirection puts a forward push. Negating both x and y keeps this a pure rotation,
// a half turn about z, not a mirror image.
constexpr Mat44 kStickFrame = {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// 0 up to the inner radius, 1 from the outer one, linear between.
float Remap(float value, float inner, float outer) {
    // Testing both ends first clamps the result to 0..1, so a negative sample also gives 0. With
    // the stick radii, 0.625 becomes 0.275 / 0.55 = 0.5.
    if (value <= inner) return 0.0f;
    if (value >= outer) return 1.0f;
    return (value - inner) / (outer - inner);
}

void ZeroDirection(CStickDirection& direction) {
    direction.direction = kVec4Zero;
    direction.length = 0.0f;
    direction.sector = kSectorNone;
}

int32_t SectorIn(const Vec4& direction, float length, const Mat44& frame) {
    return ClassifyDirectionSectorDefault(Vec4Scale(direction, length), frame.r[2], frame.r[1]);
}

// One stage; without a holder (or without apply) the input passes through with its sector in the frame.
void RunStage(const CStickSetupHolder* holder, const CStickDirection& input, CStickDirection& output,
              const Mat44* frame, bool apply, float dt) {
    const Mat44& used = frame ? *frame : output.frame;
    if (holder && apply) {
        // The holder works from the vector this stage put out last time, so it must be rebuilt
        // before the output is overwritten. An output therefore carries state between frames and
        // should not be shared by two stages.
        Vec4 previous = Vec4Scale(output.direction, output.length);
        Vec4 result =
            holder->Apply(previous, Vec4Scale(input.direction, input.length), used, &output.sector, dt);
        // Direction and length are stored apart: the normalize step returns the length, and a zero
        // result leaves a zero direction. The holder has already written the sector through its
        // pointer.
        output.length = QuatNormalizeCopy(result, kVec4Zero, output.direction);
        return;
    }
    output.direction = input.direction;
    output.length = input.length;
    output.sector = SectorIn(output.direction, output.length, used);
}

}  // namespace

// ---- Stick stages ------------------------------------------------------------------------------------

void ApplyStickSetupStage(const CStickSetupHolder* holder, const CStickDirection& input,
                          const CInputStick& stick, CStickDirection& output, const Mat44* frame, bool apply,
                          float dt) {
    // A null holder here means the stick's own world set-up, not a pass-through. The input passes
    // unchanged when that is null too, or when apply is false.
    RunStage(holder ? holder : stick.worldSetup, input, output, frame, apply, dt);
}

void BuildStickLocalDirection(CInputStick& stick, bool apply, float dt) {
    // Angle 0 is a push to the right (+x). A forward push has angle 3 pi/2, whose sine is -1, so
    // the minus sign turns it into +z.
    Vec4 v = {stick.magnitude * std::cos(stick.angle), 0.0f, -stick.magnitude * std::sin(stick.angle), 0.0f};
    CStickDirection& local = stick.localDir;
    local.length = QuatNormalizeCopy(v, kVec4Zero, local.direction);
    local.sector = SectorIn(local.direction, local.length, local.frame);
    RunStage(stick.localSetup, local, stick.localOut, nullptr, apply, dt);
    // Both stages start from the raw local direction; the world stage does not see what localSetup
    // made of it. The null frames select each output's own frame, which ResetStick sets on a full
    // reset.
    ApplyStickSetupStage(nullptr, local, stick, stick.localWorldOut, nullptr, apply, dt);
}

void StickDirectionFromAngle(CStickDirection& out, float angle, float magnitude, const Vec4& axis) {
    if (magnitude == 0.0f) {
        ZeroDirection(out);
        return;
    }
    // For axis (0, 0, 1), angle 0 gives (0, 0, -1) and a forward push at 3 pi/2 gives (-1, 0, 0).
    // Normalizing drops the axis length, so the stick magnitude is stored separately as the
    // length.
    float c = std::cos(angle);
    float s = std::sin(angle);
    Vec4 turned = {-axis.x * c + axis.z * s, -axis.y, -axis.x * s - axis.z * c, -axis.w};
    QuatNormalizeCopy(turned, kVec4Zero, out.direction);
    out.length = magnitude;
}

void CInputConfig::ResetStick(CInputStick& stick, bool full) {
    ZeroDirection(stick.worldDir);
    ZeroDirection(stick.worldOut);
    for (CStickSetupHolder* holder : {stick.localSetup, stick.worldSetup})
        if (holder && holder->setup) holder->setup->ResetTimers();
    // A partial reset stops here and keeps magnitude, angle and the local directions, so the stick
    // still reads correctly in its own frame while there is no camera axis.
    if (!full) return;
    stick.magnitude = 0.0f;
    stick.angle = 0.0f;
    for (CStickDirection* direction : {&stick.localDir, &stick.localOut, &stick.localWorldOut}) {
        ZeroDirection(*direction);
        direction->frame = kStickFrame;
    }
}

// ---- Sticks ------------------------------------------------------------------------------------------

void CInputConfig::EvaluateMoveStick(float dt) {
    float forward = oxDevice::GetSample(GetAction(PL_ACTION_FORWARD));
    float backward = oxDevice::GetSample(GetAction(PL_ACTION_BACKWARD));
    float left = oxDevice::GetSample(GetAction(PL_ACTION_LEFT));
    float right = oxDevice::GetSample(GetAction(PL_ACTION_RIGHT));
    // Opposite inputs cancel. Forward is subtracted in y, so it points to 3 pi/2, the convention
    // the local and world direction builders rely on.
    oxDevPolar polar = StickToPolar(right - left, backward - forward, kStickInner, kStickOuter);
    moveStick.magnitude = Remap(polar.magnitude, kStickInner, kStickOuter);
    moveStick.angle = polar.angle;
    BuildStickLocalDirection(moveStick, true, dt);
}

void CInputConfig::EvaluateLookStick(float dt) {
    float up = oxDevice::GetSample(GetAction(PL_ACTION_CAM_UP));
    float down = oxDevice::GetSample(GetAction(PL_ACTION_CAM_DOWN));
    float left = oxDevice::GetSample(GetAction(PL_ACTION_CAM_LEFT));
    float right = oxDevice::GetSample(GetAction(PL_ACTION_CAM_RIGHT));
    float x = right - left;
    float y = down - up;
    float inner = kStickInner;
    float outer = kStickOuter;
    float scale = 1.0f;
    bool apply = true;
    if (InputOptionFlags() & kOptionCameraOnMouse) {
        inner = kMouseInner;
        outer = kMouseOuter;
        IInputHero* hero = InputHero();
        if (!hero || (hero->StateWord() & 1)) {
            // The mouse moves the camera directly.
            scale = InputSensitivity1() * kMouseCameraScale;
            apply = false;
        } else {
            float k = hero->IsAiming() ? InputSensitivity2() * kAimingMouseScale
                                       : InputSensitivity1() * kMouseAccumulatorScale;
            // Mouse movement is summed into a virtual stick that stays deflected when the mouse
            // stops. At sensitivity 1 without aiming, a movement of 0.4 adds 0.3. The clamp lets a
            // reverse movement take effect at once instead of first undoing a surplus.
            mouseX = std::clamp(mouseX + (right - left) * k, -1.0f, 1.0f);
            mouseY = std::clamp(mouseY + (up - down) * k, -1.0f, 1.0f);
            x = mouseX;
            // mouseY grows upwards while the stick's y grows downwards, hence the sign change.
            y = -mouseY;
        }
    }
    oxDevPolar polar = StickToPolar(x, y, inner, outer);
    lookSensitivity = scale;
    lookStick.magnitude = Remap(polar.magnitude, inner, outer) * scale;
    lookStick.angle = polar.angle;
    BuildStickLocalDirection(lookStick, apply, dt);
}

bool CInputConfig::HasCameraAxis() const {
    // The w component serves as a flag: -1 until SetCameraAxis stores a direction with w 0.
    return std::fabs(cameraAxis.w) <= 0.001f;
}

void CInputConfig::UpdateWorldDirections(float dt) {
    if (!HasCameraAxis()) {
        ClearHeadingLock();
        ResetStick(moveStick, false);
        ResetStick(lookStick, false);
        mouseX = mouseY = 0.0f;
        return;
    }
    // With the keyboard and mouse the hero's own heading is the reference while it does not aim.
    IInputHero* hero = InputHero();
    bool keyboardAndMouse = !(InputOptionFlags() & (kOptionPadInUse | kOptionJoystickInUse));
    // This changes only the movement reference. The look stick, and the frame of both world stages
    // below, stay tied to the camera.
    Vec4 moveAxis = hero && !hero->IsAiming() && keyboardAndMouse ? hero->ReferenceDirection() : cameraAxis;
    StickDirectionFromAngle(moveStick.worldDir, moveStick.angle, moveStick.magnitude, moveAxis);
    StickDirectionFromAngle(lookStick.worldDir, lookStick.angle, lookStick.magnitude, cameraAxis);
    // The world direction must be computed first, since the lock uses it as the target to swing
    // back to.
    if (lockTimer >= 0.0f) UpdateHeadingLock(dt);
    // The timer is tested again because the update may just have ended the lock. Only the
    // direction is replaced; the length still follows the stick.
    if (lockTimer >= 0.0f) moveStick.worldDir.direction = lockedDirection;
    Mat44 frame = BuildFrameFromAxesExt(cameraAxis, kWorldUp, kOrigin, false);
    ApplyStickSetupStage(nullptr, moveStick.worldDir, moveStick, moveStick.worldOut, &frame, true, dt);
    ApplyStickSetupStage(nullptr, lookStick.worldDir, lookStick, lookStick.worldOut, &frame, true, dt);
}

// A TOGGLE action turns on when its key is released and off at the next press.
void CInputConfig::UpdateToggles() {
    if (!set || !toggled) return;
    int32_t count = std::min(endAction - firstAction, set->capacity);
    for (int32_t i = 0; i < count; ++i) {
        if (!set->entries[i].toggle) continue;
        uint8_t state = GetAction(i).state;
        if (!toggled[i] && (state & kActionReleased))
            toggled[i] = 1;
        else if (toggled[i] && (state & kActionPressed))
            toggled[i] = 0;
    }
}

// ---- Camera axis and heading lock --------------------------------------------------------------------

void CInputConfig::SetCameraAxis(const Vec4& direction) {
    // Looking almost straight up or down leaves too little horizontal part to give a heading, so a
    // fixed +z is used.
    if (std::fabs(direction.y) >= 0.9999f) {
        cameraAxis = {0, 0, 1, 0};
        return;
    }
    QuatNormalizeCopy({direction.x, 0.0f, direction.z, 0.0f}, {0, 0, 1, 0}, cameraAxis);
}

void CInputConfig::ClearHeadingLock() {
    lockedCamera = lockedDirection = kVec4Zero;
    lockedHeading = 0.0f;
    lockTimer = -1.0f;
    lockRequested = false;
}

void CInputConfig::OnCameraCut() {
    if (!HasCameraAxis()) return;
    if (moveStick.magnitude == 0.0f) {
        ClearHeadingLock();
        return;
    }
    // During a lock worldDir already holds the locked direction, so a further cut carries the same
    // heading on. The new stick angle and restarted timer begin a fresh delay.
    lockedHeading = moveStick.angle;
    lockedDirection = moveStick.worldDir.direction;
    bool running = lockTimer >= 0.0f;
    lockTimer = 0.0f;
    // This needs the axis from before the cut. If the new axis were already set, the camera would
    // count as returned and the lock would release after the delay. Cuts in quick succession keep
    // the first camera until a release has begun.
    if (!running || lockRequested) lockedCamera = cameraAxis;
    lockRequested = false;
}

void CInputConfig::UpdateHeadingLock(float dt) {
    if (moveStick.magnitude == 0.0f) {
        ClearHeadingLock();
        return;
    }
    lockTimer += dt;
    if (lockTimer <= kLockDelay) return;
    // The request latches: once the release starts, turning the stick back does not stop it.
    if (!lockRequested) {
        // Headings compare the short way round: 0.01 and 6.27 are close.
        float turn = std::fabs(std::remainder(moveStick.angle - lockedHeading, 2.0f * kPi));
        if (turn > kHeadingTolerance || Vec4AngleBetween(cameraAxis, lockedCamera) < kCameraReturn)
            lockRequested = true;
    }
    if (!lockRequested) return;
    const Vec4& target = moveStick.worldDir.direction;
    Vec4 axis;
    // Parallel or opposite directions have a zero cross product, so the up axis stands in. A full
    // reversal then turns horizontally and takes half a second.
    QuatNormalizeCopy(Vec3Cross(lockedDirection, target), kWorldUp, axis);
    if (RotateTowardsByAngleInPlane(lockedDirection, target, axis, kLockTurnSpeed, 0, dt)) ClearHeadingLock();
}

// ---- Queries -----------------------------------------------------------------------------------------

const oxDevAction& CInputConfig::GetAction(int32_t action) const {
    static const oxDevAction kNeutral;
    // Until the bindings are fully resolved, queries get the shared neutral record, so callers
    // need no null check.
    if (!(flags & kComplete) || !g_oxDev.actions || action < 0) return kNeutral;
    int32_t record = firstAction + action;
    if (record >= endAction || record >= g_oxDev.params.actionCount) return kNeutral;
    return g_oxDev.actions[record];
}

const CActionEntry* CInputConfig::Entry(int32_t action) const {
    // Unbound actions give null too, so callers may read bindings[0] of an entry they receive.
    if (!set || action < 0 || action >= set->capacity || set->entries[action].count == 0) return nullptr;
    return &set->entries[action];
}

bool CInputConfig::IsActionPressed(int32_t action) const {
    return GetAction(action).state & kActionPressed;
}

bool CInputConfig::IsActionOff(int32_t action) const {
    const CActionEntry* entry = Entry(action);
    if (entry && entry->toggle && toggled) return toggled[action] && IsActionPressed(action);
    return !GetAction(action).IsDown();
}

float CInputConfig::GetActionAnalog(int32_t action) const {
    float value = oxDevice::GetSample(GetAction(action));
    // The first binding picks the thresholds for the whole action. A sample of 0.2 gives about
    // 0.19 for a mouse direction but 0 for other channels.
    bool mouse = IsMouseDirectionBinding(action);
    return Remap(value, mouse ? kMouseInner : kStickInner, mouse ? kMouseOuter : kStickOuter);
}

bool CInputConfig::IsStickBinding(int32_t action) const {
    const CActionEntry* entry = Entry(action);
    return entry && std::strncmp(entry->bindings[0].channel, "STICK", 5) == 0;
}

bool CInputConfig::IsMouseDirectionBinding(int32_t action) const {
    const CActionEntry* entry = Entry(action);
    if (!entry || std::strcmp(entry->bindings[0].device, "MOUSE") != 0) return false;
    const char* channel = entry->bindings[0].channel;
    // Whole names are compared, so other mouse channels, such as buttons, get the stick
    // thresholds.
    for (const char* direction : {"LEFT", "RIGHT", "UP", "DOWN"})
        if (std::strcmp(channel, direction) == 0) return true;
    return false;
}
