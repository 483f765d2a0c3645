// What a particle instance is drawn and moved with besides its image: media (records a game object hands
// the instance so that its particles move with, and are shaded by, something the game simulates) and a
// lighting block that picks how the drawn records are lit.
//
// Every system of an instance has one render group: a few slots of medium records. A new instance's
// groups hold the library's empty smoke medium (kind kPrtMediumSmoke, disabled) in their first slot, the
// place a smoke volume's own record takes. Before integrating a system's particles the simulation calls
// the callback of every enabled medium of its group once per live particle.
//
// The lighting block's mode picks the lighting of the drawn records: mode 0 (the default block's) leaves
// them as prepared; for a mode a batch function is registered for, draw preparation hands it each run of
// records together with the block's owner. Both run where the instance's particle work runs (the particle
// jobs), so what they reach of their owner is the owner's to lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct oxGfxParticle;
struct oxPrtParticle;
struct oxPrtMedium;

inline constexpr uint16_t kPrtMediumSmoke = 2048;
inline constexpr int32_t kPrtGroupSlots = 2;
inline constexpr int32_t kPrtLightingModes = 8;

// Where a system's particles live: the matrix into the world (its first renderer's, as they are drawn) and
// back.
struct oxPrtSpace {
    Mat44 toWorld = kMat44Identity;
    Mat44 toLocal = kMat44Identity;
};

// Called per live particle before it is integrated; the answer is not used.
using oxPrtMediumCallback = int32_t (*)(oxPrtMedium& medium, oxPrtParticle& particle,
                                        const oxPrtSpace& space);

struct oxPrtMedium {
    uint8_t enabled = 0;
    uint8_t active = 0;
    uint8_t opacity = 0;
    float cleared[6] = {};
    float initCleared = 0.0f;
    oxPrtMediumCallback callback = nullptr;
    void* solver = nullptr;  // what the callback samples
    void* words[2] = {};
    float clearedFloat = 0.0f;
    uint64_t nameHash = 0;
    uint8_t registered = 0;
    uint16_t kind = 0;
};

// The library's empty smoke medium: kind kPrtMediumSmoke, not enabled, no callback.
oxPrtMedium* PrtEmptySmokeMedium();

struct oxPrtRenderGroup {
    int32_t slotCount = kPrtGroupSlots;
    oxPrtMedium* slots[kPrtGroupSlots] = {};
};

// The block's body: words 0 and 2, the mode (word 1), eight parameter words, a flag byte and the owner
// the mode's batch function is given.
struct oxPrtLightingBody {
    uint32_t word0 = 0;
    int32_t mode = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0;
    uint32_t params[8] = {};
    uint8_t flag = 0;
    void* owner = nullptr;
};

struct oxPrtLighting {
    oxPrtLightingBody* body = nullptr;  // the header's first word
    uint32_t header[3] = {};
};

// The default block (mode 0), what a new instance is lit with.
oxPrtLighting* PrtDefaultLighting();

// The batch function of a lighting mode: the block's owner, the run of prepared records, the camera
// position in the world and the matrix that takes the records' positions (in their renderer's space) into
// the world. Registered on the main thread before any particle work.
using oxPrtBatchFunction = void (*)(void* owner, oxGfxParticle* records, int32_t count, const Vec4& camera,
                                    const Mat44& toWorld);
void PrtSetBatchFunction(int32_t mode, oxPrtBatchFunction function);
oxPrtBatchFunction PrtBatchFunction(int32_t mode);

// Runs the batch function of the block's mode on the records; nothing without one or without records.
void PrtShadeBatch(const oxPrtLighting* lighting, oxGfxParticle* records, int32_t count, const Vec4& camera,
                   const Mat44& toWorld);
// Calls every enabled medium's callback of the group on each of the particles.
void PrtApplyMedia(const oxPrtRenderGroup& group, oxPrtParticle* particles, int32_t live,
                   const oxPrtSpace& space);
