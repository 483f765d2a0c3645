/*
 * Runs a light through its life: it reads the light from a bank, keeps an authored and a working
 * set of parameters, and hands the result to a render light and to the cell visibility system.
 * Setters only change the working set and raise `dirty` or `shapePending`. The per-frame Manage
 * then recomputes the bounds, the distance fade and the view test, and pushes values across.
 * IsActive combines list membership, the switch, the fade and visibility; the render flags and the
 * views of the actors tied to the light follow it. `renderFlags` mirrors what the render side last
 * accepted, so a refused hand-over shows up as a difference and is tried again.
 */
#include "game/lighting/lights/light_entity.h"
#include "game/postfx/modifiers/material_modifier_set.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/scene/light.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/lighting/shadows/shadow_slots.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CLightEntity::s_ClassDesc = EntityClassDescOf<CLightEntity>(
    MakeClassCode("_LGT"), &g_LightManager, kEntityKindLight, &CEntity::s_ClassDesc);

namespace {

// SaveContext writes the switch under this tag and version and RestoreContext looks it up with the
// same pair, so the two sides have to change together.
constexpr uint32_t kLightSaveTag = ChunkTag("LGT");
constexpr uint8_t kLightSaveVersion = 1;
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kDegrees = 0.017453292f;
constexpr float kFloatEpsilon = 1.1920929e-07f;
constexpr float kMaxFloat = 3.4028235e38f;

// Stands in until SetLightWorld installs another world, which is why `s_world` is never null and
// LightWorld can return a reference.
CLightWorld s_defaultWorld;
CLightWorld* s_world = &s_defaultWorld;

// Gives null when the arena has no room, so users of the result test it. The memory belongs to the
// bank: nothing here deletes such an object, and a destructor that matters has to be run by hand,
// as ClearRuntime does.
template <class T>
T* NewInBank(CResourceBank* bank) {
    void* block = ArenaAllocAligned(bank, sizeof(T), alignof(T));
    return block ? new (block) T() : nullptr;
}

void SetColour(float (&colour)[4], const Vec4& value) {
    colour[0] = value.x, colour[1] = value.y, colour[2] = value.z, colour[3] = value.w;
}
Vec4 ScaledColour(const float (&colour)[4], float scale) {
    return {colour[0] * scale, colour[1] * scale, colour[2] * scale, colour[3] * scale};
}
// Whether a scaled colour lights anything: its red, green and blue only, as the render light counts it.
bool Lights(const Vec4& colour) {
    // The test is on the squared length, so the limit is a length of 0.1: a grey of 0.06 sums to
    // 0.0108 and counts, a grey of 0.05 sums to 0.0075 and does not.
    return colour.x * colour.x + colour.y * colour.y + colour.z * colour.z > 0.01f;
}
void SetFlag(uint32_t& flags, uint32_t flag, bool set) {
    flags = set ? flags | flag : flags & ~flag;
}
// A colour property: the name alone, or followed by '.', '[' or '_' and anything.
bool IsColourName(const char* name, const char* colour) {
    // "Diffuse" and "Diffuse.x" match "Diffuse", "DiffuseScale" does not. The comparison is
    // case-sensitive, unlike that of the number properties in SetProperty.
    const size_t n = std::strlen(colour);
    if (std::strncmp(name, colour, n) != 0) return false;
    return name[n] == '\0' || name[n] == '.' || name[n] == '[' || name[n] == '_';
}

}  // namespace

// Reads the configuration on each call, so a changed video setting takes effect at a light's next
// fade update.
CLightWorld::FadeDistances CLightWorld::Fades() {
    const auto& video = g_GameConfig.Video;
    FadeDistances fades;
    fades.specularDropOff = video.SpecularLightDropOff;
    fades.specularCutOff = video.SpecularLightCutOff;
    fades.lightDropOff = video.LightDropOff;
    fades.lightCutOff = video.LightCutOff;
    fades.shadowOnlyDropOff = video.ShadowOnlyDropOff;
    fades.shadowOnlyCutOff = video.ShadowOnlyCutOff;
    return fades;
}

// Null goes back to the default world. The pointer is borrowed, and a light gives its render light
// and cell object back to whichever world is installed at that moment, not to the one it took them
// from.
void SetLightWorld(CLightWorld* world) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_world = world ? world : &s_defaultWorld;
}
CLightWorld& LightWorld() {
    return *s_world;
}

void RegisterLightClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLightEntity::s_ClassDesc);
}

CLightEntity::~CLightEntity() {
    // Goes before the shadow settings are destroyed, because DestroyRenderLight still tells them
    // that the render light is leaving.
    DestroyRenderLight();
    if (cellObject) LightWorld().ReleaseCellObject(cellObject);
    cellObject = nullptr;
    if (shadowSettings) shadowSettings->Destroy();
    FreeMaterialModifierList(materialModifiers);
}

// ---- Reading --------------------------------------------------------------------------------------------

void CLightEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    // `dataParams` keeps the values as authored and `params` is the copy that setters change;
    // RestoreDataParams copies the first over the second. Either may be null when the arena is
    // full, so both are tested wherever they are used.
    dataParams = NewInBank<CLightParams>(owner);
    params = NewInBank<CLightParams>(owner);
    type = XmbReadInt(node, "OfType", kPoint);
    if (type < kPoint || type > kDirectional) {
        ObjectLog().Error("Light %016llX: \"OfType\" %d is no light type, read as a point light\n",
                          static_cast<unsigned long long>(id), type);
        type = kPoint;
    }
    if (CLightParams* p = dataParams) {
        SetColour(p->ambient, ReadLightColour(node, "Ambient"));
        SetColour(p->diffuse, ReadLightColour(node, "Diffuse"));
        SetColour(p->specular, ReadLightColour(node, "Specular"));
        p->intensity = XmbReadFloat(node, "Intensity", 1.0f);
        p->distanceDropOff = XmbReadFloat(node, "DistanceDropOff", 1.0f);
        p->distanceCutOff = XmbReadFloat(node, "DistanceCutOff", 1.0f);
        // Angles are read in radians and default to half a turn, whereas SetProperty takes
        // degrees.
        p->angleDropOff = XmbReadFloat(node, "AngularDropOff", 3.1415927f);
        p->angleCutOff = XmbReadFloat(node, "AngularCutOff", 3.1415927f);
        p->customPhongFactor = XmbReadFloat(node, "CustomPhongFactor", 1.0f);
        p->customPhongShift = XmbReadFloat(node, "CustomPhongShift", 0.0f);
    }
    lightProps = uint32_t(XmbReadInt(node, "LightProps", 0));
    applyOn = XmbReadInt(node, "ApplyOn", 0);
    portalCellId = ReadPropertyU64(node, "ConstraintPortalCell");
    flareSizeX = XmbReadFloat(node, "xFlareSize", 0.2f);
    flareSizeY = XmbReadFloat(node, "yFlareSize", 0.2f);
    spotNearPlane = XmbReadFloat(node, "SpotNearPlane", 0.1f);
    ReadVisibleExtras(owner, node);
    const oxXMBNode modifiers = node.GetChildByName("MaterialsModifier");
    // A second Load on the same object gives the earlier list back before the pointer is replaced.
    if (materialModifiers) FreeMaterialModifierList(materialModifiers);
    materialModifiers = modifiers.IsArray() && modifiers.GetArraySize() > 0
                            ? MakeMaterialModifierList(name, owner, modifiers)
                            : nullptr;
    // A point light casts no shadow; a shadow-only light that casts none never lights anything.
    if (type == kPoint) lightProps &= ~kPropCastsShadows;
    if (applyOn == 2 && !(lightProps & kPropCastsShadows)) {
        // Starting off keeps the switch-on below and the one in Respawn from running, and
        // `renderable` at 0 makes CreateRenderLight return without making anything.
        lightProps |= kPropStartsOff;
        applyOn = 0;
        renderable = 0;
    } else {
        renderable = 1;
    }
    // Tested after the corrections above, so a point light whose data asks for shadows gets no
    // shadow settings.
    if (lightProps & kPropCastsShadows) {
        void* block = ArenaAllocAligned(owner, sizeof(CLightShadowSettings), alignof(CLightShadowSettings));
        if (block) {
            shadowSettings = new (block) CLightShadowSettings();
            shadowSettings->Load(this, owner, node);
        }
    }
    // The working copy has to be filled before the switch goes on: SwitchOn passes
    // `params->intensity` to the modifiers and may raise `dirty`, which RestoreDataParams clears.
    RestoreDataParams();
    // Outside its update list the light only records that it is on; JoinList takes the cell object
    // once the light is in the list.
    if (!(lightProps & kPropStartsOff) && !on) SwitchOn();
    shaderZ.intensity = XmbReadFloat(node, "IntensityForShaderZ", 1.0f);
    shaderZ.distanceDropOff = XmbReadFloat(node, "DistanceDropOffForShaderZ", 1.0f);
    shaderZ.distanceCutOff = XmbReadFloat(node, "DistanceCutOffForShaderZ", 1.0f);
    shaderZ.angularDropOff = XmbReadFloat(node, "AngularDropOffForShaderZ", 3.1415927f);
    shaderZ.angularCutOff = XmbReadFloat(node, "AngularCutOffForShaderZ", 3.1415927f);
    const oxXMBNode taken = node.GetChildByName("ShaderZInteractionWhenTaken");
    const int32_t count = taken.IsArray() ? taken.GetArraySize() : 0;
    if (count > 0) {
        void* block = ArenaAllocAligned(owner, sizeof(CLightShaderZParams) * size_t(count),
                                        alignof(CLightShaderZParams));
        if (block) {
            shaderZWhenTaken = static_cast<CLightShaderZParams*>(block);
            for (int32_t i = 0; i < count; ++i)
                ReadLightShaderZParams(taken.GetArrayItem(i),
                                       *new (&shaderZWhenTaken[i]) CLightShaderZParams());
            // Set only once the block exists and its items are read, so without room the count
            // stays as it was and does not promise items that are not there.
            shaderZWhenTakenCount = count;
        }
    }
}

