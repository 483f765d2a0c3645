#include "game/inventory/objects/inventory_display.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/display/display_model.h"
#include "engine/render/scene/hierarchy.h"
#include "game/objects/actors/actor_material_modifiers.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/display_instances.h"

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

void ShowNamedNode(const oxGfxDisplayInstance* display, const char* name, bool show) {
    oxGfxInstance* sub =
        display ? FindInstOrRopeSubObject(display, HashStringUpper64(name, int32_t(std::strlen(name))))
                : nullptr;
    if (!sub) return;
    if (show)
        PostShowInstance(sub);
    else
        PostHideInstance(sub);
}

// ---- Display records ----------------------------------------------------------------------------------

void CInventoryDisplayData::Read(CResourceBank* bank, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = bank;
    // The list's groups come from the bank's arena: a display read without a bank has no model.
    if (bank) ReadResourceRefList(model, bank, node.GetChildByName("InventoryModel"));
    const oxXMBNode props = node.GetChildByName("InventoryDisplayProps");
    displayProps = props.GetArraySize() > 0 ? props.GetArrayItem(0).GetUInt32() : 0;
    modifierNames.clear();
    const oxXMBNode elements = node.GetChildByName("MaterialsModifier");
    for (int32_t i = 0; i < elements.GetArraySize(); ++i)
        modifierNames.push_back(ReadNameId(elements.GetArrayItem(i), "Name", "UNDEFINED"));
    if (modifiers) ActorWorld().DestroyMaterialModifiers(std::exchange(modifiers, nullptr));
    if (elements.GetArraySize() > 0)
        modifiers = ActorWorld().CreateMaterialModifiers("an inventory display", bank, elements);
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
    ClearResourceRefList(model);
    modifierNames.clear();
    if (modifiers) ActorWorld().DestroyMaterialModifiers(std::exchange(modifiers, nullptr));
    for (CPositionChoice& offset : dropSpawnOffsets)
        offset.Release();
    dropSpawnOffsets.clear();
    dropRotationOffset.Release();
    dropRotationOffset.position = &CPositionNone::s_Instance;
}

void CInventoryDisplayData::Resolve(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    ResolveRefListModelKinds(model, bank);
    if (modifiers) modifiers->Activate(bank);
    for (CPositionChoice& offset : dropSpawnOffsets)
        offset.Resolve(bank);
    dropRotationOffset.Resolve(bank);
}

void CInventoryDisplayData::Unresolve() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (auto it = dropSpawnOffsets.rbegin(); it != dropSpawnOffsets.rend(); ++it)
        it->Unresolve();
    dropRotationOffset.Unresolve();
    UnbindRefListModelKinds(model);
    // The private material copies go with the instance they were drawn on.
    if (modifiers) modifiers->Deactivate();
    if (instance) DestroyDisplayInstances(instance, displayProps & kDisplayCastsShadows);
    instance = nullptr;
    shown = 0;
}

void CInventoryDisplayData::StopModifiers() {
    if (!instance) return;
    appliedModifier = kNoModifier;
    if (modifiers) modifiers->SetFactorAll(0.0f);
}

bool CInventoryDisplayData::CreateInstance() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (instance) return true;
    if (!model.Group(kRefKindModel)) return false;
    instance = CreateDisplayInstances(model, nullptr, displayProps & kDisplayCastsShadows);
    if (!instance) {
        const auto* source = static_cast<const oxGfxResource*>(GetFirstRefListObjectKind1667(model));
        ObjectLog().Error("Inventory display: model %016llX could not be instantiated\n",
                          source ? static_cast<unsigned long long>(source->Name().value) : 0ull);
        return false;
    }
    // The scene shows a new instance at once; the inventory shows it only while it displays the object.
    shown = 1;
    SetShown(false);
    if (modifiers) {
        // Attaching applies each modifier in full; the model starts unmarked until a mark asks for one.
        modifiers->AttachToHierarchy(View());
        modifiers->SetFactorAll(0.0f);
        modifiers->Update();
    }
    return true;
}

void CInventoryDisplayData::SetShown(bool on) {
    if (!instance || shown == (on ? 1 : 0)) return;
    shown = on ? 1 : 0;
    if (on)
        PostShowInstances(*instance);
    else
        PostHideInstances(*instance);
}

oxGfxDisplayInstance* CInventoryDisplayData::View() const {
    return instance ? DisplayScene().DisplayOf(instance) : nullptr;
}

void CInventoryDisplayData::Place(const Mat44& world) {
    oxGfxDisplayInstance* display = View();
    if (!display) return;
    display->world = world;
    oxGfxNode* root = display->root;
    oxGfxHierarchy* hierarchy = root ? root->link[1].hierarchy : nullptr;
    if (!hierarchy || root->link[1].index >= hierarchy->NodeCount()) return;
    hierarchy->SetLocalMatrix(root->link[1].index, Mat44Mul(root->ltm, world));
    hierarchy->UpdateFromRoot(1);
}

// An element's modifier object answers by its own name, an element without one by the name stored with it.
int32_t CInventoryDisplayData::FindModifier(uint64_t nameId) const {
    const int32_t byObject = modifiers ? modifiers->FindByName(nameId) : -1;
    for (size_t i = 0; i < modifierNames.size(); ++i)
        if (int32_t(i) == byObject || modifierNames[i] == nameId) return int32_t(i);
    return kNoModifier;
}

// The modifiers' factors switch at once: their blend times belong to the transitions, which take none here.
void CInventoryDisplayData::ApplyModifier(int32_t index, float blend) {
    (void)blend;
    if (!instance || modifierNames.empty()) return;
    appliedModifier = index >= 0 && size_t(index) < modifierNames.size() ? index : kNoModifier;
    if (!modifiers) return;
    if (appliedModifier == kNoModifier) {
        // Every one is switched off, not the first alone: a mark applied from a later element (a hand's
        // after the highlight's) would otherwise stay on the model once its byte is cleared.
        modifiers->SetFactorAll(0.0f);
        return;
    }
    // The marks patch the same material of the model, and the copy posted last is the one drawn: the others
    // go off and are posted now, the applied one with the next update, after them.
    for (int32_t i = 0; i < modifiers->Count(); ++i)
        if (i != appliedModifier) modifiers->SetFactor(i, 0.0f);
    modifiers->Update();
    modifiers->SetFactor(appliedModifier, 1.0f);
}

uint64_t CInventoryDisplayData::ModelId() const {
    const RefGroup* models = model.Group(kRefKindModel);
    return models && models->count > 0 && models->items[0].object ? models->items[0].id : 0;
}

void CInventoryDisplayData::UpdateModifiers() {
    if (instance && modifiers) modifiers->Update();
}

void CContentModelDesc::Read(CResourceBank* bank, const oxXMBNode& node) {
    CInventoryDisplayData::Read(bank, node);
    minUnits = XmbReadInt(node, "MinUnits", 0);
    maxUnits = XmbReadInt(node, "MaxUnits", 0);
}

void CContentAlternativeModel::Read(CResourceBank* bank, const oxXMBNode& node) {
    contentType.ReadProperties(node.GetChildByName("ContentType"));
    const oxXMBNode items = node.GetChildByName("ContentModelDescs");
    Clear();
    descs.resize(size_t(std::max(items.GetArraySize(), 0)));
    for (int32_t i = 0; i < items.GetArraySize(); ++i)
        descs[size_t(i)].Read(bank, items.GetArrayItem(i));
}

void CContentAlternativeModel::Clear() {
    for (CContentModelDesc& desc : descs)
        desc.Clear();
    descs.clear();
}
