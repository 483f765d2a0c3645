// What a Fissure creature offers the riders it carries: its chain of segments (a node is an index into
// the fissure's segment list, -1 none), the frames along them, the walk along the chain, the lengths, the
// ride speeds, the riders registered on each segment and the grip points near a segment. The fissure
// entity implements it; the hero's ride reaches it through the entity (a dynamic cast). Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;

// A grip point of a segment as the candidate test of a rider sees it.
struct CFissureGripPoint {
    int32_t node = -1;  // the segment's node
    Vec4 position = {0, 0, 0, 1};
    Vec4 direction = {1, 0, 0, 0};  // along the grip
    Vec4 normal = {0, 1, 0, 0};
    float facing = 1.0f;            // the grip entity's facing against its point: 0 or less, the left hand
    float standoff = 0.0f;          // how far the hands stay back along the grip frame's forward axis
    bool usesSegmentFrame = false;  // the segment frame's normal stands for the grip's; side by hand distance
};

class IFissure {
  public:
    // Segments in the list; nodes run 0 .. count - 1 from tail to head.
    virtual int32_t SegmentCount() const = 0;
    // Squared distance from the point to the segment (its animated shape when it has one).
    virtual float SegmentDistance(int32_t node, const Vec4& point) const = 0;
    // The frame (rows right, up, forward, point) at the segment's point nearest to the position.
    virtual Mat44 GetFrameAtPoint(int32_t node, const Vec4& position) const = 0;
    // The segment's start frame and its length (negative for a segment without extent).
    virtual Mat44 SegmentStartFrame(int32_t node) const = 0;
    virtual float SegmentLength(int32_t node) const = 0;
    // From the matrix's position on the node's segment, walks the distance along the chain in the
    // direction (which the walk may turn); the node reached, with the frame there.
    virtual int32_t WalkAlong(const Mat44& from, int32_t node, float distance, uint8_t& direction,
                              Mat44& frame) const = 0;
    // Total length of the chain and the length left ahead of the point (its projection on the chain).
    virtual float TotalLength() const = 0;
    virtual float RemainingLength(const Vec4& point) const = 0;
    // The fissure's ride speed for a rider state (its speeds for ride states 1 and 2, another for 3).
    virtual float RideSpeed(int32_t rideState) const = 0;
    // Moves the rider's registration from one segment's rider list to another's (-1: none).
    virtual void MoveSegmentRider(int32_t from, int32_t to, const void* rider) = 0;
    // Calls the test for each grip point of the segments near the node; true when a test accepted one.
    using GripPointTest = bool (*)(void* query, const CFissureGripPoint& point);
    virtual bool WalkGripPoints(int32_t node, GripPointTest test, void* query) const = 0;
    // The requested ride speed of the fissure's running ride behaviour ("FRID": -1 none, 0 stop, m/s);
    // null while its running behaviour is another.
    virtual float* RequestedRideSpeed() = 0;

  protected:
    ~IFissure() = default;
};