void CLightEntity::ClearRuntime() {
    // The settings were placed in the bank's arena, so they are destroyed by hand and not deleted.
    // The other arena pointers are simply dropped, since their memory goes with the bank.
    if (shadowSettings) {
        shadowSettings->Destroy();
        shadowSettings->~CLightShadowSettings();  // its room is the bank's
        shadowSettings = nullptr;
    }
    shaderZWhenTaken = nullptr;
    shaderZWhenTakenCount = 0;
    dataParams = nullptr;
    params = nullptr;
    ClearVisibleExtras();
    FreeMaterialModifierList(materialModifiers);
    materialModifiers = nullptr;
    CEntity::ClearRuntime();
}

void CLightEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Resolved again at each Init, because Term drops the pointer; an id of 0 means the light is
    // tied to no cell.
    portalCell = portalCellId ? LightWorld().ResolvePortalCell(bank, portalCellId) : nullptr;
    // The modifiers are activated first and then given the light's current factor, so they start
    // from its state and not from an old one.
    if (materialModifiers) materialModifiers->Activate(bank);
    PropagateToChildren();
    BindVisibleExtras();
    CEntity::Init();
    ComputeBoundingSphere();
    CreateRenderLight();
    UpdateHalfOmniPlane();
}

void CLightEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The actors it drew go back to every view: a light that is gone decides nothing.
    for (std::vector<CActorEntity*>* list : {&activeShown, &otherShown})
        for (CActorEntity* actor : *list)
            actor->SetDisplayFlags(CActorEntity::kAllViews);
    activeShown.clear();
    otherShown.clear();
    // Comes before the shadow settings are unbound, since they are told of the render light's end
    // while still bound.
    DestroyRenderLight();
    if (shadowSettings) shadowSettings->Unbind();
    portalCell = nullptr;
    UnbindVisibleExtras();
    if (materialModifiers) materialModifiers->Deactivate();
    CEntity::Term();
}

namespace {

// Compares addresses only and does nothing when the actor is not in the list.
void Withdraw(std::vector<CActorEntity*>& list, const CActorEntity& actor) {
    list.erase(std::remove(list.begin(), list.end(), &actor), list.end());
}

// Each change of the views a light gives an actor, so that a run shows where its carrier is drawn.
void GiveViews(const CLightEntity& light, CActorEntity& actor, uint32_t flags) {
    if (actor.displayFlags == flags) return;
    actor.SetDisplayFlags(flags);
    ObjectLog().Message("Light %s: %s is drawn in views 0x%02X\n", light.name ? light.name : "?",
                        actor.actorName ? actor.actorName : "?", flags);
}

}  // namespace

// Keeps the actor in exactly one of the two lists, the one matching the light's state, however
// often it is called. An active light leaves its actor view 1 only; otherwise the light's own
// views are added. With `ownDisplayFlags` 4 the actor gets 1 while the light is active and 5 while
// it is not.
void CLightEntity::ApplyDisplayFlags(CActorEntity& actor) {
    ZORVA_ASSERT_MAIN_THREAD();
    const bool active = IsActive();
    Withdraw(active ? otherShown : activeShown, actor);
    std::vector<CActorEntity*>& list = active ? activeShown : otherShown;
    if (std::find(list.begin(), list.end(), &actor) == list.end()) list.push_back(&actor);
    GiveViews(*this, actor, active ? 1u : ownDisplayFlags | 1u);
}

// When the light's state flips, the actors still in the other state's list are given their new
// views and moved over. Without a flip that list is empty and the call ends at once, so it can run
// each frame.
void CLightEntity::RefreshShownActors() {
    const bool active = IsActive();
    std::vector<CActorEntity*>& stale = active ? otherShown : activeShown;
    if (stale.empty()) return;
    std::vector<CActorEntity*>& list = active ? activeShown : otherShown;
    for (CActorEntity* actor : stale) {
        GiveViews(*this, *actor, active ? 1u : ownDisplayFlags | 1u);
        list.push_back(actor);
    }
    stale.clear();
}

void CLightEntity::ApplyFixedDisplayFlags(CActorEntity& actor) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Taken out of both lists first; otherwise the next flip of the light would overwrite the
    // fixed views.
    Withdraw(activeShown, actor);
    Withdraw(otherShown, actor);
    GiveViews(*this, actor, CActorEntity::kAllViews);
}

void CLightEntity::Respawn() {
    if (on) {
        // Cleared by hand so that the SwitchOn below does its work: it returns early while `on` is
        // set. ReleaseCellsIfHidden also keeps the cell object of a listed light that is still on.
        on = 0;
        ReleaseCellsIfHidden();
        PropagateToChildren();
    }
    CEntity::Respawn();
    // Undoes what setters changed since loading. It has to precede SwitchOn, which hands the
    // restored intensity on and may raise `dirty` after it is cleared here.
    RestoreDataParams();
    if (!(lightProps & kPropStartsOff)) SwitchOn();
    inView = 1;
}

// ---- Render light ---------------------------------------------------------------------------------------

