/*
 * Checks the registry that maps names to type descriptions, and the instance trees built from
 * those descriptions. A typical test registers a record type, adds fields by type or by type name,
 * and calls CreateInstance, which resolves names still open and builds a child for each field.
 * Values are then set through the tree by field name, and the setter's bool result tells whether
 * the field took them. The registry is shared state reached through static calls, so a description
 * is usable only until Shutdown, while a field may name a type that is registered later.
 */
#include "engine/render/core/records/typeregistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/render/core/records/record_fixture.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

using rectest::InstancePtr;
using rectest::RegistryTest;

// Gives an empty vector when the instance is null, has no value or holds another type, so a
// missing child shows up as a failed comparison rather than a null access. The floats are copied,
// so the result does not depend on the instance staying alive.
std::vector<float> Floats(const oxGfxTypeInstance* instance) {
    const oxGfxValue* value = instance ? instance->Value() : nullptr;
    if (!value || value->TypeId() != kGfxTypeArrayOfFloat) return {};
    const auto* data = static_cast<const float*>(value->GetData());
    return std::vector<float>(data, data + value->GetCount());
}

using TypeRegistry = RegistryTest;

TEST_F(TypeRegistry, BuiltInTypesByNameAndTheirSizes) {
    struct Case {
        uint32_t id;
        const char* name;  // null: not found by name
        bool isValue;
        uint32_t size;
    };
    // The size belongs to the description, not to any contents: STRING reports 4 before there is a
    // text, and arrays of BOOL and of DOUBLE both report 8 although their elements differ in
    // width.
    const Case cases[] = {
        {kGfxTypeObject, nullptr, false, 0},
        {kGfxTypeBool, "BOOL", true, 1},
        {kGfxTypeSInt8, "SINT8", true, 1},
        {kGfxTypeSInt16, "SINT16", true, 2},
        {kGfxTypeSInt32, "SINT32", true, 4},
        {kGfxTypeSInt64, "SINT64", true, 8},
        {kGfxTypeUInt8, "UINT8", true, 1},
        {kGfxTypeUInt16, "UINT16", true, 2},
        {kGfxTypeUInt32, "UINT32", true, 4},
        {kGfxTypeUInt64, "UINT64", true, 8},
        {kGfxTypeFloat, "FLOAT", true, 4},
        {kGfxTypeDouble, "DOUBLE", true, 8},
        {kGfxTypeString, "STRING", true, 4},
        {kGfxTypeVirtual, nullptr, true, 8},
        {kGfxTypeArrayOfBool, "ARRAY_OF_BOOL", false, 8},
        {kGfxTypeArrayOfUInt32, "ARRAY_OF_UINT32", false, 8},
        {kGfxTypeArrayOfDouble, "ARRAY_OF_DOUBLE", false, 8},
    };
    for (const Case& c : cases) {
        oxGfxTypeDesc* type = oxGfxTypeRegistry::BuiltIn(c.id);
        ASSERT_NE(type, nullptr) << c.id;
        EXPECT_EQ(type->Id(), c.id);
        EXPECT_EQ(type->IsValue(), c.isValue) << c.id;
        EXPECT_EQ(type->GetSize(), c.size) << c.id;
        if (c.name) {
            EXPECT_EQ(oxGfxTypeRegistry::FindType(c.name), type) << c.name;
        }
    }
    // The loop relies on the array ids being consecutive and in the same order as their element
    // ids. The ids printed by the value tests show the distance: DOUBLE is 11 and its array 24,
    // UINT32 is 8 and its array 21, 13 apart in both cases.
    for (uint32_t id = kGfxTypeArrayOfBool; id <= kGfxTypeArrayOfDouble; ++id) {
        oxGfxTypeDesc* array = oxGfxTypeRegistry::BuiltIn(id);
        EXPECT_TRUE(array->IsArray());
        EXPECT_EQ(array->Element(), oxGfxTypeRegistry::BuiltIn(id - kGfxArrayTypeOffset));
        EXPECT_EQ(oxGfxTypeRegistry::FindType(array->Name()), array);
    }
    EXPECT_EQ(oxGfxTypeRegistry::FindType("OBJECT"), nullptr);
    EXPECT_EQ(oxGfxTypeRegistry::FindType("VIRTUAL"), nullptr);
    EXPECT_EQ(oxGfxTypeRegistry::FindType("bool"), nullptr);  // names are case-sensitive
    EXPECT_EQ(oxGfxTypeRegistry::FindType("ARRAY_OF_STRING"), nullptr);

    oxGfxTypeDesc* floatType = oxGfxTypeRegistry::FindType("FLOAT");
    // Init on a running registry must keep the existing descriptions, because records and callers
    // hold raw pointers to them. Comparing the pointer, not just the name, proves that FLOAT was
    // not registered anew.
    oxGfxTypeRegistry::Init();  // nothing new
    EXPECT_EQ(oxGfxTypeRegistry::FindType("FLOAT"), floatType);
}

