/*
 * Carries one request buffer over to the AI world through the target's virtual calls. In both the
 * team and the entity section removals come before creations and creations before switching on, so
 * an object made in this pass can also be enabled and joined in it. The proxies' current pointers
 * hand a new object from its creation to the later tables. Along the way parked and inactiveTeams
 * are kept in step with what is out of the world or switched off.
 */
#include "game/ai/requests/apply_requests.h"

#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/requests/ai_object_list.h"

namespace {

// Clears the earlier requests (lower sequence numbers) about the same object in `table`.
template <class T>
void ClearEarlier(CAiRequestTable<T>& table, const CAiRequestTable<uint32_t>& sequence, const T& object,
                  uint32_t before) {
    // The table and its sequence numbers are parallel arrays matched by index. With before at 7,
    // an entry numbered 5 is nulled and one numbered 9 stays. Nulling rather than compacting keeps
    // the later indices matched, so the loops that read these tables must skip nulls.
    for (int32_t i = 0; i < table.count; ++i)
        if (table.array[i] == object && i < sequence.count && sequence.array[i] < before)
            table.array[i] = nullptr;
}

// A missing number reads as 0; as no unsigned number is below 0, ClearEarlier then clears nothing.
uint32_t SequenceAt(const CAiRequestTable<uint32_t>& sequence, int32_t i) {
    return i < sequence.count ? sequence.array[i] : 0;
}

void ApplyQuery(CAiSegmentQueryHeader& header, const CAiRequestTable<CAiQuerySegment>& segments,
                CAiRequestTarget& target) {
    // Starts as failed, so each early return that does not set 1 itself leaves 0.
    header.result = 0;
    const auto* user = reinterpret_cast<CAiEntity*>(header.user);
    void* ai = user ? user->current : nullptr;
    if (!ai) return;
    const uint32_t mask = target.ObstacleMask(ai);
    if (header.segmentCount <= 0) {
        header.result = 1;
        return;
    }
    // The whole run must lie inside the table: first 1022 with 4 segments ends at 1026, past a
    // count of 1024, and fails before a segment is read.
    if (header.firstSegment < 0 || header.firstSegment + header.segmentCount > segments.count) return;
    const CAiQuerySegment* last = nullptr;
    for (int32_t i = 0; i < header.segmentCount; ++i) {
        const CAiQuerySegment& segment = segments.array[header.firstSegment + i];
        if (!target.CanGoSegment(segment, ai, segment.flags ? segment.flags : mask)) return;
        last = &segment;
    }
    // The loop tested the way; this asks for standing room at the final end point, with the last
    // segment's radius and flags.
    if (!target.CanStandAt(last->end, last->radius, ai, last->flags ? last->flags : mask)) return;
    header.result = 1;
}

}  // namespace

