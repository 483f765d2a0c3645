// The play-anim passage's crossing: one creature at a time walks to the entry side, turns to face it, and
// hands over to the game, which plays the animation. The two sides step through the creature's use
// attribute: the passage writes its state (1 taken, 2 in place, 3 animating, 4 leaving, 0 released) and
// waits for the game's request (1 ready, 2 animating, 3 done, 0 gone). The owner's use query decides per
// creature and side whether it may use the passage, whether it just walks through and how wide the entry
// is.
//
// Threads: the AI thread inside its step; `open` is written only in the hand-shake's exchange.
#pragma once

#include <cstdint>

#include "engine/ai/objects.h"

// What the passage reads and writes of a creature in one step.
struct CAiPlayAnimEntityView {
    const void* entity = nullptr;      // identity of the AI entity
    const void* gameEntity = nullptr;  // null for none: the owner is never asked about it
    Kaim::CVec3 position;
    float arrivalRadius = 0.0f;
    bool oriented = false;
    uint32_t* useRequest = nullptr;  // the use attribute's request (the game's); null without the attribute
    uint32_t* useState = nullptr;    // the use attribute's state (the passage's)
};

// The owner's use query: may the creature use the passage from the side `position` lies on, and how.
using CAiPlayAnimUseQuery = bool (*)(const void* owner, const void* gameEntity, const Kaim::CVec3& position,
                                     uint8_t& walkThrough, uint8_t& wideEntry, float& entryWidth);

struct CAiPlayAnimStepOut {
    bool done = false;
    Kaim::CVec3 target;
    bool orientRequested = false;
    Kaim::CVec3 orientTarget;
    float arrivalRadius = 0.05f;  // 0.2 with a wide entry
    bool replan = false;
    bool walksThrough = false;  // the path finder moves the creature on its own path
};

class CAiPlayAnimPathObject {
  public:
    static constexpr float kHeldCostFactor = 64.0f;
    static constexpr float kFacingTolerance = 0.0872665f;
    static constexpr float kWideEntryRadius = 0.2f;
    static constexpr float kEntryRadius = 0.05f;

    enum EState : int32_t { kStart = 0, kApproach = 1, kAnimate = 2, kLeave = 3 };

    // Each side locator: its position, its first axis (along a wide entry) and third axis (the way to face).
    void SetGeometry(const Kaim::CVec3& position, float radius, const Kaim::CVec3& edgeA,
                     const Kaim::CVec3& edgeB, const Kaim::CVec3 side[2], const Kaim::CVec3 firstAxis[2],
                     const Kaim::CVec3 thirdAxis[2]);
    void SetAttached(bool attached) { attached_ = attached; }
    void SetOwner(const void* owner, CAiPlayAnimUseQuery query) {
        owner_ = owner;
        query_ = query;
    }

    // True: no move this step; false: go to out.target (or, walking through, on the own path).
    bool Traverse(const CAiPlayAnimEntityView& entity, const Kaim::CVec3& nextPoint, CAiPlayAnimStepOut& out);
    bool LinkCost(const CAiPlayAnimEntityView& entity, const Kaim::CVec3& fromNode, float& cost) const;
    bool RefusesEntity(const CAiPlayAnimEntityView& entity) const;
    bool GetEntryPoint(const CAiPlayAnimEntityView& entity, Kaim::CVec3& point, bool& useRadius,
                       float& radius) const;
    bool QueryUse(const CAiPlayAnimEntityView& entity, const Kaim::CVec3& position, uint8_t& walkThrough,
                  uint8_t& wideEntry, float& entryWidth) const;
    void EndUse();
    void OnGameEntityRemoved(const void* gameEntity);
    // The AI step's check of the user: a user the passage now refuses is released (true: plan again).
    bool Update(const CAiPlayAnimEntityView& user);
    // Within the passage's reach: (r + 0.1) x 3 of its position, r the farther edge end or its radius.
    bool Reaches(const Kaim::CVec3& position) const;

    const void* User() const { return user_; }
    int32_t State() const { return state_; }
    bool WalkThrough() const { return walkThrough_ != 0; }

    uint8_t open = 1;  // from the game at each exchange

  private:
    bool Usable() const { return attached_ && hasGeometry_; }
    int NearerSide(const Kaim::CVec3& p) const;
    void TakePlayAnim(const CAiPlayAnimEntityView& entity);

    const void* user_ = nullptr;
    uint32_t* userState_ = nullptr;
    int32_t state_ = kStart;
    Kaim::CVec3 position_;
    float radius_ = 0.0f;
    Kaim::CVec3 edge_[2];
    Kaim::CVec3 side_[2], firstAxis_[2], thirdAxis_[2];
    Kaim::CVec3 entryPoint_, exitPoint_, entrySidePoint_, exitSidePoint_, entryFacing_;
    uint8_t walkThrough_ = 0, wideEntry_ = 0;
    float entryWidth_ = 0.0f;
    bool hasGeometry_ = false;
    bool attached_ = false;
    const void* owner_ = nullptr;
    CAiPlayAnimUseQuery query_ = nullptr;
};
