/*
 * Loads cameras from bank data, activates them from their triggers and computes the view they
 * show. Load builds records in the bank's arena; Init looks up the entities and zones they name
 * and converts their limit angles to radians. Manage then asks the camera manager to start or stop
 * the camera, OnBecomeCurrent prepares its first view, and Evaluate computes the following ones,
 * applying limits, zone and inertia. The runtimeFlags bits carry state between these steps, such
 * as whether the camera is armed, has outlived its time or owns its matrix.
 */
#include "game/camera/camera.h"

#include <cmath>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/zones/zone.h"

CCameraClassDesc CCamera::s_ClassDesc =
    CameraClassDescOf<CCamera>(MakeClassCode("_CAM"), &g_CameraManager, &CEntity::s_ClassDesc, 0);

CBehaviorClassDesc CCameraBehavior::s_ClassDesc = {
    .code = MakeClassCode("_CAM"),
    .defaultStartState = -1,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CCamera::s_ClassDesc,
};

namespace {

// Stands in while no other object is installed, so the pointer below is never null and its users
// need no test.
CCameraVideoSetups s_noVideoSetups;
CCameraVideoSetups* s_videoSetups = &s_noVideoSetups;
EngineSlotResolver s_slotResolver = nullptr;

constexpr float kTwoPi = 2.0f * kPi;

template <class Record>
Record* NewRecord(CResourceBank* bank) {
    // The 16 extra bytes leave room to round the address up to a multiple of 16: a block at 0x1008
    // gives a record at 0x1010. The arena owns the memory, so the cameras only drop their pointers
    // and never free a record.
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(Record) + 16);
    if (!block) return nullptr;
    auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
    return new (reinterpret_cast<void*>(address)) Record();
}

template <class Record>
Record* NewRecords(CResourceBank* bank, int32_t count) {
    if (count <= 0) return nullptr;
    // One block for the whole array, so the entries can be indexed and only the first address
    // needs rounding. A zero or negative count and a failed allocation both give null.
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(Record) * size_t(count) + 16);
    if (!block) return nullptr;
    auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
    auto* records = reinterpret_cast<Record*>(address);
    for (int32_t i = 0; i < count; ++i)
        new (&records[i]) Record();
    return records;
}

// Element 0 of an optional block: absent or empty, no record.
bool OptionalBlock(const oxXMBNode& node, const char* key, oxXMBNode& element) {
    const oxXMBNode array = node.GetChildByName(key);
    if (array.GetArraySize() <= 0) return false;
    element = array.GetArrayItem(0);
    return true;
}

void ReadTrigger(const oxXMBNode& node, CCameraTrigger& trigger) {
    trigger.entityId = ReadPropertyU64(node, "TriggerEntity");
    trigger.zoneType = XmbReadInt(node, "ZoneType", 0);
    trigger.zoneId = ReadPropertyU64(node, "TriggerZone");
}

// The two directions differ in their defaults. An absent value is 0 on the way in, which gives no
// blend, but -1 on the way out, which makes TransitionDuration answer -1 instead of a time.
void ReadTransition(const oxXMBNode& node, CCameraTransition& t, bool in) {
    t.type = XmbReadInt(node, "TypeValue", 0);
    if (in) {
        t.cutAngle = XmbReadFloat(node, "Cut_IfAngleWithPrevCamGreatherThan", 90.0f);
        t.gameValue = XmbReadFloat(node, "TransitionFromCameraGame", 0.0f);
        t.subjectiveValue = XmbReadFloat(node, "TransitionFromCameraSubjective", 0.0f);
        t.cinematicValue = XmbReadFloat(node, "TransitionFromCameraCinematic", 0.0f);
        t.otherValue = XmbReadFloat(node, "TransitionFromOthers", 0.0f);
        t.videoSetupOption = ReadPropertyBool(node, "ApplyVideoSetupAfterTransition", 0);
    } else {
        t.cutAngle = XmbReadFloat(node, "Cut_IfAngleWithNextCamGreatherThan", 90.0f);
        t.gameValue = XmbReadFloat(node, "TransitionToCameraGame", -1.0f);
        t.subjectiveValue = XmbReadFloat(node, "TransitionToCameraSubjective", -1.0f);
        t.cinematicValue = XmbReadFloat(node, "TransitionToCameraCinematic", -1.0f);
        t.otherValue = XmbReadFloat(node, "TransitionToOthers", -1.0f);
        t.videoSetupOption = ReadPropertyBool(node, "CutVideoSetupBeforeTransition", 0);
    }
}

void ConvertTransition(CCameraTransition* t) {
    // The records outlive a single Init, so the flag keeps a second one from scaling again: 90
    // degrees becomes 1.5708 once, but would shrink to 0.0274 if converted twice.
    if (!t || t->converted) return;
    t->cutAngle *= kDegreesToRadians;
    // For type 2 the values divide an angle in radians, so they are converted as well. A -1
    // becomes about -0.0175, still negative, and keeps its meaning for TransitionDuration.
    if (t->type == 2) {
        t->gameValue *= kDegreesToRadians;
        t->subjectiveValue *= kDegreesToRadians;
        t->cinematicValue *= kDegreesToRadians;
        t->otherValue *= kDegreesToRadians;
    }
    t->converted = true;
}

// The result lies between 0 and pi. A zero-length vector has no direction and counts as no angle.
// The cosine is clamped because rounding can push it just past 1, where acos gives NaN.
float AngleBetween(const Vec4& a, const Vec4& b) {
    const float la = SqrtF(Vec4DotXYZ(a, a)), lb = SqrtF(Vec4DotXYZ(b, b));
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    float c = Vec4DotXYZ(a, b) / (la * lb);
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    return std::acos(c);
}

