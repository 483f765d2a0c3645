/*
 * Loads an arc's settings, prepares its root curve and ages it. Load fills the fields from the
 * data node; Init binds the materials, corrects timings that contradict each other and builds the
 * root from the result. Update then either advances the arc or, past its life, restarts it if it
 * loops. The root keeps a pointer to this object, and SetWaypoints measures from the root's first
 * point, so Init must come before both Update and SetWaypoints.
 */
#include "game/effects/arcs/electric_arc.h"

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/material.h"
#include "game/objects/registry/object_host.h"

namespace {

// Components the array lacks keep their defaults: an array of two values a and b gives (a, b, 0,
// 1), and a child that is no array gives (0, 0, 0, 1). Items after the fourth are ignored.
Vec4 ReadColour(const oxXMBNode& node, const char* key) {
    Vec4 colour = {0, 0, 0, 1};
    const oxXMBNode child = node.GetChildByName(key);
    const int32_t n = child.IsArray() ? child.GetArraySize() : 0;
    for (int32_t i = 0; i < n && i < 4; ++i)
        (&colour.x)[i] = child.GetArrayItem(i).GetFloat();
    return colour;
}

bool ReadBool(const oxXMBNode& node, const char* key, bool fallback) {
    return ReadPropertyBool(node, key, fallback ? 1 : 0) != 0;
}

// Walks the group in order and skips items that are unbound or of another type, so the cast is
// made only after IsA has confirmed it. A list without a material group gives null.
oxGfxMaterial* FirstMaterial(const ResourceRefList& list) {
    const RefGroup* group = list.Group(kRefKindMaterial);
    for (int32_t i = 0; group && i < group->count; ++i) {
        auto* object = static_cast<oxGfxResource*>(group->items[i].object);
        if (object && object->IsA(oxGfxMaterial::kType)) return static_cast<oxGfxMaterial*>(object);
    }
    return nullptr;
}

}  // namespace

CElectricArc::~CElectricArc() = default;

void CElectricArc::Load(CResourceBank* bank, const oxXMBNode& node) {
    loop = ReadBool(node, "loop", true);
    SnapBehavior = XmbReadInt(node, "SnapBehavior", 0);
    nbControlPointMin = XmbReadInt(node, "nbControlPointMin", 2);
    nbControlPointMax = XmbReadInt(node, "nbControlPointMax", 2);
    lifeTime = XmbReadFloat(node, "lifeTime", 1.0f);
    bornTime = XmbReadFloat(node, "bornTime", 0.0f);
    deathTime = XmbReadFloat(node, "deathTime", 1.0f);
    speedSrc = XmbReadFloat(node, "speedSrc", 0.0f);
    tangentSrc = XmbReadFloat(node, "tangentSrc", 0.0f);
    tangentDest = XmbReadFloat(node, "tangentDest", 0.0f);
    radiusSrc = XmbReadFloat(node, "radiusSrc", 0.0f);
    radiusDest = XmbReadFloat(node, "radiusDest", 0.0f);
    apertureSrc = XmbReadFloat(node, "apertureSrc", 0.0f);
    apertureDest = XmbReadFloat(node, "apertureDest", 0.0f);
    radiusShiftMin = XmbReadFloat(node, "radiusShiftMin", 0.0f);
    radiusShiftMax = XmbReadFloat(node, "radiusShiftMax", 0.0f);
    branch_enable = ReadBool(node, "branch_enable", true);
    nbBranch = ReadXmbInt(node, "nbBranch", 0);
    // The count is unsigned, so a -1 in the data wraps to a huge number and is cut to the maximum
    // as well.
    if (nbBranch > kMaxBranches) {
        ObjectLog().Error("Electric arc: nbBranch %u cut to %u\n", nbBranch, kMaxBranches);
        nbBranch = kMaxBranches;
    }
    branch_sensibility = XmbReadFloat(node, "branch_sensibility", 0.0f);
    branch_SnapBehavior = XmbReadInt(node, "branch_SnapBehavior", 0);
    ReadResourceRefList(materialSpark, bank, node.GetChildByName("materialSpark"));
    flags = XmbReadFirstIntDefault(node.GetChildByName("flags"), 0);
    tileU = XmbReadFloat(node, "tileU", 0.0f);
    tileV = XmbReadFloat(node, "tileV", 0.0f);
    colorSrc = ReadColour(node, "colorSrc");
    colorDest = ReadColour(node, "colorDest");
    ray_enable = ReadBool(node, "ray_enable", false);
    ReadResourceRefList(ray_material, bank, node.GetChildByName("ray_material"));
    ray_flags = XmbReadFirstIntDefault(node.GetChildByName("ray_flags"), 0);
    ray_sensibility = XmbReadFloat(node, "ray_sensibility", 0.0f);
    ray_size = XmbReadFloat(node, "ray_size", 0.1f);
    ray_radius = XmbReadFloat(node, "ray_radius", 0.1f);
    ray_tileU = XmbReadFloat(node, "ray_tileU", 0.0f);
    ray_tileV = XmbReadFloat(node, "ray_tileV", 0.0f);
    ray_colorDest = ReadColour(node, "ray_colorDest");
    shader_color = ReadColour(node, "shader_color");
    shader_height = XmbReadFloat(node, "shader_height", 0.0f);
    shader_glowStrength = XmbReadFloat(node, "shader_glowStrength", 0.0f);
    shader_glowFallOff = XmbReadFloat(node, "shader_glowFallOff", 0.0f);
    shader_speed = XmbReadFloat(node, "shader_speed", 0.0f);
    shader_sampleDist = XmbReadFloat(node, "shader_sampleDist", 0.0f);
    shader_ambientGlow = XmbReadFloat(node, "shader_ambientGlow", 0.0f);
    shader_ambientGlowHeightScale = XmbReadFloat(node, "shader_ambientGlowHeightScale", 0.0f);
    shader_vertNoise = XmbReadFloat(node, "shader_vertNoise", 0.0f);
    // This is only a starting size; SetWaypoints can still grow the list when more candidates pass
    // its distance test.
    if (nbBranch > 0) waypoints.reserve(nbBranch);
}

