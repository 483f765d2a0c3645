// The level's general settings (bank type "GeneralSettings", one record per bank): the setups of the
// atmospheric effects. Reading takes the setups' keys; binding hands them to the atmospheric effects with
// the bank that holds the level's objects, unbinding takes them back.
#pragma once

#include "game/effects/atmo/atmo_fx.h"
#include "game/objects/resource.h"

class CGeneralSettings final : public CResource {
  public:
    ~CGeneralSettings() override;

    // "FogPatchesSetup", "LeavesSetup".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Bind() override;
    void Unbind() override;

    SAtmoFxSetup fogPatches;
    SAtmoFxSetup leaves;
    bool hasFogPatches = false;
    bool hasLeaves = false;
    bool bound = false;
};

void InstallGeneralSettingsBankType();
void RemoveGeneralSettingsBankType();
