/*
 * Implements a software graphics device that checks its calls and can log them, keeps bound state
 * in memory and moves pixels only for clears, fills and copies. An interface call takes the device
 * lock, records itself when recording is on, validates its arguments and then acts, so refused
 * calls show up in the log too. Objects are counted at their root node by caller references and by
 * device bindings, and a standalone one dies when both reach zero. Creations pass CheckCreate
 * before Adopt charges their memory and hands out the first reference. Test controls plant
 * failures, scripted answers and limits that the calls consult later.
 */
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "compat/gfx/recording_impl.h"

namespace compat::gfx {

namespace {
// Shared by the whole process, not held per device. It is atomic so that one thread can replace
// the sink while another reports a line.
std::atomic<void (*)(const char*)> g_RecordingLogSink{nullptr};
}  // namespace

// Passing null returns to the default of writing to stderr.
void SetRecordingLogSink(void (*sink)(const char* line)) {
    g_RecordingLogSink.store(sink);
}

}  // namespace compat::gfx

namespace compat::gfx::recording {

// The sink pointer is loaded once and kept in a local, so a sink replaced between the test and the
// call cannot turn the call into one through null. The sink gets a pointer into the string and
// must copy the text if it wants to keep it.
void ReportLine(const std::string& line) {
    if (auto sink = g_RecordingLogSink.load())
        sink(line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

namespace {

// Value initialisation zeroes all sixteen elements, so only the diagonal has to be written.
Matrix Identity() {
    Matrix m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// The two formats share a four-byte layout and differ only in whether the top byte counts as
// alpha. Fills write pixels only for these formats, and StretchRect converts only between them.
bool IsArgb32(Format format) {
    return format == Format::A8R8G8B8 || format == Format::X8R8G8B8;
}

Rect Whole(const SurfaceSpec& spec) {
    return {0, 0, static_cast<int32_t>(spec.width), static_cast<int32_t>(spec.height)};
}

// Empty and inverted rectangles are refused as well, so callers may divide by the width or height
// and cast the edges to unsigned afterwards. The far edges are compared in 64 bits, which avoids
// mixing signed edges with unsigned sizes. For a 64 by 64 surface, right = 64 passes and right =
// 65 fails.
bool Inside(const Rect& r, const SurfaceSpec& spec) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<int64_t>(spec.width) && r.bottom <= static_cast<int64_t>(spec.height);
}

// Narrows a to its overlap with b; false when nothing is left.
bool Intersect(Rect& a, const Rect& b) {
    // The result is written to a even when it turns out empty, so a must not be used as an area
    // after a false return.
    a = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
    return a.left < a.right && a.top < a.bottom;
}

// Works on a copy because Intersect changes its first argument. Rectangles that only share an edge
// do not overlap: 0 to 4 and 4 to 8 meet at 4, and 4 < 4 is false.
bool Overlap(const Rect& a, const Rect& b) {
    Rect c = a;
    return Intersect(c, b);
}

// Expects a four-byte format and a non-empty rectangle inside the surface; callers check both
// first, with IsArgb32 and with Inside or Intersect.
void FillArgb(Surface& surface, const Rect& r, uint32_t color) {
    const SurfaceSpec& spec = surface.spec();
    // A fill that covers the whole surface is only noted as owed, so no pixel is written here.
    // CopyWhole and StretchRect can then pass the colour on without touching pixels either.
    if (r.left == 0 && r.top == 0 && uint32_t(r.right) == spec.width && uint32_t(r.bottom) == spec.height) {
        surface.OweFill(color);
        return;
    }
    uint8_t* bytes = surface.Bytes();
    const uint32_t pitch = surface.Pitch();
    const size_t rowBytes = size_t(r.right - r.left) * 4;
    // Every frame clears several full-screen targets: one row is written pixel by pixel, the others are
    // copies of it, which keeps the fill cheap even in an unoptimised or instrumented build.
    uint8_t* first = bytes + uint64_t{pitch} * static_cast<uint32_t>(r.top) + size_t(r.left) * 4;
    for (size_t x = 0; x < rowBytes; x += 4)
        std::memcpy(first + x, &color, 4);
    // Starts at the second row since the first is the pattern being copied. Only rowBytes are
    // copied per row, which leaves the pixels beside the rectangle and any padding in the pitch
    // alone.
    for (int32_t y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(bytes + uint64_t{pitch} * static_cast<uint32_t>(y) + size_t(r.left) * 4, first, rowBytes);
}

// Copies a block-aligned region between surfaces of one format, without scaling.
void CopyRegion(Surface& source, const Rect& s, Surface& dest, int32_t destX, int32_t destY) {
    // Offsets and sizes are counted in blocks, not pixels, so that compressed formats work. The
    // left and top edges must lie on block boundaries, or the divisions below would silently move
    // the region; UpdateSurface checks this.
    const FormatInfo info = DescribeFormat(source.spec().format);
    // Rounds up so that a partly covered last block row is copied too: 6 pixel rows with blocks 4
    // high give (6 + 3) / 4 = 2 block rows.
    const uint32_t rows = (static_cast<uint32_t>(s.bottom - s.top) + info.blockHeight - 1) / info.blockHeight;
    const uint32_t rowBytes = FormatPitch(source.spec().format, static_cast<uint32_t>(s.right - s.left));
    const uint8_t* from = source.Bytes() +
                          uint64_t{static_cast<uint32_t>(s.top) / info.blockHeight} * source.Pitch() +
                          uint64_t{static_cast<uint32_t>(s.left) / info.blockWidth} * info.blockBytes;
    uint8_t* to = dest.Bytes() + uint64_t{static_cast<uint32_t>(destY) / info.blockHeight} * dest.Pitch() +
                  uint64_t{static_cast<uint32_t>(destX) / info.blockWidth} * info.blockBytes;
    // Each surface is stepped by its own pitch, because the two can differ even for one format and
    // width. Only the bytes of the region itself are copied.
    for (uint32_t row = 0; row < rows; ++row) {
        std::memmove(to + uint64_t{row} * dest.Pitch(), from + uint64_t{row} * source.Pitch(), rowBytes);
    }
}

// Copies an unscaled region between uncompressed surfaces of one pixel size, a row at a time.
void CopyRows(Surface& source, const Rect& s, Surface& dest, int32_t destX, int32_t destY) {
    // For uncompressed formats the block is one pixel, so blockBytes is the pixel size. Both
    // surfaces must share it, as the source's value is used for the destination as well.
    const uint32_t bytes = DescribeFormat(source.spec().format).blockBytes;
    const uint64_t rowBytes = uint64_t{static_cast<uint32_t>(s.right - s.left)} * bytes;
    const uint8_t* from = source.Bytes();
    uint8_t* to = dest.Bytes();
    // Row numbers are 64 bits wide so that the product with the pitch cannot overflow 32 bits on
    // large surfaces.
    for (int64_t y = 0; y < s.bottom - s.top; ++y) {
        std::memmove(to + (destY + y) * dest.Pitch() + uint64_t{static_cast<uint32_t>(destX)} * bytes,
                     from + (s.top + y) * source.Pitch() + uint64_t{static_cast<uint32_t>(s.left)} * bytes,
                     rowBytes);
    }
}

// Copies with nearest-pixel scaling between uncompressed surfaces of one pixel size.
void StretchPixels(Surface& source, const Rect& s, Surface& dest, const Rect& d) {
    const uint32_t bytes = DescribeFormat(source.spec().format).blockBytes;
    const int64_t sw = s.right - s.left;
    const int64_t sh = s.bottom - s.top;
    const int64_t dw = d.right - d.left;
    const int64_t dh = d.bottom - d.top;
    const uint8_t* from = source.Bytes();
    uint8_t* to = dest.Bytes();
    for (int64_t y = 0; y < dh; ++y) {
        // Maps a destination row to a source row by truncating division. Growing 2 rows to 4 reads
        // rows 0, 0, 1, 1, and shrinking 4 to 2 reads rows 0 and 2. As y stays below dh, the
        // result stays below s.bottom.
        const int64_t sy = s.top + y * sh / dh;
        for (int64_t x = 0; x < dw; ++x) {
            const int64_t sx = s.left + x * sw / dw;
            std::memcpy(to + (d.top + y) * dest.Pitch() + (d.left + x) * bytes,
                        from + sy * source.Pitch() + sx * bytes, bytes);
        }
    }
}

// Sets the fourth byte of every pixel in the rectangle, which is the alpha byte of a four-byte
// ARGB pixel in little-endian memory. StretchRect uses it after copying X8R8G8B8 pixels, whose
// fourth byte carries no meaning, into A8R8G8B8.
void OpaqueAlpha(Surface& surface, const Rect& r) {
    uint8_t* bytes = surface.Bytes();
    for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x)
            bytes[uint64_t{surface.Pitch()} * y + x * 4 + 3] = 0xFF;
    }
}

// Both surfaces must have the same format and size, because the source's byte count is used for
// both. An owed fill is handed on as a fill, so neither side needs its pixels written out for the
// copy.
void CopyWhole(Surface& source, Surface& dest) {
    if (uint32_t fill = 0; source.OwesFill(&fill)) {
        dest.OweFill(fill);
        return;
    }
    // The size test keeps memcpy from being called with pointers of a surface that has no bytes.
    if (source.ByteSize() != 0) std::memcpy(dest.Bytes(), source.Bytes(), source.ByteSize());
}

// Compares only what decides the pixel layout; pool, usage and multisampling are left to the
// caller.
bool SameShape(const SurfaceSpec& a, const SurfaceSpec& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height;
}

// Length of a full mip chain down to 1. The bit width counts the halvings: 256 gives 9 levels, and
// so does 300 (300, 150, 75, 37, 18, 9, 4, 2, 1). Zero gives 0, but the creation calls refuse a
// zero size separately.
uint32_t FullChain(uint32_t largest) {
    return static_cast<uint32_t>(std::bit_width(largest));
}

// Creation calls refuse any usage bit outside these masks, so a flag has to be added here before
// the device accepts it.
constexpr uint32_t kTextureUsages =
    kUsageRenderTarget | kUsageDepthStencil | kUsageDynamic | kUsageAutoGenMipmap | kUsageDmap;
constexpr uint32_t kBufferUsages = kUsageWriteOnly | kUsageSoftwareProcessing | kUsageDoNotClip |
                                   kUsagePoints | kUsageRtPatches | kUsageNPatches | kUsageDynamic;

}  // namespace

// ---- Life cycle and references -------------------------------------------------------------------------

Device::Device(System& system, uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
               const PresentParameters& params)
    : system_(system),
      adapter_(adapter),
      type_(type),
      focusWindow_(focusWindow),
      behaviorFlags_(behaviorFlags),
      caps_(system.CapsOf(adapter)) {
    // The device keeps its system alive for its whole life; the destructor gives this reference
    // back as its last step.
    system_.AddRef();
    // The implicit objects must exist before ResetState, which reads the swap chain's parameters
    // and binds its back buffer and the automatic depth surface.
    CreateImplicitObjects(params);
    ResetState();
}

// Objects the caller holds keep the device alive, so by now the standalone objects left are those
// that only a binding kept. UnbindAll destroys them, and it has to run before the implicit objects
// go, because unbinding still touches the nodes of the bound back buffer and depth surface.
Device::~Device() {
    UnbindAll();
    DestroyImplicitObjects();
    if (observer_ != nullptr) observer_->DeviceDestroyed();
    system_.Release();
}

uint32_t Device::AddRef() {
    return refs_.fetch_add(1) + 1;
}

// fetch_sub returns the count before the subtraction, so one is taken off again to get what is
// left. The device is deleted at zero and must not be touched by the caller after that.
uint32_t Device::Release() {
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

// References are counted at the root, so a node that belongs to a larger object shares that
// object's count. Only the step from 0 to 1 takes a device reference and counts as a reset
// blocker. Adopt gets here with the device lock already held, so the lock has to be re-entrant.
uint32_t Device::RetainNode(Node& node) {
    auto lock = Lock();
    Node& root = node.Root();
    if (root.refs++ == 0) {
        AddRef();  // every object the caller holds keeps its device
        if (root.blocksReset) ++resetBlockers_;
    }
    return root.refs;
}

// Undoes RetainNode when the last caller reference goes. The node is destroyed only if it is
// standalone and not bound; if it is still bound, Unbind destroys it later. The lock lives in an
// inner scope so that it is let go before the device reference is dropped, which can delete the
// device and its members with it.
uint32_t Device::DropNode(Node& node) {
    uint32_t left = 0;
    {
        auto lock = Lock();
        Node& root = node.Root();
        if (root.refs == 0) return 0;  // released once too often: ignore
        left = --root.refs;
        if (left != 0) return left;
        if (root.blocksReset) --resetBlockers_;
        if (root.lifetime() == Node::Lifetime::Standalone && root.bindings == 0) DestroyNode(root);
    }
    Release();  // may delete the device
    return left;
}

// Gives back the bytes that Adopt charged. They must be read before the delete; nodes that were
// charged nothing subtract zero.
void Device::DestroyNode(Node& node) {
    videoUsed_ -= node.videoBytes;
    delete &node;
}

// Drops one binding and destroys a standalone object that the caller has already released. A
// texture released while bound therefore lives on until its slot changes. Nodes owned by the
// device are left to DestroyImplicitObjects.
void Device::Unbind(Node* node) {
    if (node == nullptr) return;
    Node& root = node->Root();
    if (--root.bindings == 0 && root.refs == 0 && root.lifetime() == Node::Lifetime::Standalone)
        DestroyNode(root);
}

// The new node is counted before the old one is unbound. Were it the other way round, setting an
// object that is already in the slot and that only this binding keeps alive would destroy it and
// then store a dangling pointer. A null object simply empties the slot.
template <class I>
void Device::Rebind(Binding<I>& slot, I* object, Node* node) {
    if (node != nullptr) ++node->Root().bindings;
    Node* previous = slot.node;
    slot = {object, node};
    Unbind(previous);
}

// Gives the caller a pointer together with a reference of its own. A null object is passed on as
// null and still returns kOk, so callers that want an error for an empty slot test for it first.
template <class T>
Result Device::HandOut(T* object, T** out) {
    if (out == nullptr) return kErrInvalidCall;
    *out = object;
    if (object != nullptr) object->AddRef();
    return kOk;
}

// Takes over a freshly made object: charges its memory, notes whether it blocks Reset and gives
// the caller the first reference. The two fields must be set before RetainNode, which reads
// blocksReset to count the blocker. CheckCreate must have passed before, because nothing is
// refused here.
template <class T>
Result Device::Adopt(T* object, uint64_t videoBytes, bool blocksReset, T** out) {
    object->videoBytes = videoBytes;
    object->blocksReset = blocksReset;
    videoUsed_ += videoBytes;
    RetainNode(*object);
    *out = object;
    return kOk;
}

// Asks for failures in a fixed order: a standing one for this call, then the one-shot one, then
// the budget. A standing failure returns before the one-shot one is used up, so that stays armed
// for the next creation that gets this far.
Result Device::CheckCreate(CallId id, Pool pool, uint64_t videoBytes) {
    if (const Result injected = Injected(id); injected != kOk) return injected;
    if (nextCreateFailure_ != kOk) {
        const Result failure = nextCreateFailure_;
        nextCreateFailure_ = kOk;
        return failure;
    }
    // Only the default pool counts against the budget, and filling it exactly is allowed. With a
    // budget of 100 and 90 used, 10 more bytes pass and 11 fail.
    if (pool == Pool::Default && videoUsed_ + videoBytes > budget_) return kErrOutOfVideoMemory;
    return kOk;
}

// These objects belong to the device and do not go through Adopt, so they take no caller reference
// and are not charged to the video memory count.
void Device::CreateImplicitObjects(const PresentParameters& params) {
    swapChain_ = std::make_unique<SwapChain>(*this, Node::Lifetime::DeviceOwned, params);
    if (params.enableAutoDepthStencil) {
        const Format format = params.autoDepthStencilFormat;
        const SurfaceSpec spec{format,
                               params.backBufferWidth,
                               params.backBufferHeight,
                               kUsageDepthStencil,
                               Pool::Default,
                               params.multiSampleType,
                               params.multiSampleQuality,
                               DescribeFormat(format).lockable};
        autoDepthStencil_ = std::make_unique<Surface>(*this, Node::Lifetime::DeviceOwned, nullptr, spec);
        // A caller that still holds the automatic depth surface must make Reset fail, because
        // Reset deletes the surface no matter who refers to it.
        autoDepthStencil_->blocksReset = true;
    }
}

// Deletes the objects without looking at their counts. Bindings have to be cleared first, or the
// state would keep pointers to deleted surfaces.
void Device::DestroyImplicitObjects() {
    swapChain_.reset();
    autoDepthStencil_.reset();
}

// Empties every slot that counts a binding. A new kind of bound object has to be added here too,
// or it would outlive Reset and keep its binding count. Running it twice does no harm, since empty
// slots unbind nothing.
void Device::UnbindAll() {
    for (Binding<IBaseTexture>& texture : state_.textures)
        Rebind<IBaseTexture>(texture, nullptr, nullptr);
    for (StreamSource& stream : state_.streams)
        Rebind<IVertexBuffer>(stream.buffer, nullptr, nullptr);
    Rebind<IIndexBuffer>(state_.indices, nullptr, nullptr);
    Rebind<IVertexDeclaration>(state_.declaration, nullptr, nullptr);
    Rebind<IVertexShader>(state_.vertexShader, nullptr, nullptr);
    Rebind<IPixelShader>(state_.pixelShader, nullptr, nullptr);
    for (Binding<ISurface>& target : state_.renderTargets)
        Rebind<ISurface>(target, nullptr, nullptr);
    Rebind<ISurface>(state_.depthStencil, nullptr, nullptr);
}

// Puts the whole pipeline state back to its defaults, for a new device and after a successful
// Reset. The old bindings go first, then the plain values are written and finally the implicit
// surfaces are bound. It needs an existing swap chain, whose parameters give the viewport and
// scissor their size.
void Device::ResetState() {
    UnbindAll();
    // Some render state defaults depend on whether the device has an automatic depth surface, so
    // this is worked out before the loop.
    const bool autoDepth = autoDepthStencil_ != nullptr;
    for (uint32_t i = 0; i < kRenderStateCount; ++i) {
        state_.renderStates[i] = DefaultRenderState(static_cast<RenderState>(i), autoDepth);
    }
    for (auto& sampler : state_.samplerStates) {
        for (uint32_t i = 0; i < kSamplerStateCount; ++i)
            sampler[i] = DefaultSamplerState(static_cast<SamplerState>(i));
    }
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
        for (uint32_t i = 0; i < kTextureStageStateCount; ++i) {
            state_.stageStates[stage][i] = DefaultTextureStageState(stage, static_cast<TextureStageState>(i));
        }
    }
    for (StreamSource& stream : state_.streams) {
        stream.offset = 0;
        stream.stride = 0;
        // One is the neutral frequency, unlike offset and stride, which start at zero.
        stream.frequency = 1;
    }
    state_.fvf = 0;
    std::memset(state_.vertexFloats, 0, sizeof state_.vertexFloats);
    std::memset(state_.pixelFloats, 0, sizeof state_.pixelFloats);
    std::memset(state_.vertexInts, 0, sizeof state_.vertexInts);
    std::memset(state_.pixelInts, 0, sizeof state_.pixelInts);
    std::memset(state_.vertexBools, 0, sizeof state_.vertexBools);
    std::memset(state_.pixelBools, 0, sizeof state_.pixelBools);
    const PresentParameters& params = swapChain_->params();
    // Viewport and scissor both cover the whole back buffer, but in different forms: the viewport
    // holds position, size and depth range, the scissor holds edges.
    state_.viewport = {0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    state_.scissor = {0, 0, static_cast<int32_t>(params.backBufferWidth),
                      static_cast<int32_t>(params.backBufferHeight)};
    state_.transforms.assign(kTransformStateCount, Identity());
    state_.material = {};
    state_.lights.clear();
    std::memset(state_.clipPlanes, 0, sizeof state_.clipPlanes);
    state_.clipStatus = {0, 0xFFFFFFFF};
    state_.palettes.clear();
    state_.currentPalette = 0;
    state_.nPatchSegments = 0.0f;
    state_.softwareVertexProcessing = (behaviorFlags_ & kCreateSoftwareVertexProcessing) != 0;
    // UnbindAll has emptied all targets, so after this only target 0 is bound; the others stay
    // empty until SetRenderTarget fills them. The depth slot stays empty when there is no
    // automatic depth surface.
    Surface* back = swapChain_->BackBuffer(0);
    Rebind<ISurface>(state_.renderTargets[0], back, back);
    Rebind<ISurface>(state_.depthStencil, autoDepthStencil_.get(), autoDepthStencil_.get());
    inScene_ = false;
    recordingStateBlock_ = false;
}

// Index 0 is the only valid one. Additional swap chains are reached through their own interface
// and have no index here.
SwapChain* Device::SwapChainAt(uint32_t index) {
    return index == 0 ? swapChain_.get() : nullptr;
}

// ---- Device state and presentation ----------------------------------------------------------------------

Result Device::TestCooperativeLevel() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::TestCooperativeLevel));
    if (const Result injected = Injected(CallId::TestCooperativeLevel); injected != kOk) return injected;
    if (!cooperativeScript_.empty()) {
        // A scripted answer also moves the device into the state it reports.
        const Result scripted = cooperativeScript_.front();
        cooperativeScript_.pop_front();
        // Results other than these three are returned as they are and leave the loss state
        // unchanged. Once the script is empty, later calls keep reporting the state its last
        // recognised entry set.
        loss_ = scripted == kErrDeviceLost       ? LossState::Lost
                : scripted == kErrDeviceNotReset ? LossState::NotReset
                : scripted == kOk                ? LossState::Operational
                                                 : loss_;
        return scripted;
    }
    switch (loss_) {
        case LossState::Lost:
            return kErrDeviceLost;
        case LossState::NotReset:
            return kErrDeviceNotReset;
        case LossState::Operational:
            break;
    }
    return kOk;
}

