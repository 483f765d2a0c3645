/*
 * Loads, copies, exports and evaluates directional, spot and point lights, and keeps a slot table
 * of the lights in use with a value copy of each. A light loads through LoadCommon for its node
 * and colours, then its own type reads the remaining record fields and derives the scales the
 * shader constants are built from. The manager counts how often each light was added and refreshes
 * the copies in UpdateAll. Changes can also arrive as queued messages: oxGfxPostLightValues fills
 * one, and the listener applies it through oxGfxApplyLightValues. Lights hold counted references
 * to their node, its hierarchy and their other resources, so every exchange goes through the
 * setters.
 */
#include "engine/render/scene/light.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"

oxGfxLightManager* g_GfxLightManager = nullptr;

namespace {

constexpr float kLightFloatEpsilon = 1.1920929e-07f;

// Squared length of the colour's x, y and z; w plays no part in whether a colour counts as lit.
float LightLengthSq3(const Vec4& c) {
    return c.x * c.x + c.y * c.y + c.z * c.z;
}

// Divides by the length over all four components; a zero vector comes back unchanged, so there is
// no division by zero.
Vec4 LightNormalise4(const Vec4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    return length > 0.0f ? Vec4{v.x / length, v.y / length, v.z / length, v.w / length} : v;
}

// A point in the light's own frame: t plus d along f, a along r and b along u. The w of 1 lets the
// translation of a matrix act on it.
Vec4 LightPoint(const Vec4& t, float d, const Vec4& f, float a, const Vec4& r, float b, const Vec4& u) {
    return {t.x + d * f.x + a * r.x + b * u.x, t.y + d * f.y + a * r.y + b * u.y,
            t.z + d * f.z + a * r.z + b * u.z, 1.0f};
}

}  // namespace

bool oxGfxIsLightType(uint32_t type) {
    return type == kGfxLightType || type == kGfxDirectionalLightType || type == kGfxSpotLightType ||
           type == kGfxPointLightType;
}

// Orders by name, then context, then address, so two different lights never compare as equivalent
// and none gets lost in a sorted set. std::less is used for the last step because it gives a total
// order over unrelated pointers, which the built-in operator does not promise.
bool oxGfxLightContentLess(const oxGfxResource* a, const oxGfxResource* b) {
    if (a->Name() != b->Name()) return a->Name() < b->Name();
    if (a->Context() != b->Context()) return a->Context() < b->Context();
    return std::less<const oxGfxResource*>()(a, b);
}

// By the time this runs the derived part is gone, so the call reaches oxGfxLight::Unload and not
// an override. A derived type with resources of its own has to release them in its own destructor,
// as oxGfxSpotLight does.
oxGfxLight::~oxGfxLight() {
    if (g_GfxResourceManager) Unload(*g_GfxResourceManager);
}

uint32_t oxGfxLight::Unload(oxGfxResourceManager&) {
    // The member is cleared before the release, so a second Unload, such as the one from the
    // destructor, finds nothing left to give back.
    oxGfxResource* old = extra;
    extra = nullptr;
    ReleaseGfxResource(old);
    return ReleaseNode();
}

// The reciprocal of the fall-off width. A cut-off of 20 and a drop-off of 15 give 1 / 5 = 0.2;
// equal or reversed bounds give kFlatScale instead of a division by zero or a negative slope.
float oxGfxLight::RangeScale(float cutOff, float dropOff) {
    return cutOff - dropOff > kLightFloatEpsilon ? 1.0f / (cutOff - dropOff) : kFlatScale;
}

void oxGfxLight::SetAmbientColor(const Vec4& colour) {
    ambient = colour;
    // The bit follows the squared length, so the limit is a length of 0.1: a grey of 0.05 sums to
    // 0.0075 and clears it, a grey of 0.06 sums to 0.0108 and sets it.
    flags = LightLengthSq3(colour) > 0.01f ? flags | kAmbientLit : flags & ~kAmbientLit;
}

void oxGfxLight::SetSpecularColor(const Vec4& colour) {
    specular = colour;
    flags = LightLengthSq3(colour) > 0.01f ? flags | kSpecularLit : flags & ~kSpecularLit;
}

// Both members are cleared before anything is released. The hierarchy comes from the saved pointer
// and not from the node's link, so the reference given back is the one SetNode took even if the
// link has changed since.
uint32_t oxGfxLight::ReleaseNode() {
    oxGfxNode* old = node;
    oxGfxResource* oldHierarchy = nodeHierarchy;
    node = nullptr;
    nodeHierarchy = nullptr;
    // Another light may have taken the node over through ShareNode; its ownership must survive
    // this light letting go.
    if (old && old->owner == this) old->owner = nullptr;
    ReleaseGfxResource(old);
    ReleaseGfxResource(oldHierarchy);
    return kGfxOk;
}

// Takes one reference on the node and one on the hierarchy it hangs in, and makes this light the
// node's owner. A null node just releases the current one.
void oxGfxLight::SetNode(oxGfxNode* newNode) {
    if (newNode == node) return;
    oxGfxHierarchy* hierarchy = newNode ? newNode->link[0].hierarchy : nullptr;
    if (newNode) {
        // The new references come before ReleaseNode: the old and new node can share a hierarchy,
        // and releasing first could drop its last reference.
        newNode->AddRef();
        newNode->owner = this;
    }
    if (hierarchy) hierarchy->AddRef();
    ReleaseNode();
    node = newNode;
    nodeHierarchy = hierarchy;
}

