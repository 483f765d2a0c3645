/*
 * Runs a cheapest-first walk over a loaded graph: Start seeds one open record at a node near the
 * given point, and Advance then repeats pop, visit and expand until the visitor declines, the open
 * list runs dry or the graph changes. Per-node state lives in the handle strategy's records, and
 * the heap, current_ and the from links refer to those records by index, so they mean something
 * only between the strategy's Begin and End. Finish ends the search but leaves the records
 * readable for PathTo, while Stop drops them too. Pools build traversals from configuration and
 * lend them out, stopping each one as it comes back.
 */
#include "engine/ai/nav/graph_traversal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>

#include <strings.h>

#include "engine/ai/ai_log.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/time_manager.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"

namespace Kaim {

namespace {

using CRecord = CHierarchicalHandleStrategy::CRecord;
constexpr uint32_t kNone = CHierarchicalHandleStrategy::kNone;

// A walk looks for its start node among this many nodes nearest the start point.
constexpr int32_t kStartCandidates = 16;
// A node farther away than this is never a candidate, so Start fails when no loaded node lies
// within it.
constexpr float kStartSearchRadius = 64.0f;
// Without a mesh, the start node must lie this near across (the node-under search's reach).
constexpr float kStartAcross = 2.0f;
// Visits per grant of the aperiodic task.
constexpr int32_t kVisitsPerGrant = 32;
// A node has at most this many edges followed.
constexpr int32_t kMaxEdgesPerNode = 64;
// The upper bound InstanceCount is checked against; the error text in Initialize spells the same
// number out and has to follow a change here.
constexpr int32_t kMaxInstances = 4096;

// A missing leaf counts as success and leaves *out alone, so the caller puts the default there
// beforehand. The whole text must be the number: "500" passes, while "500m", "500 " and an empty
// text are refused.
bool ParseTraversalNumber(const CWorldDefinition* leaf, double low, double high, double* out) {
    if (!leaf) return true;
    const char* text = leaf->Text().c_str();
    char* end = nullptr;
    // strtod sets errno only on a range error and never clears it, so a value left by an earlier
    // call would make a good number look bad.
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) return false;
    *out = v;
    return true;
}

// The format must take exactly two strings. Without a log channel the message is dropped and the
// caller still reports its failure.
void LogTraversalError(const char* format, const char* a, const char* b) {
    if (oxLogChannel* log = LogChannel()) log->Error(format, a, b);
}

}  // namespace

// ---- Handle strategies ----

bool CHierarchicalFlatHandleStrategy::Begin(const CHierarchicalGraph& graph) {
    End();
    // The tables are indexed by key directly, so they are as long as the highest loaded key plus
    // one, gaps included. With key 3 holding 10 nodes and key 7 holding 5, loaded in that order,
    // they get 8 entries, the bases are 0 and 10, and node index 2 of key 7 has handle 12.
    uint32_t maxKey = 0;
    for (int32_t i = 0; i < graph.LoadedKeyCount(); ++i)
        maxKey = std::max(maxKey, graph.LoadedKey(i));
    keyBase_.assign(maxKey + 1, kNone);
    keyNodes_.assign(maxKey + 1, 0);
    uint32_t total = 0;
    for (int32_t i = 0; i < graph.LoadedKeyCount(); ++i) {
        const uint32_t key = graph.LoadedKey(i);
        keyBase_[key] = total;
        keyNodes_[key] = graph.KeyNodeCount(key);
        total += keyNodes_[key];
    }
    // Handle never fills a record in here, so each one gets its node id now; the heap's tie-break
    // and CurrentNodeId read it from the record.
    records_.assign(total, CRecord{});
    for (uint32_t key = 0; key <= maxKey; ++key)
        for (uint32_t i = 0; keyBase_[key] != kNone && i < keyNodes_[key]; ++i)
            records_[keyBase_[key] + i].node = PathNodeId(key, i);
    return true;
}

uint32_t CHierarchicalFlatHandleStrategy::Handle(uint32_t node, bool create) {
    (void)create;  // every record exists from the start
    const uint32_t key = PathNodeKey(node), index = node & 0xFFFFu;
    // A node of a key that was not loaded at Begin, or an index past that key's count, has no
    // record even when the caller asks to create one.
    if (key >= keyBase_.size() || keyBase_[key] == kNone || index >= keyNodes_[key]) return kNone;
    return keyBase_[key] + index;
}

void CHierarchicalFlatHandleStrategy::End() {
    CHierarchicalHandleStrategy::End();
    keyBase_.clear();
    keyNodes_.clear();
}

