/*
 * Draws fire, smoke, heat haze, extinguisher spray and the ember meshes of burning brushes. On the
 * game thread AddParticles and the bounds methods fill write halves. SwapBuffers turns those into
 * read halves and applies what was queued meanwhile: unloaded banks and a new quality level. On
 * the render thread PreRender decides whether the frame can be seen, sorts and uploads, and leaves
 * offScreen_ and heatRect_ for Render, so it has to run first. Render draws the embers, then the
 * off-screen maps, passes these to the composition stage and puts the spray into the scene last.
 * PostRender ages the materials and empties the particle sets for the next swap.
 */
#include "engine/render/pipelines/fire/firepipeline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "compat/gfx/gfx.h"
#include "compat/gfx/types.h"
#include "engine/platform/contract.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"

using compat::gfx::RenderState;

namespace {

// Goes through the cached device so that its record of render states stays in step with the
// device. Without a cache the state is left as it is.
void FirState(oxGfxPCDevice& device, RenderState state, uint32_t value) {
    if (oxGfxPCCachedDevice* cache = device.Cache()) cache->SetD3DRenderStateCached(state, value);
}

// The smallest a for which 2^a is at least v: 960 gives 10, as 512 is too small and 1024 is
// enough. Both 0 and 1 give 0. The stop at 31 keeps the shift within the width of the type.
uint32_t CeilLog2(uint32_t v) {
    uint32_t a = 0;
    while (a < 31 && (1u << a) < v)
        ++a;
    return a;
}

// Read by Init, and only while the pipeline has no stage yet. A factory installed later takes
// effect at the next Init that follows a Terminate.
oxGfxFirePostFxFactory g_FirePostFxFactory = nullptr;

}  // namespace

void oxGfxSetFirePostFxFactory(oxGfxFirePostFxFactory factory) {
    g_FirePostFxFactory = factory;
}

oxGfxFirePostFxFactory oxGfxGetFirePostFxFactory() {
    return g_FirePostFxFactory;
}

// Slot k holds the set of kind k + 1, the mapping that Set(kind) undoes. The sets exist from here
// to the destructor, but hold no particles until Init gives them a capacity.
oxGfxPipelineFire::oxGfxPipelineFire() : oxGfxPipeline(kTag) {
    for (uint32_t k = 0; k < 4; ++k)
        sets_[k] = new oxGfxFireParticleSet(k + 1);
    embers_.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr);
}

// Terminate has to come before the sets are deleted, because it walks them to release their GPU
// resources. The global renderer pointer is cleared only if it still names this object, so another
// renderer installed since then stays in place.
oxGfxPipelineFire::~oxGfxPipelineFire() {
    Terminate();
    if (g_GfxFireParticleRenderer == this) g_GfxFireParticleRenderer = nullptr;
    for (oxGfxFireParticleSet*& set : sets_)
        delete std::exchange(set, nullptr);
}

// A device given through SetDevice wins over the library's. The result is null when neither
// exists, which callers have to check.
oxGfxPCDevice* oxGfxPipelineFire::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

// A 1280 x 720 back buffer halves to 640 x 360 and rounds up to 1024 x 512. The exponents are 10
// and 9, so mipLevels is 9, the smaller one. A zero size yields a 1 x 1 map with 0 levels.
void oxGfxPipelineFire::MapSize(uint32_t width, uint32_t height, uint32_t* mapWidth, uint32_t* mapHeight,
                                uint32_t* mipLevels) {
    const uint32_t a = CeilLog2(width / 2), b = CeilLog2(height / 2);
    *mapWidth = 1u << a;
    *mapHeight = 1u << b;
    *mipLevels = std::min(a, b);
}

// The colour {1, 0.5, 0, 1} becomes 0xFF007FFF: 255 in byte 0, 127 (127.5 truncated) in byte 1, 0
// in byte 2 and 255 in byte 3.
uint32_t oxGfxPipelineFire::ColourWord(const float colour[4]) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const float scaled = std::clamp(colour[i], 0.0f, 1.0f) * 255.0f;  // NaN reads as 0
        // std::clamp passes a NaN through, and converting one to an integer is undefined, so the
        // test has to come before the cast.
        word |= (std::isnan(scaled) ? 0u : static_cast<uint32_t>(scaled)) << (8 * i);
    }
    return word;
}

// Only forwards, so the pipeline can listen through a member object whose lifetime is its own.
uint32_t oxGfxFireBankListener::HandleMessage(oxGfxMessage* message) {
    return fire_.HandleMessage(message);
}

