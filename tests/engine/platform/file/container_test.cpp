/*
 * Checks the bank container reader against images assembled byte by byte in memory, so the layout
 * is spelled out here independently of the reader. TestBank collects entries, a name tree and a
 * name-to-entry table, and Build turns them into a header, up to four checksummed sections and the
 * entry data. The tests open such an image, or a damaged copy, and ask for entries by index or
 * path. A path leads through the tree to a name index, then through the name table to an entry. To
 * reach a deeper check, a damaged image needs its checksums recomputed, section first, whole file
 * last.
 */
#include "engine/platform/file/container.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// zlib inverts the register at the end of crc32 and the ~ undoes that, leaving the value before
// the final inversion. With n = 0 crc32 returns 0, so the result is 0xFFFFFFFF.
uint32_t ZlibChecksum(const void* data, size_t n) {
    return ~static_cast<uint32_t>(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

// memcpy is needed because the offset may be unaligned: in SampleBank's image one section prefix
// starts at 223. Nothing checks the range, so b must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}

// Name-tree nodes, with both length escapes.
std::string TreeDir(const std::string& name, uint32_t children) {
    // A directory stores its length as a negative byte, which tells it apart from a file: 8
    // letters give -8, and 200 letters give -128 followed by 72. An empty name would give a zero
    // byte, the one the tests append to end a tree.
    std::string out;
    if (name.size() >= 128) {
        out += static_cast<char>(-128);
        out += static_cast<char>(static_cast<int>(name.size()) - 128);
    } else {
        out += static_cast<char>(-static_cast<int>(name.size()));
    }
    // The child count goes out seven bits at a time, lowest first, with the top bit set while more
    // follow: 300 becomes AC 02. The do loop still writes one byte for a count of 0.
    do {
        uint8_t b = children & 0x7F;
        children >>= 7;
        out += static_cast<char>(children ? b | 0x80 : b);
    } while (children);
    return out + name;
}

std::string TreeFile(const std::string& name) {
    // File lengths are positive, so 127 is the escape: 126 letters need one length byte, 130
    // letters give 127 followed by 3.
    std::string out;
    if (name.size() >= 127) {
        out += static_cast<char>(127);
        out += static_cast<char>(static_cast<int>(name.size()) - 127);
    } else {
        out += static_cast<char>(name.size());
    }
    return out + name;
}

// A bank container written from the format's tables; checksums come from zlib.
struct TestBank {
    struct Entry {
        std::string data;
        uint16_t first = 0;
        uint16_t second = 0;
        uint32_t date = 0;
    };
    std::vector<Entry> entries;
    std::string nameTree;               // the raw stream; empty means no name tree
    std::vector<uint32_t> nameToEntry;  // one element per name
    bool withEntryTable = true;
    bool withCodes = true;
    uint16_t defaultFirst = 0;
    uint16_t defaultSecond = 0;
    uint32_t baseYear = 2000;

    std::vector<uint8_t> Build() const {
        size_t n = entries.size();
        size_t width = n < 256 ? 1 : n < 65536 ? 2 : 4;
        // The entry table has one record more than there are entries; its offset marks where the
        // last entry's data ends. Three entries take 80 bytes.
        std::vector<uint8_t> entryTable(withEntryTable ? 20 * (n + 1) : 0), codeTable(withCodes ? 4 * n : 0);
        std::vector<uint8_t> tree(nameTree.begin(), nameTree.end()), names(nameToEntry.size() * width);
        // Copies the low bytes of each element, which relies on a little-endian host: 299 at width
        // 2 becomes 2B 01.
        for (size_t i = 0; i < nameToEntry.size(); ++i)
            std::memcpy(&names[i * width], &nameToEntry[i], width);
        for (size_t i = 0; i < codeTable.size() / 4; ++i) {
            Put16(codeTable, 4 * i, entries[i].second);
            Put16(codeTable, 4 * i + 2, entries[i].first);
        }

        std::vector<uint8_t> file(72, 0);
        std::memcpy(&file[8], "KNAB", 4);
        struct {
            size_t field;
            std::vector<uint8_t>* data;
        } sections[] = {{48, &entryTable}, {52, &codeTable}, {56, &tree}, {60, &names}};
        std::vector<size_t> sectionAt;
        // This pass only reserves room. The entry table holds data offsets, which are not known
        // until every section has its place, so the contents and checksums are written in the
        // second pass. An empty section is skipped and its header field stays 0.
        for (auto& s : sections) {
            if (s.data->empty()) continue;
            // Must run before the resize, while file.size() is still the prefix position. The
            // first section stores 72, and its data starts at 8 + 72 = 80.
            Put32(file, s.field, static_cast<uint32_t>(file.size()));  // the prefix: data - 8 from offset 8
            sectionAt.push_back(file.size() + 8);
            file.resize(file.size() + 8 + s.data->size());
        }
        // Entry data starts on a 16-byte boundary. SampleBank's sections end at 233, so its
        // entries start at 240, 252 and 259, and the file ends at 266.
        file.resize((file.size() + 15) & ~size_t{15});
        for (size_t i = 0; i <= n; ++i) {
            if (withEntryTable) Put32(entryTable, 20 * i, static_cast<uint32_t>(file.size()));
            // The last round only writes the end offset; going on would read entries[n], which
            // does not exist.
            if (i == n) break;
            if (withEntryTable) {
                Put32(entryTable, 20 * i + 4, static_cast<uint32_t>(entries[i].data.size()));
                Put32(entryTable, 20 * i + 8, entries[i].date);
            }
            file.insert(file.end(), entries[i].data.begin(), entries[i].data.end());
        }
        // k counts the non-empty sections, so it must skip the same ones as the first pass to stay
        // in step with sectionAt.
        size_t k = 0;
        for (auto& s : sections) {
            if (s.data->empty()) continue;
            size_t at = sectionAt[k++];
            Put32(file, at - 8, static_cast<uint32_t>(s.data->size()));
            Put32(file, at - 4, ZlibChecksum(s.data->data(), s.data->size()));
            std::memcpy(&file[at], s.data->data(), s.data->size());
        }
        // The second code comes before the first, as in the records of the code table.
        Put16(file, 20, defaultSecond);
        Put16(file, 22, defaultFirst);
        Put32(file, 40, static_cast<uint32_t>(n));
        Put32(file, 44, baseYear);
        Put32(file, 68, static_cast<uint32_t>(file.size()));
        // Has to come last, because the checksum covers every byte from offset 8 on, including the
        // fields just written.
        Seal(file);
        return file;
    }

    // Recomputes the length and checksum of the guarded area after a change.
    static void Seal(std::vector<uint8_t>& file) {
        // The first eight bytes hold the length and checksum themselves and are left out of both.
        // SampleBank's 266 bytes give a length of 258.
        Put32(file, 0, static_cast<uint32_t>(file.size() - 8));
        Put32(file, 4, ZlibChecksum(file.data() + 8, file.size() - 8));
    }
};

// Three entries; the first two are named Textures\WALL.DDS and Data\readme (no extension). Names are
// stored lower-case in tree form: textures\.dds\wall and data\readme.
TestBank SampleBank() {
    TestBank bank;
    // The packed date holds, from the top bit down, 6 bits of year, 4 of month, 5 of day, 5 of
    // hour, 6 of minute and 6 of second. The year counts from baseYear, so 3 means 2003.
    bank.entries = {
        {"wall texture", 7, 8, (3u << 26) | (12u << 22) | (31u << 17) | (23u << 12) | (59u << 6) | 58u},
        {"read me", 1, 2, 0},
        {"unnamed", 3, 4, 0}};
    // Names are numbered in the order their files appear, so wall is 0 and readme is 1. The
    // extension is a directory level of its own.
    bank.nameTree = TreeDir("textures", 1) + TreeDir(".dds", 1) + TreeFile("wall") + TreeDir("data", 1) +
                    TreeFile("readme") + std::string(1, '\0');
    bank.nameToEntry = {0, 1};
    return bank;
}

TEST(BankChecksum, IsTheComplementOfZlibsCrc32) {
    std::vector<uint8_t> data(1037);
    // A fixed seed makes the bytes the same on every run.
    uint32_t s = 1;
    for (auto& b : data)
        b = static_cast<uint8_t>((s = s * 214013 + 2531011) >> 16);
    for (size_t n : {0, 1, 7, 8, 9, 64, 1037}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(BankChecksum(data.data(), n), ZlibChecksum(data.data(), n));
    }
}

TEST(BankContainer, OpensAndDescribesEntries) {
    std::vector<uint8_t> file = SampleBank().Build();
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    EXPECT_EQ(doc.open, 1);
    EXPECT_EQ(BankEntryCount(doc), 3u);

    oxBankEntryInfo info;
    EntryInfoInitWithNames(&info);
    ASSERT_EQ(BankGetEntryInfo(doc, 0, &info), kBankOk);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(info.firstCode, 7u);
    EXPECT_EQ(info.secondCode, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(EntryInfoData(info)), EntryInfoSize(info)),
              "wall texture");
    EXPECT_EQ(info.storedSize, 12u);
    EXPECT_STREQ(EntryInfoName(info), "textures\\wall.dds");
    EXPECT_STREQ(info.dateText, "31/12/2003 23:59:58");

    // The record still holds entry 0's name here, so the empty name also shows that nothing is
    // left over from the earlier call.
    ASSERT_EQ(BankGetEntryInfo(doc, 2, &info), kBankOk);
    EXPECT_STREQ(EntryInfoName(info), "");  // no name maps to entry 2
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data), info.size), "unnamed");
}

