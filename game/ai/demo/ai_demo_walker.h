// The demo's AI walker ("AIDW", `CAiDemoWalker`): an actor with an NPC human's AI entity. At the hand-shake
// it tells its brain what to do (follow an entity or go to a point) and reads back the brain's action; on
// the main thread it slides along that action's heading and speed on the ground. It stands while the hero
// is outside its active zone.
//
// Threads: main thread; SyncWithAi only inside the hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/ai/kinds/ai_kinds.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/pathobjects/ai_path_objects.h"
#include "game/objects/actors/actor_entity.h"

class CAiEntity;
class CMsgEUPA;
class CZone;

// The crossing of a play-anim link ("EUPA") as the walker plays it. The walker has no skeleton: it stands
// in for an NPC's scripted action by hopping from the link's start frame to its end frame, an arc of
// `kHopHeight` over `kHopDuration`. Its request to the passage: 1 ready, 2 playing, 3 played, 0 none.
struct CAiDemoCrossing {
    static constexpr float kHopDuration = 1.0f;
    static constexpr float kHopHeight = 0.8f;

    // The walker's place `t` seconds into the hop (its feet).
    Vec4 At(float t) const;
    // The request for the passage's last progress (1 taken, 2 at the start, 3 may end, 4 left, 0 none):
    // the hop starts at progress 2 once asked for, and is over `hopDone` later.
    void Step(int32_t progress, float dt);

    bool asked = false;  // an "EUPA" arrived: the scripted action is on
    Mat44 start = kMat44Identity, end = kMat44Identity;
    uint32_t flags = 0;
    uint32_t request = 0;
    float clock = 0.0f;
    bool hopDone = false;
    int32_t hops = 0;  // crossings played
};

struct CAiDemoWalkerParams {
    // The keys of the walker's entity; a value it cannot use (not finite, a size not above 0, a speed or
    // follow distance below 0, an empty name) keeps the default, and a bad number is logged as an error
    // naming `owner`.
    void Read(const oxXMBNode& node, const char* owner = "");

    char aiDefinition[64] = "NPCHumanEntity";
    float width = 0.6f;
    float height = 1.8f;
    // Its length along its front: 0 is a round walker (a standing human), one above 0 a box. Without the
    // key the walker is as long as it is wide.
    float length = -1.0f;
    float maxSpeed = 2.5f;
    char followEntity[64] = {};
    float followDistance = 0.0f;
    float followAngle = 0.0f;
    bool hasGoal = false;
    Vec4 goal = {0, 0, 0, 1};
    uint8_t openDoors = 0;
    uint64_t activeZone = 0;
};

class CAiDemoWalker final : public CActorEntity, public IAiCrossingUser {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AIDW"
    static constexpr float kArrivalRadius = 0.2f;
    static constexpr float kLogPeriod = 0.25f;
    // Move-record words: current speed, slow speed, deceleration.
    static constexpr int32_t kSpeedWord = 4;
    static constexpr int32_t kSlowSpeedWord = 16;
    static constexpr int32_t kDecelerationWord = 19;
    static constexpr float kSlowSpeed = 0.5f;
    static constexpr float kDeceleration = 2.0f;

    ~CAiDemoWalker() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Manage() override;

    // Where the AI world has the walker: the middle of its body, half its height above its feet.
    Vec4 AiPosition() const;
    // Fills the proxy and exchanges it, then its agent (mode, arrival, move records), goto, follow, orient
    // and traversal commands and action result with the brain, in that order; moves by the action result.
    bool SyncWithAi(void* aiObject) override;
    CAiEntity* GetAiProxy(int32_t) const override { return aiEntity; }
    void* GetAiEntity(int32_t) const override;
    // A play-anim link asks for its crossing: both frames are kept and the scripted action is on.
    int32_t OnMsgEUPA(CEntity* sender, CMsgEUPA& message) override;
    // It wears the human NPC's AI entity: category 1.
    int32_t CrossingCategory() const override { return 1; }
    bool CrossingActionOn() const override { return crossing.asked; }

    // The hero stands in the active zone (true without a zone).
    bool HeroInActiveZone() const;
    // One main-thread move of dt along the taken action.
    void Move(float dt);
    // The walker where its crossing's hop has it now.
    void Hop(bool first);
    // The walker on the far end once its hop is over.
    void Land();
    // The speed after dt of walking at `current` when the brain wants `wanted`: up or down at the move
    // record's deceleration.
    static float NextWalkSpeed(float current, float wanted, float dt);
    // [Debug] LogAiPaths: where the model is drawn.
    void LogDrawn() const;

    CAiDemoWalkerParams params;
    CAiDemoCrossing crossing;
    CAiEntity* aiEntity = nullptr;  // a CNPCHumanAiEntityProxy in the bank's arena
    CZone* zone = nullptr;
    bool active = false;  // the hero is in the zone: the brain moves the walker
    // The brain's last action, taken at the hand-shake.
    bool actionValid = false;
    float actionHeading = 0.0f;  // degrees, atan2(x, z)
    float actionSpeed = 0.0f;
    float walkSpeed = 0.0f;  // what it walks at now
    // What the brain's path finder last reported (for the log).
    int32_t loggedPathState = -1;
    int32_t loggedNodeCount = -1;
    uint32_t loggedRefinements = 0;
    int32_t loggedTargetKind = 0;  // TargetKind::None
    Vec4 brainGoal = {0, 0, 0, 1};
    bool hasBrainGoal = false;
    // The game side of its brain, exchanged at each hand-shake.
    CNPCHumanAiAgent agent;
    CAiGotoCommand gotoCommand;
    CAiFollowCommand followCommand;
    CAiOrientCommand orientCommand;
    CAiTraversalCommand traversalCommand;
    CAiActionResult actionResult;
    uint32_t moveRecord[CNPCHumanAiAgent::kMoveRecordWords] = {};
    uint32_t secondMoveRecord[CNPCHumanAiAgent::kMoveRecordWords] = {};
    int32_t exchanges = 0;       // agent exchanges with a brain
    float agentLogClock = 0.0f;  // [Debug] LogAiPaths: since the last agent line
    bool followArrivalLogged = false;
    int32_t steps = 0;
    bool arrived = false;
    float logClock = 0.0f;

  private:
    void CreateAi();
    void DestroyAi();
};

// Registers "AIDW".
void RegisterAiDemoWalkerClasses();
