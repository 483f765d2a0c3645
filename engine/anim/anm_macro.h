// Macro instances: the timing of the units a command graph runs. An instance names its macro (the shared
// object of its type, installed by the command graph's owner), its time, ratio, duration and wrap span,
// and the state bits its macro's Evaluate sets.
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

class oxAnmMacroInterface {
  public:
    virtual ~oxAnmMacroInterface() = default;
    virtual void Setup(oxAnmMacroInstance& instance) = 0;
    virtual void ComputeTiming(oxAnmMacroInstance& instance) = 0;
    virtual void Evaluate(oxAnmMacroInstance& instance) = 0;
};

// The macro types: 0 play, 1 to 4 the blends, 5 play 2, 6 command graph, 10 expressions, 20 user.
inline constexpr int32_t kAnmMacroTypeCount = 21;
// Installs (or, with null, removes) the shared macro of a type; false for a type outside 0..20.
bool oxAnmSetMacro(int32_t type, oxAnmMacroInterface* macro);
oxAnmMacroInterface* oxAnmGetMacro(int32_t type);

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
