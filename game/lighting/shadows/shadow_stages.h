// The four stages that fit a slotted light's shadow matrices, run in order by its preparation: the light
// frame, the casters (the region the light's shadow can fall from, queried for the boxes of what casts
// there), the focus (a perspective warp of a directional light's map towards the viewer) and the crop.
// Row vectors: a point is v x M; A then B is A x B. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

class CLightShadowSettings;

// The region a light's casters are looked for in: planes facing inwards, in world space. A region of 25
// planes or more is not kept.
struct ShadowQueryVolume {
    static constexpr uint32_t kMaxPlanes = 24;
    uint32_t planeCount = 0;
    Plane planes[kMaxPlanes];
    bool kept = false;
};

// The gathers of the caster stage: the settings' light bound (light space) and world bound, and the query
// region. The camera view maps world space to camera space; the slot's view still starts from camera space.
bool GatherSpotCasters(CLightShadowSettings& settings, const Mat44& cameraView, ShadowQueryVolume& out);
// A directional light also moves its slot's projection onto its light bound (x mirrored).
bool GatherDirectionalCasters(CLightShadowSettings& settings, const Mat44& cameraView,
                              const Mat44& cameraProjection, ShadowQueryVolume& out);

class CShadowFrustumStage {
  public:
    virtual ~CShadowFrustumStage() = default;
    virtual bool Apply(CLightShadowSettings& settings) = 0;
    uint8_t enabled = 1;
};

class CShadowLightFrameStage final : public CShadowFrustumStage {
  public:
    bool Apply(CLightShadowSettings& settings) override;
};

// Gathers, asks the shadow world for the casters in the region (each reaching the shared caster list) and
// moves them into the slot's clip space; fails when none is found.
class CShadowCasterStage final : public CShadowFrustumStage {
  public:
    bool Apply(CLightShadowSettings& settings) override;
    void Reset();
    ShadowQueryVolume volume;
    uint32_t found = 0;
};

class CShadowFocusStage final : public CShadowFrustumStage {
  public:
    bool Apply(CLightShadowSettings& settings) override;
    // The axis swap (x, y, z) to (x, -z, -y), the depth remap, the frame restore and the x mirror.
    static const Mat44& AxisSwap();
    static const Mat44& DepthRemap();
    static const Mat44& FrameRestore();
    static const Mat44& Mirror();
    // The warp distance for the focus range [zn, zf] (positive depths) seen at the cosine, with the
    // configured near and far clipping; stores the last warp distance plus 0.1.
    float WarpDistance(float zn, float zf, float nearClip, float farClip);

    float cosine = 0.0f;
    float nearDepth = 0.0f, farDepth = 0.0f;
    float lastWarp = 0.0f;
    uint8_t warped = 0;  // the last Apply warped the projection
};

class CShadowCropStage final : public CShadowFrustumStage {
  public:
    bool Apply(CLightShadowSettings& settings) override;
};