// After this both lights hold the node, but its owner is this light and no longer the source,
// unless both held the same node already, when SetNode returns early.
uint32_t oxGfxLight::ShareNode(const oxGfxLight* source) {
    if (!source) return kGfxFailed;
    SetNode(source->node);
    return kGfxOk;
}

uint32_t oxGfxLight::RebindNode(const oxGfxLight* source) {
    // Dropping the node first keeps SetNode from returning early when both lights already hold the
    // same one, so owner and hierarchy are taken afresh. With a null source the light ends without
    // a node and kGfxFailed comes back.
    ReleaseNode();
    return ShareNode(source);
}

// Identity stands in for a missing node, which puts such a light at the origin. The reference
// points into the node's data, so don't keep it past a change of node.
const Mat44& oxGfxLight::World() const {
    return node ? node->World(0) : kMat44Identity;
}

// The first two values form a line over distance d: out[0] + d * out[1] is (cutOff - d) * scale.
// With cut-off 20, drop-off 15 and scale 0.2 they are 4 and -0.2, giving 1 at d = 15 and 0 at d =
// 20. The last two are the cone's bias and scale for a spot light and the extra floats for a point
// light; other types get four zeros.
void oxGfxLight::GetAttenuationConstant(float out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (Type() == kGfxSpotLightType) {
        const auto& spot = static_cast<const oxGfxSpotLight&>(*this);
        out[0] = spot.distanceScale[0] * spot.distanceScale[1];
        out[1] = -0.0f - spot.distanceScale[1];
        out[2] = spot.angularBias;
        out[3] = spot.angularScale;
    } else if (Type() == kGfxPointLightType) {
        const auto& point = static_cast<const oxGfxPointLight&>(*this);
        out[0] = point.distanceScale[0] * point.distanceScale[1];
        out[1] = -0.0f - point.distanceScale[1];
        out[2] = point.extraFloats[0];
        out[3] = point.extraFloats[1];
    }
}

namespace {

void LightCopy4(float* out, const Vec4& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}

}  // namespace

// Six rows of four floats: direction, position, attenuation, diffuse, specular, ambient. Without a
// device, either passed in or found through g_GfxGenericLib, there is no inverse and the first two
// rows stay in world space even when objectSpace is asked for.
void oxGfxLight::GetVertexShaderConstants(bool objectSpace, float out[24], oxGfxPCDevice* device) const {
    LightCopy4(out + 12, diffuse);
    LightCopy4(out + 16, specular);
    LightCopy4(out + 20, ambient);
    GetAttenuationConstant(out + 8);
    const Mat44& m = World();
    if (!device && g_GfxGenericLib) device = g_GfxGenericLib->deviceWrapper;
    // The inverse is brought up to date on every call, so that it is current for the next object-space
    // light whatever this one asks.
    const Mat44* inverse = device ? &device->GetInverseWorld() : nullptr;
    // Matrices here work on row vectors: row 2 of the world matrix is the light's forward axis and
    // row 3 its translation.
    Vec4 direction = m.r[2];
    Vec4 position = m.r[3];
    if (objectSpace && inverse) {
        direction = Vec4MulMat44(direction, *inverse);
        position = Vec4MulMat44(position, *inverse);
    }
    // Normalised after the transform, since the inverse world matrix may carry a scale that would
    // change the length.
    direction = LightNormalise4(direction);
    position.w = 1.0f;
    LightCopy4(out, direction);
    LightCopy4(out + 4, position);
}

// Four rows: attenuation, diffuse, specular, ambient. This layout differs from the vertex
// shader's, where attenuation is the third row.
void oxGfxLight::GetPixelShaderConstants(float out[16]) const {
    GetAttenuationConstant(out);
    LightCopy4(out + 4, diffuse);
    LightCopy4(out + 8, specular);
    LightCopy4(out + 12, ambient);
    if (Type() == kGfxSpotLightType) {
        const auto& spot = static_cast<const oxGfxSpotLight&>(*this);
        // A spot light's two extra floats replace the w of the diffuse and specular rows, so this
        // has to follow the copies above.
        out[7] = spot.extraFloats[0];
        out[11] = spot.extraFloats[1];
    }
}

// Reads record fields 2 to 5, which sit at the same positions in all three light tables. A node
// name that cannot be resolved fails the load before the node or the colours are touched; a null
// name is accepted and leaves the current node as it is.
bool oxGfxLight::LoadCommon(const oxGfxRecordReader& record, oxGfxResourceManager& manager) {
    const oxGfxHashcode nodeName{record.UInt64(2)};
    if (!nodeName.IsNull()) {
        oxGfxResource* found = nullptr;
        // The load lock stays held until SetNode has taken its references, not just during the
        // lookup.
        std::lock_guard<oxGfxMutex> hold(manager.LoadLock());
        if (!manager.LookupResource(nodeName, &found, Context(), true) || !found ||
            found->Type() != oxGfxNode::kType) {
            oxGfxLogPrintf(kGfxLogError, "oxGfxLight::Load() - Light %llX names node %llX, which %s",
                           static_cast<unsigned long long>(Name().value),
                           static_cast<unsigned long long>(nodeName.value),
                           found ? "is no node" : "no bank holds");
            return false;
        }
        SetNode(static_cast<oxGfxNode*>(found));
    }
    auto& reader = const_cast<oxGfxRecordReader&>(record);
    // Each read fills four consecutive floats starting at x, so it relies on Vec4 being laid out
    // as x, y, z, w.
    reader.Vec4(3, &ambient.x);
    reader.Vec4(4, &diffuse.x);
    reader.Vec4(5, &specular.x);
    return true;
}

