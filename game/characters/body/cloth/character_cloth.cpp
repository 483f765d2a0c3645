/*
 * Ties a character's cloth simulation to its skeleton, its collision bodies and the physics world.
 * Read takes the settings, BuildGrid binds the owner and turns its bodies into capsules, and Start
 * assigns the capsules to particles and takes the rest pose, so they must run in that order. While
 * active, each physics step follows the root bone, moves the capsules and then solves, on a worker
 * when a task module is loaded. WriteBones later puts the particle frames into the character's
 * bones. The solver and particles are shared with the worker, so WaitStep must come before the
 * main thread uses them.
 */
#include "game/characters/body/cloth/character_cloth.h"

#include <algorithm>
#include <cmath>

#include "compat/physics/kit.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/cloth/cloth_task.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

// While the owner reports this state active, WriteBones keeps the cloth disabled; once it ends,
// the cloth goes back to waiting.
constexpr int32_t kOwnerStateBlocksCloth = 12;
// Particles past this count are still simulated, but WriteBones leaves their bones as they were.
constexpr int32_t kClothWriteBoneSetBits = 512;

}  // namespace

// A new cloth is already waiting, so Activate works without a Request. Read replaces startOnLeft,
// with 0 when the property is absent.
CCharacterCloth::CCharacterCloth() {
    startOnLeft = 1;
    state = 1;
}

// A posted job holds a pointer to the solver inside this object, so it has to finish before the
// members go.
CCharacterCloth::~CCharacterCloth() {
    Deactivate();
}

// The wait comes first because WaitStep needs taskModule to find the job. With the pointer
// cleared, a second call does nothing and later steps would run in place.
void CCharacterCloth::Deactivate() {
    WaitStep();
    if (taskModule) {
        TaskModuleUnload(taskModule);
        JobRelease(taskModule);
        taskModule = nullptr;
    }
}

void CCharacterCloth::Read(const oxXMBNode& node, const char* who) {
    solver = CClothSolver{};
    thickness = 0.0f;
    SetThickness(XmbReadFloat(node, "Thickness", 0.0f));
    params = ReadClothParams(node.GetChildByName("Config"), who);
    topology = XmbReadInt(node, "Topology", 0);
    deleteLinks = node.GetChildByName("Delete_Link_Between");
    driven = node.GetChildByName("Driven_by_Animation");
    rootBoneId = ReadXmbInt(node, "Root_Bone", static_cast<uint32_t>(HashName64("CLOTH_0_0")));
    defaultAnim = CAnimRef{};
    defaultAnim.Read(node.GetChildByName("Default_Cloth_Anim"));
    const oxXMBNode collisions = node.GetChildByName("Collisions");
    collisionMode = XmbReadInt(collisions, "if", 0);
    proxyA = CPhysBodyDesc{};
    proxyB = CPhysBodyDesc{};
    collisionFilters = workaroundFilters = corpseVolumes = avoidPenetration = oxXMBNode{};
    // Other modes skip this branch and keep the proxies and nodes emptied above, so a second Read
    // carries nothing over from an earlier descriptor.
    if (collisionMode == 1) {
        const oxXMBNode then = collisions.GetChildByName("then");
        const CPhysDescContext context;
        proxyA.Load(context, then);
        corpseVolumes = then.GetChildByName("Corpse_Volumes");
        collisionFilters = then.GetChildByName("Collision_Filters");
        const oxXMBNode avoid = then.GetChildByName("Avoid_Penetration");
        if (avoid.GetArraySize() >= 1) avoidPenetration = avoid.GetArrayItem(0);
        const oxXMBNode workaround = then.GetChildByName("Workaround_Ragdoll");
        if (workaround.GetArraySize() >= 1) {
            proxyB.Load(context, workaround.GetArrayItem(0));
            workaroundFilters = workaround.GetArrayItem(0).GetChildByName("Collision_Filters");
        }
    }
    startOnLeft = ReadPropertyBool(node, "StartOnLeft", 0);
    if (g_GameConfig.Physics.EnableClothMultithread && g_oxFramework) {
        oxTaskModule* record = FindFreeTaskModuleSlot(g_oxFramework->TaskModuleTable());
        if (record && TaskModuleLoad(record, "oxPhysClothTask")) {
            JobSetFirstSize(record, 32768);
            JobSetSecondSize(record, 1024);
            // The slot is kept only after its module has loaded; a failed load gives it back. A
            // null taskModule is what sends Step to the in-place solver.
            taskModule = record;
        } else if (record) {
            JobRelease(record);
        }
        if (!taskModule)
            ObjectLog().Message("Cloth %s: no \"oxPhysClothTask\" task: its steps run in place\n", who);
    }
}

