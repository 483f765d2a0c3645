// LZO1X decompressor, on raw blocks and on compressed files. A raw block also goes through liblzo2's
// safe decoder: both must accept and refuse alike, and decode to the same bytes.
#include <lzo/lzo1x.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/compressed_file_fuzz.h"
#include "game/resources/readers/lzo1x_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterCodecTasks();
    static oxLZOCodecPC codec;
    static bool ready = codec.Init();
    if (ready) FuzzCompressedFile(codec, data, size);
    if (size > 0) {
        size_t capacity = size_t{data[0]} * 97;
        std::vector<uint8_t> ours(capacity + 1), theirs(capacity + 1);
        size_t ourSize = 0;
        lzo_uint theirSize = capacity;
        bool ourOk = Lzo1xDecodeChecked(data + 1, size - 1, ours.data(), capacity, &ourSize);
        bool theirOk =
            lzo1x_decompress_safe(data + 1, size - 1, theirs.data(), &theirSize, nullptr) == LZO_E_OK;
        if (ourOk != theirOk ||
            (ourOk && (ourSize != theirSize || std::memcmp(ours.data(), theirs.data(), ourSize))))
            std::abort();
    }
    return 0;
}
