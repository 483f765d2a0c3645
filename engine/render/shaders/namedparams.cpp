// The named shader parameters the library registers at start: one generator object per name.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "engine/render/shaders/constants.h"

namespace {

using Ctx = oxGfxDrawContext;

// Fade distances shared by the setter and the beam row below. They start at 0 and 1, so the row
// yields a scale of 1 until the settings are applied. Atomics let the setter and a drawing thread
// touch them without a data race.
std::atomic<float> s_BeamFadeNear{0.0f};
std::atomic<float> s_BeamFadeFar{1.0f};

// Accepts exactly a four-character literal plus its terminator; a shorter or longer tag fails to
// compile instead of producing a wrong kind at run time.
constexpr uint32_t Tag(const char (&t)[5]) {
    return MemoryOrderFourCC(t);
}

void Set4(float* d, float x, float y, float z, float w) {
    d[0] = x;
    d[1] = y;
    d[2] = z;
    d[3] = w;
}

// Four registers holding the columns of a row-major matrix.
void WriteTransposed(float* d, const Mat44& m) {
    // Reads the matrix as 16 consecutive floats. The translation kept in row 3 ends up as the
    // fourth component of the first three registers, so a shader can transform a point with one
    // dot product per register. All 16 floats are written whatever register count the caller has,
    // so d needs room for four registers.
    const float* rows = &m.r[0].x;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            d[c * 4 + r] = rows[r * 4 + c];
}

// ---- Material readers ----------------------------------------------------------------------------------

bool ReadVector(const oxGfxMaterial* m, oxGfxHashcode hash, float out[4]) {
    // No material, no entry of that hash, or a parameter that cannot be read as a four-float
    // vector: each returns false before out is touched. The callers rely on this by writing their
    // defaults first and then ignoring the result.
    if (!m) return false;
    oxGfxStaticParamMap::Node* n = m->statics.Find(hash);
    if (n == oxGfxStaticParamMap::End()) return false;
    // The conversion goes into a local array so that a failed one cannot leave a half-written
    // default in out.
    float v[4];
    if (GetShaderParamVector4(n->value, v) != 0) return false;
    std::copy(v, v + 4, out);
    return true;
}

// The drawn instance's first attachment of a kind, or null.
const oxGfxAttachment* AttachmentOf(const Ctx& c, uint32_t kind) {
    // A draw without an instance is treated like an instance lacking the attachment, so the rows
    // need one null test for both cases.
    return c.instance ? c.instance->FindAttachment(kind) : nullptr;
}

// Same contract as the vector reader, with the helper's 0 turned into true. Without a material,
// out is not touched and the caller's default stands.
bool ReadFloat(const oxGfxMaterial* m, oxGfxHashcode hash, float* out) {
    return m && GetShaderParamFloat(m->statics, hash, out) == 0;
}

// Finds the record by light alone and does not look at the light's flags; use ShadowedRecord where
// a light that is switched off must count as having no shadow. Gives null before the shadow
// manager exists.
const oxGfxShadow* ShadowOf(const oxGfxShadowLight* light) {
    return light && g_GfxShadowManager ? g_GfxShadowManager->FindShadow(light) : nullptr;
}

// Bits of a light's CurrentFlags. A shadow row needs both: flags 0x500 pass, while 0x400 alone is
// a lit light without a shadow and gives no record.
constexpr uint32_t kLightEnabled = 0x400;
constexpr uint32_t kLightCastsShadow = 0x100;

// The shadow record of a light that is enabled and casts a shadow, else null.
const oxGfxShadow* ShadowedRecord(const oxGfxShadowLight* light) {
    // The flags are tested before the lookup, so a record still held for a light that has been
    // disabled is not used.
    if (!light || (light->CurrentFlags() & kLightEnabled) == 0 ||
        (light->CurrentFlags() & kLightCastsShadow) == 0)
        return nullptr;
    return ShadowOf(light);
}

// ---- The generator classes -----------------------------------------------------------------------------

// A generator whose value a function computes; material parameters it reads are named and hashed.
class oxGfxNamedGenerator final : public oxGfxConstantGenerator {
  public:
    using Fn = void (*)(const oxGfxNamedGenerator&, float*, const Ctx&, uint32_t*, uint32_t*);
    // Keeps the name pointers, not copies of the text, so the names must outlive the generator;
    // the string literals of the registration table do. Up to three material parameters can be
    // named, and the unused places stay null.
    oxGfxNamedGenerator(uint32_t tag, Fn fn, const char* p0 = nullptr, const char* p1 = nullptr,
                        const char* p2 = nullptr)
        : oxGfxConstantGenerator(tag), fn_(fn), names_{p0, p1, p2} {
        // The hashes must exist before the first Apply. The virtual call inside the constructor
        // resolves to this class's own Init, which is the one wanted, and the class is final.
        Init();
    }
    // Forwards to the row function, handing over the generator itself so that one function can
    // serve many names, each with its own parameter hashes. The function may lower *count, and 0
    // means that nothing is uploaded.
    void Apply(float* dest, const Ctx& context, uint32_t* first, uint32_t* count) override {
        fn_(*this, dest, context, first, count);
    }
    // Can be run again at any time, since it derives the hashes from the kept names alone. A
    // missing name becomes the null hash.
    void Init() override {
        for (int i = 0; i < 3; ++i)
            hashes_[i] = names_[i] ? oxGfxHashcode::FromString(names_[i]) : kGfxNullHashcode;
    }
    // i must be 0 to 2; there is no range check. Most rows use the first parameter, hence the
    // default.
    oxGfxHashcode Param(int i = 0) const { return hashes_[i]; }

