// The actor's display: world bounds, display matrices, registration in the portal cells through scenery
// instances (one per part of the model that moves on its own) and the per-frame submission.
#include <algorithm>
#include <vector>

#include "engine/physics/breakables/breakable.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/display_instances.h"

namespace {

constexpr float kPoseBoundsGrowth = 1.2f;

CSceneryInstance* SceneryOf(const PooledListNode* node) {
    return static_cast<CSceneryInstance*>(node->object);
}

template <class Visit>
void ForEachSplitChild(oxGfxNode& node, Visit visit) {
    for (auto* it = node.children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it)) {
        oxGfxNode& child = *it->key;
        if (child.IsSplit())
            visit(child);
        else
            ForEachSplitChild(child, visit);
    }
}

// The sphere of the display's instance sub-instances, each carried by its node; radius 0 for none.
Sphere SubInstancesSphere(const oxGfxDisplayInstance& display) {
    BoundingSphere s;
    if (!ComputeInstancesBounds(display, s)) return {{0, 0, 0, 0}, 0};
    return {s.centre, s.radius};
}

bool HasInstOrRope(const oxGfxDisplayInstance* display) {
    if (!display) return false;
    CSubInstanceIterator it{display->subInstances, display->subInstances + display->subInstanceCount};
    return FindNextInstanceChild(it) != nullptr;
}

// The views the instance's own display flags give it, kept to those the actor is drawn in; the first
// view always draws it. A new mask counts from the instance's next registration.
void MaskViews(CSceneryInstance& instance, uint32_t actorFlags) {
    uint32_t own = 1;
    if (instance.displayFlags & kSceneryLightView) own |= (instance.displayFlags & kSceneryViewOne) ? 2 : 4;
    instance.viewMask = uint8_t(1u | (own & actorFlags));
}

}  // namespace

void CActorEntity::SetDisplayFlags(uint32_t flags) {
    displayFlags = flags;
    for (const PooledListNode* node = cellRegistrations.head; node; node = node->next)
        if (CSceneryInstance* instance = SceneryOf(node)) MaskViews(*instance, flags);
}

bool CActorEntity::AddRegistration() {
    CActorWorld& world = ActorWorld();
    CSceneryInstance* instance = world.TakeSceneryInstance();
    if (instance) {
        world.SetupSceneryInstance(*instance, this, display, displayProps, nullptr);
        MaskViews(*instance, displayFlags);
    }
    if (cellRegistrations.Add(instance)) return true;
    if (instance) world.ReleaseSceneryInstance(instance);
    return false;
}

void CActorEntity::DropLastRegistration() {
    PooledListNode* last = cellRegistrations.tail;
    if (CSceneryInstance* instance = SceneryOf(last)) ActorWorld().ReleaseSceneryInstance(instance);
    cellRegistrations.Unlink(last);
    FreeListNode(last);
}

void CActorEntity::RegisterInCells() {
    if (HasInstOrRope(display)) AddRegistration();
}

void CActorEntity::UpdateCellRegistration() {
    const PooledListNode* first = cellRegistrations.head;
    if (!first || !SceneryOf(first)) return;
    CActorWorld& world = ActorWorld();
    if (constraintPortalCell) {
        world.RegisterInCell(*SceneryOf(first), constraintPortalCell, worldSphere, worldBox);
        return;
    }
    oxGfxNode* root = display ? display->root : nullptr;
    uint32_t wanted = root && CountInstanceNodes(*root) > 0 ? 1 : 0;
    if (root && !animation) wanted += CountMovableSubTrees(*root);
    if (wanted == 0) wanted = 1;
    while (cellRegistrations.count > wanted)
        DropLastRegistration();
    while (cellRegistrations.count < wanted && AddRegistration()) {
    }
    if (cellRegistrations.count == 1 || !root) {
        Vec4 reference = WorldPosition();
        const Vec4 offset = Vec4SubXYZ(reference, worldSphere.centre);
        if (Vec4DotXYZ(offset, offset) > worldRadiusSq || !PointInAabb(reference, worldBox)) {
            reference = worldSphere.centre;
            reference.w = 1.0f;
        }
        world.PlaceSceneryInstance(*SceneryOf(first), worldSphere, worldBox, reference, nullptr);
        return;
    }
    PooledListNode* next = cellRegistrations.head;
    RegisterNodeCells(next, *root);
}