void CElectricArc::Clear() {
    ClearResourceRefList(materialSpark);
    ClearResourceRefList(ray_material);
    waypoints.clear();
    // Asks for the memory back too, whereas Reset only empties the list and keeps its room for the
    // next frames.
    waypoints.shrink_to_fit();
}

void CElectricArc::Init(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Without a bank the lists stay unbound, but materials given directly can still be used.
    if (bank) {
        ResolveRefListBasicKinds(materialSpark, bank);
        ResolveRefListBasicKinds(ray_material, bank);
    }
    // Bit 4 is added for the strip only; the ray takes its flags as loaded.
    stripFlags = flags | 4u;
    rayFlags = ray_flags;
    // An end or start time beyond the life is pulled inside it: with lifeTime 2, a deathTime of 3
    // becomes 1.8 and a bornTime of 3 becomes 0.2.
    if (deathTime > lifeTime) deathTime = lifeTime - lifeTime * 0.1f;
    if (bornTime > lifeTime) bornTime = lifeTime * 0.1f;
    // The upper bound gives way: 0.5 and 0.2 become 0.5 and 0.5, which leaves a range of one
    // value.
    if (radiusShiftMin > radiusShiftMax) radiusShiftMax = radiusShiftMin;
    root.arc = this;
    // The source radius and colour are not arguments of root.Init, which takes only the
    // destination's, so they are set on the root beforehand.
    root.radiusSrc = radiusSrc;
    root.colorSrc = colorSrc;
    root.Init(this, nbBranch, uint32_t(nbControlPointMax), radiusDest, colorDest, tangentSrc, tangentDest);
}

void CElectricArc::Release() {
    UnbindRefListBasicKinds(materialSpark);
    UnbindRefListBasicKinds(ray_material);
    root.Release();
}

void CElectricArc::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    root.Reset();
    waypoints.clear();
}

void CElectricArc::Update(const Vec4& src, const Vec4& dest, const Vec4& srcDir, const Vec4& destDir,
                          float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (root.age > lifeTime) {
        // A looping arc spends this call on the reset and is updated again from the next one. An
        // arc that does not loop stays as it is until its owner resets it.
        if (loop) Reset();
        return;
    }
    if (lifeTime > root.age)
        root.AgeActiveBranches(dt);
    else
        root.activeBranches.clear();
    // An arc without points or a source index does not age, so its life starts only once it is
    // attached.
    if (root.pointCount > 0 && root.attachIndex >= 0) root.age += dt;
    root.Update(src, dest, srcDir, destDir, dt);
}

void CElectricArc::SetWaypoints(const CArcStrikeCandidate* candidates, uint32_t count) {
    waypoints.clear();
    // Reads the first strip point even when count is 0, so the root must already be built.
    const Vec4& source = root.strip[0].position;
    for (uint32_t i = 0; i < count; ++i)
        if (Vec4DistanceSquared(candidates[i].position, source) > kMinWaypointDistanceSq)
            waypoints.push_back(candidates[i]);
}

oxGfxMaterial* CElectricArc::StripMaterial() const {
    return directStripMaterial ? directStripMaterial : FirstMaterial(materialSpark);
}

oxGfxMaterial* CElectricArc::RayMaterial() const {
    return directRayMaterial ? directRayMaterial : FirstMaterial(ray_material);
}
