// The checked LZO1X decoder against liblzo2's safe decoder: the same blocks decode to the same bytes, and
// every damaged block that one refuses the other refuses too.
#include "game/resources/readers/lzo1x_decoder.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t g_seed = 7;
uint32_t Next() {
    g_seed = g_seed * 214013 + 2531011;
    return (g_seed >> 16) & 0x7FFF;
}

// Data that gives every kind of match and literal run: words, long repeats, short periods, noise.
Bytes Sample(size_t size, int kind) {
    static const char* const kWords[] = {"bank ", "entity ", "Position ", "0.125 ", "<X>", "\r\n", "23 "};
    Bytes data;
    while (data.size() < size) {
        switch (kind) {
            case 0: {
                const char* w = kWords[Next() % 7];
                data.insert(data.end(), w, w + std::char_traits<char>::length(w));
                break;
            }
            case 1:  // runs of one byte, far longer than a match's short form
                data.insert(data.end(), 1 + Next() % 2000, static_cast<uint8_t>(Next()));
                break;
            case 2:  // short periods: matches that overlap their own output
                for (uint32_t i = 0, period = 1 + Next() % 7, n = Next() % 300; i < n; ++i)
                    data.push_back(static_cast<uint8_t>('a' + i % period));
                break;
            default:  // noise, with a repeat from far back now and then
                if (data.size() > 40000 && Next() % 8 == 0) {
                    size_t from = Next() * 3 % (data.size() - 100);
                    for (size_t i = 0; i < 60; ++i)
                        data.push_back(data[from + i]);
                } else {
                    data.push_back(static_cast<uint8_t>(Next()));
                }
        }
    }
    data.resize(size);
    return data;
}

Bytes Pack(const Bytes& data, bool best) {
    Bytes work(LZO1X_999_MEM_COMPRESS), packed(data.size() + data.size() / 16 + 67);
    lzo_uint written = 0;
    int result = best ? lzo1x_999_compress(data.data(), data.size(), packed.data(), &written, work.data())
                      : lzo1x_1_compress(data.data(), data.size(), packed.data(), &written, work.data());
    EXPECT_EQ(result, LZO_E_OK);
    packed.resize(written);
    return packed;
}

// Both decoders on one input: the same verdict and, when it is good, the same bytes.
void ExpectSameAsLiblzo2(const Bytes& in, size_t capacity) {
    Bytes theirs(capacity + 1), ours(capacity + 1);
    lzo_uint theirSize = capacity;
    bool theirOk =
        lzo1x_decompress_safe(in.data(), in.size(), theirs.data(), &theirSize, nullptr) == LZO_E_OK;
    size_t ourSize = 0;
    ours[capacity] = 0xEE;
    bool ourOk = Lzo1xDecodeChecked(in.data(), in.size(), ours.data(), capacity, &ourSize);
    ASSERT_EQ(ourOk, theirOk);
    EXPECT_EQ(ours[capacity], 0xEE);  // nothing written past the capacity
    if (!ourOk) return;
    ASSERT_EQ(ourSize, theirSize);
    EXPECT_TRUE(
        std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(ourSize), theirs.begin()));
}

TEST(Lzo1xDecoder, DecodesWhatBothLiblzo2CompressorsWrite) {
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    for (int kind = 0; kind < 4; ++kind)
        for (size_t size : {size_t{1}, size_t{3}, size_t{17}, size_t{300}, size_t{65536}, size_t{200000}})
            for (bool best : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << ", " << size << " bytes, best " << best);
                Bytes data = Sample(size, kind);
                Bytes packed = Pack(data, best);
                Bytes out(size);
                size_t produced = 0;
                ASSERT_TRUE(Lzo1xDecodeChecked(packed.data(), packed.size(), out.data(), size, &produced));
                ASSERT_EQ(produced, size);
                EXPECT_EQ(out, data);
                // One byte less room is refused, one byte less input is refused.
                EXPECT_FALSE(
                    Lzo1xDecodeChecked(packed.data(), packed.size(), out.data(), size - 1, &produced));
                EXPECT_FALSE(
                    Lzo1xDecodeChecked(packed.data(), packed.size() - 1, out.data(), size, &produced));
            }
}

// Every cut of a block, and damaged bytes all through it: the two decoders agree on each.
TEST(Lzo1xDecoder, RefusesWhatLiblzo2RefusesOnCutAndDamagedBlocks) {
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        Bytes data = Sample(3000, kind);
        Bytes packed = Pack(data, kind % 2 == 0);
        for (size_t cut = 0; cut <= packed.size(); ++cut)
            ExpectSameAsLiblzo2(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut)),
                                3000);
        for (int trial = 0; trial < 3000; ++trial) {
            Bytes damaged = packed;
            for (int k = 0, n = 1 + trial % 3; k < n; ++k)
                damaged[Next() * 7 % damaged.size()] = static_cast<uint8_t>(Next());
            ExpectSameAsLiblzo2(damaged, 3000);
            ExpectSameAsLiblzo2(damaged, 2000 + Next() % 1200);
        }
        // Extra input after the end mark is refused.
        Bytes longer = packed;
        longer.push_back(0);
        ExpectSameAsLiblzo2(longer, 3000);
    }
    ExpectSameAsLiblzo2(Bytes{}, 100);
}

}  // namespace
