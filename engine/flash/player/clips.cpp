/*
 * Keeps the free list of display entries, the depth-ordered list of each clip, and the basic state
 * changes of a clip. An entry leaves the pool blank, gets its depth from the caller and is then
 * linked in by Insert, whose ascending order lets AtDepth stop early. A clip is set up by Init,
 * then Start, since Start reads the parent that Init stores; Goto afterwards records a target
 * frame and moves nothing itself.
 */
#include "engine/flash/player/clips.h"

#include "engine/flash/format/tags.h"
#include "engine/platform/contract.h"

namespace flash {

void EntryPool::Init(DisplayEntry* block, uint32_t capacity) {
    free_ = nullptr;
    // Building from the last entry down leaves block[0] at the head, so entries are handed out in
    // address order.
    for (uint32_t i = capacity; i-- > 0;) {
        DisplayEntry* entry = new (block + i) DisplayEntry;
        entry->next = free_;
        free_ = entry;
    }
    capacity_ = capacity;
    freeCount_ = capacity;
    used_ = 0;
    highWater_ = 0;
}

DisplayEntry* EntryPool::Take() {
    DisplayEntry* entry = free_;
    if (!entry) return nullptr;
    free_ = entry->next;
    *entry = DisplayEntry{};
    --freeCount_;
    if (++used_ > highWater_) highWater_ = used_;
    return entry;
}

void EntryPool::Give(DisplayEntry* entry) {
    ZORVA_ASSERT(entry, "a null display entry");
    entry->next = free_;
    entry->prev = nullptr;
    free_ = entry;
    ++freeCount_;
    --used_;
}

DisplayEntry* DisplayList::AtDepth(uint32_t depth) const {
    for (DisplayEntry* e = first; e && e->depth <= depth; e = e->next)
        if (e->depth == depth) return e;
    return nullptr;
}

void DisplayList::Insert(DisplayEntry* entry) {
    DisplayEntry* before = nullptr;
    DisplayEntry* at = first;
    while (at && at->depth < entry->depth) {
        before = at;
        at = at->next;
    }
    ZORVA_ASSERT(!at || at->depth != entry->depth, "depth %u is already on the list", entry->depth);
    entry->prev = before;
    entry->next = at;
    if (at) at->prev = entry;
    if (before)
        before->next = entry;
    else
        first = entry;
}

Sprite* DisplayList::FindChild(const char* segment, size_t length) const {
    if (!segment || length == 0) return nullptr;
    for (const DisplayEntry* e = first; e; e = e->next) {
        if (!e->instance || e->instance->IsButton()) continue;
        size_t i = 0;
        while (i < length && i < kInstanceNameBytes && e->name[i] &&
               ((static_cast<uint8_t>(e->name[i]) ^ static_cast<uint8_t>(segment[i])) & ~0x20u) == 0)
            ++i;
        // Both ends must meet: segment "ab" does not match the name "abc". A name filling all 32
        // bytes has no terminator, hence the separate length test; a longer segment matches
        // nothing.
        if (i == length && (i == kInstanceNameBytes || e->name[i] == 0))
            return static_cast<Sprite*>(e->instance);
    }
    return nullptr;
}

void Sprite::Init(Sprite* parentClip, DisplayEntry* entry, EntryPool* pool) {
    parent = parentClip;
    worldMatrix = entry ? &entry->world.matrix : nullptr;
    displayList.pool = pool;
    displayList.owner = this;
    creationFrame = parentClip ? parentClip->currentFrame : 1;
}

void Sprite::Reset() {
    // The queue storage is assigned once, when the movie's pools are carved, so it has to survive
    // the wipe or a reused clip would have nowhere to queue actions.
    const uint8_t** pending = pendingActions;
    const uint32_t capacity = pendingCapacity;
    *this = Sprite{};
    pendingActions = pending;
    pendingCapacity = capacity;
}

void Sprite::Start(TagState* definitionState, TagState* firstTag, uint32_t frames, uint32_t capacity,
                   uint32_t id, int32_t creation) {
    definition = definitionState;
    cursor = firstTag;
    frameCount = frames;
    displayList.depthCapacity = capacity;
    displayList.owner = this;
    instanceId = id;
    creationFrame = creation;
    currentFrame = 1;
    targetFrame = 1;
    seeking = 0;
    playState = frames == 1 ? kStopped : kPlaying;
    flags = kClipVisible | kClipHighQuality | kClipFocusRect;
    local = Transform{};
    world = parent ? ConcatTransform(local, parent->world) : local;
    placedCount = 0;
    bounds[0] = 0.0f;
    bounds[1] = -1.0f;
    bounds[2] = 0.0f;
    bounds[3] = -1.0f;
}

void Sprite::Goto(int32_t frame, bool play) {
    // With 10 frames, 15 becomes 10 and -3 becomes 1; a clip without frames gets target 0.
    if (frame > static_cast<int32_t>(frameCount)) frame = static_cast<int32_t>(frameCount);
    if (frame < 1) frame = frameCount ? 1 : 0;
    targetFrame = frame;
    seeking = frame != currentFrame ? 1 : 0;
    playState = play ? kPlaying : kStopped;
}

}  // namespace flash
