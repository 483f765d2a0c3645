/*
 * Allocates the shared animation memory at engine start and hands it out piecemeal. Matrices and
 * transforms come from bump cursors that only move forward within the current half; SwapBuffers
 * exchanges the halves and rewinds both cursors, so nothing is returned one by one. Variable
 * records instead go out and come back through a free list threaded through their next links. Init
 * begins with Term, so it can be run again with another count, and the Take methods answer null as
 * long as there is no memory behind them.
 */
#include "game/characters/animation/animation_manager.h"

#include <new>

#include "engine/anim/anm_player.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "engine/platform/memory/memlib.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/characters/animation/pose/micro_skeleton.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_host.h"

CAnimationManager g_AnimationManager;

namespace {

// The size arrives in 64 bits so that a large count is refused here instead of wrapping in the
// allocator's 32-bit size. A size of zero is refused too, which sends Init with a count of 0 down
// its failure path.
void* Allocate(uint64_t bytes) {
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    if (!allocator || bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
    return allocator->Alloc(static_cast<uint32_t>(bytes), 16, __FILE__, __LINE__);
}

void Release(void* block) {
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    if (block && allocator) allocator->Free(block);
}

void SetRestingOverride() {
    oxAnmEvalState.values[0] = -5.0f;
    oxAnmEvalState.values[1] = 0.0f;
    oxAnmEvalState.values[2] = -1.0f;
}

}  // namespace

void ResetAnimTransitionOverride() {
    SetRestingOverride();
}

CAnimationManager::CAnimationManager() : CManagerInterface(kManagerId, "g_AnimationManager", true) {}

CAnimationManager::~CAnimationManager() = default;

void CAnimationManager::OnEngineStart() {
    // A configured value of zero or less selects the default, so MaxAnimMatrices = 0 gives 8192
    // matrices a frame. The two pools below follow the same rule.
    const int32_t configured = g_GameConfig.System.MaxAnimMatrices;
    Init(configured > 0 ? static_cast<uint32_t>(configured) : kDefaultMaxMatrices);
    const int32_t hidden = g_GameConfig.System.MaxHiddenBones;
    HiddenBonePool().Init(hidden > 0 ? static_cast<uint32_t>(hidden) : kDefaultMaxHiddenBones);
    const int32_t micro = g_GameConfig.System.MaxMicroSkeletons;
    MicroSkeletonPool().Init(micro > 0 ? static_cast<uint32_t>(micro) : kDefaultMaxMicroSkeletons);
}

void CAnimationManager::OnEngineTerm() {
    Term();
    HiddenBonePool().Term();
    MicroSkeletonPool().Term();
}

void CAnimationManager::Init(uint32_t maxMatrices) {
    Term();
    // Both halves lie in one block. With N = 8192 that is 16384 matrices, the second half starting
    // at 8192, and 32768 transforms, the second half starting at 16384.
    matrixBlock_ = static_cast<Mat44*>(Allocate(uint64_t{2} * maxMatrices * sizeof(Mat44)));
    transformBlock_ =
        static_cast<oxAnmTransform*>(Allocate(uint64_t{4} * maxMatrices * sizeof(oxAnmTransform)));
    if (matrixBlock_ && transformBlock_) {
        maxMatrices_ = maxMatrices;
        // Only the transforms are constructed; the matrices stay as allocated, so whoever takes
        // them writes them before reading.
        for (uint64_t i = 0; i < uint64_t{4} * maxMatrices; ++i)
            new (&transformBlock_[i]) oxAnmTransform();
    } else {
        ObjectLog().Error(
            "g_AnimationManager: no frame memory for %u bone matrices a frame: actors get no pose\n",
            maxMatrices);
        // One block without the other is of no use, so whichever was obtained is released and the
        // limit drops to 0.
        Release(matrixBlock_);
        Release(transformBlock_);
        matrixBlock_ = nullptr;
        transformBlock_ = nullptr;
        maxMatrices_ = 0;
    }
    matrixCurrent_ = matrixWrite_ = matrixBlock_;
    matrixOther_ = matrixBlock_ ? matrixBlock_ + maxMatrices_ : nullptr;
    transformCurrent_ = transformWrite_ = transformBlock_;
    transformOther_ = transformBlock_ ? transformBlock_ + uint64_t{2} * maxMatrices_ : nullptr;
    matricesLastFrame_ = matricesThisFrame_ = 0;

    oxAnmResetPosePool();

    varPool_ = static_cast<CAnimVar*>(Allocate(uint64_t{kVarPoolCapacity} * sizeof(CAnimVar)));
    if (varPool_) {
        varCapacity_ = kVarPoolCapacity;
        // Pushed from the last to the first: the first record of the block is taken first.
        for (uint32_t i = kVarPoolCapacity; i > 0; --i) {
            CAnimVar* record = new (&varPool_[i - 1]) CAnimVar();
            record->next = varFree_;
            varFree_ = record;
        }
    } else {
        ObjectLog().Error("g_AnimationManager: no memory for the animation variables\n");
    }
    varsInUse_ = 0;
    SetRestingOverride();
}

// The variable records live in the block released here, so lists have to be cleared before this
// runs. A second call finds null pointers and does nothing more.
void CAnimationManager::Term() {
    varFree_ = nullptr;
    varCapacity_ = 0;
    varsInUse_ = 0;
    Release(varPool_);
    varPool_ = nullptr;
    Release(matrixBlock_);
    Release(transformBlock_);
    matrixBlock_ = matrixCurrent_ = matrixOther_ = matrixWrite_ = nullptr;
    transformBlock_ = transformCurrent_ = transformOther_ = transformWrite_ = nullptr;
    maxMatrices_ = 0;
    matricesLastFrame_ = matricesThisFrame_ = 0;
}

// The half filled in the frame just ended becomes the other half and stays intact until the next
// swap makes it current again. Pointers taken in frame 10 thus hold through frame 11 and may be
// overwritten in frame 12.
void CAnimationManager::SwapBuffers() {
    Mat44* matrices = matrixCurrent_;
    matrixCurrent_ = matrixOther_;
    matrixOther_ = matrices;
    oxAnmTransform* transforms = transformCurrent_;
    transformCurrent_ = transformOther_;
    transformOther_ = transforms;
    matrixWrite_ = matrixCurrent_;
    transformWrite_ = transformCurrent_;
    matricesLastFrame_ = matricesThisFrame_;
    matricesThisFrame_ = 0;
}

// Appends at the tail and overwrites both links, so the player must not be in the list already.
void CAnimationManager::RegisterPlayer(CAnimPlayerLink* player) {
    if (!player) return;
    player->nextPlayer = nullptr;
    player->previousPlayer = playersTail_;
    if (playersTail_)
        playersTail_->nextPlayer = player;
    else
        playersHead_ = player;
    playersTail_ = player;
}

void CAnimationManager::UnregisterPlayer(CAnimPlayerLink* player) {
    if (!player) return;
    // A sole player has no neighbours, hence the extra comparison with the head. As the links are
    // nulled on removal, unregistering twice does no harm.
    const bool listed = player->previousPlayer || player->nextPlayer || playersHead_ == player;
    if (!listed) return;
    if (player->previousPlayer)
        player->previousPlayer->nextPlayer = player->nextPlayer;
    else
        playersHead_ = player->nextPlayer;
    if (player->nextPlayer)
        player->nextPlayer->previousPlayer = player->previousPlayer;
    else
        playersTail_ = player->previousPlayer;
    player->nextPlayer = player->previousPlayer = nullptr;
}

Mat44* CAnimationManager::TakeMatrices(uint32_t count) {
    if (!matrixWrite_) return nullptr;
    const uint64_t used = static_cast<uint64_t>(matrixWrite_ - matrixCurrent_);
    // The request is met whole or not at all. With 8000 of 8192 taken, 200 more answer null and
    // leave the cursor alone, while 192 still fit.
    if (used + count > maxMatrices_) return nullptr;
    Mat44* taken = matrixWrite_;
    matrixWrite_ += count;
    matricesThisFrame_ += static_cast<int32_t>(count);
    return taken;
}

oxAnmTransform* CAnimationManager::TakeTransforms(uint32_t count) {
    if (!transformWrite_) return nullptr;
    const uint64_t used = static_cast<uint64_t>(transformWrite_ - transformCurrent_);
    if (used + count > uint64_t{2} * maxMatrices_) return nullptr;
    oxAnmTransform* taken = transformWrite_;
    transformWrite_ += count;
    return taken;
}

// Only the link and the flags are reset; the values are those of the record's last use until the
// caller writes them.
CAnimVar* CAnimationManager::TakeVar() {
    if (!varFree_ || varsInUse_ >= varCapacity_) return nullptr;
    CAnimVar* record = varFree_;
    varFree_ = record->next;
    record->next = nullptr;
    record->flags = 0;
    ++varsInUse_;
    return record;
}

void CAnimationManager::GiveBackVar(CAnimVar* record) {
    // Null, a pointer outside the pool's block and any call after Term are ignored, so the count
    // and the free list stay as they were.
    if (!record || !varPool_ || record < varPool_ || record >= varPool_ + varCapacity_) return;
    record->next = varFree_;
    varFree_ = record;
    --varsInUse_;
}