void CLightEntity::CreateRenderLight() {
    // Safe to repeat: a light that already has its render light keeps it. With `applyOn` at 1 the
    // entity works without one, so code using `renderLight` has to accept null.
    if (renderLight || applyOn == 1 || !renderable) return;
    renderLight = LightWorld().CreateRenderLight(*this, type);
    if (!renderLight) return;
    // The two low flag bits carry `applyOn`; the mirror is taken right after, so that later
    // comparisons start from the real flags.
    renderLight->flags = (renderLight->flags & ~3u) | (uint32_t(applyOn) & 3u);
    renderFlags = renderLight->flags;
    // The values are written before the light joins the scene, so it is not drawn with unset ones.
    PushToRenderLight();
    LightWorld().AddToScene(*renderLight);
}

void CLightEntity::DestroyRenderLight() {
    if (!renderLight) return;
    oxGfxLight* light = renderLight;
    // The member is cleared before the calls below, so whatever they run already sees a light
    // without a render light.
    renderLight = nullptr;
    if (shadowSettings) shadowSettings->OnRenderLightDestroyed(*light);
    LightWorld().DestroyRenderLight(light);
}

// Changes only the bits in `mask`: flags 5 with mask 6 and bits 2 become 3. This version writes at
// once and always accepts, but callers still check the answer.
bool CLightWorld::SetRenderLightFlags(oxGfxLight& light, uint32_t mask, uint32_t bits) {
    light.flags = (light.flags & ~mask) | (bits & mask);
    light.changeWord |= oxGfxLight::kChanged;
    return true;
}

bool CLightWorld::SetRenderLightValues(oxGfxLight& light, const oxGfxLightValues& values) {
    oxGfxApplyLightValues(light, values);
    return true;
}

bool CLightEntity::SetRenderFlags(uint32_t mask, uint32_t bits) {
    if (!renderLight) return false;
    // Only the masked bits are compared with the mirror; when they already agree nothing is sent
    // and the call counts as done.
    if (((renderFlags ^ bits) & mask) == 0) return true;
    // On a refusal the mirror keeps its old value, so HandOverActive finds the same difference
    // next frame and asks again.
    if (!LightWorld().SetRenderLightFlags(*renderLight, mask, bits)) return false;
    TakeRenderFlags(mask, bits);
    return true;
}

void CLightEntity::TakeRenderFlags(uint32_t mask, uint32_t bits) {
    const uint32_t before = renderFlags;
    renderFlags = (renderFlags & ~mask) | (bits & mask);
    // Each switch of the light as the render side is given it, so that a run shows when it is lit.
    if ((before ^ renderFlags) & kRenderActive)
        ObjectLog().Message("Light %s: %s\n", name, (renderFlags & kRenderActive) ? "lit" : "dark");
}

void CLightEntity::BuildRenderLightValues(oxGfxLightValues& values) const {
    const uint32_t kind = renderLight ? renderLight->Type() : 0;
    uint32_t& mask = values.flagMask;
    uint32_t& flags = values.flagBits;
    // The mask names each flag decided here, whether set or not: a flag in the mask but not in
    // `flags` is cleared on the render light, so a property that went away does not linger.
    mask = kRenderActive | kRenderSpecial | kRenderAmbient | kRenderSpecular | kRenderShadow |
           kRenderCustomPhong;
    flags = 0;
    SetFlag(flags, kRenderActive, IsActive());
    SetFlag(flags, kRenderSpecial, (lightProps & kPropSpecialFlag) != 0);
    // Diffuse and ambient fade together, specular by its own factor. With intensity 2,
    // `diffuseFade` 0.5 and `specularFade` 0, diffuse and ambient are scaled by 1 and specular by
    // 0, which also drops the specular flag below.
    const float diffuseScale = params->intensity * diffuseFade;
    const Vec4 diffuse = ScaledColour(params->diffuse, diffuseScale);
    const Vec4 ambient = ScaledColour(params->ambient, diffuseScale);
    const Vec4 specular = ScaledColour(params->specular, params->intensity * specularFade);
    SetColour(values.diffuse, diffuse);
    SetColour(values.ambient, ambient);
    SetColour(values.specular, specular);
    SetFlag(flags, kRenderAmbient, Lights(ambient));
    SetFlag(flags, kRenderSpecular, Lights(specular));
    SetFlag(flags, kRenderShadow, (lightProps & kPropCastsShadows) != 0);
    if (lightProps & kPropCastsShadows) {
        mask |= oxGfxShadowLight::kShadowModeMask;
        flags = (flags & ~oxGfxShadowLight::kShadowModeMask) | oxGfxShadowLight::kTakesMap;
    }
    const bool customPhong = (lightProps & kPropCustomPhong) != 0;
    const float range = params->distanceCutOff - params->distanceDropOff;
    // The reciprocal of the falloff's length: drop-off 4 and cut-off 9 give 0.2. Equal or reversed
    // distances take the flat scale instead, which avoids dividing by zero.
    const float rangeScale = range <= kFloatEpsilon ? oxGfxLight::kFlatScale : 1.0f / range;
    // The entity's type and the render light's kind have to agree, because CopyFrom can change
    // `type` while the render light stays. When they differ, only the values common to the kinds
    // are filled in.
    if (type == kSpot && kind == kGfxSpotLightType) {
        SetupSpotLight(values, IsActive());
    } else if (type == kDirectional && kind == kGfxDirectionalLightType) {
        values.nearPlane = 0.1f;
        values.farPlane = 12.0f;
        values.extraSet = 1;
        values.extraFloats[0] = 3.0f;
        values.extraFloats[1] = 3.0f;
    } else if (type == kPoint && kind == kGfxPointLightType) {
        values.nearPlane = 0.1f;
        values.farPlane = params->distanceCutOff;
        values.distanceCutOff = params->distanceCutOff;
        values.distanceDropOff = params->distanceDropOff;
        values.distanceScale[0] = params->distanceCutOff;
        values.distanceScale[1] = rangeScale;
        if (hasHalfOmniPlane) {
            values.modeMask = values.modeBits = oxGfxPointLight::kHalfOmni;
            values.plane[0] = halfOmniPlaneEq.x, values.plane[1] = halfOmniPlaneEq.y;
            values.plane[2] = halfOmniPlaneEq.z, values.plane[3] = halfOmniPlaneEq.w;
        }
    }
    // Directional lights are left out because their two extra floats already carry other values,
    // set above.
    if (customPhong && type != kDirectional) {
        flags |= kRenderCustomPhong;
        values.extraSet = 1;
        values.extraFloats[0] = params->customPhongFactor;
        values.extraFloats[1] = params->customPhongShift;
    }
}

