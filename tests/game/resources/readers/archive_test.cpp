/*
 * Checks how archives are mounted, searched and read, using index and data files written to a
 * temporary directory. FatImage builds an index by hand, with name hashes and file records in
 * matching order, and the manager loads it next to the data file of the same name. A lookup hashes
 * the name and gives back an archive, an offset and a size, which the tests then pass to that
 * archive's Read. The compressed banks switch changes the size a lookup reports, so the fixture
 * turns it off around each test.
 */
#include "game/resources/readers/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/strings/name_hash.h"
#include "engine/platform/xmb/xmb_test_image.h"
#include "game/core/config/game_config.h"
#include "game/core/config/ini_file.h"
#include "game/resources/readers/compressed_file.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zorva::test::XmbTestImage;

struct Archived {
    std::string name;  // normalised: upper case, forward slashes
    uint64_t decompressedSize, paddedSize, offset;
};

// An index tree written from the format: "Hashcodes" (sorted) and "Files" records in the same order.
std::string FatImage(const std::vector<Archived>& files, bool hashesAsUInt32 = false) {
    std::vector<std::pair<uint64_t, const Archived*>> sorted;
    for (const auto& f : files) {
        sorted.emplace_back(HashNameCrc64(f.name.data(), static_cast<int32_t>(f.name.size()), false), &f);
    }
    // Pairs sort by hash first, and the pointer carries the record along, so both arrays are
    // written from one order.
    std::sort(sorted.begin(), sorted.end());
    XmbTestImage x(false);
    uint32_t u64 = x.Descriptor(kXmbUInt64, 8, "UINT64"), u32 = x.Descriptor(kXmbUInt32, 4, "UINT32");
    uint32_t record = x.Descriptor(kXmbObject, 24, "BigFileRecord",
                                   {{"DecompressionSize", u64}, {"PaddedSize", u64}, {"Offset", u64}});
    uint32_t count = static_cast<uint32_t>(files.size());
    x.U32(count);
    // The array's position is not known yet, so a 0 is written here and patched once the hashes
    // begin.
    uint32_t hashes = x.U32(0);
    x.U32(count);
    uint32_t records = x.U32(0);
    x.Patch32(hashes, x.Here());
    for (const auto& [hash, file] : sorted) {
        if (hashesAsUInt32) {
            // Only the low 32 bits are kept, and the descriptor below declares the same type, so
            // the index agrees with itself and differs only in its element type.
            x.U32(static_cast<uint32_t>(hash));
        } else {
            x.U64(hash);
        }
    }
    x.Patch32(records, x.Here());
    for (const auto& [hash, file] : sorted) {
        x.U64(file->decompressedSize);
        x.U64(file->paddedSize);
        x.U64(file->offset);
    }
    // Sixteen bytes hold two arrays, each a 32-bit count followed by a 32-bit position.
    uint32_t root = x.Descriptor(kXmbObject, 16, "BigFile",
                                 {{"Hashcodes", hashesAsUInt32 ? u32 : u64, true}, {"Files", record, true}});
    Bytes image = x.Finish("BigFile", root);
    return std::string(image.begin(), image.end());
}

class Archives : public ::testing::Test {
  protected:
    void SetUp() override { g_GameConfig.Banks.CompressedBanks = false; }
    void TearDown() override {
        manager.Term();
        g_GameConfig.Banks.CompressedBanks = false;
    }
    std::string Dir() const { return dir.Path().string() + "/"; }

    zorva::test::TempDir dir;
    CBigFileManager manager;
};

