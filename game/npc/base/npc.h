// The NPC entity ('ANPC', `CNpc`): the character of every AI-driven creature. Beyond the character it keeps
// its definition name and size, its module settings ("Capacities"), 84 timed situation flags, what it knows
// of the hero's states, a mood stack for its face, two stimulus memory lists, the request records it hands
// to its brain at the AI hand-shake and the order in which all of these run each frame. The AI objects
// belong to the creature classes: a plain NPC answers null for them and skips every step that needs them.
//
// Threads: main thread; SyncAiInfo only inside the AI hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "game/characters/body/fissure/fissure_catch.h"
#include "game/characters/character/character.h"
#include "game/characters/character/fight_lock_creature.h"
#include "game/characters/character/queries/character_queries.h"
#include "game/npc/base/fight/npc_melee_fighter.h"
#include "game/npc/base/npc_config_stack.h"
#include "game/npc/base/npc_messages.h"
#include "game/npc/base/npc_module_blocks.h"
#include "game/npc/base/npc_records.h"
#include "game/npc/base/npc_stimulus_memory.h"
#include "game/npc/base/npc_team_link.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/pooled_list.h"

class CAiEntity;
class CAiAgent;
class CAiTraversalCommand;
class CAiGotoCommand;

// One timed situation flag: time since it last changed (timer), raised this frame (value), its state as
// of the last tick (latched).
using CNpcSituation = CNpcFlagRecord;

// The mood stack: level 0 the scripts', 1 the attack behaviours', 2 to 4 acting's.
struct CNpcMoodStack {
    static constexpr int32_t kLevels = 5;
    static constexpr int32_t kNeutral = 5;
    static constexpr int32_t kNone = 8;
    int32_t count = 0;
    int32_t moods[kLevels] = {kNeutral, kNone, kNone, kNone, kNone};
    void Reset();
};
// A knowledge delay: "MinValue" (0) and "MaxValue" (1), swapped when the first is the larger, and the value
// drawn as min + r / 32767 × (max − min) from the NPCs' own 15-bit generator (seedable).
void ReadKnowledgeDelay(CRandomRange& range, const oxXMBNode& node);
void DrawKnowledgeDelay(CRandomRange& range);
void SeedKnowledgeDelays(uint32_t seed);
// A draw of that generator, 0 to 32767: the NPCs' behaviours draw from it too.
int32_t NpcRand15();
// While it lives, that generator draws from `stream` (a state its holder keeps) and the draws of everyone
// else are left as they were: one NPC's fight then does not move with the draws other NPCs make. A scope
// opened on the stream already in use changes nothing, so nested entries share it.
class CNpcOwnRandomScope {
  public:
    explicit CNpcOwnRandomScope(uint32_t& stream);
    ~CNpcOwnRandomScope();
    CNpcOwnRandomScope(const CNpcOwnRandomScope&) = delete;
    CNpcOwnRandomScope& operator=(const CNpcOwnRandomScope&) = delete;

  private:
    uint32_t* m_Stream = nullptr;
    uint32_t* m_Outer = nullptr;
    uint32_t m_Theirs = 0;
};
// The mood names of the facial group "MOODS", 0 to 7.
const char* NpcMoodName(int32_t mood);

// The act the NPC plays, part by part (the part flags of `ActingDesc`): the proposed one not yet started,
// the one playing, and how long its look and facial parts have run.
struct CNpcActingRuntime {
    const void* module = nullptr;  // the "GenericActing" block that started the act
    ActingDesc pending;
    ActingDesc current;
    float lookTimer = 0.0f;
    float facialTimer = 0.0f;
    CNpc* owner = nullptr;
};