// The wait protects the particles and capsules replaced here from a running step. The owner is
// stored first because building the capsules queries it; the pointer is kept and used by later
// steps, so the owner must outlive them.
void CCharacterCloth::BuildGrid(IClothOwner* character) {
    WaitStep();
    owner = character;
    BuildCollisionProxies();
    CClothSim::BuildGrid([character](uint32_t id) { return character->ClothFindBone(id); });
}

// Each list points into its vector's storage, so vectors and lists are emptied together. Read must
// have run before this, since the capsule radii include the thickness.
void CCharacterCloth::BuildCollisionProxies() {
    capsulesA_.clear();
    capsulesB_.clear();
    volumesA = CClothVolumeList{};
    volumesB = CClothVolumeList{};
    if (collisionMode != 1 || !owner) return;
    if (!BuildCapsules(proxyA, capsulesA_, volumesA)) {
        // Without the main proxy's bodies the cloth collides with nothing for the rest of its life.
        ObjectLog().Error(
            "Cloth %s: its collision bodies %016llx give no capsule: it collides with nothing\n",
            owner->ClothOwnerName(), static_cast<unsigned long long>(proxyA.primitive.id));
        // With the mode at 0, Start skips the filters and HandleStep skips moving capsules.
        collisionMode = 0;
        return;
    }
    // The workaround proxy is optional: a failure here is logged, and the main capsules keep
    // working.
    if (IsNameSet(proxyB.primitive.id) && !BuildCapsules(proxyB, capsulesB_, volumesB))
        ObjectLog().Error("Cloth %s: its ragdoll workaround's bodies %016llx give no capsule\n",
                          owner->ClothOwnerName(), static_cast<unsigned long long>(proxyB.primitive.id));
}

// Answers false both when the owner has no bodies for the description and when none of them is a
// sphere or capsule. Skipped shapes alone are no failure as long as one capsule results.
bool CCharacterCloth::BuildCapsules(const CPhysBodyDesc& desc, std::vector<CClothVolume>& storage,
                                    CClothVolumeList& list) {
    std::vector<CClothBodyShape> bodies;
    if (!owner->ClothCollisionBodies(desc, bodies)) return false;
    for (const CClothBodyShape& body : bodies) {
        if (body.shapeType != CClothBodyShape::kSphere && body.shapeType != CClothBodyShape::kCapsule) {
            // A body of another shape gives the cloth nothing to slide on: a filter naming it names no
            // capsule.
            ObjectLog().Message("Cloth %s: body %016llx is neither a sphere nor a capsule: no capsule\n",
                                owner->ClothOwnerName(), static_cast<unsigned long long>(body.bodyId));
            continue;
        }
        CClothVolume v;
        v.bodyId = body.bodyId;
        v.bone = body.bone;
        v.bodyInBone = body.bodyInBone;
        v.localA = {body.a.x, body.a.y, body.a.z, 1.0f};
        // A sphere becomes a capsule of length 0 with both ends at its centre, so the distance
        // code needs no separate case.
        v.localB =
            body.shapeType == CClothBodyShape::kSphere ? v.localA : Vec4{body.b.x, body.b.y, body.b.z, 1.0f};
        const Vec4 d = Vec4Sub(v.localB, v.localA);
        v.length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The thickness goes into the capsule so that particles can be tested as points: radius
        // 0.10 with thickness 0.02 gives 0.12.
        v.radius = body.radius + thickness;
        storage.push_back(v);
    }
    if (storage.empty()) return false;
    list.count = static_cast<int32_t>(storage.size());
    // Taken after the loop, because push_back may move the storage. The vector must not grow while
    // the list points into it.
    list.volumes = storage.data();
    UpdateVolumes();
    return true;
}

