/*
 * Keeps the chapters as a tree of ordered sibling lists and answers what is unlocked, finished,
 * numbered or to be done next. Load stores ids and values, Init resolves the ids and puts the
 * chapter in its list, and Term undoes this in reverse. The sibling order carries most answers:
 * leaf walks, numbers, objectives and completion all read it. Unlocking and play time travel
 * upwards to the parents, while summaries, objectives and entity setups are looked up from a
 * chapter towards its root. The hero, the current chapter and the overall progress are reached
 * through ChapterWorld().
 */
#include "game/world/chapters/chapter.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/world/chapters/chapter_setup.h"
#include "game/world/language/language_file.h"
#include "game/world/scene/position.h"
#include "game/world/zones/zone.h"

CEntityClassDesc CChapter::s_ClassDesc =
    EntityClassDescOf<CChapter>(MakeClassCode("_CHP"), &g_ChapterManager, 0x800, &CEntity::s_ClassDesc);

namespace {

// SaveContext writes under this tag and version and RestoreContext searches for both, so the two
// must change together.
constexpr uint32_t kChapterSaveTag = ChunkTag("CHA");
constexpr uint8_t kChapterSaveVersion = 1;

CChapterWorld s_defaultWorld;
// Never null, because SetChapterWorld puts the default in place of null; callers of ChapterWorld()
// need no check. The world set here is not owned and must outlive its use.
CChapterWorld* s_world = &s_defaultWorld;

// The chapters without a parent, sorted by order. The list does not own them: they come in through
// Insert and go through Leave.
std::vector<CChapter*> s_roots;

// Fills only what is stored: with count 4 and three stored values, out[3] keeps what it had.
void ReadFloatArray(const oxXMBNode& node, const char* key, float* out, int32_t count) {
    const oxXMBNode values = node.GetChildByName(key);
    const int32_t stored = values.GetArraySize();
    for (int32_t i = 0; i < count && i < stored; ++i)
        out[i] = values.GetArrayItem(i).GetFloat();
}

std::vector<uint64_t> ReadIds(const oxXMBNode& array) {
    std::vector<uint64_t> ids;
    for (int32_t i = 0, n = array.GetArraySize(); i < n; ++i)
        ids.push_back(array.GetArrayItem(i).GetUInt64());
    return ids;
}

// Accepts an array or a bare value, which counts as element 0. A bare 7 gives 7 for index 0 and 0
// for index 1; an index past the array's end also gives 0.
uint32_t ArrayElement(const oxXMBNode& node, const char* key, int32_t index) {
    const oxXMBNode array = node.GetChildByName(key);
    if (array.IsArray()) return array.GetArraySize() > index ? array.GetArrayItem(index).GetUInt32() : 0;
    return index == 0 && array.HasValue() ? array.GetUInt32() : 0;
}

// The placeholder "UNKNOWN TEXT" counts as no text, so that GetSummaryText goes on to the parent
// instead of showing it.
bool HasText(const char* text) {
    return text && text[0] && std::strcmp(text, "UNKNOWN TEXT") != 0;
}

}  // namespace

void SetChapterWorld(CChapterWorld* world) {
    s_world = world ? world : &s_defaultWorld;
}
CChapterWorld& ChapterWorld() {
    return *s_world;
}

void RegisterChapterClasses() {
    static bool registered = false;
    // Repeated calls return here, so the class is registered once.
    if (registered) return;
    registered = true;
    RegisterEntityClass(CChapter::s_ClassDesc);
}

// ---- Objectives -----------------------------------------------------------------------------------------

