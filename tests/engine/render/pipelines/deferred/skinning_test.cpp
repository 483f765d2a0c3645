/*
 * Checks how bone matrices, packed as words behind a two-word header, become the palette of
 * register rows a skinned vertex shader reads. Helpers build the words and then move a point
 * twice, once through the palette rows and once through the source matrix, so the two layouts are
 * compared by result. Further tests feed short, mislabelled or oversized input and expect identity
 * slots. Buffers are often prefilled with -7, a value these palettes do not contain, to reveal
 * floats that were skipped or written past the end.
 */
#include "engine/render/pipelines/deferred/skinning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/scene/instance.h"

namespace {

// Three registers of four floats make 12 floats a slot, so 64 slots take 768.
constexpr uint32_t kSkinSlotFloats = kDfrRegistersPerSlot * 4;

// Row-major matrices as the game hands them over: row 3 the translation, a point a row vector.
struct SkinMatrix {
    float m[16];
};

// The point (1, 0, 0) picks out row 0 plus the translation: with cosine 0.6, sine 0.8 and a move
// of (1, 2, 3) it lands on (1.6, 2, 2.2).
SkinMatrix SkinPlaced(float angleCos, float angleSin, float tx, float ty, float tz) {
    // A turn about y, then a move.
    return {{angleCos, 0, -angleSin, 0, 0, 1, 0, 0, angleSin, 0, angleCos, 0, tx, ty, tz, 1}};
}

// Layout: kind, matrix count, then 16 words a matrix. The count is a separate argument so that a
// test can claim more or fewer matrices than the words hold.
std::vector<uint32_t> SkinWords(const std::vector<SkinMatrix>& matrices, uint32_t claimed) {
    std::vector<uint32_t> words(2 + 16 * matrices.size());
    words[0] = oxGfxSkinningAttachment::kKind;
    words[1] = claimed;
    // Copies the float bits unchanged into the words; a plain assignment would convert the values
    // to integers.
    for (size_t i = 0; i < matrices.size(); ++i)
        std::memcpy(&words[2 + 16 * i], matrices[i].m, sizeof(matrices[i].m));
    return words;
}

// What the skinned vertex shader computes for a slot: three dot products of (x, y, z, 1) with its rows.
void SkinShaderTransform(const float* rows, uint32_t slot, const float p[3], float out[3]) {
    // Row k of a slot holds column k of the bone matrix, with that axis' translation as its fourth
    // float.
    const float* s = rows + slot * kSkinSlotFloats;
    for (int k = 0; k < 3; ++k)
        out[k] = p[0] * s[k * 4] + p[1] * s[k * 4 + 1] + p[2] * s[k * 4 + 2] + s[k * 4 + 3];
}

void SkinRowVectorTransform(const SkinMatrix& m, const float p[3], float out[3]) {
    for (int k = 0; k < 3; ++k)
        out[k] = p[0] * m.m[k] + p[1] * m.m[4 + k] + p[2] * m.m[8 + k] + m.m[12 + k];
}

// Compares bytes, so the match is exact, and even a -0 in place of 0 would fail it.
bool SkinIsIdentitySlot(const float* rows, uint32_t slot) {
    const float* s = rows + slot * kSkinSlotFloats;
    const float identity[kSkinSlotFloats] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    return std::memcmp(s, identity, sizeof(identity)) == 0;
}

}  // namespace

TEST(DeferredSkinning, ASlotMovesAPointAsItsBoneMatrixDoes) {
    const std::vector<SkinMatrix> bones = {SkinPlaced(0.6f, 0.8f, 1, 2, 3),
                                           SkinPlaced(0.0f, 1.0f, -4, 0.5f, 7)};
    const std::vector<uint32_t> words = SkinWords(bones, 2);
    std::vector<float> rows(kDfrPaletteSlots * kSkinSlotFloats);
    // Crosses the bones over: slot 0 takes bone 1 and slot 1 takes bone 0, so ignoring the map
    // would show. Slot 0 should move the point below to (-2, -1, 6.75).
    const std::vector<uint32_t> map = {1, 0};
    EXPECT_EQ(DfrBuildBonePalette(&map, words.data(), static_cast<uint32_t>(words.size()), rows.data()), 2u);
    const float p[3] = {0.25f, -1.5f, 2.0f};
    for (uint32_t slot = 0; slot < 2; ++slot) {
        float got[3], want[3];
        SkinShaderTransform(rows.data(), slot, p, got);
        SkinRowVectorTransform(bones[map[slot]], p, want);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-5f) << "slot " << slot << " axis " << k;
    }
    // `rows` began as zeros, so identity here means the builder wrote the unused slots too.
    for (uint32_t slot = 2; slot < kDfrPaletteSlots; ++slot)
        EXPECT_TRUE(SkinIsIdentitySlot(rows.data(), slot)) << "slot " << slot;
}