// fmod keeps the sign of its input, so a negative remainder gets one more turn: -90 degrees comes
// back as 270.
float WrapPositive(float angle) {
    angle = std::fmod(angle, kTwoPi);
    return angle < 0.0f ? angle + kTwoPi : angle;
}

// Rows side, up, front from heading, pitch and tilt (front (sin h cos p, sin p, cos h cos p)).
void FrameFromAngles(float heading, float pitch, float tilt, Mat44& view) {
    // Side starts out horizontal and up is the cross product of front and side; tilt then turns
    // both around front. The position row is not written, so the caller supplies it.
    const float sh = std::sin(heading), ch = std::cos(heading), sp = std::sin(pitch), cp = std::cos(pitch);
    const Vec4 f = {sh * cp, sp, ch * cp, 0};
    const Vec4 s0 = {ch, 0, -sh, 0};
    Vec4 u0 = Vec3Cross(f, s0);
    u0.w = 0;
    const float st = std::sin(tilt), ct = std::cos(tilt);
    view.r[0] = {s0.x * ct + u0.x * st, s0.y * ct + u0.y * st, s0.z * ct + u0.z * st, 0};
    view.r[1] = {u0.x * ct - s0.x * st, u0.y * ct - s0.y * st, u0.z * ct - s0.z * st, 0};
    view.r[2] = f;
}

// Inverse of FrameFromAngles. Without tilt the side row's y is 0 and the up row's y is cos p;
// tilting makes them cos p sin t and cos p cos t, so their atan2 gives the tilt back. Looking
// straight up or down makes cos p 0, and then heading and tilt can no longer be told from these
// rows.
void AnglesOfFrame(const Mat44& view, float& heading, float& pitch, float& tilt) {
    const Vec4& f = view.r[2];
    heading = std::atan2(f.x, f.z);
    const float y = f.y > 1.0f ? 1.0f : (f.y < -1.0f ? -1.0f : f.y);
    pitch = std::asin(y);
    tilt = std::atan2(view.r[0].y, view.r[1].y);
}

}  // namespace

void SetCameraVideoSetups(CCameraVideoSetups* setups) {
    s_videoSetups = setups ? setups : &s_noVideoSetups;
}
CCameraVideoSetups& CameraVideoSetups() {
    return *s_videoSetups;
}
void SetEngineSlotResolver(EngineSlotResolver resolver) {
    s_slotResolver = resolver;
}
CEntity* ResolveEngineSlotEntity(CEntity* entity) {
    // Without a resolver an entity stands for itself, and a null entity is not handed to the
    // resolver.
    return s_slotResolver && entity ? s_slotResolver(entity) : entity;
}

void RegisterCameraClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CCamera::s_ClassDesc);
    RegisterBehaviorClass(CCameraBehavior::s_ClassDesc);
}

// ---- Records --------------------------------------------------------------------------------------------

float LimitToRadians(float degrees) {
    // The unlimited mark must stay bit-exact: ClampAngleToSector recognises it by equality, and a
    // scaled mark would act as an ordinary limit.
    return degrees == kUnlimitedAngle ? kUnlimitedAngle : degrees * kDegreesToRadians;
}

// Without a zone or a subject the trigger does not hold, not even for type 1, which asks for the
// subject to be outside. An id that was not found therefore never activates a camera by itself.
bool CCameraTrigger::Holds() const {
    if (!zone) return false;
    CEntity* subject = ResolveEngineSlotEntity(entity);
    if (!subject) return false;
    const bool inside = zone->ContainsPoint(subject->worldMatrix.r[3]) != nullptr;
    if (zoneType == 0) return inside;
    if (zoneType == 1) return !inside;
    return false;
}

float TransitionDuration(const CCameraTransition& record, uint32_t otherClassFlags, const Mat44& newView,
                         const Mat44& notNewView) {
    // The first matching class wins, in the order game, subjective, cinematic: a camera flagged
    // both game and cinematic uses gameValue. A camera with none of the three uses otherValue.
    float value = record.otherValue;
    if (otherClassFlags & kCameraClassGame)
        value = record.gameValue;
    else if (otherClassFlags & kCameraClassSubjective)
        value = record.subjectiveValue;
    else if (otherClassFlags & kCameraClassCinematic)
        value = record.cinematicValue;
    if (value < 0.0f) return -1.0f;
    float duration = 0.0f;
    // Type 0 holds the duration itself. Types 1 and 2 hold a speed, over the distance between the
    // cameras or the angle between their fronts: 6 units at speed 3 take 2. A zero speed or
    // another type gives 0 rather than a division by zero.
    if (record.type == 0) {
        duration = value;
    } else if (record.type == 1 || record.type == 2) {
        const float measure = record.type == 1 ? SqrtF(Vec4DotXYZ(Vec4SubXYZ(newView.r[3], notNewView.r[3]),
                                                                  Vec4SubXYZ(newView.r[3], notNewView.r[3])))
                                               : AngleBetween(newView.r[2], notNewView.r[2]);
        duration = value > 0.0f ? measure / value : 0.0f;
    }
    // The cut test compares the side rows, so a pure change of pitch does not count. With a
    // cutAngle of 90 degrees, sides 120 degrees apart turn a duration of 2 into 0.
    if (duration > 0.0f && AngleBetween(newView.r[0], notNewView.r[0]) >= record.cutAngle) duration = 0.0f;
    return duration;
}

