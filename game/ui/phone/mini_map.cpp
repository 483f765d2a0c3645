/*
 * Projects the level's ground plane into two map views of a phone movie and places clips on them.
 * Show resets a view and centres it on the hero. Each Update then takes the GPS input or the
 * hero's position and heading, rebuilds the matrices in ComputeView, and only then places the
 * markers, because PlaceMarker projects through mapToScreen. firstFrame, set by Show and cleared
 * by UpdateMarkers, limits the choice of root labels to one pass. Both views share firstFrame,
 * vehicleCount, interior and textureMatrix, and the matrix belongs to the view computed last.
 */
#include "game/ui/phone/mini_map.h"

#include <cmath>
#include <cstdio>

#include "engine/platform/contract.h"

namespace {

constexpr float kMapTwoPi = 6.28318531f;
constexpr float kMapDegrees = 57.2958f;
// The radii are 0.4725 of the window's size, a little under half, so the ellipse stays inside the
// window: about 0.0609 of the screen across and 0.1082 down.
constexpr float kMapRadiusX = 0.1288f * kMiniMapRadiusFactor;
constexpr float kMapRadiusY = 0.229f * kMiniMapRadiusFactor;

struct ViewPaths {
    const char* parent;  // the clip holding the hero and objective markers
    const char* position;
    const char* objective;
    const char* objectiveExt;  // null: no outer objective
    const char* vehicles;
    const char* roots;
};
// Indexed by view number, so the order must match kGpsView (0) and kMiniMapView (1).
constexpr ViewPaths kMapPaths[2] = {
    {"/menu_gps/elements_map", "/menu_gps/elements_map/position", "/menu_gps/elements_map/objective", nullptr,
     "/menu_gps/elements_map/vehicles", "/menu_gps/elements_map/roots"},
    {"/mini_map", "/mini_map/position", "/mini_map/objective", "/mini_map/objective_ext",
     "/mini_map/vehicles", "/mini_map/roots"},
};

// fmod keeps the sign of its input, so a negative remainder is lifted by one turn: -1.5708 becomes
// 4.7124.
float Wrap(float angle) {
    angle = std::fmod(angle, kMapTwoPi);
    return angle < 0.0f ? angle + kMapTwoPi : angle;
}

// The signed angle of a direction in the ground plane, 0 along +z.
float GroundAngle(const Vec4& direction) {
    return std::atan2(direction.x, direction.z);
}

// Squared and with the height included, so a vehicle or root far above the hero counts as far
// away. Callers compare squares and save the root.
float Distance2(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Clips are optional in the movie; one that is absent is passed over.
void HideClip(ICellPhoneMovie* movie, const char* clip) {
    if (movie->ClipExists(clip)) movie->SetClipVisible(clip, false);
}

}  // namespace

Mat44 CMiniMap::WorldToMap() {
    Mat44 m = kMat44Zero;
    // Vectors are rows here: world x feeds map x, world z feeds map y, and the last row moves the
    // minimum corner to 0. For example x = -2.68 gives 0 and x = 4349.5 gives 1. The row for the
    // height stays zero, which is why this matrix cannot be inverted.
    m.r[0].x = 1.0f / kMapExtentX;
    m.r[2].y = 1.0f / kMapExtentZ;
    m.r[3] = {-kMapMinX / kMapExtentX, -kMapMinZ / kMapExtentZ, 0.0f, 1.0f};
    return m;
}

void CMiniMap::ComputeMatrix(CMapView& view, int32_t index, int32_t stageWidth, int32_t stageHeight) {
    // The lower limit is applied last, so zoom ends at 1 or more even if zoomMax is smaller.
    view.zoom = std::fmax(1.0f, std::fmin(view.zoom, view.zoomMax));
    const MapWindow& w = Window(index);
    // A movie without a frame size is taken as square.
    const float stage = stageWidth > 0 && stageHeight > 0 ? float(stageHeight) / float(stageWidth) : 1.0f;
    // The window's height over its width in stage pixels. On a 1280 by 720 stage the mini-map
    // gives 0.5625 * 0.229 / 0.1288, about 1, so its window is square there.
    const float a = stage * (w.height / w.width);
    if (index == kGpsView || view.rotation == 0.0f) {
        // The window never shows anything outside the map.
        float s = kMapAspect * a * view.zoom;
        // s is the map's width measured in windows, so its left edge lies at 0.5 - pan * s and its
        // right edge s further on. With s = 4 the pan is held between 0.125 and 0.875.
        if (0.5f - view.pan.x * s > 0.0f)
            view.pan.x = 0.5f / s;
        else if (s + 0.5f - view.pan.x * s < 1.0f)
            view.pan.x = 1.0f - 0.5f / s;
        // Down the window the map is zoom windows high. At zoom 1 it fits exactly, and pan.y can
        // only be 0.5.
        s = view.zoom;
        if (0.5f - view.pan.y * s > 0.0f)
            view.pan.y = 0.5f / s;
        else if (s + 0.5f - view.pan.y * s < 1.0f)
            view.pan.y = 1.0f - 0.5f / s;
    }
    view.worldToMap = WorldToMap();
    // The order matters. The pan point goes to the origin first, so that zoom and rotation act
    // around it. The x scale by kMapAspect gives both axes the same unit before the turn, and a
    // fits the result to the window only after it; turning in unequal units would skew the map.
    // The last three steps move from the window's centre to screen fractions.
    Mat44 chain = Mat44SetTranslation({-view.pan.x, -view.pan.y, 0.0f, 1.0f});
    chain = Mat44Mul(chain, Mat44SetScale({kMapAspect * view.zoom, view.zoom, 1.0f, 1.0f}));
    chain = Mat44Mul(chain, Mat44RotationZ(view.rotation));
    chain = Mat44Mul(chain, Mat44SetScale({a, 1.0f, 1.0f, 1.0f}));
    chain = Mat44Mul(chain, Mat44SetTranslation({0.5f, 0.5f, 0.0f, 1.0f}));
    chain = Mat44Mul(chain, Mat44SetScale({w.width, w.height, 1.0f, 1.0f}));
    chain = Mat44Mul(chain, Mat44SetTranslation({w.left, w.top, 0.0f, 1.0f}));
    view.mapToScreen = Mat44Mul(view.worldToMap, chain);
    // The texture transform takes screen points back onto the map (the world's height has no inverse).
    if (!Mat44Inverse(chain, view.screenToMap)) view.screenToMap = kMat44Identity;
}

Vec4 CMiniMap::ToScreen(const CMapView& view, const Vec4& position) {
    // w is forced to 1 so that the matrix's translation applies whatever the caller's vector holds
    // there.
    return Vec4MulMat44({position.x, position.y, position.z, 1.0f}, view.mapToScreen);
}

float CMiniMap::EllipseDistance2(float u, float v, float* dx, float* dy) {
    // Each axis is measured in its own radius, which turns the ellipse into a unit circle: u =
    // 0.8648 + 0.0609 at the centre's height gives about 1. dx and dy are returned in those units,
    // so PlaceMarker can scale them back.
    const float x = (u - kMiniMapCentreX) / kMapRadiusX;
    const float y = (v - kMiniMapCentreY) / kMapRadiusY;
    if (dx) *dx = x;
    if (dy) *dy = y;
    return x * x + y * y;
}

float CMiniMap::MapAlpha(float option, float alphaMin, float alphaMax) {
    // The option works as transparency: 0 gives alphaMax and 1 gives alphaMin. With limits 0.2 and
    // 1 and an option of 0.25 the result is (0.8 * 0.75 + 0.2) * 255 = 204.
    return ((alphaMax - alphaMin) * (1.0f - option) + alphaMin) * 255.0f;
}

bool CMiniMap::IsBurned(const CMapRoot& root) const {
    if (root.flagCount < 0) return true;
    if (root.flagCount == 0 || !root.flags) return false;
    // The first flag that is not set settles it. Without the flagSet hook a root with flags counts
    // as not burned.
    for (int32_t i = 0; i < root.flagCount; ++i)
        if (!hooks.flagSet || !hooks.flagSet(root.flags[i])) return false;
    return true;
}

float CMiniMap::RotationFor(const Vec4& direction) const {
    // A direction along -z gives 0, along +x 1.5708 and along +z 3.1416.
    return Wrap(kPi - GroundAngle(direction));
}

// Projects a world position and shows the clip there. Only a marker outside the ellipse with clamp
// off returns false, and it is hidden; UpdateMarkers uses that answer to switch to the outer
// objective clip. A missing clip returns true, so it does not count as outside.
bool CMiniMap::PlaceMarker(ICellPhoneMovie* movie, int32_t view, const char* clip, const Vec4& position,
                           float angle, float scale, float offsetX, float offsetY, bool round, bool clamp) {
    if (!movie || !movie->ClipExists(clip)) return true;
    const CMapView& v = views[view];
    const Vec4 screen = ToScreen(v, position);
    float u = screen.x, w = screen.y;
    if (round) {
        float dx = 0.0f, dy = 0.0f;
        const float d2 = EllipseDistance2(u, w, &dx, &dy);
        if (d2 > 1.0f) {
            if (!clamp) {
                movie->SetClipVisible(clip, false);
                return false;
            }
            // Just outside the edge, on the marker's bearing.
            const float k = kMarkerEdgeMargin / std::sqrt(d2);
            // dx and dy scaled by k have length 1.15, so a marker at twice the radius and one at
            // 1.1 radii both land 1.15 radii from the centre. k has no zero divisor, since d2 is
            // above 1 here.
            u = kMiniMapCentreX + dx * kMapRadiusX * k;
            w = kMiniMapCentreY + dy * kMapRadiusY * k;
        }
    }
    // The conversion comes after the ellipse test because the centre and radii are in screen
    // fractions.
    movie->ScreenToMovie(&u, &w);
    const bool withAngle = angle != kNoMarkerAngle;
    if (withAngle) {
        // The map's rotation is pi minus the ground angle, so when both come from the same facing
        // the sum cancels to 0 or a full turn: the hero's marker holds still while the map turns
        // beneath it.
        angle = angle + v.rotation - kPi;
        if (angle < 0.0f) angle += kMapTwoPi;
    }
    // A scale of 0 leaves the clip at its own size. Otherwise the value is a percentage:
    // markerScale 1, zoom 2 and scale 0.5 give 100.
    if (scale != 0.0f) {
        const float percent = v.markerScale * v.zoom * scale * 100.0f;
        movie->SetProperty(clip, 2, percent);
        movie->SetProperty(clip, 3, percent);
    }
    // A clip's coordinates are relative to the clip that holds it, so that parent's own position
    // is taken off.
    movie->SetProperty(clip, 0, u - offsetX);
    movie->SetProperty(clip, 1, w - offsetY);
    movie->SetClipVisible(clip, true);
    if (withAngle) movie->SetProperty(clip, 10, angle * kMapDegrees);
    return true;
}

int32_t CMiniMap::RootCount() const {
    // Bounded on both sides because the count comes from a hook and the movie's clips are numbered
    // r_1 to r_35.
    const int32_t count = hooks.rootCount ? hooks.rootCount() : 0;
    return count < 0 ? 0 : (count > kMaxRoots ? kMaxRoots : count);
}

bool CMiniMap::Root(int32_t index, CMapRoot* out) const {
    *out = CMapRoot();
    return hooks.root && hooks.root(index, out);
}

// Places the nearest vehicles on clips v_1 to v_10. The clips go by rank, not by vehicle, so two
// vehicles trade clips when their order by distance changes.
void CMiniMap::UpdateVehicles(ICellPhoneMovie* movie, int32_t view, const char* container, const Vec4& hero) {
    ZORVA_ASSERT_MAIN_THREAD();
    const float ox = movie->GetProperty(container, 0), oy = movie->GetProperty(container, 1);
    const void* own = hooks.heroVehicle ? hooks.heroVehicle() : nullptr;
    // The nearest ten, nearest first.
    const CMapVehicle* nearest[kMaxVehicles] = {};
    float distance[kMaxVehicles] = {};
    int32_t count = 0;
    for (const CMapVehicle* e = vehicleList; e; e = e->next) {
        // The hero's own vehicle is left out only when the hook names one; with null, entries
        // without a vehicle are still shown.
        if (!e->shownOnMap || (own && e->vehicle == own)) continue;
        const float d = Distance2(e->position, hero);
        int32_t at = count;
        // The array is kept sorted by insertion. The strict comparison leaves vehicles at equal
        // distance in list order, and a position of 10 means farther than all ten kept.
        while (at > 0 && distance[at - 1] > d)
            --at;
        if (at >= kMaxVehicles) continue;
        // With a full array the shift starts at the last slot, which drops the tenth entry instead
        // of writing past the end.
        const int32_t last = count < kMaxVehicles ? count : kMaxVehicles - 1;
        for (int32_t i = last; i > at; --i) {
            nearest[i] = nearest[i - 1];
            distance[i] = distance[i - 1];
        }
        nearest[at] = e;
        distance[at] = d;
        if (count < kMaxVehicles) ++count;
    }
    char path[96];
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "%s/v_%d", container, i + 1);
        PlaceMarker(movie, view, path, nearest[i]->position, kNoMarkerAngle, 0.0f, ox, oy,
                    view == kMiniMapView, true);
    }
    // Only clips used last time and not needed now are hidden: after seven vehicles, a frame with
    // four hides v_5 to v_7.
    for (int32_t i = count; i < vehicleCount; ++i) {
        std::snprintf(path, sizeof path, "%s/v_%d", container, i + 1);
        HideClip(movie, path);
    }
    vehicleCount = count;
}

