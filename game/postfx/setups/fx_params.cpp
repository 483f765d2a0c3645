/*
 * Reads the effect records from data nodes, blends pairs of them, assigns fields by name and
 * prints them. A Blend first copies the target record, or the source one when there is no target,
 * then interpolates on top: a fade field counts a missing side as 0, while a continuous field
 * moves only when both sides exist. A negative factor asks for the plain copy. References are kept
 * as ids by Read and become objects in Resolve, once the bank is loaded. Depth of field and radial
 * blur also turn a target entity into a focus distance or a screen centre while blending.
 */
#include "game/postfx/setups/fx_params.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/contract.h"
#include "engine/platform/debug.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/engine_id_slots.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/resources/banks/finders.h"
#include "game/world/scene/scene_manager.h"

namespace {

// A child counts as present when the node handed back carries the key as its name, case included.
bool HasChild(const oxXMBNode& node, const char* key) {
    return std::strcmp(node.GetChildByName(key).GetName(), key) == 0;
}

// An array's first element as an integer; 0 when the key holds no array or an empty one.
int32_t FirstOfArray(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    if (!child.IsArray() || child.GetArraySize() <= 0) return 0;
    return child.GetArrayItem(0).GetInt32();
}

FxColor ReadColor(const oxXMBNode& node, const char* key) {
    // A missing colour takes FxColor's own defaults. A colour that is present but lacks components
    // gets 0 for X, Y and Z and 1 for W.
    if (!HasChild(node, key)) return FxColor{};
    const oxXMBNode c = node.GetChildByName(key);
    return {XmbReadFloat(c, "X", 0.0f), XmbReadFloat(c, "Y", 0.0f), XmbReadFloat(c, "Z", 0.0f),
            XmbReadFloat(c, "W", 1.0f)};
}

// For the debug texts; truncates, so 0.5 shows as 127.
int ColorByte(float c) {
    return static_cast<int>(c * 255.0f);
}

// This form gives exactly a at t = 0 and b at t = 1 for finite values. It does not clamp t.
float Lerp(float a, float b, float t) {
    return (1.0f - t) * a + t * b;
}

// The record of the blend to copy: `to` when present, else `from` (null when both are null).
template <class T>
const T* Source(const CFxParams* from, const CFxParams* to) {
    // The cast is unchecked: both records must be of type T.
    return static_cast<const T*>(to ? to : from);
}

// A fade field: a side without a record counts as 0.
template <class T>
float Fade(const T* from, const T* to, float T::*field, float t) {
    // Makes an effect grow from nothing or vanish. With no `from` and 0.5 in `to`, t = 0.25 gives
    // 0.125; with 0.8 in `from` and no `to`, it gives 0.6.
    return Lerp(from ? from->*field : 0.0f, to ? to->*field : 0.0f, t);
}

// A continuous field: interpolated only when both records are present.
template <class T>
void Continuous(T& out, const T* from, const T* to, float T::*field, float t) {
    // With one record missing, the field keeps what the copy at the start of the Blend put there,
    // so it does not slide towards 0 while the effect fades.
    if (from && to) out.*field = Lerp(from->*field, to->*field, t);
}

void ColorField(FxColor& out, const FxColor* from, const FxColor* to, float t) {
    // Interpolates in whole bytes, so the result moves in steps of 1/255. Red from 0 to 1 at t =
    // 0.5 gives byte 127, then about 0.498. With one side missing the copied colour stays in full
    // float precision.
    if (from && to) out = ColorBytesToFloat4(LerpColorBytes(ColorToBytes(*from), ColorToBytes(*to), t));
}

// A NaN factor counts as negative.
bool Blending(float t) {
    // Zero counts as blending: a record coming in from nothing has its fade fields at 0 on the
    // first step.
    return t >= 0.0f;
}

std::string Format(const char* format, ...) OX_PRINTF(1, 2);
std::string Format(const char* format, ...) {
    // Longer texts are cut at 511 characters; vsnprintf still terminates them.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

bool FloatKey(const CFxParamValue& value, const char* key, float& field) {
    // The whole name must match, in any case. The field is written on a match alone, so callers
    // can chain these with || and stop at the first hit.
    if (!value.name || strcasecmp(value.name, key) != 0) return false;
    field = value.value;
    return true;
}

// The key, then the end of the name, ".", "[" or "_" (compared case-sensitively).
bool ColorKey(const CFxParamValue& value, const char* key, FxColor& field) {
    if (!value.name) return false;
    const size_t n = std::strlen(key);
    if (std::strncmp(value.name, key, n) != 0) return false;
    const char next = value.name[n];
    if (next != '\0' && next != '.' && next != '[' && next != '_') return false;
    // The whole colour is assigned whatever follows the key: "Color", "Color.r" and "Color[0]"
    // have the same effect, while "Colorize" was turned away above.
    field = value.vector;
    return true;
}

}  // namespace

const char* VideoEffectTypeName(int32_t type) {
    // Indexed by type code, in the same order as the entry factory and the kind table.
    static const char* const kNames[kVideoEffectTypes] = {
        "Fog",    "DOF",      "ToneMapping", "LinearBlur", "GlobalBlur", "RadialBlur", "Bloom",
        "Curves", "Colorize", "Star",        "BloomColor", "Inverse",    "Distortion"};
    return type >= 0 && type < kVideoEffectTypes ? kNames[type] : "?";
}

// Truncates instead of rounding, so 0.5 becomes 127. Components from 0 to 1 map to 0 to 255.
FxColorBytes ColorToBytes(const FxColor& color) {
    const float c[4] = {color.r, color.g, color.b, color.a};
    FxColorBytes out;
    for (int i = 0; i < 4; ++i)
        out.c[i] = static_cast<uint8_t>(static_cast<int32_t>(c[i] * 255.0f));
    return out;
}

// Truncates as well: 10 and 21 at t = 0.5 give 15.5, stored as 15. With t from 0 to 1 the result
// stays between the two bytes.
FxColorBytes LerpColorBytes(const FxColorBytes& a, const FxColorBytes& b, float t) {
    FxColorBytes out;
    for (int i = 0; i < 4; ++i)
        out.c[i] = static_cast<uint8_t>(
            static_cast<int32_t>(static_cast<float>(a.c[i]) * (1.0f - t) + static_cast<float>(b.c[i]) * t));
    return out;
}

FxColor ColorBytesToFloat4(const FxColorBytes& c) {
    float v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = std::fmin(1.0f, std::fmax(0.0f, static_cast<float>(c.c[i]) * 0.003921569f));
    return {v[0], v[1], v[2], v[3]};
}

// ---- Base ----------------------------------------------------------------------------------------------

void CFxParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    (void)owner;
    // The flags sit in an array of which the first element counts; without one they are 0.
    flags = static_cast<uint32_t>(FirstOfArray(node, "flags"));
}

