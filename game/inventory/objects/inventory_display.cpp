#include "game/inventory/objects/inventory_display.h"

#include <algorithm>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"

namespace {

// The key's text as an upper-case name id; the fallback's when the key holds no text.
uint64_t ReadNameId(const oxXMBNode& node, const char* key, const char* fallback) {
    const oxXMBNode v = node.GetChildByName(key);
    const char* text = v.GetType() == kXmbString && !v.IsArray() && v.HasValue()
                           ? reinterpret_cast<const char*>(v.GetData())
                           : fallback;
    return text ? HashStringUpper64(text, static_cast<int32_t>(std::strlen(text))) : 0;
}

}  // namespace

// ---- Display records ----------------------------------------------------------------------------------

void CInventoryDisplayData::Read(CResourceBank* bank, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = bank;
    const oxXMBNode props = node.GetChildByName("InventoryDisplayProps");
    displayProps = props.GetArraySize() > 0 ? props.GetArrayItem(0).GetUInt32() : 0;
    modifierNames.clear();
    const oxXMBNode modifiers = node.GetChildByName("MaterialsModifier");
    for (int32_t i = 0; i < modifiers.GetArraySize(); ++i)
        modifierNames.push_back(ReadNameId(modifiers.GetArrayItem(i), "Name", "UNDEFINED"));
    disableName = ReadNameId(node, "MaterialModifierDisableObjectName", "DISABLE_OBJECT");
    handName = ReadNameId(node, "MaterialModifierHandObjectName", "HAND_OBJECT_HIGH");
    highlightLowName = ReadNameId(node, "MaterialModifierHighlightLowObjectName", "HIGHLIGHT_LOW");
    highlightHighName = ReadNameId(node, "MaterialModifierHighlightHighObjectName", "HIGHLIGHT_HIGH");
    dropSpawnOffsets.clear();
    const oxXMBNode spawns = node.GetChildByName("DropSpawnObjectOffsets");
    dropSpawnOffsets.resize(size_t(std::max(spawns.GetArraySize(), 0)));
    for (int32_t i = 0; i < spawns.GetArraySize(); ++i)
        dropSpawnOffsets[size_t(i)].ReadChoice(bank, spawns.GetArrayItem(i));
    dropRotationOffset.ReadChoice(bank, node.GetChildByName("DropRotationOffset"));
}

void CInventoryDisplayData::Clear() {
    owner = nullptr;
    modifierNames.clear();
    for (CPositionChoice& offset : dropSpawnOffsets)
        offset.Release();
    dropSpawnOffsets.clear();
    dropRotationOffset.Release();
    dropRotationOffset.position = &CPositionNone::s_Instance;
}

void CInventoryDisplayData::Resolve(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CPositionChoice& offset : dropSpawnOffsets)
        offset.Resolve(bank);
    dropRotationOffset.Resolve(bank);
}

void CInventoryDisplayData::Unresolve() {
    for (auto it = dropSpawnOffsets.rbegin(); it != dropSpawnOffsets.rend(); ++it)
        it->Unresolve();
    dropRotationOffset.Unresolve();
    instance = nullptr;
}

void CInventoryDisplayData::StopModifiers() {
    appliedModifier = kNoModifier;
}

int32_t CInventoryDisplayData::FindModifier(uint64_t nameId) const {
    for (size_t i = 0; i < modifierNames.size(); ++i)
        if (modifierNames[i] == nameId) return int32_t(i);
    return kNoModifier;
}

void CInventoryDisplayData::ApplyModifier(int32_t index, float blend) {
    (void)blend;
    if (modifierNames.empty()) return;
    appliedModifier = index >= 0 && size_t(index) < modifierNames.size() ? index : kNoModifier;
}

void CContentModelDesc::Read(CResourceBank* bank, const oxXMBNode& node) {
    CInventoryDisplayData::Read(bank, node);
    minUnits = XmbReadInt(node, "MinUnits", 0);
    maxUnits = XmbReadInt(node, "MaxUnits", 0);
}

void CContentAlternativeModel::Read(CResourceBank* bank, const oxXMBNode& node) {
    contentType.ReadProperties(node.GetChildByName("ContentType"));
    const oxXMBNode items = node.GetChildByName("ContentModelDescs");
    descs.clear();
    descs.resize(size_t(std::max(items.GetArraySize(), 0)));
    for (int32_t i = 0; i < items.GetArraySize(); ++i)
        descs[size_t(i)].Read(bank, items.GetArrayItem(i));
}
