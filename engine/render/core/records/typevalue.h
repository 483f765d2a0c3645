// Typed values: the leaves of the record trees that describe graphics records (typeregistry.h). Each
// value holds one scalar, a text, a reference word or an array of numbers, and answers every operation of
// one flat interface: an operation that does not match its type does nothing, so a caller sets a field by
// calling the setter of the field's declared type without looking at the value first. Nothing converts
// between types, except that every array takes AppendBool as an element 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Type ids of records, fields and values. The data trees' value type codes use the same numbers up to 13.
enum oxGfxTypeId : uint32_t {
    kGfxTypeObject = 0,  // a record; also an array whose elements are records, texts or VIRTUAL
    kGfxTypeBool = 1,
    kGfxTypeSInt8 = 2,
    kGfxTypeSInt16 = 3,
    kGfxTypeSInt32 = 4,
    kGfxTypeSInt64 = 5,
    kGfxTypeUInt8 = 6,
    kGfxTypeUInt16 = 7,
    kGfxTypeUInt32 = 8,
    kGfxTypeUInt64 = 9,
    kGfxTypeFloat = 10,
    kGfxTypeDouble = 11,
    kGfxTypeString = 12,
    kGfxTypeVirtual = 13,  // a declared field that carries no data of its own
    // Arrays of BOOL to DOUBLE: the element's id plus kGfxArrayTypeOffset.
    kGfxTypeArrayOfBool = 14,
    kGfxTypeArrayOfSInt8 = 15,
    kGfxTypeArrayOfSInt16 = 16,
    kGfxTypeArrayOfSInt32 = 17,
    kGfxTypeArrayOfSInt64 = 18,
    kGfxTypeArrayOfUInt8 = 19,
    kGfxTypeArrayOfUInt16 = 20,
    kGfxTypeArrayOfUInt32 = 21,
    kGfxTypeArrayOfUInt64 = 22,
    kGfxTypeArrayOfFloat = 23,
    kGfxTypeArrayOfDouble = 24,
};
inline constexpr uint32_t kGfxArrayTypeOffset = 13;
inline constexpr uint32_t kGfxTypeIdCount = 25;

class oxGfxValue {
  public:
    // A new value for a type id: OBJECT gives the reference value, 1..12 the scalar or text of that id,
    // VIRTUAL a SINT32 value (id 4), the array of BOOL an array of UINT8 (id 19), 15..24 the arrays of
    // their element types. Null for any other id, or when memory is short.
    static oxGfxValue* Create(uint32_t typeId);

    virtual ~oxGfxValue() = default;
    oxGfxValue(const oxGfxValue&) = delete;
    oxGfxValue& operator=(const oxGfxValue&) = delete;

    // Values come from the engine allocator; new yields null when it fails.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    uint32_t TypeId() const { return typeId_; }

    // 1 for scalars, texts and the reference value; the element count for arrays.
    virtual uint32_t GetCount() const = 0;
    // The payload: the scalar's bytes, the text's characters, the first array element (null for an empty
    // array).
    virtual void* GetData() = 0;
    const void* GetData() const { return const_cast<oxGfxValue*>(this)->GetData(); }
    // Bytes of one scalar or array element; for a text its length plus the terminator.
    virtual uint32_t GetElementSize() const = 0;
    // Takes the source's payload when the source has this value's type id; nothing otherwise.
    virtual void CopyFrom(const oxGfxValue& source) = 0;
    // Writes the value with the stream's formatting, no separator: BOOL "true" or "false", integers as
    // decimal numbers (8-bit ones too), floats as the stream formats them, a text's characters. The
    // reference value and arrays print nothing.
    virtual void Print(std::ostream& out) const;