void CFxParams::DrawDebugText(int32_t x, int32_t y) const {
    // Passed through "%s" because the text can hold an entity's name, and a percent sign in it
    // must not be taken as a format.
    DebugPrintfAt(x, y, "%s", DebugText().c_str());
}

// ---- Fog -----------------------------------------------------------------------------------------------

void CFxFogParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    // The base reads the flags, so each Read in these records starts with it.
    CFxParams::Read(owner, node);
    Type = XmbReadInt(node, "Type", 0);
    Far = XmbReadFloat(node, "Far", 100.0f);
    Near = XmbReadFloat(node, "Near", 50.0f);
    Density = XmbReadFloat(node, "Density", 0.5f);
    YBottom = XmbReadFloat(node, "YBottom", 0.0f);
    YTop = XmbReadFloat(node, "YTop", 100.0f);
    Color = ReadColor(node, "Color");
}

// The unnamed last argument plays no part, since fog has nothing to work out from a target. This
// record must not be `from` when `to` is given: the copy would overwrite `from` before its values
// are read.
void CFxFogParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    const auto* from = static_cast<const CFxFogParams*>(fromRecord);
    const auto* to = static_cast<const CFxFogParams*>(toRecord);
    // Type is never interpolated; it switches to the target's value at once through this copy.
    if (const auto* source = Source<CFxFogParams>(from, to)) CopyFrom(*source);
    if (!Blending(t)) return;
    // Density alone fades, so fog thins out in place while its distances and heights hold still.
    Density = Fade(from, to, &CFxFogParams::Density, t);
    for (float CFxFogParams::*field :
         {&CFxFogParams::Far, &CFxFogParams::Near, &CFxFogParams::YBottom, &CFxFogParams::YTop})
        Continuous(*this, from, to, field, t);
    ColorField(Color, from ? &from->Color : nullptr, to ? &to->Color : nullptr, t);
}

std::string CFxFogParams::DebugText() const {
    return Format(
        "FOG\n Color(%d,%d,%d) \n Type %d \n Near %f \n Far %f \n Density %f \n YBottom %f \n YTop %f",
        ColorByte(Color.r), ColorByte(Color.g), ColorByte(Color.b), Type, double(Near), double(Far),
        double(Density), double(YBottom), double(YTop));
}

bool CFxFogParams::SetParamByName(const CFxParamValue& v) {
    // Type cannot be set by name.
    return FloatKey(v, "Far", Far) || FloatKey(v, "Near", Near) || FloatKey(v, "Density", Density) ||
           FloatKey(v, "YBottom", YBottom) || FloatKey(v, "YTop", YTop) || ColorKey(v, "Color", Color);
}

// ---- Targets -------------------------------------------------------------------------------------------

CFxTargetedParams& CFxTargetedParams::operator=(const CFxTargetedParams& other) {
    // Without this, assigning a record to itself would rebuild its own reference.
    if (this == &other) return *this;
    CFxParams::operator=(other);
    CopyTarget(other);
    return *this;
}

void CFxTargetedParams::CopyTarget(const CFxTargetedParams& other) {
    // Copies the entity the other record reaches now, anchored at that entity's own bank. If it
    // reaches none, this reference is emptied too instead of keeping an older target.
    CEntity* entity = other.Target();
    if (entity)
        target.Set(entity->bank, entity);
    else
        target.Reset();
    // Copied even when no entity was found, so that this record can still be resolved later or
    // reported as missing.
    targetId = other.targetId;
}

// The entity is not looked up here because its bank may still be loading. The old reference is
// dropped since it belonged to the previous id.
void CFxTargetedParams::ReadTarget(const oxXMBNode& node) {
    targetId = ReadPropertyU64(node, "OptionnalTargetEntity");
    target.Reset();
}

