#include "engine/physics/controllers/phys_puredyn.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/physics/controllers/hierarchy_link.h"
#include "engine/physics/data/phys_data.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"

namespace {

constexpr float kFloatMax = 3.4028235e38f;

bool Valid(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
float LengthSq(const kit::Vector4& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Motion kinds from kit motion types.
uint32_t KindOf(uint32_t motionType) {
    if (motionType >= kit::kMotionDynamic && motionType <= kit::kMotionThinBox) return kPhysMotionDynamic;
    if (motionType == kit::kMotionFixed) return kPhysMotionFixed;
    if (motionType == kit::kMotionKeyframed) return kPhysMotionKeyframed;
    return kPhysMotionOther;
}

uint8_t GroupByte(const kit::Body* body, int byte) {
    return GetPhysObjectPropertyByte(body, byte);
}

void SetGroupByte(kit::Body* body, int byte, uint8_t value) {
    uint64_t groups =
        body->HasProperty(kPhysPropertyGroups) ? body->GetProperty(kPhysPropertyGroups) : 0xFFFFFFull;
    groups = (groups & ~(0xFFull << (8 * byte))) | (uint64_t{value} << (8 * byte));
    body->SetProperty(kPhysPropertyGroups, groups);
}

}  // namespace

uint8_t GetPhysObjectPropertyByte(const kit::WorldObject* object, int byte) {
    if (!object || byte < 0 || byte > 3 || !object->HasProperty(kPhysPropertyGroups)) return kPhysNoGroup;
    return static_cast<uint8_t>(object->GetProperty(kPhysPropertyGroups) >> (8 * byte));
}

void oxPhysActivationListenerInternal::EntityDeactivated(kit::Body& body) {
    if (owner_ && owner_->activationSink) owner_->activationSink->OnDeactivated({owner_, &body});
}

void oxPhysActivationListenerInternal::EntityActivated(kit::Body& body) {
    if (owner_ && owner_->activationSink) owner_->activationSink->OnActivated({owner_, &body});
}

oxPhysControllerPureDyn::~oxPhysControllerPureDyn() {
    NotifyListeners(kPhysControllerEventDestroyed);
    Detach();
    delete activationListener;
}

// ---- Bodies and selections ---------------------------------------------------------------------------

std::vector<kit::Body*> oxPhysControllerPureDyn::Bodies() const {
    std::vector<kit::Body*> bodies;
    if (system) {
        for (int32_t i = 0; i < system->GetBodyCount(); ++i) {
            if (kit::Body* b = system->GetBody(i)) bodies.push_back(b);
        }
    } else if (rootBody) {
        bodies.push_back(rootBody);
    }
    return bodies;
}

kit::Body* oxPhysControllerPureDyn::BodyOf(uint64_t hash) const {
    if (!system || hash == 0) return rootBody;
    int32_t body;
    uint16_t subShape;
    return system->FindBodyByHash(hash, body, subShape) ? system->GetBody(body) : nullptr;
}

int32_t oxPhysControllerPureDyn::BodyIndexOf(const kit::Body* body) const {
    if (!system || !body) return -1;
    for (int32_t i = 0; i < system->GetBodyCount(); ++i) {
        if (system->GetBody(i) == body) return i;
    }
    return -1;
}

std::vector<kit::Body*> oxPhysControllerPureDyn::Select(uint64_t hash, uint32_t mode) {
    kit::Body* named = BodyOf(hash);
    if (!system) return named ? std::vector<kit::Body*>{named} : std::vector<kit::Body*>{};
    if (mode == 1) return Bodies();
    if (!named) return {};
    if (mode == 2 || mode == 3) {
        const int byte = mode == 2 ? 0 : 1;
        if (mode == 2) {
            RefreshPrimaryGroups(false);
        } else {
            RefreshSecondaryGroups(false);
        }
        const uint8_t group = GroupByte(named, byte);
        if (group == kPhysNoGroup) return {named};
        std::vector<kit::Body*> selected;
        for (kit::Body* b : Bodies()) {
            if (GroupByte(b, byte) == group) selected.push_back(b);
        }
        return selected;
    }
    return {named};
}

kit::Body* oxPhysControllerPureDyn::PartBody(uint32_t part) const {
    if (!system) return part == 0 ? rootBody : nullptr;
    return part < static_cast<uint32_t>(system->GetBodyCount()) ? system->GetBody(static_cast<int32_t>(part))
                                                                : nullptr;
}

uint32_t oxPhysControllerPureDyn::GetPartCount() const {
    if (!system) return rootBody ? 1u : 0u;
    return static_cast<uint32_t>(std::max(system->GetBodyCount(), 0));
}

Vec4 oxPhysControllerPureDyn::GetPartLinearVelocity(uint32_t part) const {
    const kit::Body* b = PartBody(part);
    return b ? PhysFromKit(b->GetLinearVelocity(), 0) : Vec4{0, 0, 0, 0};
}

Vec4 oxPhysControllerPureDyn::GetPartAngularVelocity(uint32_t part) const {
    const kit::Body* b = PartBody(part);
    return b ? PhysFromKit(b->GetAngularVelocity(), 0) : Vec4{0, 0, 0, 0};
}

int32_t oxPhysControllerPureDyn::FindContactPart(uint64_t partId, uint32_t) const {
    const kit::Body* b = BodyOf(partId);
    if (!b) return -1;
    return system ? BodyIndexOf(b) : 0;
}

uint64_t oxPhysControllerPureDyn::GetBodyHash(const kit::WorldObject* object) const {
    if (!system || !object) return 0;
    return system->GetBodyHash(BodyIndexOf(static_cast<const kit::Body*>(object)));
}

// ---- Attachment --------------------------------------------------------------------------------------

void oxPhysControllerPureDyn::RegisterListeners(bool add) {
    oxPhysCollisionListener* listener = g_oxPhys.collisionListener;
    for (kit::Body* b : Bodies()) {
        if (!listener) break;
        if (add) {
            b->AddCollisionListener(listener);
        } else {
            b->RemoveCollisionListener(listener);
        }
    }
    if (!system) return;
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (c && c->IsBreakable()) c->SetBreakListener(add ? g_oxPhys.constraintListener : nullptr);
    }
}

void oxPhysControllerPureDyn::ApplyDamping(const oxPhysAttachParams& params) {
    SetBodiesDamping(params.linearDamping, params.angularDamping);
    buoyancy = params.buoyancy;
}

void oxPhysControllerPureDyn::SetQualityManagement(float linear, float angular) {
    if (linear == 0 || angular == 0) {
        qualityMode = 1;
        SetBodyQuality(2, 0, true);
    } else if (!(linear > 0) && !(angular > 0)) {
        qualityMode = 0;
    } else {
        qualityMode = 2;
        linearThreshold = linear > 0 ? linear * linear : kFloatMax;
        angularThreshold = angular > 0 ? angular * angular : kFloatMax;
        calmTimer = 0.5f;
    }
}

bool oxPhysControllerPureDyn::AttachToBody(kit::Body* body, const oxPhysAttachParams& params) {
    if (rootBody || !body) return false;
    system = nullptr;
    rootBody = body;
    rootHash = attachHash = 0;
    if (body->HasProperty(kPhysPropertyController)) {
        body->SetProperty(kPhysPropertyController,
                          reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(this)));
    }
    RegisterListeners(true);
    ApplyDamping(params);
    return true;
}

