// How well one creature perceives another: the distance and angle factors, the checks every sense makes
// first, and sight's line of sight, on entities made by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ai/class_registry.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/perception/ai_perception.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"

namespace {
namespace ai_perception {

// Tests the two factor functions on tables of numbers, then the sight, hearing and smell infos on
// a pair of entities from a shared fixture. The fixture points the global ray hook at RayIsClear,
// which answers from the Blocked record behind g_blocked. A test therefore picks the ray ends that
// are clear, runs ComputeValue and reads back the number of rays and the last filter. Both globals
// must be set before a sense casts a ray, and TearDown clears them.
constexpr float kDegree = 3.14159265358979f / 180.0f;

// The distance counts from the stimulus's edge, d - r, and the factor falls linearly from near to
// far: d 7 and r 1 give 6, so (10 - 6) / (10 - 2) = 0.5, while d 11 gives 10 and a factor of 0.
TEST(AiPerception, TheDistanceFactorIsFullNearFadesAndEndsBeyondReach) {
    const struct {
        float d, r, nearDistance, farDistance, factor;
    } cases[] = {
        {2, 1, 2, 10, 1.0f},     {7, 1, 2, 10, 0.5f}, {11, 1, 2, 10, 0.0f},
        {11.5f, 1, 2, 10, 0.0f}, {3, 1, 2, 10, 1.0f}, {0, 1, 2, 10, 1.0f},  // inside the stimulus
        {5, 1, 10, 4, 1.0f},     {5, 1, 4, 4, 1.0f},  // far not beyond near: full within reach
        {5.5f, 1, 10, 4, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AiDistanceFactor(c.d, c.r, c.nearDistance, c.farDistance), c.factor, 1e-5f)
            << c.d << " " << c.nearDistance << " " << c.farDistance;
}

// The cone angles are full widths, so 60 and 120 degrees reach 30 and 60 to each side: 45 degrees
// off gives (60 - 45) / (60 - 30) = 0.5. At distance 2 with radius 0 the distance factor is 1,
// which leaves the angle to decide.
TEST(AiPerception, TheAngleFactorIsFullInTheCentralConeAndFadesToThePeripheralOne) {
    const Vec4 eye = {0, 0, 0, 1}, head = {0, 0, 1, 0};
    const struct {
        float degrees, radius, distance, factor;
    } cases[] = {
        {0, 0, 2, 1.0f},   {20, 0, 2, 1.0f}, {45, 0, 2, 0.5f}, {61, 0, 2, 0.0f},
        {179, 0, 2, 0.0f}, {90, 5, 5, 1.0f},  // a stimulus as wide as its distance fills 90 degrees
        {0, 0, 5, 0.625f},                    // within the central cone the distance factor decides
        {45, 0, 15, 0.0f},                    // out of reach (near 2, far 10)
    };
    for (const auto& c : cases) {
        const float a = c.degrees * kDegree;
        // Turned from the head's +z axis towards +x, so the row's degrees are the angle off the
        // gaze.
        const Vec4 target = {c.distance * std::sin(a), 0, c.distance * std::cos(a), 1};
        EXPECT_NEAR(AiSightFactor(eye, head, target, c.radius, 2, 10, 60 * kDegree, 120 * kDegree), c.factor,
                    1e-4f)
            << c.degrees << " " << c.radius << " " << c.distance;
    }
    EXPECT_NEAR(AiSightFactor(eye, head, {0, 0, 7, 1}, 1, 2, 10, 60 * kDegree, 120 * kDegree), 0.5f, 1e-5f)
        << "the smaller of the distance and the angle factors";
}

struct Blocked {
    std::vector<Vec4> clearTo;  // the ray ends that are clear; any other is blocked
    uint32_t filter = 0;
    int rays = 0;
};
// The hook's signature carries no context, so the stub finds the running test's record through
// this pointer.
Blocked* g_blocked = nullptr;

bool RayIsClear(const Vec4&, const Vec4& to, uint32_t filter, const CEntity*, const CEntity*) {
    ++g_blocked->rays;
    g_blocked->filter = filter;
    // An exact float comparison: an end matches only when the sense passes on the very numbers the
    // test stored. The start of the ray and w play no part.
    for (const Vec4& v : g_blocked->clearTo)
        if (v.x == to.x && v.y == to.y && v.z == to.z) return true;
    return false;
}

struct AiPerceptionInfos : ::testing::Test {
    // Declared before the AI entities that are built on their addresses, so they are destroyed
    // after them.
    CEntity mine, theirs;
    std::unique_ptr<CZorvaAiBaseEntity> seer, seen;
    Blocked blocked;
    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        seer = std::make_unique<CZorvaAiBaseEntity>(&mine);
        seen = std::make_unique<CZorvaAiBaseEntity>(&theirs);
        for (CZorvaAiBaseEntity* e : {seer.get(), seen.get()})
            e->vision->enabled = e->hearing->enabled = e->smelling->enabled = 1;
        CNpcVisionAttribute& v = *seer->vision;
        v.nearDistance = 2;
        v.farDistance = 10;
        v.centralAngle = 60 * kDegree;
        v.peripheralAngle = 120 * kDegree;
        seer->hearing->nearDistance = seer->smelling->nearDistance = 2;
        seer->hearing->farDistance = seer->smelling->farDistance = 10;
        // All records start alike, so each sense begins at (10 - (7 - 1)) / (10 - 2) = 0.5, and a
        // test that changes one record shows which sense reads it.
        for (CAiGoal* g : seen->stimuli.records) {
            g->flags = CAiGoal::kActive;
            g->radius = 1;
            g->intensity = 1;
            g->position = {0, 0, 7, 1};
            g->entity = &theirs;
        }
        // Differs from the stimulus position in clearTo, so a ray to the eye is blocked unless a
        // test lists it.
        seen->eyePosition->value = {0, 1.7f, 7};
        blocked.clearTo = {{0, 0, 7, 1}};
        g_blocked = &blocked;
        g_AiRayIsClear = &RayIsClear;
    }
    void TearDown() override {
        // The record is a member of the fixture and dies with it; the hook goes first because the
        // stub dereferences g_blocked unchecked.
        g_AiRayIsClear = nullptr;
        g_blocked = nullptr;
    }
    float Sight() {
        CZorvaAiSightEntityInfo info;
        // No factor is negative, so a sense that left the value unwritten would fail the caller's
        // comparison.
        float value = -1;
        bool valid = false;
        EXPECT_TRUE(info.ComputeValue(*seer, *seen, value, valid));
        EXPECT_TRUE(valid);
        return value;
    }
};

TEST_F(AiPerceptionInfos, EachSenseWeighsTheDistanceByTheEffectiveIntensity) {
    CZorvaAiHearEntityInfo hear;
    CZorvaAiSmellEntityInfo smell;
    float value = 0;
    bool valid = false;
    EXPECT_NEAR(Sight(), 0.5f, 1e-5f);
    // Hearing reads record 1 and smell does not: hearing drops to 0.5 * 0.5 = 0.25 while smell
    // stays at 0.5.
    seen->stimuli.records[1]->intensity = 0.5f;
    hear.ComputeValue(*seer, *seen, value, valid);
    EXPECT_NEAR(value, 0.25f, 1e-5f);
    smell.ComputeValue(*seer, *seen, value, valid);
    EXPECT_NEAR(value, 0.5f, 1e-5f);
    // The stub keeps the latest filter only, here that of the ray smell has just cast.
    EXPECT_EQ(blocked.filter, kAiRayFilter);
    blocked.clearTo.clear();
    smell.ComputeValue(*seer, *seen, value, valid);
    EXPECT_EQ(value, 0.0f) << "smell needs a clear line too";
    hear.ComputeValue(*seer, *seen, value, valid);
    EXPECT_NEAR(value, 0.25f, 1e-5f) << "hearing goes through walls";
}

TEST_F(AiPerceptionInfos, TheChecksEverySenseMakesFirst) {
    const struct {
        const char* what;
        void (*change)(AiPerceptionInfos&);
        float value;
    } cases[] = {
        {"self", [](AiPerceptionInfos& t) { t.seen.reset(); }, 1.0f},
        {"sense off", [](AiPerceptionInfos& t) { t.seer->vision->enabled = 0; }, 0.0f},
        {"silent record", [](AiPerceptionInfos& t) { t.seen->stimuli.records[0]->flags = 0; }, 0.0f},
        {"no radius", [](AiPerceptionInfos& t) { t.seen->stimuli.records[0]->radius = 0; }, 0.0f},
        {"its own game entity", [](AiPerceptionInfos& t) { t.seen->stimuli.records[0]->entity = &t.mine; },
         0.0f},
        {"special without flag 1",
         [](AiPerceptionInfos& t) { t.seen->stimuli.records[0]->flags |= CAiGoal::kSpecial; }, 0.0f},
        {"special with flag 1",
         [](AiPerceptionInfos& t) {
             // The case names count the vision flags from 1, so flag 1 is flags[0] and flag 3 is
             // flags[2].
             t.seen->stimuli.records[0]->flags |= CAiGoal::kSpecial;
             t.seer->vision->flags[0] = 1;
         },
         0.5f},
        {"0x10000 without flag 2",
         [](AiPerceptionInfos& t) { t.seen->stimuli.records[0]->flags |= CAiGoal::kSightFlag2; }, 0.0f},
        {"0x20000 with flag 3",
         [](AiPerceptionInfos& t) {
             t.seen->stimuli.records[0]->flags |= CAiGoal::kSightFlag3;
             t.seer->vision->flags[2] = 1;
         },
         0.5f},
        {"a blocked ray", [](AiPerceptionInfos& t) { t.blocked.clearTo.clear(); }, 0.0f},
    };
    for (const auto& c : cases) {
        // Builds new entities and restores clearTo, since a change from the previous case would
        // otherwise carry over. The ray count is not reset.
        SetUp();
        c.change(*this);
        // An empty seen marks the self case: the seer is passed as both sides, as Sight() would
        // dereference the missing entity.
        if (!seen) {
            CZorvaAiSightEntityInfo info;
            float value = 0;
            bool valid = false;
            info.ComputeValue(*seer, *seer, value, valid);
            EXPECT_EQ(value, c.value) << c.what;
            continue;
        }
        EXPECT_NEAR(Sight(), c.value, 1e-5f) << c.what;
    }
    // The perceived entity is no stimulus entity: nothing to perceive.
    Kaim::CEntity plain;
    CZorvaAiHearEntityInfo hear;
    // Starts at 1 so that the expected 0 must have been written: the call still returns true for
    // an entity it cannot perceive.
    float value = 1;
    bool valid = false;
    EXPECT_TRUE(hear.ComputeValue(*seer, plain, value, valid));
    EXPECT_EQ(value, 0.0f);
}

TEST_F(AiPerceptionInfos, WithVisionFlag4TheEyeThenEachVisibilityPointIsTriedUntilOneIsClear) {
    seer->vision->flags[3] = 1;
    seen->usePoints = 1;
    seen->pointCount = 2;
    seen->points[0] = {0.3f, 1, 7};
    seen->points[1] = {-0.3f, 1, 7};
    // Leaves the eye and the first point blocked, hence three rays. The factor stays 0.5 because
    // the points settle visibility only; the distance is still that of the stimulus record.
    blocked.clearTo = {{-0.3f, 1, 7, 1}};
    EXPECT_NEAR(Sight(), 0.5f, 1e-5f) << "the second point is clear";
    EXPECT_EQ(blocked.rays, 3);
    blocked.clearTo.clear();
    blocked.rays = 0;
    EXPECT_EQ(Sight(), 0.0f);
    EXPECT_EQ(blocked.rays, 3);
    // Without points the single ray to the stimulus decides; see-through creatures use their own filter.
    seen->pointCount = 0;
    seer->vision->flags[4] = 1;
    // The eye remains blocked although flag 4 is still set, so a result of 0.5 from one ray shows
    // that it ended at the stimulus position.
    blocked.clearTo = {{0, 0, 7, 1}};
    blocked.rays = 0;
    EXPECT_NEAR(Sight(), 0.5f, 1e-5f);
    EXPECT_EQ(blocked.rays, 1);
    EXPECT_EQ(blocked.filter, kAiSeeThroughRayFilter);
}

}  // namespace ai_perception
}  // namespace