bool CHierarchicalSimpleHandleStrategy::Begin(const CHierarchicalGraph& graph) {
    (void)graph;
    End();
    // The slot count must be a power of two, because the searches wrap with a mask of size minus
    // one; Grow keeps it so by doubling.
    slots_.assign(64, kNone);
    return true;
}

// Only the slots are rebuilt. The records keep their places, so handles already held in the heap,
// in current_ or in from links stay valid.
void CHierarchicalSimpleHandleStrategy::Grow() {
    TVector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, kNone);
    const size_t mask = slots_.size() - 1;
    for (uint32_t handle : old) {
        if (handle == kNone) continue;
        // This must be the same hash as in Handle, or a node already stored would not be found
        // again and would get a second record.
        size_t at = (records_[handle].node * 2654435761u) & mask;
        while (slots_[at] != kNone)
            at = (at + 1) & mask;
        slots_[at] = handle;
    }
}

// Linear probing: the search ends at the node's own slot or at the first free one, and that free
// slot is where a new record goes. Nothing is ever removed singly, so a free slot proves the node
// absent. With 64 slots, the 33rd record makes 66 exceed 64 and the table doubles to 128.
uint32_t CHierarchicalSimpleHandleStrategy::Handle(uint32_t node, bool create) {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    size_t at = (node * 2654435761u) & mask;
    while (slots_[at] != kNone) {
        if (records_[slots_[at]].node == node) return slots_[at];
        at = (at + 1) & mask;
    }
    if (!create) return kNone;
    const auto handle = static_cast<uint32_t>(records_.size());
    CRecord record;
    record.node = node;
    // Growth of the vector can move every record, so a CRecord reference taken before a creating
    // call must not be used after it.
    records_.push_back(record);
    slots_[at] = handle;
    // Kept at most half full, so that a search always meets a free slot.
    if (records_.size() * 2 > slots_.size()) Grow();
    return handle;
}

void CHierarchicalSimpleHandleStrategy::End() {
    CHierarchicalHandleStrategy::End();
    slots_.clear();
}

void* NewHierarchicalFlatHandleStrategy(const CFactoryArgs& args) {
    auto* made = new (std::nothrow) CHierarchicalFlatHandleStrategy();
    if (made) made->metaClass = static_cast<const CMetaClass*>(args.metaClass);
    // The pointer goes to void from the base class, because Initialize casts the void pointer back
    // to exactly that base.
    return static_cast<CHierarchicalHandleStrategy*>(made);
}

void* NewHierarchicalSimpleHandleStrategy(const CFactoryArgs& args) {
    auto* made = new (std::nothrow) CHierarchicalSimpleHandleStrategy();
    if (made) made->metaClass = static_cast<const CMetaClass*>(args.metaClass);
    return static_cast<CHierarchicalHandleStrategy*>(made);
}

// ---- The walk ----

CHierarchicalGraphTraversal::~CHierarchicalGraphTraversal() {
    // The strategy belongs to this traversal alone; it was made in Initialize.
    delete strategy_;
}

// Both numbers are checked before either is stored, so a bad one leaves the old distance and count
// in place. The members' present values serve as defaults for leaves that are absent.
bool CHierarchicalGraphTraversal::Initialize(const CWorldDefinition& configuration) {
    const char* name = configuration.Name().c_str();
    double maxDistance = maxDistance_, instances = instanceCount_;
    if (!ParseTraversalNumber(configuration.FindChild("MaxDistance"), 0.0, 1.0e6, &maxDistance)) {
        // The child exists on this path, since an absent leaf is never refused; the same holds for
        // InstanceCount below, whose default is a whole number.
        LogTraversalError("AI traversal %s: MaxDistance \"%s\" is not a distance from 0 to 1000000\n", name,
                          configuration.FindChild("MaxDistance")->Text().c_str());
        return false;
    }
    if (!ParseTraversalNumber(configuration.FindChild("InstanceCount"), 1.0, kMaxInstances, &instances) ||
        instances != std::floor(instances)) {
        LogTraversalError("AI traversal %s: InstanceCount \"%s\" is not a count from 1 to 4096\n", name,
                          configuration.FindChild("InstanceCount")->Text().c_str());
        return false;
    }
    maxDistance_ = static_cast<float>(maxDistance);
    instanceCount_ = static_cast<int32_t>(instances);
    if (const CWorldDefinition* task = configuration.FindChild("AperiodicTask"))
        taskName_ = MakeString(task->Text());
    const CWorldDefinition* strategy = configuration.FindChild("HandleStrategy");
    const CWorldDefinition* strategyClass = strategy ? strategy->FindChild("Class") : nullptr;
    // Without a strategy of its own a walk keeps a record per node met.
    const char* className =
        strategyClass ? strategyClass->Text().c_str() : "CHierarchicalSimpleHandleStrategy";
    const CMetaClass* meta = ClassRegistry(EClassKind::kHierarchicalTraversal).Find(className);
    if (!meta || !meta->factory) {
        LogTraversalError("AI traversal %s: no handle strategy of class \"%s\"\n", name, className);
        return false;
    }
    CFactoryArgs args;
    args.metaClass = meta;
    auto* made = static_cast<CHierarchicalHandleStrategy*>(meta->factory(args));
    if (!made) {
        LogTraversalError("AI traversal %s: its handle strategy %s could not be made\n", name, className);
        return false;
    }
    // The old strategy goes only once its replacement exists, so a failed call keeps a usable one.
    delete strategy_;
    strategy_ = made;
    return true;
}