TEST(BankContainer, FindsPathsInTreeForm) {
    std::vector<uint8_t> file = SampleBank().Build();
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    // Case is ignored, and a file name without its directories is enough. A missing or shortened
    // extension, a wrong directory and an empty path all give -1.
    const struct {
        const char* path;
        int32_t entry;
    } cases[] = {
        {"Textures\\WALL.DDS", 0}, {"textures\\wall.dds", 0},
        {"WALL.DDS", 0},  // a tail of the full path
        {"Data\\README", 1},       {"readme", 1},
        {"Textures\\WALL", -1},    {"wall.dd", -1},
        {"Other\\WALL.DDS", -1},   {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BankFindEntry(doc, c.path), c.entry);
    }
    oxBankEntryInfo info;
    EXPECT_EQ(BankGetEntryInfoByPath(doc, "Textures\\WALL.DDS", &info), kBankOk);
    EXPECT_EQ(info.firstCode, 7u);
    EXPECT_EQ(BankGetEntryInfoByPath(doc, "nothing", &info), kBankBadIndex);
    EXPECT_EQ(info.index, -1);
}

TEST(BankContainer, OpenErrors) {
    const std::vector<uint8_t> good = SampleBank().Build();
    auto open = [](std::vector<uint8_t> file) {
        oxBankDocument doc;
        int32_t result = BankOpen(&doc, file.data(), file.size());
        // Checks both directions: the header is null after every failed open and set after a
        // successful one.
        EXPECT_EQ(doc.header == nullptr, result != kBankOk);
        return result;
    };
    // One byte less than the length, checksum and tag need together.
    EXPECT_EQ(open(std::vector<uint8_t>(good.begin(), good.begin() + 11)), kBankBadSize);
    EXPECT_EQ(open(std::vector<uint8_t>(good.begin(), good.end() - 1)), kBankBadSize);

    std::vector<uint8_t> otherOrder = good;
    std::copy_n("BANK", 4, otherOrder.begin() + 8);
    // The checksum is stale as well, since it covers the tag, yet the result names the byte order:
    // the tag decides first.
    EXPECT_EQ(open(otherOrder), kBankOtherByteOrder);
    EXPECT_EQ(BankCheckTag(otherOrder.data(), otherOrder.size()), kBankOtherByteOrder);
    std::vector<uint8_t> badTag = good;
    badTag[9] = 'X';
    EXPECT_EQ(open(badTag), kBankBadTag);

    // One flipped byte of a section: caught by the guarded area's checksum and, once that is
    // recomputed, by the section's own.
    size_t treeAt = 8 + *reinterpret_cast<const uint32_t*>(&good[56]);
    std::vector<uint8_t> flipped = good;
    // This byte is the child count of textures, which changes from 1 to 0.
    flipped[treeAt + 1] ^= 0x01;
    EXPECT_EQ(open(flipped), kBankBadTag);
    TestBank::Seal(flipped);
    EXPECT_EQ(open(flipped), kBankBadTag);

    std::vector<uint8_t> unsupported = good;
    // Without the reseal below, the stale checksum would give kBankBadTag before this field
    // mattered.
    Put16(unsupported, 16, 1);
    TestBank::Seal(unsupported);
    EXPECT_EQ(open(unsupported), kBankUnsupported);

    std::vector<uint8_t> sectionPastEnd = good;
    // The section's prefix would start exactly at the end of the file, leaving no room for its
    // size and checksum.
    Put32(sectionPastEnd, 48, static_cast<uint32_t>(good.size()));
    TestBank::Seal(sectionPastEnd);
    EXPECT_EQ(open(sectionPastEnd), kBankBadSize);
}

