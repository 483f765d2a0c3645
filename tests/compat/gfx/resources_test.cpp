// Objects of the recording device hold their data: locked bytes, copies between surfaces, shader
// tokens, declarations and query answers.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "tests/compat/gfx/gfx_fixture.h"

namespace {

using namespace compat::gfx;
using gfxtest::RecordingDeviceTest;

// The 32-bit pixel at (x, y) of a locked A8R8G8B8 / X8R8G8B8 rectangle.
uint32_t PixelAt(const LockedRect& locked, int x, int y) {
    uint32_t pixel;
    // Rows lie pitch bytes apart and a pixel takes 4 bytes, so with a pitch of 64 the pixel (3, 2)
    // starts at byte 2 * 64 + 3 * 4 = 140. Coordinates count from the corner of the locked
    // rectangle, and the lock must still be held. memcpy avoids reading a uint32_t through a byte
    // pointer.
    std::memcpy(&pixel, static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
    return pixel;
}

using GfxResources = RecordingDeviceTest;

TEST_F(GfxResources, TextureLevelsKeepWhatWasWritten) {
    ITexture* texture = nullptr;
    // A level count of 0 asks for the full chain: 64x32, 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1. A
    // side that has reached 1 stays there while the other goes on halving.
    ASSERT_EQ(device->CreateTexture(64, 32, 0, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), kOk);
    ASSERT_EQ(texture->GetLevelCount(), 7u);  // 64x32 down to 1x1
    SurfaceDesc desc{};
    ASSERT_EQ(texture->GetLevelDesc(2, &desc), kOk);
    EXPECT_EQ(desc.width, 16u);
    EXPECT_EQ(desc.height, 8u);
    // At level 6 the height would be 32 >> 6 = 0, so the size must be held at a minimum of 1.
    ASSERT_EQ(texture->GetLevelDesc(6, &desc), kOk);
    EXPECT_EQ(desc.width, 1u);
    EXPECT_EQ(desc.height, 1u);
    EXPECT_EQ(texture->GetLevelDesc(7, &desc), kErrInvalidCall);

    LockedRect locked{};
    ASSERT_EQ(texture->LockRect(2, &locked, nullptr, 0), kOk);
    // Level 2 is 16 pixels wide at 4 bytes each, so its rows are 64 bytes apart.
    EXPECT_EQ(locked.pitch, 64);
    auto* bytes = static_cast<uint8_t*>(locked.bits);
    // The 512 bytes of the level are numbered in order and wrap at 256, so the value of a byte
    // tells its offset modulo 256. The check through the surface below relies on this.
    std::iota(bytes, bytes + 64 * 8, uint8_t{0});
    ASSERT_EQ(texture->UnlockRect(2), kOk);

    // The same level through its surface, and a sub-rectangle of it.
    ISurface* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(2, &surface), kOk);
    const Rect rect{3, 2, 5, 4};
    ASSERT_EQ(surface->LockRect(&locked, &rect, kLockReadOnly), kOk);
    // For a sub-rectangle, bits points at its top left pixel. With left 3 and top 2 that is byte
    // 140 of the level, which holds the value 140.
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[0], uint8_t(2 * 64 + 3 * 4));
    // A surface takes one lock at a time, and a second one is refused until UnlockRect. Buffers
    // differ: their locks nest.
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), kErrInvalidCall);  // already locked
    ASSERT_EQ(surface->UnlockRect(), kOk);
    EXPECT_EQ(surface->UnlockRect(), kErrInvalidCall);
    // The rectangle starts at x = 60 on a level that is 16 pixels wide. It is refused rather than
    // cut to fit.
    const Rect outside{60, 0, 70, 4};
    EXPECT_EQ(texture->LockRect(2, &locked, &outside, 0), kErrInvalidCall);

    // Each level has its own bytes.
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, 0), kOk);
    // Byte 5 would read 5 if level 1 shared memory with level 2. The 0 also shows that a new level
    // starts out cleared.
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[5], 0);
    ASSERT_EQ(texture->UnlockRect(1), kOk);

    // Unlocking through the texture is logged under its own call id, with the texture and the
    // level.
    EXPECT_EQ(Calls().back(), Call(CallId::TextureUnlockRect).Object(texture).U32(1));
    // A level's surface shares the reference count of its texture: creation made it 1 and
    // GetSurfaceLevel 2, so releasing the surface leaves 1 and releasing the texture ends both.
    EXPECT_EQ(surface->Release(), 1u);
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(GfxResources, CompressedLevelsLockByBlocks) {
    ITexture* texture = nullptr;
    // The full chain of a 16x16 texture is 16, 8, 4, 2 and 1, five levels, also for a format
    // stored in 4x4 blocks.
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, Format::Dxt1, Pool::Managed, &texture, nullptr), kOk);
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    LockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
    EXPECT_EQ(locked.pitch, 32);  // four 8-byte blocks per block row
    void* base = locked.bits;
    ASSERT_EQ(texture->UnlockRect(0), kOk);
    const Rect aligned{4, 8, 12, 16};
    ASSERT_EQ(texture->LockRect(0, &locked, &aligned, 0), kOk);
    // Left 4 and top 8 are block column 1 and block row 2, so the lock starts 2 * 32 + 8 = 72
    // bytes into the level.
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits) - static_cast<uint8_t*>(base), 2 * 32 + 8);
    ASSERT_EQ(texture->UnlockRect(0), kOk);
    // The left edge at 2 falls inside a block. A block has no address for its inner pixels, so the
    // rectangle is refused.
    const Rect unaligned{2, 0, 6, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &unaligned, 0), kErrInvalidCall);
    // The 2x2 and 1x1 levels still take one whole block.
    ASSERT_EQ(texture->LockRect(4, &locked, nullptr, 0), kOk);
    // Level 4 is 1x1 pixel, and its pitch is the 8 bytes of one block, not a fraction of it.
    EXPECT_EQ(locked.pitch, 8);
    ASSERT_EQ(texture->UnlockRect(4), kOk);
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(GfxResources, CubeFacesAndVolumeSlicesAreSeparate) {
    ICubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube, nullptr), kOk);
    LockedRect locked{};
    // The byte is written through the cube texture and read back through the surface of the same
    // face, so both must reach the same memory.
    ASSERT_EQ(cube->LockRect(CubeFace::NegativeY, 0, &locked, nullptr, 0), kOk);
    static_cast<uint8_t*>(locked.bits)[0] = 0xAB;
    ASSERT_EQ(cube->UnlockRect(CubeFace::NegativeY, 0), kOk);
    ISurface* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(CubeFace::NegativeY, 0, &face), kOk);
    ASSERT_EQ(face->LockRect(&locked, nullptr, 0), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[0], 0xAB);
    ASSERT_EQ(face->UnlockRect(), kOk);
    ASSERT_EQ(cube->LockRect(CubeFace::PositiveY, 0, &locked, nullptr, 0), kOk);
    // The opposite face still holds its initial zero, so faces don't share bytes.
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[0], 0);
    ASSERT_EQ(cube->UnlockRect(CubeFace::PositiveY, 0), kOk);
    // A cube has faces 0 to 5, so the value 6 is the first one out of range.
    EXPECT_EQ(cube->LockRect(static_cast<CubeFace>(6), 0, &locked, nullptr, 0), kErrInvalidCall);
    EXPECT_EQ(face->Release(), 1u);
    EXPECT_EQ(cube->Release(), 0u);

    IVolumeTexture* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 0, 0, Format::L8, Pool::Managed, &volume, nullptr), kOk);
    // Depth halves along with width and height: 4x4x4, 2x2x2 and 1x1x1 make three levels.
    EXPECT_EQ(volume->GetLevelCount(), 3u);
    LockedBox box{};
    // The first four values bound x and y, and the last two bound depth from 2 up to but not
    // including 3, which is slice 2 alone.
    const Box slice{0, 0, 4, 4, 2, 3};
    ASSERT_EQ(volume->LockBox(0, &box, &slice, 0), kOk);
    EXPECT_EQ(box.rowPitch, 4);
    // L8 takes one byte per pixel, so a row is 4 bytes and a slice 4 * 4 = 16.
    EXPECT_EQ(box.slicePitch, 16);
    static_cast<uint8_t*>(box.bits)[0] = 7;
    ASSERT_EQ(volume->UnlockBox(0), kOk);
    IVolume* level = nullptr;
    ASSERT_EQ(volume->GetVolumeLevel(0, &level), kOk);
    ASSERT_EQ(level->LockBox(&box, nullptr, kLockReadOnly), kOk);
    // Slice 2 starts at 2 * 16 = 32 bytes in the whole level. Finding the 7 there shows that the
    // box lock pointed into the level and not at a separate copy.
    EXPECT_EQ(static_cast<uint8_t*>(box.bits)[32], 7);
    ASSERT_EQ(level->UnlockBox(), kOk);
    EXPECT_EQ(level->Release(), 1u);
    EXPECT_EQ(volume->Release(), 0u);
}

