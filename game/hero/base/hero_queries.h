// What the hero's state queries read besides the running states: the blocked-action bytes the scripts set,
// the hand records of the inventory's object types, the movement blocks and the status bits they test.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

// The blocked-action bytes, by the scripts' "EBA_" constants.
enum EHeroBlockedAction : int32_t {
    kBlockJump = 0,
    kBlockKick = 1,
    kBlockRun = 2,
    kBlockHandle = 3,
    kBlockEjectFromCar = 4,
    kBlockLookBack = 5,
    kBlockGrip = 6,
    kBlockInventory = 7,
    kBlockQuickInventory = 8,
    kBlockMove = 9,
    kBlockUseObject = 10,
    kBlockExitFromCar = 11,
    kBlockSubjectiveView = 12,
    kBlockFavorites = 13,
    kBlockReleaseRope = 14,
    kBlockHealingMode = 15,
    kBlockRopeVerticalMove = 16,
};
inline constexpr int32_t kHeroBlockedActions = 17;

// Status bits of the hero (his first status word) named here; the others are the entity's.
enum EHeroStatusBits : uint32_t {
    kHeroInventoryLatch = 0x400,
    kHeroLeftSwitchLatch = 0x800,
    kHeroRightSwitchLatch = 0x1000,
    kHeroHit = 0x2000,
};

// Bits of the hero's second status word.
enum EHeroStatus2Bits : uint32_t {
    kHeroForwardLatch = 1u << 1,
    kHeroSideLatch = 1u << 2,
    kHeroEyesLatch = 1u << 3,
    kHeroEyesForced = 1u << 4,
};

// State flag bits the queries test on the layer slots (hand) and the running behaviour (main).
enum EHeroQueryStateFlags : uint64_t {
    kHeroStateHandAtRest = 0x1,
    kHeroStateAllowsInventory = 0x2,
    kHeroStateAllowsHandSwitch = 0x4,
    kHeroStateNeutralMove = 0x20,
    kHeroStateForbidsRun = 0x40,
    kHeroStateForbidsJump = 0x80,
    kHeroStateStopsMove = 0x100,
    kHeroStateForbidsUTurn = 0x200,
    kHeroStateMainAllowsHandSwitch = 0x40000,
    kHeroStateMainKeepsUse = 0x2,
    kHeroStateMainAllowsInventory = 0x80,
    kHeroStateForbidsSubjectiveToggle = 0x8,
    kHeroStateRefusesSubjectiveRequest = 0x10,
    kHeroStateMainRestrictsUse = 0x1000,
    kHeroStateKickReady = 0x8000,
    kHeroStateFreezesHandUse = 0x40000,
    kHeroStateMainAllowsHands = 0x80000,
    kHeroStateAllowsHealing = 0x200000,
    kHeroStateMainRefusesSubjectiveView = 0x8000000,
    kHeroStateMainAllowsHealing = 0x100000000ull,
};

// Class flags the queries need on the main behaviour.
inline constexpr uint32_t kHeroClassOffersInventory = 0x4;
inline constexpr uint32_t kHeroClassAllowsHandActions = 0x8;

// Class flag the hand-switch queries need on the main behaviour.
inline constexpr uint32_t kHeroClassTakesObjects = 0x20;

// The hand record of an inventory object type: four words; the queries read word 1 bits 0 and 2 (use),
// word 2 bit 0 (handle), word 3 bits 0 (no jump while held in both hands) and 2 (no run).
struct CHeroObjectHandRecord {
    uint32_t words[4];
};
inline constexpr int32_t kHeroObjectTypes = 37;
// The record of a type 0..36; the default {0, 1, 1, 0} for any other (no object).
const CHeroObjectHandRecord& HeroObjectHandRecord(int32_t type);
inline constexpr uint32_t kHandRecordNoJump = 0x1;
inline constexpr uint32_t kHandRecordNoRun = 0x4;
inline constexpr uint32_t kHandRecordUseInRestricted = 0x1;     // word 1
inline constexpr uint32_t kHandRecordUseKept = 0x4;             // word 1
inline constexpr uint32_t kHandRecordHandleInRestricted = 0x1;  // word 2

// A movement block: direction, magnitude and sector (0 none, 1 front, 2 behind, 3 and 4 the sides).
struct CHeroMoveBlock {
    Vec4 direction = {0.0f, 0.0f, 0.0f, 0.0f};
    float magnitude = 0.0f;
    int32_t sector = 0;
};

// Where a stick passed 0.1 counts as a walk and run button held this long as a run.
inline constexpr float kHeroWalkMagnitude = 0.1f;
inline constexpr float kHeroRunHoldTime = 0.18f;
inline constexpr float kHeroSwitchHoldTime = 0.1f;
