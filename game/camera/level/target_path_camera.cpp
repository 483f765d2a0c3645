/*
 * Works out a view from two choosers, one for the target and one for the eye, each of a kind read
 * from the data: a fixed frame, an entity, a path, a projection onto a path, or a distance from
 * the other point. Load reads the choosers, Init resolves their ids to entities and paths, and
 * ComputeTargetFrame turns them into points. Evaluate advances the path motions and ends the
 * camera when they are done. A projection keeps its progress in its record between calls and
 * starts over during OnBecomeCurrent.
 */
#include "game/camera/level/target_path_camera.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/anim_path.h"

CCameraClassDesc CTargetPathCamera::s_ClassDesc =
    CameraClassDescOf<CTargetPathCamera>(MakeClassCode("_CIK"), &g_CameraManager, &CCamera::s_ClassDesc, 0);

namespace {

// sin(5 degrees): a placed roll beyond it is kept.
constexpr float kSinFiveDegrees = 0.0871557f;

// Places a record in the bank's arena, with 16 spare bytes so that the address can be rounded up
// to a multiple of 16. The arena owns the memory, so nothing here deletes a record; null means the
// allocation failed.
template <class Record>
Record* NewRecord(CResourceBank* bank) {
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(Record) + 16);
    if (!block) return nullptr;
    auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
    return new (reinterpret_cast<void*>(address)) Record();
}

// A ping-pong path runs out and back, so a length of 10 ends at 20.
float PathEnd(const CAnimPath& path, bool byTime) {
    const float end = byTime ? path.totalDuration : path.totalLength;
    return path.wrapMode == CAnimPath::kPingPong ? 2.0f * end : end;
}

Vec4 Point(const Vec4& v) {
    return {v.x, v.y, v.z, 1.0f};
}

}  // namespace

// Accepts the flags as the first item of an array or as a plain integer; a missing key gives 0.
uint32_t ReadFlagWord(const oxXMBNode& node, const char* key) {
    const oxXMBNode flags = node.GetChildByName(key);
    return flags.GetArraySize() > 0 ? flags.GetArrayItem(0).GetUInt32() : ReadXmbInt(node, key, 0);
}

float PathMotionEnd(const CPathMotion& motion) {
    return motion.path.object ? PathEnd(*motion.path.object, motion.kind == CPathMotion::kByTime) : 0.0f;
}

void ReadEntityChooser(const oxXMBNode& node, CEntityChooser& r) {
    r.flags = ReadFlagWord(node, "TargetFlags");
    r.entityId = ReadPropertyU64(node, "Target");
    r.offsetLeft = XmbReadFloat(node, "AdditionnalOffsetLeft", 0.0f);
    r.offsetUp = XmbReadFloat(node, "AdditionnalOffsetUp", 0.0f);
    r.offsetFront = XmbReadFloat(node, "AdditionnalOffsetFront", 0.0f);
    r.lookingDistance = XmbReadFloat(node, "AdditionnalDistanceLookingTarget", 0.0f);
}

CEntityChooser* NewEntityChooser(CResourceBank* bank) {
    return NewRecord<CEntityChooser>(bank);
}

// The "if" child names the kind and "then" holds its fields; without an "if" the chooser stays at
// its defaults. When an allocation fails the kind is set but the record is null, which is why
// ComputeTargetFrame tests the record in each case.
CPointChooser ReadPointChooser(CResourceBank* bank, const oxXMBNode& node, bool forTarget) {
    CPointChooser chooser;
    const oxXMBNode kindNode = node.GetChildByName("if");
    if (kindNode.GetChildCount() <= 0) return chooser;
    chooser.kind = int32_t(XmbReadFirstIntDefault(kindNode, 0));
    const oxXMBNode then = node.GetChildByName("then");
    switch (chooser.kind) {
        case CPointChooser::kFixed:
            chooser.record = NewRecord<CFixedFrameChooser>(bank);
            break;
        case CPointChooser::kEntity:
            if (auto* r = NewRecord<CEntityChooser>(bank)) {
                ReadEntityChooser(then, *r);
                chooser.record = r;
            }
            break;
        case CPointChooser::kPath:
            if (auto* r = NewRecord<CPathChooser>(bank)) {
                r->flags = ReadFlagWord(then, "PathFlags");
                r->motion.ReadProperties(then.GetChildByName("PathDescription"));
                chooser.record = r;
            }
            break;
        case CPointChooser::kProjection:
            if (auto* r = NewRecord<CProjectionChooser>(bank)) {
                r->flags = ReadFlagWord(then, "PathProjFlags");
                r->projectionId = ReadPropertyU64(then, "PathForProjection");
                r->entityId = ReadPropertyU64(then, "ProjectedEntity");
                r->usedId = ReadPropertyU64(then, "PathUsed");
                r->offset = XmbReadFloat(then, "OffsetDistanceOnPathUsed", 0.0f);
                chooser.record = r;
            }
            break;
        case CPointChooser::kDistance:
            if (auto* r = NewRecord<CDistanceChooser>(bank)) {
                // The key is named after the other point: a target gives its distance to the
                // position, a position its distance to the target.
                r->distance = XmbReadFloat(then, forTarget ? "DistanceToPosition" : "DistanceToTarget", 0.0f);
                chooser.record = r;
            }
            break;
        default:
            break;
    }
    return chooser;
}

