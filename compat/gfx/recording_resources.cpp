/*
 * Implements the resources of a graphics device that keeps pixels and buffer data in ordinary
 * memory and can record the calls made on it. A typical public method takes the device lock,
 * records the call if recording is on, and then checks its arguments, so refused calls are
 * recorded too. Textures own their levels or faces and pass locks on to the Lock and Unlock of
 * those objects, which neither take the device lock nor record. Surface fills and the copy to a
 * swap chain's front buffer can be put off, and Surface::Bytes() settles both before it hands out
 * memory. Presenting hands the first back buffer's pixels to the front buffer after calling an
 * optional process-wide hook.
 */
#include <algorithm>
#include <atomic>
#include <cstring>

#include "compat/gfx/recording_impl.h"

namespace compat::gfx {

namespace {
// Shared by all swap chains in the process, whichever device they belong to. A null hook means
// that presenting calls nothing.
std::atomic<RecordingPresentHook> g_PresentHook{nullptr};
std::atomic<void*> g_PresentHookUser{nullptr};
}  // namespace

void SetRecordingPresentHook(RecordingPresentHook hook, void* user) {
    // The user pointer is stored before the hook. DoPresent loads them in the opposite order, so a
    // present that sees the new hook also sees the pointer stored ahead of it.
    g_PresentHookUser.store(user, std::memory_order_release);
    g_PresentHook.store(hook, std::memory_order_release);
}

}  // namespace compat::gfx

