// The rain's technique in the multipass pipeline: it claims the records whose material's shader is
// "VEXO_Rain", prepares their option sets when they are built, and before each draw takes the colour and
// the lights of the rain block that the drawn instance carries, sets the rain's options and marks the
// blend fields of the material's state word.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/pipelines/multipass.h"

class oxGfxMaterial;

class CRainMaterialHandler final : public oxGfxMultipassTechnique {
  public:
    // The render library's predefined option numbers the handler writes.
    static constexpr uint32_t kOptionSpecular = 2;
    static constexpr uint32_t kOptionShadowType0 = 82;
    // The blend fields of the state word (bits 4-7 and 8-11) get this value each.
    static constexpr uint32_t kBlendFieldValue = 1;

    void SetupSpecs(oxGfxMultipassPrimitive& record, uint64_t& plain, uint64_t& shadowed) override {
        if (record.material) PrepareRainOptionSets(*record.material, plain, shadowed);
    }
    bool Accepts(const oxGfxMultipassPrimitive& record) override {
        return record.material && IsRainMaterial(*record.material);
    }
    uint32_t GetPassCount() override { return 1; }
    bool IsTwoSided(const oxGfxMaterial&) override { return false; }
    void Begin(oxGfxMultipassPrimitive& record, uint32_t& lightCount,
               oxGfxMultipassLightRef* lights) override {
        SetupRainMaterial(record, lightCount, lights);
    }

    // Option 82 set to 0 in both sets. A nonzero option 2 in the material's own set is the answer, nothing
    // else changing; otherwise option 2 is set to 1 in both sets, the material's emissive colour cleared,
    // and the answer is 0.
    uint32_t PrepareRainOptionSets(oxGfxMaterial& material, uint64_t& a, uint64_t& b);
    // Whether the material's shader is "VEXO_Rain".
    static bool IsRainMaterial(const oxGfxMaterial& material);
    // With the drawn instance's rain block: "isEmissiveSelfIllum" 1 when it carries no light, else 0,
    // "useModulateDiffuse" 1, the material's diffuse colour the block's, and the lights the block's (those
    // of them that reach the record this frame: the pipeline gives each its screen rectangle), in the
    // block's order. Without a block: "isEmissiveSelfIllum" 1 and no light. Either way the two blend fields
    // are set to 1 (each a change of the material). lightCount comes in as the room of the lights array.
    void SetupRainMaterial(oxGfxMultipassPrimitive& record, uint32_t& lightCount,
                           oxGfxMultipassLightRef* lights);
    // The value of predefined option number `index` in the option set; false for a number the library
    // does not define.
    static bool GetPredefinedOptionValue(uint32_t index, uint64_t spec, uint32_t& out);
    // The hash of predefined option number `index`; the null hash beyond the table.
    static uint64_t PredefinedOptionHash(uint32_t index);

  private:
    std::vector<oxGfxMultipassLightRef> offered_;  // the record's lights as the pipeline offered them
};