void CLightEntity::PushToRenderLight() {
    // Does nothing without a render light or working parameters, so callers need not have both.
    if (!renderLight || !params) return;
    // The world hands the values to the render thread once the light is drawn there (it reads them while
    // it draws); before that they are written at once.
    oxGfxLightValues values;
    BuildRenderLightValues(values);
    CLightWorld& world = LightWorld();
    world.SetRenderLightMatrix(*renderLight, worldMatrix);
    if (!world.SetRenderLightValues(*renderLight, values)) {
        dirty = 1;  // the hand-over had no room: tried again next frame
        return;
    }
    // The mirror is updated only after the values were accepted; doing it earlier would hide a
    // failed switch from HandOverActive.
    TakeRenderFlags(values.flagMask, values.flagBits);
}

void CLightEntity::UpdateHalfOmniPlane() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!hasHalfOmniPlane) return;
    const Vec4& axis = halfOmniPlane.r[1];
    // Plane equation with the second row as normal, through the matrix's translation: normal (0,
    // 1, 0) at height 3 gives (0, 1, 0, -3), so a point at height 5 evaluates to 2 and one on the
    // plane to 0.
    halfOmniPlaneEq = {axis.x, axis.y, axis.z, -Vec4DotXYZ(axis, halfOmniPlane.r[3])};
}

// ---- Per frame ------------------------------------------------------------------------------------------

void CLightEntity::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Manage();
    CLightWorld& world = LightWorld();
    // Setters and SetMatrix only raise this flag, so several changes in one frame cost one
    // recomputation. The sphere has to be renewed before the cell bounds, which are built from it,
    // and the push below needs `dirty`.
    if (shapePending) {
        shapePending = 0;
        ComputeBoundingSphere();
        UpdateCellBounds();
        dirty = 1;
    }
    // Counts as in view unless the cone test below says otherwise, so other kinds of light, wide
    // spots and a world without a frustum are not culled by it.
    inView = 1;
    // The distance and cone work is skipped for a light whose cells are hidden, since IsActive is
    // false for it whatever they would say.
    if (on && (!cellObject || world.IsCellObjectVisible(*cellObject))) {
        Vec4 camera;
        if (world.CameraPosition(camera)) {
            const Vec4 d = Vec4Sub(camera, worldMatrix.r[3]);
            cameraDistanceSq = Vec4Dot(d, d);
        }
        UpdateDistanceFade();
        // The test is kept to cones with a half-angle under 90 degrees; a wider one is left to
        // cell visibility alone.
        if (type == kSpot && params && params->angleCutOff < kQuarterTurn)
            if (const ConvexVolume* frustum = world.CameraFrustum())
                inView =
                    ConeIntersectsConvex(*frustum, worldMatrix, params->angleCutOff, params->distanceCutOff)
                        ? 1
                        : 0;
    }
    if (dirty && renderLight) {
        dirty = 0;  // a push whose hand-over had no room marks it again
        PushToRenderLight();
        PropagateToChildren();
    } else {
        // Visibility and fading out can change IsActive without raising `dirty`, so the active
        // flag is still compared on frames without a full push.
        HandOverActive();
    }
    RefreshShownActors();
    UpdateHalfOmniPlane();
    // After the intensity reached them: the modifiers post what this frame's value changed.
    if (materialModifiers) materialModifiers->Update();
}

void CLightEntity::HandOverActive() {
    if (!renderLight) return;
    const bool active = IsActive();
    // Compared with the mirror of accepted flags, so an unchanged state sends nothing and a
    // refused switch is repeated.
    if (active == ((renderFlags & kRenderActive) != 0)) return;
    // A light with a bound shaft switches the shaft's flag in the same hand-over, so the two
    // change together.
    const uint32_t mask = kRenderActive | ((lightProps & kPropShaftBound) ? kRenderShaftActive : 0u);
    SetRenderFlags(mask, active ? mask : 0u);
}

