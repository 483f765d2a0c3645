/*
 * Turns a shader's token stream into two name-sorted look-up tables and, at draw time, feeds the
 * constant table's float entries to the device cache. oxGfxBuildShaderTables drives the first
 * half: the reader finds and checks the constant block, each description is hashed by name and
 * added to a table, and Finalize sorts the result. Look-ups rely on that sort, so they are valid
 * only after Finalize. The second half is ApplyTo, which binds entries to generators through the
 * global hooks and rebinds when the hooks' generation changes. Names are hashed while the tables
 * are built, so the tables keep no pointer into the token stream.
 */
#include "engine/render/core/shaders/shadertables.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/shaders/shadermanager.h"

namespace {

// Run-wide statistics. Relaxed ordering is enough because no other data is published through them.
std::atomic<uint64_t> s_TableDraws{0};
std::atomic<uint64_t> s_TableBindings{0};
std::atomic<uint64_t> s_GeneratedSamplers{0};
std::atomic<uint64_t> s_MaterialSamplers{0};

constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kEndToken = 0x0000FFFF;
constexpr uint32_t kCtabCode = MemoryOrderFourCC("CTAB");
// Sizes of the records in the block. The offsets stored in the block count from the byte after the
// "CTAB" code, which is where block_ points.
constexpr uint32_t kCtabHeaderBytes = 28;
constexpr uint32_t kCtabConstantBytes = 20;
constexpr uint32_t kCtabTypeBytes = 16;

// Copies the bytes instead of casting the pointer, because offsets taken from the block may not be
// aligned for the type.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Whether [offset, offset + bytes) lies inside a block of `size` bytes.
bool InsideBlock(uint32_t size, uint32_t offset, uint64_t bytes) {
    // Written as a subtraction so that offset + bytes cannot wrap: with size 100 and offset 90, up
    // to 10 bytes pass. The first test keeps size - offset from going below zero.
    return offset <= size && bytes <= size - offset;
}

// The stable sort keeps entries of equal name in the order they were added. Two constants can
// share a hash once aliases are resolved.
template <class Entries>
void SortByName(Entries& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.name.value < b.name.value; });
}

// Binary search, so the entries must already be sorted by SortByName. Among duplicates it returns
// the one added first.
template <class Entries>
const typename Entries::value_type* FindByName(const Entries& entries, oxGfxHashcode name) {
    auto it =
        std::lower_bound(entries.begin(), entries.end(), name,
                         [](const auto& entry, oxGfxHashcode key) { return entry.name.value < key.value; });
    return it != entries.end() && it->name == name ? &*it : nullptr;
}

// Without a shader manager the plain hash is used, so a table built then holds names with no alias
// applied.
oxGfxHashcode ConstantName(const char* name) {
    const oxGfxHashcode hash = oxGfxHashcode::FromString(name);
    return g_GfxShaderManager ? g_GfxShaderManager->ResolveConstantAlias(hash) : hash;
}

}  // namespace

oxGfxCtabReader::Status oxGfxCtabReader::Open(const uint32_t* tokens, uint32_t count) {
    // Resets the reader first, so after a kNone result Constant refuses every index instead of
    // reading the previous stream.
    block_ = nullptr;
    size_ = constantCount_ = constantInfo_ = 0;
    if (!tokens || count < 2) return Status::kNone;
    // Comments follow the version token; the walk stops at the first instruction that is not one.
    for (uint32_t i = 1; i < count;) {
        const uint32_t token = tokens[i];
        if (token == kEndToken || (token & 0xFFFF) != kCommentOpcode) return Status::kNone;
        // Bits 16 to 30 hold the comment's length in words, without the comment token itself:
        // 0x0003FFFE is followed by 3 words, and the walk then moves on by 4.
        const uint32_t words = (token >> 16) & 0x7FFF;
        if (words > count - i - 1) return Status::kNone;  // a comment running past the stream
        if (words >= 1 && tokens[i + 1] == kCtabCode) {
            block_ = reinterpret_cast<const uint8_t*>(tokens + i + 2);
            // The code word counts towards the comment's length, so a comment of 11 words leaves
            // 40 bytes of data.
            size_ = (words - 1) * 4;
            if (size_ < kCtabHeaderBytes || ReadU32(block_) < kCtabHeaderBytes) return Status::kDamaged;
            constantCount_ = ReadU32(block_ + 12);
            constantInfo_ = ReadU32(block_ + 16);
            // The product is taken in 64 bits. In 32 bits a huge count times 20 could wrap to a
            // small number and pass the test.
            if (!InsideBlock(size_, constantInfo_, uint64_t{constantCount_} * kCtabConstantBytes)) {
                constantCount_ = 0;
                return Status::kDamaged;
            }
            return Status::kReady;
        }
        i += 1 + words;
    }
    return Status::kNone;
}