// The caller owns the returned record. A light without a node writes the null hash, which
// LoadCommon reads back as no node.
oxGfxTypeInstance* oxGfxLight::ExportCommon(const oxGfxRecordKind& kind) const {
    oxGfxTypeInstance* record = kind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("FourCC", Type());
    record->SetUInt64("Name", Name().value);
    record->SetUInt64("Node", node ? node->Name().value : kGfxNullHashcode.value);
    // A colour the record refuses still belongs to this function, hence the delete; an accepted
    // one passes to the record.
    const char* names[3] = {"AmbientColor", "DiffuseColor", "SpecularColor"};
    const Vec4* colours[3] = {&ambient, &diffuse, &specular};
    for (int i = 0; i < 3; ++i)
        if (oxGfxTypeInstance* v = oxGfxVec4::ToInstance(&colours[i]->x))
            if (!record->SetFieldInstance(names[i], v)) delete v;
    return record;
}

oxGfxResourceDescription* oxGfxLight::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

// The part common to all types. The overrides copy their own fields first and call this last, so a
// source of another type still hands over colours, planes, flags and node.
uint32_t oxGfxLight::CopyLight(const oxGfxLight* source) {
    if (!source) return kGfxFailed;
    SetAmbientColor(source->ambient);
    diffuse = source->diffuse;
    SetSpecularColor(source->specular);
    farPlane = source->farPlane;
    nearPlane = source->nearPlane;
    projectionAngle = source->projectionAngle;
    projectedTexture = source->projectedTexture;
    // The game side's word only: this frame's shadow bits are the source's own, and the copy gets its
    // own from the shadow manager.
    flags = source->flags;
    // The new reference is taken before the old one is released, so nothing is destroyed when both
    // lights already share the same extra resource or a light is copied onto itself.
    if (source->extra) source->extra->AddRef();
    oxGfxResource* old = extra;
    extra = source->extra;
    ReleaseGfxResource(old);
    return ShareNode(source);
}

// Bounds of the light on screen as min x, min y, max x, max y in clip units from -1 to 1, found by
// projecting points that enclose its volume. If the node's hierarchy has no world matrices, kGfxOk
// is returned with rect unwritten, so the caller should fill it with a usable default first.
uint32_t oxGfxLight::GetScreenRect(oxGfxCamera& camera, float rect[4]) const {
    if (camera.changed) camera.UpdateProjection();
    const Mat44 vp = Mat44Mul(camera.view, camera.projection);
    if (node && node->link[0].hierarchy && !node->link[0].hierarchy->world[0]) return kGfxOk;
    const Mat44& w = World();
    const Vec4 r = LightNormalise4(w.r[0]), u = LightNormalise4(w.r[1]), f = LightNormalise4(w.r[2]);
    const Vec4 t = w.r[3];
    // Twelve is the larger case, three squares of four corners for a spot light; a point light
    // uses the eight corners of a cube.
    Vec4 points[12];
    uint32_t count = 0;
    if (Type() == kGfxSpotLightType) {
        const auto& spot = static_cast<const oxGfxSpotLight&>(*this);
        const float a = spot.angularCutOff * 0.5f, n = nearPlane, fa = farPlane;
        // Depth and half width of three squares around the cone: the near plane, the rim where the
        // edge rays reach the far distance, and the far plane, narrowed along the tangent to the
        // rounded cap. With a half angle of 45 degrees and a far plane of 10, the rim lies at
        // depth 7.07 with half width 7.07, and the far square has 7.07 - 2.93 = 4.14.
        const float squares[3][2] = {{n, n * std::tan(a)},
                                     {fa * std::cos(a), fa * std::sin(a)},
                                     {fa, fa * std::sin(a) - (fa - fa * std::cos(a)) / std::tan(a)}};
        for (const auto& sq : squares)
            for (float sr : {-1.0f, 1.0f})
                for (float su : {-1.0f, 1.0f})
                    points[count++] = LightPoint(t, sq[0], f, sr * sq[1], r, su * sq[1], u);
    } else {
        const float radius = static_cast<const oxGfxPointLight&>(*this).distanceCutOff;
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f})
                for (float sz : {-1.0f, 1.0f})
                    points[count++] = {t.x + sx * radius, t.y + sy * radius, t.z + sz * radius, 1.0f};
    }
    // Starts inside out, minima at 1 and maxima at -1, so the first point sets all four bounds.
    float out[4] = {1, 1, -1, -1};
    for (uint32_t i = 0; i < count; ++i) {
        const Vec4 q = Vec4MulMat44(points[i], vp);
        // A point level with or behind the camera has no usable projection, so the light is taken
        // to cover the whole screen.
        if (q.w <= 0.0f) {
            rect[0] = rect[1] = -1.0f;
            rect[2] = rect[3] = 1.0f;
            return kGfxOk;
        }
        // Clamped point by point, so a light wholly off one side collapses to zero width at that
        // edge: if every x / w is above 1, min and max x are both 1.
        const float x = std::fmin(1.0f, std::fmax(-1.0f, q.x / q.w));
        const float y = std::fmin(1.0f, std::fmax(-1.0f, q.y / q.w));
        out[0] = std::fmin(out[0], x);
        out[1] = std::fmin(out[1], y);
        out[2] = std::fmax(out[2], x);
        out[3] = std::fmax(out[3], y);
    }
    std::memcpy(rect, out, sizeof(out));
    return kGfxOk;
}

