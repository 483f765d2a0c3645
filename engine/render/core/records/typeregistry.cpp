#include "engine/render/core/records/typeregistry.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

#include "engine/platform/memory/memalloc.h"
#include "engine/render/core/library/gfxlog.h"

namespace {

// A record type nested deeper than this is taken to contain itself.
constexpr int kMaxNesting = 64;

const char* const kBuiltInNames[kGfxTypeVirtual + 1] = {
    "OBJECT", "BOOL",   "SINT8",  "SINT16", "SINT32", "SINT64", "UINT8",
    "UINT16", "UINT32", "UINT64", "FLOAT",  "DOUBLE", "STRING", "VIRTUAL",
};

struct Registry {
    std::map<std::string, oxGfxTypeDesc*, std::less<>> byName;  // byte-wise order
    std::vector<oxGfxTypeDesc*> owned;                          // every descriptor made, registered or not
    oxGfxTypeDesc* builtIn[kGfxTypeIdCount] = {};
};

// Guards the registry and the resolution of field types, which writes into shared descriptors.
std::recursive_mutex g_RegistryLock;
Registry* g_Registry = nullptr;

using RegistryLockGuard = std::lock_guard<std::recursive_mutex>;

// Keeps a new descriptor until Shutdown and enters it under its name unless the name is taken.
oxGfxTypeDesc* Register(oxGfxTypeDesc* type) {
    if (!type) return nullptr;
    g_Registry->owned.push_back(type);
    g_Registry->byName.emplace(type->Name(), type);
    return type;
}

oxGfxTypeDesc* Lookup(std::string_view name) {
    auto found = g_Registry->byName.find(name);
    return found == g_Registry->byName.end() ? nullptr : found->second;
}

}  // namespace

// ---- Descriptors ----------------------------------------------------------------------------------------

void* oxGfxTypeDesc::operator new(size_t size) noexcept {
    return MemAlloc(size);
}

void oxGfxTypeDesc::operator delete(void* block) {
    MemFree(block);
}

oxGfxTypeDesc::oxGfxTypeDesc(uint32_t id, const char* name, bool isValue)
    : id_(id), isValue_(isValue ? 1 : 0), name_(name ? name : "") {}

oxGfxTypeDesc::~oxGfxTypeDesc() {
    for (oxGfxFieldDesc& field : fields_)
        delete field.defaultValue;
}

uint32_t oxGfxTypeDesc::GetFieldCount() const {
    return static_cast<uint32_t>(fields_.size());
}

namespace {

uint32_t SizeOf(const oxGfxTypeDesc& type, int depth) {
    if (type.IsArray()) return 8;
    switch (type.Id()) {
        case kGfxTypeObject: {
            uint32_t size = 0;
            if (depth < kMaxNesting)
                for (const oxGfxFieldDesc& field : type.Fields())
                    if (field.type) size += SizeOf(*field.type, depth + 1);
            return size;
        }
        case kGfxTypeBool:
        case kGfxTypeSInt8:
        case kGfxTypeUInt8:
            return 1;
        case kGfxTypeSInt16:
        case kGfxTypeUInt16:
            return 2;
        case kGfxTypeSInt32:
        case kGfxTypeUInt32:
        case kGfxTypeFloat:
        case kGfxTypeString:
            return 4;
        default:  // 64-bit values, VIRTUAL, arrays
            return 8;
    }
}

}  // namespace

uint32_t oxGfxTypeDesc::GetSize() const {
    return SizeOf(*this, 0);
}

void oxGfxTypeDesc::AddField(oxGfxTypeDesc* type, const char* name) {
    if (isValue_ || !type || !name) return;
    fields_.push_back({name, type->name_, type, nullptr});
}

void oxGfxTypeDesc::AddTypedField(const char* name, const char* typeName) {
    if (isValue_ || !name || !typeName) return;
    if (oxGfxTypeDesc* type = oxGfxTypeRegistry::FindType(typeName, this))
        fields_.push_back({name, "", type, nullptr});
    else
        fields_.push_back({name, typeName, nullptr, nullptr});
}

