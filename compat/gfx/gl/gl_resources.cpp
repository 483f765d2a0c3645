// The OpenGL backend's resources: textures and surfaces with their uploads and read-backs, the copies
// between them, and the render targets' framebuffers.
#include "compat/gfx/gl/gl_device.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "compat/gfx/gl/gl.h"

namespace compat::gfx::gl {

namespace {

using recording::Node;
using recording::Surface;

// Narrows a in place and tells whether anything is left. {0,0,100,100} with {50,20,200,80} becomes
// {50,20,100,80}. Right and bottom are exclusive, so rectangles that only touch are empty; after a
// false result a may be inverted and must not be used.
bool Intersect(Rect& a, const Rect& b) {
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a.left < a.right && a.top < a.bottom;
}

// Size of one pixel as glReadPixels or an upload lays it out, from the number of channels times
// the channel size: GL_RG with GL_HALF_FLOAT gives 4. Compressed formats have no per-pixel size
// and must be kept out by the caller, as ReadBack does.
uint32_t BytesPerPixel(const GlFormat& f) {
    switch (f.type) {
        case GL_UNSIGNED_BYTE:
        case GL_BYTE:
            break;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT:
        case GL_HALF_FLOAT:
            return f.format == GL_RED ? 2 : f.format == GL_RG ? 4 : 8;
        case GL_FLOAT:
            return f.format == GL_RED || f.format == GL_DEPTH_COMPONENT ? 4 : f.format == GL_RG ? 8 : 16;
        case GL_UNSIGNED_SHORT_5_6_5:
        case GL_UNSIGNED_SHORT_1_5_5_5_REV:
        case GL_UNSIGNED_SHORT_4_4_4_4_REV:
            return 2;
        // The remaining types pack a pixel, or a depth value, into one 32-bit word, such as
        // GL_UNSIGNED_INT_2_10_10_10_REV.
        default:
            return 4;
    }
    return f.format == GL_RED ? 1 : f.format == GL_RG ? 2 : 4;
}

}  // namespace

// ---- Textures and surfaces -----------------------------------------------------------------------------

bool Device::MakeStore(TexStore& store, GLenum target, Format format, uint32_t width, uint32_t height,
                       uint32_t depth, uint32_t levels, uint32_t usage) {
    // Nothing in the store has changed when this fails. Its name stays 0, which the callers read
    // as "not made yet".
    if (!LookUpFormat(format, &store.gl)) return false;
    store.target = target;
    store.format = format;
    store.width = width;
    store.height = height;
    store.depth = depth;
    // A level count of 0 is stored as 1, since glTexStorage rejects zero levels.
    store.levels = std::max(1u, levels);
    store.autoMip = (usage & kUsageAutoGenMipmap) != 0;
    Wrote(store);
    uint32_t glLevels = store.levels;
    // An auto-mipmapped texture gets storage for the full chain whatever count was asked for,
    // because glGenerateMipmap can only fill levels that exist. For 256x64 the loop halves 256
    // eight times, giving nine levels. The count goes to a local, so store.levels keeps the
    // requested one.
    if (store.autoMip) {
        glLevels = 1;
        for (uint32_t s = std::max(width, height); s > 1; s >>= 1)
            ++glLevels;
    }
    // glTexStorage makes the storage immutable: its size and format cannot change afterwards, so
    // another size or format needs a new texture name. Immutable storage is also what OpenGL
    // requires before a texture view can be made of it.
    glGenTextures(1, &store.name);
    glBindTexture(target, store.name);
    // A cube map goes through the 2D call as well, which allocates its six faces at once.
    if (target == GL_TEXTURE_3D)
        glTexStorage3D(target, static_cast<GLsizei>(glLevels), store.gl.internal, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), static_cast<GLsizei>(depth));
    else
        glTexStorage2D(target, static_cast<GLsizei>(glLevels), store.gl.internal, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    // The last level is an index, so nine levels give 8; sampling cannot then reach past the
    // storage.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(glLevels - 1));
    if (!store.gl.depth) glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, store.gl.swizzle);
    return true;
}

