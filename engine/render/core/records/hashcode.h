// Names of the render library: 64-bit hash codes of name texts (resources, banks, shader parameters,
// shader-cache entries), and interned, reference-counted identifiers that keep the texts themselves.
#pragma once

#include <compare>
#include <cstdint>

#include "engine/render/core/library/messages.h"

class oxGfxId;

// The 64-bit name hash of a text (the engine's name hash with letters upper-cased). Codes order as
// unsigned 64-bit numbers, which is high word first, then low word.
struct oxGfxHashcode {
    // A default code is the null code: the hash of the empty text, meaning "no name".
    constexpr oxGfxHashcode() = default;
    constexpr explicit oxGfxHashcode(uint64_t bits) : value(bits) {}

    constexpr uint32_t Low() const { return static_cast<uint32_t>(value); }
    constexpr uint32_t High() const { return static_cast<uint32_t>(value >> 32); }
    constexpr bool IsNull() const { return value == kGfxNullNameHash; }
    friend constexpr auto operator<=>(const oxGfxHashcode&, const oxGfxHashcode&) = default;

    // The code of a text (null gives the null code); the text is interned so that GetName finds it.
    static oxGfxHashcode FromString(const char* text);
    // The code of an identifier the caller holds; the caller's reference is given up.
    static oxGfxHashcode FromId(oxGfxId id);
    // The text last hashed to the code, or "" when no text made it.
    static const char* GetName(oxGfxHashcode code);

    uint64_t value = kGfxNullNameHash;
};

inline constexpr oxGfxHashcode kGfxNullHashcode{};
// The context of resources created without one.
inline constexpr oxGfxHashcode kGfxDefaultContext{0x18D497DFA3B6EDDAull};

// An interned name: 0 for none, an even value for a shared record of the text, an odd value for an
// anonymous name (whose text is empty). A copy holds its own reference on the record; the last release
// queues the record for the manager's next collection.
class oxGfxId {
  public:
    constexpr oxGfxId() = default;
    // The identifier of a text, or a new anonymous one for null.
    static oxGfxId Get(const char* text);
    // Takes over a reference the caller already owns.
    static oxGfxId Adopt(uintptr_t value) {
        oxGfxId id;
        id.value_ = value;
        return id;
    }

    oxGfxId(const oxGfxId& other) : value_(other.value_) { AddRef(value_); }
    oxGfxId(oxGfxId&& other) noexcept : value_(other.value_) { other.value_ = 0; }
    oxGfxId& operator=(const oxGfxId& other) {
        AddRef(other.value_);  // before the release, so that self-assignment keeps the record
        Release(value_);
        value_ = other.value_;
        return *this;
    }
    oxGfxId& operator=(oxGfxId&& other) noexcept {
        if (this != &other) {
            Release(value_);
            value_ = other.value_;
            other.value_ = 0;
        }
        return *this;
    }
    ~oxGfxId() { Release(value_); }

    uintptr_t Value() const { return value_; }
    bool IsAnonymous() const { return value_ & 1; }
    // The text, "" for anonymous and null identifiers.
    const char* Name() const;

    static void AddRef(uintptr_t value);
    static void Release(uintptr_t value);

  private:
    uintptr_t value_ = 0;
};
