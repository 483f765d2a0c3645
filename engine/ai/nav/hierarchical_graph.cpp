/*
 * Holds a path graph whose skeleton arrives with its file and whose tiles stream in and out by
 * key. LoadHpd checks and stores the entry table; QueueRawDataLoad then puts keys in line,
 * UpdateStreaming takes their blocks through LoadKeyNow, and ReleaseRawData drops them. The
 * searches read the loaded tiles in keys_, and a loaded or released tile raises the revision, by
 * which a walk in progress notices that its nodes may be gone. Node ids carry their tile's key
 * and, in the low 16 bits, an index into that tile's nodes, so a lookup needs no search among the
 * nodes.
 */
#include "engine/ai/nav/hierarchical_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/ai/ai_log.h"
#include "engine/ai/system_interface.h"
#include "engine/platform/oxlib.h"

namespace Kaim {

namespace {

// A path-data file is never larger than this.
constexpr uint64_t kFileLimit = 256u << 20;

// Squared, so that callers can compare distances without taking a root.
float Distance2(const CPathNode& n, const CMeshVec& p) {
    const float dx = n.x - p.x, dy = n.y - p.y, dz = n.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// The faces belong to the box, so a node exactly on one is inside.
bool Inside(const CPathNode& n, const CMeshVec& min, const CMeshVec& max) {
    return n.x >= min.x && n.x <= max.x && n.y >= min.y && n.y <= max.y && n.z >= min.z && n.z <= max.z;
}

}  // namespace

// Reads a whole file through the host's callbacks and fails if any of the five is absent. The size
// comes from seeking to the end. An empty file succeeds with an empty buffer; after a failed read
// the buffer's contents mean nothing.
bool ReadInterfaceFile(const char* path, std::vector<uint8_t>* out, uint64_t limit) {
    const SystemInterface& sys = GetSystemInterface();
    if (!path || !out || !sys.fileOpen || !sys.fileClose || !sys.fileRead || !sys.fileSeek || !sys.fileTell)
        return false;
    void* file = sys.fileOpen(path, "rb");
    if (!file) return false;
    bool ok = sys.fileSeek(file, 0, SEEK_END) == 0;
    const long size = ok ? sys.fileTell(file) : -1;
    // The size is held against the limit before the buffer is resized, so an oversized file costs
    // no allocation.
    ok = ok && size >= 0 && static_cast<uint64_t>(size) <= limit && sys.fileSeek(file, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        ok = size == 0 || sys.fileRead(out->data(), 1, out->size(), file) == out->size();
    }
    // Reached on success and failure alike once the file is open, so the handle is always closed.
    sys.fileClose(file);
    return ok;
}

CHierarchicalGraph::CHierarchicalGraph(const char* name, bool handleMeshes) : name_(name ? name : "") {
    if (handleMeshes) {
        // If the allocation fails, the graph carries on as one made without a mesh, and LoadDms
        // returns false.
        mesh_ = new (std::nothrow) CAiMeshData();
        if (mesh_) mesh_->loadFlag = true;
    }
}

CHierarchicalGraph::~CHierarchicalGraph() {
    delete mesh_;
}

// Everything is read and checked in locals, and the present graph is given up only after the new
// file has passed, so a refused file leaves the old one in use.
bool CHierarchicalGraph::LoadHpd(const char* path) {
    oxLogChannel* log = LogChannel();
    std::vector<uint8_t> image;
    if (!ReadInterfaceFile(path, &image, kFileLimit)) {
        if (log) log->Error("AI path data %s: %s cannot be read\n", name_.c_str(), path ? path : "");
        return false;
    }
    CHpdHeader header;
    std::vector<CHpdEntry> entries;
    std::string why;
    std::vector<CPathNode> nodes;
    std::vector<CPathEdge> edges;
    bool ok = ReadHpdHeader(image.data(), image.size(), image.size(), &header, &entries, &why);
    const CHpdEntry* skeleton = nullptr;
    if (ok) {
        for (const CHpdEntry& e : entries)
            if (e.key == 0 && e.kind == 0) skeleton = &e;
        if (!skeleton) {
            why = "it has no skeleton";
            ok = false;
        }
    }
    if (ok) {
        // Item offsets count from the end of the entry table. With 3 entries and an offset of 100,
        // the item begins at the header size plus 3 entry sizes plus 100.
        const size_t at = kHpdHeaderSize + size_t{kHpdEntrySize} * entries.size() + skeleton->offset;
        // The checksum is compared before the item is parsed. A mismatch leaves the reason empty,
        // which is why a general one is filled in below.
        ok = PathDataCrc32(image.data() + at, skeleton->size) == skeleton->checkA &&
             ReadItem(image.data() + at, skeleton->size, skeleton->nodeCount, skeleton->edgeCount, &nodes,
                      &edges, &why);
        if (!ok && why.empty()) why = "its skeleton is damaged";
    }
    if (!ok) {
        if (log) log->Error("AI path data %s: %s refused (%s)\n", name_.c_str(), path, why.c_str());
        return false;
    }
    // Unload also clears the mesh, so a mesh for this graph has to be loaded after its path data.
    Unload();
    header_ = header;
    entries_.assign(entries.begin(), entries.end());
    skeletonNodes_.assign(nodes.begin(), nodes.end());
    skeletonEdges_.assign(edges.begin(), edges.end());
    state_ = kLoaded;
    ++revision_;
    return true;
}

// The queue is emptied first, so no waiting key is tried later against a graph that has no
// entries.
void CHierarchicalGraph::Unload() {
    queued_.clear();
    // Tiles go one at a time through ReleaseRawData so that the change callback hears of each
    // removal, while the entries and skeleton are still there. Taking the last one each time means
    // no other tile has to shift.
    while (!keys_.empty())
        ReleaseRawData(keys_.back().key);
    entries_.clear();
    skeletonNodes_.clear();
    skeletonEdges_.clear();
    header_ = CHpdHeader();
    state_ = kUnloaded;
    ++revision_;
    if (mesh_) mesh_->Clear();
}

bool CHierarchicalGraph::LoadDms(const char* path) {
    if (!mesh_) return false;
    std::vector<uint8_t> image;
    if (!ReadInterfaceFile(path, &image, kFileLimit)) {
        if (oxLogChannel* log = LogChannel())
            log->Error("AI mesh %s: %s cannot be read\n", name_.c_str(), path ? path : "");
        return false;
    }
    return mesh_->Load(image.data(), image.size(), name_.c_str());
}

// Null unless the graph is loaded. Key 0 finds the skeleton's entry, so callers that want a tile
// have to rule it out themselves.
const CHpdEntry* CHierarchicalGraph::FindEntry(uint32_t key) const {
    if (state_ != kLoaded) return nullptr;
    for (const CHpdEntry& e : entries_)
        if (e.key == key && e.kind == 0) return &e;
    return nullptr;
}

// The pointer is into keys_ and goes stale as soon as a tile is added or released.
const CHierarchicalGraph::CKeyData* CHierarchicalGraph::FindKey(uint32_t key) const {
    for (const CKeyData& k : keys_)
        if (k.key == key) return &k;
    return nullptr;
}

// Asking again for a key that is loaded or waiting succeeds and adds nothing. True means the key
// was accepted; whether its data is good shows only in UpdateStreaming.
bool CHierarchicalGraph::QueueRawDataLoad(uint32_t key) {
    if (!FindEntry(key) || key == 0) {
        // The skeleton comes with the file; any other key is not one of the graph's tiles (or the graph
        // has not loaded): nothing would ever take its block.
        if (oxLogChannel* log = LogChannel())
            log->Error("AI path data %s key %u: refused (%s)\n", name_.c_str(), key,
                       state_ != kLoaded ? "the graph is not loaded"
                       : key == 0        ? "the skeleton comes with the file"
                                         : "the graph has no such tile");
        return false;
    }
    if (FindKey(key) || LoadQueued(key)) return true;
    queued_.push_back(key);
    return true;
}

bool CHierarchicalGraph::LoadQueued(uint32_t key) const {
    return std::find(queued_.begin(), queued_.end(), key) != queued_.end();
}

// Empties the queue in the order of the requests and returns how many keys were taken.
int32_t CHierarchicalGraph::UpdateStreaming() {
    int32_t taken = 0;
    while (!queued_.empty()) {
        const uint32_t key = queued_.front();
        // The key leaves the queue before it is loaded, so one that fails is logged once and not
        // tried again unless it is queued anew.
        queued_.erase(queued_.begin());
        if (LoadKeyNow(key)) {
            ++taken;
        } else if (oxLogChannel* log = LogChannel()) {
            log->Error("AI path data %s key %u: refused (its raw data does not match its entry)\n",
                       name_.c_str(), key);
        }
    }
    return taken;
}

// Fetches a tile's block from the host, checks it against its entry and builds the tile in locals,
// so a failure at any step leaves the graph as it was.
bool CHierarchicalGraph::LoadKeyNow(uint32_t key) {
    const CHpdEntry* entry = FindEntry(key);
    if (!entry || key == 0) return false;
    // A tile already present counts as success, without a second callback or a new revision; this
    // also keeps each key in keys_ at most once.
    if (FindKey(key)) return true;
    const SystemInterface& sys = GetSystemInterface();
    if (!sys.familyIndex || !sys.rawData) return false;
    const uint32_t family = sys.familyIndex(name_.c_str());
    const void* payload = nullptr;
    uint8_t found = 0;
    if (!sys.rawData(family, key, entry->size, &payload, entry->checkA, entry->checkB, &found) || !found ||
        !payload)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    // The block's own bytes are summed here as well, whatever the host reported about them.
    if (PathDataCrc32(bytes, entry->size) != entry->checkA) return false;
    std::vector<CPathNode> nodes;
    std::vector<CPathEdge> edges;
    if (!ReadItem(bytes, entry->size, entry->nodeCount, entry->edgeCount, &nodes, &edges, nullptr))
        return false;
    CKeyData data;
    data.key = key;
    data.nodes.assign(nodes.begin(), nodes.end());
    data.edges.assign(edges.begin(), edges.end());
    // The adjacency of the key's own nodes; an edge whose from node is not one of them is left out of it
    // (the box search still finds it).
    data.edgeStart.assign(data.nodes.size() + 1, 0);
    // A counting sort groups edge indices by from node. With 3 nodes and edges leaving nodes 2, 0
    // and 2, the counts are 0, 1, 0, 2, and the running sums turn them into 0, 1, 1, 3. Node 2's
    // edges then fill places 1 and 2 of byFrom, which ends up as 1, 0, 2.
    for (const CPathEdge& e : data.edges)
        if (PathNodeKey(e.from) == key && (e.from & 0xFFFFu) < data.nodes.size())
            ++data.edgeStart[(e.from & 0xFFFFu) + 1];
    for (size_t i = 1; i < data.edgeStart.size(); ++i)
        data.edgeStart[i] += data.edgeStart[i - 1];
    data.byFrom.assign(data.edgeStart.back(), 0);
    {
        // The next free place for each node. It is a copy because edgeStart must keep the range
        // starts for EdgesFrom.
        TVector<uint32_t> fill(data.edgeStart.begin(), data.edgeStart.end() - 1);
        for (uint32_t i = 0; i < data.edges.size(); ++i) {
            const uint32_t from = data.edges[i].from;
            if (PathNodeKey(from) == key && (from & 0xFFFFu) < data.nodes.size())
                data.byFrom[fill[from & 0xFFFFu]++] = i;
        }
    }
    // Tile and revision are both in place before the callback runs, so a listener that queries the
    // graph sees the new state.
    keys_.push_back(std::move(data));
    ++revision_;
    if (change_) change_(*this, kKeyAdded, key, changeUser_);
    return true;
}

// Releasing a key that is neither loaded nor queued does nothing. If the queued load fails, there
// is no tile to remove and no callback comes.
void CHierarchicalGraph::ReleaseRawData(uint32_t key) {
    // A queued load completes first, so that its key goes through one whole load and release.
    if (LoadQueued(key)) {
        queued_.erase(std::find(queued_.begin(), queued_.end(), key));
        LoadKeyNow(key);
    }
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].key == key) {
            // The loop must not go on after this: the indices have shifted and the callback may
            // have changed keys_ again.
            keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
            ++revision_;
            if (change_) change_(*this, kKeyRemoved, key, changeUser_);
            return;
        }
}

