/*
 * Drives an NPC that crawls over surfaces with a body trailing behind its head. Each frame Manage
 * steps the walker, runs the NPC base, turns the head's direction and speed into a velocity, and
 * feeds the result to the body, its lent trails and the ejector. The head is tracked as two
 * points, one on the surface and a body point offset from it by the surface normal, and both must
 * be converted with the same normal. Init resolves what Load read and places the head; Term undoes
 * the bindings.
 */
#include "game/creatures/fissure/fissure.h"

#include <cmath>
#include <cstdio>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/material.h"
#include "game/creatures/fissure/fissure_draw.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/props/explosions/explosion_desc.h"

CEntityClassDesc CFissure::s_ClassDesc =
    EntityClassDescOf<CFissure>(MakeClassCode("AFIS"), &g_ActorManager, kEntityKindActor, &CNpc::s_ClassDesc);

// Frame time is read through this pointer, so it can be swapped; its users here take a null
// pointer as a frame of zero length.
float (*CFissure::s_FrameTime)() = &GameFrameTime;
bool CFissure::s_LogHead = true;

namespace {

constexpr float kStill = 0.001f;
constexpr float kCorrectionMinimum = 0.1f;
constexpr float kCorrectionLimit = 15.0f;
constexpr float kPressPerFrame = 0.01f;
constexpr float kContactTolerance = 0.1f;
constexpr float kMaterialRayLift = 0.5f;
constexpr float kMaterialRayLength = 0.8f;
constexpr float kArrival = 0.05f;

// A cast counts as a hit only while its value stays below 1, the same rule ProbeGroundMaterial
// applies.
bool CastProbeRay(const Vec4& origin, const Vec4& direction, float length, CQueryResult& hit) {
    CPhysicsRay ray;
    ray.origin = Vec4PointXYZ(origin);
    ray.direction = Vec4DirXYZ(direction);
    ray.length = length;
    ray.layer = CFissureSurfaceWalker::kProbeLayer;
    return ray.CastWithFilterFlags(&hit, CFissureSurfaceWalker::kProbeFilter) && hit.value < 1.0f;
}

}  // namespace

constexpr int32_t CFissure::kSoundSlotCapacity[CFissure::kSoundSlotCount];

struct CFissure::Lights {
    CLightRef mouth;
    CLightRef headToQueue;

    void Apply(CResourceBank* bank) {
        if (mouth.lightId) mouth.Apply(bank);
        if (headToQueue.lightId) headToQueue.Apply(bank);
    }
};

CFissure::CFissure() : lights(std::make_unique<Lights>()) {
    std::snprintf(aiDefinitionName, sizeof(aiDefinitionName), "%s", kDefaultAiDefinition);
}

CFissure::~CFissure() {
    // Term removes the Fissure as well; this covers one destroyed without Term, so removal has to
    // accept a Fissure that is no longer listed.
    RemoveDrawnFissure(this);
}

void CFissure::Load(CResourceBank* owner, const oxXMBNode& node) {
    CNpc::Load(owner, node);
    // The NPC base read "EntityDefinitionName"; a Fissure without one is the default crawler.
    std::snprintf(aiDefinitionName, sizeof(aiDefinitionName), "%s",
                  definitionName[0] ? definitionName : kDefaultAiDefinition);
    params.Read(owner, node);
    ejector.Read(owner, node.GetChildByName("DynamicEjectorParam"));
    *lights = Lights{};
    // The lights were just replaced by fresh ones, so a repeated Load whose node lacks a light
    // child does not keep the light read before.
    const oxXMBNode mouth = node.GetChildByName("LightMouth");
    if (mouth.HasValue()) lights->mouth.Read(mouth);
    const oxXMBNode queue = node.GetChildByName("LightHeadToQueue");
    if (queue.HasValue()) lights->headToQueue.Read(queue);
    ClearResourceRefList(trailMaterial);
    ReadResourceRefList(trailMaterial, owner, node.GetChildByName("TrailMaterial"));
}

