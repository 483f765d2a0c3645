#include "game/physics/entities/entity_phys_controller.h"

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/queries/phys_query.h"
#include "game/objects/shared_records.h"

namespace {

constexpr float kPieceGroundRayHeight = 10.0f;
constexpr float kPieceGroundRayLength = 100.0f;

// The layer every body of an entity's controller starts on: the mode table's first value for key 1.
uint32_t EntityBodyLayer() {
    return static_cast<uint32_t>(LookupModeTable(1, false)) & 0x1F;
}

bool NamesBody(const oxPhysData& data, uint64_t key) {
    if (!IsNameSet(key)) return false;
    for (const oxPhysDataIndexEntry& e : data.bodies.index)
        if (IsSameName64(e.name, key)) return true;
    return false;
}

}  // namespace

bool IsBreakableData(const oxPhysData& data) {
    if (!oxPhysControllerBreakable::IsDataCompatible(&data)) return false;
    bool counted = false;
    for (const oxPhysDataRecord& record : data.constraints.records) {
        if ((record.flags & kBreakRecordLink) && (record.flags & kBreakRecordNotCounted)) return false;
        counted = counted || (record.flags & kBreakRecordLink);
    }
    return counted;
}

oxPhysBreakableDesc MakeBreakableDesc(const CPhysBodyDesc& desc) {
    oxPhysBreakableDesc out;
    out.linearDamping = desc.linearDamping;
    out.angularDamping = desc.angularDamping;
    out.highCollisionMinLinearSpeed = desc.highCollisionMinLinearSpeed;
    out.highCollisionMinAngularSpeed = desc.highCollisionMinAngularSpeed;
    out.flotationCoefficient = desc.flotationCoefficient;
    out.stiffness = 0.5f;
    out.tolerance = 0.05f;
    out.progressive = 0;
    const auto* breakable = dynamic_cast<const CPhysBreakableBodyDesc*>(&desc);
    if (!breakable) return out;
    out.providerKind = breakable->convexity >= 0 && breakable->convexity <= 2
                           ? static_cast<uint32_t>(breakable->convexity)
                           : 2;
    const int32_t mode = breakable->progressiveBreakage;
    if (mode != 0) {
        out.stiffness = breakable->resistance;
        out.tolerance = breakable->maxDeformation;
    }
    out.progressive = mode >= 1 && mode <= 3 ? 1 : mode == 4 ? 2 : 0;
    return out;
}

uint64_t SelectRootPiece(const CPhysBodyDesc& desc, const oxPhysData& data) {
    if (NamesBody(data, desc.controlled)) return desc.controlled;
    if (NamesBody(data, desc.controlledBone)) return desc.controlledBone;
    return 0;
}

CEntityPhysController::~CEntityPhysController() {
    CEntityPhysController::Detach();
}

bool CEntityPhysController::SetUp(const CPhysBodyDesc& desc, oxPhysData* data, oxPhysPrimitive* primitive,
                                  const Mat44& start, const char* entityName) {
    name_ = entityName ? entityName : "";
    const uint32_t layer = EntityBodyLayer();
    oxPhysAttachParams params;
    params.linearDamping = desc.linearDamping;
    params.angularDamping = desc.angularDamping;
    params.buoyancy = desc.flotationCoefficient;
    bool made = false;
    if (data && IsBreakableData(*data)) {
        made = Create(data, SelectRootPiece(desc, *data), MakeBreakableDesc(desc));
        if (made) SetPieceLayer(layer, 0, 1);
    } else if (data) {
        const uint64_t root = SelectRootPiece(desc, *data);
        made = AttachToSystem(data, root ? &root : nullptr, params);
        if (made) SetBodyCollisionLayer(layer, 0, 1);
    } else if (primitive && (primitive->shape || primitive->CreateShape()) && primitive->shape) {
        kit::BodyInfo info;
        info.shape = primitive->shape;
        info.transform = PhysToKit(start);
        info.mass = primitive->mass;
        info.motionType = primitive->mass > 0 ? kit::kMotionDynamic : kit::kMotionFixed;
        const kit::MassProperties& mass = primitive->massProperties;
        if (primitive->mass > 0 && mass.mass > 0) {
            info.centerOfMass = mass.centerOfMass;
            info.inertia = {mass.inertia[0].x, mass.inertia[1].y, mass.inertia[2].z, 0};
        }
        info.filterInfo = layer;
        ownBody = kit::Body::Create(info);
        if (ownBody) {
            ownBody->SetProperty(kPhysPropertyController, 0);
            made = AttachToBody(ownBody, params);
            // Its entity puts it into the world when it is activated.
            if (made) flags |= kPhysOutOfWorld;
        }
    }
    if (!made) {
        g_oxPhys.Error("Entity %s: its body descriptor makes no body\n", name_);
        return false;
    }
    const uint32_t damping = static_cast<uint32_t>(desc.carryDamping * 65535.0f) & 0xFFFF;
    dampingWord = damping | (static_cast<uint32_t>(desc.config) << 16);
    return true;
}