  private:
    // A plain function pointer, so a row cannot capture state: whatever it needs comes from the
    // generator, the draw context or the globals.
    Fn fn_;
    const char* names_[3];
    oxGfxHashcode hashes_[3];
};

using G = oxGfxNamedGenerator;

// Matrices of the render context, transposed.
template <const Mat44& (*Get)(oxGfxPCDevice&)>
void MatrixRow(const G&, float* d, const Ctx&, uint32_t*, uint32_t* count) {
    // Reads the context at draw time rather than keeping a device, because the generators are
    // created before any draw and outlive a change of context. Without one the count goes to 0 and
    // the registers keep what they held.
    oxGfxPCDevice* device = oxGfxConstantManager::RenderContext();
    if (!device) {
        *count = 0;
        return;
    }
    // The matrix getter is a template argument, so each of the thin functions below becomes its
    // own row function without needing state. Four registers are written first and the count is
    // lowered to 4 afterwards; a shader declaring 3 still has 3 uploaded and loses the fourth
    // column.
    WriteTransposed(d, Get(*device));
    *count = std::min(*count, 4u);
}

const Mat44& World(oxGfxPCDevice& d) {
    return d.GetWorld();
}
const Mat44& View(oxGfxPCDevice& d) {
    return d.GetView();
}
const Mat44& Projection(oxGfxPCDevice& d) {
    return d.GetProjection();
}
const Mat44& WorldView(oxGfxPCDevice& d) {
    return d.GetWorldView();
}
const Mat44& ViewProjection(oxGfxPCDevice& d) {
    return d.GetViewProjection();
}
const Mat44& WorldViewProjection(oxGfxPCDevice& d) {
    return d.GetWorldViewProjection();
}
const Mat44& InverseWorld(oxGfxPCDevice& d) {
    return d.GetInverseWorld();
}
const Mat44& InverseView(oxGfxPCDevice& d) {
    return d.GetInverseView();
}
const Mat44& InverseProjection(oxGfxPCDevice& d) {
    return d.GetInverseProjection();
}
const Mat44& InverseWorldView(oxGfxPCDevice& d) {
    return d.GetInverseWorldView();
}
const Mat44& InverseViewProjection(oxGfxPCDevice& d) {
    return d.GetInverseViewProjection();
}
const Mat44& InverseWorldViewProjection(oxGfxPCDevice& d) {
    return d.GetInverseWorldViewProjection();
}

// Chooses the world-view matrix used for normals. An object whose world matrix carries scale may
// bring a separate world matrix in its "MPPP" attachment; that one is then combined with the view
// instead of the scaled one.
void WorldViewForNormals(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    oxGfxPCDevice* device = oxGfxConstantManager::RenderContext();
    if (!device) {
        *count = 0;
        return;
    }
    // Measures the first three world rows; a row whose length differs from 1 by more than 0.00001
    // marks the matrix as scaled. A row (2, 0, 0, 0) has length 2 and does so, while a pure
    // rotation stays within the tolerance. Row 3 holds the translation and is left out.
    const Mat44& w = device->GetWorld();
    bool scaled = false;
    for (int r = 0; r < 3; ++r) {
        const Vec4& row = w.r[r];
        const float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z + row.w * row.w);
        scaled |= std::fabs(length - 1.0f) > 0.00001f;
    }
    // The attachment is searched for only when scale was found, so unscaled objects skip the
    // lookup.
    const oxGfxAttachment* unflattened = scaled ? AttachmentOf(c, Tag("MPPP")) : nullptr;
    uint32_t words = 0;
    const uint32_t* block = unflattened ? unflattened->Words(&words) : nullptr;
    // The matrix occupies words 4 to 19, hence the minimum of 20. A shorter block falls through to
    // the ordinary world-view matrix, as does a missing attachment.
    if (block && words >= 20) {
        Mat44 m;
        // Copies the words instead of casting the pointer, as the block is an array of uint32_t
        // and reading it as floats in place would break the aliasing rules.
        std::memcpy(&m, block + 4, sizeof(m));
        WriteTransposed(d, Mat44Mul(m, device->GetView()));
    } else {
        WriteTransposed(d, device->GetWorldView());
    }
    *count = std::min(*count, 4u);
}

// ---- Material values -----------------------------------------------------------------------------------

void F4(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // The zeros come first because a failed read leaves d alone, so a missing parameter or
    // material reaches the shader as (0, 0, 0, 0). F2, F3 and several rows below build on this and
    // adjust the components afterwards.
    Set4(d, 0, 0, 0, 0);
    ReadVector(c.material, g.Param(), d);
}
void F3(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // F4 ignores its two register arguments, which is why null can be passed here. Any change that
    // makes F4 use them has to change these callers too.
    F4(g, d, c, nullptr, nullptr);
    d[3] = 0;
}
void F2(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    F4(g, d, c, nullptr, nullptr);
    d[2] = d[3] = 0;
}
// Defaults and constant values are passed by address: not every compiler takes a float as a template
// argument.
template <const float* kDefault>
void F1(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // The default goes into v first and stays there when there is no material. The value lands in
    // x, and the other three components are zeroed.
    float v = *kDefault;
    ReadFloat(c.material, g.Param(), &v);
    Set4(d, v, 0, 0, 0);
}
// Constants with static storage, as a template argument of pointer type needs an object whose
// address is fixed. FLT_MAX is the value of a distance limit that no material has set.
constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr float kLargest = FLT_MAX;

// Gathers four per-instance values from three attachments and the material, each component with
// its own fallback, so a draw without instance or material gives (1, 0, 0, 0).
void InstanceParameters(const G&, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    const oxGfxAttachment* alpha = AttachmentOf(c, Tag("ALFP"));
    const oxGfxAttachment* both = AttachmentOf(c, Tag("BTHP"));
    const oxGfxAttachment* normal = AttachmentOf(c, Tag("NMBP"));
    d[0] = alpha ? alpha->Float(2, 1.0f) : 1.0f;
    // The top byte of the material flags is scaled to 0..1 and raised by 0.01: byte 0 gives 0.01,
    // byte 255 gives 1.01. Without a material the component is exactly 0, with no offset added.
    d[1] = c.material ? static_cast<float>(c.material->flags >> 24) * (1.0f / 255.0f) + 0.01f : 0.0f;
    // "BTHP" takes precedence: when it is present its words 2 and 3 fill z and w, and "NMBP" is
    // not read. With "NMBP" alone z comes from its word 2 and w is 0.
    d[2] = both ? both->Float(2) : normal ? normal->Float(2) : 0.0f;
    d[3] = both ? both->Float(3) : 0.0f;
}

void MaterialParams(const G&, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // Reads the material's own member, not the named parameter map, so no hash is involved. The
    // same holds for the diffuse and emissive rows.
    if (c.material)
        std::copy(c.material->materialParams, c.material->materialParams + 4, d);
    else
        Set4(d, 0, 0, 0, 0);
}
void MaterialDiffuse(const G&, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    if (c.material)
        std::copy(c.material->diffuse, c.material->diffuse + 4, d);
    else
        Set4(d, 0, 0, 0, 0);
}
void MaterialEmissive(const G&, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    if (c.material)
        std::copy(c.material->emissive, c.material->emissive + 4, d);
    else
        Set4(d, 0, 0, 0, 0);
}
void MatParams(const G& g, float* d, const Ctx& c, uint32_t* f, uint32_t* count) {
    // Packs three registers in the fixed order parameters, emissive, diffuse. The called rows
    // leave f and count alone, so passing them on has no effect on the final count. Twelve floats
    // are written before the count is capped, so d needs room for three registers.
    MaterialParams(g, d, c, f, count);
    MaterialEmissive(g, d + 4, c, f, count);
    MaterialDiffuse(g, d + 8, c, f, count);
    *count = std::min(*count, 3u);
}

void TransparencyFactor(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    F4(g, d, c, nullptr, nullptr);
    // Replaces w by its reciprocal: 0.5 becomes 2. Values up to 0.00001, among them the 0 of a
    // missing parameter, take a fixed large factor instead, which avoids a division by zero.
    d[3] = d[3] > 0.00001f ? 1.0f / d[3] : 33.333336f;
}

void TileParam(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // x, y and z are stored in 256ths: 256 becomes 1 and 64 becomes 0.25. w passes through
    // unscaled.
    F4(g, d, c, nullptr, nullptr);
    if (c.material)
        for (int i = 0; i < 3; ++i)
            d[i] *= 1.0f / 256.0f;
}
void ScaleParam(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // As for the tile parameter, but z is left unscaled along with w; only x and y are in 256ths.
    F4(g, d, c, nullptr, nullptr);
    if (c.material)
        for (int i = 0; i < 2; ++i)
            d[i] *= 1.0f / 256.0f;
}

// Several registers, one four-float material parameter each.
void F4Registers(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t* count, int n) {
    // Register i takes parameter i, so n may not exceed the three names a generator holds. A
    // missing parameter leaves its own register at zero and does not shift the following ones. All
    // n registers are written even when the shader declares fewer.
    for (int i = 0; i < n; ++i) {
        Set4(d + 4 * i, 0, 0, 0, 0);
        ReadVector(c.material, g.Param(i), d + 4 * i);
    }
    *count = std::min<uint32_t>(*count, n);
}
void ThreeF4(const G& g, float* d, const Ctx& c, uint32_t* f, uint32_t* count) {
    F4Registers(g, d, c, f, count, 3);
}
void TwoF4(const G& g, float* d, const Ctx& c, uint32_t* f, uint32_t* count) {
    F4Registers(g, d, c, f, count, 2);
}