void CFissure::ClearRuntime() {
    params.Clear();
    CNpc::ClearRuntime();
}

void CFissure::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc::Init();
    // The sphere's diameter is the head size times the trail scale: size 1.5 and scale 2 give a
    // radius of 1.5.
    ejector.SetUp(worldMatrix, params.trailScale * GetSize() * 0.5f);
    lights->Apply(bank);
    // Written as a negation so that a NaN size is caught too. RebuildBody makes the same test and
    // returns before it sets bodyPlaced, without which Manage does not move the head.
    if (!(GetSize() > 0.0f))
        ObjectLog().Error("Fissure %s: a head of size %.2f cannot be made; it stays where it is\n",
                          name ? name : "?", double(GetSize()));
    walker.Init(this);
    body_.Reset();
    ResolveTrailPools();
    // Has to precede RebuildBody, which casts its ray from the headPosition set here.
    ResetMotion();
    RebuildBody();
    logTimer_ = 0.0f;
    ResolveRefListBasicKinds(trailMaterial, bank);
    AddDrawnFissure(this);
}

void CFissure::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    lights->mouth.entity = nullptr;
    lights->headToQueue.entity = nullptr;
    // With this cleared, Manage stops after the NPC base and WalkerContactPoints reports no
    // contacts.
    bodyPlaced = 0;
    RemoveDrawnFissure(this);
    UnbindRefListBasicKinds(trailMaterial);
    body_.Reset();
    UnbindIdArray(params.trailPools);
    ejector.Stop();
    CNpc::Term();
}

void CFissure::Reset() {
    ResetMotion();
    CNpc::Reset();
    RebuildBody();
    lights->Apply(bank);
}

// Returns the first reference that holds an object and is a material by its own type test. Null
// when the list has no such group or none of its items qualifies, so callers must expect null.
oxGfxMaterial* CFissure::TrailMaterial() const {
    const RefGroup* group = trailMaterial.Group(kRefKindMaterial);
    for (int32_t i = 0; group && i < group->count; ++i) {
        auto* object = static_cast<oxGfxResource*>(group->items[i].object);
        if (object && object->IsA(oxGfxMaterial::kType)) return static_cast<oxGfxMaterial*>(object);
    }
    return nullptr;
}

// ---- Body point mapping -----------------------------------------------------------------------------

Vec4 CFissure::BodyOffset(const Vec4& n, float trailScale, float size) {
    // The offset grows as the surface turns over. In units of trailScale * size, a floor (n.y = 1)
    // gives no offset, a wall with normal (1, 0, 0) gives (0.5, -0.5, 0), and a ceiling gives (0,
    // -1, 0). In these three cases that is the lowest point of a ball of that diameter touching
    // the surface.
    const float c = n.y;  // dot(n, world up)
    const float a = c <= -1.0f ? 1.0f : c >= 1.0f ? 0.0f : (1.0f - c) * 0.5f;
    const float ac = std::fabs(c);
    const float b = ac == 0.0f ? 0.5f : ac >= 1.0f ? 0.0f : 0.5f - 0.5f * ac;
    return Vec4ScaleXYZ(Vec4SubXYZ(Vec4ScaleXYZ(n, a), Vec4{0, b, 0, 0}), trailScale * size);
}

Vec4 CFissure::BodyPointFromSurface(const Vec4& point, const Vec4& normal) const {
    return Vec4PointXYZ(Vec4AddXYZ(point, BodyOffset(normal, params.trailScale, GetSize())));
}

Vec4 CFissure::SurfacePointFromBody(const Vec4& point, const Vec4& normal) const {
    // Undoes BodyPointFromSurface only when given the same normal, because the offset depends on
    // nothing else that varies with the place.
    return Vec4PointXYZ(Vec4SubXYZ(point, BodyOffset(normal, params.trailScale, GetSize())));
}

// ---- Motion -----------------------------------------------------------------------------------------