void Device::UploadSurface(TexStore& store, GLenum target, GLint level, Surface& surface) {
    // A surface without bytes has nothing to send, and depth contents are never uploaded; in both
    // cases the texture keeps what it holds.
    if (!surface.HasBytes() || store.gl.depth) return;
    Wrote(store);
    const recording::SurfaceSpec& spec = surface.spec();
    const uint8_t* bytes = surface.Bytes();
    const uint32_t pitch = surface.Pitch();
    // Rows here are rows of the memory layout. For block-compressed formats that is one row per
    // four lines of pixels: an 8x8 DXT1 surface is two rows of 16 bytes.
    const uint32_t tight = FormatPitch(spec.format, spec.width);
    const uint32_t rows = FormatRows(spec.format, spec.height);
    std::vector<uint8_t> packed;
    // No unpack row length is set, so OpenGL would read the padding at the end of each row as
    // pixels. Padded surfaces are therefore copied into a tight buffer first; a surface that is
    // already tight is uploaded from its own memory. The products are widened to 64 bits so that a
    // large surface cannot overflow them.
    if (pitch != tight) {
        packed.resize(uint64_t{tight} * rows);
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(packed.data() + uint64_t{y} * tight, bytes + uint64_t{y} * pitch, tight);
        bytes = packed.data();
    }
    // For a cube map the two targets differ: the texture is bound as GL_TEXTURE_CUBE_MAP, while
    // the upload names a single face.
    glBindTexture(store.target, store.name);
    const auto w = static_cast<GLsizei>(spec.width);
    const auto h = static_cast<GLsizei>(spec.height);
    // The byte count must be exactly what the format and size imply, or OpenGL rejects the call;
    // hence the tight size and not the pitch.
    if (store.gl.compressed)
        glCompressedTexSubImage2D(target, level, 0, 0, w, h, store.gl.internal,
                                  static_cast<GLsizei>(uint64_t{tight} * rows), bytes);
    else
        glTexSubImage2D(target, level, 0, 0, w, h, store.gl.format, store.gl.type, bytes);
}