TEST_F(GfxResources, OnlyCpuVisibleSurfacesLock) {
    struct Case {
        const char* what;
        Pool pool;
        uint32_t usage;
        Format format;
        Result expected;
    };
    // The pool and the usage decide who may lock. Managed and system memory textures can be
    // locked, while one in the default pool needs the dynamic usage. Creation succeeds in each
    // case; it is the lock that is refused.
    const Case kCases[] = {
        {"managed", Pool::Managed, 0, Format::A8R8G8B8, kOk},
        {"system memory", Pool::SystemMem, 0, Format::R5G6B5, kOk},
        {"dynamic default", Pool::Default, kUsageDynamic, Format::A8R8G8B8, kOk},
        {"static default", Pool::Default, 0, Format::A8R8G8B8, kErrInvalidCall},
        {"render target", Pool::Default, kUsageRenderTarget, Format::A8R8G8B8, kErrInvalidCall},
        {"depth texture", Pool::Default, kUsageDepthStencil, Format::Intz, kErrInvalidCall},
    };
    for (const Case& c : kCases) {
        ITexture* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(8, 8, 1, c.usage, c.format, c.pool, &texture, nullptr), kOk)
            << c.what;
        LockedRect locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), c.expected) << c.what;
        // Unlocking without a lock is an error of its own, so the refused cases skip it.
        if (c.expected == kOk) texture->UnlockRect(0);
        EXPECT_EQ(texture->Release(), 0u);
    }

    ISurface* surface = nullptr;
    LockedRect locked{};
    // For a render target the lockable argument decides, with the same format and size both times.
    for (bool lockable : {true, false}) {
        ASSERT_EQ(device->CreateRenderTarget(8, 8, Format::A8R8G8B8, MultisampleType::None, 0, lockable,
                                             &surface, nullptr),
                  kOk);
        EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), lockable ? kOk : kErrInvalidCall);
        EXPECT_EQ(surface->Release(), 0u);
    }
    // A depth surface has no such argument, as its format carries the choice: D16Lockable can be
    // locked and D24S8 can't.
    for (const auto& [format, expected] :
         {std::pair{Format::D24S8, kErrInvalidCall}, std::pair{Format::D16Lockable, kOk}}) {
        ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, format, MultisampleType::None, 0, false, &surface,
                                                    nullptr),
                  kOk);
        EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), expected);
        EXPECT_EQ(surface->Release(), 0u);
    }
    // A render target of the "NULL" format holds no memory at all.
    ASSERT_EQ(
        device->CreateRenderTarget(64, 64, Format::Null, MultisampleType::None, 0, true, &surface, nullptr),
        kOk);
    // The surface was created as lockable, but there are no bytes to point at, so the lock still
    // fails.
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), kErrInvalidCall);
    EXPECT_EQ(surface->Release(), 0u);
}