uint32_t Device::GetAvailableTextureMem() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetAvailableTextureMem));
    // The budget can be lowered below what is already in use, and the unsigned subtraction would
    // then wrap to a huge number, so that case reports zero.
    const uint64_t available = budget_ > videoUsed_ ? budget_ - videoUsed_ : 0;
    // The interface returns 32 bits, so larger amounts are capped instead of truncated: exactly 4
    // GiB free would otherwise read as 0.
    return static_cast<uint32_t>(std::min<uint64_t>(available, 0xFFFFFFFF));
}

Result Device::EvictManagedResources() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::EvictManagedResources));
    return kOk;
}

Result Device::GetSystem(ISystem** system) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetSystem));
    if (system == nullptr) return kErrInvalidCall;
    // The caller gets its own reference to the system and has to release it.
    system_.AddRef();
    *system = &system_;
    return kOk;
}

Result Device::GetDeviceCaps(Caps* caps) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetDeviceCaps));
    if (caps == nullptr) return kErrInvalidCall;
    *caps = caps_;
    return kOk;
}

Result Device::GetDisplayMode(uint32_t swapChain, DisplayMode* mode) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetDisplayMode).U32(swapChain));
    SwapChain* chain = SwapChainAt(swapChain);
    return chain != nullptr ? chain->DoGetDisplayMode(mode) : kErrInvalidCall;
}

