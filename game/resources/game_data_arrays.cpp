/*
 * Turns data-tree nodes into small record arrays in a bank's arena, and wraps such nodes for the
 * input code. The record readers first let AllocRecords size and construct the array, then fill it
 * in element order, so a failed allocation leaves a valid empty array. Of these records only the
 * marker models also have bind and unbind steps. No record is freed here, since its memory belongs
 * to the arena.
 */
#include "game/resources/game_data_arrays.h"

#include <new>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"

// One wrapped child in the list that XmbInputDataNode owns. It sits outside the unnamed namespace
// because the header's member declares ChildLink in the global one.
struct ChildLink {
    ChildLink(const oxXMBNode& child, ChildLink* following) : node(child), next(following) {}
    XmbInputDataNode node;
    ChildLink* next;
};

namespace {

constexpr uint32_t kKindPhysicsFxConfig = 1685;

// Count default-constructed records from the bank's arena, one per element of the array node (none when
// the node is no array); an empty array when the arena has no memory.
template <class Record>
bool AllocRecords(RecordArray<Record>& array, CResourceBank* bank, const oxXMBNode& node) {
    // Emptied before the checks, so each early return leaves a count of 0 and the callers' loops
    // have nothing to visit.
    array = {};
    int32_t n = node.IsArray() ? ArrayElementCount(node) : 0;
    if (n <= 0 || !bank) return false;
    auto* records = static_cast<Record*>(bank->ArenaAlloc(sizeof(Record) * n));
    if (!records) return false;
    // Arena memory is raw, so each record is constructed in place; this is what gives a
    // MarkerModel its enabled = 1 and a FightTemporization its -1 durations.
    for (int32_t i = 0; i < n; ++i)
        new (&records[i]) Record();
    array = {n, n, records};
    return true;
}

}  // namespace

void ReadMarkerModels(RecordArray<MarkerModel>& array, CResourceBank* bank, const oxXMBNode& node) {
    if (!AllocRecords(array, bank, node)) return;
    for (int32_t i = 0; i < array.count; ++i) {
        oxXMBNode element = node.GetArrayItem(i);
        MarkerModel& record = array.records[i];
        record.modelName = NodeText(element.GetChildByName("ModelName"));
        ReadResourceRefList(record.model, bank, element.GetChildByName("_Model_"));
        record.bank = bank;
    }
}

void BindMarkerModels(RecordArray<MarkerModel>& array, const CResourceBank* bank) {
    for (int32_t i = 0; i < array.count; ++i)
        ResolveRefListModelKinds(array.records[i].model, bank);
}

void UnbindMarkerModels(RecordArray<MarkerModel>& array) {
    for (int32_t i = array.count; i-- > 0;)
        UnbindRefListModelKinds(array.records[i].model);
}

void ReleaseMarkerModels(RecordArray<MarkerModel>& array) {
    for (int32_t i = array.count; i-- > 0;) {
        array.records[i].bank = nullptr;
        ClearResourceRefList(array.records[i].model);
    }
    array = {};
}

void ReadFightTemporization(RecordArray<FightTemporization>& array, CResourceBank* bank,
                            const oxXMBNode& node) {
    if (!AllocRecords(array, bank, node)) return;
    for (int32_t i = 0; i < array.count; ++i) {
        oxXMBNode element = node.GetArrayItem(i);
        array.records[i].dontMoveDuration = XmbReadFloat(element, "DontMoveDuration", -1.0f);
        array.records[i].dontAttackDuration = XmbReadFloat(element, "DontAttackDuration", -1.0f);
    }
}

void RaiseToFightTemporization(float& dontMoveDuration, float& dontAttackDuration,
                               const RecordArray<FightTemporization>& array, int32_t entry) {
    // Starts at (-1, -1), which stands when the entry is out of range. With durations 0.5 and 1
    // and an entry of (2, -1), the result is 2 and 1.
    FightTemporization values;
    if (entry >= 0 && entry < array.count && array.records) values = array.records[entry];
    if (values.dontMoveDuration > dontMoveDuration) dontMoveDuration = values.dontMoveDuration;
    if (values.dontAttackDuration > dontAttackDuration) dontAttackDuration = values.dontAttackDuration;
}

void ReadBrushPatterns(RecordArray<BrushPattern>& array, CResourceBank* bank, const oxXMBNode& node) {
    if (!AllocRecords(array, bank, node)) return;
    for (int32_t i = 0; i < array.count; ++i)
        ReadBrushPattern(array.records[i], node.GetArrayItem(i));
}

void ReleaseBrushPatterns(RecordArray<BrushPattern>& array) {
    for (int32_t i = array.count; i-- > 0;) {
        BrushPattern& pattern = array.records[i];
        pattern.positionCount = pattern.connectivityCount = 0;
        pattern.positions = pattern.connectivity = nullptr;
    }
    array = {};
}

void ConstructGameDataBlocks(GameDataBlocks& b) {
    constexpr Vec4 kUnitW = {0, 0, 0, 1};
    b.first = b.second = b.last = kUnitW;
    for (GameDataBlock& block : b.blocks) {
        block = {};
        block.vector = kUnitW;
    }
    for (uint32_t& word : b.cleared)
        word = 0;
}

CStickSetupHolder* ReadStickSetup(CResourceBank* bank, const oxXMBNode& node) {
    void* block = bank ? bank->ArenaAlloc(sizeof(CStickSetupHolder)) : nullptr;
    if (!block) return nullptr;
    auto* holder = new (block) CStickSetupHolder();
    // The wrapper is a temporary that dies with this statement, along with the children it handed
    // out, so the holder must not keep pointers to them.
    holder->Read(XmbInputDataNode(node), bank->Arena());
    return holder;
}

uint64_t ReadFirstRefOfKind1685(const oxXMBNode& array) {
    uint64_t id = 0;
    FindXmbRefIdOfKind(kKindPhysicsFxConfig, id, array);
    return id;
}

void BindCurveIds(IdArray& ids, const CResourceBank* bank) {
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    BindIdArray(ids, [bank](uint64_t id) { return CResourceBank::FindTypeObject(bank, kCurveTable, id); });
}

XmbInputDataNode::~XmbInputDataNode() {
    // The head moves on before the delete. Deleting a link destroys its node, which frees that
    // node's own children in the same way.
    while (ChildLink* link = children_) {
        children_ = link->next;
        delete link;
    }
}

const IInputDataNode* XmbInputDataNode::Child(const char* name) const {
    oxXMBNode child = node_.GetChildByName(name);
    // A child with neither children nor a value counts as absent, so callers get null instead of
    // an empty node.
    if (child.GetChildCount() == 0 && !child.HasValue()) return nullptr;
    // Every call adds a link, even for a name asked for before; earlier links never move, so
    // pointers already handed out stay valid.
    children_ = new ChildLink(child, children_);
    return &children_->node;
}

float XmbInputDataNode::ReadFloat(const char* key, float fallback) const {
    return XmbReadFloat(node_, key, fallback);
}

int32_t XmbInputDataNode::ReadInt(const char* key, int32_t fallback) const {
    return XmbReadInt(node_, key, fallback);
}

uint64_t XmbInputDataNode::ReadId(const char* key) const {
    return node_.GetChildByName(key).GetUInt64();
}

int32_t XmbInputDataNode::FirstInt(int32_t fallback) const {
    // The fallback survives the trip through unsigned: -1 goes in as 4294967295 and comes back as
    // -1.
    return static_cast<int32_t>(XmbReadFirstIntDefault(node_, static_cast<uint32_t>(fallback)));
}