void oxGfxTypeDesc::AddVirtualField(const char* name) {
    oxGfxTypeDesc* type = oxGfxTypeRegistry::BuiltIn(kGfxTypeVirtual);
    if (isValue_ || !name || !type) return;
    oxGfxValue* zero = oxGfxValue::Create(kGfxTypeSInt32);
    if (zero) zero->SetSInt32(0);
    fields_.push_back({name, "", type, zero});
}

void oxGfxTypeDesc::AddRecordArrayField(const char* name, const char* elementTypeName) {
    if (isValue_ || !name) return;
    if (oxGfxTypeDesc* array = oxGfxTypeRegistry::CreateArrayTypeByName(elementTypeName))
        fields_.push_back({name, "", array, nullptr});
}

void oxGfxTypeDesc::AddUInt32ArrayField(const char* name) {
    AddField(oxGfxTypeRegistry::BuiltIn(kGfxTypeArrayOfUInt32), name);
}

void oxGfxTypeDesc::AddFloatArrayField(const char* name) {
    AddField(oxGfxTypeRegistry::BuiltIn(kGfxTypeArrayOfFloat), name);
}

void oxGfxTypeDesc::DeclareFields(const oxGfxRecordField* table, uint32_t count) {
    constexpr char kArrayPrefix[] = "ARRAY_OF_";
    for (uint32_t i = 0; table && i < count; ++i) {
        const oxGfxRecordField& entry = table[i];
        if (entry.typeName && *entry.typeName) {
            if (std::strncmp(entry.typeName, kArrayPrefix, sizeof(kArrayPrefix) - 1) == 0)
                AddRecordArrayField(entry.name, entry.typeName + sizeof(kArrayPrefix) - 1);
            else
                AddTypedField(entry.name, entry.typeName);
        } else if (entry.typeId == kGfxTypeVirtual) {
            AddVirtualField(entry.name);
        } else if (entry.typeId != kGfxTypeObject && entry.typeId < kGfxTypeIdCount) {
            AddField(oxGfxTypeRegistry::BuiltIn(entry.typeId), entry.name);
        } else {
            oxGfxLogPrintf(kGfxLogError, "oxGfxTypeDesc::DeclareFields() - Field %s of %s has no type (%u)",
                           entry.name ? entry.name : "", Name(), entry.typeId);
        }
    }
}

oxGfxTypeDesc* oxGfxTypeDesc::FindField(const char* name) const {
    if (!name) return nullptr;
    for (const oxGfxFieldDesc& field : fields_)
        if (field.name == name) return field.type;
    return nullptr;
}

uint32_t oxGfxTypeDesc::BindFieldOffsets(const oxXMBNode& node, int32_t* indices, int32_t* offsets,
                                         const oxGfxRecordField* table, uint32_t count) {
    if (count > 0 && (!indices || !offsets || !table)) return 1;
    for (uint32_t j = 0; j < count; ++j)
        indices[j] = offsets[j] = -1;
    if (static_cast<uint32_t>(node.GetChildCount()) != count) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        const oxXMBNode child = node.GetChild(static_cast<int32_t>(i));
        if (!child.GetName()) continue;
        for (uint32_t j = 0; j < count; ++j) {
            if (indices[j] != -1 || !table[j].name || std::strcmp(child.GetName(), table[j].name) != 0)
                continue;
            if (j != i) return 1;  // the field is there, but not at its place
            indices[j] = static_cast<int32_t>(i);
            offsets[j] = node.GetChildDataOffset(static_cast<int32_t>(i));
        }
    }
    for (uint32_t j = 0; j < count; ++j)
        if (indices[j] < 0 || offsets[j] < 0) return 1;
    return 0;
}

// ---- Instances ------------------------------------------------------------------------------------------

oxGfxTypeInstance::oxGfxTypeInstance(oxGfxTypeDesc& type)
    : oxGfxTypeDesc(type.id_, type.name_.c_str(), type.isValue_ != 0), type_(&type) {
    isArray_ = type.isArray_;
    element_ = type.element_;
    if (type.isValue_) {
        value_ = oxGfxValue::Create(type.id_);
    } else if (type.isArray_ && type.element_ && type.element_->isValue_ &&
               type.element_->id_ >= kGfxTypeBool && type.element_->id_ <= kGfxTypeDouble) {
        id_ = type.element_->id_ + kGfxArrayTypeOffset;
        value_ = oxGfxValue::Create(id_);
    }
}