bool oxGfxCtabReader::Constant(uint32_t index, oxGfxCtabConstant* out) const {
    if (!block_ || index >= constantCount_ || !out) return false;
    const uint8_t* info = block_ + constantInfo_ + size_t{index} * kCtabConstantBytes;
    const uint32_t nameOffset = ReadU32(info);
    const uint32_t typeOffset = ReadU32(info + 12);
    // The type record is read in full below, so all 16 of its bytes must fit. For the name only
    // the start is known here; the search that follows finds its end.
    if (nameOffset >= size_ || !InsideBlock(size_, typeOffset, kCtabTypeBytes)) return false;
    const void* end = std::memchr(block_ + nameOffset, '\0', size_ - nameOffset);
    if (!end) return false;  // a name that does not end inside the block
    out->name = reinterpret_cast<const char*>(block_ + nameOffset);
    out->registerSet = ReadU16(info + 4);
    out->registerIndex = ReadU16(info + 6);
    out->registerCount = ReadU16(info + 8);
    out->parameterClass = ReadU16(block_ + typeOffset);
    out->parameterType = ReadU16(block_ + typeOffset + 2);
    return true;
}

bool oxGfxConstantTable::AddEntry(const Entry& entry) {
    entries_.push_back(entry);
    boundGeneration_ = 0;  // bound again at the next draw
    return true;
}

// Sorting moves entries, while bound_ matches them by index, so the old bindings must not be used
// afterwards.
void oxGfxConstantTable::Finalize() {
    SortByName(entries_);
    boundGeneration_ = 0;
}

const oxGfxConstantTable::Entry* oxGfxConstantTable::Find(oxGfxHashcode name) const {
    return FindByName(entries_, name);
}

oxGfxConstantTableHooks g_GfxConstantTableHooks;

// Fills bound_ in parallel with entries_. Integer entries keep a null generator, which makes
// ApplyTo skip them. The caller has already checked that the bind hook is installed.
void oxGfxConstantTable::Bind(uint32_t generation) const {
    bound_.assign(entries_.size(), nullptr);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].kind == kFloat) bound_[i] = g_GfxConstantTableHooks.bind(entries_[i].name);
    boundGeneration_ = generation;
    ++bindings_;
    s_TableBindings.fetch_add(1, std::memory_order_relaxed);
}

uint64_t oxGfxConstantTable::TotalDraws() {
    return s_TableDraws.load(std::memory_order_relaxed);
}

uint64_t oxGfxConstantTable::TotalBindings() {
    return s_TableBindings.load(std::memory_order_relaxed);
}

void oxGfxConstantTable::ApplyTo(oxGfxPCCachedDevice& cache, bool pixel,
                                 const oxGfxDrawContext* context) const {
    const oxGfxConstantTableHooks& hooks = g_GfxConstantTableHooks;
    if (!hooks.bind || !hooks.apply || !hooks.generation) return;
    const uint32_t generation = hooks.generation();
    // Generation 0 is never reported by the hook, so a table reset to 0 is certain to be bound
    // here.
    if (generation != boundGeneration_) Bind(generation);
    s_TableDraws.fetch_add(1, std::memory_order_relaxed);
    // One register file's worth: no constant of a Shader Model 3 shader is longer.
    constexpr uint32_t kStagingRegisters = 256;
    alignas(16) float staging[kStagingRegisters * 4];
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        oxGfxConstantGenerator* generator = bound_[i];
        if (!generator || entry.registerCount == 0) continue;
        // Both values go in and out: the generator is told how much room it has and answers with
        // where it started and how much it wrote.
        uint32_t first = 0;
        uint32_t count = std::min<uint32_t>(entry.registerCount, kStagingRegisters);
        hooks.apply(generator, context, staging, &first, &count);
        // A generator may start past the constant's end or write more than it holds: keep the part inside.
        if (first >= entry.registerCount) continue;
        // staging[0] belongs to register `first`, so the source is not shifted. For a 4-register
        // constant, first = 1 and count = 4 give an upload of 3 registers starting at
        // firstRegister + 1. The test above keeps the subtraction from wrapping.
        const uint32_t upload = std::min({count, entry.registerCount - first, kStagingRegisters});
        if (upload == 0) continue;
        if (pixel)
            cache.SetPixelShaderConstants(entry.firstRegister + first, staging, upload);
        else
            cache.SetVertexShaderConstants(entry.firstRegister + first, staging, upload);
    }
}

void oxGfxConstantTable::ApplyVertex(oxGfxPCCachedDevice& cache, const oxGfxDrawContext* context) const {
    ApplyTo(cache, false, context);
}

void oxGfxConstantTable::ApplyPixel(oxGfxPCCachedDevice& cache, const oxGfxDrawContext* context) const {
    ApplyTo(cache, true, context);
}

void oxGfxConstantTable::Apply(oxGfxPCCachedDevice& cache, const oxGfxDrawContext* context) const {
    ApplyTo(cache, tag_ == kPixelTag, context);
}

// A table whose use was never counted is deleted as well, which also keeps the count from wrapping
// below zero. The caller's pointer is cleared even when other users keep the table alive.
void oxGfxConstantTable::ReleaseUse(oxGfxConstantTable*& table) {
    if (table && (table->uses_ == 0 || --table->uses_ == 0)) delete table;
    table = nullptr;
}

