// The holders of one owner's "MaterialsModifier" array, as the object model asks for them: every element's
// holder read at load, activated at the owner's Init, updated each frame, and set by index. The first
// substitution a holder posts is logged with the material it replaces and the emissive colour of the copy
// drawn in its place. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/objects/actors/actor_material_modifiers.h"
#include "game/postfx/modifiers/material_modifier.h"

class oxLogChannel;

class CMaterialModifierList final : public CMaterialModifierSet {
  public:
    // Reads every element of the array; `ownerName` names the owner in the log.
    CMaterialModifierList(const char* ownerName, CResourceBank* bank, const oxXMBNode& array);
    ~CMaterialModifierList() override;

    void Activate(CResourceBank* bank) override;
    void Update() override;
    void SetFactor(int32_t index, float t) override;
    void SetFactorAll(float t) override;
    void Deactivate() override;
    int32_t Count() const override { return count_; }
    int32_t FindByName(uint64_t nameId) const override;
    void Restart(int32_t index, float intensity) override;
    void AttachToHierarchy(const oxGfxDisplayInstance* hierarchy) override;

    CMaterialModifierGeneric* Holder(int32_t index) const {
        return index >= 0 && index < count_ ? &holders_[index] : nullptr;
    }

  private:
    std::string ownerName_;
    int32_t count_ = 0;
    std::unique_ptr<CMaterialModifierGeneric[]> holders_;
    std::unique_ptr<uint8_t[]> logged_;
};

// What the object model's world gives its actors and lights.
CMaterialModifierSet* MakeMaterialModifierList(const char* ownerName, CResourceBank* bank,
                                               const oxXMBNode& array);
void FreeMaterialModifierList(CMaterialModifierSet* set);
// Every material the instance draws takes the colour as its emissive colour (marked changed).
void SetInstanceEmissiveColour(const oxGfxInstance& instance, const float rgba[4]);
// Where the first substitution of each holder is reported (the objects' channel by default).
void SetMaterialModifierLog(oxLogChannel* channel);
