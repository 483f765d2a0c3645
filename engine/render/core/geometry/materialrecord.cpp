// The material's bank record ("oxGfxMaterial"), its load-time rules, its export, its copy and its static
// parameters.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"

namespace {

// Positions matter as much as names here: LoadFromNode reads fields by index (2 is ShaderSpecs, 7
// ShaderName, 22 Textures, 23 Statics) and the state fields below carry indices 9 to 21. A field
// inserted in the middle shifts the ones after it, so those numbers have to move with it.
constexpr oxGfxRecordField kMaterialFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"ShaderSpecs", kGfxTypeObject, "oxGfxShaderSpec"},
    {"Ambient", kGfxTypeObject, "oxGfxVec4"},
    {"Diffuse", kGfxTypeObject, "oxGfxVec4"},
    {"Emissive", kGfxTypeObject, "oxGfxVec4"},
    {"MaterialParams", kGfxTypeObject, "oxGfxVec4"},
    {"ShaderName", kGfxTypeUInt64},
    {"MaterialName", kGfxTypeUInt64},
    {"ZTest", kGfxTypeUInt8},
    {"ZWrite", kGfxTypeUInt8},
    {"AlphaSource", kGfxTypeUInt8},
    {"AlphaBlend", kGfxTypeUInt8},
    {"CullMode", kGfxTypeUInt8},
    {"FillMode", kGfxTypeUInt8},
    {"AlphaTest", kGfxTypeUInt8},
    {"MatrixParam", kGfxTypeUInt8},
    {"IsSorted", kGfxTypeUInt8},
    {"AlphaRef", kGfxTypeUInt8},
    {"SrcBlend", kGfxTypeUInt8},
    {"DestBlend", kGfxTypeUInt8},
    {"BlendOp", kGfxTypeUInt8},
    {"Textures", kGfxTypeObject, "ARRAY_OF_oxGfxTextureEntry"},
    {"Statics", kGfxTypeObject, "ARRAY_OF_oxGfxMaterial::StaticParam"},
};
oxGfxRecordKind s_MaterialKind("oxGfxMaterial", kMaterialFields);

// Value has no fixed type: Type decides what it holds. The loader reads these fields by index too,
// 0 for Type, 1 for Name and 3 for Value.
constexpr oxGfxRecordField kStaticParamFields[] = {
    {"Type", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"NameDebug", kGfxTypeString},
    {"Value", kGfxTypeVirtual},
};
oxGfxRecordKind s_StaticParamKind("oxGfxMaterial::StaticParam", kStaticParamFields);

// Despite its name the type carries no text: Value is the 64-bit name hash of the resource a
// parameter refers to.
constexpr oxGfxRecordField kStaticStringFields[] = {{"Value", kGfxTypeUInt64}};
oxGfxRecordKind s_StaticStringKind("oxGfxMaterial::StaticParam::String", kStaticStringFields);

// A state field of the record: its field index, the shift of its bits in the state word and their mask.
struct MaterialStateField {
    uint32_t field;
    uint32_t shift;
    // Applied before shifting, so it is also the largest value the field can hold: 3 for the
    // two-bit modes, 15 for the blend fields, 255 for the alpha reference.
    uint32_t mask;
};
constexpr MaterialStateField kMatZTest{9, 16, 1}, kMatZWrite{10, 17, 1}, kMatAlphaSource{11, 18, 1},
    kMatAlphaBlend{12, 19, 1}, kMatCullMode{13, 0, 3}, kMatFillMode{14, 2, 3}, kMatAlphaTest{15, 20, 1},
    kMatMatrixParam{16, 21, 1}, kMatIsSorted{17, 22, 1}, kMatAlphaRef{18, 24, 0xFF}, kMatSrcBlend{19, 4, 15},
    kMatDestBlend{20, 8, 15}, kMatBlendOp{21, 12, 15};
constexpr MaterialStateField kMatStateFields[] = {
    kMatZTest,    kMatZWrite,    kMatAlphaSource, kMatAlphaBlend, kMatCullMode,
    kMatFillMode, kMatAlphaTest, kMatMatrixParam, kMatIsSorted,   kMatAlphaRef,
    kMatSrcBlend, kMatDestBlend, kMatBlendOp,
};