void CCharacterCloth::UpdateVolumes() {
    if (!owner) return;
    for (CClothVolumeList* list : {&volumesA, &volumesB})
        for (int32_t i = 0; i < list->count; ++i) {
            CClothVolume& v = list->volumes[i];
            // The body's frame is applied first and the bone's world matrix second. The bone comes
            // from the ragdoll's bodies where there are any, so the capsules follow the ragdoll
            // and not the animation.
            PlaceClothVolume(v, Mat44Mul(v.bodyInBone, owner->ClothBodyBoneWorldMatrix(v.bone)));
        }
}

// Takes each particle's nearest capsule surface, then the smallest of those over the particles. A
// point 0.13 from the axis of a capsule of radius 0.10 has a gap of 0.03; at 0.06 the gap is
// -0.04. It does not wait for a posted step, so the caller must.
float CCharacterCloth::CapsuleClearance(int32_t* tested) const {
    float clearance = 0.0f;
    int32_t count = 0;
    for (int32_t p = 0; p < particleCount; ++p) {
        const CClothParticle& particle = particles[p];
        bool any = false;
        float nearest = 0.0f;
        for (int32_t side = 0; side < 2; ++side) {
            const CClothVolumeList& list = side == 0 ? volumesA : volumesB;
            const uint32_t mask = side == 0 ? particle.maskA : particle.maskB;
            for (int32_t f = 0; f < std::min(list.filterCount, CClothVolumeList::kMaxFilters); ++f) {
                if (!(mask & (1u << f))) continue;
                // Filter f owns the volumes from the previous filter's end up to its own: with
                // ends 2 and 5, filter 0 has volumes 0 and 1, filter 1 has 2 to 4.
                for (int32_t c = f > 0 ? list.filterEnd[f - 1] : 0;
                     c < std::min(list.filterEnd[f], list.count); ++c) {
                    const CClothVolume& v = list.volumes[c];
                    const Vec4 ax = Vec4Sub(particle.position, v.worldA);
                    // The clamp keeps the nearest axis point between the two ends, which gives the
                    // capsule its round caps; a sphere's length 0 forces t to 0, its centre.
                    const float t = std::clamp(
                        ax.x * v.direction.x + ax.y * v.direction.y + ax.z * v.direction.z, 0.0f, v.length);
                    const Vec4 d = Vec4Sub(ax, Vec4Scale(v.direction, t));
                    const float gap = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - v.radius;
                    // The first gap is taken as it is: compared with the initial 0, a particle
                    // outside at 0.03 would be reported as touching.
                    nearest = any ? std::min(nearest, gap) : gap;
                    any = true;
                }
            }
        }
        if (!any) continue;
        clearance = count > 0 ? std::min(clearance, nearest) : nearest;
        ++count;
    }
    if (tested) *tested = count;
    return clearance;
}