TEST_F(GfxResources, BuffersLockRangesAndKeepTheirBytes) {
    IVertexBuffer* vertices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(256, kUsageWriteOnly | kUsageDynamic, 0, Pool::Default, &vertices,
                                         nullptr),
              kOk);
    void* data = nullptr;
    // The lock covers bytes 64 to 79. The checks at 63 and 80 further down make sure that nothing
    // next to the range was touched.
    ASSERT_EQ(vertices->Lock(64, 16, &data, kLockDiscard), kOk);
    std::memset(data, 0x5A, 16);
    ASSERT_EQ(vertices->Unlock(), kOk);
    ASSERT_EQ(vertices->Lock(0, 0, &data, kLockReadOnly), kOk);  // size 0: the whole buffer
    const auto* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(bytes[63], 0);
    EXPECT_EQ(bytes[64], 0x5A);
    EXPECT_EQ(bytes[79], 0x5A);
    EXPECT_EQ(bytes[80], 0);
    // Locks nest; each needs its unlock.
    void* inner = nullptr;
    // This lock is taken while the one on the whole buffer is still held. Its pointer lies 240
    // bytes after the first, so both show the same memory.
    ASSERT_EQ(vertices->Lock(240, 0, &inner, 0), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(inner) - bytes, 240);
    EXPECT_EQ(vertices->Unlock(), kOk);
    EXPECT_EQ(vertices->Unlock(), kOk);
    // Two locks were open and two unlocks closed them, so a third has nothing to match and is
    // refused.
    EXPECT_EQ(vertices->Unlock(), kErrInvalidCall);
    // 250 + 8 = 258 runs past the 256 bytes. The offset 257 in the next check is beyond the end by
    // itself, so size 0 doesn't make it valid.
    EXPECT_EQ(vertices->Lock(250, 8, &data, 0), kErrInvalidCall);
    EXPECT_EQ(vertices->Lock(257, 0, &data, 0), kErrInvalidCall);
    VertexBufferDesc desc{};
    ASSERT_EQ(vertices->GetDesc(&desc), kOk);
    EXPECT_EQ(desc.size, 256u);
    EXPECT_EQ(desc.usage, kUsageWriteOnly | kUsageDynamic);
    // Entry 0 of the log is the buffer's creation and entry 1 the first lock. The lock is logged
    // with offset, size and flags but without the address it returned.
    EXPECT_EQ(Calls()[1], Call(CallId::VertexBufferLock).Object(vertices).U32(64).U32(16).U32(kLockDiscard));
    EXPECT_EQ(vertices->Release(), 0u);

    IIndexBuffer* indices = nullptr;
    // An index buffer accepts index formats alone, and the next check shows that its size can't be
    // 0.
    EXPECT_EQ(device->CreateIndexBuffer(12, 0, Format::A8R8G8B8, Pool::Managed, &indices, nullptr),
              kErrInvalidCall);
    EXPECT_EQ(device->CreateIndexBuffer(0, 0, Format::Index16, Pool::Managed, &indices, nullptr),
              kErrInvalidCall);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, Format::Index32, Pool::Managed, &indices, nullptr), kOk);
    ASSERT_EQ(indices->Lock(4, 4, &data, 0), kOk);
    // 0x10000 is the smallest index that doesn't fit in 16 bits, so reading it back whole shows
    // that 32-bit indices keep their upper half.
    const uint32_t index = 0x10000;
    std::memcpy(data, &index, 4);
    ASSERT_EQ(indices->Unlock(), kOk);
    ASSERT_EQ(indices->Lock(0, 12, &data, kLockReadOnly), kOk);
    // The lock at byte 4 wrote the second 32-bit index, so it is element 1 of the whole buffer.
    EXPECT_EQ(static_cast<uint32_t*>(data)[1], 0x10000u);
    ASSERT_EQ(indices->Unlock(), kOk);
    EXPECT_EQ(indices->Release(), 0u);
}

TEST_F(GfxResources, ShadersKeepTheirTokenStream) {
    // A stream opens with a version token and closes with 0x0000FFFF, the fifth word here. The
    // sixth belongs to the array but not to the shader.
    const uint32_t tokens[] = {VertexShaderVersion(3, 0),
                               0x02000001,
                               0x800F0000,
                               0x90E40000,
                               0x0000FFFF,
                               0xCAFEF00D};  // one word after the end
    IVertexShader* shader = nullptr;
    // The 6 is the number of words available, an upper bound for the search for the end token and
    // not the length of the stream.
    ASSERT_EQ(device->CreateVertexShader(tokens, 6, &shader), kOk);
    uint32_t size = 0;
    // With a null buffer GetFunction reports the size in bytes. The five tokens up to and
    // including the end token make 20, and the word after them is not counted.
    ASSERT_EQ(shader->GetFunction(nullptr, &size), kOk);
    EXPECT_EQ(size, 20u);
    uint32_t copy[5] = {};
    size = 16;
    // 16 bytes would hold four of the five tokens. The call is refused instead of returning a
    // shortened stream.
    EXPECT_EQ(shader->GetFunction(copy, &size), kErrInvalidCall);  // too small for the stream
    size = sizeof copy;
    ASSERT_EQ(shader->GetFunction(copy, &size), kOk);
    EXPECT_EQ(std::memcmp(copy, tokens, 20), 0);
    // The log keeps all 24 bytes that were passed in, while the shader itself kept 20.
    EXPECT_EQ(Calls()[0], Call(CallId::CreateVertexShader).Bytes(tokens, sizeof tokens));
    EXPECT_EQ(shader->Release(), 0u);

    IPixelShader* pixel = nullptr;
    EXPECT_EQ(device->CreatePixelShader(tokens, 6, &pixel), kErrInvalidCall);    // a vertex stream
    // With a count of 4 the search covers words 0 to 3, and the end token at index 4 is never
    // reached. Such a stream is refused without reading on.
    EXPECT_EQ(device->CreateVertexShader(tokens, 4, &shader), kErrInvalidCall);  // ends past the count
    // This stream has a proper end token, so its version, 4.0, is the reason left for refusing it.
    const uint32_t tooNew[] = {VertexShaderVersion(4, 0), 0x0000FFFF};
    EXPECT_EQ(device->CreateVertexShader(tooNew, 2, &shader), kErrInvalidCall);
    // shader still held the address of the released object before these calls, so the null shows
    // that a failed creation overwrites the pointer.
    EXPECT_EQ(shader, nullptr);
}