// ---- Entity operations ------------------------------------------------------------------------------------

void CTargetPathCamera::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCamera::Load(owner, node);
    targetChooser = ReadPointChooser(owner, node.GetChildByName("ChooseTarget"), true);
    positionChooser = ReadPointChooser(owner, node.GetChildByName("ChoosePosition"), false);
}

void CTargetPathCamera::ClearRuntime() {
    targetChooser = {};
    positionChooser = {};
    transitionFrom_ = nullptr;
    CCamera::ClearRuntime();
}

// Turns the ids that Load read into pointers and takes the placed matrix for the kinds that need
// it. It has to run before the first view, since entities and paths are null until then.
void CTargetPathCamera::ResolveChooser(CPointChooser& chooser) {
    if (auto* r = chooser.As<CFixedFrameChooser>(CPointChooser::kFixed)) {
        r->frame = worldMatrix;
    } else if (auto* e = chooser.As<CEntityChooser>(CPointChooser::kEntity)) {
        e->entity = e->entityId ? BehaviorWorld().FindEntity(bank, e->entityId) : nullptr;
        e->lastPoint = e->entity ? Point(e->entity->worldMatrix.r[3]) : Vec4{0, 0, 0, 1};
        if (e->entityId && !e->entity)
            ObjectLog().Error("Camera %s: entity %016llX it aims at is not in its bank\n", name,
                              static_cast<unsigned long long>(e->entityId));
    } else if (auto* p = chooser.As<CPathChooser>(CPointChooser::kPath)) {
        p->motion.Resolve(bank);
        if (p->motion.path.id && !p->motion.path.object)
            ObjectLog().Error("Camera %s: path %016llX of its motion is not in its bank\n", name,
                              static_cast<unsigned long long>(p->motion.path.id));
    } else if (auto* j = chooser.As<CProjectionChooser>(CPointChooser::kProjection)) {
        j->projection = FindAnimPath(bank, j->projectionId);
        // Without a path of its own to move on, the camera moves on the path the entity is
        // projected onto.
        j->used = j->usedId ? FindAnimPath(bank, j->usedId) : j->projection;
        j->entity = j->entityId ? BehaviorWorld().FindEntity(bank, j->entityId) : nullptr;
        j->current = j->lastGoal = 0.0f;
        if (!j->projection || !j->used || !j->entity)
            ObjectLog().Error("Camera %s: the path or entity of its projection is not in its bank\n", name);
    } else if (auto* d = chooser.As<CDistanceChooser>(CPointChooser::kDistance)) {
        // The placed front, used when the other point is a fixed frame and so supplies no
        // direction.
        d->direction = worldMatrix.r[2];
        d->direction.w = 0.0f;
    }
}

