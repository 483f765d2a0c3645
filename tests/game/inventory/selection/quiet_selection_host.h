// A selection host that answers every required question with nothing: an open inventory with empty
// pockets, no objects' flags or hands, no input and frames of `step` seconds; what it is told goes nowhere.
// Tests derive from it and answer only what they look at.
#pragma once

#include <cstdint>

#include "game/inventory/selection/inventory_selection.h"

namespace zorva::test {

class QuietSelectionHost : public ISelectionHost {
  public:
    const CInputConfig* Input() const override { return nullptr; }
    float GameStep() const override { return step; }
    float RealStep() const override { return step; }
    bool InventoryOpen() const override { return true; }
    CEntity* PocketObject(int32_t) const override { return nullptr; }
    uint32_t ObjectFlags(const CEntity*) const override { return 0; }
    void SetObjectFlags(CEntity*, uint32_t) override {}
    Vec4 ObjectSphere(const CEntity*) const override { return {}; }
    bool HandForObject(CEntity*, int32_t*) const override { return false; }
    void SendObjectMessage(CEntity*, int32_t) override {}
    bool RemoveObject(CEntity*) override { return false; }
    void OnEvent(int32_t, CEntity*, const void*, bool) override {}
    void PlaySound(int32_t) override {}

    float step = 0.0f;
};

}  // namespace zorva::test