TEST(BankContainer, EntryInfoErrorsLeaveTheRecordCleared) {
    std::vector<uint8_t> file = SampleBank().Build();
    oxBankDocument doc;
    oxBankEntryInfo info;
    EXPECT_EQ(BankGetEntryInfo(doc, 0, &info), kBankNotOpen);
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    ASSERT_EQ(BankGetEntryInfo(doc, 1, &info), kBankOk);
    // Index 3 does have a record in the table, but it is the end marker and not an entry.
    EXPECT_EQ(BankGetEntryInfo(doc, 3, &info), kBankBadIndex);
    EXPECT_EQ(info.index, -1);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(BankGetEntryInfo(doc, -1, &info), kBankBadIndex);

    // A file shorter than the header's minimum size.
    Put32(file, 68, static_cast<uint32_t>(file.size() + 1));
    TestBank::Seal(file);
    // The minimum size does not stop the open; it is enforced when an entry is requested. Here the
    // header asks for 267 bytes and the file has 266.
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    EXPECT_EQ(BankGetEntryInfo(doc, 0, &info), kBankBadSize);

    // A failed open leaves no container behind.
    EXPECT_NE(BankOpen(&doc, file.data(), 11), kBankOk);
    EXPECT_EQ(BankEntryCount(doc), 0u);
    EXPECT_EQ(BankGetEntryInfo(doc, 0, &info), kBankNotOpen);
}

