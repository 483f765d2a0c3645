// Position inertia: how a followed point or orientation lags behind its target. Cameras and the
// first-person view parameters hold one inertia each per situation; the holder reads which kind it is from
// the "PositionInertiaGeneric" variant block of its owner's node and makes the record from the owner
// bank's arena. This is the record with its reading and preparation; the smoothing itself is applied by
// the cameras that use it.
#pragma once

#include <cstdint>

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

    float speed = 0.0f;
    float gap = 0.0f;
    float duration = 0.0f;
    float friction = 0.0f;
    float minimum = 0.0f;
};

class CLinearInertia : public CPositionInertia {
  public:
    CLinearInertia() { gap = 1.0f, duration = 0.5f, friction = 0.0f, minimum = 0.0f; }
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Prepare(CResourceBank* bank, bool disable, int32_t ignored) override;
};

// The gap is read in degrees and kept in radians once prepared.
class CAngularInertia : public CPositionInertia {
  public:
    CAngularInertia() { gap = 3.0f, duration = 0.5f, friction = 0.9f, minimum = 0.0f; }
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Prepare(CResourceBank* bank, bool disable, int32_t ignored) override;
};

class CLinearAngularInertia : public CPositionInertia {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Prepare(CResourceBank* bank, bool disable, int32_t ignored) override;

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
    void Resolve(CResourceBank* bank);
    void OnRelease() {}
    // Ends the record (its memory stays with the arena).
    void Release();

    int32_t type = kInertiaNone;
    CPositionInertia* inertia = nullptr;
};
