/*
 * Moves the hero while he handles a heavy body, probing for contacts with a box cut to the held
 * part and damping the carried body harder. TakeOver saves and raises the damping and builds the
 * box; HandBack undoes both, so the two must pair up. In between, phase 0 of Update runs the
 * behaviour's carry step ahead of the base step, and CollectContacts places the box on the frame
 * the behaviour supplies.
 */
#include "game/hero/carry/carry_controller_h.h"

#include <algorithm>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/entity/hero_entity.h"

CCarryPhysControllerH::~CCarryPhysControllerH() {
    ReleaseQuery();
}

oxPhysControllerPureDyn* CCarryPhysControllerH::CarriedRigid() const {
    oxPhysController* body = CarriedController();
    if (!body || !PhysControllerPassesType(body, 0)) return nullptr;
    return dynamic_cast<oxPhysControllerPureDyn*>(body);
}

void CCarryPhysControllerH::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (phase == 0 && Carried()) {
        ICarryBehavior* behavior = RunningCarry();
        if (behavior && behavior->CarryStepEnabled()) {
            const VoskarEntity* hero = Hero();
            behavior->CarryStep(step, extra, hero ? hero->GetPrimaryMoveDirection() : Vec4{0, 0, 0, 0},
                                hero ? hero->GetPrimaryMoveMagnitude() : 0.0f);
        }
    }
    CCharacterPhysController::Update(phase, step, extra);
}

void CCarryPhysControllerH::TakeOver() {
    const bool wasCurrent = IsActive();
    CCarryPhysController::TakeOver();
    // Only a real change of controller goes on. On a repeated call the damping is already raised:
    // reading it again would save 0.99 in place of, say, 0.1, and HandBack could not give 0.1
    // back.
    if (wasCurrent || !IsActive()) return;
    oxPhysControllerPureDyn* body = CarriedRigid();
    if (!body || !carryData) return;
    const kit::Body* part = body->BodyOf(carryData->heldBody);
    if (!part) part = body->rootBody;
    if (part) {
        savedLinearDamping = part->GetLinearDamping();
        savedAngularDamping = part->GetAngularDamping();
        dampingSaved = 1;
    }
    RaiseCarriedDamping();
    MakeQuery(*body);
}

void CCarryPhysControllerH::HandBack() {
    // Tested before the base call, which ends this controller's turn; afterwards IsActive would be
    // false and the damping would stay raised.
    if (IsActive()) {
        RestoreCarriedDamping();
        ReleaseQuery();
        dampingSaved = 0;
    }
    CCarryPhysController::HandBack();
}

// The larger value wins, so saved values of 0.1 and 0.95 become 0.99 and 0.95. The saved pair is
// kept, so raising and restoring can alternate within one carry.
void CCarryPhysControllerH::RaiseCarriedDamping() {
    if (!dampingSaved) return;
    if (oxPhysControllerPureDyn* body = CarriedRigid())
        body->SetBodiesDamping(std::max(savedLinearDamping, kRaisedLinearDamping),
                               std::max(savedAngularDamping, kRaisedAngularDamping));
}

void CCarryPhysControllerH::RestoreCarriedDamping() {
    if (!dampingSaved) return;
    if (oxPhysControllerPureDyn* body = CarriedRigid())
        body->SetBodiesDamping(savedLinearDamping, savedAngularDamping);
}

void CCarryPhysControllerH::MakeQuery(const oxPhysControllerPureDyn& body) {
    ReleaseQuery();
    const kit::Body* part = body.BodyOf(carryData ? carryData->heldBody : 0);
    if (!part) part = body.rootBody;
    const kit::Shape* shape = part ? part->GetShape() : nullptr;
    if (!shape) return;
    // The part's bounds in its own frame: the box's corners there, its centre the query's offset on it.
    kit::Vector4 lo, hi;
    shape->GetAabb(kit::Transform(), lo, hi);
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return;
    const kit::Vector4 half{0.5f * (hi.x - lo.x), 0.5f * (hi.y - lo.y), 0.5f * (hi.z - lo.z), 0};
    kit::Shape* box = kit::CreateBox(half, kQueryConvexRadius);
    if (!box) return;
    query.SetShape(box);
    // The query keeps the box alive from here on, so ReleaseQuery only has to clear the query's
    // shape.
    box->RemoveReference();
    query.length = 0.0f;
    queryFrame = Mat44SetTranslation({0.5f * (hi.x + lo.x), 0.5f * (hi.y + lo.y), 0.5f * (hi.z + lo.z), 1});
}

void CCarryPhysControllerH::ReleaseQuery() {
    // The collectors hold nothing between collections (they fill the thread's records only while one runs).
    query.SetShape(nullptr);
    queryFrame = kMat44Identity;
}

bool CCarryPhysControllerH::CollectContacts(CCarryContactFilter& filter, float dt) {
    (void)dt;
    contactCount = 0;
    filter.deepestPenetration = 0.0f;
    if (!query.GetShape()) return false;
    Mat44 frame = kMat44Identity;
    if (const ICarryBehavior* behavior = RunningCarry())
        if (!behavior->CarryAlignedFrame(frame)) frame = kMat44Identity;
    // The centre offset applies first and the carry frame second, so the offset turns with the
    // frame. Swapped, it would stay along the world axes.
    query.SetTransform(Mat44Mul(queryFrame, frame));
    return CollectWithQuery(query, filter);
}
