/*
 * Checks the pan, zoom, rotation, marker placement, root states and input handling of CMiniMap
 * without a real movie or game. FakeMapMovie stands in for the interface movie and records what
 * the map writes, so a test drives the map and then reads back positions, visibility, integers and
 * labels. Game state reaches the map through hooks, which the tests fill with captureless lambdas
 * over static data or constants. Many marker tests set mapToScreen to the identity, so that a
 * world x or y is directly a fraction of the screen and expected pixels are that fraction times
 * 640 or 480. RootFixture keeps its flag set in a static shared between tests, so a test that adds
 * a flag must put the old set back before it ends.
 */
#include "game/ui/phone/mini_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A 640 x 480 movie whose clips are the ones named; what the map does to them is recorded.
class FakeMapMovie final : public ICellPhoneMovie {
  public:
    void SetText(const char*, const char*) override {}
    // Integers are kept by full path, so a test can tell a variable that was never written from
    // one written as 0 by looking for its key in ints.
    void SetInt(const char* path, int32_t value) override { ints[path] = value; }
    int32_t GetInt(const char* path) const override {
        auto it = ints.find(path);
        return it == ints.end() ? 0 : it->second;
    }
    void GetText(const char*, char* out, uint32_t size) const override {
        if (size) out[0] = '\0';
    }
    // Flattens a jump into one string: path, space, label, then " play" if the clip is to run on
    // from there. A jump that stops on the label has no suffix, so comparing the string checks the
    // play argument as well.
    void GotoLabel(const char* path, const char* label, bool play) override {
        labels.push_back(std::string(path) + " " + label + (play ? " play" : ""));
    }
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
    void SetMouseInput(bool) override {}
    // Only names a test put in clips exist. The setters do not consult this set, so a write to an
    // unlisted clip is still recorded and can be detected.
    bool ClipExists(const char* path) const override { return clips.count(path) != 0; }
    // A property that was never set reads as 0, so a test expecting 0 cannot tell it from one that
    // was written.
    float GetProperty(const char* path, int32_t index) const override {
        auto it = props.find(Key(path, index));
        return it == props.end() ? 0.0f : it->second;
    }
    void SetProperty(const char* path, int32_t index, float value) override {
        props[Key(path, index)] = value;
    }
    void SetClipVisible(const char* path, bool v) override { shown[path] = v; }
    // Must agree with the factors in ScreenToMovie: the expected marker pixels use 640 and 480,
    // and the expected pan limits use their ratio, 0.75.
    bool StageSize(int32_t* width, int32_t* height) const override {
        *width = 640;
        *height = 480;
        return true;
    }
    void ScreenToMovie(float* x, float* y) const override {
        *x *= 640.0f;
        *y *= 480.0f;
    }

    // Joins path and property index into one map key: "/m" with index 10 becomes "/m#10".
    static std::string Key(const char* path, int32_t index) {
        return std::string(path) + "#" + std::to_string(index);
    }
    float X(const char* path) const { return GetProperty(path, 0); }
    float Y(const char* path) const { return GetProperty(path, 1); }
    // False both for a clip that was hidden and for one never touched. Use HiddenExplicitly, or
    // count the path in shown, where that difference matters.
    bool Shown(const char* path) const {
        auto it = shown.find(path);
        return it != shown.end() && it->second;
    }
    // True only if the map actually sent a hide. A clip it left alone has no entry in shown and
    // gives false here as well as in Shown.
    bool HiddenExplicitly(const char* path) const {
        auto it = shown.find(path);
        return it != shown.end() && !it->second;
    }

    std::set<std::string> clips;
    std::map<std::string, float> props;
    std::map<std::string, bool> shown;
    std::map<std::string, int32_t> ints;
    std::vector<std::string> labels;
    bool visible = false;
};

// Radii of the mini-map's ellipse as fractions of the screen. They scale the window's width and
// height, the same 0.1288 and 0.229 that the centre test halves below.
constexpr float kRx = 0.1288f * kMiniMapRadiusFactor;
constexpr float kRy = 0.229f * kMiniMapRadiusFactor;