// Finds or makes the texture behind a resource and brings it up to date before returning it. The
// store remembers the generation it was last filled from; when the resource's differs, its levels
// are sent again. A null result means no OpenGL texture could be made. The entry then stays with
// name 0, so the next call tries again.
TexStore* Device::TextureStore(Node& root) {
    TexStore& store = textures_[&root];
    if (auto* t = dynamic_cast<recording::Texture*>(&root)) {
        const recording::TextureSpec& spec = t->spec();
        SurfaceDesc d{};
        t->GetLevelDesc(0, &d);
        if (store.name == 0 &&
            !MakeStore(store, GL_TEXTURE_2D, spec.format, d.width, d.height, 1, spec.levels, spec.usage))
            return nullptr;
        // One generation covers the whole resource, so a change to one level sends the others
        // again too.
        if (store.generation != root.generation) {
            for (uint32_t l = 0; l < spec.levels; ++l)
                UploadSurface(store, GL_TEXTURE_2D, static_cast<GLint>(l), *t->Level(l));
        }
    } else if (auto* c = dynamic_cast<recording::CubeTexture*>(&root)) {
        const recording::TextureSpec& spec = c->spec();
        SurfaceDesc d{};
        c->GetLevelDesc(0, &d);
        if (store.name == 0 && !MakeStore(store, GL_TEXTURE_CUBE_MAP, spec.format, d.width, d.height, 1,
                                          spec.levels, spec.usage))
            return nullptr;
        if (store.generation != root.generation) {
            // The six face targets are consecutive from GL_TEXTURE_CUBE_MAP_POSITIVE_X, in the
            // order +X, -X, +Y, -Y, +Z, -Z, so face 3 is -Y. CubeFace has to number its faces in
            // that same order.
            for (uint32_t l = 0; l < spec.levels; ++l)
                for (uint32_t f = 0; f < kCubeFaceCount; ++f)
                    UploadSurface(store, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, static_cast<GLint>(l),
                                  *c->Face(static_cast<CubeFace>(f), l));
        }
    } else if (auto* v = dynamic_cast<recording::VolumeTexture*>(&root)) {
        const recording::TextureSpec& spec = v->spec();
        VolumeDesc d{};
        v->GetLevelDesc(0, &d);
        if (store.name == 0 && !MakeStore(store, GL_TEXTURE_3D, spec.format, d.width, d.height, d.depth,
                                          spec.levels, spec.usage))
            return nullptr;
        if (store.generation != root.generation) {
            Wrote(store);
            glBindTexture(GL_TEXTURE_3D, store.name);
            // Volume levels bypass UploadSurface and its repacking: the bytes go to OpenGL as they
            // lie, rows and slices one after another.
            for (uint32_t l = 0; l < spec.levels; ++l) {
                recording::Volume& volume = *v->Level(l);
                const recording::VolumeSpec& vs = volume.spec();
                const uint8_t* bytes = volume.Bytes();
                if (store.gl.compressed)
                    glCompressedTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(l), 0, 0, 0,
                                              static_cast<GLsizei>(vs.width), static_cast<GLsizei>(vs.height),
                                              static_cast<GLsizei>(vs.depth), store.gl.internal,
                                              static_cast<GLsizei>(volume.ByteSize()), bytes);
                else
                    glTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(l), 0, 0, 0,
                                    static_cast<GLsizei>(vs.width), static_cast<GLsizei>(vs.height),
                                    static_cast<GLsizei>(vs.depth), store.gl.format, store.gl.type, bytes);
            }
        }
    } else if (auto* s = dynamic_cast<Surface*>(&root)) {
        const recording::SurfaceSpec& spec = s->spec();
        if (store.name == 0 &&
            !MakeStore(store, GL_TEXTURE_2D, spec.format, spec.width, spec.height, 1, 1, spec.usage))
            return nullptr;
        if (store.generation != root.generation) UploadSurface(store, GL_TEXTURE_2D, 0, *s);
    } else {
        // The lookup at the top has already added an entry, so it is removed for a node that is
        // none of the known kinds. The store reference is dead after this, and the function has to
        // return at once.
        textures_.erase(&root);
        return nullptr;
    }
    // Mipmaps are rebuilt after an upload, since the lower levels derive from level 0, or when
    // asked for through mipsWanted. The generation is recorded only here, once the uploads above
    // are done; a return before this point leaves the store marked as out of date.
    if (store.generation != root.generation || store.mipsWanted) {
        if (store.autoMip) {
            // OpenGL chooses its own filter: point generation asks for the fastest, the others for the best.
            glHint(GL_GENERATE_MIPMAP_HINT,
                   store.mipsWanted && store.mipFilter == kTexFilterPoint ? GL_FASTEST : GL_NICEST);
            glBindTexture(store.target, store.name);
            glGenerateMipmap(store.target);
            Wrote(store);
        }
        store.generation = root.generation;
        store.mipsWanted = false;
    }
    return &store;
}

