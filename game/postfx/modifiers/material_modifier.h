// Material modifiers: an actor changes the look of its own model without touching the shared materials. A
// modifier makes a private copy of one material of the model, edits the copy (emissive colour, diffuse
// colour, or a blend towards another material) and asks the render thread, by a "DIMS" message, to draw the
// copy in place of the model's material on the actor's instance. Each modifier is driven by one factor
// between 0 and 1 that its owner sets.
//
// A holder (`CMaterialModifierGeneric`) reads the kind from a choice node ("if" 1 emissive, 3 diffuse, 4
// swap, 5 transition; any other value makes none) and owns one modifier of that kind in its owner's arena.
//
// Main thread only: the render thread sees the copies' colours when it draws them and the substitutions
// through the render queue; a copy's changed flag is set with an atomic OR.
#pragma once

#include <cstdint>
#include <vector>

#include "game/resources/ref_lists.h"

class CActorEntity;
class CEntity;
class CResourceBank;
class oxGfxMaterial;
class oxGfxScene;
class oxGfxResource;
class oxXMBNode;
struct oxGfxDisplayInstance;
class oxGfxInstance;

enum EMaterialModifierType : uint32_t {
    kMaterialModifierNone = 0,
    kMaterialModifierEmissive = 1,
    kMaterialModifierDiffuse = 3,
    kMaterialModifierSwap = 4,
    kMaterialModifierTransition = 5,
};

// What the modifiers ask of the render library and the object model; the defaults use the render resource
// manager, the render queue with the 3-D scene set by SetMaterialModifierScene, and the banks' entity
// tables. Tests install their own.
struct MaterialModifierServices {
    // A private copy of the material (no reference taken), or null when none can be made.
    oxGfxMaterial* (*copyMaterial)(oxGfxMaterial* source) = nullptr;
    // A fresh default material (no reference taken), or null.
    oxGfxMaterial* (*newMaterial)() = nullptr;
    // Posts a "DIMS" message: mode 0 (instance), mode 1 (instance, material drawn, material drawn instead).
    void (*post)(uint32_t mode, oxGfxResource* instance, oxGfxResource* a, oxGfxResource* b) = nullptr;
    // The entity of that id in the bank's entity table (or an ancestor's), or null.
    CEntity* (*findEntity)(CResourceBank* bank, uint64_t id) = nullptr;
    // The frame time in seconds that transitions move by.
    float (*frameTime)() = nullptr;
    // The materials the instance's geometry draws (level 0 of a level set), in order, appended to out.
    void (*instanceMaterials)(const oxGfxInstance* instance, std::vector<oxGfxMaterial*>& out) = nullptr;
};
MaterialModifierServices& MaterialModifierServicesInUse();
// The scene the default poster addresses (the game's 3-D scene); null posts nothing.
void SetMaterialModifierScene(oxGfxScene* (*scene)());

struct MaterialColor {
    float v[4] = {0, 0, 0, 1};
};

// Base of every modifier kind.
class CMaterialModifier {
  public:
    virtual ~CMaterialModifier() = default;
    virtual void Load(CResourceBank* owner, const oxXMBNode& node);
    virtual void Unload();
    virtual void Activate(CResourceBank* bank);
    virtual void Deactivate();
    // Posts the substitution of this frame; true while the modifier wants to be updated again.
    virtual bool Update();
    virtual void SetFactor(float t) { (void)t; }
    virtual void SetIntensity(float f) { intensityMultiplier = f; }
    virtual void SetOverride(bool on, const float colour[4]) { (void)on, (void)colour; }
    virtual bool AttachToHierarchy(const oxGfxDisplayInstance* hierarchy);
    virtual bool AttachInstance(oxGfxInstance* instance);
    virtual void ApplyFactor(oxGfxMaterial* material, float t) { (void)material, (void)t; }

    // The first "INST" or "ROPI" sub-instance of the actor's model; null without one.
    oxGfxInstance* FindTargetInstance() const;
    // Base colour towards the target colour × intensity multiplier (x, y, z), w 1.
    MaterialColor LerpColor(float t) const;
    // The number of mode-1 substitutions posted so far.
    uint32_t substitutionsPosted = 0;

