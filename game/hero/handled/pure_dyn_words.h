// The handled-object input word and the small records that pair an expected input with a switch. A word
// read from data is a pattern; a word built from the stick history is a sample scored against it.
#pragma once

#include <cstdint>

// Bit fields of an input word.
enum : uint32_t {
    kInputKindMask = 0x1Fu,       // bits 0-4: gesture kinds
    kInputOctantMask = 0x1FE0u,   // bits 5-12: stick octants
    kInputSpeedMask = 0x6000u,    // bits 13-14: speed
    kInputTravelMask = 0x18000u,  // bits 15-16: travel
    kInputCodeMask = 0x1FE0000u,  // bits 17-24: exact code
    kInputWordMask = 0x1FFFFFFu,  // the bits a data word keeps
    kInputOctantShift = 5,
};

// Gesture kinds, speeds and travels as a sample sets them.
enum : uint32_t {
    kGesturePush = 1,
    kGesturePull = 2,
    kGestureTurnNegative = 4,
    kGestureTurnPositive = 8,
    kGestureHold = 16,
    kGestureSlow = 0x2000,
    kGestureFast = 0x4000,
    kGestureShort = 0x8000,
    kGestureLong = 0x10000,
};

class CPureDynHandlingMovement;

// A counted array in the bank's arena.
template <typename T>
struct PureDynArray {
    int32_t count = 0;
    int32_t capacity = 0;
    T* items = nullptr;
};

// What follows a switch: the next movement and how to blend into it.
struct PureDynSwitchDesc {
    int32_t kind = 0;
    uint64_t targetId = 0;  // the movement id until resolved
    CPureDynHandlingMovement* target = nullptr;
    float start = 0.0f;
    int32_t refCardinal = 0;
    float minAngle = 0.0f;  // radians
    float maxAngle = 0.0f;  // radians
    float bestDuration = 0.0f;
    float worstDuration = 0.0f;
    float nextSpeed = 0.0f;
    int32_t cardinal = 0;
    float cardinalLength = 0.0f;
    bool cardinalGuarantee = false;
};

// An expected input word and the switch it triggers.
struct PureDynInputSwitch {
    uint32_t input = 0;
    PureDynSwitchDesc switchDesc;
};

// An input switch that applies only while the stick is in one of the condition word's octants.
struct PureDynOctanInputSwitch {
    uint32_t conditionOctan = 0;
    uint32_t input = 0;
    PureDynSwitchDesc switchDesc;
};