// The allowed sector runs from first to second in the direction of growing angles. An angle inside
// keeps its value, unwrapped; one outside goes to the nearer end. The return value tells whether
// the angle moved, and reachedFirst which end it met.
bool ClampAngleToSector(float& angle, float first, float second, bool& reachedFirst) {
    reachedFirst = false;
    if (first == kUnlimitedAngle && second == kUnlimitedAngle) return false;
    // A single limit serves as both ends, which the next test treats as a fixed angle: a lone
    // limit of 20 degrees pins the angle to 20.
    if (first == kUnlimitedAngle) first = second;
    if (second == kUnlimitedAngle) second = first;
    if (FabsF(second - first) < 0.00174533f) {
        const bool moved = angle != first;
        reachedFirst = moved;
        angle = first;
        return moved;
    }
    const float width = WrapPositive(second - first);
    // Measuring from first removes the wrap at a full turn. For limits of -30 and 30 degrees the
    // width is 60. An angle of 350 has offset 20 and stays; an angle of 100 has offset 130, is 230
    // from first and 70 from second, and becomes 30.
    const float offset = WrapPositive(angle - first);
    if (offset <= width) return false;
    const float toFirst = kTwoPi - offset, toSecond = offset - width;
    reachedFirst = toFirst <= toSecond;
    angle = reachedFirst ? first : second;
    return true;
}

bool IsPointInCantStayZone(const CCameraRestrictionVolumes* volumes, const Mat44& matrix) {
    return volumes && volumes->cantStay && volumes->cantStay->ContainsPoint(matrix.r[3]) != nullptr;
}

bool BuildCameraFrameFromPoints(const CCameraFrameRecord& frame, Mat44& out, float& fov) {
    fov = frame.fov;
    // Points this close give no usable direction. The caller gets identity and false, but fov is
    // already set.
    if (Vec4LengthXYZW(Vec4Sub(frame.target, frame.eye)) <= 0.001f) {
        out = kMat44Identity;
        return false;
    }
    out = Mat44LookAt(frame.eye, frame.target, {0, 1, 0, 0});
    // Tilt turns side and up around the front row with the same signs as FrameFromAngles, so a
    // positive tilt means the same in both.
    if (frame.tilt != 0.0f) {
        const Vec4 s = out.r[0], u = out.r[1];
        const float st = std::sin(frame.tilt), ct = std::cos(frame.tilt);
        out.r[0] = Vec4Add(Vec4Scale(s, ct), Vec4Scale(u, st));
        out.r[1] = Vec4Sub(Vec4Scale(u, ct), Vec4Scale(s, st));
    }
    return true;
}

void ReadCameraProperties(CCamera& camera, CResourceBank* bank, const oxXMBNode& node) {
    CCameraRecord& r = camera.record;
    r.fov = XmbReadFloat(node, "Fov", 0.5f);
    r.ratio = XmbReadFloat(node, "Ratio", 0.5f);
    const oxXMBNode flags = node.GetChildByName("CamFlags");
    // The flags may come as an array, whose first element counts, or as a plain integer.
    r.camFlags =
        flags.GetArraySize() > 0 ? flags.GetArrayItem(0).GetUInt32() : ReadXmbInt(node, "CamFlags", 0);
    r.priority = XmbReadFloat(node, "CamPriority", 50.0f);
    r.nbTimesActive = XmbReadInt(node, "NbTimesActive", 0);
    r.videoSetupId = ReadPropertyU64(node, "VideoSetup");

    const oxXMBNode contextNode = node.GetChildByName("Context");
    const int32_t ifValue = int32_t(XmbReadFirstIntDefault(contextNode.GetChildByName("if"), 0));
    // A nonzero "if" means the camera needs no condition; otherwise the condition is read from the
    // "then" node.
    camera.alwaysValid = ifValue != 0 ? 1 : 0;
    camera.context = nullptr;
    if (!camera.alwaysValid) {
        camera.context = NewRecord<CCameraContextCondition>(bank);
        if (camera.context) camera.context->Read(contextNode.GetChildByName("then"));
    }
    oxXMBNode element;
    // Each optional pointer is cleared before its block is tried, so a reload cannot keep an old
    // record. A missing block and a failed allocation both leave null, which the rest of the code
    // takes as "no such option".
    camera.activation = nullptr;
    if (OptionalBlock(node, "ActivationConditions", element) &&
        (camera.activation = NewRecord<CCameraTrigger>(bank)))
        ReadTrigger(element, *camera.activation);
    camera.inactivation = nullptr;
    if (OptionalBlock(node, "OptionnalInactivationConditions", element) &&
        (camera.inactivation = NewRecord<CCameraTrigger>(bank))) {
        ReadTrigger(element, *camera.inactivation);
        // The default of -1 means no time limit: Evaluate counts down only life times above -1.
        camera.inactivation->lifeTime = XmbReadFloat(element, "LifeTime", -1.0f);
        camera.inactivation->remainingLife = camera.inactivation->lifeTime;
    }
    camera.transitionsIn = nullptr;
    if (OptionalBlock(node, "TransitionsIn", element) &&
        (camera.transitionsIn = NewRecord<CCameraTransition>(bank)))
        ReadTransition(element, *camera.transitionsIn, true);
    camera.transitionsOut = nullptr;
    if (OptionalBlock(node, "TransitionsOut", element) &&
        (camera.transitionsOut = NewRecord<CCameraTransition>(bank)))
        ReadTransition(element, *camera.transitionsOut, false);
    // Built even when the node has no such block. Every limit then stays unlimited, and
    // ApplyRestriction clamps nothing.
    camera.restrictionAngles = NewRecord<CCameraRestrictionAngles>(bank);
    if (CCameraRestrictionAngles* a = camera.restrictionAngles) {
        const oxXMBNode angles = node.GetChildByName("RestrictionsAngles");
        a->left = XmbReadFloat(angles, "AngleLeft", kUnlimitedAngle);
        a->right = XmbReadFloat(angles, "AngleRight", kUnlimitedAngle);
        a->up = XmbReadFloat(angles, "AngleUp", kUnlimitedAngle);
        a->down = XmbReadFloat(angles, "AngleDown", kUnlimitedAngle);
        a->tiltLeft = XmbReadFloat(angles, "AngleTiltLeft", kUnlimitedAngle);
        a->tiltRight = XmbReadFloat(angles, "AngleTiltRight", kUnlimitedAngle);
    }
    camera.restrictionVolumes = nullptr;
    if (OptionalBlock(node, "RestrictionsVolumes", element) &&
        (camera.restrictionVolumes = NewRecord<CCameraRestrictionVolumes>(bank))) {
        camera.restrictionVolumes->mustStayId = ReadPropertyU64(element, "MustStayInThisZone");
        camera.restrictionVolumes->cantStayId = ReadPropertyU64(element, "CantStayInThisZone");
    }
    camera.globalInertia.Read(bank, node.GetChildByName("GlobalInertia"));
    camera.noiseList = nullptr;
    const oxXMBNode noise = node.GetChildByName("AssociatedCamerasNoise");
    if (const int32_t count = noise.GetArraySize(); count > 0) {
        auto* list = NewRecord<CCameraNoiseList>(bank);
        CCameraNoiseEntry* entries = list ? NewRecords<CCameraNoiseEntry>(bank, count) : nullptr;
        // The list is attached only when its entries exist too, so a non-null noiseList can be
        // walked by its count without further tests.
        if (list && entries) {
            list->count = count;
            list->entries = entries;
            for (int32_t i = 0; i < count; ++i) {
                const oxXMBNode item = noise.GetArrayItem(i);
                entries[i].id = ReadPropertyU64(item, "CameraNoise");
                oxXMBNode block;
                if (OptionalBlock(item, "OptionnalNoiseIntensity", block) &&
                    (entries[i].intensity = NewRecord<CCameraNoiseInfluence>(bank))) {
                    entries[i].intensity->position = XmbReadFloat(block, "PositionIntensity", 1.0f);
                    entries[i].intensity->rotation = XmbReadFloat(block, "RotationIntensity", 1.0f);
                    entries[i].intensity->fov = XmbReadFloat(block, "FovIntensity", 1.0f);
                }
            }
            camera.noiseList = list;
        }
    }
    camera.noiseInfluence = nullptr;
    if (OptionalBlock(node, "GlobalCameraNoiseInfluence", element) &&
        (camera.noiseInfluence = NewRecord<CCameraNoiseInfluence>(bank))) {
        camera.noiseInfluence->position = XmbReadFloat(element, "PositionIntensity", 1.0f);
        camera.noiseInfluence->rotation = XmbReadFloat(element, "RotationIntensity", 1.0f);
        camera.noiseInfluence->fov = XmbReadFloat(element, "FovIntensity", 1.0f);
    }
}

