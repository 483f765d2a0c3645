/*
 * Keeps a material's references balanced at the end of its life and shares one pool of materials
 * through an atomic pointer, which Create publishes, Acquire and Release read, and Destroy takes
 * away before deleting the pool.
 */
#include "engine/render/core/geometry/material.h"

#include "engine/render/core/shaders/specmanager.h"

namespace {
std::atomic<oxGfxPCLFPool<oxGfxMaterial>*> s_MaterialPool{nullptr};
}  // namespace

oxGfxMaterial::oxGfxMaterial() : oxGfxResource(kType) {
    SetStateBits(kGfxResourceTemplated);
}

oxGfxMaterial::~oxGfxMaterial() {
    ReleaseStatics();
    ReleaseTextures();
    // A spec of 0 means no option set is held, so there is no use to give back.
    if (spec != 0 && g_GfxSpecManager) g_GfxSpecManager->ReleaseSpec(spec);
    spec = 0;
}

void oxGfxMaterial::SetMaterialName(oxGfxHashcode name) {
    materialName = name;
    MarkChanged();
}

void oxGfxMaterialPool::Create() {
    if (s_MaterialPool.load(std::memory_order_acquire)) return;
    auto* pool = new oxGfxPCLFPool<oxGfxMaterial>;
    // A pool that cannot get its capacity is dropped, and the null stored below makes Acquire
    // answer null.
    if (pool && !pool->SetCapacity(kCapacity)) {
        delete pool;
        pool = nullptr;
    }
    s_MaterialPool.store(pool, std::memory_order_release);
}

void oxGfxMaterialPool::Destroy() {
    oxGfxPCLFPool<oxGfxMaterial>* pool = s_MaterialPool.exchange(nullptr, std::memory_order_acq_rel);
    if (!pool) return;
    pool->ReportTermination();
    delete pool;
}

oxGfxPCLFPool<oxGfxMaterial>* oxGfxMaterialPool::Pool() {
    return s_MaterialPool.load(std::memory_order_acquire);
}

oxGfxMaterial* oxGfxMaterialPool::Acquire() {
    oxGfxPCLFPool<oxGfxMaterial>* pool = Pool();
    return pool ? pool->Allocate() : nullptr;
}

void oxGfxMaterialPool::Release(oxGfxMaterial* material) {
    if (oxGfxPCLFPool<oxGfxMaterial>* pool = Pool()) pool->Release(material);
}