bool oxPhysControllerPureDyn::AttachToSystem(oxPhysSystemInstance* newSystem, const uint64_t* hash,
                                             const oxPhysAttachParams& params) {
    if (rootBody || !newSystem) return false;
    system = newSystem;
    kit::Body* root = nullptr;
    if (hash) {
        attachHash = rootHash = *hash;
        root = BodyOf(*hash);
    }
    if (!hash || !root) {
        attachHash = rootHash = system->GetFirstBodyHash();
        root = BodyOf(rootHash);
    }
    if (!root) {
        system = nullptr;
        return false;
    }
    rootBody = root;
    for (kit::Body* b : Bodies()) {
        if (b->HasProperty(kPhysPropertyController)) {
            b->SetProperty(kPhysPropertyController,
                           reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(this)));
        }
    }
    RegisterListeners(true);
    ApplyDamping(params);
    SetQualityManagement(params.linearThreshold, params.angularThreshold);
    return true;
}

void oxPhysControllerPureDyn::Detach() {
    if (!rootBody) return;
    RestoreMotionType();
    SetBreakMode(0);
    for (kit::Body* b : Bodies()) {
        if (b->HasProperty(kPhysPropertyController)) b->SetProperty(kPhysPropertyController, 0);
    }
    RegisterListeners(false);
    SetActivationSink(nullptr);
    system = nullptr;
    rootBody = nullptr;
}

// ---- Controller operations ---------------------------------------------------------------------------

bool oxPhysControllerPureDyn::Activate() {
    NotifyListeners(0);
    if (!activationListener) activationListener = new oxPhysActivationListenerInternal(this);
    return true;
}

void oxPhysControllerPureDyn::Deactivate() {
    NotifyListeners(1);
    if (activationListener) {
        for (kit::Body* b : Bodies())
            b->RemoveActivationListener(activationListener);
    }
    delete activationListener;
    activationListener = nullptr;
}

void oxPhysControllerPureDyn::Reset(const Mat44& transform) {
    Sleep();
    SelectAttachedRootBody();
    SetBreakMode(0);
    RestoreBodyMotionType(0, true);
    ResetBodyQuality(0, true);
    if (system) system->ResetPose();
    stateBits |= kPhysStatePrimaryGroups | kPhysStateSecondaryGroups;
    SetBodyTransform(transform, 0, 1);
    if (qualityMode == 1) SetBodyQuality(2, 0, true);
    calmTimer = 0.5f;
    driveActive = 0;
    driveAll = 0;
    driveTargetHash = 0;
    driveTarget = kMat44Identity;
}

void oxPhysControllerPureDyn::AddToWorld(kit::World* world) {
    if (!world) return;
    if (system) {
        system->AddToWorld(world);
    } else if (rootBody && !rootBody->GetWorld()) {
        world->AddBody(rootBody);
        rootBody->Activate();
    }
}

void oxPhysControllerPureDyn::RemoveFromWorld(kit::World* world) {
    if (system) {
        system->RemoveFromWorld(world);
    } else if (rootBody && rootBody->GetWorld()) {
        rootBody->GetWorld()->RemoveBody(rootBody);
    }
}

// No world is no answer: a body outside every world is not "in" the missing one.
bool oxPhysControllerPureDyn::IsInWorld(const kit::World* world) const {
    return world && rootBody && rootBody->GetWorld() == world;
}

void oxPhysControllerPureDyn::GetLinearVelocity(Vec4& out) const {
    out = rootBody ? PhysFromKit(rootBody->GetLinearVelocity(), 0) : Vec4{0, 0, 0, 0};
}

void oxPhysControllerPureDyn::GetAngularVelocity(Vec4& out) const {
    out = rootBody ? PhysFromKit(rootBody->GetAngularVelocity(), 0) : Vec4{0, 0, 0, 0};
}

void oxPhysControllerPureDyn::SetPosition(const Vec4& position) {
    if (rootBody && Valid(position)) rootBody->SetPosition(PhysToKit(position));
}

void oxPhysControllerPureDyn::GetPosition(Vec4& out) const {
    out = rootBody ? PhysFromKit(rootBody->GetPosition(), 1) : Vec4{0, 0, 0, 1};
}

void oxPhysControllerPureDyn::GetTransform(Mat44& out) const {
    out = rootBody ? PhysFromKit(rootBody->GetTransform()) : kMat44Identity;
}

bool oxPhysControllerPureDyn::AddListener(oxPhysControllerListener* listener) {
    return oxPhysController::AddListener(listener);
}

bool oxPhysControllerPureDyn::WantsEvents(uint32_t mask) const {
    if (mask & kPhysEventConstraintBroken) return true;
    if (breakMode == 2 && (mask & (kPhysEventContactConfirmed | kPhysEventContactRemoved))) return true;
    return oxPhysController::WantsEvents(mask);
}

void oxPhysControllerPureDyn::UpdateCollisionFilter() {
    for (kit::Body* b : Bodies()) {
        if (kit::World* w = b->GetWorld()) w->UpdateCollisionFilter(b, kit::FilterUpdateMode::kFull);
    }
}