// ---- Directional lights ----------------------------------------------------------------------------------

namespace {
// LoadFromNode addresses fields by their position in this table while Export goes by name, so
// moving an entry means changing the indices too. The first six entries have to match the other
// two light tables because LoadCommon reads them for all types.
constexpr oxGfxRecordField kDirectionalLightRecordFields[] = {{"FourCC", kGfxTypeUInt32},
                                                              {"Name", kGfxTypeUInt64},
                                                              {"Node", kGfxTypeUInt64},
                                                              {"AmbientColor", kGfxTypeObject, "oxGfxVec4"},
                                                              {"DiffuseColor", kGfxTypeObject, "oxGfxVec4"},
                                                              {"SpecularColor", kGfxTypeObject, "oxGfxVec4"},
                                                              {"FarPlane", kGfxTypeFloat},
                                                              {"NearPlane", kGfxTypeFloat}};
oxGfxRecordKind s_DirectionalLightRecordKind("oxGfxDirectionalLight", kDirectionalLightRecordFields);
}  // namespace

uint32_t oxGfxDirectionalLight::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_DirectionalLightRecordKind);
    if (!LoadCommon(record, manager)) return kGfxFailed;
    farPlane = record.Float(6);
    nearPlane = record.Float(7);
    return kGfxOk;
}

oxGfxTypeInstance* oxGfxDirectionalLight::Export() const {
    oxGfxTypeInstance* record = ExportCommon(s_DirectionalLightRecordKind);
    if (!record) return nullptr;
    record->SetFloat("FarPlane", farPlane);
    record->SetFloat("NearPlane", nearPlane);
    return record;
}

uint32_t oxGfxDirectionalLight::GetScreenRect(oxGfxCamera& camera, float rect[4]) const {
    // The result does not depend on the camera, but its projection is still brought up to date
    // here, just as the general version does.
    if (camera.changed) camera.UpdateProjection();
    // Full width, with the y bounds as the lighting pipelines expect them of a directional light.
    rect[0] = -1.0f;
    rect[1] = 1.0f;
    rect[2] = 1.0f;
    rect[3] = -1.0f;
    return kGfxOk;
}

uint32_t oxGfxDirectionalLight::CopyLight(const oxGfxLight* source) {
    if (!source) return kGfxFailed;
    // The extra floats are taken only from another directional light; from any other type this
    // light keeps its own.
    if (source->Type() == kType)
        std::memcpy(extraFloats, static_cast<const oxGfxDirectionalLight*>(source)->extraFloats,
                    sizeof(extraFloats));
    return oxGfxLight::CopyLight(source);
}

// ---- Spot lights -----------------------------------------------------------------------------------------

oxGfxSpotLight::oxGfxSpotLight() : oxGfxLight(kType) {
    parameters[14] = 1;
    parameters[15] = 1;
    const float floats[8] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 15.0f, 20.0f, 80.0f};
    // Copied as raw bytes, so the floats keep their bit patterns whatever the element type of
    // parameters is.
    std::memcpy(&parameters[16], floats, sizeof(floats));
}

// The base destructor cannot reach this class's Unload, so the shaft's references are given back
// here.
oxGfxSpotLight::~oxGfxSpotLight() {
    SetShaftMaterial(nullptr);
    SetShaftMap(nullptr);
}

uint32_t oxGfxSpotLight::Unload(oxGfxResourceManager& manager) {
    SetShaftMaterial(nullptr);
    SetShaftMap(nullptr);
    return oxGfxLight::Unload(manager);
}

void oxGfxSpotLight::SetShaftMaterial(oxGfxResource* material) {
    // The shaft stores its resources as pointers to const, and the cast lets the shared assign
    // helper swap the counted reference.
    AssignGfxResource(const_cast<oxGfxResource*&>(shaft.material), material);
}

void oxGfxSpotLight::SetShaftMap(oxGfxResource* map) {
    AssignGfxResource(const_cast<oxGfxResource*&>(shaft.map), map);
}

// Call this after either angle changes. Both are full cone angles in radians, halved here, and the
// fall-off runs over cosines, where the inner edge has the larger value. For 60 and 40 degrees the
// cosines are 0.866 and 0.940, the scale about 13.57 and the bias about -11.76, so cosine * scale
// + bias is 0 at the outer edge and 1 at the inner one.
void oxGfxSpotLight::UpdateAngularScale() {
    const float outer = std::cos(angularCutOff * 0.5f), inner = std::cos(angularDropOff * 0.5f);
    angularScale = RangeScale(inner, outer);
    angularBias = -outer * angularScale;
}