void CActorEntity::RegisterNodeCells(PooledListNode*& registration, oxGfxNode& node) {
    if (CountInstanceNodes(node) > 0 && registration) {
        CSceneryInstance* instance = SceneryOf(registration);
        registration = registration->next;
        Sphere sphere = {{0, 0, 0, 0}, 0};
        Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
        AccumulateInstanceBounds(sphere, box, node);
        if (instance) {
            Vec4 reference = sphere.centre;
            reference.w = 1.0f;
            ActorWorld().PlaceSceneryInstance(*instance, sphere, box, reference, &node);
        }
    }
    ForEachSplitChild(node, [&](oxGfxNode& child) { RegisterNodeCells(registration, child); });
}

void CActorEntity::ShowInCells() {
    if (!(cellFlags & kCellsWithdrawn)) return;
    cellFlags &= ~kCellsWithdrawn;
    if (IsInList(4) && !(cellFlags & kCellsRegistered)) {
        cellFlags |= kCellsRegistered;
        RegisterInCells();
        UpdateCellRegistration();
    }
}

void CActorEntity::HideFromCells() {
    if (cellFlags & kCellsWithdrawn) return;
    cellFlags |= kCellsWithdrawn;
    UnregisterFromCells();
}

void CActorEntity::UnregisterFromCells() {
    if (!(cellFlags & kCellsRegistered) || (IsInList(4) && !(cellFlags & kCellsWithdrawn))) return;
    CActorWorld& world = ActorWorld();
    while (cellRegistrations.count)
        if (auto* instance = static_cast<CSceneryInstance*>(cellRegistrations.PopFront()))
            world.ReleaseSceneryInstance(instance);
    cellFlags &= ~kCellsRegistered;
}

void CActorEntity::CollectCellInstances(PooledList& out) const {
    for (const PooledListNode* node = cellRegistrations.head; node; node = node->next)
        out.Add(node->object);
}

bool CActorEntity::IsAnyCellInstanceVisible() const {
    for (const PooledListNode* node = cellRegistrations.head; node; node = node->next)
        if (SceneryOf(node) && SceneryOf(node)->visible) return true;
    return false;
}

CSceneryInstance* CActorEntity::FindCellInstanceForNode(const oxGfxNode* node) const {
    const PooledListNode* first = cellRegistrations.head;
    if (!first) return nullptr;
    if (cellRegistrations.count > 1 && node) {
        const oxGfxNode* home = node;
        while (home->parent && !home->IsSplit())
            home = home->parent;
        for (const PooledListNode* reg = first; reg; reg = reg->next)
            if (SceneryOf(reg) && SceneryOf(reg)->node == home) return SceneryOf(reg);
    }
    return SceneryOf(first);
}