void oxPhysControllerPureDyn::WakeUp() {
    for (kit::Body* b : Bodies()) {
        if (b->GetWorld() && b->GetMotionType() != kit::kMotionFixed) b->Activate();
    }
}

void oxPhysControllerPureDyn::Sleep() {
    if (!CanDeactivate()) return;
    for (kit::Body* b : Bodies()) {
        if (b->GetWorld() && b->GetMotionType() != kit::kMotionFixed) b->RequestDeactivation();
    }
}

void oxPhysControllerPureDyn::AllowDeactivation() {
    for (kit::Body* b : Bodies()) {
        if (b->GetDeactivator() == kit::Deactivator::kNever) b->SetDeactivator(kit::Deactivator::kSpatial);
    }
}

void oxPhysControllerPureDyn::PreventDeactivation() {
    WakeUp();
    for (kit::Body* b : Bodies()) {
        if (b->GetDeactivator() != kit::Deactivator::kNever) b->SetDeactivator(kit::Deactivator::kNever);
    }
}

bool oxPhysControllerPureDyn::CanDeactivate() const {
    return rootBody && rootBody->GetDeactivator() != kit::Deactivator::kNever;
}

bool oxPhysControllerPureDyn::DispatchEvent(uint32_t kind, void* data) {
    if (breakMode == 2) {
        if (kind == kPhysEventContactConfirmed) {
            if (contactCounter == 0) stateBits |= kPhysStateGroupThresholds;
            ++contactCounter;
        } else if (kind == kPhysEventContactRemoved) {
            if (--contactCounter == 0) stateBits |= kPhysStateGroupUnbreakable;
        }
    }
    return oxPhysController::DispatchEvent(kind, data);
}

bool oxPhysControllerPureDyn::DispatchBreakEvent(uint32_t kind, void* data) {
    if (kind == kPhysEventConstraintBroken) {
        stateBits |= kPhysStateGroupsToFilter | kPhysStatePrimaryGroups | kPhysStateSecondaryGroups;
        const auto* info = static_cast<const oxPhysConstraintBreakInfo*>(data);
        if (system && info && info->constraint) {
            for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
                if (system->GetConstraint(i) != info->constraint) continue;
                uint32_t& flags = system->ConstraintFlags(i);
                flags |= kPhysConstraintBroken;
                if (flags & kPhysConstraintPieceLink) {
                    for (kit::Body* b : {info->constraint->GetBodyA(), info->constraint->GetBodyB()}) {
                        const uint16_t piece = system->GetPieceNumber(BodyIndexOf(b));
                        if (b && piece != 0) {
                            const uint64_t old = b->GetProperty(kPhysPropertyPiece);
                            b->SetProperty(kPhysPropertyPiece, (old & ~0xFFFFull) | piece);
                        }
                    }
                }
                break;
            }
        }
    }
    return oxPhysController::DispatchBreakEvent(kind, data);
}

// ---- Update ------------------------------------------------------------------------------------------

void oxPhysControllerPureDyn::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (phase == 1) {
        if (system && breakMode == 2 &&
            (stateBits & (kPhysStateGroupUnbreakable | kPhysStateGroupThresholds))) {
            const uint8_t group = GroupByte(rootBody, 0);
            for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
                kit::Constraint* c = system->GetConstraint(i);
                if (!c || !c->IsBreakable()) continue;
                if (GroupByte(c->GetBodyA(), 0) != group && GroupByte(c->GetBodyB(), 0) != group) continue;
                SetConstraintThreshold(
                    i, (stateBits & kPhysStateGroupUnbreakable) ? kPhysUnbreakable : DataThreshold(i));
            }
            stateBits &= ~(kPhysStateGroupUnbreakable | kPhysStateGroupThresholds);
        }
    } else if (phase == 0) {
        if (stateBits & kPhysStateGroupsToFilter) {
            RefreshPrimaryGroups(false);
            for (kit::Body* b : Bodies()) {
                const uint32_t group = GroupByte(b, 0);
                b->SetFilterInfo((b->GetFilterInfo() & ~(0xFFu << 22)) | (group << 22));
            }
            stateBits = (stateBits & ~kPhysStateGroupsToFilter) | kPhysStateFilter;
        }
        if (stateBits & kPhysStateQuality) {
            // The kit rebuilds a body's collision agents when its pairs are dropped and made again.
            for (kit::Body* b : Bodies()) {
                kit::World* w = b->GetWorld();
                if (!w) continue;
                const uint32_t info = b->GetFilterInfo();
                b->SetFilterInfo((info & ~0x1Fu) | 31u);
                w->UpdateCollisionFilter(b, kit::FilterUpdateMode::kDisableEntityEntity);
                b->SetFilterInfo(info);
                w->UpdateCollisionFilter(b, kit::FilterUpdateMode::kFull);
            }
            stateBits &= ~(kPhysStateQuality | kPhysStateFilter);
        }
        if (stateBits & kPhysStateFilter) {
            UpdateCollisionFilter();
            stateBits &= ~kPhysStateFilter;
            contactCounter = 0;
        }
        if (driveActive) Drive(step.stepTime);
        if (qualityMode == 2) CheckSpeed(step.stepTime);
    }
    oxPhysController::Update(phase, step, extra);
}

void oxPhysControllerPureDyn::CheckSpeed(float step) {
    if (!rootBody || rootBody->IsFixedOrKeyframed()) return;
    if (LengthSq(rootBody->GetLinearVelocity()) > linearThreshold ||
        LengthSq(rootBody->GetAngularVelocity()) > angularThreshold) {
        calmTimer = 0;
        if (GetBodyQuality(0) != 2) SetQuality(2);
    } else {
        calmTimer += step;
        if (calmTimer > 0.5f && GetBodyQuality(0) != 1) SetQuality(1);
    }
}

void oxPhysControllerPureDyn::SetDriveTarget(const Mat44& target, uint64_t hash, bool allBodies) {
    driveTarget = target;
    driveTargetHash = hash;
    driveAll = allBodies ? 1 : 0;
    driveActive = 1;
}

