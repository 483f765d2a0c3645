// Sound readers: the codec manager opens arbitrary bytes (RIFF chunks, cue points and labels, PCM, MS-ADPCM,
// the MP3 tag skip and frame scan) and the codec decodes to the end; then a looping source plays them through
// a buffer for a few blocks, crossing its loop and marker boundaries.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/audio/codec.h"
#include "engine/audio/module.h"
#include "engine/audio/source.h"

namespace {

char* Region() {
    alignas(128) static char region[kAudioHeapSize];
    return region;
}

struct Bytes {
    const uint8_t* data;
    uint32_t size;
    uint32_t next;
    bool opened;
};

// Windows of 4096 bytes until a codec is open, then the rest of the data.
const uint8_t* Refill(oxAudioStreamRequest& request) {
    auto* bytes = static_cast<Bytes*>(request.context);
    const uint32_t start = request.position >= 0 ? uint32_t(request.position) : bytes->next;
    request.size = 0;
    if (start >= bytes->size) return nullptr;
    uint32_t size = bytes->size - start;
    if (!bytes->opened && size > 4096) size = 4096;
    request.size = size;
    bytes->next = start + size;
    return bytes->data + start;
}

oxAudioCodecManager* Manager() {
    static oxAudioCodecManager* manager = [] {
        oxAudioHeapInit(Region());
        auto* m = new (std::nothrow) oxAudioCodecManager;
        oxAudioRegisterCodecs(m);
        g_oxAudio.codecManager = m;
        return m;
    }();
    return manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxAudioCodecManager* manager = Manager();
    if (size > (1u << 20)) return 0;
    Bytes bytes{data, uint32_t(size), 0, false};
    auto* stream = new (std::nothrow) oxAudioStream;
    stream->refill = &Refill;
    stream->context = &bytes;
    stream->dataSize = uint32_t(size);
    const int32_t mode = size > 0 && (data[size - 1] & 1) ? 1 : 2;
    if (oxAudioCodec* codec = manager->Open(stream, mode)) {
        bytes.opened = true;
        for (int i = 0; i < 4096; ++i) {
            int32_t frames = 0;
            bool end = false;
            const int16_t* samples = codec->Decode(frames, end);
            if (samples && frames > 0) {
                volatile int16_t sink = samples[frames - 1];
                (void)sink;
            }
            if (end) break;
        }
        codec->Seek(codec->format.frameCount / 2);
        delete codec;
    }
    delete stream;

    // A looping source under a stereo buffer.
    auto* buffer = new (std::nothrow) oxAudioBuffer(2);
    auto* source = new (std::nothrow) oxAudioPipeEntry;
    {
        std::lock_guard<oxAudioMutexPC> guard(buffer->lock);
        buffer->OnAttach(nullptr);
        buffer->AddChild(source);
    }
    source->SetSoundData(data, uint32_t(size));
    source->loopCount = 2;
    source->Play(0.0f);
    oxAudioRenderContext context;
    context.frames = 1024;
    for (int block = 0; block < 8 && source->State() != oxAudioPipeEntry::kStopped; ++block)
        Render(buffer, context);
    delete source;
    delete buffer;
    return 0;
}
