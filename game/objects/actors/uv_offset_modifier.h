// Varies the textures of a character's head, body and legs: each part's selector picks a texture offset
// (fixed, or drawn at random) when the modifier is attached to an actor's display, where it rides as a
// render attachment of every instance and rope sub-instance. Owned by its user (creature and screen-effect
// code).
#pragma once

#include <cstdint>

class CActorEntity;
class oxXMBNode;

class CUVOffsetModifier {
  public:
    // "HeadUVOffsetModifier", "BodyUVOffsetModifier", "LegsUVOffsetModifier" (0 each when absent, and for
    // the Empty node); the offsets are cleared.
    void Read(const oxXMBNode& node);
    // Remembers the actor; unless every selector is 0, chooses the offsets and attaches the record. The
    // number of sub-instances it rides on.
    uint32_t Attach(CActorEntity& actor);
    // Removes the record from the remembered actor's display.
    void Detach();

    // The offset a selector picks: 0, 3 random values, or 1 to 3.
    static float OffsetFor(uint32_t selector);

    uint32_t headSelector = 0;
    uint32_t bodySelector = 0;
    uint32_t legsSelector = 0;
    uint32_t useCount = 0;
    float headOffset[2] = {};
    float bodyOffset[2] = {};
    float legsOffset[2] = {};
    CActorEntity* actor = nullptr;

  private:
    bool Selects() const { return headSelector || bodySelector || legsSelector; }
    template <class Visit>
    void ForEachSubInstance(Visit visit);
};