TEST_F(Archives, NamesAreNormalisedBeforeTheyAreHashed) {
    // The three numbers differ, so a mixed-up field would show; 4096 + 2048 gives the 6144 bytes
    // of the data file.
    dir.Write("first.fat", FatImage({{"DATA/BANK.BNK", 100, 2048, 4096}, {"OTHER.BNK", 1, 2048, 0}}));
    dir.Write("first.big", std::string(6144, 'x'));
    const char* names[] = {"first"};
    manager.Init(Dir().c_str(), names, 1);
    for (const char* name : {"Data\\Bank.bnk", "DATA/BANK.BNK", "data\\bank.bnk", "data/bank.bnk"}) {
        SCOPED_TRACE(name);
        CBigFileEntry entry;
        ASSERT_TRUE(manager.FindFile(name, &entry));
        EXPECT_EQ(entry.archive, manager.Head());
        EXPECT_EQ(entry.size, 2048u);
        EXPECT_EQ(entry.offset, 4096u);
    }
    CBigFileEntry entry;
    EXPECT_FALSE(manager.FindFile("data\\bank.bnz", &entry));
    EXPECT_FALSE(manager.FindFile("", &entry));

    // With compressed banks the size is the decompressed size.
    g_GameConfig.Banks.CompressedBanks = true;
    ASSERT_TRUE(manager.FindFile("data\\bank.bnk", &entry));
    EXPECT_EQ(entry.size, 100u);
}

TEST_F(Archives, TheFirstArchiveAddedWins) {
    dir.Write("a.fat", FatImage({{"SHARED.BNK", 1, 2048, 0}}));
    dir.Write("b.fat", FatImage({{"SHARED.BNK", 2, 4096, 2048}, {"ONLY_B.BNK", 3, 2048, 0}}));
    // The order of this list decides the order of the search; SHARED.BNK is in both a and b, with
    // different sizes.
    const char* names[] = {"missing", "a", "b"};
    manager.Init(Dir().c_str(), names, 3);
    CBigFileEntry entry;
    ASSERT_TRUE(manager.FindFile("shared.bnk", &entry));
    EXPECT_STREQ(entry.archive->Name(), "a");
    ASSERT_TRUE(manager.FindFile("only_b.bnk", &entry));
    EXPECT_STREQ(entry.archive->Name(), "b");

    // An archive whose files are missing stays in the list, knowing nothing and reading nothing.
    EXPECT_STREQ(manager.Head()->Name(), "missing");
    EXPECT_EQ(manager.Head()->HashCount(), 0u);
    Bytes buffer(16);
    EXPECT_FALSE(manager.Head()->Read(buffer.data(), 0, buffer.size()));
    EXPECT_FALSE(entry.archive->Read(buffer.data(), 0, buffer.size()));  // b.big does not exist
}

// The archives of CONF.INI's [Banks] AddBigFile values, in file order; none when the loaded file names
// none; the three default archives without a configuration file.
TEST(ArchiveConfiguration, TheConfigurationNamesTheArchives) {
    auto mounted = [](const char* text) {
        CIniFile ini;
        if (text) ini.LoadFromMemory(text, uint32_t(std::strlen(text)));
        CBigFileManager manager;
        manager.InitFromConfiguration(ini, "");
        std::vector<std::string> names;
        for (CBigFile* a = manager.Head(); a; a = a->next)
            names.push_back(a->Name());
        return names;
    };
    // Names from the configuration come out in upper case, while the default names keep their
    // lower case.
    EXPECT_EQ(mounted("[Banks]\r\nAddBigFile = \"zorva_b\"\r\nAddBigFile = \"extra\"\r\n"),
              (std::vector<std::string>{"ZORVA_B", "EXTRA"}));
    EXPECT_EQ(mounted("[Banks]\r\nLoadBank = \"zorva.bnk\"\r\n"), std::vector<std::string>{});
    EXPECT_EQ(mounted(nullptr),
              (std::vector<std::string>{"zorva_compressed_a", "zorva_compressed_b", "zorva_compressed_c"}));
}

// Only the game's manager is in the manager table (slot 1); the tools' own managers stay out of it.
TEST(ArchiveConfiguration, TheGamesManagerTakesSlotOne) {
    EXPECT_EQ(g_ManagerTable[CBigFileManager::kManagerId], &g_BigFileManager);
    { CBigFileManager local; }
    // A second manager has been made and destroyed by now, and neither step may touch the slot.
    EXPECT_EQ(g_ManagerTable[CBigFileManager::kManagerId], &g_BigFileManager);
}

