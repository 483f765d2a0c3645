/*
 * Reads XMBF images in place through small handles that point into the image's string, descriptor
 * and value areas. InitFromBuffer converts a big-endian image if needed and MakeRoot builds the
 * first handle; MakeChild and GetArrayItem derive further ones, taking the layout from a
 * descriptor and the data from a slot or element. The bounds checks in At and StringAt rely on
 * end_ being carried into derived handles. Getters then convert the stored scalar to the requested
 * type.
 */
#include "engine/platform/xmb/xmb_node.h"

#include <algorithm>
#include <climits>

namespace {

// Stored in a STRING slot or element in place of an offset when there is no string.
constexpr uint32_t kNoString = 0xFFFFFFFFu;
// A child word holds a descriptor index in bits 0 to 29 and the array flag in bit 31: 0x80000005
// is an array whose elements use descriptor index 5.
constexpr uint32_t kArrayBit = 0x80000000u;
constexpr uint32_t kDescriptorMask = 0x3FFFFFFFu;

const char* const kScalarNames[] = {"OBJECT", "BOOL",   "SINT8",  "SINT16", "SINT32", "SINT64", "UINT8",
                                    "UINT16", "UINT32", "UINT64", "FLOAT",  "DOUBLE", "STRING", "VIRTUAL"};

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Bytes that one value of a scalar type occupies; 0 for OBJECT, STRING and VIRTUAL.
size_t ScalarWidth(uint32_t type) {
    switch (type) {
        case kXmbBool:
        case kXmbSInt8:
        case kXmbUInt8:
            return 1;
        case kXmbSInt16:
        case kXmbUInt16:
            return 2;
        case kXmbSInt32:
        case kXmbUInt32:
        case kXmbFloat:
            return 4;
        case kXmbSInt64:
        case kXmbUInt64:
        case kXmbDouble:
            return 8;
        default:
            return 0;
    }
}

bool IsNumeric(uint32_t type) {
    return type >= kXmbBool && type <= kXmbDouble;
}
bool IsFloating(uint32_t type) {
    return type == kXmbFloat || type == kXmbDouble;
}
bool IsUnsigned(uint32_t type) {
    return type == kXmbBool || type == kXmbUInt8 || type == kXmbUInt16 || type == kXmbUInt32 ||
           type == kXmbUInt64;
}

template <typename T>
T LoadAs(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// The integer stored at p, sign-extended for signed types and zero-extended for unsigned ones.
int64_t IntegerAt(uint32_t type, const uint8_t* p) {
    switch (type) {
        case kXmbBool:
        case kXmbUInt8:
            return *p;
        case kXmbSInt8:
            return static_cast<int8_t>(*p);
        case kXmbSInt16:
            return LoadAs<int16_t>(p);
        case kXmbUInt16:
            return LoadAs<uint16_t>(p);
        case kXmbSInt32:
            return LoadAs<int32_t>(p);
        case kXmbUInt32:
            return LoadAs<uint32_t>(p);
        default:  // SINT64, UINT64
            return LoadAs<int64_t>(p);
    }
}

double FloatingAt(uint32_t type, const uint8_t* p) {
    return type == kXmbFloat ? LoadAs<float>(p) : LoadAs<double>(p);
}

// Float-to-integer truncation as the processor's conversion does it: NaN and values out of range give
// the lowest integer of the width.
int32_t TruncateToInt32(double x) {
    // The lower bound is exclusive so that -2147483648.5 still truncates to -2147483648. The
    // negated test also catches NaN, for which the cast, like one out of range, would be
    // undefined.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

int64_t TruncateToInt64(double x) {
    // Doubles have no fractions at this size, so the lower bound can be -2^63 itself. The upper
    // bound is 2^63 because INT64_MAX has no exact double.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(x);
}

}  // namespace

// Constant-initialised, so static initialisers in other source files can already use it.
static constinit const oxXMBNode g_EmptyNode;

const oxXMBNode& oxXMBNode::Empty() {
    return g_EmptyNode;
}

// ---------------------------------------------------------------------------------------------------
// Bounds

const uint8_t* oxXMBNode::At(const uint8_t* base, uint64_t offset, uint64_t bytes) const {
    if (!base || base > end_) return nullptr;
    uint64_t room = static_cast<uint64_t>(end_ - base);
    // Subtracting from room avoids the wrap that offset + bytes could cause. With 100 bytes of
    // room, offset 96 allows 4 bytes but not 5; offset 100 with 0 bytes yields the end pointer.
    if (offset > room || bytes > room - offset) return nullptr;
    return base + offset;
}

const char* oxXMBNode::StringAt(const uint8_t* base, uint64_t offset) const {
    const uint8_t* p = At(base, offset, 1);
    if (!p || !std::memchr(p, 0, static_cast<size_t>(end_ - p))) return nullptr;
    return reinterpret_cast<const char*>(p);
}

// A descriptor index counts 4-byte words from the start of the node area. The first word packs the
// type in bits 0 to 3, the child count in bits 4 to 14 and the value size above: 0x00080020 is an
// OBJECT with 2 children and 16 bytes. The second word is the type name's offset, and 8 bytes per
// child follow. Checking that whole run here lets callers read entries below childCount directly.
bool oxXMBNode::FindDescriptor(uint32_t index, Descriptor* out) const {
    const uint8_t* words = At(nodes_, uint64_t{index} * 4, 8);
    if (!words) return false;
    uint32_t w0 = Load32(words);
    out->words = words;
    out->type = w0 & 0xF;
    out->childCount = (w0 >> 4) & 0x7FF;
    out->valueSize = w0 >> 15;
    return At(words, 8, uint64_t{out->childCount} * 8) != nullptr;
}

bool oxXMBNode::ChildEntry(int32_t i, uint32_t* nameOffset, uint32_t* childWord) const {
    Descriptor d;
    if (!FindDescriptor(descriptor_, &d) || i < 0 || static_cast<uint32_t>(i) >= d.childCount) return false;
    const uint8_t* entry = d.words + 8 + 8 * static_cast<size_t>(i);
    *nameOffset = Load32(entry);
    *childWord = Load32(entry + 4);
    return true;
}

// Bytes that a child takes up inside its parent's value: an array keeps 8 (count and data offset)
// and a string 4 (an offset), while other kinds use the value size of their declared descriptor.
uint32_t oxXMBNode::SlotSize(uint32_t childWord) const {
    if (childWord & kArrayBit) return 8;
    Descriptor d;
    if (!FindDescriptor(childWord & kDescriptorMask, &d)) return 0;  // inconsistent image: no room
    return d.type == kXmbString ? 4 : d.valueSize;
}

// Compares in place and stops at the image's end, so the stored name needs no terminator check
// first. Both strings must end together: "Pos" does not match "Position".
bool oxXMBNode::NameEquals(uint32_t nameOffset, const char* name) const {
    const uint8_t* p = At(strings_, nameOffset, 0);
    if (!p) return false;
    for (size_t k = 0;; ++k) {
        if (p + k >= end_) return false;
        if (p[k] != static_cast<uint8_t>(name[k])) return false;
        if (name[k] == 0) return true;
    }
}

bool oxXMBNode::Settle(const Descriptor& d, const uint8_t* value) {
    if (d.type == kXmbString) {
        // A STRING reached directly (an element, a VIRTUAL value) points at its bytes.
        if (!value || !std::memchr(value, 0, static_cast<size_t>(end_ - value))) return false;
    } else {
        // The larger size counts, since getters read the type's full width even if the descriptor
        // gives less: a FLOAT with value size 2 still needs 4 bytes.
        size_t width = std::max<size_t>(ScalarWidth(d.type), d.valueSize);
        if (!At(value, 0, width)) return false;
    }
    value_ = value;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Loading

// Converts a big-endian image to little-endian in place. The walk over values is bounded in depth and
// in work, so an image whose values refer to themselves is refused instead of looping.
class oxXMBSwapper {
  public:
    // The budget grows with the image: 1000 bytes allow 97536 units, and children and array
    // elements cost one each.
    oxXMBSwapper(uint8_t* image, size_t size)
        : image_(image), size_(size), budget_(32 * uint64_t{size} + 65536) {}

    // The root of the converted image, or the Empty node when the image is inconsistent.
    oxXMBNode Convert() {
        for (size_t at = 8; at <= 24; at += 4)
            std::reverse(image_ + at, image_ + at + 4);
        // Order matters: this needs the area offsets from the converted header, MakeRoot needs a
        // readable root descriptor, and SwapValue finds values through converted descriptors.
        SwapDescriptors();
        oxXMBNode root = oxXMBNode::MakeRoot(image_, size_);
        if (!root.values_ || !SwapValue(root, 0)) return oxXMBNode();
        return root;
    }

  private:
    static constexpr int kMaxDepth = 256;
    using Descriptor = oxXMBNode::Descriptor;

    static void Reverse(const uint8_t* p, size_t n) {
        auto* q = const_cast<uint8_t*>(p);  // the adopted image is writable until it is converted
        std::reverse(q, q + n);
    }

    bool Spend(uint64_t units) {
        if (units > budget_) return false;
        budget_ -= units;
        return true;
    }

    // Descriptors follow one another from the node table's first word up to the value area.
    void SwapDescriptors() {
        uint64_t limit = std::min<uint64_t>(Load32(image_ + 16), size_);
        for (uint64_t p = Load32(image_ + 12); p < limit && limit - p >= 8;) {
            Reverse(image_ + p, 4);
            Reverse(image_ + p + 4, 4);
            uint32_t count = (Load32(image_ + p) >> 4) & 0x7FF;
            uint64_t next = p + 8 + 8 * uint64_t{count};
            if (next <= limit) {
                // Reversing all 8 bytes also exchanges the entry's two words: the one stored
                // second ends up first, where ChildEntry reads the name offset.
                for (uint32_t j = 0; j < count; ++j)
                    Reverse(image_ + p + 8 + 8 * j, 8);
            }
            p = next;
        }
    }

    // Converts a value after the slot that leads to it. A handle without a value has nothing to
    // convert and counts as success; the depth limit ends a chain of values that leads back to
    // itself.
    bool SwapValue(const oxXMBNode& h, int depth) {
        if (!h.value_) return true;
        if (depth > kMaxDepth) return false;
        if (h.isArray_) return SwapArray(h, depth);
        if (h.type_ == kXmbObject) return SwapChildren(h, depth);
        size_t width = ScalarWidth(h.type_);  // 0 for STRING and VIRTUAL, whose bytes stay
        if (width > 1) Reverse(h.value_, width);
        return true;
    }

    bool SwapChildren(const oxXMBNode& h, int depth) {
        Descriptor d;
        if (!h.FindDescriptor(h.descriptor_, &d)) return false;
        uint64_t offset = 0;
        for (uint32_t j = 0; j < d.childCount; ++j) {
            uint32_t childWord = Load32(d.words + 12 + 8 * size_t{j});
            Descriptor declared;
            if (!Spend(1) || !h.FindDescriptor(childWord & kDescriptorMask, &declared) || offset > INT32_MAX)
                return false;
            bool isArray = (childWord & kArrayBit) != 0;
            uint64_t slotSize = isArray ? 8 : declared.type == kXmbString ? 4 : declared.valueSize;
            if (isArray || declared.type == kXmbString || declared.type == kXmbVirtual) {
                // An array slot holds a count and an offset, a VIRTUAL slot a descriptor index and
                // an offset. MakeChild reads these words, so they must be reversed before it is
                // called.
                const uint8_t* slot = h.At(h.value_, offset, slotSize == 4 ? 4 : 8);
                if (!slot) return false;
                Reverse(slot, 4);
                if (slotSize != 4) Reverse(slot + 4, 4);
            }
            if (isArray || declared.type != kXmbString) {
                oxXMBNode child;
                int32_t at = static_cast<int32_t>(offset);
                if (!h.MakeChild(static_cast<int32_t>(j), at, &child) || !SwapValue(child, depth + 1))
                    return false;
            }
            offset += slotSize;
        }
        return true;
    }

    bool SwapArray(const oxXMBNode& h, int depth) {
        Descriptor d;
        // The whole element count is charged up front, so a count beyond the budget is refused
        // before any loop runs.
        if (!h.FindDescriptor(h.descriptor_, &d) || !Spend(static_cast<uint64_t>(h.count_))) return false;
        size_t count = static_cast<size_t>(h.count_);
        switch (d.type) {
            case kXmbBool:
            case kXmbSInt8:
            case kXmbUInt8:
                return true;
            case kXmbString:
                for (size_t i = 0; i < count; ++i)
                    Reverse(h.value_ + 4 * i, 4);
                return true;
            case kXmbObject:
            case kXmbVirtual:
                if (d.type == kXmbVirtual) {
                    // The words of all pairs are reversed first, because GetArrayItem reads them
                    // to find an element's layout and value.
                    for (size_t i = 0; i < 2 * count; ++i)
                        Reverse(h.value_ + 4 * i, 4);
                }
                for (size_t i = 0; i < count; ++i) {
                    oxXMBNode item = h.GetArrayItem(static_cast<int32_t>(i));
                    // A null values_ marks the Empty node, meaning the element was inconsistent;
                    // an element that merely has no value still carries the pointer and passes.
                    if (!item.values_ || !SwapValue(item, depth + 1)) return false;
                }
                return true;
            default: {
                size_t width = ScalarWidth(d.type);
                // The loop below steps by the type's width while GetArrayItem steps by valueSize,
                // so the two must agree.
                if (width == 0 || d.valueSize != width) return false;
                for (size_t i = 0; i < count; ++i)
                    Reverse(h.value_ + width * i, width);
                return true;
            }
        }
    }

    uint8_t* image_;
    size_t size_;
    uint64_t budget_;
};

// A string-pool offset of 28 reads as 0x1C in a little-endian image and as 0x1C000000 in a
// big-endian one. Conversion rewrites that word, so adopting the converted buffer again goes
// straight to MakeRoot, which relies on the size test made here when it reads the header.
oxXMBNode oxXMBNode::InitFromBuffer(void* buffer, size_t size) {
    auto* image = static_cast<uint8_t*>(buffer);
    if (!image || size < kXmbHeaderSize || std::memcmp(image, "XMBF", 4) != 0) return oxXMBNode();
    // A big-endian image shows a string-pool offset whose top byte is set.
    if (Load32(image + 8) >= 0x1000000u) return oxXMBSwapper(image, size).Convert();
    return MakeRoot(image, size);
}

oxXMBNode oxXMBNode::MakeRoot(uint8_t* image, size_t size) {
    oxXMBNode root;
    root.end_ = image + size;
    uint32_t stringsOffset = Load32(image + 8);
    uint32_t nodesOffset = Load32(image + 12);
    uint32_t valuesOffset = Load32(image + 16);
    if (stringsOffset > size || nodesOffset > size || valuesOffset > size) return oxXMBNode();
    root.strings_ = image + stringsOffset;
    root.nodes_ = image + nodesOffset;
    root.values_ = image + valuesOffset;
    root.name_ = root.StringAt(root.strings_, Load32(image + 20));
    root.descriptor_ = Load32(image + 24);
    Descriptor d;
    if (!root.name_ || !root.FindDescriptor(root.descriptor_, &d)) return oxXMBNode();
    // The root is treated as an OBJECT whatever type its descriptor holds, and its value block
    // starts the value area.
    root.type_ = kXmbObject;
    root.value_ = root.values_;
    return root;
}

// ---------------------------------------------------------------------------------------------------
// Structure

int32_t oxXMBNode::GetChildCount() const {
    Descriptor d;
    if (!value_ || !FindDescriptor(descriptor_, &d)) return 0;
    return static_cast<int32_t>(d.childCount);
}

uint32_t oxXMBNode::GetValueSize() const {
    Descriptor d;
    return values_ && FindDescriptor(descriptor_, &d) ? d.valueSize : 0;
}

const char* oxXMBNode::GetTypeName() const {
    if (type_ != kXmbObject && type_ != kXmbVirtual) return type_ < 14 ? kScalarNames[type_] : "";
    Descriptor d;
    if (!values_ || !FindDescriptor(descriptor_, &d)) return "Void";
    const char* name = StringAt(strings_, Load32(d.words + 4));
    return name ? name : "";
}

// Starts after the child whose offset was computed last, then wraps, which keeps reading fields in
// layout order cheap. With child 2 cached out of 5 the order is 3, 4, 0, 1, 2. If names repeat,
// the result depends on earlier reads.
int32_t oxXMBNode::FindChild(const char* name) const {
    Descriptor d;
    if (!value_ || !FindDescriptor(descriptor_, &d) || d.childCount == 0) return -1;
    int32_t n = static_cast<int32_t>(d.childCount);
    int32_t start = std::clamp(cacheIndex_ + 1, 0, n);
    for (int32_t pass = 0; pass < 2; ++pass) {
        int32_t from = pass == 0 ? start : 0;
        int32_t to = pass == 0 ? n : start;
        for (int32_t j = from; j < to; ++j) {
            if (NameEquals(Load32(d.words + 8 + 8 * static_cast<size_t>(j)), name)) return j;
        }
    }
    return -1;
}

// Builds the children in order up to the match, so the first of several equal names wins and the
// offset cache is left at the last child tried.
int32_t oxXMBNode::FindChildLinear(const char* name) const {
    int32_t n = GetChildCount();
    for (int32_t j = 0; j < n; ++j) {
        if (std::strcmp(GetChild(j).GetName(), name) == 0) return j;
    }
    return -1;
}

// Adds up the slots before child i: after slots of 4 and 8 bytes, child 2 starts at 12. A later
// child continues from the cached one, an earlier one restarts at 0. At most 2046 slots of 131071
// bytes are added, which fits an int32. The cache changes inside a const method, so threads
// sharing one handle need a lock.
int32_t oxXMBNode::GetChildDataOffset(int32_t i) const {
    if (i == cacheIndex_) return cacheOffset_;
    Descriptor d;
    if (i < 0 || !FindDescriptor(descriptor_, &d) || static_cast<uint32_t>(i) >= d.childCount) return -1;
    int32_t j = 0;
    int32_t offset = 0;
    if (cacheIndex_ >= 0 && i > cacheIndex_) {
        j = cacheIndex_;
        offset = cacheOffset_;
    }
    for (; j < i; ++j)
        offset += static_cast<int32_t>(SlotSize(Load32(d.words + 12 + 8 * static_cast<size_t>(j))));
    cacheIndex_ = i;
    cacheOffset_ = offset;
    return offset;
}

// The declared type and the array bit decide how the slot is read. The output is written on
// success alone, so callers keep their own node on failure.
bool oxXMBNode::MakeChild(int32_t i, int32_t offset, oxXMBNode* out) const {
    uint32_t nameOffset, childWord;
    if (!value_ || !ChildEntry(i, &nameOffset, &childWord)) return false;
    oxXMBNode child;
    child.strings_ = strings_;
    child.nodes_ = nodes_;
    child.values_ = values_;
    child.end_ = end_;
    child.name_ = StringAt(strings_, nameOffset);
    child.descriptor_ = childWord & kDescriptorMask;
    Descriptor d;
    if (!child.name_ || !FindDescriptor(child.descriptor_, &d)) return false;
    child.type_ = d.type;

    if (childWord & kArrayBit) {
        const uint8_t* slot = At(value_, static_cast<uint32_t>(offset), 8);
        if (!slot) return false;
        uint32_t count = Load32(slot);
        uint64_t element = d.type == kXmbString ? 4 : d.type == kXmbVirtual ? 8 : d.valueSize;
        // The product is computed in 64 bits, so a large count cannot wrap past the check; 3
        // elements of 12 bytes need 36.
        const uint8_t* data = At(values_, Load32(slot + 4), count * element);
        if (!data || count > INT32_MAX) return false;
        // Elements of an empty layout take no bytes, so the data cannot bound their count: an image
        // holds no more of them than it has bytes, or a forged count would make a walk of the array
        // run for billions of steps.
        if (element == 0 && count > static_cast<uint64_t>(end_ - strings_)) return false;
        child.isArray_ = 1;
        child.count_ = static_cast<int32_t>(count);
        child.value_ = data;
    } else if (d.type == kXmbString) {
        const uint8_t* slot = At(value_, static_cast<uint32_t>(offset), 4);
        if (!slot) return false;
        uint32_t at = Load32(slot);
        // Without a string the child keeps its name and type but has no value, which is still a
        // success.
        if (at != kNoString && !(child.value_ = reinterpret_cast<const uint8_t*>(StringAt(values_, at))))
            return false;
    } else if (d.type == kXmbVirtual) {
        const uint8_t* slot = At(value_, static_cast<uint32_t>(offset), 8);
        Descriptor actual;
        if (!slot || !FindDescriptor(Load32(slot), &actual)) return false;
        child.descriptor_ = Load32(slot);
        child.type_ = actual.type;
        if (!child.Settle(actual, At(values_, Load32(slot + 4), 0))) return false;
    } else if (d.valueSize != 0) {
        // OBJECT and scalar values lie inline in the parent's block, so the slot itself is the
        // value. With a value size of 0 the child is left without one.
        if (!child.Settle(d, At(value_, static_cast<uint32_t>(offset), 0))) return false;
    }
    *out = child;
    return true;
}

oxXMBNode oxXMBNode::GetChild(int32_t i) const {
    oxXMBNode child;
    if (!value_ || i < 0 || i >= GetChildCount()) return child;
    if (!MakeChild(i, GetChildDataOffset(i), &child)) return oxXMBNode();
    return child;
}

oxXMBNode oxXMBNode::GetChildByName(const char* name) const {
    if (!value_) return oxXMBNode();
    int32_t j = FindChild(name);
    return j < 0 ? oxXMBNode() : GetChild(j);
}

oxXMBNode oxXMBNode::GetArrayItem(int32_t i) const {
    Descriptor d;
    if (!value_ || !isArray_ || i < 0 || i >= count_ || !FindDescriptor(descriptor_, &d)) return oxXMBNode();
    oxXMBNode item = *this;
    item.isArray_ = 0;
    item.count_ = 0;
    item.value_ = nullptr;
    size_t index = static_cast<size_t>(i);
    if (d.type == kXmbVirtual) {
        // Read without a check because MakeChild verified that count_ elements of this size lie in
        // the image.
        const uint8_t* pair = value_ + 8 * index;
        Descriptor actual;
        if (!FindDescriptor(Load32(pair), &actual)) return oxXMBNode();
        item.descriptor_ = Load32(pair);
        item.type_ = actual.type;
        if (!item.Settle(actual, At(values_, Load32(pair + 4), 0))) return oxXMBNode();
    } else if (d.type == kXmbString) {
        uint32_t at = Load32(value_ + 4 * index);
        // An element without a string has no value, as a single STRING slot without one.
        if (at != kNoString && !(item.value_ = reinterpret_cast<const uint8_t*>(StringAt(values_, at))))
            return oxXMBNode();
    } else if (!item.Settle(d, value_ + index * d.valueSize)) {
        return oxXMBNode();
    }
    return item;
}

const uint8_t* oxXMBNode::GetChildData(const char* name, const uint8_t* fallback) const {
    if (!value_) return fallback;
    int32_t j = FindChild(name);
    if (j < 0) return fallback;
    // The fallback covers a parent without a value and a missing name. A child that is found but
    // is neither an array nor a string gives null instead.
    return GetChild(j).GetData();
}

const uint8_t* oxXMBNode::GetData() const {
    return value_ && (isArray_ || type_ == kXmbString) ? value_ : nullptr;
}

// Arrays are measured by their elements: 3 floats satisfy 12 bytes but not 16, even if the image
// goes on. A string is measured against the image's end, so the range may run past its terminator.
const uint8_t* oxXMBNode::GetDataBytes(size_t bytes) const {
    const uint8_t* data = GetData();
    if (!data) return nullptr;
    if (isArray_) {
        Descriptor d;
        if (!FindDescriptor(descriptor_, &d)) return nullptr;
        const uint64_t element = d.type == kXmbString ? 4 : d.type == kXmbVirtual ? 8 : d.valueSize;
        return uint64_t{static_cast<uint32_t>(count_)} * element >= bytes ? data : nullptr;
    }
    return At(data, 0, bytes);
}

// The failure result 0 is also the code of OBJECT, so the result alone does not tell the two
// apart.
uint32_t oxXMBNode::GetChildDeclaredType(int32_t i) const {
    uint32_t nameOffset, childWord;
    Descriptor d;
    if (!ChildEntry(i, &nameOffset, &childWord) || !FindDescriptor(childWord & kDescriptorMask, &d)) return 0;
    return d.type;
}

const char* oxXMBNode::GetChildDeclaredTypeName(int32_t i) const {
    uint32_t nameOffset, childWord;
    Descriptor d;
    if (!ChildEntry(i, &nameOffset, &childWord) || !FindDescriptor(childWord & kDescriptorMask, &d))
        return "";
    if (d.type != kXmbObject && d.type != kXmbVirtual) return d.type < 14 ? kScalarNames[d.type] : "";
    const char* name = StringAt(strings_, Load32(d.words + 4));
    return name ? name : "";
}

int32_t oxXMBNode::GetLayoutChildCount() const {
    Descriptor d;
    return values_ && FindDescriptor(descriptor_, &d) ? static_cast<int32_t>(d.childCount) : 0;
}

// The value stays null, so getters and GetChildCount give 0, and deeper levels are reached through
// this method again. A VIRTUAL child keeps its declared layout, since the actual one is named in
// the value's slot.
oxXMBNode oxXMBNode::GetLayoutChild(int32_t i) const {
    uint32_t nameOffset, childWord;
    Descriptor d;
    if (!values_ || !ChildEntry(i, &nameOffset, &childWord) ||
        !FindDescriptor(childWord & kDescriptorMask, &d))
        return oxXMBNode();
    oxXMBNode child;
    child.strings_ = strings_;
    child.nodes_ = nodes_;
    child.values_ = values_;
    child.end_ = end_;
    child.name_ = StringAt(strings_, nameOffset);
    if (!child.name_) return oxXMBNode();
    child.descriptor_ = childWord & kDescriptorMask;
    child.type_ = d.type;
    child.isArray_ = (childWord & kArrayBit) ? 1 : 0;
    return child;
}

// Matches the declared type, so a VIRTUAL child whose value is a FLOAT does not match FLOAT.
const uint8_t* oxXMBNode::ChildSlotOfType(int32_t i, uint32_t type, size_t width) const {
    uint32_t nameOffset, childWord;
    Descriptor d;
    if (!value_ || !ChildEntry(i, &nameOffset, &childWord) || (childWord & kArrayBit) ||
        !FindDescriptor(childWord & kDescriptorMask, &d) || d.type != type || d.valueSize == 0)
        return nullptr;
    // The slot must hold all its layout's bytes, as the child node made of it must (`Settle`): a forged
    // value size past the image gives the Empty node there, so the direct read of the same field gives
    // nothing too, never bytes that no node of the tree shows.
    return At(value_, static_cast<uint32_t>(GetChildDataOffset(i)), std::max<size_t>(width, d.valueSize));
}

// The test covers the image, not this value's own block or the stored type, so the offset must
// come from a record of the same layout.
float oxXMBNode::ReadFloatAt(int32_t offset, float fallback) const {
    const uint8_t* p = offset >= 0 ? At(value_, static_cast<uint32_t>(offset), 4) : nullptr;
    return p ? ReadFloat(p) : fallback;
}

// ---------------------------------------------------------------------------------------------------
// Conversions

uint8_t oxXMBNode::ConvertBool() const {
    if (!value_ || isArray_ || !IsNumeric(type_)) return 0;
    // Compares with zero instead of truncating, so 0.5 gives 1.
    if (IsFloating(type_)) return FloatingAt(type_, value_) != 0.0;  // NaN counts as non-zero
    return IntegerAt(type_, value_) != 0;
}

int32_t oxXMBNode::ConvertInt32() const {
    if (!value_ || isArray_ || !IsNumeric(type_)) return 0;
    if (IsFloating(type_)) return TruncateToInt32(FloatingAt(type_, value_));
    // Keeps the low 32 bits: a stored 0x100000005 gives 5.
    return static_cast<int32_t>(IntegerAt(type_, value_));
}

// GetUInt32 also comes through here, so a float of 3000000000 survives where TruncateToInt32 would
// give INT32_MIN. A UINT64 above INT64_MAX comes back with its bits unchanged, and GetUInt64 casts
// it back.
int64_t oxXMBNode::ConvertInt64() const {
    if (!value_ || isArray_ || !IsNumeric(type_)) return 0;
    if (IsFloating(type_)) return TruncateToInt64(FloatingAt(type_, value_));
    return IntegerAt(type_, value_);
}

float oxXMBNode::ConvertFloat() const {
    if (!value_ || isArray_ || !IsNumeric(type_)) return 0.0f;
    if (IsFloating(type_)) return static_cast<float>(FloatingAt(type_, value_));
    int64_t v = IntegerAt(type_, value_);
    // IntegerAt returns a UINT64 of 2^64 - 1 as -1; the cast back to unsigned makes it about
    // 1.8e19 again.
    return IsUnsigned(type_) ? static_cast<float>(static_cast<uint64_t>(v)) : static_cast<float>(v);
}

// ---------------------------------------------------------------------------------------------------
// Child iterator

void oxXMBNode::ChildIterator::Begin(const oxXMBNode& parent) {
    // The iterator keeps the address, not a copy, so the parent must outlive it and must not be a
    // temporary.
    parent_ = &parent;
    count_ = parent.GetChildCount();
    next_ = 0;
    nextOffset_ = 0;
    // Loads the first child at once, so a loop reads Current before it calls Next.
    Fetch();
}

bool oxXMBNode::ChildIterator::Next() {
    if (!parent_ || !parent_->value_ || next_ >= count_) {
        current_ = oxXMBNode();
        return false;
    }
    Fetch();
    // True means that a child position was reached; Current is still the Empty node if that child
    // could not be built.
    return true;
}

void oxXMBNode::ChildIterator::Fetch() {
    uint32_t nameOffset = 0, childWord = 0;
    current_ = oxXMBNode();
    if (next_ >= count_ || !parent_->ChildEntry(next_, &nameOffset, &childWord)) return;
    if (!parent_->MakeChild(next_, nextOffset_, &current_)) current_ = oxXMBNode();
    // The offset moves on even after a child that could not be built, so later ones are still
    // found in their own slots.
    nextOffset_ += static_cast<int32_t>(parent_->SlotSize(childWord));
    ++next_;
}
