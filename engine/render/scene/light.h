// Dynamic lights (directional "DLIG", spot "SLIG", point "PLIG"), each placed at a hierarchy node, and the
// light manager ("LIGM") that gives every light a scene adds one of 1024 slots with a light object the
// lighting pipelines read.
#pragma once

#include <cstdint>
#include <map>

#include "engine/platform/containers/bitarray.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/resource.h"

class oxGfxNode;
class oxGfxPCTexture;
class oxGfxTypeInstance;
class oxGfxPCDevice;
struct oxGfxCamera;

inline constexpr uint32_t kGfxLightType = MemoryOrderFourCC("LIGH");
inline constexpr uint32_t kGfxDirectionalLightType = MemoryOrderFourCC("DLIG");
inline constexpr uint32_t kGfxSpotLightType = MemoryOrderFourCC("SLIG");
inline constexpr uint32_t kGfxPointLightType = MemoryOrderFourCC("PLIG");

bool oxGfxIsLightType(uint32_t type);

// The order the lighting pipelines walk a scene's lights in, given by the content: by the light's name,
// then by its bank's, so that the lights are marked and lit in the same order however their loads
// interleave. Lights of the same name and bank (made at run time, unnamed) fall back on their addresses.
bool oxGfxLightContentLess(const oxGfxResource* a, const oxGfxResource* b);

// The shaft settings of a spot light (its owner copies them from the light's "LightShaft" data). The
// configured values stay as set; the light-shaft pipeline writes the current slice count and spacing
// each frame from them.
struct oxGfxLightShaftSettings {
    uint32_t passIndex = 0;  // "RTResolution", 0 to 2
    uint8_t customColour = 0;
    uint8_t useProjectionA = 0;  // "UseAngleRatioInProjective"
    Vec4 colour = {1, 1, 1, 1};  // "ShaftColor" times the light's intensity
    uint32_t minSlices = 10;     // "MinNbSlices"
    uint32_t maxSlices = 100;    // "MaxNbSlices"
    float nearRatio = 0.0f;
    float farRatio = 1.0f;
    float angleRatio = 1.0f;
    float alphaFactor = 1.0f;  // "MaxAlphaFactor" / sqrt("MaxNbSlices" x 0.01)
    float minDistance = 0.0f;
    float maxDistance = 100.0f;
    float minCoverage = 0.0f;
    float maxCoverage = 100.0f;
    float speed1[2] = {};  // "SpeedPlaneGU", "SpeedPlaneGV"
    float speed2[2] = {};  // "SpeedPlaneRU", "SpeedPlaneRV"
    float sliceSpacing = 1.0f;
    float minShaftDistance = 0.0f;  // the far distance is at least this
    // "Material": the shaft is drawn only with one; and the optional map of the textured variants. The
    // light holds a reference to each (set them through oxGfxSpotLight::SetShaftMaterial and SetShaftMap):
    // the render thread draws with them for as long as the light keeps them.
    const oxGfxResource* material = nullptr;
    const oxGfxResource* map = nullptr;
    // This frame's values.
    uint32_t sliceCount = 100;
    float currentSpacing = 1.0f;
};

// A light is also the shadow manager's light: `flags` (the shadow light's word) is the light's flag word.
class oxGfxLight : public oxGfxResource, public oxGfxShadowLight {
  public:
    static constexpr uint32_t kShaftShadowed = 1u << 8;
    static constexpr uint32_t kShadowVariant = 1u << 9;
    static constexpr uint32_t kConstructed = 1u << 10;
    static constexpr uint32_t kShaftEnabled = 1u << 11;
    static constexpr uint32_t kShaftCaster = 1u << 12;
    static constexpr uint32_t kChanged = 1u << 1;  // of the change word
    static constexpr uint32_t kAmbientLit = 1u << 13;
    static constexpr uint32_t kSpecularLit = 1u << 14;
    // The scale of a range whose two ends are closer than the float epsilon.
    static constexpr float kFlatScale = 8388608.0f;

    ~oxGfxLight() override;
    bool IsType(uint32_t type) const override { return type == kGfxLightType || type == Type(); }
    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    // Drops the extra resource and the node. 0.
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // The light's record: its node's name (the null hash without node), its colours and its class's own
    // fields. Null while the record registry is down.
    virtual oxGfxTypeInstance* Export() const = 0;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override;