TEST_F(GfxResources, DeclarationsKeepTheirElements) {
    const VertexElement elements[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        {0, 12, DeclType::Float16x2, DeclMethod::Default, DeclUsage::TexCoord, 0},
        {1, 0, DeclType::UByte4N, DeclMethod::Default, DeclUsage::Color, 0},
        kDeclEnd,
    };
    IVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), kOk);
    uint32_t count = 0;
    // As with shader functions, a null buffer asks for the size, here in elements. The count
    // includes the closing kDeclEnd: 3 + 1 = 4.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), kOk);
    EXPECT_EQ(count, 4u);
    VertexElement copy[4] = {};
    ASSERT_EQ(declaration->GetDeclaration(copy, &count), kOk);
    EXPECT_EQ(std::memcmp(copy, elements, sizeof elements), 0);
    // The log entry covers the whole list with its end element, although the call was given no
    // length.
    EXPECT_EQ(Calls()[0], Call(CallId::CreateVertexDeclaration).Bytes(elements, sizeof elements));
    EXPECT_EQ(declaration->Release(), 0u);

    // The same usage with the same index appears twice, so a shader input would have two sources.
    // The declaration is refused.
    const VertexElement twice[] = {elements[0], elements[0], kDeclEnd};
    EXPECT_EQ(device->CreateVertexDeclaration(twice, &declaration), kErrInvalidCall);
    // The array has one element more than the longest list allowed and no kDeclEnd. The search for
    // the end has to stop at the limit, or it would run past the array.
    VertexElement endless[kMaxDeclLength + 1];
    for (uint32_t i = 0; i <= kMaxDeclLength; ++i) {
        // Offsets and usage indices all differ, so the list can't be refused for repeating an
        // element.
        endless[i] = {0,
                      static_cast<uint16_t>(4 * i),
                      DeclType::Float1,
                      DeclMethod::Default,
                      DeclUsage::TexCoord,
                      static_cast<uint8_t>(i)};
    }
    EXPECT_EQ(device->CreateVertexDeclaration(endless, &declaration), kErrInvalidCall);
    EXPECT_EQ(declaration, nullptr);
}

