/*
 * Checks single values outside any record: which setters each type accepts, how contents are
 * printed, and when one value can be copied to another. Create makes a value from a type id, the
 * test acts on it, and Show turns id, count, element size and contents into one line to compare. A
 * call meant for another type does nothing and reports nothing, so the tests detect it by the
 * unchanged line.
 */
#include "engine/render/core/records/typevalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using ValuePtr = std::unique_ptr<oxGfxValue>;

// T must be the element type that belongs to the value's id, since the payload is read as raw
// memory. An empty array may have null data; the loop then does not run and the result is "[]".
template <class T>
std::string Elements(const oxGfxValue& value) {
    std::ostringstream out;
    out << "[";
    const auto* data = static_cast<const T*>(value.GetData());
    for (uint32_t i = 0; i < value.GetCount(); ++i) {
        T element;
        std::memcpy(&element, data + i, sizeof(T));
        // The unary plus promotes 8-bit elements to int. Without it the stream would write them as
        // characters, so 65 would appear as "A".
        out << (i ? " " : "") << +element;
    }
    out << "]";
    return out.str();
}

// "id count size contents": what Print writes, or for the reference value and arrays their payload.
std::string Show(const oxGfxValue& value) {
    std::ostringstream out;
    out << value.TypeId() << " " << value.GetCount() << " " << value.GetElementSize() << " ";
    // The switch goes by the id the value reports, which can differ from the id it was created
    // with: a VIRTUAL reports SINT32 and is printed as one.
    switch (value.TypeId()) {
        case kGfxTypeObject: {
            uint32_t word;
            std::memcpy(&word, value.GetData(), 4);
            out << "(" << word << ")";
            break;
        }
        case kGfxTypeArrayOfSInt8:
            out << Elements<int8_t>(value);
            break;
        case kGfxTypeArrayOfSInt16:
            out << Elements<int16_t>(value);
            break;
        case kGfxTypeArrayOfSInt32:
            out << Elements<int32_t>(value);
            break;
        case kGfxTypeArrayOfSInt64:
            out << Elements<int64_t>(value);
            break;
        // Arrays of BOOL arrive here too, because their value reports itself as an array of UINT8.
        // That is why no case for arrays of BOOL is needed.
        case kGfxTypeArrayOfUInt8:
            out << Elements<uint8_t>(value);
            break;
        case kGfxTypeArrayOfUInt16:
            out << Elements<uint16_t>(value);
            break;
        case kGfxTypeArrayOfUInt32:
            out << Elements<uint32_t>(value);
            break;
        case kGfxTypeArrayOfUInt64:
            out << Elements<uint64_t>(value);
            break;
        case kGfxTypeArrayOfFloat:
            out << Elements<float>(value);
            break;
        case kGfxTypeArrayOfDouble:
            out << Elements<double>(value);
            break;
        default:
            value.Print(out);
    }
    return out.str();
}