    uint64_t modelId = 0;
    ResourceRefList model;
    CResourceBank* modelBank = nullptr;
    oxGfxInstance* targetInstance = nullptr;
    CActorEntity* actor = nullptr;
    uint64_t nameHash = 0;
    uint8_t attached = 0;
    uint64_t actorId = 0;
    MaterialColor targetColour;
    MaterialColor baseColour;
    uint64_t materialHash = 0;
    oxGfxMaterial* patchedMaterial = nullptr;
    oxGfxMaterial* privateMaterial = nullptr;
    float intensityMultiplier = 1.0f;

  protected:
    // Binds the model list and resolves the actor (steps 1 and 2 of every kind's activation).
    void BindModelAndActor(CResourceBank* bank);
    void UnbindModelAndActor();
    // The material of the model list's material group of that id, or its first one for id 0.
    oxGfxMaterial* FindModelMaterial(uint64_t id, bool firstWhenNull) const;
    // Finds and attaches a target instance when there is none, then posts mode 1 for (patched, private).
    void PostSubstitution(oxGfxMaterial* patched, oxGfxMaterial* drawn);
};

class CEmissiveModifier : public CMaterialModifier {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Activate(CResourceBank* bank) override;
    void SetFactor(float t) override { ApplyFactor(privateMaterial, t); }
    void SetOverride(bool on, const float colour[4]) override;
    void ApplyFactor(oxGfxMaterial* material, float t) override;

    float intensity = 0.0f;
};

class CDiffuseModifier : public CMaterialModifier {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Activate(CResourceBank* bank) override;
    void SetFactor(float t) override { ApplyFactor(privateMaterial, t); }
    void SetOverride(bool on, const float colour[4]) override;
    void ApplyFactor(oxGfxMaterial* material, float t) override;
};

class CMaterialSwapModifier : public CMaterialModifier {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Unload() override;
    void Activate(CResourceBank* bank) override;
    void Deactivate() override;
    void SetFactor(float t) override;
    bool AttachInstance(oxGfxInstance* instance) override;
    // Colours and alpha reference of the private copy between the patched (t ≤ 0) and the new material.
    void Blend(float t);
    oxGfxMaterial* NewMaterial() const;

    uint64_t patchHash = 0;
    ResourceRefList newMaterials;
    uint8_t newAlphaReference = 0;
};

class CMaterialTransitionModifier;

// One element of an owner's "MaterialsModifier" array.
class CMaterialModifierGeneric {
  public:
    virtual ~CMaterialModifierGeneric();
    // Reads "MaterialModifier" ({"if", "then"}) and makes the modifier of the kind in the owner's arena.
    virtual void Load(CResourceBank* owner, const oxXMBNode& node);
    virtual void Clear();
    virtual void Activate(CResourceBank* bank);
    virtual void Deactivate();
    virtual void ResetToTarget();

    void SetFactor(float t);
    // The look starts again from its unmodified state at the intensity and is applied in full (a
    // transition heads for its configured target again). Nothing before activation.
    void Restart(float intensity);
    void Update();
    bool AttachToHierarchy(const oxGfxDisplayInstance* hierarchy);
    bool AttachInstance(oxGfxInstance* instance);
    bool FadeBack();
    bool TransitionFrom(CMaterialModifierGeneric& other, float duration);
    CMaterialTransitionModifier* Transition() const;

    CMaterialModifier* modifier = nullptr;
    uint8_t updatePending = 0;
    uint8_t activated = 0;
    uint32_t type = kMaterialModifierNone;

  private:
    // Set when the modifier's storage is the holder's own (no arena to make it in).
    bool ownsStorage_ = false;
};

// The interpolation rule every modifier shares: a for t ≤ 0, b for t ≥ 1, a + (b − a) × t between when they
// differ, else a.
inline float ModifierLerp(float a, float b, float t) {
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    return a != b ? a + (b - a) * t : a;
}

// Reads a colour node {X, Y, Z, W}; (0, 0, 0, 1) when the node is absent.
MaterialColor ReadModifierColour(const oxXMBNode& node, const char* key);
// The string key's upper-case 64-bit hash; the fallback's when the key is absent.
uint64_t ReadModifierNameHash(const oxXMBNode& node, const char* key, const char* fallback);