// Ends the previous walk first, so a failed start leaves no current node and no records behind.
// The walk's own members are set only after the start node has its record.
bool CHierarchicalGraphTraversal::Start(const CHierarchicalGraph& graph, const CMeshVec& start,
                                        void* pathFinder) {
    Stop();
    visits_ = 0;
    if (!strategy_) return false;
    // The start node: the nearest that the point reaches.
    CHierarchicalGraph::CNodeRef near[kStartCandidates];
    const int32_t count = graph.NodesNear(start, kStartSearchRadius, near, kStartCandidates);
    const CAiMeshData* mesh = graph.MeshData();
    const bool onMesh = mesh && mesh->Loaded() && mesh->TestPoint(start, nullptr);
    const CPathNode* first = nullptr;
    // The candidates come nearest first, so the first one that passes is the nearest reachable
    // one. If the point is on the mesh, the segment to the node decides; otherwise only the
    // distance across does.
    for (int32_t i = 0; i < count && !first; ++i) {
        const CMeshVec at{near[i].node->x, near[i].node->y, near[i].node->z};
        if (onMesh) {
            if (mesh->TestSegment(start, at, nullptr)) first = near[i].node;
        } else {
            const float dx = at.x - start.x, dz = at.z - start.z;
            // Height is left out of this test. Offsets of 1.5 and 1.2 give 2.25 + 1.44 = 3.69,
            // within the limit of 4.
            if (dx * dx + dz * dz <= kStartAcross * kStartAcross) first = near[i].node;
        }
    }
    if (!first || !strategy_->Begin(graph)) {
        strategy_->End();
        return false;
    }
    const uint32_t handle = strategy_->Handle(first->id, true);
    if (handle == kNone) {
        strategy_->End();
        return false;
    }
    CRecord& r = strategy_->Record(handle);
    r.cost = 0.0f;
    r.from = kNone;
    r.position = CMeshVec{first->x, first->y, first->z};
    r.open = true;
    heap_.clear();
    heap_.push_back(handle);
    graph_ = &graph;
    pathFinder_ = pathFinder;
    // Remembered so that a key loaded or released later shows up as a different number in
    // NodeSearchBusy.
    revision_ = graph.Revision();
    ready_ = true;
    running_ = 1;
    visitsDone_ = 0;
    recordsDone_ = 0;
    return true;
}

// Having no graph counts as changed, so an instance that was stopped or never started answers
// true.
bool CHierarchicalGraphTraversal::NodeSearchBusy() const {
    return !graph_ || graph_->Revision() != revision_;
}

CMeshVec CHierarchicalGraphTraversal::CurrentPosition() const {
    return HasCurrentNode() ? strategy_->Record(current_).position : CMeshVec{};
}

uint32_t CHierarchicalGraphTraversal::CurrentNodeId() const {
    return HasCurrentNode() ? strategy_->Record(current_).node : 0;
}

float CHierarchicalGraphTraversal::CurrentCost() const {
    return HasCurrentNode() ? strategy_->Record(current_).cost : 0.0f;
}

// Closes the cheapest open record and makes it current. Edge lengths are never negative here, so a
// record's cost is final once it is closed. False means that nothing within MaxDistance is left to
// visit.
bool CHierarchicalGraphTraversal::PopCheapest() {
    // The comparison is turned round because the standard heap functions keep the greatest element
    // on top. Expand pushes with the same ordering, and the two must change together.
    auto cheaper = [this](uint32_t a, uint32_t b) {
        const CRecord& ra = strategy_->Record(a);
        const CRecord& rb = strategy_->Record(b);
        // Equal costs go by node id, so that both strategies walk in one order.
        return ra.cost > rb.cost || (ra.cost == rb.cost && ra.node > rb.node);
    };
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), cheaper);
        const uint32_t handle = heap_.back();
        heap_.pop_back();
        CRecord& r = strategy_->Record(handle);
        if (r.closed) continue;  // a costlier copy left behind by a cheaper way
        r.closed = true;
        r.open = false;
        current_ = handle;
        return true;
    }
    return false;
}