// Clears the field's bits and writes the new ones, leaving the rest of the word alone. Clearing
// depth write (shift 17, mask 1) in 0x3054A gives 0x1054A. A value wider than the mask loses its
// upper bits: cull mode 5 would be stored as 1.
void MatSetState(uint32_t& word, const MaterialStateField& f, uint32_t value) {
    word = (word & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift);
}
uint32_t MatGetState(uint32_t word, const MaterialStateField& f) {
    return (word >> f.shift) & f.mask;
}

// The names the load rules use, hashed once.
struct MaterialRuleNames {
    oxGfxHashcode cubeMapReflection = oxGfxHashcode::FromString("useCubeMapReflection");
    oxGfxHashcode reflectionMap = oxGfxHashcode::FromString("ReflectionMap");
    oxGfxHashcode colorMap = oxGfxHashcode::FromString("ColorMap");
    oxGfxHashcode flowingLiquid = oxGfxHashcode::FromString("VEXO_NormalMap_FlowingLiquid");
    // The three pairs run in parallel: index 0 is the Normal2 map and index 1 the Normal3 map, so
    // one loop counter picks matching source and target names.
    oxGfxHashcode translation[2] = {oxGfxHashcode::FromString("Normal2UVTranslation"),
                                    oxGfxHashcode::FromString("Normal3UVTranslation")};
    oxGfxHashcode scale[2] = {oxGfxHashcode::FromString("Normal2UVScale"),
                              oxGfxHashcode::FromString("Normal3UVScale")};
    oxGfxHashcode transform[2] = {oxGfxHashcode::FromString("Normal2UVTransform"),
                                  oxGfxHashcode::FromString("Normal3UVTransform")};
};
const MaterialRuleNames& MatNames() {
    static const MaterialRuleNames names;
    return names;
}

constexpr uint32_t kDxt1Format = 11;

void MatReadVector(oxGfxRecordReader& record, uint32_t field, float out[4]) {
    float v[4];
    // A vector that is missing or too short keeps the material's value: the record cannot give one.
    if (record.Child(field).GetChildByName("Value").GetDataBytes(16) && record.Vec4(field, v))
        std::memcpy(out, v, sizeof(v));
}

// The four floats of a vector parameter, false for a missing or other parameter.
bool MatVectorOf(const oxGfxMaterial& material, oxGfxHashcode name, float out[4]) {
    oxGfxStaticParamMap::Node* node = material.FindStaticParam(name);
    if (node == oxGfxStaticParamMap::End() || node->value.type != oxGfxMaterial::kStaticVector) return false;
    std::memcpy(out, node->value.value, 4 * sizeof(float));
    return true;
}

// The flowing-liquid shader reads its normal maps' translation and scale as one vector each.
void MatApplyFlowingLiquid(oxGfxMaterial& material) {
    // Folds each map's two vectors into one, with translation in x and y and scale in z and w. A
    // translation of (0.5, 0.25, 0, 0) without a scale becomes (0.5, 0.25, 1, 1); the sources' z
    // and w are dropped.
    const MaterialRuleNames& names = MatNames();
    for (int i = 0; i < 2; ++i) {
        // A missing source stands for no translation and unit scale.
        float translation[4] = {0, 0, 0, 0}, scale[4] = {1, 1, 1, 1};
        const bool hasTranslation = MatVectorOf(material, names.translation[i], translation);
        const bool hasScale = MatVectorOf(material, names.scale[i], scale);
        // With nothing to fold, an existing transform is left as it is. That also covers a record
        // exported after folding, which holds the transform and no longer the sources.
        if (!hasTranslation && !hasScale) continue;
        for (oxGfxHashcode source : {names.translation[i], names.scale[i]}) {
            oxGfxStaticParamMap::Node* node = material.FindStaticParam(source);
            if (node != oxGfxStaticParamMap::End() && node->value.type == oxGfxMaterial::kStaticVector)
                material.statics.Erase(node);
        }
        oxGfxStaticParamMap::Node* old = material.FindStaticParam(names.transform[i]);
        if (old != oxGfxStaticParamMap::End() && old->value.type != oxGfxMaterial::kStaticVector) continue;
        material.SetStaticVector(names.transform[i], translation[0], translation[1], scale[0], scale[1]);
    }
}

