// The run-time records of a loaded movie that target paths walk: clip and button instances, the display
// entries that show them, each clip's display list, and the pools they come from. All of them are carved
// from the player's arena when the movie is read; the timelines that fill the lists run each frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/flash/transforms.h"

namespace flash {

class DisplayComponent;
class Sprite;
struct TagState;

constexpr uint32_t kInstanceNameBytes = 32;

struct DisplayEntry {
    uint32_t characterId = 0;
    TagState* character = nullptr;
    uint32_t ratio = 0;
    Transform local;
    uint32_t clipDepth = 0;
    DisplayComponent* instance = nullptr;  // the clip or button placed here; null for a plain character
    char name[kInstanceNameBytes] = {};
    uint32_t placeFlags = 0;
    Transform world;
    uint32_t depth = 0;
    DisplayEntry* next = nullptr;
    DisplayEntry* prev = nullptr;
};

// The player's one pool of display entries for all its clips: a block linked into a free list.
class EntryPool {
  public:
    void Init(DisplayEntry* block, uint32_t capacity);
    DisplayEntry* Take();  // null when empty
    void Give(DisplayEntry* entry);
    uint32_t Capacity() const { return capacity_; }
    uint32_t FreeCount() const { return freeCount_; }
    uint32_t HighWater() const { return highWater_; }

  private:
    DisplayEntry* free_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t freeCount_ = 0;
    uint32_t used_ = 0;
    uint32_t highWater_ = 0;
};

// One per clip, ordered by ascending depth.
struct DisplayList {
    DisplayEntry* first = nullptr;
    EntryPool* pool = nullptr;
    uint32_t depthCapacity = 0;
    Sprite* owner = nullptr;
    DisplayComponent* cacheFirst = nullptr;
    uint32_t cacheCount = 0;

    DisplayEntry* AtDepth(uint32_t depth) const;
    // Links an entry in depth order (its depth set); a depth already on the list is a broken contract.
    void Insert(DisplayEntry* entry);
    // The first clip (not button) placed on the list whose instance name equals the `length` characters
    // at `segment`, letters in either case (bit 5 ignored); null for an empty segment.
    Sprite* FindChild(const char* segment, size_t length) const;
};

class DisplayComponent {
  public:
    virtual ~DisplayComponent() = default;
    virtual void Init(Sprite* parent, DisplayEntry* entry, EntryPool* pool) = 0;
    virtual void Reset() = 0;
    virtual bool IsButton() const = 0;

    DisplayComponent* freeLink = nullptr;
};

enum PlayState : uint32_t { kPlaying = 1, kStopped = 2 };

enum ClipFlags : uint32_t {
    kClipVisible = 0x1,
    kClipHighQuality = 0x2,
    kClipFocusRect = 0x4,
    kClipScriptX = 0x8,
    kClipScriptY = 0x10,
    kClipScriptAlpha = 0x20,
    kClipScriptXScale = 0x40,
    kClipScriptYScale = 0x80,
    kClipScriptRotation = 0x100,
    kClipOwnsVariables = 0x200,
};

// A clip instance: the root clip or a placed sprite.
class Sprite final : public DisplayComponent {
  public:
    void Init(Sprite* parent, DisplayEntry* entry, EntryPool* pool) override;
    void Reset() override;
    bool IsButton() const override { return false; }

    // Gives the clip its definition and id: starts at frame 1 on the definition's first tag, playing
    // unless it has exactly one frame. `frameCount` and `depthCapacity` are the definition's.
    void Start(TagState* definitionState, TagState* firstTag, uint32_t frameCount, uint32_t depthCapacity,
               uint32_t instanceId, int32_t creation);
    // Sends the clip to a frame (clamped to its frames): seeking when it differs from the current one.
    void Goto(int32_t frame, bool play);

    uint32_t depth = 0;
    const Matrix* worldMatrix = nullptr;  // of the display entry that shows it
    int32_t creationFrame = 1;
    Sprite* parent = nullptr;
    TagState* definition = nullptr;
    DisplayList displayList;
    const uint8_t** pendingActions = nullptr;  // queued action streams, pendingCapacity of them
    uint32_t pendingCount = 0;
    uint32_t pendingCapacity = 0;
    TagState* cursor = nullptr;
    int32_t currentFrame = 1;
    uint32_t playState = kPlaying;
    uint8_t seeking = 0;
    uint32_t flags = kClipVisible | kClipHighQuality | kClipFocusRect;
    int32_t targetFrame = 1;
    Transform world;
    Transform local;
    int32_t placedCount = 0;
    float bounds[4] = {0.0f, -1.0f, 0.0f, -1.0f};
    uint32_t instanceId = 0;
    uint32_t frameCount = 0;
};

class Button final : public DisplayComponent {
  public:
    void Init(Sprite* parent, DisplayEntry* entry, EntryPool* pool) override;
    void Reset() override;
    bool IsButton() const override { return true; }

    Sprite* parent = nullptr;
    DisplayEntry* entry = nullptr;
    uint32_t state = 0;
};

// Instances made once in the arena and kept on a free list.
template <class Instance>
class InstancePool {
  public:
    void Init(Instance* block, uint32_t capacity) {
        capacity_ = capacity;
        free_ = nullptr;
        for (uint32_t i = capacity; i-- > 0;) {
            Instance* item = new (block + i) Instance;
            item->freeLink = free_;
            free_ = item;
        }
    }
    Instance* Take() {
        if (!free_) return nullptr;
        auto* item = static_cast<Instance*>(free_);
        free_ = item->freeLink;
        item->freeLink = nullptr;
        return item;
    }
    void Release(Instance* item) {
        item->Reset();
        item->freeLink = free_;
        free_ = item;
    }
    uint32_t Capacity() const { return capacity_; }

  private:
    DisplayComponent* free_ = nullptr;
    uint32_t capacity_ = 0;
};

}  // namespace flash