// What the fall check asks of the NPC's fall module ('NPFA'): the free height below the NPC above which a
// fall starts, and whether the NPC may start one now.
struct CAnimRef;
// An animation asked of the NPC from outside its behaviours, played by its play-anim module: one animation
// (by id, looked up when no main record is given) or a start, main and end sequence.
struct CNpcAnimRequest {
    uint32_t flags = 0;  // bit 0: the request carries animations
    int64_t animId = -1;
    const CAnimRef* start = nullptr;
    const CAnimRef* main = nullptr;
    const CAnimRef* end = nullptr;
    float mainBlendTime = 0.0f;
    const void* completion = nullptr;
    // Bit 3: the module waits in its moving state.
    uint32_t holdFlags = 0;
};

class INpcFallModule {
  public:
    virtual ~INpcFallModule() = default;
    virtual float FallMinimumHeight() const = 0;
    virtual bool CanFall() const = 0;
};

class CNpc : public CCharacter,
             public INpcFlags,
             public INpcModuleSettings,
             public IScriptNpc,
             public IFightLockCreature {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ANPC"
    static constexpr int32_t kSituationCount = 84;
    static constexpr int32_t kKnowledgeCount = 7;
    static constexpr uint32_t kLoadedFlag = 0x200;
    // Situations the NPC raises itself.
    static constexpr int32_t kSituationOutOfAction = 21;
    static constexpr int32_t kSituationThrown = 25;
    static constexpr int32_t kSituationAttackEngaged = 61;
    static constexpr int32_t kSituationTargeted = 62;
    static constexpr int32_t kSituationReachStimulus = 78;
    // The audio source stays off for this long after the NPC starts.
    static constexpr float kQuietStart = 3.0f;
    // The knowledge keys, in the order read: the "To_Know_" and "To_Forget_" pair of each state.
    static const char* const kKnowledgeKeys[kKnowledgeCount * 2];
    // The hero's state flag i as knowledge reads it (unset: none); tests install their own.
    static bool (*s_HeroStateFlag)(const CEntity& hero, int32_t index);
    // Whether the running behaviour is an attack behaviour striking at a target (its target out; unset: no
    // attack behaviour exists).
    static bool (*s_StrikingTarget)(const CNpc& npc, CEntity*& target);
    // In action, once a frame after the knowledge: who gives the NPC a target to attack (unset: none).
    static void (*s_OfferAttackTarget)(CNpc& npc);

    CNpc();
    ~CNpc() override;

    // The character's keys, then the NPC's (Load 2-8); a module record that cannot be made is logged and
    // the NPC runs with every block unset.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    // Pass 2: the situations tick, then the character's pass.
    void MidUpdate() override;
    // Pass 3, steps 1 to 8.
    void Manage() override;
    virtual void ResetRuntime();
    // The steps of Manage, told after each has run (a step whose Part is not built does nothing yet).
    enum EManageStep : int32_t {
        kStepSpray = 1,
        kStepAttackers,
        kStepPositionSearch,
        kStepAttackState,
        kStepInAction,
        kStepCharacter,
        kStepOutOfAction,
        kStepLookAround
    };
    virtual void ManageStep(int32_t step) { (void)step; }
    // Drops every reference to an entity that goes away.
    virtual void ForgetEntity(CEntity* entity);
    void OnEntityRemoved(CEntity* removed) override { ForgetEntity(removed); }

    // ---- Suspension
    static constexpr float kGroundSearchDepth = 20.0f;
    static constexpr float kFallCheckDepth = 50.0f;
    static constexpr float kCastTolerance = 0.00001f;
    // The downward cast of the NPC's collision shape: the distance to what it hit within maxDistance, the
    // cluster id of the hit object (0: none) in cluster. Installed by the game's physics side; without it
    // (or without a body) nothing is ever hit.
    static bool (*s_GroundCast)(const CNpc& npc, float maxDistance, bool castFlags, float& fraction,
                                uint64_t& cluster);
    // maxDistance + 0.00001 when nothing lies within it, else the hit's distance; keepGround remembers the
    // hit object's cluster.
    float GroundDistance(float maxDistance, bool keepGround, bool castFlags, bool extra);
    // Out of lists 1 to 4 (what it was allowed kept), only in action and when not suspended already.
    void Suspend();
    void Resume();
    // The ground check of pass 0: a requested check suspends an NPC without ground within 20 m; a
    // groundless NPC resumes once ground is there.
    void UpdateGroundCheck();
    // Streaming news: a cluster that holds the NPC's ground goes (suspends it, or its team takes it back
    // when the team's behaviour asks so); a cluster came in (resumes it when its ground is back).
    void OnClusterLeft(CResourceBank* cluster);
    void OnClusterEntered(CResourceBank* cluster);
    void PreUpdate() override;
    // The fall check of each frame in action: an NPC whose body moves (squared speed above 0.01), whose
    // character controller stands on nothing (standing is ground at the feet) and finds no ground within
    // its fall module's minimum height (50 m without the module) is put in its NPC behaviour's state 24 (fall
    // with landing) when it has the module and situation 67 is off, else in state 18 (projected); a module
    // that refuses the fall (`CanFall`) keeps it where it is.
    void CheckFalling();
    // Each frame in action: while the running NPC behaviour lets it and the NPC has the way-unblocking
    // module 'NPUW', the AI agent measures pushes (its crowd push switch); a push while none of the
    // situations 83, 71, 18 and 12 is on sends the NPC 'NMUW'.
    void UpdateUnblockWay();

    // ---- Attack orders
    // An order to attack a target with one of its attack behaviours: ignored without either, consumed while
    // the target is held by a playing cinematic; otherwise the NPC remembers the NPC behaviour it ran to
    // resume it, runs the attack (the order marked accepted) and hands it the order (`s_TakeAttackOrder`).
    int32_t OnMsgNPCAttack(CEntity* sender, CMsgNPCAttack& order) override;
    // What the running behaviour takes of an accepted order: its options, the target (unset: nothing).
    static void (*s_TakeAttackOrder)(CNpc& npc, CMsgNPCAttack& order);

    // ---- The hero's fight lock
    // The NPC takes an entry in the hero's lock (once) and gives it back; both logged with the lock's count.
    void JoinHeroFightLock();
    void LeaveHeroFightLock();
    // The shared update of the NPC behaviours: the behaviour's running sub-behaviour updates first; then
    // the row of its current animation in the NPC's animation table would tie the NPC to what carries it
    // (no NPC has an animation table yet).
    void PlayReactionEvent(CBehavior& behavior);
    // What the lock asks: the aim point is the centre of its bounds, the cool-down its forbidden-to-attack
    // time, the refusal its fight-ticket refusal clock; it attacks the hero while its running attack is in
    // its fight or strike state with him as its target; module states are its situations.
    Vec4 FightAimPoint() const override;
    float FightTicketCost() const override { return m_FightTicketCost; }
    float& FightAttackCoolDown() override { return forbiddenToAttackTime; }
    float& FightRefusedSince() override { return refusalReference; }
    float& FightRefusedDuration() override { return fightTicketRefusalTime; }
    CEntity* FightTarget() const override;
    float FightTimeSinceAttackedTarget() const override;
    bool IsAttackingHero() const override;
    bool IsHumanZ() const override;
    bool IsRatz() const override;
    bool IsLivingDead() const override { return false; }
    bool IsFightBusy() const override { return false; }
    bool RefusesLock() const override { return false; }
    bool IsInModuleStateFor(int32_t state, float seconds) const override {
        return IsSituationOn(state, seconds);
    }

    // ---- Hits and death
    // The hit filtered by the NPC's proofs and maluses, then the character's; a hit that empties its life
    // sends it its death, of the kind its hit type names. 1 when the hit was consumed.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& hit) override;
    // Kinds other than 9 are consumed (the NPC is marked dead); kind 9 runs the entity's death.
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& death) override;
    // Held by a playing cinematic, situation 81 on, or "Properties" bit 2 (bit 1 and situation 82 for the
    // reaction).
    virtual bool IsDamageProof() const;
    virtual bool IgnoresHitReaction() const;
    // Offered the hit before the character's handling; 1 consumes it.
    virtual int32_t FilterHit(CEntity* sender, CMsgEntHit& hit) {
        (void)sender, (void)hit;
        return 0;
    }
    virtual void OnBeforeProjection() {}
    // The name the "Humanz03" rule reads: the NPC's definition name.
    virtual const char* ModelName() const { return definitionName; }
    // What a creature does while it follows a stimulus to an object and works on it: nothing here; the
    // reach hooks only say that the NPC is at the object (situation 78), and it consumes nothing.
    virtual void OnFollowStimulusEnter() {}
    virtual void OnFollowStimulusUpdate(const Vec4& position) { (void)position; }
    virtual void OnFollowStimulusExit() {}
    virtual void OnReachStimulusEnter() { RaiseSituation(78); }
    virtual void OnReachStimulusUpdate(const Vec4& position) {
        (void)position;
        RaiseSituation(78);
    }
    virtual void OnReachStimulusExit() { RaiseSituation(78); }
    virtual float GetDecalConsumeRate() const { return 0.0f; }
    // The malus the hit found: a slow-down (kind 1) or a knock-out (2 to 4), and no running for a while.
    void RememberHit(const CNpcMalus& malus, const CMsgEntHit& hit);
    // Every frame in action: situation 72 while running is forbidden, the speed cap while it lasts.
    void UpdateHitMemory(float dt);
    // The blood spray of a landed blow: for its remaining time, frame time x intensity x 120 drops a frame
    // leave the point along the blow's direction and join the global drop list.
    struct SprayEmitter {
        Vec4 position = kVec4Zero;
        Vec4 direction = {0, 0, 1, 0};
        float remaining = 0.0f;
        float intensity = 0.0f;
    };
    SprayEmitter sprayEmitter;
    static constexpr float kSprayDuration = 1.0f / 6.0f;
    static constexpr float kBlowSprayIntensity = 2.0f;
    static constexpr uint32_t kSprayDecalType = 1;  // the dark red splash
    void ArmSpray(const Vec4& position, const Vec4& direction, float intensity);
    void UpdateSpray(float dt);
    // Relocation (state 28) under "Properties" bit 0, else the death of kind 9.
    virtual void Die();
    // The malus query of a hit on this NPC: hits taken, gait and walking style in force.
    CNpcMalusQuery MalusQueryFor(const CMsgEntHit& hit) const;
    // The hit's death kind: 2 -> 7, 7 -> 3, 8 -> 2, 9 -> 4, any other 0.
    static int32_t DeathKindForHitType(int32_t hitType);
    struct HitMemory {
        float forbidRunTime = 0.0f;
        float slowTime = 0.0f;
        float speedCap = 0.0f;
    };
    HitMemory hitMemory;
    // The level (1 to 3) of the hit that last knocked the NPC out; 0 before any.
    int32_t knockOutLevel = 0;
    // The animation request its play-anim module reads when it begins.
    CNpcAnimRequest animRequest;
    static constexpr int32_t kSituationForbidRun = 72;
    static constexpr int32_t kSituationDamageProof = 81;
    static constexpr int32_t kSituationIgnoresHitReaction = 82;
    static constexpr int32_t kSituationNoKnockOut = 27;
    // The locomotion module's side, installed by the behaviours (unset: no locomotion module): its current
    // speed (negative: none), the speed cap applied to it, and the malus gait bit (1 to 3).
    static float (*s_LocomotionSpeed)(const CNpc& npc);
    static void (*s_CapLocomotionSpeed)(CNpc& npc, float speed);
    static int32_t (*s_LocomotionGait)(const CNpc& npc);
    // Set by the death it took (kinds other than 9): it takes no second one.
    int32_t deathKind = -1;

    // ---- AI binding
    // The hand-shake's call: SyncAiInfo.
    bool SyncWithAi(void* aiObject) override { return SyncAiInfo(aiObject); }
    // Steps 1 to 12 of the hand-over; the running behaviour's answer, true without one.
    virtual bool SyncAiInfo(void* aiObject);
    virtual void RegisterAiInfo();
    virtual void UnregisterAiInfo();
    virtual void AttachAi();
    virtual void DetachAi();
    void* GetAiEntity(int32_t) const override { return nullptr; }
    virtual CAiEntity* GetAiInfo(int32_t) const { return nullptr; }
    virtual void* GetAiMovement(int32_t) const { return nullptr; }
    virtual CAiAgent* GetAiActions(int32_t) const { return nullptr; }
    virtual CEntity* GetHandlingObject() const { return nullptr; }
    // The steering record the AI entity points to now (null: no AI steers the NPC, so its behaviours drive
    // it themselves), the embedded record and agent (null here).
    virtual const CAiSteeringRecord* GetAiSteering() const { return nullptr; }
    virtual CAiSteeringRecord* GetAiSteeringRecord() const { return nullptr; }
    virtual CAiAgent* GetAiAgent() const { return nullptr; }
    // The goto command the move order's destination reaches the AI's goto agent by (null: none).
    virtual CAiGotoCommand* AiGotoCommand() { return nullptr; }
    // The AI move records the request records fill (null: none).
    virtual uint32_t* AiMoveRecord() { return nullptr; }
    virtual uint32_t* AiSecondMoveRecord() { return nullptr; }
    // The command the position search request goes through (null: none).
    virtual CAiTraversalCommand* AiTraversalCommand() { return nullptr; }

    // The team's alignment; 0 without team.
    int32_t GetAlignment() const override;
    // 1 when the NPC is hostile to the other entity (by the teams' relation table), else 0.
    int32_t GetAttitude(const CEntity* other) const override;
    // The team's side of the NPC's questions; null without a team.
    INpcTeamLink* TeamLink() const { return dynamic_cast<INpcTeamLink*>(team); }
    // The module code a creature uses for a generic one, asked by a behaviour of class code `current`;
    // a plain NPC keeps the code (kNoClassCode stays kNoClassCode).
    virtual uint32_t TranslateBehaviorCode(uint32_t code, uint32_t current) const {
        (void)current;
        return code;
    }
    bool CanReactToHits() const override { return true; }
    float GetEntityWidth() const override { return width; }
    float GetEntityHeight() const override { return height; }
    float GetEntityLength() const override { return length; }

    // ---- Situations, knowledge and moods
    void TickSituations(float dt);
    void RaiseSituation(int32_t id);
    void LowerSituation(int32_t id);
    bool IsSituationOn(int32_t id, float minTime) const override;
    bool IsSituationOff(int32_t id, float minTime) const override;
    void ClearSituations() override;
    void UpdateKnowledge(float dt);
    void SetMood(int32_t level, int32_t mood);
    void PopMoodLevel();
    void ReleaseMood();
    void RedrawKnowledgeDelays();
    // The stimulus the NPC looks at next: the strongest of its senses whose inspection block is in force.
    const CAiGoal* ChooseStimulusToInspect() const;

    // ---- Looking
    // Takes the look at a priority at least that of the request in force (a lower one is ignored).
    void SetTargetPoint(int32_t priority, float parameter, const Vec4& point);
    // An entity's point: a character's head bone (parameter 0.2 whatever is given), else its position.
    // Nothing for a null entity or one flagged 0x80.
    void SetTargetEntity(CEntity* entity, int32_t priority, float parameter);
    // Gives the look back when the priority is at least the request's.
    void ReleaseLook(int32_t priority);
    // The idle look-around of the "LookAround" block, the end of a priority-5 look with the face's track,
    // and the request handed to the character's look-at and to the body's facing.
    void UpdateLookAround(float dt);
    Vec4 GetLookAroundPoint() const;
    Vec4 GetHeadLookPoint() const;
    // 10 m ahead along the body's heading, at his feet's height.
    Vec4 GetPointAhead() const;
    // 10 m from his eyes along the body's heading turned by the head's yaw offset (one turn in 65536 steps),
    // at his eyes' height: a level gaze.
    Vec4 GetLookPointAhead() const;
    // The pending act starts when the running NPC behaviour allows one of its parts; the playing act's
    // look, orient, facial and behaviour parts run and end; with none left the act ends.
    void UpdateActing(float dt);
    void ClearActing();
    // The acting parts the running behaviour allows (its reaction level); unset: none.
    static uint32_t (*s_AllowedActingParts)(const CNpc& npc);
    static constexpr int32_t kSituationActing = 69;

    // ---- Target selection and dynamic switching
    // The attack behaviours' side (installed by them; unset: no attack behaviour exists).
    struct AttackHooks {
        // The cheapest attack behaviour for the target (its cost out), or null.
        CBehavior* (*find)(CNpc& npc, CEntity* target, float* cost) = nullptr;
        // The running attack behaviour, or null.
        CBehavior* (*running)(const CNpc& npc) = nullptr;
        CEntity* (*targetOf)(const CBehavior& attack) = nullptr;
        // Locked on its target by a script.
        bool (*locked)(const CBehavior& attack) = nullptr;
        bool (*canAttackTarget)(const CBehavior& attack) = nullptr;
        // The attack runs on the target (`seen` its record, null when fresh), forced flags 1 and 2 locking
        // it.
        void (*start)(CNpc& npc, CBehavior& attack, CEntity* target, const CAiGoal* seen,
                      uint32_t forcedFlags, float cost) = nullptr;
    };
    static AttackHooks s_Attacks;
    // The perceived record of the character to attack chosen by the "TargetSelection" block in force (the
    // forced entry's flags out), or null; `group` the members whose attackers the block may restrict to.
    const CAiGoal* ChooseTarget(const PooledList* group, INpcTeamLink* teamLink, uint32_t& forcedFlags,
                                float* outScore = nullptr);
    // The running attack keeps or changes its target, or an attack starts on the chosen one; with nobody
    // to attack the NPC is asked to inspect its most interesting stimulus.
    virtual void SelectTarget(const PooledList* group, INpcTeamLink* teamLink);
    // A new "Minimum_Duration" before another choice may replace a target still attackable.
    void RedrawTargetTimer();
    // Each frame: the "SwitchDynamic" block in force pushes and pops its walking styles.
    void UpdateSwitchDynamic(float dt);
    CNpcSwitchDynamicModule* currentSwitch = nullptr;
    // In its stepping state (the position in its front step range out); unset: never stepping.
    static bool (*s_LocomotionFrontStep)(const CNpc& npc, float& frontStep);
    static constexpr int32_t kSituationWounded = 74;
    static constexpr int32_t kSituationWoundedWalk = 79;

    // ---- Module blocks in force
    CNpcModule* GetActiveModule(int32_t block) const;
    CNpcVisualStimuliGenerationModule* GetActiveVisualStimuliGeneration() const;
    CNpcAudioStimuliGenerationModule* GetActiveAudioStimuliGeneration() const;
    CNpcOdorStimuliGenerationModule* GetActiveOdorStimuliGeneration() const;
    CNpcVisualStimuliPerceptionModule* GetActiveVisualStimuliPerception() const;
    CNpcStimuliPerceptionModule* GetActiveAudioStimuliPerception() const;
    CNpcStimuliPerceptionModule* GetActiveOdorStimuliPerception() const;
    CNpcStimuliInspectionModule* GetActiveVisualStimuliInspection() const;
    CNpcStimuliInspectionModule* GetActiveAudioStimuliInspection() const;
    CNpcStimuliInspectionModule* GetActiveOdorStimuliInspection() const;
    CNpcPropertiesModule* GetActiveProperties() const;
    // Sense 0, 1 or 2; null for any other.
    CNpcStimuliInspectionModule* GetActiveInspection(int32_t sense) const;
    // The running behaviour when it is an NPC behaviour ('NPCB'), else null.
    CBehavior* GetRunningNpcBehavior() const;

    // ---- What other code reads through small interfaces
    CNpcFlagRecord* NpcFlagRecord(int32_t index) override;
    const CPropertiesBlock* PropertiesBlock() const override;
    bool NpcIsInContext(int32_t context, float value) override { return IsSituationOn(context, value); }
    bool NpcIsNotInContext(int32_t context, float value) override { return IsSituationOff(context, value); }
    // The look request is the looking Part's (its target setter); the script's command waits for it.
    void NpcLookAt(int32_t kind, CEntity& target, float value) override;
    void SetNpcMood(int32_t mood) override { SetMood(0, mood); }
    // The NPC's side of the six requests: not handled, so they act through its running NPC behaviour.
    virtual int32_t OnMsgNpcKnockOut(CEntity*, CMsgNpcKnockOut&) { return 0; }
    virtual int32_t OnMsgNpcDodge(CEntity*, CMsgNpcDodge&) { return 0; }
    virtual int32_t OnMsgNpcGenericActing(CEntity*, CMsgNpcGenericActing&) { return 0; }
    virtual int32_t OnMsgNpcHideAndFlee(CEntity*, CMsgNpcHideAndFlee&) { return 0; }
    virtual int32_t OnMsgNpcUnblockWay(CEntity*, CMsgNpcUnblockWay&) { return 0; }
    virtual int32_t OnMsgNpcAttackActing(CEntity*, CMsgNpcAttackActing&) { return 0; }
    CBehavior* LastGuardingBehavior() override { return nullptr; }
    uint8_t& FirstGuardDoneByte() override { return firstGuardDone; }
    CEntity* NpcTeam() override { return team; }

    // ---- Data (Load)
    char definitionName[64] = {};
    float width = 0.7f;
    float height = 1.75f;
    float length = 0.7f;
    CNpcModules* modules = nullptr;
    CRandomRange timeToKnow[kKnowledgeCount];
    CRandomRange timeToForget[kKnowledgeCount];
    CNpcSituation situations[kSituationCount] = {};
    CEntity* team = nullptr;
    // ---- Suspension (npc_suspension.cpp): an NPC without ground below it leaves its update lists.
    uint64_t groundClusterId = 0;    // the cluster of the ground the last kept cast found
    uint8_t groundCheckRequest = 0;  // set by the team that adopts it; consumed by the next pass 0
    uint8_t groundless = 0;
    uint8_t suspended = 0;
    uint8_t savedLists[4] = {};
    // What the NPC is inspecting (its team limits how many inspect at once).
    uint8_t inspecting = 0;
    const CEntity* inspectedThing = nullptr;
    CBehavior* resumeBehavior = nullptr;
    uint8_t resumeFlag = 0;
    Vec4 wantedMoveDirection = {0, 0, 1, 0};
    Vec4 wantedFaceDirection = {0, 0, 1, 0};
    float wantedSpeed = 0.0f;
    // The point the NPC's steering heads for now (its AI path's next point).
    Vec4 moveTarget = {0, 0, 0, 1};
    // The speed a behaviour that walks the NPC along its AI path asks the AI for (above 0: the move order's
    // destination goes to the AI's goto agent and the AI's steering moves the NPC); 0: the behaviour
    // drives the NPC itself.
    float aiWalkSpeed = 0.0f;
    CNpcMoveOrder moveOrder;
    CNpcFacingRecord facingRecord;
    CNpcPositionSearchRequest positionSearch;
    float targetSelectionTimer = 0.0f;
    float forbiddenToAttackTime = 0.0f;
    Vec4 lastZonePosition = {0, 0, 0, 1};
    Vec4 firstZonePosition = {0, 0, 0, 1};
    uint8_t insideZone = 0, wasInsideZone = 0, firstZonePositionSet = 0;
    float attackTime = 0.0f;
    float idleTime = 0.0f;
    CWeakRef lastAttackTarget;
    float knowledgeTimer[kKnowledgeCount] = {};
    uint8_t known[kKnowledgeCount] = {};
    float fightTicketRefusalTime = 0.0f;
    float refusalReference = -1.0f;
    CNpcStimulusMemoryList stimulusMemory[2];
    CNpcMoodStack moods;
    uint8_t firstGuardDone = 0;
    // The look request (the character's look-at request slot 0 carries it) and the look-around state.
    static constexpr int32_t kLookAtSlot = 0;
    uint8_t lookActive = 0;
    int32_t lookPriority = 0;
    float lookParameter = 0.2f;
    Vec4 lookPoint = {0, 0, 0, 1};
    float bodyLargeTimer = 0.0f, bodyLargePeriod = 0.0f, bodySmallTimer = 0.0f, bodySmallPeriod = 0.0f;
    float headTimer = 0.0f, headPeriod = 0.0f;
    float lookYaw = 0.0f;  // radians in [0, 2pi)
    float headYawOffset = 0.0f;
    CNpcActingRuntime acting;
    // The combo lists the NPC's behaviours play, (list, behaviour) pairs, at most 8.
    struct ComboEntry {
        const void* list = nullptr;
        CBehavior* behavior = nullptr;
    };
    static constexpr int32_t kComboStackCapacity = 8;
    ComboEntry comboStack[kComboStackCapacity];
    int32_t comboCount = 0;
    // The combo player, with the NPC as its fighter.
    CNpcMeleeFighter meleeFighter{*this};
    CMeleeCombo comboPlayer{&meleeFighter};
    // Combos the melee attack puts aside for a while (the choice leaves them out), linked in their order.
    static constexpr int32_t kRecentBlowCapacity = 8;
    struct RecentBlow {
        CExcludedCombo link;
        float timeLeft = 0.0f;
    };
    RecentBlow recentBlows[kRecentBlowCapacity];
    int32_t recentBlowCount = 0;
    // Puts the combo aside for `lifetime` seconds (a combo put aside again gets the new lifetime); with
    // every entry taken the one that expires first gives its place.
    void RememberBlow(const ComboDef* combo, float lifetime);
    // The first of the combos put aside (a chain through `next`); null when none.
    const CExcludedCombo* RecentBlows() const { return recentBlowCount > 0 ? &recentBlows[0].link : nullptr; }
    void ExpireRecentBlows(float dt);
    // The walking styles in force; its owner is the running locomotion module.
    CNpcConfigStack configStack;
    // Seconds since the NPC last started (Init, Reset).
    float activeTime = 0.0f;
    // Hand-overs that reached a brain.
    int32_t aiExchanges = 0;
    // Set by Reset: the next hand-over resets the brain before anything is exchanged with it.
    uint8_t brainResetRequested = 0;
    // What the last hand-over's perception held (the hero's coming into sight or earshot is told once).
    static constexpr int32_t kPerceivedCapacity = 8;
    const CEntity* seen[kPerceivedCapacity] = {};
    const CEntity* heard[kPerceivedCapacity] = {};

  protected:
    // Tells the entities newly in the agent's sight and hearing lists.
    void TellPerceived(const CAiAgent& agent);

  private:
    // The modules for a node: the arena's record read from it, or none (logged) without memory.
    CNpcModules* CreateModules(CResourceBank* owner, const oxXMBNode& node);
    void ApplyMood(int32_t mood, bool onlyWhenChanged);
    bool FaceFreeToChangeMood() const;
};

// An angle wrapped into [0, 2pi) on a circle of 65536 steps.
float WrapAngle16(float angle);

// Every initialised NPC, once each.
extern PooledList g_NpcList;
bool NpcListed(const CNpc* npc);

// Registers 'ANPC', 'ANPH' and the six NPC messages, installs the NPC side of the actor manager's services
// and makes the stimulus memory pool of `memoryNodes` entries.
void RegisterNpcClasses(int32_t memoryNodes);
