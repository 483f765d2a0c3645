// The seven node types' descriptors, parameter tables and data hooks.
#include <algorithm>
#include <new>

#include "engine/fx/effects/fx_types.h"
#include "engine/fx/particles/prt_images.h"

namespace {

// Builds the descriptor of each of the seven node types and the hooks that act on their data
// records. Static initialisation fills the descriptors through MakeType with construct function,
// sizes, names and parameter table, but without type ids. FxInitTypeIds then derives each id from
// the type name, copies it into the parameter entries and installs the type-specific fixup and
// bind hooks. The bind hooks match a resource to a record and keep the pointer in the record's
// side data, or pass the call on to oxFxDataOps.
constexpr float kLargest = kFxLargestFloat;

// Parameter descriptors; index and typeId are filled in with the type ids.
#define FX_FLOAT_PARAMETER(i, name)                \
    {                                              \
        i, 0, name, "float", 24, 0, {.f = 0.0f}, { \
            .f = kLargest                          \
        }                                          \
    }
#define FX_CLOSING(name)                                          \
    {                                                             \
        0xFFFFFFFFu, 0xFFFFFFFFu, name, "int", 24, 0, {.i = 0}, { \
            .i = 0                                                \
        }                                                         \
    }

// Position in the array is the parameter's index, since FxInitTypeIds rewrites index from it, so
// entries can't be reordered freely. The class-name token sits inside the string literal, where
// the preprocessor leaves it as plain text.
oxFxParameterDesc s_ParticlesParameters[] = {
    FX_FLOAT_PARAMETER(0, "FX_PARTICLES_CLASS_NAME \"Gen. Size\""),
    FX_FLOAT_PARAMETER(1, "FX_PARTICLES_CLASS_NAME \"Gen. Speed\""),
    FX_FLOAT_PARAMETER(2, "FX_PARTICLES_CLASS_NAME \"Gen. Emis Per Sec\""),
    FX_FLOAT_PARAMETER(3, "FX_PARTICLES_CLASS_NAME \"Alpha\""),
    FX_FLOAT_PARAMETER(4, "FX_PARTICLES_CLASS_NAME \"Life Time\""),
    FX_FLOAT_PARAMETER(5, "FX_PARTICLES_CLASS_NAME \"Gen. Part Per Emis\""),
    FX_FLOAT_PARAMETER(6, "FX_PARTICLES_CLASS_NAME \"Weight\""),
    FX_FLOAT_PARAMETER(7, "FX_PARTICLES_CLASS_NAME \"Life Time Random\""),
    FX_FLOAT_PARAMETER(8, "FX_PARTICLES_CLASS_NAME \"Speed Random\""),
    FX_FLOAT_PARAMETER(9, "FX_PARTICLES_CLASS_NAME \"Size Random\""),
    FX_FLOAT_PARAMETER(10, "FX_PARTICLES_CLASS_NAME \"Weight Random\""),
    FX_CLOSING("\"Particles\" \"Invalid Parameter\""),
};
oxFxParameterDesc s_SoundParameters[] = {
    FX_FLOAT_PARAMETER(0, "FX_SOUND_CLASS_NAME \"Volume\""),
    FX_FLOAT_PARAMETER(1, "FX_SOUND_CLASS_NAME \"Pitch\""),
    FX_CLOSING("\"Sound\" \"Invalid Parameter\""),
};
// The selector is an integer from 0 to 2147483647, the largest int32_t, so negative keys lie
// outside its stated range.
oxFxParameterDesc s_SelectorParameters[] = {
    {0, 0, "FX_SELECTOR_CLASS_NAME \"Selector\"", "int", 24, 0, {.i = 0}, {.i = 2147483647}},
    FX_CLOSING("\"Selector\" \"Invalid Parameter\""),
};
// Types without parameters still need one element, as a C++ array can't be empty; their tables
// point at it with a count of 0.
oxFxParameterDesc s_LanguageClosing[] = {FX_CLOSING("\"LanguageSelector\" \"Invalid Parameter\"")};
oxFxParameterDesc s_RandomClosing[] = {FX_CLOSING("\"Random\" \"Invalid Parameter\"")};
oxFxParameterDesc s_BlankClosing[] = {FX_CLOSING("\"Blank\" \"Invalid Parameter\"")};
oxFxParameterDesc s_CompositeClosing[] = {FX_CLOSING("\"Composite\" \"Invalid Parameter\"")};

template <class T>
oxFxFx* Construct(void* memory) {
    // Placement new allocates nothing: the caller supplies memory aligned for T and at least
    // sizeof(T) bytes, and keeps ownership of it.
    return new (memory) T;
}

bool PresentRecord(oxFxData* data) {
    return data != nullptr;
}

// The three distances in ascending order, later ones raised.
bool FixupSound(oxFxData* data) {
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = data->Get<float>(kFxSoundDistances + 4 * i);
    // Each maximum uses the value already raised before it, so one pass is enough: 5, 3, 4 becomes
    // 5, 5, 5, and 1, 3, 2 becomes 1, 3, 3. Swapping the two steps could leave the third below the
    // second.
    d[1] = std::max(d[1], d[0]);
    d[2] = std::max(d[2], d[1]);
    for (int i = 0; i < 3; ++i)
        data->Set<float>(kFxSoundDistances + 4 * i, d[i]);
    return true;
}

// The id arguments go unnamed because the id is read from the image itself.
void BindParticles(oxFxData* data, const void* item, int32_t, uint32_t kind, uint32_t, uint32_t) {
    oxFxDataSide* side = data->Side();
    if (!side || !item) return;
    if (kind == kFxKindParticles) {
        // The image's header says which particle data it is: its id in bytes 0 to 7.
        const size_t size = oxPrtImageSize(item);
        // The size test comes first, so that the 8-byte id read below stays inside the image.
        if (size < 8 || !oxPrtEffect::CheckImage(item, size)) return;
        uint64_t id;
        // Copied bytewise because the image pointer carries no promise of uint64_t alignment.
        std::memcpy(&id, item, 8);
        // The first matching image stays bound; a later one with the same id is ignored while
        // bound is set.
        if (id == data->Get<uint64_t>(kFxParticlesId) && !side->bound) {
            side->bound = item;
            side->boundSize = uint32_t(size);
        }
    } else if (kind == kFxKindMaterial && side->bound) {
        // Materials reach the bound image through the particle library (the bank attaches them).
    }
}

void BindSound(oxFxData* data, const void* item, int32_t size, uint32_t kind, uint32_t idLow,
               uint32_t idHigh) {
    oxFxDataSide* side = data->Side();
    if (!side || kind != kFxKindSound) return;
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    const uint64_t id = uint64_t(idHigh) << 32 | idLow;
    // An id of 0 matches whatever sound the record names. Unlike particles, a later match replaces
    // the bound sound.
    if (id == 0 || id == data->Get<uint64_t>(kFxSoundId)) {
        side->bound = item;
        // A size of -1, meaning not known, is stored as 0 rather than wrapping to 4294967295.
        side->boundSize = size > 0 ? uint32_t(size) : 0;
    }
}

void BindParent(oxFxData* data, const void* item, int32_t size, uint32_t kind, uint32_t idLow,
                uint32_t idHigh) {
    oxFxDataOps::BindData(data, item, size, kind, idLow, idHigh);
}

oxFxTypeDesc MakeType(oxFxFx* (*construct)(void*), uint32_t nodeSize, const char* className,
                      const char* typeName, const oxFxParameterTable* parameters, uint32_t recordSize) {
    oxFxTypeDesc type;
    type.constructHook = construct;
    // Default fixup, which only requires a record; FxInitTypeIds replaces it for Sound.
    type.fixupHook = &PresentRecord;
    type.parameters = parameters;
    // Rounds up to a multiple of 16: 100 becomes 112, while 112 stays 112.
    type.nodeSize = (nodeSize + 15u) & ~15u;
    type.className = className;
    type.typeName = typeName;
    type.recordSize = recordSize;
    return type;
}

}  // namespace