void ApplyRequests(CAiRequestBuffer& b, CAiRequestTarget& target, CAiObjectList& parked,
                   CAiObjectList& inactiveTeams) {
    for (int32_t i = 0; i < b.pathDataRetires.count; ++i)
        target.RetirePathData(b.pathDataRetires.array[i]);
    for (int32_t i = 0; i < b.pathDataAnnounces.count; ++i)
        target.AnnouncePathData(b.pathDataAnnounces.array[i]);

    for (int32_t i = 0; i < b.teamLeaves.count; ++i) {
        const CAiPointerPair& leave = b.teamLeaves.array[i];
        if (leave.first && leave.second) target.RemoveMember(leave.first, leave.second);
    }
    for (int32_t i = 0; i < b.teamDisables.count; ++i) {
        auto* record = static_cast<CAiTeamProxy*>(b.teamDisables.array[i]);
        if (!record || !record->current) continue;
        target.SetTeamActive(record->current, false);
        inactiveTeams.Add(record->current);
        // Must run before the enable loop: a disable numbered 8 cancels an enable numbered 3, but
        // one numbered 9 still switches the team back on.
        ClearEarlier<void*>(b.teamEnables, b.teamEnableSequence, record,
                            SequenceAt(b.teamDisableSequence, i));
    }
    for (int32_t i = 0; i < b.teamDestructions.count; ++i) {
        void* team = b.teamDestructions.array[i];
        if (!team) continue;
        // Taken off first, so the list does not keep a pointer to a destroyed team.
        inactiveTeams.Remove(team);
        target.DestroyTeam(team);
    }
    for (int32_t i = 0; i < b.teamCreations.count; ++i) {
        auto* record = static_cast<CAiTeamProxy*>(b.teamCreations.array[i]);
        if (!record) continue;
        record->current = target.CreateTeam(*record);
        // A new team counts as inactive until the enable loop takes it off the list.
        if (record->current) inactiveTeams.Add(record->current);
    }
    for (int32_t i = 0; i < b.teamEnables.count; ++i) {
        auto* record = static_cast<CAiTeamProxy*>(b.teamEnables.array[i]);
        if (!record || !record->current) continue;
        target.SetTeamActive(record->current, true);
        inactiveTeams.Remove(record->current);
    }

    for (int32_t i = 0; i < b.deactivations.count; ++i) {
        CAiEntity* entity = b.deactivations.array[i];
        if (!entity || !entity->current) continue;
        if (target.InWorld(entity->current)) {
            target.RemoveFromWorld(entity->current);
            parked.Add(entity->current);
        }
        // Outside the InWorld test, so an entity that is already parked still loses its earlier
        // activations.
        ClearEarlier<CAiEntity*>(b.activations, b.activationSequence, entity,
                                 SequenceAt(b.deactivationSequence, i));
    }
    for (int32_t i = 0; i < b.destructions.count; ++i) {
        void* ai = b.destructions.array[i];
        if (!ai) continue;
        if (target.InWorld(ai)) target.RemoveFromWorld(ai);
        parked.Remove(ai);
        target.DestroyEntity(ai);
    }
    for (int32_t i = 0; i < b.creations.count; ++i) {
        CAiEntity* entity = b.creations.array[i];
        if (!entity) continue;
        entity->current = static_cast<Kaim::CEntity*>(target.CreateEntity(*entity));
        if (entity->current) parked.Add(entity->current);
    }
    for (int32_t i = 0; i < b.activations.count; ++i) {
        CAiEntity* entity = b.activations.array[i];
        // An entity the target reports as in the world is passed over, so a duplicate activation
        // does not add it again.
        if (!entity || !entity->current || target.InWorld(entity->current)) continue;
        target.AddToWorld(entity->current);
        parked.Remove(entity->current);
    }
    for (int32_t i = 0; i < b.teamJoins.count; ++i) {
        auto* entity = static_cast<CAiEntity*>(b.teamJoins.array[i].first);
        auto* record = static_cast<CAiTeamProxy*>(b.teamJoins.array[i].second);
        // Both current pointers may have been set by the creation loops above, which is why joins
        // come after them.
        if (entity && record && entity->current && record->current)
            target.AddMember(entity->current, record->current);
    }

    for (int32_t i = 0; i < b.pathObjectRemoves.count; ++i) {
        auto* record = static_cast<CAiPathObjectProxy*>(b.pathObjectRemoves.array[i]);
        if (!record) continue;
        if (record->current) {
            target.DestroyPathObject(record->current);
            // A second removal of the same record then finds nothing to destroy.
            record->current = nullptr;
        }
        ClearEarlier<void*>(b.pathObjectAdds, b.pathObjectAddSequence, record,
                            SequenceAt(b.pathObjectRemoveSequence, i));
    }
    for (int32_t i = 0; i < b.pathObjectAdds.count; ++i) {
        auto* record = static_cast<CAiPathObjectProxy*>(b.pathObjectAdds.array[i]);
        if (!record) continue;
        // A failed creation keeps the old pointer here, whereas the team and entity loops store
        // the null.
        if (void* made = target.CreatePathObject(*record)) record->current = made;
    }

    for (int32_t i = 0; i < b.stimuli.count; ++i)
        if (!b.stimuli.array[i].cancelled) target.RealiseStimulus(b.stimuli.array[i]);
    for (int32_t i = 0; i < b.impactStimuli.count; ++i)
        target.RealiseImpactStimulus(b.impactStimuli.array[i]);

    for (int32_t i = 0; i < b.queries.count; ++i)
        ApplyQuery(b.queries.array[i], b.segments, target);

    // Unmarks go first, so for a position in both tables the mark is the last call made.
    for (int32_t i = 0; i < b.unmarks.count; ++i)
        target.UnmarkPosition(b.unmarks.array[i]);
    for (int32_t i = 0; i < b.marks.count; ++i)
        target.MarkPosition(b.marks.array[i]);
}