TEST(BankContainer, DataOutsideTheFileIsRefused) {
    TestBank bank = SampleBank();
    std::vector<uint8_t> file = bank.Build();
    size_t table = 8 + *reinterpret_cast<const uint32_t*>(&file[48]);
    Put32(file, table + 20 + 4, 0x7FFFFFF0);  // entry 1's size runs past the end
    // The table's own checksum sits four bytes before its data and covers all four records. It
    // must be updated before Seal, which covers it in turn.
    Put32(file, table - 4, ZlibChecksum(&file[table], 20 * 4));
    TestBank::Seal(file);
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    oxBankEntryInfo info;
    // A bad record costs only its own entry: the open succeeds and entry 0 can still be read.
    EXPECT_EQ(BankGetEntryInfo(doc, 1, &info), kBankBadSize);
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(BankGetEntryInfo(doc, 0, &info), kBankOk);
    EXPECT_EQ(info.storedSize, 12u);
}

// A header whose entry count far exceeds its tables: looking an entry's name up stays within the
// name-to-entry table instead of walking four billion elements.
TEST(BankContainer, HugeEntryCountStaysWithinTheTables) {
    std::vector<uint8_t> file = SampleBank().Build();
    Put32(file, 40, 0xFFFFFFF0u);
    TestBank::Seal(file);
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    oxBankEntryInfo info;
    EntryInfoInitWithNames(&info);
    ASSERT_EQ(BankGetEntryInfo(doc, 1, &info), kBankOk);
    EXPECT_STREQ(info.name, "");  // at this count elements are 4 bytes: the 2-byte table holds none
    // Index 100 is below the claimed count, so it is not a bad index, but its record would start
    // at byte 2000 of an 80-byte table.
    EXPECT_EQ(BankGetEntryInfo(doc, 100, &info),
              kBankBadSize);  // no record in the entry table  // no record in the entry table
}

TEST(BankContainer, WithoutCodeTableTheHeaderDefaultsApply) {
    TestBank bank = SampleBank();
    bank.withCodes = false;
    bank.defaultFirst = 0x1234;
    bank.defaultSecond = 0x5678;
    std::vector<uint8_t> file = bank.Build();
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    oxBankEntryInfo info;
    ASSERT_EQ(BankGetEntryInfo(doc, 1, &info), kBankOk);
    EXPECT_EQ(info.firstCode, 0x1234u);
    EXPECT_EQ(info.secondCode, 0x5678u);
}

// 300 entries: the name-to-entry table holds 16-bit elements. Names map to entries in reverse.
TEST(BankContainer, ThreeHundredEntriesUseSixteenBitNameElements) {
    TestBank bank;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "f%03d", i);
        bank.entries.push_back({std::string("data ") + name, 0, 0, 0});
        bank.nameTree += TreeFile(name);
        // Name i maps to entry 299 - i, so name 257 leads to entry 42, whose data was written as
        // "data f042". Mixing up name and entry numbers would show at once.
        bank.nameToEntry.push_back(static_cast<uint32_t>(299 - i));
    }
    bank.nameTree += '\0';
    std::vector<uint8_t> file = bank.Build();
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    EXPECT_EQ(doc.nameToEntry.size, 600u);
    EXPECT_EQ(BankFindEntry(doc, "F000"), 299);
    EXPECT_EQ(BankFindEntry(doc, "f257"), 42);
    oxBankEntryInfo info;
    EntryInfoInitWithNames(&info);
    ASSERT_EQ(BankGetEntryInfo(doc, 42, &info), kBankOk);
    EXPECT_STREQ(info.name, "f257");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data), info.size), "data f042");
}

