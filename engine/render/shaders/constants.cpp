/*
 * Feeds shader constants and textures to the device at each draw. A manager owns generators
 * registered under hashed names. oxGfxShaderConstants::Bind resolves a shader's names to those
 * generators once, and the Evaluate methods then run them per draw without any look-up. A sampler
 * name with a registered texture generator counts as generated, and any other name is filled from
 * the draw's material. Material textures can also be resolved ahead into binding arrays, which
 * hold texture references and must go back to the manager with the count they were allocated for.
 * The hooks at the end give the shader tables the same generators, with a registration count that
 * tells them when to bind again.
 */
#include "engine/render/shaders/constants.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "compat/gfx/gfx.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/textures/texture.h"

// Set by the first manager constructed and cleared only by that same manager's destructor; a
// second manager alive at the same time leaves it alone.
oxGfxConstantManager* g_GfxConstantManager = nullptr;

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// device set up before it was stored.
std::atomic<oxGfxPCDevice*> s_RenderContext{nullptr};
// Relaxed access is enough here, because the value stands alone and publishes no other data.
std::atomic<float> s_Time{0.0f};
// Changed by every registration and by each manager's start and end, so that the shader tables bound to
// generators before bind again before their next draw. Starts at 1: 0 means "never bound".
std::atomic<uint32_t> s_Registrations{1};

// fetch_add returns the value before the addition, hence the + 1 in the test. With a count of
// 0xFFFFFFFF the first addition wraps to 0, the test matches, and the second addition leaves 1.
void NoteRegistration() {
    // Skips 0 when the count wraps.
    if (s_Registrations.fetch_add(1, std::memory_order_acq_rel) + 1 == 0)
        s_Registrations.fetch_add(1, std::memory_order_acq_rel);
}

// Heap arrays: a 16-byte header holding the count, then the bindings.
constexpr size_t kHeapHeader = 16;

// The largest register count a generator is asked to fill: the whole vertex constant file.
constexpr uint32_t kScratchRegisters = 256;

// Drops the reference that BuildMaterialTextureBindings took with AddRef. Clearing the pointer
// makes a second release of the same binding do nothing.
void ReleaseBinding(oxGfxTextureBinding& binding) {
    if (binding.texture) ReleaseGfxResource(binding.texture);
    binding.texture = nullptr;
}

// Resets all N slots, not just those the caller asked for, because GiveArray later releases every
// slot and a leftover pointer from an earlier use would be released again. Returns null when the
// pool has no array to give.
template <uint32_t N>
oxGfxTextureBinding* TakeArray(oxGfxPCLFPool<oxGfxConstantManager::BindingArray<N>>& pool) {
    auto* array = pool.Allocate();
    if (!array) return nullptr;
    for (oxGfxTextureBinding& b : array->bindings)
        b = {0, kGfxEmptyBindingWord, nullptr};
    return array->bindings;
}

template <uint32_t N>
void GiveArray(oxGfxPCLFPool<oxGfxConstantManager::BindingArray<N>>& pool, oxGfxTextureBinding* bindings) {
    // Slots the caller never filled still hold the null texture set by TakeArray, so walking all N
    // is correct whatever count was requested.
    for (uint32_t i = 0; i < N; ++i)
        ReleaseBinding(bindings[i]);
    // The cast back to the pool's element type relies on `bindings` lying at the very start of
    // BindingArray.
    pool.Release(reinterpret_cast<oxGfxConstantManager::BindingArray<N>*>(bindings));
}

oxGfxTaggedObject* CreateConstantManager() {
    return new oxGfxConstantManager;
}

}  // namespace

// Without a material, or when the material has no entry for the sampler, the result is a null
// texture and the empty word. An entry that has no texture still passes on its own sampler word;
// BindSampler then puts the default texture in place of the null one.
void oxGfxMaterialTextureGenerator::GetTexture(oxGfxHashcode sampler, const oxGfxDrawContext& context,
                                               compat::gfx::IBaseTexture*& texture, uint32_t& word) {
    texture = nullptr;
    word = kGfxEmptyBindingWord;
    if (!context.material) return;
    oxGfxTextureMap::Node* n = context.material->textures.Find(sampler);
    if (n == oxGfxTextureMap::End()) return;
    texture = n->value.texture ? n->value.texture->DeviceTexture() : nullptr;
    word = n->value.samplerWord;
}

// ---- The manager ---------------------------------------------------------------------------------------