void CActorEntity::ComputeWorldBounds() {
    const Mat44& world = WorldMatrix();
    if (animation && animation->pose && animation->boneCount) {
        Aabb box = {animation->pose[0].r[3], animation->pose[0].r[3]};
        for (uint32_t i = 1; i < animation->boneCount; ++i)
            AabbMerge(box, {animation->pose[i].r[3], animation->pose[i].r[3]});
        Vec4 centre = Vec4Scale(Vec4AddXYZ(box.min, box.max), 0.5f);
        centre.w = 0.0f;
        const Vec4 half = Vec4Scale(Vec4SubXYZ(box.max, box.min), 0.5f * kPoseBoundsGrowth);
        box = {Vec4SubXYZ(centre, half), Vec4AddXYZ(centre, half)};
        box.min.w = box.max.w = 1.0f;
        float radiusSq = 0.0f;
        for (uint32_t i = 0; i < animation->boneCount; ++i) {
            const Vec4 d = Vec4SubXYZ(animation->pose[i].r[3], centre);
            if (Vec4DotXYZ(d, d) > radiusSq) radiusSq = Vec4DotXYZ(d, d);
        }
        if (displayProps & kDisplayGrowByDataBox) AabbMerge(box, boundingBox);
        worldBox = ComputeWorldAabb(world, box);
        worldSphere = TransformSphere({centre, SqrtF(radiusSq) * kPoseBoundsGrowth}, world);
        worldSphere.centre.w = 0.0f;
        if ((displayProps & kDisplayGrowByDataBox) && display) {
            const Sphere model = SubInstancesSphere(*display);
            if (model.radius > 0.0f) worldSphere = MergeBoundingSpheres(worldSphere, model);
        }
    } else if (display && display->subInstanceCount) {
        // A hierarchy that knows the bounds of its nodes bounds the model from its world matrices;
        // otherwise the data box gives the box and the sub-instances the sphere.
        const oxGfxHierarchy* hierarchy = display->root ? display->root->link[1].hierarchy : nullptr;
        BoundingSphere nodeSphere;
        Aabb nodeBox;
        if (hierarchy && ComputeHierarchyBox(*hierarchy, nodeBox) &&
            ComputeHierarchySphere(*hierarchy, nodeSphere)) {
            worldBox = nodeBox;
            worldSphere = {nodeSphere.centre, nodeSphere.radius};
            if (!nodeBoundsLogged) {
                nodeBoundsLogged = true;
                ObjectLog().Message(
                    "Actor %s: world bounds from its hierarchy's nodes: centre (%.2f, %.2f, %.2f) "
                    "radius %.2f\n",
                    actorName ? actorName : "?", worldSphere.centre.x, worldSphere.centre.y,
                    worldSphere.centre.z, worldSphere.radius);
            }
        } else {
            worldBox = ComputeWorldAabb(world, boundingBox);
            worldSphere = SubInstancesSphere(*display);
        }
        worldSphere.centre.w = 0.0f;
    } else {
        const Vec4 p = WorldPosition();
        worldBox = {p, p};
        worldSphere = {{p.x, p.y, p.z, 0.0f}, 0.0f};
    }
    worldRadiusSq = worldSphere.radius * worldSphere.radius;
}

namespace {

// The world matrix and motion of the body a display node's name names: a body of the controller's system,
// or a piece of a breakable (where the piece lies in whichever body holds it now). False when the
// controller names no such body: a body alone (no system) answers every name, so only a system's bodies
// and a breakable's pieces are followed, and a breakable's shapeless anchor has no body.
bool NamedBodyPose(const oxPhysControllerPureDyn& controller, uint64_t name, Mat44& world,
                   oxPhysRigidBodyState& state) {
    const auto* breakable = dynamic_cast<const oxPhysControllerBreakable*>(&controller);
    if (breakable && breakable->Data()) {
        const int32_t piece = breakable->FindPieceIndex(name);
        const kit::Body* body = piece >= 0 ? breakable->GetPieceBody(piece) : nullptr;
        if (!body) return false;
        world = breakable->GetPieceTransform(piece);
        PhysReadRigidBodyState(*body, state);
        return true;
    }
    if (!controller.system || !controller.BodyOf(name)) return false;
    controller.GetBodyTransform(world, name);
    controller.GetBodyState(name, state);
    return true;
}

// The controller when it drives a body alone (no system, no breakable pieces), else null.
const oxPhysControllerPureDyn* LoneBody(const oxPhysController* body) {
    const auto* lone = dynamic_cast<const oxPhysControllerPureDyn*>(body);
    if (!lone || lone->system || !lone->BodyOf(0)) return nullptr;
    const auto* breakable = dynamic_cast<const oxPhysControllerBreakable*>(lone);
    return breakable && breakable->Data() ? nullptr : lone;
}

// Moving: faster than 25 cm a second; at rest again: slower than five centimetres a second, and hardly
// turning. A body struck again after it came to rest rests (and is told) once more. Only the first 64
// slots are watched.
void NoteMotion(uint64_t& moving, const CActorEntity::RestingBody& body, const oxPhysRigidBodyState& state,
                std::vector<CActorEntity::RestingBody>& resting) {
    if (body.slot >= 64) return;
    const uint64_t bit = uint64_t{1} << body.slot;
    const float speedSq = Vec4DotXYZ(state.linearVelocity, state.linearVelocity);
    if (speedSq > 0.0625f)
        moving |= bit;
    else if ((moving & bit) && speedSq < 0.0025f &&
             Vec4DotXYZ(state.angularVelocity, state.angularVelocity) < 0.01f)
        resting.push_back(body);
}

}  // namespace