TEST_F(GfxResources, ClearWritesTheTargetsInsideViewportScissorAndRects) {
    ISurface* target = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(8, 8, Format::A8R8G8B8, MultisampleType::None, 0, true, &target, nullptr),
        kOk);
    ASSERT_EQ(device->SetRenderTarget(0, target), kOk);
    // With no rectangles and the scissor test still off, this clear covers the full 8x8 target and
    // gives the later ones a known background.
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0x44112233, 1.0f, 0), kOk);
    const Rect rect{2, 2, 4, 4};
    // Right and bottom are exclusive, so the rectangle colours the pixels 2 and 3 in both
    // directions.
    ASSERT_EQ(device->Clear(1, &rect, kClearTarget, 0xFF0000FF, 1.0f, 0), kOk);
    const Rect scissor{0, 0, 1, 8};
    // The scissor rectangle is one pixel wide, so the clear after it may change column 0 and
    // nothing else.
    ASSERT_EQ(device->SetScissorRect(&scissor), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::ScissorTestEnable, 1), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0x00000000, 1.0f, 0), kOk);

    LockedRect locked{};
    ASSERT_EQ(target->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(PixelAt(locked, 0, 5), 0x00000000u);  // inside the scissor rectangle
    EXPECT_EQ(PixelAt(locked, 1, 1), 0x44112233u);
    // (3, 3) is the last pixel of the blue rectangle and lies outside the scissor column, so the
    // final clear left it alone. (4, 4), one step further, keeps the background.
    EXPECT_EQ(PixelAt(locked, 3, 3), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(locked, 4, 4), 0x44112233u);
    // Blue lies in the lowest byte.
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[locked.pitch + 4], 0x33);
    ASSERT_EQ(target->UnlockRect(), kOk);

    // Depth and stencil need a depth buffer, stencil one with stencil bits.
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), kOk);
    // Clearing depth without a depth surface is an error and not a call without effect.
    EXPECT_EQ(device->Clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0), kErrInvalidCall);
    ISurface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, Format::D24X8, MultisampleType::None, 0, false, &depth,
                                                nullptr),
              kOk);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), kOk);
    EXPECT_EQ(device->Clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0), kOk);
    // D24X8 has depth but no stencil bits, so the same surface accepts the depth clear and refuses
    // the stencil one.
    EXPECT_EQ(device->Clear(0, nullptr, kClearStencil, 0, 1.0f, 0), kErrInvalidCall);
    // A clear that names nothing to clear is refused, and so is the next one, which announces one
    // rectangle and passes a null pointer.
    EXPECT_EQ(device->Clear(0, nullptr, 0, 0, 1.0f, 0), kErrInvalidCall);
    EXPECT_EQ(device->Clear(1, nullptr, kClearTarget, 0, 1.0f, 0), kErrInvalidCall);

    ISurface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    // The back buffer goes back into slot 0, so the device no longer draws to the test's own
    // target when that is released.
    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    // The back buffer stays part of the device. The 0 says that the test gave back the single
    // reference it got from GetBackBuffer.
    EXPECT_EQ(back->Release(), 0u);
    EXPECT_EQ(depth->Release(), 0u);
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(GfxResources, BackBufferReadsBackThroughStretchRectAndRenderTargetData) {
    // The screenshot path: clear the X8R8G8B8 back buffer, copy it into a lockable A8R8G8B8 target,
    // read a scaled copy into system memory.
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0x00123456, 1.0f, 0), kOk);
    ISurface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    ISurface* copy = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(320, 240, Format::A8R8G8B8, MultisampleType::None, 0, true, &copy,
                                         nullptr),
              kOk);
    // This copy changes both size and format. The back buffer has no alpha channel, so the alpha
    // written to the copy is 0xFF.
    ASSERT_EQ(device->StretchRect(back, nullptr, copy, nullptr, kTexFilterNone), kOk);
    ISurface* readable = nullptr;
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(320, 240, Format::A8R8G8B8, Pool::SystemMem, &readable, nullptr),
        kOk);
    // GetRenderTargetData moves the pixels into system memory without scaling. The two surfaces
    // have the same size and format; a source of another size is refused further down.
    ASSERT_EQ(device->GetRenderTargetData(copy, readable), kOk);
    LockedRect locked{};
    ASSERT_EQ(readable->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(PixelAt(locked, 0, 0), 0xFF123456u);  // the missing alpha reads as opaque
    EXPECT_EQ(PixelAt(locked, 319, 239), 0xFF123456u);
    ASSERT_EQ(readable->UnlockRect(), kOk);

    // A rectangle of the copy, then a fill of part of it.
    const Rect part{0, 0, 10, 10};
    // The copy has a real alpha channel, so the 0x80 of the fill is stored as given.
    ASSERT_EQ(device->ColorFill(copy, &part, 0x80FF0000), kOk);
    const Rect source{5, 5, 10, 10};
    const Rect dest{100, 100, 110, 110};
    // Source and destination are the same surface, which is allowed while the rectangles stay
    // apart. The 5x5 source lies inside the filled part and is stretched to 10x10, so the pixels
    // 100 to 109 take the fill colour and 110 keeps the old one.
    ASSERT_EQ(device->StretchRect(copy, &source, copy, &dest, kTexFilterPoint), kOk);
    ASSERT_EQ(device->GetRenderTargetData(copy, readable), kOk);
    ASSERT_EQ(readable->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(PixelAt(locked, 100, 100), 0x80FF0000u);
    EXPECT_EQ(PixelAt(locked, 109, 109), 0x80FF0000u);
    EXPECT_EQ(PixelAt(locked, 110, 110), 0xFF123456u);
    ASSERT_EQ(readable->UnlockRect(), kOk);

    // This rectangle starts at 8 while the source reaches to 10, so they share the pixels 8 and 9.
    // A copy would read pixels it had already written.
    const Rect overlapping{8, 8, 12, 12};
    EXPECT_EQ(device->StretchRect(copy, &part, copy, &overlapping, kTexFilterNone), kErrInvalidCall);
    EXPECT_EQ(device->GetRenderTargetData(back, readable), kErrInvalidCall);  // sizes differ
    // A system memory surface can't be the source of StretchRect, although it can receive data
    // from GetRenderTargetData.
    EXPECT_EQ(device->StretchRect(readable, nullptr, copy, nullptr, kTexFilterNone),
              kErrInvalidCall);  // system memory

    EXPECT_EQ(readable->Release(), 0u);
    EXPECT_EQ(copy->Release(), 0u);
    EXPECT_EQ(back->Release(), 0u);
}

TEST_F(GfxResources, UnscaledCopiesKeepEveryPixelWhetherOrNotASurfaceWasEverWritten) {
    // Same-size copies go a row at a time, and two surfaces never written need no pixels at all: the
    // results must be those of a pixel-by-pixel copy in every combination.
    struct Case {
        const char* name;
        bool fillSource;
        bool fillDest;
        uint32_t inside;   // the destination pixel (21, 11), inside the copied rectangle
        uint32_t outside;  // (5, 5), outside it
    };
    // A surface that was never written reads as zero, so both expected values follow from which of
    // the two surfaces got a fill.
    const Case cases[] = {
        {"neither written", false, false, 0u, 0u},
        {"source written", true, false, 0x11223344u, 0u},
        {"destination written", false, true, 0u, 0xAABBCCDDu},
        {"both written", true, true, 0x11223344u, 0xAABBCCDDu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ISurface* from = nullptr;
        ISurface* to = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(64, 32, Format::A8R8G8B8, MultisampleType::None, 0, true, &from,
                                             nullptr),
                  kOk);
        ASSERT_EQ(device->CreateRenderTarget(64, 32, Format::A8R8G8B8, MultisampleType::None, 0, true, &to,
                                             nullptr),
                  kOk);
        // Leaving the fill out is the point of the false cases: the surface then stays as it was
        // created, with no pixels written to it.
        if (c.fillSource) {
            ASSERT_EQ(device->ColorFill(from, nullptr, 0x11223344u), kOk);
        }
        if (c.fillDest) {
            ASSERT_EQ(device->ColorFill(to, nullptr, 0xAABBCCDDu), kOk);
        }
        // A rectangle moved by (20, 10), then the whole surface.
        const Rect source{1, 1, 33, 17};
        // Both rectangles are 32x16: 33 - 1 and 53 - 21 across, 17 - 1 and 27 - 11 down. The copy
        // therefore isn't scaled, and the linear filter has nothing to blend.
        const Rect dest{21, 11, 53, 27};
        ASSERT_EQ(device->StretchRect(from, &source, to, &dest, kTexFilterLinear), kOk);
        LockedRect locked{};
        ASSERT_EQ(to->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        EXPECT_EQ(PixelAt(locked, 21, 11), c.inside);
        // (52, 26) is the last pixel copied and (53, 27) the first one beyond, so the two checks
        // mark the corner of the rectangle to the pixel.
        EXPECT_EQ(PixelAt(locked, 52, 26), c.inside);
        EXPECT_EQ(PixelAt(locked, 53, 27), c.outside);
        EXPECT_EQ(PixelAt(locked, 5, 5), c.outside);
        ASSERT_EQ(to->UnlockRect(), kOk);
        ASSERT_EQ(device->StretchRect(from, nullptr, to, nullptr, kTexFilterLinear), kOk);
        ASSERT_EQ(to->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        // The whole copy replaces the part that the first one left alone. In the case with just
        // the destination written, (5, 5) goes from 0xAABBCCDD to 0, so a source without pixels
        // must still overwrite.
        EXPECT_EQ(PixelAt(locked, 5, 5), c.fillSource ? 0x11223344u : 0u);
        EXPECT_EQ(PixelAt(locked, 63, 31), c.fillSource ? 0x11223344u : 0u);
        ASSERT_EQ(to->UnlockRect(), kOk);
        EXPECT_EQ(to->Release(), 0u);
        EXPECT_EQ(from->Release(), 0u);
    }
}

// A whole target's clear is kept as its colour until its pixels are handed out: whatever reads it, or a copy
// of it, sees that colour, and a copy keeps it when the source changes afterwards.
TEST_F(GfxResources, AWholeClearIsSeenByEveryReaderAndKeptByCopiesWhenTheSourceChangesLater) {
    ISurface* a = nullptr;
    ISurface* b = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(64, 32, Format::A8R8G8B8, MultisampleType::None, 0, true, &a, nullptr),
        kOk);
    ASSERT_EQ(
        device->CreateRenderTarget(64, 32, Format::A8R8G8B8, MultisampleType::None, 0, true, &b, nullptr),
        kOk);
    // b gets a colour of its own, so a pixel the copy missed can be told from one it reached.
    ASSERT_EQ(device->ColorFill(b, nullptr, 0x0A0B0C0Du), kOk);
    // Clear works on the bound target and takes no surface, so a has to be in slot 0 first.
    ASSERT_EQ(device->SetRenderTarget(0, a), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0x11223344u, 1.0f, 0), kOk);
    // Scaled into part of b, then whole into b, then a changes in part.
    const Rect source{0, 0, 10, 10};
    const Rect dest{5, 5, 25, 15};
    // The 10x10 source is stretched to 20x10, from (5, 5) up to (24, 14). The pixel (25, 15) is
    // the first one outside and keeps the colour of b.
    ASSERT_EQ(device->StretchRect(a, &source, b, &dest, kTexFilterLinear), kOk);
    LockedRect locked{};
    ASSERT_EQ(b->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(PixelAt(locked, 5, 5), 0x11223344u);
    EXPECT_EQ(PixelAt(locked, 24, 14), 0x11223344u);
    EXPECT_EQ(PixelAt(locked, 25, 15), 0x0A0B0C0Du);
    ASSERT_EQ(b->UnlockRect(), kOk);
    ASSERT_EQ(device->StretchRect(a, nullptr, b, nullptr, kTexFilterNone), kOk);
    const Rect part{0, 0, 8, 8};
    // The fill changes a after b has copied it. If b merely referred to the colour or pixels of a,
    // the checks on b below would see the new value.
    ASSERT_EQ(device->ColorFill(a, &part, 0x55667788u), kOk);
    ASSERT_EQ(b->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(PixelAt(locked, 0, 0), 0x11223344u);
    EXPECT_EQ(PixelAt(locked, 63, 31), 0x11223344u);
    ASSERT_EQ(b->UnlockRect(), kOk);
    // This lock stays open across the next fill, so its pointer must remain good for the pixels of
    // the surface.
    ASSERT_EQ(a->LockRect(&locked, nullptr, 0), kOk);
    // The part ends before 8, so (7, 7) has the new colour and (8, 8) still the one from the
    // clear. Filling a part must first write out the kept colour for the rest.
    EXPECT_EQ(PixelAt(locked, 7, 7), 0x55667788u);
    EXPECT_EQ(PixelAt(locked, 8, 8), 0x11223344u);
    EXPECT_EQ(PixelAt(locked, 63, 31), 0x11223344u);
    // A whole clear of a locked surface reaches the address its holder writes through.
    ASSERT_EQ(device->ColorFill(a, nullptr, 0x99AABBCCu), kOk);
    // The pixel is read through the address taken before the fill. Noting the new colour without
    // writing the pixels would leave 0x55667788 here.
    EXPECT_EQ(PixelAt(locked, 7, 7), 0x99AABBCCu);
    ASSERT_EQ(a->UnlockRect(), kOk);
    ISurface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    EXPECT_EQ(back->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(a->Release(), 0u);
}

TEST_F(GfxResources, UpdatesCopyFromSystemMemory) {
    ITexture* staging = nullptr;
    ITexture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, Format::A8R8G8B8, Pool::SystemMem, &staging, nullptr), kOk);
    // The target lies in the default pool, where the dynamic usage is what allows the test to lock
    // it and look at the result.
    ASSERT_EQ(
        device->CreateTexture(8, 8, 0, kUsageDynamic, Format::A8R8G8B8, Pool::Default, &target, nullptr),
        kOk);
    LockedRect locked{};
    ASSERT_EQ(staging->LockRect(1, &locked, nullptr, 0), kOk);  // the 8x8 level
    // Level 1 has 8 rows, so the fill covers 8 times the pitch and leaves the 16x16 level 0
    // untouched at zero.
    std::memset(locked.bits, 0x77, 8 * locked.pitch);
    ASSERT_EQ(staging->UnlockRect(1), kOk);
    // The destination's levels take the source levels of the same size.
    ASSERT_EQ(device->UpdateTexture(staging, target), kOk);
    ASSERT_EQ(target->LockRect(0, &locked, nullptr, kLockReadOnly), kOk);
    // Level 0 of the target is 8x8 and matches level 1 of the source. Pairing levels by number
    // would have brought the zeros of the 16x16 level.
    EXPECT_EQ(PixelAt(locked, 7, 7), 0x77777777u);
    ASSERT_EQ(target->UnlockRect(0), kOk);
    // Updates run from system memory to the default pool, and the other direction is refused.
    EXPECT_EQ(device->UpdateTexture(target, staging), kErrInvalidCall);

    ISurface* from = nullptr;
    ISurface* to = nullptr;
    ASSERT_EQ(staging->GetSurfaceLevel(0, &from), kOk);
    ASSERT_EQ(target->GetSurfaceLevel(0, &to), kOk);
    const Rect rect{0, 0, 2, 2};
    const int32_t point[2] = {6, 6};
    // The 2x2 block comes from the unwritten level 0, so it brings zeros. Placed at (6, 6) it
    // covers the pixels 6 and 7 and just fits into the 8x8 level.
    ASSERT_EQ(device->UpdateSurface(from, &rect, to, point), kOk);
    ASSERT_EQ(target->LockRect(0, &locked, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(PixelAt(locked, 6, 6), 0u);
    EXPECT_EQ(PixelAt(locked, 5, 5), 0x77777777u);
    ASSERT_EQ(target->UnlockRect(0), kOk);
    // From (7, 7) the same block would reach 9 on a side of 8. It is refused whole rather than cut
    // at the edge.
    const int32_t beyond[2] = {7, 7};
    EXPECT_EQ(device->UpdateSurface(from, &rect, to, beyond), kErrInvalidCall);

    // Each surface shares the count of its texture, so one reference remains until the texture
    // itself is released.
    EXPECT_EQ(from->Release(), 1u);
    EXPECT_EQ(to->Release(), 1u);
    EXPECT_EQ(staging->Release(), 0u);
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(GfxResources, PresentShowsTheBackBufferToFrontBufferReads) {
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0x00ABCDEF, 1.0f, 0), kOk);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    ISurface* front = nullptr;
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(640, 480, Format::A8R8G8B8, Pool::SystemMem, &front, nullptr),
        kOk);
    // The frame is read from the front buffer after Present, into a system memory surface of
    // A8R8G8B8.
    ASSERT_EQ(device->GetFrontBufferData(0, front), kOk);
    LockedRect locked{};
    ASSERT_EQ(front->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    // The clear colour had 0x00 in its top byte. The displayed frame has no alpha, so it reads as
    // 0xFF.
    EXPECT_EQ(PixelAt(locked, 320, 240), 0xFFABCDEFu);
    ASSERT_EQ(front->UnlockRect(), kOk);
    EXPECT_EQ(front->Release(), 0u);

    const Rect rect{0, 0, 1, 1};
    EXPECT_EQ(device->Present(&rect, nullptr, nullptr, nullptr),
              kErrInvalidCall);  // rectangles need a copy swap
    ASSERT_EQ(device->BeginScene(), kOk);
    // Present is refused between BeginScene and EndScene. The scene is closed afterwards so that
    // the device isn't left inside it.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kErrInvalidCall);
    ASSERT_EQ(device->EndScene(), kOk);
}

// A copying present keeps the back buffer, and the front shows the frame presented, whatever is done to
// the back buffer afterwards and whether or not anyone reads the front in between.
TEST(GfxCopyPresent, TheFrontKeepsThePresentedFrameWhenTheBackBufferChangesLater) {
    struct Case {
        const char* name;
        bool readBefore;  // the front read once before the back buffer changes
        int change;       // 0 nothing, 1 whole clear, 2 clear of a rectangle, 3 copy into it, 4 locked write
    };
    const Case cases[] = {
        {"unchanged", false, 0},
        {"cleared", false, 1},
        {"cleared in part", false, 2},
        {"copied into", false, 3},
        {"written while locked", false, 4},
        {"read, then cleared", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresentParameters params = gfxtest::Windowed(64, 32);
        params.swapEffect = SwapEffect::Copy;
        // The back buffer has to be lockable, because backAt and the locked write case both lock
        // it directly.
        params.flags = kPresentFlagLockableBackBuffer;
        IDevice* device = nullptr;
        ASSERT_EQ(CreateDevice("recording", &params, &device), kOk);
        ISurface* back = nullptr;
        ISurface* front = nullptr;
        ISurface* other = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
        ASSERT_EQ(
            device->CreateOffscreenPlainSurface(64, 32, Format::A8R8G8B8, Pool::SystemMem, &front, nullptr),
            kOk);
        // This surface has the size and format of the back buffer, so copying it there replaces
        // the whole buffer without scaling or conversion.
        ASSERT_EQ(device->CreateRenderTarget(64, 32, Format::X8R8G8B8, MultisampleType::None, 0, false,
                                             &other, nullptr),
                  kOk);
        ASSERT_EQ(device->ColorFill(other, nullptr, 0x00445566), kOk);
        // Each call asks the device for the front buffer anew, so it shows what is on display at
        // that moment and not an earlier read.
        auto frontAt = [&](int x, int y) {
            LockedRect locked{};
            EXPECT_EQ(device->GetFrontBufferData(0, front), kOk);
            EXPECT_EQ(front->LockRect(&locked, nullptr, kLockReadOnly), kOk);
            const uint32_t pixel = PixelAt(locked, x, y);
            EXPECT_EQ(front->UnlockRect(), kOk);
            return pixel;
        };
        auto backAt = [&](int x, int y) {
            LockedRect locked{};
            EXPECT_EQ(back->LockRect(&locked, nullptr, kLockReadOnly), kOk);
            // The back buffer's top byte carries no meaning and may hold anything, for example
            // 0x12 after the memset. It is masked off before the comparison.
            const uint32_t pixel = PixelAt(locked, x, y) & 0x00FFFFFF;
            EXPECT_EQ(back->UnlockRect(), kOk);
            return pixel;
        };

        ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0x00ABCDEF, 1.0f, 0), kOk);
        LockedRect held{};
        // The lock is taken before Present and written through afterwards. No device call
        // announces that write, so the shown frame has to be kept apart from the locked memory by
        // then.
        if (c.change == 4) {
            ASSERT_EQ(back->LockRect(&held, nullptr, 0), kOk);
        }
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
        // Reading the front settles the presented frame early. The other cases change the back
        // buffer before anyone has looked, which is harder to get right if the copy is put off.
        if (c.readBefore) {
            EXPECT_EQ(frontAt(1, 1), 0xFFABCDEFu);
        }
        const Rect part{0, 0, 8, 8};
        // now follows the colour of the back buffer at (1, 1), a pixel that each of the four
        // changes reaches.
        uint32_t now = 0x00ABCDEF;
        switch (c.change) {
            case 1:
                ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0x00123456, 1.0f, 0), kOk);
                now = 0x00123456;
                break;
            case 2:
                // This clear covers the corner up to 8 alone. It reaches (1, 1) but not (40, 20),
                // so the front is checked at both places.
                ASSERT_EQ(device->Clear(1, &part, kClearTarget, 0x00123456, 1.0f, 0), kOk);
                now = 0x00123456;
                break;
            case 3:
                ASSERT_EQ(device->StretchRect(other, nullptr, back, nullptr, kTexFilterNone), kOk);
                now = 0x00445566;
                break;
            case 4:
                // The fill spans the pitch times the 32 rows. With each byte 0x12, a pixel reads
                // 0x12121212, and 0x00121212 once masked.
                std::memset(held.bits, 0x12, static_cast<size_t>(held.pitch) * 32);
                ASSERT_EQ(back->UnlockRect(), kOk);
                now = 0x00121212;
                break;
        }
        // What was shown, then what the back buffer holds now; the next present shows that.
        EXPECT_EQ(frontAt(1, 1), 0xFFABCDEFu);
        EXPECT_EQ(frontAt(40, 20), 0xFFABCDEFu);
        EXPECT_EQ(backAt(1, 1), now);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
        // The second Present shows the changed back buffer. Reading the front adds the opaque
        // alpha that backAt masks off.
        EXPECT_EQ(frontAt(1, 1), 0xFF000000u | now);
        // With a copying swap the back buffer still holds its picture after Present, which other
        // swap effects need not promise.
        EXPECT_EQ(backAt(1, 1), now);

        // A present whose copy is still owed, then the device goes away with it.
        ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0x00010203, 1.0f, 0), kOk);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
        // The surfaces are released before the device, so that its own count can reach 0 at the
        // end. The front is not read after this last Present, so nothing has asked for its pixels
        // when the device goes.
        EXPECT_EQ(other->Release(), 0u);
        EXPECT_EQ(front->Release(), 0u);
        back->Release();
        EXPECT_EQ(device->Release(), 0u);
    }
}