Result Device::GetCreationParameters(DeviceCreationParameters* params) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetCreationParameters));
    if (params == nullptr) return kErrInvalidCall;
    *params = {adapter_, type_, focusWindow_, behaviorFlags_};
    return kOk;
}

// The arguments are checked and recorded, but no cursor image is kept. The hot spot must be a
// pixel of the bitmap: for a 32 by 32 bitmap, 31 is the largest value in either direction.
Result Device::SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, ISurface* bitmap) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetCursorProperties).U32(hotSpotX).U32(hotSpotY).Object(bitmap));
    Surface* surface = Resolve<Surface>(bitmap);
    if (surface == nullptr || surface->spec().format != Format::A8R8G8B8 ||
        hotSpotX >= surface->spec().width || hotSpotY >= surface->spec().height) {
        return kErrInvalidCall;
    }
    return kOk;
}

void Device::SetCursorPosition(int32_t x, int32_t y, uint32_t flags) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetCursorPosition).I32(x).I32(y).U32(flags));
}

// Returns the earlier setting, not the new one, so that a caller can restore it.
bool Device::ShowCursor(bool show) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::ShowCursor).U32(show));
    const bool previous = cursorShown_;
    cursorShown_ = show;
    return previous;
}

Result Device::CreateAdditionalSwapChain(PresentParameters* params, ISwapChain** swapChain) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::CreateAdditionalSwapChain).Value(params));
    // Both the new chain and the device's own chain must be windowed.
    if (params == nullptr || swapChain == nullptr || !params->windowed || !swapChain_->params().windowed) {
        return kErrInvalidCall;
    }
    *swapChain = nullptr;
    // Validation gets a copy because it may adjust the parameters. The caller's structure is
    // overwritten only after every check has passed, so a failed call leaves it as it was.
    PresentParameters p = *params;
    Result r = system_.ValidatePresentParameters(adapter_, p);
    if (Failed(r)) return r;
    const uint64_t bytes =
        uint64_t{FormatPitch(p.backBufferFormat, p.backBufferWidth)} * p.backBufferHeight * p.backBufferCount;
    r = CheckCreate(CallId::CreateAdditionalSwapChain, Pool::Default, bytes);
    if (Failed(r)) return r;
    *params = p;
    auto* chain = new SwapChain(*this, Node::Lifetime::Standalone, p);
    // Adopt takes a pointer of the object's concrete type, so the result goes through a local
    // before it is stored as an interface pointer. The other creation calls do the same.
    SwapChain* adopted = nullptr;
    // Passing true makes the chain block Reset for as long as the caller holds it.
    Adopt(chain, bytes, true, &adopted);
    *swapChain = adopted;
    return kOk;
}

Result Device::GetSwapChain(uint32_t index, ISwapChain** swapChain) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetSwapChain).U32(index));
    SwapChain* chain = SwapChainAt(index);
    if (chain == nullptr) return kErrInvalidCall;
    return HandOut<ISwapChain>(chain, swapChain);
}

uint32_t Device::GetNumberOfSwapChains() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetNumberOfSwapChains));
    // Additional swap chains are not counted, in line with SwapChainAt, which accepts index 0
    // only.
    return 1;
}

