// The handlers whose brushes show fire effects: double-buffered part lists that the fire thread fills
// each step with the burning boxes of every listed brush (three parts per brush for burnable objects:
// the elements growing, burning and dying down), which the main thread turns into flame points, the
// zones of the owners' fire effect holders and ash decals.
//
// Threads: ThreadUpdate and ThreadPublish run on the fire thread inside the step and fill the current
// side; Exchange flips the side while the step is stopped; Update, PostExchange and the list operations
// run on the main thread and read the other side.
#pragma once

#include <cstdint>

#include "game/fire/fire_handler.h"

class CBurnablePart;

// One flame point (112 bytes): what the fire lights and renderers read of a burning box.
struct CFireFlamePoint {
    uint32_t count = 0;
    float countF = 0.0f;
    float one = 1.0f;
    float value = 0.0f;
    Vec4 centre = {};
    Vec4 toViewer = {};
    float spare[16] = {};
};
static_assert(sizeof(CFireFlamePoint) == 112, "a flame point is 112 bytes");

// A gathered brush: the brush and the three cluster values written by the gather.
struct CFireFxEntry {
    CFireBrushState* brush = nullptr;
    float cluster[3] = {};
    uint32_t elements = 0;
};

class CFireFxBrushHandler : public CFireBrushHandler {
  public:
    static constexpr int32_t kEntries = 1024;
    static constexpr int32_t kMaxFlamePoints = 2048;

    CFireFxBrushHandler(int32_t partsPerBrush, uint32_t jobKind);
    ~CFireFxBrushHandler() override;

    void Start() override;
    void Stop() override;
    void ThreadUpdate(float dt) override;
    void Reset() override;
    void Exchange() override { side_ = 1 - side_; }
    int32_t StepParts(const CFirePartRecord*& parts) const override;

    // Flame points of every box of the side's parts, at most 2048 a call; the number written.
    int32_t BuildFlamePoints(int32_t side, CFireFlamePoint* out, int32_t capacity, const Vec4& viewer) const;
    // The effect bounds gathered at the last PostExchange; false when none.
    bool GetFxBounds(Vec4& minimum, Vec4& maximum) const;

    int32_t Side() const { return side_; }
    int32_t EntryCount(int32_t side) const { return entryCount_[side & 1]; }
    const CFireFxEntry* Entries(int32_t side) const { return entries_[side & 1]; }
    int32_t PartCount(int32_t side) const { return partCount_[side & 1]; }
    CFirePartRecord* Parts(int32_t side) const { return parts_[side & 1]; }
    uint32_t GatheredElements() const { return gathered_; }
    uint32_t JobKind() const { return jobKind_; }
    // The words a cluster job of the side would receive: viewer x, y, z, chunk length, the job kind.
    void JobWords(int32_t chunk, uint32_t out[5]) const;

    // The three cluster values of a brush's owner (the gather writes them into its entry).
    virtual void ClusterValues(const CFireBrushState& brush, float out[3]) const = 0;

  protected:
    void AccumulateBounds(const Vec4& minimum, const Vec4& maximum);
    // Groups one brush's burning elements into its parts (the cluster kernel, run in process).
    void ClusterBrush(const CFireBrushState& brush, CFirePartRecord* parts) const;

    int32_t partsPerBrush_;
    uint32_t jobKind_;
    int32_t side_ = 0;
    CFireFxEntry* entries_[2] = {};
    int32_t entryCount_[2] = {};
    CFirePartRecord* parts_[2] = {};
    int32_t partCount_[2] = {};
    uint32_t gathered_ = 0;
    Vec4 viewer_ = {0, 0, 0, 1};
    Vec4 bounds_[2] = {};
    bool boundsValid_ = false;
};

// The handler of burnable object parts (kind 2, slot 2).
class CFireObjectBrushHandler final : public CFireFxBrushHandler {
  public:
    CFireObjectBrushHandler() : CFireFxBrushHandler(3, 4) {}

    bool OnRegister(CFireBrushState* brush) override;
    void OnUnregister(CFireBrushState* brush) override;
    void Update() override;
    void PostExchange() override;
    int32_t ThreadPublish(int32_t side, void* activeHeart, const Vec4& viewer) override;
    void ClusterValues(const CFireBrushState& brush, float out[3]) const override;

    // Six light points around each box of parts 0 and 1 whose value is at least 0.001 and power per
    // element at least 0.2; the number of points.
    static int32_t LightPoints(const CFirePartRecord& part, Vec4* out, int32_t capacity);

    // [FireSystem] EnableRendering and the camera, from the start-up.
    bool (*renderingEnabled)() = nullptr;  // unset: rendering on
    bool (*camera)(Vec4& out) = nullptr;
};

CFireObjectBrushHandler& FireObjectBrushHandler();