void LightBeamParams(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // The defaults stand unless the whole vector can be read; a material cannot override single
    // components.
    Set4(d, 0.4f, 0.01f, 10.0f, 0.0f);
    ReadVector(c.material, g.Param(), d);
}
void LightBeamColor(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // The colour is the material's emissive one. The warm default applies only to a draw with no
    // material; a material with a black emissive colour stays black.
    if (c.material)
        MaterialEmissive(g, d, c, nullptr, nullptr);
    else
        Set4(d, 1.0f, 0.9f, 0.5f, 1.0f);
}
void LightBeamFade(const G&, float* d, const Ctx&, uint32_t*, uint32_t*) {
    // Relaxed loads are enough, as neither value announces other data that must be visible with
    // it.
    const float a = s_BeamFadeNear.load(std::memory_order_relaxed);
    const float b = s_BeamFadeFar.load(std::memory_order_relaxed);
    // z is the reciprocal of the fade span, so the shader can multiply instead of dividing: 10 and
    // 60 give (10, 60, 0.02, 0). Equal distances give 0 rather than infinity.
    Set4(d, a, b != a ? 1.0f / (b - a) : 0.0f, 0, 0);
}
void DecalSnap(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    Set4(d, 0, 0, 0, 0);
    // The first name wins, and the second is tried only when the first cannot be read. With
    // neither, the zeros written above remain.
    if (!ReadVector(c.material, g.Param(0), d)) ReadVector(c.material, g.Param(1), d);
}

// ---- Instance attachments ------------------------------------------------------------------------------

template <char A, char B, char C, char D>
void FirstFloatOf(const G&, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // The kind is passed as four characters because a string literal cannot be a template
    // argument; it is put back together here with its terminator.
    const char tag[5] = {A, B, C, D, 0};
    const oxGfxAttachment* a = AttachmentOf(c, MemoryOrderFourCC(tag));
    // The payload starts at word 2. An instance without the attachment gives 0, so the blend this
    // value drives is off by default.
    Set4(d, a ? a->Float(2) : 0.0f, 0, 0, 0);
}

void FacialAnim(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    const oxGfxAttachment* a = AttachmentOf(c, Tag("FABP"));
    // Wraps the lookup so that a missing attachment reads as 0 for every index, which leaves both
    // registers zero instead of keeping the previous object's values.
    auto w = [&](uint32_t i) { return a ? a->Float(i) : 0.0f; };
    // Takes every second word from 4 to 14, three to a register, with w unused.
    Set4(d, w(4), w(6), w(8), 0);
    Set4(d + 4, w(10), w(12), w(14), 0);
    *count = std::min(*count, 2u);
}

template <char A, char B, char C, char D>
void Bottle(const G&, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    const char tag[5] = {A, B, C, D, 0};
    const oxGfxAttachment* a = AttachmentOf(c, MemoryOrderFourCC(tag));
    // The four values are words 8 to 11, so at least 12 words are required. A shorter record is
    // rejected as a whole, and the defaults are used rather than a mix of both.
    if (a && a->WordCount() >= 12)
        Set4(d, a->Float(8), a->Float(9), a->Float(10), a->Float(11));
    else
        Set4(d, 0.03f, 0.19f, 0, 0);
}

// Three registers per bone: the first three rows of the transposed bone matrix (16 floats per matrix from
// word 2 of "SKNP"); identity rows without matrices.
void BonePalette(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // Only an instance of this type with a primitive has bones to offer. Otherwise nothing is
    // uploaded, which differs from the identity rows given to a skinned draw whose matrices are
    // missing.
    if (!c.instance || c.instance->Type() != kGfxInstanceType || !c.primitive) {
        *count = 0;
        return;
    }
    const oxGfxAttachment* skin = c.instance->FindAttachment(Tag("SKNP"));
    uint32_t words = 0;
    const uint32_t* palette = skin ? skin->Words(&words) : nullptr;
    // Rounds down to whole bones: 75 registers hold 25 bones, and so do 76 and 77. The primitive's
    // own count limits it further, and its bones array must hold at least that many indices.
    const uint32_t bones = std::min(c.primitive->boneCount, *count / 3);
    for (uint32_t b = 0; b < bones; ++b) {
        Mat44 m = kMat44Identity;
        // The shader's bone b is local to the primitive; bones[b] maps it to the matrix in the
        // skin. Matrix k starts at word 2 + 16k, so index 3 is read from word 50.
        const uint32_t at = 2 + 16 * c.primitive->bones[b];
        // Keeps the copy inside the block. With 34 words there are (34 - 2) / 16 = 2 matrices, so
        // indices 0 and 1 are valid and 2 falls back to identity. The test for more than 2 words
        // prevents the unsigned subtraction from wrapping round.
        if (palette && c.primitive->bones[b] < (words > 2 ? (words - 2) / 16 : 0))
            std::memcpy(&m, palette + at, sizeof(m));
        // All four transposed rows go to a scratch array and only 12 floats are copied. Writing
        // straight to d would spill a fourth row into the next bone, and past the declared
        // registers for the last one.
        float t[16];
        WriteTransposed(t, m);
        std::copy(t, t + 12, d + 12 * b);
    }
    *count = 3 * bones;
}

// ---- Lights and shadows --------------------------------------------------------------------------------

// One register per shadowed light at the light's position; the registers of lights without a shadow,
// and the components a row does not fill, are 0.
template <void (*Write)(float*, const oxGfxShadow&, const Ctx&)>
void PerShadowedLight(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // Clears the registers first, which is what lets the writers below set just some components,
    // or return early, and still leave defined values.
    std::fill(d, d + 4 * std::min(*count, 256u), 0.0f);
    // The context serves at most two lights, so further declared registers keep their zeros. Light
    // i goes to register i even when an earlier light has no shadow, so the shader's light index
    // stays valid.
    const uint32_t lights = std::min(c.LightCount(), *count);
    for (uint32_t i = 0; i < lights; ++i)
        if (const oxGfxShadow* record = ShadowedRecord(c.Light(i))) Write(d + 4 * i, *record, c);
}

void WriteGsm(float* d, const oxGfxShadow& s, const Ctx&) {
    // w carries the PCF value in both cases; the other three components are meaningful only with
    // the option enabled and are 0 otherwise.
    if (s.gsmEnabled)
        Set4(d, s.gsmClamp, s.gsmScale, s.gsmFuzzy, s.PcfValue());
    else
        Set4(d, 0, 0, 0, s.PcfValue());
}
void WritePcf(float* d, const oxGfxShadow& s, const Ctx&) {
    Set4(d, s.PcfValue(), 0, 0, 0);
}
void WriteEyeBias(float* d, const oxGfxShadow& s, const Ctx& c) {
    // Returning here leaves the zeros of the caller's clearing pass. The manager is tested again
    // because the bias depends on its settings and size divisor as well as on the record.
    if (!c.camera || !g_GfxShadowManager) return;
    if (!g_GfxShadowManager->Settings().autoBias) {
        d[0] = d[1] = 0.0f;
        return;
    }
    // Fills x and y from the camera's depth range; z and w stay 0 from the clearing pass.
    s.GetCameraBias(g_GfxShadowManager->Settings(), g_GfxShadowManager->SizeDivisor(), c.camera->nearPlane,
                    c.camera->farPlane, &d[0], &d[1]);
}
void WriteZBiases(float* d, const oxGfxShadow& s, const Ctx&) {
    // Stores the bias and its complement: 0.25 gives (0.25, 0.75). z and w are already 0.
    d[0] = s.depthBias;
    d[1] = 1.0f - s.depthBias;
}
void WriteSlopeScales(float* d, const oxGfxShadow& s, const Ctx&) {
    Set4(d, s.biasExtra, 0, 0, 0);
}
void WriteSizes(float* d, const oxGfxShadow& s, const Ctx&) {
    const float size = static_cast<float>(s.mapSize);
    // A map of size 1024 gives (1/1024, 1/1024, 0, 1024), the first two being one texel in texture
    // coordinates. Size 0 gives a texel of 0 instead of a division by zero.
    const float inverse = size > 0.0f ? 1.0f / size : 0.0f;
    Set4(d, inverse, inverse, 0, size);
}

