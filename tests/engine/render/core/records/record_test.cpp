/*
 * Checks how a record's children are read as numbered fields described by a table.
 * BindFieldOffsets compares a node with the table, oxGfxRecordKind remembers whether a record has
 * passed that check, and oxGfxRecordReader then fetches values by field number. Reading goes by
 * position even when the check fails, so a mismatch shows in the values and not as an error. The
 * reader tests also look at the fixture's log, where refused vector fields are reported.
 */
#include "engine/render/core/records/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/render/core/records/record_fixture.h"

namespace {

using namespace rectest;

// The place in this table is the field number given to the reader, so reordering rows changes what
// each number means. An object field also names its layout, which has to be registered before the
// type can be created.
constexpr oxGfxRecordField kLampFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"Range", kGfxTypeFloat},
    {"Position", kGfxTypeObject, "oxGfxVec3"},
};

// Builds the children in the order of kLampFields; the tests shuffle this list to make records
// that do not match.
std::vector<XmbTree> LampFields() {
    std::vector<XmbTree> fields;
    fields.push_back(U32("FourCC", 0x504D414C));
    fields.push_back(U64("Name", 0x0123456789ABCDEFull));
    fields.push_back(F32("Range", 12.5f));
    fields.push_back(Vector("Position", FloatArray("Value", {1, 2, 3})));
    return fields;
}

