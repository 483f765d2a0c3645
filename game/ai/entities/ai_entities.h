// The game's entities in the AI world. CZorvaAiStimEntity is what can be perceived: a place, a facing,
// sizes and the three stimulus records, following its game entity and leaving a smell trail; pooled ones
// are the free-standing stimuli (posted stimuli and trail markers). CZorvaAiBaseEntity, the base of every
// creature's AI entity, adds the senses and capabilities, the visibility points, the obstacle-query masks,
// the AI entities it tracks and its side in the hostility table. CVoskarAiEntity is the hero's.
//
// Threads: the AI thread inside its step; the main thread only inside the hand-shake's exchange, with the
// AI thread idle and the AI lock held.
#pragma once

#include <cstdint>

#include "engine/ai/objects.h"
#include "engine/platform/math/mathlib.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/stimuli/ai_goal.h"

class CEntity;
class CAiObjectList;
struct CAiStimNode;

namespace Kaim {
class CWorld;
}

class CZorvaAiStimEntity : public Kaim::CEntity {
  public:
    ZORVA_AI_CLASS(kEntity, CZorvaAiStimEntity)

    explicit CZorvaAiStimEntity(::CEntity* game);
    ~CZorvaAiStimEntity() override;

    // "ForceRaycast" (any case) sets the flag to whether its value is "true" (any case); the others as the
    // middleware reads them.
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    virtual void Reset();
    // The records follow the entity, the trail is laid, and a dropped record sends a pooled entity back
    // to its pool at the end of the step.
    void Update(float duration) override;
    // The game entity, unless its destruction is in progress, exchanges with its proxy.
    void SyncWithGame() override;
    virtual void OnAiEntityRemoved(Kaim::CEntity* removed, void* argument);
    void OnGameEntityRemoved(void* gameEntity) override;
    virtual int32_t GetSide() const { return side; }

    // The first call sets both positions; later ones keep the previous one.
    void SetPosition(const Vec4& point);
    // Yaw from the direction's x and z (degrees); pitch and roll 0.
    void SetFacing(const Vec4& direction);
    float Width() const { return width ? width->value : 0.0f; }
    float Height() const { return height ? height->value : 0.0f; }
    float Length() const { return length ? length->value : 0.0f; }
    void SetSizes(float w, float h, float l);
    Vec4 PositionVector() const { return {position.x, position.y, position.z, 1.0f}; }
    Vec4 FrontVector() const;

    ::CEntity* gameEntity = nullptr;
    Kaim::CEntityWidth* width = nullptr;
    Kaim::CEntityHeight* height = nullptr;
    Kaim::CEntityLength* length = nullptr;
    Kaim::CVec3 previousPosition;
    CAiStimulusSet stimuli{0};
    CAiStimNode* releaseNode = nullptr;
    int32_t side = -1;
    float speed = 0.0f;
    uint8_t synced = 0;
    uint8_t positionSet = 0;
    uint8_t forceRaycast = 0;
};

class CZorvaAiBaseEntity : public CZorvaAiStimEntity {
  public:
    ZORVA_AI_CLASS(kEntity, CZorvaAiBaseEntity)
    static constexpr int32_t kMaxPoints = 32;
    static constexpr int32_t kTrackedCapacity = 16;

    explicit CZorvaAiBaseEntity(::CEntity* game);
    ~CZorvaAiBaseEntity() override;

    void Reset() override;
    void OnAiEntityRemoved(Kaim::CEntity* removed, void* argument) override;
    void OnGameEntityRemoved(void* gameEntity) override;
    int32_t GetSide() const override;
    // Both sides known and the hostility table friendly; false for an entity that is no stimulus entity.
    bool IsFriendOf(const Kaim::CEntity* other) const;
    // The first query mask (a kind may take bits out of it).
    virtual uint32_t GetObstacleMask() const { return masks[0]; }
    // Appends while there is room; false when the table is full.
    bool Track(Kaim::CEntity* entity);

    void* pathDataFamily = nullptr;
    Kaim::CEntityMaxSpeed* maxSpeed = nullptr;
    Kaim::CEntityEyePosition* eyePosition = nullptr;
    Kaim::CEntityHeadDirection* headDirection = nullptr;
    Kaim::CEntityTorsoOrientation* torsoOrientation = nullptr;
    CNpcVisionAttribute* vision = nullptr;
    CNpcHearingAttribute* hearing = nullptr;
    CNpcSmellingAttribute* smelling = nullptr;
    COpeningAttribute* opening = nullptr;
    CUsingPAPOAttribute* usingPapo = nullptr;
    CBreakAttribute* breaking = nullptr;
    float hint = 0.0f;
    int32_t pointCount = 0;
    Kaim::CVec3 points[kMaxPoints];
    uint32_t masks[3] = {0x4900, 0x24A00, 0x200};
    uint8_t usePoints = 0;
    int32_t trackedCapacity = 0;
    int32_t trackedCount = 0;
    Kaim::CEntity** tracked = nullptr;

