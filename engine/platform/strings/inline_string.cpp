/*
 * The text lives either in inline_ or in a MemAlloc buffer, and comparing data_ with inline_ alone
 * decides whether MemFree is due; Reserve moves the text out, Release returns to an empty inline
 * string.
 */
#include "engine/platform/strings/inline_string.h"

#include <cstring>

#include "engine/platform/memory/memalloc.h"

CInlineString64::CInlineString64(const char* text) : data_(inline_), capacity_(kInlineSize) {
    // Reserve measures the current text with strlen, so a terminator must stand here first; it
    // also leaves the string empty for null or a failed Reserve.
    inline_[0] = '\0';
    if (!text) return;
    size_t size = std::strlen(text) + 1;
    if (Reserve(size)) std::memcpy(data_, text, size);
}

CInlineString64::~CInlineString64() {
    Release();
}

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

void CInlineString64::Release() {
    if (IsInline()) return;
    MemFree(data_);
    data_ = inline_;
    capacity_ = kInlineSize;
    inline_[0] = '\0';
}

int32_t CInlineString64::FindDot() const {
    const char* dot = std::strchr(data_, '.');
    return dot ? static_cast<int32_t>(dot - data_) : -1;
}

void CInlineString64::Erase(uint32_t start, uint32_t end) {
    const size_t length = std::strlen(data_);
    if (start >= length || end <= start) return;
    if (end >= length) {
        data_[start] = '\0';
        return;
    }
    // Erase(1, 3) on "abcde" moves 5 - 3 + 1 = 3 bytes, giving "ade"; the ranges may overlap,
    // hence memmove.
    std::memmove(data_ + start, data_ + end, length - end + 1);  // the rest, with its terminator
}
