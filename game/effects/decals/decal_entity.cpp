// Entity decals, and the geometry every decal shares: corners, growth, the carrier's frame and the
// 48-byte vertices of its quad.
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_store.h"
#include "game/effects/decals/decal_world.h"
#include "game/resources/ref_lists.h"

namespace {

// A growth is made only when the new extent stays positive and under a non-negative max.
bool GrowthAllowed(float value, float max) {
    // A negative max means no upper limit. Both comparisons are strict, so an extent that would
    // land exactly on max or on 0 is refused, and so is a NaN.
    return (max < 0.0f || value < max) && value > 0.0f;
}

}  // namespace

// ---- CDecalEntity ---------------------------------------------------------------------------------------

const SplashDecalContact* CDecalEntity::ContactRow(int32_t contact) const {
    // The lookup takes the first row of the contact type, else the last row of type 0, else null,
    // so the three time getters below must cope with a null row.
    return FindSplashContactRow(config, contact);
}

// Without a row all three times are 0 rather than an error.
float CDecalEntity::GetLifeTime(int32_t contact) const {
    const SplashDecalContact* row = ContactRow(contact);
    return row ? row->durationTime : 0.0f;
}

float CDecalEntity::GetFadeTime(int32_t contact) const {
    const SplashDecalContact* row = ContactRow(contact);
    return row ? row->alphaDuration : 0.0f;
}

float CDecalEntity::GetShrinkTime(int32_t contact) const {
    const SplashDecalContact* row = ContactRow(contact);
    return row ? row->strechDuration : 0.0f;
}

// Rebuilds the quad from the placement and the current extents, in the carrier's frame; GetCorner
// applies carrierMatrix when read. With widths 0.2 back and 0.4 front and length 1, c0 lies at P -
// 0.5 X + 0.1 Z and c3 at P + 0.5 X - 0.2 Z.
void CDecalEntity::UpdateCorners(bool flag) {
    ZORVA_ASSERT_MAIN_THREAD();
    (void)flag;
    const float a = backWidth * 0.5f, b = frontWidth * 0.5f, h = GetLength() * 0.5f;
    const Vec4& x = placement.r[0];
    const Vec4& z = placement.r[2];
    const Vec4& p = placement.r[3];
    const Vec4 back = DecalMadd(p, x, -h), front = DecalMadd(p, x, h);
    corners[0] = DecalMadd(back, z, a);
    corners[1] = DecalMadd(back, z, -a);
    corners[2] = DecalMadd(front, z, b);
    corners[3] = DecalMadd(front, z, -b);
    // The axes are stored together with the corners, so that the normals and length axes read by
    // EmitQuadUV match the quad just built.
    StoreLocalFrame();
}

void CDecalEntity::StoreLocalFrame() {
    localFrame[0] = placement.r[0];
    // The order changes here: placement rows run X, Y, Z but localFrame holds X, Z, Y.
    // GetWidthAxis therefore reads entry 1 and GetNormal entry 2.
    localFrame[1] = placement.r[2];
    localFrame[2] = placement.r[1];
}

// Moves the two back corners apart by half of delta each, so the centre line stays put: growing
// 0.2 by 0.1 shifts each corner 0.05 along Z. A refused growth changes neither the width nor the
// corners.
bool CDecalEntity::GrowBackWidth(float delta, float max) {
    const float w = backWidth + delta;
    if (!GrowthAllowed(w, max)) return false;
    backWidth = w;
    corners[0] = DecalMadd(corners[0], placement.r[2], delta * 0.5f);
    corners[1] = DecalMadd(corners[1], placement.r[2], delta * -0.5f);
    return true;
}

bool CDecalEntity::GrowFrontWidth(float delta, float max) {
    const float w = frontWidth + delta;
    if (!GrowthAllowed(w, max)) return false;
    frontWidth = w;
    corners[2] = DecalMadd(corners[2], placement.r[2], delta * 0.5f);
    corners[3] = DecalMadd(corners[3], placement.r[2], delta * -0.5f);
    return true;
}

// Back and front edges each move by half of delta, which keeps the placement's position at the
// middle of the quad.
bool CDecalEntity::GrowLength(float delta, float max) {
    const float l = length + delta;
    if (!GrowthAllowed(l, max)) return false;
    length = l;
    const Vec4& x = placement.r[0];
    corners[0] = DecalMadd(corners[0], x, delta * -0.5f);
    corners[1] = DecalMadd(corners[1], x, delta * -0.5f);
    corners[2] = DecalMadd(corners[2], x, delta * 0.5f);
    corners[3] = DecalMadd(corners[3], x, delta * 0.5f);
    return true;
}

// Only shrinks: each extent is passed as its own max, so a positive ratio is refused and changes
// nothing. A ratio of -0.25 takes a width of 0.2 to 0.15, and one of -1 or below is refused
// because nothing would remain.
void CDecalEntity::Scale(float numerator, float denominator) {
    const float f = numerator / denominator;
    GrowBackWidth(backWidth * f, backWidth);
    GrowFrontWidth(frontWidth * f, frontWidth);
    GrowLength(length * f, length);
}