namespace compat::gfx::recording {

namespace {

// Halves the size once per level but stops at 1, so an 8x2 texture has levels 8x2, 4x1, 2x1 and
// 1x1. The level must be below 32, the width of the shifted type.
uint32_t Mip(uint32_t size, uint32_t level) {
    return std::max(1u, size >> level);
}

// Whether [low, high) is a non-empty range inside [0, size) that starts and (unless it ends at the
// edge) stops on block boundaries.
bool InRange(int64_t low, int64_t high, uint32_t size, uint32_t block) {
    // The edges arrive widened to 64 bits, so comparing a negative edge with the unsigned size
    // does not wrap.
    if (low < 0 || high <= low || high > size) return false;
    // With size 10 and block 4, [4, 8) passes, [8, 10) passes because it ends at the edge, and [4,
    // 6) fails because it cuts a block.
    return low % block == 0 && (high == size || high % block == 0);
}

// A default-pool resource can be locked only if it is dynamic. Other pools pass that test, but the
// format still has the last word.
bool LockableSurface(Format format, uint32_t usage, Pool pool) {
    const bool cpuVisible = pool != Pool::Default || (usage & kUsageDynamic) != 0;
    return cpuVisible && DescribeFormat(format).lockable;
}

}  // namespace

// Packs the separate sampler ranges into consecutive slots: with N pixel samplers, those take 0 to
// N-1, the displacement map takes N, and the vertex samplers start at N+1. Other numbers give -1,
// which must not be used as an index.
int SamplerSlot(uint32_t sampler) {
    if (sampler < kPixelSamplerCount) return static_cast<int>(sampler);
    if (sampler == kDisplacementMapSampler) return static_cast<int>(kPixelSamplerCount);
    if (sampler >= kVertexTextureSampler0 && sampler < kVertexTextureSampler0 + kVertexTextureSamplerCount) {
        return static_cast<int>(sampler - kVertexTextureSampler0 + kPixelSamplerCount + 1);
    }
    return -1;
}

// ---- Node ----------------------------------------------------------------------------------------------

uint32_t Node::Retain() {
    return device_.RetainNode(*this);
}

uint32_t Node::Drop() {
    return device_.DropNode(*this);
}

Node::~Node() {
    // The parts of any derived class are already destroyed when this runs, so the observer may use
    // the reference as a Node but must not reach for the derived object.
    if (Observer* observer = device_.GetObserver()) observer->NodeDestroyed(*this);
}

Result Node::HandOutDevice(IDevice** device) {
    if (device == nullptr) return kErrInvalidCall;
    IDevice* outer = device_.Outer();
    // The reference is added to the same outer object that is handed out, and the caller has to
    // release it.
    outer->AddRef();
    *device = outer;
    return kOk;
}

// ---- Surface -------------------------------------------------------------------------------------------

uint8_t* Surface::Bytes() {
    // The copy goes first because it must receive the pixels from before any later write. Memory
    // is allocated on first use and zeroed, so a surface nobody has written reads as zeros.
    MakeOwedCopy();
    MakeOwedFill();
    if (bytes_.empty()) bytes_.assign(ByteSize(), 0);
    return bytes_.data();
}

void Surface::OweFill(uint32_t argb) {
    // The front buffer is still owed the old picture, so it has to be taken before the fill
    // replaces it.
    MakeOwedCopy();
    // Only the colour is noted here. A second fill before the pixels are needed just replaces the
    // first, and no memory is touched for either.
    owedFill_ = true;
    fill_ = argb;
    // While the surface is locked the caller already holds a pointer and will not come through
    // Bytes() again, so the fill cannot wait.
    if (locked_) MakeOwedFill();
}

// Pixels are written as four bytes, so a fill may be owed only on a surface with a 32-bit format.
// The height must be at least 1, since the first row is written without a check.
void Surface::MakeOwedFill() {
    if (!owedFill_) return;
    owedFill_ = false;
    // Allocates here instead of calling Bytes(). That would go back into MakeOwedCopy() while a
    // copy is still owed, and the copy would then be taken before the fill had reached memory.
    if (bytes_.empty()) bytes_.assign(ByteSize(), 0);
    // One row pixel by pixel, the others copies of it (the padding after each row is left as it is).
    const size_t rowBytes = size_t{spec_.width} * 4;
    for (size_t x = 0; x < rowBytes; x += 4)
        std::memcpy(bytes_.data() + x, &fill_, 4);
    // Rows start Pitch() apart but only rowBytes are copied. At width 3 that is 12 bytes a row,
    // whatever the pitch is.
    for (uint32_t y = 1; y < spec_.height; ++y)
        std::memcpy(bytes_.data() + uint64_t{Pitch()} * y, bytes_.data(), rowBytes);
}

// Gives the destination vector the pixels as they stood when the copy was promised. This works
// only if it runs before anything changes bytes_, which is why both Bytes() and OweFill() start
// with it.
void Surface::MakeOwedCopy() {
    if (!owedCopy_) return;
    // A fill still pending at this point is older than the copy, because OweFill() settles an owed
    // copy before noting a new fill. It therefore belongs in the copied picture.
    MakeOwedFill();
    std::vector<uint8_t>* into = owedCopy_;
    owedCopy_ = nullptr;
    if (bytes_.empty()) bytes_.assign(ByteSize(), 0);
    // Copies whole rows with their padding, so the destination has the same pitch as this surface.
    into->assign(bytes_.begin(), bytes_.end());
}

Result Surface::GetDesc(SurfaceDesc* desc) {
    if (desc == nullptr) return kErrInvalidCall;
    *desc = {spec_.format,      ResourceType::Surface,    spec_.usage, spec_.pool,
             spec_.multiSample, spec_.multiSampleQuality, spec_.width, spec_.height};
    return kOk;
}

// Shared by LockRect and the texture classes, which call it with the device lock held. One lock
// may be open at a time, and multisampled surfaces are refused even if marked lockable. A null
// rect means the whole surface.
Result Surface::Lock(LockedRect* locked, const Rect* rect) {
    if (locked == nullptr || !spec_.lockable || spec_.multiSample != MultisampleType::None || locked_) {
        return kErrInvalidCall;
    }
    const FormatInfo info = DescribeFormat(spec_.format);
    uint32_t x = 0;
    uint32_t y = 0;
    if (rect != nullptr) {
        if (!InRange(rect->left, rect->right, spec_.width, info.blockWidth) ||
            !InRange(rect->top, rect->bottom, spec_.height, info.blockHeight)) {
            return kErrInvalidCall;
        }
        x = static_cast<uint32_t>(rect->left);
        y = static_cast<uint32_t>(rect->top);
    }
    // Runs after the checks, so a refused lock is not announced, and before Bytes(), so what the
    // observer does to the pixels is in place when the caller gets the pointer.
    if (Observer* observer = device().GetObserver()) observer->BeforeLock(*this);
    locked->pitch = static_cast<int32_t>(Pitch());
    // Offsets count in blocks, not pixels. With 4x4 blocks of 8 bytes, a rect at left 8, top 4
    // starts one pitch plus 16 bytes in. InRange has made sure that both divisions are exact.
    locked->bits =
        Bytes() + uint64_t{y / info.blockHeight} * Pitch() + uint64_t{x / info.blockWidth} * info.blockBytes;
    locked_ = true;
    return kOk;
}

Result Surface::Unlock() {
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    // The lock flags are not passed down to Lock(), so every successful unlock counts as a write,
    // even if the caller only read.
    Written();
    return kOk;
}

Surface::Surface(Device& device, Lifetime lifetime, Node* container, const SurfaceSpec& spec)
    : Counted(device, lifetime, container), spec_(spec), padding_(device.PitchPadding()) {}

Result Surface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
    auto lock = device().Lock();
    if (device().Recording()) {
        // Recorded ahead of the injected result and of the checks in Lock(), so the record shows
        // what was asked and not whether it worked.
        device().Record(Call(CallId::SurfaceLockRect).Object(this).Value(rect).U32(flags));
    }
    // Lets the device force a failure here. It returns before Lock(), so the surface stays
    // unlocked and needs no UnlockRect. The texture LockRect methods call Lock() directly and do
    // not pass through this step.
    if (const Result injected = device().Injected(CallId::SurfaceLockRect); injected != kOk) return injected;
    return Lock(locked, rect);
}

