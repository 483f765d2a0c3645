/*
 * Holds the view at a chosen point of a target entity, facing as the entity does or as the view it
 * takes over from did. Load reads the record and makes the camera the live instance; Init resolves
 * the entity into a weak reference that later methods go through. ComputeView gives the frame for
 * taking over from another camera, while Evaluate rebuilds the matrix as long as this camera is
 * the newest queued one. The free setters act on the live instance and do nothing without one.
 */
#include "game/camera/game/subjective_camera.h"

#include <cmath>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_context.h"
#include "game/camera/camera_manager.h"
#include "game/camera/level/target_path_camera.h"
#include "game/camera/position_inertia.h"
#include "game/core/input/input_config.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"  // an entity's bank anchors the camera's reference to it

CCameraClassDesc CSubjectiveCamera::s_ClassDesc =
    CameraClassDescOf<CSubjectiveCamera>(MakeClassCode("CSUB"), &g_CameraManager, &CCamera::s_ClassDesc,
                                         kCameraClassSubjective | kCameraClassPlayer);

namespace {

CSubjectiveCamera* s_subjective = nullptr;
constexpr uint32_t kSubjectiveInitialised = 0x80000000u;

Vec4 Front(const Mat44& m) {
    return {m.r[2].x, m.r[2].y, m.r[2].z, 0.0f};
}

// The angle between two directions in the horizontal plane.
float FlatAngle(const Vec4& a, const Vec4& b) {
    // Height is ignored. A direction pointing straight up or down has no flat length, and the
    // answer is then 0, which cannot exceed a positive threshold in ComputeView.
    const float la = std::sqrt(a.x * a.x + a.z * a.z), lb = std::sqrt(b.x * b.x + b.z * b.z);
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    const float c = (a.x * b.x + a.z * b.z) / (la * lb);
    // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp. For (0,0,1)
    // and (1,0,0) the cosine is 0 and the angle pi/2.
    return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c));
}

}  // namespace

CSubjectiveCamera::~CSubjectiveCamera() {
    target.Reset();
    if (s_subjective == this) s_subjective = nullptr;
}

void CSubjectiveCamera::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCamera::Load(owner, node);
    forceOrientationAngle = XmbReadFloat(node, "Angle2DForceOrientation", 150.0f);
    targetRecord = NewEntityChooser(owner);
    if (targetRecord) ReadEntityChooser(node.GetChildByName("Target"), *targetRecord);
    s_subjective = this;
}

void CSubjectiveCamera::ClearRuntime() {
    target.Reset();
    targetRecord = nullptr;
    // Only its own: another subjective camera's clearing leaves the live one in place.
    if (s_subjective == this) s_subjective = nullptr;
    CCamera::ClearRuntime();
}

void CSubjectiveCamera::Init() {
    CCamera::Init();
    // The record is in degrees and FlatAngle returns radians: the default 150 becomes about 2.618.
    // The conversion is in place, so it counts on a value fresh from Load.
    forceOrientationAngle *= kDegreesToRadians;
    if (targetRecord) {
        // An id of 0 means no entity was named and stays silent; an id that is not found is logged
        // below, and the camera goes on without a target.
        targetRecord->entity =
            targetRecord->entityId ? BehaviorWorld().FindEntity(bank, targetRecord->entityId) : nullptr;
        const CEntity* e = targetRecord->entity;
        targetRecord->lastPoint =
            e ? Vec4{e->worldMatrix.r[3].x, e->worldMatrix.r[3].y, e->worldMatrix.r[3].z, 1}
              : Vec4{0, 0, 0, 1};
        if (targetRecord->entityId && !targetRecord->entity)
            ObjectLog().Error("Camera %s: entity %016llX it looks from is not in its bank\n", name,
                              static_cast<unsigned long long>(targetRecord->entityId));
    }
    target.Assign(targetRecord ? targetRecord->entity : nullptr);
    lastFront = {0, 0, 0, 1};
    setFront = {0, 0, 0, 0};
    inertiaOverride = nullptr;
    runtimeFlags |= kSubjectiveInitialised;
    videoSetup = record.videoSetup;
}

void CSubjectiveCamera::Term() {
    if (targetRecord) targetRecord->entity = nullptr;
    target.Reset();
    CCamera::Term();
}

void CSubjectiveCamera::Reset() {
    lastFront = {0, 0, 0, 1};
    setFront = {0, 0, 0, 0};
    inertiaOverride = nullptr;
    CCamera::Reset();
}

CEntity* CSubjectiveCamera::GetTargetEntity() const {
    return static_cast<CEntity*>(target.value);
}

