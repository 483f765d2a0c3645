// The root of the actor behaviours ("_ACT"): the behaviours the actor-family messages are offered to. Each
// drives one layer of its owner's animation player ("LayerId", 0 the main layer), has an animation list
// ("Anims") and an optional graph ("AnimGraph") of its own, plays the animation of a state when it enters
// it, and hands the actor's graph over when the running behaviour changes. Abstract: banks create only
// its subclasses, of which "ADYN" (CAnimGraphComponent) adds nothing.
//
// Animation ids are 64-bit: -1 is no animation, -2 keeps what the layer plays and is never looked up. An
// owner plays through this class only when its animation component is a player (kind 1). Main thread.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/geometry.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/messages/actor_msg_handlers.h"

class CActorAnimDriver;
class CActorEntity;
struct CAnimRef;

inline constexpr int64_t kNoAnim = -1;
inline constexpr int64_t kKeepAnim = -2;

// "CompTransitionsAnims": (from, to, duration) triples, read and kept for whoever consults them.
struct CAnimTransitionRecord {
    virtual ~CAnimTransitionRecord() = default;
    virtual void Read(const oxXMBNode& node);

    uint64_t from = 0xFFFFFFFFu;  // "AnimFrom": a 32-bit id in a 64-bit word, high word 0
    uint64_t to = 0xFFFFFFFFu;    // "AnimTo"
    float duration = 0.0f;        // "AnimTransition", seconds
};

class CAnimTransitionTable {
  public:
    virtual ~CAnimTransitionTable() = default;
    // The array node's first element's "TransitionsAnims" records, from the bank's arena; false (nothing
    // kept) when the arena has no room.
    virtual bool Read(CResourceBank* bank, const oxXMBNode& node);
    virtual void Clear();
    virtual void Bind(CResourceBank* bank) { (void)bank; }
    virtual void Unbind() {}

    uint32_t count = 0;
    CAnimTransitionRecord* records = nullptr;
};

// An actor behaviour's animation list: references read from "Anims", bound at Init.
struct CActorAnimList {
    uint32_t count = 0;
    CAnimRef* refs = nullptr;
};

class CActorBehavior : public CEntityBehavior, public CActorBehaviorMsgHandlers {
  public:
    static constexpr uint32_t kStopBodyOnBegin = 0x1;  // "BaseFlags" bit 0
    static constexpr uint32_t kClassKeepsGraph = 0x1;  // class flag bit 0: no graph hand-over
    static CBehaviorClassDesc s_ClassDesc;

    // The behaviour's keys, then "BaseFlags", "LayerId" (0), "Anims", "AnimGraph" (0) and
    // "CompTransitionsAnims".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Drops the list and the transition table, then the behaviour's runtime.
    void ClearRuntime() override;
    // The behaviour's Init, then the list bound in the bank, the graph found through the bank and its
    // parents, the transition table bound.
    void Init() override;
    // Forgets the graph, releases the list's references (last to first), unbinds the table, then the
    // behaviour's Term.
    void Term() override;
    // Hands the graph over (layer 0, class flag bit 0 clear), then the behaviour's Begin; "BaseFlags" bit 0
    // stops the owner's body.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The behaviour's End, then the graph hand-over to the next behaviour (layer 0).
    void End(CBehavior* next) override;
    void SetState(int32_t state) override { SetStateWithAnim(state, kNoAnim, kNoAnim); }
    bool RequestSubBehavior(uint32_t classCode, const int32_t* arguments) override;
    bool SetSubBehavior(uint32_t classCode, int32_t startState) override {
        return SetSubBehaviorWithAnim(classCode, startState, kNoAnim);
    }

