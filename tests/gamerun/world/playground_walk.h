// The helpers the Playground's walks share: the demo layout and its stations, the layout without some of
// its entities, one walk typed key by key on the OpenGL device, its kept frames and the game camera's logged
// views of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test::playground {

inline JsonValue Layout() {
    JsonValue layout;
    std::string error;
    EXPECT_TRUE(ParseJson(ReadFile(SourceDir() + "/content/layout/demo_layout.json"), &layout, &error))
        << error;
    return layout;
}

inline float Number(const JsonValue& v) {
    return std::strtof(v.text.c_str(), nullptr);
}

struct Station {
    std::string name;
    float x = 0.0f, z = 0.0f;
    int frame = 0;
    std::vector<std::string> entities;  // the layout entries that make it
};

// The stations whose "station" names `walk`, in the layout's order, each with its entry and the copies
// after it that have no station of their own.
inline std::vector<Station> WalkStations(const JsonValue& layout, const std::string& walkName) {
    std::vector<Station> stations;
    bool inStation = false;
    for (const JsonValue& e : layout.Find("entities")->items) {
        const JsonValue* kind = e.Find("kind");
        const JsonValue* station = e.Find("station");
        const JsonValue* walk = station ? station->Find("walk") : nullptr;
        if (walk && walk->text == walkName) {
            const JsonValue* marker = station->Find("marker");
            stations.push_back({station->Find("name")->text,
                                Number(marker->items[0]),
                                Number(marker->items[1]),
                                int(Number(*station->Find("frame"))),
                                {e.Find("name")->text}});
            inStation = true;
        } else if (inStation && !station && kind && kind->text == "clone") {
            stations.back().entities.push_back(e.Find("name")->text);
        } else {
            inStation = false;
        }
    }
    return stations;
}

// The layout without the entities `names`.
inline std::string LayoutWithout(JsonValue layout, const std::vector<std::string>& names) {
    for (JsonMember& m : layout.members) {
        if (m.key != "entities") continue;
        // The entries that draw a removed copy's companions (a cupboard copy's leaf) go with it.
        std::vector<std::string> gone = names;
        for (const JsonValue& e : m.value.items)
            if (std::find(names.begin(), names.end(), e.Find("name")->text) != names.end())
                if (const JsonValue* with = e.Find("with"))
                    for (const JsonValue& w : with->items)
                        gone.push_back(w.Find("name")->text);
        std::vector<JsonValue> kept;
        for (JsonValue& e : m.value.items)
            if (std::find(gone.begin(), gone.end(), e.Find("name")->text) == gone.end()) kept.push_back(e);
        m.value.items = kept;
    }
    return WriteJson(layout);
}

// The layout without one entity (a copy's companions go with it).
inline std::string LayoutWithout(JsonValue layout, const std::string& name) {
    return LayoutWithout(std::move(layout), std::vector<std::string>{name});
}

// The layout whose entity `owner` keeps its other companions but not `companion` (a station's own light,
// so that a walk shows the same scene without it).
inline std::string LayoutWithoutCompanion(JsonValue layout, const std::string& owner,
                                          const std::string& companion) {
    for (JsonMember& m : layout.members) {
        if (m.key != "entities") continue;
        for (JsonValue& e : m.value.items) {
            if (e.Find("name")->text != owner) continue;
            for (JsonMember& field : e.members)
                if (field.key == "with") {
                    std::vector<JsonValue> kept;
                    for (JsonValue& w : field.value.items)
                        if (w.Find("name")->text != companion) kept.push_back(w);
                    field.value.items = kept;
                }
        }
    }
    return WriteJson(layout);
}

// The frames as zorva-snapshot's --also takes them: "12,40,85".
inline std::string FrameList(const std::vector<int>& frames) {
    std::string list;
    for (int f : frames)
        list += (list.empty() ? "" : ",") + std::to_string(f);
    return list;
}

// The walks' frame size: a quarter of the default screen. Drawing each frame on the software OpenGL device
// is most of a walk's processor time, and a station's feature shows at this size as at the full one.
constexpr uint32_t kWalkWidth = 640, kWalkHeight = 360;
constexpr size_t kWalkPixels = size_t{kWalkWidth} * kWalkHeight;

// Pixels of a walk's frame that a station's feature must change, by more than 12 in a channel.
constexpr size_t kFeaturePixels = kWalkPixels / 3072;