// Can be called again: a lookup that finds nothing empties the reference, and the id stays for
// MissingReference to report.
void CFxTargetedParams::Resolve(CResourceBank* owner) {
    auto* entity = static_cast<CEntity*>(FindEntity(owner, targetId));
    if (entity)
        target.Set(entity->bank, entity);
    else
        target.Reset();
}

// Keeps the id, so a later Resolve can find the entity again; Clear forgets the id too.
void CFxTargetedParams::Unresolve() {
    target.Reset();
}

void CFxTargetedParams::Clear() {
    target.Reset();
    targetId = 0;
}

const char* CFxTargetedParams::MissingReference(uint64_t& id) const {
    // An id of 0 means that no target was wanted, which is not an error. `id` is written just when
    // the reference is missing, so read it only after a non-null return.
    if (targetId == 0 || Target()) return nullptr;
    id = targetId;
    return "OptionnalTargetEntity";
}

const char* CFxTargetedParams::TargetName() const {
    const CEntity* entity = Target();
    // The name belongs to the entity, so use the pointer at once and do not keep it.
    return entity ? entity->name : "<NONE>";
}

// ---- Depth of field ------------------------------------------------------------------------------------

void CFxDOFParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    // Just the first element counts. The depth of field drive picks the full or the cheap pass by
    // bit 0 of this value.
    Settings = FirstOfArray(node, "Settings");
    Model = XmbReadInt(node, "Model", 0);
    Focale = XmbReadFloat(node, "Focale", 2.0f);
    Far = XmbReadFloat(node, "Far", 50.0f);
    Near = XmbReadFloat(node, "Near", 1.0f);
    Alpha = XmbReadFloat(node, "Alpha", 1.0f);
    NbPass = XmbReadInt(node, "NbPass", 4);
    ReadTarget(node);
}

// Blends worked-out distances rather than recorded ones. A record with a target holds offsets
// around the focus, one without holds plain distances, and mixing the two raw would mean nothing.
void CFxDOFParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool fromSnapshot) {
    ZORVA_ASSERT_MAIN_THREAD();
    const auto* from = static_cast<const CFxDOFParams*>(fromRecord);
    const auto* to = static_cast<const CFxDOFParams*>(toRecord);
    const CFxDOFParams* source = to ? to : from;
    if (!source) return;
    // The copy brings the source's settings and target, but this record keeps its own flags and
    // target id.
    const uint32_t keptFlags = flags;
    const uint64_t keptId = targetId;
    CopyFrom(*source);
    flags = keptFlags, targetId = keptId;
    if (!Blending(t)) {
        // Without a blend the distances are still worked out, so a target entity is followed here
        // too.
        ComputeDofFocus(*source, Focale, Near, Far);
        return;
    }
    // A missing side stands for no visible effect: everything from -200 to 1000 in focus, at no
    // alpha. Fading in from nothing to focus 10, near 1, far 50 and alpha 1 at t = 0.5 gives focus
    // 10, near -99.5, far 525 and alpha 0.5.
    float a[4] = {Focale, -200.0f, 1000.0f, 0.0f}, b[4] = {Focale, -200.0f, 1000.0f, 0.0f};
    if (from) {
        // A snapshot already holds worked-out distances. Sending it through ComputeDofFocus again
        // would treat them as offsets from its target and shift them a second time.
        if (fromSnapshot)
            a[0] = from->Focale, a[1] = from->Near, a[2] = from->Far;
        else
            ComputeDofFocus(*from, a[0], a[1], a[2]);
        a[3] = from->Alpha;
    }
    if (to) {
        ComputeDofFocus(*to, b[0], b[1], b[2]);
        b[3] = to->Alpha;
    }
    Focale = Lerp(a[0], b[0], t);
    Near = Lerp(a[1], b[1], t);
    Far = Lerp(a[2], b[2], t);
    Alpha = Lerp(a[3], b[3], t);
    // Near and far are final now, and model 0 is one that ComputeDofFocus leaves as they are;
    // models 1 to 3 would replace one or both of them.
    Model = 0;
}

std::string CFxDOFParams::DebugText() const {
    return Format("DOF\n TargetEntity %s \n Far %f \n Near %f \n Focale %f \n Alpha %f \n Model %d",
                  TargetName(), double(Far), double(Near), double(Focale), double(Alpha), Model);
}

bool CFxDOFParams::SetParamByName(const CFxParamValue& v) {
    // Settings, Model and NbPass cannot be set by name.
    return FloatKey(v, "Focale", Focale) || FloatKey(v, "Far", Far) || FloatKey(v, "Near", Near) ||
           FloatKey(v, "Alpha", Alpha);
}

// ---- Tone mapping --------------------------------------------------------------------------------------

void CFxToneMappingParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    MiddleGrey = XmbReadFloat(node, "MiddleGrey", 0.5f);
    MaxScale = XmbReadFloat(node, "MaxScale", 2.0f);
    MinScale = XmbReadFloat(node, "MinScale", 0.1f);
    AdaptationSpeed = XmbReadFloat(node, "AdaptationSpeed", 20.0f);
    Operator = XmbReadInt(node, "Operator", 5);
}

void CFxToneMappingParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxToneMappingParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    // Operator comes with this copy and changes at the start of a blend, not gradually.
    if (const P* source = Source<P>(from, to)) CopyFrom(*source);
    if (!Blending(t)) return;
    // The scales fade while grey and speed hold. Coming in from nothing to a MaxScale of 2 at t =
    // 0.25 gives 0.5, with MiddleGrey already at its full value.
    MaxScale = Fade(from, to, &P::MaxScale, t);
    MinScale = Fade(from, to, &P::MinScale, t);
    Continuous(*this, from, to, &P::MiddleGrey, t);
    Continuous(*this, from, to, &P::AdaptationSpeed, t);
}

std::string CFxToneMappingParams::DebugText() const {
    return Format(
        "TONE MAPPING\n MidGrey %f \n MaxScale %f \n MinScale %f \n AdaptationSpeed %f \n Operator %d",
        double(MiddleGrey), double(MaxScale), double(MinScale), double(AdaptationSpeed), Operator);
}

bool CFxToneMappingParams::SetParamByName(const CFxParamValue& v) {
    return FloatKey(v, "MinScale", MinScale) || FloatKey(v, "MaxScale", MaxScale) ||
           FloatKey(v, "MiddleGrey", MiddleGrey) || FloatKey(v, "AdaptationSpeed", AdaptationSpeed);
}

// ---- Linear blur ---------------------------------------------------------------------------------------

void CFxLinearBlurParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    Alpha = XmbReadFloat(node, "Alpha", 0.0f);
    NbPass = XmbReadInt(node, "NbPass", 4);
}

void CFxLinearBlurParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxLinearBlurParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    if (const P* source = Source<P>(from, to)) CopyFrom(*source);
    // NbPass stays as copied, so the pass count jumps at the start of a blend and the alpha hides
    // the change when fading in.
    if (Blending(t)) Alpha = Fade(from, to, &P::Alpha, t);
}

bool CFxLinearBlurParams::SetParamByName(const CFxParamValue& v) {
    return FloatKey(v, "Alpha", Alpha);
}

// ---- Global blur ---------------------------------------------------------------------------------------

void CFxGlobalBlurParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    NbPass = XmbReadInt(node, "NbPass", 2);
    KernelSize = XmbReadInt(node, "KernelSize", 4);
    AlphaFix = XmbReadFloat(node, "AlphaFix", 0.0f);
    SampleSpread = XmbReadFloat(node, "SampleSpread", 1.0f);
}

void CFxGlobalBlurParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxGlobalBlurParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    if (const P* source = Source<P>(from, to)) CopyFrom(*source);
    if (!Blending(t)) return;
    // The spread carries the fade, not AlphaFix: the drive weighs the blurred frame by both, so a
    // spread going to 0 takes the blur away. With one side missing AlphaFix keeps its copied
    // value.
    SampleSpread = Fade(from, to, &P::SampleSpread, t);
    Continuous(*this, from, to, &P::AlphaFix, t);
}

std::string CFxGlobalBlurParams::DebugText() const {
    return Format("GLOBAL BLUR\n NbPass %d \n KernelSize %d \n AlphaFix %f \n SampleSpread %f", NbPass,
                  KernelSize, double(AlphaFix), double(SampleSpread));
}

bool CFxGlobalBlurParams::SetParamByName(const CFxParamValue& v) {
    return FloatKey(v, "AlphaFix", AlphaFix) || FloatKey(v, "SampleSpread", SampleSpread);
}

// ---- Radial blur ---------------------------------------------------------------------------------------

void CFxRadialBlurParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    Alpha = XmbReadFloat(node, "Alpha", 1.0f);
    Spread = XmbReadFloat(node, "Spread", 0.1f);
    NbPass = XmbReadInt(node, "NbPass", 4);
    CenterX = XmbReadFloat(node, "CenterX", 0.5f);
    CenterY = XmbReadFloat(node, "CenterY", 0.5f);
    InnerCutOff = XmbReadFloat(node, "InnerCutOff", 0.0f);
    InnerFallOff = XmbReadFloat(node, "InnerFallOff", 0.0f);
    ReadTarget(node);
}

// Blends centres that are already on screen, so a record that follows an entity and one with a
// fixed centre can be mixed.
void CFxRadialBlurParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t,
                                bool fromSnapshot) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxRadialBlurParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    const P* source = to ? to : from;
    if (!source) return;
    // As in depth of field, this record keeps its own flags and target id while it takes over the
    // source's target.
    const uint32_t keptFlags = flags;
    const uint64_t keptId = targetId;
    CopyFrom(*source);
    flags = keptFlags, targetId = keptId;
    if (!Blending(t)) {
        ComputeRadialBlurCenter(*source, CenterX, CenterY);
        return;
    }
    // Fades even when one side is missing: from nothing to a spread of 0.1 at t = 0.5 gives 0.05.
    Spread = Fade(from, to, &P::Spread, t);
    // With a single record there is no second centre to move towards, so the blur stays on that
    // record's centre and the spread alone changes.
    if (!from || !to) {
        ComputeRadialBlurCenter(*source, CenterX, CenterY);
        return;
    }
    for (float P::*field : {&P::Alpha, &P::InnerCutOff, &P::InnerFallOff})
        Continuous(*this, from, to, field, t);
    float fromX = from->CenterX, fromY = from->CenterY, toX = 0.0f, toY = 0.0f;
    // A snapshot's centre is a result of earlier blending and is kept. Working it out again from
    // the target would make the centre jump when one blend interrupts another.
    if (!fromSnapshot) ComputeRadialBlurCenter(*from, fromX, fromY);
    // The target side is worked out on every call, so the blend heads for where the entity is now,
    // not where it was at the start.
    ComputeRadialBlurCenter(*to, toX, toY);
    CenterX = Lerp(fromX, toX, t);
    CenterY = Lerp(fromY, toY, t);
}

