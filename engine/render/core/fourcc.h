// Four-character codes of the render library: the first character is the lowest byte, so a code lies in
// memory exactly as it is spelled ("EOFM" is 0x4D464F45). Codes that key ordered maps compare as unsigned
// 32-bit numbers.
#pragma once

#include <cstdint>

constexpr uint32_t MemoryOrderFourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}