// Offers each neighbour a way through this node. From a node at cost 10, an edge of length 4
// offers 14: a neighbour open at 15 drops to 14 and now points back here, while one open at 14 or
// less, or already closed, is left as it is.
void CHierarchicalGraphTraversal::Expand(uint32_t handle) {
    auto cheaper = [this](uint32_t a, uint32_t b) {
        const CRecord& ra = strategy_->Record(a);
        const CRecord& rb = strategy_->Record(b);
        return ra.cost > rb.cost || (ra.cost == rb.cost && ra.node > rb.node);
    };
    // Node and cost are copied out, since creating neighbour records below may move this one.
    const uint32_t node = strategy_->Record(handle).node;
    const float cost = strategy_->Record(handle).cost;
    const CPathEdge* edges[kMaxEdgesPerNode];
    const int32_t count = graph_->EdgesFrom(node, edges, kMaxEdgesPerNode);
    for (int32_t i = 0; i < count; ++i) {
        const CPathEdge& e = *edges[i];
        // Written as a negated comparison so that a NaN length is skipped along with negative
        // ones.
        if (!(e.length >= 0.0f)) continue;  // a damaged length never shortens a way
        const float next = cost + e.length;
        if (next > maxDistance_) continue;
        const CPathNode* to = graph_->FindNode(e.to);
        if (!to) continue;  // its tile is not loaded
        // The record may move when the strategy makes a new one: the handle is kept, not a reference.
        const uint32_t toHandle = strategy_->Handle(e.to, true);
        if (toHandle == kNone) continue;
        CRecord& r = strategy_->Record(toHandle);
        if (r.closed || (r.open && r.cost <= next)) continue;
        r.cost = next;
        r.from = handle;
        r.position = CMeshVec{to->x, to->y, to->z};
        r.open = true;
        heap_.push_back(toHandle);
        std::push_heap(heap_.begin(), heap_.end(), cheaper);
    }
}

// Each round closes one node, shows it to VisitNode and only then opens its neighbours. The node
// at which the visitor says stop is therefore not expanded, but it stays current, and PathTo with
// a null target leads to it. True means only that the allowance ran out first.
bool CHierarchicalGraphTraversal::Advance(int32_t maxVisits) {
    if (!running_) return false;
    for (int32_t i = 0; i < maxVisits; ++i) {
        // A graph whose nodes changed under the walk ends it: its records name nodes that may be gone.
        if (NodeSearchBusy() || !PopCheapest()) {
            Finish();
            return false;
        }
        ++visits_;
        const bool goOn = VisitNode();
        if (!goOn) {
            Finish();
            return false;
        }
        Expand(current_);
    }
    return true;
}

// The task is looked up by name on every call. Each grant of visits is bracketed by Start and End,
// so the time manager is asked again before the next one, and a walk can get several grants in one
// step or none.
bool CHierarchicalGraphTraversal::Step(CTimeManager& timeManager) {
    if (!running_) return false;
    CTimeManager::CTask* task = taskName_.empty() ? nullptr : timeManager.FindTask(taskName_.c_str());
    if (!task) return Advance(kVisitsPerGrant);
    while (running_ && timeManager.CanRun(task, nullptr)) {
        timeManager.Start(task);
        Advance(kVisitsPerGrant);
        timeManager.End(task);
    }
    return running_ != 0;
}

// current_, graph_ and ready_ are kept, so the last node can still be read after the walk has
// ended.
void CHierarchicalGraphTraversal::Finish() {
    running_ = 0;
    visitsDone_ = 1;
    heap_.clear();
    // The records stay for PathTo until the next start; the search itself is over.
    recordsDone_ = 1;
}

// Goes further than Finish: with current_ reset and the records cleared, PathTo returns 0 from
// here on. Calling it on an idle instance is harmless to the flags.
void CHierarchicalGraphTraversal::Stop() {
    if (running_) Finish();
    current_ = kNone;
    ready_ = false;
    graph_ = nullptr;
    pathFinder_ = nullptr;
    if (strategy_) strategy_->End();
}