Result Surface::UnlockRect() {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::SurfaceUnlockRect).Object(this));
    return Unlock();
}

// ---- Volume --------------------------------------------------------------------------------------------

uint8_t* Volume::Bytes() {
    // Volumes have no put-off fills or copies, so making the zeroed memory on first use is all
    // there is to settle.
    if (bytes_.empty()) bytes_.assign(ByteSize(), 0);
    return bytes_.data();
}

Result Volume::GetDesc(VolumeDesc* desc) {
    if (desc == nullptr) return kErrInvalidCall;
    *desc = {spec_.format, ResourceType::Volume, spec_.usage, spec_.pool,
             spec_.width,  spec_.height,         spec_.depth};
    return kOk;
}

// Follows the rules of Surface::Lock with a third axis: one open lock at a time, and a null box
// for the whole volume.
Result Volume::Lock(LockedBox* locked, const Box* box) {
    if (locked == nullptr || !spec_.lockable || locked_) return kErrInvalidCall;
    const FormatInfo info = DescribeFormat(spec_.format);
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    if (box != nullptr) {
        // Blocks span width and height only, so depth is checked with a block size of 1 and any
        // slice may start the box.
        if (!InRange(box->left, box->right, spec_.width, info.blockWidth) ||
            !InRange(box->top, box->bottom, spec_.height, info.blockHeight) ||
            !InRange(box->front, box->back, spec_.depth, 1)) {
            return kErrInvalidCall;
        }
        x = box->left;
        y = box->top;
        z = box->front;
    }
    if (Observer* observer = device().GetObserver()) observer->BeforeLock(*this);
    locked->rowPitch = static_cast<int32_t>(RowPitch());
    locked->slicePitch = static_cast<int32_t>(SlicePitch());
    // Skips whole slices, then block rows, then blocks. A box at front 2, top 4, left 8 with 4x4
    // blocks of 16 bytes starts two slices, one row pitch and 32 bytes in.
    locked->bits = Bytes() + z * SlicePitch() + uint64_t{y / info.blockHeight} * RowPitch() +
                   uint64_t{x / info.blockWidth} * info.blockBytes;
    locked_ = true;
    return kOk;
}

Result Volume::Unlock() {
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    Written();
    return kOk;
}

Result Volume::LockBox(LockedBox* locked, const Box* box, uint32_t flags) {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::VolumeLockBox).Object(this).Value(box).U32(flags));
    return Lock(locked, box);
}

Result Volume::UnlockBox() {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::VolumeUnlockBox).Object(this));
    return Unlock();
}

// ---- Textures ------------------------------------------------------------------------------------------

template <class I>
uint32_t TextureCommon<I>::SetLOD(uint32_t lod) {
    // device() comes from a base class that depends on I, so the compiler finds it only through
    // this->.
    Device& d = this->device();
    auto lock = d.Lock();
    if (d.Recording()) d.Record(Call(CallId::TextureSetLOD).Object(this).U32(lod));
    const uint32_t previous = lod_;
    // Only managed textures take a new value; for others the call just returns the current one.
    // With 4 levels a request for 9 is stored as 3. There must be at least one level, or levels -
    // 1 would wrap round.
    if (spec_.pool == Pool::Managed) lod_ = std::min(lod, spec_.levels - 1);
    return previous;
}

template <class I>
Result TextureCommon<I>::SetAutoGenFilterType(uint32_t filter) {
    Device& d = this->device();
    auto lock = d.Lock();
    if (d.Recording()) d.Record(Call(CallId::TextureSetAutoGenFilterType).Object(this).U32(filter));
    // A refused filter leaves the earlier one in force.
    if (filter == kTexFilterNone || filter > kTexFilterGaussianQuad) return kErrInvalidCall;
    autoGenFilter_ = filter;
    return kOk;
}

template <class I>
void TextureCommon<I>::GenerateMipSubLevels() {
    Device& d = this->device();
    auto lock = d.Lock();
    if (d.Recording()) d.Record(Call(CallId::TextureGenerateMipSubLevels).Object(this));
    // No level pixels are computed here. With an observer present the work is left to it, and
    // without one the texture is just reported as written.
    if (Observer* observer = d.GetObserver())
        observer->MipLevelsWanted(*this);
    else
        this->Written();
}

// The member templates are defined in this source file, so they must be instantiated here. Using
// TextureCommon with another interface needs a line of its own, or linking fails.
template class TextureCommon<ITexture>;
template class TextureCommon<ICubeTexture>;
template class TextureCommon<IVolumeTexture>;