// The corners are given deliberately different heights, 123 and -50, so any leak of the world's y
// into the result would move them off 0 and 1. World z becomes the map's y.
TEST(MiniMap, TheMapsCornersGoToItsUnitSquareWhateverTheHeight) {
    const Mat44 m = CMiniMap::WorldToMap();
    const Vec4 low = Vec4MulMat44({-2.68f, 123.0f, -88.54f, 1.0f}, m);
    const Vec4 high = Vec4MulMat44({4349.5f, -50.0f, 989.53f, 1.0f}, m);
    EXPECT_NEAR(low.x, 0.0f, 1e-5f);
    EXPECT_NEAR(low.y, 0.0f, 1e-5f);
    EXPECT_NEAR(high.x, 1.0f, 1e-5f);
    EXPECT_NEAR(high.y, 1.0f, 1e-5f);
}

// At zoom 1 half the visible height is 0.5 of the map, so the lower and upper pan limits meet at
// 0.5 and every starting y ends there. The zoom is not set, so the test also relies on a new view
// starting at 1.
TEST(MiniMap, AtZoomOneTheGpsPageShowsTheWholeHeightOfTheMap) {
    for (float y : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
        CMapView view;
        view.zoomMax = 2.2f;
        view.pan = {0.6f, y, 0, 1};
        CMiniMap::ComputeMatrix(view, CMiniMap::kGpsView, 640, 480);
        EXPECT_FLOAT_EQ(view.pan.y, 0.5f) << y;
    }
}

