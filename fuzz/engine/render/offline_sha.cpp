// The prepared shader archive (Offline.sha): checks any image and walks what the cache store reads of
// an accepted one: every entry's two streams, the names, and the kind and alias records by string index.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/core/shaders/shafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> aligned((size + 3) / 4);
    if (size) std::memcpy(aligned.data(), data, size);
    oxGfxOfflineFile file;
    if (!oxGfxParseOfflineSha(reinterpret_cast<const uint8_t*>(aligned.data()), size, &file)) return 0;
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < file.EntryCount(); ++i) {
        const oxGfxOfflineEntry entry = file.Entry(i);
        const oxGfxTokenRange ranges[] = {file.VertexStream(entry), file.PixelStream(entry)};
        for (const oxGfxTokenRange& range : ranges)
            for (uint32_t w = 0; w < range.count; ++w)
                sink = sink + range.tokens[w];
    }
    std::vector<const char*> names;
    for (const char* s = file.strings; names.size() < file.StringCount(); s += std::strlen(s) + 1)
        names.push_back(s);
    for (uint32_t i = 0; i < file.KindCount(); ++i)
        sink = sink + static_cast<uint32_t>(std::strlen(names[file.Kind(i).first]));
    for (uint32_t i = 0; i < file.AliasCount(); ++i)
        sink = sink + static_cast<uint32_t>(std::strlen(names[file.Alias(i).first]) +
                                            std::strlen(names[file.Alias(i).second]));
    return 0;
}
