// Fuzzes the reader of "HANDSURF" blocks: any bytes read as a block, with the tag put in front in either
// byte order so that most inputs get past it. A block read is written again and must read back with the
// same groups and surfaces; every surface it holds is sampled. The reader works on a copy of exactly the
// input's size, so that a read past the block's end shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/hero/hands/constraint_surfaces.h"

namespace {

void Check(const uint8_t* data, size_t size) {
    CHandlingConstraintSurfaces table;
    if (!table.ReadInPlace(data, size)) {
        if (table.GroupCount() != 0 || table.SurfacesUsed() != 0 || table.inPlace) std::abort();
        return;
    }
    for (int32_t i = 0; i < table.SurfacesUsed(); ++i) {
        const CConstraintSurface& s = table.Surface(i);
        Vec4 p, r;
        SampleSurfacePose(&s, 1.0f, 0.3f, &p, &r);
        SampleSurfacePose(&s, 6.2f, 1.0f, &p, &r);
    }
    const std::vector<uint8_t> again = table.Write(false);
    if (again.size() != table.WrittenSize()) std::abort();
    CHandlingConstraintSurfaces reread;
    if (!reread.ReadInPlace(again.data(), again.size())) std::abort();
    if (reread.GroupCount() != table.GroupCount() || reread.SurfacesUsed() != table.SurfacesUsed())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::vector<uint8_t> exact(data, data + size);
        Check(exact.data(), exact.size());
    }
    for (const char* tag : {"HANDSURF", "FRUSDNAH"}) {
        std::vector<uint8_t> tagged(8 + size);
        std::memcpy(tagged.data(), tag, 8);
        if (size) std::memcpy(tagged.data() + 8, data, size);
        Check(tagged.data(), tagged.size());
    }
    return 0;
}
