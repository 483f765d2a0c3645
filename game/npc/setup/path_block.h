// The path block effect 'ETCB': a behaviour that moves its host along a path and, as the host passes them,
// plays a row of block entities laid along that path one after the other, with overlapping animations.
// Each block owns a share of the path ("Length", a relative weight); its progress runs from 0 when the
// wave reaches its start to 1 over its own segment plus "OverlapAnimOnNeighbourRatio" of the next one.
// At 1 a block plays its later phases (animation kinds 2 to 4, separated by the "AnimPause_" pauses).
// The blocks are played through the installed animator (a block without a ready animation does nothing
// and never finishes). With "KillBlocksAtEnd" finished blocks disappear, and the host once all have.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/objects/behaviors/entity_behavior.h"

class CAnimPath;
class CEntity;

struct CPathBlock {
    uint64_t blockId = 0;  // "Block"
    CEntity* block = nullptr;
    float length = 10.0f;          // "Length"
    float animPause12 = 1.0f;      // "AnimPause_12"
    float animPause23 = 1.0f;      // "AnimPause_23"
    float animPause34 = 1.0f;      // "AnimPause_34"
    float phaseClockStart = 0.0f;  // game time at which the later phases' timing began (0: not begun)
    float offset = 0.0f;           // its start along the path
    Mat44 restMatrix = kMat44Identity;
    float progress = 0.0f;  // the last progress it was played at
    int32_t phase = 0;      // the phase it was last played in (0: the wave has not reached it)
    bool finished = false;
};

// What the effect asks of a block's animation. The default has no animation for any block.
class CPathBlockAnimator {
  public:
    virtual ~CPathBlockAnimator() = default;
    // True when the entity's animation component is present and ready.
    virtual bool IsReady(CEntity& block) {
        (void)block;
        return false;
    }
    // The duration of the entity's animation of the kind (sub-kind 0); negative when it has none.
    virtual float Duration(CEntity& block, int32_t kind) {
        (void)block, (void)kind;
        return -1.0f;
    }
    // Plays the kind on layer 0 at the normalised time (firing the events passed since the last time).
    virtual void Play(CEntity& block, int32_t kind, float normalisedTime) {
        (void)block, (void)kind, (void)normalisedTime;
    }
};
// Null installs the default.
void SetPathBlockAnimator(CPathBlockAnimator* animator);

// The offsets of blocks of the lengths on a path of length `pathLength`: each the sum of the lengths
// before it, scaled so that the blocks fill the path. Lengths summing to 0 or less share it equally.
std::vector<float> PathBlockOffsets(const std::vector<float>& lengths, float pathLength);
// The progress of block i at s along the path: 0 before its offset, then (s - o_i) / window up to 1, the
// window being its segment plus `ratio` of the next block's (its own for the last). A window of 0 is 1.
float PathBlockProgress(const std::vector<float>& offsets, size_t i, float s, float pathLength, float ratio);

class CBhvETCB final : public CEntityBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Update() override;

    // Resets the blocks, then records every block's rest matrix.
    void Prepare();
    // The position along the path at the elapsed time; past the duration it grows at the speed of the
    // path's last 0.1 s. 0 without a path.
    float PathPosition(float time) const;
    float PathLength() const;
    float PathDuration() const;
    // Plays block i at the progress and says whether it has finished.
    bool AnimateBlock(size_t i, float progress);
    void ResetBlocks();

    uint64_t pathId = 0;  // "Path"
    const CAnimPath* path = nullptr;
    std::vector<CPathBlock> blocks;   // "Blocks"
    std::vector<uint64_t> lowResIds;  // "LowResBlocks"
    std::vector<CEntity*> lowRes;
    float overlapRatio = 0.3f;     // "OverlapAnimOnNeighbourRatio" (0.5 when read without the key)
    bool killBlocksAtEnd = false;  // "KillBlocksAtEnd"
    float elapsed = 0.0f;
    bool listGranted = false;
    bool allFinished = false;
    bool hostGone = false;
};

void RegisterPathBlockClass();
