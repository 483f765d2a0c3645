// Stick set-ups: data-driven filters that shape how a stick's direction follows the player's input
// (velocity smoothing, timed ramps, angular sectors with dead angles), and the records they and the rumble
// requests are read from.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CArena;
class CCurveKeys;

// A data-tree node as the set-ups and rumble records read it; the data-tree readers provide it. Missing
// keys give the default.
class IInputDataNode {
  public:
    virtual ~IInputDataNode() = default;
    // The child of that name, or null.
    virtual const IInputDataNode* Child(const char* name) const = 0;
    virtual float ReadFloat(const char* key, float fallback) const = 0;
    virtual int32_t ReadInt(const char* key, int32_t fallback) const = 0;
    // A 64-bit id, 0 when absent.
    virtual uint64_t ReadId(const char* key) const = 0;
    // The node's first integer value.
    virtual int32_t FirstInt(int32_t fallback) const = 0;
};

// Finds curve resources by 64-bit id in a bank and up its parent chain; the banks provide it.
class IStickCurveSource {
  public:
    virtual ~IStickCurveSource() = default;
    virtual const CCurveKeys* FindCurve(uint64_t id) const = 0;
};

// The two children of a variant record: "if" holds the kind, "then" its parameters (either may be null).
struct IfThenNodes {
    const IInputDataNode* ifNode;
    const IInputDataNode* thenNode;
};
IfThenNodes ReadIfThenNodes(const IInputDataNode& node);

enum StickSetupKind : int32_t {
    kStickSetupNone = 0,
    kStickSetupVelocity,
    kStickSetupTimed,
    kStickSetupSectors
};

// Frames are four rows: the sideways axis, the up axis, the forward axis and the position.
class CStickSetup {
  public:
    virtual ~CStickSetup() = default;
    virtual void Read(const IInputDataNode& node) = 0;
    virtual void Resolve(const IStickCurveSource*) {}
    virtual void ResetTimers() {}
    // The new output from the previous output and the input; writes the output's sector when asked.
    virtual Vec4 Apply(const Vec4& previous, const Vec4& input, const Mat44& frame, int32_t* sector,
                       float dt) = 0;
};

// Moves the output towards the input at a speed that builds up while the stick is held and decays after.
class CStickSetupVelocity : public CStickSetup {
  public:
    void Read(const IInputDataNode& node) override;
    void Resolve(const IStickCurveSource* curves) override;
    void ResetTimers() override;
    Vec4 Apply(const Vec4& previous, const Vec4& input, const Mat44& frame, int32_t* sector,
               float dt) override;

    float velocityMove = 5.0f;
    uint64_t curveMoveId = 0;
    float delayBeforeFullRatioMove = 0.3f;
    float velocityDecrease = 4.0f;
    uint64_t curveDecreaseId = 0;
    float delayBeforeFullRatioDecrease = 0.3f;
    const CCurveKeys* curveMove = nullptr;
    const CCurveKeys* curveDecrease = nullptr;
    float moveTimer = 0.0f;  // held time, then (below 0) time since the release
    float releaseTimer = 0.0f;
};

// Follows the input while it is pushed; fades the last output out over a duration once it is released.
class CStickSetupTimed : public CStickSetup {
  public:
    void Read(const IInputDataNode& node) override;
    void Resolve(const IStickCurveSource* curves) override;
    void ResetTimers() override;
    Vec4 Apply(const Vec4& previous, const Vec4& input, const Mat44& frame, int32_t* sector,
               float dt) override;

    float increaseDuration = 0.5f;  // read, not used
    uint64_t increaseCurveId = 0;
    float decreaseDuration = 4.0f;
    uint64_t decreaseCurveId = 0;
    const CCurveKeys* increaseCurve = nullptr;
    const CCurveKeys* decreaseCurve = nullptr;
    float timer = 0.0f;  // 1 while pushed (armed); from 0 downwards after the release
};

// Snaps the input onto the forward, backward or sideways axis inside dead angles and keeps its length.
class CStickSetupSectors : public CStickSetup {
  public:
    void Read(const IInputDataNode& node) override;
    Vec4 Apply(const Vec4& previous, const Vec4& input, const Mat44& frame, int32_t* sector,
               float dt) override;

    // Angles in radians; the diagonal as the cosine of its angle.
    float angleMaxFront;
    float angleMinBack;
    float horizontalDeadAngle;
    float frontDeadAngle;
    float backDeadAngle;
    float intensityDeadZone = 0.1f;
    float axisValueOnDiagonal;

    CStickSetupSectors();
};

// A set-up read from data: its kind and object (null for none).
struct CStickSetupHolder {
    // Reads "StickSetupGeneric": the kind from its "if" child, the parameters from its "then" child; the
    // object comes from the arena (none when it has no memory or the kind is unknown).
    void Read(const IInputDataNode& node, CArena& arena);
    void Release();
    // The set-up's output, or the input itself (with its sector in the frame) without an object.
    Vec4 Apply(const Vec4& previous, const Vec4& input, const Mat44& frame, int32_t* sector, float dt) const;

    int32_t kind = kStickSetupNone;
    CStickSetup* setup = nullptr;
};

// A rumble request read from data.
struct CRumbleDesc {
    enum Motor : int32_t { kRightMotor = 0, kLeftMotor = 1, kBothMotors = 2 };

    void Read(const IInputDataNode& node);

    float intensity = 1.0f;
    float activeTime = 0.1f;
    float rampIn = 0.0f;
    float rampOut = 0.0f;
    int32_t motor = kRightMotor;
};