TEST(BindFieldOffsets, OnlyTheTablesChildrenInTheTablesOrderPass) {
    struct Case {
        const char* what;
        std::vector<int> order;  // indices into LampFields(); -1 adds a child the table does not know
        uint32_t result;
    };
    // Several wrong cases still have four children, such as {0, 1, 1, 3}, which repeats Name and
    // lacks Range. Counting the children would let them pass, so names and order have to be
    // compared too.
    const Case cases[] = {
        {"the table's children in order", {0, 1, 2, 3}, 0},
        {"the same children in another order", {1, 0, 2, 3}, 1},
        {"the last two exchanged", {0, 1, 3, 2}, 1},
        {"one child more", {0, 1, 2, 3, -1}, 1},
        {"one child less", {0, 1, 2}, 1},
        {"an unknown child in place of one", {0, 1, -1, 3}, 1},
        {"a field twice", {0, 1, 1, 3}, 1},
    };
    for (const Case& c : cases) {
        std::vector<XmbTree> fields = LampFields(), chosen;
        // Fields are copied rather than moved, so one index can appear twice in an order.
        for (int i : c.order)
            chosen.push_back(i < 0 ? U32("Extra", 1) : fields[i]);
        Image image(Record("oxGfxLamp", chosen));
        const oxXMBNode node = image.Root();
        // The filler 7 is neither a valid index here nor the -1 for a missing field, so a slot
        // left unwritten would be noticed.
        int32_t indices[4] = {7, 7, 7, 7}, offsets[4] = {7, 7, 7, 7};
        EXPECT_EQ(oxGfxTypeDesc::BindFieldOffsets(node, indices, offsets, kLampFields, 4), c.result)
            << c.what;
        if (c.result == 0) {
            for (int32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(indices[i], i);
                EXPECT_EQ(offsets[i], node.GetChildDataOffset(i));
            }
            EXPECT_EQ(offsets[0], 0);
            // The 8-byte Name follows directly after the 4-byte FourCC, with no padding up to 8.
            EXPECT_EQ(offsets[1], 4);
        }
    }
    // No data: as many children as an empty table.
    int32_t index = 0, offset = 0;
    // Without data there are 0 children against 1 in the table, so the check fails and the slots
    // are set to -1.
    EXPECT_EQ(oxGfxTypeDesc::BindFieldOffsets(oxXMBNode::Empty(), &index, &offset, kLampFields, 1), 1u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(oxGfxTypeDesc::BindFieldOffsets(oxXMBNode::Empty(), nullptr, nullptr, nullptr, 0), 0u);
    // A table naming a field twice never passes.
    const oxGfxRecordField twice[] = {{"A", kGfxTypeUInt32}, {"A", kGfxTypeUInt32}};
    Image pair(Record("Pair", {U32("A", 1), U32("A", 2)}));
    int32_t indices[2], offsets[2];
    EXPECT_EQ(oxGfxTypeDesc::BindFieldOffsets(pair.Root(), indices, offsets, twice, 2), 1u);
}

using RecordReader = RegistryTest;

TEST_F(RecordReader, FieldsAreReadByPositionWhateverTheCheckSaid) {
    oxGfxRecordKind kind("oxGfxLamp", kLampFields);
    EXPECT_FALSE(kind.SchemaChecked());

    // Name and FourCC exchanged: the check fails, and each child is still read as the field of its place.
    std::vector<XmbTree> swapped = LampFields();
    std::swap(swapped[0], swapped[1]);
    Image bad(Record("oxGfxLamp", swapped));
    // Building a reader runs the check as long as the kind has not passed it. A failure leaves the
    // kind unchecked, so the next reader tries again.
    oxGfxRecordReader first(bad.Root(), kind);
    EXPECT_FALSE(kind.SchemaChecked());
    EXPECT_EQ(first.UInt32(0), 0x89ABCDEFu);  // the name's low word, converted
    EXPECT_EQ(first.UInt64(1), 0x504D414Cull);
    EXPECT_EQ(first.Float(2), 12.5f);

    Image good(Record("oxGfxLamp", LampFields()));
    oxGfxRecordReader second(good.Root(), kind);
    EXPECT_TRUE(kind.SchemaChecked());
    EXPECT_EQ(second.UInt32(0), 0x504D414Cu);
    EXPECT_EQ(second.UInt64(1), 0x0123456789ABCDEFull);
    // Range holds 12.5, and reading it as an integer cuts off the fraction.
    EXPECT_EQ(second.SInt32(2), 12);
    float position[3];
    EXPECT_TRUE(second.Vec3(3, position));
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_FALSE(second.Refused());

    // Once passed, the check is not run again: a later record of another shape is read by position.
    oxGfxRecordReader third(bad.Root(), kind);
    // The flag belongs to the kind and not to the record: it says that some record has matched,
    // not that this one does.
    EXPECT_TRUE(kind.SchemaChecked());

    // Fewer children than the table: the missing fields read as 0.
    Image shorter(Record("oxGfxLamp", {U32("FourCC", 5)}));
    oxGfxRecordReader fourth(shorter.Root(), kind);
    EXPECT_EQ(fourth.UInt32(0), 5u);
    EXPECT_EQ(fourth.UInt64(1), 0u);
    EXPECT_EQ(fourth.Float(2), 0.0f);
    // Neither the swapped fields nor the missing ones were logged, so a caller gets no warning of
    // them.
    EXPECT_EQ(Log(), "");
}

TEST_F(RecordReader, VectorFieldsNeedAValueWithEnoughFloats) {
    constexpr oxGfxRecordField kFields[] = {
        {"A", kGfxTypeObject, "oxGfxVec3"}, {"B", kGfxTypeObject, "oxGfxVec4"},
        {"M", kGfxTypeObject, "oxGfxMat4"}, {"S", kGfxTypeObject, "oxGfxVec2"},
        {"C", kGfxTypeObject, "oxGfxVec3"}, {"D", kGfxTypeObject, "oxGfxVec4"},
        {"E", kGfxTypeObject, "oxGfxVec3"},
    };
    oxGfxRecordKind kind("oxGfxShapes", kFields);
    // A two-float vector keeps its parts in X and Y children, where the larger ones use a single
    // "Value" child.
    XmbTree scale = XmbTree::Object("S", "oxGfxVec2");
    scale.Add(F32("X", 0.5f));
    scale.Add(F32("Y", -2.0f));
    XmbTree noValue = XmbTree::Object("C", "oxGfxVec3");
    noValue.Add(FloatArray("Other", {1, 2, 3}));
    // The children agree with the table in name and order, so the check passes. The faults lie
    // inside C, D and E and come to light when those fields are read.
    Image image(Record(
        "oxGfxShapes",
        {Vector("A", RawFloats("Value", {4, 5, 6})),  // raw data serves as well as an array
         Vector("B", FloatArray("Value", {1, 2, 3, 4, 5})),
         Vector("M", FloatArray("Value",
                                {
                                    0,
                                    1,
                                    2,
                                    3,
                                    4,
                                    5,
                                    6,
                                    7,
                                    8,
                                    9,
                                    10,
                                    11,
                                    12,
                                    13,
                                    14,
                                    15,
                                })),
         scale, noValue, Vector("D", FloatArray("Value", {1, 2, 3})), Vector("E", RawFloats("Value", {1}))}));
    oxGfxRecordReader record(image.Root(), kind);
    EXPECT_TRUE(kind.SchemaChecked());

    float v3[3], v4[4], m[16], v2[2];
    EXPECT_TRUE(record.Vec3(0, v3));
    EXPECT_EQ(std::vector<float>(v3, v3 + 3), (std::vector<float>{4, 5, 6}));
    EXPECT_TRUE(record.Vec4(1, v4));  // the first four of five
    EXPECT_EQ(std::vector<float>(v4, v4 + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_TRUE(record.Mat4(2, m));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], static_cast<float>(i));
    record.Vec2(3, v2);
    EXPECT_EQ(v2[0], 0.5f);
    EXPECT_EQ(v2[1], -2.0f);
    // Must come before the bad fields below, since one refused read makes the reader report
    // Refused from then on.
    EXPECT_FALSE(record.Refused());
    EXPECT_EQ(Log(), "");

    // No "Value"; a Value of three floats for four; raw data too short; a field beyond the record.
    struct Case {
        uint32_t field;
        const char* message;
    };
    // D has three floats where four are asked for, and E has 4 raw bytes where three floats need
    // 12. Field 9 is past the seven rows of the table, so its name is given as "?".
    for (const Case& c : {Case{4, "Field C of a record oxGfxShapes has no \"Value\" of 3 floats"},
                          Case{5, "Field D of a record oxGfxShapes has no \"Value\" of 4 floats"},
                          Case{6, "Field E of a record oxGfxShapes has no \"Value\" of 3 floats"},
                          Case{9, "Field ? of a record oxGfxShapes has no \"Value\" of 4 floats"}}) {
        // The 9s show that a refused read still overwrites the output with zeros instead of
        // leaving it as it was.
        float out[4] = {9, 9, 9, 9};
        const bool read =
            c.field == 4 || c.field == 6 ? record.Vec3(c.field, out) : record.Vec4(c.field, out);
        EXPECT_FALSE(read) << c.message;
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[2], 0.0f);
        // The log grows with each case, so the message is searched for rather than compared with
        // the whole text.
        EXPECT_NE(Log().find(std::string("ERROR : oxGfxRecordReader::ReadFloats() - ") + c.message),
                  std::string::npos)
            << Log();
    }
    EXPECT_TRUE(record.Refused());
}

