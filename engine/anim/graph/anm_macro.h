// Macro instances and the library's nine macros. A macro is a stateless strategy that turns an instance's
// time into the default player's pose: play one animation, blend several by weight, sample several at
// given ratios, run a command graph, drive an expression evaluator, or hand control to a caller's own
// object. The instance holds all state (time, ratio, duration, wrap span, flags, data, two caller words);
// the library owns one shared object per macro class and Init picks it by type.
#pragma once

#include <cstdint>

struct oxAnmMacroInstance;

enum : uint32_t {
    kAnmMacroEnded = 0x80000000u,
    kAnmMacroInWrapSpan = 0x40000000u,
    kAnmMacroEnteredWrapSpan = 0x20000000u,
};

enum : uint32_t {
    kAnmMacroLoop = 0x1,
    kAnmMacroTimingFixed = 0x2,
    kAnmMacroCallerWeights = 0x8,
};

// Macro types.
enum : int32_t {
    kAnmMacroPlay = 0,
    kAnmMacroBlendN = 1,
    kAnmMacroBlendN1F = 2,
    kAnmMacroBlendNR = 3,
    kAnmMacroBlendNWR = 4,
    kAnmMacroPlay2 = 5,
    kAnmMacroCmdGraph = 6,
    kAnmMacroExpressions = 10,
    kAnmMacroUser = 20,
};

class oxAnmMacroInterface {
  public:
    virtual ~oxAnmMacroInterface() = default;
    virtual void Setup(oxAnmMacroInstance& instance) = 0;
    virtual void ComputeTiming(oxAnmMacroInstance& instance) = 0;
    virtual void Evaluate(oxAnmMacroInstance& instance) = 0;
};

// The library's shared macro of a type; null for a type that names none.
oxAnmMacroInterface* oxAnmGetMacro(int32_t type);

// Data of the macros (pointers take 8 bytes on this build):
// - Play (0): {word 0 unread, word 1 the macro type, from byte 8 the animation block}.
// - Play2 (5): the animation block itself.
// - Blends (1 to 4), an animation list: {word 0 unread, word 1 the macro type, word 2 the count n, word 3
//   unread}, from byte 16 n animation pointers, then the values: one float per animation (weights, or
//   ratios for BlendNR), or one {weight, ratio} pair per animation for BlendNWR. With instance flag bit 3
//   the values come from the float array in caller word 1 instead, with the same layout.
// - CmdGraph (6): the bound graph resource (oxAnmGraphResource); caller word 1 the graph instance
//   (oxAnmCmdGraph).
// - Expressions (10): the evaluator's data; caller word 1 the evaluator (oxAnmExpressionEvaluator).
// - User (20): the caller's own oxAnmMacroInterface object, which then replaces the macro.
inline constexpr uint32_t kAnmMacroListHeader = 16;
inline constexpr uint32_t kAnmMacroListMax = 64;
// A list's size in bytes for n animations (pairs for BlendNWR).
inline constexpr uint32_t oxAnmMacroListSize(uint32_t n, bool pairs) {
    return kAnmMacroListHeader + 8 * n + 4 * n * (pairs ? 2 : 1);
}

// The evaluator an Expressions macro drives: its first operation after the destructor takes a time step,
// its second the data at set-up.
class oxAnmExpressionEvaluator {
  public:
    virtual ~oxAnmExpressionEvaluator() = default;
    virtual void Advance(float seconds) = 0;
    virtual void SetData(const uint8_t* data) = 0;
};

// The animation weight at or below which an animation is skipped.
inline constexpr float kAnmMacroMinWeight = 1e-4f;

struct oxAnmMacroInstance {
    oxAnmMacroInterface* macro = nullptr;
    uint32_t state = 0;
    uint32_t flags = 0;
    float ratio = 0;
    float time = 0;
    float previousTime = 0;
    float duration = 0;
    float wrapSpan = 0;
    const uint8_t* data = nullptr;  // its type is the second word
    uintptr_t callerWords[2] = {};

    // Type -1 takes the data record's type; a type naming no macro keeps the macro field.
    void Init(int32_t type, const uint8_t* macroData, uintptr_t word0, uintptr_t word1, float value,
              bool valueIsRatio, uint32_t instanceFlags);
    void Update(bool recomputeTiming, bool evaluate);
    void SetRatio(float r);
    void Advance(float seconds);
};