void CSubjectiveCamera::SetMatrix(const Mat44& matrix, bool withBody) {
    setFront = Front(matrix);
    CCamera::SetMatrix(matrix, withBody);
}

bool CSubjectiveCamera::TargetPointFrame(Mat44& frame) const {
    CEntity* entity = GetTargetEntity();
    if (!targetRecord || !entity) return false;
    // The copy takes the live entity from the weak reference, so the record's own entity pointer
    // is left as it was.
    CEntityChooser chooser = *targetRecord;
    chooser.entity = entity;
    return CTargetPathCamera::EntityPoint(chooser, nullptr, frame);
}

void CSubjectiveCamera::OnBecomeCurrent(CCamera* previous, bool queued, float blend) {
    // Without a target the base activation is skipped too, and lastFront keeps its old value.
    if (!GetTargetEntity()) return;
    CCamera::OnBecomeCurrent(previous, queued, blend);
    lastFront = Front(worldMatrix);
}

void CSubjectiveCamera::Evaluate() {
    CEntity* target = GetTargetEntity();
    if (!target) return;
    const CCameraManager::QueueEntry* newest = g_CameraManager.QueueHead();
    Mat44 frame;
    // Only the newest queue entry follows its target; once another camera is ahead of it, this
    // branch leaves the matrix alone.
    if (g_CameraManager.IsCameraQueued(this) && newest && newest->camera == this && TargetPointFrame(frame)) {
        const Vec4 point = frame.r[3];
        Mat44 view;
        if (CameraHero().RunningBehaviorClassHas(kHeroBehaviorKeepsCameraFrame)) {
            view = target->worldMatrix;
            view.r[3] = point;
        } else {
            view = BuildFrameFromVector(Front(target->worldMatrix), point);
        }
        SetMatrix(view, false);
    }
    CCamera::Evaluate();
}

bool CSubjectiveCamera::ComputeView(Mat44& out, const CCamera* other, bool flag) {
    (void)flag;
    Mat44 frame;
    // On this path out stays unwritten. Past it the target entity is known to exist, so it can be
    // dereferenced below.
    if (!TargetPointFrame(frame)) return false;
    const Vec4 point = frame.r[3];
    const Vec4 heroFront = Front(GetTargetEntity()->worldMatrix);
    if (!other) {
        out = BuildFrameFromVector(heroFront, point);
        return false;
    }
    if (CameraHero().RunningBehaviorClassHas(kHeroBehaviorKeepsCameraFrame)) {
        // Only the rotation is inherited, from the other camera or, when that one has flag 0x04,
        // from this camera's own matrix; the position row is replaced.
        out = (other->record.camFlags & 0x04) ? worldMatrix : other->worldMatrix;
        out.r[3] = point;
        return false;
    }
    const Vec4 otherFront = Front(other->worldMatrix);
    // With a threshold of 150 degrees, a replaced view 170 degrees off the hero's facing is kept,
    // while one 90 degrees off gives way to the facing.
    if (CameraHero().RunningStateHas(kHeroStateKeepsViewDirection) &&
        FlatAngle(heroFront, otherFront) > forceOrientationAngle)
        out = BuildFrameFromVector(otherFront, point);
    else
        out = BuildFrameFromVector(heroFront, point);
    return false;
}

CSubjectiveCamera* SubjectiveCamera() {
    return s_subjective;
}

void SetSubjectiveVideoSetup(const void* setup) {
    CSubjectiveCamera* c = s_subjective;
    if (!c) return;
    if (!setup) setup = c->record.videoSetup;
    // Null has been resolved by now, so asking for the setup already held does not activate it
    // again.
    if (setup == c->videoSetup) return;
    c->videoSetup = setup;
    if (g_CameraManager.IsCameraCurrent(c)) CameraVideoSetups().SetActive(setup, 0.0f);
}

void SetSubjectiveInertiaWithLook(const CPositionInertiaGeneric* member, bool mouseLook) {
    CSubjectiveCamera* c = s_subjective;
    if (!c) return;
    if (!member) {
        c->runtimeFlags &= ~kCameraOwnsMatrix;
        c->inertiaOverride = nullptr;
        return;
    }
    // Mouse look, or a member without inertia, leaves an earlier override in place. The pointer is
    // borrowed, so the inertia must outlive its use here.
    if (!mouseLook && member->inertia) c->inertiaOverride = member->inertia;
}

void SetSubjectiveInertia(const CPositionInertiaGeneric* member) {
    const CInputConfig* input = g_CameraManager.drivingInput;
    SetSubjectiveInertiaWithLook(member, input && input->IsMouseDirectionBinding(PL_ACTION_CAM_UP));
}

void RegisterSubjectiveCameraClass() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CSubjectiveCamera::s_ClassDesc);
}