// ---- The camera entity ------------------------------------------------------------------------------------

CCamera::~CCamera() {
    // The manager must not keep a pointer to a destroyed camera. Term and Disable make the same
    // call, so it may come for a camera that was removed before.
    g_CameraManager.RemoveCamera(this);
}

uint32_t CCamera::CameraFlags() const {
    // The class is checked before the cast because only camera classes carry these flags. With 0,
    // TransitionDuration falls through to otherValue.
    return classDesc && classDesc->IsKindOf(s_ClassDesc.code)
               ? static_cast<const CCameraClassDesc*>(classDesc)->cameraFlags
               : 0u;
}

void CCamera::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    ReadCameraProperties(*this, owner, node);
}

void CCamera::ClearRuntime() {
    // The records lie in the bank's arena, so only the pointers are dropped here.
    context = nullptr;
    activation = inactivation = nullptr;
    transitionsIn = transitionsOut = nullptr;
    restrictionAngles = nullptr;
    restrictionVolumes = nullptr;
    noiseInfluence = nullptr;
    // The listed noise cameras may be gone already (a bank's entities are cleared in any order): they are
    // not touched, their counts go with them.
    noiseOwner_ = false;
    noiseList = nullptr;
    globalInertia.Release();
    CEntity::ClearRuntime();
}

void CCamera::ResolveRecords() {
    record.remainingActivations = record.nbTimesActive;
    record.videoSetup = record.videoSetupId ? FindVideoSetup(bank, record.videoSetupId) : nullptr;
    for (CCameraTrigger* trigger : {activation, inactivation})
        if (trigger) {
            trigger->entity = BehaviorWorld().FindEntity(bank, trigger->entityId);
            trigger->zone = FindZone(bank, trigger->zoneId);
            // Only a nonzero id that finds nothing is reported; id 0 simply means no zone. In both
            // cases the trigger does not hold.
            if (trigger->zoneId != 0 && !trigger->zone)
                ObjectLog().Error("Camera %s: zone %016llX of a trigger is not in its bank\n", name,
                                  static_cast<unsigned long long>(trigger->zoneId));
        }
    if (inactivation) inactivation->remainingLife = inactivation->lifeTime;
    ConvertTransition(transitionsIn);
    ConvertTransition(transitionsOut);
    if (CCameraRestrictionAngles* a = restrictionAngles; a && !a->converted) {
        for (float* angle : {&a->left, &a->right, &a->up, &a->down, &a->tiltLeft, &a->tiltRight})
            *angle = LimitToRadians(*angle);
        a->converted = true;
    }
    if (noiseList)
        for (int32_t i = 0; i < noiseList->count; ++i) {
            CCameraNoiseEntry& entry = noiseList->entries[i];
            CEntity* found = entry.id ? BehaviorWorld().FindEntity(bank, entry.id) : nullptr;
            // The kind is checked before the cast, so an entity of another class leaves a null
            // entry. The loops over the list skip null entries.
            entry.camera = found && found->classDesc && found->classDesc->IsKindOf(s_ClassDesc.code)
                               ? static_cast<CCamera*>(found)
                               : nullptr;
            if (entry.id && !entry.camera)
                ObjectLog().Error("Camera %s: noise camera %016llX it lists is not a camera of its bank\n",
                                  name, static_cast<unsigned long long>(entry.id));
        }
    if (restrictionVolumes) {
        restrictionVolumes->mustStay = FindZone(bank, restrictionVolumes->mustStayId);
        restrictionVolumes->cantStay = FindZone(bank, restrictionVolumes->cantStayId);
    }
    globalInertia.Resolve(bank);
}