// Places the root clips and works out the jamming. The labels are set on the first frame alone;
// later burns reach the mini-map through OnRootBurned.
void CMiniMap::UpdateRoots(ICellPhoneMovie* movie, int32_t view, const char* container, const Vec4* hero) {
    ZORVA_ASSERT_MAIN_THREAD();
    const float ox = movie->GetProperty(container, 0), oy = movie->GetProperty(container, 1);
    const int32_t count = RootCount();
    bool jam = false;
    char path[96];
    // Runs over all 35 clips, not just count, so that those without a root are hidden on the first
    // frame.
    for (int32_t i = 0; i < kMaxRoots; ++i) {
        std::snprintf(path, sizeof path, "%s/r_%d", container, i + 1);
        CMapRoot root;
        if (i >= count || !Root(i, &root)) {
            if (firstFrame) HideClip(movie, path);
            continue;
        }
        const bool burned = IsBurned(root);
        const bool multiple = root.multipleCount >= 2;
        if (firstFrame) {
            if (root.offMap)
                HideClip(movie, path);
            else if (burned)
                movie->GotoLabel(path, multiple ? "multi_burned" : "burned", false);
            else if (root.circle)
                movie->GotoLabel(path, "circle", false);
            else
                movie->GotoLabel(path, multiple ? "multi" : "active", true);
        }
        // Leaving here also keeps an off-map root from jamming.
        if (root.offMap) continue;
        PlaceMarker(movie, view, path, root.position, kNoMarkerAngle, 0.0f, ox, oy, view == kMiniMapView,
                    true);
        // The comparison is strict, so a root with radius 0 does not jam. Without a hero nothing
        // does.
        if (!burned && hero && Distance2(root.position, *hero) < root.radius * root.radius) jam = true;
    }
    // The label is played only when the state changes. The GPS view leaves jammed alone, as it has
    // no such effect.
    if (view == kMiniMapView && jam != jammed) {
        jammed = jam;
        movie->GotoLabel("/mini_map/brouillage", jam ? "enabling" : "disabling", true);
    }
}

