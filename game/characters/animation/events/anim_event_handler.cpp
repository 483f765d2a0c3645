/*
 * Turns the events of animation tracks into effects, messages, facial animations and subtitles for
 * one owner. Each effect started gets a pooled record, kept in start order and identified by its
 * resource and layer key; Update, CloseKey, a restart or the removal of a bank ends it. Removing a
 * record also releases the owner's link to the effect, whereas a fade leaves the record in place
 * until Update finds the effect over. Handlers are chained in a global list so that one call can
 * drop a bank's effects from all of them.
 */
#include "game/characters/animation/events/anim_event_handler.h"

#include <cstring>
#include <new>

#include "engine/fx/effects/fx_types.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/poolengine.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/fx_resource.h"
#include "game/objects/keyed_tracks.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/ui/subtitle/subtitle.h"

namespace {

CFixedPool& RecordPool() {
    return g_EnginePools.fixed[kPoolAnimTrackFxes];
}

CAnimFxRecord* TakeRecord() {
    CFixedPool& pool = RecordPool();
    // The record is built in place in pool memory, so elements smaller than a record are refused
    // just like an exhausted pool.
    if (pool.ElementSize() < sizeof(CAnimFxRecord)) return nullptr;
    void* memory = pool.Alloc();
    return memory ? new (memory) CAnimFxRecord : nullptr;
}

void GiveBack(CAnimFxRecord* record) {
    record->~CAnimFxRecord();
    RecordPool().Free(record);
}

// Alive and still playing: the instance exists and has not ended.
bool IsLive(const oxFxHandle& handle) {
    return handle.IsActive();
}

// Nothing left to time: the instance is gone (its flags read 0), ended, no longer drawn or finished.
bool IsOver(uint32_t flags) {
    return (flags & kFxEnded) || !(flags & kFxDrawing) || (flags & kFxFinished);
}

// The handlers alive now, newest first (main thread only, like the records).
CAnimEventHandler* g_LiveHandlers = nullptr;

const char* OwnerName(const CActorEntity* owner) {
    return owner && owner->name ? owner->name : "?";
}

}  // namespace

// Copies the fields from fixed byte offsets: flags at 8, start offset at 12, duration at 16, bone
// id at 20 and the matrix from 24. memcpy asks nothing of the record's alignment.
CAnimFxEvent CAnimFxEvent::Read(const uint8_t* record) {
    CAnimFxEvent e;
    std::memcpy(&e.flags, record + 8, 4);
    std::memcpy(&e.startOffset, record + 12, 4);
    std::memcpy(&e.duration, record + 16, 4);
    std::memcpy(&e.boneId, record + 20, 4);
    std::memcpy(&e.matrix, record + 24, sizeof e.matrix);
    return e;
}

// Bit 0 of the flags adds 4 and bit 1 keeps 2, so flags 0, 1, 2 and 3 give modes 0, 4, 2 and 6.
uint32_t AnimFxSpawnMode(uint32_t flags) {
    uint32_t mode = (flags & 1u) ? 6u : 2u;
    if (!(flags & 2u)) mode &= ~2u;
    return mode;
}

// Repeats the size test of TakeRecord, so a pool with unsuitable elements counts as having no
// room.
bool AnimFxPoolHasRoom() {
    const CFixedPool& pool = RecordPool();
    return pool.ElementSize() >= sizeof(CAnimFxRecord) && pool.Used() < pool.Capacity();
}

CAnimEventHandler::CAnimEventHandler(CActorEntity* owner) : owner(owner), nextHandler_(g_LiveHandlers) {
    if (g_LiveHandlers) g_LiveHandlers->previousHandler_ = this;
    g_LiveHandlers = this;
}

// Remove calls the owner to release each link, so an owner that is set must still be usable while
// records remain.
CAnimEventHandler::~CAnimEventHandler() {
    // Records outlive no handler; the effects they started are the owner's links and go with it.
    while (first)
        Remove(first);
    if (previousHandler_)
        previousHandler_->nextHandler_ = nextHandler_;
    else if (g_LiveHandlers == this)
        g_LiveHandlers = nextHandler_;
    if (nextHandler_) nextHandler_->previousHandler_ = previousHandler_;
}

void CAnimEventHandler::ClearAll() {
    while (first)
        Remove(first);
    suppressed = 0;
}