// Fixed values for constants that depend on nothing in the draw. Each needs four floats, since
// Constant reads V[0] to V[3].
constexpr float kZero4[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr float kDualDepthParams[4] = {0.05f, 0.0f, 0.0f, 0.0f};
constexpr float kZRanges[4] = {1.0f, 0.0f, 0.0f, 0.0f};
constexpr float kEdgeBarrier[4] = {0.8f, 0.1f, 0.0f, 0.0f};
constexpr float kEdgeKernel[4] = {1.0f, 1.0f, 1.0f, 0.0f};
constexpr float kClearColour[4] = {0.0f, 0.5f, 0.5f, 1.0f};

// The array's address is the template argument, so one row function is made per array and the
// generator needs no data of its own.
template <const float* V>
void Constant(const G&, float* d, const Ctx&, uint32_t*, uint32_t*) {
    Set4(d, V[0], V[1], V[2], V[3]);
}

// Clip space to shadow-map texture space.
constexpr Mat44 kClipToTexture = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};

// Without the first light or the camera the matrix is zero rather than read from nothing.
void HaloShadowMatrix(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // A first light that is absent, disabled or casts no shadow uploads nothing, and the registers
    // keep their contents. The zero matrix is for a valid light without a camera.
    const oxGfxShadowLight* light = c.Light(0);
    if (!light || (light->CurrentFlags() & kLightEnabled) == 0 ||
        (light->CurrentFlags() & kLightCastsShadow) == 0) {
        *count = 0;
        return;
    }
    *count = std::min(*count, 4u);
    if (!c.camera) {
        std::fill(d, d + 16, 0.0f);
        return;
    }
    // The flags were checked above, so the plain lookup is enough. A light that has no record yet
    // uses identity in place of its view and projection.
    const oxGfxShadow* record = ShadowOf(light);
    const Mat44 s = record ? Mat44Mul(record->view, record->projection) : kMat44Identity;
    // Row vectors multiply from the left, so the product reads in order: camera space to world,
    // world to the light's clip space, clip to texture. The last step maps clip (-1, 1) to (0, 0)
    // and (1, -1) to (1, 1), flipping y because texture rows run downwards.
    WriteTransposed(d, Mat44Mul(Mat44Mul(c.camera->world, s), kClipToTexture));
}

// The light data these rows read (light world matrices, projection angles and the lights' own packers)
// belongs to the scene lights; until a draw hands them over the rows write zeros.
void PerLightZeros(float* d, uint32_t* count, const Ctx& c, uint32_t perLight) {
    *count = std::min(*count, perLight * c.LightCount());
    // Uses the count already lowered on the line above, so it clears exactly the registers that
    // will be uploaded.
    std::fill(d, d + 4 * *count, 0.0f);
}
// Whole blocks only: a light whose block would pass the registers the shader declares is left out.
void VertexLights(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // Without a light list the row falls back to zeros for the context's shadow lights, six
    // registers each. A null list is therefore different from a list with no lights, which uploads
    // nothing.
    if (!c.drawLights) return PerLightZeros(d, count, c, 6);
    // Six registers, or 24 floats, per light. With 16 declared registers two lights fit and 12
    // registers are uploaded; the remaining four keep their contents.
    const uint32_t lights = std::min(c.drawLightCount, *count / 6);
    for (uint32_t i = 0; i < lights; ++i)
        if (c.drawLights[i]) c.drawLights[i]->GetVertexShaderConstants(c.drawLightsObjectSpace, d + 24 * i);
    *count = 6 * lights;
}
void PixelLights(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    if (!c.drawLights) return PerLightZeros(d, count, c, 4);
    // Four registers, or 16 floats, per light: 10 declared registers hold two lights and 8 are
    // uploaded. The blocks are cleared before the lights write theirs, so a null entry in the list
    // gives a zero block and the following lights keep their places.
    const uint32_t lights = std::min(c.drawLightCount, *count / 4);
    std::fill(d, d + 16 * lights, 0.0f);
    for (uint32_t i = 0; i < lights; ++i)
        if (c.drawLights[i]) c.drawLights[i]->GetPixelShaderConstants(d + 16 * i);
    *count = 4 * lights;
}
// The drawn instance's character-light record: its two slots' blocks, cleared first, each slot's block
// filled while the slot is on.
void CharacterLights(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    *count = std::min(*count, 8u);
    std::fill(d, d + 4 * *count, 0.0f);
    // A missing attachment and one of another class both give null here, as dynamic_cast of a null
    // pointer is null.
    const auto* slots = dynamic_cast<const oxGfxClipPlaneAttachment*>(AttachmentOf(c, Tag("CULP")));
    oxGfxPCDevice* device = oxGfxConstantManager::RenderContext();
    // Leaves with the count still set, so the zeros are uploaded and the previous character's
    // lights do not linger in the registers.
    if (!slots || !device) return;
    Mat44 blocks[2] = {};
    // Built in a local pair of matrices and then copied row by row, because the shader may declare
    // fewer than the eight registers both blocks need. Register 5, for instance, is row 1 of the
    // second block. The rows are copied as they stand, not transposed.
    BuildClipPlanes(*slots, device->GetView(), blocks);
    for (uint32_t i = 0; i < *count; ++i) {
        const Vec4& row = blocks[i / 4].r[i % 4];
        Set4(d + 4 * i, row.x, row.y, row.z, row.w);
    }
}
// The shaft values of the draw's first light when it is a spot light; zeros otherwise.
const oxGfxSpotLight* ShaftLightOf(const Ctx& c) {
    // Looks at the list of dynamic lights, not at the shadow lights that FirstSceneLight uses; the
    // two need not begin with the same light.
    const oxGfxLight* light = c.drawLights && c.drawLightCount > 0 ? c.drawLights[0] : nullptr;
    // The type is checked before the static_cast, which does no check of its own.
    return light && light->Type() == kGfxSpotLightType ? static_cast<const oxGfxSpotLight*>(light) : nullptr;
}
void LightShaftRegisters(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    *count = std::min(*count, 4u);
    std::fill(d, d + 4 * *count, 0.0f);
    if (const oxGfxSpotLight* light = ShaftLightOf(c)) {
        // The light supplies eight floats, that is two registers. They pass through a local array
        // so that a shader declaring one register is not written past its end; registers 2 and 3
        // stay zero.
        float values[8];
        light->GetLightShaftConstants(values);
        std::copy(values, values + 4 * std::min(*count, 2u), d);
    }
}
void LightShaftParams(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    *count = std::min(*count, 1u);
    // Guards the four floats written next: with no register available, d may not be touched.
    if (*count == 0) return;
    std::fill(d, d + 4, 0.0f);
    if (const oxGfxSpotLight* light = ShaftLightOf(c)) light->GetLightShaftParams(d);
}

