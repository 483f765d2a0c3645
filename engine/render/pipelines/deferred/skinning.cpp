/*
 * Turns an instance's bone matrices into vertex shader constants. DfrApplyBonePalette finds the
 * skinning words, has DfrBuildBonePalette fill every slot of a local array, and uploads the whole
 * array, so no slot keeps a matrix from an earlier draw.
 */
#include "engine/render/pipelines/deferred/skinning.h"

#include <cstring>

#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/scene/instance.h"

namespace {

constexpr uint32_t kWordsBeforeMatrices = 2;
constexpr uint32_t kWordsPerMatrix = 16;
constexpr uint32_t kFloatsPerSlot = kDfrRegistersPerSlot * 4;

// Floats 0, 5 and 10 are the diagonal of three four-float registers: (1,0,0,0), (0,1,0,0),
// (0,0,1,0).
void IdentitySlot(float* slot) {
    std::memset(slot, 0, sizeof(float) * kFloatsPerSlot);
    slot[0] = slot[5] = slot[10] = 1.0f;
}

}  // namespace

uint32_t DfrBuildBonePalette(const std::vector<uint32_t>* boneMap, const uint32_t* words, uint32_t wordCount,
                             float* rows) {
    // The matrices the words really hold: a count that claims more than the words carry is cut down.
    uint32_t matrices = 0;
    if (words && wordCount >= kWordsBeforeMatrices && words[0] == oxGfxSkinningAttachment::kKind) {
        matrices = words[1];
        // With 40 words, (40 - 2) / 16 leaves 2 whole matrices, so a claimed count of 5 becomes 2.
        // The size check above keeps the subtraction from wrapping.
        const uint32_t held = (wordCount - kWordsBeforeMatrices) / kWordsPerMatrix;
        if (matrices > held) matrices = held;
    }
    uint32_t filled = 0;
    for (uint32_t s = 0; s < kDfrPaletteSlots; ++s) {
        float* slot = rows + s * kFloatsPerSlot;
        uint32_t bone = s;
        // A slot past the map gets the first index out of range, which sends it to the identity
        // branch below.
        if (boneMap) bone = s < boneMap->size() ? (*boneMap)[s] : matrices;
        if (bone >= matrices) {
            IdentitySlot(slot);
            continue;
        }
        float m[kWordsPerMatrix];
        // The words are integers holding float bits, so they are copied, not read through a float
        // pointer. The translation m[12], m[13], m[14] ends up in slot[3], slot[7], slot[11].
        std::memcpy(m, words + kWordsBeforeMatrices + bone * kWordsPerMatrix, sizeof(m));
        // Register k holds column k of the row-major matrix: (m[0][k], m[1][k], m[2][k], m[3][k]).
        for (uint32_t k = 0; k < kDfrRegistersPerSlot; ++k)
            for (uint32_t r = 0; r < 4; ++r)
                slot[k * 4 + r] = m[r * 4 + k];
        ++filled;
    }
    return filled;
}

uint32_t DfrApplyBonePalette(oxGfxPCCachedDevice& cache, const std::vector<uint32_t>* boneMap,
                             const oxGfxInstance* instance) {
    const oxGfxAttachment* attachment =
        instance ? instance->FindAttachment(oxGfxSkinningAttachment::kKind) : nullptr;
    // Stays 0 without an attachment, which makes every slot the identity.
    uint32_t wordCount = 0;
    const uint32_t* words = attachment ? attachment->Words(&wordCount) : nullptr;
    float rows[kDfrPaletteSlots * kFloatsPerSlot];
    const uint32_t filled = DfrBuildBonePalette(boneMap, words, wordCount, rows);
    cache.SetVertexShaderConstants(kDfrBonePaletteRegister, rows, kDfrPaletteSlots * kDfrRegistersPerSlot);
    return filled;
}
