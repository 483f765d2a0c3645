/*
 * Fills and clears the record an entity publishes to the AI world; the goal slots point into the
 * object's own storage, and a reset works through them.
 */
#include "game/ai/ai_entity.h"

#include <cmath>

#include "engine/platform/contract.h"

void CAiGoal::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The assignment below would turn the kind back to -1, so it is carried across.
    const int32_t keep = kind;
    *this = CAiGoal();
    kind = keep;
}

CAiEntity::CAiEntity() {
    for (int32_t i = 0; i < 3; ++i)
        goals[i] = &records_[i];
}

CAiEntity::~CAiEntity() = default;

void CAiEntity::Update(void* agentObject) {
    ZORVA_ASSERT_MAIN_THREAD();
    (void)agentObject;
    ++updates;
}

void CAiEntity::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The slots are public pointers, so a null one is skipped.
    for (CAiGoal* goal : goals)
        if (goal) goal->Reset();
    for (float& v : odor)
        v = 0.0f;
    position = {0, 0, 0, 1};
    facing = {0, 0, 0, 0};
    for (float& v : sizes)
        v = 0.0f;
    speed = constant = 0.0f;
    placement[0] = placement[1] = Vec4{0, 0, 0, 0};
    for (uint8_t& b : status)
        b = 0;
}

float AiGoalRadius(float radius) {
    return radius < 0.0001f ? 0.0f : radius;
}

float AiGoalIntensity(float intensity) {
    // The magnitude is tested, so -0.5 passes unchanged while -0.00005 becomes 0.
    return std::fabs(intensity) < 0.0001f ? 0.0f : intensity;
}
