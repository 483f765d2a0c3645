// What the explosion behaviour drives of its explosion. The explosion code provides the explosion: it
// reads one from an "ExplosionDesc" node into the bank's memory, and the behaviour owns it from then on.
#pragma once

#include <cstdint>

class CEntity;
class CResourceBank;
class oxXMBNode;

class CBehaviorExplosion {
  public:
    // State bits: the blast is running, its slots are held.
    static constexpr uint32_t kBlasting = 0x1;
    static constexpr uint32_t kHoldingSlots = 0x2;

    // Resolves the description against the bank and attaches the explosion to its owner.
    virtual void Init(CResourceBank* bank, CEntity* owner) = 0;
    virtual void Explode(int32_t mode) = 0;
    virtual void UpdateBlastWave() = 0;
    virtual uint32_t State() const = 0;
    virtual void ResetSlots() = 0;
    // Stops the explosion, then terms its description.
    virtual void Term() = 0;
    // Releases the description and destroys the explosion in place; the bank keeps the memory.
    virtual void Destroy() = 0;

  protected:
    ~CBehaviorExplosion() = default;
};

using ExplosionReader = CBehaviorExplosion* (*)(CResourceBank* bank, const oxXMBNode& node);
// Installed by the explosion code; without it explosion behaviours have no explosion.
void SetExplosionReader(ExplosionReader reader);
