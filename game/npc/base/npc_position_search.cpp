/*
 * Finds spots near the hero for one NPC at a time: waiting[0] owns the running search, and
 * `active` says whether its request has been set up. Update fills that NPC's request, then on
 * later calls reads its flags and either stores the spot in the results or sends the NPC to the
 * back. The shared filters run as a chain (distance, crowding, line of sight), with penalties
 * multiplying the weight. Both lists hold bare CNpc pointers, so an NPC has to leave them before
 * it is destroyed.
 */
#include "game/npc/base/npc_position_search.h"

#include <cmath>

#include "game/ai/entities/ai_entities.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/queries/ai_queries.h"
#include "game/npc/base/npc.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_host.h"

CNpcPositionSearch g_NpcPositionSearch;
bool (*CNpcPositionSearch::s_CameraView)(Vec4& position, Vec4& view) = nullptr;
bool (*CNpcLineTestFilter::s_LineIsClear)(const Vec4& from, const Vec4& to, float height, uint32_t flags,
                                          const Kaim::CEntity* agent) = &AiLineTest;

namespace {

float Distance(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// With SetUp's values (distance 0, factor 2), a candidate 3 units from the goal gets its weight
// multiplied by |0 - 3| * 2 + 1 = 7, and one on the goal by 1. Without the + 1 a perfect distance
// would zero the weight and cancel the later factors.
bool CNpcGoalDistanceModifier::Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) {
    weight *= std::fabs(goalDistance - Distance(candidate, goal)) * weightFactor + 1.0f;
    return CNpcPositionFilter::Evaluate(weight, candidate, query, a, b);
}

bool CNpcCrowdAvoidanceModifier::Evaluate(float& weight, const Vec4& candidate, void* query, void* a,
                                          void* b) {
    // The asking NPC's radius: half the default NPC width.
    const float askerRadius = 0.35f;
    for (const PooledListNode* node = g_NpcList.head; node; node = node->next) {
        const auto* npc = static_cast<const CNpc*>(node->object);
        const CAiEntity* ai = npc ? npc->GetAiInfo(0) : nullptr;
        if (!ai || ai == excluded || ai == query) continue;
        // Half of each radius plus the margin: for an NPC 0.7 wide and a margin of 0.5, 0.175 +
        // 0.175 + 0.5 = 0.85. The factors accumulate, so two NPCs in reach at a near factor of 5
        // multiply the weight by 25.
        const float reach = npc->width * 0.5f * 0.5f + askerRadius * 0.5f + margin;
        weight *= Distance(ai->position, candidate) <= reach ? nearFactor : farFactor;
    }
    return CNpcPositionFilter::Evaluate(weight, candidate, query, a, b);
}

bool CNpcLineTestFilter::Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) {
    // The searching agent: the line runs at half its height, with its obstacle flags (none when it is not in
    // the AI world) and the filter's own.
    const auto* asker = static_cast<const CAiEntity*>(query);
    const Kaim::CEntity* agent = asker ? asker->current : nullptr;
    const float height = asker && asker->sizes[1] > 0.0f ? asker->sizes[1] * 0.5f : 0.0f;
    uint32_t flags = testFlags;
    if (agent && Kaim::IsAiClassOf(agent, CZorvaAiBaseEntity::MetaClass()))
        flags |= static_cast<const CZorvaAiBaseEntity*>(agent)->GetObstacleMask();
    float sum = 0.0f;
    const int32_t n = count > 0 ? count : 1;
    Vec4 to = point;
    bool within = false;
    if (surfaceRadius > 0.0f) {
        const float dx = candidate.x - point.x, dz = candidate.z - point.z;
        const float across = std::sqrt(dx * dx + dz * dz);
        // From within the body nothing can stand between the spot and the target.
        within = across <= surfaceRadius;
        // `across` exceeds a positive radius here, so the divisions cannot be by zero. For a
        // candidate 5 units along +x and a radius of 0.5, the line ends at point.x + 0.5, at the
        // point's own height.
        if (!within) {
            to.x += dx / across * surfaceRadius;
            to.z += dz / across * surfaceRadius;
        }
    }
    const bool clear = within || !s_LineIsClear || s_LineIsClear(candidate, to, height, flags, agent);
    // A negative hidden factor is a veto rather than a penalty: the candidate is refused with its
    // weight unchanged and the later filters are not run.
    if (!clear && hiddenFactor < 0.0f) return false;
    sum += weight * (clear ? visibleFactor : hiddenFactor) / static_cast<float>(n);
    weight = sum;
    return CNpcPositionFilter::Evaluate(weight, candidate, query, a, b);
}

bool CNpcPositionSearch::Join(CNpc* npc) {
    if (!npc || waitingCount >= kCapacity) return false;
    for (int32_t i = 0; i < waitingCount; ++i)
        if (waiting[i] == npc) return false;
    waiting[waitingCount++] = npc;
    return true;
}

void CNpcPositionSearch::Leave(CNpc* npc) {
    for (int32_t i = 0; i < waitingCount;) {
        if (waiting[i] != npc) {
            ++i;
            continue;
        }
        // The running search belonged to the head, so the next Update must set up whoever moves
        // into its place.
        if (i == 0) active = 0;
        for (int32_t j = i + 1; j < waitingCount; ++j)
            waiting[j - 1] = waiting[j];
        waiting[--waitingCount] = nullptr;
    }
}