void CCamera::Init() {
    // Cleared before the base class runs: with kCameraOwnsMatrix left over, a matrix set during
    // CEntity::Init would be parked in pendingMatrix instead of reaching the entity.
    runtimeFlags = 0;
    CEntity::Init();
    // Must precede RuntimeReset only in the sense that both refill the activation count and the
    // life time; the reset also copies fov and the up row.
    ResolveRecords();
    worldUp = {0, 1, 0, 0};
    RuntimeReset();
    options &= ~0x10u;
}

void CCamera::Term() {
    for (CCameraTrigger* trigger : {activation, inactivation})
        if (trigger) trigger->entity = nullptr, trigger->zone = nullptr;
    if (restrictionVolumes) restrictionVolumes->mustStay = restrictionVolumes->cantStay = nullptr;
    record.videoSetup = nullptr;
    runtimeFlags &= ~kCameraOwnsMatrix;
    g_CameraManager.RemoveCamera(this);
    // Must come before the entries are cleared below, since the counts are given back through
    // those pointers. Cleared first, the noise cameras would keep counting this owner.
    CountAsNoiseOwner(false);
    if (noiseList)
        for (int32_t i = 0; i < noiseList->count; ++i)
            noiseList->entries[i].camera = nullptr;
    CEntity::Term();
}

void CCamera::Enable() {
    CEntity::Enable();
    CountAsNoiseOwner(true);
}

void CCamera::Disable() {
    g_CameraManager.RemoveCamera(this);
    CountAsNoiseOwner(false);
    CEntity::Disable();
}

// ---- Noise ------------------------------------------------------------------------------------------------

// An enabled camera counts once as an owner of each noise camera it lists.
void CCamera::CountAsNoiseOwner(bool owner) {
    // Makes the call repeatable: Disable followed by Term takes the count back once, not twice.
    if (owner == noiseOwner_) return;
    noiseOwner_ = owner;
    if (!noiseList) return;
    for (int32_t i = 0; i < noiseList->count; ++i)
        if (CCamera* noise = noiseList->entries[i].camera) noise->ChangeNoiseCounts(owner ? 1 : -1, 0);
}

CCamera* CCamera::ListedNoise(int32_t index) const {
    if (!noiseList || index < 0 || index >= noiseList->count) return nullptr;
    return noiseList->entries[index].camera;
}

void CCamera::OnQueuedNoise(float blend) {
    if (!noiseList) return;
    for (int32_t i = 0; i < noiseList->count; ++i) {
        CCamera* noise = noiseList->entries[i].camera;
        if (!noise) continue;
        // The first count is of enabled owners, the second of queued ones. The second rises even
        // when the noise camera is not started here.
        noise->ChangeNoiseCounts(0, 1);
        // A noise camera with its own activation trigger is left to its Manage, and one flagged
        // kCamNoiseNotWithOwner does not start with its owner.
        if (!noise->activation && !(noise->NoiseFlags() & kCamNoiseNotWithOwner))
            static_cast<void>(
                g_CameraManager.ActivateCamera(noise, false, blend));  // a refusal leaves it off
    }
}

void CCamera::OnDroppedNoise() {
    if (!noiseList) return;
    for (int32_t i = 0; i < noiseList->count; ++i) {
        CCamera* noise = noiseList->entries[i].camera;
        if (!noise) continue;
        // Lowered before the configuration test, so it balances OnQueuedNoise even when the noise
        // camera is then left active.
        noise->ChangeNoiseCounts(0, -1);
        if (g_GameConfig.Camera.DisableScenaricCameras && !(noise->CameraFlags() & kCameraClassPlayer))
            continue;
        static_cast<void>(g_CameraManager.DeactivateCamera(noise, 0.0f));  // not active: nothing to do
    }
}

// This setter and those below pass the value to the noise camera at that place in the list. An
// index out of range or an unresolved entry makes the call do nothing.
void CCamera::SetNoisePosition(float x, float y, float z, int32_t index) {
    if (CCamera* noise = ListedNoise(index)) noise->SetNoisePosition(x, y, z, index);
}
void CCamera::SetNoiseTarget(float x, float y, float z, int32_t index) {
    if (CCamera* noise = ListedNoise(index)) noise->SetNoiseTarget(x, y, z, index);
}
void CCamera::SetNoiseTilt(float degrees, int32_t index) {
    if (CCamera* noise = ListedNoise(index)) noise->SetNoiseTilt(degrees, index);
}
void CCamera::SetNoiseFov(float degrees, int32_t index) {
    if (CCamera* noise = ListedNoise(index)) noise->SetNoiseFov(degrees, index);
}
void CCamera::SetNoiseIntensity(float value, int32_t index) {
    if (CCamera* noise = ListedNoise(index)) noise->SetNoiseIntensity(value, index);
}
void CCamera::SetNoiseIntensityPosition(float value, int32_t index) {
    if (CCamera* noise = ListedNoise(index)) noise->SetNoiseIntensityPosition(value, index);
}
void CCamera::SetNoiseIntensityRotation(float value, int32_t index) {
    if (CCamera* noise = ListedNoise(index)) noise->SetNoiseIntensityRotation(value, index);
}
void CCamera::SetNoiseIntensityFov(float value, int32_t index) {
    if (CCamera* noise = ListedNoise(index)) noise->SetNoiseIntensityFov(value, index);
}

