// The animation manager: what every animated actor shares. Players register with it; it hands out the
// frame's bone matrices and bone transforms from two double-buffered blocks (what one frame takes stays
// untouched during the whole next frame, while the other half fills); it owns the pool of animation
// variable records; and it keeps the library's transition override at its resting values.
#pragma once

#include <cstdint>

#include "engine/anim/clip/anm_transform.h"
#include "engine/platform/math/mathlib.h"
#include "game/characters/animation/anim_var_list.h"
#include "game/objects/registry/manager.h"

// A registered player: the manager links it into its list; nothing walks the list.
struct CAnimPlayerLink {
    CAnimPlayerLink* nextPlayer = nullptr;
    CAnimPlayerLink* previousPlayer = nullptr;
};

class CAnimationManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 10;
    static constexpr uint32_t kVarPoolCapacity = 256;
    // A frame's matrices when the configuration gives none.
    static constexpr uint32_t kDefaultMaxMatrices = 8192;
    static constexpr uint32_t kDefaultMaxHiddenBones = 64;
    static constexpr uint32_t kDefaultMaxMicroSkeletons = 8;

    CAnimationManager();
    ~CAnimationManager() override;

    // Engine start: the blocks for [System] MaxAnimMatrices, the variable pool, the library's pose pool
    // and its transition override. Engine end: all of it given back.
    void OnEngineStart() override;
    void OnEngineTerm() override;
    // The third update pass, in every engine state.
    void UpdatePass2() override { SwapBuffers(); }

    // The same with an explicit count of matrices per frame (N): 2N matrices, 4N transforms. A count
    // whose blocks cannot be had leaves the manager without frame memory (logged): every request then
    // answers null.
    void Init(uint32_t maxMatrices);
    void Term();
    void SwapBuffers();

    void RegisterPlayer(CAnimPlayerLink* player);
    void UnregisterPlayer(CAnimPlayerLink* player);
    CAnimPlayerLink* FirstPlayer() const { return playersHead_; }

    // `count` consecutive matrices (transforms) of the current half, or null when the half (N matrices,
    // 2N transforms) cannot hold them.
    Mat44* TakeMatrices(uint32_t count);
    oxAnmTransform* TakeTransforms(uint32_t count);

    uint32_t MaxMatrices() const { return maxMatrices_; }
    int32_t MatricesThisFrame() const { return matricesThisFrame_; }
    int32_t MatricesLastFrame() const { return matricesLastFrame_; }

    // The variable pool.
    CAnimVar* TakeVar();
    void GiveBackVar(CAnimVar* record);
    uint32_t VarsInUse() const { return varsInUse_; }
    uint32_t VarCapacity() const { return varCapacity_; }

  private:
    CAnimPlayerLink* playersHead_ = nullptr;
    CAnimPlayerLink* playersTail_ = nullptr;
    uint32_t maxMatrices_ = 0;
    Mat44* matrixBlock_ = nullptr;
    Mat44* matrixCurrent_ = nullptr;
    Mat44* matrixOther_ = nullptr;
    Mat44* matrixWrite_ = nullptr;
    oxAnmTransform* transformBlock_ = nullptr;
    oxAnmTransform* transformCurrent_ = nullptr;
    oxAnmTransform* transformOther_ = nullptr;
    oxAnmTransform* transformWrite_ = nullptr;
    int32_t matricesLastFrame_ = 0;
    int32_t matricesThisFrame_ = 0;
    CAnimVar* varPool_ = nullptr;
    uint32_t varCapacity_ = 0;
    uint32_t varsInUse_ = 0;
    CAnimVar* varFree_ = nullptr;
};

extern CAnimationManager g_AnimationManager;

// The library's transition override back at its resting values (-5.0, 0.0, -1.0), after a behaviour set
// a transition duration of its own for one play.
void ResetAnimTransitionOverride();