TEST_F(TypeRegistry, ScopedLookUpsTryTheInnermostScopeFirst) {
    // Each case registers some of the candidates; the scope "A::B" must find the innermost one.
    struct Case {
        std::vector<const char*> registered;
        const char* found;
    };
    const Case cases[] = {
        {{"Entry", "A::Entry", "A::B::Entry"}, "A::B::Entry"},
        {{"Entry", "A::Entry"}, "A::Entry"},
        {{"Entry"}, "Entry"},
        {{"A::B::Entry"}, "A::B::Entry"},
        {{"B::Entry", "A::B::C::Entry"}, nullptr},  // neither is in the scope chain
    };
    for (const Case& c : cases) {
        // Every case needs an empty registry. Without the restart the "Entry" registered by the
        // first case would still be there for the last one, which expects to find nothing.
        oxGfxTypeRegistry::Shutdown();
        oxGfxTypeRegistry::Init();
        // The scope has to be registered again after each restart, since Shutdown drops the
        // descriptions. Looking up "Entry" from here tries "A::B::Entry", "A::Entry" and "Entry":
        // the scope is shortened from its right end, so "B::Entry" is not a candidate.
        oxGfxTypeDesc* scope = oxGfxTypeRegistry::RegisterType("A::B");
        for (const char* name : c.registered)
            oxGfxTypeRegistry::RegisterType(name);
        oxGfxTypeDesc* found = oxGfxTypeRegistry::FindType("Entry", scope);
        if (c.found) {
            ASSERT_NE(found, nullptr) << c.found;
            EXPECT_STREQ(found->Name(), c.found);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }

    oxGfxTypeDesc* spec = oxGfxTypeRegistry::RegisterType("oxGfxShaderSpec");
    // The nested type is registered under the joined name, which is why the scoped lookup below
    // finds it with no rule of its own. BOOL has no nested counterpart in this scope, so that
    // lookup ends at the built-in type.
    oxGfxTypeDesc* entry = oxGfxTypeRegistry::RegisterNestedType(spec, "Entry");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->Name(), "oxGfxShaderSpec::Entry");
    EXPECT_EQ(oxGfxTypeRegistry::FindType("Entry", spec), entry);
    EXPECT_EQ(oxGfxTypeRegistry::FindType("BOOL", spec), oxGfxTypeRegistry::BuiltIn(kGfxTypeBool));
    // A field declared by the short name inside the record resolves to the nested type.
    spec->AddTypedField("Entries", "Entry");
    EXPECT_EQ(spec->Fields().back().type, entry);
}

TEST_F(TypeRegistry, ASecondRegistrationKeepsTheFirst) {
    // RegisterType makes a new description on each call, but the name stays bound to the first. A
    // caller that keeps the second pointer therefore adds its fields to a description that lookups
    // by name do not return.
    oxGfxTypeDesc* first = oxGfxTypeRegistry::RegisterType("oxGfxThing");
    oxGfxTypeDesc* second = oxGfxTypeRegistry::RegisterType("oxGfxThing");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);  // still made, and freed with the registry
    EXPECT_NE(first, second);
    EXPECT_EQ(oxGfxTypeRegistry::FindType("oxGfxThing"), first);
    second->AddField(oxGfxTypeRegistry::BuiltIn(kGfxTypeUInt32), "Ignored");
    EXPECT_EQ(first->GetFieldCount(), 0u);

    // The limit is inclusive: one character more than kMaxNameLength is refused, and dropping that
    // character with substr(1) makes the name acceptable.
    const std::string tooLong(oxGfxTypeRegistry::kMaxNameLength + 1, 'n');
    EXPECT_EQ(oxGfxTypeRegistry::RegisterType(tooLong.c_str()), nullptr);
    EXPECT_NE(oxGfxTypeRegistry::RegisterType(tooLong.substr(1).c_str()), nullptr);
    // The limit applies to the joined name. "oxGfxThing" has 10 characters and "::" adds 2, so
    // cutting 12 from the long string leaves a full name of exactly kMaxNameLength + 1, although
    // the short name alone would fit.
    EXPECT_EQ(oxGfxTypeRegistry::RegisterNestedType(first, tooLong.substr(12).c_str()), nullptr);

    // From here on first and second point to freed descriptions, so the remaining checks go by
    // name only.
    oxGfxTypeRegistry::Shutdown();
    EXPECT_EQ(oxGfxTypeRegistry::FindType("oxGfxThing"), nullptr);
    EXPECT_EQ(oxGfxTypeRegistry::RegisterType("oxGfxThing"), nullptr);  // no registry, no type
}