void CDecalEntity::Update(float now, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    CDecal::Update(now, dt);
    // Runs after the common life step so that the corners are rebuilt from the extents that step
    // leaves. When the carrier's matrix can't be read, the corners and the last matrix stay as
    // they are.
    if (RefreshCarrierMatrix()) UpdateCorners(true);
}

bool CDecalEntity::RefreshCarrierMatrix() {
    // A carrier struck away from any bone (an actor's single body: a board, a crate) carries the decal by
    // its own frame; left out, the decal would hang where it was made while the carrier moves away.
    if (!carrier) return false;
    // Read into a local first, so a failed read can't disturb the last good carrierMatrix, which
    // the corner and axis getters go on using.
    Mat44 m;
    if (!DecalWorld().CarrierMatrix(carrier, bone, m)) return false;
    carrierMatrix = m;
    return true;
}

// An entity decal is one flat frame, so both ends give the same axis and the end index is ignored
// here and in the two getters below.
void CDecalEntity::GetLengthAxis(int32_t end, Vec4& out) const {
    (void)end;
    out = Vec4MulMat44(localFrame[0], carrierMatrix);
}

void CDecalEntity::GetNormal(int32_t end, Vec4& out) const {
    (void)end;
    out = Vec4MulMat44(localFrame[2], carrierMatrix);
}

void CDecalEntity::GetWidthAxis(int32_t end, Vec4& out) const {
    (void)end;
    out = Vec4MulMat44(localFrame[1], carrierMatrix);
}

void CDecalEntity::GetCorner(int32_t index, Vec4& out) const {
    if (index >= 0 && index < 4) out = Vec4MulMat44(corners[index], carrierMatrix);
}

// Reads four floats, so the array must hold t as well as the three extents. Only the extents
// change; the corners follow at the next UpdateCorners.
void CDecalEntity::ApplyOverrides(const float* sizes) {
    if (!sizes) return;
    if (sizes[0] >= 0.0f) backWidth = sizes[0];
    if (sizes[1] >= 0.0f) frontWidth = sizes[1];
    if (sizes[2] >= 0.0f) SetLength(sizes[2]);
    const float t = sizes[3];
    // A t of 0 or more replaces the three explicit sizes just set, but only on a decal with a
    // variant. With SizeMin 0.2 and SizeMax 0.6, a t of 0.25 gives 0.3; from 1 upwards the result
    // is SizeMax.
    if (!variant || t < 0.0f) return;
    float size = variant->sizeMax;
    if (t == 0.0f)
        size = variant->sizeMin;
    else if (t < 1.0f && variant->sizeMin != variant->sizeMax)
        size = variant->sizeMin + (variant->sizeMax - variant->sizeMin) * t;
    backWidth = frontWidth = size;
    SetLength(size);
}

bool CDecalEntity::Erode(float amount) {
    // The max of -1 switches the upper limit off. The chain stops at the first refusal, so the
    // widths may already be smaller when the length fails; the decal is then removed anyway. An
    // amount of 0.05 on a length of 0.04 ends it.
    if (GrowBackWidth(-amount, -1.0f) && GrowFrontWidth(-amount, -1.0f) && GrowLength(-amount, -1.0f))
        return true;
    // A decal held by a store has to leave through the store; one without a store releases itself.
    // After false the caller must not go on using the decal.
    if (store)
        store->Remove(this);
    else
        Release();
    return false;
}

void CDecalEntity::Release() {
    CDecal::Release();
    if (livePrevious) livePrevious->liveNext = liveNext;
    if (liveNext) liveNext->livePrevious = livePrevious;
    // Clearing its own links keeps a reused object, or a second release, from rewriting the
    // neighbours.
    liveNext = livePrevious = nullptr;
}

// The list links and the store are not copied here, since they describe this object's own place.
// Nor is localFrame, which UpdateCorners derives from the placement.
void CDecalEntity::CopyFrom(CDecalEntity& source) {
    CopyBase(source);
    config = source.config;
    variant = source.variant;
    for (int32_t i = 0; i < 4; ++i) {
        u[i] = source.u[i];
        v[i] = source.v[i];
    }
    SetLength(source.GetLength());
    carrierMatrix = source.carrierMatrix;
    owner = source.owner;
}

bool CDecalEntity::IsOwnedBy(const CResourceBank* bank) const {
    if (!surfaceObject) return false;
    const CResourceBank* owner = DecalWorld().SurfaceOwner(surfaceObject);
    // The owner is tested for null first, so a surface without an owner doesn't match a null bank.
    return owner && owner == bank;
}