void CCamera::Reset() {
    globalInertia.Prepare(bank, false, 0);
    RuntimeReset();
    CEntity::Reset();
}

void CCamera::RuntimeReset() {
    record.remainingActivations = record.nbTimesActive;
    fov = record.fov;
    lastUp = worldMatrix.r[1];
    explicitView = kMat44Identity;
    pendingMatrix = kMat44Identity;
    // A w of -1 in the first row marks the pending matrix as empty. Evaluate writes the same mark
    // after choosing its view.
    pendingMatrix.r[0].w = -1.0f;
    lookAround[0] = lookAround[1] = 0.0f;
    // An assignment, not an added bit: explicit view, matrix ownership, life-over and limit bits
    // all go. Being armed lets the next trigger that holds activate the camera.
    runtimeFlags = kCameraArmed;
    triggerEntity = nullptr;
    if (inactivation) inactivation->remainingLife = inactivation->lifeTime;
}

void CCamera::ResetAlwaysValid() {
    alwaysValid = 1;
    RuntimeReset();
}

void CCamera::OnStackRemove() {
    // A count of 0 means no limit. A use is charged when the camera leaves the stack, not when it
    // enters: with 2, the second removal brings the count to 0 and Manage then stops at its test.
    if (record.nbTimesActive > 0) --record.remainingActivations;
}

void CCamera::Manage() {
    CEntity::Manage();
    if (IsActivationBlocked()) return;
    if (record.nbTimesActive > 0 && record.remainingActivations <= 0) return;
    const bool active = activation && activation->Holds();
    // Without an inactivation trigger, the end of the activation condition ends the camera. With
    // neither trigger nothing here starts or stops it, except a life time that ran out.
    bool inactive = inactivation ? inactivation->Holds() : (activation ? !active : false);
    if (runtimeFlags & kCameraLifeOver) inactive = true;
    if (active && !inactive && (runtimeFlags & kCameraArmed)) {
        triggerEntity = activation->entity;
        static_cast<void>(g_CameraManager.ActivateCamera(this, false, -1.0f));  // a refusal changes nothing
    } else if (inactive) {
        static_cast<void>(g_CameraManager.DeactivateCamera(this, -1.0f));  // not in the stack: nothing to do
        // Disarming stops an immediate restart. If the life time ends while the subject still
        // stands in the activation zone, the camera stays off until that condition has been false
        // once; the last line then arms it again.
        runtimeFlags &= ~(kCameraLifeOver | kCameraArmed);
    }
    if (!(runtimeFlags & kCameraArmed) && !active) runtimeFlags |= kCameraArmed;
}

bool CCamera::LeaveList(uint32_t k) {
    const bool left = CEntity::LeaveList(k);
    // Acts only when the base class really left list 3 and the manager still has the camera
    // active; the base class's answer is passed on unchanged.
    if (left && k == 3 && g_CameraManager.IsCameraActive(this))
        static_cast<void>(g_CameraManager.DeactivateCamera(this, -1.0f));
    return left;
}

void CCamera::SetMatrix(const Mat44& matrix, bool withBody) {
    // While the camera owns its matrix, worldMatrix holds the smoothed view the inertia starts
    // from, so a new matrix must not overwrite it. Only the latest one waits, and withBody is not
    // kept.
    if (runtimeFlags & kCameraOwnsMatrix) {
        pendingMatrix = matrix;
        return;
    }
    CEntity::SetMatrix(matrix, withBody);
    stateFlags |= kEntityMoved;
}

void CCamera::StoreViewMatrix(const Mat44& matrix) {
    // Calls the base class directly, so the view is stored even where SetMatrix would park it.
    CEntity::SetMatrix(matrix, false);
    stateFlags |= kEntityMoved;
}

bool CCamera::SetView(const Mat44& view) {
    // Holds until the end of the next Evaluate, which uses it only when ComputeTargetFrame gives
    // no frame. Meanwhile it is also the frame ApplyRestriction measures its angles from.
    explicitView = view;
    runtimeFlags |= kCameraExplicitView;
    return true;
}

float CCamera::GetTransitionInTime(const CCamera* other, const Mat44* view) const {
    if (!transitionsIn || !other) return 0.0f;
    const Mat44& newView = view ? *view : worldMatrix;
    return TransitionDuration(*transitionsIn, other->CameraFlags(), newView, other->worldMatrix);
}

float CCamera::GetTransitionOutTime(const CCamera* other, const Mat44* view) const {
    // No opinion is -1 here, while GetTransitionInTime answers 0. The optional view also changes
    // sides: it replaces the other camera's matrix here and this camera's there, so the new view
    // is passed first in both.
    if (!transitionsOut || !other) return -1.0f;
    const Mat44& newView = view ? *view : other->worldMatrix;
    return TransitionDuration(*transitionsOut, other->CameraFlags(), newView, worldMatrix);
}

