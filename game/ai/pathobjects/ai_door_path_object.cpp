/*
 * Runs the crossing of a door as a small state machine that advances by at most one state per
 * Traverse call. The first Traverse on a free, usable door claims it and fixes the entry and exit
 * points for that crossing. RefusesEntity is the common gate: Traverse and Update free the door
 * when it turns against the user. LinkCost and GetEntryPoint only answer the path search and leave
 * the door's state alone.
 */
#include "game/ai/pathobjects/ai_door_path_object.h"

#include <algorithm>
#include <cmath>

namespace {

using Kaim::CVec3;

float Distance(const CVec3& a, const CVec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// Along the ground: y is up.
float FlatDistance(const CVec3& a, const CVec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// Geometry alone does not make the door usable; it must be attached as well. A crossing already
// begun keeps the points it copied when the door was taken.
void CAiDoorPathObject::SetGeometry(const CVec3& position, float radius, const CVec3& edgeA,
                                    const CVec3& edgeB, const CVec3& sideA, const CVec3& sideAFacing,
                                    const CVec3& sideB, const CVec3& sideBFacing) {
    position_ = position;
    radius_ = radius;
    edge_[0] = edgeA;
    edge_[1] = edgeB;
    side_[0] = sideA;
    side_[1] = sideB;
    facing_[0] = sideAFacing;
    facing_[1] = sideBFacing;
    hasGeometry_ = true;
}

// Picks the nearer edge end first, then the side nearer to that end. With ends at x = 0 and 10,
// sides at 4 and 6 and the creature at 1, it enters at 4 and leaves at 6.
void CAiDoorPathObject::TakeDoor(const CAiDoorEntityView& entity) {
    state_ = kStart;
    user_ = entity.entity;
    userGameEntity_ = entity.gameEntity;
    // Ties go to the second end and to side B.
    const bool firstNearer = Distance(entity.position, edge_[0]) < Distance(entity.position, edge_[1]);
    entrySidePoint_ = firstNearer ? edge_[0] : edge_[1];
    exitSidePoint_ = firstNearer ? edge_[1] : edge_[0];
    const bool aEntry = Distance(side_[0], entrySidePoint_) < Distance(side_[1], entrySidePoint_);
    entryPoint_ = aEntry ? side_[0] : side_[1];
    entryFacing_ = aEntry ? facing_[0] : facing_[1];
    exitPoint_ = aEntry ? side_[1] : side_[0];
}

bool CAiDoorPathObject::Reaches(const CVec3& point) const {
    if (!Usable()) return false;
    // With ends 1 and 2 away and a radius of 0.5, r is 2 and the reach is 6.3, the limit included.
    const float r = std::max({Distance(position_, edge_[0]), Distance(position_, edge_[1]), radius_});
    return Distance(point, position_) <= (r + 0.1f) * 3.0f;
}

// A blocked fire line refuses everyone. The current user is then checked again for distance,
// permission and restriction, so it can lose the door halfway; anyone else is refused while the
// door is held. On a free door only the fire line and the base refusal decide.
bool CAiDoorPathObject::RefusesEntity(const CAiDoorEntityView& entity) const {
    if (!entity.fireFreeToGoal) return true;
    if (user_ && entity.entity == user_) {
        const float r =
            std::max({Distance(position_, entrySidePoint_), Distance(position_, exitSidePoint_), radius_});
        if (Distance(entity.position, position_) > (r + 0.1f) * 3.0f) return true;
        if (!entity.hasOpening || entity.permission2 == 0) return true;
        if (restrictedTo && restrictedTo != userGameEntity_) return true;
    }
    if (user_ && entity.entity != user_) return true;
    return entity.baseRefuses;
}

// Writes accident only when it answers true, so the caller must initialise it.
bool CAiDoorPathObject::LetsThrough(const CAiDoorEntityView& entity, bool& accident) const {
    if (RefusesEntity(entity)) {
        accident = true;
        return true;
    }
    return false;
}

bool CAiDoorPathObject::Traverse(const CAiDoorEntityView& entity, const CVec3& nextPoint,
                                 CAiDoorStepOut& out) {
    out = CAiDoorStepOut{};
    bool result = false;
    // Claiming comes before the refusal check, so a refused newcomer takes and loses the door
    // within one call and is told to re-plan.
    if (!user_ && Usable()) TakeDoor(entity);
    if (user_ == entity.entity && RefusesEntity(entity)) {
        Free();
        out.replan = true;
    }
    // Also reached by a user that was just freed above: it gets a waiting target together with the
    // re-plan request.
    if (user_ != entity.entity) {
        // Wait at the near end of the door's edge (the first end on a tie).
        if (Usable())
            out.target = Distance(entity.position, edge_[0]) <= Distance(entity.position, edge_[1])
                             ? edge_[0]
                             : edge_[1];
        else
            out.target = nextPoint;
        return false;
    }
    switch (state_) {
        case kStart:
            out.target = entryPoint_;
            state_ = kApproach;
            result = true;
            break;
        case kApproach: {
            out.target = entryPoint_;
            // Height is ignored, because the position is the body's middle and the entry point
            // need not be at that height. The limit itself does not count as arrived.
            if (FlatDistance(entity.position, entryPoint_) >= entity.arrivalRadius) break;
            // Face the door: a point one unit along the entry frame's third axis, kept flat.
            CVec3 axis = entryFacing_;
            axis.y = 0.0f;
            const float len = std::sqrt(axis.x * axis.x + axis.z * axis.z);
            // A purely vertical axis has no flat length; skipping the division leaves the entry
            // point itself as the orientation target.
            if (len > 0.0f) {
                axis.x /= len;
                axis.z /= len;
            }
            out.orientRequested = true;
            out.orientTolerance = kFacingTolerance;
            out.orientTarget = CVec3{entryPoint_.x + axis.x, entryPoint_.y, entryPoint_.z + axis.z};
            if (!entity.oriented) break;
            // Under forceThrough the opening is requested one state early, unless one is already
            // under way.
            if (forceThrough && entity.hasOpening && entity.permission1 == 0 && entity.actionHasOpen &&
                ownerIsDoorActor_)
                out.openRequested = true;
            state_ = kOpen;
            result = true;
            break;
        }
        case kOpen:
            out.target = entryPoint_;
            if (openForUser) {
                // Even when the game reports the door open, the user stands until its own opening
                // action has ended.
                const bool openingUnderWay = entity.hasOpening && entity.permission2 && entity.permission1;
                if (!openingUnderWay) state_ = kCross;
            } else if (entity.actionHasOpen && ownerIsDoorActor_) {
                // Repeated on every step until the game sets openForUser; if the owner is no door
                // actor, the user simply waits.
                out.openRequested = true;
            }
            result = true;
            break;
        case kCross:
            out.target = exitPoint_;
            // The exit is accepted within 0.1 along the ground, or at once under forceThrough. The
            // crossing is reported as done only by the next call, which also frees the door.
            if (forceThrough || FlatDistance(entity.position, exitPoint_) < kExitReach) {
                out.target = nextPoint;
                state_ = kDone;
            }
            break;
        default:
            out.target = nextPoint;
            out.done = true;
            Free();
            break;
    }
    return result;
}

// Scales the incoming cost and leaves it untouched when the link is impassable. A plain cost of 2
// becomes 128 if another creature holds the door, and 2.6 for the user once the door is open for
// it. The two factors never combine for a real user.
bool CAiDoorPathObject::LinkCost(const CAiDoorEntityView& entity, float& cost) const {
    if (restrictedTo && entity.gameEntity && entity.gameEntity != restrictedTo) return false;
    if (!entity.hasOpening || entity.permission2 == 0) return false;
    float factor = 1.0f;
    if (user_ && user_ != entity.entity) factor = kHeldCostFactor;
    if (user_ == entity.entity && openForUser) factor *= kOpenUserCostFactor;
    cost *= factor;
    return true;
}

bool CAiDoorPathObject::GetEntryPoint(const CAiDoorEntityView& entity, CVec3& point, bool& useRadius,
                                      float& radius) const {
    if (!Usable() || !owner_) return false;
    useRadius = true;
    radius = 0.05f;
    // Chosen by the creature's own distance to the sides, not through the edge ends as TakeDoor
    // does; a tie gives side B.
    point = Distance(entity.position, side_[0]) < Distance(entity.position, side_[1]) ? side_[0] : side_[1];
    return true;
}

// Acts only on a view of the current user; a true answer means the door is already free again.
bool CAiDoorPathObject::Update(const CAiDoorEntityView* user) {
    if (!user_ || !user || user->entity != user_) return false;
    if (!RefusesEntity(*user)) return false;
    Free();
    return true;
}

void CAiDoorPathObject::ReleaseEntity(const void* entity) {
    if (entity && entity == user_) Free();
}

void CAiDoorPathObject::OnGameEntityRemoved(const void* gameEntity) {
    // Without this test, null would match a user that has no game entity and take the door from
    // it.
    if (!gameEntity) return;
    if (gameEntity == owner_ || gameEntity == userGameEntity_) Free();
    // Once the owner is gone, GetEntryPoint fails and no opening is requested any more.
    if (gameEntity == owner_) {
        owner_ = nullptr;
        ownerIsDoorActor_ = false;
    }
}

// Leaves the door detached, so nobody can claim it until SetAttached(true); the geometry is kept.
void CAiDoorPathObject::Activate() {
    Free();
    attached_ = false;
}

bool CAiDoorPathLink::LinkQueryA(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId) const {
    (void)entity;
    (void)fromId;
    (void)toId;
    return false;
}

bool CAiDoorPathLink::GetEntryPoint(const Kaim::CEntity* entity, CVec3& position, bool& hasRadius,
                                    float& radius) const {
    if (!entity) return false;
    // Only identity and position are filled in, which is all the door's GetEntryPoint reads. The
    // other fields keep their defaults, so this view is not fit for RefusesEntity or LinkCost.
    CAiDoorEntityView view;
    view.entity = entity;
    view.position = entity->position;
    return door_.GetEntryPoint(view, position, hasRadius, radius);
}