// Only notes the bank's hash. The materials can't be dropped here because the game thread may be
// using the write half; SwapBuffers does it while neither thread is working on them.
uint32_t oxGfxPipelineFire::HandleMessage(oxGfxMessage* message) {
    if (message && message->Type() == kGfxMsgBank) {
        auto* bank = static_cast<oxGfxBankMessage*>(message);
        // An unloading bank's materials go at the next swap (once, however many times it is reported).
        if (bank->kind == 1 &&
            std::find(pendingBanks_.begin(), pendingBanks_.end(), bank->nameHash) == pendingBanks_.end())
            pendingBanks_.push_back(bank->nameHash);
    }
    return 0;
}

// A minimum above the maximum marks the box as empty. The first ExtendHeatBounds then replaces
// every bound through plain min and max, and PreRender recognises an empty box by minimum.x >
// maximum.x.
void oxGfxPipelineFire::ResetHeatBounds(oxGfxWorldBox& box) {
    box.minimum = {FLT_MAX, FLT_MAX, FLT_MAX, 1.0f};
    box.maximum = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f};
}

// Sets, double buffers, the listener and the stage are each created only if not there yet, so a
// repeated call keeps them. It returns 1 as soon as a particle set or the composition fails to
// initialise.
uint32_t oxGfxPipelineFire::Init() {
    uint32_t w = screenWidth, h = screenHeight;
    // If either dimension is unset, both are taken from the render target manager, so the two
    // always come from one source.
    if ((!w || !h) && g_GfxRenderTargetManager) {
        w = g_GfxRenderTargetManager->screenWidth;
        h = g_GfxRenderTargetManager->screenHeight;
    }
    MapSize(w, h, &mapWidth_, &mapHeight_, &mipLevels_);
    // The order is that of kinds 1 to 4, and kKeys follows it so the error names the right
    // setting.
    const int32_t wanted[4] = {counts.fire, counts.smoke, counts.heat, counts.extinguisher};
    static const char* const kKeys[4] = {"MaxFireParticles", "MaxSmokeParticles", "MaxHeatParticles",
                                         "MaxExtinguisherParticles"};
    for (uint32_t k = 0; k < 4; ++k) {
        int32_t n = wanted[k];
        if (n > static_cast<int32_t>(oxGfxFireParticleSet::kMaxCapacity)) {
            g_GfxLib.Error("Fire pipeline: %s %d clamped to %u", kKeys[k], n,
                           oxGfxFireParticleSet::kMaxCapacity);
            n = oxGfxFireParticleSet::kMaxCapacity;
        }
        // A count of zero or less leaves the set uninitialised, and AddParticles then refuses that
        // kind. This is how a kind is switched off by its count.
        if (n > 0 && !sets_[k]->Initialised() && sets_[k]->Init(static_cast<uint32_t>(n)) != 0) return 1;
    }
    // Both halves get the same capacity, since each of them is the write half in turn.
    if (materials_.Capacity() == 0) {
        materials_.Init(1);
        materials_.Write()->capacity = kMaterialCapacity;
        materials_.Read()->capacity = kMaterialCapacity;
    }
    // Both halves start empty, so the first swap can't hand the render thread a box that nobody
    // wrote.
    if (heatBounds_.Capacity() == 0) {
        heatBounds_.Init(1);
        ResetHeatBounds(*heatBounds_.Write());
        ResetHeatBounds(*heatBounds_.Read());
    }
    // The position map keeps its 16-bit floats only where they can be blended (its depth pass takes the
    // maximum).
    lowPrecision_ = 1;
    // Without a device to ask, lowPrecision_ stays 1 and the position map uses kFormatColour, the
    // same outcome as a failed format query.
    if (oxGfxPCDevice* device = Device(); device && device->system)
        lowPrecision_ = compat::gfx::Succeeded(device->system->CheckDeviceFormat(
                            0, compat::gfx::DeviceType::Hal, compat::gfx::Format::X8R8G8B8,
                            compat::gfx::kUsageRenderTarget | compat::gfx::kUsageQueryPostPixelShaderBlending,
                            compat::gfx::ResourceType::Texture, compat::gfx::Format::G16R16F))
                            ? 0
                            : 1;
    pendingBanks_.reserve(8);
    // listening_ records a successful registration only. It stops a second Init from registering
    // twice and tells Terminate whether there is anything to undo.
    if (oxGfxMessageQueue* queue = g_GfxMessageQueue; queue && !listening_)
        listening_ = queue->RegisterListener(kGfxMsgBank, &bankListener_) == 0;
    if (!stage_) {
        if (oxGfxFirePostFxFactory make = g_FirePostFxFactory) {
            stage_ = make();
        } else {
            g_GfxLib.Message(
                "Fire pipeline: no composition of the fire maps is installed: the maps are drawn "
                "but never shown");
        }
    }
    if (stage_) {
        // The settings are handed over before the stage's Init, so it starts with the values of
        // the last swap.
        stage_->settings = postFxSettings_;
        if (stage_->Init(mipLevels_, lowPrecision_) != 0) return 1;
    }
    // ready_ is set only once everything above has succeeded, and Enabled stays false without it.
    const uint32_t result = oxGfxPipeline::Init();
    ready_ = result == 0 ? 1 : 0;
    g_GfxLib.Message("Fire pipeline: maps %ux%u, %u mip levels, position format %u", mapWidth_, mapHeight_,
                     mipLevels_, lowPrecision_ ? kFormatColour : kFormatPosition);
    return result;
}