// Follows the from links twice, once to measure the chain and once to write it back to front. With
// 5 nodes and room for 3, at runs from 4 down to 0 and only places 2, 1 and 0 are written, so the
// points nearest the start are the ones kept.
int32_t CHierarchicalGraphTraversal::PathTo(const CMeshVec* to, CMeshVec* out, int32_t capacity) const {
    if (!out || capacity <= 0 || !strategy_) return 0;
    uint32_t end = current_;
    if (to) {
        end = kNone;
        for (uint32_t h = 0; h < strategy_->RecordCount() && end == kNone; ++h) {
            const CRecord& r = strategy_->Record(h);
            // Exact equality is meant: positions are copied unchanged from the nodes, so a target
            // has to be a node's own position and not a point near it.
            if (r.closed && r.position.x == to->x && r.position.y == to->y && r.position.z == to->z) end = h;
        }
    }
    if (end == kNone) return 0;
    // The chain from the end back to the start, then reversed.
    int32_t length = 0;
    // The record count bounds the loop, so it ends whatever the links hold.
    for (uint32_t h = end; h != kNone && length <= static_cast<int32_t>(strategy_->RecordCount());
         h = strategy_->Record(h).from)
        ++length;
    const int32_t written = std::min(length, capacity);
    int32_t at = length;
    for (uint32_t h = end; h != kNone && at > 0; h = strategy_->Record(h).from) {
        --at;
        if (at < written) out[at] = strategy_->Record(h).position;
    }
    return written;
}

// ---- Pools ----

CHierarchicalTraversalPool::~CHierarchicalTraversalPool() {
    // Lent instances are deleted as well, so owners must be done with theirs before the pool goes.
    for (CHierarchicalGraphTraversal* t : instances_)
        delete t;
}

bool CHierarchicalTraversalPool::Create(const CWorldDefinition& configuration) {
    name_ = MakeString(configuration.Name());
    const CWorldDefinition* classLeaf = configuration.FindChild("Class");
    const char* className = classLeaf ? classLeaf->Text().c_str() : "";
    const CMetaClass* meta = ClassRegistry(EClassKind::kHierarchicalTraversal).Find(className);
    if (!meta || !meta->factory) {
        LogTraversalError("AI traversal %s: no traversal class \"%s\"\n", name_.c_str(), className);
        return false;
    }
    CFactoryArgs args;
    args.name = name_.c_str();
    args.metaClass = meta;
    // Starts at one because the count is known only after an instance has read the configuration.
    // With InstanceCount 4, the first round raises this to 4 and the loop makes three more.
    int32_t wanted = 1;
    for (int32_t i = 0; i < wanted; ++i) {
        auto* made = static_cast<CHierarchicalGraphTraversal*>(meta->factory(args));
        if (!made) {
            LogTraversalError("AI traversal %s: an instance of %s could not be made\n", name_.c_str(),
                              className);
            return false;
        }
        made->configurationName = name_;
        // Stored before Initialize runs, so an instance that refuses the configuration is still
        // owned and gets deleted with the pool.
        instances_.push_back(made);
        if (!made->Initialize(configuration)) return false;
        // The first instance has read the count.
        if (i == 0) wanted = made->InstanceCount();
    }
    lent_.assign(instances_.size(), 0);
    return true;
}

int32_t CHierarchicalTraversalPool::InUse() const {
    int32_t n = 0;
    for (uint8_t lent : lent_)
        n += lent;
    return n;
}

// The lowest free index is lent first. The instance keeps its settings from the last owner,
// including a distance set through SetMaxDistance.
CHierarchicalGraphTraversal* CHierarchicalTraversalPool::Acquire() {
    for (size_t i = 0; i < instances_.size(); ++i)
        if (!lent_[i]) {
            lent_[i] = 1;
            return instances_[i];
        }
    if (oxLogChannel* log = LogChannel())
        log->Error("AI traversal %s: all %d instances are in use\n", name_.c_str(), Capacity());
    return nullptr;
}

// Null, a foreign instance and one that is not lent out all give false, so a second release of the
// same instance changes nothing. The walk is stopped before the slot is marked free.
bool CHierarchicalTraversalPool::Release(CHierarchicalGraphTraversal* instance) {
    for (size_t i = 0; i < instances_.size(); ++i)
        if (instances_[i] == instance && lent_[i]) {
            instance->Stop();
            lent_[i] = 0;
            return true;
        }
    return false;
}

// Gives the instance whether it is lent or not, and leaves its lent mark alone.
CHierarchicalGraphTraversal* CHierarchicalTraversalPool::Instance(int32_t index) const {
    return index >= 0 && index < Capacity() ? instances_[static_cast<size_t>(index)] : nullptr;
}

}  // namespace Kaim