// Finds which texture, face and level hold a surface's pixels, making or refreshing the texture on
// the way. A level of a texture or cube map shares its parent's store; any other surface has a
// store of its own, under its own address. *out is written only on success.
bool Device::Resolve(Surface* surface, Attachment* out) {
    if (surface == nullptr) return false;
    Node& root = surface->Root();
    Node* key = surface;
    GLenum target = GL_TEXTURE_2D;
    GLint level = 0;
    if (auto* t = dynamic_cast<recording::Texture*>(&root)) {
        key = t;
        for (uint32_t l = 0; l < t->GetLevelCount(); ++l)
            if (t->Level(l) == surface) level = static_cast<GLint>(l);
    } else if (auto* c = dynamic_cast<recording::CubeTexture*>(&root)) {
        key = c;
        for (uint32_t l = 0; l < c->GetLevelCount(); ++l)
            for (uint32_t f = 0; f < kCubeFaceCount; ++f)
                if (c->Face(static_cast<CubeFace>(f), l) == surface) {
                    level = static_cast<GLint>(l);
                    target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
                }
    }
    // Going through TextureStore means that resolving one level may upload the whole parent and
    // regenerate its mipmaps.
    TexStore* store = key == surface ? nullptr : TextureStore(*key);
    if (key == surface) {
        // A surface of its own (a target, a depth buffer, a back buffer, a plain surface): its generation
        // counts on its container (the swap chain of a back buffer), its pixels are its own.
        TexStore& own = textures_[surface];
        const recording::SurfaceSpec& spec = surface->spec();
        if (own.name == 0 &&
            !MakeStore(own, GL_TEXTURE_2D, spec.format, spec.width, spec.height, 1, 1, spec.usage)) {
            // The lookup added an empty entry. It holds no texture name yet, so dropping it leaks
            // nothing.
            textures_.erase(surface);
            return false;
        }
        // The counter may be shared with other surfaces of the same container, but each store
        // records the value it has seen, so refreshing one does not hide the change from another.
        if (own.generation != root.generation) {
            UploadSurface(own, GL_TEXTURE_2D, 0, *surface);
            own.generation = root.generation;
        }
        store = &own;
    }
    if (store == nullptr) return false;
    out->store = store;
    out->target = target;
    out->level = level;
    // These are the size of the surface itself, so for level 2 of a 256x256 texture they are 64x64
    // and not the store's size.
    out->width = surface->spec().width;
    out->height = surface->spec().height;
    return true;
}

// Copies the texture's pixels into the surface's own memory. No flip is needed: uploads put the
// first row at y = 0, and the read starts from there.
bool Device::ReadBack(Surface& surface) {
    Attachment a;
    if (!Resolve(&surface, &a) || a.store->gl.compressed || a.store->gl.depth) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, a.target, a.store->name, a.level);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const uint32_t bpp = BytesPerPixel(a.store->gl);
    // The row length is counted in pixels, not bytes: a pitch of 1024 at 4 bytes per pixel gives
    // 256. The pitch must be a whole multiple of the pixel size.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(surface.Pitch() / bpp));
    glReadPixels(0, 0, static_cast<GLsizei>(a.width), static_cast<GLsizei>(a.height), a.store->gl.format,
                 a.store->gl.type, surface.Bytes());
    // Pixel store state is global to the context, so it goes back to 0, or later reads would use
    // this surface's row length.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Detached so that the helper framebuffer does not keep the texture alive after it is deleted
    // elsewhere.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Framebuffer 0 is bound now, so the remembered targets no longer match. With the list empty,
    // MarkTargetsDrawn marks nothing until BindTargets runs again.
    boundTargets_ = {};
    return true;
}

// An unmatched format is only reported here and the call still goes through. The OpenGL texture is
// made at first use, and that is where TextureStore returns null for such a format.
Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, ITexture** texture, void* sharedHandle) {
    GlFormat f;
    if (!LookUpFormat(format, &f))
        Unsupported("CreateTexture",
                    "no OpenGL format for format " + std::to_string(static_cast<uint32_t>(format)));
    return inner_->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
}

Result Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                   uint32_t usage, Format format, Pool pool, IVolumeTexture** texture,
                                   void* sharedHandle) {
    GlFormat f;
    if (!LookUpFormat(format, &f))
        Unsupported("CreateVolumeTexture",
                    "no OpenGL format for format " + std::to_string(static_cast<uint32_t>(format)));
    return inner_->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture,
                                       sharedHandle);
}

