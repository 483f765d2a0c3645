// The converter of outside movies: SWF files (FWS, or CWS compressed with zlib) of the tags and actions
// the player runs become movie resources. The input is untrusted: every length, count, bit field and
// inflated size is checked against the bytes present, anything the player does not run is refused by name
// ("unsupported tag 59 DoInitAction", "unsupported action 0x88 ConstantPool"), and the movie written has
// passed the player's loader. The player draws solid and bitmap fills, a bitmap as one clamped copy: a
// gradient is baked into a small texture (a bitmap of an id after the file's own, defined at the start of
// the main timeline) drawn as a clipped bitmap fill, and a repeating bitmap fill is cut along the copies of
// its bitmap, one style a copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/movie/vmf_compiler.h"

namespace zorva::tools {

// Converts SWF bytes; `name` (capital letters and digits, 1 to 8) names the textures and sounds.
bool ConvertSwf(const std::vector<uint8_t>& swf, const std::string& name, VmfCompiled* out,
                std::string* error);
// Converts IN.swf into OUTDIR: NAME.vmf (NAME from the file's name, upper-cased), its textures and sounds.
bool ConvertSwfFile(const std::string& inPath, const std::string& outDir, std::string* error);

}  // namespace zorva::tools