// ---- Game thread ---------------------------------------------------------------------------------------

bool oxGfxPipelineFire::Enabled() const {
    // The game thread reads renderingEnabled while another thread may store it, hence the atomic.
    // Relaxed order is enough because no other data depends on the flag.
    return ready_ && stageMode != kModeOff && renderingEnabled.load(std::memory_order_relaxed);
}

// Turns the box into a cube around its centre with the largest half extent as radius. The box
// (0,0,0) to (4,2,2) has centre (2,1,1) and radius 2, so the heat bounds grow to cover (0,-1,-1)
// to (4,3,3). The result encloses the box but can be larger.
void oxGfxPipelineFire::GrowBounds(const Vec4& minimum, const Vec4& maximum) {
    const Vec4 centre{(minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                      (minimum.z + maximum.z) * 0.5f, 1.0f};
    const float radius = std::max({maximum.x - centre.x, maximum.y - centre.y, maximum.z - centre.z});
    ExtendHeatBounds(centre, radius, kMat44Identity);
}

// The orientation is not used, and the colour is plain white. A refusal by AddParticles is not
// passed on, as this interface has no return value.
void oxGfxPipelineFire::Draw(const oxGfxParticleDrawDescriptor& descriptor, const Quat&, uint32_t mode) {
    static const float kNoColour[4] = {1, 1, 1, 1};
    AddParticles(descriptor, mode, kNoColour);
}

// Particles and the materials they refer to both go into write halves, which SwapBuffers toggles
// together. The render thread therefore sees a frame's quads with the materials of that same
// frame.
uint32_t oxGfxPipelineFire::AddParticles(const oxGfxParticleDrawDescriptor& descriptor, uint32_t kind,
                                         const float colour[4]) {
    if (kind < 1 || kind > 4) return 1;
    if (kind == oxGfxFireParticleSet::kHeat && cheapestFire) return 1;
    oxGfxFireParticleSet& set = Set(kind);
    if (!set.Initialised()) return 1;
    // A viewer from SetViewer takes precedence. The current camera is asked only when none was
    // ever set, and the default viewer remains if there is no camera either.
    oxGfxFireViewer viewer = viewer_;
    if (!hasViewer_)
        if (oxGfxCameraManager* cameras = g_GfxCameraManager)
            if (oxGfxCamera* camera = cameras->CurrentCamera()) viewer = oxGfxFireViewer::Of(*camera);
    return set.Append(descriptor, *materials_.Write(), colour, viewer, cheapestFire != 0);
}

void oxGfxPipelineFire::ExtendHeatBounds(const Vec4& centre, float radius, const Mat44& world) {
    oxGfxWorldBox* box = heatBounds_.Write();
    // Written as a negation so that a NaN radius is rejected along with a negative one; either
    // would spoil the bounds for the rest of the frame.
    if (!box || !(radius >= 0.0f)) return;
    // Only the centre goes through the matrix. The radius is applied as given, so it has to be in
    // world units already.
    const Vec4 c = MatrixTransformPoint(Vec4{centre.x, centre.y, centre.z, 1.0f}, world);
    box->minimum = {std::min(box->minimum.x, c.x - radius), std::min(box->minimum.y, c.y - radius),
                    std::min(box->minimum.z, c.z - radius), 1.0f};
    box->maximum = {std::max(box->maximum.x, c.x + radius), std::max(box->maximum.y, c.y + radius),
                    std::max(box->maximum.z, c.z + radius), 1.0f};
}

// Must run while the render thread waits, since it changes both halves and values that thread
// reads without a lock, such as positionLevel and the clear colours.
void oxGfxPipelineFire::SwapBuffers(const oxGfxFireRenderColours& colours) {
    for (oxGfxFireParticleSet* set : sets_)
        set->Toggle();
    materials_.Toggle();
    heatBounds_.Toggle();
    // A bank's materials can sit in either half, so both are purged. With no capacity there are no
    // halves to touch, and the list is still emptied below.
    for (uint64_t bank : pendingBanks_) {
        if (materials_.Capacity() == 0) break;
        materials_.Write()->DropBank(bank);
        materials_.Read()->DropBank(bank);
    }
    pendingBanks_.clear();
    // The level chosen by ApplyFireQuality takes effect here and not earlier, because
    // ObtainTargets sizes the maps by it and the passes use it again later in the same frame.
    if (qualityPending_) {
        qualityPending_ = false;
        positionLevel = pendingLevel_;
        if (materials_.Capacity() != 0) {
            materials_.Write()->Clear();
            materials_.Read()->Clear();
        }
    }
    fireClear_ = ColourWord(colours.fire);
    // Alpha is forced to 255 whatever the setting says. The default smoke colour, 0.5 in three
    // components and 0 in the fourth, becomes 0xFF7F7F7F.
    smokeClear_ = ColourWord(colours.smoke) | 0xFF000000u;
    postFxSettings_ = colours.postFx;
    embers_.FrameStep();
}

bool oxGfxPipelineFire::BurningBrushEmber(const IFireBrushRenderView* brush, float* remaining,
                                          float* fade) const {
    // The snapshot's meshes are the game side's to read; without a brush, the first that has a material.
    const oxGfxBurningMeshVirtual* found = brush ? embers_.SnapshotMesh(brush) : nullptr;
    if (!brush)
        for (const auto& [key, mesh] : embers_.Snapshot())
            if (static_cast<const oxGfxEmberDecalMesh*>(mesh)->hasMaterial) {
                found = mesh;
                break;
            }
    // The cast relies on embers_ holding oxGfxEmberDecalMesh objects only. When no mesh is found,
    // remaining and fade are left untouched, so the caller has to look at the result first.
    const auto* mesh = static_cast<const oxGfxEmberDecalMesh*>(found);
    if (!mesh) return false;
    *remaining = mesh->PendingEmber()[0];
    *fade = mesh->PendingEmber()[1];
    return true;
}

uint32_t oxGfxPipelineFire::ApplyFireQuality(int32_t quality) {
    if (quality < 0 || quality > 2) {
        g_GfxLib.Error("Fire pipeline: fire quality %d is not 0 to 2; the fire stays as it is", quality);
        return 1;
    }
    // Quality 0 gives cheapest fire with level 2, quality 1 cheapest fire with level 1, and
    // quality 2 full fire with level 1. cheapestFire acts at once because AddParticles reads it on
    // this same thread; the level waits for the swap.
    cheapestFire = quality < 2 ? 1 : 0;
    pendingLevel_ = quality == 0 ? 2 : 1;
    qualityPending_ = true;
    return 0;
}

// ---- Render thread -------------------------------------------------------------------------------------

bool oxGfxPipelineFire::Idle() {
    for (oxGfxFireParticleSet* set : sets_)
        if (set->ReadQuads() != 0) return false;
    return true;
}

// Projects the eight corners and keeps the extremes. The bits of the corner number choose between
// lo and hi: corner 5 is hi.x, lo.y, hi.z. Points are row vectors, so the translation is in
// m.r[3].
void oxGfxPipelineFire::HeatRectangle(const Mat44& m, const Vec4& lo, const Vec4& hi, float rect[4]) {
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const float x = corner & 1 ? hi.x : lo.x, y = corner & 2 ? hi.y : lo.y, z = corner & 4 ? hi.z : lo.z;
        const float px = x * m.r[0].x + y * m.r[1].x + z * m.r[2].x + m.r[3].x;
        const float py = x * m.r[0].y + y * m.r[1].y + z * m.r[2].y + m.r[3].y;
        const float pz = x * m.r[0].z + y * m.r[1].z + z * m.r[2].z + m.r[3].z;
        const float pw = x * m.r[0].w + y * m.r[1].w + z * m.r[2].w + m.r[3].w;
        // A corner at or behind the near plane has no usable projection: dividing by its w could
        // mirror it to the wrong side. The whole screen is the answer that can't cut anything off.
        if (!(pz > 0.0f) || !(pw != 0.0f)) {
            rect[0] = -1;
            rect[1] = -1;
            rect[2] = 1;
            rect[3] = 1;
            return;
        }
        x0 = std::min(x0, px / pw);
        x1 = std::max(x1, px / pw);
        y0 = std::min(y0, py / pw);
        y1 = std::max(y1, py / pw);
    }
    // Negating y swaps the roles of the extremes, so the top comes from y1 and the bottom from y0.
    // With y from -0.2 to 0.6 the rectangle runs from -0.6 to 0.2.
    rect[0] = std::clamp(x0, -1.0f, 1.0f);
    rect[1] = std::clamp(-y1, -1.0f, 1.0f);
    rect[2] = std::clamp(x1, -1.0f, 1.0f);
    rect[3] = std::clamp(-y0, -1.0f, 1.0f);
}