bool oxGfxSamplerTable::AddEntry(const Entry& entry) {
    material_.push_back(entry);
    return true;
}

void oxGfxSamplerTable::Finalize() {
    // Gathers both tables before splitting, so samplers added after an earlier Finalize are sorted
    // in with the old ones. With no hook installed, all of them end up in the material table.
    std::vector<Entry> all;
    all.swap(generated_);
    all.insert(all.end(), material_.begin(), material_.end());
    material_.clear();
    const auto generated = g_GfxConstantTableHooks.generatedSampler;
    for (const Entry& entry : all)
        (generated && generated(entry.name) ? generated_ : material_).push_back(entry);
    SortByName(generated_);
    SortByName(material_);
    s_GeneratedSamplers.fetch_add(generated_.size(), std::memory_order_relaxed);
    s_MaterialSamplers.fetch_add(material_.size(), std::memory_order_relaxed);
}

// One shared object, so its address identifies a failed look-up. Its stage is 0, which a real
// sampler can also have, so the stage cannot tell the two apart.
const oxGfxSamplerTable::Entry* oxGfxSamplerTable::EmptyBinding() {
    static const Entry kEmpty{};
    return &kEmpty;
}

const oxGfxSamplerTable::Entry* oxGfxSamplerTable::FindSampler(oxGfxHashcode name) const {
    if (const Entry* entry = FindByName(generated_, name)) return entry;
    if (const Entry* entry = FindByName(material_, name)) return entry;
    return EmptyBinding();
}

uint64_t oxGfxSamplerTable::TotalGenerated() {
    return s_GeneratedSamplers.load(std::memory_order_relaxed);
}

uint64_t oxGfxSamplerTable::TotalMaterial() {
    return s_MaterialSamplers.load(std::memory_order_relaxed);
}

void oxGfxSamplerTable::ReleaseUse(oxGfxSamplerTable*& table) {
    if (table && (table->uses_ == 0 || --table->uses_ == 0)) delete table;
    table = nullptr;
}

uint32_t oxGfxBuildShaderTables(bool vertexShader, const uint32_t* tokens, uint32_t count,
                                oxGfxConstantTable*& constants, oxGfxSamplerTable*& samplers) {
    // Drops this shader's use of its old tables first; null pointers are accepted, as for a shader
    // built for the first time.
    oxGfxConstantTable::ReleaseUse(constants);
    oxGfxSamplerTable::ReleaseUse(samplers);
    constants =
        new oxGfxConstantTable(vertexShader ? oxGfxConstantTable::kVertexTag : oxGfxConstantTable::kPixelTag);
    samplers = new oxGfxSamplerTable;
    constants->AddUse();
    samplers->AddUse();
    oxGfxCtabReader reader;
    const oxGfxCtabReader::Status status = reader.Open(tokens, count);
    if (status == oxGfxCtabReader::Status::kNone) return 0;
    uint32_t result = 0;
    // A damaged block skips the loop but still reaches the error message and Finalize, leaving the
    // caller with two valid, empty tables.
    if (status == oxGfxCtabReader::Status::kDamaged) result = 1;
    for (uint32_t i = 0; result == 0 && i < reader.ConstantCount(); ++i) {
        oxGfxCtabConstant constant;
        if (!reader.Constant(i, &constant)) {
            result = 1;
            break;
        }
        // Inside this switch `continue` means the constant is dealt with and goes to the next one,
        // while `break` or an unlisted register set falls to the warning below.
        switch (constant.registerSet) {
            case oxGfxCtabConstant::kFloat4Set:
            case oxGfxCtabConstant::kInt4Set:
                constants->AddEntry({ConstantName(constant.name), constant.registerIndex,
                                     constant.registerCount,
                                     constant.registerSet == oxGfxCtabConstant::kFloat4Set
                                         ? uint8_t{oxGfxConstantTable::kFloat}
                                         : uint8_t{oxGfxConstantTable::kInteger}});
                continue;
            case oxGfxCtabConstant::kBoolSet:
                continue;  // boolean constants are not set by name
            case oxGfxCtabConstant::kSamplerSet:
                // Sampler types 11 to 14 are accepted. A vertex shader's sampler at register 1 is
                // entered as stage 258, a pixel shader's as stage 1.
                if (constant.parameterType >= oxGfxCtabConstant::kSampler1D &&
                    constant.parameterType <= oxGfxCtabConstant::kSamplerCube) {
                    samplers->AddEntry(
                        {ConstantName(constant.name),
                         constant.registerIndex + (vertexShader ? kGfxVertexSamplerBase : 0u)});
                    continue;
                }
                break;
        }
        oxGfxLogPrintf(kGfxLogWarning,
                       "oxGfxD3DShader::BuildShaderFromToken() - Skipping Constant, unsupported type\n");
    }
    if (result != 0)
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxD3DShader::BuildShaderFromToken() - Compilation Error:\nCould'nt Retrieve constant map "
            "infos\n");
    constants->Finalize();
    samplers->Finalize();
    return result;
}
