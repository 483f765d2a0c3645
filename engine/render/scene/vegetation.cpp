#include "engine/render/scene/vegetation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/scene/frustum.h"
#include "engine/render/scene/hierarchy.h"

oxGfxMultipleInstanceManager* g_GfxMultipleInstanceManager = nullptr;

namespace {

constexpr oxGfxRecordField kVegMultipleFields[] = {
    {"FourCC", kGfxTypeUInt32}, {"NbDatas", kGfxTypeUInt32},
    {"OriginX", kGfxTypeFloat}, {"OriginY", kGfxTypeFloat},
    {"OriginZ", kGfxTypeFloat}, {"Datas", kGfxTypeObject, "ARRAY_OF_oxGfxMultipleInstanceData"},
};
oxGfxRecordKind s_VegMultipleKind("oxGfxMultipleInstance", kVegMultipleFields);

constexpr oxGfxRecordField kVegDataFields[] = {
    {"UpX", kGfxTypeFloat},
    {"UpY", kGfxTypeFloat},
    {"UpZ", kGfxTypeFloat},
    {"vecx", kGfxTypeFloat},
    {"vecy", kGfxTypeFloat},
    {"vecz", kGfxTypeFloat},
    {"animInfluenceTime", kGfxTypeFloat},
    {"rotation", kGfxTypeFloat},
    {"posx", kGfxTypeUInt16},
    {"posy", kGfxTypeUInt16},
    {"posz", kGfxTypeUInt16},
    {"colorR", kGfxTypeUInt8},
    {"colorG", kGfxTypeUInt8},
    {"colorB", kGfxTypeUInt8},
    {"shadow", kGfxTypeUInt8},
    {"scale", kGfxTypeUInt8},
    {"animOffset", kGfxTypeUInt8},
    {"persistence", kGfxTypeFloat},
};
oxGfxRecordKind s_VegDataKind("oxGfxMultipleInstanceData", kVegDataFields);

constexpr oxGfxRecordField kVegTreeFields[] = {
    {"FourCC", kGfxTypeUInt32}, {"XMin", kGfxTypeFloat},         {"ZMin", kGfxTypeFloat},
    {"Size", kGfxTypeFloat},    {"Nodes", kGfxTypeArrayOfUInt8}, {"Leaves", kGfxTypeArrayOfUInt8},
};
oxGfxRecordKind s_VegTreeKind("VegetationQuadTree", kVegTreeFields);

// A record array of fixed-size elements: its element count and bytes, from an array of elements of that
// size or from raw bytes (a byte array) holding whole elements. False when neither fits.
bool VegElements(const oxXMBNode& child, uint32_t elementSize, uint32_t& count, const uint8_t*& bytes) {
    count = 0;
    bytes = nullptr;
    if (!child.IsArray() || child.GetArraySize() <= 0) return child.IsArray() || !child.HasValue();
    const uint32_t valueSize = child.GetValueSize();
    uint64_t total;
    if (valueSize == elementSize) {
        count = static_cast<uint32_t>(child.GetArraySize());
        total = uint64_t(count) * elementSize;
    } else if (valueSize == 1) {
        total = static_cast<uint32_t>(child.GetArraySize());
        if (total % elementSize) return false;
        count = static_cast<uint32_t>(total / elementSize);
    } else {
        return false;
    }
    bytes = child.GetDataBytes(total);
    if (!bytes) count = 0;
    return bytes != nullptr;
}

// Stable least-significant-digit radix sort of 32-bit keys: the permutation into order (4 passes of 8
// bits, a pass skipped when every key shares its byte).
void VegRadixSort32(const std::vector<uint32_t>& keys, std::vector<uint32_t>& order,
                    std::vector<uint32_t>& temp) {
    const uint32_t n = static_cast<uint32_t>(keys.size());
    order.resize(n);
    temp.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        uint32_t counts[257] = {};
        for (uint32_t k : keys)
            ++counts[((k >> shift) & 0xFF) + 1];
        bool skip = false;
        for (uint32_t b = 1; b <= 256; ++b)
            if (counts[b] == n) skip = true;
        if (skip) continue;
        for (uint32_t b = 1; b <= 256; ++b)
            counts[b] += counts[b - 1];
        for (uint32_t i = 0; i < n; ++i)
            temp[counts[(keys[order[i]] >> shift) & 0xFF]++] = order[i];
        order.swap(temp);
    }
}

}  // namespace