TEST(BankContainer, LongNamesUseTheLengthEscapes) {
    std::string dir(200, 'd'), file(130, 'f');
    TestBank bank;
    bank.entries = {{"x", 0, 0, 0}};
    // 200 letters are stored as -128, 72 and 130 letters as 127, 3. The joined path has 331
    // characters.
    bank.nameTree = TreeDir(dir, 1) + TreeFile(file) + std::string(1, '\0');
    bank.nameToEntry = {0};
    std::vector<uint8_t> image = bank.Build();
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, image.data(), image.size()), kBankOk);
    EXPECT_EQ(BankFindEntry(doc, (dir + "\\" + file).c_str()), 0);
    char path[kBankPathLength];
    ASSERT_TRUE(BankNameFromIndex(doc.nameTree, 0, path, sizeof(path)));
    EXPECT_EQ(path, dir + "\\" + file);
    EXPECT_FALSE(BankNameFromIndex(doc.nameTree, 0, path, 100));  // does not fit: refused, not cut
}

// Malformed name trees end the walk: no match, no read outside the section.
TEST(BankContainer, MalformedNameTreesFindNothing) {
    // A 32-bit count needs at most five 7-bit groups, so the six-byte one is too long. The escaped
    // length is 127 - 128 = -1. The nested case would need a path of 604 characters.
    const std::string cases[] = {
        TreeDir("textures", 1),  // directory whose child is missing
        std::string(1, static_cast<char>(-9)) + "\xFF\xFF\xFF\xFF\xFF\x01",  // child count too long
        TreeFile("wall").substr(0, 3),                                       // name cut short
        std::string(1, static_cast<char>(127)) + "\x80",                     // escaped length below zero
        [] {                                                                 // 300 nested directories
            std::string t;
            for (int i = 0; i < 300; ++i)
                t += TreeDir("a", 1);
            return t + TreeFile("wall");
        }(),
    };
    for (const std::string& tree : cases) {
        std::vector<uint8_t> bytes(tree.begin(), tree.end());
        bytes.shrink_to_fit();
        // The section is built directly, without BankOpen, so no checksum stands between the
        // damaged tree and the walk.
        oxBankSection section{bytes.data(), static_cast<uint32_t>(bytes.size())};
        EXPECT_EQ(BankFindNameIndex(section, "wall"), -1);
        char path[kBankPathLength];
        EXPECT_FALSE(BankNameFromIndex(section, 0, path, sizeof(path)));
    }
}

TEST(BankDate, UnpacksAndFormats) {
    oxBankDate date;
    // A packed value of 0 keeps month and day at 0; they are not raised to 1.
    UnpackBankDate(0, 2005, &date);
    EXPECT_EQ(date.year, 2005u);
    EXPECT_EQ(date.month, 0u);
    EXPECT_EQ(date.day, 0u);
    char text[kBankDateTextLength];
    FormatDateTime(date, text);
    EXPECT_STREQ(text, "00/00/2005 00:00:00");
    // 63 is the largest year the six bits can hold: 1990 + 63 = 2053. The text puts the day before
    // the month.
    UnpackBankDate((63u << 26) | (5u << 22) | (9u << 17) | (7u << 12) | (8u << 6) | 1u, 1990, &date);
    FormatDateTime(date, text);
    EXPECT_STREQ(text, "09/05/2053 07:08:01");
    // Nothing to compare: the call only has to return when there is no buffer.
    FormatDateTime(date, nullptr);
}

TEST(BankLibrary, RecordAndInit) {
    EXPECT_STREQ(g_oxBank.name, "oxBank");
    EXPECT_EQ(g_oxBank.versionRevision, 5u);
    EXPECT_STREQ(g_oxBank.buildTime, "12:44:00");
    EXPECT_EQ(g_oxBank.Init(), 0u);
    EXPECT_EQ(g_oxBank.state, 1);
    // g_oxBank is global, so Term also returns it to state 0 for whatever runs next in the
    // process.
    g_oxBank.Term();
    EXPECT_EQ(g_oxBank.state, 0);
}

}  // namespace