void CMiniMap::UpdateMarkers(ICellPhoneMovie* movie, int32_t view) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie || view < 0 || view > 1) return;
    const ViewPaths& p = kMapPaths[view];
    const bool round = view == kMiniMapView;
    Vec4 hero = {0, 0, 0, 1};
    const bool withHero = hooks.heroPosition && hooks.heroPosition(&hero);
    // Remembered so that the vehicles can still be ranked by distance in a frame without a hero.
    if (withHero) lastHero_ = hero;
    // Show and Update change interior for the mini-map only, so the GPS view works with the value
    // last set there. Roots are still updated indoors.
    if (interior) {
        HideClip(movie, p.position);
        HideClip(movie, p.objective);
        if (p.objectiveExt) HideClip(movie, p.objectiveExt);
    } else {
        const float ox = movie->GetProperty(p.parent, 0), oy = movie->GetProperty(p.parent, 1);
        Vec4 facing = {0, 0, 1, 0};
        if (!withHero) {
            HideClip(movie, p.position);
        } else {
            if (hooks.heroFacing) hooks.heroFacing(&facing);
            // Not tested against the ellipse: the mini-map is centred on the hero.
            PlaceMarker(movie, view, p.position, hero, Wrap(GroundAngle(facing)), 0.0f, ox, oy, false, false);
        }
        Vec4 target = {0, 0, 0, 1};
        if (hooks.objective && hooks.objective(&target)) {
            const bool inside =
                PlaceMarker(movie, view, p.objective, target, kNoMarkerAngle, 0.0f, ox, oy, round, false);
            // Exactly one of the two objective clips shows. PlaceMarker has already hidden the
            // inner one when it answers false, and the outer one then takes the edge position on
            // the same bearing.
            if (p.objectiveExt) {
                if (inside)
                    HideClip(movie, p.objectiveExt);
                else
                    PlaceMarker(movie, view, p.objectiveExt, target, kNoMarkerAngle, 0.0f, ox, oy, true,
                                true);
            }
        } else {
            HideClip(movie, p.objective);
            if (p.objectiveExt) HideClip(movie, p.objectiveExt);
        }
        UpdateVehicles(movie, view, p.vehicles, lastHero_);
    }
    UpdateRoots(movie, view, p.roots, withHero ? &hero : nullptr);
    // Cleared last, because UpdateRoots still reads it.
    firstFrame = false;
}

