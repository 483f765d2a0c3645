// The NPC behaviour 'NPCB' (`CNpcBehavior`, under the abstract NPC root '_NPC'): what an NPC runs when
// nothing more specific runs, and the base of every NPC behaviour. A state machine of 29 reaction states;
// each state's flag word names the module behaviour ('NPSD', 'NPHF', 'NPOD' ...) that carries the reaction
// out, which the behaviour runs as its sub-behaviour from the state's entry and watches until the module
// says it has finished; then the state returns to the one it came from or resumes the entry state.
//
// Requests arrive as the NPC messages ('NMKO', 'NMDO', 'NMGA', 'NMHF', 'NMUW', 'NMAA') and the entity
// messages 'EOPD', 'EUPA' and 'EBRO'; a request is ignored while situation 71, 12 or 18 is on.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/ai/stimuli/ai_goal.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc_messages.h"
#include "game/npc/base/npc_module_blocks.h"
#include "game/objects/messages/entity_messages.h"

class CNpc;

// What the NPC behaviour hands a module behaviour on a request, and what it reads of it. The module
// behaviours implement the parts they serve.
class INpcModuleBehavior {
  public:
    virtual ~INpcModuleBehavior() = default;
    virtual void TakeDodge(const void* combo, int32_t kind, CEntity* attacker) {
        (void)combo;
        (void)kind;
        (void)attacker;
    }
    // The malus stored, then the module's knock-out set-up.
    virtual void TakeKnockOut(const void* malus) { (void)malus; }
    virtual const void* HeldActing() const { return nullptr; }
    virtual int32_t HeldActingKind() const { return 0; }
    virtual void TakeAttackActing(int32_t animIndex, const void* animation, CEntity* target,
                                  float minDistance, float maxDistance) {
        (void)animIndex;
        (void)animation;
        (void)target;
        (void)minDistance;
        (void)maxDistance;
    }
    virtual void TakeDoor(uint8_t flag, CEntity* door, CEntity* second, uint32_t word) {
        (void)flag;
        (void)door;
        (void)second;
        (void)word;
    }
    // The projection-done ('NPPR') or done ('NPSS') byte.
    virtual uint8_t DoneByte() const { return 0; }
};

// How precisely the NPC moves while the behaviour runs ("MoveData").
struct CNpcMoveData {
    uint8_t m_AccurateMove = 0;
    uint8_t m_AccurateMoveAssert = 0;
    uint8_t m_CanFallBack = 1;
    uint8_t m_CanUnblockWay = 0;
    float m_FallBackSpeed = -1.0f;
};

// The flag words of the 29 states (module request bits in the low half, bit 31 of the high half on every
// state with a flag) and their entry animations.
constexpr int32_t kNpcBehaviorStateCount = 29;
extern const CActorBehaviorStateRecord kNpcBehaviorStates[kNpcBehaviorStateCount];
// The module type of a state flag word: bits 62 and 63 masked out, the class code of the first request
// bit in table order; kNoClassCode (-1) without one. 0x200, 0x400000 and 0x800000 select none.
uint32_t NpcModuleTypeForFlags(uint64_t flags);
inline uint32_t ModuleCodeForFlags(uint64_t flags) {
    return NpcModuleTypeForFlags(flags);
}
const char* ModuleCodeText(uint32_t code, char (&out)[5]);

class CNpcBehavior : public CCharacterBehavior, public INpcBehaviorMessages, public INpcBehaviorModules {
  public:
    static CBehaviorClassDesc s_RootDesc;   // '_NPC'
    static CBehaviorClassDesc s_ClassDesc;  // 'NPCB'
    // How a module state ends.
    enum EEnd : int32_t { kEndNone = 0, kEndReturn, kEndResume };