void oxPhysControllerPureDyn::Drive(float step) {
    kit::Body* body = BodyOf(driveTargetHash);
    if (!body) return;
    const Mat44 current = PhysFromKit(body->GetTransform());
    const float dx = current.r[3].x - driveTarget.r[3].x, dy = current.r[3].y - driveTarget.r[3].y,
                dz = current.r[3].z - driveTarget.r[3].z;
    const bool positionReached = dx * dx + dy * dy + dz * dz < 1e-8f;
    static const float kCosTenth = std::cos(0.1f * kPi / 180.0f);
    bool rotationReached = true;
    for (int i = 0; i < 3; ++i) {
        if (Vec4DotXYZ(current.r[i], driveTarget.r[i]) <= kCosTenth) rotationReached = false;
    }
    if (!(positionReached && rotationReached)) {
        const Mat44 delta = Mat44Mul(Mat44InverseRigid(current), driveTarget);
        PhysDriveBodiesToTransform(*this, delta, step, driveAll ? 1 : 0, driveTargetHash);
    }
    std::vector<kit::Body*> bodies = driveAll ? Bodies() : std::vector<kit::Body*>{body};
    for (kit::Body* b : bodies) {
        if (!positionReached && !rotationReached) break;
        b->Activate();
        if (positionReached) b->SetLinearVelocity({0, 0, 0, 0});
        if (rotationReached) b->SetAngularVelocity({0, 0, 0, 0});
    }
}

// ---- Per-body operations -----------------------------------------------------------------------------

float oxPhysControllerPureDyn::GetBodyMass(uint64_t hash, uint32_t mode) const {
    if (mode == 1 && system) return system->GetTotalMass();
    if ((mode == 2 || mode == 3) && system) {
        float sum = 0;
        for (kit::Body* b : const_cast<oxPhysControllerPureDyn*>(this)->Select(hash, mode))
            sum += b->GetMass();
        return sum;
    }
    const kit::Body* b = BodyOf(hash);
    return b ? b->GetMass() : 0.0f;
}

void oxPhysControllerPureDyn::GetBodyCenterOfMass(Vec4& out, uint64_t hash, uint32_t mode) const {
    out = {0, 0, 0, 1};
    std::vector<kit::Body*> bodies = mode == 0
                                         ? std::vector<kit::Body*>{BodyOf(hash)}
                                         : const_cast<oxPhysControllerPureDyn*>(this)->Select(hash, mode);
    float mass = 0;
    Vec4 sum{0, 0, 0, 0};
    for (kit::Body* b : bodies) {
        if (!b) continue;
        const kit::Vector4 c = b->GetCenterOfMassWorld();
        if (mode == 0) {
            out = PhysFromKit(c, 1);
            return;
        }
        const float m = b->GetMass();
        sum = {sum.x + c.x * m, sum.y + c.y * m, sum.z + c.z * m, 0};
        mass += m;
    }
    if (mass > 0) out = {sum.x / mass, sum.y / mass, sum.z / mass, 1};
}

void PhysReadRigidBodyState(const kit::Body& body, oxPhysRigidBodyState& out) {
    out = oxPhysRigidBodyState{};
    out.centerOfMass = PhysFromKit(body.GetCenterOfMassWorld(), 1);
    out.transform = PhysFromKit(body.GetTransform());
    kit::Vector4 rows[3];
    body.GetInverseInertiaWorld(rows);
    for (int i = 0; i < 3; ++i)
        out.inverseInertia.r[i] = PhysFromKit(rows[i], 0);
    out.inverseMass = body.GetInverseMass();
    out.mass = body.GetMass();
    out.fixedOrKeyframed = body.IsFixedOrKeyframed() ? 1 : 0;
    out.linearVelocity = PhysFromKit(body.GetLinearVelocity(), 0);
    out.angularVelocity = PhysFromKit(body.GetAngularVelocity(), 0);
}

void oxPhysControllerPureDyn::GetBodyState(uint64_t hash, oxPhysRigidBodyState& out) const {
    if (const kit::Body* b = BodyOf(hash)) {
        PhysReadRigidBodyState(*b, out);
    } else {
        out = oxPhysRigidBodyState{};
    }
}

void oxPhysControllerPureDyn::GetBodyPosition(Vec4& out, uint64_t hash, uint32_t selector) const {
    (void)selector;
    const kit::Body* b = BodyOf(hash);
    out = b ? PhysFromKit(b->GetPosition(), 1) : Vec4{0, 0, 0, 1};
}

void oxPhysControllerPureDyn::ApplyToBody(uint64_t hash, oxPhysRigidBodyState& out) const {
    if (const kit::Body* b = BodyOf(hash)) PhysReadRigidBodyState(*b, out);
}

void oxPhysControllerPureDyn::GetBodyBounds(uint64_t hash, uint32_t mode, Vec4& min, Vec4& max,
                                            Mat44& transform) const {
    min = {kFloatMax, kFloatMax, kFloatMax, 1};
    max = {-kFloatMax, -kFloatMax, -kFloatMax, 1};
    transform = kMat44Identity;
    int32_t index;
    uint16_t subShape = 0;
    if (system && mode == 0 && hash != 0 && system->FindBodyByHash(hash, index, subShape) && subShape != 0) {
        // One child of the body's collection: its bounds where it lies, and its own transform.
        const kit::Body* b = system->GetBody(index);
        kit::Shape* s = b ? b->GetShape() : nullptr;
        if (s && s->GetType() == kit::ShapeType::kBvTree) s = s->GetWrapped();
        kit::Shape* child = s ? s->GetChild(subShape - 1) : nullptr;
        if (!child) return;
        kit::Vector4 lo, hi;
        child->GetAabb(b->GetTransform(), lo, hi);
        min = {lo.x, lo.y, lo.z, 1};
        max = {hi.x, hi.y, hi.z, 1};
        GetBodyTransform(transform, hash);
        return;
    }
    std::vector<kit::Body*> bodies = system ? const_cast<oxPhysControllerPureDyn*>(this)->Select(hash, mode)
                                            : std::vector<kit::Body*>{rootBody};
    for (kit::Body* b : bodies) {
        if (!b || !b->GetShape()) continue;
        kit::Vector4 lo, hi;
        b->GetShape()->GetAabb(b->GetTransform(), lo, hi);
        min = {std::min(min.x, lo.x), std::min(min.y, lo.y), std::min(min.z, lo.z), 1};
        max = {std::max(max.x, hi.x), std::max(max.y, hi.y), std::max(max.z, hi.z), 1};
    }
}

