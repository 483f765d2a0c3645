/*
 * Keeps one shared macro per type and drives the instances that use them. Init picks the macro,
 * lets it set the timing and then derives time and ratio from whichever was given; SetRatio and
 * Advance move both and have the macro evaluate.
 */
#include "engine/anim/anm_macro.h"

#include <cstring>

namespace {

oxAnmMacroInterface* s_Macros[kAnmMacroTypeCount];

}  // namespace

bool oxAnmSetMacro(int32_t type, oxAnmMacroInterface* macro) {
    if (type < 0 || type >= kAnmMacroTypeCount) return false;
    s_Macros[type] = macro;
    return true;
}

oxAnmMacroInterface* oxAnmGetMacro(int32_t type) {
    return type >= 0 && type < kAnmMacroTypeCount ? s_Macros[type] : nullptr;
}

void oxAnmMacroInstance::Init(int32_t type, const uint8_t* macroData, uintptr_t word0, uintptr_t word1,
                              float value, bool valueIsRatio, uint32_t instanceFlags) {
    data = macroData;
    callerWords[0] = word0;
    callerWords[1] = word1;
    flags = instanceFlags;
    // Without a data record the type stays -1, which names no macro, so the instance keeps the one
    // it has.
    if (type == -1 && macroData) std::memcpy(&type, macroData + 4, 4);
    if (oxAnmMacroInterface* chosen = oxAnmGetMacro(type)) macro = chosen;
    state = 0;
    duration = 0;
    wrapSpan = 0;
    if (macro) {
        macro->Setup(*this);
        if (!(flags & kAnmMacroTimingFixed)) macro->ComputeTiming(*this);
    }
    // Clamped before the conversion below, which needs the final duration: ratio 0.25 of 2 seconds
    // gives time 0.5.
    if (duration < 0) duration = 0;
    if (wrapSpan < 0) wrapSpan = 0;
    if (valueIsRatio) {
        ratio = value;
        time = value * duration;
    } else {
        time = value;
        ratio = duration > 0 ? value / duration : 0;
    }
    previousTime = time;
}

void oxAnmMacroInstance::Update(bool recomputeTiming, bool evaluate) {
    if (!macro) return;
    if (recomputeTiming && !(flags & kAnmMacroTimingFixed)) macro->ComputeTiming(*this);
    if (evaluate) {
        state = 0;
        macro->Evaluate(*this);
    }
}

void oxAnmMacroInstance::SetRatio(float r) {
    ratio = r;
    previousTime = time;
    time = r * duration;
    Update(false, true);
}

void oxAnmMacroInstance::Advance(float seconds) {
    if (duration > 0) ratio += seconds / duration;
    previousTime = time;
    time += seconds;
    Update(false, true);
    // Evaluate has just rebuilt the state, so this bit lasts one step: with duration 2 and span
    // 0.5, going from 1.4 to 1.6 can set it, going on to 1.7 cannot.
    if ((state & kAnmMacroInWrapSpan) && previousTime < duration - wrapSpan)
        state |= kAnmMacroEnteredWrapSpan;
}
