#include "game/resources/readers/compressed_file.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/jobs/framework.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memlib.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Be32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint64_t Be64(const Bytes& b, size_t at) {
    return uint64_t{Be32(b, at)} << 32 | Be32(b, at + 4);
}
uint64_t RoundUp(uint64_t v, uint64_t m) {
    return (v + m - 1) / m * m;
}

Bytes NoiseBytes(size_t n, uint32_t seed) {
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>((seed = seed * 214013 + 2531011) >> 16);
    return out;
}

// Compressible text, a stretch of noise (stored raw) and zeros; 4.5 blocks of 4 KiB.
Bytes Mixed() {
    Bytes out;
    for (int i = 0; out.size() < 8192; ++i) {
        std::string word = "word" + std::to_string(i % 50) + " ";
        out.insert(out.end(), word.begin(), word.end());
    }
    out.resize(8192);
    Bytes noise = NoiseBytes(4096, 3);
    out.insert(out.end(), noise.begin(), noise.end());
    out.resize(4096 * 4 + 2048, 0);
    return out;
}

constexpr uint32_t kBlock = 4096;

std::unique_ptr<oxFileCompressedFileFormat> MakeCodec(bool lzo) {
    RegisterCodecTasks();
    std::unique_ptr<oxFileCompressedFileFormat> codec;
    if (lzo) {
        codec = std::make_unique<oxLZOCodecPC>();
    } else {
        codec = std::make_unique<oxLZ77CodecPC>();
    }
    EXPECT_TRUE(codec->Init());
    return codec;
}

// Writes `data` as a compressed file of the given version (group limit 3 blocks for version 2).
Bytes CompressBytes(oxFileCompressedFileFormat& codec, const Bytes& data, int version) {
    MemoryResourceFile source(data), destination;
    bool ok = version == 1 ? codec.CompressFile(source, destination, kBlock)
                           : codec.CompressFileGrouped(source, destination, kBlock, 3 * kBlock);
    EXPECT_TRUE(ok);
    return destination.Bytes();
}

struct Format {
    bool lzo;
    int version;
};

class CompressedFile : public ::testing::TestWithParam<Format> {};

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedFile,
                         ::testing::Values(Format{false, 1}, Format{false, 2}, Format{true, 1},
                                           Format{true, 2}),
                         [](const auto& info) {
                             return std::string(info.param.lzo ? "LZO" : "LZ77") + "v" +
                                    std::to_string(info.param.version);
                         });

// The header, table, block padding and grouping of the written file, read back by hand.
TEST_P(CompressedFile, LayoutFollowsTheFormat) {
    auto codec = MakeCodec(GetParam().lzo);
    const Bytes data = Mixed();
    const Bytes file = CompressBytes(*codec, data, GetParam().version);
    const uint32_t blocks = 5;
    const uint64_t first = RoundUp(0x800 + 4 * blocks, 2048);
    EXPECT_EQ(Be32(file, 0), 0u);
    EXPECT_EQ(Be32(file, 4), static_cast<uint32_t>(GetParam().version));
    EXPECT_EQ(Be32(file, 12), 1u);
    EXPECT_EQ(Be32(file, 16), kBlock);
    EXPECT_EQ(Be32(file, 20), 0x800u);
    EXPECT_EQ(Be32(file, 24), first);
    EXPECT_EQ(Be64(file, 32), data.size());
    EXPECT_EQ(Be64(file, 40), file.size() - first);
    EXPECT_EQ(Be32(file, 48), GetParam().version == 2 ? 3 * kBlock : 0u);

    // Block 2 is noise: stored raw, with the block size as its stored size.
    EXPECT_EQ(Be32(file, 0x800 + 8), kBlock);
    uint64_t at = first, held = 0;
    for (uint32_t k = 0; k < blocks; ++k) {
        uint32_t stored = Be32(file, 0x800 + 4 * k);
        ASSERT_GT(stored, 0u);
        ASSERT_LE(stored, kBlock);
        uint64_t padded = RoundUp(stored, 16);
        if (GetParam().version == 2 && held + padded > 3 * kBlock) {
            at += RoundUp(held, 2048) - held;  // groups end on a 2048-byte boundary
            held = 0;
        }
        if (stored == kBlock) {
            EXPECT_TRUE(
                std::equal(data.begin() + k * kBlock, data.begin() + k * kBlock + 2048, file.begin() + at));
        }
        at += padded;
        held += padded;
    }
    EXPECT_EQ(GetParam().version == 2 ? RoundUp(at - first, 2048) : at - first, file.size() - first);
}

