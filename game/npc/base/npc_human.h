// The human NPC ('ANPH', `CNPCHuman`): an NPC with its AI objects embedded: its AI info record (an AI
// entity of the NPC's definition), the movement result it reads back, its agent with the two move records
// and the traversal command. It registers with the AI world on its first frame after the AI manager runs,
// and leaves it at its end.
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

    CNPCHuman();
    ~CNPCHuman() override;

    void Init() override;
    void Term() override;
    // The NPC's reset, which also resets its agent; the agent goes on taking the NPC's two move records.
    void Reset() override;
    void Manage() override;

    void* GetAiEntity(int32_t) const override { return m_AiInfo.agent; }
    CAiEntity* GetAiProxy(int32_t) const override { return const_cast<CAiEntity*>(&m_AiInfo); }
    CAiEntity* GetAiInfo(int32_t) const override { return const_cast<CAiEntity*>(&m_AiInfo); }
    void* GetAiMovement(int32_t) const override { return const_cast<CAiActionResult*>(&m_AiMovement); }
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CNPCHumanAiAgent*>(&m_AiActions); }
    CEntity* GetHandlingObject() const override { return m_HandlingObject; }
    uint32_t* AiMoveRecord() override { return m_MoveRecord; }
    uint32_t* AiSecondMoveRecord() override { return m_SecondMoveRecord; }
    CAiTraversalCommand* AiTraversalCommand() override { return &m_Traversal; }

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
};