// Rebuilds the implicit objects and all state from new parameters. Null parameters and a device
// that is still lost are refused without changing anything; each later failure leaves the device
// in the NotReset state, where another Reset can be tried.
Result Device::Reset(PresentParameters* params) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::Reset).Value(params));
    if (params == nullptr) return kErrInvalidCall;
    if (loss_ == LossState::Lost) return kErrDeviceLost;
    if (const Result injected = Injected(CallId::Reset); injected != kOk) {
        loss_ = LossState::NotReset;
        return injected;
    }
    // The planted failure is taken and cleared at once, so it hits one Reset only. The early
    // returns above do not use it up.
    Result r = nextResetFailure_;
    nextResetFailure_ = kOk;
    // The count holds the objects that block a reset and that the caller still references, such as
    // default-pool resources, state blocks and additional swap chains. Blockers that are merely
    // bound do not count, because UnbindAll below frees them.
    if (r == kOk && resetBlockers_ != 0) r = kErrInvalidCall;
    PresentParameters p = *params;
    if (r == kOk) r = system_.ValidatePresentParameters(adapter_, p);
    if (Failed(r)) {
        loss_ = LossState::NotReset;
        return r;
    }
    *params = p;
    // The order matters: bindings are cleared while the old surfaces still exist, then the old
    // objects go, and ResetState runs last because it binds the new ones.
    UnbindAll();
    DestroyImplicitObjects();
    CreateImplicitObjects(p);
    ResetState();
    loss_ = LossState::Operational;
    return kOk;
}

Result Device::Present(const Rect* source, const Rect* dest, void* destWindow, const void* dirtyRegion) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::Present).Value(source).Value(dest).Object(destWindow).Object(dirtyRegion));
    }
    // Presents are counted only while a loss is armed. With losePresentAt_ at 3 and the count at
    // zero, the third Present fails, the next two TestCooperativeLevel answers are lost and then
    // not reset, and the state remains NotReset until a Reset succeeds.
    if (losePresentAt_ != 0 && ++presents_ == losePresentAt_) {
        loss_ = LossState::Lost;
        // Replaces whatever cooperative level script was still pending.
        cooperativeScript_.assign({kErrDeviceLost, kErrDeviceNotReset});
        return kErrDeviceLost;
    }
    if (!presentScript_.empty()) {
        // A scripted lost device stays lost until the cooperative level or the script says otherwise.
        const Result scripted = presentScript_.front();
        presentScript_.pop_front();
        if (scripted == kErrDeviceLost) loss_ = LossState::Lost;
        // A scripted kOk is not an answer of its own: the call goes on and presents normally,
        // unless a standing failure is set. Other scripted failures are returned without changing
        // the loss state.
        if (scripted != kOk) return scripted;
    }
    if (const Result injected = Injected(CallId::Present); injected != kOk) return injected;
    return swapChain_->DoPresent(source, dest);
}

Result Device::GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, ISurface** surface) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetBackBuffer).U32(swapChain).U32(index).Enum(type));
    SwapChain* chain = SwapChainAt(swapChain);
    return chain != nullptr ? chain->DoGetBackBuffer(index, surface) : kErrInvalidCall;
}

Result Device::GetRasterStatus(uint32_t swapChain, RasterStatus* status) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetRasterStatus).U32(swapChain));
    if (SwapChainAt(swapChain) == nullptr || status == nullptr) return kErrInvalidCall;
    *status = {false, 0};
    return kOk;
}

Result Device::SetDialogBoxMode(bool enable) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetDialogBoxMode).U32(enable));
    return kOk;
}

// The ramp is stored with the swap chain for GetGammaRamp to read back; flags is only recorded.
// Reset replaces the implicit chain, and a ramp set before goes with it.
void Device::SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetGammaRamp).U32(swapChain).U32(flags).Value(ramp));
    SwapChain* chain = SwapChainAt(swapChain);
    if (chain != nullptr && ramp != nullptr) chain->gamma = *ramp;
}

void Device::GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetGammaRamp).U32(swapChain));
    SwapChain* chain = SwapChainAt(swapChain);
    if (chain != nullptr && ramp != nullptr) *ramp = chain->gamma;
}

// ---- Resource creation ---------------------------------------------------------------------------------

Result Device::TextureCreationCheck(uint32_t usage, Format format, Pool pool, ResourceType type) {
    if ((usage & ~kTextureUsages) != 0) return kErrInvalidCall;
    const bool target = (usage & (kUsageRenderTarget | kUsageDepthStencil)) != 0;
    if (target && pool != Pool::Default) return kErrInvalidCall;
    if ((usage & kUsageDynamic) != 0 &&
        (pool == Pool::Managed || (caps_.caps2 & kCaps2DynamicTextures) == 0)) {
        return kErrInvalidCall;
    }
    return system_.Supports(format, usage, type) ? kOk : kErrInvalidCall;
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, ITexture** texture, void* sharedHandle) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::CreateTexture)
                   .U32(width)
                   .U32(height)
                   .U32(levels)
                   .U32(usage)
                   .Enum(format)
                   .Enum(pool)
                   .Object(sharedHandle));
    }
    if (texture == nullptr) return kErrInvalidCall;
    *texture = nullptr;
    // The out pointer was set to null before this point, so a creation that fails from here on
    // leaves null and not a stale pointer.
    Result r = TextureCreationCheck(usage, format, pool, ResourceType::Texture);
    if (Failed(r)) return r;
    const uint32_t chain = FullChain(std::max(width, height));
    // With automatic mipmaps the caller may ask for 0 or 1 levels, and the texture exposes one
    // level in both cases.
    const bool autoGen = (usage & kUsageAutoGenMipmap) != 0;
    if (width == 0 || height == 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
        levels > chain || (autoGen && levels > 1)) {
        return kErrInvalidCall;
    }
    const TextureSpec spec{format, usage, pool, autoGen ? 1 : (levels == 0 ? chain : levels)};
    uint64_t bytes = 0;
    // Each level halves both sides, but neither falls below 1. An 8 by 2 texture has 4 levels
    // (8x2, 4x1, 2x1, 1x1), which at four bytes per tightly packed pixel makes 64 + 16 + 8 + 4 =
    // 92 bytes.
    for (uint32_t level = 0; level < spec.levels; ++level) {
        bytes += uint64_t{FormatPitch(format, std::max(1u, width >> level))} *
                 FormatRows(format, std::max(1u, height >> level));
    }
    // The size is passed for every pool, but CheckCreate weighs it only for the default pool.
    // Adopt below likewise charges zero bytes for other pools, so a managed or system texture
    // leaves the budget alone.
    r = CheckCreate(CallId::CreateTexture, pool, bytes);
    if (Failed(r)) return r;
    Texture* created = nullptr;
    Adopt(new Texture(*this, width, height, spec), pool == Pool::Default ? bytes : 0, pool == Pool::Default,
          &created);
    *texture = created;
    return kOk;
}

Result Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                   uint32_t usage, Format format, Pool pool, IVolumeTexture** texture,
                                   void* sharedHandle) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::CreateVolumeTexture)
                   .U32(width)
                   .U32(height)
                   .U32(depth)
                   .U32(levels)
                   .U32(usage)
                   .Enum(format)
                   .Enum(pool)
                   .Object(sharedHandle));
    }
    if (texture == nullptr) return kErrInvalidCall;
    *texture = nullptr;
    // Volume textures cannot be targets or generate their own mipmaps, although the shared check
    // would let those flags through.
    if ((usage & (kUsageRenderTarget | kUsageDepthStencil | kUsageAutoGenMipmap)) != 0)
        return kErrInvalidCall;
    Result r = TextureCreationCheck(usage, format, pool, ResourceType::VolumeTexture);
    if (Failed(r)) return r;
    // The chain is as long as the largest of the three sides needs: 4 by 4 by 16 has 5 levels, and
    // width and height stay at 1 for the last two.
    const uint32_t chain = FullChain(std::max({width, height, depth}));
    if (width == 0 || height == 0 || depth == 0 || width > caps_.maxTextureWidth ||
        height > caps_.maxTextureHeight || levels > chain) {
        return kErrInvalidCall;
    }
    const TextureSpec spec{format, usage, pool, levels == 0 ? chain : levels};
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < spec.levels; ++level) {
        // Depth halves along with width and height, so each level has its own number of slices.
        bytes += uint64_t{FormatPitch(format, std::max(1u, width >> level))} *
                 FormatRows(format, std::max(1u, height >> level)) * std::max(1u, depth >> level);
    }
    r = CheckCreate(CallId::CreateVolumeTexture, pool, bytes);
    if (Failed(r)) return r;
    VolumeTexture* created = nullptr;
    Adopt(new VolumeTexture(*this, width, height, depth, spec), pool == Pool::Default ? bytes : 0,
          pool == Pool::Default, &created);
    *texture = created;
    return kOk;
}