bool oxPhysControllerPureDyn::GetConstraintRecord(uint64_t hash, uint8_t out[80]) const {
    int32_t index;
    if (!system || hash == 0 || !system->FindConstraintByHash(hash, index)) return false;
    std::memcpy(out, system->GetConstraintData(index), 80);
    return true;
}

void oxPhysControllerPureDyn::GetBodyRestTransform(uint64_t hash, Mat44& out) const {
    out = kMat44Identity;
    if (!system) return;
    int32_t body;
    uint16_t subShape;
    if (system->FindBodyByHash(hash == 0 ? rootHash : hash, body, subShape))
        out = system->GetBodyRestTransform(body);
}

void oxPhysControllerPureDyn::SetActivationSink(oxPhysActivationSink* sink) {
    if (!sink) {
        if (activationListener) {
            for (kit::Body* b : Bodies())
                b->RemoveActivationListener(activationListener);
        }
    } else if (!updateHook) {
        if (!activationListener) activationListener = new oxPhysActivationListenerInternal(this);
        for (kit::Body* b : Bodies()) {
            if (!b->HasActivationListener(activationListener)) b->AddActivationListener(activationListener);
        }
    }
    activationSink = sink;
}

void oxPhysControllerPureDyn::SelectRootBody(uint64_t hash) {
    if (!system || hash == rootHash) return;
    if (kit::Body* b = BodyOf(hash); b && hash != 0) {
        rootHash = hash;
        rootBody = b;
    }
}

void oxPhysControllerPureDyn::SetBodyMotionType(uint32_t kind, uint64_t hash, bool allBodies) {
    std::vector<kit::Body*> bodies = allBodies ? Bodies() : std::vector<kit::Body*>{BodyOf(hash)};
    for (kit::Body* b : bodies) {
        if (!b) continue;
        if (kind == kPhysMotionDynamic) {
            const int32_t index = BodyIndexOf(b);
            const uint32_t data = index >= 0 ? system->GetBodyInitialMotionType(index) : kit::kMotionDynamic;
            b->SetMotionType(KindOf(data) == kPhysMotionDynamic ? data : kit::kMotionDynamic);
        } else if (kind == kPhysMotionFixed) {
            b->SetMotionType(kit::kMotionFixed);
        } else if (kind == kPhysMotionKeyframed) {
            b->SetMotionType(kit::kMotionKeyframed);
            b->SetQuality(kit::kQualityKeyframed);
        } else {
            continue;
        }
        b->Activate();
        if (kit::World* w = b->GetWorld()) w->UpdateCollisionFilter(b, kit::FilterUpdateMode::kFull);
    }
}

void oxPhysControllerPureDyn::SetMotionType(uint32_t kind) {
    if (!system && rootBody && singleBodySavedMotion_ == ~0u)
        singleBodySavedMotion_ = rootBody->GetMotionType();
    SetBodyMotionType(kind, 0, false);
}

void oxPhysControllerPureDyn::RestoreMotionType() {
    if (system)
        RestoreBodyMotionType(0, false);
    else
        ClearBodyMode(0, 0);
}

void oxPhysControllerPureDyn::SetBodyMode(uint32_t mode, uint64_t bodyId, uint32_t flag) {
    const bool every = bodyId == 0 && flag == 0;
    if (!system && rootBody && singleBodySavedMotion_ == ~0u)
        singleBodySavedMotion_ = rootBody->GetMotionType();
    SetBodyMotionType(mode, bodyId, every);
}

void oxPhysControllerPureDyn::ClearBodyMode(uint64_t bodyId, uint32_t flag) {
    const bool every = bodyId == 0 && flag == 0;
    if (system) {
        RestoreBodyMotionType(bodyId, every);
        return;
    }
    // One body without data: back to the motion type it had before its first mode.
    if (!rootBody || singleBodySavedMotion_ == ~0u) return;
    if (rootBody->GetMotionType() != singleBodySavedMotion_) {
        rootBody->SetMotionType(singleBodySavedMotion_);
        rootBody->Activate();
        if (kit::World* w = rootBody->GetWorld())
            w->UpdateCollisionFilter(rootBody, kit::FilterUpdateMode::kFull);
    }
    singleBodySavedMotion_ = ~0u;
}

uint32_t oxPhysControllerPureDyn::GetBodyMotionType(uint64_t hash) const {
    const kit::Body* b = BodyOf(hash);
    return b ? KindOf(b->GetMotionType()) : kPhysMotionDynamic;
}

void oxPhysControllerPureDyn::RestoreBodyMotionType(uint64_t hash, bool allBodies) {
    std::vector<kit::Body*> bodies = allBodies ? Bodies() : std::vector<kit::Body*>{BodyOf(hash)};
    for (kit::Body* b : bodies) {
        if (!b) continue;
        const int32_t index = BodyIndexOf(b);
        if (index < 0) continue;  // a single body has no data motion type to return to
        const uint32_t data = system->GetBodyInitialMotionType(index);
        if (b->GetMotionType() == data) continue;
        b->SetMotionType(data);
        b->Activate();
        if (kit::World* w = b->GetWorld()) w->UpdateCollisionFilter(b, kit::FilterUpdateMode::kFull);
    }
}

void oxPhysControllerPureDyn::SetBodyQuality(uint32_t level, uint64_t hash, bool allBodies) {
    static const uint32_t kQualities[3] = {kit::kQualityDebris, kit::kQualityMoving, kit::kQualityCritical};
    if (level > 2) return;
    std::vector<kit::Body*> bodies = allBodies ? Bodies() : std::vector<kit::Body*>{BodyOf(hash)};
    for (kit::Body* b : bodies) {
        if (!b || b->IsFixedOrKeyframed()) continue;
        if (b->GetQuality() == kQualities[level]) continue;
        b->SetQuality(kQualities[level]);
        OnQualityChanged();
    }
}