// True from the moment a load is queued, so a caller cannot take it as proof that the nodes are
// there.
bool CHierarchicalGraph::ReferencesKey(uint32_t key) const {
    return FindKey(key) != nullptr || LoadQueued(key);
}

int32_t CHierarchicalGraph::LoadedKeyCount() const {
    return static_cast<int32_t>(keys_.size());
}

// An index out of range gives 0, which cannot be mistaken for a tile because LoadKeyNow refuses
// key 0.
uint32_t CHierarchicalGraph::LoadedKey(int32_t index) const {
    return index >= 0 && index < LoadedKeyCount() ? keys_[static_cast<size_t>(index)].key : 0;
}

// Zero stands for a tile that is not loaded as well as for one without nodes.
uint32_t CHierarchicalGraph::KeyNodeCount(uint32_t key) const {
    const CKeyData* k = FindKey(key);
    return k ? static_cast<uint32_t>(k->nodes.size()) : 0;
}

uint32_t CHierarchicalGraph::NodeCount() const {
    uint32_t n = 0;
    for (const CKeyData& k : keys_)
        n += static_cast<uint32_t>(k.nodes.size());
    return n;
}

uint32_t CHierarchicalGraph::EdgeCount() const {
    uint32_t n = 0;
    for (const CKeyData& k : keys_)
        n += static_cast<uint32_t>(k.edges.size());
    return n;
}

