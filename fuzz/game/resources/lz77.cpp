// LZ77 decompressor, on raw blocks and on compressed files.
#include "fuzz/compressed_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterCodecTasks();
    static oxLZ77CodecPC codec;
    static bool ready = codec.Init();
    if (ready) FuzzCompressedFile(codec, data, size);
    return 0;
}