// Reorders the volumes so that each filter owns one contiguous run, then sets the filter's bit on
// its particles. With volumes P Q R S, filter 0 naming R swaps it to the front (R Q P S, end 1);
// filter 1 naming S and Q gives R S Q P, end 3. P stays behind the last end and belongs to no
// filter.
void CCharacterCloth::ApplyFilters(CClothVolumeList& list, const oxXMBNode& filters, bool maskA) {
    list.filterCount = std::min(filters.GetArraySize(), CClothVolumeList::kMaxFilters);
    int32_t running = 0;
    for (int32_t i = 0; i < list.filterCount; ++i) {
        const oxXMBNode filter = filters.GetArrayItem(i);
        const oxXMBNode set = filter.GetChildByName("Volume_Set");
        const int32_t size = set.GetArraySize();
        int32_t end = running;
        for (int32_t e = 0; e < size; ++e) {
            const uint64_t id = ReadPropertyU64(set.GetArrayItem(e), "Volume");
            int32_t found = -1;
            for (int32_t c = 0; c < list.count; ++c)
                if (list.volumes[c].bodyId == id) {
                    found = c;
                    break;
                }
            // An id that names no capsule is logged and not counted: the filter's range never reaches
            // into the capsules of the filters that follow.
            if (found < 0) {
                ObjectLog().Error("Cloth %s: collision filter %d names no volume %016llx\n",
                                  owner ? owner->ClothOwnerName() : "?", i,
                                  static_cast<unsigned long long>(id));
                continue;
            }
            // A volume below `end` is already in this filter's run or an earlier one's and stays
            // there; moving it would break the ranges already stored.
            if (found >= end) {
                std::swap(list.volumes[found], list.volumes[end]);
                ++end;
            }
        }
        running = end;
        list.filterEnd[i] = end;
        // The end is stored even for an empty set, because the next filter starts from it; there
        // is just nothing to mark particles for.
        if (size < 1) continue;
        auto mark = [&](int32_t i0, int32_t j0) {
            const int32_t c = Cell(i0, j0);
            if (c < 0) return;
            (maskA ? particles[c].maskA : particles[c].maskB) |= 1u << i;
        };
        // A line fixes the second grid index and runs over the first; a column does the opposite.
        // A missing number reads as -1 and is skipped like one outside the grid.
        const oxXMBNode lines = filter.GetChildByName("Collide_With_Lines");
        for (int32_t e = 0; e < lines.GetArraySize(); ++e) {
            const int32_t line = XmbReadInt(lines.GetArrayItem(e), "Line", -1);
            if (line >= 0 && line < secondCount)
                for (int32_t a = 0; a < firstCount; ++a)
                    mark(a, line);
        }
        const oxXMBNode columns = filter.GetChildByName("Collide_With_Columns");
        for (int32_t e = 0; e < columns.GetArraySize(); ++e) {
            const int32_t column = XmbReadInt(columns.GetArrayItem(e), "Column", -1);
            if (column >= 0 && column < firstCount)
                for (int32_t b = 0; b < secondCount; ++b)
                    mark(column, b);
        }
    }
}

// Does nothing before BuildGrid has given an owner.
void CCharacterCloth::Start() {
    if (!owner) return;
    if (collisionMode == 1) {
        ApplyFilters(volumesA, collisionFilters, true);
        ApplyFilters(volumesB, workaroundFilters, false);
    }
    IClothOwner* o = owner;
    // A root bone the skeleton lacks comes back as -1 and falls back to bone 0.
    const int32_t root = std::max(o->ClothFindBone(rootBoneId), 0);
    const Mat44 rootMatrix = ClothForceLastColumn(o->ClothBoneWorldMatrix(root));
    StartParticles([o](int32_t bone) { return o->ClothBoneWorldMatrix(bone); }, rootMatrix);
    // With a default animation the rest pose is that animation's first pose, whatever the present one.
    std::vector<Mat44> pose;
    restFromDefaultAnim = o->ClothAnimationPose(defaultAnim, 0.0f, pose) && !pose.empty();
    if (restFromDefaultAnim) {
        auto matrix = [&pose](int32_t bone) {
            // A bone outside the pose takes bone 0's matrix instead of reading past the end; the
            // pose was checked to be non-empty.
            return pose[bone >= 0 && static_cast<size_t>(bone) < pose.size() ? static_cast<size_t>(bone) : 0];
        };
        // The root comes from the same pose as the bones. Rest positions are relative to the root,
        // so mixing in the present root would shift them by the difference between the two poses.
        SetRestPose(matrix, matrix(root));
    }
    DrawSeed();
    lastRoot = rootMatrix;
    lastVelocity = lastAcceleration = {};
    // Makes the first step a hard reset onto the root instead of a move from an old place.
    solver.settle = 1;
    stepsRun = 0;
}