// Compares against w in clip space without dividing. It errs towards visible: a box with five
// corners beyond the left side and three behind the camera reaches 8 in no counter and is kept, as
// is one that passes a screen corner diagonally.
bool oxGfxPipelineFire::BoxOffScreen(const Mat44& m, const Vec4& lo, const Vec4& hi) {
    uint32_t behind = 0, left = 0, right = 0, below = 0, above = 0;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const float x = corner & 1 ? hi.x : lo.x, y = corner & 2 ? hi.y : lo.y, z = corner & 4 ? hi.z : lo.z;
        const float px = x * m.r[0].x + y * m.r[1].x + z * m.r[2].x + m.r[3].x;
        const float py = x * m.r[0].y + y * m.r[1].y + z * m.r[2].y + m.r[3].y;
        const float pz = x * m.r[0].z + y * m.r[1].z + z * m.r[2].z + m.r[3].z;
        const float pw = x * m.r[0].w + y * m.r[1].w + z * m.r[2].w + m.r[3].w;
        if (!(pz > 0.0f) || !(pw > 0.0f)) {
            ++behind;
            continue;
        }
        left += px < -pw;
        right += px > pw;
        below += py < -pw;
        above += py > pw;
    }
    return behind == 8 || left == 8 || right == 8 || below == 8 || above == 8;
}

