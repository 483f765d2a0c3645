// Position inertia: how a followed point or orientation lags behind its target. Cameras and the
// first-person view parameters hold one inertia each per situation; the holder reads which kind it is from
// the "PositionInertiaGeneric" variant block of its owner's node and makes the record from the owner
// bank's arena. The caller keeps the current value and hands it in with each frame's target: the inertia
// keeps nothing between frames but its parameters. Steps use the game's frame time.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CResourceBank;
class oxXMBNode;

class CPositionInertia {
  public:
    virtual ~CPositionInertia() = default;
    virtual void Read(CResourceBank* bank, const oxXMBNode& node) { (void)bank, (void)node; }
    // Derives the speed from the gap and its duration; `disable` zeroes gap, duration and minimum after.
    virtual void Prepare(CResourceBank* bank, bool disable, int32_t ignored) {
        (void)bank, (void)disable, (void)ignored;
    }
    // Moves out from current towards target; true while the result is the inertia's own (not the target
    // passed through). Without a kind the target passes through.
    virtual bool ApplyToPoint(Vec4& out, const Vec4& current, const Vec4& target) const {
        (void)current;
        out = target;
        return false;
    }
    virtual bool ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const {
        (void)current;
        out = target;
        return false;
    }
    // The velocity for a remaining difference d at the frame time dt: inside the gap it falls linearly to
    // 0 as the target comes near; at or beyond it the excess is caught up within the frame (slower as the
    // friction nears 1); never below the minimum.
    float Ramp(float d, float dt) const;

    float speed = 0.0f;
    float gap = 0.0f;
    float duration = 0.0f;
    float friction = 0.0f;
    float minimum = 0.0f;
};

// Works on a point; on a transform, on its position row alone.
class CLinearInertia : public CPositionInertia {
  public:
    CLinearInertia() { gap = 1.0f, duration = 0.5f, friction = 0.0f, minimum = 0.0f; }
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Prepare(CResourceBank* bank, bool disable, int32_t ignored) override;
    // False (out = target) when the difference is 0.001 or less, or nothing can move it.
    bool ApplyToPoint(Vec4& out, const Vec4& current, const Vec4& target) const override;
    // The point rule on the position rows; out's other rows are not written.
    bool ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const override;
};

// Works on the orientation of a transform (the result's position row is (0, 0, 0, 1)); a point carries
// none and passes through. The gap is read in degrees and kept in radians once prepared.
class CAngularInertia : public CPositionInertia {
  public:
    CAngularInertia() { gap = 3.0f, duration = 0.5f, friction = 0.9f, minimum = 0.0f; }
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    // Converts the gap once, however often it is prepared.
    void Prepare(CResourceBank* bank, bool disable, int32_t ignored) override;
    bool ApplyToPoint(Vec4& out, const Vec4& current, const Vec4& target) const override;
    bool ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const override;

    bool converted = false;
};

// The position row by the linear rule, the orientation by the angular one.
class CLinearAngularInertia : public CPositionInertia {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Prepare(CResourceBank* bank, bool disable, int32_t ignored) override;
    bool ApplyToPoint(Vec4& out, const Vec4& current, const Vec4& target) const override;
    // Always true.
    bool ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const override;

    CLinearInertia linear;
    CAngularInertia angular;
};

enum EInertiaType : int32_t {
    kInertiaNone = 0,
    kInertiaLinearAngular = 1,
    kInertiaLinear = 2,
    kInertiaAngular = 3,
};

class CPositionInertiaGeneric {
  public:
    // Reads the child "PositionInertiaGeneric" of the node: its "if" kind and, for a kind with a class, the
    // record from the "then" child (none when the arena has no room).
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // Prepares the inertia once its bank is loaded (speed from gap and duration, angles in radians).
    void Resolve(CResourceBank* bank);
    void Prepare(CResourceBank* bank, bool disable, int32_t ignored);
    void OnRelease() {}
    // Ends the record (its memory stays with the arena).
    void Release();
    // Without an inertia: out = target and false.
    bool ApplyToPoint(Vec4& out, const Vec4& current, const Vec4& target) const;
    bool ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const;

    int32_t type = kInertiaNone;
    CPositionInertia* inertia = nullptr;
};
