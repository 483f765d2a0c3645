/*
 * Turns stored shader token streams into device shaders and back, and copies the layout of image
 * blocks. LoadFromNode reads the code words from a record and hands them to CreateFromTokens,
 * which makes the device shader and then rebuilds the constant and sampler tables.
 * CreateDescription goes the other way: it asks the device for the tokens through FunctionBytes
 * and writes them into a new record. Both shader classes share one template, whose type code and
 * interface select the vertex or pixel path.
 */
#include "engine/render/core/resources/resourcetypes.h"

#include <algorithm>
#include <vector>

#include "compat/gfx/gfx.h"
#include "engine/render/core/records/typeregistry.h"

oxGfxHashcode oxGfxInvalidShaderName() {
    return oxGfxHashcode::FromString("InvalidShader");  // interned, so that reports can name it
}

// ---- Shaders -------------------------------------------------------------------------------------------

namespace {

// Two overloads under one name: the type of the out pointer picks the device call, so the template
// below needs no branch on its kind.
compat::gfx::Result CreateDeviceShader(compat::gfx::IDevice* device, const uint32_t* tokens, uint32_t words,
                                       compat::gfx::IVertexShader** shader) {
    return device->CreateVertexShader(tokens, words, shader);
}

compat::gfx::Result CreateDeviceShader(compat::gfx::IDevice* device, const uint32_t* tokens, uint32_t words,
                                       compat::gfx::IPixelShader** shader) {
    return device->CreatePixelShader(tokens, words, shader);
}

}  // namespace

template <class Interface, uint32_t kTypeCode>
void oxGfxD3DShader<Interface, kTypeCode>::ReleaseShader() {
    if (shader_) shader_->Release();
    shader_ = nullptr;
}

template <class Interface, uint32_t kTypeCode>
uint32_t oxGfxD3DShader<Interface, kTypeCode>::CreateFromTokens(const uint32_t* tokens, uint32_t words) {
    // The earlier shader goes before the arguments are checked, so a failed call leaves shader_
    // null.
    ReleaseShader();
    compat::gfx::IDevice* device = oxGfxResourceDevice();
    if (!device || !tokens) return kGfxFailed;
    Interface* shader = nullptr;
    if (CreateDeviceShader(device, tokens, words, &shader) != compat::gfx::kOk) return kGfxFailed;
    shader_ = shader;
    // The device shader is already held here; the value returned is that of the table build alone.
    return BuildShaderFromToken(tokens, words);
}

template <class Interface, uint32_t kTypeCode>
uint32_t oxGfxD3DShader<Interface, kTypeCode>::BuildShaderFromToken(const uint32_t* tokens, uint32_t words) {
    return oxGfxBuildShaderTables(kTypeCode == MemoryOrderFourCC("VSHA"), tokens, words, constantTable_,
                                  samplerTable_);
}

template <class Interface, uint32_t kTypeCode>
oxGfxD3DShader<Interface, kTypeCode>::~oxGfxD3DShader() {
    ReleaseShader();
    oxGfxConstantTable::ReleaseUse(constantTable_);
    oxGfxSamplerTable::ReleaseUse(samplerTable_);
}

template <class Interface, uint32_t kTypeCode>
uint32_t oxGfxD3DShader<Interface, kTypeCode>::FunctionBytes(void* out, uint32_t capacity) const {
    uint32_t size = 0;
    // A null buffer makes the device report just the size, which also serves callers that want no
    // copy.
    if (!shader_ || shader_->GetFunction(nullptr, &size) != compat::gfx::kOk) return 0;
    if (out && capacity >= size) shader_->GetFunction(out, &capacity);
    return size;
}

template <class Interface, uint32_t kTypeCode>
uint32_t oxGfxD3DShader<Interface, kTypeCode>::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager&) {
    const std::vector<uint32_t> code = oxGfxReadShaderCode(node);
    if (code.empty() || CreateFromTokens(code.data(), static_cast<uint32_t>(code.size())) != kGfxOk)
        return kGfxFailed;
    SetStateBits(kGfxResourceLoaded);
    return kGfxOk;
}

template <class Interface, uint32_t kTypeCode>
oxGfxResourceDescription* oxGfxD3DShader<Interface, kTypeCode>::CreateDescription(oxGfxResourceManager&) {
    // FunctionBytes answers 0 without a device shader, which gives an empty vector. Otherwise
    // bytes become words, for example 48 bytes make 12 words.
    std::vector<uint32_t> code(FunctionBytes() / 4);
    if (!code.empty()) FunctionBytes(code.data(), static_cast<uint32_t>(code.size() * 4));
    return oxGfxWriteShaderRecord(code.data(), static_cast<uint32_t>(code.size()));
}

// The header declares these two instantiations extern; the member bodies live here, so another
// interface would need a line of its own.
template class oxGfxD3DShader<compat::gfx::IVertexShader, MemoryOrderFourCC("VSHA")>;
template class oxGfxD3DShader<compat::gfx::IPixelShader, MemoryOrderFourCC("PSHA")>;

// ---- Images --------------------------------------------------------------------------------------------

oxGfxImage::~oxGfxImage() {
    oxGfxAllocator::Free(data);
}

uint32_t oxGfxImage::CreateLike(const oxGfxImage* source) {
    if (!source || !source->IsA(kType)) return kGfxFailed;
    std::copy_n(source->header, 4, header);
    levelCount = source->levelCount;
    dataSize = source->dataSize;
    oxGfxAllocator::Free(data);
    data = static_cast<uint8_t*>(oxGfxAllocator::Alloc(dataSize));
    if (!data) return kGfxOutOfMemory;
    levels.Clear();
    if (!levels.Reserve(levelCount)) return kGfxOutOfMemory;
    // The levels lie at the source's offsets from the start of the new block.
    const auto sourceBase = reinterpret_cast<uintptr_t>(source->data);
    for (uint32_t i = 0; i < levelCount; ++i) {
        // An address becomes an offset and is applied to the new block: with the source at 0x1000,
        // a level at 0x1400 and new data at 0x8000, the copy gets 0x8400. A level the source does
        // not list points at the block's start.
        uintptr_t offset = i < source->levels.Count() ? source->levels[i] - sourceBase : 0;
        levels.PushBack(reinterpret_cast<uintptr_t>(data) + offset);
    }
    return kGfxOk;
}

uint32_t oxGfxImage::Unload(oxGfxResourceManager&) {
    oxGfxAllocator::Free(data);
    // The destructor frees data as well, so the pointer must be null after an unload or the block
    // would be freed twice.
    data = nullptr;
    return kGfxOk;
}
