// Archive index: adopts the input as an archive's .fat image and looks names up in it.
#include <cstdint>
#include <cstring>

#include "engine/platform/memory/memalloc.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/resources/readers/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBigFileManager manager;
    CBigFile archive(manager);
    auto* image = static_cast<uint8_t*>(MemAlloc(size));
    if (!image) return 0;
    if (size) std::memcpy(image, data, size);
    archive.AdoptIndex(image, size);
    for (const char* name : {"DATA/BANK.BNK", "data\\bank.bnk", "", "zorva.bnk", "A"}) {
        oxXMBNode record = archive.FindFileRecord(name);
        (void)(ReadPropertyU64(record, "DecompressionSize") + ReadPropertyU64(record, "PaddedSize") +
               ReadPropertyU64(record, "Offset"));
    }
    return 0;
}