void oxGfxSortFloatKeys(const float* keys, uint32_t count, std::vector<uint32_t>& order) {
    // A float's bits made into an unsigned key in the same order: negatives reversed below positives.
    std::vector<uint32_t> mapped(count), temp;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &keys[i], 4);
        mapped[i] = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    }
    VegRadixSort32(mapped, order, temp);
}

// ---------------------------------------------------------------------------------------------------
// Multiple instances

oxGfxMultipleInstance::~oxGfxMultipleInstance() {
    if (registered_ && g_GfxMultipleInstanceManager) g_GfxMultipleInstanceManager->Remove(this);
}

uint32_t oxGfxMultipleInstance::RegisterRecordType() {
    s_VegDataKind.RegisterType();
    s_VegMultipleKind.RegisterType();
    return kGfxOk;
}

uint32_t oxGfxMultipleInstance::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    // The fields are read by name: a bank record that the resource manager loads also carries its "Name".
    s_VegMultipleKind.CheckSchema(node);
    if (!node.HasValue() || node.FindChild("OriginX") < 0) {
        oxGfxLogPrintf(
            kGfxLogError,
            "ERROR - Invalid vegetation data format (old bank ?, try re-exporting it). This error will "
            "not be handled, your game may probably become unstable.");
        return kGfxFailed;
    }
    declaredCount_ = node.GetChildByName("NbDatas").GetUInt32();
    if (declaredCount_ == 0) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxMultipleInstance::Load() - Multiple instance %016llX declares no plants: the "
                       "record is refused",
                       static_cast<unsigned long long>(Name().value));
        return kGfxFailed;
    }
    origin_[0] = node.GetChildByName("OriginX").GetFloat();
    origin_[1] = node.GetChildByName("OriginY").GetFloat();
    origin_[2] = node.GetChildByName("OriginZ").GetFloat();
    // The plant model and the node it hangs from, named as a scene instance names them; a name the bank
    // does not hold refuses the record.
    for (const char* field : {"Node", "Geom"}) {
        if (node.FindChild(field) < 0) continue;
        const oxGfxHashcode name{node.GetChildByName(field).GetUInt64()};
        if (name.value == 0 || name.IsNull()) continue;
        oxGfxResource* found = nullptr;
        const bool isNode = field[0] == 'N';
        if (!manager.LookupResource(name, &found, Context(), true)) found = nullptr;
        const bool fits =
            found && (isNode ? found->Type() == oxGfxNode::kType
                             : found->IsA(oxGfxGenericLod::kType) || found->IsA(oxGfxGenericGeometry::kType));
        if (!fits) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxMultipleInstance::Load() - %s %016llX is not in the bank or not a %s", field,
                           static_cast<unsigned long long>(name.value), isNode ? "node" : "geometry");
            return kGfxFailed;
        }
        if (isNode)
            SetNode(static_cast<oxGfxNode*>(found));
        else
            SetGeometry(found);
    }
    plants_.clear();
    if (declaredCount_) {
        uint32_t stored = 0;
        const uint8_t* bytes = nullptr;
        VegElements(node.GetChildByName("Datas"), sizeof(oxGfxMultipleInstanceData), stored, bytes);
        // The plants the record holds, never more than it declares.
        const uint32_t n = std::min(stored, declaredCount_);
        if (n < declaredCount_)
            oxGfxLogPrintf(kGfxLogError, "oxGfxMultipleInstance::Load() - %u plants declared, %u stored",
                           declaredCount_, stored);
        plants_.resize(n);
        if (n) std::memcpy(plants_.data(), bytes, size_t(n) * sizeof(oxGfxMultipleInstanceData));
        declaredCount_ = n;
    }
    return kGfxOk;
}

uint32_t oxGfxMultipleInstance::Unload(oxGfxResourceManager& manager) {
    if (registered_ && g_GfxMultipleInstanceManager) g_GfxMultipleInstanceManager->Remove(this);
    registered_ = false;
    return oxGfxInstance::Unload(manager);
}

uint32_t oxGfxMultipleInstance::CopyFrom(const oxGfxResource* source) {
    if (!source) return kGfxFailed;
    SetStateBits(kGfxResourceLoaded);
    if (source->IsA(kType) || source->IsType(kGfxInstanceType)) {
        const auto* other = static_cast<const oxGfxInstance*>(source);
        ShareNode(other);
        SetGeometry(other->geometry);
        userWord = other->userWord;
    }
    return kGfxOk;
}

