/*
 * Keeps altered copies of source materials in a map, so particles sharing a source share one copy.
 * Acquire finds or makes a copy and counts the use, and Age takes uses away again. A copy whose
 * count reaches zero stays available until a purge or a bank drop removes it. Each entry holds a
 * pooled material and one use of a merged option set, and all removals go through Destroy to give
 * both back.
 */
#include "engine/render/pipelines/fire/firematerials.h"

#include <cmath>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/shaders/specmanager.h"

namespace {

constexpr uint32_t kDepthWriteBit = 1u << 17;
constexpr uint32_t kCopyStateBit = 1u << 1;

const oxGfxHashcode& BiasName() {
    static const oxGfxHashcode name = oxGfxHashcode::FromString("MipmapBias");
    return name;
}

// Without a registry this gives 0, which the readers and writers below take as no option and pass
// over.
uint64_t UserTypeOption(uint32_t index) {
    return g_GfxSpecKeyRegistry ? g_GfxSpecKeyRegistry->IndexedHash(0, index).value : 0;
}

uint32_t SpecValue(uint64_t spec, uint64_t option) {
    return g_GfxSpecManager && option ? g_GfxSpecManager->GetSpecValue(spec, option) : 0;
}

// The source's options with the set's options written over them; a new use of the result.
uint64_t MergeSpecs(uint64_t source, uint64_t set) {
    // A source with A = 1, B = 2 and a set with B = 3, C = 4 merge to A = 1, B = 3, C = 4. The
    // added use belongs to the result, apart from the one the source holds.
    uint64_t merged = source;
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    if (!specs) return 0;
    if (merged) specs->AddRefSpec(merged);
    if (const oxGfxGenericSpecManager::SpecTuple* tuple = set ? specs->Find(set) : nullptr;
        tuple && tuple->header) {
        // A copy of the entries: setting values may move the set's own tuple.
        std::vector<oxGfxSpecEntry> entries(tuple->header->entries,
                                            tuple->header->entries + tuple->header->count);
        for (const oxGfxSpecEntry& entry : entries)
            specs->SetSpecValue(merged, entry.Hash(), entry.value);
    }
    return merged;
}

}  // namespace

// A bias of -15 becomes -30 half steps, stored in ten bits as two's complement 994. Truncation
// goes towards zero, so 1.3 is stored as 2 half steps, a bias of 1.
uint32_t oxGfxFireMaterialMap::BiasedSamplerWord(uint32_t word, float bias) {
    if (!(bias >= kMinBias)) bias = kMinBias;  // NaN takes the lower bound
    if (bias >= 16.0f) bias = kMaxBias;
    const int32_t halfSteps = static_cast<int32_t>(std::trunc(bias * 2.0f));
    return (word & 0x3FFFFFu) | ((static_cast<uint32_t>(halfSteps) & 0x3FFu) << 22);
}

// An existing copy is returned as it stands: setSpec and cheapest take effect only when the copy
// is made.
oxGfxFireMaterialKey oxGfxFireMaterialMap::Acquire(const oxGfxMaterial& source, uint64_t setSpec,
                                                   bool cheapest) {
    const oxGfxFireMaterialKey key{source.Name().value, source.Context().value};
    if (auto it = entries_.find(key); it != entries_.end()) {
        ++it->second.useCount;
        return key;
    }
    // Unused copies are purged only when room is needed. With the default capacity of 0 the result
    // is always the empty key, so the capacity has to be set first.
    if (Count() >= capacity) PurgeUnused();
    if (Count() >= capacity) return {};
    oxGfxMaterial* copy = oxGfxMaterialPool::Acquire();
    if (!copy) return {};
    copy->CopyFrom(&source);
    copy->SetStateBits(kCopyStateBit);
    copy->AddRef();

    float bias = kDefaultBias;
    float read = 0.0f;
    // Both conditions must hold for the source's own bias to be used; otherwise the default stays.
    if (GetShaderParamFloat(source.statics, BiasName(), &read) == 0 &&
        SpecValue(source.spec, UserTypeOption(8)) != 1)
        bias = read;
    for (auto* node = copy->textures.Begin(); node != oxGfxTextureMap::End();
         node = oxGfxTextureMap::Next(node))
        node->value.samplerWord = BiasedSamplerWord(node->value.samplerWord, bias);
    // Only the copy loses its depth write; the source keeps its flags.
    copy->flags &= ~kDepthWriteBit;
    copy->SetStateBits(kCopyStateBit);

    uint64_t spec = MergeSpecs(source.spec, setSpec);
    // An empty option set is left alone: it has nothing to remove.
    auto set = [&spec](uint64_t option, uint32_t value) {
        if (g_GfxSpecManager && option && (spec || value))
            g_GfxSpecManager->SetSpecValue(spec, option, value);
    };
    set(UserTypeOption(8), SpecValue(setSpec, UserTypeOption(8)));
    if (cheapest) {
        set(UserTypeOption(6), 0);
        set(UserTypeOption(7), 0);
    }
    // The entry takes over the spec's use. It starts with one count, so a single Age without
    // another Acquire makes it purgeable.
    entries_.emplace(key, oxGfxFireMaterial{copy, spec, 1});
    return key;
}

const oxGfxFireMaterial* oxGfxFireMaterialMap::Find(const oxGfxFireMaterialKey& key) const {
    if (key.name == kGfxNullHashcode.value) return nullptr;
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

oxGfxMaterial* oxGfxFireMaterialMap::FindMaterial(const oxGfxFireMaterialKey& key) const {
    const oxGfxFireMaterial* entry = Find(key);
    return entry ? entry->material : nullptr;
}

// Points into the map's entry: other insertions leave it valid, but removing this entry does not.
// A value written through it is the one Destroy later releases.
uint64_t* oxGfxFireMaterialMap::FindSpec(const oxGfxFireMaterialKey& key) {
    if (key.name == kGfxNullHashcode.value) return nullptr;
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.spec;
}

// A copy acquired three times needs three calls to become unused; nothing is removed here.
void oxGfxFireMaterialMap::Age() {
    for (auto& [key, entry] : entries_)
        entry.useCount = entry.useCount > 0 ? entry.useCount - 1 : 0;
}

// The entry itself stays in the map, so the caller has to erase it afterwards.
void oxGfxFireMaterialMap::Destroy(oxGfxFireMaterial& entry) {
    if (entry.material) oxGfxMaterialPool::Release(entry.material);
    entry.material = nullptr;
    ReleaseSpecKey(entry.spec);
}

void oxGfxFireMaterialMap::PurgeUnused() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.useCount < 1) {
            Destroy(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

// Entries of the bank go even while in use; keys still held for them then find nothing.
void oxGfxFireMaterialMap::DropBank(uint64_t bank) {
    if (bank == kGfxNullHashcode.value) {
        Clear();
        return;
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->first.bank == bank || it->second.useCount < 1) {
            it->second.useCount = 0;
            Destroy(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

// Removes copies in use as well, and also runs from the destructor.
void oxGfxFireMaterialMap::Clear() {
    for (auto& [key, entry] : entries_)
        Destroy(entry);
    entries_.clear();
}

// The block must come from new[]. The destructors run by delete[] clear again, which does nothing
// on an empty map.
void DestroyFireMaterialArray(oxGfxFireMaterialMap* maps, uint32_t n) {
    if (!maps) return;
    for (uint32_t i = 0; i < n; ++i)
        maps[i].Clear();
    delete[] maps;
}
