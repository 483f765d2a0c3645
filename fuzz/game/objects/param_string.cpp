// Fuzzes the parameter-string parser on texts of any length and content: every pair it keeps must point
// into its own copy, and every kept key must be found again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/objects/messages/param_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CParamString p;
    p.Parse(text.c_str());
    if (p.Count() > CParamString::kMaxPairs) std::abort();
    const char* first = p.Name();
    const char* last = first + CParamString::kMaxText;
    for (uint32_t i = 0; i < p.Count(); ++i) {
        const CParamString::Pair& pair = p.GetPair(i);
        if (pair.key < first || pair.key > last) std::abort();
        if (!p.GetValue(pair.key)) std::abort();
    }
    return 0;
}