void CMiniMap::ComputeView(ICellPhoneMovie* movie, int32_t view) {
    int32_t width = 0, height = 0;
    // Without a movie the size stays 0 and ComputeMatrix takes the stage as square.
    if (movie) movie->StageSize(&width, &height);
    ComputeMatrix(views[view], view, width, height);
    textureMatrix = views[view].screenToMap;
}

void CMiniMap::UpdateSpectralGauge(ICellPhoneMovie* movie, bool newPoints) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie) return;
    const float value = hooks.spectroMeter ? hooks.spectroMeter() : 0.0f;
    // Clamped, then truncated: 42.9 gives 42 and 150 gives 100. A value of 0.5 gives 0 points, yet
    // the gauge is still active.
    const int32_t points = int32_t(std::fmin(std::fmax(value, 0.0f), 100.0f));
    movie->SetInt("/:is_gauge_active", value > 0.0f ? 1 : 0);
    movie->SetInt("/:nb_points", points);
    if (newPoints) movie->SetInt("/:new_nb_points", points);
}

void CMiniMap::Show(ICellPhoneMovie* movie, int32_t view, int32_t newMessages, bool interiorFlag) {
    if (!movie || view < 0 || view > 1) return;
    CMapView& v = views[view];
    if (view == kMiniMapView) {
        movie->SetVisible(true);
        movie->GotoLabel("/", interiorFlag ? "mini_map_interior" : "mini_map", !interiorFlag);
        interior = interiorFlag;
        shown = true;
    }
    v.pan = {0, 0, 0, 1};
    // The GPS map opens fully zoomed out, the mini-map at its closest.
    v.zoom = view == kGpsView ? 1.0f : v.zoomMax;
    // Computed twice on purpose: the first pass fills worldToMap, which is needed to find the hero
    // on the map, and the second uses the new pan.
    ComputeView(movie, view);
    Vec4 hero = {0, 0, 0, 1};
    if (hooks.heroPosition && hooks.heroPosition(&hero)) {
        const Vec4 onMap = Vec4MulMat44({hero.x, hero.y, hero.z, 1.0f}, v.worldToMap);
        v.pan.x = onMap.x;
        v.pan.y = onMap.y;
        ComputeView(movie, view);
    }
    // These make the next UpdateMarkers choose the root labels afresh and start its jamming and
    // vehicle counts from nothing.
    firstFrame = true;
    jammed = false;
    vehicleCount = 0;
    UpdateSpectralGauge(movie, view == kMiniMapView);
    if (newMessages > 0) movie->GotoLabel("/alert", "receive_msg", true);
}