CChapterObjective* ReadChapterObjective(CResourceBank* bank, const oxXMBNode& node, const char* key) {
    const oxXMBNode array = node.GetChildByName(key);
    // Only the first element of the array is used; a missing or empty array means no objective,
    // which callers see as null.
    if (!array.IsArray() || array.GetArraySize() <= 0) return nullptr;
    const oxXMBNode first = array.GetArrayItem(0);
    void* block = ArenaAllocAligned(bank, sizeof(CChapterObjective), alignof(CChapterObjective));
    if (!block) {
        ObjectLog().Error("Chapter: no bank memory for an objective\n");
        return nullptr;
    }
    // Built in place in the bank's memory, so it must never be deleted: DestroyChapterObjective
    // runs the destructor and leaves the block to the bank.
    auto* objective = new (block) CChapterObjective();
    objective->text = ReadPropertyU64(first, "Text");
    const oxXMBNode position = first.GetChildByName("Position");
    if (position.GetChildCount() > 0) {
        void* at = ArenaAllocAligned(bank, sizeof(CPositionChoice), alignof(CPositionChoice));
        // If the bank has no room for the position, the objective is kept with its text alone.
        if (at) {
            objective->position = new (at) CPositionChoice();
            // The choice is given the objective's node, not the "Position" child tested above.
            objective->position->Read(bank, first);
        }
    }
    return objective;
}

void ResolveChapterObjective(CChapterObjective* objective, CResourceBank* bank) {
    if (objective && objective->position) objective->position->Resolve(bank);
}

void UnresolveChapterObjective(CChapterObjective* objective) {
    if (objective && objective->position) objective->position->Unresolve();
}

// Clears the caller's pointer, so the second call made by the destructor after ClearRuntime does
// nothing. The position goes first, as it is only reachable through the objective.
void DestroyChapterObjective(CChapterObjective*& objective) {
    if (!objective) return;
    if (objective->position) {
        objective->position->Release();
        objective->position->~CPositionChoice();
        objective->position = nullptr;
    }
    objective->~CChapterObjective();
    objective = nullptr;
}

// ---- Entity ---------------------------------------------------------------------------------------------

CChapter::~CChapter() {
    Leave();
    // The children's list dies with this chapter. They must forget the parent and count as outside
    // the tree, or Siblings() would follow a dangling pointer and a later Insert would refuse
    // them.
    for (CChapter* child : children)
        child->parent = nullptr, child->inTree = false;
    DestroyChapterObjective(objective);
}

void CChapter::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    // References to other objects are kept as ids here; Init looks them up.
    parentId = ReadPropertyU64(node, "ParentChapter");
    order = XmbReadFloat(node, "Order", 0.0f);
    chapterOptions = ArrayElement(node, "ChapterOptions", 0);
    title = ReadPropertyU64(node, "Title");
    summary = ReadPropertyU64(node, "Summary");
    difficulty = XmbReadInt(node, "Difficulty", 2);
    triggerZoneId = ReadPropertyU64(node, "TriggerZone");
    const oxXMBNode hero = node.GetChildByName("HeroMat");
    ReadFloatArray(hero, "Rot", &heroRotation.x, 4);
    ReadFloatArray(hero, "Pos", &heroPosition.x, 4);
    // Three position values suffice for a start; the fourth is optional.
    hasHeroMatrix = hero.GetChildByName("Pos").GetArraySize() >= 3;
    // A start no level could hold (not finite, or beyond a million metres) is refused: the hero keeps the
    // place his bank gives him.
    const float* parts[] = {&heroPosition.x, &heroPosition.y, &heroPosition.z, &heroRotation.x,
                            &heroRotation.y, &heroRotation.z, &heroRotation.w};
    if (hasHeroMatrix && std::any_of(std::begin(parts), std::end(parts), [](const float* v) {
            return !std::isfinite(*v) || std::fabs(*v) > 1e6f;
        })) {
        ObjectLog().Message("Chapter %s: its hero start (HeroMat) is not a place in the world: ignored\n",
                            Name());
        hasHeroMatrix = false;
    }
    const oxXMBNode required = node.GetChildByName("RequiredAdditionalObjects");
    requiredGeneric = ReadObjectRequirements(owner, required.GetChildByName("GenericObjects"));
    requiredSpecificIds = ReadIds(required.GetChildByName("SpecificObjects"));
    const oxXMBNode unrequired = node.GetChildByName("UnrequiredObjects");
    unrequiredGeneric = ReadObjectRequirements(owner, unrequired.GetChildByName("GenericObjects"));
    unrequiredSpecificIds = ReadIds(unrequired.GetChildByName("SpecificObjects"));
    const oxXMBNode wounds = node.GetChildByName("InitialWounds");
    for (int32_t i = 0, n = wounds.GetArraySize(); i < n; ++i) {
        const oxXMBNode wound = wounds.GetArrayItem(i);
        initialWounds.push_back({XmbReadInt(wound, "Zone", 16), XmbReadInt(wound, "Type", 5)});
    }
    forbidsOpenWounds = ReadPropertyBool(node, "ForbidsOpenWounds", 0) != 0;
    minHealthRequired = XmbReadFloat(node, "MinHealthRequired", 0.0f);
    objective = ReadChapterObjective(owner, node, "Objective");
    sequencesForSkipMenus = XmbReadInt(node, "FinishedSequencesToEnableInSkipMenus", 0);
    spectrometerForSkipMenus = XmbReadFloat(node, "RequiredSpectroMeterToEnableInSkipMenus", 0.0f);
    // A bare value instead of an array fills the first group and leaves the second at 0.
    tipGroups[0] = ArrayElement(node, "TipsEnable", 0);
    tipGroups[1] = ArrayElement(node, "TipsEnable", 1);
    hasVideo = ReadPropertyBool(node, "HasVideo", 0) != 0;
}

