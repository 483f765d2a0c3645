// The small records between an NPC and its behaviours: the three request records the NPC hands to its
// brain's agents at the hand-shake (move order, facing record, position search request), the position
// filters the search weighs its candidates with, the acting description's operations, and the knowledge
// delays' ranges.
//
// Threads: main thread; the records' Exchange only inside the hand-shake (the AI thread idle, the AI lock
// held).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/motions/fades.h"
#include "game/objects/weak_ref.h"

class CAiEntity;
class CEntity;
class CHierarchicalGenericTraversal;
namespace Kaim {
struct CMeshVec;
}

class CNPCHumanAiAgent;
class CAiTraversalCommand;
class CNpc;
class oxXMBNode;

// The steering the AI step left for an NPC: where its path leads next, at what speed and which way, each
// with its presence flag. Taken at the hand-shake from the brain's action and agent.
struct CAiSteeringRecord {
    void Reset() { *this = CAiSteeringRecord(); }

    uint8_t speedSet = 0;
    uint8_t targetSet = 0;
    uint8_t directionSet = 0;
    float speed = 0.0f;
    Vec4 target = {0, 0, 0, 1};
    Vec4 direction = {0, 0, 0, 0};
    // The AI's goto agent has reached the destination it was given.
    uint8_t arrived = 0;
};

// Where the NPC is to walk: handed to the agent's first move record.
class CNpcMoveOrder {
  public:
    // Words of the agent's first move record the order fills: a new destination's flag, the second vector
    // (x, y, z) and the destination (x, y, z, 1); the speed words (4, 16, 19) are the movement's own.
    static constexpr int32_t kPendingWord = 0;
    static constexpr int32_t kSecondVectorWord = 1;
    static constexpr int32_t kDestinationWord = 12;

    virtual ~CNpcMoveOrder() = default;
    // A pending destination goes out (pending and busy cleared) and the second vector always; null: none.
    virtual void Exchange(uint32_t* record);
    virtual void Reset();
    void Set(const Vec4& point, void* entityAi);
    void SetPoint(const float (&xyz)[3]);

    uint8_t reached = 0;
    Vec4 position = {0, 0, 0, 1};
    Vec4 destination = {0, 0, 0, 1};
    Vec4 secondVector = {0, 0, 0, 0};
    void* follow = nullptr;
    uint8_t pending = 0;
    uint8_t busy = 1;
};

// Where the NPC is to face: handed to the agent's second move record. Within one frame the point of the
// highest priority wins; the priority starts again from 0 at each exchange.
class CNpcFacingRecord {
  public:
    // Words of the agent's second move record: a new point's flag, the two parameters, the copy flag and
    // the point (x, y, z, 1).
    static constexpr int32_t kPendingWord = 0;
    static constexpr int32_t kParameterAWord = 1;
    static constexpr int32_t kParameterBWord = 2;
    static constexpr int32_t kCopyWord = 3;
    static constexpr int32_t kPointWord = 12;

    virtual ~CNpcFacingRecord() = default;
    // The priority starts again from 0; a pending point and parameters go out, the copy flag once.
    virtual void Exchange(uint32_t* record);
    virtual void Reset();
    // Taken when the record's priority is not above the one given.
    void SetPoint(const Vec4& point, int32_t priority);

    uint8_t done = 0;
    Vec4 reported = {0, 0, 0, 1};
    Vec4 point = {0, 0, 0, 1};
    float parameterA = 0.0f;
    float parameterB = 0.0f;
    uint8_t pending = 0;
    uint8_t pendingA = 0;
    uint8_t pendingB = 0;
    uint8_t copyAToB = 1;
    uint8_t busy = 1;
    int32_t priority = 0;
};

// One link of a chain of position filters: a lower weight is better, false rejects the candidate.
class CNpcPositionFilter {
  public:
    virtual ~CNpcPositionFilter() = default;
    // The base answers its next filter's answer, true at the end of the chain.
    virtual bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b);
    CNpcPositionFilter* next = nullptr;
};

class CNpcPositionSearchRequest;

// The spots a search weighs before it walks the AI world (its selector): the best of them through the
// request's filter chain, as the traversal's first candidate.
class INpcSearchSelector {
  public:
    virtual ~INpcSearchSelector() = default;
    // The best accepted spot and its weight; false when none is accepted. With a threshold above 0 the first
    // spot at or below it is answered at once and `stop` raised.
    virtual bool Offer(const CNpcPositionSearchRequest& request, float threshold, void* a, void* b,
                       Vec4& point, float& weight, uint8_t& stop) const = 0;
};

// A search for a spot around an origin, handed to the brain's traversal agent through its command.
class CNpcPositionSearchRequest {
  public:
    static constexpr int32_t kMaxBudget = 500;

    virtual ~CNpcPositionSearchRequest() = default;
    // Reports in; a restart cancels the running search; a request starts one (the budget capped at 500).
    virtual void Exchange(CAiTraversalCommand& command);
    virtual void Reset();

    uint8_t started = 0;
    uint8_t finished = 0;
    uint8_t succeeded = 0;
    Vec4 result = {0, 0, 0, 1};
    uint8_t request = 0;
    uint8_t restart = 0;
    Vec4 origin = {0, 0, 0, 1};
    int32_t budget = 200;
    float radius = 200.0f;
    float thirdValue = -1.0f;
    CNpcPositionFilter* filters = nullptr;
    INpcSearchSelector* selector = nullptr;
    // The asking NPC's AI entity, the filters' query (set at the hand-over).
    CAiEntity* asker = nullptr;

    // The traversal's test of one candidate spot: the filter chain of the request named by the record's user
    // (the cost in is the weight the chain adjusts; false rejects the spot).
    static bool EvaluateSpot(float* cost, const Kaim::CMeshVec& point, void* pathFinder,
                             CHierarchicalGenericTraversal& traversal, uint8_t* stop);
    // The traversal's first candidate: the selector's offer, weighed by the chain of the request that is the
    // probe's user.
    static bool ProbeSelector(float* cost, Kaim::CMeshVec* point, CHierarchicalGenericTraversal& traversal,
                              float threshold, uint8_t* stop);
};

// The acting description's words the glue touches: animation, facial, look and orient parts.
struct ActingDesc {
    static constexpr uint32_t kAnimation = 0x1;
    static constexpr uint32_t kFacial = 0x2;
    static constexpr uint32_t kLook = 0x4;
    static constexpr uint32_t kOrient = 0x8;
    struct List {
        int32_t count = 0;
    };

    int32_t idA = -1;
    int32_t idB = -1;
    const List* listA = nullptr;
    int32_t word = 0;
    const List* listB = nullptr;
    float blendTime = 0.15f;
    const void* facialTrack = nullptr;
    float facialDuration = 0.0f;
    Vec4 targetPoint = {0, 0, 0, 0};
    CWeakRef targetEntity;
    float lookDuration = 0.0f;
    uint32_t flags = 0;
    const void* definition = nullptr;  // null: the shared null definition

    ActingDesc() = default;
    ActingDesc(const ActingDesc&) = delete;
    ActingDesc& operator=(const ActingDesc&) = delete;
    ~ActingDesc() { targetEntity.Reset(); }

    static void Reset(ActingDesc& desc);
    static void SetAnimation(ActingDesc& desc, int32_t idA, int32_t idB, int32_t word, const List* listA,
                             const List* listB, float blend);
    static void SetLook(ActingDesc& desc, bool look, bool orient, const Vec4* point, CEntity* entity,
                        float duration);
    static ActingDesc& Merge(ActingDesc& dst, const ActingDesc& src);
};
