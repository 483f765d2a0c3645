/*
 * Keeps what can be perceived of an entity as records, ages them and searches lists of them. A set
 * owns up to three records, indexed by kind, while Follow moves and ages a record whose flags and
 * age the searches then read. A list owns no memory of its own: Add copies a record into a node
 * from the pool its selector names, and Remove hands the node back there. The pool must therefore
 * be created before the first Add, and a list's selector must stay the same while it holds nodes.
 */
#include "game/ai/stimuli/ai_goal.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/ai/memory.h"
#include "engine/platform/memory/memalloc.h"
#include "game/ai/services/ai_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"

bool (*g_AiCharacterInExcludedState)(const CEntity* character) = nullptr;

namespace {

// An entity the AI code ignores: its destruction is in progress.
constexpr uint32_t kEntityIgnored = 0x80;

// A null entity does not count as ignored, so a record without a source still takes part in the
// searches.
bool Ignored(const CEntity* entity) {
    return entity && (entity->stateFlags & kEntityIgnored) != 0;
}

float SquaredDistance(const Vec4& a, const Vec4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

void CAiGoal::Reset() {
    // The assignment below would set the kind to -1, but a set's record must keep the kind that
    // equals its index.
    const int32_t keep = kind;
    *this = CAiGoal();
    kind = keep;
}

// Without the decaying flag or a positive duration the plain intensity holds, so there is no
// division by zero. Intensity 2 over 10 seconds gives (10 - 4) / 10 * 2 = 1.2 at age 4.
float CAiGoal::GetEffectiveIntensity() const {
    if ((flags & kDecaying) && duration > 0.0f) return (duration - elapsed) / duration * intensity;
    return intensity;
}

bool CAiGoal::IsSilent() const {
    return !(flags & kActive) || GetEffectiveIntensity() <= 0.0f || radius <= 0.0f;
}

void* CAiGoal::GetAiEntity() const {
    return entity ? entity->GetAiEntity(0) : nullptr;
}

void CAiGoal::Follow(const Vec4& at, const Vec4& facing, float sourceSpeed, float step) {
    if (!(flags & kActive)) return;
    position = {at.x, at.y, at.z, 1.0f};
    direction = {facing.x, facing.y, facing.z, 0.0f};
    speed = sourceSpeed;
    if (!(flags & kTimed)) return;
    elapsed += step;
    if (elapsed < duration) return;
    // Clamped so that a decaying record ends at effective intensity 0 and not below it.
    elapsed = duration;
    // A record armed with kTrailFlags (0x161) leaves here with 0x180, decaying and dropped. With
    // the active flag gone, later calls return at the top, so the age stays put.
    flags &= ~(kTimed | kActive);
    if (flags & kReportOnExpiry) {
        flags &= ~kReportOnExpiry;
        flags |= kDropped;
    }
}

// ---- Sets

bool CAiStimulusSet::Create(int32_t index) {
    if (index < 0 || index > 2) return false;
    if (records[index]) return true;
    void* block = nullptr;
    if (selector == 0) {
        block = Kaim::Allocate(sizeof(CAiGoal));
    } else {
        block = AiAlloc(sizeof(CAiGoal));
        // The fallback memory is not the AI master's, yet Free can use AiFree for both, as that
        // passes foreign pointers to the global free.
        if (!block) block = MemAlloc(sizeof(CAiGoal));
    }
    if (!block) return false;
    records[index] = new (block) CAiGoal();
    records[index]->kind = index;
    return true;
}

// The records were built by placement new, so the destructor is called by hand before the memory
// goes back. The selector must still be the one Create used, as it picks the matching free.
// Nulling the pointer makes a second call harmless.
void CAiStimulusSet::Free() {
    for (CAiGoal*& record : records) {
        if (!record) continue;
        record->~CAiGoal();
        if (selector == 0)
            Kaim::Free(record);
        else
            AiFree(record);  // the engine's masters, the AI manager's, else the heap
        record = nullptr;
    }
}

// Nothing is allocated here: a record that only one side holds is left as it is.
void CAiStimulusSet::CopyFrom(const CAiStimulusSet& other) {
    for (int32_t i = 0; i < 3; ++i)
        if (records[i] && other.records[i]) records[i]->Assign(*other.records[i]);
    trailRadius = other.trailRadius;
    trailIntensity = other.trailIntensity;
    trailDuration = other.trailDuration;
    trailFrequency = other.trailFrequency;
}

void CAiStimulusSet::ResetRecords() {
    for (CAiGoal* record : records)
        if (record) record->Reset();
}

// ---- Pools

bool CAiGoalPool::Create(int32_t capacity) {
    Destroy();
    if (capacity <= 0) return false;
    slots_ = new (std::nothrow) CAiGoalNode[static_cast<size_t>(capacity)];
    if (!slots_) return false;
    capacity_ = capacity;
    // Runs backwards so that slot 0 ends up at the head: with capacity 3 the first nodes taken are
    // 0, 1, 2.
    for (int32_t i = capacity - 1; i >= 0; --i) {
        slots_[i].next = free_;
        free_ = &slots_[i];
    }
    return true;
}

// Deletes the slots whether or not lists still link to them, so the lists on this pool must be
// emptied first.
void CAiGoalPool::Destroy() {
    delete[] slots_;
    slots_ = free_ = nullptr;
    capacity_ = used_ = 0;
}

CAiGoalNode* CAiGoalPool::Take() {
    CAiGoalNode* node = free_;
    if (!node) return nullptr;
    // The link has to be read before the node is wiped below.
    free_ = node->next;
    ++used_;
    *node = CAiGoalNode();
    return node;
}

// Null and pointers outside the slot block are ignored. Each taken node is to be given back once,
// since used_ drops with every accepted call.
void CAiGoalPool::Give(CAiGoalNode* node) {
    if (!node || !slots_ || node < slots_ || node >= slots_ + capacity_) return;
    node->prev = nullptr;
    node->next = free_;
    free_ = node;
    --used_;
}

CAiGoalPool& AiGoalPool(uint8_t selector) {
    static CAiGoalPool pools[2];
    return pools[selector ? 1 : 0];
}

// ---- Lists

CAiGoalNode* CAiGoalList::Add(const CAiGoal& record) {
    CAiGoalNode* node = AiGoalPool(selector).Take();
    if (!node) return nullptr;
    node->goal.Assign(record);
    node->prev = tail;
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
    return node;
}

// The node must be in this list: a missing neighbour is taken to mean that it is this list's head
// or tail.
void CAiGoalList::Remove(CAiGoalNode* node) {
    if (!node) return;
    if (node->prev)
        node->prev->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail = node->prev;
    node->next = node->prev = nullptr;
    --count;
    AiGoalPool(selector).Give(node);
}

void CAiGoalList::Clear() {
    while (head)
        Remove(head);
}

void CAiGoalList::CopyFrom(const CAiGoalList& other) {
    // Without this test, Clear would empty the source before it is copied.
    if (&other == this) return;
    Clear();
    // When the pool runs out, the list keeps the leading part copied so far.
    for (const CAiGoalNode* node = other.head; node; node = node->next)
        if (!Add(node->goal)) return;
}

// First half of a sweep that RemoveMarked ends. Assign copies the flags too, so a node overwritten
// with an unmarked record survives the sweep.
void CAiGoalList::MarkAll() {
    for (CAiGoalNode* node = head; node; node = node->next)
        node->goal.flags |= CAiGoal::kMarked;
}

void CAiGoalList::RemoveMarked() {
    for (CAiGoalNode* node = head; node;) {
        // Taken first, because Remove clears the node's links.
        CAiGoalNode* next = node->next;
        if (node->goal.flags & CAiGoal::kMarked) Remove(node);
        node = next;
    }
}

// A null entity removes the records that have no source.
void CAiGoalList::RemoveEntity(const CEntity* entity) {
    for (CAiGoalNode* node = head; node;) {
        CAiGoalNode* next = node->next;
        if (node->goal.entity == entity) Remove(node);
        node = next;
    }
}

CAiGoalNode* CAiGoalList::FindMatching(const CAiGoal& record) const {
    if (!(record.flags & CAiGoal::kIdentity)) return nullptr;
    for (CAiGoalNode* node = head; node; node = node->next) {
        const CAiGoal& g = node->goal;
        if ((g.flags & CAiGoal::kIdentity) && g.entity && g.entity == record.entity && g.kind == record.kind)
            return node;
    }
    return nullptr;
}

namespace {

bool Remembered(const CAiGoalList* memory, const CAiGoal& record, bool near) {
    if (!memory) return false;
    for (const CAiGoalNode* node = memory->head; node; node = node->next) {
        const CAiGoal& m = node->goal;
        if (m.kind != record.kind || m.entity != record.entity) continue;
        // 2.25 is 1.5 squared, so near means within 1.5 units of the remembered position.
        if (!near || SquaredDistance(m.position, record.position) <= 2.25f) return true;
    }
    return false;
}

bool Listed(const CAiEntityListNode* list, const CEntity* entity) {
    for (; list; list = list->next)
        if (list->entity == entity) return true;
    return false;
}

}  // namespace

CAiGoalNode* CAiGoalList::FindNearest(const Vec4& position, uint32_t options, uint32_t flagFilter,
                                      const CEntity* entity, const CAiEntityListNode* excluded,
                                      const CAiGoalList* memory) const {
    float best = FLT_MAX;
    CAiGoalNode* found = nullptr;
    for (CAiGoalNode* node = head; node; node = node->next) {
        const CAiGoal& g = node->goal;
        if (Ignored(g.entity)) continue;
        // The sense options are the bits 1 << kind: kind 2 tests 0x4, kSmell. Options without a
        // sense bit therefore find nothing, and the range check keeps a fresh record's -1 out of
        // the shift.
        if (g.kind < 0 || g.kind > 2 || !(options & (1u << g.kind))) continue;
        // One shared bit is enough to pass; a filter of 0 lets everything through.
        if (flagFilter != 0 && !(g.flags & flagFilter)) continue;
        if ((options & kGivenEntityOnly) && g.entity != entity) continue;
        if ((options & kHostileOnly) && !(g.flags & CAiGoal::kHostile)) continue;
        if ((options & kFriendlyOnly) && (g.flags & CAiGoal::kHostile)) continue;
        if ((options & kIdentityOnly) && !(g.flags & CAiGoal::kIdentity)) continue;
        if ((options & kSkipExcludedCharacters) && g.entity && g.entity->IsKindOf(MakeClassCode("ACHR")) &&
            g_AiCharacterInExcludedState && g_AiCharacterInExcludedState(g.entity))
            continue;
        if ((options & kUseExclusionList) && excluded && g.entity && Listed(excluded, g.entity)) continue;
        if ((options & kSkipRemembered) && Remembered(memory, g, false)) continue;
        if ((options & kSkipRememberedNear) && Remembered(memory, g, true)) continue;
        float score = SquaredDistance(g.position, position);
        if (options & kWeighted) {
            const float effective = g.GetEffectiveIntensity();
            if (effective <= 0.0f) continue;
            // A strong record can beat a nearer one: squared distance 16 at intensity 2 scores 8,
            // ahead of 9 at intensity 1.
            score /= effective;
        }
        if (score < best) {
            best = score;
            found = node;
        }
    }
    return found;
}

CAiGoalNode* CAiGoalList::FindLatest(const CAiGoal& record) const {
    CAiGoalNode* found = nullptr;
    for (CAiGoalNode* node = head; node; node = node->next) {
        const CAiGoal& g = node->goal;
        if (g.entity != record.entity || g.kind != record.kind || Ignored(g.entity)) continue;
        // The smallest age wins, and of equal ages the one nearer the head.
        if (!found || g.elapsed < found->goal.elapsed) found = node;
    }
    return found;
}

float AiGoalRadius(float radius) {
    return radius < 0.0001f ? 0.0f : radius;
}

// Negative intensities of some size pass unchanged: -0.5 stays -0.5, while -0.00005 becomes 0.
float AiGoalIntensity(float intensity) {
    return std::fabs(intensity) < 0.0001f ? 0.0f : intensity;
}