// The visibility test comes first so that a frame out of view costs neither sorting nor uploading.
// offScreen_ is reset on each call, since Render would otherwise act on the previous frame's
// answer.
uint32_t oxGfxPipelineFire::PreRender(oxGfxViewContext& context) {
    offScreen_ = false;
    if (!DrawsInCurrentScene() || stageMode == kModeOff || Idle()) return 0;
    const oxGfxWorldBox* bounds = heatBounds_.Read();
    // Empty bounds or a missing camera skip the test, so particles whose emitters reported no
    // bounds are still drawn.
    if (bounds && bounds->minimum.x <= bounds->maximum.x && context.camera &&
        BoxOffScreen(Mat44Mul(context.camera->view, context.camera->projection), bounds->minimum,
                     bounds->maximum)) {
        offScreen_ = true;
        return 0;
    }
    for (oxGfxFireParticleSet* set : sets_)
        set->SortAndBatch();
    const oxGfxWorldBox* box = heatBounds_.Read();
    if (box && box->minimum.x <= box->maximum.x && context.camera) {
        const Mat44 vp = Mat44Mul(context.camera->view, context.camera->projection);
        HeatRectangle(vp, box->minimum, box->maximum, heatRect_);
    } else {
        // Without bounds the heat may be anywhere, so the composition gets the full screen.
        heatRect_[0] = heatRect_[1] = -1.0f;
        heatRect_[2] = heatRect_[3] = 1.0f;
    }
    for (oxGfxFireParticleSet* set : sets_)
        if (const uint32_t r = set->Upload(); r != 0) return r;
    return 0;
}

// The maps share one size: a 1024 x 512 map at level 1 is 512 x 256, and the floor of 1 keeps a
// high level from giving zero. Fire and smoke share one position map, while heat also needs the
// spare map that the composition receives.
bool oxGfxPipelineFire::ObtainTargets(bool hasFire, bool hasSmoke, bool hasHeat) {
    oxGfxRenderTargetManager* pool = g_GfxRenderTargetManager;
    if (!pool) return false;
    const uint32_t w = std::max(mapWidth_ >> positionLevel, 1u),
                   h = std::max(mapHeight_ >> positionLevel, 1u);
    auto take = [&](Target slot, uint32_t format, uint32_t variant) {
        oxGfxPCRenderTarget* target = pool->GetOrCreateTarget(w, h, format, 0, variant, 1);
        // A target counts as taken only when Reserve returns 0. Only then is it referenced and
        // stored, so GiveBackTargets releases exactly what was taken here.
        if (!target || !target->Surface() || oxGfxRenderTargetManager::Reserve(target) != 0) return false;
        target->AddRef();
        targets_[slot] = target;
        return true;
    };
    // Variants of their own: a shared target of the same size and format that another pipeline keeps
    // between frames without reserving it is never handed out here and cleared.
    bool ok = true;
    if (hasFire) ok = ok && take(kFireMap, kFormatColour, kVariantBase + kFireMap);
    if (hasSmoke) ok = ok && take(kSmokeMap, kFormatColour, kVariantBase + kSmokeMap);
    if (hasFire || hasSmoke)
        ok = ok &&
             take(kPositionMap, lowPrecision_ ? kFormatColour : kFormatPosition, kVariantBase + kPositionMap);
    if (hasHeat)
        ok = ok && take(kHeatMap, kFormatColour, kVariantBase + kHeatMap) &&
             take(kSpareMap, kFormatColour, kVariantBase + kSpareMap);
    // A frame that cannot have all its targets gives back those it took at once, so no later frame finds
    // them reserved.
    if (!ok) GiveBackTargets();
    return ok;
}

