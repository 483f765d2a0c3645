/*
 * Holds the table of built-in resource types and the non-template part of the generators. Each
 * entry pairs a four-character code with a class name and a factory; a null factory means no
 * generator can be made for that type yet. Start-up code fills such gaps through
 * oxGfxSetBuiltinGeneratorFactory, and the resource manager then reads the table through
 * oxGfxBuiltinResourceTypes, so factories have to be in place before that reading.
 */
#include "engine/render/core/resources/generator.h"

#include <cstdio>
#include <ctime>

#include "engine/platform/memory/memalloc.h"
#include "engine/render/core/displaylists/displaylistgroup.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/textures/uvanim.h"

// The bound counts the terminator: with the 64-byte name_, a 70-character name keeps its first 63
// characters. A null name is stored as an empty string, because a null argument for %s is
// undefined.
oxGfxResourceGeneratorBase::oxGfxResourceGeneratorBase(const char* name) : created_(std::time(nullptr)) {
    std::snprintf(name_, sizeof(name_), "%s", name ? name : "");
}

// Being noexcept, this may return null, and the new-expression then skips the constructor and
// yields null. oxGfxMakeGenerator relies on that to report lack of memory.
void* oxGfxResourceGeneratorBase::operator new(size_t size) noexcept {
    return MemAlloc(size);
}

// Must stay paired with MemAlloc above. The class operator also serves a delete through a base
// pointer.
void oxGfxResourceGeneratorBase::operator delete(void* block) {
    MemFree(block);
}

namespace {

// The parameter takes only an array of five characters, four plus the terminator, so a literal of
// another length fails to compile. Shorter codes are padded with spaces, as in "VB  ".
constexpr uint32_t C(const char (&code)[5]) {
    return MemoryOrderFourCC(code);
}

// Post-effect types first, then the other types, in the order the manager registers them.
oxGfxBuiltinResourceType g_BuiltinTypes[kGfxBuiltinResourceTypeCount] = {
    {C("FXBL"), "oxGfxPostFxBlend", nullptr},
    {C("FXBU"), "oxGfxPostFxBlur", nullptr},
    {C("FXBP"), "oxGfxPostFxBrightPassFilter", nullptr},
    {C("FXCF"), "oxGfxPostFxColorFilter", nullptr},
    {C("FXCO"), "oxGfxPostFxColorize", nullptr},
    {C("FXCU"), "oxGfxPostFxCurve", nullptr},
    {C("FXDI"), "oxGfxPostFxDistortion", nullptr},
    {C("FXDO"), "oxGfxPostFxDof", nullptr},
    {C("FXDF"), "oxGfxPostFxDofFinal", nullptr},
    {C("FXDC"), "oxGfxPostFxDofCheap", nullptr},
    {C("FXDS"), "oxGfxPostFxDownSample", nullptr},
    {C("FXFI"), "oxGfxPostFxFire", nullptr},
    {C("FXFO"), "oxGfxPostFxFog", nullptr},
    {C("FXHL"), "oxGfxPostFxHdrLinearFilter", nullptr},
    {C("FXNV"), "oxGfxPostFxInverse", nullptr},
    {C("FXNH"), "oxGfxPostFxInverseHdr", nullptr},
    {C("FXLB"), "oxGfxPostFxLargeBlur", nullptr},
    {C("FXLF"), "oxGfxPostFxLuminanceFilter", nullptr},
    {C("FXRB"), "oxGfxPostFxRadialBlur", nullptr},
    {C("FXSH"), "oxGfxPostFxShrink", nullptr},
    {C("FXST"), "oxGfxPostFxStar", nullptr},
    {C("FXTM"), "oxGfxPostFxToneMapping", nullptr},
    {C("FXIT"), "oxGfxSourcePostFxTexture", nullptr},
    {C("FXIS"), "oxGfxSourcePostFxScene", nullptr},
    {C("FXIP"), "oxGfxSourcePostFxPosition", nullptr},
    {C("FXIL"), "oxGfxSourcePostFxLuminance", nullptr},
    {C("FXOS"), "oxGfxOutputPostFxScene", nullptr},
    {C("FXOR"), "oxGfxOutputPostFxRenderTarget", nullptr},
    {C("FXOF"), "oxGfxOutputPostFxFrameBuffer", nullptr},
    {C("DLG "), "oxGfxDisplayListGeometry", &oxGfxMakeGenerator<oxGfxDisplayListGroup>},
    {C("NODE"), "oxGfxNode", nullptr},
    {C("NLNK"), "oxGfxNodeLinker", nullptr},
    {C("INST"), "oxGfxInstance", nullptr},
    {C("MULI"), "oxGfxMultipleInstance", nullptr},
    {C("HIER"), "oxGfxHierarchy", nullptr},
    {C("MAT "), "oxGfxMaterial", &oxGfxMakeGenerator<oxGfxMaterial>},
    {C("GEOM"), "oxGfxGeometry", nullptr},
    {C("HEMA"), "oxGfxHeightmap", nullptr},
    {C("APB "), "oxGfxAbstractPrimitiveBuffer", nullptr},
    {C("AVB "), "oxGfxAbstractVertexBuffer", nullptr},
    {C("AGEO"), "oxGfxAbstractGeometry", nullptr},
    {C("VB  "), "oxGfxVertexBuffer", &oxGfxMakeGenerator<oxGfxPCVertexBuffer>},
    {C("IB  "), "oxGfxIndexBuffer", nullptr},
    {C("IMG "), "oxGfxImage", &oxGfxMakeGenerator<oxGfxImage>},
    {C("TEXT"), "oxGfxTexture", &oxGfxMakeGenerator<oxGfxPCTexture>},
    {C("RT  "), "oxGfxRenderTarget", nullptr},
    {C("GLOD"), "oxGfxLod", nullptr},
    {C("VSHA"), "oxGfxVertexShader", &oxGfxMakeGenerator<oxGfxD3DVertexShader>},
    {C("PSHA"), "oxGfxPixelShader", &oxGfxMakeGenerator<oxGfxD3DPixelShader>},
    {C("COLL"), "oxGfxCollection", nullptr},
    {C("INSG"), "oxGfxInstanceGroup", nullptr},
    {C("SLIG"), "oxGfxSpotLight", nullptr},
    {C("DLIG"), "oxGfxDirectionalLight", nullptr},
    {C("PLIG"), "oxGfxPointLight", nullptr},
    {C("SKEL"), "oxGfxSkeleton", nullptr},
    {C("VISE"), "oxGfxVisibilitySet", nullptr},
    {C("UVA "), "oxGfxUVAnim", &oxGfxMakeGenerator<oxGfxUVAnim>},
    {C("HEM3"), "oxGfxX360OnPCHeightmap", nullptr},
    {C("HEMP"), "oxGfxExportPCHeightmap", nullptr},
};

}  // namespace

// The pointer carries no length, so a caller bounds its loop with kGfxBuiltinResourceTypeCount. It
// refers to the live table, so later factory changes show through it.
const oxGfxBuiltinResourceType* oxGfxBuiltinResourceTypes() {
    return g_BuiltinTypes;
}

// Overwrites whatever factory the entry holds: "AGEO" starts with null and gains one, while "TEXT"
// would lose its oxGfxPCTexture factory. Generators already made are unaffected.
bool oxGfxSetBuiltinGeneratorFactory(uint32_t code, oxGfxBuiltinResourceType::Factory factory) {
    for (oxGfxBuiltinResourceType& type : g_BuiltinTypes) {
        if (type.code != code) continue;
        type.factory = factory;
        return true;
    }
    return false;
}