oxGfxConstantManager::oxGfxConstantManager()
    : oxGfxTaggedObject(kTag), constants_(&constantNodes_), textures_(&textureNodes_) {
    // The maps get their capacity before oxGfxRegisterNamedParameters is handed this manager,
    // since a registration that finds no free node is refused and its generator deleted.
    constantNodes_.SetCapacity(256);
    textureNodes_.SetCapacity(16);
    if (!g_GfxConstantManager) g_GfxConstantManager = this;
    NoteRegistration();
    oxGfxRegisterNamedParameters(*this);
    small_.SetCapacity(kSmallArrays);
    medium_.SetCapacity(kMediumArrays);
    large_.SetCapacity(kLargeArrays);
}

oxGfxConstantManager::~oxGfxConstantManager() {
    // Names are resolved when a table is bound, never at a draw: the look-ups follow the bindings, while
    // the draws grow with the frames.
    oxGfxLogPrintf(kGfxLogInfo,
                   "oxGfxConstantManager - %llu constants found by name for %llu table bindings over %llu "
                   "table draws",
                   static_cast<unsigned long long>(nameLookups_),
                   static_cast<unsigned long long>(oxGfxConstantTable::TotalBindings()),
                   static_cast<unsigned long long>(oxGfxConstantTable::TotalDraws()));
    oxGfxLogPrintf(kGfxLogInfo,
                   "oxGfxConstantManager - samplers of the built shaders: %llu generated, %llu from "
                   "materials",
                   static_cast<unsigned long long>(oxGfxSamplerTable::TotalGenerated()),
                   static_cast<unsigned long long>(oxGfxSamplerTable::TotalMaterial()));
    // The maps store plain pointers, so the generators have to be deleted by hand before Clear
    // drops the nodes that lead to them.
    for (GeneratorMap::Node* n = constants_.Begin(); n != GeneratorMap::End(); n = GeneratorMap::Next(n)) {
        delete n->value;
        n->value = nullptr;
    }
    constants_.Clear();
    for (TextureGeneratorMap::Node* n = textures_.Begin(); n != TextureGeneratorMap::End();
         n = TextureGeneratorMap::Next(n)) {
        delete n->value;
        n->value = nullptr;
    }
    textures_.Clear();
    small_.ReportTermination();
    medium_.ReportTermination();
    large_.ReportTermination();
    if (g_GfxConstantManager == this) g_GfxConstantManager = nullptr;
    // Tables bound earlier hold pointers to generators that were just deleted. The changed count
    // makes them bind again, and with no global manager left BindTableParameter gives them null.
    NoteRegistration();
}

// Takes ownership of the generator in every case. Returns 0 on success, or 2 when the map is full;
// the generator has then already been deleted and the caller must not touch it. Passing the
// pointer already held under the name is harmless, because only a different one is deleted.
uint32_t oxGfxConstantManager::RegisterConstantGenerator(oxGfxHashcode name,
                                                         oxGfxConstantGenerator* generator) {
    oxGfxConstantGenerator** slot = constants_.FindOrInsert(name);
    if (!slot) {
        delete generator;  // the map is out of nodes: the manager still owns what it was given
        return 2;
    }
    // A registration under a name already held replaces the generator: the old one is the manager's to
    // delete, or every repeated scene set-up would leak it.
    if (*slot && *slot != generator) delete *slot;
    *slot = generator;
    // Noted after the slot holds the new generator, so a table that reacts to the changed count
    // looks up the replacement and not the old pointer.
    NoteRegistration();
    return 0;
}

// Same ownership rule as for constants: the manager deletes a generator it replaces or cannot
// store, and 2 means the one passed in is gone.
uint32_t oxGfxConstantManager::RegisterTextureGenerator(oxGfxHashcode name,
                                                        oxGfxTextureGenerator* generator) {
    oxGfxTextureGenerator** slot = textures_.FindOrInsert(name);
    if (!slot) {
        delete generator;
        return 2;
    }
    if (*slot && *slot != generator) delete *slot;
    *slot = generator;
    return 0;
}

// Never returns null: an unknown name gets the manager's own null_ generator, so bound constants
// can be applied without a special case. That object is a member, so the pointer is valid only as
// long as the manager.
oxGfxConstantGenerator* oxGfxConstantManager::FindConstantGenerator(oxGfxHashcode name) {
    ++nameLookups_;
    GeneratorMap::Node* n = constants_.Find(name);
    return n == GeneratorMap::End() || !n->value ? &null_ : n->value;
}