std::string CFxRadialBlurParams::DebugText() const {
    return Format(
        "RADIAL BLUR \n Target Entity %s \n Center(%f,%f) \n InnerFallOff %f \n InnerCutOff %f \n "
        "Spread %f \n NbPass %d \n Alpha %f",
        TargetName(), double(CenterX), double(CenterY), double(InnerFallOff), double(InnerCutOff),
        double(Spread), NbPass, double(Alpha));
}

bool CFxRadialBlurParams::SetParamByName(const CFxParamValue& v) {
    return FloatKey(v, "Alpha", Alpha) || FloatKey(v, "Spread", Spread) || FloatKey(v, "CenterX", CenterX) ||
           FloatKey(v, "CenterY", CenterY) || FloatKey(v, "InnerCutOff", InnerCutOff) ||
           FloatKey(v, "InnerFallOff", InnerFallOff);
}

// ---- Bloom ---------------------------------------------------------------------------------------------

void CFxBloomParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    LuminanceStartBloom = XmbReadFloat(node, "LuminanceStartBloom", 0.8f);
    LuminanceFullBloom = XmbReadFloat(node, "LuminanceFullBloom", 1.0f);
    AlphaFix = XmbReadFloat(node, "AlphaFix", 0.0f);
    Spread = XmbReadFloat(node, "Spread", 1.0f);
    NbPass = XmbReadInt(node, "NbPass", 1);
    KernelSize = XmbReadInt(node, "KernelSize", 5);
}

void CFxBloomParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxBloomParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    // NbPass and KernelSize come from this copy and are not interpolated, so the kernel can change
    // in one step when a blend starts.
    if (const P* source = Source<P>(from, to)) CopyFrom(*source);
    if (!Blending(t)) return;
    // The strength fades to or from 0. An AlphaFix of 0.2 with no target is 0.1 at t = 0.5, while
    // the thresholds and the spread keep their values.
    AlphaFix = Fade(from, to, &P::AlphaFix, t);
    for (float P::*field : {&P::LuminanceStartBloom, &P::LuminanceFullBloom, &P::Spread})
        Continuous(*this, from, to, field, t);
}

std::string CFxBloomParams::DebugText() const {
    return Format(
        "BLOOM\n LumStartBloom %f \n LumFullBloom %f \n Alpha %f \n Spread %f \n NbPass %d \n "
        "KernelSize %d",
        double(LuminanceStartBloom), double(LuminanceFullBloom), double(AlphaFix), double(Spread), NbPass,
        KernelSize);
}

bool CFxBloomParams::SetParamByName(const CFxParamValue& v) {
    // NbPass and KernelSize cannot be set by name.
    return FloatKey(v, "LuminanceStartBloom", LuminanceStartBloom) ||
           FloatKey(v, "LuminanceFullBloom", LuminanceFullBloom) || FloatKey(v, "AlphaFix", AlphaFix) ||
           FloatKey(v, "Spread", Spread);
}

// ---- Curves --------------------------------------------------------------------------------------------

void CFxCurvesParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    const oxXMBNode c = node.GetChildByName("Curves");
    // This order fixes the meaning of the four slots: master first, then red, green and blue.
    // MissingReference relies on the same order.
    const char* const keys[4] = {"RGB", "Red", "Green", "Blue"};
    for (int i = 0; i < 4; ++i) {
        curveIds[i] = ReadPropertyU64(c, keys[i]);
        // Pointers found for the previous ids must not outlive them; Resolve fills them again.
        curves[i] = nullptr;
    }
}

void CFxCurvesParams::Resolve(CResourceBank* owner) {
    // An id of 0 means no curve for that channel and leaves its pointer null, as does a failed
    // lookup.
    for (int i = 0; i < 4; ++i)
        curves[i] = curveIds[i] ? CResourceBank::FindTypeObject(owner, bank_finders_detail::Table("Curve"),
                                                                curveIds[i])
                                : nullptr;
    // The ramp is made from the pointers just set, so it must follow the loop. It is built even
    // when some curves are absent.
    BuildCurvesRamp();
}

const char* CFxCurvesParams::MissingReference(uint64_t& id) const {
    static const char* const kKeys[4] = {"Curves.RGB", "Curves.Red", "Curves.Green", "Curves.Blue"};
    for (int i = 0; i < 4; ++i) {
        // Reports the first missing curve and stops, so a second one shows up once the first is
        // found. Channels with no id are not counted as missing.
        if (curveIds[i] == 0 || curves[i]) continue;
        id = curveIds[i];
        return kKeys[i];
    }
    return nullptr;
}

// Drops the curve pointers but leaves the ids for another Resolve. The ramp that was built is not
// touched.
void CFxCurvesParams::Unresolve() {
    for (const void*& curve : curves)
        curve = nullptr;
}

void CFxCurvesParams::Clear() {
    Unresolve();
    for (uint64_t& id : curveIds)
        id = 0;
}

// ---- Colorize ------------------------------------------------------------------------------------------

void CFxColorizeParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    Color = ReadColor(node, "Color");
    Intensity = XmbReadFloat(node, "Intensity", 1.0f);
}

void CFxColorizeParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxColorizeParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    // With one side missing, the colour stays as copied and the intensity alone brings the tint in
    // or out.
    if (const P* source = Source<P>(from, to)) CopyFrom(*source);
    if (!Blending(t)) return;
    // Going from no tint to an intensity of 0.8 at t = 0.5 gives 0.4.
    Intensity = Fade(from, to, &P::Intensity, t);
    ColorField(Color, from ? &from->Color : nullptr, to ? &to->Color : nullptr, t);
}

std::string CFxColorizeParams::DebugText() const {
    return Format("COLORIZE\n Color(%d,%d,%d) \n Intensity %f", ColorByte(Color.r), ColorByte(Color.g),
                  ColorByte(Color.b), double(Intensity));
}

bool CFxColorizeParams::SetParamByName(const CFxParamValue& v) {
    return ColorKey(v, "Color", Color) || FloatKey(v, "Intensity", Intensity);
}

// ---- Star ----------------------------------------------------------------------------------------------

void CFxStarParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    BrightPassLow = XmbReadFloat(node, "BrightPassLow", 0.9f);
    BrightPassHigh = XmbReadFloat(node, "BrightPassHigh", 5.0f);
    Attenuation = XmbReadFloat(node, "Attenuation", 0.9f);
    NbPass = XmbReadInt(node, "NbPass", 2);
    BranchCount = XmbReadInt(node, "BranchCount", 2);
    SampleSpread = XmbReadFloat(node, "SampleSpread", 1.0f);
    Angle = XmbReadFloat(node, "Angle", 0.0f);
    Opacity = XmbReadFloat(node, "Opacity", 1.0f);
}

void CFxStarParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxStarParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    // NbPass and BranchCount are whole numbers and switch with this copy instead of being
    // interpolated.
    if (const P* source = Source<P>(from, to)) CopyFrom(*source);
    if (!Blending(t)) return;
    // Both spread and opacity fade, so a star coming in from nothing grows longer and stronger
    // together. With a spread of 1 and an opacity of 0.6, t = 0.5 gives 0.5 and 0.3.
    SampleSpread = Fade(from, to, &P::SampleSpread, t);
    Opacity = Fade(from, to, &P::Opacity, t);
    // The angle is interpolated as a plain number, so it does not take the shorter way round a
    // full turn.
    for (float P::*field : {&P::BrightPassLow, &P::BrightPassHigh, &P::Attenuation, &P::Angle})
        Continuous(*this, from, to, field, t);
}

// Two labels differ from the names that SetParamByName accepts: "BlurFactor" shows Attenuation and
// "Spread" shows SampleSpread.
std::string CFxStarParams::DebugText() const {
    return Format(
        "STAR\n BranchCount %d \n BrightPassLow %f \n BrightPassHigh %f \n NbPass %d \n BlurFactor %f \n "
        "Angle %f \n Spread %f \n Opacity %f \n ",
        BranchCount, double(BrightPassLow), double(BrightPassHigh), NbPass, double(Attenuation),
        double(Angle), double(SampleSpread), double(Opacity));
}

bool CFxStarParams::SetParamByName(const CFxParamValue& v) {
    return FloatKey(v, "Attenuation", Attenuation) || FloatKey(v, "BrightPassLow", BrightPassLow) ||
           FloatKey(v, "BrightPassHigh", BrightPassHigh) || FloatKey(v, "SampleSpread", SampleSpread) ||
           FloatKey(v, "Angle", Angle) || FloatKey(v, "Opacity", Opacity);
}

// ---- Bloom colour --------------------------------------------------------------------------------------

void CFxBloomColorParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    FilterColor = ReadColor(node, "FilterColor");
    FilterOffset = XmbReadFloat(node, "FilterOffset", 1.0f);
    AlphaFix = XmbReadFloat(node, "AlphaFix", 0.0f);
    NbPass = XmbReadInt(node, "NbPass", 1);
}

void CFxBloomColorParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxBloomColorParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    if (const P* source = Source<P>(from, to)) CopyFrom(*source);
    if (!Blending(t)) return;
    // The filter's colour and offset hold while the strength fades, so a bloom that is going out
    // keeps picking the same colour.
    AlphaFix = Fade(from, to, &P::AlphaFix, t);
    Continuous(*this, from, to, &P::FilterOffset, t);
    ColorField(FilterColor, from ? &from->FilterColor : nullptr, to ? &to->FilterColor : nullptr, t);
}

// "Tolerance" shows FilterOffset and "Alpha" shows AlphaFix; SetParamByName knows them by their
// field names.
std::string CFxBloomColorParams::DebugText() const {
    return Format("BLOOM COLOR\n Color(%d,%d,%d) \n Tolerance %f \n Alpha %f \n NbPass %d",
                  ColorByte(FilterColor.r), ColorByte(FilterColor.g), ColorByte(FilterColor.b),
                  double(FilterOffset), double(AlphaFix), NbPass);
}

bool CFxBloomColorParams::SetParamByName(const CFxParamValue& v) {
    return ColorKey(v, "FilterColor", FilterColor) || FloatKey(v, "FilterOffset", FilterOffset) ||
           FloatKey(v, "AlphaFix", AlphaFix);
}

