// Four-character codes of the render library: the first character is the lowest byte, so a code lies in
// memory exactly as it is spelled ("EOFM" is 0x4D464F45). Codes that key ordered maps compare as unsigned
// 32-bit numbers. The graphics device layer spells its formats the same way: one helper serves both.
#pragma once

#include "compat/gfx/types.h"

using compat::gfx::MemoryOrderFourCC;