// Closes the gap to keep the results contiguous, so pointers from FindResult may refer to another
// NPC's entry afterwards.
void CNpcPositionSearch::LeaveResults(CNpc* npc) {
    for (int32_t i = 0; i < resultCount;) {
        if (results[i].npc != npc) {
            ++i;
            continue;
        }
        for (int32_t j = i + 1; j < resultCount; ++j)
            results[j - 1] = results[j];
        results[--resultCount] = Result();
    }
}

// Returns the oldest match. Join does not look at the results, so an NPC that queues again should
// drop its earlier result first or it will keep reading the old spot.
const CNpcPositionSearch::Result* CNpcPositionSearch::FindResult(const CNpc* npc) const {
    for (int32_t i = 0; i < resultCount; ++i)
        if (results[i].npc == npc) return &results[i];
    return nullptr;
}

void CNpcPositionSearch::Remove(CNpc* npc) {
    Leave(npc);
    LeaveResults(npc);
}

void CNpcPositionSearch::Clear() {
    for (CNpc*& npc : waiting)
        npc = nullptr;
    for (Result& r : results)
        r = Result();
    waitingCount = resultCount = 0;
    active = 0;
    lastStepTime = -1.0e30f;
    startTime = 0.0f;
    goalDistance.next = &crowdAvoidance;
    crowdAvoidance.next = &lineTest;
    lineTest.next = nullptr;
}

// Needs at least one waiting NPC. A lone NPC lands back in slot 0 and is simply tried again.
void CNpcPositionSearch::MoveFirstToBack() {
    CNpc* first = waiting[0];
    for (int32_t j = 1; j < waitingCount; ++j)
        waiting[j - 1] = waiting[j];
    waiting[waitingCount - 1] = first;
}

void CNpcPositionSearch::DropFirst() {
    for (int32_t j = 1; j < waitingCount; ++j)
        waiting[j - 1] = waiting[j];
    waiting[--waitingCount] = nullptr;
}

void CNpcPositionSearch::SetUp(CNpc& npc) {
    const float now = GameAbsoluteTime();
    startTime = now;
    Vec4 camera = {0, 0, 0, 1}, view = {0, 0, 1, 0};
    if (s_CameraView) s_CameraView(camera, view);
    const CAiEntity* heroAi = g_Hero ? g_Hero->GetAiProxy(0) : nullptr;
    const Vec4 heroAt = heroAi ? heroAi->position : (g_Hero ? g_Hero->worldMatrix.r[3] : Vec4{0, 0, 0, 1});
    // Two units behind the camera, at the hero's height: camera (10, 5, 4) looking along (0, 0, 1)
    // with the hero at height 1 gives (10, 1, 2).
    const Vec4 goal = {camera.x - 2.0f * view.x, heroAt.y, camera.z - 2.0f * view.z, 1.0f};
    goalChooser.goal = goal;
    goalChooser.value = 0.1f;
    goalDistance.goal = goal;
    goalDistance.goalDistance = 0.0f;
    goalDistance.weightFactor = 2.0f;
    goalDistance.next = &crowdAvoidance;
    crowdAvoidance.nearFactor = 5.0f;
    crowdAvoidance.farFactor = 1.0f;
    crowdAvoidance.excluded = const_cast<CAiEntity*>(heroAi);
    crowdAvoidance.margin = 0.5f;
    crowdAvoidance.next = &lineTest;
    lineTest.count = 1;
    lineTest.point = {heroAt.x, heroAt.y, heroAt.z, 1.0f};
    lineTest.visibleFactor = 1.0f;
    lineTest.hiddenFactor = 1000.0f;
    lineTest.testFlags = 0x100000;
    lineTest.next = nullptr;
    CNpcPositionSearchRequest& request = npc.positionSearch;
    request.origin = goal;
    request.budget = kBudget;
    request.radius = kRadius;
    // The request only borrows the shared chain, whose settings are overwritten by the next SetUp.
    request.filters = &goalDistance;
    request.selector = &goalChooser;
    request.started = request.finished = request.succeeded = 0;
    request.restart = 1;
    request.request = 1;
}

void CNpcPositionSearch::Update() {
    if (waitingCount == 0) return;
    const float now = GameAbsoluteTime();
    // Setting up is not held to the step period, but it ends the call, so the outcome is read at
    // least 1/30 s later.
    if (!active) {
        SetUp(*waiting[0]);
        active = 1;
        lastStepTime = now;
        return;
    }
    if (now - lastStepTime < kStepPeriod) return;
    CNpc& first = *waiting[0];
    const CNpcPositionSearchRequest& request = first.positionSearch;
    // Completion is tested before the time limit, so a search found finished after 4.0 s still
    // counts.
    if (!request.finished) {
        if (now - startTime > kGiveUpTime) {
            MoveFirstToBack();
            active = 0;
        }
    } else if (!request.succeeded) {
        MoveFirstToBack();
        active = 0;
    } else {
        // With 8 results already stored the spot is not kept, yet the NPC still leaves the queue.
        if (resultCount < kCapacity) results[resultCount++] = {&first, request.result};
        DropFirst();
        active = 0;
    }
    lastStepTime = now;
}