Texture::Texture(Device& device, uint32_t width, uint32_t height, const TextureSpec& spec)
    : TextureCommon(device, ResourceType::Texture, spec) {
    // Depends on format, usage and pool, which all levels share, so it is worked out once.
    const bool lockable = LockableSurface(spec.format, spec.usage, spec.pool);
    for (uint32_t level = 0; level < spec.levels; ++level) {
        const SurfaceSpec surface{spec.format, Mip(width, level), Mip(height, level),
                                  spec.usage,  spec.pool,         MultisampleType::None,
                                  0,           lockable};
        // The texture owns the level and is also passed as its container. Levels are stored in
        // order, so the position in levels_ is the level number.
        levels_.push_back(std::make_unique<Surface>(device, Lifetime::Contained, this, surface));
    }
}

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
    Surface* surface = Level(level);
    return surface != nullptr ? surface->GetDesc(desc) : kErrInvalidCall;
}

Result Texture::GetSurfaceLevel(uint32_t level, ISurface** surface) {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::TextureGetSurfaceLevel).Object(this).U32(level));
    Surface* found = Level(level);
    if (found == nullptr || surface == nullptr) return kErrInvalidCall;
    // The caller gets a reference of its own to release. On failure the output pointer is left as
    // it was.
    found->AddRef();
    *surface = found;
    return kOk;
}

Result Texture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    auto lock = device().Lock();
    if (device().Recording()) {
        device().Record(Call(CallId::TextureLockRect).Object(this).U32(level).Value(rect).U32(flags));
    }
    Surface* surface = Level(level);
    // Calls Lock() and not the surface's public LockRect, which would record a second call for
    // this one request.
    return surface != nullptr ? surface->Lock(locked, rect) : kErrInvalidCall;
}

Result Texture::UnlockRect(uint32_t level) {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::TextureUnlockRect).Object(this).U32(level));
    Surface* surface = Level(level);
    return surface != nullptr ? surface->Unlock() : kErrInvalidCall;
}

Result Texture::AddDirtyRect(const Rect* rect) {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::TextureAddDirtyRect).Object(this).Value(rect));
    // The rect is recorded but not checked or used to narrow anything: the whole texture counts as
    // written.
    Written();
    return kOk;
}

CubeTexture::CubeTexture(Device& device, uint32_t edge, const TextureSpec& spec)
    : TextureCommon(device, ResourceType::CubeTexture, spec) {
    const bool lockable = LockableSurface(spec.format, spec.usage, spec.pool);
    for (uint32_t level = 0; level < spec.levels; ++level) {
        const SurfaceSpec surface{spec.format, Mip(edge, level), Mip(edge, level),
                                  spec.usage,  spec.pool,        MultisampleType::None,
                                  0,           lockable};
        // All faces of one level are stored before the next level begins. Face() relies on this
        // order, so the two must change together.
        for (uint32_t face = 0; face < kCubeFaceCount; ++face) {
            faces_.push_back(std::make_unique<Surface>(device, Lifetime::Contained, this, surface));
        }
    }
}

Surface* CubeTexture::Face(CubeFace face, uint32_t level) {
    const uint32_t f = static_cast<uint32_t>(face);
    // After the cast to unsigned a negative face value is very large, so one comparison rejects it
    // along with those that are too high.
    if (f >= kCubeFaceCount || level >= spec().levels) return nullptr;
    // With six faces, face 1 of level 2 is entry 2 * 6 + 1 = 13.
    return faces_[level * kCubeFaceCount + f].get();
}

Result CubeTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
    // All faces of a level are built from the same spec, so the first can answer for the others.
    Surface* surface = Face(CubeFace::PositiveX, level);
    return surface != nullptr ? surface->GetDesc(desc) : kErrInvalidCall;
}

Result CubeTexture::GetCubeMapSurface(CubeFace face, uint32_t level, ISurface** surface) {
    auto lock = device().Lock();
    if (device().Recording()) {
        device().Record(Call(CallId::CubeTextureGetCubeMapSurface).Object(this).Enum(face).U32(level));
    }
    Surface* found = Face(face, level);
    if (found == nullptr || surface == nullptr) return kErrInvalidCall;
    found->AddRef();
    *surface = found;
    return kOk;
}

Result CubeTexture::LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                             uint32_t flags) {
    auto lock = device().Lock();
    if (device().Recording()) {
        device().Record(
            Call(CallId::CubeTextureLockRect).Object(this).Enum(face).U32(level).Value(rect).U32(flags));
    }
    Surface* surface = Face(face, level);
    return surface != nullptr ? surface->Lock(locked, rect) : kErrInvalidCall;
}