Result Device::CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, ICubeTexture** texture, void* sharedHandle) {
    GlFormat f;
    if (!LookUpFormat(format, &f))
        Unsupported("CreateCubeTexture",
                    "no OpenGL format for format " + std::to_string(static_cast<uint32_t>(format)));
    return inner_->CreateCubeTexture(edgeLength, levels, usage, format, pool, texture, sharedHandle);
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                                  uint32_t multisampleQuality, bool lockable, ISurface** surface,
                                  void* sharedHandle) {
    // Refused before the inner device is asked, because MakeStore allocates only single-sample
    // textures.
    if (multiSample != MultisampleType::None) {
        Unsupported("CreateRenderTarget", "multisampled targets are not supported");
        return kErrNotAvailable;
    }
    return inner_->CreateRenderTarget(width, height, format, multiSample, multisampleQuality, lockable,
                                      surface, sharedHandle);
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         MultisampleType multiSample, uint32_t multisampleQuality,
                                         bool discard, ISurface** surface, void* sharedHandle) {
    if (multiSample != MultisampleType::None) {
        Unsupported("CreateDepthStencilSurface", "multisampled depth buffers are not supported");
        return kErrNotAvailable;
    }
    return inner_->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard,
                                             surface, sharedHandle);
}

Result Device::CreateAdditionalSwapChain(PresentParameters* params, ISwapChain** swapChain) {
    Unsupported("CreateAdditionalSwapChain", "one window per device");
    (void)params;
    // Cleared so that a caller who ignores the error does not go on to use or release a stray
    // pointer.
    if (swapChain != nullptr) *swapChain = nullptr;
    return kErrNotAvailable;
}

// ---- Copies --------------------------------------------------------------------------------------------

Result Device::UpdateSurface(ISurface* source, const Rect* sourceRect, ISurface* dest,
                             const int32_t* destPoint) {
    auto lock = Lock();
    const Result r = inner_->UpdateSurface(source, sourceRect, dest, destPoint);
    if (Succeeded(r))
        if (Surface* to = inner_->Resolve<Surface>(dest)) {
            // The inner device has changed the surface's bytes, and they are now the latest
            // version. Marking the surface written lets the generation check send them at the next
            // use, and clearing gpuNewer stops the texture from counting as the newer copy.
            to->Written();
            // Stores are keyed in two ways: a texture level's under its root, a separate surface's
            // under the surface itself. Both keys are tried, and find is used so that no empty
            // entry is added.
            if (auto t = textures_.find(&to->Root()); t != textures_.end()) t->second.gpuNewer = false;
            if (auto t = textures_.find(to); t != textures_.end()) t->second.gpuNewer = false;
        }
    return r;
}

Result Device::UpdateTexture(IBaseTexture* source, IBaseTexture* dest) {
    auto lock = Lock();
    const Result r = inner_->UpdateTexture(source, dest);
    if (Succeeded(r))
        if (auto* node = dynamic_cast<Node*>(dest)) {
            node->Written();
            if (auto t = textures_.find(node); t != textures_.end()) t->second.gpuNewer = false;
        }
    return r;
}

Result Device::GetRenderTargetData(ISurface* renderTarget, ISurface* dest) {
    auto lock = Lock();
    Surface* from = inner_->Resolve<Surface>(renderTarget);
    // The pixels must come back from OpenGL before the inner copy below, which works on the
    // surface's memory and would otherwise hand out what was there before the draws.
    if (from != nullptr && from->IsRenderTarget()) {
        if (!OnGlThread("GetRenderTargetData")) return kErrInvalidCall;
        ReadBack(*from);
    }
    const Result r = inner_->GetRenderTargetData(renderTarget, dest);
    if (Succeeded(r))
        if (Surface* to = inner_->Resolve<Surface>(dest)) to->Written();
    return r;
}