void CFissure::ResetMotion() {
    body_.Reset();
    walker.Reset();
    headPosition = Vec4PointXYZ(worldMatrix.r[3]);
    headUp = previousUp = Vec4DirXYZ(worldMatrix.r[1]);
    headDirection = Vec4DirXYZ(worldMatrix.r[2]);
    headSpeed = 0.0f;
    burnPoint = {0, 0, 0, 0};
    body_.scale = params.trailScale;
    body_.drawingOffset = params.drawingOffset;
    body_.maxSmoothTurn = params.MaxAngleToTurnSmoothRadians();
    bodyLogTimer_ = 0.0f;
    currentMaterial = 1;
    bodyPosition = {0, 0, 0, 1};
    bodyVelocity = {0, 0, 0, 0};
    // Keeps the first frame after a reset free of the walker correction in Manage, as no body
    // point has been carried over yet.
    previousBodyValid = 0;
    steeringSpeed = 0.0f;
    // Moves the ejector without a sweep; otherwise the jump from the old place would throw
    // everything in between.
    ejector.Teleport(worldMatrix);
}

void CFissure::RebuildBody() {
    if (!(GetSize() > 0.0f)) return;
    const Vec4 up = Vec4DirXYZ(worldMatrix.r[1]);
    CQueryResult hit;
    // The ray starts one head size above the head and runs two sizes down, so it finds ground up
    // to one size below: for size 1.5, from 1.5 above to 1.5 below. On a miss the head stays where
    // the world matrix has it.
    if (CastProbeRay(Vec4AddXYZ(headPosition, Vec4ScaleXYZ(up, GetSize())), Vec4ScaleXYZ(up, -1.0f),
                     GetSize() * 2.0f, hit)) {
        Mat44 m = worldMatrix;
        m.r[3] = Vec4PointXYZ(hit.position);
        SetMatrix(m, false);
        headPosition = Vec4PointXYZ(hit.position);
    }
    bodyPlaced = 1;
    bodyPosition = BodyPointFromSurface(Vec4PointXYZ(worldMatrix.r[3]), Vec4DirXYZ(worldMatrix.r[1]));
    walker.Reset();
}

// Gives the walker its target, unit direction and speed. The outputs may be used only when it
// returns true, since some are left unset otherwise.
bool CFissure::CurrentSteering(Vec4& target, Vec4& direction, float& speed) {
    // The behaviour that runs the NPC's move order asks for a speed while it has not arrived; the head keeps
    // that speed until it is on the destination itself (the order's arrival counts across the ground only,
    // and the destination may lie up a wall).
    if (!runningBehavior) {
        steeringSpeed = 0.0f;
        return false;
    }
    // The larger of the two speeds is remembered: if an order asks for 2 and then drops to 0, the
    // head keeps going at 2 until it is within kArrival of the destination.
    const float asked = std::fmax(wantedSpeed, aiWalkSpeed);
    if (asked > 0.0f) steeringSpeed = asked;
    if (!(steeringSpeed > 0.0f)) return false;
    target = Vec4PointXYZ(moveOrder.destination);
    const Vec4 d = Vec4SubXYZ(target, headPosition);
    const float len = Vec4LengthXYZ(d);
    // Arrival also keeps the division below away from a length near zero.
    if (len < kArrival) {
        steeringSpeed = 0.0f;
        return false;
    }
    direction = Vec4ScaleXYZ(d, 1.0f / len);
    speed = steeringSpeed;
    return true;
}