Result CubeTexture::UnlockRect(CubeFace face, uint32_t level) {
    auto lock = device().Lock();
    if (device().Recording()) {
        device().Record(Call(CallId::CubeTextureUnlockRect).Object(this).Enum(face).U32(level));
    }
    Surface* surface = Face(face, level);
    return surface != nullptr ? surface->Unlock() : kErrInvalidCall;
}

Result CubeTexture::AddDirtyRect(CubeFace face, const Rect* rect) {
    auto lock = device().Lock();
    if (device().Recording()) {
        device().Record(Call(CallId::CubeTextureAddDirtyRect).Object(this).Enum(face).Value(rect));
    }
    // The face is checked although only the texture as a whole is marked. A bad one fails without
    // counting as a write.
    if (static_cast<uint32_t>(face) >= kCubeFaceCount) return kErrInvalidCall;
    Written();
    return kOk;
}

VolumeTexture::VolumeTexture(Device& device, uint32_t width, uint32_t height, uint32_t depth,
                             const TextureSpec& spec)
    : TextureCommon(device, ResourceType::VolumeTexture, spec) {
    const bool lockable = LockableSurface(spec.format, spec.usage, spec.pool);
    for (uint32_t level = 0; level < spec.levels; ++level) {
        // The three sizes shrink independently and each stops at 1: 8x4x2 is followed by 4x2x1,
        // 2x1x1 and 1x1x1.
        const VolumeSpec volume{spec.format,       Mip(width, level), Mip(height, level),
                                Mip(depth, level), spec.usage,        spec.pool,
                                lockable};
        levels_.push_back(std::make_unique<Volume>(device, this, volume));
    }
}

Result VolumeTexture::GetLevelDesc(uint32_t level, VolumeDesc* desc) {
    Volume* volume = Level(level);
    return volume != nullptr ? volume->GetDesc(desc) : kErrInvalidCall;
}

Result VolumeTexture::GetVolumeLevel(uint32_t level, IVolume** volume) {
    auto lock = device().Lock();
    if (device().Recording())
        device().Record(Call(CallId::VolumeTextureGetVolumeLevel).Object(this).U32(level));
    Volume* found = Level(level);
    if (found == nullptr || volume == nullptr) return kErrInvalidCall;
    found->AddRef();
    *volume = found;
    return kOk;
}

Result VolumeTexture::LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) {
    auto lock = device().Lock();
    if (device().Recording()) {
        device().Record(Call(CallId::VolumeTextureLockBox).Object(this).U32(level).Value(box).U32(flags));
    }
    Volume* volume = Level(level);
    return volume != nullptr ? volume->Lock(locked, box) : kErrInvalidCall;
}

Result VolumeTexture::UnlockBox(uint32_t level) {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::VolumeTextureUnlockBox).Object(this).U32(level));
    Volume* volume = Level(level);
    return volume != nullptr ? volume->Unlock() : kErrInvalidCall;
}

Result VolumeTexture::AddDirtyBox(const Box* box) {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::VolumeTextureAddDirtyBox).Object(this).Value(box));
    // As with AddDirtyRect, the box is recorded but the whole texture counts as written.
    Written();
    return kOk;
}

// ---- Buffers -------------------------------------------------------------------------------------------

Result BufferData::Lock(uint32_t offset, uint32_t size, void** data) {
    // An offset equal to the size passes and gives an empty range. Larger ones must be refused
    // before the subtraction below, which would otherwise wrap.
    if (data == nullptr || offset > bytes_.size()) return kErrInvalidCall;
    // Size 0 asks for the rest of the buffer: offset 40 in a buffer of 100 bytes gives 60.
    if (size == 0) size = static_cast<uint32_t>(bytes_.size() - offset);
    // The sum is made in 64 bits. In 32 bits, offset 16 with size 0xFFFFFFF8 would wrap to 8 and
    // seem to fit.
    if (uint64_t{offset} + size > bytes_.size()) return kErrInvalidCall;
    *data = bytes_.data() + offset;
    // Unlike surfaces, buffers may be locked several times at once. Each lock needs its own
    // unlock.
    ++locks_;
    return kOk;
}

Result BufferData::Unlock() {
    if (locks_ == 0) return kErrInvalidCall;
    --locks_;
    return kOk;
}

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    auto lock = device().Lock();
    if (device().Recording()) {
        device().Record(Call(CallId::VertexBufferLock).Object(this).U32(offset).U32(size).U32(flags));
    }
    const Result r = data_.Lock(offset, size, data);
    if (Succeeded(r)) {
        // Widens one range to cover all locks so far, whatever their flags. Locks of [16, 32) and
        // [64, 80) give [16, 80), gap included.
        dirtyLow = std::min(dirtyLow, offset);
        // BufferData::Lock resolves size 0 in its own copy of the parameter, so it is still 0 here
        // and has to be handled again. Otherwise the lock has succeeded, so offset + size fits in
        // the buffer.
        dirtyHigh = std::max(dirtyHigh, size == 0 ? desc_.size : offset + size);
    }
    return r;
}

