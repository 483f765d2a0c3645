/*
 * Turns the motion of a noise source, either a path or a look-at pair fed through the setters,
 * into a scaled offset from a reference frame. Load builds the records in the bank's arena and
 * Init resolves what they refer to. OnBecomeCurrent restarts the source and captures the
 * reference; Evaluate then advances the path and the intensity controller. ComputeTargetFrame
 * expresses the source as eye, target and up, and GetLayerOffset measures how far the camera has
 * moved from the reference. The top-noise variant keeps one registered instance and activates it
 * on enable and reset.
 */
#include "game/camera/level/camera_noise.h"

#include <cmath>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/position.h"

CCameraClassDesc CCameraNoise::s_ClassDesc = CameraClassDescOf<CCameraNoise>(
    MakeClassCode("CNOI"), &g_CameraManager, &CCamera::s_ClassDesc, kCameraClassLayer);

CCameraClassDesc CTopNoiseCamera::s_ClassDesc = CameraClassDescOf<CTopNoiseCamera>(
    MakeClassCode("CTNO"), &g_CameraManager, &CCameraNoise::s_ClassDesc, 0x80 | kCameraClassLayer);

namespace {

CTopNoiseCamera* s_topNoise = nullptr;

// Acts on the registered instance rather than on the caller, and does nothing while none is
// loaded.
void ActivateTopNoise() {
    if (s_topNoise)
        static_cast<void>(
            g_CameraManager.ActivateCamera(s_topNoise, false, -1.0f));  // refusals change nothing
}

// Builds a record in the bank's arena on a 16-byte boundary, or gives null when the arena has no
// block. The address may lie past the block's start and the object comes from placement new, so it
// must not be deleted; a destructor that matters has to be called by hand.
template <class Record>
Record* NewNoiseRecord(CResourceBank* bank) {
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(Record) + 16);
    if (!block) return nullptr;
    // A block at 0x1008 gives 0x1010: 8 of the 16 extra bytes are skipped and the record still
    // fits.
    auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
    return new (reinterpret_cast<void*>(address)) Record();
}

// An intensity block: element 0 of its array, or the node itself; null when it holds nothing.
CCameraNoiseInfluence* ReadIntensity(CResourceBank* bank, const oxXMBNode& node, const char* key) {
    oxXMBNode block = node.GetChildByName(key);
    if (block.GetArraySize() > 0) block = block.GetArrayItem(0);
    // Null differs from a block with missing keys only in storage: GetLayerOffset counts a null
    // record as the neutral one, and missing keys read as 1.
    if (block.GetChildCount() <= 0) return nullptr;
    CCameraNoiseInfluence* r = NewNoiseRecord<CCameraNoiseInfluence>(bank);
    if (!r) return nullptr;
    r->position = XmbReadFloat(block, "PositionIntensity", 1.0f);
    r->rotation = XmbReadFloat(block, "RotationIntensity", 1.0f);
    r->fov = XmbReadFloat(block, "FovIntensity", 1.0f);
    return r;
}

// A fade delay: the first element of the "FadeIn" or "FadeOut" array; nothing for an empty node.
float* ReadDelay(CResourceBank* bank, const oxXMBNode& node, const char* key, const char* delayKey) {
    const oxXMBNode array = node.GetChildByName(key);
    if (array.GetArraySize() <= 0) return nullptr;
    float* delay = NewNoiseRecord<float>(bank);
    // An element without the key still gives a record, holding 0, so a fade of no length can be
    // told from no fade at all.
    if (delay) *delay = XmbReadFloat(array.GetArrayItem(0), delayKey, 0.0f);
    return delay;
}

// From nothing toward the value by t.
float LerpFromZero(float value, float t) {
    // The factor is not clamped: 2 doubles the value and a negative one mirrors it.
    return value * t;
}

}  // namespace

// ---- Entity operations ------------------------------------------------------------------------------------

void CCameraNoise::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCamera::Load(owner, node);
    const oxXMBNode flags = node.GetChildByName("CamNoiseFlags");
    // The flags may be stored as an array, whose first element counts, or as a plain integer; with
    // neither they are 0.
    noiseFlags =
        flags.GetArraySize() > 0 ? flags.GetArrayItem(0).GetUInt32() : ReadXmbInt(node, "CamNoiseFlags", 0);
    referencePosition = nullptr;
    const oxXMBNode reference = node.GetChildByName("PositionUsedAsReference");
    if (reference.GetChildCount() > 0 && (referencePosition = NewNoiseRecord<CPositionChoice>(owner)))
        referencePosition->ReadChoice(owner, reference);
    defaultIntensity = ReadIntensity(owner, node, "DefaultNoiseIntensity");
    fadeIn = ReadDelay(owner, node, "FadeIn", "DelayForFadeIn");
    fadeOut = ReadDelay(owner, node, "FadeOut", "DelayForFadeOut");
    const oxXMBNode choose = node.GetChildByName("ChooseNoise");
    const oxXMBNode kind = choose.GetChildByName("if");
    // The "if" entry picks the kind of source and "then" holds the path's data. An empty "if"
    // means no source.
    sourceKind = kind.GetChildCount() > 0 ? int32_t(XmbReadFirstIntDefault(kind, 0)) : int32_t(kNoSource);
    source = nullptr;
    if (sourceKind == kPathSource) {
        if (auto* path = NewNoiseRecord<CPathChooser>(owner)) {
            const oxXMBNode then = choose.GetChildByName("then");
            const oxXMBNode pathFlags = then.GetChildByName("PathFlags");
            path->flags = pathFlags.GetArraySize() > 0 ? pathFlags.GetArrayItem(0).GetUInt32()
                                                       : ReadXmbInt(then, "PathFlags", 0);
            path->motion.ReadProperties(then.GetChildByName("PathDescription"));
            source = path;
        }
    } else if (sourceKind == kLookAtSource) {
        // Nothing is read for a look-at source; its points, roll and fov arrive through the
        // setters.
        source = NewNoiseRecord<CNoiseLookAt>(owner);
    }
    controller.Read(owner, node.GetChildByName("ChooseIntensityController"));
    optionalIntensity = ReadIntensity(owner, node, "OptionnalIntensityController");
}