void CFissure::StepWalker() {
    const float dt = s_FrameTime ? s_FrameTime() : 0.0f;
    Vec4 target, direction;
    float speed = 0.0f;
    if (CurrentSteering(target, direction, speed)) {
        walker.timeInMode += dt;
        if (walker.mode == CFissureSurfaceWalker::kAttached)
            walker.StepAttached(target, direction, speed);
        else
            walker.StepDetached(target, direction, speed);
        headDirection = walker.heading;
        headUp = previousUp = walker.normal;
        body_.groundCheck = 1;
        headSpeed = speed;
    } else {
        // Only the speed is cleared; the last direction and normal stay, so a halted head keeps
        // its orientation.
        headSpeed = 0.0f;
    }
    if (body_.mode == CFissureBody::kIdle && walker.HasPosition()) {
        // No trail piece yet: the body starts at the head's own frame.
        const Vec4 up = Vec4DirXYZ(headUp);
        Vec4 front = Vec4SubXYZ(headDirection, Vec4ScaleXYZ(up, Vec4DotXYZ(headDirection, up)));
        // The head direction may lie along up, or be zero after FollowPathMotion, and then leaves
        // nothing in the surface plane; the world matrix's third row stands in, and the fmax below
        // guards the division.
        if (Vec4LengthXYZ(front) < kStill) front = Vec4DirXYZ(worldMatrix.r[2]);
        front = Vec4ScaleXYZ(front, 1.0f / std::fmax(Vec4LengthXYZ(front), kStill));
        body_.AdvanceHead(Mat44FromAxesAndPosition(Vec4CrossXYZ(up, front), up, front, walker.position));
    }
}

// Moves nothing itself: it sets the direction and speed from the current body point to that of the
// given matrix, and Manage turns them into a velocity. Returns true when the two points are within
// kStill.
bool CFissure::FollowPathMotion(float maxSpeed, const Mat44& m) {
    const float dt = s_FrameTime ? s_FrameTime() : 0.0f;
    if (body_.mode == CFissureBody::kIdle) body_.AdvanceHead(worldMatrix);
    // headUp trails by one call: it takes the up of the previous call, while previousUp takes the
    // new one.
    headUp = previousUp;
    previousUp = Vec4DirXYZ(m.r[1]);
    const Vec4 p = BodyPointFromSurface(Vec4PointXYZ(m.r[3]), Vec4DirXYZ(m.r[1]));
    const Vec4 d = Vec4SubXYZ(p, bodyPosition);
    const float len = Vec4LengthXYZ(d);
    if (len < kStill) {
        headSpeed = 0.0f;
        headDirection = {0, 0, 0, 0};
        return true;
    }
    headDirection = Vec4ScaleXYZ(d, 1.0f / len);
    headSpeed = dt > kStill ? len / dt : 0.0f;
    // Covering 0.5 m in 0.02 s would need 25 m/s, and a maxSpeed of 6 holds it to 6. Zero or a
    // negative maxSpeed means no limit.
    if (maxSpeed > 0.0f && maxSpeed <= headSpeed) headSpeed = maxSpeed;
    return false;
}

// Velocity that draws the body point back to the walker, at half the speed that would close the
// gap in one frame, itself capped first. At dt 0.02 a gap of 0.2 asks for 10 and gives 5; a gap of
// 1 asks for 50, is capped to 15 and gives 7.5. Gaps up to 0.1 are tolerated.
Vec4 CFissure::WalkerCorrection(const Vec4& toPoint, const Vec4& velocity, const Vec4& normal, float dt) {
    const float len = Vec4LengthXYZ(toPoint);
    if (!(dt > 0.0f) || !(len > kCorrectionMinimum)) return {0, 0, 0, 0};
    const Vec4 d = Vec4ScaleXYZ(toPoint, 1.0f / len);
    // A gap almost straight along the normal is left alone; MoveBody takes out the distance from
    // the walker's plane anyway.
    if (!(std::fabs(Vec4DotXYZ(normal, d)) < 0.999f)) return {0, 0, 0, 0};
    Vec4 correction = Vec4ScaleXYZ(d, std::fmin(len / dt, kCorrectionLimit) * 0.5f);
    const float vv = Vec4DotXYZ(velocity, velocity);
    if (vv > 0.001f) {
        const Vec4 along = Vec4ScaleXYZ(velocity, 1.0f / std::sqrt(vv));
        // Removes the part along the motion, so the correction pulls sideways without speeding up
        // or slowing down the head.
        correction = Vec4SubXYZ(correction, Vec4ScaleXYZ(along, Vec4DotXYZ(correction, along)));
    }
    return correction;
}