void CMiniMap::Hide(ICellPhoneMovie* movie, int32_t view) {
    // The state is reset for either view and even without a movie; only the mini-map has clips to
    // put back.
    shown = false;
    firstFrame = false;
    jammed = false;
    vehicleCount = 0;
    textureMatrix = kMat44Identity;
    if (!movie || view != kMiniMapView) return;
    movie->GotoLabel("/alert", "default", false);
    movie->GotoLabel("/mini_map/brouillage", "default", false);
    movie->SetVisible(false);
}

void CMiniMap::GpsInput(const MapGpsInput& input, float frameTime) {
    CMapView& v = views[kGpsView];
    // Zoom changes by a factor, so a step feels alike at any level: one wheel unit over 0.02 s
    // multiplies it by 1.06.
    v.zoom *= 1.0f + (input.wheelUp - input.wheelDown) * frameTime * 3.0f;
    const MapWindow& w = kGpsWindow;
    const float fx = (input.cursorX - w.left) / w.width, fy = (input.cursorY - w.top) / w.height;
    const bool inside = fx >= 0.0f && fx <= 1.0f && fy >= 0.0f && fy <= 1.0f;
    // Clamped so that a drag carried outside the window stops at its edge.
    const float cx = std::fmin(std::fmax(fx, 0.0f), 1.0f), cy = std::fmin(std::fmax(fy, 0.0f), 1.0f);
    float dragX = 0.0f, dragY = 0.0f;
    // A drag begins only with the cursor inside the window and lasts until the button is released.
    // The frame that starts it moves nothing.
    if (!input.leftButton) {
        dragging_ = false;
    } else if (dragging_) {
        // The movement in screen fractions since the last frame.
        dragX = -2.5f * (cx - lastCursorX_) * w.width / 0.8898f;
        // The minus sign makes the map follow the cursor: moving down by a tenth of the window
        // gives -0.1.
        dragY = -(cy - lastCursorY_) * w.height / 0.6313f;
    } else if (inside) {
        dragging_ = true;
    }
    // Stored while not dragging too, so the first drag step is measured from the frame before.
    lastCursorX_ = cx;
    lastCursorY_ = cy;
    if (!input.zoomOnMouse) v.zoom *= 1.0f - 0.6f * input.zoomAxis * frameTime;
    // A long frame can take the factor below zero, such as 1 - 3 * 0.5 = -0.5. The test is written
    // to catch NaN as well, before the divisions below; the upper limit waits for ComputeMatrix.
    if (!(v.zoom > 0.0f)) v.zoom = 1.0f;
    // Dividing by zoom keeps the speed on screen the same: at zoom 2 the pan moves half as far. x
    // is also divided by the aspect, as the map is about four times wider than high.
    float mx = (input.scrollX * frameTime * 0.8f + dragX) / v.zoom / kMapAspect;
    float my = (input.scrollY * frameTime * 0.8f + dragY) / v.zoom;
    const float c = std::cos(v.rotation), s = std::sin(v.rotation);
    v.pan.x += mx * c - my * s;
    v.pan.y += mx * s + my * c;
}