Result Device::GetFrontBufferData(uint32_t swapChain, ISurface* dest) {
    auto lock = Lock();
    const Result r = inner_->GetFrontBufferData(swapChain, dest);
    if (Failed(r)) return r;
    if (!OnGlThread("GetFrontBufferData")) return kErrInvalidCall;
    Surface* to = inner_->Resolve<Surface>(dest);
    if (front_.name == 0 || to == nullptr) return r;  // nothing presented yet: black
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front_.name, 0);
    // Divided by 4 because the read is in GL_BGRA bytes. The destination must have four-byte
    // pixels and room for the front image's full width and height.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(to->Pitch() / 4));
    glReadPixels(0, 0, static_cast<GLsizei>(front_.width), static_cast<GLsizei>(front_.height), GL_BGRA,
                 GL_UNSIGNED_BYTE, to->Bytes());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    boundTargets_ = {};
    // The X8 format has no alpha, but the read returns whatever the stored fourth channel holds,
    // as a sampling swizzle does not affect glReadPixels. Byte 3 of each B, G, R, A pixel is
    // therefore set to opaque.
    if (front_.format == Format::X8R8G8B8) {
        uint8_t* bytes = to->Bytes();
        for (uint32_t y = 0; y < front_.height; ++y)
            for (uint32_t x = 0; x < front_.width; ++x)
                bytes[uint64_t{y} * to->Pitch() + x * 4 + 3] = 0xFF;
    }
    to->Written();
    return r;
}

Result Device::StretchRect(ISurface* source, const Rect* sourceRect, ISurface* dest, const Rect* destRect,
                           uint32_t filter) {
    auto lock = Lock();
    // The inner device goes first and its refusal ends the call, so the code below works only on
    // copies it has accepted.
    const Result r = inner_->StretchRect(source, sourceRect, dest, destRect, filter);
    if (Failed(r)) return r;
    if (!OnGlThread("StretchRect")) return kErrInvalidCall;
    Surface* from = inner_->Resolve<Surface>(source);
    Surface* to = inner_->Resolve<Surface>(dest);
    Attachment a;
    Attachment b;
    // The first store pointer is still used after the second Resolve, which may add to textures_.
    // That map must therefore not move its elements on insertion.
    if (!Resolve(from, &a) || !Resolve(to, &b)) return kErrInvalidCall;
    const Rect s = sourceRect != nullptr
                       ? *sourceRect
                       : Rect{0, 0, static_cast<int32_t>(a.width), static_cast<int32_t>(a.height)};
    const Rect d = destRect != nullptr
                       ? *destRect
                       : Rect{0, 0, static_cast<int32_t>(b.width), static_cast<int32_t>(b.height)};
    // The source alone decides between a depth and a colour copy, and the destination is attached
    // at the same point. OpenGL requires matching formats for depth and stencil blits.
    const bool depth = a.store->gl.depth;
    const GLenum attachment = depth
                                  ? (a.store->gl.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                                  : GL_COLOR_ATTACHMENT0;
    // In an undrawn frame the copies mostly repeat the last frame's over texels no draw has changed since
    // (the draws are left out, the clears discarded): such a copy is left out too, its target keeping the
    // very texels the copy would write. It is most of an undrawn frame's processor time on the software
    // rasteriser otherwise.
    TexStore::Copy copy;
    // The record holds what decides the result: the source's contents, both faces and levels, both
    // rectangles, the filter and the sRGB state. The after field holds the destination's contents,
    // so any later write to the destination also breaks the match.
    if (!rasterizing_) {
        copy.from = a.store->contents;
        copy.fromTarget = a.target;
        copy.fromLevel = a.level;
        copy.toTarget = b.target;
        copy.toLevel = b.level;
        const int32_t rects[8] = {s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom};
        std::copy(std::begin(rects), std::end(rects), copy.rects);
        // Reduced to the choice the blit really makes, nearest or linear, so that two other filter
        // values still compare equal. Depth is always nearest, as OpenGL allows nothing else for
        // it.
        copy.filter = depth || filter != kTexFilterLinear ? 0 : 1;
        copy.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
        copy.after = b.store->contents;
        // A copy within one store changes its own source, so it can never count as a repeat. On a
        // match the texture already holds the result and is still marked as newer than the
        // surface's memory.
        if (a.store != b.store && copy == b.store->lastCopy) {
            b.store->gpuNewer = true;
            return kOk;
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, a.target, a.store->name, a.level);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, b.target, b.store->name, b.level);
    if (!depth) {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    // The scissor test also clips blits, so one left on by a draw or a clear would cut the copy
    // short.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(
        s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
        depth ? GL_DEPTH_BUFFER_BIT | (a.store->gl.stencil ? GL_STENCIL_BUFFER_BIT : 0) : GL_COLOR_BUFFER_BIT,
        depth || filter != kTexFilterLinear ? GL_NEAREST : GL_LINEAR);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    boundTargets_ = {};
    b.store->gpuNewer = true;
    // Unlike a clear, a blit writes even while rasterizing is off, so the change is recorded in
    // either case. It has to come before copy.after is taken below, or the record would name the
    // contents from before the copy and never match.
    Wrote(*b.store);
    if (!rasterizing_ && a.store != b.store) {
        copy.after = b.store->contents;
        b.store->lastCopy = copy;
    } else {
        // No record is kept for a drawn frame or a copy within one store, so a later copy cannot
        // match an outdated one.
        b.store->lastCopy = {};
    }
    return kOk;
}

Result Device::ColorFill(ISurface* surface, const Rect* rect, uint32_t color) {
    auto lock = Lock();
    const Result r = inner_->ColorFill(surface, rect, color);
    if (Failed(r)) return r;
    if (!OnGlThread("ColorFill")) return kErrInvalidCall;
    Attachment a;
    if (!Resolve(inner_->Resolve<Surface>(surface), &a)) return kErrInvalidCall;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, a.target, a.store->name, a.level);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    const Rect area =
        rect != nullptr ? *rect : Rect{0, 0, static_cast<int32_t>(a.width), static_cast<int32_t>(a.height)};
    // glClear fills the whole attachment unless the scissor test confines it, and it obeys the
    // colour mask, so both are set here rather than left as the last draw had them.
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    float rgba[4];
    ColorOf(color, rgba);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    boundTargets_ = {};
    a.store->gpuNewer = true;
    // With rasterizing off the clear is discarded and the texels stay the same; recording a change
    // would make the next repeated copy run for nothing.
    if (rasterizing_) Wrote(*a.store);
    return kOk;
}

