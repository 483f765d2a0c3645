// Block decoding speed of the two bank codecs, against liblzo2's own LZO1X decoders on the same data: its
// unchecked one and its safe one, which refuses damaged input as ours does. The data is word-like text
// from the project's 15-bit generator, one 64 KiB block. The ratios are printed at the end, quiet and
// oversubscribed.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/settings.h"
#include "game/resources/readers/compressed_file.h"
#include "game/resources/readers/lz77.h"

namespace {

// Packs one sample block with each compressor and times only the decoding. Blocks does the packing
// once and keeps the result, so the three LZO benchmarks decode the very same bytes. Speeds are
// counted in decoded bytes, which makes them comparable between codecs whose packed sizes differ.
// The benchmark of the project's LZO codec is paired in main with each of the two liblzo2
// decoders.
constexpr uint32_t kBlock = 0x10000;

std::vector<uint8_t> SampleBlock() {
    static const char* const kWords[] = {"bank ", "entity ", "Position ", "0.125 ",   "Rotation ",
                                         "<X>",   "</X>",    "mesh_",     "texture ", "\r\n",
                                         "1 ",    "23 ",     "Zone ",     "__Hc ",    "actor "};
    uint32_t s = 12345;
    // Yields the high 15 bits of the low 31, from a fixed seed, so the text is the same in every
    // run. The first value is 7584, and 7584 % 15 = 9 picks the line break.
    auto next = [&s] { return ((s = s * 214013 + 2531011) >> 16) & 0x7FFF; };
    std::string text;
    while (text.size() < kBlock)
        text += kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))];
    // The last word may run past the block, so the text is cut at exactly 65536 bytes.
    return std::vector<uint8_t>(text.begin(), text.begin() + kBlock);
}

struct Packed {
    std::vector<uint8_t> lz77, lzo;
};

const Packed& Blocks() {
    static const Packed packed = [] {
        std::vector<uint8_t> raw = SampleBlock();
        Packed p;
        p.lz77.resize(LZ77CompressBound(kBlock));
        // The buffer is first sized for the worst case, then shrunk to the length the compressor
        // returns, since the decoder takes in.size() as its input length.
        p.lz77.resize(LZ77Compress(raw.data(), kBlock, p.lz77.data()));
        lzo_init();
        std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
        // liblzo2's worst-case growth for LZO1X: 65536 + 4096 + 67 = 69699 bytes for data that
        // does not compress.
        p.lzo.resize(kBlock + kBlock / 16 + 67);
        lzo_uint written = 0;
        lzo1x_1_compress(raw.data(), kBlock, p.lzo.data(), &written, work.data());
        p.lzo.resize(written);
        return p;
    }();
    return packed;
}

void BM_LZ77Decode(benchmark::State& state) {
    const auto& in = Blocks().lz77;
    std::vector<uint8_t> out(kBlock);
    for (auto _ : state)
        benchmark::DoNotOptimize(LZ77Decompress(in.data(), in.size(), out.data(), kBlock));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
    // Packed size over raw size, so lower means better compression.
    state.counters["ratio"] = static_cast<double>(in.size()) / kBlock;
}

void BM_LZOCodecDecode(benchmark::State& state) {
    const auto& in = Blocks().lzo;
    // Registration and Init stay outside the loop; only DecompressBlock is timed.
    RegisterCodecTasks();
    oxLZOCodecPC codec;
    codec.Init();
    std::vector<uint8_t> out(kBlock);
    uint32_t produced = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.DecompressBlock(in.data(), static_cast<uint32_t>(in.size()),
                                                       out.data(), kBlock, &produced));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
    state.counters["ratio"] = static_cast<double>(in.size()) / kBlock;
}

void BM_Liblzo2Decode(benchmark::State& state) {
    const auto& in = Blocks().lzo;
    std::vector<uint8_t> out(kBlock);
    for (auto _ : state) {
        lzo_uint produced = kBlock;
        benchmark::DoNotOptimize(lzo1x_decompress(in.data(), in.size(), out.data(), &produced, nullptr));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_Liblzo2SafeDecode(benchmark::State& state) {
    const auto& in = Blocks().lzo;
    std::vector<uint8_t> out(kBlock);
    for (auto _ : state) {
        // Set again on each iteration: the safe decoder reads it as the room in the output and
        // then overwrites it with the length produced.
        lzo_uint produced = kBlock;
        benchmark::DoNotOptimize(lzo1x_decompress_safe(in.data(), in.size(), out.data(), &produced, nullptr));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

BENCHMARK(BM_LZ77Decode);
BENCHMARK(BM_LZOCodecDecode);
BENCHMARK(BM_Liblzo2Decode);
BENCHMARK(BM_Liblzo2SafeDecode);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings(
        {{"BM_LZOCodecDecode", "BM_Liblzo2Decode"}, {"BM_LZOCodecDecode", "BM_Liblzo2SafeDecode"}});
    benchmark::Shutdown();
    return 0;
}