    void SetAmbientColor(const Vec4& colour);
    void SetSpecularColor(const Vec4& colour);
    uint32_t ShareNode(const oxGfxLight* source);
    uint32_t RebindNode(const oxGfxLight* source);
    uint32_t ReleaseNode();
    void SetNode(oxGfxNode* newNode);
    // 1 to 3 (directional, point, spot) with flags bit 9 set, 4 to 6 without.
    virtual uint32_t GetLightType() const = 0;
    // The normalised device rectangle {min x, min y, max x, max y} the light's volume covers seen by the
    // camera. 0.
    virtual uint32_t GetScreenRect(oxGfxCamera& camera, float rect[4]) const;
    // Copies the class's own fields and the common ones. 0; 1 for a null source.
    virtual uint32_t CopyLight(const oxGfxLight* source);
    // The node's render-side world matrix; the identity without a node.
    const Mat44& World() const;

    // Shader constants of the lighting pipelines. Attenuation (x, y, z, w): x + y d falls from 1 at the
    // drop-off distance to 0 at the cut-off; z + w c (c the cosine to the spot axis) from 1 on the
    // drop-off cone to 0 on the cut-off cone. Directional lights have none: all four are 0.
    void GetAttenuationConstant(float out[4]) const;
    // Six registers: direction (row 2 of the world matrix, normalised as a 4-vector), position (row 3,
    // w = 1), attenuation, diffuse, specular, ambient. With objectSpace the first two are moved by the
    // device's inverse world matrix (the library's device when none is given). A light without a node
    // reads the identity's rows.
    void GetVertexShaderConstants(bool objectSpace, float out[24], oxGfxPCDevice* device = nullptr) const;
    // Four registers: attenuation, diffuse, specular, ambient; a spot light carries its two extra floats
    // in the w of the diffuse and specular registers.
    void GetPixelShaderConstants(float out[16]) const;

    // 1 / (cutOff - dropOff), or kFlatScale when they are closer than the float epsilon.
    static float RangeScale(float cutOff, float dropOff);

    oxGfxNode* node = nullptr;
    // The hierarchy the node belonged to when the light took it, held while the light reads the node's
    // matrices: the render thread reads them while a bank that goes on the game thread releases the
    // hierarchy, which must then outlive the light's last frame.
    oxGfxResource* nodeHierarchy = nullptr;
    uint32_t unusedWords[3] = {};
    Vec4 ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    Vec4 diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    Vec4 specular = {1.0f, 1.0f, 1.0f, 1.0f};
    float farPlane = 0.0f;
    float nearPlane = 0.0f;
    // The projection of a projective light: its vertical field of view (radians) over near and far, and
    // the texture it projects. The light's owner sets both and keeps the texture alive while it is set.
    float projectionAngle = 0.0f;
    const oxGfxPCTexture* projectedTexture = nullptr;
    oxGfxResource* extra = nullptr;
    uint32_t changeWord = 0;

  protected:
    explicit oxGfxLight(uint32_t typeCode) : oxGfxResource(typeCode) {
        type = typeCode;
        flags = kConstructed;
        resource = this;
    }
    // The common part of a record: Node, then the three colours. False when the node does not resolve.
    bool LoadCommon(const class oxGfxRecordReader& record, oxGfxResourceManager& manager);
    // A record of the kind with the common fields filled; null when none can be made.
    oxGfxTypeInstance* ExportCommon(const class oxGfxRecordKind& kind) const;
};

class oxGfxDirectionalLight final : public oxGfxLight {
  public:
    static constexpr uint32_t kType = kGfxDirectionalLightType;
    oxGfxDirectionalLight() : oxGfxLight(kType) {}
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    oxGfxTypeInstance* Export() const override;
    uint32_t GetLightType() const override { return flags & kShadowVariant ? 1 : 4; }
    uint32_t GetScreenRect(oxGfxCamera& camera, float rect[4]) const override;
    uint32_t CopyLight(const oxGfxLight* source) override;
    float extraFloats[2] = {1.0f, 1.0f};
};

class oxGfxSpotLight final : public oxGfxLight {
  public:
    static constexpr uint32_t kType = kGfxSpotLightType;
    oxGfxSpotLight();
    ~oxGfxSpotLight() override;
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // The shaft's material and map, each held by a reference of the light's own (null drops it).
    void SetShaftMaterial(oxGfxResource* material);
    void SetShaftMap(oxGfxResource* map);
    oxGfxTypeInstance* Export() const override;
    uint32_t GetLightType() const override { return flags & kShadowVariant ? 3 : 6; }
    uint32_t CopyLight(const oxGfxLight* source) override;
    // The angular scale and bias: cos(angle) x scale + bias is 0 at the cut-off cone, 1 at the drop-off.
    void UpdateAngularScale();
    void UpdateDistanceScale();

