/*
 * Keeps a list of raw `CFissure` pointers and turns the open trail pieces of each listed fissure
 * into flat strips. `DrawFissureBodies` binds a fissure's material, then hands its pieces to
 * `DrawPiece`, which submits one strip per piece, two vertices per bone. Fill and bone matrices
 * are read anew on every draw, so nothing is cached here. The list owns nothing: a fissure must be
 * removed before it is destroyed.
 */
#include "game/creatures/fissure/fissure_draw.h"

#include <algorithm>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/render/core/displaylists/batch.h"
#include "game/creatures/fissure/fissure.h"
#include "game/creatures/fissure/fissure_trail.h"

namespace {

// A glowing orange crack (alpha, red, green, blue from the high byte, as the batch's vertices take it).
constexpr uint32_t kCrackColour = 0xFFFF6010u;
constexpr float kNarrowShare = 1.0f / 3.0f;
constexpr float kMinOpenLength = 0.001f;

// A function-local static is built on first use, so the list exists however early a caller asks
// for it.
std::vector<CFissure*>& DrawnFissures() {
    static std::vector<CFissure*> fissures;
    return fissures;
}

// Sets only the texture coordinates and the position; colour and normal must already be in
// `vertex`.
void EmitEdge(CGenericDisplayList& batch, CGenericDisplayListVertex& vertex, const Vec4& p, float u,
              float v) {
    vertex.uv[0] = u;
    vertex.uv[1] = v;
    const float at[3] = {p.x, p.y, p.z};
    batch.AddVertex(at);
}

void DrawPiece(CGenericDisplayList& batch, const CFissureTrailPiece& piece, float width) {
    // The negated comparison also rejects a NaN length.
    if (piece.hidden || piece.state == CFissureTrailPiece::kIdle || !(piece.OpenLength() > kMinOpenLength))
        return;
    const float half = FissureBandHalfWidth(piece, width);
    if (batch.Begin() != 0) return;
    batch.SetFirstMatrix(kMat44Identity);
    CGenericDisplayListVertex& vertex = batch.CurrentVertex();
    vertex.colour = kCrackColour;
    // Each bone adds its left edge (u 0), then its right (u 1), with v running from 0 at the first
    // bone to 1 at the last; this order makes the strip.
    for (int32_t bone = 0; bone < CFissureTrailPiece::kBoneCount; ++bone) {
        const Mat44 m = piece.GetBoneMatrix(bone);
        // Normalised so that scale in the bone matrix cannot alter the band's width.
        const Vec4 side = Vec4NormalizedXYZ(m.r[0]);
        const Vec4 up = Vec4NormalizedXYZ(m.r[1]);
        vertex.normal[0] = up.x, vertex.normal[1] = up.y, vertex.normal[2] = up.z;
        const Vec4 centre = m.r[3];
        const float v = float(bone) / float(CFissureTrailPiece::kBoneCount - 1);
        EmitEdge(batch, vertex, Vec4SubXYZ(centre, Vec4ScaleXYZ(side, half)), 0.0f, v);
        EmitEdge(batch, vertex, Vec4AddXYZ(centre, Vec4ScaleXYZ(side, half)), 1.0f, v);
    }
    batch.Submit();
}

}  // namespace

void AddDrawnFissure(CFissure* fissure) {
    ZORVA_ASSERT_MAIN_THREAD();
    std::vector<CFissure*>& fissures = DrawnFissures();
    // A second entry for the same fissure would draw its body twice.
    if (fissure && std::find(fissures.begin(), fissures.end(), fissure) == fissures.end())
        fissures.push_back(fissure);
}

void RemoveDrawnFissure(CFissure* fissure) {
    ZORVA_ASSERT_MAIN_THREAD();
    std::vector<CFissure*>& fissures = DrawnFissures();
    // Removing a fissure that is not listed changes nothing, so repeated calls are harmless.
    fissures.erase(std::remove(fissures.begin(), fissures.end(), fissure), fissures.end());
}

int32_t DrawnFissureCount() {
    return int32_t(DrawnFissures().size());
}

float FissureBandHalfWidth(const CFissureTrailPiece& piece, float width) {
    // Fill 0.5 or less gives opening 0 and a third of the width; fill 0.75 gives 0.5, hence 1/3 +
    // 2/3 x 0.5 = 2/3 of it.
    const float opening = std::clamp(2.0f * piece.fill - 1.0f, 0.0f, 1.0f);
    return width * (kNarrowShare + (1.0f - kNarrowShare) * opening);
}

void DrawFissureBodies(CGenericDisplayList& batch, const Mat44& /*camera*/) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CFissure* fissure : DrawnFissures()) {
        oxGfxMaterial* material = fissure->TrailMaterial();
        if (!material) continue;
        batch.SetMaterial(material);
        const float width = fissure->TrailBandHalfWidth();
        const CFissureBody& body = fissure->Body();
        for (int32_t i = 0; i < body.PieceCount(); ++i)
            if (const CFissureTrailPiece* piece = body.Piece(i)) DrawPiece(batch, *piece, width);
        batch.SetMaterial(nullptr);
    }
}
