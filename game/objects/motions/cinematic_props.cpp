/*
 * Holds what a cinematic remembers about an entity and plays the current frame's props and effects
 * on it. Begin resets the record and must come before Capture, which adds to the flags Begin
 * clears. ApplyProps and UpdateEffects compare the new frame with the ids kept from the previous
 * call, so that lasting props and effects aren't started again. Term releases the effects still
 * held. Records live in one shared pool, which must be created before any is taken.
 */
#include "game/objects/motions/cinematic_props.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/platform/memory/pool.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/messages/param_string.h"

namespace {

constexpr uint32_t kStateKeptFlags = kCinGrouped | kCinKeepFrozen;  // entity state flags 0x1 and 0x2

CFixedPool s_statePool;

// A parameter read with "%f": 0 when present but unreadable.
void ReadTransition(const CParamString& params, const char* key, float& out) {
    const char* text = params.GetValue(key);
    if (!text) return;
    float value = 0.0f;
    out = std::sscanf(text, "%f", &value) == 1 ? value : 0.0f;
}

bool HasEvent(const CCinActorData& data, int32_t id) {
    for (uint32_t i = 0; i < data.fxEventCount; ++i)
        if (data.fxEvents[i].id == id) return true;
    return false;
}

}  // namespace

// Translates bit by bit: 0x14 is 0x4 and 0x10, giving 0x100 | 0x400 = 0x500. Record bit 0x2 has no
// entry and is dropped.
uint32_t CinStateFlagsFromRecord(uint8_t recordFlags) {
    static constexpr struct {
        uint8_t record;
        uint32_t state;
    } kMap[] = {{0x1, 0x8},    {0x4, 0x100},   {0x8, 0x200},  {0x10, 0x400},
                {0x20, 0x800}, {0x40, 0x1000}, {0x80, 0x2000}};
    uint32_t flags = 0;
    for (const auto& bit : kMap)
        if (recordFlags & bit.record) flags |= bit.state;
    return flags;
}

const CCinEntityRecord* CCinematicView::FindRecord(const CEntity& entity) const {
    for (uint32_t i = 0; i < recordCount; ++i)
        if (records[i].entity == &entity) return &records[i];
    return nullptr;
}

// The loop condition also tests the name, so a prop without a Target parameter finds nothing.
// Unlike parameter keys, target names are matched with case.
const Vec4* CCinematicView::FindLookAtTarget(const char* name) const {
    for (uint32_t i = 0; name && i < targetCount; ++i)
        if (std::strcmp(targets[i].name, name) == 0) return &targets[i].point;
    return nullptr;
}

void CCinEntityState::Begin(CCinematicView* playing, CEntity& entity) {
    flags = 0;
    cinematic.Set(nullptr, playing);
    savedBehavior = entity.runningBehavior;
    scale = {1, 1, 1, 0};
    processedCount = 0;
    for (int32_t& id : processedIds)
        id = -1;
    for (FxSlot& slot : fxSlots)
        slot = {};
    lookAtTarget = nullptr;
    transitionIn = transitionOut = kDefaultTransition;
    animation = {};
}

void CCinEntityState::Capture(CEntity& entity) {
    savedListMask = entity.permissionsC;
    savedWorldMatrix = entity.worldMatrix;
    // Without a body the saved body settings keep their earlier values.
    if (const oxPhysController* body = entity.body) {
        savedQuality = body->GetQuality();
        if (body->IsType(kPhysKindRigid))
            savedMotionType = body->GetMotionType();
        else if (body->IsType(kPhysKindCharacter))
            savedCharacterValue = body->GetCharacterValue();
    }
    // Added with OR, so bits set since Begin survive.
    flags |= entity.stateFlags & kStateKeptFlags;
}

