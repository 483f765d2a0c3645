// The phone's level map, drawn in two places of the phone movie: the small round mini-map of the head-up
// display while the phone is put away (view 1), and the big GPS map of the open phone's page 1 (view 0),
// which the player pans and zooms. Both show the one bitmap of the whole level through a texture matrix,
// with the hero, the current objective, the ten nearest marked vehicles and up to 35 roots with their burn
// state; the mini-map also turns with the hero, shows a compass and a jamming effect near live roots.
// The phone manager owns the map and calls it. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/ui/phone/phone_movie.h"

// A window of the map on the screen, in screen fractions.
struct MapWindow {
    float left, top, width, height;
};

// The level's extent in world units (x and z; the height is not mapped).
constexpr float kMapMinX = -2.68f;
constexpr float kMapMinZ = -88.54f;
constexpr float kMapMaxX = 4349.5f;
constexpr float kMapMaxZ = 989.53f;
constexpr float kMapExtentX = kMapMaxX - kMapMinX;
constexpr float kMapExtentZ = kMapMaxZ - kMapMinZ;
constexpr float kMapAspect = kMapExtentX / kMapExtentZ;
constexpr MapWindow kGpsWindow = {0.056f, 0.214f, 0.8898f, 0.6313f};
constexpr MapWindow kMiniMapWindow = {0.8004f, 0.0894f, 0.1288f, 0.229f};
constexpr float kMiniMapCentreX = 0.8648f;
constexpr float kMiniMapCentreY = 0.2039f;
constexpr float kMiniMapRadiusFactor = 0.4725f;
constexpr float kMarkerEdgeMargin = 1.15f;
// The angle that means "no angle" for a marker.
constexpr float kNoMarkerAngle = -1e10f;

// One view of the map.
struct CMapView {
    Mat44 worldToMap = kMat44Identity;   // world position to map coordinates in [0, 1]
    Mat44 mapToScreen = kMat44Identity;  // world position to screen fractions
    Mat44 screenToMap = kMat44Identity;  // screen fractions to map coordinates: the texture transform
    Vec4 pan = {0, 0, 0, 1};             // the map point at the window's centre
    float zoom = 1.0f;
    float zoomMax = 1.0f;
    float markerScale = 1.0f;
    float rotation = 0.0f;  // radians
};

// A root as the map reads it: its burn flags (all set: burned; a negative count: burned), how many roots
// it stands for (2 or more: a multiple root), the radius that jams the mini-map while it is not burned.
struct CMapRoot {
    Vec4 position = {0, 0, 0, 1};
    const uint32_t* flags = nullptr;
    int32_t flagCount = 0;
    int32_t multipleCount = 0;
    float radius = 0.0f;
    bool circle = false;  // drawn as a circle
    bool offMap = false;  // never drawn
};

// An entry of the phone's vehicle list, which the vehicles fill and empty.
struct CMapVehicle {
    Vec4 position = {0, 0, 0, 1};
    const void* vehicle = nullptr;  // the vehicle the entry stands for (the hero's own is not shown)
    bool shownOnMap = false;
    CMapVehicle* next = nullptr;
};

// What the GPS page reads of the input in a frame.
struct MapGpsInput {
    float wheelUp = 0.0f, wheelDown = 0.0f;
    float cursorX = 0.0f, cursorY = 0.0f;  // screen fractions
    bool leftButton = false;
    bool zoomOnMouse = false;  // the zoom action is bound to a mouse direction
    float zoomAxis = 0.0f;     // the zoom action's analog value
    float scrollX = 0.0f, scrollY = 0.0f;
};

class CMiniMap {
  public:
    static constexpr int32_t kGpsView = 0;
    static constexpr int32_t kMiniMapView = 1;
    static constexpr int32_t kMaxVehicles = 10;
    static constexpr int32_t kMaxRoots = 35;

