// Modifier kind 5: every material of the actor's instance (or one named material) gets a private copy whose
// emissive, diffuse and specular colours and two factors move smoothly from their current values to a target
// set, each channel at the speed that covers its largest difference in the duration T (10 s unless another
// transition's target is copied). The per-material values live in parallel arrays, one per channel, so one
// pass over the materials moves every channel. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/postfx/modifiers/material_modifier.h"

// Five arrays, one entry per material.
struct SMaterialColorSet {
    std::vector<float> specularFactor;
    std::vector<float> emissiveFactor;
    std::vector<MaterialColor> emissive;
    std::vector<MaterialColor> diffuse;
    std::vector<MaterialColor> specular;

    void Append(float specularF, float emissiveF, const MaterialColor& e, const MaterialColor& d,
                const MaterialColor& s);
    void PopBack();
    void Clear();
    size_t Count() const { return emissive.size(); }
};

class CMaterialTransitionModifier final : public CMaterialModifier {
  public:
    static constexpr float kDefaultDuration = 10.0f;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Unload() override;
    void Activate(CResourceBank* bank) override;
    void Deactivate() override;
    bool Update() override;
    void SetFactor(float t) override;
    void SetIntensity(float) override {}
    void SetOverride(bool, const float*) override {}
    bool AttachToHierarchy(const oxGfxDisplayInstance* hierarchy) override;

    // A private copy of the material joins the arrays; false (nothing appended) when none can be made.
    bool AddMaterial(oxGfxMaterial* material);
    // Current := initial, target := the configured values; then the speeds.
    void TargetConfigured();
    // Target := initial; then the speeds.
    void TargetOriginal();
    // Copies the other's configured target over the common materials with duration T; false unless both
    // are transitions.
    bool TransitionFrom(const CMaterialTransitionModifier& other, float duration);
    void ComputeSpeeds(uint32_t i);
    uint32_t MaterialCount() const { return static_cast<uint32_t>(privateMaterials.size()); }
    // The index range SetFactor and Update work on: [first, end).
    void Range(uint32_t& first, uint32_t& end) const;
    // Frees every array (the holder's Clear).
    void FreeArrays();

    MaterialColor targetEmissive;
    MaterialColor targetDiffuse;
    float specularFactor = 1.0f;
    float emissiveFactor = 1.0f;
    float duration = kDefaultDuration;
    std::vector<float> emissiveSpeed, diffuseSpeed, specularSpeed, specularFactorSpeed, emissiveFactorSpeed;
    SMaterialColorSet initial, current, target;
    std::vector<oxGfxMaterial*> patchedMaterials;
    std::vector<oxGfxMaterial*> privateMaterials;

  private:
    void DropPrivateMaterials();
};
