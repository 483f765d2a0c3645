#include "game/ai/kinds/ai_kinds.h"

#include <cstring>

#include "engine/ai/class_registry.h"
#include "game/ai/brains/ai_brains.h"

void CNPCHumanAiAgent::Exchange(void* aiBrain) {
    auto* object = static_cast<Kaim::CObject*>(aiBrain);
    if (!object || !Kaim::IsAiClassOf(object, CZorvaAiHierarchicalBrain::MetaClass())) return;
    CAiAgent::Exchange(aiBrain);
    if (!moveRecordSource || !secondMoveRecordSource) return;
    auto* brain = static_cast<CZorvaAiHierarchicalBrain*>(object);
    uint32_t* first = brain->GetMoveRecord();
    uint32_t* second = brain->GetSecondMoveRecord();
    if (first) std::memcpy(first, moveRecordSource, sizeof(uint32_t) * kMoveRecordWords);
    if (second) std::memcpy(second, secondMoveRecordSource, sizeof(uint32_t) * kMoveRecordWords);
}

void CNPCHumanAiAgent::Reset() {
    CAiAgent::Reset();
    moveRecordSource = nullptr;
    secondMoveRecordSource = nullptr;
}