Result Device::CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, ICubeTexture** texture, void* sharedHandle) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::CreateCubeTexture)
                   .U32(edgeLength)
                   .U32(levels)
                   .U32(usage)
                   .Enum(format)
                   .Enum(pool)
                   .Object(sharedHandle));
    }
    if (texture == nullptr) return kErrInvalidCall;
    *texture = nullptr;
    Result r = TextureCreationCheck(usage, format, pool, ResourceType::CubeTexture);
    if (Failed(r)) return r;
    const uint32_t chain = FullChain(edgeLength);
    const bool autoGen = (usage & kUsageAutoGenMipmap) != 0;
    if (edgeLength == 0 || edgeLength > caps_.maxTextureWidth || levels > chain || (autoGen && levels > 1)) {
        return kErrInvalidCall;
    }
    const TextureSpec spec{format, usage, pool, autoGen ? 1 : (levels == 0 ? chain : levels)};
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < spec.levels; ++level) {
        const uint32_t edge = std::max(1u, edgeLength >> level);
        // A level consists of six faces of equal size, and all of them are charged.
        bytes += uint64_t{FormatPitch(format, edge)} * FormatRows(format, edge) * kCubeFaceCount;
    }
    r = CheckCreate(CallId::CreateCubeTexture, pool, bytes);
    if (Failed(r)) return r;
    CubeTexture* created = nullptr;
    Adopt(new CubeTexture(*this, edgeLength, spec), pool == Pool::Default ? bytes : 0, pool == Pool::Default,
          &created);
    *texture = created;
    return kOk;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                  IVertexBuffer** buffer, void* sharedHandle) {
    auto lock = Lock();
    if (Recording()) {
        Record(
            Call(CallId::CreateVertexBuffer).U32(length).U32(usage).U32(fvf).Enum(pool).Object(sharedHandle));
    }
    if (buffer == nullptr) return kErrInvalidCall;
    *buffer = nullptr;
    // Buffers cannot be in the scratch pool, and a dynamic buffer cannot be managed. The vertex
    // format code is kept in the description without being checked.
    if (length == 0 || (usage & ~kBufferUsages) != 0 || pool == Pool::Scratch ||
        ((usage & kUsageDynamic) != 0 && pool == Pool::Managed)) {
        return kErrInvalidCall;
    }
    const Result r = CheckCreate(CallId::CreateVertexBuffer, pool, length);
    if (Failed(r)) return r;
    const VertexBufferDesc desc{Format::VertexData, ResourceType::VertexBuffer, usage, pool, length, fvf};
    VertexBuffer* created = nullptr;
    Adopt(new VertexBuffer(*this, desc), pool == Pool::Default ? length : 0, pool == Pool::Default, &created);
    *buffer = created;
    return kOk;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                 IIndexBuffer** buffer, void* sharedHandle) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::CreateIndexBuffer)
                   .U32(length)
                   .U32(usage)
                   .Enum(format)
                   .Enum(pool)
                   .Object(sharedHandle));
    }
    if (buffer == nullptr) return kErrInvalidCall;
    *buffer = nullptr;
    // Follows the rules for vertex buffers, with the addition that the format must be one of the
    // two index formats.
    if (length == 0 || (format != Format::Index16 && format != Format::Index32) ||
        (usage & ~kBufferUsages) != 0 || pool == Pool::Scratch ||
        ((usage & kUsageDynamic) != 0 && pool == Pool::Managed)) {
        return kErrInvalidCall;
    }
    const Result r = CheckCreate(CallId::CreateIndexBuffer, pool, length);
    if (Failed(r)) return r;
    const IndexBufferDesc desc{format, ResourceType::IndexBuffer, usage, pool, length};
    IndexBuffer* created = nullptr;
    Adopt(new IndexBuffer(*this, desc), pool == Pool::Default ? length : 0, pool == Pool::Default, &created);
    *buffer = created;
    return kOk;
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                                  uint32_t multisampleQuality, bool lockable, ISurface** surface,
                                  void* sharedHandle) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::CreateRenderTarget)
                   .U32(width)
                   .U32(height)
                   .Enum(format)
                   .Enum(multiSample)
                   .U32(multisampleQuality)
                   .U32(lockable)
                   .Object(sharedHandle));
    }
    if (surface == nullptr) return kErrInvalidCall;
    *surface = nullptr;
    // A multisampled target cannot be lockable. Asking for a lockable one is refused outright in
    // that case, whereas a format that cannot be locked merely clears the flag in the
    // specification below.
    if (width == 0 || height == 0 || !system_.Supports(format, kUsageRenderTarget, ResourceType::Surface) ||
        (lockable && multiSample != MultisampleType::None) ||
        !system_.SupportsMultisample(format, multiSample)) {
        return kErrInvalidCall;
    }
    const SurfaceSpec spec{format,
                           width,
                           height,
                           kUsageRenderTarget,
                           Pool::Default,
                           multiSample,
                           multisampleQuality,
                           lockable && DescribeFormat(format).lockable};
    // The multisample type does not enter the size, so a multisampled target is charged like a
    // plain one.
    const uint64_t bytes = uint64_t{FormatPitch(format, width)} * FormatRows(format, height);
    const Result r = CheckCreate(CallId::CreateRenderTarget, Pool::Default, bytes);
    if (Failed(r)) return r;
    Surface* created = nullptr;
    Adopt(new Surface(*this, Node::Lifetime::Standalone, nullptr, spec), bytes, true, &created);
    *surface = created;
    return kOk;
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         MultisampleType multiSample, uint32_t multisampleQuality,
                                         bool discard, ISurface** surface, void* sharedHandle) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::CreateDepthStencilSurface)
                   .U32(width)
                   .U32(height)
                   .Enum(format)
                   .Enum(multiSample)
                   .U32(multisampleQuality)
                   .U32(discard)
                   .Object(sharedHandle));
    }
    if (surface == nullptr) return kErrInvalidCall;
    *surface = nullptr;
    if (width == 0 || height == 0 || !system_.Supports(format, kUsageDepthStencil, ResourceType::Surface) ||
        !system_.SupportsMultisample(format, multiSample)) {
        return kErrInvalidCall;
    }
    // The caller has no say in whether a depth surface can be locked; the format alone decides.
    // The discard argument is recorded but not stored.
    const SurfaceSpec spec{format,
                           width,
                           height,
                           kUsageDepthStencil,
                           Pool::Default,
                           multiSample,
                           multisampleQuality,
                           DescribeFormat(format).lockable};
    const uint64_t bytes = uint64_t{FormatPitch(format, width)} * FormatRows(format, height);
    const Result r = CheckCreate(CallId::CreateDepthStencilSurface, Pool::Default, bytes);
    if (Failed(r)) return r;
    Surface* created = nullptr;
    Adopt(new Surface(*this, Node::Lifetime::Standalone, nullptr, spec), bytes, true, &created);
    *surface = created;
    return kOk;
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                           ISurface** surface, void* sharedHandle) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::CreateOffscreenPlainSurface)
                   .U32(width)
                   .U32(height)
                   .Enum(format)
                   .Enum(pool)
                   .Object(sharedHandle));
    }
    if (surface == nullptr) return kErrInvalidCall;
    *surface = nullptr;
    const FormatKind kind = DescribeFormat(format).kind;
    // Plain surfaces take colour and compressed formats in any pool except the managed one. They
    // are always lockable, and only those in the default pool are charged and block Reset.
    if (width == 0 || height == 0 || pool == Pool::Managed ||
        (kind != FormatKind::Color && kind != FormatKind::Compressed) ||
        !system_.Supports(format, 0, ResourceType::Surface)) {
        return kErrInvalidCall;
    }
    const SurfaceSpec spec{format, width, height, 0, pool, MultisampleType::None, 0, true};
    const uint64_t bytes = uint64_t{FormatPitch(format, width)} * FormatRows(format, height);
    const Result r = CheckCreate(CallId::CreateOffscreenPlainSurface, pool, bytes);
    if (Failed(r)) return r;
    Surface* created = nullptr;
    Adopt(new Surface(*this, Node::Lifetime::Standalone, nullptr, spec), pool == Pool::Default ? bytes : 0,
          pool == Pool::Default, &created);
    *surface = created;
    return kOk;
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** declaration) {
    auto lock = Lock();
    // The list ends at its end marker; a list without one is cut at the longest declaration.
    uint32_t count = 0;
    // The count is tested before the element is read, so at most kMaxDeclLength elements are
    // looked at, whatever the caller passes. A null list counts as zero elements and as not
    // terminated.
    while (elements != nullptr && count < kMaxDeclLength && elements[count].stream != kDeclEnd.stream)
        ++count;
    const bool terminated = elements != nullptr && count < kMaxDeclLength;
    if (Recording()) {
        // The end marker is part of the recorded bytes when there is one.
        Record(Call(CallId::CreateVertexDeclaration)
                   .Bytes(elements, sizeof(VertexElement) * (terminated ? count + 1 : count)));
    }
    if (declaration == nullptr) return kErrInvalidCall;
    *declaration = nullptr;
    if (!terminated) return kErrInvalidCall;
    // Checks every element against the device limits and against those before it. Offsets must be
    // multiples of 4, and a pair of usage and usage index may appear only once, so a second
    // texture coordinate needs index 1. A list holding only the end marker passes.
    for (uint32_t i = 0; i < count; ++i) {
        const VertexElement& e = elements[i];
        if (e.stream >= caps_.maxStreams || e.type >= DeclType::Unused ||
            e.method > DeclMethod::LookupPresampled || e.usage > DeclUsage::Sample || e.offset % 4 != 0) {
            return kErrInvalidCall;
        }
        for (uint32_t j = 0; j < i; ++j) {
            if (elements[j].usage == e.usage && elements[j].usageIndex == e.usageIndex)
                return kErrInvalidCall;
        }
    }
    // Declarations, shaders, queries and state blocks use no video memory. Asking with zero bytes
    // in the system pool skips the budget test but still lets planted failures take effect.
    const Result r = CheckCreate(CallId::CreateVertexDeclaration, Pool::SystemMem, 0);
    if (Failed(r)) return r;
    // Copies one element more than the count, so the stored list keeps its end marker.
    std::vector<VertexElement> copy(elements, elements + count + 1);
    VertexDeclaration* created = nullptr;
    Adopt(new VertexDeclaration(*this, std::move(copy)), 0, false, &created);
    *declaration = created;
    return kOk;
}