uint32_t oxPhysControllerPureDyn::GetBodyQuality(uint64_t hash) const {
    const kit::Body* b = BodyOf(hash);
    if (!b) return 0;
    switch (b->GetQuality()) {
        case kit::kQualityMoving:
            return 1;
        case kit::kQualityCritical:
            return 2;
        default:
            return 0;
    }
}

void oxPhysControllerPureDyn::SetBodyCollisionLayer(uint32_t layer, uint64_t hash, uint32_t mode) {
    for (kit::Body* b : Select(hash, mode)) {
        b->SetFilterInfo((b->GetFilterInfo() & ~0x1Fu) | (layer & 0x1Fu));
        kit::Shape* s = b->GetShape();
        if (s && s->GetType() == kit::ShapeType::kBvTree) s = s->GetWrapped();
        if (s && s->GetType() == kit::ShapeType::kList) {
            for (int i = 0; i < s->GetChildCount(); ++i) {
                const uint32_t info = s->GetChildFilterInfo(i);
                if (!(info & kit::kUseOwnerFilterInfo))
                    s->SetChildFilterInfo(i, (info & ~0x1Fu) | (layer & 0x1Fu));
            }
        }
    }
    stateBits |= kPhysStateFilter;
}

uint32_t oxPhysControllerPureDyn::GetBodyCollisionLayer(uint64_t hash) const {
    const kit::Body* b = BodyOf(hash);
    return b ? (b->GetFilterInfo() & 0x1Fu) : 0;
}

void oxPhysControllerPureDyn::ApplyForce(const Vec4& force, float step) {
    if (!rootBody || !Valid(force)) return;
    (void)step;  // the kit applies a force over its next step
    rootBody->Activate();
    rootBody->ApplyForce(PhysToKit(force));
}

void oxPhysControllerPureDyn::ApplyTorque(const Vec4& torque, float step) {
    if (!rootBody || !Valid(torque)) return;
    (void)step;
    rootBody->Activate();
    rootBody->ApplyTorque(PhysToKit(torque));
}

void oxPhysControllerPureDyn::ApplyImpulse(const Vec4& impulse, const Vec4* point, uint64_t hash,
                                           uint32_t mode) {
    if (!Valid(impulse) || (point && !Valid(*point))) return;
    for (kit::Body* b : Select(hash, mode)) {
        b->Activate();
        if (point) {
            b->ApplyPointImpulse(PhysToKit(impulse), PhysToKit(*point));
        } else {
            b->ApplyLinearImpulse(PhysToKit(impulse));
        }
    }
}

void oxPhysControllerPureDyn::SetBodyLinearVelocity(const Vec4& velocity, uint64_t hash, uint32_t mode) {
    if (!Valid(velocity)) return;
    for (kit::Body* b : Select(hash, mode)) {
        b->Activate();
        b->SetLinearVelocity(PhysToKit(velocity));
    }
}

void oxPhysControllerPureDyn::SetBodyAngularVelocity(const Vec4& velocity, uint64_t hash, uint32_t mode) {
    if (!Valid(velocity)) return;
    for (kit::Body* b : Select(hash, mode)) {
        b->Activate();
        b->SetAngularVelocity(PhysToKit(velocity));
    }
}

void oxPhysControllerPureDyn::SetBodyTransform(const Mat44& transform, uint64_t hash, uint32_t mode) {
    kit::Body* named = BodyOf(hash);
    if (!named) return;
    if (mode == 0) {
        named->SetTransform(PhysToKit(transform));
        return;
    }
    // Every selected body moves as the named one does, keeping their relative poses.
    const Mat44 move = Mat44Mul(Mat44InverseRigid(PhysFromKit(named->GetTransform())), transform);
    for (kit::Body* b : Select(hash, mode))
        b->SetTransform(PhysToKit(Mat44Mul(PhysFromKit(b->GetTransform()), move)));
}

void oxPhysControllerPureDyn::GetBodyTransform(Mat44& out, uint64_t hash) const {
    const kit::Body* b = BodyOf(hash);
    out = b ? PhysFromKit(b->GetTransform()) : kMat44Identity;
    if (!b || !system || hash == 0) return;
    int32_t body;
    uint16_t subShape;
    if (!system->FindBodyByHash(hash, body, subShape) || subShape == 0) return;
    kit::Shape* s = b->GetShape();
    if (s && s->GetType() == kit::ShapeType::kBvTree) s = s->GetWrapped();
    kit::Shape* child = s ? s->GetChild(subShape - 1) : nullptr;
    if (child && (child->GetType() == kit::ShapeType::kTransform ||
                  child->GetType() == kit::ShapeType::kConvexTransform)) {
        out = Mat44Mul(PhysFromKit(child->GetWrapperTransform()), out);
    }
}

void oxPhysControllerPureDyn::GetBodyTransformAtTime(float time, uint64_t hash, Mat44& out) const {
    const kit::Body* b = BodyOf(hash);
    if (!b) {
        out = kMat44Identity;
    } else if (time < 0) {
        out = PhysFromKit(b->GetTransform());
    } else {
        out = PhysFromKit(b->GetTransformAtTime(time));
    }
}

bool oxPhysControllerPureDyn::IsConstraintBroken(uint64_t hash) const {
    int32_t index;
    if (!system || !system->FindConstraintByHash(hash, index)) return false;
    kit::Constraint* c = system->GetConstraint(index);
    return c && c->IsBreakable() && (system->ConstraintFlags(index) & kPhysConstraintBroken);
}

bool oxPhysControllerPureDyn::AreAllConstraintsBroken() const {
    if (!system) return true;
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (c && c->IsBreakable() && !(system->ConstraintFlags(i) & kPhysConstraintBroken)) return false;
    }
    return true;
}

void oxPhysControllerPureDyn::SetConstraintBroken(uint64_t hash, bool broken) {
    int32_t index;
    if (system && system->FindConstraintByHash(hash, index)) system->SetConstraintBroken(index, broken);
}

void oxPhysControllerPureDyn::SetAllConstraintsBroken(kit::World*, bool broken) {
    if (!system) return;
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i)
        system->SetConstraintBroken(i, broken);
}

