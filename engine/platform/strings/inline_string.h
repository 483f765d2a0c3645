// A string for names that are usually short (resources, shaders, objects, generator and file names): the
// characters live in a 64-byte buffer inside the object, and only longer texts take an allocated buffer.
// The render library knows it as oxGfxString.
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

    // Makes room for `size` bytes (the terminator included): when that is more than the capacity, the
    // text moves to a new buffer of exactly that size and the old allocated one is given back. False, the
    // text unchanged, when the memory is short.
    bool Reserve(uint64_t size);
    // Gives an allocated buffer back; the string is then empty and inline again.
    void Release();
    // The index of the first ".", or -1 when there is none.
    int32_t FindDot() const;
    // Removes the characters from start up to, not including, end; an end at or beyond the end of the
    // text cuts the text at start. Nothing happens when start is not inside the text or end is not after
    // start.
    void Erase(uint32_t start, uint32_t end);

  private:
    char* data_;
    // 32 bits where 16 would wrap for texts over 64 KiB; the object's size is the same.
    uint32_t capacity_;
    char inline_[kInlineSize];
};

using oxGfxString = CInlineString64;
