// Behaviours: the units of logic of an entity. An entity runs one behaviour at a time; a behaviour may
// run one sub-behaviour, which may run its own, forming a chain. Each behaviour has a state machine whose
// states carry flag words in its class's state table, two optional script handlers (primary and
// secondary) that receive the script events, an owner entity ("Master") and an optional camera that is
// active while the behaviour runs.
//
// Script events go to the primary handler first on the way in (Init, Begin, Reset, SaveContext,
// RestoreContext, OnManage) and to the secondary first on the way out (Term, End); a handler that is
// not bound receives nothing.
//
// Life: constructed (state -1, finished) -> Load -> Init (owner and camera resolved, scripts bound) ->
// Begin/End cycles while entities run it -> Term -> destruction by its class's destroy function. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/entity_msg_handlers.h"
#include "game/objects/messages/message.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/resource.h"

class CArena;

// The class code argument that means "no behaviour".
constexpr uint32_t kNoClassCode = 0xFFFFFFFFu;

class CBehavior : public CResource, public CEntityBehaviorMsgHandlers {
  public:
    CBehavior() = default;
    // Releases the script proxy when one is still held.
    ~CBehavior() override;

    // The resource's load, then the behaviour's data: "Master", "BehaviorScript",
    // "SecondaryBehaviorScript", "AssociatedCamera".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The bank's unload, init and deinit steps are the behaviour's ClearRuntime, Init and Term.
    void Clear() override { ClearRuntime(); }
    void Bind() override { Init(); }
    void Unbind() override { Term(); }

    // Releases the script proxy.
    virtual void ClearRuntime();
    // Resolves the owner and the camera in the bank, binds both scripts to the owner and, with an owner,
    // sends "Init".
    virtual void Init();
    // With an owner, sends "Term"; then forgets the owner, releases both scripts and forgets the camera.
    virtual void Term();
    // With an owner, sends "Reset".
    virtual void Reset();
    // Queries the entity forwards to its running behaviour.
    virtual bool ForwardedQuery(uint32_t argument);
    // Sends "Begin", activates the camera and clears finished. The caller presets the start state and
    // the argument pair to -1 and then uses only the start state.
    virtual void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]);
    // Sends "End", deactivates the camera when it is active, sets finished and forgets the requested state.
    virtual void End(CBehavior* next);
    virtual void OnStateChanged(int32_t previous, int32_t current);
    virtual void EnterState(int32_t state, int32_t previous);
    virtual void LeaveState(int32_t state, int32_t next);
    // The state an argument block starts the behaviour in; -1 for the class's default start state.
    virtual int32_t GetStartState(const int32_t* arguments);
    // Passes 2 and 4 of the owner: forwarded down the chain.
    virtual void Update();
    virtual void UpdatePaused();
    // Pass 3 of the owner: runs the sub-behaviour, times it and sends "OnManage" to its scripts; times the
    // current state.
    virtual void Manage();
    virtual void PostUpdate();
    // Sends "SaveContext" to each bound handler and has the script layer save its data ("BMS", "BSS").
    virtual void SaveContext(CChunkWriter& stream);
    // Has the script layer restore each bound handler's data, then sends it "RestoreContext".
    virtual void RestoreContext(CChunkWriter& stream);
    // True without a sub-behaviour, else the sub-behaviour's answer.
    virtual bool ChainQuery(uint32_t argument);
    // A point for the camera to aim at; false when the behaviour has none.
    virtual bool GetCameraTarget(uint32_t argument, Vec4& position);
    // Leaves the current state for another one: nothing for the current state, no LeaveState from -1,
    // no EnterState to -1.
    virtual void SetState(int32_t state);
    // Runs the owner's system behaviour of the class (kNoClassCode ends the running one) in the state
    // its GetStartState gives for the block; false when the owner has no such behaviour.
    virtual bool RequestSubBehavior(uint32_t classCode, const int32_t* arguments);
    // Runs the owner's system behaviour of the class as the sub-behaviour, in the start state (-1: the
    // class's default); kNoClassCode ends the running one. False when the owner has no such behaviour.
    virtual bool SetSubBehavior(uint32_t classCode, int32_t startState);
    // Called by the entity on a newly set behaviour with the behaviour it replaces.
    virtual void TakeOverFrom(CBehavior* previous);
    virtual void OnSubBehaviorChanged(CBehavior* previous, CBehavior* current);

    // The running sub-behaviour when its class is of the message's target behaviour family, then this
    // behaviour's primary and secondary scripts, then the handler: the first non-zero answer is returned.
    int32_t HandleMessage(CEntity* sender, CMsg& message, BehaviorMsgThunk handler);

    // The state's flag word shares a bit of the mask (bits 62 and 63 excepted); a state without record
    // has no flags.
    bool StateHasFlags(int32_t state, uint64_t mask) const;
    bool CurrentStateHasFlags(uint64_t mask) const { return StateHasFlags(state, mask); }
    // The current state's second word (its traits) shares a bit of the mask, bits 62 and 63 excepted.
    bool CurrentStateHasAnyFlag(uint64_t mask) const;
    // The deepest behaviour of the chain, when its class shares a bit of the category mask, tested for
    // the flags of its current state.
    bool DeepestStateHasFlags(uint32_t categoryMask, uint64_t flagMask) const;

    // The script heap's record of this behaviour, made on first use; null when the heap has no room.
    void* GetScriptProxy();
    static uint32_t LiveScriptProxies();

    void* scriptProxy = nullptr;
    const CBehaviorClassDesc* classDesc = nullptr;  // set by the creating resource type
    uint64_t ownerId = 0;                           // "Master" as read
    CEntity* owner = nullptr;                       // resolved at Init
    CScriptHandler primaryScript;                   // "BehaviorScript"
    CScriptHandler secondaryScript;                 // "SecondaryBehaviorScript"
    uint64_t cameraId = 0;                          // "AssociatedCamera" as read
    CEntity* camera = nullptr;                      // resolved at Init
    int32_t state = -1;
    int32_t previousState = -1;
    float stateTime = 0.0f;  // seconds in the current state
    CBehavior* subBehavior = nullptr;
    CBehavior* previousSubBehavior = nullptr;
    float subBehaviorTime = 0.0f;  // seconds since the sub-behaviour started
    CBehavior* parent = nullptr;   // the behaviour running this one as its sub-behaviour
    int32_t requestedState = -1;   // first word of the last RequestSubBehavior's block
    uint8_t finished = 1;

  private:
    void SendScriptEvent(EScriptEvent event);
    void ReleaseScriptProxy();
};

// The "behavior" resource type's create and destroy: the class named by the node's "ClassId", built in
// the bank's arena. Null for a missing or unknown class, an abstract class (size 0) or a full arena.
CBehavior* CreateBehaviorByClassId(CArena& arena, const oxXMBNode& node);
void DestroyBehaviorByClassId(CBehavior* behavior);
