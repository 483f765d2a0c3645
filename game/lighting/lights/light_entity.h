// The light entity (class "_LGT", owned by g_LightManager): one point, spot or directional light placed
// in a level. It owns a render light and keeps it in step with its parameters, fades it by the camera's
// distance, and registers it with the portal cells it can reach so that only those are lit. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

class CMaterialModifierSet;

#include "engine/platform/math/geometry.h"
#include "game/lighting/lights/light_params.h"
#include "game/lighting/lights/light_shaft.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/resources/ref_lists.h"
#include "game/world/scene/position.h"

class CLightEntity;
class CGenericDisplayList;
class CLightShadowSettings;
class oxGfxLight;
struct oxGfxLightValues;
struct CLightCell;  // the light's object in the portal-cell system; its shape is the world's

// How the light's cell object is to be registered after a change of its bounds.
struct CLightCellPlacement {
    enum Mode : uint32_t {
        kInCell,  // into the constraint cell
        kByBox,   // by the box and the entity's position
        kByWalk,  // by a portal walk from the position (volume null: every direction, reach 1e10)
    };
    Mode mode = kByBox;
    void* constraintCell = nullptr;
    Sphere sphere = {{0, 0, 0, 1}, 0};
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Vec4 position = {0, 0, 0, 1};
    const Mat44* cone = nullptr;  // a spot's walk: row 2 the axis, row 3 the apex
    float coneHalfAngle = 0.0f;
    float coneLength = 0.0f;
};

// What light entities need of the game around them. The default has no camera, no render resources and no
// cells: lights then keep their state without drawing anything.
class CLightWorld {
  public:
    virtual ~CLightWorld() = default;
    // The camera the fades and the cone test use; false without one.
    virtual bool CameraPosition(Vec4& out) {
        (void)out;
        return false;
    }
    virtual const ConvexVolume* CameraFrustum() { return nullptr; }
    // A render light of the kind (0 point, 1 spot, 2 directional) with its hierarchy and node, named after
    // the entity (anonymous when the name is taken), shown in the 3-D scene; null when none can be made.
    virtual oxGfxLight* CreateRenderLight(CLightEntity& light, int32_t type) {
        (void)light, (void)type;
        return nullptr;
    }
    // The render light's node takes the matrix.
    virtual void SetRenderLightMatrix(oxGfxLight& light, const Mat44& matrix) { (void)light, (void)matrix; }
    // The render light's flag bits under the mask take the bits. The game's world hands the change to the
    // render thread, which reads the flags while it draws; without a render thread they are written here.
    // False when the change could not be handed over (nothing changed).
    virtual bool SetRenderLightFlags(oxGfxLight& light, uint32_t mask, uint32_t bits);
    // The render light takes the values its entity computed: handed to the render thread in the game's
    // world once the light is shown, written at once before. False when they could not be handed over.
    virtual bool SetRenderLightValues(oxGfxLight& light, const oxGfxLightValues& values);
    // Whether the render light is in the 3-D scene, where the render thread reads it while it draws: the
    // game thread then no longer writes its values.
    virtual bool RenderLightShown(const oxGfxLight& light) {
        (void)light;
        return false;
    }
    // Shown in the 3-D scene, once its first push set its colours and matrix.
    virtual void AddToScene(oxGfxLight& light) { (void)light; }
    // Out of the scene; hierarchy, node and light released.
    virtual void DestroyRenderLight(oxGfxLight* light) { (void)light; }
    // The portal cell of the id through the bank; null for 0 or when none has it.
    virtual void* ResolvePortalCell(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    // The light's object of kind 4 in the cell system with the flags (1 by walk, 32 from the light's bit
    // 3); null when the pool is full.
    virtual CLightCell* TakeCellObject(CLightEntity& light, uint32_t flags) {
        (void)light, (void)flags;
        return nullptr;
    }
    virtual void ReleaseCellObject(CLightCell* cell) { (void)cell; }
    virtual void PlaceCellObject(CLightCell& cell, const CLightCellPlacement& placement) {
        (void)cell, (void)placement;
    }
    // Whether the last cull of the main view saw one of the object's cells.
    virtual bool IsCellObjectVisible(const CLightCell& cell) {
        (void)cell;
        return true;
    }
    // The camera's view direction (its Z axis), which flares face; false without a camera.
    virtual bool CameraViewDirection(Vec4& out) {
        (void)out;
        return false;
    }
    // The shared batch of the 3-D scene that flares are drawn into; null when there is none.
    virtual CGenericDisplayList* FlareBatch() { return nullptr; }
    // The fade distances of CONF.INI [Video].
    struct FadeDistances {
        float specularDropOff = 30.0f, specularCutOff = 45.0f;
        float lightDropOff = 60.0f, lightCutOff = 70.0f;
        float shadowOnlyDropOff = 60.0f, shadowOnlyCutOff = 70.0f;
    };
    virtual FadeDistances Fades();
};
void SetLightWorld(CLightWorld* world);  // null installs the default again
CLightWorld& LightWorld();

class CLightEntity final : public CEntity, public IScriptLight {
  public:
    enum Type : int32_t { kPoint = 0, kSpot = 1, kDirectional = 2 };
    // "LightProps" bits.
    enum : uint32_t {
        kPropSpecialFlag = 0x1,   // render flag 0x200
        kPropCastsShadows = 0x2,  // never for point lights
        kPropStartsOff = 0x4,
        kPropCellFlag = 0x8,  // cell object flag 32
        kPropFlare = 0x10,
        kPropShadowFirstLink = 0x20,
        kPropShadowNoLinks = 0x40,
        kPropCellsByWalk = 0x80,  // cell object flag 1
        kPropShaftBound = 0x100,  // set at Init
        kPropNoFade = 0x400,
        kPropCustomPhong = 0x800,
    };
    // Render-light flags the entity drives.
    enum : uint32_t {
        kRenderShadow = 0x100,
        kRenderSpecial = 0x200,
        kRenderActive = 0x400,
        kRenderShaftActive = 0x800,
        kRenderAmbient = 0x2000,
        kRenderSpecular = 0x4000,
        kRenderCustomPhong = 0x8000,
    };
    static constexpr uint32_t kUpdateList = 3;
    static constexpr uint32_t kPostUpdateList = 4;
    static CEntityClassDesc s_ClassDesc;  // "_LGT"