TEST_F(RecordReader, AKindRegistersItsTypeFromItsTableOnce) {
    oxGfxRecordKind kind("oxGfxLamp", kLampFields);
    // Creating an instance registers the type on demand, and that fails while a field's layout is
    // unknown. The failure is not remembered: the same kind succeeds once the vector types are
    // there.
    EXPECT_EQ(kind.CreateInstance(), nullptr);  // oxGfxVec3 is not registered yet
    oxGfxTypeRegistry::RegisterVectorTypes();
    InstancePtr lamp(kind.CreateInstance());
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(kind.RegisterType(), oxGfxTypeRegistry::FindType("oxGfxLamp"));
    EXPECT_EQ(lamp->Type(), kind.RegisterType());
    EXPECT_EQ(lamp->GetFieldCount(), 4u);
    // UInt32, UInt64 and Float take 4, 8 and 4 bytes without padding. Position counts for 8, not
    // for the 12 bytes of its three floats.
    EXPECT_EQ(kind.RegisterType()->GetSize(), 4u + 8u + 4u + 8u);
    EXPECT_STREQ(kind.FieldName(3), "Position");
    // Field 4 is one past the last row and gives a placeholder instead of reading beyond the
    // table.
    EXPECT_STREQ(kind.FieldName(4), "?");
}

}  // namespace