// Call this after either distance changes. Entry 0 keeps the cut-off itself and entry 1 the
// reciprocal width; GetAttenuationConstant multiplies the two.
void oxGfxSpotLight::UpdateDistanceScale() {
    distanceScale[0] = distanceCutOff;
    distanceScale[1] = RangeScale(distanceCutOff, distanceDropOff);
}

void oxGfxSpotLight::GetLightShaftConstants(float out[8]) const {
    out[0] = 1.0f;
    out[1] = shaft.alphaFactor;
    out[2] = shaft.currentSpacing;
    out[3] = static_cast<float>(shaft.sliceCount);
    // The shaft takes the light's diffuse colour unless it was given one of its own.
    const Vec4& c = shaft.customColour ? shaft.colour : diffuse;
    out[4] = c.x;
    out[5] = c.y;
    out[6] = c.z;
    out[7] = c.w;
}

void oxGfxSpotLight::GetLightShaftParams(float out[4]) const {
    out[0] = 0.0f;
    out[1] = shaft.currentSpacing;
    // The far ratio is a fraction of the cut-off distance: 0.5 with a cut-off of 20 gives 10.
    out[2] = shaft.farRatio * distanceCutOff;
    out[3] = distanceCutOff;
}

namespace {
constexpr oxGfxRecordField kSpotLightRecordFields[] = {{"FourCC", kGfxTypeUInt32},
                                                       {"Name", kGfxTypeUInt64},
                                                       {"Node", kGfxTypeUInt64},
                                                       {"AmbientColor", kGfxTypeObject, "oxGfxVec4"},
                                                       {"DiffuseColor", kGfxTypeObject, "oxGfxVec4"},
                                                       {"SpecularColor", kGfxTypeObject, "oxGfxVec4"},
                                                       {"DistanceCutOff", kGfxTypeFloat},
                                                       {"DistanceDropOff", kGfxTypeFloat},
                                                       {"DistanceAttenuation", kGfxTypeUInt32},
                                                       {"AngularCutOff", kGfxTypeFloat},
                                                       {"AngularDropOff", kGfxTypeFloat},
                                                       {"AngularAttenuation", kGfxTypeUInt32}};
oxGfxRecordKind s_SpotLightRecordKind("oxGfxSpotLight", kSpotLightRecordFields);
}  // namespace

uint32_t oxGfxSpotLight::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_SpotLightRecordKind);
    if (!LoadCommon(record, manager)) return kGfxFailed;
    distanceCutOff = record.Float(6);
    distanceDropOff = record.Float(7);
    distanceAttenuation = record.UInt32(8);
    angularCutOff = record.Float(9);
    angularDropOff = record.Float(10);
    angularAttenuation = record.UInt32(11);
    // The record holds only distances and angles, so the derived scales are rebuilt once all of
    // them are read.
    UpdateDistanceScale();
    UpdateAngularScale();
    return kGfxOk;
}

oxGfxTypeInstance* oxGfxSpotLight::Export() const {
    oxGfxTypeInstance* record = ExportCommon(s_SpotLightRecordKind);
    if (!record) return nullptr;
    record->SetFloat("DistanceCutOff", distanceCutOff);
    record->SetFloat("DistanceDropOff", distanceDropOff);
    record->SetUInt32("DistanceAttenuation", distanceAttenuation);
    record->SetFloat("AngularCutOff", angularCutOff);
    record->SetFloat("AngularDropOff", angularDropOff);
    record->SetUInt32("AngularAttenuation", angularAttenuation);
    return record;
}

uint32_t oxGfxSpotLight::CopyLight(const oxGfxLight* source) {
    if (!source) return kGfxFailed;
    if (source->Type() == kType) {
        const auto& s = static_cast<const oxGfxSpotLight&>(*source);
        distanceAttenuation = s.distanceAttenuation;
        distanceCutOff = s.distanceCutOff;
        distanceDropOff = s.distanceDropOff;
        angularAttenuation = s.angularAttenuation;
        angularCutOff = s.angularCutOff;
        angularDropOff = s.angularDropOff;
        std::memcpy(distanceScale, s.distanceScale, sizeof(distanceScale));
        angularBias = s.angularBias;
        angularScale = s.angularScale;
        std::memcpy(extraFloats, s.extraFloats, sizeof(extraFloats));
        std::memcpy(parameters, s.parameters, sizeof(parameters));
        // The copy holds references of its own to the shaft's material and map.
        const oxGfxResource* material = shaft.material;
        const oxGfxResource* map = shaft.map;
        shaft = s.shaft;
        shaft.material = material;
        shaft.map = map;
        SetShaftMaterial(const_cast<oxGfxResource*>(s.shaft.material));
        SetShaftMap(const_cast<oxGfxResource*>(s.shaft.map));
    }
    return oxGfxLight::CopyLight(source);
}

// ---- Point lights ----------------------------------------------------------------------------------------