// One walk of the Playground on the OpenGL device at 30 frames a second on the stepped clock, in frames of
// kWalkWidth x kWalkHeight, typing `keys` once the game camera looks, to frame `last`, keeping the frames
// `frames` (FrameList) as walk-N.png.
inline GameRun Walk(GameFolder& folder, const std::string& keys, int last, const std::string& frames) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "ResolutionWidth", std::to_string(kWalkWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(kWalkHeight));
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    // The HUD's popups play by the wall clock: the frames are the scene's, without them.
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    // Nor the inventory's tips pages: its first opening shows the inventory, as to a player who has seen
    // them.
    folder.SetIni("Inventory", "UseInventoryTips", "0");
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Debug", "LogHeroStates", "1");
    UseGameClock(folder, GameClock::kStepped);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(last),
                    "--also=" + frames, kDrawNearKeptFrames};
    options.keys = keys;
    options.keysAfter = "Camera CamGame current";
    options.timeout = std::chrono::milliseconds(900000);
    return folder.Run(options);
}

// The same walk as a baseline that is read only at `frames`: it ends at the last of them, since each frame
// drawn after it is processor time spent on nothing (drawing is most of a walk's cost).
inline GameRun BaselineWalk(GameFolder& folder, const std::string& keys, const std::vector<int>& frames) {
    EXPECT_FALSE(frames.empty());
    const int last = frames.empty() ? 1 : *std::max_element(frames.begin(), frames.end());
    return Walk(folder, keys, last, FrameList(frames));
}

// A kept frame of the walk whose files are in `dir` (a game folder's, or a shared run's kept files).
inline Image Frame(const std::filesystem::path& dir, int frame) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadPng((dir / ("walk-" + std::to_string(frame) + ".png")).string(), &image, &error))
        << error;
    return image;
}

inline Image Frame(const GameFolder& folder, int frame) {
    return Frame(folder.Path(), frame);
}

// The station's frame in the layout: the walk is at its marker then.
inline int StationFrame(const JsonValue& layout, const std::string& station) {
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* s = entity.Find("station"); s && s->Find("name")->text == station)
            return int(Number(*s->Find("frame")));
    ADD_FAILURE() << "no station " << station << " in the layout";
    return 0;
}

// The walk on the shipped layout that takes the crate at its station (E), carries it on (W) and puts it
// down (Q) in the laser curtain beyond it. The crate's test and the curtain's each read frames of it: one
// run is made for both, whichever asks first, and kept (SharedGameRun) with the frames either reads: the
// two stations' frames, kCrateTaken, kCratePutDown and kCurtainCut.
constexpr const char* kCrateWalkKeys = "W*205 K*15 E K*20 W*60 K*20 Q K*90";
constexpr int kCrateTaken = 250, kCratePutDown = 370, kCurtainCut = 420, kCrateWalkLast = kCurtainCut + 2;
inline const SharedRun& CrateWalk() {
    const JsonValue layout = Layout();
    std::vector<int> frames = {StationFrame(layout, "crate"), StationFrame(layout, "laser curtain"),
                               kCrateTaken, kCratePutDown, kCurtainCut};
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::vector<std::string> keep;
    for (int f : frames)
        keep.push_back("walk-" + std::to_string(f) + ".png");
    return SharedGameRun(
        "playground-crate-walk", [](GameFolder&) {},
        [frames](GameFolder& folder) {
            return Walk(folder, kCrateWalkKeys, kCrateWalkLast, FrameList(frames));
        },
        keep);
}

// Pixels whose colour differs by more than a rounding's worth in some channel.
// Whether two pixels differ by more than `by` in a colour channel.
inline bool PixelsDiffer(uint32_t p, uint32_t q, int by = 12) {
    int most = 0;
    for (int shift : {8, 16, 24})
        most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
    return most > by;
}

inline size_t Differing(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return size_t{a.width} * a.height;
    size_t differing = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            differing += PixelsDiffer(a.At(x, y), b.At(x, y));
    return differing;
}

// The pixels of two frames of one size that differ by more than 12 in a channel, and their bounds.
struct DifferingArea {
    size_t count = 0;
    uint32_t left = ~0u, right = 0, top = ~0u, bottom = 0;
};
inline DifferingArea DifferingBox(const Image& a, const Image& b) {
    DifferingArea area;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            if (!PixelsDiffer(a.At(x, y), b.At(x, y))) continue;
            ++area.count;
            area.left = std::min(area.left, x), area.right = std::max(area.right, x);
            area.top = std::min(area.top, y), area.bottom = std::max(area.bottom, y);
        }
    return area;
}

// The hero's plain grey material, lit or shaded: the three channels close together (no two more than 12
// levels apart), neither black nor white. The sky, the grass and the demo ground are all coloured.
inline bool IsHeroGrey(uint32_t rgba) {
    const int r = int(rgba >> 24), g = int((rgba >> 16) & 0xFF), b = int((rgba >> 8) & 0xFF);
    return r >= 30 && r <= 230 && std::abs(r - g) <= 12 && std::abs(g - b) <= 12 && std::abs(r - b) <= 12;
}

