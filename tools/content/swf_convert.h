// The converter of outside movies: SWF files (FWS, or CWS compressed with zlib) of the tags and actions
// the player runs become movie resources. The input is untrusted: every length, count, bit field and
// inflated size is checked against the bytes present, anything the player does not run is refused by name
// ("unsupported tag 59 DoInitAction", "unsupported action 0x88 ConstantPool"), and the movie written has
// passed the player's loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/vmf_compiler.h"

namespace zorva::tools {

// Converts SWF bytes; `name` (capital letters and digits, 1 to 8) names the textures and sounds.
bool ConvertSwf(const std::vector<uint8_t>& swf, const std::string& name, VmfCompiled* out,
                std::string* error);
// Converts IN.swf into OUTDIR: NAME.vmf (NAME from the file's name, upper-cased), its textures and sounds.
bool ConvertSwfFile(const std::string& inPath, const std::string& outDir, std::string* error);

// The header counts of a timeline tree, from its PlaceObj and RemoveObj records: the display entries and
// clips one instance holds at most at once (nested clips' included), and each timeline's depth capacity
// (the highest depth placed, plus one). False when a sprite places itself.
bool ComputeVmfCounts(VmfTimeline& root, uint16_t* displayEntries, uint16_t* spriteInstances,
                      uint16_t* rootDepthCapacity, std::string* error);

}  // namespace zorva::tools