bool CCamera::ApplyRestriction(Mat44& view, CRestrictionResult* result) const {
    if (!restrictionAngles) return false;
    const CCameraRestrictionAngles& a = *restrictionAngles;
    const bool explicitFrame = (runtimeFlags & kCameraExplicitView) != 0;
    Mat44 reference = explicitView;
    reference.r[3] = {0, 0, 0, 1};
    Mat44 local = view;
    local.r[3] = {0, 0, 0, 1};
    // Expresses the view relative to the explicit one, which itself then has heading, pitch and
    // tilt 0. The rebuilt frame is multiplied by the reference again at the end. Positions are
    // left out of both, as only rotation is limited.
    if (explicitFrame) local = Mat44Mul(local, Mat44InverseRigid(reference));
    bool turned = false;
    // An upside-down frame is turned half a turn around its front by negating side and up. The
    // direction of view is unchanged, but the turn alone counts as a change, so the frame is
    // rebuilt even within the limits.
    if ((record.camFlags & kCamFlagUpFromLastViewNoRoll) && !(record.camFlags & kCamFlagUpFromLastView) &&
        local.r[1].y < 0.0f) {
        local.r[0] = Vec4Scale(local.r[0], -1.0f);
        local.r[1] = Vec4Scale(local.r[1], -1.0f);
        turned = true;
    }
    CRestrictionResult r;
    AnglesOfFrame(local, r.heading, r.pitch, r.tilt);
    // Taken before clamping: Evaluate looks for sudden heading jumps in what was asked for, not in
    // what the limits allowed.
    r.rawHeading = r.heading, r.rawPitch = r.pitch, r.rawTilt = r.tilt;
    bool first = false, changed = turned;
    if (ClampAngleToSector(r.heading, a.left, a.right, first)) {
        changed = true;
        (first ? r.reachedLeft : r.reachedRight) = true;
    }
    // Down comes first because the sector runs upward. With down -40 and up 60, a pitch of 75 lies
    // 115 above down in a sector 100 wide, so it becomes 60 and reachedUp is set.
    if (ClampAngleToSector(r.pitch, a.down, a.up, first)) {
        changed = true;
        (first ? r.reachedDown : r.reachedUp) = true;
    }
    if (ClampAngleToSector(r.tilt, a.tiltLeft, a.tiltRight, first)) {
        changed = true;
        (first ? r.reachedTiltLeft : r.reachedTiltRight) = true;
    }
    // Handed out even when nothing changed, so the caller can use the angles whatever the return
    // value says.
    if (result) *result = r;
    if (!changed) return false;
    Mat44 rebuilt = kMat44Identity;
    FrameFromAngles(r.heading, r.pitch, r.tilt, rebuilt);
    if (explicitFrame) rebuilt = Mat44Mul(rebuilt, reference);
    const Vec4 position = view.r[3];
    view = rebuilt;
    view.r[3] = position;
    return true;
}

bool CCamera::ComputeView(Mat44& out, const CCamera* other, bool flag) {
    (void)flag;
    out = kMat44Identity;
    Vec4 target = {0, 0, 0, 1}, eye = {0, 0, 0, 1}, up = worldUp;
    if (!ComputeTargetFrame(target, eye, up, false, false)) {
        out = worldMatrix;
        return false;
    }
    const Vec4 direction = Vec4NormalizedCopy(Vec4SubXYZ(target, eye));
    // Within about 2.6 degrees of vertical, world up is almost parallel to the view direction and
    // gives no stable side vector, so the up from ComputeTargetFrame is used instead.
    const Vec4 reference = FabsF(direction.y) > 0.999f ? up : Vec4{0, 1, 0, 0};
    out = Mat44LookAt(eye, target, reference);
    // Sides pointing opposite ways would make the blend from the other camera roll over. Negating
    // side and up turns the view half a turn around its front, which keeps what it looks at.
    if (other && (record.camFlags & kCamFlagUpFromLastView) &&
        Vec4DotXYZ(out.r[0], other->worldMatrix.r[0]) < 0.0f) {
        out.r[0] = Vec4Scale(out.r[0], -1.0f);
        out.r[1] = Vec4Scale(out.r[1], -1.0f);
    }
    if (runtimeFlags & kCameraRestricted) ApplyRestriction(out, nullptr);
    return false;
}

void CCamera::OnBecomeCurrent(CCamera* previous, bool queued, float blend) {
    if (inactivation) inactivation->remainingLife = inactivation->lifeTime;
    runtimeFlags &= ~(0x020u | kCameraLimitReached | kCameraReachedUp | kCameraReachedDown);
    lookAround[0] = lookAround[1] = 0.0f;
    if (runningBehavior && runningBehavior->classDesc &&
        runningBehavior->classDesc->IsKindOf(CCameraBehavior::s_ClassDesc.code)) {
        // A camera behavior takes the start over completely: neither the view nor the video setup
        // below is handled here.
        static_cast<CCameraBehavior*>(runningBehavior)->CameraStart(previous, queued, blend);
        return;
    }
    Mat44 view;
    ComputeView(view, previous, false);
    if (runtimeFlags & kCameraRestricted) {
        CRestrictionResult result;
        ApplyRestriction(view, &result);
        if (result.reachedLeft || result.reachedRight || result.reachedDown || result.reachedUp ||
            result.reachedTiltLeft || result.reachedTiltRight)
            runtimeFlags |= kCameraLimitReached;
        if (result.reachedDown) runtimeFlags |= kCameraReachedDown;
        if (result.reachedUp) runtimeFlags |= kCameraReachedUp;
        // Gives the next Evaluate a heading to compare with; one left from an earlier activation
        // could raise kCameraCut without a real jump.
        lastHeading = result.heading;
    }
    SetMatrix(view, false);
    lastUp = worldMatrix.r[1];
    OnTransitionStart(blend, previous);
}

