/*
 * Creates the settings object on first request, fills its pool-size table and manages its fixed
 * table of views by marking entries taken or free.
 */
#include "engine/render/core/library/initparams.h"

#include "engine/platform/fourcc.h"
#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/gfxlib.h"

oxGfxInitParams::oxGfxInitParams() : baseLoop(new oxGfxBaseLoop) {}

void* oxGfxInitParams::operator new(size_t size) noexcept {
    // Since this operator is noexcept, a null block makes the new expression yield null without
    // running the constructor; GetGfxConfig passes that null on.
    return oxGfxAllocator::Alloc(size);
}
void oxGfxInitParams::operator delete(void* block) {
    oxGfxAllocator::Free(block);
}

void oxGfxInitParams::AddDefaultPoolSizes() {
    static constexpr PoolSize kDefaults[] = {
        {MemoryOrderFourCC("MAT "), 12000}, {MemoryOrderFourCC("NODE"), 10000},
        {MemoryOrderFourCC("INST"), 7000},  {MemoryOrderFourCC("UVA "), 64},
        {MemoryOrderFourCC("HEMA"), 64},    {MemoryOrderFourCC("IB  "), 2048},
        {MemoryOrderFourCC("VB  "), 2048},  {MemoryOrderFourCC("RT  "), 128},
        {MemoryOrderFourCC("TEXT"), 2048},  {MemoryOrderFourCC("GEOM"), 1536},
        {MemoryOrderFourCC("PLIG"), 3072},  {MemoryOrderFourCC("SLIG"), 512},
        {MemoryOrderFourCC("DLIG"), 32},    {MemoryOrderFourCC("PSHA"), 7000},
        {MemoryOrderFourCC("VSHA"), 5120},  {MemoryOrderFourCC("INSG"), 4096},
        {MemoryOrderFourCC("COLL"), 1024},  {MemoryOrderFourCC("HIER"), 1024},
    };
    // Entries are appended without a search for the type, so a second call would enter each one
    // again.
    for (const PoolSize& size : kDefaults)
        AddPoolSize(size.type, size.count);
}

int32_t oxGfxInitParams::TakeView() {
    for (uint32_t i = 0; i < kViewCount; ++i) {
        if (views[i].id != oxGfxView::kFree) continue;
        // View 3 becomes 0x80000003. With indices below 256 a taken id can never equal the
        // all-ones free mark.
        views[i].id = i | oxGfxView::kTaken;
        views[i].link = nullptr;
        return int32_t(i);
    }
    return -1;
}

void oxGfxInitParams::ReleaseView(int32_t index) {
    // The sign is tested before the cast, and the range before the table is read.
    if (index < 0 || uint32_t(index) >= kViewCount || views[index].id == oxGfxView::kFree) return;
    views[index] = oxGfxView();
}

oxGfxInitParams* GetGfxConfig() {
    // After a failed allocation the pointer is still null, so the next call tries again.
    if (!g_GfxLib.settings) g_GfxLib.settings = new oxGfxInitParams;
    return g_GfxLib.settings;
}