void CTargetPathCamera::Init() {
    CCamera::Init();
    ResolveChooser(targetChooser);
    ResolveChooser(positionChooser);
    // A fixed camera placed with a roll keeps it: the roll becomes both tilt limits.
    if (positionChooser.kind == CPointChooser::kFixed && restrictionAngles &&
        FabsF(worldMatrix.r[0].y) > kSinFiveDegrees && restrictionAngles->tiltLeft == kUnlimitedAngle &&
        restrictionAngles->tiltRight == kUnlimitedAngle) {
        // Row 0's height over row 1's is the tangent of the roll, and pitch scales both alike, so
        // it cancels out. A roll of 10 degrees has a sine of 0.174, above the 0.087 threshold, and
        // gives limits of 0.175 radians. Limits already set in the data are left alone.
        const float tilt = std::atan2(worldMatrix.r[0].y, worldMatrix.r[1].y);
        restrictionAngles->tiltLeft = restrictionAngles->tiltRight = tilt;
    }
    runtimeFlags |= kCameraRestricted;
    disabled &= ~1u;
}

void CTargetPathCamera::Term() {
    // The entity and projection ids stay in the records, so a later Init can resolve them again.
    for (CPointChooser* chooser : {&targetChooser, &positionChooser}) {
        if (auto* e = chooser->As<CEntityChooser>(CPointChooser::kEntity)) e->entity = nullptr;
        if (auto* p = chooser->As<CPathChooser>(CPointChooser::kPath)) p->motion.ClearPath();
        if (auto* j = chooser->As<CProjectionChooser>(CPointChooser::kProjection))
            j->projection = j->used = nullptr, j->entity = nullptr;
    }
    transitionFrom_ = nullptr;
    CCamera::Term();
}

void CTargetPathCamera::Reset() {
    CCamera::Reset();
    // Set after the base call, so the flag holds whatever the base reset does to runtimeFlags.
    runtimeFlags |= kCameraRestricted;
}

CEntity* CTargetPathCamera::GetTargetEntity() const {
    const auto* e = targetChooser.As<CEntityChooser>(CPointChooser::kEntity);
    return e ? e->entity : nullptr;
}

void CTargetPathCamera::OnBecomeCurrent(CCamera* previous, bool queued, float blend) {
    for (CPointChooser* chooser : {&targetChooser, &positionChooser})
        if (auto* p = chooser->As<CPathChooser>(CPointChooser::kPath))
            if (p->motion.kind == CPathMotion::kByTime || p->motion.kind == CPathMotion::kByDistance)
                p->motion.Restart();
    // The view computed for this transition restarts the projections, from the camera left behind.
    transitionFrom_ = previous;
    // Raised just for the base call, so a view computed inside it counts as a start. Clearing
    // transitionFrom_ afterwards avoids keeping a pointer to a camera that may go away.
    startPending_ = true;
    CCamera::OnBecomeCurrent(previous, queued, blend);
    startPending_ = false;
    transitionFrom_ = nullptr;
}

// Does more than ask: it also advances the motion, so it must run once per frame for each chooser.
// A motion at 4.9 of 5 whose step leads to 5.1 is set to 5 and still reports false; the next call
// reports true if kPathEndsCamera is set. A path that was not found never finishes.
bool CTargetPathCamera::ChooserFinished(const CPointChooser& chooser) {
    auto* p = chooser.As<CPathChooser>(CPointChooser::kPath);
    if (!p || !p->motion.path.object) return false;
    const float end = PathMotionEnd(p->motion);
    if (p->motion.currentValue < end) {
        // Stopped on the end, not past it: on a looping path a step past it would wrap back to the start.
        p->motion.Advance(GameFrameTime());
        p->motion.currentValue = std::min(p->motion.currentValue, end);
        return false;
    }
    return (p->flags & kPathEndsCamera) != 0;
}

void CTargetPathCamera::Evaluate() {
    const bool targetPath = targetChooser.As<CPathChooser>(CPointChooser::kPath) != nullptr;
    const bool positionPath = positionChooser.As<CPathChooser>(CPointChooser::kPath) != nullptr;
    // Both calls stand before the test because they advance the motions; inside the condition, &&
    // could skip one of them. The camera ends only when each chooser that follows a path is done.
    const bool targetDone = ChooserFinished(targetChooser);
    const bool positionDone = ChooserFinished(positionChooser);
    if ((targetPath || positionPath) && (!targetPath || targetDone) && (!positionPath || positionDone))
        runtimeFlags |= kCameraLifeOver;
    CCamera::Evaluate();
}

// ---- The view's points
// --------------------------------------------------------------------------------------

