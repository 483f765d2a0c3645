/*
 * Converts texture entries between bank records and a packed sampler word plus a held texture, and
 * builds and binds the per-stage tables a draw uses. Load fills an entry from a record and Write
 * makes a record from one, both through the same bit table. BuildTextureBindings matches a
 * shader's samplers by name against a map of entries, and BindTextures sends the result to the
 * device. Entries and tables each own a reference to their textures, taken with Hold and given
 * back with Drop.
 */
#include "engine/render/core/textures/textureentry.h"

#include <mutex>

#include "engine/platform/memory/gfxobject.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"

namespace {

// The order matters: kBits and Load address these fields by index, so a field moved or inserted
// here needs the indices changed there too.
constexpr oxGfxRecordField kEntryFields[] = {
    {"Texture", kGfxTypeUInt64},         {"Sampler", kGfxTypeUInt64},   {"SamplerOffset", kGfxTypeUInt32},
    {"TileU", kGfxTypeUInt32},           {"TileV", kGfxTypeUInt32},     {"TileW", kGfxTypeUInt32},
    {"MinFilter", kGfxTypeUInt32},       {"MagFilter", kGfxTypeUInt32}, {"MipFilter", kGfxTypeUInt32},
    {"AnisotropicMode", kGfxTypeUInt32},
};
oxGfxRecordKind s_EntryKind("oxGfxTextureEntry", kEntryFields);

// Field i of the table: its shift and width in the word.
struct BitField {
    uint32_t field;
    uint32_t shift;
    uint32_t width;
};
// The seven fields fill bits 0 to 21 without overlap. TileV, field 4, with value 3 is stored as 3
// << 12 = 0x3000 under the mask 0x7000.
constexpr BitField kBits[] = {{3, 9, 3}, {4, 12, 3}, {5, 15, 3}, {6, 0, 3}, {7, 3, 3}, {8, 6, 3}, {9, 18, 4}};

void Hold(oxGfxPCTexture* texture) {
    if (texture) texture->AddRef();
}

// Clears the caller's pointer before the release, so it never refers to a texture that may be
// gone.
void Drop(oxGfxPCTexture*& texture) {
    oxGfxPCTexture* old = texture;
    texture = nullptr;
    if (old) ReleaseGfxResource(old);
}

}  // namespace

uint32_t oxGfxTextureEntry::DeclareType() {
    s_EntryKind.RegisterType();
    return 0;
}

uint32_t oxGfxTextureEntry::Load(const oxXMBNode& node, oxGfxTextureEntry& entry, oxGfxHashcode bank) {
    oxGfxRecordReader record(node, s_EntryKind);
    for (const BitField& bits : kBits) {
        const uint32_t mask = ((1u << bits.width) - 1) << bits.shift;
        // Bits outside the field keep their value, and a value too wide is cut: 9 in a three-bit
        // field becomes 1.
        entry.samplerWord = (entry.samplerWord & ~mask) | ((record.UInt32(bits.field) << bits.shift) & mask);
    }
    const oxGfxHashcode name(record.UInt64(0));
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return 1;
    // Held until the return, so the lookup and the entry's own reference happen under one lock.
    std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
    oxGfxResource* found = manager->FindOrCreateDefault(name, oxGfxPCTexture::kType, bank);
    if (!found || !found->IsA(oxGfxPCTexture::kType)) return 1;
    oxGfxResourceHandle::Assign(entry, static_cast<oxGfxPCTexture*>(found));
    return 0;
}

oxGfxTypeInstance* oxGfxTextureEntry::Write(const oxGfxTextureEntry& entry, oxGfxHashcode sampler) {
    DeclareType();
    oxGfxTypeInstance* record = s_EntryKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt64("Texture", entry.texture ? entry.texture->Name().value : oxGfxHashcode{}.value);
    record->SetUInt64("Sampler", sampler.value);
    for (const BitField& bits : kBits)
        record->SetUInt32(kEntryFields[bits.field].name,
                          (entry.samplerWord >> bits.shift) & ((1u << bits.width) - 1));
    return record;
}

void oxGfxResourceHandle::Release(oxGfxTextureEntry& entry) {
    Drop(entry.texture);
}

void oxGfxResourceHandle::Assign(oxGfxTextureEntry& entry, oxGfxPCTexture* texture) {
    if (texture == entry.texture) return;
    // The new texture is held before the old one is released, and null is accepted, leaving the
    // entry empty.
    Hold(texture);
    Drop(entry.texture);
    entry.texture = texture;
}

void oxGfxTextureBindingTable::Clear() {
    for (uint32_t i = 0; entries && i < count; ++i)
        Drop(entries[i].texture);
    oxGfxAllocator::Free(entries);
    entries = nullptr;
    count = 0;
}

void BuildTextureBindings(const oxGfxSamplerUse* samplers, uint32_t count, const oxGfxTextureMap* textures,
                          oxGfxTextureBindingTable& table) {
    // The old references go first, so every early return below leaves an empty table.
    table.Clear();
    if (count == 0 || !samplers) return;
    auto* entries =
        static_cast<oxGfxTextureBinding*>(oxGfxAllocator::Alloc(sizeof(oxGfxTextureBinding) * count));
    if (!entries) return;
    oxGfxPCTexture* missing = g_GfxTextureManager ? g_GfxTextureManager->MissingTexture() : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = kGfxDefaultSamplerWord;
        oxGfxPCTexture* texture = nullptr;
        if (textures) {
            if (auto* node = textures->Find(samplers[i].name); node != oxGfxTextureMap::End()) {
                word = node->value.samplerWord;
                texture = node->value.texture;
            }
        }
        // A sampler without an entry, or whose entry has no texture, gets the missing texture; in
        // the second case the entry's sampler word still applies.
        if (!texture) texture = missing;
        Hold(texture);
        entries[i] = {samplers[i].stage, word, texture};
    }
    table.entries = entries;
    table.count = count;
}

void BindTextures(const oxGfxTextureBindingTable& table, oxGfxPCDevice& device) {
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!cache) return;
    for (uint32_t i = 0; i < table.count; ++i) {
        const oxGfxTextureBinding& entry = table.entries[i];
        // The device texture is looked up at each bind, not stored in the table, so one made again
        // after a device reset is picked up.
        cache->SetTextureCached(entry.stage, entry.texture ? entry.texture->DeviceTexture() : nullptr);
        device.ApplySamplerWord(entry.stage, entry.samplerWord);
    }
}