void CActorEntity::FollowBodies(oxGfxHierarchy& hierarchy, oxGfxNode& root,
                                std::vector<RestingBody>& resting) {
    // The rigid body, or the ragdoll whose bodies move the skeleton.
    auto* controller =
        dynamic_cast<oxPhysControllerPureDyn*>(GetRigidBody() ? GetRigidBody() : GetRagdollBody());
    if (!controller) return;
    if (LoneBody(controller)) {
        // The root carries a lone body's model (UpdateDisplayMatrices): the body's motion is the root's.
        Mat44 world;
        oxPhysRigidBodyState state;
        controller->GetBodyTransform(world, 0);
        controller->GetBodyState(0, state);
        NoteMotion(bodiesMoving, {root.link[1].index, root.name, world.r[3]}, state, resting);
        followsBodies = true;
        return;
    }
    bool followed = false;
    std::vector<oxGfxNode*> stack{&root};
    while (!stack.empty()) {
        oxGfxNode* node = stack.back();
        stack.pop_back();
        for (auto* it = node->children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
            stack.push_back(it->key);
        const uint32_t slot = node->link[1].index;
        Mat44 world;
        oxPhysRigidBodyState state;
        if (node == &root || node->name == 0 || node->link[1].hierarchy != &hierarchy ||
            slot >= hierarchy.NodeCount() || !NamedBodyPose(*controller, node->name, world, state))
            continue;
        // The body's world matrix, as the node's own: its parents' placement no longer counts.
        hierarchy.SetLocalMatrix(slot, world);
        hierarchy.SetNodeFlag(slot, true);
        followed = true;
        NoteMotion(bodiesMoving, {slot, node->name, world.r[3]}, state, resting);
    }
    followsBodies = followsBodies || followed;
}

Mat44 CActorEntity::DisplayWorldMatrix() const {
    Mat44 world = WorldMatrix();
    if (!GetRigidBody()) Mat44PreScale(currentScale, world);
    // A body alone (no system, no pieces) carries the whole model: the actor's own matrix stays where it
    // was placed while the body falls, floats or is pushed.
    if (const oxPhysControllerPureDyn* lone = LoneBody(GetRigidBody())) lone->GetBodyTransform(world, 0);
    return world;
}

oxGfxNode* CActorEntity::ModelTreeRoot() const {
    if (!display) return nullptr;
    if (display->root) return display->root;
    oxGfxNode* root =
        display->subInstanceCount && display->subInstances[0] ? display->subInstances[0]->node : nullptr;
    while (root && root->parent)
        root = root->parent;
    return root;
}

bool CActorEntity::PlaceModelTree() {
    if (!display || display->root) return false;
    oxGfxNode* root = ModelTreeRoot();
    oxGfxHierarchy* hierarchy = root ? root->link[1].hierarchy : nullptr;
    if (!hierarchy || root->link[1].index >= hierarchy->NodeCount()) return false;
    hierarchy->SetLocalMatrix(root->link[1].index, Mat44Mul(root->ltm, DisplayWorldMatrix()));
    hierarchy->UpdateFromRoot(1);
    return true;
}

void CActorEntity::UpdateDisplayMatrices() {
    if (!display || !display->subInstanceCount) return;
    const Mat44 world = DisplayWorldMatrix();
    display->world = world;
    // The display hierarchy's root carries the model: its loaded placement, then the actor's world.
    oxGfxNode* root = display->root;
    oxGfxHierarchy* hierarchy = root ? root->link[1].hierarchy : nullptr;
    if (hierarchy && root->link[1].index < hierarchy->NodeCount()) {
        hierarchy->SetLocalMatrix(root->link[1].index, Mat44Mul(root->ltm, world));
        std::vector<RestingBody> resting;
        FollowBodies(*hierarchy, *root, resting);
        hierarchy->UpdateFromRoot(1);
        // Each followed body that comes to rest after it moved: where it lies and where its node now draws
        // the model.
        for (const RestingBody& body : resting) {
            bodiesMoving &= ~(uint64_t{1} << body.slot);
            const Vec4 drawn = hierarchy->world[1][body.slot].r[3];
            ObjectLog().Message(
                "Actor %s: node %016llX rests with its body at (%.3f, %.3f, %.3f), its model drawn at (%.3f, "
                "%.3f, %.3f)\n",
                actorName ? actorName : "?", static_cast<unsigned long long>(body.name), body.place.x,
                body.place.y, body.place.z, drawn.x, drawn.y, drawn.z);
        }
    }
}

void CActorEntity::UpdateCarriedLinks() {
    UpdateDisplayMatrices();
    CEntity::UpdateCarriedLinks();
    ComputeWorldBounds();
    UpdateCellRegistration();
}

bool CActorEntity::IsHiddenFromSpectrometer() const {
    if (!(displayProps & kDisplaySpectrometerHidden) || spectroMeterMinValue < 0.0f) return false;
    CActorWorld& world = ActorWorld();
    return world.SpectrometerOn() && spectroMeterMinValue > world.SpectrometerValue();
}

void CActorEntity::BindProgressiveMeshCurve() {
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    progressiveMesh.curve = nullptr;
    if (!progressiveMesh.curveId) return;
    progressiveMesh.curve =
        dynamic_cast<CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, progressiveMesh.curveId));
    if (!progressiveMesh.curve)
        ObjectLog().Error("Actor %s: progressive-mesh detail curve %016llX not found\n",
                          actorName ? actorName : "?",
                          static_cast<unsigned long long>(progressiveMesh.curveId));
}