TEST_F(Archives, AnIndexWhoseHashesAreNotUInt64IsNotUsed) {
    dir.Write("odd.fat", FatImage({{"A.BNK", 1, 2048, 0}}, true));
    dir.Write("junk.fat", "not a data tree");
    const char* names[] = {"odd", "junk"};
    manager.Init(Dir().c_str(), names, 2);
    // Both archives stay in the list, each with no hashes, so a lookup finds nothing in them.
    EXPECT_EQ(manager.Head()->HashCount(), 0u);
    EXPECT_EQ(manager.Head()->next->HashCount(), 0u);
    CBigFileEntry entry;
    EXPECT_FALSE(manager.FindFile("a.bnk", &entry));
}

TEST(ArchiveReads, PieceSize) {
    // From 0x3200000 bytes (50 MiB) the piece is 5 MiB; one byte less drops it to 1 MiB.
    EXPECT_EQ(ArchiveReadPieceSize(0x3200000), 0x500000u);
    EXPECT_EQ(ArchiveReadPieceSize(0x31FFFFF), 0x100000u);
    EXPECT_EQ(ArchiveReadPieceSize(1), 0x100000u);
    // A size of 2^32 would become 0 if cut to 32 bits and would then get the small piece.
    EXPECT_EQ(ArchiveReadPieceSize(0x100000000ull), 0x500000u);
}

TEST_F(Archives, ReadsPlainAndCompressedFiles) {
    // A file of two and a half pieces, stored plain at 2048, and the same file compressed at its end.
    Bytes data(0x280000);
    uint32_t s = 9;
    // The seed is fixed, so the data is the same on each run, and the remainder by 7 limits the
    // bytes to 0 to 6, which lets them compress.
    for (auto& b : data)
        b = static_cast<uint8_t>(((s = s * 214013 + 2531011) >> 16) % 7);
    RegisterCodecTasks();
    oxLZOCodecPC codec;
    ASSERT_TRUE(codec.Init());
    MemoryResourceFile source(data), compressed;
    // Blocks of 0x10000 go into groups of at most 0x40000; the 0x280000 bytes make 40 blocks.
    ASSERT_TRUE(codec.CompressFileGrouped(source, compressed, 0x10000, 0x40000));
    std::string big(2048, '\0');
    big.append(data.begin(), data.end());
    // This is 2048 + 0x280000 = 2623488, right behind the plain copy.
    uint64_t compressedAt = big.size();
    big.append(compressed.Bytes().begin(), compressed.Bytes().end());
    dir.Write("data.big", big);
    dir.Write("data.fat", FatImage({{"PLAIN.BNK", data.size(), data.size(), 2048},
                                    {"PACKED.BNZ", data.size(), compressed.Bytes().size(), compressedAt}}));
    const char* names[] = {"data"};
    manager.Init(Dir().c_str(), names, 1);

    CBigFileEntry entry;
    ASSERT_TRUE(manager.FindFile("plain.bnk", &entry));
    Bytes out(entry.size);
    ASSERT_TRUE(entry.archive->Read(out.data(), entry.offset, entry.size));
    EXPECT_EQ(out, data);
    EXPECT_FALSE(manager.IsBusy());

    g_GameConfig.Banks.CompressedBanks = true;
    // The entry's size is now the decompressed one, equal to the plain file's, so the same buffer
    // fits.
    ASSERT_TRUE(manager.FindFile("packed.bnz", &entry));
    EXPECT_FALSE(entry.archive->Read(out.data(), entry.offset, entry.size));  // no bank codec yet
    manager.SetBankCodec(&codec);
    // The buffer still holds the right bytes from the plain read, so it is overwritten with a
    // value the data cannot contain; otherwise a read that wrote nothing would pass.
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_TRUE(entry.archive->Read(out.data(), entry.offset, entry.size));
    EXPECT_EQ(out, data);
}

}  // namespace