// A request made while the owner's state blocks the cloth is dropped; WriteBones brings the cloth
// back by itself when the block ends.
void CCharacterCloth::Request() {
    if (state == 0 && !blocked) state = 1;
}

void CCharacterCloth::EnterWorld() {
    flags &= ~1u;
    kit::World* world = ManagerWorld();
    if (!IsInWorld(world)) AddToWorld(world);
    managerFlags &= ~1u;
}

// The wait keeps a worker from still stepping the cloth after it has left. The membership test
// lets this and EnterWorld run twice without a double add or removal.
void CCharacterCloth::LeaveWorld() {
    WaitStep();
    flags |= 1u;
    kit::World* world = ManagerWorld();
    if (IsInWorld(world)) RemoveFromWorld(world);
    managerFlags |= 1u;
}

bool CCharacterCloth::Activate() {
    if (state != 1) return false;
    state = 2;
    EnterWorld();
    // The character may have moved while the cloth waited, so the next step places it afresh
    // instead of dragging it over that distance.
    solver.settle = 1;
    return true;
}

void CCharacterCloth::Pause() {
    if (state != 2) return;
    state = 1;
    LeaveWorld();
}

// Only an active cloth is in the world, so only that state has to leave it. `blocked` is untouched
// here, so after a plain Disable a Request can enable the cloth again.
void CCharacterCloth::Disable() {
    if (state == 0) return;
    if (state == 2) LeaveWorld();
    state = 0;
}

void CCharacterCloth::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    (void)extra;
    if (phase != 2 || state != 2) return;
    // A step of 1/60 s gives rate 60. A step time of zero gives rate 0, which HandleStep takes as
    // nothing to simulate.
    HandleStep(step.stepTime > 0.0f ? 1.0f / step.stepTime : 0.0f);
}

void CCharacterCloth::HandleStep(float rate) {
    // The previous step may still be on a worker, and everything below writes to the solver or its
    // particles.
    WaitStep();
    if (rate == 0.0f) return;
    solver.rate = rate;
    if (kit::World* world = ManagerWorld()) {
        const kit::Vector4 g = world->GetGravity();
        solver.gravity = {g.x, g.y, g.z, 0.0f};
    }
    UpdateCloth(rate);
    if (collisionMode == 1) UpdateVolumes();
    // Tested again because UpdateCloth can send the cloth back to waiting.
    if (state == 2) Step(rate);
}

// Places the cloth for the coming step. Normally it moves with the root; while settling it is
// reset onto the root, and if the owner has no pose to follow it also goes back to waiting, until
// Activate is called again.
void CCharacterCloth::UpdateCloth(float rate) {
    (void)rate;
    BeginStep();
    if (!owner) return;
    const int32_t root = std::max(owner->ClothFindBone(rootBoneId), 0);
    // Read once, so that the placement and the velocity handling below agree.
    const bool settling = solver.settle != 0;
    if (!settling) {
        MoveTo(ClothForceLastColumn(owner->ClothBodyBoneWorldMatrix(root)));
    } else if (!owner->ClothHasBoneMatrices() || !owner->ClothBodyActive()) {
        HardReset(ClothForceLastColumn(owner->ClothBoneWorldMatrix(root)));
        if (state == 2) {
            state = 1;
            LeaveWorld();
        }
    } else {
        HardReset(ClothForceLastColumn(owner->ClothBodyBoneWorldMatrix(root)));
    }
    // Each settling step arms resetVelocity and the first normal step spends it: the particles
    // then start with no force and the shared lastVelocity, not with what the reset left in them.
    if (resetVelocity && !settling) {
        for (int32_t i = 0; i < particleCount; ++i) {
            particles[i].force = {};
            particles[i].velocity = lastVelocity;
        }
        resetVelocity = 0;
    } else if (settling) {
        resetVelocity = 1;
    }
}