TEST_P(CompressedFile, RoundTripsInPlaceAndStreamed) {
    auto codec = MakeCodec(GetParam().lzo);
    const Bytes data = Mixed();
    MemoryResourceFile file(CompressBytes(*codec, data, GetParam().version));
    oxCompressedFileHeader h;
    ASSERT_TRUE(oxFileCompressedFileFormat::ReadHeader(file, 0, &h));
    EXPECT_EQ(h.BlockCount(), 5u);
    EXPECT_EQ(h.InPlaceBufferSize(), 6u * kBlock + 0x800);

    Bytes inPlace(h.InPlaceBufferSize());
    ASSERT_TRUE(codec->DecompressTo(file, 0, inPlace.data(), inPlace.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), inPlace.begin()));
    EXPECT_TRUE(std::all_of(inPlace.begin() + static_cast<std::ptrdiff_t>(data.size()),
                            inPlace.begin() + 5 * kBlock, [](uint8_t b) { return b == 0; }));

    // Streamed into a buffer of exactly the data's size: the padding of the last block is dropped.
    Bytes streamed(data.size());
    ASSERT_TRUE(codec->DecompressStreamed(file, 0, kCompressedPieceSize, streamed.data(), streamed.size()));
    EXPECT_EQ(streamed, data);
    // A piece of one block reads block by block.
    std::fill(streamed.begin(), streamed.end(), 0xEE);
    ASSERT_TRUE(codec->DecompressStreamed(file, 0, kBlock, streamed.data(), streamed.size()));
    EXPECT_EQ(streamed, data);

    EXPECT_FALSE(codec->DecompressTo(file, 0, inPlace.data(), 5 * kBlock));  // no room for the extra block
    EXPECT_FALSE(codec->DecompressStreamed(file, 0, kCompressedPieceSize, streamed.data(), data.size() - 1));
}

