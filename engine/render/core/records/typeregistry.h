// Record types: the run-time description of every kind of field-named graphics record (its name and its
// fields, each with a name and a type), the process-wide registry that holds them, and record trees
// (oxGfxTypeInstance) built from them, whose leaves hold typed values (typevalue.h).
//
// A graphics bank stores each render object as one data-tree node whose children are the record's fields,
// named after them. A loader checks a node against its static field table once per process and then reads
// field i from child i (record.h); a resource exports its state as a record tree of its registered type.
// The registry is started by the library's start (Init, then RegisterVectorTypes) and ended by its
// termination (Shutdown); record types register themselves on first need, by explicit calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/records/typevalue.h"
#include "engine/render/core/resources/resource.h"

class oxGfxTypeDesc;
class oxGfxTypeInstance;

// One entry of a loader's static field table: entry i describes child i of every record node of the kind.
// The schema check compares the names only; the type id documents the stored type. typeName names the
// type of a record field ("oxGfxVec3") or, spelled "ARRAY_OF_" and the element's name, of an array of
// records; the registration of the record type declares the field from it (oxGfxTypeDesc::DeclareFields).
struct oxGfxRecordField {
    const char* name;
    uint32_t typeId;
    const char* typeName = nullptr;
};

// One declared field of a record type. In the field vector of an instance the type slot holds the child
// instance made for the field.
struct oxGfxFieldDesc {
    std::string name;                    // also the child's name in the data tree
    std::string typeName;                // the declared type's name, when declared by name or through a type
    oxGfxTypeDesc* type = nullptr;       // null until resolved
    oxGfxValue* defaultValue = nullptr;  // VIRTUAL fields: a SINT32 0, owned by the record type
};

class oxGfxTypeDesc {
  public:
    oxGfxTypeDesc(uint32_t id, const char* name, bool isValue);
    virtual ~oxGfxTypeDesc();
    oxGfxTypeDesc(const oxGfxTypeDesc&) = delete;
    oxGfxTypeDesc& operator=(const oxGfxTypeDesc&) = delete;

    // Descriptors come from the engine allocator; new yields null when it fails.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The number of entries of the field vector.
    virtual uint32_t GetFieldCount() const;
    // The value's width: 1, 2, 4 or 8 for the value types, 4 for STRING, 8 for VIRTUAL and arrays; for a
    // record the sum over its fields (an unresolved field counts 0).
    virtual uint32_t GetSize() const;

    uint32_t Id() const { return id_; }
    bool IsArray() const { return isArray_ != 0; }
    bool IsValue() const { return isValue_ != 0; }
    const char* Name() const { return name_.c_str(); }
    // Arrays: the element type (null until resolved) and its name.
    oxGfxTypeDesc* Element() const { return element_; }
    const std::string& ElementName() const { return elementName_; }
    const std::vector<oxGfxFieldDesc>& Fields() const { return fields_; }

    // Declaring the fields of a record type; each appends one field and does nothing on a value type.
    // A field of that type (nothing for a null type).
    void AddField(oxGfxTypeDesc* type, const char* name);
    // A field of the type of that name, looked up in the record's scope; left unresolved (and resolved by
    // the first instance made) when the type is not registered yet.
    void AddTypedField(const char* name, const char* typeName);
    // A placeholder without data of its own: VIRTUAL with a SINT32 0 as its default; an instance's VIRTUAL
    // field may be replaced by a child of any type (oxGfxTypeInstance::SetFieldInstance).
    void AddVirtualField(const char* name);
    // An array of records of the element type of that name: one new array type per call.
    void AddRecordArrayField(const char* name, const char* elementTypeName);
    void AddUInt32ArrayField(const char* name);
    void AddFloatArrayField(const char* name);
    // Declares one field per table entry, in order: value types and their arrays by the built-in types,
    // VIRTUAL as a placeholder, records by their type names.
    void DeclareFields(const oxGfxRecordField* table, uint32_t count);

    // The record tree of a type, or null: for a null type, when memory is short, or when a field's type
    // (or an array's element type) is still not registered, which is logged as an error.
    static oxGfxTypeInstance* CreateInstance(oxGfxTypeDesc* type);

    // The first field named name (byte-wise): on an instance its child instance, on a record type the
    // field's type. Null when there is none.
    oxGfxTypeDesc* FindField(const char* name) const;

    // Checks a record node against a field table: 0 when the node has exactly count children and child i
    // is named as entry i for every i, 1 otherwise. The two arrays of count words are set to -1 first and
    // then, for each matching entry, to the child's index and the offset of its value in the node's value
    // area.
    static uint32_t BindFieldOffsets(const oxXMBNode& node, int32_t* indices, int32_t* offsets,
                                     const oxGfxRecordField* table, uint32_t count);

  protected:
    friend class oxGfxTypeRegistry;
    friend class oxGfxTypeInstance;

    static oxGfxTypeInstance* BuildInstance(oxGfxTypeDesc& type, int depth);

    uint32_t id_;
    uint8_t isArray_ = 0;
    oxGfxTypeDesc* element_ = nullptr;
    uint8_t isValue_;
    std::string name_;
    std::vector<oxGfxFieldDesc> fields_;
    std::string elementName_;
};

// One record, or one field of a record, as a tree of typed values. It owns its children and its value;
// deleting the root deletes the tree. It is the description a resource hands to the resource manager's
// export (which sets its "FourCC" and "Name").
class oxGfxTypeInstance final : public oxGfxTypeDesc, public oxGfxResourceDescription {
  public:
    ~oxGfxTypeInstance() override;

