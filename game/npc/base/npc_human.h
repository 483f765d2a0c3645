// The human NPC ('ANPH', `CNPCHuman`): an NPC with its AI objects embedded: its AI info record (an AI
// entity of the NPC's definition), the movement result it reads back, its agent with the two move records
// and the traversal command. It registers with the AI world on its first frame after the AI manager runs,
// and leaves it at its end.
//
// It carries the weapon named by "Weapon" in its right hand ("LINK_hand_R") from Init to Disable, keeps the
// three UV-offset selectors of its "MaterialModifier" and knows whether the hero handles its body (hero
// actions 4 and 5).
//
// Threads: main thread; the AI objects are exchanged only inside the hand-shake.
#pragma once

#include <cstdint>

#include "game/ai/kinds/ai_kinds.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/npc/base/npc.h"

class CNPCHuman : public CNpc {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ANPH"
    // Words of the first move record the AI's steering reads: current speed, slowest speed, braking rate.
    static constexpr int32_t kMoveRecordSpeedWord = 4;
    static constexpr int32_t kMoveRecordSlowSpeedWord = 16;
    static constexpr int32_t kMoveRecordDecelerationWord = 19;

    CNPCHuman();
    ~CNPCHuman() override;

    // The NPC's keys, then "MaterialModifier" and "Weapon".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The NPC's Init, then the weapon resolved in the entity's bank and linked to "LINK_hand_R", and the AI
    // entity seeded (InitNpc).
    void Init() override;
    // Seeds the AI entity from the NPC's walking body: the flat way it moves (zero when it stands), the
    // body's forward axis, its flat speed and the locomotion's top speed; without a character body the
    // entity's forward axis is both ways and both speeds are 0. Init and Reset run it once the body exists
    // (the actor's Init makes it), so the first hand-over starts from where and how the NPC moves.
    void InitNpc();
    void Term() override;
    // The weapon's link released and the weapon forgotten, then the character's disable.
    void Disable() override;
    // Action 4 marks the body handled, 5 clears it; never consumed.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    // A weapon that goes away is forgotten with the rest.
    void ForgetEntity(CEntity* entity) override;
    // The NPC's reset, which also resets its agent; the agent goes on taking the NPC's two move records.
    void Reset() override;
    // The step before the NPC's own: the AI's steering record, when the AI steers the NPC, becomes its move
    // (target, speed within the locomotion's range, flat unit direction).
    void Manage() override;
    // Its AI action object's move data: the move target its locomotion turns him to and walks to.
    void UpdateMoveData();
    // The AI path's length still to go, its first leg counted along the ground; -1: none.
    float GroundDistanceToGo() const;
    // The NPC's hand-over, then the move order's destination to the goto agent while the NPC walks, and the
    // brain's action and path read back into the steering record.
    bool SyncAiInfo(void* aiObject) override;

    void* GetAiEntity(int32_t) const override { return m_AiInfo.agent; }
    CAiEntity* GetAiProxy(int32_t) const override { return const_cast<CAiEntity*>(&m_AiInfo); }
    CAiEntity* GetAiInfo(int32_t) const override { return const_cast<CAiEntity*>(&m_AiInfo); }
    void* GetAiMovement(int32_t) const override { return const_cast<CAiActionResult*>(&m_AiMovement); }
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CNPCHumanAiAgent*>(&m_AiActions); }
    CEntity* GetHandlingObject() const override { return m_HandlingObject; }
    // The record while a behaviour walks the NPC by its AI and a brain has steered it in the AI world; null
    // otherwise (its behaviours then drive it themselves).
    const CAiSteeringRecord* GetAiSteering() const override {
        return m_InAiWorld && m_AiInfo.agent && m_SteeredByBrain && aiWalkSpeed > 0.0f ? &m_AiSteering
                                                                                       : nullptr;
    }
    CAiSteeringRecord* GetAiSteeringRecord() const override {
        return const_cast<CAiSteeringRecord*>(&m_AiSteering);
    }
    CAiAgent* GetAiAgent() const override { return const_cast<CNPCHumanAiAgent*>(&m_AiActions); }
    CAiGotoCommand* AiGotoCommand() override { return &m_AiGoto; }
    uint32_t* AiMoveRecord() override { return m_MoveRecord; }
    uint32_t* AiSecondMoveRecord() override { return m_SecondMoveRecord; }
    CAiTraversalCommand* AiTraversalCommand() override { return &m_Traversal; }

    // The move speed a steering speed gives: 0 below 0.01, else clamped to [minimum, maximum] (a maximum
    // of 0 or less leaves the speed unclamped above).
    static float SteeringSpeed(float speed, float minimum, float maximum);
    // The horizontal unit direction of a steering vector; a zero horizontal part keeps `previous`.
    static Vec4 SteeringDirection(const Vec4& direction, const Vec4& previous);
    // The steering step on its own: the record's target, speed and direction become the NPC's move target,
    // speed and direction; `minimum`/`maximum` are the locomotion's range (no locomotion: 0 and 0).
    static void ApplySteering(const CAiSteeringRecord& record, float minimum, float maximum, CNpc& npc);
    // The locomotion module's speed range and braking rate (installed by the behaviours; unset or false: no
    // locomotion).
    static bool (*s_LocomotionLimits)(const CNpc& npc, float& minimum, float& maximum, float& deceleration);
    // The bone the weapon is carried on.
    static uint32_t WeaponBoneId();
    CEntity* Weapon() const { return m_Weapon; }

    int32_t uvOffsetSelectors[3] = {};  // head, body, legs
    uint64_t weaponId = 0;
    bool cadaverHandled = false;

    CAiEntity m_AiInfo;
    CAiActionResult m_AiMovement;
    CNPCHumanAiAgent m_AiActions;
    uint32_t m_Words[2] = {};
    CEntity* m_HandlingObject = nullptr;
    uint8_t m_EventFlag = 0;
    uint32_t m_MoreWords[2] = {};
    // The agent's two move records and the position search's command.
    uint32_t m_MoveRecord[CNPCHumanAiAgent::kMoveRecordWords] = {};
    uint32_t m_SecondMoveRecord[CNPCHumanAiAgent::kMoveRecordWords] = {};
    CAiTraversalCommand m_Traversal;
    bool m_InAiWorld = false;
    // The steering the brain's last action and path gave, and the goto agent's command.
    CAiSteeringRecord m_AiSteering;
    CAiGotoCommand m_AiGoto;
    bool m_SteeredByBrain = false;

  private:
    void ReleaseWeapon();
    CEntity* m_Weapon = nullptr;
};

// The NPC's kind as the die behaviour asks it (a dying NPC of kind 1 or 7 is heard): 1 for a human NPC (the
// 'ANPH' family, the HumanZ with it), 0 for any other NPC.
int32_t NpcKindOf(const CNpc& npc);