// Fades are linear in the squared distance, which saves a square root. With a specular drop-off of
// 10 and cut-off of 20, a camera at 15 gives (400 - 225) / 300, about 0.58; diffuse limits of 20
// and 40 give (1600 - 225) / 1200, clamped to 1.
void CLightEntity::UpdateDistanceFade() {
    ZORVA_ASSERT_MAIN_THREAD();
    const CLightWorld::FadeDistances fades = LightWorld().Fades();
    const float a = fades.specularDropOff, b = fades.specularCutOff;
    const float c = applyOn == 2 ? fades.shadowOnlyDropOff : fades.lightDropOff;
    const float dEnd = applyOn == 2 ? fades.shadowOnlyCutOff : fades.lightCutOff;
    const float d = cameraDistanceSq;
    // Nearer than the specular drop-off both factors are full, whatever the diffuse limits are.
    // The push is requested only if one of them was not full already.
    if ((lightProps & kPropNoFade) || d < a * a) {
        fadedOut = 0;
        if (specularFade != 1.0f || diffuseFade != 1.0f) dirty = 1;
        specularFade = diffuseFade = 1.0f;
        return;
    }
    // A directional light has no place to measure from, so it leaves with its factors as they
    // were.
    if (type == kDirectional) return;
    if (d > dEnd * dEnd) {
        // Only the flag is set: IsActive turns false and HandOverActive puts the light out, while
        // the factors keep their last values.
        fadedOut = 1;
        return;
    }
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    // Equal ends would divide by zero: the fade is then a step at that distance.
    const float specularSpan = b * b - a * a, diffuseSpan = dEnd * dEnd - c * c;
    const float specular =
        specularSpan > 0.0f ? clamp01((b * b - d) / specularSpan) : (d < b * b ? 1.0f : 0.0f);
    const float diffuse =
        diffuseSpan > 0.0f ? clamp01((dEnd * dEnd - d) / diffuseSpan) : (d < c * c ? 1.0f : 0.0f);
    fadedOut = 0;
    // A push is requested only when a factor really changed, so a still camera causes none.
    if (specular != specularFade || diffuse != diffuseFade) {
        specularFade = specular;
        diffuseFade = diffuse;
        dirty = 1;
    }
}

bool CLightEntity::IsActive() const {
    // Outside the update list a light counts as inactive even if its switch is on.
    if (!IsInList(kUpdateList) || !on || fadedOut) return false;
    // `inView` matters only together with a cell object. A light that has none, such as a
    // directional one, is active as soon as it is listed, on and not faded out.
    if (cellObject) return LightWorld().IsCellObjectVisible(*cellObject) && inView;
    return true;
}

// ---- Cells ----------------------------------------------------------------------------------------------

void CLightEntity::RegisterInCells() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Needs both the update list and the switch, and is called from JoinList and from SwitchOn, so
    // whichever comes second takes the object. The last test keeps a light from taking two.
    if (type == kDirectional || !IsInList(kUpdateList) || !on || cellObject) return;
    uint32_t flags = 0;
    if (lightProps & kPropCellsByWalk) flags = 1;
    // The two properties combine into four values: 0 for neither, 1 for the walk alone, 32 for the
    // cell flag alone and 33 for both.
    if (lightProps & kPropCellFlag) flags = (lightProps & kPropCellsByWalk) ? 33 : 32;
    cellObject = LightWorld().TakeCellObject(*this, flags);
    UpdateCellBounds();
    dirty = 1;
}

void CLightEntity::ReleaseCellsIfHidden() {
    if (type == kDirectional) return;
    // The object is kept while the light is both listed and on, so callers clear the switch or
    // leave the list before calling.
    if (IsInList(kUpdateList) && on) return;
    if (cellObject) LightWorld().ReleaseCellObject(cellObject);
    cellObject = nullptr;
    dirty = 1;
}

void CLightEntity::UpdateCellBounds() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!params || !cellObject) return;
    CLightCellPlacement placement;
    placement.sphere = boundingSphere;
    const float r = boundingSphere.radius;
    const Vec4& c = boundingSphere.centre;
    // The box encloses the sphere: centre (1, 2, 3) with radius 2 spans (-1, 0, 1) to (3, 4, 5).
    placement.box = {{c.x - r, c.y - r, c.z - r, 1.0f}, {c.x + r, c.y + r, c.z + r, 1.0f}};
    placement.position = worldMatrix.r[3];
    // A named cell wins over the other two ways; without one the box is used unless the property
    // asks for the walk.
    if (portalCell) {
        placement.mode = CLightCellPlacement::kInCell;
        placement.constraintCell = portalCell;
    } else if (!(lightProps & kPropCellsByWalk)) {
        placement.mode = CLightCellPlacement::kByBox;
    } else {
        placement.mode = CLightCellPlacement::kByWalk;
        if (type == kSpot) {
            // A cone without length cannot be placed, so the cell object stays where it was.
            if (params->distanceCutOff == 0.0f) return;
            placement.cone = &worldMatrix;
            placement.coneHalfAngle = params->angleCutOff;
            placement.coneLength = params->distanceCutOff;
        }
    }
    LightWorld().PlaceCellObject(*cellObject, placement);
}

