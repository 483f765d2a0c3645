// The spray can ("AOSP", a child of "AOBJ") and the plain usable object ("AUSU"). The can holds gas (its
// gas content, content type 5) and lets it out through the actor's gas jet ("GasGenerator"): the holder
// switches the jet's request with SetSpraying and, each frame he sprays, SprayStep meters one frame of gas
// from the content and keeps the jet's output at full while gas remains, at 0 once it has run out. The
// usable object is an inventory object with no behaviour of its own. Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"

class CGasContent;

class CSprayObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AOSP"
    // The sub-types the scripts name.
    static constexpr int32_t kDisinfecting = 0, kPerfume = 1, kToxic = 2;
    static constexpr int32_t kGasContentType = 5;

    // The inventory object's keys, then "HealingFx".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Not spraying; the jet's request off and, with gas, its output 0.
    void Init() override;
    // The healing effect stopped first.
    void Term() override;
    void Reset() override;
    // The lit state bit mirrors the jet's mode while gas remains.
    void Manage() override;

    // The holder asks for gas (or stops).
    void SetSpraying(bool on);
    // One frame of spraying: false without gas content or once fewer than one unit remains.
    bool SprayStep();
    // The outward spray's frame: true when the spraying jet's gas meets an obstacle (the ground, a body or a
    // character), the point in `point`; an empty can meets nothing. A frame that hits meters its gas here
    // (the holder does not switch the spraying on then).
    bool SprayOutwardHit(Vec4* point);
    // Contents whose volume counter is missing or at 0; false without contents.
    bool IsContentsEmpty() const;

    CGasContent* Gas() const;

    CCarriedFx healingFx;  // "HealingFx"
    bool spraying = false;

  private:
    // One frame of gas from a content that is not empty, at the flow of the jet's mode.
    void ConsumeFrame(CGasContent& gas);
    void StopHealingFx();
};

// "AUSU": the inventory object's operations unchanged.
class CUsableObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AUSU"
};

// Registers "AOSP" and "AUSU". Once, after the inventory objects.
void RegisterSprayObjectClasses();