// Null is a meaningful answer here: Bind and IsGeneratedSampler take it to mean that the sampler
// belongs to the material.
oxGfxTextureGenerator* oxGfxConstantManager::FindTextureGenerator(oxGfxHashcode name) const {
    TextureGeneratorMap::Node* n = textures_.Find(name);
    return n == TextureGeneratorMap::End() ? nullptr : n->value;
}

// The count picks the source: 0 to 2 from the small pool, 3 and 4 from the medium one, 5 to 8 from
// the large one, 9 and more from the heap. A count of 0 therefore still takes a small array, which
// has to be given back. Returns null when the chosen source has nothing left.
oxGfxTextureBinding* oxGfxConstantManager::AllocTextureBindings(uint32_t count) {
    if (count < 3) return TakeArray(small_);
    if (count < 5) return TakeArray(medium_);
    if (count < 9) return TakeArray(large_);
    auto* block = static_cast<unsigned char*>(
        oxGfxAllocator::Alloc(kHeapHeader + size_t{count} * sizeof(oxGfxTextureBinding)));
    if (!block) return nullptr;
    // The count is kept in front of the bindings so that freeing can walk exactly the bindings
    // that were built. For 10 bindings the block is 16 bytes plus 10 bindings, and the caller gets
    // the address 16 bytes in.
    std::memcpy(block, &count, sizeof(count));
    auto* bindings = reinterpret_cast<oxGfxTextureBinding*>(block + kHeapHeader);
    for (uint32_t i = 0; i < count; ++i)
        new (&bindings[i]) oxGfxTextureBinding{0, kGfxEmptyBindingWord, nullptr};
    return bindings;
}

// Valid only for arrays of 9 or more bindings. Pool arrays have no header, and reading before them
// would yield unrelated memory.
uint32_t oxGfxConstantManager::HeapBindingCount(const oxGfxTextureBinding* bindings) {
    uint32_t count = 0;
    std::memcpy(&count, reinterpret_cast<const unsigned char*>(bindings) - kHeapHeader, sizeof(count));
    return count;
}

// `count` must be the one given to AllocTextureBindings, because it alone decides where the array
// returns to: an array taken for 4 but freed as 2 would land in the wrong pool. Each texture still
// held loses one reference. Null is ignored, so the result of a failed build can be passed in.
void oxGfxConstantManager::FreeTextureBindings(uint32_t count, oxGfxTextureBinding* bindings) {
    if (!bindings) return;
    if (count < 3) return GiveArray(small_, bindings);
    if (count < 5) return GiveArray(medium_, bindings);
    if (count < 9) return GiveArray(large_, bindings);
    const uint32_t stored = HeapBindingCount(bindings);
    for (uint32_t i = 0; i < stored; ++i)
        ReleaseBinding(bindings[i]);
    oxGfxAllocator::Free(reinterpret_cast<unsigned char*>(bindings) - kHeapHeader);
}

void oxGfxConstantManager::SetRenderContext(oxGfxPCDevice* device) {
    s_RenderContext.store(device, std::memory_order_release);
}

// A device set explicitly wins; otherwise the library's device is used. The result is null when
// neither exists.
oxGfxPCDevice* oxGfxConstantManager::RenderContext() {
    if (oxGfxPCDevice* device = s_RenderContext.load(std::memory_order_acquire)) return device;
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;  // the library's own device
}

void oxGfxConstantManager::SetTime(float seconds) {
    s_Time.store(seconds, std::memory_order_relaxed);
}

float oxGfxConstantManager::Time() {
    return s_Time.load(std::memory_order_relaxed);
}

// ---- Bound shader tables -------------------------------------------------------------------------------

bool oxGfxShaderConstants::AddConstant(oxGfxHashcode name, uint32_t firstRegister, uint32_t registerCount) {
    // The generator stays null until Bind runs, and EvaluateConstants skips such entries. Adding
    // after Bind also breaks the name order that Find depends on, so Bind has to follow the last
    // addition.
    return constants_.PushBack({name, registerCount, firstRegister, nullptr});
}

bool oxGfxShaderConstants::AddSampler(oxGfxHashcode name, uint32_t sampler) {
    return samplers_.PushBack({name, sampler, nullptr});
}

