// The game side of an entity's presence in the AI world. The game never touches an AI entity while the AI
// thread steps: it writes its wishes into the proxy's outgoing fields and reads the AI's last state from
// the incoming ones. Once a frame, inside the hand-shake, the AI entity asks its game entity to
// synchronise and the game entity calls Exchange: the AI's state comes in, then the outgoing fields go out.
// CAiStimProxy mirrors a stimulus entity, CAiEntity a creature's base entity.
//
// Threads: main thread; Exchange only inside the hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/ai/stimuli/ai_goal.h"

class CEntity;
class CZorvaAiStimEntity;
class CZorvaAiBaseEntity;

namespace Kaim {
class CEntity;
}

// The game side of any AI object, exchanged with it at the hand-shake: incoming fields first, then the
// outgoing ones. The base does nothing.
class CAiExchange {
  public:
    virtual ~CAiExchange() = default;
    virtual void Exchange(void* aiObject) { (void)aiObject; }
    virtual void Reset() {}
};

class CAiStimProxy {
  public:
    CAiStimProxy();
    virtual ~CAiStimProxy();
    CAiStimProxy(const CAiStimProxy&) = delete;
    CAiStimProxy& operator=(const CAiStimProxy&) = delete;

    // The acknowledged word takes the current word (also without an AI entity); then the AI's state comes
    // in and the outgoing fields go out. A negative outgoing size keeps the AI's value.
    void Exchange(CZorvaAiStimEntity* ai);
    // Positions (0, 0, 0, 1), fronts, facings and sizes 0, the six records reset.
    virtual void Reset();

    // AI -> game.
    Vec4 positionIn = {0, 0, 0, 1};
    Vec4 frontIn = {0, 0, 0, 0};
    float sizesIn[3] = {};  // width, height, length
    CAiStimulusSet stimuliIn{1};
    // Game -> AI.
    Vec4 position = {0, 0, 0, 1};
    Vec4 facing = {0, 0, 0, 0};
    float sizes[3] = {};  // width, height, length; negative: keep the AI's
    CAiStimulusSet stimuliOut{1};
    // The outgoing records by sense (sight, hearing, smell).
    CAiGoal* (&goals)[3] = stimuliOut.records;
    // The AI entity the game side uses (refreshed from the current word at each exchange), and the one the
    // AI step made for this proxy; null when none.
    void* agent = nullptr;
    Kaim::CEntity* current = nullptr;
    uint32_t updates = 0;  // exchanges
};

class CAiEntity : public CAiStimProxy {
  public:
    static constexpr int32_t kVisual = 0;
    static constexpr int32_t kAudio = 1;
    static constexpr int32_t kOdor = 2;
    static constexpr int32_t kMaxPoints = 32;
    static constexpr int32_t kTrackedCapacity = 16;

    CAiEntity();
    ~CAiEntity() override;

    // The stimulus proxy's exchange, then the creature's: speeds, eye, head, torso, visibility points,
    // senses, capabilities out; break state in; the tracked entities handed over.
    void Exchange(CZorvaAiBaseEntity* ai);
    // Every field of the creature's back to 0 (senses off), but the break obstacle's block and vectors.
    void Reset() override;
    // The game entity's AI entity, when it has one, tracked like TrackEntity.
    virtual void TrackEntityOf(const CEntity* entity);
    // Appended while fewer than 16 are tracked; the others dropped.
    virtual void TrackEntity(Kaim::CEntity* entity);
    // A removed entity that holds the break target frees it.
    virtual void OnGameEntityRemoved(CEntity* entity);

    // The request's side: the definition the AI entity is made from and the game entity it serves.
    const char* typeName = nullptr;
    CEntity* owner = nullptr;

    // AI -> game.
    float maxSpeedIn = 0.0f;
    float speedIn = 0.0f;
    Vec4 eyePositionIn = {0, 0, 0, 1};
    uint8_t breakBlockedIn = 0;
    Vec4 breakContactIn = {0, 0, 0, 1};
    float breakObstacleBlockIn[16] = {};
    Vec4 breakObstacleVectorsIn[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    void* breakTargetIn = nullptr;
    uint32_t pathObjectStateIn = 0;
    // Game -> AI.
    float maxSpeed = 0.0f;  // negative: keep the AI's
    float speed = 0.0f;
    Vec4 eyePosition = {0, 0, 0, 0};
    Vec4 headDirection = {0, 0, 0, 0};
    Vec4 torsoOrientation = {0, 0, 0, 0};
    int32_t pointCount = 0;  // kept within 0 to 32 by the exchange
    Vec4 points[kMaxPoints] = {};
    uint8_t usePoints = 0;
    struct Vision {
        uint8_t enabled = 0;
        uint8_t flags[5] = {};
        float nearDistance = 0, farDistance = 0, centralAngle = 0, peripheralAngle = 0, carried = 0;
    } vision;
    struct Hearing {
        uint8_t enabled = 0, flag1 = 0;
        float nearDistance = 0, farDistance = 0, carried = 0;
    } hearing;
    struct Smelling {
        uint8_t enabled = 0, flag1 = 0, flag2 = 0;
        float nearDistance = 0, farDistance = 0, carried = 0;
    } smelling;
    uint8_t opening[2] = {};  // permission 2, permission 1
    float hint = 0.0f;
    uint8_t breakAbilities[5] = {};
    float breakReach = 0.0f;
    uint32_t pathObjectRequest = 0;
    int32_t trackedCapacity = 0;
    int32_t trackedCount = 0;
    Kaim::CEntity** tracked = nullptr;

    // The hero's own publication: his odor values (radius, intensity, life duration, frequency), his
    // placement and body points, the constant he publishes and his status bytes.
    float odor[4] = {};
    float constant = 0.0f;
    Vec4 placement[2] = {};
    uint8_t status[4] = {};
    uint8_t active = 0;  // between the activation and the deactivation the owner posted
    // The scripted action's progress as the AI layer advances it: 1 started, 2 start reached, 3 play may
    // end, 4 left, 0 none or cancelled.
    int32_t scriptedActionProgress = 0;

  private:
    bool ownTrackedArray_ = false;
};