bool CEntityPhysController::WantsEvents(uint32_t mask) const {
    if (mask & kPhysLinkBroken) return true;
    if ((mask & kPhysEventContactAccepted) && motionModeWord != 1) return true;
    return (listenerMask & mask) == mask;
}

void CEntityPhysController::Detach() {
    const bool breakable = Data() != nullptr;
    if (breakable) {
        oxPhysControllerBreakable::Detach();
    } else {
        if (ownBody && ownBody->GetWorld()) ownBody->GetWorld()->RemoveBody(ownBody);
        oxPhysControllerPureDyn::Detach();
    }
    if (ownBody) ownBody->RemoveReference();
    ownBody = nullptr;
}

void CEntityPhysController::OnLinkSettled(const oxPhysDataRecord& record) {
    g_oxPhys.Message("Breakable %s: link 0x%016llX broken, %d bodies\n", name_,
                     static_cast<unsigned long long>(record.name), BodyCount());
}

void CEntityPhysController::OnLinkStressed(const oxPhysDataRecord& record) {
    g_oxPhys.Message("Breakable %s: link 0x%016llX bends\n", name_,
                     static_cast<unsigned long long>(record.name));
}

void CEntityPhysController::OnLinkHealed(const oxPhysDataRecord& record) {
    g_oxPhys.Message("Breakable %s: link 0x%016llX holds again\n", name_,
                     static_cast<unsigned long long>(record.name));
}

void CEntityPhysController::ReportGameEnd() const {
    // A system kept out of the world (a copy for another chapter) has no pieces anyone saw.
    if (!Data() || (flags & kPhysOutOfWorld)) return;
    for (int32_t i = 0; i < PieceCount(); ++i) {
        if (!Piece(i).body) continue;  // the anchor
        const Vec4 p = GetPieceTransform(i).r[3];
        const auto key = static_cast<unsigned long long>(PieceKey(i));
        // The ground under it: the first static world body a ray from 10 m above meets.
        CPhysicsRay ray;
        ray.origin = {p.x, p.y + kPieceGroundRayHeight, p.z, 1.0f};
        ray.direction = {0, -1, 0, 0};
        ray.length = kPieceGroundRayLength;
        CQueryResult ground;
        if (ray.CastWithFilterFlags(&ground, kPhysFilterStatic))
            g_oxPhys.Message("Breakable %s: piece 0x%016llX at (%.2f, %.2f, %.2f) at game end, ground %.2f\n",
                             name_, key, p.x, p.y, p.z, ground.position.y);
        else
            g_oxPhys.Message("Breakable %s: piece 0x%016llX at (%.2f, %.2f, %.2f) at game end, no ground\n",
                             name_, key, p.x, p.y, p.z);
    }
}

float CEntityPhysController::GetBodyValue(uint64_t name, uint32_t selector) const {
    if (!Data()) return oxPhysControllerBreakable::GetBodyValue(name, selector);
    if (selector == 0) {
        const int32_t piece = FindPieceIndex(name);
        return piece < 0 ? 0.0f : Piece(piece).mass;
    }
    if (selector == 3) {
        const kit::Body* body = Data()->GetObjectByHash(name);
        const float inverse = body ? body->GetInverseMass() : 0.0f;
        return inverse != 0.0f ? 1.0f / inverse : 0.0f;
    }
    return oxPhysControllerBreakable::GetBodyValue(name, selector);
}

void CEntityPhysController::GetBodyPosition(Vec4& out, uint64_t name, uint32_t selector) const {
    if (!Data()) {
        oxPhysControllerBreakable::GetBodyPosition(out, name, selector);
        return;
    }
    out = {0, 0, 0, 1};
    if (selector == 0) {
        const int32_t piece = FindPieceIndex(name);
        if (piece >= 0) {
            const Vec4& c = Piece(piece).centreOfMass;
            out = {c.x, c.y, c.z, 1.0f};
        }
        return;
    }
    if (selector == 3) {
        if (const kit::Body* body = Data()->GetObjectByHash(name)) out = PhysFromKit(body->GetPosition(), 1);
        return;
    }
    oxPhysControllerBreakable::GetBodyPosition(out, name, selector);
}

void CEntityPhysController::ApplyToBody(uint64_t name, oxPhysRigidBodyState& out) const {
    if (!Data()) {
        oxPhysControllerBreakable::ApplyToBody(name, out);
        return;
    }
    const int32_t piece = name == 0 ? RootPiece() : FindPieceIndex(name);
    if (const kit::Body* body = GetPieceBody(piece)) PhysReadRigidBodyState(*body, out);
}

bool CEntityPhysController::GetBodyInitialState(uint64_t name, oxPhysBodyInitState& out) const {
    if (!Data()) return oxPhysControllerBreakable::GetBodyInitialState(name, out);
    const int32_t piece = FindPieceIndex(name == 0 ? PieceKey(RootPiece()) : name);
    if (piece < 0 || !Piece(piece).initState) return false;
    out = *Piece(piece).initState;
    return true;
}