TEST_F(TypeRegistry, AForwardReferenceResolvesWhenTheFirstInstanceIsMade) {
    oxGfxTypeDesc* record = oxGfxTypeRegistry::RegisterType("oxGfxLightish");
    // The type is unknown at this point, so the field keeps just the name and a null type. Code
    // that walks Fields() before an instance exists has to expect that null.
    record->AddTypedField("Position", "oxGfxVec3");
    ASSERT_EQ(record->GetFieldCount(), 1u);
    EXPECT_EQ(record->Fields()[0].type, nullptr);
    EXPECT_EQ(record->Fields()[0].typeName, "oxGfxVec3");

    // Before the vector types exist the record cannot be described: refused, and said so.
    EXPECT_EQ(oxGfxTypeDesc::CreateInstance(record), nullptr);
    EXPECT_NE(Log().find("ERROR : oxGfxTypeDesc::CreateInstance() - Field Position of oxGfxLightish has the "
                         "unknown type oxGfxVec3"),
              std::string::npos)
        << Log();

    oxGfxTypeRegistry::RegisterVectorTypes();
    EXPECT_EQ(record->Fields()[0].type, nullptr);  // still unresolved until an instance needs it
    // Making the instance resolves the name and stores the result in the record's own field, as
    // the next checks show. The refused attempt above left the record usable, so the same
    // description succeeds once the type is there.
    InstancePtr instance(oxGfxTypeDesc::CreateInstance(record));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(record->Fields()[0].type, oxGfxTypeRegistry::FindType("oxGfxVec3"));
    EXPECT_STREQ(instance->Name(), "oxGfxLightish");
    oxGfxTypeInstance* position = instance->Field("Position");
    ASSERT_NE(position, nullptr);
    EXPECT_STREQ(position->Name(), "oxGfxVec3");  // named after its type, not its field
    oxGfxTypeInstance* value = position->Field("Value");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->Value(), nullptr);
    EXPECT_EQ(value->Id(), kGfxTypeArrayOfFloat);
    EXPECT_EQ(value->Value()->TypeId(), kGfxTypeArrayOfFloat);
    EXPECT_EQ(value->Value()->GetCount(), 0u);
    // Children() counts direct children only: the position is one, and its "Value" array belongs
    // to the position.
    EXPECT_EQ(instance->Children().size(), 1u);
}

TEST_F(TypeRegistry, VectorAndMatrixInstancesHoldTheirFloatsInMemoryOrder) {
    // The elements count up from 1, so an expected list shows which offset was read: m + 4 starts
    // at 5 and m + 8 at 9.
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(oxGfxMat4::ToInstance(m), nullptr);  // not registered yet
    oxGfxTypeRegistry::RegisterVectorTypes();
    oxGfxTypeRegistry::RegisterVectorTypes();  // once is enough: the same types stay
    InstancePtr matrix(oxGfxMat4::ToInstance(m));
    ASSERT_NE(matrix, nullptr);
    EXPECT_STREQ(matrix->Name(), "oxGfxMat4");
    EXPECT_EQ(Floats(matrix->Field("Value")), std::vector<float>(m, m + 16));
    EXPECT_EQ(matrix->Field("Value")->GetFieldCount(), 0u);  // an array of values has no fields
    InstancePtr vec3(oxGfxVec3::ToInstance(m + 4));
    InstancePtr vec4(oxGfxVec4::ToInstance(m + 8));
    EXPECT_EQ(Floats(vec3->Field("Value")), (std::vector<float>{5, 6, 7}));
    EXPECT_EQ(Floats(vec4->Field("Value")), (std::vector<float>{9, 10, 11, 12}));

    InstancePtr vec2(oxGfxTypeDesc::CreateInstance(oxGfxTypeRegistry::FindType("oxGfxVec2")));
    ASSERT_NE(vec2, nullptr);
    EXPECT_TRUE(vec2->SetFloat("X", 2.5f));
    EXPECT_FALSE(vec2->SetUInt32("Y", 1));  // a FLOAT field takes floats only
    // The size is the sum over the fields: X and Y are FLOATs of 4 bytes each. The three-component
    // type also reports 8, because its one field is an array and an array counts 8 however many
    // floats it holds.
    EXPECT_EQ(vec2->GetSize(), 8u);
    EXPECT_EQ(oxGfxTypeRegistry::FindType("oxGfxVec3")->GetSize(), 8u);
}

