// The OpenGL backend's draws: each one applies the device state and issues the call.
#include "compat/gfx/gl/gl_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compat/gfx/gl/gl.h"

namespace compat::gfx::gl {

// ---- Draws ---------------------------------------------------------------------------------------------
//
// With the rasterizer discarding (SetGlRasterizing(false)) a draw's vertices would be shaded only to be
// thrown away: nothing it could write reaches a target, a query or a later frame. Each draw then sets the
// same state, uploads the same buffers and marks the same targets, and leaves out only the call itself,
// whose vertex shading was most of an undrawn frame's processor time.

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    // Held to the end of the call, so that no other thread can change the recorded state between
    // Prepare and the draw. The other draws do the same.
    auto lock = Lock();
    // The inner device goes first: it checks the arguments and records the call, and if it
    // refuses, nothing has been done in OpenGL yet.
    const Result r = inner_->DrawPrimitive(type, startVertex, primitiveCount);
    if (Failed(r)) return r;
    // Prepare asks for both variables, but they are not read here: instancing applies to indexed
    // draws.
    bool instanced = false;
    GLsizei instances = 1;
    if (!Prepare("DrawPrimitive", 0, &instanced, &instances)) return kErrInvalidCall;
    // The API counts primitives and OpenGL counts vertices: a triangle list of 2 primitives draws
    // 6 vertices, a strip of 2 draws 4.
    if (rasterizing_)
        glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex),
                     static_cast<GLsizei>(VertexCountForPrimitives(type, primitiveCount)));
    Finish();
    return kOk;
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                    uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
    auto lock = Lock();
    const Result r = inner_->DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices,
                                                  startIndex, primitiveCount);
    if (Failed(r)) return r;
    bool instanced = false;
    GLsizei instances = 1;
    if (!Prepare("DrawIndexedPrimitive", 0, &instanced, &instances)) return kErrInvalidCall;
    auto* ib = static_cast<recording::IndexBuffer*>(inner_->State().indices.object);
    // Leaves before Finish, so the targets are not marked for a draw that did not happen.
    if (ib == nullptr) return kErrInvalidCall;
    // Called for the binding it leaves as much as for the upload. It follows Prepare because the
    // index buffer binding is part of the vertex array object.
    BufferStore(*ib, ib->Bytes(), ib->desc().size, GL_ELEMENT_ARRAY_BUFFER);
    const bool wide = ib->desc().format == Format::Index32;
    const GLenum indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    // With an index buffer bound, OpenGL reads this pointer as a byte offset: startIndex 100 gives
    // 400 for 32-bit indices and 200 for 16-bit ones. Widening startIndex first keeps the product
    // from wrapping at 32 bits on a 64-bit build.
    const auto offset = reinterpret_cast<const void*>(uintptr_t{startIndex} * (wide ? 4 : 2));
    const auto count = static_cast<GLsizei>(VertexCountForPrimitives(type, primitiveCount));
    // The base vertex is added to each index after it is read, so it may be negative as long as
    // the sum is not.
    if (rasterizing_ && instanced)
        glDrawElementsInstancedBaseVertex(PrimitiveMode(type), count, indexType, offset, instances,
                                          baseVertexIndex);
    else if (rasterizing_)
        glDrawElementsBaseVertex(PrimitiveMode(type), count, indexType, offset, baseVertexIndex);
    Finish();
    return kOk;
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                               uint32_t vertexStride) {
    auto lock = Lock();
    const Result r = inner_->DrawPrimitiveUP(type, primitiveCount, vertexData, vertexStride);
    if (Failed(r)) return r;
    // Tested here and not left to Prepare, because the upload below already issues OpenGL calls.
    if (!OnGlThread("DrawPrimitiveUP")) return kErrInvalidCall;
    const uint64_t vertices = VertexCountForPrimitives(type, primitiveCount);
    // The upload comes before Prepare, which sets the attribute pointers from this buffer with the
    // stride passed to it.
    glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
    // Gives the buffer new storage each time, so an earlier draw that OpenGL has not finished
    // still reads its own vertices.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * vertexStride), vertexData,
                 GL_STREAM_DRAW);
    bool instanced = false;
    GLsizei instances = 1;
    if (!Prepare("DrawPrimitiveUP", vertexStride, &instanced, &instances)) return kErrInvalidCall;
    // Starts at vertex 0, as the buffer holds this draw's vertices and nothing else.
    if (rasterizing_) glDrawArrays(PrimitiveMode(type), 0, static_cast<GLsizei>(vertices));
    Finish();
    return kOk;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                      uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                      const void* vertexData, uint32_t vertexStride) {
    auto lock = Lock();
    const Result r = inner_->DrawIndexedPrimitiveUP(type, minVertexIndex, numVertices, primitiveCount,
                                                    indexData, indexFormat, vertexData, vertexStride);
    if (Failed(r)) return r;
    if (!OnGlThread("DrawIndexedPrimitiveUP")) return kErrInvalidCall;
    const uint64_t indices = VertexCountForPrimitives(type, primitiveCount);
    const bool wide = indexFormat == Format::Index32;
    glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
    // The indices count from the start of vertexData and not from minVertexIndex, so the upload
    // includes the vertices before it. With minVertexIndex 10, numVertices 20 and a stride of 32,
    // it takes 30 * 32 = 960 bytes.
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(uint64_t{minVertexIndex + numVertices} * vertexStride), vertexData,
                 GL_STREAM_DRAW);
    bool instanced = false;
    GLsizei instances = 1;
    if (!Prepare("DrawIndexedPrimitiveUP", vertexStride, &instanced, &instances)) return kErrInvalidCall;
    // Bound after Prepare, since the binding is stored in the vertex array that is current; done
    // earlier it could land in another one.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, scratchIndices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices * (wide ? 4 : 2)), indexData,
                 GL_STREAM_DRAW);
    // The null pointer is offset 0 in the index buffer just filled, not a missing argument.
    if (rasterizing_)
        glDrawElements(PrimitiveMode(type), static_cast<GLsizei>(indices),
                       wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    Finish();
    return kOk;
}