// The elements of an array field that lie in the record: 0 (reported) for a count its data cannot hold.
int32_t MatArrayCount(const oxXMBNode& array, const char* what) {
    if (!array.IsArray() || array.GetArraySize() <= 0) return 0;
    const int32_t count = array.GetArraySize();
    // An element size of 0 counts as 1, so the product never shrinks to 0 and asks for nothing.
    // Ten elements of 4 bytes need 40 bytes in the record; with fewer, the whole array is skipped
    // rather than read in part.
    if (!array.GetDataBytes(size_t(count) * std::max<uint32_t>(array.GetValueSize(), 1))) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxMaterial::Load() - %s holds fewer than %d elements", what, count);
        return 0;
    }
    return count;
}

oxGfxTypeInstance* MatValueInstance(uint32_t typeId) {
    return oxGfxTypeDesc::CreateInstance(oxGfxTypeRegistry::BuiltIn(typeId));
}

}  // namespace

// ---- Static parameters
// -------------------------------------------------------------------------------------

oxGfxResource* oxGfxMaterial::StaticResource(const oxGfxStaticParam& param) {
    // Null answers both a parameter of another type and an empty resource parameter, so the
    // release and copy loops can call this on every parameter without looking at its type.
    if (param.type != kStaticResource) return nullptr;
    oxGfxResource* resource = nullptr;
    std::memcpy(&resource, param.value, sizeof(resource));
    return resource;
}

namespace {
void MatStoreResource(oxGfxStaticParam& param, oxGfxResource* resource) {
    std::memset(param.value, 0, sizeof(param.value));
    std::memcpy(param.value, &resource, sizeof(resource));
}
}  // namespace

uint32_t oxGfxMaterial::SetStaticFloat(float value, oxGfxHashcode name) {
    oxGfxStaticParamMap::Node* node = statics.Find(name);
    // A new name inserts and marks the material changed; overwriting below replaces the bytes in
    // place and leaves the changed bit as it was. The other setters follow the same pattern.
    if (node == oxGfxStaticParamMap::End()) {
        oxGfxStaticParam param{kStaticFloat, {}};
        std::memcpy(param.value, &value, sizeof(value));
        if (statics.InsertUnique(name, param).first == oxGfxStaticParamMap::End()) return kGfxOutOfMemory;
        MarkChanged();
        return kGfxOk;
    }
    if (node->value.type != kStaticFloat) return kTypeClash;
    std::memcpy(node->value.value, &value, sizeof(value));
    return kGfxOk;
}

uint32_t oxGfxMaterial::SetStaticInt(int32_t value, oxGfxHashcode name) {
    oxGfxStaticParamMap::Node* node = statics.Find(name);
    if (node == oxGfxStaticParamMap::End()) {
        oxGfxStaticParam param{kStaticInt, {}};
        std::memcpy(param.value, &value, sizeof(value));
        if (statics.InsertUnique(name, param).first == oxGfxStaticParamMap::End()) return kGfxOutOfMemory;
        MarkChanged();
        return kGfxOk;
    }
    if (node->value.type != kStaticFloat) return kTypeClash;
    // The parameter keeps its float type, so the integer is converted rather than copied bit for
    // bit: 3 is stored as 3.0f.
    const float asFloat = static_cast<float>(value);
    std::memcpy(node->value.value, &asFloat, sizeof(asFloat));
    return kGfxOk;
}

uint32_t oxGfxMaterial::SetStaticVector(oxGfxHashcode name, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    oxGfxStaticParamMap::Node* node = statics.Find(name);
    if (node == oxGfxStaticParamMap::End()) {
        oxGfxStaticParam param{kStaticVector, {}};
        std::memcpy(param.value, v, sizeof(v));
        if (statics.InsertUnique(name, param).first == oxGfxStaticParamMap::End()) return kGfxOutOfMemory;
        MarkChanged();
        return kGfxOk;
    }
    if (node->value.type != kStaticVector) return kTypeClash;
    std::memcpy(node->value.value, v, sizeof(v));
    return kGfxOk;
}