TEST_F(GfxResources, QueriesAnswerAfterTheirLatency) {
    // A null output pointer asks whether the query type is supported without creating one.
    EXPECT_EQ(device->CreateQuery(QueryType::Occlusion, nullptr), kOk);
    EXPECT_EQ(device->CreateQuery(QueryType::VCache, nullptr), kErrNotAvailable);

    IQuery* event = nullptr;
    ASSERT_EQ(device->CreateQuery(QueryType::Event, &event), kOk);
    EXPECT_EQ(event->GetDataSize(), 4u);
    // An event has an end but no beginning, so kIssueBegin is refused; the occlusion query below
    // takes both.
    EXPECT_EQ(event->Issue(kIssueBegin), kErrInvalidCall);
    // The latency is the number of GetData calls answered with kFalse before the result is there.
    // At 2 the first two calls say not yet and the third delivers.
    recording->SetQueryLatency(2);
    ASSERT_EQ(event->Issue(kIssueEnd), kOk);
    uint32_t done = 0;
    EXPECT_EQ(event->GetData(&done, 4, kGetDataFlush), kFalse);
    // A null buffer of size 0 polls without fetching data, and it uses up one of the two waiting
    // answers like a normal call.
    EXPECT_EQ(event->GetData(nullptr, 0, kGetDataFlush), kFalse);
    EXPECT_EQ(event->GetData(&done, 4, kGetDataFlush), kOk);
    EXPECT_EQ(done, 1u);
    // The size may not exceed the 4 bytes that GetDataSize reports.
    EXPECT_EQ(event->GetData(&done, 8, 0), kErrInvalidCall);
    EXPECT_EQ(event->Release(), 0u);

    recording->SetQueryLatency(0);
    recording->SetOcclusionPixels(1234);
    IQuery* occlusion = nullptr;
    ASSERT_EQ(device->CreateQuery(QueryType::Occlusion, &occlusion), kOk);
    ASSERT_EQ(occlusion->Issue(kIssueBegin), kOk);
    uint32_t pixels = 0;
    // Between begin and end the query has no result to wait for, so the answer is an error and not
    // kFalse.
    EXPECT_EQ(occlusion->GetData(&pixels, 4, 0), kErrInvalidCall);  // still building
    ASSERT_EQ(occlusion->Issue(kIssueEnd), kOk);
    ASSERT_EQ(occlusion->GetData(&pixels, 4, 0), kOk);
    EXPECT_EQ(pixels, 1234u);
    recording->SetLossState(LossState::Lost);
    // The result had already been delivered once, yet a lost device answers kErrDeviceLost.
    // Callers polling a query need to handle this besides kFalse.
    EXPECT_EQ(occlusion->GetData(&pixels, 4, 0), kErrDeviceLost);
    recording->SetLossState(LossState::Operational);
    // The refused read is the last log entry, so changing the loss state from the test leaves no
    // call in the log.
    EXPECT_EQ(Calls().back(), Call(CallId::QueryGetData).Object(occlusion).U32(4).U32(0));
    EXPECT_EQ(occlusion->Release(), 0u);

    IQuery* stamp = nullptr;
    IQuery* frequency = nullptr;
    ASSERT_EQ(device->CreateQuery(QueryType::Timestamp, &stamp), kOk);
    ASSERT_EQ(device->CreateQuery(QueryType::TimestampFreq, &frequency), kOk);
    uint64_t first = 0;
    uint64_t second = 0;
    uint64_t ticks = 0;
    ASSERT_EQ(stamp->Issue(kIssueEnd), kOk);
    ASSERT_EQ(stamp->GetData(&first, 8, 0), kOk);
    ASSERT_EQ(stamp->Issue(kIssueEnd), kOk);
    ASSERT_EQ(stamp->GetData(&second, 8, 0), kOk);
    ASSERT_EQ(frequency->Issue(kIssueEnd), kOk);
    ASSERT_EQ(frequency->GetData(&ticks, 8, 0), kOk);
    // The two stamps are taken right after each other and must still differ, so time can't stand
    // still between two issues.
    EXPECT_GT(second, first);
    // A caller divides tick differences by the frequency, so it may not be 0.
    EXPECT_GT(ticks, 0u);
    EXPECT_EQ(stamp->Release(), 0u);
    EXPECT_EQ(frequency->Release(), 0u);
}

}  // namespace
