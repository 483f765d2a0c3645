#include "game/objects/hashes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(NameHashes, WorkedValues) {
    struct Case {
        const char* text;
        uint64_t name64, string;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 0x0000000300636261, 0x0000000000434241},
        {"Root", 0x00000004746F6F52, 0x00000000544F4F52},
        {"ROOT", 0x00000004544F4F52, 0x00000000544F4F52},
        {"PELVIS", 0x00000006564C9899, 0x00005349564C4550},
        {"LINK_hand_L", 0x0000000BB9FB100F, 0x4E41485F4B9AA890},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashName64(c.text), c.name64) << c.text;
        EXPECT_EQ(HashString(c.text), c.string) << c.text;
    }
}

TEST(NameHashes, StringHashFoldsLanesWithoutCarryAndKeepsHighBytes) {
    // Eight characters fill every lane once; the ninth adds into lane 0 without a carry into lane 1.
    EXPECT_EQ(HashString("ABCDEFGH"), 0x4847464544434241u);
    EXPECT_EQ(HashString("ABCDEFGH\xC0"), 0x4847464544434201u);
    // Bytes from 128 up are added as they are; only a-z are upper-cased.
    EXPECT_EQ(HashString("\xE9z"), 0x5AE9u);
    EXPECT_EQ(HashStringUpper64("abc", 2), 0x4241u);
    EXPECT_EQ(HashStringUpper64("abc", 0), 0u);
    EXPECT_EQ(HashStringUpper64("abc", -1), 0u);
    // Anagrams at the same lanes collide by construction.
    EXPECT_EQ(HashString("abcdefghX"), HashString("Xbcdefgha"));
}

TEST(ClassCodes, FirstCharacterIsTheMostSignificantAndSpacesAreZero) {
    EXPECT_EQ(MakeClassCode("AHRO"), 0x4148524Fu);
    EXPECT_EQ(MakeClassCode("AB  "), 0x41420000u);
    static_assert(MakeClassCode("_ENT") == 0x5F454E54u);
    uint32_t code = MakeClassCode("EHIT");
    EXPECT_EQ(std::memcmp(&code, "TIHE", 4), 0);  // as the code lies in memory
}

// Keys whose high words order them differently from their low words, sorted and found over 31 records
// (scanned) and 32 records (halved).
TEST(KeyRecords, SortedRecordsAreFoundByScanAndByHalving) {
    for (uint32_t count : {31u, 32u, 100u}) {
        std::vector<CKeyRecord64> records;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t shuffled = (i * 17 + 5) % count;
            records.push_back({uint64_t{shuffled} << 32 | (0xFFFFFFFFu - shuffled), {i, 0}});
        }
        SortRecordsByKey64(records.data(), count);
        for (uint32_t i = 1; i < count; ++i)
            ASSERT_LT(records[i - 1].key, records[i].key);
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t key = uint64_t{i} << 32 | (0xFFFFFFFFu - i);
            CKeyRecord64* found = FindRecordByKey64(records.data(), count, key);
            ASSERT_NE(found, nullptr) << count << " " << i;
            EXPECT_EQ(found->key, key);
        }
        EXPECT_EQ(FindRecordByKey64(records.data(), count, uint64_t{1} << 32), nullptr);
        EXPECT_EQ(FindRecordByKey64(records.data(), count, ~uint64_t{0}), nullptr);
    }
    EXPECT_EQ(FindRecordByKey64(nullptr, 0, 0), nullptr);
}

TEST(KeyRecords, RepeatedKeysGiveTheFirstWhenScannedAndTheLastWhenHalved) {
    for (uint32_t count : {31u, 32u}) {
        std::vector<CKeyRecord64> records(count);
        for (uint32_t i = 0; i < count; ++i)
            records[i] = {i < 10 ? 5u : 9u + i, {i, 0}};
        CKeyRecord64* found = FindRecordByKey64(records.data(), count, 5);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->user[0], count < 32 ? 0u : 9u);
    }
}

TEST(Hashes, LanesWrapAndLengthSitsAboveTheNameLanes) {
    // Upper-cased bytes added into lanes 0-7: "ab" + 8 more characters wrap into lanes 0 and 1.
    EXPECT_EQ(HashStringUpper64("ab", 2), 0x4241u);
    EXPECT_EQ(HashStringUpper64("abcdefghij", 10), HashStringUpper64("ABCDEFGHIJ", 10));
    EXPECT_EQ(HashStringUpper64("abcdefghij", 10) & 0xFFFF, uint64_t{'A' + 'I'} | uint64_t{'B' + 'J'} << 8);
    // Four lanes and the length above them; the clip root bone ids.
    EXPECT_EQ(HashName64("Root"), 0x00000004746F6F52ull);
    EXPECT_EQ(static_cast<uint32_t>(HashName64("abcde")), static_cast<uint32_t>(0x64636261u + 'e'));
}

}  // namespace