TEST_F(TypeRegistry, AValueInstanceIsALeaf) {
    // An instance of a value type carries the value itself instead of children, so it is read
    // through Value() and not through a field.
    InstancePtr leaf(oxGfxTypeDesc::CreateInstance(oxGfxTypeRegistry::BuiltIn(kGfxTypeUInt16)));
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(leaf->Value(), nullptr);
    EXPECT_EQ(leaf->Value()->TypeId(), kGfxTypeUInt16);
    EXPECT_TRUE(leaf->Children().empty());
    EXPECT_EQ(leaf->GetFieldCount(), 0u);
    EXPECT_EQ(oxGfxTypeDesc::CreateInstance(nullptr), nullptr);
    // A value type takes no fields.
    oxGfxTypeDesc* uint16 = oxGfxTypeRegistry::BuiltIn(kGfxTypeUInt16);
    // BuiltIn hands out the registered description itself, not a copy, so a field accepted here
    // would change UINT16 for its other users as well.
    uint16->AddVirtualField("Nope");
    uint16->AddTypedField("Nope", "UINT8");
    EXPECT_EQ(uint16->GetFieldCount(), 0u);
}

// A record declared from a loader's field table, with every kind of field.
constexpr oxGfxRecordField kThingFields[] = {
    {"FourCC", kGfxTypeUInt32},       {"Name", kGfxTypeUInt64},
    {"Enabled", kGfxTypeBool},        {"Label", kGfxTypeString},
    {"Radius", kGfxTypeFloat},        {"Centre", kGfxTypeObject, "oxGfxVec3"},
    {"Bones", kGfxTypeArrayOfUInt32}, {"Streams", kGfxTypeObject, "ARRAY_OF_oxGfxThing::Stream"},
    {"Payload", kGfxTypeVirtual},
};

