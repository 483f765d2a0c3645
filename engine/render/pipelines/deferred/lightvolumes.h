// Deferred light volumes: the closed meshes that bound a light's reach on screen (a finely divided cone
// for a spot light seen from inside, a plain cone for a spot light, a sphere for a point light), their
// shared half-float vertex buffer and index buffer, the "LGShader" pair that marks them, the stencil
// marking pass and the shading pass of one volume.
//
// Every triangle of the meshes turns counter-clockwise on screen when the volume is seen from outside
// (through the engine's right-handed view), so that the side of a volume away from the camera faces the
// device as its front faces: the marking pass counts one
// where scene depth lies inside the volume, and the shading pass (clockwise triangles culled) draws the
// side facing the camera.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/records/helpers.h"

struct oxGfxCamera;
class oxGfxLight;
class oxGfxPCDevice;
class oxGfxPCVertexBuffer;
class oxGfxPCIndexBuffer;
class oxGfxResource;
namespace compat::gfx {
class IQuery;
}
struct oxGfxGenericDisplayList;

// One indexed triangle-list draw of the volume buffers.
struct oxGfxLightVolumeMesh {
    int32_t baseVertex;
    uint32_t minIndex;
    uint32_t vertexCount;
    uint32_t startIndex;
    uint32_t triangleCount;
};

inline constexpr uint32_t kGfxLightVolumeVertexCount = 310;
inline constexpr uint32_t kGfxLightVolumeIndexCount = 1824;
inline constexpr uint32_t kGfxLightVolumeStride = 8;  // four half floats: x, y, z, 1
inline constexpr uint32_t kGfxLightVolumeVertexBytes = kGfxLightVolumeVertexCount * kGfxLightVolumeStride;
inline constexpr uint32_t kGfxLightVolumeIndexBytes = kGfxLightVolumeIndexCount * 2;
// The meshes: 0 the finely divided cone, 1 the plain cone, 2 the sphere.
inline constexpr oxGfxLightVolumeMesh kGfxLightVolumeMeshes[3] = {
    {0, 0, 130, 0, 256},
    {130, 0, 18, 768, 32},
    {148, 0, 162, 864, 320},
};
// The cones' apex lies just behind the light; their base circle of radius 1 at z = 1.
inline constexpr float kGfxLightVolumeApexZ = -0.2f;

// The volume tables: 310 vertices of (x, y, z) as floats, before their conversion to half floats, and
// the 1824 indices, each relative to its mesh's base vertex.
struct oxGfxLightVolumeTables {
    float positions[kGfxLightVolumeVertexCount][3];
    uint16_t indices[kGfxLightVolumeIndexCount];
};
const oxGfxLightVolumeTables& oxGfxGetLightVolumeTables();

// Where the shaders of a light volume take their constants and samplers from: the deferred pipeline
// fills them from the light it draws.
class oxGfxLightVolumeParameters {
  public:
    virtual ~oxGfxLightVolumeParameters() = default;
    virtual void SetVertexConstants(oxGfxPCDevice& device, oxGfxResource* vertexShader,
                                    const oxGfxLight& light) = 0;
    virtual void SetPixelConstants(oxGfxPCDevice& device, oxGfxResource* pixelShader,
                                   const oxGfxLight& light) = 0;
    virtual void SetSamplers(oxGfxPCDevice& device, oxGfxResource* pixelShader, const oxGfxLight& light) = 0;
};

// The parameter source of a volume's own shaders: each shader's constant table run for a draw of the
// light seen by the camera given. The transforms come from the render context, whose world matrix is the
// volume's by then: without this upload a volume would be drawn with whatever transform the last draw
// left in the registers, wherever that put it.
class oxGfxLightVolumeTableConstants final : public oxGfxLightVolumeParameters {
  public:
    void SetCamera(const oxGfxCamera* camera) { camera_ = camera; }
    const oxGfxCamera* Camera() const { return camera_; }

    void SetVertexConstants(oxGfxPCDevice& device, oxGfxResource* vertexShader,
                            const oxGfxLight& light) override;
    void SetPixelConstants(oxGfxPCDevice& device, oxGfxResource* pixelShader,
                           const oxGfxLight& light) override;
    // The volume shaders read no texture of their own.
    void SetSamplers(oxGfxPCDevice&, oxGfxResource*, const oxGfxLight&) override {}

  private:
    const oxGfxCamera* camera_ = nullptr;
};

// The light-volume set a deferred pipeline owns. The variant index of the shaders is the light's inside
// value: 0 plain, 1 infinite plane.
struct oxGfxLightVolumeSet {
    static constexpr uint32_t kMaxReportedShaders = 16;