    // 0 for an array of a value type (its elements are in its value), else the number of fields.
    uint32_t GetFieldCount() const override;

    // The type the instance was made from.
    const oxGfxTypeDesc* Type() const { return type_; }
    // The value of a value type or an array of a value type; null for records and arrays of records.
    oxGfxValue* Value() const { return value_; }
    const std::vector<oxGfxTypeInstance*>& Children() const { return children_; }
    // The child instance of a field (FindField's answer on an instance).
    oxGfxTypeInstance* Field(const char* name) const;

    // Puts child into the field of that name when the field's current instance has the child's type or is
    // VIRTUAL; the instance then owns the child (the replaced one stays owned too). False, and the child
    // stays the caller's, when there is no such field or the types differ.
    bool SetFieldInstance(const char* field, oxGfxTypeInstance* child);
    // Appends an element to an array of records of the element's type; the instance then owns it. False,
    // and the element stays the caller's, otherwise.
    bool AppendElement(oxGfxTypeInstance* element);

    // Setting a field: each finds the field and calls that setter of its value unless the field is
    // VIRTUAL. False when there is no such field, no value or the field is VIRTUAL (the value ignores a
    // setter of another type).
    bool SetUInt32(const char* field, uint32_t value) override;
    bool SetUInt64(const char* field, uint64_t value) override;
    bool SetSInt32(const char* field, int32_t value);
    bool SetFloat(const char* field, float value);
    bool SetBool(const char* field, bool value);
    bool SetString(const char* field, const char* text);

  private:
    friend class oxGfxTypeDesc;
    explicit oxGfxTypeInstance(oxGfxTypeDesc& type);
    oxGfxValue* FieldValue(const char* field) const;

    oxGfxTypeDesc* type_;
    oxGfxValue* value_ = nullptr;
    std::vector<oxGfxTypeInstance*> children_;
};

// The process-wide registry: record types by name, ordered byte-wise, and the built-in types. Every
// descriptor it makes lives until Shutdown, registered or not. Its map and the lazy resolution of field
// types are guarded by one lock, so any thread may register, look up and build instances.
class oxGfxTypeRegistry {
  public:
    static constexpr size_t kMaxNameLength = 1023;

    // Builds the built-in types once: OBJECT and VIRTUAL (not registered by name), BOOL..STRING and the
    // eleven "ARRAY_OF_" types (registered). Nothing when the registry exists already.
    static void Init();
    // Deletes every type, registered or not; lookups then find nothing until the next Init.
    static void Shutdown();
    static bool IsInitialised();

    // A new empty record type registered under name. When the name is taken, the first registration stays
    // the one lookups find, and the new type is still returned. Null before Init, for a name longer than
    // kMaxNameLength characters or when memory is short.
    static oxGfxTypeDesc* RegisterType(const char* name);
    // The same under the name "outer::name".
    static oxGfxTypeDesc* RegisterNestedType(const oxGfxTypeDesc* outer, const char* name);
    // The record type of that name, registered once with the fields the callback declares (under the
    // registry's lock, so that a second thread finds it complete). Null when the registry is down.
    static oxGfxTypeDesc* RegisterRecordType(const char* name, void (*declare)(oxGfxTypeDesc& type));
    // The same with the fields of a loader's field table (oxGfxTypeDesc::DeclareFields).
    static oxGfxTypeDesc* RegisterRecordType(const char* name, const oxGfxRecordField* table, uint32_t count);

    // A type by name. With a scope "A::B", tries "A::B::name", "A::name", then "name". "OBJECT" and
    // "VIRTUAL" are never found.
    static oxGfxTypeDesc* FindType(const char* name, const oxGfxTypeDesc* scope = nullptr);
    // A new registered array type "ARRAY_OF_" + element's name; its id is the element's + 13 for the
    // value types BOOL..DOUBLE, else 0.
    static oxGfxTypeDesc* CreateArrayType(oxGfxTypeDesc* element);
    // A new registered array type "ARRAY_OF_" + elementName, id 0, element resolved later by name.
    static oxGfxTypeDesc* CreateArrayTypeByName(const char* elementName);
    // The built-in type of an id 0..24 (OBJECT and VIRTUAL included); null before Init.
    static oxGfxTypeDesc* BuiltIn(uint32_t id);

    // Registers oxGfxVec2 (X, Y: FLOAT), oxGfxVec3, oxGfxVec4 and oxGfxMat4 (Value: ARRAY_OF_FLOAT).
    static void RegisterVectorTypes();
};

// The vector and matrix records: a node whose child "Value" holds the floats (an array, or raw data).
// ToInstance makes the registered type's record tree with the floats appended to "Value" in memory order;
// null when the type is not registered.
struct oxGfxVec2 {
    static constexpr const char* kTypeName = "oxGfxVec2";
};
struct oxGfxVec3 {
    static constexpr const char* kTypeName = "oxGfxVec3";
    static constexpr uint32_t kFloats = 3;
    static oxGfxTypeInstance* ToInstance(const float* v);
};
struct oxGfxVec4 {
    static constexpr const char* kTypeName = "oxGfxVec4";
    static constexpr uint32_t kFloats = 4;
    static oxGfxTypeInstance* ToInstance(const float* v);
};
struct oxGfxMat4 {
    static constexpr const char* kTypeName = "oxGfxMat4";
    static constexpr uint32_t kFloats = 16;
    static oxGfxTypeInstance* ToInstance(const float* m);
};
