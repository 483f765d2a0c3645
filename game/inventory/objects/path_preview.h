// The aimed throw's path preview: the ribbon along the predicted path, the cursor that runs along it and
// the marker where the object lands. The hurled behaviour hands over one preview a frame; the scene's
// effects pass draws it into the effects batch and lets it go, so a frame without aiming draws nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/platform/math/mathlib.h"

class CGenericDisplayList;
class oxGfxMaterial;
struct CTrajectoryDisplaySettings;

struct CPathRibbonPoint {
    Vec4 position;
    uint8_t colour[4];  // red, green, blue, alpha
    float halfWidth;
    float v;
};

// The ribbon's points from t0 to t1 along `pathAt` (the settings' segment count + 1 points); false and no
// points when the span is too short or there is no material.
bool BuildPathRibbon(const CTrajectoryDisplaySettings& settings, bool hasMaterial, float t0, float t1,
                     float cursorPhase, const std::function<Vec4(float)>& pathAt,
                     std::vector<CPathRibbonPoint>& out);

// The cursor runs 0..1 once per "CursorFullTrajDuration" seconds and restarts at 0; 0 or less freezes it.
float AdvanceCursorPhase(float phase, float dt, const CTrajectoryDisplaySettings& settings);
// The marker's turn in radians, kept in [0, 2 pi).
float AdvanceMarkerAngle(float angle, float dt, const CTrajectoryDisplaySettings& settings);

struct CMarkerGrowth {
    float radius = 1.0f;
    float width = 1.0f;
};
// How much a marker seen from eyeDistance grows: 1 up to the start distance, the factors from the end.
CMarkerGrowth MarkerGrowth(const CTrajectoryDisplaySettings& settings, float eyeDistance);

struct CImpactMarker {
    Vec4 centre;
    Vec4 axisU, axisV;  // the tangent plane, unit length
    float halfSize;     // of the centre disc
    float angle;
    float ringInner, ringOuter;
};
// The marker at P with normal N seen from the eye.
CImpactMarker BuildImpactMarker(const CTrajectoryDisplaySettings& settings, const Vec4& point,
                                const Vec4& normal, const Vec4& eye, float angle);

// One frame's preview, handed over by the aiming object.
struct CPathPreviewFrame {
    std::vector<CPathRibbonPoint> ribbon;
    bool hasMarker = false;
    Vec4 impactPoint{}, impactNormal{};
};
CPathPreviewFrame& PendingPathPreview();
float PathPreviewCursorPhase();
float PathPreviewMarkerAngle();

// The scene's frame calls: the phases advance by the frame time; the pending preview is drawn and let go.
void UpdatePathPreviewPhases(float dt);
void DrawPendingPathPreview(CGenericDisplayList& batch, const Mat44& camera);
void ClearPathPreview();
void InstallPathPreviewInScene();
