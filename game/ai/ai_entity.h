// The game side of an entity's presence in the AI world: its three stimulus records (what can be seen,
// heard and smelt of it) and the record its owner publishes for the AI world to read (type name, agent,
// position, facing, sizes, speed, odor values, status bytes). The owner fills it; the AI world reads it.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;

// A stimulus record: its sense or kind, flags (bit 0 active), where it is and where it faces, the source's
// speed, its radius and intensity, its age and life time, and the source entity.
struct CAiGoal {
    static constexpr uint32_t kActive = 0x1;

    int32_t kind = -1;
    uint32_t flags = 0;
    Vec4 position = {0, 0, 0, 0};
    Vec4 direction = {0, 0, 0, 0};
    float speed = 0.0f;
    float radius = 0.0f;
    float intensity = 0.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
    CEntity* entity = nullptr;

    // Keeps the kind; everything else back to zero.
    void Reset();
    bool IsActive() const { return (flags & kActive) != 0; }
};

class CAiEntity {
  public:
    static constexpr int32_t kVisual = 0;
    static constexpr int32_t kAudio = 1;
    static constexpr int32_t kOdor = 2;

    CAiEntity();
    virtual ~CAiEntity();
    // One publication handed over with the agent the entity's owner reads back; counted.
    virtual void Update(void* agentObject);
    // The published state back to zero; the type name, owner and agent stay.
    virtual void Reset();

    const char* typeName = nullptr;
    void* agent = nullptr;  // the middleware object, null until the AI world creates it
    uint32_t word = 0;
    CEntity* owner = nullptr;
    CAiGoal* goals[3] = {};
    float odor[4] = {};  // radius, intensity, life duration, frequency
    Vec4 position = {0, 0, 0, 1};
    Vec4 facing = {0, 0, 0, 0};
    float sizes[3] = {};
    float speed = 0.0f;
    float constant = 0.0f;
    Vec4 placement[2] = {};
    uint8_t status[4] = {};
    uint8_t active = 0;  // between the AI manager's activation and deactivation
    uint32_t updates = 0;

  private:
    CAiGoal records_[3];
};

// The value a goal's radius is published with: 0 below 0.0001 (negative values included).
float AiGoalRadius(float radius);
// The value a goal's intensity is published with: 0 when its magnitude is below 0.0001.
float AiGoalIntensity(float intensity);
