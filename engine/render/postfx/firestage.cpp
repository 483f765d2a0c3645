/*
 * Composes rendered fire, smoke and heat maps over the frame by driving a small graph of post
 * effects. Init builds the graph once, PrepareFrame then writes a frame's switches and tuning
 * values into the effects' parameters, and AfterFlush points the texture sources at the current
 * maps, chooses which effect to draw and hands it to the post-effect manager. The effects are
 * joined by links from a producer to a named input, so just the end of a chain is listed for
 * drawing. AfterFlush refuses to work before Init has succeeded, and Release undoes the build so
 * that Init can run again.
 */
#include "engine/render/postfx/firestage.h"

#include <algorithm>
#include <utility>

#include "engine/platform/contract.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"

namespace {
namespace fire_stage {

namespace code = oxGfxPostFxTypeCode;

constexpr uint32_t kFireLinear[6] = {2, 2, 2, 2, 2, 2};
// For maps whose texels should not be mixed with their neighbours: the position maps and the copy
// of the frame.
constexpr uint32_t kFirePoint[6] = {1, 1, 1, 2, 2, 2};
constexpr uint32_t kFireDebug[6] = {1, 2, 1, 2, 2, 2};
// Value for an output's "BlendOp" that makes it overwrite the frame instead of blending with it.
constexpr uint32_t kFireBlendOff = 5;
// The back buffer gives mip levels to the heat blur only from this many levels on.
constexpr uint32_t kMinMipLevels = 7;

// Null for a null effect or an unknown name. The setters below then do nothing, so a misspelt
// parameter name goes unnoticed.
oxGfxPostFxValue* Value(oxGfxPostFxShader* effect, const char* name) {
    oxGfxPostFxParam* p = effect ? effect->FindParam(name) : nullptr;
    return p ? &p->value : nullptr;
}

void SetWord(oxGfxPostFxShader* effect, const char* name, uint32_t value) {
    if (oxGfxPostFxValue* v = Value(effect, name)) v->words[0] = value;
}

// Writes from the first float on and leaves the rest as they were: {0.7f} changes element 0 only.
// Values beyond kWords are dropped.
void SetFloats(oxGfxPostFxShader* effect, const char* name, std::initializer_list<float> values) {
    if (oxGfxPostFxValue* v = Value(effect, name)) {
        uint32_t i = 0;
        for (float f : values)
            if (i < oxGfxPostFxValue::kWords) v->floats[i++] = f;
    }
}

// Both ends must exist here, so this helper cannot undo a link; code that unlinks calls
// LinkEffectInput with a null producer itself. Any failure becomes 1.
uint32_t Link(oxGfxPostFxShader* consumer, const char* input, oxGfxPostFxShader* producer,
              const uint32_t (&samplers)[6]) {
    if (!consumer || !producer) return 1;
    return LinkEffectInput(consumer, oxGfxHashcode::FromString(input), producer, samplers) != 0 ? 1 : 0;
}

// A texture source's image with linear filtering and clamping. 1 without a source.
uint32_t SetEffectTexture(oxGfxPostFxShader* source, oxGfxPCTexture* texture) {
    oxGfxPostFxValue* v = Value(source, "Texture");
    if (!v) return 1;
    v->texture = texture;
    std::copy(std::begin(kFireLinear), std::end(kFireLinear), v->samplers);
    return 0;
}

// An output's intensities: the factor, and whether it differs from 1.
void SetIntensity(oxGfxPostFxShader* output, const char* flag, uint32_t element, float value) {
    // The flag is set for anything but exactly 1.0, so a factor of 1 is stored with its flag at 0.
    // The element picks the slot in "params": 0 for the source, 1 for the destination.
    SetWord(output, flag, value != 1.0f ? 1u : 0u);
    if (oxGfxPostFxValue* v = Value(output, "params")) v->floats[element] = value;
}

// Copies the final output's set-up onto an output: replaces the frame with its "ColorMap" as it stands.
void SetUpOutput(oxGfxPostFxShader* output) {
    SetWord(output, "IsInterpolated", 0);
    SetWord(output, "BlendSrc", 1);
    SetIntensity(output, "IsIntensitySrc", 0, 1.0f);
    SetIntensity(output, "IsIntensityDest", 1, 1.0f);
}

oxGfxPCTexture* TextureOf(oxGfxPCRenderTarget* target) {
    return target ? target->Texture() : nullptr;
}

}  // namespace fire_stage
}  // namespace