// Sorts the constants by name for Find, resolves each to its generator, and splits the samplers
// into generated and material lists. It can be run again, since both lists are rebuilt from
// samplers_. The bindings keep plain pointers, so replacing or deleting a generator makes them
// stale until the next Bind.
void oxGfxShaderConstants::Bind(oxGfxConstantManager& manager) {
    std::sort(constants_.begin(), constants_.end(),
              [](const oxGfxConstantBinding& a, const oxGfxConstantBinding& b) { return a.name < b.name; });
    for (oxGfxConstantBinding& c : constants_)
        c.generator = manager.FindConstantGenerator(c.name);
    generated_.Clear();
    material_.Clear();
    for (const oxGfxSamplerBinding& s : samplers_) {
        if (oxGfxTextureGenerator* g = manager.FindTextureGenerator(s.name))
            generated_.PushBack({s.name, s.sampler, g});
        else
            material_.PushBack({s.name, s.sampler, manager.MaterialTextureGenerator()});
    }
}

// Replaces the constants with those of the record's "Map" array and binds them. The samplers
// already added are kept and bound again. A missing or truncated map gives an empty list, and the
// result is still 0.
uint32_t oxGfxShaderConstants::Read(const oxXMBNode& node, oxGfxConstantManager& manager) {
    constants_.Clear();
    const oxXMBNode map = node.GetChildByName("Map");
    int32_t count = map.IsArray() ? map.GetArraySize() : 0;
    // Checks that the record really holds the whole array before any item is read. An element size
    // of 0 is taken as 1, so that the requested length is never zero: 8 items of size 0 ask for 8
    // bytes.
    if (count > 0 && !map.GetDataBytes(size_t(count) * std::max<uint32_t>(map.GetValueSize(), 1))) count = 0;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = map.GetArrayItem(i);
        const oxXMBNode name = item.GetChildByName("Name");
        const char* text = name.GetType() == kXmbString ? reinterpret_cast<const char*>(name.GetData()) : "";
        AddConstant(oxGfxHashcode::FromString(text ? text : ""), item.GetChildByName("Register").GetUInt16(),
                    item.GetChildByName("Count").GetUInt16());
    }
    Bind(manager);
    return 0;
}

// Binary search that works only on the order made by Bind. lower_bound stops at the first name not
// less than the key, which may be a different name, hence the equality test. Returns null when the
// name is absent.
const oxGfxConstantBinding* oxGfxShaderConstants::Find(oxGfxHashcode name) const {
    const auto* at = std::lower_bound(
        constants_.begin(), constants_.end(), name,
        [](const oxGfxConstantBinding& c, const oxGfxHashcode& key) { return c.name < key; });
    return at != constants_.end() && at->name == name ? at : nullptr;
}

// Each generator writes into one scratch buffer of 256 registers with 4 floats each, which is
// uploaded before the next generator overwrites it.
void oxGfxShaderConstants::EvaluateConstants(oxGfxPCCachedDevice& device, bool pixel,
                                             const oxGfxDrawContext& context) const {
    alignas(16) float scratch[kScratchRegisters * 4];
    for (const oxGfxConstantBinding& c : constants_) {
        if (!c.generator || c.registerCount == 0) continue;
        // Both values go in and come back: the generator is offered the range from 0 up to the
        // constant's size, capped at the scratch buffer, and may change either one.
        uint32_t first = 0;
        uint32_t count = std::min(c.registerCount, kScratchRegisters);
        c.generator->Apply(scratch, context, &first, &count);
        // Also protects the subtraction below: with 2 registers and a first of 3, the unsigned
        // difference would wrap to a huge count.
        if (first >= c.registerCount) continue;
        // Keeps the upload inside the constant's own registers. For a constant of 4 registers at
        // 10, a generator answering first 1 and count 4 gets 3 registers uploaded, 11 to 13, taken
        // from the start of the scratch buffer.
        const uint32_t upload = std::min(count, c.registerCount - first);
        if (upload == 0) continue;
        if (pixel)
            device.SetPixelShaderConstants(c.firstRegister + first, scratch, upload);
        else
            device.SetVertexShaderConstants(c.firstRegister + first, scratch, upload);
    }
}

namespace {
void BindSampler(oxGfxPCDevice& device, uint32_t sampler, compat::gfx::IBaseTexture* texture, uint32_t word,
                 compat::gfx::IBaseTexture* defaultTexture) {
    if (oxGfxPCCachedDevice* cache = device.Cache())
        cache->SetTextureCached(sampler, texture ? texture : defaultTexture);
    device.ApplySamplerWord(sampler, word);
}
}  // namespace