// The counts leave out the closing entry, so loops over count never reach it and it keeps its
// 0xFFFFFFFF index and type id.
const oxFxParameterTable oxFxParticles::s_Parameters = {s_ParticlesParameters, 11};
const oxFxParameterTable oxFxSound::s_Parameters = {s_SoundParameters, 2};
const oxFxParameterTable oxFxMaterialSelector::s_Parameters = {s_SelectorParameters, 1};
const oxFxParameterTable oxFxLanguageSelector::s_Parameters = {s_LanguageClosing, 0};
const oxFxParameterTable oxFxRandom::s_Parameters = {s_RandomClosing, 0};
const oxFxParameterTable oxFxBlank::s_Parameters = {s_BlankClosing, 0};
const oxFxParameterTable oxFxComposite::s_Parameters = {s_CompositeClosing, 0};

oxFxTypeDesc oxFxBlank::s_Type =
    MakeType(&Construct<oxFxBlank>, sizeof(oxFxBlank), "oxFxBlank", "Blank", &oxFxBlank::s_Parameters, 0x94);
oxFxTypeDesc oxFxMaterialSelector::s_Type =
    MakeType(&Construct<oxFxMaterialSelector>, sizeof(oxFxMaterialSelector), "oxFxMaterialSelector",
             "Selector", &oxFxMaterialSelector::s_Parameters, 0xA4);