Result Device::CreateVertexShader(const uint32_t* tokens, uint32_t tokenCount, IVertexShader** shader) {
    auto lock = Lock();
    // The log gets the number of tokens the caller stated, while the shader object is built from
    // the count that ShaderTokenCount returns.
    if (Recording()) Record(Call(CallId::CreateVertexShader).Bytes(tokens, sizeof(uint32_t) * tokenCount));
    if (shader == nullptr) return kErrInvalidCall;
    *shader = nullptr;
    const uint32_t count = ShaderTokenCount(tokens, tokenCount, false);
    // The first token is the shader's version token and must not exceed what the device reports.
    // It is read only after the count is known to be non-zero.
    if (count == 0 || tokens[0] > caps_.vertexShaderVersion) return kErrInvalidCall;
    const Result r = CheckCreate(CallId::CreateVertexShader, Pool::SystemMem, 0);
    if (Failed(r)) return r;
    VertexShader* created = nullptr;
    Adopt(new VertexShader(*this, tokens, count), 0, false, &created);
    *shader = created;
    return kOk;
}

Result Device::CreatePixelShader(const uint32_t* tokens, uint32_t tokenCount, IPixelShader** shader) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::CreatePixelShader).Bytes(tokens, sizeof(uint32_t) * tokenCount));
    if (shader == nullptr) return kErrInvalidCall;
    *shader = nullptr;
    const uint32_t count = ShaderTokenCount(tokens, tokenCount, true);
    if (count == 0 || tokens[0] > caps_.pixelShaderVersion) return kErrInvalidCall;
    const Result r = CheckCreate(CallId::CreatePixelShader, Pool::SystemMem, 0);
    if (Failed(r)) return r;
    PixelShader* created = nullptr;
    Adopt(new PixelShader(*this, tokens, count), 0, false, &created);
    *shader = created;
    return kOk;
}

Result Device::CreateQuery(QueryType type, IQuery** query) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::CreateQuery).Enum(type));
    // Support is tested before the out pointer, so a null pointer can be used to ask whether a
    // query type exists: kOk means yes, and nothing is created.
    if (!Query::Supported(type)) return kErrNotAvailable;
    if (query == nullptr) return kOk;
    *query = nullptr;
    const Result r = CheckCreate(CallId::CreateQuery, Pool::SystemMem, 0);
    if (Failed(r)) return r;
    Query* created = nullptr;
    Adopt(new Query(*this, type), 0, false, &created);
    *query = created;
    return kOk;
}

Result Device::CreateStateBlock(StateBlockType type, IStateBlock** block) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::CreateStateBlock).Enum(type));
    // The type has to lie in the enumeration's range, but it is only checked and recorded; the
    // block is built without it.
    if (block == nullptr || type < StateBlockType::All || type > StateBlockType::VertexState)
        return kErrInvalidCall;
    *block = nullptr;
    const Result r = CheckCreate(CallId::CreateStateBlock, Pool::SystemMem, 0);
    if (Failed(r)) return r;
    StateBlock* created = nullptr;
    Adopt(new StateBlock(*this), 0, true, &created);
    *block = created;
    return kOk;
}

Result Device::BeginStateBlock() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::BeginStateBlock));
    // Recordings do not nest. A second begin is refused and leaves the running one open;
    // EndStateBlock or a ResetState closes it.
    if (recordingStateBlock_) return kErrInvalidCall;
    recordingStateBlock_ = true;
    return kOk;
}

Result Device::EndStateBlock(IStateBlock** block) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::EndStateBlock));
    if (block == nullptr || !recordingStateBlock_) return kErrInvalidCall;
    // The flag is cleared before the block is made. This path does not ask CheckCreate, so a
    // failure planted for the next creation stays armed.
    recordingStateBlock_ = false;
    StateBlock* created = nullptr;
    Adopt(new StateBlock(*this), 0, true, &created);
    *block = created;
    return kOk;
}

// ---- Surface copies ------------------------------------------------------------------------------------

Result Device::UpdateSurface(ISurface* source, const Rect* sourceRect, ISurface* dest,
                             const int32_t* destPoint) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::UpdateSurface)
                   .Object(source)
                   .Value(sourceRect)
                   .Object(dest)
                   .Bytes(destPoint, 2 * sizeof(int32_t)));
    }
    Surface* from = Resolve<Surface>(source);
    Surface* to = Resolve<Surface>(dest);
    // Uploads go from system memory to the default pool only. As the pools differ, source and
    // destination can never be the same surface.
    if (from == nullptr || to == nullptr || from->spec().pool != Pool::SystemMem ||
        to->spec().pool != Pool::Default || from->spec().format != to->spec().format ||
        to->spec().multiSample != MultisampleType::None ||
        DescribeFormat(from->spec().format).kind == FormatKind::Depth) {
        return kErrInvalidCall;
    }
    const Rect s = sourceRect != nullptr ? *sourceRect : Whole(from->spec());
    const int32_t x = destPoint != nullptr ? destPoint[0] : 0;
    const int32_t y = destPoint != nullptr ? destPoint[1] : 0;
    const Rect d{x, y, x + (s.right - s.left), y + (s.bottom - s.top)};
    const FormatInfo info = DescribeFormat(from->spec().format);
    // Only the top left corner has to lie on a block boundary, since CopyRegion rounds the size
    // up. With 4 by 4 blocks, a corner at (4, 8) passes and one at (2, 8) is refused.
    const auto aligned = [&info](const Rect& r) {
        return r.left % info.blockWidth == 0 && r.top % info.blockHeight == 0;
    };
    if (!Inside(s, from->spec()) || !Inside(d, to->spec()) || !aligned(s) || !aligned(d))
        return kErrInvalidCall;
    CopyRegion(*from, s, *to, d.left, d.top);
    return kOk;
}

Result Device::UpdateTexture(IBaseTexture* source, IBaseTexture* dest) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::UpdateTexture).Object(source).Object(dest));
    if (source == nullptr || dest == nullptr || source->GetType() != dest->GetType()) return kErrInvalidCall;
    // The destination's levels take the source levels of the same size: the source may have more
    // detailed levels on top.
    const auto matchLevels = [](const auto& from, const auto& to, uint32_t fromSize, uint32_t toSize,
                                uint32_t& skip) {
        if (from.spec().pool != Pool::SystemMem || to.spec().pool != Pool::Default ||
            from.spec().format != to.spec().format) {
            return false;
        }
        // Compares one dimension only; the callers check the others. A source 256 wide with 9
        // levels and a destination 64 wide with 7 gives skip = 2, and 9 - 2 leaves the 7 levels
        // needed. A source with 3 levels would leave 1 and be refused.
        skip = 0;
        while (skip < from.spec().levels && std::max(1u, fromSize >> skip) > toSize)
            ++skip;
        return std::max(1u, fromSize >> skip) == toSize && from.spec().levels - skip >= to.spec().levels;
    };
    uint32_t skip = 0;
    if (Texture* from = Resolve<Texture>(source); from != nullptr) {
        Texture* to = Resolve<Texture>(dest);
        // The order of the tests matters: Level(skip) exists only once matchLevels has succeeded,
        // because that proves that skip is below the source's level count.
        if (to == nullptr ||
            !matchLevels(*from, *to, from->Level(0)->spec().width, to->Level(0)->spec().width, skip) ||
            from->Level(skip)->spec().height != to->Level(0)->spec().height) {
            return kErrInvalidCall;
        }
        for (uint32_t level = 0; level < to->spec().levels; ++level)
            CopyWhole(*from->Level(level + skip), *to->Level(level));
        return kOk;
    }
    if (CubeTexture* from = Resolve<CubeTexture>(source); from != nullptr) {
        CubeTexture* to = Resolve<CubeTexture>(dest);
        // All faces and both sides of a cube are equally large, so the width of one face stands
        // for the whole level.
        const auto edge = [](CubeTexture& t) { return t.Face(CubeFace::PositiveX, 0)->spec().width; };
        if (to == nullptr || !matchLevels(*from, *to, edge(*from), edge(*to), skip)) return kErrInvalidCall;
        for (uint32_t level = 0; level < to->spec().levels; ++level) {
            for (uint32_t face = 0; face < kCubeFaceCount; ++face) {
                CopyWhole(*from->Face(static_cast<CubeFace>(face), level + skip),
                          *to->Face(static_cast<CubeFace>(face), level));
            }
        }
        return kOk;
    }
    if (VolumeTexture* from = Resolve<VolumeTexture>(source); from != nullptr) {
        VolumeTexture* to = Resolve<VolumeTexture>(dest);
        if (to == nullptr ||
            !matchLevels(*from, *to, from->Level(0)->spec().width, to->Level(0)->spec().width, skip)) {
            return kErrInvalidCall;
        }
        for (uint32_t level = 0; level < to->spec().levels; ++level) {
            // Volumes are copied as plain bytes; the owed fills that CopyWhole handles belong to
            // surfaces.
            Volume& a = *from->Level(level + skip);
            Volume& b = *to->Level(level);
            if (a.spec().height != b.spec().height || a.spec().depth != b.spec().depth)
                return kErrInvalidCall;
            if (a.ByteSize() != 0) std::memcpy(b.Bytes(), a.Bytes(), a.ByteSize());
        }
        return kOk;
    }
    return kErrInvalidCall;
}