void oxGfxShaderConstants::EvaluateGeneratedSamplers(oxGfxPCDevice& device, const oxGfxDrawContext& context,
                                                     compat::gfx::IBaseTexture* defaultTexture) const {
    for (const oxGfxSamplerBinding& s : generated_) {
        // Reset for every sampler, so a generator that leaves its outputs untouched gives the
        // default texture and not the previous sampler's.
        compat::gfx::IBaseTexture* texture = nullptr;
        uint32_t word = kGfxEmptyBindingWord;
        s.generator->GetTexture(s.name, context, texture, word);
        BindSampler(device, s.sampler, texture, word, defaultTexture);
    }
}

void oxGfxShaderConstants::EvaluateMaterialSamplers(oxGfxPCDevice& device, const oxGfxDrawContext& context,
                                                    compat::gfx::IBaseTexture* defaultTexture) const {
    for (const oxGfxSamplerBinding& s : material_) {
        compat::gfx::IBaseTexture* texture = nullptr;
        uint32_t word = kGfxEmptyBindingWord;
        s.generator->GetTexture(s.name, context, texture, word);  // a draw without material gets the default
        BindSampler(device, s.sampler, texture, word, defaultTexture);
    }
}

// Returns 1 before touching the device when either shader or the cache is missing. The pixel
// shader's material samplers are not evaluated here: they must arrive as `materialBindings`, built
// beforehand. Those are applied last, so they win over a generated sampler on the same stage.
uint32_t ApplyShaderConstants(oxGfxPCDevice& device, const oxGfxShaderConstants* vertex,
                              const oxGfxShaderConstants* pixel, const oxGfxDrawContext& context,
                              const oxGfxTextureBinding* materialBindings, uint32_t materialBindingCount) {
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!vertex || !pixel || !cache) return 1;
    compat::gfx::IBaseTexture* defaultTexture = nullptr;
    if (g_GfxTextureManager && g_GfxTextureManager->MissingTexture())
        defaultTexture = g_GfxTextureManager->MissingTexture()->DeviceTexture();
    vertex->EvaluateConstants(*cache, false, context);
    vertex->EvaluateMaterialSamplers(device, context, defaultTexture);
    vertex->EvaluateGeneratedSamplers(device, context, defaultTexture);
    pixel->EvaluateConstants(*cache, true, context);
    pixel->EvaluateGeneratedSamplers(device, context, defaultTexture);
    ApplyTextureBindings(device, materialBindings, materialBindingCount);
    return 0;
}

void ApplyTextureBindings(oxGfxPCDevice& device, const oxGfxTextureBinding* bindings, uint32_t count) {
    // With nothing to bind, the stages keep whatever was set on them before.
    if (!bindings || count == 0) return;
    compat::gfx::IBaseTexture* defaultTexture = nullptr;
    if (g_GfxTextureManager && g_GfxTextureManager->MissingTexture())
        defaultTexture = g_GfxTextureManager->MissingTexture()->DeviceTexture();
    for (uint32_t i = 0; i < count; ++i) {
        const oxGfxTextureBinding& b = bindings[i];
        BindSampler(device, b.stage, b.texture ? b.texture->DeviceTexture() : nullptr, b.samplerWord,
                    defaultTexture);
    }
}

oxGfxTextureBinding* BuildMaterialTextureBindings(oxGfxConstantManager& manager,
                                                  const oxGfxSamplerTable* samplers,
                                                  const oxGfxMaterial& material, oxGfxTextureBinding* old,
                                                  uint32_t oldCount, oxGfxPCTexture* defaultTexture,
                                                  uint32_t* count) {
    // The old array is freed first, even if the new allocation then fails, so the caller must
    // replace its pointer with the result in every case.
    manager.FreeTextureBindings(oldCount, old);
    *count = 0;
    const uint32_t materialSamplers = samplers ? static_cast<uint32_t>(samplers->Material().size()) : 0u;
    // A null table or one without material samplers asks for 0 bindings and still gets a small
    // array, to be freed later with a count of 0. On failure `*count` remains 0 and the result is
    // null.
    oxGfxTextureBinding* bindings = manager.AllocTextureBindings(materialSamplers);
    if (!bindings) return nullptr;
    *count = materialSamplers;
    uint32_t i = 0;
    for (size_t k = 0; k < materialSamplers; ++k) {
        const oxGfxSamplerTable::Entry& e = samplers->Material()[k];
        oxGfxTextureBinding& b = bindings[i++];
        b.stage = e.stage;
        oxGfxTextureMap::Node* n = material.textures.Find(e.name);
        const bool found = n != oxGfxTextureMap::End();
        b.samplerWord = found ? n->value.samplerWord : kGfxEmptyBindingWord;
        // A missing entry and an entry without a texture both fall back to the default texture,
        // but the second keeps the material's sampler word.
        b.texture = found && n->value.texture ? n->value.texture : defaultTexture;
        // Each binding owns one reference, the shared default included, so the textures outlive a
        // change to the material. FreeTextureBindings gives them back.
        if (b.texture) b.texture->AddRef();
    }
    return bindings;
}