uint32_t oxGfxMaterial::SetStaticResource(oxGfxHashcode name, oxGfxResource* resource) {
    oxGfxStaticParamMap::Node* node = statics.Find(name);
    if (node == oxGfxStaticParamMap::End()) {
        oxGfxStaticParam param{kStaticResource, {}};
        MatStoreResource(param, resource);
        if (statics.InsertUnique(name, param).first == oxGfxStaticParamMap::End()) return kGfxOutOfMemory;
        // Taken only once the node exists, so a failed insertion leaves no reference behind.
        if (resource) resource->AddRef();
        MarkChanged();
        return kGfxOk;
    }
    if (node->value.type != kStaticResource) return kTypeClash;
    // The new reference comes before the old one is dropped. When the same resource is set again
    // and the material holds its last reference, the count goes 1, 2, 1 instead of reaching 0 and
    // losing the resource being stored.
    if (resource) resource->AddRef();
    oxGfxResource* old = StaticResource(node->value);
    MatStoreResource(node->value, resource);
    if (old) ReleaseGfxResource(old);
    return kGfxOk;
}

void oxGfxMaterial::ReleaseStatics() {
    for (oxGfxStaticParamMap::Node* n = statics.Begin(); n != oxGfxStaticParamMap::End();
         n = oxGfxStaticParamMap::Next(n)) {
        oxGfxResource* held = StaticResource(n->value);
        MatStoreResource(n->value, nullptr);
        if (held) ReleaseGfxResource(held);
    }
    statics.Clear();
}

void oxGfxMaterial::ReleaseTextures() {
    for (oxGfxTextureMap::Node* n = textures.Begin(); n != oxGfxTextureMap::End();
         n = oxGfxTextureMap::Next(n))
        oxGfxResourceHandle::Release(n->value);
    textures.Clear();
}

uint32_t oxGfxMaterial::Unload(oxGfxResourceManager&) {
    ReleaseStatics();
    ReleaseTextures();
    return kGfxOk;
}

bool oxGfxMaterial::AddTexture(oxGfxHashcode sampler, const oxGfxTextureEntry& entry) {
    MarkChanged();
    if (textures.Find(sampler) != oxGfxTextureMap::End()) return true;
    // The node goes in with a null texture and Assign then sets it and takes the reference, so
    // nothing is counted for an entry that was not inserted.
    auto [node, inserted] = textures.InsertUnique(sampler, oxGfxTextureEntry{entry.samplerWord, nullptr});
    if (inserted) oxGfxResourceHandle::Assign(node->value, entry.texture);
    return false;
}

// ---- Record --------------------------------------------------------------------------------------------

uint32_t oxGfxMaterial::RegisterRecordType() {
    // The types nested in a material are registered before the material type, whose fields refer
    // to them by name. Export calls this itself, so exporting does not depend on an earlier load.
    oxGfxShaderSpec::RegisterTypes();
    oxGfxTextureEntry::DeclareType();
    s_StaticStringKind.RegisterType();
    s_StaticParamKind.RegisterType();
    s_MaterialKind.RegisterType();
    return kGfxOk;
}