uint32_t oxGfxMultipleInstance::SetPlants(const oxGfxMultipleInstanceData* plants, uint32_t n,
                                          const float origin[3]) {
    if (n > kMaxPlants || (n && !plants)) return kGfxFailed;
    plants_.assign(plants, plants + n);
    declaredCount_ = n;
    if (origin) std::memcpy(origin_, origin, sizeof(origin_));
    return Allocate(n);
}

uint32_t oxGfxMultipleInstance::Allocate(uint32_t n) {
    if (n > kMaxPlants) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxMultipleInstance::Allocate() - %u plants are more than %u", n,
                       kMaxPlants);
        return kGfxFailed;
    }
    count_ = n;
    bits_[0].assign(n, false);
    bits_[1].assign(n, true);
    bits_[2].assign(n, true);
    values_.assign(n, 0);
    animation_[0].assign(n, {});
    animation_[1].assign(n, {});
    counters_[0] = counters_[1] = 0;
    SetStateBits(kGfxResourceLoaded);
    if (g_GfxMultipleInstanceManager && !registered_) {
        g_GfxMultipleInstanceManager->Add(this);
        registered_ = true;
    }
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------------------
// The manager

oxGfxMultipleInstanceManager::oxGfxMultipleInstanceManager() : oxGfxTaggedObject(kTag) {
    front_.reserve(1024);
    back_.reserve(1024);
    instances_.reserve(2048);
    keys_.reserve(2048);
    plants_.reserve(2048);
    for (auto& list : pendingAdd_)
        list.reserve(64);
    for (auto& list : pendingRemove_)
        list.reserve(64);
    if (!g_GfxMultipleInstanceManager) g_GfxMultipleInstanceManager = this;
}

oxGfxMultipleInstanceManager::~oxGfxMultipleInstanceManager() {
    // Instances waiting for their removal may be gone already: only the others are told.
    for (auto& list : pendingRemove_)
        for (oxGfxMultipleInstance* instance : list)
            set_.erase(instance);
    for (oxGfxMultipleInstance* instance : set_)
        instance->registered_ = false;
    for (auto& list : pendingAdd_)
        for (oxGfxMultipleInstance* instance : list)
            instance->registered_ = false;
    if (g_GfxMultipleInstanceManager == this) g_GfxMultipleInstanceManager = nullptr;
}

uint32_t oxGfxMultipleInstanceManager::Add(oxGfxMultipleInstance* instance) {
    if (!instance) return kGfxMissing;
    pendingAdd_[oxGfxGenericSpecManager::ThreadSlot() & 1].push_back(instance);
    return kGfxOk;
}

uint32_t oxGfxMultipleInstanceManager::Remove(oxGfxMultipleInstance* instance) {
    if (!instance) return kGfxMissing;
    const uint32_t slot = oxGfxGenericSpecManager::ThreadSlot() & 1;
    // An instance still waiting to be added never joins.
    for (auto& list : pendingAdd_)
        list.erase(std::remove(list.begin(), list.end(), instance), list.end());
    if (slot == 1)
        set_.erase(instance);
    else
        pendingRemove_[slot].push_back(instance);
    return kGfxOk;
}

void oxGfxMultipleInstanceManager::BeginFrame() {
    framePrepared_ = true;
    front_.clear();
    instances_.clear();
    keys_.clear();
    plants_.clear();
}

uint32_t* oxGfxMultipleInstanceManager::Submit(float key, uint32_t plant, oxGfxMultipleInstance* instance) {
    if (!instance) return nullptr;
    if (keys_.size() >= kMaxSubmissions) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxMultipleInstanceManager::Submit() - More than %u plants in one frame",
                       kMaxSubmissions);
        return nullptr;
    }
    framePrepared_ = true;
    instances_.push_back(instance);
    keys_.push_back(key);
    plants_.push_back(plant);
    uint32_t& counter = instance->Counter(instance->Current());
    ++counter;
    return &counter;
}