    ~CNpcBehavior() override;
    // The character behaviour's keys, the "Capacities" record from the bank's arena (none, logged, when it
    // has no room), "MoveData".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override { EnableModules(state, previous); }
    void LeaveState(int32_t state, int32_t next) override { DisableModules(state, next); }
    void Update() override;
    void Manage() override { TickModules(); }
    // A state outside the class's table (a script's or a message's) is refused, told once per class.
    void SetStateWithAnim(int32_t state, int64_t id, int64_t overrideId) override;
    CNpcModules* BehaviorModules() override { return m_Modules; }

    void EnableModules(int32_t state, int32_t previous);
    void DisableModules(int32_t state, int32_t next);
    void TickModules();
    // The routines of the fall-back (1) and investigation (2 to 8) states.
    void EnterInvestigation(int32_t state, int32_t previous);
    void TickInvestigation(int32_t state);
    void LeaveInvestigation(int32_t state);
    // Walks the NPC to its move order and turns it to its facing point while those states run.
    void DriveInvestigation(int32_t state);
    // The situations a reaction state keeps raised at its entry, each frame and at its exit.
    void RaiseReactionSituations(int32_t state);
    void EnterReaction(int32_t state);
    // State 17: the body held still; past the knock-out's duration the state returns (true).
    bool TickKnockOutRecovery();
    // Leaves for the state, or replays its entry animation when it is current.
    void SetStateEx(int32_t state, int64_t code, int64_t variant);

    // ---- Request-to-module mapping
    virtual uint32_t GetModuleCodeForState(int32_t state) const;
    virtual int32_t GetModuleStartState(int32_t state) const {
        (void)state;
        return -1;
    }
    virtual int32_t GetEntryState(int32_t requested) const {
        (void)requested;
        return classDesc ? classDesc->defaultStartState : 0;
    }
    void StartModuleForState(int32_t state);
    void ReturnToSavedState();
    void Restart() { SetState(GetEntryState(-1)); }
    bool IsInvestigating() const { return CurrentStateHasFlags(0x400000); }
    // The running sub-behaviour when it is the state's module; null otherwise.
    CBehavior* RunningModule(int32_t state) const;
    // The NPC's component for a generic module code, translated by the NPC.
    CBehavior* FindModule(uint32_t code) const;
    // How the state ends when its module is done or missing (none for states without that pattern).
    static EEnd EndKindOf(int32_t state);

    // ---- Reactions
    bool CanReact() const;
    bool CanFallBack() const { return m_MoveData.m_CanFallBack != 0; }
    bool CanUnblockWay() const override { return m_MoveData.m_CanUnblockWay != 0; }
    int32_t GetReactionLevel() const;
    bool PlaceAtAnchor();
    void OnEntityGone(CEntity* entity);

    int32_t OnMsgNpcKnockOut(CEntity* sender, CMsgNpcKnockOut& message) override;
    int32_t OnMsgNpcDodge(CEntity* sender, CMsgNpcDodge& message) override;
    int32_t OnMsgNpcGenericActing(CEntity* sender, CMsgNpcGenericActing& message) override;
    int32_t OnMsgNpcHideAndFlee(CEntity* sender, CMsgNpcHideAndFlee& message) override;
    int32_t OnMsgNpcUnblockWay(CEntity* sender, CMsgNpcUnblockWay& message) override;
    int32_t OnMsgNpcAttackActing(CEntity* sender, CMsgNpcAttackActing& message) override;
    int32_t OnMsgEOPD(CEntity* sender, CMsgEOPD& message) override;
    int32_t OnMsgEUPA(CEntity* sender, CMsgEUPA& message) override;
    int32_t OnMsgEBRO(CEntity* sender, CMsgEBRO& message) override;
    int32_t OnMsgActVampireZCatch(CEntity* sender, CMsgActVampireZCatch& message) override;