namespace {
constexpr oxGfxRecordField kPointLightRecordFields[] = {{"FourCC", kGfxTypeUInt32},
                                                        {"Name", kGfxTypeUInt64},
                                                        {"Node", kGfxTypeUInt64},
                                                        {"AmbientColor", kGfxTypeObject, "oxGfxVec4"},
                                                        {"DiffuseColor", kGfxTypeObject, "oxGfxVec4"},
                                                        {"SpecularColor", kGfxTypeObject, "oxGfxVec4"},
                                                        {"DistanceCutOff", kGfxTypeFloat},
                                                        {"DistanceDropOff", kGfxTypeFloat},
                                                        {"TypeOfAttenutation", kGfxTypeUInt32},
                                                        {"HalfOmni", kGfxTypeBool},
                                                        {"PlaneEquation", kGfxTypeObject, "oxGfxVec4"}};
oxGfxRecordKind s_PointLightRecordKind("oxGfxPointLight", kPointLightRecordFields);
}  // namespace

uint32_t oxGfxPointLight::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_PointLightRecordKind);
    if (!LoadCommon(record, manager)) return kGfxFailed;
    distanceCutOff = record.Float(6);
    distanceDropOff = record.Float(7);
    // The two lowest bits of mode hold the attenuation type and kHalfOmni is a flag beside them;
    // each line replaces its own part and keeps the rest. A stored type of 5 is cut to 5 & 3 = 1.
    mode = static_cast<uint8_t>((mode & ~3u) | (record.UInt32(8) & 3u));
    mode = static_cast<uint8_t>(record.UInt32(9) ? mode | kHalfOmni : mode & ~kHalfOmni);
    distanceScale[0] = distanceCutOff;
    distanceScale[1] = RangeScale(distanceCutOff, distanceDropOff);
    return kGfxOk;
}

oxGfxTypeInstance* oxGfxPointLight::Export() const {
    oxGfxTypeInstance* record = ExportCommon(s_PointLightRecordKind);
    if (!record) return nullptr;
    record->SetFloat("DistanceCutOff", distanceCutOff);
    record->SetFloat("DistanceDropOff", distanceDropOff);
    // The key has to be spelled exactly as in the field table, since values are set by name.
    record->SetUInt32("TypeOfAttenutation", mode & 3u);
    record->SetBool("HalfOmni", (mode & kHalfOmni) != 0);
    if (oxGfxTypeInstance* v = oxGfxVec4::ToInstance(&plane.x))
        if (!record->SetFieldInstance("PlaneEquation", v)) delete v;
    return record;
}

uint32_t oxGfxPointLight::CopyLight(const oxGfxLight* source) {
    if (!source) return kGfxFailed;
    if (source->Type() == kType) {
        const auto& s = static_cast<const oxGfxPointLight&>(*source);
        mode = s.mode;
        std::memcpy(distanceScale, s.distanceScale, sizeof(distanceScale));
        distanceCutOff = s.distanceCutOff;
        distanceDropOff = s.distanceDropOff;
        plane = s.plane;
        std::memcpy(extraFloats, s.extraFloats, sizeof(extraFloats));
    }
    return oxGfxLight::CopyLight(source);
}

// ---- Light objects and the manager -----------------------------------------------------------------------

void oxGfxLightObject::Update(const oxGfxLight& light) {
    // The object holds copies, so a later change to the light shows up only at the next Update.
    // RemoveLight also relies on kind to find the pool the object came from.
    kind = light.Type();
    lightType = light.GetLightType();
    ambient = light.ambient;
    diffuse = light.diffuse;
    specular = light.specular;
    world = light.World();
}

oxGfxLightManager::oxGfxLightManager() : oxGfxTaggedObject(kTag) {
    // The first manager made becomes the global one; a further one leaves it alone, and the
    // destructor clears it only if it is its own.
    if (!g_GfxLightManager) g_GfxLightManager = this;
}

oxGfxLightManager::~oxGfxLightManager() {
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        if (resources_[slot]) RemoveLight(resources_[slot]);
    if (g_GfxLightManager == this) g_GfxLightManager = nullptr;
}

uint32_t oxGfxLightManager::Init() {
    // Only a wrong size triggers a resize, so the call from every AddLight leaves the bits already
    // set as they are.
    if (changed_.Count() != kSlots) changed_.Resize(kSlots, false);
    if (used_.Count() != kSlots) used_.Resize(kSlots, false);
    return kGfxOk;
}

// An index entry packs two numbers: the slot in the low 16 bits and the number of adds in the high
// 16.
int32_t oxGfxLightManager::SlotOf(const oxGfxResource* resource) const {
    auto it = index_.find(resource);
    return it == index_.end() ? -1 : static_cast<int32_t>(it->second & 0xFFFF);
}

oxGfxLightObject* oxGfxLightManager::Find(const oxGfxResource* resource) const {
    const int32_t slot = SlotOf(resource);
    return slot < 0 ? nullptr : objects_[slot];
}

