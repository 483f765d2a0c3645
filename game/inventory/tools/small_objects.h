// Two inventory object kinds that add little to the inventory object: the blood pack ("BLPO"), unavailable
// once its liquid has been pierced, and the laser object ("LPTR"), which carries the position its beam starts
// from ("LaserStart"). Main thread only.
#pragma once

#include "game/inventory/objects/inventory_object.h"

class CBloodPackObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "BLPO"
    bool IsAvailable() const override;
};

class CLaserObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "LPTR"

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;

    CPositionChoice LaserStart;
};

void RegisterSmallObjectClasses();