    // ---- Investigation and fall back
    // An order to inspect what the NPC perceived: hands the stimulus to OnStimulus; answers not handled.
    int32_t OnMsgNPCInspect(CEntity* sender, CMsgNPCInspect& message) override;
    // Starts investigating the stimulus (state 2) unless the NPC is busy, the running investigation has not
    // lasted its minimum, the NPC has no inspection block for its sense, it is the smell already followed,
    // it is not stronger than the one investigated, or the team zone refuses its place.
    void OnStimulus(const CAiGoal* goal);
    // The inspection block of the investigated stimulus's sense; null without one.
    const CNpcStimuliInspectionModule* StimulusInspection() const;

    CNpc* Npc() const;

    CNpcModules* m_Modules = nullptr;
    uint32_t m_Pending = 0;
    CNpcMoveData m_MoveData;
    // Order flags: an attack order's "ignore AI perception", "cheat until first perception" and "locked by
    // script".
    static constexpr uint32_t kIgnoreAiPerception = 0x1u;
    static constexpr uint32_t kCheatUntilFirstPerception = 0x2u;
    static constexpr uint32_t kLockedByScript = 0x4u;
    uint32_t m_Flags = 0;
    int32_t m_InvestigationReturnState = -1;
    float m_StateTimer = 0.0f;
    float m_SearchTimer = 0.0f;
    float m_KnockOutDuration = 0.0f;
    int32_t m_ReturnState = -1;
    uint8_t m_ActionFlagWasClear = 0;
    Mat44 m_ActionStart = kMat44Identity;
    Mat44 m_ActionEnd = kMat44Identity;
    uint32_t m_ActionAnim = 0;
    uint32_t m_ActionSavedBodyWord = 0;
    uint32_t m_ActionSavedControllerState = 0;
    uint32_t m_ActionFlags = 0;
    CEntity* m_ActionSender = nullptr;
    Vec4 m_Anchor = {0, 0, 0, 1};
    uint8_t m_AnchorValid = 0;
    float m_LoadedSpare = -1.0f;
    // The stimulus investigated (bit 0x8 of its flags: that investigation is over and may be replaced).
    CAiGoal m_Stimulus;
    // How the investigation and fall-back states move the NPC: 1 stand, 2 walk to the move order at the
    // speed.
    int32_t m_StateMoveMode = 0;
    float m_StateSpeed = 0.0f;
    uint8_t m_SavedAccurate = 0;
    uint8_t m_SavedAccurateAssert = 0;
    // "StartState": the state the behaviour starts in when its entity starts it (-1: the initial state).
    int32_t startStateOverride = -1;
    // The states whose routines are missing told once each start.
    uint8_t routineMissingLogged = 0;

    // The NPC's combo stack of (list, behaviour) pairs: at most 8.
    static constexpr int32_t kComboStackCapacity = 8;
    virtual const void* GetComboList() const { return nullptr; }

    // ---- The frame every module behaviour shares, around its own Begin, Manage and End
    // With a combo of its own the module resets the NPC's combo player and enters (combo, module) in the
    // NPC's list of combo users; a ninth user is not entered.
    static void BeginModule(CNpc* npc, CBehavior& module, const void* combo);
    // Before the module's own work: the per-frame update of the NPC's attack set (none exists yet).
    static void ManageModule(CNpc* npc);
    // A module listed as a combo user resets the combo player and leaves the list.
    static void EndModule(CNpc* npc, CBehavior& module);
    // How many classes have had a state change refused (each told once).
    static int32_t RefusedStateClassCount();
};

// The ray that grounds a scripted action's frames: a hit below the point within the length on the layer
// gives the ground point. Tests install their own; the game's casts through the physics world.
extern bool (*g_NpcGroundRay)(const Vec4& from, float length, uint32_t layer, Vec4& hit);

// The acting parts the NPC's running NPC behaviour allows: its reaction level; 0 without one.
uint32_t NpcAllowedActingParts(const CNpc& npc);

// Registers '_NPC', 'NPCB' and 'NPSD', installs the NPC services' locomotion side and the acting parts' rule.
void RegisterNpcBaseBehaviorClasses();
