/*
 * Moves the hero while he drags a body, gathering obstacles with one sphere around the held parts.
 * In phase 0 Update marks the sphere stale, lets the running behaviour set the wanted velocity,
 * solves that against the contacts and sets the result ahead of the base step. UpdateReference
 * measures the sphere once and reuses it until the next phase 0; the contact query and
 * IsInsideReference both read the same referencePoint. CreateReferenceSphere has to run first,
 * since no contacts are gathered without the sphere.
 */
#include "game/hero/carry/carry_controller_c.h"

#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/entity/hero_entity.h"

CCarryPhysControllerC::~CCarryPhysControllerC() {
    ReleaseReferenceSphere();
}

void CCarryPhysControllerC::CreateReferenceSphere() {
    if (referenceSphere) return;
    referenceSphere = kit::CreateSphere(0.0f);
    query.SetShape(referenceSphere);
    query.length = 0.0f;
    referencePoint = {0, 0, 0, 0};
    referenceSet = 0;
}

// The query lets go of the shape before the controller drops the reference it got from
// CreateSphere. A second call finds a null pointer and has nothing left to drop.
void CCarryPhysControllerC::ReleaseReferenceSphere() {
    query.SetShape(nullptr);
    if (referenceSphere) referenceSphere->RemoveReference();
    referenceSphere = nullptr;
    referenceSet = 0;
}

bool CCarryPhysControllerC::UpdateReference() {
    if (!referenceSphere) return false;
    oxPhysController* body = CarriedController();
    if (!body || !PhysControllerPassesType(body, 0)) return false;
    const auto* rigid = dynamic_cast<const oxPhysControllerPureDyn*>(body);
    if (!rigid) return false;
    // The checks above run on every call, so a carried body that is gone gives false even when the
    // sphere was already set in this step.
    if (referenceSet) return true;
    const uint64_t held = carryData ? carryData->heldBody : 0;
    Vec4 centre;
    float radius;
    if (carryData && carryData->overloadedType == kDraggedByFeet) {
        Vec4 a, b;
        rigid->GetBodyPosition(a, held, 0);
        rigid->GetBodyPosition(b, carryData->heldBody2, 0);
        centre = {0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z), 1};
        const Vec4 d = Vec4SubXYZ(b, a);
        // Parts 0.6 apart give 0.3 + 0.1 = 0.4, so the sphere reaches 0.1 past both part
        // positions.
        radius = 0.5f * std::sqrt(Vec4DotXYZ(d, d)) + kFeetRadiusPad;
    } else {
        rigid->GetBodyPosition(centre, held, 0);
        Vec4 lo, hi;
        Mat44 at;
        rigid->GetBodyBounds(held, 0, lo, hi, at);
        radius = 0.0f;
        // Inverted bounds leave the radius at 0, a bare point. Half extents of 0.3, 0.4 and 0 have
        // a length of 0.5, giving 0.8 * 0.5 = 0.4.
        if (lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) {
            const Vec4 half{0.5f * (hi.x - lo.x), 0.5f * (hi.y - lo.y), 0.5f * (hi.z - lo.z), 0};
            radius = kPartRadiusShare * std::sqrt(Vec4DotXYZ(half, half));
        }
    }
    referencePoint = {centre.x, centre.y, centre.z, radius};
    referenceSphere->SetSphereRadius(radius);
    referenceSet = 1;
    return true;
}

bool CCarryPhysControllerC::IsInsideReference(const Vec4& point) const {
    const float dx = point.x - referencePoint.x;
    const float dy = point.y - referencePoint.y;
    const float dz = point.z - referencePoint.z;
    return dx * dx + dy * dy + dz * dz <= referencePoint.w * referencePoint.w;
}

bool CCarryPhysControllerC::CollectContacts(CCarryContactFilter& filter, float dt) {
    (void)dt;
    contactCount = 0;
    filter.deepestPenetration = 0.0f;
    if (!UpdateReference()) return false;
    query.SetTransform(Mat44SetTranslation({referencePoint.x, referencePoint.y, referencePoint.z, 1}));
    return CollectWithQuery(query, filter);
}

void CCarryPhysControllerC::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (phase == 0) {
        referenceSet = 0;
        ICarryBehavior* behavior = Carried() ? RunningCarry() : nullptr;
        if (behavior && behavior->CarryStepEnabled()) {
            const VoskarEntity* hero = Hero();
            behavior->CarryStep(step, extra, hero ? hero->GetPrimaryMoveDirection() : Vec4{0, 0, 0, 0},
                                hero ? hero->GetPrimaryMoveMagnitude() : 0.0f);
            CCarryContactFilter filter;
            PrepareFilter(filter, behavior);
            Vec4 solved;
            SolveMove(requestedVelocity, filter, step.stepTime, solved);
            SetLinearVelocity(solved);
        }
    }
    CCharacterPhysController::Update(phase, step, extra);
}