// Follows one record through its whole use: declaration from the table, late registration of an
// element type, setting of values, replacement of children and growth of arrays. The steps share
// one instance, so the child count near the end depends on the replacements made before it.
TEST_F(TypeRegistry, RecordsDeclaredFromAFieldTableAreFilledByFieldName) {
    oxGfxTypeRegistry::RegisterVectorTypes();
    // The table's length is passed separately and must match the entries to be declared; the
    // export test below passes 5 to take only the first part of the same table.
    oxGfxTypeDesc* thing = oxGfxTypeRegistry::RegisterRecordType("oxGfxThing", kThingFields, 9);
    ASSERT_NE(thing, nullptr);
    // Unlike RegisterType, a repeated call returns the existing description, and the field count
    // below stays at 9 instead of doubling. Code that exports many resources can therefore call it
    // each time.
    EXPECT_EQ(oxGfxTypeRegistry::RegisterRecordType("oxGfxThing", kThingFields, 9), thing);  // once
    ASSERT_EQ(thing->GetFieldCount(), 9u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(thing->Fields()[i].name, kThingFields[i].name);
    EXPECT_EQ(thing->FindField("Radius"), oxGfxTypeRegistry::BuiltIn(kGfxTypeFloat));
    EXPECT_EQ(thing->FindField("Missing"), nullptr);

    // The array's element type is registered after the record.
    oxGfxTypeDesc* stream = oxGfxTypeRegistry::RegisterNestedType(thing, "Stream");
    stream->AddField(oxGfxTypeRegistry::BuiltIn(kGfxTypeUInt32), "StreamIndex");

    InstancePtr instance(oxGfxTypeDesc::CreateInstance(thing));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetFieldCount(), 9u);
    EXPECT_TRUE(instance->SetUInt32("FourCC", 0x1234));
    EXPECT_TRUE(instance->SetUInt64("Name", 0xFEDCBA9876543210ull));
    EXPECT_TRUE(instance->SetBool("Enabled", true));
    EXPECT_TRUE(instance->SetString("Label", "lamp"));
    EXPECT_TRUE(instance->SetFloat("Radius", 2.0f));
    EXPECT_FALSE(instance->SetSInt32("Radius", 2));   // another type: the value stays
    EXPECT_FALSE(instance->SetUInt32("Missing", 1));  // no such field
    EXPECT_FALSE(instance->SetSInt32("Payload", 1));  // VIRTUAL fields are never set
    EXPECT_FALSE(instance->SetUInt32("Centre", 1));   // a record has no value
    std::ostringstream printed;
    for (const char* field : {"FourCC", "Name", "Enabled", "Label", "Radius"}) {
        instance->Field(field)->Value()->Print(printed);
        printed << ";";
    }
    // 0x1234 is 4 * 1024 + 564 = 4660. The name prints as an unsigned 64-bit number, and Radius is
    // still 2 from SetFloat, since the SetSInt32 call was refused.
    EXPECT_EQ(printed.str(), "4660;18364758544493064720;true;lamp;2;");

    // The VIRTUAL placeholder holds its default 0 and takes a record of any type.
    oxGfxTypeInstance* payload = instance->Field("Payload");
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->Id(), kGfxTypeVirtual);
    // The instance's id and its value's id differ here: the field is VIRTUAL, while the
    // placeholder value inside is stored as a SINT32. Code that looks for VIRTUAL fields has to
    // ask the instance.
    EXPECT_EQ(payload->Value()->TypeId(), kGfxTypeSInt32);
    const float v[4] = {1, 2, 3, 4};
    oxGfxTypeInstance* vector = oxGfxVec4::ToInstance(v);
    // An accepted record passes to the tree, so the raw pointer must not be deleted here as well.
    // A refused one stays with the caller, which is why the mismatching record is held by an
    // InstancePtr.
    EXPECT_TRUE(instance->SetFieldInstance("Payload", vector));
    EXPECT_EQ(instance->Field("Payload"), vector);
    // A typed field takes a record of its own type only.
    InstancePtr wrong(oxGfxVec4::ToInstance(v));
    EXPECT_FALSE(instance->SetFieldInstance("Centre", wrong.get()));
    EXPECT_FALSE(instance->SetFieldInstance("Nowhere", wrong.get()));
    oxGfxTypeInstance* centre = oxGfxVec3::ToInstance(v);
    EXPECT_TRUE(instance->SetFieldInstance("Centre", centre));
    EXPECT_EQ(Floats(instance->Field("Centre")->Field("Value")), (std::vector<float>{1, 2, 3}));
    // Nine children came from the table, and the two set for Payload and Centre are added to them:
    // 9 + 2 = 11. Children() is thus not a list of the current fields, and the field count remains
    // the number to use for those.
    EXPECT_EQ(instance->Children().size(), 11u);  // the replaced children stay owned

    // Arrays of records take elements of their element type.
    oxGfxTypeInstance* streams = instance->Field("Streams");
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(streams->Value(), nullptr);
    EXPECT_EQ(streams->GetFieldCount(), 0u);
    // The array starts with no elements and no value, and each accepted element becomes one of its
    // fields. The element is handed over to the array, so the loop does not free it.
    for (uint32_t i = 0; i < 3; ++i) {
        oxGfxTypeInstance* element = oxGfxTypeDesc::CreateInstance(stream);
        element->SetUInt32("StreamIndex", i);
        EXPECT_TRUE(streams->AppendElement(element));
    }
    EXPECT_FALSE(streams->AppendElement(wrong.get()));
    // "Bones" holds plain numbers, so it has no element records to append to. Its numbers go in
    // through the value instead, and they do not count as fields.
    EXPECT_FALSE(instance->Field("Bones")->AppendElement(wrong.get()));
    ASSERT_EQ(streams->GetFieldCount(), 3u);
    // Elements carry the name of the array type, not of their own type, so they are told apart by
    // position.
    EXPECT_EQ(streams->Fields()[2].name, "ARRAY_OF_oxGfxThing::Stream");
    instance->Field("Bones")->Value()->AppendUInt32(7);
    EXPECT_EQ(instance->Field("Bones")->GetFieldCount(), 0u);
}

