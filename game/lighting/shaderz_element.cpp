#include "game/lighting/shaderz_element.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/type_table.h"

namespace {

// The values of a float array node, four per point; null for any other node.
const uint8_t* FloatPoints(const oxXMBNode& node, uint32_t& count) {
    const uint8_t* data = node.GetType() == kXmbFloat ? WordArrayData(node) : nullptr;
    count = data ? uint32_t(WordArrayCount(node)) / 4 : 0;
    return count ? data : nullptr;
}

Vec4 ReadPoint(const uint8_t* data, uint32_t i) {
    Vec4 v;
    std::memcpy(&v, data + size_t(i) * 16, 16);
    return v;
}

class CShaderZElementTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        return CreateShaderZElement(bank);
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

std::unique_ptr<CResourceTypeTable> MakeShaderZElementTable(const char* name) {
    return std::make_unique<CShaderZElementTable>(name);
}

}  // namespace

void CShaderZElement::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    const oxXMBNode transform = node.GetChildByName("Mat");
    rotation = ReadArrayVector(transform.GetChildByName("Rot"), {0, 0, 0, 1});
    position = ReadArrayVector(transform.GetChildByName("Pos"), {0, 0, 0, 1});
    scale = ReadArrayVector(transform.GetChildByName("Scale"), {1, 1, 1, 0});
    const oxXMBNode flagNode = node.GetChildByName("Flags");
    flags = flagNode.GetArraySize() > 0 ? uint32_t(flagNode.GetArrayItem(0).GetInt32()) : 0;
    powerDeltaToStopRecursion = XmbReadFloat(node, "MarchingCubePowerDeltaToStopRecursion", 1.0f);
    maxRecursion = XmbReadInt(node, "MarchingCubeMaxRecursion", 1);
    deltaRaisedPower = XmbReadFloat(node, "MarchingCubeDeltaRaisedPower", 1.0f);
    deltaMultiply = XmbReadFloat(node, "MarchingCubeDeltaMultiply", 0.0f);
    heightRatio = XmbReadFloat(node, "MarchingCubeHeightRatio", 0.05f);
    points = FloatPoints(node.GetChildByName("Vertices_"), pointCount);
    normals = FloatPoints(node.GetChildByName("Normals_"), normalCount);
    cells = nullptr;
    cellCount = 0;
    if (pointCount == 0) return;
    void* memory = ArenaAllocAligned(owner, sizeof(CShaderZCell) * pointCount, alignof(CShaderZCell));
    if (!memory) return;
    cells = static_cast<CShaderZCell*>(memory);
    for (uint32_t i = 0; i < pointCount; ++i)
        new (&cells[i]) CShaderZCell();
    cellCount = pointCount;
}

void CShaderZElement::Clear() {
    points = normals = nullptr;
    pointCount = normalCount = 0;
    cells = nullptr;  // the bank's arena keeps the memory
    cellCount = 0;
    system = nullptr;
}

Vec4 CShaderZElement::Point(uint32_t i) const {
    return i < pointCount ? ReadPoint(points, i) : Vec4{0, 0, 0, 1};
}

Vec4 CShaderZElement::Normal(uint32_t i) const {
    return i < normalCount ? ReadPoint(normals, i) : Vec4{0, 0, 0, 0};
}

CShaderZElement* CreateShaderZElement(CResourceBank* bank) {
    void* memory = ArenaAllocAligned(bank, sizeof(CShaderZElement), alignof(CShaderZElement));
    return memory ? new (memory) CShaderZElement : nullptr;
}

void InstallShaderZElementBankType() {
    RegisterTypeTableMaker("ShaderZElement", MakeShaderZElementTable);
}

void RemoveShaderZElementBankType() {
    RegisterTypeTableMaker("ShaderZElement", nullptr);
}
