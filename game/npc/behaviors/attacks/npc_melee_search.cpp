/*
 * Weighs and rejects candidate spots for the melee searches. The ring filter raises the weight of
 * spots off their rings, the world filter refuses spots where the agent cannot stand, and both
 * finish with the base filter's Evaluate.
 */
#include "game/npc/behaviors/attacks/npc_melee_search.h"

#include <cmath>

#include "game/ai/entities/ai_entities.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/queries/ai_queries.h"

namespace {

float Distance(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool AiCanStand(const Vec4& point, uint32_t flags, const Kaim::CEntity* agent) {
    return CanStandAt(AiQueryContext(), point, 0.0f, agent, flags);
}

}  // namespace

// With weight 1, two points and factors of 1, a spot 2 units off the first ring and exactly on the
// second gets 2 + 1 = 3. A perfect spot gets the weight times count, so compare only weights made
// with the same count.
bool CNpcRingFilter::Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) {
    if (count > 0) {
        const float in = weight;
        float sum = 0.0f;
        for (int32_t i = 0; i < count; ++i)
            sum += in * (1.0f + std::fabs(radii[i] - Distance(candidate, points[i])) * factors[i] /
                                    static_cast<float>(count));
        weight = sum;
    }
    return CNpcPositionFilter::Evaluate(weight, candidate, query, a, b);
}

void CNpcRingFilter::SetPoint(int32_t i, const Vec4& point, float radius, float factor) {
    if (i < 0 || i >= kCapacity) return;
    points[i] = {point.x, point.y, point.z, 1.0f};
    radii[i] = radius;
    factors[i] = factor;
    // count only grows here. Setting point 2 first makes it 3, and points 0 and 1 then take part
    // with whatever they hold.
    if (count < i + 1) count = i + 1;
}

bool (*CNpcWorldPointFilter::s_CanStand)(const Vec4& point, uint32_t flags,
                                         const Kaim::CEntity* agent) = &AiCanStand;

bool CNpcWorldPointFilter::Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) {
    // query must be a CAiEntity or null; null means height 0 and no flags.
    const auto* asker = static_cast<const CAiEntity*>(query);
    const Kaim::CEntity* agent = asker ? asker->current : nullptr;
    const float height = asker && asker->sizes[1] > 0.0f ? asker->sizes[1] * 0.5f : 0.0f;
    uint32_t flags = 0;
    if (agent && Kaim::IsAiClassOf(agent, CZorvaAiBaseEntity::MetaClass()))
        flags = static_cast<const CZorvaAiBaseEntity*>(agent)->GetObstacleMask();
    const Vec4 at = {candidate.x, candidate.y + height, candidate.z, 1.0f};
    if (s_CanStand && !s_CanStand(at, flags, agent)) return false;
    return CNpcPositionFilter::Evaluate(weight, candidate, query, a, b);
}