void CMiniMap::Update(ICellPhoneMovie* movie, int32_t view, bool interiorFlag, bool rotationOn) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie || view < 0 || view > 1) return;
    CMapView& v = views[view];
    if (view == kMiniMapView && interiorFlag != interior) {
        interior = interiorFlag;
        movie->GotoLabel("/", interior ? "mini_map_interior" : "mini_map", !interior);
    }
    if (view == kGpsView) {
        // Read before ComputeView, which clamps the new zoom and pan.
        MapGpsInput input;
        if (hooks.gpsInput) hooks.gpsInput(&input);
        GpsInput(input, hooks.frameTime ? hooks.frameTime() : 0.0f);
    }
    Vec4 hero = {0, 0, 0, 1};
    if (view == kMiniMapView && hooks.heroPosition && hooks.heroPosition(&hero)) {
        // Uses the worldToMap left by an earlier ComputeView, so Show must have run for this view
        // first.
        const Vec4 onMap = Vec4MulMat44({hero.x, hero.y, hero.z, 1.0f}, v.worldToMap);
        v.pan.x = onMap.x;
        v.pan.y = onMap.y;
        Vec4 direction = {0, 0, 1, 0};
        bool turned = false;
        if (rotationOn)
            turned = rotationRelativeToHero ? (hooks.heroFacing && hooks.heroFacing(&direction))
                                            : (hooks.viewDirection && hooks.viewDirection(&direction));
        // Without a usable direction the map stands unturned, and ComputeMatrix then keeps its pan
        // inside the map again.
        v.rotation = turned ? RotationFor(direction) : 0.0f;
        compassAngle = v.rotation;
        if (movie->ClipExists("/mini_map/boussole"))
            movie->SetProperty("/mini_map/boussole", 10, v.rotation * kMapDegrees);
    }
    ComputeView(movie, view);
    UpdateMarkers(movie, view);
}