TEST(MiniMap, ThePanStaysInsideTheMapAndTheZoomWithinItsRange) {
    // Window aspect (480 / 640) x (0.6313 / 0.8898); the map's width on the window is K x a x zoom.
    const float a = 0.75f * (0.6313f / 0.8898f);
    // Half the window covers 0.5 / zoom of the map's height and 0.5 / (K x a x zoom) of its width,
    // and the pan may not come nearer to an edge than that. In the third case zoom 5 is first cut
    // to zoomMax 2.2, so y = 0 rises to 0.5 / 2.2, about 0.227; using the uncut zoom would give
    // 0.1. The fourth case raises 0.3 to the minimum of 1.
    const struct {
        float zoom, panX, panY;
        float zoomOut, panXOut, panYOut;
    } cases[] = {
        {1.0f, 0.0f, 0.5f, 1.0f, 0.5f / (kMapAspect * a), 0.5f},
        {1.0f, 1.0f, 0.5f, 1.0f, 1.0f - 0.5f / (kMapAspect * a), 0.5f},
        {5.0f, 0.5f, 0.0f, 2.2f, 0.5f, 0.5f / 2.2f},
        {0.3f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        CMapView view;
        view.zoomMax = 2.2f;
        view.zoom = c.zoom;
        view.pan = {c.panX, c.panY, 0, 1};
        CMiniMap::ComputeMatrix(view, CMiniMap::kGpsView, 640, 480);
        EXPECT_FLOAT_EQ(view.zoom, c.zoomOut);
        EXPECT_NEAR(view.pan.x, c.panXOut, 1e-5f);
        EXPECT_NEAR(view.pan.y, c.panYOut, 1e-5f);
    }
}

TEST(MiniMap, ThePannedPointIsTheWindowsCentreAndTheTextureTransformTakesItBack) {
    CMapView view;
    view.zoomMax = 3.0f;
    view.zoom = 3.0f;
    view.rotation = 1.0f;  // a turning mini-map keeps its pan
    // Close to the corner on purpose: at zoom 3 the limit tested above would push y from 0.02 to
    // about 0.167, and the point would no longer be in the centre.
    view.pan = {0.01f, 0.02f, 0, 1};
    CMiniMap::ComputeMatrix(view, CMiniMap::kMiniMapView, 640, 480);
    const Vec4 world = {kMapMinX + 0.01f * kMapExtentX, 3.0f, kMapMinZ + 0.02f * kMapExtentZ, 1.0f};
    const Vec4 screen = CMiniMap::ToScreen(view, world);
    // The window's left edge plus half its width, 0.8648; the line below gives 0.0894 + 0.1145 =
    // 0.2039 in the same way. Rotation turns the map about this point, so the turn of 1 radian
    // does not show in the result.
    EXPECT_NEAR(screen.x, 0.8004f + 0.1288f * 0.5f, 1e-4f);
    EXPECT_NEAR(screen.y, 0.0894f + 0.229f * 0.5f, 1e-4f);
    // screenToMap takes screen fractions back to map fractions, so it must undo the pan, zoom and
    // rotation together and return the original pan.
    const Vec4 back = Vec4MulMat44({screen.x, screen.y, 0.0f, 1.0f}, view.screenToMap);
    EXPECT_NEAR(back.x, 0.01f, 1e-4f);
    EXPECT_NEAR(back.y, 0.02f, 1e-4f);
}

// A mini-map whose screen is the world's x and y, to place markers where a test wants them.
struct MarkerFixture {
    MarkerFixture() {
        // With the identity here, the position passed to PlaceMarker is the screen position that
        // the ellipse test sees.
        map.views[CMiniMap::kMiniMapView].mapToScreen = kMat44Identity;
        movie.clips.insert("/m");
    }
    CMiniMap map;
    FakeMapMovie movie;
};

TEST(MiniMap, AMarkerOnTheEllipseShowsWhereItIsAndOneOutsideIsClampedJustBeyondTheEdge) {
    MarkerFixture f;
    // The point of the upper edge that the map itself measures at exactly 1.
    float v = kMiniMapCentreY + kRy;
    // Rounding may leave the computed edge on either side of 1. The first loop steps v down one
    // float at a time until the distance is at most 1, the second steps it up until it is at least
    // 1.
    while (CMiniMap::EllipseDistance2(kMiniMapCentreX, v) > 1.0f)
        v = std::nextafter(v, 0.0f);
    while (CMiniMap::EllipseDistance2(kMiniMapCentreX, v) < 1.0f)
        v = std::nextafter(v, 1.0f);
    // An assertion that stops the test: without a distance of exactly 1, the checks below would no
    // longer show that the boundary itself counts as inside.
    ASSERT_EQ(CMiniMap::EllipseDistance2(kMiniMapCentreX, v), 1.0f);
    EXPECT_TRUE(f.map.PlaceMarker(&f.movie, 1, "/m", {kMiniMapCentreX, v, 0, 1}, kNoMarkerAngle, 0.0f, 10.0f,
                                  20.0f, true, false));
    EXPECT_TRUE(f.movie.Shown("/m"));
    // The two numbers passed after the scale are an offset in movie pixels, subtracted once the
    // screen fraction has been turned into pixels.
    EXPECT_FLOAT_EQ(f.movie.X("/m"), kMiniMapCentreX * 640.0f - 10.0f);
    EXPECT_FLOAT_EQ(f.movie.Y("/m"), v * 480.0f - 20.0f);

    // Twice the radius to the right: without clamping hidden, with it at 1.15 times the edge.
    const Vec4 outside = {kMiniMapCentreX + 2.0f * kRx, kMiniMapCentreY, 0, 1};
    // The last argument chooses what happens outside the ellipse: false hides the marker and
    // returns false, true pulls it in and returns true. Hiding is checked as an explicit call,
    // since the clip was visible a moment before.
    EXPECT_FALSE(f.map.PlaceMarker(&f.movie, 1, "/m", outside, kNoMarkerAngle, 0.0f, 0, 0, true, false));
    EXPECT_TRUE(f.movie.HiddenExplicitly("/m"));
    EXPECT_TRUE(f.map.PlaceMarker(&f.movie, 1, "/m", outside, kNoMarkerAngle, 0.0f, 0, 0, true, true));
    EXPECT_TRUE(f.movie.Shown("/m"));
    EXPECT_NEAR(f.movie.X("/m"), (kMiniMapCentreX + 1.15f * kRx) * 640.0f, 1e-3f);
    EXPECT_NEAR(f.movie.Y("/m"), kMiniMapCentreY * 480.0f, 1e-3f);
    // A missing clip counts as placed.
    EXPECT_TRUE(f.map.PlaceMarker(&f.movie, 1, "/none", outside, kNoMarkerAngle, 0.0f, 0, 0, true, false));
}

TEST(MiniMap, AMarkersAngleTurnsWithTheMapAndItsScaleWithTheZoom) {
    MarkerFixture f;
    CMapView& view = f.map.views[CMiniMap::kMiniMapView];
    view.rotation = 1.0f;
    view.markerScale = 0.36f;
    view.zoom = 3.0f;
    f.map.PlaceMarker(&f.movie, 1, "/m", {kMiniMapCentreX, kMiniMapCentreY, 0, 1}, 0.5f, 2.0f, 0, 0, true,
                      false);
    // 0.5 + 1 - pi is negative: a turn is added.
    EXPECT_NEAR(f.movie.GetProperty("/m", 10), (0.5f + 1.0f - kPi + 2.0f * kPi) * 57.2958f, 1e-3f);
    // Scale is a percentage: the view's marker scale times zoom times the marker's own scale times
    // 100, here 0.36 x 3 x 2 x 100 = 216, written alike to properties 2 and 3.
    EXPECT_NEAR(f.movie.GetProperty("/m", 2), 0.36f * 3.0f * 2.0f * 100.0f, 1e-3f);
    EXPECT_NEAR(f.movie.GetProperty("/m", 3), 216.0f, 1e-3f);
}

TEST(MiniMap, TwelveMarkedVehiclesShowTheTenNearestAndTheMarkersOfThoseThatLeaveHide) {
    // Static because a captureless lambda cannot use an automatic local variable.
    static Vec4 s_hero = {0, 0, 0, 1};
    CMiniMap map;
    map.hooks.heroPosition = [](Vec4* p) {
        *p = s_hero;
        return true;
    };
    FakeMapMovie movie;
    CMapView& view = map.views[CMiniMap::kGpsView];
    view.mapToScreen = kMat44Identity;
    // The list links below are raw pointers into this vector, so it must not grow once they are
    // set. Thirteen elements are linked; the last one stays out of the list.
    std::vector<CMapVehicle> vehicles(14);
    // Twelve marked ones, listed farthest first (x = 12 .. 1 world units away); one unmarked at 0.5.
    for (int32_t i = 0; i < 12; ++i) {
        // Vehicle i sits at (12 - i) x 0.01, so index 11 is nearest at 0.01 and index 0 farthest
        // at 0.12. Walking the list in order would therefore give the wrong slots.
        vehicles[size_t(i)].position = {float(12 - i) * 0.01f, 0.0f, 0.0f, 1.0f};
        vehicles[size_t(i)].shownOnMap = true;
    }
    // Nearer to the hero than the marked ones, so it would take v_1 if the map did not skip
    // unmarked vehicles.
    vehicles[12].position = {0.005f, 0, 0, 1};
    for (size_t i = 0; i + 1 < 13; ++i)
        vehicles[i].next = &vehicles[i + 1];
    map.vehicleList = &vehicles[0];
    char path[64];
    // All twelve clips exist, so v_11 staying untouched proves the limit of ten and not a missing
    // clip.
    for (int32_t i = 1; i <= 12; ++i) {
        std::snprintf(path, sizeof path, "/menu_gps/elements_map/vehicles/v_%d", i);
        movie.clips.insert(path);
    }
    map.UpdateMarkers(&movie, CMiniMap::kGpsView);
    EXPECT_EQ(map.vehicleCount, 10);
    for (int32_t i = 1; i <= 10; ++i) {
        std::snprintf(path, sizeof path, "/menu_gps/elements_map/vehicles/v_%d", i);
        EXPECT_TRUE(movie.Shown(path)) << i;
        EXPECT_NEAR(movie.X(path), float(i) * 0.01f * 640.0f, 1e-3f) << "nearest first";
    }
    EXPECT_FALSE(movie.Shown("/menu_gps/elements_map/vehicles/v_11"));
    // The four nearest go (the first one is the hero's own car now): slots 7 to 10 hide the next frame.
    static int s_own = 0;
    // The hero's own car is recognised by comparing this pointer with the one from the heroVehicle
    // hook; its marked state stays on.
    vehicles[11].vehicle = &s_own;
    map.hooks.heroVehicle = []() -> const void* { return &s_own; };
    for (size_t i : {8u, 9u, 10u})
        vehicles[i].shownOnMap = false;
    map.UpdateMarkers(&movie, CMiniMap::kGpsView);
    // Indices 0 to 7 remain, at 0.12 down to 0.05, so index 7 moves into v_1. Slots 9 and 10 were
    // used last frame and must be hidden now, or their markers would stay on screen.
    EXPECT_EQ(map.vehicleCount, 8);
    EXPECT_NEAR(movie.X("/menu_gps/elements_map/vehicles/v_1"), 0.05f * 640.0f, 1e-3f);
    EXPECT_TRUE(movie.Shown("/menu_gps/elements_map/vehicles/v_8"));
    EXPECT_TRUE(movie.HiddenExplicitly("/menu_gps/elements_map/vehicles/v_9"));
    EXPECT_TRUE(movie.HiddenExplicitly("/menu_gps/elements_map/vehicles/v_10"));
    EXPECT_EQ(movie.shown.count("/menu_gps/elements_map/vehicles/v_11"), 0u) << "never used";
}

TEST(MiniMap, VehiclesAreOrderedByTheirDistanceToTheHeroAndHisMarkerIsNeverHeldInsideTheEllipse) {
    CMiniMap map;
    map.hooks.heroPosition = [](Vec4* p) {
        *p = {-1.0f, 0.0f, 0.0f, 1.0f};
        return true;
    };
    FakeMapMovie movie;
    map.views[CMiniMap::kMiniMapView].mapToScreen = kMat44Identity;
    movie.clips = {"/mini_map/position", "/mini_map/vehicles/v_1", "/mini_map/vehicles/v_2"};
    // Both are 1.5 from the world's origin, so only distances measured from the hero at x = -1
    // separate them. The farther one is listed first, so list order would fail too.
    CMapVehicle far, near;
    far.position = {1.5f, 0, 0, 1};    // 2.5 away
    near.position = {-1.5f, 0, 0, 1};  // 0.5 away, on the other side
    far.shownOnMap = near.shownOnMap = true;
    far.next = &near;
    map.vehicleList = &far;
    map.UpdateMarkers(&movie, CMiniMap::kMiniMapView);
    // Both lie outside the ellipse: clamped onto its edge, the nearer (left of the centre) first.
    EXPECT_LT(movie.X("/mini_map/vehicles/v_1"), kMiniMapCentreX * 640.0f);
    EXPECT_GT(movie.X("/mini_map/vehicles/v_2"), kMiniMapCentreX * 640.0f);
    // The hero's own marker goes where he is, outside the round window too.
    EXPECT_TRUE(movie.Shown("/mini_map/position"));
    // The hero's x of -1 times 640. A clamped marker would have landed near the window instead.
    EXPECT_FLOAT_EQ(movie.X("/mini_map/position"), -640.0f);
}

TEST(MiniMap, TheMapsAlphaFallsFromItsMaximumToItsMinimumWithTheOption) {
    EXPECT_FLOAT_EQ(CMiniMap::MapAlpha(0.0f, 0.3f, 1.0f), 255.0f);
    EXPECT_FLOAT_EQ(CMiniMap::MapAlpha(1.0f, 0.3f, 1.0f), 0.3f * 255.0f);
    // Halfway between the limits: 0.7 x 0.5 + 0.3 = 0.65, so the alpha is 165.75.
    EXPECT_FLOAT_EQ(CMiniMap::MapAlpha(0.5f, 0.3f, 1.0f), ((1.0f - 0.3f) * 0.5f + 0.3f) * 255.0f);
}

// Roots: 0 burned (flags 1, 2 set), 1 multiple and burned, 2 a negative count, 3 a circle, 4 active with
// a radius around the hero, 5 off the map, 6 multiple and live (flags 2, 3: 3 is not set).
struct RootFixture {
    // Bit n stands for flag n. Tests change this set and restore it, because it outlives each
    // fixture.
    static inline uint32_t s_set = (1u << 1) | (1u << 2);
    // The flag lists are static because a root receives only a pointer and a count, and the
    // pointer must stay valid after Root returns.
    static inline const uint32_t kFlags12[2] = {1, 2};
    static inline const uint32_t kFlags23[2] = {2, 3};
    static inline const uint32_t kFlag1[1] = {1};
    static inline int32_t s_count = 7;
    // Root i is drawn by clip r_(i + 1), so root 0 is r_1 and root 6 is r_7. Fields a case does
    // not set keep whatever the passed CMapRoot starts with.
    static bool Root(int32_t i, CMapRoot* r) {
        r->position = {float(i) * 100.0f, 0, 0, 1};
        switch (i) {
            case 0:
                r->flags = kFlags12, r->flagCount = 2;
                break;
            case 1:
                r->flags = kFlags12, r->flagCount = 2, r->multipleCount = 2;
                break;
            case 2:
                r->flagCount = -1;
                break;
            case 3:
                r->flags = kFlags23, r->flagCount = 2, r->circle = true;
                break;
            case 4:
                // Replaces the position set above: (1, 1, 1) is under 2 units from the hero at the
                // origin, well within the radius of 5. Flag 3 is unset, so the root is live and
                // can jam the map.
                r->flags = kFlags23, r->flagCount = 2, r->radius = 5.0f, r->position = {1, 1, 1, 1};
                break;
            case 5:
                r->flags = kFlag1, r->flagCount = 1, r->offMap = true;
                break;
            default:
                r->flags = kFlags23, r->flagCount = 2, r->multipleCount = 2;
                break;
        }
        return true;
    }
    RootFixture() {
        map.hooks.rootCount = [] { return s_count; };
        map.hooks.root = Root;
        // The bound keeps the shift below the 32 bits of the set; shifting by 32 or more is
        // undefined.
        map.hooks.flagSet = [](uint32_t flag) { return flag < 32 && (s_set & (1u << flag)) != 0; };
        map.hooks.heroPosition = [](Vec4* p) {
            *p = {0, 0, 0, 1};
            return true;
        };
        // The root labels are sent while this is set, and UpdateMarkers clears it, so a second
        // update leaves them alone.
        map.firstFrame = true;
        char path[64];
        // One clip more than the map handles, so that r_36 can be seen to stay untouched.
        for (int32_t i = 1; i <= 36; ++i) {
            std::snprintf(path, sizeof path, "/mini_map/roots/r_%d", i);
            movie.clips.insert(path);
        }
    }
    bool Has(const std::string& label) const {
        for (const std::string& l : movie.labels)
            if (l == label) return true;
        return false;
    }
    CMiniMap map;
    FakeMapMovie movie;
};

TEST(MiniMap, OnTheFirstFrameEachRootTakesItsStateAndALiveRootAroundTheHeroJamsTheMap) {
    RootFixture f;
    f.map.UpdateMarkers(&f.movie, CMiniMap::kMiniMapView);
    // Settled states are jumps without play; live roots use "active" or "multi" and run on. The
    // negative flag count of root 2 counts as burned.
    EXPECT_TRUE(f.Has("/mini_map/roots/r_1 burned"));
    EXPECT_TRUE(f.Has("/mini_map/roots/r_2 multi_burned"));
    EXPECT_TRUE(f.Has("/mini_map/roots/r_3 burned"));
    EXPECT_TRUE(f.Has("/mini_map/roots/r_4 circle"));
    EXPECT_TRUE(f.Has("/mini_map/roots/r_5 active play"));
    EXPECT_TRUE(f.movie.HiddenExplicitly("/mini_map/roots/r_6"));
    EXPECT_TRUE(f.Has("/mini_map/roots/r_7 multi play"));
    EXPECT_TRUE(f.movie.HiddenExplicitly("/mini_map/roots/r_8")) << "above the root count";
    EXPECT_TRUE(f.movie.HiddenExplicitly("/mini_map/roots/r_35"));
    EXPECT_EQ(f.movie.shown.count("/mini_map/roots/r_36"), 0u) << "35 roots at most";
    EXPECT_TRUE(f.map.jammed);
    EXPECT_TRUE(f.Has("/mini_map/brouillage enabling play"));
    EXPECT_FALSE(f.map.firstFrame);
    // Burning root 4's last flag lifts the jamming; the labels are not set again.
    f.movie.labels.clear();
    // Flag 3 completes roots 3, 4 and 6 at once, yet the label list holds only the jamming change,
    // since the first frame is over.
    RootFixture::s_set |= 1u << 3;
    f.map.UpdateMarkers(&f.movie, CMiniMap::kMiniMapView);
    EXPECT_FALSE(f.map.jammed);
    EXPECT_EQ(f.movie.labels, std::vector<std::string>{"/mini_map/brouillage disabling play"});
    RootFixture::s_set = (1u << 1) | (1u << 2);
}

TEST(MiniMap, ABurnFlagPlaysTheBurnOfTheRootsItCompletes) {
    RootFixture f;
    // Set the flag before the call: OnRootBurned checks that a root's flags are all set, and the
    // second half of the test shows that it does nothing otherwise.
    RootFixture::s_set |= 1u << 3;
    f.map.OnRootBurned(&f.movie, 3);
    // A root must both list flag 3 and have its whole list set. Roots 0 and 1 are complete too,
    // but hold only flags 1 and 2, so their burn is not played again.
    EXPECT_EQ(f.movie.labels, (std::vector<std::string>{"/mini_map/roots/r_4 to_burned play",
                                                        "/mini_map/roots/r_5 to_burned play",
                                                        "/mini_map/roots/r_7 multi_to_burned play"}));
    RootFixture::s_set = (1u << 1) | (1u << 2);
    f.movie.labels.clear();
    f.map.OnRootBurned(&f.movie, 3);
    EXPECT_TRUE(f.movie.labels.empty()) << "flag 3 is not set: nothing it holds is burned";
    // Hiding the head-up roots leaves the one kept off the map alone.
    f.map.HideRootMarkers(&f.movie);
    EXPECT_TRUE(f.movie.HiddenExplicitly("/mini_map/roots/r_1"));
    // Root 5 is off the map, so its clip r_6 gets no call at all, not even a hide.
    EXPECT_EQ(f.movie.shown.count("/mini_map/roots/r_6"), 0u);
}

TEST(MiniMap, TheMiniMapTurnsWithTheHeroAndCentresHim) {
    CMiniMap map;
    map.views[1].zoomMax = 3.0f;
    map.hooks.heroPosition = [](Vec4* p) {
        *p = {1000.0f, 5.0f, 400.0f, 1.0f};
        return true;
    };
    map.hooks.heroFacing = [](Vec4* d) {
        *d = {1.0f, 0.0f, 0.0f, 0.0f};  // a quarter turn from +z
        return true;
    };
    map.hooks.spectroMeter = [] { return 42.5f; };
    FakeMapMovie movie;
    movie.clips = {"/mini_map/boussole", "/mini_map/position"};
    map.Show(&movie, 0, 0, false);
    // The meter's 42.5 is written as a whole number with the fraction dropped.
    EXPECT_EQ(movie.ints["/:nb_points"], 42);
    // Uses count because indexing the map would insert the key and spoil the check.
    EXPECT_EQ(movie.ints.count("/:new_nb_points"), 0u) << "the GPS page has no new points";
    map.Show(&movie, 1, 0, false);
    EXPECT_EQ(movie.ints["/:new_nb_points"], 42);
    // The first label of the whole test, so showing the GPS page before it must have sent none.
    EXPECT_EQ(movie.labels.front(), "/ mini_map play");
    map.Update(&movie, 1, false, true);
    // Facing +x is a quarter turn from +z, giving pi / 2 in the view and 90 degrees on the compass
    // clip.
    EXPECT_NEAR(map.views[1].rotation, kPi / 2.0f, 1e-5f);
    EXPECT_NEAR(movie.GetProperty("/mini_map/boussole", 10), 90.0f, 1e-3f);
    EXPECT_NEAR(map.views[1].pan.x, (1000.0f - kMapMinX) / kMapExtentX, 1e-6f);
    // The pan follows the hero, so his marker falls on the window's centre, the same 0.8648 and
    // 0.2039 as in the panning test.
    EXPECT_NEAR(movie.X("/mini_map/position"), 0.8648f * 640.0f, 1e-2f);
    EXPECT_NEAR(movie.Y("/mini_map/position"), 0.2039f * 480.0f, 1e-2f);
    // The option off: the map does not turn.
    map.Update(&movie, 1, false, false);
    EXPECT_EQ(map.views[1].rotation, 0.0f);
    // The interior variant hides the hero and stops the root.
    map.Update(&movie, 1, true, false);
    EXPECT_EQ(movie.labels.back(), "/ mini_map_interior");
    EXPECT_TRUE(movie.HiddenExplicitly("/mini_map/position"));
}

TEST(MiniMap, TheGpsPageZoomsWithTheWheelAndPadAndPansWithTheDragAndScroll) {
    CMiniMap map;
    CMapView& view = map.views[0];
    view.zoom = 2.0f;
    MapGpsInput input;
    input.wheelUp = 1.0f;
    map.GpsInput(input, 0.1f);
    EXPECT_FLOAT_EQ(view.zoom, 2.0f * 1.3f);
    // Starts from empty input so the wheel step is not applied again: 2.6 x 0.7 = 1.82 comes from
    // the axis alone.
    input = MapGpsInput();
    input.zoomAxis = 1.0f;
    map.GpsInput(input, 0.5f);
    EXPECT_FLOAT_EQ(view.zoom, 2.6f * 0.7f);
    // The axis is still 1 here, so an unchanged zoom shows that this switch makes the map ignore
    // it.
    input.zoomOnMouse = true;
    map.GpsInput(input, 0.5f);
    EXPECT_FLOAT_EQ(view.zoom, 2.6f * 0.7f) << "the zoom action is the mouse's";
    // A press inside the window starts the drag; the next frame's movement pans.
    view.zoom = 1.0f;
    view.pan = {0.5f, 0.5f, 0, 1};
    input = MapGpsInput();
    input.leftButton = true;
    input.cursorX = 0.5f;
    input.cursorY = 0.5f;
    // The first frame of a press only notes the cursor. A zero frame time shows that dragging
    // depends on cursor movement and not on time.
    map.GpsInput(input, 0.0f);
    EXPECT_FLOAT_EQ(view.pan.x, 0.5f);
    input.cursorX = 0.6f;
    input.cursorY = 0.55f;
    map.GpsInput(input, 0.0f);
    // The map follows the cursor, so the pan moves the opposite way. Dividing by the window's size
    // turns screen movement into window movement: vertically 0.05 / 0.6313 is about 0.079, leaving
    // y near 0.421.
    EXPECT_NEAR(view.pan.x, 0.5f - 2.5f * 0.1f / 0.8898f / kMapAspect, 1e-4f);
    EXPECT_NEAR(view.pan.y, 0.5f - 0.05f / 0.6313f, 1e-4f);
    // The pad scrolls by 0.8 a second over the zoom.
    input = MapGpsInput();
    view.pan = {0.5f, 0.5f, 0, 1};
    view.zoom = 2.0f;
    input.scrollY = 1.0f;
    map.GpsInput(input, 0.5f);
    // 0.8 x 0.5 seconds / zoom 2 = 0.2; the division keeps the apparent scrolling speed equal at
    // different zooms.
    EXPECT_NEAR(view.pan.y, 0.5f + 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(view.pan.x, 0.5f);
    // Only the GPS page reads the input.
    FakeMapMovie movie;
    map.hooks.gpsInput = [](MapGpsInput* in) { in->wheelUp = 1.0f; };
    map.hooks.frameTime = [] { return 0.1f; };
    view.zoom = 1.5f;
    view.zoomMax = 2.2f;
    // Updating the mini-map must leave the GPS view's zoom at 1.5 although the hook would report a
    // wheel step.
    map.Update(&movie, CMiniMap::kMiniMapView, false, false);
    EXPECT_FLOAT_EQ(view.zoom, 1.5f);
    map.Update(&movie, CMiniMap::kGpsView, false, false);
    // 1.5 x 1.3 = 1.95 stays under zoomMax 2.2, so the limit does not hide the step.
    EXPECT_FLOAT_EQ(view.zoom, 1.5f * 1.3f);
}

}  // namespace
