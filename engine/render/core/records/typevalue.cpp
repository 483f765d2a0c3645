/*
 * Implements the concrete value classes behind the flat oxGfxValue interface and the factory that
 * picks one from a type id. The public typed setters and appenders pack their argument as a type
 * id plus a pointer and pass it to one protected virtual; each class here overrides the virtuals
 * it can serve and compares the id before touching the bytes. A mismatched call therefore ends
 * either in the base's empty body or in a failed id test, and the value stays as it was. The id is
 * also what makes the untyped pointer casts and the downcasts in CopyFrom valid, so a class must
 * report the id that matches its storage.
 */
#include "engine/render/core/records/typevalue.h"

#include <cstring>
#include <ostream>
#include <utility>

#include "engine/platform/memory/memalloc.h"

// Being noexcept, a null result makes the new expression skip the constructor and yield null,
// which Create passes on. Only the value object itself comes from here; the characters and
// elements inside use the standard containers' own allocation.
void* oxGfxValue::operator new(size_t size) noexcept {
    return MemAlloc(size);
}

void oxGfxValue::operator delete(void* block) {
    MemFree(block);
}

void oxGfxValue::Print(std::ostream&) const {}

void oxGfxValue::SetString(const char* text) {
    // strlen must not see a null pointer, so null becomes an empty text of length 0.
    SetText(text ? text : "", text ? std::strlen(text) : 0);
}

namespace {

// The reference value of a record (OBJECT): one 32-bit reference word.
class oxGfxObjectValue final : public oxGfxValue {
  public:
    oxGfxObjectValue() : oxGfxValue(kGfxTypeObject) {}
    uint32_t GetCount() const override { return 1; }
    void* GetData() override { return &word_; }
    uint32_t GetElementSize() const override { return sizeof(word_); }
    void CopyFrom(const oxGfxValue& source) override {
        if (source.TypeId() == TypeId()) std::memcpy(&word_, source.GetData(), sizeof(word_));
    }
    void SetReference(uint32_t word) override { word_ = word; }

  private:
    uint32_t word_ = 0;
};

// A scalar of type id kId stored as T (BOOL as a byte, 0 false and anything else true).
template <class T, uint32_t kId>
class oxGfxScalarValue final : public oxGfxValue {
  public:
    oxGfxScalarValue() : oxGfxValue(kId) {}
    uint32_t GetCount() const override { return 1; }
    void* GetData() override { return &value_; }
    uint32_t GetElementSize() const override { return sizeof(T); }
    void CopyFrom(const oxGfxValue& source) override {
        if (source.TypeId() == kId) std::memcpy(&value_, source.GetData(), sizeof(T));
    }
    void Print(std::ostream& out) const override {
        // The test is on the id, not on T, because BOOL and UINT8 are both stored as uint8_t.
        if constexpr (kId == kGfxTypeBool) {
            out << (value_ ? "true" : "false");
        } else if constexpr (sizeof(T) == 1) {
            out << static_cast<int>(value_);  // a number, not a character
        } else {
            out << value_;
        }
    }

  protected:
    void SetScalar(uint32_t type, const void* bytes) override {
        if (type == kId) std::memcpy(&value_, bytes, sizeof(T));
    }

  private:
    // Zero-initialised, which gives a VIRTUAL field its default of 0.
    T value_{};
};

// A text, owned.
class oxGfxStringValue final : public oxGfxValue {
  public:
    oxGfxStringValue() : oxGfxValue(kGfxTypeString) {}
    uint32_t GetCount() const override { return 1; }
    void* GetData() override { return text_.data(); }
    // The text "abc" reports 4; std::string keeps the terminator behind data(), so that many bytes
    // can be read.
    uint32_t GetElementSize() const override { return static_cast<uint32_t>(text_.size() + 1); }
    void CopyFrom(const oxGfxValue& source) override {
        if (source.TypeId() == TypeId()) text_ = static_cast<const oxGfxStringValue&>(source).text_;
    }
    void Print(std::ostream& out) const override { out << text_; }

  protected:
    void SetText(const char* text, size_t length) override { text_.assign(text, length); }

  private:
    std::string text_;
};

// An array of elements T of type id kElementId.
template <class T, uint32_t kElementId>
class oxGfxArrayValue final : public oxGfxValue {
  public:
    oxGfxArrayValue() : oxGfxValue(kElementId + kGfxArrayTypeOffset) {}
    uint32_t GetCount() const override { return static_cast<uint32_t>(elements_.size()); }
    // data() of an empty vector may be non-null, so the empty case is made null explicitly. A
    // pointer handed out earlier can dangle after an append or a replacement.
    void* GetData() override { return elements_.empty() ? nullptr : elements_.data(); }
    uint32_t GetElementSize() const override { return sizeof(T); }
    void CopyFrom(const oxGfxValue& source) override {
        // One class per type id: equal ids mean equal classes.
        if (source.TypeId() == TypeId()) elements_ = static_cast<const oxGfxArrayValue&>(source).elements_;
    }

