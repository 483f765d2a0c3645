#include "engine/platform/strings/name_hash.h"

#include <array>
#include <bit>

namespace {

// Entry i is the carry-less product of i and the factor; its top byte is clear, so no entry needs
// reduction.
constexpr uint64_t kFactor = 0x00F0D50B00600340ull;

constexpr std::array<uint64_t, 256> MakeTable() {
    std::array<uint64_t, 256> t{};
    for (uint64_t i = 0; i < 256; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            if (i & (1u << bit)) t[i] ^= kFactor << bit;
        }
    }
    return t;
}

constexpr auto kTable = MakeTable();

}  // namespace

uint64_t HashNameCrc64(const void* bytes, int32_t length, bool upperCase) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t state = kHashNameCrc64Start;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t b = p[i];
        if (upperCase && b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
        uint64_t x = (state >> 24) & 0xFF;
        state = (state & ~0xFF000000ull) | uint64_t{b} << 24;
        state = std::rotl(state, 8) ^ kTable[x];
    }
    return state;
}