// The share of the hero's grey in the middle of the frame (its central half across and down).
inline double HeroGreyInMiddle(const Image& a) {
    size_t grey = 0, all = 0;
    for (uint32_t y = a.height / 4; y < a.height * 3 / 4; ++y)
        for (uint32_t x = a.width / 4; x < a.width * 3 / 4; ++x, ++all)
            grey += IsHeroGrey(a.At(x, y));
    return all ? double(grey) / double(all) : 0.0;
}

// The share of the frame's middle (where the open menu puts its combination screen) whose pixels are the
// screen panel's violet: red and blue well above green.
inline double DecantPanelInMiddle(const Image& image) {
    size_t violet = 0, all = 0;
    for (uint32_t y = image.height * 3 / 10; y < image.height * 6 / 10; ++y)
        for (uint32_t x = image.width * 3 / 10; x < image.width * 7 / 10; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            violet += r > g + 60 && b > g + 60;
            ++all;
        }
    return all ? double(violet) / double(all) : 0.0;
}

// The pixels of the frame's middle in the chosen slots' yellow.
inline size_t ChosenSlotsYellow(const Image& image) {
    size_t yellow = 0;
    for (uint32_t y = image.height * 3 / 10; y < image.height * 6 / 10; ++y)
        for (uint32_t x = image.width * 3 / 10; x < image.width * 7 / 10; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            yellow += r > 200 && g > 160 && b < 90;
        }
    return yellow;
}

// The pixels of the frame's middle in the liquid units' blue (the units the liquid decant pours).
inline size_t PouredUnitsBlue(const Image& image) {
    size_t blue = 0;
    for (uint32_t y = image.height * 3 / 10; y < image.height * 6 / 10; ++y)
        for (uint32_t x = image.width * 3 / 10; x < image.width * 7 / 10; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            blue += b > 110 && b > r + 60 && b > g + 50;
        }
    return blue;
}

// The pixels within `radius` of (cx, cy) in the arrived decant marker's red.
inline size_t MarkerRedAround(const Image& image, int cx, int cy, int radius) {
    size_t red = 0;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) continue;
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            red += r > 200 && g < 70 && b < 70;
        }
    return red;
}

// The pixels within `radius` of (cx, cy) tinted by the inventory's first cursor (its translucent yellow
// box and outline): red and green well above blue, red not below green. The hero's grey and the grass's
// green are not.
inline size_t CursorYellowAround(const Image& image, int cx, int cy, int radius) {
    size_t yellow = 0;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) continue;
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            yellow += r > b + 60 && g > b + 40 && r >= g - 5;
        }
    return yellow;
}

// Pure black pixels.
inline size_t Black(const Image& a) {
    size_t black = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            black += (a.At(x, y) >> 8) == 0;
    return black;
}

struct Place {
    float x = 0, y = 0, z = 0;
};

// Where the followed hero stands at each frame of the walk, from the game camera's logged views.
inline std::map<int, Place> HeroPlaces(const GameRun& run) {
    std::map<int, Place> places;
    for (const std::string& line : run.LogLines(" follows Hero at (")) {
        int frame = 0;
        Place p;
        if (std::sscanf(line.c_str() + line.find("View frame "),
                        "View frame %d: CamGame follows Hero at (%f, %f, %f)", &frame, &p.x, &p.y, &p.z) == 4)
            places[frame] = p;
    }
    return places;
}

// Every frame's view: the worst roll (degrees) and the nearest the eye comes to the hero's capsule.
inline void ViewChecks(const GameRun& run, size_t* views, double* worstRoll, double* nearest) {
    *views = 0;
    *worstRoll = 0.0;
    *nearest = 1e9;
    float eye[3] = {0, 0, 0};
    bool eyeRead = false;
    for (const std::string& line : run.LogLines("View frame ")) {
        float side[3], low[3], high[3], radius = 0;
        if (std::sscanf(line.c_str() + line.find(':'), ": eye (%f, %f, %f), side (%f, %f, %f)", &eye[0],
                        &eye[1], &eye[2], &side[0], &side[1], &side[2]) == 6) {
            ++*views;
            eyeRead = true;
            *worstRoll =
                std::max(*worstRoll, std::asin(std::min(1.0, std::fabs(double(side[1])))) * 180.0 / M_PI);
            continue;
        }
        const size_t capsule = line.find("capsule (");
        if (!eyeRead || capsule == std::string::npos ||
            std::sscanf(line.c_str() + capsule, "capsule (%f, %f, %f) to (%f, %f, %f) radius %f", &low[0],
                        &low[1], &low[2], &high[0], &high[1], &high[2], &radius) != 7)
            continue;
        double d[3], e[3], dd = 0, t = 0;
        for (int i = 0; i < 3; ++i) {
            d[i] = high[i] - low[i];
            e[i] = eye[i] - low[i];
            dd += d[i] * d[i];
            t += d[i] * e[i];
        }
        t = dd > 0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
        *nearest = std::min(*nearest, std::hypot(e[0] - t * d[0], e[1] - t * d[1], e[2] - t * d[2]) -
                                          static_cast<double>(radius));
    }
}

