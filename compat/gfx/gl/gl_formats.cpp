/*
 * Translates device enums into the values OpenGL calls take: texture formats, compare, blend and
 * stencil state, address modes, primitive modes and vertex attribute layouts. The functions keep
 * no state and make no GL calls, so they can run in any order and before a context exists. The two
 * LookUp functions return false and leave the output unwritten for an input they do not list,
 * while the state translators fall back to a usable default. Texture code keeps the GlFormat it
 * gets and takes the storage format, the upload layout and the sampling swizzle from it.
 */
#include "compat/gfx/gl/gl_formats.h"

namespace compat::gfx::gl {

namespace {

// The swizzle names are GLint, not GLenum, because glTexParameteriv takes GL_TEXTURE_SWIZZLE_RGBA
// as four GLints.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, Zero = GL_ZERO, One = GL_ONE;

// The defaults describe a format sampled as stored and not renderable. Since the flag comes last,
// a renderable format has to spell out its four swizzle entries too, even when they are R, G, B,
// A.
GlFormat Color(GLenum internal, GLenum format, GLenum type, GLint r = R, GLint g = G, GLint b = B,
               GLint a = A, bool renderable = false) {
    return {internal, format, type, {r, g, b, a}, false, false, false, renderable};
}

// GL_NONE stands in for format and type because compressed uploads are described by the internal
// format and a byte count; uploaders must test the compressed flag before using either field.
GlFormat Compressed(GLenum internal) {
    return {internal, GL_NONE, GL_NONE, {R, G, B, A}, true, false, false, false};
}

// The swizzle is only a filler here: MakeStore does not apply one to depth formats.
GlFormat DepthFormat(GLenum internal, GLenum format, GLenum type, bool stencil) {
    return {internal, format, type, {R, G, B, A}, false, true, stencil, true};
}

}  // namespace

// On success the whole of *out is replaced. For the 8-bit formats the GL format names the order of
// bytes in memory, so A8R8G8B8, a little-endian word with blue in its lowest byte, becomes
// GL_BGRA. The swizzle acts only when a shader samples; rendering and glReadPixels see the stored
// channels.
bool LookUpFormat(Format format, GlFormat* out) {
    switch (format) {
        // Missing channels read as 1, as the device samples them.
        case Format::A8R8G8B8:
            *out = Color(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, R, G, B, A, true);
            return true;
        case Format::X8R8G8B8:
            *out = Color(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, R, G, B, One, true);
            return true;
        case Format::A8B8G8R8:
            *out = Color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, R, G, B, A, true);
            return true;
        case Format::X8B8G8R8:
            *out = Color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, R, G, B, One, true);
            return true;
        case Format::R5G6B5:
            *out = Color(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, R, G, B, One, true);
            return true;
        // The _REV types put the first named component in the lowest bits. With GL_BGRA that gives
        // blue bits 0-4, green 5-9, red 10-14 and alpha bit 15, so 0x7C00 is pure red. The swizzle
        // hides whatever bit 15 holds.
        case Format::X1R5G5B5:
            *out = Color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, R, G, B, One, true);
            return true;
        case Format::A1R5G5B5:
            *out = Color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, R, G, B, A, true);
            return true;
        case Format::A4R4G4B4:
            *out = Color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, R, G, B, A, true);
            return true;
        case Format::X4R4G4B4:
            *out = Color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, R, G, B, One, true);
            return true;
        case Format::A2R10G10B10:
            *out = Color(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, R, G, B, A, true);
            return true;
        // Same packed type as the case above, but GL_RGBA puts red in the low ten bits instead of
        // blue.
        case Format::A2B10G10R10:
            *out = Color(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, R, G, B, A, true);
            return true;
        case Format::G16R16:
            *out = Color(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, R, G, One, One, true);
            return true;
        case Format::A16B16G16R16:
            *out = Color(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, R, G, B, A, true);
            return true;
        // Luminance and alpha formats through swizzles.
        case Format::L8:
            *out = Color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, R, R, R, One);
            return true;
        // The single byte lives in the red channel. A stored 0x80 samples as (0, 0, 0, 0.502):
        // colour is forced to zero and alpha reads red.
        case Format::A8:
            *out = Color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, Zero, Zero, Zero, R);
            return true;
        // Luminance is the low byte and so lands in red, alpha the high byte and lands in green;
        // the swizzle spreads red over the colour and moves green to alpha.
        case Format::A8L8:
            *out = Color(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, R, R, R, G);
            return true;
        case Format::L16:
            *out = Color(GL_R16, GL_RED, GL_UNSIGNED_SHORT, R, R, R, One);
            return true;
        // Signed normalized storage: byte 127 samples as 1.0, and both -127 and -128 as -1.0.
        case Format::V8U8:
            *out = Color(GL_RG8_SNORM, GL_RG, GL_BYTE, R, G, One, One);
            return true;
        case Format::Q8W8V8U8:
            *out = Color(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
            return true;
        case Format::V16U16:
            *out = Color(GL_RG16_SNORM, GL_RG, GL_SHORT, R, G, One, One);
            return true;
        case Format::R16F:
            *out = Color(GL_R16F, GL_RED, GL_HALF_FLOAT, R, One, One, One, true);
            return true;
        case Format::G16R16F:
            *out = Color(GL_RG16F, GL_RG, GL_HALF_FLOAT, R, G, One, One, true);
            return true;
        case Format::A16B16G16R16F:
            *out = Color(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, R, G, B, A, true);
            return true;
        case Format::R32F:
            *out = Color(GL_R32F, GL_RED, GL_FLOAT, R, One, One, One, true);
            return true;
        case Format::G32R32F:
            *out = Color(GL_RG32F, GL_RG, GL_FLOAT, R, G, One, One, true);
            return true;
        case Format::A32B32G32R32F:
            *out = Color(GL_RGBA32F, GL_RGBA, GL_FLOAT, R, G, B, A, true);
            return true;
        // The RGBA variant is chosen so that the transparent code of a three-colour block samples
        // with alpha 0; the RGB variant would make it opaque.
        case Format::Dxt1:
            *out = Compressed(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
            return true;
        // Dxt2 and Dxt3 share one block layout and differ only in whether colour is premultiplied
        // by alpha, which is not recorded in the result. The same holds for Dxt4 and Dxt5.
        case Format::Dxt2:
        case Format::Dxt3:
            *out = Compressed(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
            return true;
        case Format::Dxt4:
        case Format::Dxt5:
            *out = Compressed(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
            return true;
        case Format::D16:
        case Format::D16Lockable:
        case Format::Df16:
            *out = DepthFormat(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false);
            return true;
        case Format::D24X8:
        case Format::Df24:
            *out = DepthFormat(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false);
            return true;
        // Only this group carries stencil, and the flag decides later whether the combined
        // depth-stencil attachment and the stencil bit of a blit are used.
        case Format::D24S8:
        case Format::Intz:
            *out = DepthFormat(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true);
            return true;
        case Format::D32:
        case Format::D32FLockable:
            *out = DepthFormat(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false);
            return true;
        default:
            return false;
    }
}

// Formats that differ only in swizzle share an internal format, so X8R8G8B8 gets a view as
// A8R8G8B8 does. FramebufferFor accepts only the GL_SRGB8_ALPHA8 result, since the compressed ones
// cannot be rendered to.
GLenum SrgbViewFormat(GLenum internal) {
    switch (internal) {
        case GL_RGBA8:
            return GL_SRGB8_ALPHA8;
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
            return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
            return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
            return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT;
        default:
            return 0;
    }
}

GLenum CompareFunc(uint32_t d3d) {
    // The device's comparisons run Never..Always in OpenGL's order.
    if (d3d < kCmpNever || d3d > kCmpAlways) return GL_ALWAYS;
    // Relies on both enums being consecutive: GL_NEVER is 0x0200, so a value three above kCmpNever
    // gives 0x0203, GL_LEQUAL. The range check before it keeps the unsigned subtraction from
    // wrapping.
    return GL_NEVER + (d3d - kCmpNever);
}

// The source flag matters only for the two "both" factors, which set the two sides from one value,
// and for the default.
GLenum BlendFactor(uint32_t d3d, bool source) {
    switch (d3d) {
        case kBlendZero:
            return GL_ZERO;
        case kBlendOne:
            return GL_ONE;
        case kBlendSrcColor:
            return GL_SRC_COLOR;
        case kBlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha:
            return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha:
            return GL_DST_ALPHA;
        case kBlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor:
            return GL_DST_COLOR;
        case kBlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case kBlendSrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        case kBlendBothSrcAlpha:  // source: alpha; destination: one minus it
            return source ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
        case kBlendBothInvSrcAlpha:
            return source ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
        case kBlendBlendFactor:
            return GL_CONSTANT_COLOR;
        case kBlendInvBlendFactor:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        // One for the source and zero for the destination: with the add equation this leaves the
        // source colour unblended.
        default:
            return source ? GL_ONE : GL_ZERO;
    }
}

GLenum BlendEquation(uint32_t d3d) {
    switch (d3d) {
        case kBlendOpSubtract:
            return GL_FUNC_SUBTRACT;
        case kBlendOpRevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case kBlendOpMin:
            return GL_MIN;
        case kBlendOpMax:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// The Sat operations clamp and the plain ones wrap: in an 8-bit buffer, incrementing 255 gives 255
// with GL_INCR and 0 with GL_INCR_WRAP.
GLenum StencilOp(uint32_t d3d) {
    switch (d3d) {
        case kStencilOpZero:
            return GL_ZERO;
        case kStencilOpReplace:
            return GL_REPLACE;
        case kStencilOpIncrSat:
            return GL_INCR;
        case kStencilOpDecrSat:
            return GL_DECR;
        case kStencilOpInvert:
            return GL_INVERT;
        case kStencilOpIncr:
            return GL_INCR_WRAP;
        case kStencilOpDecr:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

GLenum AddressMode(uint32_t d3d) {
    switch (d3d) {
        case kTexAddressMirror:
            return GL_MIRRORED_REPEAT;
        case kTexAddressClamp:
            return GL_CLAMP_TO_EDGE;
        case kTexAddressBorder:
            return GL_CLAMP_TO_BORDER;
        // Mirrors once about zero, then clamps: coordinate -0.25 reads 0.25, and -3 reads the edge
        // at 1.
        case kTexAddressMirrorOnce:
            return GL_MIRROR_CLAMP_TO_EDGE;
        default:
            return GL_REPEAT;
    }
}

GLenum PrimitiveMode(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::PointList:
            return GL_POINTS;
        case PrimitiveType::LineList:
            return GL_LINES;
        case PrimitiveType::LineStrip:
            return GL_LINE_STRIP;
        case PrimitiveType::TriangleList:
            return GL_TRIANGLES;
        case PrimitiveType::TriangleStrip:
            return GL_TRIANGLE_STRIP;
        case PrimitiveType::TriangleFan:
            return GL_TRIANGLE_FAN;
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, which
    // lets compilers warn when a new enumerator is not handled.
    return GL_TRIANGLES;
}

// The three fields follow the size, type and normalized arguments of glVertexAttribPointer.
// Normalized decides what the shader sees: byte 200 arrives as 200.0 from UByte4 and as 200/255,
// about 0.784, from UByte4N.
bool LookUpDeclType(DeclType type, AttribFormat* out) {
    switch (type) {
        case DeclType::Float1:
            *out = {1, GL_FLOAT, GL_FALSE};
            return true;
        case DeclType::Float2:
            *out = {2, GL_FLOAT, GL_FALSE};
            return true;
        case DeclType::Float3:
            *out = {3, GL_FLOAT, GL_FALSE};
            return true;
        case DeclType::Float4:
            *out = {4, GL_FLOAT, GL_FALSE};
            return true;
        // GL_BGRA goes in the size field in place of a count, which OpenGL permits for unsigned
        // bytes only when the attribute is normalized.
        case DeclType::Color:  // bytes B, G, R, A
            *out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
            return true;
        case DeclType::UByte4:
            *out = {4, GL_UNSIGNED_BYTE, GL_FALSE};
            return true;
        case DeclType::Short2:
            *out = {2, GL_SHORT, GL_FALSE};
            return true;
        case DeclType::Short4:
            *out = {4, GL_SHORT, GL_FALSE};
            return true;
        case DeclType::UByte4N:
            *out = {4, GL_UNSIGNED_BYTE, GL_TRUE};
            return true;
        case DeclType::Short2N:
            *out = {2, GL_SHORT, GL_TRUE};
            return true;
        case DeclType::Short4N:
            *out = {4, GL_SHORT, GL_TRUE};
            return true;
        case DeclType::UShort2N:
            *out = {2, GL_UNSIGNED_SHORT, GL_TRUE};
            return true;
        case DeclType::UShort4N:
            *out = {4, GL_UNSIGNED_SHORT, GL_TRUE};
            return true;
        // OpenGL accepts the packed 2_10_10_10 types only with size 4 or GL_BGRA, so the top two
        // bits reach the shader as the fourth component.
        case DeclType::Dec3N:
            *out = {4, GL_INT_2_10_10_10_REV, GL_TRUE};
            return true;
        case DeclType::UDec3:
            *out = {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
            return true;
        case DeclType::Float16x2:
            *out = {2, GL_HALF_FLOAT, GL_FALSE};
            return true;
        case DeclType::Float16x4:
            *out = {4, GL_HALF_FLOAT, GL_FALSE};
            return true;
        default:
            return false;
    }
}

}  // namespace compat::gfx::gl