// The reservation is lifted before the reference goes, because the target may not outlive its
// release. Each slot is nulled, so calling this with nothing held does no harm.
void oxGfxPipelineFire::GiveBackTargets() {
    for (oxGfxPCRenderTarget*& target : targets_)
        if (target) {
            target->exclusive = 0;
            ReleaseGfxResource(std::exchange(target, nullptr));
        }
}

void oxGfxPipelineFire::BindTarget(oxGfxPCDevice& device, oxGfxPCRenderTarget* target, uint32_t clear) {
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!cache || !target) return;
    // The viewport has to follow the target, as Direct3D 9 resets it when target 0 changes. The
    // clear comes last because it is limited to the viewport and to the scissor rectangle, which
    // the composition or another pipeline may have left on.
    cache->SetRenderTargetCached(0, target->Surface());
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);
    device.SetDepthStencilSurface(nullptr);
    const oxGfxPCTexture* texture = target->Texture();
    const uint32_t w = texture ? texture->width : mapWidth_, h = texture ? texture->height : mapHeight_;
    device.ApplyViewport({0, 0, w, h, 0.0f, 1.0f});
    FirState(device, RenderState::ScissorTestEnable, 0);
    device.Clear(1, clear, 1.0f, 0);
}

// Each of fire and smoke writes its depths to the shared position map first and its colours to its
// own map second. The heat map needs no depth pass.
uint32_t oxGfxPipelineFire::DrawFirePasses(oxGfxPCDevice& device, oxGfxViewContext& context, bool hasSmoke,
                                           bool hasHeat, bool hasFire, oxGfxFireMaterialMap& materials) {
    FirState(device, RenderState::Lighting, 0);
    const oxGfxCamera* camera = context.camera;
    if (hasFire) {
        BindTarget(device, targets_[kPositionMap], kPositionClear);
        Set(1).DepthPass(&device, camera, materials, lowPrecision_ != 0);
        BindTarget(device, targets_[kFireMap], fireClear_);
        Set(1).ColourPass(&device, camera, materials, ScenePositions());
    }
    if (hasSmoke) {
        // The position map is cleared only if fire has not drawn into it. After a fire pass it is
        // bound again by hand, since BindTarget would wipe the flames' depths; targets 1 to 3 and
        // the depth surface are still unbound from the fire map's binding.
        if (!hasFire) BindTarget(device, targets_[kPositionMap], kPositionClear);
        oxGfxPCCachedDevice* cache = device.Cache();
        if (hasFire && cache && targets_[kPositionMap]) {
            cache->SetRenderTargetCached(0, targets_[kPositionMap]->Surface());
            const oxGfxPCTexture* t = targets_[kPositionMap]->Texture();
            if (t) device.ApplyViewport({0, 0, t->width, t->height, 0.0f, 1.0f});
        }
        Set(2).DepthPass(&device, camera, materials, lowPrecision_ != 0);
        BindTarget(device, targets_[kSmokeMap], smokeClear_);
        Set(2).ColourPass(&device, camera, materials, ScenePositions());
    }
    if (hasHeat) {
        BindTarget(device, targets_[kHeatMap], kHeatClear);
        Set(3).StandardPass(&device, camera, materials, positionLevel);
    }
    FirState(device, RenderState::SeparateAlphaBlendEnable, 0);
    return 0;
}

// This frame's view depths of the scene at the maps' size level, written by the deferred pipeline's
// geometry pass before the fire draws.
compat::gfx::IBaseTexture* oxGfxPipelineFire::ScenePositions() const {
    oxGfxPCRenderTarget* map = deferred_ ? deferred_->PositionMap(positionLevel) : nullptr;
    const oxGfxPCTexture* texture = map ? map->Texture() : nullptr;
    return texture ? texture->DeviceTexture() : nullptr;
}