void CCameraNoise::ClearRuntime() {
    optionalIntensity = nullptr;
    fadeIn = fadeOut = nullptr;
    defaultIntensity = nullptr;
    controller.Clear();
    controller.Release();
    if (referencePosition) referencePosition->Release();
    referencePosition = nullptr;
    // The arena record was made with placement new, so its destructor is run explicitly, and
    // before source is cleared, since that pointer is the way to it.
    if (CPathChooser* path = PathSource()) path->~CPathChooser();
    source = nullptr;
    sourceKind = kNoSource;
    CCamera::ClearRuntime();
}

void CCameraNoise::Init() {
    CCamera::Init();
    if (referencePosition) referencePosition->Resolve(bank);
    if (CPathChooser* path = PathSource()) {
        path->motion.Resolve(bank);
        // A path id of 0 means none was named; only a named path that did not resolve is logged.
        if (path->motion.path.id && !path->motion.path.object)
            ObjectLog().Error("Camera %s: path %016llX of its noise is not in its bank\n", name,
                              static_cast<unsigned long long>(path->motion.path.id));
    }
    if (CNoiseLookAt* look = LookAtSource()) *look = {};
    controller.Resolve(bank);
    ownerCount = 0;
    // Until the camera becomes current the reference is the identity and its fov the camera's own,
    // so the fov offset starts at 0.
    referenceInverse = kMat44Identity;
    referenceFov = fov;
    queueReferences = 0;
    scales = {};
}

void CCameraNoise::Term() {
    controller.Unresolve();
    if (CPathChooser* path = PathSource()) path->motion.ClearPath();
    if (referencePosition) referencePosition->Unresolve();
    CCamera::Term();
}

void CCameraNoise::RestartSource() {
    // This wipes what the setters stored. As activation and Reset both come through here, look-at
    // values have to be set after them to have an effect.
    if (CNoiseLookAt* look = LookAtSource()) *look = {};
    if (CPathChooser* path = PathSource()) path->motion.Restart();
}

void CCameraNoise::Reset() {
    RestartSource();
    CCamera::Reset();
}

void CCameraNoise::OnBecomeCurrent(CCamera* previous, bool queued, float blend) {
    RestartSource();
    static_cast<void>(controller.Update(true));
    CCamera::OnBecomeCurrent(previous, queued, blend);
    // By default the reference is the camera's own matrix after the base activation, so the offset
    // starts as the identity and grows with the motion: activated at x = 10 and now at 10.5
    // without rotation, it is 0.5. A reference position takes precedence over the identity flag.
    Mat44 reference = worldMatrix;
    if (referencePosition)
        referencePosition->GetMatrix(reference);
    else if (noiseFlags & kCamNoiseIdentityReference)
        reference = kMat44Identity;
    referenceInverse = Mat44InverseRigid(reference);
    referenceFov = fov;
}

void CCameraNoise::Evaluate() {
    if (CPathChooser* path = PathSource()) {
        // The path and the controller advance before the base evaluation, so anything it reads
        // from them belongs to this frame. A finished path only marks the camera's life as over.
        path->motion.Advance(GameFrameTime());
        if (path->motion.IsFinished()) runtimeFlags |= kCameraLifeOver;
    }
    static_cast<void>(controller.Update(false));
    CCamera::Evaluate();
}

void CCameraNoise::OnTransitionDropped(bool stillQueued) {
    (void)stillQueued;
    if ((noiseFlags & kCamNoiseResetLookOnDrop) && LookAtSource()) *LookAtSource() = {};
    // Without an inactivation record, or with a lifeTime of -1 or less, the drop does not end the
    // camera's life.
    if (inactivation && inactivation->lifeTime > -1.0f) runtimeFlags |= kCameraLifeOver;
    runtimeFlags &= ~kCameraOwnsMatrix;
}