Result VertexBuffer::Unlock() {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::VertexBufferUnlock).Object(this));
    const Result r = data_.Unlock();
    // Reports a write for each successful unlock, even while other locks are still open.
    if (Succeeded(r)) Written();
    return r;
}

Result VertexBuffer::GetDesc(VertexBufferDesc* desc) {
    if (desc == nullptr) return kErrInvalidCall;
    *desc = desc_;
    return kOk;
}

Result IndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    auto lock = device().Lock();
    if (device().Recording()) {
        device().Record(Call(CallId::IndexBufferLock).Object(this).U32(offset).U32(size).U32(flags));
    }
    const Result r = data_.Lock(offset, size, data);
    // Same bookkeeping as in VertexBuffer::Lock: a failed lock leaves the range alone, and size 0
    // reaches to the end of the buffer.
    if (Succeeded(r)) {
        dirtyLow = std::min(dirtyLow, offset);
        dirtyHigh = std::max(dirtyHigh, size == 0 ? desc_.size : offset + size);
    }
    return r;
}

Result IndexBuffer::Unlock() {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::IndexBufferUnlock).Object(this));
    const Result r = data_.Unlock();
    if (Succeeded(r)) Written();
    return r;
}

Result IndexBuffer::GetDesc(IndexBufferDesc* desc) {
    if (desc == nullptr) return kErrInvalidCall;
    *desc = desc_;
    return kOk;
}

// ---- Declarations and shaders --------------------------------------------------------------------------

Result VertexDeclaration::GetDeclaration(VertexElement* elements, uint32_t* count) {
    // Count goes in as the room in the caller's array and comes out as the number of elements.
    // Passing null elements just asks for that number.
    if (count == nullptr) return kErrInvalidCall;
    const auto size = static_cast<uint32_t>(elements_.size());
    if (elements != nullptr) {
        // Too little room fails outright: nothing is copied and the caller's count stays as it
        // was.
        if (*count < size) return kErrInvalidCall;
        std::copy(elements_.begin(), elements_.end(), elements);
    }
    *count = size;
    return kOk;
}

template <class I>
Result Shader<I>::GetFunction(void* data, uint32_t* size) {
    if (size == nullptr) return kErrInvalidCall;
    // Works like GetDeclaration but counts bytes, not tokens: a shader of 3 tokens reports 12.
    const auto bytes = static_cast<uint32_t>(tokens_.size() * sizeof(uint32_t));
    if (data != nullptr) {
        if (*size < bytes) return kErrInvalidCall;
        std::memcpy(data, tokens_.data(), bytes);
    }
    *size = bytes;
    return kOk;
}

template class Shader<IVertexShader>;
template class Shader<IPixelShader>;

// ---- Queries and state blocks --------------------------------------------------------------------------

uint32_t Query::DataSize(QueryType type) {
    // GetData accepts a non-zero size only if it equals this value. Types not listed have no data,
    // so for them any non-zero size is refused.
    switch (type) {
        case QueryType::Event:
        case QueryType::Occlusion:
        case QueryType::TimestampDisjoint:
            return 4;
        case QueryType::Timestamp:
        case QueryType::TimestampFreq:
            return 8;
        default:
            return 0;
    }
}

Result Query::Issue(uint32_t flags) {
    Device& d = device();
    auto lock = d.Lock();
    if (d.Recording()) d.Record(Call(CallId::QueryIssue).Object(this).U32(flags));
    // The flags are compared as a whole, so begin and end combined in one call are refused.
    if (flags == kIssueBegin) {
        // Only these two types measure a span and so have a beginning. The others are just ended.
        if (type_ != QueryType::Occlusion && type_ != QueryType::TimestampDisjoint) return kErrInvalidCall;
        // Until the query is ended, GetData refuses it.
        state_ = State::Building;
        return kOk;
    }
    if (flags != kIssueEnd) return kErrInvalidCall;
    state_ = State::Issued;
    // Sets how many GetData calls will answer "not yet". With a latency of 2 the first two polls
    // return kFalse and the third gets the answer.
    pendingPolls_ = d.QueryLatency();
    // Taken when the query is issued and not when it is read, so repeated reads give the same
    // time.
    if (type_ == QueryType::Timestamp) timestamp_ = d.NextTimestamp();
    return kOk;
}

