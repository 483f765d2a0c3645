// The effects of one spark: a visual and a sound for its birth, its death and its full length (loop), and
// one effect at its destination, each placed by a frame the arc entity fills. The set resolves its effects
// by id in the bank chain, starts, moves, fades and stops their instances, and tells which of its sounds
// play so that the entity can hold its sparks to a sound budget. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"

class CFxResource;
class CResourceBank;
class oxXMBNode;

class CArcFxSet {
  public:
    enum : uint32_t { kBornGfx, kBornSnd, kDeathGfx, kDeathSnd, kLoopGfx, kLoopSnd, kDest, kCount };

    virtual ~CArcFxSet() = default;
    // The seven ids and the four length filters, each filter stored squared.
    virtual void Load(CResourceBank* owner, const oxXMBNode& node);
    // Each id that is not 0 becomes the effect found for it in the bank chain (null when none).
    virtual void Resolve(CResourceBank* bank);
    virtual void Clear() {}
    // Every instance stopped at once and its handle released; the effects forgotten.
    virtual void Release();
    // Every running instance starts its fade-out.
    virtual void FadeOutAll();

    // A new instance when the handle holds none; a stopped or fading one played again from 0; a running
    // one moved to the point with the frame.
    void PlayEffect(const Vec4& point, const CFxResource* effect, Mat44& frame, oxFxHandle& handle);
    void PlayBorn(const Vec4& point, bool soundAllowed);
    void PlayDeath(const Vec4& point, bool soundAllowed);
    // The loop visual; the loop sound when allowed, else the loop faded out.
    void PlayLoop(const Vec4& point, bool soundAllowed);
    void FadeOutLoop();
    // Every running instance ends at once; the frames become identity.
    void StopAll();
    void GetSoundsPlaying(bool& born, bool& death, bool& loop) const;

    uint64_t ids[kCount] = {};
    const CFxResource* effects[kCount] = {};
    float FilterBorn = 1.0f, FilterDeath = 1.0f, FilterLoop = 0.0f, FilterDest = 0.0f;
    oxFxHandle handles[kCount];
    Mat44 bornFrame = kMat44Identity;
    Mat44 deathFrame = kMat44Identity;
    Mat44 loopFrame = kMat44Identity;
    Mat44 destFrame = kMat44Identity;

  private:
    bool Running(uint32_t i) const { return handles[i].IsActive(); }
};
