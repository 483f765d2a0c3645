// Device formats as OpenGL texture formats, and device state values as OpenGL enums.
#pragma once

#include "compat/gfx/gl/gl_shader.h"
#include "compat/gfx/types.h"

namespace compat::gfx::gl {

struct GlFormat {
    GLenum internal;
    GLenum format;  // of the bytes as the device lays them out
    GLenum type;
    GLint swizzle[4];
    bool compressed;
    bool depth;
    bool stencil;
    bool renderable;
};

// False for a format OpenGL has no match for.
bool LookUpFormat(Format format, GlFormat* out);

// The sRGB format a view of a texture of `internal` reads through (decoding to linear as it samples); 0 when
// OpenGL has none of the same layout, and the format cannot be sampled as sRGB.
GLenum SrgbViewFormat(GLenum internal);

GLenum CompareFunc(uint32_t d3d);
GLenum BlendFactor(uint32_t d3d, bool source);
GLenum BlendEquation(uint32_t d3d);
GLenum StencilOp(uint32_t d3d);
GLenum AddressMode(uint32_t d3d);
GLenum PrimitiveMode(PrimitiveType type);

struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};
bool LookUpDeclType(DeclType type, AttribFormat* out);

}  // namespace compat::gfx::gl
