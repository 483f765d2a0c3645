/*
 * Works out how strongly one AI entity senses another, with one ComputeValue per sense built on
 * shared helpers. Begin runs first: it settles the value itself for pairs that need no
 * computation, and otherwise fills a Prefix with the perceiver, the stimulus record and the eye.
 * The distance factor, for sight also limited by the viewing angle, is then multiplied by the
 * record's effective intensity. Rays come last and only for a non-zero value; hearing casts none.
 * Nothing is kept between calls.
 */
#include "game/ai/perception/ai_perception.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "game/ai/entities/ai_entities.h"
#include "game/objects/entities/entity.h"

bool (*g_AiRayIsClear)(const Vec4& from, const Vec4& to, uint32_t filter, const CEntity* ignoredA,
                       const CEntity* ignoredB) = nullptr;

namespace {

constexpr float kHalfTurn = 3.14159265358979f;

float Length(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vec4 Minus(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec4 Point(const Kaim::CVec3& v) {
    return {v.x, v.y, v.z, 1.0f};
}

// The ends are compared exactly and without w, so points that differ only in w still count as
// coinciding.
bool Clear(const Vec4& from, const Vec4& to, uint32_t filter, const CEntity* a, const CEntity* b) {
    if (from.x == to.x && from.y == to.y && from.z == to.z) return true;
    return !g_AiRayIsClear || g_AiRayIsClear(from, to, filter, a, b);
}

// The common checks of every sense: the perceiver, its sense and the perceived entity's record. Null and
// value set when the computation ends there.
struct Prefix {
    const CZorvaAiBaseEntity* perceiver = nullptr;
    const CZorvaAiStimEntity* perceived = nullptr;
    const CAiGoal* record = nullptr;
    Vec4 eye = {0, 0, 0, 1};
};

// Returns false when `value` is already final: 1 for an entity sensing itself, 0 for the other
// cases. Only after true is `p` completely filled. `sense` indexes the stimulus records: 0 sight,
// 1 hearing, 2 smell.
bool Begin(const Kaim::CEntity& perceiver, const Kaim::CEntity& perceived, int32_t sense, bool enabled,
           Prefix& p, float& value) {
    value = 0.0f;
    // Tested before the class and `enabled`, so an entity perceives itself fully even with the
    // sense switched off.
    if (&perceiver == &perceived) {
        value = 1.0f;
        return false;
    }
    // The static casts below rely on these two class checks.
    if (!Kaim::IsAiClassOf(&perceiver, CZorvaAiBaseEntity::MetaClass()) || !enabled) return false;
    if (!Kaim::IsAiClassOf(&perceived, CZorvaAiStimEntity::MetaClass())) return false;
    p.perceiver = static_cast<const CZorvaAiBaseEntity*>(&perceiver);
    p.perceived = static_cast<const CZorvaAiStimEntity*>(&perceived);
    p.record = p.perceived->stimuli.records[sense];
    if (!p.record || p.record->IsSilent()) return false;
    // A creature does not sense a stimulus recorded for its own game entity. A record without an
    // entity never counts as its own.
    if (p.record->entity && p.record->entity == p.perceiver->gameEntity) return false;
    p.eye = p.perceiver->eyePosition ? Point(p.perceiver->eyePosition->value) : p.perceiver->PositionVector();
    return true;
}

const CZorvaAiBaseEntity* AsBase(const Kaim::CEntity& entity) {
    return Kaim::IsAiClassOf(&entity, CZorvaAiBaseEntity::MetaClass())
               ? static_cast<const CZorvaAiBaseEntity*>(&entity)
               : nullptr;
}

}  // namespace

// Measures from the stimulus's edge, not its centre. With r 1, near 2 and far 10, a distance of 7
// gives e = 6 and 1 - 4/8 = 0.5, while 11.5 lies beyond 11 and gives 0.
float AiDistanceFactor(float d, float r, float nearDistance, float farDistance) {
    if (d > r + farDistance) return 0.0f;
    const float e = d - r;
    // Inside the radius e is negative and counts as near. The second test also keeps the division
    // below from a zero or negative span.
    if (e <= nearDistance || farDistance <= nearDistance) return 1.0f;
    const float f = 1.0f - (e - nearDistance) / (farDistance - nearDistance);
    return f < 0.0f ? 0.0f : f;
}

float AiSightFactor(const Vec4& eye, const Vec4& head, const Vec4& target, float r, float nearDistance,
                    float farDistance, float centralAngle, float peripheralAngle) {
    const Vec4 to = Minus(target, eye);
    const float d = Length(to);
    const float fd = AiDistanceFactor(d, r, nearDistance, farDistance);
    if (fd <= 0.0f) return 0.0f;
    const float hl = Length(head);
    // On the eye itself, or without a way to look: no angle to hold against it.
    if (d <= 0.0f || hl <= 0.0f) return fd;
    // With the eye inside the radius the ratio becomes 1, so a is a quarter turn instead of asin
    // leaving its range.
    const float m = std::max(d, r);
    const float a = std::asin(std::min(1.0f, r / m));
    // Both half angles grow by the stimulus's apparent half size. At d 2 and r 1, a is 30 degrees;
    // cones of 60 and 120 degrees then give inner 60 and outer 90, and a target 75 degrees off the
    // head's direction gets 0.5.
    const float inner = std::min(a + centralAngle * 0.5f, kHalfTurn);
    const float outer = std::min(a + peripheralAngle * 0.5f, kHalfTurn);
    const float cosine = (to.x * head.x + to.y * head.y + to.z * head.z) / (d * hl);
    // Rounding can push the cosine just past 1 or -1, where acos would return NaN.
    const float theta = std::acos(std::max(-1.0f, std::min(1.0f, cosine)));
    if (theta > outer) return 0.0f;
    float fa = 1.0f;
    // When the peripheral cone is no wider than the central one there is no falloff: the factor
    // stays 1 up to `outer`.
    if (theta > inner && outer > inner) {
        fa = 1.0f - (theta - inner) / (outer - inner);
        if (fa <= 0.0f) return 0.0f;
    }
    return std::min(fd, fa);
}

bool CZorvaAiHearEntityInfo::ComputeValue(const Kaim::CEntity& perceiver, const Kaim::CEntity& perceived,
                                          float& value, bool& valid) {
    valid = true;
    const CZorvaAiBaseEntity* base = AsBase(perceiver);
    const CNpcHearingAttribute* sense = base ? base->hearing : nullptr;
    Prefix p;
    // Begin returns true only if `enabled` was true, which needs a non-null sense; the reads of
    // `sense` below depend on that.
    if (!Begin(perceiver, perceived, 1, sense && sense->enabled, p, value)) return true;
    // A special stimulus needs the matching sense flag. Without it the value stays at the 0 Begin
    // set, and the result is still valid.
    if ((p.record->flags & CAiGoal::kSpecial) && !sense->flag1) return true;
    const float d = Length(Minus(p.record->position, p.eye));
    value = AiDistanceFactor(d, p.record->radius, sense->nearDistance, sense->farDistance) *
            p.record->GetEffectiveIntensity();
    return true;
}

bool CZorvaAiSmellEntityInfo::ComputeValue(const Kaim::CEntity& perceiver, const Kaim::CEntity& perceived,
                                           float& value, bool& valid) {
    valid = true;
    const CZorvaAiBaseEntity* base = AsBase(perceiver);
    const CNpcSmellingAttribute* sense = base ? base->smelling : nullptr;
    Prefix p;
    if (!Begin(perceiver, perceived, 2, sense && sense->enabled, p, value)) return true;
    if ((p.record->flags & CAiGoal::kSpecial) && !sense->flag1) return true;
    if ((p.record->flags & CAiGoal::kSmellSpecial) && !sense->flag2) return true;
    const float d = Length(Minus(p.record->position, p.eye));
    value = AiDistanceFactor(d, p.record->radius, sense->nearDistance, sense->farDistance) *
            p.record->GetEffectiveIntensity();
    // The ray ignores the perceiver's body and that of the record's entity, either of which could
    // otherwise block its own end of the line.
    if (value != 0.0f &&
        !Clear(p.eye, p.record->position, kAiRayFilter, p.perceiver->gameEntity, p.record->entity))
        value = 0.0f;
    return true;
}

bool CZorvaAiSightEntityInfo::ComputeValue(const Kaim::CEntity& perceiver, const Kaim::CEntity& perceived,
                                           float& value, bool& valid) {
    valid = true;
    const CZorvaAiBaseEntity* base = AsBase(perceiver);
    const CNpcVisionAttribute* sense = base ? base->vision : nullptr;
    Prefix p;
    if (!Begin(perceiver, perceived, 0, sense && sense->enabled, p, value)) return true;
    const uint32_t flags = p.record->flags;
    if ((flags & CAiGoal::kSpecial) && !sense->flags[0]) return true;
    if ((flags & CAiGoal::kSightFlag2) && !sense->flags[1]) return true;
    if ((flags & CAiGoal::kSightFlag3) && !sense->flags[2]) return true;
    // The head's direction decides the viewing cones; the body's front stands in when the
    // attribute is absent.
    const Vec4 head = p.perceiver->headDirection
                          ? Vec4{p.perceiver->headDirection->value.x, p.perceiver->headDirection->value.y,
                                 p.perceiver->headDirection->value.z, 0.0f}
                          : p.perceiver->FrontVector();
    value = AiSightFactor(p.eye, head, p.record->position, p.record->radius, sense->nearDistance,
                          sense->farDistance, sense->centralAngle, sense->peripheralAngle) *
            p.record->GetEffectiveIntensity();
    if (value == 0.0f) return true;
    const uint32_t filter = sense->flags[4] ? kAiSeeThroughRayFilter : kAiRayFilter;
    const CEntity* mine = p.perceiver->gameEntity;
    const CEntity* theirs = p.perceived->gameEntity;
    const CZorvaAiBaseEntity* body = AsBase(perceived);
    // With visibility points in use, one clear line to the eye or to any point is enough for the
    // full value. The record's position is not tried then. A perceived entity that is not a
    // creature has no `body` and takes the single ray below.
    if (sense->flags[3] && body && body->usePoints && body->pointCount > 0) {
        const Vec4 eye = body->eyePosition ? Point(body->eyePosition->value) : body->PositionVector();
        if (Clear(p.eye, eye, filter, mine, theirs)) return true;
        const int32_t count = std::min(body->pointCount, CZorvaAiBaseEntity::kMaxPoints);
        for (int32_t i = 0; i < count; ++i)
            if (Clear(p.eye, Point(body->points[i]), filter, mine, theirs)) return true;
        value = 0.0f;
        return true;
    }
    if (!Clear(p.eye, p.record->position, filter, mine, theirs)) value = 0.0f;
    return true;
}

namespace {

// The cast to CEntityInfo comes before the pointer turns into void*, so the caller must cast it
// back to that same base. Null when the allocation fails.
template <class T>
void* MakeInfo(const Kaim::CFactoryArgs& args) {
    (void)args;
    return static_cast<Kaim::CEntityInfo*>(new (std::nothrow) T());
}

}  // namespace

void* NewZorvaAiSightEntityInfo(const Kaim::CFactoryArgs& args) {
    return MakeInfo<CZorvaAiSightEntityInfo>(args);
}
void* NewZorvaAiHearEntityInfo(const Kaim::CFactoryArgs& args) {
    return MakeInfo<CZorvaAiHearEntityInfo>(args);
}
void* NewZorvaAiSmellEntityInfo(const Kaim::CFactoryArgs& args) {
    return MakeInfo<CZorvaAiSmellEntityInfo>(args);
}