void CLightEntity::ComputeBoundingSphere() {
    if (type == kDirectional) {
        // A directional light reaches everywhere, so its sphere is made huge; the squared radius
        // is given directly to match it.
        boundingSphere = {{0, 0, 0, 0}, 1.0e10f};
        boundingRadiusSq = 1.0e20f;
        return;
    }
    const float length = params ? params->distanceCutOff : 0.0f;
    const float angle = params ? params->angleCutOff : 3.1415927f;
    Vec4 centre = worldMatrix.r[3];
    float radius = length;
    if (type == kSpot && angle <= kQuarterTurn) {
        // Up to 60 degrees the sphere through the apex and the rim circle at the cut-off; wider cones use
        // the sphere about the apex.
        const float cosine = CosF(angle);
        if (cosine >= 0.5f) {
            // With the cut-off as the slant length, this is the sphere through the apex and the
            // rim: length 10 at 45 degrees gives a radius and a centre offset of about 7.07. At 60
            // degrees the radius equals the length, and beyond that it would exceed the apex
            // sphere's.
            radius = length / (2.0f * cosine);
            const Vec4 axis =
                Vec4NormalizedCopy({worldMatrix.r[2].x, worldMatrix.r[2].y, worldMatrix.r[2].z, 0});
            centre = Vec4AddXYZ(centre, Vec4Scale(axis, radius));
            centre.w = 1.0f;
        }
    }
    // One percent of margin; the squared radius is taken after it so that both describe the same
    // sphere.
    radius *= 1.01f;
    boundingSphere = {centre, radius};
    boundingRadiusSq = radius * radius;
}

// ---- Switches and setters -------------------------------------------------------------------------------

void CLightEntity::SwitchOn() {
    if (on) return;
    // Set before the calls below, because both RegisterInCells and PropagateToChildren treat the
    // light as off until then.
    on = 1;
    RegisterInCells();
    PropagateToChildren();
}

// Leaves `on` as it is: for a light that is off no cell object is taken and the modifiers are
// given 0.
void CLightEntity::SwitchLightOn() {
    RegisterInCells();
    PropagateToChildren();
}

void CLightEntity::SwitchOff() {
    on = 0;
    // With no cell object to release, `dirty` is not raised; HandOverActive then carries the
    // switch across at the next Manage.
    if (type != kDirectional && cellObject) {
        LightWorld().ReleaseCellObject(cellObject);
        cellObject = nullptr;
        dirty = 1;
    }
    PropagateToChildren();
}

void CLightEntity::PropagateToChildren() {
    // The modifiers follow the plain intensity without the distance fades, and get 0 while the
    // light is off, outside its update list or without parameters.
    const float value = IsInList(kUpdateList) && on && params ? params->intensity : 0.0f;
    if (materialModifiers) materialModifiers->SetFactorAll(value);
}

void CLightEntity::SetIntensity(float value) {
    if (!params) return;
    params->intensity = value < 0.0f ? 0.0f : value;
    dirty = 1;
    // For a light that is off or unlisted the modifiers already have 0, and the new value reaches
    // them when it is switched on or listed.
    if (IsInList(kUpdateList) && on) PropagateToChildren();
}

void CLightEntity::SetDistanceDropOff(float value) {
    if (!params) return;
    params->distanceDropOff = value;
    // Keeps the drop-off at or below the cut-off by moving the other one: from 4 and 9, a drop-off
    // of 12 gives 12 and 12, where the falloff has no length and takes the flat scale.
    if (params->distanceCutOff < value) params->distanceCutOff = value;
    shapePending = 1;
    dirty = 1;
}

void CLightEntity::SetDistanceCutOff(float value) {
    if (!params) return;
    params->distanceCutOff = value;
    // The same rule from the other end: from 4 and 9, a cut-off of 3 gives 3 and 3.
    if (params->distanceDropOff > value) params->distanceDropOff = value;
    shapePending = 1;
    dirty = 1;
}

void CLightEntity::SetAngularDropOff(float radians) {
    if (!params) return;
    params->angleDropOff = radians;
    if (params->angleCutOff < radians) params->angleCutOff = radians;
    shapePending = 1;
    dirty = 1;
}

void CLightEntity::SetAngularCutOff(float radians) {
    if (!params) return;
    params->angleCutOff = radians;
    if (params->angleDropOff > radians) params->angleDropOff = radians;
    shapePending = 1;
    dirty = 1;
}

// Colours take `vector` and numbers take `value`. The answer is false for a null or unknown name,
// and for a colour name when there are no working parameters.
bool CLightEntity::SetProperty(const char* name, float value, const Vec4& vector) {
    if (!name) return false;
    if (params) {
        for (float(*colour)[4] : {&params->ambient, &params->diffuse, &params->specular}) {
            const char* colourName = colour == &params->ambient
                                         ? "Ambient"
                                         : (colour == &params->diffuse ? "Diffuse" : "Specular");
            if (IsColourName(name, colourName)) {
                // A suffix on the name does not narrow the write: all four components are
                // replaced.
                SetColour(*colour, vector);
                dirty = 1;
                return true;
            }
        }
    }
    // Number names ignore case, and the two angles are converted from degrees, so 90 becomes about
    // 1.5708 before it reaches the setter.
    if (strcasecmp(name, "Intensity") == 0)
        SetIntensity(value);
    else if (strcasecmp(name, "DistanceDropOff") == 0)
        SetDistanceDropOff(value);
    else if (strcasecmp(name, "DistanceCutOff") == 0)
        SetDistanceCutOff(value);
    else if (strcasecmp(name, "AngularDropOff") == 0)
        SetAngularDropOff(value * kDegrees);
    else if (strcasecmp(name, "AngularCutOff") == 0)
        SetAngularCutOff(value * kDegrees);
    else
        return false;
    return true;
}

