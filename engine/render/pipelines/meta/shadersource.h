// Where a pipeline gets its shader pairs: the library's shader manager, unless a test or a tool puts
// another source in its place.
#pragma once

#include <cstdint>

#include "engine/render/core/records/hashcode.h"

class oxGfxResource;

class oxGfxPipelineShaderSource {
  public:
    virtual ~oxGfxPipelineShaderSource() = default;
    // Whether the shader exists at all.
    virtual bool HasShader(oxGfxHashcode name) = 0;
    // Whether the shader allows the pipeline kind.
    virtual bool HasPipelineKind(oxGfxHashcode name, uint32_t kind) = 0;
    // 0 with both shaders of the name under that option set for the pipeline kind; non-zero when the pair
    // cannot be had.
    virtual uint32_t GetShader(uint64_t spec, oxGfxHashcode name, uint32_t kind, oxGfxResource** vertex,
                               oxGfxResource** pixel) = 0;

    // The source backed by the library's shader manager (answers no while there is none).
    static oxGfxPipelineShaderSource& Library();
};