// Refused before the inner device hears of it, so nothing is recorded; the patch draws below do
// likewise.
Result Device::ProcessVertices(uint32_t, uint32_t, uint32_t, IVertexBuffer*, IVertexDeclaration*, uint32_t) {
    Unsupported("ProcessVertices", "software vertex processing is not supported");
    return kErrInvalidCall;
}

Result Device::DrawRectPatch(uint32_t, const float*, const RectPatchInfo*) {
    Unsupported("DrawRectPatch", "patches are not supported");
    return kErrInvalidCall;
}

Result Device::DrawTriPatch(uint32_t, const float*, const TriPatchInfo*) {
    Unsupported("DrawTriPatch", "patches are not supported");
    return kErrInvalidCall;
}

Result Device::SetNPatchMode(float segments) {
    // Zero, which turns N-patches off, is a valid request and passes through; 1.0 is already
    // refused.
    if (segments > 0.0f) {
        Unsupported("SetNPatchMode", "N-patches are not supported");
        return kErrInvalidCall;
    }
    return inner_->SetNPatchMode(segments);
}

Result Device::SetRenderState(RenderState state, uint32_t value) {
    // Makes no OpenGL call; ApplyRenderStates reads the value at a draw.
    return inner_->SetRenderState(state, value);
}

void Device::SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) {
    // Kept by the swap chain; each present applies the ramp of swap chain 0 to the frame it shows.
    inner_->SetGammaRamp(swapChain, flags, ramp);
}

Result Device::EndScene() {
    const Result r = inner_->EndScene();
    // Flushing needs the context current on this thread, so a scene ended on another thread
    // succeeds without it. glFlush hands over the queued commands and does not wait for them to
    // finish.
    if (Succeeded(r) && std::this_thread::get_id() == owner_) glFlush();
    return r;
}

}  // namespace compat::gfx::gl
