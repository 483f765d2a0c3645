/*
 * Carries an NPC's wishes to the AI side and brings search status back. Setters only fill fields
 * and raise one-shot flags; a later Exchange copies them into the AI's word record or traversal
 * command and lowers the flags, so each wish is handed over once. The search request also supplies
 * the static callbacks through which a traversal reaches its filters and selector. Acting
 * descriptions are separate: flags mark which groups of fields count, and Merge lays one
 * description over another.
 */
#include "game/npc/base/npc_records.h"

#include <cstring>

#include "engine/ai/nav/ai_mesh.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/traversals/ai_traversals.h"
#include "game/objects/entities/entity.h"
#include "game/resources/banks/resource_bank.h"

// ---- Move order

void CNpcMoveOrder::Reset() {
    reached = 0;
    position = {0, 0, 0, 1};
    destination = {0, 0, 0, 1};
    secondVector = {0, 0, 0, 0};
    follow = nullptr;
    pending = 0;
    busy = 1;
}

// A second call before Exchange replaces the first order. The second vector is cleared here, so a
// caller that wants one has to write it after this call.
void CNpcMoveOrder::Set(const Vec4& point, void* entityAi) {
    destination = point;
    follow = entityAi;
    secondVector = {0, 0, 0, 0};
    pending = 1;
}

void CNpcMoveOrder::SetPoint(const float (&xyz)[3]) {
    Set({xyz[0], xyz[1], xyz[2], 1.0f}, nullptr);
}

void CNpcMoveOrder::Exchange(uint32_t* record) {
    // Without a record the order stays pending for a later Exchange.
    if (!record) return;
    if (pending) {
        SetAiMoveRecordFloat(record, kDestinationWord, destination.x);
        SetAiMoveRecordFloat(record, kDestinationWord + 1, destination.y);
        SetAiMoveRecordFloat(record, kDestinationWord + 2, destination.z);
        SetAiMoveRecordFloat(record, kDestinationWord + 3, 1.0f);
        record[kPendingWord] = 1;
        pending = 0;
        busy = 0;
    } else {
        // Lowers the flag raised by the previous Exchange, so the record shows an order as new for
        // one exchange only.
        record[kPendingWord] = 0;
    }
    SetAiMoveRecordFloat(record, kSecondVectorWord, secondVector.x);
    SetAiMoveRecordFloat(record, kSecondVectorWord + 1, secondVector.y);
    SetAiMoveRecordFloat(record, kSecondVectorWord + 2, secondVector.z);
}

// ---- Facing record

void CNpcFacingRecord::Reset() {
    done = 0;
    reported = {0, 0, 0, 1};
    point = {0, 0, 0, 1};
    parameterA = parameterB = 0.0f;
    pending = pendingA = pendingB = 0;
    copyAToB = 1;
    busy = 1;
    priority = 0;
}

void CNpcFacingRecord::SetPoint(const Vec4& p, int32_t given) {
    // Equal priority replaces, lower is ignored: after a point given at 2, one at 1 is dropped and
    // another at 2 wins. Negative priorities lose even to a freshly reset record.
    if (priority > given) return;
    priority = given;
    point = p;
    pending = 1;
}

void CNpcFacingRecord::Exchange(uint32_t* record) {
    // Priorities compete only between two exchanges. This happens even without a record, where the
    // pending point survives but can then be replaced at any priority from 0 up.
    priority = 0;
    if (!record) return;
    record[kPendingWord] = 0;
    if (pending) {
        SetAiMoveRecordFloat(record, kPointWord, point.x);
        SetAiMoveRecordFloat(record, kPointWord + 1, point.y);
        SetAiMoveRecordFloat(record, kPointWord + 2, point.z);
        SetAiMoveRecordFloat(record, kPointWord + 3, 1.0f);
        record[kPendingWord] = 1;
        pending = 0;
        busy = 0;
    }
    if (pendingA) SetAiMoveRecordFloat(record, kParameterAWord, parameterA);
    if (pendingB) SetAiMoveRecordFloat(record, kParameterBWord, parameterB);
    pendingA = pendingB = 0;
    record[kCopyWord] = copyAToB;
    // Must follow the parameter writes: it copies the A word just stored and overrides a pending
    // B. It is a one-shot that Reset arms, so the first exchange with a record starts both
    // parameters equal.
    if (copyAToB) record[kParameterBWord] = record[kParameterAWord];
    copyAToB = 0;
}

// ---- Position filters and the search request

bool CNpcPositionFilter::Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) {
    // The end of the chain accepts. Derived filters finish by calling this, so one that returns
    // early cuts off the filters after it.
    return next ? next->Evaluate(weight, candidate, query, a, b) : true;
}

void CNpcPositionSearchRequest::Reset() {
    started = finished = succeeded = 0;
    result = {0, 0, 0, 1};
    request = restart = 0;
    origin = {0, 0, 0, 1};
    budget = 200;
    radius = 200.0f;
    thirdValue = -1.0f;
    filters = nullptr;
    selector = nullptr;
    asker = nullptr;
}

// The traversal calls this with no object, so the request is recovered from the `user` pointer set
// in Exchange; the request must therefore stay alive and in place while the traversal can call
// back. Without filters the spot is accepted at its present cost.
bool CNpcPositionSearchRequest::EvaluateSpot(float* cost, const Kaim::CMeshVec& point, void* pathFinder,
                                             CHierarchicalGenericTraversal& traversal, uint8_t* stop) {
    (void)stop;
    const auto* self = traversal.evaluator
                           ? static_cast<const CNpcPositionSearchRequest*>(traversal.evaluator->user)
                           : nullptr;
    if (!self || !self->filters || !cost) return true;
    float weight = *cost;
    const bool kept = self->filters->Evaluate(weight, {point.x, point.y, point.z, 1.0f}, self->asker,
                                              pathFinder, &traversal);
    *cost = weight;
    return kept;
}