    // What the map asks of the game. Null hooks answer false, 0 or nothing.
    struct Hooks {
        bool (*heroPosition)(Vec4* position) = nullptr;  // false without a hero
        bool (*heroFacing)(Vec4* direction) = nullptr;
        bool (*viewDirection)(Vec4* direction) = nullptr;
        const void* (*heroVehicle)() = nullptr;
        bool (*objective)(Vec4* target) = nullptr;  // the current objective's target
        int32_t (*rootCount)() = nullptr;
        bool (*root)(int32_t index, CMapRoot* out) = nullptr;
        bool (*flagSet)(uint32_t flag) = nullptr;  // the game's flag set
        float (*spectroMeter)() = nullptr;
        float (*frameTime)() = nullptr;
        void (*gpsInput)(MapGpsInput* input) = nullptr;
    };

    // [Flash] GPSMapRotationRelativeToHero: the mini-map turns with the hero, else with the view.
    bool rotationRelativeToHero = true;

    uintptr_t gpsBitmap = 0;
    bool interior = false;
    bool shown = false;
    bool firstFrame = false;
    bool jammed = false;
    CMapView views[2];
    int32_t vehicleCount = 0;
    float compassAngle = 0.0f;
    Mat44 textureMatrix = kMat44Identity;  // the screen's texture transform
    CMapVehicle* vehicleList = nullptr;    // the phone's vehicle list
    Hooks hooks;

    static const MapWindow& Window(int32_t view) { return view == kGpsView ? kGpsWindow : kMiniMapWindow; }
    // The matrix of world positions to map coordinates.
    static Mat44 WorldToMap();
    // Zoom clamped, pan kept inside the map (the mini-map only while it does not turn), then the chain.
    static void ComputeMatrix(CMapView& view, int32_t index, int32_t stageWidth, int32_t stageHeight);
    // The squared elliptic distance of a screen point from the mini-map's centre (1 on the edge).
    static float EllipseDistance2(float u, float v, float* dx = nullptr, float* dy = nullptr);
    // The map's alpha byte value for the map-alpha option (0..1).
    static float MapAlpha(float option, float alphaMin, float alphaMax);
    // A root is burned when all of its flags are set (a negative count: burned; none: never).
    bool IsBurned(const CMapRoot& root) const;

    void Show(ICellPhoneMovie* movie, int32_t view, int32_t newMessages, bool interiorFlag);
    void Hide(ICellPhoneMovie* movie, int32_t view);
    void Update(ICellPhoneMovie* movie, int32_t view, bool interiorFlag, bool rotationOn);
    bool PlaceMarker(ICellPhoneMovie* movie, int32_t view, const char* clip, const Vec4& position,
                     float angle, float scale, float offsetX, float offsetY, bool round, bool clamp);
    void UpdateMarkers(ICellPhoneMovie* movie, int32_t view);
    void OnRootBurned(ICellPhoneMovie* movie, uint32_t flag);
    // The head-up map's root markers, other than those kept off the map, are hidden.
    void HideRootMarkers(ICellPhoneMovie* movie);
    // The GPS page's wheel, drag and pad, before its matrix.
    void GpsInput(const MapGpsInput& input, float frameTime);
    void UpdateSpectralGauge(ICellPhoneMovie* movie, bool newPoints);
    // The mini-map's rotation from the hero's facing (or the view's direction): pi minus its ground angle.
    float RotationFor(const Vec4& direction) const;
    // The screen point of a world position in a view.
    static Vec4 ToScreen(const CMapView& view, const Vec4& position);

  private:
    void ComputeView(ICellPhoneMovie* movie, int32_t view);
    int32_t RootCount() const;
    bool Root(int32_t index, CMapRoot* out) const;
    void UpdateVehicles(ICellPhoneMovie* movie, int32_t view, const char* container, const Vec4& hero);
    void UpdateRoots(ICellPhoneMovie* movie, int32_t view, const char* container, const Vec4* hero);

    Vec4 lastHero_ = {0, 0, 0, 1};
    bool dragging_ = false;
    float lastCursorX_ = 0.0f, lastCursorY_ = 0.0f;
};