TEST(GfxValue, EachTypeTakesItsOwnOperationsOnly) {
    // The expected text reads as id, count, element size and contents: "21 1 4 [3]" is an array of
    // UINT32 with one element of 4 bytes, holding 3.
    struct Case {
        const char* what;
        uint32_t id;
        std::function<void(oxGfxValue&)> act;
        const char* shown;
    };
    const Case cases[] = {
        {"SetFloat on UINT32 is ignored", kGfxTypeUInt32, [](oxGfxValue& v) { v.SetFloat(1.5f); }, "8 1 4 0"},
        {"SetUInt32 on UINT32", kGfxTypeUInt32, [](oxGfxValue& v) { v.SetUInt32(4000000000u); },
         "8 1 4 4000000000"},
        {"AppendBool on a float array appends 1.0", kGfxTypeArrayOfFloat,
         [](oxGfxValue& v) {
             // AppendBool is the exception to the exact match of types: it adds 1 or 0 in the
             // array's own element type.
             v.AppendFloat(0.5f);
             v.AppendBool(true);
             v.AppendBool(false);
         },
         "23 3 4 [0.5 1 0]"},
        {"AppendFloat on an array of UINT32 is ignored", kGfxTypeArrayOfUInt32,
         [](oxGfxValue& v) {
             // Equal width is not enough. AppendSInt32 is ignored as well as AppendFloat, although
             // all three element types take 4 bytes, so only the 3 remains.
             v.AppendFloat(2.0f);
             v.AppendUInt32(3);
             v.AppendSInt32(4);
         },
         "21 1 4 [3]"},
        {"array setters replace the elements", kGfxTypeArrayOfSInt16,
         [](oxGfxValue& v) {
             // The 9 is dropped because the array setter replaces the contents instead of
             // appending to them. The unsigned setter that follows must not clear the array
             // either.
             v.AppendSInt16(9);
             v.SetSInt16Array({-1, 2});
             v.SetUInt16Array({7});  // another element type: ignored
         },
         "16 2 2 [-1 2]"},
        {"a STRING takes texts only", kGfxTypeString,
         [](oxGfxValue& v) {
             // The element size of a STRING counts the terminating zero: "abc" gives 4, and an
             // empty text gives 1.
             v.SetString("abc");
             v.SetUInt64(5);
         },
         "12 1 4 abc"},
        {"a null text is empty", kGfxTypeString,
         [](oxGfxValue& v) { v.SetString(static_cast<const char*>(nullptr)); }, "12 1 1 "},
        {"BOOL 2 prints true", kGfxTypeBool, [](oxGfxValue& v) { *static_cast<uint8_t*>(v.GetData()) = 2; },
         "1 1 1 true"},
        {"BOOL false", kGfxTypeBool,
         [](oxGfxValue& v) {
             // BOOL and UINT8 both take one byte, yet SetUInt8 does not reach a BOOL, so the value
             // stays false.
             v.SetBool(true);
             v.SetBool(false);
             v.SetUInt8(1);
         },
         "1 1 1 false"},
        {"UINT8 65 prints 65", kGfxTypeUInt8, [](oxGfxValue& v) { v.SetUInt8(65); }, "6 1 1 65"},
        {"SINT8 prints a signed number", kGfxTypeSInt8, [](oxGfxValue& v) { v.SetSInt8(-3); }, "2 1 1 -3"},
        {"UINT64 unsigned", kGfxTypeUInt64, [](oxGfxValue& v) { v.SetUInt64(~0ull); },
         "9 1 8 18446744073709551615"},
        {"SINT64 signed", kGfxTypeSInt64, [](oxGfxValue& v) { v.SetSInt64(-5); }, "5 1 8 -5"},
        {"DOUBLE", kGfxTypeDouble,
         [](oxGfxValue& v) {
             // No widening takes place: the float 3.0 would fit into a DOUBLE without loss, but
             // the call is ignored and 0.25 stays.
             v.SetDouble(0.25);
             v.SetFloat(3.0f);
         },
         "11 1 8 0.25"},
        {"VIRTUAL is a SINT32", kGfxTypeVirtual, [](oxGfxValue& v) { v.SetSInt32(-7); }, "4 1 4 -7"},
        {"array of BOOL: bytes, appended as UINT8 or BOOL", kGfxTypeArrayOfBool,
         [](oxGfxValue& v) {
             v.AppendUInt8(7);
             v.AppendBool(true);
             v.AppendSInt8(1);
         },
         "19 2 1 [7 1]"},
        {"the reference value keeps its word", kGfxTypeObject,
         [](oxGfxValue& v) {
             v.SetReference(9);
             v.SetUInt32(3);
         },
         "0 1 4 (9)"},
        {"SetReference elsewhere is ignored", kGfxTypeUInt32, [](oxGfxValue& v) { v.SetReference(9); },
         "8 1 4 0"},
        {"an empty array", kGfxTypeArrayOfDouble, [](oxGfxValue&) {}, "24 0 8 []"},
    };
    for (const Case& c : cases) {
        ValuePtr value(oxGfxValue::Create(c.id));
        ASSERT_NE(value, nullptr) << c.what;
        c.act(*value);
        EXPECT_EQ(Show(*value), c.shown) << c.what;
    }
    // An empty array has no storage to point to, so callers have to look at GetCount before they
    // read the data.
    EXPECT_EQ(ValuePtr(oxGfxValue::Create(kGfxTypeArrayOfDouble))->GetData(), nullptr);
    // kGfxTypeIdCount is itself outside the accepted ids, so Create returns null instead of a
    // default value, and callers must check for it.
    EXPECT_EQ(oxGfxValue::Create(kGfxTypeIdCount), nullptr);
    EXPECT_EQ(oxGfxValue::Create(0xFFFFFFFFu), nullptr);
}

TEST(GfxValue, CopyFromOnlyBetweenEqualTypeIds) {
    struct Case {
        uint32_t target;
        uint32_t source;
        const char* shown;
    };
    // What counts is the id each value reports. A UINT32 array and a SINT32 would be as
    // incompatible as SINT32 and UINT32 are here, while a VIRTUAL source passes as SINT32.
    const Case cases[] = {
        {kGfxTypeUInt32, kGfxTypeSInt32, "8 1 4 0"},   // SINT32 to UINT32: nothing
        {kGfxTypeSInt32, kGfxTypeSInt32, "4 1 4 5"},   //
        {kGfxTypeSInt32, kGfxTypeVirtual, "4 1 4 5"},  // a VIRTUAL's value is a SINT32
        {kGfxTypeString, kGfxTypeString, "12 1 5 text"},
        {kGfxTypeString, kGfxTypeUInt32, "12 1 1 "},
        {kGfxTypeArrayOfFloat, kGfxTypeArrayOfFloat, "23 2 4 [1 1]"},
        {kGfxTypeArrayOfUInt8, kGfxTypeArrayOfBool, "19 2 1 [1 1]"},  // both are arrays of UINT8
        {kGfxTypeArrayOfFloat, kGfxTypeArrayOfDouble, "23 0 4 []"},
        {kGfxTypeObject, kGfxTypeObject, "0 1 4 (5)"},
    };
    for (const Case& c : cases) {
        ValuePtr source(oxGfxValue::Create(c.source)), target(oxGfxValue::Create(c.target));
        // All setters run on each source, and the ones that do not fit are ignored, so one
        // sequence fills any type in the table: a SINT32 gets 5, a STRING "text", and an array two
        // ones. The target is left fresh, so an ignored copy shows its initial contents, such as
        // "23 0 4 []" for floats from doubles.
        source->SetSInt32(5);
        source->SetUInt32(5);
        source->SetReference(5);
        source->SetString("text");
        source->AppendBool(true);
        source->AppendBool(true);
        target->CopyFrom(*source);
        EXPECT_EQ(Show(*target), c.shown) << c.target << " from " << c.source;
    }
}

TEST(GfxValue, FloatsPrintWithTheStreamsFormatting) {
    ValuePtr value(oxGfxValue::Create(kGfxTypeFloat));
    value->SetFloat(1.0f / 3.0f);
    std::ostringstream plain, fixed;
    // Print adds no formatting of its own. A default stream writes six significant digits, and the
    // fixed one with precision 2 rounds the same third to 0.33.
    value->Print(plain);
    fixed.setf(std::ios::fixed);
    fixed.precision(2);
    value->Print(fixed);
    EXPECT_EQ(plain.str(), "0.333333");
    EXPECT_EQ(fixed.str(), "0.33");
}

}  // namespace
