// The render-side shadow manager: a record for every light that may cast a shadow, the per-frame slots the
// game fills with the lights it wants shadowed, and four pages of fixed-size shadow maps handed to the
// accepted lights. Scenes, technique handlers and the shadow-map pipeline hang off the records elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The light fields the manager reads and writes.
struct oxGfxShadowLight {
    static constexpr uint32_t kSlotBit = 1u << 8;
    static constexpr uint32_t kReadyBit = 1u << 10;
    bool point = false;  // point lights cast no map shadow
    bool directional = false;
    uint32_t flags = 1u << 2;  // bits 0-1 kind, 2-3 shadow mode (1: takes a map), 8 slot, 10 ready
};

// A shadow-map render target of one page.
struct oxGfxShadowMap {
    uint32_t size = 0;
    bool inUse = false;
};

struct oxGfxShadow {
    oxGfxShadowLight* light = nullptr;
    oxGfxShadowMap* map = nullptr;
    uint32_t mapSize = 0;
    float nearOffset = 0.0f;
    float bias = 0.0f;
    float pcfSize = 0.0f;
    float gsmClamp = 0.0f, gsmScale = 0.0f, gsmFuzzy = 0.0f;
    float dualDepthValue = 0.0f;
    bool pcfEnabled = false, gsmEnabled = false, dualDepthEnabled = false;
};

// Maps of one size; a free bit per map.
class oxGfxShadowPage {
  public:
    oxGfxShadowPage(uint32_t size, uint32_t count) : size_(size), maps_(count) {}
    uint32_t Size() const { return size_; }
    oxGfxShadowMap* Allocate();
    // 0 when the map belonged to this page and was in use, else 1.
    uint32_t Release(const oxGfxShadowMap* map);
    void ReleaseAll();

  private:
    uint32_t size_;
    std::vector<oxGfxShadowMap> maps_;
};

// The game's shadow request for one light this frame.
struct oxGfxShadowUpdate {
    uint32_t slot = 0;
    float nearOffset = 0.0f, bias = 0.0f;
    bool pcfEnabled = false;
    float pcfSize = 0.0f;
    bool gsmEnabled = false;
    float gsmClamp = 0.0f, gsmScale = 0.0f, gsmFuzzy = 0.0f;
};

// The "SMMS" commands.
enum ShadowCommand : uint32_t {
    kShadowAddLight = 0,
    kShadowRemoveLight = 1,
    kShadowUpdateLight = 2,
    kShadowSetQuality = 8,
};

// The shadow manager's 26 settings words: the game fills the base loop's copy from its [Video] shadow
// keys.
struct oxGfxShadowSettings {
    uint32_t pipelineSetup = 1024;  // handed to the shadow-map pipeline
    uint32_t recordCapacity = 64;   // shadow lights that can be registered
    float nearClipping = 0.1f;
    float farClipping = 50.0f;
    uint32_t autoBias = 1;
    uint32_t additionalSlots = 0;
    uint32_t hardShadows[4] = {};  // per frame, with 1024, 512, 256 and 128 maps
    uint32_t useHardware = 0;
    float spotBias[5] = {};  // factor, minimum, maximum, range minimum, range maximum
    float directionalBias[5] = {};
    float cameraBias[4] = {};  // spot constant and linear, directional constant and linear
    uint32_t textureType = 0;  // 0: the device's default
};

class oxGfxShadowManager {
  public:
    static constexpr uint32_t kPageCount = 4;

    uint32_t Init(const oxGfxShadowSettings& settings);
    uint32_t Term();
    // A command of an "SMMS" message: 0 done, 1 failed, 2 out of records, 4 duplicate or unknown record,
    // 6 null argument or unknown command.
    uint32_t HandleCommand(uint32_t command, oxGfxShadowLight* light,
                           const oxGfxShadowUpdate* update = nullptr, uint32_t level = 0);
    uint32_t AddLight(oxGfxShadowLight* light);
    uint32_t RemoveLight(oxGfxShadowLight* light);
    uint32_t UpdateLight(oxGfxShadowLight* light, const oxGfxShadowUpdate& update);
    uint32_t SetQuality(uint32_t level);
    uint32_t PrepareFrame();
    uint32_t ResetFrame();
    void ReleaseFrameMaps();
    uint32_t ReleaseShadowMap(const oxGfxShadowMap* map);
    oxGfxShadowMap* AcquireShadowMap(uint32_t size);
    oxGfxShadow* FindShadow(const oxGfxShadowLight* light) const;

    void SetSizeDivisor(uint32_t divisor) { sizeDivisor_ = divisor; }
    uint32_t MaxShadowsPerFrame() const { return maximum_; }
    uint32_t SlotCapacity() const { return uint32_t(slots_.size()); }
    bool HasSlotArray() const { return !slots_.empty(); }
    uint32_t LargestMapSize() const { return largestMapSize_; }
    const oxGfxShadowPage* Page(uint32_t i) const { return i < pages_.size() ? &pages_[i] : nullptr; }

  private:
    void CreatePages();
    bool PrepareShadow(const oxGfxShadow& record) const;
    bool SetupShadowScene(oxGfxShadow& record);

    oxGfxShadowSettings settings_;
    uint32_t sizeDivisor_ = 1;
    uint32_t maximum_ = 0;
    uint32_t largestMapSize_ = 0;
    uint32_t slotsUsed_ = 0;  // slots taken this frame, at most the slot capacity
    std::vector<oxGfxShadow*> slots_;
    std::vector<oxGfxShadowPage> pages_;
    std::map<const oxGfxShadowLight*, std::unique_ptr<oxGfxShadow>> records_;
};