void oxPhysControllerPureDyn::SetBodyConstraintsBroken(kit::Body* body, kit::World*, bool broken) {
    if (!system || !body) return;
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (c && (c->GetBodyA() == body || c->GetBodyB() == body)) system->SetConstraintBroken(i, broken);
    }
}

void oxPhysControllerPureDyn::SetBodyConstraintsBrokenByHash(uint64_t hash, kit::World* world, bool broken) {
    SetBodyConstraintsBroken(BodyOf(hash), world, broken);
}

float oxPhysControllerPureDyn::DataThreshold(int32_t constraint) const {
    float threshold;
    std::memcpy(&threshold, system->GetConstraintData(constraint), sizeof threshold);
    return threshold;
}

void oxPhysControllerPureDyn::SetConstraintThreshold(int32_t constraint, float threshold) {
    if (kit::Constraint* c = system->GetConstraint(constraint); c && c->IsBreakable())
        c->SetBreakThreshold(threshold);
}

void oxPhysControllerPureDyn::ScaleBodyBreakThresholds(uint64_t hash, float factor) {
    kit::Body* body = BodyOf(hash);
    if (!system || !body) return;
    factor = std::clamp(factor, 0.0f, 1.0f);
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (!c || !c->IsBreakable() || (system->ConstraintFlags(i) & kPhysConstraintBroken)) continue;
        if (c->GetBodyA() == body || c->GetBodyB() == body) c->SetBreakThreshold(DataThreshold(i) * factor);
    }
}

void oxPhysControllerPureDyn::SetBreakMode(uint32_t mode) {
    if (!system || mode == breakMode || mode > 2) return;
    breakMode = mode;
    const uint8_t group = GroupByte(rootBody, 0);
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (!c || !c->IsBreakable()) continue;
        if (mode == 0) {
            SetConstraintThreshold(i, DataThreshold(i));
        } else if (mode == 1) {
            SetConstraintThreshold(i, kPhysUnbreakable);
        } else if (AcceptsConstraint(i) &&
                   (GroupByte(c->GetBodyA(), 0) == group || GroupByte(c->GetBodyB(), 0) == group)) {
            SetConstraintThreshold(i, kPhysUnbreakable);
        }
    }
    if (mode == 2) stateBits |= kPhysStateFilter;
}

void oxPhysControllerPureDyn::GetConstraintBodies(uint64_t hash, kit::Body*& first,
                                                  kit::Body*& second) const {
    first = second = nullptr;
    int32_t index;
    if (!system || !system->FindConstraintByHash(hash, index)) return;
    if (kit::Constraint* c = system->GetConstraint(index)) {
        first = c->GetBodyA();
        second = c->GetBodyB();
    }
}

void oxPhysControllerPureDyn::GetConstraintBodyHashes(uint64_t hash, uint64_t& first,
                                                      uint64_t& second) const {
    kit::Body *a, *b;
    GetConstraintBodies(hash, a, b);
    first = GetBodyHash(a);
    second = GetBodyHash(b);
}

// ---- Groups ------------------------------------------------------------------------------------------

void oxPhysControllerPureDyn::RefreshPrimaryGroups(bool force) {
    if (force || (stateBits & kPhysStatePrimaryGroups)) RefreshGroups(true);
}

void oxPhysControllerPureDyn::RefreshSecondaryGroups(bool force) {
    if (force || (stateBits & kPhysStateSecondaryGroups)) RefreshGroups(false);
}

// Bodies joined by intact piece links share a group; a union-find over the body table.
void oxPhysControllerPureDyn::RefreshGroups(bool primary) {
    if (!system) return;
    const int byte = primary ? 0 : 1;
    const int32_t count = system->GetBodyCount();
    std::vector<int32_t> parent(static_cast<size_t>(count));
    std::vector<bool> linked(static_cast<size_t>(count), false);
    for (int32_t i = 0; i < count; ++i)
        parent[static_cast<size_t>(i)] = i;
    auto find = [&](int32_t i) {
        while (parent[static_cast<size_t>(i)] != i)
            i = parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        return i;
    };
    for (kit::Body* b : Bodies()) {
        SetGroupByte(b, byte, kPhysNoGroup);
        SetGroupByte(b, 2, 0);
    }
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (!c || !AcceptsConstraint(i)) continue;
        const int32_t a = BodyIndexOf(c->GetBodyA()), b = BodyIndexOf(c->GetBodyB());
        const uint32_t flags = system->ConstraintFlags(i);
        if (!(flags & kPhysConstraintPieceLink)) {
            for (kit::Body* body : {c->GetBodyA(), c->GetBodyB()}) {
                if (body) SetGroupByte(body, 2, 1);
            }
            continue;
        }
        if (a < 0 || b < 0) continue;
        linked[static_cast<size_t>(a)] = linked[static_cast<size_t>(b)] = true;
        if (!(flags & kPhysConstraintBroken)) parent[static_cast<size_t>(find(a))] = find(b);
    }
    // Number the groups in body order; a piece with only broken links is a group of its own.
    std::vector<int32_t> number(static_cast<size_t>(count), -1);
    int32_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!linked[static_cast<size_t>(i)]) continue;
        const int32_t root = find(i);
        if (number[static_cast<size_t>(root)] < 0) number[static_cast<size_t>(root)] = next++;
        if (kit::Body* b = system->GetBody(i); b && number[static_cast<size_t>(root)] < kPhysNoGroup) {
            SetGroupByte(b, byte, static_cast<uint8_t>(number[static_cast<size_t>(root)]));
        }
    }
    stateBits &= ~(primary ? kPhysStatePrimaryGroups : kPhysStateSecondaryGroups);
}

uint8_t oxPhysControllerPureDyn::GetBodyPrimaryGroup(uint64_t hash) const {
    return GroupByte(BodyOf(hash), 0);
}

uint8_t oxPhysControllerPureDyn::GetBodySecondaryGroup(uint64_t hash) const {
    return GroupByte(BodyOf(hash), 1);
}

void oxPhysControllerPureDyn::SplitAtBrokenConstraints() {
    RefreshPrimaryGroups(true);
    RefreshSecondaryGroups(true);
    stateBits |= kPhysStateGroupsToFilter;
}

// ---- Activity, damping, state listeners --------------------------------------------------------------