void CFissure::MoveBody(float dt) {
    bodyPosition = Vec4PointXYZ(Vec4AddXYZ(bodyPosition, Vec4ScaleXYZ(bodyVelocity, dt)));
    // Without a walker position there is no plane to hold the head to, and the body point moves
    // freely.
    if (!walker.HasPosition()) return;
    // The surface holds the head: its point stays on the walker's plane.
    const Vec4 n = walker.normal;
    Vec4 s = SurfacePointFromBody(bodyPosition, n);
    // Signed distance from the walker's plane. It is measured on the surface point, not the body
    // point, which is offset from the surface by design.
    const float off = Vec4DotXYZ(Vec4SubXYZ(s, walker.position), n);
    s = Vec4PointXYZ(Vec4SubXYZ(s, Vec4ScaleXYZ(n, off)));
    bodyPosition = BodyPointFromSurface(s, n);
}

void CFissure::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = s_FrameTime ? s_FrameTime() : 0.0f;
    body_.groundCheck = 0;
    body_.updatedThisFrame = 0;
    // Probed at the placement left by the last frame, before the walker moves the head.
    currentMaterial = SelectTrailMaterial(Vec4PointXYZ(worldMatrix.r[3]), Vec4DirXYZ(worldMatrix.r[1]));
    if (bodyPlaced) {
        StepWalker();
        headPosition =
            walker.HasPosition() ? walker.position : SurfacePointFromBody(bodyPosition, previousUp);
        Mat44 front;
        // Set before the NPC base runs, so the base works with this frame's head placement.
        if (body_.GetHeadMotionFrame(front)) SetMatrix(front, false);
    }
    CNpc::Manage();
    if (!bodyPlaced) return;
    if (!body_.IsGrowing()) {
        // While the body is not growing, the world matrix leads: the body point and head position
        // are taken from it, after the NPC base may have changed it.
        bodyPosition = BodyPointFromSurface(Vec4PointXYZ(worldMatrix.r[3]), Vec4DirXYZ(worldMatrix.r[1]));
        bodyVelocity = {0, 0, 0, 0};
        headPosition = Vec4PointXYZ(worldMatrix.r[3]);
    } else {
        Vec4 v = Vec4ScaleXYZ(headDirection, headSpeed);
        const bool attached = walker.HasPosition() && walker.mode == CFissureSurfaceWalker::kAttached &&
                              previousBodyValid && dt > 0.0f;
        if (attached) {
            const Vec4 p = BodyPointFromSurface(walker.position, walker.normal);
            v = Vec4AddXYZ(v, WalkerCorrection(Vec4SubXYZ(p, bodyPosition), v, walker.normal, dt));
            // Presses 0.01 into the surface each frame whatever the frame rate: 0.5 m/s at dt
            // 0.02. The division relies on the dt test in attached. MoveBody takes the press out
            // of the position again, but bodyVelocity keeps it for the body.
            v = Vec4AddXYZ(v, Vec4ScaleXYZ(walker.normal, -kPressPerFrame / dt));
        }
        bodyVelocity = Vec4DirXYZ(v);
        MoveBody(dt);
    }
    body_.UpdateHeadMotion(headPosition, headUp, bodyVelocity);
    CFissureBody::Input input;
    input.headPosition = headPosition;
    input.headNormal = Vec4DirXYZ(headUp);
    input.velocity = bodyVelocity;
    input.headSpeed = headSpeed;
    input.length = params.length;
    input.tolerance = params.percentOfLengthModif;
    body_.Update(input, dt, FindPoolForMaterial(currentMaterial));
    // Follows the body update, so the lent trails are placed from this frame's pieces.
    PlaceLentTrails();
    LogBody(dt);
    ejector.Update(worldMatrix, dt);
    previousBodyValid = 1;
    LogHead(dt);
}

void CFissure::LogHead(float dt) {
    if (!s_LogHead) return;
    logTimer_ -= dt;
    if (logTimer_ > 0.0f) return;
    // The timer starts at 0 in Init, so the first line comes at once and later ones a period
    // apart.
    logTimer_ = kLogPeriod;
    ObjectLog().Message("Fissure %s: head (%.2f, %.2f, %.2f) normal (%.2f, %.2f, %.2f) walker %d\n",
                        name ? name : "?", double(headPosition.x), double(headPosition.y),
                        double(headPosition.z), double(walker.normal.x), double(walker.normal.y),
                        double(walker.normal.z), int(walker.mode));
}

