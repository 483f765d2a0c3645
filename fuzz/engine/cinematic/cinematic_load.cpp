// Cinematic files: each input is split into a cinematic file and a scene file (at a 16-bit length taken
// from its first two bytes), loaded with a host that serves the scene and counts its callbacks, then
// played at several times and released. Loads that fail must leave nothing half-made behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cinematic/oxcinematic.h"

namespace {

class CountingHost final : public oxCinematic {
  public:
    std::vector<uint8_t> scene;
    size_t calls = 0;
    uint32_t CreateResource(uint32_t, const char* text, const uint64_t*, uint32_t) override {
        for (const char* c = text; c && *c; ++c)
            ++calls;
        return static_cast<uint32_t>(++calls);
    }
    const uint8_t* LoadScene(const char*, const uint64_t*, uint32_t* size) override {
        *size = static_cast<uint32_t>(scene.size());
        return scene.data();
    }
    void ReleaseScene(const uint8_t*) override { ++calls; }
    void UpdateSceneGlobals(const oxCinSceneGlobals&) override { ++calls; }
    uint32_t CreateCamera(const oxCinCamState&) override { return static_cast<uint32_t>(++calls); }
    void ReleaseCamera(const oxCinCamState&) override { ++calls; }
    void UpdateCamera(const oxCinCamState& s) override { calls += s.positionRefText ? 2 : 1; }
    uint32_t CreateActor(const oxCinActorState&) override { return static_cast<uint32_t>(++calls); }
    void ReleaseActor(const oxCinActorState&) override { ++calls; }
    void UpdateActor(const oxCinActorState& s) override {
        for (uint32_t i = 0; i < s.MsgCount; ++i)
            calls += s.messages[i].text[0] ? 1 : 0;
        calls += s.FxCount;
    }
    void UpdateShot(const oxCinShotRecord&) override { ++calls; }
    void OnMessage(const oxCinMessageRecord& m) override { calls += m.text[0] ? 1 : 0; }
    void OnEffect(const oxCinEffectRecord&) override { ++calls; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t split = size_t{data[0]} | size_t{data[1]} << 8;
    data += 2;
    size -= 2;
    if (split > size) split = size;
    std::vector<uint8_t> cinematic(data, data + split);
    CountingHost host;
    host.scene.assign(data + split, data + size);
    uint32_t version = 0, word = 0, workSize = 0;
    if (!oxCinematic::QuerySizes(cinematic.data(), cinematic.size(), &version, &word, &workSize)) return 0;
    if (workSize > (1u << 20)) return 0;
    std::vector<uint32_t> work(workSize / 4 + 1);
    if (host.Load(cinematic.data(), cinematic.size(), work.data(), workSize)) {
        for (float t : {-1.0f, 0.0f, 0.5f, 2.0f, 1e6f})
            host.Update(t);
    }
    host.Release();
    return 0;
}