    CLightEntity() = default;
    ~CLightEntity() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Respawn() override;
    void Manage() override;
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;
    void AllowDefaultLists() override;
    void SetMatrix(const Mat44& matrix, bool withBody) override;
    // After the entity's own chunks, "LGT" version 1: one word whose bit 0 is the on state.
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;

    // ---- The light's operations
    // A named property (record = name, single value, 4-float value); true when the light took it.
    bool SetProperty(const char* name, float value, const Vec4& vector);
    void SwitchOn();
    void SwitchOff();
    void RegisterInCells();
    void ReleaseCellsIfHidden();
    void PropagateToChildren();
    void SetIntensity(float value);
    void SetDistanceDropOff(float value);
    void SetDistanceCutOff(float value);
    void SetAngularDropOff(float radians);
    void SetAngularCutOff(float radians);
    void RestoreDataParams();
    bool IsActive() const;
    void CopyFrom(const CLightEntity& other);
    // The attenuated intensity at the point (and the distance to it).
    float EvaluateAt(const Vec4& point, float* distance) const;
    void UpdateDistanceFade();
    // A change of IsActive goes to the render light's active (and shaft) flags, once it differs from the
    // state last given.
    void HandOverActive();
    void PushToRenderLight();
    // What a push gives the render light: flag bits under their mask, colours and the kind's values.
    void BuildRenderLightValues(oxGfxLightValues& values) const;
    // The render light's flag bits under the mask take the bits, handed over when they differ from the
    // ones last given; false when that could not be done.
    bool SetRenderFlags(uint32_t mask, uint32_t bits);
    // renderFlags take the bits the render light was given.
    void TakeRenderFlags(uint32_t mask, uint32_t bits);
    void ComputeBoundingSphere();
    void UpdateCellBounds();
    void UpdateHalfOmniPlane();
    void CreateRenderLight();
    void DestroyRenderLight();

    // ---- Flares, projected maps and shafts (light_flare.cpp)
    // "HaloMapMaterials", "LightShaft", "FlareMaterial" and "FlarePosition".
    void ReadVisibleExtras(CResourceBank* owner, const oxXMBNode& node);
    // Binds the materials and the flare's position; a spot whose shaft material binds gets bit 8.
    void BindVisibleExtras();
    void UnbindVisibleExtras();
    void ClearVisibleExtras();
    // The spot's ranges, cone, projected map and shaft into the values its render light takes, with their
    // flag bits; the shaft is drawn when active.
    void SetupSpotLight(oxGfxLightValues& values, bool active) const;
    // The flare: one camera-facing quad in the shared flare batch when it faces the camera.
    void DrawFlare();
    // List 4: the flare.
    void PostUpdate() override;

