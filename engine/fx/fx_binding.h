// What the game's effect records ask of the effect library: attaching particle materials, handing a bound
// effect's particle systems and sounds to the node-type handler of its root node, and the two update
// steps the effect manager runs each frame. The effect library implements it; until it does, the
// stand-in knows no effect trees and updates nothing, but attaches particle materials through the
// particle library.
#pragma once

#include <cstdint>

// Resource codes handed to a node-type handler (as they lie in memory).
inline constexpr uint32_t kFxResourceParticles = 0x5452502E;  // ".PRT"
inline constexpr uint32_t kFxResourceSound = 0x444E532E;      // ".SND"

class IFxLibrary {
  public:
    virtual ~IFxLibrary() = default;
    virtual void AttachParticleMaterial(void* particleSystem, void* material) = 0;
    // The bank unbinds the record: the image's materials are forgotten.
    virtual void DetachParticleMaterials(void*) {}
    // The root node of an effect resource, or null.
    virtual void* EffectRootNode(void* effect) = 0;
    // True when the registered node type of the root has a bind handler.
    virtual bool HasBindHandler(void* rootNode) = 0;
    // The handler called with (root, resource, its size in bytes or -1 when not known (size 0), code, id low
    // word, id high word).
    virtual void BindNodeResource(void* rootNode, void* resource, uint32_t code, uint64_t id,
                                  uint32_t size = 0) = 0;
    virtual void SetSwitches(bool useFramework, bool useSchedulingThread) = 0;
    // Runs the active effects (only the first or the second group when asked), then the second step.
    virtual void Update(bool firstGroup, bool secondGroup, float frameTime) = 0;
    virtual void UpdateSecondStep(bool firstGroup, bool secondGroup) = 0;
    virtual void WakeEffectThread() = 0;
    virtual void WaitEffectThread() = 0;
};

// The half every binding shares: the particle library binds a material to the image's renderers that name
// it, and forgets them when the bank unbinds the record.
class FxParticleMaterialBinding : public IFxLibrary {
  public:
    void AttachParticleMaterial(void* particleSystem, void* material) override;
    void DetachParticleMaterials(void* particleSystem) override;
};

IFxLibrary& FxLibrary();
// Null restores the stand-in.
void SetFxLibrary(IFxLibrary* library);
