// The path-data families and file names, and the raw-data look-up over the loaded banks: the first bank
// that serves a key wins, its block is taken only at its stored size and check words, and a block whose size
// the bank does not know is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ai/nav/path_data_format.h"
#include "game/ai/pathdata/ai_path_data.h"
#include "game/core/config/game_config.h"

namespace {

// Four characters are cut from the bank's name by count, whatever they are: "zorva.bnk" leaves
// "zorva", "zorva" leaves "z", and "bnk", shorter than four, leaves nothing.
TEST(AiPathDataNames, FileNamesLoseTheBanksLastFourCharacters) {
    char name[kPathDataNameSize];
    ASSERT_TRUE(PathDataFileName("data/", "zorva.bnk", "EPDFHUMAN", ".HPD", name, sizeof(name)));
    EXPECT_STREQ(name, "data/zorvaEPDFHUMAN.HPD");
    ASSERT_TRUE(PathDataFileName("", "zorva", "EPDFRATZ", ".DMS", name, sizeof(name)));
    EXPECT_STREQ(name, "zEPDFRATZ.DMS");
    ASSERT_TRUE(PathDataFileName("", "bnk", "EPDFRATZ", ".DMS", name, sizeof(name)));
    EXPECT_STREQ(name, "EPDFRATZ.DMS");
    const std::string longFolder(500, 'f');
    EXPECT_FALSE(PathDataFileName(longFolder.c_str(), "zorva.bnk", "EPDFHUMAN", ".HPD", name, sizeof(name)));
    // The buffer still held the name of the last good call, so an empty string here shows that a
    // refused call clears it.
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(PathDataFileName(nullptr, "zorva.bnk", "EPDFHUMAN", ".HPD", name, sizeof(name)));
}

TEST(AiPathDataNames, FamiliesAreFoundExactlyAndCategoriesMapToThem) {
    // The look-ups number the families differently. PathDataFamilyIndex counts from 1 and answers
    // 0 for an unknown or null name; FamilyName and CategoryToPathDataFamily count from 0 and use
    // null and -1 for none. So 10 is a family for the first and out of range for FamilyName.
    EXPECT_EQ(PathDataFamilyIndex("EPDFHUMAN"), 1u);
    EXPECT_EQ(PathDataFamilyIndex("epdfhuman"), 0u);
    EXPECT_EQ(PathDataFamilyIndex("EPDFHUGEHUMANZ"), 10u);
    EXPECT_EQ(PathDataFamilyIndex(nullptr), 0u);
    EXPECT_STREQ(FamilyName(6), "EPDFVAMPYRES");
    EXPECT_EQ(FamilyName(10), nullptr);
    EXPECT_EQ(FamilyName(-1), nullptr);
    const int32_t expected[13] = {-1, 0, 0, 7, 6, 1, -1, 0, 0, 0, 8, 9, 0};
    for (int32_t category = 0; category <= 12; ++category)
        EXPECT_EQ(CategoryToPathDataFamily(category), expected[category]) << category;
    EXPECT_EQ(CategoryToPathDataFamily(13), -1);
}

// Banks of records: each bank holds one record per (family, key) it serves.
class FakeBanks final : public IAiPathDataBanks {
  public:
    struct Record {
        int32_t family;
        uint32_t key;
        const void* block;
        bool sizeKnown;
        uint32_t size;
    };
    std::vector<std::vector<Record>> banks;
    int32_t BankCount() const override { return static_cast<int32_t>(banks.size()); }
    // When the bank has the family but not the key, the answer is still true, with the family's
    // first record and that record's own key. The caller has to compare out->key with the key it
    // asked for; the case "record of another key" depends on this. `bank` must be below
    // BankCount().
    bool FindRecord(int32_t bank, int32_t family, uint32_t key, CAiBankPathRecord* out) const override {
        const Record* first = nullptr;
        for (const Record& r : banks[static_cast<size_t>(bank)])
            if (r.family == family) {
                if (!first) first = &r;
                if (r.key == key) first = &r;
            }
        if (!first) return false;
        *out = {first->key, first->block, first->sizeKnown, first->size};
        return true;
    }
    const char* BankName(int32_t) const override { return "bank"; }
    const char* OwnerName(const void*) const override { return "bank"; }
};

class AiRawData : public ::testing::Test {
  protected:
    void SetUp() override {
        SetAiPathDataBanks(&banks);
        g_GameConfig.Debug.UseHPDProductionMode = false;
    }
    // SetAiPathDataBanks was given the address of a fixture member, so it is withdrawn before that
    // member is destroyed.
    void TearDown() override { SetAiPathDataBanks(nullptr); }
    FakeBanks banks;
    CAiPathData data;
};

TEST_F(AiRawData, ABlockIsTakenAtItsSizeAndCheckWordsFromTheFirstBankThatServesIt) {
    const std::vector<uint8_t> item(20, 7);
    const std::vector<uint8_t> good = Kaim::WriteBlock(0xA, 0xB, item);
    const std::vector<uint8_t> other = Kaim::WriteBlock(0xA, 0xB, item);
    const auto size = static_cast<uint32_t>(good.size());
    struct Case {
        const char* what;
        std::vector<std::vector<FakeBanks::Record>> banks;
        uint32_t key, expected, a, b;
        const void* payload;  // null: not found
    };
    // `size` is the whole block, while `expected` is the item alone: 20 bytes, starting 16 bytes
    // into the block. The call below passes family index 1, which meets records of family 0.
    // `other` has the same bytes as `good` at another address, so the payload pointer tells which
    // bank served.
    const Case cases[] = {
        {"served", {{{0, 3, good.data(), true, size}}}, 3, 20, 0xA, 0xB, good.data() + 16},
        {"check A differs", {{{0, 3, good.data(), true, size}}}, 3, 20, 0xC, 0xB, nullptr},
        {"size differs", {{{0, 3, good.data(), true, size + 1}}}, 3, 20, 0xA, 0xB, nullptr},
        {"expected differs", {{{0, 3, good.data(), true, size}}}, 3, 19, 0xA, 0xB, nullptr},
        {"no stored size", {{{0, 3, good.data(), false, 0}}}, 3, 20, 0xA, 0xB, nullptr},
        {"block not loaded", {{{0, 3, nullptr, true, size}}}, 3, 20, 0xA, 0xB, nullptr},
        {"record of another key", {{{0, 4, good.data(), true, size}}}, 3, 20, 0xA, 0xB, nullptr},
        {"another family", {{{1, 3, good.data(), true, size}}}, 3, 20, 0xA, 0xB, nullptr},
        {"first serving bank wins",
         {{{0, 4, good.data(), true, size}},
          {{0, 3, other.data(), true, size}},
          {{0, 3, good.data(), true, size}}},
         3,
         20,
         0xA,
         0xB,
         other.data() + 16},
    };
    for (const Case& c : cases) {
        banks.banks = c.banks;
        // Starts as a non-null pointer, so a refused look-up passes only if it writes null.
        const void* payload = &c;
        EXPECT_EQ(data.GetRawData(1, c.key, c.expected, &payload, c.a, c.b), c.payload != nullptr) << c.what;
        EXPECT_EQ(payload, c.payload) << c.what;
    }
    // A family index outside the table.
    banks.banks = {{{0, 3, good.data(), true, size}}};
    // The index counts from 1 to 10: 0 is what the name look-up gives for an unknown name, and 11
    // is one past the last.
    EXPECT_FALSE(data.GetRawData(0, 3, 20, nullptr, 0xA, 0xB));
    EXPECT_FALSE(data.GetRawData(11, 3, 20, nullptr, 0xA, 0xB));
}

}  // namespace