Result Query::GetData(void* data, uint32_t size, uint32_t flags) {
    Device& d = device();
    auto lock = d.Lock();
    if (d.Recording()) d.Record(Call(CallId::QueryGetData).Object(this).U32(size).U32(flags));
    const uint32_t dataSize = DataSize(type_);
    // Size 0 is a pure readiness check and may come with null data. Otherwise the size must match
    // the type exactly.
    if (state_ == State::Building || (size != 0 && (size != dataSize || data == nullptr)))
        return kErrInvalidCall;
    // Comes before the countdown, so polls made while the device is lost do not use up the
    // latency.
    if (d.Lost()) return kErrDeviceLost;
    if (pendingPolls_ > 0) {
        --pendingPolls_;
        return kFalse;
    }
    if (size == 0) return kOk;
    uint64_t answer = 0;
    switch (type_) {
        case QueryType::Event:
            answer = 1;
            break;
        case QueryType::Occlusion:
            answer = d.OcclusionPixels();
            break;
        case QueryType::Timestamp:
            answer = timestamp_;
            break;
        case QueryType::TimestampFreq:
            // A billion ticks per second, which makes one timestamp tick a nanosecond.
            answer = 1000000000;
            break;
        default:
            break;  // timestamps are never disjoint here
    }
    // Types without data cannot get here: for them size 0 has returned and any other size was
    // refused. What remains is 4 or 8 bytes.
    if (dataSize == 4) {
        // Narrowed first, so that the low 32 bits are copied whatever the byte order. An occlusion
        // count beyond 32 bits loses its upper part.
        const auto word = static_cast<uint32_t>(answer);
        std::memcpy(data, &word, 4);
    } else {
        std::memcpy(data, &answer, 8);
    }
    return kOk;
}

Result StateBlock::Capture() {
    auto lock = device().Lock();
    // The recorded call is the whole effect; Apply() works in the same way.
    if (device().Recording()) device().Record(Call(CallId::StateBlockCapture).Object(this));
    return kOk;
}

Result StateBlock::Apply() {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::StateBlockApply).Object(this));
    return kOk;
}

// ---- Swap chains ---------------------------------------------------------------------------------------

SwapChain::SwapChain(Device& device, Lifetime lifetime, const PresentParameters& params)
    : Counted(device, lifetime), params_(params) {
    blocksReset = true;
    // Lockability follows the present flag and not LockableSurface, which would refuse any
    // default-pool surface that is not dynamic. Surface::Lock still refuses multisampled back
    // buffers.
    const SurfaceSpec spec{params.backBufferFormat,
                           params.backBufferWidth,
                           params.backBufferHeight,
                           kUsageRenderTarget,
                           Pool::Default,
                           params.multiSampleType,
                           params.multiSampleQuality,
                           (params.flags & kPresentFlagLockableBackBuffer) != 0};
    // At least one back buffer is needed, as DoPresent and DoGetFrontBufferData use the first
    // without checking.
    for (uint32_t i = 0; i < params.backBufferCount; ++i) {
        backBuffers_.push_back(std::make_unique<Surface>(device, Lifetime::Contained, this, spec));
    }
    for (uint32_t i = 0; i < 256; ++i) {
        // An identity ramp over the full 16-bit range: 0 gives 0, 1 gives 257 and 255 gives 65535.
        gamma.red[i] = gamma.green[i] = gamma.blue[i] = static_cast<uint16_t>(i * 257);
    }
}

Result SwapChain::DoPresent(const Rect* source, const Rect* dest) {
    if (device().Lost()) return kErrDeviceLost;
    if (device().InScene()) return kErrInvalidCall;
    // Presenting part of the picture is accepted only with the copy swap effect.
    if ((source != nullptr || dest != nullptr) && params_.swapEffect != SwapEffect::Copy)
        return kErrInvalidCall;
    // Called only for presents that passed the checks, before any pixels move and even if pixel
    // work is off. Through Present() it runs with the device lock held.
    if (RecordingPresentHook hook = g_PresentHook.load(std::memory_order_acquire))
        hook(g_PresentHookUser.load(std::memory_order_acquire));
    Surface& back = *backBuffers_.front();
    // With pixel work off the present still succeeds, but the front buffer keeps its earlier
    // content.
    if (!device().PixelWork()) return kOk;
    if (params_.swapEffect == SwapEffect::Copy) {
        // The back buffer keeps its pixels: the front is a copy of them, made when either is next used.
        back.OweCopy(&front_);
    } else {
        back.SwapBytes(front_);  // the back buffer's content is undefined after a flip or discard
    }
    return kOk;
}

// A back buffer may still hold a pointer to front_ for an owed copy. It is dropped before the
// members are destroyed, so that nothing later writes into a vector that is gone.
SwapChain::~SwapChain() {
    for (const std::unique_ptr<Surface>& back : backBuffers_)
        back->DropOwedCopy(&front_);
}

