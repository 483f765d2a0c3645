// How well one creature perceives another, by sight, hearing and smell: a value from 0 to 1 computed from
// the perceiver's sense attribute and the perceived entity's stimulus record of that sense; sight and
// smell also need a clear line through the physics world.
//
// Threads: the AI thread inside its step; the infos only read entities and cast rays.
#pragma once

#include <cstdint>

#include "engine/ai/entity_info.h"
#include "engine/platform/math/mathlib.h"
#include "game/ai/attributes/ai_attributes.h"

class CEntity;
class CZorvaAiBaseEntity;
class CZorvaAiStimEntity;

// The collision filters of the line-of-sight rays: see-through creatures use the first.
inline constexpr uint32_t kAiSeeThroughRayFilter = 0x1011;
inline constexpr uint32_t kAiRayFilter = 0x1013;

// Whether nothing but the two ignored entities' bodies lies between the points; a ray whose ends coincide
// is clear. Unset (no physics query yet), every ray is clear.
extern bool (*g_AiRayIsClear)(const Vec4& from, const Vec4& to, uint32_t filter, const CEntity* ignoredA,
                              const CEntity* ignoredB);

// The distance factor: 1 within `nearDistance` of the stimulus's edge (or everywhere within reach when
// far is not beyond near), falling linearly to 0 at `farDistance`; 0 beyond radius + far.
float AiDistanceFactor(float distance, float radius, float nearDistance, float farDistance);
// The sight factor of a stimulus at `target` of `radius` seen from `eye` looking along `head`: the
// smaller of the distance factor and the angle factor of the two cones (full apex angles, radians).
float AiSightFactor(const Vec4& eye, const Vec4& head, const Vec4& target, float radius, float nearDistance,
                    float farDistance, float centralAngle, float peripheralAngle);

class CZorvaAiSightEntityInfo : public Kaim::CTwoEntityInfo<float> {
  public:
    ZORVA_AI_CLASS(kEntityInfo, CZorvaAiSightEntityInfo)
    bool ComputeValue(const Kaim::CEntity& perceiver, const Kaim::CEntity& perceived, float& value,
                      bool& valid) override;
};

class CZorvaAiHearEntityInfo : public Kaim::CTwoEntityInfo<float> {
  public:
    ZORVA_AI_CLASS(kEntityInfo, CZorvaAiHearEntityInfo)
    bool ComputeValue(const Kaim::CEntity& perceiver, const Kaim::CEntity& perceived, float& value,
                      bool& valid) override;
};

class CZorvaAiSmellEntityInfo : public Kaim::CTwoEntityInfo<float> {
  public:
    ZORVA_AI_CLASS(kEntityInfo, CZorvaAiSmellEntityInfo)
    bool ComputeValue(const Kaim::CEntity& perceiver, const Kaim::CEntity& perceived, float& value,
                      bool& valid) override;
};

void* NewZorvaAiSightEntityInfo(const Kaim::CFactoryArgs& args);
void* NewZorvaAiHearEntityInfo(const Kaim::CFactoryArgs& args);
void* NewZorvaAiSmellEntityInfo(const Kaim::CFactoryArgs& args);