Result Device::GetRenderTargetData(ISurface* renderTarget, ISurface* dest) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetRenderTargetData).Object(renderTarget).Object(dest));
    Surface* from = Resolve<Surface>(renderTarget);
    Surface* to = Resolve<Surface>(dest);
    // The copy neither scales nor converts nor resolves samples, so the destination must be a
    // system memory surface of exactly the same format and size.
    if (from == nullptr || to == nullptr || !from->IsRenderTarget() ||
        from->spec().multiSample != MultisampleType::None || to->spec().pool != Pool::SystemMem ||
        !SameShape(from->spec(), to->spec())) {
        return kErrInvalidCall;
    }
    CopyWhole(*from, *to);
    return kOk;
}

Result Device::GetFrontBufferData(uint32_t swapChain, ISurface* dest) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetFrontBufferData).U32(swapChain).Object(dest));
    SwapChain* chain = SwapChainAt(swapChain);
    return chain != nullptr ? chain->DoGetFrontBufferData(dest) : kErrInvalidCall;
}

// Copies between default-pool surfaces, with scaling and a change between the two ARGB formats
// where needed. The filter is checked and recorded, but scaling always takes the nearest pixel.
Result Device::StretchRect(ISurface* source, const Rect* sourceRect, ISurface* dest, const Rect* destRect,
                           uint32_t filter) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::StretchRect)
                   .Object(source)
                   .Value(sourceRect)
                   .Object(dest)
                   .Value(destRect)
                   .U32(filter));
    }
    Surface* from = Resolve<Surface>(source);
    Surface* to = Resolve<Surface>(dest);
    if (from == nullptr || to == nullptr || filter > kTexFilterLinear || from->spec().pool != Pool::Default ||
        to->spec().pool != Pool::Default) {
        return kErrInvalidCall;
    }
    const Rect s = sourceRect != nullptr ? *sourceRect : Whole(from->spec());
    const Rect d = destRect != nullptr ? *destRect : Whole(to->spec());
    // A copy within one surface is allowed as long as the two areas do not overlap, because the
    // pixel loops would otherwise read what they have just written.
    if (!Inside(s, from->spec()) || !Inside(d, to->spec()) || (from == to && Overlap(s, d)))
        return kErrInvalidCall;
    const Format a = from->spec().format;
    const Format b = to->spec().format;
    if (from->IsDepthStencil() || to->IsDepthStencil()) {
        // Depth buffers copy whole, unscaled, between equal surfaces and outside a scene.
        const bool whole = sourceRect == nullptr && destRect == nullptr;
        if (!from->IsDepthStencil() || !to->IsDepthStencil() || !whole ||
            !SameShape(from->spec(), to->spec()) || inScene_) {
            return kErrInvalidCall;
        }
        // With pixel work off, the call is still fully validated and returns the same result, but
        // no pixels change.
        if (pixelWork_) CopyWhole(*from, *to);
        return kOk;
    }
    const bool convertible = a == b || (IsArgb32(a) && IsArgb32(b));
    if (!to->IsRenderTarget() || !convertible || DescribeFormat(a).kind != FormatKind::Color)
        return kErrInvalidCall;
    if (!pixelWork_) return kOk;
    // Copying X8R8G8B8 to A8R8G8B8 must give opaque pixels. This is also why the shortcut below
    // leaves the case out: an untouched source reads as zero, but the destination has to become
    // 0xFF000000.
    const bool opaque = a == Format::X8R8G8B8 && b == Format::A8R8G8B8;
    // A surface whose pixels were never touched holds zeros without storage: copying it onto another such
    // surface changes nothing, so no storage is made for either (draws write no pixels here, so targets
    // that are only drawn into and copied, such as a G-buffer's, stay without storage).
    if (!from->HasBytes() && !to->HasBytes() && !opaque) return kOk;
    // A surface that owes a fill copies as that fill (scaled or not), owed again when it covers the whole.
    if (uint32_t fill = 0; from->OwesFill(&fill)) {
        FillArgb(*to, d, opaque ? fill | 0xFF000000u : fill);
        return kOk;
    }
    // Equal sizes allow whole rows to be copied at once; only a real change of size needs the loop
    // over single pixels.
    if (s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top)
        CopyRows(*from, s, *to, d.left, d.top);
    else
        StretchPixels(*from, s, *to, d);
    if (opaque) OpaqueAlpha(*to, d);
    return kOk;
}

Result Device::ColorFill(ISurface* surface, const Rect* rect, uint32_t color) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::ColorFill).Object(surface).Value(rect).U32(color));
    Surface* target = Resolve<Surface>(surface);
    if (target == nullptr || target->spec().pool != Pool::Default || target->IsDepthStencil())
        return kErrInvalidCall;
    const Rect r = rect != nullptr ? *rect : Whole(target->spec());
    if (!Inside(r, target->spec())) return kErrInvalidCall;
    // Other formats are accepted and return kOk, but their pixels are not written.
    if (pixelWork_ && IsArgb32(target->spec().format)) FillArgb(*target, r, color);
    return kOk;
}

// ---- Targets, scenes and clears ------------------------------------------------------------------------

Result Device::SetRenderTarget(uint32_t index, ISurface* surface) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetRenderTarget).U32(index).Object(surface));
    // Four is the upper limit even if the capabilities report more. Target 0 must always hold a
    // surface, so it can be replaced but not cleared.
    if (index >= std::min(caps_.numSimultaneousRTs, 4u) || (index == 0 && surface == nullptr))
        return kErrInvalidCall;
    Surface* target = Resolve<Surface>(surface);
    if (surface != nullptr && (target == nullptr || !target->IsRenderTarget())) return kErrInvalidCall;
    Rebind<ISurface>(state_.renderTargets[index], target, target);
    // Setting target 0 resets the viewport to the whole new surface, so a caller that wants
    // another viewport has to set it afterwards. The scissor rectangle is left as it is.
    if (index == 0) state_.viewport = {0, 0, target->spec().width, target->spec().height, 0.0f, 1.0f};
    return kOk;
}

Result Device::GetRenderTarget(uint32_t index, ISurface** surface) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetRenderTarget).U32(index));
    if (index >= std::min(caps_.numSimultaneousRTs, 4u) || surface == nullptr) return kErrInvalidCall;
    *surface = nullptr;
    // An empty slot gives kErrNotFound with the out pointer at null, which tells it apart from a
    // bad index. A filled one is returned with an extra reference that the caller has to release.
    if (state_.renderTargets[index].object == nullptr) return kErrNotFound;
    return HandOut(state_.renderTargets[index].object, surface);
}

Result Device::SetDepthStencilSurface(ISurface* surface) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::SetDepthStencilSurface).Object(surface));
    Surface* target = Resolve<Surface>(surface);
    // Null is allowed here, unlike for target 0, and leaves the device without a depth surface.
    // Clear then refuses the depth and stencil flags.
    if (surface != nullptr && (target == nullptr || !target->IsDepthStencil())) return kErrInvalidCall;
    Rebind<ISurface>(state_.depthStencil, target, target);
    return kOk;
}

Result Device::GetDepthStencilSurface(ISurface** surface) {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::GetDepthStencilSurface));
    if (surface == nullptr) return kErrInvalidCall;
    *surface = nullptr;
    if (state_.depthStencil.object == nullptr) return kErrNotFound;
    return HandOut(state_.depthStencil.object, surface);
}

Result Device::BeginScene() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::BeginScene));
    if (const Result injected = Injected(CallId::BeginScene); injected != kOk) return injected;
    if (inScene_) return kErrInvalidCall;
    inScene_ = true;
    return kOk;
}