// The order of steps carries the rules: the option set and textures come before the reflection and
// colour map rules that look at them, and the static parameters before the flowing-liquid step
// that folds them. Textures and parameters are added to what the maps already hold; nothing is
// emptied first.
uint32_t oxGfxMaterial::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    const MaterialRuleNames& names = MatNames();
    oxGfxRecordReader record(node, s_MaterialKind);

    oxGfxShaderSpec::Read(record.Child(2), spec);
    MatReadVector(record, 4, diffuse);
    MatReadVector(record, 5, emissive);
    MatReadVector(record, 6, materialParams);
    shaderName = oxGfxHashcode(record.UInt64(7));
    materialName = oxGfxHashcode(record.UInt64(8));

    // The modes that select among several values: one beyond what the state word holds would be cut to
    // another mode without a word.
    for (const MaterialStateField& f :
         {kMatCullMode, kMatFillMode, kMatSrcBlend, kMatDestBlend, kMatBlendOp}) {
        // Blend operation 16 against mask 15 would turn into 0, for example. The check comes
        // before the state word is touched, but the option set, vectors and names above have
        // already been replaced when a material is refused.
        const uint32_t value = record.Child(f.field).GetUInt8();
        if (value <= f.mask) continue;
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxMaterial::Load() - Material %016llX: %s %u is beyond %u: the material is refused",
            static_cast<unsigned long long>(Name().value), kMaterialFields[f.field].name, value, f.mask);
        return kGfxFailed;
    }

    // Blending has to be in the word before the rule below tests it. A record with ZWrite 1 and
    // AlphaBlend 1 ends with bit 19 set and bit 17 clear.
    for (const MaterialStateField& f : {kMatZTest, kMatZWrite, kMatAlphaSource, kMatAlphaBlend})
        MatSetState(flags, f, record.Child(f.field).GetUInt8());
    if (MatGetState(flags, kMatAlphaBlend)) MatSetState(flags, kMatZWrite, 0);  // blended: no depth writes
    for (const MaterialStateField& f :
         {kMatCullMode, kMatFillMode, kMatAlphaTest, kMatMatrixParam, kMatIsSorted, kMatAlphaRef})
        MatSetState(flags, f, record.Child(f.field).GetUInt8());
    // Needs the reference value from the loop above. A record without AlphaRef reads as 0 and so
    // also loses its alpha test.
    if (MatGetState(flags, kMatAlphaRef) == 0) MatSetState(flags, kMatAlphaTest, 0);
    for (const MaterialStateField& f : {kMatSrcBlend, kMatDestBlend, kMatBlendOp})
        MatSetState(flags, f, record.Child(f.field).GetUInt8());

    const oxXMBNode entries = record.Child(22);
    const int32_t textureCount = MatArrayCount(entries, "Textures");
    for (int32_t i = 0; i < textureCount; ++i) {
        const oxXMBNode element = entries.GetArrayItem(i);
        oxGfxTextureEntry entry;  // point filters, wrapping, no texture
        oxGfxTextureEntry::Load(element, entry, Context());
        AddTexture(oxGfxHashcode(element.GetChildByName("Sampler").GetUInt64()), entry);
        // The local entry has its own hold on the texture and AddTexture took another for the
        // material, so the local one is dropped here. When a sampler appears twice the first entry
        // stays, and this lets go of the second's texture.
        oxGfxResourceHandle::Release(entry);
    }

    if (g_GfxSpecManager && g_GfxSpecKeyRegistry) {
        const oxGfxHashcode reflection = g_GfxSpecKeyRegistry->Hash(oxGfxSpecKeyRegistry::kUseReflection);
        // A material whose options ask for reflection ends up with the cube-map option set to 1.
        // The log line, with the reflection texture's name if there is one, appears only when the
        // record had not set that option itself.
        if (g_GfxSpecManager->GetSpecValue(spec, reflection.value) != 0) {
            if (g_GfxSpecManager->GetSpecValue(spec, names.cubeMapReflection.value) == 0) {
                oxGfxTextureMap::Node* map = textures.Find(names.reflectionMap);
                const oxGfxHashcode texture = map != oxGfxTextureMap::End() && map->value.texture
                                                  ? map->value.texture->Name()
                                                  : oxGfxHashcode{};
                oxGfxLogPrintf(kGfxLogError, "WARN: Material %llX use non cube map reflection (TEX:%llX)",
                               static_cast<unsigned long long>(materialName.value),
                               static_cast<unsigned long long>(texture.value));
            }
            g_GfxSpecManager->SetSpecValue(spec, names.cubeMapReflection.value, 1);
        }
    }

    oxGfxTextureMap::Node* colorMap = textures.Find(names.colorMap);
    if (colorMap != oxGfxTextureMap::End() && colorMap->value.texture &&
        colorMap->value.texture->format == kDxt1Format)
        MatSetState(flags, kMatAlphaTest, 0);

    const oxXMBNode params = record.Child(23);
    const int32_t paramCount = MatArrayCount(params, "Statics");
    for (int32_t i = 0; i < paramCount; ++i) {
        oxGfxRecordReader param(params.GetArrayItem(i), s_StaticParamKind);
        const oxGfxHashcode name(param.UInt64(1));
        const oxXMBNode value = param.Child(3);
        // The setters' answers are not looked at: a parameter whose name is already held by a
        // clashing type is skipped, and the earlier one stays. Two parameters of one name, first a
        // float and then an integer, end as a float with the integer's value.
        switch (param.UInt32(0)) {
            case kStaticFloat:
                SetStaticFloat(value.GetFloat(), name);
                break;
            case kStaticInt:
                SetStaticInt(value.GetInt32(), name);
                break;
            case kStaticVector: {
                const uint8_t* bytes = value.GetChildByName("Value").GetDataBytes(16);
                if (!bytes) {
                    oxGfxLogPrintf(kGfxLogError,
                                   "oxGfxMaterial::Load() - Static parameter %llX holds no four floats",
                                   static_cast<unsigned long long>(name.value));
                    break;
                }
                float v[4];
                std::memcpy(v, bytes, sizeof(v));
                SetStaticVector(name, v[0], v[1], v[2], v[3]);
                break;
            }
            case kStaticResource: {
                const oxGfxHashcode link(value.GetChildByName("Value").GetUInt64());
                // The lock is held from the lookup until SetStaticResource has taken the
                // material's reference. A link that finds nothing adds no parameter at all, rather
                // than one holding null.
                std::lock_guard<oxGfxMutex> hold(manager.LoadLock());
                oxGfxResource* resource = nullptr;
                if (manager.LookupResource(link, &resource, Context(), true) && resource)
                    SetStaticResource(name, resource);
                break;
            }
            default:  // 2 and unknown types carry nothing the material uses
                break;
        }
    }

    // Has to wait until every parameter is in, because translation and scale may come in any order
    // in the record.
    if (shaderName == names.flowingLiquid) MatApplyFlowingLiquid(*this);
    MarkChanged();
    return kGfxOk;
}

