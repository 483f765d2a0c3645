// Bank file names and the version record.
#include <cstring>

#include "game/resources/banks/bank_file.h"
#include "tests/game/resources/banks/bank_fixture.h"

namespace banktest {
namespace {

// Row 0 puts "__gfx" before the extension, row 1 "__" and the language's code, and row 2 leaves
// the path bare. Compression only turns the extension's last letter into z, and the prefix goes in
// front unchanged.
TEST(BankFileNames, RowsLanguagesPrefixesAndCompression) {
    struct Case {
        const char* prefix;
        const char* path;
        size_t row;
        int32_t language;
        bool compressed;
        const char* name;
    } cases[] = {
        {"", "zorva.bnk", 0, 0, false, "zorva__gfx.bnk"},
        {"", "zorva.bnk", 1, 0, false, "zorva__EN.bnk"},
        {"", "zorva.bnk", 2, 0, false, "zorva.bnk"},
        {"", "zorva.bnk", 0, 0, true, "zorva__gfx.bnz"},
        {"", "zorva.bnk", 1, 0, true, "zorva__EN.bnz"},
        {"", "zorva.bnk", 2, 0, true, "zorva.bnz"},
        {"", "zorva.bnk", 1, 12, false, "zorva__FLASH.bnk"},
        {"DATA\\", "Levels\\c1.bnk", 1, 1, false, "DATA\\Levels\\c1__FR.bnk"},
    };
    for (const Case& c : cases) {
        char name[64];
        ASSERT_TRUE(
            FormatBankFileName(name, sizeof(name), c.prefix, c.path, c.row, c.language, c.compressed));
        EXPECT_STREQ(name, c.name);
    }
    char small[12];
    // "zorva__gfx.bnk" has 14 characters and needs 15 bytes with its terminator, so 12 are too
    // few.
    EXPECT_FALSE(FormatBankFileName(small, sizeof(small), "", "zorva.bnk", 0, 0, false));  // no room
    // "bnk" would fit with room to spare; the refusal comes from the path, which has no dot to
    // split the extension at.
    EXPECT_FALSE(FormatBankFileName(small, sizeof(small), "", "bnk", 2, 0, false));
}

// Build and version are lower bounds, while the first three tag bytes must match exactly. A bank
// id of 0 accepts a record with any id.
TEST(BankVersion, TagBuildVersionAndId) {
    Bytes required = VersionRecord();
    Bytes otherFreeByte = required;
    // Byte 3 is the lowest byte of the tag, since the tag is stored high byte first.
    otherFreeByte[3] = 0x7F;
    struct Case {
        const char* what;
        Bytes record;
        uint64_t bankId;
        bool accepted;
    } cases[] = {
        {"required", required, 0, true},
        {"any fourth tag byte", otherFreeByte, 0, true},
        {"a later build and version", VersionRecord(kRequiredBuild + 1, 2.0f), 0, true},
        {"a build one below", VersionRecord(kRequiredBuild - 1), 0, false},
        {"an older version", VersionRecord(kRequiredBuild, 1.018f), 0, false},
        {"another tag", VersionRecord(kRequiredBuild, 1.019f, kBankId, 0x01040000), 0, false},
        {"the bank's own id", required, kBankId, true},
        {"another bank's id", required, kBankId + 1, false},
        {"too short", Bytes(required.begin(), required.end() - 1), 0, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, because the call writes through the pointer: 0 goes in and
        // the record's id comes out.
        uint64_t id = c.bankId;
        EXPECT_EQ(CheckBankVersion(c.record.data(), static_cast<uint32_t>(c.record.size()), &id), c.accepted)
            << c.what;
        if (c.accepted) {
            // Checked only after acceptance; what the id holds after a refusal is left open.
            EXPECT_EQ(id, kBankId) << c.what;
        }
    }
}

}  // namespace
}  // namespace banktest