// Adds a light or, if it is already held, raises its count and returns the same object. Null comes
// back for a null light, a full table, a type without a pool or an exhausted pool, and nothing has
// been recorded in those cases. The table takes no reference, so a light must be removed as often
// as it was added before it is destroyed.
oxGfxLightObject* oxGfxLightManager::AddLight(oxGfxResource* resource) {
    if (!resource) return nullptr;
    Init();
    const uint32_t free = used_.FindFirst(false);
    auto it = index_.find(resource);
    if (it != index_.end()) {
        // The full-table check comes later on purpose in effect: a light already held needs no new
        // slot and can be counted up even when none is free.
        it->second += 1u << 16;
        return objects_[it->second & 0xFFFF];
    }
    if (free == oxGfxBitArray::kNotFound) return nullptr;
    oxGfxPCLFPool<oxGfxLightObject>* pool = resource->Type() == kGfxSpotLightType          ? &spotPool_
                                            : resource->Type() == kGfxPointLightType       ? &pointPool_
                                            : resource->Type() == kGfxDirectionalLightType ? &directionalPool_
                                                                                           : nullptr;
    if (!pool) return nullptr;
    oxGfxLightObject* object = pool->Allocate();
    if (!object) return nullptr;
    object->Update(static_cast<const oxGfxLight&>(*resource));
    object->nameHash[0] = resource->Name().Low();
    object->nameHash[1] = resource->Name().High();
    resources_[free] = resource;
    objects_[free] = object;
    changed_.Set(free, true);
    used_.Set(free, true);
    // The shift binds tighter than the or, so slot 5 is stored as 0x00010005, which is slot 5
    // added once.
    index_[resource] = free | 1u << 16;
    return object;
}

// Undoes one AddLight and frees the slot only when the count reaches zero. For slot 5 added twice
// the entry goes from 0x00020005 to 0x00010005 and stays; the next call leaves 0x00000005 and the
// slot is given up. An unknown light returns kGfxFailed.
uint32_t oxGfxLightManager::RemoveLight(oxGfxResource* resource) {
    if (!resource) return kGfxFailed;
    auto it = index_.find(resource);
    if (it == index_.end()) return kGfxFailed;
    it->second -= 1u << 16;
    if (it->second >> 16) return kGfxOk;
    const uint32_t slot = it->second & 0xFFFF;
    oxGfxLightObject* object = objects_[slot];
    resources_[slot] = nullptr;
    objects_[slot] = nullptr;
    changed_.Set(slot, true);
    // The pool is picked from the object's kind, read before the object is released. AddLight
    // admits just three types, so whatever is neither spot nor point came from the directional
    // pool.
    oxGfxPCLFPool<oxGfxLightObject>* pool = object->kind == kGfxSpotLightType    ? &spotPool_
                                            : object->kind == kGfxPointLightType ? &pointPool_
                                                                                 : &directionalPool_;
    pool->Release(object);
    used_.Set(slot, false);
    index_.erase(it);
    return kGfxOk;
}

// Runs once a frame from the scene steps after collection and copies every held light's current
// values, changed or not.
void oxGfxLightManager::UpdateAll() {
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        if (resources_[slot] && objects_[slot])
            objects_[slot]->Update(static_cast<const oxGfxLight&>(*resources_[slot]));
}

uint32_t oxGfxLightManager::HandleSceneMessage(uint32_t type, uint32_t command, oxGfxResource* resource) {
    if (type != MemoryOrderFourCC("SMSG") || !resource) return kGfxFailed;
    if (oxGfxIsLightType(resource->Type())) {
        // Command 0 adds and command 1 removes. Other commands, other resource types and a failed
        // add still return kGfxOk.
        if (command == 0) AddLight(resource);
        if (command == 1) RemoveLight(resource);
    }
    return kGfxOk;
}

// ---- Values handed over by the light's owner ----------------------------------------------------------

namespace {

void CopyFloats(Vec4& to, const float (&from)[4]) {
    to = {from[0], from[1], from[2], from[3]};
}

// The shaft's configured settings; the slice count and spacing the pipeline writes each frame stay.
void ApplyShaftValues(oxGfxSpotLight& spot, const oxGfxLightValues& v) {
    const oxGfxLightValues::Shaft& from = v.shaft;
    oxGfxLightShaftSettings& to = spot.shaft;
    to.passIndex = from.passIndex;
    to.customColour = from.customColour;
    to.useProjectionA = from.useProjectionA;
    CopyFloats(to.colour, from.colour);
    to.minSlices = from.minSlices;
    to.maxSlices = from.maxSlices;
    to.nearRatio = from.nearRatio;
    to.farRatio = from.farRatio;
    to.angleRatio = from.angleRatio;
    to.alphaFactor = from.alphaFactor;
    to.minDistance = from.minDistance;
    to.maxDistance = from.maxDistance;
    to.minCoverage = from.minCoverage;
    to.maxCoverage = from.maxCoverage;
    to.speed1[0] = from.speed1[0], to.speed1[1] = from.speed1[1];
    to.speed2[0] = from.speed2[0], to.speed2[1] = from.speed2[1];
    // Set through the setter so the references stay balanced; a null material drops the current
    // one. The shaft's map is not part of these values and stays.
    spot.SetShaftMaterial(v.shaftMaterial);
}

// The receiver of the "LVMS" messages, on the render thread.
class oxGfxLightValuesListener final : public oxGfxMessageListener {
  public:
    oxGfxLightValuesListener() : oxGfxMessageListener(MemoryOrderFourCC("LVML")) {}
    // Returns 1 for a message that is not a light-values message or names no light, and 0 once the
    // values are applied.
    uint32_t HandleMessage(oxGfxMessage* message) override {
        if (!message || message->Type() != kGfxMsgLightValues) return 1;
        auto* values = static_cast<oxGfxLightValuesMessage*>(message);
        if (!values->light || !oxGfxIsLightType(values->light->Type())) return 1;
        auto& light = *static_cast<oxGfxLight*>(values->light);
        // The old colours are kept by value, since applying the message overwrites them.
        const Vec4 diffuse = light.diffuse, specular = light.specular;
        oxGfxApplyLightValues(light, values->values);
        // The first change of a light's colours here is told, as the game told the ones it showed it with.
        if ((Differs(diffuse, light.diffuse) || Differs(specular, light.specular)) &&
            told_.insert(&light).second)
            oxGfxLogPrintf(
                kGfxLogInfo,
                "Light %016llX takes new colours: diffuse (%g, %g, %g, %g), specular (%g, %g, %g, %g)",
                static_cast<unsigned long long>(light.Name().value), light.diffuse.x, light.diffuse.y,
                light.diffuse.z, light.diffuse.w, light.specular.x, light.specular.y, light.specular.z,
                light.specular.w);
        return 0;
    }