// Builds a new record that the caller owns, or answers null when none can be created. The states
// are those left after the load rules, so a blended material loaded with depth writes is exported
// without them. FourCC, Name and Ambient are not filled in here.
oxGfxTypeInstance* oxGfxMaterial::Export() {
    RegisterRecordType();
    oxGfxTypeInstance* record = s_MaterialKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt64("ShaderName", shaderName.value);
    record->SetUInt64("MaterialName", materialName.value);
    // SetFieldInstance takes over the instance when it answers true; on false it still belongs to
    // this method and is deleted. The vectors, textures and parameter values below follow the same
    // rule.
    if (g_GfxSpecManager)
        if (oxGfxTypeInstance* specs = oxGfxShaderSpec::Write(spec, *g_GfxSpecManager))
            if (!record->SetFieldInstance("ShaderSpecs", specs)) delete specs;
    for (const MaterialStateField& f : kMatStateFields) {
        oxGfxValue* value = record->Field(kMaterialFields[f.field].name)
                                ? record->Field(kMaterialFields[f.field].name)->Value()
                                : nullptr;
        if (value) value->SetUInt8(static_cast<uint8_t>(MatGetState(flags, f)));
    }
    const struct {
        const char* field;
        const float* v;
    } vectors[] = {{"Diffuse", diffuse}, {"Emissive", emissive}, {"MaterialParams", materialParams}};
    for (const auto& vector : vectors)
        if (oxGfxTypeInstance* v = oxGfxVec4::ToInstance(vector.v))
            if (!record->SetFieldInstance(vector.field, v)) delete v;
    if (oxGfxTypeInstance* array = record->Field("Textures"))
        for (oxGfxTextureMap::Node* n = textures.Begin(); n != oxGfxTextureMap::End();
             n = oxGfxTextureMap::Next(n))
            if (oxGfxTypeInstance* entry = oxGfxTextureEntry::Write(n->value, n->key))
                if (!array->AppendElement(entry)) delete entry;
    if (oxGfxTypeInstance* array = record->Field("Statics")) {
        for (oxGfxStaticParamMap::Node* n = statics.Begin(); n != oxGfxStaticParamMap::End();
             n = oxGfxStaticParamMap::Next(n)) {
            oxGfxTypeInstance* param = s_StaticParamKind.CreateInstance();
            if (!param) break;
            param->SetUInt64("Name", n->key.value);
            param->SetUInt32("Type", n->value.type);
            const char* text = oxGfxHashcode::GetName(n->key);
            if (text && *text) param->SetString("NameDebug", text);
            oxGfxTypeInstance* value = nullptr;
            switch (n->value.type) {
                case kStaticFloat:
                    if ((value = MatValueInstance(kGfxTypeFloat)) && value->Value()) {
                        float f;
                        std::memcpy(&f, n->value.value, sizeof(f));
                        value->Value()->SetFloat(f);
                    }
                    break;
                case kStaticInt:
                    if ((value = MatValueInstance(kGfxTypeSInt32)) && value->Value()) {
                        int32_t s;
                        std::memcpy(&s, n->value.value, sizeof(s));
                        value->Value()->SetSInt32(s);
                    }
                    break;
                case kStaticVector: {
                    float v[4];
                    std::memcpy(v, n->value.value, sizeof(v));
                    value = oxGfxVec4::ToInstance(v);
                    break;
                }
                case kStaticResource:
                    if ((value = s_StaticStringKind.CreateInstance())) {
                        // A resource is stored by name hash, not by content, and the loader looks
                        // it up again from that hash. A parameter holding null writes the value of
                        // a default-constructed oxGfxHashcode.
                        oxGfxResource* held = StaticResource(n->value);
                        value->SetUInt64("Value", held ? held->Name().value : oxGfxHashcode{}.value);
                    }
                    break;
                default:
                    break;
            }
            if (value && !param->SetFieldInstance("Value", value)) delete value;
            if (!array->AppendElement(param)) delete param;
        }
    }
    return record;
}

