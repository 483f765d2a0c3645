// Movies: the movie decoder opens arbitrary bytes through a memory source (whatever libavformat probes)
// and decodes every frame and its sound to the end, crossing the loop back to the first frame once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compat/movie/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    compat::MovieSoundFormat sound;
    sound.track = 0;
    sound.rate = 22050;
    sound.channels = 2;
    std::string error;
    auto movie = compat::Movie::Open(std::make_unique<compat::MemoryMovieSource>(data, size), sound, &error);
    if (!movie) return 0;
    std::vector<float> samples(2 * 512);
    // A bounded number of frames: a header may claim millions.
    const uint32_t frames = movie->FrameCount() < 300 ? movie->FrameCount() + 1 : 300;
    for (uint32_t i = 0; i < frames; ++i) {
        movie->DoFrame();
        const compat::MovieFrameSet& set = movie->FrameSet(movie->FrameNumber() + 1);
        volatile uint8_t sink = set.y.data[set.y.pitch * (set.y.height - 1) + set.y.width - 1] ^
                                set.cr.data[set.cr.pitch * (set.cr.height - 1) + set.cr.width - 1];
        (void)sink;
        movie->NextFrame();
        while (movie->ReadSound(samples.data(), 512) == 512) {
        }
    }
    return 0;
}