  private:
    bool ownTrackedArray_ = false;  // the AI manager's allocator had no block: the heap's
};

// The hero's AI entity: always side 0; it keeps the time manager's task "TaskBrainFireCheck" for the
// fire check around him, which posts his presence where a fire area stands next to him.
class CVoskarAiEntity : public CZorvaAiBaseEntity {
  public:
    ZORVA_AI_CLASS(kEntity, CVoskarAiEntity)
    explicit CVoskarAiEntity(::CEntity* game) : CZorvaAiBaseEntity(game) {}
    int32_t GetSide() const override { return 0; }
    // Once in a world: the human path-data family and the task found; then the fire check, then the
    // stimulus entity's update.
    void Update(float duration) override;

    int32_t fireCheckTask = -1;  // the task's index in the time manager; -1 until found
};

// The NPC humans' AI entity: the base's masks.
class CNPCHumanAiEntity final : public CZorvaAiBaseEntity {
  public:
    ZORVA_AI_CLASS(kEntity, CNPCHumanAiEntity)
    explicit CNPCHumanAiEntity(::CEntity* game) : CZorvaAiBaseEntity(game) {}
};

// The hostility table: 0 friendly. Sides outside 0 to 3 have no entry: never friendly.
bool AiSidesFriendly(int32_t own, int32_t other);

// The factories of the three classes (the game entity is the creation's user data).
void* NewZorvaAiStimEntity(const Kaim::CFactoryArgs& args);
void* NewZorvaAiBaseEntity(const Kaim::CFactoryArgs& args);
void* NewVoskarAiEntity(const Kaim::CFactoryArgs& args);
void* NewNPCHumanAiEntity(const Kaim::CFactoryArgs& args);

// ---- The pool of free-standing stimulus entities --------------------------------------------------------

struct CAiStimNode {
    CZorvaAiStimEntity* entity = nullptr;
    CAiStimNode* next = nullptr;
    CAiStimNode* prev = nullptr;
};

// [System] "MaxAiStimEntityNode" entities "FreeStimulu_%d" made at the AI start, kept out of the world
// while free. Taking one puts it into the world; releasing it takes it out again.
class CAiStimEntityPool {
  public:
    static constexpr int32_t kReleaseCapacity = 1024;

    ~CAiStimEntityPool() { Destroy(); }
    // Makes `capacity` entities of "FreeStimulu" in the world and parks them in `parked`. How many were
    // made; a pool built before is destroyed first.
    int32_t Build(Kaim::CWorld& world, CAiObjectList& parked, int32_t capacity);
    Kaim::CWorld* World() const { return world_; }
    // Releases the nodes in use, then destroys every entity through the world.
    void Destroy();
    // A free node, appended to the list in use and its entity put into the world; null when all are used.
    CAiStimNode* Take();
    void Release(CAiStimNode* node);
    // A node whose stimulus ended, released at the end of the step; false when the list is full.
    bool QueueRelease(CAiStimNode* node);
    void ReleaseQueued();

    int32_t Capacity() const { return capacity_; }
    int32_t InUse() const { return count_; }
    CAiStimNode* Head() const { return head_; }
    int32_t Queued() const { return releaseCount_; }

  private:
    Kaim::CWorld* world_ = nullptr;
    CAiObjectList* parked_ = nullptr;
    CAiStimNode* nodes_ = nullptr;
    CAiStimNode* free_ = nullptr;
    CAiStimNode* head_ = nullptr;
    CAiStimNode* tail_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    CAiStimNode* releases_[kReleaseCapacity] = {};
    int32_t releaseCount_ = 0;
};

// The pool kept with the entity's world (its AI manager builds it); null without one.
CAiStimEntityPool* AiStimEntityPoolOf(const Kaim::CEntity& entity);

// The world holds an entity of that entity's name (the name is the world's key).
bool AiWorldHolds(const Kaim::CWorld& world, const Kaim::CEntity* entity);
// Into the world unless it is there, and off the parked list.
void ActivateAiEntityNow(Kaim::CWorld& world, CAiObjectList& parked, Kaim::CEntity* entity);
// Out of the world when it is there, off the parked list, destroyed.
void DestroyAiEntity(Kaim::CWorld& world, CAiObjectList& parked, Kaim::CEntity* entity);