oxGfxResourceDescription* oxGfxMaterial::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

uint32_t oxGfxMaterial::CopyFrom(const oxGfxResource* source) {
    if (!source || !source->IsA(kType)) return kGfxFailed;
    const auto& from = static_cast<const oxGfxMaterial&>(*source);
    // Copying from itself would empty the maps below before reading them.
    if (&from == this) return kGfxOk;
    std::memcpy(materialParams, from.materialParams, sizeof(materialParams));
    std::memcpy(emissive, from.emissive, sizeof(emissive));
    std::memcpy(diffuse, from.diffuse, sizeof(diffuse));
    if (g_GfxSpecManager) {
        // The number alone carries no use, so one is added for this material before the one it
        // held is given back. 0 stands for no set and is left out of both calls.
        if (from.spec) g_GfxSpecManager->AddRefSpec(from.spec);
        if (spec) g_GfxSpecManager->ReleaseSpec(spec);
    }
    spec = from.spec;
    shaderName = from.shaderName;
    materialName = from.materialName;
    flags = from.flags;
    extra = from.extra;
    // The old textures go first because AddTexture keeps an entry that is already there, so a
    // sampler present in both materials would otherwise hold on to its old texture.
    ReleaseTextures();
    for (oxGfxTextureMap::Node* n = from.textures.Begin(); n != oxGfxTextureMap::End();
         n = oxGfxTextureMap::Next(n))
        AddTexture(n->key, n->value);
    ReleaseStatics();
    for (oxGfxStaticParamMap::Node* n = from.statics.Begin(); n != oxGfxStaticParamMap::End();
         n = oxGfxStaticParamMap::Next(n)) {
        // The node copies the value bytes, including a resource pointer, without counting a
        // reference; the next line adds it. A parameter that could not be inserted is left out and
        // gets no reference.
        if (statics.InsertUnique(n->key, n->value).first == oxGfxStaticParamMap::End()) continue;
        if (oxGfxResource* held = StaticResource(n->value)) held->AddRef();
    }
    SetStateBits(kGfxResourceLoaded | kChangedBit);
    return kGfxOk;
}
