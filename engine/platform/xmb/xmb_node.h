// Binary data trees ("XMBF" images) and the read-only node handle that walks them.
//
// A reader adopts an image that someone else loaded and keeps alive; it never allocates or copies it.
// Every lookup that finds nothing (a missing child, an index out of range, an inconsistent image)
// yields the Empty node, whose getters yield 0. Every offset, count and name in the image is checked
// against the image's length when a handle is made, so a handle only ever points inside the image.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "data trees are read on little-endian hosts");

// Type codes of a layout descriptor (bits 0-3 of its first word).
enum oxXMBType : uint32_t {
    kXmbObject = 0,
    kXmbBool = 1,
    kXmbSInt8 = 2,
    kXmbSInt16 = 3,
    kXmbSInt32 = 4,
    kXmbSInt64 = 5,
    kXmbUInt8 = 6,
    kXmbUInt16 = 7,
    kXmbUInt32 = 8,
    kXmbUInt64 = 9,
    kXmbFloat = 10,
    kXmbDouble = 11,
    kXmbString = 12,
    kXmbVirtual = 13,
};

// The size of the header at the start of every image.
inline constexpr size_t kXmbHeaderSize = 28;

class oxXMBNode {
  public:
    // A default handle equals the Empty node.
    constexpr oxXMBNode() : name_("Empty") {}

    // Adopts an image held in memory and returns its root. A big-endian image is converted to
    // little-endian in place, once. Returns the Empty node when the buffer is null, does not begin with
    // "XMBF" or is inconsistent with its size.
    static oxXMBNode InitFromBuffer(void* buffer, size_t size);
    static const oxXMBNode& Empty();

    void CopyFrom(const oxXMBNode& other) { *this = other; }

    // Structure.
    bool HasValue() const { return value_ != nullptr; }
    // The value's first byte (null when there is none): the scalar, the OBJECT value block, the
    // string's first byte or an array's first element.
    const uint8_t* GetValue() const { return value_; }
    // Whether the image this handle reads lies in [begin, begin + size): the handle must not outlive it.
    bool ReadsFrom(const void* begin, size_t size) const {
        const auto* from = static_cast<const uint8_t*>(begin);
        return end_ != nullptr && end_ > from && end_ <= from + size;
    }
    const char* GetName() const { return name_; }
    uint32_t GetType() const { return type_; }
    bool IsArray() const { return isArray_ != 0; }
    int32_t GetChildCount() const;
    int32_t GetArraySize() const { return value_ ? count_ : 0; }
    // The size of one value of the handle's layout (of one element for an array); 0 for the Empty node.
    uint32_t GetValueSize() const;
    // The scalar type's name, the layout's type name for OBJECT and VIRTUAL, "Void" for the Empty node.
    const char* GetTypeName() const;
    int32_t FindChild(const char* name) const;
    int32_t FindChildLinear(const char* name) const;
    int32_t GetChildDataOffset(int32_t i) const;
    oxXMBNode GetChild(int32_t i) const;
    oxXMBNode GetChildByName(const char* name) const;
    oxXMBNode GetArrayItem(int32_t i) const;
    const uint8_t* GetChildData(const char* name, const uint8_t* fallback) const;
    const uint8_t* GetData() const;
    // GetData when `bytes` bytes from there belong to the value: an array's elements hold at least that
    // many, or raw data (a STRING's bytes) has that many inside the image. Null otherwise.
    const uint8_t* GetDataBytes(size_t bytes) const;

    // The type code and type name of child i's own descriptor, before a VIRTUAL child is resolved to
    // the layout of its value: tools that rewrite trees need to know which slots are VIRTUAL.
    uint32_t GetChildDeclaredType(int32_t i) const;
    const char* GetChildDeclaredTypeName(int32_t i) const;
    // The layout alone, with or without a value (an empty array's element layout among them): the number
    // of children the handle's layout declares, and a handle of child i's slot without a value (its name,
    // type, array flag and layout; the Empty node when the image does not hold them).
    int32_t GetLayoutChildCount() const;
    oxXMBNode GetLayoutChild(int32_t i) const;

    // The slot of child i when it is a single value of the given type that has a value and whose
    // `width` bytes lie in the image; null otherwise. The by-name readers read their own type from it.
    const uint8_t* ChildSlotOfType(int32_t i, uint32_t type, size_t width) const;