void oxGfxMultipleInstanceManager::BuildDrawList() {
    framePrepared_ = true;
    const uint32_t n = static_cast<uint32_t>(instances_.size());
    // Group by address: a stable radix sort on the 64-bit address, low half then high half.
    order_.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        order_[i] = i;
    for (uint32_t half = 0; half < 2; ++half) {
        radixKeys_.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            radixKeys_[i] =
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instances_[order_[i]]) >> (32 * half));
        VegRadixSort32(radixKeys_, scratch_, radixTemp_);
        for (uint32_t i = 0; i < n; ++i)
            scratch_[i] = order_[scratch_[i]];
        order_.swap(scratch_);
    }
    std::vector<float> groupKeys;
    std::vector<uint32_t> groupOrder;
    for (uint32_t begin = 0; begin < n;) {
        oxGfxMultipleInstance* instance = instances_[order_[begin]];
        uint32_t end = begin;
        while (end < n && instances_[order_[end]] == instance)
            ++end;
        groupKeys.resize(end - begin);
        for (uint32_t i = begin; i < end; ++i)
            groupKeys[i - begin] = keys_[order_[i]];
        oxGfxSortFloatKeys(groupKeys.data(), end - begin, groupOrder);
        front_.push_back(reinterpret_cast<uintptr_t>(instance));
        front_.push_back(end - begin);
        for (uint32_t i : groupOrder)
            front_.push_back(plants_[order_[begin + i]]);
        begin = end;
    }
    front_.push_back(kEnd);
}

void oxGfxMultipleInstanceManager::SwapBuffers() {
    bool removed = false;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        for (oxGfxMultipleInstance* instance : pendingAdd_[slot])
            set_.insert(instance);
        pendingAdd_[slot].clear();
        for (oxGfxMultipleInstance* instance : pendingRemove_[slot])
            removed |= set_.erase(instance) != 0;
        pendingRemove_[slot].clear();
    }
    // The visibility bits are indexed by position (0 prepared, 1 drawn), so they are swapped.
    for (oxGfxMultipleInstance* instance : set_)
        instance->bits_[0].swap(instance->bits_[1]);
    if (!framePrepared_) {
        // The game prepared nothing since the last hand-shake: flipping now would hand the render side a
        // buffer the game never wrote (an empty list, a zero count, stale or zero values). The drawn list
        // and values stay; only instances that left the set at this hand-shake leave the list.
        if (back_.empty()) back_.push_back(kEnd);
        if (removed) KeepListedInstancesOnly(back_);
        return;
    }
    framePrepared_ = false;
    // The animation values and counters are indexed by `current_` (written at `current_`, drawn at the
    // other one): flipping the index hands them over. Swapping their storage as well would undo the flip
    // and leave the renderer reading the buffer the game never wrote.
    for (oxGfxMultipleInstance* instance : set_) {
        instance->current_ ^= 1;
        instance->counters_[instance->current_] = 0;
    }
    front_.swap(back_);
    if (back_.empty()) back_.push_back(kEnd);
}

void oxGfxMultipleInstanceManager::KeepListedInstancesOnly(std::vector<uint64_t>& list) const {
    size_t out = 0;
    for (size_t i = 0; i < list.size() && list[i] != kEnd;) {
        const uint64_t count = i + 1 < list.size() ? list[i + 1] : 0;
        const size_t end = i + 2 + std::min<uint64_t>(count, list.size() - std::min(list.size(), i + 2));
        auto* instance = reinterpret_cast<oxGfxMultipleInstance*>(static_cast<uintptr_t>(list[i]));
        if (set_.count(instance))
            for (size_t k = i; k < end; ++k)
                list[out++] = list[k];
        i = end;
    }
    list.resize(out);
    list.push_back(kEnd);
}

void oxGfxMultipleInstanceManager::CopyBits() {
    for (oxGfxMultipleInstance* instance : set_)
        instance->bits_[1] = instance->bits_[0];
    front_.clear();
}

// ---------------------------------------------------------------------------------------------------
// The quad tree

uint32_t VegetationQuadTree::RegisterRecordType() {
    s_VegTreeKind.RegisterType();
    return kGfxOk;
}

