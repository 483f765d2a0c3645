// The hero's presence in the AI world: his AI entity with its three stimulus goals, asked of the AI manager
// when his services load and activated while he is enabled, and what he publishes into it at each
// hand-shake (position, facing, speed, sizes, the visual, audio and odor stimuli and his smell trail).
#include <cmath>
#include <new>

#include "game/ai/entities/ai_entities.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

// Audio actions reported before the hero has existed this long make no stimulus.
constexpr float kAudioQuietAge = 3.0f;
// Ids above this one keep their stimulus for kAudioHoldTime; the others for one publication.
constexpr int32_t kAudioLastShortId = 20;
constexpr float kAudioHoldTime = 1.0f;
constexpr float kStillSpeed = 0.001f;

void SetGoal(CAiGoal& goal, float radius, float intensity) {
    goal.radius = AiGoalRadius(radius);
    goal.intensity = AiGoalIntensity(intensity);
}

}  // namespace

void VoskarEntity::CreateAiEntity() {
    if (aiEntity) return;
    void* memory = ArenaAllocAligned(bank, sizeof(CAiEntity), alignof(CAiEntity));
    if (!memory) {
        ObjectLog().Error("Hero %s: no memory for its AI entity\n", name ? name : "");
        return;
    }
    aiEntity = new (memory) CAiEntity();
    aiEntity->typeName = kHeroAiTypeName;
    aiEntity->agent = nullptr;
    aiEntity->current = nullptr;
    aiEntity->owner = this;
    aiBirthTime = GameAbsoluteTime();
    CreateAiGoals();
    g_AiManager.CreateAiEntity(aiEntity);
}

void VoskarEntity::CreateAiGoals() {
    if (!aiEntity) return;
    for (int32_t i = 0; i < 3; ++i) {
        CAiGoal* goal = aiEntity->goals[i];
        if (!goal) continue;
        *goal = CAiGoal();
        goal->kind = i;
        goal->entity = this;
    }
}

void VoskarEntity::DestroyAiEntity() {
    if (!aiEntity) return;
    g_AiManager.DestroyAiEntity(aiEntity->agent);
    aiEntity->agent = nullptr;
    g_AiManager.ForgetAiEntity(aiEntity);
    // The arena keeps the memory until the bank goes.
    aiEntity->~CAiEntity();
    aiEntity = nullptr;
}

void VoskarEntity::ActivateAiEntity() {
    if (!aiEntity) return;
    aiEntity->active = 1;
    g_AiManager.ActivateAiEntity(aiEntity);
}

void VoskarEntity::DeactivateAiEntity() {
    if (!aiEntity) return;
    aiEntity->active = 0;
    g_AiManager.DeactivateAiEntity(aiEntity);
}

void* VoskarEntity::GetAiAgent() const {
    return aiEntity ? aiEntity->agent : nullptr;
}

Vec4 VoskarEntity::GetAiPosition() const {
    Vec4 p = WorldPosition();
    p.y += 0.5f * GetHeight();
    return p;
}

bool VoskarEntity::PublishToAi(void* aiObject) {
    if (!aiEntity) return false;
    CAiEntity& ai = *aiEntity;

    Vec4 facing = {0, 0, 0, 0};
    float speed = 0.0f;
    Vec4 v = {0, 0, 0, 0};
    if (body) body->GetLinearVelocity(v);
    v.y = 0.0f;
    const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
    const auto* controller = body && body->IsType(kPhysKindCharacter)
                                 ? dynamic_cast<const CCharacterPhysController*>(body)
                                 : nullptr;
    if (horizontal > kStillSpeed) {
        facing = {v.x / horizontal, 0.0f, v.z / horizontal, 0.0f};
        speed = horizontal;
    } else if (controller) {
        const Vec4& own = controller->requestedVelocity;
        const float length = std::sqrt(own.x * own.x + own.y * own.y + own.z * own.z);
        if (length > kStillSpeed) {
            facing = {own.x / length, own.y / length, own.z / length, 0.0f};
            speed = length;
        }
    }

    ai.position = GetAiPosition();
    ai.facing = facing;
    Vec4 placement = worldMatrix.r[3];
    if (body) body->GetPosition(placement);
    ai.placement[0] = placement;
    ai.placement[1] = worldMatrix.r[3];
    ai.speed = speed;
    ai.constant = 10.0f;
    ai.status[0] = 1;

    ai.sizes[0] = GetRadius();
    ai.sizes[1] = GetHeight();
    ai.sizes[2] = GetSecondRadius();

    if (CAiGoal* visual = ai.goals[CAiEntity::kVisual]) {
        SetGoal(*visual, visualStimuli.radius, visualStimuli.intensity);
        // He can be seen while his visual generator is on (read from his data).
        if (visualStimuli.enabled)
            visual->flags |= CAiGoal::kActive;
        else
            visual->flags &= ~CAiGoal::kActive;
    }
    ai.status[1] = 0;
    ai.status[3] = 1;

    if (CAiGoal* audio = ai.goals[CAiEntity::kAudio]) {
        const CAudioActionsConfig* entry = audioActions.Find(audioActionId);
        const bool old = GameAbsoluteTime() - aiBirthTime > kAudioQuietAge;
        if (entry && old && audioActionId != 0 &&
            (audioStimulusTimer <= 0.0f || entry->audioStimulisRadius >= audio->radius)) {
            audio->flags |= CAiGoal::kActive;
            SetGoal(*audio, entry->audioStimulisRadius, entry->audioStimulisIntensity);
            audioStimulusTimer = audioActionId > kAudioLastShortId ? kAudioHoldTime : 0.0f;
            if (audioActionId != audioActionSounding && g_GameConfig.Debug.LogHeroStates)
                ObjectLog().Message("Hero: audio action %d sounds to %.1f m\n", audioActionId,
                                    entry->audioStimulisRadius);
            audioActionSounding = audioActionId;
        } else if (audioStimulusTimer > 0.0f) {
            audioStimulusTimer -= GameFrameTime();
        } else {
            audio->flags &= ~CAiGoal::kActive;
            audioActionSounding = 0;
        }
    }
    audioActionId = 0;
    ai.status[2] = 0;

    if (CAiGoal* odor = ai.goals[CAiEntity::kOdor]) SetGoal(*odor, odorStimuli.radius, odorStimuli.intensity);
    ai.odor[0] = odorStimuli.radius;
    ai.odor[1] = odorStimuli.intensity;
    ai.odor[2] = odorStimuli.lifeDuration;
    ai.odor[3] = odorStimuli.frequency;
    ai.stimuliOut.trailRadius = odorStimuli.radius;
    ai.stimuliOut.trailIntensity = odorStimuli.intensity;
    ai.stimuliOut.trailDuration = odorStimuli.lifeDuration;
    ai.stimuliOut.trailFrequency = odorStimuli.frequency;
    ai.status[3] = 0;

    // The records go out where he is: the AI step's perception may read them before it moves them.
    for (CAiGoal* goal : ai.goals)
        if (goal) {
            goal->position = {ai.position.x, ai.position.y, ai.position.z, 1.0f};
            goal->direction = facing;
            goal->speed = speed;
        }

    auto* object = static_cast<Kaim::CEntity*>(aiObject);
    ai.Exchange(Kaim::IsAiClassOf(object, CZorvaAiBaseEntity::MetaClass())
                    ? static_cast<CZorvaAiBaseEntity*>(object)
                    : nullptr);
    return true;
}