    virtual const CAnimRef* GetAnim(uint32_t index) const;
    virtual uint32_t GetAnimCount() const { return anims.count; }
    // The sub-behaviour's list (an actor behaviour), the owner's overrides for this behaviour, the own
    // list, and on layer 0 the owner's list: the first reference of the id; null for -1 or none.
    virtual const CAnimRef* FindAnim(int64_t id) const;
    // Direct play on the layer (-1: LayerId); with a graph, the reference's id (null: -1) through it.
    virtual void PlayAnim(const CAnimRef* ref, int32_t layer);
    // Through the graph when the player holds one, else the reference FindAnim gives; -2 plays nothing.
    // The hero also requests the id on LayerId's variable when that layer is a graph layer.
    virtual void PlayAnimById(int64_t id, int32_t layer);
    // State -1 leaves the state. An id of -1 is the state record's; an override plays instead of it and
    // the layer learns which state animation it stands for. The current state replays its animation and
    // calls no hook.
    virtual void SetStateWithAnim(int32_t state, int64_t id, int64_t overrideId);
    // The own graph, else a parent actor behaviour's, else the owner's.
    virtual const void* GetAnimGraph() const;

    // The sub-behaviour switch of actor behaviours: the old one leaves its state keeping its layer, the
    // new one begins in the state (-1: its class's default) with its animation. False for a code the
    // owner has no behaviour of.
    bool SetSubBehaviorWithAnim(uint32_t classCode, int32_t state, int64_t id);
    // The state and the animation a request block asks of this behaviour; -1 by default.
    virtual int64_t GetAnimForRequest(const int32_t* request) const {
        (void)request;
        return kNoAnim;
    }

    // The reference the layer plays; null while the graph drives it.
    const CAnimRef* GetLayerAnim() const;
    // The id last requested on LayerId, in either mode.
    int64_t GetLayerRequestedAnimId() const;
    const CAnimRef* GetStateAnim() const { return FindAnim(GetStateAnimId()); }
    // The current state's animation id; -1 without a state.
    int64_t GetStateAnimId() const;

    // The owner when it is an actor; its driver when its animation component is a player.
    CActorEntity* OwnerActor() const;
    CActorAnimDriver* OwnerDriver() const;

    uint32_t baseFlags = 0;
    CAnimTransitionTable* transitions = nullptr;  // "CompTransitionsAnims"; null without records
    int32_t layerId = 0;                          // "LayerId"
    CActorAnimList anims;                         // "Anims"
    uint64_t animGraphId = 0;                     // "AnimGraph" as read
    const void* animGraph = nullptr;              // from Init to Term: the graph record, or null
    bool stateAnimLogged = false;                 // the first state entered with a player is logged

  private:
    void LogFirstStateAnim(const CActorAnimDriver& driver, int32_t entered) const;
};

// "ADYN": plays its animation list, its states and its graph.
class CAnimGraphComponent : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
};

// Registers "_ACT" and "ADYN".
void RegisterActorBehaviorClasses();

// The hero; null until the hero entity exists.
extern CActorEntity* g_Hero;

// True when the behaviour is of the actor family ("_ACT" on its class chain).
bool IsActorBehavior(const CBehavior* behavior);

// Small shared helpers.
// 0 when a and b agree within 0.00001 on x, y and z; else the sign of the first differing component of b - a.
int32_t CompareVec3Tolerant(const Vec4& a, const Vec4& b);
bool PointInSphere(const Vec4& point, const Sphere& sphere);
// out := source, then out := factor x out; returns out.
Mat44& CopyMatrixAndMultiply(const Mat44& source, const Mat44& factor, Mat44& out);
// This frame's root motion: previous root rigidly inverted, times the current root.
Mat44& GetRootMotionMatrix(const CActorAnimDriver& player, Mat44& out);
// The node a weak effect handle designates: serial and node both set, and the node's serial equal to the
// handle's with bit 31 cleared (a holder may mark its handle in that bit); null otherwise. The serial is
// read as the slot's memory, which stays readable after the node is released.
oxFxFx* IsWeakHandleValid(const oxFxHandle& handle);
// The type id of the node a weak handle designates; 0 when it designates none.
uint32_t CallIfWeakHandleValid(const oxFxHandle& handle);
