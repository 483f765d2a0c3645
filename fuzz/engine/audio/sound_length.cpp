// Fuzzes the reading of a sound's extent from a sound resource: the input as a sound resource's data tree
// (its "Buffers"[0] "Data") or as a bare sound file. The sound found always lies inside the input, and a
// bare file's length never runs past the room it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/audio/source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t{1} << 24)) return 0;
    // Its own block: a read past the input is caught.
    std::vector<uint8_t> image(data, data + size);
    const auto room = static_cast<uint32_t>(image.size());
    uint32_t soundSize = 0;
    bool isTree = false;
    const uint8_t* sound = oxAudioSoundFromTree(image.data(), room, &soundSize, &isTree);
    if (sound) {
        const uint8_t* end = image.data() + image.size();
        if (sound < image.data() || sound > end || soundSize > uint64_t(end - sound)) std::abort();
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < soundSize; ++i)
            sum = uint8_t(sum + sound[i]);
    } else if (soundSize != 0) {
        std::abort();
    }
    if (oxAudioSoundLength(image.data(), room) > room) std::abort();
    // A file with fewer bytes after it than its header claims.
    for (uint32_t cut : {room / 2, room > 8 ? room - 1 : 0u})
        if (oxAudioSoundLength(image.data(), cut) > cut) std::abort();
    return 0;
}