bool CNpcPositionSearchRequest::ProbeSelector(float* cost, Kaim::CMeshVec* point,
                                              CHierarchicalGenericTraversal& traversal, float threshold,
                                              uint8_t* stop) {
    const auto* self = traversal.initialProbe
                           ? static_cast<const CNpcPositionSearchRequest*>(traversal.initialProbe->user)
                           : nullptr;
    if (!self || !self->selector || !cost || !point) return false;
    Vec4 spot = {0, 0, 0, 1};
    float weight = 0.0f;
    uint8_t met = 0;
    // A refusal leaves the cost, point and stop flag untouched. CNpcGoalChooser always refuses, so
    // with it the search rests on the filters alone.
    if (!self->selector->Offer(*self, threshold, traversal.PathFinder(), &traversal, spot, weight, met))
        return false;
    *cost = weight;
    *point = Kaim::CMeshVec{spot.x, spot.y, spot.z};
    if (stop) *stop = met;
    return true;
}

void CNpcPositionSearchRequest::Exchange(CAiTraversalCommand& command) {
    started = command.running;
    finished = command.done;
    succeeded = command.found;
    result = {command.result.x, command.result.y, command.result.z, 1.0f};
    // Runs after the status copy so that the old search's completion is wiped and not mistaken for
    // the new one's. With both flags raised, as the position search does, one exchange asks for
    // the cancel and the new start together.
    if (restart) {
        command.cancelRequested = 1;
        started = finished = succeeded = 0;
        restart = 0;
    }
    if (request) {
        command.centerOut = {origin.x, origin.y, origin.z, 1.0f};
        command.maxNodeCountOut = budget < kMaxBudget ? budget : kMaxBudget;
        command.maxDistanceOut = radius;
        command.thresholdOut = thirdValue;
        // The traversal calls the filter chain on each spot it visits and keeps the best-weighted one; the
        // selector's spots are weighed first.
        command.evaluatorOut.evaluate = filters ? &CNpcPositionSearchRequest::EvaluateSpot : nullptr;
        command.evaluatorOut.user = filters ? this : nullptr;
        // Cleared first so that no probe from an earlier request remains. A selector without
        // filters is ignored.
        command.initialProbeOut = CTraversalInitialProbe();
        if (selector && filters) {
            command.initialProbeOut.probe = &CNpcPositionSearchRequest::ProbeSelector;
            command.initialProbeOut.user = this;
        }
        command.startRequested = 1;
        started = finished = succeeded = 0;
        request = 0;
    }
}

// ---- Acting description

void ActingDesc::Reset(ActingDesc& desc) {
    desc.idA = desc.idB = -1;
    desc.listA = desc.listB = nullptr;
    desc.word = 0;
    desc.blendTime = 0.15f;
    desc.facialTrack = nullptr;
    desc.facialDuration = 0.0f;
    desc.targetPoint = {0, 0, 0, 0};
    desc.targetEntity.Reset();
    desc.lookDuration = 0.0f;
    desc.flags = 0;
    desc.definition = nullptr;
}

void ActingDesc::SetAnimation(ActingDesc& desc, int32_t a, int32_t b, int32_t word, const List* listA,
                              const List* listB, float blend) {
    desc.idA = a;
    desc.idB = b;
    desc.word = word;
    desc.blendTime = blend;
    // An empty or null list leaves the earlier one in place. Only the pointers are kept, so the
    // lists must outlive the description.
    if (listA && listA->count != 0) desc.listA = listA;
    if (listB && listB->count != 0) desc.listB = listB;
    if (a == -1 && b == -1 && word == 0)
        desc.flags &= ~kAnimation;
    else
        desc.flags |= kAnimation;
}

void ActingDesc::SetLook(ActingDesc& desc, bool look, bool orient, const Vec4* point, CEntity* entity,
                         float duration) {
    desc.targetEntity.Assign(entity);
    desc.lookDuration = duration;
    if (point) desc.targetPoint = *point;
    // Looking or orienting needs a target. Both flags are rewritten on each call, so passing false
    // clears one set earlier.
    const bool valid = point != nullptr || entity != nullptr;
    desc.flags = (look && valid) ? (desc.flags | kLook) : (desc.flags & ~kLook);
    desc.flags = (orient && valid) ? (desc.flags | kOrient) : (desc.flags & ~kOrient);
}

ActingDesc& ActingDesc::Merge(ActingDesc& dst, const ActingDesc& src) {
    // Unflagged groups keep dst's values.
    if (src.flags & kAnimation)
        SetAnimation(dst, src.idA, src.idB, src.word, src.listA, src.listB, src.blendTime);
    if (src.flags & kFacial) {
        dst.facialTrack = src.facialTrack;
        dst.facialDuration = src.facialDuration;
        // A facial group flagged in src with a null track switches dst's facial off.
        dst.flags = src.facialTrack ? (dst.flags | kFacial) : (dst.flags & ~kFacial);
    }
    // Look and orient travel as a pair: a src with only kOrient clears kLook in dst. The point is
    // always passed, so the target counts as valid even without an entity.
    if (src.flags & (kLook | kOrient)) {
        const Vec4 point = src.targetPoint;
        SetLook(dst, (src.flags & kLook) != 0, (src.flags & kOrient) != 0, &point,
                static_cast<CEntity*>(src.targetEntity.value), src.lookDuration);
    }
    if (src.definition) dst.definition = src.definition;
    return dst;
}