// Ends one scene for the log and writes its calls to a text file if that scene was asked for. A
// scene covers everything logged since the last one ended, including calls made before BeginScene.
// The caller must hold the lock and must already have recorded EndScene, so that it becomes the
// file's last line.
void Device::WriteSceneCalls() {
    if (lastSceneToWrite_ == 0) {
        indexedVertexBytes_.clear();
        return;
    }
    const std::vector<Call>& calls = log_.Calls();
    // The number is raised before the lookup, so every ended scene takes one, whether it is
    // written or not.
    const auto wanted = scenesToWrite_.find(++scenesEnded_);
    if (wanted != scenesToWrite_.end()) {
        if (std::FILE* out = std::fopen(wanted->second.c_str(), "w")) {
            // The start is capped at the log's size in case the log has been emptied since the
            // last scene ended.
            for (size_t i = std::min(sceneStart_, calls.size()); i < calls.size(); ++i) {
                std::string line = Describe(calls[i]);
                const CallId id = calls[i].id();
                if (writeConstantValues_ && calls[i].ArgCount() >= 2 &&
                    (id == CallId::SetVertexShaderConstantF || id == CallId::SetPixelShaderConstantF)) {
                    const std::span<const uint8_t> bytes = calls[i].BytesAt(1);
                    line += " {";
                    char value[32];
                    // The constants follow the call as plain numbers in braces, such as {1 0.5 0
                    // 0}. The first value gets no leading space, and left-over bytes that do not
                    // fill a float are dropped.
                    for (size_t at = 0; at + sizeof(float) <= bytes.size(); at += sizeof(float)) {
                        float f;
                        std::memcpy(&f, bytes.data() + at, sizeof(f));
                        std::snprintf(value, sizeof value, at ? " %g" : "%g", static_cast<double>(f));
                        line += value;
                    }
                    line += '}';
                }
                // Vertex bytes for indexed draws are kept outside the log, under the call's
                // position in it. Draws from user memory carry the bytes as their own argument.
                const auto indexed = indexedVertexBytes_.find(i);
                if (writeVertexBytes_ &&
                    ((id == CallId::DrawPrimitiveUP && calls[i].ArgCount() >= 3) ||
                     (id == CallId::DrawIndexedPrimitive && indexed != indexedVertexBytes_.end()))) {
                    const std::span<const uint8_t> bytes = id == CallId::DrawPrimitiveUP
                                                               ? calls[i].BytesAt(2)
                                                               : std::span<const uint8_t>(indexed->second);
                    line += " {";
                    char word[16];
                    // Vertex data is written as 32-bit hexadecimal words because its element types
                    // are not known here. On a little-endian machine the float 1 appears as
                    // 3f800000.
                    for (size_t at = 0; at + sizeof(uint32_t) <= bytes.size(); at += sizeof(uint32_t)) {
                        uint32_t w;
                        std::memcpy(&w, bytes.data() + at, sizeof(w));
                        std::snprintf(word, sizeof word, at ? " %08x" : "%08x", w);
                        line += word;
                    }
                    line += '}';
                }
                std::fprintf(out, "%s\n", line.c_str());
            }
            std::fclose(out);
        }
        // The reference to the log's calls must not be used after this point, since clearing
        // empties the list behind it.
        if (!log_.Enabled()) log_.Clear();  // kept only for the file
    }
    // The keys are positions in the log and belong to the scene just ended. Kept any longer, they
    // could match unrelated calls once the log has been cleared and filled again.
    indexedVertexBytes_.clear();
    // Must come after the possible clear, so that the next scene starts at 0 in an emptied log or
    // behind the existing calls in one that is kept.
    sceneStart_ = log_.Calls().size();
}

Result Device::EndScene() {
    auto lock = Lock();
    if (Recording()) Record(Call(CallId::EndScene));
    // Runs before the scene check, so a refused EndScene also takes a scene number and closes a
    // section of the log.
    WriteSceneCalls();
    if (!inScene_) return kErrInvalidCall;
    inScene_ = false;
    return kOk;
}

// Fills the part of a target that a clear may touch: the viewport, cut to the surface and, when
// the scissor test is on, to the scissor rectangle. An 800 by 600 viewport on a 512 by 512 target
// leaves 512 by 512, which FillArgb records as an owed fill.
void Device::ClearSurface(Surface& surface, uint32_t count, const Rect* rects, uint32_t color) {
    if (!pixelWork_ || !IsArgb32(surface.spec().format)) return;
    const Viewport& v = state_.viewport;
    Rect area{static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.x + v.width),
              static_cast<int32_t>(v.y + v.height)};
    if (!Intersect(area, Whole(surface.spec()))) return;
    if (state_.renderStates[static_cast<uint32_t>(RenderState::ScissorTestEnable)] != 0 &&
        !Intersect(area, state_.scissor)) {
        return;
    }
    if (count == 0) {
        FillArgb(surface, area, color);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Works on a copy, because Intersect changes it and the same list is used again for the
        // next target. Rectangles that miss the area are skipped without an error.
        Rect r = rects[i];
        if (Intersect(r, area)) FillArgb(surface, r, color);
    }
}

Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                     uint32_t stencil) {
    auto lock = Lock();
    if (Recording()) {
        Record(Call(CallId::Clear)
                   .U32(count)
                   .Bytes(rects, sizeof(Rect) * count)
                   .U32(flags)
                   .U32(color)
                   .F32(z)
                   .U32(stencil));
    }
    if (const Result injected = Injected(CallId::Clear); injected != kOk) return injected;
    // A count without rectangles and rectangles without a count are both refused. The depth test
    // is written as a negated range so that NaN, which fails every comparison, is refused too.
    if ((count == 0) != (rects == nullptr) || flags == 0 ||
        (flags & ~(kClearTarget | kClearZBuffer | kClearStencil)) != 0 || !(z >= 0.0f && z <= 1.0f)) {
        return kErrInvalidCall;
    }
    // Depth and stencil clears are only validated: the values are recorded, and no depth pixels
    // are written. The checks come before the colour fill, so a refused call leaves the targets
    // unchanged.
    if ((flags & (kClearZBuffer | kClearStencil)) != 0) {
        // The cast holds because SetDepthStencilSurface and ResetState bind only Surface objects
        // to this slot.
        Surface* depth = static_cast<Surface*>(state_.depthStencil.object);
        if (depth == nullptr) return kErrInvalidCall;
        if ((flags & kClearStencil) != 0 && DescribeFormat(depth->spec().format).stencilBits == 0) {
            return kErrInvalidCall;
        }
    }
    if ((flags & kClearTarget) != 0) {
        // All bound targets are cleared to the same colour, each one cut to its own size.
        for (const Binding<ISurface>& target : state_.renderTargets) {
            if (target.object != nullptr)
                ClearSurface(*static_cast<Surface*>(target.object), count, rects, color);
        }
    }
    return kOk;
}

// ---- Test controls -------------------------------------------------------------------------------------

void Device::SetLossState(LossState state) {
    auto lock = Lock();
    loss_ = state;
}

LossState Device::GetLossState() {
    auto lock = Lock();
    return loss_;
}

// Applies to one Reset and is then cleared. Passing kOk takes back a failure that has not been
// used yet.
void Device::FailNextReset(Result result) {
    auto lock = Lock();
    nextResetFailure_ = result;
}

// Each Present takes one entry from the front. A new list replaces what is left of the old one,
// and an empty list returns to normal behaviour.
void Device::ScriptPresentResults(std::vector<Result> results) {
    auto lock = Lock();
    presentScript_.assign(results.begin(), results.end());
}

void Device::ScriptCooperativeLevels(std::vector<Result> results) {
    auto lock = Lock();
    cooperativeScript_.assign(results.begin(), results.end());
}

// Unlike the one-shot controls, this stays in force until kOk is set for the same call. It takes
// effect where a call asks Injected, as Present, Clear and BeginScene do, and the creations that
// pass through CheckCreate.
void Device::FailCalls(CallId id, Result result) {
    auto lock = Lock();
    callFailures_[static_cast<size_t>(id)] = result;
}

// Does not take the lock itself, so callers have to hold it. A call number beyond the table counts
// as having no failure.
Result Device::Injected(CallId id) const {
    const size_t index = static_cast<size_t>(id);
    return index < callFailures_.size() ? callFailures_[index] : kOk;
}

// Hits the next creation that reaches CheckCreate. One refused earlier for bad arguments does not
// use it up.
void Device::FailNextCreate(Result result) {
    auto lock = Lock();
    nextCreateFailure_ = result;
}

void Device::SetPitchPadding(uint32_t bytes) {
    auto lock = Lock();
    pitchPadding_ = bytes;
}

// A budget below the current use frees nothing. Existing objects stay, and default-pool creations
// that need memory fail until enough has been released.
void Device::SetVideoMemoryBudget(uint64_t bytes) {
    auto lock = Lock();
    budget_ = bytes;
}

// Counts default-pool objects and additional swap chains, but not the implicit swap chain and
// depth surface. A released object that is still bound remains in the sum until it is unbound.
uint64_t Device::VideoMemoryUsed() {
    auto lock = Lock();
    return videoUsed_;
}

void Device::SetOcclusionPixels(uint32_t pixels) {
    auto lock = Lock();
    occlusionPixels_ = pixels;
}

void Device::SetQueryLatency(uint32_t polls) {
    auto lock = Lock();
    queryLatency_ = polls;
}

}  // namespace compat::gfx::recording