// The scene light behind the draw's first light; null without one, or for a shadow light that is no scene
// light.
const oxGfxLight* FirstSceneLight(const Ctx& c) {
    // The shadow light refers to its owner through resource, and the type test is what makes the
    // downcast valid. The rows built on this treat null as having no light.
    const oxGfxShadowLight* light = c.Light(0);
    if (!light || !light->resource || !oxGfxIsLightType(light->resource->Type())) return nullptr;
    return static_cast<const oxGfxLight*>(light->resource);
}

// A right-handed perspective projection with a vertical field of view and aspect 1; false for a field of
// view outside (0, pi) or a depth range that is empty or starts behind the eye, which have no projection.
bool LightProjection(float angle, float nearDistance, float farDistance, Mat44& out) {
    // Written as negated comparisons so that a NaN angle or distance is rejected too; the opposite
    // tests would let it through.
    if (!(angle > 0.0f && angle < 3.14159f) || !(nearDistance >= 0.0f) || !(farDistance > nearDistance))
        return false;
    // An angle of pi/2 gives y = 1. The view looks down -z and depth runs from 0 to 1: with
    // distances 1 and 101, depth is -1.01, so z = -1 maps to 0 and z = -101 to 101 / 101 = 1.
    const float y = 1.0f / std::tan(angle * 0.5f);
    const float depth = farDistance / (nearDistance - farDistance);
    out = {{{y, 0, 0, 0}, {0, y, 0, 0}, {0, 0, depth, -1}, {0, 0, nearDistance * depth, 0}}};
    return true;
}

// The texture projection of the first light, seen from the view camera: C x V x P x T, transposed. Zeros
// without a light or a camera, or for a light whose projection is degenerate.
void LightProjectionMatrix(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    *count = std::min(*count, 4u);
    // Clears first, so every early return below uploads zeros rather than an old light's matrix.
    std::fill(d, d + 4 * *count, 0.0f);
    // The tests run left to right, and the light must be known before its fields are read. Fewer
    // than four registers also ends here, since the transposed write fills all 16 floats. The view
    // is the inverse of the light's world matrix; a matrix without an inverse counts as
    // degenerate.
    const oxGfxLight* light = FirstSceneLight(c);
    Mat44 projection, view;
    if (!light || !c.camera || *count < 4 ||
        !LightProjection(light->projectionAngle, light->nearPlane, light->farPlane, projection) ||
        !Mat44Inverse(light->World(), view))
        return;
    WriteTransposed(d, Mat44Mul(Mat44Mul(Mat44Mul(c.camera->world, view), projection), kClipToTexture));
}

// w = 1 for a first light of kind 4 or more (a light without the shadowed variant), else 0.
void ShadowMapSelector(const G&, float* d, const Ctx& c, uint32_t*, uint32_t*) {
    // No light gives 0, the same as a light of kind 0 to 3.
    const oxGfxLight* light = FirstSceneLight(c);
    Set4(d, 0, 0, 0, light && light->GetLightType() >= 4 ? 1.0f : 0.0f);
}

// The plane that bounds the first light: a half-sphere point light's stored plane, or for a spot light the
// plane through the point at its near distance along its axis, facing along the axis. Nothing otherwise.
void HalfOmniPlane(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    const oxGfxLight* light = FirstSceneLight(c);
    // A point light without the half-sphere bit skips the spot branch and reaches the final count
    // of 0, so the registers keep their contents.
    if (light && light->Type() == kGfxPointLightType) {
        const auto* point = static_cast<const oxGfxPointLight*>(light);
        if (point->mode & oxGfxPointLight::kHalfOmni) {
            *count = std::min(*count, 1u);
            Set4(d, point->plane.x, point->plane.y, point->plane.z, point->plane.w);
            return;
        }
    } else if (light && light->Type() == kGfxSpotLightType) {
        const Mat44& world = light->World();
        // Row 2 of the world matrix is the light's axis and row 3 its position.
        const Vec4& axis = world.r[2];
        const Vec4& position = world.r[3];
        const float n = light->nearPlane;
        // The dot product of the axis with the point on the plane. For a light at (0, 0, 5) with
        // axis (0, 0, 1) and near distance 2 the offset is 7 and the plane (0, 0, 1, -7); a point
        // at z = 10 then evaluates to 3, in front of it.
        const float offset = axis.x * (position.x + n * axis.x) + axis.y * (position.y + n * axis.y) +
                             axis.z * (position.z + n * axis.z);
        *count = std::min(*count, 1u);
        Set4(d, axis.x, axis.y, axis.z, -offset);
        return;
    }
    *count = 0;
}

// ---- Post-effect passes --------------------------------------------------------------------------------
// They read the effect being drawn; without one they write nothing unless the table gives a default.

