// A string for names that are usually short (resources, shaders, objects): the characters live in a
// 64-byte buffer inside the object, and only longer texts take an allocated buffer.
#pragma once

#include <cstdint>

class CInlineString64 {
  public:
    static constexpr uint32_t kInlineSize = 64;

    explicit CInlineString64(const char* text);
    ~CInlineString64();
    CInlineString64(const CInlineString64&) = delete;
    CInlineString64& operator=(const CInlineString64&) = delete;

    const char* CStr() const { return data_; }
    // Size in bytes of the buffer the text lives in.
    uint32_t Capacity() const { return capacity_; }
    bool IsInline() const { return data_ == inline_; }

  private:
    bool Reserve(uint64_t size);

    char* data_;
    // 32 bits where 16 would wrap for texts over 64 KiB; the object's size is the same.
    uint32_t capacity_;
    char inline_[kInlineSize];
};