void CChapter::ClearRuntime() {
    requiredSpecificIds.clear();
    unrequiredSpecificIds.clear();
    requiredGeneric = {};
    unrequiredGeneric = {};
    // Load appends to this list, so without the clear a second Load would double the wounds.
    initialWounds.clear();
    DestroyChapterObjective(objective);
    CEntity::ClearRuntime();
}

void CChapter::Init() {
    CBehaviorWorld& world = BehaviorWorld();
    CEntity* found = parentId ? world.FindEntity(bank, parentId) : nullptr;
    // An entity that is this chapter itself or of another class is not taken as parent; the
    // chapter then becomes a root.
    parent =
        found && found != this && found->IsKindOf(s_ClassDesc.code) ? static_cast<CChapter*>(found) : nullptr;
    if (parentId && !parent)
        ObjectLog().Message("Chapter %s: parent chapter %016llX not found, a top-level chapter\n", Name(),
                            static_cast<unsigned long long>(parentId));
    triggerZone = triggerZoneId ? FindZone(bank, triggerZoneId) : nullptr;
    requiredSpecific.clear();
    // One entry is pushed per id without filtering, so the entries keep the order and count of the
    // ids.
    for (uint64_t entityId : requiredSpecificIds)
        requiredSpecific.push_back(world.FindEntity(bank, entityId));
    unrequiredSpecific.clear();
    for (uint64_t entityId : unrequiredSpecificIds)
        unrequiredSpecific.push_back(world.FindEntity(bank, entityId));
    ResolveChapterObjective(objective, bank);
    CEntity::Init();
    // Has to follow the parent lookup, since the parent decides which list the chapter joins.
    Insert();
    // The parents learn of a chapter that is already unlocked when it enters the tree, and one
    // that is locked makes its parents be worked out anew.
    PropagateUnlocked();
}

void CChapter::Term() {
    // Locks the chapter while it is still among its parent's children, so that the parents can be
    // worked out without it.
    if (unlocked) {
        unlocked = false;
        PropagateUnlocked();
    }
    Leave();
    CEntity::Term();
    // Cleared only after Leave, which needs the parent to find the right list.
    parent = nullptr;
    triggerZone = nullptr;
    requiredSpecific.clear();
    unrequiredSpecific.clear();
    UnresolveChapterObjective(objective);
}