// The key part of the id picks the tile and the low 16 bits the node. The stored id is compared
// too, so a node that does not sit at its own index is not returned. Ids with key 0 are looked up
// in the skeleton.
const CPathNode* CHierarchicalGraph::FindNode(uint32_t id) const {
    const CKeyData* k = FindKey(PathNodeKey(id));
    const uint32_t index = id & 0xFFFFu;
    if (k && index < k->nodes.size() && k->nodes[index].id == id) return &k->nodes[index];
    if (PathNodeKey(id) == 0 && index < skeletonNodes_.size() && skeletonNodes_[index].id == id)
        return &skeletonNodes_[index];
    return nullptr;
}

// Looks at loaded tiles only; skeleton nodes are never reported. The returned pointers are into
// the tiles and last no longer than those do.
int32_t CHierarchicalGraph::NodesNear(const CMeshVec& point, float radius, CNodeRef* out,
                                      int32_t capacity) const {
    // The negated test turns away a NaN radius together with negative ones; the one on d2 below
    // does the same for a node with a NaN coordinate.
    if (!out || capacity <= 0 || !(radius >= 0.0f)) return 0;
    int32_t n = 0;
    const float r2 = radius * radius;
    for (const CKeyData& k : keys_)
        for (const CPathNode& node : k.nodes) {
            const float d2 = Distance2(node, point);
            if (!(d2 <= r2)) continue;
            CNodeRef ref{&node, std::sqrt(d2)};
            // Kept sorted, nearest first; the farthest falls off a full list.
            int32_t at = n < capacity ? n++ : capacity;
            if (at == capacity) {
                // With room for 2 and distances 3 and 5 held, a node at 4 replaces the 5, while
                // one at exactly 5 is dropped, so the earlier node wins a tie.
                if (ref.distance >= out[capacity - 1].distance) continue;
                at = capacity - 1;
            }
            while (at > 0 && out[at - 1].distance > ref.distance) {
                out[at] = out[at - 1];
                --at;
            }
            out[at] = ref;
        }
    return n;
}