void CCharacterCloth::Step(float rate) {
    (void)rate;
    ++stepsRun;
    if (taskModule && taskModule->task && g_oxFramework) {
        ClothJobFill(taskModule, &solver);
        if (g_oxFramework->PostJob(taskModule)) {
            jobInFlight = 1;
            return;
        }
    }
    // Reached without a loaded task and also when posting fails, so a refused job still gets its
    // step.
    StepSolver();
}

// The barrier between the main thread and a posted step. It returns at once when nothing is in
// flight, so callers need not check first.
void CCharacterCloth::WaitStep() {
    if (!jobInFlight || !taskModule) return;
    oxFwJob* job = taskModule;
    ThreadPoolWaitAll(1, &job);
    jobInFlight = 0;
}

void CCharacterCloth::WriteBones() {
    if (!owner) return;
    if (state == 2) WaitStep();
    // Checked before writing, so a cloth that gets blocked in this call writes no bones.
    const bool held = owner->ClothOwnerStateActive(kOwnerStateBlocksCloth);
    if (held) {
        blocked = 1;
        Disable();
    }
    // Written only while the cloth steps: a waiting cloth leaves the animation's bones.
    if (state == 2 && particleCount > 0) {
        Mat44 inverse = kMat44Identity;
        Mat44Inverse(owner->ClothWorldMatrix(), inverse);
        int32_t written = 0;
        for (int32_t i = 0; i < particleCount && written < kClothWriteBoneSetBits; ++i, ++written)
            owner->ClothWriteBone(particles[i].bone, Mat44Mul(particles[i].frame, inverse));
    }
    if (state == 0 && blocked && !held) {
        blocked = 0;
        state = 1;
    }
}

// Offsets are signed, so opposite ones cancel: 0.2 and -0.2 along an axis average to 0. Without
// particles the answer is zero, with no division. The caller must have waited for a posted step.
Vec4 CCharacterCloth::MeanOffset() const {
    Vec4 sum = {};
    for (int32_t i = 0; i < particleCount; ++i) {
        const CClothParticle& p = particles[i];
        const Vec4 rest = Vec4MulMat44(p.restPosition, lastRoot);
        sum = Vec4Add(sum, Vec4Sub(p.position, rest));
    }
    return particleCount > 0 ? Vec4Scale(sum, 1.0f / static_cast<float>(particleCount)) : sum;
}

void CCharacterCloth::SamplePosedBones() {
    if (!owner || state != 2 || particleCount == 0 || !owner->ClothHasBoneMatrices()) return;
    WaitStep();
    Vec4 sum = {};
    for (int32_t i = 0; i < particleCount; ++i) {
        const CClothParticle& p = particles[i];
        // Row 3 of the matrix is the bone's position.
        const Vec4 at = owner->ClothBoneWorldMatrix(p.bone).r[3];
        sum = Vec4Add(sum, Vec4Sub(at, Vec4MulMat44(p.restPosition, lastRoot)));
    }
    // Replaces the previous sample. Calls that return early leave it, so the final report shows
    // the last one taken while the cloth was active.
    posedOffset = Vec4Scale(sum, 1.0f / static_cast<float>(particleCount));
    posedSampled = 1;
}

void CCharacterCloth::ReportGameEnd() {
    if (!owner || particleCount == 0) return;
    // MeanOffset and CapsuleClearance read the particles without waiting themselves.
    WaitStep();
    const Vec4 o = MeanOffset();
    ObjectLog().Message("Cloth %s: mean offset (%.2f, %.2f, %.2f)\n", owner->ClothOwnerName(), o.x, o.y, o.z);
    if (posedSampled)
        ObjectLog().Message("Cloth %s: posed bones' mean offset (%.2f, %.2f, %.2f)\n",
                            owner->ClothOwnerName(), posedOffset.x, posedOffset.y, posedOffset.z);
    int32_t tested = 0;
    const float clearance = CapsuleClearance(&tested);
    // With no particle tested the clearance is a plain 0, which would read as contact, so the line
    // is left out.
    if (tested > 0)
        ObjectLog().Message("Cloth %s: capsule clearance %.3f over %d particles\n", owner->ClothOwnerName(),
                            clearance, tested);
}