void CCinEntityState::ApplyProps(CEntity& entity, const CCinematicView* playing, const CCinActorData& data) {
    // The stick bit and the target are rebuilt from this frame's props; kCinLookAt and the
    // transition times stay as they were.
    flags &= ~kCinStickToCollisions;
    lookAtTarget = nullptr;
    for (uint32_t i = 0; i < data.propCount; ++i) {
        const CCinProp& prop = data.props[i];
        if (strcasecmp(prop.text, "CinStickToCollisions") == 0) {
            // Compares just the nine characters of the name, because the parameters follow in the
            // same text.
            flags |= kCinStickToCollisions;
        } else if (strncasecmp(prop.text, "CinLookAt", 9) == 0) {
            CParamString params;
            params.Parse(prop.text);
            const Vec4* target = playing ? playing->FindLookAtTarget(params.GetValue("Target")) : nullptr;
            if (!target) continue;
            // Defaults come first because ReadTransition leaves its output alone when the key is
            // absent: no TransitionIn gives 0.2, while "TransitionIn=abc" gives 0.
            transitionIn = transitionOut = kDefaultTransition;
            ReadTransition(params, "TransitionIn", transitionIn);
            ReadTransition(params, "TransitionOut", transitionOut);
            flags |= kCinLookAt;
            lookAtTarget = target;
        } else if (prop.paramCount > 0 && std::find(processedIds, processedIds + processedCount, prop.id) ==
                                              processedIds + processedCount) {
            // Reached when the prop has parameters and its id was not in the previous call's list.
            // A prop that leaves the track and comes back is therefore sent again.
            CMsgEntCustom message(prop.text, -1.0f, 0.0f);
            message.Send(nullptr, &entity);
        }
    }
    // The list is replaced after the loop, which still needs the previous ids: with 3 and 5
    // remembered and 5 and 8 now present, only 8 can be sent.
    processedCount = data.propCount < kMaxProps ? data.propCount : kMaxProps;
    for (uint32_t i = 0; i < kMaxProps; ++i)
        processedIds[i] = i < processedCount ? data.props[i].id : -1;
}

void CCinEntityState::UpdateEffects(CEntity& entity, const CCinActorData& data) {
    // Ended effects are released first, so their slots are free for the new events below.
    for (FxSlot& slot : fxSlots) {
        if (slot.id == -1 || HasEvent(data, slot.id)) continue;
        entity.ReleaseFxLink(slot.handle);
        slot = {};
    }
    for (uint32_t i = 0; i < data.fxEventCount; ++i) {
        const CCinFxEvent& event = data.fxEvents[i];
        FxSlot* free = nullptr;
        bool placed = false;
        // Scans the whole array even after finding a free slot, since the event may already be
        // placed in a later one.
        for (FxSlot& slot : fxSlots) {
            placed = placed || slot.id == event.id;
            if (!free && slot.id == -1) free = &slot;
        }
        if (placed || !free) continue;
        CFxStartParams params;
        params.matrix = Mat44Mul(event.placement, entity.worldMatrix);
        free->handle = entity.LinkFxInstance(event.effect, params);
        // The id is stored only if an instance was started; otherwise the slot stays free and the
        // next call tries the event again.
        if (free->handle.instance) free->id = event.id;
    }
}

void CCinEntityState::Term(CEntity& entity) {
    for (FxSlot& slot : fxSlots) {
        if (slot.id != -1) entity.ReleaseFxLink(slot.handle);
        // Marks the slot free, so a second Term releases no effect twice.
        slot = {};
    }
    cinematic.Reset();
}

void MarkInCinematic(CEntity& entity) {
    if (CCinEntityState* state = entity.cinViews[0]) state->flags |= kCinInCinematic;
}

CBehavior* SavedCinematicBehavior(const CEntity& entity) {
    const CCinEntityState* state = entity.cinViews[0];
    return state ? state->savedBehavior : nullptr;
}

void CreateCinEntityStatePool(uint32_t count) {
    s_statePool.Create(count, sizeof(CCinEntityState));
}

void DestroyCinEntityStatePool() {
    s_statePool.Destroy();
}

CCinEntityState* TakeCinEntityState() {
    void* element = s_statePool.Alloc();
    // The pool gives raw storage; constructing in it sets the defaults, such as the -1 ids that
    // mark slots free.
    return element ? new (element) CCinEntityState : nullptr;
}

void ReturnCinEntityState(CCinEntityState* state) {
    // The destructor must run before the storage goes back. The state must be non-null and come
    // from TakeCinEntityState.
    state->~CCinEntityState();
    s_statePool.Free(state);
}