    oxGfxPCDevice* device = nullptr;  // the device drawn on; null for the library's
    oxGfxPCVertexBuffer* vertexBuffer = nullptr;
    oxGfxPCIndexBuffer* indexBuffer = nullptr;
    oxGfxGenericDisplayList* declaration = nullptr;
    oxGfxResource* vertexShaders[2] = {};
    oxGfxResource* pixelShaders[2] = {};
    // Shaders whose build failed were named in the log once: the marking pair, and the shading shaders
    // by name hash.
    bool markShaderReported = false;
    uint32_t reportedShaderCount = 0;
    oxGfxHashcode reportedShaders[kMaxReportedShaders];
};

// The shader kind the volume shaders are asked for with.
inline constexpr uint32_t kGfxLightVolumeShaderKind = 0;

// Creates the buffers and the declaration, then builds "LGShader" plain and with "UseInfinitePlane" = 1.
// 0, or 1 when a buffer, the declaration or either shader cannot be had (what was made stays in the set
// until ReleaseLightVolumes).
uint32_t CreateLightVolumes(oxGfxLightVolumeSet& set);
// Drops the buffers, the declaration and the shaders, and empties the set.
void ReleaseLightVolumes(oxGfxLightVolumeSet& set);

// Whether the camera may lie inside the light's volume: within 1.3 times the reach of a point light or of
// the sphere around a spot light's cone; true for any other light. The light's own node decides where it
// is; the second form takes the world matrix (null for a light without node).
bool CameraMayBeInside(const oxGfxLight& light, const Vec4& camera);
bool CameraMayBeInside(const oxGfxLight& light, const Mat44* world, const Vec4& camera);

// The matrix that fits a volume mesh to the light (1 % larger than its reach on every axis), the mesh
// drawn, and whether the light's inside setting asks for the infinite-plane shader.
void LightVolumeTransform(const oxGfxLight& light, Mat44& matrix, uint32_t& mesh, uint32_t& inside);
void LightVolumeTransform(const oxGfxLight& light, const Mat44* world, Mat44& matrix, uint32_t& mesh,
                          uint32_t& inside);

// The stencil marking pass of one light: two-sided stencil, depth fail counting up on the front faces and
// down on the back faces, colour writes off. A missing "LGShader" variant is logged once and the volume is
// not drawn. 0 when drawn, 1 when not.
uint32_t MarkLightVolume(oxGfxLightVolumeSet& set, const oxGfxLight& light,
                         oxGfxLightVolumeParameters* parameters = nullptr);
// The shading pass of one light with the named shader built for the option set. A shader that cannot be
// built is logged once by name and the volume is not drawn. 0 when drawn, 1 when not.
uint32_t ShadeLightVolume(oxGfxLightVolumeSet& set, const oxGfxLight& light, uint64_t spec,
                          oxGfxHashcode shaderName, oxGfxLightVolumeParameters* parameters);

// Draws the light's volume with the marking pair and no state of its own: the caller's query pass decides
// what is written and tested. The vertex constants come from the parameter source, when given. 0 when
// drawn, 1 when the set or its shaders are missing.
uint32_t DrawLightVolumeForQuery(oxGfxLightVolumeSet& set, const oxGfxLight& light,
                                 oxGfxLightVolumeParameters* parameters = nullptr);

// The occlusion query of one light's volume: how many samples of the volume lie in front of the scene's
// depth, that is whether anything the light reaches is in view. The device query is made at the first
// Begin; an answer is read by Poll, never waited for.
class oxGfxLightVolumeQuery final : public oxGfxOcclusionQuery {
  public:
    oxGfxLightVolumeQuery(oxGfxLightVolumeSet& set, const oxGfxLight& light) : set_(&set), light_(&light) {}
    ~oxGfxLightVolumeQuery() override { Release(); }

    void Begin(oxGfxPCDevice& device) override;
    void Draw(oxGfxPCDevice& device) override;
    void End(oxGfxPCDevice& device) override;
    void Release() override;

    // Reads the answer of the last issue when the device has it: true once answered (samples() holds it).
    bool Poll();
    // Issued and not yet answered: issuing again would lose the answer.
    bool Pending() const { return pending_; }
    const oxGfxLight* Light() const { return light_; }
    uint32_t Samples() const { return samples_; }
    bool Answered() const { return answered_; }
    // Whether the device made a query: without one nothing is issued.
    bool HasDeviceQuery() const { return query_ != nullptr; }
    // Where Draw takes the volume's vertex constants from (null: none uploaded).
    void SetParameters(oxGfxLightVolumeParameters* parameters) { parameters_ = parameters; }

  private:
    oxGfxLightVolumeSet* set_;
    const oxGfxLight* light_;
    oxGfxLightVolumeParameters* parameters_ = nullptr;
    compat::gfx::IQuery* query_ = nullptr;
    bool began_ = false;
    bool pending_ = false;
    bool answered_ = false;
    uint32_t samples_ = 0;
};