bool CTargetPathCamera::EntityPoint(CEntityChooser& chooser, const Vec4* other, Mat44& frame) {
    CEntity* entity = ResolveEngineSlotEntity(chooser.entity);
    if (!entity) return false;
    const Mat44& m = entity->worldMatrix;
    Vec4 offset = {chooser.offsetLeft, chooser.offsetUp, chooser.offsetFront, 0.0f};
    if (!(chooser.flags & kTargetNoHotPoint) && entity->cameraAimOffsets) {
        // The entity's aim point, in its own axes as the camera manager takes it.
        const CCameraAimOffsets& o = *entity->cameraAimOffsets;
        offset = Vec4Add(offset, {-o.targetOffsetLeft, o.targetOffsetUp, o.targetOffsetFront, 0.0f});
    }
    // Without kTargetWorldOffsets the offset follows the entity's axes: 2 to the front of an
    // entity facing +x becomes (2, 0, 0). With the flag the same numbers, aim point included, are
    // taken along the world axes as (0, 0, 2).
    if (!(chooser.flags & kTargetWorldOffsets))
        offset = Vec4Add(Vec4Scale(m.r[0], offset.x),
                         Vec4Add(Vec4Scale(m.r[1], offset.y), Vec4Scale(m.r[2], offset.z)));
    Vec4 point = Point(Vec4Add(m.r[3], offset));
    // Pushes the point away from the other one along the line between them: seen from the origin,
    // (0, 0, 4) with a distance of 3 becomes (0, 0, 7). Coinciding points have no such line and
    // are left alone.
    if (chooser.lookingDistance != 0.0f && other) {
        const Vec4 away = Vec4SubXYZ(point, *other);
        if (Vec4DotXYZ(away, away) > 0.0f)
            point = Point(Vec4Add(point, Vec4Scale(Vec4NormalizedCopy(away), chooser.lookingDistance)));
    }
    chooser.lastPoint = point;
    frame = m;
    frame.r[3] = point;
    return true;
}

// Finds where the entity stands along one path, turns that into a goal distance on the used path,
// and moves chooser.current toward it. The start branch places current outright; later calls step
// it, relying on the current and lastGoal left by the call before.
bool CTargetPathCamera::Project(CProjectionChooser& chooser, bool start, const CCamera* other,
                                bool restricted, Mat44& frame) {
    CEntity* entity = ResolveEngineSlotEntity(chooser.entity);
    if (!entity || !chooser.projection || !chooser.used) return false;
    const CAnimPath& projection = *chooser.projection;
    const CAnimPath& used = *chooser.used;
    const float projectionLength = PathEnd(projection, false);
    const float usedLength = PathEnd(used, false);

    CAnimPath::KeyRef key;
    float projected = 0.0f;
    projection.FindClosestPoint(entity->worldMatrix.r[3], nullptr, &projected, &key, nullptr);
    float goal;
    // Proportional mode scales by length: 5 along a path of 20 becomes 10 on one of 40. The other
    // mode matches the paths key by key.
    if (chooser.flags & kProjProportional) {
        goal = projectionLength > 0.0f ? projected * usedLength / projectionLength : 0.0f;
    } else {
        // The used path has too few keys to match, so its end is taken and current is left
        // unchanged.
        if (key.i0 >= used.PositionKeyCount() || key.i1 >= used.PositionKeyCount()) {
            used.MatrixAtDistance(usedLength, frame, nullptr, true);
            return true;
        }
        goal = used.DistanceAtKey(key);
    }

    if (start) {
        chooser.lastGoal = goal;
        // The camera left behind decides on which side of the goal to start. A subjective one is
        // mirrored about the goal: with the goal at 10 and that camera at 12, the reference is 8.
        float reference = goal;
        if (other) {
            float otherDistance = 0.0f;
            projection.FindClosestPoint(other->worldMatrix.r[3], nullptr, &otherDistance, nullptr, nullptr);
            reference =
                (other->CameraFlags() & kCameraClassSubjective) ? 2.0f * goal - otherDistance : otherDistance;
        }
        // The flags are tested in order of priority, and the reference decides only when none of
        // them applies. With a goal of 10 and an offset of 3, a reference of 12 starts at 13 and
        // one of 8 at 7. Without a previous camera the reference equals the goal, which gives 7.
        if (chooser.flags & kProjStartAtZero)
            chooser.current = 0.0f;
        else if (chooser.flags & kProjStartAtEnd)
            chooser.current = usedLength;
        else if ((chooser.flags & kProjPushAbove) || (reference > goal && !(chooser.flags & kProjPushBelow)))
            chooser.current = goal + chooser.offset;
        else
            chooser.current = goal - chooser.offset;
        // The inner maximum keeps the bounds in order, as std::clamp requires.
        chooser.current = std::clamp(chooser.current, 0.0f, std::max(usedLength, 0.0f));
    } else {
        const float current = chooser.current;
        // A push carries the goal beyond the entity: with current at 10 and the goal at 9, pushing
        // below moves the goal to 7.
        if ((chooser.flags & kProjPushBelow) && goal < current)
            goal -= 2.0f * (current - goal);
        else if ((chooser.flags & kProjPushAbove) && goal >= current)
            goal += 2.0f * (goal - current);
        goal = std::clamp(goal, 0.0f, std::max(usedLength, 0.0f));
        const float dt = GameFrameTime();
        // The speed is that of the goal, so the camera moves no farther in a frame than the goal
        // did. A zero frame time gives no speed and avoids the division.
        const float speed = dt > 0.0f ? FabsF(goal - chooser.lastGoal) / dt : 0.0f;
        chooser.lastGoal = goal;
        // Without a follow or push flag the offset acts as a dead zone: the camera rests until the
        // goal is that far away or a restriction angle forces it to move.
        const bool moves = (chooser.flags & (kProjAlwaysFollow | kProjPushBelow | kProjPushAbove)) != 0 ||
                           FabsF(goal - current) >= chooser.offset || restricted;
        if (moves) {
            // Aims for a point short of the goal by the offset. From 0 toward a goal of 10 with an
            // offset of 3 the aim is 7; if the goal moved by 1, current goes to 1.
            const float aim = goal > current ? goal - chooser.offset : goal + chooser.offset;
            const float step = speed * dt;
            chooser.current = aim > current ? std::min(current + step, aim) : std::max(current - step, aim);
        }
    }
    used.MatrixAtDistance(chooser.current, frame, nullptr, true);
    return true;
}

