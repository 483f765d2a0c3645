// Parameter strings: the "name key=value;key;..." texts that custom messages and trigger strings carry.
// The name runs to the first ';' or space; pairs are separated by ';' or spaces, so neither can appear in
// a value, and a key without '=' has the empty value. The parse works in a copy of the text and every
// piece points into it: the object cannot be copied.
#pragma once

#include <cstdint>

class CParamString {
  public:
    static constexpr uint32_t kMaxText = 255;  // characters kept of the parsed text
    static constexpr uint32_t kMaxPairs = 16;  // further pairs are scanned and dropped

    struct Pair {
        const char* key;
        const char* value;
    };

    CParamString() = default;
    CParamString(const CParamString&) = delete;
    CParamString& operator=(const CParamString&) = delete;

    void Parse(const char* source);
    // The value of the first key equal to key ignoring ASCII case; null when there is none.
    const char* GetValue(const char* key) const;

    const char* Name() const { return text_; }
    uint32_t Count() const { return count_; }
    const Pair& GetPair(uint32_t i) const { return pairs_[i]; }

  private:
    char text_[kMaxText + 1] = {};
    Pair pairs_[kMaxPairs] = {};
    uint32_t count_ = 0;
};