// ---- Inverse -------------------------------------------------------------------------------------------

void CFxInverseParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    Alpha = XmbReadFloat(node, "Alpha", 1.0f);
}

void CFxInverseParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxInverseParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    if (const P* source = Source<P>(from, to)) CopyFrom(*source);
    // A missing side means no inversion: an alpha of 1 fading out to nothing is 0.75 at t = 0.25.
    if (Blending(t)) Alpha = Fade(from, to, &P::Alpha, t);
}

std::string CFxInverseParams::DebugText() const {
    return Format("INVERSE\n Alpha %f", double(Alpha));
}

bool CFxInverseParams::SetParamByName(const CFxParamValue& v) {
    return FloatKey(v, "Alpha", Alpha);
}

// ---- Distortion ----------------------------------------------------------------------------------------

void CFxDistortionParams::Read(CResourceBank* owner, const oxXMBNode& node) {
    CFxParams::Read(owner, node);
    // The bank is kept along with the list that is read through it on the next line.
    listOwner = owner;
    ReadResourceRefList(materials, owner, node.GetChildByName("DistortionMaterial"));
    // The material and the maps came from the previous list, so they are cleared until the new one
    // is resolved.
    resolved = nullptr;
    mainMap = detailMap = nullptr;
    MainDistortionFactor = XmbReadFloat(node, "MainDistortionFactor", 1.0f);
    DetailDistortionFactor = XmbReadFloat(node, "DetailDistortionFactor", 1.0f);
    // The detail defaults, translation 0 and scale 1, leave the detail coordinates unchanged.
    DetailTranslate0_U = XmbReadFloat(node, "DetailTranslate0_U", 0.0f);
    DetailTranslate0_V = XmbReadFloat(node, "DetailTranslate0_V", 0.0f);
    DetailTranslate1_U = XmbReadFloat(node, "DetailTranslate1_U", 0.0f);
    DetailTranslate1_V = XmbReadFloat(node, "DetailTranslate1_V", 0.0f);
    DetailScale0_U = XmbReadFloat(node, "DetailScale0_U", 1.0f);
    DetailScale0_V = XmbReadFloat(node, "DetailScale0_V", 1.0f);
    DetailScale1_U = XmbReadFloat(node, "DetailScale1_U", 1.0f);
    DetailScale1_V = XmbReadFloat(node, "DetailScale1_V", 1.0f);
}

void CFxDistortionParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    using P = CFxDistortionParams;
    const auto* from = static_cast<const P*>(fromRecord);
    const auto* to = static_cast<const P*>(toRecord);
    const P* source = to ? to : from;
    if (!source) return;
    // Flags stay this record's own; the rest comes from the source.
    const uint32_t keptFlags = flags;
    CopyFrom(*source);
    flags = keptFlags;
    // Here 0 counts as no blend, unlike in the other records: at t = 0 the factors stay as copied
    // instead of starting from a missing side's 0. A NaN factor stops here too.
    if (!(t > 0.0f)) return;
    // The two factors alone are interpolated. Translations, scales and maps are the source's from
    // the first step, so a distortion fades by strength and does not slide.
    MainDistortionFactor = Fade(from, to, &P::MainDistortionFactor, t);
    DetailDistortionFactor = Fade(from, to, &P::DetailDistortionFactor, t);
}

std::string CFxDistortionParams::DebugText() const {
    return Format(
        "DISTORTION\n MainDisto %f\n DetailDisto %f\n DetailTranslate0(%f,%f)\n DetailScale0(%f,%f)\n "
        "DetailTranslate1(%f,%f)\n DetailScale1(%f,%f)",
        double(MainDistortionFactor), double(DetailDistortionFactor), double(DetailTranslate0_U),
        double(DetailTranslate0_V), double(DetailScale0_U), double(DetailScale0_V),
        double(DetailTranslate1_U), double(DetailTranslate1_V), double(DetailScale1_U),
        double(DetailScale1_V));
}

bool CFxDistortionParams::SetParamByName(const CFxParamValue& v) {
    return FloatKey(v, "MainDistortionFactor", MainDistortionFactor) ||
           FloatKey(v, "DetailDistortionFactor", DetailDistortionFactor) ||
           FloatKey(v, "DetailTranslate0_U", DetailTranslate0_U) ||
           FloatKey(v, "DetailTranslate0_V", DetailTranslate0_V) ||
           FloatKey(v, "DetailScale0_U", DetailScale0_U) || FloatKey(v, "DetailScale0_V", DetailScale0_V) ||
           FloatKey(v, "DetailTranslate1_U", DetailTranslate1_U) ||
           FloatKey(v, "DetailTranslate1_V", DetailTranslate1_V) ||
           FloatKey(v, "DetailScale1_U", DetailScale1_U) || FloatKey(v, "DetailScale1_V", DetailScale1_V);
}

// ---- Focus point ---------------------------------------------------------------------------------------