void CLightEntity::RestoreDataParams() {
    if (params && dataParams) *params = *dataParams;
    if (shadowSettings) shadowSettings->ResetFromData();
    shapePending = 1;
    // The push is not lost: `shapePending` makes the next Manage renew the bounds and raise
    // `dirty` itself.
    dirty = 0;
}

void CLightEntity::CopyFrom(const CLightEntity& other) {
    type = other.type;
    lightProps = other.lightProps;
    applyOn = other.applyOn;
    // The same corrections as in Load have to be repeated, since the kind and properties come from
    // the other light. Here the light may already be on, hence the SwitchOff.
    if (type == kPoint) lightProps &= ~kPropCastsShadows;
    if (applyOn == 2 && !(lightProps & kPropCastsShadows)) {
        lightProps |= kPropStartsOff;
        applyOn = 0;
        renderable = 0;
        if (on) SwitchOff();
    } else {
        renderable = 1;
    }
    // The authored set is copied as well as the working one, so a later Respawn returns to the
    // copied light and not to the old values.
    if (dataParams && other.dataParams) *dataParams = *other.dataParams;
    if ((lightProps & kPropCastsShadows) && (other.lightProps & kPropCastsShadows) && shadowSettings &&
        other.shadowSettings)
        shadowSettings->CopyFrom(*other.shadowSettings);
    flareSizeX = other.flareSizeX;
    flareSizeY = other.flareSizeY;
    if (params && other.params) *params = *other.params;
}

float CLightEntity::EvaluateAt(const Vec4& point, float* distance) const {
    if (!params) {
        // Without parameters the point counts as unlit and infinitely far; `distance` may be null
        // when the caller does not want it.
        if (distance) *distance = kMaxFloat;
        return 0.0f;
    }
    return EvaluateLightAttenuation(point, worldMatrix, type, params->intensity, params->distanceDropOff,
                                    params->distanceCutOff, params->angleDropOff, params->angleCutOff,
                                    distance);
}

// ---- Lists, transform, save -----------------------------------------------------------------------------

bool CLightEntity::JoinList(uint32_t k) {
    // The base class goes first, since the calls below ask IsInList and would otherwise still find
    // the light outside.
    const bool joined = CEntity::JoinList(k);
    if (k == kUpdateList) {
        RegisterInCells();
        PropagateToChildren();
        if (renderLight) PushToRenderLight();
    }
    return joined;
}

bool CLightEntity::LeaveList(uint32_t k) {
    // Leaving first makes IsActive false, so the push below already carries the light as dark.
    const bool left = CEntity::LeaveList(k);
    if (k == kUpdateList) {
        if (renderLight) PushToRenderLight();
        // Out of its update list the light is no longer managed: a shown light is put out here.
        HandOverActive();
        RefreshShownActors();
        ReleaseCellsIfHidden();
        PropagateToChildren();
    }
    return left;
}

void CLightEntity::AllowDefaultLists() {
    CEntity::AllowDefaultLists();
    // A flare or a shaft is drawn in list 4's pass.
    if ((lightProps & kPropFlare) || (shaft && (lightProps & kPropShaftBound))) AllowListC(kPostUpdateList);
}

void CLightEntity::SetMatrix(const Mat44& matrix, bool withBody) {
    CEntity::SetMatrix(matrix, withBody);
    // The bounds, cells and render light catch up at the next Manage, so several moves in one
    // frame are handed over once.
    shapePending = 1;
    dirty = 1;
}

void CLightEntity::SaveContext(CChunkWriter& stream) {
    CEntity::SaveContext(stream);
    // Only the switch is saved, as one word of 1 or 0; changed intensities and distances are not
    // part of this chunk.
    if (stream.BeginChunk(kLightSaveTag, kLightSaveVersion, true)) stream.WriteWord(on ? 1u : 0u);
    stream.EndChunk();
}

void CLightEntity::RestoreContext(CChunkWriter& stream) {
    CEntity::RestoreContext(stream);
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kLightSaveTag, stream.CurrentChunk(), kLightSaveVersion);
    // Without a usable chunk the switch stays as it is.
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    uint32_t word = 0;
    if (!payload.ReadWord(word)) {
        stream.RefuseChunk(chunk, "it does not hold the light's switch");
        return;
    }
    // Goes through the switch functions and not the field, so the cell object and the modifiers
    // follow; a state that already matches is left alone.
    if ((word & 1) && !on)
        SwitchOn();
    else if (!(word & 1) && on)
        SwitchOff();
}