bool CCameraNoise::ComputeTargetFrame(Vec4& target, Vec4& eye, Vec4& up, bool flag1, bool flag2) {
    (void)flag1, (void)flag2;
    // With no source the identity stands: the eye is at the origin and the target one unit ahead,
    // at (0,0,1).
    Mat44 frame = kMat44Identity;
    if (const CNoiseLookAt* look = LookAtSource()) {
        CCameraFrameRecord record;
        record.eye = look->position;
        record.target = look->target;
        record.tilt = look->roll;
        float unused = 0.0f;
        // The eye position is written only when a frame could be built from the two points.
        if (BuildCameraFrameFromPoints(record, frame, unused)) frame.r[3] = look->position;
    } else if (const CPathChooser* path = PathSource()) {
        static_cast<void>(path->motion.GetCurrentMatrix(frame, false));  // no path: the identity
    }
    eye = {frame.r[3].x, frame.r[3].y, frame.r[3].z, 1.0f};
    target = {eye.x + frame.r[2].x, eye.y + frame.r[2].y, eye.z + frame.r[2].z, 1.0f};
    up = frame.r[1];
    up.w = 0.0f;
    return true;
}

bool CCameraNoise::GetLayerOffset(const CCameraNoiseInfluence& intensity, Mat44& offset, float& fovOffset) {
    offset = Mat44Mul(worldMatrix, referenceInverse);
    fovOffset = fov - referenceFov;
    const CCameraNoiseInfluence one;
    const CCameraNoiseInfluence& d = defaultIntensity ? *defaultIntensity : one;
    const CCameraNoiseInfluence& o = optionalIntensity ? *optionalIntensity : one;
    const float c = controller.Value();
    // The five factors multiply, so a single 0 silences the channel. With a default of 0.5, a
    // scale of 2, a caller's intensity of 0.5 and the others at 1, kp is 0.5 and a move of 0.4
    // becomes 0.2.
    const float kp = d.position * o.position * c * scales.position * intensity.position;
    const float kr = d.rotation * o.rotation * c * scales.rotation * intensity.rotation;
    const float kf = d.fov * o.fov * c * scales.fov * intensity.fov;
    // The translation is saved first because offset is overwritten below. The rotation is scaled
    // by slerp from the identity, so a 10-degree turn at kr 0.5 becomes 5 degrees.
    const Vec4 move = offset.r[3];
    const Quat turn = QuatSlerp(kQuatIdentity, QuatFromMat44(offset), kr);
    offset = MatrixFromQuatPos(
        turn, {LerpFromZero(move.x, kp), LerpFromZero(move.y, kp), LerpFromZero(move.z, kp), 1.0f});
    fovOffset *= kf;
    return true;
}

// ---- Setters
// -------------------------------------------------------------------------------------------------

void CCameraNoise::SetNoisePosition(float x, float y, float z, int32_t) {
    // Like the other look-at setters, this is ignored unless the source is a look-at one.
    if (CNoiseLookAt* look = LookAtSource()) look->position = {x, y, z, 1.0f};
}
void CCameraNoise::SetNoiseTarget(float x, float y, float z, int32_t) {
    if (CNoiseLookAt* look = LookAtSource()) look->target = {x, y, z, 1.0f};
}
void CCameraNoise::SetNoiseTilt(float degrees, int32_t) {
    if (CNoiseLookAt* look = LookAtSource()) look->roll = degrees * kDegreesToRadians;
}
void CCameraNoise::SetNoiseFov(float degrees, int32_t) {
    if (CNoiseLookAt* look = LookAtSource()) look->fov = degrees * kDegreesToRadians;
}
void CCameraNoise::SetNoiseIntensity(float value, int32_t) {
    // Overwrites all three channels, so a value meant for a single channel has to be set after
    // this call.
    scales = {value, value, value};
}
void CCameraNoise::SetNoiseIntensityPosition(float value, int32_t) {
    scales.position = value;
}
void CCameraNoise::SetNoiseIntensityRotation(float value, int32_t) {
    scales.rotation = value;
}
void CCameraNoise::SetNoiseIntensityFov(float value, int32_t) {
    scales.fov = value;
}

// ---- The top-noise camera
// ------------------------------------------------------------------------------------

CTopNoiseCamera* TopNoiseCamera() {
    return s_topNoise;
}

CTopNoiseCamera::~CTopNoiseCamera() {
    if (s_topNoise == this) s_topNoise = nullptr;
}

void CTopNoiseCamera::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCameraNoise::Load(owner, node);
    topNoiseFlags = uint32_t(XmbReadInt(node, "CamTopNoiseFlags", 0));
    // Registered after the base has loaded; a later top-noise camera simply takes the place of
    // this one.
    s_topNoise = this;
}

void CTopNoiseCamera::ClearRuntime() {
    CCameraNoise::ClearRuntime();
    // A camera loaded since then stays registered when this one is cleared.
    if (s_topNoise == this) s_topNoise = nullptr;
}

void CTopNoiseCamera::Enable() {
    CCamera::Enable();
    ActivateTopNoise();
}

void CTopNoiseCamera::Reset() {
    CCameraNoise::Reset();
    // Activation follows the reset, so the source has already been restarted when the camera is
    // asked for again.
    ActivateTopNoise();
}