oxGfxTypeInstance::~oxGfxTypeInstance() {
    for (oxGfxTypeInstance* child : children_)
        delete child;
    delete value_;
}

uint32_t oxGfxTypeInstance::GetFieldCount() const {
    const bool valueArray = isArray_ && id_ >= kGfxTypeArrayOfBool && id_ <= kGfxTypeArrayOfDouble;
    return valueArray ? 0 : oxGfxTypeDesc::GetFieldCount();
}

oxGfxTypeInstance* oxGfxTypeInstance::Field(const char* name) const {
    // In an instance every field's type slot holds the child instance made for it.
    return static_cast<oxGfxTypeInstance*>(FindField(name));
}

bool oxGfxTypeInstance::SetFieldInstance(const char* field, oxGfxTypeInstance* child) {
    if (!field || !child) return false;
    for (oxGfxFieldDesc& entry : fields_) {
        if (entry.name != field) continue;
        auto* current = static_cast<oxGfxTypeInstance*>(entry.type);
        if (!current || (current->type_ != child->type_ && current->id_ != kGfxTypeVirtual)) return false;
        entry.type = child;
        children_.push_back(child);
        return true;
    }
    return false;
}

bool oxGfxTypeInstance::AppendElement(oxGfxTypeInstance* element) {
    if (!element || !isArray_ || !element_ || element_ != element->type_) return false;
    fields_.push_back({name_, "", element, nullptr});
    children_.push_back(element);
    return true;
}

oxGfxValue* oxGfxTypeInstance::FieldValue(const char* field) const {
    oxGfxTypeInstance* child = Field(field);
    if (!child || child->id_ == kGfxTypeVirtual) return nullptr;  // a VIRTUAL field is never set
    return child->value_;
}

bool oxGfxTypeInstance::SetUInt32(const char* field, uint32_t value) {
    oxGfxValue* v = FieldValue(field);
    if (!v || v->TypeId() != kGfxTypeUInt32) return false;
    v->SetUInt32(value);
    return true;
}

bool oxGfxTypeInstance::SetUInt64(const char* field, uint64_t value) {
    oxGfxValue* v = FieldValue(field);
    if (!v || v->TypeId() != kGfxTypeUInt64) return false;
    v->SetUInt64(value);
    return true;
}

bool oxGfxTypeInstance::SetSInt32(const char* field, int32_t value) {
    oxGfxValue* v = FieldValue(field);
    if (!v || v->TypeId() != kGfxTypeSInt32) return false;
    v->SetSInt32(value);
    return true;
}

bool oxGfxTypeInstance::SetFloat(const char* field, float value) {
    oxGfxValue* v = FieldValue(field);
    if (!v || v->TypeId() != kGfxTypeFloat) return false;
    v->SetFloat(value);
    return true;
}

bool oxGfxTypeInstance::SetBool(const char* field, bool value) {
    oxGfxValue* v = FieldValue(field);
    if (!v || v->TypeId() != kGfxTypeBool) return false;
    v->SetBool(value);
    return true;
}

bool oxGfxTypeInstance::SetString(const char* field, const char* text) {
    oxGfxValue* v = FieldValue(field);
    if (!v || v->TypeId() != kGfxTypeString) return false;
    v->SetString(text);
    return true;
}