TEST_P(CompressedFile, LoadsFromAFileAtAnOffset) {
    auto codec = MakeCodec(GetParam().lzo);
    const Bytes data = Mixed();
    Bytes file(4096, 0xAB);
    Bytes compressed = CompressBytes(*codec, data, GetParam().version);
    file.insert(file.end(), compressed.begin(), compressed.end());
    MemoryResourceFile archive(file);
    Bytes out(data.size());
    ASSERT_TRUE(codec->DecompressStreamed(archive, 4096, kCompressedPieceSize, out.data(), out.size()));
    EXPECT_EQ(out, data);

    zorva::test::TempDir dir;
    std::string path = dir.Write(std::string("bank") + codec->GetExtension(),
                                 std::string(compressed.begin(), compressed.end()));
    uint64_t size = 0;
    void* loaded = codec->LoadFile(path.c_str(), &size);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(std::memcmp(loaded, data.data(), data.size()), 0);
    MemFree(loaded);
    EXPECT_EQ(codec->LoadFile((dir / "missing").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_P(CompressedFile, EmptySourceRoundTrips) {
    auto codec = MakeCodec(GetParam().lzo);
    Bytes file = CompressBytes(*codec, {}, GetParam().version);
    EXPECT_EQ(file.size(), 0x800u);
    zorva::test::TempDir dir;
    std::string path = dir.Write("empty", std::string(file.begin(), file.end()));
    uint64_t size = 1;
    void* loaded = codec->LoadFile(path.c_str(), &size);
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(size, 0u);
    MemFree(loaded);
}

TEST_P(CompressedFile, CancelStopsAfterTheCurrentGroup) {
    auto codec = MakeCodec(GetParam().lzo);
    const Bytes data = Mixed();
    MemoryResourceFile file(CompressBytes(*codec, data, GetParam().version));
    std::atomic<bool> cancel{true};
    codec->SetCancelRequest(&cancel);
    Bytes out(data.size(), 0xEE);
    EXPECT_TRUE(codec->DecompressStreamed(file, 0, kBlock, out.data(), out.size()));
    // The first group (as many blocks as one piece holds) is decoded, the last block is not.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + kBlock, out.begin()));
    EXPECT_EQ(out.back(), 0xEE);
    codec->SetCancelRequest(nullptr);
}

// A block that decodes to less than the block size fails the load; so do broken headers and tables.
TEST(CompressedFileErrors, DamagedFilesFail) {
    RegisterCodecTasks();
    oxLZ77CodecPC codec;
    ASSERT_TRUE(codec.Init());
    const Bytes data = Mixed();
    const Bytes good = CompressBytes(codec, data, 1);
    auto fails = [&](const Bytes& file) {
        MemoryResourceFile f(file);
        Bytes out(8 * kBlock);
        return !codec.DecompressStreamed(f, 0, kCompressedPieceSize, out.data(), out.size()) &&
               !codec.DecompressTo(f, 0, out.data(), out.size());
    };
    ASSERT_FALSE(fails(good));

    Bytes shortBlock = good;  // block 0 becomes a stream of 10 literals
    shortBlock[0x800 + 3] = 11;
    shortBlock[0x800 + 2] = 0;
    for (int i = 0; i < 11; ++i)
        shortBlock[Be32(good, 24) + i] = static_cast<uint8_t>(i == 0 ? 0xFF : i);
    EXPECT_TRUE(fails(shortBlock));

    auto patched = [&](size_t at, uint32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        return b;
    };
    EXPECT_TRUE(fails(patched(4, 3)));                   // unknown version
    EXPECT_TRUE(fails(patched(16, 4000)));               // block size not a multiple of 16
    EXPECT_TRUE(fails(patched(16, 0x80000)));            // block larger than a streamed piece
    EXPECT_TRUE(fails(patched(24, 0x7FFFFFFF)));         // first block past the end of the file
    EXPECT_TRUE(fails(patched(0x800 + 4, kBlock + 1)));  // stored size above the block size
    EXPECT_TRUE(fails(patched(0x800 + 4, 0)));
    EXPECT_TRUE(fails(Bytes(good.begin(), good.end() - 16)));  // last block cut short
    EXPECT_TRUE(fails(Bytes(good.begin(), good.begin() + 40)));

    // A size within one block of 2^64 counts 2^48 blocks, not the few a wrapped sum gives: no header.
    Bytes huge = patched(32, 0xFFFFFFFF);
    for (int i = 0; i < 4; ++i)
        huge[36 + i] = 0xFF;
    EXPECT_TRUE(fails(huge));
    MemoryResourceFile hugeFile(huge);
    oxCompressedFileHeader header;
    EXPECT_FALSE(oxFileCompressedFileFormat::ReadHeader(hugeFile, 0, &header));
    zorva::test::TempDir dir;
    const std::string hugePath = dir.Write("huge.mlzo", std::string(huge.begin(), huge.end()));
    uint64_t size = 1;
    EXPECT_EQ(codec.LoadFile(hugePath.c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);

    oxLZ77CodecPC notReady;
    MemoryResourceFile f(good);
    Bytes out(data.size());
    EXPECT_FALSE(notReady.DecompressStreamed(f, 0, kCompressedPieceSize, out.data(), out.size()));

    MemoryResourceFile source(data), destination;
    EXPECT_FALSE(codec.CompressFile(source, destination, 1000));
    EXPECT_FALSE(codec.CompressFileGrouped(source, destination, kBlock, kBlock - 16));
}

// Our LZO blocks are liblzo2's format: liblzo2 decodes them, and the codec decodes blocks that
// liblzo2's other compressor wrote.
TEST(LzoCodec, BlocksAreInterchangeableWithLiblzo2) {
    RegisterCodecTasks();
    oxLZOCodecPC codec;
    ASSERT_TRUE(codec.Init());
    const Bytes data = Mixed();
    const Bytes file = CompressBytes(codec, data, 1);
    uint64_t at = Be32(file, 24);
    for (uint32_t k = 0; k < 5; ++k) {
        uint32_t stored = Be32(file, 0x800 + 4 * k);
        if (stored != kBlock) {
            Bytes out(kBlock);
            lzo_uint produced = kBlock;
            ASSERT_EQ(lzo1x_decompress_safe(&file[at], stored, out.data(), &produced, nullptr), LZO_E_OK);
            ASSERT_EQ(produced, kBlock);
            Bytes expected(kBlock, 0);
            std::copy(data.begin() + k * kBlock,
                      data.begin() + std::min<size_t>(data.size(), (k + 1) * kBlock), expected.begin());
            EXPECT_EQ(out, expected);
        }
        at += RoundUp(stored, 16);
    }

    Bytes work(LZO1X_999_MEM_COMPRESS), packed(kBlock + kBlock / 16 + 67);
    lzo_uint written = 0;
    ASSERT_EQ(lzo1x_999_compress(data.data(), kBlock, packed.data(), &written, work.data()), LZO_E_OK);
    Bytes out(kBlock);
    uint32_t produced = 0;
    ASSERT_TRUE(
        codec.DecompressBlock(packed.data(), static_cast<uint32_t>(written), out.data(), kBlock, &produced));
    EXPECT_EQ(produced, kBlock);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    // Output beyond the destination is refused, not written.
    EXPECT_FALSE(codec.DecompressBlock(packed.data(), static_cast<uint32_t>(written), out.data(), kBlock - 1,
                                       &produced));
}

// A codec loads its task module into a record of the framework library's table, claimed when the codec is
// made and given back when it goes; with every record taken the codec cannot start. A program without
// the framework library (the content tools) gives the codec a record of its own.
TEST(CodecTaskModules, CodecsClaimAndReleaseARecordOfTheFrameworkLibrary) {
    RegisterCodecTasks();
    {
        oxLZ77CodecPC alone;
        ASSERT_NE(alone.TaskModule(), nullptr);
        EXPECT_TRUE(alone.Init());
        EXPECT_NE(alone.TaskModule()->task, nullptr);
    }
    ASSERT_TRUE(g_MemoryLib.Init());
    {
        auto framework = std::make_unique<oxFwPCXenonFrameworkLib>();
        oxTaskModule* table = framework->TaskModuleTable();
        {
            oxLZOCodecPC codec;
            ASSERT_EQ(codec.TaskModule(), &table[0]);
            EXPECT_EQ(table[0].id.load(), 0u);
            ASSERT_TRUE(codec.Init());
            EXPECT_NE(table[0].task, nullptr);
            EXPECT_EQ(table[0].task->owner, &table[0]);
            // A decompression tells the record its block size.
            MemoryResourceFile file(CompressBytes(codec, Mixed(), 2));
            Bytes out(8 * kBlock);
            EXPECT_TRUE(codec.DecompressTo(file, 0, out.data(), out.size()));
            EXPECT_EQ(table[0].ownerSizes[1], kBlock);
        }
        EXPECT_EQ(table[0].id.load(), kJobIdFree);
        EXPECT_EQ(table[0].task, nullptr);

        std::vector<std::unique_ptr<oxLZ77CodecPC>> holders;
        for (uint32_t i = 0; i < kJobTableSize; ++i)
            holders.push_back(std::make_unique<oxLZ77CodecPC>());
        oxLZ77CodecPC late;
        EXPECT_EQ(late.TaskModule(), nullptr);
        EXPECT_FALSE(late.Init());
        MemoryResourceFile file(CompressBytes(*holders[0], Mixed(), 1));
        Bytes out(8 * kBlock);
        EXPECT_FALSE(late.DecompressTo(file, 0, out.data(), out.size()));
    }
    EXPECT_TRUE(g_MemoryLib.Term());
}

}  // namespace