void CChapter::Respawn() {
    CEntity::Respawn();
    // A hero standing in the zone after a respawn counts as entering it anew.
    heroInside = false;
}

// The list follows from the parent alone, so parent must not change while inTree is set: Leave
// would then search the wrong list.
std::vector<CChapter*>& CChapter::Siblings() {
    return parent ? parent->children : s_roots;
}

void CChapter::Insert() {
    // Keeps a chapter from being listed twice, whatever the number of calls.
    if (inTree) return;
    std::vector<CChapter*>& list = Siblings();
    // After the last sibling of the same or a lower order: equal orders keep their insertion order.
    auto at = std::find_if(list.begin(), list.end(), [this](const CChapter* c) { return c->order > order; });
    // Inserting order 2 into 1, 2, 3 puts it between 2 and 3. The search relies on the list being
    // sorted already, which holds as Insert is the one place that adds.
    list.insert(at, this);
    inTree = true;
}

void CChapter::Leave() {
    if (!inTree) return;
    std::vector<CChapter*>& list = Siblings();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    inTree = false;
}

// Keeps parents in step with their children. Unlocking raises every parent up to the first that is
// unlocked already. Locking makes each parent unlocked just when one of its children still is, and
// stops at the first parent that does not change: with B and C unlocked under A, locking B leaves
// A as it is, and locking C then locks A too.
void CChapter::PropagateUnlocked() {
    if (unlocked) {
        for (CChapter* up = parent; up && !up->unlocked; up = up->parent)
            up->unlocked = true;
        return;
    }
    for (CChapter* up = parent; up; up = up->parent) {
        bool any = false;
        for (const CChapter* child : up->children)
            any = any || child->unlocked;
        if (any == up->unlocked) break;
        up->unlocked = any;
    }
}

void CChapter::SetActive(bool active) {
    // Setting the same state again does nothing, so the guards are ordered only on the change to
    // unlocked.
    if (unlocked == active) return;
    unlocked = active;
    PropagateUnlocked();
    if (!active) return;
    // Walks a copy, so a setup that joins or leaves the chapter during the loop does not break the
    // iteration.
    for (CChapterSetup* setup : std::vector<CChapterSetup*>(setups))
        setup->OrderGuards();
}

// Decides whether a locked chapter waits for the hero. A chained one waits only while the nearest
// chained leaf before it is unlocked and it has a trigger zone; an unchained one with a zone
// follows the entity's own rule. In the remaining cases, unlocked chapters among them, the entity
// is switched off.
void CChapter::UpdateActivation(bool force) {
    const bool begun = (stateFlags & kEntityEnabled) != 0;
    if (!unlocked && (chapterOptions & kChained)) {
        CChapter* previous = GetPreviousLeaf();
        // Leaves outside the chain are stepped over. With no chained leaf before it, previous ends
        // as null and the chapter is not allowed to wait.
        while (previous && !(previous->chapterOptions & kChained))
            previous = previous->GetPreviousLeaf();
        const bool allowed = previous && previous->unlocked && IsValidInChapter();
        if (allowed && triggerZone) {
            if (!begun) Activate();
        } else if (begun) {
            Deactivate();
        }
        return;
    }
    if (triggerZone && !unlocked) {
        CEntity::UpdateActivation(force);
        return;
    }
    if (begun) Deactivate();
}

void CChapter::ManageFrame() {
    Vec4 hero;
    // Without a hero position heroInside keeps its value, so a short gap does not count as leaving
    // and entering.
    if (!triggerZone || !ChapterWorld().HeroPosition(hero)) return;
    const bool inside = triggerZone->ContainsPoint(hero) != nullptr;
    // Acts on the step from outside to inside only, or the request would be repeated every frame
    // the hero stays in the zone.
    if (inside && !heroInside) {
        CChapter* leaf = GetFirstLeaf();
        ObjectLog().Message("Chapter %s: the hero entered its trigger zone\n", Name());
        // The first leaf is what becomes current, but the report option is read from the chapter
        // that owns the zone.
        ChapterWorld().RequestCurrent(*leaf, false, !(chapterOptions & kTriggerWithoutReport));
    }
    heroInside = inside;
}