// Builds the tree of a type, resolving field and element types by name on the way. A record that still
// has an unresolved type cannot be described: it is refused as a whole rather than left with holes.
oxGfxTypeInstance* oxGfxTypeDesc::BuildInstance(oxGfxTypeDesc& type, int depth) {
    if (depth > kMaxNesting && !type.isValue_) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxTypeDesc::CreateInstance() - The record type %s contains itself",
                       type.Name());
        return nullptr;
    }
    if (type.isArray_ && !type.element_) {
        type.element_ = oxGfxTypeRegistry::FindType(type.elementName_.c_str());
        if (!type.element_) {
            oxGfxLogPrintf(kGfxLogError, "oxGfxTypeDesc::CreateInstance() - %s: unknown element type %s",
                           type.Name(), type.elementName_.c_str());
            return nullptr;
        }
    }
    auto* instance = new oxGfxTypeInstance(type);
    if (!instance || type.isValue_) return instance;
    for (oxGfxFieldDesc& field : type.fields_) {
        if (!field.type) field.type = oxGfxTypeRegistry::FindType(field.typeName.c_str());
        oxGfxTypeInstance* child = nullptr;
        if (!field.type) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxTypeDesc::CreateInstance() - Field %s of %s has the unknown type %s",
                           field.name.c_str(), type.Name(), field.typeName.c_str());
        } else {
            child = BuildInstance(*field.type, depth + 1);
        }
        if (!child) {
            delete instance;
            return nullptr;
        }
        instance->children_.push_back(child);
        if (field.defaultValue && field.type->isValue_ && child->value_)
            child->value_->CopyFrom(*field.defaultValue);
        instance->fields_.push_back({field.name, "", child, nullptr});
    }
    return instance;
}

oxGfxTypeInstance* oxGfxTypeDesc::CreateInstance(oxGfxTypeDesc* type) {
    if (!type) return nullptr;
    RegistryLockGuard lock(g_RegistryLock);
    return BuildInstance(*type, 0);
}

// ---- Registry -------------------------------------------------------------------------------------------

void oxGfxTypeRegistry::Init() {
    RegistryLockGuard lock(g_RegistryLock);
    if (g_Registry) return;
    g_Registry = new Registry;
    for (uint32_t id = kGfxTypeObject; id <= kGfxTypeVirtual; ++id) {
        auto* type = new oxGfxTypeDesc(id, kBuiltInNames[id], id != kGfxTypeObject);
        if (!type) continue;
        g_Registry->builtIn[id] = type;
        g_Registry->owned.push_back(type);
        // OBJECT stands for any record and VIRTUAL for a field without data: neither is found by name.
        if (id != kGfxTypeObject && id != kGfxTypeVirtual) g_Registry->byName.emplace(type->Name(), type);
    }
    for (uint32_t id = kGfxTypeBool; id <= kGfxTypeDouble; ++id)
        g_Registry->builtIn[id + kGfxArrayTypeOffset] = CreateArrayType(g_Registry->builtIn[id]);
}

void oxGfxTypeRegistry::Shutdown() {
    RegistryLockGuard lock(g_RegistryLock);
    if (!g_Registry) return;
    for (oxGfxTypeDesc* type : g_Registry->owned)
        delete type;
    delete g_Registry;
    g_Registry = nullptr;
}

bool oxGfxTypeRegistry::IsInitialised() {
    RegistryLockGuard lock(g_RegistryLock);
    return g_Registry != nullptr;
}

oxGfxTypeDesc* oxGfxTypeRegistry::RegisterType(const char* name) {
    if (!name || std::strlen(name) > kMaxNameLength) return nullptr;
    RegistryLockGuard lock(g_RegistryLock);
    if (!g_Registry) return nullptr;
    return Register(new oxGfxTypeDesc(kGfxTypeObject, name, false));
}

oxGfxTypeDesc* oxGfxTypeRegistry::RegisterNestedType(const oxGfxTypeDesc* outer, const char* name) {
    if (!outer || !name) return nullptr;
    const std::string nested = std::string(outer->Name()) + "::" + name;
    return RegisterType(nested.c_str());
}

oxGfxTypeDesc* oxGfxTypeRegistry::RegisterRecordType(const char* name, void (*declare)(oxGfxTypeDesc& type)) {
    if (!name) return nullptr;
    RegistryLockGuard lock(g_RegistryLock);
    if (!g_Registry) return nullptr;
    if (oxGfxTypeDesc* type = Lookup(name)) return type;
    oxGfxTypeDesc* type = RegisterType(name);
    if (type && declare) declare(*type);
    return type;
}

oxGfxTypeDesc* oxGfxTypeRegistry::RegisterRecordType(const char* name, const oxGfxRecordField* table,
                                                     uint32_t count) {
    if (!name) return nullptr;
    RegistryLockGuard lock(g_RegistryLock);
    if (!g_Registry) return nullptr;
    if (oxGfxTypeDesc* type = Lookup(name)) return type;
    oxGfxTypeDesc* type = RegisterType(name);
    if (type) type->DeclareFields(table, count);
    return type;
}