// With ZORVA_PLAYGROUND_SHOTS set to a folder, the station frames are kept there (for a reviewer's eyes).
inline void KeepShot(const std::filesystem::path& dir, int frame, const std::string& name) {
    const char* shots = std::getenv("ZORVA_PLAYGROUND_SHOTS");
    if (!shots || !*shots) return;
    std::filesystem::create_directories(shots);
    std::filesystem::copy_file(dir / ("walk-" + std::to_string(frame) + ".png"),
                               std::filesystem::path(shots) / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
}

inline void KeepShot(const GameFolder& folder, int frame, const std::string& name) {
    KeepShot(folder.Path(), frame, name);
}

struct View {
    float eye[3] = {0, 0, 0}, side[3] = {0, 0, 0}, hero[3] = {0, 0, 0};
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0}, radius = 0;
    bool hasEye = false, hasHero = false;
};

// The game camera's logged view of each frame of play: "View frame N: eye (...), side (...)" and "View frame
// N: CamGame follows Hero at (...) ... capsule (...) to (...) radius R". The log numbers frames from the
// program's start, the snapshots from the first frame of play (the loading takes more or fewer frames with
// the load of the machine): the views are numbered from the first the camera logs.
inline std::vector<View> Views(const GameRun& run, int frames) {
    std::vector<View> views(size_t(frames) + 1);
    int first = -1;
    for (const std::string& line : run.LogLines("View frame ")) {
        int n = 0;
        if (std::sscanf(line.c_str(), "View frame %d", &n) != 1) continue;
        if (first < 0) first = n - 1;
        n -= first;
        if (n < 0 || n > frames) continue;
        View& v = views[size_t(n)];
        const char* rest = line.c_str() + line.find(':');
        if (std::sscanf(rest, ": eye (%f, %f, %f), side (%f, %f, %f)", &v.eye[0], &v.eye[1], &v.eye[2],
                        &v.side[0], &v.side[1], &v.side[2]) == 6)
            v.hasEye = true;
        const size_t at = line.find("follows Hero at (");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "follows Hero at (%f, %f, %f)",
                                                   &v.hero[0], &v.hero[1], &v.hero[2]) == 3)
            v.hasHero = true;
        const size_t capsule = line.find("capsule (");
        if (capsule != std::string::npos)
            std::sscanf(line.c_str() + capsule, "capsule (%f, %f, %f) to (%f, %f, %f) radius %f", &v.low[0],
                        &v.low[1], &v.low[2], &v.high[0], &v.high[1], &v.high[2], &v.radius);
    }
    return views;
}

inline double EyeOutsideCapsule(const View& v) {
    double d[3], e[3], dd = 0, t = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = v.high[i] - v.low[i];
        e[i] = v.eye[i] - v.low[i];
        dd += d[i] * d[i];
        t += d[i] * e[i];
    }
    t = dd > 0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
    return std::hypot(e[0] - t * d[0], e[1] - t * d[1], e[2] - t * d[2]) - double(v.radius);
}

// The frame of play of each log line: the frame of the last "View frame N" logged before it, numbered from
// the first view the camera logs (as the snapshots number them from the first frame of play).
inline std::vector<int> FrameOfLines(const GameRun& run) {
    std::vector<int> frames;
    int first = -1, frame = -1;
    for (const std::string& text : run.LogLines("")) {
        int n = 0;
        if (std::sscanf(text.c_str(), "View frame %d", &n) == 1) {
            if (first < 0) first = n - 1;
            frame = n - first;
        }
        frames.push_back(frame);
    }
    return frames;
}

// The share of the frame's middle band (where the inventory's favourites bar stands) whose pixels are the
// items centre's teal panel: green and blue well above red.
inline double FavouritesBarTeal(const Image& image) {
    size_t teal = 0, all = 0;
    for (uint32_t y = image.height * 55 / 100; y < image.height * 68 / 100; ++y)
        for (uint32_t x = image.width * 35 / 100; x < image.width * 65 / 100; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            teal += g > 60 && b > 60 && g > r + 40 && b > r + 40;
            ++all;
        }
    return all ? double(teal) / double(all) : 0.0;
}

}  // namespace zorva::test::playground