void CChapter::SaveContext(CChunkWriter& stream) {
    CEntity::SaveContext(stream);
    if (stream.BeginChunk(kChapterSaveTag, kChapterSaveVersion, true)) {
        // RestoreContext reads the float and then the word, so the order of these two writes is
        // part of the format.
        stream.WriteFloat(playTime);
        stream.WriteWord(finished ? 1u : 0u);
    }
    stream.EndChunk();
}

void CChapter::RestoreContext(CChunkWriter& stream) {
    CEntity::RestoreContext(stream);
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kChapterSaveTag, stream.CurrentChunk(), kChapterSaveVersion);
    // Without a matching chunk the chapter keeps its present play time and flag.
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    float time = 0.0f;
    uint32_t word = 0;
    // Both values are read into locals first, so a payload that is too short changes neither
    // field.
    if (!payload.ReadFloat(time) || !payload.ReadWord(word)) {
        stream.RefuseChunk(chunk, "it does not hold a play time and a finished flag");
        return;
    }
    playTime = time;
    finished = word != 0;
}

// ---- Tree -----------------------------------------------------------------------------------------------

const std::vector<CChapter*>& CChapter::Roots() {
    return s_roots;
}

CChapter* CChapter::GetRoot() {
    CChapter* at = this;
    while (at->parent)
        at = at->parent;
    return at;
}

// A chapter without children is its own first leaf, so the answer is never null.
CChapter* CChapter::GetFirstLeaf() {
    CChapter* at = this;
    while (!at->children.empty())
        at = at->children.front();
    return at;
}

CChapter* CChapter::GetLastLeaf() {
    CChapter* at = this;
    while (!at->children.empty())
        at = at->children.back();
    return at;
}

// Climbs until an ancestor has an earlier sibling, then descends to that sibling's last leaf. With
// roots A (a1, a2) and B (b1), b1 leads up to B, over to A and down to a2; a1 has nothing before
// it and gives null. A chapter outside the tree also gives null.
CChapter* CChapter::GetPreviousLeaf() {
    for (CChapter* at = this; at; at = at->parent) {
        if (!at->inTree) return nullptr;
        std::vector<CChapter*>& list = at->Siblings();
        auto it = std::find(list.begin(), list.end(), at);
        if (it != list.begin() && it != list.end()) return (*(it - 1))->GetLastLeaf();
    }
    return nullptr;
}

CChapter* CChapter::StartNextChapter() {
    CChapter* current = ChapterWorld().CurrentChapter();
    if (!current) return nullptr;
    CChapter* next = current->GetNextChapterInOrder();
    // Passes over chapters that are not chained, so those are never started from here.
    while (next && !(next->chapterOptions & kChained))
        next = next->GetNextChapterInOrder();
    if (!next) return nullptr;
    // This is a request to the world; the returned chapter is the one asked for. Unlike in
    // ManageFrame, the report option comes from the chapter being started.
    ChapterWorld().RequestCurrent(*next, false, !(next->chapterOptions & kTriggerWithoutReport));
    return next;
}

// Mirror of GetPreviousLeaf: in the same tree a2 leads up to A, over to B and down to b1, and b1
// gives null.
CChapter* CChapter::GetNextLeaf() {
    for (CChapter* at = this; at; at = at->parent) {
        if (!at->inTree) return nullptr;
        std::vector<CChapter*>& list = at->Siblings();
        auto it = std::find(list.begin(), list.end(), at);
        if (it != list.end() && it + 1 != list.end()) return (*(it + 1))->GetFirstLeaf();
    }
    return nullptr;
}

