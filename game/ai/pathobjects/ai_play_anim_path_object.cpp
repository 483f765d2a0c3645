/*
 * Steps a single user through the crossing as an exchange over two words on the creature's view:
 * the passage writes its progress through `useState` and reads the creature's answer through
 * `useRequest`. Traverse takes a free passage for the caller, then moves `state_` from kStart
 * through kApproach and kAnimate to the leaving step as the answers arrive. RefusesEntity is the
 * shared test by which both Traverse and Update drop a user. Everything else depends on
 * SetGeometry having supplied the edge ends and sides, and on the owner's query.
 */
#include "game/ai/pathobjects/ai_play_anim_path_object.h"

#include <algorithm>
#include <cmath>

namespace {

using Kaim::CVec3;

float PassageDistance(const CVec3& a, const CVec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float PassageFlatDistance(const CVec3& a, const CVec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}
// A view without a request word reads as 0, the same as an idle creature; Traverse therefore tests
// the pointer itself before taking a user.
uint32_t Request(const CAiPlayAnimEntityView& e) {
    return e.useRequest ? *e.useRequest : 0u;
}

}  // namespace

void CAiPlayAnimPathObject::SetGeometry(const CVec3& position, float radius, const CVec3& edgeA,
                                        const CVec3& edgeB, const CVec3 side[2], const CVec3 firstAxis[2],
                                        const CVec3 thirdAxis[2]) {
    position_ = position;
    radius_ = radius;
    edge_[0] = edgeA;
    edge_[1] = edgeB;
    for (int i = 0; i < 2; ++i) {
        side_[i] = side[i];
        firstAxis_[i] = firstAxis[i];
        thirdAxis_[i] = thirdAxis[i];
    }
    hasGeometry_ = true;
}

// Side B on a tie.
int CAiPlayAnimPathObject::NearerSide(const CVec3& p) const {
    return PassageDistance(side_[0], p) < PassageDistance(side_[1], p) ? 0 : 1;
}

// When the owner, the game entity or the query is missing, the three outputs are left untouched,
// so callers zero them first.
bool CAiPlayAnimPathObject::QueryUse(const CAiPlayAnimEntityView& entity, const CVec3& position,
                                     uint8_t& walkThrough, uint8_t& wideEntry, float& entryWidth) const {
    if (!owner_ || !entity.gameEntity || !query_) return false;
    return query_(owner_, entity.gameEntity, position, walkThrough, wideEntry, entryWidth);
}

// The state word is zeroed before its pointer is dropped, otherwise the creature would keep a
// stale progress value. Calling it with no user is harmless.
void CAiPlayAnimPathObject::EndUse() {
    if (user_ && userState_) *userState_ = 0;
    user_ = nullptr;
    userState_ = nullptr;
    state_ = kStart;
}

// Entry is the edge end nearer the creature (the second end on a tie), and the entry side is the
// one nearer that end, not nearer the creature. The exit is then simply the other side, so the two
// can never coincide in index.
void CAiPlayAnimPathObject::TakePlayAnim(const CAiPlayAnimEntityView& entity) {
    if (user_ && userState_) *userState_ = 0;
    state_ = kStart;
    user_ = entity.entity;
    userState_ = entity.useState;
    const bool secondFarther =
        PassageDistance(edge_[1], entity.position) > PassageDistance(edge_[0], entity.position);
    entrySidePoint_ = secondFarther ? edge_[0] : edge_[1];
    exitSidePoint_ = secondFarther ? edge_[1] : edge_[0];
    const int entry = NearerSide(entrySidePoint_);
    entryPoint_ = side_[entry];
    entryFacing_ = thirdAxis_[entry];
    exitPoint_ = side_[1 - entry];
    walkThrough_ = wideEntry_ = 0;
    entryWidth_ = 0.0f;
    QueryUse(entity, entryPoint_, walkThrough_, wideEntry_, entryWidth_);
    // A walk-through crossing needs no animation, so its user's state word is not raised to 1.
    if (!walkThrough_ && userState_) *userState_ = 1;
}

// A user whose animation is playing is kept even if the passage closes or it strays. Otherwise the
// limit grows with the passage: with radius 1 and the farther edge end 2 away, the user is refused
// beyond (2 + 0.1) * 3 = 6.3.
bool CAiPlayAnimPathObject::RefusesEntity(const CAiPlayAnimEntityView& entity) const {
    if (user_ && entity.entity == user_) {
        if (Request(entity) == 2) return false;  // an animation is playing
        const float r = std::max({PassageDistance(position_, entrySidePoint_),
                                  PassageDistance(position_, exitSidePoint_), radius_});
        if (PassageDistance(entity.position, position_) > (r + 0.1f) * 3.0f) return true;
    }
    if (user_ && entity.entity != user_) return true;
    return !open;
}

bool CAiPlayAnimPathObject::GetEntryPoint(const CAiPlayAnimEntityView& entity, CVec3& point, bool& useRadius,
                                          float& radius) const {
    if (!Usable() || !owner_) return false;
    useRadius = false;
    uint8_t walk = 0, wide = 0;
    float width = 0.0f;
    if (!QueryUse(entity, entity.position, walk, wide, width) || walk) return false;
    const int s = NearerSide(entity.position);
    useRadius = true;
    if (!wide) {
        radius = kEntryRadius;
        point = side_[s];
        return true;
    }
    radius = kWideEntryRadius;
    // The entry is a segment along the side's first axis; the creature's nearest point on it.
    const CVec3 a{firstAxis_[s].x * width * 0.5f, firstAxis_[s].y * width * 0.5f,
                  firstAxis_[s].z * width * 0.5f};
    const CVec3 p0{side_[s].x - a.x, side_[s].y - a.y, side_[s].z - a.z};
    const CVec3 d{2 * a.x, 2 * a.y, 2 * a.z};
    const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float t = 0.5f;
    if (len2 > 0.0f) {
        t = ((entity.position.x - p0.x) * d.x + (entity.position.y - p0.y) * d.y +
             (entity.position.z - p0.z) * d.z) /
            len2;
        t = std::clamp(t, 0.0f, 1.0f);
    }
    point = CVec3{p0.x + d.x * t, p0.y + d.y * t, p0.z + d.z * t};
    return true;
}

// The query is asked from the link's start node, not the creature's position, because planning may
// weigh this link while the creature is still far away. A passage held by another stays passable
// but dearer.
bool CAiPlayAnimPathObject::LinkCost(const CAiPlayAnimEntityView& entity, const CVec3& fromNode,
                                     float& cost) const {
    if (!open) return false;
    uint8_t walk = 0, wide = 0;
    float width = 0.0f;
    if (!QueryUse(entity, fromNode, walk, wide, width)) return false;
    if (user_ && user_ != entity.entity) cost *= kHeldCostFactor;
    return true;
}

bool CAiPlayAnimPathObject::Traverse(const CAiPlayAnimEntityView& entity, const CVec3& nextPoint,
                                     CAiPlayAnimStepOut& out) {
    out = CAiPlayAnimStepOut{};
    out.target = nextPoint;
    bool result = false;
    if (!user_ && entity.useRequest && *entity.useRequest == 0 && Usable()) TakePlayAnim(entity);
    // Runs after the take, so a creature that has just become the user but is out of reach is
    // released in the same call and told to replan.
    if (user_ && user_ == entity.entity && RefusesEntity(entity)) {
        out.replan = true;
        EndUse();
    }
    if (!user_ || user_ != entity.entity) {
        // While another creature holds the passage, the caller is sent to its nearer edge end, the
        // first on a tie.
        if (user_ && Usable())
            out.target =
                PassageDistance(entity.position, edge_[0]) <= PassageDistance(entity.position, edge_[1])
                    ? edge_[0]
                    : edge_[1];
        return false;
    }
    out.arrivalRadius = wideEntry_ ? kWideEntryRadius : kEntryRadius;
    if (walkThrough_) {
        out.walksThrough = true;
        return false;
    }
    const uint32_t request = Request(entity);
    switch (state_) {
        case kStart:
            out.target = entryPoint_;
            state_ = kApproach;
            result = true;
            break;
        case kApproach: {
            out.target = entryPoint_;
            bool useRadius = false;
            float radius = 0.0f;
            CVec3 entry = entryPoint_;
            if (GetEntryPoint(entity, entry, useRadius, radius)) out.target = entry;
            const float arrival = useRadius ? radius : entity.arrivalRadius;
            // Height is ignored here, so a difference between the entry point and the creature's
            // origin cannot block arrival.
            if (PassageFlatDistance(out.target, entity.position) < arrival) {
                CVec3 axis{entryFacing_.x, 0.0f, entryFacing_.z};
                const float len = std::sqrt(axis.x * axis.x + axis.z * axis.z);
                if (len > 0.0f) {
                    axis.x /= len;
                    axis.z /= len;
                }
                out.orientRequested = true;
                // The look-at point lies one unit ahead of the target along the flattened facing.
                // A purely vertical facing leaves it on the target itself.
                out.orientTarget = CVec3{out.target.x + axis.x, out.target.y, out.target.z + axis.z};
                if (entity.oriented && request == 1 && userState_) *userState_ = 2;
            }
            // Checked outside the arrival test, so a creature already animating advances the state
            // wherever it stands.
            if (request == 2) state_ = kAnimate;
            break;
        }
        case kAnimate:
            out.target = exitPoint_;
            if (userState_) *userState_ = 3;
            // The leaving step first runs on the next call, so the creature sees 3 before 4. The
            // use ends only once its request returns to 0.
            if (request == 3) state_ = kLeave;
            result = true;
            break;
        default:
            out.target = exitSidePoint_;
            if (userState_) *userState_ = 4;
            if (request == 0) {
                out.done = true;
                EndUse();
            }
            break;
    }
    return result;
}

// Only the owner's removal counts here. With `owner_` null, QueryUse fails, and LinkCost then
// rejects the link.
void CAiPlayAnimPathObject::OnGameEntityRemoved(const void* gameEntity) {
    if (!gameEntity || gameEntity != owner_) return;
    EndUse();
    owner_ = nullptr;
}

bool CAiPlayAnimPathObject::Update(const CAiPlayAnimEntityView& user) {
    if (!user_ || user.entity != user_ || !RefusesEntity(user)) return false;
    EndUse();
    return true;
}

// Measures from the edge ends rather than the entry and exit points, so it also works before
// anyone has been taken. The limit matches the one in RefusesEntity.
bool CAiPlayAnimPathObject::Reaches(const CVec3& position) const {
    if (!hasGeometry_) return false;
    const float r =
        std::max({PassageDistance(position_, edge_[0]), PassageDistance(position_, edge_[1]), radius_});
    return PassageDistance(position, position_) <= (r + 0.1f) * 3.0f;
}