oxFxTypeDesc oxFxLanguageSelector::s_Type =
    MakeType(&Construct<oxFxLanguageSelector>, sizeof(oxFxLanguageSelector), "oxFxLanguageSelector",
             "LanguageSelector", &oxFxLanguageSelector::s_Parameters, 0x98);
oxFxTypeDesc oxFxRandom::s_Type = MakeType(&Construct<oxFxRandom>, sizeof(oxFxRandom), "oxFxRandom", "Random",
                                           &oxFxRandom::s_Parameters, 0xA8);
oxFxTypeDesc oxFxSound::s_Type =
    MakeType(&Construct<oxFxSound>, sizeof(oxFxSound), "oxFxSound", "Sound", &oxFxSound::s_Parameters, 0xD0);
oxFxTypeDesc oxFxParticles::s_Type =
    MakeType(&Construct<oxFxParticles>, sizeof(oxFxParticles), "oxFxParticles", "Particles",
             &oxFxParticles::s_Parameters, 0xA0);
oxFxTypeDesc oxFxComposite::s_Type =
    MakeType(&Construct<oxFxComposite>, sizeof(oxFxComposite), "oxFxComposite", "Composite",
             &oxFxComposite::s_Parameters, 0x9C);

// FxInitTypeIds walks this list, so a type left out of it would get no id.
oxFxTypeDesc* const kFxTypesInRegistrationOrder[7] = {
    &oxFxBlank::s_Type, &oxFxMaterialSelector::s_Type, &oxFxLanguageSelector::s_Type, &oxFxRandom::s_Type,
    &oxFxSound::s_Type, &oxFxParticles::s_Type,        &oxFxComposite::s_Type};

// Like its counterparts below, returns the id only once FxInitTypeIds has filled it in.
uint32_t oxFxBlank::GetTypeId() const {
    return s_Type.typeId;
}
uint32_t oxFxParticles::GetTypeId() const {
    return s_Type.typeId;
}
uint32_t oxFxSound::GetTypeId() const {
    return s_Type.typeId;
}
uint32_t oxFxComposite::GetTypeId() const {
    return s_Type.typeId;
}
uint32_t oxFxRandom::GetTypeId() const {
    return s_Type.typeId;
}
uint32_t oxFxMaterialSelector::GetTypeId() const {
    return s_Type.typeId;
}
uint32_t oxFxLanguageSelector::GetTypeId() const {
    return s_Type.typeId;
}

// Has to run after this file's static objects are initialised, or MakeType's results could
// overwrite the ids and hooks set here. The flag turns repeated calls into no-ops but is no lock
// between threads.
void FxInitTypeIds() {
    static bool done = false;
    if (done) return;
    done = true;
    for (oxFxTypeDesc* type : kFxTypesInRegistrationOrder) {
        type->typeId = FxTypeIdOf(type->typeName);
        if (!type->parameters) continue;
        // The cast is valid because the parameter arrays themselves are not const; only the
        // table's view of them is.
        auto* entries = const_cast<oxFxParameterDesc*>(type->parameters->entries);
        for (uint32_t i = 0; i < type->parameters->count; ++i) {
            entries[i].index = i;
            entries[i].typeId = type->typeId;
        }
    }
    oxFxSound::s_Type.fixupHook = &FixupSound;
    oxFxParticles::s_Type.bindHook = &BindParticles;
    oxFxSound::s_Type.bindHook = &BindSound;
    // Blank is absent from these assignments and gets no bind hook here.
    for (oxFxTypeDesc* type : {&oxFxComposite::s_Type, &oxFxRandom::s_Type, &oxFxMaterialSelector::s_Type,
                               &oxFxLanguageSelector::s_Type})
        type->bindHook = &BindParent;
}