// Puts back the scene's colour target, depth surface, viewport and camera matrices. Each draw into
// the scene needs it, because the map passes and the composition leave other targets bound. The
// viewport is applied after the target for the reason given in BindTarget.
void oxGfxPipelineFire::BindScene(oxGfxPCDevice& device, oxGfxViewContext& context) {
    oxGfxPCCachedDevice* cache = device.Cache();
    oxGfxRenderTargetManager* pool = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* main = pool ? pool->MainTarget() : nullptr;
    if (cache && main && main->Surface()) cache->SetRenderTargetCached(0, main->Surface());
    if (cache)
        for (uint32_t i = 1; i < 4; ++i)
            cache->SetRenderTargetCached(i, nullptr);
    device.ApplyViewport({context.viewport.x, context.viewport.y, context.viewport.width,
                          context.viewport.height, context.viewport.minZ, context.viewport.maxZ});
    oxGfxPCRenderTarget* depth = pool ? pool->DepthBufferTarget() : nullptr;
    device.SetDepthStencilSurface(depth ? depth->Surface() : nullptr);
    if (context.camera) {
        device.SetView(context.camera->view);
        device.SetProjection(context.camera->projection);
    }
}

// The burning brushes' ember meshes: this frame's commits first, then their uploads and their draw into
// the scene, whatever particles the frame has.
void oxGfxPipelineFire::DrawEmbers(oxGfxViewContext& context) {
    // Commits are applied even when drawing is switched off or no device exists, so the queued
    // ember changes don't pile up and the published counts stay current.
    embers_.ApplyCommits();
    embers_.RenderAll(&context, owner, 0);
    emberCount_.store(embers_.MasterCount(), std::memory_order_relaxed);
    emberActive_.store(embers_.ActiveCount(), std::memory_order_relaxed);
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache() || !renderingEnabled.load(std::memory_order_relaxed) ||
        !embers_.HasActiveMeshes())
        return;
    BindScene(*device, context);
    for (const auto& [brush, mesh] : embers_.Master())
        if (mesh->IsActive())
            emberDraw_.Draw(*device, context.camera, *static_cast<oxGfxEmberDecalMesh*>(mesh));
    // Updated only on frames that reach the draw; on others it keeps the last value.
    emberDrawn_.store(emberDraw_.Drawn(), std::memory_order_relaxed);
}

// Returns 0 for a frame with nothing to do and 1 when the device, the maps or a pass failed.
// Embers come before the idle test because a brush can glow in a frame without any particles.
uint32_t oxGfxPipelineFire::Render(oxGfxViewContext& context) {
    ZORVA_ASSERT_RENDER_THREAD();
    if (!DrawsInCurrentScene() || stageMode == kModeOff) return 0;
    DrawEmbers(context);
    if (Idle() || offScreen_) {
        for (oxGfxFireParticleSet* set : sets_)
            set->Clear();
        // The read half is emptied after use, so the next swap gives the game thread an empty box
        // to grow.
        ResetHeatBounds(*heatBounds_.Read());
        return 0;
    }
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache()) return 1;
    oxGfxFireMaterialMap& materials = *materials_.Read();
    const bool hasSmoke = Set(2).HasQuads(materials);
    const bool hasHeat = Set(3).HasQuads(materials);
    const bool hasFire = Set(1).HasQuads(materials);
    const bool hasExtinguisher = Set(4).HasQuads(materials);
    if (!hasSmoke && !hasHeat && !hasFire && !hasExtinguisher) return 0;
    // A frame with spray alone takes no maps, as the spray goes straight into the scene.
    if ((hasFire || hasSmoke || hasHeat) && !ObtainTargets(hasFire, hasSmoke, hasHeat)) {
        ++targetFailures_;
        return 1;
    }
    device->SetWorld(kMat44Identity);
    if (context.camera) {
        device->SetView(context.camera->view);
        device->SetProjection(context.camera->projection);
    }
    // Mode and settings are copied each frame, since both can have changed since Init.
    if (stage_) {
        stage_->mode = stageMode;
        stage_->settings = postFxSettings_;
        stage_->PrepareFrame(heatRect_, hasFire, hasSmoke, hasHeat);
    }
    uint32_t result = DrawFirePasses(*device, context, hasSmoke, hasHeat, hasFire, materials) != 0 ? 1 : 0;
    if (stage_) {
        oxGfxPCRenderTarget* const firePair[2] = {targets_[kFireMap], targets_[kPositionMap]};
        oxGfxPCRenderTarget* const smokePair[2] = {targets_[kSmokeMap], targets_[kHeatMap]};
        // Its answer is not the frame's: a composition that cannot be drawn reports itself.
        stage_->AfterFlush(device, currentScene, hasFire, hasSmoke, hasHeat, firePair, smokePair,
                           targets_[kSpareMap]);
    }
    // The spray's quads are counted before its pass empties them.
    const uint32_t sprayQuads = Set(4).ReadQuads();
    // The spray follows the composition, which would otherwise lay flames and smoke over it.
    if (hasExtinguisher) {
        BindScene(*device, context);
        Set(4).haveFire = 0;
        Set(4).renderWithFire = 0;
        // The owner's pipeline list, where a spray drawn with "haveFire" finds this pipeline's maps.
        const oxGfxPipeline* pipelines = owner ? owner->FirstPipeline() : this;
        // The spray is drawn at the scene's full size, so it gets the deferred position map of
        // level 0 and not the reduced one the map passes use.
        compat::gfx::IBaseTexture* fullPositions = nullptr;
        if (oxGfxPCRenderTarget* map = deferred_ ? deferred_->PositionMap(0) : nullptr)
            if (const oxGfxPCTexture* texture = map->Texture()) fullPositions = texture->DeviceTexture();
        if (Set(4).StandardPass(device, context.camera, materials, positionLevel, pipelines, fullPositions) !=
            0)
            result = 1;
    }
    Set(4).Clear();
    ResetHeatBounds(*heatBounds_.Read());
    FirState(*device, RenderState::ScissorTestEnable, 0);

    // Collected before GiveBackTargets, which would make the target count 0. Set 4 has just been
    // cleared, so its count is replaced by sprayQuads further down.
    FrameStats stats;
    for (uint32_t k = 0; k < 4; ++k)
        stats.quads[k] = sets_[k]->ReadQuads();
    for (oxGfxFireParticleSet* set : sets_)
        stats.batches += static_cast<uint32_t>(set->Batches().size());
    for (oxGfxPCRenderTarget* target : targets_)
        stats.targets += target ? 1 : 0;
    std::copy(heatRect_, heatRect_ + 4, stats.heatRect);
    stats.quads[3] = sprayQuads;
    stats_ = stats;
    framesDrawn_.fetch_add(1, std::memory_order_relaxed);
    GiveBackTargets();
    // Leaves the scene bound for whatever draws next, now that the maps have been given back.
    BindScene(*device, context);
    Report();
    return result;
}