TEST(DeferredSkinning, SlotsThatNameNoHandedMatrixKeepTheBindPosition) {
    const std::vector<SkinMatrix> bones = {SkinPlaced(1, 0, 5, 0, 0), SkinPlaced(1, 0, 0, 5, 0),
                                           SkinPlaced(1, 0, 0, 0, 5)};
    // Three matrices are handed over, so index 9 names none: slot 1 becomes identity while slots 0
    // and 2 are filled, which makes the result 2.
    const std::vector<uint32_t> map = {2, 9, 0};
    struct Case {
        const char* what;
        const std::vector<uint32_t>* map;
        std::vector<uint32_t> words;
        uint32_t filled;
        std::vector<uint32_t> identitySlots;
    } cases[] = {
        {"no bone map: slot s is bone s", nullptr, SkinWords(bones, 3), 3, {3, 63}},
        {"a map naming a bone past the matrices", &map, SkinWords(bones, 3), 2, {1, 3, 63}},
        {"a count claiming more than the words hold", nullptr, SkinWords(bones, 40), 3, {3}},
        {"a count below the words held", nullptr, SkinWords(bones, 1), 1, {1, 2}},
        {"a last matrix cut short",
         nullptr,
         [&] {
             std::vector<uint32_t> w = SkinWords(bones, 3);
             // Leaves 48 words, and (48 - 2) / 16 rounds down to 2, so the partial third matrix is
             // dropped.
             w.resize(w.size() - 2);
             return w;
         }(),
         2,
         {2, 3}},
        {"words of another attachment",
         nullptr,
         [&] {
             std::vector<uint32_t> w = SkinWords(bones, 3);
             w[0] = 0x12345678;
             return w;
         }(),
         0,
         {0, 1, 2}},
        {"no words", nullptr, {}, 0, {0, 1, 63}},
    };
    for (const Case& c : cases) {
        std::vector<float> rows(kDfrPaletteSlots * kSkinSlotFloats, -7.0f);
        EXPECT_EQ(DfrBuildBonePalette(c.map, c.words.empty() ? nullptr : c.words.data(),
                                      static_cast<uint32_t>(c.words.size()), rows.data()),
                  c.filled)
            << c.what;
        for (uint32_t slot : c.identitySlots)
            EXPECT_TRUE(SkinIsIdentitySlot(rows.data(), slot)) << c.what << ", slot " << slot;
    }
}

// Hands over 68 bones for 64 slots. The four extra floats at the end of the buffer must keep their
// -7.
TEST(DeferredSkinning, AFullPaletteWritesNoFloatPastItsLastSlot) {
    std::vector<SkinMatrix> bones;
    for (uint32_t b = 0; b < kDfrPaletteSlots + 4; ++b)
        bones.push_back(SkinPlaced(1, 0, static_cast<float>(b), 0, 0));
    const std::vector<uint32_t> words = SkinWords(bones, static_cast<uint32_t>(bones.size()));
    std::vector<float> rows(kDfrPaletteSlots * kSkinSlotFloats + 4, -7.0f);
    EXPECT_EQ(DfrBuildBonePalette(nullptr, words.data(), static_cast<uint32_t>(words.size()), rows.data()),
              kDfrPaletteSlots);
    // The last slot moves a point by its bone's 63 along x.
    const float origin[3] = {0, 0, 0};
    float moved[3];
    SkinShaderTransform(rows.data(), kDfrPaletteSlots - 1, origin, moved);
    EXPECT_FLOAT_EQ(moved[0], static_cast<float>(kDfrPaletteSlots - 1));
    for (uint32_t i = kDfrPaletteSlots * kSkinSlotFloats; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], -7.0f) << i;
}

TEST(DeferredSkinning, ThePaletteFillsEveryRegisterItOwnsAndNoMore) {
    // 64 slots of three registers from register 16: the skinned shader's c16 .. c207.
    EXPECT_EQ(kDfrBonePaletteRegister + kDfrPaletteSlots * kDfrRegistersPerSlot, 208u);
    std::vector<float> rows(kDfrPaletteSlots * kSkinSlotFloats + 4, -7.0f);
    // With no words at all the whole palette becomes identity, which holds just 0 and 1, so a
    // remaining -7 marks a float that was not written.
    DfrBuildBonePalette(nullptr, nullptr, 0, rows.data());
    for (uint32_t i = 0; i < kDfrPaletteSlots * kSkinSlotFloats; ++i)
        EXPECT_NE(rows[i], -7.0f) << i;
    for (uint32_t i = kDfrPaletteSlots * kSkinSlotFloats; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], -7.0f) << i;
}