// The blur's tap offsets, one register per tap.
void PostFxBlurOffsetsRow(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // Without an effect, or for one that has no offsets, the register count is 0, nothing is
    // uploaded and values is not read.
    const float* values = nullptr;
    const uint32_t registers = c.effect ? c.effect->PostFxBlurOffsets(&values) : 0;
    *count = std::min(*count, registers);
    if (*count) std::copy(values, values + 4 * *count, d);
}
// The blur's weights, four per register.
void PostFxBlurWeightsRow(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // Weights are counted in floats, so the count is rounded up to registers: 13 weights need 4,
    // and the last three floats stay zero. If the shader declares 2, the copy stops at 8 weights.
    // Both limits are needed, one for the source and one for the destination.
    const float* values = nullptr;
    const uint32_t weights = c.effect ? c.effect->PostFxBlurWeights(&values) : 0;
    *count = std::min(*count, (weights + 3) / 4);
    if (*count == 0) return;
    std::fill(d, d + 4 * *count, 0.0f);
    std::copy(values, values + std::min(weights, 4 * *count), d);
}
void PostFxDownSampleOffsetsRow(const G&, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // Same scheme as the blur offsets: the count is in registers and the source holds four floats
    // for each.
    const float* values = nullptr;
    const uint32_t registers = c.effect ? c.effect->PostFxDownSampleOffsets(&values) : 0;
    *count = std::min(*count, registers);
    if (*count) std::copy(values, values + 4 * *count, d);
}
// One float constant of the effect: its values, zero-padded to a register. False when there is no effect or
// it has no such constant.
bool PostFxConstantValues(const G& g, float* d, const Ctx& c) {
    // Copies at most four elements, so a longer constant is cut to its first register and a
    // shorter one is padded. When it returns false d has not been written, and the caller decides
    // between a default and no upload.
    uint32_t elements = 0;
    const float* values = c.effect ? c.effect->PostFxConstant(g.Param(), &elements) : nullptr;
    if (!values) return false;
    std::fill(d, d + 4, 0.0f);
    std::copy(values, values + std::min(elements, 4u), d);
    return true;
}
void PostFxFogColorRow(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // Unlike the depth-of-field row, this one uploads a default when the effect has no such
    // constant, so a colour left by an earlier pass is replaced.
    if (!PostFxConstantValues(g, d, c)) {
        const float none[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::copy(none, none + 4, d);
    }
    *count = std::min(*count, 1u);
}
void PostFxDofDepthRow(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    *count = PostFxConstantValues(g, d, c) ? std::min(*count, 1u) : 0;
}
// x and y of the blur's "blur_params1".
void PostFxAlphaFixRow(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    // Reads the constant itself instead of using PostFxConstantValues, because z and w must be 0
    // here even when the source has four elements. Components the source lacks become 0.
    uint32_t elements = 0;
    const float* values = c.effect ? c.effect->PostFxConstant(g.Param(), &elements) : nullptr;
    if (!values) {
        *count = 0;
        return;
    }
    d[0] = elements > 0 ? values[0] : 0.0f;
    d[1] = elements > 1 ? values[1] : 0.0f;
    d[2] = d[3] = 0.0f;
    *count = std::min(*count, 1u);
}
// The fog's two ramps from (s0, e0, s1, e1): one falling from 1 at s0 to 0 at e0, one rising from 0 at s1
// to 1 at e1. An end at or before its start is moved just past it, so the span is never zero.
void PostFxFogParamsRow(const G& g, float* d, const Ctx& c, uint32_t*, uint32_t* count) {
    uint32_t elements = 0;
    const float* v = c.effect ? c.effect->PostFxConstant(g.Param(), &elements) : nullptr;
    // All four values are needed, so a shorter constant is treated as absent and gets the default.
    if (!v || elements < 4) {
        const float none[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::copy(none, none + 4, d);
        *count = std::min(*count, 1u);
        return;
    }
    // From 256 on, s + 0.00001 rounds back to s in single precision: the end then goes one step past.
    const auto pastStart = [](float start) {
        // At 256 neighbouring floats are about 0.00003 apart, so adding 0.00001 rounds back to
        // 256. The next float is used instead, which keeps the divisors below from being zero.
        const float end = start + 0.00001f;
        return end > start ? end : std::nextafter(start, std::numeric_limits<float>::infinity());
    };
    const float s0 = v[0], s1 = v[2];
    // An end equal to its start is moved too, which turns the ramp into a near step instead of a
    // division by zero.
    const float e0 = s0 >= v[1] ? pastStart(s0) : v[1];
    const float e1 = s1 >= v[3] ? pastStart(s1) : v[3];
    // Each ramp is a slope and an offset, so the shader evaluates it as one multiply-add. (10, 20,
    // 30, 50) gives (-0.1, 2, 0.05, -1.5): the first is 1 at 10 and 0 at 20, the second 0 at 30
    // and 1 at 50.
    d[0] = -1.0f / (e0 - s0);
    d[1] = e0 / (e0 - s0);
    d[2] = 1.0f / (e1 - s1);
    d[3] = -s1 / (e1 - s1);
    *count = std::min(*count, 1u);
}

// ---- Time and screen -----------------------------------------------------------------------------------

void TimeRow(const G&, float* d, const Ctx&, uint32_t*, uint32_t*) {
    // Plain seconds in x. The value is set once per frame, so the draws of a frame agree on it.
    Set4(d, oxGfxConstantManager::Time(), 0, 0, 0);
}
void TimeAbsSin(const G&, float* d, const Ctx&, uint32_t*, uint32_t*) {
    // Repeats every pi seconds, since the absolute value folds the negative half of the sine
    // upwards.
    Set4(d, std::fabs(std::sin(oxGfxConstantManager::Time())), 0, 0, 0);
}
void TimeFraction(const G&, float* d, const Ctx&, uint32_t*, uint32_t*) {
    // The fraction of the current second: 12.75 gives 0.75. It drops back to 0 at each whole
    // second.
    Set4(d, std::fmod(oxGfxConstantManager::Time(), 1.0f), 0, 0, 0);
}

// Gives the size of the current viewport. An empty one is reported as failure because the callers
// divide by both values; on false, w and h are not set and must not be read.
bool TargetSize(float* w, float* h) {
    oxGfxPCDevice* device = oxGfxConstantManager::RenderContext();
    if (!device || device->CurrentViewport().width == 0 || device->CurrentViewport().height == 0)
        return false;
    *w = static_cast<float>(device->CurrentViewport().width);
    *h = static_cast<float>(device->CurrentViewport().height);
    return true;
}

void Pos2DShift(const G&, float* d, const Ctx&, uint32_t*, uint32_t* count) {
    float w, h;
    if (!TargetSize(&w, &h)) {
        *count = 0;
        return;
    }
    // Half the extent plus half a texel: a width of 1280 gives 0.5 + 0.5 / 1280 = 0.500390625.
    Set4(d, 0.5f + 0.5f / w, 0.5f + 0.5f / h, 0, 0);  // z and w carry nothing
}
void ScreenOffset(const G&, float* d, const Ctx&, uint32_t*, uint32_t* count) {
    float w, h;
    if (!TargetSize(&w, &h)) {
        *count = 0;
        return;
    }
    // The same centre and shift as above, with the half-texel size itself added in z and w.
    Set4(d, 0.5f + 0.5f / w, 0.5f + 0.5f / h, 0.5f / w, 0.5f / h);
}
void SmoothEdgeUV(const G&, float* d, const Ctx&, uint32_t*, uint32_t* count) {
    float w, h;
    if (!TargetSize(&w, &h)) {
        *count = 0;
        return;
    }
    // One texel in texture coordinates. Each register holds two opposite neighbour offsets, one in
    // xy and one in zw: first the two diagonals, then the horizontal pair, then the vertical pair.
    const float a = 1.0f / w, b = 1.0f / h;
    Set4(d, -a, -b, a, b);
    Set4(d + 4, a, -b, -a, b);
    Set4(d + 8, -a, 0, a, 0);
    Set4(d + 12, 0, -b, 0, b);
    *count = std::min(*count, 4u);
}
void PosCoeff(const G&, float* d, const Ctx&, uint32_t*, uint32_t* count) {
    oxGfxPCDevice* device = oxGfxConstantManager::RenderContext();
    if (!device) {
        *count = 0;
        return;
    }
    // Divides the projection's w factor for z by its x and y scales, which lets a shader rebuild a
    // view-space position from screen coordinates and depth. A zero scale, as in a projection not
    // yet set, gives 0 instead of infinity.
    const Mat44& p = device->GetProjection();
    Set4(d, p.r[0].x != 0 ? p.r[2].w / p.r[0].x : 0.0f, p.r[1].y != 0 ? p.r[2].w / p.r[1].y : 0.0f, 0, 0);
}

// ---- Textures ------------------------------------------------------------------------------------------

class oxGfxPassTextureGenerator final : public oxGfxTextureGenerator {
  public:
    oxGfxPassTextureGenerator() : oxGfxTextureGenerator(MemoryOrderFourCC("PMTG")) {}
    void GetTexture(oxGfxHashcode, const Ctx& c, compat::gfx::IBaseTexture*& texture,
                    uint32_t& word) override {
        // Hashed once, on first use. The lookup uses this name and ignores the sampler's own, so
        // every sampler served by this class falls back to the same material texture.
        static const oxGfxHashcode mrt0 = oxGfxHashcode::FromString("MRT0");
        // The texture of the current pass wins over the material's and comes with the fixed
        // clamped word.
        if (c.passTexture) {
            texture = c.passTexture;
            word = kGfxPassTextureWord;
            return;
        }
        // Returning here leaves the null texture and the word the caller passed in, which
        // EvaluateGeneratedSamplers turns into its default texture.
        if (!c.material) return;
        oxGfxTextureMap::Node* n = c.material->textures.Find(mrt0);
        if (n == oxGfxTextureMap::End()) return;
        // An entry may exist without a texture; its sampler word is still used then.
        texture = n->value.texture ? n->value.texture->DeviceTexture() : nullptr;
        word = n->value.samplerWord;
    }
};

class oxGfxNoTextureGenerator final : public oxGfxTextureGenerator {
  public:
    oxGfxNoTextureGenerator() : oxGfxTextureGenerator(MemoryOrderFourCC("SMTG")) {}
    // Leaves the null texture and the word as received. Registering it still matters, because a
    // name with a texture generator is not looked up among the material's textures.
    void GetTexture(oxGfxHashcode, const Ctx&, compat::gfx::IBaseTexture*&, uint32_t&) override {}
};

class oxGfxShadowMapTextureGenerator final : public oxGfxTextureGenerator {
  public:
    oxGfxShadowMapTextureGenerator() : oxGfxTextureGenerator(MemoryOrderFourCC("SATG")) {}
    static uint32_t WordForFormat(uint32_t format) {
        return format >= 17 && format <= 21 ? 0x12412u : 0x12409u;
    }
    void GetTexture(oxGfxHashcode, const Ctx& c, compat::gfx::IBaseTexture*& texture,
                    uint32_t& word) override {
        // Set before the record is looked up, so the sampler state is right even when there is no
        // map to bind. Without a manager format 0 is assumed, which gives the point-filtered word.
        word = oxGfxShadowMapSamplerWord(g_GfxShadowManager ? g_GfxShadowManager->MapFormat() : 0);
        // Uses the lookup that ignores the flags, so the map of a disabled light is still bound;
        // the constant rows above are the ones that turn the shadow off.
        const oxGfxShadow* record = ShadowOf(c.Light(0));
        if (record && record->map)
            texture = reinterpret_cast<compat::gfx::IBaseTexture*>(record->map->texture);
    }
};

class oxGfxProjectedMapGenerator final : public oxGfxTextureGenerator {
  public:
    oxGfxProjectedMapGenerator() : oxGfxTextureGenerator(MemoryOrderFourCC("SATG")) {}
    // The projected texture of the first light, when it has one.
    void GetTexture(oxGfxHashcode, const Ctx& c, compat::gfx::IBaseTexture*& texture,
                    uint32_t& word) override {
        // The word applies whether or not a projected texture is found; without one, texture
        // remains null.
        word = 0xF881B612u;
        const oxGfxLight* light = FirstSceneLight(c);
        if (light && light->projectedTexture) texture = light->projectedTexture->DeviceTexture();
    }
};

class oxGfxFrameBufferGenerator final : public oxGfxTextureGenerator {
  public:
    // Init replaces the empty-binding word before the generator can be used.
    oxGfxFrameBufferGenerator() : oxGfxTextureGenerator(MemoryOrderFourCC("FBTG")) { Init(); }
    void Init() override { word_ = kGfxPassTextureWord; }
    void GetTexture(oxGfxHashcode, const Ctx&, compat::gfx::IBaseTexture*& texture, uint32_t& word) override {
        // The acquire load pairs with a release store of the pointer, making what was written to
        // the texture before that store visible here. Null means that no frame buffer has been
        // set.
        texture = s_FrameBuffer.load(std::memory_order_acquire);
        word = word_;
    }
    // Static, so it belongs to the class and can be set without finding the generator in the
    // manager. The generator reads the pointer and takes no reference to it.
    static inline std::atomic<compat::gfx::IBaseTexture*> s_FrameBuffer{nullptr};

  private:
    uint32_t word_ = kGfxEmptyBindingWord;
};

// One table entry: the shader constant's name, the generator's tag, the row function and the
// material parameters it reads. The parameter names need not match the constant's: "gEnvMapParam"
// reads "EnvParam".
struct Row {
    const char* name;
    // A reference to an array of five chars makes the compiler reject a tag that is not four
    // characters long.
    const char (&tag)[5];
    G::Fn fn;
    const char* p0 = nullptr;
    const char* p1 = nullptr;
    const char* p2 = nullptr;
};

}  // namespace

void oxGfxConstantManager::SetLightBeamFade(float nearDistance, float farDistance) {
    // Takes effect at the next draw whose shader has the beam fade constant, as the row reads the
    // values each time it runs.
    s_BeamFadeNear.store(nearDistance, std::memory_order_relaxed);
    s_BeamFadeFar.store(farDistance, std::memory_order_relaxed);
}

void oxGfxRegisterNamedParameters(oxGfxConstantManager& manager) {
    // Names must be unique, since a second registration under the same hash deletes the first
    // generator. Tags may repeat: "matW" and "g_mWorld" share one, and lookup goes by name. To add
    // a constant, give it a row here and list the material parameters in the order its function
    // asks for them.
    static const Row kRows[] = {
        {"matW", "CWRL", &MatrixRow<World>},
        {"matWVP", "CWVP", &MatrixRow<WorldViewProjection>},
        {"matV", "CVEW", &MatrixRow<View>},
        {"matP", "CPRJ", &MatrixRow<Projection>},
        {"g_mWorld", "CWRL", &MatrixRow<World>},
        {"g_mView", "CVEW", &MatrixRow<View>},
        {"g_mProjection", "CPRJ", &MatrixRow<Projection>},
        {"g_mWorldView", "CWLV", &MatrixRow<WorldView>},
        {"g_mViewProj", "CVPJ", &MatrixRow<ViewProjection>},
        {"g_mWorldViewProjection", "CWVP", &MatrixRow<WorldViewProjection>},
        {"g_mInverseWorld", "CIWL", &MatrixRow<InverseWorld>},
        {"g_mWorldViewForNormals", "CWVN", &WorldViewForNormals},
        {"g_mInverseView", "CIVW", &MatrixRow<InverseView>},
        {"g_mInverseProjection", "CIPJ", &MatrixRow<InverseProjection>},
        {"g_mInverseWorldView", "CIWV", &MatrixRow<InverseWorldView>},
        {"g_mInverseViewProj", "CIVP", &MatrixRow<InverseViewProjection>},
        {"g_mWorldViewProj", "CIWP", &MatrixRow<InverseWorldViewProjection>},
        {"gInstanceParameters", "CISP", &InstanceParameters},
        {"gMaterialParamPS", "CMTP", &MaterialParams, "gMaterialParamPS"},
        {"gEnvMapParam", "CMEP", &F4, "EnvParam"},
        {"g_VSWorldMatrixArray", "CSKN", &BonePalette},
        {"gPSShadowmapDualDepthParams", "CSDD", &Constant<kDualDepthParams>},
        {"gPSShadowmapGSMParams", "CSHG", &PerShadowedLight<WriteGsm>},
        {"gPSShadowmapPCFParams", "CPCF", &PerShadowedLight<WritePcf>},
        {"gPSShadowEyeBias", "CSBE", &PerShadowedLight<WriteEyeBias>},
        {"gPSShadowZBiases", "CSBI", &PerShadowedLight<WriteZBiases>},
        {"gPSShadowZSlopeScales", "CSBS", &PerShadowedLight<WriteSlopeScales>},
        {"gVSShadowmapZRanges", "CSHR", &Constant<kZRanges>},
        {"gPSShadowmapZRanges", "CSHR", &Constant<kZRanges>},
        {"gPSShadowSizes", "CSSZ", &PerShadowedLight<WriteSizes>},
        {"gPSHaloShadowMapMatrix", "CSHM", &HaloShadowMatrix},
        {"g_Time", "CTIM", &TimeRow},
        {"g_TimePrecis", "CTIM", &TimeRow},
        {"g_TimeAbsSin", "CTAS", &TimeAbsSin},
        {"g_Time0_1", "CT01", &TimeFraction},
        {"gPSScale0", "PTS0", &F4, "gPSScale0"},
        {"gPSScale1", "PTS1", &F4, "gPSScale1"},
        {"gPSBias0", "PTB0", &F4, "gPSBias0"},
        {"gPSBias1", "PTB1", &F4, "gPSBias1"},
        {"g_vPos2DShift", "SSCG", &Pos2DShift},
        {"g_DepthAlpha", "CMDA", &F1<&kZero>, "AlphaCoef"},
        {"g_DepthGain", "CMDG", &F1<&kZero>, "DepthCoef"},
        {"g_ScreenOffsetPS", "CMSO", &ScreenOffset},
        {"g_DecalXY", "CMDX", &F2, "DecalXY"},
        {"g_DecalSpeed", "CMDS", &F1<&kZero>, "g_DecalSpeed"},
        {"g_DistanceMax", "CMDM", &F1<&kLargest>, "DistanceMax"},
        {"g_EmberValue", "CMEV", &F1<&kZero>, "emberValue"},
        {"Scroll1", "CMW1", &F4, "Scroll1"},
        {"Scroll2", "CMW2", &F4, "Scroll2"},
        {"Scroll3", "CMW3", &F4, "Scroll3"},
        {"WavesCoef", "CWCE", &F1<&kZero>, "WavesCoef"},
        {"WaterColor", "CWCO", &F4, "WaterColor"},
        {"TransparencyFactor", "CWTR", &TransparencyFactor, "TransparencyFactor"},
        {"g_MaterialModulateDiffuse", "CDMD", &MaterialDiffuse},
        {"gPSOffset", "PYOF", &Constant<kZero4>},
        {"gMaterialEmissive", "MEMI", &MaterialEmissive},
        {"HeightmapSpecularFactor", "CHSF", &ThreeF4, "SpecularFactorExp1", "SpecularFactorExp2",
         "SpecularFactorExp3"},
        {"gPSPosCoeff", "PCCG", &PosCoeff},
        {"SmoothEdgeBarrierParam", "SEBP", &Constant<kEdgeBarrier>},
        {"SmoothingEdgeWeightKernelParam", "SEWK", &Constant<kEdgeKernel>},
        {"SmoothEdgeUVParam", "SEUV", &SmoothEdgeUV},
        {"ClearColor", "DCCG", &Constant<kClearColour>},
        {"TileParam", "CHTP", &TileParam, "TileParam"},
        {"ScaleParam", "CHTP", &ScaleParam, "ScaleParam"},
        {"g_LERP_VALUE", "CMCD", &FirstFloatOf<'C', 'D', 'B', 'P'>},
        {"gCoefBlendValueWindowsDrops", "WBCG", &FirstFloatOf<'W', 'B', 'P', 'P'>},
        {"FacialAnimCoeff", "CFAN", &FacialAnim},
        {"g_Normal2UVScale", "CUS2", &F2, "Normal2UVScale"},
        {"g_Normal3UVScale", "CUS3", &F2, "Normal3UVScale"},
        {"g_Normal2UVTranslation", "CUT2", &F2, "Normal2UVTranslation"},
        {"g_Normal3UVTranslation", "CUT3", &F2, "Normal3UVTranslation"},
        {"g_FlakeUVScale", "CDFS", &F3, "FlakeUVScale"},
        {"g_BurnUVScale", "CDBS", &F3, "BurnUVScale"},
        {"g_NormalUVTransform", "UVNT", &TwoF4, "Normal2UVTransform", "Normal3UVTransform"},
        {"LightBeamParams", "LBPC", &LightBeamParams, "LightBeamParams"},
        {"LightBeamColor", "LBCC", &LightBeamColor},
        {"LightBeamFadeParams", "LBFC", &LightBeamFade},
        {"gVSLights", "VLCG", &VertexLights},
        {"gPSLights", "PLCG", &PixelLights},
        {"gPSLightsCharacter", "CLCG", &CharacterLights},
        {"gProjMatrix", "PMCG", &LightProjectionMatrix},
        {"BloodParams", "BPCG", &F4, "BloodParams"},
        {"SSSColor", "SSSG", &F4, "SSSColor"},
        {"HairBaseColor", "HBCG", &F4, "HairBaseColor"},
        {"HairSpecularColor1", "SC1G", &F4, "HairSpecularColor1"},
        {"HairSpecularColor2", "SC2G", &F4, "HairSpecularColor2"},
        {"HairSpecularValues", "SVCG", &F4, "HairSpecularValues"},
        {"nbVertices", "NBCG", &F4, "NbVerticesParam"},
        {"g_BottleProperties", "MBWG", &Bottle<'M', 'B', 'O', 'P'>},
        {"g_BottleConeProperties", "MBCG", &Bottle<'M', 'B', 'C', 'P'>},
        {"gDecalSnapParams", "DEDS", &DecalSnap, "DecalSnapParams", "HIDDEN_DecalSnapParams"},
        {"gLaserBeamFocus", "LABF", &F1<&kOne>, "BeamFocus"},
        {"gLaserNoise0UVTranslate", "LAT0", &F2, "Noise0UVTranslation"},
        {"gLaserNoise0UVScale", "LAS0", &F2, "Noise0UVScale"},
        {"gLaserNoise1UVTranslate", "LAT1", &F2, "Noise1UVTranslation"},
        {"gLaserNoise1UVScale", "LAS1", &F2, "Noise1UVScale"},
        {"ShadowMapSelector", "SMSE", &ShadowMapSelector},
        {"r_PostFxBlurUVOffsets", "BOCG", &PostFxBlurOffsetsRow},
        {"HalfOmniPlaneEquation", "HOPE", &HalfOmniPlane},
        {"FogColor", "FCCG", &PostFxFogColorRow, "FogColor"},
        {"FogParams", "FPCG", &PostFxFogParamsRow, "FogParams"},
        {"gPSLightShaft", "SLCG", &LightShaftRegisters},
        {"g_vLightShaftParamVS", "SPCG", &LightShaftParams},
        {"g_vLightShaftParamPS", "SPCG", &LightShaftParams},
        {"DofDepthParams", "DDCG", &PostFxDofDepthRow, "dof_params_depth"},
        {"r_PostFxBlurOffsets", "BOCG", &PostFxBlurOffsetsRow},
        {"r_PostFxBlurWeigths", "BWCG", &PostFxBlurWeightsRow},
        {"r_PostFxDownSampleOffsets", "DSCG", &PostFxDownSampleOffsetsRow},
        {"r_PostFxAlphaFixFactor", "AFCG", &PostFxAlphaFixRow, "blur_params1"},
        {"BonesUVOffset", "SMSE", &Constant<kZero4>},
        {"gMatParams", "MPCG", &MatParams},
    };
    // The manager takes ownership of every generator made here, so none is kept or deleted in this
    // function.
    for (const Row& row : kRows)
        manager.RegisterConstantGenerator(oxGfxHashcode::FromString(row.name),
                                          new G(MemoryOrderFourCC(row.tag), row.fn, row.p0, row.p1, row.p2));
    // Two separate objects of the same class, because the manager owns what it registers:
    // replacing the generator of one name deletes it, and a shared object would then be left
    // dangling under the other.
    manager.RegisterTextureGenerator(oxGfxHashcode::FromString("MRT0"), new oxGfxPassTextureGenerator);
    manager.RegisterTextureGenerator(oxGfxHashcode::FromString("FakeReflectionZMap"),
                                     new oxGfxPassTextureGenerator);
    manager.RegisterTextureGenerator(oxGfxHashcode::FromString("skinMtx"), new oxGfxNoTextureGenerator);
    manager.RegisterTextureGenerator(oxGfxHashcode::FromString("ShadowMap0"),
                                     new oxGfxShadowMapTextureGenerator);
    manager.RegisterTextureGenerator(oxGfxHashcode::FromString("ProjectedMap0"),
                                     new oxGfxProjectedMapGenerator);
    manager.RegisterTextureGenerator(oxGfxHashcode::FromString("FrameBuffer"), new oxGfxFrameBufferGenerator);
}