void CFissure::LogBody(float dt) {
    CFissureBody::Fold folds[4];
    // Fetched before the log switch is tested, so the body is asked for its new folds in either
    // case, at most four a call.
    const int32_t n = body_.TakeNewFolds(folds, 4);
    if (!s_LogHead) return;
    for (int32_t i = 0; i < n; ++i)
        ObjectLog().Message("Fissure %s: fold at (%.2f, %.2f, %.2f)\n", name ? name : "?",
                            double(folds[i].point.x), double(folds[i].point.y), double(folds[i].point.z));
    bodyLogTimer_ -= dt;
    if (bodyLogTimer_ > 0.0f) return;
    bodyLogTimer_ = kLogPeriod;
    ObjectLog().Message("Fissure %s: body %.2f m in %d pieces, mode %d\n", name ? name : "?",
                        double(body_.GetBodyLength()), int(body_.PieceCount()), int(body_.mode));
}

// ---- Trail pools ------------------------------------------------------------------------------------

void CFissure::ResolveTrailPools() {
    for (int32_t i = 0; i < params.trailPools.count; ++i) {
        IdItem& item = params.trailPools.items[i];
        auto* pool =
            dynamic_cast<CFissureTrailPool*>(item.id ? BehaviorWorld().FindEntity(bank, item.id) : nullptr);
        // Holds either a real trail pool or null, because an entity of another class fails the
        // dynamic_cast. The static_cast in FindPoolForMaterial depends on this.
        item.object = pool;
        if (!pool)
            ObjectLog().Error("Fissure %s: its trail pool %016llx is no trail pool of the level\n",
                              name ? name : "?", static_cast<unsigned long long>(item.id));
    }
}

// The first pool of the material wins, in the order of the definition. Null when none matches, and
// Manage passes that on to the body.
CFissureTrailPool* CFissure::FindPoolForMaterial(int32_t material) {
    for (int32_t i = 0; i < params.trailPools.count; ++i) {
        auto* pool = static_cast<CFissureTrailPool*>(params.trailPools.items[i].object);
        if (pool && pool->materialType == material) return pool;
    }
    return nullptr;
}

void CFissure::PlaceLentTrails() {
    for (int32_t i = 0; i < body_.PieceCount(); ++i) {
        const CFissureTrailPiece* piece = body_.Piece(i);
        if (!piece || !piece->lender) continue;
        // A piece can have a lender that knows no trail for it, hence the second test.
        if (CFissureTrail* trail = piece->lender->TrailOf(piece)) trail->FollowPiece();
    }
}

// ---- Trail material ---------------------------------------------------------------------------------

int32_t CFissure::SelectTrailMaterial(const Vec4& point, const Vec4& up) const {
    if (params.trailPools.count == 1 && params.trailPools.items[0].object) return currentMaterial;
    return MapGroundMaterial(ProbeGroundMaterial(point, up));
}

int32_t CFissure::ProbeGroundMaterial(const Vec4& point, const Vec4& up) const {
    CPhysicsRay ray;
    // Starting 0.5 above the point with a length of 0.8, the ray reaches 0.3 below it, so a point
    // slightly sunk into the ground still finds it.
    ray.origin = Vec4PointXYZ(Vec4AddXYZ(point, Vec4ScaleXYZ(up, kMaterialRayLift)));
    ray.direction = Vec4ScaleXYZ(up, -1.0f);
    ray.length = kMaterialRayLength;
    ray.layer = CFissureSurfaceWalker::kProbeLayer;
    CQueryResult hit;
    if (!ray.CastWithFilterFlags(&hit, 1) || !(hit.value < 1.0f)) return -1;
    // The mask keeps the result within 0 to 255, so it cannot be confused with the -1 of a miss.
    return static_cast<int32_t>(GetHitSurface(hit.owner) & 0xFFu);
}