    // ---- IScriptLight
    uint8_t& LightEnabledByte() override { return on; }
    uint8_t& LightDirtyByte() override { return dirty; }
    uint32_t LightType() const override { return uint32_t(type); }
    uint32_t LightFlags() const override { return lightProps; }
    void MarkLightShapeChanged() override { shapePending = 1; }
    ScriptLightParams* LightParams() override { return params; }
    void SwitchLightOn() override;
    void SwitchLightOff() override { SwitchOff(); }
    void RefreshLight() override { PropagateToChildren(); }
    void RestoreInitialLightParams() override { RestoreDataParams(); }
    const ScriptLightParams* LightDataParams() const override { return dataParams; }
    float LightInfluenceAt(const Vec4& position) override { return EvaluateAt(position, nullptr); }
    // An actor drawn by this light: only in the first view while the light is active (in activeShown),
    // else in the light's own views and the first (in otherShown). Each actor is in one list at most.
    void ApplyDisplayFlags(CActorEntity& actor) override;
    // The actor leaves the lists and is drawn in all five views.
    void ApplyFixedDisplayFlags(CActorEntity& actor) override;
    // Once the light went on or out, the actors of the other list move over and take that list's flags.
    void RefreshShownActors();

    int32_t type = kPoint;                   // "OfType"
    CLightParams* dataParams = nullptr;      // as read
    uint32_t lightProps = kPropSpecialFlag;  // "LightProps"
    int32_t applyOn = 0;                     // "ApplyOn": 0 ordinary, 1 characters only, 2 shadow only
    uint64_t portalCellId = 0;               // "ConstraintPortalCell"
    void* portalCell = nullptr;              // resolved at Init
    float flareSizeX = 0.0f;                 // "xFlareSize"
    float flareSizeY = 0.0f;                 // "yFlareSize"
    CLightParams* params = nullptr;          // current
    oxGfxLight* renderLight = nullptr;
    CLightCell* cellObject = nullptr;
    Sphere boundingSphere = {{0, 0, 0, 1}, 0};
    float boundingRadiusSq = 0.0f;
    uint8_t on = 0;
    uint8_t dirty = 0;
    uint8_t renderable = 1;
    uint8_t fadedOut = 0;
    uint8_t inView = 1;
    // The views the light takes part in, given to an actor it draws while it is out.
    uint32_t ownDisplayFlags = 31;
    std::vector<CActorEntity*> activeShown;
    std::vector<CActorEntity*> otherShown;
    uint8_t shapePending = 0;  // bounds and cells recomputed at the next update
    // "MaterialsModifier": bound at Init, set to the intensity while the light is on, updated each frame.
    CMaterialModifierSet* materialModifiers = nullptr;
    float specularFade = 1.0f;
    float diffuseFade = 1.0f;
    float cameraDistanceSq = 5000.0f;
    float firePower = 0.0f;        // the power of the fire heart a fire light stands for
    uint8_t hasHalfOmniPlane = 0;  // "HalfOmniPlaneMatrix" names a position
    Mat44 halfOmniPlane = kMat44Identity;
    Vec4 halfOmniPlaneEq = {0, 0, 0, 0};
    float spotNearPlane = 0.1f;  // "SpotNearPlane"
    CLightShaderZValues shaderZ;
    CLightShaderZParams* shaderZWhenTaken = nullptr;  // "ShaderZInteractionWhenTaken"
    CLightShadowSettings* shadowSettings = nullptr;   // shadow-casting lights only
    // The render light's flag word as last given: the word itself belongs to the render thread once the
    // light is in the scene.
    uint32_t renderFlags = 0;
    int32_t shaderZWhenTakenCount = 0;
    ResourceRefList haloMaterials;       // "HaloMapMaterials"
    ResourceRefList haloMaterialsBound;  // its head once bound
    CLightShaftParams* shaft = nullptr;  // "LightShaft"
    ResourceRefList flareMaterial;       // "FlareMaterial"
    CPositionChoice flarePosition;       // "FlarePosition": where and which way the flare faces
    uint8_t flareNoted = 0;              // its first flare was logged
};

// Registers "_LGT" with the entity class registry (once).
void RegisterLightClasses();