    // Each array setter replaces the elements of an array of that element type by the given ones.
    void SetDoubleArray(std::vector<double> v) { SetElements(kGfxTypeDouble, &v); }
    void SetFloatArray(std::vector<float> v) { SetElements(kGfxTypeFloat, &v); }
    void SetUInt64Array(std::vector<uint64_t> v) { SetElements(kGfxTypeUInt64, &v); }
    void SetUInt32Array(std::vector<uint32_t> v) { SetElements(kGfxTypeUInt32, &v); }
    void SetUInt16Array(std::vector<uint16_t> v) { SetElements(kGfxTypeUInt16, &v); }
    void SetUInt8Array(std::vector<uint8_t> v) { SetElements(kGfxTypeUInt8, &v); }
    void SetSInt64Array(std::vector<int64_t> v) { SetElements(kGfxTypeSInt64, &v); }
    void SetSInt32Array(std::vector<int32_t> v) { SetElements(kGfxTypeSInt32, &v); }
    void SetSInt16Array(std::vector<int16_t> v) { SetElements(kGfxTypeSInt16, &v); }
    void SetSInt8Array(std::vector<int8_t> v) { SetElements(kGfxTypeSInt8, &v); }

    // Texts: STRING values only (null is the empty text).
    void SetString(const std::string& text) { SetText(text.data(), text.size()); }
    void SetString(const char* text);

    // Each scalar setter writes a value of exactly its type.
    void SetDouble(double v) { SetScalar(kGfxTypeDouble, &v); }
    void SetFloat(float v) { SetScalar(kGfxTypeFloat, &v); }
    void SetUInt64(uint64_t v) { SetScalar(kGfxTypeUInt64, &v); }
    void SetUInt32(uint32_t v) { SetScalar(kGfxTypeUInt32, &v); }
    void SetUInt16(uint16_t v) { SetScalar(kGfxTypeUInt16, &v); }
    void SetUInt8(uint8_t v) { SetScalar(kGfxTypeUInt8, &v); }
    void SetSInt64(int64_t v) { SetScalar(kGfxTypeSInt64, &v); }
    void SetSInt32(int32_t v) { SetScalar(kGfxTypeSInt32, &v); }
    void SetSInt16(int16_t v) { SetScalar(kGfxTypeSInt16, &v); }
    void SetSInt8(int8_t v) { SetScalar(kGfxTypeSInt8, &v); }
    void SetBool(bool v) {
        const uint8_t byte = v ? 1 : 0;
        SetScalar(kGfxTypeBool, &byte);
    }

    // Each appender adds one element to an array of exactly its element type; AppendBool adds 0 or 1 to
    // any array.
    void AppendDouble(double v) { AppendScalar(kGfxTypeDouble, &v); }
    void AppendFloat(float v) { AppendScalar(kGfxTypeFloat, &v); }
    void AppendUInt64(uint64_t v) { AppendScalar(kGfxTypeUInt64, &v); }
    void AppendUInt32(uint32_t v) { AppendScalar(kGfxTypeUInt32, &v); }
    void AppendUInt16(uint16_t v) { AppendScalar(kGfxTypeUInt16, &v); }
    void AppendUInt8(uint8_t v) { AppendScalar(kGfxTypeUInt8, &v); }
    void AppendSInt64(int64_t v) { AppendScalar(kGfxTypeSInt64, &v); }
    void AppendSInt32(int32_t v) { AppendScalar(kGfxTypeSInt32, &v); }
    void AppendSInt16(int16_t v) { AppendScalar(kGfxTypeSInt16, &v); }
    void AppendSInt8(int8_t v) { AppendScalar(kGfxTypeSInt8, &v); }
    void AppendBool(bool v) {
        const uint8_t byte = v ? 1 : 0;
        AppendScalar(kGfxTypeBool, &byte);
    }

    // The reference value's word.
    virtual void SetReference(uint32_t) {}

  protected:
    explicit oxGfxValue(uint32_t typeId) : typeId_(typeId) {}

    // Stores the scalar at `bytes` (of type `type`) when this value has that type.
    virtual void SetScalar(uint32_t, const void*) {}
    // Appends the scalar at `bytes` (of type `type`) when this value is an array of that type, or of any
    // type for BOOL.
    virtual void AppendScalar(uint32_t, const void*) {}
    // Takes over the std::vector of element type `type` at `elements` when this value is an array of it.
    virtual void SetElements(uint32_t, void*) {}
    virtual void SetText(const char*, size_t) {}

  private:
    uint32_t typeId_;
};