// Plays the burning animation of the roots that this flag completes. The flag must already be set
// in the game: a root with two flags stays as it is after the first and plays after the second.
void CMiniMap::OnRootBurned(ICellPhoneMovie* movie, uint32_t flag) {
    if (!movie) return;
    const int32_t count = RootCount();
    char path[96];
    for (int32_t i = 0; i < count; ++i) {
        CMapRoot root;
        if (!Root(i, &root) || !IsBurned(root)) continue;
        bool holds = false;
        // A root with a negative count is burned but lists no flags, so it is not animated here.
        for (int32_t f = 0; f < root.flagCount && root.flags; ++f)
            holds = holds || root.flags[f] == flag;
        if (!holds) continue;
        std::snprintf(path, sizeof path, "/mini_map/roots/r_%d", i + 1);
        movie->GotoLabel(path, root.multipleCount >= 2 ? "multi_to_burned" : "to_burned", true);
    }
}

// The effect lasts until the next UpdateRoots, where PlaceMarker shows the clips again.
void CMiniMap::HideRootMarkers(ICellPhoneMovie* movie) {
    if (!movie) return;
    const int32_t count = RootCount();
    char path[96];
    for (int32_t i = 0; i < count; ++i) {
        CMapRoot root;
        if (!Root(i, &root) || root.offMap) continue;
        std::snprintf(path, sizeof path, "/mini_map/roots/r_%d", i + 1);
        HideClip(movie, path);
    }
}
