// Texture entries: one texture bound to one sampler of a shader with the packed sampler word it is read
// with, their bank record ("oxGfxTextureEntry"), and the binding tables the pipelines build from a
// shader's sampler list and a material's textures, with the missing texture for samplers a material has
// no texture for.
//
// Sampler word: bits 0-2 minification, 3-5 magnification, 6-8 mip filter (0 none, 1 point, 2 linear,
// 3 anisotropic, 4 pyramidal quad, 5 gaussian quad), 9-11, 12-14, 15-17 addressing in u, v, w (0 wrap,
// 1 mirror, 2 clamp, 3 border, 4 mirror once), 18-21 maximum anisotropy minus one, 22-31 signed mip bias
// in half steps. It is the device wrapper's own per-sampler word, so it reaches the device unchanged.
#pragma once

#include <cstdint>

#include "engine/platform/containers/tree.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/records/hashcode.h"

class oxGfxPCTexture;
class oxGfxPCDevice;
class oxGfxTypeInstance;

inline constexpr uint32_t kGfxDefaultSamplerWord = 0x49;  // point filters, wrap everywhere

struct oxGfxTextureEntry {
    uint32_t samplerWord = kGfxDefaultSamplerWord;
    oxGfxPCTexture* texture = nullptr;  // one reference held while set

    // Registers the record type once. 0.
    static uint32_t DeclareType();
    // Fills the entry from a record: the sampler fields replace their bits of the word, the "Texture"
    // hash is resolved in the owner's bank (an unknown name gets the default texture of that name). 0 when
    // the entry ends with a texture, 1 when the name belongs to a resource of another type.
    static uint32_t Load(const oxXMBNode& node, oxGfxTextureEntry& entry, oxGfxHashcode bank);
    // A new record of the entry under the sampler's name hash (the null hash for an entry without
    // texture).
    static oxGfxTypeInstance* Write(const oxGfxTextureEntry& entry, oxGfxHashcode sampler);
};

struct oxGfxResourceHandle {
    // Drops the entry's texture (destroyed at a count of 0) and clears it.
    static void Release(oxGfxTextureEntry& entry);
    // Holds the new texture and drops the old one; the word is left as it is.
    static void Assign(oxGfxTextureEntry& entry, oxGfxPCTexture* texture);
};

// A material's textures by sampler name hash.
using oxGfxTextureMap = oxTree<oxMapTraits<oxGfxHashcode, oxGfxTextureEntry>>;

// One sampler of a shader.
struct oxGfxSamplerUse {
    oxGfxHashcode name;
    uint32_t stage = 0;  // 0..15 pixel samplers, 257..260 vertex-texture samplers
    uint32_t extra = 0;
};

struct oxGfxTextureBinding {
    uint32_t stage = 0;
    uint32_t samplerWord = 0;
    oxGfxPCTexture* texture = nullptr;  // one reference held
};

// The bindings of a shader with a material; rebuilt whole, released with its entries' references.
struct oxGfxTextureBindingTable {
    oxGfxTextureBinding* entries = nullptr;
    uint32_t count = 0;

    oxGfxTextureBindingTable() = default;
    ~oxGfxTextureBindingTable() { Clear(); }
    oxGfxTextureBindingTable(const oxGfxTextureBindingTable&) = delete;
    oxGfxTextureBindingTable& operator=(const oxGfxTextureBindingTable&) = delete;
    void Clear();
};

// One entry per sampler: the material's texture and word, or the missing texture with word 0x49.
void BuildTextureBindings(const oxGfxSamplerUse* samplers, uint32_t count, const oxGfxTextureMap* textures,
                          oxGfxTextureBindingTable& table);
// Binds each entry's texture on its stage (through the device's texture cache) and applies its word.
void BindTextures(const oxGfxTextureBindingTable& table, oxGfxPCDevice& device);