bool oxPhysControllerPureDyn::IsAnyBodyActive() const {
    for (kit::Body* b : Bodies()) {
        if (b->IsActive()) return true;
    }
    return false;
}

void oxPhysControllerPureDyn::PlaceHierarchyNodes(CHierarchyLink& link) {
    link.physData = dynamic_cast<oxPhysData*>(system);
    if (!link.physData) return;
    const int32_t count = system->GetBodyCount();
    for (int32_t i = 0; i < count; ++i) {
        kit::Body* body = system->GetBody(i);
        if (!body || !link.ResolveByObject(body)) continue;
        const uint64_t hash = system->GetBodyHash(i);
        const uint32_t motion = body->GetMotionType();
        if (motion != kit::kMotionKeyframed && motion != kit::kMotionFixed && body->IsActive()) {
            Mat44 world;
            GetBodyTransform(world, hash);
            link.SetLocalMatrix(world);
            link.SetNodeFlag();
        } else {
            link.ClearNodeFlag();
            Mat44 world;
            SetBodyTransform(link.GetWorldMatrix(world), hash, 0);
        }
    }
}

bool oxPhysControllerPureDyn::IsBodyActive(uint64_t hash) const {
    const kit::Body* b = BodyOf(hash);
    return b && b->IsActive();
}

void oxPhysControllerPureDyn::SetBodiesDamping(float linear, float angular) {
    for (kit::Body* b : Bodies()) {
        if (linear >= 0) b->SetLinearDamping(linear);
        if (angular >= 0) b->SetAngularDamping(angular);
    }
}

void oxPhysControllerPureDyn::SetBodiesMaxVelocities(float linear, float angular) {
    for (kit::Body* b : Bodies()) {
        if (linear > 0) b->SetMaxLinearSpeed(linear);
        if (angular > 0) b->SetMaxAngularSpeed(angular);
    }
}

bool oxPhysControllerPureDyn::AddStateListener(oxPhysControllerListener* listener) {
    if (!listener) return false;
    for (oxPhysControllerListener*& slot : stateListeners) {
        if (!slot) {
            slot = listener;
            return true;
        }
    }
    return false;
}

void oxPhysControllerPureDyn::RemoveStateListener(oxPhysControllerListener* listener) {
    if (!listener) return;
    for (oxPhysControllerListener*& slot : stateListeners) {
        if (slot == listener) slot = nullptr;
    }
}

void oxPhysControllerPureDyn::NotifyListeners(uint32_t event) {
    for (oxPhysControllerListener* l : stateListeners) {
        if (l) l->OnControllerEvent(this, event);
    }
}

// ---- Free helpers ------------------------------------------------------------------------------------

void PhysComputeVelocityToTargetB(const Vec4& pivot, const Vec4& targetPosition, const Quat& targetRotation,
                                  const Mat44& current, float time, Vec4* linear, Vec4* angular) {
    Mat44 target = Mat44FromQuat(targetRotation);
    target.r[3] = {targetPosition.x, targetPosition.y, targetPosition.z, 1};
    PhysComputeVelocityToTarget(pivot, target, current, time, linear, angular);
}

void PhysDriveBodiesToTransform(oxPhysControllerPureDyn& controller, const Mat44& delta, float step,
                                uint32_t mode, uint64_t hash) {
    if (!(step > 0)) return;
    for (kit::Body* b : controller.Select(hash, mode)) {
        const Mat44 current = PhysFromKit(b->GetTransform());
        const Mat44 target = Mat44Mul(current, delta);
        // The centre of mass, in the body's own frame, is the pivot.
        const Vec4 pivot = PhysFromKit(b->GetCenterOfMassLocal(), 1);
        Vec4 linear, angular;
        PhysComputeVelocityToTarget(pivot, target, current, step, &linear, &angular);
        b->Activate();
        if (Valid(linear)) b->SetLinearVelocity(PhysToKit(linear));
        if (Valid(angular)) b->SetAngularVelocity(PhysToKit(angular));
    }
}

void PhysPushToVelocity(oxPhysControllerPureDyn& controller, const Vec4& target) {
    kit::Body* b = controller.rootBody;
    if (!b) return;
    const kit::Vector4 v = b->GetLinearVelocity();
    const float vy = v.y < 0 ? 0.0f : v.y;
    const float m = b->GetMass();
    const Vec4 impulse{(target.x - v.x) * m, (target.y - vy) * m, (target.z - v.z) * m, 0};
    if (!Valid(impulse)) return;
    b->Activate();
    b->ApplyLinearImpulse(PhysToKit(impulse));
}

void PhysPointVelocity(const Vec4& pivot, const Vec4& point, const Vec4& linear, const Vec4& angular,
                       Vec4& out) {
    const Vec4 r{point.x - pivot.x, point.y - pivot.y, point.z - pivot.z, 0};
    out = {linear.x, linear.y, linear.z, 0};
    const float rl = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    const float al = std::sqrt(angular.x * angular.x + angular.y * angular.y + angular.z * angular.z);
    if (rl <= kEps1 || al <= kEps1) return;
    out.x += angular.y * r.z - angular.z * r.y;
    out.y += angular.z * r.x - angular.x * r.z;
    out.z += angular.x * r.y - angular.y * r.x;
}

void PhysImpulseResponse(const oxPhysImpulseBody& body, const Vec4& impulse, const Vec4& point, Vec4* linear,
                         Vec4* angular) {
    if (linear)
        *linear = {impulse.x * body.inverseMass, impulse.y * body.inverseMass, impulse.z * body.inverseMass,
                   0};
    if (angular) {
        const Vec4 r{point.x - body.center.x, point.y - body.center.y, point.z - body.center.z, 0};
        const Vec4 t{r.y * impulse.z - r.z * impulse.y, r.z * impulse.x - r.x * impulse.z,
                     r.x * impulse.y - r.y * impulse.x, 0};
        const Vec4* i = body.inverseInertia;
        *angular = {i[0].x * t.x + i[0].y * t.y + i[0].z * t.z, i[1].x * t.x + i[1].y * t.y + i[1].z * t.z,
                    i[2].x * t.x + i[2].y * t.y + i[2].z * t.z, 0};
    }
}
