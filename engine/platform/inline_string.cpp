#include "engine/platform/inline_string.h"

#include <cstring>

#include "engine/platform/memalloc.h"

CInlineString64::CInlineString64(const char* text) : data_(inline_), capacity_(kInlineSize) {
    inline_[0] = '\0';
    if (!text) return;
    size_t size = std::strlen(text) + 1;
    if (Reserve(size)) std::memcpy(data_, text, size);
}

CInlineString64::~CInlineString64() {
    if (!IsInline()) MemFree(data_);
}

// Moves the text to an allocated buffer when it needs more than the current one. Returns false, the
// text unchanged, when the memory is short.
bool CInlineString64::Reserve(uint64_t size) {
    if (size <= capacity_) return true;
    if (size > UINT32_MAX) return false;
    auto* buffer = static_cast<char*>(MemAlloc(size_t(size)));
    if (!buffer) return false;
    std::memcpy(buffer, data_, std::strlen(data_) + 1);
    if (!IsInline()) MemFree(data_);
    data_ = buffer;
    capacity_ = uint32_t(size);
    return true;
}