// The target is worked out first because the eye may depend on it, except for a distance target,
// which waits for the eye. The caller's up is kept unless a chooser supplies one. Calls have side
// effects, since Project stores its progress and EntityPoint its last point.
bool CTargetPathCamera::ComputeTargetFrame(Vec4& targetOut, Vec4& eyeOut, Vec4& up, bool flag1, bool flag2) {
    (void)flag2;
    if (disabled & 1u) return false;
    const bool start = flag1 || startPending_;
    const bool explicitFrame = (runtimeFlags & kCameraExplicitView) != 0;
    Mat44 targetFrame = kMat44Identity, eyeFrame = kMat44Identity;
    bool targetHasFrame = false, eyeHasFrame = false;
    // Points into one of the two local frames. The target's choice is stored first and wins; the
    // eye's counts only while this is null.
    const Vec4* upFrom = nullptr;

    // The target.
    Vec4 t = {0, 0, 0, 1};
    switch (targetChooser.kind) {
        case CPointChooser::kFixed: {
            auto* r = static_cast<CFixedFrameChooser*>(targetChooser.record);
            if (!r) return false;
            const Mat44& f = explicitFrame ? explicitView : r->frame;
            t = Point(Vec4Add(f.r[3], f.r[2]));
            break;
        }
        case CPointChooser::kEntity: {
            auto* r = static_cast<CEntityChooser*>(targetChooser.record);
            if (!r || !EntityPoint(*r, nullptr, targetFrame)) return false;
            targetHasFrame = true;
            t = targetFrame.r[3];
            if (r->flags & kTargetUpFromFrame) upFrom = &targetFrame.r[1];
            break;
        }
        case CPointChooser::kPath: {
            auto* r = static_cast<CPathChooser*>(targetChooser.record);
            if (!r || !r->motion.GetCurrentMatrix(targetFrame, false)) return false;
            targetHasFrame = true;
            t = Point(targetFrame.r[3]);
            if (r->flags & kPathUpFromFrame) upFrom = &targetFrame.r[1];
            break;
        }
        case CPointChooser::kProjection: {
            auto* r = static_cast<CProjectionChooser*>(targetChooser.record);
            if (!r || !Project(*r, start, transitionFrom_, false, targetFrame)) return false;
            targetHasFrame = true;
            t = Point(targetFrame.r[3]);
            if (r->flags & kProjUpFromFrame) upFrom = &targetFrame.r[1];
            break;
        }
        case CPointChooser::kDistance:
            if (!targetChooser.record) return false;
            break;  // from the eye, below
        default:
            return false;
    }

    // The eye.
    Vec4 e = {0, 0, 0, 1};
    switch (positionChooser.kind) {
        case CPointChooser::kFixed: {
            auto* r = static_cast<CFixedFrameChooser*>(positionChooser.record);
            if (!r) return false;
            if (explicitFrame) {
                e = Point(explicitView.r[3]);
                // A nearly level explicit view leaves the caller's up in place.
                if (FabsF(explicitView.r[0].y) > kSinFiveDegrees) up = explicitView.r[1];
            } else {
                e = Point(r->frame.r[3]);
            }
            break;
        }
        case CPointChooser::kEntity: {
            auto* r = static_cast<CEntityChooser*>(positionChooser.record);
            // With a distance target, t is not known yet, so the looking distance has nothing to
            // measure from and is skipped.
            if (!r ||
                !EntityPoint(*r, targetChooser.kind == CPointChooser::kDistance ? nullptr : &t, eyeFrame))
                return false;
            eyeHasFrame = true;
            e = eyeFrame.r[3];
            if ((r->flags & kTargetUpFromFrame) && !upFrom) upFrom = &eyeFrame.r[1];
            break;
        }
        case CPointChooser::kPath: {
            auto* r = static_cast<CPathChooser*>(positionChooser.record);
            if (!r || !r->motion.GetCurrentMatrix(eyeFrame, false)) return false;
            eyeHasFrame = true;
            e = Point(eyeFrame.r[3]);
            if ((r->flags & kPathUpFromFrame) && !upFrom) upFrom = &eyeFrame.r[1];
            break;
        }
        case CPointChooser::kProjection: {
            auto* r = static_cast<CProjectionChooser*>(positionChooser.record);
            if (!r) return false;
            const CCameraRestrictionAngles* a = restrictionAngles;
            // True once the view has reached a restriction angle that is set and that the
            // projection is flagged to follow; Project then moves inside its dead zone too.
            const bool restricted =
                a && (((r->flags & kProjFollowAtAngleDown) && a->down != kUnlimitedAngle &&
                       (runtimeFlags & kCameraReachedDown)) ||
                      ((r->flags & kProjFollowAtAngleUp) && a->up != kUnlimitedAngle &&
                       (runtimeFlags & kCameraReachedUp)));
            if (!Project(*r, start, transitionFrom_, restricted, eyeFrame)) return false;
            eyeHasFrame = true;
            e = Point(eyeFrame.r[3]);
            if ((r->flags & kProjUpFromFrame) && !upFrom) upFrom = &eyeFrame.r[1];
            break;
        }
        case CPointChooser::kDistance: {
            auto* r = static_cast<CDistanceChooser*>(positionChooser.record);
            // Two distance choosers would each need the other's point first, so there is no view.
            if (!r || targetChooser.kind == CPointChooser::kDistance) return false;
            // The eye sits behind the target along this direction: a target at (0, 0, 10) facing
            // +z with a distance of 4 puts the eye at (0, 0, 6).
            const Vec4 direction = targetHasFrame ? targetFrame.r[2] : r->direction;
            e = Point(Vec4SubXYZ(t, Vec4Scale(direction, r->distance)));
            break;
        }
        default:
            return false;
    }

    if (targetChooser.kind == CPointChooser::kDistance) {
        auto* r = static_cast<CDistanceChooser*>(targetChooser.record);
        const Vec4 direction = eyeHasFrame ? eyeFrame.r[2] : r->direction;
        t = Point(Vec4Add(e, Vec4Scale(direction, r->distance)));
    }
    if (upFrom) {
        up = *upFrom;
        up.w = 0.0f;
    }
    targetOut = t;
    eyeOut = e;
    // The points are written even when this returns false, which means they are too close together
    // to give a view direction.
    return Vec4LengthXYZW(Vec4Sub(t, e)) > 0.001f;
}