// Picks the nearest node standing under the point: within 2 across, at most 0.5 above it and at
// most one agent height below. For a point at height 10 with an agent height of 2, nodes from 8 to
// 10.5 qualify.
const CPathNode* CHierarchicalGraph::NodeUnder(const CMeshVec& point) const {
    const CPathNode* best = nullptr;
    float bestD2 = 0.0f;
    // A header without a positive agent height falls back to 2.
    const float height = header_.agentHeight > 0.0f ? header_.agentHeight : 2.0f;
    for (const CKeyData& k : keys_)
        for (const CPathNode& node : k.nodes) {
            const float dx = node.x - point.x, dz = node.z - point.z;
            const float across = dx * dx + dz * dz;
            if (across > 4.0f || node.y > point.y + 0.5f || node.y < point.y - height) continue;
            const float d2 = Distance2(node, point);
            if (!best || d2 < bestD2) {
                best = &node;
                bestD2 = d2;
            }
        }
    return best;
}

// At most 256 nodes are given, however large the caller's capacity, so a result of 256 may be
// incomplete.
int32_t CHierarchicalGraph::NodesInBox(const CMeshVec& min, const CMeshVec& max, const CPathNode** out,
                                       int32_t capacity) const {
    if (!out) return 0;
    capacity = std::min(capacity, 256);
    int32_t n = 0;
    for (const CKeyData& k : keys_)
        for (const CPathNode& node : k.nodes)
            if (n < capacity && Inside(node, min, max)) out[n++] = &node;
    return n;
}

