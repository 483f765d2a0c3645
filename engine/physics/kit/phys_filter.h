// The one collision filter of the physics world: a 32 x 32 layer matrix and one decision rule on two
// 32-bit filter words.
//
// Filter word: bits 0-4 layer (31 collides with nothing), 5-9 and 10-18 sub-system fields, 19-21 a group
// code (0 none, 7 never with an equal remainder, 1-6 not with the same code), 22-29 the primary group of
// a pure-dynamics body, 30 on a list child: take the owner's word, 31 collides with nothing.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"

constexpr uint32_t kPhysLayerMask = 0x1F;
constexpr uint32_t kPhysLayerNone = 31;
constexpr uint32_t kPhysFilterUseOwner = 1u << 30;
constexpr uint32_t kPhysFilterNothing = 1u << 31;

// The script names of the collision layers (value = index).
constexpr int kPhysLayerNameCount = 27;
extern const char* const kPhysLayerNames[kPhysLayerNameCount];

class oxPhysBaseCollisionFilter : public kit::CollisionFilter {
  public:
    // Layer 0 collides with every layer and every layer with itself; no two other layers collide.
    oxPhysBaseCollisionFilter();

    // Entries [row][j] and [j][row] both get byte j for the 28 layers j = 0..27 the game names (the matrix
    // stays symmetric); the entries of layers 28 to 31 keep what they had.
    static constexpr uint32_t kLayerRowSize = 28;
    void SetLayerRow(uint32_t row, const uint8_t bytes[kLayerRowSize]);
    uint8_t Entry(uint32_t a, uint32_t b) const { return matrix_[a & 31][b & 31]; }

    // The decision on two filter words.
    bool IsCollisionEnabled(uint32_t a, uint32_t b) const;

    bool IsCollisionEnabled(const kit::WorldObject& a, const kit::WorldObject& b) const override;
    bool IsCollisionEnabled(const kit::WorldObject& a, const kit::Shape& collection, uint32_t childKey,
                            const kit::WorldObject& b) const override;
    bool IsRayEnabled(uint32_t rayFilterInfo, const kit::Shape& collection, uint32_t childKey) const override;
    bool IsRayEnabled(uint32_t rayFilterInfo, const kit::WorldObject& object) const override;

  private:
    uint8_t matrix_[32][32];
};

// Writes a layer into a body's filter word; a list shape's children without the owner mark get it in
// their own words instead, and the body's word changes only when some child takes the owner's word (or the
// body has no list shape).
void SetCollidableLayer(uint32_t layer, kit::WorldObject& object);
