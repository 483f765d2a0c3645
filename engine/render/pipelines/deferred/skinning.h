// The bone palette of a skinned G-buffer draw. A skinned primitive's vertices name up to four slots of its
// palette (its bone map), each slot a bone of the instance's skeleton; the game hands over one skinning
// matrix per bone (the instance's "SKNP" attachment). The skinned vertex shader reads, from register
// kDfrBonePaletteRegister, three registers a slot: the first three columns of the bone's matrix (a row
// vector times the matrix is then three dot products with the position).
#pragma once

#include <cstdint>
#include <vector>

class oxGfxInstance;
class oxGfxPCCachedDevice;

inline constexpr uint32_t kDfrBonePaletteRegister = 16;
inline constexpr uint32_t kDfrPaletteSlots = 64;
inline constexpr uint32_t kDfrRegistersPerSlot = 3;

// Fills `rows` (kDfrPaletteSlots * 3 registers of four floats) from the published skinning words (word 0
// the tag, word 1 the matrix count, then 16 floats a matrix): slot s takes bone boneMap[s], or bone s
// without a map. A slot past the map, or naming a bone the words do not hold, is the identity, so a
// vertex that names it keeps its bind position. The number of slots that took a handed matrix.
uint32_t DfrBuildBonePalette(const std::vector<uint32_t>* boneMap, const uint32_t* words, uint32_t wordCount,
                             float* rows);

// Writes the palette of the instance's skinning attachment (the identity palette without one) into the
// vertex constants. The number of slots that took a handed matrix.
uint32_t DfrApplyBonePalette(oxGfxPCCachedDevice& cache, const std::vector<uint32_t>* boneMap,
                             const oxGfxInstance* instance);