uint32_t VegetationQuadTree::Read(const oxXMBNode& node) {
    oxGfxRecordReader record(node, s_VegTreeKind);
    xMin_ = record.Float(1);
    zMin_ = record.Float(2);
    size_ = record.Float(3);
    const uint8_t *nodeBytes = nullptr, *leafBytes = nullptr;
    const bool whole = VegElements(record.Child(4), sizeof(Node), nodeCount_, nodeBytes) &&
                       VegElements(record.Child(5), sizeof(Leaf), leafCount_, leafBytes);
    nodes_.clear();
    leaves_.clear();
    result_.clear();
    // A damaged header: a zone with no extent or outside every coordinate, or arrays that hold no whole
    // number of nodes and leaves. Such a tree would cull against nothing or read past its arrays.
    if (!whole || !std::isfinite(xMin_) || !std::isfinite(zMin_) || !std::isfinite(size_) ||
        !(size_ > 0.0f)) {
        nodeCount_ = leafCount_ = 0;
        return kGfxFailed;
    }
    if (nodeCount_ && leafCount_) {
        nodes_.resize(nodeCount_);
        leaves_.resize(leafCount_);
        std::memcpy(nodes_.data(), nodeBytes, size_t(nodeCount_) * sizeof(Node));
        std::memcpy(leaves_.data(), leafBytes, size_t(leafCount_) * sizeof(Leaf));
        result_.reserve(leafCount_);
    }
    return kGfxOk;
}

void VegetationQuadTree::AddChain(uint32_t leaf) {
    // A chain that loops stops once it has visited as many leaves as the tree holds.
    // A well-formed tree names each leaf once: a malformed one (loops, shared chains) stops at that many.
    for (uint32_t steps = 0; leaf != kEndOfChain && leaf < leaves_.size() && steps < leaves_.size() &&
                             result_.size() < leaves_.size();
         ++steps) {
        result_.push_back(leaf);
        leaf = leaves_[leaf].next;
    }
}

// Trees deeper than this are malformed (a zone of 2^24 cells a side): the walk stops there, as it does once
// it has visited as many nodes as the tree holds (a node named twice, or a loop).
constexpr uint32_t kVegMaxDepth = 24;

void VegetationQuadTree::AddAll(uint32_t node, uint32_t depth) {
    if (depth > kVegMaxDepth) return;
    for (uint16_t child : nodes_[node].children) {
        if (child == kNoChild) continue;
        if (child < nodes_.size()) {
            if (++visits_ <= nodes_.size()) AddAll(child, depth + 1);
        } else {
            AddChain(child - nodeCount_);
        }
    }
}

void VegetationQuadTree::Visit(uint32_t node, const float box[6], uint32_t mask, const oxGfxFrustum& frustum,
                               uint32_t depth) {
    if (depth > kVegMaxDepth || ++visits_ > nodes_.size()) return;
    const Vec4 lo{box[0], box[1], box[2], 0}, hi{box[3], box[4], box[5], 0};
    const uint32_t result = frustum.ClassifyBox(lo, hi, mask);
    if (result == oxGfxFrustum::kOutside) return;
    if (result == oxGfxFrustum::kInside) {
        AddAll(node, depth);
        return;
    }
    const Node& n = nodes_[node];
    for (uint16_t child : n.children)
        if (child != kNoChild && child >= nodes_.size()) AddChain(child - nodeCount_);
    const float cx = (box[0] + box[3]) * 0.5f, cz = (box[2] + box[5]) * 0.5f;
    for (uint32_t q = 0; q < 4; ++q) {
        const uint16_t child = n.children[q];
        if (child == kNoChild || child >= nodes_.size()) continue;
        const bool highX = q == 1 || q == 3, highZ = q == 0 || q == 1;
        const Node& c = nodes_[child];
        const float sub[6] = {highX ? cx : box[0], c.minY, highZ ? cz : box[2],
                              highX ? box[3] : cx, c.maxY, highZ ? box[5] : cz};
        Visit(child, sub, mask, frustum, depth + 1);
    }
}

void VegetationQuadTree::Query(const oxGfxFrustum& frustum) {
    result_.clear();
    visits_ = 0;
    if (nodes_.empty() || leaves_.empty()) return;
    const float box[6] = {xMin_, nodes_[0].minY, zMin_, xMin_ + size_, nodes_[0].maxY, zMin_ + size_};
    Visit(0, box, 0, frustum, 0);
}

void oxGfxInstallVegetationTypes() {
    oxGfxSetModuleFactory(oxGfxMultipleInstanceManager::kTag,
                          [] { return static_cast<oxGfxTaggedObject*>(new oxGfxMultipleInstanceManager); });
}
