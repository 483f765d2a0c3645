// The records the fire step exchanges with its jobs and with the rest of the game: fire zones, fire and
// water impulses, fire probes, and the fixed arrays that hold them. Every array has its capacity from the
// start; an append to a full array is dropped.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/platform/math/mathlib.h"

class CFireBrushState;

// A published fire zone: a box in its own frame with the power of the fire inside it.
struct CFireZone {
    float power = 0.0f;
    // The zone's owner: the brush, and for a part zone the part and box index within it.
    struct Owner {
        const CFireBrushState* brush = nullptr;
        int32_t part = -1;
        int32_t box = -1;
    } owner;
    uint32_t flags = 0;  // 4: the owning brush asks for flagged zones; other bits are the brush's own
    Vec4 worldBounds[2] = {};
    Vec4 localBounds[2] = {};
    Mat44 world = kMat44Identity;
    Mat44 inverse = kMat44Identity;
};

// One fire or water impulse: the box it acts in, its centre and its power.
struct CFireImpulse {
    Vec4 boxMin = {};
    Vec4 boxMax = {};
    Vec4 centre = {};
    float power = 0.0f;
    uint32_t reserved[3] = {};
};

// One fire probe: the caller's shape, answered by the probe jobs with where and how strong the fire is.
struct CFireProbe {
    uint32_t shapeB[8] = {};
    uint32_t shapeA[8] = {};
    Mat44 matrix = kMat44Identity;
    Vec4 resultPosition = {};
    float resultPower = 0.0f;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint8_t found = 0;
};

// A work entry: the brush, and the counts the clustering reads, copied before the brush step may change
// the brush's own.
struct CFireBrushWork {
    CFireBrushState* brush = nullptr;
    int32_t intact = 0;
    int32_t burntOut = 0;
    int32_t elements = 0;
};

// A cluster as the impulse and probe jobs receive it: its bounds and how many members follow it.
struct CFireClusterRecord {
    Vec4 bounds[2] = {};
    uint32_t memberCount = 0;
    uint32_t reserved[3] = {};
};

// A contact as the contact jobs receive it; the job writes its transfers (at most two).
struct CFireContactRecord {
    Vec4 overlap[2] = {};
    CFireBrushState* brushA = nullptr;
    CFireBrushState* brushB = nullptr;
    uint32_t transferCount = 0;
    float transferPower[2] = {};
    Vec4 transferCentre[2] = {};
};

// A request that a brush's burning grid be cut into zones.
struct CFireZoneRequest {
    uint32_t widthLess1 = 0;
    uint32_t heightLess1 = 0;
    uint32_t produced = 0;
    CFireBrushState* brush = nullptr;
};

// {capacity, count, elements}: storage given by Create, never grown.
template <class T>
struct FireArray {
    int32_t capacity = 0;
    int32_t count = 0;
    T* items = nullptr;

    bool Append(const T& item) {
        if (count >= capacity) return false;
        items[count++] = item;
        return true;
    }
    void Clear() { count = 0; }
    // Empties this one and copies source into it, up to the capacity.
    void CopyFrom(const FireArray& source) {
        count = source.count < capacity ? source.count : capacity;
        if (count) std::memcpy(static_cast<void*>(items), source.items, sizeof(T) * size_t(count));
    }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
};

// The chunking of every stage of the fire step: n elements over at most four jobs of (n + 3) / 4 each;
// a job whose chunk would be empty is not posted. Returns the number of jobs; first and count per job.
int32_t FireChunks(int32_t n, int32_t first[4], int32_t count[4]);

// The burning boxes of one part of a brush (496 bytes): up to eight boxes in the brush's frame with their
// centres, power sums, values (for lights) and element counts.
struct CFirePartRecord {
    Vec4 boxes[8][2] = {};
    Vec4 centres[8] = {};
    float power[8] = {};
    float value[8] = {};
    uint32_t counts[8] = {};
    uint32_t boxCount = 0;
    uint32_t secondCount = 0;
    CFireBrushState* brush = nullptr;
};
static_assert(sizeof(CFirePartRecord) == 496, "a part record is 496 bytes");