// ---- Targets -------------------------------------------------------------------------------------------

GLuint Device::FramebufferFor(const std::array<Surface*, 5>& surfaces, bool srgb, const char* call) {
    // Framebuffers are cached by their five surfaces, four colour targets and then depth. The sRGB
    // ones have a cache of their own because they attach views instead of the plain textures.
    auto& framebuffers = srgb ? srgbFramebuffers_ : framebuffers_;
    if (auto found = framebuffers.find(surfaces); found != framebuffers.end()) {
        // The stores may have been made again since (a texture re-created); refresh their contents.
        for (Surface* s : surfaces) {
            // Called for its side effect: bytes changed since the last use are uploaded now, so
            // that drawing lands on top of them.
            Attachment a;
            if (s != nullptr) Resolve(s, &a);
        }
        return found->second;
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (uint32_t i = 0; i < 5; ++i) {
        Attachment a;
        // An empty or unusable slot is skipped and its draw buffer stays GL_NONE.
        if (surfaces[i] == nullptr || !Resolve(surfaces[i], &a)) continue;
        if (i < 4) {
            GLuint name = a.store->name;
            if (srgb) {
                // Encoding on write needs an attachment with an sRGB format, so the texture is
                // attached through a view. Where that is impossible the plain texture is attached
                // and the difference reported, so drawing goes on with linear values.
                if (textureViews_ && SrgbViewFormat(a.store->gl.internal) == GL_SRGB8_ALPHA8)
                    name = SrgbView(*a.store);
                else
                    Unsupported("SetRenderState", "SRGBWRITEENABLE is not honoured for target format " +
                                                      std::to_string(static_cast<uint32_t>(a.store->format)) +
                                                      ": colours are written linear");
            }
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);  // making a view binds textures, not framebuffers
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, a.target, name, a.level);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        } else {
            glFramebufferTexture2D(GL_FRAMEBUFFER,
                                   a.store->gl.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   a.target, a.store->name, a.level);
        }
    }
    // Gaps keep their places, so shader output 2 still goes to target 2: with targets 0 and 2 set,
    // the list is attachment 0, none, attachment 2, none.
    glDrawBuffers(4, buffers);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // A failed set is not cached, so each later call tries and reports it again. Returning 0 is
    // unambiguous, because glGenFramebuffers never hands out 0.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Unsupported(call, "the targets make no complete OpenGL framebuffer");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    framebuffers[surfaces] = fbo;
    return fbo;
}