// Variant for shaders bound through oxGfxShaderConstants; Bind must have run, since it fills the
// material sampler list. No count is returned, so the caller has to free the array with the
// MaterialSamplers() count it had at this call.
oxGfxTextureBinding* BuildMaterialTextureBindings(oxGfxConstantManager& manager,
                                                  const oxGfxShaderConstants& pixel,
                                                  const oxGfxMaterial& material, oxGfxTextureBinding* old,
                                                  uint32_t oldCount, oxGfxPCTexture* defaultTexture) {
    manager.FreeTextureBindings(oldCount, old);
    const uint32_t count = pixel.MaterialSamplers().Count();
    oxGfxTextureBinding* bindings = manager.AllocTextureBindings(count);
    if (!bindings) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const oxGfxSamplerBinding& s = pixel.MaterialSamplers()[i];
        oxGfxTextureBinding& b = bindings[i];
        b.stage = s.sampler;
        oxGfxTextureMap::Node* n = material.textures.Find(s.name);
        const bool found = n != oxGfxTextureMap::End();
        b.samplerWord = found ? n->value.samplerWord : kGfxEmptyBindingWord;
        b.texture = found && n->value.texture ? n->value.texture : defaultTexture;
        if (b.texture) b.texture->AddRef();
    }
    return bindings;
}

// ---- Registration --------------------------------------------------------------------------------------

namespace {
// The shader tables' hooks: a constant is bound to the generator registered under its name (the null one
// when none is) once per registration change, and the bound generator runs at each draw.
oxGfxConstantGenerator* BindTableParameter(oxGfxHashcode name) {
    oxGfxConstantManager* manager = g_GfxConstantManager;
    // Null only when no manager exists; an unknown name still gets the null generator.
    return manager ? manager->FindConstantGenerator(name) : nullptr;
}

void ApplyTableParameter(oxGfxConstantGenerator* generator, const oxGfxDrawContext* context, float* dest,
                         uint32_t* first, uint32_t* count) {
    // Generators take the context by reference, so a draw without one is given a shared
    // default-constructed context. `generator` itself is used unchecked and must not be null.
    static const oxGfxDrawContext kEmpty{};
    generator->Apply(dest, context ? *context : kEmpty, first, count);
}

uint32_t TableRegistrations() {
    // The acquire load pairs with the increments in NoteRegistration: whoever sees a new count
    // also sees the map change made before it.
    return s_Registrations.load(std::memory_order_acquire);
}

bool IsGeneratedSampler(oxGfxHashcode name) {
    const oxGfxConstantManager* manager = g_GfxConstantManager;
    return manager && manager->FindTextureGenerator(name);
}
}  // namespace

// Must run before a manager is created through the factory or a shader table binds through the
// hooks.
void oxGfxRegisterShaderLibrary() {
    g_GfxConstantManagerFactory = &CreateConstantManager;
    g_GfxConstantTableHooks.bind = &BindTableParameter;
    g_GfxConstantTableHooks.apply = &ApplyTableParameter;
    g_GfxConstantTableHooks.generation = &TableRegistrations;
    g_GfxConstantTableHooks.generatedSampler = &IsGeneratedSampler;
}

// Clears the factory, the hooks and the explicit device, after which RenderContext falls back to
// the library's device. An existing manager is not deleted here.
void oxGfxUnregisterShaderLibrary() {
    g_GfxConstantManagerFactory = nullptr;
    g_GfxConstantTableHooks = {};
    oxGfxConstantManager::SetRenderContext(nullptr);
}