void CAnimEventHandler::CloseKey(int32_t key) {
    for (CAnimFxRecord* r = first; r;) {
        CAnimFxRecord* next = r->next;
        if (r->key == key) {
            // A live effect only starts to fade and keeps its record, which Update removes at the
            // end of the fade. An exclusive record that is no longer live goes at once; other dead
            // ones wait for Update.
            if (IsLive(r->handle))
                r->handle.StopWithFade();
            else if (r->exclusive)
                Remove(r);
        }
        r = next;
    }
    // Closing the key lifts its suppression, so effects may start again on that layer.
    if (key >= 0 && key < 32) suppressed &= ~(1u << key);
}

const CEventRecord* CAnimEventHandler::GetTrack(const void* source) {
    return owner && source ? static_cast<const CEventRecord*>(owner->FindAnimTrack(source)) : nullptr;
}

void CAnimEventHandler::OnTrackWindow(const CEventRecord* track, int32_t key, float from, float to,
                                      float length, bool looping, bool restarted) {
    // Marks a looping layer once its window passes the end or runs backwards, before the base
    // class handles the window. With length 2.0, a window from 1.9 to 2.1 on key 3 sets bit 3, and
    // from then on OnFxEvent drops events without the force flag until CloseKey or ClearAll. Keys
    // outside 0 to 31 have no bit in the mask.
    if (looping && (to > length || to < from) && key >= 0 && key < 32) suppressed |= 1u << key;
    CTrackListener::OnTrackWindow(track, key, from, to, length, looping, restarted);
}

void CAnimEventHandler::OnMessageEvent(int32_t key, const char* text, const uint8_t* record, float offset) {
    if (!text || !owner) return;
    float value;
    std::memcpy(&value, record + 4, sizeof value);
    CMsgEntCustom message(text, value, offset);
    ObjectLog().Message("Track message \"%s\" %.2f sent to %s, layer %d, %.3f s late\n",
                        message.params.Name(), value, OwnerName(owner), key, offset);
    message.Send(owner, owner);
}

void CAnimEventHandler::OnFxEvent(int32_t key, void* effectObject, const uint8_t* record, float offset) {
    // The pointer is first read as the base type CResource and then cast down, so that the
    // compiler can adjust the address if the base does not lie at the start of the object.
    const auto* effect = static_cast<const CFxResource*>(static_cast<CResource*>(effectObject));
    if (!effect) return;
    const CAnimFxEvent event = CAnimFxEvent::Read(record);
    if (!(event.flags & kAnimFxForce) && IsSuppressed(key)) return;
    CAnimFxRecord* existing = Find(effect, key);
    // A negative start offset makes this a stop event: a running effect of the same resource and
    // key fades out, and nothing is started.
    if (event.startOffset < 0.0f) {
        if (existing) existing->handle.StopWithFade();
        return;
    }
    // A live effect of the same resource and key is restarted. Its record is removed first, so its
    // pool slot is free for the new one even when the pool was full.
    if (existing && IsLive(existing->handle)) Remove(existing);
    CAnimFxRecord* record2 = TakeRecord();
    if (!record2) return;
    const uint32_t mode = AnimFxSpawnMode(event.flags);
    record2->handle = Spawn(effect, mode, event);
    if (!record2->handle.IsValid()) {
        // The record is not in the list yet, so it goes straight back to the pool; Remove would
        // unlink it and disturb the ends of the list.
        GiveBack(record2);
        return;
    }
    float voiceStart = 0.0f;
    // One voice line at a time per handler: earlier exclusive records are removed whatever their
    // key. The new record is appended only later, so this loop cannot meet it.
    if (IsVoiceLine(record2->handle)) {
        for (CAnimFxRecord* r = first; r;) {
            CAnimFxRecord* next = r->next;
            if (r->exclusive) Remove(r);
            r = next;
        }
        record2->exclusive = 1;
        // A voice line longer than 1 second that is over 0.1 seconds late skips the time it
        // missed. With a start offset of 0 and a duration of 3, lateness of 0.25 gives
        // Start(0.25), while 0.05 gives no Start call.
        if (event.duration > 1.0f && offset > 0.1f) voiceStart = offset;
    }
    record2->effect = effect;
    record2->key = key;
    record2->duration = event.duration;
    Append(record2);
    ObjectLog().Message("Track effect %s started on %s, layer %d\n", effect->name ? effect->name : "?",
                        OwnerName(owner), key);
    const float advance = event.startOffset + voiceStart;
    if (advance != 0.0f) record2->handle.Start(advance);
}

void CAnimEventHandler::OnMorphEvent(const char* path, const uint8_t* record, float offset) {
    (void)record;
    if (path) PlayFacialAnim(path, offset);
}