    uint32_t distanceAttenuation = 1;
    float distanceCutOff = 0.0f;
    float distanceDropOff = 0.0f;
    uint32_t angularAttenuation = 1;
    float angularCutOff = 0.0f;  // full cone angles, radians
    float angularDropOff = 0.0f;
    float distanceScale[2] = {};  // cut-off copy, 1 / (cut-off - drop-off)
    float angularBias = 0.0f;
    float angularScale = 0.0f;
    float extraFloats[2] = {1.0f, 0.0f};
    uint32_t parameters[28] = {};
    oxGfxLightShaftSettings shaft;

    // The light-shaft registers: (1, alpha factor, slice spacing, slice count) and the shaft's colour
    // (its own when it has a custom colour, else the diffuse colour).
    void GetLightShaftConstants(float out[8]) const;
    // (0, slice spacing, far distance, range) of the shaft.
    void GetLightShaftParams(float out[4]) const;
};

class oxGfxPointLight final : public oxGfxLight {
  public:
    static constexpr uint32_t kType = kGfxPointLightType;
    static constexpr uint8_t kHalfOmni = 1u << 2;
    oxGfxPointLight() : oxGfxLight(kType) {}
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    oxGfxTypeInstance* Export() const override;
    uint32_t GetLightType() const override { return flags & kShadowVariant ? 2 : 5; }
    uint32_t CopyLight(const oxGfxLight* source) override;

    Vec4 plane = {0, 0, 0, 0};
    float distanceScale[2] = {};
    float distanceCutOff = 0.0f;
    float distanceDropOff = 0.0f;
    float extraFloats[2] = {1.0f, 0.0f};
    uint8_t mode = 0;  // bits 0-1 attenuation type, bit 2 half-omni
};

// What the lighting pipelines read of a light in its slot, refreshed from the light once per frame.
struct oxGfxLightObject {
    void Update(const oxGfxLight& light);

    uint32_t kind = 0;
    uint32_t nameHash[2] = {};
    uint32_t lightType = 0;
    Vec4 ambient = {};
    Vec4 diffuse = {};
    Vec4 specular = {};
    Mat44 world = kMat44Identity;
};

class oxGfxLightManager : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("LIGM");
    static constexpr uint32_t kSlots = 1024;

    oxGfxLightManager();
    ~oxGfxLightManager() override;

    // Slot arrays and bit sets sized; listens to the scene messages. 0.
    uint32_t Init();
    // The light object of the resource: the one its slot holds (one more reference counted) or a new one
    // in the lowest free slot. Null for null, a non-light resource or when all 1024 slots are used.
    oxGfxLightObject* AddLight(oxGfxResource* resource);
    // 0 when known (the slot empties at the last removal), 1 for null or unknown.
    uint32_t RemoveLight(oxGfxResource* resource);
    oxGfxLightObject* Find(const oxGfxResource* resource) const;
    // Each held light object refreshed from its light.
    void UpdateAll();
    // 0 for a scene message naming a resource (lights added on 0, removed on 1), 1 otherwise.
    uint32_t HandleSceneMessage(uint32_t type, uint32_t command, oxGfxResource* resource);

    int32_t SlotOf(const oxGfxResource* resource) const;
    const oxGfxBitArray& ChangedSlots() const { return changed_; }
    const oxGfxBitArray& UsedSlots() const { return used_; }

  private:
    oxGfxResource* resources_[kSlots] = {};
    oxGfxLightObject* objects_[kSlots] = {};
    oxGfxBitArray changed_;
    oxGfxBitArray used_;
    std::map<const oxGfxResource*, uint32_t> index_;  // low 16 bits the slot, high 16 the references
    oxGfxPCLFPool<oxGfxLightObject> spotPool_;
    oxGfxPCLFPool<oxGfxLightObject> pointPool_;
    oxGfxPCLFPool<oxGfxLightObject> directionalPool_;
};

extern oxGfxLightManager* g_GfxLightManager;

// The values an owner computed, written into the light: its flag bits under the mask, its colours and
// planes, and its kind's own fields. Whoever draws the light must not be reading it (the render thread
// applies them from the message below).
void oxGfxApplyLightValues(oxGfxLight& light, const oxGfxLightValues& values);
// Main thread: the values go to the render thread, which applies them when it handles the message, the
// light held until then. 0; 2 when the queue has no room (nothing changes), 6 for a null light.
uint32_t oxGfxPostLightValues(oxGfxLight* light, const oxGfxLightValues& values);
