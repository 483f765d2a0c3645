/*
 * Reads the fog and leaves setups of a level's settings record and passes them to the atmospheric
 * effects manager when the record is bound. Flags taken at load decide which setups take part, and
 * a bound flag makes repeated binds and unbinds harmless.
 */
#include "game/effects/atmo/general_settings.h"

#include <cstring>
#include <memory>

#include "engine/platform/xmb/xmb_node.h"
#include "game/resources/banks/type_table.h"

namespace {

// A key that is absent reads as the Empty node.
bool HasChild(const oxXMBNode& node, const char* key) {
    return std::strcmp(node.GetChildByName(key).GetName(), key) == 0;
}

}  // namespace

CGeneralSettings::~CGeneralSettings() {
    // The manager points at the setups inside this object, so they must be unbound before the
    // members go.
    Unbind();
}

void CGeneralSettings::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    // The flags also guard Bind: a setup absent from the node must not occupy a channel with
    // default values.
    hasFogPatches = HasChild(node, "FogPatchesSetup");
    hasLeaves = HasChild(node, "LeavesSetup");
    if (hasFogPatches) fogPatches.ReadFogPatches(node.GetChildByName("FogPatchesSetup"));
    if (hasLeaves) leaves.ReadLeaves(node.GetChildByName("LeavesSetup"));
}

void CGeneralSettings::Bind() {
    if (bound) return;
    // Without this guard a repeated call would count as a second setup and shut the channel down.
    bound = true;
    if (hasFogPatches) fogPatches.BindFogPatches(bank);
    if (hasLeaves) leaves.BindLeaves(bank);
}

void CGeneralSettings::Unbind() {
    if (!bound) return;
    bound = false;
    if (hasFogPatches) fogPatches.UnbindFogPatches();
    if (hasLeaves) leaves.UnbindLeaves();
}

namespace {

class CGeneralSettingsTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CGeneralSettings; }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeGeneralSettingsTable(const char* name) {
    return std::make_unique<CGeneralSettingsTable>(name);
}

}  // namespace

void InstallGeneralSettingsBankType() {
    RegisterTypeTableMaker("GeneralSettings", MakeGeneralSettingsTable);
}

void RemoveGeneralSettingsBankType() {
    RegisterTypeTableMaker("GeneralSettings", nullptr);
}