using namespace fire_stage;

// The caller owns the returned stage.
oxGfxFirePostFx* oxGfxMakeFirePostFxStage() {
    return new oxGfxFirePostFxStage();
}

oxGfxFirePostFxStage::~oxGfxFirePostFxStage() {
    Release();
}

// Creates an effect only if the field is still empty, so a build repeated after a failure picks up
// the effects it already has. Null without a manager or when the manager refuses the type.
oxGfxPostFxShader* oxGfxFirePostFxStage::Make(oxGfxPostFxShader*& field, uint32_t type) {
    if (!field && g_GfxPostFxManager) field = g_GfxPostFxManager->CreateEffect(type);
    return field;
}

uint32_t oxGfxFirePostFxStage::Init(uint32_t mipLevels, uint8_t lowPrecision) {
    // Once built, the arguments are ignored: another mip count or precision takes effect only
    // after Release.
    if (built_) return 0;
    const uint32_t result = Build(mipLevels, lowPrecision);
    if (result != 0) {
        g_GfxLib.Error("Fire post effects: the composition's graph cannot be built (post-effect manager %s)",
                       g_GfxPostFxManager ? "refused an effect or a link" : "missing");
        return 1;
    }
    built_ = true;
    // A rectangle over the whole clip space with every map reported absent, so the effects hold
    // defined parameters before the caller's first PrepareFrame.
    const float full[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    PrepareFrame(full, false, false, false);
    return 0;
}

// Stops with 1 at the first effect or link that fails and leaves what was made in the fields, for
// Release or another attempt. Producers are made before the effects that read them, because Link
// rejects a null end.
uint32_t oxGfxFirePostFxStage::Build(uint32_t mipLevels, uint8_t lowPrecision) {
    const oxGfxPCDevice* device = g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
    // Both the device capability and enough levels are needed: with 6 levels the blur path is
    // taken even on a device that can generate mips, and so it is without a device.
    const bool canMip = device && (device->limits.caps2 & compat::gfx::kCaps2CanAutoGenMipmap) != 0;
    useMips_ = canMip && mipLevels >= kMinMipLevels;
    // 1. Sources.
    if (!Make(positionSource_, code::kSourceTexture) || !Make(scenePositionSource_, code::kSourcePosition) ||
        !Make(heatMapSource_, code::kSourceTexture))
        return 1;
    // 2. The bloom: the fire map's bright part at a quarter of the screen, blurred at an eighth.
    if (!Make(bloomSource_, code::kSourceTexture) || !Make(bloomFilter_, code::kLuminanceFilter) ||
        !Make(bloomBlur_, code::kLargeBlur))
        return 1;
    // The second argument halves the size that many times: 2 gives a quarter, so 1920 pixels
    // become 480, and the 3 given to the blur below gives 240.
    bloomFilter_->SetOutputSpec(0, 2, 0);
    if (Link(bloomFilter_, "ColorMap", bloomSource_, kFireLinear)) return 1;
    bloomBlur_->SetOutputSpec(0, 3, 0);
    // Only a starting value; PrepareFrame replaces it with the configured number of passes.
    SetWord(bloomBlur_, "PassNumber", 1);
    SetWord(bloomBlur_, "KernelSize", 9);
    SetFloats(bloomBlur_, "SampleSpread", {0.7f});
    // The large blur builds its offsets for model 0 only. With a kernel size of 9 it uploads (9 -
    // 1) / 2 = 4 float4 of them.
    SetWord(bloomBlur_, "KernelModel", 0);
    if (Link(bloomBlur_, "ColorMap", bloomFilter_, kFireLinear)) return 1;
    // 3. The heat map blurred: shrunk through its mip levels where the device makes them, else blurred.
    if (!Make(heatSource_, code::kSourceTexture)) return 1;
    // Either branch leaves its result in heatBlur_, so the fire effect and the debug output link
    // to it without knowing which kind of effect it is.
    if (useMips_) {
        if (!Make(heatBlur_, code::kShrink)) return 1;
        SetWord(heatBlur_, "use_autogenmipmap", 1);
        if (Link(heatBlur_, "ColorMap", heatSource_, kFireLinear)) return 1;
        heatBlur_->SetOutputSpec(0, 1, 0);
    } else {
        if (!Make(heatShrink_, code::kShrink) || !Make(heatBlur_, code::kLargeBlur)) return 1;
        heatBlur_->SetOutputSpec(0, 3, 0);
        SetWord(heatBlur_, "PassNumber", 1);
        SetWord(heatBlur_, "KernelSize", 9);
        SetFloats(heatBlur_, "SampleSpread", {1.0f});
        SetFloats(heatBlur_, "blur_params1", {1.0f, 1.0f});
        SetWord(heatBlur_, "ExtendDarkBlur", 1);
        SetWord(heatBlur_, "KernelModel", 0);
        if (Link(heatBlur_, "ColorMap", heatSource_, kFireLinear)) return 1;
    }
    // 4. The fire effect and its sources.
    if (!Make(fire_, code::kFire) || !Make(fireSource_, code::kSourceTexture) ||
        !Make(smokeSource_, code::kSourceTexture) || !Make(frameSource_, code::kSourceTexture))
        return 1;
    oxGfxPCRenderTarget* frame = g_GfxPostFxManager->FrameTarget();
    // Fails only if the source has no "Texture" parameter. A frame without a texture is stored as
    // null, and AfterFlush sets the image again for each composition.
    if (SetEffectTexture(frameSource_, TextureOf(frame))) return 1;
    if (Link(fire_, "FireMap", fireSource_, kFireLinear)) return 1;
    SetWord(fire_, "bloom_nb_pass", 1);
    if (Link(fire_, "BloomMap", bloomBlur_, kFireLinear)) return 1;
    SetWord(fire_, "lowPrecisionRT", lowPrecision);
    if (Link(fire_, "PositionMap", positionSource_, kFirePoint) ||
        Link(fire_, "MRT0", scenePositionSource_, kFirePoint) ||
        Link(fire_, "SmokeMap", smokeSource_, kFireLinear) ||
        Link(fire_, "HeatMap", heatMapSource_, kFireLinear) ||
        Link(fire_, "PositionBlurMap", heatBlur_, kFireLinear) ||
        Link(fire_, "ColorMap", frameSource_, kFirePoint))
        return 1;
    // Tells the fire shader which of the two forms of blurred heat map it is reading.
    SetWord(fire_, "have_mipmap", useMips_ ? 1 : 0);
    SetFloats(fire_, "g_FireDecalXY", {settings.heatDecal[0], settings.heatDecal[1]});
    const oxGfxPCTexture* frameTexture = TextureOf(frame);
    // The fire effect's own output matches the frame in format and keeps full size; it is used
    // when heat sends the result through the final output.
    fire_->SetOutputSpec(frameTexture ? frameTexture->format : 0u, 0, 0);
    // 5. The debug outputs, each showing one map over the frame. Each is linked to its map only for the
    // frames it shows: a link that is never drawn would keep its map's pooled target on loan for good.
    oxGfxPostFxShader* const shown[kDebugOutputs] = {fireSource_,  positionSource_, heatBlur_,
                                                     smokeSource_, heatMapSource_,  fire_};
    // Output i serves mode i + 1. The order of the maps must match the list of present maps in
    // AfterFlush, or a mode would check one map and show another.
    for (uint32_t i = 0; i < kDebugOutputs; ++i) {
        if (!Make(debug_[i], code::kOutputFrameBuffer)) return 1;
        SetUpOutput(debug_[i]);
        SetWord(debug_[i], "BlendOp", kFireBlendOff);
        // The link is made only when the mode is drawn, so a missing input is caught here, while
        // the build can still fail.
        if (!debug_[i]->FindParam("ColorMap")) return 1;
        shown_[i] = shown[i];
    }
    // 6. The final output.
    if (!Make(final_, code::kOutputFrameBuffer)) return 1;
    // "BlendOp" and the link to the fire effect are left to SetDynamicGraph, which sets them on
    // frames with heat.
    SetUpOutput(final_);
    return 0;
}

// Only writes parameters and draws nothing, so call it before AfterFlush with flags that describe
// the same frame.
void oxGfxFirePostFxStage::PrepareFrame(const float rect[4], bool hasFire, bool hasSmoke, bool hasHeat) {
    ZORVA_ASSERT_RENDER_THREAD();
    const oxGfxFirePostFxSettings& s = settings;
    if (bloomFilter_ && bloomBlur_) {
        // The floor avoids a division by zero when the two thresholds meet or cross. For 0.5 and
        // 1.0 the pair is {-0.5, 2}: adding the first and multiplying by the second takes 0.5 to 0
        // and 1.0 to 1.
        const float span = std::max(s.bloomThresholdMax - s.bloomThresholdMin, 0.001f);
        SetFloats(bloomFilter_, "threshold_minmax", {-s.bloomThresholdMin, 1.0f / span});
        SetFloats(bloomBlur_, "blur_params1", {s.bloomAlphaFactor, s.bloomAlphaFix});
    }
    if (fire_) {
        SetWord(fire_, "have_fire", hasFire ? 1 : 0);
        SetFloats(fire_, "bloom_boost", {s.bloomBoost[0], s.bloomBoost[1], s.bloomBoost[2], 1.0f});
        // The blur gets the number of passes, the fire effect merely whether there are any: a
        // setting of 3 gives 3 and 1. No fire, or a negative setting, gives 0 for both.
        const uint32_t passes = hasFire ? static_cast<uint32_t>(std::max(s.bloomNbPass, 0)) : 0u;
        SetWord(fire_, "bloom_nb_pass", passes != 0 ? 1 : 0);
        SetWord(bloomBlur_, "PassNumber", passes);
        SetWord(fire_, "have_heat", hasHeat ? 1 : 0);
        // The shift is zeroed without heat, since the parameter would otherwise keep the value of
        // the last frame that had some.
        if (hasHeat)
            SetFloats(fire_, "g_FireDecalXY", {s.heatDecal[0], s.heatDecal[1]});
        else
            SetFloats(fire_, "g_FireDecalXY", {0.0f, 0.0f});
        SetWord(fire_, "have_smoke", hasSmoke ? 1 : 0);
    }
    if (bloomFilter_ && bloomBlur_ && heatShrink_)
        for (oxGfxPostFxShader* e : {bloomFilter_, bloomBlur_, heatShrink_})
            e->EnableViewport(false);
    for (oxGfxPostFxShader* e : {heatBlur_, final_, fire_})
        if (e) {
            // A rectangle of no extent keeps the one before (SetViewport refuses it).
            e->SetViewport(rect[0], rect[2], rect[1], rect[3]);
            e->EnableViewport(false);
        }
}

// Lists at most one effect. With heat, whatever the other flags say, the fire effect renders into
// its own target and the final output copies that to the frame; with only fire or smoke, the fire
// effect draws straight into the frame. A count of 0 means nothing to draw, or a failed link.
uint32_t oxGfxFirePostFxStage::SetDynamicGraph(bool hasFire, bool hasSmoke, bool hasHeat) {
    list_.Clear();
    if (!fire_ || !final_) return 0;
    if (hasHeat) {
        // The final output reads the fire effect's result as a texture, so that result must not go
        // directly to the frame.
        fire_->SetDirectToFrame(0);
        SetWord(final_, "BlendOp", kFireBlendOff);
        if (Link(final_, "ColorMap", fire_, kFireLinear) == 0) list_.PushBack(final_);
        return list_.Count();
    }
    // The final output lets go of the fire effect while it draws into the frame itself.
    LinkEffectInput(final_, oxGfxHashcode::FromString("ColorMap"), nullptr, kFireLinear);
    if (hasFire || hasSmoke) {
        fire_->SetDirectToFrame(1);
        list_.PushBack(fire_);
    }
    return list_.Count();
}

// Element 0 of the pairs is the fire and the smoke map, element 1 the position and the heat map.
// An absent map leaves its source with the earlier texture; the flags from PrepareFrame tell the
// shader what to use.
uint32_t oxGfxFirePostFxStage::BindMaps() {
    oxGfxPCRenderTarget* fireMap = firePair_[0];
    oxGfxPCRenderTarget* positionMap = firePair_[1];
    oxGfxPCRenderTarget* smokeMap = smokePair_[0];
    oxGfxPCRenderTarget* heatMap = smokePair_[1];
    // The fire map feeds two sources, one for the bloom chain and one read directly by the fire
    // effect.
    if (fireMap && (SetEffectTexture(bloomSource_, TextureOf(fireMap)) ||
                    SetEffectTexture(fireSource_, TextureOf(fireMap))))
        return 1;
    if (positionMap && SetEffectTexture(positionSource_, TextureOf(positionMap))) return 1;
    if (smokeMap && SetEffectTexture(smokeSource_, TextureOf(smokeMap))) return 1;
    if (heatMap && (SetEffectTexture(heatSource_, TextureOf(heatMap)) ||
                    SetEffectTexture(heatMapSource_, TextureOf(heatMap))))
        return 1;
    // The first map present, in the order fire, smoke, heat, stands for the size of them all.
    const oxGfxPCTexture* first = TextureOf(fireMap ? fireMap : smokeMap ? smokeMap : heatMap);
    const oxGfxPCTexture* spare = TextureOf(spare_);
    // Half a texel in texture coordinates, for lining up pixel centres with texel centres: 0.5 /
    // 640 = 0.00078125. A size of 0 gives 0 instead of dividing by it.
    auto half = [](uint32_t n) { return n ? 0.5f / static_cast<float>(n) : 0.0f; };
    SetFloats(fire_, "screen_offset",
              {first ? half(first->width) : 0.0f, first ? half(first->height) : 0.0f,
               spare ? half(spare->width) : 0.0f, spare ? half(spare->height) : 0.0f});
    return 0;
}

// Returns 1 when a precondition, a binding or a debug mode's map is missing. A failed draw still
// returns 0 and shows only in the failure counter and the log.
uint32_t oxGfxFirePostFxStage::AfterFlush(oxGfxPCDevice* device, const void* scene, bool hasFire,
                                          bool hasSmoke, bool hasHeat, oxGfxPCRenderTarget* const* firePair,
                                          oxGfxPCRenderTarget* const* smokePair, oxGfxPCRenderTarget* spare) {
    ZORVA_ASSERT_RENDER_THREAD();
    if (mode == kModeOff) return 0;
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    if (!built_ || !manager || !device || !device->Cache()) return 1;
    oxGfxPCCachedDevice& cache = *device->Cache();
    // The effects draw into one colour target, and a map still bound in a higher slot could not be
    // sampled, so slots 1 to 3 are emptied before the maps are bound as textures.
    for (uint32_t i = 1; i < 4; ++i) {
        if (cache.CachedRenderTarget(i)) cache.SetRenderTargetCached(i, nullptr);
        cache.SetSamplerStateCached(i, compat::gfx::SamplerState::BorderColor, 0);
    }
    if (!firePair || !smokePair) return 1;
    // Only the pointers are kept, not the arrays, so the caller's pairs must stay valid while the
    // stage may read them.
    firePair_ = firePair;
    smokePair_ = smokePair;
    // A null keeps the spare target of an earlier call, which therefore has to outlive its use
    // here until it is replaced or Release runs.
    if (spare) spare_ = spare;
    if (oxGfxPostFxValue* v = Value(scenePositionSource_, "Scene")) v->scene = const_cast<void*>(scene);
    if (BindMaps() != 0) return 1;
    oxGfxPostFxShader* debugList[1] = {};
    oxGfxPostFxShader* const* effects = nullptr;
    uint32_t count = 0;
    if (mode == 0) {
        count = SetDynamicGraph(hasFire, hasSmoke, hasHeat);
        effects = list_.Data();
        // Leaves before the frame is copied, so an empty frame costs no copy.
        if (count == 0) return 0;
    } else {
        const bool present[kDebugOutputs] = {firePair[0] != nullptr,  firePair[1] != nullptr,
                                             spare_ != nullptr,       smokePair[0] != nullptr,
                                             smokePair[1] != nullptr, firePair[0] && firePair[1]};
        // The range is tested first because mode - 1 indexes the arrays: mode 3 needs the spare
        // target, mode 6 both fire targets.
        if (mode > kDebugOutputs || !present[mode - 1]) return 1;
        debugList[0] = debug_[mode - 1];
        if (Link(debugList[0], "ColorMap", shown_[mode - 1], mode == 1 ? kFireDebug : kFireLinear)) return 1;
        effects = debugList;
        count = 1;
    }
    // The composition reads the frame while it writes it (the heat moves what it reads, and a frame
    // without heat is drawn into directly): it reads a copy taken now.
    oxGfxPCRenderTarget* frame = manager->FrameTarget();
    const oxGfxPCTexture* frameTexture = TextureOf(frame);
    oxGfxPCRenderTarget* copy = nullptr;
    if (frameTexture && frame->Surface()) {
        copy = manager->AcquireSizedTarget(frameTexture->width, frameTexture->height, frameTexture->format);
        // If the copy has no surface or the transfer fails, the target goes back to the pool and
        // the null pointer makes the source below fall back to the frame itself.
        if (copy && (!copy->Surface() || cache.StretchRect(frame->Surface(), nullptr, copy->Surface(),
                                                           nullptr, 1) != compat::gfx::kOk)) {
            manager->ReleaseRenderTarget(copy);
            copy = nullptr;
        }
    }
    SetEffectTexture(frameSource_, copy ? copy->Texture() : TextureOf(frame));
    oxGfxPostFxContext context;
    context.device = device;
    context.sceneTargets[0] = frame;
    // Despite the name, 0 means success.
    const uint32_t drawn = manager->RenderEffects(context, effects, count);
    // The copy may return to the pool only after drawing. The source is then pointed back at the
    // frame so that it does not keep the texture of a target others may reuse.
    if (copy) manager->ReleaseRenderTarget(copy);
    SetEffectTexture(frameSource_, TextureOf(frame));
    if (debugList[0])
        LinkEffectInput(debugList[0], oxGfxHashcode::FromString("ColorMap"), nullptr, kFireLinear);
    if (drawn == 0) {
        // Successes and failures are counted, and only the first failure is logged, so a lasting
        // fault does not fill the log each frame.
        ++composed_;
    } else if (failed_++ == 0) {
        g_GfxLib.Error(
            "Fire post effects: the composition could not be drawn (mode %u); the frame keeps the "
            "scene without the fire",
            mode);
    }
    return 0;
}

// Can be called repeatedly, as emptied fields are skipped; the destructor relies on that after an
// explicit call.
void oxGfxFirePostFxStage::Release() {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    // Each effect the stage creates needs its field in this list, or it would survive the release
    // and be reused by Make in the next build.
    oxGfxPostFxShader** fields[] = {&bloomSource_,
                                    &bloomFilter_,
                                    &bloomBlur_,
                                    &heatSource_,
                                    &heatShrink_,
                                    &heatBlur_,
                                    &fire_,
                                    &fireSource_,
                                    &positionSource_,
                                    &heatMapSource_,
                                    &smokeSource_,
                                    &frameSource_,
                                    &scenePositionSource_,
                                    &final_,
                                    &debug_[0],
                                    &debug_[1],
                                    &debug_[2],
                                    &debug_[3],
                                    &debug_[4],
                                    &debug_[5]};
    for (oxGfxPostFxShader** field : fields)
        if (*field) {
            // The effect is released only once the manager has given it up, which it reports with
            // 0; the field is cleared either way.
            if (manager && manager->Unregister(*field) == 0) ReleaseGfxResource(*field);
            *field = nullptr;
        }
    list_.Free();
    built_ = false;
    firePair_ = smokePair_ = nullptr;
    // These entries, like those of the draw list, point at effects that are now gone.
    std::fill(std::begin(shown_), std::end(shown_), nullptr);
    spare_ = nullptr;
}
