/*
 * Ties a rope to the hero by way of an anchor body that follows the controller. AttachRope
 * prepares the anchor and fastens the link, Update drives the anchor in phase 0, and ReleaseRope
 * undoes the attachment, also from Detach and when the rope refuses. The anchor and link pointers
 * mark what is held, so a second release finds neither to undo.
 */
#include "game/hero/carry/carry_controller_r.h"

#include "engine/physics/oxphys.h"
#include "game/hero/carry/carry_rope_link.h"
#include "game/hero/entity/hero_entity.h"
#include "game/physics/character/character_services.h"

namespace {

constexpr uint32_t kCarryRopeAnchorLayer = 1;

}  // namespace

void CCarryPhysControllerR::SetCarryTarget(CEntity* entity, const CHandlingMethod* method) {
    CCarryPhysController::SetCarryTarget(entity, method);
    carriedController = entity ? entity->body : nullptr;
}

bool CCarryPhysControllerR::CollectContacts(CCarryContactFilter& filter, float dt) {
    (void)dt;
    contactCount = 0;
    filter.deepestPenetration = 0.0f;
    return false;
}

Mat44 CCarryPhysControllerR::AnchorTarget() const {
    Mat44 transform;
    GetTransform(transform);
    const Mat44 shapeFrame = GetShapeSlot(GetActiveShapeIndex()).offset;
    // Takes the active shape's own offset back out: without rotation, a transform at height 2.9
    // and an offset of 0.9 put the anchor at 2.0.
    return Mat44Mul(Mat44InverseRigid(shapeFrame), transform);
}

void CCarryPhysControllerR::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    // The base step goes first here, so the anchor below aims at a transform read after it. The
    // carry step then runs without asking CarryStepEnabled.
    CCharacterPhysController::Update(phase, step, extra);
    if (phase != 0) return;
    if (ICarryBehavior* behavior = RunningCarry()) {
        const VoskarEntity* hero = Hero();
        behavior->CarryStep(step, extra, hero ? hero->GetPrimaryMoveDirection() : Vec4{0, 0, 0, 0},
                            hero ? hero->GetPrimaryMoveMagnitude() : 0.0f);
    }
    if (anchor) DriveControllerToTransform(*anchor, AnchorTarget(), step.stepTime, true, 0);
}

bool CCarryPhysControllerR::AttachRope(void* link, float length) {
    // An earlier rope is let go even if this call then fails. This also gives the anchor its own
    // layer back before anchorLayer is read below; otherwise layer 1 could be saved as the one to
    // restore.
    ReleaseRope();
    ICarryRopeLinks* ropes = CarryRopeLinks();
    VoskarEntity* hero = Hero();
    if (!ropes || !hero || !link) return false;
    oxPhysController* held = ropes->HeroRopeAnchor(*hero);
    if (!held) {
        g_oxPhys.Error("Carry rope: the hero has no rope anchor to fasten the rope to\n");
        return false;
    }
    // Both are recorded before the rope can refuse, because ReleaseRope undoes only what these
    // pointers name.
    ropeLink = link;
    anchor = held;
    anchorLayer = anchor->GetCollisionLayer();
    Mat44 transform;
    GetTransform(transform);
    anchor->SetTransform(transform);
    anchor->SetCollisionLayer(kCarryRopeAnchorLayer);
    anchor->SetMotionType(kPhysMotionKeyframed);
    kit::World* world = ManagerWorld();
    if (world && !anchor->IsInWorld(world)) anchor->AddToWorld(world);
    Mat44 bone = transform;
    if (const ICarryBehavior* behavior = RunningCarry())
        if (!behavior->CarryBoneWorldMatrix(bone)) bone = transform;
    if (!ropes->AttachToBody(link, *anchor, bone, length)) {
        ReleaseRope();
        return false;
    }
    return true;
}

void CCarryPhysControllerR::ReleaseRope() {
    if (anchor) {
        anchor->SetCollisionLayer(anchorLayer);
        anchor->RestoreMotionType();
        kit::World* world = ManagerWorld();
        if (world && anchor->IsInWorld(world)) anchor->RemoveFromWorld(world);
        anchor = nullptr;
    }
    if (ropeLink) {
        if (ICarryRopeLinks* ropes = CarryRopeLinks()) ropes->Detach(ropeLink);
        ropeLink = nullptr;
    }
    carriedController = nullptr;
}

void CCarryPhysControllerR::Detach() {
    ReleaseRope();
    CCarryPhysController::Detach();
}