int32_t CFissure::MapGroundMaterial(int32_t material, int32_t current) {
    switch (material) {
        case 0:
        case 3:
        case 7:
        case 17:
            return 1;
        case 1:
            return 2;
        default:
            // A miss arrives here as -1 and, like an unlisted material, leaves the choice at the
            // value passed in.
            return current;
    }
}

// ---- Walker host ------------------------------------------------------------------------------------

int32_t CFissure::WalkerContactPoints(Vec4* positions, Vec4* normals) const {
    const float r = GetSize() * 0.5f;
    if (!(r > 0.0f) || !bodyPlaced) return 0;
    // The head's sphere rests on the surface under its body point: its contacts are what lies within the
    // contact tolerance of it below, ahead, behind and to both sides.
    const Vec4 n = walker.normal;
    const Vec4 surface = SurfacePointFromBody(bodyPosition, n);
    const Vec4 centre = Vec4PointXYZ(Vec4AddXYZ(surface, Vec4ScaleXYZ(n, r)));
    Vec4 ahead = Vec4SubXYZ(walker.heading, Vec4ScaleXYZ(n, Vec4DotXYZ(walker.heading, n)));
    // A heading along the normal has no part in the surface plane, so the world matrix's third row
    // is projected instead.
    if (Vec4LengthXYZ(ahead) < kStill)
        ahead = Vec4SubXYZ(Vec4DirXYZ(worldMatrix.r[2]), Vec4ScaleXYZ(n, Vec4DotXYZ(worldMatrix.r[2], n)));
    ahead = Vec4ScaleXYZ(ahead, 1.0f / std::fmax(Vec4LengthXYZ(ahead), kStill));
    const Vec4 side = Vec4CrossXYZ(n, ahead);
    const Vec4 directions[5] = {Vec4ScaleXYZ(n, -1.0f), ahead, Vec4ScaleXYZ(ahead, -1.0f), side,
                                Vec4ScaleXYZ(side, -1.0f)};
    int32_t count = 0;
    for (const Vec4& d : directions) {
        CQueryResult hit;
        // With a head of size 1 the radius is 0.5 and the ray 0.6 long, so a surface up to 0.1
        // outside the sphere still counts as contact.
        if (!CastProbeRay(centre, d, r + kContactTolerance, hit)) continue;
        positions[count] = Vec4PointXYZ(hit.position);
        normals[count] = Vec4DirXYZ(hit.normal);
        // The direction into the surface is tried first, so the contact underneath is not the one
        // lost if the arrays fill up.
        if (++count == kMaxContactPoints) break;
    }
    return count;
}

bool CFissure::WalkerRay(const Vec4& origin, const Vec4& direction, float length, Vec4& point,
                         Vec4& normal) const {
    CQueryResult hit;
    // On a miss, point and normal keep what the caller put in them.
    if (!CastProbeRay(origin, direction, length, hit)) return false;
    point = Vec4PointXYZ(hit.position);
    normal = Vec4DirXYZ(hit.normal);
    return true;
}

// The half extents are ignored; contacts are collected from the frame and the radius alone, with
// the ray supplying the layer.
void CFissure::WalkerCollect(const Mat44& frame, const Vec4& half, float radius,
                             CSurfaceContactCollector& into) {
    (void)half;
    CPhysicsRay ray;
    ray.layer = CFissureSurfaceWalker::kProbeLayer;
    into.Collect(frame, radius, CFissureSurfaceWalker::kProbeFilter, &ray);
}

float CFissure::WalkerInverseFrameTime() const {
    const float dt = s_FrameTime ? s_FrameTime() : 0.0f;
    // A frame of zero length gives 0 rather than a division by zero, so the walker must read 0 as
    // no time passed.
    return dt > 0.0f ? 1.0f / dt : 0.0f;
}

void RegisterFissureClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CFissure::s_ClassDesc);
    RegisterFissureTrailClasses();
}
