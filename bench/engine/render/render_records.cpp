// Graphics-record hot paths against their nearest alternatives: the half-float converters against the
// processor's F16C instruction, and reading a record's fields by position (as the loaders do once the
// schema check has passed) against looking each child up by name.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/records/record.h"
#include "tools/content/data/xmb_tree.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// ---- Half floats ----------------------------------------------------------------------------------------

// Values across the range a height map or a vertex stream holds, with some denormal and overflowing ones.
const std::vector<float>& Inputs() {
    // Built on the first call and then shared, so the converters all work on the same 4096 values.
    static const std::vector<float> inputs = [] {
        std::vector<float> values(4096);
        // A fixed seed makes the values the same in each run.
        SeedRand15(7);
        for (float& v : values) {
            // Maps a draw to the range -1 to 1: 0 gives -1 and 32767 gives 1. The exponent is
            // drawn in a separate statement, which fixes the order of the two draws.
            const float unit = static_cast<float>(Rand15()) / 32767.0f * 2.0f - 1.0f;
            // The exponent runs from -20 to 19. A unit of 0.5 with 19 gives 262144, above the
            // largest half (65504); with -15 it gives 2^-16, below the smallest normal half
            // (2^-14).
            v = std::ldexp(unit, Rand15() % 40 - 20);  // from about 1e-6 to 5e5
        }
        return values;
    }();
    return inputs;
}

// Takes the float's bits as an integer, which is the form FloatToHalf works on. The results are
// summed and the sum is kept, or the compiler could drop the conversions.
void BM_FloatToHalf(benchmark::State& state) {
    const std::vector<float>& in = Inputs();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (float v : in)
            sum += FloatToHalf(std::bit_cast<uint32_t>(v));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_FloatToHalf);

// The same loop as BM_FloatToHalf apart from the converter, which takes the float itself, so the
// difference in time is the converter's.
void BM_FloatToHalfFast(benchmark::State& state) {
    const std::vector<float>& in = Inputs();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (float v : in)
            sum += FloatToHalfFast(v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_FloatToHalfFast);

#if defined(__x86_64__)
// The attribute allows the F16C instruction in this one function without enabling it for the whole
// program. Calling it on a processor without the instruction would fault, hence the check before
// registration.
__attribute__((target("f16c"))) uint32_t SumF16C(const std::vector<float>& in) {
    // Cannot overflow: 4096 results of at most 65535 add up to under 2^28.
    uint32_t sum = 0;
    for (float v : in)
        sum += _cvtss_sh(v, _MM_FROUND_TO_NEAREST_INT);
    return sum;
}

// The loop over the values is inside SumF16C, so a call is paid once per 4096 conversions and not
// once per value.
void BM_F16CInstruction(benchmark::State& state) {
    const std::vector<float>& in = Inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(SumF16C(in));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
// Only where the processor has the instruction: elsewhere there is nothing to measure (an error would
// fail the benchmark stage).
const bool g_f16cRegistered = [] {
    // This runs during static initialisation, so the processor data is set up explicitly before it
    // is asked for.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("f16c"))
        benchmark::RegisterBenchmark("BM_F16CInstruction", BM_F16CInstruction);
    // The value carries nothing; the variable exists so that the lambda runs before main.
    return true;
}();
#endif

// ---- Records ------------------------------------------------------------------------------------------

// A light-sized record: sixteen scalar fields.
constexpr oxGfxRecordField kFields[] = {
    {"FourCC", kGfxTypeUInt32}, {"Name", kGfxTypeUInt64},     {"Type", kGfxTypeUInt32},
    {"Flags", kGfxTypeUInt32},  {"Range", kGfxTypeFloat},     {"Inner", kGfxTypeFloat},
    {"Outer", kGfxTypeFloat},   {"Falloff", kGfxTypeFloat},   {"Red", kGfxTypeFloat},
    {"Green", kGfxTypeFloat},   {"Blue", kGfxTypeFloat},      {"Intensity", kGfxTypeFloat},
    {"Shadow", kGfxTypeUInt32}, {"Priority", kGfxTypeUInt32}, {"Group", kGfxTypeUInt32},
    {"Layer", kGfxTypeUInt32},
};
constexpr uint32_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// Writes child i with the name and type of kFields[i], in the same order, which is what lets a
// reader fetch field i by position. The bytes are static, so nodes made over them stay valid.
std::vector<uint8_t>& RecordImage() {
    static std::vector<uint8_t> image = [] {
        XmbTree root = XmbTree::Object("Light", "oxGfxLight");
        for (uint32_t i = 0; i < kFieldCount; ++i) {
            XmbTree field;
            field.name = kFields[i].name;
            // A type other than float or 64-bit integer is written as a 32-bit integer; a new kind
            // of field in kFields needs its own case here.
            field.type = kFields[i].typeId == kGfxTypeFloat    ? kXmbFloat
                         : kFields[i].typeId == kGfxTypeUInt64 ? kXmbUInt64
                                                               : kXmbUInt32;
            // Each field holds its own index in its own type: Range, at 4, holds the bits of 4.0f
            // (0x40800000), and Flags, at 3, holds the integer 3.
            field.bits = field.type == kXmbFloat ? std::bit_cast<uint32_t>(static_cast<float>(i)) : i;
            root.Add(field);
        }
        std::vector<uint8_t> bytes;
        std::string error;
        WriteXmbImage(root, false, &bytes, &error);
        return bytes;
    }();
    return image;
}

// Uses the same type name as the image's root and the same field table, so position i means the
// same field on both sides.
oxGfxRecordKind g_Kind("oxGfxLight", kFields);

void BM_RecordReadByPosition(benchmark::State& state) {
    std::vector<uint8_t>& image = RecordImage();
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    for (auto _ : state) {
        // Made anew for each record, so the cost of constructing the reader is part of the time.
        oxGfxRecordReader record(root, g_Kind);
        float sum = 0;
        for (uint32_t i = 0; i < kFieldCount; ++i)
            sum +=
                kFields[i].typeId == kGfxTypeFloat ? record.Float(i) : static_cast<float>(record.UInt32(i));
        benchmark::DoNotOptimize(sum);
    }
    // Items are fields, 16 to an iteration, as in BM_RecordReadByChildName, so the two rates
    // compare directly.
    state.SetItemsProcessed(state.iterations() * kFieldCount);
}
BENCHMARK(BM_RecordReadByPosition);

// Reads the same image and fields as BM_RecordReadByPosition, but pays for a search by name before
// each value.
void BM_RecordReadByChildName(benchmark::State& state) {
    std::vector<uint8_t>& image = RecordImage();
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    for (auto _ : state) {
        oxXMBNode record = root;  // a fresh handle per record, as a loader gets one
        float sum = 0;
        for (uint32_t i = 0; i < kFieldCount; ++i) {
            const oxXMBNode child = record.GetChildByName(kFields[i].name);
            sum +=
                kFields[i].typeId == kGfxTypeFloat ? child.GetFloat() : static_cast<float>(child.GetUInt32());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFieldCount);
}
BENCHMARK(BM_RecordReadByChildName);

}  // namespace

BENCHMARK_MAIN();