void CAnimEventHandler::PlayFacialAnim(const char* path, float offset) {
    if (owner && owner->facialFx) owner->facialFx->PlayFacialAnimByPath(path, offset, 1.0f);
}

void CAnimEventHandler::OnSubtitleEvent(uint64_t textId, const uint8_t* record, float offset) {
    uint32_t show;
    float displayTime;
    std::memcpy(&show, record, 4);
    std::memcpy(&displayTime, record + 4, 4);
    // A zero show word leaves the current subtitle alone; it does not hide it.
    if (!show) return;
    // The lateness comes off the display time, so 3.0 seconds reported 0.2 late leave 2.8. There
    // is one global subtitle, and a new event replaces the one before it.
    g_Subtitle.remaining = displayTime - offset;
    g_Subtitle.textId = textId;
    g_Subtitle.shown = false;
}

void CAnimEventHandler::OnExtraEvent(CExtraTrackRange& range, float time) {
    if (!owner || !range.chunk || range.end < range.chunk) return;
    // The cursor returns to the start and the whole chunk is evaluated at the given time, so the
    // result does not depend on earlier calls.
    range.cursor = 0;
    EvaluateKeyedTracksAtTime(*owner, time, range.chunk, static_cast<size_t>(range.end - range.chunk));
}

void CAnimEventHandler::Update(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CAnimFxRecord* r = first; r;) {
        CAnimFxRecord* next = r->next;
        const uint32_t flags = r->handle.GetFlags();
        if (IsOver(flags)) {
            Remove(r);
        } else if (r->duration > 0.0f) {
            r->elapsed += dt;
            if (r->elapsed >= r->duration && !(flags & kFxStopping)) Remove(r);
        }
        r = next;
    }
}

void CAnimEventHandler::RemoveByBank(const void* bank) {
    for (CAnimFxRecord* r = first; r;) {
        CAnimFxRecord* next = r->next;
        if (r->effect && r->effect->bank == bank) Remove(r);
        r = next;
    }
}

void CAnimEventHandler::RemoveAllByBank(const void* bank) {
    // A null bank would match effects that have no bank, so it is refused.
    if (!bank) return;
    for (CAnimEventHandler* h = g_LiveHandlers; h; h = h->nextHandler_)
        h->RemoveByBank(bank);
}

uint32_t CAnimEventHandler::RecordCount() const {
    uint32_t n = 0;
    for (const CAnimFxRecord* r = first; r; r = r->next)
        ++n;
    return n;
}

// Places the effect by its event matrix relative to a bone of the owner. Bone 0 stands in when the
// event names no bone, the owner's animation is not a CAnimPose or the skeleton lacks the id.
// Without an owner the handle is empty, which OnFxEvent treats as a failed start.
oxFxHandle CAnimEventHandler::Spawn(const CFxResource* effect, uint32_t mode, const CAnimFxEvent& event) {
    if (!owner) return {};
    CFxStartParams params;
    uint32_t bone = 0;
    if (owner->animation && event.boneId) {
        const auto* pose = dynamic_cast<const CAnimPose*>(owner->animation);
        bone = pose ? FindBoneIndexOrZero(pose->skeleton, event.boneId) : 0;
    }
    params.matrix = Mat44Mul(event.matrix, owner->GetBoneWorldMatrix(bone, false));
    // The spawn mode is the link's carry flags: with them the effect follows the bone it started on.
    params.carryFlags = mode;
    params.boneId = event.boneId;
    return owner->LinkFxInstance(effect, params);
}

bool CAnimEventHandler::IsVoiceLine(const oxFxHandle& handle) const {
    const oxFxFx* instance = handle.Get();
    // The type is compared exactly, so a type derived from the language selector would not count.
    return instance && instance->GetType() == &oxFxLanguageSelector::s_Type;
}

CAnimFxRecord* CAnimEventHandler::Find(const CFxResource* effect, int32_t key) const {
    for (CAnimFxRecord* r = first; r; r = r->next)
        if (r->effect == effect && r->key == key) return r;
    return nullptr;
}

void CAnimEventHandler::Append(CAnimFxRecord* record) {
    record->previous = last;
    record->next = nullptr;
    (last ? last->next : first) = record;
    last = record;
}

// Unlinks the record, then releases the owner's link, and frees the record last because the handle
// is stored in it. Loops over the list must read the next pointer before calling this.
void CAnimEventHandler::Remove(CAnimFxRecord* record) {
    (record->previous ? record->previous->next : first) = record->next;
    (record->next ? record->next->previous : last) = record->previous;
    if (owner && record->handle.instance) owner->ReleaseFxLink(record->handle);
    GiveBack(record);
}