// Binds the framebuffer for the targets in the current device state and remembers them for
// MarkTargetsDrawn. On failure it returns before boundTargets_ and the sRGB switch are touched, so
// callers must stop there.
bool Device::BindTargets(const char* call, bool srgbWrites) {
    const recording::DeviceState& st = inner_->State();
    std::array<Surface*, 5> surfaces{};
    for (uint32_t i = 0; i < 4; ++i)
        surfaces[i] = static_cast<Surface*>(st.renderTargets[i].object);
    surfaces[4] = static_cast<Surface*>(st.depthStencil.object);
    GLuint fbo = FramebufferFor(surfaces, srgbWrites, call);
    if (fbo == 0) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Encoding applies only to the sRGB views attached; clears and copies store their values as given.
    if (srgbWrites)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    boundTargets_ = surfaces;
    return true;
}

// Applies to the targets of the last BindTargets. With wrote false the textures still count as
// newer than the surfaces' memory, but their contents are not recorded as changed, which keeps
// StretchRect's repeat check matching in undrawn frames.
void Device::MarkTargetsDrawn(bool wrote) {
    for (Surface* s : boundTargets_) {
        Attachment a;
        if (s == nullptr || !Resolve(s, &a)) continue;
        a.store->gpuNewer = true;
        if (wrote) Wrote(*a.store);
    }
}

Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                     uint32_t stencil) {
    auto lock = Lock();
    const Result r = inner_->Clear(count, rects, flags, color, z, stencil);
    if (Failed(r)) return r;
    if (!OnGlThread("Clear") || !BindTargets("Clear")) return kErrInvalidCall;
    const recording::DeviceState& st = inner_->State();
    // A device clear is limited to the viewport, which OpenGL's is not, so the viewport becomes a
    // scissor rectangle. A viewport at (100, 50) of 640x480 gives {100, 50, 740, 530}. If the
    // device's own scissor leaves nothing of it, the clear succeeds without doing anything.
    Rect area{static_cast<int32_t>(st.viewport.x), static_cast<int32_t>(st.viewport.y),
              static_cast<int32_t>(st.viewport.x + st.viewport.width),
              static_cast<int32_t>(st.viewport.y + st.viewport.height)};
    if (st.renderStates[static_cast<uint32_t>(RenderState::ScissorTestEnable)] != 0 &&
        !Intersect(area, st.scissor))
        return kOk;
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
        bits |= GL_COLOR_BUFFER_BIT;
        float rgba[4];
        ColorOf(color, rgba);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        // glClear obeys the write masks, and each target can have its own, so the four are opened
        // one by one. The depth and stencil masks below are opened for the same reason: a draw
        // with depth writes off would otherwise block the clear.
        for (GLuint i = 0; i < 4; ++i)
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (flags & kClearZBuffer) {
        bits |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(z);
        glDepthMask(GL_TRUE);
    }
    if (flags & kClearStencil) {
        bits |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        glStencilMask(0xFF);
    }
    glEnable(GL_SCISSOR_TEST);
    // A count of 0 means one clear of the whole area, and rects is then not read and may be null.
    const uint32_t n = count == 0 ? 1 : count;
    for (uint32_t i = 0; i < n; ++i) {
        // Each rectangle is cut against a fresh copy, as Intersect changes its first argument and
        // would otherwise shrink the area for the rectangles after it.
        Rect clip = area;
        if (count != 0 && !Intersect(clip, rects[i])) continue;
        glScissor(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        glClear(bits);
    }
    // With the rasterizer discarding, the clear writes nothing.
    MarkTargetsDrawn(rasterizing_);
    return kOk;
}

}  // namespace compat::gfx::gl