bool CDecalEntity::InitFromVariant(const SplashMaterialEntry* entry) {
    // Cleared first because decals are reused: a failed set-up must not leave the material of an
    // earlier life.
    material = nullptr;
    if (!entry) return false;
    backWidth = frontWidth = entry->width;
    SetLength(entry->length);
    // A material drawn at random from the entry's material group.
    if (const RefGroup* group = entry->splashMaterial.Group(kRefKindMaterial); group && group->count > 0) {
        auto* object = static_cast<oxGfxResource*>(group->items[RandomDecalIndex(group->count)].object);
        // The type check guards the downcast. There is a single draw, so an item that isn't a
        // material makes the whole set-up fail, with the sizes and variant already set.
        if (object && object->IsA(oxGfxMaterial::kType)) material = static_cast<oxGfxMaterial*>(object);
    }
    variant = entry;
    if (!material) return false;
    CDecalWorld& world = DecalWorld();
    world.SetMaterialOption(material, DecalOptionKey(), 1);
    world.SetMaterialOption(material, UseDecalProjectionKey(), 1);
    return true;
}

// ---- Vertices -------------------------------------------------------------------------------------------

void WriteDecalVertex(uint8_t* out, const Vec4& position, float u, float v, float zBias, uint32_t colour,
                      const Vec4& normal, const Vec4& lengthAxis) {
    // Seven floats fill bytes 0-27, the colour 28-31 and eight half floats 32-47, which adds up to
    // kDecalVertexStride.
    const float head[7] = {position.x, position.y, position.z, u, v, zBias, 0.5f};
    std::memcpy(out, head, sizeof(head));
    // Red and blue change places: the bytes in memory are the colour's bits 16-23, 8-15, 0-7, 24-31.
    const uint32_t swapped = (colour & 0xFF00FF00u) | (colour >> 16 & 0xFFu) | (colour & 0xFFu) << 16;
    // For example, 0x80112233 becomes 0x80332211.
    std::memcpy(out + 28, &swapped, 4);
    const uint16_t halves[8] = {FloatToHalfFast(normal.x),     FloatToHalfFast(normal.y),
                                FloatToHalfFast(normal.z),     FloatToHalfFast(1.0f),
                                FloatToHalfFast(lengthAxis.x), FloatToHalfFast(lengthAxis.y),
                                FloatToHalfFast(lengthAxis.z), FloatToHalfFast(1.0f)};
    std::memcpy(out + 32, halves, sizeof(halves));
}

bool EmitQuadUV(CDecal& decal, CGenericDisplayList& writer, const float uv[8]) {
    // 16-bit indices from the strip's first vertex: a quad whose join would number past 65535 is dropped.
    const uint32_t first = writer.VertexCount();
    // The join index is first + 4, so the last start that passes is 65531.
    if (first + 4 > 0xFFFFu) return false;
    // Four indices and the pair that joins the next quad, reserved before the vertices so that no vertex
    // lies in the frame without its index; a quad that finds no room is dropped whole.
    uint16_t* indices = writer.ReserveIndices(6);
    if (!indices) return false;
    auto* vertices = static_cast<uint8_t*>(writer.ReserveVertices(4, kDecalVertexStride));
    if (!vertices) {
        // Hands back the 12 bytes just reserved, else the index data would keep a gap that no quad
        // fills. CountIndices hasn't run yet, so the count needs no correction.
        writer.Manager().EditFrame().indexBytesUsed -= 6 * uint32_t(sizeof(uint16_t));
        return false;
    }
    static constexpr int32_t kOrder[4] = {1, 0, 3, 2};
    for (int32_t i = 0; i < 4; ++i) {
        // The first two vertices are back corners and take end 0, the last two are front corners
        // and take end 1. Texture coordinates are looked up by corner number, not by writing
        // order.
        const int32_t c = kOrder[i], end = i < 2 ? 0 : 1;
        Vec4 corner, normal, axis;
        decal.GetCorner(c, corner);
        decal.GetNormal(end, normal);
        decal.GetLengthAxis(end, axis);
        WriteDecalVertex(vertices + i * kDecalVertexStride, corner, uv[c], uv[4 + c], decal.zBias,
                         decal.colour, normal, axis);
    }
    // For first = 8 this writes 8, 9, 10, 11, 11, 12. The next quad starts at 12, so the repeated
    // 11 and 12 give only zero-area triangles between the two, and six indices per quad, an even
    // number, keep the winding the same.
    const uint16_t numbers[6] = {uint16_t(first),     uint16_t(first + 1), uint16_t(first + 2),
                                 uint16_t(first + 3), uint16_t(first + 3), uint16_t(first + 4)};
    std::memcpy(indices, numbers, sizeof(numbers));
    writer.CountIndices(6);
    return true;
}

bool EmitQuad(CDecal& decal, CGenericDisplayList& writer) {
    // Entries 0-3 are u and 4-7 are v, both by corner number, as EmitQuadUV reads them.
    const float uv[8] = {decal.u[0], decal.u[1], decal.u[2], decal.u[3],
                         decal.v[0], decal.v[1], decal.v[2], decal.v[3]};
    return EmitQuadUV(decal, writer, uv);
}

uint32_t CloseStrip(CGenericDisplayList& writer) {
    // The stride must equal the one the vertices were reserved with in EmitQuadUV.
    return writer.SubmitStrip(kDecalVertexStride);
}