void oxGfxPipelineFire::Report() {
    // The counter advances only while logging is on, and only on frames Render drew to the end.
    // With logEveryFrames at 30 each thirtieth such frame is logged; 0 is treated as 1.
    if (!logFrames || ++framesSinceLog_ < std::max(logEveryFrames, 1u)) return;
    framesSinceLog_ = 0;
    g_GfxLib.Message(
        "Fire frame: quads %u/%u/%u/%u, batches %u, targets %u, heat rect (%.3f, %.3f, %.3f, %.3f)",
        stats_.quads[0], stats_.quads[1], stats_.quads[2], stats_.quads[3], stats_.batches, stats_.targets,
        stats_.heatRect[0], stats_.heatRect[1], stats_.heatRect[2], stats_.heatRect[3]);
}

oxGfxPipelineFire::FrameStats oxGfxPipelineFire::LastFrame() const {
    return stats_;
}

// Clears the sets here as well because Render has returns that skip it. Quads left behind would
// otherwise be in the write half after the next swap.
uint32_t oxGfxPipelineFire::PostRender(oxGfxViewContext& context) {
    bool failed = false;
    if (materials_.Capacity() != 0) materials_.Read()->Age();
    for (oxGfxFireParticleSet* set : sets_)
        set->Clear();
    failed |= oxGfxPipeline::PostRender(context) != 0;
    return failed ? 1 : 0;
}

// Can be called again without harm, which the destructor depends on after an explicit Terminate.
// The particle set objects survive and lose only their GPU resources, and embers_ is initialised
// anew, so a later Init can start from here.
uint32_t oxGfxPipelineFire::Terminate() {
    GiveBackTargets();
    embers_.Clear();
    embers_.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr);
    emberDraw_.Release();
    for (oxGfxFireParticleSet* set : sets_)
        if (set) set->ReleaseGPU();
    // Before Init the double buffer has no halves, so the capacity is checked before either is
    // touched.
    if (materials_.Capacity() != 0) {
        materials_.Write()->Clear();
        materials_.Read()->Clear();
    }
    materials_.Free();
    // The queue holds a pointer to the member bankListener_, so it has to be taken out before this
    // object goes away.
    if (listening_) {
        if (oxGfxMessageQueue* queue = g_GfxMessageQueue)
            queue->UnregisterListener(kGfxMsgBank, &bankListener_);
        listening_ = false;
    }
    if (stage_) {
        stage_->Release();
        delete std::exchange(stage_, nullptr);
    }
    ready_ = 0;
    return oxGfxPipeline::Terminate();
}
