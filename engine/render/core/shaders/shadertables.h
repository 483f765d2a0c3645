// The tables a shader object keeps so that every draw can upload parameters by name: a constant table
// (parameter name hash -> first float4 or int4 register and register count) and a sampler table (name hash
// -> sampler stage). They are read from the constant-table comment block ("CTAB") of the shader's Shader
// Model 3 token stream by our own reader, which trusts nothing in the block: every offset, count and name
// is checked against the block's bounds before it is used.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/fourcc.h"
#include "engine/render/core/records/hashcode.h"

class oxGfxPCCachedDevice;
struct oxGfxDrawContext;       // defined by the shader library, which owns the parameter generators
class oxGfxConstantGenerator;  // likewise

// One constant as the "CTAB" block describes it. `name` points into the token stream.
struct oxGfxCtabConstant {
    enum RegisterSet : uint16_t { kBoolSet = 0, kInt4Set = 1, kFloat4Set = 2, kSamplerSet = 3 };
    // Parameter types of samplers.
    enum Type : uint16_t {
        kSamplerAny = 10,
        kSampler1D = 11,
        kSampler2D = 12,
        kSampler3D = 13,
        kSamplerCube = 14
    };

    const char* name = nullptr;
    uint16_t registerSet = 0;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 0;
    uint16_t parameterClass = 0;
    uint16_t parameterType = 0;
};

// Finds and reads the "CTAB" comment block of a token stream.
class oxGfxCtabReader {
  public:
    enum class Status { kNone, kReady, kDamaged };

    // Looks for the block among the stream's comments (within `count` words). kNone without one; kDamaged
    // when the block's header or its constant array does not lie inside it.
    Status Open(const uint32_t* tokens, uint32_t count);
    uint32_t ConstantCount() const { return constantCount_; }
    // The description of constant `index`; false when it cannot be read (its name or type lies outside
    // the block, or the name does not end inside it).
    bool Constant(uint32_t index, oxGfxCtabConstant* out) const;

  private:
    const uint8_t* block_ = nullptr;  // the data after the "CTAB" code
    uint32_t size_ = 0;
    uint32_t constantCount_ = 0;
    uint32_t constantInfo_ = 0;
};

// A shader's float and integer constants ("CSTP" for a vertex shader's table, "CSTV" for a pixel shader's).
class oxGfxConstantTable {
  public:
    static constexpr uint32_t kVertexTag = MemoryOrderFourCC("CSTP");
    static constexpr uint32_t kPixelTag = MemoryOrderFourCC("CSTV");
    enum Kind : uint8_t { kFloat = 0, kInteger = 1 };
    struct Entry {
        oxGfxHashcode name;
        uint16_t firstRegister = 0;
        uint16_t registerCount = 0;
        uint8_t kind = kFloat;
    };

    explicit oxGfxConstantTable(uint32_t tag) : tag_(tag) {}
    uint32_t Tag() const { return tag_; }
    bool AddEntry(const Entry& entry);
    // Sorts the entries by name for look-up.
    void Finalize();
    // Null when absent (after Finalize).
    const Entry* Find(oxGfxHashcode name) const;
    const std::vector<Entry>& Entries() const { return entries_; }

    // Runs the generator bound to every float entry, in the table's order, for a draw (null: an empty
    // draw, with no material and no instance) and copies the registers it writes into the cache's vertex
    // (pixel) constant shadow, which reaches the device at the next flush. The entries are bound to their
    // generators by name once, at the first draw, and again only after a generator was registered since
    // (a registration may replace the generator a table holds); a draw looks nothing up by name. Nothing
    // is uploaded while the shader library has not installed its hooks, nor for integer entries
    // (parameters are float4 values).
    void ApplyVertex(oxGfxPCCachedDevice& cache, const oxGfxDrawContext* context) const;
    void ApplyPixel(oxGfxPCCachedDevice& cache, const oxGfxDrawContext* context) const;
    // ApplyPixel for a pixel shader's table, ApplyVertex otherwise.
    void Apply(oxGfxPCCachedDevice& cache, const oxGfxDrawContext* context) const;

    // The generator bound to entry i at the last draw (null before the first, and for integer entries).
    oxGfxConstantGenerator* BoundGenerator(size_t i) const { return i < bound_.size() ? bound_[i] : nullptr; }
    // How often the entries were bound to their generators.
    uint32_t Bindings() const { return bindings_; }
    // Over every table of the run: the draws that ran a table and the bindings they made.
    static uint64_t TotalDraws();
    static uint64_t TotalBindings();