// A tile's own node is returned as it is. A skeleton node gives the node of its tile nearest to
// it, or null if that tile is not loaded or has no nodes.
const CPathNode* CHierarchicalGraph::ConcreteNode(const CPathNode* node) const {
    if (!node) return nullptr;
    const uint32_t key = PathNodeKey(node->id);
    if (key != 0) return node;
    // A skeleton node stands for its tile, whose key its flags word holds.
    const CKeyData* tile = FindKey(node->flags);
    if (!tile) return nullptr;
    const CMeshVec at{node->x, node->y, node->z};
    const CPathNode* best = nullptr;
    for (const CPathNode& n : tile->nodes)
        if (!best || Distance2(n, at) < Distance2(*best, at)) best = &n;
    return best;
}

// Both ends must be inside the box, so an edge that crosses a face is left out. Both must also
// resolve, so an edge into a neighbouring tile shows up only while that tile is loaded. The result
// stops at 1024 edges.
int32_t CHierarchicalGraph::EdgesInBox(const CMeshVec& min, const CMeshVec& max, const CPathEdge** out,
                                       int32_t capacity) const {
    if (!out) return 0;
    capacity = std::min(capacity, 1024);
    int32_t n = 0;
    for (const CKeyData& k : keys_)
        for (const CPathEdge& e : k.edges) {
            if (n >= capacity) return n;
            const CPathNode* a = FindNode(e.from);
            const CPathNode* b = FindNode(e.to);
            if (a && b && Inside(*a, min, max) && Inside(*b, min, max)) out[n++] = &e;
        }
    return n;
}

// The same test for the edges stored in one tile. The far end may still lie in another loaded
// tile, since FindNode looks through them all.
int32_t CHierarchicalGraph::KeyEdgesInBox(uint32_t key, const CMeshVec& min, const CMeshVec& max,
                                          const CPathEdge** out, int32_t capacity) const {
    const CKeyData* k = FindKey(key);
    if (!out || !k) return 0;
    capacity = std::min(capacity, 1024);
    int32_t n = 0;
    for (const CPathEdge& e : k->edges) {
        if (n >= capacity) return n;
        const CPathNode* a = FindNode(e.from);
        const CPathNode* b = FindNode(e.to);
        if (a && b && Inside(*a, min, max) && Inside(*b, min, max)) out[n++] = &e;
    }
    return n;
}

// Reads the node's slice of byFrom, so the cost depends on its own edges and not on the tile's.
// With starts 0, 1, 1, 3, node 1 has no edges and node 2 has places 1 and 2. Edges past the
// capacity are left out without notice. Skeleton nodes give 0, as their edges are in no tile.
int32_t CHierarchicalGraph::EdgesFrom(uint32_t id, const CPathEdge** out, int32_t capacity) const {
    if (!out) return 0;
    const CKeyData* k = FindKey(PathNodeKey(id));
    const uint32_t index = id & 0xFFFFu;
    if (!k || index >= k->nodes.size() || k->nodes[index].id != id) return 0;
    int32_t n = 0;
    for (uint32_t at = k->edgeStart[index]; at < k->edgeStart[index + 1] && n < capacity; ++at)
        out[n++] = &k->edges[k->byFrom[at]];
    return n;
}

}  // namespace Kaim
