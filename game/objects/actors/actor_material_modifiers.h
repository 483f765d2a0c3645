// An owner's "MaterialsModifier" array: the holders of the material modifiers the post-processing makes for
// an actor or a light. The owner activates them once at its Init, updates them in its pass 3 and sets their
// factors by index (a script's material modification). Main thread only.
#pragma once

#include <cstdint>

class CResourceBank;
struct oxGfxDisplayInstance;

class CMaterialModifierSet {
  public:
    virtual ~CMaterialModifierSet() = default;
    // Every holder activated (once per load).
    virtual void Activate(CResourceBank* bank) = 0;
    // Every holder with a pending update posts its substitution.
    virtual void Update() = 0;
    // Holder index takes the factor; an index outside the array does nothing.
    virtual void SetFactor(int32_t index, float t) = 0;
    // Every holder takes the factor.
    virtual void SetFactorAll(float t) = 0;
    virtual void Deactivate() = 0;
    virtual int32_t Count() const = 0;
    // The first holder whose modifier carries that name id; -1 when none does.
    virtual int32_t FindByName(uint64_t nameId) const {
        (void)nameId;
        return -1;
    }
    // Holder index starts its look again at that intensity and applies it in full; an index outside the
    // array does nothing.
    virtual void Restart(int32_t index, float intensity) { (void)index, (void)intensity; }
    // Every holder draws its substitutions on that display instance from now on.
    virtual void AttachToHierarchy(const oxGfxDisplayInstance* hierarchy) { (void)hierarchy; }
};