  private:
    static bool Differs(const Vec4& a, const Vec4& b) {
        return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
    }
    // The pointers serve only as keys and are never followed, so an entry does not keep its light
    // alive.
    std::set<const oxGfxLight*> told_;  // render thread only
};

oxGfxLightValuesListener s_LightValuesListener;

}  // namespace

void oxGfxApplyLightValues(oxGfxLight& light, const oxGfxLightValues& v) {
    // Only bits in the mask change. Flags 1100 with mask 0110 and bits 0011 become 1010. The
    // colours below are written directly, so the lit bits change here only if the mask covers
    // them.
    light.flags = (light.flags & ~v.flagMask) | (v.flagBits & v.flagMask);
    CopyFloats(light.ambient, v.ambient);
    CopyFloats(light.diffuse, v.diffuse);
    CopyFloats(light.specular, v.specular);
    light.nearPlane = v.nearPlane;
    light.farPlane = v.farPlane;
    const uint32_t type = light.Type();
    if (type == kGfxSpotLightType) {
        auto& spot = static_cast<oxGfxSpotLight&>(light);
        spot.distanceCutOff = v.distanceCutOff;
        spot.distanceDropOff = v.distanceDropOff;
        // The distance scale is handed over ready made, while the angular scale and bias are
        // recomputed from the new angles.
        spot.distanceScale[0] = v.distanceScale[0];
        spot.distanceScale[1] = v.distanceScale[1];
        spot.angularCutOff = v.angularCutOff;
        spot.angularDropOff = v.angularDropOff;
        spot.UpdateAngularScale();
        if (v.extraSet) spot.extraFloats[0] = v.extraFloats[0], spot.extraFloats[1] = v.extraFloats[1];
        if (v.projectionSet) {
            spot.projectedTexture = v.projectedTexture;
            spot.projectionAngle = v.projectionAngle;
        }
        if (v.shaftSet) ApplyShaftValues(spot, v);
    } else if (type == kGfxPointLightType) {
        auto& point = static_cast<oxGfxPointLight&>(light);
        point.distanceCutOff = v.distanceCutOff;
        point.distanceDropOff = v.distanceDropOff;
        point.distanceScale[0] = v.distanceScale[0];
        point.distanceScale[1] = v.distanceScale[1];
        if (v.extraSet) point.extraFloats[0] = v.extraFloats[0], point.extraFloats[1] = v.extraFloats[1];
        point.mode = uint8_t((point.mode & ~v.modeMask) | (v.modeBits & v.modeMask));
        // The plane is taken only when this message itself switches the half-omni bit on; a bit
        // that was already set but lies outside the mask leaves the plane alone.
        if (v.modeBits & v.modeMask & oxGfxPointLight::kHalfOmni) CopyFloats(point.plane, v.plane);
    } else if (type == kGfxDirectionalLightType) {
        auto& directional = static_cast<oxGfxDirectionalLight&>(light);
        if (v.extraSet)
            directional.extraFloats[0] = v.extraFloats[0], directional.extraFloats[1] = v.extraFloats[1];
    }
    // Marked for every type, after all the values are in place.
    light.changeWord |= oxGfxLight::kChanged;
}

// Queues the values for the listener instead of touching the light here. Returns 0 when posted, 6
// for a null light and 2 when there is no queue or it gives no message.
uint32_t oxGfxPostLightValues(oxGfxLight* light, const oxGfxLightValues& values) {
    if (!light) return 6;
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    auto* message = queue ? static_cast<oxGfxLightValuesMessage*>(queue->Post(kGfxMsgLightValues)) : nullptr;
    if (!message) return 2;
    // The message carries its own reference, so the light stays alive while it waits in the queue.
    light->AddRef();
    message->light = light;
    message->target = &s_LightValuesListener;
    message->values = values;
    // The struct copy above also brings the material pointer along. Unless the shaft values count
    // it is cleared, so the message never carries a material without a reference taken for it.
    if (!values.shaftSet) message->values.shaftMaterial = nullptr;
    if (message->values.shaftMaterial) message->values.shaftMaterial->AddRef();
    return 0;
}