namespace {

int32_t CountNumbered(const std::vector<CChapter*>& list) {
    return static_cast<int32_t>(
        std::count_if(list.begin(), list.end(), [](const CChapter* c) { return c->IsNumbered(); }));
}

// Numbers start at 1 and skip unnumbered chapters: in numbered, unnumbered, numbered the last one
// is 2. An unnumbered chapter, or one not in this list, gives -1.
int32_t NumberIn(const std::vector<CChapter*>& list, const CChapter* chapter) {
    if (!chapter || !chapter->IsNumbered()) return -1;
    int32_t n = 0;
    for (const CChapter* c : list) {
        if (c->IsNumbered()) ++n;
        if (c == chapter) return n;
    }
    return -1;
}

// Counts n down at each numbered chapter, the inverse of NumberIn. Zero, negative or too large
// numbers give null.
CChapter* NumberedIn(const std::vector<CChapter*>& list, int32_t n) {
    for (CChapter* c : list)
        if (c->IsNumbered() && --n == 0) return c;
    return nullptr;
}

// Searches depth first, each chapter before its children and a whole branch before the next
// sibling, so the first match in story order wins among duplicates.
CChapter* FindIn(const std::vector<CChapter*>& list, bool (*match)(const CChapter&, const void*),
                 const void* key) {
    for (CChapter* c : list) {
        if (match(*c, key)) return c;
        if (CChapter* below = FindIn(c->children, match, key)) return below;
    }
    return nullptr;
}

}  // namespace

int32_t CChapter::CountNumberedChildren() const {
    return CountNumbered(children);
}

int32_t CChapter::GetNumber() const {
    return NumberIn(parent ? parent->children : s_roots, this);
}

CChapter* CChapter::GetNumberedChild(int32_t n) const {
    return NumberedIn(children, n);
}

int32_t CChapter::CountNumberedRoots() {
    return CountNumbered(s_roots);
}

// Looks among the roots only, so a chapter with a parent gives -1 even if it is numbered among its
// siblings.
int32_t CChapter::GetRootNumber(const CChapter* chapter) {
    return NumberIn(s_roots, chapter);
}

CChapter* CChapter::GetNumberedRoot(int32_t n) {
    return NumberedIn(s_roots, n);
}

// Ignores case and returns the first of several equal names. A null list searches the whole tree,
// a given one just its branches.
CChapter* CChapter::FindByName(const char* chapterName, const std::vector<CChapter*>* list) {
    if (!chapterName) return nullptr;
    return FindIn(
        list ? *list : s_roots,
        [](const CChapter& c, const void* key) {
            return strcasecmp(c.Name(), static_cast<const char*>(key)) == 0;
        },
        chapterName);
}

CChapter* CChapter::FindById(uint64_t chapterId) {
    // An id of 0 stands for no chapter and must not match one that has no id.
    if (chapterId == 0) return nullptr;
    return FindIn(
        s_roots,
        [](const CChapter& c, const void* key) { return c.id == *static_cast<const uint64_t*>(key); },
        &chapterId);
}

CChapter* CChapter::FindFirstMarkedRoot() {
    for (CChapter* c : s_roots)
        if (c->chapterOptions & kUnnumberedMarked) return c;
    return nullptr;
}

CChapter* CChapter::FindFirstPlayable() {
    // Only the root has to be numbered; the leaf returned for it may be unnumbered.
    for (CChapter* c : s_roots)
        if (c->IsNumbered()) return c->GetFirstLeaf();
    return nullptr;
}

