// The run-time records of a loaded movie: clip and button instances, the display entries that show them,
// each clip's display list, and the pools they come from. All of them are carved from the player's arena
// when the movie is read; the timelines that fill the lists run each frame (timeline.cpp), and the actions
// of frames and buttons run on the player's value stack (actions.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/flash/drawing/transforms.h"

namespace flash {

class DisplayComponent;
class Player;
class Sprite;
struct TagState;

constexpr uint32_t kInstanceNameBytes = 32;

// Widens a bounding box (xmin, xmax, ymin, ymax; empty while xmin > xmax) to take in a point.
void GrowBounds(float box[4], float x, float y);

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

    // The PlaceObj record at `record` on this list (the owner is the current clip): true when a new entry
    // was made (or the depth is out of range), false when an entry changed or none could be had.
    bool Place(Player& player, const uint8_t* record);
    // The RemoveObj tag: the instance goes to the cache unless it is stale.
    // False when nothing stands at the depth.
    bool Remove(Player& player, uint32_t depth);
    // Removes the entry and releases its instance at once.
    void RemoveNow(Player& player, uint32_t depth);
    // Empties the list for a replay from frame 1, caching the instances made at or before the owner's
    // target frame.
    void Rewind(Player& player);
    // Every entry and cached instance released.
    void Clear(Player& player);

  private:
    void CachePush(DisplayComponent* instance);
    DisplayComponent* CacheTake(uint32_t depth);
    void Unlink(DisplayEntry* entry);
};

class DisplayComponent {
  public:
    virtual ~DisplayComponent() = default;
    virtual void Init(Sprite* parent, DisplayEntry* entry, EntryPool* pool) = 0;
    virtual void Reset() = 0;
    virtual bool IsButton() const = 0;

    DisplayComponent* freeLink = nullptr;
    uint32_t depth = 0;                   // in the owning clip's list
    const Matrix* worldMatrix = nullptr;  // of the display entry that shows it
    int32_t creationFrame = 1;            // the parent's current frame when it was made
    Sprite* parent = nullptr;
    TagState* definition = nullptr;
    DisplayComponent* cacheLink = nullptr;  // in the owning list's cache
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

    // Runs the timeline for one update (tick), or only lets seeking clips catch up.
    void Advance(Player& player, bool tick);
    // The frame end: see the timeline's notes in timeline.cpp. False ends the clip's update.
    bool ShowFrame(Player& player, TagState& state);
    // The End tag: back to frame 1.
    void Loop(Player& player);
    void UpdateWorldTransform();
    // Frames counted from 1; the first tag of frame n, or null when the definition has no such frame.
    TagState* FrameStart(const Player& player, int32_t frame) const;
    // Queues an action stream for the frame end; false (logged once per movie) when the queue is full.
    bool QueueActions(Player& player, const uint8_t* stream);

    // Properties by index, as the property actions and the game read and write them.
    float GetFloatProperty(const Player& player, int32_t index);
    int32_t GetIntProperty(const Player& player, int32_t index);
    // Text properties (names and the empty ones); numbers formatted. `size` of at least 32.
    void GetStringProperty(const Player& player, int32_t index, char* text, size_t size);
    void SetFloatProperty(int32_t index, float value);
    void SetBoolProperty(int32_t index, bool value);
    // Bounds in movie units (twips): the cached box, or one computed from the list.
    void GetBounds(const Player& player, float box[4]);
    void GetScreenRect(const Player& player, float* x, float* y, float* width, float* height);
    // Nesting level: 0 for the root.
    int32_t Level() const;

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

struct PointerState;

// A button: a hit rectangle with condition actions, moved through its states by the pointer.
class Button final : public DisplayComponent {
  public:
    enum State : uint32_t { kIdle = 0, kPressedOutside = 1, kPressedInside = 2, kOver = 3 };

    void Init(Sprite* parent, DisplayEntry* entry, EntryPool* pool) override;
    void Reset() override;
    bool IsButton() const override { return true; }

    // The hit rectangle in movie units (xmin, xmax, ymin, ymax); false when nothing can be hit.
    bool GetHitRect(const Player& player, float box[4]) const;
    // One button's pointer step, with its clip current.
    void UpdatePointer(Player& player, PointerState& pointer);
    // Runs every condition entry with a bit of the mask; the key entries equal to `key` when mask is 0.
    void RunConditionActions(Player& player, uint32_t mask);
    // Runs the entries bound to the key; true when there was one.
    bool RunKeyActions(Player& player, uint32_t key);

    uint32_t state = kIdle;
};

// Whether entry A (on the list of clip A) is drawn above entry B (on the list of clip B): their depths
// compared where the two clips' parent chains meet.
bool IsAbove(const DisplayEntry& a, const Sprite& clipA, const DisplayEntry& b, const Sprite& clipB);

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