oxGfxTypeDesc* oxGfxTypeRegistry::FindType(const char* name, const oxGfxTypeDesc* scope) {
    if (!name) return nullptr;
    RegistryLockGuard lock(g_RegistryLock);
    if (!g_Registry) return nullptr;
    if (scope) {
        // From the innermost scope outwards: "A::B::name", "A::name", then "name" alone.
        std::string outer = scope->Name();
        while (!outer.empty()) {
            const std::string candidate = outer + "::" + name;
            if (candidate.size() <= kMaxNameLength)
                if (oxGfxTypeDesc* type = Lookup(candidate)) return type;
            const size_t colon = outer.rfind(':');
            outer.resize(colon == std::string::npos || colon < 2 ? 0 : colon - 1);
        }
    }
    return Lookup(name);
}

oxGfxTypeDesc* oxGfxTypeRegistry::CreateArrayType(oxGfxTypeDesc* element) {
    if (!element) return nullptr;
    RegistryLockGuard lock(g_RegistryLock);
    if (!g_Registry) return nullptr;
    const std::string name = std::string("ARRAY_OF_") + element->Name();
    const bool valueElement =
        element->IsValue() && element->Id() >= kGfxTypeBool && element->Id() <= kGfxTypeDouble;
    auto* array = new oxGfxTypeDesc(valueElement ? element->Id() + kGfxArrayTypeOffset : kGfxTypeObject,
                                    name.c_str(), false);
    if (!array) return nullptr;
    array->isArray_ = 1;
    array->element_ = element;
    array->elementName_ = element->Name();
    return Register(array);
}

oxGfxTypeDesc* oxGfxTypeRegistry::CreateArrayTypeByName(const char* elementName) {
    if (!elementName) return nullptr;
    RegistryLockGuard lock(g_RegistryLock);
    if (!g_Registry) return nullptr;
    const std::string name = std::string("ARRAY_OF_") + elementName;
    auto* array = new oxGfxTypeDesc(kGfxTypeObject, name.c_str(), false);
    if (!array) return nullptr;
    array->isArray_ = 1;
    array->elementName_ = elementName;
    return Register(array);
}

oxGfxTypeDesc* oxGfxTypeRegistry::BuiltIn(uint32_t id) {
    RegistryLockGuard lock(g_RegistryLock);
    return g_Registry && id < kGfxTypeIdCount ? g_Registry->builtIn[id] : nullptr;
}

void oxGfxTypeRegistry::RegisterVectorTypes() {
    RegisterRecordType(oxGfxVec2::kTypeName, [](oxGfxTypeDesc& type) {
        type.AddField(BuiltIn(kGfxTypeFloat), "X");
        type.AddField(BuiltIn(kGfxTypeFloat), "Y");
    });
    for (const char* name : {oxGfxVec3::kTypeName, oxGfxVec4::kTypeName, oxGfxMat4::kTypeName})
        RegisterRecordType(name, [](oxGfxTypeDesc& type) { type.AddFloatArrayField("Value"); });
}

// ---- Vectors --------------------------------------------------------------------------------------------

namespace {

oxGfxTypeInstance* VectorInstance(const char* typeName, const float* floats, uint32_t count) {
    oxGfxTypeInstance* instance = oxGfxTypeDesc::CreateInstance(oxGfxTypeRegistry::FindType(typeName));
    if (!instance) return nullptr;
    oxGfxTypeInstance* value = instance->Field("Value");
    if (floats && value && value->Value())
        for (uint32_t i = 0; i < count; ++i)
            value->Value()->AppendFloat(floats[i]);
    return instance;
}

}  // namespace

oxGfxTypeInstance* oxGfxVec3::ToInstance(const float* v) {
    return VectorInstance(kTypeName, v, kFloats);
}

oxGfxTypeInstance* oxGfxVec4::ToInstance(const float* v) {
    return VectorInstance(kTypeName, v, kFloats);
}

oxGfxTypeInstance* oxGfxMat4::ToInstance(const float* m) {
    return VectorInstance(kTypeName, m, kFloats);
}
