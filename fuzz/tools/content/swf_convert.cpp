// Fuzzes the SWF converter: the header and its compressed stream, the tag walk, the bit fields and the
// action re-encoding over untrusted bytes. A movie it writes must pass the player's loader, and its dump
// must read it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/flash/format/movie_format.h"
#include "tools/content/movie/swf_convert.h"
#include "tools/content/movie/vmf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> swf(data, data + size);
    zorva::tools::VmfCompiled out;
    std::string error;
    if (!zorva::tools::ConvertSwf(swf, "FUZZ", &out, &error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (!flash::CheckMovie(out.movie.data(), out.movie.size()).ok) std::abort();
    std::string text;
    if (!zorva::tools::DumpVmf(out.movie, &text, &error)) std::abort();
    return 0;
}