// Collects the chapters from this one up to the root and prints them in reverse, so the second
// child of root 3 gives "3.2"; an unnumbered level prints "-". Beyond 16 levels the topmost ones
// are left out.
void CChapter::FormatNumber(char* out, size_t capacity) const {
    if (!out || capacity == 0) return;
    const CChapter* chain[16];
    size_t depth = 0;
    for (const CChapter* at = this; at && depth < 16; at = at->parent)
        chain[depth++] = at;
    size_t used = 0;
    out[0] = '\0';
    while (depth-- > 0 && used < capacity) {
        const int32_t n = chain[depth]->GetNumber();
        const char* dot = used ? "." : "";
        const int written = n > 0 ? std::snprintf(out + used, capacity - used, "%s%d", dot, n)
                                  : std::snprintf(out + used, capacity - used, "%s-", dot);
        if (written < 0) break;
        // snprintf returns the full length even when it cuts the text, so used can reach or pass
        // capacity, which ends the loop. With capacity 4, "3.12" leaves "3.1" and its terminator.
        used += static_cast<size_t>(written);
    }
}

const char* CChapter::GetTitleText() const {
    return g_LanguageFileManager.GetText(title);
}

const char* CChapter::GetSummaryText() const {
    // The nearest chapter with a real text wins, so a leaf without a summary shows that of its
    // parent.
    for (const CChapter* at = this; at; at = at->parent) {
        const char* text = at->summary ? g_LanguageFileManager.GetText(at->summary) : nullptr;
        if (HasText(text)) return text;
    }
    return "_no_summary_";
}

namespace {

// The chapter's own objective goes before those of its setups, which are tried in the order they
// joined.
const CChapterObjective* OwnObjective(const CChapter& chapter) {
    if (chapter.objective) return chapter.objective;
    for (const CChapterSetup* setup : chapter.setups)
        if (setup->objective) return setup->objective;
    return nullptr;
}

}  // namespace

const CChapterObjective* CChapter::GetObjective() const {
    const CChapterObjective* answer = OwnObjective(*this);
    // Each later child with an objective replaces the answer, so the last one wins: own X with
    // children giving none, Y and Z yields Z. The chapter's own counts only if no child has any.
    for (const CChapter* child : children)
        if (const CChapterObjective* childAnswer = child->GetObjective()) answer = childAnswer;
    return answer;
}

// Without an objective of its own the chapter takes over that of the nearest earlier sibling that
// has one, so an objective holds until the next one is set.
const CChapterObjective* CChapter::GetEffectiveObjective() const {
    if (const CChapterObjective* own = OwnObjective(*this)) return own;
    // Outside the tree there is no place in the list to search backwards from.
    if (!inTree) return nullptr;
    const std::vector<CChapter*>& list = parent ? parent->children : s_roots;
    auto it = std::find(list.begin(), list.end(), this);
    while (it != list.begin()) {
        --it;
        if (const CChapterObjective* answer = (*it)->GetObjective()) return answer;
    }
    return nullptr;
}

// Tries the chapter and its earlier siblings, then the same for each parent, so an objective set
// close by hides one set further up.
const CChapterObjective* CChapter::GetCurrentObjective() const {
    for (const CChapter* at = this; at; at = at->parent)
        if (const CChapterObjective* answer = at->GetEffectiveObjective()) return answer;
    return nullptr;
}

Vec4 CChapter::GetObjectivePosition() const {
    const CChapterObjective* own = GetObjective();
    if (!own || !own->position) return {0, 0, 0, 1};
    // Starting from the identity gives the origin if GetMatrix writes nothing, the same answer as
    // for an objective without a position.
    Mat44 m = kMat44Identity;
    own->position->GetMatrix(m);
    return m.r[3];
}

// Setups of the chapter itself override those of its parents; within one chapter the first that
// joined and knows the entity wins.
const CEntitySetup* CChapter::FindEntitySetup(const CEntity& entity) const {
    for (const CChapter* at = this; at; at = at->parent)
        for (const CChapterSetup* setup : at->setups)
            if (const CEntitySetup* entry = setup->Find(entity)) return entry;
    return nullptr;
}

bool CChapter::IsCompleted() const {
    if (!finished) return false;
    const std::vector<CChapter*>& list = parent ? parent->children : s_roots;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return true;
    // Unnumbered siblings up to the next numbered one belong to this chapter. With 1, a counted
    // unnumbered one and 2, chapter 1 is complete only when both it and the unnumbered one are
    // finished.
    for (++it; it != list.end() && !(*it)->IsNumbered(); ++it)
        if (((*it)->chapterOptions & kCountedUnnumbered) && !(*it)->finished) return false;
    return true;
}