void CCamera::Evaluate() {
    runtimeFlags &= ~kCameraCut;
    // Runs before the view is chosen, so what the behavior changes on the camera counts in this
    // evaluation.
    if (runningBehavior && runningBehavior->classDesc &&
        runningBehavior->classDesc->IsKindOf(CCameraBehavior::s_ClassDesc.code))
        static_cast<CCameraBehavior*>(runningBehavior)->CameraUpdate();
    Vec4 up = UpReference();
    Vec4 target = {0, 0, 0, 1}, eye = {0, 0, 0, 1};
    Mat44 view;
    // The first source that has a view wins: the computed target frame, then an explicit view,
    // then a waiting matrix, and last the matrix the camera already has.
    if (ComputeTargetFrame(target, eye, up, false, false)) {
        view = Mat44LookAt(eye, target, up);
        if ((record.camFlags & kCamFlagUpFromLastView) && !(record.camFlags & kCamFlagUpFromLastViewNoRoll)) {
            // Removes the roll by turning around the front until the side row is horizontal. Its y
            // is the sine of the angle, clamped for asin: 0.5 with up pointing upward gives -30
            // degrees. The eye is written back after the rotation.
            float s = view.r[0].y;
            s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
            float angle = std::asin(s);
            if (view.r[1].y >= 0.0f) angle = -angle;
            MatrixPostRotateAxis(view, view.r[2], angle);
            view.r[3] = eye;
            view.r[3].w = 1.0f;
        }
    } else if (runtimeFlags & kCameraExplicitView) {
        view = explicitView;
    } else if (HasPendingMatrix()) {
        view = pendingMatrix;
    } else {
        view = worldMatrix;
    }
    // Emptied whether or not it was used, so a waiting matrix never outlives one evaluation.
    pendingMatrix.r[0].w = -1.0f;
    runtimeFlags &= ~(kCameraLimitReached | kCameraReachedUp | kCameraReachedDown);
    lastUp = view.r[1];
    if (!(CameraFlags() & kCameraClassLayer)) {
        if (runtimeFlags & kCameraRestricted) {
            CRestrictionResult result;
            ApplyRestriction(view, &result);
            if (result.reachedDown) runtimeFlags |= kCameraLimitReached | kCameraReachedDown;
            if (result.reachedUp) runtimeFlags |= kCameraReachedUp;
            const float pitch = FabsF(result.rawPitch);
            // The bounds are 80 and 100 degrees, and asin ends at 90, so this means steeper than
            // 80. Near the vertical a small move can swing the heading round; a jump above 10
            // degrees is marked as a cut.
            if (pitch > 1.39626f && pitch < 1.74533f && FabsF(result.rawHeading - lastHeading) > 0.174533f)
                runtimeFlags |= kCameraCut;
            lastHeading = result.heading;
        }
        // A view that left the zone it must stay in is dropped: the camera keeps its last place.
        if (restrictionVolumes && restrictionVolumes->mustStay &&
            !restrictionVolumes->mustStay->ContainsPoint(view.r[3]))
            view = worldMatrix;
    }
    // With an inertia the view lags behind: the smoothed view is the world matrix, and a matrix set on the
    // camera meanwhile waits as the next evaluation's target.
    if (const CPositionInertia* inertia = GetInertia()) {
        Mat44 smoothed = view;
        // worldMatrix still holds the previous smoothed view, so this must run before the new one
        // is stored.
        inertia->ApplyToMatrix(smoothed, worldMatrix, view);
        runtimeFlags &= ~kCameraOwnsMatrix;
        StoreViewMatrix(smoothed);
        runtimeFlags |= kCameraOwnsMatrix;
    } else {
        StoreViewMatrix(view);
    }
    // Cleared only now because ApplyRestriction above still reads it for its reference frame.
    runtimeFlags &= ~kCameraExplicitView;
    // Only the flag is raised here; Manage acts on it and deactivates the camera. With 0.05 left
    // and frames of 0.03, the first evaluation leaves 0.02 and the second ends the life.
    if (inactivation && inactivation->lifeTime > -1.0f) {
        inactivation->remainingLife -= GameFrameTime();
        if (inactivation->remainingLife <= 0.0f) {
            inactivation->remainingLife = 0.0f;
            runtimeFlags |= kCameraLifeOver;
        }
    }
    OnTransitionUpdate();
}

void CCamera::OnTransitionStart(float blend, CCamera* previous) {
    // The outgoing camera's option comes first and switches the video setup at once. Otherwise the
    // setup blends along with the view, unless this camera's own option defers it to
    // OnTransitionUpdate.
    if (previous && previous->transitionsOut && previous->transitionsOut->videoSetupOption) {
        CameraVideoSetups().SetActive(GetVideoSetup(), 0.0f);
        return;
    }
    if (!(transitionsIn && transitionsIn->videoSetupOption))
        CameraVideoSetups().SetActive(GetVideoSetup(), blend);
}

void CCamera::OnTransitionUpdate() {
    if (!(transitionsIn && transitionsIn->videoSetupOption)) return;
    // The deferred switch waits until the camera is current and no longer queued. Comparing with
    // the active setup then keeps it from being set again on each evaluation.
    if (!g_CameraManager.IsCameraCurrent(this) || g_CameraManager.IsCameraQueued(this)) return;
    if (CameraVideoSetups().Active() != GetVideoSetup()) CameraVideoSetups().SetActive(GetVideoSetup(), 0.0f);
}
