// Animation track key data from the fuzzer's bytes: the chunk walk with every kind's handler, windows from
// the input's first words, and the message-key reader. Nothing outside the block may be read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/characters/animation/tracks/anim_track.h"

namespace {

class Sink : public CTrackListener {
  public:
    void ClearAll() override {}
    void CloseKey(int32_t) override {}
    const CEventRecord* GetTrack(const void*) override { return nullptr; }
    void OnMessageEvent(int32_t, const char* text, const uint8_t* record, float offset) override {
        sum += (text ? static_cast<uint32_t>(std::strlen(text)) : 0u) + record[7] +
               static_cast<uint32_t>(offset > 0);
    }
    void OnFxEvent(int32_t, void* effect, const uint8_t* record, float) override {
        sum += (effect ? 1u : 0u) + record[87];
    }
    void OnMorphEvent(const char* path, const uint8_t* record, float) override {
        sum += (path ? 1u : 0u) + record[7];
    }
    void OnSubtitleEvent(uint64_t id, const uint8_t* record, float) override {
        sum += static_cast<uint32_t>(id) + record[15];
    }
    void OnExtraEvent(CExtraTrackRange& range, float) override {
        if (range.end > range.chunk) sum += range.end[-1];
    }
    uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    float window[3];
    std::memcpy(window, data, sizeof window);
    // The key data in a block of its own size, so that a read past it is caught.
    std::vector<uint8_t> block(data + 12, data + size);
    static char text[] = "DoorClack";
    void* links[] = {text, text};
    CEventRecord track;
    track.linked.data = block.data();
    track.linked.dataSize = static_cast<uint32_t>(block.size());
    track.linked.links = links;
    track.linked.linkCount = 2;
    Sink sink;
    EvaluateTrackKeys(&track.linked, sink, 0, window[0], window[1], window[2], (size & 1) != 0);
    sink.OnTrackWindow(&track, 1, window[1], window[0], window[2], (size & 2) != 0, false);
    uint32_t cursor = 0;
    const char* message = nullptr;
    float time = 0.0f;
    for (int i = 0; i < 64 && ReadNextAnimMessageEvent(&track, cursor, &message, &time); ++i)
        sink.sum += message ? 1u : 0u;
    volatile uint32_t keep = sink.sum;
    (void)keep;
    return 0;
}