    // Values: 0 when the handle has no value or is an array; the stored value for the getter's own
    // type; otherwise the stored value converted.
    uint8_t GetBool() const { return Own(kXmbBool) ? *value_ : ConvertBool(); }
    uint8_t GetUInt8() const { return Own(kXmbUInt8) ? *value_ : static_cast<uint8_t>(ConvertInt32()); }
    int16_t GetInt16() const {
        return Own(kXmbSInt16) ? Load<int16_t>(value_) : static_cast<int16_t>(ConvertInt32());
    }
    uint16_t GetUInt16() const {
        return Own(kXmbUInt16) ? Load<uint16_t>(value_) : static_cast<uint16_t>(ConvertInt32());
    }
    int32_t GetInt32() const { return Own(kXmbSInt32) ? Load<int32_t>(value_) : ConvertInt32(); }
    uint32_t GetUInt32() const {
        return Own(kXmbUInt32) ? Load<uint32_t>(value_) : static_cast<uint32_t>(ConvertInt64());
    }
    uint64_t GetUInt64() const {
        return Own(kXmbUInt64) ? Load<uint64_t>(value_) : static_cast<uint64_t>(ConvertInt64());
    }
    float GetFloat() const { return Own(kXmbFloat) ? Load<float>(value_) : ConvertFloat(); }

    // The float stored at a pointer, and the float at an offset inside this handle's value (the
    // fallback when that lies outside the image): readers that cache slot offsets per layout use them.
    static float ReadFloat(const void* pointer) { return Load<float>(pointer); }
    float ReadFloatAt(int32_t offset, float fallback) const;

    // Walks the children of a handle in order, computing each slot from the previous one.
    class ChildIterator;

  private:
    friend class oxXMBSwapper;

    struct Descriptor {
        const uint8_t* words = nullptr;
        uint32_t type = 0;
        uint32_t childCount = 0;
        uint32_t valueSize = 0;
    };

    template <typename T>
    static T Load(const void* p) {
        T v;
        std::memcpy(&v, p, sizeof(T));
        return v;
    }

    bool Own(uint32_t type) const { return value_ && !isArray_ && type_ == type; }
    uint8_t ConvertBool() const;
    int32_t ConvertInt32() const;
    int64_t ConvertInt64() const;
    float ConvertFloat() const;

    static oxXMBNode MakeRoot(uint8_t* image, size_t size);
    // base + offset when `bytes` bytes from there lie in the image; null otherwise.
    const uint8_t* At(const uint8_t* base, uint64_t offset, uint64_t bytes) const;
    // base + offset when a NUL-terminated string starts there inside the image; null otherwise.
    const char* StringAt(const uint8_t* base, uint64_t offset) const;
    bool FindDescriptor(uint32_t index, Descriptor* out) const;
    bool ChildEntry(int32_t i, uint32_t* nameOffset, uint32_t* childWord) const;
    uint32_t SlotSize(uint32_t childWord) const;
    bool NameEquals(uint32_t nameOffset, const char* name) const;
    // Builds child i whose slot starts at `offset` inside this handle's value; false when the image
    // does not hold it.
    bool MakeChild(int32_t i, int32_t offset, oxXMBNode* out) const;
    // Sets the value pointer for a value of descriptor d found at `value`, checking it against the
    // image; false when it does not fit.
    bool Settle(const Descriptor& d, const uint8_t* value);

    const uint8_t* strings_ = nullptr;
    const uint8_t* nodes_ = nullptr;
    const uint8_t* values_ = nullptr;
    const uint8_t* end_ = nullptr;  // one past the image's last byte
    const char* name_;
    uint32_t descriptor_ = 0;
    uint32_t type_ = 0;
    uint8_t isArray_ = 0;
    int32_t count_ = 0;
    const uint8_t* value_ = nullptr;
    mutable int32_t cacheIndex_ = -1;
    mutable int32_t cacheOffset_ = -1;
};

// Walks the children of a handle in order, computing each slot from the previous one.
class oxXMBNode::ChildIterator {
  public:
    // Starts at the first child; the current handle is the Empty node when there is none.
    void Begin(const oxXMBNode& parent);
    // Moves to the next child; false (and the Empty node) after the last one.
    bool Next();
    const oxXMBNode& Current() const { return current_; }

  private:
    void Fetch();

    const oxXMBNode* parent_ = nullptr;
    int32_t count_ = 0;
    oxXMBNode current_;
    int32_t next_ = 0;
    int32_t nextOffset_ = 0;
};