// Every chapter up to the root must have its requirements met. The out values receive the highest
// demand on that path, so 3 here and 5 in the parent reports 5. Either pointer may be null, and
// neither is written when all sequences are unlocked.
bool CChapter::MeetsSkipMenuRequirements(int32_t* highestSequences, float* highestSpectrometer) const {
    CChapterWorld& world = ChapterWorld();
    if (world.UnlockAllSequences()) return true;
    bool meets = true;
    int32_t sequences = 0;
    float spectrometer = 0.0f;
    for (const CChapter* at = this; at; at = at->parent) {
        if (at->sequencesForSkipMenus > world.FinishedSequences()) meets = false;
        if (at->spectrometerForSkipMenus > world.Spectrometer()) meets = false;
        sequences = std::max(sequences, at->sequencesForSkipMenus);
        spectrometer = std::max(spectrometer, at->spectrometerForSkipMenus);
    }
    if (highestSequences) *highestSequences = sequences;
    if (highestSpectrometer) *highestSpectrometer = spectrometer;
    return meets;
}

bool CChapter::HasVideo() const {
    bool has = hasVideo;
    const std::vector<CChapter*>& list = parent ? parent->children : Roots();
    auto at = std::find(list.begin(), list.end(), this);
    if (at == list.end()) return has;
    // Looks at the same run of unnumbered siblings as IsCompleted: one that shares the video but
    // has none turns the answer to false.
    for (++at; at != list.end() && !(*at)->IsNumbered(); ++at)
        if ((*at)->chapterOptions & kSharedVideo) has = has && (*at)->hasVideo;
    return has;
}

namespace {
int32_t CountFinishedIn(const std::vector<CChapter*>& list) {
    int32_t count = 0;
    // Parents count as well as their children, so a finished parent with two finished children
    // adds 3.
    for (const CChapter* chapter : list)
        count += (chapter->finished ? 1 : 0) + CountFinishedIn(chapter->children);
    return count;
}
}  // namespace

int32_t CChapter::CountFinished() {
    return CountFinishedIn(Roots());
}

void CChapter::AddPlayTime(float seconds) {
    playTime += seconds;
    finished = true;
    // Begins at the parent because Recompute replaces a chapter's time with the sum of its
    // children, which for a leaf would be 0.
    if (parent) parent->Recompute();
}

void CChapter::Recompute() {
    for (CChapter* at = this; at; at = at->parent) {
        float sum = 0.0f;
        bool all = true;
        for (const CChapter* child : at->children) {
            sum += child->playTime;
            // Time is summed over all children, but only those that count for completion can hold
            // the parent back.
            if (child->CountsForCompletion()) all = all && child->finished;
        }
        at->playTime = sum;
        if (!all) return;
        at->playTime = sum * 2.0f;
        at->finished = true;
    }
}

// Clears this chapter and everything below it; the parents keep their own time and flag.
void CChapter::ResetProgress() {
    playTime = 0.0f;
    finished = false;
    for (CChapter* child : children)
        child->ResetProgress();
}

void CChapter::ResetAllProgress() {
    for (CChapter* root : s_roots)
        root->ResetProgress();
}

void CChapter::AddSetup(CChapterSetup& setup) {
    // A setup is listed once however often it is added. Its place in the list matters, as
    // OwnObjective and FindEntitySetup take the first match.
    if (std::find(setups.begin(), setups.end(), &setup) == setups.end()) setups.push_back(&setup);
}

void CChapter::RemoveSetup(CChapterSetup& setup) {
    // Removing a setup that is not listed changes nothing, and the order of the others is kept.
    setups.erase(std::remove(setups.begin(), setups.end(), &setup), setups.end());
}
