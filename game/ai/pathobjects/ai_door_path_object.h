// The door path object's crossing: one creature at a time walks to the entry side, faces the door, has it
// opened, waits until the game reports it open, walks to the exit side and hands its movement back to the
// path finder. Everyone else waits at the near end of the door's edge, and the link through a held door
// costs 64 times as much, so the path search prefers another way while it is held.
//
// The creature is described by `CAiDoorEntityView`, which the caller fills from the creature's AI entity,
// brain and path finder; the door keeps only the identity of its user.
//
// Threads: the AI thread inside its step; the game's fields (openForUser, userAllowed, forceThrough,
// restrictedTo) are written only in the hand-shake's exchange while the AI thread is idle.
#pragma once

#include <cstdint>

#include "engine/ai/objects.h"
#include "game/ai/pathfinding/hierarchical_path_finder.h"

// What the door reads of a creature in one step.
struct CAiDoorEntityView {
    const void* entity = nullptr;      // identity of the AI entity
    const void* gameEntity = nullptr;  // its game entity, null for none
    Kaim::CVec3 position;              // the AI position (the body's middle)
    float arrivalRadius = 0.0f;        // the path finder's arrival radius
    bool hasOpening = false;           // carries an opening attribute
    uint8_t permission1 = 0;           // an opening under way
    uint8_t permission2 = 0;           // may open doors
    bool oriented = false;             // the orient agent's answer for the target it was given
    bool fireFreeToGoal = true;        // the fire-area segment query to the raw goal answered true
    bool actionHasOpen = false;        // the action carries an open attribute
    bool baseRefuses = false;          // the path object's own refusal (mode, validity zone, attachment)
};

// What one `Traverse` call asks of the brain.
struct CAiDoorStepOut {
    bool done = false;             // the crossing is over: advance to the next path node
    Kaim::CVec3 target;            // where the path finder heads
    bool orientRequested = false;  // turn toward orientTarget within orientTolerance
    Kaim::CVec3 orientTarget;
    float orientTolerance = 0.0f;
    bool openRequested = false;  // the action's open attribute asks for the owner
    bool replan = false;         // the user lost the door and must re-plan
};

class CAiDoorPathObject {
  public:
    static constexpr float kHeldCostFactor = 64.0f;
    static constexpr float kOpenUserCostFactor = 1.3f;
    static constexpr float kFacingTolerance = 0.0872665f;  // 5 degrees
    static constexpr float kExitReach = 0.1f;

    enum EState : int32_t { kStart = 0, kApproach = 1, kOpen = 2, kCross = 3, kDone = 4 };

    // The door's geometry: its position and radius, the two ends of its edge, and the two side locators
    // with the third axis of each one's frame (the way a creature faces the door from that side).
    void SetGeometry(const Kaim::CVec3& position, float radius, const Kaim::CVec3& edgeA,
                     const Kaim::CVec3& edgeB, const Kaim::CVec3& sideA, const Kaim::CVec3& sideAFacing,
                     const Kaim::CVec3& sideB, const Kaim::CVec3& sideBFacing);
    void SetAttached(bool attached) { attached_ = attached; }
    void SetOwner(const void* owner, bool ownerIsDoorActor) {
        owner_ = owner;
        ownerIsDoorActor_ = ownerIsDoorActor;
    }

    // One step of the creature on the door's edge; true: no move this step, false: go to out.target.
    bool Traverse(const CAiDoorEntityView& entity, const Kaim::CVec3& nextPoint, CAiDoorStepOut& out);
    // The link cost through the door (cost comes in as the plain cost); false: impassable.
    bool LinkCost(const CAiDoorEntityView& entity, float& cost) const;
    // The point lies within the door's reach, (r + 0.1) x 3 of its middle, r the farthest of its edge's
    // ends and its radius.
    bool Reaches(const Kaim::CVec3& point) const;
    // True: the door will not serve the entity now.
    bool RefusesEntity(const CAiDoorEntityView& entity) const;
    // True when the entity must re-plan (it is kept by the path finder); false when the door moves it.
    bool LetsThrough(const CAiDoorEntityView& entity, bool& accident) const;
    bool GetEntryPoint(const CAiDoorEntityView& entity, Kaim::CVec3& point, bool& useRadius,
                       float& radius) const;
    // The user re-plans when the door refuses it; answers whether it did.
    bool Update(const CAiDoorEntityView* user);
    void ReleaseEntity(const void* entity);
    void OnGameEntityRemoved(const void* gameEntity);
    void Activate();

    const void* User() const { return user_; }
    const void* UserGameEntity() const { return userGameEntity_; }
    int32_t State() const { return state_; }
    const Kaim::CVec3& EntryPoint() const { return entryPoint_; }
    const Kaim::CVec3& ExitPoint() const { return exitPoint_; }
    const void* Owner() const { return owner_; }

    // From the game, before each exchange.
    uint8_t openForUser = 0;
    uint8_t userAllowed = 0;
    uint8_t forceThrough = 0;
    const void* restrictedTo = nullptr;

  private:
    bool Usable() const { return attached_ && hasGeometry_; }
    void TakeDoor(const CAiDoorEntityView& entity);
    void Free() {
        user_ = nullptr;
        userGameEntity_ = nullptr;
        state_ = kStart;
    }

    const void* user_ = nullptr;
    const void* userGameEntity_ = nullptr;
    int32_t state_ = kStart;
    Kaim::CVec3 position_;
    float radius_ = 0.0f;
    Kaim::CVec3 edge_[2];
    Kaim::CVec3 side_[2];
    Kaim::CVec3 facing_[2];
    Kaim::CVec3 entryPoint_, exitPoint_, entrySidePoint_, exitSidePoint_, entryFacing_;
    bool hasGeometry_ = false;
    bool attached_ = false;
    const void* owner_ = nullptr;
    bool ownerIsDoorActor_ = false;
};

// The door as the path finder's edge object: a closed link for every creature (the door's own crossing
// moves its user), whose entry point is the door's side nearer to the asking creature.
class CAiDoorPathLink final : public Kaim::CHierarchicalPathObject {
  public:
    explicit CAiDoorPathLink(const CAiDoorPathObject& door) : door_(door) {}
    bool LinkQueryA(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId) const override;
    bool GetEntryPoint(const Kaim::CEntity* entity, Kaim::CVec3& position, bool& hasRadius,
                       float& radius) const override;

  private:
    const CAiDoorPathObject& door_;
};