void CActorEntity::DriveProgressiveMeshDetail() {
    IDisplayModel* model = display ? DisplayScene().ModelOf(display) : nullptr;
    Vec4 camera;
    if (!model || !ActorWorld().CameraPosition(camera)) return;
    const auto evaluate = [](const void* curve, float distance) {
        return static_cast<const CCurve*>(curve)->EvaluateAt(distance);
    };
    if (UpdateProgressiveMeshDetail(*model, progressiveMesh, camera, evaluate) > 0) ++progressiveMeshFrames;
    uint32_t drawn = 0;
    for (int32_t k = 0; k < model->InstanceCount(); ++k) {
        uint32_t triangles = 0;
        if (IDisplayInstance* instance = model->Instance(k))
            if (instance->ProgressiveMeshTriangles(triangles)) drawn += triangles;
    }
    if (drawn == 0) return;
    progressiveMeshFewest = std::min(progressiveMeshFewest, drawn);
    progressiveMeshMost = std::max(progressiveMeshMost, drawn);
}

void CActorEntity::PostUpdate() {
    CEntity::PostUpdate();
    // Display nodes that follow bodies move while the actor itself may stand still: every frame.
    if (followsBodies) {
        UpdateDisplayMatrices();
        ComputeWorldBounds();
        UpdateCellRegistration();
    }
    DriveProgressiveMeshDetail();
    // The last user of the frame's bone matrices has run.
    if (animation) animation->FinishPose();
    if (IsHiddenFromSpectrometer() || !display) return;
    CActorWorld& world = ActorWorld();
    for (const PooledListNode* node = cellRegistrations.head; node; node = node->next) {
        CSceneryInstance* instance = SceneryOf(node);
        if (!instance || instance->submitted) continue;
        instance->submitted = 1;
        if (instance->IsVisible() && instance->displayObject)
            world.SubmitSubInstances(*this, *display, instance->node);
    }
}