void ComputeDofFocus(const CFxDOFParams& record, float& focus, float& near, float& far) {
    // With a target, the record's Near and Far are distances before and behind the focus. An
    // entity 12 units ahead with Near 3 and Far 20 gives focus 12, near 9 and far 32.
    if (const CEntity* target = ResolveEngineIdTarget(record.Target())) {
        const Vec4 point = GetFocusPoint(*target);
        const Mat44& camera = g_CurrentCameraMatrix;
        // Row 3 of the camera matrix is its position, so this is the way from the camera to the
        // point.
        const Vec4 offset = {point.x - camera.r[3].x, point.y - camera.r[3].y, point.z - camera.r[3].z,
                             point.w - camera.r[3].w};
        const Vec4& axis = camera.r[2];
        // Projects onto row 2, taken as the viewing axis, which gives the depth into the picture.
        // An entity at the edge of the view thus has the same focus as one in the middle at equal
        // depth.
        const float d = offset.x * axis.x + offset.y * axis.y + offset.z * axis.z + offset.w * axis.w;
        // A target behind the camera gives a focus of 0, which leaves near at minus the record's
        // Near.
        focus = d > 0.0f ? d : 0.0f;
        near = focus - record.Near;
        far = record.Far + focus;
        return;
    }
    // Without a target the three values are plain distances. Model 1 opens the near side, 2 the
    // far side and 3 both, so the blur there is pushed out to the limits that Blend also uses for
    // a missing record.
    focus = record.Focale, near = record.Near, far = record.Far;
    if (record.Model == 1 || record.Model == 3) near = -200.0f;
    if (record.Model == 2 || record.Model == 3) far = 1000.0f;
}

void ComputeRadialBlurCenter(const CFxRadialBlurParams& record, float& x, float& y) {
    // Projected anew on each call, so the centre follows a moving entity or camera. The record's
    // own centre is used when no target can be reached.
    if (const CEntity* target = ResolveEngineIdTarget(record.Target())) {
        g_SceneManager.WorldToScreen(GetFocusPoint(*target), &x, &y, true);
        return;
    }
    x = record.CenterX, y = record.CenterY;
}

Vec4 GetFocusPoint(const CEntity& entity) {
    // The entity's origin is the answer whenever a later step fails, so callers get a usable point
    // for entities without a skeleton as well.
    Vec4 point = entity.worldMatrix.r[3];
    // Both tests must pass before the cast below, which does not check the type itself.
    if (!entity.IsKindOf(MakeClassCode("ACHR")) || !(entity.KindMask() & kEntityKindActor)) return point;
    const auto& actor = static_cast<const CActorEntity&>(entity);
    if (!actor.skeletonBlock || !actor.GetSkeletonIfAnimated()) return point;
    const oxAnmSkeleton skeleton{actor.skeletonBlock};
    // Bones are searched by the low 32 bits of the name hash; a negative index means not found.
    // The neck comes first so that focus lies near the face, then the pelvis.
    int32_t bone = skeleton.FindBoneIndex(static_cast<uint32_t>(HashName64("NECK_1")));
    if (bone < 0) bone = skeleton.FindBoneIndex(static_cast<uint32_t>(HashName64("PELVIS")));
    if (bone < 0) return point;
    // Used by the callers as a world position, just like the matrix row returned above.
    return actor.GetBoneVector(static_cast<uint32_t>(bone), true);
}

// The Summary methods give one line for a log, shorter than DebugText. The values are rounded to a
// few decimals, so two records that differ slightly can read the same.
std::string CFxToneMappingParams::Summary() const {
    return Format("(grey %.2f, scale %.2f to %.2f, operator %d)", double(MiddleGrey), double(MinScale),
                  double(MaxScale), Operator);
}

std::string CFxBloomParams::Summary() const {
    return Format("(threshold %.2f to %.2f, alpha %.2f, spread %.2f)", double(LuminanceStartBloom),
                  double(LuminanceFullBloom), double(AlphaFix), double(Spread));
}

std::string CFxColorizeParams::Summary() const {
    return Format("(%.2f, %.2f, %.2f, %.2f)", double(Color.r), double(Color.g), double(Color.b),
                  double(Intensity));
}

std::string CFxFogParams::Summary() const {
    return Format("(near %.2f, far %.2f, density %.2f)", double(Near), double(Far), double(Density));
}

std::string CFxDOFParams::Summary() const {
    return Format("(focus %.2f, near %.2f, far %.2f, alpha %.2f)", double(Focale), double(Near), double(Far),
                  double(Alpha));
}

std::string CFxGlobalBlurParams::Summary() const {
    return Format("(spread %.2f, alpha %.2f)", double(SampleSpread), double(AlphaFix));
}

std::string CFxCurvesParams::Summary() const {
    // One entry from the middle of the ramp stands for the whole. It packs master, red, green and
    // blue from the top byte down: 0x80FF4020 prints red 255, green 64, blue 32, master 128.
    const uint32_t entry = ownRamp[kRampEntries / 2];
    return Format("(entry %u: red %u, green %u, blue %u, master %u)", kRampEntries / 2, entry >> 16 & 0xFFu,
                  entry >> 8 & 0xFFu, entry & 0xFFu, entry >> 24);
}

std::string CFxDistortionParams::Summary() const {
    // Each comparison counts as 0 or 1, so "maps" runs from 0 to 2 and shows whether the textures
    // were found.
    return Format("(main %.3f, detail %.3f, maps %d)", double(MainDistortionFactor),
                  double(DetailDistortionFactor), (mainMap != nullptr) + (detailMap != nullptr));
}

std::string CFxRadialBlurParams::Summary() const {
    return Format("(centre %.3f, %.3f, alpha %.2f, spread %.4f)", double(CenterX), double(CenterY),
                  double(Alpha), double(Spread));
}