TEST_F(TypeRegistry, RecordsWhoseTypesNeverResolveAreRefused) {
    oxGfxTypeDesc* record = oxGfxTypeRegistry::RegisterType("oxGfxOrphan");
    // Adding the field succeeds with an unknown element type; the failure comes only with the
    // first instance, and the message then names the array as well as the missing element type.
    record->AddRecordArrayField("Items", "oxGfxNowhere");
    EXPECT_EQ(oxGfxTypeDesc::CreateInstance(record), nullptr);
    EXPECT_NE(Log().find("ERROR : oxGfxTypeDesc::CreateInstance() - ARRAY_OF_oxGfxNowhere: unknown element "
                         "type oxGfxNowhere"),
              std::string::npos)
        << Log();

    // A record that contains itself has no finite tree.
    oxGfxTypeDesc* loop = oxGfxTypeRegistry::RegisterType("oxGfxLoop");
    loop->AddField(oxGfxTypeRegistry::BuiltIn(kGfxTypeUInt32), "Count");
    // A description may point to itself, as registration does not check for it. CreateInstance has
    // to detect the cycle, since building a child for "Next" would need another "Next" without
    // end, and GetSize has to stop for the same reason.
    loop->AddField(loop, "Next");
    EXPECT_EQ(oxGfxTypeDesc::CreateInstance(loop), nullptr);
    EXPECT_NE(Log().find("The record type oxGfxLoop contains itself"), std::string::npos) << Log();
    EXPECT_GT(loop->GetSize(), 0u);  // and its size is still finite

    // A table entry without a type declares nothing and says so.
    const oxGfxRecordField broken[] = {{"Mystery", kGfxTypeObject}};
    oxGfxTypeDesc* declared = oxGfxTypeRegistry::RegisterRecordType("oxGfxBroken", broken, 1);
    EXPECT_EQ(declared->GetFieldCount(), 0u);
    EXPECT_NE(Log().find("oxGfxTypeDesc::DeclareFields() - Field Mystery of oxGfxBroken has no type"),
              std::string::npos);
}

// A resource exported through the resource manager gets its "FourCC" and "Name" on its record tree.
class RecordExport : public restest::ResourceTest {
  protected:
    // The registry must be running before the vector types can be added, and both must be in place
    // before the test body asks a resource for its description.
    RecordExport() {
        oxGfxTypeRegistry::Init();
        oxGfxTypeRegistry::RegisterVectorTypes();
    }
};

TEST_F(RecordExport, TheManagerSetsTheTypeAndNameOfTheTree) {
    struct Exported : restest::TestResource {
        // Sets only the radius and leaves "FourCC" and "Name" alone, so whatever the test finds in
        // them was written by DescribeResource. The count of 5 keeps the fields up to "Radius" and
        // drops the record and array fields, which this test does not need.
        oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override {
            oxGfxTypeInstance* record = oxGfxTypeDesc::CreateInstance(
                oxGfxTypeRegistry::RegisterRecordType("oxGfxThing", kThingFields, 5));
            if (record) record->SetFloat("Radius", 0.5f);
            return record;
        }
    };
    Exported resource;
    std::unique_ptr<oxGfxResourceDescription> description(manager->DescribeResource(&resource));
    // The manager returns the general description type, so the cast checks that the tree came
    // through as such. The unique_ptr remains the owner, and record is only a view of it.
    auto* record = dynamic_cast<oxGfxTypeInstance*>(description.get());
    ASSERT_NE(record, nullptr);
    uint32_t fourcc = 0;
    uint64_t name = 0;
    // The payload is untyped memory, so the copied byte count has to match the field's type: 4 for
    // UINT32 and FLOAT, 8 for the UINT64 name.
    std::memcpy(&fourcc, record->Field("FourCC")->Value()->GetData(), 4);
    std::memcpy(&name, record->Field("Name")->Value()->GetData(), 8);
    EXPECT_EQ(fourcc, restest::TestResource::kType);
    EXPECT_EQ(name, resource.Name().value);
    float radius = 0;
    std::memcpy(&radius, record->Field("Radius")->Value()->GetData(), 4);
    EXPECT_EQ(radius, 0.5f);
}

}  // namespace