const std::vector<uint8_t>& SwapChain::FrontBytes() {
    // After a copy present the front buffer is out of date until this copy is made, so front_ must
    // not be read directly. The result can still be empty, and callers have to allow for that.
    if (!backBuffers_.empty()) backBuffers_.front()->MakeOwedCopy();
    return front_;
}

Result SwapChain::DoGetFrontBufferData(ISurface* dest) {
    Surface* target = device().Resolve<Surface>(dest);
    const SurfaceSpec& back = backBuffers_.front()->spec();
    // The destination must be a system-memory A8R8G8B8 surface of exactly the back buffer's size;
    // nothing is scaled.
    if (target == nullptr || target->spec().pool != Pool::SystemMem ||
        target->spec().format != Format::A8R8G8B8 || target->spec().width != back.width ||
        target->spec().height != back.height) {
        return kErrInvalidCall;
    }
    uint8_t* out = target->Bytes();
    const std::vector<uint8_t>& front = FrontBytes();
    // With no front pixels yet, or a back buffer format that is not converted here, the caller
    // gets zeros and success.
    if (front.empty() || (back.format != Format::A8R8G8B8 && back.format != Format::X8R8G8B8)) {
        std::fill(out, out + target->ByteSize(), uint8_t{0});
        return kOk;
    }
    // Copied as one block, padding included, which relies on both surfaces having the same pitch.
    std::memcpy(out, front.data(), front.size());
    if (back.format != Format::A8R8G8B8) {
        // X8R8G8B8 has no meaningful alpha, so the fourth byte of each pixel is set to opaque for
        // the A8R8G8B8 destination.
        for (uint64_t i = 3; i < front.size(); i += 4)
            out[i] = 0xFF;
    }
    return kOk;
}

Result SwapChain::DoGetBackBuffer(uint32_t index, ISurface** surface) {
    Surface* found = BackBuffer(index);
    if (found == nullptr || surface == nullptr) return kErrInvalidCall;
    found->AddRef();
    *surface = found;
    return kOk;
}

Result SwapChain::DoGetDisplayMode(DisplayMode* mode) {
    if (mode == nullptr) return kErrInvalidCall;
    if (params_.windowed) {
        *mode = device().DesktopMode();
    } else {
        // A display mode has no alpha, so formats with alpha are reported as their counterparts
        // without it. Others pass through unchanged.
        const Format display = params_.backBufferFormat == Format::A8R8G8B8   ? Format::X8R8G8B8
                               : params_.backBufferFormat == Format::A1R5G5B5 ? Format::X1R5G5B5
                                                                              : params_.backBufferFormat;
        // A refresh rate of 0 means that none was asked for, and 60 is reported in its place.
        const uint32_t refresh =
            params_.fullScreenRefreshRateInHz != 0 ? params_.fullScreenRefreshRateInHz : 60;
        *mode = {params_.backBufferWidth, params_.backBufferHeight, refresh, display};
    }
    return kOk;
}

Result SwapChain::Present(const Rect* source, const Rect* dest, void* destWindow, const void* dirtyRegion,
                          uint32_t flags) {
    auto lock = device().Lock();
    if (device().Recording()) {
        // The window, region and flags go into the record but have no effect on the present
        // itself.
        device().Record(Call(CallId::SwapChainPresent)
                            .Object(this)
                            .Value(source)
                            .Value(dest)
                            .Object(destWindow)
                            .Object(dirtyRegion)
                            .U32(flags));
    }
    return DoPresent(source, dest);
}

Result SwapChain::GetFrontBufferData(ISurface* dest) {
    auto lock = device().Lock();
    if (device().Recording())
        device().Record(Call(CallId::SwapChainGetFrontBufferData).Object(this).Object(dest));
    return DoGetFrontBufferData(dest);
}

Result SwapChain::GetBackBuffer(uint32_t index, BackBufferType type, ISurface** surface) {
    auto lock = device().Lock();
    if (device().Recording()) {
        // The type is recorded but not checked; the index alone picks the buffer.
        device().Record(Call(CallId::SwapChainGetBackBuffer).Object(this).U32(index).Enum(type));
    }
    return DoGetBackBuffer(index, surface);
}

Result SwapChain::GetRasterStatus(RasterStatus* status) {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::SwapChainGetRasterStatus).Object(this));
    if (status == nullptr) return kErrInvalidCall;
    *status = {false, 0};
    return kOk;
}

Result SwapChain::GetDisplayMode(DisplayMode* mode) {
    auto lock = device().Lock();
    if (device().Recording()) device().Record(Call(CallId::SwapChainGetDisplayMode).Object(this));
    return DoGetDisplayMode(mode);
}

Result SwapChain::GetPresentParameters(PresentParameters* params) {
    if (params == nullptr) return kErrInvalidCall;
    *params = params_;
    return kOk;
}

}  // namespace compat::gfx::recording