    void AddUse() { ++uses_; }
    // Drops one use and deletes the table at none.
    static void ReleaseUse(oxGfxConstantTable*& table);
    uint32_t Uses() const { return uses_; }

  private:
    void ApplyTo(oxGfxPCCachedDevice& cache, bool pixel, const oxGfxDrawContext* context) const;
    void Bind(uint32_t generation) const;

    uint32_t tag_;
    uint32_t uses_ = 0;
    std::vector<Entry> entries_;
    // The draw-time side, filled by the render thread at the first draw after each registration change.
    mutable std::vector<oxGfxConstantGenerator*> bound_;
    mutable uint32_t boundGeneration_ = 0;  // the registrations' generation bound_ holds; 0: never bound
    mutable uint32_t bindings_ = 0;
};

// How a named parameter becomes register values. The generators live in the shader library, which
// installs the hooks at its registration and removes them at its end.
struct oxGfxConstantTableHooks {
    // The generator registered under the name (the null generator when none); null without a manager.
    oxGfxConstantGenerator* (*bind)(oxGfxHashcode name) = nullptr;
    // Runs a bound generator for the draw: writes its float4 registers into dest (room for *count
    // registers), dest[0] being register *first of the constant; may move *first, and leaves in *count
    // the number written (0 for none).
    void (*apply)(oxGfxConstantGenerator* generator, const oxGfxDrawContext* context, float* dest,
                  uint32_t* first, uint32_t* count) = nullptr;
    // The registrations' generation: never 0, and changed by every registration and by a new manager.
    uint32_t (*generation)() = nullptr;
    // Whether a texture generator is registered under the sampler's name.
    bool (*generatedSampler)(oxGfxHashcode name) = nullptr;
};
extern oxGfxConstantTableHooks g_GfxConstantTableHooks;

// A shader's samplers in two tables sorted by name: the generated ones, whose names have a texture
// generator registered when the shader is built (the pass's targets, the shadow map, the frame buffer), and
// the material ones, served from the draw's material.
class oxGfxSamplerTable {
  public:
    struct Entry {
        oxGfxHashcode name;
        uint32_t stage = 0;
    };

    bool AddEntry(const Entry& entry);
    // Splits the samplers added into the two tables and sorts each by name.
    void Finalize();
    // The sampler of that name from the generated table, else from the material table; EmptyBinding() when
    // neither holds it (callers compare the address).
    const Entry* FindSampler(oxGfxHashcode name) const;
    static const Entry* EmptyBinding();
    const std::vector<Entry>& Generated() const { return generated_; }
    const std::vector<Entry>& Material() const { return material_; }
    size_t Count() const { return generated_.size() + material_.size(); }
    // Every sampler: the generated ones, then the material ones.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const Entry& entry : generated_)
            visit(entry);
        for (const Entry& entry : material_)
            visit(entry);
    }
    // Over every table finalized in the run: the samplers put in each table.
    static uint64_t TotalGenerated();
    static uint64_t TotalMaterial();

    void AddUse() { ++uses_; }
    static void ReleaseUse(oxGfxSamplerTable*& table);
    uint32_t Uses() const { return uses_; }

  private:
    uint32_t uses_ = 0;
    std::vector<Entry> generated_;
    std::vector<Entry> material_;  // every sampler added, until Finalize splits them
};

// The first vertex-texture sampler: a vertex shader's sampler at register r is stage 257 + r.
inline constexpr uint32_t kGfxVertexSamplerBase = 257;

// Builds a shader's two tables from its token stream, replacing the ones it had (each new table counts
// one use). Constants of a name with an alias are entered under the alias's hash. Boolean constants are
// passed over silently; constants of other kinds (and samplers other than 1-D, 2-D, 3-D and cube) with a
// level-1 message. 0 on success (also without a constant table: the tables are then empty); 1 when a
// constant's description cannot be read (level-2 message; the constants read so far stay).
uint32_t oxGfxBuildShaderTables(bool vertexShader, const uint32_t* tokens, uint32_t count,
                                oxGfxConstantTable*& constants, oxGfxSamplerTable*& samplers);