  protected:
    void AppendScalar(uint32_t type, const void* bytes) override {
        if (type == kElementId) {
            T element;
            std::memcpy(&element, bytes, sizeof(T));
            elements_.push_back(element);
        } else if (type == kGfxTypeBool) {
            // A flag is converted to the element type: AppendBool(true) on an array of FLOAT adds
            // 1.0f.
            elements_.push_back(static_cast<T>(*static_cast<const uint8_t*>(bytes) != 0 ? 1 : 0));
        }
    }
    void SetElements(uint32_t type, void* elements) override {
        // Moves out of the setter's by-value parameter, so the elements are not copied again here.
        if (type == kElementId) elements_ = std::move(*static_cast<std::vector<T>*>(elements));
    }

  private:
    std::vector<T> elements_;
};

}  // namespace

oxGfxValue* oxGfxValue::Create(uint32_t typeId) {
    switch (typeId) {
        case kGfxTypeObject:
            return new oxGfxObjectValue;
        case kGfxTypeBool:
            return new oxGfxScalarValue<uint8_t, kGfxTypeBool>;
        case kGfxTypeSInt8:
            return new oxGfxScalarValue<int8_t, kGfxTypeSInt8>;
        case kGfxTypeSInt16:
            return new oxGfxScalarValue<int16_t, kGfxTypeSInt16>;
        case kGfxTypeSInt32:
        // The value reports id 4, not 13, so it would accept SetSInt32; code that must leave
        // VIRTUAL fields alone has to check the field's type.
        case kGfxTypeVirtual:  // a declared field without data holds a SINT32 0
            return new oxGfxScalarValue<int32_t, kGfxTypeSInt32>;
        case kGfxTypeSInt64:
            return new oxGfxScalarValue<int64_t, kGfxTypeSInt64>;
        case kGfxTypeUInt8:
            return new oxGfxScalarValue<uint8_t, kGfxTypeUInt8>;
        case kGfxTypeUInt16:
            return new oxGfxScalarValue<uint16_t, kGfxTypeUInt16>;
        case kGfxTypeUInt32:
            return new oxGfxScalarValue<uint32_t, kGfxTypeUInt32>;
        case kGfxTypeUInt64:
            return new oxGfxScalarValue<uint64_t, kGfxTypeUInt64>;
        case kGfxTypeFloat:
            return new oxGfxScalarValue<float, kGfxTypeFloat>;
        case kGfxTypeDouble:
            return new oxGfxScalarValue<double, kGfxTypeDouble>;
        case kGfxTypeString:
            return new oxGfxStringValue;
        case kGfxTypeArrayOfSInt8:
            return new oxGfxArrayValue<int8_t, kGfxTypeSInt8>;
        case kGfxTypeArrayOfSInt16:
            return new oxGfxArrayValue<int16_t, kGfxTypeSInt16>;
        case kGfxTypeArrayOfSInt32:
            return new oxGfxArrayValue<int32_t, kGfxTypeSInt32>;
        case kGfxTypeArrayOfSInt64:
            return new oxGfxArrayValue<int64_t, kGfxTypeSInt64>;
        // The result reports id 19 (6 + 13), not 14, so it also takes SetUInt8Array and
        // AppendUInt8, which store bytes unchanged.
        case kGfxTypeArrayOfBool:  // flags are kept as bytes
        case kGfxTypeArrayOfUInt8:
            return new oxGfxArrayValue<uint8_t, kGfxTypeUInt8>;
        case kGfxTypeArrayOfUInt16:
            return new oxGfxArrayValue<uint16_t, kGfxTypeUInt16>;
        case kGfxTypeArrayOfUInt32:
            return new oxGfxArrayValue<uint32_t, kGfxTypeUInt32>;
        case kGfxTypeArrayOfUInt64:
            return new oxGfxArrayValue<uint64_t, kGfxTypeUInt64>;
        case kGfxTypeArrayOfFloat:
            return new oxGfxArrayValue<float, kGfxTypeFloat>;
        case kGfxTypeArrayOfDouble:
            return new oxGfxArrayValue<double, kGfxTypeDouble>;
    }
    return nullptr;
}
